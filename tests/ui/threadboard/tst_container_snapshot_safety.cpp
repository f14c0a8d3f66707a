/*
 * Builds small vaults on disk and checks how containerSnapshotSafety counts the backup copies of
 * each chapter card and of the vault as a whole. A card's count joins two sources: index records
 * whose copy still exists, and ".bak" files that lie beside the chapter. Cards carry absolute
 * paths while index records carry paths relative to the vault root, so a test has to keep the two
 * forms apart.
 */
#include <QDir>
#include <QTest>

#include "app/VaultRelativePath.h"
#include "support/ScratchFileSystem.h"
#include "support/VaultFixture.h"
#include "ui/threadboard/ContainerSnapshotSafety.h"

using namespace Qt::StringLiterals;

namespace {

FileSnapshotRecord record(const QString &original, const QString &copy)
{
    FileSnapshotRecord made;
    made.originalRelativePath = original;
    made.snapshotRelativePath = copy;
    return made;
}

// The draft and primary arguments are absolute paths, or empty when the card has no such file.
// Fields not set here keep their defaults.
ContainerCard card(const QString &id, const QString &draft, const QString &primary, bool hasDraft, qint64 words)
{
    ContainerCard made;
    made.id = id;
    made.draftURL = draft;
    made.primaryURL = primary;
    made.hasDraft = hasDraft;
    made.wordCount = words;
    return made;
}

} // namespace

class TestContainerSnapshotSafety : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void chapterCounts_data()
    {
        // Beside 卷/第1章.md (and its draft 卷/第1章_草稿.md) the folder holds the
        // copies below; the index has two snapshots of 第1章.md, one copy of
        // which is gone, and one of the draft.
        QTest::addColumn<QString>("draft");   // relative, empty: none
        QTest::addColumn<QString>("primary"); // relative, empty: none
        QTest::addColumn<bool>("hasDraft");
        QTest::addColumn<qint64>("words");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<bool>("tracks");
        // One record of 第1章.md still has its copy (a.md) and one does not (gone.md), which gives
        // 1; the two matching .bak files beside it bring the count to 3.
        QTest::newRow("primary: the one indexed copy left and two legacy copies")
            << u""_s << u"卷/第1章.md"_s << true << qint64(10) << qint64(3) << true;
        // With both paths set, the draft is the file counted: its record c.md gives 1, and no .bak
        // file here starts with 第1章_草稿_, so the copies of the primary stay out.
        QTest::newRow("draft over primary")
            << u"卷/第1章_草稿.md"_s << u"卷/第1章.md"_s << true << qint64(10) << qint64(1) << true;
        // Words alone are enough for tracksWritableFile, even with no path whose copies could be
        // counted. The next row drops the words too, and the flag turns false.
        QTest::newRow("no file, words") << u""_s << u""_s << false << qint64(5) << qint64(0) << true;
        QTest::newRow("no file, no words") << u""_s << u""_s << false << qint64(0) << qint64(0) << false;
        QTest::newRow("draft flag, no words") << u""_s << u"卷/第2章.md"_s << true << qint64(0) << qint64(0) << true;
    }

    void chapterCounts()
    {
        QFETCH(QString, draft);
        QFETCH(QString, primary);
        QFETCH(bool, hasDraft);
        QFETCH(qint64, words);
        QFETCH(qint64, count);
        QFETCH(bool, tracks);
        VaultFixture vault;
        vault.write(u"卷/第1章.md"_s);
        vault.write(u"卷/第1章_草稿.md"_s);
        vault.write(u"卷/第2章.md"_s);
        vault.write(u"卷/第1章_a.md.bak"_s);             // counts
        vault.write(u"卷/第1章_备份_20250101.bak.md"_s); // counts
        vault.write(u"卷/第1章.md.bak"_s);               // no "_" after the stem
        vault.write(u"卷/第1章_b.md"_s);                 // no ".bak"
        vault.write(u"卷/.第1章_c.md.bak"_s);            // hidden
        vault.write(u".norvelle/snapshots/a.md"_s);
        vault.write(u".norvelle/snapshots/c.md"_s);
        FileSnapshotIndex index;
        index.records = {record(u"卷/第1章.md"_s, u".norvelle/snapshots/a.md"_s),
                         record(u"卷/第1章.md"_s, u".norvelle/snapshots/gone.md"_s),
                         record(u"卷/第1章_草稿.md"_s, u".norvelle/snapshots/c.md"_s)};
        // Empty must stay empty: joined to the root, it would give the card a path where the row
        // means none.
        const auto absolute = [&](const QString &relative) {
            return relative.isEmpty() ? QString() : vault.path(relative);
        };
        const ContainerCard chapter = card(u"c"_s, absolute(draft), absolute(primary), hasDraft, words);
        const ContainerSnapshotSafety safety = containerSnapshotSafety(vault.root(), index, {chapter});
        // The index has three records, but gone.md is never written, so two copies are left. The
        // total is the same in each row, as it does not depend on the card.
        QCOMPARE(safety.projectSnapshotCount, qint64(2));
        QCOMPARE(safety.byCardID.value(u"c"_s).count, count);
        QCOMPARE(safety.byCardID.value(u"c"_s).tracksWritableFile, tracks);
        // The default made from the card alone, without root or index, has to agree with the full
        // result on this flag.
        QCOMPARE(defaultSnapshotSafety(chapter).tracksWritableFile, tracks);
    }

    void oneListingPerFolder()
    {
        VaultFixture vault;
        QList<ContainerCard> cards;
        for (int n = 1; n <= 30; ++n) {
            const QString folder = n <= 20 ? u"甲"_s : u"乙"_s;
            vault.write(folder + u"/第%1章.md"_s.arg(n));
            cards.append(card(QString::number(n), QString(), vault.path(folder + u"/第%1章.md"_s.arg(n)), true, 1));
        }
        QStringList listed;
        const ContainerSnapshotSafety safety = containerSnapshotSafety(
            vault.root(), {}, cards, {}, [&listed](const QString &folder) { listed.append(folder); });
        // Thirty cards lead to two listings, in the order in which the cards first name the
        // folders; one listing per card would give thirty entries.
        QCOMPARE(listed, (QStringList{vault.path(u"甲"_s), vault.path(u"乙"_s)}));
        QCOMPARE(safety.byCardID.size(), 30);
        QCOMPARE(safety.projectSnapshotCount, qint64(0));
    }

    // The copies of several chapters in one folder, where one stem begins
    // another's: each card counts its own.
    void copiesOfNeighbouringStems()
    {
        VaultFixture vault;
        for (const QString &name :
             {u"第1章.md"_s, u"第10章.md"_s, u"第1章_草稿.md"_s, u"第1章_a.md.bak"_s, u"第10章_a.md.bak"_s,
              u"第10章_b.bak.md"_s, u"第1章_草稿_x.md.bak"_s, u"第2章_a.md.bak"_s, u"第1章a_.md.bak"_s})
            vault.write(u"卷/"_s + name);
        // A copy belongs to a card when its name continues the stem with "_" and holds ".bak". So
        // 第1章a_.md.bak is not a copy of 第1章, since "a" follows the stem, and 第2章_a.md.bak belongs
        // to no card here.
        const QList<ContainerCard> cards = {
            card(u"1"_s, QString(), vault.path(u"卷/第1章.md"_s), true, 1),
            card(u"10"_s, QString(), vault.path(u"卷/第10章.md"_s), true, 1),
            card(u"draft"_s, vault.path(u"卷/第1章_草稿.md"_s), vault.path(u"卷/第1章.md"_s), true, 1),
            card(u"3"_s, QString(), vault.path(u"卷/第3章.md"_s), false, 0)};
        const ContainerSnapshotSafety safety = containerSnapshotSafety(vault.root(), {}, cards);
        QCOMPARE(safety.byCardID.value(u"1"_s).count, qint64(2)); // 第1章_a, 第1章_草稿_x
        QCOMPARE(safety.byCardID.value(u"10"_s).count, qint64(2));
        // 第1章_草稿_x.md.bak counts here as well as for card 1, because its name continues both
        // stems.
        QCOMPARE(safety.byCardID.value(u"draft"_s).count, qint64(1));
        QCOMPARE(safety.byCardID.value(u"3"_s).count, qint64(0));
    }

    void emptyCardsStillCountTheVault()
    {
        VaultFixture vault;
        vault.write(u".norvelle/snapshots/a.md"_s);
        FileSnapshotIndex index;
        index.records = {record(u"x.md"_s, u".norvelle/snapshots/a.md"_s)};
        // Without cards there is nothing to count per card, yet the vault total still comes out.
        // The record's original, x.md, does not exist on disk and need not.
        const ContainerSnapshotSafety safety = containerSnapshotSafety(vault.root(), index, {});
        QVERIFY(safety.byCardID.isEmpty());
        QCOMPARE(safety.projectSnapshotCount, qint64(1));
    }
};

// The .moc include has to follow because the Q_OBJECT class is defined in a .cpp; without it the
// meta-object code would be missing at link time.
QTEST_MAIN(TestContainerSnapshotSafety)
#include "tst_container_snapshot_safety.moc"
