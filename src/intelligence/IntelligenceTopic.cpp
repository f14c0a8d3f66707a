/*
 * Keeps the project overview snapshot of the current vault and publishes it from the cache file,
 * from a detached pool build, or from a build the caller waits for. The refresh and rebuild
 * methods first supersede the build before them, and a detached build's result is published only
 * while its generation is the newest and the root is unchanged. Model data is captured before a
 * job starts, so the job works on copies, and a finishing step scopes the result and adds health
 * warnings. The two rebuild overloads also write the cache file; the other refreshes stay in
 * memory. The rest opens the sources behind snapshot entries and derives the editor's @keyword
 * completions, cached under a signature.
 */
#include "intelligence/IntelligenceTopic.h"

#include <algorithm>
#include <atomic>
#include <chrono>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QPointer>
#include <QSet>
#include <QThreadPool>
#include <QWaitCondition>

#include "app/AppModel.h"
#include "app/Hashing.h"
#include "app/JsonStore.h"
#include "app/NaturalOrder.h"
#include "app/ShellTopic.h"
#include "app/TaskStarter.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "editor/EditorTopic.h"
#include "editor/SourceEditorPage.h"
#include "intelligence/HardCanonPaths.h"
#include "intelligence/ProjectIntelligenceService.h"
#include "intelligence/SnapshotScope.h"
#include "manuscript/ManuscriptTopic.h"
#include "overview/BookStatusOverviewSource.h"
#include "platform/UserPrompt.h"
#include "research/ResearchTopic.h"
#include "settings/NovelSettingsTopic.h"
#include "vault/PreferencesTopic.h"
#include "vault/VaultTopic.h"

namespace {

// Maps a setting kind to the @keywords under which its names are offered. The lists are function
// statics, so the returned reference stays valid and callers may keep it. Kinds overlap on purpose
// of lookup: "char" stands for both characters and relationships, so one name can come up under
// the same keyword from two entries.
const QStringList &referenceKeywords(NovelSettingKind kind)
{
    static const QStringList characters{QStringLiteral("pov"), QStringLiteral("char"), QStringLiteral("人物"),
                                        QStringLiteral("角色")};
    static const QStringList relationships{QStringLiteral("char"), QStringLiteral("relationship"),
                                           QStringLiteral("关系")};
    static const QStringList foreshadows{QStringLiteral("plot"), QStringLiteral("mention"), QStringLiteral("伏笔")};
    static const QStringList mainArcs{QStringLiteral("plot"), QStringLiteral("story"), QStringLiteral("主线")};
    static const QStringList subArcs{QStringLiteral("plot"), QStringLiteral("story"), QStringLiteral("支线")};
    static const QStringList timeline{QStringLiteral("time"), QStringLiteral("timeline"), QStringLiteral("时间")};
    static const QStringList world{QStringLiteral("location"), QStringLiteral("object"), QStringLiteral("entity"),
                                   QStringLiteral("world"),    QStringLiteral("地点"),   QStringLiteral("组织"),
                                   QStringLiteral("世界")};
    switch (kind) {
    case NovelSettingKind::characters:
        return characters;
    case NovelSettingKind::relationships:
        return relationships;
    case NovelSettingKind::foreshadows:
        return foreshadows;
    case NovelSettingKind::mainArcs:
        return mainArcs;
    case NovelSettingKind::subArcs:
        return subArcs;
    case NovelSettingKind::timeline:
        return timeline;
    case NovelSettingKind::world:
        return world;
    }
    // Reached only by a value outside the enumerators above; the switch has no default label, so a
    // compiler can warn when a new kind is added without its list.
    return characters;
}

const QStringList &tagReferenceKeywords()
{
    static const QStringList keywords{QStringLiteral("tag"), QStringLiteral("mention"), QStringLiteral("custom")};
    return keywords;
}

QString joinedDetail(const QStringList &parts)
{
    // Empty parts are dropped before joining, so no separator is left dangling: {"a", "", "b"}
    // gives "a · b", and all-empty input gives an empty string.
    QStringList kept;
    for (const QString &part : parts) {
        if (!part.isEmpty())
            kept.append(part);
    }
    return kept.join(QStringLiteral(" · "));
}

// The first completion of each keyword|target|sourceID (lower-cased) stays.
QList<ProjectReferenceCompletion> uniqueReferenceCompletions(const QList<ProjectReferenceCompletion> &completions)
{
    QSet<QString> seen;
    QList<ProjectReferenceCompletion> unique;
    for (const ProjectReferenceCompletion &completion : completions) {
        // The source belongs to the key, so the same name from two entries is kept twice. Within
        // one entry the case is ignored: title "Ana" and alias "ana" both give "char|ana|id", and
        // the title's spelling wins because it is built first.
        const QString key = (completion.keyword + u'|' + completion.target + u'|' + completion.sourceID).toLower();
        if (seen.contains(key))
            continue;
        seen.insert(key);
        unique.append(completion);
    }
    return unique;
}

// Stable: by keyword in the natural order, equal keywords by target. The
// natural order breaks ties by code points, so only identical texts compare
// equal: each distinct keyword and target is ranked once (a name stands
// under several keywords) and the completions are sorted by their ranks.
void sortReferenceCompletions(QList<ProjectReferenceCompletion> &completions)
{
    // Takes a pointer to member so that the same code ranks keywords and targets. With keywords
    // plot, char, plot the distinct list is plot, char; once sorted, char has rank 0 and plot rank
    // 1.
    const auto ranks = [&completions](QString ProjectReferenceCompletion::*field) {
        QStringList distinct;
        QHash<QString, qsizetype> rank;
        for (const ProjectReferenceCompletion &completion : std::as_const(completions)) {
            if (!rank.contains(completion.*field)) {
                // The 0 only marks the text as seen; the loop after the sort writes the real rank
                // over it.
                rank.insert(completion.*field, 0);
                distinct.append(completion.*field);
            }
        }
        NaturalOrder::sort(distinct);
        for (qsizetype i = 0; i < distinct.size(); ++i)
            rank[distinct.at(i)] = i;
        return rank;
    };
    const QHash<QString, qsizetype> keywordRank = ranks(&ProjectReferenceCompletion::keyword);
    const QHash<QString, qsizetype> targetRank = ranks(&ProjectReferenceCompletion::target);
    // Each entry is ((keyword rank, target rank), original index). The index says where to fetch
    // the completion from and is no sort key.
    std::vector<std::pair<std::pair<qsizetype, qsizetype>, qsizetype>> order;
    order.reserve(size_t(completions.size()));
    for (qsizetype i = 0; i < completions.size(); ++i)
        order.push_back({{keywordRank.value(completions.at(i).keyword), targetRank.value(completions.at(i).target)}, i});
    // Compares the rank pairs alone. Equal pairs keep their build order because the sort is
    // stable, which matters for one name that comes from several sources.
    std::stable_sort(order.begin(), order.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<ProjectReferenceCompletion> sorted;
    sorted.reserve(completions.size());
    // Each index occurs once in the order, so every completion is moved from exactly once and the
    // emptied list can then be replaced.
    for (const auto &entry : order)
        sorted.append(std::move(completions[entry.second]));
    completions = std::move(sorted);
}

} // namespace

namespace {

using namespace std::chrono_literals;

// A synchronous call paints nothing in its first 100 ms, then every 16 ms.
constexpr std::chrono::milliseconds kPaintAfter = 100ms;
// Also the longest single sleep of the waiting loop, so it bounds how late a repaint request is
// noticed.
constexpr std::chrono::milliseconds kPaintEvery = 16ms;
// A job the pool has not started by then runs on the waiting thread instead.
constexpr std::chrono::milliseconds kRunHereAfter = 100ms;

// The layout and repaint requests that are due, and nothing else: input,
// timers, sockets and queued calls stay queued in their order.
void deliverPendingPaint()
{
    // Layout goes before repaint, so that the widgets are drawn with the geometry they have just
    // been given. The null receiver means the events of all objects, filtered by type.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
}

// Runs `work` on the task pool and waits for its value on this thread,
// painting while it waits once `since` is 100 ms old. When every thread of
// the pool is busy the work runs here at once, without painting, so that the
// wait is never longer than the work itself.
template <typename T>
T waitForPoolWhilePainting(std::function<T()> work, const QElapsedTimer &since)
{
    // With no free thread the job would sit in the queue while this thread waits for it, so the
    // detour is skipped.
    if (const QThreadPool &pool = taskThreadPool(); pool.activeThreadCount() >= pool.maxThreadCount())
        return work();
    // Shared by the waiter and the pool task. The shared pointer keeps it alive for a task that
    // starts after the waiter has done the work itself and returned.
    struct Job {
        std::atomic<bool> taken{false};
        QMutex mutex;
        QWaitCondition done;
        std::optional<T> value;
    };
    const auto job = std::make_shared<Job>();
    startBackgroundTask(
        [job, work](const TaskHandle &) {
            // The exchange decides who runs the work: whichever side turns the flag from false to
            // true owns it, and the other one leaves it alone. The work therefore runs once.
            if (job->taken.exchange(true))
                return;
            T value = work();
            // The lock is taken after the work, for storing the value only. Storing and waking
            // under the mutex means the waiter cannot miss the signal between its test of the
            // value and its sleep.
            QMutexLocker lock(&job->mutex);
            job->value = std::move(value);
            job->done.wakeAll();
        },
        TaskPriority::high);
    // A clock of its own, apart from `since`: this one measures how long the job has been queued,
    // while `since` may already be running from an earlier step of the same call.
    QElapsedTimer waited;
    waited.start();
    const auto elapsed = [](const QElapsedTimer &timer) { return std::chrono::nanoseconds(timer.nsecsElapsed()); };
    QMutexLocker lock(&job->mutex);
    while (!job->value) {
        std::chrono::nanoseconds pause = kPaintEvery;
        if (!job->taken.load()) {
            // While the job is untaken, the sleep is cut to the time left: with 5 ms to go it
            // waits 5 ms, not 16. If the pool takes the job just as the time runs out, the
            // exchange fails, `left` is zero or less and is clamped to 0, and the next round sees
            // the job taken and sleeps the full 16 ms.
            const auto left = kRunHereAfter - elapsed(waited);
            if (left <= 0ns && !job->taken.exchange(true)) {
                lock.unlock();
                return work();
            }
            pause = std::clamp<std::chrono::nanoseconds>(left, 0ns, pause);
        }
        job->done.wait(&job->mutex, QDeadlineTimer(pause, Qt::PreciseTimer));
        // Painting runs with the mutex released, so the pool thread can store its value meanwhile.
        // The loop condition tests the value again under the lock, so a wake-up during painting is
        // not lost.
        if (!job->value && elapsed(since) >= kPaintAfter) {
            lock.unlock();
            deliverPendingPaint();
            lock.relock();
        }
    }
    // The pool task is finished with the value once it has been stored, so it can be moved out
    // instead of copied.
    return std::move(*job->value);
}

// Serves as a marker too: a finishing refresh compares the status with this text to learn whether
// the progress line is still on show.
const QString kRefreshingLine = QStringLiteral("正在后台刷新项目总览...");
const QString kNoVault = QStringLiteral("未选择 vault");

QString refreshedLine(qint64 chapters)
{
    return QStringLiteral("已后台刷新项目总览：") + QString::number(chapters) + QStringLiteral(" 章");
}

} // namespace

IntelligenceTopic::IntelligenceTopic(AppModel &model)
    : Topic(model)
    , snapshotBuilder(&ProjectIntelligenceService::buildSnapshot)
    , waitedSnapshotBuilder(&ProjectIntelligenceService::buildSnapshot)
{
    // The revision is the first part of referenceCompletionSignature(), so the completions count
    // as stale after a new snapshot even if it has as many tags as the old one.
    projectIntelligence.setObserver([this] { ++referenceCompletionDataRevision; });
}

QString IntelligenceTopic::projectIntelligenceCacheFile() const
{
    return ProjectIntelligenceService::snapshotFilePath(model().vault().projectRoot());
}

QString IntelligenceTopic::projectIntelligenceCacheSignature() const
{
    // A fingerprint of the cache file as it is on disk now, used to tell whether it has changed
    // since it was last loaded or written.
    return Hashing::fileSetFingerprint({projectIntelligenceCacheFile()});
}

ProjectIntelligenceSnapshot IntelligenceTopic::placeholderSnapshot() const
{
    ProjectIntelligenceSnapshot snapshot;
    QString root = model().vault().projectRoot();
    // Trailing slashes would leave the last component empty: "/books/novel//" is cut to
    // "/books/novel". The size test keeps a bare "/" as it is.
    while (root.size() > 1 && root.endsWith(u'/'))
        root.chop(1);
    snapshot.projectName = lastPathComponent(root);
    return snapshot;
}

// A vault is there when one is configured and its root is an existing folder.
bool IntelligenceTopic::vaultPresent() const
{
    const VaultTopic &vault = model().vault();
    return vault.hasProjectRootConfigured() && QFileInfo(vault.projectRoot()).isDir();
}

// Shows the cached snapshot quickly and then has a background build correct it. With an unchanged
// cache file it does nothing, so calling it each time the panel is shown costs one fingerprint.
void IntelligenceTopic::loadProjectIntelligenceCache(bool announce)
{
    const QString signature = projectIntelligenceCacheSignature();
    if (signature == projectIntelligenceSnapshotLoadSignature)
        return;
    if (!vaultPresent()) {
        projectIntelligence = placeholderSnapshot();
        if (announce)
            projectIntelligenceStatus = kNoVault;
        // Recorded without a vault as well, so repeated calls do not publish the placeholder again
        // while the fingerprint stays the same.
        projectIntelligenceSnapshotLoadSignature = signature;
        return;
    }
    // The store reader remembers a damaged file, so the rebuild that
    // replaces it sets it aside first.
    StoreRead<ProjectIntelligenceSnapshot> read =
        readJsonStore<ProjectIntelligenceSnapshot>(projectIntelligenceCacheFile());
    if (read.loaded()) {
        // Read before the value is moved into the property, since the status line below still
        // needs it.
        const qint64 chapters = read.value.chapterCount;
        projectIntelligence = std::move(read.value);
        if (announce)
            projectIntelligenceStatus = QStringLiteral("已加载项目总览缓存：") + QString::number(chapters) +
                                        QStringLiteral(" 章（后台校准中）");
    } else {
        projectIntelligence = placeholderSnapshot();
        if (announce)
            projectIntelligenceStatus = QStringLiteral("项目总览未写入；正在后台建立内存统计");
    }
    // The fingerprint from before the read is stored, not a fresh one. If the file is replaced
    // during the read, the next call sees a difference and loads it again.
    projectIntelligenceSnapshotLoadSignature = signature;
    refreshProjectIntelligenceInBackground(announce);
}

namespace {

// What the Story Bible's health signals are worked out from.
struct BibleForSignals {
    QList<NovelSettingItem> items;
    NORVELLEGenreProfile profile = NORVELLEGenreProfile::neutral;
};

// Called while the lambda captures are set up, before the job is queued. The item list is
// implicitly shared, so this takes a reference to the model's data and not a deep copy;
// signalsStillCurrent() relies on that.
BibleForSignals bibleForSignals(AppModel &model)
{
    return {model.novelSettings().novelSettings().items, model.preferences().selectedGenreProfile()};
}

// A background build's snapshot and the Story Bible's signals, worked out
// beside it: sorting a book's Story Bible by kind took the main thread
// tens of milliseconds at every publication.
struct PooledSnapshot {
    ProjectIntelligenceSnapshot base;
    BibleForSignals bible;
    QList<NORVELLEProjectHealthSignal> healthSignals;
};

PooledSnapshot pooledSnapshot(ProjectIntelligenceSnapshot base, BibleForSignals bible)
{
    PooledSnapshot built{std::move(base), std::move(bible), {}};
    // Worked out from the members, after the moves, so the signals and the items kept for the
    // later comparison belong together.
    built.healthSignals = storyBibleHealthSignals(built.bible.items, built.bible.profile);
    return built;
}

// The pool's signals while the topic still holds the items and the profile
// they came from (the same list, not a copy of it); none after a change.
// The items taken for them go back to the pool: after a change they may be
// the last hold on the Story Bible replaced.
std::optional<QList<NORVELLEProjectHealthSignal>> signalsStillCurrent(AppModel &model, PooledSnapshot &built)
{
    // Compares the data block, not the contents: an edit detaches the model's list, and even an
    // edit that is undone afterwards counts as a change. This has to come before the items are
    // moved away below.
    const bool current = model.novelSettings().novelSettings().items.isSharedWith(built.bible.items) &&
                         model.preferences().selectedGenreProfile() == built.bible.profile;
    releaseOnPool(std::move(built.bible.items));
    if (!current)
        return std::nullopt;
    return std::move(built.healthSignals);
}

} // namespace

// Rebuilds the snapshot on the pool and publishes it without writing the cache file. With
// `announce` the status line reports progress; without it the refresh is silent, unless it finds a
// progress line still waiting to be finished.
void IntelligenceTopic::refreshProjectIntelligenceInBackground(bool announce,
                                                               std::shared_ptr<VaultSearchSources::SharedWalk> walk)
{
    const QString root = model().vault().projectRoot();
    if (!vaultPresent()) {
        supersedeProjectIntelligenceRefresh();
        projectIntelligence = placeholderSnapshot();
        if (announce) {
            projectIntelligenceVisibleRefreshPending = false;
            projectIntelligenceStatus = kNoVault;
        }
        return;
    }
    // Ends the former build before the new handle is stored; the returned number is what the
    // completion compares with.
    const int generation = supersedeProjectIntelligenceRefresh();
    const TaskHandle cancellation(std::make_shared<TaskHandle::State>());
    projectIntelligenceRefreshCancellation = cancellation;
    // The counts and the builder are copied here because the job runs on a pool thread and must
    // not reach into the model or this topic.
    const qint64 researchCount = model().research().researchLibrary().items.size();
    const qint64 settingCount = model().novelSettings().novelSettings().items.size();
    if (announce) {
        projectIntelligenceVisibleRefreshPending = true;
        projectIntelligenceStatus = kRefreshingLine;
    }
    const auto build = snapshotBuilder;
    const QString capturedRoot = standardizedPath(root);
    startDetachedTask<PooledSnapshot>(
        this,
        [build, root, researchCount, settingCount, cancellation, walk = std::move(walk),
         bible = bibleForSignals(model())](const TaskHandle &) mutable {
            return pooledSnapshot(build(root, researchCount, settingCount, cancellation, walk.get()),
                                  std::move(bible));
        },
        [this, generation, capturedRoot, announce, cancellation](PooledSnapshot built) {
            // The project was switched while the build ran. Nothing is touched then, neither
            // snapshot nor status, since both now describe another vault.
            if (standardizedPath(model().vault().projectRoot()) != capturedRoot)
                return;
            // True only while the progress text is still displayed, so a message set meanwhile by
            // something else is not overwritten by a silent refresh. Example: announced build 5
            // sets the line and silent build 6 supersedes it; whichever completes first finds the
            // line pending and finishes it.
            const bool pendingLine =
                projectIntelligenceVisibleRefreshPending && projectIntelligenceStatus() == kRefreshingLine;
            if (generation == projectIntelligenceRefreshGeneration && !cancellation.isCancelled()) {
                // The two arguments use different members of `built`: the first moves the base,
                // the second moves the items and signals. The order in which they are evaluated
                // therefore does not matter.
                projectIntelligence =
                    finishProjectIntelligenceSnapshot(std::move(built.base), signalsStillCurrent(model(), built));
                if (announce || pendingLine)
                    projectIntelligenceStatus = refreshedLine(projectIntelligence().chapterCount);
                projectIntelligenceVisibleRefreshPending = false;
                return;
            }
            // Superseded: the result goes, but a pending line is finished.
            if (pendingLine) {
                projectIntelligenceVisibleRefreshPending = false;
                projectIntelligenceStatus = refreshedLine(projectIntelligence().chapterCount);
            }
        },
        // A walk of the whole vault and a read of every changed file: never
        // on a core or a pool thread the window needs.
        TaskPriority::background);
}

ProjectIntelligenceSnapshot
IntelligenceTopic::finishProjectIntelligenceSnapshot(ProjectIntelligenceSnapshot base,
                                                     std::optional<QList<NORVELLEProjectHealthSignal>> healthSignals) const
{
    // Scoping comes first and the health warnings are appended to its result, so they are not
    // filtered by path. Signals handed in by a pool build are used as they are; without them they
    // are worked out here, on the calling thread.
    ProjectIntelligenceSnapshot snapshot = scopeProjectIntelligenceToHardCanon(base);
    snapshot.warnings.append(healthWarningsFromSignals(healthSignals ? *healthSignals : projectHealthSignals()));
    // Cuts from the end, so when there are too many warnings the health warnings, appended last,
    // go first.
    if (snapshot.warnings.size() > ProjectIntelligenceService::kWarningLimit)
        snapshot.warnings.resize(ProjectIntelligenceService::kWarningLimit);
    return snapshot;
}

ProjectIntelligenceSnapshot IntelligenceTopic::buildProjectIntelligenceSnapshot()
{
    // For callers with no earlier step to count; rebuildProjectIntelligence() passes its own timer
    // instead.
    QElapsedTimer since;
    since.start();
    return buildProjectIntelligenceSnapshot(since);
}

// `since` is the start of the whole operation, not of this build, so the 100 ms before the first
// repaint are counted across all its waits. If the build takes 90 ms, the write after it starts
// painting roughly 10 ms in.
ProjectIntelligenceSnapshot IntelligenceTopic::buildProjectIntelligenceSnapshot(const QElapsedTimer &since)
{
    const QString root = model().vault().projectRoot();
    const qint64 researchCount = model().research().researchLibrary().items.size();
    const qint64 settingCount = model().novelSettings().novelSettings().items.size();
    const SnapshotBuilder build = waitedSnapshotBuilder;
    return finishProjectIntelligenceSnapshot(waitForPoolWhilePainting<ProjectIntelligenceSnapshot>(
        [build, root, researchCount, settingCount] {
            return build(root, researchCount, settingCount, TaskHandle(), nullptr);
        },
        since));
}

ProjectIntelligenceSnapshot
IntelligenceTopic::scopeProjectIntelligenceToHardCanon(const ProjectIntelligenceSnapshot &snapshot) const
{
    const std::optional<QSet<QString>> paths = activeHardCanonRelativePaths();
    // An empty set still counts as an active list and scopes the snapshot to nothing listed; only
    // an absent one returns the snapshot unchanged.
    return paths ? scopeSnapshotToHardCanon(snapshot, *paths) : snapshot;
}

QList<NORVELLEProjectHealthSignal> IntelligenceTopic::projectHealthSignals() const
{
    return model().novelSettings().storyBibleHealthSignals();
}

// Invalidates the running detached build in two ways: the cancelled handle lets the builder stop
// early, and the raised generation makes its completion drop the result even if it had already
// finished. Callers that start a detached build store a new handle and keep the returned number;
// the waiting ones need neither.
int IntelligenceTopic::supersedeProjectIntelligenceRefresh()
{
    projectIntelligenceRefreshCancellation.cancel();
    projectIntelligenceRefreshCancellation = {};
    return ++projectIntelligenceRefreshGeneration;
}

// Builds, publishes and writes the overview while the caller waits. True means the file was
// written; on a failed write the new snapshot stays published in memory.
bool IntelligenceTopic::rebuildProjectIntelligence()
{
    QElapsedTimer since;
    since.start();
    // Must come before the build: a detached result that arrives after this call returns would
    // otherwise replace the newer snapshot.
    supersedeProjectIntelligenceRefresh();
    const QString root = model().vault().projectRoot();
    if (!vaultPresent()) {
        projectIntelligence = placeholderSnapshot();
        projectIntelligenceStatus = kNoVault;
        return false;
    }
    projectIntelligence = buildProjectIntelligenceSnapshot(since);
    // The job gets a copy of the published snapshot, so what is written to disk is the scoped one
    // with its health warnings, just as shown.
    const Result<QString> written = waitForPoolWhilePainting<Result<QString>>(
        [snapshot = projectIntelligence(), root] { return ProjectIntelligenceService::writeSnapshot(snapshot, root); },
        since);
    return reportProjectIntelligenceWrite(written);
}

bool IntelligenceTopic::reportProjectIntelligenceWrite(const Result<QString> &written)
{
    if (!written) {
        projectIntelligenceStatus = QStringLiteral("项目总览写入失败：") + written.error().message;
        return false;
    }
    // The file has just changed through our own write. Taking its fingerprint here keeps the next
    // loadProjectIntelligenceCache() from reading back what is already in memory. After a failed
    // write the old signature stays.
    projectIntelligenceSnapshotLoadSignature = projectIntelligenceCacheSignature();
    projectIntelligenceStatus = QStringLiteral("已更新项目总览 · ") + lastPathComponent(*written);
    model().shell().statusText = QStringLiteral("项目总览已更新");
    return true;
}

// First half of a rebuild in two steps: the returned function holds copies of the builder and the
// root, so it can run without this topic. The two zeros are the research and setting counts,
// filled in by the rebuildProjectIntelligence() overload that takes the result.
std::function<ProjectIntelligenceSnapshot()> IntelligenceTopic::projectIntelligenceBuild() const
{
    return [build = waitedSnapshotBuilder, root = model().vault().projectRoot()] {
        return build(root, 0, 0, TaskHandle(), nullptr);
    };
}

// Second half of the rebuild in two steps: publishes `base` at once, then writes it on the pool.
// `done` is called before this returns when there is no vault, and otherwise from the write's
// completion, with true only if the file was written and the same vault is still open.
void IntelligenceTopic::rebuildProjectIntelligence(ProjectIntelligenceSnapshot base, std::function<void(bool)> done)
{
    const int generation = supersedeProjectIntelligenceRefresh();
    const QString root = model().vault().projectRoot();
    if (!vaultPresent()) {
        projectIntelligence = placeholderSnapshot();
        projectIntelligenceStatus = kNoVault;
        done(false);
        return;
    }
    // Replaces the zeros that projectIntelligenceBuild() passed with the model's current counts,
    // before the snapshot is finished and published.
    base.researchCount = model().research().researchLibrary().items.size();
    base.settingCount = model().novelSettings().novelSettings().items.size();
    projectIntelligence = finishProjectIntelligenceSnapshot(std::move(base));
    const QString capturedRoot = standardizedPath(root);
    startDetachedTask<Result<QString>>(
        this,
        [snapshot = projectIntelligence(), root](const TaskHandle &) {
            return ProjectIntelligenceService::writeSnapshot(snapshot, root);
        },
        [this, capturedRoot, generation, done = std::move(done)](Result<QString> written) {
            // Another vault opened meanwhile: its overview says nothing of
            // this write; a newer build since has the last word on the lines.
            if (standardizedPath(model().vault().projectRoot()) != capturedRoot) {
                done(false);
                return;
            }
            // The caller still learns how its write went, but the signature and the status lines
            // are left to the newer build.
            if (generation != projectIntelligenceRefreshGeneration) {
                done(bool(written));
                return;
            }
            done(reportProjectIntelligenceWrite(written));
        },
        TaskPriority::userInitiated);
}

// Waits for the build and publishes it in memory only; the cache file and its load signature are
// left alone.
void IntelligenceTopic::refreshProjectIntelligenceWithFileTree()
{
    supersedeProjectIntelligenceRefresh();
    if (!vaultPresent()) {
        projectIntelligence = placeholderSnapshot();
        projectIntelligenceStatus = kNoVault;
        return;
    }
    projectIntelligence = buildProjectIntelligenceSnapshot();
    projectIntelligenceStatus =
        QStringLiteral("已随文件树刷新项目总览：") + QString::number(projectIntelligence().chapterCount) +
        QStringLiteral(" 章");
}

namespace {

// Two snapshots the same but for what each build stamps on one: its time and
// its warnings' ids.
bool sameSnapshotButForItsStamps(ProjectIntelligenceSnapshot built, const ProjectIntelligenceSnapshot &shown)
{
    // Checked first because the loop below indexes both warning lists with the same position.
    if (built.warnings.size() != shown.warnings.size())
        return false;
    // `built` is a copy of the caller's snapshot, so overwriting its stamps here does not reach
    // the one that may be published.
    built.generatedAt = shown.generatedAt;
    for (qsizetype i = 0; i < built.warnings.size(); ++i)
        built.warnings[i].id = shown.warnings[i].id;
    return built == shown;
}

} // namespace

// Refreshes without blocking the caller and then calls `then`, whether the result was published or
// dropped as outdated, as long as `context` still exists. Without a vault there is nothing to
// build, so the placeholder is published and `then` runs before this returns.
void IntelligenceTopic::refreshProjectIntelligenceOffMainThread(QObject *context, std::function<void()> then)
{
    if (!vaultPresent()) {
        refreshProjectIntelligenceWithFileTree();
        then();
        return;
    }
    const int generation = supersedeProjectIntelligenceRefresh();
    const TaskHandle cancellation(std::make_shared<TaskHandle::State>());
    projectIntelligenceRefreshCancellation = cancellation;
    const QString root = model().vault().projectRoot();
    const qint64 researchCount = model().research().researchLibrary().items.size();
    const qint64 settingCount = model().novelSettings().novelSettings().items.size();
    // Becomes null when the context is destroyed, so a callback that uses the destroyed object is
    // not run when the build ends later.
    QPointer<QObject> guard(context);
    startDetachedTask<PooledSnapshot>(
        this,
        [build = snapshotBuilder, root, researchCount, settingCount, cancellation,
         bible = bibleForSignals(model())](const TaskHandle &) mutable {
            return pooledSnapshot(build(root, researchCount, settingCount, cancellation, nullptr), std::move(bible));
        },
        [this, generation, cancellation, root, guard, then = std::move(then)](PooledSnapshot built) {
            if (generation == projectIntelligenceRefreshGeneration && !cancellation.isCancelled() &&
                model().vault().projectRoot() == root) {
                ProjectIntelligenceSnapshot snapshot =
                    finishProjectIntelligenceSnapshot(std::move(built.base), signalsStillCurrent(model(), built));
                // An identical rebuild is not published: the snapshot on show keeps its time and
                // warning ids, and what depends on it has no reason to refresh. The status line is
                // still updated below.
                if (sameSnapshotButForItsStamps(snapshot, projectIntelligence())) {
                    releaseOnPool(std::move(snapshot));
                } else {
                    // Holds the old snapshot past the assignment, so its last reference can be
                    // given up on the pool and not freed here.
                    ProjectIntelligenceSnapshot replaced = projectIntelligence();
                    projectIntelligence = std::move(snapshot);
                    releaseOnPool(std::move(replaced));
                }
                projectIntelligenceStatus = QStringLiteral("已随文件树刷新项目总览：") +
                                            QString::number(projectIntelligence().chapterCount) + QStringLiteral(" 章");
            } else {
                releaseOnPool(std::move(built));
            }
            if (guard)
                then();
        },
        TaskPriority::background);
}

void IntelligenceTopic::openProjectIntelligenceFile()
{
    const QString file = projectIntelligenceCacheFile();
    // Any existing path is left as it is and not refreshed first. The check after it covers a
    // missing vault, a rebuild whose write failed, and a folder standing at that path; in the
    // first two the rebuild's status line already says why nothing opens.
    if (!QFileInfo::exists(file))
        rebuildProjectIntelligence();
    if (!vaultPresent() || !QFileInfo(file).isFile())
        return;
    model().userPrompt().openWithDefaultApplication(file);
}

void IntelligenceTopic::refreshOverviewPanelIfVisible()
{
    model().shell().performIfRightPanelVisible(RightPanelMode::overview, [this] {
        // The snapshot is loaded first so that the status overview refreshed last can draw on it;
        // the build preview is filled only if it holds no items yet.
        loadProjectIntelligenceCache(true);
        ManuscriptTopic &manuscript = model().manuscript();
        if (manuscript.manuscriptBuildPreview().items.isEmpty())
            manuscript.refreshManuscriptBuildPreview(false, false);
        refreshBookStatusOverview(model());
    });
}

void IntelligenceTopic::refreshProjectFiles()
{
    model().shell().statusText = QStringLiteral("正在刷新项目文件...");
    VaultTopic &vault = model().vault();
    // The counter lives in the vault topic and merges requests: if calls 7 and 8 come before the
    // first task runs, task 7 finds 8 and returns, and one reload is done. The root is compared
    // too, so a switch of vault drops the request.
    const int generation = ++vault.projectFilesRefreshGeneration;
    const QString root = standardizedPath(vault.projectRoot());
    startTask(this, [this, generation, root] {
        VaultTopic &current = model().vault();
        if (current.projectFilesRefreshGeneration != generation || standardizedPath(current.projectRoot()) != root)
            return;
        reloadProjectFilesFromDisk();
    });
}

void IntelligenceTopic::reloadProjectFilesFromDisk()
{
    EditorTopic &editor = model().editor();
    // The editor's state is taken before anything reloads, because it decides at the end both
    // whether the file is reopened and which message is shown.
    const QString selected = editor.selectedURL();
    enum class OpenFile { none, clean, dirty };
    const OpenFile open = selected.isEmpty() ? OpenFile::none
                          : editor.hasUnsavedWork() ? OpenFile::dirty
                                                    : OpenFile::clean;
    // Settings and research are loaded before the overview refresh below, which captures their
    // item counts and the Story Bible the moment it is called; started earlier, it would build
    // with the old ones.
    model().novelSettings().loadNovelSettings(true);
    model().research().loadResearchLibrary(true);
    model().vault().refreshFileTree();
    refreshProjectIntelligenceInBackground(true);
    refreshProjectSemanticIndexInBackground(QStringLiteral("刷新项目文件"));
    model().manuscript().refreshManuscriptBuildPreview(true, false);
    // A file with unsaved work is not reopened, since reading it from disk again would put that
    // work at risk. Its message says so.
    if (open == OpenFile::clean)
        editor.openFile(selected);
    // Results on show were found in the old files, so a search that is still entered is run again;
    // a blank query is skipped.
    if (!TextUnits::isBlank(projectSearchQuery()))
        runProjectContextSearch();
    switch (open) {
    case OpenFile::clean:
        model().shell().statusText = QStringLiteral("已从磁盘刷新章节和当前文件；索引与导出预览后台更新中");
        break;
    case OpenFile::dirty:
        model().shell().statusText = QStringLiteral("已刷新项目结构；当前文件有未保存内容，索引后台更新中");
        break;
    case OpenFile::none:
        model().shell().statusText = QStringLiteral("已从磁盘刷新章节；索引与导出预览后台更新中");
        break;
    }
}

namespace {

// The file a stored vault-relative path names, when it is a regular file inside the vault.
QString vaultSourceFile(const QString &root, const QString &relativePath)
{
    const QString path = resolveStoredVaultPath(root, relativePath);
    if (path.isEmpty())
        return QString();
    const QFileInfo info(path);
    // isFile() follows links and is true for a link to a file, hence the separate test, which
    // turns down a path that is itself a link.
    return info.isFile() && !info.isSymLink() ? path : QString();
}

} // namespace

// Shared by the tag and reference entries, which supply the wording. An empty result covers every
// reason not to open the path, such as a deleted file, and reports it as missing; the editor is
// then left as it was.
void IntelligenceTopic::openVaultSource(const QString &relativePath, const QString &openedLine,
                                        const QString &missingPrefix)
{
    const QString file = vaultSourceFile(model().vault().projectRoot(), relativePath);
    if (file.isEmpty()) {
        projectIntelligenceStatus = missingPrefix + relativePath;
        return;
    }
    model().editor().openFile(file);
    projectIntelligenceStatus = openedLine;
}

void IntelligenceTopic::openTagSource(const ProjectTagEntry &tag)
{
    openVaultSource(tag.sourceRelativePath, QStringLiteral("已打开标签来源：") + tag.key,
                    QStringLiteral("标签来源不存在："));
}

void IntelligenceTopic::openReferenceSource(const ProjectReferenceEntry &reference)
{
    openVaultSource(reference.sourceRelativePath,
                    QStringLiteral("已打开引用来源：@") + reference.keyword + QStringLiteral(": ") + reference.target,
                    QStringLiteral("引用来源不存在："));
}

void IntelligenceTopic::locateStoryBibleEntry(const QString &keyword)
{
    const QString key = TextUnits::trimmed(keyword);
    if (key.isEmpty()) {
        projectIntelligenceStatus = QStringLiteral("没有可定位的设定关键词");
        return;
    }
    const QString lowered = key.toLower();
    // An entry matches by its title or an alias, whole or in part, with case ignored. The first
    // matching entry in list order is the one located.
    const auto matches = [&](const NovelSettingItem &item) {
        if (item.title.toLower() == lowered)
            return true;
        for (const QString &alias : item.aliases) {
            if (alias.toLower() == lowered)
                return true;
        }
        if (item.title.contains(key, Qt::CaseInsensitive))
            return true;
        for (const QString &alias : item.aliases) {
            if (alias.contains(key, Qt::CaseInsensitive))
                return true;
        }
        return false;
    };
    NovelSettingsTopic &settings = model().novelSettings();
    // A copy of the list, so `found` stays valid whatever selecting a kind or an entry does to the
    // model's own list.
    const QList<NovelSettingItem> items = settings.novelSettings().items;
    const auto found = std::find_if(items.begin(), items.end(), matches);
    if (found == items.end()) {
        projectIntelligenceStatus = QStringLiteral("Story Bible 暂未找到：") + key;
        return;
    }
    const NovelSettingItem item = *found;
    settings.selectNovelSettingKind(item.kind);
    settings.selectNovelSetting(item);
    model().shell().showRightPanel(RightPanelMode::novelSettings, QString());
    projectIntelligenceStatus = QStringLiteral("已定位 Story Bible：") + item.title;
}

QString IntelligenceTopic::referenceCompletionSignature() const
{
    // Cheap to compare on every call, since it holds three numbers and no contents. Revision 4
    // with 120 items and 35 tags gives "4|120|35"; a change in any of them asks for a new build.
    return QString::number(referenceCompletionDataRevision) + u'|' +
           QString::number(model().novelSettings().novelSettings().items.size()) + u'|' +
           QString::number(projectIntelligence().tags.size());
}

namespace {

// The completions of the Story Bible's names and the tags; any thread.
QList<ProjectReferenceCompletion> referenceCompletionsOf(const QList<NovelSettingItem> &items,
                                                         const QList<ProjectTagEntry> &tags)
{
    // Uses nothing but its arguments, which is why both the pool job and
    // buildReferenceCompletions() can call it. Each name is offered under each keyword of its
    // kind: a character with a title and one alias gives 2 x 4 = 8 completions before repeats are
    // removed.
    QList<ProjectReferenceCompletion> completions;
    for (const NovelSettingItem &item : items) {
        // The names of an entry: its title, then its aliases (repeats kept here).
        QStringList names;
        if (const QString title = TextUnits::trimmed(item.title); !title.isEmpty())
            names.append(title);
        for (const QString &alias : item.aliases) {
            if (const QString name = TextUnits::trimmed(alias); !name.isEmpty())
                names.append(name);
        }
        // The same for all names of an entry, so it is built once outside the loops and shared by
        // its completions.
        const QString detail = joinedDetail({rawValue(item.kind), item.status, item.summary});
        for (const QString &name : std::as_const(names)) {
            for (const QString &keyword : referenceKeywords(item.kind)) {
                ProjectReferenceCompletion completion;
                completion.keyword = keyword;
                completion.target = name;
                completion.title = item.title.isEmpty() ? name : item.title;
                completion.detail = detail;
                // What is typed into the text, for example "@char: Ana". Title and detail are for
                // display and do not end up there.
                completion.insertText = u'@' + keyword + QStringLiteral(": ") + name;
                completion.sourceID = item.id;
                completion.sourceKind = ProjectContextSearchSource::storyBible;
                completion.settingKind = item.kind;
                completions.append(completion);
            }
        }
    }
    for (const ProjectTagEntry &tag : tags) {
        const QString key = TextUnits::trimmed(tag.key);
        if (key.isEmpty())
            continue;
        const QString detail = joinedDetail({tag.kind, tag.sourceRelativePath, tag.heading});
        for (const QString &keyword : tagReferenceKeywords()) {
            ProjectReferenceCompletion completion;
            completion.keyword = keyword;
            completion.target = key;
            completion.title = tag.displayName.isEmpty() ? key : tag.displayName;
            completion.detail = detail;
            completion.insertText = u'@' + keyword + QStringLiteral(": ") + key;
            // Tags have no id here, so the file path identifies the source: the same key in two
            // files stays as two completions, while a repeat within one file is dropped.
            completion.sourceID = tag.sourceRelativePath;
            completion.sourceKind = ProjectContextSearchSource::file;
            completions.append(completion);
        }
    }
    // Repeats go before sorting because the first one built is to stay, and titles are built
    // before aliases. After sorting, spellings that differ only in case could have changed places.
    completions = uniqueReferenceCompletions(completions);
    sortReferenceCompletions(completions);
    return completions;
}

} // namespace

QList<ProjectReferenceCompletion> IntelligenceTopic::buildReferenceCompletions() const
{
    // Builds the list on the calling thread from the current model, without reading or filling the
    // cache that refreshReferenceCompletions() keeps.
    return referenceCompletionsOf(model().novelSettings().novelSettings().items, projectIntelligence().tags);
}

// Rebuilds the cached completions on the pool when their signature has changed. Nothing starts if
// the cache already matches or if a build for the same signature is under way, so it can be called
// often.
void IntelligenceTopic::refreshReferenceCompletions()
{
    const QString signature = referenceCompletionSignature();
    if (signature == referenceCompletionCacheSignature || signature == referenceCompletionBuildSignature)
        return;
    referenceCompletionBuildSignature = signature;
    struct Built {
        bool changed = false;
        QList<ProjectReferenceCompletion> list;
        std::shared_ptr<const ReferenceCompletionsPayload> payload;
    };
    const std::shared_ptr<const ReferenceCompletionsPayload> &shown = referenceCompletionsPayload();
    // Raised before the task is created, so the completion below is bound to this number and a
    // build started later outdates it.
    ++referenceCompletionBuildGeneration;
    startDetachedTask<Built>(
        this,
        [items = model().novelSettings().novelSettings().items, tags = projectIntelligence().tags,
         previous = referenceCompletionCache, revision = shown ? shown->revision : 0](const TaskHandle &) {
            Built built;
            built.list = referenceCompletionsOf(items, tags);
            built.changed = built.list != previous;
            if (built.changed)
                built.payload = std::make_shared<const ReferenceCompletionsPayload>(
                    ::referenceCompletionsPayload(built.list, previous, revision));
            return built;
        },
        whileGenerationIs<Built>(referenceCompletionBuildGeneration, [this, signature](Built built) {
            referenceCompletionBuildSignature.clear();
            // Stored even when the list came out the same; otherwise each later call would find
            // the signature outdated and build again.
            referenceCompletionCacheSignature = signature;
            // The payload keeps its pointer and revision here, so whoever shows the completions
            // has nothing new to take over.
            if (!built.changed) {
                releaseOnPool(std::move(built));
                return;
            }
            // The old list and, below, the old payload are held just long enough to hand them to
            // the pool, so that freeing a long list does not cost this thread time.
            QList<ProjectReferenceCompletion> replaced = std::exchange(referenceCompletionCache, std::move(built.list));
            releaseOnPool(std::move(replaced));
            std::shared_ptr<const ReferenceCompletionsPayload> before = referenceCompletionsPayload();
            referenceCompletionsPayload = std::move(built.payload);
            releaseOnPool(std::move(before));
        }),
        // Asked for when the writing column first shows: at the normal
        // priority a book's Story Bible took the core from the window's
        // first frame.
        TaskPriority::background);
}

QSet<QString> IntelligenceTopic::hardCanonRelativePathSet() const
{
    // The :: is required: without it the name would resolve to this method and not to the free
    // function that does the work.
    return ::hardCanonRelativePathSet(model());
}

std::optional<QSet<QString>> IntelligenceTopic::activeHardCanonRelativePaths() const
{
    return ::activeHardCanonRelativePaths(model());
}

QString IntelligenceTopic::contextIndexBoundaryNote() const
{
    QString note = QStringLiteral("生成模型和本地上下文索引分离；上下文召回使用当前 vault 的本地稀疏向量，不使用外部 "
                                  "embedding key。");
    // Tests whether a set is present, not whether it has entries: an active list without paths
    // still adds the passage, with a count of 0.
    if (const auto paths = activeHardCanonRelativePaths())
        note +=
            QStringLiteral(" 当前项目启用硬 canon 白名单：自动上下文只从主纲、声明硬 canon、项目规则和作者风格层召回；"
                           "旧正文、旧交接、旧细纲、旧图谱和记忆缓存只作为待审候选，不自动升格。") +
            QStringLiteral(" 真源 ") + QString::number(paths->size()) + QStringLiteral(" 个。");
    return note;
}
