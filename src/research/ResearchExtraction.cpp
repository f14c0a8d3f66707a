// Text from a card's original: the local OCR, the MarkItDown conversion,
// the write-back both share, and opening the original.

#include <QFileInfo>
#include <QUrl>

#include "ai/runs/AIWorkflowRecords.h"
#include "app/AppModel.h"
#include "app/MarkdownFence.h"
#include "app/TaskStarter.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "platform/DocumentOpener.h"
#include "platform/UserPrompt.h"
#include "research/LocalTextExtraction.h"
#include "research/MarkItDownRunner.h"
#include "research/ResearchEvidenceTrace.h"
#include "research/ResearchTopic.h"
#include "skills/SkillsTopic.h"
#include "tasks/TaskCenterTopic.h"
#include "tasks/TaskFailureClassification.h"
#include "tasks/TaskRecords.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/ResearchLibraryFileStore.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

const QString kVaultSwitched = u"资料任务已停止：Vault 已切换，结果未写入"_s;

// The texts and rules of one write-back route. The OCR routes put their
// label first: "<label> 未识别到文字；…".
struct RouteTexts {
    // When set, the text is trimmed and a blank result is refused. When not set, the text is
    // stored exactly as it came, even if empty.
    bool checksEmpty;
    bool stripsFence;
    // Moves a card from the inbox to reference once its text is written; a card in any other
    // status keeps it.
    bool movesInbox;
    QString noText;
    QString itemGone;
    QString saveFailedPrefix;
    // A phrase that marks a one-line summary as a placeholder, which the recognised text may then
    // replace.
    QString waitingMarker;
    QString extractionRoute;
    QString markItDownStatus;
    QString successLead;
    QString successTail;
};

// The values fill RouteTexts by position, so their order must follow the field order. Most are
// strings, and two swapped by mistake would still compile.
RouteTexts ocrRouteTexts(const QString &label, bool stripsFence)
{
    return {true,
            stripsFence,
            true,
            label + u" 未识别到文字；可以手动添加摘录或备注"_s,
            label + u" 已完成，但原资料卡已不存在，未写入结果"_s,
            label + u" 结果保存失败："_s,
            u"等待 OCR"_s,
            label + u" -> 资料提取文本"_s,
            label + u" 结果；未通过 MarkItDown"_s,
            label + u" 已提取 "_s,
            u" 字"_s};
}

RouteTexts routeTexts(ResearchTextRoute route)
{
    switch (route) {
    case ResearchTextRoute::localOCR: {
        RouteTexts texts = ocrRouteTexts(u"本机 OCR"_s, false);
        // The local route's save failure names the step, not the label.
        texts.saveFailedPrefix = u"OCR 结果保存失败："_s;
        return texts;
    }
    // A model may wrap its answer in a code fence, so this route strips one; the plain local route
    // leaves the text's own fences alone.
    case ResearchTextRoute::aiOCR:
        return ocrRouteTexts(u"AI OCR"_s, true);
    case ResearchTextRoute::localOCRFallback:
        return ocrRouteTexts(u"本机 OCR 回退"_s, true);
    case ResearchTextRoute::markItDown:
        break;
    }
    // The MarkItDown row, also filled by position. Its checks are off, so converted text is stored
    // untouched and an inbox card stays in the inbox.
    return {false,
            false,
            false,
            QString(),
            u"MarkItDown 已完成，但原资料卡已不存在，未写入结果"_s,
            u"MarkItDown 结果保存失败："_s,
            u"等待 AI 识别"_s,
            u"MarkItDown -> Markdown -> 资料提取文本"_s,
            u"MarkItDown 已成功转换"_s,
            u"MarkItDown 已更新提取文本 · "_s,
            u" 字"_s};
}

// The writer's draft over a card the write-back changed: the machine's
// fields follow the card; every field the writer changed stays theirs,
// every other one follows the card too.
ResearchItem keptDraft(const ResearchItem &draft, const ResearchItem &before, const ResearchItem &after)
{
    // Begins with the whole draft, so a field not named below keeps what the draft holds.
    ResearchItem kept = draft;
    kept.extractedTextRelativePath = after.extractedTextRelativePath;
    kept.evidenceTrace = after.evidenceTrace;
    kept.suggestedSettingKind = after.suggestedSettingKind;
    kept.suggestedSettingReason = after.suggestedSettingReason;
    // A field equal to `before` was not edited by the writer, so it takes the new value. If the
    // stored title was A and the write-back made it B, a draft still saying A becomes B, while a
    // draft saying C stays C. The comparison needs the card as it was before the write-back, since
    // `after` already holds the new values.
    const auto follow = [&](auto ResearchItem::*field) {
        if (draft.*field == before.*field)
            kept.*field = after.*field;
    };
    follow(&ResearchItem::title);
    follow(&ResearchItem::status);
    follow(&ResearchItem::tags);
    follow(&ResearchItem::relatedChapter);
    follow(&ResearchItem::relatedSettings);
    follow(&ResearchItem::oneLineSummary);
    follow(&ResearchItem::userNotes);
    // Taken from the saved card so that the draft does not carry an outdated timestamp.
    kept.updatedAt = after.updatedAt;
    return kept;
}

} // namespace

// The common end of every recognition route. It prepares the text, finds the card, writes the text
// file, updates the card and saves it, while protecting a draft being edited. Of `captured` only
// the id is used, so callers may pass an otherwise empty card. Each outcome leaves a matching
// researchStatus, which callers reuse as their task message.
ResearchWriteBackOutcome ResearchTopic::applyRecognizedResearchText(const QString &rawText,
                                                                    const ResearchItem &captured,
                                                                    ResearchTextRoute route, const QString &converter)
{
    RouteTexts texts = routeTexts(route);
    // Names the converter that actually ran in the route, the status and the success message;
    // without a name the fixed MarkItDown wording stays.
    if (route == ResearchTextRoute::markItDown && !converter.isEmpty()) {
        texts.extractionRoute = converter + u" -> Markdown -> 资料提取文本"_s;
        texts.markItDownStatus = converter + u" 已成功转换"_s;
        texts.successLead = converter + u" 已更新提取文本 · "_s;
    }
    QString text = rawText;
    if (texts.checksEmpty) {
        // The fence goes first and the trim second, so blank lines inside the fence are removed
        // too and a fence around nothing but blanks counts as no text.
        text = TextUnits::trimmed(texts.stripsFence ? stripOuterCodeFence(text) : text);
        if (text.isEmpty()) {
            researchStatus = texts.noText;
            return ResearchWriteBackOutcome::noText;
        }
    }
    // Looked up again now, because the card may have been edited or deleted while the recognition
    // ran. Nothing has been written yet, so a missing card leaves no text file behind.
    const ResearchItem *stored = researchCard(captured.id);
    if (!stored) {
        researchStatus = texts.itemGone;
        return ResearchWriteBackOutcome::itemGone;
    }
    // A copy, since the pointer refers into the library that the save below changes. It is also
    // the reference for telling which draft fields the writer edited.
    const ResearchItem before = *stored;
    const ResearchLibraryFileStore files(ProjectVaultPaths(model().vault().projectRoot()));
    auto written = files.writeResearchExtractedText(text, before.id);
    if (!written) {
        researchStatus = texts.saveFailedPrefix + written.error().message;
        return ResearchWriteBackOutcome::saveFailed;
    }
    ResearchItem card = before;
    card.extractedTextRelativePath = *written;
    storeResearchTextCacheEntry(text, card, *written);
    // Replaces the summary only when it is blank or still a placeholder, so a summary the writer
    // wrote survives. For example "等待 OCR" on an OCR route gives way to the first 120 characters
    // of the text.
    if (const QString summary = TextUnits::trimmed(card.oneLineSummary);
        summary.isEmpty() || summary.contains(u"等待人工备注"_s) || summary.contains(texts.waitingMarker))
        card.oneLineSummary = TextUnits::graphemePrefix(text, 120);
    if (texts.movesInbox && card.status == ResearchStatus::inbox)
        card.status = ResearchStatus::reference;
    // Comes before the trace is built, because the trace takes its signals and confidence from the
    // card's related settings and suggested kind.
    researchStoryBibleLinks(card, text, before.title);
    ResearchEvidenceTrace trace = buildResearchEvidenceTrace(card, text, std::nullopt);
    // The trace was built without an extraction result, so its route and status were only
    // inferred. The route that really ran replaces them.
    trace.extractionRoute = texts.extractionRoute;
    trace.markItDownStatus = texts.markItDownStatus;
    card.evidenceTrace = trace;

    // What the writer is typing into this card is never overwritten.
    const bool keepsDraft = selectedResearchID() == card.id && hasUnsavedResearchDraftChanges();
    // The draft, the text field and its typed flag are copied before the save, since storing the
    // selected card can refresh all of them.
    const ResearchItem draft = researchDraft();
    const QString typed = researchTextInput();
    const bool textTyped = researchTextTyped();
    const Status saved = upsertResearchItem(card, false, text);
    // Restored before the save result is examined, so the writer's edits survive a failed save as
    // well. The card is fetched again to pick up what the save itself set, such as the timestamp.
    if (keepsDraft) {
        if (const ResearchItem *after = researchCard(card.id))
            researchDraft = keptDraft(draft, before, *after);
        // The text field goes back only if the writer typed in it; otherwise the newly recognised
        // text may show.
        if (textTyped)
            researchTextInput = typed;
    }
    // The text file is already written by now; what failed is saving the card that refers to it.
    if (!saved) {
        researchStatus = texts.saveFailedPrefix + saved.error().message;
        return ResearchWriteBackOutcome::saveFailed;
    }
    researchStatus = texts.successLead + QString::number(TextUnits::graphemeCount(text)) + texts.successTail +
                     (keepsDraft ? u"；编辑中的草稿未被覆盖"_s : QString());
    return ResearchWriteBackOutcome::written;
}

// --- Local OCR

void ResearchTopic::runLocalOCR()
{
    // One local OCR at a time. applyLocalOCRResult clears the flag when the background work is
    // done.
    if (isOCRRunning())
        return;
    const std::optional<ResearchItem> item = selectedResearchItem();
    if (!item) {
        researchStatus = u"请先选择一条资料"_s;
        return;
    }
    if (item->sourceType != ResearchSourceType::image && item->sourceType != ResearchSourceType::pdf) {
        researchStatus = u"这类资料不需要 OCR。文本、网页和普通文件会直接提取文字。"_s;
        return;
    }
    const std::optional<QString> original = researchOriginalFileURL(*item);
    if (!original) {
        researchStatus = u"没有找到可 OCR 的本地原件"_s;
        return;
    }
    // Raised only after every check has passed, so the early returns above cannot leave OCR
    // blocked.
    isOCRRunning = true;
    researchStatus = item->sourceType == ResearchSourceType::pdf ? u"本机 OCR 正在识别 PDF..."_s
                                                                 : u"本机 OCR 正在识别图片..."_s;
    TaskCenterTopic &center = model().taskCenter();
    // The "localOCR" action and the "researchID" payload are what registerExtractionRetryHandlers
    // looks up to run this again, so both names must stay the same in the two places.
    const QString taskID = center.beginTask(NORVELLETaskKind::ocr, u"本机 OCR："_s + item->title,
                                            item->originalRelativePath, u"Tesseract"_s, u"localOCR"_s,
                                            {{u"researchID"_s, item->id}});
    center.appendTaskLog(taskID, u"本机 OCR 开始"_s, u"OCR"_s, NORVELLETaskLogLevel::info,
                         NORVELLETaskEventPhase::execute, QString());
    // Ties the result to the vault and the card as they are now; both may have changed when it
    // arrives.
    const ResearchJobTicket ticket = researchJobTicket(item->id);
    // Only the path and the type cross to the background.
    startDetachedTask<std::optional<QString>>(
        this,
        [recognize = localRecognition(), file = *original, type = item->sourceType](const TaskHandle &) {
            // `recognize` was made while the lambda was being captured, so the book's script was
            // sampled before the background work began and the topic is not read from there.
            return recognize(file, type);
        },
        [this, ticket, taskID](std::optional<QString> text) { applyLocalOCRResult(text, ticket, taskID); },
        TaskPriority::userInitiated);
}

void ResearchTopic::applyLocalOCRResult(const std::optional<QString> &text, const ResearchJobTicket &ticket,
                                        const QString &taskID)
{
    // Cleared before any test, so a switched vault, a missing engine or a failed write still
    // allows the next OCR.
    isOCRRunning = false;
    TaskCenterTopic &center = model().taskCenter();
    if (!researchJobTicketMatches(ticket)) {
        // The task is the other vault's: its stored record is closed there.
        researchStatus = kVaultSwitched;
        const QString message = u"Vault 已切换，结果未写入"_s;
        // The task record belongs to the vault the job started in, so it is changed through that
        // vault's root and not through the task list now open.
        const TaskFailureClassification classification = classifyTaskFailure(message);
        (void)center.updateStoredTask(ticket.vaultRoot, taskID, [&](NORVELLETaskRecord &task, const QString &) {
            TaskCenterTopic::failureMutation(task, message, u"OCR 结果未写入"_s, classification.category,
                                             classification.hint);
        });
        return;
    }
    // No value means that OCR could not run. An empty string means that it ran and found nothing,
    // which the switch below reports as `noText`.
    if (!text) {
        researchStatus = u"本机 OCR 不可用：未找到 tesseract，请安装 tesseract-ocr 和中文语言包"_s;
        center.failTask(taskID, u"未找到 tesseract"_s, u"OCR 未运行"_s);
        return;
    }
    // The write-back reads the card fresh by id, so the id is all it needs.
    ResearchItem captured;
    captured.id = ticket.itemID;
    switch (applyRecognizedResearchText(*text, captured, ResearchTextRoute::localOCR)) {
    case ResearchWriteBackOutcome::noText:
        center.failTask(taskID, u"本机 OCR 未识别到文字"_s, u"OCR 无结果"_s);
        return;
    case ResearchWriteBackOutcome::itemGone:
        center.failTask(taskID, u"原资料卡已不存在"_s, u"OCR 结果未写入"_s);
        return;
    case ResearchWriteBackOutcome::saveFailed:
        // applyRecognizedResearchText has just set the status to the prefix plus the error, and
        // the task title already names the failure, so the prefix is cut off. "OCR 结果保存失败：磁盘已满"
        // leaves "磁盘已满". This relies on the prefix being the same one that the write-back used.
        center.failTask(taskID, researchStatus().mid(routeTexts(ResearchTextRoute::localOCR).saveFailedPrefix.size()),
                        u"OCR 结果保存失败"_s);
        return;
    case ResearchWriteBackOutcome::written:
        break;
    }
    // Copied once so that the task, its workflow event and its subtask all carry the same text,
    // whatever happens to researchStatus meanwhile.
    const QString message = researchStatus();
    center.completeTask(taskID, message);
    center.recordTaskWorkflowEvent(taskID, AIWorkflowActionOutcomeStatus::producedArtifact, u"任务完成"_s, message);
    center.updateTaskSubtask(taskID, AIWorkflowSubtaskStatus::succeeded, message);
    center.taskCenterStatus = u"任务完成："_s + message;
}

// --- MarkItDown

bool ResearchTopic::beginMarkItDownJob(const QString &file)
{
    // Returns whether the job was counted. A caller must call endMarkItDownJob only after true, or
    // the count would drop for a job that was never added.
    if (!markItDownSupportedExtensions().contains(lowerPathExtension(file)))
        return false;
    markItDownJobCount = markItDownJobCount() + 1;
    researchStatus = markItDownProgressStatus(file);
    return true;
}

void ResearchTopic::endMarkItDownJob(const QString &file, bool converted, const QString &converter)
{
    // A failed conversion sets no status here, since the caller knows the reason and what follows
    // from it.
    if (converted)
        researchStatus = (converter.isEmpty() ? u"MarkItDown"_s : converter) + u" 已转换 "_s + lastPathComponent(file);
    // Never goes below zero, so an unmatched end cannot hide the next running job.
    markItDownJobCount = std::max(0, markItDownJobCount() - 1);
}

ChineseScript ResearchTopic::bookChineseScript() const
{
    // The book's own words: its name, its chapter titles and the first
    // characters of the open text (enough to show the script).
    constexpr qsizetype kOpenTextSample = 4000;
    const AppModel &app = model();
    QString sample = app.skills().currentProjectDisplayName();
    for (const ChapterIndexEntry &chapter : app.chapters().chapterIndex())
        sample += chapter.title;
    // The length is limited first because QStringView::first must not be asked for more than the
    // text holds. 4000 counts UTF-16 units.
    sample += QStringView(app.editor().liveEditorText).first(std::min(app.editor().liveEditorText.size(), kOpenTextSample));
    // When the sample does not settle the script, the system's script is used.
    return chineseScriptOfText(sample).value_or(systemChineseScript());
}

// A recognition function set on the topic takes precedence over the built-in one. The built-in one
// captures only the script, by value, and makes an extractor for each call, so it can run in the
// background without reading the topic.
ResearchRecognition ResearchTopic::localRecognition() const
{
    if (researchRecognition)
        return researchRecognition;
    return [script = bookChineseScript()](const QString &file, ResearchSourceType type) {
        LocalTextExtractor extractor;
        extractor.script = script;
        return extractor.recognizeResearchTextLocally(file, type);
    };
}

// Returns a callable that tries MarkItDown first and falls back to local extraction. Everything it
// needs is copied in here, so it can run away from the topic.
ResearchFileExtraction ResearchTopic::extractResearchTextWithFallback() const
{
    return [convert = researchConversion, script = bookChineseScript()](const QString &original,
                                                                         ResearchSourceType type, const TaskHandle &) {
        MarkItDownRunner runner;
        runner.extractor.script = script;
        const MarkItDownExtractionAttempt attempt =
            convert ? convert(original) : runner.extractTextWithMarkItDown(original);
        if (attempt.kind == MarkItDownExtractionAttempt::Kind::success)
            return ResearchTextExtractionResult{
                .text = attempt.text, .usedMarkItDown = true, .converter = attempt.converter};
        ResearchTextExtractionResult result;
        // Text files have their own reader so that an unknown encoding, which gives no value, can
        // be told from a file that is just empty. Both leave the text empty, but only the first
        // sets the flag.
        if (type == ResearchSourceType::text) {
            const std::optional<QString> text = readResearchTextFile(original);
            result.text = text.value_or(QString());
            result.encodingUnrecognized = !text;
        } else {
            result.text = runner.extractor.extractResearchTextLocally(original, type);
        }
        // A note is added only for a conversion that was tried and failed. Without one, the
        // evidence trace describes plain local extraction and not an unfinished MarkItDown.
        if (attempt.kind == MarkItDownExtractionAttempt::Kind::failed)
            result.fallbackNote = attempt.note;
        return result;
    };
}

void ResearchTopic::convertResearchOriginalWithMarkItDown(const QString &file, const QString &failureSuffix,
                                                          std::function<void(std::optional<QString>, QString)> done)
{
    // The action has checked the type: the conversion is counted.
    const bool counted = beginMarkItDownJob(file);
    // Taken without a card id: this method guards only against a vault switch, and whether the
    // card still exists is left to the `done` callback.
    const ResearchJobTicket ticket = researchJobTicket();
    startDetachedTask<MarkItDownExtractionAttempt>(
        this,
        [convert = researchConversion, file, script = bookChineseScript()](const TaskHandle &) {
            if (convert)
                return convert(file);
            MarkItDownRunner runner;
            runner.extractor.script = script;
            return runner.extractTextWithMarkItDown(file);
        },
        [this, file, failureSuffix, counted, ticket, done = std::move(done)](MarkItDownExtractionAttempt attempt) {
            const bool converted = attempt.kind == MarkItDownExtractionAttempt::Kind::success;
            // The count drops before the vault is compared, so a switch cannot leave it raised and
            // block later conversions.
            if (counted)
                endMarkItDownJob(file, converted, attempt.converter);
            if (!researchJobTicketMatches(ticket)) {
                // Replaces any "converted" message that endMarkItDownJob has just set, because the
                // result is dropped and `done` is not called.
                researchStatus = kVaultSwitched;
                return;
            }
            // Only the `failed` kind carries a reason worth showing. The suffix is the caller's
            // statement of what happens next.
            if (attempt.kind == MarkItDownExtractionAttempt::Kind::failed)
                researchStatus = u"MarkItDown 未完成："_s + attempt.note.detail + u"；"_s + failureSuffix;
            // Also called when nothing was converted, with no text, so the caller can take another
            // way.
            done(converted ? std::optional(attempt.text) : std::nullopt, attempt.converter);
        },
        TaskPriority::userInitiated);
}

void ResearchTopic::convertSelectedResearchWithMarkItDown()
{
    // Waits for any OCR or conversion already running, since each of them may write the text of
    // the same card.
    if (isOCRRunning() || isAIOCRRunning() || markItDownJobCount() > 0)
        return;
    const std::optional<ResearchItem> item = selectedResearchItem();
    if (!item) {
        researchStatus = u"请先选择一条资料"_s;
        return;
    }
    const std::optional<QString> original = researchOriginalFileURL(*item);
    if (!original) {
        researchStatus = u"没有找到可转换的本地原件"_s;
        return;
    }
    // Checked here so that the conversion below is one that beginMarkItDownJob will count.
    if (!markItDownSupportedExtensions().contains(lowerPathExtension(*original))) {
        researchStatus = u"这个文件类型暂不在 MarkItDown 自动转换范围内"_s;
        return;
    }
    // Only the card's id is carried along; the selection may move on during the conversion and the
    // result still reaches the right card. Without text nothing is written, and the status already
    // gives the reason.
    convertResearchOriginalWithMarkItDown(
        *original, u"没有改动资料卡"_s,
        [this, id = item->id](const std::optional<QString> &text, const QString &converter) {
            if (text)
                (void)applyMarkItDownResult(*text, id, converter);
        });
}

// Wraps the id in an otherwise empty card, which is enough for the write-back. An empty converter
// name keeps the general MarkItDown wording.
ResearchWriteBackOutcome ResearchTopic::applyMarkItDownResult(const QString &text, const QString &itemID,
                                                              const QString &converter)
{
    ResearchItem captured;
    captured.id = itemID;
    return applyRecognizedResearchText(text, captured, ResearchTextRoute::markItDown, converter);
}

// --- Opening the original

void ResearchTopic::openSelectedResearchOriginal()
{
    // Chooses by type and by what exists: a web card's address first, then the original file, then
    // an address on any other card, and last a message that there is nothing to open.
    const std::optional<ResearchItem> item = selectedResearchItem();
    if (!item)
        return;
    UserPrompt &prompt = model().userPrompt();
    // A web page's stored copy would run its scripts from the disk: a web
    // card opens its address instead.
    const bool webCard = item->sourceType == ResearchSourceType::webpage ||
                         item->sourceType == ResearchSourceType::webSearch;
    const QUrl address(TextUnits::trimmed(item->sourceURL), QUrl::StrictMode);
    if (webCard && isOpenableWebAddress(address)) {
        (void)prompt.openWebAddress(address);
        return;
    }
    if (const std::optional<QString> original = researchOriginalFileURL(*item)) {
        const QFileInfo info(*original);
        // Resolves symbolic links and is empty for a file that does not exist. Comparing resolved
        // paths means that a link inside the vault pointing outside it is shown in the file
        // manager, not opened.
        const QString real = info.canonicalFilePath();
        const QString root = QFileInfo(model().vault().projectRoot()).canonicalFilePath();
        // Opened directly only if it is a regular file, really below the vault root and of a
        // document type. Everything else is only revealed, using the unresolved path when there is
        // no resolved one.
        if (!real.isEmpty() && !root.isEmpty() && isSameOrBelowPath(real, root) && QFileInfo(real).isFile() &&
            isDesktopDocumentType(lowerPathExtension(real)))
            prompt.openWithDefaultApplication(real);
        else
            prompt.revealInFileManager(real.isEmpty() ? *original : real);
        return;
    }
    // Reached when no original was found, for example by a text card that has only its source
    // address.
    if (isOpenableWebAddress(address)) {
        (void)prompt.openWebAddress(address);
        return;
    }
    researchStatus = u"没有可打开的原始资料"_s;
}

// --- Retries from the task center

void ResearchTopic::registerRetryHandlers(TaskCenterTopic &center)
{
    registerExtractionRetryHandlers(center);
    registerAIRetryHandlers(center);
}

void ResearchTopic::registerExtractionRetryHandlers(TaskCenterTopic &center)
{
    // A returned text says why the retry could not start; no value means it was handed on. The
    // card has to be selected first, because runLocalOCR works on the selection, and it reports
    // its own later problems through researchStatus.
    center.registerRetryHandler(u"localOCR"_s, [this](const NORVELLETaskRecord &task) -> std::optional<QString> {
        const ResearchItem *card = researchCard(task.payload.value(u"researchID"_s));
        if (!card)
            return u"无法重试：资料卡不存在"_s;
        if (!selectResearchItem(*card))
            return u"无法重试："_s + researchStatus();
        runLocalOCR();
        return std::nullopt;
    });
    // The same steps as for local OCR, but the retry goes through runAIOCR.
    center.registerRetryHandler(u"preferredOCR"_s, [this](const NORVELLETaskRecord &task) -> std::optional<QString> {
        const ResearchItem *card = researchCard(task.payload.value(u"researchID"_s));
        if (!card)
            return u"无法重试：资料卡不存在"_s;
        if (!selectResearchItem(*card))
            return u"无法重试："_s + researchStatus();
        runAIOCR();
        return std::nullopt;
    });
    // The stored query goes back into the field, and the search runs again.
    center.registerRetryHandler(u"searchResearchWeb"_s, [this](const NORVELLETaskRecord &task) -> std::optional<QString> {
        // A task stored without a query gives an empty string, which replaces whatever the field
        // held.
        researchSearchQueryInput = task.payload.value(u"query"_s);
        searchResearchWeb();
        return std::nullopt;
    });
}
