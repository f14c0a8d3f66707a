// The comparison sheet: the writer's own version of a passage beside a
// chapter of the book. Three AI actions (compare, rewrite in the writer's
// way, polish the writer's version) and two proposals; nothing reaches a
// chapter file except through a pending review the writer accepts.

#include <algorithm>
#include <vector>

#include <QFileInfo>

#include "ai/provider/AIProviderTopic.h"
#include "ai/review/AIReviewTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/runtime/AIModelRun.h"
#include "app/AppModel.h"
#include "app/ChapterText.h"
#include "app/Hashing.h"
#include "app/NaturalOrder.h"
#include "app/ShellTopic.h"
#include "app/TextFile.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChapterNames.h"
#include "chapters/ChaptersTopic.h"
#include "chapters/ContainerCardFacts.h"
#include "editor/EditorTopic.h"
#include "skills/BaseSystemPrompt.h"
#include "skills/SkillGrowthTopic.h"
#include "skills/SkillsTopic.h"
#include "skills/WritingTaskPrompt.h"
#include "vault/HistoryTopic.h"
#include "vault/VaultFiles.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// Also lands in prompts and in the labels of growth items: comparisonChapterLine returns it when
// no target is set, so rewording it changes more than a status line.
const QString kNoChapter = u"未选择章节"_s;
const QString kNoVersion = u"请先粘贴你的人工版本"_s;
const QString kOperationName = u"人工对比"_s;
const QString kPreflightName = u"AI 人工版本对比"_s;
// Caps the chapter and the writer's version separately, so one prompt can carry up to 28000
// characters of passages. A chapter of 15000 characters goes out without its last 1000, and no
// status tells of the cut.
constexpr qsizetype kVersionLength = 14000;
constexpr qsizetype kRuleLimit = 6000;
constexpr qsizetype kLayerLimit = 4500;
// Outputs and samples of this many characters or fewer carry no style.
constexpr qsizetype kShortText = 20;

// Begins with a full stop because comparisonInstruction puts it straight after the rule pack's
// name; the chapter line follows its last line break.
const QString kCompareText =
    u"。\n\n任务：对比“当前对比章节版本”和“用户人工版本”。\n\n当前对比章节：\n"_s;
const QString kCompareRequirements =
    u"\n\n请输出：\n1. 内容差异：哪些情节/信息不同\n2. 风格差异：句长、节奏、具体性、留白、对话、感官、抽象程度\n3. "
    u"AI味问题：当前版本哪里像模型写的\n4. 用户写法特征：从人工版本中提炼可复用规则\n5. "
    u"优化方向：下一次 AI 应该如何更贴近用户写法\n\n只分析，不重写全文。"_s;
const QString kOptimizeText = u"。\n\n任务：把当前对比章节版本按用户人工版本的写作风格优化。\n\n当前对比章节：\n"_s;
const QString kOptimizeRequirements =
    u"\n\n要求：\n1. 保留当前对比章节版本的必要剧情信息。\n2. "
    u"学习用户人工版本的句子节奏、具体动作、留白方式、语气密度和场面推进。\n3. "
    u"删除解释腔、总结腔、概念复述和明显 AI 套话。\n4. 不擅自扩设定，不把参考书内容写进正文。\n5. "
    u"输出优化后的完整文本，不输出说明。"_s;
const QString kPolishText = u"。\n\n任务：轻度润色用户人工版本。\n\n重要：\n1. 以用户版本为主，不要改成 AI 味。\n2. "
                            u"只修顺节奏、清理病句、增强具体性和场景压力。\n3. "
                            u"保留用户原本的语气、停顿、留白和判断。\n4. 不扩写设定，不替作者解释主题。\n5. "
                            u"输出润色后的完整文本，不输出说明。"_s;

// Walks the tree depth first and appends to `out`, keeping what the caller already put there. The
// suffix is lowered first, so "A.MD" counts, while ".markdown" files do not.
void collectMarkdownFiles(const QList<FileNode> &nodes, QStringList &out)
{
    for (const FileNode &node : nodes) {
        if (node.isDirectory)
            collectMarkdownFiles(node.children, out);
        else if (QFileInfo(node.url).suffix().toLower() == u"md")
            out.append(node.url);
    }
}

// Sixteen hex digits, the first 64 bits of the digest. It can't be compared with a full hash such
// as the review's baseDocumentHash.
QString first16OfSha256(const QString &text)
{
    return Hashing::sha256Hex(text).left(16);
}

} // namespace

// The chapters a writer can compare against, in book order. The chapter index decides when it has
// entries and its order is kept; otherwise the vault tree is filtered and sorted here.
QStringList AIReviewTopic::comparisonCandidateURLs()
{
    AppModel &app = model();
    VaultTopic &vault = app.vault();
    const QList<ChapterIndexEntry> &index = app.chapters().chapterIndex();
    QStringList urls;
    // One entry is enough to rule out the tree scan: when none of the indexed files exists on
    // disk, the list comes back empty.
    if (!index.isEmpty()) {
        const QString root = standardizedPath(vault.projectRoot());
        for (const ChapterIndexEntry &entry : index) {
            const QString url = standardizedPath(root + u'/' + entry.relativePath);
            // The index can name a file that is no longer there; offering it would give a target
            // whose text reads as empty.
            if (QFileInfo(url).isFile())
                urls.append(url);
        }
        return urls;
    }
    QStringList files;
    collectMarkdownFiles(vault.tree(), files);
    ChaptersTopic &chapters = app.chapters();
    struct Candidate {
        QString url;
        QString relative;
        std::optional<qint64> number;
    };
    std::vector<Candidate> candidates;
    for (const QString &url : std::as_const(files)) {
        const QString relative = vault.vaultRelativePath(url);
        if (relative.isEmpty() || !vault.isInsideVault(url) || !chapters.liesInManuscriptRoot(relative))
            continue;
        const QString role = ChapterText::chapterFileRole(url);
        // A file stays when it is a chapter body or has one of the two named roles, so outlines
        // and handoff notes can be compared too.
        if (!chapters.isChapterBodyFile(url) && role != u"细纲" && role != u"交接记录")
            continue;
        candidates.push_back({url, relative, ChapterNames::chapterNumberFromFileName(url)});
    }
    // Numbered files by number, the rest after them; ties by path in natural order.
    NaturalOrder::sortBy(candidates, [](const Candidate &candidate) { return candidate.relative; });
    // Must be a stable sort after the natural one: equal numbers keep the path order made above.
    // Numbers 10, none, 2 come out as 2, 10, none. The 0 stands in just when both files lack a
    // number, where it makes them a tie.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate &a, const Candidate &b) {
        if (a.number.has_value() != b.number.has_value())
            return a.number.has_value();
        return a.number.value_or(0) < b.number.value_or(0);
    });
    for (const Candidate &candidate : candidates)
        urls.append(candidate.url);
    return urls;
}

// The pointer is set once a launch has succeeded and reset when that run finishes, so a request
// refused before that does not count as running.
bool AIReviewTopic::isComparisonRunning() const
{
    return !comparisonRun.isNull();
}

// Trimmed, so a path of blanks counts as no target in the callers' isEmpty checks.
QString AIReviewTopic::comparisonTargetURL() const
{
    return TextUnits::trimmed(comparisonTargetPath());
}

// An open file is read from the editor, so edits not saved yet take part in the comparison, the
// word count and the proposal's base. A file that can't be read gives an empty text, the same as
// an empty file.
QString AIReviewTopic::comparisonTargetText(const QString &url) const
{
    EditorTopic &editor = model().editor();
    const QString open = editor.selectedURL();
    // Both sides are standardized, because the same file may be spelled differently in the editor
    // and in the stored target.
    if (!open.isEmpty() && standardizedPath(open) == standardizedPath(url))
        return editor.currentEditorPlainText();
    return TextFile::readUtf8(url).valueOr(QString());
}

// Sets the target and its description together. The word count is the one at this moment; typing
// in the chapter later does not update it until the target is selected again.
void AIReviewTopic::selectComparisonTarget(const QString &url, bool announce)
{
    AppModel &app = model();
    const QString path = standardizedPath(url);
    comparisonTargetPath = path;
    comparisonTargetStatus = app.chapters().chapterDisplayTitle(path) + u" · "_s + app.vault().vaultRelativePath(path) +
                             u" · "_s + QString::number(cardWordCount(comparisonTargetText(path))) + u" 字"_s;
    // `announce` decides more than the message: it also drops the result, which was made against
    // the earlier chapter. Passing false keeps the result on screen.
    if (announce) {
        comparisonResult = QString();
        comparisonStatus = u"已切换对比章节"_s;
    }
}

namespace {

// The chapter context goes first and the editor's file is the fallback, so a file outside any
// chapter context can still become the target. Empty when neither has one.
QString openChapterURL(AppModel &app)
{
    const std::optional<CurrentChapterContext> &context = app.chapters().currentChapterContext();
    if (context && !context->currentURL.isEmpty())
        return context->currentURL;
    return app.editor().selectedURL();
}

} // namespace

// An open file replaces the stored target, even one picked by hand. With nothing open an existing
// target stays, and the first candidate is taken only when there is none.
void AIReviewTopic::ensureComparisonTarget()
{
    const QString open = openChapterURL(model());
    if (!open.isEmpty()) {
        // A result made against another chapter must not be proposed as this
        // one's: moving to another file announces it and clears the result.
        const QString earlier = comparisonTargetURL();
        // From no target to A nothing is announced; from A to B the result is cleared; from A to A
        // the description is refreshed and the result stays.
        selectComparisonTarget(open, !earlier.isEmpty() && standardizedPath(earlier) != standardizedPath(open));
        return;
    }
    if (!comparisonTargetURL().isEmpty())
        return;
    const QStringList candidates = comparisonCandidateURLs();
    if (!candidates.isEmpty())
        selectComparisonTarget(candidates.first(), false);
}

// Announces even when the open chapter already is the target, so the result is cleared in that
// case too. With nothing open only the target's status line changes, and the earlier target stays
// in force.
void AIReviewTopic::useCurrentChapterForComparison()
{
    const QString open = openChapterURL(model());
    if (open.isEmpty()) {
        comparisonTargetStatus = u"当前没有打开章节"_s;
        return;
    }
    selectComparisonTarget(open, true);
}

// The writer's own version stays in place; only the target and what was made against it go.
void AIReviewTopic::clearComparisonTarget()
{
    comparisonTargetPath = QString();
    comparisonTargetStatus = kNoChapter;
    comparisonResult = QString();
}

QString AIReviewTopic::comparisonChapterLine()
{
    const QString target = comparisonTargetURL();
    if (target.isEmpty())
        return kNoChapter;
    AppModel &app = model();
    return app.chapters().chapterDisplayTitle(target) + u" · "_s + app.vault().vaultRelativePath(target);
}

// Gathers the whole user message: task, rules, chapter, both passages and the recorded style. It
// reads the live target and texts, so it belongs to the moment of the request.
QString AIReviewTopic::comparisonUserPrompt(const QString &instruction)
{
    AppModel &app = model();
    const QString target = comparisonTargetURL();
    // Without a target the editor's text stands in, while the chapter line in the same prompt
    // still says that no chapter is chosen.
    const QString chapterText = target.isEmpty() ? app.editor().currentEditorPlainText() : comparisonTargetText(target);
    return u"### 用户任务\n"_s + instruction + u"\n\n### 当前启用的 Skills / 规则\n"_s +
           app.skills().ruleLayersPromptBlock(kRuleLimit, kLayerLimit, false) + u"\n\n### 当前对比章节\n"_s +
           comparisonChapterLine() + u"\n\n### 当前对比章节版本\n"_s +
           TextUnits::graphemePrefix(chapterText, kVersionLength) + u"\n\n### 用户人工版本\n"_s +
           TextUnits::graphemePrefix(comparisonUserText(), kVersionLength) + u"\n\n### 已记录的用户写作风格记忆\n"_s +
           bookStylePromptText(app);
}

// An action other than "compare" and "optimize" gets the polish text, so a misspelled name does
// not fail. The polish instruction names no chapter, but comparisonUserPrompt still sends the
// chapter along.
QString AIReviewTopic::comparisonInstruction(const QString &action)
{
    const std::optional<SkillProfile> pack = model().skills().vaultRulePackProfile();
    const QString head = u"使用当前本书规则包："_s + (pack ? skillDisplayTitle(*pack) : u"未选择"_s);
    if (action == u"compare")
        return head + kCompareText + comparisonChapterLine() + kCompareRequirements;
    if (action == u"optimize")
        return head + kOptimizeText + comparisonChapterLine() + kOptimizeRequirements;
    return head + kPolishText;
}

// The sample is recorded before the request is admitted, so it stays recorded when the request is
// refused, fails or is cancelled.
void AIReviewTopic::compareWithUserVersion()
{
    if (TextUnits::isBlank(comparisonUserText())) {
        comparisonStatus = kNoVersion;
        return;
    }
    model().skillGrowth().recordUserStyleSample(comparisonUserText());
    runComparisonRequest(comparisonInstruction(u"compare"_s), u"正在对比风格..."_s, [this](const QString &output) {
        comparisonResult = output;
        // Must use the same limit as addComparisonStyleCandidate, or the status would announce a
        // candidate that was not queued. An answer of 20 characters is shown as the result and the
        // status stays "完成"; one of 21 is queued.
        if (TextUnits::graphemeCount(output) > kShortText) {
            addComparisonStyleCandidate(output);
            comparisonStatus = u"对比完成，风格候选已进入成长队列"_s;
        }
    });
}

// Fills the result and queues no style candidate. The chapter is untouched until the writer
// proposes the result and accepts the review.
void AIReviewTopic::optimizeToUserStyle()
{
    if (TextUnits::isBlank(comparisonUserText())) {
        comparisonStatus = kNoVersion;
        return;
    }
    model().skillGrowth().recordUserStyleSample(comparisonUserText());
    runComparisonRequest(comparisonInstruction(u"optimize"_s), u"正在按你的写法优化..."_s,
                         [this](const QString &output) { comparisonResult = output; });
}

// Works like the optimize action, but its instruction makes the writer's version the text to keep.
// The answer still lands in the shared result and replaces what another action left there.
void AIReviewTopic::polishUserVersion()
{
    if (TextUnits::isBlank(comparisonUserText())) {
        comparisonStatus = kNoVersion;
        return;
    }
    model().skillGrowth().recordUserStyleSample(comparisonUserText());
    runComparisonRequest(comparisonInstruction(u"polish"_s), u"正在润色你的版本..."_s,
                         [this](const QString &output) { comparisonResult = output; });
}

// Shared path of the three actions: admission, key check, request, launch, and then the finished
// handler. `completion` runs for an answered request alone, so callers can't rely on it for
// cleanup.
void AIReviewTopic::runComparisonRequest(const QString &instruction, const QString &statusText,
                                         std::function<void(const QString &)> completion)
{
    AppModel &app = model();
    AIRunsTopic &runs = app.aiRuns();
    // Admission and the key check come before a run exists, so returning here leaves the earlier
    // result and the running state as they were.
    if (!runs.admitAIModelRequest(AIModelRuntimePurpose::defaultGeneration, statusText))
        return;
    const std::optional<QString> key =
        app.aiProvider().preflightOnlineAIRequest(kPreflightName, [this](const QString &text) { comparisonStatus = text; });
    if (!key)
        return;

    AIModelRunRequest request;
    request.purpose = AIModelRuntimePurpose::defaultGeneration;
    request.title = kOperationName;
    request.admissionTitle = statusText;
    request.opensTask = false;
    request.instructions = baseSystemPrompt(app);
    // The prompt is built before the launch, so edits made to either passage while the model works
    // don't reach it.
    request.input = comparisonUserPrompt(instruction);
    request.historyAction = statusText;
    // The history gets the bare instruction; the full input would repeat both passages and the
    // rule text.
    request.historyPrompt = instruction;
    request.cancelledMessage = u"已停止当前对比任务"_s;
    request.stoppedStatus = u"已停止当前对比任务"_s;
    request.describesProviderErrors = true;

    // The topic is the parent, so a run still going is destroyed with it. Otherwise the finished
    // handler or the failed launch below disposes of it.
    auto *run = new AIModelRun(app, std::move(request), this);
    // The run clears the foreground slots only while they still hold its own
    // token: a newer foreground task that replaced this one keeps its slots.
    connect(run, &AIModelRun::finished, this, [this, run, completion = std::move(completion)] {
        // Compared before the reset: if a later comparison has taken the slot, its pointer must
        // survive the end of this older run.
        const bool own = comparisonRun == run;
        if (own)
            comparisonRun = nullptr;
        // Deferred, because this code runs inside the run's own signal and still reads the ending,
        // the answer and the messages below.
        run->deleteLater();
        // The answer belongs to a book that is no longer open, so neither the status nor the
        // result of the present one may change.
        if (run->belongsToClosedVault())
            return;
        AIProviderTopic &provider = model().aiProvider();
        switch (run->ending()) {
        case AIModelRun::Ending::answered:
            provider.aiStatus = u"对比任务完成"_s;
            comparisonStatus = u"完成"_s;
            // Comes after the general status on purpose: compareWithUserVersion replaces "完成" with
            // its own line from inside this call.
            completion(TextUnits::trimmed(run->answer().text));
            break;
        case AIModelRun::Ending::failed:
            provider.aiStatus = u"对比任务失败"_s;
            comparisonStatus = run->failureMessage();
            comparisonResult = run->failureMessage();
            break;
        case AIModelRun::Ending::cancelled:
            // A newer foreground task that replaced this one speaks for itself.
            if (!model().aiRuns().activeAIGenerationTask)
                provider.aiStatus = u"AI 请求已取消"_s;
            // The result is not touched, so what an earlier action produced can still be read
            // after a stop.
            comparisonStatus = u"已停止当前对比任务"_s;
            break;
        case AIModelRun::Ending::refused:
            if (!run->errorText().isEmpty())
                comparisonStatus = run->errorText();
            break;
        case AIModelRun::Ending::running:
            break;
        }
    });
    // A failed launch can be deleted at once, since comparisonRun does not point at it yet. The
    // pointer and the running status are set only after this check.
    if (!run->launch(*key)) {
        if (!run->errorText().isEmpty())
            comparisonStatus = run->errorText();
        delete run;
        return;
    }
    comparisonRun = run;
    comparisonStatus = statusText;
    app.aiProvider().aiStatus = statusText;
}

// No model is involved: the pasted text itself becomes the candidate. It is recorded as a style
// sample first, and that record stays even if no proposal can be made for lack of a target.
void AIReviewTopic::proposeUserVersion()
{
    const QString text = TextUnits::trimmed(comparisonUserText());
    if (text.isEmpty()) {
        comparisonStatus = kNoVersion;
        return;
    }
    model().skillGrowth().recordUserStyleSample(text);
    createComparisonProposal(text, u"人工版本"_s, u"人工版本已进入提案差异，确认后才会替换目标章节"_s);
}

void AIReviewTopic::proposeComparisonResult()
{
    const QString text = TextUnits::trimmed(comparisonResult());
    if (text.isEmpty()) {
        comparisonStatus = u"没有可应用的结果"_s;
        return;
    }
    createComparisonProposal(text, u"人工版本对比结果"_s, u"右侧结果已进入提案差异，确认后才会写入目标章节"_s);
}

// Turns a text into a pending review of the whole target chapter. Without a comparison target the
// file open in the editor is taken, and it has to pass the same vault check.
void AIReviewTopic::createComparisonProposal(const QString &text, const QString &sourceLabel, const QString &message)
{
    AppModel &app = model();
    VaultTopic &vault = app.vault();
    QString target = comparisonTargetURL();
    if (target.isEmpty())
        target = app.editor().selectedURL();
    if (target.isEmpty()) {
        comparisonStatus = u"请先选择对比章节"_s;
        return;
    }
    const QString candidate = TextUnits::trimmed(text);
    if (candidate.isEmpty()) {
        comparisonStatus = u"没有可进入提案差异的内容"_s;
        return;
    }
    // A path kept from another book (or one a link takes out of this one)
    // would make the review read and replace a file outside the vault.
    if (!vault.isInsideVault(target) || !VaultFiles::resolve(vault.projectRoot(), target)) {
        comparisonStatus = u"对比章节不在当前 vault 内，请重新选择"_s;
        return;
    }
    const QString relative = vault.vaultRelativePath(target);
    // Read once, with the base text and its hash both taken from this string. Two reads could
    // describe two states of the chapter if it changed in between.
    const QString base = comparisonTargetText(target);
    AIGenerationReviewInput input;
    input.sourceAction = sourceLabel;
    input.baseText = base;
    input.output = candidate;
    input.baseDocumentHash = Hashing::sha256Hex(base).toLower();
    input.targetFilePath = relative;
    prepareAIGenerationReview(input);
    app.shell().showRightPanel(RightPanelMode::aiReview, QString());
    comparisonStatus = message;
    app.shell().statusText = u"已创建提案差异："_s + relative;
}

// Queues the writer's version without an AI analysis. The length is tested after trimming, so 20
// characters padded with blank lines are turned down with the same message as an empty version.
void AIReviewTopic::addHumanVersionSample()
{
    const QString text = TextUnits::trimmed(comparisonUserText());
    if (TextUnits::graphemeCount(text) <= kShortText) {
        comparisonStatus = kNoVersion;
        return;
    }
    const QString label = comparisonChapterLine();
    SkillGrowthTopic::EnqueueOptions options;
    options.evidenceKind = SkillGrowthEvidenceKind::humanSample;
    options.evidenceWeight = 1.0;
    options.evidenceRefs = QStringList{label};
    options.sourceExcerpt = TextUnits::graphemePrefix(text, 900);
    // Covers the whole trimmed text, not the 900 characters of the excerpt or the 12000 queued, so
    // versions that differ only further on still get different checksums.
    options.sourceChecksum = first16OfSha256(text);
    options.driftAudit = u"人工版本作为最高权重样本；AI 只能提炼当前小说可执行写法，不能把剧情直接升格为 canon。"_s;
    SkillGrowthTopic &growth = model().skillGrowth();
    // The empty argument is where addComparisonStyleCandidate passes its analysis; with none yet,
    // the item enters as pendingAI instead of candidate.
    growth.enqueueSkillGrowthItem(SkillGrowthDestination::personalStyle, u"人工版本样本 · "_s + label, label,
                                  TextUnits::graphemePrefix(text, 12000), QString(), SkillGrowthStatus::pendingAI,
                                  options);
    growth.recordUserStyleSample(text);
    comparisonStatus = u"已加入本书风格成长队列"_s;
}

// Queues what the model found about the writer's style, with the writer's text as the evidence.
// The excerpt and the checksum come from the human version, so the analysis is never its own
// proof.
void AIReviewTopic::addComparisonStyleCandidate(const QString &analysis)
{
    const QString trimmedAnalysis = TextUnits::trimmed(analysis);
    if (TextUnits::graphemeCount(trimmedAnalysis) <= kShortText)
        return;
    const QString human = comparisonUserText();
    const QString label = comparisonChapterLine();
    SkillGrowthTopic::EnqueueOptions options;
    options.evidenceKind = SkillGrowthEvidenceKind::humanRevision;
    options.evidenceWeight = 1.0;
    options.evidenceRefs = QStringList{label};
    options.sourceExcerpt = TextUnits::graphemePrefix(TextUnits::trimmed(human), 900);
    options.sourceChecksum = first16OfSha256(human);
    options.driftAudit = u"AI 只负责从人工版本提炼本书风格候选；发布时以人工修订文本为证据，不以 AI 分析自证。"_s;
    SkillGrowthTopic &growth = model().skillGrowth();
    // Carries up to 6000 characters of the writer's text and up to 5000 of the analysis. Both are
    // cut separately, so a long analysis can't crowd out the evidence.
    growth.enqueueSkillGrowthItem(SkillGrowthDestination::personalStyle, u"AI 对比提炼 · "_s + label, label,
                                  TextUnits::graphemePrefix(human, 6000),
                                  TextUnits::graphemePrefix(trimmedAnalysis, 5000), SkillGrowthStatus::candidate,
                                  options);
    model().skills().personalStyleStatus = u"已生成本书风格候选，等待加入 Skills 成长"_s;
}
