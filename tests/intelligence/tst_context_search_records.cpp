#include <cmath>
#include <limits>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "app/JsonStore.h"
#include "intelligence/IntelligenceRecords.h"
#include "intelligence/SemanticIndexFile.h"
#include "support/TestApp.h"
#include "vault/ProjectVaultPaths.h"

using namespace Qt::StringLiterals;

namespace {

ProjectSemanticIndexEntry entry(const QString &sourceID, QList<SparseTermVector::Term> terms)
{
    ProjectSemanticIndexEntry e;
    e.id = u"E-"_s + sourceID;
    e.source = ProjectContextSearchSource::file;
    e.sourceID = sourceID;
    e.title = u"雨夜"_s;
    e.subtitle = sourceID;
    e.snippet = u"雨还在下。"_s;
    e.vector = SparseTermVector::fromTerms(std::move(terms));
    e.tokenCount = 12;
    return e;
}

ProjectSemanticIndex sampleIndex()
{
    ProjectSemanticIndex index;
    index.generatedAt = u"2026-03-01 09:30"_s;
    index.projectName = u"长夜"_s;
    ProjectSemanticIndexEntry setting = entry(u"s1"_s, {{u"林舟"_s, 0.8}, {u"雨夜"_s, 0.6}});
    setting.source = ProjectContextSearchSource::storyBible;
    setting.settingKind = NovelSettingKind::characters;
    index.entries = {entry(u"01_正文卷/第1章.md"_s, {{u"雨夜"_s, 1.0}}), setting};
    index.entryCount = 2;
    index.vocabularyCount = 2;
    return index;
}

// The sample index's JSON with one entry's key changed (or removed when `value` is undefined).
QByteArray indexWithEntryKey(const QString &key, const QJsonValue &value)
{
    QJsonObject root = json::toJsonObject(sampleIndex()).value();
    QJsonArray entries = root.value(u"entries"_s).toArray();
    QJsonObject first = entries.at(1).toObject();
    if (value.isUndefined())
        first.remove(key);
    else
        first.insert(key, value);
    entries.replace(1, first);
    root.insert(u"entries"_s, entries);
    return QJsonDocument(root).toJson();
}

const QRegularExpression kUpperUuid(u"^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"_s);

} // namespace

// The hit, completion and semantic index records and their JSON forms.
class TestContextSearchRecords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void anEmptyObjectIsADefaultHitWithAFreshId()
    {
        const auto first = json::fromJsonBytes<ProjectContextSearchResult>("{}");
        const auto second = json::fromJsonBytes<ProjectContextSearchResult>("{}");
        QVERIFY(first && second);
        QVERIFY(kUpperUuid.match(first->id).hasMatch());
        QVERIFY(first->id != second->id);
        QCOMPARE(first->source, ProjectContextSearchSource::file);
        QVERIFY(first->sourceID.isEmpty() && first->title.isEmpty() && first->snippet.isEmpty());
        QCOMPARE(first->score, 0.0);
        QVERIFY(first->matchedTerms.isEmpty());
        QVERIFY(!first->settingKind);
        QCOMPARE(rawValue(first->retrievalRoute), u"System-1 本地关键词"_s);
    }

    void hitDecoding_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("decodes");
        QTest::addColumn<QString>("source");
        QTest::newRow("Storygraph is a source") << QByteArray(R"({"source": "Storygraph"})") << true
                                                << u"Storygraph"_s;
        QTest::newRow("storygraph is not") << QByteArray(R"({"source": "storygraph"})") << false << QString();
        QTest::newRow("null source is the default") << QByteArray(R"({"source": null})") << true << u"文件"_s;
        QTest::newRow("score of the wrong type") << QByteArray(R"({"score": "3"})") << false << QString();
        QTest::newRow("unknown route") << QByteArray(R"({"retrievalRoute": "System-3"})") << false << QString();
        QTest::newRow("unknown setting kind") << QByteArray(R"({"settingKind": "character"})") << false << QString();
    }
    void hitDecoding()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, decodes);
        QFETCH(QString, source);
        const auto hit = json::fromJsonBytes<ProjectContextSearchResult>(json);
        QCOMPARE(bool(hit), decodes);
        if (decodes)
            QCOMPARE(rawValue(hit->source), source);
    }

    void aNullSettingKindIsNoneAndIsNotWrittenAgain()
    {
        const auto hit =
            json::fromJsonBytes<ProjectContextSearchResult>(R"({"id": "A", "settingKind": null, "score": 2.5})");
        QVERIFY(hit);
        QVERIFY(!hit->settingKind);
        const QJsonObject encoded = json::toJsonObject(*hit).value();
        QVERIFY(!encoded.contains(u"settingKind"_s));
        QCOMPARE(encoded.value(u"score"_s).toDouble(), 2.5);
        QCOMPARE(json::fromJsonValue<ProjectContextSearchResult>(encoded).value(), *hit);
    }

    void completionsNeedEveryKeyButTheSettingKind()
    {
        const QByteArray full =
            R"({"keyword": "a", "target": "b", "title": "标题", "detail": "", "insertText": "@a: b",
                "sourceID": "c", "sourceKind": "设定"})";
        const auto completion = json::fromJsonBytes<ProjectReferenceCompletion>(full);
        QVERIFY(completion);
        QVERIFY(!completion->settingKind);
        QCOMPARE(completion->identifier(), u"a|b|c"_s);
        ProjectReferenceCompletion retitled = *completion;
        retitled.title = u"另一个标题"_s;
        QCOMPARE(retitled.identifier(), completion->identifier());
        QByteArray withoutInsertText = full;
        withoutInsertText.replace(R"("insertText": "@a: b",)", "");
        QVERIFY(!json::fromJsonBytes<ProjectReferenceCompletion>(withoutInsertText));
    }

    void anIndexRoundTrips()
    {
        const ProjectSemanticIndex index = sampleIndex();
        const QJsonObject encoded = json::toJsonObject(index).value();
        const QJsonObject fileEntry = encoded.value(u"entries"_s).toArray().at(0).toObject();
        QVERIFY(!fileEntry.contains(u"settingKind"_s));
        QCOMPARE(fileEntry.value(u"vector"_s).toObject().value(u"雨夜"_s).toDouble(), 1.0);
        QCOMPARE(encoded.value(u"entries"_s).toArray().at(1).toObject().value(u"settingKind"_s).toString(), u"人物"_s);
        QCOMPARE(json::fromJsonValue<ProjectSemanticIndex>(encoded).value(), index);
    }

    void indexDecoding_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<bool>("decodes");
        QTest::newRow("no tokenCount") << u"tokenCount"_s << QJsonValue(QJsonValue::Undefined) << false;
        QTest::newRow("no vector") << u"vector"_s << QJsonValue(QJsonValue::Undefined) << false;
        QTest::newRow("source storygraph") << u"source"_s << QJsonValue(u"storygraph"_s) << false;
        QTest::newRow("setting kind character") << u"settingKind"_s << QJsonValue(u"character"_s) << false;
        QTest::newRow("weight that is text") << u"vector"_s << QJsonValue(QJsonObject{{u"雨"_s, u"1"_s}}) << false;
        QTest::newRow("null setting kind") << u"settingKind"_s << QJsonValue(QJsonValue::Null) << true;
        QTest::newRow("no setting kind") << u"settingKind"_s << QJsonValue(QJsonValue::Undefined) << true;
    }
    void indexDecoding()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(bool, decodes);
        const auto index = json::fromJsonBytes<ProjectSemanticIndex>(indexWithEntryKey(key, value));
        QCOMPARE(bool(index), decodes);
        if (decodes) {
            QCOMPARE(index->entries.size(), 2);
            QVERIFY(!index->entries.at(1).settingKind);
        }
    }

    void aStoredIndexIsUsedOnlyWithEntries_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("usable");
        QTest::newRow("the sample") << json::format(json::toJsonValue(sampleIndex()).value()) << true;
        ProjectSemanticIndex empty = sampleIndex();
        empty.entries.clear();
        empty.entryCount = 0;
        QTest::newRow("no entries") << json::format(json::toJsonValue(empty).value()) << false;
        QTest::newRow("one bad entry") << indexWithEntryKey(u"tokenCount"_s, QJsonValue(QJsonValue::Undefined))
                                       << false;
        QTest::newRow("not JSON") << QByteArray("{\"entries\": [") << false;
        QTest::newRow("missing") << QByteArray() << false;
    }
    void aStoredIndexIsUsedOnlyWithEntries()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, usable);
        QTemporaryDir vault;
        const QString file = ProjectVaultPaths(vault.path()).semanticIndexFile();
        if (!bytes.isEmpty())
            writeTestFile(file, bytes);
        const std::optional<ProjectSemanticIndex> stored = readStoredSemanticIndex(vault.path());
        QCOMPARE(bool(stored), usable);
        if (usable)
            QCOMPARE(*stored, sampleIndex());
        if (!bytes.isEmpty())
            QCOMPARE(readTestFile(file), bytes);
    }

    void aWeightThatIsNoNumberIsRefusedAndTheOldFileStays_data()
    {
        QTest::addColumn<double>("weight");
        QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity();
    }
    void aWeightThatIsNoNumberIsRefusedAndTheOldFileStays()
    {
        QFETCH(double, weight);
        QTemporaryDir vault;
        const QString file = ProjectVaultPaths(vault.path()).semanticIndexFile();
        QVERIFY(writeJSONFile(sampleIndex(), file));
        const QByteArray before = readTestFile(file);
        ProjectSemanticIndex broken = sampleIndex();
        broken.entries[0].vector = SparseTermVector::fromTerms({{u"雨夜"_s, weight}, {u"旧城"_s, 0.5}});
        const auto written = writeJSONFile(broken, file);
        QVERIFY(!written);
        QCOMPARE(written.error().code, AppError::Code::Encode);
        QCOMPARE(readTestFile(file), before);
    }

    void vectorsKeepEachTermOnceInOrder()
    {
        const SparseTermVector vector =
            SparseTermVector::fromTerms({{u"雨夜"_s, 0.1}, {u"lin"_s, 0.2}, {u"雨夜"_s, 0.3}});
        QCOMPARE(vector.size(), 2);
        QCOMPARE(vector.terms().first().term, u"lin"_s);
        QCOMPARE(vector.value(u"雨夜"), 0.3);
        QCOMPARE(vector.value(u"旧城"), 0.0);
        QVERIFY(!vector.contains(u"旧城"));
    }
};

QTEST_GUILESS_MAIN(TestContextSearchRecords)
#include "tst_context_search_records.moc"
