/*
 * Keeps the setting items of the open vault in memory, in step with their file, together with the
 * selected item and its draft. A load compares a signature of the file with the one remembered
 * from the last read or write and skips reading when they match. After a read the selection, its
 * kind and the draft are restored as one. A save needs a load for the same vault root first; it
 * writes the store and then runs the follow-ups. Inside a SaveBatch, saves are put off and merged
 * into one when the outermost batch ends.
 */
#include "settings/NovelSettingsTopic.h"

#include <QDir>
#include <QFileInfo>

#include "ai/runtime/AIModelRun.h"
#include "app/AppModel.h"
#include "app/Hashing.h"
#include "app/JsonStore.h"
#include "app/TextUnits.h"
#include "intelligence/IntelligenceTopic.h"
#include "settings/StoryBibleFollowUps.h"
#include "settings/StoryBibleOrder.h"
#include "vault/PreparedStoreRead.h"
#include "vault/StoryBibleFileStore.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

NovelSettingsTopic::NovelSettingsTopic(AppModel &model)
    : Topic(model)
    , followUps(standardStoryBibleFollowUps(model))
{
    novelSettingDraft = blankNovelSettingItem(selectedNovelSettingKind());
    // Any change of the setting items rebuilds the reference completions at the next editor refresh.
    novelSettings.setObserver([this] { ++this->model().intelligence().referenceCompletionDataRevision; });
}

NovelSettingsTopic::~NovelSettingsTopic() = default;

// ---------------------------------------------------------------- the store

QString NovelSettingsTopic::novelSettingsFileURL() const
{
    return ProjectVaultPaths(model().vault().projectRoot()).novelSettingsFile();
}

void NovelSettingsTopic::loadNovelSettings(bool announce)
{
    const QString root = model().vault().projectRoot();
    if (m_loadedRoot != root) {
        // Candidates belong to the book they were extracted from.
        pendingNovelSettingExtractions = {};
        pendingNovelSettingExtractionKind = std::nullopt;
        novelSettingsSaveError.clear();
    }
    // Set before the file is looked at, so that a vault without a store counts as read and
    // saveNovelSettings can write its first one.
    m_loadedRoot = root;
    const StoryBibleFileStore files{ProjectVaultPaths(root)};
    const QString path = files.paths().novelSettingsFile();
    if (!files.novelSettingsFileExists()) {
        const QString missing = u"missing|"_s + QDir::cleanPath(QFileInfo(path).absoluteFilePath());
        // Leaving early keeps a draft being typed, which the reset below would replace with a
        // blank one under a new id. The path in the signature makes a different vault without a
        // store take the full reset.
        if (missing == novelSettingsLoadSignature && novelSettings().items.isEmpty() && !selectedNovelSettingID())
            return;
        novelSettings = NovelSettingsStore{};
        selectedNovelSettingID = std::nullopt;
        novelSettingDraft = blankNovelSettingItem(selectedNovelSettingKind());
        novelSettingsLoadSignature = missing;
        if (announce)
            novelSettingsStatus = u"暂无小说设定"_s;
        return;
    }
    // The items in memory stand and at most the selection is repaired; the status stays as it was
    // even when announce is set.
    if (Hashing::fileSetFingerprint({path}) == novelSettingsLoadSignature) {
        ensureNovelSettingSelection();
        return;
    }
    const std::optional<QString> remembered = selectedNovelSettingID();
    // The open under way may bring it read on the pool.
    const StoreRead<NovelSettingsStore> *prepared =
        takePreparedRead<NovelSettingsStore, StoreRead<NovelSettingsStore>>(model().vault(), path);
    // A prepared read is copied, so its value can be moved out of read below in both cases.
    StoreRead<NovelSettingsStore> read = prepared ? *prepared : readNovelSettingsFile(path);
    if (!read.loaded()) {
        // The file stays as it is; the next save sets it aside first.
        novelSettings = NovelSettingsStore{};
        selectedNovelSettingID = std::nullopt;
        // Drops the fingerprint of an earlier good read, which could otherwise make a later load
        // return without reading.
        novelSettingsLoadSignature.clear();
        if (announce)
            novelSettingsStatus = u"设定读取失败："_s + read.error.message;
        return;
    }
    novelSettings = std::move(read.value);
    restoreNovelSettingSelection(remembered);
    novelSettingsLoadSignature = Hashing::fileSetFingerprint({path});
    if (announce)
        novelSettingsStatus = u"已加载 %1 条设定"_s.arg(novelSettings().items.size());
}

void NovelSettingsTopic::ensureNovelSettingSelection()
{
    const std::optional<QString> &selected = selectedNovelSettingID();
    const QList<NovelSettingItem> &items = novelSettings().items;
    if (selected && std::any_of(items.cbegin(), items.cend(),
                                [&selected](const NovelSettingItem &item) { return item.id == *selected; }))
        return;
    if (items.isEmpty())
        return;
    restoreNovelSettingSelection(selected);
    novelSettingsLoadSignature = Hashing::fileSetFingerprint({novelSettingsFileURL()});
}

// Picks by preference: a still stored id (the preferred one, then the current selection, then the
// draft's), the first item of the current kind, the first item of the store, and last a blank
// draft. preferredID may refer to the selection itself, so it is read before
// selectedNovelSettingID is assigned.
void NovelSettingsTopic::restoreNovelSettingSelection(const std::optional<QString> &preferredID)
{
    QStringList candidates;
    for (const std::optional<QString> &id :
         {preferredID, selectedNovelSettingID(), std::optional<QString>(novelSettingDraft().id)}) {
        if (!id)
            continue;
        const QString trimmed = TextUnits::trimmed(*id);
        if (!trimmed.isEmpty())
            candidates.append(trimmed);
    }
    std::optional<NovelSettingItem> picked;
    if (const QList<NovelSettingItem> byID = novelSettingItemsWithIDs(candidates); !byID.isEmpty())
        picked = byID.constFirst();
    if (!picked) {
        if (const QList<NovelSettingItem> ofKind = novelSettingItemsOfKind(selectedNovelSettingKind());
            !ofKind.isEmpty())
            picked = ofKind.constFirst();
    }
    if (!picked && !novelSettings().items.isEmpty())
        picked = novelSettings().items.constFirst();
    if (!picked) {
        selectedNovelSettingID = std::nullopt;
        novelSettingDraft = blankNovelSettingItem(selectedNovelSettingKind());
        return;
    }
    // The three change together: the kind follows the item, and the draft becomes the stored copy,
    // so edits held only in the draft are replaced.
    selectedNovelSettingKind = picked->kind;
    selectedNovelSettingID = picked->id;
    novelSettingDraft = *picked;
}

// The result follows the order of ids, not of the store: unknown ids are skipped, and a repeated
// id gives a repeated copy.
QList<NovelSettingItem> NovelSettingsTopic::novelSettingItemsWithIDs(const QStringList &ids) const
{
    QList<NovelSettingItem> found;
    const QList<NovelSettingItem> &items = novelSettings().items;
    for (const QString &id : ids) {
        const auto it = std::find_if(items.cbegin(), items.cend(),
                                     [&id](const NovelSettingItem &item) { return item.id == id; });
        if (it != items.cend())
            found.append(*it);
    }
    return found;
}

QList<NovelSettingItem> NovelSettingsTopic::novelSettingItemsOfKind(NovelSettingKind kind) const
{
    return novelSettingItems(novelSettings().items, kind);
}

// ---------------------------------------------------------------- saving

bool NovelSettingsTopic::saveNovelSettings()
{
    // Until the vault's own store was read, what memory holds is not its Story Bible.
    if (m_loadedRoot.isEmpty() || m_loadedRoot != model().vault().projectRoot()) {
        novelSettingsSaveError = u"当前 Vault 的小说设定尚未读取"_s;
        novelSettingsStatus = u"设定保存失败："_s + novelSettingsSaveError;
        return false;
    }
    // Inside a batch, true means put off, not written: a later failure shows in
    // novelSettingsSaveError and the status, not to this caller.
    if (m_saveBatchDepth > 0) {
        m_saveDeferred = true;
        return true;
    }
    if (!writeNovelSettings())
        return false;
    runSaveFollowUps();
    return true;
}

bool NovelSettingsTopic::writeNovelSettings()
{
    const ProjectVaultPaths paths(model().vault().projectRoot());
    auto written = StoryBibleFileStore(paths).writeNovelSettingsStore(novelSettings());
    if (!written) {
        novelSettingsSaveError = written.error().message;
        novelSettingsStatus = u"设定保存失败："_s + written.error().message;
        return false;
    }
    novelSettingsSaveError.clear();
    // Taken after the write, so the next load sees the topic's own save as an unchanged file and
    // does not read it back over the draft.
    novelSettingsLoadSignature = Hashing::fileSetFingerprint({paths.novelSettingsFile()});
    novelSettingsStatus = u"小说设定已保存"_s + keptCopyNote(*written);
    return true;
}

void NovelSettingsTopic::runSaveFollowUps()
{
    // The store lives in a hidden folder: the tree is listed again only
    // when something else changed its listing meanwhile.
    model().vault().refreshFileTreeAfterSaving(novelSettingsFileURL());
    followUps->syncStorygraphFromSources();
    followUps->runAutomaticBackupIfDue();
}

NovelSettingsTopic::SaveBatch::SaveBatch(NovelSettingsTopic &topic)
    : m_topic(topic)
{
    ++m_topic.m_saveBatchDepth;
}

NovelSettingsTopic::SaveBatch::~SaveBatch()
{
    // With two nested batches and three saves inside, the inner one takes the depth from 2 to 1
    // and returns; the outer one takes it to 0 and saves once.
    if (--m_topic.m_saveBatchDepth > 0 || !m_topic.m_saveDeferred)
        return;
    m_topic.m_saveDeferred = false;
    // Runs at depth 0, so it is not put off again. The vault check is made anew here: if the vault
    // was switched during the batch and its store not loaded yet, the save is refused.
    m_topic.saveNovelSettings();
}
