/*
 * Checks how project files are chosen, ranked, excerpted and filtered for the story graph, and how
 * a finished store is tidied. Most tests start from the input of inputIn(), change its metadata,
 * chapter index or file list, and only then build a StorygraphSourceSelection and query it. A slot
 * ending in _data fills the table that its namesake fetches row by row, so column names and types
 * must agree between the two. Tests that read text write real files into a temporary folder; the
 * others use the made-up root /书 and judge paths and metadata alone.
 */
#include <algorithm>

#include <QTemporaryDir>
#include <QTest>

#include "app/TextFile.h"
#include "storygraph/StorygraphFilters.h"
#include "storygraph/StorygraphSources.h"

using namespace Qt::StringLiterals;

namespace {

// A QSet has no fixed iteration order, so the numbers are sorted as integers before joining: {12,
// 5} gives "5,12". An empty set gives an empty string, which QCOMPARE treats as equal to the
// QString() that rows use for "no numbers".
QString sortedNumbers(const QSet<qint64> &numbers)
{
    QList<qint64> list(numbers.cbegin(), numbers.cend());
    std::sort(list.begin(), list.end());
    QStringList parts;
    for (const qint64 n : list)
        parts.append(QString::number(n));
    return parts.join(u',');
}

// The entry is filled by position and four of its five values are strings, so a change in the
// field order of ChapterIndexEntry could still compile while putting the path in the wrong place.
ChapterIndexEntry chapter(qint64 number, const QString &path)
{
    return ChapterIndexEntry{number, QString(), u"正文"_s, path, QString()};
}

// kind:label:path of each reference, the six defaults as "默认".
QString describe(const QList<StorySystemSourceRef> &refs)
{
    QStringList parts;
    qsizetype i = 0;
    // Only a leading run equal to the whole default list is folded into one word. If a default is
    // changed, moved or missing, the references are written out one by one and the row fails with
    // the full list in view.
    if (refs.size() >= 6 && refs.mid(0, 6) == defaultSourceOfTruthRefs()) {
        parts.append(u"默认"_s);
        i = 6;
    }
    for (; i < refs.size(); ++i) {
        parts.append(rawValue(refs[i].kind) + u':' + refs[i].label + u':' + refs[i].relativePath);
    }
    return parts.join(u" | ");
}

// The character count is simply claimed, not measured, so admission limits can be tested without a
// file on disk.
ProjectIndexedFile indexed(const QString &path, const QString &title, const QString &role, qint64 characters)
{
    ProjectIndexedFile file;
    file.relativePath = path;
    file.title = title;
    file.role = role;
    file.characterCount = characters;
    return file;
}

// The common starting point of the tests. The extension list matters to the admission rows: docx
// is not in it. Source mode, declared paths and outline stay at their defaults until a test sets
// them.
StorygraphBuildInput inputIn(const QString &root)
{
    StorygraphBuildInput input;
    input.projectRoot = root;
    input.metadata.projectID = u"P"_s;
    input.manuscriptRootRelativePaths = {u"01_正文卷"_s};
    input.textExtensions = {u"md"_s, u"txt"_s, u"typ"_s};
    return input;
}

// QVERIFY in a helper would only return from the helper and let the test run on without its file,
// so a failed write ends the program. Callers pass paths in folders they have not created and
// count on writeAtomically to make them.
void writeFile(const QString &path, const QByteArray &bytes)
{
    if (!TextFile::writeAtomically(path, bytes))
        qFatal("cannot write %s", qPrintable(path));
}

} // namespace

// The class has no data members, so no row or test can depend on an earlier one and each can be
// run alone.
class TestStorygraphSources : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The strict column is the result with the second argument false, the permissive one with
    // true. In these rows strict finds a number only where 章 follows the digits, while permissive
    // also takes bare numbers and spreads ranges.
    void chapterNumbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("indexMaximum");
        QTest::addColumn<QString>("strict");
        QTest::addColumn<QString>("permissive");
        QTest::newRow("第3章") << u"第3章"_s << qint64(0) << u"3"_s << u"3"_s;
        QTest::newRow("第 03 章") << u"第 03 章"_s << qint64(0) << u"3"_s << u"3"_s;
        QTest::newRow("第003章") << u"第003章"_s << qint64(0) << u"3"_s << u"3"_s;
        QTest::newRow("ideographic spaces") << u"第\u30003\u3000章"_s << qint64(0) << u"3"_s << u"3"_s;
        QTest::newRow("第200章") << u"第200章"_s << qint64(0) << u"200"_s << u"200"_s;
        // 200 is accepted with an index maximum of 0, but 201 is refused at 150: a short book does
        // not lower the cap below 200, and only a longer index raises it.
        QTest::newRow("第201章 below 200 chapters") << u"第201章"_s << qint64(150) << QString() << QString();
        QTest::newRow("第201章 in a longer book") << u"第201章"_s << qint64(3000) << u"201"_s << u"201"_s;
        // Guards against matching just the tail of a long number. 1150 must not be read as 150,
        // and in the next row, where 1150 is beyond the cap, it is dropped whole instead of being
        // shortened to a chapter that would fit.
        QTest::newRow("第1150章 is not 150") << u"第1150章"_s << qint64(3000) << u"1150"_s << u"1150"_s;
        QTest::newRow("第1150章 beyond the index") << u"第1150章"_s << qint64(150) << QString() << QString();
        QTest::newRow("第1005章 is not 5") << u"第1005章"_s << qint64(3000) << u"1005"_s << u"1005"_s;
        // The index maximum of 99999 rules out the cap as the reason, so it is the five digits
        // themselves that are refused.
        QTest::newRow("five digits") << u"第12345章"_s << qint64(99999) << QString() << QString();
        // Strict takes only the number that stands next to 章, here 5; permissive spreads the range
        // to 3, 4 and 5.
        QTest::newRow("mark after a range") << u"第3-5章"_s << qint64(0) << u"5"_s << u"3,4,5"_s;
        QTest::newRow("至 range") << u"3至5章"_s << qint64(0) << u"5"_s << u"3,4,5"_s;
        QTest::newRow("full-width tilde") << u"12～14"_s << qint64(0) << QString() << u"12,13,14"_s;
        // The widest range that is spread: 13 chapters. The next row spans 14, is not spread, and
        // leaves only its first number, 1.
        QTest::newRow("1-13") << u"1-13"_s << qint64(0) << QString() << u"1,2,3,4,5,6,7,8,9,10,11,12,13"_s;
        QTest::newRow("1-14 too wide") << u"1-14"_s << qint64(0) << QString() << u"1"_s;
        // The bounds may come in either order; 5 down to 3 gives the same chapters as 3 up to 5.
        QTest::newRow("downward range") << u"5—3"_s << qint64(0) << QString() << u"3,4,5"_s;
        // With an index maximum of 2000 the cap keeps 2024 out. At 3000 it falls under the cap, so
        // permissive takes it for a chapter, while strict still refuses it because no 章 follows.
        QTest::newRow("a year") << u"2024年"_s << qint64(2000) << QString() << QString();
        QTest::newRow("a year in a very long book") << u"2024年"_s << qint64(3000) << QString() << u"2024"_s;
        // Neither half of a decimal may be taken as a number, not even in permissive mode.
        QTest::newRow("a decimal") << u"3.5"_s << qint64(0) << QString() << QString();
        QTest::newRow("Chinese numerals") << u"第十章"_s << qint64(0) << QString() << QString();
        // Only the digits 0 to 9 count. The full-width ３ is not read, although full-width tildes
        // and ideographic spaces around plain digits are accepted.
        QTest::newRow("full-width digit") << u"第３章"_s << qint64(0) << QString() << QString();
        QTest::newRow("any standalone number") << u"人物12岁"_s << qint64(0) << QString() << u"12"_s;
    }

    void chapterNumbers()
    {
        QFETCH(QString, text);
        QFETCH(qint64, indexMaximum);
        QFETCH(QString, strict);
        QFETCH(QString, permissive);
        // The cap is derived from an index of one chapter, so a row states the length of the book
        // and not the cap itself.
        const qint64 cap = storygraphChapterNumberCap({chapter(indexMaximum, u"x.md"_s)});
        QCOMPARE(sortedNumbers(chapterNumbersReferenced(text, false, cap)), strict);
        QCOMPARE(sortedNumbers(chapterNumbersReferenced(text, true, cap)), permissive);
    }

    // Chapter 2 is indexed three times, twice inside folders whose names mark them as backups, and
    // only the remaining copy may yield an ID. Chapter 3 has two ordinary files in different
    // folders, and both are returned.
    void chapterNodeIDsSkipBackupCopies()
    {
        StorygraphBuildInput input = inputIn(u"/书"_s);
        input.chapterIndex = {chapter(1, u"01_正文卷/第001章_开端_正文.md"_s),
                              chapter(2, u"01_正文卷/第002章_夜行_正文.md"_s),
                              chapter(2, u"01_正文卷/_施工备份/第002章_夜行_正文.md"_s),
                              chapter(2, u"01_正文卷/改写前备份/第002章.md"_s),
                              chapter(3, u"01_正文卷/第003章.md"_s),
                              chapter(3, u"02_第二卷/第003章.md"_s)};
        const StorygraphSourceSelection sources(input);
        QCOMPARE(sources.chapterNodeIDsReferenced(u"见第2章"_s, false),
                 QStringList{u"chapter::01_正文卷/第002章_夜行_正文.md"_s});
        // The text names chapter 3 before chapter 1, yet the ID of chapter 1 comes first: the
        // result does not follow the order of mention.
        QCOMPARE(sources.chapterNodeIDsReferenced(u"第3章、第1章"_s, false),
                 (QStringList{u"chapter::01_正文卷/第001章_开端_正文.md"_s, u"chapter::01_正文卷/第003章.md"_s,
                              u"chapter::02_第二卷/第003章.md"_s}));
        // A number without an index entry yields no ID at all, even in permissive mode.
        QCOMPARE(sources.chapterNodeIDsReferenced(u"第9章"_s, true), QStringList{});
    }

    // An outline can come from the app, the metadata or detection, and each has its own column. An
    // empty mode leaves the default mode in place. The refs column uses the notation of
    // describe(), so it also fixes the order of the references.
    void hardCanonSet_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QStringList>("declared");
        QTest::addColumn<QString>("appOutline");
        QTest::addColumn<QString>("metadataOutline");
        QTest::addColumn<QString>("detectedOutline");
        QTest::addColumn<QStringList>("set");
        QTest::addColumn<bool>("whitelist");
        QTest::addColumn<QString>("refs");
        const QString whitelist = u"硬 canon 白名单"_s;
        const QString outline = u"00_大纲与设定/主纲.md"_s;
        QTest::newRow("anchored on the outline")
            << QString() << QStringList{} << outline << QString() << QString() << QStringList{outline} << false
            << u"默认 | 主纲:主纲:00_大纲与设定/主纲.md"_s;
        // An active whitelist replaces the six defaults by the declared paths, sorted (b, a
        // becomes a, b), with the rule pack folder last. The detected outline must not show up,
        // because paths are declared.
        QTest::newRow("whitelist of two paths, no outline")
            << whitelist << QStringList{u"b.md"_s, u"a.md"_s} << QString() << QString() << u"detected.md"_s
            << QStringList{u"a.md"_s, u"b.md"_s} << true
            << u"硬 canon:项目硬 canon 文件:a.md | 硬 canon:项目硬 canon 文件:b.md | 本书规则:当前 vault 本书规则包:skills/"_s;
        // A detected outline joins the hard canon set but is listed as an ordinary hard canon
        // file, not under 主纲.
        QTest::newRow("only a detected outline")
            << QString() << QStringList{} << QString() << QString() << u"00_大纲与设定/总纲.md"_s
            << QStringList{u"00_大纲与设定/总纲.md"_s} << false
            << u"默认 | 硬 canon:项目硬 canon 文件:00_大纲与设定/总纲.md"_s;
        // The outline alone is enough to make the whitelist active. In the next row there is no
        // outline either, so the whitelist stays inactive and the defaults return.
        QTest::newRow("whitelist with only the outline")
            << whitelist << QStringList{} << outline << QString() << QString() << QStringList{outline} << true
            << u"主纲:主纲:00_大纲与设定/主纲.md | 本书规则:当前 vault 本书规则包:skills/"_s;
        QTest::newRow("whitelist without paths or outline")
            << whitelist << QStringList{} << QString() << QString() << QString() << QStringList{} << false << u"默认"_s;
        QTest::newRow("nothing at all") << QString() << QStringList{} << QString() << QString() << QString()
                                        << QStringList{} << false << u"默认"_s;
        // A leading "./" or slash, outer blanks and a backslash are all reduced to one relative
        // form, and the path under .norvelle is dropped. The references follow pinyin order, 人物
        // (ren), 世界 (shi), 主纲 (zhu), where code points would put 世 first.
        QTest::newRow("written paths normalised")
            << QString()
            << QStringList{u"./00_大纲与设定/世界.md"_s, u" /00_大纲与设定/人物.md "_s, u".norvelle/x.md"_s}
            << QString() << u"  00_大纲与设定\\主纲.md "_s << QString()
            << QStringList{u"00_大纲与设定/世界.md"_s, u"00_大纲与设定/人物.md"_s, outline} << false
            << u"默认 | 硬 canon:项目硬 canon 文件:00_大纲与设定/人物.md | 硬 canon:项目硬 canon "
               u"文件:00_大纲与设定/世界.md | "
               u"硬 canon:项目硬 canon 文件:00_大纲与设定/主纲.md"_s;
        // When the app and the metadata name different outlines, both are kept and both are listed
        // as 主纲. Pinyin order puts 旧 (jiu) before 主 (zhu).
        QTest::newRow("two outline values")
            << QString() << QStringList{} << outline << u"00_大纲与设定/旧主纲.md"_s << QString()
            << QStringList{outline, u"00_大纲与设定/旧主纲.md"_s} << false
            << u"默认 | 主纲:主纲:00_大纲与设定/旧主纲.md | 主纲:主纲:00_大纲与设定/主纲.md"_s;
    }

    void hardCanonSet()
    {
        QFETCH(QString, mode);
        QFETCH(QStringList, declared);
        QFETCH(QString, appOutline);
        QFETCH(QString, metadataOutline);
        QFETCH(QString, detectedOutline);
        QFETCH(QStringList, set);
        QFETCH(bool, whitelist);
        QFETCH(QString, refs);
        StorygraphBuildInput input = inputIn(u"/书"_s);
        if (!mode.isEmpty())
            input.metadata.storySystemSourceMode = enumFromRawValue<StorySystemSourceMode>(mode);
        input.metadata.hardCanonRelativePaths = declared;
        input.mainOutlineRelativePath = appOutline;
        if (!metadataOutline.isEmpty())
            input.metadata.mainOutlineRelativePath = metadataOutline;
        // The vault's outline detection is asked only when nothing is declared.
        if (!detectedOutline.isEmpty() && storygraphDeclaredHardCanonPaths(input).isEmpty())
            input.mainOutlineURL = u"/书/"_s + detectedOutline;
        const StorygraphSourceSelection sources(input);
        // Compared as sets, so the order of the paths in a row's set column has no meaning; order
        // is tested through the references below.
        QCOMPARE(sources.hardCanonPaths(), QSet<QString>(set.cbegin(), set.cend()));
        QCOMPARE(sources.isHardCanonWhitelistActive(), whitelist);
        const QList<StorySystemSourceRef> built = sources.storygraphSourceOfTruthRefs();
        QCOMPARE(describe(built), refs);
        // describe() leaves the layer out, so it is checked here for every reference, defaults
        // included.
        QVERIFY(std::all_of(built.cbegin(), built.cend(),
                            [](const auto &ref) { return ref.layer == StorySystemDataLayer::sourceOfTruth; }));
        // Narrower than the whitelist flag: there must be at least one declared path. In the row
        // with only an outline the whitelist is active, yet activeHardCanonRelativePaths() holds
        // no value.
        const bool declaredActive = mode == u"硬 canon 白名单" && !declared.isEmpty();
        QCOMPARE(sources.activeHardCanonRelativePaths().has_value(), declaredActive);
        // Lookups must normalise their argument as well, so each expected path is asked for in two
        // other spellings.
        for (const QString &path : set) {
            QVERIFY(sources.isStorygraphHardCanonPath(u"./"_s + path));
            QVERIFY(sources.isStorygraphHardCanonPath(u"/"_s + path));
        }
        // Holds even in the row that declares this very path.
        QVERIFY(!sources.isStorygraphHardCanonPath(u".norvelle/x.md"_s));
    }

    // The seed, document and priority columns are independent answers about one file. The priority
    // is computed for refused files too; a lower number sorts earlier, and 9 is the rank of files
    // that fit no special group.
    void admission_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        QTest::addColumn<qint64>("characters");
        QTest::addColumn<bool>("whitelistMode");
        QTest::addColumn<bool>("seed");
        QTest::addColumn<bool>("document");
        QTest::addColumn<int>("priority");
        // Declared hard canon in every row: 00_大纲与设定/人物表.md, 导出/人物.md, skills/x/人物.md.
        QTest::newRow("export folder, even declared")
            << u"导出/人物.md"_s << u"人物"_s << qint64(500) << false << false << false << 9;
        QTest::newRow("rule pack, even declared")
            << u"skills/x/人物.md"_s << u"人物"_s << qint64(500) << false << false << false << 9;
        // The export folder is recognised at any depth of the path shown here, not just directly
        // under the root.
        QTest::newRow("export folder inside")
            << u"资料/导出/人物.md"_s << u"人物"_s << qint64(500) << false << false << false << 9;
        QTest::newRow("short chapter file")
            << u"01_正文卷/第003章_正文.md"_s << u"第3章"_s << qint64(30) << false << false << false << 5;
        // A full-length chapter file is a document but not a seed, although its title contains 人物.
        // The 30-character chapter above is neither.
        QTest::newRow("chapter file") << u"01_正文卷/第003章_正文.md"_s << u"人物登场"_s << qint64(3000) << false
                                      << false << true << 5;
        QTest::newRow("19 characters") << u"00_大纲与设定/人物.md"_s << u"人物"_s << qint64(19) << false << false
                                       << false << 9;
        // The lower limit for seeds is 20 characters, inclusive. The file is still no document at
        // that length, so documents need more text than seeds.
        QTest::newRow("20 characters") << u"00_大纲与设定/人物.md"_s << u"人物"_s << qint64(20) << false << true
                                       << false << 9;
        QTest::newRow("style sheet: a seed, not a document")
            << u"00_大纲与设定/写作风格.md"_s << u"人物写作风格"_s << qint64(500) << false << true << false << 9;
        // The number in the file name is enough to make this a document with the rank of a
        // chapter, outside the manuscript folder and with no setting word in path or title.
        QTest::newRow("chapter number only")
            << u"notes/第12章草稿.txt"_s << u"草稿"_s << qint64(500) << false << false << true << 5;
        QTest::newRow("nothing at all") << u"notes/杂记.md"_s << u"杂记"_s << qint64(500) << false << false << false
                                        << 9;
        // Backup and candidate copies are refused as documents but still accepted as seeds.
        QTest::newRow("backup folder") << u"00_大纲与设定/_施工备份/人物.md"_s << u"人物"_s << qint64(500) << false
                                       << true << false << 9;
        QTest::newRow("candidate") << u"资料/人物_候选版.md"_s << u"人物"_s << qint64(500) << false << true << false
                                   << 9;
        QTest::newRow("other extension") << u"00_大纲与设定/人物.docx"_s << u"人物"_s << qint64(500) << false << true
                                         << false << 9;
        // In whitelist mode an undeclared file is refused in both roles, whatever its title says;
        // the declared file in the next row is admitted in both.
        QTest::newRow("undeclared in whitelist mode")
            << u"00_大纲与设定/人物.md"_s << u"人物"_s << qint64(500) << true << false << false << 9;
        QTest::newRow("declared in whitelist mode")
            << u"00_大纲与设定/人物表.md"_s << u"备忘"_s << qint64(500) << true << true << true << 9;
        // From here on the rows walk through the ranks 0 to 4. In this row and the next the title
        // alone earns the rank; in the later ones the title is empty and the file name has to do
        // it.
        QTest::newRow("titled 主纲") << u"00_大纲与设定/Synopsis.md"_s << u"主纲"_s << qint64(500) << false << true
                                     << true << 0;
        QTest::newRow("titled 总纲") << u"00_大纲与设定/a.md"_s << u"总纲"_s << qint64(500) << false << true << true
                                     << 1;
        QTest::newRow("setting collection")
            << u"世界观设定集.md"_s << QString() << qint64(500) << false << true << true << 2;
        QTest::newRow("handoff") << u"交接记录.md"_s << QString() << qint64(500) << false << true << true << 3;
        // The name holds both a chapter number and 细纲. Rank 4 and not 5 shows that the outline
        // word takes precedence over the number.
        QTest::newRow("chapter outline") << u"第01章_细纲.md"_s << QString() << qint64(500) << false << true << true
                                         << 4;
    }

    void admission()
    {
        QFETCH(QString, path);
        QFETCH(QString, title);
        QFETCH(qint64, characters);
        QFETCH(bool, whitelistMode);
        QFETCH(bool, seed);
        QFETCH(bool, document);
        QFETCH(int, priority);
        StorygraphBuildInput input = inputIn(u"/书"_s);
        input.metadata.hardCanonRelativePaths =
            QStringList{u"00_大纲与设定/人物表.md"_s, u"导出/人物.md"_s, u"skills/x/人物.md"_s};
        if (whitelistMode)
            input.metadata.storySystemSourceMode = StorySystemSourceMode::hardCanonWhitelist;
        // Nothing exists under this root, so the three answers below must come from the metadata
        // and the indexed fields alone.
        const StorygraphSourceSelection sources(input);
        const ProjectIndexedFile file = indexed(path, title, QString(), characters);
        QCOMPARE(sources.isStorygraphSeedSourceFile(file), seed);
        QCOMPARE(sources.isStorygraphMarkdownSourceFile(file), document);
        QCOMPARE(sources.storygraphSourcePriority(file), priority);
    }

    void documentsAndSeedsInOrder()
    {
        QTemporaryDir vault;
        const QString root = vault.path();
        StorygraphBuildInput input = inputIn(root);
        // The files are listed with 第10章 before 第2章 and the outline last, so neither expected
        // order below can arise from leaving the list as it is.
        for (const QString &name : {u"设定/第10章人物.md"_s, u"设定/第2章人物.md"_s, u"设定/主纲.md"_s})
            writeFile(root + u'/' + name, (u"# "_s + name + u"\n| a | b |\n|---|---|\n| 1 | 2 |").toUtf8());
        // These bytes are not valid UTF-8, so the file counts as unreadable; it is not converted
        // from GBK.
        writeFile(root + u"/设定/人物_GBK.md"_s, QByteArray("\xC8\xCB\xCE\xEF")); // GBK for 人物
        writeFile(root + u"/设定/人物_空.md"_s, QByteArray());
        writeFile(root + u"/设定/人物_BOM.md"_s, QByteArray("\xEF\xBB\xBF人物表"));
        // Every entry claims 500 characters, so none is refused for its length and the real
        // contents decide. The last entry, 人物_缺失.md, is never written, which covers an index that
        // names a vanished file.
        input.files = {indexed(u"设定/第10章人物.md"_s, u"乙"_s, u"设定"_s, 500),
                       indexed(u"设定/第2章人物.md"_s, u"甲"_s, u"设定"_s, 500),
                       indexed(u"设定/主纲.md"_s, u"主纲"_s, u"大纲"_s, 500),
                       indexed(u"设定/人物_GBK.md"_s, QString(), u"设定"_s, 500),
                       indexed(u"设定/人物_空.md"_s, QString(), u"设定"_s, 500),
                       indexed(u"设定/人物_BOM.md"_s, QString(), u"设定"_s, 500),
                       indexed(u"设定/人物_缺失.md"_s, QString(), u"设定"_s, 500)};
        const StorygraphSourceSelection sources(input);
        QStringList documents;
        for (const StorygraphMarkdownDocument &document : sources.storygraphMarkdownSourceDocuments())
            documents.append(document.relativePath);
        // The outline first; then by path in the natural order (第2章 before 第10章); unreadable files left out.
        QCOMPARE(documents, (QStringList{u"设定/主纲.md"_s, u"设定/第2章人物.md"_s, u"设定/第10章人物.md"_s,
                                         u"设定/人物_BOM.md"_s}));
        // The byte order mark must be gone from the text, or it would become part of the first
        // word.
        QCOMPARE(sources.storygraphMarkdownSourceDocuments()[3].text, u"人物表"_s);
        QStringList seeds;
        for (const ProjectIndexedFile &file : sources.storygraphSeedSourceFiles())
            seeds.append(file.relativePath);
        QCOMPARE(seeds.first(), u"设定/主纲.md"_s); // role 大纲 before 设定
        // Seeds of equal role also follow the natural path order. Only the first three places are
        // checked here, not where the remaining files land.
        QCOMPARE(seeds.mid(1, 2), (QStringList{u"设定/第2章人物.md"_s, u"设定/第10章人物.md"_s}));
    }

    // A null QString stands for "no excerpt", which is different from an empty one; the test tells
    // them apart with isNull().
    void excerpt_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("excerpt"); // null: none
        // The --- lines go but the text between them stays, the heading loses its marks, the table
        // row is left out, and the remaining lines are joined by single spaces.
        QTest::newRow("front matter, heading, table row")
            << QByteArray("---\ntitle: x\n---\n# 第一章\n| a | b |\n正文一句。") << 180
            << u"title: x 第一章 正文一句。"_s;
        // Closing heading marks, the line starting with @ and the fence lines are dropped, while
        // the code inside the fence is kept. The blank CR LF line leaves no extra space.
        QTest::newRow("heading marks, tag lines, fences")
            << QByteArray("## 人物表 ##\n@人物 甲\n```\n代码\n```\r\n\r\n甲") << 180 << u"人物表 代码 甲"_s;
        // Only eight lines are used. No "..." follows, because that marks a cut at the character
        // limit and not lines left out.
        QTest::newRow("eight lines") << QByteArray("一\n二\n三\n四\n五\n六\n七\n八\n九\n十") << 180
                                     << u"一 二 三 四 五 六 七 八"_s;
        // The limit does not include the dots, so the result is 123 characters long.
        QTest::newRow("cut at 120") << QString(200, u'字').toUtf8() << 120 << QString(120, u'字') + u"..."_s;
        // Length is counted in visible characters: 119 plus the family emoji makes 120, although
        // that emoji consists of several code points. It must stay whole, and only 字字 is cut.
        QTest::newRow("emoji at the cut") << (QString(119, u'字') + u"👩‍👩‍👧字字"_s).toUtf8() << 120
                                          << QString(119, u'字') + u"👩‍👩‍👧..."_s;
        QTest::newRow("BOM dropped") << QByteArray("\xEF\xBB\xBF正文") << 180 << u"正文"_s;
        QTest::newRow("empty file") << QByteArray() << 180 << QString();
        // A file with text but nothing usable in it gives no excerpt rather than an empty one.
        QTest::newRow("only marks") << QByteArray("#\n---\n| a |\n@x") << 180 << QString();
        QTest::newRow("GBK") << QByteArray("\xD5\xFD\xCE\xC4") << 180 << QString();
    }

    void excerpt()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, limit);
        QFETCH(QString, excerpt);
        QTemporaryDir vault;
        writeFile(vault.filePath(u"00_大纲与设定/a.md"_s), bytes);
        const StorygraphBuildInput input = inputIn(vault.path());
        const StorygraphSourceSelection sources(input);
        const auto got = sources.storygraphSourceExcerpt(u"00_大纲与设定/a.md"_s, limit);
        // QCOMPARE treats a null and an empty QString as equal, so whether an excerpt exists has
        // to be compared separately.
        QCOMPARE(got.has_value(), !excerpt.isNull());
        if (got)
            QCOMPARE(*got, excerpt);
        QVERIFY(!sources.storygraphSourceExcerpt(u"00_大纲与设定/缺失.md"_s, limit));
    }

    // All rows share the same chapters and tags, and only the mode and the declared paths change.
    // The chapters include a backup copy and a second spelling with a leading slash; the tags
    // include one without a source.
    void inputFilters_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QStringList>("declared");
        QTest::addColumn<QStringList>("chapters");
        QTest::addColumn<QStringList>("tagSources");
        QTest::addColumn<QStringList>("keptChapters");
        QTest::addColumn<QStringList>("keptTagSources");
        const QString whitelist = u"硬 canon 白名单"_s;
        const QStringList chapters{u"01_正文卷/第01章.md"_s, u"01_正文卷/_施工备份/第01章.md"_s,
                                   u"/01_正文卷/第01章.md"_s, u"01_正文卷/第02章.md"_s};
        const QStringList tags{u"01_正文卷/第01章.md"_s, QString(), u"01_正文卷/第02章.md"_s};
        // Without an active whitelist only the backup copy goes. The spelling with the slash is
        // returned as written, and the tag without a source is kept.
        QTest::newRow("anchored: backups only")
            << QString() << QStringList{} << chapters << tags
            << QStringList{u"01_正文卷/第01章.md"_s, u"/01_正文卷/第01章.md"_s, u"01_正文卷/第02章.md"_s} << tags;
        // Declared paths filter nothing by themselves; whitelist mode has to be set too.
        QTest::newRow("no mode, declared paths: backups only")
            << QString() << QStringList{u"01_正文卷/第01章.md"_s} << chapters << tags
            << QStringList{u"01_正文卷/第01章.md"_s, u"/01_正文卷/第01章.md"_s, u"01_正文卷/第02章.md"_s} << tags;
        QTest::newRow("whitelist without paths: backups only")
            << whitelist << QStringList{} << chapters << tags
            << QStringList{u"01_正文卷/第01章.md"_s, u"/01_正文卷/第01章.md"_s, u"01_正文卷/第02章.md"_s} << tags;
        // Mode and paths together switch the filter on. 第02章 goes, the spelling with the slash
        // still matches the declared path, and the tag without a source is dropped.
        QTest::newRow("whitelist of one chapter")
            << whitelist << QStringList{u"01_正文卷/第01章.md"_s} << chapters << tags
            << QStringList{u"01_正文卷/第01章.md"_s, u"/01_正文卷/第01章.md"_s}
            << QStringList{u"01_正文卷/第01章.md"_s};
    }

    void inputFilters()
    {
        QFETCH(QString, mode);
        QFETCH(QStringList, declared);
        QFETCH(QStringList, chapters);
        QFETCH(QStringList, tagSources);
        QFETCH(QStringList, keptChapters);
        QFETCH(QStringList, keptTagSources);
        StorygraphBuildInput input = inputIn(u"/书"_s);
        if (!mode.isEmpty())
            input.metadata.storySystemSourceMode = enumFromRawValue<StorySystemSourceMode>(mode);
        input.metadata.hardCanonRelativePaths = declared;
        QList<ProjectTagEntry> tags;
        QList<ProjectReferenceEntry> references;
        for (qsizetype i = 0; i < chapters.size(); ++i)
            input.chapterIndex.append(chapter(i + 1, chapters[i]));
        // Tags and references are built from the same sources because both filters are expected to
        // keep exactly the same ones.
        for (const QString &source : tagSources) {
            tags.append(ProjectTagEntry{u"甲"_s, u"甲"_s, u"人物"_s, source, QString()});
            references.append(ProjectReferenceEntry{u"甲"_s, u"甲"_s, source, QString(), true});
        }
        const StorygraphSourceSelection sources(input);
        QStringList gotChapters;
        for (const ChapterIndexEntry &entry : sources.projectedChapterEntries())
            gotChapters.append(entry.relativePath);
        QCOMPARE(gotChapters, keptChapters);
        QStringList gotTags;
        for (const ProjectTagEntry &tag : sources.hardCanonFilteredTags(tags))
            gotTags.append(tag.sourceRelativePath);
        QCOMPARE(gotTags, keptTagSources);
        QStringList gotReferences;
        for (const ProjectReferenceEntry &reference : sources.hardCanonFilteredReferences(references))
            gotReferences.append(reference.sourceRelativePath);
        QCOMPARE(gotReferences, keptTagSources);
    }

    void storeForSaving_data()
    {
        QTest::addColumn<QString>("boundary");
        QTest::addColumn<bool>("emptySources");
        QTest::addColumn<QString>("savedBoundary");
        // The blank includes an ideographic space, so the check for emptiness must cover Unicode
        // spaces. The next row shows that a boundary with text is kept as it is, outer spaces
        // included.
        QTest::newRow("blank boundary") << u" \n\u3000 "_s << false << storygraphProjectionBoundaryText;
        QTest::newRow("own boundary kept") << u" 只读 "_s << false << u" 只读 "_s;
        QTest::newRow("no sources") << u"只读"_s << true << u"只读"_s;
    }

    void storeForSaving()
    {
        QFETCH(QString, boundary);
        QFETCH(bool, emptySources);
        QFETCH(QString, savedBoundary);
        StorygraphStore store;
        store.dataLayer = StorySystemDataLayer::proposal;
        store.projectionBoundary = boundary;
        // Cleared explicitly, so that the row does not depend on what a new store starts with.
        if (emptySources)
            store.sourceOfTruthRefs.clear();
        else
            store.sourceOfTruthRefs = {StorySystemSourceRef{.label = u"主纲"_s}};
        store.nodes = {StorygraphNode{.id = u"n"_s}};
        const StorygraphStore saved = storygraphStoreForSaving(store);
        // The store went in as a proposal; saving forces the projection layer whatever was set
        // before.
        QCOMPARE(saved.dataLayer, StorySystemDataLayer::projection);
        QCOMPARE(saved.projectionBoundary, savedBoundary);
        // Missing sources are replaced by the defaults, while existing ones pass through
        // unchanged, as do the nodes and the generation time below.
        QCOMPARE(saved.sourceOfTruthRefs, emptySources ? defaultSourceOfTruthRefs() : store.sourceOfTruthRefs);
        QCOMPARE(saved.nodes, store.nodes);
        QCOMPARE(saved.generatedAt, store.generatedAt);
    }

    // A signal whose node ID is blank belongs to no node and is kept. Any other ID must match a
    // kept node exactly: " a" is not trimmed to "a", so that signal goes along with the one for
    // "b".
    void keptSignalsAndHotspots()
    {
        const QSet<QString> kept{u"a"_s};
        const QList<StorygraphSignal> signalList{StorygraphSignal{.title = u"无节点"_s, .nodeID = u"  "_s},
                                                 StorygraphSignal{.title = u"留下"_s, .nodeID = u"a"_s},
                                                 StorygraphSignal{.title = u"移除"_s, .nodeID = u"b"_s},
                                                 StorygraphSignal{.title = u"带空格"_s, .nodeID = u" a"_s}};
        QStringList titles;
        for (const StorygraphSignal &signal : keptSignals(signalList, kept))
            titles.append(signal.title);
        QCOMPARE(titles, (QStringList{u"无节点"_s, u"留下"_s}));
        // Hotspots follow the same rule: the one without a node stays and the one for the removed
        // node goes.
        const QList<StorygraphWorldMapHotspot> hotspots{
            StorygraphWorldMapHotspot{.title = u"自由"_s},
            StorygraphWorldMapHotspot{.title = u"移除"_s, .nodeID = u"b"_s}};
        QCOMPARE(keptHotspots(hotspots, kept).size(), 1);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc file has to be included
// below because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestStorygraphSources)
#include "tst_storygraph_sources.moc"
