/*
 * Describes for each supervisor action what it may do, and turns a routing verdict into the rows
 * of a contract check. The route runs in three steps: the action selects an entry of fixed texts
 * and a risk level, the window's state is reduced to a few facts, and verdict, entry and facts
 * together give the list of checks. The entry and the checks are built from their arguments alone,
 * while gathering the facts reads the AppModel and so belongs on the main thread. The entry's
 * texts are descriptions for display; nothing here enforces them, and a blocked row stops an
 * action only if the caller acts on it.
 */
#include "ai/supervisor/SupervisorRegistry.h"

#include "ai/context/AIContextBackgroundBuilder.h"
#include "ai/supervisor/SupervisorLocalChecks.h"
#include "chapters/ChapterWorkflowActions.h"

using namespace Qt::StringLiterals;

namespace {

// The three shared sentences are function-local statics: each is built on its first call and lives
// until the program ends, so the returned reference stays valid and static initialization order in
// other units plays no part.
const QString &defaultToolPolicy()
{
    static const QString policy = u"只允许调用 Registry 中的受控动作；不得绕过提案差异或直接改写正文。"_s;
    return policy;
}

// Shared by chat, superviseChapter and planProject, so a new wording changes the write boundary
// row of all three.
const QString &noDirectWriteBoundary()
{
    static const QString boundary = u"不直接写文件；如需改正文，会再进入提案差异。"_s;
    return boundary;
}

// Shared by the entries that open or prepare a place to work: draft, handoff, next chapter,
// research and settings. Two of those are readOnly and three are localWrite, so the sentence has
// to hold for both levels.
const QString &workspaceOnlyBoundary()
{
    static const QString boundary = u"打开或准备工作区，不调用正文改写。"_s;
    return boundary;
}

AISupervisorContractCheck check(const QString &title, AISupervisorContractStatus status, const QString &detail)
{
    AISupervisorContractCheck made;
    made.title = title;
    made.status = status;
    made.detail = detail;
    return made;
}

} // namespace

// Builds a fresh entry on each call, in two stages: the fields common to all actions first, then
// the case for the rest. There is no default label, which lets a compiler that warns about
// unhandled enumerators point at a new action. An action without a case would come back with empty
// texts, and its two list-based rows in the contract checks would turn to warning.
AISupervisorRegistryEntry supervisorRegistryEntry(AISupervisorRouteAction action)
{
    using A = AISupervisorRouteAction;
    using R = AIWorkflowActionRiskLevel;
    AISupervisorRegistryEntry e;
    e.actionName = rawValue(action);
    // Has to come before the switch, since four cases replace it with a narrower policy:
    // captureSkillFeedback, updateStorygraph, inspectManuscriptReadiness and exportManuscript. Set
    // afterwards, it would overwrite theirs.
    e.toolPolicy = defaultToolPolicy();
    switch (action) {
    case A::chat:
        e.title = u"回答当前问题"_s;
        // Nothing before the switch sets the risk level, so each case must. The contract checks
        // compare it with canonWrite to choose the status of the rollback row.
        e.riskLevel = R::readOnly;
        e.expectedOutputs = {u"聊天回答"_s};
        e.inputRequirements = {u"当前 AI 输入不为空"_s, u"读取范围已由 AIChatScope 明示"_s};
        e.outputValidators = {u"回答只能进入聊天流"_s, u"如需写入必须重新路由到提案差异"_s};
        e.writeBoundary = noDirectWriteBoundary();
        e.rollbackPolicy = u"只读回答无需回滚；用户可清空或忽略聊天结果。"_s;
        break;
    case A::bootstrapNovelFromIdea:
        e.title = u"从 IDEA 建书"_s;
        e.riskLevel = R::proposal;
        e.expectedOutputs = {u"主纲要候选"_s, u"三卷/章节骨架"_s, u"第一章施工入口"_s, u"提案差异"_s};
        e.inputRequirements = {u"用户输入必须包含故事想法、题材、角色、冲突或想完成的阅读体验"_s,
                               u"目标主纲要文件必须位于当前 vault"_s};
        e.outputValidators = {u"必须生成可审阅的主纲要候选"_s, u"必须给出第一章最小施工任务"_s,
                              u"接受前不得写入正文、Story Bible 或 Memory"_s};
        e.writeBoundary = u"只会创建或打开主纲要模板；AI 生成内容先进入提案差异，接受前不会覆盖主纲要。"_s;
        e.rollbackPolicy = u"拒绝提案即可不改主纲；如新建了空模板，可继续编辑或删除。"_s;
        break;
    case A::editSelection:
        e.title = u"生成选区修改提案"_s;
        e.riskLevel = R::proposal;
        e.expectedOutputs = {u"选区候选"_s, u"提案差异"_s};
        // The first requirement is tested against the window's state in the contract checks; the
        // second is only shown as text.
        e.inputRequirements = {u"当前编辑区必须存在选区"_s, u"目标文件和选区快照必须可追踪"_s};
        e.outputValidators = {u"必须生成选区级提案差异"_s, u"接受前校验选区目标仍然匹配"_s};
        e.writeBoundary = u"只生成选区提案；接受前不会替换选区。"_s;
        e.rollbackPolicy = u"拒绝提案即可回滚；接受后依赖提案差异和编辑会话追踪。"_s;
        break;
    case A::editCurrentFile:
        e.title = u"生成当前文件提案"_s;
        e.riskLevel = R::proposal;
        e.expectedOutputs = {u"当前文件候选"_s, u"提案差异"_s};
        e.inputRequirements = {u"当前必须打开可编辑文件"_s, u"写入目标限定为当前文件"_s};
        e.outputValidators = {u"必须生成文件级提案差异"_s, u"接受前校验 baseDocumentHash"_s};
        e.writeBoundary = u"只生成正文候选；接受前不会覆盖当前文件。"_s;
        e.rollbackPolicy = u"拒绝提案即可回滚；接受后保留最近一次 AI 审阅记录用于恢复。"_s;
        break;
    case A::superviseChapter:
        e.title = u"判断当前章下一步"_s;
        e.riskLevel = R::readOnly;
        e.expectedOutputs = {u"章节判断"_s, u"最小下一步"_s};
        e.inputRequirements = {u"当前章节上下文或项目上下文可用"_s, u"章节三件套状态可读取"_s};
        e.outputValidators = {u"只输出下一步建议或再次路由"_s, u"不得直接写入正文"_s};
        e.writeBoundary = noDirectWriteBoundary();
        e.rollbackPolicy = u"只读判断无需回滚；执行写入动作前必须进入新的受控动作。"_s;
        break;
    case A::planProject:
        e.title = u"生成项目推进计划"_s;
        e.riskLevel = R::readOnly;
        e.expectedOutputs = {u"项目风险"_s, u"三步计划"_s};
        e.inputRequirements = {u"项目总览、Story Bible 或当前上下文至少一项可读"_s};
        e.outputValidators = {u"只生成计划和风险列表"_s, u"不得创建或覆盖正文文件"_s};
        e.writeBoundary = noDirectWriteBoundary();
        e.rollbackPolicy = u"只读计划无需回滚；后续执行必须重新进入动作 Registry。"_s;
        break;
    case A::generateChapterDraft:
        e.title = u"生成章节正文候选"_s;
        e.riskLevel = R::proposal;
        e.expectedOutputs = {u"章节正文候选"_s, u"验收报告"_s, u"提案差异"_s};
        e.inputRequirements = {u"当前章必须绑定或输入中明确章节编号"_s, u"细纲或章节提示必须可读取"_s,
                               u"正式正文写入前必须走提案差异"_s};
        e.outputValidators = {u"候选稿不得直接覆盖正式正文"_s, u"必须产生提案差异或验收提示"_s};
        // The same sentence as in editCurrentFile but held separately, so a change of wording has
        // to be made in both places.
        e.writeBoundary = u"只生成正文候选；接受前不会覆盖当前文件。"_s;
        e.rollbackPolicy = u"候选未接受前可直接丢弃；接受后依赖提案差异和文件备份恢复。"_s;
        break;
    case A::openChapterOutline:
        e.title = u"打开或补齐当前章细纲"_s;
        // localWrite although the action is named for opening: a missing file may be created from
        // an empty template, as the rollback text tells the user. The draft and handoff entries
        // follow the same rule.
        e.riskLevel = R::localWrite;
        e.expectedOutputs = {u"当前章细纲"_s, u"按需生成待审细纲提案"_s};
        e.inputRequirements = {u"当前章编号必须可解析或可推断"_s, u"目标文件必须位于当前 vault"_s};
        e.outputValidators = {u"只打开/创建细纲，或生成细纲补全提案"_s, u"接受前不得写入正式正文"_s};
        // Not the shared workspace sentence, because this action can also produce an outline
        // proposal when the user asks for one.
        e.writeBoundary = u"打开或准备工作区；若用户明确要求补齐/生成细纲，只生成待审细纲提案，不改正文。"_s;
        e.rollbackPolicy = u"新建空模板可删除；待审细纲提案可拒绝，接受后只写入目标细纲。"_s;
        break;
    case A::openChapterDraft:
        e.title = u"打开或创建当前章正文"_s;
        e.riskLevel = R::localWrite;
        e.expectedOutputs = {u"当前章正文"_s};
        e.inputRequirements = {u"当前章编号必须可解析或可推断"_s, u"目标正文路径必须位于当前 vault"_s};
        e.outputValidators = {u"只打开或创建正文文件"_s, u"不得把候选稿并入正式正文"_s};
        e.writeBoundary = workspaceOnlyBoundary();
        e.rollbackPolicy = u"新建空模板可删除；已有文件只打开不修改。"_s;
        break;
    case A::openChapterHandoff:
        e.title = u"打开当前章交接记录"_s;
        e.riskLevel = R::localWrite;
        e.expectedOutputs = {u"当前章交接记录"_s};
        e.inputRequirements = {u"当前章编号必须可解析或可推断"_s, u"交接记录目标路径必须位于当前 vault"_s};
        e.outputValidators = {u"只打开或创建交接记录"_s, u"模板交接不得被当作已定稿"_s};
        e.writeBoundary = workspaceOnlyBoundary();
        e.rollbackPolicy = u"新建模板可删除；已定稿交接只打开不修改。"_s;
        break;
    case A::finalizeChapter:
        e.title = u"确认当前章定稿"_s;
        e.riskLevel = R::localWrite;
        e.expectedOutputs = {u"章节交接记录"_s, u"全局交接记录"_s, u"本地定稿事件"_s};
        e.inputRequirements = {u"当前章必须绑定"_s, u"正文或候选稿状态必须可判断"_s,
                               u"定稿交接目标路径必须在当前 vault"_s};
        e.outputValidators = {u"只允许写入交接记录和定稿事件"_s, u"定稿后必须刷新项目索引"_s};
        e.writeBoundary = u"只写当前章交接记录和定稿事件；不会改正文。"_s;
        e.rollbackPolicy = u"依赖任务中心、备份和交接记录文件历史恢复；不会回滚正文内容。"_s;
        break;
    case A::extractChapterMemory:
        e.title = u"抽取当前章记忆增量"_s;
        // The one entry at canonWrite. That level alone makes the rollback row a warning, so this
        // action never gets a list of passes only, even with a chapter target and a finalized
        // handoff.
        e.riskLevel = R::canonWrite;
        e.expectedOutputs = {u"Memory Delta"_s, u"提案差异"_s, u"确认后写入记忆"_s};
        // The first two requirements have rows of their own in the contract checks, with different
        // weight: a missing chapter target blocks, a handoff that is not finalized only warns.
        // Finalizing the chapter therefore comes before this action.
        e.inputRequirements = {u"当前章必须绑定"_s, u"交接记录必须已定稿"_s, u"Memory Delta 必须有确认边界"_s};
        e.outputValidators = {u"必须先生成 Memory Delta 提案"_s, u"确认前不得写入本书记忆"_s};
        e.writeBoundary = u"先进入记忆增量提案；确认后才写入交接记录和本书记忆。"_s;
        e.rollbackPolicy = u"未确认可拒绝；确认后依赖交接记录和 memory hard cases 复盘恢复。"_s;
        break;
    case A::prepareNextChapter:
        e.title = u"准备下一章"_s;
        e.riskLevel = R::localWrite;
        e.expectedOutputs = {u"下一章文件"_s, u"章节状态提示"_s};
        e.inputRequirements = {u"可计算下一章编号"_s, u"目标文件必须位于当前 vault"_s};
        e.outputValidators = {u"只创建下一章工作文件"_s, u"不得生成正文内容"_s};
        e.writeBoundary = workspaceOnlyBoundary();
        e.rollbackPolicy = u"新建空工作文件可删除；不会修改既有章节正文。"_s;
        break;
    case A::openChapterResearch:
        e.title = u"打开本章资料"_s;
        e.riskLevel = R::readOnly;
        e.expectedOutputs = {u"本章关联资料"_s};
        e.inputRequirements = {u"当前章上下文可用"_s, u"资料库可读取"_s};
        e.outputValidators = {u"只打开资料视图并刷新关联上下文"_s, u"不得吸收资料为 canon"_s};
        e.writeBoundary = workspaceOnlyBoundary();
        e.rollbackPolicy = u"只读导航无需回滚。"_s;
        break;
    case A::openNovelSettings:
        e.title = u"打开设定面板"_s;
        e.riskLevel = R::readOnly;
        e.expectedOutputs = {u"Story Bible / 设定面板"_s};
        e.inputRequirements = {u"项目 vault 可读取"_s, u"Story Bible 数据可加载"_s};
        e.outputValidators = {u"只打开设定视图"_s, u"不得自动新增 canon 条目"_s};
        e.writeBoundary = workspaceOnlyBoundary();
        e.rollbackPolicy = u"只读导航无需回滚。"_s;
        break;
    case A::captureSkillFeedback:
        e.title = u"记住写作偏好"_s;
        e.riskLevel = R::proposal;
        e.toolPolicy = u"只允许把用户偏好记录为候选，不得绕过成长队列直接写入 Skills。"_s;
        e.expectedOutputs = {u"Skill Patch"_s, u"Skills 成长候选"_s};
        e.inputRequirements = {u"用户输入必须包含明确偏好、禁区或记忆要求"_s};
        e.outputValidators = {u"只进入 SkillOpt 轨迹和成长候选"_s, u"发布仍需成长队列门禁"_s};
        e.writeBoundary = u"只记录用户偏好和成长候选；不直接改正文、Story Bible、Memory 或 Skills。"_s;
        e.rollbackPolicy = u"候选可在 Skills 成长队列归档；未发布前不影响正式规则。"_s;
        break;
    case A::previewProjectEngineering:
        e.title = u"预览项目工程"_s;
        e.riskLevel = R::localWrite;
        e.expectedOutputs = {u"主纲要工程化预览"_s, u"将生成文件清单"_s, u"Story Bible 候选预览"_s};
        e.inputRequirements = {u"主纲要必须已存在且非空"_s, u"目标 vault 必须可写"_s};
        e.outputValidators = {u"必须先展示预览"_s, u"不得绕过预览直接覆盖工程文件"_s};
        e.writeBoundary = u"只打开工程化预览；真正写入多个项目文件仍由预览页确认。"_s;
        e.rollbackPolicy = u"预览不写入；确认生成后各文件会按既有备份策略处理。"_s;
        break;
    case A::updateStorygraph:
        e.title = u"生成 Storygraph 更新提案"_s;
        e.riskLevel = R::proposal;
        e.toolPolicy = u"只允许生成 Storygraph Delta；不得通过图谱入口直接修改正文、Story Bible、Memory Delta 或 canon。"_s;
        e.expectedOutputs = {u"Storygraph Delta"_s, u"图谱更新提案"_s, u"章节矩阵聚焦入口"_s};
        e.inputRequirements = {u"项目章节索引和 Story Bible 可读取"_s, u"图谱更新必须保留 evidenceRefs 和来源路径"_s};
        e.outputValidators = {u"必须进入 Storygraph Delta 待审"_s, u"接受前不得静默写入图谱事实"_s,
                              u"接受后只写 .norvelle/storygraph/"_s};
        e.writeBoundary = u"只生成 Storygraph Delta 提案；接受前不写入 storygraph.json，不改正文、Story Bible、Memory 或 canon。"_s;
        e.rollbackPolicy = u"拒绝提案即可保持当前图谱；接受后可依据 storygraph_delta.jsonl 审计和后续重建恢复。"_s;
        break;
    case A::inspectManuscriptReadiness:
        e.title = u"检查成书状态"_s;
        // Counts as localWrite because it refreshes the assembly manifest and the run records,
        // even though the manuscript stays untouched.
        e.riskLevel = R::localWrite;
        e.toolPolicy = u"只允许刷新成书编排清单和 Workflow 产物记录；真正导出必须由用户确认保存位置。"_s;
        e.expectedOutputs = {u"成书 readiness"_s, u"编排清单产物记录"_s, u"下一步建议"_s};
        e.inputRequirements = {u"当前 vault 可读取"_s, u"手稿导出选项可读取"_s};
        e.outputValidators = {u"必须生成成书 readiness"_s, u"必须登记成书编排清单产物记录"_s,
                              u"不得弹出导出保存面板"_s};
        e.writeBoundary = u"只刷新 .norvelle/manuscript_assembly.json 和任务/Workflow 记录；不导出文件，不改正文、Memory、Story Bible 或 Storygraph canon。"_s;
        e.rollbackPolicy = u"这是只读投影和本地运行记录；删除 .norvelle/manuscript_assembly.json 后可重新生成，正文不受影响。"_s;
        break;
    case A::exportManuscript:
        e.title = u"导出手稿"_s;
        e.riskLevel = R::localWrite;
        e.toolPolicy = u"允许打开系统保存面板；只有用户确认保存位置后才生成导出文件。"_s;
        e.expectedOutputs = {u"成书编排清单"_s, u"手稿导出产物"_s, u"任务中心记录"_s};
        e.inputRequirements = {u"当前 vault 可读取"_s, u"用户明确要求导出"_s, u"保存面板确认输出位置"_s};
        e.outputValidators = {u"必须先生成成书编排清单"_s, u"必须登记导出产物记录"_s, u"取消保存面板时不得生成文件"_s};
        e.writeBoundary = u"只生成用户确认保存位置后的导出文件；不改正文、Memory、Story Bible 或 Storygraph canon。"_s;
        e.rollbackPolicy = u"删除导出文件即可回退；正文、Memory、Story Bible 和 Storygraph 不受导出影响。"_s;
        break;
    }
    return e;
}

// Depends on the scope of the verdict and not on the action, so one action can show different read
// boundaries. The wording comes from the context builder, which keeps a single source for it.
QString readBoundary(AIChatScope scope)
{
    return AIContextBackgroundBuilder::scopeSentence(scope);
}

// Names the actions that work on one particular chapter and are blocked without it. The default
// returns false, so a new chapter action skips that check until it is listed here.
// superviseChapter, prepareNextChapter and openChapterResearch are not listed and get no blocked
// row for a missing target.
bool needsChapterTarget(AISupervisorRouteAction action)
{
    using A = AISupervisorRouteAction;
    switch (action) {
    case A::generateChapterDraft:
    case A::finalizeChapter:
    case A::extractChapterMemory:
    case A::openChapterOutline:
    case A::openChapterDraft:
    case A::openChapterHandoff:
        return true;
    default:
        return false;
    }
}

// Keeps a row short: a list of a, b, c, d gives "a / b / c". Shorter lists are joined whole and an
// empty one gives an empty string. No entry above has more than three requirements or validators,
// so a fourth added there would be dropped from the row without notice.
QString firstThreeJoined(const QStringList &texts)
{
    return texts.mid(0, 3).join(u" / "_s);
}

// Takes a snapshot, so later changes in the window don't reach the checks made from it. Whether
// the handoff is finalized is read from the wording of the next-step hint: if that hint stops
// containing the searched phrase, the memory gate warns for finalized chapters too. For other
// actions the field keeps its initial value, which is harmless because the checks read it for
// extractChapterMemory alone.
SupervisorPlanFacts supervisorPlanFacts(AppModel &model, AISupervisorRouteAction action)
{
    const RoutingFacts routing = routingFacts(model);
    SupervisorPlanFacts facts;
    facts.hasEditorSelection = routing.hasEditorSelection;
    facts.hasOpenFile = routing.hasOpenFile;
    // Goes by the text in the composer at this moment, not by the verdict, so call it while the
    // request is still there if the chapter is named only in the request.
    facts.hasChapterTarget = isChapterTargetAvailable(model);
    // The hint is asked only where it counts.
    if (action == AISupervisorRouteAction::extractChapterMemory)
        facts.handoffFinalized = chapterNextStepHint(model).contains(u"已定稿交接"_s);
    return facts;
}

// Returns five fixed rows, with the conditional ones between the write boundary and the input
// contract. Example: extractChapterMemory without a chapter target or a finalized handoff gives
// seven rows, namely pass, pass, blocked, warning, pass, pass, warning. The entry must belong to
// the verdict's action, since the texts come from the entry and the conditions from the verdict;
// nothing here compares the two.
QList<AISupervisorContractCheck> supervisorPlanContractChecks(const AISupervisorRouteDecision &verdict,
                                                              const AISupervisorRegistryEntry &entry,
                                                              const SupervisorPlanFacts &facts)
{
    using A = AISupervisorRouteAction;
    using S = AISupervisorContractStatus;
    QList<AISupervisorContractCheck> checks;
    // The two boundary rows are always a pass: they tell the user the limits and test nothing.
    checks.append(check(u"读取边界"_s, S::pass, readBoundary(verdict.scope)));
    checks.append(check(u"写入边界"_s, S::pass, entry.writeBoundary));
    if (verdict.action == A::editSelection && !facts.hasEditorSelection)
        checks.append(check(u"目标选区"_s, S::blocked, u"当前没有选区，已转入当前文件提案或停止写入。"_s));
    if (verdict.action == A::editCurrentFile && !facts.hasOpenFile)
        checks.append(check(u"目标文件"_s, S::blocked, u"当前没有打开文件，不能生成文件级提案。"_s));
    if (needsChapterTarget(verdict.action) && !facts.hasChapterTarget)
        checks.append(check(u"章节目标"_s, S::blocked, u"当前没有绑定章节，也没有在输入中明确章节编号。"_s));
    if (verdict.action == A::extractChapterMemory && !facts.handoffFinalized)
        checks.append(check(u"记忆门禁"_s, S::warning,
                            u"Memory Delta 需要已定稿交接；模板交接记录不会升格为本书记忆。"_s));
    // Pass means that the entry lists requirements, not that they are met; the conditions really
    // tested are the rows above. The validator row below works the same way.
    checks.append(check(u"输入契约"_s, entry.inputRequirements.isEmpty() ? S::warning : S::pass,
                        firstThreeJoined(entry.inputRequirements)));
    checks.append(check(u"产物校验"_s, entry.outputValidators.isEmpty() ? S::warning : S::pass,
                        firstThreeJoined(entry.outputValidators)));
    checks.append(check(u"回滚策略"_s, entry.riskLevel == AIWorkflowActionRiskLevel::canonWrite ? S::warning : S::pass,
                        entry.rollbackPolicy));
    return checks;
}
