/*
 * Builds whole status overviews from a vault on disk and its model, and checks when the cached
 * overview is rebuilt. One helper fills a fixture book by setting model properties and saving the
 * stores as files; the overview source then reads both, and the result is held against a golden
 * JSON file or against single lines. The later tests work on the signature, a string joined from
 * parts of the model: it has to move with those parts, stay still for other stores, and decide
 * whether a refresh publishes anew. Each test makes its own fixture, so no vault state passes
 * between them.
 */
#include <ctime>
#include <functional>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

#include "ai/director/ChapterCommitRecords.h"
#include "ai/director/ChapterCommits.h"
#include "ai/review/AIReviewTopic.h"
#include "app/Clock.h"
#include "app/Json.h"
#include "backup/BackupTopic.h"
#include "chapters/BinderOrder.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "intelligence/IntelligenceTopic.h"
#include "manuscript/ManuscriptTopic.h"
#include "memory/MemoryGrowthStore.h"
#include "memory/MemoryRecordWriter.h"
#include "overview/BookStatusOverviewSource.h"
#include "overview/BookStatusTopic.h"
#include "settings/NovelSettingsTopic.h"
#include "storygraph/StorygraphTopic.h"
#include "support/GoldenText.h"
#include "support/VaultFixture.h"
#include "vault/HistoryTopic.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

using Change = std::function<void(VaultFixture &)>;

// The draft flag follows from the word count, so a card with 0 words counts as undrafted. The
// title is the last path segment with its .md ending kept, and card and draft share one path.
ChapterCardRecord card(const QString &path, qint64 number, qint64 words, bool outline, bool handoff)
{
    ChapterCardRecord record;
    record.relativePath = record.draftRelativePath = path;
    record.title = path.section(u'/', -1);
    record.chapterNumber = number;
    record.wordCount = words;
    record.hasDraft = words > 0;
    record.hasOutline = outline;
    record.hasHandoff = handoff;
    record.status = u"正文"_s;
    record.aiReviewState = u"已审阅"_s;
    return record;
}

// Outline and handoff follow from the role: a 正文 section has both, a 候选稿 section neither, whatever
// the card of the same chapter says.
ManuscriptAssemblySection section(const QString &path, const QString &role, qint64 number, bool included,
                                  qint64 words)
{
    ManuscriptAssemblySection record;
    record.relativePath = path;
    record.role = role;
    record.chapterNumber = number;
    record.included = included;
    record.wordCount = words;
    record.hasOutline = record.hasHandoff = role == u"正文";
    return record;
}

// The two projections are set apart from the commit's own status, so an applied commit can still
// have memory or Storygraph work open.
ChapterCommitRecord commit(const QString &id, ChapterCommitStatus status, ChapterCommitProjectionState memory,
                           ChapterCommitProjectionState storygraph)
{
    ChapterCommitRecord record;
    record.id = id;
    record.status = status;
    record.projectionStatus.memory = memory;
    record.projectionStatus.storygraph = storygraph;
    return record;
}

MemoryGrowthCandidate growth(const QString &id, MemoryGrowthStatus status, bool injectable)
{
    MemoryGrowthCandidate candidate;
    candidate.id = id;
    candidate.title = id;
    candidate.status = status;
    candidate.injectionEligible = injectable;
    return candidate;
}

const QString kChapter1 = u"01_正文卷/第一卷/第1章_开端.md"_s;
// An accepted chapter whose file name shares 候选 with the real candidate below. Telling the two
// apart by that fragment would count two candidates where the book has one.
const QString kChapter2 = u"01_正文卷/第一卷/第2章_候选人.md"_s;
const QString kChapter3 = u"01_正文卷/第二卷/第3章_归途.md"_s;
const QString kCandidate = u"01_正文卷/第二卷/第3章_候选版.md"_s;

// The fixture book: three chapter cards (the second titled 候选人), a
// candidate of the third in the build, a built manifest with its provenance, commits in each state,
// two engrams of one key and an episode, a growth store of every status,
// two file snapshots, a binder order and a backup ZIP.
void writeFixtureBook(VaultFixture &vault, const QString &backupZip)
{
    // Returns void because QVERIFY leaves the function with a plain return.
    AppModel &model = vault.model();
    // All four files exist on disk, but the candidate gets no card below. It is known to the model
    // through the manifest alone, which makes three cards against four sections.
    for (const QString &path : {kChapter1, kChapter2, kChapter3, kCandidate})
        vault.writeText(path, u"# 章\n\n正文。\n"_s);
    // The cards differ on purpose in what they lack: the first is complete, the second has no
    // handoff, the third neither outline nor handoff. Outline and handoff counts thus come out as
    // 2 and 1 of 3 cards.
    model.chapters().chapterCards = QList{card(kChapter1, 1, 1200, true, true), card(kChapter2, 2, 900, true, false),
                                          card(kChapter3, 3, 1000, false, false)};

    ManuscriptBuildPreview preview;
    // A reference into the preview, so everything set through it has to be in place before the
    // preview is assigned to the model further down.
    ManuscriptAssemblyManifest &manifest = preview.assemblyManifest;
    manifest.readinessLevel = u"可导出成书"_s;
    manifest.readinessSummary = u"三章可以进书。"_s;
    manifest.sections = {section(kChapter1, u"正文"_s, 1, true, 1200), section(kChapter2, u"正文"_s, 2, true, 900),
                         section(kChapter3, u"正文"_s, 3, true, 1000),
                         section(kCandidate, u"候选稿"_s, 3, false, 1100)};
    // These totals are set by hand and must follow the sections above: three included, one
    // excluded, and 1200 + 900 + 1000 = 3100 words, with the candidate's 1100 left out.
    manifest.includedCount = preview.includedCount = 3;
    manifest.excludedCount = preview.excludedCount = 1;
    manifest.wordCount = preview.wordCount = 3100;
    ManuscriptCompileProvenance &provenance = manifest.compileProvenance;
    provenance.binderOrderActive = true;
    provenance.binderOrderStatus = u"Binder Order 已锁定"_s;
    provenance.binderOrderEntryCount = 3;
    provenance.binderOrderMatchedIncludedCount = 3;
    provenance.includedPathCount = provenance.includedBodyPathCount = 3;
    provenance.includedPathDigest = u"a1b2c3"_s;
    provenance.chapterIdentityDigest = u"d4e5f6"_s;
    provenance.binderOrderLastOperationSummary = u"锁定章节顺序"_s;
    // The item list mirrors the sections one to one, excluded candidate included, so both views of
    // the preview have four entries.
    for (const ManuscriptAssemblySection &s : manifest.sections)
        preview.items.append({s.relativePath, s.relativePath, s.role, s.wordCount, s.wordCount, s.included, {}});
    model.manuscript().manuscriptBuildPreview = preview;
    model.manuscript().manuscriptBuildPreviewStatus = u"成书预览已生成"_s;

    using S = ChapterCommitStatus;
    using P = ChapterCommitProjectionState;
    // Of the two applied commits, c1 is finished and c2 still has memory pending. The other three
    // carry pending or blocked projections without being applied, so a count of open work on
    // applied commits must not pick them up.
    QVERIFY(saveChapterCommitStore(model, 1,
                                   {commit(u"c1"_s, S::applied, P::done, P::done),
                                    commit(u"c2"_s, S::applied, P::pending, P::skipped),
                                    commit(u"c3"_s, S::waitingReview, P::pending, P::pending),
                                    commit(u"c4"_s, S::rejected, P::skipped, P::pending),
                                    commit(u"c5"_s, S::failed, P::blocked, P::pending)}));

    const QString root = vault.root();
    const ProjectVaultPaths paths(root);
    QVERIFY(appendMemoryRecord(u"id: \"e1\"\nnorvelle_kind: \"memory_engram\"\nmemory_key: \"林舟\"\n"
                               "created_at: \"2026-01-01 08:00\"\nsummary: \"林舟在港口\"\n"_s,
                               root, paths.memoryEngramsFile(), u"e1"_s));
    // Same memory_key as e1 and a created_at one month later, which gives the store an older and a
    // newer record for one key. The episode after it has no key at all.
    QVERIFY(appendMemoryRecord(u"id: \"e2\"\nnorvelle_kind: \"memory_engram\"\nmemory_key: \"林舟\"\n"
                               "created_at: \"2026-02-01 08:00\"\nsummary: \"林舟离港\"\n"_s,
                               root, paths.memoryEngramsFile(), u"e2"_s));
    QVERIFY(appendMemoryRecord(u"id: \"p1\"\nnorvelle_kind: \"memory_episode\"\ncreated_at: \"2026-02-02 08:00\"\n"
                               "summary: \"第一章事件\"\n"_s,
                               root, paths.memoryEpisodesFile(), u"p1"_s));

    MemoryGrowthStore store;
    using G = MemoryGrowthStatus;
    // Two candidates are accepted but just one may be injected, so the accepted and injectable
    // figures differ and cannot be mixed up unnoticed.
    store.candidates = {growth(u"g1"_s, G::candidate, false), growth(u"g2"_s, G::accepted, true),
                        growth(u"g3"_s, G::accepted, false),  growth(u"g4"_s, G::skipped, false),
                        growth(u"g5"_s, G::conflict, false),  growth(u"g6"_s, G::deleted, false),
                        growth(u"g7"_s, G::archived, false)};
    QVERIFY(saveMemoryGrowthStore(store, root));

    FileSnapshotIndex snapshots;
    snapshots.records = {FileSnapshotRecord{}, FileSnapshotRecord{}};
    snapshots.records[0].id = u"s1"_s;
    snapshots.records[1].id = u"s2"_s;
    QVERIFY(model.history().saveFileSnapshotIndex(snapshots));

    // The sort index runs 10, 20, 30 and the chapter number is derived from it as 1, 2, 3, so a
    // different step would also need a different divisor. The candidate gets no entry, which keeps
    // the three entries in line with the three included sections.
    BinderOrderStore order;
    qint64 sortIndex = 10;
    for (const QString &path : {kChapter1, kChapter2, kChapter3}) {
        BinderOrderEntry entry;
        entry.id = entry.relativePath = path;
        entry.sortIndex = sortIndex;
        entry.chapterNumber = sortIndex / 10;
        sortIndex += 10;
        order.entries.append(entry);
    }
    QVERIFY(saveBinderOrder(order, root, false));

    // Two bytes are enough, since the overview asks whether the recorded file exists and not what
    // it holds. The path has to be the one set as the latest backup, or the book would read as
    // having none.
    writeTestFile(backupZip, "PK");
    model.backup().latestBackupURL = backupZip;
    model.backup().latestBackupAt = QDateTime(QDate(2026, 3, 4), QTime(21, 15));
}

// Returns a reference into the given overview, so the overview has to outlive its use. A kind that
// is not present yields a shared default metric, and the caller's comparison then fails instead of
// reading past the list.
const BookStatusMetric &metric(const BookStatusOverview &overview, BookStatusMetricKind kind)
{
    for (const BookStatusMetric &m : overview.metrics) {
        if (m.kind == kind)
            return m;
    }
    static const BookStatusMetric none;
    return none;
}

} // namespace

class TestBookStatusOverview : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The fixture and the frozen clock use local times, and the golden file was written with
        // fixed text, so the zone has to be the same on all machines.
        qputenv("TZ", "Asia/Shanghai");
        ::tzset();
    }

    void theFixtureBookAgainstItsGoldenOverview()
    {
        // Has to stand before the overview is built and live until it is done: it pins the current
        // time that the app's clock reports, which would otherwise differ from run to run.
        Clock::Override clock(QDateTime(QDate(2026, 3, 5), QTime(9, 30, 12)));
        VaultFixture vault;
        QTemporaryDir backups;
        // The ZIP lies in a temporary directory with a random name. The golden text can match only
        // as long as the overview carries the file name without its directory.
        writeFixtureBook(vault, backups.filePath(u"书稿-20260304-2115.zip"_s));
        const BookStatusOverview overview = makeBookStatusOverview(vault.model());
        const auto encoded = json::toJsonObject(overview);
        QVERIFY(encoded);
        const QString relative = u"overview/book_status_overview.json"_s;
        QCOMPARE_GOLDEN(QString::fromUtf8(QJsonDocument(*encoded).toJson(QJsonDocument::Indented)), relative);
        const QJsonObject golden = QJsonDocument::fromJson(goldenText(relative).toUtf8()).object();
        // Reading the golden file back and comparing structs covers the other direction: a field
        // that is written but not read would pass the text comparison and fail here.
        QCOMPARE(json::fromJsonValue<BookStatusOverview>(golden).value(), overview);
    }

    // The record of a backup outlives its ZIP: a deleted file is no backup.
    void aDeletedRecordedZipCountsNoBackup()
    {
        VaultFixture vault;
        QTemporaryDir backups;
        const QString zip = backups.filePath(u"书稿.zip"_s);
        writeFixtureBook(vault, zip);
        // The model still holds the path and the time of the backup. With the file gone both must
        // vanish from the line, so the date is reported as 未记录时间 and not as the recorded 21:15.
        QVERIFY(QFile::remove(zip));
        const BookStatusOverview overview = makeBookStatusOverview(vault.model());
        QVERIFY(metric(overview, BookStatusMetricKind::snapshot).detail.endsWith(u" · ZIP 0"_s));
        QVERIFY(overview.recoveryLine.contains(u"；最近备份 暂无 ZIP 备份（未记录时间）。"_s));
    }

    void anEmptyVault()
    {
        VaultFixture vault;
        const BookStatusOverview overview = makeBookStatusOverview(vault.model());
        QCOMPARE(overview.progressLine, u"尚未识别到可汇总的章节。"_s);
        QCOMPARE(overview.deliveryLine, u"交付边界：成书清单待生成；导出前不会猜测章节顺序或混入候选稿。"_s);
        QCOMPARE(overview.nextActionLine, u"下一步：继续从章节工程板推进当前写作队列。"_s);
        // All five metrics are present even with nothing to report, so a reader of the overview
        // can rely on finding each kind.
        QCOMPARE(overview.metrics.size(), 5);
        QCOMPARE(metric(overview, BookStatusMetricKind::compile).detail, u"导出预览待生成"_s);
        QVERIFY(overview.memoryTrustLine.startsWith(u"Memory 可信摘要：召回 0 · 成长审计 已确认 0 / 可注入 0"_s));
    }

    void badStoresReadAsNothing()
    {
        VaultFixture vault;
        QTemporaryDir backups;
        // Starting from the full book matters: its stores held real entries, so the zeros below
        // come from the damaged files and not from an empty vault. The binder order had three
        // entries, yet it reads as not written.
        writeFixtureBook(vault, backups.filePath(u"书稿.zip"_s));
        const ProjectVaultPaths paths(vault.root());
        writeTestFile(paths.binderOrderFile(), "{ damaged");
        // The bytes ff fe never occur in UTF-8, and c3 28 in the next file is a two-byte sequence
        // with a wrong second byte. Both files must be dropped whole rather than read in part, as
        // recall falls to 0.
        writeTestFile(paths.memoryEngramsFile(), "---\nid: \xff\xfe\n");
        writeTestFile(paths.memoryEpisodesFile(), "\xc3\x28");
        writeTestFile(paths.memoryGrowthFile(), "[not a store");
        writeTestFile(paths.chapterCommitsFile(), "{");
        const BookStatusOverview overview = makeBookStatusOverview(vault.model());
        QVERIFY(metric(overview, BookStatusMetricKind::binder).detail.endsWith(u" · 未写入 Binder Order"_s));
        QVERIFY(overview.memoryTrustLine.startsWith(
            u"Memory 可信摘要：召回 0 · 成长审计 已确认 0 / 可注入 0 · 待审 Delta 0 · 阻塞/冲突 0 · 历史替换 0"_s));
        QCOMPARE(overview.memoryLine.contains(u"已接受正文 0"_s), true);
        // The damaged growth store is left as it was.
        QCOMPARE(readTestFile(paths.memoryGrowthFile()), QByteArray("[not a store"));
    }

    void everySignaturePartChangesIt_data()
    {
        QTest::addColumn<int>("change");
        // A row carries only its position, so this list has to keep the order of the changes in
        // the test below. A name inserted in the middle would label other rows wrongly.
        const QStringList names{u"vault"_s,        u"index files"_s,     u"index chapters"_s, u"index words"_s,
                                u"index time"_s,   u"cards"_s,           u"collections"_s,    u"preview included"_s,
                                u"preview items"_s, u"manifest sections"_s, u"manifest words"_s, u"preview status"_s,
                                u"review pending"_s, u"session kind"_s,  u"storygraph delta"_s, u"extractions"_s,
                                u"selected file"_s};
        for (int i = 0; i < names.size(); ++i)
            QTest::newRow(qPrintable(names.at(i))) << i;
    }

    void everySignaturePartChangesIt()
    {
        QFETCH(int, change);
        // Each entry moves one part away from the state of a fresh vault, so the new value has to
        // differ from the default; setting a count to 0 would show nothing.
        const QList<Change> changes{
            [](VaultFixture &v) { v.vault().projectRoot = v.root() + u"/另一本"_s; },
            [](VaultFixture &v) { v.model().intelligence().projectIntelligence.modify([](auto &s) { s.totalFiles = 7; }); },
            [](VaultFixture &v) { v.model().intelligence().projectIntelligence.modify([](auto &s) { s.chapterCount = 7; }); },
            [](VaultFixture &v) { v.model().intelligence().projectIntelligence.modify([](auto &s) { s.totalWords = 7; }); },
            [](VaultFixture &v) { v.model().intelligence().projectIntelligence.modify([](auto &s) { s.generatedAt = u"x"_s; }); },
            [](VaultFixture &v) { v.chapters().chapterCards = QList{ChapterCardRecord{}}; },
            [](VaultFixture &v) { v.chapters().chapterCollections = QList{ChapterCollectionRecord{}}; },
            [](VaultFixture &v) { v.model().manuscript().manuscriptBuildPreview.modify([](auto &p) { p.includedCount = 5; }); },
            [](VaultFixture &v) {
                v.model().manuscript().manuscriptBuildPreview.modify([](auto &p) { p.items.append(ManuscriptBuildPreviewItem{}); });
            },
            [](VaultFixture &v) {
                v.model().manuscript().manuscriptBuildPreview.modify(
                    [](auto &p) { p.assemblyManifest.sections.append(ManuscriptAssemblySection{}); });
            },
            [](VaultFixture &v) {
                v.model().manuscript().manuscriptBuildPreview.modify([](auto &p) { p.assemblyManifest.wordCount = 5; });
            },
            [](VaultFixture &v) { v.model().manuscript().manuscriptBuildPreviewStatus = u"正在生成"_s; },
            [](VaultFixture &v) {
                // Needs both steps: a review with a variant whose status is pending.
                v.model().aiReview().aiReview.modify([](auto &r) {
                    r.variants.append(AIGeneratedVariant{});
                    r.status = AIEditingSessionStatus::pending;
                });
            },
            [](VaultFixture &v) {
                v.model().aiReview().aiReview.modify([](auto &r) { r.editingSession = AIEditingSession{}; });
            },
            [](VaultFixture &v) {
                // The operation is needed as well as the status. The next test sets the status
                // alone and expects the signature to stay as it was.
                v.model().storygraph().storygraphDeltaProposal.modify([](auto &d) {
                    d.status = StorygraphDeltaProposalStatus::pendingReview;
                    d.operations.append(StorygraphDeltaOperation{});
                });
            },
            [](VaultFixture &v) { v.model().novelSettings().pendingNovelSettingExtractions = QList{NovelSettingItem{}}; },
            [](VaultFixture &v) { v.editor().selectedURL = v.path(u"01_正文卷/第1章.md"_s); },
        };
        // Guards the index into the list; the names above must also number 17. The signature joins
        // as many parts with a bar, hence the 16 bars counted below.
        QCOMPARE(changes.size(), 17);
        VaultFixture vault;
        // The vault is new for each row, so the earlier rows' changes cannot hide a part that does
        // not respond.
        const QString before = bookStatusOverviewSignature(vault.model());
        QCOMPARE(before.count(u'|'), 16);
        changes.at(change)(vault);
        QVERIFY(bookStatusOverviewSignature(vault.model()) != before);
    }

    // Snapshots, commits and the backup path are shown in the overview but are not part of its
    // signature. A change to them alone does not trigger a conditional refresh; it becomes visible
    // with the next rebuild that has another cause.
    void storesOutsideTheSignatureLeaveItAlone()
    {
        VaultFixture vault;
        const QString before = bookStatusOverviewSignature(vault.model());
        FileSnapshotIndex snapshots;
        snapshots.records.append(FileSnapshotRecord{});
        QVERIFY(vault.model().history().saveFileSnapshotIndex(snapshots));
        QVERIFY(saveChapterCommitStore(vault.model(), 1, {commit(u"c"_s, ChapterCommitStatus::applied,
                                                                 ChapterCommitProjectionState::done,
                                                                 ChapterCommitProjectionState::done)}));
        vault.model().backup().latestBackupURL = vault.path(u"b.zip"_s);
        // A pending Storygraph delta without operations does not count.
        vault.model().storygraph().storygraphDeltaProposal.modify(
            [](auto &d) { d.status = StorygraphDeltaProposalStatus::pendingReview; });
        QCOMPARE(bookStatusOverviewSignature(vault.model()), before);
    }

    // The conditional refresh rebuilds when the signature moved on, once the
    // outline's plans (read on the pool) are kept.
    void refreshRebuildsOnlyOnChange()
    {
        VaultFixture vault;
        // Two outline rows and no cards: the progress line below reads 0/2, so the total comes
        // from the outline's plans.
        vault.writeMainOutline(u"00_大纲与设定/主纲.md"_s,
                               u"| 卷 | 章 | 标题 |\n|---|---|---|\n| 一 | 1 | 开端 |\n| 一 | 2 | 远行 |\n"_s);
        BookStatusTopic &status = vault.model().bookStatus();
        QList<int> published;
        // The signal names the property that changed, and the filter lets only the cached overview
        // count. The list serves as a counter, one entry for each publication.
        QObject::connect(&status, &Topic::changed, &status, [&](const PublishedBase *property) {
            if (property == &status.cachedBookStatusOverview)
                published.append(1);
        });
        refreshBookStatusOverview(vault.model());
        // The first refresh waits for the outline to be read on the pool, so the result arrives
        // through the event loop and has to be polled for.
        QTRY_COMPARE(published.size(), 1);
        QCOMPARE(status.cachedBookStatusOverview().progressLine, u"当前进度：正文 0/2 章 · 0 字词 · 候选 0 个"_s);
        // The stored signature is what the next refresh compares with, so it must describe the
        // model as it was published.
        QCOMPARE(status.bookStatusOverviewCacheSignature, bookStatusOverviewSignature(vault.model()));

        // Nothing changed: no rebuild (a stored snapshot alone is no change).
        FileSnapshotIndex snapshots;
        snapshots.records.append(FileSnapshotRecord{});
        QVERIFY(vault.model().history().saveFileSnapshotIndex(snapshots));
        refreshBookStatusOverview(vault.model());
        // Gives a queued rebuild the chance to arrive; without it the count could still be 1 just
        // because nothing had been delivered yet.
        QCoreApplication::processEvents();
        QCOMPARE(published.size(), 1);

        // The selected file moved: a rebuild with the plans kept, at once.
        vault.editor().selectedURL = vault.path(u"00_大纲与设定/主纲.md"_s);
        refreshBookStatusOverview(vault.model());
        // Compared directly, without waiting: with the plans already kept the rebuild happens
        // inside the call.
        QCOMPARE(published.size(), 2);
        // The snapshot saved earlier did not cause a rebuild, but this one reads the stores afresh
        // and picks it up.
        QVERIFY(status.cachedBookStatusOverview().recoveryLine.contains(u"单文件快照 1；"_s));
    }
};

QTEST_GUILESS_MAIN(TestBookStatusOverview)
#include "tst_book_status_overview.moc"
