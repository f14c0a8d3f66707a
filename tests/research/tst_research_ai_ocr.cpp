/*
 * Runs AI text recognition on one research card against a scripted local HTTP server and checks
 * what the run leaves behind. A harness builds the app model, stores a card with its original in
 * the vault, and replaces image preparation and local recognition with stubs. The tests then queue
 * a server answer, start the run, and may step in while that answer is held back. Afterwards they
 * compare status text, task record, request record, card text and history file. A harness needs
 * its start() before anything else, and the server's answer has to be set up before the run
 * begins.
 */
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include "ai/provider/AIProviderTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "research/ResearchTopic.h"
#include "support/AppDataHome.h"
#include "support/ScriptedProvider.h"
#include "tasks/TaskCenterTopic.h"
#include "vault/PreferencesTopic.h"

using namespace Qt::StringLiterals;

namespace {

const QString kKey = u"sk-ocr-0123456789abcdef"_s;
const QString kHistory = u".norvelle/prompt_history.jsonl"_s;

enum class Reply { text, fenceOnly, error, stall };
enum class Interference { none, stop, chat, deleteCard, unwritable };

struct Harness {
    ScriptedProvider h{kKey};
    // The references bind into h, and members are initialised in declaration order, so h has to
    // stay first, then app, then research.
    AppModel &app = h.app;
    ResearchTopic &research = app.research();
    ResearchItem item;
    int prepared = 0;

    bool start(const QString &localText)
    {
        app.preferences().preserveFullAIHistory = true;
        if (!h.listen())
            return false;
        research.loadResearchLibrary(true);
        item.title = u"扫描件"_s;
        item.sourceType = ResearchSourceType::pdf;
        item.originalRelativePath = u".norvelle/research/items/"_s + item.id + u"/original.pdf"_s;
        // A source address outside the vault is never what is sent.
        item.sourceURL = u"/etc/passwd"_s;
        // The file holds only a PDF header: the stubs below never open it, so nothing here depends
        // on valid page content.
        h.vault.write(item.originalRelativePath, "%PDF-1.4");
        if (!research.upsertResearchItem(item, true, QString()))
            return false;
        // Captures this, so the harness must stay in place while a run is going. A wrong path
        // returns an error before the counter moves, so a run that passed sourceURL would fail the
        // later check that prepared is 1.
        research.aiOCRImagePreparation = [this](const QString &file, ResearchSourceType)
            -> Expected<QList<OpenAIResponsesClient::ImageInput>, QString> {
            if (!file.endsWith(u"/original.pdf"_s))
                return unexpected(u"wrong file"_s);
            ++prepared;
            // Six copies of one image. The number comes back as 6 in the expected history count
            // and in the request body check.
            return QList<OpenAIResponsesClient::ImageInput>(6, {u"data:image/jpeg;base64,/9j/AA=="_s, u"high"_s});
        };
        // The text is wrapped even when empty, so the fallback sees a recognition that found
        // nothing rather than a missing result.
        research.researchRecognition = [localText](const QString &, ResearchSourceType) {
            return std::optional<QString>(localText);
        };
        return true;
    }
    // Finds the first task whose retry action marks it as this kind of run, or null if there is
    // none. The pointer leads into the task list, so the tests call this afresh for each check.
    const NORVELLETaskRecord *task() const
    {
        for (const NORVELLETaskRecord &task : app.taskCenter().taskCenter().tasks)
            if (task.retryAction == u"preferredOCR"_s)
                return &task;
        return nullptr;
    }
    std::optional<AIModelRuntimeRequestStatus> requestStatus() const
    {
        // Finished requests are searched before active ones. With no matching record the result is
        // empty, which equals no expected status and so fails the comparison.
        const AIModelRuntimeState &state = app.aiRuns().aiModelRuntimeState();
        for (const auto &list : {state.recent, state.activeRequests})
            for (const AIModelRuntimeRequestRecord &record : list)
                if (record.purpose == AIModelRuntimePurpose::researchOCR)
                    return record.status;
        return std::nullopt;
    }
    QList<QJsonObject> history() const
    {
        QList<QJsonObject> entries;
        // One JSON object per line. The newline that ends the last record yields an empty piece,
        // skipped here so it isn't counted as a record.
        for (const QByteArray &line : h.vault.read(kHistory).split('\n'))
            if (!line.trimmed().isEmpty())
                entries.append(QJsonDocument::fromJson(line).object());
        return entries;
    }
};

} // namespace

// Lets these enums be test data columns. The macro specialises a Qt template, so it has to stand
// outside the unnamed namespace.
Q_DECLARE_METATYPE(Reply)
Q_DECLARE_METATYPE(Interference)
Q_DECLARE_METATYPE(NORVELLETaskStatus)

// AI OCR of a research card with the local recognition as its fallback.
class TestResearchAIOCR : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each data row as well as each plain test, so no row starts with
    // the application folder of the one before.
    void init() { QVERIFY(useFreshApplicationFolder(m_data)); }

    void endStates_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<Interference>("interference");
        QTest::addColumn<QString>("localText");
        QTest::addColumn<QString>("status");
        QTest::addColumn<NORVELLETaskStatus>("taskStatus");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("cardText"); // the card's text afterwards; empty: none written
        QTest::addColumn<int>("historyImages"); // -1: no history record
        QTest::addColumn<AIModelRuntimeRequestStatus>("request");

        using S = NORVELLETaskStatus;
        using R = AIModelRuntimeRequestStatus;
        QTest::newRow("success") << Reply::text << Interference::none << QString() << u"AI OCR 已提取 4 字"_s
                                 << S::succeeded << u"AI OCR 完成：扫描件"_s << u"第一页字"_s << 6 << R::completed;
        // The local text is not empty, yet no card text is expected: a stopped run must not turn
        // to the fallback.
        QTest::newRow("stop") << Reply::stall << Interference::stop << u"本机"_s << u"已停止 AI OCR"_s << S::cancelled
                              << QString() << QString() << -1 << R::cancelled;
        // The task succeeds through the fallback while the AI request itself stays failed. The
        // history then reports 0 images, although six were prepared.
        QTest::newRow("fallback with text")
            << Reply::error << Interference::none << u"本机文字"_s << u"本机 OCR 回退 已提取 4 字"_s << S::succeeded
            << u"AI OCR 失败，但本机 OCR 回退成功：4 字"_s << u"本机文字"_s << 0 << R::failed;
        // Two spaces count as no text, so blank local output must not be stored on the card.
        QTest::newRow("fallback without text")
            << Reply::error << Interference::none << u"  "_s << u"AI OCR 失败：*；本机 OCR 也未识别到文字"_s
            << S::failed << u"AI OCR 失败且本机 OCR 无结果"_s << QString() << 0 << R::failed;
        // The server answers normally, but a code fence with nothing inside counts as a failure
        // and leads to the fallback.
        QTest::newRow("empty reply") << Reply::fenceOnly << Interference::none << u"本机文字"_s
                                     << u"本机 OCR 回退 已提取 4 字"_s << S::succeeded
                                     << u"AI OCR 失败，但本机 OCR 回退成功：4 字"_s << u"本机文字"_s << 0 << R::failed;
        // Here the answer does arrive, so the history records 6 images, but task and request both
        // end as failed because the text has nowhere to go.
        QTest::newRow("card gone") << Reply::stall << Interference::deleteCard << QString()
                                   << u"AI OCR 已完成，但原资料卡已不存在，未写入结果"_s << S::failed
                                   << u"AI OCR 结果未写入"_s << QString() << 6 << R::failed;
        QTest::newRow("write failed") << Reply::stall << Interference::unwritable << QString()
                                      << u"AI OCR 结果保存失败：*"_s << S::failed << u"AI OCR 结果保存失败"_s
                                      << QString() << 6 << R::failed;
    }
    void endStates()
    {
        QFETCH(Reply, reply);
        QFETCH(Interference, interference);
        QFETCH(QString, localText);
        QFETCH(QString, status);
        QFETCH(NORVELLETaskStatus, taskStatus);
        QFETCH(QString, summary);
        QFETCH(QString, cardText);
        QFETCH(int, historyImages);
        QFETCH(AIModelRuntimeRequestStatus, request);
        Harness t;
        QVERIFY(t.start(localText));
        switch (reply) {
        case Reply::text:
            t.h.server.enqueue(chatAnswer(u"第一页字"_s));
            break;
        case Reply::fenceOnly:
            t.h.server.enqueue(chatAnswer(u"```\n```"_s));
            break;
        case Reply::error:
            // A responder function gives the same 500 to every request it handles, so a repeated
            // request would not get a different answer.
            t.h.server.setResponder([](const RecordedHttpRequest &) {
                return ScriptedHttpResponse::json(500, R"({"error":{"message":"upstream down"}})"_ba);
            });
            break;
        case Reply::stall:
            // The answer is held back until releaseStalled(), which leaves time for the
            // interference.
            t.h.server.enqueue(chatAnswer(u"第一页字"_s, true));
            break;
        }
        t.research.runAIOCR();
        QVERIFY(t.research.isAIOCRRunning());
        QVERIFY(t.app.aiRuns().isGenerating());
        if (reply == Reply::stall) {
            // The interference must fall between sending and answering; acting earlier would
            // change what is sent instead of how the answer is handled.
            QTRY_COMPARE(t.h.sent(), 1);
            switch (interference) {
            case Interference::stop:
                t.app.aiRuns().cancelActiveAIRequest(true);
                break;
            case Interference::deleteCard:
                t.research.deleteResearchItem(t.item.id);
                break;
            case Interference::unwritable:
                // A directory now occupies the path of the text file, so opening that path for
                // writing fails.
                QVERIFY(QDir().mkpath(t.h.vault.path(u".norvelle/research/items/"_s + t.item.id + u"/extracted.txt"_s)));
                break;
            default:
                break;
            }
            // Released after a stop too, so that row also covers an answer that comes too late.
            t.h.server.releaseStalled();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!t.research.isAIOCRRunning(), 20000);
        QTRY_VERIFY(t.research.aiOCRRun.isNull());

        QVERIFY(!t.app.aiRuns().isGenerating());
        QVERIFY(!t.app.aiRuns().activeAIGenerationTask);
        // "*" stands for the error's own words.
        const QString shown = t.research.researchStatus();
        // Splits at the star and checks both ends. For "AI OCR 失败：*；本机 OCR 也未识别到文字" the shown text
        // must start with "AI OCR 失败：" and end with the part after the star. If the star comes
        // last, the second part is empty and only the start counts.
        if (status.contains(u'*'))
            QVERIFY2(shown.startsWith(status.section(u'*', 0, 0)) && shown.endsWith(status.section(u'*', 1)),
                     qPrintable(shown));
        else
            QCOMPARE(shown, status);
        QVERIFY(t.task());
        QCOMPARE(t.task()->status, taskStatus);
        if (!summary.isEmpty())
            QCOMPARE(t.task()->summary, summary);
        QCOMPARE(t.requestStatus(), request);
        // Holds for the fallback rows as well: the images are prepared once and not again after a
        // failure.
        QCOMPARE(t.prepared, 1);

        const ResearchItem *card = t.research.researchCard(t.item.id);
        if (cardText.isEmpty()) {
            QVERIFY(!card || card->extractedTextRelativePath.isEmpty());
        } else {
            QVERIFY(card);
            QCOMPARE(QString::fromUtf8(t.h.vault.read(card->extractedTextRelativePath)), cardText);
        }

        const QList<QJsonObject> history = t.history();
        if (historyImages < 0) {
            QVERIFY(history.isEmpty());
            return;
        }
        QCOMPARE(history.size(), 1);
        QCOMPARE(history.constFirst().value(u"action"_s).toString(), u"资料库/AI OCR"_s);
        const QString input = history.constFirst().value(u"input"_s).toString();
        // The newline after the number makes the match exact, so an expected 6 would not accept
        // 60.
        QVERIFY2(input.contains(u"附件页/图数量："_s + QString::number(historyImages) + u'\n'), qPrintable(input));
        QVERIFY(!t.h.vault.read(kHistory).contains("data:image"));
    }

    // The images go out with the prompts, in one request.
    void requestCarriesTheImages()
    {
        Harness t;
        QVERIFY(t.start(QString()));
        t.h.server.enqueue(chatAnswer(u"字"_s));
        t.research.runAIOCR();
        QTRY_VERIFY(!t.research.isAIOCRRunning());
        const QByteArray body = t.h.server.requests().constLast().body;
        // Counting within a single body proves that all six images share one request.
        QCOMPARE(body.count("data:image/jpeg;base64,/9j/AA=="), 6);
        // This byte search relies on the JSON carrying Chinese as plain UTF-8 rather than as
        // escape sequences.
        QVERIFY(body.contains(u"来源文件：original.pdf"_s.toUtf8()));
        QVERIFY(QString::fromUtf8(body).contains(u"你是 Norvelle 的 OCR 转写器"_s));
    }

    // A chat that takes the foreground while AI OCR waits keeps its own fields.
    void aChatTakingOverKeepsItsFields()
    {
        Harness t;
        QVERIFY(t.start(QString()));
        t.h.server.enqueue(chatAnswer(u"迟到的字"_s, true));
        t.research.runAIOCR();
        QTRY_COMPARE(t.h.sent(), 1);
        AIRunsTopic &runs = t.app.aiRuns();
        const CancellationToken chat;
        // Replaces the waiting run in the foreground. From here on, the ending OCR run must clear
        // none of these fields, nor the generating flag set next.
        runs.registerActiveAITask(chat, u"AI 对话"_s, u"chat-task"_s, u"chat-request"_s);
        runs.isGenerating = true;
        t.h.server.releaseStalled();
        QTRY_VERIFY(!t.research.isAIOCRRunning());
        QTRY_VERIFY(t.research.aiOCRRun.isNull());
        QVERIFY(runs.holdsForeground(chat));
        QCOMPARE(runs.activeAIOperationName, u"AI 对话"_s);
        QCOMPARE(runs.activeAITaskCenterID, std::optional<QString>(u"chat-task"_s));
        QCOMPARE(runs.activeAIModelRequestID, u"chat-request"_s);
        QVERIFY(runs.isGenerating());
        // Nothing here cancels the OCR run directly; losing the foreground is enough to end its
        // task as cancelled.
        QCOMPARE(t.task()->status, NORVELLETaskStatus::cancelled);
        // The late answer wrote nothing.
        QVERIFY(t.research.researchCard(t.item.id)->extractedTextRelativePath.isEmpty());
        QVERIFY(t.history().isEmpty());
    }

    void refusals()
    {
        Harness t;
        QVERIFY(t.start(QString()));
        // The copy keeps its sourceURL but has no original in the vault, so the expected refusal
        // also shows that the address is not taken as a substitute.
        ResearchItem outside = t.item;
        outside.id = u"outside"_s;
        outside.originalRelativePath.clear();
        QVERIFY(t.research.upsertResearchItem(outside, true, QString()));
        t.research.runAIOCR();
        QCOMPARE(t.research.researchStatus(), u"没有找到可 OCR 的本地原件"_s);
        // Checked straight after the call, with no waiting: the refusal comes before a task is
        // recorded.
        QVERIFY(!t.task());
        QCOMPARE(t.h.sent(), 0);
    }

private:
    QTemporaryDir m_data;
};

// Runs without a GUI application, but still with the core event loop that the waiting checks and
// the network traffic need.
QTEST_GUILESS_MAIN(TestResearchAIOCR)
#include "tst_research_ai_ocr.moc"
