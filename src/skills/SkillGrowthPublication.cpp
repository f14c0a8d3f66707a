// Publishing a growth candidate: the confirmed rule is appended, as a dated
// block with its evidence and rollback record, to the one file its
// destination stands for, after a backup of that file; and archiving.

#include <QFileInfo>
#include <QRegularExpression>

#include "app/AppModel.h"
#include "app/AppPaths.h"
#include "app/Clock.h"
#include "app/DirectoryListing.h"
#include "app/Hashing.h"
#include "app/SharedRecords.h"
#include "app/ShellTopic.h"
#include "app/TextFile.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "backup/PackageNames.h"
#include "chapters/ChaptersTopic.h"
#include "memory/MemoryEngrams.h"
#include "settings/NovelSettingsTopic.h"
#include "skills/BundledSkillPacks.h"
#include "skills/SkillGrowthTopic.h"
#include "skills/SkillsTopic.h"
#include "vault/HistoryTopic.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultFiles.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

const QString kOutsideTarget = u"目标不在当前 vault 的规则或设定文件夹内"_s;
// A name shorter than this is a common word more often than a name.
constexpr qsizetype kShortestBookName = 2;

QString commonGrowthRulesFile()
{
    return SkillsTopic::appManagedSkillsFolder() + u"/norvelle-common-growth/通用成长规则.md"_s;
}

// Whether `file` lies below `base` with neither of them, nor a folder
// between them, a link (each part looked at itself, never followed).
bool liesBelowWithoutLinks(const QString &base, const QString &file)
{
    const QString cleanBase = standardizedPath(base);
    const QString cleanFile = standardizedPath(file);
    if (cleanFile == cleanBase || !isSameOrBelowPath(cleanFile, cleanBase))
        return false;
    for (QString part = cleanFile; part.size() >= cleanBase.size(); part = deletingLastPathComponent(part)) {
        if (QFileInfo(part).isSymLink())
            return false;
        if (part == cleanBase)
            break;
    }
    return true;
}

// Lines that would open or close a block the program manages in a rule
// file (the project-rules index) are written as text, not as markers.
QString defusingManagedMarkers(const QString &text)
{
    static const QRegularExpression marker(uR"(^(\s*)<!--(.*:(start|end)\s*-->\s*)$)"_s,
                                           QRegularExpression::MultilineOption);
    QString defused = text;
    defused.replace(marker, u"\\1&lt;!--\\2"_s);
    return defused;
}

AppError growthError(const QString &message)
{
    return AppError{AppError::Code::Other, message};
}

} // namespace

QString SkillGrowthTopic::skillGrowthVersionID(const SkillGrowthItem &item)
{
    return u"growth-"_s + packageTimestamp() + u'-' + item.id.left(8);
}

QString SkillGrowthTopic::skillGrowthItemMarkdown(const SkillGrowthItem &item, const QString &versionID)
{
    QStringList sources;
    for (const QString &source : skillGrowthEvidenceSources(item))
        sources.append(u"- 来源："_s + source);
    if (sources.isEmpty())
        sources.append(u"- 来源：未记录"_s);
    QString excerpt = skillGrowthSourceExcerpt(item);
    excerpt = TextUnits::splitAtLineBreaks(excerpt).join(u" / "_s);
    return u"- 发布版本："_s + versionID + u"\n- 证据类型："_s + rawValue(effectiveEvidenceKind(item)) +
           u"\n- 证据权重："_s + QString::number(effectiveEvidenceWeight(item), 'f', 2) + u"/1.00\n- 证据 ID："_s +
           skillGrowthEvidenceID(item) + u'\n' + sources.join(u'\n') + u"\n- 反漂移审计："_s +
           skillGrowthDriftAuditText(item) + u"\n- 来源摘录："_s + excerpt;
}

QString SkillGrowthTopic::skillGrowthRollbackNote(const QString &versionID, const std::optional<QString> &backup)
{
    if (!backup || backup->isEmpty())
        return versionID + u" · 新建文件，无旧版可回滚"_s;
    return versionID + u" · 可回滚到 "_s + lastPathComponent(*backup);
}

Result<std::optional<QString>> SkillGrowthTopic::appendSkillGrowthBlock(const QString &candidateText,
                                                                        const QString &file,
                                                                        const QString &newFileTitle,
                                                                        const QString &blockHeading,
                                                                        const QString &evidenceMarkdown)
{
    // Only the destinations' own folders, reached without a link: a pack
    // folder linked elsewhere would carry the write out of the vault.
    const QString root = model().vault().projectRoot();
    const bool inAppFolder = liesBelowWithoutLinks(SkillsTopic::appManagedSkillsFolder() +
                                                       u"/norvelle-common-growth"_s,
                                                   file) &&
                             !QFileInfo(SkillsTopic::appManagedSkillsFolder()).isSymLink();
    bool inVault = false;
    if (!inAppFolder && model().vault().hasProjectRootConfigured() && !QFileInfo(root).isSymLink()) {
        const ProjectVaultPaths paths(root);
        for (const QString &base : {paths.outlineAndSettingsFolder(), paths.skillsFolder(), paths.hiddenSkillsFolder()})
            inVault = inVault || liesBelowWithoutLinks(base, file);
    }
    if (!inAppFolder && !inVault)
        return failure(growthError(kOutsideTarget));
    const QString shownPath = inVault ? vaultRelativePath(root, file)
                                      : vaultRelativePath(appSupportDirectory(), file);

    // The old text is read before anything is written: a file that is not
    // UTF-8 (or cannot be read) would otherwise be replaced by one block.
    const QFileInfo info(file);
    const bool exists = info.exists() || info.isSymLink();
    QString old;
    if (exists) {
        Result<QString> read = inVault ? VaultFiles::readUtf8(root, file) : TextFile::readUtf8(file);
        if (!read) {
            if (read.error().code == AppError::Code::NotUtf8)
                return failure(growthError(u"目标文件不是 UTF-8 文本，未写入："_s + shownPath));
            return failure(read.error());
        }
        old = std::move(*read);
    }
    const QString folder = deletingLastPathComponent(file);
    if (Status made = inVault ? VaultFiles::ensureFolder(root, folder) : TextFile::ensureFolder(folder); !made)
        return failure(made.error());
    std::optional<QString> backup;
    if (exists) {
        Result<QString> kept = model().history().backupBeforeOverwrite(file, u"加入 Skills 成长前"_s);
        if (!kept)
            return failure(kept.error());
        if (!kept->isEmpty())
            backup = *kept;
    }
    QString block = u"\n\n---\n\n## "_s + displayTimestampNow() + u" · "_s + blockHeading + u"\n\n"_s +
                    TextUnits::trimmed(candidateText);
    const QString evidence = TextUnits::trimmed(evidenceMarkdown);
    if (!evidence.isEmpty())
        block += u"\n\n### 来源证据与回滚\n\n"_s + evidence;
    block = defusingManagedMarkers(block) + u'\n';
    const QString text = (exists ? TextUnits::trimmed(old) : u"# "_s + newFileTitle) + block;
    if (inVault) {
        if (auto written = VaultFiles::writeUtf8Atomically(root, file, text); !written)
            return failure(written.error());
    } else if (auto written = TextFile::writeUtf8Atomically(file, text); !written) {
        return failure(written.error());
    }
    return backup;
}

QStringList SkillGrowthTopic::bookNamesInText(const QString &text) const
{
    QStringList names;
    const auto consider = [&](const QString &name) {
        const QString trimmed = TextUnits::trimmed(name);
        if (TextUnits::graphemeCount(trimmed) >= kShortestBookName && !names.contains(trimmed) &&
            text.contains(trimmed, Qt::CaseInsensitive))
            names.append(trimmed);
    };
    for (const NovelSettingItem &entry : model().novelSettings().novelSettings().items) {
        consider(entry.title);
        for (const QString &alias : entry.aliases)
            consider(alias);
    }
    for (const ChapterIndexEntry &chapter : model().chapters().chapterIndex())
        consider(chapter.title);
    return names;
}

Result<std::optional<QString>> SkillGrowthTopic::publishCommonGrowthRule(const QString &candidateText,
                                                                         const SkillGrowthItem &item,
                                                                         const QString &evidenceMarkdown)
{
    if (Status installed = installAppManagedCommonGrowthSkill(); !installed)
        return failure(installed.error());
    auto backup = appendSkillGrowthBlock(candidateText, commonGrowthRulesFile(), u"Norvelle 通用成长规则"_s, item.title,
                                         evidenceMarkdown);
    if (backup)
        model().skills().skillStatus = u"已加入通用规则 Skills 成长"_s;
    return backup;
}

Result<std::optional<QString>> SkillGrowthTopic::publishBookRuleGrowth(const QString &candidateText,
                                                                       const SkillGrowthItem &item,
                                                                       const QString &evidenceMarkdown)
{
    SkillsTopic &skills = model().skills();
    std::optional<SkillProfile> target = skills.bookRulesSkillProfile();
    if (!target) {
        const std::optional<SkillProfile> selected = skills.selectedSkillProfile();
        if (selected && skills.isInsideVaultSkillsFolder(*selected))
            target = selected;
    }
    if (!target)
        return failure(growthError(u"请先选择一个本书规则包。"_s));
    if (skills.isBookStyleSkill(*target))
        return failure(growthError(u"本书规则不能发布到本书风格规则包，请先生成或选择本书规则包。"_s));
    auto backup =
        appendSkillGrowthBlock(candidateText, target->url, skillDisplayTitle(*target), item.title, evidenceMarkdown);
    if (!backup)
        return backup;
    model().vault().refreshFileTree();
    skills.skillStatus = u"已加入本书规则 Skills 成长"_s;
    return backup;
}

void SkillGrowthTopic::publishSkillGrowthCandidate()
{
    const std::optional<SkillGrowthItem> selected = selectedSkillGrowthItem();
    if (!selected) {
        skillGrowthStatus = u"暂无候选可加入 Skills 成长"_s;
        return;
    }
    const SkillGrowthItem &item = *selected;
    QString candidate = TextUnits::trimmed(item.aiSummary);
    if (candidate.isEmpty())
        candidate = TextUnits::trimmed(item.content);
    if (candidate.isEmpty()) {
        skillGrowthStatus = u"候选内容为空，无法加入 Skills 成长"_s;
        return;
    }
    if (item.destination == SkillGrowthDestination::commonSkill && TextUnits::isBlank(item.aiSummary)) {
        skillGrowthStatus = u"通用规则需要先 AI 提炼，避免把项目内容直接写入通用层"_s;
        return;
    }
    const GateVerdict gate = skillGrowthPublicationGate(item, candidate);
    if (!gate.allowed) {
        skillGrowthStatus = gate.message;
        return;
    }
    VaultTopic &vault = model().vault();
    const bool hasVault = vault.hasProjectRootConfigured() && DirectoryListing::isDirectory(vault.projectRoot());
    if (item.destination == SkillGrowthDestination::commonSkill) {
        // The general layer follows the writer into every book.
        if (const QStringList names = bookNamesInText(candidate); !names.isEmpty()) {
            skillGrowthStatus =
                u"通用规则候选含本书专名："_s + names.join(u"、"_s) + u"；请改入本书规则或删去后再发布"_s;
            return;
        }
    } else if (!hasVault) {
        skillGrowthStatus = u"请先选择或创建当前小说 vault"_s;
        return;
    }

    const QString versionID = skillGrowthVersionID(item);
    const QString evidence = skillGrowthItemMarkdown(item, versionID);
    const ProjectVaultPaths paths(vault.projectRoot());
    SkillsTopic &skills = model().skills();
    const auto styleFile = [&](const QString &name) -> QString { return paths.outlineAndSettingsFolder() + u'/' + name; };
    Result<std::optional<QString>> backup = std::optional<QString>();
    switch (item.destination) {
    case SkillGrowthDestination::personalStyle:
    case SkillGrowthDestination::deAIRules: {
        const bool style = item.destination == SkillGrowthDestination::personalStyle;
        if (Status ensured = ensureBookStyleFiles(); !ensured) {
            backup = failure(ensured.error());
            break;
        }
        backup = appendSkillGrowthBlock(candidate, styleFile(style ? u"用户写作风格.md"_s : u"去AI化规则.md"_s),
                                        style ? u"用户写作风格"_s : u"去 AI 化规则"_s, item.title, evidence);
        if (!backup)
            break;
        // The block stays on disk when the pack cannot follow; publishing
        // again appends a second one.
        if (Status synced = ensureBookStyleSkillPack(); !synced) {
            backup = failure(synced.error());
            break;
        }
        skills.personalStyleStatus = style ? u"本书风格已加入 Skills 成长"_s : u"去 AI 规则已加入 Skills 成长"_s;
        break;
    }
    case SkillGrowthDestination::commonSkill:
        backup = publishCommonGrowthRule(candidate, item, evidence);
        break;
    case SkillGrowthDestination::projectSkill:
        backup = publishBookRuleGrowth(candidate, item, evidence);
        break;
    case SkillGrowthDestination::projectMemory:
        backup = appendSkillGrowthBlock(candidate, styleFile(u"交接记录.md"_s), u"交接记录"_s, item.title, evidence);
        if (!backup)
            break;
        recordPublishedBookMemoryEngram(model(), item, candidate, skillGrowthEvidenceID(item));
        vault.refreshFileTree();
        break;
    }
    if (!backup) {
        const QString description = backup.error().message;
        skillGrowthStatus = u"加入 Skills 成长失败："_s + description;
        model().shell().promptText = description;
        return;
    }

    SkillGrowthItem published = item;
    published.status = SkillGrowthStatus::published;
    published.evidenceRefs = skillGrowthEvidenceSources(item);
    if (!published.sourceChecksum)
        published.sourceChecksum = Hashing::sha256Hex(item.content).left(16);
    published.driftAudit = skillGrowthDriftAuditText(item);
    published.publishedVersionID = skillGrowthRollbackNote(versionID, *backup);
    SkillGrowthTrustManifest manifest = makeSkillGrowthTrustManifest(published, candidate);
    manifest.publicationGate = u"已通过："_s + gate.message;
    published.trustManifest = manifest;
    published.updatedAt = displayTimestampNow();
    upsertSkillGrowthItem(published);
    skills.loadSkills();
    skillGrowthStatus = u"已加入 Skills 成长："_s + rawValue(item.destination);
}

void SkillGrowthTopic::archiveSkillGrowthItem()
{
    std::optional<SkillGrowthItem> selected = selectedSkillGrowthItem();
    if (!selected) {
        skillGrowthStatus = u"暂无可归档内容"_s;
        return;
    }
    selected->status = SkillGrowthStatus::archived;
    selected->updatedAt = displayTimestampNow();
    // A failed save keeps its own line: the item is archived in memory only.
    if (upsertSkillGrowthItem(*selected))
        skillGrowthStatus = u"已归档成长项"_s;
}
