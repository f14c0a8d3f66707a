/*
 * Runs the AI check of a rule pack folder against a scripted HTTP server and follows it from start
 * to end. A started check reads the pack's Markdown files, sends them in one chat request, and
 * reports back through the status and result held by SkillsTopic. A test prepares the server's
 * answer first, starts the check, and then waits in a QTRY macro, because the reply arrives
 * through the event loop. The end of a run is seen as the run pointer turning null, after which
 * the tests look at what the run left in the history, the runtime state and the task center.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "ai/provider/AIProviderTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "app/Clock.h"
#include "skills/SkillsTopic.h"
#include "support/AppDataHome.h"
#include "support/ScriptedProvider.h"
#include "tasks/TaskCenterTopic.h"
#include "vault/HistoryTopic.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// The provider is set up with this key and the server error body in failures_data() repeats it, so
// a result text that contains it means the key reached the writer's screen.
const QString kKey = u"sk-scaffold-review-0123456789abcdef"_s;
// The prompt is compared in full with the sent message in answered(), so a change to its wording,
// numbering or line breaks has to be made here too.
const QString kTask = u"任务：检核一个 Norvelle 规则包脚手架是否完整、可迁移、命名清晰，并指出缺口。\n\n请按以下格式输出：\n"
                      u"1. 结构是否完整\n2. 命名和文件分工是否合理\n3. 还缺哪些关键规则\n4. 哪些内容存在重复或冲突\n"
                      u"5. 是否可以投入使用，以及最小修订建议"_s;

// The user message of a chat request.
QString userMessage(const QByteArray &body)
{
    // A body that is not a JSON object gives an empty array here, so the function returns an empty
    // string and the comparison in the test fails instead of the helper.
    const QJsonArray messages = QJsonDocument::fromJson(body).object().value(u"messages"_s).toArray();
    for (const QJsonValue &message : messages) {
        if (message.toObject().value(u"role"_s).toString() == u"user")
            return message.toObject().value(u"content"_s).toString();
    }
    return {};
}

// A vault with a confirmed provider on a scripted server and a pack folder to check.
struct Harness : ScriptedProvider {
    // The base is built before the members below, which is why they can already take the skills
    // topic and the vault path from it.
    Harness()
        : ScriptedProvider(kKey)
    {}
    SkillsTopic &skills = app.skills();
    QString folder = vault.path(u"skills/check-me"_s);

    // Hides the base's listen() and calls it in the middle. A test calls this one before starting
    // a check; if the server does not come up, it returns false and the pack's SKILL.md is not
    // written.
    bool listen()
    {
        vault.vault().loadProjectMetadata();
        if (!ScriptedProvider::listen())
            return false;
        vault.writeText(u"skills/check-me/SKILL.md"_s, u"# 包\n"_s);
        return true;
    }
    // True before a check has started as well as after it has ended, so waiting on it means
    // something only once a check was started.
    bool idle() const { return skills.skillScaffoldReviewRun == nullptr; }
};

} // namespace

class TestSkillScaffoldReview : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls init() before each test function and again for each data row, so both rows of
    // failures() get their own call.
    void init() { QVERIFY(useFreshApplicationFolder(m_data)); }

    // What the model reads: the folder's Markdown files in natural order,
    // hidden files and subfolders left out, each cut after 6000 characters.
    void reviewContent()
    {
        QTemporaryDir dir;
        // Exactly at the limit: the expected text holds this file whole and without the cut mark.
        const QString whole = u"甲"_s.repeated(6000);
        // Counted in characters this is 5999 + 1 + 1 = 6001, so one is cut. In UTF-16 units it is
        // 6002, because the emoji takes two, and a cut after 6000 units would split the emoji in
        // half.
        const QString longer = u"乙"_s.repeated(5999) + u"😀丙"_s;
        writeTestFile(dir.filePath(u"第10章.md"_s), longer.toUtf8());
        writeTestFile(dir.filePath(u"第2章.md"_s), whole.toUtf8());
        // The upper-case suffix still counts as Markdown, and the heading keeps the name as it is
        // on disk.
        writeTestFile(dir.filePath(u"第3章.MD"_s), "短");
        writeTestFile(dir.filePath(u".隐藏.md"_s), "隐藏");
        writeTestFile(dir.filePath(u"子/内.md"_s), "子文件夹");
        writeTestFile(dir.filePath(u"备注.txt"_s), "不是 Markdown");
        // These bytes are not valid UTF-8. The file is still listed, with its heading and no text
        // under it.
        writeTestFile(dir.filePath(u"第99章.md"_s), "\xff\xfe");
        // Natural order gives 2, 3, 10, 99, where a plain string sort would put chapter 10 first.
        // A blank line separates the blocks, and the cut mark stands inside the block of the file
        // that was cut.
        QCOMPARE(SkillsTopic::skillScaffoldReviewContent(dir.path()),
                 u"### 第2章.md\n"_s + whole + u"\n\n### 第3章.MD\n短\n\n### 第10章.md\n"_s +
                     u"乙"_s.repeated(5999) + u"😀\n\n[已截断]\n\n### 第99章.md\n"_s);
        // A folder that does not exist gives an empty text.
        QCOMPARE(SkillsTopic::skillScaffoldReviewContent(dir.filePath(u"没有"_s)), QString());
    }

    void withoutAFolder()
    {
        VaultFixture vault;
        SkillsTopic &skills = vault.model().skills();
        // A path made of blanks counts as no folder at all, so the call ends with a hint and needs
        // no provider.
        skills.generatedSkillDirectoryPath = u"  "_s;
        skills.reviewGeneratedSkillScaffold();
        QCOMPARE(skills.skillScaffoldStatus(), u"请先生成新的规则包模板"_s);
    }

    // The answer, trimmed, is the result; the run leaves one record.
    void answered()
    {
        Harness h;
        QVERIFY(h.listen());
        h.server.enqueue(ScriptedHttpResponse::json(200, chatCompletionAnswer(u"\n  结构完整，可以使用。 \n"_s)));
        h.skills.generatedSkillDirectoryPath = h.folder;
        const QString statusBefore = h.app.taskCenter().taskCenterStatus();
        h.skills.reviewGeneratedSkillScaffold();
        // The status is set inside the call itself. No event loop has run yet, so the queued
        // answer cannot have arrived.
        QCOMPARE(h.skills.skillScaffoldStatus(), u"AI 正在检查规则包模板..."_s);
        QTRY_COMPARE(h.skills.skillScaffoldStatus(), u"规则包检查完成"_s);
        QCOMPARE(h.skills.skillReviewResult(), u"结构完整，可以使用。"_s);
        QCOMPARE(h.sent(), 1);
        // The message has two parts, the task and then the folder's content in the form
        // reviewContent() checks. The request is read back from the server, so this is what was
        // really sent.
        QCOMPARE(userMessage(h.server.requests().last().body),
                 u"### 用户任务\n"_s + kTask + u"\n\n### Skill 脚手架内容\n### SKILL.md\n# 包\n"_s);
        const QList<PromptHistoryEntry> records = h.app.history().promptHistory();
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.first().action, u"规则包模板检查"_s);
        QCOMPARE(records.first().status, u"成功"_s);
        QVERIFY(!h.app.aiRuns().isGenerating());
        QCOMPARE(h.app.aiRuns().activeAIOperationName, QString());
        QVERIFY(h.idle());
        // The check is a foreground run of its own: no task-center task.
        QVERIFY(h.app.taskCenter().taskCenter().tasks.isEmpty());
        QCOMPARE(h.app.taskCenter().taskCenterStatus(), statusBefore);
    }

    // The admission asks, and refuses, under the check's own title.
    void aRefusedAdmissionNamesTheCheck()
    {
        Harness h;
        QVERIFY(h.listen());
        // The cooldown ends 600 seconds from now. The state keeps seconds while Qt gives
        // milliseconds, hence the division.
        h.app.aiRuns().aiModelRuntimeState.modify([](AIModelRuntimeState &state) {
            state.cooldownUntilEpoch = double(Clock::now().toMSecsSinceEpoch()) / 1000.0 + 600;
        });
        // Takes the folder as an argument, so generatedSkillDirectoryPath need not be set as it is
        // in answered().
        h.skills.startSkillScaffoldReview(h.folder);
        // Checked without waiting: a refusal ends within the call and no request leaves.
        QVERIFY(h.idle());
        QCOMPARE(h.sent(), 0);
        const QList<AIModelRuntimeRequestRecord> &refused = h.app.aiRuns().aiModelRuntimeState().queue;
        QVERIFY(!refused.isEmpty());
        QCOMPARE(refused.constLast().title, u"AI 检核规则包模板"_s);
        QVERIFY(h.app.taskCenter().taskCenter().tasks.isEmpty());
    }

    void failures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // The message carries the key on purpose, which gives the check for it in failures()
        // something to find.
        QTest::newRow("server error") << 500 << QByteArray("{\"error\":{\"message\":\"boom " + kKey.toUtf8() + "\"}}");
        // The HTTP status says success, so here the failure has to come from reading the body.
        QTest::newRow("garbage") << 200 << QByteArray("<html>not json</html>");
    }
    // A failed check says so, with the gateway's message and no key; the pack
    // stays as it was and no record is left.
    void failures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        Harness h;
        QVERIFY(h.listen());
        // The responder ignores the request and gives the same reply to any, so a repeated request
        // would fail in the same way.
        h.server.setResponder([status, body](const RecordedHttpRequest &) {
            return ScriptedHttpResponse::json(status, body);
        });
        // An old result is put in first. Without it the test could not tell a message written by
        // the failure from one left standing.
        h.skills.skillReviewResult = u"旧结果"_s;
        h.skills.startSkillScaffoldReview(h.folder);
        QTRY_VERIFY_WITH_TIMEOUT(h.idle(), 20000);
        QCOMPARE(h.skills.skillScaffoldStatus(), u"规则包检查失败"_s);
        QVERIFY(!h.skills.skillReviewResult().isEmpty());
        QVERIFY(h.skills.skillReviewResult() != u"旧结果"_s);
        QVERIFY(!h.skills.skillReviewResult().contains(kKey));
        QCOMPARE(h.vault.read(u"skills/check-me/SKILL.md"_s), QByteArray("# 包\n"));
        QVERIFY(h.app.history().promptHistory().isEmpty());
        QVERIFY(!h.app.aiRuns().isGenerating());
    }

    // Stop cancels the check; the earlier result stays and nothing is recorded.
    void stopKeepsTheEarlierResult()
    {
        Harness h;
        QVERIFY(h.listen());
        ScriptedHttpResponse answer = ScriptedHttpResponse::json(200, chatCompletionAnswer(u"迟到的答案"_s));
        // The server holds this answer back until releaseStalled(), so the check is still running
        // when it is cancelled.
        answer.stall = true;
        h.server.enqueue(answer);
        h.skills.skillReviewResult = u"旧结果"_s;
        h.skills.startSkillScaffoldReview(h.folder);
        // Waiting for the request to reach the server makes the cancel hit a check that is under
        // way, not one about to send.
        QTRY_COMPARE(h.sent(), 1);
        QVERIFY(h.app.aiRuns().isGenerating());
        h.app.aiRuns().cancelActiveAIRequest(true);
        QTRY_VERIFY(h.idle());
        // The held answer is let go only after the run has ended. If it could still reach the
        // result, the comparison with the old text below would fail.
        h.server.releaseStalled();
        QVERIFY(settledBeforeNextRequest(h.server));
        QCOMPARE(h.skills.skillScaffoldStatus(), u"规则包检查已取消"_s);
        QCOMPARE(h.skills.skillReviewResult(), u"旧结果"_s);
        QVERIFY(h.app.history().promptHistory().isEmpty());
        QVERIFY(!h.app.aiRuns().isGenerating());
    }

    // A foreground task that takes over while the check runs keeps its fields
    // when the replaced check ends.
    void aNewerForegroundTaskIsLeftAlone()
    {
        Harness h;
        QVERIFY(h.listen());
        ScriptedHttpResponse answer = ScriptedHttpResponse::json(200, chatCompletionAnswer(u"迟到的答案"_s));
        answer.stall = true;
        h.server.enqueue(answer);
        h.skills.startSkillScaffoldReview(h.folder);
        QTRY_COMPARE(h.sent(), 1);
        CancellationToken newer;
        // Nothing cancels the check explicitly here; registering another task in its place is what
        // ends it.
        h.app.aiRuns().registerActiveAITask(newer, u"别的任务"_s, u"task-newer"_s, u"request-newer"_s);
        QTRY_VERIFY(h.idle());
        QCOMPARE(h.skills.skillScaffoldStatus(), u"规则包检查已取消"_s);
        // In answered() the end of a run clears the operation name. Here the name belongs to the
        // newer task, so the ending check must not clear it.
        QCOMPARE(h.app.aiRuns().activeAIOperationName, u"别的任务"_s);
        QCOMPARE(h.app.aiRuns().activeAITaskCenterID, std::optional<QString>(u"task-newer"_s));
        QVERIFY(!newer.isCancelled());
        h.server.releaseStalled();
    }

    // With a key configured, creating a pack starts its check.
    void creatingStartsTheCheck()
    {
        Harness h;
        QVERIFY(h.listen());
        h.server.enqueue(ScriptedHttpResponse::json(200, chatCompletionAnswer(u"新包可用"_s)));
        // No folder is set beforehand: the pack is created and its check started in the one call,
        // and the announcement is there when it returns.
        h.skills.createSkillScaffold();
        QCOMPARE(h.skills.skillScaffoldStatus(), u"AI 正在检查规则包模板..."_s);
        QTRY_COMPARE(h.skills.skillScaffoldStatus(), u"规则包检查完成"_s);
        QCOMPARE(h.skills.skillReviewResult(), u"新包可用"_s);
        // The leading line break shows that another block comes before this one in the message.
        QVERIFY(userMessage(h.server.requests().last().body).contains(u"\n### Synopsis.md\n# 主纲要\n"_s));
    }

private:
    QTemporaryDir m_data;
};

QTEST_GUILESS_MAIN(TestSkillScaffoldReview)
#include "tst_skill_scaffold_review.moc"
