/*
 * Checks how a scan sorts the entries of an outside folder into import categories, which it leaves
 * out, and in what order it lists them. One folder is built and scanned before the tests, and most
 * of them only read that stored report. The tests for an empty or missing folder and for the entry
 * cap scan folders of their own, and the path helper is tested on plain strings. Categories and
 * reasons are compared literally, so a changed wording in the scan has to be changed here as well.
 */
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "app/Json.h"
#include "bootstrap/ExternalProjectScan.h"

using namespace Qt::StringLiterals;
using Category = ExternalVaultImportCategory;

namespace {

// Only name, place and size matter to these tests, so the file is stretched to its size with
// resize() and no real text is written. A failed check leaves this helper but not its caller.
void writeFile(const QString &root, const QString &relative, qint64 size = 4)
{
    const QString path = root + u'/' + relative;
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.resize(size));
}

// The project of the classification table, every entry the test names.
void buildSource(const QString &root)
{
    for (const QString &file :
         {u"skills/pack/SKILL.md"_s, u"skills/pack/notes.md"_s, u"book/skills/pack/notes.md"_s,
          u".skills/pack/SKILL.md"_s, u".obsidian/workspace.json"_s, u".git/HEAD"_s, u"node_modules/x/index.js"_s,
          u"notes.md.bak"_s, u"build.log"_s, u"Chapter 3.txt"_s, u"第十二章 风暴.md"_s, u"12_title.md"_s, u"12.md"_s,
          u"正文/序章.md"_s, u"大纲/第一章.md"_s, u"设定/地图.png"_s, u"设定/人物表.md"_s, u"cover.psd"_s,
          u"book.rtfd/TXT.rtf"_s, u"book.rtfd/pic.png"_s, u"private/key.txt"_s})
        writeFile(root, file);
    // Two files of equal size and different extension: what becomes of an oversized file depends
    // on its format too.
    writeFile(root, u"全文.txt"_s, 3 * 1024 * 1024);
    writeFile(root, u"全文.rtf"_s, 3 * 1024 * 1024);
    // Exactly on the limit, to pin down that a file has to be larger than 2 MiB to count as
    // oversized.
    writeFile(root, u"两兆.md"_s, 2 * 1024 * 1024);
    // The target is an ordinary file inside the same project, so the entry can only be refused for
    // being a link, not for where it leads.
    QVERIFY(QFile::link(root + u"/private/key.txt"_s, root + u"/notes.md"_s));
    QVERIFY(::mkfifo(QFile::encodeName(root + u"/pipe.md"_s).constData(), 0600) == 0);
}

} // namespace

// The report is made once in initTestCase() and not changed afterwards, so the tests that read it
// do not depend on each other's order.
class TestExternalProjectScan : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_source.isValid());
        buildSource(m_source.path());
        // The scan must come after the tree is complete, since the report does not follow later
        // changes on disk.
        m_report = scanExternalProject(m_source.path());
    }

    // Several rows pit two rules against each other, so together they fix the order in which the
    // rules apply. Each path must exist in buildSource(), or the lookup fails.
    void classification_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<Category>("category");
        QTest::addColumn<QString>("reason");
        const QString cache = u"缓存、构建产物、临时文件或系统文件"_s;
        QTest::newRow("SKILL.md") << u"skills/pack/SKILL.md"_s << Category::skill << u"疑似项目级 Skill，先放入候选区"_s;
        // The same file name gets another category one level down: under skills/ at the top
        // notes.md is a rule, under book/skills/ it is a skill. SKILL.md is a skill even at the
        // top.
        QTest::newRow("top skills folder is a rule") << u"skills/pack/notes.md"_s << Category::rule
                                                     << u"疑似规则 / 提示词 / 工作流文档"_s;
        QTest::newRow("nested skills folder") << u"book/skills/pack/notes.md"_s << Category::skill
                                              << u"疑似项目级 Skill，先放入候选区"_s;
        // Hidden folders such as .obsidian and .git are left out altogether, but .skills is still
        // searched.
        QTest::newRow(".skills kept") << u".skills/pack/SKILL.md"_s << Category::skill
                                      << u"疑似项目级 Skill，先放入候选区"_s;
        // The folder is listed as a single ignored entry. Its files are not listed, as
        // skippedEntriesAreNotListed() checks.
        QTest::newRow("node_modules once") << u"node_modules"_s << Category::ignored << cache;
        QTest::newRow("bak") << u"notes.md.bak"_s << Category::ignored << cache;
        QTest::newRow("log") << u"build.log"_s << Category::ignored << cache;
        QTest::newRow("Chapter 3") << u"Chapter 3.txt"_s << Category::body << u"文件名可识别为章节正文"_s;
        QTest::newRow("第十二章") << u"第十二章 风暴.md"_s << Category::body << u"文件名可识别为章节正文"_s;
        QTest::newRow("12_title") << u"12_title.md"_s << Category::body << u"文件名可识别为章节正文"_s;
        // A number alone does not make a chapter: 12_title.md has a title after it and counts as
        // body text, 12.md does not.
        QTest::newRow("12.md") << u"12.md"_s << Category::unknown << u"可读取文本，但用途不明确"_s;
        QTest::newRow("正文 folder") << u"正文/序章.md"_s << Category::needsRename
                                   << u"疑似正文，但需要确认章节顺序和命名"_s;
        // The name alone would make this a chapter; the outline folder is stronger.
        QTest::newRow("outline wins over chapter") << u"大纲/第一章.md"_s << Category::outline
                                                   << u"疑似主纲要或章节细纲"_s;
        // Here the format is stronger than the folder: a picture among the settings is research,
        // while the .md file beside it is a setting.
        QTest::newRow("image in settings") << u"设定/地图.png"_s << Category::research
                                           << u"疑似资料或附件，先进入资料候选"_s;
        QTest::newRow("setting") << u"设定/人物表.md"_s << Category::setting << u"疑似 Story Bible / 设定候选"_s;
        QTest::newRow("3 MB txt") << u"全文.txt"_s << Category::needsRename
                                  << u"超大文本会在导入时尝试按章节拆入标准正文目录"_s;
        // Just as large as the .txt above, but rich text is not offered for splitting into
        // chapters.
        QTest::newRow("3 MB rtf") << u"全文.rtf"_s << Category::unknown << u"可读取文本，但用途不明确"_s;
        QTest::newRow("exactly 2 MiB") << u"两兆.md"_s << Category::unknown << u"可读取文本，但用途不明确"_s;
        QTest::newRow("psd") << u"cover.psd"_s << Category::ignored << u"非写作工程文件或暂不支持的格式"_s;
        // The package is a folder on disk but is treated as one document, so it appears under its
        // own name and without its parts.
        QTest::newRow("rtfd package") << u"book.rtfd"_s << Category::unknown << u"可读取文本，但用途不明确"_s;
        QTest::newRow("link") << u"notes.md"_s << Category::ignored << u"链接或特殊文件，不会复制"_s;
        QTest::newRow("fifo") << u"pipe.md"_s << Category::ignored << u"链接或特殊文件，不会复制"_s;
    }
    void classification()
    {
        QFETCH(QString, path);
        QFETCH(Category, category);
        QFETCH(QString, reason);
        const auto found = std::find_if(m_report.candidates.cbegin(), m_report.candidates.cend(),
                                        [&path](const ExternalVaultImportCandidate &c) { return c.relativePath == path; });
        // Names the missing path, and returns before the end iterator could be dereferenced below.
        QVERIFY2(found != m_report.candidates.cend(), qPrintable(path));
        QCOMPARE(found->category, category);
        QCOMPARE(found->reason, reason);
        QCOMPARE(found->fileName, QFileInfo(path).fileName());
    }

    void skippedEntriesAreNotListed()
    {
        for (const ExternalVaultImportCandidate &candidate : m_report.candidates) {
            QVERIFY2(!candidate.relativePath.startsWith(u".obsidian"_s), qPrintable(candidate.relativePath));
            QVERIFY2(!candidate.relativePath.startsWith(u".git"_s), qPrintable(candidate.relativePath));
            // The slash matters here and for book.rtfd: those two folders are listed themselves,
            // and only what lies inside them must be absent. The two checks above have no slash,
            // as not even the folder may appear.
            QVERIFY2(!candidate.relativePath.startsWith(u"node_modules/"_s), qPrintable(candidate.relativePath));
            QVERIFY2(!candidate.relativePath.startsWith(u"book.rtfd/"_s), qPrintable(candidate.relativePath));
        }
        // A scan that stays below its caps adds no note.
        QVERIFY(m_report.limitNotes.isEmpty());
    }

    void candidateFields()
    {
        const auto big = std::find_if(m_report.candidates.cbegin(), m_report.candidates.cend(),
                                      [](const ExternalVaultImportCandidate &c) { return c.relativePath == u"全文.txt"_s; });
        QVERIFY(big != m_report.candidates.cend());
        QCOMPARE(big->byteCount, 3 * 1024 * 1024);
        QCOMPARE(big->fileExtension, u"txt"_s);
        QCOMPARE(m_report.sourcePath, m_source.path());
        QVERIFY(!m_report.generatedAt.isEmpty());
        // Encoded with the field names; the category as its label.
        const QJsonObject encoded = *json::toJsonObject(*big);
        QCOMPARE(encoded.value(u"category"_s).toString(), u"需要重命名章节"_s);
        QCOMPARE(encoded.value(u"byteCount"_s).toInteger(), 3 * 1024 * 1024);
    }

    // Sorted by label, then by path, both in natural order.
    void order()
    {
        const QList<ExternalVaultImportCandidate> &all = m_report.candidates;
        QStringList bodies;
        for (const ExternalVaultImportCandidate &candidate : all) {
            if (candidate.category == Category::body)
                bodies.append(candidate.relativePath);
        }
        // Natural order: digit runs first, Chinese (China) collation after.
        QCOMPARE(bodies, (QStringList{u"12_title.md"_s, u"第十二章 风暴.md"_s, u"Chapter 3.txt"_s}));
        // One block per label.
        QList<Category> seen;
        for (const ExternalVaultImportCandidate &candidate : all) {
            // A new block starts where the category differs from the last one seen. In the order
            // body, skill, body the third entry finds body already in the list and fails, so each
            // category must stand in one unbroken run.
            if (seen.isEmpty() || seen.last() != candidate.category) {
                QVERIFY(!seen.contains(candidate.category));
                seen.append(candidate.category);
            }
        }
    }

    // A folder that does not exist gives the same empty list as an empty one; the caller gets no
    // separate error.
    void emptyAndMissingSource()
    {
        QTemporaryDir empty;
        QVERIFY(scanExternalProject(empty.path()).candidates.isEmpty());
        QVERIFY(scanExternalProject(empty.path() + u"/missing"_s).candidates.isEmpty());
    }

    void entryCapIsNamed()
    {
        QTemporaryDir source;
        for (int i = 0; i < 5; ++i)
            writeFile(source.path(), u"第%1章.md"_s.arg(i + 1));
        // With five files and a cap of 3, three are listed and a single note gives the cap. Which
        // three is left open, since the test does not check their names.
        const ExternalVaultImportScanReport capped = scanExternalProject(source.path(), 3);
        QCOMPARE(capped.candidates.size(), 3);
        QCOMPARE(capped.limitNotes.size(), 1);
        QVERIFY(capped.limitNotes.first().contains(u"超过 3 个"_s));
    }

    // The paths are compared as text and need not exist. Dot segments are resolved first, so
    // /a/./x/../b.md becomes /a/b.md and yields b.md.
    void relativePath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("relative");
        QTest::newRow("below") << u"/a/b/c.md"_s << u"/a"_s << u"b/c.md"_s;
        QTest::newRow("root with slash") << u"/a/b/c.md"_s << u"/a/"_s << u"b/c.md"_s;
        QTest::newRow("dot segments") << u"/a/./x/../b.md"_s << u"/a"_s << u"b.md"_s;
        // /ab begins with the same letters as /a but is no folder below it. A path outside the
        // root is cut down to its file name, here c.md, as in the next row.
        QTest::newRow("sibling prefix") << u"/ab/c.md"_s << u"/a"_s << u"c.md"_s;
        QTest::newRow("outside") << u"/z/y.md"_s << u"/a"_s << u"y.md"_s;
    }
    void relativePath()
    {
        QFETCH(QString, path);
        QFETCH(QString, root);
        QFETCH(QString, relative);
        QCOMPARE(relativePathUnder(path, root), relative);
    }

private:
    // Held as a member so that the folder outlives initTestCase(): candidateFields() still
    // compares the report with its path.
    QTemporaryDir m_source;
    ExternalVaultImportScanReport m_report;
};

// The scan is a plain function call, so a core application without a window system is enough.
QTEST_GUILESS_MAIN(TestExternalProjectScan)
#include "tst_external_project_scan.moc"
