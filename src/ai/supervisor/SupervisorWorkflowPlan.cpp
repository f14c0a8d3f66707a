/*
 * Turns a route verdict into an action plan, writes the plan into the current workflow run, and
 * later carries the action out between a check and a report. Recording a plan rebuilds the run
 * around a single action record; dispatchRouteVerdict then moves that record's execution through
 * preflight, executing and validating, or to blocked. The plan has to be recorded before the
 * dispatch, because a phase is written only to a run that has an instruction and is not idle.
 * Several steps come as a function that works on its arguments alone and an overload that gathers
 * those arguments from the AppModel.
 */
#include "ai/supervisor/SupervisorWorkflowPlan.h"

#include "ai/chat/ChatTopic.h"
#include "ai/provider/AIProviderTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/runs/AIWorkflowManifest.h"
#include "ai/runs/AIWorkflowOutcomes.h"
#include "ai/supervisor/SupervisorLocalChecks.h"
#include "ai/supervisor/SupervisorServices.h"
#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "app/TextUnits.h"
#include "chapters/ChapterReadiness.h"
#include "chapters/ChapterRecords.h"
#include "app/ChapterText.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// Applied after the new events are appended, both when a plan is recorded and at each executor
// phase, so the latest events survive the cut.
constexpr qsizetype kMaxRunEvents = 80;
// Counted in graphemes, not UTF-16 units, so the cut can't split a surrogate pair or a combined
// character.
constexpr qsizetype kInstructionExcerpt = 42;
// These two limits shorten only the text of an event; the check lists themselves are not cut.
constexpr qsizetype kPhaseEventChecks = 5;
constexpr qsizetype kPlanEventChecks = 6;

// Expects the oldest item first and drops the surplus from the front: 83 items with a limit of 80
// lose the first three. A list at or under the limit comes back unchanged.
template <typename T>
QList<T> newest(QList<T> items, qsizetype limit)
{
    if (items.size() > limit)
        items.remove(0, items.size() - limit);
    return items;
}

// "title：status · detail" of each check.
QString checkLines(const QList<AISupervisorContractCheck> &checks)
{
    QStringList lines;
    for (const AISupervisorContractCheck &check : checks)
        lines.append(check.title + u"："_s + rawValue(check.status) + u" · "_s + check.detail);
    return lines.join(u'\n');
}

// "title：detail" of the checks with `status`; the summary when there are none.
QString checksWithStatus(const AISupervisorActionPlan &plan, AISupervisorContractStatus status)
{
    QStringList lines;
    for (const AISupervisorContractCheck &check : plan.contractChecks) {
        if (check.status == status)
            lines.append(check.title + u"："_s + check.detail);
    }
    // The caller can ask for needsConfiguration without any check having that status; the summary
    // then keeps the event from having an empty detail.
    return lines.isEmpty() ? plan.summary : lines.join(u'\n');
}

// A label counts as text, so an empty rollback policy still leaves its "回滚：" line. What drops out
// is an unlabelled part that is blank, such as the check lines of a phase recorded without checks.
QString nonBlankLines(const QStringList &lines)
{
    QStringList kept;
    for (const QString &line : lines) {
        if (!TextUnits::isBlank(line))
            kept.append(line);
    }
    return kept.join(u'\n');
}

AISupervisorContractCheck preflightCheck(const QString &title, AISupervisorContractStatus status,
                                         const QString &detail)
{
    AISupervisorContractCheck check;
    check.title = title;
    check.status = status;
    check.detail = detail;
    return check;
}

// Counts the outcomes of the run's last action. An unknown run, a run found under another id, and
// one without an action or execution all give 0, so a single reading can't tell them apart; the
// dispatch compares two readings and looks only at the difference.
qsizetype outcomeCount(const AIRunsTopic &runs, const QString &runID)
{
    const std::optional<AIWorkflowRun> run = runs.findAIWorkflowRun(runID);
    if (!run || run->id != runID || run->actions.isEmpty() || !run->actions.constLast().actionExecution)
        return 0;
    return run->actions.constLast().actionExecution->outcomes.size();
}

} // namespace

// ---- the plan

AISupervisorActionPlan makeSupervisorActionPlan(const AISupervisorRouteDecision &verdict, const QString &instruction,
                                                AISupervisorPlanStatus status, const SupervisorPlanFacts &facts,
                                                const QString &now)
{
    // The registry entry brings what the action promises, the verdict how and why it was chosen.
    // The facts and the time come in as arguments, so this overload reads neither the window nor
    // the clock.
    const AISupervisorRegistryEntry entry = supervisorRegistryEntry(verdict.action);
    AISupervisorActionPlan plan;
    plan.contractChecks = supervisorPlanContractChecks(verdict, entry, facts);
    plan.status = status;
    // One blocked check overrides the status the caller asked for: a plan requested as dispatched
    // comes out blocked. A warning leaves the requested status as it is.
    for (const AISupervisorContractCheck &check : std::as_const(plan.contractChecks)) {
        if (check.status == AISupervisorContractStatus::blocked) {
            plan.status = AISupervisorPlanStatus::blocked;
            break;
        }
    }
    // With source S, reason R and instruction T the summary reads "S：R · 指令：T", with T cut to 42
    // graphemes. A blank instruction adds nothing, not even the label.
    plan.summary = verdict.source + u"："_s + verdict.reason;
    if (const QString trimmed = TextUnits::trimmed(instruction); !trimmed.isEmpty())
        plan.summary += u" · 指令："_s + TextUnits::graphemePrefix(trimmed, kInstructionExcerpt);
    plan.title = entry.title;
    plan.mode = verdict.mode;
    plan.scope = verdict.scope;
    plan.actionName = entry.actionName;
    plan.source = verdict.source;
    plan.expectedOutputs = entry.expectedOutputs;
    // The values go in by field order. The two lists share a type, as do the two policy texts, so
    // a swapped pair would still compile; keep this in step with the struct.
    plan.actionContract = AIWorkflowActionContract{entry.inputRequirements, entry.outputValidators,
                                                   entry.rollbackPolicy, entry.riskLevel, entry.toolPolicy};
    // The execution exists from the moment of planning, before a check has run.
    // applyAIWorkflowExecutorPhase later carries its start time on, so the time spent between plan
    // and dispatch is part of the execution.
    AIWorkflowActionExecution execution = AIWorkflowActionExecution::started(now);
    execution.statusLine = u"等待执行前检查"_s;
    execution.validators = entry.outputValidators;
    execution.rollbackPolicy = entry.rollbackPolicy;
    plan.actionExecution = execution;
    plan.createdAt = now;
    return plan;
}

AISupervisorActionPlan makeSupervisorActionPlan(AppModel &model, const AISupervisorRouteDecision &verdict,
                                                const QString &instruction, AISupervisorPlanStatus status)
{
    // The facts are read for the verdict's action at the time of this call. They can be out of
    // date by the dispatch, which is why the preflight reads them again.
    return makeSupervisorActionPlan(verdict, instruction, status, supervisorPlanFacts(model, verdict.action),
                                    displayTimestampNow());
}

AIWorkflowRunStatus runStatusOfPlan(AISupervisorPlanStatus status)
{
    switch (status) {
    case AISupervisorPlanStatus::idle:
        return AIWorkflowRunStatus::idle;
    case AISupervisorPlanStatus::routing:
        return AIWorkflowRunStatus::routing;
    case AISupervisorPlanStatus::dispatched:
        return AIWorkflowRunStatus::dispatched;
    case AISupervisorPlanStatus::needsConfiguration:
        return AIWorkflowRunStatus::needsConfiguration;
    case AISupervisorPlanStatus::blocked:
        return AIWorkflowRunStatus::blocked;
    }
    // Reached only with a value outside the enum; the listed statuses each return above.
    return AIWorkflowRunStatus::idle;
}

// Appends one event for the plan's status, then one for its checks and one for its action contract
// where the plan has them. A typical plan therefore adds three events to the history it is given,
// which comes first and stays in order.
QList<AIWorkflowEvent> aiSupervisorPlanEvents(const AISupervisorActionPlan &plan, QList<AIWorkflowEvent> events,
                                              const QString &now)
{
    using K = AIWorkflowEventKind;
    using L = AIWorkflowEventLevel;
    switch (plan.status) {
    case AISupervisorPlanStatus::idle:
        events.append(makeAIWorkflowEvent(K::routing, L::info, u"AI Workflow 待命"_s, plan.summary, now));
        break;
    case AISupervisorPlanStatus::routing:
        events.append(makeAIWorkflowEvent(K::routing, L::info, u"AI 正在判断入口"_s, plan.summary, now));
        break;
    case AISupervisorPlanStatus::dispatched:
        events.append(makeAIWorkflowEvent(K::dispatch, L::info, u"已分派 "_s + plan.actionName, plan.summary, now));
        break;
    case AISupervisorPlanStatus::needsConfiguration:
        // The detail comes from the checks with the matching status rather than the whole list, so
        // the event says what is missing. The blocked case below works the same way.
        events.append(makeAIWorkflowEvent(K::runtime, L::info, u"需要配置 AI"_s,
                                checksWithStatus(plan, AISupervisorContractStatus::needsConfiguration), now));
        break;
    case AISupervisorPlanStatus::blocked:
        events.append(makeAIWorkflowEvent(K::blocked, L::warning, u"已阻止不安全动作"_s,
                                checksWithStatus(plan, AISupervisorContractStatus::blocked), now));
        break;
    }
    if (!plan.contractChecks.isEmpty()) {
        // The level is taken from all the checks but the text from the first six, so a warning in
        // seventh place still raises the event. A needsConfiguration check does not raise it.
        const bool raised = std::any_of(plan.contractChecks.cbegin(), plan.contractChecks.cend(),
                                        [](const AISupervisorContractCheck &check) {
                                            return check.status == AISupervisorContractStatus::blocked ||
                                                   check.status == AISupervisorContractStatus::warning;
                                        });
        events.append(makeAIWorkflowEvent(K::contract, raised ? L::warning : L::info, u"契约检查"_s,
                                checkLines(plan.contractChecks.mid(0, kPlanEventChecks)), now));
    }
    // Only canonWrite makes this event a warning; the other risk levels are named in the text and
    // stay at info.
    if (const std::optional<AIWorkflowActionContract> &contract = plan.actionContract) {
        const QString detail = nonBlankLines({u"风险："_s + rawValue(contract->riskLevel),
                                              u"输入："_s + firstThreeJoined(contract->inputRequirements),
                                              u"校验："_s + firstThreeJoined(contract->outputValidators),
                                              u"回滚："_s + contract->rollbackPolicy});
        events.append(makeAIWorkflowEvent(K::contract,
                                contract->riskLevel == AIWorkflowActionRiskLevel::canonWrite ? L::warning : L::info,
                                u"动作执行契约"_s, detail, now));
    }
    return newest(std::move(events), kMaxRunEvents);
}

// Four of the parameters in a row are plain texts (title, path, summary, boundary), so check their
// order at a call. An empty summary falls back to the plan's, while an empty path stays empty.
AIWorkflowArtifact makeExpectedWorkflowArtifact(AIWorkflowArtifactKind kind, AIWorkflowArtifactStatus status,
                                                const QString &title, const QString &relativePath,
                                                const QString &summary, const QString &boundary,
                                                const AISupervisorActionPlan &plan, const QString &now)
{
    AIWorkflowArtifact artifact;
    artifact.kind = kind;
    artifact.status = status;
    artifact.title = title;
    artifact.relativePath = relativePath;
    artifact.summary = summary.isEmpty() ? plan.summary : summary;
    artifact.boundary = boundary;
    artifact.createdAt = now;
    artifact.updatedAt = now;
    return artifact;
}

QList<AIWorkflowArtifact> expectedWorkflowArtifacts(const AISupervisorActionPlan &plan,
                                                    const SupervisorArtifactPaths &paths, const QString &now)
{
    using K = AIWorkflowArtifactKind;
    using S = AIWorkflowArtifactStatus;
    // The boundary is found by the title of its check, and the first match wins. The title has to
    // equal the one supervisorPlanContractChecks gives; otherwise the artifacts carry an empty
    // boundary.
    QString boundary;
    for (const AISupervisorContractCheck &check : plan.contractChecks) {
        if (check.title == u"写入边界") {
            boundary = check.detail;
            break;
        }
    }
    QList<AIWorkflowArtifact> out;
    // Binds what the artifacts of one plan share, the boundary, the plan and the time, so the
    // branches below name only what differs.
    const auto add = [&](K kind, S status, const QString &title, const QString &path, const QString &summary) {
        out.append(makeExpectedWorkflowArtifact(kind, status, title, path, summary, boundary, plan, now));
    };
    const QString &name = plan.actionName;
    const QString exportFolder = u"导出/"_s;
    const QString assembly = u".norvelle/manuscript_assembly.json"_s;
    // The branches compare the action's raw name as text. An action renamed or added without a
    // branch here raises no compile error: it ends in the last branch and promises a single
    // answer. In these branches ready goes with something to open or look at now, and expected
    // with something still to be made or confirmed.
    if (name == u"previewProjectEngineering") {
        add(K::file, S::ready, u"主纲要工程化预览"_s, paths.mainOutline, u"预览将生成的本书工程文件"_s);
        add(K::settings, S::expected, u"Story Bible 候选"_s, u".norvelle/settings/novel_settings.json"_s,
            u"确认生成后写入候选设定"_s);
    } else if (name == u"bootstrapNovelFromIdea") {
        add(K::file, S::expected, u"主纲要文件"_s, paths.mainOutline, u"必要时先创建主纲要模板"_s);
        add(K::proposal, S::expected, u"IDEA 到主纲候选"_s, paths.mainOutline, u"接受前不会覆盖主纲要"_s);
    } else if (name == u"editSelection") {
        add(K::proposal, S::expected, u"选区修改提案"_s, paths.currentTarget, u"接受前不会替换选区"_s);
    } else if (name == u"editCurrentFile") {
        add(K::proposal, S::expected, u"当前文件提案"_s, paths.currentTarget, u"接受前不会覆盖文件"_s);
    } else if (name == u"generateChapterDraft") {
        add(K::runtimeContract, S::expected, u"章节运行时合同"_s, u".norvelle/story_runtime/runtime_contracts.json"_s,
            u"写前锁定目标、禁区、Story Bible 快照和线索权重"_s);
        add(K::file, S::expected, u"章节细纲前置检查"_s, paths.outline, u"细纲未可用时先打开/补齐细纲"_s);
        // The candidate and the proposal point to the same draft path and differ in kind and
        // title: the first is the text as generated, the second the change that must be accepted
        // before the file is written.
        add(K::chapterDraft, S::expected, u"章节正文候选"_s, paths.draft, u"候选进入提案差异"_s);
        add(K::proposal, S::expected, u"章节正文提案"_s, paths.draft, u"接受后才写入正式正文"_s);
        add(K::chapterCommit, S::expected, u"Chapter Commit"_s, u".norvelle/story_runtime/chapter_commits.json"_s,
            u"接受 / 拒绝后再推进正文、交接、Memory 和 Storygraph 投影"_s);
    } else if (name == u"finalizeChapter") {
        add(K::handoff, S::expected, u"章节交接记录"_s, paths.handoff, u"确认后写入当前章交接"_s);
    } else if (name == u"extractChapterMemory") {
        add(K::memoryDelta, S::expected, u"Memory Delta"_s, paths.handoff, u"确认后才写入交接记录和本书记忆"_s);
        add(K::proposal, S::expected, u"记忆增量提案"_s, paths.handoff, u"接受前不升格为稳定记忆"_s);
    } else if (name == u"openChapterOutline") {
        add(K::file, S::ready, u"当前章细纲"_s, paths.outline, QString());
    } else if (name == u"openChapterDraft") {
        add(K::file, S::ready, u"当前章正文"_s, paths.draft, QString());
    } else if (name == u"openChapterHandoff") {
        add(K::handoff, S::ready, u"当前章交接记录"_s, paths.handoff, QString());
    } else if (name == u"prepareNextChapter") {
        // No path is worked out for the next chapter, so it stays empty, and the empty summary is
        // replaced by the plan's.
        add(K::file, S::expected, u"下一章文件"_s, QString(), QString());
    } else if (name == u"openChapterResearch") {
        add(K::research, S::ready, u"本章资料上下文"_s, paths.currentChapter, QString());
    } else if (name == u"openNovelSettings") {
        add(K::settings, S::ready, u"Story Bible / 设定上下文"_s, QString(), QString());
    } else if (name == u"captureSkillFeedback") {
        add(K::skillPatch, S::expected, u"Skills 成长候选"_s, QString(), u"只记录偏好候选，不直接改正文或 canon"_s);
    } else if (name == u"updateStorygraph") {
        // The only artifact that starts as pendingReview. The projection after it is merely
        // expected, because it is refreshed once the delta has been accepted.
        add(K::storygraphDelta, S::pendingReview, u"Storygraph Delta 提案"_s,
            u".norvelle/storygraph/storygraph_delta.jsonl"_s, u"接受前不写入图谱事实"_s);
        add(K::file, S::expected, u"Storygraph 投影"_s, u".norvelle/storygraph/storygraph.json"_s,
            u"接受后刷新只读图谱投影"_s);
    } else if (name == u"inspectManuscriptReadiness") {
        add(K::manuscriptAssembly, S::expected, u"成书编排清单"_s, assembly, u"刷新导出前 readiness，不改正文 canon"_s);
        add(K::manuscriptExport, S::expected, u"手稿导出产物"_s, exportFolder, u"仅在用户随后确认导出时生成"_s);
    } else if (name == u"exportManuscript") {
        add(K::manuscriptAssembly, S::expected, u"导出前成书编排清单"_s, assembly,
            u"导出前刷新 readiness，不改正文 canon"_s);
        add(K::manuscriptExport, S::expected, u"手稿导出产物"_s, exportFolder, u"用户确认保存位置后生成"_s);
    } else {
        // The plain chat ends here, as does any name without a branch. The list is tested first
        // because constFirst must not be called on an empty one.
        add(K::answer, S::expected, plan.expectedOutputs.isEmpty() ? u"聊天回答"_s : plan.expectedOutputs.constFirst(),
            QString(), QString());
    }
    return out;
}

SupervisorArtifactPaths supervisorTargetChapterFiles(AppModel &model)
{
    ChaptersTopic &chapters = model.chapters();
    const VaultTopic &vault = model.vault();
    const std::optional<CurrentChapterContext> &context = chapters.currentChapterContext();
    const QString anchor = chapters.chapterWorkflowAnchorURL();
    // The first source with a number wins: the composer text, then the anchor file, then the
    // current chapter, then the latest chapter. If the composer names chapter 12 while chapter 3
    // is open, the paths are those of chapter 12. With no chapters at all a latest number of 0 is
    // raised to 1, so the lookup never gets 0 from that source.
    qint64 number = 0;
    if (const std::optional<qint64> named = ChapterText::chapterNumberFromText(model.chat().aiChatInput()))
        number = *named;
    else if (const std::optional<qint64> own = ChapterReadiness::chapterNumberOfFile(anchor))
        number = *own;
    else if (context && context->chapterNumber)
        number = *context->chapterNumber;
    else
        number = std::max<qint64>(1, chapters.latestChapterNumber());
    const ChapterWorkflowFiles files = chapters.chapterWorkflowFiles(number, anchor);
    // Only the three chapter paths are filled here; the caller sets the rest.
    SupervisorArtifactPaths paths;
    paths.outline = vault.vaultRelativePath(files.outline);
    paths.draft = vault.vaultRelativePath(files.draft);
    paths.handoff = vault.vaultRelativePath(files.handoff);
    return paths;
}

QList<AIWorkflowArtifact> expectedWorkflowArtifacts(AppModel &model, const AISupervisorActionPlan &plan,
                                                    const QString &now)
{
    const QString &name = plan.actionName;
    SupervisorArtifactPaths paths;
    // The chapter files are looked up only for the actions that name them.
    if (name == u"generateChapterDraft" || name == u"finalizeChapter" || name == u"extractChapterMemory" ||
        name == u"openChapterOutline" || name == u"openChapterDraft" || name == u"openChapterHandoff")
        paths = supervisorTargetChapterFiles(model);
    const VaultTopic &vault = model.vault();
    const std::optional<CurrentChapterContext> &context = model.chapters().currentChapterContext();
    // This and the paths below must be set after the chapter lookup, which replaces the whole
    // struct and would wipe them.
    paths.currentChapter = context ? context->relativePath : QString();
    const QString open = model.editor().selectedURL();
    // The file open in the editor is the target of an edit; the current chapter stands in only
    // when nothing is open. Both may be missing, and the path is then empty.
    paths.currentTarget = !open.isEmpty() ? vault.vaultRelativePath(open) : paths.currentChapter;
    if (name == u"previewProjectEngineering" || name == u"bootstrapNovelFromIdea") {
        const QString outline = vault.mainOutlineURL();
        // A vault without a main outline still gets a path to show: the place named here, relative
        // to the vault.
        paths.mainOutline = outline.isEmpty() ? u"00_大纲与设定/Synopsis.md"_s : vault.vaultRelativePath(outline);
    }
    return expectedWorkflowArtifacts(plan, paths, now);
}

QList<AIWorkflowArtifact> mergeExpectedWorkflowArtifacts(const QList<AIWorkflowArtifact> &existing,
                                                         const QList<AIWorkflowArtifact> &expected)
{
    return mergeAIWorkflowArtifacts(existing, expected);
}

// Builds the run that replaces the current one. It goes on with the same id, creation time, events
// and artifacts only if the instruction is the same, the run is still open and nothing has been
// reported on it; otherwise it is a new run.
AIWorkflowRun supervisorPlanRun(const AIWorkflowRun &current, const AISupervisorActionPlan &plan,
                                const QString &instruction, const QList<AIWorkflowArtifact> &expected,
                                const QString &now)
{
    // One outcome on the last action is enough to close a run to new plans. Asking the same thing
    // again after a result therefore starts a fresh run instead of overwriting that result.
    const bool reported = !current.actions.isEmpty() && current.actions.constLast().actionExecution &&
                          !current.actions.constLast().actionExecution->outcomes.isEmpty();
    // A run that waits for configuration is not among these, so the same instruction sent again
    // after setting up the AI gets its own run. A routing plan followed by a dispatched one for
    // the same text shares one run.
    const bool openStatus = current.status == AIWorkflowRunStatus::routing ||
                            current.status == AIWorkflowRunStatus::dispatched ||
                            current.status == AIWorkflowRunStatus::blocked;
    const bool continued = !reported && current.instruction == instruction && openStatus;

    // When the run is not continued, it keeps the id that its construction gives it.
    AIWorkflowRun run;
    if (continued) {
        run.id = current.id;
        run.createdAt = current.createdAt;
    } else {
        run.createdAt = now;
    }
    AIWorkflowActionRecord action;
    action.title = plan.title;
    action.actionName = plan.actionName;
    action.mode = plan.mode;
    action.scope = plan.scope;
    action.status = plan.status;
    action.expectedOutputs = plan.expectedOutputs;
    action.contractChecks = plan.contractChecks;
    action.actionContract = plan.actionContract;
    action.actionExecution = plan.actionExecution;
    action.summary = plan.summary;
    action.updatedAt = now;
    // The action list is replaced, not extended, so a plan that follows a routing plan takes over
    // its place. No outcome is lost by this, since a run with outcomes on its last action is never
    // continued.
    run.actions = {action};
    run.events = aiSupervisorPlanEvents(plan, continued ? current.events : QList<AIWorkflowEvent>(), now);
    run.artifacts = mergeExpectedWorkflowArtifacts(continued ? current.artifacts : QList<AIWorkflowArtifact>(),
                                                   expected);
    run.instruction = instruction;
    run.routerSource = plan.source;
    run.status = runStatusOfPlan(plan.status);
    run.updatedAt = now;
    run.manifest = AIWorkflowRunManifest::empty();
    return run;
}

void recordAISupervisorPlan(AppModel &model, const AISupervisorActionPlan &plan, const QString &instruction)
{
    // One reading of the clock serves both the artifacts and the run, so their times agree.
    const QString now = displayTimestampNow();
    AIRunsTopic &runs = model.aiRuns();
    runs.saveAIWorkflowRuns(
        supervisorPlanRun(runs.aiWorkflowRun(), plan, instruction, expectedWorkflowArtifacts(model, plan, now), now));
}

// ---- the executor

QList<AISupervisorContractCheck> aiWorkflowPreflightChecks(const AISupervisorRegistryEntry &entry,
                                                           const AISupervisorRouteDecision &verdict,
                                                           const SupervisorPlanFacts &facts,
                                                           const std::optional<QString> &gateMessage)
{
    using A = AISupervisorRouteAction;
    using S = AISupervisorContractStatus;
    // Only a blocked check stops the action; a warning is recorded and lets it go on. The targets
    // are tested again here because the selection, file or chapter seen by the plan may be gone by
    // the time of the dispatch.
    QList<AISupervisorContractCheck> checks;
    checks.append(preflightCheck(u"工具边界"_s, S::pass, entry.toolPolicy));
    // Writing canon is marked as a warning and not as a block, so such an action still runs, with
    // its risk visible in the record.
    checks.append(preflightCheck(u"风险等级"_s,
                                 entry.riskLevel == AIWorkflowActionRiskLevel::canonWrite ? S::warning : S::pass,
                                 rawValue(entry.riskLevel)));
    if (verdict.action == A::editSelection && !facts.hasEditorSelection)
        checks.append(preflightCheck(u"执行目标"_s, S::blocked, u"选区动作执行前选区已经不存在。"_s));
    if (verdict.action == A::editCurrentFile && !facts.hasOpenFile)
        checks.append(preflightCheck(u"执行目标"_s, S::blocked, u"文件级提案执行前没有打开文件。"_s));
    if (needsChapterTarget(verdict.action) && !facts.hasChapterTarget)
        checks.append(preflightCheck(u"执行目标"_s, S::blocked,
                                     u"章节动作执行前没有绑定当前章，也没有在输入中明确章节编号。"_s));
    // The message counts for this one action. For another action it is ignored even if the caller
    // passes one.
    if (verdict.action == A::generateChapterDraft && gateMessage)
        checks.append(preflightCheck(u"章节状态门禁"_s, S::blocked, *gateMessage));
    // An unfinished handoff does not stop the extraction, since its result may still be a
    // proposal; the warning puts the limit on record.
    if (verdict.action == A::extractChapterMemory && !facts.handoffFinalized)
        checks.append(preflightCheck(u"Canon 门禁"_s, S::warning,
                                     u"交接未定稿时只能生成提案或停止，不得写入本书记忆。"_s));
    if (entry.inputRequirements.isEmpty())
        checks.append(preflightCheck(u"输入要求"_s, S::warning, u"该动作没有声明输入要求。"_s));
    if (entry.outputValidators.isEmpty())
        checks.append(preflightCheck(u"产物校验"_s, S::warning, u"该动作没有声明产物校验。"_s));
    return checks;
}

QList<AISupervisorContractCheck> aiWorkflowPreflightChecks(AppModel &model, const AISupervisorRegistryEntry &entry,
                                                           const AISupervisorRouteDecision &verdict)
{
    // The gate is asked only when its answer can matter, and gets the composer text in lower case,
    // as its interface expects.
    std::optional<QString> gate;
    if (verdict.action == AISupervisorRouteAction::generateChapterDraft)
        gate = model.chat().supervisorRouting->chapterStateGateMessage(model.chat().aiChatInput().toLower());
    return aiWorkflowPreflightChecks(entry, verdict, supervisorPlanFacts(model, verdict.action), gate);
}

// Returns true when the action may run. On false everything has been reported already, on the run,
// on the chat's plan and in both status lines, so the caller only has to return.
bool runAIWorkflowPreflight(AppModel &model, const AISupervisorRegistryEntry &entry,
                            const AISupervisorRouteDecision &verdict)
{
    const QList<AISupervisorContractCheck> checks = aiWorkflowPreflightChecks(model, entry, verdict);
    QList<AISupervisorContractCheck> blocked;
    for (const AISupervisorContractCheck &check : checks) {
        if (check.status == AISupervisorContractStatus::blocked)
            blocked.append(check);
    }
    if (blocked.isEmpty()) {
        // The full list is recorded, warnings included, although the phase itself is not marked as
        // a warning.
        recordAIWorkflowExecutorPhase(model, entry, AIWorkflowExecutorPhase::preflight,
                                      u"执行前检查通过，准备执行动作。"_s, checks, false);
        return true;
    }
    // The phase goes first, so the failed outcome that follows is recorded on an action already
    // marked as blocked.
    recordAIWorkflowExecutorPhase(model, entry, AIWorkflowExecutorPhase::blocked, u"执行前检查未通过，动作已阻止。"_s,
                                  checks, true);
    QStringList details;
    for (const AISupervisorContractCheck &check : std::as_const(blocked))
        details.append(check.detail);
    recordAIWorkflowOutcome(model.aiRuns(), AIWorkflowActionOutcomeStatus::failed, entry.actionName,
                            u"执行前检查已阻止"_s, details.join(u"；"_s), std::nullopt);
    ChatTopic &chat = model.chat();
    // The plan shown in the chat is a separate copy from the one in the run and has to be changed
    // too. It gets only the checks that blocked, after those it already has.
    chat.aiSupervisorPlan.modify([&blocked](AISupervisorActionPlan &plan) {
        plan.status = AISupervisorPlanStatus::blocked;
        plan.contractChecks.append(blocked);
    });
    chat.aiChatStatus = u"执行前检查已阻止：请补齐目标文件、选区或章节绑定"_s;
    model.shell().statusText = u"AI Workflow 执行器已阻止不安全动作"_s;
    return false;
}

// Changes the given run in memory and does not save it. A run without actions gets the event
// alone.
void applyAIWorkflowExecutorPhase(AIWorkflowRun &run, const AISupervisorRegistryEntry &entry,
                                  AIWorkflowExecutorPhase phase, const QString &statusLine,
                                  const QList<AISupervisorContractCheck> &checks, bool warning, const QString &now)
{
    const bool isBlocked = phase == AIWorkflowExecutorPhase::blocked;
    if (!run.actions.isEmpty()) {
        AIWorkflowActionRecord &action = run.actions.last();
        // A reference into the record that is overwritten further down, so everything needed from
        // it must be copied before that assignment.
        const std::optional<AIWorkflowActionExecution> &earlier = action.actionExecution;
        AIWorkflowActionExecution execution = AIWorkflowActionExecution::started(now);
        // A phase starts from a new execution, and these fields would be lost if they were not
        // carried over. The outcomes matter most: the dispatch counts them before and after the
        // handler, with a phase recorded between dispatch steps.
        if (earlier) {
            execution.validationChecks = earlier->validationChecks;
            execution.taskCenterID = earlier->taskCenterID;
            execution.outcomes = earlier->outcomes;
            execution.subtasks = earlier->subtasks;
            execution.startedAt = earlier->startedAt;
        }
        execution.phase = phase;
        execution.statusLine = statusLine;
        execution.preflightChecks = checks;
        execution.validators = entry.outputValidators;
        execution.rollbackPolicy = entry.rollbackPolicy;
        execution.updatedAt = now;
        action.actionExecution = execution;
        // Only the blocked phase changes the status of the action and the run. In the other phases
        // both keep the status the plan gave them.
        if (isBlocked) {
            action.status = AISupervisorPlanStatus::blocked;
            run.status = AIWorkflowRunStatus::blocked;
        }
    }
    const QString phaseText = rawValue(phase);
    const QString detail = nonBlankLines({u"阶段："_s + phaseText, u"动作："_s + entry.actionName,
                                          u"风险："_s + rawValue(entry.riskLevel), statusLine,
                                          checkLines(checks.mid(0, kPhaseEventChecks))});
    run.events.append(makeAIWorkflowEvent(isBlocked ? AIWorkflowEventKind::blocked : AIWorkflowEventKind::dispatch,
                                warning ? AIWorkflowEventLevel::warning : AIWorkflowEventLevel::info,
                                u"动作执行器 · "_s + phaseText, detail, now));
    // Cut after the append, so the event just added is never the one dropped.
    run.events = newest(std::move(run.events), kMaxRunEvents);
    run.updatedAt = now;
}

void recordAIWorkflowExecutorPhase(AppModel &model, const AISupervisorRegistryEntry &entry,
                                   AIWorkflowExecutorPhase phase, const QString &statusLine,
                                   const QList<AISupervisorContractCheck> &checks, bool warning)
{
    AIRunsTopic &runs = model.aiRuns();
    // Works on a copy of the current run, which becomes visible only through the save at the end.
    // Without a recorded plan, seen as a blank instruction or an idle status, nothing is written.
    AIWorkflowRun run = runs.aiWorkflowRun();
    if (TextUnits::isBlank(run.instruction) || run.status == AIWorkflowRunStatus::idle)
        return;
    applyAIWorkflowExecutorPhase(run, entry, phase, statusLine, checks, warning, displayTimestampNow());
    runs.saveAIWorkflowRuns(run);
}

// Runs one verdict from check to report. The order is fixed: the preflight may end it, the started
// outcome comes before the handler, and the result is judged only after the handler has returned.
void dispatchRouteVerdict(AppModel &model, const AISupervisorRouteDecision &verdict)
{
    AIRunsTopic &runs = model.aiRuns();
    // Declared before the first record is made, so it covers the preflight as well as the handler
    // and ends with the function, on the early return too.
    const AIRunsTopic::SaveBatch saves(runs);
    const AISupervisorRegistryEntry entry = supervisorRegistryEntry(verdict.action);
    if (!runAIWorkflowPreflight(model, entry, verdict))
        return;
    const QString scopeLabel = rawValue(verdict.scope);
    recordAIWorkflowExecutorPhase(model, entry, AIWorkflowExecutorPhase::executing,
                                  u"动作已通过执行前检查，正在交给受控 handler。"_s, {},
                                  entry.riskLevel == AIWorkflowActionRiskLevel::canonWrite);
    runs.recordAIInteractionEvent(AIInteractionEventKind::running, u"AI 正在执行："_s + entry.title, scopeLabel,
                                  entry.actionName, QString(), QString(), QString());
    // The run this dispatch reports into (none while the current run holds
    // no instruction); a handler may make another one current.
    const AIWorkflowRun &current = runs.aiWorkflowRun();
    // The id is copied into a string of its own. The reference follows the topic's current run,
    // which may be a different one after the handler. The test is the same as in
    // recordAIWorkflowExecutorPhase, so an empty id means that no phases were written either.
    const QString runID = TextUnits::isBlank(current.instruction) || current.status == AIWorkflowRunStatus::idle
                              ? QString()
                              : current.id;
    recordAIWorkflowOutcome(runs, AIWorkflowActionOutcomeStatus::started, entry.actionName, u"handler 已启动"_s,
                            scopeLabel, std::nullopt);
    // Counted after the started outcome, so that one is not taken for the handler's. If the count
    // is 1 here and still 1 afterwards, the handler recorded nothing; at 2 it has reported for
    // itself.
    const qsizetype before = outcomeCount(runs, runID);
    QStringList handlerLines;
    {
        // Listens only while the handler runs. The lines must be read inside this block, before
        // the object goes away.
        const HandlerStatusReport report(model);
        model.chat().supervisorRouting->runHandler(verdict);
        handlerLines = report.lines();
    }
    // A handler may return while the AI work it began goes on. Recording a result now would call
    // that work finished, so it is left to report for itself.
    const bool aiWorkUnderway = runs.activeAIGenerationTask.has_value() || runs.isGenerating();
    recordAIWorkflowExecutorPhase(
        model, entry, AIWorkflowExecutorPhase::validating,
        u"动作已交给 handler；产物将由提案差异、任务中心或 Workflow 产物记录继续校验。"_s, {}, false);
    // A result is added only if there is a run to report into, no AI work is under way and the
    // handler has not recorded an outcome itself. The last condition prevents a second,
    // contradicting result.
    if (!runID.isEmpty() && !aiWorkUnderway && outcomeCount(runs, runID) == before)
        recordSynchronousHandlerResult(model, entry, verdict, runID, handlerLines);
}

HandlerStatusReport::HandlerStatusReport(AppModel &model)
    : m_model(model)
{
    AIProviderTopic &provider = model.aiProvider();
    ChatTopic &chat = model.chat();
    ShellTopic &shell = model.shell();
    // Every assignment announces, an equal text included.
    m_connections.append(QObject::connect(&provider, &Topic::changed, [this, &provider](const PublishedBase *p) {
        // One signal serves all the published values of a topic, so the address tells which one
        // changed. Once set, a flag stays set when other values announce later.
        m_aiStatus = m_aiStatus || p == &provider.aiStatus;
    }));
    m_connections.append(QObject::connect(&chat, &Topic::changed, [this, &chat](const PublishedBase *p) {
        m_chatStatus = m_chatStatus || p == &chat.aiChatStatus;
    }));
    m_connections.append(QObject::connect(&shell, &Topic::changed, [this, &shell](const PublishedBase *p) {
        m_statusText = m_statusText || p == &shell.statusText;
    }));
}

HandlerStatusReport::~HandlerStatusReport()
{
    // The connections have no receiver object that would end them, and their lambdas hold this. If
    // they stayed, the next status change would call into a destroyed object.
    for (const QMetaObject::Connection &connection : std::as_const(m_connections))
        QObject::disconnect(connection);
}

// Gives the status lines written since construction, in the order provider, chat, shell. Lines the
// handler did not touch are left out, so an old failure text is not blamed on this action. The
// text is read now, so of several writes to one line only the last is seen.
QStringList HandlerStatusReport::lines() const
{
    QStringList written;
    if (m_aiStatus)
        written.append(m_model.aiProvider().aiStatus());
    if (m_chatStatus)
        written.append(m_model.chat().aiChatStatus());
    if (m_statusText)
        written.append(m_model.shell().statusText());
    return written;
}

void recordSynchronousHandlerResult(AppModel &model, const AISupervisorRegistryEntry &entry,
                                    const AISupervisorRouteDecision &verdict, const QString &workflowRunID,
                                    const QStringList &handlerLines)
{
    AIRunsTopic &runs = model.aiRuns();
    // Lower case lets "Error" and "FAILED" match the words tested below; it changes nothing in the
    // Chinese text.
    const QString lines = handlerLines.join(u'\n').toLower();
    const QString scopeLabel = rawValue(verdict.scope);
    // The id is derived from the action name, for example "handler-openChapterDraft", so the
    // failed and the succeeded report of one action use the same id.
    const QString subtaskID = u"handler-"_s + entry.actionName;
    const QString capability = u"同步 handler 执行结果回报"_s;
    // The handler's own words decide: "保存失败" or "Error: no file" makes the run fail. A handler
    // that wrote no line matches nothing and counts as done. A new handler that can fail should
    // therefore use one of these words or record its own outcome.
    if (lines.contains(u"失败"_s) || lines.contains(u"error"_s) || lines.contains(u"failed"_s)) {
        // The run id is passed on, here and below, so the result goes to the run this dispatch
        // began with even if the handler has made another one current.
        recordAIWorkflowOutcome(runs, AIWorkflowActionOutcomeStatus::failed, entry.actionName, u"handler 执行失败"_s,
                                scopeLabel, std::nullopt, QString(), workflowRunID);
        runs.recordAIWorkflowSubtaskStatus(AIWorkflowSubtaskStatus::failed, subtaskID, entry.title, capability,
                                           {u"status_report"_s, u"no_direct_write"_s},
                                           u"同步 handler 返回失败状态："_s + entry.actionName, QString(), QString(),
                                           workflowRunID);
        return;
    }
    // A read-only action ends as applied. Every other risk level ends as producedArtifact, which
    // says that something was made and not that it was accepted.
    const bool readOnly = entry.riskLevel == AIWorkflowActionRiskLevel::readOnly;
    const QString title = readOnly ? u"只读动作已完成"_s : u"本地动作已完成"_s;
    recordAIWorkflowOutcome(runs,
                            readOnly ? AIWorkflowActionOutcomeStatus::applied
                                     : AIWorkflowActionOutcomeStatus::producedArtifact,
                            entry.actionName, title, scopeLabel, std::nullopt, QString(), workflowRunID);
    runs.recordAIWorkflowSubtaskStatus(AIWorkflowSubtaskStatus::succeeded, subtaskID, entry.title, capability,
                                       {u"navigation"_s, u"local_workspace_state"_s, u"status_report"_s},
                                       title + u"："_s + entry.actionName, QString(), QString(), workflowRunID);
}
