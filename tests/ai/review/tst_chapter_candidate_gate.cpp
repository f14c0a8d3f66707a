/*
 * Tests how a generated chapter is accepted: validation by a model, one repair if that fails, and
 * drafting in segments with a length repair at the end. A harness routes each request by a heading
 * in its prompt and takes the next answer from that route's queue, so a test scripts a whole
 * conversation by filling queues before it starts a run. The recorded routes then show which steps
 * ran and in what order. Runs are asynchronous, and the tests wait for them to finish before
 * reading results, task logs or history. Other tests call the contract, planning and cleaning
 * functions directly, without a server.
 */
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSignalSpy>
#include <QTest>

#include "ai/provider/AIProviderTopic.h"
#include "ai/review/ChapterCandidateGate.h"
#include "ai/review/ChapterCandidateParsing.h"
#include "ai/review/ChapterDraftChunking.h"
#include "app/TextUnits.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "skills/SkillsTopic.h"
#include "skills/WritingTaskPrompt.h"
#include "support/ScriptedProvider.h"
#include "support/VaultFixture.h"
#include "tasks/TaskCenterTopic.h"
#include "vault/HistoryTopic.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// Also planted in a provider error further down, to prove that it does not leak into prompts or
// stored files.
const QString kKey = u"sk-gate-test-0123456789abcdef"_s;

// The four kinds of model request the gate and chunked drafting send, told
// apart by a heading only that prompt carries.
QString routeOf(const QByteArray &body)
{
    // Searches the raw request body for UTF-8 bytes. The first match wins, so a body with two of
    // these headings would take the earlier route.
    if (body.contains(QByteArrayLiteral("# 长度合约修复")))
        return u"length"_s;
    if (body.contains(QByteArrayLiteral("## 本轮片段职责")))
        return u"segment"_s;
    if (body.contains(QByteArrayLiteral("## 验收失败清单")))
        return u"repair"_s;
    if (body.contains(QByteArrayLiteral("## 待验收候选正文")))
        return u"validator"_s;
    // No test fills a queue for this route, so an unrecognised prompt gets the harness's error
    // answer and shows up in the route list.
    return u"other"_s;
}

// A blank answer as the /responses endpoint can give it (chat completions
// refuse blank content before it reaches the caller).
ScriptedHttpResponse blankResponsesAnswer()
{
    return ScriptedHttpResponse::json(200, QByteArrayLiteral("{\"output_text\": \" \\n \"}"));
}

ScriptedHttpResponse verdict(bool passed, const QString &summary)
{
    // The verdict is JSON inside the text of a chat answer, so it is serialised twice. The issue
    // list stays empty, which leaves the passed flag and the summary as the model's whole
    // judgement.
    const QJsonObject object{{u"passed"_s, passed}, {u"summary"_s, summary}, {u"issues"_s, QJsonArray()}};
    return chatAnswer(QString::fromUtf8(QJsonDocument(object).toJson()));
}

// Works on its own copy of the response and marks it to be held back until the test calls
// releaseStalled().
ScriptedHttpResponse stalled(ScriptedHttpResponse response)
{
    response.stall = true;
    return response;
}

ChapterCandidateContract contractWith(const QString &targetLength)
{
    ChapterCandidateContract contract;
    contract.chapterLabel = u"第3章"_s;
    contract.chapterTitle = u"雨夜"_s;
    contract.targetLength = targetLength;
    // The range is derived from the same text, so the two cannot disagree: "3000-4000字" gives 3000
    // to 4000, while a text without a number, such as "写完整", gives no range.
    contract.targetLengthRange = targetLengthRange(targetLength);
    contract.userPrompt = u"写完整章节"_s;
    return contract;
}

// Holds a vault, a server and the answer queues for one test. The responder captures this object's
// address, so a harness must stay where it was created.
struct Harness {
    VaultFixture vault;
    ScriptedHttpServer server;
    // Refers into the vault, which is therefore declared first and destroyed last.
    AppModel &app = vault.model();
    // Routes in order of arrival, the main evidence of which steps a run took.
    QStringList routes;
    // Answers by route, taken from the front. Two validator answers are thus the first validation
    // and the one after the repair.
    QMap<QString, QList<ScriptedHttpResponse>> answers;
    // Handed to the runs; cancelling it stands for the stop button.
    CancellationToken token;
    // Stop is pressed when a request of this route arrives.
    QString stopOn;

    bool listen()
    {
        if (!server.listen())
            return false;
        app.aiProvider().apiKey = kKey;
        server.setResponder([this](const RecordedHttpRequest &request) {
            const QString route = routeOf(request.body);
            routes.append(route);
            // The token is cancelled before the answer is returned, so the stop falls while the
            // run is still waiting for this request.
            if (route == stopOn)
                token.cancel();
            QList<ScriptedHttpResponse> &queue = answers[route];
            // An exhausted queue answers with status 599, so a request the test did not plan for
            // turns into a visible failure instead of a hang.
            return queue.isEmpty() ? ScriptedHttpResponse::json(599, "{}") : queue.takeFirst();
        });
        return true;
    }
    // Straight to chat completions (one request a call), or /responses first.
    OpenAIResponsesClient client(bool chatCompletions = true) const
    {
        OpenAIResponsesClient c;
        c.apiKey = kKey;
        c.baseURL = server.url(u"/v1"_s).toString();
        c.model = u"gpt-test"_s;
        c.maxOutputTokens = 1200;
        // With false the preferred path stays unset, which lets blankResponsesAnswer reach the
        // caller through /responses.
        if (chatCompletions)
            c.preferredEndpointPath = u"/chat/completions"_s;
        return c;
    }
    QString beginTask()
    {
        // The runs write their checkpoints and logs to the task with this id.
        return app.taskCenter().beginTask(NORVELLETaskKind::aiGeneration, u"生成章节"_s, QString(), u"gpt-test"_s,
                                          u"generateToEditor"_s, {});
    }
    const NORVELLETaskRecord &task(const QString &id) const
    {
        const TaskCenterTopic &center = app.taskCenter();
        // The id must come from beginTask on this harness: the index is an optional that is
        // dereferenced directly.
        return center.taskCenter().tasks.at(*center.findTaskIndex(id));
    }
    QStringList checkpoints(const QString &id, const QString &stage) const
    {
        QStringList out;
        for (const NORVELLETaskCheckpoint &checkpoint : task(id).checkpoints) {
            if (checkpoint.stage == stage)
                out.append(checkpoint.label + u'|' + rawValue(checkpoint.status));
        }
        return out;
    }
    QStringList logs(const QString &id, const QString &stage) const
    {
        QStringList out;
        for (const NORVELLETaskLogEntry &entry : task(id).logs) {
            if (entry.stage == stage)
                out.append(entry.message);
        }
        return out;
    }
    // Prompt-history actions, oldest first.
    QStringList historyActions() const
    {
        QStringList out;
        // The topic keeps the newest entry first; prepending turns the order round.
        for (const PromptHistoryEntry &entry : app.history().promptHistory())
            out.prepend(entry.action);
        return out;
    }
    // Gives the raw JSON, not the decoded prompt. A line break in a prompt therefore appears as a
    // backslash and an n, and searches must be written that way.
    QString requestBody(qsizetype index) const { return QString::fromUtf8(server.requests().at(index).body); }
};

template <typename Run>
bool waitFor(Run &run)
{
    // Runs the event loop while waiting, which both the local server and the run depend on. A
    // template, because the gate run and the drafting run are separate types that both offer
    // isFinished().
    return QTest::qWaitFor([&run] { return run.isFinished(); }, 20000);
}

bool hasIssue(const ChapterCandidateGateReport &report, const QString &level, const QString &category,
              const QString &detailStart)
{
    // The detail is matched by its beginning, since what follows can hold counts or a provider's
    // error text.
    return std::any_of(report.issues.begin(), report.issues.end(), [&](const ChapterCandidateGateIssue &issue) {
        return issue.level == level && issue.category == category && issue.detail.startsWith(detailStart);
    });
}

} // namespace

class TestChapterCandidateGate : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void passOnTheFirstValidation()
    {
        Harness h;
        QVERIFY(h.listen());
        h.answers[u"validator"_s] = {verdict(true, u"可以交付"_s)};
        const QString taskID = h.beginTask();
        // 3000 characters meet the target of about 3000, so the local checks find nothing and the
        // model's verdict decides alone.
        const QString candidate = QString(3000, u'雨');
        ChapterCandidateGateRun run(h.app, candidate, contractWith(u"3000字左右"_s), h.client(), h.token, taskID);
        run.start();
        QVERIFY(waitFor(run));
        // A single request: a passing verdict leads to neither a repair nor a second validation.
        QCOMPARE(h.routes, QStringList{u"validator"_s});
        QCOMPARE(run.finalText(), candidate);
        QVERIFY(run.report().passed);
        QVERIFY(!run.report().repairedOnce);
        QVERIFY(!run.wasStopped());
        QCOMPARE(h.checkpoints(taskID, u"验收门"_s), QStringList{u"章节候选验收完成|已完成"_s});
        QCOMPARE(h.historyActions(), QStringList{u"章节候选自动验收"_s});
        // The validator saw the contract, the local findings and the candidate.
        const QString body = h.requestBody(0);
        QVERIFY(body.contains(u"# 章节候选合约"_s));
        QVERIFY(body.contains(u"本地硬检查暂未发现阻断项。"_s));
    }

    void failRepairPass()
    {
        Harness h;
        QVERIFY(h.listen());
        // 100 characters longer than the candidate, so the character count in the logs shows which
        // text was validated.
        const QString repaired = QString(3100, u'晴');
        h.answers[u"validator"_s] = {verdict(false, u"缺少必须节点"_s), verdict(true, u"修好了"_s)};
        h.answers[u"repair"_s] = {chatAnswer(repaired)};
        const QString taskID = h.beginTask();
        ChapterCandidateGateRun run(h.app, QString(3000, u'雨'), contractWith(u"3000字左右"_s), h.client(), h.token,
                                    taskID);
        run.start();
        QVERIFY(waitFor(run));
        QCOMPARE(h.routes, (QStringList{u"validator"_s, u"repair"_s, u"validator"_s}));
        QCOMPARE(run.finalText(), repaired);
        QVERIFY(run.report().passed);
        QVERIFY(run.report().repairedOnce);
        QCOMPARE(h.checkpoints(taskID, u"验收门"_s),
                 (QStringList{u"章节候选验收完成|失败"_s, u"修复后验收完成|已完成"_s}));
        const QStringList logs = h.logs(taskID, u"验收门"_s);
        // Two lines for each validation, its start and its result, plus one between them that
        // announces the repair.
        QCOMPARE(logs.size(), 5);
        QCOMPARE(logs[0], u"章节候选验收门：检查字数、canon、去 AI、章节任务和格式。"_s);
        QCOMPARE(logs[1], u"章节候选验收完成：自动验收未通过：3000 个非空白字符，0 条提示。缺少必须节点"_s);
        QCOMPARE(logs[2], u"章节候选验收未通过，按失败清单进行一次定向修复。"_s);
        QCOMPARE(logs[3], u"修复后再验收：检查字数、canon、去 AI、章节任务和格式。"_s);
        // The count has moved from 3000 to 3100, so the second validation measured the repaired
        // text.
        QCOMPARE(logs[4], u"修复后验收完成：自动验收通过；已做一次定向修复：3100 个非空白字符，0 条提示。修好了"_s);
        QCOMPARE(h.historyActions(),
                 (QStringList{u"章节候选自动验收"_s, u"章节候选定向修复"_s, u"章节候选修复后验收"_s}));
        // The repair carried the failure list; the second validation the repaired text.
        QVERIFY(h.requestBody(1).contains(u"缺少必须节点"_s));
        QVERIFY(h.requestBody(2).contains(repaired));
    }

    void validatorFailureStillRepairs()
    {
        Harness h;
        QVERIFY(h.listen());
        // The error message repeats the API key, as a provider might echo it, so this one case
        // covers both the failed call and the removal of the key.
        h.answers[u"validator"_s] = {
            ScriptedHttpResponse::json(500, "{\"error\":{\"message\":\"upstream down for " + kKey.toUtf8() + "\"}}"),
            verdict(true, u"好"_s)};
        h.answers[u"repair"_s] = {chatAnswer(QString(3050, u'晴'))};
        const QString taskID = h.beginTask();
        ChapterCandidateGateRun run(h.app, QString(3000, u'雨'), contractWith(u"3000字左右"_s), h.client(), h.token,
                                    taskID);
        run.start();
        QVERIFY(waitFor(run));
        // A validator call that fails counts as a failed validation and does not end the run: the
        // repair and the second validation still follow.
        QCOMPARE(h.routes, (QStringList{u"validator"_s, u"repair"_s, u"validator"_s}));
        QCOMPARE(h.checkpoints(taskID, u"验收门"_s),
                 (QStringList{u"章节候选验收失败|失败"_s, u"修复后验收完成|已完成"_s}));
        const QString repairPrompt = h.requestBody(1);
        // The failure itself becomes an entry in the repair prompt, together with the advice that
        // a person should look over the candidate.
        QVERIFY(repairPrompt.contains(u"自动验收调用失败："_s));
        QVERIFY(repairPrompt.contains(u"请人工复核候选是否符合章节合约。"_s));
        QVERIFY(!repairPrompt.contains(kKey));
        QVERIFY(run.report().passed);
        // No key in the task center or the run history.
        const QByteArray stored =
            h.vault.read(u".norvelle/task_center.json"_s) + h.vault.read(u".norvelle/prompt_history.jsonl"_s);
        // Missing files would make the search for the key pass without meaning, so the content
        // must not be empty.
        QVERIFY(!stored.isEmpty());
        QVERIFY(!stored.contains(kKey.toUtf8()));
    }

    void blankRepairKeepsTheCandidate()
    {
        Harness h;
        QVERIFY(h.listen());
        h.answers[u"validator"_s] = {verdict(false, u"偏题"_s)};
        h.answers[u"repair"_s] = {blankResponsesAnswer()};
        const QString taskID = h.beginTask();
        const QString candidate = QString(3000, u'雨');
        // client(false) is needed here, because a blank answer gets through on /responses alone.
        ChapterCandidateGateRun run(h.app, candidate, contractWith(u"3000字左右"_s), h.client(false), h.token, taskID);
        run.start();
        QVERIFY(waitFor(run));
        // There is no new text after a blank repair, so no second validation is requested.
        QCOMPARE(h.routes, (QStringList{u"validator"_s, u"repair"_s}));
        QCOMPARE(run.finalText(), candidate);
        QVERIFY(!run.report().passed);
        // The report stays that of the first verdict, with a warning added. repairedOnce remains
        // false because the candidate was not replaced.
        QCOMPARE(run.report().summary, u"偏题"_s);
        QVERIFY(!run.report().repairedOnce);
        QVERIFY(hasIssue(run.report(), u"warn"_s, u"定向修复"_s, u"定向修复返回为空"_s));
    }

    void stopWhileTheValidatorStalls()
    {
        Harness h;
        QVERIFY(h.listen());
        h.answers[u"validator"_s] = {stalled(verdict(false, u"偏题"_s))};
        // A usable repair is queued although none should be requested: a run that went on after
        // the stop would get an answer and add its route.
        h.answers[u"repair"_s] = {chatAnswer(QString(3000, u'晴'))};
        h.stopOn = u"validator"_s;
        const QString taskID = h.beginTask();
        const QString candidate = QString(3000, u'雨');
        ChapterCandidateGateRun run(h.app, candidate, contractWith(u"3000字左右"_s), h.client(), h.token, taskID);
        run.start();
        QVERIFY(waitFor(run));
        QVERIFY(run.wasStopped());
        // A stop gives back the candidate unchanged, but with a failing report, so it cannot pass
        // as accepted.
        QCOMPARE(run.finalText(), candidate);
        QVERIFY(!run.report().passed);
        QVERIFY(hasIssue(run.report(), u"fail"_s, u"验收门"_s, u"验收已被用户停止"_s));
        // The held verdict arrives after the run has ended. It must not set off a repair, and the
        // route list is checked once the server has settled.
        h.server.releaseStalled();
        QVERIFY(settledBeforeNextRequest(h.server));
        QCOMPARE(h.routes, QStringList{u"validator"_s});
        // A validation that was stopped leaves no entry in the prompt history.
        QVERIFY(h.historyActions().isEmpty());
    }

    void whichInstructionsGetAContract()
    {
        VaultFixture vault;
        AppModel &app = vault.model();
        // With no document selected this instruction is refused; the same words are accepted below
        // once a file is selected.
        QVERIFY(!shouldUseChapterCandidateGate(app, u"生成新章"_s));
        vault.writeText(u"笔记/灵感.md"_s, u"零散想法"_s);
        // The selected file is a note and not a chapter, so the instruction's wording decides in
        // the checks that follow.
        app.editor().selectedURL = vault.path(u"笔记/灵感.md"_s);
        QVERIFY(shouldUseChapterCandidateGate(app, u"把这一章写成完整章节"_s));
        QVERIFY(shouldUseChapterCandidateGate(app, u"生成新章"_s));
        QVERIFY(shouldUseChapterCandidateGate(app, u"本章写3000字"_s));
        // Polishing one paragraph is not a chapter task, even with a document selected.
        QVERIFY(!shouldUseChapterCandidateGate(app, u"润色这一段"_s));
    }

    // An outline that is not UTF-8 counts as empty; the handoff is still read.
    void unreadableOutlineCountsAsEmpty()
    {
        VaultFixture vault;
        // The bytes 0xFF and 0xFE cannot occur in UTF-8, so decoding already fails at the start.
        vault.write(u"01_正文卷/第3章_雨夜_细纲.md"_s, QByteArray("\xff\xfe\x00本章约 3000 字"));
        vault.writeText(u"01_正文卷/第3章_雨夜_交接.md"_s, u"必须交出名单。"_s);
        CurrentChapterContext context;
        context.chapterNumber = 3;
        context.outlineURL = vault.path(u"01_正文卷/第3章_雨夜_细纲.md"_s);
        context.handoffURL = vault.path(u"01_正文卷/第3章_雨夜_交接.md"_s);
        // The context is set by hand, so both files are found through these paths and not through
        // a scan of the vault.
        vault.chapters().currentChapterContext = context;
        const ChapterContractSources sources = chapterContractSources(vault.model(), u"写完整章节"_s, QString());
        QCOMPARE(sources.outlineText, QString());
        QCOMPARE(sources.handoffText, u"必须交出名单。"_s);
        const ChapterCandidateContract contract =
            makeChapterCandidateContract(vault.model(), u"写完整章节"_s, QString());
        // The handoff text becomes a required beat of the contract even though the outline gave
        // nothing.
        QVERIFY(contract.requiredBeats.contains(u"必须交出名单。"_s));
        // Neither the instruction nor the empty outline names a length, so the contract has no
        // range.
        QVERIFY(!contract.targetLengthRange);
    }

    // The style snapshot is the book's style memory once a style pack lies in
    // the vault's skills folder, whatever its folder is called before "-user-style".
    void styleMemoryWithABookStylePack()
    {
        VaultFixture vault;
        vault.vault().loadProjectMetadata();
        AppModel &app = vault.model();
        // Without a style pack the snapshot is a fixed sentence saying that none exists yet.
        QCOMPARE(makeChapterCandidateContract(app, u"写完整章节"_s, QString()).styleSnapshot,
                 u"当前 vault 尚未形成本书风格规则包。"_s);
        vault.writeText(u"00_大纲与设定/用户写作风格.md"_s, u"句子要长，动作连着动作。"_s);
        vault.writeText(u"skills/other-user-style/SKILL.md"_s, u"---\nname: other-user-style\n---\n# 风格"_s);
        // Loading comes after both files are written, so the new pack is known when the next
        // contract is made.
        app.skills().loadSkills();
        const QString style = makeChapterCandidateContract(app, u"写完整章节"_s, QString()).styleSnapshot;
        QVERIFY(style.startsWith(u"## Norvelle 去 AI 基础底座\n"_s));
        // The cut is made at 9000 graphemes, not UTF-16 units, so a character built from several
        // units is not split.
        QCOMPARE(style, TextUnits::graphemePrefix(bookStylePromptText(app), 9000));
        QVERIFY(bookStylePromptText(app).contains(u"## 当前项目个人写作风格\n句子要长，动作连着动作。\n\n## 当前项目去 AI 化规则\n"_s));
    }

    void contractCheckpoints()
    {
        Harness h;
        // The harness does not listen here: recording checkpoints sends no request.
        const QString taskID = h.beginTask();
        ChapterCandidateContract contract = contractWith(u"3000字左右"_s);
        // A title of spaces must not keep the checkpoints from being recorded.
        contract.chapterTitle = u"  "_s;
        // The note counts these three beats. forbiddenMoves stays empty, for which it names the
        // default restrictions instead of a number.
        contract.requiredBeats = {u"a"_s, u"b"_s, u"c"_s};
        recordChapterContractCheckpoints(h.app, taskID, contract, u"01_正文/第3章.md"_s, u"细纲.md"_s, QString());
        const QList<NORVELLETaskCheckpoint> &all = h.task(taskID).checkpoints;
        QList<NORVELLETaskCheckpoint> gate;
        for (const NORVELLETaskCheckpoint &checkpoint : all) {
            // Filters by stage, so checkpoints of other stages do not disturb the count and order
            // checked below.
            if (checkpoint.stage == u"章节门禁")
                gate.append(checkpoint);
        }
        // One checkpoint each for the outline, the locked sources and the write target, in that
        // order.
        QCOMPARE(gate.size(), 3);
        QCOMPARE(gate[0].label, u"章节细纲已检查"_s);
        QVERIFY(gate[0].note.endsWith(u"当前锁定 3 个必须节点、使用默认禁区。"_s));
        QCOMPARE(gate[0].artifactPath, u"细纲.md"_s);
        QCOMPARE(gate[1].label, u"上下文真源已锁定"_s);
        QCOMPARE(gate[2].label, u"写入边界已锁定"_s);
        QCOMPARE(gate[2].artifactPath, u"01_正文/第3章.md"_s);
        for (const NORVELLETaskCheckpoint &checkpoint : std::as_const(gate)) {
            QCOMPARE(checkpoint.chapterLabel, u"第3章"_s);
            QCOMPARE(checkpoint.status, NORVELLETaskCheckpointStatus::completed);
        }
    }

    // ---- Chunked drafting

    // A chunked draft skips the AI re-check: never passed, but only local
    // failures block it.
    void chunkedReports()
    {
        const ChapterCandidateContract contract = contractWith(u"3000字左右"_s);
        const ChapterCandidateGateReport clean = chunkedChapterCandidateGateReport(QString(3000, u'雨'), contract);
        // Even without an issue the report is not a pass, because no model has judged the text.
        // Callers tell this from a real failure by the empty list of acceptance issues.
        QVERIFY(!clean.passed);
        QVERIFY(clean.acceptanceGateIssues().isEmpty());
        QVERIFY(clean.skippedAIRecheck());
        QVERIFY(clean.summaryLine(3000).startsWith(u"AI 二次验收已跳过"_s));
        QVERIFY(clean.repairInstructions.isEmpty());

        // 1000 characters are far below the range for 3000, a local failure that blocks the draft
        // and fills the repair instructions.
        const ChapterCandidateGateReport tooShort = chunkedChapterCandidateGateReport(QString(1000, u'雨'), contract);
        QCOMPARE(tooShort.summary, u"分段候选已生成，本地硬检查发现阻断项，请人工复核。"_s);
        QVERIFY(tooShort.repairInstructions.startsWith(u"字数：候选约"_s));
        QCOMPARE(tooShort.acceptanceGateIssues().size(), 1);
        QCOMPARE(tooShort.acceptanceGateIssues().first().category, u"字数"_s);
    }

    void segmentPlan_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("outlineLength");
        QTest::addColumn<int>("segments");
        // Target and outline both influence the plan. For 3000-4000, an outline of 4000 gives
        // three segments, one of 5500 gives five and one of 6500 gives six. Without a target the
        // short outline gives five.
        QTest::newRow("8000, short outline") << u"8000字"_s << 100 << 6;
        QTest::newRow("6000-7000, outline 4000") << u"6000-7000字"_s << 4000 << 5;
        QTest::newRow("3000-4000, outline 4000") << u"3000-4000字"_s << 4000 << 3;
        QTest::newRow("3000-4000, outline 5500") << u"3000-4000字"_s << 5500 << 5;
        QTest::newRow("3000-4000, outline 6500") << u"3000-4000字"_s << 6500 << 6;
        QTest::newRow("no target, short outline") << u"写完整"_s << 100 << 5;
        QTest::newRow("no target, outline 6500") << u"写完整"_s << 6500 << 6;
    }

    void segmentPlan()
    {
        QFETCH(QString, target);
        QFETCH(int, outlineLength);
        QFETCH(int, segments);
        // The outline's content does not matter to these rows, just its length, so one repeated
        // character is enough.
        QCOMPARE(chunkedDraftSegmentPlan(QString(outlineLength, u'纲'), contractWith(target)).size(), segments);
    }

    // What a chapter commit lists as blocking: wider than the acceptance
    // gate, by the level's words in either language.
    void blockingIssuesOfACommit_data()
    {
        QTest::addColumn<QString>("level");
        QTest::addColumn<bool>("blocking");
        // Matching ignores case and accepts a Chinese word inside a longer level, as in the row
        // for 严重阻断.
        QTest::newRow("Blocker") << u"Blocker"_s << true;
        QTest::newRow("ERROR") << u"ERROR"_s << true;
        QTest::newRow("failed") << u"failed"_s << true;
        QTest::newRow("含阻断") << u"严重阻断"_s << true;
        QTest::newRow("失败") << u"失败"_s << true;
        QTest::newRow("warning") << u"warning"_s << false;
        QTest::newRow("提醒") << u"提醒"_s << false;
    }

    void blockingIssuesOfACommit()
    {
        QFETCH(QString, level);
        QFETCH(bool, blocking);
        const auto issue = [](const QString &issueLevel, const QString &category) {
            ChapterCandidateGateIssue made;
            made.level = issueLevel;
            made.category = category;
            return made;
        };
        ChapterCandidateGateReport report;
        // The tested level stands between one that is not listed and one that is, so the result
        // also shows that the order of the issues is kept.
        report.issues = {issue(u"info"_s, u"前"_s), issue(level, u"中"_s), issue(u"blocked"_s, u"后"_s)};
        QStringList categories;
        for (const ChapterCandidateGateIssue &blockingIssue : gateBlockingIssues(report))
            categories.append(blockingIssue.category);
        const QStringList expected = blocking ? QStringList{u"中"_s, u"后"_s} : QStringList{u"后"_s};
        QCOMPARE(categories, expected);
    }

    void segmentLengthBounds_data()
    {
        QTest::addColumn<QStringList>("finished");
        QTest::addColumn<qint64>("lower");
        QTest::addColumn<qint64>("upper");
        // The bounds depend on what is already written. Five segments of 1300 make 6500, which
        // leaves 700 to 1720 for the sixth. Three of 5000 make 15000, well past the 8000 wanted,
        // and the bounds drop to a small positive minimum instead of going below zero.
        QTest::newRow("first of six") << QStringList() << qint64(890) << qint64(1190);
        QTest::newRow("last with 6500 written") << QStringList(5, QString(1300, u'字')) << qint64(700) << qint64(1720);
        QTest::newRow("far beyond the range") << QStringList(3, QString(5000, u'字')) << qint64(120) << qint64(200);
    }

    void segmentLengthBounds()
    {
        QFETCH(QStringList, finished);
        QFETCH(qint64, lower);
        QFETCH(qint64, upper);
        const ChapterCandidateContract contract = contractWith(u"8000字"_s);
        // The last argument is the number of segments in the plan; how many are done follows from
        // the finished list.
        const std::optional<SegmentLengthBounds> bounds = chunkedSegmentLengthBounds(contract, finished, 6);
        // The optional must hold a value before it is dereferenced; this contract has a numeric
        // target, so bounds are expected.
        QVERIFY(bounds);
        QCOMPARE(bounds->lower, lower);
        QCOMPARE(bounds->upper, upper);
        const QString block = chunkedSegmentLengthBlock(contract, finished, 6);
        QVERIFY(block.contains(u"本段硬性长度合约："_s + QString::number(lower) + u'-' + QString::number(upper)));
        // Without a target there is nothing to share out, so the block suggests the same fixed
        // span whatever has been finished.
        QVERIFY(
            chunkedSegmentLengthBlock(contractWith(u"写完整"_s), finished, 6).contains(u"建议 1500—2300 个中文字符"_s));
    }

    // However large the book's texts, a segment prompt stays within bounds.
    void segmentPromptsStayBounded()
    {
        // The texts set here, with the outline and handoff below, come to more than 75000
        // characters, so the limit of 30000 holds only if the prompt builder shortens them.
        ChapterCandidateContract contract = contractWith(u"8000字"_s);
        contract.requiredBeats = QStringList(12, QString(220, u'必'));
        contract.forbiddenMoves = QStringList(12, QString(220, u'禁'));
        contract.canonSnapshot = QString(6000, u'规');
        contract.styleSnapshot = QString(9000, u'风');
        contract.storyBibleSnapshot = QString(3000, u'设');
        contract.currentExcerpt = QString(3000, u'文');
        contract.userPrompt = QString(500, u'任');
        // The context is built once and reused for all segments; what changes from prompt to
        // prompt is the finished text, the position and the length block.
        const QString context = chunkedDraftContextBlock(contract, QString(40000, u'纲'), QString(9000, u'交'));
        const QList<ChapterDraftSegment> plan = chunkedDraftSegmentPlan(QString(40000, u'纲'), contract);
        QStringList finished;
        // Segment numbers start at 1, so k - 1 segments are finished when prompt k is built.
        for (int k = 1; k <= plan.size(); ++k) {
            const QString prompt = chunkedSegmentPrompt(
                context, finished, k, plan, chunkedSegmentLengthBlock(contract, finished, int(plan.size())));
            QVERIFY2(TextUnits::graphemeCount(prompt) <= 30000, qPrintable(QString::number(prompt.size())));
            // Each round adds 9000 characters of finished text. Carried along in full, they would
            // break the limit after a few segments.
            finished.append(QString(9000, u'段'));
        }
    }

    void cleaning_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("cleaned");
        QTest::newRow("markdown fence") << u"```markdown\n雨落下来。\n```"_s << u"雨落下来。"_s;
        QTest::newRow("plain fence") << u"```\n雨落下来。\n```\n"_s << u"雨落下来。"_s;
        QTest::newRow("preamble line") << u"以下是第二段：\n雨落下来。"_s << u"雨落下来。"_s;
        // An opening line such as "以下是" is removed just when text follows it. Standing alone it is
        // the answer itself and has to stay.
        QTest::newRow("one line stays") << u"以下是雨。"_s << u"以下是雨。"_s;
        // The indent consists of full-width spaces, which Qt's trimmed() counts as whitespace.
        // Blank lines must therefore go without trimming the first paragraph.
        QTest::newRow("first paragraph keeps its indent")
            << u"\n　　雨落下来。\n\n　　风停了。\n"_s << u"　　雨落下来。\n\n　　风停了。"_s;
        QTest::newRow("indented prose in a fence") << u"```\n　　雨落下来。\n```"_s << u"　　雨落下来。"_s;
        QTest::newRow("preamble before indented prose") << u"以下是第二段：\n　　雨落下来。"_s << u"　　雨落下来。"_s;
    }

    void cleaning()
    {
        QFETCH(QString, answer);
        QFETCH(QString, cleaned);
        QCOMPARE(cleanChunkedModelOutput(answer), cleaned);
    }

    void segmentFailureKeepsFinishedSegments()
    {
        Harness h;
        QVERIFY(h.listen());
        // The second answer is fenced to show that segments are cleaned before they are kept; the
        // third fails with a gateway timeout.
        h.answers[u"segment"_s] = {chatAnswer(u"第一段正文。"_s), chatAnswer(u"```\n第二段正文。\n```"_s),
                                   ScriptedHttpResponse::json(504, "{\"error\":{\"message\":\"gateway timeout\"}}")};
        const QString taskID = h.beginTask();
        ChunkedChapterDraftRun run(h.app, contractWith(u"6000-7000字"_s), h.client(), h.token, taskID,
                                   h.app.history().promptRunStart());
        run.start();
        QVERIFY(waitFor(run));
        // Five segments for 6000-7000, of which the third fails, hence 3/5 in the message below.
        QCOMPARE(run.plan().size(), 5);
        QCOMPARE(run.ending(), ChunkedChapterDraftRun::Ending::partial);
        // The two finished segments survive the failure, joined by a blank line.
        QCOMPARE(run.partialText(), u"第一段正文。\n\n第二段正文。"_s);
        QVERIFY2(run.errorMessage().startsWith(u"分段生成 3/5 失败："_s), qPrintable(run.errorMessage()));
        // Three requests: the failed segment is not tried again and the fourth is not started.
        QCOMPARE(h.routes, QStringList(3, u"segment"_s));
        // Each segment saw the end of the one before.
        QVERIFY(h.requestBody(1).contains(u"## 上一片段末尾\\n第一段正文。"_s));
        const ChapterCandidateGateReport report =
            partialChapterCandidateGateReport(run.errorMessage(), run.partialText(), contractWith(u"6000-7000字"_s));
        // The drafting error comes first in the report, ahead of anything the checks find in the
        // partial text.
        QCOMPARE(report.issues.first().category, u"分段生成"_s);
        QVERIFY(report.summaryLine(10).startsWith(u"自动验收未通过"_s));
    }

    void failedLengthRepairKeepsTheAssembledChapter()
    {
        Harness h;
        QVERIFY(h.listen());
        // Three segments of 500 make 1500 characters, half the lower limit of 3000, so a length
        // repair has to follow.
        const QString part = QString(500, u'段');
        h.answers[u"segment"_s] = {chatAnswer(part), chatAnswer(part), chatAnswer(part)};
        h.answers[u"length"_s] = {ScriptedHttpResponse::json(504, "{\"error\":{\"message\":\"gateway timeout\"}}")};
        const QString taskID = h.beginTask();
        const ChapterCandidateContract contract = contractWith(u"3000-4000字"_s);
        ChunkedChapterDraftRun run(h.app, contract, h.client(), h.token, taskID, h.app.history().promptRunStart());
        run.start();
        QVERIFY(waitFor(run));
        // A failed repair does not reduce the draft to a partial one: all segments exist, so the
        // run counts as completed and keeps the joined text.
        QCOMPARE(run.ending(), ChunkedChapterDraftRun::Ending::completed);
        QCOMPARE(h.routes, (QStringList{u"segment"_s, u"segment"_s, u"segment"_s, u"length"_s}));
        QCOMPARE(run.text(), QStringList(3, part).join(u"\n\n"_s));
        QVERIFY(!run.lengthRepairFailure().isEmpty());
        // The repair asked for more room than a segment.
        const QJsonObject body = QJsonDocument::fromJson(h.server.requests().at(3).body).object();
        // The client was set up with 1200 tokens, so the length repair must raise the limit for
        // its own request.
        QCOMPARE(body.value(u"max_tokens"_s).toInt(), 4800);
        const QStringList lengthLogs = h.logs(taskID, u"长度合约"_s);
        QCOMPARE(lengthLogs.size(), 2);
        // The count of 1500 leaves out the blank lines between segments, and the target of 3500 is
        // the middle of 3000 and 4000.
        QCOMPARE(lengthLogs[0], u"长度合约修复 1/2：当前 1500，目标 3500，允许 3000-4000。"_s);
        // The numbering allows two attempts, but an error from the provider ends the repair after
        // the first.
        QVERIFY(lengthLogs[1].startsWith(u"长度合约修复 1/2 失败："_s));
        const ChapterCandidateGateReport report =
            chunkedChapterCandidateGateReport(run.text(), contract, run.lengthRepairFailure());
        // Two separate issues: the repair's failure is a warning, while the short text itself is
        // what blocks.
        QVERIFY(hasIssue(report, u"warn"_s, u"字数"_s, u"长度合约修复失败："_s));
        QVERIFY(hasIssue(report, u"fail"_s, u"字数"_s, u"候选约 1500"_s));
        QCOMPARE(h.historyActions().last(), u"章节分段合成"_s);
    }

    // Every segment opens with an indented paragraph, as the writer's text
    // does: the joined chapter keeps each opening indent.
    void segmentsKeepTheirOpeningIndent()
    {
        Harness h;
        QVERIFY(h.listen());
        // Three times 1100 is 3300, inside the range, so no length repair follows and the joined
        // text can be compared as it was drafted.
        const QString part = u"　　"_s + QString(1100, u'段');
        // The first answer also has line breaks around it, which must go while the indent stays.
        h.answers[u"segment"_s] = {chatAnswer(u"\n"_s + part + u"\n"_s), chatAnswer(part), chatAnswer(part)};
        ChunkedChapterDraftRun run(h.app, contractWith(u"3000-4000字"_s), h.client(), h.token, h.beginTask(),
                                   h.app.history().promptRunStart());
        run.start();
        QVERIFY(waitFor(run));
        QCOMPARE(run.ending(), ChunkedChapterDraftRun::Ending::completed);
        QCOMPARE(h.routes, QStringList(3, u"segment"_s));
        QCOMPARE(run.text(), QStringList(3, part).join(u"\n\n"_s));
    }

    void secondLengthRepair()
    {
        Harness h;
        QVERIFY(h.listen());
        const QString part = QString(500, u'段');
        h.answers[u"segment"_s] = {chatAnswer(part), chatAnswer(part), chatAnswer(part)};
        // A blank repair, unlike a provider error, leads to the second attempt, whose text is
        // within the range.
        h.answers[u"length"_s] = {blankResponsesAnswer(), chatAnswer(QString(3500, u'长'))};
        ChunkedChapterDraftRun run(h.app, contractWith(u"3000-4000字"_s), h.client(false), h.token, h.beginTask(),
                                   h.app.history().promptRunStart());
        run.start();
        QVERIFY(waitFor(run));
        QCOMPARE(run.ending(), ChunkedChapterDraftRun::Ending::completed);
        QCOMPARE(h.routes.count(u"length"_s), 2);
        // The repair replaces the whole assembled chapter; it is not added to it.
        QCOMPARE(run.text(), QString(3500, u'长'));
        // A successful second attempt leaves no failure behind for the report to mention.
        QVERIFY(run.lengthRepairFailure().isEmpty());
    }

    void stopDuringTheLengthRepair()
    {
        Harness h;
        QVERIFY(h.listen());
        const QString part = QString(500, u'段');
        h.answers[u"segment"_s] = {chatAnswer(part), chatAnswer(part), chatAnswer(part)};
        // The held answer would be a valid repair, so the run must end because of the stop and not
        // for lack of a good text.
        h.answers[u"length"_s] = {stalled(chatAnswer(QString(3500, u'长')))};
        h.stopOn = u"length"_s;
        ChunkedChapterDraftRun run(h.app, contractWith(u"3000-4000字"_s), h.client(), h.token, h.beginTask(),
                                   h.app.history().promptRunStart());
        run.start();
        QVERIFY(waitFor(run));
        // Here the ending is partial although every segment is done, unlike after a failed repair,
        // so a stopped run can be told from a finished one.
        QCOMPARE(run.ending(), ChunkedChapterDraftRun::Ending::partial);
        QVERIFY(run.wasStopped());
        QCOMPARE(run.partialText(), QStringList(3, part).join(u"\n\n"_s));
        // Releasing the answer after the end checks that a late repair neither changes the result
        // nor starts a second attempt.
        h.server.releaseStalled();
        QVERIFY(settledBeforeNextRequest(h.server));
        QCOMPARE(h.routes.count(u"length"_s), 1);
    }
};

// Nothing here opens a window, so an application without a GUI is enough and the tests run without
// a display.
QTEST_GUILESS_MAIN(TestChapterCandidateGate)
#include "tst_chapter_candidate_gate.moc"
