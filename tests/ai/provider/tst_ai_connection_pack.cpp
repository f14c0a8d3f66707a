#include <QTest>

#include "ai/provider/AIBaseURL.h"
#include "ai/provider/AIConnectionPack.h"

using namespace Qt::StringLiterals;

namespace {
const QString kKey = u"sk-proj-Abc123def456GHI789jkl"_s;
}

// What is pasted into the key field, the model names and the base URLs.
class TestAIConnectionPack : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parse_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("baseURL"); // empty: none
        QTest::addColumn<QString>("model");   // empty: none
        QTest::addColumn<bool>("details");

        QTest::newRow("bare key with a line break") << kKey + u"\n"_s << kKey << QString() << QString() << false;
        QTest::newRow("blank") << u" \n\u3000"_s << QString() << QString() << QString() << false;
        QTest::newRow("JSON pack")
            << u"{\"api_key\": \"%1\", \"base_url\": \" https://relay.example/v1 \", \"model\": \"GPT-5.2\"}"_s.arg(
                   kKey)
            << kKey << u"https://relay.example/v1"_s << u"gpt-5.2"_s << true;
        QTest::newRow("JSON key before apiKey")
            << u"{\"apiKey\": \"other-token\", \"key\": \"%1\"}"_s.arg(kKey) << kKey << QString() << QString() << true;
        QTest::newRow("JSON blank key falls to apiKey")
            << u"{\"key\": \"  \", \"apiKey\": \"tok-123\"}"_s << u"tok-123"_s << QString() << QString() << true;
        QTest::newRow("JSON number key: the pattern finds it")
            << u"{\"api_key\": 42, \"note\": \"%1\"}"_s.arg(kKey) << kKey << QString() << QString() << true;
        QTest::newRow("JSON without model: found in the text")
            << u"用 deepseek-chat：{\"key\": \"%1\"}"_s.arg(kKey) << kKey << QString() << u"deepseek-chat"_s << true;
        QTest::newRow("a { after the last } is no JSON")
            << u"} {\"key\": \"tok-abc\""_s << u"} {\"key\": \"tok-abc\""_s << QString() << QString() << false;
        QTest::newRow("eleven characters after sk- are no key")
            << u"sk-abcdefghijk"_s << u"sk-abcdefghijk"_s << QString() << QString() << false;
        QTest::newRow("URL ends at a full-width comma") << u"%1 地址 https://relay.example/v1，谢谢"_s.arg(kKey) << kKey
                                                        << u"https://relay.example/v1"_s << QString() << true;
        QTest::newRow("URL ends before a quote and a brace")
            << u"key=%1 url=\"https://relay.example/v1\"}"_s.arg(kKey) << kKey << u"https://relay.example/v1"_s
            << QString() << true;
        QTest::newRow("URL loses its full stop") << u"%1 https://relay.example/v1。"_s.arg(kKey) << kKey
                                                 << u"https://relay.example/v1"_s << QString() << true;
        QTest::newRow("模型名 label with full-width colon")
            << u"Key：%1 模型名：qwen-plus"_s.arg(kKey) << kKey << QString() << u"qwen-plus"_s << true;
        QTest::newRow("only a URL") << u"https://relay.example/v1"_s << u"https://relay.example/v1"_s
                                    << u"https://relay.example/v1"_s << QString() << true;
    }
    void parse()
    {
        QFETCH(QString, input);
        QFETCH(QString, key);
        QFETCH(QString, baseURL);
        QFETCH(QString, model);
        QFETCH(bool, details);
        const AIConnectionPack pack = parseAIConnectionPack(input);
        QCOMPARE(pack.apiKey, key);
        QCOMPARE(pack.baseURL.value_or(QString()), baseURL);
        QCOMPARE(pack.baseURL.has_value(), !baseURL.isEmpty());
        QCOMPARE(pack.modelName.value_or(QString()), model);
        QCOMPARE(pack.hasConnectionDetails, details);
    }

    void modelNames_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("name");
        QTest::newRow("upper-case GPT") << u"GPT-5.2"_s << u"gpt-5.2"_s;
        QTest::newRow("glm in any case") << u"gLm-4-Plus"_s << u"GLM-4-Plus"_s;
        QTest::newRow("closing punctuation") << u"deepseek-chat）。"_s << u"deepseek-chat"_s;
        QTest::newRow("trailing symbols") << u"qwen-max!?"_s << u"qwen-max"_s;
        QTest::newRow("a trailing full stop stays") << u"moonshot-v1."_s << u"moonshot-v1."_s;
        QTest::newRow("other names as written") << u" Claude-Sonnet "_s << u"Claude-Sonnet"_s;
    }
    void modelNames()
    {
        QFETCH(QString, input);
        QFETCH(QString, name);
        QCOMPARE(normalizeAIModelName(input), name);
    }

    void baseURLs_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("normalized");
        QTest::addColumn<AIProviderPreset>("preset");
        QTest::newRow("doubled scheme") << u"https://https://relay.example/v1"_s << u"https://relay.example/v1"_s
                                        << AIProviderPreset::custom;
        QTest::newRow("http before https")
            << u"http://https://relay.example/v1"_s << u"https://relay.example/v1"_s << AIProviderPreset::custom;
        QTest::newRow("bare host") << u" relay.example "_s << u"https://relay.example"_s << AIProviderPreset::custom;
        QTest::newRow("trailing slashes")
            << u"https://relay.example/v1///"_s << u"https://relay.example/v1"_s << AIProviderPreset::custom;
        QTest::newRow("OpenAI host alone")
            << u"api.openai.com/"_s << u"https://api.openai.com/v1"_s << AIProviderPreset::openAI;
        QTest::newRow("v1 then chat completions") << u"https://api.openai.com/v1/chat/completions"_s
                                                  << u"https://api.openai.com/v1"_s << AIProviderPreset::openAI;
        QTest::newRow("responses straight after the host")
            << u"https://api.openai.com/responses"_s << u"https://api.openai.com"_s << AIProviderPreset::openAI;
        QTest::newRow("http kept for a local server")
            << u"http://localhost:11434/v1/"_s << u"http://localhost:11434/v1"_s << AIProviderPreset::localCompatible;
        QTest::newRow("DeepSeek bare host gets v1")
            << u"https://api.deepseek.com"_s << u"https://api.deepseek.com/v1"_s << AIProviderPreset::deepSeek;
        QTest::newRow("DashScope") << u"https://dashscope.aliyuncs.com/compatible-mode/v1"_s
                                   << u"https://dashscope.aliyuncs.com/compatible-mode/v1"_s << AIProviderPreset::qwen;
        QTest::newRow("OpenRouter") << u"https://openrouter.ai/api/v1"_s << u"https://openrouter.ai/api/v1"_s
                                    << AIProviderPreset::openRouter;
    }
    void baseURLs()
    {
        QFETCH(QString, input);
        QFETCH(QString, normalized);
        QFETCH(AIProviderPreset, preset);
        QCOMPARE(normalizedAIBaseURL(input), normalized);
        QCOMPARE(inferAIProviderPreset(input), preset);
    }

    void credentialsInABaseURLAreRefused()
    {
        QVERIFY(!aiBaseURLCredentialProblem(u"https://writer:secret-pass@relay.example/v1"_s).isEmpty());
        QVERIFY(!aiBaseURLCredentialProblem(u"relay.example@evil.example/v1"_s).isEmpty());
        QVERIFY(aiBaseURLCredentialProblem(u"https://relay.example/v1"_s).isEmpty());
        QVERIFY(!aiBaseURLCredentialProblem(u"https://writer:secret-pass@relay.example"_s).contains(u"secret-pass"_s));
    }

    void keyShapes()
    {
        QVERIFY(apiKeyShapeProblem(kKey).isEmpty());
        // A pasted document is no key: too long, or white space inside.
        QString garbage;
        for (int i = 0; garbage.size() < 10 * 1024; ++i)
            garbage += QString::number(i * 7919, 36);
        QVERIFY(apiKeyShapeProblem(garbage).contains(u"太长"_s));
        QVERIFY(!apiKeyShapeProblem(u"my key is abc"_s).isEmpty());
        QVERIFY(!apiKeyShapeProblem(u"sk-abc\r\nX-Injected: 1"_s).isEmpty());
        // The parser of such a text still never fails, and the garbage comes back whole as the key.
        QCOMPARE(parseAIConnectionPack(garbage).apiKey, garbage);
    }
};

QTEST_GUILESS_MAIN(TestAIConnectionPack)
#include "tst_ai_connection_pack.moc"
