/*
 * Runs the hard-case store functions against JSON files in temporary vaults and checks both the
 * returned value and what ends up on disk. A test lets a record call build the file or seeds it
 * through writeStore(), then reads it back as plain JSON, so the store's own reader is not what
 * verifies its writer. Stamps are predictable only while a Clock::Override is alive around the
 * call. The store keeps decoded contents between calls, so one test changes the file directly and
 * counts decodes.
 */
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include "app/Clock.h"
#include "app/Hashing.h"
#include "app/Redactor.h"
#include "memory/MemoryHardCaseStore.h"
#include "support/ScratchFileSystem.h"
#include "support/TestApp.h"
#include "vault/ProjectVaultPaths.h"

using namespace Qt::StringLiterals;

namespace {

// Year and month are fixed at March 2026, later than the February stamps seeded by hand, so a case
// recorded under such a clock is the newest in its store.
QDateTime at(int day, int hour, int minute)
{
    return QDateTime(QDate(2026, 3, day), QTime(hour, minute));
}

QString storeFile(const QString &root)
{
    return ProjectVaultPaths(root).memoryHardCasesFile();
}

QJsonObject storedObject(const QString &root)
{
    // Text that does not parse gives a null document and so an empty object, which makes a damaged
    // store fail a comparison instead of stopping the test run.
    return QJsonDocument::fromJson(readTestFile(storeFile(root))).object();
}

QJsonArray storedItems(const QString &root)
{
    return storedObject(root).value(u"items"_s).toArray();
}

// Builds an entry with the ten keys of a fresh case and no skillGrowthQueuedAt, meaning not queued
// yet. lastSeenAt comes before createdAt; both are strings, so a swapped call still compiles.
QJsonObject caseObject(const QString &checksum, const QString &lastSeenAt, const QString &createdAt)
{
    // The explicit QString gives QJsonValue a type it accepts even in a build where string
    // concatenation yields a lazy builder object.
    return QJsonObject{{u"id"_s, QString(u"memory-hard-case-"_s + checksum.left(16))},
                       {u"kind"_s, u"write_failure"_s},
                       {u"title"_s, u"旧"_s},
                       {u"source"_s, u"s"_s},
                       {u"detail"_s, u"d"_s},
                       {u"contentExcerpt"_s, u"e"_s},
                       {u"checksum"_s, checksum},
                       {u"occurrenceCount"_s, 1},
                       {u"createdAt"_s, createdAt},
                       {u"lastSeenAt"_s, lastSeenAt}};
}

// Writes the file without going through the store, so contents the store already holds in memory
// can only be found stale by looking at the file.
void writeStore(const QString &root, const QJsonObject &object)
{
    writeTestFile(storeFile(root), QJsonDocument(object).toJson());
}

} // namespace

// The hard-case store: one entry per checksum, counts, marks, the 80 limit,
// damaged files kept aside, secrets never stored.
class TestMemoryHardCaseStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void firstRecordCreatesTheStore()
    {
        // Must be in place before the record call, because createdAt and lastSeenAt are compared
        // with 09:30 on 1 March.
        Clock::Override clock(at(1, 9, 30));
        QTemporaryDir vault;
        auto recorded = recordProjectMemoryHardCase(vault.path(), ProjectMemoryHardCaseKind::legacyFallback,
                                                    u"Memory Delta 使用旧版 bullet 回退"_s, u"01_正文卷/第1章.md"_s,
                                                    u"细节"_s, u"摘录"_s);
        // The message argument may be evaluated on success too, and error() may only be read when
        // there is no value, hence the conditional.
        QVERIFY2(recorded, qPrintable(recorded ? QString() : recorded.error().message));
        QVERIFY(recorded->keptCopyNote.isEmpty());
        const ProjectMemoryHardCase &hardCase = recorded->hardCase;
        // The checksum covers kind, source, detail and excerpt, joined by line feeds in that
        // order. The title is left out, so rewording a title does not make a new case.
        QCOMPARE(hardCase.checksum, Hashing::sha256Hex(u"legacy_fallback\n01_正文卷/第1章.md\n细节\n摘录"_s));
        QCOMPARE(hardCase.id, u"memory-hard-case-"_s + hardCase.checksum.left(16));
        // The prefix "memory-hard-case-" has 17 characters, and 16 characters of the checksum
        // follow: 17 + 16 = 33.
        QCOMPARE(hardCase.id.size(), 33);
        QCOMPARE(hardCase.occurrenceCount, 1);
        QCOMPARE(hardCase.createdAt, u"2026-03-01 09:30"_s);

        const QJsonObject stored = storedObject(vault.path());
        QCOMPARE(stored.value(u"schemaVersion"_s).toInt(), 1);
        const QJsonObject item = storedItems(vault.path()).at(0).toObject();
        // A case that was never queued has no such key at all, rather than a null or an empty
        // string. The key count below confirms that nothing else was added.
        QVERIFY(!item.contains(u"skillGrowthQueuedAt"_s));
        QCOMPARE(item.keys().size(), 10);
        QCOMPARE(item.value(u"kind"_s).toString(), u"legacy_fallback"_s);
        QCOMPARE(item.value(u"lastSeenAt"_s).toString(), u"2026-03-01 09:30"_s);
    }

    void aRepeatRaisesTheCount()
    {
        QTemporaryDir vault;
        {
            // The inner block ends this override before the next one begins, so the two records
            // get different times.
            Clock::Override clock(at(1, 9, 30));
            QVERIFY(recordProjectMemoryHardCase(vault.path(), ProjectMemoryHardCaseKind::writeFailure, u"第一个标题"_s,
                                                u"来源"_s, u"细节"_s, u"摘录"_s));
        }
        Clock::Override clock(at(2, 10, 0));
        // CR LF against LF and blanks at the ends: the same case.
        auto again = recordProjectMemoryHardCase(vault.path(), ProjectMemoryHardCaseKind::writeFailure, u"第二个标题"_s,
                                                 u" 来源\r\n"_s, u"细节"_s, u"摘录 "_s);
        QVERIFY(again);
        // The second call matched the first by checksum: title and createdAt stay as first
        // recorded, while the count and lastSeenAt move on.
        QCOMPARE(again->hardCase.occurrenceCount, 2);
        QCOMPARE(again->hardCase.title, u"第一个标题"_s);
        QCOMPARE(again->hardCase.createdAt, u"2026-03-01 09:30"_s);
        QCOMPARE(again->hardCase.lastSeenAt, u"2026-03-02 10:00"_s);
        QCOMPARE(storedItems(vault.path()).size(), 1);

        // Another kind is another case.
        QVERIFY(recordProjectMemoryHardCase(vault.path(), ProjectMemoryHardCaseKind::skippedOperation, u"t"_s,
                                            u"来源"_s, u"细节"_s, u"摘录"_s));
        QCOMPARE(storedItems(vault.path()).size(), 2);
    }

    void crLfKeepsTheChecksum()
    {
        // Line ends are normalised inside the checksum function itself, so callers that compute a
        // checksum directly get the same value as the store.
        QCOMPARE(projectMemoryHardCaseChecksum(ProjectMemoryHardCaseKind::writeFailure, u"a"_s, u"一\r\n二"_s, u"x"_s),
                 projectMemoryHardCaseChecksum(ProjectMemoryHardCaseKind::writeFailure, u"a"_s, u"一\n二"_s, u"x"_s));
    }

    void longTextsAreClipped()
    {
        // 500 characters against a limit of 300: the first 300 are kept and the marker is added on
        // top, so the clipped text is longer than the limit, 300 + 1 line feed + 5 = 306
        // characters.
        const QString source = QString(u'长').repeated(300) + QString(u'尾').repeated(200);
        QCOMPARE(clipHardCaseText(source, 300), QString(u'长').repeated(300) + u"\n[已截断]"_s);
        // Blanks at the ends are trimmed, and a text within the limit gets no marker. The limit
        // counts visible characters, not code units: in the next check a limit of 2 keeps two
        // accented letters, which are four code units.
        QCOMPARE(clipHardCaseText(u"  短  "_s, 300), u"短"_s);
        // A cut never splits a character made of two code points.
        QCOMPARE(clipHardCaseText(u"e\u0301e\u0301e\u0301"_s, 2), u"e\u0301e\u0301\n[已截断]"_s);

        QTemporaryDir vault;
        auto first = recordProjectMemoryHardCase(vault.path(), ProjectMemoryHardCaseKind::writeFailure, u""_s, source,
                                                 u"d"_s, u"e"_s);
        QVERIFY(first);
        QCOMPARE(first->hardCase.source, QString(u'长').repeated(300) + u"\n[已截断]"_s);
        QCOMPARE(first->hardCase.title, QString()); // no default title
        // Sources that agree in their first 300 characters are one case.
        auto second = recordProjectMemoryHardCase(vault.path(), ProjectMemoryHardCaseKind::writeFailure, u""_s,
                                                  QString(u'长').repeated(300) + u"别的结尾"_s, u"d"_s, u"e"_s);
        QVERIFY(second);
        // The checksum is taken from the clipped source. Both sources are cut after the same 300
        // characters, so their different endings no longer count and the second call is a repeat.
        QCOMPARE(second->hardCase.occurrenceCount, 2);
    }

    // Seeds a full store of 80 entries in oldest-first order and records one more, which shows
    // both the newest-first order on saving and which entry is given up.
    void theEightyFirstDropsTheOldest()
    {
        QTemporaryDir vault;
        QJsonArray items;
        for (int i = 0; i < 80; ++i) {
            // Gives one distinct minute per entry, rising with i: 0 is 10:00, 59 is 10:59, 60 is
            // 11:00 and 79 is 11:19. The zero padding keeps the stamps in time order when compared
            // as text.
            const QString stamp = u"2026-02-01 %1:%2"_s.arg(10 + i / 60, 2, 10, QChar(u'0')).arg(i % 60, 2, 10, QChar(u'0'));
            items.append(caseObject(Hashing::sha256Hex(QString::number(i)), stamp, stamp));
        }
        writeStore(vault.path(), QJsonObject{{u"schemaVersion"_s, 3}, {u"items"_s, items}});
        // Later than the seeded stamps, so the new case belongs at the front.
        Clock::Override clock(at(1, 9, 0));
        QVERIFY(recordProjectMemoryHardCase(vault.path(), ProjectMemoryHardCaseKind::writeFailure, u"新"_s, u"s"_s,
                                            u"new"_s, u"e"_s));
        const QJsonArray stored = storedItems(vault.path());
        QCOMPARE(stored.size(), 80);
        QCOMPARE(stored.first().toObject().value(u"title"_s).toString(), u"新"_s);
        // Newest first; the oldest (item 0) is gone, item 1 is now last.
        QCOMPARE(stored.last().toObject().value(u"checksum"_s).toString(), Hashing::sha256Hex(u"1"_s));
        QCOMPARE(stored.at(1).toObject().value(u"checksum"_s).toString(), Hashing::sha256Hex(u"79"_s));
        // The version number found in the file is written back as it was; saving does not reset it
        // to the 1 that a newly created store gets.
        QCOMPARE(storedObject(vault.path()).value(u"schemaVersion"_s).toInt(), 3);
    }

    void markingSetsTheQueuedTime()
    {
        QTemporaryDir vault;
        const QString checksum = Hashing::sha256Hex(u"x"_s);
        // The entry to be marked has the older time. In a newest-first store the other one would
        // lead, unless marking also refreshes lastSeenAt.
        writeStore(vault.path(), QJsonObject{{u"schemaVersion"_s, 1},
                                             {u"items"_s, QJsonArray{caseObject(checksum, u"2026-02-01 10:00"_s,
                                                                                u"2026-02-01 10:00"_s),
                                                                     caseObject(Hashing::sha256Hex(u"y"_s),
                                                                                u"2026-02-02 10:00"_s,
                                                                                u"2026-02-02 10:00"_s)}}});
        Clock::Override clock(at(1, 12, 0));
        auto marked = markProjectMemoryHardCaseQueued(vault.path(), checksum);
        QVERIFY(marked);
        const QJsonArray stored = storedItems(vault.path());
        // The marked case moved to the front.
        QCOMPARE(stored.at(0).toObject().value(u"checksum"_s).toString(), checksum);
        QCOMPARE(stored.at(0).toObject().value(u"skillGrowthQueuedAt"_s).toString(), u"2026-03-01 12:00"_s);
        QCOMPARE(stored.at(0).toObject().value(u"lastSeenAt"_s).toString(), u"2026-03-01 12:00"_s);
        // Only the entry with the given checksum is touched.
        QVERIFY(!stored.at(1).toObject().contains(u"skillGrowthQueuedAt"_s));

        // A vault without the file: it is created, empty.
        QTemporaryDir empty;
        // Marking a checksum that no entry has is a success, not an error.
        QVERIFY(markProjectMemoryHardCaseQueued(empty.path(), checksum));
        QCOMPARE(storedObject(empty.path()).value(u"items"_s).toArray().size(), 0);
    }

    void damagedStoresAreKeptAside_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("not JSON") << QByteArray("{ nicht json");
        // This entry has the ten keys, each with the right JSON type, so the kind is what makes it
        // unreadable. One such entry is enough to reject the whole store.
        QTest::newRow("unknown kind")
            << QJsonDocument(QJsonObject{{u"schemaVersion"_s, 1},
                                         {u"items"_s, QJsonArray{QJsonObject{
                                                          {u"id"_s, u"memory-hard-case-0"_s},
                                                          {u"kind"_s, u"other_kind"_s},
                                                          {u"title"_s, u""_s},
                                                          {u"source"_s, u""_s},
                                                          {u"detail"_s, u""_s},
                                                          {u"contentExcerpt"_s, u""_s},
                                                          {u"checksum"_s, u"0"_s},
                                                          {u"occurrenceCount"_s, 1},
                                                          {u"createdAt"_s, u""_s},
                                                          {u"lastSeenAt"_s, u""_s}}}}})
                   .toJson();
        // Starts from an entry that is otherwise complete, so the removed key alone decides the
        // outcome.
        QJsonObject missing = caseObject(Hashing::sha256Hex(u"m"_s), u"2026-02-01 10:00"_s, u"2026-02-01 10:00"_s);
        missing.remove(u"contentExcerpt"_s);
        QTest::newRow("missing key")
            << QJsonDocument(QJsonObject{{u"schemaVersion"_s, 1}, {u"items"_s, QJsonArray{missing}}}).toJson();
        // The byte 0xFF never occurs in UTF-8. The escape ends at the bracket because that is not
        // a hex digit; a digit or a letter from a to f there would be read as part of it.
        QTest::newRow("not UTF-8") << QByteArray("{\"schemaVersion\": 1, \"items\": [\xff]}");
    }
    void damagedStoresAreKeptAside()
    {
        QFETCH(QByteArray, bytes);
        Clock::Override clock(at(1, 9, 30));
        QTemporaryDir vault;
        writeTestFile(storeFile(vault.path()), bytes);
        const LoadedMemoryHardCases loaded = loadProjectMemoryHardCaseStore(vault.path());
        // Loading reports the damage through this flag and an empty list. An empty list alone
        // would look the same as a store without cases.
        QVERIFY(loaded.unreadable);
        QVERIFY(loaded.items.isEmpty());

        auto recorded = recordProjectMemoryHardCase(vault.path(), ProjectMemoryHardCaseKind::writeFailure, u"t"_s,
                                                    u"s"_s, u"d"_s, u"e"_s);
        QVERIFY(recorded);
        // The suffix is the clock's time, 2026-03-01 09:30 written as 20260301-0930. The note
        // begins with a full-width semicolon so that it can follow another clause.
        QCOMPARE(recorded->keptCopyNote, u"；已保留无法读取的原文件：hard_cases.json.unreadable-20260301-0930"_s);
        // The copy holds the damaged file byte for byte, while the store itself starts again with
        // just the new case.
        QCOMPARE(readTestFile(storeFile(vault.path()) + u".unreadable-20260301-0930"_s), bytes);
        QCOMPARE(storedItems(vault.path()).size(), 1);
    }

    // The decoded store is kept by the file's stamp: our own write is not
    // decoded again, a change by anyone else is, a damaged file is set aside.
    void theKeptStoreFollowsTheFile()
    {
        Clock::Override clock(at(1, 9, 30));
        QTemporaryDir vault;
        // The same arguments each time, so each call meets the same checksum and raises one case
        // instead of adding others.
        const auto raise = [&] {
            return recordProjectMemoryHardCase(vault.path(), ProjectMemoryHardCaseKind::writeFailure, u"t"_s, u"s"_s,
                                               u"d"_s, u"e"_s);
        };
        QVERIFY(raise());
        const QString checksum = projectMemoryHardCaseChecksum(ProjectMemoryHardCaseKind::writeFailure, u"s"_s,
                                                               u"d"_s, u"e"_s);
        // The decode count runs on across calls, so it is read here, after the first record, and
        // later checks compare against this value.
        quint64 decodes = memoryHardCaseStoreDecodes();
        auto again = raise();
        QVERIFY(again);
        QCOMPARE(again->hardCase.occurrenceCount, 2);
        QVERIFY(markProjectMemoryHardCaseQueued(vault.path(), checksum));
        // A repeat and a mark in between both worked on the kept contents without decoding the
        // file.
        QCOMPARE(memoryHardCaseStoreDecodes(), decodes);
        QCOMPARE(storedItems(vault.path()).at(0).toObject().value(u"skillGrowthQueuedAt"_s).toString(),
                 u"2026-03-01 09:30"_s);

        QJsonObject edited = caseObject(checksum, u"2026-02-01 10:00"_s, u"2026-02-01 10:00"_s);
        // A count of 7 that the store never wrote itself: the next record can only reach 8 by
        // having read this file.
        edited.insert(u"occurrenceCount"_s, 7);
        writeStore(vault.path(), QJsonObject{{u"schemaVersion"_s, 1}, {u"items"_s, QJsonArray{edited}}});
        auto edit = raise();
        QVERIFY(edit);
        QCOMPARE(edit->hardCase.occurrenceCount, 8);
        // The edited entry has no queued time, so the mark set earlier is gone too. What is on
        // disk replaces the kept contents; the two are not merged.
        QVERIFY(!edit->hardCase.skillGrowthQueuedAt);
        QCOMPARE(memoryHardCaseStoreDecodes(), decodes + 1);

        const QByteArray damaged("{ nicht json");
        writeTestFile(storeFile(vault.path()), damaged);
        auto kept = raise();
        QVERIFY(kept);
        QCOMPARE(kept->keptCopyNote, u"；已保留无法读取的原文件：hard_cases.json.unreadable-20260301-0930"_s);
        QCOMPARE(readTestFile(storeFile(vault.path()) + u".unreadable-20260301-0930"_s), damaged);
        // The count restarts at 1 because the earlier entry went aside with the damaged file; kept
        // contents are not used to restore it.
        QCOMPARE(kept->hardCase.occurrenceCount, 1);
        QCOMPARE(storedItems(vault.path()).size(), 1);
    }

    void anEchoedKeyIsStoredAsThePlaceholder()
    {
        const QString key = u"sk-live-echoed-0123456789abcdef"_s;
        // Has to come before the record call, since the store replaces only secrets that are known
        // at that moment.
        Redactor::rememberSecret(key);
        QTemporaryDir vault;
        auto recorded = recordProjectMemoryHardCase(
            vault.path(), ProjectMemoryHardCaseKind::aiWorkflowFailure, u"AI Workflow 失败 · 续写"_s,
            u".norvelle/ai_workflows.json"_s, u"HTTP 401：invalid key "_s + key, u"Authorization: Bearer "_s + key);
        // Done before the first check, because a failing QVERIFY returns at once and would leave
        // the key registered for the tests that follow.
        Redactor::forgetSecret(key);
        QVERIFY(recorded);
        const QByteArray stored = readTestFile(storeFile(vault.path()));
        QVERIFY(!stored.contains(key.toUtf8()));
        QVERIFY(recorded->hardCase.detail.contains(Redactor::placeholder()));
        // Recomputing from the returned fields, which hold the placeholder, gives the same value.
        // The checksum is therefore built from the redacted text, and not from the key.
        QCOMPARE(recorded->hardCase.checksum,
                 projectMemoryHardCaseChecksum(ProjectMemoryHardCaseKind::aiWorkflowFailure, recorded->hardCase.source,
                                               recorded->hardCase.detail, recorded->hardCase.contentExcerpt));
    }

    void failedWritesLeaveTheFile_data()
    {
        QTest::addColumn<QString>("failure");
        ScratchFileSystem::addFailureRows();
        // Needs no mounted file system, so a write failure is covered on machines where the other
        // rows are skipped.
        QTest::newRow("memory folder blocked by a file") << u"blocked"_s;
    }
    void failedWritesLeaveTheFile()
    {
        QFETCH(QString, failure);
        ScratchFileSystem disk;
        const bool real = failure != u"blocked"_s && disk.isMounted();
        if (!real && failure != u"blocked"_s)
            QSKIP("no scratch file system can be mounted here; the blocked row covers the failure");
        QTemporaryDir fallback;
        const QString root = real ? disk.path() : fallback.path();
        QByteArray before;
        // Matches no entry. In the blocked row the mark must fail because of the write, whichever
        // checksum it is given.
        QString checksum = u"0"_s;
        if (real) {
            // The store is filled and its bytes are read before the failure is applied; afterwards
            // there would be no good file to compare with.
            auto first = recordProjectMemoryHardCase(root, ProjectMemoryHardCaseKind::writeFailure, u"t"_s, u"s"_s,
                                                     u"d"_s, u"e"_s);
            QVERIFY(first);
            checksum = first->hardCase.checksum;
            before = readTestFile(storeFile(root));
            QVERIFY(disk.applyFailure(failure));
        } else {
            // A plain file where the folder belongs, so the store file cannot be created beneath
            // it.
            writeTestFile(ProjectVaultPaths(root).memoryFolder(), "in the way");
        }
        auto recorded = recordProjectMemoryHardCase(root, ProjectMemoryHardCaseKind::writeFailure, u"t2"_s, u"s2"_s,
                                                    u"d2"_s, u"e2"_s);
        QVERIFY(!recorded);
        QVERIFY(!recorded.error().message.isEmpty());
        QVERIFY(!markProjectMemoryHardCaseQueued(root, checksum));
        // The blocked row never had a store file, so there is nothing to compare there.
        if (real)
            QCOMPARE(readTestFile(storeFile(root)), before);
    }
};

// QTEST_MAIN supplies main(). The .moc include after it is needed because the Q_OBJECT class is
// defined in a .cpp file.
QTEST_MAIN(TestMemoryHardCaseStore)
#include "tst_memory_hard_case_store.moc"
