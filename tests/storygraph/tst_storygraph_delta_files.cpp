/*
 * Drives a StorygraphTopic against real files: the pending proposal, the decision log and the sync
 * state, each looked at both on disk and through the topic. A test builds its own vault, puts a
 * proposal in the topic or a file on disk, calls load, save, append or clear, then compares bytes,
 * status text and the remembered file signature. One test repeats the writes on a small scratch
 * file system that is made to fail. The rest pin storygraphCandidateSignature: what it ignores,
 * its exact values, and that earlier calls on the same thread do not affect it.
 */
#include <functional>
#include <thread>

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "GeneratedStorygraph.h"
#include "app/Clock.h"
#include "storygraph/StorygraphDeltaFiles.h"
#include "storygraph/StorygraphTopic.h"
#include "support/ScratchFileSystem.h"
#include "support/VaultFixture.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// These paths are relative to the project root; the failure test joins them to the scratch folder
// by hand.
const QString kPending = u".norvelle/storygraph/storygraph_pending_delta.json"_s;
const QString kLog = u".norvelle/storygraph/storygraph_delta.jsonl"_s;
const QString kState = u".norvelle/storygraph/storygraph_state.json"_s;

StorygraphNode node(const QString &id, const QString &title)
{
    return StorygraphNode{.id = id, .kind = StorygraphNodeKind::character, .title = title};
}

// Only afterNode is filled, as suits an addition; the test of the saved keys counts on the other
// three snapshots being absent.
StorygraphDeltaOperation addNodeOperation(const QString &title)
{
    StorygraphDeltaOperation operation;
    operation.kind = StorygraphDeltaOperationKind::addNode;
    operation.targetID = u"character::"_s + title;
    operation.targetTitle = title;
    operation.summary = u"新增人物："_s + title;
    operation.afterNode = node(operation.targetID, title);
    return operation;
}

StorygraphDeltaProposalStore pendingProposal(int operations = 1)
{
    StorygraphDeltaProposalStore proposal;
    // The id comes with the new record and is not set here. Tests that tell two proposals apart
    // rely on each having its own.
    proposal.artifactID = proposal.id;
    proposal.status = StorygraphDeltaProposalStatus::pendingReview;
    proposal.source = u"手动命令"_s;
    proposal.summary =
        u"从当前正文索引和 Story Bible 生成 1 项图谱更新提案；接受前不写入图谱事实，不改正文或 canon。"_s;
    // With 0 operations the proposal would be pending but empty, which loading treats as nothing
    // to review.
    for (int i = 0; i < operations; ++i)
        proposal.operations.append(addNodeOperation(u"人物%1"_s.arg(i)));
    return proposal;
}

using Change = std::function<void(StorygraphStore &)>;

// Surrogates without their partner in ids, titles, evidence and at the ends
// of the project name and the last line, beside pairs that are whole.
StorygraphStore storeWithLoneSurrogates()
{
    StorygraphStore store;
    store.projectName = u"长夜\xD800"_s;
    // The second id is a whole pair (D840 DC00), while the title before it ends in a lone D840.
    // The last title holds a low half followed by a high half, which is two lone units and not a
    // pair.
    store.nodes = {node(u"n\xDC00"_s, u"甲\xD840"_s), node(u"\U00020000"_s, u"\xDC00乙"_s),
                   node(u"n2"_s, u"\xDC00\xD800"_s)};
    store.nodes[0].evidenceRefs = {StorygraphEvidenceRef{.kind = u"章节"_s, .relativePath = u"\xD801|x.md"_s,
                                                         .anchor = u"L1\xD802"_s}};
    // In the label D804 stands alone although a surrogate follows it: D805 pairs with DC05.
    // Pairing has to look for a high unit directly followed by a low one.
    store.edges = {StorygraphEdge{.id = u"e\xD803"_s, .kind = u"人物关系"_s, .fromNodeID = u"n\xDC00"_s,
                                  .toNodeID = u"\U00020000"_s, .label = u"\xD804\xD805\xDC05"_s,
                                  .status = u"尾\xD806"_s}};
    store.edges[0].evidenceRefs = {StorygraphEvidenceRef{.kind = u"章节"_s, .anchor = u"L2\xD807"_s}};
    return store;
}

} // namespace

class TestStorygraphDeltaFiles : public QObject
{
    Q_OBJECT

private slots:
    // ---------------------------------------------------------------- loading the pending file

    void notPendingFilesLeaveTheReview_data()
    {
        // Two outcomes are told apart: a readable file with nothing to review is simply removed,
        // while one that cannot be decoded is kept under another name. An object without keys is
        // readable, so it belongs to the first group.
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("setAside");
        QTest::newRow("empty object") << QByteArray("{}") << false;
        QTest::newRow("pending without operations") << QByteArray(R"({"status":"待审","operations":[]})") << false;
        QTest::newRow("decided") << QByteArray(R"({"status":"已接受","operations":[{"id":"A","kind":"新增节点",)"
                                               R"("targetID":"n","targetTitle":"n","summary":"s"}]})")
                                 << false;
        // The stored form of the status is its raw value, 待审. The enumerator's name is not
        // accepted, so the file counts as unreadable.
        QTest::newRow("status not a raw value") << QByteArray(R"({"status":"pendingReview"})") << true;
        // One operation that cannot be decoded makes the whole file unreadable; it is not loaded
        // without that operation.
        QTest::newRow("bad operation") << QByteArray(R"({"status":"待审","operations":[{"id":"A","kind":"新增"}]})")
                                       << true;
        QTest::newRow("not JSON") << QByteArray("{待审") << true;
    }
    void notPendingFilesLeaveTheReview()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, setAside);
        VaultFixture vault;
        vault.write(kPending, content);
        StorygraphTopic &storygraph = vault.model().storygraph();
        // Held by value, so it still shows the earlier proposal after the load and can prove that
        // memory was left alone.
        const StorygraphDeltaProposalStore before = storygraph.storygraphDeltaProposal();
        storygraph.loadPendingStorygraphDelta();
        QVERIFY(!QFileInfo::exists(vault.path(kPending)));
        QCOMPARE(storygraph.storygraphDeltaProposal(), before);
        const QStringList kept = QDir(vault.path(u".norvelle/storygraph"_s))
                                     .entryList({u"storygraph_pending_delta.json.unreadable-*"_s}, QDir::Files);
        QCOMPARE(kept.size(), setAside ? 1 : 0);
        if (setAside) {
            // The content is kept byte for byte under the new name, so nothing is lost, and the
            // status text ends with that name so the user can find it.
            QCOMPARE(vault.read(u".norvelle/storygraph/"_s + kept.first()), content);
            QVERIFY2(storygraph.storygraphStatus().startsWith(u"Storygraph Delta 待审文件无法读取："_s),
                     qPrintable(storygraph.storygraphStatus()));
            QVERIFY(storygraph.storygraphStatus().endsWith(kept.first()));
        }
    }

    // The file has no artifactID and no updatedAt. They are filled from id (P1) and createdAt, and
    // the optional snapshots the operations lack stay empty.
    void aPendingFileComesIntoReviewWithItsDefaults()
    {
        VaultFixture vault;
        vault.write(kPending, R"({"id":"P1","status":"待审","createdAt":"2026-01-02 03:04","operations":[)"
                              R"({"id":"A","kind":"新增节点","targetID":"n","targetTitle":"甲","summary":"s"},)"
                              R"({"id":"B","kind":"移除关系","targetID":"e","targetTitle":"乙","summary":"t"}]})");
        StorygraphTopic &storygraph = vault.model().storygraph();
        storygraph.loadPendingStorygraphDelta();
        const StorygraphDeltaProposalStore &loaded = storygraph.storygraphDeltaProposal();
        QVERIFY(storygraph.hasPendingStorygraphReview());
        QCOMPARE(loaded.artifactID, u"P1"_s);
        QCOMPARE(loaded.updatedAt, u"2026-01-02 03:04"_s);
        QCOMPARE(loaded.operations.size(), 2);
        QVERIFY(!loaded.operations[0].beforeNode && !loaded.operations[0].afterEdge);
        QCOMPARE(storygraph.storygraphStatus(), u"Storygraph Delta 待审：2 项变更"_s);
        // Loading does not use the file up: it stays on disk for as long as the proposal is under
        // review.
        QVERIFY(QFileInfo::exists(vault.path(kPending)));
    }

    void theFileIsReadOnlyWhenItChanged()
    {
        VaultFixture vault;
        StorygraphTopic &storygraph = vault.model().storygraph();
        storygraph.storygraphDeltaProposal = pendingProposal(1);
        // Saving also records the signature of the file it wrote, and the next load compares
        // against that.
        QVERIFY(storygraph.savePendingStorygraphDelta());
        const StorygraphDeltaProposalStore first = storygraph.storygraphDeltaProposal();

        // Decided in memory: the unchanged file (just written) is not read back.
        storygraph.storygraphDeltaProposal = StorygraphDeltaProposalStore{};
        storygraph.loadPendingStorygraphDelta();
        QVERIFY(!storygraph.hasPendingStorygraphReview());

        // Another proposal on disk is read; while it is under review a third is not.
        StorygraphDeltaProposalStore second = pendingProposal(3);
        vault.write(kPending, QJsonDocument(json::toJsonObject(second).value()).toJson());
        storygraph.loadPendingStorygraphDelta();
        QCOMPARE(storygraph.storygraphDeltaProposal().id, second.id);
        // The file has changed again, but a proposal is under review, and loading must not replace
        // it beneath the user.
        vault.write(kPending, QJsonDocument(json::toJsonObject(first).value()).toJson());
        storygraph.loadPendingStorygraphDelta();
        QCOMPARE(storygraph.storygraphDeltaProposal().id, second.id);
    }

    // ---------------------------------------------------------------- saving and clearing

    void theSavedFormLeavesAbsentKeysOut()
    {
        VaultFixture vault;
        StorygraphTopic &storygraph = vault.model().storygraph();
        StorygraphDeltaProposalStore proposal = pendingProposal(1);
        proposal.summary = u"更新 a/b 的关系"_s;
        // A blank boundary and a wrong data layer go in on purpose: saving has to replace both, in
        // the file and in memory.
        proposal.writeBoundary = u"  \n"_s;
        proposal.dataLayer = StorySystemDataLayer::viewState;
        storygraph.storygraphDeltaProposal = proposal;
        QVERIFY(storygraph.savePendingStorygraphDelta());
        const QByteArray bytes = vault.read(kPending);
        // Checked on the raw bytes, because parsing would hide the difference: this file keeps the
        // slash in a/b as it is, whereas the log writes it as \/.
        QVERIFY(bytes.contains("更新 a/b 的关系"));
        const QJsonObject object = QJsonDocument::fromJson(bytes).object();
        QVERIFY(!object.contains(u"candidateStore"_s));
        const QJsonObject operation = object.value(u"operations"_s).toArray().first().toObject();
        // QJsonObject returns its keys sorted, hence the alphabetical list. The snapshots not set
        // are left out altogether and are not written as null.
        QCOMPARE(operation.keys(),
                 (QStringList{u"afterNode"_s, u"id"_s, u"kind"_s, u"summary"_s, u"targetID"_s, u"targetTitle"_s}));
        // The normalised record is what memory holds too.
        QCOMPARE(storygraph.storygraphDeltaProposal().writeBoundary, storygraphProjectionBoundaryText);
        QCOMPARE(storygraph.storygraphDeltaProposal().dataLayer, StorySystemDataLayer::proposal);
        QCOMPARE(object.value(u"dataLayer"_s).toString(), u"提案"_s);
    }

    void aCandidateIsSavedAsAProjection()
    {
        VaultFixture vault;
        StorygraphTopic &storygraph = vault.model().storygraph();
        StorygraphDeltaProposalStore proposal = pendingProposal(1);
        StorygraphStore candidate;
        // The candidate starts with the wrong layer, an empty boundary and no source references.
        // Saving must put all three right, since a stored candidate is a projection even inside a
        // proposal.
        candidate.dataLayer = StorySystemDataLayer::proposal;
        candidate.projectionBoundary = QString();
        candidate.sourceOfTruthRefs.clear();
        proposal.candidateStore = candidate;
        storygraph.storygraphDeltaProposal = proposal;
        QVERIFY(storygraph.savePendingStorygraphDelta());
        const StorygraphStore &saved = *storygraph.storygraphDeltaProposal().candidateStore;
        QCOMPARE(saved.dataLayer, StorySystemDataLayer::projection);
        QCOMPARE(saved.projectionBoundary, storygraphProjectionBoundaryText);
        QVERIFY(!saved.sourceOfTruthRefs.isEmpty());
    }

    void savingWhatIsNotPendingRemovesTheFile()
    {
        VaultFixture vault;
        StorygraphTopic &storygraph = vault.model().storygraph();
        storygraph.storygraphDeltaProposal = pendingProposal(1);
        // Saved while pending first, so that there is a file for the second save to remove.
        QVERIFY(storygraph.savePendingStorygraphDelta());
        StorygraphDeltaProposalStore applied = storygraph.storygraphDeltaProposal();
        applied.status = StorygraphDeltaProposalStatus::applied;
        storygraph.storygraphDeltaProposal = applied;
        // Removing the file counts as a successful save, so the result is true although no
        // proposal is written.
        QVERIFY(storygraph.savePendingStorygraphDelta());
        QVERIFY(!QFileInfo::exists(vault.path(kPending)));
        // The remembered signature must match the file's state after the removal too, or the next
        // load would take the missing file for a change.
        QCOMPARE(storygraph.storygraphPendingDeltaLoadSignature, storygraph.storygraphPendingDeltaFileSignature());
    }

    // ---------------------------------------------------------------- the log

    void theLogGrowsByWholeLines_data()
    {
        // The second column holds the summary's bytes as they must stand between the quotes of the
        // log line. Line breaks are escaped, which keeps an entry on one line; Chinese text stays
        // plain UTF-8.
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("escapes") << u"甲/乙 \"引\"\n行"_s << QByteArray("甲\\/乙 \\\"引\\\"\\n行");
        // As a store file writes it: the unit escaped, not replaced.
        QTest::newRow("a lone surrogate") << (u"半"_s + QChar(0xD800) + u"句\u0001"_s)
                                          << QByteArray("半\\ud800句\\u0001");
    }
    void theLogGrowsByWholeLines()
    {
        QFETCH(QString, summary);
        QFETCH(QByteArray, written);
        VaultFixture vault;
        // Fixes the time for as long as this object lives, so createdAt in the log line is known
        // in advance.
        Clock::Override clock(QDateTime(QDate(2026, 3, 4), QTime(5, 6)));
        StorygraphTopic &storygraph = vault.model().storygraph();
        StorygraphDeltaProposalStore proposal = pendingProposal(2);
        proposal.summary = summary;
        proposal.status = StorygraphDeltaProposalStatus::applied;
        QVERIFY(storygraph.appendStorygraphDeltaLog(proposal));
        const QByteArray first = vault.read(kLog);
        QVERIFY(first.endsWith('\n'));
        // Exactly one line break, the one that ends the entry: the break inside the first row's
        // summary must have been escaped.
        QCOMPARE(first.count('\n'), 1);
        // Everything after the entry's own id is compared as bytes, which pins the order of the
        // keys too. That id is not known beforehand, so only the start of the line is checked for
        // it.
        const QByteArray expectedTail =
            "\"proposalID\":\"" + proposal.id.toUtf8() + "\",\"workflowRunID\":\"\",\"artifactID\":\"" +
            proposal.id.toUtf8() +
            "\",\"decision\":\"已接受\",\"summary\":\"" + written + "\","
            "\"operationCount\":2,\"source\":\"手动命令\",\"createdAt\":\"2026-03-04 05:06\"}\n";
        QVERIFY2(first.startsWith("{\"id\":\"") && first.endsWith(expectedTail), first.constData());
        // The line is a log entry again.
        const auto entry = json::fromJsonBytes<StorygraphDeltaLogEntry>(first.trimmed());
        QVERIFY(entry);
        QCOMPARE(entry->summary, proposal.summary);

        proposal.status = StorygraphDeltaProposalStatus::rejected;
        QVERIFY(storygraph.appendStorygraphDeltaLog(proposal));
        const QByteArray both = vault.read(kLog);
        // The second entry must leave the first one's bytes untouched, so the log is extended and
        // not rewritten in another form.
        QVERIFY(both.startsWith(first));
        QCOMPARE(both.count('\n'), 2);
        QVERIFY(both.mid(first.size()).contains("\"decision\":\"已拒绝\""));
    }

    void anEmptyLogIsMadeOnce()
    {
        VaultFixture vault;
        StorygraphTopic &storygraph = vault.model().storygraph();
        QVERIFY(storygraph.ensureStorygraphDeltaLog());
        QVERIFY(QFileInfo::exists(vault.path(kLog)));
        QCOMPARE(QFileInfo(vault.path(kLog)).size(), 0);
        // Gives the log some content before the second call: making sure that it exists must not
        // empty it.
        vault.write(kLog, "{\"old\":1}\n");
        QVERIFY(storygraph.ensureStorygraphDeltaLog());
        QCOMPARE(vault.read(kLog), QByteArray("{\"old\":1}\n"));
    }

    // ---------------------------------------------------------------- the sync state

    void theSyncStateReadsBackOrIsEmpty()
    {
        VaultFixture vault;
        StorygraphTopic &storygraph = vault.model().storygraph();
        // Nothing has been saved yet, so a missing file reads as the empty state.
        QCOMPARE(storygraph.loadStorygraphSyncState(), StorygraphSyncState{});
        const StorygraphSyncState state{1, u"abc"_s, u"2026-01-01 00:00"_s, u"用户拒绝 Storygraph Delta 提案：P"_s};
        QVERIFY(storygraph.saveStorygraphSyncState(state));
        QCOMPARE(storygraph.loadStorygraphSyncState(), state);
        // Valid JSON that lacks the other keys gives the empty state as well.
        vault.write(kState, "{\"schemaVersion\":1}");
        QCOMPARE(storygraph.loadStorygraphSyncState(), StorygraphSyncState{});
    }

    // ---------------------------------------------------------------- failures

    void aFolderThatRefusesWritesIsReported_data()
    {
        QTest::addColumn<QString>("failure");
        ScratchFileSystem::addFailureRows();
    }
    void aFolderThatRefusesWritesIsReported()
    {
        QFETCH(QString, failure);
        ScratchFileSystem scratch(256 * 1024);
        // Without the rights to mount a file system the test is skipped, not failed.
        if (!scratch.isMounted())
            QSKIP("needs a scratch file system (root)");
        VaultFixture vault;
        // The root moves to the scratch folder before the topic saves anything, so the files below
        // are made where the failure will strike.
        vault.vault().projectRoot = scratch.path();
        StorygraphTopic &storygraph = vault.model().storygraph();
        // A large candidate, so a full disk cannot take the proposal.
        StorygraphDeltaProposalStore proposal = pendingProposal(1);
        StorygraphStore candidate;
        for (int i = 0; i < 2000; ++i)
            candidate.nodes.append(node(u"character::%1"_s.arg(i), u"人物%1"_s.arg(i)));
        proposal.candidateStore = candidate;
        // A small proposal is saved while writing still works. It leaves a good file and
        // signature, which the failed save must not disturb.
        storygraph.storygraphDeltaProposal = pendingProposal(1);
        QVERIFY(storygraph.savePendingStorygraphDelta());
        QVERIFY(storygraph.ensureStorygraphDeltaLog());
        const QByteArray pendingBefore = readTestFile(scratch.path() + u'/' + kPending);
        const QString signatureBefore = storygraph.storygraphPendingDeltaLoadSignature;
        QVERIFY(scratch.applyFailure(failure));

        storygraph.storygraphDeltaProposal = proposal;
        QVERIFY(!storygraph.savePendingStorygraphDelta());
        QVERIFY2(storygraph.storygraphStatus().startsWith(u"Storygraph Delta 待审文件保存失败："_s),
                 qPrintable(storygraph.storygraphStatus()));
        // The failed save leaves the earlier file whole, neither cut short nor half replaced.
        QCOMPARE(readTestFile(scratch.path() + u'/' + kPending), pendingBefore);
        // The remembered signature must go on describing the old file, as that is what is still on
        // disk.
        QCOMPARE(storygraph.storygraphPendingDeltaLoadSignature, signatureBefore);

        QVERIFY(!storygraph.saveStorygraphSyncState(StorygraphSyncState{1, u"x"_s, u"t"_s, u"r"_s}));
        QVERIFY(storygraph.storygraphStatus().startsWith(u"Storygraph 同步状态保存失败："_s));
        // Appending and clearing are only bound to fail on a read-only system: a short log line
        // may still fit on a nearly full disk, and deleting a file needs no room for its content.
        if (failure == u"readonly") {
            QVERIFY(!storygraph.appendStorygraphDeltaLog(proposal));
            QVERIFY(storygraph.storygraphStatus().startsWith(u"Storygraph Delta 日志写入失败："_s));
            QVERIFY(!storygraph.clearPendingStorygraphDelta());
            QVERIFY(storygraph.storygraphStatus().startsWith(u"Storygraph Delta 待审文件清理失败："_s));
            QVERIFY(QFileInfo::exists(scratch.path() + u'/' + kPending));
        }
        QVERIFY(scratch.remountReadWrite());
    }

    // ---------------------------------------------------------------- the candidate signature

    void theSignatureIgnoresWhatIsNotContent_data()
    {
        // The rows marked true change something that is not content and must leave the signature
        // alone. Those marked false show that it still reacts to titles, labels and the project
        // name.
        QTest::addColumn<bool>("same");
        QTest::addColumn<Change>("change");
        QTest::newRow("node and edge order") << true << Change([](StorygraphStore &s) {
            std::reverse(s.nodes.begin(), s.nodes.end());
            std::reverse(s.edges.begin(), s.edges.end());
        });
        QTest::newRow("generatedAt") << true
                                     << Change([](StorygraphStore &s) { s.generatedAt = u"2030-01-01 00:00"_s; });
        QTest::newRow("signals") << true << Change([](StorygraphStore &s) {
            s.signalList = QList<StorygraphSignal>{StorygraphSignal{.title = u"伏笔"_s}};
        });
        QTest::newRow("evidence ids and order") << true << Change([](StorygraphStore &s) {
            auto &refs = s.nodes[0].evidenceRefs;
            std::reverse(refs.begin(), refs.end());
            for (StorygraphEvidenceRef &ref : refs)
                ref.id = newUpperUuidString();
        });
        // Items 2 and 3 are n1 and N1. If the collator alone decided, their order would be left to
        // their positions and the swap would change the signature; something further must break
        // the tie.
        QTest::newRow("ids alike under the collator, swapped")
            << true << Change([](StorygraphStore &s) { s.nodes.swapItemsAt(2, 3); });
        QTest::newRow("a title") << false << Change([](StorygraphStore &s) { s.nodes[1].title = u"李四郎"_s; });
        QTest::newRow("the project name") << false << Change([](StorygraphStore &s) { s.projectName = u"别的书"_s; });
        QTest::newRow("an edge label") << false << Change([](StorygraphStore &s) { s.edges[0].label = u"宿敌"_s; });
    }
    void theSignatureIgnoresWhatIsNotContent()
    {
        QFETCH(bool, same);
        QFETCH(Change, change);
        StorygraphStore store;
        store.projectName = u"书"_s;
        store.nodes = {node(u"a"_s, u"张三"_s), node(u"b"_s, u"李四"_s), node(u"n1"_s, u"甲"_s),
                       node(u"N1"_s, u"乙"_s)};
        store.nodes[0].evidenceRefs = {StorygraphEvidenceRef{.kind = u"章节"_s, .relativePath = u"1.md"_s},
                                       StorygraphEvidenceRef{.kind = u"章节"_s, .relativePath = u"2.md"_s}};
        store.edges = {StorygraphEdge{.id = u"e1"_s, .kind = u"人物关系"_s, .fromNodeID = u"a"_s, .toNodeID = u"b"_s},
                       StorygraphEdge{.id = u"e2"_s, .kind = u"人物关系"_s, .fromNodeID = u"b"_s, .toNodeID = u"a"_s}};
        const QString before = storygraphCandidateSignature(store);
        // 64 characters is the length of a SHA-256 in hexadecimal.
        QCOMPARE(before.size(), 64);
        change(store);
        // Comparing the equality with the expected flag lets one line check both the rows that
        // must match and those that must differ.
        QCOMPARE(storygraphCandidateSignature(store) == before, same);
    }

    // The signature is stored (the sync state, the suppressed candidate): the
    // same graph must give the value it gave when these figures were taken.
    void theSignatureOfAGeneratedGraphStays_data()
    {
        QTest::addColumn<StorygraphStore>("store");
        QTest::addColumn<QString>("signature");
        QTest::newRow("empty") << StorygraphStore{.projectName = u"书"_s}
                               << u"1be968f125240969534774b435cfb7128e919aa1a8e149adcc75d440646065e7"_s;
        // These are the graphs the diff tests use, with the same arguments, so a change to the
        // generator's arithmetic moves the figures in both places.
        QTest::newRow("base") << generated::graph(240, 900, false)
                              << u"07ca8ba528bb98b5891ad2fec49ae48d46cadfa0dcfd683bc92e279402218ae0"_s;
        QTest::newRow("candidate") << generated::graph(240, 900, true)
                                   << u"11548d9e3d5bc414053a12fb231ce538fa0d807870d642848085ddf21852f344"_s;
        QTest::newRow("lone surrogates") << storeWithLoneSurrogates() << u"90bcc5a6c3a798805be196a9e73318226871563b90d409e71ad7081d74dee0e9"_s;
    }
    void theSignatureOfAGeneratedGraphStays()
    {
        QFETCH(StorygraphStore, store);
        QFETCH(QString, signature);
        QCOMPARE(storygraphCandidateSignature(store), signature);
        // The generated graphs hold repeated ids with different content, and the reversal swaps
        // those as well. The signature therefore cannot depend on which of the two stands first,
        // unlike the diff, where the later one counts.
        std::reverse(store.nodes.begin(), store.nodes.end());
        std::reverse(store.edges.begin(), store.edges.end());
        QCOMPARE(storygraphCandidateSignature(store), signature);
    }

    // A signature takes the sort keys of the last one on its thread where the
    // ids are the same: the value is that of a thread that signed nothing before.
    void theKeysOfTheLastSignatureNeverChangeTheValue_data()
    {
        QTest::addColumn<StorygraphStore>("previous");
        QTest::addColumn<StorygraphStore>("store");
        const StorygraphStore graph = generated::graph(240, 900, false);
        StorygraphStore shifted = graph;
        // Every node moves up by one, so a key remembered for a position now meets another id
        // there. The new id n00 is also that of the graph's third node.
        shifted.nodes.prepend(node(u"n00"_s, u"新人物"_s));
        // One edge fewer shifts the remaining edges the other way, down by one.
        shifted.edges.removeFirst();
        StorygraphStore swapped = graph;
        // The first three ids are n0, N0 and n00. After the swap and the next line they read N0,
        // n0, N0, so a remembered key must follow the id and not the place.
        swapped.nodes.swapItemsAt(0, 1);
        swapped.nodes[2].id = u"N0"_s; // another node's id, now twice
        QTest::newRow("the same graph") << graph << graph;
        QTest::newRow("a node in front, an edge fewer") << graph << shifted;
        QTest::newRow("ids moved and repeated") << graph << swapped;
        QTest::newRow("another graph") << storeWithLoneSurrogates() << graph;
        // Nothing can be carried over from a store without nodes and edges, so the keys have to be
        // made anew.
        QTest::newRow("after an empty one") << StorygraphStore{} << graph;
    }
    void theKeysOfTheLastSignatureNeverChangeTheValue()
    {
        QFETCH(StorygraphStore, previous);
        QFETCH(StorygraphStore, store);
        QString afterPrevious;
        // A new thread starts with nothing remembered, whatever earlier rows signed on the main
        // thread.
        std::thread([&] {
            // The result is dropped; the call is there only to leave its sort keys behind for the
            // next one.
            storygraphCandidateSignature(previous);
            afterPrevious = storygraphCandidateSignature(store);
        }).join();
        QString alone;
        // Another new thread gives the value without any history. join() returns only once the
        // thread is done, so both strings are complete before they are compared.
        std::thread([&] { alone = storygraphCandidateSignature(store); }).join();
        QCOMPARE(afterPrevious, alone);
    }
};

QTEST_GUILESS_MAIN(TestStorygraphDeltaFiles)
#include "tst_storygraph_delta_files.moc"
