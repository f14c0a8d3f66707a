// The skill optimizer's store file: loading, saving and the status line.

#include <QFileInfo>

#include "app/AppModel.h"
#include "app/Hashing.h"
#include "app/JsonStore.h"
#include "skills/SkillGrowthTopic.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

namespace {

// Saving cuts both lists at the back to these sizes, so the entries at the front survive: of 163
// patches, the last three go.
constexpr qsizetype kKeptPatches = 160;
constexpr qsizetype kKeptRejectedEntries = 80;

} // namespace

QString SkillGrowthTopic::skillOptimizerFile() const
{
    return ProjectVaultPaths(model().vault().projectRoot()).skillOptimizerFile();
}

// Fingerprint of the store file as it stands on disk now. Loading compares it with the one kept
// from the last load or save to tell whether the file has to be read again.
QString SkillGrowthTopic::skillOptimizerFileSignature() const
{
    return Hashing::fileSetFingerprint({skillOptimizerFile()});
}

void SkillGrowthTopic::loadSkillOptimizer()
{
    if (!model().vault().hasProjectRootConfigured()) {
        skillOptimizationStore = SkillOptimizationStore{};
        skillOptimizerStatus = QStringLiteral("Skill Optimizer 等待绑定 Vault");
        skillOptimizationStoreLoadSignature = skillOptimizerFileSignature();
        return;
    }
    // Taken before the read, so that a write landing during the read leaves a different
    // fingerprint behind and the next load reads again.
    const QString signature = skillOptimizerFileSignature();
    if (signature == skillOptimizationStoreLoadSignature)
        return;
    const QString path = skillOptimizerFile();
    StoreRead<SkillOptimizationStore> read = readJsonStore<SkillOptimizationStore>(path);
    if (read.loaded()) {
        skillOptimizationStore = std::move(read.value);
        refreshSkillOptimizerStatus();
    } else if (read.missing()) {
        skillOptimizationStore = SkillOptimizationStore{};
        skillOptimizerStatus = QStringLiteral("Skill Optimizer 已待命");
    } else {
        // The earlier patches stay on disk: the damaged file is set aside now,
        // so the next save starts a new file beside it.
        skillOptimizationStore = SkillOptimizationStore{};
        QString line = QStringLiteral("Skill Optimizer 读取失败：") + read.error.message;
        auto aside = setAsideUnreadableFile(path);
        if (aside) {
            line += QStringLiteral("；原文件已另存为 ") + QFileInfo(*aside).fileName();
            // The damaged file has just moved away, so the fingerprint is taken anew; the earlier
            // one would no longer match and would make the next load read again.
            skillOptimizationStoreLoadSignature = skillOptimizerFileSignature();
        } else {
            line += QStringLiteral("；原文件会在下次保存前另存保留");
            // The damaged file is still in place, so its own fingerprint is kept: later loads skip
            // it until it changes, and the failure message stays visible.
            skillOptimizationStoreLoadSignature = signature;
        }
        skillOptimizerStatus = line;
        return;
    }
    skillOptimizationStoreLoadSignature = signature;
}

void SkillGrowthTopic::saveSkillOptimizer()
{
    // Without a vault there is nowhere to write. The store stays in memory as it is, neither
    // trimmed nor stamped.
    if (!model().vault().hasProjectRootConfigured()) {
        skillOptimizerStatus = QStringLiteral("Skill Optimizer 已保留在当前会话，尚未绑定 Vault");
        return;
    }
    // Trims and stamps the store in memory before the write, so both stay in effect even when the
    // write then fails.
    skillOptimizationStore.modify([](SkillOptimizationStore &store) {
        store.updatedAt = displayTimestampNow();
        if (store.patches.size() > kKeptPatches)
            store.patches.resize(kKeptPatches);
        if (store.rejectedPatchBuffer.size() > kKeptRejectedEntries)
            store.rejectedPatchBuffer.resize(kKeptRejectedEntries);
    });
    auto written = writeJSONFile(skillOptimizationStore(), skillOptimizerFile());
    if (!written) {
        skillOptimizerStatus = QStringLiteral("Skill Optimizer 保存失败：") + written.error().message;
        return;
    }
    // Without this the next load would take the program's own write for an outside change and
    // replace the store in memory.
    skillOptimizationStoreLoadSignature = skillOptimizerFileSignature();
    refreshSkillOptimizerStatus();
    // Comes after the refresh, which replaces the whole status line and would wipe the note.
    if (const QString note = keptCopyNote(*written); !note.isEmpty())
        skillOptimizerStatus = skillOptimizerStatus() + note;
}

void SkillGrowthTopic::refreshSkillOptimizerStatus()
{
    const SkillOptimizationStore &store = skillOptimizationStore();
    // Patches with another decision appear in no count here; the second number comes from the
    // rejected buffer instead.
    const auto accepted = std::count_if(store.patches.cbegin(), store.patches.cend(), [](const SkillPatch &patch) {
        return patch.gateDecision == SkillPatchGateDecision::accepted;
    });
    skillOptimizerStatus = QStringLiteral("Skill Optimizer：%1 条已验证轨迹，%2 条拒绝反馈，%3 条慢层指导")
                               .arg(accepted)
                               .arg(store.rejectedPatchBuffer.size())
                               .arg(store.slowGuidance.size());
}
