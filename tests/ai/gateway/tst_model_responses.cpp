/*
 * Feeds literal response bodies to the model-response readers and compares the text, citations or
 * error that comes back. Qt Test pairs each slot with the slot of the same name plus "_data", runs
 * it once per row and hands over the cells through QFETCH, so column names and types must match on
 * both sides. Plain answers, web search answers and single chat choices go through different
 * readers, and the same body can be an error for one and an answer for another. Rows hold no
 * shared state; only the redaction test changes something outside itself, and it undoes that.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "ai/gateway/ModelResponses.h"
#include "app/Redactor.h"

using namespace Qt::StringLiterals;

// Table cells are stored by meta-type, so the list type has to be known to Qt before addColumn and
// QFETCH use it.
Q_DECLARE_METATYPE(QList<WebSearchCitation>)

class TestModelResponses : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void answerText_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");

        // Two spaces come back as two spaces here, while the same blank value under "text" in the
        // next row is passed over in favour of choices.
        QTest::newRow("output_text is returned untrimmed") << QByteArray(R"({"output_text":"  "})") << u"  "_s;
        QTest::newRow("blank text goes on to the next rule")
            << QByteArray(R"({"text":"  ","choices":[{"message":{"content":"答"}}]})") << u"答"_s;
        // 甲 and 乙 are parts of one item and join directly; 丙 belongs to the second item and starts
        // a new line. That second item has no type, and its part carries the string under
        // "content" instead of "text"; both are accepted.
        QTest::newRow("output items: parts glued, items on lines")
            << QByteArray(R"({"output":[{"type":"message","content":[{"type":"output_text","text":"甲"},)"
                          R"({"type":"output_text","text":"乙"}]},{"content":[{"content":"丙"}]}]})")
            << u"甲乙\n丙"_s;
        QTest::newRow("an item without content is skipped")
            << QByteArray(R"({"output":[{"type":"reasoning","summary":[]},{"content":[{"text":"答"}]}]})") << u"答"_s;
        // Contrast with the row above: a missing content array adds no line, but a present, empty
        // text does, hence the leading line break before 乙.
        QTest::newRow("an empty piece still counts as an item")
            << QByteArray(R"({"output":[{"content":[{"text":""}]},{"content":[{"text":"乙"}]}]})") << u"\n乙"_s;
        QTest::newRow("chat content as parts")
            << QByteArray(
                   R"({"choices":[{"message":{"content":[{"type":"text","text":"一"},{"type":"text","text":"二"}]}}]})")
            << u"一二"_s;
        QTest::newRow("two choices")
            << QByteArray(R"({"choices":[{"message":{"content":"一"}},{"message":{"content":"二"}}]})") << u"一\n二"_s;
        QTest::newRow("legacy choice text") << QByteArray(R"({"choices":[{"text":"旧"}]})") << u"旧"_s;
        QTest::newRow("unknown object is the answer itself")
            << QByteArray(R"({"result":"x"})") << u"{\"result\":\"x\"}"_s;
    }
    void answerText()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        const auto text = readModelAnswer(body);
        // The message argument may be evaluated even when the check passes, so error() is reached
        // only if there is no value.
        QVERIFY2(text.hasValue(), qPrintable(text.hasValue() ? QString() : text.error().description()));
        QCOMPARE(*text, expected);
    }

    void unreadableAnswers_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("description");

        const QString invalid = u"API 响应无效。"_s;
        QTest::newRow("empty") << QByteArray() << invalid;
        QTest::newRow("blank") << QByteArray(" \n\t") << invalid;
        // Undecodable bytes get the general message with no excerpt, unlike the readable plain
        // text further down, which is quoted after trimming.
        QTest::newRow("not UTF-8 and not JSON") << QByteArray("\xff\xfe\xfd") << invalid;
        // Reasoning is never promoted to an answer when the content is empty.
        QTest::newRow("reasoning only")
            << QByteArray(R"({"choices":[{"message":{"content":"","reasoning_content":"先想想"}}]})") << invalid;
        QTest::newRow("empty output") << QByteArray(R"({"id":"resp_1","output":[]})") << invalid;
        QTest::newRow("output that is not all objects") << QByteArray(R"({"output":["x"]})") << invalid;
        QTest::newRow("plain text")
            << QByteArray("  Service temporarily unavailable\n")
            << u"API 响应不是 OpenAI-compatible JSON：接口返回了非 JSON 文本。请检查 Base URL 是否为 API 地址。"
               u"返回片段：Service temporarily unavailable"_s;
        // Valid JSON, yet reported as non-JSON text because the top level is not an object. The
        // web search reader accepts such an array.
        QTest::newRow("top-level array")
            << QByteArray("[1,2]")
            << u"API 响应不是 OpenAI-compatible JSON：接口返回了非 JSON 文本。请检查 Base URL 是否为 API 地址。返回片段：[1,2]"_s;
    }
    void unreadableAnswers()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, description);
        const auto text = readModelAnswer(body);
        QVERIFY(!text.hasValue());
        QCOMPARE(text.error().description(), description);
    }

    // The excerpt is the first 300 characters of the trimmed page, whatever
    // the letter case of its doctype.
    void htmlPageIsDiagnosed()
    {
        // The markup before the filler is 28 characters, so the 300-character excerpt holds 272 of
        // the 400 filler characters. Each of those takes three bytes in UTF-8, so a cut counted in
        // bytes would fail here.
        const QString page = u"<!DocType HTML>\n<html><body>"_s + QString(400, u'页') + u"</body></html>"_s;
        const auto text = readModelAnswer(u"\n  "_s.toUtf8() + page.toUtf8());
        QVERIFY(!text.hasValue());
        QCOMPARE(text.error().errorCase, AIError::Case::invalidResponseBody);
        QCOMPARE(text.error().description(),
                 u"API 响应不是 OpenAI-compatible JSON：接口返回了 HTML 页面。Base URL 很可能填成了官网地址，"
                 u"请使用服务商提供的 API 地址，例如带 /v1 的 OpenAI-compatible 地址。返回片段："_s +
                     page.left(300));
    }

    // The page is redacted before the excerpt is cut: a key across the cut
    // leaves none of itself.
    void excerptIsRedactedBeforeTheCut()
    {
        const QString key = u"sk-live-Excerpt0123456789abcdef"_s;
        Redactor::rememberSecret(key);
        // The key starts after 6 + 280 = 286 characters, so cutting first would leave its first 14
        // characters in the excerpt, too few for a match on the whole key. The final check also
        // needs the placeholder to be at most 7 characters, since the 7-character closing tag must
        // still fit within 300.
        const QString page = u"<html>"_s + QString(280, u'页') + key + u"</html>"_s;
        const auto text = readModelAnswer(page.toUtf8());
        // The remembered key outlives this test. It is dropped before the first check because a
        // failed QVERIFY returns at once and would leave it registered for later tests.
        Redactor::forgetSecret(key);
        QVERIFY(!text.hasValue());
        const QString description = text.error().description();
        QVERIFY2(!description.contains(u"sk-live-Ex"_s), qPrintable(description));
        QVERIFY(description.endsWith(QString(280, u'页') + Redactor::placeholder() + u"</html>"_s));
    }

    void chatChoiceReportsReasoningOnly()
    {
        // Content of one space counts as no text, so the reasoning decides the flag. With real
        // content, below, the same reasoning leaves the flag unset.
        const QJsonObject reasoning{
            {u"message"_s, QJsonObject{{u"content"_s, u" "_s}, {u"reasoning_content"_s, u"推理"_s}}}};
        const ChatChoiceText onlyReasoning = readChatChoice(reasoning);
        QVERIFY(!onlyReasoning.text);
        QVERIFY(onlyReasoning.reasoningOnly);

        const QJsonObject answered{
            {u"message"_s, QJsonObject{{u"content"_s, u"答"_s}, {u"reasoning_content"_s, u"推理"_s}}}};
        QCOMPARE(readChatChoice(answered).text, std::optional<QString>(u"答"_s));
        QVERIFY(!readChatChoice(answered).reasoningOnly);
    }

    void webSearchCitations_data()
    {
        QTest::addColumn<QJsonArray>("annotations");
        QTest::addColumn<QList<WebSearchCitation>>("expected");

        const auto citation = [](const QString &title, const QString &url) {
            return QJsonObject{{u"type"_s, u"url_citation"_s}, {u"title"_s, title}, {u"url"_s, url}};
        };
        // Title and URL are trimmed before comparison, and the URL spelling seen first is the one
        // kept.
        QTest::newRow("same source in another letter case is one")
            << QJsonArray{citation(u"茶经 "_s, u" https://EXAMPLE.invalid/a"_s),
                          citation(u"茶经"_s, u"https://example.invalid/a"_s)}
            << QList<WebSearchCitation>{{u"茶经"_s, u"https://EXAMPLE.invalid/a"_s}};
        QTest::newRow("same URL with two titles is two")
            << QJsonArray{citation(u"甲"_s, u"https://example.invalid/a"_s),
                          citation(u"乙"_s, u"https://example.invalid/a"_s)}
            << QList<WebSearchCitation>{{u"甲"_s, u"https://example.invalid/a"_s},
                                        {u"乙"_s, u"https://example.invalid/a"_s}};
        // The nested form needs no "type" beside it, and a missing title does not drop the
        // citation.
        QTest::newRow("nested url_citation object, missing title")
            << QJsonArray{QJsonObject{{u"url_citation"_s, QJsonObject{{u"url"_s, u"https://example.invalid/b"_s}}}}}
            << QList<WebSearchCitation>{{QString(), u"https://example.invalid/b"_s}};
        QTest::newRow("blank URL and other types are dropped")
            << QJsonArray{citation(u"空"_s, u"  "_s), QJsonObject{{u"type"_s, u"file_citation"_s}, {u"url"_s, u"x"_s}}}
            << QList<WebSearchCitation>{};
    }
    void webSearchCitations()
    {
        QFETCH(QJsonArray, annotations);
        QFETCH(QList<WebSearchCitation>, expected);
        // The annotations sit on the text part itself. The search call item placed before the
        // message has no content and must not put a line break in front of the answer.
        const QJsonObject part{{u"type"_s, u"output_text"_s}, {u"text"_s, u"答案"_s}, {u"annotations"_s, annotations}};
        const QJsonArray output{QJsonObject{{u"type"_s, u"web_search_call"_s}},
                                QJsonObject{{u"type"_s, u"message"_s}, {u"content"_s, QJsonArray{part}}}};
        const QByteArray body = QJsonDocument(QJsonObject{{u"output"_s, output}}).toJson(QJsonDocument::Compact);
        const auto answer = readWebSearchAnswer(body);
        QVERIFY(answer.hasValue());
        QCOMPARE(answer->text, u"答案"_s);
        QCOMPARE(answer->citations, expected);
    }

    void webSearchAnswerForms()
    {
        // Unlike the plain reader, which diagnoses an HTML page, this one reports the JSON parse
        // failure itself.
        const auto notJson = readWebSearchAnswer("<html>");
        QVERIFY(!notJson.hasValue());
        QVERIFY(notJson.error().jsonError());

        const auto array = readWebSearchAnswer("[\"x\"]");
        QVERIFY(array.hasValue());
        QCOMPARE(array->text, u"[\"x\"]"_s);
        QVERIFY(array->citations.isEmpty());

        // A body that parses but holds no answer fails with the other kind of error, read through
        // aiError() rather than jsonError().
        const auto unreadable = readWebSearchAnswer(R"({"output":[]})");
        QVERIFY(!unreadable.hasValue());
        QCOMPARE(unreadable.error().aiError()->errorCase, AIError::Case::invalidResponse);
    }
};

// The generated main creates no GUI application, so no display is needed. The moc output is
// included below because the Q_OBJECT class is defined in a source file, not a header.
QTEST_GUILESS_MAIN(TestModelResponses)
#include "tst_model_responses.moc"
