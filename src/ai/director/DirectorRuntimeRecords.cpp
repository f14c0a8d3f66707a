/*
 * Builds new director records, fills in what a stored record leaves out and converts the whole
 * store to and from bytes. During decoding the jsonDidDecode hooks complete each checkpoint and
 * run, and note through a thread-local pointer when a value had to be invented.
 * decodeDirectorRuntimeStore sets that pointer for the length of one decode and hands the answer
 * to its caller. The fixed texts are copied into records, so a changed wording reaches new records
 * and missing keys but not texts already stored.
 */
#include "ai/director/DirectorRuntimeRecords.h"

#include "app/Clock.h"
#include "app/JsonWriter.h"
#include "app/RecordHash.h"
#include "app/Uuid.h"

QString directorRuntimeWriteBoundary()
{
    return QStringLiteral("Director Runtime 只能推进检查点、产出候选和提案差异；不能直接写正文、Memory、Story Bible 或 "
                          "Storygraph canon。");
}

QString directorSessionFamilySummary()
{
    return QStringLiteral("跨章 Agent Session Family：不新增按钮，只让 AI 总管在底层维护长期角色状态。");
}

QString directorAgentRetryPolicy()
{
    return QStringLiteral("失败时回到对应检查点重试；不得绕过提案差异、Memory Delta 或 Storygraph Delta。");
}

// The switch has no default branch, so a compiler that warns about unhandled enumerators can point
// out a new role; the empty return is reached only by a value outside the enumeration.
QString defaultAgentFocus(AIDirectorAgentRole role)
{
    switch (role) {
    case AIDirectorAgentRole::director:
        return QStringLiteral("判断下一步、调度受控 handler、维护章节队列和恢复边界。");
    case AIDirectorAgentRole::writer:
        return QStringLiteral("补章纲、生成正文候选、去 AI 化；产物只进入提案差异。");
    case AIDirectorAgentRole::reviewer:
        return QStringLiteral("审校候选、守住提案差异、处理接受/拒绝和 Chapter Commit。");
    case AIDirectorAgentRole::memoryCurator:
        return QStringLiteral("在定稿交接后抽取 Memory Delta；确认前不写 canon。");
    case AIDirectorAgentRole::storygraphCurator:
        return QStringLiteral("把已确认事实投影成 Storygraph Delta；Storygraph 保持只读。");
    }
    return {};
}

AIDirectorAgentSession makeAgentSession(AIDirectorAgentRole role, AIDirectorAgentSessionStatus status,
                                        const QList<qint64> &chapterNumbers, qint64 currentChapterNumber,
                                        const QString &focus, const QString &now)
{
    AIDirectorAgentSession session;
    session.id = newUpperUuidString();
    session.role = role;
    session.status = status;
    session.chapterNumbers = chapterNumbers;
    session.currentChapterNumber = currentChapterNumber;
    session.focus = focus.isEmpty() ? defaultAgentFocus(role) : focus;
    session.retryPolicy = directorAgentRetryPolicy();
    session.createdAt = now;
    session.updatedAt = now;
    return session;
}

// Goal, status and planned chapters are copies taken now; a later change to the run does not reach
// the family by itself.
AIDirectorSessionFamily makeSessionFamilyForRun(const AIDirectorRuntimeRun &run, const QString &now)
{
    AIDirectorSessionFamily family;
    family.id = newUpperUuidString();
    family.schemaVersion = 1;
    family.goal = run.goal;
    family.status = run.status;
    family.plannedChapterNumbers = run.plannedChapterNumbers;
    family.summary = directorSessionFamilySummary();
    family.createdAt = now;
    family.updatedAt = now;
    return family;
}

namespace {

// "Now" of one record's reading, taken at most once and only when a missing
// key asks for it.
class DirectorReadingMoment
{
public:
    // Keeping the first answer gives all times made for one record the same text, even if the
    // clock moves on between two missing keys.
    const QString &text()
    {
        if (m_text.isEmpty())
            m_text = displayTimestampNow();
        return m_text;
    }

private:
    QString m_text;
};

// While a store is decoded with a witness: set when a missing key took a
// value made at the reading (a new id, the reading time, a new family), which
// a later reading of the same bytes would make differently.
thread_local bool *directorReadingMadeValues = nullptr;

void noteDirectorValueMadeAtReading()
{
    // The pointer is null outside decodeDirectorRuntimeStore, and then there is nobody to tell.
    if (directorReadingMadeValues)
        *directorReadingMadeValues = true;
}

} // namespace

void AIDirectorRuntimeCheckpoint::jsonDidDecode(AIDirectorRuntimeCheckpoint &checkpoint, const QJsonObject &object)
{
    DirectorReadingMoment now;
    if (json::isAbsent(object, QLatin1StringView("id"))) {
        checkpoint.id = newUpperUuidString();
        noteDirectorValueMadeAtReading();
    }
    // Not noted as made at the reading: the label follows from the kind, so the same bytes give it
    // again.
    if (json::isAbsent(object, QLatin1StringView("label")))
        checkpoint.label = rawValue(checkpoint.kind);
    if (json::isAbsent(object, QLatin1StringView("createdAt"))) {
        checkpoint.createdAt = now.text();
        noteDirectorValueMadeAtReading();
    }
    // Must come after createdAt is settled. A checkpoint with neither key gets the reading time in
    // both; one with only createdAt "A" gets "A" in both.
    if (json::isAbsent(object, QLatin1StringView("updatedAt")))
        checkpoint.updatedAt = checkpoint.createdAt;
}

void AIDirectorRuntimeRun::jsonDidDecode(AIDirectorRuntimeRun &run, const QJsonObject &object)
{
    DirectorReadingMoment now;
    if (json::isAbsent(object, QLatin1StringView("id"))) {
        run.id = newUpperUuidString();
        noteDirectorValueMadeAtReading();
    }
    // A run stored with chapterNumber 4 and no target reads as target 4; a target stored as 0
    // stays 0.
    if (json::isAbsent(object, QLatin1StringView("targetChapterNumber")))
        run.targetChapterNumber = run.chapterNumber;
    // The family copies the run's goal, status and plan, so these must already be decoded. Its
    // times are the reading time even when the run carries an older createdAt.
    if (json::isAbsent(object, QLatin1StringView("sessionFamily"))) {
        run.sessionFamily = makeSessionFamilyForRun(run, now.text());
        noteDirectorValueMadeAtReading();
    }
    if (json::isAbsent(object, QLatin1StringView("createdAt"))) {
        run.createdAt = now.text();
        noteDirectorValueMadeAtReading();
    }
    if (json::isAbsent(object, QLatin1StringView("updatedAt")))
        run.updatedAt = run.createdAt;
}

const AIDirectorRuntimeCheckpoint *AIDirectorRuntimeRun::latestCheckpoint() const
{
    const AIDirectorRuntimeCheckpoint *latest = nullptr;
    // Of one minute's checkpoints the one stored last is the newest step.
    for (const AIDirectorRuntimeCheckpoint &checkpoint : checkpoints) {
        // Greater or equal lets a later entry replace an earlier one with the same text, so the
        // list must stay oldest first for ties to come out right.
        if (!latest || checkpoint.updatedAt >= latest->updatedAt)
            latest = &checkpoint;
    }
    return latest;
}

// This and the hashes below must agree with the defaulted operator==, which compares every field:
// records that are equal have to hash equally, or QHash and QSet lookups miss them.
size_t qHash(const AIDirectorAgentSession &session, size_t seed)
{
    return json::recordHash(session, seed);
}

size_t qHash(const AIDirectorSessionFamily &family, size_t seed)
{
    return json::recordHash(family, seed);
}

size_t qHash(const AIDirectorRuntimeCheckpoint &checkpoint, size_t seed)
{
    return json::recordHash(checkpoint, seed);
}

size_t qHash(const AIDirectorRuntimeRun &run, size_t seed)
{
    return json::recordHash(run, seed);
}

size_t qHash(const AIDirectorRuntimeStore &store, size_t seed)
{
    return json::recordHash(store, seed);
}

Result<AIDirectorRuntimeStore> decodeDirectorRuntimeStore(const QByteArray &bytes, bool *madeValuesAtReading)
{
    bool made = false;
    // The previous pointer is put back after decoding, so a decode nested in another on the same
    // thread leaves the outer witness in place, and no pointer to the local flag outlives this
    // call.
    bool *const outer = directorReadingMadeValues;
    directorReadingMadeValues = &made;
    Result<AIDirectorRuntimeStore> store = json::fromJsonBytes<AIDirectorRuntimeStore>(bytes);
    directorReadingMadeValues = outer;
    // Written on failure too, where it tells only whether a value was made before decoding
    // stopped; check the result first.
    if (madeValuesAtReading)
        *madeValuesAtReading = made;
    return store;
}

QByteArray directorRuntimeStoreBytes(const AIDirectorRuntimeStore &store)
{
    // Texts, integers and enumerations only: nothing the writer can refuse.
    json::WriteContext context;
    return json::encodeBytes(store, context);
}
