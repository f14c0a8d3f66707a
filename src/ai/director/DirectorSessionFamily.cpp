/*
 * Keeps a family of agent sessions for each director run, with a session for every role, and moves
 * it forward as checkpoints arrive. Normalization is the common step: it builds a family when the
 * run has no sessions, adds missing roles and takes status and planned chapters from the run.
 * Applying a checkpoint normalizes first, maps the checkpoint's kind to one role, rewrites that
 * role's session and stores the family back in the run. The summary text uses the same
 * normalization on a copy. No state is shared between calls, and the caller supplies the time.
 */
#include "ai/director/DirectorSessionFamily.h"

#include <algorithm>

#include "ai/director/DirectorRuntimeStore.h"
#include "app/ChapterText.h"
#include "app/TextUnits.h"
#include "app/Uuid.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChapterNames.h"

// Each kind belongs to exactly one role, so a checkpoint updates a single session and leaves the
// other roles as they were.
AIDirectorAgentRole checkpointAgentRole(AIDirectorCheckpointKind kind)
{
    using Kind = AIDirectorCheckpointKind;
    switch (kind) {
    case Kind::preflight:
    case Kind::chapterQueue:
    case Kind::recovery:
        return AIDirectorAgentRole::director;
    case Kind::outline:
    case Kind::contract:
    case Kind::generation:
    case Kind::humanize:
        return AIDirectorAgentRole::writer;
    case Kind::inspection:
    case Kind::proposalReview:
    case Kind::chapterCommit:
        return AIDirectorAgentRole::reviewer;
    case Kind::memoryDelta:
        return AIDirectorAgentRole::memoryCurator;
    case Kind::storygraphDelta:
        return AIDirectorAgentRole::storygraphCurator;
    }
    // Reached only by a value outside the listed kinds. The switch has no default label, so a
    // compiler can warn when a new kind is not handled.
    return AIDirectorAgentRole::director;
}

QString agentRoleRetryPolicy(AIDirectorAgentRole role)
{
    switch (role) {
    case AIDirectorAgentRole::director:
        return QStringLiteral("只调度一个受控动作；遇到等待审阅、阻塞或配置缺失立即暂停。");
    case AIDirectorAgentRole::writer:
        return QStringLiteral("重试时重新锁定目标章、章纲和 baseDocumentHash；候选仍只进入提案差异。");
    case AIDirectorAgentRole::reviewer:
        return QStringLiteral("先处理提案差异和 Chapter Commit；不能跳过接受/拒绝直接推进下一章。");
    case AIDirectorAgentRole::memoryCurator:
        return QStringLiteral("只有定稿交接后才能抽取 Memory Delta；确认前不写本书记忆。");
    case AIDirectorAgentRole::storygraphCurator:
        return QStringLiteral("Storygraph 只接受 Delta 投影；不能直接改图谱事实。");
    }
    return {};
}

AIDirectorAgentSession makeInitialAgentSession(AIDirectorAgentRole role, const QList<qint64> &chapterNumbers,
                                               qint64 currentChapterNumber, const QString &workflowRunID,
                                               const QString &taskCenterID, const QString &now)
{
    // Only the director starts as running, with a first decision; the other roles are idle until a
    // checkpoint of theirs arrives.
    const bool director = role == AIDirectorAgentRole::director;
    AIDirectorAgentSession session =
        makeAgentSession(role, director ? AIDirectorAgentSessionStatus::running : AIDirectorAgentSessionStatus::idle,
                         chapterNumbers, currentChapterNumber, QString(), now);
    if (director)
        session.lastDecision =
            QStringLiteral("已建立跨章 Agent Session Family；不新增按钮，由 AI 总管按检查点更新角色状态。");
    session.handoffSummary = QStringLiteral("等待 Director 分派受控动作。");
    session.workflowRunID = workflowRunID;
    session.taskCenterID = taskCenterID;
    // A session of a new family starts from chapterQueue, whereas one that normalization adds to
    // an existing family starts from preflight.
    session.lastCheckpointKind = AIDirectorCheckpointKind::chapterQueue;
    return session;
}

QList<AIDirectorAgentSession> makeInitialAgentSessions(const QList<AIDirectorAgentRole> &roles,
                                                       const QList<qint64> &chapterNumbers, qint64 currentChapterNumber,
                                                       const QString &workflowRunID, const QString &taskCenterID,
                                                       const QString &now)
{
    QList<AIDirectorAgentSession> sessions;
    sessions.reserve(roles.size());
    for (const AIDirectorAgentRole role : roles)
        sessions.append(
            makeInitialAgentSession(role, chapterNumbers, currentChapterNumber, workflowRunID, taskCenterID, now));
    return sessions;
}

AIDirectorSessionFamily makeNewSessionFamily(const AIDirectorRuntimeRun &run, AIDirectorRuntimeStatus status,
                                             const QString &now)
{
    AIDirectorSessionFamily family = makeSessionFamilyForRun(run, now);
    const QList<qint64> planned = directorQueueChapters(run);
    family.status = status;
    family.plannedChapterNumbers = planned;
    // Built from all roles, so a new family already passes the completeness check made when the
    // store is loaded.
    family.sessions = makeInitialAgentSessions(allCases<AIDirectorAgentRole>(), planned, run.chapterNumber,
                                               run.workflowRunID, run.taskCenterID, now);
    return family;
}

AIDirectorAgentSession normalizedAgentSession(const AIDirectorAgentSession &session,
                                              const QList<qint64> &plannedChapters, const AIDirectorRuntimeRun &run)
{
    AIDirectorAgentSession normalized = session;
    normalized.chapterNumbers = normalizedChapterNumbers(session.chapterNumbers);
    // Tested after normalization, so a list holding only numbers below 1 counts as empty and takes
    // the planned chapters.
    if (normalized.chapterNumbers.isEmpty())
        normalized.chapterNumbers = plannedChapters;
    // From here only blank fields are filled: a focus or id the session already has wins over the
    // role's default and the run's values.
    if (TextUnits::isBlank(normalized.focus))
        normalized.focus = defaultAgentFocus(session.role);
    if (TextUnits::isBlank(normalized.workflowRunID))
        normalized.workflowRunID = run.workflowRunID;
    if (TextUnits::isBlank(normalized.taskCenterID))
        normalized.taskCenterID = run.taskCenterID;
    return normalized;
}

void sortAgentSessionsByRole(QList<AIDirectorAgentSession> &sessions)
{
    // Roles follow the numeric order of the enum. Being stable, the sort keeps sessions of the
    // same role in their order, and applyCheckpointToSessionFamily updates the first of them.
    std::stable_sort(sessions.begin(), sessions.end(),
                     [](const AIDirectorAgentSession &a, const AIDirectorAgentSession &b) {
                         return qToUnderlying(a.role) < qToUnderlying(b.role);
                     });
}

AIDirectorSessionFamily normalizedSessionFamily(const AIDirectorRuntimeRun &run, const QString &now)
{
    // A family without sessions counts as absent and is built anew, which gives a running
    // director. One that has some sessions is kept and only completed below.
    AIDirectorSessionFamily family =
        run.sessionFamily.sessions.isEmpty() ? makeNewSessionFamily(run, run.status, now) : run.sessionFamily;
    const QList<qint64> planned = directorQueueChapters(run);
    family.schemaVersion = std::max<qint64>(family.schemaVersion, 1);
    if (TextUnits::isBlank(family.goal))
        family.goal = run.goal;
    // Status and planned chapters are overwritten each time, since the run decides them; the goal
    // above is taken from the run only when blank.
    family.status = run.status;
    family.plannedChapterNumbers = planned;
    // A family that holds just a writer gets the other roles here, all idle, the director
    // included. Existing sessions are not replaced.
    for (const AIDirectorAgentRole role : allCases<AIDirectorAgentRole>()) {
        const bool present =
            std::any_of(family.sessions.cbegin(), family.sessions.cend(),
                        [role](const AIDirectorAgentSession &session) { return session.role == role; });
        if (present)
            continue;
        AIDirectorAgentSession session =
            makeAgentSession(role, AIDirectorAgentSessionStatus::idle, planned, run.chapterNumber, QString(), now);
        session.workflowRunID = run.workflowRunID;
        session.taskCenterID = run.taskCenterID;
        session.lastCheckpointKind = AIDirectorCheckpointKind::preflight;
        family.sessions.append(session);
    }
    // Runs after the missing roles are added, so new and stored sessions pass through the same
    // filling of blanks.
    for (AIDirectorAgentSession &session : family.sessions)
        session = normalizedAgentSession(session, planned, run);
    sortAgentSessionsByRole(family.sessions);
    // Stamped on every pass, even when nothing else changed, so this time does not tell when a
    // checkpoint last arrived. The runs are sorted by their own updatedAt instead.
    family.updatedAt = now;
    return family;
}

qint64 checkpointChapterNumber(const AIDirectorRuntimeCheckpoint &checkpoint, const AIDirectorRuntimeRun &run)
{
    // The order is the priority: the checkpoint's own texts come before the run's, and the first
    // number found wins. If the path names none, the summary names chapter 7 and the run's label
    // chapter 3, the result is 7.
    for (const QString *text : {&checkpoint.targetFilePath, &checkpoint.summary, &checkpoint.recoveryHint,
                                &run.chapterLabel, &run.targetFilePath}) {
        const QString trimmed = TextUnits::trimmed(*text);
        if (const std::optional<qint64> named = ChapterText::chapterNumberFromText(trimmed))
            return *named;
        if (trimmed.isEmpty())
            continue;
        // The second attempt for the same text looks at the last path component only. It comes
        // before the next text is tried, so a number in an earlier text's file name beats one in a
        // later text.
        if (const std::optional<qint64> fromName = ChapterNames::chapterNumberFromFileName(lastPathComponent(trimmed)))
            return *fromName;
    }
    // The run's number is returned unchecked and may be below 1; the caller tests for that.
    return run.chapterNumber;
}

AIDirectorAgentSessionStatus agentSessionStatus(NORVELLETaskCheckpointStatus status, AIDirectorCheckpointKind kind)
{
    using Kind = AIDirectorCheckpointKind;
    using Session = AIDirectorAgentSessionStatus;
    switch (status) {
    case NORVELLETaskCheckpointStatus::pending:
        // Pending review and commit steps show as waiting for review; for other kinds pending
        // means that nothing has started.
        return kind == Kind::proposalReview || kind == Kind::chapterCommit ? Session::waitingReview : Session::idle;
    case NORVELLETaskCheckpointStatus::running:
        return Session::running;
    case NORVELLETaskCheckpointStatus::completed:
        // A completed proposalReview still waits for review, while a completed chapterCommit
        // counts as completed.
        return kind == Kind::proposalReview ? Session::waitingReview : Session::completed;
    case NORVELLETaskCheckpointStatus::failed:
        return Session::failed;
    case NORVELLETaskCheckpointStatus::skipped:
        return Session::blocked;
    }
    return Session::idle;
}

// The recovery hint comes before the summary, so the focus shows what to do next rather than what
// was done. The role's default is used only when both are blank.
QString agentSessionFocus(AIDirectorAgentRole role, const AIDirectorRuntimeCheckpoint &checkpoint)
{
    if (QString hint = TextUnits::trimmed(checkpoint.recoveryHint); !hint.isEmpty())
        return hint;
    if (QString summary = TextUnits::trimmed(checkpoint.summary); !summary.isEmpty())
        return summary;
    return defaultAgentFocus(role);
}

QString agentRetryPolicy(AIDirectorAgentRole role, const AIDirectorRuntimeCheckpoint &checkpoint)
{
    // A failure replaces the role's standing policy with one naming the failed kind. The next
    // checkpoint of that role that has not failed brings the standing text back.
    if (checkpoint.status == NORVELLETaskCheckpointStatus::failed)
        return QStringLiteral("从 ") + rawValue(checkpoint.kind) +
               QStringLiteral(" 失败点重试；先修复输入、配置、上下文或模型预算，再重新进入受控 handler。");
    return agentRoleRetryPolicy(role);
}

void applyCheckpointToSessionFamily(AIDirectorRuntimeRun &run, const AIDirectorRuntimeCheckpoint &checkpoint,
                                    const QString &now)
{
    // Normalizing first guarantees that the role's session exists. The work is done on this copy,
    // and the run changes only in the last statement.
    AIDirectorSessionFamily family = normalizedSessionFamily(run, now);
    const AIDirectorAgentRole role = checkpointAgentRole(checkpoint.kind);
    const auto session = std::find_if(family.sessions.begin(), family.sessions.end(),
                                      [role](const AIDirectorAgentSession &s) { return s.role == role; });
    if (session != family.sessions.end()) {
        session->status = agentSessionStatus(checkpoint.status, checkpoint.kind);
        // Without a positive number the session keeps its current chapter and list. Otherwise the
        // chapter joins the list once: {1, 2} with 5 becomes {1, 2, 5}, with 2 it stays {1, 2}.
        // The family's planned chapters are not extended.
        if (const qint64 chapter = checkpointChapterNumber(checkpoint, run); chapter > 0) {
            session->currentChapterNumber = chapter;
            QList<qint64> chapters = session->chapterNumbers;
            chapters.append(chapter);
            session->chapterNumbers = normalizedChapterNumbers(chapters);
        }
        session->focus = agentSessionFocus(role, checkpoint);
        // Unlike the focus, these fields are overwritten even with empty values. A workflow or
        // task id blanked here is filled from the run at the next normalization.
        session->lastDecision = TextUnits::trimmed(checkpoint.summary);
        session->handoffSummary = TextUnits::trimmed(checkpoint.recoveryHint);
        session->workflowRunID = checkpoint.workflowRunID;
        session->taskCenterID = checkpoint.taskCenterID;
        session->lastArtifactID = checkpoint.artifactID;
        session->lastCheckpointKind = checkpoint.kind;
        session->retryPolicy = agentRetryPolicy(role, checkpoint);
        session->updatedAt = now;
    }
    family.summary = QStringLiteral("跨章 Agent Session Family 已随 ") + rawValue(checkpoint.kind) +
                     QStringLiteral(" 检查点更新；仍由右侧 AI 自然语言推进，不新增按钮。");
    family.updatedAt = now;
    run.sessionFamily = std::move(family);
}

// Gives role(status · chapter · focus). The chapter part reads 第7章 for chapter 7 and 全局 for a
// number below 1.
QString agentSessionSummaryLine(const AIDirectorAgentSession &session)
{
    const QString chapter = session.currentChapterNumber >= 1
                                ? QStringLiteral("第%1章").arg(session.currentChapterNumber)
                                : QStringLiteral("全局");
    QString focus = TextUnits::trimmed(session.focus);
    if (focus.isEmpty())
        focus = defaultAgentFocus(session.role);
    return rawValue(session.role) + u'(' + rawValue(session.status) + QStringLiteral(" · ") + chapter +
           QStringLiteral(" · ") + focus + u')';
}

// The run is not changed, and one without sessions still yields a part for every role. The parts
// follow role order, joined by slashes.
QString sessionFamilySummaryText(const AIDirectorRuntimeRun &run)
{
    // The texts hold no timestamp: the normalization's stamp is not needed.
    const AIDirectorSessionFamily family = normalizedSessionFamily(run, QString());
    QStringList lines;
    lines.reserve(family.sessions.size());
    for (const AIDirectorAgentSession &session : family.sessions)
        lines.append(agentSessionSummaryLine(session));
    return lines.join(QStringLiteral(" / "));
}
