// AI understanding of a research card: one foreground model request reads
// the card and its text; the answer is stored on the card as its AI summary.
// The answer is evidence only: it is never parsed for actions and reaches no
// chapter, setting or memory.

#include <memory>

#include <QFileInfo>

#include "ai/provider/AIProviderTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/runtime/AIModelRun.h"
#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "app/TextFile.h"
#include "app/TextUnits.h"
#include "chapters/ChaptersTopic.h"
#include "research/ResearchLinks.h"
#include "research/ResearchTopic.h"
#include "settings/NovelSettingsTopic.h"
#include "settings/StoryBibleSummary.h"
#include "skills/BaseSystemPrompt.h"
#include "skills/SkillsTopic.h"
#include "tasks/TaskCenterTopic.h"
#include "vault/HistoryTopic.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/ResearchLibraryFileStore.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

const QString kRetryAction = u"analyzeResearch"_s;
const QString kHistoryAction = u"资料库/AI理解"_s;
const QString kPreflightName = u"AI 理解资料"_s;
const QString kStopped = u"用户已停止资料理解"_s;
const QString kCardGone = u"资料理解完成但原资料卡已不存在"_s;
const QString kCardTooLarge = u"资料理解完成但资料卡过大，未写入"_s;
constexpr qsizetype kSettingsLength = 6000;
constexpr qsizetype kTextLength = 18000;
// What an answer may leave on a card: each field the write-back sets at most
// 20,000 characters, the whole card at most 200,000. A runaway answer would
// otherwise be kept whole in the card and in ai_summary.md.
constexpr qsizetype kAnswerFieldLength = 20000;
constexpr qsizetype kCardLength = 200000;

const QString kTaskBody =
    u"。\n\n任务：理解一条外部写作资料，但不要直接把它变成小说 canon。\n\n请按以下格式输出：\n1. 一句话摘要\n2. "
    u"这份资料真正讲了什么\n3. 可用于本小说的点\n4. 不建议吸收或容易跑题的点\n5. "
    u"可能转化成的人物、地点、制度、冲突、氛围或细节\n6. 和当前小说设定可能冲突的地方\n7. 建议状态：可参考 / "
    u"候选设定 / 暂存\n8. 资料证据边界：哪些内容只能作为 research evidence，哪些需要作者确认后才可转为 Story Bible "
    u"候选\n\n约束：外部资料只能作为参考。除非用户确认，不要把它说成已经进入小说设定，也不要把 MarkItDown / OCR / "
    u"AI 摘要结果写成 Memory 或 canon。"_s;

const QString kEvidenceRules =
    u"### 资料证据边界（AI 资料理解）\n- 资料库、MarkItDown、AI OCR、AI 资料理解和 AI 资料总汇都是 research "
    u"evidence。\n- 它们可以用于排雷、常识校验、写作参考、资料证据引用和 Story Bible 候选来源。\n- "
    u"除非同一事实已经被作者确认并写入正文、主纲要、Story Bible 或交接记录，不得作为 canon、Memory Delta "
    u"operation、正文修改或章节顺序依据。\n- 所有从资料转出的设定都必须保持“待确认资料候选”；作者确认前不写 "
    u"Story Bible 真源。"_s;

// One line a setting item ("- [人物] 林舟；身份：…"), only its filled fields,
// as the Story Bible summary writes them; whole lines up to `limit`
// characters, then how many are left out.
QString settingsSummary(const NovelSettingsStore &store, qsizetype limit)
{
    QStringList lines;
    qsizetype used = 0;
    qsizetype index = 0;
    for (; index < store.items.size(); ++index) {
        const NovelSettingItem &item = store.items[index];
        QString line;
        switch (item.kind) {
        case NovelSettingKind::characters:
            line = storyBibleCharacterLine(item);
            break;
        case NovelSettingKind::relationships:
            line = storyBibleRelationshipLine(item);
            break;
        case NovelSettingKind::timeline:
            line = storyBibleTimelineLine(item);
            break;
        case NovelSettingKind::foreshadows:
            line = storyBibleHookLine(item);
            break;
        case NovelSettingKind::world:
            line = storyBibleWorldLine(item);
            break;
        case NovelSettingKind::mainArcs:
        case NovelSettingKind::subArcs:
            line = u"- "_s + item.title + (TextUnits::isBlank(item.summary) ? QString() : u"；"_s + item.summary);
            break;
        }
        line = u"- ["_s + rawValue(item.kind) + u"] "_s + line.mid(2);
        const qsizetype length = TextUnits::graphemeCount(line) + 1;
        if (used + length > limit)
            break;
        used += length;
        lines.append(line);
    }
    if (index < store.items.size())
        lines.append(u"- 另有 %1 条设定未列出"_s.arg(store.items.size() - index));
    return lines.join(u'\n');
}

// Whether a card's texts pass the card's bound; characters are counted only
// past the cheap bound (a character is one UTF-16 unit at least).
bool exceedsCardLength(const ResearchItem &card)
{
    const QList<const QString *> texts{
        &card.title,     &card.sourceURL,      &card.originalRelativePath,  &card.extractedTextRelativePath,
        &card.tags,      &card.relatedChapter, &card.relatedSettings,       &card.oneLineSummary,
        &card.aiSummary, &card.userNotes,      &card.suggestedSettingReason};
    qsizetype units = 0;
    for (const QString *text : texts)
        units += text->size();
    if (units <= kCardLength)
        return false;
    qsizetype characters = 0;
    for (const QString *text : texts)
        characters += TextUnits::graphemeCount(*text);
    return characters > kCardLength;
}

// The linking adds to the card's lists and notes; a field it took past the
// bound keeps its value from before the write-back (the writer's text is
// never cut).
void keepFieldWithinBound(QString &field, const QString &before)
{
    if (field.size() > kAnswerFieldLength && field != before && TextUnits::graphemeCount(field) > kAnswerFieldLength)
        field = before;
}

} // namespace

QString ResearchTopic::researchAnalysisTask() const
{
    const std::optional<SkillProfile> pack = model().skills().vaultRulePackProfile();
    return u"使用当前本书规则包："_s + (pack ? skillDisplayTitle(*pack) : u"未选择"_s) + kTaskBody;
}

QString ResearchTopic::researchAnalysisMaterial(const ResearchItem &item, const QString &text) const
{
    AppModel &app = model();
    const QString root = app.vault().projectRoot();
    const std::optional<CurrentChapterContext> &chapter = app.chapters().currentChapterContext();
    const QString chapterLine = chapter ? chapter->chapterDisplayLabel() : u"未打开章节"_s;
    // The Story Bible as loaded, one line an item, never the file's raw JSON;
    // a candidate still awaiting confirmation is no setting of the book.
    const NovelSettingsStore settings = app.novelSettings().novelSettingsForPrompts();
    const QString settingsText =
        settings.items.isEmpty() ? u"暂无结构化小说设定。"_s : settingsSummary(settings, kSettingsLength);
    const QString source = item.sourceURL.isEmpty() ? item.originalRelativePath : item.sourceURL;
    const QString textBlock =
        text.isEmpty() ? u"没有可提取文本。若这是图片或扫描件，请根据标题、标签和用户备注给出整理建议。"_s
                       : TextUnits::graphemePrefix(text, kTextLength);
    return u"### 当前项目\n"_s + QFileInfo(root).fileName() + u"\n\n### 当前章\n"_s + chapterLine + u"\n\n"_s +
           kEvidenceRules + u"\n\n### 资料卡\n标题："_s + item.title + u"\n类型："_s + rawValue(item.sourceType) +
           u"\n状态："_s + rawValue(item.status) + u"\n标签："_s + TextUnits::orWhenEmpty(item.tags, u"暂无"_s) +
           u"\n关联章节："_s + TextUnits::orWhenEmpty(item.relatedChapter, u"暂无"_s) + u"\n来源："_s + source +
           u"\n\n### 已有小说设定摘要\n"_s + settingsText + u"\n\n### 提取文本\n"_s + textBlock +
           u"\n\n### 用户备注\n"_s + TextUnits::orWhenEmpty(item.userNotes, u"暂无"_s);
}

void ResearchTopic::analyzeSelectedResearch()
{
    const std::optional<ResearchItem> selected = selectedResearchItem();
    if (!selected) {
        researchStatus = u"请先选择一条资料"_s;
        return;
    }
    const ResearchItem item = *selected;
    AppModel &app = model();
    const QString title = u"资料理解："_s + item.title;
    if (!app.aiRuns().admitAIModelRequest(AIModelRuntimePurpose::researchAnalysis, title))
        return;
    const std::optional<QString> key =
        app.aiProvider().preflightOnlineAIRequest(kPreflightName, [this](const QString &line) { researchStatus = line; });
    if (!key)
        return;

    const QString text = researchText(item);
    const QString taskText = researchAnalysisTask();
    const QString material = researchAnalysisMaterial(item, text);
    const PromptRunStart start = app.history().promptRunStart();

    AIModelRunRequest request;
    request.purpose = AIModelRuntimePurpose::researchAnalysis;
    request.title = title;
    // What reading the card needs, each section once: the book's rules
    // without the prose layers and the prompt templates (a full base prompt
    // was 28,000 characters, the chapter heading in it ten times). A
    // placeholder left in the rules is filled for the open chapter.
    request.instructions = app.skills().fillPromptTemplate(materialReadingSystemPrompt(app), std::nullopt);
    request.input = u"### 用户任务\n"_s + taskText + u"\n\n### 资料内容\n"_s + material;
    request.taskKind = NORVELLETaskKind::researchAI;
    request.relatedPath =
        item.extractedTextRelativePath.isEmpty() ? item.originalRelativePath : item.extractedTextRelativePath;
    request.retryAction = kRetryAction;
    request.taskPayload = {{u"researchID"_s, item.id}};
    request.sentLog = {u"资料理解"_s, u"已发送资料理解请求"_s};
    request.cancelledMessage = kStopped;
    request.stoppedStatus = u"已停止资料理解："_s + item.title;
    request.failedTaskTitle = u"资料理解失败："_s + item.title;
    request.describesProviderErrors = true;
    // The history entry is written here rather than by the run: an answer for
    // a card deleted meanwhile leaves none.
    const auto outcome = std::make_shared<QString>();
    const QString itemID = item.id;
    request.answerHandler = [this, itemID, text, taskText, material, start, outcome](const ModelAnswer &answer) {
        *outcome = applyResearchAnalysisResult(itemID, answer.text, text, taskText, material, start);
    };
    request.completionSummary = [outcome](const ModelAnswer &) { return *outcome; };

    auto *run = new AIModelRun(app, std::move(request), this);
    connect(run, &AIModelRun::finished, this, [this, run, title = item.title, taskText, material, start] {
        if (researchAnalysisRun == run)
            researchAnalysisRun = nullptr;
        run->deleteLater();
        if (run->ending() != AIModelRun::Ending::answered)
            handleResearchAnalysisFailure(*run, title, taskText, material, start);
    });
    if (!run->launch(*key)) {
        if (!run->errorText().isEmpty())
            researchStatus = run->errorText();
        delete run;
        return;
    }
    researchAnalysisRun = run;
    app.aiProvider().aiStatus = u"AI 正在理解资料..."_s;
    researchStatus = u"AI 正在分析："_s + item.title;
}

QString ResearchTopic::applyResearchAnalysisResult(const QString &itemID, const QString &answer, const QString &text,
                                                   const QString &taskText, const QString &material,
                                                   const PromptRunStart &start)
{
    AppModel &app = model();
    const ResearchItem *stored = researchCard(itemID);
    if (!stored) {
        researchStatus = u"AI 已完成资料理解，但原资料卡已不存在，未写入结果"_s;
        app.aiProvider().aiStatus = u"资料理解未写入"_s;
        return kCardGone;
    }
    // The answer is cut before it is kept (the cut trimmed again, so it
    // ends on text); its first line is a part of the cut summary.
    const QString summary =
        TextUnits::trimmed(TextUnits::graphemePrefix(TextUnits::trimmedView(answer), kAnswerFieldLength));
    const auto understood = [&](ResearchItem &card) {
        const ResearchItem before = card;
        card.aiSummary = summary;
        if (card.status == ResearchStatus::inbox)
            card.status = ResearchStatus::reference;
        if (const std::optional<QString> line = firstNonEmptyLine(summary))
            card.oneLineSummary = *line;
        researchStoryBibleLinks(card, text, card.title);
        keepFieldWithinBound(card.tags, before.tags);
        keepFieldWithinBound(card.relatedChapter, before.relatedChapter);
        keepFieldWithinBound(card.relatedSettings, before.relatedSettings);
        keepFieldWithinBound(card.userNotes, before.userNotes);
        keepFieldWithinBound(card.suggestedSettingReason, before.suggestedSettingReason);
    };
    ResearchItem card = *stored;
    understood(card);
    app.history().appendPromptHistory(kHistoryAction, taskText, material, answer, QString(), start);
    if (exceedsCardLength(card)) {
        researchStatus = u"AI 已完成资料理解，但资料卡将超过 %1 字，未写入结果"_s.arg(kCardLength);
        app.aiProvider().aiStatus = u"资料理解未写入"_s;
        return kCardTooLarge;
    }

    // The first failure is the one the writer is told about.
    QString failure;
    if (Status written = ResearchLibraryFileStore(ProjectVaultPaths(app.vault().projectRoot()))
                             .writeResearchAISummary(summary, itemID);
        !written)
        failure = u"AI 摘要保存失败："_s + written.error().message;

    // What the writer is typing in the open card stays: the draft takes the
    // fields set here, applied over its own values.
    const bool typing = selectedResearchID() == itemID && hasUnsavedResearchDraftChanges();
    std::optional<ResearchItem> draft;
    if (typing) {
        draft = researchDraft();
        understood(*draft);
    }
    if (Status saved = upsertResearchItem(card, false); !saved && failure.isEmpty())
        failure = researchStatus();
    if (draft) {
        draft->updatedAt = researchDraft().updatedAt;
        draft->evidenceTrace = researchDraft().evidenceTrace;
        researchDraft = *draft;
    }

    app.aiProvider().aiStatus = u"资料理解完成"_s;
    if (failure.isEmpty()) {
        researchStatus = u"AI 已分析资料"_s;
    } else {
        researchStatus = u"AI 已分析资料，但 "_s + failure;
        if (researchAnalysisRun)
            app.taskCenter().appendTaskLog(researchAnalysisRun->taskCenterID(), failure, u"资料理解"_s,
                                           NORVELLETaskLogLevel::warning, NORVELLETaskEventPhase::execute, QString());
    }
    return u"资料理解完成："_s + card.title;
}

void ResearchTopic::handleResearchAnalysisFailure(const AIModelRun &run, const QString &title, const QString &taskText,
                                                  const QString &material, const PromptRunStart &start)
{
    AppModel &app = model();
    switch (run.ending()) {
    case AIModelRun::Ending::refused:
        if (!run.errorText().isEmpty())
            researchStatus = run.errorText();
        return;
    case AIModelRun::Ending::cancelled:
        // A run of a vault that closed writes nothing into the one now open.
        if (run.belongsToClosedVault())
            return;
        researchStatus = u"已停止资料理解："_s + title;
        app.aiProvider().aiStatus = u"资料理解已取消"_s;
        app.taskCenter().taskCenterStatus = kStopped;
        return;
    case AIModelRun::Ending::failed:
        app.history().appendPromptHistory(kHistoryAction, taskText, material, QString(), run.errorText(), start);
        researchStatus = run.failureMessage();
        app.aiProvider().aiStatus = u"资料理解失败"_s;
        return;
    case AIModelRun::Ending::answered:
    case AIModelRun::Ending::running:
        return;
    }
}

void ResearchTopic::registerAIRetryHandlers(TaskCenterTopic &center)
{
    center.registerRetryHandler(kRetryAction, [this](const NORVELLETaskRecord &task) -> std::optional<QString> {
        const ResearchItem *card = researchCard(task.payload.value(u"researchID"_s));
        if (!card)
            return u"无法重试：资料卡不存在"_s;
        // Selecting saves the writer's changed draft of another card first;
        // when that fails the selection stays and the failure is shown.
        if (!selectResearchItem(*card))
            return researchStatus();
        analyzeSelectedResearch();
        return std::nullopt;
    });
    center.registerRetryHandler(u"refineResearchDigest"_s, [this](const NORVELLETaskRecord &) -> std::optional<QString> {
        refineResearchDigest();
        return std::nullopt;
    });
}
