/*
 * Checks where ProjectVaultPaths places things and how StoryBibleFileStore and
 * ResearchLibraryFileStore write and remove them, using real temporary folders. A store is built
 * from the paths of a fresh vault and asked to act, and the outcome is read back from disk instead
 * of being taken from the store's answer alone. The extracted-text cases also plant entries in the
 * process-wide ResearchTextReadCacheBox, because a successful write has to drop the entry for its
 * file. The link cases keep a second temporary folder outside the vault and compare its bytes
 * after the calls.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "app/JsonStore.h"
#include "research/ResearchTextReadCache.h"
#include "support/TestApp.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/ResearchLibraryFileStore.h"
#include "vault/StoryBibleFileStore.h"

using namespace Qt::StringLiterals;

namespace {

// A file that cannot be opened reads as empty bytes, the same as an empty file. The literal bytes
// expected below are never empty, so a missing file fails those comparisons.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// QTest runs each private slot as a case, and a slot ending in _data fills the table for the slot
// it is named after. The cases build their own vaults, so the shared cache is the only state that
// outlives one.
class TestVaultFileStores : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // These roots need not exist, since only path strings are compared.
    void layoutIsTheSameUnderAnyRoot_data()
    {
        QTest::addColumn<QString>("root");
        QTest::newRow("spaces and Chinese") << u"/home/写作 者/我的 小说"_s;
        // cleanPath turns this into /home/b/小说, which is the base the expected paths are measured
        // from.
        QTest::newRow("trailing slash and dots") << u"/home/a/../b/小说/"_s;
        // This root already ends in a slash, so joining it with one more would give //.norvelle.
        QTest::newRow("file-system root") << u"/"_s;
    }

    void layoutIsTheSameUnderAnyRoot()
    {
        QFETCH(QString, root);
        const ProjectVaultPaths paths(root);
        const QString base = QDir::cleanPath(root);
        auto relative = [&](const QString &path) { return QDir(base).relativeFilePath(path); };
        // Compared as a full string, because relativeFilePath cleans its argument and would let an
        // uncleaned path pass the relative checks below.
        QCOMPARE(paths.norvelleFolder(), QDir(base).filePath(u".norvelle"_s));
        QCOMPARE(relative(paths.manuscriptFolder()), u"01_正文卷"_s);
        QCOMPARE(relative(paths.outlineAndSettingsFolder()), u"00_大纲与设定"_s);
        QCOMPARE(relative(paths.exportFolder()), u"导出"_s);
        QCOMPARE(relative(paths.novelSettingsFile()), u".norvelle/settings/novel_settings.json"_s);
        QCOMPARE(relative(paths.directorRuntimeFile()), u".norvelle/story_runtime/director_runtime.json"_s);
        QCOMPARE(relative(paths.storygraphPendingDeltaFile()), u".norvelle/storygraph/storygraph_pending_delta.json"_s);
        QCOMPARE(relative(paths.researchExtractedTextFile(u"R1"_s)), u".norvelle/research/items/R1/extracted.txt"_s);
        QCOMPARE(relative(paths.researchDigestFile()), u".norvelle/research/写作资料总汇.md"_s);
        QCOMPARE(relative(paths.typstCacheFolder()), u".norvelle/typst/cache"_s);
        QCOMPARE(relative(paths.promptHistoryFile()), u".norvelle/prompt_history.jsonl"_s);
        // Catches the doubled slash of the "/" row, which the relative comparisons cannot see.
        QVERIFY(!paths.memoryHierarchyFile().contains(u"//"_s));
    }

    void storyBibleFileIsWrittenWithItsFolders()
    {
        QTemporaryDir vault;
        const StoryBibleFileStore store{ProjectVaultPaths(vault.path())};
        QVERIFY(!store.novelSettingsFileExists());
        NovelSettingsStore settings;
        NovelSettingItem item;
        item.title = u"林照"_s;
        settings.items.append(item);
        // The vault is still empty here, so the write has to make .norvelle/settings before the
        // file.
        auto written = store.writeNovelSettingsStore(settings);
        QVERIFY(written.hasValue());
        QVERIFY(store.novelSettingsFileExists());
        auto back = readJsonStore<NovelSettingsStore>(store.paths().novelSettingsFile());
        QVERIFY(back.loaded());
        // The whole store is compared, so the fields left at their defaults must survive the round
        // trip as well as the title.
        QCOMPARE(back.value, settings);

        QTemporaryDir other;
        // mkpath makes a folder at the file's own path: the existence check asks whether something
        // is there, not whether it is a file.
        QDir().mkpath(other.filePath(u".norvelle/settings/novel_settings.json"_s));
        QVERIFY(StoryBibleFileStore{ProjectVaultPaths(other.path())}.novelSettingsFileExists()); // a folder counts
    }

    void extractedTextReplacesTheFileAndItsCacheEntry()
    {
        QTemporaryDir vault;
        const ResearchLibraryFileStore store{ProjectVaultPaths(vault.path())};
        const QString relative = u".norvelle/research/items/R1/extracted.txt"_s;
        // The key is made from the vault root and the relative path. It has to match the one the
        // store drops, or the lookup below would prove nothing.
        const QString key = ResearchTextReadCacheBox::key(vault.path(), relative);
        auto &cache = ResearchTextReadCacheBox::shared();
        // The first round creates the file and the second replaces it. The second text is shorter
        // (9 bytes of UTF-8 after 12), so a write that did not truncate would leave a tail behind.
        for (const QString &text : {u"  第一版\n"_s, u"第二版"_s}) {
            // Planted anew in each round, so both the creating and the replacing write have a
            // stale entry to drop.
            cache.insert(key, ResearchTextReadCacheEntry{u"旧"_s, 1.0, 3});
            auto written = store.writeResearchExtractedText(text, u"R1"_s);
            QVERIFY(written.hasValue());
            // The result is the vault-relative path, unlike writeResearchDigest, which returns the
            // full path.
            QCOMPARE(*written, relative);
            QCOMPARE(QString::fromUtf8(readAll(vault.filePath(relative))), text); // exactly as given
            QVERIFY(!cache.lookup(key).has_value());
        }
        // Writing an item's text does not bring an index file into being.
        QVERIFY(!store.researchLibraryIndexExists());
    }

    void extractedTextWithItsOwnRelativePaths()
    {
        QTemporaryDir vault;
        const ResearchLibraryFileStore store{ProjectVaultPaths(vault.path())};
        const QString key = ResearchTextReadCacheBox::key(vault.path(), u"custom/R2.txt"_s);
        ResearchTextReadCacheBox::shared().insert(key, {});
        QString seen;
        // The callback is given the full path of the text file and answers with the relative path
        // to report, which also decides the cache entry to drop.
        auto written = store.writeResearchExtractedText(u"资料"_s, u"R2"_s, [&](const QString &file) {
            seen = file;
            return u" custom/R2.txt \n"_s;
        });
        QVERIFY(written.hasValue());
        QCOMPARE(seen, store.paths().researchExtractedTextFile(u"R2"_s));
        QCOMPARE(*written, u" custom/R2.txt \n"_s); // returned untrimmed
        // The entry was stored under the path without blanks, so the space and newline around the
        // callback's answer must not keep it alive.
        QVERIFY(!ResearchTextReadCacheBox::shared().lookup(key).has_value());
    }

    void failedExtractedTextWriteLeavesTheCacheAlone()
    {
        QTemporaryDir vault;
        // A plain file stands where the items folder belongs, so no item folder can be made below
        // it and both writes fail.
        writeTestFile(vault.filePath(u".norvelle/research/items"_s), "in the way");
        const ResearchLibraryFileStore store{ProjectVaultPaths(vault.path())};
        const QString key = ResearchTextReadCacheBox::key(vault.path(), u".norvelle/research/items/R3/extracted.txt"_s);
        ResearchTextReadCacheBox::shared().insert(key, ResearchTextReadCacheEntry{u"保留"_s});
        QVERIFY(!store.writeResearchExtractedText(u"x"_s, u"R3"_s).hasValue());
        QVERIFY(!store.writeResearchAISummary(u"x"_s, u"R3"_s).hasValue());
        // The entry may go only once a write has succeeded. Dropping it first would lose it here
        // although nothing on disk had changed.
        QCOMPARE(ResearchTextReadCacheBox::shared().lookup(key)->text, u"保留"_s);
        // The cache lives as long as the process, so the entry this case kept on purpose is taken
        // out again.
        ResearchTextReadCacheBox::shared().remove(key);
    }

    void digestIsTrimmedWithOneFinalNewline_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        // The ideographic space U+3000 counts as whitespace too, so nothing but the final newline
        // remains.
        QTest::newRow("only whitespace") << u" \u3000\n\n"_s << QByteArray("\n");
        // Only the ends are trimmed: the blank line between heading and body stays, and the three
        // newlines at the end become one.
        QTest::newRow("padded") << u"\n  # 写作资料\n\n正文  \n\n\n"_s << u"# 写作资料\n\n正文\n"_s.toUtf8();
    }

    void digestIsTrimmedWithOneFinalNewline()
    {
        QFETCH(QString, text);
        QTemporaryDir vault;
        const ResearchLibraryFileStore store{ProjectVaultPaths(vault.path())};
        auto written = store.writeResearchDigest(text, QDateTime::currentDateTime());
        QVERIFY(written.hasValue());
        QCOMPARE(*written, store.paths().researchDigestFile());
        QTEST(readAll(*written), "bytes");
    }

    // The time passed to a write names the copy it may make, to the minute: 2026-03-01 09:30 gives
    // 设定目录-20260301-0930.
    void theVisibleDigestFollowsTheDigestKeepingHandEdits()
    {
        QTemporaryDir vault;
        const ResearchLibraryFileStore store{ProjectVaultPaths(vault.path())};
        const ProjectVaultPaths &paths = store.paths();
        const QDateTime first(QDate(2026, 3, 1), QTime(9, 30));
        // A different minute from the first, so a needless copy made by the third write would show
        // up under its own name. The fourth write uses the same time and must leave a copy there.
        const QDateTime second(QDate(2026, 3, 2), QTime(10, 0));
        const QString firstCopy = paths.researchDigestCopyFile(u"设定目录-20260301-0930"_s);
        const QString secondCopy = paths.researchDigestCopyFile(u"设定目录-20260302-1000"_s);

        // No visible file: none is made.
        QVERIFY(store.writeResearchDigest(u"# 写作资料总汇\n\n一"_s, first).hasValue());
        QVERIFY(!QFileInfo::exists(paths.visibleResearchDigestFile()));

        // The starter text nobody wrote through us is kept once, then replaced.
        const QByteArray starter = u"# 资料库说明\n\n暂无写作资料。\n"_s.toUtf8();
        writeTestFile(paths.visibleResearchDigestFile(), starter);
        QVERIFY(store.writeResearchDigest(u"# 写作资料总汇\n\n二"_s, first).hasValue());
        // Two missing files would also compare equal, so the next check pins the text itself.
        QCOMPARE(readAll(paths.visibleResearchDigestFile()), readAll(paths.researchDigestFile()));
        QCOMPARE(readAll(paths.visibleResearchDigestFile()), u"# 写作资料总汇\n\n二\n"_s.toUtf8());
        QCOMPARE(readAll(firstCopy), starter);

        // Unchanged since the last write: replaced without a copy.
        QVERIFY(store.writeResearchDigest(u"# 写作资料总汇\n\n三"_s, second).hasValue());
        QCOMPARE(readAll(paths.visibleResearchDigestFile()), u"# 写作资料总汇\n\n三\n"_s.toUtf8());
        QVERIFY(!QFileInfo::exists(secondCopy));

        // The writer's edit is copied before the refresh.
        writeTestFile(paths.visibleResearchDigestFile(), u"# 写作资料总汇\n\n我的批注\n"_s.toUtf8());
        QVERIFY(store.writeResearchDigest(u"# 写作资料总汇\n\n四"_s, second).hasValue());
        QCOMPARE(readAll(paths.visibleResearchDigestFile()), u"# 写作资料总汇\n\n四\n"_s.toUtf8());
        QCOMPARE(readAll(secondCopy), u"# 写作资料总汇\n\n我的批注\n"_s.toUtf8());
    }

    void summaryAndRemovalOfAnItemFolder()
    {
        QTemporaryDir vault;
        QTemporaryDir outside;
        writeTestFile(outside.filePath(u"keep.txt"_s), "outside");
        const ResearchLibraryFileStore store{ProjectVaultPaths(vault.path())};
        QVERIFY(store.writeResearchAISummary(u"摘要"_s, u"R4"_s).hasValue());
        QCOMPARE(readAll(store.paths().researchAISummaryFile(u"R4"_s)), u"摘要"_s.toUtf8());
        writeTestFile(store.paths().researchItemFolder(u"R4"_s) + u"/sub/original.pdf"_s, "pdf");
        // This link sits inside the item folder, where a recursive removal that followed it would
        // delete keep.txt.
        QVERIFY(QFile::link(outside.path(), store.paths().researchItemFolder(u"R4"_s) + u"/linked"_s));

        QVERIFY(store.removeResearchItemFolder(u"R4"_s).hasValue());
        QVERIFY(!QFileInfo::exists(store.paths().researchItemFolder(u"R4"_s)));
        QCOMPARE(readAll(outside.filePath(u"keep.txt"_s)), QByteArray("outside")); // links are not followed

        // Removing a folder that is already gone is reported as NotFound and does not count as
        // success.
        auto again = store.removeResearchItemFolder(u"R4"_s);
        QVERIFY(!again.hasValue());
        QCOMPARE(again.error().code, AppError::Code::NotFound);

        // An item folder that is itself a link: only the link goes.
        QDir().mkpath(store.paths().researchItemsFolder());
        QVERIFY(QFile::link(outside.path(), store.paths().researchItemFolder(u"R5"_s)));
        QVERIFY(store.removeResearchItemFolder(u"R5"_s).hasValue());
        // isSymLink looks at the link itself, while exists would follow it to its target.
        QVERIFY(!QFileInfo(store.paths().researchItemFolder(u"R5"_s)).isSymLink());
        QCOMPARE(readAll(outside.filePath(u"keep.txt"_s)), QByteArray("outside"));
    }

    // Joined to the items folder as they stand, these ids would name the items folder itself
    // (empty), .norvelle/research (".."), the vault root ("../../..") and a folder inside another
    // item's ("a/b").
    void itemIdsThatAreNotPlainNamesAreRefused_data()
    {
        QTest::addColumn<QString>("itemID");
        QTest::newRow("empty") << QString();
        QTest::newRow("parent") << u".."_s;
        QTest::newRow("escape") << u"../../.."_s;
        QTest::newRow("nested") << u"a/b"_s;
    }

    void itemIdsThatAreNotPlainNamesAreRefused()
    {
        QFETCH(QString, itemID);
        QTemporaryDir vault;
        // Gives the research folder some content, so a removal that climbed too high would be
        // noticed below.
        writeTestFile(vault.filePath(u".norvelle/research/index.json"_s), "{}");
        const ResearchLibraryFileStore store{ProjectVaultPaths(vault.path())};
        QVERIFY(!store.removeResearchItemFolder(itemID).hasValue());
        QVERIFY(!store.writeResearchExtractedText(u"x"_s, itemID).hasValue());
        QVERIFY(!store.writeResearchAISummary(u"x"_s, itemID).hasValue());
        QVERIFY(store.researchLibraryIndexExists());
        QVERIFY(QFileInfo::exists(vault.filePath(u".norvelle/research"_s)));
    }

    // A linked research or items folder that leads out of the vault takes no
    // write and no removal with it.
    void aLinkedLibraryFolderIsRefused_data()
    {
        QTest::addColumn<QString>("linked");
        QTest::newRow("research folder") << u".norvelle/research"_s;
        QTest::newRow("items folder") << u".norvelle/research/items"_s;
    }
    void aLinkedLibraryFolderIsRefused()
    {
        QFETCH(QString, linked);
        QTemporaryDir vault;
        QTemporaryDir outside;
        // Both places are filled because the rows differ in depth: a linked items folder leads to
        // R6 directly, a linked research folder to items/R6.
        writeTestFile(outside.filePath(u"R6/extracted.txt"_s), "outside");
        writeTestFile(outside.filePath(u"items/R6/extracted.txt"_s), "outside");
        // Makes only the parent, because the linked path itself must be free for the link.
        QDir().mkpath(QFileInfo(vault.filePath(linked)).path());
        QVERIFY(QFile::link(outside.path(), vault.filePath(linked)));
        const ResearchLibraryFileStore store{ProjectVaultPaths(vault.path())};
        QVERIFY(!store.writeResearchExtractedText(u"x"_s, u"R6"_s).hasValue());
        QVERIFY(!store.writeResearchAISummary(u"x"_s, u"R6"_s).hasValue());
        QVERIFY(!store.removeResearchItemFolder(u"R6"_s).hasValue());
        QCOMPARE(readAll(outside.filePath(u"R6/extracted.txt"_s)), QByteArray("outside"));
        QCOMPARE(readAll(outside.filePath(u"items/R6/extracted.txt"_s)), QByteArray("outside"));
        // The summary did not exist outside beforehand, so a write that slipped through would
        // appear as a new file in one of these two places.
        QVERIFY(!QFileInfo::exists(outside.filePath(u"R6/ai_summary.md"_s)));
        QVERIFY(!QFileInfo::exists(outside.filePath(u"items/R6/ai_summary.md"_s)));
    }
};

QTEST_GUILESS_MAIN(TestVaultFileStores)
#include "tst_vault_file_stores.moc"
