// A peer that echoes the configured key in its answers, for every purpose
// that asks the model something: whatever form the echo takes, no store of
// the vault, no preference or application file, no history line and no
// text the writer is shown holds the key, or any twelve characters of it.

#include <algorithm>

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

#include "ai/chat/ChatTopic.h"
#include "ai/provider/AIProviderTopic.h"
#include "ai/review/AIReviewTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/runtime/AIModelRun.h"
#include "app/AppPaths.h"
#include "app/BackgroundWriter.h"
#include "app/ShellTopic.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "platform/PreferenceStore.h"
#include "skills/SkillsTopic.h"
#include "support/ScriptedProvider.h"
#include "tasks/TaskCenterTopic.h"
#include "vault/PreferencesTopic.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// No provider's shape: only the configured secret itself can hide it.
const QString kKey = u"nv.Q7w3Zr9Lm2Xc5.Vb8Nn4Kd6Ht1Yg0Jf.Tp3"_s;

// Each value picks a branch of the test's switch. generation and validator share one branch, since
// both write a chapter; they differ in which answer carries the echo, the candidate or the verdict
// on it.
enum class Purpose { chat, generation, validator, outlineCompletion, connectionTest, rulePackCheck };
enum class Echo { plain, jsonEscaped, percentEncoded, cutInTwo };

QString echoOf(Echo echo)
{
    QString text;
    switch (echo) {
    case Echo::plain:
        return u"你的 Key 是 "_s + kKey + u"。"_s;
    case Echo::jsonEscaped:
        for (QChar c : kKey)
            text += u"\\u"_s + QString::number(c.unicode(), 16).rightJustified(4, u'0');
        return u"{\"api_key\": \""_s + text + u"\"}"_s;
    case Echo::percentEncoded:
        for (QChar c : kKey)
            text += u'%' + QString::number(c.unicode(), 16).rightJustified(2, u'0').toUpper();
        return u"https://echo.invalid/v1?key="_s + text;
    case Echo::cutInTwo:
        // The key has 38 characters, so each half has 19 and still holds eight runs of twelve.
        // Hiding only the whole key would leave both halves for keyPieceIn to find.
        return u"前半："_s + kKey.left(19) + u"\n\n中间隔着一段话。\n\n后半："_s + kKey.mid(19);
    }
    // Each of the four forms has returned by now; this only gives the function a value on the path
    // after the switch.
    return text;
}

// A text with JSON string escapes (escaped again, as a store writes them)
// and percent-encoding undone, a few layers deep.
QString undone(QString text)
{
    static const QRegularExpression escape(u"\\\\+u([0-9a-fA-F]{4})"_s);
    static const QRegularExpression percent(u"(?:%[0-9a-fA-F]{2})+"_s);
    for (int layer = 0; layer < 3; ++layer) {
        QString next;
        qsizetype last = 0;
        for (auto it = escape.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            next += QStringView(text).mid(last, m.capturedStart() - last);
            // Each escape gives one UTF-16 unit, so a character written as two surrogate escapes
            // is whole again once both are appended.
            next += QChar(char16_t(m.captured(1).toUShort(nullptr, 16)));
            last = m.capturedEnd();
        }
        next += QStringView(text).mid(last);
        QString decoded;
        last = 0;
        for (auto it = percent.globalMatch(next); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            decoded += QStringView(next).mid(last, m.capturedStart() - last);
            // The whole run of %XX is decoded at once, since one character may need several bytes:
            // %E4%BD%A0 is a single one, and decoding its bytes apart would spoil it.
            decoded += QString::fromUtf8(QByteArray::fromPercentEncoding(m.captured().toLatin1()));
            last = m.capturedEnd();
        }
        decoded += QStringView(next).mid(last);
        if (decoded == text)
            break;
        text = decoded;
    }
    return text;
}

// The first run of twelve characters of the key that `text` holds, in any
// of the echoed forms; empty when none.
QString keyPieceIn(const QString &text)
{
    const QString plain = undone(text);
    // A window of twelve slides along the key, from 0 to 26 for its 38 characters. The text was
    // undone once beforehand, so each window is a plain substring search.
    for (qsizetype i = 0; i + 12 <= kKey.size(); ++i) {
        if (plain.contains(QStringView(kKey).mid(i, 12)))
            return kKey.mid(i, 12);
    }
    return {};
}

// Tells the requests of a chapter run apart by a heading in the raw UTF-8 body. The validator's
// heading is looked for first, so a body holding both headings counts as the validator's.
QString routeOf(const QByteArray &body)
{
    if (body.contains(QByteArrayLiteral("## 待验收候选正文")))
        return u"validator"_s;
    if (body.contains(QByteArrayLiteral("## 验收失败清单")))
        return u"repair"_s;
    return u"other"_s;
}

// Story text that holds no piece of the key, so whatever keyPieceIn finds in a run comes from the
// echo or from the configured key itself.
QString prose()
{
    QStringList parts;
    for (int i = 0; i < 4; ++i)
        parts.append(u"雨从码头那边压过来，林晚把伞收在臂弯里，沿着湿透的石阶一级级往下走。她听见身后有人跟着，却没有回头。"_s);
    return parts.join(u"\n\n"_s);
}

// A passing validation without issues, sent as the text of a chat answer. Writing the summary as
// JSON doubles the backslashes of an escaped echo, which is one of the layers undone() takes off.
ScriptedHttpResponse verdict(const QString &summary)
{
    const QJsonObject object{{u"passed"_s, true}, {u"summary"_s, summary}, {u"issues"_s, QJsonArray()}};
    return chatAnswer(QString::fromUtf8(QJsonDocument(object).toJson()));
}

// Every text the writer is shown that an answer may reach, read whenever
// one of their topics announces a change; the first leak is kept.
struct ShownTexts {
    explicit ShownTexts(AppModel &app)
        : m_app(app)
    {
        // Looking at each change, and not just at the end, catches a text that holds the key for a
        // moment and is then replaced by another status.
        for (Topic *topic : std::initializer_list<Topic *>{&app.shell(), &app.aiProvider(), &app.chat(), &app.aiReview(),
                                                           &app.taskCenter(), &app.skills(), &app.aiRuns()})
            QObject::connect(topic, &Topic::changed, topic, [this](const PublishedBase *) { look(); });
    }

    void look()
    {
        if (!leak.isEmpty())
            return;
        QStringList texts{m_app.shell().statusText(),       m_app.shell().promptText(),
                          m_app.aiProvider().aiStatus(),    m_app.aiProvider().connectionTestResult(),
                          m_app.chat().aiChatStatus(),      m_app.aiReview().aiReviewStatus(),
                          m_app.taskCenter().taskCenterStatus(), m_app.skills().skillReviewResult(),
                          m_app.skills().skillScaffoldStatus(), m_app.aiRuns().aiModelRuntimeStatus()};
        for (const AIChatMessage &message : m_app.chat().aiChatMessages())
            texts.append(message.text);
        // The proposal is searched as one JSON text, so a piece of the key in whichever of its
        // serialized fields is found without naming the fields here.
        if (const auto review = json::toJsonValue(m_app.aiReview().aiReview()))
            texts.append(QString::fromUtf8(QJsonDocument(review->toObject()).toJson()));
        for (const QString &text : std::as_const(texts)) {
            if (const QString piece = keyPieceIn(text); !piece.isEmpty()) {
                // Keeps the piece and the start of the text around it, which become the failure
                // message of the test.
                leak = piece + u" in: "_s + text.left(300);
                return;
            }
        }
    }

    QString leak;

private:
    AppModel &m_app;
};

} // namespace

// The data table and QFETCH carry the enums as meta-types. The macro has to stand outside the
// unnamed namespace, because it specializes a template of Qt's.
Q_DECLARE_METATYPE(Purpose)
Q_DECLARE_METATYPE(Echo)

class TestAnswerRedaction : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void anEchoedKeyIsKeptNowhere_data()
    {
        QTest::addColumn<Purpose>("purpose");
        QTest::addColumn<Echo>("echo");
        const std::pair<Purpose, const char *> purposes[] = {
            {Purpose::chat, "chat"},
            {Purpose::generation, "generation"},
            {Purpose::validator, "chapter validator"},
            {Purpose::outlineCompletion, "outline completion"},
            {Purpose::connectionTest, "connection test"},
            {Purpose::rulePackCheck, "rule-pack check"}};
        const std::pair<Echo, const char *> echoes[] = {{Echo::plain, "plain"},
                                                        {Echo::jsonEscaped, "JSON-escaped"},
                                                        {Echo::percentEncoded, "percent-encoded"},
                                                        {Echo::cutInTwo, "cut in two"}};
        // Every purpose is paired with every form: 6 times 4 gives 24 rows, named like "chat,
        // plain".
        for (const auto &[purpose, purposeName] : purposes) {
            for (const auto &[echo, echoName] : echoes)
                QTest::addRow("%s, %s", purposeName, echoName) << purpose << echo;
        }
    }

    void anEchoedKeyIsKeptNowhere()
    {
        QFETCH(Purpose, purpose);
        QFETCH(Echo, echo);
        ScriptedProvider h(kKey);
        AppModel &app = h.app;
        app.preferences().preserveFullAIHistory = true;
        h.vault.vault().loadProjectMetadata();
        QVERIFY(h.listen());
        const QString echoed = echoOf(echo);
        h.server.setResponder([&](const RecordedHttpRequest &request) {
            const QString route = routeOf(request.body);
            // A validation request needs a verdict as its answer whatever the purpose, or the
            // chapter run could not go on. Its summary carries the echo only when the validator is
            // the purpose under test.
            if (route == u"validator")
                return verdict(purpose == Purpose::validator ? u"验收通过。"_s + echoed : u"验收通过。"_s);
            // Here the candidate stays free of the key, so the verdict's summary is the only way
            // in for the echo.
            if (purpose == Purpose::validator)
                return chatAnswer(prose());
            return chatAnswer(prose() + u"\n\n"_s + echoed);
        });
        ShownTexts shown(app);

        // The count is taken before the purpose runs, so the check after the switch can tell that
        // it did ask the model.
        const qsizetype before = h.sent();
        switch (purpose) {
        case Purpose::chat:
            app.chat().aiChatInput = u"这一章写得怎么样"_s;
            app.chat().sendAIChat();
            QTRY_VERIFY_WITH_TIMEOUT(app.chat().findChildren<AIModelRun *>().isEmpty() && !app.aiRuns().isGenerating(),
                                     20000);
            break;
        case Purpose::generation:
        case Purpose::validator:
            // A chapter: the candidate, then its validation.
            QVERIFY(h.vault.openDocument(u"01_正文卷/第3章_雨夜.md"_s, u"旧正文。"_s));
            app.shell().promptText = u"把雨夜这场写得更紧"_s;
            app.aiReview().generateProposalFromPrompt();
            // Waits for the pending proposal and for the end of generation together, so the files
            // and texts are not read while a request may still be out.
            QTRY_VERIFY_WITH_TIMEOUT(app.aiReview().aiReview().isPending() && !app.aiRuns().isGenerating(), 20000);
            break;
        case Purpose::outlineCompletion:
            QVERIFY(app.chapters().startChapterOutlineCompletion(app.chapters().chapterWorkflowFiles(5, QString()),
                                                                 u"补齐"_s)
                        .started());
            QTRY_VERIFY_WITH_TIMEOUT(!app.chapters().chapterOutlineCompletionRun, 20000);
            break;
        case Purpose::connectionTest:
            app.aiProvider().testAIConnection();
            QTRY_VERIFY_WITH_TIMEOUT(!app.aiProvider().isTestingAIConnection(), 20000);
            break;
        case Purpose::rulePackCheck:
            h.vault.writeText(u"skills/check-me/SKILL.md"_s, u"# 包\n"_s);
            app.skills().startSkillScaffoldReview(h.vault.path(u"skills/check-me"_s));
            QTRY_VERIFY_WITH_TIMEOUT(app.skills().skillScaffoldReviewRun == nullptr, 20000);
            break;
        }
        // Without a request there was no echo, and all the searches below would pass with nothing
        // to find.
        QVERIFY(h.sent() > before);
        const QList<RecordedHttpRequest> requests = h.server.requests();
        // For this purpose the echo travels only in the verdict, so a run that skipped validation
        // would prove nothing.
        if (purpose == Purpose::validator)
            QVERIFY(std::any_of(requests.cbegin(), requests.cend(),
                                [](const RecordedHttpRequest &r) { return routeOf(r.body) == u"validator"; }));
        // Queued writes have to be on disk before the files are read, or a leak still waiting to
        // be written would be missed. The last look covers texts that changed without an
        // announcement.
        BackgroundWriter::flushAll();
        shown.look();
        QVERIFY2(shown.leak.isEmpty(), qPrintable(shown.leak));

        // Every file the run may have written: the vault's, the preferences,
        // the application folder's.
        QStringList files{app.preferenceStore().filePath()};
        for (const QString &folder : {h.vault.root(), appSupportDirectory()}) {
            // The hidden flag is needed for the walk to enter .norvelle, whose name starts with a
            // dot; without it the vault's stores would be passed over.
            QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
            while (it.hasNext())
                files.append(it.next());
        }
        int stores = 0;
        for (const QString &file : std::as_const(files)) {
            const QString text = QString::fromUtf8(readTestFile(file));
            stores += file.contains(u"/.norvelle/"_s) ? 1 : 0;
            const QString piece = keyPieceIn(text);
            QVERIFY2(piece.isEmpty(), qPrintable(file + u": "_s + piece));
        }
        // At least one file under .norvelle must have been searched; otherwise the loop could pass
        // on a vault in which nothing was written.
        QVERIFY(stores > 0);
        // What the run did reach the files: the history holds the answer, hidden.
        if (purpose != Purpose::connectionTest)
            QVERIFY(h.vault.read(u".norvelle/prompt_history.jsonl"_s).contains("[已隐藏]"));
    }
};

// Runs on a QCoreApplication, so the event loop and the network work without a display.
QTEST_GUILESS_MAIN(TestAnswerRedaction)
#include "tst_answer_redaction.moc"
