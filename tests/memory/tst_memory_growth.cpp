/*
 * Exercises the memory growth ledger end to end: nearly all tests write into a temporary vault,
 * record through the confirmed or the published road, then read the result back by loading the
 * store or asking for the audit text. Both roads end in one JSON file per vault, so a test's later
 * calls build on the entries its earlier calls left there. Where timestamps matter, a
 * Clock::Override pins the time before the first recording, since the clock feeds the stored times
 * and the names of set-aside copies. Further tests cover the store kept in memory after a save,
 * edits made to the file from outside, a reader on a background task and saves that fail.
 */
#include <atomic>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include "app/BackgroundWriter.h"
#include "app/Clock.h"
#include "app/FileContentCache.h"
#include "app/JsonStore.h"
#include "app/TaskStarter.h"
#include "memory/MemoryGrowthHandOver.h"
#include "memory/MemoryGrowthIntake.h"
#include "support/ScratchFileSystem.h"
#include "support/TestApp.h"
#include "vault/ProjectVaultPaths.h"

using namespace Qt::StringLiterals;

namespace {

// Times have minute precision, as the stored text does: at(1, 9, 30) is stored as "2026-03-01
// 09:30".
QDateTime at(int day, int hour, int minute)
{
    return QDateTime(QDate(2026, 3, day), QTime(hour, minute));
}

QString storeFile(const QString &root)
{
    return ProjectVaultPaths(root).memoryGrowthFile();
}

// Records through the confirmed road with the key, source path and evidence id fixed. Within one
// vault a candidate's identity therefore hangs on the word and the statement; the title plays no
// part in it. A test that wants two separate entries must vary one of those two, and one that
// wants a repeat must keep both.
Result<RecordedMemoryGrowth> confirm(const QString &root, const QString &title, const QString &word,
                                     const QString &statement = u"林澈发现了异常记录"_s,
                                     const QString &excerpt = u"- 已确认事实：林澈发现了异常记录。"_s)
{
    return recordConfirmedMemoryGrowth(root, title, word, u"chapter_delta:第12章《风起》"_s, u"project_canon"_s,
                                       statement, u"01_正文卷/第12章_风起.md"_s,
                                       u"01_正文卷/第12章_风起.md · 第12章《风起》 · 0123456789abcdef"_s,
                                       u"89abcdef01234567"_s, excerpt);
}

// A stored candidate as JSON, every key present.
QJsonObject candidateObject(const QString &status)
{
    // The evidence's sourceID equals the candidate's evidenceID below, the same link the intake
    // test checks on recorded candidates.
    const QJsonObject evidence{{u"id"_s, u"evidence-1"_s},
                               {u"kind"_s, u"AI 候选"_s},
                               {u"sourceRelativePath"_s, u"a/b.md"_s},
                               {u"sourceID"_s, u"s1"_s},
                               {u"excerpt"_s, u"摘录"_s},
                               {u"checksum"_s, u"1"_s},
                               {u"weight"_s, 0.36},
                               {u"createdAt"_s, u"2026-03-01 09:00"_s}};
    // These are the 15 keys a saved candidate carries, so removing one or changing its type gives
    // a file with exactly one fault. The status is a parameter so that a word outside the known
    // set can be written too.
    return QJsonObject{{u"id"_s, u"growth-1"_s},
                       {u"title"_s, u"第1章"_s},
                       {u"scope"_s, u"project"_s},
                       {u"operation"_s, u"CONFLICT"_s},
                       {u"status"_s, status},
                       {u"memoryKey"_s, u"k"_s},
                       {u"memoryClass"_s, u"project_memory"_s},
                       {u"statement"_s, u"s"_s},
                       {u"sourceOfTruth"_s, u"a/b.md · s1"_s},
                       {u"evidenceID"_s, u"s1"_s},
                       {u"confidence"_s, 0.24},
                       {u"injectionEligible"_s, false},
                       {u"evidence"_s, QJsonArray{evidence}},
                       {u"createdAt"_s, u"2026-03-01 09:00"_s},
                       {u"updatedAt"_s, u"2026-03-01 09:00"_s}};
}

// Wraps candidates in a complete store with all six top-level keys, so a load that fails does so
// because of the candidate inside.
QJsonObject storeObject(const QJsonArray &candidates)
{
    return QJsonObject{{u"schemaVersion"_s, 1},
                       {u"generatedAt"_s, u"2026-03-01 09:00"_s},
                       {u"updatedAt"_s, u"2026-03-01 09:00"_s},
                       {u"projectName"_s, u"书"_s},
                       {u"candidates"_s, candidates},
                       {u"decisions"_s, QJsonArray{}}};
}

// The suffix after "unreadable-" is a timestamp, hence the wildcard. A memory folder that does not
// exist gives an empty list.
QStringList setAsideCopies(const QString &root)
{
    return QDir(ProjectVaultPaths(root).memoryFolder()).entryList({u"growth.json.unreadable-*"_s}, QDir::Files);
}

} // namespace

// The memory growth ledger: its file, the two intake roads, the audit text.
class TestMemoryGrowth : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aVaultWithoutLedgerLoadsAFreshOne()
    {
        Clock::Override clock(at(1, 9, 30));
        QTemporaryDir dir;
        const QString root = dir.filePath(u"灯塔之书"_s);
        // The project name is taken from the last part of the root path, so the vault needs a
        // folder with a known name inside the randomly named temporary one.
        QVERIFY(QDir().mkpath(root));
        const LoadedMemoryGrowthStore loaded = loadMemoryGrowthStore(root);
        QVERIFY(!loaded.unreadable);
        QCOMPARE(loaded.store.schemaVersion, 1);
        QCOMPARE(loaded.store.generatedAt, u"2026-03-01 09:30"_s);
        QCOMPARE(loaded.store.updatedAt, loaded.store.generatedAt);
        QCOMPARE(loaded.store.projectName, u"灯塔之书"_s);
        QVERIFY(loaded.store.candidates.isEmpty() && loaded.store.decisions.isEmpty());
        // Loading must not create the file: a vault that is merely looked at stays without a
        // ledger until something is recorded.
        QVERIFY(!QFileInfo::exists(storeFile(root)));
        QCOMPARE(memoryGrowthAuditText(root, 3), memoryGrowthEmptyAuditText());
    }

    void theFileRoundTripsWithSortedKeys()
    {
        Clock::Override clock(at(1, 9, 30));
        QTemporaryDir vault;
        QVERIFY(recordPublishedMemoryGrowth(vault.path(), u"旧车站"_s, u"CONFLICT"_s, u"k"_s, u"project_memory"_s,
                                            u"灯整夜亮着"_s, MemoryGrowthEvidenceKind::aiCandidate,
                                            u"0123456789abcdef"_s, u"skills/growth/queue.json"_s, u"灯整夜亮着"_s));
        const QByteArray bytes = readTestFile(storeFile(vault.path()));
        // Checked on the raw bytes because a parser would hide the difference: slashes must be
        // written plain, not escaped as "\/".
        QVERIFY(bytes.contains("\"skills/growth/queue.json\""));
        const QJsonObject stored = QJsonDocument::fromJson(bytes).object();
        // QJsonObject returns its keys sorted whatever the file's order, so this proves which keys
        // exist, not how they are laid out.
        QCOMPARE(stored.keys(), (QStringList{u"candidates"_s, u"decisions"_s, u"generatedAt"_s, u"projectName"_s,
                                             u"schemaVersion"_s, u"updatedAt"_s}));
        // The order in the file shows only in the bytes. The key check above has already ruled out
        // a missing key, whose index of -1 would satisfy this comparison.
        QVERIFY(bytes.indexOf("\"candidates\"") < bytes.indexOf("\"decisions\""));
        const MemoryGrowthCandidate read = loadMemoryGrowthStore(vault.path()).store.candidates.constFirst();
        QCOMPARE(read.status, MemoryGrowthStatus::conflict);
        QCOMPARE(read.evidence.constFirst().kind, MemoryGrowthEvidenceKind::aiCandidate);
        // Must stay in step with the keys of candidateObject(); a new candidate field changes
        // both.
        QCOMPARE(stored.value(u"candidates"_s).toArray().at(0).toObject().keys().size(), 15);
    }

    // Each of the first three rows starts from a candidate that would load and breaks one thing,
    // so no other fault can explain the refusal. The last row is cut off mid-array and fails as
    // JSON, before any field is looked at.
    void aDamagedLedgerIsKeptAside_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QJsonObject missingKey = candidateObject(u"冲突待审"_s);
        missingKey.remove(u"evidenceID"_s);
        QJsonObject wrongType = candidateObject(u"冲突待审"_s);
        // Inserting under an existing key replaces the number with text, leaving the key itself
        // present.
        wrongType.insert(u"confidence"_s, u"高"_s);
        const auto file = [](const QJsonObject &candidate) {
            return QJsonDocument(storeObject(QJsonArray{candidate})).toJson();
        };
        QTest::newRow("unknown status") << file(candidateObject(u"待定"_s));
        QTest::newRow("missing key") << file(missingKey);
        QTest::newRow("wrong type") << file(wrongType);
        QTest::newRow("not JSON") << QByteArray("{\"candidates\": [");
    }

    // A load reports damage through the unreadable flag and hands back an empty store, and the
    // audit text looks the same as for an empty ledger. The recording that follows must move on
    // with a new ledger without losing the damaged bytes.
    void aDamagedLedgerIsKeptAside()
    {
        QFETCH(QByteArray, bytes);
        Clock::Override clock(at(2, 8, 0));
        QTemporaryDir vault;
        writeTestFile(storeFile(vault.path()), bytes);
        const LoadedMemoryGrowthStore loaded = loadMemoryGrowthStore(vault.path());
        QVERIFY(loaded.unreadable);
        QVERIFY(loaded.store.candidates.isEmpty());
        QCOMPARE(memoryGrowthAuditText(vault.path(), 3), memoryGrowthEmptyAuditText());

        auto recorded = confirm(vault.path(), u"第12章《风起》"_s, u"INSERT"_s);
        QVERIFY(recorded);
        const QStringList copies = setAsideCopies(vault.path());
        // The suffix comes from the overridden clock: at(2, 8, 0) gives 20260302-0800.
        QCOMPARE(copies, QStringList{u"growth.json.unreadable-20260302-0800"_s});
        // The copy must match byte for byte, since it is what remains of the author's earlier
        // ledger.
        QCOMPARE(readTestFile(ProjectVaultPaths(vault.path()).memoryFolder() + u'/' + copies.first()), bytes);
        QCOMPARE(memoryGrowthKeptCopyLogLine(*recorded),
                 u"记忆成长审计文件无法读取，已保留原文件："_s + recorded->keptUnreadableCopy);
        QVERIFY(recorded->keptUnreadableCopy.endsWith(copies.first()));
        // The new ledger holds the one recording; the next one sets nothing aside.
        QCOMPARE(loadMemoryGrowthStore(vault.path()).store.candidates.size(), 1);
        // SKIP instead of INSERT makes this a different candidate. The point is that the file is
        // sound by now, so no second copy appears and there is no line to log.
        auto again = confirm(vault.path(), u"第12章《风起》"_s, u"SKIP"_s);
        QVERIFY(again);
        QVERIFY(memoryGrowthKeptCopyLogLine(*again).isEmpty());
        QCOMPARE(setAsideCopies(vault.path()).size(), 1);
    }

    // The memory pipeline's hand-over records through the ledger and answers
    // the kept-copy line for the agent log (none once the ledger is sound).
    void theHandOverRecordsIntoTheLedger()
    {
        Clock::Override clock(at(2, 8, 0));
        QTemporaryDir vault;
        // Starting from a damaged file makes the first hand-over produce a log line and lets the
        // second show that the line is gone.
        writeTestFile(storeFile(vault.path()), QByteArray("{\"candidates\": ["));
        ConfirmedMemoryGrowth confirmed;
        confirmed.title = u"第12章《风起》"_s;
        confirmed.operation = u"UPDATE"_s;
        confirmed.memoryKey = u"chapter_delta:第12章《风起》"_s;
        confirmed.statement = u"林澈发现了异常记录"_s;
        confirmed.sourceRelativePath = u"01_正文卷/第12章_风起.md"_s;
        confirmed.sourceID = u"89abcdef01234567"_s;
        const Result<QString> first = memoryGrowthLedger().recordConfirmedMemoryGrowth(vault.path(), confirmed);
        QVERIFY(first);
        QVERIFY(first->startsWith(u"记忆成长审计文件无法读取，已保留原文件："));
        PublishedMemoryGrowth published;
        published.title = u"旧车站"_s;
        published.operation = u"SKIP"_s;
        published.memoryKey = u"k"_s;
        published.evidenceKind = MemoryGrowthEvidenceKind::storyBible;
        published.sourceID = u"s1"_s;
        published.sourceRelativePath = u"设定/旧车站.md"_s;
        const Result<QString> second = memoryGrowthLedger().recordPublishedMemoryGrowth(vault.path(), published);
        QVERIFY(second);
        // Success with nothing to report is an empty string, not an error; callers have to tell
        // the two apart.
        QVERIFY(second->isEmpty());
        const QList<MemoryGrowthCandidate> candidates = loadMemoryGrowthStore(vault.path()).store.candidates;
        QCOMPARE(candidates.size(), 2);
        // The limit of 6 exceeds the two entries, so the older one is listed too.
        QVERIFY(memoryGrowthAuditText(vault.path(), 6).contains(u"第12章《风起》：已确认 · UPDATE"_s));
    }

    // One row per combination of road, operation word and evidence kind. Confidence alone does not
    // decide eligibility: a skip at 0.84, a conflict at 0.88 and a delete at 0.98 are all refused,
    // while an accepted system observation at 0.78 passes. Among accepted rows the cut lies above
    // 0.64 and no higher than 0.78.
    void intake_data()
    {
        QTest::addColumn<bool>("published");
        QTest::addColumn<QString>("word");
        QTest::addColumn<MemoryGrowthEvidenceKind>("kind");
        QTest::addColumn<MemoryGrowthStatus>("status");
        QTest::addColumn<double>("confidence");
        QTest::addColumn<bool>("eligible");
        QTest::addColumn<MemoryGrowthDecisionKind>("decision");
        QTest::addColumn<QString>("reason");
        using K = MemoryGrowthEvidenceKind;
        using S = MemoryGrowthStatus;
        using D = MemoryGrowthDecisionKind;
        const QString accepted = u"作者确认后的 Memory Delta 已写入 engram，可在后续上下文召回中作为已确认记忆使用。"_s;
        QTest::newRow("confirmed insert")
            << false << u"INSERT"_s << K::chapterHandoff << S::accepted << 1.0 << true << D::accepted << accepted;
        // Operation words are accepted in any case and with surrounding whitespace, so " update\n"
        // must give the same outcome as "UPDATE".
        QTest::newRow("confirmed update, spaced lower case")
            << false << u" update\n"_s << K::chapterHandoff << S::accepted << 1.0 << true << D::accepted << accepted;
        QTest::newRow("confirmed merge is an insert")
            << false << u"merge"_s << K::chapterHandoff << S::accepted << 1.0 << true << D::accepted << accepted;
        QTest::newRow("confirmed skip") << false << u"SKIP"_s << K::chapterHandoff << S::skipped << 0.84 << false
                                        << D::skipped
                                        << u"证据不足或没有新增可写事实，只记录跳过决策，不能注入为 canon。"_s;
        QTest::newRow("confirmed delete") << false << u"DELETE"_s << K::chapterHandoff << S::deleted << 0.98 << false
                                          << D::deleted << u"删除/作废类记忆只影响召回资格，不生成可注入上下文。"_s;
        QTest::newRow("confirmed conflict")
            << false << u"CONFLICT"_s << K::chapterHandoff << S::conflict << 0.88 << false << D::conflict
            << u"存在 canon 冲突或需要作者确认，只保留为冲突审计。"_s;
        // Accepted as a record but not eligible for injection: AI evidence reaches just 0.42,
        // although the decision and its reason read like those of a confirmed fact.
        QTest::newRow("published AI output")
            << true << u"INSERT"_s << K::aiCandidate << S::accepted << 0.42 << false << D::accepted << accepted;
        QTest::newRow("published system observation")
            << true << u"INSERT"_s << K::systemObservation << S::accepted << 0.78 << true << D::accepted << accepted;
        QTest::newRow("published research update")
            << true << u"UPDATE"_s << K::researchEvidence << S::accepted << 0.64 << false << D::accepted << accepted;
        // The published road accepts SKIP and CONFLICT; the reason follows the status.
        QTest::newRow("published conflict")
            << true << u"CONFLICT"_s << K::chapterHandoff << S::conflict << 0.88 << false << D::accepted
            << u"存在 canon 冲突或需要作者确认，只保留为冲突审计。"_s;
        QTest::newRow("published skip") << true << u"SKIP"_s << K::systemObservation << S::skipped << 0.56 << false
                                        << D::accepted
                                        << u"证据不足或没有新增可写事实，只记录跳过决策，不能注入为 canon。"_s;
        QTest::newRow("published delete") << true << u"DELETE"_s << K::chapterHandoff << S::deleted << 0.98 << false
                                          << D::deleted << u"删除/作废类记忆只影响召回资格，不生成可注入上下文。"_s;
    }

    void intake()
    {
        QFETCH(bool, published);
        QFETCH(QString, word);
        QFETCH(MemoryGrowthEvidenceKind, kind);
        QFETCH(MemoryGrowthStatus, status);
        QFETCH(double, confidence);
        QFETCH(bool, eligible);
        QFETCH(MemoryGrowthDecisionKind, decision);
        QFETCH(QString, reason);
        Clock::Override clock(at(3, 10, 15));
        QTemporaryDir vault;
        // The published call passes an empty title, an empty memory class and a padded statement
        // on purpose, so that the defaults and the trimming checked further down become visible.
        auto recorded = published ? recordPublishedMemoryGrowth(vault.path(), QString(), word, u"k"_s, QString(),
                                                                u" 灯整夜亮着\n"_s, kind, u"0123456789abcdef"_s,
                                                                u"skills/queue.json"_s, u"灯整夜亮着"_s)
                                  : confirm(vault.path(), u"第12章《风起》"_s, word);
        QVERIFY(recorded);
        const MemoryGrowthCandidate &candidate = recorded->candidate;
        QCOMPARE(candidate.status, status);
        // A tolerance is used because the confidence is a floating-point value; the message prints
        // the actual number when the row fails.
        QVERIFY2(qAbs(candidate.confidence - confidence) < 1e-9, qPrintable(QString::number(candidate.confidence)));
        QCOMPARE(candidate.injectionEligible, eligible);
        QCOMPARE(candidate.scope, u"project"_s);
        QCOMPARE(candidate.evidence.size(), 1);
        QCOMPARE(candidate.evidence.constFirst().kind, kind);
        QCOMPARE(candidate.evidenceID, candidate.evidence.constFirst().sourceID);
        if (published) {
            QCOMPARE(candidate.title, u"本书记忆成长"_s);
            QCOMPARE(candidate.memoryClass, u"project_memory"_s);
            QCOMPARE(candidate.statement, u"灯整夜亮着"_s);
            QCOMPARE(candidate.sourceOfTruth, u"skills/queue.json · 0123456789abcdef"_s);
        }
        const MemoryGrowthStore store = loadMemoryGrowthStore(vault.path()).store;
        // Compares whole candidates, so what the call returned and what a later load gives must
        // agree in each compared field.
        QCOMPARE(store.candidates, QList<MemoryGrowthCandidate>{candidate});
        QCOMPARE(store.decisions.size(), 1);
        const MemoryGrowthDecision &made = store.decisions.constFirst();
        QCOMPARE(made.decision, decision);
        QCOMPARE(made.reason, reason);
        QCOMPARE(made.candidateID, candidate.id);
        QCOMPARE(made.actor, u"Norvelle Review Core"_s);
        QCOMPARE(made.target, u"engrams.yaml"_s);
        // The id is derived from the candidate id and the decision word, not from the time.
        // Repeating the same decision on the same candidate thus gives the same id, which is how a
        // repeat can be recognised.
        QCOMPARE(made.id, u"decision-"_s + memoryGrowthDigest(candidate.id + u'\n' + rawValue(decision), 16));
        QCOMPARE(store.updatedAt, u"2026-03-03 10:15"_s);
    }

    // Records three facts, then the middle one again a day later. The repeat must update the
    // existing entry instead of adding a fourth.
    void theSameFactTwiceIsOneCandidate()
    {
        QTemporaryDir vault;
        {
            Clock::Override clock(at(4, 9, 0));
            QVERIFY(confirm(vault.path(), u"第3章"_s, u"INSERT"_s, u"另一件事"_s));
            QVERIFY(confirm(vault.path(), u"第12章《风起》"_s, u"UPDATE"_s));
            QVERIFY(confirm(vault.path(), u"第4章"_s, u"INSERT"_s, u"第三件事"_s));
        }
        // The first override ended with the block above, so the two clocks do not overlap.
        Clock::Override clock(at(5, 11, 0));
        auto again = confirm(vault.path(), u"第12章《风起》"_s, u"UPDATE"_s);
        QVERIFY(again);
        // The creation time survives the repeat and only the update time moves on.
        QCOMPARE(again->candidate.createdAt, u"2026-03-04 09:00"_s);
        QCOMPARE(again->candidate.updatedAt, u"2026-03-05 11:00"_s);
        const MemoryGrowthStore store = loadMemoryGrowthStore(vault.path()).store;
        QCOMPARE(store.candidates.size(), 3);
        // Replaced where it stood: between the newer and the older recording.
        QCOMPARE(store.candidates.at(1), again->candidate);
        // Four recordings leave three decisions, because the repeated one shares its id with the
        // earlier decision.
        QCOMPARE(store.decisions.size(), 3);
    }

    // Both calls use the same title, statement and evidence id; the operation word alone separates
    // them. The update stays on record next to the delete, as the history of the fact.
    void updateThenDeleteAreTwoCandidates()
    {
        QTemporaryDir vault;
        {
            Clock::Override clock(at(6, 9, 0));
            QVERIFY(confirm(vault.path(), u"第12章《风起》"_s, u"UPDATE"_s));
        }
        Clock::Override clock(at(6, 9, 5));
        QVERIFY(confirm(vault.path(), u"第12章《风起》"_s, u"DELETE"_s));
        const MemoryGrowthStore store = loadMemoryGrowthStore(vault.path()).store;
        QCOMPARE(store.candidates.size(), 2);
        // New entries go to the front of both lists, so index 0 is the delete recorded five
        // minutes later.
        QCOMPARE(store.candidates.at(0).operation, MemoryGrowthOperation::remove);
        QCOMPARE(store.candidates.at(1).operation, MemoryGrowthOperation::update);
        QCOMPARE(store.decisions.size(), 2);
        QCOMPARE(store.decisions.at(0).decision, MemoryGrowthDecisionKind::deleted);
        QCOMPARE(store.decisions.at(1).decision, MemoryGrowthDecisionKind::accepted);
    }

    // The excerpt is trimmed, then digested, and the stored text is cut to 900 characters. Here a
    // newline plus 1000 characters is stored as 900, while the digest covers all 1000, so two long
    // excerpts that differ only past the cut still get different ids.
    void aLongExcerptIsCutButDigestedWhole()
    {
        Clock::Override clock(at(7, 9, 0));
        const QString excerpt = QString(1000, u'灯');
        const MemoryGrowthEvidence evidence =
            makeMemoryGrowthEvidence(MemoryGrowthEvidenceKind::chapterHandoff, u"a.md"_s, u"s"_s, u"\n"_s + excerpt);
        QCOMPARE(evidence.excerpt, QString(900, u'灯'));
        const QString digest = memoryGrowthDigest(u"a.md\ns\n"_s + excerpt, 16);
        QCOMPARE(evidence.id, u"evidence-"_s + digest);
        QCOMPARE(evidence.checksum, digest);
        QCOMPARE(evidence.weight, 1.0);
        QCOMPARE(evidence.createdAt, u"2026-03-07 09:00"_s);
    }

    void theCandidateIdNamesTheFact()
    {
        // Title and memory class are passed as blanks, which must count as missing and be replaced
        // by the defaults checked below.
        const auto make = [](const QString &root, MemoryGrowthOperation operation, const QString &statement) {
            return makeMemoryGrowthCandidate(root, u"  "_s, operation, u"k"_s, u" "_s, statement, QString(), u"e"_s,
                                             {});
        };
        const MemoryGrowthCandidate candidate = make(u"/书/"_s, MemoryGrowthOperation::insert, u" 灯 "_s);
        // The id covers root, evidence id, operation, key and statement, in that order, after
        // cleaning: "/书/" loses its trailing slash and " 灯 " its spaces. The next check confirms
        // that the already clean spelling gives the same id; otherwise one fact could be recorded
        // twice.
        QCOMPARE(candidate.id, u"growth-"_s + memoryGrowthDigest(u"/书\ne\nINSERT\nk\n灯"_s, 16));
        QCOMPARE(make(u"/书"_s, MemoryGrowthOperation::insert, u"灯"_s).id, candidate.id);
        QVERIFY(make(u"/书"_s, MemoryGrowthOperation::update, u"灯"_s).id != candidate.id);
        QCOMPARE(candidate.title, u"本书记忆成长"_s);
        QCOMPARE(candidate.memoryClass, u"project_memory"_s);
        // No evidence: the base 0.5; below the injection threshold.
        QCOMPARE(candidate.confidence, 0.5);
        QVERIFY(!candidate.injectionEligible);
    }

    void theAuditListsTheNewest()
    {
        QTemporaryDir vault;
        // Two titles share day 2 at the same minute, so the time cannot order them. The later
        // recorded 第9章 must come before 第10章, which also rules out sorting by title.
        for (const auto &[day, title] : {std::pair{1, u"第1章"_s}, std::pair{2, u"第10章"_s}, std::pair{2, u"第9章"_s},
                                         std::pair{3, u"第12章《风起》"_s}}) {
            Clock::Override clock(at(day, 9, 0));
            QVERIFY(confirm(vault.path(), title, u"INSERT"_s, title + u"的事实"_s));
        }
        const QString audit = memoryGrowthAuditText(vault.path(), 3);
        const QStringList lines = audit.split(u'\n');
        QCOMPARE(lines.size(), 2 + 3 * 3);
        QCOMPARE(lines.at(0), u"### 记忆成长审计"_s);
        QCOMPARE(lines.at(1), u"说明：这是独立于 Story Bible 和 Storygraph 的成长审计层；它只记录候选、证据和决策，"
                              u"不反向改写正文或 canon。"_s);
        QCOMPARE(lines.at(2), u"- 第12章《风起》：已确认 · INSERT · chapter_delta:第12章《风起》"_s);
        QCOMPARE(lines.at(3), u"  置信度：1.00；可注入：是"_s);
        QCOMPARE(lines.at(4), u"  证据：89abcdef01234567"_s);
        QVERIFY(lines.at(5).startsWith(u"- 第9章："_s));
        QVERIFY(lines.at(8).startsWith(u"- 第10章："_s));
        QVERIFY(!audit.endsWith(u'\n'));
        // A limit of zero or below gives the empty text even though the ledger has entries.
        QCOMPARE(memoryGrowthAuditText(vault.path(), 0), memoryGrowthEmptyAuditText());
        QCOMPARE(memoryGrowthAuditText(vault.path(), -2), memoryGrowthEmptyAuditText());
        // Each entry begins on a new line with "- " and its other lines are indented, so this
        // counts entries. A limit above the number stored lists all four.
        QCOMPARE(memoryGrowthAuditText(vault.path(), 10).count(u"\n- "_s), 4);
    }

    void anUnchangedLedgerIsParsedOnce()
    {
        QTemporaryDir vault;
        QVERIFY(confirm(vault.path(), u"第1章"_s, u"INSERT"_s));
        // Our own save keeps what it wrote: no read parses the file again,
        // before or after it has settled.
        const quint64 before = memoryGrowthStoreParses();
        QCOMPARE(loadMemoryGrowthStore(vault.path()).store.candidates.size(), 1);
        // Waits until the file's stamp counts as settled, so the reads below test the other state
        // from the read above.
        QTRY_VERIFY(fileStampOf(storeFile(vault.path()))->isSettled());
        QCOMPARE(loadMemoryGrowthStore(vault.path()).store.candidates.size(), 1);
        QCOMPARE(loadMemoryGrowthStore(vault.path()).store.candidates.size(), 1);
        QCOMPARE(memoryGrowthStoreParses(), before);
        // Recording has to read the existing ledger before adding to it; the unchanged counter
        // shows that this read is served from memory as well.
        QVERIFY(confirm(vault.path(), u"第2章"_s, u"INSERT"_s, u"二"_s));
        QCOMPARE(loadMemoryGrowthStore(vault.path()).store.candidates.size(), 2);
        QCOMPARE(memoryGrowthStoreParses(), before);
    }

    // What our save keeps is what a parse of its file gives.
    void theKeptSaveEqualsItsFile()
    {
        QTemporaryDir vault;
        const QString root = vault.path();
        // The lone surrogate 0xD800 has no valid UTF-8 form, so the file cannot hold the string as
        // given. The store kept in memory must carry the form that was written, or readers would
        // see different text before and after a parse.
        QVERIFY(confirm(root, u"第1章"_s, u"UPDATE"_s, u"林澈发现了"_s + QChar(0xD800) + u"异常"_s));
        QVERIFY(recordPublishedMemoryGrowth(root, u"本书记忆"_s, u"CONFLICT"_s, u"k"_s, QString(), u"事实"_s,
                                            MemoryGrowthEvidenceKind::aiCandidate, u"0123456789abcdef"_s,
                                            u"a/b.md"_s, u"摘录"_s));
        const MemoryGrowthStore kept = loadMemoryGrowthStore(root).store;
        // Parses the bytes directly, past the loader and the store it keeps, to get an independent
        // value to compare with.
        const auto parsed = json::fromJsonBytes<MemoryGrowthStore>(readTestFile(storeFile(root)));
        QVERIFY(parsed);
        QCOMPARE(kept, *parsed);
    }

    // Right after our save, another program's edit of the file is read,
    // also one in place that keeps the file's size (and may keep its stamp).
    void anOutsideEditAfterOurSaveIsRead_data()
    {
        QTest::addColumn<bool>("inPlace");
        QTest::newRow("replaced") << false;
        QTest::newRow("same size, in place") << true;
    }

    void anOutsideEditAfterOurSaveIsRead()
    {
        QFETCH(bool, inPlace);
        QTemporaryDir vault;
        const QString root = vault.path();
        QVERIFY(confirm(root, u"第1章"_s, u"INSERT"_s, u"林澈发现了异常记录"_s));
        const QString path = storeFile(root);
        if (inPlace) {
            QByteArray bytes = readTestFile(path);
            const QByteArray from = u"林澈发现了异常记录"_s.toUtf8();
            const QByteArray to = u"林澈发现了正常记录"_s.toUtf8();
            // Both texts are nine characters of three bytes each, 27 bytes in all, so the swap
            // leaves the file size unchanged.
            QCOMPARE(from.size(), to.size());
            // Without this the replacement could match nothing, and the test would write the old
            // text back.
            QVERIFY(bytes.contains(from));
            bytes.replace(from, to);
            QFile file(path);
            // ReadWrite opens the existing file without truncating it, and writing starts at
            // offset 0. With equal sizes the new bytes cover the old ones exactly and no tail is
            // left over.
            QVERIFY(file.open(QIODevice::ReadWrite));
            QCOMPARE(file.write(bytes), bytes.size());
            file.close();
        } else {
            QVERIFY(writeJsonValue(storeObject({candidateObject(u"冲突待审"_s)}), path));
        }
        const MemoryGrowthStore read = loadMemoryGrowthStore(root).store;
        QCOMPARE(read.candidates.size(), 1);
        // Each branch leaves a different statement behind, and neither is the one our save kept,
        // so a stale answer from memory fails here.
        QCOMPARE(read.candidates.first().statement, inPlace ? u"林澈发现了正常记录"_s : u"s"_s);
    }

    void aPoolReaderNeverSeesPartOfTheFile()
    {
        QTemporaryDir vault;
        const QString root = vault.path();
        // Seeds one entry before the reader starts, so an empty store can be counted as a failure
        // in the loop.
        QVERIFY(confirm(root, u"第0章"_s, u"INSERT"_s, u"起点"_s));
        std::atomic<bool> stop{false};
        std::atomic<int> reads{0};
        std::atomic<int> unreadable{0};
        std::atomic<bool> done{false};
        // The task works on this function's locals by reference, which is why the test waits for
        // done after raising stop. done is set as the task's last step.
        startBackgroundTask([&](const TaskHandle &) {
            while (!stop.load()) {
                const LoadedMemoryGrowthStore loaded = loadMemoryGrowthStore(root);
                if (loaded.unreadable || loaded.store.candidates.isEmpty())
                    ++unreadable;
                ++reads;
            }
            done = true;
        });
        // Each round has its own statement, so each adds a candidate and rewrites a growing file
        // while the reader runs.
        for (int i = 1; i <= 200; ++i)
            QVERIFY(confirm(root, u"第%1章"_s.arg(i), u"INSERT"_s, u"事实 %1"_s.arg(i)));
        // Without at least one completed read, zero failures would prove nothing.
        QTRY_VERIFY(reads.load() > 0);
        stop = true;
        QTRY_VERIFY(done.load());
        QCOMPARE(unreadable.load(), 0);
        // The writer reads the ledger too; a copy here would mean it had taken its own file for a
        // damaged one.
        QVERIFY(setAsideCopies(root).isEmpty());
        // The seeded entry plus the 200 from the loop; a smaller number would mean a recording was
        // lost.
        QCOMPARE(loadMemoryGrowthStore(root).store.candidates.size(), 201);
    }

    // The scratch file system supplies its own failure rows, which need a mount. The added row
    // needs just an ordinary temporary folder, so it also runs where mounting is impossible.
    void aFailedSaveLeavesTheLedger_data()
    {
        QTest::addColumn<QString>("failure");
        ScratchFileSystem::addFailureRows();
        QTest::newRow("memory folder blocked by a file") << u"blocked"_s;
    }

    void aFailedSaveLeavesTheLedger()
    {
        QFETCH(QString, failure);
        ScratchFileSystem disk;
        // True only for a row that needs the scratch disk and got one; such rows are skipped
        // without a mount, and the blocked row uses the fallback folder.
        const bool real = failure != u"blocked"_s && disk.isMounted();
        if (!real && failure != u"blocked"_s)
            QSKIP("no scratch file system can be mounted here; the blocked row covers the failure");
        QTemporaryDir fallback;
        const QString root = real ? disk.path() : fallback.path();
        QByteArray before;
        if (real) {
            QVERIFY(confirm(root, u"第1章"_s, u"INSERT"_s));
            before = readTestFile(storeFile(root));
            // The failure is applied after one successful recording, so there is a ledger on disk
            // that the failed save could damage.
            QVERIFY(disk.applyFailure(failure));
        } else {
            // A regular file takes the path where the memory folder belongs, so the folder cannot
            // be created and the save has nowhere to go.
            writeTestFile(ProjectVaultPaths(root).memoryFolder(), "in the way");
        }
        auto recorded = confirm(root, u"第2章"_s, u"INSERT"_s, u"二"_s);
        QVERIFY(!recorded);
        QVERIFY(!recorded.error().message.isEmpty());
        if (real) {
            // The file must be untouched to the byte. The load that follows must also give one
            // candidate, so the entry that was not saved does not linger in memory as if it had
            // been.
            QCOMPARE(readTestFile(storeFile(root)), before);
            QCOMPARE(loadMemoryGrowthStore(root).store.candidates.size(), 1);
        }
    }
};

// Provides a main with a core application and no GUI, so the tests run without a display. The moc
// include after it is needed because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestMemoryGrowth)
#include "tst_memory_growth.moc"
