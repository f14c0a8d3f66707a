#include "intelligence/SemanticIndexRefresh.h"

#include <algorithm>

#include <QFileInfo>
#include <QMutex>

#include "app/AppModel.h"
#include "app/FileContentCache.h"
#include "app/JsonStore.h"
#include "app/Sha256Stream.h"
#include "app/ShellTopic.h"
#include "app/TaskStarter.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "intelligence/IntelligenceTopic.h"
#include "intelligence/ProjectSemanticIndexService.h"
#include "intelligence/SemanticIndexFile.h"
#include "intelligence/StoredSemanticIndex.h"
#include "intelligence/VaultSearchSources.h"
#include "platform/UserPrompt.h"
#include "research/ResearchTopic.h"
#include "settings/NovelSettingsTopic.h"
#include "vault/HardCanon.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

namespace SemanticIndexRefresh {

namespace {

// Notes of the vault's file cache: the inputs the index file was written
// from, and the stamp the file had right after that write.
const QString kInputsNote = QStringLiteral("semanticIndexInputs");
const QString kFileNote = QStringLiteral("semanticIndexFile");
// The file's header (its fields but the entries), so an open whose inputs
// match can say what the index holds without reading it.
const QString kHeaderNote = QStringLiteral("semanticIndexHeader");
// Moves on whenever the build's rules change, so an index of older rules is
// rebuilt.
constexpr char kBuildRules[] = "semantic-index-build 1";

QMutex &indexFileMutex()
{
    static QMutex mutex;
    return mutex;
}

template <typename T>
void addEncoded(Hashing::Sha256Stream &hash, const T &value)
{
    json::WriteContext context;
    context.layout = json::Layout::Unindented;
    hash.add(json::encodeLaidOut(value, context));
    hash.addAscii('\n');
}

// The index's own record without its entries, in the file's form.
QString headerNote(const ProjectSemanticIndex &index)
{
    ProjectSemanticIndex header = index;
    header.entries.clear();
    json::WriteContext context;
    context.layout = json::Layout::Unindented;
    const QByteArray bytes = json::encodeLaidOut(header, context);
    return context.error ? QString() : QString::fromUtf8(bytes);
}

// The header a note holds; none for a note of another form or an index
// without entries (none is ever stored).
std::optional<ProjectSemanticIndex> headerFromNote(const std::optional<QString> &note)
{
    if (!note || note->isEmpty())
        return std::nullopt;
    std::optional<ProjectSemanticIndex> header = decodeSemanticIndexQuickly(note->toUtf8());
    if (!header || !header->entries.isEmpty() || header->entryCount <= 0)
        return std::nullopt;
    return header;
}

} // namespace

ProjectSemanticIndex emptyIndex(const QString &root)
{
    ProjectSemanticIndex index;
    index.projectName = QFileInfo(root).fileName();
    return index;
}

bool vaultIsPresent(const QString &root)
{
    return !root.isEmpty() && QFileInfo(root).isDir();
}

ProjectSemanticIndex buildScopedIndex(const QString &root, const ResearchLibraryStore &research,
                                      const NovelSettingsStore &settings,
                                      const std::optional<QSet<QString>> &hardCanonPaths)
{
    return restrictSemanticIndexToHardCanon(ProjectSemanticIndexService::buildIndex(root, research, settings),
                                            hardCanonPaths);
}

Status writeIndexFile(const QString &root, const ProjectSemanticIndex &index)
{
    auto written = writeSemanticIndexFile(index, ProjectVaultPaths(root).semanticIndexFile());
    if (!written)
        return failure(written.error());
    return {};
}

QString indexInputs(const QString &root, const ResearchLibraryStore &research, const NovelSettingsStore &settings,
                    const std::optional<QSet<QString>> &hardCanonPaths, bool *settled,
                    VaultSearchSources::SharedWalk *walk)
{
    bool allSettled = true;
    qint64 lastChange = 0; // of the stamps not settled
    const auto addStamp = [&](Hashing::Sha256Stream &hash, const std::optional<FileStamp> &stamp) {
        hash.addText(stamp ? stamp->text() : QStringLiteral("-"));
        hash.addAscii('\n');
        if (stamp && !stamp->isSettled()) {
            allSettled = false;
            lastChange = std::max(lastChange, stamp->changedNs);
        }
    };
    Hashing::Sha256Stream hash;
    hash.add(kBuildRules);
    hash.addAscii('\n');
    hash.addText(lastPathComponent(standardizedPath(root)));
    hash.addAscii('\n');
    const QList<VaultSearchSources::StampedSearchableFile> files =
        walk && walk->root() == root ? walk->files() : VaultSearchSources::vaultSearchableFilesWithStamps(root);
    for (const VaultSearchSources::StampedSearchableFile &file : files) {
        hash.addText(file.file.relativePath);
        hash.addAscii('\t');
        addStamp(hash, file.stamp);
    }
    hash.addAscii('\f');
    addEncoded(hash, settings.items);
    addEncoded(hash, research.items);
    for (const ResearchItem &item : research.items) {
        const QString relative = TextUnits::trimmed(item.extractedTextRelativePath);
        const QString text = relative.isEmpty() ? QString() : resolveStoredVaultPath(root, relative);
        addStamp(hash, text.isEmpty() ? std::nullopt : fileStampOf(text));
    }
    hash.addAscii('\f');
    if (hardCanonPaths) {
        QStringList paths(hardCanonPaths->cbegin(), hardCanonPaths->cend());
        paths.sort();
        hash.addAscii('+');
        for (const QString &path : std::as_const(paths)) {
            hash.addText(path);
            hash.addAscii('\n');
        }
    }
    // Files the open has just written (its style pack) settle before the
    // build reads them: the inputs are kept at once, and the next launch
    // takes the index as it stands.
    if (!allSettled && FileStamp::waitUntilSettled(lastChange))
        allSettled = true;
    if (settled)
        *settled = allSettled;
    return hash.finishHex();
}

std::optional<StoredIndex> storedIndexFor(const QString &root, const QString &inputs)
{
    if (inputs.isEmpty())
        return std::nullopt;
    const QString file = ProjectVaultPaths(root).semanticIndexFile();
    const std::shared_ptr<FileContentCache> cache = FileContentCache::forVault(root);
    {
        QMutexLocker lock(&indexFileMutex());
        if (cache->note(kInputsNote) != inputs || cache->note(kFileNote) != fileStampTextOf(file))
            return std::nullopt;
        if (std::optional<ProjectSemanticIndex> header = headerFromNote(cache->note(kHeaderNote))) {
            StoredIndex stored;
            stored.index = *header;
            stored.file = std::make_shared<StoredSemanticIndex>(root, std::move(*header));
            return stored;
        }
    }
    // A file noted before its header was: read whole this once, its header
    // noted for the next open.
    std::optional<ProjectSemanticIndex> read = readStoredSemanticIndex(root);
    if (!read)
        return std::nullopt;
    {
        QMutexLocker lock(&indexFileMutex());
        if (cache->note(kFileNote) == fileStampTextOf(file))
            cache->setNote(kHeaderNote, headerNote(*read));
    }
    (void)cache->saveIfChanged();
    return StoredIndex{std::move(*read), {}};
}

Status writeIndexFileFrom(const QString &root, const ProjectSemanticIndex &index, const QString &inputs, bool settled)
{
    const QString file = ProjectVaultPaths(root).semanticIndexFile();
    const std::shared_ptr<FileContentCache> cache = FileContentCache::forVault(root);
    Status written;
    {
        QMutexLocker lock(&indexFileMutex());
        written = writeIndexFile(root, index);
        const std::optional<FileStamp> stamp = fileStampOf(file);
        if (written && settled && !inputs.isEmpty() && stamp) {
            cache->setNote(kInputsNote, inputs);
            cache->setNote(kFileNote, stamp->text());
            cache->setNote(kHeaderNote, headerNote(index));
        } else {
            cache->setNote(kInputsNote, QString());
        }
    }
    // Kept for the next launch; a cache that cannot be written only costs
    // that launch a rebuild.
    (void)cache->saveIfChanged();
    return written;
}

void publishIndex(Published<ProjectSemanticIndex> &published, ProjectSemanticIndex index)
{
    ProjectSemanticIndex previous = published();
    published = std::move(index);
    releaseOnPool(std::move(previous));
}

QString writtenLine(const ProjectSemanticIndex &index, const QString &tail)
{
    return QString::number(index.entryCount) + QStringLiteral(" 条上下文 · ") + QString::number(index.vocabularyCount) +
           QStringLiteral(" 个词元 · ") + kIndexFileName + QStringLiteral(" · ") + tail;
}

} // namespace SemanticIndexRefresh

using namespace SemanticIndexRefresh;

void IntelligenceTopic::refreshProjectSemanticIndexInBackground(const QString &reason,
                                                                std::shared_ptr<VaultSearchSources::SharedWalk> walk)
{
    const QString root = model().vault().projectRoot();
    if (!vaultIsPresent(root)) {
        ++projectSemanticIndexRebuildGeneration;
        adoptProjectSemanticIndex(emptyIndex(root));
        projectSemanticIndexStatus = QStringLiteral("未选择 vault");
        return;
    }
    const int generation = ++projectSemanticIndexRebuildGeneration;
    const ResearchLibraryStore research = model().research().researchLibrary();
    const NovelSettingsStore settings = model().novelSettings().novelSettings();
    const std::optional<QSet<QString>> hardCanon = activeHardCanonRelativePaths();
    projectSemanticIndexStatus = QStringLiteral("正在后台刷新上下文索引...");

    struct Outcome {
        ProjectSemanticIndex index;
        std::shared_ptr<StoredSemanticIndex> stored;
        QString status;
    };
    const std::function<void()> gate = backgroundJobGate;
    startDetachedTask<Outcome>(
        this,
        [root, research, settings, hardCanon, reason, gate, walk = std::move(walk)](const TaskHandle &) {
            if (gate)
                gate();
            const QString written = QStringLiteral("已后台更新上下文索引 · ");
            // Taken before anything is read: a file changed during the build
            // gives other inputs next time.
            bool settled = false;
            const QString inputs = indexInputs(root, research, settings, hardCanon, &settled, walk.get());
            // The stored file is the index these inputs build: it is
            // published as it stands (its entries left in the file until a
            // search asks) and nothing is written.
            if (std::optional<StoredIndex> stored = storedIndexFor(root, inputs)) {
                Outcome outcome{std::move(stored->index), std::move(stored->file), QString()};
                outcome.status = written + writtenLine(outcome.index, reason);
                return outcome;
            }
            Outcome outcome{buildScopedIndex(root, research, settings, hardCanon), {}, QString()};
            // The file is written before the generation is looked at, so a
            // superseded refresh still leaves its index on disk.
            const Status write = writeIndexFileFrom(root, outcome.index, inputs, settled);
            if (write)
                outcome.status = written + writtenLine(outcome.index, reason);
            else
                outcome.status = QStringLiteral("上下文索引后台写入失败：") + write.error().message;
            return outcome;
        },
        [this, generation, root](Outcome outcome) {
            if (generation != projectSemanticIndexRebuildGeneration ||
                standardizedPath(model().vault().projectRoot()) != standardizedPath(root)) {
                releaseOnPool(std::move(outcome.index));
                return;
            }
            adoptProjectSemanticIndex(std::move(outcome.index), std::move(outcome.stored));
            projectSemanticIndexStatus = outcome.status;
        },
        // Its own pool at background priority: a rebuild takes seconds of
        // every core it may use, and the window must not wait for any of it.
        TaskPriority::background);
}

void IntelligenceTopic::adoptProjectSemanticIndex(ProjectSemanticIndex index,
                                                  std::shared_ptr<StoredSemanticIndex> stored)
{
    // The handle first: whoever the publication wakes takes both together.
    storedProjectSemanticIndex = std::move(stored);
    publishIndex(projectSemanticIndex, std::move(index));
}

void IntelligenceTopic::rebuildProjectSemanticIndex()
{
    ++projectSemanticIndexRebuildGeneration;
    const QString root = model().vault().projectRoot();
    if (!vaultIsPresent(root)) {
        adoptProjectSemanticIndex(emptyIndex(root));
        projectSemanticIndexStatus = QStringLiteral("未选择 vault");
        return;
    }
    adoptProjectSemanticIndex(buildScopedIndex(root, model().research().researchLibrary(),
                                               model().novelSettings().novelSettings(),
                                               activeHardCanonRelativePaths()));
    if (const Status written = writeIndexFile(root, projectSemanticIndex()); !written) {
        projectSemanticIndexStatus = QStringLiteral("检索索引写入失败：") + written.error().message;
        return;
    }
    projectSemanticIndexStatus =
        QStringLiteral("已更新检索索引 · ") + writtenLine(projectSemanticIndex(), QStringLiteral("本地上下文索引"));
    model().shell().statusText = QStringLiteral("检索索引已更新");
}

void IntelligenceTopic::openProjectSemanticIndexFile()
{
    const QString file = ProjectVaultPaths(model().vault().projectRoot()).semanticIndexFile();
    if (!QFileInfo::exists(file))
        rebuildProjectSemanticIndex();
    if (!QFileInfo(file).isFile())
        return;
    model().userPrompt().openWithDefaultApplication(file);
}
