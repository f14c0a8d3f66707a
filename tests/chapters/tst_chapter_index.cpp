/*
 * Each test builds a throwaway vault on disk, refreshes its file tree and compares what the
 * chapters topic holds in memory with what was saved under the vault. One refresh sets off two
 * pieces of work: the chapter index is rebuilt and saved through BackgroundWriter, and the chapter
 * identity store is brought in line with it off the main thread. Both finish later, so a test has
 * to flush or wait before it reads a file or the final status line. The load signature links the
 * two sides: it tells a later load whether the file on disk is the one memory already reflects.
 */
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include "app/BackgroundWriter.h"
#include "app/Clock.h"
#include "app/JsonStore.h"
#include "app/ShellTopic.h"
#include "app/TextFile.h"
#include "chapters/ChapterIdentity.h"
#include "chapters/ChaptersTopic.h"
#include "support/VaultFixture.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// The seconds are there to be lost: an entry stamped at 21:40:12 is expected to read "2025-03-09
// 21:40".
const QDateTime kNow(QDate(2025, 3, 9), QTime(21, 40, 12));

// Keeps the order of the entries, so one comparison against a list checks both which files are
// indexed and where they stand.
QStringList indexedPaths(const QList<ChapterIndexEntry> &entries)
{
    QStringList paths;
    for (const ChapterIndexEntry &entry : entries)
        paths.append(entry.relativePath);
    return paths;
}

} // namespace

class TestChapterIndex : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Starts from a store that cannot be parsed, because the reconciliation must still end with a
    // complete store and not give up or overwrite silently.
    void identitiesFollowTheIndexOffTheMainThread()
    {
        VaultFixture vault;
        vault.write(u"01_正文卷/第1章_开端.md"_s, "开端");
        vault.write(u"01_正文卷/第2章_雨夜.md"_s, "雨夜");
        const QString store = ProjectVaultPaths(vault.root()).chapterIdentityFile();
        // Written before the first refresh, so the reconciliation that refresh starts is the one
        // that meets the damaged text.
        writeTestFile(store, "{ damaged");

        vault.vault().refreshFileTree();
        // The store is written by a background job; reading it before this wait could still find
        // the damaged text.
        waitForBackgroundChapterIdentityReconciliations();
        // The damaged store was kept aside and the index's status line says so.
        QTRY_VERIFY(vault.chapters().chapterIndexStatus().startsWith(u"章节身份记录无法读取"_s));
        // The same path is read again: the damaged content has been replaced by a store that
        // loads, with one record for each of the two chapter files.
        const auto read = readJsonStore<ChapterIdentityStore>(store);
        QVERIFY(read.loaded());
        QCOMPARE(read.value.records.size(), 2);
        QCOMPARE(read.value.source, u"chapter_index"_s);

        // A rebuild asked for while an older one waits only runs the newer one.
        vault.write(u"01_正文卷/第3章_渡口.md"_s, "渡口");
        vault.vault().refreshFileTree();
        // The second call comes with no wait after the first, so two rebuilds are asked for before
        // either result is collected. The store must end with three records for three files,
        // neither short of the new chapter nor holding doubles.
        vault.vault().refreshFileTree();
        waitForBackgroundChapterIdentityReconciliations();
        QCOMPARE(readJsonStore<ChapterIdentityStore>(store).value.records.size(), 3);
    }

    void rebuildIndexesChapterBodyFilesOnce()
    {
        // The override has to be in place before the refresh, since the updatedAt value checked
        // below is taken from the clock during the rebuild.
        Clock::Override clock(kNow);
        VaultFixture vault;
        // Of the eight files written here four are indexed. Chapter 3 has an outline and a body
        // and only the body counts; the notes file carries no chapter number; the .bak copy is not
        // a chapter file; and chapter 9 lies in the settings folder, outside the manuscript.
        vault.write(u"01_正文卷/第1章_开端.md"_s);
        vault.write(u"01_正文卷/第3章_雨夜_细纲.md"_s);
        vault.write(u"01_正文卷/第3章_雨夜_正文.md"_s);
        vault.write(u"01_正文卷/人物笔记.md"_s);
        vault.write(u"01_正文卷/第2章.md.bak"_s);
        vault.write(u"00_大纲与设定/第9章_设定.md"_s);
        // Too large for the file tree, still found on disk in the manuscript folder.
        vault.write(u"01_正文卷/第4章_长夜.md"_s, QByteArray(2'100'000, 'x'));
        // A .txt file counts as a chapter body too, and its folder carries its number in Chinese
        // (第二卷 is 2), so it sorts after 01_正文卷.
        vault.write(u"第二卷/第5章_渡口.txt"_s);

        vault.vault().refreshFileTree(); // rebuilds the index
        // The status line checked below reports a finished save, which is known only once the
        // background write has been flushed.
        BackgroundWriter::flushAll();    // and its write's outcome is back

        const QList<ChapterIndexEntry> &index = vault.chapters().chapterIndex();
        // In book order: volume folder by number, then chapter number.
        QCOMPARE(indexedPaths(index), (QStringList{u"01_正文卷/第1章_开端.md"_s, u"01_正文卷/第3章_雨夜_正文.md"_s,
                                                   u"01_正文卷/第4章_长夜.md"_s, u"第二卷/第5章_渡口.txt"_s}));
        // Compares the whole entry: the title comes out without the role word, the role stands in
        // its own field, the path is relative to the vault and the time stops at the minute.
        QCOMPARE(index[1], (ChapterIndexEntry{3, u"雨夜"_s, u"正文"_s, u"01_正文卷/第3章_雨夜_正文.md"_s,
                                              u"2025-03-09 21:40"_s}));
        QCOMPARE(index[0].title, u"开端"_s);
        QCOMPARE(vault.chapters().chapterIndexStatus(), u"章节索引已保存"_s);

        const QByteArray stored = readTestFile(ProjectVaultPaths(vault.root()).chapterIndexFile());
        const QJsonArray array = QJsonDocument::fromJson(stored).array();
        QCOMPARE(array.size(), 4);
        // Sorted keys, unescaped slashes.
        QVERIFY(stored.contains(
            "\"number\": 1,\n        \"relativePath\": \"01_正文卷/第1章_开端.md\",\n        \"role\""));
    }

    void unchangedRebuildWritesNothingAndAnUnchangedFileIsNotReloaded()
    {
        Clock::Override clock(kNow);
        VaultFixture vault;
        vault.write(u"01_正文卷/第1章_开端.md"_s);
        ChaptersTopic &chapters = vault.chapters();
        vault.vault().refreshFileTree();
        BackgroundWriter::flushAll();
        const QString file = ProjectVaultPaths(vault.root()).chapterIndexFile();
        const QDateTime written = QFileInfo(file).lastModified();
        // Taken after the flush. A save records a signature just as a load does, so it must not be
        // empty here although nothing has been loaded.
        const QString signature = chapters.chapterIndexLoadSignature;
        QVERIFY(!signature.isEmpty());

        // Same files and same frozen time, so the rebuilt index equals the stored one and the
        // rebuild must report "unchanged" and leave the file's time and the signature alone.
        vault.vault().refreshFileTree();
        QCOMPARE(chapters.chapterIndexStatus(), u"章节索引未变化"_s);
        QCOMPARE(QFileInfo(file).lastModified(), written);
        QCOMPARE(chapters.chapterIndexLoadSignature, signature);

        // The signature of the save makes the next load free: memory stays as it is.
        chapters.chapterIndex = QList<ChapterIndexEntry>();
        // Memory now differs from the file on purpose: the file holds one entry, memory none. A
        // load that really read the file would bring the entry back and replace this text.
        chapters.chapterIndexStatus = u"内存里的状态"_s;
        chapters.loadChapterIndex();
        QVERIFY(chapters.chapterIndex().isEmpty());
        QCOMPARE(chapters.chapterIndexStatus(), u"内存里的状态"_s);

        // A file changed on disk is read again, in its own order.
        QVERIFY(TextFile::writeUtf8Atomically(
            file,
            u"[{\"number\": 9, \"title\": \"后\", \"role\": \"正文\", \"relativePath\": \"b.md\", \"updatedAt\": "
            u"\"x\", "
            u"\"extra\": true},"
            u" {\"number\": 2, \"title\": \"前\", \"role\": \"正文\", \"relativePath\": \"a.md\", \"updatedAt\": \"y\"}]"_s));
        // The new content no longer matches the signature, so it is read. Chapter 9 stays ahead of
        // chapter 2 because loading does not sort, the unknown key "extra" does no harm, and "x"
        // is accepted as updatedAt, so that value is taken as plain text.
        chapters.loadChapterIndex();
        QCOMPARE(indexedPaths(chapters.chapterIndex()), (QStringList{u"b.md"_s, u"a.md"_s}));
        QCOMPARE(chapters.chapterIndexStatus(), u"已加载 2 条章节索引"_s);
    }

    // An index that cannot be used gets the same status as one that is missing, while a valid
    // empty array has a status of its own.
    void loadReportsWhatTheFileHolds_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("status");
        QTest::newRow("missing") << QByteArray() << 0 << u"未找到章节索引"_s;
        QTest::newRow("empty array") << QByteArray("[]") << 0 << u"章节索引为空"_s;
        // Every field is required: one absent key makes the load yield no entries.
        QTest::newRow("entry without updatedAt")
            << QByteArray(R"([{"number": 1, "title": "开端", "role": "正文", "relativePath": "a.md"}])") << 0
            << u"未找到章节索引"_s;
        QTest::newRow("number of the wrong type")
            << QByteArray(
                   R"([{"number": "1", "title": "开端", "role": "正文", "relativePath": "a.md", "updatedAt": "x"}])")
            << 0 << u"未找到章节索引"_s;
        QTest::newRow("not JSON") << QByteArray("[{") << 0 << u"未找到章节索引"_s;
        // Zero is a real chapter number, used for a prologue, so it must not be taken to mean "no
        // number".
        QTest::newRow("one entry")
            << QByteArray(
                   R"([{"number": 0, "title": "楔子", "role": "正文", "relativePath": "a.md", "updatedAt": "x"}])")
            << 1 << u"已加载 1 条章节索引"_s;
    }
    void loadReportsWhatTheFileHolds()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, count);
        QFETCH(QString, status);
        VaultFixture vault;
        // Empty content stands for "do not create the file", which is how the missing row works.
        // The empty array row still writes its two characters.
        if (!content.isEmpty())
            vault.write(u".norvelle/chapter_index.json"_s, content);
        ChaptersTopic &chapters = vault.chapters();
        // A stale entry is planted first, so the rows that expect zero entries show that a failed
        // load clears memory and does not merely leave it as it was.
        chapters.chapterIndex = QList<ChapterIndexEntry>{ChapterIndexEntry{7, u"旧"_s, {}, u"old.md"_s, {}}};
        chapters.loadChapterIndex();
        QCOMPARE(chapters.chapterIndex().size(), count);
        QCOMPARE(chapters.chapterIndexStatus(), status);
        // A signature is recorded even when the file is missing or unreadable.
        QVERIFY(!chapters.chapterIndexLoadSignature.isEmpty());
        if (!content.isEmpty())
            QCOMPARE(readTestFile(vault.path(u".norvelle/chapter_index.json"_s)), content); // read, never rewritten
    }

    void emptyIndexIsSavedAsAnEmptyArray()
    {
        VaultFixture vault;
        // The manuscript folder exists but has nothing in it, so the rebuild runs and finds no
        // chapters.
        vault.makeFolder(u"01_正文卷"_s);
        vault.vault().refreshFileTree();
        BackgroundWriter::flushAll();
        QCOMPARE(vault.chapters().chapterIndexStatus(), u"章节索引为空"_s);
        const QJsonDocument stored =
            QJsonDocument::fromJson(readTestFile(vault.path(u".norvelle/chapter_index.json"_s)));
        // Checked before the emptiness below, because a document that failed to parse also hands
        // out an empty array.
        QVERIFY(stored.isArray());
        QVERIFY(stored.array().isEmpty());
    }

    void failedSaveKeepsTheRebuiltIndexAndTheOldSignature()
    {
        VaultFixture vault;
        vault.write(u"01_正文卷/第1章_开端.md"_s);
        // A plain file takes the name of the folder the index is saved in, so the folder cannot be
        // created and the save has to fail.
        vault.write(u".norvelle"_s, "a file where the folder should be");
        ChaptersTopic &chapters = vault.chapters();
        // A marker no real save would produce; finding it again at the end shows that the failed
        // save did not touch the signature.
        chapters.chapterIndexLoadSignature = u"earlier"_s;
        vault.vault().refreshFileTree();
        BackgroundWriter::flushAll();
        QVERIFY2(chapters.chapterIndexStatus().startsWith(u"章节索引保存失败："_s),
                 qPrintable(chapters.chapterIndexStatus()));
        // The failure costs only the file: the rebuilt entry stays usable in memory.
        QCOMPARE(chapters.chapterIndex().size(), 1);
        QCOMPARE(chapters.chapterIndexLoadSignature, u"earlier"_s);
        QCOMPARE(readTestFile(vault.path(u".norvelle"_s)), QByteArray("a file where the folder should be"));
    }

    // Either source is enough, a numbered file in the manuscript tree or an entry in the index. An
    // outline alone counts here, although the index itself lists only bodies.
    void vaultHasChapters_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<bool>("indexed");
        QTest::addColumn<bool>("expected");
        QTest::newRow("index empty, chapter in the tree") << QStringList{u"01_正文卷/第1章_开端.md"_s} << false << true;
        QTest::newRow("numbered outline file only") << QStringList{u"01_正文卷/第2章_细纲.md"_s} << false << true;
        QTest::newRow("a backup copy is no chapter") << QStringList{u"01_正文卷/第2章.md.bak"_s} << false << false;
        QTest::newRow("settings folder") << QStringList{u"00_大纲与设定/第1章.md"_s} << false << false;
        QTest::newRow("nothing") << QStringList{} << false << false;
        QTest::newRow("indexed chapter") << QStringList{} << true << true;
    }
    void vaultHasChapters()
    {
        QFETCH(QStringList, files);
        QFETCH(bool, indexed);
        QFETCH(bool, expected);
        VaultFixture vault;
        for (const QString &file : files)
            vault.write(file);
        // The refresh comes first because it rebuilds the index; an index assigned before it would
        // be replaced and the indexed column would have no effect.
        vault.vault().refreshFileTree();
        if (!indexed)
            vault.chapters().chapterIndex = QList<ChapterIndexEntry>();
        else
            vault.chapters().chapterIndex = QList<ChapterIndexEntry>{ChapterIndexEntry{3, {}, {}, u"x.md"_s, {}}};
        QCOMPARE(vault.chapters().vaultHasChapters(), expected);
    }

    // Roots are tried in volume order, and one that holds a chapter, directly or in a subfolder,
    // wins over an earlier one without any. In the second row 01_正文卷 has only a note, so 第二卷 is
    // chosen; in the third the root is returned and not its subfolder 第一部.
    void manuscriptFolderToOpen_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no manuscript folder") << QStringList{u"笔记/a.md"_s} << QString();
        QTest::newRow("first root holding a chapter")
            << QStringList{u"01_正文卷/说明.md"_s, u"第二卷/第1章_开端.md"_s} << u"第二卷"_s;
        QTest::newRow("root with chapter folders")
            << QStringList{u"01_正文卷/第一部/第1章_开端.md"_s, u"第二卷/第9章.md"_s} << u"01_正文卷"_s;
        QTest::newRow("no chapter anywhere: the first root") << QStringList{u"01_正文卷/说明.md"_s} << u"01_正文卷"_s;
    }
    void manuscriptFolderToOpen()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, expected);
        VaultFixture vault;
        for (const QString &file : files)
            vault.write(file);
        // "No folder" is an empty string, so the empty expectation is compared as it is and not
        // turned into a vault path.
        QCOMPARE(vault.chapters().manuscriptFolderToOpen(), expected.isEmpty() ? QString() : vault.path(expected));
    }

    // The open-manuscript action opens the folder found, creating the first
    // chapter in a vault that has none, and shows the takeover panel.
    void openManuscriptFolder_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("opened");
        QTest::newRow("a folder with chapters") << QStringList{u"第二卷/第1章_开端.md"_s} << u"第二卷"_s;
        QTest::newRow("no manuscript folder yet") << QStringList{u"笔记/a.md"_s} << u"01_正文卷"_s;
    }
    void openManuscriptFolder()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, opened);
        VaultFixture vault;
        for (const QString &file : files)
            vault.write(file);
        vault.vault().refreshFileTree();
        vault.chapters().openManuscriptFolder();
        QCOMPARE(vault.chapters().selectedContainerURL(), vault.path(opened));
        QCOMPARE(vault.model().shell().rightPanelMode(), RightPanelMode::takeover);
        // Holds in both rows: the first vault already has chapter 1, the second gets it from the
        // action itself.
        QVERIFY(vault.chapters().latestChapterNumber() >= 1);
    }

    // The result says whether a write took place: true when the text was written, false when the
    // file already held it. The comparison is made on decoded text, not on bytes.
    void writeTextIfChangedComparesTheText()
    {
        QTemporaryDir dir;
        // The folder 风格 does not exist in the fresh temporary directory, so the first write must
        // create it.
        const QString path = dir.filePath(u"风格/用户写作风格.md"_s);
        QCOMPARE(*TextFile::writeTextIfChanged(u"第一版"_s, path), true);
        QCOMPARE(*TextFile::writeTextIfChanged(u"第一版"_s, path), false);
        writeTestFile(path, "\xEF\xBB\xBF" + u"第一版"_s.toUtf8()); // the same text behind a BOM
        QCOMPARE(*TextFile::writeTextIfChanged(u"第一版"_s, path), false);
        // These two bytes do not decode to the wanted text, so the file is overwritten and ends as
        // plain UTF-8 without a BOM.
        writeTestFile(path, "\xFF\xFE");
        QCOMPARE(*TextFile::writeTextIfChanged(u"第二版"_s, path), true);
        QCOMPARE(readTestFile(path), u"第二版"_s.toUtf8());
    }
};

// Runs without a GUI but with a core application, whose event loop the QTRY waits need. The moc
// file is included after it because the test class is declared in this source file.
QTEST_GUILESS_MAIN(TestChapterIndex)
#include "tst_chapter_index.moc"
