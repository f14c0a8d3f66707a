// The growth card's view of the selected item (label, detail) and its
// actions: archiving, and the stand-ins of the workflow steps not built yet.

#include "app/AppModel.h"
#include "app/Clock.h"
#include "app/TextUnits.h"
#include "skills/SkillGrowthTopic.h"

namespace {

constexpr qsizetype kDetailBodyLength = 1200;

const QString kSaveFailedPrefix = QStringLiteral("成长队列保存失败：");

} // namespace

QString SkillGrowthTopic::skillGrowthItemLabel(const SkillGrowthItem &item)
{
    static const QString separator = QStringLiteral(" · ");
    return rawValue(item.destination) + separator + rawValue(item.status) + separator + item.title;
}

QString SkillGrowthTopic::skillGrowthGateSummary(const SkillGrowthItem &item)
{
    // Worked out only for an entry that carries none (value_or would build it every time).
    const SkillGrowthTrustManifest manifest =
        item.trustManifest ? *item.trustManifest : makeSkillGrowthTrustManifest(item);
    const QString risks =
        manifest.riskFlags.isEmpty() ? QStringLiteral("无阻塞风险") : manifest.riskFlags.join(QStringLiteral("；"));
    return manifest.reviewGate + QStringLiteral(" · 发布门禁：") + manifest.publicationGate +
           QStringLiteral(" · 回滚：") + manifest.rollbackPolicy + QStringLiteral(" · 风险：") + risks;
}

QString SkillGrowthTopic::skillGrowthSelectionDetail()
{
    const std::optional<SkillGrowthItem> selected = selectedSkillGrowthItem();
    if (!selected)
        return QStringLiteral("暂无待处理内容。自动成长遵循：先收集证据，再由 AI 提炼候选，最后确认加入 Skills 成长。");
    const SkillGrowthItem &item = *selected;
    const QString version = TextUnits::trimmed(item.publishedVersionID.value_or(QString()));
    const QString patch = TextUnits::trimmed(item.skillPatchID.value_or(QString()));
    const QString validation = item.validationSummary.value_or(QString());
    const QString summary = TextUnits::trimmed(item.aiSummary);
    const QStringList lines{
        QStringLiteral("目标：") + rawValue(item.destination),
        QStringLiteral("状态：") + rawValue(item.status),
        QStringLiteral("来源：") + item.source,
        QStringLiteral("证据：") + skillGrowthEvidenceLabel(item),
        QStringLiteral("成长门禁：") + skillGrowthGateSummary(item),
        QStringLiteral("反漂移：") +
            (item.driftAudit ? TextUnits::trimmed(*item.driftAudit) : skillGrowthGateText(item.destination)),
        QStringLiteral("回滚版本：") + (version.isEmpty() ? QStringLiteral("未加入") : version),
        QStringLiteral("SkillOpt：") + (patch.isEmpty() ? QStringLiteral("未绑定轨迹") : QStringLiteral("轨迹 ") + patch),
        QStringLiteral("验证：") + (TextUnits::isBlank(validation) ? QStringLiteral("未记录") : validation),
    };
    return lines.join(u'\n') + QStringLiteral("\n\n来源片段：\n") + skillGrowthSourceExcerpt(item) +
           QStringLiteral("\n\n") + TextUnits::graphemePrefix(summary.isEmpty() ? item.content : summary, kDetailBodyLength);
}

bool SkillGrowthTopic::upsertSkillGrowthItem(const SkillGrowthItem &item)
{
    skillGrowthQueue.modify([&item](SkillGrowthQueue &queue) {
        for (SkillGrowthItem &entry : queue.items) {
            if (entry.id == item.id) {
                entry = item;
                return;
            }
        }
        queue.items.prepend(item);
    });
    selectedSkillGrowthItemID = item.id;
    saveSkillGrowthQueue();
    return !skillGrowthStatus().startsWith(kSaveFailedPrefix);
}

void SkillGrowthTopic::archiveSelectedSkillGrowthItem()
{
    std::optional<SkillGrowthItem> selected = selectedSkillGrowthItem();
    if (!selected) {
        skillGrowthStatus = QStringLiteral("暂无可归档内容");
        return;
    }
    selected->status = SkillGrowthStatus::archived;
    selected->updatedAt = displayTimestampNow();
    // A failed save keeps its own line: the item is archived in memory only.
    if (upsertSkillGrowthItem(*selected))
        skillGrowthStatus = QStringLiteral("已归档成长项");
}

void SkillGrowthTopic::collectSkillGrowthEvidence(SkillGrowthDestination destination)
{
    skillGrowthStatus = QStringLiteral("收集") + rawValue(destination) + QStringLiteral("证据尚未接入，未加入成长队列");
}

void SkillGrowthTopic::refineSkillGrowthCandidates()
{
    if (!selectedSkillGrowthItem()) {
        skillGrowthStatus = QStringLiteral("暂无可提炼内容");
        return;
    }
    skillGrowthStatus = QStringLiteral("AI 提炼成长候选尚未接入，未发出请求");
}

void SkillGrowthTopic::publishSkillGrowthCandidate()
{
    const std::optional<SkillGrowthItem> selected = selectedSkillGrowthItem();
    if (!selected || selected->status != SkillGrowthStatus::candidate) {
        skillGrowthStatus = QStringLiteral("暂无候选可加入 Skills 成长");
        return;
    }
    skillGrowthStatus = QStringLiteral("加入 Skills 成长尚未接入，未改动规则文件");
}
