/*
 * Runs bootstrapNovelFromIdea against a scripted server and checks how a story idea turns into an
 * outline proposal waiting for review. A run makes or finds the outline file, opens a task and
 * sets the generating flag before it returns; the answer arrives later through the event loop, so
 * the tests check the immediate state directly and wait for the rest with QTRY macros. Answers
 * must be queued before the call. The refusal tests check the opposite: no task, no generating
 * flag and no request. Outcomes are read back from the chat, shell and provider status lines, the
 * task center, the prompt history and the review store.
 */
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include "ai/chat/ChatTopic.h"
#include "ai/provider/AIProviderTopic.h"
#include "ai/review/AIReviewTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/supervisor/IdeaBootstrap.h"
#include "app/Hashing.h"
#include "app/ShellTopic.h"
#include "app/TextUnits.h"
#include "editor/EditorTopic.h"
#include "support/ScriptedProvider.h"
#include "tasks/TaskCenterTopic.h"
#include "vault/HistoryTopic.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

const QString kKey = u"sk-idea-bootstrap-0123456789abcdef"_s;
// Where the outline is created when the vault has none; the tests also place their own unusable
// outline here.
const QString kSynopsis = u"00_大纲与设定/Synopsis.md"_s;

// Returns the content of the last entry in the request's messages. A body that is not JSON, or has
// no messages, gives an empty string, so the caller's contains() check fails instead of last()
// being called on an empty array.
QString sentUserText(const QByteArray &body)
{
    const QJsonArray messages = QJsonDocument::fromJson(body).object().value(u"messages"_s).toArray();
    return messages.isEmpty() ? QString() : messages.last().toObject().value(u"content"_s).toString();
}

// A count of zero gives an empty string. With a one-character unit such as 纲 the count is also the
// length in QChars, which is what the 9,000 limit is checked against.
QString repeated(QStringView unit, qsizetype count)
{
    QString text;
    for (qsizetype i = 0; i < count; ++i)
        text += unit;
    return text;
}

// The helpers read the app's state anew on each call, so they can be polled by the QTRY macros.
struct Harness : ScriptedProvider {
    Harness()
        : ScriptedProvider(kKey)
    {}
    TaskCenterTopic &center() { return app.taskCenter(); }
    qsizetype taskCount() { return center().taskCenter().tasks.size(); }
    // Also true before anything has started. It marks the end of a run only after
    // bootstrapNovelFromIdea has raised the generating flag, which it does before returning.
    bool ended() { return !app.aiRuns().isGenerating(); }
};

} // namespace

// The master-outline proposal made from a story idea.
class TestIdeaBootstrap : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void thePromptHoldsTheElevenSections()
    {
        // The empty third argument is the current outline; the prompt then has to carry the "暂无"
        // line in its place. The fourth is the title that heads the required sections.
        const QString prompt = ideaBootstrapPrompt(u"一个灯塔看守人"_s, kSynopsis, QString(), u"灯塔"_s);
        QVERIFY(prompt.startsWith(u"### 任务\n用户只有一个故事 IDEA。"_s));
        QVERIFY(prompt.contains(u"### 用户 IDEA\n一个灯塔看守人\n\n### 目标主纲要文件\n00_大纲与设定/Synopsis.md"_s));
        QVERIFY(prompt.contains(u"### 当前主纲要基底\n暂无。请从 IDEA 建立第一版主纲。\n\n### 输出边界\n"_s));
        QVERIFY(prompt.contains(u"### 必须包含的栏目\n# 灯塔 主纲要\n\n## 故事一句话\n"_s));
        // Counts second-level headings only: in "\n### " the character after "\n##" is another #,
        // not a space, so the prompt's own ### headings do not match.
        QCOMPARE(prompt.count(u"\n## "_s), 11);
        // The last section must also end the prompt; text appended after it would fail here.
        QVERIFY(prompt.endsWith(u"## 待作者确认\n列出信息不足时你做出的假设；每条都要能被作者一句话确认或推翻。"_s));
    }

    // Blank, a refused preflight: no task, nothing sent, nothing generating.
    void nothingStartsWithoutAnIdeaOrAI_data()
    {
        QTest::addColumn<QString>("idea");
        QTest::addColumn<bool>("online");
        QTest::addColumn<QString>("chatLine");
        // Spaces, a newline and a tab: an idea made only of whitespace counts as no idea.
        QTest::newRow("blank") << u" \n\t "_s << true << u"请先输入故事 IDEA"_s;
        QTest::newRow("offline") << u"一个灯塔看守人"_s << false << QString();
    }
    void nothingStartsWithoutAnIdeaOrAI()
    {
        QFETCH(QString, idea);
        QFETCH(bool, online);
        QFETCH(QString, chatLine);
        Harness h;
        QVERIFY(h.listen());
        h.app.aiProvider().onlineAIEnabled = online;
        bootstrapNovelFromIdea(h.app, idea);
        QCOMPARE(h.taskCount(), 0);
        QVERIFY(!h.app.aiRuns().isGenerating());
        // The refusal has to come before the outline file is made, or a refused run would leave a
        // new file in the vault.
        QVERIFY(!QFile::exists(h.vault.path(kSynopsis)));
        // The offline row leaves chatLine empty, so its status lines are not compared.
        if (!chatLine.isEmpty()) {
            QCOMPARE(h.app.chat().aiChatStatus(), chatLine);
            QCOMPARE(h.app.shell().statusText(), u"没有可展开的故事想法"_s);
        }
        // A request still on its way would not be counted yet, so the server is given time to
        // settle before zero is compared.
        QVERIFY(settledBeforeNextRequest(h.server));
        QCOMPARE(h.sent(), 0);
    }

    // The outline is made and registered before the call; the prompt cuts the
    // base at 9,000 characters, the review keeps all of it.
    void theIdeaBecomesAnOutlineProposal_data()
    {
        QTest::addColumn<bool>("hasOutline");
        QTest::newRow("no outline") << false;
        QTest::newRow("12000-character outline") << true;
    }
    void theIdeaBecomesAnOutlineProposal()
    {
        QFETCH(bool, hasOutline);
        Harness h;
        QVERIFY(h.listen());
        // 12,000 is above the prompt's limit of 9,000, so the cut text and the full text differ
        // and the prompt and the review can be told apart.
        const QString base = repeated(u"纲", 12000);
        if (hasOutline)
            h.vault.writeMainOutline(u"本书纲要.md"_s, base);
        ScriptedHttpResponse answer = ScriptedHttpResponse::json(200, chatCompletionAnswer(u"# 新主纲要"_s));
        // Holds the answer back briefly, since the checks right after the call describe a run
        // still in progress.
        answer.delayMs = 50;
        h.server.enqueue(answer);
        bootstrapNovelFromIdea(h.app, u"  一个灯塔看守人\n"_s);

        const QString target = hasOutline ? u"本书纲要.md"_s : kSynopsis;
        QVERIFY(QFile::exists(h.vault.path(target)));
        QCOMPARE(h.app.vault().mainOutlineRelativePath(), target);
        QCOMPARE(h.app.editor().selectedURL(), h.vault.path(target));
        QVERIFY(h.app.aiRuns().isGenerating());
        QCOMPARE(h.app.chat().aiChatStatus(), u"从 IDEA 建书：正在生成可审阅主纲"_s);
        QCOMPARE(h.taskCount(), 1);
        // A copy taken while the task is running. The final status has to be read from the task
        // center again, as is done further down.
        const NORVELLETaskRecord task = h.center().taskCenter().tasks.first();
        QCOMPARE(task.kind, NORVELLETaskKind::aiGeneration);
        QCOMPARE(task.title, u"从 IDEA 建书"_s);
        QCOMPARE(task.relatedPath, target);
        QCOMPARE(task.retryAction, u"bootstrapNovelFromIdea"_s);
        // The idea was passed with leading spaces and a trailing newline; the task keeps it
        // trimmed, ready for a retry.
        QCOMPARE(task.payload.value(u"idea"_s), u"一个灯塔看守人"_s);

        QTRY_VERIFY(h.ended());
        QCOMPARE(h.sent(), 1);
        const QString prompt = sentUserText(h.server.requests().last().body);
        const QString outlineText = QString::fromUtf8(h.vault.read(target));
        // With an existing outline exactly 9,000 characters must stand between the two headings;
        // 9,001 or 8,999 would break the match. Without one, the base is the whole file the run
        // has just created, read from disk so that its wording is not repeated here.
        const QString expectedBase = hasOutline ? repeated(u"纲", 9000) : outlineText;
        QVERIFY(prompt.contains(u"### 当前主纲要基底\n"_s + expectedBase + u"\n\n### 输出边界"_s));
        const AIGenerationReviewStore &review = h.app.aiReview().aiReview();
        QVERIFY(review.isPending());
        QCOMPARE(review.baseText, hasOutline ? base : outlineText);
        QCOMPARE(review.targetFilePath, target);
        // The hash covers the full base, all 12,000 characters in the long case, and not the part
        // that was sent.
        QCOMPARE(review.baseDocumentHash, Hashing::sha256Hex(review.baseText));
        QCOMPARE(h.app.aiProvider().aiStatus(), u"主纲候选已进入提案差异"_s);
        QCOMPARE(h.app.shell().statusText(), u"IDEA 已转为主纲候选"_s);
        QCOMPARE(h.center().taskCenter().tasks.first().status, NORVELLETaskStatus::succeeded);
        QCOMPARE(h.center().taskCenterStatus(), u"任务完成：故事 IDEA 已生成主纲候选，等待提案差异确认"_s);
        QCOMPARE(h.app.history().promptHistory().first().action, u"从 IDEA 建书"_s);
        // The outline on disk is what it was.
        QCOMPARE(QString::fromUtf8(h.vault.read(target)), hasOutline ? base : outlineText);
    }

    // Stops a run whose request has already reached the server, then lets the late answer go. That
    // answer must not open a review, add history or change the cancelled task.
    void aStopLeavesNoReviewAndNoHistory()
    {
        Harness h;
        QVERIFY(h.listen());
        ScriptedHttpResponse answer = ScriptedHttpResponse::json(200, chatCompletionAnswer(u"迟到"_s));
        answer.stall = true;
        h.server.enqueue(answer);
        bootstrapNovelFromIdea(h.app, u"一个灯塔看守人"_s);
        // Stopping before the request arrives would test a different case, and no stalled answer
        // would be there to release.
        QTRY_COMPARE(h.sent(), 1);
        h.app.aiRuns().cancelActiveAIRequest(true);
        QTRY_COMPARE(h.app.aiProvider().aiStatus(), u"已停止从 IDEA 建书"_s);
        QCOMPARE(h.app.chat().aiChatStatus(), u"已停止主纲候选生成"_s);
        h.server.releaseStalled();
        QVERIFY(settledBeforeNextRequest(h.server));
        QCOMPARE(h.sent(), 1);
        QVERIFY(!h.app.aiReview().aiReview().isPending());
        QVERIFY(h.app.history().promptHistory().isEmpty());
        QCOMPARE(h.center().taskCenter().tasks.first().status, NORVELLETaskStatus::cancelled);
        QVERIFY(!h.app.aiRuns().isGenerating());
    }

    // A failure keeps its history entry; a blank answer is no proposal.
    void aFailureIsRecorded_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("answer");
        QTest::newRow("server error") << 500 << QString();
        // The HTTP call succeeds here, yet the run must end as failed because whitespace cannot be
        // proposed as an outline.
        QTest::newRow("blank answer") << 200 << u"  "_s;
    }
    void aFailureIsRecorded()
    {
        QFETCH(int, status);
        QFETCH(QString, answer);
        Harness h;
        QVERIFY(h.listen());
        h.server.enqueue(ScriptedHttpResponse::json(
            status, status == 200 ? chatCompletionAnswer(answer) : QByteArray(R"({"error":{"message":"boom"}})")));
        bootstrapNovelFromIdea(h.app, u"一个灯塔看守人"_s);
        QTRY_VERIFY(h.ended());
        QTRY_COMPARE(h.app.aiProvider().aiStatus(), u"从 IDEA 建书失败"_s);
        QCOMPARE(h.app.shell().statusText(), u"主纲候选生成失败"_s);
        QVERIFY(!h.app.aiReview().aiReview().isPending());
        QCOMPARE(h.center().taskCenter().tasks.first().status, NORVELLETaskStatus::failed);
        const QList<PromptHistoryEntry> history = h.app.history().promptHistory();
        QCOMPARE(history.size(), 1);
        QVERIFY(!history.first().error.isEmpty());
        // The server error has no output, while the blank answer may be kept as received, so both
        // empty and whitespace are accepted.
        QVERIFY(history.first().output.isEmpty() || TextUnits::isBlank(history.first().output));
    }

    // An outline that is no file of this vault, or no UTF-8 text, is refused
    // before anything is sent.
    void anUnusableOutlineIsRefused_data()
    {
        QTest::addColumn<bool>("outside");
        QTest::addColumn<QString>("chatLine");
        QTest::newRow("outside the vault") << true << u"主纲要入口准备失败：主纲要不在当前 Vault 内"_s;
        QTest::newRow("GBK") << false << u"主纲要不是 UTF-8 文本，无法生成提案差异"_s;
    }
    void anUnusableOutlineIsRefused()
    {
        QFETCH(bool, outside);
        QFETCH(QString, chatLine);
        Harness h;
        QVERIFY(h.listen());
        // Must outlive the call below, because the link made in the vault points to a file in this
        // directory.
        QTemporaryDir elsewhere;
        if (outside) {
            const QString file = elsewhere.filePath(u"外部纲要.md"_s);
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write("# 外部\n");
            out.close();
            QVERIFY(QDir().mkpath(h.vault.path(u"00_大纲与设定"_s)));
            // The link's own path lies inside the vault but its target does not, so the refusal
            // depends on where the link leads. The parent folder has to exist first.
            QVERIFY(QFile::link(file, h.vault.path(kSynopsis)));
        } else {
            // Not valid UTF-8: 0xd6 opens a two-byte sequence, and 0xf7 is no continuation byte.
            h.vault.write(kSynopsis, QByteArray("# \xd6\xf7\xb8\xd9\n"));
            h.app.vault().mainOutlineRelativePath = kSynopsis;
        }
        bootstrapNovelFromIdea(h.app, u"一个灯塔看守人"_s);
        QCOMPARE(h.app.chat().aiChatStatus(), chatLine);
        QCOMPARE(h.app.shell().statusText(), u"无法准备主纲要文件"_s);
        QCOMPARE(h.taskCount(), 0);
        QVERIFY(!h.app.aiRuns().isGenerating());
        QVERIFY(settledBeforeNextRequest(h.server));
        QCOMPARE(h.sent(), 0);
    }

    // The task center's retry runs the same idea again.
    void aRetryRunsTheIdeaAgain()
    {
        Harness h;
        QVERIFY(h.listen());
        // The first run takes the 500 and the retry takes the 200. If a run resent its request by
        // itself after the 500, it would use up the second answer and the wait for a failed task
        // would time out.
        h.server.enqueue(ScriptedHttpResponse::json(500, QByteArray(R"({"error":{"message":"boom"}})")));
        h.server.enqueue(ScriptedHttpResponse::json(200, chatCompletionAnswer(u"# 主纲要"_s)));
        bootstrapNovelFromIdea(h.app, u"一个灯塔看守人"_s);
        QTRY_COMPARE(h.center().taskCenter().tasks.first().status, NORVELLETaskStatus::failed);
        // Only the task record is handed over, so the idea has to come from what the first run
        // stored in it.
        h.center().retryTask(h.center().taskCenter().tasks.first());
        QTRY_COMPARE(h.sent(), 2);
        QVERIFY(sentUserText(h.server.requests().last().body).contains(u"### 用户 IDEA\n一个灯塔看守人\n"_s));
        QTRY_VERIFY(h.app.aiReview().aiReview().isPending());
    }
};

QTEST_GUILESS_MAIN(TestIdeaBootstrap)
#include "tst_idea_bootstrap.moc"
