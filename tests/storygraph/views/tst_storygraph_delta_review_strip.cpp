/*
 * Checks that the review strip mirrors the delta proposal held by the vault model's storygraph
 * topic: visible while a pending proposal has operations, hidden otherwise. Two tests write a
 * hand-built proposal straight into the topic and read the strip's chips, summary and visibility;
 * the last lets the topic build a proposal and clicks a button to settle it. The strip gets the
 * model when it is built and then follows assignments by itself, so no test tells it to refresh.
 * The host widget has to be shown first, since a child of a hidden parent does not count as
 * visible.
 */
#include <QPushButton>
#include <QWidget>
#include <QTest>

#include "storygraph/StorygraphTopic.h"
#include "storygraph/views/StorygraphDeltaReviewStrip.h"
#include "support/VaultFixture.h"

using namespace Qt::StringLiterals;

namespace {

using Kind = StorygraphDeltaOperationKind;

// Builds a proposal for display tests. The number in the summary is the length of `kinds`, so an
// empty list gives a pending proposal that speaks of 0 items. No candidate store is filled in
// here.
StorygraphDeltaProposalStore
proposalOf(const QList<Kind> &kinds,
           StorygraphDeltaProposalStatus status = StorygraphDeltaProposalStatus::pendingReview)
{
    StorygraphDeltaProposalStore proposal;
    proposal.status = status;
    proposal.summary =
        u"从当前正文索引和 Story Bible 生成 %1 项图谱更新提案；接受前不写入图谱事实，不改正文或 canon。"_s.arg(
            kinds.size());
    for (const Kind kind : kinds) {
        StorygraphDeltaOperation operation;
        operation.kind = kind;
        proposal.operations.append(operation);
    }
    return proposal;
}

QList<Kind> repeated(Kind kind, int count)
{
    return QList<Kind>(count, kind);
}

} // namespace

class TestStorygraphDeltaReviewStrip : public QObject
{
    Q_OBJECT

private slots:
    // Four chips are the limit and the rest becomes a number: 4 operations give no extra text, 5
    // give "+1", 12 give 12 - 4 = "+8". The last row repeats a kind to show that equal operations
    // are neither merged nor sorted.
    void theChipsFollowTheStoredOperations_data()
    {
        QTest::addColumn<QList<Kind>>("kinds");
        QTest::addColumn<QStringList>("chips");
        QTest::addColumn<QString>("more");
        QTest::newRow("one") << QList<Kind>{Kind::updateNode} << QStringList{u"更新节点"_s} << QString();
        QTest::newRow("four") << repeated(Kind::addEdge, 4) << QStringList(4, u"新增关系"_s) << QString();
        QTest::newRow("five") << repeated(Kind::addNode, 5) << QStringList(4, u"新增节点"_s) << u"+1"_s;
        QTest::newRow("twelve") << repeated(Kind::removeNode, 12) << QStringList(4, u"移除节点"_s) << u"+8"_s;
        QTest::newRow("stored order") << QList<Kind>{Kind::removeEdge, Kind::removeEdge, Kind::addNode}
                                      << QStringList{u"移除关系"_s, u"移除关系"_s, u"新增节点"_s} << QString();
    }
    void theChipsFollowTheStoredOperations()
    {
        QFETCH(QList<Kind>, kinds);
        QFETCH(QStringList, chips);
        QFETCH(QString, more);
        VaultFixture vault;
        QWidget host;
        // The host owns the strip through the parent argument. It is declared after the vault, so
        // it is destroyed first and the strip goes before the model it was given.
        StorygraphDeltaReviewStrip &strip = *new StorygraphDeltaReviewStrip(vault.model(), &host);
        host.show();
        QVERIFY(strip.isHidden());
        // The checks follow without running the event loop, so the strip has to update during the
        // assignment itself.
        vault.model().storygraph().storygraphDeltaProposal = proposalOf(kinds);
        QVERIFY(strip.isVisible());
        QCOMPARE(strip.chipTexts(), chips);
        QCOMPARE(strip.moreText(), more);
        QCOMPARE(strip.summaryText(), vault.model().storygraph().storygraphDeltaProposal().summary);
    }

    // The first row is pending but has nothing to show; the other three carry an operation, so
    // their status alone must hide the strip.
    void nothingPendingShowsNoStrip_data()
    {
        QTest::addColumn<StorygraphDeltaProposalStore>("proposal");
        QTest::newRow("pending without operations") << proposalOf({});
        QTest::newRow("idle") << proposalOf({Kind::addNode}, StorygraphDeltaProposalStatus::idle);
        QTest::newRow("applied") << proposalOf({Kind::addNode}, StorygraphDeltaProposalStatus::applied);
        QTest::newRow("rejected") << proposalOf({Kind::addNode}, StorygraphDeltaProposalStatus::rejected);
    }
    void nothingPendingShowsNoStrip()
    {
        QFETCH(StorygraphDeltaProposalStore, proposal);
        VaultFixture vault;
        // Starts from a visible strip, so that the hiding below is a reaction to the change and
        // not just the initial state.
        vault.model().storygraph().storygraphDeltaProposal = proposalOf({Kind::addNode});
        QWidget host;
        StorygraphDeltaReviewStrip &strip = *new StorygraphDeltaReviewStrip(vault.model(), &host);
        host.show();
        QVERIFY(strip.isVisible());
        vault.model().storygraph().storygraphDeltaProposal = proposal;
        QVERIFY(strip.isHidden());
    }

    void theButtonsDecide_data()
    {
        QTest::addColumn<bool>("accepting");
        QTest::addColumn<QString>("status");
        QTest::newRow("接受") << true << u"Storygraph Delta 已接受"_s;
        QTest::newRow("拒绝") << false << u"Storygraph Delta 已拒绝，图谱未写入"_s;
    }
    void theButtonsDecide()
    {
        QFETCH(bool, accepting);
        QFETCH(QString, status);
        VaultFixture vault;
        StorygraphTopic &storygraph = vault.model().storygraph();
        QWidget host;
        StorygraphDeltaReviewStrip &strip = *new StorygraphDeltaReviewStrip(vault.model(), &host);
        host.show();
        // Here the topic makes the proposal itself, because the decision needs the candidate store
        // that is dereferenced below.
        storygraph.proposeStorygraphDelta(u"手动命令"_s, true);
        QVERIFY(strip.isVisible());
        // Both graphs are copied before the click, which settles the proposal and may replace the
        // stored graph.
        const StorygraphStore graphBefore = storygraph.storygraph();
        const StorygraphStore candidate = *storygraph.storygraphDeltaProposal().candidateStore;
        QTest::mouseClick(accepting ? strip.acceptButton() : strip.rejectButton(), Qt::LeftButton);
        QVERIFY(strip.isHidden());
        // Compares the beginning of the status line, so any words that follow it are free to
        // change.
        QVERIFY(storygraph.storygraphStatus().startsWith(status));
        // Accepting must leave the candidate's nodes in the graph, rejecting the ones from before
        // the click. Edges are not compared.
        QCOMPARE(storygraph.storygraph().nodes, accepting ? candidate.nodes : graphBefore.nodes);
    }
};

QTEST_MAIN(TestStorygraphDeltaReviewStrip)
#include "tst_storygraph_delta_review_strip.moc"
