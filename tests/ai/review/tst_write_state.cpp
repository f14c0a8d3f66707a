/*
 * Checks what aiWriteStatePresentation reports for an AppModel whose AI writing is pending,
 * applied, running or idle, and which run latestRelevantWorkflowRun picks. A data row carries a
 * Pending value and the expected texts; states() turns that value into topic state on a fresh
 * vault, computes the presentation once and compares its fields. Some rows fill several sources at
 * once, and so pin the precedence: review before delta, delta before chapter commits. The commits
 * come from a JSON file in the vault, while the other sources are set straight on the topics.
 */
#include <QTest>

#include "ai/chat/ChatTopic.h"
#include "ai/review/AIReviewTopic.h"
#include "ai/review/WriteStatePresentation.h"
#include "ai/runs/AIRunsTopic.h"
#include "app/AppModel.h"
#include "chapters/ChaptersTopic.h"
#include "storygraph/StorygraphTopic.h"
#include "support/VaultFixture.h"

using namespace Qt::StringLiterals;

namespace {

// Names the setup of a states() row. The data function has no model to fill, so a row carries only
// this value and the switch in states() builds the state from it.
enum class Pending {
    review,
    outlineReview,
    delta,
    emptyDelta,
    commits,
    applied,
    untitledApplied,
    idleRunApplied,
    rollback,
    running,
    idle
};

// Builds a review with one default variant and no base text or hash, which is why the expected
// detail lines read "基线 无基线". The status stays at its default, and the review rows rely on that
// default counting as pending. With std::nullopt no editing session is attached.
AIGenerationReviewStore pendingReview(const QString &target, std::optional<AIEditingSessionKind> kind)
{
    AIGenerationReviewStore review;
    review.sourceAction = u"章节正文生成"_s;
    review.variants = {AIGeneratedVariant{}};
    review.targetFilePath = target;
    if (kind) {
        AIEditingSession session;
        session.kind = *kind;
        review.editingSession = session;
    }
    return review;
}

// Puts an unaccepted artifact in front of the applied one. The rows expect the applied title, so
// code that took the first artifact without looking at its status would show "未接受的" and fail.
AIWorkflowRun runWithArtifact(const QString &title, AIWorkflowRunStatus status, const QString &updatedAt)
{
    AIWorkflowRun run;
    run.status = status;
    run.updatedAt = updatedAt;
    AIWorkflowArtifact pending;
    pending.title = u"未接受的"_s;
    pending.status = AIWorkflowArtifactStatus::pendingReview;
    AIWorkflowArtifact applied;
    applied.title = title;
    applied.status = AIWorkflowArtifactStatus::applied;
    run.artifacts = {pending, applied};
    return run;
}

// Chapter 1 is written as already applied and must not be counted. The waiting commits are
// numbered from 2 on: waiting = 2 gives chapters 2 and 3, three entries in all, and the expected
// text says 2.
void writeCommits(VaultFixture &vault, int waiting)
{
    QByteArray commits = "{\"schemaVersion\":1,\"commits\":[{\"chapterNumber\":1,\"status\":\"已应用\"}";
    for (int i = 0; i < waiting; ++i)
        commits += ",{\"chapterNumber\":" + QByteArray::number(i + 2) + ",\"status\":\"待审\"}";
    vault.write(u".norvelle/story_runtime/chapter_commits.json"_s, commits + "]}");
}

} // namespace

// The macro specialises a Qt template, so it has to stand outside the anonymous namespace that
// holds the enum.
Q_DECLARE_METATYPE(Pending)

class TestWriteState : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void states_data()
    {
        QTest::addColumn<Pending>("pending");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("detail"); // empty: the write line
        QTest::addColumn<QString>("image");
        QTest::addColumn<bool>("attention");
        const QString reviewDetail =
            u"文件：01_正文卷/第2章.md · 基线 无基线；接受前不写正文、Story Bible、Memory 或章节顺序。"_s;
        // The setup also holds a delta with two operations and two waiting commits, none of which
        // may show. "章节正文候选" follows from the session kind; the review's sourceAction is "章节正文生成".
        QTest::newRow("a review hides the delta and the commits")
            << Pending::review << u"待审提案"_s << u"章节正文候选 等待接受或拒绝"_s << reviewDetail
            << u"square.split.2x1"_s << true;
        // The session kind is the same chapterDraftCandidate as in the row above; only the target
        // file name, ending in _细纲, differs.
        QTest::newRow("an outline target beats the session kind")
            << Pending::outlineReview << u"待审提案"_s << u"章节细纲 等待接受或拒绝"_s
            << u"文件：01_正文卷/第2章_细纲.md · 基线 无基线；接受前不写正文、Story Bible、Memory 或章节顺序。"_s
            << u"square.split.2x1"_s << true;
        // The whole book's proposal, named so on every chapter.
        QTest::newRow("delta") << Pending::delta << u"全书 Storygraph Delta"_s << u"Storygraph Delta 等待接受或拒绝"_s
                               << u"2 项变更；接受前不改正文、Story Bible 或 Memory。"_s << u"map"_s << true;
        // The delta is still marked pendingReview here. With no operations it has nothing to
        // accept, so the two commits behind it decide the text.
        QTest::newRow("a delta without operations goes on to the commits")
            << Pending::emptyDelta << u"待审提案"_s << u"章节提交等待审阅"_s
            << u"2 个章节提交待接受或拒绝；接受前不写入真源。"_s << u"square.split.2x1"_s << true;
        QTest::newRow("commits") << Pending::commits << u"待审提案"_s << u"章节提交等待审阅"_s
                                 << u"2 个章节提交待接受或拒绝；接受前不写入真源。"_s << u"square.split.2x1"_s << true;
        const QString appliedDetail =
            u"写入已由作者确认，可从任务和 Workflow 回看；新的 AI 输出仍需重新进入提案差异。"_s;
        QTest::newRow("applied artifact") << Pending::applied << u"已接受写入"_s << u"第3章正文已写入"_s
                                          << appliedDetail << u"checkmark.seal"_s << false;
        // The title consists of two spaces, so nothing is left of it after trimming and the
        // general sentence takes its place.
        QTest::newRow("applied artifact without a title")
            << Pending::untitledApplied << u"已接受写入"_s << u"最近有作者确认后的写入"_s << appliedDetail
            << u"checkmark.seal"_s << false;
        QTest::newRow("an idle run with events counts")
            << Pending::idleRunApplied << u"已接受写入"_s << u"空闲运行里的写入"_s << appliedDetail
            << u"checkmark.seal"_s << false;
        QTest::newRow("rollback") << Pending::rollback << u"已接受写入"_s << u"最近提案已接受，可回滚"_s
                                  << u"已接受写入保留恢复入口；新的改动仍需提案差异或显式确认。"_s
                                  << u"checkmark.seal"_s << false;
        QTest::newRow("running") << Pending::running << u"只读回答"_s << u"AI 正在运行，尚未写入"_s
                                 << u"AI 请求运行中；停止后不会越过提案差异写入真源。"_s << u"eye"_s << false;
        QTest::newRow("idle") << Pending::idle << u"只读回答"_s << u"当前没有待审写入"_s << QString() << u"eye"_s
                              << false;
    }

    void states()
    {
        QFETCH(Pending, pending);
        QFETCH(QString, label);
        QFETCH(QString, status);
        QFETCH(QString, detail);
        QFETCH(QString, image);
        QFETCH(bool, attention);
        VaultFixture vault;
        AppModel &app = vault.model();
        AIRunsTopic &runs = app.aiRuns();
        // Shared by the rows that need a delta. Two default operations give the "2 项变更" of the
        // expected line; emptyDelta clears them again before publishing.
        StorygraphDeltaProposalStore delta;
        delta.status = StorygraphDeltaProposalStatus::pendingReview;
        delta.operations = {StorygraphDeltaOperation{}, StorygraphDeltaOperation{}};
        switch (pending) {
        case Pending::review:
            app.aiReview().aiReview =
                pendingReview(u"01_正文卷/第2章.md"_s, AIEditingSessionKind::chapterDraftCandidate);
            app.storygraph().storygraphDeltaProposal = delta;
            writeCommits(vault, 2);
            break;
        case Pending::outlineReview:
            app.aiReview().aiReview =
                pendingReview(u"01_正文卷/第2章_细纲.md"_s, AIEditingSessionKind::chapterDraftCandidate);
            break;
        case Pending::delta:
            app.storygraph().storygraphDeltaProposal = delta;
            writeCommits(vault, 2);
            break;
        case Pending::emptyDelta:
            delta.operations.clear();
            app.storygraph().storygraphDeltaProposal = delta;
            writeCommits(vault, 2);
            break;
        case Pending::commits:
            writeCommits(vault, 2);
            break;
        case Pending::applied: {
            // The newest relevant run wins: the stored one is newer than the current one.
            runs.aiWorkflowRun = runWithArtifact(u"旧的写入"_s, AIWorkflowRunStatus::completed, u"2025-05-01 10:00"_s);
            AIWorkflowRunStore store;
            store.runs = {
                runWithArtifact(u"  第3章正文已写入 "_s, AIWorkflowRunStatus::completed, u"2025-05-01 11:00"_s)};
            runs.aiWorkflowRuns = store;
            break;
        }
        case Pending::untitledApplied:
            runs.aiWorkflowRun = runWithArtifact(u"  "_s, AIWorkflowRunStatus::completed, u"2025-05-01 10:00"_s);
            break;
        case Pending::idleRunApplied: {
            AIWorkflowRun run =
                runWithArtifact(u"空闲运行里的写入"_s, AIWorkflowRunStatus::idle, u"2025-05-01 10:00"_s);
            run.events = {AIWorkflowEvent{}};
            runs.aiWorkflowRun = run;
            break;
        }
        case Pending::rollback: {
            // Marked as applied and stored as the last applied review, not as the current one. The
            // current review stays empty, so nothing pending outranks the rollback line.
            AIGenerationReviewStore applied = pendingReview(u"01_正文卷/第2章.md"_s, std::nullopt);
            applied.status = AIEditingSessionStatus::applied;
            applied.backupPath = u".norvelle/snapshots/a.md"_s;
            app.aiReview().lastAppliedAIReview = applied;
            break;
        }
        case Pending::running:
            runs.isGenerating = true;
            break;
        case Pending::idle:
            break;
        }
        const AIWriteStatePresentation state = aiWriteStatePresentation(app);
        QCOMPARE(state.label, label);
        QCOMPARE(state.statusLine, status);
        // An empty detail column stands for the chat topic's own scope line, read from the same
        // model so that its wording is not repeated here.
        QCOMPARE(state.detailLine, detail.isEmpty() ? app.chat().aiChatWriteScopeLine() : detail);
        QCOMPARE(state.systemImage, image);
        QCOMPARE(state.needsAttention, attention);
    }

    // With a chapter open, the chip names what waits for that chapter: other
    // chapters' commits do not make it "待审提案".
    void waitingCommitsOfTheOpenChapter_data()
    {
        QTest::addColumn<qint64>("open");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("detail");
        QTest::newRow("another chapter's commits") << qint64(5) << u"只读回答"_s << QString();
        // Two commits wait in the vault, for chapters 2 and 3, but the text says 1: the open
        // chapter narrows the count as well as the label.
        QTest::newRow("its own commit") << qint64(2) << u"待审提案"_s
                                        << u"1 个章节提交待接受或拒绝；接受前不写入真源。"_s;
    }
    void waitingCommitsOfTheOpenChapter()
    {
        QFETCH(qint64, open);
        QFETCH(QString, label);
        QFETCH(QString, detail);
        VaultFixture vault;
        AppModel &app = vault.model();
        writeCommits(vault, 2); // chapters 2 and 3 wait
        // The snapshot alone makes the chapter the open one; no file is opened. The draft path
        // follows the number, so open = 5 gives 第5章.md.
        ChapterWorkflowSnapshot chapter;
        chapter.isAvailable = true;
        chapter.spec.number = open;
        chapter.draftURL = vault.path(u"01_正文卷/第%1章.md"_s.arg(open));
        app.chapters().editorChapterWorkflowSnapshot = chapter;
        const AIWriteStatePresentation state = aiWriteStatePresentation(app);
        QCOMPARE(state.label, label);
        // An empty detail means "not compared" here, unlike in states(), where it stands for the
        // chat scope line.
        if (!detail.isEmpty())
            QCOMPARE(state.detailLine, detail);
    }

    // An idle run with nothing in it is no candidate; equal stamps keep the current run.
    void latestRelevantRun()
    {
        AIWorkflowRun empty;
        empty.updatedAt = u"2025-05-01 12:00"_s;
        // The run has the latest stamp of this test, but it is idle and empty, so the result is
        // nullptr.
        QCOMPARE(latestRelevantWorkflowRun(empty, {}), nullptr);
        const AIWorkflowRun current = runWithArtifact(u"当前"_s, AIWorkflowRunStatus::completed, u"2025-05-01 10:00"_s);
        const QList<AIWorkflowRun> stored{
            empty, runWithArtifact(u"存储"_s, AIWorkflowRunStatus::completed, u"2025-05-01 10:00"_s)};
        // Compares addresses: the function must hand back the caller's own object. The empty run
        // comes first in the list with 12:00 and is skipped, then the stored run ties with the
        // current one at 10:00 and loses.
        QCOMPARE(latestRelevantWorkflowRun(current, stored), &current);
    }
};

// No widget is created, so a QCoreApplication is enough. The .moc include is needed because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestWriteState)
#include "tst_write_state.moc"
