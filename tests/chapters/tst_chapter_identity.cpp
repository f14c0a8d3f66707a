/*
 * Checks that a chapter keeps one identifier while its file is renamed, moved, edited, removed or
 * brought back. Most tests fill a temporary vault, reconcile a list of chapters against its
 * identity store, change something, reconcile again and compare the returned store with the one
 * read back from disk. A replaced clock fixes the time stamps, so a rewrite of the store shows up
 * in its stamps as well as in its file. The later tests set index runs, manuscript builds and
 * background runs against the same store, ending with two racing threads and a child process that
 * quits early.
 */
#include <atomic>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "BuildPaths.h"
#include "app/Clock.h"
#include "app/FileContentCache.h"
#include "app/JsonStore.h"
#include "app/NaturalOrder.h"
#include "chapters/ChapterIdentity.h"
#include "support/TestApp.h"
#include "vault/ProjectVaultPaths.h"

using namespace Qt::StringLiterals;

namespace {

// The start time of most tests. Expected stamps are worked out from it: 600 seconds later reads
// 09:52, 3600 seconds later 10:42. It also gives the 20250301-0942 suffix of a set-aside store, so
// a change here means changing those texts too.
const QDateTime kMorning(QDate(2025, 3, 1), QTime(9, 42));

// A project folder on disk that lasts as long as the object: the QTemporaryDir member deletes it
// with its contents on destruction. The methods are const because they change the disk and not the
// object, which lets lambdas take a const Vault and still write files.
class Vault
{
public:
    QString root() const { return m_dir.path(); }
    QString path(const QString &relative) const { return m_dir.filePath(relative); }
    QString storePath() const { return ProjectVaultPaths(root()).chapterIdentityFile(); }
    void write(const QString &relative, const QByteArray &bytes) const { writeTestFile(path(relative), bytes); }
    // Makes the target folder first, since QFile::rename creates none and would fail for a move
    // into a new volume. The result has to be checked by the caller: rename also refuses to
    // replace another file that is already there.
    bool move(const QString &from, const QString &to) const
    {
        QDir().mkpath(QFileInfo(path(to)).absolutePath());
        return QFile::rename(path(from), path(to));
    }
    ChapterIdentityReconciliation reconcile(const QList<ChapterIndexEntry> &entries,
                                            const QString &source = u"chapter_index"_s) const
    {
        return reconcileChapterIdentityStore(root(), entries, source);
    }
    // Reads the file afresh on each call and gives nullopt when it is missing or cannot be loaded.
    // Comparing this with std::optional(result.store) therefore checks two things at once: that
    // the file is readable and that it holds exactly what the run returned.
    std::optional<ChapterIdentityStore> stored() const
    {
        auto read = readJsonStore<ChapterIdentityStore>(storePath());
        return read.loaded() ? std::optional(read.value) : std::nullopt;
    }

private:
    QTemporaryDir m_dir;
};

// Takes the path first, while ChapterIndexEntry is filled by position as number, title, role,
// path. The role defaults to 正文, the body of a chapter, so only companion files have to name
// theirs.
ChapterIndexEntry entry(const QString &path, qint64 number, const QString &title, const QString &role = u"正文"_s)
{
    return ChapterIndexEntry{number, title, role, path, u"2025-03-01 09:42"_s};
}

} // namespace

// Qt Test runs each slot as a test and feeds a slot named x with the rows of x_data, read through
// QFETCH by column name. A failed QCOMPARE or QVERIFY returns from the slot, so a check of
// records.size() also guards the first() or at() that follows it.
class TestChapterIdentity : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The lookup table answers as the lookup: the first record that knows a
    // path as its path, a related path or an alias.
    void pathLookupTableAnswersAsTheLookup()
    {
        // The records overlap on purpose: 第2章.md is an alias of a and the main path of b, and
        // 第1章.md is the main path of a and a related path of c. The order of the records decides,
        // not the kind of match, so both paths lead to a.
        QList<ChapterIdentityRecord> records(3);
        records[0].id = u"a"_s;
        records[0].relativePath = u"卷/第1章.md"_s;
        records[0].aliases = {u"卷/第2章.md"_s};
        records[1].id = u"b"_s;
        records[1].relativePath = u"卷/第2章.md"_s;
        records[1].relatedRelativePaths = {u"卷/第2章_细纲.md"_s};
        records[2].id = u"c"_s;
        records[2].relatedRelativePaths = {u"卷/第1章.md"_s, QString()};
        const QHash<QString, QString> table = chapterIdentityIDsByPath(records);
        for (const QString &path : {u"卷/第1章.md"_s, u"卷/第2章.md"_s, u"卷/第2章_细纲.md"_s, u"卷/第9章.md"_s, QString()})
            QCOMPARE(table.value(path), chapterIdentityIDForPath(path, records));
        QCOMPARE(table.value(u"卷/第2章.md"_s), u"a"_s);
        // The loop above cannot show this: value() gives an empty string for a missing key as well
        // as for an empty one. Record c lists an empty related path, which must not become a key.
        QVERIFY(!table.contains(QString()));
    }

    void firstReconciliationRecordsTheChapter()
    {
        Clock::Override clock(kMorning);
        Vault vault;
        vault.write(u"01_正文卷/第3章_雨夜.md"_s, "正文");
        const auto result = vault.reconcile({entry(u"01_正文卷/第3章_雨夜.md"_s, 3, u"雨夜"_s)});
        QVERIFY(result.status.isEmpty());
        QCOMPARE(result.store.records.size(), 1);
        const ChapterIdentityRecord &record = result.store.records.first();
        QVERIFY(record.id.startsWith(u"chapter-"_s));
        // The prefix "chapter-" has 8 characters and is followed by 16 more, 24 in all.
        QCOMPARE(record.id.size(), 8 + 16);
        QCOMPARE(record.containerRelativePath, u"01_正文卷"_s);
        QCOMPARE(record.contentDigest.size(), 16);
        QCOMPARE(record.createdAt, u"2025-03-01 09:42"_s);
        QCOMPARE(record.source, u"chapter_index"_s);
        QVERIFY(record.isPresent);
        // What the caller gets back is also what was saved, field by field.
        QCOMPARE(vault.stored(), std::optional(result.store));
    }

    // A chapter that is a named pipe is read as no content, at once.
    void namedPipeAsAChapterDoesNotBlock()
    {
        // Opening a pipe for reading normally waits until someone opens it for writing, and nobody
        // does here. A reconciliation that opened the chapter like a plain file would hang instead
        // of failing a check.
        Vault vault;
        // mkfifo creates no parent folders, so the volume folder has to exist first.
        QDir().mkpath(vault.path(u"01_正文卷"_s));
        QCOMPARE(::mkfifo(QFile::encodeName(vault.path(u"01_正文卷/第3章_雨夜.md"_s)).constData(), 0600), 0);
        const auto result = vault.reconcile({entry(u"01_正文卷/第3章_雨夜.md"_s, 3, u"雨夜"_s)});
        QCOMPARE(result.store.records.size(), 1);
    }

    // Each row takes away some of the clues that tie a chapter to its record. A rename changes
    // path and title but keeps number and content; a move changes only the folder; the third row
    // changes file name and content and keeps number, title and folder; the last changes the
    // content alone.
    void chapterKeepsItsIdentity_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("beforeTitle");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("afterTitle");
        QTest::addColumn<QByteArray>("newContent"); // empty: unchanged
        QTest::newRow("renamed in its folder")
            << u"01_正文卷/第3章_雨夜.md"_s << u"雨夜"_s << u"01_正文卷/第3章_夜雨.md"_s << u"夜雨"_s << QByteArray();
        QTest::newRow("moved to another volume")
            << u"01_正文卷/第3章_雨夜.md"_s << u"雨夜"_s << u"02_第二卷/第3章_雨夜.md"_s << u"雨夜"_s << QByteArray();
        QTest::newRow("renamed and rewritten")
            << u"01_正文卷/第3章_雨夜.md"_s << u"雨夜"_s << u"01_正文卷/第03章_雨夜.md"_s << u"雨夜"_s
            << QByteArray("改写后的正文");
        QTest::newRow("rewritten in place") << u"01_正文卷/第3章_雨夜.md"_s << u"雨夜"_s << u"01_正文卷/第3章_雨夜.md"_s
                                            << u"雨夜"_s << QByteArray("改写后的正文");
    }

    void chapterKeepsItsIdentity()
    {
        QFETCH(QString, before);
        QFETCH(QString, beforeTitle);
        QFETCH(QString, after);
        QFETCH(QString, afterTitle);
        QFETCH(QByteArray, newContent);
        Clock::Override clock(kMorning);
        Vault vault;
        vault.write(before, "夜里下起了雨。");
        // A second chapter gives the matching something to get wrong: with a single record, a
        // chapter could be joined to it without any real comparison.
        vault.write(u"01_正文卷/第4章_天晴.md"_s, "天晴了。");
        const ChapterIndexEntry other = entry(u"01_正文卷/第4章_天晴.md"_s, 4, u"天晴"_s);
        const auto first = vault.reconcile({entry(before, 3, beforeTitle), other});
        const QString id = chapterIdentityIDForPath(before, first.store.records);
        QVERIFY(!id.isEmpty());

        if (after != before)
            QVERIFY(vault.move(before, after));
        // Written after the move and to the new path, so the row that is both renamed and
        // rewritten ends with one file that has neither its old name nor its old text.
        if (!newContent.isEmpty())
            vault.write(after, newContent);
        // The chapters are listed in the opposite order this time. Chapter 3 must still be the
        // first record below, so the order of the store does not follow the order of the entries.
        const auto second = vault.reconcile({other, entry(after, 3, afterTitle)});

        QCOMPARE(second.store.records.size(), 2);
        QCOMPARE(chapterIdentityIDForPath(after, second.store.records), id);
        // The old path keeps leading to the chapter.
        QCOMPARE(chapterIdentityIDForPath(before, second.store.records), id);
        const ChapterIdentityRecord &record = second.store.records.first();
        QCOMPARE(record.id, id);
        QCOMPARE(record.relativePath, after);
        QVERIFY(record.isPresent);
        // A path becomes an alias only when the chapter has left it. For the row rewritten in
        // place the list stays empty, since the current path is not its own alias.
        QCOMPARE(record.aliases, after == before ? QStringList() : QStringList{before});
        QCOMPARE(vault.stored(), std::optional(second.store));
    }

    void companionFilesFormOneChapter()
    {
        Clock::Override clock(kMorning);
        Vault vault;
        const QString body = u"01_正文卷/第3章_雨夜.md"_s;
        const QString outline = u"01_正文卷/第3章_雨夜_细纲.md"_s;
        const QString handoff = u"01_正文卷/第3章_雨夜_交接记录.md"_s;
        // The body comes last in the list and is still chosen as the record's path and role. None
        // of the three files is written to disk: the grouping works from the entries alone.
        const auto result = vault.reconcile({entry(handoff, 3, u"雨夜"_s, u"交接记录"_s),
                                             entry(outline, 3, u"雨夜"_s, u"细纲"_s), entry(body, 3, u"雨夜"_s)});
        QCOMPARE(result.store.records.size(), 1);
        const ChapterIdentityRecord &record = result.store.records.first();
        QCOMPARE(record.relativePath, body);
        QCOMPARE(record.role, u"正文"_s);
        // The related paths include the body itself, while the aliases are the same list without
        // it. Sorting the expected list with NaturalOrder ties the test to the store's ordering
        // rule and not to one written-out order.
        QStringList related{body, outline, handoff};
        NaturalOrder::sort(related);
        QCOMPARE(record.relatedRelativePaths, related);
        related.removeOne(body);
        QCOMPARE(record.aliases, related);
        // Files that could not be read give no digest at all.
        QVERIFY(record.contentDigest.isEmpty());
    }

    // The first row shares number and title across two folders and gives two records, so the
    // folder is part of what makes a chapter. The second puts two files of one folder and number
    // together and gives one record, whose role shows which file was chosen.
    void separateGroups_data()
    {
        QTest::addColumn<QList<ChapterIndexEntry>>("entries");
        QTest::addColumn<int>("records");
        QTest::newRow("same number, two folders")
            << QList{entry(u"01_正文卷/第3章.md"_s, 3, u"第3章"_s), entry(u"02_第二卷/第3章.md"_s, 3, u"第3章"_s)} << 2;
        QTest::newRow("role with a trailing blank is no body")
            << QList{entry(u"卷/第3章.md"_s, 3, u"a"_s, u"正文 "_s), entry(u"卷/第3章_细纲.md"_s, 3, u"a"_s, u"细纲"_s)}
            << 1;
    }

    void separateGroups()
    {
        QFETCH(QList<ChapterIndexEntry>, entries);
        QFETCH(int, records);
        Vault vault;
        const auto result = vault.reconcile(entries);
        QCOMPARE(result.store.records.size(), records);
        // Only the second row expects one record. Its role "正文 " ends in a blank and is compared
        // as it stands, so it gets no rank as a body and 细纲 wins.
        if (records == 1) // the outline outranks a role that is not exactly 正文
            QCOMPARE(result.store.records.first().role, u"细纲"_s);
    }

    void absentChapterComesBackWithItsIdentity()
    {
        Vault vault;
        const QString path = u"01_正文卷/第5章_归来.md"_s;
        vault.write(path, "归来");
        ChapterIdentityReconciliation first;
        {
            Clock::Override clock(kMorning);
            first = vault.reconcile({entry(path, 5, u"归来"_s)});
        }
        {
            Clock::Override clock(kMorning.addSecs(3600));
            // An empty list means that no chapter was found, not that the store should be emptied.
            // The record stays with isPresent false; updatedAt moves to 10:42, when the absence
            // was noticed, and lastSeenAt stays at 09:42, when the chapter was last there.
            const auto gone = vault.reconcile({});
            QCOMPARE(gone.store.records.size(), 1);
            QVERIFY(!gone.store.records.first().isPresent);
            QCOMPARE(gone.store.records.first().updatedAt, u"2025-03-01 10:42"_s);
            QCOMPARE(gone.store.records.first().lastSeenAt, u"2025-03-01 09:42"_s);
            QCOMPARE(vault.stored(), std::optional(gone.store));
        }
        Clock::Override clock(kMorning.addSecs(7200));
        const auto back = vault.reconcile({entry(path, 5, u"归来"_s)});
        QCOMPARE(back.store.records.size(), 1);
        // The identifier and createdAt come from the kept record. Had the absent record been
        // dropped, the chapter would come back with a createdAt of 11:42.
        QCOMPARE(back.store.records.first().id, first.store.records.first().id);
        QCOMPARE(back.store.records.first().createdAt, u"2025-03-01 09:42"_s);
        QVERIFY(back.store.records.first().isPresent);
    }

    // A later run that finds every chapter as the store has it would change
    // only the run's time stamps: the store stays as it is, file and stamps.
    void unchangedFilesLeaveTheStoreAsItIs()
    {
        Vault vault;
        vault.write(u"卷/第1章.md"_s, "一");
        vault.write(u"卷/第2章.md"_s, "二");
        // Listed with chapter 2 first, while the store puts chapter 1 first. This keeps the
        // comparison below from passing only because the input happened to be in store order.
        const QList entries{entry(u"卷/第2章.md"_s, 2, u"b"_s), entry(u"卷/第1章.md"_s, 1, u"a"_s)};
        ChapterIdentityStore first;
        {
            Clock::Override clock(kMorning);
            first = vault.reconcile(entries).store;
        }
        QCOMPARE(first.records.first().chapterNumber, std::optional<qint64>(1));
        // The file's stamp is taken beside its content because a rewrite with equal content would
        // leave stored() the same. Comparing both shows that the file was not touched at all.
        const std::optional<FileStamp> written = fileStampOf(vault.storePath());
        QVERIFY(written);
        Clock::Override clock(kMorning.addSecs(600));
        QCOMPARE(vault.reconcile(entries).store, first);
        QCOMPARE(fileStampOf(vault.storePath()), written);
        QCOMPARE(vault.stored(), std::optional(first));

        // Anything else that changes is written with the run's stamps.
        vault.write(u"卷/第2章.md"_s, "二二");
        // Chapter 2 alone was edited, yet the untouched record of chapter 1 also gets a lastSeenAt
        // of 09:52. Once a run writes, it stamps all it has seen; until then, the stamps of the
        // earlier run stand.
        const ChapterIdentityStore changed = vault.reconcile(entries).store;
        QCOMPARE(changed.updatedAt, u"2025-03-01 09:52"_s);
        QCOMPARE(changed.records.at(1).updatedAt, u"2025-03-01 09:52"_s);
        QCOMPARE(changed.records.at(0).lastSeenAt, u"2025-03-01 09:52"_s);
        QCOMPARE(vault.stored(), std::optional(changed));
    }

    // The background run at each launch: an unchanged book is left as it
    // is; a chapter changed since is reconciled as ever.
    void backgroundRunsSeeEveryChangeAndWriteNothingElse()
    {
        Vault vault;
        vault.write(u"卷/第1章.md"_s, "一");
        vault.write(u"卷/第2章.md"_s, "二");
        const QList entries{entry(u"卷/第1章.md"_s, 1, u"a"_s), entry(u"卷/第2章.md"_s, 2, u"b"_s)};
        // Waits for the file stamps of both chapters to count as settled before a launch, so that
        // the result does not hang on how recently the test wrote them. Each stamp is dereferenced
        // unchecked, so both files must exist when this is called.
        const auto settled = [&vault] {
            for (const QString &file : {u"卷/第1章.md"_s, u"卷/第2章.md"_s}) {
                if (!fileStampOf(vault.path(file))->isSettled())
                    return false;
            }
            return true;
        };
        // Plays one program start: the cached state of the vault is forgotten, then the background
        // run is started and waited for. The wait must stay inside this lambda, since the clock
        // override and the context object end with it and the run needs both. The outcome is read
        // from the store on disk.
        const auto launch = [&](const QDateTime &at) {
            FileContentCache::forgetVault(vault.root());
            Clock::Override clock(at);
            QObject context;
            reconcileChapterIdentityStoreInBackground(&context, vault.root(), entries, u"chapter_index"_s, {});
            waitForBackgroundChapterIdentityReconciliations();
        };
        QTRY_VERIFY(settled());
        launch(kMorning);
        const std::optional<ChapterIdentityStore> first = vault.stored();
        QVERIFY(first);
        const std::optional<FileStamp> written = fileStampOf(vault.storePath());

        launch(kMorning.addSecs(600));
        QCOMPARE(vault.stored(), first);
        QCOMPARE(fileStampOf(vault.storePath()), written);

        vault.write(u"卷/第2章.md"_s, "二二");
        QTRY_VERIFY(settled());
        launch(kMorning.addSecs(1200));
        const std::optional<ChapterIdentityStore> changed = vault.stored();
        QVERIFY(changed);
        // The launch is 1200 seconds after 09:42. The launch in between, at 09:52, must have left
        // no trace in the store.
        QCOMPARE(changed->updatedAt, u"2025-03-01 10:02"_s);
        QVERIFY(changed->records.at(1).contentDigest != first->records.at(1).contentDigest);
        QCOMPARE(changed->records.at(0).contentDigest, first->records.at(0).contentDigest);
        // The cache is reached through a static call and outlives the vault object, so its entries
        // for this folder are dropped before the folder goes.
        FileContentCache::forgetVault(vault.root());
    }

    void oneRecordIsClaimedByOneChapter()
    {
        Clock::Override clock(kMorning);
        Vault vault;
        vault.write(u"01_正文卷/第3章_雨夜.md"_s, "同样的正文");
        const QString id =
            vault.reconcile({entry(u"01_正文卷/第3章_雨夜.md"_s, 3, u"雨夜"_s)}).store.records.first().id;
        vault.write(u"02_第二卷/第3章_雨夜.md"_s, "同样的正文");
        // The copy has the same content, number and title as the original and is listed first, so
        // a match by any of these in list order would hand it the identifier. The chapter still at
        // the recorded path has the better claim, and the copy gets a new record.
        const auto copied = vault.reconcile(
            {entry(u"02_第二卷/第3章_雨夜.md"_s, 3, u"雨夜"_s), entry(u"01_正文卷/第3章_雨夜.md"_s, 3, u"雨夜"_s)});
        QCOMPARE(copied.store.records.size(), 2);
        QCOMPARE(chapterIdentityIDForPath(u"01_正文卷/第3章_雨夜.md"_s, copied.store.records), id);
        QVERIFY(chapterIdentityIDForPath(u"02_第二卷/第3章_雨夜.md"_s, copied.store.records) != id);
    }

    void newChapterNeverTakesOverAClaimedIdentity()
    {
        // Chapter 3 is renumbered to 2 (found by its content); a fresh chapter
        // 3 with the old name would be given the very identifier of the first.
        Clock::Override clock(kMorning);
        Vault vault;
        const QString old = u"01_正文卷/第3章_雨夜.md"_s;
        vault.write(old, "原来的第三章");
        const QString id = vault.reconcile({entry(old, 3, u"雨夜"_s)}).store.records.first().id;
        // The move has to come before the write: the new text goes to the path that the old
        // chapter has just left, and in the other order it would replace the content by which the
        // chapter is found.
        QVERIFY(vault.move(old, u"01_正文卷/第2章_雨夜.md"_s));
        vault.write(old, "新写的第三章");
        // The new chapter 3 matches the stored record by path, number and title, and is listed
        // first. The record still goes to chapter 2, which has its content. In the row "rewritten
        // in place" the path is enough, because no other chapter there holds the old text.
        const auto result =
            vault.reconcile({entry(old, 3, u"雨夜"_s), entry(u"01_正文卷/第2章_雨夜.md"_s, 2, u"雨夜"_s)});
        QCOMPARE(result.store.records.size(), 2);
        // Records are ordered by chapter number, so the renumbered chapter 2 stands at 0 and the
        // fresh chapter 3 at 1.
        QCOMPARE(result.store.records.at(0).id, id);
        QCOMPARE(result.store.records.at(0).chapterNumber, std::optional<qint64>(2));
        QVERIFY(result.store.records.at(1).id != id);
        QVERIFY(result.store.records.at(1).id.startsWith(u"chapter-"_s));
    }

    void duplicateIdentifiersKeepTheFirstRecord()
    {
        Clock::Override clock(kMorning);
        Vault vault;
        // Builds a record with a fixed identifier, so two calls give two records that differ only
        // in their paths. The fields are filled by position: a field added to or moved within
        // ChapterIdentityRecord has to be followed here.
        const auto record = [](const QString &path) {
            return ChapterIdentityRecord{
                u"chapter-0000000000000001"_s, path, u"t"_s, u"正文"_s,          7,   u"卷"_s, {path}, {}, {},
                u"2025-01-01 08:00"_s,         {},   {},     u"chapter_index"_s, true};
        };
        // Written straight to the store file, since a reconciliation would not produce two records
        // with one identifier.
        QVERIFY(writeJSONFile(
            ChapterIdentityStore{1, {}, u"chapter_index"_s, {record(u"卷/第7章.md"_s), record(u"卷/x.md"_s)}},
            vault.storePath()));
        // With no entries, the run works on the stored records alone. The later duplicate, 卷/x.md,
        // is dropped, and the one that stays is marked absent although it was saved as present.
        const auto result = vault.reconcile({});
        QCOMPARE(result.store.records.size(), 1);
        QCOMPARE(result.store.records.first().relativePath, u"卷/第7章.md"_s);
        QVERIFY(!result.store.records.first().isPresent);
    }

    // Three ways to be unreadable: JSON that breaks off inside an array, well-formed JSON with a
    // record that lacks a key, and bytes that cannot occur in UTF-8. The second shows that a store
    // is not taken over with a missing value filled in.
    void damagedStoreIsKeptAndRebuilt_data()
    {
        QTest::addColumn<QByteArray>("damaged");
        QTest::newRow("not JSON") << QByteArray("{\"schemaVersion\": 1, \"records\": [");
        QTest::newRow("record without isPresent")
            << QByteArray(R"({"schemaVersion": 1, "updatedAt": "", "source": "compile", "records": [{"id": "chapter-1",
                "relativePath": "卷/第1章.md", "title": "t", "role": "正文", "containerRelativePath": "卷",
                "relatedRelativePaths": [], "aliases": [], "contentDigest": "", "createdAt": "", "updatedAt": "",
                "lastSeenAt": "", "source": "compile"}]})");
        QTest::newRow("not UTF-8") << QByteArray("{\"source\": \"\xff\xfe\"}");
    }

    void damagedStoreIsKeptAndRebuilt()
    {
        QFETCH(QByteArray, damaged);
        Clock::Override clock(kMorning);
        Vault vault;
        vault.write(u".norvelle/chapter_identity.json"_s, damaged);
        vault.write(u"卷/第1章.md"_s, "一");
        const auto result = vault.reconcile({entry(u"卷/第1章.md"_s, 1, u"t"_s)});

        const QString kept = u"chapter_identity.json.unreadable-20250301-0942"_s;
        // Only the start and the end of the message are compared. What stands between them may
        // depend on the kind of damage, which differs from row to row.
        QVERIFY2(result.status.startsWith(u"章节身份记录无法读取"_s), qPrintable(result.status));
        QVERIFY2(result.status.endsWith(u"；已保留无法读取的原文件："_s + kept), qPrintable(result.status));
        // The set-aside file must equal the damaged input byte for byte, so that a user can still
        // recover something from it. It lies beside the store in the same folder.
        QCOMPARE(readTestFile(vault.path(u".norvelle/"_s + kept)), damaged);
        QCOMPARE(result.store.records.size(), 1);
        QCOMPARE(vault.stored(), std::optional(result.store));

        // The next run reads the rebuilt store and has nothing to report.
        const auto next = vault.reconcile({entry(u"卷/第1章.md"_s, 1, u"t"_s)});
        QVERIFY(next.status.isEmpty());
        QCOMPARE(next.store.records.first().id, result.store.records.first().id);
    }

    void failedWriteIsReported()
    {
        Vault vault;
        // A plain file with the folder's name makes it impossible to create the folder, whoever
        // runs the test. Withdrawn write permissions would not stop a run as root.
        vault.write(u".norvelle"_s, "a file where the folder belongs");
        vault.write(u"卷/第1章.md"_s, "一");
        const auto result = vault.reconcile({entry(u"卷/第1章.md"_s, 1, u"t"_s)});
        QVERIFY2(result.status.startsWith(u"章节身份保存失败："_s), qPrintable(result.status));
        // A failed save costs only the file: the caller still gets the reconciled records and can
        // go on with them.
        QCOMPARE(result.store.records.size(), 1);
    }

    // The index and the manuscript build reconcile the same chapters, each
    // by its own titles: the build takes what the index left while its
    // chapters are as the store has them, and reconciles once one changed.
    void aBuildTakesTheStoreTheIndexLeft()
    {
        Clock::Override clock(kMorning);
        Vault vault;
        vault.write(u"卷/第1章_开端.md"_s, "# 第1章 开端\n一");
        vault.write(u"卷/第2章_雨夜.md"_s, "# 第2章 雨夜\n二");
        QVERIFY(vault.reconcile({entry(u"卷/第1章_开端.md"_s, 1, u"开端"_s), entry(u"卷/第2章_雨夜.md"_s, 2, u"雨夜"_s)})
                    .status.isEmpty());
        const ChapterIdentityStore byIndex = *vault.stored();
        const std::optional<FileStamp> written = fileStampOf(vault.storePath());
        // The sections name the same files as the index but carry the titles with the chapter
        // number: 第1章 开端 where the index has 开端. Such a difference alone must not count as a
        // change.
        QList<ManuscriptAssemblySection> sections{
            {1, 1, u"卷/第1章_开端.md"_s, {}, u"第1章 开端"_s, u"正文"_s, 0, 0, {}, true},
            {2, 2, u"卷/第2章_雨夜.md"_s, {}, u"第2章 雨夜"_s, u"正文"_s, 0, 0, {}, true},
        };

        // Takes over from the first override, which is still alive. A day later, a needless
        // rewrite would put 2025-03-02 into the stamps and fail the comparison with byIndex.
        Clock::Override later(kMorning.addDays(1));
        QCOMPARE(reconcileChapterIdentityForSections(vault.root(), sections, u"compile"_s).store, byIndex);
        QCOMPARE(fileStampOf(vault.storePath()), written);

        vault.write(u"卷/第2章_雨夜.md"_s, "# 第2章 雨夜\n二，改");
        const ChapterIdentityStore changed =
            reconcileChapterIdentityForSections(vault.root(), sections, u"compile"_s).store;
        QCOMPARE(*vault.stored(), changed);
        QCOMPARE(changed.records.size(), 2);
        QCOMPARE(changed.records.at(0).id, byIndex.records.at(0).id);
        QCOMPARE(changed.records.at(1).id, byIndex.records.at(1).id);
        QVERIFY(changed.records.at(1).contentDigest != byIndex.records.at(1).contentDigest);
        // Once a chapter has changed, the build reconciles it with its own data, so the title in
        // the store is now the build's and no longer the 雨夜 left by the index. The identifiers
        // stay.
        QCOMPARE(changed.records.at(1).title, u"第2章 雨夜"_s);
    }

    // The other way round: the index finding what a build left (the build's
    // titles) changes nothing either, so a launch, which runs both, leaves
    // an unchanged book's store as it is.
    void theIndexTakesTheStoreABuildLeft()
    {
        Clock::Override clock(kMorning);
        Vault vault;
        vault.write(u"卷/第1章_开端.md"_s, "# 第1章 开端\n一");
        const QList<ManuscriptAssemblySection> sections{
            {1, 1, u"卷/第1章_开端.md"_s, {}, u"第1章 开端"_s, u"正文"_s, 0, 0, {}, true},
        };
        QVERIFY(reconcileChapterIdentityForSections(vault.root(), sections, u"compile"_s).status.isEmpty());
        const ChapterIdentityStore byBuild = *vault.stored();
        const std::optional<FileStamp> written = fileStampOf(vault.storePath());

        Clock::Override later(kMorning.addDays(1));
        // Both passes are run against the build's store, the index first and then the build again.
        // If the index had put its shorter title into the store, the first comparison would fail
        // already.
        QCOMPARE(vault.reconcile({entry(u"卷/第1章_开端.md"_s, 1, u"开端"_s)}).store, byBuild);
        QCOMPARE(fileStampOf(vault.storePath()), written);
        QCOMPARE(reconcileChapterIdentityForSections(vault.root(), sections, u"compile"_s).store, byBuild);
        QCOMPARE(fileStampOf(vault.storePath()), written);
    }

    // A chapter with its 细纲 and 交接记录: the index lists the body alone,
    // a build all three files. Once each pass has run, neither rewrites the
    // store again, whichever ran first, and the companions keep the
    // chapter's identity.
    void thePassesSettleOnAChapterWithCompanions_data()
    {
        QTest::addColumn<bool>("indexFirst");
        QTest::newRow("the index first") << true;
        QTest::newRow("a build first") << false;
    }
    void thePassesSettleOnAChapterWithCompanions()
    {
        QFETCH(bool, indexFirst);
        Clock::Override clock(kMorning);
        Vault vault;
        vault.write(u"卷/第1章_开端.md"_s, "# 第1章 开端\n一");
        vault.write(u"卷/第1章_开端_细纲.md"_s, "细纲");
        vault.write(u"卷/第1章_开端_交接记录.md"_s, "交接");
        vault.write(u"卷/第2章_雨夜.md"_s, "# 第2章 雨夜\n二");
        const QList<ChapterIndexEntry> entries{entry(u"卷/第1章_开端.md"_s, 1, u"开端"_s),
                                               entry(u"卷/第2章_雨夜.md"_s, 2, u"雨夜"_s)};
        // The two companions come before the body in build order, so the body has to be found by
        // its role and not by its place. All three carry chapter number 1; only the body is
        // included.
        const QList<ManuscriptAssemblySection> sections{
            {1, 1, u"卷/第1章_开端_交接记录.md"_s, {}, u"第1章交接记录"_s, u"交接记录"_s, 0, 0, {}, false},
            {2, 1, u"卷/第1章_开端_细纲.md"_s, {}, u"第1章细纲"_s, u"细纲"_s, 0, 0, {}, false},
            {3, 1, u"卷/第1章_开端.md"_s, {}, u"第1章 开端"_s, u"正文"_s, 0, 0, {}, true},
            {4, 2, u"卷/第2章_雨夜.md"_s, {}, u"第2章 雨夜"_s, u"正文"_s, 0, 0, {}, true},
        };
        // Raised before each pass, so every pass runs on a day of its own and a rewrite cannot
        // hide behind equal time stamps.
        int day = 0;
        const auto index = [&] {
            Clock::Override later(kMorning.addDays(++day));
            return vault.reconcile(entries).store;
        };
        const auto build = [&] {
            Clock::Override later(kMorning.addDays(++day));
            return reconcileChapterIdentityForSections(vault.root(), sections, u"compile"_s).store;
        };
        // Four passes may write: the chosen one, the other one, then an index and a build. The
        // stamp taken after them is the settled state, and the four passes of the loop, on days 5
        // to 8, must leave it alone. The identifiers are compared with those of the very first
        // pass, so settling may not replace them either.
        const ChapterIdentityStore first = indexFirst ? index() : build();
        (void)(indexFirst ? build() : index());
        (void)index();
        (void)build();
        const std::optional<FileStamp> settled = fileStampOf(vault.storePath());
        QVERIFY(settled);
        for (int round = 0; round < 2; ++round) {
            (void)index();
            QCOMPARE(fileStampOf(vault.storePath()), settled);
            (void)build();
            QCOMPARE(fileStampOf(vault.storePath()), settled);
        }
        const ChapterIdentityStore store = *vault.stored();
        QCOMPARE(store.records.size(), 2);
        QCOMPARE(store.records.at(0).id, first.records.at(0).id);
        QCOMPARE(store.records.at(1).id, first.records.at(1).id);
        const QHash<QString, QString> ids = chapterIdentityIDsByPath(store.records);
        // The first three sections are the handoff, the outline and the body of chapter 1. Each
        // path has to lead to the one record, even though the index lists only the body.
        for (const ManuscriptAssemblySection &section : sections.first(3))
            QCOMPARE(ids.value(section.relativePath), store.records.at(0).id);
    }

    void sectionsOfABuildAreFilteredByRole()
    {
        Clock::Override clock(kMorning);
        Vault vault;
        // The 候选稿 file joins chapter 1 as a related path. The 设定 file, which has no chapter
        // number, gives no record and cannot be found by its path either.
        const QList<ManuscriptAssemblySection> sections{
            {1, 1, u"卷/第1章.md"_s, {}, u"a"_s, u"正文"_s, 0, 0, {}, true},
            {2, 1, u"卷/第1章_候选版.md"_s, {}, u"a"_s, u"候选稿"_s, 0, 0, {}, false},
            {3, std::nullopt, u"卷/设定.md"_s, {}, u"设定"_s, u"设定"_s, 0, 0, {}, false},
        };
        const auto result = reconcileChapterIdentityForSections(vault.root(), sections, u"compile"_s);
        QCOMPARE(result.store.source, u"compile"_s);
        QCOMPARE(result.store.records.size(), 1);
        QStringList related{u"卷/第1章_候选版.md"_s, u"卷/第1章.md"_s};
        NaturalOrder::sort(related);
        QCOMPARE(result.store.records.first().relatedRelativePaths, related);
        QVERIFY(chapterIdentityIDForPath(u"卷/设定.md"_s, result.store.records).isEmpty());
        // A path of blanks alone finds nothing, like an unknown one.
        QVERIFY(chapterIdentityIDForPath(u"  "_s, result.store.records).isEmpty());
    }

    // A build after a few chapters changed reads only those, takes the rest
    // from the build before it and trusts the store it left: its store and
    // file are the ones a build that reads everything again leaves.
    void aBuildAfterAChangeMatchesAFullOne_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("one chapter edited") << u"edit"_s;
        QTest::newRow("one chapter added") << u"add"_s;
        QTest::newRow("one chapter deleted") << u"delete"_s;
        QTest::newRow("one chapter renamed") << u"rename"_s;
        QTest::newRow("an outline added to a chapter") << u"companion"_s;
        QTest::newRow("a chapter's title changed") << u"title"_s;
        QTest::newRow("another file speaks for a chapter") << u"primary"_s;
    }

    void aBuildAfterAChangeMatchesAFullOne()
    {
        QFETCH(QString, change);
        const auto section = [](qint64 order, std::optional<qint64> number, const QString &path,
                                const QString &title, const QString &role = u"正文"_s) {
            // A section is included exactly when its role is 正文. The primary row changes both
            // fields itself, because it alters finished sections.
            return ManuscriptAssemblySection{order, number, path, {}, title, role, 0, 0, {}, role == u"正文"};
        };
        const QList<ManuscriptAssemblySection> before{
            section(1, 1, u"卷/第1章_开端.md"_s, u"第1章 开端"_s),
            section(2, 2, u"卷/第2章_雨夜.md"_s, u"第2章 雨夜"_s),
            section(3, 2, u"卷/第2章_雨夜_候选版.md"_s, u"第2章 雨夜"_s, u"候选稿"_s),
            section(4, 3, u"卷/第3章_归途.md"_s, u"第3章 归途"_s),
        };
        QList<ManuscriptAssemblySection> after = before;
        // Changes the files and the section list together, so that after describes the vault as
        // the next build finds it. It expects after to be a fresh copy of before: the indexes 0 to
        // 3 and removeLast(), which drops chapter 3, count on that order. Any name not tested for
        // ends in the last branch, the added outline.
        const auto changeIn = [&](const Vault &vault) {
            if (change == u"edit") {
                vault.write(u"卷/第2章_雨夜.md"_s, "# 第2章 雨夜\n二，改");
            } else if (change == u"add") {
                vault.write(u"卷/第4章_远行.md"_s, "# 第4章 远行\n四");
                after.append(section(5, 4, u"卷/第4章_远行.md"_s, u"第4章 远行"_s));
            } else if (change == u"delete") {
                QVERIFY(QFile::remove(vault.path(u"卷/第3章_归途.md"_s)));
                after.removeLast();
            } else if (change == u"rename") {
                QVERIFY(vault.move(u"卷/第1章_开端.md"_s, u"卷/第1章_序幕.md"_s));
                after[0] = section(1, 1, u"卷/第1章_序幕.md"_s, u"第1章 序幕"_s);
            } else if (change == u"title") {
                after[3].title = u"第3章 归程"_s;
            } else if (change == u"primary") {
                // The same files: the other version is now the chapter's body.
                after[1].included = false;
                after[2].role = u"正文"_s;
                after[2].included = true;
            } else {
                vault.write(u"卷/第3章_归途_细纲.md"_s, "三的细纲");
                after.append(section(5, 3, u"卷/第3章_归途_细纲.md"_s, u"第3章 归途"_s, u"细纲"_s));
            }
        };
        const auto settled = [](const Vault &vault) {
            for (const QString &file : QDir(vault.path(u"卷"_s)).entryList(QDir::Files)) {
                if (!fileStampOf(vault.path(u"卷/"_s + file))->isSettled())
                    return false;
            }
            return true;
        };
        ChapterIdentityStore stores[2];
        QByteArray files[2];
        QByteArray first;
        // Pass 0 builds, changes and builds again in one vault. Pass 1 starts in a new vault with
        // only the store text saved in first, so its single build has no earlier one to lean on.
        // The order matters, since first is filled in pass 0.
        for (int full = 0; full < 2; ++full) {
            Vault vault;
            vault.write(u"卷/第1章_开端.md"_s, "# 第1章 开端\n一");
            vault.write(u"卷/第2章_雨夜.md"_s, "# 第2章 雨夜\n二");
            vault.write(u"卷/第2章_雨夜_候选版.md"_s, "# 第2章 雨夜\n二的另一版");
            vault.write(u"卷/第3章_归途.md"_s, "# 第3章 归途\n三");
            QTRY_VERIFY(settled(vault));
            if (full) {
                // The store the first build left, but nothing kept from a
                // build: every file and the store are read.
                writeTestFile(vault.storePath(), first);
            } else {
                Clock::Override clock(kMorning);
                QVERIFY(reconcileChapterIdentityForSections(vault.root(), before, u"compile"_s).status.isEmpty());
                first = readTestFile(vault.storePath());
            }
            // Undoes the list changes of the pass before; without it, the add row would append
            // chapter 4 twice.
            after = before;
            changeIn(vault);
            QTRY_VERIFY(settled(vault));
            // Both passes build at the same time, one day after the first build, so equal stores
            // can also have equal stamps and the files can be compared byte by byte.
            Clock::Override clock(kMorning.addDays(1));
            const ChapterIdentityReconciliation result =
                reconcileChapterIdentityForSections(vault.root(), after, u"compile"_s);
            QVERIFY(result.status.isEmpty());
            stores[full] = result.store;
            files[full] = readTestFile(vault.storePath());
            FileContentCache::forgetVault(vault.root());
        }
        QCOMPARE(stores[0], stores[1]);
        QCOMPARE(files[0], files[1]);
    }

    void racingReconciliationsLeaveTheLaterStore()
    {
        // Every call of the clock is a minute later, so each run's stamp tells
        // the order in which the runs took the store.
        std::atomic<int> minutes{0};
        // The counter is atomic because both threads ask for the time. Call n gives 09:42 plus n
        // minutes.
        Clock::Override clock([&minutes] { return kMorning.addSecs(60 * minutes.fetch_add(1)); });
        Vault vault;
        constexpr int kChapters = 150;
        QList<ChapterIndexEntry> entries;
        for (int n = 1; n <= kChapters; ++n) {
            const QString path = u"01_正文卷/第%1章.md"_s.arg(n);
            vault.write(path, QByteArray::number(n));
            entries.append(entry(path, n, u"第%1章"_s.arg(n)));
        }
        constexpr int kRuns = 12;
        // Sized in advance, and each thread writes only to its own vector. The vectors are read
        // together only after join(), so they need no lock.
        std::vector<ChapterIdentityStore> background(kRuns);
        std::vector<ChapterIdentityStore> foreground(kRuns);
        std::atomic<bool> started{false};
        std::thread compile([&] {
            started = true;
            for (int i = 0; i < kRuns; ++i)
                background[size_t(i)] = vault.reconcile(entries, u"compile"_s).store;
        });
        // Holds the foreground back until the other thread is running. Otherwise it could finish
        // its 12 runs before the thread starts, and nothing would race.
        while (!started)
            std::this_thread::yield();
        for (int i = 0; i < kRuns; ++i)
            foreground[size_t(i)] = vault.reconcile(entries).store;
        // No check may stand between the start of the thread and this line: a failing one would
        // return from the test and destroy a thread that is still joinable, which ends the
        // program.
        compile.join();

        const auto stored = vault.stored();
        QVERIFY(stored);
        const ChapterIdentityStore *latest = &foreground.front();
        // Goes through all 24 stores. Every run must have the same identifiers in the same order,
        // so no run made up new ones while the other was writing. The latest is found by comparing
        // the stamps as text, which works because year, month, day and time stand in that order
        // with fixed widths.
        for (const auto *runs : {&background, &foreground}) {
            for (const ChapterIdentityStore &store : *runs) {
                QCOMPARE(store.records.size(), kChapters);
                for (qsizetype i = 0; i < store.records.size(); ++i)
                    QCOMPARE(store.records[i].id, stored->records[i].id);
                if (store.updatedAt > latest->updatedAt)
                    latest = &store;
            }
        }
        QCOMPARE(*stored, *latest);
        // QDir::Hidden is needed to see temporary files whose names begin with a dot.
        QStringList leftovers =
            QDir(vault.path(u".norvelle"_s)).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
        // No temporary file is left behind; the file cache may be written beside the store.
        leftovers.removeOne(u"file_cache.json"_s);
        QCOMPARE(leftovers, QStringList{u"chapter_identity.json"_s});
    }

    // A program that quits while the background reconciliation runs waits
    // for it: no lock is destroyed while held, and the store it leaves is
    // whole.
    void quittingMidRunLeavesACompleteStore()
    {
        Vault vault;
        // With 32 KiB in each of 120 chapters, there are about 3.75 MiB to read, which gives the
        // quit some time to fall into a running reconciliation.
        const QByteArray body(32 * 1024, 'x');
        for (int i = 1; i <= 120; ++i)
            vault.write(u"01_正文卷/第%1章_雨.md"_s.arg(i), "# 第" + QByteArray::number(i) + "章\n" + body);
        QTemporaryDir settings;
        const QString child = QStringLiteral(NORVELLE_BINARY_DIR "/tests/helpers/file_write_child");
        // Different delays let the quit come at different points of the run. The store is removed
        // before each start, so a whole one found afterwards was written by this child and not by
        // the one before.
        for (const int delay : {0, 50, 150}) {
            QFile::remove(vault.storePath());
            QProcess quitter;
            quitter.start(child,
                          {u"rebuild-and-quit"_s, settings.filePath(u"p.ini"_s), vault.root(), QString::number(delay)});
            // A child that waits forever for its own background run shows up here, after 60
            // seconds.
            QVERIFY(quitter.waitForFinished(60000));
            const QString errors = QString::fromUtf8(quitter.readAllStandardError());
            QCOMPARE(quitter.exitStatus(), QProcess::NormalExit);
            QCOMPARE(quitter.exitCode(), 0);
            // Qt only prints a warning when a held mutex is destroyed, and the exit code may still
            // be 0, so the error output has to be searched for it.
            QVERIFY2(!errors.contains(u"destroying locked mutex"_s), qPrintable(errors));
            // No store at all is accepted, as the quit may come before anything was written. One
            // that exists must load and hold all 120 chapters.
            if (QFileInfo::exists(vault.storePath())) {
                const auto stored = vault.stored();
                QVERIFY(stored);
                QCOMPARE(stored->records.size(), 120);
            }
        }
    }
};

// Provides a main() with a QCoreApplication, so the tests need no display. The .moc file is
// included below because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestChapterIdentity)
#include "tst_chapter_identity.moc"
