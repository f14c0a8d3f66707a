// The growth card's view of the selected item (label, detail) and its
// collecting the open editor's text under its destination's gate.

#include <QFileInfo>

#include "app/AppModel.h"
#include "app/Clock.h"
#include "app/DirectoryListing.h"
#include "app/Hashing.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "skills/SkillGrowthTopic.h"
#include "vault/VaultTopic.h"

namespace {

constexpr qsizetype kDetailBodyLength = 1200;
// Editor evidence is collected from 21 characters on, its first 12,000 kept.
constexpr qsizetype kShortestCollectedText = 21;
constexpr qsizetype kCollectedContentLength = 12000;
// The excerpt is stored beside the longer content as the evidence to show;
// skillGrowthSourceExcerpt cuts it again, to 700, when it is displayed.
constexpr qsizetype kCollectedExcerptLength = 900;

// upsertSkillGrowthItem recognises a failed save by this prefix in the status. The wording has to
// match the status that saving sets, or a failure would be reported as success.
const QString kSaveFailedPrefix = QStringLiteral("成长队列保存失败：");

} // namespace

QString SkillGrowthTopic::skillGrowthItemLabel(const SkillGrowthItem &item)
{
    static const QString separator = QStringLiteral(" · ");
    return rawValue(item.destination) + separator + rawValue(item.status) + separator + item.title;
}

// A manifest stored with the entry is shown as it stands and not brought up to date, so its gate
// texts describe the entry at the time the manifest was made.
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

// With nothing selected the card explains the workflow instead of staying empty. Missing version,
// patch and validation values get their own wording, and values of blanks alone count as missing.
QString SkillGrowthTopic::skillGrowthItemDetailText()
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
    // The AI summary stands in for the collected content as soon as it has any text. Either one is
    // cut to 1200 characters, so the card may show less than the entry holds.
    return lines.join(u'\n') + QStringLiteral("\n\n来源片段：\n") + skillGrowthSourceExcerpt(item) +
           QStringLiteral("\n\n") + TextUnits::graphemePrefix(summary.isEmpty() ? item.content : summary, kDetailBodyLength);
}

// An entry with a known id is replaced where it stands and keeps its place in the queue; a new one
// goes to the front. The result tells whether the save succeeded, while the change in memory and
// the new selection remain in both cases.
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

// True just for an open file inside the manuscript root whose handoff lacks finalization evidence.
// No open file, or one without a vault-relative path, gives false, and the style gate then lets
// the text through.
bool SkillGrowthTopic::selectedFileIsUnfinalizedChapter()
{
    const QString url = model().editor().selectedURL();
    if (url.isEmpty())
        return false;
    const QString relative = model().vault().vaultRelativePath(url);
    return !relative.isEmpty() && model().chapters().liesInManuscriptRoot(relative) && !isStableSourceFile(url);
}

// The destinations differ in what they do without an open file. General rules pass regardless, and
// style and de-AI rules refuse nothing but an unfinalized chapter, so loose editor text passes.
// Book rules and book memory demand a stable source, so loose text is refused.
SkillGrowthTopic::GateVerdict SkillGrowthTopic::skillGrowthCollectionGate(SkillGrowthDestination destination)
{
    const GateVerdict allowed{true, QStringLiteral("可以收集")};
    const QString url = model().editor().selectedURL();
    switch (destination) {
    case SkillGrowthDestination::commonSkill:
        return allowed;
    case SkillGrowthDestination::personalStyle:
    case SkillGrowthDestination::deAIRules:
        if (!selectedFileIsUnfinalizedChapter())
            return allowed;
        return {false, QStringLiteral("本书风格和去 AI 规则不要从未定稿正文直接学习；请先确认定稿，或使用人工版本对比。")};
    case SkillGrowthDestination::projectSkill:
        if (!url.isEmpty() && isStableSourceFile(url))
            return allowed;
        return {false, QStringLiteral("本书规则只从稳定来源收集：主纲要、Story Bible、项目规则文件或已定稿章节。")};
    case SkillGrowthDestination::projectMemory:
        break;
    }
    if (!url.isEmpty() && isStableSourceFile(url))
        return allowed;
    return {false, QStringLiteral("本书记忆只从已定稿章节、Story Bible、主纲要或已确认资料收集。请先确认定稿。")};
}

// Checks run from vault to gate to length, and the first that fails sets the status and ends the
// call with nothing queued. The entry starts as pendingAI, which skillGrowthPublicationGate
// refuses until it has become a candidate.
void SkillGrowthTopic::collectSkillGrowthFromEditor(SkillGrowthDestination destination)
{
    VaultTopic &vault = model().vault();
    // General rules live in the application's folder and need no vault.
    if (destination != SkillGrowthDestination::commonSkill &&
        (!vault.hasProjectRootConfigured() || !DirectoryListing::isDirectory(vault.projectRoot()))) {
        skillGrowthStatus = QStringLiteral("请先选择或创建当前小说 vault");
        return;
    }
    if (const GateVerdict gate = skillGrowthCollectionGate(destination); !gate.allowed) {
        skillGrowthStatus = gate.message;
        return;
    }
    // Trimmed before counting, so surrounding blanks cannot reach the minimum: 20 characters are
    // refused, 21 are accepted.
    const QString text = TextUnits::trimmed(model().editor().currentEditorPlainText());
    if (TextUnits::graphemeCount(text) < kShortestCollectedText) {
        skillGrowthStatus = QStringLiteral("当前编辑区内容太少，暂不收集");
        return;
    }
    const QString url = model().editor().selectedURL();
    const QString name = url.isEmpty() ? QStringLiteral("当前编辑区") : QFileInfo(url).completeBaseName();
    // The later gates judge the entry by this reference. A vault-relative path can be resolved and
    // checked again at publication, while the editor placeholder is one that
    // isStableEvidenceReference rejects.
    const QString reference = url.isEmpty() ? QStringLiteral("当前编辑区") : vault.vaultRelativePath(url);
    const SkillGrowthEvidenceKind kind = defaultEvidenceKind(destination);
    EnqueueOptions options;
    options.evidenceKind = kind;
    // The weight follows from the destination by way of the kind: personalStyle gives humanSample
    // and 1.0, projectSkill gives projectCanon and 0.92, commonSkill gives systemObservation and
    // 0.78.
    options.evidenceWeight = defaultEvidenceWeight(kind);
    options.evidenceRefs = QStringList{reference};
    options.sourceExcerpt = TextUnits::graphemePrefix(text, kCollectedExcerptLength);
    // Hashed over the whole trimmed text, not the stored part. Two texts that differ only after
    // the first 12,000 characters are stored with equal content but get different evidence IDs.
    options.sourceChecksum = Hashing::sha256Hex(text).left(16);
    options.driftAudit = skillGrowthGateText(destination);
    enqueueSkillGrowthItem(destination, rawValue(destination) + QStringLiteral(" · ") + name, reference,
                           TextUnits::graphemePrefix(text, kCollectedContentLength), QString(),
                           SkillGrowthStatus::pendingAI, options);
    // The writer's own text is also a sample of the book's style.
    if (destination == SkillGrowthDestination::personalStyle)
        recordUserStyleSample(text);
}
