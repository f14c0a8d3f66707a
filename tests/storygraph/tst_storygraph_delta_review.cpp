/*
 * Drives a Storygraph Delta proposal through propose, accept and reject against a temporary vault,
 * and checks files, status lines, run outcomes and events after the decisions. `Review` sets up
 * the vault and reads the results back, and small `Step` functions act on it so that table rows
 * can name a starting state and a decision. A proposal lives both in the topic and in the pending
 * file, while the graph file, decision log and sync state sit beside it in one folder. The later
 * tests cover syncing after a rejection, the Storygraph step of accepted chapters, loading in a
 * second app, and a file system that refuses writes. Snapshots are taken after the starting step
 * and before the decision, so that order matters.
 */
#include <functional>

#include <QDir>
#include <QFileInfo>
#include <QTest>

#include "ai/chat/ChatTopic.h"
#include "ai/director/ChapterCommits.h"
#include "ai/director/ChapterPostAcceptLoop.h"
#include "ai/runs/AIRunsTopic.h"
#include "app/BackgroundWriter.h"
#include "app/Clock.h"
#include "app/JsonStore.h"
#include "app/ShellTopic.h"
#include "chapters/ChaptersTopic.h"
#include "settings/NovelSettingsTopic.h"
#include "settings/StoryBibleFollowUps.h"
#include "storygraph/StorygraphDeltaFiles.h"
#include "storygraph/StorygraphTopic.h"
#include "support/ScratchFileSystem.h"
#include "support/VaultFixture.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// These paths are relative to the project root; `Review::path` puts the root in front. The four
// files below must stay directly inside `kFolder`, because `Review::folder` lists that one level
// and the "folder unchanged" checks rest on it.
const QString kFolder = u".norvelle/storygraph"_s;
const QString kGraph = u".norvelle/storygraph/storygraph.json"_s;
const QString kPending = u".norvelle/storygraph/storygraph_pending_delta.json"_s;
const QString kLog = u".norvelle/storygraph/storygraph_delta.jsonl"_s;
const QString kState = u".norvelle/storygraph/storygraph_state.json"_s;

// Both hooks do nothing, so settings work that calls them cannot start a sync or a backup. The
// tests that need a sync call `syncStorygraph` themselves and can tell exactly what caused a
// change.
struct QuietFollowUps final : StoryBibleFollowUps {
    void syncStorygraphFromSources() override {}
    void runAutomaticBackupIfDue() override {}
};

// Id and summary are derived from the title alone, so writing the same title again gives an equal
// item. For 张三 the id is "张三-id" and the summary "张三的摘要". A Story Bible rewritten with one more
// person therefore differs by just that person.
NovelSettingItem character(const QString &title)
{
    NovelSettingItem item;
    item.id = title + u"-id"_s;
    item.kind = NovelSettingKind::characters;
    item.title = title;
    item.summary = title + u"的摘要"_s;
    return item;
}

// A vault (here or under `root`) whose Story Bible holds two people, with a
// workflow run in progress so outcomes are recorded.
class Review
{
public:
    // An empty `root` keeps the fixture's own project folder; a given one replaces it before
    // anything is written. The member `root` must be set before `writeStoryBible`, which builds
    // its path from it. The parameter hides the member here, hence `this->root`.
    explicit Review(const QString &root = QString())
    {
        if (!root.isEmpty())
            vault.vault().projectRoot = root;
        this->root = vault.vault().projectRoot();
        vault.model().novelSettings().followUps = std::make_shared<QuietFollowUps>();
        writeStoryBible({character(u"张三"_s), character(u"李四"_s)});
        AIWorkflowRun run;
        run.id = u"RUN-1"_s;
        run.instruction = u"更新图谱"_s;
        run.status = AIWorkflowRunStatus::dispatched;
        // The action gets no `actionExecution` here, and `outcomes()` skips actions without one.
        // Outcomes show up once the code under test records them on this run.
        AIWorkflowActionRecord action;
        action.actionName = u"updateStorygraph"_s;
        run.actions = {action};
        vault.model().aiRuns().aiWorkflowRun = run;
    }

    // Changes the file only, not the settings already loaded in the model. A test that syncs
    // afterwards calls `loadNovelSettings` first, so that the model holds the new people.
    void writeStoryBible(const QList<NovelSettingItem> &items)
    {
        writeTestFile(path(u".norvelle/settings/novel_settings.json"_s),
                      json::format(*json::toJsonValue(NovelSettingsStore{2, items})));
    }
    QString path(const QString &relative) const { return root + u'/' + relative; }
    QByteArray read(const QString &relative) const { return readTestFile(path(relative)); }
    bool exists(const QString &relative) const { return QFileInfo::exists(path(relative)); }
    // Counts newline bytes, so an entry is counted once its line has been ended.
    qsizetype logLines() const { return read(kLog).count('\n'); }

    StorygraphTopic &graph() { return vault.model().storygraph(); }
    // Joins the three status texts in a fixed order, graph, chat, shell, with " | " between them.
    // The expected strings in the data table follow the same order, so one comparison also shows
    // which of the three stayed as it was.
    QString lines()
    {
        return graph().storygraphStatus() + u" | "_s + vault.model().chat().aiChatStatus() + u" | "_s +
               vault.model().shell().statusText();
    }
    // Flattens the outcomes of the run's actions into "status title" strings in stored order.
    // Callers remember the size and later take `mid(size)`, which works as long as new outcomes
    // are added at the end.
    QStringList outcomes()
    {
        QStringList result;
        for (const AIWorkflowActionRecord &action : vault.model().aiRuns().aiWorkflowRun().actions) {
            if (action.actionExecution) {
                for (const AIWorkflowActionOutcome &outcome : action.actionExecution->outcomes)
                    result.append(rawValue(outcome.status) + u' ' + outcome.title);
            }
        }
        return result;
    }
    // Keeps only events whose source is "StorygraphDelta", so events from other parts of the app
    // do not disturb the counts. As with `outcomes()`, callers read the tail past an earlier size.
    QStringList events()
    {
        QStringList result;
        for (const AIInteractionEvent &event : vault.model().aiRuns().aiInteractionKernel().recentEvents) {
            if (event.source == u"StorygraphDelta")
                result.append(rawValue(event.kind) + u' ' + event.title);
        }
        return result;
    }
    // Every file of the Storygraph folder with its bytes.
    QStringList folder() const
    {
        // Names are sorted, so two listings can be compared entry by entry; an added, removed or
        // rewritten file changes the list. Contents are reduced to a hash, and a folder that does
        // not exist gives an empty list.
        QStringList entries;
        const QDir dir(path(kFolder));
        for (const QString &name : dir.entryList(QDir::Files, QDir::Name))
            entries.append(name + u'=' + QString::number(qHash(read(kFolder + u'/' + name))));
        return entries;
    }

    VaultFixture vault;
    QString root;
};

using Step = std::function<void(Review &)>;

// The second argument decides whether the workspace switches: with `true` the shell ends in the
// storygraph mode, with `false` it is expected to stay in the editor, as the Memory Delta test
// checks.
void propose(Review &r)
{
    r.graph().proposeStorygraphDelta(u"手动命令"_s, true);
}
void accept(Review &r)
{
    r.graph().acceptStorygraphDelta();
}
void reject(Review &r)
{
    r.graph().rejectStorygraphDelta();
}
void noStep(Review &) {}
void proposeAndAccept(Review &r)
{
    propose(r);
    accept(r);
}
void proposeAndReject(Review &r)
{
    propose(r);
    reject(r);
}
// Builds a pending proposal that has one operation but no candidate graph, a state `propose` does
// not give in these tests. Accepting needs the candidate, rejecting does not, and two table rows
// check that difference.
void pendingWithoutCandidate(Review &r)
{
    r.vault.write(kPending,
                  R"({"id":"P0","status":"待审","operations":[)"
                  R"({"id":"A","kind":"新增节点","targetID":"n","targetTitle":"甲","summary":"新增人物：甲"}]})");
    // Writing the file alone leaves the topic as it was; loading makes the proposal pending in
    // memory too.
    r.graph().loadPendingStorygraphDelta();
}

// A chapter commit of chapter 2 in `status`, its handoff and memory done and
// its Storygraph step pending, last changed at `stamp`.
ChapterCommitRecord chapterCommit(const QString &id, ChapterCommitStatus status, const QString &stamp)
{
    // `projectionStatus.storygraph` is not assigned, so the pending step comes from the record's
    // default value. If that default changed, the tests of the Storygraph step would start from
    // another state.
    ChapterCommitRecord commit;
    commit.id = id;
    commit.chapterNumber = 2;
    commit.status = status;
    commit.targetFilePath = u"01_正文卷/第2章.md"_s;
    commit.projectionStatus.draft = ChapterCommitProjectionState::done;
    commit.projectionStatus.handoff = ChapterCommitProjectionState::done;
    commit.projectionStatus.memory = ChapterCommitProjectionState::done;
    commit.createdAt = stamp;
    commit.updatedAt = stamp;
    return commit;
}

// Loads the commit store again on each call, so it sees what the decision saved. An unknown id
// gives `failed`, a value none of the callers expect, so a lost commit fails the comparison
// instead of passing unnoticed.
ChapterCommitProjectionState storygraphStepOf(AppModel &model, const QString &id)
{
    for (const ChapterCommitRecord &commit : model.chapters().loadChapterCommitStore().commits) {
        if (commit.id == id)
            return commit.projectionStatus.storygraph;
    }
    return ChapterCommitProjectionState::failed;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in `_data` supplies the rows for the
// slot of the same name. Every test, and every row, builds its own `Review`, so no proposal
// carries over.
class TestStorygraphDeltaReview : public QObject
{
    Q_OBJECT

private slots:
    // One row per transition of a proposal: the state it starts from, the
    // decision, and what files, lines, outcomes and events follow.
    void theStatesOfAProposal_data()
    {
        using S = StorygraphDeltaProposalStatus;
        QTest::addColumn<Step>("from");
        QTest::addColumn<Step>("event");
        QTest::addColumn<S>("status");
        QTest::addColumn<bool>("pendingFile");
        QTest::addColumn<int>("newLogLines");
        QTest::addColumn<QString>("lines");
        QTest::addColumn<QStringList>("outcomes");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<bool>("folderUnchanged");

        // `%N` stands for the number of operations, which the test fills in from the proposal
        // after the event. With 3 operations the text begins "Storygraph Delta 待审：3 项变更". The
        // table thus does not fix how many operations the projection yields.
        const QString proposed =
            u"Storygraph Delta 待审：%N 项变更 | 已生成 Storygraph Delta 提案，等待你接受或拒绝 | Storygraph Delta 待审"_s;
        QTest::newRow("idle, propose, operations found")
            << Step(noStep) << Step(propose) << S::pendingReview << true << 0 << proposed
            << QStringList{u"producedArtifact 已生成 Storygraph Delta"_s, u"waitingReview 等待 Storygraph Delta 审阅"_s}
            << QStringList{u"producedArtifact Storygraph Delta 已生成"_s} << false;
        // With the graph already up to date, asking again moves the status from applied to idle
        // rather than leaving it applied. No pending file and no log line result, but an outcome
        // and an event still report that nothing was needed.
        QTest::newRow("applied, propose, nothing differs")
            << Step(proposeAndAccept) << Step(propose) << S::idle << false << 0
            << u"Storygraph 已是最新投影 | Storygraph 没有发现新的图谱变更 | Storygraph 无需更新"_s
            << QStringList{u"applied Storygraph 无需更新"_s} << QStringList{u"applied Storygraph 无需更新"_s} << false;
        // The first proposal wins: a second request must leave the stored proposal, its file and
        // the rest of the folder untouched. It records an event but no outcome on the run.
        QTest::newRow("pending, propose")
            << Step(propose) << Step(propose) << S::pendingReview << true << 0
            << u"Storygraph Delta 待审：先接受或拒绝，再生成新的图谱更新 | 已有 Storygraph Delta 待审，我先保留当前提案，避免覆盖你的审阅队列 | Storygraph Delta 待审"_s
            << QStringList() << QStringList{u"waitingReview Storygraph Delta 已在待审"_s} << true;
        QTest::newRow("pending, accept")
            << Step(propose) << Step(accept) << S::applied << false << 1
            << u"Storygraph Delta 已接受：%N 项变更 | Storygraph 已按提案更新；正文、Story Bible 和 Memory 没有被改写 | Storygraph Delta 已接受"_s
            << QStringList{u"applied Storygraph Delta 已接受"_s} << QStringList() << false;
        // `folderUnchanged` is false although the graph is not written, because a rejection adds a
        // log line and removes the pending file.
        QTest::newRow("pending, reject")
            << Step(propose) << Step(reject) << S::rejected << false << 1
            << u"Storygraph Delta 已拒绝，图谱未写入 | 已拒绝 Storygraph Delta；当前图谱保持不变 | Storygraph Delta 已拒绝"_s
            << QStringList{u"rejected Storygraph Delta 已拒绝"_s} << QStringList() << false;
        // Only the graph status changes. Chat and shell still show their initial texts, since
        // loading a pending file does not set them, and the proposal remains pending for a later
        // rejection.
        QTest::newRow("pending without candidate, accept")
            << Step(pendingWithoutCandidate) << Step(accept) << S::pendingReview << true << 0
            << u"没有可接受的 Storygraph Delta | 等待提问 | 就绪"_s << QStringList() << QStringList() << true;
        QTest::newRow("pending without candidate, reject")
            << Step(pendingWithoutCandidate) << Step(reject) << S::rejected << false << 1
            << u"Storygraph Delta 已拒绝，图谱未写入 | 已拒绝 Storygraph Delta；当前图谱保持不变 | Storygraph Delta 已拒绝"_s
            << QStringList{u"rejected Storygraph Delta 已拒绝"_s} << QStringList() << false;
        // A repeated decision is refused without a second log line or outcome. The chat and shell
        // parts still carry the text of the first decision, so only the first part of the line
        // differs. The row below checks the same for rejecting twice.
        QTest::newRow("applied, accept again")
            << Step(proposeAndAccept) << Step(accept) << S::applied << false << 0
            << u"没有可接受的 Storygraph Delta | Storygraph 已按提案更新；正文、Story Bible 和 Memory 没有被改写 | Storygraph Delta 已接受"_s
            << QStringList() << QStringList() << true;
        QTest::newRow("rejected, reject again")
            << Step(proposeAndReject) << Step(reject) << S::rejected << false << 0
            << u"没有可拒绝的 Storygraph Delta | 已拒绝 Storygraph Delta；当前图谱保持不变 | Storygraph Delta 已拒绝"_s
            << QStringList() << QStringList() << true;
    }
    void theStatesOfAProposal()
    {
        QFETCH(Step, from);
        QFETCH(Step, event);
        QFETCH(StorygraphDeltaProposalStatus, status);
        QFETCH(bool, pendingFile);
        QFETCH(int, newLogLines);
        QFETCH(QString, lines);
        QFETCH(QStringList, outcomes);
        QFETCH(QStringList, events);
        QFETCH(bool, folderUnchanged);

        // The starting step runs before any snapshot, so whatever it logged or recorded is not
        // counted as the event's work. For "applied, accept again" the log already holds one line,
        // and the expected difference is 0.
        Review r;
        from(r);
        const qsizetype logBefore = r.logLines();
        const QStringList folderBefore = r.folder();
        const QByteArray pendingBefore = r.read(kPending);
        const qsizetype outcomesBefore = r.outcomes().size();
        const qsizetype eventsBefore = r.events().size();
        // Held by value, so the event cannot change it; the unchanged rows compare the whole
        // proposal against this copy.
        const StorygraphDeltaProposalStore before = r.graph().storygraphDeltaProposal();

        event(r);
        const StorygraphDeltaProposalStore &after = r.graph().storygraphDeltaProposal();
        QCOMPARE(after.status, status);
        QCOMPARE(r.exists(kPending), pendingFile);
        QCOMPARE(r.logLines() - logBefore, qsizetype(newLogLines));
        QCOMPARE(r.lines(), QString(lines).replace(u"%N"_s, QString::number(after.operations.size())));
        // `mid` from the old size yields just the added entries, and an empty list when nothing
        // was added.
        QCOMPARE(r.outcomes().mid(outcomesBefore), outcomes);
        QCOMPARE(r.events().mid(eventsBefore), events);
        // Compares the folder by name and hash, the pending file byte by byte, and the proposal in
        // memory, so a refused request that touched any of them is noticed.
        if (folderUnchanged) {
            QCOMPARE(r.folder(), folderBefore);
            QCOMPARE(r.read(kPending), pendingBefore);
            QCOMPARE(after, before);
        }
        if (pendingFile) {
            const auto onDisk = json::fromJsonBytes<StorygraphDeltaProposalStore>(r.read(kPending));
            QVERIFY(onDisk);
            QCOMPARE(onDisk->id, after.id);
        }
        // Trimming removes the newline that ends the log; without it the last element of the split
        // would be empty. "a\nb\n" becomes "a\nb", whose last part is "b". The entry must carry
        // the decision, id and operation count of the proposal just decided.
        if (newLogLines == 1) {
            const QByteArray last = r.read(kLog).trimmed().split('\n').last();
            const auto entry = json::fromJsonBytes<StorygraphDeltaLogEntry>(last);
            QVERIFY(entry);
            QCOMPARE(entry->decision, status);
            QCOMPARE(entry->proposalID, after.id);
            QCOMPARE(entry->operationCount, after.operations.size());
        }
    }

    void aProposalHoldsTheCandidateAndTheGraphStays()
    {
        Review r;
        // A fixed clock makes `createdAt` predictable: 6 May 2026 at 7:08 gives "2026-05-06
        // 07:08", to the minute and with leading zeros.
        Clock::Override clock(QDateTime(QDate(2026, 5, 6), QTime(7, 8)));
        // Starts from a known empty graph, so the comparison after `propose` shows that proposing
        // alone does not install the candidate.
        r.graph().storygraph = StorygraphStore{};
        const StorygraphStore shown = r.graph().storygraph();
        propose(r);
        const StorygraphDeltaProposalStore &proposal = r.graph().storygraphDeltaProposal();
        QVERIFY(proposal.operations.size() >= 3); // the project node and the two people at least
        QCOMPARE(proposal.workflowRunID, u"RUN-1"_s);
        QCOMPARE(proposal.artifactID, proposal.id);
        QCOMPARE(proposal.source, u"手动命令"_s);
        QCOMPARE(proposal.createdAt, u"2026-05-06 07:08"_s);
        QCOMPARE(proposal.summary, u"从当前正文索引和 Story Bible 生成 "_s +
                                       QString::number(proposal.operations.size()) +
                                       u" 项图谱更新提案；接受前不写入图谱事实，不改正文或 canon。"_s);
        QVERIFY(proposal.candidateStore);
        QCOMPARE(r.graph().storygraph(), shown);
        // The graph file first appears on acceptance. Until then the candidate is kept within the
        // proposal.
        QVERIFY(!r.exists(kGraph));
        QCOMPARE(r.vault.model().shell().primaryWorkspaceMode(), PrimaryWorkspaceMode::storygraph);

        accept(r);
        const auto saved = json::fromJsonBytes<StorygraphStore>(r.read(kGraph));
        QVERIFY(saved);
        QCOMPARE(saved->nodes, proposal.candidateStore->nodes);
        QCOMPARE(r.graph().storygraph().nodes, proposal.candidateStore->nodes);
        // Accepting leaves the sync state at its default, with no suppressed candidate. `value()`
        // throws if the state file could not be parsed.
        QCOMPARE(json::fromJsonBytes<StorygraphSyncState>(r.read(kState)).value(), StorygraphSyncState{});
    }

    void aRejectionRemembersTheCandidate()
    {
        Review r;
        propose(r);
        // Copied because the topic's proposal is changed by the rejection and then replaced by the
        // next one, while both are compared here.
        const StorygraphDeltaProposalStore proposal = r.graph().storygraphDeltaProposal();
        reject(r);
        const StorygraphSyncState state = r.graph().loadStorygraphSyncState();
        // The signature of the refused candidate is what the rejection stores. The next test shows
        // its effect: a sync that would produce the same graph keeps the old one.
        QCOMPARE(state.suppressedCandidateSignature, storygraphCandidateSignature(*proposal.candidateStore));
        QCOMPARE(state.reason, u"用户拒绝 Storygraph Delta 提案："_s + proposal.id);
        QVERIFY(!r.exists(kGraph));

        // Asked again with the same sources: the same operations, a new proposal.
        propose(r);
        const StorygraphDeltaProposalStore again = r.graph().storygraphDeltaProposal();
        // The remembered signature does not block an explicit request. It yields a fresh id with
        // as many operations as before.
        QVERIFY(again.id != proposal.id);
        QCOMPARE(again.operations.size(), proposal.operations.size());
    }

    void theSyncKeepsTheRejectedVersionUntilTheSourcesChange()
    {
        // Installs a graph for two people, then rejects the version with 王五. The first sync still
        // sees those three people and must keep the installed nodes; adding 赵六 makes the sources
        // differ from the rejected version, so the second sync installs the new graph.
        Review r;
        propose(r);
        accept(r);
        const StorygraphStore installed = r.graph().storygraph();
        r.writeStoryBible({character(u"张三"_s), character(u"李四"_s), character(u"王五"_s)});
        propose(r);
        reject(r);

        // Puts the Story Bible just written to disk into the model before the sync.
        r.vault.model().novelSettings().loadNovelSettings(false);
        // Keeping the rejected version back counts as a successful sync, so the return value does
        // not tell the two cases apart; the nodes and the status text do.
        QVERIFY(r.graph().syncStorygraph());
        QCOMPARE(r.graph().storygraph().nodes, installed.nodes);
        QVERIFY2(r.graph().storygraphStatus().startsWith(u"Storygraph 保持上次拒绝的图谱版本："_s),
                 qPrintable(r.graph().storygraphStatus()));
        QVERIFY(r.graph().loadStorygraphSyncState().hasSuppressedCandidate());

        r.writeStoryBible({character(u"张三"_s), character(u"李四"_s), character(u"王五"_s), character(u"赵六"_s)});
        r.vault.model().novelSettings().loadNovelSettings(false);
        QVERIFY(r.graph().syncStorygraph());
        QVERIFY(r.graph().storygraph().nodes.size() > installed.nodes.size());
        QVERIFY2(r.graph().storygraphStatus().startsWith(u"Storygraph 已同步："_s),
                 qPrintable(r.graph().storygraphStatus()));
        // Installing a newer version also clears the suppression, so the old rejection no longer
        // applies.
        QCOMPARE(r.graph().loadStorygraphSyncState(), StorygraphSyncState{});
        const auto saved = json::fromJsonBytes<StorygraphStore>(r.read(kGraph));
        QVERIFY(saved);
        QCOMPARE(saved->nodes, r.graph().storygraph().nodes);
    }

    // Deciding the Storygraph Delta, or a sync, finishes the Storygraph step
    // of the chapters accepted before it was built: they leave the
    // post-accept loop, so a later draft request is not held at it.
    void theStorygraphStepOfAcceptedChapters_data()
    {
        QTest::addColumn<Step>("event");
        QTest::addColumn<QString>("note");
        QTest::newRow("delta accepted") << Step(proposeAndAccept) << u"Storygraph Delta 已接受"_s;
        QTest::newRow("delta rejected") << Step(proposeAndReject) << u"Storygraph Delta 已拒绝"_s;
        // A failed `QVERIFY` inside the lambda returns from the lambda only. The row is marked as
        // failed, but the checks after `event(r)` still run.
        QTest::newRow("sync") << Step([](Review &r) { QVERIFY(r.graph().syncStorygraph()); })
                              << u"Storygraph 已按接受后的正文同步"_s;
    }
    void theStorygraphStepOfAcceptedChapters()
    {
        QFETCH(Step, event);
        QFETCH(QString, note);
        Review r;
        AppModel &model = r.vault.model();
        // The real clock is used here, so the stamps are chosen far apart: 2025 lies before any
        // projection built now, 2999 after it. "waiting" has the early stamp but is not applied,
        // which shows that both status and time count. The order matters too, since
        // `commits.at(0)` must be "accepted".
        const ChapterCommitStore store{
            2,
            {chapterCommit(u"accepted"_s, ChapterCommitStatus::applied, u"2025-01-01 09:00"_s),
             // Changed after the projection was built (its Memory Delta asks again).
             chapterCommit(u"later"_s, ChapterCommitStatus::applied, u"2999-01-01 09:00"_s),
             chapterCommit(u"waiting"_s, ChapterCommitStatus::waitingReview, u"2025-01-01 09:00"_s)}};
        QVERIFY(saveChapterCommitStore(model, store.schemaVersion, store.commits));
        // Confirms that the chapter is open beforehand; otherwise finding it closed after the
        // event would prove nothing.
        QVERIFY(isPostAcceptOpen(store.commits.at(0)));

        event(r);
        using State = ChapterCommitProjectionState;
        QCOMPARE(storygraphStepOf(model, u"accepted"_s), State::done);
        QCOMPARE(storygraphStepOf(model, u"later"_s), State::pending);
        QCOMPARE(storygraphStepOf(model, u"waiting"_s), State::pending);
        const QList<ChapterCommitRecord> commits = model.chapters().loadChapterCommitStore().commits;
        QVERIFY(!isPostAcceptOpen(commits.at(0)));
        QVERIFY2(commits.at(0).projectionStatus.note.startsWith(note), qPrintable(commits.at(0).projectionStatus.note));
        // The post-accept loop has nothing left for the accepted chapter.
        QCOMPARE(currentChapterCommit(model)->id, u"later"_s);
    }

    // Without a candidate there is no signature to remember, so no state file is written, yet the
    // decision is logged. The log is matched as raw bytes, so this relies on JSON with no space
    // after the colon and with unescaped UTF-8 text.
    void aRejectionWithoutCandidateSuppressesNothing()
    {
        Review r;
        pendingWithoutCandidate(r);
        reject(r);
        QVERIFY(!r.exists(kState));
        QVERIFY(r.read(kLog).contains("\"decision\":\"已拒绝\""));
    }

    void theMemoryDeltaConfirmationStaysInTheEditor()
    {
        Review r;
        r.graph().proposeStorygraphDelta(u"Memory Delta 已确认：第1章"_s, false);
        QVERIFY(r.graph().hasPendingStorygraphReview());
        QCOMPARE(r.graph().storygraphDeltaProposal().source, u"Memory Delta 已确认：第1章"_s);
        QCOMPARE(r.vault.model().shell().primaryWorkspaceMode(), PrimaryWorkspaceMode::editor);
    }

    void aRestartBringsTheProposalBack()
    {
        Review r;
        propose(r);
        accept(r);
        const StorygraphStore installed = r.graph().storygraph();
        r.writeStoryBible({character(u"张三"_s), character(u"李四"_s), character(u"王五"_s)});
        propose(r);
        const StorygraphDeltaProposalStore pending = r.graph().storygraphDeltaProposal();
        QVERIFY(isPendingStorygraphReview(pending));

        // A second app opens the same folder, with root and configured flag set by hand as no
        // `Review` does it here. Its state can only come from the files: the graph with two people
        // and the pending proposal that adds 王五.
        TestApp later;
        later->vault().projectRoot = r.root;
        later->vault().hasProjectRootConfigured = true;
        StorygraphTopic &graph = later->storygraph();
        graph.loadPendingStorygraphDelta();
        QVERIFY(graph.hasPendingStorygraphReview());
        QCOMPARE(graph.storygraphDeltaProposal().id, pending.id);
        QCOMPARE(graph.storygraphDeltaProposal().operations, pending.operations);
        // The graph shown is the one on disk, not the candidate.
        QCOMPARE(graph.storygraph().nodes, installed.nodes);
        QCOMPARE(graph.storygraphStatus(),
                 u"Storygraph Delta 待审："_s + QString::number(pending.operations.size()) + u" 项变更"_s);
    }

    // ---------------------------------------------------------------- a folder that refuses writes

    void aDecisionThatCannotBeWrittenStaysPending_data()
    {
        // The prefixes show where each decision stops: accepting reports its own failure,
        // rejecting reports that the sync state could not be saved. Only the start of the status
        // is compared.
        QTest::addColumn<bool>("accepting");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("accept") << true << u"Storygraph Delta 接受失败："_s;
        QTest::newRow("reject") << false << u"Storygraph 同步状态保存失败："_s;
    }
    void aDecisionThatCannotBeWrittenStaysPending()
    {
        QFETCH(bool, accepting);
        QFETCH(QString, prefix);
        // The limit is 4 * 1024 * 1024 = 4,194,304 bytes. Mounting needs root rights, so the test
        // is skipped where that is not possible.
        ScratchFileSystem scratch(4 * 1024 * 1024);
        if (!scratch.isMounted())
            QSKIP("needs a scratch file system (root)");
        Review r(scratch.path());
        propose(r);
        // Creates the log before the folder is listed, so the listing includes it and the later
        // count of 0 means an existing log with no entry.
        QVERIFY(r.graph().ensureStorygraphDeltaLog());
        const StorygraphDeltaProposalStore pending = r.graph().storygraphDeltaProposal();
        const StorygraphStore graphBefore = r.graph().storygraph();
        const QStringList folderBefore = r.folder();
        const qsizetype outcomesBefore = r.outcomes().size();
        // The runs and the interaction log are saved in the background.
        QTRY_VERIFY((BackgroundWriter::flushAll(), scratch.remountReadOnly()));
        accepting ? accept(r) : reject(r);
        // Listed while the file system is still read-only, so nothing written after the remount
        // can slip into the comparison.
        const QStringList folderAfter = r.folder();
        QVERIFY(scratch.remountReadWrite());
        QVERIFY2(r.graph().storygraphStatus().startsWith(prefix), qPrintable(r.graph().storygraphStatus()));
        // A failed decision must leave no half-done state: proposal, graph, files, log and
        // outcomes stay as they were, which is what allows the same call to succeed below.
        QCOMPARE(r.graph().storygraphDeltaProposal(), pending);
        QCOMPARE(r.graph().storygraph(), graphBefore);
        QCOMPARE(folderAfter, folderBefore);
        QCOMPARE(r.logLines(), 0);
        QCOMPARE(r.outcomes().size(), outcomesBefore);

        // Once the folder takes writes again the same decision goes through.
        accepting ? accept(r) : reject(r);
        QVERIFY(!r.graph().hasPendingStorygraphReview());
        QCOMPARE(r.logLines(), 1);
    }

    void aProposalWhoseFileFailedSaysSo()
    {
        ScratchFileSystem scratch(4 * 1024 * 1024);
        if (!scratch.isMounted())
            QSKIP("needs a scratch file system (root)");
        Review r(scratch.path());
        r.graph().loadPendingStorygraphDelta();
        // The folder exists before the remount, so what fails is writing the pending file, not
        // creating its directory.
        QVERIFY(QDir().mkpath(r.path(kFolder)));
        // The comma expression flushes background writes first and then yields the result of the
        // remount. A file still open for writing can make a read-only remount fail, so
        // `QTRY_VERIFY` repeats both until it succeeds or times out.
        QTRY_VERIFY((BackgroundWriter::flushAll(), scratch.remountReadOnly()));
        propose(r);
        QVERIFY(scratch.remountReadWrite());
        QVERIFY2(r.graph().storygraphStatus().startsWith(u"Storygraph Delta 待审文件保存失败："_s),
                 qPrintable(r.graph().storygraphStatus()));
        // The proposal stays open for a decision in this session though it exists only in memory.
        // The status text reports the failed save, as a restart would find no file to load.
        QVERIFY(r.graph().hasPendingStorygraphReview());
        QVERIFY(!r.exists(kPending));
    }
};

// Provides a `main` with a `QCoreApplication` and no GUI. The class is declared in a source file,
// so its generated `.moc` file has to be included after it.
QTEST_GUILESS_MAIN(TestStorygraphDeltaReview)
#include "tst_storygraph_delta_review.moc"
