/*
 * Runs the AI refinement of the research digest against a scripted server. A refinement first
 * writes the offline digest, then sends the prompt, and later either replaces the file with the
 * answer or leaves the offline text in place. Tests therefore queue the server's answer, start the
 * run, read the offline file at once, and let the event loop turn until idle() holds. The outcome
 * is then read from the digest file, the task record, the prompt history and the status texts.
 * Answers that are held back leave time to edit, cancel or switch vaults in the middle of a run.
 */
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include "ai/provider/AIProviderTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/runtime/AIModelRun.h"
#include "app/Clock.h"
#include "app/ShellTopic.h"
#include "app/TextUnits.h"
#include "editor/EditorTopic.h"
#include "research/ResearchTopic.h"
#include "support/AppDataHome.h"
#include "support/ScriptedProvider.h"
#include "tasks/TaskCenterTopic.h"
#include "vault/PreferencesTopic.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

// Lets a scripted response travel through QVariant as a test data column. It has to stand at
// global scope and before failures_data(), which uses the type.
Q_DECLARE_METATYPE(ScriptedHttpResponse)

namespace {

const QString kKey = u"sk-digest-0123456789abcdef"_s;
const QString kDigest = u".norvelle/research/写作资料总汇.md"_s;
// One JSON object per line, which is why the Harness can count entries by counting line breaks.
const QString kHistory = u".norvelle/prompt_history.jsonl"_s;
// Expected in front of an answer whose first line is not a level-one title. The answer itself
// follows it unchanged, with a closing line break.
const QString kTitleBlock =
    u"# 写作资料总汇\n\n> AI 精炼输出未包含标题，Norvelle 已补标题。资料库不是 canon；MarkItDown、AI OCR、AI "
    u"资料理解和资料总汇都是 research evidence。只有作者确认并写入主纲要、Story "
    u"Bible、交接记录或正文的内容，才算进入小说或 Memory。\n\n"_s;

// The id is fixed, so these cards differ in their title alone. theBudget() relies on this to
// change the prompt's size through the title.
ResearchItem card(const QString &title)
{
    ResearchItem item;
    item.id = u"c1"_s;
    item.title = title;
    item.status = ResearchStatus::reference;
    item.createdAt = item.updatedAt = u"2025-05-01 08:00"_s;
    return item;
}

// The clock comes first so that the provider's model is built under the fixed time. The references
// point into h and must be declared after it.
struct Harness {
    Clock::Override clock{QDateTime(QDate(2025, 6, 1), QTime(20, 15, 30))};
    ScriptedProvider h{kKey};
    AppModel &app = h.app;
    ResearchTopic &research = app.research();

    // Has to succeed before any refinement. Full history is switched on here because several tests
    // read the entries back.
    bool start()
    {
        app.preferences().preserveFullAIHistory = true;
        return h.listen();
    }
    // Replaces the whole list instead of adding to it, so repeated calls leave exactly one card.
    void put(const ResearchItem &item)
    {
        research.researchLibrary.modify([&item](ResearchLibraryStore &library) { library.items = {item}; });
    }
    // True before a run as well as after one, so it proves an end only once the run has started.
    // That is why answers() checks for the opposite right after the call.
    bool idle() const { return research.researchDigestRefinementRun.isNull(); }
    // Finds the first task with the refinement's title, or null if no run was recorded. The
    // pointer leads into the task list, so tests fetch it again after waiting instead of keeping
    // it.
    const NORVELLETaskRecord *task() const
    {
        for (const NORVELLETaskRecord &record : app.taskCenter().taskCenter().tasks) {
            if (record.title == u"AI 精炼资料总汇"_s)
                return &record;
        }
        return nullptr;
    }
    qsizetype historyCount() const { return h.vault.read(kHistory).count('\n'); }
    QJsonObject lastHistory() const
    {
        // The final line break is trimmed first; otherwise the last piece would be empty and parse
        // to an empty object.
        const QList<QByteArray> lines = h.vault.read(kHistory).trimmed().split('\n');
        return QJsonDocument::fromJson(lines.constLast()).object();
    }
    QString written() const { return QString::fromUtf8(h.vault.read(kDigest)); }
};

} // namespace

// Each function builds its own server, vault and model through the Harness; only the application
// folder is shared.
class TestResearchDigestRefinement : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QVERIFY(useFreshApplicationFolder(m_data)); }

    void onlineAIOff()
    {
        Harness t;
        QVERIFY(t.start());
        t.put(card(u"漕运"_s));
        // With online AI off the call must still leave a current offline digest, but create no
        // task and send no request.
        t.app.aiProvider().onlineAIEnabled = false;
        t.research.refineResearchDigest();
        QCOMPARE(t.written(), t.research.researchDigestMarkdown());
        QVERIFY(!t.research.researchStatus().isEmpty());
        // The exact wording is left open; it must only say something, and not claim that a run is
        // in progress.
        QVERIFY(!t.research.researchStatus().startsWith(u"AI 正在"_s));
        QCOMPARE(t.app.shell().statusText(), u"已生成离线资料总汇"_s);
        QVERIFY(!t.task());
        QCOMPARE(t.h.sent(), 0);
    }

    // No card is stored, so there is nothing to refine. The call finishes without a request, and
    // the results can be checked at once without waiting.
    void anEmptyLibraryIsNotSent()
    {
        Harness t;
        QVERIFY(t.start());
        t.research.refineResearchDigest();
        QCOMPARE(t.research.researchStatus(), u"暂无资料，已生成离线写作资料总汇"_s);
        QCOMPARE(t.app.shell().statusText(), u"资料总汇已更新"_s);
        QVERIFY(t.written().contains(u"暂无写作资料。"_s));
        QCOMPARE(t.h.sent(), 0);
        QVERIFY(!t.task());
    }

    void answers_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("written");
        // The three rows differ in their first line. A complete fence is removed and the title
        // inside it counts. A level-two heading is no title, so the title block is added. A fence
        // that never closes stays as text, which hides the title on the second line, and the block
        // is added as well.
        QTest::newRow("fenced") << u"```markdown\n# 写作资料总汇\n\n正文\n```"_s << u"# 写作资料总汇\n\n正文\n"_s;
        QTest::newRow("level two") << u"## 可参考\n- 漕运"_s << kTitleBlock + u"## 可参考\n- 漕运\n"_s;
        QTest::newRow("unclosed fence") << u"```markdown\n# 写作资料总汇"_s
                                        << kTitleBlock + u"```markdown\n# 写作资料总汇\n"_s;
    }

    void answers()
    {
        QFETCH(QString, answer);
        QFETCH(QString, written);
        Harness t;
        QVERIFY(t.start());
        t.put(card(u"漕运"_s));
        // The answer must be queued before the run starts, since the request may arrive as soon as
        // the event loop turns.
        t.h.server.enqueue(::chatAnswer(answer));
        t.research.refineResearchDigest();
        QVERIFY(!t.idle());
        QCOMPARE(t.written(), t.research.researchDigestMarkdown()); // the offline one at once
        // The task must exist as soon as the call returns; the pointer is used here without a
        // check for null.
        QCOMPARE(t.task()->status, NORVELLETaskStatus::running);
        QTRY_VERIFY_WITH_TIMEOUT(t.idle(), 20000);
        QCOMPARE(t.written(), written);
        QCOMPARE(t.task()->status, NORVELLETaskStatus::succeeded);
        QCOMPARE(t.task()->kind, NORVELLETaskKind::researchAI);
        // The same string is what retryRunsItAgain() hands back to the task centre, so the two
        // must stay equal.
        QCOMPARE(t.task()->retryAction, u"refineResearchDigest"_s);
        QCOMPARE(t.task()->relatedPath, kDigest);
        QCOMPARE(t.research.researchStatus(), u"AI 已精炼写作资料总汇"_s);
        QCOMPARE(t.app.shell().statusText(), u"AI 已精炼资料总汇"_s);
        QCOMPARE(t.lastHistory().value(u"action"_s).toString(), u"资料库/AI精炼总汇"_s);
        // The refined file is the one last written: a later rebuild keeps no copy of it.
        t.research.updateResearchDigest(false);
        QVERIFY(QDir(t.h.vault.path(u".norvelle/research"_s)).entryList({u"写作资料总汇.*.md"_s}).isEmpty());
    }

    void failures_data()
    {
        // An empty researchStatus means that the text is not compared in that row. The empty fence
        // is refused later than the blank answer: it has content until the fence marks are taken
        // off.
        QTest::addColumn<ScriptedHttpResponse>("response");
        QTest::addColumn<QString>("researchStatus");
        // The gateway itself refuses an answer of blanks ("API 响应无效").
        QTest::newRow("blank") << chatAnswer(u" \n\n"_s) << QString();
        QTest::newRow("empty fence") << chatAnswer(u"```markdown\n\n```"_s) << u"AI 返回为空，已保留离线资料总汇"_s;
        QTest::newRow("server error") << ScriptedHttpResponse::json(500, "{}") << QString();
        // Stopped as it arrives: the digest file is never written from it.
        QTest::newRow("a 28 MB answer") << streamedChatAnswer(28'000'000)
                                        << u"服务器返回的数据超过 2.0 MB，已停止接收。"_s;
    }

    void failures()
    {
        QFETCH(ScriptedHttpResponse, response);
        QFETCH(QString, researchStatus);
        Harness t;
        QVERIFY(t.start());
        t.put(card(u"漕运"_s));
        t.h.server.enqueue(response);
        const qsizetype historyBefore = t.historyCount();
        t.research.refineResearchDigest();
        // Read before the event loop turns again, so this is the offline digest, which a failed
        // answer must leave byte for byte.
        const QString offline = t.written();
        QTRY_VERIFY_WITH_TIMEOUT(t.idle(), 20000);
        QCOMPARE(t.written(), offline);
        QCOMPARE(t.task()->status, NORVELLETaskStatus::failed);
        QCOMPARE(t.app.shell().statusText(), u"AI 精炼失败，离线总汇仍可用"_s);
        QCOMPARE(t.app.aiProvider().aiStatus(), u"资料总汇精炼失败"_s);
        if (!researchStatus.isEmpty())
            QCOMPARE(t.research.researchStatus(), researchStatus);
        // A failure is recorded too: exactly one new history entry, and it must carry an error
        // text.
        QCOMPARE(t.historyCount(), historyBefore + 1);
        QVERIFY(!t.lastHistory().value(u"error"_s).toString().isEmpty());
        // Only the streamed row gets here. The server learns of the broken connection a little
        // later than the client ends its run, hence the wait; the stream must not have been sent
        // whole.
        if (response.streamedBytes > 0) {
            QTRY_COMPARE(t.h.server.streamEnds().size(), 1);
            QVERIFY(!t.h.server.streamEnds().constFirst().whole);
        }
    }

    void anOpenUnsavedDigestIsNotReplaced()
    {
        Harness t;
        QVERIFY(t.start());
        t.put(card(u"漕运"_s));
        // The second argument holds the answer back until releaseStalled() is called.
        t.h.server.enqueue(chatAnswer(u"# 写作资料总汇\n\n精炼"_s, true));
        t.research.refineResearchDigest();
        const QString offline = t.written();
        // Waits for the request to reach the server, so the file is opened while the run is really
        // under way.
        QTRY_COMPARE_WITH_TIMEOUT(t.h.sent(), 1, 20000);
        // Meanwhile the writer opens the digest and types into it.
        QVERIFY(t.app.editor().openFile(t.h.vault.path(kDigest)));
        t.app.editor().isDirty = true;
        t.h.server.releaseStalled();
        QTRY_VERIFY_WITH_TIMEOUT(t.idle(), 20000);
        QCOMPARE(t.written(), offline);
        QCOMPARE(t.task()->status, NORVELLETaskStatus::failed);
        QCOMPARE(t.research.researchStatus(), u"AI 已返回，但写入资料总汇失败：资料总汇正在编辑且未保存，请先保存"_s);
        QCOMPARE(t.app.shell().statusText(), u"资料总汇写入失败"_s);
    }

    void theBudget_data()
    {
        // The limit is counted in graphemes of the whole prompt, not in bytes or in the length of
        // the digest alone.
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<bool>("sent");
        QTest::newRow("at the budget") << qsizetype(120000) << true;
        QTest::newRow("one over") << qsizetype(120001) << false;
    }

    void theBudget()
    {
        QFETCH(qsizetype, size);
        QFETCH(bool, sent);
        Harness t;
        QVERIFY(t.start());
        // The title is written whole (and once): it sets the prompt's size.
        const auto promptSize = [&t](qsizetype titleLength) {
            t.put(card(QString(titleLength, u'漕')));
            return TextUnits::graphemeCount(
                t.research.researchDigestRefinementPrompt(t.research.researchDigestMarkdown()));
        };
        // The size grows by a fixed step per title character, so the needed length can be
        // computed. With a base of 1000 and a step of 1, a size of 120000 would need a title of 1
        // + 119000 characters.
        const qsizetype base = promptSize(1);
        const qsizetype perCharacter = promptSize(2) - base;
        QVERIFY(perCharacter > 0);
        QCOMPARE((size - base) % perCharacter, 0);
        // This call does more than check: promptSize() stores the card with the computed title,
        // and the refinement below sends exactly that library.
        QCOMPARE(promptSize(1 + (size - base) / perCharacter), size);
        t.h.server.enqueue(chatAnswer(u"# 写作资料总汇\n\n精炼"_s));
        t.research.refineResearchDigest();
        QTRY_VERIFY_WITH_TIMEOUT(t.idle(), 20000);
        QCOMPARE(t.h.sent(), sent ? 1 : 0);
        QCOMPARE(bool(t.task()), sent);
        if (!sent) {
            QCOMPARE(t.research.researchStatus(),
                     u"资料总汇过长（120001 字），已保留离线资料总汇；请先归档部分资料再精炼"_s);
            QCOMPARE(t.app.shell().statusText(), u"已生成离线资料总汇"_s);
            QCOMPARE(t.written(), t.research.researchDigestMarkdown());
        }
    }

    // Cancels a run while its answer is held back and then lets the answer come. The late text
    // must change neither the digest nor the history.
    void stopping()
    {
        Harness t;
        QVERIFY(t.start());
        t.put(card(u"漕运"_s));
        t.h.server.enqueue(chatAnswer(u"# 写作资料总汇\n\n迟到"_s, true));
        const qsizetype historyBefore = t.historyCount();
        t.research.refineResearchDigest();
        const QString offline = t.written();
        QTRY_COMPARE_WITH_TIMEOUT(t.h.sent(), 1, 20000);
        // The task centre cancels whichever task is selected, so the selection has to be set
        // first.
        t.app.taskCenter().selectedTaskID = t.task()->id;
        t.app.taskCenter().markSelectedTaskCancelled();
        t.h.server.releaseStalled();
        QTRY_VERIFY_WITH_TIMEOUT(t.idle(), 20000);
        QCOMPARE(t.task()->status, NORVELLETaskStatus::cancelled);
        QCOMPARE(t.written(), offline);
        QCOMPARE(t.historyCount(), historyBefore);
        QCOMPARE(t.research.researchStatus(), u"已停止 AI 精炼资料总汇"_s);
    }

    void aVaultSwitchWritesNothing()
    {
        QTemporaryDir other; // outlives the model that opens it
        Harness t;
        QVERIFY(t.start());
        t.put(card(u"漕运"_s));
        t.h.server.enqueue(chatAnswer(u"# 写作资料总汇\n\n旧书"_s, true));
        t.research.refineResearchDigest();
        const QString offline = t.written();
        // Taken after the run has started, so the equality below speaks only about what follows
        // the switch.
        const qsizetype historyBefore = t.historyCount();
        QTRY_COMPARE_WITH_TIMEOUT(t.h.sent(), 1, 20000);
        QVERIFY(t.app.vault().switchVault(other.path(), u"已打开"_s));
        t.h.server.releaseStalled();
        QTRY_VERIFY_WITH_TIMEOUT(t.idle(), 20000);
        QCOMPARE(t.written(), offline);
        QCOMPARE(t.historyCount(), historyBefore);
        // Neither vault may receive the late answer: the old one keeps its offline digest and its
        // history, and the new one gets neither file.
        QVERIFY(!QFileInfo::exists(other.filePath(kDigest)));
        QVERIFY(!QFileInfo::exists(other.filePath(kHistory)));
    }

    void retryRunsItAgain()
    {
        Harness t;
        QVERIFY(t.start());
        t.put(card(u"漕运"_s));
        // A hand-made record that was never added to the task list. Its retryAction alone names
        // the work, so a retry must not depend on a stored run.
        NORVELLETaskRecord task;
        task.id = u"T1"_s;
        task.status = NORVELLETaskStatus::failed;
        task.retryAction = u"refineResearchDigest"_s;
        t.h.server.enqueue(chatAnswer(u"# 写作资料总汇\n\n重试"_s));
        t.app.taskCenter().retryTask(task);
        QTRY_VERIFY_WITH_TIMEOUT(t.idle(), 20000);
        QCOMPARE(t.h.sent(), 1);
        QCOMPARE(t.written(), u"# 写作资料总汇\n\n重试\n"_s);
    }

private:
    QTemporaryDir m_data;
};

QTEST_GUILESS_MAIN(TestResearchDigestRefinement)
#include "tst_research_digest_refinement.moc"
