/*
 * Checks how a hand-made chapter order is saved in the vault, read back, and used to sort and to
 * audit chapters. Tests write a BinderOrderStore with saveBinderOrder, then look at the file and
 * its backups, or ask ChaptersTopic, which must notice a rewritten file by itself. Position
 * lookup, anchors, number checks and folder keys are also called directly, with no file involved.
 * A chapter is looked up by its path first and then by anchors made from folder, number and role,
 * so an order outlives a renamed file. Comparisons are tested in both directions, because a sort
 * needs a strict order.
 */
#include <limits>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "app/Clock.h"
#include "app/JsonStore.h"
#include "app/ShellTopic.h"
#include "app/VaultRelativePath.h"
#include "chapters/BinderOrder.h"
#include "chapters/ChapterOrdering.h"
#include "chapters/ChaptersTopic.h"
#include "manuscript/ManuscriptRecords.h"
#include "manuscript/ManuscriptTopic.h"
#include "overview/BookStatusRecords.h"
#include "support/VaultFixture.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// A fixed time, since backup names contain the minute: this one gives "20250301-0942".
const QDateTime kMorning(QDate(2025, 3, 1), QTime(9, 42));

// With a number the id is the chapter identity, for example "卷#chapter-3#role-正文" for 卷/第3章.md;
// without one it is the path itself. The path is stored exactly as given, so tests can pass padded
// or blank paths.
BinderOrderEntry binderEntry(const QString &path, qint64 sortIndex, std::optional<qint64> number = std::nullopt,
                             const QString &role = u"正文"_s)
{
    return BinderOrderEntry{number ? binderChapterIdentityID(path, role, number) : path,
                            sortIndex,
                            path,
                            role,
                            number,
                            u"t"_s,
                            relativeFolderPath(path)};
}

// Sets what ordering looks at: path, number and the status 正文. The other fields keep their
// defaults.
ChapterCardRecord card(const QString &path, std::optional<qint64> number = std::nullopt)
{
    ChapterCardRecord record;
    record.relativePath = path;
    record.chapterNumber = number;
    record.status = u"正文"_s;
    return record;
}

} // namespace

// Most slots pair with a "_data" table and run once per row. Those that touch files create their
// own folder or vault, so runs share nothing.
class TestBinderOrder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void firstSaveCreatesTheStoreWithoutBackup()
    {
        QTemporaryDir root;
        BinderOrderStore store;
        store.entries.append(binderEntry(u"01_正文卷/第1章.md"_s, 10, 1));
        // A backup is asked for, but there is no earlier file to copy. The save still succeeds,
        // and the backup folder is not even created.
        QVERIFY(saveBinderOrder(store, root.path(), true));
        const ProjectVaultPaths paths(root.path());
        const auto read = readJsonStore<BinderOrderStore>(paths.binderOrderFile());
        QVERIFY(read.loaded());
        // The whole store is compared, so a field lost in writing or reading would show.
        QCOMPARE(read.value, store);
        QVERIFY(!QFileInfo::exists(paths.binderOrderBackupsFolder()));
    }

    void changedSavesKeepEachPreviousOrder()
    {
        // Holds the clock at one minute for the whole test. The backups then compete for one name,
        // which is what brings out the numbered suffixes.
        Clock::Override clock(kMorning);
        QTemporaryDir root;
        const ProjectVaultPaths paths(root.path());
        BinderOrderStore store;
        QList<QByteArray> previous;
        for (int n = 1; n <= 4; ++n) {
            // Taken before the save replaces the file. Saves 2, 3 and 4 therefore leave three
            // earlier versions, with one, two and three entries.
            if (n > 1)
                previous.append(readTestFile(paths.binderOrderFile()));
            store.entries.append(binderEntry(u"卷/第%1章.md"_s.arg(n), n * 10, n));
            QVERIFY(saveBinderOrder(store, root.path(), true));
        }
        // Saving the same order again copies nothing; without backupFirst nothing either.
        QVERIFY(saveBinderOrder(store, root.path(), true));
        store.entries.removeLast();
        // The order did change here, so the missing fourth backup is due to the last argument
        // alone.
        QVERIFY(saveBinderOrder(store, root.path(), false));

        const QStringList backups = QDir(paths.binderOrderBackupsFolder()).entryList(QDir::Files, QDir::Name);
        // The list is sorted by name, and "-" comes before ".", so the oldest backup, the one
        // without a suffix, stands last.
        QCOMPARE(backups, (QStringList{u"binder_order_20250301-0942-2.json"_s, u"binder_order_20250301-0942-3.json"_s,
                                       u"binder_order_20250301-0942.json"_s}));
        // The plain name holds the first version replaced and "-3" the last, so a later backup
        // never takes the place of an earlier one within the minute.
        QCOMPARE(readTestFile(paths.binderOrderBackupsFolder() + u"/binder_order_20250301-0942.json"_s),
                 previous.at(0));
        QCOMPARE(readTestFile(paths.binderOrderBackupsFolder() + u"/binder_order_20250301-0942-3.json"_s),
                 previous.at(2));
        // Saving without a backup still writes: the file now has three entries again.
        QCOMPARE(readJsonStore<BinderOrderStore>(paths.binderOrderFile()).value, store);
    }

    void damagedStoreIsCopiedBeforeItIsReplaced()
    {
        Clock::Override clock(kMorning);
        QTemporaryDir root;
        const ProjectVaultPaths paths(root.path());
        // JSON cut off in the middle, which cannot be parsed as a store.
        writeTestFile(paths.binderOrderFile(), "{\"entries\": [");
        // Reading a damaged order gives an empty index and leaves the file alone, so chapters can
        // still be sorted by the other rules.
        QVERIFY(loadBinderOrderIndex(root.path()).isEmpty());
        QVERIFY(saveBinderOrder(BinderOrderStore(), root.path(), true));
        // Compared byte for byte. The old content can't be parsed, so it has to be copied as a
        // file and not loaded and written again.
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
        // The first save makes no backup, so the backup folder does not exist yet and its path can
        // be taken by a file below.
        QVERIFY(saveBinderOrder(store, root.path(), true));
        const QByteArray before = readTestFile(paths.binderOrderFile());
        // A plain file at this path prevents the folder from being created, so the next backup
        // must fail.
        writeTestFile(paths.binderOrderBackupsFolder(), "a file where the folder belongs");
        store.entries.append(binderEntry(u"卷/第2章.md"_s, 20, 2));
        // The backup is a condition of the save: if the old order can't be kept, the new one is
        // refused and the caller is told.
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
        // The keys absent from the file take these values: version 1, source "manual", serial 0
        // and no operations.
        QCOMPARE(read.value.schemaVersion, 1);
        QCOMPARE(read.value.source, u"manual"_s);
        QCOMPARE(read.value.operationSerial, 0);
        QVERIFY(!read.value.lastOperation);
        QVERIFY(read.value.recentOperations.isEmpty());
        const ChapterIndexEntry nine{9, u"九"_s, u"正文"_s, u"卷/第9章.md"_s, {}};
        const ChapterIndexEntry one{1, u"一"_s, u"正文"_s, u"卷/第1章.md"_s, {}};
        // Nine comes first although 1 is smaller, because it is the one with a place in the order.
        // The stored entry has no chapter number either, and is still found.
        QVERIFY(vault.chapters().chapterEntryPrecedesInBinderOrder(nine, one));
        QVERIFY(!vault.chapters().chapterEntryPrecedesInBinderOrder(one, nine));
    }

    void swappedChaptersSurviveAReload()
    {
        VaultFixture vault;
        const ChapterIndexEntry one{1, u"一"_s, u"正文"_s, u"01_正文卷/第1章_一.md"_s, {}};
        const ChapterIndexEntry two{2, u"二"_s, u"正文"_s, u"01_正文卷/第2章_二.md"_s, {}};
        // Sorts a copy and asks the topic at each comparison, so every call works with the order
        // that is on disk by then.
        const auto sorted = [&vault](QList<ChapterIndexEntry> entries) {
            std::stable_sort(entries.begin(), entries.end(), [&vault](const auto &a, const auto &b) {
                return vault.chapters().chapterEntryPrecedesInBinderOrder(a, b);
            });
            return entries;
        };
        // No order file exists yet, so the chapter numbers decide.
        QCOMPARE(sorted({two, one}), (QList{one, two}));

        BinderOrderStore store;
        // Chapter 1 gets index 20 and chapter 2 gets 10. The entries stay in the old sequence, so
        // it is the index that counts and not the place in the list.
        store.entries = {binderEntry(one.relativePath, 20, 1), binderEntry(two.relativePath, 10, 2)};
        QVERIFY(saveBinderOrder(store, vault.root(), true));
        // Nothing tells the topic about the save; it has to notice the new file itself.
        QCOMPARE(sorted({one, two}), (QList{two, one}));
        // A fresh reader of the vault sees the same order.
        ChapterIndexOrder reloaded;
        // This reader has kept nothing from earlier calls, so its answer comes from the file.
        QVERIFY(reloaded.precedes(vault.root(), two, one));

        // Swapped back: the same topic follows the rewritten file.
        store.entries = {binderEntry(one.relativePath, 10, 1), binderEntry(two.relativePath, 20, 2)};
        // The entries differ from the previous save only in which has 10 and which has 20, so a
        // reader that kept the old index would go wrong here.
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
        // Entries with sort index 0 have no place of their own and get one from their path order.
        // Digits count by value there: 第2章 gets position 0 and 第10章 position 1, while the entry
        // with index 5 keeps its 5.
        const QList<BinderOrderEntry> zeroes{binderEntry(u"卷/第10章.md"_s, 0, 10), binderEntry(u"卷/第2章.md"_s, 0, 2),
                                             binderEntry(u"卷/第1章.md"_s, 5, 1)};
        QTest::newRow("index 0 first, by path") << zeroes << u"卷/第2章.md"_s << u"正文"_s << N(2) << N(0);
        QTest::newRow("second of the zeroes") << zeroes << u"卷/第10章.md"_s << u"正文"_s << N(10) << N(1);
        QTest::newRow("positive index") << zeroes << u"卷/第1章.md"_s << u"正文"_s << N(1) << N(5);
        // Of two entries for one path, the smaller index wins, 20 over 30. The path asked for is
        // trimmed, so its leading space and line break do no harm.
        QTest::newRow("same path: smaller position")
            << QList{binderEntry(u"卷/a.md"_s, 30), binderEntry(u"卷/a.md"_s, 20)} << u" 卷/a.md\n"_s << QString()
            << N() << N(20);
        // The new path is unknown, but the folder, number 3 and role 正文 still lead to the entry
        // saved under the old name.
        QTest::newRow("renamed file by role anchor")
            << QList{binderEntry(u"卷/第3章_旧名.md"_s, 30, 3)} << u"卷/第3章_新名.md"_s << u"正文"_s << N(3) << N(30);
        // There is no entry for the role 细纲, so the lookup goes on to the anchor without a role,
        // "卷#chapter-3", and takes the position of the 正文 entry.
        QTest::newRow("other role by chapter anchor")
            << QList{binderEntry(u"卷/第3章.md"_s, 30, 3)} << u"卷/第3章_细纲.md"_s << u"细纲"_s << N(3) << N(30);
        // Zero is a proper chapter number for an anchor, unlike in the numeric order check further
        // down, which skips it.
        QTest::newRow("chapter 0 by chapter anchor")
            << QList{binderEntry(u"卷/楔子.md"_s, 40, 0)} << u"卷/序章.md"_s << u"细纲"_s << N(0) << N(40);
        // A negative number forms no anchor, so two different paths do not meet even though both
        // carry -1.
        QTest::newRow("negative number has no anchor")
            << QList{binderEntry(u"卷/x.md"_s, 40, -1)} << u"卷/y.md"_s << u"细纲"_s << N(-1) << N();
        // The folder is part of the anchor: chapter 3 of another volume is another chapter.
        QTest::newRow("other folder") << QList{binderEntry(u"卷/第3章.md"_s, 30, 3)} << u"卷二/第3章.md"_s << u"正文"_s
                                      << N(3) << N();
        // Without a number there is no anchor, and a different path finds nothing.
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
        // Having no store at all gives an empty index, so callers need not treat a vault without
        // an order separately.
        QVERIFY(buildBinderOrderIndex(std::nullopt).isEmpty());
    }

    void anchors()
    {
        // A file at the vault root has an empty folder, so its key begins with "#".
        QCOMPARE(binderChapterKey(u"第3章.md"_s, 3), u"#chapter-3"_s);
        QCOMPARE(binderChapterKey(u"01_正文卷/第3章.md"_s, 3), u"01_正文卷#chapter-3"_s);
        // The role is trimmed before it enters the id, so stray white space does not make a second
        // identity.
        QCOMPARE(binderChapterIdentityID(u"01_正文卷/第3章.md"_s, u" 正文\n"_s, 3), u"01_正文卷#chapter-3#role-正文"_s);
        // A blank role is replaced by "file", which keeps the last part of the id from being
        // empty.
        QCOMPARE(binderChapterIdentityID(u"第3章.md"_s, u"  "_s, 3), u"#chapter-3#role-file"_s);
        // Without a number the path serves as the id, as binderEntry() also does.
        QCOMPARE(binderChapterIdentityID(u"卷/番外.md"_s, u"正文"_s, std::nullopt), u"卷/番外.md"_s);
    }

    void numericOrder_data()
    {
        QTest::addColumn<QList<BinderOrderedFile>>("files");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("path");
        // The input is already in reading order. A mismatch is a chapter followed, in the same
        // folder, by one whose number is not higher.
        QTest::newRow("5 before 3") << QList<BinderOrderedFile>{{u"01_正文卷/第05章.md"_s, 5},
                                                                {u"01_正文卷/第03章.md"_s, 3}}
                                    << qint64(1) << u"第5章排在第3章前"_s
                                    << u"01_正文卷/第05章.md -> 01_正文卷/第03章.md"_s;
        // Numbers are compared within one folder, since a new volume may start counting again.
        QTest::newRow("different folders")
            << QList<BinderOrderedFile>{{u"01_正文卷/第05章.md"_s, 5}, {u"02_第二卷/第03章.md"_s, 3}} << qint64(0)
            << QString() << QString();
        // Both steps down are counted, 5 to 3 and 3 to 2, but the summary and the paths describe
        // the first.
        QTest::newRow("5, 3, 2 keeps the first")
            << QList<BinderOrderedFile>{{u"卷/5.md"_s, 5}, {u"卷/3.md"_s, 3}, {u"卷/2.md"_s, 2}} << qint64(2)
            << u"第5章排在第3章前"_s << u"卷/5.md -> 卷/3.md"_s;
        // An equal number counts as a mismatch too: the next chapter must have a higher one.
        QTest::newRow("equal numbers") << QList<BinderOrderedFile>{{u"卷/a.md"_s, 4}, {u"卷/b.md"_s, 4}} << qint64(1)
                                       << u"第4章排在第4章前"_s << u"卷/a.md -> 卷/b.md"_s;
        // The entries between 4 and 5 take no part. If the 0 were compared, it would be reported
        // as following 4; with it skipped, 4 is followed by 5 and the count is 0.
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

    // Known chapters a, b and c (01_正文卷/第1–3章.md, found on disk); every
    // store records operation 4.
    void alignment_data()
    {
        QTest::addColumn<QList<BinderOrderEntry>>("entries");
        QTest::addColumn<BinderOrderAlignment>("expected");
        const QString a = u"01_正文卷/第1章.md"_s, b = u"01_正文卷/第2章.md"_s, c = u"01_正文卷/第3章.md"_s;
        // Builds the expected result for an active order. The operation's serial and summary are
        // the same throughout, so a row names its counts and, where needed, the first mismatch.
        const auto counts = [](qint64 entries, qint64 missing, qint64 stale, qint64 duplicates, qint64 mismatches = 0,
                               const QString &summary = {}, const QString &path = {}) {
            return BinderOrderAlignment{true,       entries, missing, stale, duplicates,
                                        mismatches, summary, path,    4,     u"移动第3章"_s};
        };
        // Three entries cover a twice and b once. The second a is the duplicate, the padded path
        // still counts as b, and c is the missing chapter.
        QTest::newRow("repeated and padded paths")
            << QList{binderEntry(a, 1), binderEntry(a, 2), binderEntry(u" "_s + b + u" "_s, 3)} << counts(3, 1, 0, 1);
        // The blank entry adds to the total of 2 but is neither stale nor a duplicate; b and c are
        // missing.
        QTest::newRow("blank path is only counted")
            << QList{binderEntry(a, 1), binderEntry(u"  "_s, 2)} << counts(2, 2, 0, 0);
        // Chapter 9 does not exist, and the other path leads out of the vault. Both count as
        // stale, and b and c are missing.
        QTest::newRow("gone file is stale")
            << QList{binderEntry(a, 1), binderEntry(u"01_正文卷/第9章.md"_s, 2), binderEntry(u"../外面.md"_s, 3)}
            << counts(3, 2, 2, 0);
        // By sort index c comes first, so 3 stands before 2: one mismatch, and a is missing.
        QTest::newRow("3 before 2 in one folder") << QList{binderEntry(c, 1, 3), binderEntry(b, 2, 2)}
                                                  << counts(2, 1, 0, 0, 1, u"第3章排在第2章前"_s, c + u" -> "_s + b);
        // The second file is not on disk, hence one stale entry and two missing chapters. Being in
        // another folder, it causes no number mismatch.
        QTest::newRow("3 before 2 in different folders")
            << QList{binderEntry(c, 1, 3), binderEntry(u"02_第二卷/第2章.md"_s, 2, 2)} << counts(2, 2, 1, 0);
        // The list begins with b, but c has the smaller sort index. The result equals that of the
        // row listing c first, so the walk follows the sort index.
        QTest::newRow("walked in entry order, not file order")
            << QList{binderEntry(b, 2, 2), binderEntry(c, 1, 3)}
            << counts(2, 1, 0, 0, 1, u"第3章排在第2章前"_s, c + u" -> "_s + b);
    }

    void alignment()
    {
        QFETCH(QList<BinderOrderEntry>, entries);
        QFETCH(BinderOrderAlignment, expected);
        VaultFixture vault;
        for (const char *chapter : {"第1章.md", "第2章.md", "第3章.md"})
            vault.write(u"01_正文卷/"_s + QString::fromUtf8(chapter), "正文");
        BinderOrderStore store;
        store.entries = entries;
        store.operationSerial = 4;
        // Gives the alignment an operation to report; its serial and summary return in the
        // expected value.
        store.lastOperation = BinderOrderOperation{u"op-4"_s, 4, u"move"_s, u"threadboard"_s, u"移动第3章"_s};
        // Saved without a backup, which these counts don't depend on.
        QVERIFY(saveBinderOrder(store, vault.root(), false));
        // The number check alone (what the filter bar asks, before any alignment) agrees with the alignment's.
        QCOMPARE(vault.chapters().binderOrderNumberMismatchCount(), int(expected.numericMismatchCount));
        QCOMPARE(vault.chapters().loadBinderOrder(), expected);
    }

    // The alignment is kept between reads, yet follows a file gone from the
    // refreshed tree, new chapter cards and a rewritten order (its number check too).
    void keptAlignmentFollowsItsInputs()
    {
        VaultFixture vault;
        const QString a = u"01_正文卷/第1章.md"_s, b = u"01_正文卷/第2章.md"_s;
        vault.write(a, "正文");
        vault.write(b, "正文");
        BinderOrderStore store;
        store.entries = {binderEntry(a, 1), binderEntry(b, 2)};
        QVERIFY(saveBinderOrder(store, vault.root(), false));
        ChaptersTopic &chapters = vault.chapters();
        QCOMPARE(chapters.loadBinderOrder().staleCount, 0);

        QVERIFY(QFile::remove(vault.path(b)));
        // The deletion shows once the tree is refreshed: b is in the order but no longer on disk,
        // so the stale count goes from 0 to 1.
        vault.vault().refreshFileTree();
        QCOMPARE(chapters.loadBinderOrder().staleCount, 1);

        // This local name hides the card() helper for the rest of the function. The draft flag and
        // word count present the chapter as one already written.
        ChapterCardRecord card;
        card.relativePath = u"01_正文卷/第3章.md"_s;
        card.hasDraft = true;
        card.wordCount = 130;
        chapters.chapterCards = QList{card};
        // The new card alone changes the answer: chapter 3 is known now but has no entry in the
        // order.
        QCOMPARE(chapters.loadBinderOrder().missingCount, 1);

        store.entries.append(binderEntry(card.relativePath, 3));
        QVERIFY(saveBinderOrder(store, vault.root(), false));
        const BinderOrderAlignment rewritten = chapters.loadBinderOrder();
        QCOMPARE(rewritten.entryCount, 3);
        QCOMPARE(rewritten.missingCount, 0);
        // Chapter 2 was deleted, and chapter 3 has a card but no file, so both entries are stale.
        // A card keeps a chapter from being unknown; it does not stand in for the file.
        QCOMPARE(rewritten.staleCount, 2);
        // None of the three entries carries a chapter number, so there is nothing to compare.
        QCOMPARE(chapters.binderOrderNumberMismatchCount(), 0);

        store.entries = {binderEntry(card.relativePath, 1, 3), binderEntry(b, 2, 2)};
        QVERIFY(saveBinderOrder(store, vault.root(), false));
        // Asked before the alignment is loaded again, so the number check has to notice the
        // rewritten file on its own. 3 now stands before 2 in one folder.
        QCOMPARE(chapters.binderOrderNumberMismatchCount(), 1);
        QCOMPARE(chapters.loadBinderOrder().numericMismatchCount, 1);
    }

    // The export preview lists the files the build left out too: a setting
    // or a skill is no chapter the order misses.
    void filesLeftOutOfTheBookAreNoMissingChapters()
    {
        VaultFixture vault;
        const QString a = u"01_正文卷/第1章.md"_s;
        vault.write(a, "正文");
        vault.write(u"01_正文卷/第2章.md"_s, "正文");
        BinderOrderStore store;
        // The order lists chapter 1 alone, so chapter 2 is the one that should be reported.
        store.entries = {binderEntry(a, 1)};
        QVERIFY(saveBinderOrder(store, vault.root(), false));
        ManuscriptBuildPreview preview;
        // Two items are in the book and two are not. Counting the whole list would report three
        // missing chapters instead of one.
        for (const auto &[path, included] : {std::pair{a, true}, std::pair{u"01_正文卷/第2章.md"_s, true},
                                             std::pair{u"00_大纲与设定/Synopsis.md"_s, false},
                                             std::pair{u"skills/book-user-style/SKILL.md"_s, false}}) {
            ManuscriptBuildPreviewItem item;
            item.relativePath = path;
            item.included = included;
            preview.items.append(item);
        }
        vault.model().manuscript().manuscriptBuildPreview = preview;
        QCOMPARE(vault.chapters().loadBinderOrder().missingCount, 1);
    }

    // Only what the book prints is a chapter the order can miss: a chapter
    // still holding its template, or a candidate draft, is none.
    void chaptersTheBookLeavesOutAreNoMissingChapters_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("missing");
        QTest::newRow("a written chapter") << u"01_正文卷/第2章.md"_s << u"雨停了，他走出城门。"_s << 1;
        // The file has a heading, a target line and the starting sentence of the template, but
        // nothing written by the author, so it does not count.
        QTest::newRow("a chapter of its template alone")
            << u"01_正文卷/第2章.md"_s << u"# 第2章\n\n> 本章字数/体量目标：3000 字\n\n正文从这里开始。\n"_s << 0;
        // The text is the same as in the first row, so the file name alone marks it as a
        // candidate.
        QTest::newRow("a candidate draft") << u"01_正文卷/第1章_候选.md"_s << u"雨停了，他走出城门。"_s << 0;
    }
    void chaptersTheBookLeavesOutAreNoMissingChapters()
    {
        QFETCH(QString, path);
        QFETCH(QString, text);
        QFETCH(int, missing);
        VaultFixture vault;
        const QString first = u"01_正文卷/第1章.md"_s;
        vault.writeText(first, u"风起了。"_s);
        vault.writeText(path, text);
        BinderOrderStore store;
        store.entries = {binderEntry(first, 1, 1)};
        QVERIFY(saveBinderOrder(store, vault.root(), false));
        // Makes the new files known, which the cards looked at below depend on.
        vault.vault().refreshFileTree();
        ChaptersTopic &chapters = vault.chapters();
        // The cards' facts (written or not) are in: the first chapter has its 字.
        const auto factsIn = [&chapters, &first] {
            // Answers false both while the first chapter has no card yet and while its card still
            // has no words.
            for (const ChapterCardRecord &card : chapters.chapterCards()) {
                if (card.relativePath == first)
                    return card.wordCount > 0;
            }
            return false;
        };
        // The word counts arrive some time after the refresh. Counting earlier could give a result
        // that does not yet know which chapters are written, so the test polls for them.
        QTRY_VERIFY(factsIn());
        QCOMPARE(chapters.loadBinderOrder().missingCount, missing);
    }

    // A move changes no file: the order's paths are not looked up on disk
    // again (a chapter removed behind the app's back shows at the next
    // refresh of the tree, as before the move).
    void moveLooksUpNoOrderedFile()
    {
        VaultFixture vault;
        const QString a = u"01_正文卷/第1章.md"_s, b = u"01_正文卷/第2章.md"_s, c = u"01_正文卷/第3章.md"_s;
        for (const QString &path : {a, b, c})
            vault.write(path, "正文");
        vault.vault().refreshFileTree();
        ChaptersTopic &chapters = vault.chapters();
        const QString volume = vault.path(u"01_正文卷"_s);
        // The move takes the folder's cards as they were shown, so they are read once here and
        // passed to both calls below.
        const QList<ContainerCard> cards = chapters.containerCards(volume);
        QCOMPARE(cards.size(), 3);
        // Stores the current sequence of the cards as the first order. This is operation 1, so the
        // move below becomes operation 2.
        chapters.lockBinderOrderToThreadboard(std::nullopt, cards);
        QCOMPARE(chapters.loadBinderOrder().staleCount, 0);

        // Removed without a refresh. If the move looked at the disk again, the stale count would
        // become 1 too early.
        QVERIFY(QFile::remove(vault.path(c)));
        chapters.moveChapterInBinderOrder(cards.at(0), volume, cards, true);
        QVERIFY(vault.model().shell().statusText().startsWith(u"Binder Order 已更新："_s));
        const BinderOrderAlignment moved = chapters.loadBinderOrder();
        QCOMPARE(moved.operationSerial, 2);
        // The serial shows that the alignment is new, while the 0 shows that what was known about
        // the files was reused.
        QCOMPARE(moved.staleCount, 0);

        vault.vault().refreshFileTree();
        QCOMPARE(chapters.loadBinderOrder().staleCount, 1);
    }

    void alignmentIsInactiveWithoutEntries_data()
    {
        QTest::addColumn<QByteArray>("file");
        // A null array stands for no file at all; alignmentIsInactiveWithoutEntries() then writes
        // nothing.
        QTest::newRow("no file") << QByteArray();
        QTest::newRow("broken") << QByteArray("{ \"entries\": [");
        // One entry without its relativePath makes the whole order unusable; the result is the
        // same as for a broken file.
        QTest::newRow("entry without its path")
            << QByteArray("{\"entries\": [{\"id\": \"x\", \"sortIndex\": 1, \"role\": \"正文\", \"title\": \"t\", "
                          "\"parentRelativePath\": \"\"}]}");
        // This file is valid and even names operation 3, but without entries the operation is not
        // reported.
        QTest::newRow("empty entries") << QByteArray(
            "{\"entries\": [], \"operationSerial\": 3, \"lastOperation\": {\"id\": \"o\", \"serial\": 3, "
            "\"kind\": \"move\", \"source\": \"threadboard\", \"summary\": \"移动\"}}");
    }

    void alignmentIsInactiveWithoutEntries()
    {
        QFETCH(QByteArray, file);
        VaultFixture vault;
        vault.write(u"01_正文卷/第1章.md"_s, "正文");
        if (!file.isNull())
            vault.write(u".norvelle/binder_order.json"_s, file);
        // The default alignment is inactive with all counts at zero. The vault does hold a
        // chapter, so an inactive order must not report it as missing.
        QCOMPARE(vault.chapters().loadBinderOrder(), BinderOrderAlignment{});
        QCOMPARE(vault.chapters().binderOrderNumberMismatchCount(), 0);
        QVERIFY(loadBinderOrderIndex(vault.root()).isEmpty());
    }

    void cardOrder_data()
    {
        QTest::addColumn<QList<BinderOrderEntry>>("binder");
        QTest::addColumn<ChapterCardRecord>("first");
        QTest::addColumn<ChapterCardRecord>("second");
        const auto none = QList<BinderOrderEntry>();
        // The numbers decide. Compared as plain text, 第10章 would come before 第2章.
        QTest::newRow("2 before 10 in one folder") << none << card(u"卷/第2章.md"_s, 2) << card(u"卷/第10章.md"_s, 10);
        // A card with a position goes before one without, whatever their numbers.
        QTest::newRow("positioned before unpositioned")
            << QList{binderEntry(u"卷/第9章.md"_s, 10, 9)} << card(u"卷/第9章.md"_s, 9) << card(u"卷/第1章.md"_s, 1);
        // The old path no longer matches, so chapter 3 is found through its folder and number. Its
        // 5 then goes before the 8 of chapter 1.
        QTest::newRow("chapter key after a rename")
            << QList{binderEntry(u"卷/第3章_旧.md"_s, 5, 3), binderEntry(u"卷/第1章.md"_s, 8, 1)}
            << card(u"卷/第3章_新.md"_s, 3) << card(u"卷/第1章.md"_s, 1);
        // Position 0 and 1 by path order, against the numbers.
        QTest::newRow("sortIndex 0 takes its place in path order")
            << QList{binderEntry(u"卷/b.md"_s, 0, 1), binderEntry(u"卷/a.md"_s, 0, 9)} << card(u"卷/a.md"_s, 9)
            << card(u"卷/b.md"_s, 1);
        // The second volume starts again at chapter 1, so the folders must be compared before the
        // chapter numbers.
        QTest::newRow("folder key [1,1] before [1,2]")
            << none << card(u"01_正文卷/第一卷/第5章.md"_s, 5) << card(u"01_正文卷/第二卷/第1章.md"_s, 1);
        // Everything else is equal, so the exact path decides, with "A" before "a". If both
        // directions were false here, the order of the two would depend on the input.
        QTest::newRow("equal positions, paths differing in case")
            << QList{binderEntry(u"卷/a.md"_s, 1), binderEntry(u"卷/A.md"_s, 1)} << card(u"卷/A.md"_s)
            << card(u"卷/a.md"_s);
    }

    void cardOrder()
    {
        QFETCH(QList<BinderOrderEntry>, binder);
        QFETCH(ChapterCardRecord, first);
        QFETCH(ChapterCardRecord, second);
        VaultFixture vault;
        BinderOrderStore store;
        store.entries = binder;
        QVERIFY(saveBinderOrder(store, vault.root(), false));
        ChaptersTopic &chapters = vault.chapters();
        QVERIFY(chapters.chapterCardBinderPrecedes(first, second));
        QVERIFY(!chapters.chapterCardBinderPrecedes(second, first));
        // Starts in the wrong order, so a sort that does nothing fails.
        QList<ChapterCardRecord> cards{second, first};
        chapters.sortChapterCardsByBinderOrder(cards);
        QCOMPARE(cards, (QList{first, second}));
    }

    // An entry whose path is gone and that carries no number is found only by
    // its chapter identity id, which needs the card's role.
    void cardOrderFindsTheRoleTheBoardLacks()
    {
        VaultFixture vault;
        BinderOrderStore store;
        // The id is the one link left: the path is the old one, and without a number the entry
        // offers no anchor of folder and chapter.
        store.entries = {BinderOrderEntry{u"01_正文卷#chapter-5#role-正文"_s, 1, u"01_正文卷/第5章_旧.md"_s, u"正文"_s,
                                          std::nullopt, u"五"_s, u"01_正文卷"_s},
                         binderEntry(u"01_正文卷/第1章.md"_s, 2, 1)};
        QVERIFY(saveBinderOrder(store, vault.root(), false));
        const ChapterCardRecord five = card(u"01_正文卷/第5章_新.md"_s, 5);
        const ChapterCardRecord one = card(u"01_正文卷/第1章.md"_s, 1);
        QList<ChapterCardRecord> cards{one, five};
        // The topic's sort knows the card's role 正文 and can rebuild that id, so chapter 5 gets
        // position 1 and goes before chapter 1 with 2.
        vault.chapters().sortChapterCardsByBinderOrder(cards);
        QCOMPARE(cards, (QList{five, one}));
        const BinderOrderIndex &index = vault.chapters().chapterIndexOrder.binderIndex(vault.root());
        // boardOrder() receives paths and numbers but no roles, so it can't find chapter 5.
        // Chapter 1 has a position and comes first. The result lists indexes into the input, hence
        // 1, then 0.
        QCOMPARE(boardOrder(index, {{five.relativePath, 5}, {one.relativePath, 1}}), (QList<qsizetype>{1, 0}));
    }

    // Many cards on few positions: the sort stays stable and in bounds.
    void manyCardsOnRepeatedPositions()
    {
        VaultFixture vault;
        BinderOrderStore store;
        QList<ChapterCardRecord> cards;
        // The 200 entries repeat 14 paths, differing in the case of one letter and a digit, with
        // sort indexes 0 to 2 and numbers 0 to 4. Ties, duplicates and the special index 0 all
        // meet here.
        for (int i = 0; i < 200; ++i) {
            const QString path = (i % 2 ? u"卷/Ch%1.md"_s : u"卷/ch%1.md"_s).arg(i % 7);
            store.entries.append(binderEntry(path, i % 3, i % 5));
            cards.append(card(path, i % 5));
        }
        QVERIFY(saveBinderOrder(store, vault.root(), false));
        QList<ChapterCardRecord> sorted = cards;
        vault.chapters().sortChapterCardsByBinderOrder(sorted);
        QCOMPARE(sorted.size(), cards.size());
        // No card may precede the one placed before it. Equal neighbours pass, as neither precedes
        // the other.
        for (qsizetype i = 1; i < sorted.size(); ++i)
            QVERIFY(!vault.chapters().chapterCardBinderPrecedes(sorted[i], sorted[i - 1]));
    }

    void readingOrder_data()
    {
        QTest::addColumn<QList<BinderOrderEntry>>("binder");
        QTest::addColumn<ChapterIndexEntry>("first");
        QTest::addColumn<ChapterIndexEntry>("second");
        // The role is a parameter because reading order, unlike the card order above, can hold
        // several roles of one chapter.
        const auto e = [](const QString &path, qint64 number, const QString &role = u"正文"_s) {
            return ChapterIndexEntry{number, u"t"_s, role, path, {}};
        };
        QTest::newRow("listed before unlisted")
            << QList{binderEntry(u"卷/第9章.md"_s, 10, 9)} << e(u"卷/第9章.md"_s, 9) << e(u"卷/第1章.md"_s, 1);
        // The first volume is read to its end before the second begins, so its chapter 3 goes
        // before the other's chapter 1.
        QTest::newRow("volume folders before numbers")
            << QList<BinderOrderEntry>() << e(u"01_正文卷/第一卷/第3章.md"_s, 3)
            << e(u"01_正文卷/第二卷/第1章.md"_s, 1);
        QTest::newRow("2 before 10") << QList<BinderOrderEntry>() << e(u"卷/第2章.md"_s, 2) << e(u"卷/第10章.md"_s, 10);
        // Both are chapter 3, so the file names decide, and there 9 comes before 10 because runs
        // of digits are compared by value.
        QTest::newRow("digit runs by value")
            << QList<BinderOrderEntry>() << e(u"卷/第3章_草稿9.md"_s, 3) << e(u"卷/第3章_草稿10.md"_s, 3);
        // A file at the root has an empty folder key, which sorts before any other, so chapter 5
        // comes before chapter 1 of a numbered folder.
        QTest::newRow("vault root before numbered folders")
            << QList<BinderOrderEntry>() << e(u"第5章.md"_s, 5) << e(u"01_正文卷/第1章.md"_s, 1);
        // Path and number are the same, which leaves the role to decide: 细纲 is read before 正文.
        QTest::newRow("same file, roles in order")
            << QList<BinderOrderEntry>() << e(u"卷/第3章.md"_s, 3, u"细纲"_s) << e(u"卷/第3章.md"_s, 3, u"正文"_s);
        // Both files share the anchor "卷#chapter-3", which would give them one position. Looking
        // up each with its own role first keeps them apart, at 10 and 20.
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
        // Built in memory from the store, so this comparison needs no vault and no file.
        const BinderOrderIndex index = buildBinderOrderIndex(store);
        QVERIFY(chapterIndexEntryPrecedes(index, first, second));
        QVERIFY(!chapterIndexEntryPrecedes(index, second, first));
    }

    void boardPutsUnnumberedChaptersLast()
    {
        const BinderOrderIndex none;
        // With an empty index nothing has a position, and a chapter with a number goes before one
        // without.
        QVERIFY(binderChapterPrecedes(none, u"卷/第10章.md"_s, 10, u"卷/番外.md"_s, std::nullopt));
        QVERIFY(!binderChapterPrecedes(none, u"卷/番外.md"_s, std::nullopt, u"卷/第10章.md"_s, 10));
        // Each numbered folder adds one number: 01 gives 1, 第二卷 gives 2 and 3部 gives 3. 杂 has none
        // and adds nothing, and the file name is not part of the key.
        QCOMPARE(folderNumberKey(u"01_正文卷/第二卷/3部/杂/第1章.md"_s), (QList<qint64>{1, 2, 3}));
    }

    void folderNumberKeys_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QList<qint64>>("key");
        // The title after the volume number does not disturb the reading of 第一卷.
        QTest::newRow("volume in a manuscript folder") << u"01_正文卷/第一卷 风起/第3章.md"_s << QList<qint64>{1, 1};
        // No folder, so an empty key, which compareFolderNumberKeys() puts first.
        QTest::newRow("at the root") << u"第3章.md"_s << QList<qint64>{};
        // A top folder without a number follows the numbered volumes, as in the root list.
        QTest::newRow("numeral without 第")
            << u"卷三/第3章.md"_s << QList<qint64>{std::numeric_limits<qint64>::max()};
        // Chinese numerals are read by value: 十二 gives 12 and not 10 followed by 2.
        QTest::newRow("chinese volume") << u"第十二卷/第3章.md"_s << QList<qint64>{12};
        QTest::newRow("a single digit") << u"1_卷一/第3章.md"_s << QList<qint64>{1};
        // Below the top level a folder without a number is left out of the key, whereas at the top
        // it gets the largest possible value, as in the 卷三 row.
        QTest::newRow("a folder without a number below a volume") << u"02_第二卷/番外/第3章.md"_s << QList<qint64>{2};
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
        // When one key is the beginning of the other, the shorter goes first, so files directly in
        // a volume precede those in its numbered subfolders.
        QTest::newRow("prefix first") << QList<qint64>{1} << QList<qint64>{1, 2} << -1;
        // 2 against 1 settles it at the first place; the greater length of the other key no longer
        // matters.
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
        // Swapping the arguments must turn the sign round, and equal keys must give 0 both ways;
        // sorting by this result depends on it.
        QCOMPARE(compareFolderNumberKeys(b, a), -order);
    }
};

// No widgets are used here, so a QCoreApplication is enough. It still provides the event loop that
// the polling for card facts needs.
QTEST_GUILESS_MAIN(TestBinderOrder)
#include "tst_binder_order.moc"
