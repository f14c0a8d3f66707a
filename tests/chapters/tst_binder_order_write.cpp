/*
 * Runs whole card lists through the vault's binder order writer and reads the resulting JSON store
 * back from disk to check entries, numbering, the operation log and backups. Every test builds its
 * own VaultFixture, so no stored order carries over from one test to the next. Tests that compare
 * timestamps or backup names also hold a Clock override for their duration, since those strings
 * come from the current minute.
 */
#include <QDir>
#include <QFileInfo>
#include <QTest>

#include "app/Clock.h"
#include "app/JsonStore.h"
#include "app/VaultRelativePath.h"
#include "chapters/BinderOrder.h"
#include "chapters/ChaptersTopic.h"
#include "support/VaultFixture.h"
#include "vault/ProjectVaultPaths.h"

using namespace Qt::StringLiterals;

namespace {

// The minute shows up in three forms below: "2025-03-01 09:42" in updatedAt, and 20250301-0942 in
// operation ids and backup file names.
const QDateTime kMorning(QDate(2025, 3, 1), QTime(9, 42));

// Passing std::nullopt as the number gives a card that the writer leaves out of the order.
ContainerCard chapterCard(VaultFixture &vault, const QString &path, std::optional<qint64> number)
{
    ContainerCard card;
    card.id = vault.path(path);
    card.relativePath = path;
    card.primaryURL = vault.path(path);
    card.draftURL = vault.path(path);
    card.title = u"卡 "_s + path;
    card.chapterNumber = number;
    return card;
}

// A failed load only logs a warning and still returns the value, so it is the caller's comparisons
// that fail the test.
BinderOrderStore storedOrder(VaultFixture &vault)
{
    const auto read = readJsonStore<BinderOrderStore>(ProjectVaultPaths(vault.root()).binderOrderFile());
    if (!read.loaded())
        qWarning("binder_order.json did not load");
    return read.value;
}

QStringList pathsOf(const QList<BinderOrderEntry> &entries)
{
    QStringList paths;
    for (const BinderOrderEntry &entry : entries)
        paths.append(entry.relativePath);
    return paths;
}

// Hands the Result back unchecked because QVERIFY returns only from the function it stands in, and
// one test expects the write to fail. With the default preserve, stored entries that the cards do
// not name are dropped.
Result<JsonWriteOutcome> writeCards(VaultFixture &vault, const QList<ContainerCard> &cards, bool preserve = false,
                                    const QString &summary = u"测试"_s)
{
    return vault.chapters().writeBinderOrder(cards, u"threadboard-lock-order"_s, preserve,
                                             u"threadboard-lock-order"_s, summary, std::nullopt, std::nullopt,
                                             QString());
}

} // namespace

class TestBinderOrderWrite : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void firstWriteNumbersEligibleCardsAndLogsTheOperation()
    {
        Clock::Override clock(kMorning);
        VaultFixture vault;
        const QString c = u"01_正文卷/第03章_c.md"_s;
        const QString a = u"01_正文卷/第01章_a.md"_s;
        const QString b = u"01_正文卷/第02章_b.md"_s;
        // Chapter 4 has a number, an id and URLs like the other cards, so its whitespace-only
        // relative path is the one thing that keeps it out.
        ContainerCard blankPath = chapterCard(vault, u"01_正文卷/第04章_d.md"_s, 4);
        blankPath.relativePath = u" \n"_s;
        const QList<ContainerCard> cards{chapterCard(vault, c, 3), chapterCard(vault, u"01_正文卷/设定.md"_s, std::nullopt),
                                         chapterCard(vault, a, 1), blankPath, chapterCard(vault, b, 2)};

        // A summary of spaces counts as none, so the operation gets the generated text with the
        // chapter count.
        QVERIFY(writeCards(vault, cards, false, u"   "_s));

        const BinderOrderStore store = storedOrder(vault);
        // The order follows the card list, not the chapter numbers: 3, 1, 2. The two skipped cards
        // leave no gap in the indexes, which run 10, 20, 30.
        QCOMPARE(pathsOf(store.entries), (QStringList{c, a, b}));
        QCOMPARE(store.entries.at(0).sortIndex, 10);
        QCOMPARE(store.entries.at(1).sortIndex, 20);
        QCOMPARE(store.entries.at(2).sortIndex, 30);
        const BinderOrderEntry &first = store.entries.at(0);
        // The role is taken from the entry itself, so this comparison would also pass with an
        // empty role; the next check rules that out.
        QCOMPARE(first.id, u"01_正文卷#chapter-3#role-"_s + first.role);
        QVERIFY(!first.role.isEmpty());
        QCOMPARE(first.parentRelativePath, u"01_正文卷"_s);
        QCOMPARE(first.chapterNumber, 3);
        QCOMPARE(store.updatedAt, u"2025-03-01 09:42"_s);
        QCOMPARE(store.source, u"threadboard-lock-order"_s);
        QCOMPARE(store.operationSerial, 1);
        // Must come before the dereference below, as QVERIFY leaves the test when the optional is
        // empty.
        QVERIFY(store.lastOperation);
        const BinderOrderOperation &operation = *store.lastOperation;
        QCOMPARE(operation.id, u"binder-order-1-20250301-0942"_s);
        QCOMPARE(operation.summary, u"Binder Order 更新 3 章"_s);
        // With no earlier order, all three positions count as changed and the preview before the
        // write is empty.
        QCOMPARE(operation.changedPositionCount, 3);
        QVERIFY(operation.beforePreview.isEmpty());
        QCOMPARE(operation.afterPreview, (QStringList{c, a, b}));
        QCOMPARE(store.recentOperations, QList<BinderOrderOperation>{operation});
    }

    void otherEntries_data()
    {
        QTest::addColumn<bool>("preserve");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("kept between by their index") << true
                                                      << QStringList{u"01_正文卷/第01章_a.md"_s, u"02_第二卷/第11章.md"_s,
                                                                     u"01_正文卷/第02章_b.md"_s};
        QTest::newRow("dropped") << false
                                 << QStringList{u"01_正文卷/第01章_a.md"_s, u"01_正文卷/第02章_b.md"_s};
    }

    // The new cards get indexes 10 and 20. With preserve, the other folder's entry keeps its 15
    // and so lands between them. The entry under the old file name goes in both rows, because its
    // id matches the new card for chapter 1.
    void otherEntries()
    {
        QFETCH(bool, preserve);
        QFETCH(QStringList, expected);
        VaultFixture vault;
        const QString a = u"01_正文卷/第01章_a.md"_s;
        BinderOrderStore old;
        old.entries = {
            // Another folder's chapter the cards do not name.
            {u"02_第二卷#chapter-11#role-正文"_s, 15, u"02_第二卷/第11章.md"_s, u"正文"_s, 11, u"t"_s, u"02_第二卷"_s},
            // Chapter 1 under its old file name: the same id as the new card's.
            {binderChapterIdentityID(a, vault.chapters().binderEntryRole(chapterCard(vault, a, 1)), 1), 5,
             u"01_正文卷/第01章_旧名.md"_s, u"正文"_s, 1, u"t"_s, u"01_正文卷"_s},
        };
        QVERIFY(saveBinderOrder(old, vault.root(), false));

        QVERIFY(writeCards(vault, {chapterCard(vault, a, 1), chapterCard(vault, u"01_正文卷/第02章_b.md"_s, 2)},
                           preserve));

        const BinderOrderStore store = storedOrder(vault);
        QCOMPARE(pathsOf(store.entries), expected);
        if (preserve)
            QCOMPARE(store.entries.at(1).sortIndex, 15);
        // The old list was saved with index 15 ahead of 5, yet the preview comes out by sortIndex.
        QCOMPARE(store.lastOperation->beforePreview,
                 (QStringList{u"01_正文卷/第01章_旧名.md"_s, u"02_第二卷/第11章.md"_s}));
    }

    void recentOperationsKeepTheLastTwenty()
    {
        VaultFixture vault;
        const QList<ContainerCard> cards{chapterCard(vault, u"卷/第1章.md"_s, 1), chapterCard(vault, u"卷/第2章.md"_s, 2)};
        // Odd rounds write chapters 1, 2 and even rounds 2, 1, so round 21 moves both chapters
        // relative to round 20. That gives the changed count of 2 checked below.
        for (int n = 1; n <= 21; ++n)
            QVERIFY(writeCards(vault, n % 2 ? cards : QList<ContainerCard>{cards.at(1), cards.at(0)}, false,
                               u"第%1次"_s.arg(n)));
        const BinderOrderStore store = storedOrder(vault);
        QCOMPARE(store.operationSerial, 21);
        QCOMPARE(store.recentOperations.size(), 20);
        // Serials run from 1 to 21, and the oldest falls off the front, leaving 2 to 21 with the
        // newest last.
        QCOMPARE(store.recentOperations.first().serial, 2);
        QCOMPARE(store.recentOperations.last(), *store.lastOperation);
        QCOMPARE(store.lastOperation->summary, u"第21次"_s);
        QCOMPARE(store.lastOperation->changedPositionCount, 2);
    }

    void damagedStoreStartsAfreshAndIsKept()
    {
        Clock::Override clock(kMorning);
        VaultFixture vault;
        const ProjectVaultPaths paths(vault.root());
        // Valid JSON, but entries is a number where a list belongs, so the store cannot be loaded.
        // Its serial of 40 is not carried on: the next write starts again at 1.
        writeTestFile(paths.binderOrderFile(), "{\"entries\": 7, \"operationSerial\": 40}");

        auto written = writeCards(vault, {chapterCard(vault, u"卷/第1章.md"_s, 1)});

        QVERIFY(written);
        QCOMPARE(storedOrder(vault).operationSerial, 1);
        // The damaged bytes survive twice, unchanged: as a regular backup and as the separate copy
        // whose path the outcome reports.
        QCOMPARE(readTestFile(paths.binderOrderBackupsFolder() + u"/binder_order_20250301-0942.json"_s),
                 QByteArray("{\"entries\": 7, \"operationSerial\": 40}"));
        QVERIFY(!written->keptUnreadableCopy.isEmpty());
        QCOMPARE(readTestFile(written->keptUnreadableCopy), QByteArray("{\"entries\": 7, \"operationSerial\": 40}"));
        QCOMPARE(deletingLastPathComponent(written->keptUnreadableCopy), paths.norvelleFolder());
    }

    void backupsPastFiftyArePruned()
    {
        Clock::Override clock(kMorning);
        VaultFixture vault;
        const ProjectVaultPaths paths(vault.root());
        const QString folder = paths.binderOrderBackupsFolder();
        // 51 older backups, in one minute with suffixes and over earlier days.
        writeTestFile(folder + u"/binder_order_20250101-0800.json"_s, "oldest");
        writeTestFile(folder + u"/binder_order_20250101-0800-2.json"_s, "second oldest");
        for (int n = 1; n <= 49; ++n)
            writeTestFile(folder + u"/binder_order_20250201-%1.json"_s.arg(1000 + n), "older");
        writeTestFile(folder + u"/notes.txt"_s, "not a backup");
        QVERIFY(writeCards(vault, {chapterCard(vault, u"卷/第1章.md"_s, 1)}));
        // The first write finds no order file to back up; this one backs up the first. That makes
        // 52 backups, so the two from January are pruned to get down to 50.
        QVERIFY(writeCards(vault, {chapterCard(vault, u"卷/第2章.md"_s, 2)}));

        const QStringList left = QDir(folder).entryList(QDir::Files);
        QCOMPARE(left.size(), 51); // 50 backups and the foreign file
        QVERIFY(left.contains(u"notes.txt"_s));
        QVERIFY(left.contains(u"binder_order_20250301-0942.json"_s)); // the new one
        QVERIFY(!left.contains(u"binder_order_20250101-0800.json"_s));
        QVERIFY(!left.contains(u"binder_order_20250101-0800-2.json"_s));
    }

    void failedBackupLeavesTheOrder()
    {
        VaultFixture vault;
        const ProjectVaultPaths paths(vault.root());
        QVERIFY(writeCards(vault, {chapterCard(vault, u"卷/第1章.md"_s, 1)}));
        const QByteArray before = readTestFile(paths.binderOrderFile());
        // A plain file at the folder's path makes the backup fail. The write must then report
        // failure and leave the order file byte for byte as it was.
        writeTestFile(paths.binderOrderBackupsFolder(), "a file where the folder belongs");
        QVERIFY(!writeCards(vault, {chapterCard(vault, u"卷/第2章.md"_s, 2)}));
        QCOMPARE(readTestFile(paths.binderOrderFile()), before);
    }
};

// Runs the tests without a GUI application. The moc include after it is needed because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestBinderOrderWrite)
#include "tst_binder_order_write.moc"
