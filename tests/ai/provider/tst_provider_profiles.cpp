/*
 * Checks the records of the AI configuration: enum lookup by raw string, decoding of a profile
 * from JSON, filling of blank fields and recognition of the official endpoint. The tests feed
 * literals to free functions and compare the results, so they share no state and can run in any
 * order. The JSON test takes its rows from its data function.
 */
#include <QTest>

#include "ai/provider/AIProviderRecords.h"

using namespace Qt::StringLiterals;

// The vocabulary of the AI configuration: presets, web search providers, profiles.
class TestProviderProfiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rawValuesMatchExactly()
    {
        QCOMPARE(enumFromRawValue<AIProviderPreset>(u"通义千问"), std::optional(AIProviderPreset::qwen));
        QCOMPARE(enumFromRawValue<AIProviderPreset>(u"本地兼容"), std::optional(AIProviderPreset::localCompatible));
        QVERIFY(!enumFromRawValue<AIProviderPreset>(u"openai"));
        QVERIFY(!enumFromRawValue<AIProviderPreset>(u"deepSeek"));
        // Pins the number of presets, so adding one fails here until the raw values above are
        // looked at again.
        QCOMPARE(allCases<AIProviderPreset>().size(), 7);
        QCOMPARE(enumFromRawValue<WebSearchProvider>(u"Brave Search"), std::optional(WebSearchProvider::brave));
        // The enumerator is called brave, but its raw value is the longer string, so the
        // enumerator's own name finds nothing.
        QVERIFY(!enumFromRawValue<WebSearchProvider>(u"brave"));
    }

    void profileJson_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("decodes");
        QTest::newRow("all five") << QByteArray(R"({"id": "p", "name": "n", "baseURL": "u", "modelName": "m",
            "maxOutputTokens": "4000"})")
                                  << true;
        // A missing key rejects the whole profile; it is not left blank for withBlankFieldsFilled
        // to complete.
        QTest::newRow("without maxOutputTokens")
            << QByteArray(R"({"id": "p", "name": "n", "baseURL": "u", "modelName": "m"})") << false;
        QTest::newRow("maxOutputTokens as a number") << QByteArray(R"({"id": "p", "name": "n", "baseURL": "u",
            "modelName": "m", "maxOutputTokens": 4000})")
                                                     << false;
    }

    void profileJson()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, decodes);
        auto profile = json::fromJsonBytes<AIProviderProfile>(json);
        QCOMPARE(bool(profile), decodes);
        if (profile)
            QCOMPARE(json::fromJsonValue<AIProviderProfile>(*json::toJsonValue(*profile)).value(), *profile);
    }

    void blanksAreFilled()
    {
        const AIProviderProfile filled =
            withBlankFieldsFilled(AIProviderProfile{u" "_s, QString(), u"https://x/v1"_s, u"\n"_s, u"  "_s});
        // 36 characters is a UUID with hyphens and without braces.
        QCOMPARE(filled.id.size(), 36);
        QCOMPARE(filled.id, filled.id.toUpper());
        QCOMPARE(filled.name, u"未命名 API 配置"_s);
        QCOMPARE(filled.modelName, u"gpt-5.2"_s);
        QCOMPARE(filled.maxOutputTokens, u"4000"_s);
        const AIProviderProfile kept =
            withBlankFieldsFilled(AIProviderProfile{u"p"_s, u"n"_s, u"u"_s, u" deepseek-chat "_s, u"8000"_s});
        // Whitespace matters just for deciding whether a field is blank; a filled field keeps its
        // outer spaces.
        QCOMPARE(kept.modelName, u" deepseek-chat "_s);
        QCOMPARE(defaultAIProviderProfile().id, u"default-openai"_s);
        QCOMPARE(defaultAIProviderProfile().baseURL, openAIDefaultBaseURL());
    }

    void officialEndpoint()
    {
        QVERIFY(isOfficialOpenAIEndpoint(AIProviderPreset::openAI, u"https://api.openai.com/v1"_s));
        QVERIFY(!isOfficialOpenAIEndpoint(AIProviderPreset::custom, u"https://api.openai.com/v1"_s));
        QVERIFY(!isOfficialOpenAIEndpoint(AIProviderPreset::openAI, u"https://proxy.example/v1"_s));
    }
};

QTEST_GUILESS_MAIN(TestProviderProfiles)
#include "tst_provider_profiles.moc"
