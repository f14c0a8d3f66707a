// The writer's explanations of workflow runs: boundary, evidence and write
// status sentences, the run card, recent summaries and details, the replay
// timeline and the recovery notice.

#include "ai/runs/AIWorkflowPresentation.h"

#include <algorithm>

#include <QMap>
#include <QStringList>

#include "ai/chat/ChatTopic.h"
#include "ai/director/DirectorRecovery.h"
#include "ai/review/AIReviewTopic.h"
#include "ai/review/WriteStatePresentation.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/runs/AIWorkflowOutcomes.h"
#include "app/AppModel.h"
#include "app/NaturalOrder.h"
#include "app/TextUnits.h"
#include "app/Uuid.h"
#include "skills/DeAIRadar.h"
#include "storygraph/StorygraphTopic.h"

namespace {

// The separator for the parts of a single line; several lines go through joined() instead.
const QString kDot = QStringLiteral(" · ");

// Callers rely on blank texts being dropped here: they pass an empty QString for a line that does
// not apply, and no gap appears in the result. A line with a fixed label in front is never blank,
// so callers that want it gone must test the value before adding the label.
QString joined(const QStringList &lines)
{
    return joinedNonBlankLines(lines);
}

// Line feeds and tabs as spaces, trimmed.
QString excerpt(const QString &text)
{
    // The replacement comes before the trim, so a leading or trailing line feed becomes a space
    // and is then trimmed away with the others. Several line feeds in a row stay as several
    // spaces.
    QString line = text;
    line.replace(u'\n', u' ').replace(u'\t', u' ');
    return TextUnits::trimmed(line);
}

// More than `limit` characters: the first limit - 1 and "...".
QString cutExcerpt(const QString &text, qsizetype limit)
{
    // The length is measured after the cleanup, in graphemes, so a cut cannot split a combined
    // character. With a limit of 96, a line of 96 stays whole, while one of 97 keeps 95 and gains
    // three dots, which makes 98 characters: the limit decides when to cut and is not the maximum
    // length of the result.
    const QString line = excerpt(text);
    if (TextUnits::graphemeCount(line) > limit)
        return TextUnits::graphemePrefix(line, limit - 1) + QStringLiteral("...");
    return line;
}

// The risk from the contract of the run's last action, or none when there is no action or that
// action has no contract. Callers compare the result directly with readOnly; an empty optional is
// unequal to it, so an unknown risk is not presented as read-only.
std::optional<AIWorkflowActionRiskLevel> lastRiskLevel(const AIWorkflowRun &run)
{
    if (run.actions.isEmpty() || !run.actions.constLast().actionContract)
        return std::nullopt;
    return run.actions.constLast().actionContract->riskLevel;
}

// Collects the artifacts that wait for the author's decision, in the run's order. The pointers
// refer into run.artifacts, so they must not outlive the run or a change to that list.
QList<const AIWorkflowArtifact *> pendingArtifacts(const AIWorkflowRun &run)
{
    QList<const AIWorkflowArtifact *> pending;
    for (const AIWorkflowArtifact &artifact : run.artifacts) {
        if (artifact.status == AIWorkflowArtifactStatus::pendingReview)
            pending.append(&artifact);
    }
    return pending;
}

// The titles of the first three, empty ones left out, joined by " / ".
QString firstThreeTitles(const QList<const AIWorkflowArtifact *> &artifacts)
{
    QStringList titles;
    // The limit of three applies to artifacts, before empty titles are left out. With the titles
    // "", "A", "B", "C" the result is "A / B". It can be empty although artifacts exist, which is
    // why callers keep a sentence without titles ready.
    for (qsizetype i = 0; i < std::min<qsizetype>(3, artifacts.size()); ++i) {
        if (!artifacts.at(i)->title.isEmpty())
            titles.append(artifacts.at(i)->title);
    }
    return titles.join(QStringLiteral(" / "));
}

// True when at least one artifact has one of the given statuses; false for a run without
// artifacts.
bool hasArtifactInStatuses(const AIWorkflowRun &run, std::initializer_list<AIWorkflowArtifactStatus> statuses)
{
    // Capturing the initializer_list copies only its view, not its elements. That is enough
    // because the search ends before the caller's braced list goes away; the lambda must not be
    // stored for later.
    return std::any_of(run.artifacts.cbegin(), run.artifacts.cend(), [statuses](const AIWorkflowArtifact &artifact) {
        return std::find(statuses.begin(), statuses.end(), artifact.status) != statuses.end();
    });
}

// Keeps the tail of a list in its order: 10 entries with a count of 8 lose the first two. A list
// that is short enough is returned whole.
template <typename T>
QList<T> lastOf(const QList<T> &list, qsizetype count)
{
    return list.size() > count ? list.mid(list.size() - count) : list;
}

// Builds one timeline entry. Its own id is newly made on each call, so building the same timeline
// twice gives different ids; relatedID is what ties an entry to its record across rebuilds.
AIWorkflowTimelineItem item(AIWorkflowReplaySource source, AIWorkflowEventLevel level, const QString &title,
                            const QString &detail, const QString &createdAt, const QString &relatedID)
{
    return AIWorkflowTimelineItem{newUpperUuidString(), source, level, title, detail, createdAt, relatedID};
}

// The localized order of two stamps: fixed-width stamp texts compare as text.
int compareStamps(const QString &a, const QString &b)
{
    // Equal stamps are settled first, so the text comparison below only has to tell less from
    // greater.
    if (a == b)
        return 0;
    // Accepts only digits, "-", ":" and space. An empty text passes too, but it cannot reach the
    // text comparison: the other text would have to be empty as well, and equal texts have already
    // returned.
    const auto stampLike = [](const QString &text) {
        return std::all_of(text.cbegin(), text.cend(), [](QChar c) {
            return (c >= u'0' && c <= u'9') || c == u'-' || c == u':' || c == u' ';
        });
    };
    // Character order equals time order only when the fields have the same width. "09:30" and
    // "10:05" compare correctly as text, but "9:30" would sort after "10:05", so stamps of unequal
    // length go to the natural order instead.
    if (a.size() == b.size() && stampLike(a) && stampLike(b))
        return a < b ? -1 : 1;
    return NaturalOrder::compare(a, b);
}

} // namespace

// ---------------------------------------------------------------- boundaries and write status

QString aiWorkflowActionTitle(const QString &actionName)
{
    // Known action names get a fixed title and a blank name the general one. An unknown name is
    // returned unchanged, so a new action still shows something until it gets a title here.
    if (actionName == u"aiDirectorPipeline")
        return QStringLiteral("章节生成总管");
    if (actionName == u"extractChapterMemory")
        return QStringLiteral("提炼本书记忆");
    if (actionName == u"editSelection")
        return QStringLiteral("生成选区修改提案");
    if (actionName == u"editCurrentFile")
        return QStringLiteral("生成正文修改提案");
    if (actionName == u"chat")
        return QStringLiteral("回答写作问题");
    if (TextUnits::isBlank(actionName))
        return QStringLiteral("AI 工作流");
    return actionName;
}

// The instruction is flattened to one line and cut at 96 characters, so a long or multi-line
// prompt cannot break the layout of the card. Without an instruction the title stands alone,
// closed by a full stop.
QString aiWorkflowIntentLine(const AIWorkflowRun &run, const QString &title)
{
    const QString instruction = cutExcerpt(run.instruction, 96);
    return instruction.isEmpty() ? QString(title + QStringLiteral("。")) : QString(title + kDot + instruction);
}

// Text stored in the manifest wins; the sentences by scope are the fallback for a manifest whose
// read boundary is empty.
QString aiWorkflowReadingScope(const AIWorkflowRunManifest &manifest)
{
    if (!manifest.readBoundary.isEmpty())
        return manifest.readBoundary;
    // There is no default case, so a compiler can warn when AIChatScope gains a value that has no
    // sentence here. The empty return after the switch covers a value outside the listed ones.
    switch (manifest.scope) {
    case AIChatScope::none:
        return QStringLiteral("只读回答，不读取当前正文。");
    case AIChatScope::currentSelection:
        return QStringLiteral("只读取当前选区和必要写作规则。");
    case AIChatScope::currentEditor:
        return QStringLiteral("读取当前编辑区和必要写作规则。");
    case AIChatScope::currentChapter:
        return QStringLiteral("读取当前章、章纲、交接记录、Story Bible 摘要和显式资料。");
    case AIChatScope::projectSettings:
        return QStringLiteral("读取项目设定、主纲要、Story Bible 和本书规则。");
    case AIChatScope::selectedItems:
        return QStringLiteral("读取作者选中的文件或资料。");
    }
    return {};
}

// Says which sources count as truth for this run. The manifest is a separate parameter because
// aiWorkflowManifestDetail may combine a manifest with a run that was looked up separately.
QString aiWorkflowEvidenceBoundary(const AIWorkflowRun &run, const AIWorkflowRunManifest &manifest)
{
    using K = AIWorkflowArtifactKind;
    const auto has = [&run](std::initializer_list<K> kinds) {
        return std::any_of(run.artifacts.cbegin(), run.artifacts.cend(), [kinds](const AIWorkflowArtifact &artifact) {
            return std::find(kinds.begin(), kinds.end(), artifact.kind) != kinds.end();
        });
    };
    // The first matching group decides, so the order of these tests is a priority. A run holding
    // both a proposal and a memoryDelta gets the Memory sentence, since the proposal test comes
    // last. Moving a test changes what mixed runs say.
    if (has({K::manuscriptAssembly, K::manuscriptExport, K::manuscriptExportReceipt}))
        return QStringLiteral("成书导出以 Binder Order、成书编排清单、正文文件和导出收据为准；AI 只做检查、解释和可追溯记录。");
    if (has({K::memoryDelta}))
        return QStringLiteral("Memory 只能从已确认正文、交接记录、Story Bible 和本书记忆升格；资料库证据只能排雷或提出待审问题。");
    if (has({K::storygraphDelta}))
        return QStringLiteral("Storygraph 是关系投影；接受 Delta 也不能反向覆盖正文、Story Bible、Memory 或章节顺序。");
    if (has({K::settings}))
        return QStringLiteral("Story Bible / Codex 是设定真源；AI 抽取或整理先停在候选，作者确认后才成为 canon。");
    if (has({K::research}))
        return QStringLiteral("资料库是证据层；可引用、排雷、辅助设定，但确认前不是正文、Story Bible 或 Memory 真源。");
    if (has({K::proposal, K::chapterDraft}))
        return QStringLiteral("AI 输出是候选稿；正文、Story Bible、Memory 和交接记录仍是已确认真源。");
    // Reached only when no artifact kind matched above. A read-only action that still produced,
    // say, a proposal is therefore explained by its artifact and not as a plain answer.
    if (manifest.scope == AIChatScope::none || lastRiskLevel(run) == AIWorkflowActionRiskLevel::readOnly)
        return QStringLiteral("只读回答不改变真源；若要写入，必须重新进入待审提案或导出链路。");
    return QStringLiteral("正文、Binder Order、Story Bible、Memory、交接记录和导出收据是真源；AI 产物默认只是候选或说明。");
}

// Derives one sentence from the strongest fact: pending artifacts, then applied ones, then how the
// run ended, then the risk of its last action, then artifacts merely expected or ready. Since
// artifacts are tested before the status, a failed run that still holds a pending proposal reads
// as waiting for review.
QString aiWorkflowWriteStatus(const AIWorkflowRun &run)
{
    const QList<const AIWorkflowArtifact *> pending = pendingArtifacts(run);
    if (!pending.isEmpty()) {
        const QString titles = firstThreeTitles(pending);
        return titles.isEmpty() ? QStringLiteral("待审：已有产物等待作者接受或拒绝，接受前不改真源。")
                                : QStringLiteral("待审：") + titles + QStringLiteral(" 等待作者接受或拒绝，接受前不改真源。");
    }
    // Tested before the run status, so that a run that wrote something and then failed or was
    // cancelled is still reported as written. Below the switch, the failure sentence would claim
    // that nothing was written.
    if (hasArtifactInStatuses(run, {AIWorkflowArtifactStatus::applied}))
        return QStringLiteral("已写入：只记录作者确认后的应用结果，可从任务和 Workflow 回看。");
    switch (run.status) {
    case AIWorkflowRunStatus::blocked:
        return QStringLiteral("已阻止：安全检查没有放行写入。");
    case AIWorkflowRunStatus::failed:
        return QStringLiteral("失败未写入：中间产物不得绕过提案差异直接覆盖正文或记忆。");
    case AIWorkflowRunStatus::cancelled:
        return QStringLiteral("已取消：停止后不会继续写入；已有候选仍需重新审阅。");
    // Statuses not named above say nothing certain about writing, so the risk level and the
    // artifact statuses decide below.
    default:
        break;
    }
    if (lastRiskLevel(run) == AIWorkflowActionRiskLevel::readOnly)
        return QStringLiteral("只读：不会写正文、Story Bible、Memory、章节顺序或导出产物。");
    if (hasArtifactInStatuses(run, {AIWorkflowArtifactStatus::expected, AIWorkflowArtifactStatus::ready}))
        return QStringLiteral("未写入：产物仍是预期或就绪状态，进入接受动作前不改真源。");
    return QStringLiteral("未写入：还没有作者确认后的应用记录。");
}

// Names the first path in the run's order and gives the number of paths after it. Blank paths are
// ignored, while repeated paths are not merged. Without a path the result is empty, and the card
// and the recent detail drop the line through joined().
QString aiWorkflowTargetLine(const AIWorkflowRun &run)
{
    QStringList paths;
    for (const AIWorkflowArtifact &artifact : run.artifacts) {
        const QString path = TextUnits::trimmed(artifact.relativePath);
        if (!path.isEmpty())
            paths.append(path);
    }
    if (paths.isEmpty())
        return QString();
    if (paths.size() == 1)
        return QStringLiteral("目标：") + paths.first();
    return QStringLiteral("目标：") + paths.first() + QStringLiteral(" 等 ") + QString::number(paths.size() - 1) +
           QStringLiteral(" 项");
}

// Follows the order of aiWorkflowWriteStatus for its first two cases, pending and then applied, so
// that the two lines of a card agree. Change them together.
QString aiWorkflowArtifactStateLine(const AIWorkflowRun &run, const AIWorkflowRunManifest &manifest)
{
    const QList<const AIWorkflowArtifact *> pending = pendingArtifacts(run);
    if (!pending.isEmpty()) {
        const QString titles = firstThreeTitles(pending);
        return titles.isEmpty() ? QStringLiteral("产物：已有待审提案。")
                                : QStringLiteral("产物：") + titles + QStringLiteral(" 正在等待审阅。");
    }
    if (hasArtifactInStatuses(run, {AIWorkflowArtifactStatus::applied}))
        return QStringLiteral("产物：已有作者确认后的写入记录。");
    // With nothing pending or applied in the run's own records, the names listed in the manifest
    // are shown, at most three.
    if (!manifest.artifacts.isEmpty())
        return QStringLiteral("产物：") + manifest.artifacts.mid(0, 3).join(QStringLiteral(" / ")) + QStringLiteral("。");
    return QStringLiteral("产物：暂未产生候选或写入。");
}

// Searches for the newest failure: first the failed outcomes, from the last action backwards, and
// only if there is none the events. Other run statuses get an empty line even when an earlier step
// failed.
QString aiWorkflowFailureReasonLine(const AIWorkflowRun &run)
{
    if (run.status != AIWorkflowRunStatus::failed && run.status != AIWorkflowRunStatus::blocked)
        return QString();
    QString reason;
    bool found = false;
    // The !found condition ends the outer loop too; without it an older action would overwrite the
    // newer reason. An action without an execution or without a failed outcome is passed over, so
    // the reason may come from an earlier action than the last one.
    for (auto action = run.actions.crbegin(); action != run.actions.crend() && !found; ++action) {
        if (!action->actionExecution)
            continue;
        const QList<AIWorkflowActionOutcome> &outcomes = action->actionExecution->outcomes;
        for (auto outcome = outcomes.crbegin(); outcome != outcomes.crend(); ++outcome) {
            if (outcome->status != AIWorkflowActionOutcomeStatus::failed)
                continue;
            // A failure review that is present takes the place of the detail even when it is
            // empty; the title then fills in. With an empty review, the detail "X" and the title
            // "T", the reason is "T".
            reason = outcome->failureReview ? *outcome->failureReview : outcome->detail;
            if (reason.isEmpty())
                reason = outcome->title;
            // Set as soon as a failed outcome exists, whatever its texts hold. If they are all
            // empty, the events are not consulted and the line is left out.
            found = true;
            break;
        }
    }
    if (!found) {
        // Either an error level or the blocked kind is enough, so a blocked event recorded at a
        // milder level still explains a blocked run. The newest match is used, by its title when
        // it has no detail.
        for (auto event = run.events.crbegin(); event != run.events.crend(); ++event) {
            if (event->level == AIWorkflowEventLevel::error || event->kind == AIWorkflowEventKind::blocked) {
                reason = event->detail.isEmpty() ? event->title : event->detail;
                break;
            }
        }
    }
    // The cut applies to the reason without its label. A reason of nothing but spaces becomes
    // empty here, so no bare label is shown.
    const QString line = cutExcerpt(reason, 140);
    return line.isEmpty() ? QString() : QStringLiteral("失败原因：") + line;
}

// Pending artifacts come before the status, as in aiWorkflowWriteStatus: even a completed or
// failed run first sends the author to the proposal. The review gate of the manifest is used only
// for statuses without a sentence of their own.
QString aiWorkflowNextStep(const AIWorkflowRun &run, const AIWorkflowRunManifest &manifest)
{
    if (!pendingArtifacts(run).isEmpty())
        return QStringLiteral("在「提案差异」里接受或拒绝；接受前正文和本书记忆不变。");
    switch (run.status) {
    case AIWorkflowRunStatus::failed:
    case AIWorkflowRunStatus::blocked:
        return QStringLiteral("先查看失败原因，再重试当前动作；不要使用中间候选直接覆盖正文。");
    case AIWorkflowRunStatus::cancelled:
        return QStringLiteral("可以从最近安全点恢复，旧候选不会自动写入正文。");
    case AIWorkflowRunStatus::completed:
        return QStringLiteral("检查产物和任务记录，确认后继续下一章或下一项写作动作。");
    default:
        break;
    }
    if (!manifest.reviewGate.isEmpty())
        return manifest.reviewGate;
    return QStringLiteral("等待当前 AI 动作完成。");
}

// Always gives a sentence, so a missing risk is stated openly instead of leaving a gap in the
// card.
QString aiWorkflowRiskLine(const AIWorkflowRunManifest &manifest)
{
    if (manifest.riskFlags.isEmpty())
        return QStringLiteral("当前没有阻塞风险。");
    return QStringLiteral("需要留意：") + manifest.riskFlags.join(QStringLiteral("；")) + QStringLiteral("。");
}

// Puts the single-purpose lines above into one text, using the run's own manifest throughout. The
// target and failure lines come back empty when they do not apply and then disappear in joined();
// the others always have text.
QString aiWorkflowRunCard(const AIWorkflowRun &run)
{
    const AIWorkflowRunManifest &manifest = run.manifest;
    const QString actionTitle = TextUnits::trimmed(manifest.actionTitle);
    // Unlike aiWorkflowRunHeadline, this does not try the title of the last action: the card goes
    // from the manifest's title straight to the title by action name.
    const QString title = actionTitle.isEmpty() ? aiWorkflowActionTitle(manifest.actionName) : actionTitle;
    return joined({
        QStringLiteral("意图：") + aiWorkflowIntentLine(run, title),
        QStringLiteral("读取范围：") + aiWorkflowReadingScope(manifest),
        QStringLiteral("证据边界：") + aiWorkflowEvidenceBoundary(run, manifest),
        QStringLiteral("写入边界：") + (manifest.writeBoundary.isEmpty()
                                             ? QStringLiteral("接受前不会改正文、设定、记忆或章节顺序。")
                                             : manifest.writeBoundary),
        QStringLiteral("写入状态：") + aiWorkflowWriteStatus(run),
        aiWorkflowTargetLine(run),
        aiWorkflowArtifactStateLine(run, manifest),
        aiWorkflowFailureReasonLine(run),
        QStringLiteral("下一步：") + aiWorkflowNextStep(run, manifest),
        aiWorkflowRiskLine(manifest),
    });
}

// One list line for an outcome, its parts in fixed order with blank ones left out. An outcome with
// a title and an artifact "a1" but no other text gives the status, the title and "产物 a1", without
// empty separators between them.
QString aiWorkflowOutcomeLine(const AIWorkflowActionOutcome &outcome)
{
    QStringList references;
    if (!outcome.artifactID.isEmpty())
        references.append(QStringLiteral("产物 ") + outcome.artifactID);
    if (!outcome.taskCenterID.isEmpty())
        references.append(QStringLiteral("任务 ") + outcome.taskCenterID);
    QStringList parts;
    // The references are joined beforehand and count as one part, so an outcome with neither id
    // contributes an empty text that the blank test removes.
    for (const QString &part : {rawValue(outcome.status), outcome.title, outcome.detail,
                                outcome.retryPolicy.value_or(QString()), outcome.failureReview.value_or(QString()),
                                references.join(kDot)}) {
        if (!TextUnits::isBlank(part))
            parts.append(part);
    }
    return QStringLiteral("- ") + parts.join(kDot);
}

// The id stands in for an empty role, so the line can still be told apart from its neighbours. The
// summary is appended as it is, even when empty.
QString aiWorkflowSubtaskLine(const AIWorkflowSubtaskRecord &subtask)
{
    return QStringLiteral("- ") + rawValue(subtask.status) + kDot + (subtask.role.isEmpty() ? subtask.id : subtask.role) +
           kDot + subtask.summary;
}

// ---------------------------------------------------------------- recent summary and details

QString aiWorkflowRunHeadline(const AIWorkflowRun &run)
{
    // Goes from the most specific name to the most general: the manifest's title, the last
    // action's title, then the title by action name. Titles are trimmed before the test, so one
    // made of spaces does not hide the next choice.
    const QString manifestTitle = TextUnits::trimmed(run.manifest.actionTitle);
    if (!manifestTitle.isEmpty())
        return manifestTitle;
    if (!run.actions.isEmpty()) {
        const QString actionTitle = TextUnits::trimmed(run.actions.constLast().title);
        if (!actionTitle.isEmpty())
            return actionTitle;
    }
    return aiWorkflowActionTitle(run.manifest.actionName);
}

// The status is shown as its raw value, followed by the headline and the write status.
// aiRecoveryHeadline uses this sentence as it stands.
QString recentAIWorkflowSummary(const AIWorkflowRun &run)
{
    return QStringLiteral("最近 Workflow ") + rawValue(run.status) + QStringLiteral("：") + aiWorkflowRunHeadline(run) +
           QStringLiteral("。") + aiWorkflowWriteStatus(run);
}

// A shorter form of the run card, led by the run id; aiRecoveryDetail shows it under the recent
// summary.
QString recentAIWorkflowDetail(const AIWorkflowRun &run)
{
    return joined({QStringLiteral("Run：") + run.id, aiWorkflowTargetLine(run),
                   aiWorkflowArtifactStateLine(run, run.manifest), aiWorkflowFailureReasonLine(run),
                   QStringLiteral("下一步：") + aiWorkflowNextStep(run, run.manifest)});
}

// The text of an action's timeline entry. The helpers for contract and checks return none when
// they have nothing to show; value_or turns that into an empty text, which joined() then drops.
QString aiWorkflowActionDetail(const AIWorkflowActionRecord &action)
{
    return joined({
        QStringLiteral("动作名：") + action.actionName,
        QStringLiteral("模式：") + rawValue(action.mode),
        QStringLiteral("范围：") + rawValue(action.scope),
        QStringLiteral("状态：") + rawValue(action.status),
        action.summary.isEmpty() ? QString() : QStringLiteral("摘要：") + action.summary,
        action.expectedOutputs.isEmpty() ? QString()
                                         : QStringLiteral("预期产物：") + action.expectedOutputs.join(QStringLiteral(" / ")),
        aiWorkflowContractLines(action.actionContract).value_or(QString()),
        aiWorkflowCheckList(QStringLiteral("契约检查"), action.contractChecks).value_or(QString()),
    });
}

// None means that the action has no contract. A contract gives text in every case, because the
// risk line does not depend on the other fields. Requirements and validators are limited to their
// first four entries here, whereas aiWorkflowManifestDetail lists its own in full.
std::optional<QString> aiWorkflowContractLines(const std::optional<AIWorkflowActionContract> &contract)
{
    if (!contract)
        return std::nullopt;
    const QString text = joined({
        QStringLiteral("风险：") + rawValue(contract->riskLevel),
        contract->inputRequirements.isEmpty()
            ? QString()
            : QStringLiteral("输入：") + contract->inputRequirements.mid(0, 4).join(QStringLiteral(" / ")),
        contract->outputValidators.isEmpty()
            ? QString()
            : QStringLiteral("产物校验：") + contract->outputValidators.mid(0, 4).join(QStringLiteral(" / ")),
        contract->toolPolicy.isEmpty() ? QString() : QStringLiteral("工具边界：") + contract->toolPolicy,
        contract->rollbackPolicy.isEmpty() ? QString() : QStringLiteral("回滚：") + contract->rollbackPolicy,
    });
    return text;
}

// Shows the first eight checks in list order, unlike the result and subtask lists, which keep the
// last entries. An empty list gives none, so the caller shows no heading without lines under it.
std::optional<QString> aiWorkflowCheckList(const QString &title, const QList<AISupervisorContractCheck> &checks)
{
    if (checks.isEmpty())
        return std::nullopt;
    QStringList lines;
    for (qsizetype i = 0; i < std::min<qsizetype>(8, checks.size()); ++i) {
        const AISupervisorContractCheck &check = checks.at(i);
        lines.append(QStringLiteral("- ") + check.title + QStringLiteral("：") + rawValue(check.status) + kDot +
                     check.detail);
    }
    return title + QStringLiteral("：\n") + lines.join(u'\n');
}

// The text of an executor's timeline entry, in the order of the work: status, results, subtasks,
// then the rules and checks. Rollback and validators come from the execution, not from the
// action's contract, which aiWorkflowActionDetail shows.
QString aiWorkflowExecutorDetail(const AIWorkflowActionExecution &execution)
{
    return joined({
        execution.statusLine,
        execution.taskCenterID.isEmpty() ? QString() : QStringLiteral("任务：") + execution.taskCenterID,
        aiWorkflowResultList(execution.outcomes).value_or(QString()),
        aiWorkflowSubtaskList(execution.subtasks).value_or(QString()),
        execution.validators.isEmpty() ? QString()
                                       : QStringLiteral("校验器：") + execution.validators.join(QStringLiteral(" / ")),
        execution.rollbackPolicy.isEmpty() ? QString() : QStringLiteral("回滚：") + execution.rollbackPolicy,
        aiWorkflowCheckList(QStringLiteral("执行前检查"), execution.preflightChecks).value_or(QString()),
        aiWorkflowCheckList(QStringLiteral("产物硬校验"), execution.validationChecks.value_or(QList<AISupervisorContractCheck>{}))
            .value_or(QString()),
    });
}

// Keeps the last eight outcomes: of 11, the first three are left out and the rest stay in their
// order.
std::optional<QString> aiWorkflowResultList(const QList<AIWorkflowActionOutcome> &outcomes)
{
    if (outcomes.isEmpty())
        return std::nullopt;
    QStringList lines;
    for (const AIWorkflowActionOutcome &outcome : lastOf(outcomes, 8))
        lines.append(aiWorkflowOutcomeLine(outcome));
    return QStringLiteral("结果：\n") + lines.join(u'\n');
}

// Keeps the last six subtasks. The timeline also gets an entry for each subtask, so those left out
// here still appear there.
std::optional<QString> aiWorkflowSubtaskList(const QList<AIWorkflowSubtaskRecord> &subtasks)
{
    if (subtasks.isEmpty())
        return std::nullopt;
    QStringList lines;
    for (const AIWorkflowSubtaskRecord &subtask : lastOf(subtasks, 6))
        lines.append(aiWorkflowSubtaskLine(subtask));
    return QStringLiteral("子任务：\n") + lines.join(u'\n');
}

// ---------------------------------------------------------------- timeline and run summary

std::optional<AIWorkflowRun> presentedAIWorkflowRun(const AIWorkflowRun &current, const AIWorkflowRunStore &stored)
{
    // Only the newest stored run competes with the current one; the write
    // state looks through them all.
    const QList<AIWorkflowRun> newest = stored.runs.mid(0, 1);
    // The chosen run may lie in the local list, which ends with this function, so the run is
    // returned as a copy and not as a pointer. A null choice means that neither run is worth
    // showing.
    if (const AIWorkflowRun *chosen = latestRelevantWorkflowRun(current, newest))
        return *chosen;
    return std::nullopt;
}

// The same choice on the model's own current run and stored runs; the manifest summary and the
// recovery notice both go through it and so speak of the same run.
std::optional<AIWorkflowRun> presentedAIWorkflowRun(const AppModel &model)
{
    return presentedAIWorkflowRun(model.aiRuns().aiWorkflowRun(), model.aiRuns().aiWorkflowRuns());
}

QString aiWorkflowRunStatusLine(const AIWorkflowRun &run)
{
    const QString action = run.actions.isEmpty() ? QStringLiteral("无动作") : run.actions.constLast().actionName;
    QString artifacts = QStringLiteral("无产物");
    if (!run.artifacts.isEmpty()) {
        // Counts the artifacts by status: three artifacts, two in one status and one in another,
        // give two groups with the numbers 2 and 1.
        QMap<AIWorkflowArtifactStatus, int> counts;
        for (const AIWorkflowArtifact &artifact : run.artifacts)
            ++counts[artifact.status];
        QStringList groups;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            groups.append(rawValue(it.key()) + u' ' + QString::number(it.value()));
        // The map is ordered by the enum's values. Sorting the finished texts by code point makes
        // the displayed order independent of how the enum is declared.
        std::sort(groups.begin(), groups.end(),
                  [](const QString &a, const QString &b) { return TextUnits::codePointLess(a, b); });
        artifacts = groups.join(QStringLiteral(" / "));
    }
    return rawValue(run.status) + kDot + action + kDot + QString::number(run.events.size()) +
           QStringLiteral(" 个事件 · ") + artifacts;
}

// The run's id and status line followed by the full card, for the run chosen by
// presentedAIWorkflowRun.
QString aiRunManifestSummary(const AppModel &model)
{
    const std::optional<AIWorkflowRun> run = presentedAIWorkflowRun(model);
    if (!run)
        return QStringLiteral("暂无 AI Run Manifest。");
    return QStringLiteral("Run：") + run->id + u'\n' + QStringLiteral("状态：") + aiWorkflowRunStatusLine(*run) + u'\n' +
           aiWorkflowRunCard(*run);
}

// manifestRun may be null. The evidence and write status lines need the artifacts of a run and
// cannot come from the manifest alone, so they are left out in that case; the other lines use only
// the manifest.
QString aiWorkflowManifestDetail(const AIWorkflowRunManifest &manifest, const AIWorkflowRun *manifestRun)
{
    QString action;
    if (!manifest.actionName.isEmpty())
        action = QStringLiteral("动作：") + (manifest.actionTitle.isEmpty()
                                                ? manifest.actionName
                                                : manifest.actionTitle + QStringLiteral(" / ") + manifest.actionName);
    return joined({
        QStringLiteral("Run：") + manifest.runID,
        manifest.instructionDigest.isEmpty() ? QString() : QStringLiteral("指令摘要：") + manifest.instructionDigest,
        manifest.routerSource.isEmpty() ? QString() : QStringLiteral("Router：") + manifest.routerSource,
        action,
        QStringLiteral("状态：") + rawValue(manifest.status),
        QStringLiteral("范围：") + rawValue(manifest.scope),
        QStringLiteral("阶段：") + rawValue(manifest.phase),
        QStringLiteral("读取边界：") + manifest.readBoundary,
        manifestRun ? QStringLiteral("证据边界：") + aiWorkflowEvidenceBoundary(*manifestRun, manifest) : QString(),
        QStringLiteral("写入边界：") + manifest.writeBoundary,
        manifestRun ? QStringLiteral("写入状态：") + aiWorkflowWriteStatus(*manifestRun) : QString(),
        manifest.inputRequirements.isEmpty()
            ? QString()
            : QStringLiteral("输入要求：") + manifest.inputRequirements.join(QStringLiteral("；")),
        manifest.outputValidators.isEmpty()
            ? QString()
            : QStringLiteral("产物校验：") + manifest.outputValidators.join(QStringLiteral("；")),
        manifest.artifacts.isEmpty() ? QStringLiteral("产物：暂无")
                                     : QStringLiteral("产物：") + manifest.artifacts.join(QStringLiteral(" / ")),
        manifest.taskCenterIDs.isEmpty() ? QString()
                                         : QStringLiteral("任务：") + manifest.taskCenterIDs.join(QStringLiteral(" / ")),
        QStringLiteral("审阅门禁：") + manifest.reviewGate,
        manifest.riskFlags.isEmpty() ? QStringLiteral("风险：无阻塞风险")
                                     : QStringLiteral("风险：") + manifest.riskFlags.join(QStringLiteral("；")),
    });
}

// Used as one block inside an artifact's detail. It brings its own line feeds, so joined() there
// treats it as a single text.
QString deAIQualityReportText(const DeAIQualityReport &report)
{
    return joined({
        QStringLiteral("去 AI：") + deAIScoreChange(report),
        report.summary,
        report.riskNotes.isEmpty() ? QString() : QStringLiteral("风险：") + report.riskNotes.join(u' '),
    });
}

// The entry carries the time of the artifact's last update, so it moves later in the timeline when
// the artifact changes. Only a skipped artifact is raised to a warning; pending ones stay at info.
AIWorkflowTimelineItem aiWorkflowArtifactTimelineItem(const AIWorkflowArtifact &artifact)
{
    const QString detail = joined({
        QStringLiteral("类型：") + rawValue(artifact.kind),
        QStringLiteral("状态：") + rawValue(artifact.status),
        artifact.relativePath.isEmpty() ? QString() : QStringLiteral("目标：") + artifact.relativePath,
        artifact.boundary.isEmpty() ? QString() : QStringLiteral("边界：") + artifact.boundary,
        artifact.summary.isEmpty() ? QString() : QStringLiteral("摘要：") + artifact.summary,
        artifact.deAIQualityReport ? deAIQualityReportText(*artifact.deAIQualityReport) : QString(),
        artifact.editingSessionID && !artifact.editingSessionID->isEmpty()
            ? QStringLiteral("审阅会话：") + *artifact.editingSessionID
            : QString(),
    });
    return item(AIWorkflowReplaySource::artifact,
                artifact.status == AIWorkflowArtifactStatus::skipped ? AIWorkflowEventLevel::warning
                                                                     : AIWorkflowEventLevel::info,
                QStringLiteral("产物 · ") + artifact.title, detail, artifact.updatedAt, artifact.id);
}

// Fields without a value are left out together with their labels; only the status line is always
// there.
QString aiWorkflowSubtaskDetail(const AIWorkflowSubtaskRecord &subtask)
{
    return joined({
        QStringLiteral("状态：") + rawValue(subtask.status),
        subtask.capability.isEmpty() ? QString() : QStringLiteral("能力：") + subtask.capability,
        subtask.allowedOutputs.isEmpty() ? QString()
                                         : QStringLiteral("允许产物：") + aiWorkflowAllowedOutputsText(subtask.allowedOutputs),
        subtask.writeBoundary.isEmpty() ? QString() : QStringLiteral("边界：") + subtask.writeBoundary,
        subtask.summary.isEmpty() ? QString() : QStringLiteral("摘要：") + subtask.summary,
        subtask.taskCenterID.isEmpty() ? QString() : QStringLiteral("任务：") + subtask.taskCenterID,
        subtask.artifactID.isEmpty() ? QString() : QStringLiteral("产物记录：") + subtask.artifactID,
    });
}

// One entry per subtask, in list order; the sorting is left to aiWorkflowTimeline. A failed
// subtask is an error, a skipped one a warning and every other status plain information.
QList<AIWorkflowTimelineItem> aiWorkflowSubtaskTimelineItems(const QList<AIWorkflowSubtaskRecord> &subtasks)
{
    QList<AIWorkflowTimelineItem> items;
    items.reserve(subtasks.size());
    for (const AIWorkflowSubtaskRecord &subtask : subtasks) {
        const AIWorkflowEventLevel level = subtask.status == AIWorkflowSubtaskStatus::failed ? AIWorkflowEventLevel::error
                                           : subtask.status == AIWorkflowSubtaskStatus::skipped
                                               ? AIWorkflowEventLevel::warning
                                               : AIWorkflowEventLevel::info;
        items.append(item(AIWorkflowReplaySource::subtask, level,
                          QStringLiteral("子任务 · ") + (subtask.role.isEmpty() ? subtask.id : subtask.role),
                          aiWorkflowSubtaskDetail(subtask), subtask.updatedAt, subtask.id));
    }
    return items;
}

// First gathers entries from the run, its manifest, actions, executions, subtasks, events and
// artifacts, then sorts them by time in two passes. The order of gathering matters only for
// entries equal in both stamp and title, since both passes are stable.
QList<AIWorkflowTimelineItem> aiWorkflowTimeline(const AIWorkflowRun &run, const AIWorkflowRun *manifestRun)
{
    using Source = AIWorkflowReplaySource;
    using Level = AIWorkflowEventLevel;
    QList<AIWorkflowTimelineItem> items;
    // Only a failed run counts as an error. Blocked and cancelled runs are warnings, because they
    // were stopped and did not break.
    const Level runLevel = run.status == AIWorkflowRunStatus::failed ? Level::error
                           : run.status == AIWorkflowRunStatus::blocked || run.status == AIWorkflowRunStatus::cancelled
                               ? Level::warning
                               : Level::info;
    items.append(item(Source::run, runLevel, QStringLiteral("Workflow 开始"),
                      QStringLiteral("指令：") + run.instruction + u'\n' + QStringLiteral("Router：") +
                          (run.routerSource.isEmpty() ? QStringLiteral("未记录") : run.routerSource) + u'\n' +
                          QStringLiteral("状态：") + rawValue(run.status),
                      run.createdAt, run.id));
    const QString manifestDetail = aiWorkflowManifestDetail(run.manifest, manifestRun);
    if (!TextUnits::isBlank(manifestDetail))
        items.append(item(Source::manifest, run.manifest.riskFlags.isEmpty() ? Level::info : Level::warning,
                          QStringLiteral("Run Manifest"), manifestDetail, run.manifest.generatedAt, run.id));
    for (const AIWorkflowActionRecord &action : run.actions) {
        items.append(item(Source::action,
                          action.status == AISupervisorPlanStatus::blocked ? Level::warning : Level::info,
                          QStringLiteral("动作 · ") + action.title, aiWorkflowActionDetail(action), action.updatedAt,
                          action.id));
        // Without an execution there are neither executor nor subtask entries, so the rest of the
        // loop body is skipped; the action's own entry has already been added.
        if (!action.actionExecution)
            continue;
        const AIWorkflowActionExecution &execution = *action.actionExecution;
        // The entry refers to the action's id, so the action and its executor share one relatedID
        // and are told apart by their source.
        items.append(item(Source::executor,
                          execution.phase == AIWorkflowExecutorPhase::blocked ? Level::warning : Level::info,
                          QStringLiteral("执行器 · ") + rawValue(execution.phase), aiWorkflowExecutorDetail(execution),
                          execution.updatedAt, action.id));
        items.append(aiWorkflowSubtaskTimelineItems(execution.subtasks));
    }
    for (const AIWorkflowEvent &event : run.events)
        items.append(item(Source::event, event.level, rawValue(event.kind) + kDot + event.title, event.detail,
                          event.createdAt, event.id));
    for (const AIWorkflowArtifact &artifact : run.artifacts)
        items.append(aiWorkflowArtifactTimelineItem(artifact));
    // This pass must come first: it brings equal stamps next to each other, and the grouping below
    // looks only at neighbours.
    std::stable_sort(items.begin(), items.end(), [](const AIWorkflowTimelineItem &a, const AIWorkflowTimelineItem &b) {
        return compareStamps(a.createdAt, b.createdAt) < 0;
    });
    // Equal stamps (one minute holds many items) by title, through sort keys.
    for (auto group = items.begin(); group != items.end();) {
        // Finds the end of the run of entries whose stamp text is identical to that of the first.
        // Starting at group + 1 is valid because the loop condition guarantees one entry at group.
        auto end = std::find_if(group + 1, items.end(), [&group](const AIWorkflowTimelineItem &item) {
            return item.createdAt != group->createdAt;
        });
        // A group of one needs no order, so no keys are built for it.
        if (end - group > 1) {
            // The key of a title is computed once per entry instead of in each comparison. Entries
            // with equal keys keep the order in which they were gathered.
            std::vector<std::pair<NaturalOrder::SortKey, AIWorkflowTimelineItem>> keyed;
            keyed.reserve(size_t(end - group));
            for (auto it = group; it != end; ++it)
                keyed.emplace_back(NaturalOrder::sortKey(it->title), std::move(*it));
            std::stable_sort(keyed.begin(), keyed.end(),
                             [](const auto &a, const auto &b) { return NaturalOrder::keyLess(a.first, b.first); });
            // The entries go back into the same slots they were moved from, one for one, so
            // neither the size of the list nor the other groups change. A copy of the iterator is
            // advanced, and group itself moves on to end afterwards.
            auto out = group;
            for (auto &entry : keyed)
                *out++ = std::move(entry.second);
        }
        group = end;
    }
    return items;
}

QList<AIWorkflowTimelineItem> aiWorkflowTimeline(const AppModel &model, const AIWorkflowRun &run)
{
    // Looks the run up by the id in its manifest. The optional holds the found run for the whole
    // call, as only a pointer to it is passed on. When the lookup finds nothing, the pointer is
    // null and the manifest entry lacks its evidence and write status lines.
    const std::optional<AIWorkflowRun> found = model.aiRuns().findAIWorkflowRun(run.manifest.runID);
    return aiWorkflowTimeline(run, found ? &*found : nullptr);
}

// ---------------------------------------------------------------- recovery notice

bool aiWorkflowRunNeedsAttention(const AIWorkflowRun &run)
{
    // Tested first because an open proposal needs the author whatever the run's status is, even
    // when the run completed.
    if (hasArtifactInStatuses(run, {AIWorkflowArtifactStatus::pendingReview}))
        return true;
    // The whole event history counts, not just its end. A completed run with one earlier error
    // event therefore still asks for attention.
    const bool alarming = std::any_of(run.events.cbegin(), run.events.cend(), [](const AIWorkflowEvent &event) {
        return event.level == AIWorkflowEventLevel::error || event.kind == AIWorkflowEventKind::blocked ||
               event.kind == AIWorkflowEventKind::cancelled;
    });
    if (alarming)
        return true;
    switch (run.status) {
    case AIWorkflowRunStatus::needsConfiguration:
    case AIWorkflowRunStatus::blocked:
    case AIWorkflowRunStatus::failed:
    case AIWorkflowRunStatus::cancelled:
        return true;
    default:
        return false;
    }
}

namespace {

// Accepts null, which means that there is no run. Only idle and completed are excluded, so a
// director run that ended in some other way still counts as something to recover.
bool isActiveDirectorRun(const AIDirectorRuntimeRun *run)
{
    return run && run->status != AIDirectorRuntimeStatus::idle && run->status != AIDirectorRuntimeStatus::completed;
}

// Lists the situations in the order in which recoverySituation tests them. The headline and the
// detail switch over this value, so a new situation needs a sentence in both.
enum class RecoverySituation { pendingReview, storygraphDelta, requestRunning, workflowRun, directorRun, none };

// Picks the one situation the notice speaks about; the first match wins. Proposals awaiting the
// author come before a running request, which comes before a troubled workflow run and then the
// director. When both a review and a failed run exist, only the review is shown. The out-parameter
// may be null if the caller needs no run.
RecoverySituation recoverySituation(const AppModel &model, std::optional<AIWorkflowRun> *presented)
{
    if (model.aiReview().aiReview().isPending())
        return RecoverySituation::pendingReview;
    const StorygraphDeltaProposalStore &delta = model.storygraph().storygraphDeltaProposal();
    // A pending delta without operations has nothing to accept, so it does not raise a notice.
    if (delta.status == StorygraphDeltaProposalStatus::pendingReview && !delta.operations.isEmpty())
        return RecoverySituation::storygraphDelta;
    if (model.aiRuns().isAIRequestRunning())
        return RecoverySituation::requestRunning;
    std::optional<AIWorkflowRun> run = presentedAIWorkflowRun(model);
    if (run && aiWorkflowRunNeedsAttention(*run)) {
        // Written only on the path that returns workflowRun; in the other situations the caller's
        // optional stays as it was.
        if (presented)
            *presented = std::move(run);
        return RecoverySituation::workflowRun;
    }
    if (isActiveDirectorRun(newestDirectorRun(model.aiRuns().aiDirectorRuntime())))
        return RecoverySituation::directorRun;
    return RecoverySituation::none;
}

QString reviewKindText(const AIGenerationReviewStore &review)
{
    // The source action is tested before the editing session, so a memory delta gets its own name
    // even when it has a session with a kind. Without a session there is no kind to show, hence
    // the general name below.
    if (review.sourceAction.contains(u"记忆增量") || review.sourceAction.contains(u"Memory Delta"))
        return QStringLiteral("Memory Delta 候选");
    if (!review.editingSession)
        return QStringLiteral("待审提案");
    return rawValue(review.editingSession->kind);
}

} // namespace

// Uses the same test as the headline and the detail, so a notice is offered exactly when they have
// a specific situation to describe. Null is passed because the run itself is not needed.
bool hasAIRecoveryNotice(const AppModel &model)
{
    return recoverySituation(model, nullptr) != RecoverySituation::none;
}

// Both this and aiRecoveryDetail determine the situation anew, so they match only if the model
// does not change between the two calls.
QString aiRecoveryHeadline(const AppModel &model)
{
    std::optional<AIWorkflowRun> run;
    switch (recoverySituation(model, &run)) {
    case RecoverySituation::pendingReview:
        return reviewKindText(model.aiReview().aiReview()) +
               QStringLiteral(" 已保留在提案差异；接受前不写正文、Story Bible、Memory 或章节顺序。");
    case RecoverySituation::storygraphDelta:
        return QStringLiteral("Storygraph Delta 已保留为待审投影；接受前不改正文、Story Bible、Memory 或章节顺序。");
    case RecoverySituation::requestRunning:
        return QStringLiteral("AI 正在运行：") + model.aiRuns().aiRuntimeStatusLine() +
               QStringLiteral("。停止后不会越过提案差异写入真源。");
    case RecoverySituation::workflowRun:
        // The dereference relies on recoverySituation having filled run, which it does whenever it
        // returns workflowRun.
        return recentAIWorkflowSummary(*run);
    case RecoverySituation::directorRun:
        return directorRuntimeStatusSummary(model.aiRuns().aiDirectorRuntime());
    case RecoverySituation::none:
        break;
    }
    // Placed after the switch so that none ends in a sentence as well; the other situations have
    // already returned.
    return QStringLiteral("暂无待恢复 AI 产物；写入仍需提案差异或作者确认。");
}

QString aiRecoveryDetail(const AppModel &model)
{
    std::optional<AIWorkflowRun> run;
    switch (recoverySituation(model, &run)) {
    case RecoverySituation::pendingReview: {
        // The review topic supplies its own target, evidence and summary lines; blank ones among
        // them are dropped by joined(), while the line with the number of variants is always
        // shown.
        const AIReviewTopic &review = model.aiReview();
        return joined({QStringLiteral("候选：") + QString::number(review.aiReview().variants.size()) +
                           QStringLiteral(" 个版本；接受前正文和本书记忆不变。"),
                       review.pendingAIReviewTargetLine(), review.pendingAIReviewEvidenceLine(),
                       review.pendingAIReviewSummary()});
    }
    case RecoverySituation::storygraphDelta: {
        // The number of operations is at least 1 here, since recoverySituation passes over an
        // empty delta.
        const StorygraphDeltaProposalStore &delta = model.storygraph().storygraphDeltaProposal();
        return joined({QStringLiteral("待审：") + QString::number(delta.operations.size()) + QStringLiteral(" 项变更"),
                       delta.summary, delta.writeBoundary});
    }
    case RecoverySituation::requestRunning:
        return model.chat().aiChatWriteScopeLine() + u'\n' +
               QStringLiteral("可停止当前前台请求；已有待审候选仍保留在提案差异，未接受前不写真源。");
    case RecoverySituation::workflowRun:
        return recentAIWorkflowDetail(*run);
    case RecoverySituation::directorRun: {
        // Not null here: recoverySituation returned directorRun only after finding an active run
        // through the same lookup on the same runtime. Anyone who loosens that test must add a
        // null check here.
        const AIDirectorRuntimeRun *director = newestDirectorRun(model.aiRuns().aiDirectorRuntime());
        // A run may have no checkpoint yet, so this pointer is tested before its label is taken.
        const AIDirectorRuntimeCheckpoint *latest = director->latestCheckpoint();
        return QStringLiteral("检查点：") +
               (latest ? directorCheckpointShortLabel(*latest) : QStringLiteral("无检查点")) + u'\n' +
               QStringLiteral("下一步：") +
               (TextUnits::isBlank(director->nextSafeAction) ? QStringLiteral("先确认提案差异或重新发起受控动作。")
                                                             : director->nextSafeAction) +
               u'\n' + director->writeBoundary;
    }
    case RecoverySituation::none:
        break;
    }
    // The general rule about what counts as truth, shown when nothing is waiting for recovery.
    return QStringLiteral("正文、Binder Order、Story Bible、Memory 和导出收据仍是真源；AI 输出默认只是候选或说明。");
}
