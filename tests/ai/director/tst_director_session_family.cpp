// The five role sessions of a director run: how a family is made and made
// whole, and how each checkpoint moves the one role it belongs to.

#include <QTest>

#include "ai/director/DirectorRuntimeStore.h"
#include "ai/director/DirectorSessionFamily.h"

using namespace Qt::StringLiterals;

namespace {

// Two fixed stamps five minutes apart. Families are built at kNow and changed at kLater, so a
// compared createdAt or updatedAt shows which step wrote it.
const QString kNow = u"2026-03-01 10:00"_s;
const QString kLater = u"2026-03-01 10:05"_s;

// Chapter 0 stands for a run of no chapter; an empty plan leaves the run's own chapter as its one
// source of chapters. The ids W1 and T1 are the run's own, so a test can tell them from what a
// checkpoint brings.
AIDirectorRuntimeRun chapterRun(qint64 chapter, const QList<qint64> &planned = {})
{
    AIDirectorRuntimeRun run;
    run.id = u"R1"_s;
    run.goal = u"写第%1章"_s.arg(chapter);
    run.status = AIDirectorRuntimeStatus::running;
    run.chapterNumber = chapter;
    run.targetChapterNumber = chapter;
    run.plannedChapterNumbers = planned;
    run.workflowRunID = u"W1"_s;
    run.taskCenterID = u"T1"_s;
    // The family is derived from the run, so goal, chapters and ids have to be set before this
    // call. Normalizing it next means that a later difference comes from the step under test, not
    // from a first clean-up.
    run.sessionFamily = makeSessionFamilyForRun(run, kNow);
    run.sessionFamily = normalizedSessionFamily(run, kNow);
    return run;
}

// The workflow id W2 differs from the run's W1 and no task center is set, so a session shows
// whether it took its values from the checkpoint or kept its own. The hint ends up as the
// session's focus, the summary as its last decision.
AIDirectorRuntimeCheckpoint checkpointOf(AIDirectorCheckpointKind kind, NORVELLETaskCheckpointStatus status,
                                         const QString &summary = u"完成"_s, const QString &target = {})
{
    AIDirectorRuntimeCheckpoint checkpoint;
    checkpoint.id = u"C"_s + rawValue(kind);
    checkpoint.kind = kind;
    checkpoint.status = status;
    checkpoint.label = rawValue(kind);
    checkpoint.summary = summary;
    checkpoint.recoveryHint = u"下一步"_s;
    checkpoint.workflowRunID = u"W2"_s;
    checkpoint.artifactID = u"A1"_s;
    checkpoint.targetFilePath = target;
    checkpoint.createdAt = kLater;
    checkpoint.updatedAt = kLater;
    return checkpoint;
}

// The reference points into the run's own session list: the run must outlive it, and it should be
// fetched again after the family changes. A missing role aborts the whole test program, so callers
// need no null check.
const AIDirectorAgentSession &sessionOf(const AIDirectorRuntimeRun &run, AIDirectorAgentRole role)
{
    for (const AIDirectorAgentSession &session : run.sessionFamily.sessions) {
        if (session.role == role)
            return session;
    }
    qFatal("no session of the role");
}

// Keeps the stored order, so one comparison with allCases() covers missing roles, doubled roles
// and wrong order together.
QList<AIDirectorAgentRole> rolesOf(const AIDirectorSessionFamily &family)
{
    QList<AIDirectorAgentRole> roles;
    for (const AIDirectorAgentSession &session : family.sessions)
        roles.append(session.role);
    return roles;
}

} // namespace

// Test data columns carry their values as QVariant, which needs these enums to be known as meta
// types.
Q_DECLARE_METATYPE(AIDirectorCheckpointKind)
Q_DECLARE_METATYPE(AIDirectorAgentRole)
Q_DECLARE_METATYPE(AIDirectorAgentSessionStatus)
Q_DECLARE_METATYPE(NORVELLETaskCheckpointStatus)

class TestDirectorSessionFamily : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A run of chapter 5 without a plan and without sessions gets the five
    // roles, each on chapter 5, the Director running with its opening decision.
    void aNewFamily()
    {
        AIDirectorRuntimeRun run = chapterRun(5);
        // Only the sessions go; the family's other fields stay, so normalizing has to create all
        // five roles itself.
        run.sessionFamily.sessions.clear();
        const AIDirectorSessionFamily family = normalizedSessionFamily(run, kNow);
        QCOMPARE(rolesOf(family), allCases<AIDirectorAgentRole>());
        // With no plan given, the run's chapter 5 becomes the one planned chapter, and each
        // session inherits that list.
        QCOMPARE(family.plannedChapterNumbers, QList<qint64>{5});
        for (const AIDirectorAgentSession &session : family.sessions) {
            QCOMPARE(session.chapterNumbers, QList<qint64>{5});
            QCOMPARE(session.currentChapterNumber, 5);
            QCOMPARE(session.handoffSummary, u"等待 Director 分派受控动作。"_s);
            QCOMPARE(session.lastCheckpointKind, AIDirectorCheckpointKind::chapterQueue);
            // The Director starts as running because it makes the opening decision; the other
            // roles idle until a checkpoint reaches them.
            QCOMPARE(session.status, session.role == AIDirectorAgentRole::director
                                         ? AIDirectorAgentSessionStatus::running
                                         : AIDirectorAgentSessionStatus::idle);
        }
        QCOMPARE(family.sessions.constFirst().lastDecision,
                 u"已建立跨章 Agent Session Family；不新增按钮，由 AI 总管按检查点更新角色状态。"_s);
        // The summary is read from the run, so the new family is put back first. The comparison
        // stops inside the Writer's entry, just after its chapter.
        run.sessionFamily = family;
        QVERIFY(sessionFamilySummaryText(run).startsWith(
            u"Director(运行中 · 第5章 · 判断下一步、调度受控 handler、维护章节队列和恢复边界。) / Writer(待命 · 第5章 · "_s));
    }

    // Stored out of order and without the curators: role order, the two
    // curators idle and new; chapter lists of the stored sessions cleaned.
    void aStoredFamilyMadeWhole()
    {
        // The run stands on chapter 2 of a plan of three, so the plan {1, 2, 3} can be told from
        // the chapter lists the stored sessions bring.
        AIDirectorRuntimeRun run = chapterRun(2, {1, 2, 3});
        QList<AIDirectorAgentSession> stored;
        for (const AIDirectorAgentRole role :
             {AIDirectorAgentRole::reviewer, AIDirectorAgentRole::director, AIDirectorAgentRole::writer}) {
            AIDirectorAgentSession session = sessionOf(run, role);
            // Zero and negative numbers are dropped, a duplicate counts once and the rest is
            // sorted: {3, 0, -2, 3, 1} becomes {1, 3}. The run's own chapter 2 is not added to a
            // list that still has valid entries.
            session.chapterNumbers = {3, 0, -2, 3, 1};
            session.focus = u"  "_s;
            session.taskCenterID.clear();
            stored.append(session);
        }
        run.sessionFamily.sessions = stored;
        // A goal of nothing but white space counts as empty and is replaced by the run's goal, as
        // a blank focus is by the default of its role.
        run.sessionFamily.goal = u" \n"_s;
        // Normalizing at kLater separates the two groups: sessions created here carry kLater as
        // createdAt, while the stored ones were made at kNow.
        const AIDirectorSessionFamily family = normalizedSessionFamily(run, kLater);
        QCOMPARE(rolesOf(family), allCases<AIDirectorAgentRole>());
        QCOMPARE(family.goal, run.goal);
        QCOMPARE(family.updatedAt, kLater);
        // Making a family whole keeps its identity; a new id would turn it into another family.
        QCOMPARE(family.id, run.sessionFamily.id);
        // After sorting, the three stored roles come first and the two added curators follow,
        // which is why the list is split at index 3.
        for (const AIDirectorAgentSession &session : family.sessions.mid(0, 3)) {
            QCOMPARE(session.chapterNumbers, (QList<qint64>{1, 3}));
            QCOMPARE(session.focus, defaultAgentFocus(session.role));
            QCOMPARE(session.taskCenterID, u"T1"_s);
        }
        for (const AIDirectorAgentSession &session : family.sessions.mid(3)) {
            QCOMPARE(session.status, AIDirectorAgentSessionStatus::idle);
            // A curator added to an existing family starts from preflight, unlike the sessions of
            // a wholly new family, which start from chapterQueue.
            QCOMPARE(session.lastCheckpointKind, AIDirectorCheckpointKind::preflight);
            QCOMPARE(session.chapterNumbers, (QList<qint64>{1, 2, 3}));
            QCOMPARE(session.createdAt, kLater);
        }
    }

    // Each kind moves one role, with the status its checkpoint gives; the
    // other four sessions stay as they were.
    void aCheckpointMovesItsRole_data()
    {
        using K = AIDirectorCheckpointKind;
        using R = AIDirectorAgentRole;
        using C = NORVELLETaskCheckpointStatus;
        using S = AIDirectorAgentSessionStatus;
        QTest::addColumn<AIDirectorCheckpointKind>("kind");
        QTest::addColumn<NORVELLETaskCheckpointStatus>("status");
        QTest::addColumn<AIDirectorAgentRole>("role");
        QTest::addColumn<AIDirectorAgentSessionStatus>("sessionStatus");
        QTest::newRow("preflight completed") << K::preflight << C::completed << R::director << S::completed;
        QTest::newRow("outline running") << K::outline << C::running << R::writer << S::running;
        // Pending normally means idle. The proposal review and the chapter commit below differ:
        // there a pending step waits for a decision, so the session is waitingReview.
        QTest::newRow("contract pending") << K::contract << C::pending << R::writer << S::idle;
        QTest::newRow("generation failed") << K::generation << C::failed << R::writer << S::failed;
        QTest::newRow("humanize completed") << K::humanize << C::completed << R::writer << S::completed;
        QTest::newRow("inspection completed") << K::inspection << C::completed << R::reviewer << S::completed;
        // A completed proposal review step still leaves the Reviewer waiting, so completed does
        // not map to completed for this kind.
        QTest::newRow("proposal review completed")
            << K::proposalReview << C::completed << R::reviewer << S::waitingReview;
        QTest::newRow("proposal review pending") << K::proposalReview << C::pending << R::reviewer << S::waitingReview;
        QTest::newRow("chapter commit pending") << K::chapterCommit << C::pending << R::reviewer << S::waitingReview;
        // Skipped maps to blocked, not to completed: the role did not get its step done.
        QTest::newRow("chapter commit skipped") << K::chapterCommit << C::skipped << R::reviewer << S::blocked;
        QTest::newRow("memory delta completed") << K::memoryDelta << C::completed << R::memoryCurator << S::completed;
        QTest::newRow("storygraph delta running")
            << K::storygraphDelta << C::running << R::storygraphCurator << S::running;
        QTest::newRow("chapter queue completed") << K::chapterQueue << C::completed << R::director << S::completed;
        QTest::newRow("recovery skipped") << K::recovery << C::skipped << R::director << S::blocked;
    }
    void aCheckpointMovesItsRole()
    {
        QFETCH(AIDirectorCheckpointKind, kind);
        QFETCH(NORVELLETaskCheckpointStatus, status);
        QFETCH(AIDirectorAgentRole, role);
        QFETCH(AIDirectorAgentSessionStatus, sessionStatus);
        // An untouched copy to compare with. Qt's lists share their data until one is written to,
        // so changing run leaves before as it is.
        const AIDirectorRuntimeRun before = chapterRun(3);
        AIDirectorRuntimeRun run = before;
        applyCheckpointToSessionFamily(run, checkpointOf(kind, status), kLater);
        const AIDirectorAgentSession &moved = sessionOf(run, role);
        QCOMPARE(moved.status, sessionStatus);
        QCOMPARE(moved.lastCheckpointKind, kind);
        QCOMPARE(moved.lastArtifactID, u"A1"_s);
        QCOMPARE(moved.workflowRunID, u"W2"_s);
        // The checkpoint names no task center, and the session takes over that empty value instead
        // of keeping the run's T1.
        QCOMPARE(moved.taskCenterID, QString());
        QCOMPARE(moved.focus, u"下一步"_s);
        QCOMPARE(moved.lastDecision, u"完成"_s);
        QCOMPARE(moved.updatedAt, kLater);
        for (const AIDirectorAgentRole other : allCases<AIDirectorAgentRole>()) {
            if (other == role)
                continue;
            // Whole sessions are compared, so even a changed time stamp on one of the other four
            // roles would fail here.
            QCOMPARE(sessionOf(run, other), sessionOf(before, other));
        }
        QCOMPARE(run.sessionFamily.summary, u"跨章 Agent Session Family 已随 "_s + rawValue(kind) +
                                                u" 检查点更新；仍由右侧 AI 自然语言推进，不新增按钮。"_s);
    }

    // A failed Writer step carries its own retry text; the next good Writer
    // step puts the role's policy back.
    void aFailedStepsRetryPolicy()
    {
        AIDirectorRuntimeRun run = chapterRun(3);
        applyCheckpointToSessionFamily(
            run, checkpointOf(AIDirectorCheckpointKind::generation, NORVELLETaskCheckpointStatus::failed), kLater);
        QCOMPARE(sessionOf(run, AIDirectorAgentRole::writer).retryPolicy,
                 u"从 正文候选 失败点重试；先修复输入、配置、上下文或模型预算，再重新进入受控 handler。"_s);
        // Humanize is another kind but also belongs to the Writer, and running is enough: the
        // failure text is gone as soon as the next step starts, not when it completes.
        applyCheckpointToSessionFamily(
            run, checkpointOf(AIDirectorCheckpointKind::humanize, NORVELLETaskCheckpointStatus::running), kLater);
        QCOMPARE(sessionOf(run, AIDirectorAgentRole::writer).retryPolicy,
                 u"重试时重新锁定目标章、章纲和 baseDocumentHash；候选仍只进入提案差异。"_s);
    }

    // The chapter a checkpoint names moves its session there, once.
    void theChapterOfACheckpoint()
    {
        // Chapter 12 is missing from the plan on purpose, so the checkpoint has to add it between
        // 3 and 14.
        AIDirectorRuntimeRun run = chapterRun(3, {3, 14});
        const AIDirectorRuntimeCheckpoint twelve =
            checkpointOf(AIDirectorCheckpointKind::inspection, NORVELLETaskCheckpointStatus::running, u"通过"_s,
                         u"01_正文卷/第12章_风起_正文.md"_s);
        // The number comes from 第12章 in the file name; the leading 01 of the folder must not be
        // taken for a chapter.
        QCOMPARE(checkpointChapterNumber(twelve, run), 12);
        applyCheckpointToSessionFamily(run, twelve, kLater);
        // Applied a second time, the same checkpoint must not enter chapter 12 twice.
        applyCheckpointToSessionFamily(run, twelve, kLater);
        const AIDirectorAgentSession &reviewer = sessionOf(run, AIDirectorAgentRole::reviewer);
        QCOMPARE(reviewer.currentChapterNumber, 12);
        QCOMPARE(reviewer.chapterNumbers, (QList<qint64>{3, 12, 14}));
        QVERIFY(agentSessionSummaryLine(reviewer).startsWith(u"Reviewer(运行中 · 第12章 · "_s));

        // A file name alone; else the run's label.
        QCOMPARE(
            checkpointChapterNumber(checkpointOf(AIDirectorCheckpointKind::inspection,
                                                 NORVELLETaskCheckpointStatus::running, u"通过"_s, u"卷一/007_夜.md"_s),
                                    run),
            7);
        // With no target path, the label decides. Its Chinese numeral is read as a number, 第九章
        // giving 9, ahead of the chapter the run was made with.
        run.chapterLabel = u"第九章"_s;
        QCOMPARE(checkpointChapterNumber(
                     checkpointOf(AIDirectorCheckpointKind::inspection, NORVELLETaskCheckpointStatus::running), run),
                 9);
    }

    // A run of no chapter, and a checkpoint naming none: the book as a whole.
    void noChapterIsTheWholeBook()
    {
        AIDirectorRuntimeRun run = chapterRun(0);
        applyCheckpointToSessionFamily(
            run, checkpointOf(AIDirectorCheckpointKind::preflight, NORVELLETaskCheckpointStatus::completed), kLater);
        const AIDirectorAgentSession &director = sessionOf(run, AIDirectorAgentRole::director);
        // Chapter 0 means none and never enters the list; the summary line then says 全局 in place
        // of a chapter number.
        QCOMPARE(director.chapterNumbers, QList<qint64>{});
        QCOMPARE(director.currentChapterNumber, 0);
        QCOMPARE(agentSessionSummaryLine(director), u"Director(已完成 · 全局 · 下一步)"_s);
    }
};

QTEST_GUILESS_MAIN(TestDirectorSessionFamily)
#include "tst_director_session_family.moc"
