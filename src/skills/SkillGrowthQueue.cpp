// The skill growth queue: its two files, loading, saving, enqueueing and the
// status lines of the growth panel.

#include <algorithm>
#include <atomic>
#include <memory>

#include <QFileInfo>

#include "app/AppModel.h"
#include "app/AppPaths.h"
#include "app/BackgroundWriter.h"
#include "app/Hashing.h"
#include "app/JsonStore.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "skills/SkillGrowthTopic.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

namespace {

constexpr qsizetype kDefaultExcerptLength = 900;

const QString kVaultFileHeldBack = QStringLiteral("通用成长队列未写入，本书成长队列也未写入");
const QString kUnboundVaultItemsNote = QStringLiteral("本书成长项已保留在当前会话，尚未绑定 Vault");

bool isAppManaged(SkillGrowthDestination destination)
{
    return destination == SkillGrowthDestination::commonSkill;
}

double defaultDestinationWeight(SkillGrowthDestination destination)
{
    switch (destination) {
    case SkillGrowthDestination::commonSkill:
        return 0.78;
    case SkillGrowthDestination::personalStyle:
    case SkillGrowthDestination::deAIRules:
        return 1.0;
    case SkillGrowthDestination::projectSkill:
    case SkillGrowthDestination::projectMemory:
        break;
    }
    return 0.92;
}

// An empty list is not written where no file exists yet.
Result<JsonWriteOutcome> writeQueueFile(const QString &path, const QList<SkillGrowthItem> &items)
{
    if (items.isEmpty() && !QFileInfo::exists(path))
        return JsonWriteOutcome{};
    return writeJSONFile(SkillGrowthQueue{3, items}, path);
}

struct QueueScopes {
    QList<SkillGrowthItem> common;
    QList<SkillGrowthItem> vault;
};

// The entries of each file, each in queue order.
QueueScopes splitByScope(const QList<SkillGrowthItem> &items)
{
    QueueScopes scopes;
    for (const SkillGrowthItem &item : items)
        (isAppManaged(item.destination) ? scopes.common : scopes.vault).append(item);
    return scopes;
}

void flushPendingWrite(const QString &path)
{
    if (BackgroundWriter::isPending(path))
        BackgroundWriter::flush(path);
}

// Hands one file's entries to the background writer unless the file
// already holds them. Both writes of one save run on the writer thread, the
// general file's first; the vault file's is held back when that one failed.
void handOverQueueFile(SkillGrowthTopic &topic, const QString &path, QList<SkillGrowthItem> items,
                       SkillGrowthTopic::SkillGrowthQueueFileImage &image,
                       const std::shared_ptr<std::atomic_bool> &commonFailed, bool isCommon, quint64 save)
{
    if (image.valid && image.path == path && image.items == items)
        return;
    image = {path, items, true};
    BackgroundWriter::replaceStoreWith(
        path,
        [path, items = std::move(items), commonFailed, isCommon]() -> BackgroundWriter::Outcome {
            if (!isCommon && commonFailed->load())
                return failure(AppError{AppError::Code::Other, kVaultFileHeldBack});
            auto written = writeQueueFile(path, items);
            if (!written && isCommon)
                commonFailed->store(true);
            return written;
        },
        &topic, [&topic, path, save](const BackgroundWriter::Outcome &written) {
            if (path != topic.appManagedSkillGrowthQueueFile() && path != topic.vaultSkillGrowthQueueFile())
                return;
            if (!written) {
                // The file is not what the queue holds: the next save writes it again.
                for (SkillGrowthTopic::SkillGrowthQueueFileImage *kept :
                     {&topic.skillGrowthCommonFileImage, &topic.skillGrowthVaultFileImage}) {
                    if (kept->path == path)
                        kept->valid = false;
                }
                // The general file's own failure is the line to read.
                if (topic.skillGrowthQueueSaves.isNewest(save) && written.error().message != kVaultFileHeldBack)
                    topic.skillGrowthStatus = QStringLiteral("成长队列保存失败：") + written.error().message;
                return;
            }
            if (topic.skillGrowthQueueSaves.isNewest(save))
                topic.skillGrowthQueueLoadSignature = topic.skillGrowthQueueSignature();
            if (const QString note = keptCopyNote(*written); !note.isEmpty()) {
                topic.skillGrowthQueueKeptCopyNote += note;
                topic.skillGrowthStatus = topic.skillGrowthStatus() + note;
            }
        });
}

} // namespace

QString SkillGrowthTopic::appManagedSkillGrowthQueueFile() const
{
    return appSupportDirectory() + QStringLiteral("/skill_growth_queue.json");
}

QString SkillGrowthTopic::vaultSkillGrowthQueueFile() const
{
    return ProjectVaultPaths(model().vault().projectRoot()).skillGrowthQueueFile();
}

QString SkillGrowthTopic::skillGrowthQueueSignature() const
{
    return standardizedPath(model().vault().projectRoot()) + u'\n' +
           Hashing::fileSetFingerprint({appManagedSkillGrowthQueueFile(), vaultSkillGrowthQueueFile()});
}

void SkillGrowthTopic::loadSkillGrowthQueue(bool refreshStatus)
{
    // A save still on its way lands first (and stores its signature), so
    // the queue's own write is not read back as someone else's change.
    flushPendingWrite(appManagedSkillGrowthQueueFile());
    flushPendingWrite(vaultSkillGrowthQueueFile());
    // Book entries kept in a session without a vault never reach the vault now open.
    const bool dropsUnboundItems = skillGrowthHoldsUnboundVaultItems && model().vault().hasProjectRootConfigured();
    if (dropsUnboundItems) {
        skillGrowthQueueLoadSignature.clear();
        skillGrowthHoldsUnboundVaultItems = false;
    }
    const QString signature = skillGrowthQueueSignature();
    if (signature != skillGrowthQueueLoadSignature) {
        QList<SkillGrowthItem> items;
        QStringList failures;
        bool readable[2] = {true, true};
        const QString paths[2] = {appManagedSkillGrowthQueueFile(), vaultSkillGrowthQueueFile()};
        for (int k = 0; k < 2; ++k) {
            // A damaged file contributes nothing and is set aside by the first
            // save that would replace it.
            StoreRead<SkillGrowthQueue> read = readJsonStore<SkillGrowthQueue>(paths[k]);
            if (read.loaded())
                items += read.value.items;
            else if (read.unreadable())
                failures.append(read.error.message);
            readable[k] = !read.unreadable();
        }
        std::stable_sort(items.begin(), items.end(), [](const SkillGrowthItem &a, const SkillGrowthItem &b) {
            if (a.updatedAt != b.updatedAt)
                return a.updatedAt > b.updatedAt;
            return a.createdAt > b.createdAt;
        });
        skillGrowthQueue = SkillGrowthQueue{3, items};
        // What the files hold now: a save writes only a file whose entries
        // changed (a damaged one is always rewritten, and so set aside).
        QueueScopes scopes = splitByScope(items);
        skillGrowthCommonFileImage = {paths[0], std::move(scopes.common), readable[0]};
        skillGrowthVaultFileImage = {paths[1], std::move(scopes.vault), readable[1]};
        skillGrowthQueueReadFailure = failures.join(QStringLiteral("；"));
        skillGrowthQueueLoadSignature = skillGrowthQueueSignature();
    }
    ensureSkillGrowthSelection();
    if (!refreshStatus)
        return;
    refreshSkillGrowthStatus();
    if (!skillGrowthQueueReadFailure.isEmpty())
        skillGrowthStatus = QStringLiteral("成长队列读取失败：") + skillGrowthQueueReadFailure +
                            QStringLiteral("；原文件会在下次保存前另存保留");
    if (dropsUnboundItems)
        skillGrowthStatus = skillGrowthStatus() + QStringLiteral("；") + kUnboundVaultItemsNote +
                            QStringLiteral("，打开 Vault 后已丢弃");
}

Result<QString> SkillGrowthTopic::writeSkillGrowthQueueFiles()
{
    const QString commonPath = appManagedSkillGrowthQueueFile();
    const QString vaultPath = vaultSkillGrowthQueueFile();
    // Saves handed to the background writer land before this one.
    flushPendingWrite(commonPath);
    flushPendingWrite(vaultPath);
    QueueScopes scopes = splitByScope(skillGrowthQueue().items);

    QString notes;
    auto commonWritten = writeQueueFile(commonPath, scopes.common);
    if (!commonWritten)
        return failure(commonWritten.error());
    notes += keptCopyNote(*commonWritten);
    skillGrowthCommonFileImage = {commonPath, scopes.common, true};
    // Without a vault the root is a placeholder: book entries stay in this
    // session only and are dropped when a vault opens.
    skillGrowthHoldsUnboundVaultItems = !model().vault().hasProjectRootConfigured() && !scopes.vault.isEmpty();
    if (skillGrowthHoldsUnboundVaultItems)
        return QString(notes + QStringLiteral("；") + kUnboundVaultItemsNote);
    if (!model().vault().hasProjectRootConfigured() ||
        (!QFileInfo(model().vault().projectRoot()).isDir() && scopes.vault.isEmpty()))
        return notes;
    auto vaultWritten = writeQueueFile(vaultPath, scopes.vault);
    if (!vaultWritten)
        return failure(vaultWritten.error());
    notes += keptCopyNote(*vaultWritten);
    skillGrowthVaultFileImage = {vaultPath, std::move(scopes.vault), true};
    return notes;
}

void SkillGrowthTopic::saveSkillGrowthQueueNow()
{
    auto written = writeSkillGrowthQueueFiles();
    if (!written) {
        skillGrowthStatus = QStringLiteral("成长队列保存失败：") + written.error().message;
        return;
    }
    skillGrowthQueueLoadSignature = skillGrowthQueueSignature();
    skillGrowthQueueReadFailure.clear();
    skillGrowthQueueKeptCopyNote = *written;
    refreshSkillGrowthStatus();
    if (!written->isEmpty())
        skillGrowthStatus = skillGrowthStatus() + *written;
}

// Each file whose entries changed since the last save is encoded and written
// on the background writer's thread (atomically, so a kill leaves the old
// file or the new one), the general file before the vault's; a failed
// general file leaves the vault file unwritten. The status lines follow the
// queue in memory at once; a failure, or a damaged file set aside, is told
// when the write's outcome comes back.
void SkillGrowthTopic::saveSkillGrowthQueue()
{
    // A damaged file is set aside here and now, so the line can name the copy.
    if (!skillGrowthQueueReadFailure.isEmpty())
        return saveSkillGrowthQueueNow();
    VaultTopic &vault = model().vault();
    QueueScopes scopes = splitByScope(skillGrowthQueue().items);
    const quint64 save = skillGrowthQueueSaves.handOver();
    const auto commonFailed = std::make_shared<std::atomic_bool>(false);
    handOverQueueFile(*this, appManagedSkillGrowthQueueFile(), std::move(scopes.common), skillGrowthCommonFileImage,
                      commonFailed, true, save);
    skillGrowthHoldsUnboundVaultItems = !vault.hasProjectRootConfigured() && !scopes.vault.isEmpty();
    if (vault.hasProjectRootConfigured() && (QFileInfo(vault.projectRoot()).isDir() || !scopes.vault.isEmpty()))
        handOverQueueFile(*this, vaultSkillGrowthQueueFile(), std::move(scopes.vault), skillGrowthVaultFileImage,
                          commonFailed, false, save);
    skillGrowthQueueKeptCopyNote =
        skillGrowthHoldsUnboundVaultItems ? QString(QStringLiteral("；") + kUnboundVaultItemsNote) : QString();
    refreshSkillGrowthStatus();
    skillGrowthStatus = skillGrowthStatus() + skillGrowthQueueKeptCopyNote;
}

void SkillGrowthTopic::enqueueSkillGrowthItem(SkillGrowthDestination destination, const QString &title,
                                              const QString &source, const QString &content, const QString &aiSummary,
                                              SkillGrowthStatus status, const EnqueueOptions &options)
{
    SkillGrowthItem item;
    item.destination = destination;
    item.status = status;
    item.title = title;
    item.source = source;
    item.content = content;
    item.aiSummary = aiSummary;
    if (!options.evidenceKind) {
        item.evidenceKind = defaultEvidenceKind(destination);
        item.evidenceWeight = options.evidenceWeight.value_or(defaultDestinationWeight(destination));
    } else {
        item.evidenceKind = options.evidenceKind;
        item.evidenceWeight = options.evidenceWeight.value_or(defaultEvidenceWeight(*options.evidenceKind));
    }
    item.evidenceRefs = options.evidenceRefs.value_or(QStringList{source});
    item.sourceExcerpt =
        options.sourceExcerpt.value_or(TextUnits::graphemePrefix(TextUnits::trimmed(content), kDefaultExcerptLength));
    item.sourceChecksum = options.sourceChecksum.value_or(Hashing::sha256Hex(content).left(16));
    item.driftAudit = options.driftAudit.value_or(skillGrowthGateText(destination));
    item.id = newUpperUuidString();
    item.createdAt = displayTimestampNow();
    item.updatedAt = item.createdAt;
    item.trustManifest = makeSkillGrowthTrustManifest(item);

    skillGrowthQueue.modify([&item](SkillGrowthQueue &queue) { queue.items.prepend(item); });
    selectedSkillGrowthItemID = item.id;
    saveSkillGrowthQueue();
    // A failed save keeps its own line.
    if (skillGrowthStatus().startsWith(QStringLiteral("成长队列保存失败：")))
        return;
    skillGrowthStatus = (status == SkillGrowthStatus::candidate ? QStringLiteral("已生成成长候选：")
                                                                : QStringLiteral("已加入待提炼队列：")) +
                        rawValue(destination) + skillGrowthQueueKeptCopyNote;
}

QList<SkillGrowthItem> SkillGrowthTopic::pendingSkillGrowthItems() const
{
    QList<SkillGrowthItem> pending;
    for (const SkillGrowthItem &item : skillGrowthQueue().items) {
        if (item.status == SkillGrowthStatus::pendingAI || item.status == SkillGrowthStatus::candidate)
            pending.append(item);
    }
    return pending;
}

std::optional<SkillGrowthItem> SkillGrowthTopic::selectedSkillGrowthItem() const
{
    // The selected pending item, else the first pending one; the queue is
    // walked in place, not copied.
    const QString &selectedID = selectedSkillGrowthItemID();
    const SkillGrowthItem *first = nullptr;
    for (const SkillGrowthItem &item : skillGrowthQueue().items) {
        if (item.status != SkillGrowthStatus::pendingAI && item.status != SkillGrowthStatus::candidate)
            continue;
        if (item.id == selectedID)
            return item;
        if (!first)
            first = &item;
    }
    if (!first)
        return std::nullopt;
    return *first;
}

void SkillGrowthTopic::ensureSkillGrowthSelection()
{
    const std::optional<SkillGrowthItem> selected = selectedSkillGrowthItem();
    const QString id = selected ? selected->id : QString();
    if (id != selectedSkillGrowthItemID())
        selectedSkillGrowthItemID = id;
}

void SkillGrowthTopic::refreshSkillGrowthStatus()
{
    qsizetype waiting = 0;
    qsizetype candidates = 0;
    for (const SkillGrowthItem &item : skillGrowthQueue().items) {
        if (item.status == SkillGrowthStatus::pendingAI)
            ++waiting;
        else if (item.status == SkillGrowthStatus::candidate)
            ++candidates;
    }
    ensureSkillGrowthSelection();
    const qsizetype pending = waiting + candidates;
    skillGrowthStatus = pending > 0 ? QStringLiteral("成长队列：%1 条待处理，%2 条待 AI 提炼，%3 条候选待加入")
                                          .arg(pending)
                                          .arg(waiting)
                                          .arg(candidates)
                                    : QStringLiteral("暂无成长待办");
    skillGrowthCandidateStatus = candidates > 0 ? QStringLiteral("%1 条候选等待加入 Skills 成长").arg(candidates)
                                                : QStringLiteral("暂无候选规则");
}
