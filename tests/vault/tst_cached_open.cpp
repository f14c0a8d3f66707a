#include <cstdio>
#include <sys/inotify.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "app/Clock.h"
#include "app/FileContentCache.h"
#include "app/JsonStore.h"
#include "app/ShellTopic.h"
#include "app/TaskStarter.h"
#include "app/TextFile.h"
#include "chapters/BoardRecords.h"
#include "chapters/ChapterIdentity.h"
#include "chapters/ChapterIndexBuild.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "intelligence/IntelligenceTopic.h"
#include "intelligence/ProjectSnapshotCache.h"
#include "manuscript/ManuscriptTopic.h"
#include "memory/HierarchicalMemoryBuilder.h"
#include "settings/NovelSettingsTopic.h"
#include "support/FileTimes.h"
#include "support/OpenedFiles.h"
#include "support/TestApp.h"
#include "support/VaultFixture.h"
#include "vault/PreparedStoreRead.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

const QDateTime kNow(QDate(2025, 6, 1), QTime(8, 30, 0));

// Two outline candidates in the outline folder: the one holding all four
// declarations is the authority (and replaces a weaker recorded outline
// there). Swapping 一 and 二 (same UTF-8 size) makes the other one win.
const QByteArray kStrongOutline = "# 甲\n\n单文件原则。唯一终稿主纲。最高执行口径。不能反向修正本文件 canon。\n";
const QByteArray kWeakOutline = "# 乙\n\n单文件原则。唯二终稿主纲。最高执行口径。不能反向修正本文件 canon。\n";
const QString kOutlineA = u"00_大纲与设定/主纲甲.md"_s;
const QString kOutlineB = u"00_大纲与设定/主纲乙.md"_s;

// What an open decides; equal with and without the cache.
struct OpenResult {
    QString outline;
    QString outlineStatus;
    QList<ChapterIndexEntry> index;
    QString indexStatus;
    QList<ChapterIdentityRecord> identities;

    friend bool operator==(const OpenResult &, const OpenResult &) = default;
};

// The book as the open left it: outline, index and identities, without the status lines.
bool sameBook(const OpenResult &a, const OpenResult &b)
{
    return a.outline == b.outline && a.index == b.index && a.identities == b.identities;
}

char *describe(const OpenResult &result)
{
    QStringList lines{result.outline, result.outlineStatus, result.indexStatus};
    for (const ChapterIndexEntry &entry : result.index)
        lines.append(u"index "_s + entry.relativePath + u' ' + entry.title + u' ' + entry.role);
    for (const ChapterIdentityRecord &record : result.identities)
        lines.append(u"identity "_s + record.id + u' ' + record.relativePath + u' ' + record.contentDigest +
                     (record.isPresent ? u" present"_s : u" gone"_s));
    return qstrdup(lines.join(u'\n').toUtf8().constData());
}

// The preferences of an app that opens the vault at `root` and no file in it.
TestApp::Prepare openingVault(const QString &root)
{
    return [root](PreferenceStore &p) {
        p.setValue(u"tovi.projectRoot"_s, root);
        p.setValue(u"tovi.openLastFileOnLaunch"_s, false);
    };
}

// Whether the spied vault published a new tree (a full refresh).
bool treePublished(const QSignalSpy &published, VaultTopic &vault)
{
    return std::any_of(published.cbegin(), published.cend(), [&vault](const QList<QVariant> &args) {
        return args.at(0).value<const PublishedBase *>() == &vault.tree;
    });
}

OpenResult openVault(const QString &root)
{
    TestApp app(openingVault(root));
    // The open is whole once its pipeline ran and the build preview it
    // started has ended; an app closed before that cancels the build, which
    // then writes neither the manifest nor the file cache.
    QSignalSpy ran(&app.model(), &AppModel::projectOpenPipelineRan);
    waitForBackgroundChapterIdentityReconciliations();
    QCoreApplication::processEvents();
    if (ran.isEmpty())
        (void)ran.wait(10000);
    (void)QTest::qWaitFor(
        [&app] {
            return !app->manuscript().manuscriptBuildPreviewStatus().contains(u"正在后台生成导出预览"_s);
        },
        20000);
    waitForBackgroundChapterIdentityReconciliations();
    OpenResult result;
    result.outline = app->vault().mainOutlineRelativePath();
    result.outlineStatus = app->vault().mainOutlineStatus();
    result.index = app->chapters().chapterIndex();
    result.indexStatus = app->chapters().chapterIndexStatus();
    result.identities =
        readJsonStore<ChapterIdentityStore>(ProjectVaultPaths(root).chapterIdentityFile()).value.records;
    return result;
}

// Rewrites a file in place (same inode) and sets its modification time back.
bool editInPlace(const QString &path, const QByteArray &from, const QByteArray &to)
{
    const timespec modified = modifiedTimeOf(path);
    QByteArray bytes = readTestFile(path);
    if (from.size() != to.size() || !bytes.contains(from))
        return false;
    bytes.replace(from, to);
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    return setModifiedTime(path, modified);
}

// Every node of a tree, depth first, folders marked.
QStringList treeLines(const QList<FileNode> &nodes)
{
    QStringList lines;
    for (const FileNode &node : nodes) {
        lines.append(node.url + (node.isDirectory ? u"/"_s : QString()));
        lines.append(treeLines(node.children));
    }
    return lines;
}

void restoreIfChanged(const QString &path, const QByteArray &bytes)
{
    if (readTestFile(path) != bytes)
        QVERIFY(TextFile::writeAtomically(path, bytes));
}

// The stamp of every store of the vault (everything under .norvelle) but
// the open marker, each launch's own.
QMap<QString, QString> storeStamps(const QString &root)
{
    QMap<QString, QString> stamps;
    const QString marker = ProjectVaultPaths(root).vaultOpenMarkerFile();
    QDirIterator it(root + u"/.norvelle"_s, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path != marker)
            stamps.insert(QDir(root).relativeFilePath(path), fileStampTextOf(path));
    }
    return stamps;
}

// Whether every file of the vault is old enough for the file cache to keep
// what it read of it (a result of a file changed just now is read again at
// the next launch, which then saves it).
bool everyFileSettled(const QString &root)
{
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const std::optional<FileStamp> stamp = fileStampOf(it.next());
        if (stamp && !stamp->isSettled())
            return false;
    }
    return true;
}

} // namespace

namespace QTest {
template <>
char *toString(const OpenResult &result)
{
    return describe(result);
}
} // namespace QTest

class TestCachedOpen : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The vault is opened once to fill the cache, changed, then opened with
    // the cache (in memory or read back from its file) and without any: the
    // results must be the same.
    void theCacheNeverChangesAResult_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("fromFile"); // the cache read back from its file
        QTest::addColumn<bool>("changesResult");
        const QList<std::tuple<const char *, QString, bool>> changes{
            {"unchanged", u""_s, false},
            {"chapter edited in place, same size, time set back", u"edit chapter"_s, true},
            {"outlines edited in place, same size, time set back", u"edit outlines"_s, true},
            {"chapter renamed", u"rename"_s, true},
            {"chapter replaced by another file", u"replace"_s, true},
            {"chapter deleted", u"delete"_s, true},
            {"damaged cache file", u"damage cache"_s, false},
        };
        for (const auto &[name, change, changesResult] : changes) {
            QTest::addRow("%s, cache in memory", name) << change << false << changesResult;
            QTest::addRow("%s, cache from its file", name) << change << true << changesResult;
        }
    }
    void theCacheNeverChangesAResult()
    {
        QFETCH(QString, change);
        QFETCH(bool, fromFile);
        QFETCH(bool, changesResult);
        Clock::Override clock(kNow);
        QTemporaryDir parent;
        const QString root = QDir(parent.path()).filePath(u"长夜"_s);
        const auto path = [&root](const QString &relative) -> QString { return root + u'/' + relative; };
        writeTestFile(path(kOutlineA), kStrongOutline);
        writeTestFile(path(kOutlineB), kWeakOutline);
        writeTestFile(path(u"01_正文卷/第1章_开端.md"_s), "开端。雨落下来。");
        writeTestFile(path(u"01_正文卷/第2章_雨夜.md"_s), "雨夜。灯火未明。");
        writeTestFile(path(u"01_正文卷/第3章_渡口.md"_s), "渡口。船已离岸。");
        const auto settled = [&] {
            const auto stamp = fileStampOf(path(u"01_正文卷/第3章_渡口.md"_s));
            return stamp && stamp->isSettled();
        };
        QVERIFY(QTest::qWaitFor(settled, 2000));

        const OpenResult before = openVault(root);
        QCOMPARE(before.outline, kOutlineA);
        QCOMPARE(before.index.size(), 3);
        const QString indexFile = ProjectVaultPaths(root).chapterIndexFile();
        const QString identityFile = ProjectVaultPaths(root).chapterIdentityFile();
        const QString cacheFile = path(u".norvelle/file_cache.json"_s);
        QVERIFY(QJsonDocument::fromJson(readTestFile(cacheFile)).isObject());

        const QString chapter = path(u"01_正文卷/第1章_开端.md"_s);
        if (change == u"edit chapter") {
            QVERIFY(editInPlace(chapter, "雨落", "风起"));
        } else if (change == u"edit outlines") {
            QVERIFY(editInPlace(path(kOutlineA), "唯一", "唯二"));
            QVERIFY(editInPlace(path(kOutlineB), "唯二", "唯一"));
        } else if (change == u"rename") {
            QVERIFY(QFile::rename(path(u"01_正文卷/第2章_雨夜.md"_s), path(u"01_正文卷/第2章_夜雨.md"_s)));
        } else if (change == u"replace") {
            const QString other = path(u"01_正文卷/替换.tmp"_s);
            writeTestFile(other, "开端。风起云涌。");
            QVERIFY(setModifiedTime(other, modifiedTimeOf(chapter)));
            QVERIFY(::rename(QFile::encodeName(other).constData(), QFile::encodeName(chapter).constData()) == 0);
        } else if (change == u"delete") {
            QVERIFY(QFile::remove(path(u"01_正文卷/第2章_雨夜.md"_s)));
        } else if (change == u"damage cache") {
            writeTestFile(cacheFile, "{ \"files\": { \"00_大纲与设定/主纲甲.md\": ");
            FileContentCache::forgetVault(root);
        }
        if (fromFile)
            FileContentCache::forgetVault(root);
        const QString metadataFile = ProjectVaultPaths(root).projectMetadataFile();
        const QByteArray indexBytes = readTestFile(indexFile);
        const QByteArray identityBytes = readTestFile(identityFile);
        const QByteArray metadataBytes = readTestFile(metadataFile);

        const OpenResult cached = openVault(root);

        FileContentCache::forgetVault(root);
        QVERIFY(QFile::remove(cacheFile));
        restoreIfChanged(indexFile, indexBytes);
        restoreIfChanged(identityFile, identityBytes);
        restoreIfChanged(metadataFile, metadataBytes);
        const OpenResult uncached = openVault(root);
        FileContentCache::forgetVault(root);

        QCOMPARE(cached, uncached);
        QCOMPARE(sameBook(uncached, before), !changesResult);
        if (change == u"edit outlines")
            QCOMPARE(uncached.outline, kOutlineB);
        if (change == u"damage cache")
            QVERIFY(QJsonDocument::fromJson(readTestFile(cacheFile)).isObject());
    }

    // An unchanged open keeps the stored index: not rebuilt (its stamps stay
    // those of the first open, made at another time) and not written.
    void anUnchangedOpenKeepsTheStoredIndex()
    {
        QTemporaryDir parent;
        const QString root = QDir(parent.path()).filePath(u"长夜"_s);
        writeTestFile(root + u"/01_正文卷/第1章_开端.md"_s, "开端");
        writeTestFile(root + u"/01_正文卷/第2章.md"_s, "无题");
        const QString indexFile = ProjectVaultPaths(root).chapterIndexFile();
        {
            Clock::Override clock(kNow);
            openVault(root);
        }
        const QByteArray stored = readTestFile(indexFile);
        const auto stamp = fileStampOf(indexFile);
        QVERIFY(stored.contains("2025-06-01 08:30"));

        Clock::Override later(kNow.addDays(1));
        const OpenResult again = openVault(root);
        QCOMPARE(again.indexStatus, u"章节索引未变化"_s);
        QCOMPARE(again.index.size(), 2);
        QCOMPARE(again.index.first().updatedAt, u"2025-06-01 08:30"_s);
        QCOMPARE(fileStampOf(indexFile), stamp);

        // A changed listing, a changed outline or an index changed on disk is built again.
        writeTestFile(root + u"/01_正文卷/第3章_渡口.md"_s, "渡口");
        const OpenResult added = openVault(root);
        QCOMPARE(added.index.size(), 3);
        QCOMPARE(added.index.first().updatedAt, u"2025-06-02 08:30"_s);

        writeTestFile(indexFile, "[]");
        QCOMPARE(openVault(root).index.size(), 3);
        FileContentCache::forgetVault(root);
    }

    // A re-open of a book whose folders did not change lists the vault once
    // (the outline detection walks the file tree's listings) and takes the
    // stored index and cards as they are: the manuscript folders are not
    // listed again for the index and the cards are not projected again. A folder
    // that changed (a chapter added) is walked again.
    void anUnchangedReopenNeitherScansNorProjectsAgain()
    {
        QTemporaryDir parent;
        const QString root = QDir(parent.path()).filePath(u"长夜"_s);
        writeTestFile(root + u"/00_大纲与设定/主纲.md"_s, kStrongOutline);
        writeTestFile(root + u"/01_正文卷/第1章_开端.md"_s, "开端");
        writeTestFile(root + u"/01_正文卷/第2章_雨夜.md"_s, "雨夜");
        writeTestFile(root + u"/第二卷/第3章_渡口.md"_s, "渡口");
        const QStringList volumes{root + u"/01_正文卷"_s, root + u"/第二卷"_s};
        const auto foldersSettled = [&] {
            QMap<QString, QString> stamps{{root, VaultTopic::folderStampOf(root)}};
            for (const QString &volume : volumes)
                stamps.insert(volume, VaultTopic::folderStampOf(volume));
            return everyFileSettled(root) && VaultTopic::folderStampsSettled(stamps);
        };
        QVERIFY(QTest::qWaitFor(foldersSettled, 2000));
        const OpenResult first = openVault(root);
        QCOMPARE(first.index.size(), 3);
        // Once what the first open wrote has settled, an open finds the
        // folders as the next one will.
        QVERIFY(QTest::qWaitFor(foldersSettled, 2000));
        QCOMPARE(openVault(root).index, first.index);

        FileContentCache::forgetVault(root);
        const qint64 walksBefore = ChapterIndexBuild::manuscriptFolderWalks();
        const qint64 outlineWalksBefore = VaultTopic::outlineWalksOfTheDisk();
        {
            TestApp app(openingVault(root));
            // The outline detection walked the tree's listings, not the disk.
            QCOMPARE(VaultTopic::outlineWalksOfTheDisk(), outlineWalksBefore);
            QCOMPARE(app->vault().mainOutlineRelativePath(), first.outline);
            QVERIFY(backgroundWorkSettled());
            QCOMPARE(ChapterIndexBuild::manuscriptFolderWalks(), walksBefore);
            ChaptersTopic &chapters = app->chapters();
            QCOMPARE(chapters.chapterIndex(), first.index);
            const QList<ChapterCardRecord> cards = chapters.chapterCards();
            QCOMPARE(cards.size(), 3);

            const qint64 walks = ChapterIndexBuild::manuscriptFolderWalks();
            chapters.rebuildChapterIndex(app->vault().tree());
            QCOMPARE(ChapterIndexBuild::manuscriptFolderWalks(), walks);
            QCOMPARE(chapters.chapterIndexStatus(), u"章节索引未变化"_s);
            QCOMPARE(chapters.chapterIndex(), first.index);
            QVERIFY(chapters.chapterCards().isSharedWith(cards));

            writeTestFile(root + u"/第二卷/第4章_归舟.md"_s, "归舟");
            app->vault().refreshFileTree();
            QVERIFY(ChapterIndexBuild::manuscriptFolderWalks() > walks);
            QCOMPARE(chapters.chapterIndex().size(), 4);
            QCOMPARE(chapters.chapterCards().size(), 4);
            QVERIFY(backgroundWorkSettled());
        }
        FileContentCache::forgetVault(root);
    }

    // The chapter stores an open reads on the pool while it lists the vault
    // are taken only while each file is as it was read: one written after
    // that read is read again.
    void aStoreReadAheadIsTakenOnlyWhileItsFileHolds()
    {
        VaultFixture vault;
        const QString cards = ProjectVaultPaths(vault.root()).chapterCardsFile();
        const auto cardsFile = [&cards](const QString &title) {
            ChapterCardRecord card;
            card.title = title;
            card.relativePath = u"01_正文卷/第1章.md"_s;
            card.chapterNumber = 1;
            QVERIFY(
                writeJSONFile(ChapterCardProjectionStore{1, u"2025-06-01 08:30"_s, u"chapter_index"_s, {card}}, cards));
        };
        cardsFile(u"第1章 开端"_s);
        QVERIFY(QTest::qWaitFor([&cards] { return fileStampOf(cards) && fileStampOf(cards)->isSettled(); }, 2000));

        vault.vault().beginPreparedOpen();
        vault.vault().readOpenStoresAhead();
        QVERIFY(backgroundWorkSettled());
        QVERIFY(vault.vault().storeReadAhead(cards) != nullptr);
        vault.chapters().loadChapterCardProjection();
        QCOMPARE(vault.chapters().chapterCards().value(0).title, u"第1章 开端"_s);
        vault.vault().endPreparedOpen();

        vault.vault().beginPreparedOpen();
        vault.vault().readOpenStoresAhead();
        QVERIFY(backgroundWorkSettled());
        QVERIFY(vault.vault().storeReadAhead(cards) != nullptr);
        cardsFile(u"第1章 雨夜"_s);
        vault.chapters().loadChapterCardProjection();
        QCOMPARE(vault.chapters().chapterCards().value(0).title, u"第1章 雨夜"_s);
        vault.vault().endPreparedOpen();
    }

    // A launch on a book nothing changed in since the last one reads no
    // chapter and writes no store but the open marker: the overview, the
    // semantic index, the identity reconciliation and the start-up prompt's
    // hierarchy take what earlier launches kept, in a new process (nothing
    // of the book kept in memory).
    void anUnchangedLaunchReadsNoChapterAndWritesNoStore()
    {
        QTemporaryDir parent;
        const QString root = QDir(parent.path()).filePath(u"长夜"_s);
        const QString planning = root + u"/00_大纲与设定/人物系统总表.md"_s;
        writeTestFile(root + u"/00_大纲与设定/主纲.md"_s, kStrongOutline);
        writeTestFile(planning, "# 人物\n\n沈青：渡口的船夫。\n");
        writeTestFile(root + u"/01_正文卷/第1章_开端.md"_s, "# 第1章 开端\n\n沈青在渡口等船。雨落下来。\n");
        writeTestFile(root + u"/01_正文卷/第2章_雨夜.md"_s, "# 第2章 雨夜\n\n雨夜。灯火未明。\n");
        writeTestFile(root + u"/01_正文卷/第3章_渡口.md"_s, "# 第3章 渡口\n\n船已离岸，沈青回望。\n");
        // A project instruction file whose name says 正文 is no chapter, to
        // the index nor to the manuscript build.
        writeTestFile(root + u"/AI_指令集/正文执行清单.md"_s, "# 正文执行清单\n\n- 每章先读细纲。\n");
        const auto settled = [&] {
            const auto stamp = fileStampOf(root + u"/01_正文卷/第3章_渡口.md"_s);
            return stamp && stamp->isSettled();
        };
        QVERIFY(QTest::qWaitFor(settled, 2000));
        const auto newProcess = [&root] {
            FileContentCache::forgetVault(root);
            ProjectSnapshotCache::forgetVault(root);
            forgetHierarchicalMemoryCache();
        };
        const TestApp::Prepare reopening = [&root](PreferenceStore &p) {
            p.setValue(u"tovi.projectRoot"_s, root);
            p.setValue(u"tovi.openLastFileOnLaunch"_s, true);
        };
        // The first launch builds everything; the writer opens a planning
        // file, which the next launches restore (its prompt box gets the
        // context pack, the hierarchy of every chapter among it).
        {
            TestApp first(reopening);
            QVERIFY(backgroundWorkSettled());
            QVERIFY(first->editor().openFile(planning));
            QVERIFY(backgroundWorkSettled());
        }
        // The files the first launch wrote (the templates, the style pack)
        // settle before the second launch reads them.
        QVERIFY(QTest::qWaitFor([&root] { return everyFileSettled(root); }, 2000));
        QString pack;
        {
            newProcess();
            TestApp second(reopening);
            QCOMPARE(second->editor().selectedURL(), planning);
            QTRY_VERIFY(second->shell().promptText().contains(u"层级记忆"_s));
            QVERIFY(backgroundWorkSettled());
            pack = second->shell().promptText();
        }
        const QMap<QString, QString> stores = storeStamps(root);
        QVERIFY(stores.contains(u".norvelle/semantic_index.json"_s));
        QVERIFY(stores.contains(u".norvelle/file_cache.json"_s));

        newProcess();
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        QVERIFY(watch >= 0);
        QVERIFY(::inotify_add_watch(watch, QFile::encodeName(root + u"/01_正文卷"_s).constData(), IN_OPEN) >= 0);
        {
            TestApp third(reopening);
            QCOMPARE(third->editor().selectedURL(), planning);
            QTRY_VERIFY(!third->shell().promptText().isEmpty());
            QVERIFY(backgroundWorkSettled());
            QCOMPARE(third->shell().promptText(), pack);
            QVERIFY(third->intelligence().projectSemanticIndexStatus().startsWith(u"已后台更新上下文索引"_s));
            QCOMPARE(third->intelligence().projectIntelligence().chapterCount, 3);
        }
        const QStringList opened = filesOpened(watch);
        ::close(watch);
        QVERIFY2(opened.isEmpty(), qPrintable(opened.join(u", "_s)));
        const QMap<QString, QString> after = storeStamps(root);
        QStringList rewritten;
        for (auto it = after.cbegin(); it != after.cend(); ++it)
            if (stores.value(it.key()) != it.value())
                rewritten.append(it.key());
        QVERIFY2(rewritten.isEmpty() && after.size() == stores.size(), qPrintable(rewritten.join(u", "_s)));
        newProcess();
    }

    // A first launch (no file cache) has many readers of every chapter: the
    // outline detection, the chapter index, the identity digests, the
    // overview, the search index, the manuscript build and the memory
    // hierarchy of the context pack. The disk is read once a chapter. The
    // files it writes itself and reads at once (the style pack) have their
    // results kept too, so the same launch again rewrites no store.
    void aFirstLaunchReadsEachChapterOnceAndTheNextWritesNothing()
    {
        QTemporaryDir parent;
        const QString root = QDir(parent.path()).filePath(u"长夜"_s);
        writeTestFile(root + u"/00_大纲与设定/主纲.md"_s, kStrongOutline);
        writeTestFile(root + u"/00_大纲与设定/人物系统总表.md"_s, "# 人物\n\n沈青：渡口的船夫。\n");
        const QStringList chapters{u"第1章_开端.md"_s, u"第2章_雨夜.md"_s, u"第3章_渡口.md"_s};
        for (const QString &chapter : chapters)
            writeTestFile(root + u"/01_正文卷/"_s + chapter, "# 章\n\n　　沈青在渡口等船。雨落下来。\n");
        QVERIFY(QTest::qWaitFor([&root] { return everyFileSettled(root); }, 2000));
        // The main outline opens, and its prompt box gets the context pack.
        const TestApp::Prepare prepare = [&root](PreferenceStore &p) {
            p.setValue(u"tovi.projectRoot"_s, root);
            p.setValue(u"tovi.openLastFileOnLaunch"_s, true);
        };
        // Opens and closes alternate, so the watch never folds two reads of
        // a file into one event (inotify folds identical neighbours).
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        QVERIFY(watch >= 0);
        QVERIFY(::inotify_add_watch(watch, QFile::encodeName(root + u"/01_正文卷"_s).constData(),
                                    IN_OPEN | IN_CLOSE_NOWRITE) >= 0);
        {
            TestApp first(prepare);
            QSignalSpy ran(&first.model(), &AppModel::projectOpenPipelineRan);
            QVERIFY(ran.count() > 0 || ran.wait(10000));
            QVERIFY(backgroundWorkSettled());
            QCOMPARE(first->intelligence().projectIntelligence().chapterCount, 3);
            QVERIFY(first->intelligence().projectSemanticIndexStatus().startsWith(u"已后台更新上下文索引"_s));
            QVERIFY(!first->manuscript().manuscriptBuildPreview().items.isEmpty());
        }
        const QStringList opened = filesOpened(watch);
        ::close(watch);
        QStringList sorted = opened;
        sorted.sort();
        QCOMPARE(sorted, (QStringList{chapters[0], chapters[0], chapters[1], chapters[1], chapters[2], chapters[2]}));

        QVERIFY(QTest::qWaitFor([&root] { return everyFileSettled(root); }, 2000));
        const QMap<QString, QString> stores = storeStamps(root);
        QVERIFY(stores.contains(u".norvelle/file_cache.json"_s));
        QVERIFY(stores.contains(u".norvelle/semantic_index.json"_s));
        FileContentCache::forgetVault(root);
        ProjectSnapshotCache::forgetVault(root);
        forgetHierarchicalMemoryCache();
        {
            TestApp second(prepare);
            QVERIFY(backgroundWorkSettled());
            QCOMPARE(second->intelligence().projectIntelligence().chapterCount, 3);
        }
        const QMap<QString, QString> after = storeStamps(root);
        QStringList rewritten;
        for (auto it = after.cbegin(); it != after.cend(); ++it)
            if (stores.value(it.key()) != it.value())
                rewritten.append(it.key());
        QVERIFY2(rewritten.isEmpty() && after.size() == stores.size(), qPrintable(rewritten.join(u", "_s)));
        FileContentCache::forgetVault(root);
        ProjectSnapshotCache::forgetVault(root);
        forgetHierarchicalMemoryCache();
    }

    // A result the file cache learnt after its last save in a run is in
    // its file once the run ends, for the next launch to take.
    void whatARunLearntLateIsWrittenAtItsEnd()
    {
        QTemporaryDir parent;
        const QString root = QDir(parent.path()).filePath(u"长夜"_s);
        const QString chapter = root + u"/01_正文卷/第1章_开端.md"_s;
        writeTestFile(chapter, "开端");
        const QString cacheFile = root + u"/.norvelle/file_cache.json"_s;
        {
            TestApp app(openingVault(root));
            QVERIFY(backgroundWorkSettled());
            const std::optional<FileStamp> stamp = fileStampOf(chapter);
            QVERIFY(stamp);
            FileContentCache::forVault(root)->store(u"01_正文卷/第1章_开端.md"_s, *stamp, u"lateResult", u"晚"_s);
            QVERIFY(!readTestFile(cacheFile).contains("lateResult"));
        }
        QVERIFY(readTestFile(cacheFile).contains("lateResult"));
        FileContentCache::forgetVault(root);
    }

    void aSaveTouchesOnlyWhatItChanged_data()
    {
        QTest::addColumn<QString>("before"); // what happens to the vault before the save
        QTest::addColumn<bool>("treeRebuilt");
        QTest::newRow("listed chapter") << u""_s << false;
        QTest::newRow("a chapter added meanwhile in another folder") << u"add other"_s << true;
        QTest::newRow("a chapter added meanwhile beside it") << u"add beside"_s << true;
        QTest::newRow("a chapter removed meanwhile") << u"remove"_s << true;
        QTest::newRow("the saved file not yet listed") << u"unlisted"_s << true;
    }
    // The incremental path and a full rebuild after it agree on the index and the identities.
    void aSaveTouchesOnlyWhatItChanged()
    {
        QFETCH(QString, before);
        QFETCH(bool, treeRebuilt);
        Clock::Override clock(kNow);
        QTemporaryDir parent;
        const QString root = QDir(parent.path()).filePath(u"长夜"_s);
        writeTestFile(root + u"/01_正文卷/第1章_开端.md"_s, "开端");
        writeTestFile(root + u"/01_正文卷/第2章_雨夜.md"_s, "雨夜");
        writeTestFile(root + u"/02_第二卷/第301章_渡口.md"_s, "渡口");
        TestApp app(openingVault(root));
        VaultTopic &vault = app->vault();
        ChaptersTopic &chapters = app->chapters();
        EditorTopic &editor = app->editor();
        waitForBackgroundChapterIdentityReconciliations();

        QString saved = root + u"/01_正文卷/第2章_雨夜.md"_s;
        if (before == u"add other")
            writeTestFile(root + u"/02_第二卷/第302章_归途.md"_s, "归途");
        else if (before == u"add beside")
            writeTestFile(root + u"/01_正文卷/第3章_晨光.md"_s, "晨光");
        else if (before == u"remove")
            QVERIFY(QFile::remove(root + u"/02_第二卷/第301章_渡口.md"_s));
        else if (before == u"unlisted")
            writeTestFile(saved = root + u"/01_正文卷/第4章_远行.md"_s, "远行");
        QVERIFY(editor.openFile(saved));
        editor.editorSourceTextDidChange(u"雨夜。灯火通明，人声渐起。"_s);

        const QString identityFile = ProjectVaultPaths(root).chapterIdentityFile();
        const QString savedRelative = vault.vaultRelativePath(saved);
        const auto digestOf = [&](const QList<ChapterIdentityRecord> &records) -> std::optional<QString> {
            for (const ChapterIdentityRecord &record : records) {
                if (record.relativePath == savedRelative)
                    return record.contentDigest;
            }
            return std::nullopt;
        };
        const std::optional<QString> digestBefore =
            digestOf(readJsonStore<ChapterIdentityStore>(identityFile).value.records);

        QSignalSpy published(&vault, &Topic::changed);
        editor.saveCurrentFile();
        QCOMPARE(app->shell().statusText(), u"已保存；章节统计和导出预览后台刷新中"_s);
        QCOMPARE(treePublished(published, vault), treeRebuilt);
        waitForBackgroundChapterIdentityReconciliations();
        const QStringList tree = treeLines(vault.tree());
        const QList<ChapterIndexEntry> index = chapters.chapterIndex();
        const auto identities = readJsonStore<ChapterIdentityStore>(identityFile).value.records;
        // The saved chapter's identity follows its new content.
        QVERIFY(digestOf(identities).has_value());
        QVERIFY(digestOf(identities) != digestBefore);

        FileContentCache::forgetVault(root);
        QVERIFY(QFile::remove(root + u"/.norvelle/file_cache.json"_s));
        vault.refreshFileTree();
        waitForBackgroundChapterIdentityReconciliations();
        QCOMPARE(treeLines(vault.tree()), tree);
        QCOMPARE(chapters.chapterIndex(), index);
        QCOMPARE(readJsonStore<ChapterIdentityStore>(identityFile).value.records, identities);
        FileContentCache::forgetVault(root);
    }

    // The Story Bible store lies in a hidden folder: its save lists again only
    // the folders whose stamps moved since the last refresh (here the one a
    // handoff was rewritten in), and rebuilds the tree when a listing changed.
    void aStoreSaveListsOnlyFoldersThatMoved_data()
    {
        QTest::addColumn<QString>("before"); // what happens to the vault before the save
        QTest::addColumn<bool>("treeRebuilt");
        QTest::newRow("nothing else") << u""_s << false;
        QTest::newRow("a handoff rewritten beside its chapter") << u"rewrite"_s << false;
        QTest::newRow("a chapter added meanwhile") << u"add"_s << true;
        QTest::newRow("a chapter removed meanwhile") << u"remove"_s << true;
        QTest::newRow("a file added at the root") << u"root"_s << true;
    }
    void aStoreSaveListsOnlyFoldersThatMoved()
    {
        QFETCH(QString, before);
        QFETCH(bool, treeRebuilt);
        Clock::Override clock(kNow);
        QTemporaryDir parent;
        const QString root = QDir(parent.path()).filePath(u"长夜"_s);
        writeTestFile(root + u"/01_正文卷/第1章_开端.md"_s, "开端");
        writeTestFile(root + u"/01_正文卷/第1章_开端_交接记录.md"_s, "交接");
        writeTestFile(root + u"/02_第二卷/第301章_渡口.md"_s, "渡口");
        TestApp app(openingVault(root));
        VaultTopic &vault = app->vault();
        NovelSettingsTopic &settings = app->novelSettings();
        waitForBackgroundChapterIdentityReconciliations();
        settings.loadNovelSettings(false);

        if (before == u"rewrite")
            QVERIFY(TextFile::writeUtf8Atomically(root + u"/01_正文卷/第1章_开端_交接记录.md"_s, u"交接，续"_s));
        else if (before == u"add")
            writeTestFile(root + u"/02_第二卷/第302章_归途.md"_s, "归途");
        else if (before == u"remove")
            QVERIFY(QFile::remove(root + u"/02_第二卷/第301章_渡口.md"_s));
        else if (before == u"root")
            writeTestFile(root + u"/随记.md"_s, "随记");

        QSignalSpy published(&vault, &Topic::changed);
        QVERIFY(settings.saveNovelSettings());
        QCOMPARE(treePublished(published, vault), treeRebuilt);
        waitForBackgroundChapterIdentityReconciliations();
        const QStringList tree = treeLines(vault.tree());
        const QList<ChapterIndexEntry> index = app->chapters().chapterIndex();

        vault.refreshFileTree();
        waitForBackgroundChapterIdentityReconciliations();
        QCOMPARE(treeLines(vault.tree()), tree);
        QCOMPARE(app->chapters().chapterIndex(), index);
        // A second save finds every stamp as the first one left it.
        published.clear();
        QVERIFY(settings.saveNovelSettings());
        QVERIFY(!treePublished(published, vault));
        FileContentCache::forgetVault(root);
    }
};

QTEST_GUILESS_MAIN(TestCachedOpen)
#include "tst_cached_open.moc"
