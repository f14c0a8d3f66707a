#include <QTest>

#include "chapters/ThreadboardStatus.h"

using namespace Qt::StringLiterals;

namespace {

ContainerCard card(const QString &path, bool draft, qint64 words, bool outline = false, bool handoff = false)
{
    ContainerCard made;
    made.relativePath = path;
    made.title = path.section(u'/', -1).section(u'.', 0, 0);
    made.hasDraft = draft;
    made.wordCount = words;
    made.hasOutline = outline;
    made.hasHandoff = handoff;
    return made;
}

ManuscriptAssemblySection section(const QString &role)
{
    ManuscriptAssemblySection made;
    made.role = role;
    made.included = true;
    return made;
}

// A built preview with `paths` going into the book.
ManuscriptBuildPreview preview(const QStringList &paths, const QString &readiness = u"可导出"_s)
{
    ManuscriptBuildPreview made;
    made.includedCount = paths.size();
    made.assemblyManifest.readinessLevel = readiness;
    made.assemblyManifest.includedCount = paths.size();
    for (qsizetype i = 0; i < paths.size(); ++i)
        made.assemblyManifest.sections.append(section(u"正文"_s));
    made.assemblyManifest.compileProvenance.includedPathPreview = paths;
    made.assemblyManifest.compileProvenance.includedPathCount = paths.size();
    return made;
}

// Three chapters with words, outlines and handoffs, a built preview: nothing to do.
ThreadboardStatusInputs settled()
{
    ThreadboardStatusInputs in;
    for (int n = 1; n <= 3; ++n)
        in.cards.append(card(u"01_正文卷/第%1章.md"_s.arg(n), true, 1000, true, true));
    in.memoryKinds = QList<ChapterMemoryStatusKind>(3, ChapterMemoryStatusKind::projected);
    in.projectSnapshotCount = 2;
    in.preview = preview({u"01_正文卷/第1章.md"_s, u"01_正文卷/第2章.md"_s, u"01_正文卷/第3章.md"_s});
    return in;
}

const ThreadboardStatusMetric *metric(const ThreadboardStatus &status, const QString &title)
{
    for (const ThreadboardStatusMetric &made : status.metrics) {
        if (made.title == title)
            return &made;
    }
    return nullptr;
}

} // namespace

Q_DECLARE_METATYPE(ThreadboardStatusInputs)

class TestThreadboardStatus : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void draftAndProjectChips()
    {
        ThreadboardStatusInputs in;
        ThreadboardStatus empty = threadboardStatus(in);
        QCOMPARE(metric(empty, u"正文"_s)->value, u"0/0"_s);
        QCOMPARE(metric(empty, u"正文"_s)->tint, ThreadboardTint::secondary);
        QCOMPARE(metric(empty, u"工程"_s)->value, u"细纲 0 · 交接 0"_s);
        QCOMPARE(metric(empty, u"工程"_s)->tint, ThreadboardTint::secondary);
        QCOMPARE(metric(empty, u"快照"_s)->tint, ThreadboardTint::secondary);
        QVERIFY(!metric(empty, u"待处理"_s));

        // Three cards, two drafts of which one has no words.
        in.cards = {card(u"a/第1章.md"_s, true, 800, true), card(u"a/第2章.md"_s, true, 0),
                    card(u"a/第3章.md"_s, false, 0)};
        const ThreadboardStatus three = threadboardStatus(in);
        QCOMPARE(three.draftChapterCount, 1);
        QCOMPARE(metric(three, u"正文"_s)->value, u"1/3"_s);
        QCOMPARE(metric(three, u"正文"_s)->tint, ThreadboardTint::orange);
        // One draft, one outline, no handoff; no snapshot yet.
        QCOMPARE(metric(three, u"工程"_s)->tint, ThreadboardTint::orange);
        QCOMPARE(metric(three, u"快照"_s)->tint, ThreadboardTint::orange);
        QCOMPARE(metric(three, u"正文"_s)->text(), u"正文 1/3"_s);
    }

    // A chapter candidate waits as the open review and as its chapter
    // commit: one proposal, counted once in the chip and the AI request.
    void openReviewCountedOnce_data()
    {
        QTest::addColumn<qint64>("waitingCommits");
        QTest::newRow("a review without a commit") << qint64(0);
        QTest::newRow("a chapter candidate and its commit") << qint64(1);
    }
    void openReviewCountedOnce()
    {
        QFETCH(qint64, waitingCommits);
        ThreadboardStatusInputs in = settled();
        in.reviewPending = true;
        in.commits.reviewCommitCount = waitingCommits;
        const ThreadboardStatus status = threadboardStatus(in);
        QCOMPARE(metric(status, u"待处理"_s)->value, u"待审 1"_s);
        QVERIFY(status.aiRequest(u"X"_s).contains(u"，待审 1，"_s));
        QCOMPARE(status.nextAction, ThreadboardNextAction::resolveProposalDiff);
    }

    void candidatesAndPendingWork()
    {
        ThreadboardStatusInputs in = settled();
        in.cards[0].relativePath = u"01_正文卷/第1章_Candidate.md"_s;
        in.cards[1].status = u"候选"_s;
        in.reviewPending = true;
        const ThreadboardStatus two = threadboardStatus(in);
        QCOMPARE(two.candidateChapterCount, 2);
        const ThreadboardStatusMetric *pending = metric(two, u"待处理"_s);
        QVERIFY(pending);
        QCOMPARE(pending->value, u"候选 2 · 待审 1"_s);
        QCOMPARE(pending->tint, ThreadboardTint::orange);
        QVERIFY(pending->emphasized);

        // The manifest's candidate sections set the floor.
        in = settled();
        for (int i = 0; i < 4; ++i)
            in.preview.assemblyManifest.sections.append(section(u"候选稿"_s));
        in.memoryKinds[2] = ChapterMemoryStatusKind::failed;
        const ThreadboardStatus sections = threadboardStatus(in);
        QCOMPARE(sections.candidateChapterCount, 4);
        QCOMPARE(metric(sections, u"待处理"_s)->value, u"候选 4 · Memory 1"_s);
    }

    void manuscriptMetric_data()
    {
        QTest::addColumn<QString>("readiness");
        QTest::addColumn<int>("paths");
        QTest::addColumn<bool>("loading");
        QTest::addColumn<qint64>("advisories");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("tint");
        QTest::newRow("never built, loading")
            << u"待检查"_s << 0 << true << qint64(0) << u"加载中"_s << int(ThreadboardTint::secondary);
        QTest::newRow("never built") << u"待检查"_s << 0 << false << qint64(0) << u"待预览"_s
                                     << int(ThreadboardTint::secondary);
        QTest::newRow("可导出") << u"可导出"_s << 3 << false << qint64(0) << u"3进书"_s
                                << int(ThreadboardTint::secondary);
        QTest::newRow("可导出 with advisories")
            << u"可导出"_s << 3 << false << qint64(2) << u"3进书"_s << int(ThreadboardTint::orange);
        QTest::newRow("建议复核") << u"可导出，建议复核"_s << 2 << false << qint64(0) << u"建议复核 · 2进书"_s
                                  << int(ThreadboardTint::orange);
        QTest::newRow("阻塞 without blocking issues")
            << u"阻塞"_s << 2 << false << qint64(0) << u"阻塞 · 2进书"_s << int(ThreadboardTint::red);
    }

    void manuscriptMetric()
    {
        QFETCH(QString, readiness);
        QFETCH(int, paths);
        QFETCH(bool, loading);
        QFETCH(qint64, advisories);
        QFETCH(QString, value);
        QFETCH(int, tint);
        ThreadboardStatusInputs in = settled();
        QStringList list;
        for (int i = 1; i <= paths; ++i)
            list.append(u"01_正文卷/第%1章.md"_s.arg(i));
        in.preview = paths ? preview(list, readiness) : ManuscriptBuildPreview();
        in.preview.assemblyManifest.advisoryIssueCount = advisories;
        in.isLoading = loading;
        const ThreadboardStatus status = threadboardStatus(in);
        QCOMPARE(metric(status, u"成稿"_s)->value, value);
        QCOMPARE(int(metric(status, u"成稿"_s)->tint), tint);
    }

    void orderValue_data()
    {
        QTest::addColumn<bool>("active");
        QTest::addColumn<qint64>("missing");
        QTest::addColumn<qint64>("numeric");
        QTest::addColumn<QString>("value"); // empty: no chip
        QTest::addColumn<int>("tint");
        QTest::newRow("no order file") << false << qint64(0) << qint64(0) << u"顺序未启用"_s
                                       << int(ThreadboardTint::secondary);
        QTest::newRow("locked") << true << qint64(0) << qint64(0) << u"顺序已锁定"_s << int(ThreadboardTint::secondary);
        // Without a preview the alignment's difference hides the chip.
        QTest::newRow("missing entries") << true << qint64(2) << qint64(0) << QString() << 0;
        QTest::newRow("numbers only") << true << qint64(0) << qint64(1) << QString() << 0;
    }

    void orderValue()
    {
        QFETCH(bool, active);
        QFETCH(qint64, missing);
        QFETCH(qint64, numeric);
        QFETCH(QString, value);
        QFETCH(int, tint);
        ThreadboardStatusInputs in = settled();
        in.preview = ManuscriptBuildPreview();
        in.alignment.isActive = active;
        in.alignment.missingCount = missing;
        in.alignment.numericMismatchCount = numeric;
        const ThreadboardStatus status = threadboardStatus(in);
        const ThreadboardStatusMetric *order = metric(status, u"顺序"_s);
        QCOMPARE(order != nullptr, !value.isEmpty());
        QCOMPARE(status.hasOrderDifference, value.isEmpty());
        if (order) {
            QCOMPARE(order->value, value);
            QCOMPARE(int(order->tint), tint);
            QCOMPARE(order->help, in.alignment.binderOrderAlignmentSummary());
        }
        // The trust line waits for a preview whatever the alignment says.
        QCOMPARE(status.orderTrustText, u"顺序待预览：刷新成书清单后核对 Threadboard / Compile"_s);
    }

    void orderTrust_data()
    {
        QTest::addColumn<bool>("preview");
        QTest::addColumn<bool>("active");
        QTest::addColumn<qint64>("stale");
        QTest::addColumn<qint64>("numeric");
        QTest::addColumn<bool>("candidates");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<int>("tint");
        QTest::newRow("1 no preview") << false << true << qint64(1) << qint64(0) << false
                                      << u"顺序待预览：刷新成书清单后核对 Threadboard / Compile"_s
                                      << u"questionmark.circle"_s << int(ThreadboardTint::secondary);
        QTest::newRow("2 conflicts") << true << true << qint64(1) << qint64(3) << true
                                     << u"顺序需校准：Binder / Compile 未完全一致"_s << u"exclamationmark.triangle"_s
                                     << int(ThreadboardTint::orange);
        QTest::newRow("3 numbers") << true << true << qint64(0) << qint64(3) << false
                                   << u"手动顺序：与章号不同，Binder / Compile 同源"_s
                                   << u"arrow.up.arrow.down.square"_s << int(ThreadboardTint::orange);
        QTest::newRow("4 same, candidates") << true << true << qint64(0) << qint64(0) << true
                                            << u"同源顺序：Threadboard / Binder / Compile 一致，候选仍隔离"_s
                                            << u"checkmark.seal"_s << int(ThreadboardTint::green);
        QTest::newRow("5 same") << true << true << qint64(0) << qint64(0) << false
                                << u"同源顺序：Threadboard / Binder / Compile 一致"_s << u"checkmark.seal"_s
                                << int(ThreadboardTint::green);
        QTest::newRow("6 derived, candidates")
            << true << false << qint64(2) << qint64(0) << true << u"推导顺序：候选隔离；终稿前建议锁定 Binder Order"_s
            << u"lock.open"_s << int(ThreadboardTint::orange);
        QTest::newRow("7 derived") << true << false << qint64(0) << qint64(0) << false
                                   << u"推导顺序：终稿前建议锁定 Binder Order"_s << u"lock.open"_s
                                   << int(ThreadboardTint::orange);
    }

    void orderTrust()
    {
        QFETCH(bool, preview);
        QFETCH(bool, active);
        QFETCH(qint64, stale);
        QFETCH(qint64, numeric);
        QFETCH(bool, candidates);
        QFETCH(QString, text);
        QFETCH(QString, symbol);
        QFETCH(int, tint);
        ThreadboardStatusInputs in = settled();
        if (!preview)
            in.preview = ManuscriptBuildPreview();
        ManuscriptCompileProvenance &p = in.preview.assemblyManifest.compileProvenance;
        p.binderOrderActive = active;
        p.binderOrderStaleEntryCount = stale;
        p.binderOrderNumericMismatchCount = numeric;
        if (candidates)
            in.cards[2].title = u"第3章候选"_s;
        const ThreadboardStatus status = threadboardStatus(in);
        QCOMPARE(status.orderTrustText, text);
        QCOMPARE(status.orderTrustSymbol, symbol);
        QCOMPARE(int(status.orderTrustTint), tint);
        QVERIFY(status.helpText.endsWith(text));
        const QString help =
            preview ? QString(p.binderOrderStatusLine() + u"；"_s + p.binderOrderExplanation())
                    : QString(u"Compile 可信度待生成；Binder "_s + in.alignment.binderOrderAlignmentSummary());
        QCOMPARE(status.orderTrustHelp, help);
    }

    // One judgement of the order feeds the chip, the trust line, the
    // difference block and the next action: each count is the larger of the
    // compile's provenance and the Binder Order alignment.
    void oneJudgementOfTheOrder_data()
    {
        QTest::addColumn<bool>("compiledWithOrder");
        QTest::addColumn<qint64>("compileMissing");
        QTest::addColumn<bool>("aligned");
        QTest::addColumn<qint64>("alignmentMissing");
        QTest::addColumn<QString>("chip"); // empty: none, the difference block shows
        QTest::addColumn<QString>("trust");
        QTest::addColumn<int>("action");
        const QString same = u"同源顺序：Threadboard / Binder / Compile 一致"_s;
        const QString calibrate = u"顺序需校准：Binder / Compile 未完全一致"_s;
        QTest::newRow("the alignment sees what the compile does not")
            << true << qint64(0) << true << qint64(2) << QString() << calibrate
            << int(ThreadboardNextAction::calibrateChapterOrder);
        QTest::newRow("the compile sees what the alignment does not")
            << true << qint64(1) << true << qint64(0) << QString() << calibrate
            << int(ThreadboardNextAction::calibrateChapterOrder);
        QTest::newRow("both whole") << true << qint64(0) << true << qint64(0) << u"顺序已锁定"_s << same
                                    << int(ThreadboardNextAction::stable);
        QTest::newRow("an order the preview was built before")
            << false << qint64(0) << true << qint64(0) << u"顺序已锁定"_s << same << int(ThreadboardNextAction::stable);
        QTest::newRow("no order") << false << qint64(0) << false << qint64(0) << u"顺序未启用"_s
                                  << u"推导顺序：终稿前建议锁定 Binder Order"_s << int(ThreadboardNextAction::stable);
    }

    void oneJudgementOfTheOrder()
    {
        QFETCH(bool, compiledWithOrder);
        QFETCH(qint64, compileMissing);
        QFETCH(bool, aligned);
        QFETCH(qint64, alignmentMissing);
        QFETCH(QString, chip);
        QFETCH(QString, trust);
        QFETCH(int, action);
        ThreadboardStatusInputs in = settled();
        ManuscriptCompileProvenance &p = in.preview.assemblyManifest.compileProvenance;
        p.binderOrderActive = compiledWithOrder;
        p.binderOrderMissingIncludedCount = compileMissing;
        in.alignment.isActive = aligned;
        in.alignment.missingCount = alignmentMissing;
        const ThreadboardStatus status = threadboardStatus(in);
        const ThreadboardStatusMetric *order = metric(status, u"顺序"_s);
        QCOMPARE(order ? order->value : QString(), chip);
        QCOMPARE(status.hasOrderDifference, chip.isEmpty());
        QCOMPARE(status.needsOrderRepair, chip.isEmpty());
        QCOMPARE(status.orderTrustText, trust);
        QCOMPARE(int(status.nextAction), action);
        if (chip.isEmpty())
            QVERIFY(status.orderDifferenceText.startsWith(
                QString::number(std::max(compileMissing, alignmentMissing)) + u" 处需要校准：缺纳入 "_s));
    }

    void includedPathDisplayName_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::newRow("in a volume") << u"01_正文卷/第1章 开端.md"_s << u"第1章 开端"_s;
        QTest::newRow(".markdown") << u"卷二/第9章.markdown"_s << u"第9章"_s;
        QTest::newRow("blank") << u"  \n"_s << u"未命名章节"_s;
        QTest::newRow("slashes only") << u"//"_s << u"//"_s;
        QTest::newRow("trimmed") << u"  第2章.md \n"_s << u"第2章"_s;
    }

    void includedPathDisplayName()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QCOMPARE(::includedPathDisplayName(path), name);
    }

    void bookLine_data()
    {
        QTest::addColumn<int>("paths");
        QTest::addColumn<QString>("line");
        QTest::newRow("none built") << -1 << u"进书预览：尚未生成 Compile 清单"_s;
        QTest::newRow("2") << 2 << u"进书预览：第1章 -> 第2章 共 2 项"_s;
        QTest::newRow("4") << 4 << u"进书预览：第1章 -> 第2章 -> 第3章 -> 第4章 共 4 项"_s;
        QTest::newRow("5") << 5 << u"进书预览：第1章 -> 第2章 -> 第3章 -> 第4章 等 5 项"_s;
        QTest::newRow("9") << 9 << u"进书预览：第1章 -> 第2章 -> 第3章 -> 第4章 等 9 项"_s;
    }

    void bookLine()
    {
        QFETCH(int, paths);
        QFETCH(QString, line);
        ThreadboardStatusInputs in = settled();
        QStringList list;
        for (int i = 1; i <= paths; ++i)
            list.append(u"01_正文卷/第%1章.md"_s.arg(i));
        in.preview = paths < 0 ? ManuscriptBuildPreview() : preview(list);
        QCOMPARE(threadboardStatus(in).bookPreviewLine, line);
    }

    void orderDifferenceText()
    {
        ThreadboardStatusInputs in = settled();
        ManuscriptCompileProvenance &p = in.preview.assemblyManifest.compileProvenance;
        p.binderOrderActive = true;
        p.binderOrderNumericMismatchCount = 2;
        p.binderOrderNumericMismatchSummary = u"第5章排在第3章前"_s;
        p.binderOrderNumericMismatchPath = u" 01_正文卷/第5章.md -> 01_正文卷/第3章.md \n"_s;
        ThreadboardStatus status = threadboardStatus(in);
        QVERIFY(status.hasOrderDifference);
        QVERIFY(!status.needsOrderRepair);
        QVERIFY(!metric(status, u"顺序"_s));
        QCOMPARE(status.orderDifferenceText,
                 u"2 处需要校准：章号差异 2：第5章排在第3章前 · 第一处 01_正文卷/第5章.md -> 01_正文卷/第3章.md。"
                 u"手动顺序仍优先；需要恢复章号顺序时再按章号校准。"_s);
        // The alignment's summary and path come first; missing and duplicate entries lead.
        in.alignment.numericMismatchSummary = u"第4章排在第2章前"_s;
        in.alignment.numericMismatchPath = u"a.md -> b.md"_s;
        p.binderOrderMissingIncludedCount = 1;
        p.binderOrderDuplicateEntryCount = 3;
        status = threadboardStatus(in);
        QVERIFY(status.needsOrderRepair);
        QCOMPARE(status.orderDifferenceText,
                 u"6 处需要校准：缺纳入 1 · 重复 3 · 章号差异 2：第4章排在第2章前 · 第一处 a.md -> b.md。"
                 u"手动顺序仍优先；需要恢复章号顺序时再按章号校准。"_s);
        // An inactive order in the preview shows no block.
        p.binderOrderActive = false;
        QVERIFY(!threadboardStatus(in).hasOrderDifference);
    }

    void nextAction_data()
    {
        QTest::addColumn<ThreadboardStatusInputs>("inputs");
        QTest::addColumn<int>("action");
        ThreadboardStatusInputs in = settled();
        QTest::newRow("stable") << in << int(ThreadboardNextAction::stable);

        ThreadboardStatusInputs proposal = settled();
        proposal.reviewPending = true;
        proposal.cards.clear();
        proposal.alignment = {true, 3, 2};
        proposal.preview = ManuscriptBuildPreview();
        QTest::newRow("a proposal first") << proposal << int(ThreadboardNextAction::resolveProposalDiff);

        ThreadboardStatusInputs review = settled();
        review.cards[1].aiReviewState = u"待复核"_s;
        review.preview.assemblyManifest.compileProvenance.binderOrderActive = true;
        review.preview.assemblyManifest.compileProvenance.binderOrderMissingIncludedCount = 1;
        QTest::newRow("review before order repair") << review << int(ThreadboardNextAction::reviewPendingChapters);
        ThreadboardStatusInputs repair = review;
        repair.cards[1].aiReviewState.clear();
        QTest::newRow("then the repair") << repair << int(ThreadboardNextAction::calibrateChapterOrder);

        ThreadboardStatusInputs numbers = settled();
        numbers.preview.assemblyManifest.compileProvenance.binderOrderActive = true;
        numbers.preview.assemblyManifest.compileProvenance.binderOrderNumericMismatchCount = 4;
        QTest::newRow("chapter numbers alone never calibrate") << numbers << int(ThreadboardNextAction::stable);

        ThreadboardStatusInputs candidate = settled();
        candidate.cards[0].relativePath = u"候选/第1章.md"_s;
        QTest::newRow("candidates") << candidate << int(ThreadboardNextAction::confirmCandidates);

        ThreadboardStatusInputs noDraft = settled();
        for (ContainerCard &made : noDraft.cards) {
            made.wordCount = 0;
            made.hasOutline = false;
        }
        QTest::newRow("no draft, outlines missing") << noDraft << int(ThreadboardNextAction::generateFirstChapter);

        ThreadboardStatusInputs outlines = settled();
        outlines.cards[2].hasOutline = false;
        QTest::newRow("missing outline") << outlines << int(ThreadboardNextAction::fillMissingOutlines);

        ThreadboardStatusInputs handoff = settled();
        handoff.cards[2].hasHandoff = false;
        QTest::newRow("missing handoff") << handoff << int(ThreadboardNextAction::completeHandoffAndMemory);

        ThreadboardStatusInputs failed = settled();
        failed.commits.appliedMemoryOpenCount = 1;
        QTest::newRow("failed projection") << failed << int(ThreadboardNextAction::completeHandoffAndMemory);

        ThreadboardStatusInputs blocked = settled();
        blocked.preview.assemblyManifest.readinessLevel = u"阻塞"_s;
        QTest::newRow("阻塞") << blocked << int(ThreadboardNextAction::fixExportBlockers);
    }

    void nextAction()
    {
        QFETCH(ThreadboardStatusInputs, inputs);
        QFETCH(int, action);
        QCOMPARE(int(threadboardStatus(inputs).nextAction), action);
    }

    // The request before and after the first preview.
    void aiRequestGolden()
    {
        ThreadboardStatusInputs in = settled();
        in.preview = ManuscriptBuildPreview();
        in.canRollbackLastApplied = true;
        const QString instruction = threadboardNextActionInstruction(ThreadboardNextAction::fillMissingOutlines);
        const QString binder = in.alignment.binderOrderAlignmentSummary();
        QCOMPARE(
            threadboardStatus(in).aiRequest(instruction),
            u"Threadboard 当前状态：正文 3/3，候选 0，细纲 3，交接 3，Memory 待确认 0，待审 0，导出 导出待预览，Binder "_s +
                binder + u"。\nThreadboard / Binder / Compile：Compile 可信度待生成；Binder "_s + binder +
                u"。\n安全底座：快照 2，可回滚 1。接受或恢复前仍走提案差异，不直接覆盖正文。\n\n"_s + instruction);
        in = settled();
        const ManuscriptCompileProvenance &p = in.preview.assemblyManifest.compileProvenance;
        QCOMPARE(
            threadboardStatus(in).aiRequest(u"X"_s),
            u"Threadboard 当前状态：正文 3/3，候选 0，细纲 3，交接 3，Memory 待确认 0，待审 0，导出 可导出 3进书，Binder "_s +
                binder + u"。\nThreadboard / Binder / Compile："_s + p.binderOrderStatusLine() + u"；"_s +
                p.binderOrderExplanation() +
                u"。\n安全底座：快照 2，可回滚 0。接受或恢复前仍走提案差异，不直接覆盖正文。\n\nX"_s);
    }
};

QTEST_GUILESS_MAIN(TestThreadboardStatus)
#include "tst_threadboard_status.moc"
