/*
 * Checks the rules that turn chapter and volume names into numbers and back, mostly as tables of a
 * name and its expected reading. The functions under test work on strings alone, so no vault or
 * file is needed. Two things are held together across the tests: each name the app builds must
 * read back as the number, role and title it was built from, and the three places that sort
 * volumes must agree on one order. A change to the reading rules therefore has to be checked
 * against the building rules as well.
 */
#include <algorithm>

#include <QTest>

#include "app/ChapterText.h"
#include "chapters/BinderOrder.h"
#include "chapters/ChapterNames.h"
#include "chapters/ChapterOrdering.h"
#include "manuscript/ManuscriptCandidates.h"

using namespace Qt::StringLiterals;
using Number = std::optional<qint64>;
// QTest passes column values through the meta-type system, so the optional must be declared there
// before addColumn and QFETCH can use it.
Q_DECLARE_METATYPE(Number)

class TestChapterNames : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void chapterNumberFromFileName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<Number>("expected");
        // Taking the expectation as Number lets a row pass a plain integer or std::nullopt;
        // streaming an int directly would not match the column's type.
        const auto row = [](const char *tag, const QString &name, Number n) { QTest::newRow(tag) << name << n; };
        row("arabic chapter with title", u"第05章_雨夜.md"_s, 5);
        row("leading integer", u"012_开端.md"_s, 12);
        row("empty first part dropped", u"_12_x.md"_s, 12);
        row("digits then dash", u"12-开端.md"_s, 12);
        row("digits then dot", u"12.开端.md"_s, 12);
        row("chinese twelve", u"第十二章 归来.md"_s, 12);
        // Arabic digits are looked for across the whole name before Chinese numerals are
        // considered, so the later 第2章 wins over 第一章.
        row("arabic beats chinese", u"第一章_第2章.md"_s, 2);
        row("leftmost arabic", u"第3章_第5章.md"_s, 3);
        row("negative leading integer", u"-3_x.md"_s, -3);
        // A date is read like any leading number: four digits followed by a dash give 2024.
        row("date prefix", u"2024-05-01 随笔.md"_s, 2024);
        row("prologue 楔子", u"楔子.md"_s, 0);
        row("prologue 序章", u"序章_开端.md"_s, 0);
        row("chinese zero", u"第零章.md"_s, 0);
        row("circle zero", u"第〇章.md"_s, 0);
        row("arabic zero", u"第0章.md"_s, 0);
        row("many zeros via prologue", u"第00000章.md"_s, 0);
        row("extra story", u"番外.md"_s, std::nullopt);
        row("afterword", u"后记.md"_s, std::nullopt);
        // Between 第 and 章 at most four digits are read in general. Longer numbers count only in
        // the app's own form, as the rows for 第10000章_ show, where an underscore follows 章.
        row("five digits in chapter", u"第12345章.md"_s, std::nullopt);
        row("five digits then space", u"12345 开端.md"_s, std::nullopt);
        // Here the whole part before the underscore is an integer, and such a part has no
        // four-digit limit. With a space in place of the underscore, as in the row above, the
        // limit applies.
        row("five digits then underscore", u"12345_开端.md"_s, 12345);
        // The directories are ignored, so the 01 of the volume folder is not mistaken for the
        // chapter; the padding in 0003 is dropped.
        row("full path", u"/书/01_正文卷/第0003章_风起_细纲.md"_s, 3);
        row("large chinese numeral", u"第一百零五章.md"_s, 105);
        row("full-width digits do not read", u"第１２章.md"_s, std::nullopt);
        // Twenty digits exceed the largest qint64, 9223372036854775807, and must give no number,
        // not a wrapped one. Nineteen Chinese nines in the next row are above it too.
        row("huge integer does not fit", u"99999999999999999999_x.md"_s, std::nullopt);
        row("nineteen chinese digits", u"第九九九九九九九九九九九九九九九九九九九九章.md"_s, std::nullopt);
        row("emoji title", u"第7章_🌧️雨.md"_s, 7);
        row("the app's own name past 9999", u"第10000章_归来.md"_s, 10000);
        row("its outline", u"第10000章_归来_细纲.md"_s, 10000);
        row("its name with an empty title", u"第123456章_.md"_s, 123456);
        // The exemption for long numbers holds only when the name begins with 第; further inside a
        // name five digits are again too many.
        row("five digits inside a name", u"卷二第12345章_x.md"_s, std::nullopt);
    }

    void chapterNumberFromFileName()
    {
        QFETCH(QString, name);
        QFETCH(Number, expected);
        QCOMPARE(ChapterNames::chapterNumberFromFileName(name), expected);
    }

    void chineseNumeralValue_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Number>("expected");
        // Two notations are covered. With units, 三百二十一 is 3*100 + 2*10 + 1 = 321, and a bare unit
        // counts once, so 十五 is 15. Without units the digits are read in sequence, so 二〇二四 is
        // 2024. 百五 is 105, not 150, a repeated 十 adds nothing, and 千 is not supported, so 五千 gives
        // no number.
        const QList<std::pair<QString, Number>> cases{
            {u"十"_s, 10},           {u"十五"_s, 15},           {u"二十"_s, 20},
            {u"三十五"_s, 35},       {u"九十九"_s, 99},         {u"一百"_s, 100},
            {u"一百零五"_s, 105},    {u"一百一十"_s, 110},      {u"一百十"_s, 110},
            {u"两百"_s, 200},        {u"三百二十一"_s, 321},    {u"百五"_s, 105},
            {u"二〇二四"_s, 2024},   {u"一二"_s, 12},           {u"零"_s, 0},
            {u"十十"_s, 10},         {u""_s, std::nullopt},     {u"  "_s, std::nullopt},
            {u"千"_s, std::nullopt}, {u"五千"_s, std::nullopt}, {u" 十二 "_s, 12},
        };
        for (const auto &[text, value] : cases)
            QTest::newRow(qPrintable(text.isEmpty() ? u"(empty)"_s : text)) << text << value;
    }

    void chineseNumeralValue()
    {
        QFETCH(QString, text);
        QFETCH(Number, expected);
        QCOMPARE(ChapterNames::chineseNumeralValue(text), expected);
    }

    // Leading digits need at least two to count and at most four are used, so 12345 gives 1234.
    // Without them the 第…卷 form is read. Full-width digits in front block that second rule: １２第三卷
    // gives nothing, although 第三卷 alone gives 3.
    void volumeNumber_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<Number>("expected");
        QTest::newRow("01_正文卷") << u"01_正文卷"_s << Number(1);
        QTest::newRow("leading digits win") << u"02_第三卷"_s << Number(2);
        QTest::newRow("第三卷") << u"第三卷"_s << Number(3);
        QTest::newRow("one digit is not a volume") << u"1_卷一"_s << Number();
        QTest::newRow("正文卷") << u"正文卷"_s << Number();
        QTest::newRow("four digits at most") << u"12345"_s << Number(1234);
        QTest::newRow("full-width digits stop the rule") << u"１２第三卷"_s << Number();
    }

    void volumeNumber()
    {
        QFETCH(QString, name);
        QFETCH(Number, expected);
        QCOMPARE(ChapterNames::volumeNumberFromFolderName(name), expected);
    }

    void volumeOrder()
    {
        // Only the last path component matters. The numbers 1, 2 and 3 come first whichever way
        // they are written, and 番外, which has none, goes last.
        QStringList folders{u"/v/第三卷"_s, u"/v/01_正文卷"_s, u"/v/番外"_s, u"/v/02_第二卷"_s};
        ChapterNames::sortByVolumeOrder(folders);
        QCOMPARE(folders, (QStringList{u"/v/01_正文卷"_s, u"/v/02_第二卷"_s, u"/v/第三卷"_s, u"/v/番外"_s}));
        // Neither name has a volume number, so the names decide, with digits compared by value: 2
        // comes before 10, where a comparison by character would put 10 first.
        QStringList extras{u"/v/番外10"_s, u"/v/番外2"_s};
        ChapterNames::sortByVolumeOrder(extras);
        QCOMPARE(extras, (QStringList{u"/v/番外2"_s, u"/v/番外10"_s}));
    }

    // One order of volumes: the root list, the chapter order of the boards
    // and the book's order give the same folders in the same order.
    void oneOrderOfVolumes_data()
    {
        QTest::addColumn<QStringList>("folders"); // in the expected order
        // 1_卷一 has no volume number by the rule tested in volumeNumber, yet it must still sort
        // before 02_第二卷.
        QTest::newRow("a single digit before two") << QStringList{u"1_卷一"_s, u"02_第二卷"_s};
        QTest::newRow("digits and 第…卷") << QStringList{u"1_卷一"_s, u"02_第二卷"_s, u"第三卷"_s, u"004_终卷"_s};
        QTest::newRow("unnumbered after the numbered")
            << QStringList{u"01_正文卷"_s, u"第二卷"_s, u"番外"_s};
    }

    void oneOrderOfVolumes()
    {
        QFETCH(QStringList, folders);
        QStringList reversed = folders;
        // The input is the exact reverse of the expected order, so a sort that does nothing cannot
        // pass.
        std::reverse(reversed.begin(), reversed.end());

        QStringList roots;
        for (const QString &folder : std::as_const(reversed))
            roots.append(u"/v/"_s + folder);
        ChapterNames::sortByVolumeOrder(roots);
        QStringList rootNames;
        for (const QString &root : std::as_const(roots))
            rootNames.append(root.mid(3));
        QCOMPARE(rootNames, folders);

        // The chapters' numbers run against the volumes: only the folders
        // can give this order.
        QList<std::pair<QString, qint64>> chapters;
        // Numbers are handed out along the reversed list. With folders A, B, C the last one, C,
        // gets chapter 1 and A gets chapter 3, so sorting by chapter number alone would give C, B,
        // A.
        for (qsizetype i = 0; i < reversed.size(); ++i)
            chapters.append({reversed.at(i) + u"/第%1章.md"_s.arg(i + 1), i + 1});
        // An empty binder order: no manual arrangement takes part, and the names alone decide.
        const BinderOrderIndex none;
        std::stable_sort(chapters.begin(), chapters.end(), [&none](const auto &a, const auto &b) {
            return binderChapterPrecedes(none, a.first, a.second, b.first, b.second);
        });
        QStringList boardNames;
        for (const auto &chapter : std::as_const(chapters))
            boardNames.append(chapter.first.section(u'/', 0, 0));
        QCOMPARE(boardNames, folders);

        QList<ManuscriptCandidate> candidates;
        for (const auto &chapter : std::as_const(chapters)) {
            ManuscriptCandidate candidate;
            candidate.relativePath = chapter.first;
            candidate.role = u"正文"_s;
            // Prepending turns the sorted list round again, so the third sort also starts from the
            // wrong order and cannot borrow the result of the second.
            candidates.prepend(candidate);
        }
        ProjectIntelligenceService::sortCandidates(candidates, none);
        QStringList bookNames;
        for (const ManuscriptCandidate &candidate : std::as_const(candidates))
            bookNames.append(candidate.relativePath.section(u'/', 0, 0));
        QCOMPARE(bookNames, folders);
    }

    void sanitizer_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("separators removed") << u"a/b:c"_s << u"abc"_s;
        // Nothing is left of a name made only of forbidden characters and spaces, so a caller has
        // to expect an empty result.
        QTest::newRow("only forbidden and spaces") << u" /\\:*?\"<>| "_s << QString();
        QTest::newRow("inner spaces stay") << u"  雨 夜.md "_s << u"雨 夜.md"_s;
        QTest::newRow("ideographic space trimmed") << u"\u3000风起\u3000"_s << u"风起"_s;
    }

    void sanitizer()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(ChapterNames::sanitizedFileName(text), expected);
    }

    void newChapterFileNames()
    {
        // The order is part of the contract: outline, draft, handoff record. Other tests pick the
        // draft as element 1.
        QCOMPARE(ChapterNames::newChapterFileNames(ChapterSpec{5, u"雨夜"_s, {}, {}}),
                 (QStringList{u"第05章_雨夜_细纲.md"_s, u"第05章_雨夜.md"_s, u"第05章_雨夜_交接记录.md"_s}));
        // Two digits are a minimum width: 5 becomes 05, 0 becomes 00 and 123 stays as it is.
        QVERIFY(ChapterNames::newChapterFileNames(ChapterSpec{123, u"x"_s, {}, {}}).first().startsWith(u"第123章_"_s));
        QVERIFY(ChapterNames::newChapterFileNames(ChapterSpec{0, u"x"_s, {}, {}}).first().startsWith(u"第00章_"_s));
        QCOMPARE(ChapterNames::newChapterFileNames(ChapterSpec{5, u"上/下"_s, {}, {}}).at(1), u"第05章_上下.md"_s);
        // Every name the app gives reads back as its chapter number.
        for (const qint64 number : {0, 7, 99, 9999, 10000, 123456}) {
            // 10000 and 123456 are longer than the four digits read in general; they come back
            // only because the name has the app's own form, 第10000章_归来.
            for (const QString &name : ChapterNames::newChapterFileNames(ChapterSpec{number, u"归来"_s, {}, {}}))
                QCOMPARE(ChapterNames::chapterNumberFromFileName(name), Number(number));
        }
    }

    // Only a bare number in front of an underscore makes a number-prefix scheme, and its width is
    // the count of digits as written, padding included: 001 gives 3, 0012 gives 4 and 9 gives 1.
    void namingSchemeOfFileName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("numberPrefix");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("draftRoleSuffix");
        QTest::newRow("the app's own") << u"第05章_雨夜.md"_s << false << 2 << false;
        // The padding of 第001章 is not carried over: names with the chapter word fall back to the
        // default scheme, as do signed numbers and the dash form.
        QTest::newRow("chapter word, padded, with role") << u"第001章_雨夜_正文.md"_s << false << 2 << false;
        QTest::newRow("imported") << u"001_雨夜_正文.md"_s << true << 3 << true;
        QTest::newRow("number alone with role") << u"0012_正文.md"_s << true << 4 << true;
        QTest::newRow("unpadded, no role") << u"9_雨夜.md"_s << true << 1 << false;
        QTest::newRow("signed number") << u"+3_雨夜.md"_s << false << 2 << false;
        QTest::newRow("digits then dash") << u"12-开端.md"_s << false << 2 << false;
        QTest::newRow("prologue") << u"楔子.md"_s << false << 2 << false;
    }

    void namingSchemeOfFileName()
    {
        QFETCH(QString, name);
        QFETCH(bool, numberPrefix);
        QFETCH(int, width);
        QFETCH(bool, draftRoleSuffix);
        // For rows without a number prefix the expectation is the default scheme itself, so their
        // width and suffix columns play no part in the comparison.
        const ChapterNames::ChapterNamingScheme expected =
            numberPrefix ? ChapterNames::ChapterNamingScheme{true, width, draftRoleSuffix}
                         : ChapterNames::ChapterNamingScheme{};
        QCOMPARE(ChapterNames::namingSchemeOfFileName(name), expected);
    }

    void numberPrefixNamesReadBack()
    {
        const ChapterNames::ChapterNamingScheme scheme{true, 3, true};
        QCOMPARE(ChapterNames::newChapterFileNames(ChapterSpec{11, u"夜/行"_s, {}, {}}, scheme),
                 (QStringList{u"011_夜行_细纲.md"_s, u"011_夜行_正文.md"_s, u"011_夜行_交接记录.md"_s}));
        // The plan's stand-in title is no title: the number is not repeated.
        QCOMPARE(ChapterNames::newChapterFileNames(ChapterSpec{11, u"第11章"_s, {}, {}}, scheme),
                 (QStringList{u"011_细纲.md"_s, u"011_正文.md"_s, u"011_交接记录.md"_s}));
        // The default form names an untitled chapter once too.
        QCOMPARE(ChapterNames::newChapterFileNames(ChapterSpec{11, u"第11章"_s, {}, {}}),
                 (QStringList{u"第11章_细纲.md"_s, u"第11章.md"_s, u"第11章_交接记录.md"_s}));
        // The base name has neither role nor extension. In the line below, 1234 is wider than the
        // scheme's three digits and keeps all four, so padding never cuts a number.
        QCOMPARE(ChapterNames::newChapterBaseName(11, u"雨夜"_s), u"第11章_雨夜"_s);
        QCOMPARE(ChapterNames::newChapterBaseName(1234, u"归来"_s, scheme), u"1234_归来"_s);
        // Every name of either form reads back as its number, role and title.
        const QStringList roles{u"细纲"_s, u"正文"_s, u"交接记录"_s};
        // The three schemes are number prefix with a role on the draft, number prefix without one,
        // and the default form, whose draft has no role suffix either.
        const QList<ChapterNames::ChapterNamingScheme> schemes{{true, 3, true}, {true, 3, false}, {}};
        for (const ChapterNames::ChapterNamingScheme &each : schemes) {
            const bool suffix = each.draftRoleSuffix;
            // 999 and 1000 lie on both sides of the three-digit width, where padding stops having
            // an effect.
            for (const qint64 number : {1, 10, 999, 1000}) {
                for (const QString &title : {u"归来"_s, u"第%1章"_s.arg(number)}) {
                    const QStringList names =
                        ChapterNames::newChapterFileNames(ChapterSpec{number, title, {}, {}}, each);
                    for (qsizetype i = 0; i < names.size(); ++i) {
                        QCOMPARE(ChapterNames::chapterNumberFromFileName(names[i]), Number(number));
                        // A draft name without a suffix, such as 010_归来.md, has no role word to
                        // read back, so only element 1 of those schemes is left out.
                        if (suffix || i != 1)
                            QCOMPARE(ChapterText::chapterFileRole(names[i]), roles[i]);
                        const QString base = ChapterText::strippingRoleSuffix(ChapterText::baseName(names[i]));
                        QCOMPARE(ChapterText::titleFromChapterBaseName(base), title == u"归来" ? title : QString());
                    }
                }
            }
        }
    }
};

// The functions under test need no window, so the guiless main is enough.
QTEST_GUILESS_MAIN(TestChapterNames)
#include "tst_chapter_names.moc"
