/*
 * Checks when a storygraph raises signals: for hooks left open too long, for story lines gone
 * quiet and for graphs with little in them. Chapter numbers found in node text serve as anchors,
 * and the gap from an anchor to the current chapter decides the level. Hook and strand rules are
 * tried at the edges of their thresholds; then the joint list is checked for its order, its limit
 * and the notes on small graphs.
 */
#include <QTest>

#include "storygraph/StorygraphSignals.h"

using namespace Qt::StringLiterals;

namespace {

// The 30 seconds show that createdAt stops at the minute: 14:05:30 is expected as 14:05.
const QDateTime kPinnedNow(QDate(2024, 6, 10), QTime(14, 5, 30));

StorygraphNode node(StorygraphNodeKind kind, const QString &title, const QString &summary = QString())
{
    StorygraphNode n;
    n.id = u"n::"_s + title;
    n.kind = kind;
    n.title = title;
    n.summary = summary;
    return n;
}

// Two entries are enough: the tests measure gaps up to the last number, with no entries for the
// chapters between.
QList<ChapterIndexEntry> chaptersUpTo(qint64 last)
{
    return {ChapterIndexEntry{1, QString(), u"正文"_s, u"01_正文卷/第1章.md"_s, QString()},
            ChapterIndexEntry{last, QString(), u"正文"_s, u"01_正文卷/last.md"_s, QString()}};
}

// "level:title@chapter" of each signal.
QStringList describe(const QList<StorygraphSignal> &signalList)
{
    QStringList lines;
    for (const StorygraphSignal &s : signalList)
        lines.append(rawValue(s.level) + u':' + s.title + u'@' + QString::number(s.chapterNumber));
    return lines;
}

// Padding so that a case has the four nodes that keep the thin-graph note away.
QList<StorygraphNode> withPadding(QList<StorygraphNode> nodes)
{
    // The fillers are chapter nodes without a summary, and their titles name no chapter number, so
    // they add neither a hook nor an anchor to the case.
    while (nodes.size() < 4)
        nodes.append(node(StorygraphNodeKind::chapter, u"填充%1"_s.arg(nodes.size())));
    return nodes;
}

} // namespace

class TestStorygraphSignals : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void hookThresholds_data()
    {
        QTest::addColumn<QString>("summary");
        QTest::addColumn<qint64>("current");
        QTest::addColumn<QString>("expected"); // empty: no signal
        QTest::newRow("gap 5") << u"首次出现于第3章"_s << qint64(8) << QString();
        QTest::newRow("gap 6") << u"首次出现于第3章"_s << qint64(9) << u"注意:伏笔临近回收：旧信@3"_s;
        QTest::newRow("gap 9") << u"首次出现于第3章"_s << qint64(12) << u"注意:伏笔临近回收：旧信@3"_s;
        QTest::newRow("gap 10") << u"首次出现于第3章"_s << qint64(13) << u"紧急:伏笔逾期：旧信@3"_s;
        // The gap is 13 - 30 = -17, which raises nothing. The hook does have an anchor, so the
        // signal for a missing one stays away too.
        QTest::newRow("anchor beyond the last chapter") << u"第30章回收"_s << qint64(13) << QString();
        // Counting from chapter 3 gives 13 - 3 = 10, which is urgent; from chapter 12 the gap
        // would be 1 and give no signal.
        QTest::newRow("smallest anchor counts")
            << u"第3章埋下，第12章推进"_s << qint64(13) << u"紧急:伏笔逾期：旧信@3"_s;
        QTest::newRow("bare numbers are no anchors") << u"3-5"_s << qint64(7) << QString();
        QTest::newRow("no anchor at 7") << u"一封旧信"_s << qint64(7) << QString();
        // Without an anchor the signal starts at chapter 8 and carries the current chapter as its
        // number.
        QTest::newRow("no anchor at 8") << u"一封旧信"_s << qint64(8) << u"注意:伏笔缺少章节锚点：旧信@8"_s;
        QTest::newRow("resolved, any case") << u"第3章 Resolved"_s << qint64(30) << QString();
        QTest::newRow("resolved among accented capitals") << u"第3章 ÉTÉ RESOLVED"_s << qint64(30) << QString();
        // Ignoring case does not reach full-width letters, so this hook stays open, with a gap of
        // 30 - 3 = 27.
        QTest::newRow("full-width letters are not the word")
            << u"第3章 ＲＥＳＯＬＶＥＤ"_s << qint64(30) << u"紧急:伏笔逾期：旧信@3"_s;
        QTest::newRow("已回收") << u"第3章已回收"_s << qint64(30) << QString();
        QTest::newRow("the 1150th chapter") << u"第1150章"_s << qint64(3000) << u"紧急:伏笔逾期：旧信@1150"_s;
    }

    void hookThresholds()
    {
        QFETCH(QString, summary);
        QFETCH(qint64, current);
        QFETCH(QString, expected);
        // The override has to be alive while the signals are made, because createdAt is taken from
        // the clock then.
        const Clock::Override clock(kPinnedNow);
        const QList<StorygraphNode> nodes = withPadding({node(StorygraphNodeKind::hook, u"旧信"_s, summary)});
        const QList<StorygraphSignal> signalList = makeStorygraphSignals(nodes, chaptersUpTo(current), 3000);
        // At later chapters strand signals join the list, such as the one for a relationship line
        // without an anchor from chapter 10. Hook titles contain 伏笔, so the filter leaves just
        // these to compare.
        const QStringList hooks = describe(signalList).filter(u"伏笔"_s);
        QCOMPARE(hooks, expected.isEmpty() ? QStringList{} : QStringList{expected});
        for (const StorygraphSignal &signal : signalList) {
            QCOMPARE(signal.createdAt, u"2024-06-10 14:05"_s);
            if (signal.kind == StorygraphSignalKind::hookUrgency)
                QCOMPARE(signal.nodeID, u"n::旧信"_s);
        }
    }

    void givingUpInAnEvidenceLabel()
    {
        StorygraphNode hook = node(StorygraphNodeKind::hook, u"旧信"_s, u"第3章"_s);
        // Evidence labels are searched as well as the summary: 放弃 closes a hook whose gap of 27
        // would otherwise be reported. Once the label is replaced, the same hook gives a signal
        // again.
        hook.evidenceRefs.append(StorygraphEvidenceRef{.kind = u"章节卡片"_s, .label = u"作者决定放弃"_s});
        QVERIFY(!hookUrgencySignal(hook, 30, 3000));
        hook.evidenceRefs.first().label = u"第3章"_s;
        QVERIFY(hookUrgencySignal(hook, 30, 3000));
    }

    void strandThresholds_data()
    {
        QTest::addColumn<int>("rule");
        QTest::addColumn<qint64>("gap");
        QTest::addColumn<QString>("level"); // empty: no signal
        const QStringList words{u"冲突"_s, u"信任"_s, u"制度"_s};
        for (int rule = 0; rule < 3; ++rule) {
            // Each rule brings its own threshold T, so the rows are computed from it: T gives
            // nothing, T+1 and T+3 attention, T+4 urgent.
            const qint64 t = storygraphStrandRules()[rule].threshold;
            const QByteArray name = storygraphStrandRules()[rule].lineName.toUtf8();
            QTest::addRow("%s at T", name.constData()) << rule << t << QString();
            QTest::addRow("%s at T+1", name.constData()) << rule << t + 1 << u"注意"_s;
            QTest::addRow("%s at T+3", name.constData()) << rule << t + 3 << u"注意"_s;
            QTest::addRow("%s at T+4", name.constData()) << rule << t + 4 << u"紧急"_s;
        }
    }

    void strandThresholds()
    {
        QFETCH(int, rule);
        QFETCH(qint64, gap);
        QFETCH(QString, level);
        const StorygraphStrandRule &strand = storygraphStrandRules()[rule];
        // A plot node has the first keyword and an event node the last, so both kinds and both
        // ends of the keyword list are tried. The latest anchor counts, 4 and not 2, whereas a
        // hook counts from its smallest.
        const QList<StorygraphNode> nodes{
            node(StorygraphNodeKind::plot, u"线"_s, strand.keywords.first() + u" 第2章"_s),
            node(StorygraphNodeKind::event, u"线二"_s, strand.keywords.last() + u" 第4章"_s)};
        const auto signal = strandGapSignal(strand, nodes, 4 + gap, 3000);
        QCOMPARE(signal.has_value(), !level.isEmpty());
        // Rows that expect no signal end here, before the empty optional would be read.
        if (!signal)
            return;
        QCOMPARE(rawValue(signal->level), level);
        QCOMPARE(signal->title, strand.lineName + u"断档 %1 章"_s.arg(gap));
        QCOMPARE(signal->chapterNumber, qint64(4)); // the last anchor
        QCOMPARE(signal->detail, u"最近锚点约第 4 章，建议让 AI 在下一章合同里补一个自然推进点。"_s);
    }

    void strandWithoutAnchor()
    {
        const StorygraphStrandRule &relationships = storygraphStrandRules()[1];
        // The text names no chapter, so there is no gap to measure. At chapter 9 that is still
        // accepted; at 10 it gives attention, with the current chapter as the number.
        const QList<StorygraphNode> nodes{node(StorygraphNodeKind::plot, u"关系"_s, u"没有章节"_s)};
        QVERIFY(!strandGapSignal(relationships, nodes, 9, 3000));
        const auto signal = strandGapSignal(relationships, nodes, 10, 3000);
        QVERIFY(signal);
        QCOMPARE(signal->title, u"关系线尚未形成锚点"_s);
        QCOMPARE(signal->detail, u"当前已到第 10 章，Storygraph 还没有识别到稳定的关系线证据。"_s);
        QCOMPARE(signal->level, StorygraphSignalLevel::attention);
        QCOMPARE(signal->chapterNumber, qint64(10));
        // Latin keywords ignore case.
        QCOMPARE(strandAnchorChapters({u"quest"_s}, {node(StorygraphNodeKind::plot, u"QUEST 第7章"_s)}, 3000),
                 QList<qint64>{7});
    }

    void orderAndLimits()
    {
        QList<StorygraphNode> nodes;
        // Titles sort as given; chapters of anchors chosen for the order below.
        nodes << node(StorygraphNodeKind::hook, u"甲"_s, u"第5章"_s)         // attention @5 (gap 7)
              << node(StorygraphNodeKind::hook, u"乙"_s, u"第1章"_s)         // urgent @1
              << node(StorygraphNodeKind::hook, u"丙"_s, u"第5章"_s)         // attention @5, after 甲
              << node(StorygraphNodeKind::hook, u"丁"_s, u"第2章"_s)         // urgent @2
              << node(StorygraphNodeKind::plot, u"主线"_s, u"冲突 第1章"_s); // main line gap 11
        const QStringList got = describe(makeStorygraphSignals(nodes, chaptersUpTo(12), 3000));
        // Hooks come before strands whatever their level, so the urgent main line follows two
        // hooks at attention. Among hooks urgent goes first, then the lower chapter; 甲 and 丙 tie
        // on both and come out as they were given.
        QCOMPARE(got, (QStringList{u"紧急:伏笔逾期：乙@1"_s, u"紧急:伏笔逾期：丁@2"_s, u"注意:伏笔临近回收：甲@5"_s,
                                   u"注意:伏笔临近回收：丙@5"_s, u"紧急:主线断档 11 章@1"_s,
                                   u"注意:关系线尚未形成锚点@12"_s}));

        QList<StorygraphNode> manyHooks;
        for (int i = 0; i < 20; ++i)
            manyHooks.append(node(StorygraphNodeKind::hook, u"伏笔%1"_s.arg(i), u"第1章"_s));
        const QList<StorygraphSignal> limited = makeStorygraphSignals(manyHooks, chaptersUpTo(40), 3000);
        // All 20 hooks are overdue, with a gap of 40 - 1 = 39. As hooks come first, the limit of
        // 16 leaves no place for strand signals.
        QCOMPARE(limited.size(), 16);
        QVERIFY(std::all_of(limited.cbegin(), limited.cend(),
                            [](const auto &s) { return s.kind == StorygraphSignalKind::hookUrgency; }));
    }

    void thinAndWaitingGraphs()
    {
        const auto nodesOf = [](int count) {
            QList<StorygraphNode> nodes;
            for (int i = 0; i < count; ++i)
                nodes.append(node(StorygraphNodeKind::chapter, u"第%1章"_s.arg(i + 1)));
            return nodes;
        };
        // Once there is a current chapter, three nodes bring the thin-graph note and four do not.
        // Chapter 2 is too early for a strand to report a missing anchor.
        QCOMPARE(describe(makeStorygraphSignals(nodesOf(3), chaptersUpTo(2), 3000)),
                 QStringList{u"注意:Storygraph 内容偏少@0"_s});
        QCOMPARE(describe(makeStorygraphSignals(nodesOf(4), chaptersUpTo(2), 3000)), QStringList{});
        // No current chapter: only the waiting note, and only for a near-empty graph.
        QCOMPARE(describe(makeStorygraphSignals(nodesOf(2), {}, 3000)), QStringList{u"信息:等待正文增长@0"_s});
        // A prologue numbered 0 does not count as a current chapter, so the outcome is the same
        // waiting note as with an empty index.
        const QList<ChapterIndexEntry> prologueOnly{
            ChapterIndexEntry{0, QString(), u"正文"_s, u"楔子.md"_s, QString()}};
        QCOMPARE(describe(makeStorygraphSignals(nodesOf(1), prologueOnly, 3000)),
                 QStringList{u"信息:等待正文增长@0"_s});
        // Three nodes are past the waiting note. Without a current chapter neither the thin-graph
        // note nor the signal for the hook's missing anchor is raised, so the list is empty.
        QList<StorygraphNode> withHook = nodesOf(2);
        withHook.append(node(StorygraphNodeKind::hook, u"旧信"_s));
        QCOMPARE(makeStorygraphSignals(withHook, {}, 3000).size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestStorygraphSignals)
#include "tst_storygraph_signals.moc"
