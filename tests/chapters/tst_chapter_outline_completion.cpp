/*
 * Runs the outline completion against a scripted HTTP server, from the prompt text to the accepted
 * proposal. A run reads the outline, sends one model request and turns the answer into a pending
 * review proposal; the outline file changes only when that proposal is accepted. On the way it
 * reports to the task center, the runtime's request records, the prompt history, the foreground
 * registration and several status lines, so most tests check that these agree at the end. The
 * usual order is to listen, queue a reply, write the outline, start, and wait until the run object
 * is gone. Stalled replies keep a run open while a test cancels it, replaces it or switches
 * vaults.
 */
#include <algorithm>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include "ai/chat/ChatTopic.h"
#include "ai/gateway/ModelClient.h"
#include "ai/provider/AIProviderTopic.h"
#include "ai/review/AIReviewTopic.h"
#include "ai/supervisor/SupervisorEntry.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/runtime/AIModelRun.h"
#include "app/Clock.h"
#include "app/Hashing.h"
#include "app/ShellTopic.h"
#include "app/TextUnits.h"
#include "chapters/ChapterOutlineCompletion.h"
#include "chapters/ChapterReadiness.h"
#include "chapters/ChapterWorkflowActions.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "skills/SkillsTopic.h"
#include "support/GoldenText.h"
#include "support/ScriptedProvider.h"
#include "tasks/TaskCenterTopic.h"
#include "vault/HistoryTopic.h"
#include "vault/PreferencesTopic.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

using Outcome = ChapterOutlineCompletionOutcome;
using RS = AIModelRuntimeRequestStatus;

// The redaction test searches status lines and stored files for exactly this text, so it must be
// distinctive enough not to turn up by chance.
const QString kKey = u"sk-outline-test-0123456789abcdef"_s;
const QDateTime kStart = QDateTime::fromString(u"2025-05-01T12:00:30"_s, Qt::ISODate);
// Deliberately incomplete: the readiness check must find gaps in it, and the status lines expected
// after a run list them.
const QString kThinOutline = u"# 第5章细纲\n\n- 场景一：雨夜\n"_s;
const QString kAnswer = u"# 第5章细纲\n\n## 本章功能\n\n- 场景一：雨夜追查\n- 场景二：码头对峙\n"_s;
// "\U0001F44D\U0001F3FD" is one user-perceived character in four UTF-16 units.
const QString kEmoji = u"\U0001F44D\U0001F3FD"_s;

// A run the supervisor dispatched, so the task reports into it.
AIWorkflowRun dispatchedRun()
{
    AIWorkflowRun run;
    run.instruction = u"把第5章细纲补齐"_s;
    run.status = AIWorkflowRunStatus::dispatched;
    // The action has to be in the run and marked dispatched before the completion starts; its
    // actionExecution is empty here and is expected to be filled by the task.
    AIWorkflowActionRecord action;
    action.title = u"补齐章节细纲"_s;
    action.actionName = u"openChapterOutline"_s;
    action.status = AISupervisorPlanStatus::dispatched;
    run.actions.append(action);
    return run;
}

// A vault with a confirmed provider on a scripted server and a clock the test moves.
struct Harness : ScriptedProvider {
    // Declared ahead of the clock because members are built in this order and the clock's function
    // reads it.
    QDateTime now = kStart;
    Clock::Override clock{[this] { return now; }};
    // These references point into the app owned by the base class, which is built before the
    // members of this struct and destroyed after them.
    ChaptersTopic &chapters = app.chapters();
    AIRunsTopic &runs = app.aiRuns();
    TaskCenterTopic &center = app.taskCenter();
    AIReviewTopic &review = app.aiReview();

    Harness()
        : ScriptedProvider(kKey)
    {
        // Turned on so that the history entry can be compared with the full prompt and the full
        // answer.
        app.preferences().preserveFullAIHistory = true;
    }
    ChapterWorkflowFiles files(qint64 number) { return chapters.chapterWorkflowFiles(number, QString()); }
    QString relative(const QString &path) { return app.vault().vaultRelativePath(path); }
    // Takes raw bytes, not a string, so a test can also write an outline that is not valid UTF-8.
    void writeOutline(const ChapterWorkflowFiles &f, const QByteArray &bytes) { vault.write(relative(f.outline), bytes); }
    // Returns a copy with the newest task first, so constFirst() is the task of the latest run and
    // a saved copy does not change with later updates.
    QList<NORVELLETaskRecord> tasks() const { return center.taskCenter().tasks; }
    qsizetype historyCount() const { return app.history().promptHistory().size(); }
    // Null when no recent record carries the id. Use the pointer at once and do not keep it across
    // calls that may change the runtime's records.
    const AIModelRuntimeRequestRecord *record(const QString &id) const
    {
        for (const AIModelRuntimeRequestRecord &r : runs.aiModelRuntimeState().recent) {
            if (r.id == id)
                return &r;
        }
        return nullptr;
    }
    // Changes with each request admitted. A test that lets a second one in must save the first id
    // beforehand.
    QString lastRequestID() const { return runs.lastAdmittedAIModelRuntimeRequestID; }
    // Waits for the run object to go away, not merely for the reply, so tasks, history and the
    // proposal are settled when it returns. It returns true at once if no run was started, which
    // the refusal cases rely on. After ten seconds it gives up and returns false.
    bool waitUntilIdle() { return QTest::qWaitFor([this] { return !chapters.chapterOutlineCompletionRun; }, 10000); }
    QString statusText() const { return app.shell().statusText(); }
    QString aiStatus() const { return app.aiProvider().aiStatus(); }
    QString reviewStatus() const { return review.aiReviewStatus(); }
};

// Element 0 is the system prompt and element 1 the user prompt.
QJsonArray messagesOf(const RecordedHttpRequest &request)
{
    return QJsonDocument::fromJson(request.body).object().value(u"messages"_s).toArray();
}

} // namespace

// Each value names one way to set up the endings test: the first five are refused before anything
// is sent, the last four get as far as the server.
enum class Case { aiOff, coolingDown, proposalPending, notUtf8, tooLong, stopped, http500, http429, blank };

// Needed so the enum can be the type of a QTest data column.
Q_DECLARE_METATYPE(Case)

class TestChapterOutlineCompletion : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // ---------------------------------------------------------------- the prompts

    void promptGoldens_data()
    {
        QTest::addColumn<ChapterSpec>("spec");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("instruction");
        QTest::addColumn<QString>("golden");
        // All four texts carry spaces or blank lines at their ends, so the golden file also
        // settles how the prompt treats them.
        QTest::newRow("planned chapter") << ChapterSpec{5, u" 雨夜 "_s, u"\n主角在雨夜追查线索\n"_s, u" 约3000字 "_s}
                                         << u"\n# 第5章细纲\n\n- 场景一\n\n"_s << u" 把第5章细纲补齐 \n"_s
                                         << u"outline_completion/prompt_planned.txt"_s;
        // Empty summary, no target length, empty outline and instruction:
        // every fallback, and "### 用户指令" with nothing under it.
        QTest::newRow("fallbacks") << ChapterSpec{12, u"码头"_s, u" \n"_s, u"　"_s} << u"  \n"_s << QString()
                                   << u"outline_completion/prompt_fallbacks.txt"_s;
    }
    void promptGoldens()
    {
        QFETCH(ChapterSpec, spec);
        QFETCH(QString, base);
        QFETCH(QString, instruction);
        QFETCH(QString, golden);
        // The whole prompt is compared, so a change of wording, heading or blank lines shows up
        // here and calls for a new golden file.
        QCOMPARE_GOLDEN(chapterOutlineCompletionPrompt(spec, base, instruction), golden);
    }

    // The readable length counts user-perceived characters: an outline of
    // exactly that many goes whole, an emoji at the edge included.
    void promptKeepsAnOutlineOfTheReadableLengthWhole()
    {
        // With N as the limit, this is N - 1 ideographs and one emoji: N characters but N + 3
        // UTF-16 units. Cutting by units would split the emoji even though the outline is within
        // the limit.
        const QString base = u"字"_s.repeated(kChapterOutlineCompletionReadableLength - 1) + kEmoji;
        QCOMPARE(TextUnits::graphemeCount(base), kChapterOutlineCompletionReadableLength);
        const QString prompt = chapterOutlineCompletionPrompt(ChapterSpec{1, u"开端"_s, {}, {}}, base, {});
        // The headings on both sides are part of the match, so neither a missing character nor an
        // added truncation note could slip through.
        QVERIFY(prompt.contains(u"### 当前细纲\n"_s + base + u"\n\n### 输出要求\n"_s));
        // One character more is cut before it, never inside it.
        const QString longer = u"字"_s.repeated(kChapterOutlineCompletionReadableLength - 1) + kEmoji + u"尾"_s;
        // One character too many: 尾 is dropped and the emoji before it stays whole, which leaves
        // the same text as base.
        QVERIFY(chapterOutlineCompletionPrompt(ChapterSpec{}, longer, {})
                    .contains(u"### 当前细纲\n"_s + base + u"\n\n### 输出要求\n"_s));
    }

    void systemPrompt()
    {
        QCOMPARE_GOLDEN(chapterOutlineCompletionSystemPrompt(u"[优先级]"_s, u"[规则层]"_s),
                        u"outline_completion/system.txt"_s);
        // The book's own blocks: its rule pack once, the priority block once.
        VaultFixture vault;
        SkillProfile pack;
        // The file is never created; the pack is placed directly in the skills list with its body
        // already loaded.
        pack.id = pack.url = vault.path(u"skills/rain-city/SKILL.md"_s);
        pack.name = pack.displayTitle = u"雨城规则"_s;
        pack.body = u"# 雨城规则\n\n- 主角不会游泳。\n"_s;
        vault.model().skills().skills = QList<SkillProfile>{pack};
        const SkillsTopic &skills = vault.model().skills();
        const QString system = vault.chapters().chapterOutlineCompletionSystemPrompt();
        // Expects the topic's method to feed the plain function with exactly these two blocks. The
        // limits 1400 and 500 are repeated here, so a change in the method has to be made here
        // too.
        QCOMPARE(system, chapterOutlineCompletionSystemPrompt(skills.instructionPriorityPromptBlock(),
                                                              skills.ruleLayersPromptBlock(1400, 500, false)));
        QVERIFY(system.contains(u"主角不会游泳"_s));
        // Counting catches a priority block that is joined in twice, which a simple contains would
        // miss.
        QCOMPARE(system.count(u"### Norvelle 指令优先级"_s), 1);
    }

    // The limit sent is the smaller of the setting and 2200: 4000 is cut to 2200 and 1000 goes
    // through as it is. The log line names both values.
    void budgetLog_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("sent");
        QTest::newRow("4000") << u"4000"_s << u"输出上限：2200 token（配置值：4000）"_s << 2200;
        QTest::newRow("1000") << u"1000"_s << u"输出上限：1000 token（配置值：1000）"_s << 1000;
    }
    void budgetLog()
    {
        QFETCH(QString, setting);
        QFETCH(QString, line);
        QFETCH(int, sent);
        Harness h;
        QVERIFY(h.listen());
        // Set before the start, because the limit is logged and put into the request body while
        // the run is being started.
        h.app.aiProvider().maxOutputTokens = setting;
        h.server.enqueue(chatAnswer(kAnswer));
        const ChapterWorkflowFiles f = h.files(5);
        h.writeOutline(f, kThinOutline.toUtf8());
        QVERIFY(h.chapters.startChapterOutlineCompletion(f, u"补齐"_s).started());
        QVERIFY(h.waitUntilIdle());
        const QList<NORVELLETaskLogEntry> logs = h.tasks().constFirst().logs;
        QStringList plan;
        // Only the planning entries are kept; the execution entries of the same task are checked
        // in another test. Stage and message are joined so that one list comparison covers both
        // texts and their order.
        for (const NORVELLETaskLogEntry &log : logs) {
            if (log.phase == NORVELLETaskEventPhase::plan)
                plan.append(log.stage + u'|' + log.message);
        }
        QCOMPARE(plan, QStringList({u"开始|任务开始"_s, u"上下文策略|细纲未完成：本轮使用轻量章纲上下文，不进入正文候选链路。"_s,
                                    u"输出策略|章节细纲补全只读取轻量章纲上下文，先快速返回可审阅细纲。 "_s + line,
                                    u"目标文件|已锁定目标："_s + h.relative(f.outline)}));
        // Reads the limit back from the body the server received, so the logged value and the sent
        // value cannot drift apart.
        const QJsonObject body = QJsonDocument::fromJson(h.server.requests().constLast().body).object();
        QCOMPARE(body.value(u"max_tokens"_s).toInt(), sent);
    }

    // ---------------------------------------------------------------- a run

    // The answer becomes the pending proposal for the outline of the chapter
    // asked for, while another chapter is open; nothing is written.
    void anAnswerBecomesThePendingOutlineProposal()
    {
        Harness h;
        QVERIFY(h.listen());
        // In place before the start, so that the new task has an action to report its outcome
        // into.
        h.runs.aiWorkflowRun = dispatchedRun();
        const ChapterWorkflowFiles f = h.files(5);
        h.writeOutline(f, kThinOutline.toUtf8());
        h.vault.write(h.relative(f.draft), "第五章正文");
        // Chapter 2 is the open document during the whole run. A run that took its target from the
        // editor instead of from f would name the wrong file below.
        QVERIFY(h.vault.openDocument(u"01_正文卷/第02章_开端.md"_s, u"第二章正文"_s));
        const QString target = h.relative(f.outline);
        // The reply is held back until releaseStalled, which gives a stable moment in which the
        // run is still going.
        h.server.enqueue(chatAnswer(kAnswer, true));

        const ChapterOutlineCompletionStart start = h.chapters.startChapterOutlineCompletion(f, u"补齐细纲"_s);
        QVERIFY(start.started());
        QVERIFY(start.refusal.isEmpty());
        // Runs the event loop until the request has reached the server; the checks that follow
        // describe the state between sending and answering.
        QTRY_COMPARE(h.sent(), 1);
        QVERIFY(h.runs.isGenerating());
        QCOMPARE(h.aiStatus(), u"AI 正在补齐细纲"_s);
        QCOMPARE(h.statusText(), u"正在生成第5章细纲补全提案"_s);
        QCOMPARE(h.reviewStatus(), u"正在生成细纲补全提案… 目标："_s + target + u"。接受前不会写正文。"_s);
        QCOMPARE(h.app.shell().rightPanelMode(), RightPanelMode::aiReview);
        QCOMPARE(h.runs.activeAIOperationName, u"补齐章节细纲"_s);
        // Kept now, while the request is the latest one admitted, to look up its record after the
        // run has ended.
        const QString requestID = h.lastRequestID();
        QVERIFY(h.runs.isAIModelRequestAdmitted(requestID));
        {
            // A snapshot of the running task; the scope ends so that the finished task can use the
            // same name further down.
            const NORVELLETaskRecord task = h.tasks().constFirst();
            QCOMPARE(task.status, NORVELLETaskStatus::running);
            QCOMPARE(task.title, u"补齐章节细纲"_s);
            QCOMPARE(task.relatedPath, target);
            QCOMPARE(task.retryAction, u"generateChapterOutline"_s);
            QCOMPARE(task.model, u"gpt-test"_s);
            // Looked up by stage and phase, not by position, so further log lines may be added
            // around it.
            const auto sentLine = std::find_if(task.logs.cbegin(), task.logs.cend(), [](const NORVELLETaskLogEntry &log) {
                return log.stage == u"生成请求"_s && log.phase == NORVELLETaskEventPhase::execute;
            });
            // Must hold before the iterator is read in the next line.
            QVERIFY(sentLine != task.logs.cend());
            QCOMPARE(sentLine->message, u"已发送细纲补全请求到 gpt-test"_s);
        }
        const QJsonArray messages = messagesOf(h.server.requests().constLast());
        // The system prompt is built a second time and compared with the one sent, which works
        // because nothing it depends on has changed since the start.
        QCOMPARE(messages.at(0)[u"content"_s].toString(), h.chapters.chapterOutlineCompletionSystemPrompt());
        QCOMPARE(messages.at(1)[u"content"_s].toString(),
                 chapterOutlineCompletionPrompt(f.spec, kThinOutline, u"补齐细纲"_s));

        // From here the held reply goes out and the run can finish.
        h.server.releaseStalled();
        QVERIFY(h.waitUntilIdle());
        const AIGenerationReviewStore &proposal = h.review.aiReview();
        QVERIFY(proposal.isPending());
        QCOMPARE(proposal.sourceAction, u"章节细纲补全提案"_s);
        QCOMPARE(proposal.targetKind, AIEditingTargetKind::currentFile);
        // The target is stored relative to the vault, the same form the task uses for its related
        // path.
        QCOMPARE(proposal.targetFilePath, target);
        QCOMPARE(proposal.sourceFilePath, target);
        QCOMPARE(proposal.baseText, kThinOutline);
        // The hash ties the proposal to the text it was made from. With it an accept can notice
        // that the outline has changed meanwhile, as a later test shows.
        QCOMPARE(proposal.baseDocumentHash, Hashing::sha256Hex(kThinOutline));
        QCOMPARE(TextUnits::trimmed(proposal.variants.constFirst().text), TextUnits::trimmed(kAnswer));
        // The chapter the proposal is for, not the open one, and what its outline lacks.
        const QStringList gaps = ChapterReadiness::chapterOutlineTextGaps(kThinOutline);
        // Without any gaps the expected status line would have an empty list and prove nothing.
        QVERIFY(!gaps.isEmpty());
        QCOMPARE(h.reviewStatus(), u"第5章细纲未完成："_s + gaps.join(u"；"_s) +
                                       u"。细纲补全提案已生成；接受后只写入第5章细纲，再继续正文候选。"_s);
        QCOMPARE(h.aiStatus(), u"细纲补全提案已生成"_s);
        QCOMPARE(h.statusText(), u"待审细纲提案已生成；当前细纲未完成："_s + ChapterReadiness::chapterOutlineGapsLine(gaps));

        // The size reported to the user leaves out spaces and line breaks, so it is smaller than
        // the length of the answer.
        const QString summary = u"已生成 "_s + QString::number(TextUnits::nonWhitespaceCharacterCount(kAnswer)) +
                                u" 个非空白字符细纲提案，等待审阅"_s;
        const NORVELLETaskRecord task = h.tasks().constFirst();
        QCOMPARE(task.status, NORVELLETaskStatus::succeeded);
        QCOMPARE(task.summary, summary);
        QCOMPARE(h.center.taskCenterStatus(), u"任务完成："_s + summary);
        const AIWorkflowActionExecution &execution = *h.runs.aiWorkflowRun().actions.constLast().actionExecution;
        // The task's own outcome, then the proposal's registration waiting for review.
        const auto finished = std::find_if(execution.outcomes.cbegin(), execution.outcomes.cend(),
                                           [](const auto &outcome) { return outcome.title == u"任务完成"_s; });
        QVERIFY(finished != execution.outcomes.cend());
        QCOMPARE(finished->status, AIWorkflowActionOutcomeStatus::producedArtifact);
        QCOMPARE(finished->detail, summary);
        // The order matters: the finished task comes first and the wait for review last, so the
        // supervisor's action ends as waiting and not as done. The last outcome also carries the
        // id of the task it came from.
        QCOMPARE(execution.outcomes.constLast().status, AIWorkflowActionOutcomeStatus::waitingReview);
        QCOMPARE(execution.outcomes.constLast().taskCenterID, task.id);
        QCOMPARE(execution.subtasks.constFirst().status, AIWorkflowSubtaskStatus::succeeded);

        // The request record must be closed as well, or the runtime would go on counting the
        // request as under way.
        QCOMPARE(h.record(requestID)->status, RS::completed);
        QVERIFY(!h.runs.isGenerating());
        // The foreground is given up completely: no token, no operation name and no task id are
        // left to make a later run look like this one.
        QVERIFY(!h.runs.activeAIGenerationTask);
        QVERIFY(h.runs.activeAIOperationName.isEmpty());
        QVERIFY(!h.runs.activeAITaskCenterID);

        QCOMPARE(h.historyCount(), 1);
        const PromptHistoryEntry entry = h.app.history().promptHistory().constFirst();
        QCOMPARE(entry.action, u"章节细纲补全提案"_s);
        QCOMPARE(entry.prompt, u"补齐细纲"_s);
        // The history keeps the instruction as typed under prompt and the full text sent to the
        // model under input.
        QCOMPARE(entry.input, chapterOutlineCompletionPrompt(f.spec, kThinOutline, u"补齐细纲"_s));
        // The raw answer is stored, with its final line break, unlike the proposal above, which is
        // compared after trimming.
        QCOMPARE(entry.output, kAnswer);

        // Byte for byte the old outline: a finished run has only proposed something.
        QCOMPARE(h.vault.read(target), kThinOutline.toUtf8());
        QCOMPARE(h.vault.read(h.relative(f.draft)), QByteArray("第五章正文"));
    }

    // Each way a run can end, a row each: what the task, the history, the
    // runtime, the server and the status lines show, and the outline untouched.
    void endings_data()
    {
        // An empty optional means that no task, category or request record is expected. An empty
        // status text means that the line is not checked in that row.
        QTest::addColumn<Case>("kase");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<int>("requests");
        QTest::addColumn<std::optional<NORVELLETaskStatus>>("taskStatus");
        QTest::addColumn<std::optional<NORVELLETaskFailureCategory>>("category");
        QTest::addColumn<int>("history");
        QTest::addColumn<std::optional<RS>>("runtime");
        QTest::addColumn<bool>("coolsDown");
        QTest::addColumn<QString>("reviewStatus");
        QTest::addColumn<QString>("statusText");
        using T = NORVELLETaskStatus;
        using C = NORVELLETaskFailureCategory;
        // Typed empties are needed because QTest compares the type of each streamed value with its
        // column; a bare std::nullopt has a type of its own and would be rejected.
        const std::optional<T> none;
        const std::optional<C> noCategory;
        const std::optional<RS> noRecord;
        QTest::newRow("online AI off") << Case::aiOff << Outcome::refusedAtPreflight << 0 << none << noCategory << 0
                                       << noRecord << false << u"补齐章节细纲 需要 AI 连接；当前已关闭在线 AI。"_s << QString();
        // Refused at admission, one step after the preflight check, so there is neither a task nor
        // a request record. The cooldown is still in force afterwards.
        QTest::newRow("cooling down") << Case::coolingDown << Outcome::refusedAtAdmission << 0 << none << noCategory
                                      << 0 << noRecord << true << QString() << QString();
        QTest::newRow("proposal pending") << Case::proposalPending << Outcome::proposalPending << 0 << none
                                          << noCategory << 0 << noRecord << false
                                          << u"已有待审提案：先接受或拒绝，再补齐细纲"_s
                                          << u"已有待审提案：先接受或拒绝，再补齐细纲"_s;
        // Only the start of the message is given, since the status is compared with startsWith and
        // more text follows the colon.
        QTest::newRow("GBK outline") << Case::notUtf8 << Outcome::outlineUnreadable << 0 << none << noCategory << 0
                                     << noRecord << false << u"细纲文件无法按 UTF-8 读取，未发送补全请求："_s
                                     << QString();
        // Too long an outline is refused and not shortened: a proposal made from part of it could
        // drop the rest when accepted.
        QTest::newRow("too long") << Case::tooLong << Outcome::outlineTooLong << 0 << none << noCategory << 0
                                  << noRecord << false
                                  << u"细纲已有 3001 字，超过 AI 补全可读的 3000 字；请手动补齐剩余模板占位或拆分细纲"_s
                                  << QString();
        // Stopping is no failure for the history: the request was sent and closed as cancelled,
        // but no entry is written.
        QTest::newRow("stopped") << Case::stopped << Outcome::started << 1 << std::optional(T::cancelled)
                                 << std::optional(C::cancelled) << 0 << std::optional(RS::cancelled) << false
                                 << QString() << u"已停止补齐细纲"_s;
        // Failures do leave a history entry, in contrast to a stop. Of the failing rows only the
        // 429 one also starts a cooldown that blocks the next request.
        QTest::newRow("500") << Case::http500 << Outcome::started << 1 << std::optional(T::failed)
                             << std::optional(C::configuration) << 1 << std::optional(RS::failed) << false
                             << u"细纲补全失败："_s << u"细纲补全失败"_s;
        QTest::newRow("429") << Case::http429 << Outcome::started << 1 << std::optional(T::failed)
                             << std::optional(C::auth) << 1 << std::optional(RS::failed) << true
                             << u"细纲补全失败：额度或限流问题"_s << u"细纲补全失败"_s;
        // The client refuses a blank answer as an invalid response.
        QTest::newRow("blank answer") << Case::blank << Outcome::started << 1 << std::optional(T::failed)
                                      << std::optional(C::unknown) << 1 << std::optional(RS::failed) << false
                                      << u"细纲补全失败：API 响应无效。当前细纲未被改动。"_s << u"细纲补全失败"_s;
    }
    void endings()
    {
        QFETCH(Case, kase);
        QFETCH(Outcome, outcome);
        QFETCH(int, requests);
        QFETCH(std::optional<NORVELLETaskStatus>, taskStatus);
        QFETCH(std::optional<NORVELLETaskFailureCategory>, category);
        QFETCH(int, history);
        QFETCH(std::optional<RS>, runtime);
        QFETCH(bool, coolsDown);
        QFETCH(QString, reviewStatus);
        QFETCH(QString, statusText);
        Harness h;
        QVERIFY(h.listen());
        const ChapterWorkflowFiles f = h.files(5);
        QByteArray outline = kThinOutline.toUtf8();
        switch (kase) {
        case Case::aiOff:
            h.app.aiProvider().onlineAIEnabled = false;
            break;
        case Case::coolingDown:
            // With an empty request id no record is closed, but the 429 text still puts the
            // runtime into its cooldown, so no real request is needed to get there.
            h.runs.failAIModelRequest(QString(), u"HTTP 429 rate limit"_s, false);
            break;
        case Case::proposalPending: {
            // The pending proposal belongs to chapter 2, which shows that a waiting proposal for
            // any file blocks the completion, not just one for the same outline.
            QVERIFY(h.vault.openDocument(u"01_正文卷/第02章_开端.md"_s, u"第二章正文"_s));
            AIGenerationReviewInput input;
            input.sourceAction = u"生成提案到审阅"_s;
            input.baseText = u"第二章正文"_s;
            input.output = u"第二章改写"_s;
            h.review.prepareAIGenerationReview(input);
            QVERIFY(h.review.aiReview().isPending());
            break;
        }
        case Case::notUtf8:
            outline = QByteArray("# \xb5\xda\xce\xe5\xd5\xc2\n"); // 第五章 in GBK
            break;
        case Case::tooLong:
            // 3000 ideographs and one emoji are 3001 characters, one over the limit. Counted in
            // UTF-16 units the length would be 3004, and the number in the message would be wrong.
            outline = u"字"_s.repeated(3000).append(kEmoji).toUtf8();
            break;
        case Case::stopped: {
            ScriptedHttpResponse stalled = chatAnswer(kAnswer, true);
            h.server.enqueue(stalled);
            break;
        }
        case Case::http500:
            h.server.enqueue(ScriptedHttpResponse::json(500, R"({"error":{"message":"upstream exploded"}})"));
            break;
        case Case::http429:
            h.server.enqueue(ScriptedHttpResponse::json(429, R"({"error":{"message":"rate limit reached"}})"));
            break;
        case Case::blank:
            h.server.enqueue(chatAnswer(u" \n　\n"_s));
            break;
        }
        // Written after the switch, because two of the cases replace the outline's bytes.
        h.writeOutline(f, outline);
        // Taken after the setup, so in the pending case it holds the proposal of chapter 2, which
        // a refused start must leave as it is.
        const AIGenerationReviewStore reviewBefore = h.review.aiReview();

        const ChapterOutlineCompletionStart start = h.chapters.startChapterOutlineCompletion(f, u"补齐"_s);
        QCOMPARE(start.outcome, outcome);
        if (kase == Case::stopped) {
            // The stop comes only after the request has arrived; stopping earlier could leave the
            // server with no request, while the row expects one.
            QTRY_COMPARE(h.sent(), 1);
            h.runs.cancelActiveAIRequest(true);
        }
        QVERIFY(h.waitUntilIdle());
        // A refusal explains itself and leaves nothing behind: no run object, no generating flag
        // and no change to the review.
        if (!start.started()) {
            QVERIFY(!start.refusal.isEmpty());
            QVERIFY(!h.chapters.chapterOutlineCompletionRun);
            QVERIFY(!h.runs.isGenerating());
            QCOMPARE(h.review.aiReview(), reviewBefore);
        }

        QCOMPARE(h.sent(), requests);
        const QList<NORVELLETaskRecord> tasks = h.tasks();
        // Checks both directions at once: a task exists exactly when the row expects a status.
        QCOMPARE(tasks.isEmpty(), !taskStatus);
        if (taskStatus) {
            QCOMPARE(tasks.size(), 1);
            QCOMPARE(tasks.constFirst().status, *taskStatus);
            QCOMPARE(tasks.constFirst().failureCategory, category);
        }
        QCOMPARE(h.historyCount(), history);
        // A failed run is recorded with an empty output, so no partial answer can pass for a
        // result.
        if (history == 1)
            QVERIFY(h.app.history().promptHistory().constFirst().output.isEmpty());
        // For refused rows there is no request of this run to look up, so the runtime is checked
        // only when the row names a status.
        if (runtime) {
            QVERIFY(h.record(h.lastRequestID()));
            QCOMPARE(h.record(h.lastRequestID())->status, *runtime);
        }
        // An empty reason means the next outline request would be admitted. The question is put
        // for the harness time, which has not moved since the start, so a cooldown cannot have run
        // out.
        QCOMPARE(!h.runs.aiRequestBlockReason(AIModelRuntimePurpose::chapterOutlineProposal, h.now).isEmpty(),
                 coolsDown);
        if (!reviewStatus.isEmpty())
            QVERIFY2(h.reviewStatus().startsWith(reviewStatus), qPrintable(h.reviewStatus()));
        if (!statusText.isEmpty())
            QCOMPARE(h.statusText(), statusText);
        if (kase == Case::http429 || kase == Case::http500) {
            // The provider's message is used in three places, the provider status, the review
            // status and the task's error, and they must show the same text.
            QCOMPARE(h.reviewStatus(), u"细纲补全失败："_s + h.aiStatus() + u"。当前细纲未被改动。"_s);
            QCOMPARE(tasks.constFirst().error, h.aiStatus());
        }
        if (kase == Case::blank) {
            // For a blank answer the client's error text is known in full, so it is compared
            // exactly where the table checks only a prefix.
            QCOMPARE(tasks.constFirst().error, u"API 响应无效。"_s);
            QCOMPARE(h.reviewStatus(), u"细纲补全失败：API 响应无效。当前细纲未被改动。"_s);
        }
        if (kase == Case::stopped) {
            // Stop closed the task; the run did not close it again.
            QCOMPARE(tasks.constFirst().summary, u"用户已停止生成，底层请求已取消。"_s);
            QCOMPARE(h.aiStatus(), u"AI 请求已取消"_s);
        }
        // No ending in this table yields a proposal; the one that may still be pending is the
        // proposal planted before the start.
        QVERIFY(!h.review.aiReview().isPending() || kase == Case::proposalPending);
        QVERIFY(!h.runs.activeAIGenerationTask);
        // Compared as bytes, so the GBK outline must also survive without being re-encoded.
        QCOMPARE(h.vault.read(h.relative(f.outline)), outline);
    }

    // A server that echoes the key puts it in no status line, task or record.
    void anEchoedKeyIsRedacted()
    {
        Harness h;
        QVERIFY(h.listen());
        // The server's error message repeats the key, as a provider might when it quotes the
        // faulty request.
        h.server.enqueue(ScriptedHttpResponse::json(
            400, (u"{\"error\":{\"message\":\"invalid parameter for key "_s + kKey + u"\"}}"_s).toUtf8()));
        const ChapterWorkflowFiles f = h.files(5);
        h.writeOutline(f, kThinOutline.toUtf8());
        QVERIFY(h.chapters.startChapterOutlineCompletion(f, u"补齐"_s).started());
        QVERIFY(h.waitUntilIdle());
        QCOMPARE(h.tasks().constFirst().status, NORVELLETaskStatus::failed);
        // These are the places where an error text reaches the user or the records in memory. The
        // loop that follows covers the files stored in the vault.
        for (const QString &text : {h.aiStatus(), h.reviewStatus(), h.tasks().constFirst().error,
                                    h.app.history().promptHistory().constFirst().error})
            QVERIFY2(!text.contains(kKey), qPrintable(text));
        for (const QString &store : {u".norvelle/task_center.json"_s, u".norvelle/prompt_history.jsonl"_s,
                                     u".norvelle/ai_runtime.json"_s})
            QVERIFY2(!h.vault.read(store).contains(kKey.toUtf8()), qPrintable(store));
    }

    // A newer foreground run takes the channel: the outline run ends
    // cancelled on its own records and leaves the newcomer's alone.
    void aNewcomerKeepsItsRegistration()
    {
        Harness h;
        QVERIFY(h.listen());
        // The reply is never released in this test: the outline run has to end because it was
        // cancelled, not because it was answered.
        h.server.enqueue(chatAnswer(kAnswer, true));
        const ChapterWorkflowFiles f = h.files(5);
        h.writeOutline(f, kThinOutline.toUtf8());
        QVERIFY(h.chapters.startChapterOutlineCompletion(f, u"补齐"_s).started());
        QTRY_COMPARE(h.sent(), 1);
        // Both ids are saved before the newcomer appears, since it becomes the latest request and
        // its task moves to the front of the list.
        const QString ownRequest = h.lastRequestID();
        const QString ownTask = h.tasks().constFirst().id;

        // The newcomer: a request of its own lane, its task, the foreground.
        const std::optional<OpenAIResponsesClient> client =
            h.runs.prepareAIModelRequest(kKey, AIModelRuntimePurpose::researchDigest, u"资料总汇"_s, false);
        QVERIFY(client);
        const QString newRequest = h.lastRequestID();
        const QString newTask =
            h.center.beginTask(NORVELLETaskKind::researchAI, u"资料总汇"_s, {}, u"gpt-test"_s, {}, {});
        const CancellationToken newcomer;
        // Registering another token takes over the foreground, and that is what cancels the
        // outline run.
        h.runs.registerActiveAITask(newcomer, u"资料总汇"_s, newTask, newRequest);
        // Set the way a real newcomer would set it. The ending outline run must leave this flag
        // and the status text below alone, although it set both itself when it started.
        h.runs.isGenerating = true;
        h.app.shell().statusText = u"资料总汇运行中"_s;

        QVERIFY(h.waitUntilIdle());
        QCOMPARE(h.record(ownRequest)->status, RS::cancelled);
        // The task is found by its id, because the newcomer's task has shifted its position.
        QCOMPARE(h.center.taskCenter().tasks.at(*h.center.findTaskIndex(ownTask)).status,
                 NORVELLETaskStatus::cancelled);
        QCOMPARE(h.center.taskCenter().tasks.at(*h.center.findTaskIndex(ownTask)).summary, u"用户已停止补齐细纲"_s);
        QCOMPARE(h.historyCount(), 0);
        // The foreground is identified by the token, so this tells the newcomer's registration
        // from one the outline run might have put back.
        QVERIFY(h.runs.holdsForeground(newcomer));
        QCOMPARE(h.runs.activeAIOperationName, u"资料总汇"_s);
        QCOMPARE(h.runs.activeAITaskCenterID, std::optional<QString>(newTask));
        QVERIFY(h.runs.isGenerating());
        QVERIFY(h.runs.isAIModelRequestAdmitted(newRequest));
        QCOMPARE(h.statusText(), u"资料总汇运行中"_s);
        QVERIFY(!h.review.aiReview().isPending());
    }

    // A switch to another vault stops the run while its vault is open; the
    // late ending writes nothing into the vault now open.
    void aVaultSwitchLeavesTheNewVaultAlone()
    {
        Harness h;
        QVERIFY(h.listen());
        h.server.enqueue(chatAnswer(kAnswer, true));
        const ChapterWorkflowFiles f = h.files(5);
        h.writeOutline(f, kThinOutline.toUtf8());
        QVERIFY(h.chapters.startChapterOutlineCompletion(f, u"补齐"_s).started());
        QTRY_COMPARE(h.sent(), 1);
        const QString taskID = h.tasks().constFirst().id;
        // Kept so that the old vault's files can still be read by absolute path after the switch.
        const QString vaultA = h.vault.root();

        QTemporaryDir other;
        QVERIFY(other.isValid());
        // Called while the request is open. The run must be stopped and its task saved before the
        // project root changes, or the closing record would land in the new vault.
        QVERIFY(h.app.vault().switchVault(other.path(), u"已打开另一个 Vault"_s));
        const QString vaultB = h.app.vault().projectRoot();
        QVERIFY(vaultB != vaultA);
        const auto readB = [&](const QString &name) { return readTestFile(vaultB + u"/.norvelle/"_s + name); };
        // The baseline is read after the switch, which may create files of its own, and before the
        // held reply goes out, so later differences can only come from the old run.
        const QByteArray historyB = readB(u"prompt_history.jsonl"_s);
        const QByteArray tasksB = readB(u"task_center.json"_s);
        const AIGenerationReviewStore reviewB = h.review.aiReview();

        // Lets the old reply arrive late, the moment at which a run that ignored the switch would
        // store its result.
        h.server.releaseStalled();
        QVERIFY(h.waitUntilIdle());
        QVERIFY(settledBeforeNextRequest(h.server));
        QCOMPARE(readB(u"prompt_history.jsonl"_s), historyB);
        QCOMPARE(readB(u"task_center.json"_s), tasksB);
        QCOMPARE(h.review.aiReview(), reviewB);
        QVERIFY(!h.runs.activeAIGenerationTask);
        // Vault A's task was closed while A was open.
        const QByteArray tasksA = readTestFile(vaultA + u"/.norvelle/task_center.json"_s);
        // The old vault's file must hold both the task and the reason for the stop, which shows
        // that the record was saved and not only changed in memory.
        QVERIFY(tasksA.contains(taskID.toUtf8()));
        QVERIFY(tasksA.contains("切换 Vault 前已停止 AI 请求"));
        QVERIFY(!readTestFile(vaultA + u"/.norvelle/prompt_history.jsonl"_s).contains("章节细纲补全提案"));
    }

    // A new vault asks about unsaved edits before anything stops: cancelled
    // there, the run goes on in the old vault; agreed, the run is stopped
    // while the old vault is still open, with one question only.
    void aNewVaultStopsTheRunOnlyOnceTheSwitchGoesAhead_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::newRow("cancelled at the question") << u"取消"_s;
        QTest::newRow("switch without saving") << u"不保存"_s;
    }
    void aNewVaultStopsTheRunOnlyOnceTheSwitchGoesAhead()
    {
        QFETCH(QString, reply);
        // Only 取消 keeps the old vault. The other reply drops the unsaved edits and goes on.
        const bool switches = reply != u"取消";
        Harness h;
        QVERIFY(h.listen());
        QVERIFY(h.vault.openDocument(u"01_正文卷/第02章_开端.md"_s, u"第二章正文"_s));
        // Text and flag are set directly to give the editor an unsaved change, which is what makes
        // the switch ask its question.
        h.app.editor().editorText = u"第二章正文，还没保存"_s;
        h.app.editor().isDirty = true;
        h.server.enqueue(chatAnswer(kAnswer, true));
        const ChapterWorkflowFiles f = h.files(5);
        h.writeOutline(f, kThinOutline.toUtf8());
        QVERIFY(h.chapters.startChapterOutlineCompletion(f, u"补齐"_s).started());
        QTRY_COMPARE(h.sent(), 1);
        const QString taskID = h.tasks().constFirst().id;
        const QString vaultA = h.vault.root();

        QTemporaryDir parent;
        // A path that does not exist yet, so the new vault has to create the folder; its parent is
        // temporary and removes it afterwards.
        const QString fresh = QDir(parent.path()).filePath(u"新小说"_s);
        // Both answers are queued before the call, because createNewVault asks while it runs:
        // first for the location, then about the unsaved edits.
        h.vault.prompt().answerSave(fresh);
        h.vault.prompt().answerAlert(reply);
        h.app.vault().createNewVault();
        // Together these two checks allow exactly the questions prepared: none beyond them, and
        // none left unasked. A second question about the same edits would fail here.
        QCOMPARE(h.vault.prompt().unexpectedQuestions(), 0);
        QVERIFY(h.vault.prompt().allAnswersUsed());
        // Read straight after the call and before any reply is released, so it shows what was on
        // disk at the time of the switch.
        const QByteArray tasksA = readTestFile(vaultA + u"/.norvelle/task_center.json"_s);
        if (switches) {
            QCOMPARE(h.app.vault().projectRoot(), fresh);
            QVERIFY(!h.runs.activeAIGenerationTask);
            QVERIFY(tasksA.contains(taskID.toUtf8()));
            QVERIFY(tasksA.contains("切换 Vault 前已停止 AI 请求"));
        } else {
            QCOMPARE(h.app.vault().projectRoot(), vaultA);
            QCOMPARE(h.statusText(), u"已取消切换 Vault"_s);
            // After a cancelled switch the run is still registered and its task still running, so
            // nothing was stopped ahead of the question.
            QVERIFY(h.runs.activeAIGenerationTask);
            QVERIFY(h.runs.isGenerating());
            QCOMPARE(h.tasks().constFirst().status, NORVELLETaskStatus::running);
            QVERIFY(!tasksA.contains("切换 Vault 前已停止 AI 请求"));
        }

        // Done in both cases: after a cancelled switch the run now finishes normally, after a real
        // one the late reply must have no effect.
        h.server.releaseStalled();
        QVERIFY(h.waitUntilIdle());
        // A proposal appears only if the user stayed in the old vault.
        QCOMPARE(h.review.aiReview().isPending(), !switches);
        if (!switches) {
            QCOMPARE(h.tasks().constFirst().status, NORVELLETaskStatus::succeeded);
            QCOMPARE(h.review.aiReview().targetFilePath, h.relative(f.outline));
        }
    }

    // ---------------------------------------------------------------- retry

    // The task center's retry runs the completion again for the task's outline.
    void aFailedCompletionIsRetriedForItsOutline()
    {
        Harness h;
        QVERIFY(h.listen());
        // Another chapter is open at the time of the retry, so the outline must come from the
        // failed task's related path and not from the editor.
        QVERIFY(h.vault.openDocument(u"01_正文卷/第02章_开端.md"_s, u"第二章正文"_s));
        const ChapterWorkflowFiles f = h.files(5);
        h.writeOutline(f, kThinOutline.toUtf8());
        h.server.enqueue(ScriptedHttpResponse::json(500, R"({"error":{"message":"boom"}})"));
        QVERIFY(h.chapters.startChapterOutlineCompletion(f, u"补齐"_s).started());
        QVERIFY(h.waitUntilIdle());
        QCOMPARE(h.tasks().constFirst().status, NORVELLETaskStatus::failed);
        // A full copy, compared at the end to show that the retry leaves the old record as it was.
        const NORVELLETaskRecord failed = h.tasks().constFirst();

        h.server.enqueue(chatAnswer(kAnswer));
        h.center.retryLatestFailedTask();
        // Two requests in total: the failed one and its retry. Waiting for the second one first
        // matters, since waitUntilIdle returns at once while no run is active.
        QTRY_COMPARE(h.sent(), 2);
        QVERIFY(h.waitUntilIdle());
        // The retry also opens the outline in the editor, in place of chapter 2.
        QCOMPARE(h.app.editor().selectedURL(), f.outline);
        QVERIFY(h.review.aiReview().isPending());
        QCOMPARE(h.review.aiReview().targetFilePath, h.relative(f.outline));
        // The retry gets a task of its own at the front of the list and carries the same retry
        // action, so it could be retried in turn.
        QCOMPARE(h.tasks().size(), 2);
        QCOMPARE(h.tasks().constFirst().status, NORVELLETaskStatus::succeeded);
        QCOMPARE(h.tasks().constFirst().retryAction, u"generateChapterOutline"_s);
        QCOMPARE(h.tasks().constLast(), failed);
        QCOMPARE(h.vault.read(h.relative(f.outline)), kThinOutline.toUtf8());
    }

    void aRetryForAnOutlineOutsideTheVaultIsRefused()
    {
        Harness h;
        QVERIFY(h.listen());
        NORVELLETaskRecord task;
        task.id = u"task-outside"_s;
        task.status = NORVELLETaskStatus::failed;
        task.title = u"补齐章节细纲"_s;
        task.retryAction = u"generateChapterOutline"_s;
        // The leading .. takes the path out of the vault. A stored task is plain data read from a
        // file, so its path has to be checked before use.
        task.relatedPath = u"../别处/第05章_细纲.md"_s;
        // Placed at the front, where the newest task belongs, so that it is the latest failed one.
        h.center.taskCenter.modify([&](NORVELLETaskCenterStore &store) { store.tasks.prepend(task); });
        h.center.retryLatestFailedTask();
        QCOMPARE(h.center.taskCenterStatus(), u"无法重试：细纲文件不在当前 Vault"_s);
        QVERIFY(settledBeforeNextRequest(h.server));
        // The refusal comes before any request is sent, and no new task is added for it.
        QCOMPARE(h.sent(), 0);
        QCOMPARE(h.tasks().size(), 1);
    }

    // ---------------------------------------------------------------- the action and the accept

    // "把第5章细纲补齐" opens chapter 5's outline (unsaved edits included in
    // the base) and its proposal's accept writes that outline alone.
    void acceptWritesTheOutlineAlone()
    {
        Harness h;
        QVERIFY(h.listen());
        const auto made = h.chapters.ensureChapterWorkflowFiles(QString(), 5, true, true, true);
        QVERIFY(made);
        const QString outline = h.relative(made->outline);
        // The draft and the handoff record are created next to the outline; their bytes are kept
        // to show that the accept leaves them alone.
        const QByteArray draft = h.vault.read(h.relative(made->draft));
        const QByteArray handoff = h.vault.read(h.relative(made->handoff));
        QVERIFY(h.app.editor().openFile(made->outline));
        const QString edited = h.app.editor().currentEditorPlainText() + u"\n- 手写补充：码头\n"_s;
        // Goes through the editor's change handler, as typing does, so the dirty flag follows from
        // the edit and is not set by hand. The file on disk still has the old text.
        h.app.editor().editorSourceTextDidChange(edited);
        QVERIFY(h.app.editor().isDirty());

        h.server.enqueue(chatAnswer(kAnswer));
        openChapterOutline(h.app, u"把第5章细纲补齐"_s, std::nullopt);
        QCOMPARE(h.app.editor().selectedURL(), made->outline);
        QTRY_VERIFY(h.review.aiReview().isPending());
        // The hash is that of the edited text: the base must be what the user sees in the editor.
        // Taken from disk, it would miss the handwritten line and the accept would lose it
        // unnoticed.
        QCOMPARE(h.review.aiReview().baseDocumentHash, Hashing::sha256Hex(edited));
        QCOMPARE(h.review.aiReview().targetFilePath, outline);

        // The accept writes the whole answer in place of the outline, after a backup of the
        // earlier file has been made.
        QVERIFY(h.review.acceptAIReview());
        QCOMPARE(TextUnits::trimmed(QString::fromUtf8(h.vault.read(outline))), TextUnits::trimmed(kAnswer));
        // The path is relative to the vault, which is why it is resolved with vault.path before
        // the file is looked for.
        const std::optional<QString> backup = h.review.lastAppliedAIReview().backupPath;
        QVERIFY(backup && !backup->isEmpty());
        QVERIFY(QFileInfo::exists(h.vault.path(*backup)));
        QCOMPARE(h.vault.read(h.relative(made->draft)), draft);
        QCOMPARE(h.vault.read(h.relative(made->handoff)), handoff);
    }

    // The outline changed on disk after the call: the proposal no longer fits it.
    void anOutlineEditedOnDiskMeanwhileIsKept()
    {
        Harness h;
        QVERIFY(h.listen());
        const ChapterWorkflowFiles f = h.files(5);
        h.writeOutline(f, kThinOutline.toUtf8());
        h.server.enqueue(chatAnswer(kAnswer));
        openChapterOutline(h.app, u"把第5章细纲补齐"_s, std::nullopt);
        QTRY_VERIFY(h.review.aiReview().isPending());
        // Differs from the proposal's base text, so the hash stored with the proposal no longer
        // matches the outline.
        const QByteArray outside = "# 第5章细纲\n\n- 别处改过的细纲\n";
        h.writeOutline(f, outside);
        // Stands for the user coming back to the app after editing the file elsewhere.
        h.app.shell().returnToForeground();
        // A refused accept returns false, keeps the proposal pending and leaves the outside edit
        // on disk, so neither version is lost.
        QVERIFY(!h.review.acceptAIReview());
        QVERIFY(h.review.aiReview().isPending());
        QCOMPARE(h.vault.read(h.relative(f.outline)), outside);
    }

    // The supervisor hands an outline fill request to the chapter action once the connection is ready.
    void theAssistantHandsAnOutlineFillToTheAction()
    {
        Harness h;
        QVERIFY(h.listen());
        h.server.enqueue(chatAnswer(kAnswer));
        // The chat input is filled and sent like a typed message; the supervisor must recognise
        // the request and take the chapter number from it.
        h.app.chat().aiChatInput = u"把第5章细纲补齐"_s;
        sendAssistantRequest(h.app);
        QTRY_VERIFY(h.review.aiReview().isPending());
        QCOMPARE(h.review.aiReview().sourceAction, u"章节细纲补全提案"_s);
        QCOMPARE(h.review.aiReview().targetFilePath, h.relative(h.files(5).outline));
        // One request in all: the supervisor passes the fill request on without asking the model
        // first.
        QCOMPARE(h.sent(), 1);
    }
};

// The core application supplies the event loop that the scripted server and the qWait calls depend
// on.
QTEST_GUILESS_MAIN(TestChapterOutlineCompletion)
#include "tst_chapter_outline_completion.moc"
