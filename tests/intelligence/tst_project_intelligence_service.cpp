/*
 * Checks the project snapshot builder from its small rules up to whole builds over a temporary
 * vault on disk. The data-driven tests feed one pure function with rows of input and expected
 * result; the later tests write files, build a snapshot and compare its fields, order and counts.
 * Incremental builds are judged against a build given no kept results: both snapshots are turned
 * into bytes without warning ids and must be equal, while a read counter shows how much work was
 * saved. Those tests first wait until the files' stamps have settled, because a result is not kept
 * for a file written a moment ago.
 */
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include "app/Clock.h"
#include "app/FileContentCache.h"
#include "app/Json.h"
#include "chapters/ChapterNames.h"
#include "intelligence/ProjectIntelligenceService.h"
#include "intelligence/ProjectSnapshotCache.h"
#include "intelligence/VaultSearchSources.h"
#include "support/FileTimes.h"
#include "support/VaultFixture.h"

using namespace Qt::StringLiterals;
namespace PIS = ProjectIntelligenceService;

namespace {

// Keeps the snapshot's own order, so a comparison with a list also checks how the files are
// sorted.
QStringList relativePaths(const ProjectIntelligenceSnapshot &snapshot)
{
    QStringList paths;
    for (const ProjectIndexedFile &file : snapshot.files)
        paths.append(file.relativePath);
    return paths;
}

// The pointer refers into the snapshot's own list, so it holds only while that snapshot lives
// unchanged. A path that is not listed gives null, which is how a left-out file shows.
const ProjectIndexedFile *fileAt(const ProjectIntelligenceSnapshot &snapshot, const QString &path)
{
    for (const ProjectIndexedFile &file : snapshot.files) {
        if (file.relativePath == path)
            return &file;
    }
    return nullptr;
}

// Titles in the order of the warnings, duplicates included; a comparison with a one-element list
// therefore also proves that there is no second warning.
QStringList warningTitles(const QList<ProjectHealthWarning> &warnings)
{
    QStringList titles;
    for (const ProjectHealthWarning &warning : warnings)
        titles.append(warning.title);
    return titles;
}

using VaultChange = std::function<void(VaultFixture &)>;

// The snapshot's bytes with the warnings' ids, fresh at every build, left out.
QByteArray snapshotBytes(ProjectIntelligenceSnapshot snapshot)
{
    // The snapshot came in by value, so clearing the ids here leaves the caller's copy with its
    // own.
    for (ProjectHealthWarning &warning : snapshot.warnings)
        warning.id.clear();
    return json::format(*json::toJsonValue(snapshot));
}

} // namespace

// Lets the std::function alias travel through addColumn and QFETCH, which carry values by meta
// type. The macro specialises a Qt template and so has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(VaultChange)

// The project snapshot builder: the file roles, counts, names, tag and
// reference lines and warnings, the snapshot over a vault and its file.
class TestProjectIntelligenceService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls the slot with the _data suffix first and then runs the slot of the same name
    // once per row. An empty optional means no chapter number, which is not the same as 0: a
    // prologue is chapter 0, an afterword has none.
    void chapterNumbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<qint64>>("number");
        QTest::newRow("arabic in a path") << u"01_正文卷/第12章_雨夜.md"_s << std::optional<qint64>(12);
        QTest::newRow("spaced") << u"第 3 章"_s << std::optional<qint64>(3);
        // A numeral before 卷 must not be taken although it comes first: the result is 12, not 1.
        QTest::newRow("volume is no chapter") << u"第一卷/第12章.md"_s << std::optional<qint64>(12);
        // Digits between 第 and 章 count as a number in their ASCII form; the full-width ones give
        // none.
        QTest::newRow("full-width digits") << u"第１２章"_s << std::optional<qint64>();
        QTest::newRow("chinese") << u"第十二章"_s << std::optional<qint64>(12);
        QTest::newRow("chinese hundreds") << u"第一百零五章"_s << std::optional<qint64>(105);
        QTest::newRow("zero chapter") << u"第零章"_s << std::optional<qint64>(0);
        QTest::newRow("leading number") << u"0007_标题.md"_s << std::optional<qint64>(7);
        QTest::newRow("leading run") << u"12标题.md"_s << std::optional<qint64>(12);
        // Without 第 and 章 around it a Chinese numeral is part of an ordinary word, so 十年 is not
        // chapter 10, whereas a leading ASCII run as in 12标题 does count.
        QTest::newRow("chinese numeral name") << u"十年.md"_s << std::optional<qint64>();
        QTest::newRow("prologue") << u"楔子.md"_s << std::optional<qint64>(0);
        QTest::newRow("prologue outline") << u"序章_细纲.md"_s << std::optional<qint64>(0);
        QTest::newRow("afterword") << u"后记.md"_s << std::optional<qint64>();
        // Read digit by digit, these nines exceed 9223372036854775807, the largest qint64. The
        // answer must then be no number, not a wrapped one.
        QTest::newRow("numeral beyond 64 bits") << u"第九九九九九九九九九九九九九九九九九九九章"_s << std::optional<qint64>();
    }
    void chapterNumbers()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<qint64>, number);
        QCOMPARE(PIS::chapterNumber(text), number);
    }

    // The numeral value is the chapter names' one rule.
    void chineseNumeralsAreTheChapterNamesRule()
    {
        // The numerals cover a missing unit at the end, a missing leading one, 两 for two, a 零 that
        // fills a gap and a plain digit sequence.
        for (const QString &numeral : {u"一百一"_s, u"二十三"_s, u"十五"_s, u"三十"_s, u"百"_s, u"两百"_s,
                                       u"一百零五"_s, u"二〇二四"_s}) {
            const std::optional<qint64> value = ChapterNames::chineseNumeralValue(numeral);
            QCOMPARE(PIS::chapterNumber(u"第"_s + numeral + u"章"_s), value);
        }
        // The loop would also pass if both functions gave nothing, so two values are pinned
        // outright. 一百一 is 100 + 1 = 101, not the colloquial 110, and 二〇二四 has no unit characters
        // and is read digit by digit.
        QCOMPARE(ChapterNames::chineseNumeralValue(u"一百一"_s), 101);
        QCOMPARE(ChapterNames::chineseNumeralValue(u"二〇二四"_s), 2024);
    }

    // The function is given path strings alone, so the rows name folders that need not exist. A
    // file that is not under the root comes back with its full path.
    void relativePathsUnderTheRoot_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("relative");
        QTest::newRow("inside") << u"/书/Novel/01_正文卷/第3章.md"_s << u"/书/Novel"_s << u"01_正文卷/第3章.md"_s;
        QTest::newRow("root with a slash") << u"/书/Novel/a.md"_s << u"/书/Novel/"_s << u"a.md"_s;
        // Both arguments are normalised before they are compared: x/.. cancels out, the double
        // slash collapses and the ./ in the root disappears, leaving b/c.md.
        QTest::newRow("standardized") << u"/书/Novel/x/../b//c.md"_s << u"/书/./Novel"_s << u"b/c.md"_s;
        QTest::newRow("the root itself") << u"/书/Novel/"_s << u"/书/Novel"_s << QString();
        // A bare prefix test would take this for a file inside, since /书/Novel2 begins with
        // /书/Novel. The match has to end at a path separator.
        QTest::newRow("sibling sharing the name") << u"/书/Novel2/a.md"_s << u"/书/Novel"_s << u"/书/Novel2/a.md"_s;
        QTest::newRow("outside") << u"/别处/a.md"_s << u"/书/Novel"_s << u"/别处/a.md"_s;
    }
    void relativePathsUnderTheRoot()
    {
        QFETCH(QString, file);
        QFETCH(QString, root);
        QFETCH(QString, relative);
        QCOMPARE(PIS::relativePathUnderRoot(file, root), relative);
    }

    // The strip column says whether lines that begin with @ are removed. Whitespace around the
    // whole text goes in both cases, while the indentation of an inner line stays.
    void bodyTexts_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("strip");
        QTest::addColumn<QString>("body");
        // The second @ line is indented and still counts as a tag line; the @ inside a@b is in the
        // middle of a line, so that line has to survive stripping.
        const QString text = u"\n  # 第一章\n@tag: 甲\n  @char: 乙\n邮件 a@b 留下\n\n"_s;
        QTest::newRow("stripped") << u"a/第1章.md"_s << text << true << u"# 第一章\n邮件 a@b 留下"_s;
        QTest::newRow("kept") << u"a/第1章.md"_s << text << false << u"# 第一章\n@tag: 甲\n  @char: 乙\n邮件 a@b 留下"_s;
        // A Typst text loses its heading line whatever the flag says, as the next row shows, while
        // a Markdown heading stays. The upper-case extension must be recognised too.
        QTest::newRow("typst stripped") << u"第1章.TYP"_s << u"= 第一章\n@tag: 甲\n雨停了\n"_s << true << u"雨停了"_s;
        QTest::newRow("typst kept") << u"第1章.typst"_s << u"= 第一章\n@tag: 甲\n雨停了\n"_s << false
                                    << u"@tag: 甲\n雨停了"_s;
    }
    void bodyTexts()
    {
        QFETCH(QString, path);
        QFETCH(QString, text);
        QFETCH(bool, strip);
        QFETCH(QString, body);
        QCOMPARE(PIS::documentBodyText(text, path, strip), body);
    }

    // The words are matched anywhere in the path, in folder or file name, and without regard to
    // case: drafted and ARCHIVED count although they are longer or capitalised.
    void setAsideNames_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("setAside");
        QTest::newRow("folder word") << u"01_正文卷/草稿/第3章.md"_s << true;
        QTest::newRow("inside a longer word") << u"Backups/drafted.md"_s << true;
        QTest::newRow("archived") << u"ARCHIVED/第1章.md"_s << true;
        QTest::newRow("abandoned") << u"第2章_弃用.md"_s << true;
        QTest::newRow("plain chapter") << u"01_正文卷/第3章.md"_s << false;
    }
    void setAsideNames()
    {
        QFETCH(QString, text);
        QFETCH(bool, setAside);
        QCOMPARE(PIS::isSetAsideName(text), setAside);
    }

    // The 正文 that matters stands in the file name: the plain numbered chapter lies in 01_正文卷 as
    // well and still gets 3, while 第001章_正文.md gets 2.
    void candidatePreferences_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("preference");
        QTest::newRow("typst body") << u"01_正文卷/第001章_正文.typ"_s << 4;
        QTest::newRow("numbered") << u"01_正文卷/第001章.md"_s << 3;
        QTest::newRow("markdown body") << u"01_正文卷/第001章_正文.md"_s << 2;
        QTest::newRow("other") << u"随笔.md"_s << 1;
        QTest::newRow("candidate") << u"01_正文卷/第001章_candidate.md"_s << 0;
        // The candidate mark overrides the rest: the same name without 候选稿 would be a Typst body
        // and get 4.
        QTest::newRow("candidate typst body") << u"第001章_正文_候选稿.typ"_s << 0;
    }
    void candidatePreferences()
    {
        QFETCH(QString, path);
        QFETCH(int, preference);
        QCOMPARE(PIS::candidatePreference(path), preference);
    }

    // The known files are passed in as a set of relative paths, so the rows need no disk. A
    // companion shares folder and chapter stem, with the word in place of a trailing 正文 or
    // appended to the bare number.
    void companions_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("word");
        QTest::addColumn<QStringList>("known");
        QTest::addColumn<bool>("has");
        QTest::newRow("typst outline of a body") << u"01_正文卷/第001章_正文.md"_s << u"细纲"_s
                                                 << QStringList{u"01_正文卷/第001章_细纲.typ"_s} << true;
        QTest::newRow("handoff at the root") << u"第001章.md"_s << u"交接记录"_s
                                             << QStringList{u"第001章_交接记录.md"_s} << true;
        QTest::newRow("other folder") << u"01_正文卷/第001章.md"_s << u"细纲"_s << QStringList{u"第001章_细纲.md"_s}
                                      << false;
        // Typst and Markdown companions are accepted, but a .txt file does not count, although the
        // vault scan does list that extension.
        QTest::newRow("text extension") << u"第001章.md"_s << u"细纲"_s << QStringList{u"第001章_细纲.txt"_s} << false;
    }
    void companions()
    {
        QFETCH(QString, path);
        QFETCH(QString, word);
        QFETCH(QStringList, known);
        QFETCH(bool, has);
        // The row holds a QStringList and the function takes a set, hence the conversion from the
        // list's iterators.
        QCOMPARE(PIS::hasCompanionFile(path, word, QSet<QString>(known.begin(), known.end())), has);
    }

    // The scan: text extensions in any case, the size limit, Backups but not
    // backups skipped, no link and no FIFO, paths in the natural order.
    void scanOfAVault()
    {
        VaultFixture vault;
        QTemporaryDir outside;
        QVERIFY(outside.isValid());
        // Lies in a second temporary folder, so that the link made below leads out of the vault.
        // Following it would bring in text that does not belong to the project.
        QFile secret(outside.filePath(u"第9章.md"_s));
        QVERIFY(secret.open(QIODevice::WriteOnly) && secret.write("外面的文字") > 0);
        secret.close();
        vault.writeText(u"notes.TXT"_s, u"笔记"_s);
        vault.writeText(u"notes.rtf"_s, u"笔记"_s);
        vault.write(u"cover.png"_s, QByteArray("png"));
        vault.writeText(u"Backups/第1章.md"_s, u"旧"_s);
        // Differs from the folder above by case alone; the two are separate folders only on a
        // case-sensitive file system, which this test therefore needs.
        vault.writeText(u"backups/第1章.md"_s, u"旧"_s);
        vault.writeText(u"01_正文卷/file10.md"_s, u"十"_s);
        vault.writeText(u"01_正文卷/file2.md"_s, u"二"_s);
        // 2 * 1024 * 1024 = 2097152 bytes is the largest size still accepted. The next file is one
        // byte longer and must be missing from the result.
        vault.write(u"01_正文卷/limit.md"_s, QByteArray(2'097'152, 'a'));
        vault.write(u"01_正文卷/over.md"_s, QByteArray(2'097'153, 'a'));
        QVERIFY(QFile::link(secret.fileName(), vault.path(u"01_正文卷/第9章.md"_s)));
        // Opening a FIFO for reading blocks until a writer appears, and none ever does here, so a
        // scan that opened this entry would hang instead of failing.
        QCOMPARE(::mkfifo(QFile::encodeName(vault.path(u"01_正文卷/第1章.md"_s)).constData(), 0600), 0);

        QStringList paths;
        for (const VaultSearchSources::StampedSearchableFile &file : PIS::scanVaultTextFiles(vault.root())) {
            QCOMPARE(file.file.path, vault.path(file.file.relativePath));
            paths.append(file.file.relativePath);
        }
        // Digit runs compare by value, which puts file2 before file10; a plain string comparison
        // would turn them round.
        QCOMPARE(paths, (QStringList{u"01_正文卷/file2.md"_s, u"01_正文卷/file10.md"_s, u"01_正文卷/limit.md"_s,
                                     u"backups/第1章.md"_s, u"notes.TXT"_s}));
        // A folder that does not exist gives an empty list, not an error.
        QVERIFY(PIS::scanVaultTextFiles(vault.path(u"没有这个文件夹"_s)).isEmpty());
    }

    // The snapshot lists exactly the readable files of the scan.
    void snapshotFilesAreTheReadableScannedFiles()
    {
        VaultFixture vault;
        vault.writeText(u"01_正文卷/第2章.md"_s, u"风起"_s);
        vault.writeText(u"01_正文卷/第10章.md"_s, u"雨夜"_s);
        vault.writeText(u"00_大纲与设定/人物.md"_s, u"人物"_s);
        // 0xC4 opens a two-byte UTF-8 sequence, but 0xE3 is no continuation byte, so the file
        // cannot be decoded and must not be listed.
        vault.write(u"01_正文卷/第4章.md"_s, QByteArray("\xc4\xe3\xba\xc3", 4)); // GBK
        vault.writeText(u"node_modules/x.md"_s, u"x"_s);
        QStringList readable;
        for (const VaultSearchSources::StampedSearchableFile &file : PIS::scanVaultTextFiles(vault.root())) {
            if (VaultSearchSources::readSearchableFile(file.file.path))
                readable.append(file.file.relativePath);
        }
        QStringList listed = relativePaths(PIS::buildSnapshot(vault.root(), 0, 0));
        // The fixed count keeps the comparison below from passing on two empty lists. Five files
        // were written; the undecodable one and the one under node_modules drop out.
        QCOMPARE(listed.size(), 3);
        // The snapshot groups files by chapter while the scan goes by path, so both lists are
        // sorted before they are compared as sets.
        std::sort(listed.begin(), listed.end());
        std::sort(readable.begin(), readable.end());
        QCOMPARE(listed, readable);
    }

    // Most of these paths carry more than one clue, and the rows fix which one wins: a candidate,
    // outline or handoff word in the file name goes before the folder the file lies in.
    void roles_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("role");
        QTest::newRow("candidate in a manuscript folder") << u"01_正文卷/第3章_候选稿.md"_s << u"候选稿"_s;
        QTest::newRow("outline before body") << u"01_正文卷/第1章_细纲.md"_s << u"细纲"_s;
        QTest::newRow("handoff") << u"01_正文卷/第1章_交接记录.md"_s << u"交接记录"_s;
        QTest::newRow("numbered chapter") << u"01_正文卷/第001章.md"_s << u"正文"_s;
        // Lying in a manuscript folder is not enough: this name has neither a chapter number nor
        // 正文 in it, so the file is an ordinary document.
        QTest::newRow("afterword") << u"01_正文卷/后记.md"_s << u"文档"_s;
        QTest::newRow("outline folder") << u"00_大纲与设定/故事主纲.md"_s << u"设定/笔记"_s;
        QTest::newRow("settings at the root") << u"人物设定.md"_s << u"设定/笔记"_s;
        QTest::newRow("outline word") << u"大纲.md"_s << u"设定/笔记"_s;
        QTest::newRow("skill") << u"skills/文风/SKILL.md"_s << u"Skill"_s;
        QTest::newRow("skill folder outline") << u"skills/文风/细纲模板.md"_s << u"细纲"_s;
        // The 00_ prefix marks the settings folder even when it is called 正文, and it outweighs the
        // chapter number in the file name.
        QTest::newRow("00_ is no manuscript folder") << u"00_正文/第1章.md"_s << u"设定/笔记"_s;
        QTest::newRow("volume folder") << u"02-第二卷/第5章.md"_s << u"正文"_s;
        QTest::newRow("a volume of one digit") << u"1_卷一/第5章.md"_s << u"正文"_s;
        QTest::newRow("body named at the root") << u"番外_正文.md"_s << u"正文"_s;
        // 正文 at the start of a longer name does not make a manuscript, in contrast to the suffix
        // in 番外_正文.md above.
        QTest::newRow("instruction sheet named 正文") << u"AI_指令集/正文执行清单.md"_s << u"文档"_s;
        QTest::newRow("setting named 正文") << u"00_大纲与设定/正文风格.md"_s << u"设定/笔记"_s;
        QTest::newRow("skill named 正文") << u"skills/文风/正文示例.md"_s << u"Skill"_s;
        QTest::newRow("digest") << u"写作资料总汇.md"_s << u"资料总汇"_s;
    }
    void roles()
    {
        QFETCH(QString, path);
        QFETCH(QString, role);
        QCOMPARE(PIS::roleLabel(path), role);
    }

    // A Han character, a kana or a Hangul syllable is a word of its own, while a run of ASCII
    // letters or of digits is one word. Characters are code points without whitespace. So 第3章
    // 2024年 has 第, 3, 章, 2024 and 年 as 5 words, and 8 characters.
    void counts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("words");
        QTest::addColumn<qint64>("characters");
        QTest::newRow("chinese") << u"你好，世界"_s << qint64(4) << qint64(5);
        QTest::newRow("mixed") << u"Hello, world! 你好"_s << qint64(4) << qint64(14);
        // An apostrophe or hyphen joins two runs once per word: state-of-the-art splits into
        // state-of and the-art. With It's, a, well-known and e-mail that makes 6.
        QTest::newRow("joiners") << u"It's a well-known state-of-the-art e-mail."_s << qint64(6) << qint64(38);
        QTest::newRow("numbers") << u"第3章 2024年"_s << qint64(5) << qint64(8);
        // Markup is not removed before counting: the #, the four asterisks and the full stop add 6
        // to the 6 Han characters, but no words.
        QTest::newRow("markdown") << u"# 第一章\n\n**她笑了。**"_s << qint64(6) << qint64(12);
        // The middle dot counts as a word like the kana beside it, which gives 7 and not 6.
        QTest::newRow("katakana") << u"トム・ハンクス"_s << qint64(7) << qint64(7);
        QTest::newRow("prolonged sound mark") << u"ラーメン"_s << qint64(4) << qint64(4);
        QTest::newRow("compatibility ideograph") << u"\uF900"_s << qint64(0) << qint64(1);
        QTest::newRow("ideographic punctuation") << u"。、"_s << qint64(0) << qint64(2);
        QTest::newRow("one joiner per word") << u"don't-stop"_s << qint64(2) << qint64(10);
        QTest::newRow("carriage return line feed") << u"雨\r\n停"_s << qint64(2) << qint64(2);
        QTest::newRow("hangul") << u"한국어"_s << qint64(3) << qint64(3);
        QTest::newRow("decimal point") << u"3.14"_s << qint64(2) << qint64(4);
        // Thumb and skin tone are two code points, though four UTF-16 units in a QString and a
        // single sign on screen. Counting QChars would give 4.
        QTest::newRow("emoji with modifier") << u"👍🏽"_s << qint64(0) << qint64(2);
        QTest::newRow("combining accent") << u"e\u0301"_s << qint64(1) << qint64(2);
        QTest::newRow("full-width digits") << u"２０２４"_s << qint64(0) << qint64(4);
        // Stored as a surrogate pair and still one character; ideographs outside the basic plane
        // are not counted as words.
        QTest::newRow("extension B") << u"𠀀"_s << qint64(0) << qint64(1);
        QTest::newRow("rock'n'roll") << u"rock'n'roll"_s << qint64(2) << qint64(11);
        QTest::newRow("ideographic spaces") << u"\u3000 \t\r\n"_s << qint64(0) << qint64(0);
        QTest::newRow("empty") << QString() << qint64(0) << qint64(0);
    }
    void counts()
    {
        QFETCH(QString, text);
        QFETCH(qint64, words);
        QFETCH(qint64, characters);
        QCOMPARE(PIS::countWordsAndCharacters(text), (PIS::WordAndCharacterCount{words, characters}));
    }

    // One table serves two functions: a row with an outline tests the outline rule and its folder
    // x is a mere filler, a row without one tests the folder rule.
    void namesFromOutlinesAndFolders_data()
    {
        QTest::addColumn<QString>("outline");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        QTest::newRow("book brackets") << u"00_大纲与设定/《星海》故事大纲.md"_s << u"x"_s << u"星海"_s;
        QTest::newRow("english suffix") << u"Star Sea Outline.md"_s << u"x"_s << u"Star Sea"_s;
        // With the outline word removed nothing is left, so there is no title. The test maps that
        // to an empty string through value_or.
        QTest::newRow("bare outline") << u"大纲.md"_s << u"x"_s << QString();
        // The backup mark goes together with the date and time behind it, leaving the bare title.
        QTest::newRow("dated backup") << QString() << u"星海_备份_20240105_213000"_s << u"星海"_s;
        QTest::newRow("copy") << QString() << u"星海 副本"_s << u"星海"_s;
        QTest::newRow("english copy") << QString() << u"星海 Copy 2"_s << u"星海"_s;
        // A folder name of nothing but spaces cannot be a title, so the fixed name for untitled
        // works takes its place.
        QTest::newRow("blank folder") << QString() << u"   "_s << u"未命名作品"_s;
    }
    void namesFromOutlinesAndFolders()
    {
        QFETCH(QString, outline);
        QFETCH(QString, folder);
        QFETCH(QString, name);
        if (!outline.isEmpty())
            QCOMPARE(PIS::titleFromOutlineName(outline).value_or(QString()), name);
        else
            QCOMPARE(PIS::titleFromFolderName(folder), name);
    }

    void tagAndReferenceLines()
    {
        // The tag lines stand before the heading and the reference lines after it, so the results
        // also show that an entry belongs to the last heading above it, or to none.
        const QString text = u"@tag: 甲 | 甲（宗门）\n@Tag: 乙\n@TAG:丙\n@标签：丁\n@tag: 戊 | 己 | 庚\n"
                             u"@tag:   |辛\n## 第一幕\n@char: 甲、乙, ；\n@Char: 丙\n@角色: 丁\n@note: 戊\n"_s;
        const PIS::TagAndReferenceScan scan = PIS::scanTagsAndReferences(text, u"a/b.md"_s, u"设定/笔记"_s);
        QCOMPARE(scan.headingCount, 1);
        QStringList tags;
        for (const ProjectTagEntry &tag : scan.tags)
            tags.append(tag.key + u'=' + tag.displayName + u'@' + tag.heading);
        // Only the first bar separates key and display name, so 戊 | 己 | 庚 shows as 己 | 庚. Without
        // a bar the key is its own display name. The line with an empty key gives no entry, and
        // neither does 标签, which is not a tag keyword.
        QCOMPARE(tags, (QStringList{u"甲=甲（宗门）@"_s, u"乙=乙@"_s, u"丙=丙@"_s, u"戊=己 | 庚@"_s}));
        QStringList references;
        for (const ProjectReferenceEntry &reference : scan.references)
            references.append(reference.keyword + u':' + reference.target + u'@' + reference.heading);
        // One line may name several targets, split at 、, commas and ；, with blank parts dropped.
        // The keyword keeps the spelling of the text, as char and Char show, and @note is not a
        // reference.
        QCOMPARE(references, (QStringList{u"char:甲@第一幕"_s, u"char:乙@第一幕"_s, u"Char:丙@第一幕"_s,
                                          u"角色:丁@第一幕"_s}));
        QCOMPARE(scan.tags.first().id(), u"甲|a/b.md"_s);
    }

    // Golden digests of an independent FNV-1a computation.
    void fingerprints_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("digest");
        // Without input the digest is the FNV-1a 64-bit offset basis. A single empty line adds no
        // bytes either, so it gives the same value.
        QTest::newRow("no lines") << QStringList() << u"cbf29ce484222325"_s;
        QTest::newRow("one empty line") << QStringList{QString()} << u"cbf29ce484222325"_s;
        QTest::newRow("a, b") << QStringList{u"a"_s, u"b"_s} << u"e5beb1190415e670"_s;
        // Equal to the row above because the lines are joined with a line feed and none is added
        // at the end.
        QTest::newRow("a line feed b") << QStringList{u"a\nb"_s} << u"e5beb1190415e670"_s;
        // The digest has a fixed width of 16 hex digits; a formatter that drops the leading 0
        // would give 15.
        QTest::newRow("zero-padded, UTF-8") << QStringList{u"01_正文卷/第1章_正文.md"_s} << u"02b462a49192ad3f"_s;
    }

    void fingerprints()
    {
        QFETCH(QStringList, lines);
        QFETCH(QString, digest);
        QCOMPARE(PIS::fingerprint(lines), digest);
    }

    void warnings()
    {
        // Path, title and role are given, and the remaining members keep their defaults. Body and
        // outline share folder and number, so the handoff is the companion that is missing.
        ProjectIndexedFile body{u"01/第001章_正文.md"_s, u"t"_s, u"正文"_s};
        ProjectIndexedFile outline{u"01/第001章_细纲.md"_s, u"t"_s, u"细纲"_s};
        // The two keys differ in case alone and still count as one tag defined twice; the warning
        // names both files.
        ProjectTagEntry a{u"Qinglan"_s, u"Qinglan"_s, u"文档"_s, u"x.md"_s, QString()};
        ProjectTagEntry b{u"qinglan"_s, u"qinglan"_s, u"文档"_s, u"y.md"_s, QString()};
        QList<ProjectReferenceEntry> unresolved;
        // A different target each time, so that merging equal references could not explain a short
        // list.
        for (int i = 0; i < 300; ++i)
            unresolved.append({u"char"_s, QString::number(i), u"z.md"_s, QString(), false});
        const QList<ProjectHealthWarning> warnings = PIS::projectWarnings({body, outline}, {a, b}, unresolved);
        // The list is capped at 80. The handoff and the duplicate tag come first, so the many
        // unresolved references cannot push them out.
        QCOMPARE(warnings.size(), 80);
        QCOMPARE(warnings.at(0).title, u"正文缺少交接记录"_s);
        QCOMPARE(warnings.at(1).title, u"重复标签：qinglan"_s);
        QCOMPARE(warnings.at(1).detail, u"x.md；y.md"_s);
        QCOMPARE(warnings.at(2).detail, u"@char 指向的标签还没有在项目笔记中定义。"_s);
        QVERIFY(warnings.at(0).id != warnings.at(1).id);
        // An outline alone is no manuscript, and it asks for no companions itself. The one warning
        // concerns the whole project and so has no path.
        const QList<ProjectHealthWarning> none = PIS::projectWarnings({outline}, {}, {});
        QCOMPARE(warningTitles(none), QStringList{u"还没有可构建的正文文件"_s});
        QCOMPARE(none.first().relativePath, QString());
    }

    void emptyVault()
    {
        VaultFixture vault;
        // The last two arguments are not counted from the vault: they come back as the research
        // and setting counts below.
        const ProjectIntelligenceSnapshot snapshot = PIS::buildSnapshot(vault.root(), 3, 4);
        QCOMPARE(snapshot.schemaVersion, 1);
        QCOMPARE(snapshot.totalFiles, 0);
        QCOMPARE(snapshot.chapterCount, 0);
        QCOMPARE(snapshot.totalWords, 0);
        QVERIFY(snapshot.files.isEmpty() && snapshot.tags.isEmpty() && snapshot.references.isEmpty());
        QCOMPARE(warningTitles(snapshot.warnings), QStringList{u"还没有可构建的正文文件"_s});
        QCOMPARE(snapshot.researchCount, 3);
        QCOMPARE(snapshot.settingCount, 4);
    }

    // One vault with the edge cases of the snapshot: a GBK file left out, a
    // Typst chapter counted converted, chapters in number order, outline
    // words outside the totals, a reference resolved by case alone.
    void snapshotOfAVault()
    {
        VaultFixture vault;
        vault.writeText(u"01_正文卷/第10章.md"_s, u"# 第十章 雨夜\n她笑了。\n@char: qinglan\n"_s);
        vault.writeText(u"01_正文卷/第2章.md"_s, u"风起\n@char: 无名\n"_s);
        vault.writeText(u"01_正文卷/第2章_细纲.md"_s, u"细纲里有很多字但不算进正文"_s);
        vault.writeText(u"后记.md"_s, u"完"_s);
        vault.writeText(u"00_大纲与设定/人物.md"_s, u"@tag: Qinglan | 青岚\n"_s);
        vault.writeText(u"01_正文卷/第3章.typ"_s, u"= 第三章\n#set text(size: 12pt)\n*雨* 停了\n"_s);
        vault.write(u"01_正文卷/第4章.md"_s, QByteArray("\xc4\xe3\xba\xc3", 4)); // 你好 in GBK
        vault.writeText(u"01_正文卷/第12章_正文.md"_s, u"没有标题"_s);

        const ProjectIntelligenceSnapshot snapshot = PIS::buildSnapshot(vault.root(), 0, 0);
        // Within one chapter the outline stands before the body, and 2, 3, 10, 12 follow as
        // numbers across both file types. Files without a chapter number come last.
        QCOMPARE(relativePaths(snapshot),
                 (QStringList{u"01_正文卷/第2章_细纲.md"_s, u"01_正文卷/第2章.md"_s, u"01_正文卷/第3章.typ"_s,
                              u"01_正文卷/第10章.md"_s, u"01_正文卷/第12章_正文.md"_s, u"00_大纲与设定/人物.md"_s,
                              u"后记.md"_s}));
        // Chapters 2, 3, 10 and 12: the outline of chapter 2 is counted separately, and the
        // undecodable chapter 4 is not counted at all.
        QCOMPARE(snapshot.chapterCount, 4);
        QCOMPARE(snapshot.outlineCount, 1);
        QCOMPARE(snapshot.manuscriptFiles, 5);
        QCOMPARE(snapshot.totalFiles, 7);
        const ProjectIndexedFile *typst = fileAt(snapshot, u"01_正文卷/第3章.typ"_s);
        QVERIFY(typst);
        QCOMPARE(typst->title, u"第三章"_s);
        QCOMPARE(typst->wordCount, 3); // 雨 停 了: no markup, no set rule
        // Without a heading in the text the title is the file name less its extension.
        QCOMPARE(fileAt(snapshot, u"01_正文卷/第12章_正文.md"_s)->title, u"第12章_正文"_s);
        // Adds up the bodies alone, so that a total including the outline's or the afterword's
        // words would differ.
        qint64 bodyWords = 0;
        for (const ProjectIndexedFile &file : snapshot.files)
            bodyWords += file.role == u"正文"_s ? file.wordCount : 0;
        QCOMPARE(snapshot.totalWords, bodyWords);
        QCOMPARE(snapshot.references.size(), 2);
        // By target in the natural order (Han before Latin in the Chinese collation).
        QCOMPARE(snapshot.references.at(0).target, u"无名"_s);
        QVERIFY(!snapshot.references.at(0).resolved);
        // The tag is written Qinglan. The reference keeps its own spelling and is resolved all the
        // same.
        QCOMPARE(snapshot.references.at(1).target, u"qinglan"_s);
        QVERIFY(snapshot.references.at(1).resolved);
        QVERIFY(warningTitles(snapshot.warnings).contains(u"未解析引用：无名"_s));
        // No file name in this vault yields a title, so the name comes from the vault's folder.
        QCOMPARE(snapshot.projectName, PIS::titleFromFolderName(QFileInfo(vault.root()).fileName()));
    }

    // A build that takes the kept results of unchanged files gives the bytes
    // of a build that reads every file, after any change a writer or another
    // program makes, and reads only the files that changed.
    void keptResultsGiveTheSnapshotOfAFreshBuild_data()
    {
        // A row gives the change to make and the number of files the next build has to read
        // because of it.
        QTest::addColumn<VaultChange>("change");
        QTest::addColumn<qsizetype>("reads");
        QTest::newRow("nothing changed") << VaultChange([](VaultFixture &) {}) << qsizetype(0);
        // 无名 becomes 有名, which takes the same number of bytes in UTF-8, so the file size does not
        // reveal the edit.
        QTest::newRow("edit keeping the size") << VaultChange([](VaultFixture &vault) {
            vault.writeText(u"01_正文卷/第2章.md"_s, u"# 第二章\n@char: 青岚、有名\n雨停了。\n"_s);
        }) << qsizetype(1);
        QTest::newRow("same size, time set back") << VaultChange([](VaultFixture &vault) {
            const QString path = vault.path(u"01_正文卷/第2章.md"_s);
            // Remembers the access and modification times and puts them back after the write. Size
            // and modification time then look untouched; the inode's change time cannot be set
            // with utimensat and still moves on.
            struct stat before {};
            QCOMPARE(::stat(QFile::encodeName(path).constData(), &before), 0);
            vault.writeText(u"01_正文卷/第2章.md"_s, u"# 第二章\n@char: 青岚、有名\n雨停了。\n"_s);
            const struct timespec times[2] = {before.st_atim, before.st_mtim};
            QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
        }) << qsizetype(1);
        // The new tag resolves a reference of an unchanged file.
        QTest::newRow("added") << VaultChange([](VaultFixture &vault) {
            vault.writeText(u"01_正文卷/第4章.md"_s, u"@tag: 无名\n"_s);
        }) << qsizetype(1);
        // Nothing has to be read, but the tag Qinglan is gone, so the reference in the unchanged
        // chapter 3 must be resolved anew rather than taken over as it was.
        QTest::newRow("removed") << VaultChange([](VaultFixture &vault) {
            QVERIFY(QFile::remove(vault.path(u"00_大纲与设定/人物.md"_s)));
        }) << qsizetype(0);
        // Results are kept by relative path, so the new name has no entry and the file is read
        // although its content is the same.
        QTest::newRow("renamed") << VaultChange([](VaultFixture &vault) {
            QVERIFY(QFile::rename(vault.path(u"01_正文卷/第2章.md"_s), vault.path(u"01_正文卷/第5章.md"_s)));
        }) << qsizetype(1);
        QTest::newRow("two names swapped") << VaultChange([](VaultFixture &vault) {
            const QString a = vault.path(u"01_正文卷/第1章.md"_s);
            const QString b = vault.path(u"01_正文卷/第2章.md"_s);
            // QFile::rename does not replace an existing file, so the swap goes through a third
            // name, which is gone again at the end.
            QVERIFY(QFile::rename(a, a + u".swap"_s));
            QVERIFY(QFile::rename(b, a));
            QVERIFY(QFile::rename(a + u".swap"_s, b));
        }) << qsizetype(2);
        // The file leaves the snapshot but still counts as read. The result kept for it spares the
        // later builds another attempt.
        QTest::newRow("becomes invalid UTF-8") << VaultChange([](VaultFixture &vault) {
            vault.write(u"01_正文卷/第1章.md"_s, QByteArray("\xc4\xe3\xba\xc3", 4)); // 你好 in GBK
        }) << qsizetype(1);
        QTest::newRow("two files written") << VaultChange([](VaultFixture &vault) {
            vault.writeText(u"01_正文卷/第1章.md"_s, u"# 第一章 风起\n@tag: 青岚 | 青岚\n她来了，又走了。\n"_s);
            vault.writeText(u"01_正文卷/第1章_交接记录.md"_s, u"## AI 记忆增量\n@char: 青岚\n"_s);
        }) << qsizetype(2);
    }

    void keptResultsGiveTheSnapshotOfAFreshBuild()
    {
        QFETCH(VaultChange, change);
        QFETCH(qsizetype, reads);
        // Holds the application's clock still for the whole test, so that the time of a build
        // cannot make two snapshots differ.
        const Clock::Override clock(QDateTime(QDate(2026, 3, 1), QTime(9, 30)));
        VaultFixture vault;
        vault.writeText(u"01_正文卷/第1章.md"_s, u"# 第一章 风起\n@tag: 青岚 | 青岚\n她来了。\n"_s);
        vault.writeText(u"01_正文卷/第1章_细纲.md"_s, u"细纲"_s);
        vault.writeText(u"01_正文卷/第2章.md"_s, u"# 第二章\n@char: 青岚、无名\n雨停了。\n"_s);
        vault.writeText(u"01_正文卷/第3章.typ"_s, u"= 第三章\n*雨*\n@char: qinglan\n"_s);
        vault.writeText(u"00_大纲与设定/人物.md"_s, u"@tag: Qinglan | 青岚\n"_s);
        // Results of files written a moment ago are not kept, so without this wait the read counts
        // below would depend on timing.
        QTRY_VERIFY(allFilesSettled(vault.root()));

        ProjectSnapshotCache kept;
        // With a cache the build takes results from it and stores new ones; with a null pointer it
        // reads all files and serves as the reference.
        const ProjectIntelligenceSnapshot first = PIS::buildSnapshotWith(vault.root(), 1, 2, &kept);
        QCOMPARE(kept.lastReadCount(), 5);
        QCOMPARE(kept.results().size(), 5);
        QCOMPARE(snapshotBytes(first), snapshotBytes(PIS::buildSnapshotWith(vault.root(), 1, 2, nullptr)));

        change(vault);
        // A failed check inside the change returns from that lambda alone, so the test has to stop
        // here itself.
        if (QTest::currentTestFailed())
            return;
        const ProjectIntelligenceSnapshot changed = PIS::buildSnapshotWith(vault.root(), 1, 2, &kept);
        QCOMPARE(kept.lastReadCount(), reads);
        QCOMPARE(snapshotBytes(changed), snapshotBytes(PIS::buildSnapshotWith(vault.root(), 1, 2, nullptr)));

        // What the changed files gave, once kept, gives the same again;
        // vanished files are no longer kept.
        QTRY_VERIFY(allFilesSettled(vault.root()));
        (void)PIS::buildSnapshotWith(vault.root(), 1, 2, &kept);
        // The second of two builds: the one before it stores what had not settled earlier, and
        // this one must then find everything.
        const ProjectIntelligenceSnapshot again = PIS::buildSnapshotWith(vault.root(), 1, 2, &kept);
        QCOMPARE(kept.lastReadCount(), 0);
        QCOMPARE(snapshotBytes(again), snapshotBytes(changed));
        QStringList keptPaths = kept.results().keys();
        keptPaths.sort();
        QStringList listed;
        // Lists the folder independently of the scan; the two patterns cover all the files this
        // test writes. A removed or renamed path left in the cache would show up as a difference.
        QDirIterator it(vault.root(), {u"*.md"_s, u"*.typ"_s}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            listed.append(QDir(vault.root()).relativeFilePath(it.next()));
        listed.sort();
        QCOMPARE(keptPaths, listed);
    }

    // A later launch (nothing kept in memory, the vault's file cache read
    // again from its file) reads only the files changed since.
    void aLaterLaunchReadsOnlyChangedFiles()
    {
        const Clock::Override clock(QDateTime(QDate(2026, 3, 1), QTime(9, 30)));
        VaultFixture vault;
        vault.makeFolder(u".norvelle"_s); // where the file cache is kept
        vault.writeText(u"01_正文卷/第1章.md"_s, u"# 第一章 风起\n@tag: 青岚 | 青岚\n@char: 无名\n她来了。\n"_s);
        vault.writeText(u"01_正文卷/第2章.md"_s, u"# 第二章\n@char: 青岚、无名\n雨停了。\n"_s);
        vault.writeText(u"01_正文卷/第3章.typ"_s, u"= 第三章\n*雨*\n"_s);
        vault.writeText(u"00_大纲与设定/人物.md"_s, u"@tag: Qinglan | 青岚\n"_s);
        QTRY_VERIFY(allFilesSettled(vault.root()));
        // Stands for a program start: the vault's file cache is dropped from memory first, so the
        // build has to load it from disk, and each caller passes a new snapshot cache.
        const auto launch = [&vault](ProjectSnapshotCache &kept) {
            FileContentCache::forgetVault(vault.root());
            return PIS::buildSnapshotWith(vault.root(), 1, 2, &kept);
        };
        ProjectSnapshotCache first;
        const ProjectIntelligenceSnapshot built = launch(first);
        QCOMPARE(first.lastReadCount(), 4);
        // The first build must have written the cache file; the second launch, which starts with
        // an empty snapshot cache, has nothing else to take results from.
        QVERIFY(QFileInfo::exists(vault.path(u".norvelle/file_cache.json"_s)));

        ProjectSnapshotCache second;
        QCOMPARE(snapshotBytes(launch(second)), snapshotBytes(built));
        QCOMPARE(second.lastReadCount(), 0);

        // One of four files changes, so exactly one read is expected, and the outcome must match a
        // full build.
        vault.writeText(u"01_正文卷/第2章.md"_s, u"# 第二章 雨停\n@char: 青岚\n"_s);
        QTRY_VERIFY(allFilesSettled(vault.root()));
        ProjectSnapshotCache third;
        const ProjectIntelligenceSnapshot changed = launch(third);
        QCOMPARE(third.lastReadCount(), 1);
        QCOMPARE(snapshotBytes(changed), snapshotBytes(PIS::buildSnapshotWith(vault.root(), 1, 2, nullptr)));
        // Drops what is held in memory for this temporary vault, so that it does not outlast the
        // test.
        FileContentCache::forgetVault(vault.root());
    }

    // A cancelled build gives the empty snapshot and leaves the kept results
    // as they were, so the next build still reads what changed meanwhile.
    void aCancelledBuildKeepsWhatWasKept()
    {
        VaultFixture vault;
        vault.writeText(u"01_正文卷/第1章.md"_s, u"风起"_s);
        vault.writeText(u"01_正文卷/第2章.md"_s, u"雨停"_s);
        QTRY_VERIFY(allFilesSettled(vault.root()));
        ProjectSnapshotCache kept;
        (void)PIS::buildSnapshotWith(vault.root(), 0, 0, &kept);
        // Taken before the edit, to show afterwards that the entry is still the old one and not
        // merely present.
        const FileStamp before = kept.results().value(u"01_正文卷/第1章.md"_s).stamp;
        vault.writeText(u"01_正文卷/第1章.md"_s, u"风起云涌"_s);
        vault.writeText(u"01_正文卷/第3章.md"_s, u"天晴"_s);
        QTRY_VERIFY(allFilesSettled(vault.root()));

        // Cancelled before the build starts, so the outcome does not depend on how far a running
        // build got.
        TaskHandle cancelled(std::make_shared<TaskHandle::State>());
        cancelled.cancel();
        QCOMPARE(PIS::buildSnapshotWith(vault.root(), 0, 0, &kept, cancelled), ProjectIntelligenceSnapshot{});
        // Chapter 3 has not been added, and the count of 2 checked below is still that of the
        // first build.
        QCOMPARE(kept.results().size(), 2);
        QCOMPARE(kept.results().value(u"01_正文卷/第1章.md"_s).stamp, before);
        QCOMPARE(kept.lastReadCount(), 2);

        const ProjectIntelligenceSnapshot built = PIS::buildSnapshotWith(vault.root(), 0, 0, &kept);
        // The same number for another reason: now it is the edited chapter 1 and the new chapter
        // 3, while chapter 2 comes from the cache.
        QCOMPARE(kept.lastReadCount(), 2);
        QCOMPARE(snapshotBytes(built), snapshotBytes(PIS::buildSnapshotWith(vault.root(), 0, 0, nullptr)));
    }

    // A file changed in the last moments is read again by the next build:
    // its stamp could still be the one a later write in the same tick leaves.
    void freshlyWrittenFileIsNotKept()
    {
        VaultFixture vault;
        vault.writeText(u"第1章.md"_s, u"风起"_s);
        ProjectSnapshotCache kept;
        (void)PIS::buildSnapshotWith(vault.root(), 0, 0, &kept);
        // Asked after the build on purpose: a file still unsettled now was unsettled during the
        // build too. If it has settled meanwhile, the build may rightly have kept it, so the test
        // is skipped instead of failing by chance.
        if (fileStampOf(vault.path(u"第1章.md"_s))->isSettled())
            QSKIP("the file settled before the build could look at it");
        QVERIFY(kept.results().isEmpty());
    }

    void fileRoundTripsWithSortedKeys()
    {
        VaultFixture vault;
        vault.writeText(u"01_正文卷/第1章.md"_s, u"@tag: 雨夜\n"_s);
        const ProjectIntelligenceSnapshot snapshot = PIS::buildSnapshot(vault.root(), 1, 2);
        const Result<QString> written = PIS::writeSnapshot(snapshot, vault.root());
        QVERIFY(written);
        const QByteArray bytes = vault.read(u".norvelle/project_intelligence.json"_s);
        // Two pairs of top-level keys stand in for the sorted order: chapterCount before files,
        // and totalWords before warnings.
        QVERIFY(bytes.indexOf("\"chapterCount\"") < bytes.indexOf("\"files\""));
        QVERIFY(bytes.lastIndexOf("\"warnings\"") > bytes.lastIndexOf("\"totalWords\""));
        const auto decoded = json::fromJsonBytes<ProjectIntelligenceSnapshot>(bytes);
        QVERIFY(decoded);
        QCOMPARE(*decoded, snapshot); // warning ids kept
        QJsonObject object = QJsonDocument::fromJson(bytes).object();
        object.remove(u"warnings"_s);
        // A file without the warnings list must be refused as a whole, not read as a project that
        // has no warnings.
        QVERIFY(!json::fromJsonBytes<ProjectIntelligenceSnapshot>(QJsonDocument(object).toJson()));
    }
};

QTEST_GUILESS_MAIN(TestProjectIntelligenceService)
#include "tst_project_intelligence_service.moc"
