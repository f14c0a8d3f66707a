/*
 * Checks the JSON form of the manuscript records and the text lines they derive from their fields.
 * Manifests are read leniently, with absent or null keys taking default values, whereas receipts,
 * build options, previews and delivery records are refused when a required key is missing. The
 * encoding tests hold the manifest to the same bytes on each run and compare its quick reader with
 * the standard one. The clock is pinned where a default is the present minute, since two records
 * made a minute apart would differ. Table rows for the provenance build on each other by copying
 * the previous state and changing a few fields.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include "app/Clock.h"
#include "app/JsonStore.h"
#include "app/JsonWriter.h"
#include "manuscript/ManuscriptRecords.h"
#include "support/StoreReadsBothWays.h"

using namespace Qt::StringLiterals;

// Lets a test table hold provenances as a column. It has to stand outside a namespace and before
// the first use of the type in addColumn or QFETCH.
Q_DECLARE_METATYPE(ManuscriptCompileProvenance)

namespace {

// Covers the cases that matter for the stored form: a chapter number of 0 beside a missing one, an
// included section beside an excluded one, a format whose stored name differs from its code name,
// and an issue with empty texts.
ManuscriptAssemblyManifest sampleManifest()
{
    ManuscriptAssemblyManifest manifest;
    manifest.generatedAt = u"2026-12-28 08:00"_s;
    manifest.projectName = u"雨夜"_s;
    manifest.format = ManuscriptExportFormat::plainText;
    manifest.includedCount = 1;
    ManuscriptAssemblySection numbered;
    numbered.order = 1;
    // Zero is a real chapter number here and must be written; the second section has none at all.
    numbered.chapterNumber = 0;
    numbered.relativePath = u"01_正文卷/楔子.md"_s;
    numbered.included = true;
    ManuscriptAssemblySection unnumbered;
    unnumbered.order = 2;
    unnumbered.relativePath = u"后记.md"_s;
    manifest.sections = {numbered, unnumbered};
    manifest.issues = {ManuscriptAssemblyIssue{u"i-1"_s, u"风险"_s, u"只有候选稿，尚无正式正文"_s, QString(), QString()}};
    manifest.compileProvenance.includedPathPreview = {u"01_正文卷/楔子.md"_s};
    return manifest;
}

} // namespace

// The build records and the manifest's stored form.
class TestManuscriptRecords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void newReceiptAndDeliveryDefaults()
    {
        const Clock::Override pinned(QDateTime(QDate(2026, 12, 28), QTime(9, 5)));
        // The default receipt takes its time from the clock when it is constructed, so the clock
        // must be pinned before this line.
        const ManuscriptExportReceipt receipt;
        QCOMPARE(receipt.schemaVersion, 3);
        QCOMPARE(receipt.generatedAt, u"2026-12-28 09:05"_s);
        QCOMPARE(receipt.templateSnapshot, ManuscriptExportTemplateSnapshot{});
        QVERIFY(receipt.templateSnapshot.isEmpty());
        // One differing field has to be enough to make two receipts unequal.
        ManuscriptExportReceipt larger = receipt;
        larger.outputByteCount = 1;
        QVERIFY(larger != receipt);

        const ManuscriptDeliveryFreshness none;
        QCOMPARE(none.status, u"无收据"_s);
        QCOMPARE(none.title, u"尚无导出收据"_s);
        QVERIFY(none.receiptPath.isEmpty() && none.updatedAt.isEmpty() && !none.isFresh && !none.isWarning);
        const ManuscriptDeliveryActionHint hint;
        QCOMPARE(hint.status, u"先检查"_s);
        QCOMPARE(hint.primaryActionTitle, u"检查"_s);
        QCOMPARE(hint.systemImage, u"doc.text.magnifyingglass"_s);
        QVERIFY(!hint.isBlocking && !hint.isWarning);
        // Each round encodes the record afresh, shows that it reads back whole, then removes one
        // key. These two records have no fallback for a missing key, not even where the default
        // would be the obvious value.
        for (const char *key : {"status", "isWarning"}) {
            QJsonObject object = json::toJsonObject(hint).value();
            QCOMPARE(json::fromJsonValue<ManuscriptDeliveryActionHint>(object).value(), hint);
            object.remove(QLatin1StringView(key));
            QVERIFY(!json::fromJsonValue<ManuscriptDeliveryActionHint>(object));
            QJsonObject freshness = json::toJsonObject(none).value();
            QCOMPARE(json::fromJsonValue<ManuscriptDeliveryFreshness>(freshness).value(), none);
            freshness.remove(QLatin1StringView(key));
            QVERIFY(!json::fromJsonValue<ManuscriptDeliveryFreshness>(freshness));
        }
    }

    void receiptDecoding_data()
    {
        QTest::addColumn<QString>("key");
        // An undefined value cannot occur in a JSON document, so it is free to mean that the key
        // is taken away, while null stays a value to be tested.
        QTest::addColumn<QJsonValue>("value"); // undefined: the key removed
        QTest::addColumn<bool>("decodes");
        QTest::newRow("as written") << u"format"_s << QJsonValue(u"DOCX"_s) << true;
        // Formats are stored by raw value, "DOCX" or "纯文本". The lower-case "docx" in the next row
        // is the name used in code and is refused.
        QTest::newRow("plain text by its raw value") << u"format"_s << QJsonValue(u"纯文本"_s) << true;
        QTest::newRow("format in lower case") << u"format"_s << QJsonValue(u"docx"_s) << false;
        QTest::newRow("no template snapshot") << u"templateSnapshot"_s << QJsonValue(QJsonValue::Undefined) << false;
        // The slash leads into the nested snapshot: the part before it is the outer key, the part
        // after it the inner one.
        QTest::newRow("snapshot without digest") << u"templateSnapshot/templateDigest"_s
                                                 << QJsonValue(QJsonValue::Undefined) << false;
        // For a receipt null is no substitute for a value, unlike in the manifest, where it counts
        // as absent.
        QTest::newRow("null size") << u"outputByteCount"_s << QJsonValue(QJsonValue::Null) << false;
        QTest::newRow("size as text") << u"outputByteCount"_s << QJsonValue(u"12"_s) << false;
        QTest::newRow("no generatedAt") << u"generatedAt"_s << QJsonValue(QJsonValue::Undefined) << false;
    }

    void receiptDecoding()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(bool, decodes);
        ManuscriptExportReceipt receipt;
        receipt.format = ManuscriptExportFormat::docx;
        receipt.outputPath = u"导出/x.docx"_s;
        receipt.templateSnapshot = {u"阅读本"_s, u"自读 / Beta 阅读"_s, u"A5"_s, u"A5 · 11.0pt"_s, u"ab"_s};
        QJsonObject object = json::toJsonObject(receipt).value();
        // The nested snapshot counts as one key. A field added to the receipt changes this number,
        // a reminder that older sidecars without the new key would be refused.
        QCOMPARE(object.size(), 23);
        QCOMPARE(object.value("templateSnapshot"_L1).toObject().size(), 5);
        const QStringList path = key.split(u'/');
        if (path.size() == 2) {
            QJsonObject inner = object.value(path[0]).toObject();
            if (value.isUndefined())
                inner.remove(path[1]);
            else
                inner.insert(path[1], value);
            // The inner object is a copy, so the change has no effect until it is put back under
            // its key.
            object.insert(path[0], inner);
        } else {
            if (value.isUndefined())
                object.remove(key);
            else
                object.insert(key, value);
        }
        const auto decoded = json::fromJsonValue<ManuscriptExportReceipt>(object);
        QCOMPARE(bool(decoded), decodes);
        // Only this row leaves the receipt as it was. The plain text row also decodes, but to
        // another format, so it cannot equal the original.
        if (decodes && key == u"format"_s && value.toString() == u"DOCX"_s)
            QCOMPARE(*decoded, receipt);
    }
    void emptyObjectIsTheEmptyManifest()
    {
        // Both sides of the comparisons are dated when they are made, so the clock must stand
        // still. The 31 seconds show that the time is cut to the minute: 08:05:31 becomes "08:05".
        Clock::Override clock(QDateTime(QDate(2026, 12, 28), QTime(8, 5, 31)));
        const Result<ManuscriptAssemblyManifest> decoded = json::fromJsonBytes<ManuscriptAssemblyManifest>("{}");
        QVERIFY(decoded);
        // Reading "{}" and asking for the empty manifest must agree, so a file without content and
        // no manifest at all look alike to the callers.
        QCOMPARE(*decoded, emptyManuscriptAssemblyManifest());
        QCOMPARE(decoded->generatedAt, u"2026-12-28 08:05"_s);
        QCOMPARE(decoded->schemaVersion, 1);
        QCOMPARE(decoded->readinessLevel, u"待检查"_s);
        QCOMPARE(decoded->readinessSummary, u"尚未生成成书编排判断。"_s);
        QCOMPARE(decoded->compileProvenance.binderOrderStatus, u"未写入 Binder Order"_s);
        QVERIFY(decoded->templateSnapshot.isEmpty());

        const ManuscriptBuildPreview preview = emptyManuscriptBuildPreview();
        QVERIFY(preview.items.isEmpty());
        QCOMPARE(preview.includedCount + preview.excludedCount + preview.wordCount + preview.characterCount, 0);
        QCOMPARE(preview.generatedAt, u"2026-12-28 08:05"_s);
        // The preview holds a whole manifest, and in an empty preview that is the empty manifest,
        // not one with blank texts.
        QCOMPARE(preview.assemblyManifest, emptyManuscriptAssemblyManifest());
    }

    // What the manifest file may hold: absent and null keys take the absent
    // values, a present value must be valid, issues and the template
    // snapshot must be whole.
    void manifestDecoding_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("decodes");
        // The stored name expected after decoding; rows that do not decode leave it empty, and it
        // is not looked at.
        QTest::addColumn<QString>("format");
        // Null counts as absent here, so the format falls back to Markdown.
        QTest::newRow("format null") << QByteArray("{\"format\": null}") << true << u"Markdown"_s;
        QTest::newRow("format raw value") << QByteArray("{\"format\": \"纯文本\"}") << true << u"纯文本"_s;
        QTest::newRow("format case name") << QByteArray("{\"format\": \"docx\"}") << false << QString();
        QTest::newRow("count as text") << QByteArray("{\"wordCount\": \"12\"}") << false << QString();
        // The tolerance ends inside an issue: a missing id refuses the whole manifest, and so does
        // the null id in the next row.
        QTest::newRow("issue without id")
            << QByteArray("{\"issues\": [{\"level\": \"风险\", \"title\": \"t\", \"detail\": \"\", \"relativePath\": \"\"}]}")
            << false << QString();
        QTest::newRow("issue with a null id")
            << QByteArray("{\"issues\": [{\"id\": null, \"level\": \"风险\", \"title\": \"t\", \"detail\": \"\", \"relativePath\": \"\"}]}")
            << false << QString();
        // A manifest may lack the snapshot altogether, but one that is present must have all its
        // keys.
        QTest::newRow("template snapshot without a key")
            << QByteArray("{\"templateSnapshot\": {\"presetName\": \"阅读本\"}}") << false << QString();
        // A provenance, unlike the snapshot, may be partial: an empty object is filled with the
        // defaults.
        QTest::newRow("empty provenance") << QByteArray("{\"compileProvenance\": {}, \"aiBriefing\": null}") << true
                                          << u"Markdown"_s;
        QTest::newRow("not an object") << QByteArray("[]") << false << QString();
    }
    void manifestDecoding()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, decodes);
        QFETCH(QString, format);
        const Result<ManuscriptAssemblyManifest> decoded = json::fromJsonBytes<ManuscriptAssemblyManifest>(bytes);
        QCOMPARE(bool(decoded), decodes);
        if (decoded) {
            QCOMPARE(rawValue(decoded->format), format);
            // Holds for each row that decodes, since none of them gives the provenance a value.
            QCOMPARE(decoded->compileProvenance, ManuscriptCompileProvenance());
        }
    }

    // The manifest file read the quick way is the file read the stores' way:
    // a whole build's manifest, one dated now for want of its generatedAt,
    // and one the stores refuse.
    void quickReadIsTheStoresRead_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // False means that the quick reader gives up. The file reader must even then return what
        // the standard way returns, so a refusal costs speed but not correctness.
        QTest::addColumn<bool>("taken"); // by the quick reader
        json::WriteContext context;
        QTest::newRow("a build's manifest") << json::encodeBytes(sampleManifest(), context) << true;
        QTest::newRow("empty") << QByteArray("{}") << true;
        // A null date is replaced by the present time and a null format by Markdown, and the
        // section gives only its path, so this row puts several fallbacks into one file.
        QTest::newRow("generatedAt null, format null")
            << QByteArray("{\"generatedAt\": null, \"format\": null, \"sections\": [{\"relativePath\": \"a.md\"}]}")
            << true;
        QTest::newRow("count as text") << QByteArray("{\"wordCount\": \"12\"}") << false;
    }
    void quickReadIsTheStoresRead()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, taken);
        // Two of the rows lack a date and are read twice. A minute passing between the readings
        // would make equal files look different.
        Clock::Override clock(QDateTime(QDate(2026, 12, 28), QTime(8, 5, 31)));
        QCOMPARE(decodeManuscriptAssemblyQuickly(bytes).has_value(), taken);
        QTemporaryDir dir;
        const auto [quick, standard] = readStoreBothWays<ManuscriptAssemblyManifest>(dir, bytes, readManuscriptAssemblyFile);
        // The state is compared as well as the value, so a file that the stores refuse must be
        // reported in the same way by both readers.
        QCOMPARE(int(quick.state), int(standard.state));
        QCOMPARE(quick.value, standard.value);
    }

    void sectionOfOnlyAPath()
    {
        const auto decoded = json::fromJsonBytes<ManuscriptAssemblyManifest>(
            "{\"sections\": [{\"relativePath\": \"01_正文卷/第1章.md\", \"reason\": null}]}");
        QVERIFY(decoded);
        // The other fields stay at their defaults, including the reason, which the file gives as
        // null.
        ManuscriptAssemblySection expected;
        expected.relativePath = u"01_正文卷/第1章.md"_s;
        QCOMPARE(decoded->sections, QList<ManuscriptAssemblySection>{expected});
    }

    // Every key written but a missing chapter number; the bytes the file and
    // its digest share are the same on every encoding and read back whole.
    void manifestEncoding()
    {
        const ManuscriptAssemblyManifest manifest = sampleManifest();
        // Two separate contexts, so nothing remembered from the first encoding can help the second
        // one to the same bytes.
        json::WriteContext first;
        json::WriteContext second;
        const QByteArray bytes = json::encodeBytes(manifest, first);
        QCOMPARE(json::encodeBytes(manifest, second), bytes);
        // The direct encoder and the route through a JSON tree must agree to the byte, because a
        // digest of the manifest would otherwise depend on which one wrote it.
        QCOMPARE(bytes, json::format(*json::toJsonValue(manifest)));
        const QJsonObject object = QJsonDocument::fromJson(bytes).object();
        // Fixes the number of keys at the top level, so a field that is added or forgotten in the
        // encoder is noticed.
        QCOMPARE(object.size(), 17);
        QCOMPARE(object.value("format"_L1).toString(), u"纯文本"_s);
        const QJsonArray sections = object.value("sections"_L1).toArray();
        // A chapter number of 0 is written, whereas a missing one in the next check leaves out the
        // key and is not stored as null or 0.
        QCOMPARE(sections.at(0).toObject().value("chapterNumber"_L1), QJsonValue(0));
        QVERIFY(!sections.at(1).toObject().contains("chapterNumber"_L1));
        QCOMPARE(sections.at(1).toObject().size(), 12);
        QCOMPARE(object.value("compileProvenance"_L1).toObject().size(), 24);
        // Reading the bytes back has to restore the difference between number 0 and no number too.
        QCOMPARE(json::fromJsonBytes<ManuscriptAssemblyManifest>(bytes).value(), manifest);

        ManuscriptAssemblyManifest otherReason = manifest;
        // The change sits in a nested section, so the comparison of manifests must reach down to
        // the fields of their sections.
        otherReason.sections[1].reason = u"未勾选设定/笔记"_s;
        QVERIFY(otherReason != manifest);
    }

    // The four build records and the document are read strictly.
    void strictRecords()
    {
        ManuscriptBuildOptions options;
        // Naming the format alone leaves the other options at their defaults, which shows that
        // Markdown is the default format.
        QCOMPARE(options, ManuscriptBuildOptions{ManuscriptExportFormat::markdown});
        QVERIFY(options.excludeDraftsAndArchived && options.stripMetadataLines && options.includeSourceMarkers);
        QVERIFY(!options.includeOutlines && !options.includeHandoffs && !options.includeNotes &&
                !options.includeResearchDigest);
        options.format = ManuscriptExportFormat::plainText;
        QJsonObject object = json::toJsonObject(options).value();
        QCOMPARE(object.value("format"_L1).toString(), u"纯文本"_s);
        QCOMPARE(json::fromJsonValue<ManuscriptBuildOptions>(object).value(), options);
        // The code name of the format is not accepted in place of the stored one.
        object.insert("format"_L1, u"plainText"_s);
        QVERIFY(!json::fromJsonValue<ManuscriptBuildOptions>(object));
        // The object is encoded again because its format was spoiled above; otherwise the next
        // refusal would prove nothing about the missing key.
        object = json::toJsonObject(options).value();
        object.remove("includeSourceMarkers"_L1);
        QVERIFY(!json::fromJsonValue<ManuscriptBuildOptions>(object));

        ManuscriptBuildPreview preview = emptyManuscriptBuildPreview();
        preview.items = {ManuscriptBuildPreviewItem{u"a.md"_s, u"甲"_s, u"正文"_s, 3, 4, true, u"正文默认纳入"_s}};
        ManuscriptBuildPreviewItem renamed = preview.items.first();
        renamed.title = u"乙"_s;
        // The title plays no part in the item's id, so renaming a chapter keeps its identity in a
        // list, although the items no longer compare equal.
        QCOMPARE(renamed.id(), preview.items.first().id());
        QVERIFY(renamed != preview.items.first());
        QJsonObject previewObject = json::toJsonObject(preview).value();
        QCOMPARE(json::fromJsonValue<ManuscriptBuildPreview>(previewObject).value(), preview);
        // The manifest would read from an empty object, but the preview insists that the key
        // itself is present.
        previewObject.remove("assemblyManifest"_L1);
        QVERIFY(!json::fromJsonValue<ManuscriptBuildPreview>(previewObject));

        const ManuscriptBuildResult result{u"/书/导出/雨夜.md"_s, ManuscriptExportFormat::markdown, 2, 10, 12};
        QCOMPARE(json::fromJsonValue<ManuscriptBuildResult>(json::toJsonObject(result).value()).value(), result);

        // This object has its five fields filled. The second one lacks the role and the url and is
        // refused.
        QVERIFY(json::fromJsonBytes<ManuscriptDocument>(
            "{\"relativePath\": \"a.md\", \"title\": \"甲\", \"role\": \"正文\", \"content\": \"雨\", \"url\": \"file:///a.md\"}"));
        QVERIFY(!json::fromJsonBytes<ManuscriptDocument>("{\"relativePath\": \"a.md\", \"title\": \"甲\", \"content\": \"雨\"}"));
        QCOMPARE(fileExtension(ManuscriptExportFormat::plainText), u"txt"_s);
        QCOMPARE(fileExtension(ManuscriptExportFormat::markdown), u"md"_s);
    }

    void provenanceAndTemplateLines_data()
    {
        QTest::addColumn<QStringList>("paths");
        // Given apart from the paths because a provenance stores them apart: the preview may hold
        // fewer paths than the total it reports.
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("line");
        QTest::newRow("none") << QStringList{} << qint64(0) << u"暂无纳入成稿的路径预览"_s;
        QTest::newRow("six of six") << QStringList{u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s, u"6"_s} << qint64(6)
                                    << u"1 -> 2 -> 3 -> 4 -> 5 -> 6 共 6 项"_s;
        // At most six paths are joined. With seven the line ends in "等 7 项" to show that some are
        // left out, whereas six of six end in "共 6 项".
        QTest::newRow("first six of seven")
            << QStringList{u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s, u"6"_s, u"7"_s} << qint64(7)
            << u"1 -> 2 -> 3 -> 4 -> 5 -> 6 等 7 项"_s;
    }
    void provenanceAndTemplateLines()
    {
        QFETCH(QStringList, paths);
        QFETCH(qint64, count);
        QFETCH(QString, line);
        ManuscriptCompileProvenance provenance;
        provenance.includedPathPreview = paths;
        provenance.includedPathCount = count;
        QCOMPARE(provenance.includedPathPreviewLine(), line);
        // Without a digest the line says so in words and does not end in a blank.
        QCOMPARE(provenance.includedPathDigestLine(), u"纳入路径摘要未生成"_s);
        provenance.includedPathDigest = u"ab12"_s;
        QCOMPARE(provenance.includedPathDigestLine(), u"纳入路径摘要 ab12"_s);

        // The use case and the page size are filled in, yet the snapshot counts as empty, since it
        // has no preset name and its digest is only spaces.
        ManuscriptExportTemplateSnapshot snapshot{QString(), u"投稿"_s, u"说明"_s, u"A4"_s, u"  "_s};
        QVERIFY(snapshot.isEmpty());
        QCOMPARE(snapshot.summaryLine(), u"无 PDF 模板快照"_s);
        snapshot.presetName = u" 标准投稿 "_s;
        // With a name the snapshot is no longer empty. The name is trimmed, and the cleared use
        // case drops out together with its separator, giving "标准投稿 · A4".
        snapshot.useCase.clear();
        QCOMPARE(snapshot.summaryLine(), u"标准投稿 · A4"_s);
    }

    // The six lines of a provenance, whole, for the states the writer meets.
    void compileProvenanceLines_data()
    {
        QTest::addColumn<ManuscriptCompileProvenance>("provenance");
        // The lines stand in the order in which compileProvenanceLines collects them; a row in
        // another order would compare the wrong pairs.
        QTest::addColumn<QStringList>("lines"); // status, count, explanation, summary, last operation, identity

        // A provenance with nothing set: the counts are zero, yet each line is a complete sentence
        // or list with words for what is missing.
        QTest::newRow("default") << ManuscriptCompileProvenance()
                                 << QStringList{
                                        u"Binder Order 未启用 · 进书 0 项 · 无路径摘要 · 章节身份 0 项 · 无身份摘要"_s,
                                        u"正文匹配 0/0 · 进书总项 0"_s,
                                        u"Binder Order 未启用；Threadboard / Compile 使用同一卷/章推导顺序。终稿前建议锁定 "
                                        u"Binder Order。进书预览：暂无纳入成稿的路径预览"_s,
                                        u"Binder Order 未启用；导出顺序按章节/路径推导，终稿前建议锁定顺序"_s,
                                        u"最近 Binder 操作未记录"_s,
                                        u"章节身份 0 项 · 已匹配进书 0 项 · 身份摘要未生成"_s};

        ManuscriptCompileProvenance locked;
        locked.binderOrderActive = true;
        locked.binderOrderStatus = u"顺序已锁定"_s;
        locked.binderOrderSource = u"threadboard"_s;
        locked.binderOrderMatchedIncludedCount = 10;
        // Twelve paths go into the book but only ten are bodies. The match is counted against the
        // bodies, which gives 10/10, and the twelve appear separately as the total.
        locked.includedPathCount = 12;
        locked.includedBodyPathCount = 10;
        locked.includedPathDigest = u"p1"_s;
        // The preview has one path while the total is 12, so its line reads "a.md 等 12 项": the
        // total decides the ending, not the length of the list.
        locked.includedPathPreview = {u"a.md"_s};
        locked.chapterIdentityCount = 11;
        locked.chapterIdentityMatchedIncludedCount = 10;
        locked.chapterIdentityDigest = u"i1"_s;
        QTest::newRow("locked 12/10/10")
            << locked
            << QStringList{u"顺序已锁定 · 正文匹配 10/10 · 进书总项 12 · 进书 12 项 · 路径摘要 p1 · 章节身份 11 项 · 身份摘要 i1"_s,
                           u"正文匹配 10/10 · 进书总项 12"_s,
                           u"Threadboard / Binder / Compile 使用同一 Binder Order。进书预览：a.md 等 12 项"_s,
                           u"顺序已锁定 · 来源 threadboard · 更新时间未知 · 正文匹配 10/10 · 进书总项 12 · 无缺失/陈旧/重复"_s,
                           u"最近 Binder 操作未记录"_s,
                           u"章节身份 11 项 · 已匹配进书 10 项 · 身份摘要 i1"_s};

        // Copied from the locked state, so differences in the expected lines come from the fields
        // set below.
        ManuscriptCompileProvenance conflicting = locked;
        conflicting.binderOrderStatus = u"顺序待校准"_s;
        conflicting.binderOrderUpdatedAt = u"2026-01-02 03:04"_s;
        // One duplicate is enough to make the order need calibrating. The counts of missing and
        // stale entries are then listed too, although they are 0.
        conflicting.binderOrderDuplicateEntryCount = 1;
        conflicting.binderOrderNumericMismatchCount = 3;
        // This text appears in the summary line only; the status line gives the count and the
        // first path instead.
        conflicting.binderOrderNumericMismatchSummary = u"第2章排在第1章前"_s;
        // The outer spaces and the line break must be gone in each line that shows this path, or
        // one line would break into two.
        conflicting.binderOrderNumericMismatchPath = u"  a/第2章.md -> a/第1章.md \n"_s;
        // With a serial number the last operation line reads "第 4 次". Its time was not set and is
        // given as unknown.
        conflicting.binderOrderOperationSerial = 4;
        conflicting.binderOrderLastOperationSummary = u"上移第2章"_s;
        conflicting.binderOrderOperationDigest = u"o1"_s;
        QTest::newRow("conflicting, mismatch path trimmed")
            << conflicting
            << QStringList{u"顺序待校准 · 缺纳入 0 / 陈旧 0 / 重复 1 / 章号错位 3 / 第一处 a/第2章.md -> a/第1章.md · "
                           u"正文匹配 10/10 · 进书总项 12 · 进书 12 项 · 路径摘要 p1 · 章节身份 11 项 · 身份摘要 i1 · 最近操作 上移第2章"_s,
                           u"正文匹配 10/10 · 进书总项 12"_s,
                           u"Binder Order 已启用但需校准；手动顺序仍优先，Compile 已按可匹配的 Binder 顺序导出，其余章节按同一卷/章推导排序。"
                           u"第一处差异：a/第2章.md -> a/第1章.md。进书预览：a.md 等 12 项"_s,
                           u"顺序待校准 · 来源 threadboard · 更新 2026-01-02 03:04 · 正文匹配 10/10 · 进书总项 12 · 缺纳入 0 · 陈旧 0 · 重复 1"
                           u" · 章号差异 3：第2章排在第1章前 · 第一处 a/第2章.md -> a/第1章.md · 手动顺序优先 · 最近 上移第2章"_s,
                           u"第 4 次 · 上移第2章 · 时间未知 · 操作摘要 o1"_s,
                           u"章节身份 11 项 · 已匹配进书 10 项 · 身份摘要 i1"_s};

        // Differing chapter numbers alone do not ask for calibration. The order stays locked, and
        // the explanation says that the manual order is kept.
        ManuscriptCompileProvenance reordered = locked;
        reordered.binderOrderNumericMismatchCount = 1;
        // A path of spaces counts as none, so the part naming the first difference is left out.
        reordered.binderOrderNumericMismatchPath = u"   "_s;
        // With no bodies the match is counted against the total, which turns 0 of 0 into "0/5".
        reordered.includedBodyPathCount = 0;
        reordered.binderOrderMatchedIncludedCount = 0;
        reordered.includedPathCount = 5;
        reordered.includedPathPreview.clear();
        QTest::newRow("mismatch only, blank path, no bodies")
            << reordered
            << QStringList{u"顺序已锁定 · 手动顺序与章号不同 1 · 正文匹配 0/5 · 进书总项 5 · 进书 5 项 · 路径摘要 p1 · 章节身份 11 项 · 身份摘要 i1"_s,
                           u"正文匹配 0/5 · 进书总项 5"_s,
                           u"手动 Binder Order 已锁定且与章号顺序不同；Threadboard / Binder / Compile 仍使用同一手动顺序。"
                           u"需要恢复章号顺序时再按章号校准。进书预览：暂无纳入成稿的路径预览"_s,
                           u"顺序已锁定 · 来源 threadboard · 更新时间未知 · 正文匹配 0/5 · 进书总项 5 · 无缺失/陈旧/重复 · 章号差异 1 · 手动顺序优先"_s,
                           u"最近 Binder 操作未记录"_s,
                           u"章节身份 11 项 · 已匹配进书 10 项 · 身份摘要 i1"_s};

        ManuscriptCompileProvenance inactive = conflicting;
        // Switching the order off outweighs the counts inherited from the conflicting state: the
        // explanation and the summary speak of an order not in use, while the status line still
        // lists the counts.
        inactive.binderOrderActive = false;
        // The status line starts with "Binder Order 未启用" whatever text is stored here, because an
        // inactive order has a fixed wording.
        inactive.binderOrderStatus = u"未写入 Binder Order"_s;
        QTest::newRow("inactive keeps its counts in the status line only")
            << inactive
            << QStringList{u"Binder Order 未启用 · 缺纳入 0 / 陈旧 0 / 重复 1 / 章号错位 3 / 第一处 a/第2章.md -> a/第1章.md · "
                           u"进书 12 项 · 路径摘要 p1 · 章节身份 11 项 · 身份摘要 i1 · 最近操作 上移第2章"_s,
                           u"正文匹配 10/10 · 进书总项 12"_s,
                           u"Binder Order 未启用；Threadboard / Compile 使用同一卷/章推导顺序。终稿前建议锁定 "
                           u"Binder Order。进书预览：a.md 等 12 项"_s,
                           u"Binder Order 未启用；导出顺序按章节/路径推导，终稿前建议锁定顺序"_s,
                           u"第 4 次 · 上移第2章 · 时间未知 · 操作摘要 o1"_s,
                           u"章节身份 11 项 · 已匹配进书 10 项 · 身份摘要 i1"_s};
    }

    void compileProvenanceLines()
    {
        QFETCH(ManuscriptCompileProvenance, provenance);
        QFETCH(QStringList, lines);
        // The order of the calls must match the order of the lines in the table.
        const QStringList made{provenance.binderOrderStatusLine(),  provenance.includedPathCountLine(),
                               provenance.binderOrderExplanation(), provenance.binderOrderSummary(),
                               provenance.lastBinderOperationLine(), provenance.chapterIdentityLine()};
        // Comparing line by line makes a failure show the one text that differs. The loop runs
        // over the expected lines, so a row has to list all six for each of them to be checked.
        for (qsizetype i = 0; i < lines.size(); ++i)
            QCOMPARE(made.at(i), lines.at(i));
    }
};

QTEST_GUILESS_MAIN(TestManuscriptRecords)
#include "tst_manuscript_records.moc"
