// Opening the Storygraph workspace, the sync that projects the book and
// publishes the candidate, the rebuild that reloads the sources first, and
// the deferred tasks after an opening or a rebuild request. Main thread.

#include <algorithm>
#include <utility>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include "ai/director/ChapterCommits.h"
#include "app/AppModel.h"
#include "app/BackgroundWriter.h"
#include "app/Clock.h"
#include "app/DirectoryListing.h"
#include "app/FileContentCache.h"
#include "app/Hashing.h"
#include "app/ShellTopic.h"
#include "app/TaskStarter.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "intelligence/IntelligenceTopic.h"
#include "settings/NovelSettingsTopic.h"
#include "storygraph/StorygraphDeltaFiles.h"
#include "storygraph/StorygraphFilters.h"
#include "storygraph/StorygraphProjection.h"
#include "storygraph/StorygraphSources.h"
#include "storygraph/StorygraphTopic.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

namespace {

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

constexpr auto kDisplayLoadDelay = 80ms;
constexpr auto kRebuildDelay = 30ms;

const QString kSyncingLine = QStringLiteral("正在同步 Storygraph 投影...");
const QString kSyncingMainLine = QStringLiteral("正在同步 Storygraph");
const QString kSyncInputsNote = QStringLiteral("storygraphSyncInputs");

// A SHA-256 over records given as their field texts; each text carries its
// length, so no two different records feed the same bytes.
class RecordDigest
{
public:
    void add(std::initializer_list<QString> fields)
    {
        for (const QString &field : fields) {
            const qint64 length = field.size();
            m_hash.addData(QByteArrayView(reinterpret_cast<const char *>(&length), sizeof length));
            m_hash.addData(QByteArrayView(reinterpret_cast<const char *>(field.utf16()), field.size() * 2));
        }
    }
    // Every field of a record with a JSON form, in its field order: texts
    // as they are, anything else by its JSON text.
    template <typename R>
    void addRecord(const R &record)
    {
        std::apply([&](const auto &...fields) { (addField(record.*(fields.member)), ...); }, R::jsonFields());
    }
    QString hex() const { return QString::fromLatin1(m_hash.result().toHex()); }

private:
    void addField(const QString &text) { add({text}); }
    void addField(const QStringList &texts)
    {
        add({QString::number(texts.size())});
        for (const QString &text : texts)
            add({text});
    }
    template <typename T>
    void addField(const T &value)
    {
        const auto encoded = json::toJsonValue(value);
        add({encoded ? QString::fromUtf8(QJsonDocument(QJsonArray{*encoded}).toJson(QJsonDocument::Compact)) : u"?"_s});
    }

    QCryptographicHash m_hash{QCryptographicHash::Sha256};
};

} // namespace

// ---------------------------------------------------------------- opening

void StorygraphTopic::openStorygraphWorkspace(std::optional<StorygraphViewKind> view)
{
    ShellTopic &shell = model().shell();
    int &generation = model().editor().workspaceTransitionGeneration;
    const StorygraphViewKind target = view.value_or(storygraphViewState().selectedView);
    const bool alreadyShown = shell.primaryWorkspaceMode() == PrimaryWorkspaceMode::storygraph &&
                              !shell.isSettingsWorkspaceVisible() && storygraphViewState().selectedView == target;
    if (shell.isSettingsWorkspaceVisible()) {
        ++generation;
        shell.isSettingsWorkspaceVisible = false;
        shell.pendingAIConfigurationReturnToAssistant = false;
    }
    if (!alreadyShown) {
        ++generation;
        shell.primaryWorkspaceMode = PrimaryWorkspaceMode::storygraph;
    }
    if (view && *view != storygraphViewState().selectedView) {
        StorygraphViewState state = storygraphViewState();
        state.selectedView = *view;
        storygraphViewState = state;
        saveStorygraphViewState();
    }
    if (hasPendingStorygraphReview()) {
        storygraphStatus = QStringLiteral("Storygraph Delta 待审：先接受或拒绝，再自动同步投影");
    } else {
        storygraphStatus = storygraphStoreHasContent(storygraph())
                               ? QStringLiteral("Storygraph 已准备：") + storygraphCountPhrase()
                               : QStringLiteral("Storygraph 正在加载缓存投影...");
        if (alreadyShown)
            shell.scheduleAfterWorkspaceTransition(false, kDisplayLoadDelay,
                                                   [this] { refreshStorygraphCacheIfVisible(); });
        else
            scheduleStorygraphDisplayLoad(kDisplayLoadDelay);
    }
    shell.statusText = QStringLiteral("已打开 Storygraph");
}

void StorygraphTopic::scheduleStorygraphTask(std::chrono::milliseconds delay, int &counter,
                                             std::function<void()> action, std::function<void()> dropped)
{
    const int generation = ++counter;
    const QString root = standardizedPath(model().vault().projectRoot());
    startTask(this, [this, delay, &counter, generation, root, action = std::move(action),
                     dropped = std::move(dropped)]() mutable {
        startDelayedTask(this, delay,
                         [this, &counter, generation, root, action = std::move(action), dropped = std::move(dropped)] {
                             if (counter != generation)
                                 return; // a later request of the same kind runs instead
                             const ShellTopic &shell = model().shell();
                             if (standardizedPath(model().vault().projectRoot()) == root &&
                                 shell.primaryWorkspaceMode() == PrimaryWorkspaceMode::storygraph &&
                                 !shell.isSettingsWorkspaceVisible())
                                 action();
                             else if (dropped)
                                 dropped();
                         });
    });
}

void StorygraphTopic::scheduleStorygraphDisplayLoad(std::chrono::milliseconds delay)
{
    scheduleStorygraphTask(delay, storygraphDisplayLoadGeneration, [this] { loadStorygraphCache(); });
}

void StorygraphTopic::refreshStorygraphCacheIfVisible()
{
    const ShellTopic &shell = model().shell();
    if (shell.primaryWorkspaceMode() == PrimaryWorkspaceMode::storygraph && !shell.isSettingsWorkspaceVisible())
        loadStorygraphCache();
}

// ---------------------------------------------------------------- sync and rebuild

bool StorygraphTopic::syncStorygraph()
{
    // This sync decides what the graph is: the hook's sync under way gives way.
    supersedeBackgroundSync();
    loadPendingStorygraphDelta();
    if (hasPendingStorygraphReview()) {
        storygraphStatus =
            QStringLiteral("Storygraph Delta 待审：%1 项变更").arg(storygraphDeltaProposal().operations.size());
        return true;
    }
    prepareChapterIndexForStorygraph();
    loadStorygraphViewState();
    const QString builtAt = displayTimestampNow();
    const StorygraphStore candidate = applyStorygraphSourceMode(buildStorygraphProjection());
    const QString signature = storygraphCandidateSignature(candidate);
    const StorygraphSyncState state = loadStorygraphSyncState();
    if (signature == state.suppressedCandidateSignature) {
        // The writer rejected this very candidate: the stored graph stays.
        storygraph = currentStorygraphStore();
        storygraphCacheLoadSignature = storygraphFileSignature();
        storygraphStatus = storygraphStoreHasContent(storygraph())
                               ? QStringLiteral("Storygraph 保持上次拒绝的图谱版本：") + storygraphCountPhrase()
                               : QStringLiteral("Storygraph 暂无可投影内容");
        if (!ensureStorygraphDeltaLog())
            return false;
        rememberStorygraphSyncInputs();
        return true;
    }
    storygraph = candidate;
    // The suppression ends only once the new graph is stored, so a failed
    // save keeps holding the rejected candidate back for the retry.
    if (!saveStorygraph()) {
        FileContentCache::forVault(model().vault().projectRoot())->setNote(kSyncInputsNote, QString());
        return false;
    }
    const QString keptCopy = lastStorygraphSaveNote;
    if (state.hasSuppressedCandidate() && !saveStorygraphSyncState(StorygraphSyncState{})) {
        FileContentCache::forVault(model().vault().projectRoot())->setNote(kSyncInputsNote, QString());
        return false;
    }
    storygraphStatus =
        (storygraphStoreHasContent(storygraph()) ? QStringLiteral("Storygraph 已同步：") + storygraphCountPhrase()
                                                 : QStringLiteral("Storygraph 暂无可投影内容")) +
        keptCopy;
    rememberStorygraphSyncInputs();
    // The stored graph is now built from the chapters as accepted.
    projectChapterCommitsStorygraph(model(), builtAt,
                                    QStringLiteral("Storygraph 已按接受后的正文同步；本章 Storygraph 投影已完成。"));
    return true;
}

void StorygraphTopic::rebuildStorygraph()
{
    ++storygraphRebuildRuns;
    loadPendingStorygraphDelta();
    if (hasPendingStorygraphReview()) {
        storygraphStatus = QStringLiteral("先处理 Storygraph Delta 提案，再重建投影");
        model().shell().statusText = QStringLiteral("Storygraph Delta 待审");
        return;
    }
    model().novelSettings().loadNovelSettings(true);
    model().chapters().loadChapterIndex();
    model().intelligence().rebuildProjectIntelligence();
    if (!syncStorygraph())
        return; // the failure line stays
    if (hasPendingStorygraphReview())
        return;
    storygraphStatus = QStringLiteral("Storygraph 已按当前小说内容重建") + lastStorygraphSaveNote;
}

void StorygraphTopic::requestStorygraphSync()
{
    ShellTopic &shell = model().shell();
    ++model().editor().workspaceTransitionGeneration;
    shell.isSettingsWorkspaceVisible = false;
    shell.pendingAIConfigurationReturnToAssistant = false;
    shell.primaryWorkspaceMode = PrimaryWorkspaceMode::storygraph;
    loadPendingStorygraphDelta();
    if (hasPendingStorygraphReview()) {
        storygraphStatus = QStringLiteral("先处理 Storygraph Delta 提案，再重建投影");
        shell.statusText = QStringLiteral("Storygraph Delta 待审");
        return;
    }
    const QString previousLine = storygraphStatus();
    const QString previousMainLine = shell.statusText();
    storygraphStatus = kSyncingLine;
    shell.statusText = kSyncingMainLine;
    // A rebuild dropped for a vault switch or a left workspace never ran:
    // its "running" lines give way to the ones they replaced.
    scheduleStorygraphTask(
        kRebuildDelay, storygraphRebuildGeneration, [this] { rebuildStorygraph(); },
        [this, previousLine, previousMainLine] {
            if (storygraphStatus() == kSyncingLine)
                storygraphStatus = previousLine;
            if (model().shell().statusText() == kSyncingMainLine)
                model().shell().statusText = previousMainLine;
        });
}

// ---------------------------------------------------------------- the index hook

// What the index hook's signature was last worked out from. The signature is
// a function of the build input's values, the stamps of the files it names
// and the few entries taken anew each time (the maps folder, the three
// stores): while the input equals the one kept (its lists shared, so this is
// mostly an identity test), the files' stamps are the ones kept and the rest
// reads the same, it is the kept signature, and nothing is digested again.
// The signature is the SHA-256 of a JSON array whose last three members are
// the stores' fingerprints: `prefix` is that array's text before them, so a
// signature with new fingerprints (after the sync's own save) costs a hash.
struct StorygraphSyncInputs {
    StorygraphBuildInput input;
    struct StampedFile {
        QString path;
        std::optional<FileStamp> stamp;
    };
    QList<StampedFile> files;
    QStringList fresh;
    QByteArray prefix;
    QString signature;

    bool stillHolds(const StorygraphBuildInput &now, const QStringList &freshNow) const
    {
        if (freshNow != fresh || !(now == input))
            return false;
        return std::all_of(files.cbegin(), files.cend(),
                           [](const StampedFile &file) { return fileStampOf(file.path) == file.stamp; });
    }
    // The same inputs with the stores' fingerprints of `freshNow` (whose maps
    // entries are these); none when the maps entries differ.
    std::shared_ptr<const StorygraphSyncInputs> withFresh(const QStringList &freshNow) const;
};

namespace {

// The entries of the signature taken anew at every look: the maps folder and
// its entries, then the fingerprints of storygraph.json, storygraph_state.json
// and the pending file.
QStringList freshSyncInputStamps(const QString &projectRoot)
{
    QStringList stamps;
    const QString maps = resolveStoredVaultPath(projectRoot, QStringLiteral(".norvelle/assets/maps"));
    if (!maps.isEmpty()) {
        stamps.append(QStringLiteral("maps|") + Hashing::fileSetFingerprint({maps}));
        if (const auto listing = DirectoryListing::list(maps)) {
            for (const DirectoryListing::Entry &entry : *listing)
                stamps.append(entry.name + u'|' + fileStampTextOf(entry.path));
        }
    }
    const ProjectVaultPaths paths(projectRoot);
    stamps.append(Hashing::fileSetFingerprint({paths.storygraphFile()}));
    stamps.append(Hashing::fileSetFingerprint({paths.storygraphStateFile()}));
    stamps.append(Hashing::fileSetFingerprint({paths.storygraphPendingDeltaFile()}));
    return stamps;
}

QString syncSignatureOf(const QByteArray &prefix, const QStringList &fresh)
{
    QByteArray bytes = prefix;
    for (const QString &fingerprint : fresh.last(3)) {
        const QByteArray member = QJsonDocument(QJsonArray{fingerprint}).toJson(QJsonDocument::Compact);
        bytes += ',' + member.mid(1, member.size() - 2);
    }
    bytes += ']';
    return Hashing::sha256HexOfBytes(bytes);
}

// The inputs of `input` with the entries `fresh`: `kept` while it still
// holds, else worked out anew (a stat of every file the build may read, no
// content). Any thread.
std::shared_ptr<const StorygraphSyncInputs> syncInputsOf(StorygraphBuildInput input, QStringList fresh,
                                                         const std::shared_ptr<const StorygraphSyncInputs> &kept)
{
    if (kept && kept->stillHolds(input, fresh))
        return kept;

    auto made = std::make_shared<StorygraphSyncInputs>();
    QJsonArray parts;
    parts.append(input.projectRoot);
    // Of the metadata only what the projection reads (the skill selection
    // and the like change without touching the graph).
    const NORVELLEProjectMetadata &metadata = input.metadata;
    parts.append(QJsonArray{metadata.projectID, metadata.projectName, metadata.bookSynopsis.value_or(u"\u0001"_s),
                            metadata.mainOutlineRelativePath.value_or(u"\u0001"_s)});
    parts.append(metadata.storySystemSourceMode ? rawValue(*metadata.storySystemSourceMode) : u"\u0001"_s);
    parts.append(metadata.hardCanonRelativePaths
                     ? QJsonValue(QJsonArray::fromStringList(*metadata.hardCanonRelativePaths))
                     : QJsonValue(u"\u0001"_s));
    parts.append(input.mainOutlineRelativePath);
    parts.append(input.mainOutlineURL);
    // The large lists go into a digest field by field, only the fields the
    // projection reads (a card's path, summary, status and word count; an
    // indexed file's path, title, role and length), without a JSON tree.
    RecordDigest digest;
    digest.add({QString::number(input.novelSettings.schemaVersion)});
    for (const NovelSettingItem &item : input.novelSettings.items)
        digest.addRecord(item);
    digest.add({u"index"_s});
    for (const ChapterIndexEntry &entry : input.chapterIndex)
        digest.add({QString::number(entry.number), entry.title, entry.role, entry.relativePath, entry.updatedAt});
    digest.add({u"cards"_s});
    for (const ChapterCardRecord &card : input.chapterCards)
        digest.add({card.relativePath, card.summary, card.status, QString::number(card.wordCount)});
    digest.add({u"files"_s});
    for (const ProjectIndexedFile &file : input.files)
        digest.add({file.relativePath, file.title, file.role, QString::number(file.characterCount)});
    digest.add({u"tags"_s});
    for (const ProjectTagEntry &tag : input.tags)
        digest.add({tag.key, tag.displayName, tag.kind, tag.sourceRelativePath, tag.heading});
    digest.add({u"references"_s});
    for (const ProjectReferenceEntry &reference : input.references)
        digest.add({reference.keyword, reference.target, reference.sourceRelativePath, reference.heading,
                    reference.resolved ? u"1"_s : u"0"_s});
    parts.append(digest.hex());
    parts.append(QJsonArray::fromStringList(input.manuscriptRootRelativePaths));
    QStringList extensions(input.textExtensions.begin(), input.textExtensions.end());
    extensions.sort();
    parts.append(QJsonArray::fromStringList(extensions));

    // Every file the build may read: the indexed files, the chapters, the
    // declared canon and the outline, and the maps folder with its entries.
    // Only the files' stamps are taken (no content is read), so a path is
    // cleaned against the vault without resolving its links; each path once.
    QSet<QString> relativePaths;
    for (const ProjectIndexedFile &file : input.files)
        relativePaths.insert(file.relativePath);
    for (const ChapterIndexEntry &entry : input.chapterIndex)
        relativePaths.insert(entry.relativePath);
    for (const QString &path : storygraphDeclaredHardCanonPaths(input))
        relativePaths.insert(path);
    QStringList stamps(relativePaths.cbegin(), relativePaths.cend());
    stamps.sort(); // a hash set's order must not reach the signature
    made->files.reserve(stamps.size() + 1);
    const auto stampOf = [&made](const QString &path) {
        const std::optional<FileStamp> stamp = fileStampOf(path);
        made->files.append({path, stamp});
        return stamp ? stamp->text() : QStringLiteral("-");
    };
    const QString rootPrefix = standardizedPath(input.projectRoot) + u'/';
    for (QString &relativePath : stamps) {
        const QString path = QDir::cleanPath(rootPrefix + relativePath);
        relativePath += u'|' + (path.startsWith(rootPrefix) ? stampOf(path) : QStringLiteral("-"));
    }
    if (!input.mainOutlineURL.isEmpty())
        stamps.append(input.mainOutlineURL + u'|' + stampOf(input.mainOutlineURL));
    // The maps entries close the list of stamps; the three fingerprints follow it.
    stamps.append(fresh.first(fresh.size() - 3));
    parts.append(QJsonArray::fromStringList(stamps));
    made->prefix = QJsonDocument(parts).toJson(QJsonDocument::Compact);
    made->prefix.chop(1); // the closing bracket
    made->signature = syncSignatureOf(made->prefix, fresh);
    made->input = std::move(input);
    made->fresh = std::move(fresh);
    return made;
}

} // namespace

std::shared_ptr<const StorygraphSyncInputs> StorygraphSyncInputs::withFresh(const QStringList &freshNow) const
{
    if (freshNow.size() != fresh.size() || freshNow.first(freshNow.size() - 3) != fresh.first(fresh.size() - 3))
        return nullptr;
    auto made = std::make_shared<StorygraphSyncInputs>(*this);
    made->fresh = freshNow;
    made->signature = syncSignatureOf(prefix, freshNow);
    return made;
}

QString StorygraphTopic::storygraphSyncInputSignature()
{
    StorygraphBuildInput input = storygraphBuildInput();
    QStringList fresh = freshSyncInputStamps(input.projectRoot);
    storygraphSyncInputs = syncInputsOf(std::move(input), std::move(fresh), storygraphSyncInputs);
    return storygraphSyncInputs->signature;
}

void StorygraphTopic::rememberStorygraphSyncInputs()
{
    FileContentCache::forVault(model().vault().projectRoot())->setNote(kSyncInputsNote, storygraphSyncInputSignature());
}

StorygraphTopic::SyncHold::SyncHold(StorygraphTopic &topic)
    : m_topic(topic)
{
    ++m_topic.m_syncHoldDepth;
}

StorygraphTopic::SyncHold::~SyncHold()
{
    if (--m_topic.m_syncHoldDepth > 0 || !m_topic.m_syncAskedWhileHeld)
        return;
    m_topic.m_syncAskedWhileHeld = false;
    // With a Delta pending the sync would only restate it over the line the
    // operation left (the proposal's own, say).
    m_topic.loadPendingStorygraphDelta();
    if (m_topic.hasPendingStorygraphReview())
        return;
    m_topic.refreshStorygraphAfterChapterIndex();
}

void StorygraphTopic::refreshStorygraphAfterChapterIndex()
{
    if (m_syncHoldDepth > 0) {
        m_syncAskedWhileHeld = true;
        return;
    }
    // At vault open the index is rebuilt before the Story Bible and this
    // vault's cache are loaded: a sync then would store the previous
    // vault's Story Bible here.
    if (storygraphStartupCacheRoot.isEmpty() ||
        storygraphStartupCacheRoot != standardizedPath(model().vault().projectRoot()))
        return;
    syncStorygraphInBackground();
}

// ---------------------------------------------------------------- the hook's sync off the main thread

namespace {

// Two stores the same but for the stamps a build puts on them (the store's
// own and its signals'): the graph built again from sources that moved
// without moving it.
bool sameGraph(const StorygraphStore &a, const StorygraphStore &b)
{
    if (a.schemaVersion != b.schemaVersion || a.projectName != b.projectName || a.dataLayer != b.dataLayer ||
        a.sourceOfTruthRefs != b.sourceOfTruthRefs || a.projectionBoundary != b.projectionBoundary ||
        a.nodes != b.nodes || a.edges != b.edges || a.worldMaps != b.worldMaps ||
        a.signalList.has_value() != b.signalList.has_value())
        return false;
    if (!a.signalList)
        return true;
    const QList<StorygraphSignal> &x = *a.signalList;
    const QList<StorygraphSignal> &y = *b.signalList;
    if (x.size() != y.size())
        return false;
    for (qsizetype i = 0; i < x.size(); ++i) {
        StorygraphSignal stamped = x[i];
        stamped.createdAt = y[i].createdAt;
        if (!(stamped == y[i]))
            return false;
    }
    return true;
}

// What the pool works the hook's sync out from, taken on the main thread.
struct BackgroundSyncInput {
    StorygraphBuildInput input;
    QStringList fresh;
    std::shared_ptr<const StorygraphSyncInputs> kept;
    QString remembered;    // the signature of what the last sync read
    StorygraphStore shown; // the graph in memory, in its stored form
    bool stored = false;   // storygraph.json is there
};

} // namespace

// What the pool found.
struct StorygraphBackgroundSync {
    std::shared_ptr<const StorygraphSyncInputs> inputs;
    bool inputsStand = false;   // nothing the projection reads moved: no build
    StorygraphStore candidate;  // in its stored form
    QString candidateSignature; // storygraphCandidateSignature, for the writer's rejection
    bool sameAsShown = false;   // only stamps differ from the graph in memory, which is stored
    Result<QByteArray> bytes = QByteArray(); // the candidate's file, when it differs
};

namespace {

StorygraphBackgroundSync workOutSync(BackgroundSyncInput given, const TaskHandle &task)
{
    StorygraphBackgroundSync sync;
    sync.inputs = syncInputsOf(std::move(given.input), std::move(given.fresh), given.kept);
    if (!given.remembered.isEmpty() && given.remembered == sync.inputs->signature) {
        sync.inputsStand = true;
        return sync;
    }
    if (task.isCancelled())
        return sync;
    const StorygraphBuildInput &input = sync.inputs->input;
    StorygraphStore candidate = buildStorygraphProjection(input);
    if (input.metadata.storySystemSourceMode == StorySystemSourceMode::hardCanonWhitelist)
        candidate = applyStorygraphHardCanonWhitelist(candidate, StorygraphSourceSelection(input));
    sync.candidateSignature = storygraphCandidateSignature(candidate);
    sync.candidate = storygraphStoreForSaving(std::move(candidate));
    sync.sameAsShown = given.stored && sameGraph(sync.candidate, given.shown);
    if (!sync.sameAsShown && !task.isCancelled())
        sync.bytes = storygraphStoreBytes(sync.candidate);
    return sync;
}

} // namespace

void StorygraphTopic::syncStorygraphInBackground()
{
    if (m_backgroundSync.running) {
        // One at a time: the sync under way runs once more when it ends,
        // with what stands then.
        m_backgroundSync.askedAgain = true;
        return;
    }
    loadPendingStorygraphDelta();
    if (hasPendingStorygraphReview()) {
        storygraphStatus =
            QStringLiteral("Storygraph Delta 待审：%1 项变更").arg(storygraphDeltaProposal().operations.size());
        return;
    }
    m_backgroundSync.running = true;
    m_backgroundSync.askedAgain = false;
    const int generation = ++storygraphBackgroundSyncGeneration;
    const QString root = standardizedPath(model().vault().projectRoot());
    // The sources first: an empty chapter index is made from the chapter
    // files (on the main thread, as the sync does), and the project
    // snapshot is built again on the pool; it is published only when it
    // differs from the one in memory.
    if (model().chapters().chapterIndex().isEmpty()) {
        prepareChapterIndexForStorygraph();
        continueBackgroundSync(generation, root);
        return;
    }
    // First whether anything the projection reads moved, against the
    // sources in memory (a stat of every file it may read, on the pool):
    // while all stand, the snapshot is not built again either.
    StorygraphBuildInput input = storygraphBuildInput();
    QStringList fresh = freshSyncInputStamps(input.projectRoot);
    const QString remembered = FileContentCache::forVault(root)->note(kSyncInputsNote).value_or(QString());
    m_backgroundSync.task = startDetachedTask<std::shared_ptr<const StorygraphSyncInputs>>(
        this,
        [input = std::move(input), fresh = std::move(fresh), kept = storygraphSyncInputs](const TaskHandle &) mutable {
            return syncInputsOf(std::move(input), std::move(fresh), kept);
        },
        [this, generation, root, remembered](std::shared_ptr<const StorygraphSyncInputs> inputs) {
            if (generation != storygraphBackgroundSyncGeneration)
                return;
            if (standardizedPath(model().vault().projectRoot()) != root) {
                endBackgroundSync(generation);
                return;
            }
            storygraphSyncInputs = inputs;
            if (!remembered.isEmpty() && remembered == inputs->signature) {
                endBackgroundSync(generation);
                return;
            }
            model().intelligence().refreshProjectIntelligenceOffMainThread(this, [this, generation, root] {
                if (generation == storygraphBackgroundSyncGeneration)
                    continueBackgroundSync(generation, root);
            });
        },
        TaskPriority::background);
}

void StorygraphTopic::continueBackgroundSync(int generation, const QString &root)
{
    if (standardizedPath(model().vault().projectRoot()) != root || storygraphStartupCacheRoot != root) {
        endBackgroundSync(generation);
        return;
    }
    BackgroundSyncInput given;
    given.input = storygraphBuildInput();
    given.fresh = freshSyncInputStamps(given.input.projectRoot);
    given.kept = storygraphSyncInputs;
    given.remembered = FileContentCache::forVault(root)->note(kSyncInputsNote).value_or(QString());
    given.shown = storygraph();
    given.stored = QFileInfo::exists(ProjectVaultPaths(root).storygraphFile());
    const StorygraphStore shown = given.shown;
    const QString shownSignature = storygraphCacheLoadSignature;
    const QString builtAt = displayTimestampNow();
    m_backgroundSync.task.cancel();
    m_backgroundSync.task = startDetachedTask<StorygraphBackgroundSync>(
        this, [given = std::move(given)](const TaskHandle &task) mutable { return workOutSync(std::move(given), task); },
        [this, generation, root, shown, shownSignature, builtAt](StorygraphBackgroundSync sync) {
            // Another sync, a load, a save or a proposal since the build
            // began decided what the graph is; another vault has its own.
            if (generation != storygraphBackgroundSyncGeneration)
                return;
            if (standardizedPath(model().vault().projectRoot()) != root || storygraphCacheLoadSignature != shownSignature ||
                !storygraph().nodes.isSharedWith(shown.nodes) || !storygraph().edges.isSharedWith(shown.edges)) {
                releaseOnPool(std::move(sync));
                endBackgroundSync(generation);
                return;
            }
            adoptBackgroundSync(generation, std::move(sync), builtAt);
        },
        TaskPriority::background);
}

void StorygraphTopic::adoptBackgroundSync(int generation, StorygraphBackgroundSync sync, const QString &builtAt)
{
    storygraphSyncInputs = sync.inputs;
    FileContentCache &cache = *FileContentCache::forVault(model().vault().projectRoot());
    if (sync.inputsStand) {
        endBackgroundSync(generation);
        return;
    }
    ++storygraphProjectionBuilds;
    loadPendingStorygraphDelta();
    if (hasPendingStorygraphReview()) {
        releaseOnPool(std::move(sync));
        endBackgroundSync(generation);
        return;
    }
    loadStorygraphViewState();
    const StorygraphSyncState state = loadStorygraphSyncState();
    if (sync.candidateSignature == state.suppressedCandidateSignature) {
        // The writer rejected this very candidate: the stored graph stays.
        releaseOnPool(std::move(sync.candidate));
        storygraphStatus = storygraphStoreHasContent(storygraph())
                               ? QStringLiteral("Storygraph 保持上次拒绝的图谱版本：") + storygraphCountPhrase()
                               : QStringLiteral("Storygraph 暂无可投影内容");
        if (ensureStorygraphDeltaLog())
            cache.setNote(kSyncInputsNote, sync.inputs->signature);
        endBackgroundSync(generation);
        return;
    }
    if (sync.sameAsShown) {
        // The graph is the one in memory and on disk: nothing to adopt, and
        // the stored graph covers the chapters as they are now.
        releaseOnPool(std::move(sync.candidate));
        if (!state.hasSuppressedCandidate() || saveStorygraphSyncState(StorygraphSyncState{}))
            rememberBackgroundSyncInputs(*sync.inputs);
        projectChapterCommitsStorygraph(model(), builtAt,
                                        QStringLiteral("Storygraph 已按接受后的正文同步；本章 Storygraph 投影已完成。"));
        endBackgroundSync(generation);
        return;
    }
    if (!sync.bytes) {
        storygraphStatus = QStringLiteral("Storygraph 保存失败：") + sync.bytes.error().message;
        cache.setNote(kSyncInputsNote, QString());
        releaseOnPool(std::move(sync));
        endBackgroundSync(generation);
        return;
    }
    // The candidate is published now and written by the background writer;
    // what it replaces is freed on the pool.
    StorygraphStore replaced = storygraph();
    storygraph = std::move(sync.candidate);
    releaseOnPool(std::move(replaced));
    lastStorygraphSaveNote.clear();
    const QString root = standardizedPath(model().vault().projectRoot());
    const QString path = ProjectVaultPaths(root).storygraphFile();
    const bool clearSuppression = state.hasSuppressedCandidate();
    BackgroundWriter::replaceStoreSigned(
        path, [bytes = std::move(*sync.bytes), path]() { return writeFormattedJson(bytes, path); }, this,
        [this, generation, root, inputs = sync.inputs, builtAt, clearSuppression](
            const BackgroundWriter::Outcome &written, const QString &signature) {
            if (generation != storygraphBackgroundSyncGeneration)
                return;
            // Delivered after a vault switch (which flushes every write):
            // the lines and signatures are the new vault's.
            if (standardizedPath(model().vault().projectRoot()) != root) {
                endBackgroundSync(generation);
                return;
            }
            FileContentCache &rootCache = *FileContentCache::forVault(root);
            if (!written) {
                storygraphStatus = QStringLiteral("Storygraph 保存失败：") + written.error().message;
                rootCache.setNote(kSyncInputsNote, QString());
                endBackgroundSync(generation);
                return;
            }
            lastStorygraphSaveNote = keptCopyNote(*written);
            storygraphCacheLoadSignature = signature;
            // The suppression ends only once the new graph is stored.
            if (!ensureStorygraphDeltaLog() || (clearSuppression && !saveStorygraphSyncState(StorygraphSyncState{}))) {
                rootCache.setNote(kSyncInputsNote, QString());
                endBackgroundSync(generation);
                return;
            }
            storygraphStatus = (storygraphStoreHasContent(storygraph())
                                    ? QStringLiteral("Storygraph 已同步：") + storygraphCountPhrase()
                                    : QStringLiteral("Storygraph 暂无可投影内容")) +
                               lastStorygraphSaveNote;
            rememberBackgroundSyncInputs(*inputs);
            projectChapterCommitsStorygraph(
                model(), builtAt, QStringLiteral("Storygraph 已按接受后的正文同步；本章 Storygraph 投影已完成。"));
            endBackgroundSync(generation);
        });
}

void StorygraphTopic::rememberBackgroundSyncInputs(const StorygraphSyncInputs &inputs)
{
    // The stores' fingerprints as they are now (the sync's own save among
    // them): the maps entries taken again; a moved maps folder leaves no
    // note, and the next look syncs again.
    const QString root = model().vault().projectRoot();
    std::shared_ptr<const StorygraphSyncInputs> now = inputs.withFresh(freshSyncInputStamps(inputs.input.projectRoot));
    if (now)
        storygraphSyncInputs = now;
    FileContentCache::forVault(root)->setNote(kSyncInputsNote, now ? now->signature : QString());
}

void StorygraphTopic::endBackgroundSync(int generation)
{
    if (generation != storygraphBackgroundSyncGeneration)
        return;
    m_backgroundSync.running = false;
    m_backgroundSync.task = {};
    if (std::exchange(m_backgroundSync.askedAgain, false))
        refreshStorygraphAfterChapterIndex();
    else
        ++storygraphBackgroundSyncsEnded;
}

void StorygraphTopic::supersedeBackgroundSync()
{
    ++storygraphBackgroundSyncGeneration;
    m_backgroundSync.task.cancel();
    m_backgroundSync = {};
}
