/*
 * Runs the refresh of a project's semantic index against vault folders on disk and checks both of
 * its results: the index published in memory and the JSON file under .norvelle. The usual path is
 * to write files or change a store, start a refresh on the IntelligenceTopic, wait for its status
 * line to change, then compare the published index with the one read back from disk. Entry ids
 * tell a reused index from a rebuilt one, and file stamps show whether anything was written. Other
 * tests hold a job at a gate to fix the order in which overlapping refreshes end.
 */
#include <functional>
#include <optional>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QThreadPool>

#include "app/FileContentCache.h"
#include "app/JsonStore.h"
#include "app/ShellTopic.h"
#include "app/TaskStarter.h"
#include "intelligence/IntelligenceTopic.h"
#include "intelligence/StoredSemanticIndex.h"
#include "research/ResearchTopic.h"
#include "settings/NovelSettingsTopic.h"
#include "support/FileTimes.h"
#include "support/JobLatch.h"
#include "support/PoolThreads.h"
#include "support/ScratchFileSystem.h"
#include "support/VaultFixture.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// Reads the file anew on each call, so a comparison sees what was written and not what the topic
// holds in memory. A failed load gives a default index, which lets callers poll this before the
// file exists.
ProjectSemanticIndex storedIndex(const QString &root)
{
    const QString file = ProjectVaultPaths(root).semanticIndexFile();
    StoreRead<ProjectSemanticIndex> read = readJsonStore<ProjectSemanticIndex>(file);
    return read.loaded() ? read.value : ProjectSemanticIndex{};
}

// Keeps the order of the entries, so comparing the list checks their order as well as which
// sources were kept.
QStringList sourceIDs(const ProjectSemanticIndex &index)
{
    QStringList ids;
    for (const ProjectSemanticIndexEntry &entry : index.entries)
        ids.append(entry.sourceID);
    return ids;
}

// 120 text files of ASCII words: each its name, 6 words of its own and 59
// words they all share, and the extension: 120 + 720 + 59 + 1 = 900 terms.
void writeCountedVault(VaultFixture &vault)
{
    QString shared;
    for (int word = 1; word <= 59; ++word)
        shared += u" common"_s + QString::number(word);
    // The file number inside each word keeps the six words distinct between files: file 12 gets
    // w12x1 to w12x6. Names are padded to three digits, n001 to n120, and the rows that edit,
    // remove or whitelist a file rely on that form.
    for (int file = 1; file <= 120; ++file) {
        const QString name = u"n%1"_s.arg(file, 3, 10, QLatin1Char('0'));
        QString body;
        for (int word = 1; word <= 6; ++word)
            body += u" w%1x%2"_s.arg(file).arg(word);
        vault.writeText(name + u".txt"_s, body + shared);
    }
}

// A refresh run to its end; its status line.
QString refreshed(IntelligenceTopic &intelligence, const QString &reason)
{
    // The call sets the running status before it returns, so the wait below can't end early on the
    // line left by a previous refresh.
    intelligence.refreshProjectSemanticIndexInBackground(reason);
    const bool ended = QTest::qWaitFor(
        [&intelligence] { return intelligence.projectSemanticIndexStatus() != u"正在后台刷新上下文索引..."_s; }, 20000);
    // A timeout gives an empty string, which fails the isEmpty and endsWith checks of the callers.
    // A line reporting a failed write also counts as ended, so callers that care must look at the
    // text.
    return ended ? intelligence.projectSemanticIndexStatus() : QString();
}

// Ids are made afresh by each build, so equal lists mean the same build and disjoint lists mean a
// new one.
QStringList entryIDs(const ProjectSemanticIndex &index)
{
    QStringList ids;
    for (const ProjectSemanticIndexEntry &entry : index.entries)
        ids.append(entry.id);
    return ids;
}

using VaultChange = std::function<void(VaultFixture &)>;

} // namespace

// Lets QTest carry the type through addColumn and QFETCH, which need a registered metatype. It
// stands outside the unnamed namespace because the macro specialises a Qt template at global
// scope.
Q_DECLARE_METATYPE(VaultChange)

// The background refresh of the semantic index: build, scope, write, and
// publish only while it is the newest refresh of the same vault.
class TestSemanticIndexRefresh : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // Two refreshes held at once need two threads of the background
        // pool, whatever the machine has.
        threads.emplace(backgroundThreadPool(), 2);
    }
    // Jobs must end before the thread setting is dropped. If the wait fails, QVERIFY returns
    // before the reset, and the emplace in the next init destroys the value still held.
    void cleanup()
    {
        QVERIFY(waitForPoolTasks(20000));
        threads.reset();
    }

    void manualRebuildReportsItsCounts()
    {
        VaultFixture vault;
        writeCountedVault(vault);
        IntelligenceTopic &intelligence = vault.model().intelligence();
        intelligence.refreshProjectSemanticIndexInBackground(u"手动重建"_s);
        // Checked before any events are processed, so it sees the status set by the call itself.
        QCOMPARE(intelligence.projectSemanticIndexStatus(), u"正在后台刷新上下文索引..."_s);
        QTRY_VERIFY(intelligence.projectSemanticIndexStatus() != u"正在后台刷新上下文索引..."_s);
        // One entry per file gives 120, the words of writeCountedVault give 900, and the line ends
        // with the reason passed in.
        QCOMPARE(intelligence.projectSemanticIndexStatus(),
                 u"已后台更新上下文索引 · 120 条上下文 · 900 个词元 · semantic_index.json · 手动重建"_s);
        QCOMPARE(intelligence.projectSemanticIndex().entryCount, 120);
        QCOMPARE(storedIndex(vault.root()), intelligence.projectSemanticIndex());
    }

    // A later launch on an unchanged vault: the refresh publishes the stored
    // file's header with the written line and holds none of its entries;
    // they are that build's (ids included) once a search reads them. Nothing
    // is written. A cache noted before headers were publishes the whole
    // index this once and notes the header for the next launch.
    void anUnchangedVaultPublishesTheStoredIndex_data()
    {
        QTest::addColumn<bool>("headerNoted");
        QTest::newRow("the header noted") << true;
        QTest::newRow("a cache without the header") << false;
    }
    void anUnchangedVaultPublishesTheStoredIndex()
    {
        QFETCH(bool, headerNoted);
        VaultFixture vault;
        writeCountedVault(vault);
        // The refresh must not start until this holds, and it may not hold right after the writes,
        // hence the polling.
        QTRY_VERIFY(allFilesSettled(vault.root()));
        IntelligenceTopic &intelligence = vault.model().intelligence();
        QVERIFY(!refreshed(intelligence, u"打开 Vault"_s).isEmpty());
        const ProjectSemanticIndex built = intelligence.projectSemanticIndex();
        QCOMPARE(built.entries.size(), 120);
        const QString file = ProjectVaultPaths(vault.root()).semanticIndexFile();
        // Taken after the first build; an equal stamp later shows that no reopening rewrote the
        // file. The check that it exists matters, since two missing stamps would also compare
        // equal.
        const std::optional<FileStamp> written = fileStampOf(file);
        QVERIFY(written);
        const QString cacheFile = vault.path(u".norvelle/file_cache.json"_s);
        // Blanks the header note and saves the cache to disk, because the loop drops the copy in
        // memory and reads the file again. The first check makes sure the refresh had noted a
        // header at all.
        if (!headerNoted) {
            const std::shared_ptr<FileContentCache> cache = FileContentCache::forVault(vault.root());
            QVERIFY(cache->note(u"semanticIndexHeader"_s));
            cache->setNote(u"semanticIndexHeader"_s, QString());
            QVERIFY(cache->saveIfChanged());
        }
        // Taken after the edit above, so that save isn't mistaken for a write by the refresh.
        std::optional<FileStamp> cacheWritten = fileStampOf(cacheFile);

        for (const bool firstReopen : {true, false}) {
            FileContentCache::forgetVault(vault.root()); // read again from its file, as a new process does
            QCOMPARE(refreshed(intelligence, u"打开 Vault"_s),
                     u"已后台更新上下文索引 · 120 条上下文 · 900 个词元 · semantic_index.json · 打开 Vault"_s);
            const ProjectSemanticIndex published = intelligence.projectSemanticIndex();
            // With the header noted this is false in both passes. Without it, it is true in the
            // first pass and false in the second, as the first has noted the header by then.
            const bool wholeIndex = firstReopen && !headerNoted;
            QCOMPARE(published.entries.isEmpty(), !wholeIndex);
            // The handle to the stored file is set exactly when the published index holds no
            // entries, so a reader can always reach them one way or the other.
            QCOMPARE(bool(intelligence.storedProjectSemanticIndex), !wholeIndex);
            QCOMPARE(published.entryCount, 120);
            QCOMPARE(published.vocabularyCount, 900);
            // A rebuild would carry a new time, so the equal value shows that the header came from
            // the first build.
            QCOMPARE(published.generatedAt, built.generatedAt);
            QCOMPARE(published.projectName, built.projectName);
            QCOMPARE(published.schemaVersion, built.schemaVersion);
            // Has to come before semanticIndexOf, which needs the entries and so has them read.
            if (!wholeIndex)
                QVERIFY(!intelligence.storedProjectSemanticIndex->isRead());
            // Gives the whole index in both cases, whether the entries are already in the
            // published value or still in the file.
            const ProjectSemanticIndex read = semanticIndexOf(published, intelligence.storedProjectSemanticIndex);
            QCOMPARE(entryIDs(read), entryIDs(built));
            QCOMPARE(read, storedIndex(vault.root()));
            QCOMPARE(fileStampOf(file), written);
            // Only the header's note, once, when it was missing.
            QCOMPARE(fileStampOf(cacheFile) == cacheWritten, headerNoted || !firstReopen);
            // Moves the baseline, so the second pass is measured against the first one's write:
            // without the header, pass one must change the cache file and pass two must not.
            cacheWritten = fileStampOf(cacheFile);
        }
        FileContentCache::forgetVault(vault.root());
    }

    // Any input of the build that changed makes the refresh build and write
    // the index anew (each build gives its entries fresh ids).
    void aChangedInputRebuilds_data()
    {
        QTest::addColumn<VaultChange>("change");
        // The unchanged setup gives 120 + 1 + 1 = 122, and each row states the count after its
        // change.
        QTest::addColumn<int>("entries"); // 120 text files, the research text file, the research item
        QTest::newRow("a file edited") << VaultChange([](VaultFixture &vault) {
            vault.writeText(u"n001.txt"_s, u"changed words"_s);
        }) << 122;
        QTest::newRow("a file added") << VaultChange([](VaultFixture &vault) {
            vault.writeText(u"n121.txt"_s, u"another file"_s);
        }) << 123;
        // QVERIFY returns from the lambda alone, so the test that calls it has to check for the
        // failure itself.
        QTest::newRow("a file removed") << VaultChange([](VaultFixture &vault) {
            QVERIFY(QFile::remove(vault.path(u"n120.txt"_s)));
        }) << 121;
        // This row touches no vault text, so the refresh has to compare the stores as well as the
        // files.
        QTest::newRow("a setting added") << VaultChange([](VaultFixture &vault) {
            NovelSettingItem item;
            item.id = u"E1"_s;
            item.kind = NovelSettingKind::characters;
            item.title = u"林舟"_s;
            item.summary = u"出城的少年"_s;
            vault.model().novelSettings().novelSettings.modify([&item](NovelSettingsStore &store) { store.items.append(item); });
        }) << 123;
        QTest::newRow("a research item added") << VaultChange([](VaultFixture &vault) {
            ResearchItem item;
            item.title = u"城门"_s;
            item.oneLineSummary = u"北门的来历"_s;
            vault.model().research().researchLibrary.modify([&item](ResearchLibraryStore &store) { store.items.append(item); });
        }) << 123;
        // The count stays at 122, so the fresh ids are what show the rebuild.
        QTest::newRow("a research text rewritten") << VaultChange([](VaultFixture &vault) {
            vault.writeText(u"资料/城门.txt"_s, u"北门在城西"_s);
        }) << 122;
        // The whitelist names n002.txt alone, so of the 122 candidates one entry is kept.
        QTest::newRow("the hard canon declared") << VaultChange([](VaultFixture &vault) {
            NORVELLEProjectMetadata metadata = vault.vault().projectMetadata();
            metadata.storySystemSourceMode = StorySystemSourceMode::hardCanonWhitelist;
            metadata.hardCanonRelativePaths = QStringList{u"n002.txt"_s};
            vault.vault().projectMetadata = metadata;
        }) << 1;
        // The bytes are the same but the file is a new one: equal content isn't enough for the
        // stored index to be reused. The bytes are read before the removal, as they are gone
        // afterwards.
        QTest::newRow("the index file replaced") << VaultChange([](VaultFixture &vault) {
            const QString file = ProjectVaultPaths(vault.root()).semanticIndexFile();
            const QByteArray bytes = vault.read(u".norvelle/semantic_index.json"_s);
            QVERIFY(QFile::remove(file));
            writeTestFile(file, bytes);
        }) << 122;
    }
    void aChangedInputRebuilds()
    {
        QFETCH(VaultChange, change);
        QFETCH(int, entries);
        VaultFixture vault;
        writeCountedVault(vault);
        // One research item whose text is a file of the vault's research folder.
        ResearchItem item;
        item.id = u"R0"_s;
        item.title = u"城门"_s;
        item.extractedTextRelativePath = u"资料/城门.txt"_s;
        // The text counts twice, once as a file of the vault and once through the item that points
        // to it.
        vault.writeText(item.extractedTextRelativePath, u"北门"_s);
        vault.model().research().researchLibrary.modify([&item](ResearchLibraryStore &store) { store.items = {item}; });
        QTRY_VERIFY(allFilesSettled(vault.root()));
        IntelligenceTopic &intelligence = vault.model().intelligence();
        QVERIFY(!refreshed(intelligence, u"打开 Vault"_s).isEmpty());
        const QStringList before = entryIDs(intelligence.projectSemanticIndex());

        change(vault);
        // A failed check inside the change only left the lambda; without this the test would go on
        // with a change that was never made.
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY(allFilesSettled(vault.root()));
        // Drops the cache held in memory, so the change must be noticed against the cache saved on
        // disk, as on a later launch.
        FileContentCache::forgetVault(vault.root());
        QVERIFY(refreshed(intelligence, u"章节定稿"_s).endsWith(u" · 章节定稿"_s));
        const ProjectSemanticIndex rebuilt = intelligence.projectSemanticIndex();
        QCOMPARE(rebuilt.entryCount, entries);
        // Not one id may survive, even for files that didn't change: the index is built whole, not
        // patched.
        for (const QString &id : entryIDs(rebuilt))
            QVERIFY(!before.contains(id));
        QCOMPARE(storedIndex(vault.root()), rebuilt);
        FileContentCache::forgetVault(vault.root());
    }

    void onlyTheNewestRefreshPublishesButBothWrite()
    {
        VaultFixture vault;
        vault.writeText(u"第一章.md"_s, u"# 第一章\n林舟出城"_s);
        IntelligenceTopic &intelligence = vault.model().intelligence();
        JobLatch latch;
        intelligence.backgroundJobGate = latch.gate();
        intelligence.refreshProjectSemanticIndexInBackground(u"打开 Vault"_s);
        // The first job must be held at the gate before the store changes. The second refresh then
        // gets past it on the other pool thread and ends while the first still waits.
        QTRY_COMPARE(latch.entered(), 1);
        // The stores are taken at the start: the second refresh sees the new entry.
        NovelSettingItem entry;
        entry.id = u"E1"_s;
        entry.kind = NovelSettingKind::characters;
        entry.title = u"林舟"_s;
        entry.summary = u"出城的少年"_s;
        vault.model().novelSettings().novelSettings.modify([&entry](NovelSettingsStore &store) { store.items.append(entry); });
        intelligence.refreshProjectSemanticIndexInBackground(u"提案接受"_s);
        QTRY_VERIFY(intelligence.projectSemanticIndexStatus().endsWith(u" · 提案接受"_s));
        // The chapter file and the new setting, one entry each.
        QCOMPARE(intelligence.projectSemanticIndex().entryCount, 2);
        QCOMPARE(storedIndex(vault.root()).entryCount, 2);

        // The first one, released, writes its older index and publishes nothing.
        latch.release();
        // The count on disk drops from 2 to 1 because the last writer wins, while the index in
        // memory stays at 2.
        QTRY_COMPARE(storedIndex(vault.root()).entryCount, 1);
        // The file can appear before the job's result reaches this thread, so a publish already
        // queued gets its chance to arrive before the checks.
        QCoreApplication::processEvents();
        QVERIFY(intelligence.projectSemanticIndexStatus().endsWith(u" · 提案接受"_s));
        QCOMPARE(intelligence.projectSemanticIndex().entryCount, 2);
    }

    void aVaultSwitchPublishesNothing()
    {
        VaultFixture vault;
        vault.writeText(u"第一章.md"_s, u"# 第一章\n林舟出城"_s);
        IntelligenceTopic &intelligence = vault.model().intelligence();
        JobLatch latch;
        intelligence.backgroundJobGate = latch.gate();
        intelligence.refreshProjectSemanticIndexInBackground(u"打开 Vault"_s);
        // The switch must come after the job has started, so that the job belongs to the first
        // vault.
        QTRY_COMPARE(latch.entered(), 1);
        VaultFixture other;
        vault.vault().projectRoot = other.root();
        latch.release();
        // The job still writes into the vault it was started for, not the one now open.
        QTRY_COMPARE(storedIndex(vault.root()).entryCount, 1);
        QCoreApplication::processEvents();
        // The running text stays, because the dropped result doesn't touch the status and no
        // refresh was started for the other vault.
        QCOMPARE(intelligence.projectSemanticIndexStatus(), u"正在后台刷新上下文索引..."_s);
        QCOMPARE(intelligence.projectSemanticIndex().entryCount, 0);
    }

    void aReadOnlyVaultKeepsTheNewIndexInMemory()
    {
        ScratchFileSystem scratch(1024 * 1024);
        if (!scratch.isMounted())
            QSKIP("needs a scratch file system (root)");
        VaultFixture vault;
        vault.vault().projectRoot = scratch.path();
        writeTestFile(scratch.path() + u"/第一章.md"_s, "# 第一章\n林舟出城");
        // The folder is made while the file system is still writable, so what fails later is the
        // writing of the index file and not a missing folder.
        QDir().mkpath(scratch.path() + u"/.norvelle"_s);
        QVERIFY(scratch.remountReadOnly());
        IntelligenceTopic &intelligence = vault.model().intelligence();
        intelligence.refreshProjectSemanticIndexInBackground(u"手动重建"_s);
        QTRY_VERIFY(intelligence.projectSemanticIndexStatus().startsWith(u"上下文索引后台写入失败："_s));
        // Longer than the prefix means that some error text follows it.
        QVERIFY(intelligence.projectSemanticIndexStatus().size() > u"上下文索引后台写入失败："_s.size());
        // The failed write doesn't hold back the publish: the one chapter is still there to search
        // in memory.
        QCOMPARE(intelligence.projectSemanticIndex().entryCount, 1);
        QVERIFY(!QFileInfo::exists(ProjectVaultPaths(scratch.path()).semanticIndexFile()));
    }

    void theWhitelistWritesOnlyKeptEntries()
    {
        VaultFixture vault;
        vault.writeText(u"00_大纲与设定/总纲.md"_s, u"# 总纲\n林舟的来历"_s);
        vault.writeText(u"01_正文卷/第1章.md"_s, u"# 第1章\n林舟出城"_s);
        vault.writeText(u"01_正文卷/第2章.md"_s, u"# 第2章\n林舟入山"_s);
        NORVELLEProjectMetadata metadata = vault.vault().projectMetadata();
        metadata.storySystemSourceMode = StorySystemSourceMode::hardCanonWhitelist;
        // Written with a backslash on purpose: it must still match the entry whose source id uses
        // a forward slash.
        metadata.hardCanonRelativePaths = QStringList{u"01_正文卷\\第2章.md"_s};
        vault.vault().projectMetadata = metadata;
        // The main outline isn't on the whitelist but is kept all the same, so two of the three
        // files remain and chapter 1 is dropped.
        vault.vault().mainOutlineRelativePath = u"00_大纲与设定/总纲.md"_s;
        IntelligenceTopic &intelligence = vault.model().intelligence();
        intelligence.refreshProjectSemanticIndexInBackground(u"手动重建"_s);
        QTRY_VERIFY(intelligence.projectSemanticIndexStatus().endsWith(u"手动重建"_s));
        const ProjectSemanticIndex stored = storedIndex(vault.root());
        QCOMPARE(sourceIDs(stored), (QStringList{u"00_大纲与设定/总纲.md"_s, u"01_正文卷/第2章.md"_s}));
        QCOMPARE(stored.entryCount, 2);
        // Both counts are those of the kept entries, so the status agrees with the stored file and
        // not with the build before filtering.
        QVERIFY(intelligence.projectSemanticIndexStatus().startsWith(
            u"已后台更新上下文索引 · 2 条上下文 · %1 个词元"_s.arg(stored.vocabularyCount)));
    }

    void noVaultPublishesTheEmptyIndex()
    {
        VaultFixture vault;
        vault.vault().projectRoot = vault.path(u"不存在"_s);
        IntelligenceTopic &intelligence = vault.model().intelligence();
        const int generation = intelligence.projectSemanticIndexRebuildGeneration;
        intelligence.refreshProjectSemanticIndexInBackground(u"打开 Vault"_s);
        // Checked without waiting: with no folder at the root, the call settles the status itself.
        QCOMPARE(intelligence.projectSemanticIndexStatus(), u"未选择 vault"_s);
        // The empty index still carries a project name, taken from the last part of the root path.
        QCOMPARE(intelligence.projectSemanticIndex().projectName, u"不存在"_s);
        // The generation moves on even when there is nothing to build.
        QCOMPARE(intelligence.projectSemanticIndexRebuildGeneration, generation + 1);
    }

    void openingTheIndexFileBuildsItFirst()
    {
        VaultFixture vault;
        vault.writeText(u"第一章.md"_s, u"# 第一章\n林舟出城"_s);
        IntelligenceTopic &intelligence = vault.model().intelligence();
        // Unlike the background refresh, this builds and writes before it returns, so the checks
        // below need no wait and the file exists by the time it is opened. Its status line has its
        // own wording.
        intelligence.openProjectSemanticIndexFile();
        const QString file = ProjectVaultPaths(vault.root()).semanticIndexFile();
        QCOMPARE(vault.prompt().openedWithApplication(), QStringList{file});
        QCOMPARE(storedIndex(vault.root()).entryCount, 1);
        QVERIFY(intelligence.projectSemanticIndexStatus().startsWith(u"已更新检索索引 · 1 条上下文 · "_s));
        QVERIFY(intelligence.projectSemanticIndexStatus().endsWith(u" · semantic_index.json · 本地上下文索引"_s));
        QCOMPARE(vault.model().shell().statusText(), u"检索索引已更新"_s);
    }

private:
    // Optional so that init can make it and cleanup can end it around each test, rather than once
    // for the whole run.
    std::optional<PoolThreads> threads;
};

// Makes a QCoreApplication without a GUI, which is enough for the event processing that the waits
// rely on. The moc include below is needed because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestSemanticIndexRefresh)
#include "tst_semantic_index_refresh.moc"
