/*
 * Checks the pure functions that turn counts, manifests, commit overviews and memory records into
 * the status metrics and one-line summaries of a book. The small builders in the anonymous
 * namespace give a neutral book, and a test changes one or two fields before comparing level,
 * value, detail, action or whole line. No vault or model is involved: inputs go in as plain
 * structs and results come back by value, so the tests share no state except the process time zone
 * set at the start. The expected Chinese text is compared literally, so a wording change in the
 * functions has to be repeated here.
 */
#include <ctime>

#include <QTest>

#include "app/Clock.h"
#include "chapters/BoardRecords.h"
#include "manuscript/ManuscriptRecords.h"
#include "memory/MemoryGrowthStore.h"
#include "memory/ProjectMemoryRecords.h"
#include "overview/BookStatusCounts.h"
#include "overview/BookStatusLines.h"
#include "overview/BookStatusMetrics.h"
#include "overview/ChapterCommitOverview.h"

using namespace Qt::StringLiterals;

using Level = BookStatusTrustLevel;

// The data-driven tests below hand these three types through QTest columns, which hold their
// values by metatype.
Q_DECLARE_METATYPE(BinderOrderAlignment)
Q_DECLARE_METATYPE(ManuscriptCompileProvenance)
Q_DECLARE_METATYPE(BookStatusTrustLevel)

namespace {

// With every per-chapter count equal to the chapter count there is no missing outline, draft or
// handoff, so a metric built from this leaves the good level only through what the test adds.
// Candidates stay at their default of 0.
BookStatusCounts settled(qint64 chapters)
{
    BookStatusCounts counts;
    counts.chapters = counts.estimatedChapters = counts.drafted = chapters;
    counts.outlines = counts.handoffs = chapters;
    counts.volumes = 1;
    return counts;
}

// The path is the same for all sections, so the tests can depend on role and inclusion but not on
// telling two sections apart by path.
ManuscriptAssemblySection section(const QString &role, bool included)
{
    ManuscriptAssemblySection record;
    record.relativePath = u"卷一/第1章.md"_s;
    record.role = role;
    record.included = included;
    return record;
}

// The included count is written by hand and has to agree with the two included sections. The
// readiness summary opens the action text of the compile metric, which is why 可以交付。 heads the
// expected actions further down.
ManuscriptAssemblyManifest builtManifest(const QString &readiness)
{
    ManuscriptAssemblyManifest manifest;
    manifest.readinessLevel = readiness;
    manifest.readinessSummary = u"可以交付。"_s;
    manifest.sections = {section(u"正文"_s, true), section(u"正文"_s, true)};
    manifest.includedCount = 2;
    manifest.compileProvenance.binderOrderActive = true;
    manifest.compileProvenance.binderOrderStatus = u"已锁定"_s;
    return manifest;
}

// Ten entries match the ten chapters used in the binder test, so the stale count is the one thing
// in the alignment that can raise the level.
BinderOrderAlignment activeOrder(qint64 stale)
{
    BinderOrderAlignment alignment;
    alignment.isActive = true;
    alignment.entryCount = 10;
    alignment.staleCount = stale;
    return alignment;
}

} // namespace

// QtTest runs a slot ending in _data first and then its namesake once per row, with the row's
// columns read by QFETCH. Column names and types must match between the two, or the fetch fails at
// run time.
class TestBookStatusMetrics : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The C library may keep the zone it read earlier, so tzset has to follow the change of
        // the variable. Setting it here puts it before the first test that makes a local time.
        qputenv("TZ", "Asia/Shanghai");
        ::tzset();
    }

    // Empty input is idle rather than a warning for binder, corkboard, snapshot and compile.
    // Author sovereignty differs: with nothing waiting and nothing written directly it is good,
    // because an empty queue is the state it wants.
    void emptyVault()
    {
        const BookStatusCounts counts;
        const ChapterCommitOverview commits;
        const BookStatusMetric binder = binderMetric(counts, {}, 0);
        QCOMPARE(binder.level, Level::idle);
        QCOMPARE(binder.value, u"正文 0/0 · 候选 0"_s);
        QCOMPARE(binder.detail, u"卷 0 · 章节卡 0 · 待写 0 · 未写入 Binder Order"_s);
        const BookStatusMetric corkboard = corkboardMetric(counts, commits, std::nullopt);
        QCOMPARE(corkboard.level, Level::idle);
        QVERIFY(corkboard.detail.endsWith(u" · 最近批处理未记录"_s));
        QCOMPARE(snapshotMetric({}, 0, 0).level, Level::idle);
        // A manifest without a readiness level has no value of its own, so the metric shows the
        // preview status text passed as the last argument. The detail and action then ask for a
        // preview to be made.
        const BookStatusMetric compile = compileMetric({}, 0, 0, u"未生成导出预览"_s);
        QCOMPARE(compile.level, Level::idle);
        QCOMPARE(compile.value, u"未生成导出预览"_s);
        QCOMPARE(compile.detail, u"导出预览待生成"_s);
        QCOMPARE(compile.action, u"刷新手稿预览。"_s);
        const BookStatusMetric sovereignty = authorSovereigntyMetric({}, commits);
        QCOMPARE(sovereignty.level, Level::good);
        QCOMPARE(sovereignty.value, u"待审 0 · 直写 0"_s);
    }

    void binderLevelAndAction_data()
    {
        QTest::addColumn<BinderOrderAlignment>("alignment");
        QTest::addColumn<qint64>("candidates");
        QTest::addColumn<BookStatusTrustLevel>("level");
        QTest::addColumn<QString>("action");
        // One stale entry out of ten is enough for attention, even though the candidate count is
        // 0.
        QTest::newRow("active order with a stale entry")
            << activeOrder(1) << qint64(0) << Level::attention << u"先在 Threadboard / Outliner 重新确认章节顺序。"_s;
        // A missing binder order gives the same level and action as a clean one: the metric reacts
        // to stale entries, not to the absence of the file.
        QTest::newRow("no binder order file") << BinderOrderAlignment{} << qint64(0) << Level::good
                                              << u"章节、卷和主纲队列保持同步。"_s;
        QTest::newRow("clean active order") << activeOrder(0) << qint64(0) << Level::good
                                            << u"章节、卷和主纲队列保持同步。"_s;
        // The order is clean here, so the candidate alone raises the level, and the action speaks
        // of the candidate instead of the chapter order.
        QTest::newRow("one candidate") << activeOrder(0) << qint64(1) << Level::attention << u"先确认候选稿归属。"_s;
    }

    void binderLevelAndAction()
    {
        QFETCH(BinderOrderAlignment, alignment);
        QFETCH(qint64, candidates);
        QFETCH(BookStatusTrustLevel, level);
        QFETCH(QString, action);
        BookStatusCounts counts = settled(10);
        counts.candidates = candidates;
        const BookStatusMetric metric = binderMetric(counts, alignment, 10);
        QCOMPARE(metric.level, level);
        QCOMPARE(metric.action, action);
    }

    void oneCandidateSettlesNothing()
    {
        // A single candidate moves both the corkboard and the compile metric to attention,
        // although the counts are settled and the manifest says it can be exported. The readiness
        // text is thus not the last word on the level.
        BookStatusCounts counts = settled(3);
        counts.candidates = 1;
        QCOMPARE(corkboardMetric(counts, {}, std::nullopt).level, Level::attention);
        const BookStatusMetric compile = compileMetric(builtManifest(u"可导出成书"_s), 1, 2, {});
        QCOMPARE(compile.level, Level::attention);
        QCOMPARE(compile.action, u"可以交付。 候选稿已隔离，不会混入导出。"_s);
        // The comparison stops before the risk part, so its wording is free to change. If the
        // marker were gone, indexOf would give -1, left would return the whole string and the test
        // would fail.
        QCOMPARE(compile.detail.left(compile.detail.indexOf(u" · 风险"_s)), u"正式正文 2 · 候选隔离 1 · 其他排除 0"_s);
    }

    void compileLevelAndAction_data()
    {
        QTest::addColumn<QString>("readiness");
        QTest::addColumn<qint64>("stale");
        QTest::addColumn<bool>("orderActive");
        QTest::addColumn<BookStatusTrustLevel>("level");
        QTest::addColumn<QString>("action");
        // Level and action are decided apart: 阻塞 fixes the level, yet the two stale entries still
        // add their sentence about relocking after the summary.
        QTest::newRow("blocked whatever else") << u"阻塞"_s << qint64(2) << true << Level::blocked
                                               << u"可以交付。 Binder Order 需要重新锁定后再交付终稿。"_s;
        QTest::newRow("needs filling") << u"需补齐"_s << qint64(0) << true << Level::attention << u"可以交付。"_s;
        QTest::newRow("clean") << u"可导出成书"_s << qint64(0) << true << Level::good << u"可以交付。"_s;
        // An inactive order costs no level. It only appends the advice to lock one before final
        // delivery, as long as the manifest is otherwise ready.
        QTest::newRow("no order, two included")
            << u"可导出成书"_s << qint64(0) << false << Level::good << u"可以交付。 终稿交付前建议锁定 Binder Order。"_s;
    }

    void compileLevelAndAction()
    {
        QFETCH(QString, readiness);
        QFETCH(qint64, stale);
        QFETCH(bool, orderActive);
        QFETCH(BookStatusTrustLevel, level);
        QFETCH(QString, action);
        ManuscriptAssemblyManifest manifest = builtManifest(readiness);
        manifest.compileProvenance.binderOrderStaleEntryCount = stale;
        manifest.compileProvenance.binderOrderActive = orderActive;
        const BookStatusMetric metric = compileMetric(manifest, 0, 2, {});
        QCOMPARE(metric.level, level);
        QCOMPARE(metric.action, action);
        // Only readiness, stale count and order activity vary between rows, so the value is the
        // readiness text followed by the constant 2.
        QCOMPARE(metric.value, readiness + u" · 进书 2"_s);
    }

    void compileProvenance_data()
    {
        QTest::addColumn<ManuscriptCompileProvenance>("provenance");
        QTest::addColumn<QString>("line");
        ManuscriptCompileProvenance none;
        QTest::newRow("no binder order") << none << u"Binder 未锁 · 无摘要 · 身份未建 · 操作未记"_s;
        ManuscriptCompileProvenance mismatch;
        // Numbers that differ from the manual order are no conflict by themselves: the 2 is
        // reported right after the status, since an author may order chapters by hand.
        mismatch.binderOrderActive = true;
        mismatch.binderOrderStatus = u"已锁定"_s;
        mismatch.binderOrderNumericMismatchCount = 2;
        mismatch.includedPathDigest = u"ab12"_s;
        mismatch.chapterIdentityDigest = u"cd34"_s;
        mismatch.binderOrderLastOperationSummary = u"拖动第3章"_s;
        // The path count part is taken from the record's own method, so this row pins its place in
        // the line but not its wording.
        QTest::newRow("active, numbers differ")
            << mismatch << u"已锁定 · 手动顺序与章号不同 2 · "_s + mismatch.includedPathCountLine() +
                               u" · 摘要 ab12 · 身份 cd34 · 最近 拖动第3章"_s;
        // The copy keeps the mismatch count of 2. With one included path missing and three
        // duplicates, the line changes form: the note after the status disappears and four counts
        // close the line, 缺纳入 1, 陈旧 0, 重复 3 and 章号错位 2. Zero counts are written out too.
        ManuscriptCompileProvenance conflicts = mismatch;
        conflicts.binderOrderMissingIncludedCount = 1;
        conflicts.binderOrderDuplicateEntryCount = 3;
        QTest::newRow("conflicts")
            << conflicts << u"已锁定 · "_s + conflicts.includedPathCountLine() +
                                u" · 摘要 ab12 · 身份 cd34 · 最近 拖动第3章 · 缺纳入 1 · 陈旧 0 · 重复 3 · 章号错位 2"_s;
    }

    void compileProvenance()
    {
        QFETCH(ManuscriptCompileProvenance, provenance);
        QFETCH(QString, line);
        QCOMPARE(compileProvenanceLine(provenance), line);
    }

    void pendingReviewPutsSnapshotsOnHold()
    {
        // The same four snapshots are on hold with one pending review and good with none, so the
        // review decides. In the last step a backup exists but no file snapshot does, and that is
        // still attention: the ZIP does not stand in for snapshots.
        BookStatusRecoveryFacts recovery;
        recovery.snapshots = 4;
        const BookStatusMetric held = snapshotMetric(recovery, 1, 3);
        QCOMPARE(held.level, Level::attention);
        QCOMPARE(held.action, u"先接受、拒绝或恢复提案。"_s);
        QCOMPARE(snapshotMetric(recovery, 0, 3).level, Level::good);
        recovery.snapshots = 0;
        recovery.hasBackup = true;
        const BookStatusMetric bare = snapshotMetric(recovery, 0, 3);
        QCOMPARE(bare.level, Level::attention);
        QCOMPARE(bare.detail, u"待审提案 0 · 已拒绝可恢复 0 · ZIP 1"_s);
    }

    void appliedCommitWithPendingMemory()
    {
        // One applied commit has both memory and Storygraph open, but only its memory is marked
        // pending. The sovereignty metric therefore reads Memory 1 and Storygraph 0, and its total
        // is 1, not 2.
        ChapterCommitOverview commits;
        commits.totalCount = commits.appliedCount = 1;
        commits.appliedMemoryOpenCount = commits.appliedMemoryPendingCount = 1;
        commits.appliedStorygraphOpenCount = 1;
        const BookStatusCounts counts = settled(3);
        QCOMPARE(corkboardMetric(counts, commits, std::nullopt).level, Level::attention);
        QCOMPARE(corkboardMetric(counts, {}, std::nullopt).level, Level::good);
        const BookStatusMetric sovereignty = authorSovereigntyMetric({}, commits);
        QCOMPARE(sovereignty.detail, u"正文/改写 0 · Memory 1 · Storygraph 0"_s);
        QCOMPARE(sovereignty.value, u"待审 1 · 直写 0"_s);
        QCOMPARE(bookMemoryBoundaryLine(3, 0, commits),
                 u"Memory 边界：已接受正文 1 · 已沉淀 0 · 待确认 1 · 跳过 0 · 阻塞/失败 0；只有作者确认后的 Memory Delta 可进入长期召回。"_s);
        QVERIFY(bookMemoryTrustLine(0, commits, {}, {}).contains(u" · 待审 Delta 1 · "_s));
        // Readiness, candidates, reviews and outline gaps are all empty here, so the open
        // projections of the applied commit are what selects this step.
        QCOMPARE(bookNextActionLine({}, 0, 0, 0, 0, commits), u"下一步：补交接记录和 Memory Delta，让已写章节闭合。"_s);
    }

    // The open review counts once, by its kind; a chapter candidate's commit
    // waiting as part of it is the same proposal.
    void openReviewCountedOnce_data()
    {
        QTest::addColumn<bool>("memoryDelta");
        QTest::addColumn<qint64>("waitingCommits");
        QTest::addColumn<QString>("detail");
        QTest::newRow("a rewrite without a commit") << false << qint64(0) << u"正文/改写 1 · Memory 0 · Storygraph 0"_s;
        QTest::newRow("a chapter candidate and its commit")
            << false << qint64(1) << u"正文/改写 1 · Memory 0 · Storygraph 0"_s;
        QTest::newRow("a memory delta") << true << qint64(0) << u"正文/改写 0 · Memory 1 · Storygraph 0"_s;
    }
    void openReviewCountedOnce()
    {
        QFETCH(bool, memoryDelta);
        QFETCH(qint64, waitingCommits);
        QFETCH(QString, detail);
        BookStatusReviewFlags flags;
        // Exactly one kind is set next to the total of 1. The conditional picks the field to
        // assign to, which works because both branches are lvalues of one type. For a memory delta
        // the pending total stays 0, yet the metric must still show 待审 1.
        flags.reviewPending = 1;
        (memoryDelta ? flags.memoryReviewPending : flags.otherReviewPending) = 1;
        flags.pendingTotal = flags.otherReviewPending;
        ChapterCommitOverview commits;
        commits.totalCount = commits.reviewCommitCount = waitingCommits;
        const BookStatusMetric sovereignty = authorSovereigntyMetric(flags, commits);
        QCOMPARE(sovereignty.value, u"待审 1 · 直写 0"_s);
        QCOMPARE(sovereignty.detail, detail);
    }

    void latestBatchAction()
    {
        OutlinerBatchActionRecord action;
        action.summary = u"补细纲"_s;
        action.targetCount = 4;
        // Summary and chapter count replace the 未记录 ending that the corkboard shows when it gets
        // nullopt.
        QVERIFY(corkboardMetric(settled(2), {}, action).detail.endsWith(u" · 最近批处理 补细纲（4 章）"_s));
    }

    // The rows walk down a priority chain: review, candidate, blocked, outline gap, ready,
    // otherwise. Several rows also set a condition of lower rank to prove the order; 阻塞 with one
    // candidate still asks about the candidate, and 阻塞 with three missing outlines still speaks of
    // the export.
    void nextStep_data()
    {
        QTest::addColumn<QString>("readiness");
        QTest::addColumn<qint64>("candidates");
        QTest::addColumn<qint64>("reviewPending");
        QTest::addColumn<qint64>("needsOutline");
        QTest::addColumn<QString>("line");
        QTest::newRow("review and candidate: the review first")
            << u"可导出成书"_s << qint64(1) << qint64(1) << qint64(0)
            << u"下一步：先处理提案差异，接受或拒绝后再推进正文、Memory 或 Storygraph。"_s;
        QTest::newRow("candidate") << u"阻塞"_s << qint64(1) << qint64(0) << qint64(0)
                                   << u"下一步：确认候选稿是否接受为正式正文。"_s;
        QTest::newRow("blocked") << u"阻塞"_s << qint64(0) << qint64(0) << qint64(3)
                                 << u"下一步：先处理导出阻塞，避免空稿或错误范围进入成书判断。"_s;
        QTest::newRow("outline gap") << u"可导出成书"_s << qint64(0) << qint64(0) << qint64(3)
                                     << u"下一步：补齐细纲，保证后续生成和修订不漂移。"_s;
        QTest::newRow("ready") << u"可导出成书"_s << qint64(0) << qint64(0) << qint64(0)
                               << u"下一步：可以导出测试稿或继续推进下一章。"_s;
        QTest::newRow("otherwise") << u"待检查"_s << qint64(0) << qint64(0) << qint64(0)
                                   << u"下一步：继续从章节工程板推进当前写作队列。"_s;
    }

    void nextStep()
    {
        QFETCH(QString, readiness);
        QFETCH(qint64, candidates);
        QFETCH(qint64, reviewPending);
        QFETCH(qint64, needsOutline);
        QFETCH(QString, line);
        ManuscriptAssemblyManifest manifest;
        manifest.readinessLevel = readiness;
        // The empty commit overview keeps the step about handoffs and Memory Delta out of these
        // rows.
        QCOMPARE(bookNextActionLine(manifest, candidates, reviewPending, needsOutline, 0, {}), line);
    }

    void emptyVaultLines()
    {
        QCOMPARE(bookProgressLine(0, 0, 0, 0), u"尚未识别到可汇总的章节。"_s);
        // The arguments come as chapters, drafted, candidates, words, while the line prints
        // drafted before chapters and words before candidates: 5, 3, 1, 9000 becomes 3/5, 9000, 1.
        QCOMPARE(bookProgressLine(5, 3, 1, 9000), u"当前进度：正文 3/5 章 · 9000 字词 · 候选 1 个"_s);
        QCOMPARE(bookDeliveryBoundaryLine({}, 0, 0, 0, {}),
                 u"交付边界：成书清单待生成；导出前不会猜测章节顺序或混入候选稿。"_s);
        QCOMPARE(bookMemoryBoundaryLine(0, 0, {}),
                 u"Memory 边界：尚无已接受正文；候选、资料和 AI 回答不会直接进入长期记忆。"_s);
        QVERIFY(bookMemoryTrustLine(0, {}, {}, {}).startsWith(u"Memory 可信摘要：召回 0 · "_s));
        QCOMPARE(bookRecoveryLine({}, 0, {}, std::nullopt),
                 u"恢复边界：编辑会话优先，其次单文件快照 0；AI 待审 0 / 已拒绝可恢复 0 / 已接受可回滚 0；最近备份 暂无 ZIP 备份（未记录时间）。单文件恢复先进提案差异，覆盖恢复会先创建覆盖前备份。"_s);
    }

    void deliveryLineOfAPreviewWithoutSections()
    {
        // An included count of 2 is enough to leave the 待生成 text, even with no sections. The count
        // of formal body text still comes out as 0, so the two figures may disagree. Without a
        // freshness status the receipt part falls back to 暂无导出收据.
        ManuscriptAssemblyManifest manifest;
        manifest.includedCount = 2;
        ManuscriptDeliveryFreshness fresh;
        fresh.status = u"一致"_s;
        const QString line = bookDeliveryBoundaryLine(manifest, 2, 0, 0, fresh);
        QVERIFY(line.startsWith(u"交付边界：正式正文 0 · 进书 2 · 排除 0 · 候选隔离 0 · 收据 一致 · "_s));
        QVERIFY(bookDeliveryBoundaryLine(manifest, 2, 0, 0, {}).contains(u" · 暂无导出收据 · "_s));
    }

    void recoveryNamesTheBackup()
    {
        BookStatusRecoveryFacts recovery;
        recovery.snapshots = 2;
        // The rollback flag appears as a count of 1. The name and time come from the arguments, so
        // the backup is shown although the facts' own backup flag is not set.
        recovery.canRollbackLastApplied = true;
        const QDateTime at(QDate(2026, 5, 1), QTime(8, 30));
        QVERIFY(bookRecoveryLine(recovery, 1, u"书稿-备份.zip"_s, at)
                    .contains(u"快照 2；AI 待审 1 / 已拒绝可恢复 0 / 已接受可回滚 1；最近备份 书稿-备份.zip（2026-05-01 08:30）。"_s));
    }

    void memoryTrustCountsRecordsAndGrowth()
    {
        ProjectMemorySnapshot memory;
        ProjectMemoryRecord engram;
        engram.kind = u"memory_engram"_s;
        ProjectMemoryRecord episode;
        episode.kind = u"memory_episode"_s;
        // Three records against two current ones leave one replaced, hence 历史替换 1, while recall
        // counts the current list: one engram and one episode.
        memory.records = {engram, engram, episode};
        memory.current = {engram, episode};
        MemoryGrowthStore growth;
        MemoryGrowthCandidate accepted;
        accepted.status = MemoryGrowthStatus::accepted;
        accepted.injectionEligible = true;
        MemoryGrowthCandidate conflict;
        conflict.status = MemoryGrowthStatus::conflict;
        // The failed commit and the conflict candidate add up to 阻塞/冲突 2. The accepted candidate
        // gives both 已确认 1 and 可注入 1, and the default one changes neither.
        growth.candidates = {accepted, conflict, MemoryGrowthCandidate{}};
        ChapterCommitOverview commits;
        commits.memoryFailedCount = 1;
        QCOMPARE(bookMemoryTrustLine(1, commits, memory, growth),
                 u"Memory 可信摘要：召回 2（engram 1 / episode 1） · 成长审计 已确认 1 / 可注入 1 · 待审 Delta 1 · 阻塞/冲突 2 · 历史替换 1；资料和 AI 回答只作证据，不能单独升格为长期记忆。"_s);
    }
};

// Runs under a QCoreApplication, so no display is needed. The moc include after it is required
// because the Q_OBJECT class lives in a .cpp file.
QTEST_GUILESS_MAIN(TestBookStatusMetrics)
#include "tst_book_status_metrics.moc"
