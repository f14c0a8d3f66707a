/*
 * Drives the reporting of action outcomes and checks every place they leave a trace: the run, its
 * action, events and artifacts, the interaction log, the reported hard cases and the vault files.
 * A test saves a one-action run first, reports an outcome against it and then reads the stored run
 * back. A failed outcome goes further, because its review document is built, redacted and filed as
 * a hard case, which the tests catch through an observer. The pinned clock, that observer and the
 * remembered secret reach beyond a single test, so init() and cleanup() set up or undo them around
 * each one.
 */
#include <QTest>

#include "ai/chat/ChatTopic.h"
#include "ai/provider/AIProviderTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/runs/AIWorkflowFailureReview.h"
#include "ai/runs/AIWorkflowOutcomes.h"
#include "app/BackgroundWriter.h"
#include "app/Clock.h"
#include "app/Redactor.h"
#include "memory/MemoryHardCases.h"
#include "support/VaultFixture.h"

using namespace Qt::StringLiterals;

// The data tables hold their cells as Qt metatypes, so these types are declared for addColumn()
// and QFETCH. In the optional one, an empty value stands for "no artifact is registered".
Q_DECLARE_METATYPE(AIWorkflowActionOutcomeStatus)
Q_DECLARE_METATYPE(AIWorkflowExecutorPhase)
Q_DECLARE_METATYPE(AIWorkflowRunStatus)
Q_DECLARE_METATYPE(AISupervisorPlanStatus)
Q_DECLARE_METATYPE(AIWorkflowEventKind)
Q_DECLARE_METATYPE(AIWorkflowEventLevel)
Q_DECLARE_METATYPE(AIInteractionEventKind)
Q_DECLARE_METATYPE(std::optional<AIWorkflowArtifactStatus>)

namespace {

// The same minute that init() pins, so stamps set by the helpers agree with stamps the tested code
// takes from the clock.
const QString kNow = u"2026-03-09 21:40"_s;
// The fallback text for action names without a policy of their own, and also for a run that has no
// action at all.
const QString kGeneralRetry =
    u"重试策略：优先修复输入、配置、网络或产物校验；再次由 AI Router 判断动作，不新增按钮路径。"_s;
const QString kGoal = u"请只提炼为本项目 AI Workflow / 动作重试策略的改进建议：如何更稳地判断意图、准备上下文、"
                      u"选择工具、生成受控产物、进入提案差异、触发重试或进入人工确认。不要新增按钮需求，"
                      u"不要写入正文 canon。"_s;
// Made up for these tests and set as the provider's key. It does not start with `sk-`, so in a
// text without the word Bearer it has to be found by its configured value and not by its shape.
const QString kAPIKey = u"cfgKey9Alpha7Beta5Gamma3"_s;

// The action is dispatched whatever status the run gets, and it has no execution yet. Tests that
// read `actionExecution` afterwards therefore also show that recording an outcome creates it.
AIWorkflowRun runWithAction(const QString &actionName, AIWorkflowRunStatus status = AIWorkflowRunStatus::dispatched)
{
    AIWorkflowRun run;
    run.id = u"RUN-1"_s;
    run.instruction = u"指令"_s;
    run.status = status;
    run.createdAt = kNow;
    run.updatedAt = kNow;
    AIWorkflowActionRecord action;
    action.actionName = actionName;
    action.status = AISupervisorPlanStatus::dispatched;
    run.actions.append(action);
    return run;
}

AIWorkflowActionOutcome outcome(AIWorkflowActionOutcomeStatus status, const QString &title, const QString &detail)
{
    AIWorkflowActionOutcome result;
    result.status = status;
    result.title = title;
    result.detail = detail;
    result.createdAt = kNow;
    return result;
}

} // namespace

// What handlers report into their run: the outcomes by status, the
// needs-configuration report, the failure review and its redaction.
class TestWorkflowOutcomes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt calls init() and cleanup() around every data row as well, so each row gets a new
    // override.
    void init() { m_clock = std::make_unique<Clock::Override>(QDateTime(QDate(2026, 3, 9), QTime(21, 40))); }
    // Undone here and not at the end of the tests, because a failing QCOMPARE returns from the
    // test function at once. The observers capture a local list by reference; one left installed
    // would write into a destroyed list when the next test files a case.
    void cleanup()
    {
        m_clock.reset();
        setMemoryHardCaseObserver({});
        Redactor::forgetSecret(u"webdavPass-Other-Profile-42"_s);
    }

    void retryPolicies_data()
    {
        QTest::addColumn<QString>("actionName");
        QTest::addColumn<QString>("policy");
        const QString baseline = u"重试策略：重新校验选区/文件基线；基线变化时重新生成提案。"_s;
        QTest::newRow("chat") << u"chat"_s << u"重试策略：保持只读问答上下文；修复配置或网络后重新发送。"_s;
        QTest::newRow("idea") << u"bootstrapNovelFromIdea"_s
                              << u"重试策略：保留 IDEA，不直接写正文；重新生成工程化预览并进入提案差异。"_s;
        QTest::newRow("selection") << u"editSelection"_s << baseline;
        // Blanks and line breaks around the name are ignored, so this gets the same policy as the
        // plain name. Letter case is not ignored: "Chat" further down ends at the general text.
        QTest::newRow("file, trailing blanks") << u"editCurrentFile \n"_s << baseline;
        QTest::newRow("memory") << u"extractChapterMemory"_s
                                << u"重试策略：确认章节已定稿和交接记录存在；重新抽取 Memory Delta，确认前不写 canon。"_s;
        QTest::newRow("storygraph")
            << u"updateStorygraph"_s
            << u"重试策略：从正文、Story Bible、Memory Delta 重建候选投影；只生成 Storygraph Delta 待审。"_s;
        QTest::newRow("director") << u"aiDirectorPipeline"_s
                                  << u"重试策略：重新构建章节合同、上下文包和候选正文；产物仍进入提案差异。"_s;
        QTest::newRow("chapter draft: general") << u"generateChapterDraft"_s << kGeneralRetry;
        QTest::newRow("case matters") << u"Chat"_s << kGeneralRetry;
        QTest::newRow("empty name") << QString() << kGeneralRetry;
    }
    void retryPolicies()
    {
        QFETCH(QString, actionName);
        QFETCH(QString, policy);
        QCOMPARE(aiWorkflowRetryPolicy(runWithAction(actionName)), policy);
    }

    // Each row gives the reported status and the run's status before, followed by what must be
    // found afterwards. `runBefore` matters only for failures: a dispatched run becomes failed,
    // while a cancelled or blocked run keeps its status.
    void outcomes_data()
    {
        QTest::addColumn<AIWorkflowActionOutcomeStatus>("status");
        QTest::addColumn<AIWorkflowRunStatus>("runBefore");
        QTest::addColumn<AIWorkflowExecutorPhase>("phase");
        QTest::addColumn<AISupervisorPlanStatus>("actionStatus");
        QTest::addColumn<AIWorkflowRunStatus>("runAfter");
        QTest::addColumn<AIWorkflowEventKind>("eventKind");
        QTest::addColumn<AIWorkflowEventLevel>("eventLevel");
        QTest::addColumn<std::optional<AIWorkflowArtifactStatus>>("artifact");
        QTest::addColumn<AIInteractionEventKind>("logKind");
        using O = AIWorkflowActionOutcomeStatus;
        using P = AIWorkflowExecutorPhase;
        using R = AIWorkflowRunStatus;
        using K = AIWorkflowEventKind;
        using L = AIWorkflowEventLevel;
        using Art = AIWorkflowArtifactStatus;
        using I = AIInteractionEventKind;
        const auto dispatched = AISupervisorPlanStatus::dispatched;
        const auto blocked = AISupervisorPlanStatus::blocked;
        QTest::newRow("started") << O::started << R::dispatched << P::executing << dispatched << R::dispatched
                                 << K::dispatch << L::info << std::optional<Art>() << I::running;
        QTest::newRow("producedArtifact") << O::producedArtifact << R::dispatched << P::validating << dispatched
                                          << R::dispatched << K::artifact << L::info << std::optional(Art::ready)
                                          << I::producedArtifact;
        QTest::newRow("waitingReview") << O::waitingReview << R::dispatched << P::validating << dispatched
                                       << R::dispatched << K::artifact << L::info
                                       << std::optional(Art::pendingReview) << I::waitingReview;
        QTest::newRow("applied") << O::applied << R::dispatched << P::completed << dispatched << R::dispatched
                                 << K::artifact << L::info << std::optional(Art::applied) << I::applied;
        // A rejection is milder than a failure in the run, with a warning event and an action that
        // stays dispatched, yet the interaction log has the same kind for both.
        QTest::newRow("rejected") << O::rejected << R::dispatched << P::rollbackReady << dispatched << R::dispatched
                                  << K::artifact << L::warning << std::optional(Art::skipped) << I::failed;
        QTest::newRow("failed") << O::failed << R::dispatched << P::blocked << blocked << R::failed << K::blocked
                                << L::error << std::optional(Art::skipped) << I::failed;
        // A late failure must not hide that the run was cancelled. The action still turns blocked,
        // the event is still an error and the artifact is still skipped; the run's status alone
        // stays as it was.
        QTest::newRow("failed on a cancelled run") << O::failed << R::cancelled << P::blocked << blocked
                                                   << R::cancelled << K::blocked << L::error
                                                   << std::optional(Art::skipped) << I::failed;
        QTest::newRow("failed on a blocked run") << O::failed << R::blocked << P::blocked << blocked << R::blocked
                                                 << K::blocked << L::error << std::optional(Art::skipped)
                                                 << I::failed;
    }
    void outcomes()
    {
        QFETCH(AIWorkflowActionOutcomeStatus, status);
        QFETCH(AIWorkflowRunStatus, runBefore);
        QFETCH(AIWorkflowExecutorPhase, phase);
        QFETCH(AISupervisorPlanStatus, actionStatus);
        QFETCH(AIWorkflowRunStatus, runAfter);
        QFETCH(AIWorkflowEventKind, eventKind);
        QFETCH(AIWorkflowEventLevel, eventLevel);
        QFETCH(std::optional<AIWorkflowArtifactStatus>, artifact);
        QFETCH(AIInteractionEventKind, logKind);
        VaultFixture vault;
        AIRunsTopic &runs = vault.model().aiRuns();
        QList<MemoryHardCaseReport> reports;
        // Installed before the outcome is recorded, since the failed rows report their case during
        // that call.
        setMemoryHardCaseObserver([&reports](const MemoryHardCaseReport &report) { reports.append(report); });
        runs.saveAIWorkflowRuns(runWithAction(u"openChapterDraft"_s, runBefore));

        // Handed over in every row with nothing but its kind set. The artifact's status has to
        // come from the outcome: applied gives applied, rejected gives skipped, and started
        // registers no artifact even though one was passed.
        AIWorkflowOutcomeArtifact proposal;
        proposal.kind = AIWorkflowArtifactKind::proposal;
        recordAIWorkflowOutcome(runs, status, u"openChapterDraft"_s, u"结果"_s, u"细节"_s, proposal, QString(),
                                u"RUN-1"_s);

        // A copy of the stored run; `action` and `last` below refer into this copy and live as
        // long as it does.
        const AIWorkflowRun run = *runs.findAIWorkflowRun(u"RUN-1"_s);
        const AIWorkflowActionRecord &action = run.actions.constLast();
        QCOMPARE(action.actionExecution->phase, phase);
        QCOMPARE(action.status, actionStatus);
        QCOMPARE(run.status, runAfter);
        QCOMPARE(run.events.constLast().title, u"动作结果 · "_s + rawValue(status));
        QCOMPARE(run.events.constLast().kind, eventKind);
        QCOMPARE(run.events.constLast().level, eventLevel);
        const AIWorkflowActionOutcome &last = action.actionExecution->outcomes.constLast();
        // The handler's name is put in front of the detail as a line of its own, so the stored
        // text is longer than the reported one.
        QCOMPARE(last.detail, u"动作处理器：openChapterDraft\n细节"_s);
        if (artifact) {
            QCOMPARE(run.artifacts.size(), 1);
            QCOMPARE(run.artifacts.constFirst().status, *artifact);
        } else {
            QVERIFY(run.artifacts.isEmpty());
        }
        QCOMPARE(runs.aiInteractionKernel().recentEvents.constLast().kind, logKind);
        const bool failed = status == AIWorkflowActionOutcomeStatus::failed;
        // A failure is the one outcome that carries a retry policy and files a hard case; for the
        // other statuses both must be missing.
        QCOMPARE(last.retryPolicy.has_value(), failed);
        QCOMPARE(reports.size(), failed ? 1 : 0);
        if (failed) {
            // The event about the filed review comes before the event of the outcome itself, hence
            // the last but one. The excerpt names `runAfter`, so the run's status must be settled
            // before the document is built: a dispatched run appears there as failed.
            QCOMPARE(run.events.at(run.events.size() - 2).title, u"失败复盘已登记"_s);
            QCOMPARE(reports.constFirst().kind, ProjectMemoryHardCaseKind::aiWorkflowFailure);
            QCOMPARE(reports.constFirst().title, u"AI Workflow 失败 · 结果"_s);
            QVERIFY(reports.constFirst().excerpt.contains(u"- 状态："_s + rawValue(runAfter)));
        }
    }

    // Missing configuration is stored as a failed outcome but is not treated as a workflow
    // failure. The run and action get their own status, the phase goes to preflight, and there is
    // no retry policy, no artifact and no hard case.
    void needsConfiguration()
    {
        VaultFixture vault;
        AppModel &app = vault.model();
        AIRunsTopic &runs = app.aiRuns();
        QList<MemoryHardCaseReport> reports;
        setMemoryHardCaseObserver([&reports](const MemoryHardCaseReport &report) { reports.append(report); });
        runs.saveAIWorkflowRuns(runWithAction(u"chat"_s));

        // The empty run id means the current run, here the one just saved. The blanks around the
        // reason are there to be trimmed, as the stored detail shows.
        runs.recordAIWorkflowNeedsConfiguration(u"AI 对话"_s, u" 缺少 API Key "_s, QString());

        const AIWorkflowRun &run = runs.aiWorkflowRun();
        QCOMPARE(run.status, AIWorkflowRunStatus::needsConfiguration);
        const AIWorkflowActionRecord &action = run.actions.constLast();
        QCOMPARE(action.status, AISupervisorPlanStatus::needsConfiguration);
        const AIWorkflowActionExecution &execution = *action.actionExecution;
        QCOMPARE(execution.phase, AIWorkflowExecutorPhase::preflight);
        QCOMPARE(execution.statusLine, u"需要配置：AI 对话；本地写作可继续，配置完成后可重试。"_s);
        QCOMPARE(execution.outcomes.size(), 1);
        QCOMPARE(execution.outcomes.constFirst().status, AIWorkflowActionOutcomeStatus::failed);
        QCOMPARE(execution.outcomes.constFirst().title, u"AI 对话 需要配置 AI 连接"_s);
        QCOMPARE(execution.outcomes.constFirst().detail, u"缺少 API Key"_s);
        QVERIFY(!execution.outcomes.constFirst().retryPolicy);
        QCOMPARE(run.events.constLast().title, u"需要配置 AI 连接"_s);
        QCOMPARE(run.events.constLast().kind, AIWorkflowEventKind::contract);
        QCOMPARE(run.events.constLast().level, AIWorkflowEventLevel::warning);
        QCOMPARE(run.events.constLast().detail,
                 u"AI 对话\n缺少 API Key\n这不是安全拦截；本地写作、章节管理、资料库、备份和导出仍可继续。"_s);
        const AIInteractionEvent &log = runs.aiInteractionKernel().recentEvents.constLast();
        QCOMPARE(log.kind, AIInteractionEventKind::waitingConfig);
        QCOMPARE(log.title, u"AI 对话 等待 AI 配置"_s);
        QCOMPARE(log.source, u"AIWorkflowConfiguration"_s);
        // The report reaches beyond the run: the supervisor plan held by the chat topic takes the
        // same status.
        QCOMPARE(app.chat().aiSupervisorPlan().status, AISupervisorPlanStatus::needsConfiguration);
        QVERIFY(run.artifacts.isEmpty());
        QVERIFY(reports.isEmpty());

        // A run without actions is left alone.
        AIWorkflowRun bare = runWithAction(QString());
        // A different id makes this a second stored run, so the lookup below cannot find the run
        // changed above.
        bare.id = u"RUN-2"_s;
        bare.actions.clear();
        runs.saveAIWorkflowRuns(bare);
        runs.recordAIWorkflowNeedsConfiguration(QString(), QString(), u"RUN-2"_s);
        QCOMPARE(runs.findAIWorkflowRun(u"RUN-2"_s)->status, AIWorkflowRunStatus::dispatched);
    }

    // Two placeholders occur. `[已脱敏密钥]` replaces configured keys, tokens after `Bearer` and keys
    // starting with `sk-`; `[已隐藏]` marks what is hidden by the more general rules, such as
    // remembered secrets. Rows whose two columns are equal guard against hiding too much.
    void redaction_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("redacted");
        const QString token = u"AbCdEfGhIj0123456789"_s;
        QTest::newRow("the configured key inside Bearer")
            << u"请求头 Bearer "_s + kAPIKey << u"请求头 Bearer [已脱敏密钥]"_s;
        QTest::newRow("the Brave key") << u"搜索 braveKey-7Q9x2 失败"_s << u"搜索 [已脱敏密钥] 失败"_s;
        QTest::newRow("Bearer and 20 characters") << u"x-trace Bearer "_s + token << u"x-trace Bearer [已脱敏密钥]"_s;
        // The word is matched with its case for the first placeholder. In lower case the token is
        // still hidden, but with the other placeholder.
        QTest::newRow("lower-case bearer") << u"bearer "_s + token << u"bearer [已隐藏]"_s;
        QTest::newRow("sk- key") << u"key=sk-abcdefghijkl1"_s << u"key=sk-[已脱敏密钥]"_s;
        // Length decides for this prefix: the 13 characters in the row above are replaced, the 11
        // here are left alone.
        QTest::newRow("sk- and 11 characters stay") << u"sk-abcdefghijk"_s << u"sk-abcdefghijk"_s;
        // `task-` ends in `sk-` and a long id follows, so looking for the prefix without regard to
        // the letters before it would destroy the id. Task ids must stay readable in the review.
        QTest::newRow("task id stays") << u"任务：task-4f2a9c1e-0b7d-4e5a-9c3b-2d8e6f1a7b90"_s
                                       << u"任务：task-4f2a9c1e-0b7d-4e5a-9c3b-2d8e6f1a7b90"_s;
        QTest::newRow("task id with an upper-case uuid stays")
            << u"任务：task-3F2504E0-4F89-11D3-9A0C-0305E82C3301 失败"_s
            << u"任务：task-3F2504E0-4F89-11D3-9A0C-0305E82C3301 失败"_s;
        QTest::newRow("Authorization header keeps the review's placeholder")
            << u"Authorization: Bearer "_s + token << u"Authorization: Bearer [已脱敏密钥]"_s;
        QTest::newRow("subscription token header")
            << u"X-Subscription-Token: "_s + token << u"X-Subscription-Token: [已隐藏]"_s;
        // Placeholders stand right where a secret stood, after `Bearer` or `sk-`, and must not be
        // taken for one again.
        QTest::newRow("an already redacted text")
            << u"Authorization: Bearer [已脱敏密钥] · sk-[已脱敏密钥] · [已隐藏]"_s
            << u"Authorization: Bearer [已脱敏密钥] · sk-[已脱敏密钥] · [已隐藏]"_s;
        QTest::newRow("another profile's secret") << u"WebDAV webdavPass-Other-Profile-42 拒绝"_s
                                                  << u"WebDAV [已隐藏] 拒绝"_s;
        // The secret comes after 13,000 other characters, so the text must be searched to its end
        // and must not be shortened on the way.
        const QString long13000 = u"雨"_s.repeated(13000);
        QTest::newRow("13,000 characters") << long13000 + u" Bearer "_s + token
                                           << long13000 + u" Bearer [已脱敏密钥]"_s;
        QTest::newRow("nothing to hide") << u"普通失败说明"_s << u"普通失败说明"_s;
    }
    void redaction()
    {
        QFETCH(QString, text);
        QFETCH(QString, redacted);
        TestApp app;
        // Configured with blanks on both sides while the table's text holds the key bare, so a
        // match must not depend on them.
        app->aiProvider().apiKey = u" "_s + kAPIKey + u" "_s;
        app->aiProvider().braveSearchAPIKey = u"braveKey-7Q9x2"_s;
        // No provider setting holds this secret. It is hidden only because it was remembered, and
        // cleanup() makes the Redactor forget it.
        Redactor::rememberSecret(u"webdavPass-Other-Profile-42"_s);
        QCOMPARE(redactAIWorkflowSecrets(app.model(), text), redacted);
        // A text passes the redaction again wherever it is kept or shown:
        // later passes change nothing.
        QString again = redacted;
        // The first pass was compared above; these are passes two to five, each fed with the
        // result before it.
        for (int pass = 2; pass <= 5; ++pass) {
            again = redactAIWorkflowSecrets(app.model(), again);
            QCOMPARE(again, redacted);
        }
        // The other redaction mode must also leave a finished text as it is.
        QCOMPARE(redactAIWorkflowSecrets(app.model(), redacted, KeyShapedRedaction::taskCenter), redacted);
    }

    void theReviewDocument()
    {
        AIWorkflowRun run = runWithAction(u"editCurrentFile"_s, AIWorkflowRunStatus::failed);
        AIWorkflowActionExecution execution = AIWorkflowActionExecution::started(kNow);
        // Nine outcomes for a list that keeps the last six: steps 4 to 9 appear in the document
        // and 1 to 3 do not. Step 9 has no detail, so its line ends after the title without a
        // separator.
        for (int k = 1; k <= 9; ++k)
            execution.outcomes.append(outcome(AIWorkflowActionOutcomeStatus::started, u"第%1步"_s.arg(k),
                                              k == 9 ? QString() : u"说明%1"_s.arg(k)));
        execution.outcomes.last().status = AIWorkflowActionOutcomeStatus::failed;
        run.actions.last().actionExecution = execution;
        // The handler argument is empty and prints as "未记录", while the action's name and the retry
        // policy come from the run's last action.
        QCOMPARE(aiWorkflowFailureReviewDocument(run, QString(), u"生成失败"_s, u"网络中断\n第二行"_s),
                 u"# AI Workflow 失败复盘\n\n"
                 u"- Workflow：RUN-1\n- 状态：失败\n- 动作：editCurrentFile\n- 动作处理器：未记录\n"
                 u"- 标题：生成失败\n- 重试策略：重试策略：重新校验选区/文件基线；基线变化时重新生成提案。\n\n"
                 u"## 失败细节\n网络中断\n第二行\n\n"
                 u"## 最近结果\n- started：第4步 · 说明4\n- started：第5步 · 说明5\n- started：第6步 · 说明6\n"
                 u"- started：第7步 · 说明7\n- started：第8步 · 说明8\n- failed：第9步\n\n"
                 u"## 提炼目标\n"_s + kGoal);

        // Without any action the name reads "未知", the general policy applies and the result list
        // says "无".
        AIWorkflowRun bare = runWithAction(QString());
        bare.actions.clear();
        QCOMPARE(aiWorkflowRecentResults(bare), u"无"_s);
        const QString document = aiWorkflowFailureReviewDocument(bare, u"chat"_s, u"T"_s, u"D"_s);
        QVERIFY(document.contains(u"\n- 动作：未知\n- 动作处理器：chat\n"_s));
        QVERIFY(document.contains(u"\n- 重试策略："_s + kGeneralRetry + u'\n'));
        QVERIFY(document.contains(u"## 最近结果\n无\n"_s));
        // An execution without outcomes has no result lines.
        AIWorkflowRun quiet = runWithAction(u"chat"_s);
        // An execution that exists but has no outcomes gives an empty string, unlike the "无" of a
        // run without actions.
        quiet.actions.last().actionExecution = AIWorkflowActionExecution::started(kNow);
        QCOMPARE(aiWorkflowRecentResults(quiet), QString());
    }

    void theFiledCaseIsRedacted()
    {
        VaultFixture vault;
        AppModel &app = vault.model();
        app.aiProvider().apiKey = kAPIKey;
        QList<MemoryHardCaseReport> reports;
        setMemoryHardCaseObserver([&reports](const MemoryHardCaseReport &report) { reports.append(report); });
        const AIWorkflowRun run = runWithAction(u"chat"_s, AIWorkflowRunStatus::failed);

        // Called directly, with a run that was never saved: the function works from the run it is
        // given. The key is in the title, which also has to serve as the detail, so both must come
        // out redacted.
        fileAIWorkflowFailureReview(app, run, QString(), u"密钥 "_s + kAPIKey + u" 无效"_s, QString());

        QCOMPARE(reports.size(), 1);
        const MemoryHardCaseReport &report = reports.constFirst();
        QCOMPARE(report.title, u"AI Workflow 失败 · 密钥 [已脱敏密钥] 无效"_s);
        QCOMPARE(report.detail, u"密钥 [已脱敏密钥] 无效"_s); // the title stands in for an empty detail
        QCOMPARE(report.sourceLabel, std::optional(u".norvelle/ai_workflows.json"_s));
        QVERIFY(!report.sourceURL);
        QVERIFY(report.queueForSkillGrowth);
        QVERIFY(report.excerpt.startsWith(u"# AI Workflow 失败复盘\n"_s));
        QVERIFY(!report.excerpt.contains(kAPIKey));
        QVERIFY(report.excerpt.contains(u"- 动作处理器：未记录\n"_s));
        // Stored: the hard-case file holds no key.
        QVERIFY(!vault.read(u".norvelle/memory/hard_cases.json"_s).isEmpty());
        // The line above makes this check count, since an empty file would hold no key either.
        QVERIFY(!vault.read(u".norvelle/memory/hard_cases.json"_s).contains(kAPIKey.toUtf8()));
    }

    void aStoredOutcomeIsRedacted()
    {
        VaultFixture vault;
        AppModel &app = vault.model();
        app.aiProvider().apiKey = kAPIKey;
        app.aiRuns().saveAIWorkflowRuns(runWithAction(u"chat"_s));
        // No run id is given, so the outcome goes to the current run. The key is in both title and
        // detail, and both are already redacted in the record held in memory.
        recordAIWorkflowOutcome(app.aiRuns(), AIWorkflowActionOutcomeStatus::failed, u"chat"_s,
                                u"用 "_s + kAPIKey + u" 失败"_s, u"Bearer "_s + kAPIKey, std::nullopt);
        const AIWorkflowActionOutcome &stored =
            app.aiRuns().aiWorkflowRun().actions.constLast().actionExecution->outcomes.constLast();
        QCOMPARE(stored.title, u"用 [已脱敏密钥] 失败"_s);
        QCOMPARE(stored.detail, u"动作处理器：chat\nBearer [已脱敏密钥]"_s);
        // The runs file is written in the background; reading it before the flush could find an
        // older state or nothing.
        BackgroundWriter::flushAll();
        const QByteArray file = vault.read(u".norvelle/ai_workflows.json"_s);
        QVERIFY(file.contains(u"用 [已脱敏密钥] 失败"_s.toUtf8()));
        QVERIFY(!file.contains(kAPIKey.toUtf8()));
    }

    // Without an open vault the outcome is still recorded and the run still fails, but no hard
    // case is reported. Filing the case must not be a condition for recording the failure.
    void noVaultNoCase()
    {
        TestApp app;
        QList<MemoryHardCaseReport> reports;
        setMemoryHardCaseObserver([&reports](const MemoryHardCaseReport &report) { reports.append(report); });
        AIRunsTopic &runs = app->aiRuns();
        runs.saveAIWorkflowRuns(runWithAction(u"chat"_s));
        recordAIWorkflowOutcome(runs, AIWorkflowActionOutcomeStatus::failed, u"chat"_s, u"失败"_s, QString(),
                                std::nullopt);
        QCOMPARE(runs.aiWorkflowRun().status, AIWorkflowRunStatus::failed);
        QCOMPARE(runs.aiWorkflowRun().actions.constLast().actionExecution->outcomes.size(), 1);
        QVERIFY(reports.isEmpty());
    }

private:
    // Holds the clock at the fixed time between init() and cleanup(); resetting it ends the
    // override.
    std::unique_ptr<Clock::Override> m_clock;
};

QTEST_GUILESS_MAIN(TestWorkflowOutcomes)
#include "tst_workflow_outcomes.moc"
