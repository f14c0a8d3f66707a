// Publishing a growth candidate: the confirmed rule is appended, as a dated
// block with its evidence and rollback record, to the one file its
// destination stands for, after a backup of that file; and archiving. A
// publication in a vault is journaled before its first write and the
// journal removed once the queue holding the item as published is on
// disk; a kill in between is settled at the next open.

#include <QFileInfo>
#include <QRegularExpression>

#include "app/AppModel.h"
#include "app/AppPaths.h"
#include "app/BackgroundWriter.h"
#include "app/Clock.h"
#include "app/DirectoryListing.h"
#include "app/Hashing.h"
#include "app/JsonStore.h"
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

// Also returned for a path that lies inside an allowed folder but is reached through a link, so
// the message does not always mean a wrong folder.
const QString kOutsideTarget = u"目标不在当前 vault 的规则或设定文件夹内"_s;
// A name shorter than this is a common word more often than a name.
constexpr qsizetype kShortestBookName = 2;

// appendSkillGrowthBlock accepts application files just below this same pack folder. The folder
// name is spelled out in both places, and if the two differed, every general rule would be refused
// as outside the target.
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
    // The base itself is refused too, since a rule file has to be something below it.
    if (cleanFile == cleanBase || !isSameOrBelowPath(cleanFile, cleanBase))
        return false;
    // Walks upwards from the file and stops once the base has been checked. For base /v/skills and
    // file /v/skills/a/b.md it looks at b.md, a and skills, but not at /v, so callers check the
    // folders above the base themselves. A file that does not exist yet is not a link and passes.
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
    // Matches a line that holds nothing but the marker, with optional space around it. Replacing
    // the opening angle bracket with its entity is enough: a line such as "rules:start" in an HTML
    // comment then shows as text, and indentation and the rest of the line stay as they were.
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

// A publication under way: written before its first write, completed with
// the backup once the block stands, removed once the queue is on disk.
struct SkillGrowthPublicationJournal {
    qint64 schemaVersion = 1;
    QString itemID;
    // Recovery searches the target for this ID to learn whether the block was written.
    QString versionID;
    QString target;    // the rule file, absolute
    QString candidate; // the rule text published
    QString gate;      // the publication gate's message
    // False does not prove that the block is missing: a kill between writing the rule file and
    // rewriting the journal leaves it false with the block on disk. Recovery therefore looks in
    // the file and uses this flag just to choose the rollback note.
    bool blockWritten = false;
    QString backup; // once the block stands: the backup's path, empty for a new file
    friend bool operator==(const SkillGrowthPublicationJournal &, const SkillGrowthPublicationJournal &) = default;

    // These names are the keys on disk. A journal left by a killed session is read back through
    // them at the next open, so a renamed key would lose that field.
    static constexpr auto jsonFields()
    {
        using R = SkillGrowthPublicationJournal;
        return std::tuple{json::field("schemaVersion", &R::schemaVersion), json::field("itemID", &R::itemID),
                          json::field("versionID", &R::versionID),         json::field("target", &R::target),
                          json::field("candidate", &R::candidate),         json::field("gate", &R::gate),
                          json::field("blockWritten", &R::blockWritten),   json::field("backup", &R::backup)};
    }
};

// One path per vault root, so the journal describes a single publication at a time and a later one
// would replace it.
QString publicationJournalPath(const QString &root)
{
    return ProjectVaultPaths(root).skillGrowthPublicationJournalFile();
}

// The pack a book rule goes to: the book rule pack, else the selected pack of the vault.
std::optional<SkillProfile> bookRuleGrowthTarget(SkillsTopic &skills)
{
    // Asked twice in one publication, first for the journal's target and then for the write. Both
    // answers have to name the same pack, or recovery would search a file that never received the
    // block.
    std::optional<SkillProfile> target = skills.bookRulesSkillProfile();
    if (!target) {
        const std::optional<SkillProfile> selected = skills.selectedSkillProfile();
        if (selected && skills.isInsideVaultSkillsFolder(*selected))
            target = selected;
    }
    return target;
}

// The line a published block carries for its version.
QString versionLine(const QString &versionID)
{
    // Must match, character for character, the first line that skillGrowthItemMarkdown writes,
    // because recovery finds a published block by it. The closing newline makes the whole ID
    // match, not just the beginning of a longer one.
    return u"- 发布版本："_s + versionID + u'\n';
}

} // namespace

QString SkillGrowthTopic::skillGrowthVersionID(const SkillGrowthItem &item)
{
    // The time is taken anew on each call, so a publication asks once and passes the result on. An
    // item ID starting 3F2A91C4- gives "growth-", the timestamp, then "-3F2A91C4".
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
    // The excerpt has to stay within one list item, so its line breaks become separators: two
    // lines "a" and "b" turn into "a / b".
    excerpt = TextUnits::splitAtLineBreaks(excerpt).join(u" / "_s);
    // The version line comes first and keeps the form of versionLine(). The weight is printed with
    // two decimals, so 0.78 reads 0.78/1.00 and 1 reads 1.00/1.00.
    return u"- 发布版本："_s + versionID + u"\n- 证据类型："_s + rawValue(effectiveEvidenceKind(item)) +
           u"\n- 证据权重："_s + QString::number(effectiveEvidenceWeight(item), 'f', 2) + u"/1.00\n- 证据 ID："_s +
           skillGrowthEvidenceID(item) + u'\n' + sources.join(u'\n') + u"\n- 反漂移审计："_s +
           skillGrowthDriftAuditText(item) + u"\n- 来源摘录："_s + excerpt;
}

QString SkillGrowthTopic::skillGrowthRollbackNote(const QString &versionID, const std::optional<QString> &backup)
{
    // Callers may pass no value or an empty path; both mean there is no earlier version to return
    // to. Otherwise the note carries just the backup's file name, not its folder.
    if (!backup || backup->isEmpty())
        return versionID + u" · 新建文件，无旧版可回滚"_s;
    return versionID + u" · 可回滚到 "_s + lastPathComponent(*backup);
}

// Every check, the read of the old text and the backup come before the write, so a refusal at any
// of those steps leaves the rule file as it was. On success the value is the backup's path, or
// nullopt when no backup was made, and the caller turns it into the rollback note.
Result<std::optional<QString>> SkillGrowthTopic::appendSkillGrowthBlock(const QString &candidateText,
                                                                        const QString &file,
                                                                        const QString &newFileTitle,
                                                                        const QString &blockHeading,
                                                                        const QString &evidenceMarkdown)
{
    // Only the destinations' own folders, reached without a link: a pack
    // folder linked elsewhere would carry the write out of the vault.
    const QString root = model().vault().projectRoot();
    // The walk ends at the pack folder, so the managed skills folder above it needs its own link
    // check.
    const bool inAppFolder = liesBelowWithoutLinks(SkillsTopic::appManagedSkillsFolder() +
                                                       u"/norvelle-common-growth"_s,
                                                   file) &&
                             !QFileInfo(SkillsTopic::appManagedSkillsFolder()).isSymLink();
    bool inVault = false;
    // The vault root lies above the three folders tested below, where their walk does not reach,
    // so it is checked here. A root that is a link refuses every vault destination.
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
    // QFileInfo::exists() follows links and reports a dangling one as absent. Asking isSymLink()
    // as well keeps such a path from being treated as a new file.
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
    // The blank line before the rule is needed: in Markdown, dashes directly under a line of text
    // would turn that text into a heading.
    QString block = u"\n\n---\n\n## "_s + displayTimestampNow() + u" · "_s + blockHeading + u"\n\n"_s +
                    TextUnits::trimmed(candidateText);
    const QString evidence = TextUnits::trimmed(evidenceMarkdown);
    if (!evidence.isEmpty())
        block += u"\n\n### 来源证据与回滚\n\n"_s + evidence;
    // Runs over the finished block, so the title, candidate and evidence are all covered. The old
    // text is left out on purpose of scope: its own managed markers must keep working.
    block = defusingManagedMarkers(block) + u'\n';
    // An existing file "A" with trailing blank lines becomes "A", a blank line, the rule, then the
    // new heading; the title is used just for a file that does not exist. The limit below is
    // compared with UTF-8 bytes, and a common Chinese character takes three of them, so the
    // string's length would be too small a measure.
    const QByteArray bytes = ((exists ? TextUnits::trimmed(old) : u"# "_s + newFileTitle) + block).toUtf8();
    // No block takes the file past what its reader (and the next
    // publication) reads: the whole file would be lost to every prompt.
    if (bytes.size() > TextFile::kDefaultReadLimit)
        return failure(TextFile::pastReadLimit(file));
    // Created after the size check, so a refused block leaves no new folder behind.
    const QString folder = deletingLastPathComponent(file);
    if (Status made = inVault ? VaultFiles::ensureFolder(root, folder) : TextFile::ensureFolder(folder); !made)
        return failure(made.error());
    std::optional<QString> backup;
    if (exists) {
        // The old version has to be kept before it is replaced, so a failed backup ends the
        // publication with the file untouched. The label is quoted in the rollback note of
        // finishInterruptedSkillGrowthPublication, and the two texts must stay the same.
        Result<QString> kept = model().history().backupBeforeOverwrite(file, u"加入 Skills 成长前"_s);
        if (!kept)
            return failure(kept.error());
        if (!kept->isEmpty())
            backup = *kept;
    }
    if (inVault) {
        if (auto written = VaultFiles::writeAtomically(root, file, bytes); !written)
            return failure(written.error());
    } else if (auto written = TextFile::writeAtomically(file, bytes); !written) {
        return failure(written.error());
    }
    return backup;
}

// Returns the names that block a general rule, trimmed and without repeats, in the order settings,
// their aliases, then chapter titles. An empty list lets the publication go on.
QStringList SkillGrowthTopic::bookNamesInText(const QString &text) const
{
    QStringList names;
    const auto consider = [&](const QString &name) {
        const QString trimmed = TextUnits::trimmed(name);
        // The length is counted in graphemes, so a one-character name is skipped and a
        // two-character one is checked. The search ignores case and word boundaries: "Ann" is
        // found in "ANN" and also in "planning".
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
    // Runs before the append because the rule file lives in this pack; if the installation fails,
    // no block is written.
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
    const std::optional<SkillProfile> target = bookRuleGrowthTarget(skills);
    // In this case the caller found no target either and wrote no journal.
    if (!target)
        return failure(growthError(u"请先选择一个本书规则包。"_s));
    // The fallback to the selected pack can yield the style pack, which has its own destinations.
    // The journal may already exist at this point; the caller removes it on failure.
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
    // This is a copy of the queue entry, so it still holds the unpublished state when the queue is
    // changed further down.
    const std::optional<SkillGrowthItem> selected = selectedSkillGrowthItem();
    if (!selected) {
        skillGrowthStatus = u"暂无候选可加入 Skills 成长"_s;
        return;
    }
    const SkillGrowthItem &item = *selected;
    // The refined text is preferred and the raw content is the fallback. For a general rule the
    // fallback does not count, as the check on the summary below turns it away.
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
    // A configured vault whose folder is not on disk counts as none. Book destinations are then
    // refused, while a general rule can still be published, without a journal.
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

    // One ID serves the evidence text, the journal and the rollback note. Recovery depends on the
    // journal and the block carrying the same one.
    const QString versionID = skillGrowthVersionID(item);
    const QString evidence = skillGrowthItemMarkdown(item, versionID);
    const ProjectVaultPaths paths(vault.projectRoot());
    SkillsTopic &skills = model().skills();
    const auto styleFile = [&](const QString &name) -> QString { return paths.outlineAndSettingsFolder() + u'/' + name; };

    // The file the block goes to, journaled (in a vault) before anything is written.
    QString target;
    // These paths must agree with those used in the second switch, where the writing happens. If
    // they differed, recovery would miss the version line and report a finished block as not
    // written.
    switch (item.destination) {
    case SkillGrowthDestination::personalStyle:
        target = styleFile(u"用户写作风格.md"_s);
        break;
    case SkillGrowthDestination::deAIRules:
        target = styleFile(u"去AI化规则.md"_s);
        break;
    case SkillGrowthDestination::commonSkill:
        target = commonGrowthRulesFile();
        break;
    case SkillGrowthDestination::projectSkill:
        // Without a pack the target stays empty, no journal is written, and publishBookRuleGrowth
        // gives the reason for the refusal.
        if (const std::optional<SkillProfile> pack = bookRuleGrowthTarget(skills))
            target = pack->url;
        break;
    case SkillGrowthDestination::projectMemory:
        target = styleFile(u"交接记录.md"_s);
        break;
    }
    const QString root = vault.projectRoot();
    // The values follow the order in which the fields are declared, so a new field belongs after
    // these. blockWritten and backup keep their defaults until the block stands.
    SkillGrowthPublicationJournal journal{1, item.id, versionID, standardizedPath(target), candidate, gate.message};
    // A general rule is journaled as well when a vault is open, although its file lies outside
    // that vault.
    const bool journaled = hasVault && !target.isEmpty();
    if (journaled) {
        // Without a record a kill could not be settled later, so the publication stops here,
        // before the rule file is touched.
        if (auto recorded = writeJSONFile(journal, publicationJournalPath(root)); !recorded) {
            skillGrowthStatus = u"加入 Skills 成长失败：发布记录写入失败："_s + recorded.error().message;
            model().shell().promptText = recorded.error().message;
            return;
        }
    }
    Result<std::optional<QString>> backup = std::optional<QString>();
    // A step after the block that failed without undoing the publication.
    QString laterStepFailure;
    switch (item.destination) {
    case SkillGrowthDestination::personalStyle:
    case SkillGrowthDestination::deAIRules: {
        const bool style = item.destination == SkillGrowthDestination::personalStyle;
        // Has to succeed before the append, so that the block is added to the style files this
        // call provides.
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
        // The block stands, so the publication goes on; the refused step is said.
        if (Status recorded = recordPublishedBookMemoryEngram(model(), item, candidate, skillGrowthEvidenceID(item));
            !recorded)
            laterStepFailure = u"本书记忆 YAML 写入失败："_s + recorded.error().message + u"（交接记录已写入）"_s;
        vault.refreshFileTree();
        break;
    }
    // The item is not marked on this path, so it stays in the queue as a candidate and can be
    // published again.
    if (!backup) {
        // Nothing the next open could finish: the block stands only when a
        // later step failed, which publishing again repeats.
        if (journaled)
            (void)VaultFiles::remove(root, publicationJournalPath(root));
        const QString description = backup.error().message;
        skillGrowthStatus = u"加入 Skills 成长失败："_s + description;
        model().shell().promptText = description;
        return;
    }
    if (journaled) {
        // Records the exact backup for the rollback note. If this second write fails, the
        // publication still goes on: recovery would find the block by its version line and fall
        // back to a note that points to the file history.
        journal.blockWritten = true;
        journal.backup = backup->value_or(QString());
        (void)writeJSONFile(journal, publicationJournalPath(root));
    }
    // Has to come before the journal is removed. In the reverse order, a kill in between would
    // leave the block on disk, the item still a candidate, and nothing to tell the next open about
    // it.
    markSkillGrowthPublished(item, candidate, skillGrowthRollbackNote(versionID, *backup), gate.message);
    if (journaled)
        (void)VaultFiles::remove(root, publicationJournalPath(root));
    skills.loadSkills();
    // Set last because saving the queue puts its own summary into the same status line.
    skillGrowthStatus =
        laterStepFailure.isEmpty() ? u"已加入 Skills 成长："_s + rawValue(item.destination) : laterStepFailure;
}

void SkillGrowthTopic::markSkillGrowthPublished(const SkillGrowthItem &item, const QString &candidate,
                                                const QString &rollbackNote, const QString &gateMessage)
{
    SkillGrowthItem published = item;
    published.status = SkillGrowthStatus::published;
    published.evidenceRefs = skillGrowthEvidenceSources(item);
    // A checksum recorded earlier is kept. Otherwise it is the first 16 hex digits of the
    // content's SHA-256, the same form that enqueueSkillGrowthItem stores.
    if (!published.sourceChecksum)
        published.sourceChecksum = Hashing::sha256Hex(item.content).left(16);
    published.driftAudit = skillGrowthDriftAuditText(item);
    // Holds the whole rollback note, which begins with the version ID, not the ID alone.
    published.publishedVersionID = rollbackNote;
    // Built after the fields above are filled in, since it is made from this item; moved higher,
    // it would be given the item without its final evidence and audit text.
    SkillGrowthTrustManifest manifest = makeSkillGrowthTrustManifest(published, candidate);
    manifest.publicationGate = u"已通过："_s + gateMessage;
    published.trustManifest = manifest;
    published.updatedAt = displayTimestampNow();
    // A queue save normally hands its files to the background writer, so the flushes below are
    // what put the published state on disk before the caller goes on.
    upsertSkillGrowthItem(published);
    // On disk before the publication's journal goes.
    BackgroundWriter::flush(appManagedSkillGrowthQueueFile());
    if (model().vault().hasProjectRootConfigured())
        BackgroundWriter::flush(vaultSkillGrowthQueueFile());
}

// Needs the growth queue in memory, because the journal holds just the item's ID. Returns the line
// to show, which is empty when there was nothing to settle.
QString SkillGrowthTopic::finishInterruptedSkillGrowthPublication()
{
    const VaultTopic &vault = model().vault();
    if (!vault.hasProjectRootConfigured())
        return {};
    const QString root = vault.projectRoot();
    const QString path = publicationJournalPath(root);
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return {};
    const StoreRead<SkillGrowthPublicationJournal> read = readJsonStore<SkillGrowthPublicationJournal>(path);
    // An unreadable journal is reported and left in place; no item is changed on its account.
    if (!read.loaded())
        return read.unreadable() ? u"上次中断的 Skills 成长发布无法补完："_s + read.error.message : QString();
    const SkillGrowthPublicationJournal &journal = read.value;
    std::optional<SkillGrowthItem> item;
    for (const SkillGrowthItem &entry : skillGrowthQueue().items) {
        if (entry.id == journal.itemID)
            item = entry;
    }
    QString line;
    // An item already published means the kill came after the queue was flushed, so just the
    // journal is left to clear. The same happens when the item is no longer in the queue.
    if (item && item->status != SkillGrowthStatus::published) {
        // The rule file decides, not the journal's flag. Killed before the append, the version
        // line is missing and the candidate stays; killed right after it, the line is there and
        // the remaining steps run. A target that cannot be read counts as not written.
        const Result<QString> text = TextFile::readUtf8(journal.target);
        if (text && text->contains(versionLine(journal.versionID))) {
            // The block stands: what publishing does after it, each where missing.
            QString laterStepFailure;
            if (item->destination == SkillGrowthDestination::projectMemory) {
                // The memory entry may have been written before the kill, so its evidence ID is
                // looked up first to avoid a second one. A file that cannot be read counts as
                // lacking the entry.
                const Result<QString> engrams = TextFile::readUtf8(ProjectVaultPaths(root).memoryEngramsFile());
                const QString evidence = u"evidence_id: \""_s + skillGrowthEvidenceID(*item) + u'"';
                if (!engrams || !engrams->contains(evidence)) {
                    if (Status recorded = recordPublishedBookMemoryEngram(model(), *item, journal.candidate,
                                                                          skillGrowthEvidenceID(*item));
                        !recorded)
                        laterStepFailure = u"；本书记忆 YAML 写入失败："_s + recorded.error().message;
                }
            } else if (item->destination == SkillGrowthDestination::personalStyle ||
                       item->destination == SkillGrowthDestination::deAIRules) {
                (void)ensureBookStyleSkillPack();
            }
            // With the flag unset the backup's path was never recorded, so the note names the
            // history label instead. With it set, an empty path means that there was no backup.
            const QString note =
                journal.blockWritten
                    ? skillGrowthRollbackNote(journal.versionID,
                                              journal.backup.isEmpty() ? std::nullopt : std::optional(journal.backup))
                    : journal.versionID + u" · 可回滚到文件历史中“加入 Skills 成长前”的版本"_s;
            // The candidate and gate message come from the journal, so the item is marked with the
            // text that was published rather than with one worked out again.
            markSkillGrowthPublished(*item, journal.candidate, note, journal.gate);
            model().skills().loadSkills();
            if (laterStepFailure.isEmpty())
                line = u"已补完上次中断的 Skills 成长发布："_s + item->title;
            else
                line = u"上次中断的 Skills 成长发布已写入交接记录："_s + item->title + laterStepFailure;
        } else {
            line = u"上次中断的 Skills 成长发布未写入规则，候选保留："_s + item->title;
        }
    }
    (void)VaultFiles::remove(root, path);
    // Set after markSkillGrowthPublished, whose queue save would otherwise replace the line.
    if (!line.isEmpty())
        skillGrowthStatus = line;
    return line;
}

void SkillGrowthTopic::archiveSkillGrowthItem()
{
    std::optional<SkillGrowthItem> selected = selectedSkillGrowthItem();
    if (!selected) {
        skillGrowthStatus = u"暂无可归档内容"_s;
        return;
    }
    // An archived item is no longer pending, so selectedSkillGrowthItem passes over it from now
    // on.
    selected->status = SkillGrowthStatus::archived;
    // Loading sorts the queue by this time, newest first, so the change also moves the item
    // forward at the next load.
    selected->updatedAt = displayTimestampNow();
    // A failed save keeps its own line: the item is archived in memory only.
    if (upsertSkillGrowthItem(*selected))
        skillGrowthStatus = u"已归档成长项"_s;
}
