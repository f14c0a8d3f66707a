// The gates of the skill growth queue: where evidence may come from, what an
// entry's evidence weighs, its trust manifest and its publication gate.

#include <algorithm>

#include "app/AppModel.h"
#include "app/Hashing.h"
#include "app/TextFile.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChaptersTopic.h"
#include "memory/ChapterHandoff.h"
#include "memory/FinalizationEvidence.h"
#include "skills/SkillGrowthTopic.h"
#include "vault/VaultTopic.h"

namespace {

constexpr qsizetype kSourceExcerptLength = 700;
// Divides the default weights: 0.78, 0.92 and 1.0 count as high, while 0.62 for research
// references and 0.38 for AI output do not.
constexpr double kHighWeight = 0.75;

// Written without a trailing slash, so a caller that means the contents of the folder has to add
// one.
const QString kOutlineFolder = QStringLiteral("00_大纲与设定");

} // namespace

// This wording is stored as the drift audit of collected entries and is the fallback for entries
// without one. Changing it leaves the text of entries already queued as it was.
QString SkillGrowthTopic::skillGrowthGateText(SkillGrowthDestination destination)
{
    switch (destination) {
    case SkillGrowthDestination::commonSkill:
        return QStringLiteral("只允许沉淀题材中立、跨项目可复用的软件级写作方法；不得写入个人文风、人物名、世界观、组织"
                              "名、地名或本书 canon。");
    case SkillGrowthDestination::personalStyle:
    case SkillGrowthDestination::deAIRules:
        return QStringLiteral("只服务当前 vault 的本书风格；可以保留本书写作习惯和去 AI 规则，但不能越过主纲要、Story "
                              "Bible 和本书规则包。人工样本权重高于 AI 提炼。");
    case SkillGrowthDestination::projectSkill:
        return QStringLiteral("只服务当前 vault；可以写本书专名，但不能覆盖主纲要、Story Bible 和章节细纲。");
    case SkillGrowthDestination::projectMemory:
        break;
    }
    return QStringLiteral("只记录已确认或待确认的本书状态；AI 推断必须保留为候选，不自动升格为 canon。");
}

// The two project destinations leave the switch by break and share the final return, so both count
// as projectCanon.
SkillGrowthEvidenceKind SkillGrowthTopic::defaultEvidenceKind(SkillGrowthDestination destination)
{
    switch (destination) {
    case SkillGrowthDestination::commonSkill:
        return SkillGrowthEvidenceKind::systemObservation;
    case SkillGrowthDestination::personalStyle:
        return SkillGrowthEvidenceKind::humanSample;
    case SkillGrowthDestination::deAIRules:
        return SkillGrowthEvidenceKind::humanRevision;
    case SkillGrowthDestination::projectSkill:
    case SkillGrowthDestination::projectMemory:
        break;
    }
    return SkillGrowthEvidenceKind::projectCanon;
}

// Ranks evidence from human work down to AI output. The values matter relative to kHighWeight:
// systemObservation lies just above it at 0.78, so lowering that default below 0.75 would flag
// general rules as weakly supported.
double SkillGrowthTopic::defaultEvidenceWeight(SkillGrowthEvidenceKind kind)
{
    switch (kind) {
    case SkillGrowthEvidenceKind::humanSample:
    case SkillGrowthEvidenceKind::humanRevision:
        return 1.0;
    case SkillGrowthEvidenceKind::projectCanon:
        return 0.92;
    case SkillGrowthEvidenceKind::researchReference:
        return 0.62;
    case SkillGrowthEvidenceKind::aiOutput:
        return 0.38;
    case SkillGrowthEvidenceKind::systemObservation:
        break;
    }
    return 0.78;
}

// A kind stored with the entry wins over the one its destination suggests, so an entry marked
// aiOutput stays so wherever it is headed.
SkillGrowthEvidenceKind SkillGrowthTopic::effectiveEvidenceKind(const SkillGrowthItem &item)
{
    return item.evidenceKind.value_or(defaultEvidenceKind(item.destination));
}

// Brings a stored weight into the range 0 to 1: 1.4 becomes 1, and -0.2 becomes 0. Without a
// stored weight the default follows the effective kind, so an aiOutput entry gets 0.38 even when
// its destination would suggest more.
double SkillGrowthTopic::effectiveEvidenceWeight(const SkillGrowthItem &item)
{
    const double weight = item.evidenceWeight.value_or(defaultEvidenceWeight(effectiveEvidenceKind(item)));
    // The negated form matters: every comparison with NaN is false, so testing for weight <= 0
    // would let NaN through.
    if (!(weight > 0)) // also NaN
        return 0;
    return std::min(weight, 1.0);
}

// Puts the entry's own source first unless the references already name it. Source A with
// references [B] gives [A, B]; source A with [A] stays [A]. The comparison is exact, so two
// spellings of one path count as two sources.
QStringList SkillGrowthTopic::skillGrowthEvidenceSources(const SkillGrowthItem &item)
{
    QStringList sources = item.evidenceRefs.value_or(QStringList());
    if (!TextUnits::isBlank(item.source) && !sources.contains(item.source))
        sources.prepend(item.source);
    return sources;
}

// Prefers the checksum taken at collection, which covers the full text. The fallback hashes the
// stored content, which may have been cut, so the two need not agree for the same source text.
QString SkillGrowthTopic::skillGrowthEvidenceID(const SkillGrowthItem &item)
{
    const QString checksum = TextUnits::trimmed(item.sourceChecksum.value_or(QString()));
    if (!checksum.isEmpty())
        return checksum.left(16);
    return Hashing::sha256Hex(item.content).left(16);
}

// A personalStyle entry with default values and one reference equal to its source reads as weight
// 1.00/1.00 with 1 piece of evidence.
QString SkillGrowthTopic::skillGrowthEvidenceLabel(const SkillGrowthItem &item)
{
    return rawValue(effectiveEvidenceKind(item)) + QStringLiteral(" · 权重 ") +
           QString::number(effectiveEvidenceWeight(item), 'f', 2) + QStringLiteral("/1.00 · 证据 ") +
           QString::number(skillGrowthEvidenceSources(item).size()) + QStringLiteral(" 条 · ID ") +
           skillGrowthEvidenceID(item);
}

// A blank excerpt is replaced by the content, so the result is empty only when both are blank.
// skillGrowthPublicationGate relies on this to detect an entry without evidence.
QString SkillGrowthTopic::skillGrowthSourceExcerpt(const SkillGrowthItem &item)
{
    QString excerpt = TextUnits::trimmed(item.sourceExcerpt.value_or(QString()));
    if (excerpt.isEmpty())
        excerpt = TextUnits::trimmed(item.content);
    return TextUnits::graphemePrefix(excerpt, kSourceExcerptLength);
}

QString SkillGrowthTopic::skillGrowthDriftAuditText(const SkillGrowthItem &item)
{
    const QString stored = item.driftAudit.value_or(QString());
    return TextUnits::isBlank(stored) ? skillGrowthGateText(item.destination) : stored;
}

// The summary is returned trimmed, the content unchanged; a summary of blanks alone counts as
// none.
QString SkillGrowthTopic::skillGrowthCandidateText(const SkillGrowthItem &item)
{
    const QString summary = TextUnits::trimmed(item.aiSummary);
    return summary.isEmpty() ? item.content : summary;
}

// Outline, settings and skills folders are stable by location alone. A manuscript chapter is
// stable only when its handoff file can be read and records a manual finalization, so a missing
// handoff means not finalized.
bool SkillGrowthTopic::isStableSourceFile(const QString &url)
{
    const QString relative = model().vault().vaultRelativePath(url);
    // The folder itself or a path below it matches. The added slash keeps out a sibling folder
    // whose name merely begins the same way.
    if (relative == kOutlineFolder || relative.startsWith(kOutlineFolder + u'/') ||
        relative.startsWith(QStringLiteral(".norvelle/settings/")) || relative.startsWith(QStringLiteral("skills/")) ||
        relative.startsWith(QStringLiteral(".skills/")))
        return true;
    if (relative.isEmpty())
        return false;
    ChaptersTopic &chapters = model().chapters();
    if (!chapters.liesInManuscriptRoot(relative))
        return false;
    // Read from disk at each call, so the answer follows the handoff's present state, and checking
    // a list of chapters may read one handoff for each.
    const QString handoff = chapterHandoffFileURL(url, chapters.currentChapterContext());
    auto text = TextFile::readUtf8(handoff);
    return text && isManualFinalizationEvidence(*text);
}

// Works on stored reference text rather than on an open file. The editor placeholder never counts
// as stable; the two accepted phrases are names and not paths, so they have to be tested before
// the reference is resolved as a path.
bool SkillGrowthTopic::isStableEvidenceReference(const QString &text)
{
    const QString reference = TextUnits::trimmed(text);
    if (reference.isEmpty() || reference == u"当前编辑区")
        return false;
    if (reference == u"Story Bible" || reference.contains(QStringLiteral("已吸收资料")))
        return true;
    // A stored reference is used only while it names a place inside the vault.
    const QString path = resolveStoredVaultPath(model().vault().projectRoot(), reference);
    return !path.isEmpty() && isStableSourceFile(path);
}

// Takes the reference as a vault-relative path and asks only where it lies, not whether the
// chapter is finalized. Callers pair it with isStableEvidenceReference for that.
bool SkillGrowthTopic::isManuscriptReference(const QString &text)
{
    const QString reference = TextUnits::trimmed(text);
    return !reference.isEmpty() && model().chapters().liesInManuscriptRoot(reference);
}

// Serves the warning against book-specific material in general rules. The Story Bible is found
// anywhere in the reference and in any letter case, which is looser than the exact match in
// isStableEvidenceReference.
bool SkillGrowthTopic::isProjectSpecificReference(const QString &text)
{
    const QString reference = TextUnits::trimmed(text);
    if (reference.isEmpty())
        return false;
    return model().chapters().liesInManuscriptRoot(reference) || reference.startsWith(kOutlineFolder) ||
           reference.contains(QStringLiteral("Story Bible"), Qt::CaseInsensitive);
}

// Records how the entry stands at this moment. The publication rules are evaluated only for a
// candidate; other states get fixed wording. Risk flags are gathered for every state, and they
// inform the reader without blocking, since skillGrowthPublicationGate makes its own checks.
SkillGrowthTrustManifest SkillGrowthTopic::makeSkillGrowthTrustManifest(const SkillGrowthItem &item,
                                                                        const std::optional<QString> &candidateText)
{
    // A caller can pass a text that is not stored in the entry yet and have the gate judge that
    // one.
    const QString candidate = candidateText.value_or(skillGrowthCandidateText(item));
    const QString label = skillGrowthEvidenceLabel(item);
    SkillGrowthTrustManifest manifest;
    manifest.schemaVersion = 1;
    manifest.collectionGate = QStringLiteral("来源：") + item.source + QStringLiteral(" · ") + label;
    switch (item.status) {
    case SkillGrowthStatus::published:
        manifest.publicationGate = QStringLiteral("已发布，保留回滚记录。");
        break;
    case SkillGrowthStatus::pendingAI:
    case SkillGrowthStatus::archived:
        manifest.publicationGate = QStringLiteral("尚未进入候选，不能发布。");
        break;
    case SkillGrowthStatus::candidate:
        manifest.publicationGate = skillGrowthPublicationGate(item, candidate).message;
        break;
    }
    manifest.evidenceSummary = label;

    const QStringList sources = skillGrowthEvidenceSources(item);
    QStringList manuscriptSources;
    for (const QString &source : sources) {
        if (isManuscriptReference(source))
            manuscriptSources.append(source);
    }
    QStringList flags;
    if (effectiveEvidenceKind(item) == SkillGrowthEvidenceKind::aiOutput)
        flags.append(QStringLiteral("AI 输出不能自证"));
    if (effectiveEvidenceWeight(item) < kHighWeight)
        flags.append(QStringLiteral("证据权重偏低"));
    // One stable chapter is enough to avoid the flag: with two chapters cited and one of them
    // finalized, none is raised.
    if (!manuscriptSources.isEmpty() &&
        std::none_of(manuscriptSources.cbegin(), manuscriptSources.cend(),
                     [this](const QString &source) { return isStableEvidenceReference(source); }))
        flags.append(QStringLiteral("引用未定稿正文"));
    if (item.destination == SkillGrowthDestination::commonSkill &&
        std::any_of(sources.cbegin(), sources.cend(),
                    [this](const QString &source) { return isProjectSpecificReference(source); }))
        flags.append(QStringLiteral("通用层不得混入项目专名"));
    // Drops blanks and repeats while keeping the first occurrence, so the flags stay in the order
    // of the checks above.
    QStringList unique;
    for (const QString &flag : flags) {
        const QString trimmed = TextUnits::trimmed(flag);
        if (!trimmed.isEmpty() && !unique.contains(trimmed))
            unique.append(trimmed);
    }
    manifest.riskFlags = unique;
    manifest.generatedAt = displayTimestampNow();
    return manifest;
}

// The first refusal wins. State and evidence are checked for every destination before the
// destination's own rule, so the message names the earliest step still to be done.
SkillGrowthTopic::GateVerdict SkillGrowthTopic::skillGrowthPublicationGate(const SkillGrowthItem &item,
                                                                           const QString &candidateText)
{
    if (item.status != SkillGrowthStatus::candidate)
        return {false, QStringLiteral("请先把证据提炼成候选，再加入 Skills 成长。")};
    if (skillGrowthSourceExcerpt(item).isEmpty())
        return {false, QStringLiteral("缺少来源证据，不能加入 Skills 成长。")};
    const GateVerdict allowed{true, QStringLiteral("可以加入 Skills 成长")};
    const QStringList sources = skillGrowthEvidenceSources(item);
    switch (item.destination) {
    case SkillGrowthDestination::commonSkill:
        if (TextUnits::trimmed(candidateText).isEmpty())
            return {false, QStringLiteral("通用规则候选为空，不能加入 Skills 成长。")};
        if (effectiveEvidenceKind(item) == SkillGrowthEvidenceKind::aiOutput)
            return {false, QStringLiteral("通用规则不能用 AI 输出自证；需要系统观察、人工修订或高权重证据。")};
        return allowed;
    case SkillGrowthDestination::personalStyle:
    case SkillGrowthDestination::deAIRules: {
        // Both conditions are needed: AI output is refused even with a stored weight of 1.0, and
        // other kinds are refused below 0.75, such as a research reference at its default of 0.62.
        if (effectiveEvidenceKind(item) == SkillGrowthEvidenceKind::aiOutput ||
            effectiveEvidenceWeight(item) < kHighWeight)
            return {false, QStringLiteral("本书风格需要人工样本或人工修订作为高权重证据，避免 AI 自我回音。")};
        QStringList manuscriptSources;
        for (const QString &source : sources) {
            if (isManuscriptReference(source))
                manuscriptSources.append(source);
        }
        // none_of is true for an empty list, so without the first test an entry that cites no
        // chapter at all would be refused as if it cited an unfinalized one.
        if (!manuscriptSources.isEmpty() &&
            std::none_of(manuscriptSources.cbegin(), manuscriptSources.cend(),
                         [this](const QString &source) { return isStableEvidenceReference(source); }))
            return {false,
                    QStringLiteral("本书风格和去 AI 规则不能直接从未定稿正文发布；请先确认定稿，或使用人工版本对比。")};
        return allowed;
    }
    case SkillGrowthDestination::projectSkill:
    case SkillGrowthDestination::projectMemory:
        break;
    }
    // A single stable source is enough, whatever the others are. An entry without sources is
    // refused, since any_of is false for an empty list.
    if (std::any_of(sources.cbegin(), sources.cend(),
                    [this](const QString &source) { return isStableEvidenceReference(source); }))
        return allowed;
    return {false,
            QStringLiteral("本书规则和本书记忆只能来自已定稿章节、Story Bible、主纲要、项目规则文件或已确认资料。")};
}
