/*
 * Pins the wording shown for workflow runs: evidence boundary, write status, next step, failure
 * reason, timeline, lists, headlines and the recovery notice. Most tests fill plain run records in
 * memory and compare the strings that free functions derive from them; a vault and its model are
 * needed just for the run summary and the recovery notice. Many of these functions choose one
 * sentence although several conditions hold, so the numbers in row names and comments give the
 * order of precedence, with the lowest winning. Other tests fix how many entries a list shows,
 * which end it keeps and what replaces missing data.
 */
#include <QTest>

#include "ai/chat/AssistantLines.h"
#include "ai/review/AIReviewTopic.h"
#include "ai/review/WriteStatePresentation.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/runs/AIWorkflowPresentation.h"
#include "app/AppModel.h"
#include "app/TextUnits.h"
#include "storygraph/StorygraphTopic.h"
#include "support/VaultFixture.h"

using namespace Qt::StringLiterals;

namespace {

using Kind = AIWorkflowArtifactKind;
using AStatus = AIWorkflowArtifactStatus;

AIWorkflowArtifact artifact(Kind kind, AStatus status = AStatus::expected, const QString &title = u"产物"_s,
                            const QString &path = QString())
{
    AIWorkflowArtifact a;
    a.kind = kind;
    a.status = status;
    a.title = title;
    a.relativePath = path;
    return a;
}

// No risk gives a run without any action, not an action without a contract. A risk gives one
// action that holds nothing but the contract.
AIWorkflowRun runWithRisk(std::optional<AIWorkflowActionRiskLevel> risk)
{
    AIWorkflowRun run;
    if (risk) {
        AIWorkflowActionRecord action;
        AIWorkflowActionContract contract;
        contract.riskLevel = *risk;
        action.actionContract = contract;
        run.actions = {action};
    }
    return run;
}

// `review` tells "no review" (nullopt) from "a review with empty text"; the failure reason treats
// the two differently.
AIWorkflowActionOutcome outcome(AIWorkflowActionOutcomeStatus status, const QString &title, const QString &detail,
                                std::optional<QString> review = std::nullopt)
{
    AIWorkflowActionOutcome o;
    o.status = status;
    o.title = title;
    o.detail = detail;
    o.failureReview = review;
    return o;
}

// `count` characters ending in a character outside the BMP at `surrogateAt` (1-based).
QString textOf(int count, int surrogateAt)
{
    // Counts characters, not UTF-16 units: the one outside the BMP takes two units, so textOf(97,
    // 95) has 97 characters and a size() of 98.
    QString text;
    for (int i = 1; i <= count; ++i)
        text += i == surrogateAt ? u"𠀋"_s : u"字"_s;
    return text;
}

} // namespace

// Each slot builds its own runs and, where needed, its own vault, so there is no init() or
// cleanup() and a slot can be run alone.
class TestWorkflowPresentation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Rows 1 to 6 are decided by the kind of artifact, 7 by the scope, 8 by the risk, and 9 is
    // what remains. Most rows also carry something a later rule would match, which is what proves
    // the order. Enums travel as int, so no metatype has to be declared for them.
    void evidenceBoundary_data()
    {
        QTest::addColumn<QList<int>>("kinds");
        QTest::addColumn<int>("scope");
        QTest::addColumn<int>("risk"); // -1: no contract
        QTest::addColumn<QString>("starts");
        const int current = int(AIChatScope::currentChapter), none = int(AIChatScope::none);
        const int readOnly = int(AIWorkflowActionRiskLevel::readOnly), proposal = int(AIWorkflowActionRiskLevel::proposal);
        QTest::newRow("1 export receipt") << QList<int>{int(Kind::memoryDelta), int(Kind::manuscriptExportReceipt)}
                                          << current << -1 << u"成书导出以 Binder Order"_s;
        // The draft is listed first and still loses: the order of the rules decides, not the order
        // of the artifacts.
        QTest::newRow("2 memory beats draft")
            << QList<int>{int(Kind::chapterDraft), int(Kind::memoryDelta)} << current << -1 << u"Memory 只能从"_s;
        QTest::newRow("3 storygraph") << QList<int>{int(Kind::storygraphDelta), int(Kind::settings)} << current << -1
                                      << u"Storygraph 是关系投影"_s;
        QTest::newRow("4 settings") << QList<int>{int(Kind::research), int(Kind::settings)} << current << -1
                                    << u"Story Bible / Codex 是设定真源"_s;
        QTest::newRow("5 research") << QList<int>{int(Kind::research)} << current << -1 << u"资料库是证据层"_s;
        // Scope none and a read-only risk would both lead to the read-only sentence, but an
        // existing proposal outranks them.
        QTest::newRow("6 proposal") << QList<int>{int(Kind::proposal)} << none << readOnly << u"AI 输出是候选稿"_s;
        QTest::newRow("7 chat only") << QList<int>{int(Kind::answer)} << none << proposal << u"只读回答不改变真源"_s;
        QTest::newRow("8 read-only risk") << QList<int>{int(Kind::file)} << current << readOnly
                                          << u"只读回答不改变真源"_s;
        // An answer artifact alone does not make a run read-only. With a chapter in scope and a
        // proposal risk the general sentence about sources applies.
        QTest::newRow("9 writing risk") << QList<int>{int(Kind::answer)} << current << proposal
                                        << u"正文、Binder Order、Story Bible、Memory、交接记录和导出收据是真源"_s;
        QTest::newRow("9 no action") << QList<int>{} << current << -1
                                     << u"正文、Binder Order、Story Bible、Memory、交接记录和导出收据是真源"_s;
    }
    void evidenceBoundary()
    {
        QFETCH(QList<int>, kinds);
        QFETCH(int, scope);
        QFETCH(int, risk);
        QFETCH(QString, starts);
        // -1 becomes "no risk", and with it a run without actions.
        AIWorkflowRun run = runWithRisk(risk < 0 ? std::nullopt
                                                 : std::optional(AIWorkflowActionRiskLevel(risk)));
        for (int kind : kinds)
            run.artifacts.append(artifact(Kind(kind)));
        run.manifest.scope = AIChatScope(scope);
        // Only the opening of the sentence is compared, enough to tell the rules apart; the
        // message prints the whole sentence when a row fails.
        const QString sentence = aiWorkflowEvidenceBoundary(run, run.manifest);
        QVERIFY2(sentence.startsWith(starts), qPrintable(sentence));
    }

    void writeStatusAndNextStep_data()
    {
        QTest::addColumn<QList<int>>("statuses");
        QTest::addColumn<int>("runStatus");
        QTest::addColumn<int>("risk");
        QTest::addColumn<QString>("reviewGate");
        QTest::addColumn<QString>("write");
        QTest::addColumn<QString>("next");
        const QString pendingNext = u"在「提案差异」里接受或拒绝；接受前正文和本书记忆不变。"_s;
        const QString failedNext = u"先查看失败原因，再重试当前动作；不要使用中间候选直接覆盖正文。"_s;
        const int none = -1, readOnly = int(AIWorkflowActionRiskLevel::readOnly);
        using R = AIWorkflowRunStatus;
        // A pending review wins over the blocked run in both texts, because the author still has
        // something to decide.
        QTest::newRow("1 pending, blocked run")
            << QList<int>{int(AStatus::pendingReview), int(AStatus::pendingReview)} << int(R::blocked) << none
            << QString() << u"待审：A / B 等待作者接受或拒绝，接受前不改真源。"_s << pendingNext;
        // The two functions rank differently here: the write status reports what was applied,
        // while the next step follows the failed run.
        QTest::newRow("2 applied, failed run") << QList<int>{int(AStatus::applied)} << int(R::failed) << none
                                               << QString()
                                               << u"已写入：只记录作者确认后的应用结果，可从任务和 Workflow 回看。"_s
                                               << failedNext;
        QTest::newRow("3 blocked") << QList<int>{} << int(R::blocked) << none << QString()
                                   << u"已阻止：安全检查没有放行写入。"_s << failedNext;
        QTest::newRow("4 failed") << QList<int>{} << int(R::failed) << none << QString()
                                  << u"失败未写入：中间产物不得绕过提案差异直接覆盖正文或记忆。"_s << failedNext;
        QTest::newRow("5 cancelled") << QList<int>{} << int(R::cancelled) << none << QString()
                                     << u"已取消：停止后不会继续写入；已有候选仍需重新审阅。"_s
                                     << u"可以从最近安全点恢复，旧候选不会自动写入正文。"_s;
        // The read-only risk goes before the ready artifact, which alone would give the sentence
        // of row 7. The next step does not look at the risk here but at the completed run.
        QTest::newRow("6 read-only") << QList<int>{int(AStatus::ready)} << int(R::completed) << readOnly << QString()
                                     << u"只读：不会写正文、Story Bible、Memory、章节顺序或导出产物。"_s
                                     << u"检查产物和任务记录，确认后继续下一章或下一项写作动作。"_s;
        // With no pending artifact and a run that has not ended, the manifest's review gate itself
        // becomes the next step. When the gate is empty, as in row 8, a waiting text takes its
        // place.
        QTest::newRow("7 ready") << QList<int>{int(AStatus::ready)} << int(R::dispatched) << none << u"门禁文本"_s
                                 << u"未写入：产物仍是预期或就绪状态，进入接受动作前不改真源。"_s << u"门禁文本"_s;
        QTest::newRow("8 nothing") << QList<int>{} << int(R::routing) << none << QString()
                                   << u"未写入：还没有作者确认后的应用记录。"_s << u"等待当前 AI 动作完成。"_s;
    }
    void writeStatusAndNextStep()
    {
        QFETCH(QList<int>, statuses);
        QFETCH(int, runStatus);
        QFETCH(int, risk);
        QFETCH(QString, reviewGate);
        QFETCH(QString, write);
        QFETCH(QString, next);
        AIWorkflowRun run = runWithRisk(risk < 0 ? std::nullopt : std::optional(AIWorkflowActionRiskLevel(risk)));
        run.status = AIWorkflowRunStatus(runStatus);
        // Titles are given by position, so a row may hold at most three statuses; at() asserts on
        // a fourth.
        const QStringList titles{u"A"_s, u"B"_s, u"C"_s};
        for (qsizetype i = 0; i < statuses.size(); ++i)
            run.artifacts.append(artifact(Kind::proposal, AStatus(statuses.at(i)), titles.at(i)));
        run.manifest.reviewGate = reviewGate;
        QCOMPARE(aiWorkflowWriteStatus(run), write);
        QCOMPARE(aiWorkflowNextStep(run, run.manifest), next);
    }

    void pendingListsShowTheFirstThreeTitles()
    {
        AIWorkflowRun run;
        // Five pending artifacts, the second without a title. The first three are taken before
        // empty titles are dropped, so two names remain and "丁" does not move up to fill the gap.
        for (const QString &title : {u"甲"_s, QString(), u"丙"_s, u"丁"_s, u"戊"_s})
            run.artifacts.append(artifact(Kind::proposal, AStatus::pendingReview, title, u"a.md"_s));
        QCOMPARE(aiWorkflowWriteStatus(run), u"待审：甲 / 丙 等待作者接受或拒绝，接受前不改真源。"_s);
        QCOMPARE(aiWorkflowArtifactStateLine(run, run.manifest), u"产物：甲 / 丙 正在等待审阅。"_s);
        QCOMPARE(aiWorkflowTargetLine(run), u"目标：a.md 等 4 项"_s);
        // With no title to name, both texts use a sentence without names, and with no path the
        // target line is empty.
        AIWorkflowRun untitled;
        untitled.artifacts = {artifact(Kind::proposal, AStatus::pendingReview, QString())};
        QCOMPARE(aiWorkflowWriteStatus(untitled), u"待审：已有产物等待作者接受或拒绝，接受前不改真源。"_s);
        QCOMPARE(aiWorkflowArtifactStateLine(untitled, untitled.manifest), u"产物：已有待审提案。"_s);
        QCOMPARE(aiWorkflowTargetLine(untitled), QString());
        // Once nothing is pending, the state line falls back to the names in the manifest, again
        // at most three: "w" is left out.
        untitled.artifacts.first().status = AStatus::skipped;
        untitled.manifest.artifacts = {u"x"_s, u"y"_s, u"z"_s, u"w"_s};
        QCOMPARE(aiWorkflowArtifactStateLine(untitled, untitled.manifest), u"产物：x / y / z。"_s);
    }

    // Two lines with different limits, each tested at the limit and one character above it. The
    // shortened text is the first limit - 1 characters plus three dots, so 97 characters become 95
    // and the dots.
    void cutsCountCharacters_data()
    {
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("cut");
        QTest::newRow("intent 96") << 96 << 96 << false;
        QTest::newRow("intent 97") << 96 << 97 << true;
        QTest::newRow("reason 140") << 140 << 140 << false;
        QTest::newRow("reason 141") << 140 << 141 << true;
    }
    void cutsCountCharacters()
    {
        QFETCH(int, limit);
        QFETCH(int, count);
        QFETCH(bool, cut);
        // The character outside the BMP sits right at the cut.
        const QString text = u"\n"_s + textOf(count, limit - 1) + u"\t"_s;
        // The line break and tab around the text are removed before counting, so 96 characters
        // with blanks around them stay whole.
        const QString whole = TextUnits::trimmed(text);
        const QString expected = cut ? TextUnits::graphemePrefix(whole, limit - 1) + u"..."_s : whole;
        // Makes sure the expectation itself tests the cut. With limit 96 the wide character is
        // number 95 and takes UTF-16 units 95 and 96; a cut after 95 units would leave half of it.
        QVERIFY(!cut || expected.endsWith(u"𠀋..."_s));
        AIWorkflowRun run;
        // The limit also selects the function: 96 belongs to the intent line, 140 to the failure
        // reason.
        if (limit == 96) {
            run.instruction = text;
            QCOMPARE(aiWorkflowIntentLine(run, u"标题"_s), u"标题 · "_s + expected);
            return;
        }
        run.status = AIWorkflowRunStatus::failed;
        AIWorkflowActionRecord action;
        AIWorkflowActionExecution execution;
        execution.outcomes = {outcome(AIWorkflowActionOutcomeStatus::failed, u"失败"_s, text)};
        action.actionExecution = execution;
        run.actions = {action};
        QCOMPARE(aiWorkflowFailureReasonLine(run), u"失败原因："_s + expected);
    }

    void theFailureReasonPrefersTheLatestFailedOutcome()
    {
        // The run gains one source after the other: an ordinary event gives no reason, a blocked
        // event gives its title, and a failed outcome then takes precedence over the event.
        AIWorkflowRun run;
        run.status = AIWorkflowRunStatus::blocked;
        AIWorkflowEvent info;
        info.kind = AIWorkflowEventKind::dispatch;
        info.title = u"普通"_s;
        run.events = {info};
        QCOMPARE(aiWorkflowFailureReasonLine(run), QString());
        AIWorkflowEvent blocked = info;
        blocked.kind = AIWorkflowEventKind::blocked;
        blocked.title = u"拦截标题"_s;
        run.events.append(blocked);
        QCOMPARE(aiWorkflowFailureReasonLine(run), u"失败原因：拦截标题"_s);
        AIWorkflowActionRecord action;
        AIWorkflowActionExecution execution;
        // The later "已应用" is passed over and the newer of the two failures is used. Its review is
        // present but empty, and the line then shows the title instead of "有细节". With no review at
        // all, as in cutsCountCharacters(), the detail is shown.
        execution.outcomes = {outcome(AIWorkflowActionOutcomeStatus::failed, u"旧失败"_s, u"旧"_s),
                              outcome(AIWorkflowActionOutcomeStatus::failed, u"新失败"_s, u"有细节"_s, u""_s),
                              outcome(AIWorkflowActionOutcomeStatus::applied, u"已应用"_s, u"x"_s)};
        action.actionExecution = execution;
        run.actions = {action};
        QCOMPARE(aiWorkflowFailureReasonLine(run), u"失败原因：新失败"_s);
        // The failed outcome is still there, but a completed run gives no failure reason.
        run.status = AIWorkflowRunStatus::completed;
        QCOMPARE(aiWorkflowFailureReasonLine(run), QString());
    }

    // Lists are cut at different ends. Requirements and checks keep their first entries, while
    // outcomes and subtasks keep their last, where the newest ones stand.
    void listsKeepTheirLimits()
    {
        AIWorkflowActionRecord action;
        action.actionName = u"editCurrentFile"_s;
        QCOMPARE(aiWorkflowActionDetail(action).split(u'\n').size(), 4);
        AIWorkflowActionContract contract;
        // Six requirements, of which the first four are shown. Both forms are accepted below
        // because the line may be the last one or be followed by others.
        for (int i = 1; i <= 6; ++i)
            contract.inputRequirements.append(u"要求%1"_s.arg(i));
        action.actionContract = contract;
        QVERIFY(aiWorkflowActionDetail(action).contains(u"输入：要求1 / 要求2 / 要求3 / 要求4\n"_s) ||
                aiWorkflowActionDetail(action).endsWith(u"输入：要求1 / 要求2 / 要求3 / 要求4"_s));
        // Ten checks give nine lines: the heading and the checks 0 to 7. A check with nothing but
        // a title reads as passed, with an empty detail after the separator.
        QList<AISupervisorContractCheck> checks(10);
        for (qsizetype i = 0; i < checks.size(); ++i)
            checks[i].title = u"检查%1"_s.arg(i);
        const QStringList list = aiWorkflowCheckList(u"契约检查"_s, checks)->split(u'\n');
        QCOMPARE(list.size(), 9);
        QCOMPARE(list.constLast(), u"- 检查7：通过 · "_s);
        // Without checks there is no text at all, not a heading with nothing below it.
        QVERIFY(!aiWorkflowCheckList(u"契约检查"_s, {}));

        AIWorkflowActionExecution execution;
        // Twelve outcomes numbered 0 to 11, of which the last eight remain, so 4 is the first one
        // shown and 3 must be gone.
        for (int i = 0; i < 12; ++i)
            execution.outcomes.append(outcome(AIWorkflowActionOutcomeStatus::started, u"结果%1"_s.arg(i), QString()));
        // Nine subtasks numbered 0 to 8, of which the last six remain: 3 to 8.
        for (int i = 0; i < 9; ++i) {
            AIWorkflowSubtaskRecord subtask;
            subtask.role = u"角色%1"_s.arg(i);
            execution.subtasks.append(subtask);
        }
        // Validators are not cut at four as the requirements are; all five are listed.
        execution.validators = {u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s};
        const QString detail = aiWorkflowExecutorDetail(execution);
        QCOMPARE(detail.count(u"- started · "_s), 8);
        QVERIFY(detail.contains(u"- started · 结果4\n"_s) && !detail.contains(u"结果3"_s));
        QCOMPARE(detail.count(u"- 已计划 · 角色"_s), 6);
        QVERIFY(detail.contains(u"- 已计划 · 角色3 · "_s) && !detail.contains(u"角色2"_s));
        QVERIFY(detail.contains(u"校验器：a / b / c / d / e"_s));
        QVERIFY(!detail.contains(u"产物硬校验"_s));
    }

    void theTimelineOrdersByStampThenTitle()
    {
        AIWorkflowRun run;
        run.status = AIWorkflowRunStatus::failed;
        run.createdAt = u"2026-12-17 09:00"_s;
        run.manifest.runID = run.id;
        // The same stamp as the start of the run, so the title has to decide and "Run Manifest"
        // comes before "Workflow 开始".
        run.manifest.generatedAt = u"2026-12-17 09:00"_s;
        // A single risk flag is enough to raise the manifest's entry from information to a
        // warning.
        run.manifest.riskFlags = {u"风险"_s};
        AIWorkflowActionRecord action;
        action.title = u"改写"_s;
        action.updatedAt = u"2026-12-17 09:01"_s;
        AIWorkflowActionExecution execution;
        execution.phase = AIWorkflowExecutorPhase::blocked;
        execution.updatedAt = u"2026-12-17 09:02"_s;
        // `failed` is given no role, so its entry is named by its id, while `skipped` shows its
        // role. Their statuses give the levels error and warning.
        AIWorkflowSubtaskRecord failed, skipped;
        failed.id = u"sub-1"_s;
        failed.status = AIWorkflowSubtaskStatus::failed;
        failed.updatedAt = u"2026-12-17 09:03"_s;
        skipped.role = u"跳过的"_s;
        skipped.status = AIWorkflowSubtaskStatus::skipped;
        skipped.updatedAt = u"2026-12-17 09:03"_s;
        execution.subtasks = {skipped, failed};
        action.actionExecution = execution;
        // An action without an execution adds its own entry but none for an executor or subtasks.
        AIWorkflowActionRecord bare;
        bare.title = u"无执行器"_s;
        bare.updatedAt = u"2026-12-17 09:01"_s;
        run.actions = {action, bare};
        // Placed by its `updatedAt` of 10:00 and therefore last, although it was created before
        // everything else. Its status is skipped, which gives the warning level.
        AIWorkflowArtifact accepted = artifact(Kind::proposal, AStatus::skipped, u"提案"_s);
        accepted.createdAt = u"2026-12-17 08:00"_s;
        accepted.updatedAt = u"2026-12-17 10:00"_s;
        run.artifacts = {accepted};
        AIWorkflowEvent event;
        event.kind = AIWorkflowEventKind::artifact;
        event.level = AIWorkflowEventLevel::warning;
        event.title = u"登记"_s;
        event.createdAt = u"2026-12-17 09:04"_s;
        run.events = {event};

        QStringList got;
        for (const AIWorkflowTimelineItem &item : aiWorkflowTimeline(run, &run))
            got.append(item.title + u'|' + rawValue(item.level));
        QCOMPARE(got, (QStringList{u"Run Manifest|注意"_s, u"Workflow 开始|错误"_s, u"动作 · 改写|信息"_s,
                                   u"动作 · 无执行器|信息"_s, u"执行器 · 已阻止|注意"_s, u"子任务 · 跳过的|注意"_s,
                                   u"子任务 · sub-1|错误"_s, u"产物登记 · 登记|注意"_s, u"产物 · 提案|注意"_s}));
        const auto items = aiWorkflowTimeline(run, &run);
        // An empty instruction keeps its label, and a missing router decision is written as "未记录".
        QCOMPARE(items.at(1).detail, u"指令：\nRouter：未记录\n状态：失败"_s);
        QVERIFY(items.at(0).detail.contains(u"\n证据边界："_s));
        // The evidence boundary and the write status are worked out from the run in the second
        // argument. With a null pointer the manifest's entry still appears, just without these two
        // lines.
        QVERIFY(!aiWorkflowTimeline(run, nullptr).at(0).detail.contains(u"证据边界："_s));
        QVERIFY(!aiWorkflowTimeline(run, nullptr).at(0).detail.contains(u"写入状态："_s));
    }

    void theManifestDetailKeepsItsFixedLines()
    {
        AIWorkflowRunManifest manifest;
        manifest.runID = u"R1"_s;
        // A title without an action name is not enough for the action line; further down, setting
        // the name brings in both. Artifacts and risks keep their lines even when empty and show a
        // placeholder, whereas requirements, validation and task are left out.
        manifest.actionTitle = u"只有标题"_s;
        const QString detail = aiWorkflowManifestDetail(manifest, nullptr);
        QVERIFY(!detail.contains(u"动作："_s));
        QVERIFY(detail.contains(u"\n产物：暂无\n"_s));
        QVERIFY(detail.contains(u"\n风险：无阻塞风险"_s));
        QVERIFY(!detail.contains(u"输入要求："_s) && !detail.contains(u"产物校验："_s) && !detail.contains(u"任务："_s));
        manifest.actionName = u"editCurrentFile"_s;
        QVERIFY(aiWorkflowManifestDetail(manifest, nullptr).contains(u"\n动作：只有标题 / editCurrentFile\n"_s));
    }

    void statusLineGroupsArtifactsByStatus()
    {
        AIWorkflowRun run;
        QCOMPARE(aiWorkflowRunStatusLine(run), u"待命 · 无动作 · 0 个事件 · 无产物"_s);
        run.status = AIWorkflowRunStatus::dispatched;
        AIWorkflowActionRecord action;
        action.actionName = u"editSelection"_s;
        run.actions = {action};
        run.events = {AIWorkflowEvent{}, AIWorkflowEvent{}};
        // Grouped by status and not by kind: the two applied artifacts count together although one
        // is a memory delta and the other a draft. The pending one was added first but is listed
        // last.
        run.artifacts = {artifact(Kind::proposal, AStatus::pendingReview), artifact(Kind::memoryDelta, AStatus::applied),
                         artifact(Kind::chapterDraft, AStatus::applied)};
        QCOMPARE(aiWorkflowRunStatusLine(run), u"已分派 · editSelection · 2 个事件 · 已应用 2 / 待审 1"_s);
    }

    // Zero and gains get an explicit plus, while a loss shows just the minus of the number itself
    // and not "+-5".
    void deAIReportShowsTheSign_data()
    {
        QTest::addColumn<int>("delta");
        QTest::addColumn<QString>("line");
        QTest::newRow("0") << 0 << u"去 AI：60->60（+0）"_s;
        QTest::newRow("-5") << -5 << u"去 AI：60->55（-5）"_s;
        QTest::newRow("19") << 19 << u"去 AI：60->79（+19）"_s;
    }
    void deAIReportShowsTheSign()
    {
        QFETCH(int, delta);
        QFETCH(QString, line);
        DeAIQualityReport report;
        // Score and delta are set to agree, so -5 gives 60->55. With nothing else filled in, the
        // report is this single line.
        report.beforeScore = 60;
        report.afterScore = 60 + delta;
        report.delta = delta;
        QCOMPARE(deAIQualityReportText(report), line);
    }

    // The assistant weighs only the newest stored run against the current
    // one; the write state looks through every stored run.
    void onlyTheNewestStoredRunIsPresented()
    {
        // Neither `current` nor `newest` has any content. The newest stored run is the first in
        // the list, not the one with the latest stamp: `older` stands second although its stamp is
        // an hour later.
        AIWorkflowRun current;
        AIWorkflowRun newest;
        newest.updatedAt = u"2026-12-17 09:00"_s;
        AIWorkflowRun older;
        older.status = AIWorkflowRunStatus::completed;
        older.updatedAt = u"2026-12-17 10:00"_s;
        AIWorkflowRunStore stored;
        stored.runs = {newest, older};
        QVERIFY(!presentedAIWorkflowRun(current, stored));
        // The result points into the list passed in, so the list must outlive it and must not be
        // changed while it is in use.
        QCOMPARE(latestRelevantWorkflowRun(current, stored.runs), &stored.runs.at(1));
    }

    void thePresentedRunIsTheLatestWithContent()
    {
        AIWorkflowRun current;
        AIWorkflowRunStore stored;
        QVERIFY(!presentedAIWorkflowRun(current, stored));
        // One event is enough for a run to count as having content, even when the event is empty
        // and the run still idle.
        current.events = {AIWorkflowEvent{}};
        current.updatedAt = u"2026-12-17 09:00"_s;
        AIWorkflowRun older;
        older.status = AIWorkflowRunStatus::completed;
        // Equal stamps go to the current run. A stored run must be newer, here by one minute, to
        // replace it.
        older.updatedAt = u"2026-12-17 09:00"_s;
        stored.runs = {older};
        QCOMPARE(presentedAIWorkflowRun(current, stored)->id, current.id);
        stored.runs.first().updatedAt = u"2026-12-17 09:01"_s;
        QCOMPARE(presentedAIWorkflowRun(current, stored)->id, older.id);

        VaultFixture vault;
        vault.model().aiRuns().aiWorkflowRun = AIWorkflowRun{};
        QCOMPARE(aiRunManifestSummary(vault.model()), u"暂无 AI Run Manifest。"_s);
        vault.model().aiRuns().aiWorkflowRun = current;
        const QStringList summary = aiRunManifestSummary(vault.model()).split(u'\n');
        QCOMPARE(summary.at(0), u"Run："_s + current.id);
        QCOMPARE(summary.at(1), u"状态：待命 · 无动作 · 1 个事件 · 无产物"_s);
        // With neither an instruction nor an action to name, the intent line is made of the
        // general headline alone.
        QCOMPARE(summary.at(2), u"意图：AI 工作流。"_s);
    }

    void recentSummaryAndDetail()
    {
        AIWorkflowRun run;
        run.status = AIWorkflowRunStatus::failed;
        // Without an action name the headline is general; once the manifest names an action, the
        // summary below uses the words for that action. It joins the run's status, this headline
        // and the write status.
        QCOMPARE(aiWorkflowRunHeadline(run), u"AI 工作流"_s);
        run.manifest.actionName = u"editCurrentFile"_s;
        QCOMPARE(recentAIWorkflowSummary(run),
                 u"最近 Workflow 失败：生成正文修改提案。失败未写入：中间产物不得绕过提案差异直接覆盖正文或记忆。"_s);
        run.status = AIWorkflowRunStatus::completed;
        QCOMPARE(recentAIWorkflowDetail(run).split(u'\n'),
                 (QStringList{u"Run："_s + run.id, u"产物：暂未产生候选或写入。"_s,
                              u"下一步：检查产物和任务记录，确认后继续下一章或下一项写作动作。"_s}));
    }

    void recoveryNoticeSituations()
    {
        // Goes from the weakest situation to the strongest and leaves the earlier ones in place in
        // the model. Each new headline therefore also proves that its situation outranks all those
        // set before it.
        VaultFixture vault;
        AppModel &model = vault.model();
        QVERIFY(!hasAIRecoveryNotice(model));
        QCOMPARE(aiRecoveryHeadline(model), u"暂无待恢复 AI 产物；写入仍需提案差异或作者确认。"_s);
        QCOMPARE(aiRecoveryDetail(model),
                 u"正文、Binder Order、Story Bible、Memory 和导出收据仍是真源；AI 输出默认只是候选或说明。"_s);

        // 5: only the newest director run counts.
        AIDirectorRuntimeRun failed, done;
        failed.status = AIDirectorRuntimeStatus::failed;
        failed.updatedAt = u"2026-12-17 08:00"_s;
        done.status = AIDirectorRuntimeStatus::completed;
        done.updatedAt = u"2026-12-17 09:00"_s;
        // The newest run is found by its stamp: the failed one is first in the list but an hour
        // older. Since the newest is completed, there is no notice until the failed run stands
        // alone.
        model.aiRuns().aiDirectorRuntime = AIDirectorRuntimeStore{1, {failed, done}};
        QVERIFY(!hasAIRecoveryNotice(model));
        model.aiRuns().aiDirectorRuntime = AIDirectorRuntimeStore{1, {failed}};
        QVERIFY(hasAIRecoveryNotice(model));
        QCOMPARE(aiRecoveryHeadline(model), u"Director Runtime：失败 · 无检查点 · 下一步：等待 AI 判断"_s);
        // Only the first two lines are fixed here; what follows them is left open.
        QCOMPARE(aiRecoveryDetail(model).split(u'\n').mid(0, 2),
                 (QStringList{u"检查点：无检查点"_s, u"下一步：先确认提案差异或重新发起受控动作。"_s}));
        // The assistant's "安全恢复" row: the notice's headline over its detail.
        QCOMPARE(aiSafeRecoveryStatusLine(model), aiRecoveryHeadline(model));
        QCOMPARE(aiSafeRecoveryGuidanceLine(model).split(u'\n').mid(0, 2),
                 (QStringList{u"检查点：无检查点"_s, u"下一步：先确认提案差异或重新发起受控动作。"_s}));

        // 4: a completed run with an event of kind cancelled needs attention.
        AIWorkflowRun run;
        // A completed run does not ask for attention by itself; the event's kind alone brings it
        // into the notice.
        run.status = AIWorkflowRunStatus::completed;
        AIWorkflowEvent cancelled;
        cancelled.kind = AIWorkflowEventKind::cancelled;
        run.events = {cancelled};
        model.aiRuns().aiWorkflowRun = run;
        QVERIFY(aiRecoveryHeadline(model).startsWith(u"最近 Workflow 已完成："_s));
        // Changes the local copy and not the run in the model, which keeps its cancelled event for
        // the steps below. A warning level without such a kind is not enough for attention.
        run.events.first().kind = AIWorkflowEventKind::dispatch;
        run.events.first().level = AIWorkflowEventLevel::warning;
        QVERIFY(!aiWorkflowRunNeedsAttention(run));

        // 3 comes before 4.
        model.aiRuns().isGenerating = true;
        QVERIFY(aiRecoveryHeadline(model).startsWith(u"AI 正在运行："_s));
        // Compares just the closing line, which promises that stopping the request leaves pending
        // candidates in place.
        QVERIFY(aiRecoveryDetail(model).endsWith(u"\n可停止当前前台请求；已有待审候选仍保留在提案差异，未接受前不写真源。"_s));

        // 2: a pending delta needs operations.
        StorygraphDeltaProposalStore delta;
        // Pending by status but without operations, so there is nothing to review and the running
        // request keeps the headline.
        delta.status = StorygraphDeltaProposalStatus::pendingReview;
        model.storygraph().storygraphDeltaProposal = delta;
        QVERIFY(aiRecoveryHeadline(model).startsWith(u"AI 正在运行："_s));
        // Two empty operations suffice: the headline changes, and the detail gives their number
        // and the summary.
        delta.operations = {StorygraphDeltaOperation{}, StorygraphDeltaOperation{}};
        delta.summary = u"新增两条关系"_s;
        model.storygraph().storygraphDeltaProposal = delta;
        QVERIFY(aiRecoveryHeadline(model).startsWith(u"Storygraph Delta 已保留为待审投影"_s));
        // A proposal carries the standard write boundary unless it says otherwise.
        QCOMPARE(aiRecoveryDetail(model), u"待审：2 项变更\n新增两条关系\n"_s + storygraphProjectionBoundaryText);

        // 1 comes first: the kind by source action, else by session, else "待审提案".
        AIGenerationReviewStore review;
        // One variant together with the pending status makes a review that waits for the author.
        // With neither session nor source action set, it gets the general name.
        review.variants = {AIGeneratedVariant{}};
        review.status = AIEditingSessionStatus::pending;
        model.aiReview().aiReview = review;
        QVERIFY(aiRecoveryHeadline(model).startsWith(u"待审提案 已保留在提案差异"_s));
        AIEditingSession session;
        session.kind = AIEditingSessionKind::selectionRewrite;
        review.editingSession = session;
        // The model holds its own copy, so every change to `review` has to be assigned again
        // before it shows.
        model.aiReview().aiReview = review;
        QVERIFY(aiRecoveryHeadline(model).startsWith(u"选区改写 已保留在提案差异"_s));
        // The session still says selection rewrite, but the source action is asked first and so
        // decides the name.
        review.sourceAction = u"抽取记忆增量"_s;
        model.aiReview().aiReview = review;
        QCOMPARE(aiRecoveryHeadline(model),
                 u"Memory Delta 候选 已保留在提案差异；接受前不写正文、Story Bible、Memory 或章节顺序。"_s);
        QVERIFY(aiRecoveryDetail(model).startsWith(u"候选：1 个版本；接受前正文和本书记忆不变。\n"_s));
    }
};

// Runs under QCoreApplication, so these texts are tested without windows or a display.
QTEST_GUILESS_MAIN(TestWorkflowPresentation)
#include "tst_workflow_presentation.moc"
