// The director's runtime store: the shared helpers, and AIRunsTopic's load
// and save of .norvelle/story_runtime/director_runtime.json (main thread,
// synchronous, through the one JSON store writer).

#include "ai/director/DirectorRuntimeStore.h"

#include <algorithm>

#include <QFileInfo>
#include <QHash>
#include <QSet>

#include "ai/chat/ChatTopic.h"
#include "ai/director/ChapterMemoryStatus.h"
#include "ai/director/DirectorSaveBatch.h"
#include "ai/director/DirectorSessionFamily.h"
#include "ai/runs/AIRunsTopic.h"
#include "app/AppModel.h"
#include "app/Clock.h"
#include "app/Hashing.h"
#include "app/JsonStore.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

QString directorRuntimeStoreLabel()
{
    return QStringLiteral(".norvelle/story_runtime/director_runtime.json");
}

// The comparison is strict and on text, so it follows time only while the stamps share one
// sortable format. A run with an empty updatedAt goes to the end, where the cap in
// normalizeDirectorRuntimeStore cuts first.
void sortDirectorRunsNewestFirst(QList<AIDirectorRuntimeRun> &runs)
{
    std::stable_sort(runs.begin(), runs.end(), [](const AIDirectorRuntimeRun &a, const AIDirectorRuntimeRun &b) {
        return a.updatedAt > b.updatedAt;
    });
}

QList<qint64> normalizedChapterNumbers(const QList<qint64> &numbers)
{
    QList<qint64> normalized;
    normalized.reserve(numbers.size());
    for (const qint64 number : numbers) {
        if (number >= 1)
            normalized.append(number);
    }
    std::sort(normalized.begin(), normalized.end());
    // std::unique drops only equal neighbours, so it needs the sort above. For example {3, 0, 1,
    // 3} is filtered to {3, 1, 3}, sorted to {1, 3, 3} and ends as {1, 3}.
    normalized.erase(std::unique(normalized.begin(), normalized.end()), normalized.end());
    return normalized;
}

QList<qint64> directorQueueChapters(const AIDirectorRuntimeRun &run)
{
    // The test is on the raw list. Planned numbers that are all below 1 therefore give an empty
    // queue, not the single chapter of the fallback.
    if (!run.plannedChapterNumbers.isEmpty())
        return normalizedChapterNumbers(run.plannedChapterNumbers);
    if (run.chapterNumber >= 1)
        return {run.chapterNumber};
    return {};
}

std::optional<qsizetype> directorRunIndex(const QList<AIDirectorRuntimeRun> &runs, const QString &id)
{
    for (qsizetype i = 0; i < runs.size(); ++i) {
        if (runs[i].id == id)
            return i;
    }
    return std::nullopt;
}

bool directorRunCovers(const AIDirectorRuntimeRun &run, qint64 chapter)
{
    if (chapter < 1)
        return false;
    if (run.plannedChapterNumbers.contains(chapter) || run.chapterNumber == chapter)
        return true;
    // The range counts only when both ends are set. A run from 3 to 5 covers 4, while one at 3
    // with target 0 covers 3 and its planned chapters only. A target below the first chapter makes
    // the range empty.
    return run.chapterNumber >= 1 && run.targetChapterNumber >= 1 && run.chapterNumber <= chapter &&
           chapter <= run.targetChapterNumber;
}

std::optional<qsizetype> directorRunForChapter(const QList<AIDirectorRuntimeRun> &runs, qint64 chapter)
{
    // Several runs may cover one chapter and the first wins. After normalization the list is
    // newest first, so that is the most recently updated one.
    for (qsizetype i = 0; i < runs.size(); ++i) {
        if (directorRunCovers(runs[i], chapter))
            return i;
    }
    return std::nullopt;
}

AIDirectorRuntimeRun normalizedDirectorRun(const AIDirectorRuntimeRun &run, const QString &now)
{
    AIDirectorRuntimeRun normalized = run;
    // The surplus goes from the front, so the tail of the list survives: with 40 checkpoints the
    // first 4 are removed.
    if (normalized.checkpoints.size() > kMaxDirectorRunCheckpoints)
        normalized.checkpoints.remove(0, normalized.checkpoints.size() - kMaxDirectorRunCheckpoints);
    normalized.sessionFamily = normalizedSessionFamily(normalized, now);
    return normalized;
}

void normalizeDirectorRuntimeStore(AIDirectorRuntimeStore &store, const QString &now)
{
    store.schemaVersion = std::max<qint64>(store.schemaVersion, 1);
    for (AIDirectorRuntimeRun &run : store.runs)
        run = normalizedDirectorRun(run, now);
    // The sort has to come before the cut: resize drops the tail, which would otherwise hold
    // arbitrary runs instead of the oldest.
    sortDirectorRunsNewestFirst(store.runs);
    if (store.runs.size() > kMaxDirectorRuns)
        store.runs.resize(kMaxDirectorRuns);
}

namespace {

// Whether every role has its session: a family that lacks one gets it, with
// a new id, at every normalization until it is saved.
bool directorFamilyIsComplete(const AIDirectorSessionFamily &family)
{
    // Each role is looked for separately, so two sessions of one role do not make up for a missing
    // one.
    const QList<AIDirectorAgentRole> roles = allCases<AIDirectorAgentRole>();
    return std::all_of(roles.cbegin(), roles.cend(), [&family](AIDirectorAgentRole role) {
        return std::any_of(family.sessions.cbegin(), family.sessions.cend(),
                           [role](const AIDirectorAgentSession &session) { return session.role == role; });
    });
}

// The stored file paths of a run kept only when they lie in the vault
// (vault-relative, or absolute below it, no link leading out); every other
// one is emptied and named in `ignored` once. The director never writes to
// these paths; they are shown and read for chapter numbers.
class DirectorStoredPathCheck
{
public:
    explicit DirectorStoredPathCheck(QString root)
        : m_root(std::move(root))
    {}

    void apply(QString &path)
    {
        if (TextUnits::isBlank(path))
            return;
        const auto known = m_checked.constFind(path);
        // The result is cached per stored text, because a run and its checkpoints often repeat one
        // path. An empty cached value means the path was refused.
        const QString kept = known != m_checked.constEnd() ? *known : m_checked.insert(path, checked(path)).value();
        // The original text must be recorded before the assignment below overwrites it through the
        // reference.
        if (kept.isEmpty() && !m_ignored.contains(path))
            m_ignored.append(path);
        path = kept;
    }

    const QStringList &ignored() const { return m_ignored; }

private:
    QString checked(const QString &path) const
    {
        const QString key = chapterCommitPathKey(m_root, path);
        if (key.isEmpty() || resolveStoredVaultPath(m_root, key).isEmpty())
            return {};
        // An absolute path is replaced by its key relative to the root; a relative one stays
        // exactly as stored, surrounding spaces included.
        return QFileInfo(TextUnits::trimmed(path)).isAbsolute() ? key : path;
    }

    QString m_root;
    QHash<QString, QString> m_checked;
    QStringList m_ignored;
};

} // namespace

// Each call also adds a line to the agent log. A caller that wants to change only the visible
// status assigns aiDirectorRuntimeStatus itself, as loadDirectorRuntime does after its write-back.
void AIRunsTopic::publishDirectorRuntimeStatus(const QString &line)
{
    aiDirectorRuntimeStatus = line;
    model().chat().appendAgentLog(line);
}

void AIRunsTopic::loadDirectorRuntime()
{
    const VaultTopic &vault = model().vault();
    // Without a project root the store in memory is left alone, so runs kept for the session are
    // not cleared.
    if (!vault.hasProjectRootConfigured())
        return;
    const QString root = vault.projectRoot();
    const QString path = ProjectVaultPaths(root).directorRuntimeFile();
    // The fingerprint is taken before the read. If the file changes in between, the older
    // signature is remembered and the next load reads again.
    const QString signature = Hashing::fileSetFingerprint({path});
    if (signature == aiDirectorRuntimeLoadSignature)
        return;

    StoreRead<QByteArray> raw = readStoreBytes(path);
    if (raw.missing()) {
        aiDirectorRuntime = AIDirectorRuntimeStore{};
        aiDirectorRuntimeLoadSignature = signature;
        publishDirectorRuntimeStatus(QStringLiteral("暂无 Director Runtime 记录"));
        return;
    }
    bool madeValues = false;
    std::optional<AIDirectorRuntimeStore> decoded;
    // This starts as the read error and is replaced when decoding fails, so the branch below
    // reports both kinds of failure.
    AppError error = raw.error;
    if (raw.loaded()) {
        if (Result<AIDirectorRuntimeStore> read = decodeDirectorRuntimeStore(raw.value, &madeValues))
            decoded = std::move(read).value();
        else
            error = undecodableStoreError(path, read.error());
    }
    if (!decoded) {
        // Nothing of a damaged file is used, and nothing of it is lost: it is
        // set aside at once, so the next save cannot overwrite its runs.
        noteUnreadableStore(path);
        QString line = QStringLiteral("Director Runtime 读取失败：") + error.message;
        QString loadedSignature = signature;
        // Setting the file aside changes what lies at the path, so the signature is taken again.
        // If that fails, the first signature stays and the same damaged file is not read anew at
        // each load.
        if (const Result<QString> kept = setAsideUnreadableFile(path)) {
            line += QStringLiteral("；原文件已另存为 ") + QFileInfo(*kept).fileName();
            loadedSignature = Hashing::fileSetFingerprint({path});
        }
        aiDirectorRuntime = AIDirectorRuntimeStore{};
        aiDirectorRuntimeLoadSignature = loadedSignature;
        publishDirectorRuntimeStatus(line);
        return;
    }

    AIDirectorRuntimeStore store = std::move(*decoded);
    // This must be asked before normalization, which adds the missing roles and would make every
    // family look complete.
    const bool incompleteFamily =
        std::any_of(store.runs.cbegin(), store.runs.cend(),
                    [](const AIDirectorRuntimeRun &run) { return !directorFamilyIsComplete(run.sessionFamily); });
    DirectorStoredPathCheck paths(root);
    for (AIDirectorRuntimeRun &run : store.runs) {
        paths.apply(run.targetFilePath);
        for (AIDirectorRuntimeCheckpoint &checkpoint : run.checkpoints)
            paths.apply(checkpoint.targetFilePath);
    }
    normalizeDirectorRuntimeStore(store, displayTimestampNow());
    // Counted after the cap is applied and before the store is moved away.
    const qsizetype count = store.runs.size();
    aiDirectorRuntime = std::move(store);
    aiDirectorRuntimeLoadSignature = signature;
    for (const QString &ignored : paths.ignored())
        model().chat().appendAgentLog(QStringLiteral("Director 记录中的文件不在当前 vault 内，已忽略：") + ignored);
    const QString loaded = count > 0 ? QStringLiteral("已加载 %1 条 Director Runtime").arg(count)
                                     : QStringLiteral("暂无 Director Runtime 记录");
    // Published before the write-back because saveDirectorRuntime publishes its own line. When
    // that save succeeds, the loaded text is put back as the status without a second log entry.
    publishDirectorRuntimeStatus(loaded);
    // Ids, times and sessions made up at this reading are kept by writing
    // them once: otherwise every start would show the same runs as new ones.
    if ((madeValues || incompleteFamily) && saveDirectorRuntime())
        aiDirectorRuntimeStatus = loaded;
}

namespace {

// The open batches by topic: their depth and whether a save is owed.
struct DirectorSaveBatchState {
    int depth = 0;
    bool owed = false;
};

QHash<const AIRunsTopic *, DirectorSaveBatchState> &directorSaveBatches()
{
    // Keyed by the topic's address. An entry exists only while a batch is open, so nothing is left
    // for a later topic at the same address. There is no locking.
    static QHash<const AIRunsTopic *, DirectorSaveBatchState> batches;
    return batches;
}

} // namespace

DirectorRuntimeSaveBatch::DirectorRuntimeSaveBatch(AIRunsTopic &runs)
    : m_runs(runs)
{
    ++directorSaveBatches()[&runs].depth;
}

DirectorRuntimeSaveBatch::~DirectorRuntimeSaveBatch()
{
    auto &batches = directorSaveBatches();
    DirectorSaveBatchState &state = batches[&m_runs];
    // An inner batch only lowers the depth. With two nested batches and three saves, the first
    // close goes from 2 to 1 and returns; the second reaches 0 and writes once.
    if (--state.depth > 0)
        return;
    // Copied out because the removal destroys the entry that `state` refers to. With the batch
    // gone, deferSave answers false and the save below really writes.
    const bool owed = state.owed;
    batches.remove(&m_runs);
    if (owed)
        m_runs.saveDirectorRuntime();
}

bool DirectorRuntimeSaveBatch::deferSave(const AIRunsTopic &runs)
{
    auto &batches = directorSaveBatches();
    const auto found = batches.find(&runs);
    if (found == batches.end() || found->depth <= 0)
        return false;
    found->owed = true;
    return true;
}

// True means written, or taken over by an open batch. In the second case a later write failure
// shows only in the status line and the log.
bool AIRunsTopic::saveDirectorRuntime()
{
    const VaultTopic &vault = model().vault();
    if (!vault.hasProjectRootConfigured()) {
        publishDirectorRuntimeStatus(QStringLiteral("Director Runtime 已保留在当前会话，尚未绑定 Vault"));
        return false;
    }
    // Done even when the write is deferred. It can reorder and drop runs, so an index into the
    // list must be looked up again after a save. One stamp serves all runs.
    aiDirectorRuntime.modify(
        [now = displayTimestampNow()](AIDirectorRuntimeStore &store) { normalizeDirectorRuntimeStore(store, now); });
    // Inside a batch the write waits for its end; the store in memory is current.
    if (DirectorRuntimeSaveBatch::deferSave(*this))
        return true;
    const AIDirectorRuntimeStore &store = aiDirectorRuntime();
    const QString path = ProjectVaultPaths(vault.projectRoot()).directorRuntimeFile();
    const Result<JsonWriteOutcome> written = writeFormattedJson(directorRuntimeStoreBytes(store), path);
    // After a failed write the load signature stays as it was, so a load that finds the file
    // unchanged returns early and does not replace the unsaved runs.
    if (!written) {
        publishDirectorRuntimeStatus(QStringLiteral("Director Runtime 保存失败：") + written.error().message);
        return false;
    }
    // Remembering the fingerprint of what was just written keeps the next load from reading this
    // save back.
    aiDirectorRuntimeLoadSignature = Hashing::fileSetFingerprint({path});
    publishDirectorRuntimeStatus(
        QStringLiteral("已保存 Director Runtime：") +
        (store.runs.isEmpty() ? rawValue(AIDirectorRuntimeStatus::idle) : rawValue(store.runs.constFirst().status)) +
        keptCopyNote(*written));
    return true;
}
