// The skill growth queue: its two files, loading, saving, enqueueing and the
// status lines of the growth panel.

#include <algorithm>

#include <QFileInfo>

#include "app/AppModel.h"
#include "app/AppPaths.h"
#include "app/Hashing.h"
#include "app/JsonStore.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "skills/SkillGrowthTopic.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

namespace {

constexpr qsizetype kDefaultExcerptLength = 900;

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
        for (const QString &path : {appManagedSkillGrowthQueueFile(), vaultSkillGrowthQueueFile()}) {
            // A damaged file contributes nothing and is set aside by the first
            // save that would replace it.
            StoreRead<SkillGrowthQueue> read = readJsonStore<SkillGrowthQueue>(path);
            if (read.loaded())
                items += read.value.items;
            else if (read.unreadable())
                failures.append(read.error.message);
        }
        std::stable_sort(items.begin(), items.end(), [](const SkillGrowthItem &a, const SkillGrowthItem &b) {
            if (a.updatedAt != b.updatedAt)
                return a.updatedAt > b.updatedAt;
            return a.createdAt > b.createdAt;
        });
        skillGrowthQueue = SkillGrowthQueue{3, items};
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
    QList<SkillGrowthItem> common;
    QList<SkillGrowthItem> vaultItems;
    for (const SkillGrowthItem &item : skillGrowthQueue().items)
        (isAppManaged(item.destination) ? common : vaultItems).append(item);

    QString notes;
    auto commonWritten = writeQueueFile(appManagedSkillGrowthQueueFile(), common);
    if (!commonWritten)
        return failure(commonWritten.error());
    notes += keptCopyNote(*commonWritten);
    // Without a vault the root is a placeholder: book entries stay in this
    // session only and are dropped when a vault opens.
    skillGrowthHoldsUnboundVaultItems = !model().vault().hasProjectRootConfigured() && !vaultItems.isEmpty();
    if (skillGrowthHoldsUnboundVaultItems)
        return QString(notes + QStringLiteral("；") + kUnboundVaultItemsNote);
    if (!model().vault().hasProjectRootConfigured() ||
        (!QFileInfo(model().vault().projectRoot()).isDir() && vaultItems.isEmpty()))
        return notes;
    auto vaultWritten = writeQueueFile(vaultSkillGrowthQueueFile(), vaultItems);
    if (!vaultWritten)
        return failure(vaultWritten.error());
    notes += keptCopyNote(*vaultWritten);
    return notes;
}

void SkillGrowthTopic::saveSkillGrowthQueue()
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
