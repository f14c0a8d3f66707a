// Opening the Storygraph workspace, the sync that projects the book and
// publishes the candidate, the rebuild that reloads the sources first, and
// the deferred tasks after an opening or a rebuild request. Main thread.

#include <algorithm>

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include "ai/director/ChapterCommits.h"
#include "app/AppModel.h"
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
struct StorygraphSyncInputs {
    StorygraphBuildInput input;
    struct StampedFile {
        QString path;
        std::optional<FileStamp> stamp;
    };
    QList<StampedFile> files;
    QStringList fresh;
    QString signature;

    bool stillHolds(const StorygraphBuildInput &now, const QStringList &freshNow) const
    {
        if (freshNow != fresh || !(now == input))
            return false;
        return std::all_of(files.cbegin(), files.cend(),
                           [](const StampedFile &file) { return fileStampOf(file.path) == file.stamp; });
    }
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

} // namespace

QString StorygraphTopic::storygraphSyncInputSignature()
{
    StorygraphBuildInput input = storygraphBuildInput();
    QStringList fresh = freshSyncInputStamps(input.projectRoot);
    if (storygraphSyncInputs && storygraphSyncInputs->stillHolds(input, fresh))
        return storygraphSyncInputs->signature;

    auto kept = std::make_shared<StorygraphSyncInputs>();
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
    kept->files.reserve(stamps.size() + 1);
    const auto stampOf = [&kept](const QString &path) {
        const std::optional<FileStamp> stamp = fileStampOf(path);
        kept->files.append({path, stamp});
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
    for (const QString &fingerprint : fresh.last(3))
        parts.append(fingerprint);
    kept->signature = Hashing::sha256HexOfBytes(QJsonDocument(parts).toJson(QJsonDocument::Compact));
    kept->input = std::move(input);
    kept->fresh = std::move(fresh);
    storygraphSyncInputs = kept;
    return kept->signature;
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
    const std::optional<QString> remembered =
        FileContentCache::forVault(model().vault().projectRoot())->note(kSyncInputsNote);
    if (remembered && !remembered->isEmpty() && *remembered == storygraphSyncInputSignature())
        return;
    syncStorygraph();
}
