#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "app/Clock.h"
#include "app/JsonStore.h"
#include "app/VaultRelativePath.h"
#include "chapters/BinderOrder.h"
#include "chapters/ChapterOrdering.h"
#include "chapters/ChaptersTopic.h"
#include "support/VaultFixture.h"
#include "vault/ProjectVaultPaths.h"

using namespace Qt::StringLiterals;

namespace {

const QDateTime kMorning(QDate(2025, 3, 1), QTime(9, 42));

BinderOrderEntry binderEntry(const QString &path, qint64 sortIndex, std::optional<qint64> number = std::nullopt,
                             const QString &role = u"正文"_s)
{
    return BinderOrderEntry{number ? binderRoleAnchor(path, role, number) : path,
                            sortIndex,
                            path,
                            role,
                            number,
                            u"t"_s,
                            relativeFolderPath(path)};
}

} // namespace

class TestBinderOrder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void firstSaveCreatesTheStoreWithoutBackup()
    {
        QTemporaryDir root;
        BinderOrderStore store;
        store.entries.append(binderEntry(u"01_正文卷/第1章.md"_s, 10, 1));
        QVERIFY(saveBinderOrder(store, root.path(), true));
        const ProjectVaultPaths paths(root.path());
        const auto read = readJsonStore<BinderOrderStore>(paths.binderOrderFile());
        QVERIFY(read.loaded());
        QCOMPARE(read.value, store);
        QVERIFY(!QFileInfo::exists(paths.binderOrderBackupsFolder()));
    }

    void changedSavesKeepEachPreviousOrder()
    {
        Clock::Override clock(kMorning);
        QTemporaryDir root;
        const ProjectVaultPaths paths(root.path());
        BinderOrderStore store;
        QList<QByteArray> previous;
        for (int n = 1; n <= 4; ++n) {
            if (n > 1)
                previous.append(readTestFile(paths.binderOrderFile()));
            store.entries.append(binderEntry(u"卷/第%1章.md"_s.arg(n), n * 10, n));
            QVERIFY(saveBinderOrder(store, root.path(), true));
        }
        // Saving the same order again copies nothing; without backupFirst nothing either.
        QVERIFY(saveBinderOrder(store, root.path(), true));
        store.entries.removeLast();
        QVERIFY(saveBinderOrder(store, root.path(), false));

        const QStringList backups = QDir(paths.binderOrderBackupsFolder()).entryList(QDir::Files, QDir::Name);
        QCOMPARE(backups, (QStringList{u"binder_order_20250301-0942-2.json"_s, u"binder_order_20250301-0942-3.json"_s,
                                       u"binder_order_20250301-0942.json"_s}));
        QCOMPARE(readTestFile(paths.binderOrderBackupsFolder() + u"/binder_order_20250301-0942.json"_s),
                 previous.at(0));
        QCOMPARE(readTestFile(paths.binderOrderBackupsFolder() + u"/binder_order_20250301-0942-3.json"_s),
                 previous.at(2));
        QCOMPARE(readJsonStore<BinderOrderStore>(paths.binderOrderFile()).value, store);
    }

    void damagedStoreIsCopiedBeforeItIsReplaced()
    {
        Clock::Override clock(kMorning);
        QTemporaryDir root;
        const ProjectVaultPaths paths(root.path());
        writeTestFile(paths.binderOrderFile(), "{\"entries\": [");
        QVERIFY(loadBinderOrderIndex(root.path()).isEmpty());
        QVERIFY(saveBinderOrder(BinderOrderStore(), root.path(), true));
        QCOMPARE(readTestFile(paths.binderOrderBackupsFolder() + u"/binder_order_20250301-0942.json"_s),
                 QByteArray("{\"entries\": ["));
        QVERIFY(readJsonStore<BinderOrderStore>(paths.binderOrderFile()).loaded());
    }

    void failedBackupKeepsTheOldOrder()
    {
        QTemporaryDir root;
        const ProjectVaultPaths paths(root.path());
        BinderOrderStore store;
        store.entries.append(binderEntry(u"卷/第1章.md"_s, 10, 1));
        QVERIFY(saveBinderOrder(store, root.path(), true));
        const QByteArray before = readTestFile(paths.binderOrderFile());
        writeTestFile(paths.binderOrderBackupsFolder(), "a file where the folder belongs");
        store.entries.append(binderEntry(u"卷/第2章.md"_s, 20, 2));
        QVERIFY(!saveBinderOrder(store, root.path(), true));
        QCOMPARE(readTestFile(paths.binderOrderFile()), before);
    }

    void storeWithMissingKeysOrdersWithDefaults()
    {
        VaultFixture vault;
        // Only the entries are stored; every other key takes its default.
        vault.write(u".norvelle/binder_order.json"_s,
                    "{\"entries\": [{\"id\": \"卷#chapter-9#role-正文\", \"sortIndex\": 10, "
                    "\"relativePath\": \"卷/第9章.md\", \"role\": \"正文\", \"title\": \"九\", "
                    "\"parentRelativePath\": \"卷\"}]}");
        const auto read = readJsonStore<BinderOrderStore>(ProjectVaultPaths(vault.root()).binderOrderFile());
        QVERIFY(read.loaded());
        QCOMPARE(read.value.schemaVersion, 1);
        QCOMPARE(read.value.source, u"manual"_s);
        QCOMPARE(read.value.operationSerial, 0);
        QVERIFY(!read.value.lastOperation);
        QVERIFY(read.value.recentOperations.isEmpty());
        const ChapterIndexEntry nine{9, u"九"_s, u"正文"_s, u"卷/第9章.md"_s, {}};
        const ChapterIndexEntry one{1, u"一"_s, u"正文"_s, u"卷/第1章.md"_s, {}};
        QVERIFY(vault.chapters().chapterEntryPrecedesInBinderOrder(nine, one));
        QVERIFY(!vault.chapters().chapterEntryPrecedesInBinderOrder(one, nine));
    }

    void swappedChaptersSurviveAReload()
    {
        VaultFixture vault;
        const ChapterIndexEntry one{1, u"一"_s, u"正文"_s, u"01_正文卷/第1章_一.md"_s, {}};
        const ChapterIndexEntry two{2, u"二"_s, u"正文"_s, u"01_正文卷/第2章_二.md"_s, {}};
        const auto sorted = [&vault](QList<ChapterIndexEntry> entries) {
            std::stable_sort(entries.begin(), entries.end(), [&vault](const auto &a, const auto &b) {
                return vault.chapters().chapterEntryPrecedesInBinderOrder(a, b);
            });
            return entries;
        };
        QCOMPARE(sorted({two, one}), (QList{one, two}));

        BinderOrderStore store;
        store.entries = {binderEntry(one.relativePath, 20, 1), binderEntry(two.relativePath, 10, 2)};
        QVERIFY(saveBinderOrder(store, vault.root(), true));
        QCOMPARE(sorted({one, two}), (QList{two, one}));
        // A fresh reader of the vault sees the same order.
        ChapterIndexOrder reloaded;
        QVERIFY(reloaded.precedes(vault.root(), two, one));

        // Swapped back: the same topic follows the rewritten file.
        store.entries = {binderEntry(one.relativePath, 10, 1), binderEntry(two.relativePath, 20, 2)};
        QVERIFY(saveBinderOrder(store, vault.root(), true));
        QCOMPARE(sorted({two, one}), (QList{one, two}));
    }

    void positions_data()
    {
        QTest::addColumn<QList<BinderOrderEntry>>("entries");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("role");
        QTest::addColumn<std::optional<qint64>>("number");
        QTest::addColumn<std::optional<qint64>>("position");
        using N = std::optional<qint64>;
        const QList<BinderOrderEntry> zeroes{binderEntry(u"卷/第10章.md"_s, 0, 10), binderEntry(u"卷/第2章.md"_s, 0, 2),
                                             binderEntry(u"卷/第1章.md"_s, 5, 1)};
        QTest::newRow("index 0 first, by path") << zeroes << u"卷/第2章.md"_s << u"正文"_s << N(2) << N(0);
        QTest::newRow("second of the zeroes") << zeroes << u"卷/第10章.md"_s << u"正文"_s << N(10) << N(1);
        QTest::newRow("positive index") << zeroes << u"卷/第1章.md"_s << u"正文"_s << N(1) << N(5);
        QTest::newRow("same path: smaller position")
            << QList{binderEntry(u"卷/a.md"_s, 30), binderEntry(u"卷/a.md"_s, 20)} << u" 卷/a.md\n"_s << QString()
            << N() << N(20);
        QTest::newRow("renamed file by role anchor")
            << QList{binderEntry(u"卷/第3章_旧名.md"_s, 30, 3)} << u"卷/第3章_新名.md"_s << u"正文"_s << N(3) << N(30);
        QTest::newRow("other role by chapter anchor")
            << QList{binderEntry(u"卷/第3章.md"_s, 30, 3)} << u"卷/第3章_细纲.md"_s << u"细纲"_s << N(3) << N(30);
        QTest::newRow("chapter 0 by chapter anchor")
            << QList{binderEntry(u"卷/楔子.md"_s, 40, 0)} << u"卷/序章.md"_s << u"细纲"_s << N(0) << N(40);
        QTest::newRow("negative number has no anchor")
            << QList{binderEntry(u"卷/x.md"_s, 40, -1)} << u"卷/y.md"_s << u"细纲"_s << N(-1) << N();
        QTest::newRow("other folder") << QList{binderEntry(u"卷/第3章.md"_s, 30, 3)} << u"卷二/第3章.md"_s << u"正文"_s
                                      << N(3) << N();
        QTest::newRow("unnumbered by path only")
            << QList{binderEntry(u"卷/番外.md"_s, 30)} << u"卷/番外二.md"_s << u"正文"_s << N() << N();
    }

    void positions()
    {
        QFETCH(QList<BinderOrderEntry>, entries);
        QFETCH(QString, path);
        QFETCH(QString, role);
        QFETCH(std::optional<qint64>, number);
        QFETCH(std::optional<qint64>, position);
        BinderOrderStore store;
        store.entries = entries;
        QCOMPARE(binderSortPosition(path, role, number, buildBinderOrderIndex(store)), position);
        QVERIFY(buildBinderOrderIndex(std::nullopt).isEmpty());
    }

    void anchors()
    {
        QCOMPARE(binderChapterAnchor(u"第3章.md"_s, 3), u"#chapter-3"_s);
        QCOMPARE(binderChapterAnchor(u"01_正文卷/第3章.md"_s, 3), u"01_正文卷#chapter-3"_s);
        QCOMPARE(binderRoleAnchor(u"01_正文卷/第3章.md"_s, u" 正文\n"_s, 3), u"01_正文卷#chapter-3#role-正文"_s);
        QCOMPARE(binderRoleAnchor(u"第3章.md"_s, u"  "_s, 3), u"#chapter-3#role-file"_s);
        QCOMPARE(binderRoleAnchor(u"卷/番外.md"_s, u"正文"_s, std::nullopt), u"卷/番外.md"_s);
    }

    void numericOrder_data()
    {
        QTest::addColumn<QList<BinderOrderedFile>>("files");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("path");
        QTest::newRow("5 before 3") << QList<BinderOrderedFile>{{u"01_正文卷/第05章.md"_s, 5},
                                                                {u"01_正文卷/第03章.md"_s, 3}}
                                    << qint64(1) << u"第5章排在第3章前"_s
                                    << u"01_正文卷/第05章.md -> 01_正文卷/第03章.md"_s;
        QTest::newRow("different folders")
            << QList<BinderOrderedFile>{{u"01_正文卷/第05章.md"_s, 5}, {u"02_第二卷/第03章.md"_s, 3}} << qint64(0)
            << QString() << QString();
        QTest::newRow("5, 3, 2 keeps the first")
            << QList<BinderOrderedFile>{{u"卷/5.md"_s, 5}, {u"卷/3.md"_s, 3}, {u"卷/2.md"_s, 2}} << qint64(2)
            << u"第5章排在第3章前"_s << u"卷/5.md -> 卷/3.md"_s;
        QTest::newRow("equal numbers") << QList<BinderOrderedFile>{{u"卷/a.md"_s, 4}, {u"卷/b.md"_s, 4}} << qint64(1)
                                       << u"第4章排在第4章前"_s << u"卷/a.md -> 卷/b.md"_s;
        QTest::newRow("0, blank and unnumbered skipped") << QList<BinderOrderedFile>{{u"卷/a.md"_s, 4},
                                                                                     {u"卷/楔子.md"_s, 0},
                                                                                     {u" "_s, 1},
                                                                                     {u"卷/x.md"_s, {}},
                                                                                     {u"卷/b.md"_s, 5}}
                                                         << qint64(0) << QString() << QString();
    }

    void numericOrder()
    {
        QFETCH(QList<BinderOrderedFile>, files);
        QFETCH(qint64, count);
        QFETCH(QString, summary);
        QFETCH(QString, path);
        QCOMPARE(binderNumericOrderMismatches(files), (BinderNumericOrderCheck{count, summary, path}));
    }

    void readingOrder_data()
    {
        QTest::addColumn<QList<BinderOrderEntry>>("binder");
        QTest::addColumn<ChapterIndexEntry>("first");
        QTest::addColumn<ChapterIndexEntry>("second");
        const auto e = [](const QString &path, qint64 number, const QString &role = u"正文"_s) {
            return ChapterIndexEntry{number, u"t"_s, role, path, {}};
        };
        QTest::newRow("listed before unlisted")
            << QList{binderEntry(u"卷/第9章.md"_s, 10, 9)} << e(u"卷/第9章.md"_s, 9) << e(u"卷/第1章.md"_s, 1);
        QTest::newRow("volume folders before numbers")
            << QList<BinderOrderEntry>() << e(u"01_正文卷/第一卷/第3章.md"_s, 3)
            << e(u"01_正文卷/第二卷/第1章.md"_s, 1);
        QTest::newRow("2 before 10") << QList<BinderOrderEntry>() << e(u"卷/第2章.md"_s, 2) << e(u"卷/第10章.md"_s, 10);
        QTest::newRow("digit runs by value")
            << QList<BinderOrderEntry>() << e(u"卷/第3章_草稿9.md"_s, 3) << e(u"卷/第3章_草稿10.md"_s, 3);
        QTest::newRow("vault root before numbered folders")
            << QList<BinderOrderEntry>() << e(u"第5章.md"_s, 5) << e(u"01_正文卷/第1章.md"_s, 1);
        QTest::newRow("same file, roles in order")
            << QList<BinderOrderEntry>() << e(u"卷/第3章.md"_s, 3, u"细纲"_s) << e(u"卷/第3章.md"_s, 3, u"正文"_s);
        QTest::newRow("own role decides before the board")
            << QList{binderEntry(u"卷/第3章_细纲.md"_s, 10, 3, u"细纲"_s), binderEntry(u"卷/第3章.md"_s, 20, 3)}
            << e(u"卷/第3章_细纲.md"_s, 3, u"细纲"_s) << e(u"卷/第3章.md"_s, 3);
    }

    void readingOrder()
    {
        QFETCH(QList<BinderOrderEntry>, binder);
        QFETCH(ChapterIndexEntry, first);
        QFETCH(ChapterIndexEntry, second);
        BinderOrderStore store;
        store.entries = binder;
        const BinderOrderIndex index = buildBinderOrderIndex(store);
        QVERIFY(chapterIndexEntryPrecedes(index, first, second));
        QVERIFY(!chapterIndexEntryPrecedes(index, second, first));
    }

    void boardPutsUnnumberedChaptersLast()
    {
        const BinderOrderIndex none;
        QVERIFY(binderChapterPrecedes(none, u"卷/第10章.md"_s, 10, u"卷/番外.md"_s, std::nullopt));
        QVERIFY(!binderChapterPrecedes(none, u"卷/番外.md"_s, std::nullopt, u"卷/第10章.md"_s, 10));
        QCOMPARE(folderNumberKey(u"01_正文卷/第二卷/3部/杂/第1章.md"_s), (QList<qint64>{1, 2, 3}));
    }

    void folderNumberKeys_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QList<qint64>>("key");
        QTest::newRow("volume in a manuscript folder") << u"01_正文卷/第一卷 风起/第3章.md"_s << QList<qint64>{1, 1};
        QTest::newRow("at the root") << u"第3章.md"_s << QList<qint64>{};
        QTest::newRow("numeral without 第") << u"卷三/第3章.md"_s << QList<qint64>{};
        QTest::newRow("chinese volume") << u"第十二卷/第3章.md"_s << QList<qint64>{12};
    }
    void folderNumberKeys()
    {
        QFETCH(QString, path);
        QFETCH(QList<qint64>, key);
        QCOMPARE(folderNumberKey(path), key);
    }

    void folderNumberKeyComparison_data()
    {
        QTest::addColumn<QList<qint64>>("a");
        QTest::addColumn<QList<qint64>>("b");
        QTest::addColumn<int>("order");
        QTest::newRow("prefix first") << QList<qint64>{1} << QList<qint64>{1, 2} << -1;
        QTest::newRow("first difference decides") << QList<qint64>{2} << QList<qint64>{1, 5} << 1;
        QTest::newRow("equal") << QList<qint64>{1, 2} << QList<qint64>{1, 2} << 0;
        QTest::newRow("both empty") << QList<qint64>{} << QList<qint64>{} << 0;
    }
    void folderNumberKeyComparison()
    {
        QFETCH(QList<qint64>, a);
        QFETCH(QList<qint64>, b);
        QFETCH(int, order);
        QCOMPARE(compareFolderNumberKeys(a, b), order);
        QCOMPARE(compareFolderNumberKeys(b, a), -order);
    }
};

QTEST_GUILESS_MAIN(TestBinderOrder)
#include "tst_binder_order.moc"
