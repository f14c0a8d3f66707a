/*
 * Checks how hits, completions and semantic indexes decode from JSON, encode back to it and pass
 * through the index file of a vault. Small builders make the indexes, and the slots feed them,
 * whole or altered, to two readers and two writers. The general JSON decoder and encoder serve as
 * the yardstick: the quick reader must give the same index for what it takes, and the pool writer
 * the same bytes. File slots work in a temporary vault of their own. Since the unreadable mark of
 * a store is kept outside the index, it has to be read before a second reader is run on the same
 * path.
 */
#include <cmath>
#include <limits>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "app/JsonStore.h"
#include "app/JsonWriter.h"
#include "app/TextFile.h"
#include "intelligence/IntelligenceRecords.h"
#include "intelligence/SemanticIndexFile.h"
#include "support/DamagedBytes.h"
#include "support/TestApp.h"
#include "vault/ProjectVaultPaths.h"

using namespace Qt::StringLiterals;

namespace {

// The id is made from the source ID, so two calls with the same arguments build equal entries. An
// entry decoded or built with a fresh random id would break the whole-index comparisons and the
// literal bytes expected of the file.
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

// The two counts are set by hand and have to follow the entries: two entries, and the two distinct
// terms 林舟 and 雨夜. The expected file text in theIndexFileIsWrittenUnindented and the search
// strings of the "forms" rows spell out these values, so a change here has to be made there too.
// The setting comes second, where indexWithEntryKey looks for it.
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
    // Entry 1 is the setting, the one sample entry written with a settingKind key, so removing or
    // replacing that key has something to act on. Entry 0 stays intact, which lets a row show that
    // a single bad entry spoils the whole index.
    QJsonObject first = entries.at(1).toObject();
    if (value.isUndefined())
        first.remove(key);
    else
        first.insert(key, value);
    // Qt's JSON containers hand out values, not references into the parent. The changed entry
    // therefore goes back into the array and the array back into the root; without either step the
    // output would still be the unchanged sample.
    entries.replace(1, first);
    root.insert(u"entries"_s, entries);
    return QJsonDocument(root).toJson();
}

// The sample index as writeJSONFile writes it.
QByteArray storedSampleBytes()
{
    json::WriteContext context;
    return json::encodeBytes(sampleIndex(), context);
}

// An index of many entries with terms and texts that need every escape, a
// surrogate pair, "/" and U+2028, and weights of every size.
ProjectSemanticIndex variedIndex(int entryCount = 40)
{
    const QStringList pieces{u"雨夜"_s, u"Lin"_s, u"a\"b"_s, u"c\\d"_s, u"/"_s, u"\u2028"_s, u"𠀀"_s,
                             u"\t\n\u0001"_s, u"é"_s, u""_s, u"旧城 ·"_s, u"\u007f"_s};
    // The weights probe number formatting at its limits: 5e-324 is the smallest positive double,
    // 0.30000000000000004 needs 17 significant digits, and 9007199254740993 is 2^53 + 1, which a
    // double cannot hold and rounds to 9007199254740992. Pieces and weights both number twelve,
    // but they are indexed by different formulas, so the pairings vary between entries.
    const QList<double> weights{0.1, 1e-7, 3.0, 0.30000000000000004, -0.0, 1e300, 5e-324, 123456789012.5, 0.0,
                                2.0 / 3.0, 1.0, 9007199254740993.0};
    ProjectSemanticIndex index;
    index.generatedAt = u"2026-03-01 09:30"_s;
    index.projectName = u"长夜 \"新\""_s;
    for (int i = 0; i < entryCount; ++i) {
        QList<SparseTermVector::Term> terms;
        // The vector length runs from 0 to 22: entry 0 has no terms, entry 1 has 7, and entry 13
        // has 91 % 23 = 22. Terms within one vector are distinct, because piece and digit repeat
        // together only after 60 steps, so fromTerms has no duplicates to merge here.
        for (int k = 0; k < (i * 7) % 23; ++k)
            terms.append({pieces[(i + k) % pieces.size()] + QString::number(k % 5), weights[(i * 3 + k) % weights.size()]});
        ProjectSemanticIndexEntry e = entry(u"卷/第%1章.md"_s.arg(i), std::move(terms));
        e.title = pieces[i % pieces.size()];
        e.snippet = pieces.join(u'|');
        // Entry 0 gets -7, so a negative whole number is covered as well; entry 39 gets 38993.
        e.tokenCount = i * 1000 - 7;
        if (i % 3 == 0) {
            e.source = ProjectContextSearchSource::storyBible;
            e.settingKind = NovelSettingKind::foreshadows;
        }
        index.entries.append(e);
    }
    index.entryCount = int(index.entries.size());
    // A stored number, not one worked out from the terms. The readers and writers are expected to
    // carry it through unchanged.
    index.vocabularyCount = 99;
    return index;
}

// An entry whose vector outgrows the room the quick reader gives a vector
// at first (180 terms, 1,024 units): 400 short terms, a term of 1,500 units,
// and terms with escapes once that room is used up.
ProjectSemanticIndex largeVectorIndex()
{
    // The short terms alone pass both limits: 400 terms are more than 180, and at four units each
    // (词000 to 词399) they take 1,600 units, more than 1,024. The padding to three digits keeps
    // their length equal. The term of 1,500 units is larger than the first room by itself, so
    // growth by a small step would not be enough for it.
    QList<SparseTermVector::Term> terms;
    for (int i = 0; i < 400; ++i)
        terms.append({u"词%1"_s.arg(i, 3, 10, QChar(u'0')), 0.001 * (i + 1)});
    terms.append({QString(1500, u'长'), 0.5});
    terms.append({u"引\"号"_s, 0.25});
    terms.append({u"\\"_s + QString(1100, u'斜'), 0.125});
    ProjectSemanticIndex index = sampleIndex();
    // Placed between the two sample entries, so a reader also has to go on correctly with an
    // ordinary entry after the large one.
    index.entries.insert(1, entry(u"卷/长.md"_s, std::move(terms)));
    index.entryCount = int(index.entries.size());
    return index;
}

// What the stores' own reader makes of the file: the index when it decodes
// and has entries, and whether it was taken for damaged.
std::pair<std::optional<ProjectSemanticIndex>, bool> storeReadersVerdict(const QString &file)
{
    // The mark for a damaged store belongs to the path and may still be set from an earlier read
    // of the same file. Clearing it first makes the flag below the verdict of this read alone, and
    // clearing it again afterwards leaves nothing for the next. A caller that wants the mark of
    // its own read has to query it before calling this.
    forgetUnreadableStore(file);
    StoreRead<ProjectSemanticIndex> stored = readJsonStore<ProjectSemanticIndex>(file);
    const bool damaged = isUnreadableStore(file);
    forgetUnreadableStore(file);
    // An index without entries counts as no index, to match readStoredSemanticIndex, but it is not
    // thereby damaged; the flag is passed on separately for that reason.
    if (!stored.loaded() || stored.value.entries.isEmpty())
        return {std::nullopt, damaged};
    return {stored.value, damaged};
}

// The anchors and the upper-case class matter: the default text of a QUuid, in braces and lower
// case, would not match.
const QRegularExpression kUpperUuid(u"^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"_s);

} // namespace

// The hit, completion and semantic index records and their JSON forms.
class TestContextSearchRecords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Decoding the same empty object twice shows that the id is made per decode and is not a
    // shared default. The other fields have to be fixed defaults, down to the retrieval route.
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

    // An absent or null source falls back to the default, while a value that is present must have
    // the right type and be a known name, matched with its case. Rows that do not decode leave the
    // source column empty, and the slot does not look at it.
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
        // The input names its id, "A", and the encoded object carries it, so the second decode can
        // equal the first. Dropping the null key on the way must not change the record.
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
        // The identifier joins keyword, target and source ID, here a, b and c. The title is no
        // part of it, so the retitled copy keeps the same identifier.
        QCOMPARE(completion->identifier(), u"a|b|c"_s);
        ProjectReferenceCompletion retitled = *completion;
        retitled.title = u"另一个标题"_s;
        QCOMPARE(retitled.identifier(), completion->identifier());
        // The removed text includes its trailing comma, so what remains is still well-formed JSON.
        // The refusal then comes from the missing key and not from a syntax error.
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

    // An undefined value tells indexWithEntryKey to remove the key, as opposed to a JSON null,
    // which is stored. For settingKind both mean "none", so the slot can expect an empty setting
    // kind in every row that decodes.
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

    // Empty bytes stand for a file that is not there: the slot then writes nothing before it
    // reads. An index that decodes but has no entries is as unusable as a broken one.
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
        // Reading leaves the file as it was, also when its content is refused, so a damaged index
        // is neither removed nor rewritten by the read.
        if (!bytes.isEmpty())
            QCOMPARE(readTestFile(file), bytes);
    }

    void theIndexFileIsWrittenUnindented()
    {
        QTemporaryDir vault;
        const QString file = ProjectVaultPaths(vault.path()).semanticIndexFile();
        const auto written = writeJSONFile(sampleIndex(), file);
        QVERIFY(written);
        QVERIFY(written->written);
        const QByteArray bytes = readTestFile(file);
        // One member a line, no indentation, ":" alone: the keys sorted at
        // every level, the terms of a vector too.
        QCOMPARE(bytes, QByteArray(R"json({
"entries":[
{
"id":"E-01_正文卷/第1章.md",
"snippet":"雨还在下。",
"source":"文件",
"sourceID":"01_正文卷/第1章.md",
"subtitle":"01_正文卷/第1章.md",
"title":"雨夜",
"tokenCount":12,
"vector":{
"雨夜":1
}
},
{
"id":"E-s1",
"settingKind":"人物",
"snippet":"雨还在下。",
"source":"设定",
"sourceID":"s1",
"subtitle":"s1",
"title":"雨夜",
"tokenCount":12,
"vector":{
"林舟":0.8,
"雨夜":0.6
}
}
],
"entryCount":2,
"generatedAt":"2026-03-01 09:30",
"projectName":"长夜",
"schemaVersion":1,
"vocabularyCount":2
}
)json"));
        // The literal above fixes the layout; this comparison shows that the layout still parses
        // to the same data as the encoder's object, for instance the weight 1.0 written as 1.
        QJsonParseError error;
        QCOMPARE(QJsonDocument::fromJson(bytes, &error).object(), json::toJsonObject(sampleIndex()).value());
        QCOMPARE(readStoredSemanticIndex(vault.path()), std::optional(sampleIndex()));
        // The same index again: the same bytes, so the file is left alone.
        const auto again = writeJSONFile(sampleIndex(), file);
        QVERIFY(again);
        QVERIFY(!again->written);
    }

    // The quick reader gives what the stores' decoder gives, both layouts,
    // many escapes and weights of every size.
    void theQuickReaderReadsWhatTheWriterWrote_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("unindented") << storedSampleBytes();
        json::WriteContext context;
        QTest::newRow("varied, unindented") << json::encodeBytes(variedIndex(), context);
        QTest::newRow("varied, indented") << json::toJsonBytes(variedIndex()).value();
        QTest::newRow("varied, as Qt writes it compact")
            << QJsonDocument(json::toJsonObject(variedIndex()).value()).toJson(QJsonDocument::Compact);
        QTest::newRow("a vector past its first room") << json::encodeBytes(largeVectorIndex(), context);
    }
    void theQuickReaderReadsWhatTheWriterWrote()
    {
        QFETCH(QByteArray, bytes);
        const std::optional<ProjectSemanticIndex> quick = decodeSemanticIndexQuickly(bytes);
        QVERIFY(quick);
        QCOMPARE(*quick, json::fromJsonBytes<ProjectSemanticIndex>(bytes).value());
    }

    // Whatever the damage, what the quick reader takes the stores' decoder
    // reads as the same index; what it does not take is left to that decoder
    // (the forms below, through the file).
    void aDamagedFileReadsAsTheStoresDecoderReadsIt_data()
    {
        // Two layouts with one cut and twelve replacement bytes each make 26 rows, and each row
        // goes through the positions of its file. As 0 means a cut, no row can put a zero byte
        // into the file.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<char>("replacement"); // 0: cut the file there instead
        const QByteArray indented = json::toJsonBytes(sampleIndex()).value();
        for (const auto &[name, bytes] : {std::pair{"unindented", storedSampleBytes()}, std::pair{"indented", indented}}) {
            QTest::addRow("%s, cut", name) << bytes << char(0);
            for (const char c : {'"', '}', ']', ',', ':', '\\', '\x01', '0', 'x', '-', 'e', ' '})
                QTest::addRow("%s, a byte replaced by 0x%02x", name, int(c)) << bytes << c;
        }
    }
    void aDamagedFileReadsAsTheStoresDecoderReadsIt()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(char, replacement);
        int taken = 0;
        for (qsizetype at = 0; at < bytes.size(); ++at) {
            const std::optional<QByteArray> copy = damagedAt(bytes, at, replacement);
            if (!copy)
                continue;
            // One ASCII byte written over a part of 雨, which takes three bytes in UTF-8, leaves
            // stray bytes behind. Such positions are skipped by the check below, so in Chinese
            // text mainly the ASCII parts around it are exercised.
            const QByteArray &damaged = *copy;
            // The store reader refuses bytes that are no UTF-8 before any decoder.
            if (!TextFile::isValidUtf8(damaged))
                continue;
            const std::optional<ProjectSemanticIndex> quick = decodeSemanticIndexQuickly(damaged);
            // Declining is allowed at any position, since the slower decoder then decides. The
            // quick reader fails only by taking bytes that the other decoder refuses or reads
            // differently.
            if (!quick)
                continue;
            ++taken;
            const auto decoded = json::fromJsonBytes<ProjectSemanticIndex>(damaged);
            // The message shows up to 40 bytes around the damage, starting 20 before it; the start
            // is held at 0, so damage at byte 5 shows the file from its beginning.
            if (!decoded || *decoded != *quick)
                QFAIL(qPrintable(u"at byte %1: %2"_s.arg(at).arg(QString::fromUtf8(damaged.mid(std::max<qsizetype>(0, at - 20), 40)))));
        }
        // Damage in white space or in a text's letters still reads.
        if (replacement == ' ' || replacement == 'x')
            QVERIFY(taken > 0);
    }

    // Forms the writer never writes but the stores' decoder takes or refuses:
    // the quick reader leaves them to it.
    void formsTheWriterNeverWritesReadAsTheStoresReaderReadsThem_data()
    {
        // The usable column says only whether an index comes out. Which values it holds, such as
        // the count that wins when a key stands twice, is settled by comparing with the stores'
        // reader.
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("to");
        QTest::addColumn<bool>("usable");
        QTest::newRow("unknown key") << QByteArray("\"tokenCount\":12,") << QByteArray("\"tokenCount\":12,\"extra\":[1,{\"a\":null}],") << true;
        QTest::newRow("whole number with a fraction") << QByteArray("\"tokenCount\":12,") << QByteArray("\"tokenCount\":12.0,") << true;
        QTest::newRow("whole number with an exponent") << QByteArray("\"tokenCount\":12,") << QByteArray("\"tokenCount\":1.2e1,") << true;
        QTest::newRow("fraction") << QByteArray("\"tokenCount\":12,") << QByteArray("\"tokenCount\":12.5,") << false;
        // 3000000000 is above 2147483647, the largest signed 32-bit number, so the count is
        // refused and not wrapped round to a negative one.
        QTest::newRow("beyond 32 bits") << QByteArray("\"tokenCount\":12,") << QByteArray("\"tokenCount\":3000000000,") << false;
        QTest::newRow("count as text") << QByteArray("\"tokenCount\":12,") << QByteArray("\"tokenCount\":\"12\",") << false;
        QTest::newRow("null count") << QByteArray("\"tokenCount\":12,") << QByteArray("\"tokenCount\":null,") << false;
        QTest::newRow("escaped key") << QByteArray("\"tokenCount\":12,") << QByteArray("\"\\u0074okenCount\":12,") << true;
        QTest::newRow("key twice") << QByteArray("\"tokenCount\":12,") << QByteArray("\"tokenCount\":5,\n\"tokenCount\":12,") << true;
        QTest::newRow("terms out of order") << QByteArray("\"林舟\":0.8,\n\"雨夜\":0.6") << QByteArray("\"雨夜\":0.6,\n\"林舟\":0.8") << true;
        QTest::newRow("term twice") << QByteArray("\"林舟\":0.8,\n\"雨夜\":0.6") << QByteArray("\"林舟\":0.8,\n\"林舟\":0.6") << true;
        QTest::newRow("weight written otherwise") << QByteArray("\"林舟\":0.8") << QByteArray("\"林舟\":8E-1") << true;
        QTest::newRow("weight -0") << QByteArray("\"林舟\":0.8") << QByteArray("\"林舟\":-0") << true;
        QTest::newRow("weight with a leading zero") << QByteArray("\"林舟\":0.8") << QByteArray("\"林舟\":00.8") << false;
        QTest::newRow("weight as text") << QByteArray("\"林舟\":0.8") << QByteArray("\"林舟\":\"0.8\"") << false;
        QTest::newRow("lone surrogate in a term") << QByteArray("\"林舟\":0.8") << QByteArray("\"\\ud800\":0.8") << true;
        QTest::newRow("byte order mark at a term's start") << QByteArray("\"雨夜\":0.6") << QByteArray("\"\xEF\xBB\xBF雨夜\":0.6") << true;
        QTest::newRow("escaped pair in a term") << QByteArray("\"林舟\":0.8") << QByteArray("\"\\ud840\\udc00\":0.8") << true;
        QTest::newRow("setting kind null") << QByteArray("\"settingKind\":\"人物\"") << QByteArray("\"settingKind\":null") << true;
        QTest::newRow("setting kind unknown") << QByteArray("\"settingKind\":\"人物\"") << QByteArray("\"settingKind\":\"character\"") << false;
        QTest::newRow("source storygraph") << QByteArray("\"source\":\"设定\"") << QByteArray("\"source\":\"storygraph\"") << false;
        QTest::newRow("trailing comma") << QByteArray("\"tokenCount\":12,") << QByteArray("\"tokenCount\":12,,") << false;
        QTest::newRow("text after the end") << QByteArray("\"vocabularyCount\":2\n}") << QByteArray("\"vocabularyCount\":2\n}x") << false;
        QTest::newRow("white space of every kind") << QByteArray("\"tokenCount\":12,") << QByteArray("\"tokenCount\" \t\r\n: \t12 \r\n,") << true;
    }
    void formsTheWriterNeverWritesReadAsTheStoresReaderReadsThem()
    {
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        QFETCH(bool, usable);
        QByteArray bytes = storedSampleBytes();
        // Both entries hold "tokenCount":12, and the last match picks the setting entry, where the
        // terms and the setting kind of the other rows stand too. The check that follows stops a
        // row whose search text no longer occurs in the sample.
        const qsizetype at = bytes.lastIndexOf(from);
        QVERIFY2(at >= 0, from.constData());
        bytes.replace(at, from.size(), to);
        QTemporaryDir vault;
        const QString file = ProjectVaultPaths(vault.path()).semanticIndexFile();
        writeTestFile(file, bytes);
        const std::optional<ProjectSemanticIndex> read = readStoredSemanticIndex(vault.path());
        // Taken before storeReadersVerdict runs, because that function clears the mark for this
        // path.
        const bool takenForDamaged = isUnreadableStore(file);
        const auto [expected, expectedDamaged] = storeReadersVerdict(file);
        QCOMPARE(bool(read), usable);
        QCOMPARE(read, expected);
        QCOMPARE(takenForDamaged, expectedDamaged);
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
        // A good file has to exist first, or there would be no old content to show as kept. JSON
        // has no form for NaN or infinity, so the later write has to fail as an encoding error
        // before it touches this file.
        QVERIFY(writeJSONFile(sampleIndex(), file));
        const QByteArray before = readTestFile(file);
        ProjectSemanticIndex broken = sampleIndex();
        broken.entries[0].vector = SparseTermVector::fromTerms({{u"雨夜"_s, weight}, {u"旧城"_s, 0.5}});
        const auto written = writeJSONFile(broken, file);
        QVERIFY(!written);
        QCOMPARE(written.error().code, AppError::Code::Encode);
        QCOMPARE(readTestFile(file), before);
    }

    // The index's own writer encodes its entries on the pool in pieces; its
    // file holds the bytes of the stores' writer, whatever the number of
    // entries and wherever a piece ends.
    void theIndexWrittenOnThePoolHoldsTheStoresWritersBytes_data()
    {
        // Even an index with no entry has to be written, with the same bytes as the stores'
        // writer, although readStoredSemanticIndex gives nothing for such a file. 64 and 65 differ
        // by a single entry, which shows a separator lost or doubled where the work is divided.
        QTest::addColumn<int>("entryCount");
        QTest::newRow("no entry") << 0;
        QTest::newRow("one entry") << 1;
        QTest::newRow("64 entries") << 64;
        QTest::newRow("65 entries") << 65;
        QTest::newRow("many pieces") << 1000;
    }
    void theIndexWrittenOnThePoolHoldsTheStoresWritersBytes()
    {
        QFETCH(int, entryCount);
        const ProjectSemanticIndex index = variedIndex(entryCount);
        json::WriteContext oneThread;
        const QByteArray expected = json::encodeBytes(index, oneThread);
        // Each encoding gets its own context, since the context gathers the error and the
        // non-finite flag. With a shared one, the two checks below could not tell which writer had
        // set them.
        json::WriteContext onThePool;
        QCOMPARE(encodeSemanticIndexFile(index, onThePool), expected);
        QVERIFY(!onThePool.error);
        QVERIFY(!onThePool.nonFinite);

        QTemporaryDir vault;
        const QString file = ProjectVaultPaths(vault.path()).semanticIndexFile();
        const auto written = writeSemanticIndexFile(index, file);
        QVERIFY(written);
        QVERIFY(written->written);
        QCOMPARE(readTestFile(file), expected);
        // The second write finds equal bytes and leaves the file alone. This relies on the pool's
        // output not depending on the order in which its pieces finish.
        const auto again = writeSemanticIndexFile(index, file);
        QVERIFY(again);
        QVERIFY(!again->written);
    }

    // A bad weight deep in a large index: the error of the stores' writer
    // (naming the first bad weight), and the old file stays.
    void aWeightThatIsNoNumberFailsTheIndexWrittenOnThePool_data()
    {
        // Qt Test finds rows by the slot's name with _data added, so this slot needs a data
        // function of its own; it borrows the NaN and infinity rows.
        aWeightThatIsNoNumberIsRefusedAndTheOldFileStays_data();
    }
    void aWeightThatIsNoNumberFailsTheIndexWrittenOnThePool()
    {
        QFETCH(double, weight);
        QTemporaryDir vault;
        const QString file = ProjectVaultPaths(vault.path()).semanticIndexFile();
        QVERIFY(writeSemanticIndexFile(sampleIndex(), file));
        const QByteArray before = readTestFile(file);
        ProjectSemanticIndex broken = variedIndex(1000);
        // Two bad weights far apart: on the pool, entry 900 may be met before entry 700. The error
        // must still name 700, as it does when one thread goes through the entries in order.
        broken.entries[700].vector = SparseTermVector::fromTerms({{u"雨夜"_s, weight}});
        broken.entries[900].vector = SparseTermVector::fromTerms({{u"旧城"_s, weight}});
        json::WriteContext oneThread;
        json::encodeBytes(broken, oneThread);
        json::WriteContext onThePool;
        encodeSemanticIndexFile(broken, onThePool);
        QVERIFY(onThePool.error);
        QCOMPARE(onThePool.error->message, oneThread.error->message);
        QVERIFY(onThePool.error->message.contains(u"[700]"));

        const auto written = writeSemanticIndexFile(broken, file);
        QVERIFY(!written);
        QCOMPARE(written.error().code, AppError::Code::Encode);
        QCOMPARE(readTestFile(file), before);
    }

    // A repeated term keeps its last weight, so 雨夜 ends with 0.3 and the vector has two terms, not
    // three. Iteration follows the sorted terms, lin first, and an absent term has the value 0.0.
    void vectorsKeepEachTermOnceInOrder()
    {
        const SparseTermVector vector =
            SparseTermVector::fromTerms({{u"雨夜"_s, 0.1}, {u"lin"_s, 0.2}, {u"雨夜"_s, 0.3}});
        QCOMPARE(vector.size(), 2);
        QCOMPARE((*vector.begin()).term, u"lin"_s);
        QCOMPARE(vector.value(u"雨夜"), 0.3);
        QCOMPARE(vector.value(u"旧城"), 0.0);
        QVERIFY(!vector.contains(u"旧城"));
    }
};

// The guiless main creates a QCoreApplication, so the slots run without a display. The moc include
// after it is needed because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestContextSearchRecords)
#include "tst_context_search_records.moc"
