// Finding, loading and selecting the rule and style packs.

#include <QDir>
#include <QFileInfo>

#include "app/AppModel.h"
#include "app/AppPaths.h"
#include "app/DirectoryListing.h"
#include "app/FileContentCache.h"
#include "app/JsonStore.h"
#include "app/NaturalOrder.h"
#include "app/TextFile.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "editor/SkillScanSignature.h"
#include "platform/DocumentOpener.h"
#include "platform/PreferenceStore.h"
#include "platform/UserPrompt.h"
#include "skills/BundledSkillPacks.h"
#include "skills/SkillFileReads.h"
#include "skills/SkillGrowthTopic.h"
#include "skills/SkillPackText.h"
#include "skills/SkillSlug.h"
#include "skills/SkillsTopic.h"
#include "vault/ProjectStore.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// The match is exact and case-sensitive, both in the scan and in the path checks, so a file called
// "skill.md" is never picked up as a pack.
const QString kSkillFileName = u"SKILL.md"_s;
// A style pack under this fixed name is accepted in any vault, whatever the book is called. The
// copy in the app's own folder is skipped by loadSkills.
const QString kLegacyStyleName = u"norvelle-user-style"_s;
// The file-cache note that keeps the slug of the book's name.
const QString kProjectSlugNote = u"projectSlug"_s;

// The closing slash keeps prefix tests on folder borders: without it, the root "/books/moon" would
// also match files under "/books/moonlight". A root that already ends in a slash is left alone, so
// none is doubled.
QString vaultPrefix(const QString &root)
{
    const QString standardized = standardizedPath(root);
    return standardized.endsWith(u'/') ? standardized : standardized + u'/';
}

// The suffix test lets a pack named after another book still count as a style pack. With
// "moon-user-style" expected, "sun-user-style" also returns true, as happens when a vault is
// copied or its book renamed.
bool isStylePackFolderName(const QString &name, const QString &expected)
{
    return name == expected || name == kLegacyStyleName || name.endsWith(u"-user-style");
}

// The pointer leads into the caller's list, so it is valid only while that list lives unchanged.
// The first match wins, and an unknown id gives null.
const SkillProfile *findProfile(const QList<SkillProfile> &profiles, const QString &id)
{
    for (const SkillProfile &profile : profiles) {
        if (profile.id == id)
            return &profile;
    }
    return nullptr;
}

} // namespace

// ---------------------------------------------------------------- names and places

QString SkillsTopic::appManagedSkillsFolder()
{
    return appSupportDirectory() + u"/skills"_s;
}

// The two vault folders are worked out from the current root on every call and may not exist on
// disk; loadSkills skips roots that are not folders. The same list goes into the load signature.
QStringList SkillsTopic::skillSearchRoots() const
{
    const ProjectVaultPaths paths(model().vault().projectRoot());
    return {appManagedSkillsFolder(), paths.skillsFolder(), paths.hiddenSkillsFolder()};
}

// Tries the name recorded in the vault, then the metadata, then the root folder's own name. Each
// is trimmed before the test, so a name of blanks counts as missing and the next source is tried.
QString SkillsTopic::currentProjectDisplayName() const
{
    const VaultTopic &vault = model().vault();
    const QString root = vault.projectRoot();
    if (const QString recorded = TextUnits::trimmed(projectNameFromVault(root)); !recorded.isEmpty())
        return recorded;
    if (const QString name = TextUnits::trimmed(vault.projectMetadata().projectName); !name.isEmpty())
        return name;
    return TextUnits::trimmed(lastPathComponent(root));
}

QString SkillsTopic::projectSlug() const
{
    return projectSlugOf(model().vault().projectRoot(), currentProjectDisplayName());
}

// Tests the rules' version but not the book's name, so true does not promise that projectSlugOf
// will reuse the note: after a rename it still works out a new slug. The line break ends the
// version, so that "1" cannot match a note written under "10".
bool SkillsTopic::keepsProjectSlug(const QString &root)
{
    const std::optional<QString> kept = FileContentCache::forVault(root)->note(kProjectSlugNote);
    return kept && kept->startsWith(skillSlugRulesVersion() + u'\n');
}

// The note holds version, name and slug, divided by line breaks. For version "1", the name "Moon"
// and the slug "moon" it reads "1\nMoon\nmoon"; the key is "1\nMoon\n" and what follows it is
// returned. A changed name or version no longer matches the key, and the slug is computed and
// stored afresh.
QString SkillsTopic::projectSlugOf(const QString &root, const QString &name)
{
    // Without a root there is no vault cache to read or write, so the slug is computed on every
    // call.
    if (root.isEmpty())
        return skillSlug(name);
    // Building the transliteration rules costs more than the rest of a
    // book's start-up, so the slug of its name is kept with the vault's other
    // derived results, tied to the name and the rules' version.
    const std::shared_ptr<FileContentCache> cache = FileContentCache::forVault(root);
    const QString key = skillSlugRulesVersion() + u'\n' + name + u'\n';
    if (const std::optional<QString> kept = cache->note(kProjectSlugNote); kept && kept->startsWith(key))
        return kept->mid(key.size());
    QString slug = skillSlug(name);
    // Packs made before names were read by the word keep their folders: a
    // vault whose packs carry the character-by-character reading (and none
    // the word reading) goes on with it.
    if (const QString before = characterReadingSkillSlug(name); before != slug) {
        // Looks in the visible skills folder alone; packs in the hidden one do not affect the
        // choice of slug.
        const QString skills = ProjectVaultPaths(root).skillsFolder() + u'/';
        const auto hasPacks = [&skills](const QString &candidate) {
            return DirectoryListing::isDirectory(skills + candidate + u"-project-skill"_s) ||
                   DirectoryListing::isDirectory(skills + candidate + u"-user-style"_s);
        };
        // The word reading wins when packs exist under both readings, or under neither. The older
        // one is taken just when it is the only one with a folder.
        if (!hasPacks(slug) && hasPacks(before))
            slug = before;
    }
    // The final choice is kept, the older reading included, so later calls skip the folder checks.
    // Packs added or removed afterwards do not change the slug until the name or the rules'
    // version does.
    cache->setNote(kProjectSlugNote, key + slug);
    return slug;
}

QString SkillsTopic::bookRulePackName() const
{
    return projectSlug() + u"-project-skill"_s;
}

QString SkillsTopic::bookStylePackName() const
{
    return projectSlug() + u"-user-style"_s;
}

QString SkillsTopic::skillLoadedStatusText(const SkillProfile &profile)
{
    return u"已加载："_s + skillDisplayTitle(profile);
}

QStringList SkillsTopic::systemSkillModuleIDs(const QList<SystemSkillModule> &modules)
{
    QStringList ids;
    for (SystemSkillModule module : modules)
        ids.append(rawValue(module));
    return ids;
}

// ---------------------------------------------------------------- classification

bool SkillsTopic::isInsideVaultSkillsFolder(const SkillProfile &profile) const
{
    // Both paths are standardized before they are compared, so "." and ".." parts cannot hide or
    // fake a match.
    const QString prefix = vaultPrefix(model().vault().projectRoot());
    const QString file = standardizedPath(profile.url);
    return file.startsWith(prefix + u"skills/") || file.startsWith(prefix + u".skills/");
}

bool SkillsTopic::isBookStyleSkillFile(const QString &file) const
{
    return isBookStyleSkillFile(file, bookStylePackName());
}

// Callers that test many files pass the pack name in, which saves working it out for each one. The
// folder directly above the file decides: skills/moon-user-style/SKILL.md is a style file, while
// skills/moon-user-style/extra/SKILL.md is judged by "extra" and is not.
bool SkillsTopic::isBookStyleSkillFile(const QString &file, const QString &stylePackName) const
{
    if (lastPathComponent(file) != kSkillFileName)
        return false;
    const QString prefix = vaultPrefix(model().vault().projectRoot());
    const QString standardized = standardizedPath(file);
    if (!standardized.startsWith(prefix + u"skills/") && !standardized.startsWith(prefix + u".skills/"))
        return false;
    return isStylePackFolderName(lastPathComponent(deletingLastPathComponent(standardized)), stylePackName);
}

// Goes by the path alone: a SKILL.md in either vault skills folder that is not a style file counts
// as a rule pack. isBookStyleSkill also looks at names and titles, so the two can differ for a
// style pack kept in a folder with another name.
bool SkillsTopic::isBookRulePackFile(const QString &file) const
{
    if (lastPathComponent(file) != kSkillFileName)
        return false;
    const QString prefix = vaultPrefix(model().vault().projectRoot());
    const QString standardized = standardizedPath(file);
    if (!standardized.startsWith(prefix + u"skills/") && !standardized.startsWith(prefix + u".skills/"))
        return false;
    return !isBookStyleSkillFile(file);
}

bool SkillsTopic::isBookStyleSkill(const SkillProfile &profile) const
{
    // The location test comes first so that the style pack's name is not worked out for profiles
    // outside the vault.
    return isInsideVaultSkillsFolder(profile) && isBookStyleSkill(profile, bookStylePackName());
}

bool SkillsTopic::isBookStyleSkill(const SkillProfile &profile, const QString &expected) const
{
    if (!isInsideVaultSkillsFolder(profile))
        return false;
    if (isBookStyleSkillFile(profile.url, expected))
        return true;
    // A pack in a folder with an unrelated name is still recognised by its front matter name or
    // its shown title, but here the match must be exact; the suffix rule applies to folders alone.
    const QString title = skillDisplayTitle(profile);
    return profile.name == expected || title == expected || profile.name == kLegacyStyleName ||
           title == kLegacyStyleName;
}

bool SkillsTopic::isAppManagedSkill(const SkillProfile &profile)
{
    return standardizedPath(profile.url).startsWith(standardizedPath(appManagedSkillsFolder()) + u'/');
}

// ---------------------------------------------------------------- role resolvers

std::optional<SkillProfile> SkillsTopic::selectedSkillProfile() const
{
    // Returns a copy, so the result stays usable after the list is replaced. It is empty when
    // nothing is selected or the selected id is no longer loaded.
    if (const SkillProfile *profile = findProfile(skills(), selectedSkillID()))
        return *profile;
    return std::nullopt;
}

// A selected rule pack goes before the others; otherwise the first one in list order is used. The
// style name is computed on first need and shared by all the tests in this call, so a list without
// vault packs never asks for it.
std::optional<SkillProfile> SkillsTopic::bookRulesSkillProfile() const
{
    std::optional<QString> styleName;
    auto isRulePack = [this, &styleName](const SkillProfile &profile) {
        if (!isInsideVaultSkillsFolder(profile))
            return false;
        if (!styleName)
            styleName = bookStylePackName();
        return !isBookStyleSkill(profile, *styleName);
    };
    if (const auto selected = selectedSkillProfile(); selected && isRulePack(*selected))
        return selected;
    for (const SkillProfile &profile : skills()) {
        if (isRulePack(profile))
            return profile;
    }
    return std::nullopt;
}

std::optional<SkillProfile> SkillsTopic::bookStyleSkillProfile() const
{
    std::optional<QString> styleName;
    for (const SkillProfile &profile : skills()) {
        if (!isInsideVaultSkillsFolder(profile))
            continue;
        if (!styleName)
            styleName = bookStylePackName();
        if (isBookStyleSkill(profile, *styleName))
            return profile;
    }
    return std::nullopt;
}

// The last fallback may lie outside the vault, so callers must not take the result for one of the
// book's own packs.
std::optional<SkillProfile> SkillsTopic::vaultRulePackProfile() const
{
    if (auto rules = bookRulesSkillProfile())
        return rules;
    if (auto style = bookStyleSkillProfile())
        return style;
    return selectedSkillProfile();
}

// ---------------------------------------------------------------- loading

QString SkillsTopic::currentSkillsLoadSignature() const
{
    // The stored selection and both pack names go in beside the folders, so changing the selection
    // or renaming the book also makes loadSkills scan again.
    const NORVELLEProjectMetadata &metadata = model().vault().projectMetadata();
    return skillScanSignature(skillSearchRoots(), model().vault().projectRoot(), metadata.selectedSkillID,
                              metadata.selectedSkillName, bookRulePackName(), bookStylePackName());
}

// Runs in a fixed order: install and normalise, compare signatures, scan, sort, publish the list,
// recover the selection, then save it if it changed. When the signature is the same and packs are
// loaded, it returns before the scan and leaves selection and status as they are.
void SkillsTopic::loadSkills()
{
    // The installers, the normalisations and the scan read each file once.
    const SkillFileReads::Scope reads;
    AppModel &app = model();
    VaultTopic &vault = app.vault();
    // Copied before anything below can alter the metadata; the end of the method compares against
    // these to see whether the selection has to be saved.
    const QString previousID = vault.projectMetadata().selectedSkillID;
    const QString previousName = vault.projectMetadata().selectedSkillName;

    // Installers and normalisations report nothing here: the next load tries again.
    (void)installAppManagedDeAICoreSkill();
    (void)installAppManagedCommonGrowthSkill();
    if (DirectoryListing::isDirectory(vault.projectRoot())) {
        (void)normalizeBookStyleSkillPack();
        (void)app.skillGrowth().ensureBookStyleFiles();
        (void)app.skillGrowth().ensureBookStyleSkillPack();
        (void)normalizeBookRulePackName();
    }

    // Taken after the installers and normalisations so that it describes the folders as they leave
    // them. An empty list is scanned again even when the signature is the same.
    const QString signature = currentSkillsLoadSignature();
    if (signature == skillsLoadSignature && !skills().isEmpty())
        return;

    const QString styleName = bookStylePackName();
    const QString retiredCopy = standardizedPath(appManagedSkillsFolder()) + u'/' + kLegacyStyleName + u'/';
    // Asks for the file and not just the folder, so an empty style folder does not push the other
    // style packs out of the list.
    const bool canonicalStylePackExists =
        QFileInfo(app.skillGrowth().bookStyleSkillFolderURL() + u'/' + kSkillFileName).isFile();
    QStringList candidates;
    for (const QString &root : skillSearchRoots()) {
        if (!DirectoryListing::isDirectory(root))
            continue;
        DirectoryListing::walk(root, [&candidates](const DirectoryListing::Entry &entry, const QString &) {
            // A folder that happens to be called SKILL.md is no candidate.
            if (entry.name == kSkillFileName && !entry.isDirectory)
                candidates.append(entry.path);
            return entry.isDirectory;
        });
    }

    struct Loaded {
        SkillProfile profile;
        QString key;
    };
    std::vector<Loaded> loaded;
    for (const QString &candidate : candidates) {
        if (standardizedPath(candidate).startsWith(retiredCopy))
            continue;
        const bool styleFile = isBookStyleSkillFile(candidate);
        // Once the book has a style pack under its current name, the vault's other style packs are
        // dropped: with "moon-user-style" in place, "sun-user-style" is skipped. Until then they
        // are all kept, so the book is not left without its style.
        if (styleFile && canonicalStylePackExists &&
            lastPathComponent(deletingLastPathComponent(standardizedPath(candidate))) != styleName)
            continue;
        // One unreadable file drops its own pack and the others still load.
        const auto text = readSkillFile(candidate);
        if (!text)
            continue;
        const SkillFrontMatter frontMatter = parseSkillFrontMatter(*text);
        SkillProfile profile;
        // The id is the file's path, so it stops matching when the vault is moved or copied. That
        // is why recoverSkillSelection also searches by name.
        profile.id = candidate;
        profile.name = frontMatter.name;
        profile.displayTitle = firstLevelOneHeading(*text);
        profile.description = frontMatter.description;
        profile.url = candidate;
        profile.body = composeSkillBody(candidate, *text, frontMatter.name, styleFile);
        // The digit puts vault rule packs first, then style packs, app packs and the rest:
        // "0-Zebra" comes before "1-Apple". Style is tested before the vault folder because style
        // packs lie in the vault too and would otherwise land in group 0. The tests read the name
        // and title, so those must be filled in by now.
        QString group = u"3"_s;
        if (isBookStyleSkill(profile))
            group = u"1"_s;
        else if (isInsideVaultSkillsFolder(profile))
            group = u"0"_s;
        else if (isAppManagedSkill(profile))
            group = u"2"_s;
        loaded.push_back({profile, group + u'-' + skillDisplayTitle(profile)});
    }
    NaturalOrder::sortBy(loaded, [](const Loaded &item) { return item.key; });
    QList<SkillProfile> profiles;
    profiles.reserve(qsizetype(loaded.size()));
    for (Loaded &item : loaded)
        profiles.append(std::move(item.profile));

    // The list must be in place before the next steps, since recovering the selection and writing
    // the status both read it.
    skills = profiles;
    skillsLoadSignature = signature;
    recoverSkillSelection();
    setSkillStatusFromSelection(u"未找到 Skill"_s);

    const bool repaired = repairCopiedVaultRulePackPaths(previousID);
    const auto selected = selectedSkillProfile();
    // With nothing selected, the old name is kept and not blanked, so a pack that comes back later
    // can still be found by it.
    const QString currentName = selected ? skillDisplayTitle(*selected) : previousName;
    if (selectedSkillID() != previousID || currentName != previousName)
        saveSkillSelection(currentName);
    // Appended after the status has been set from the selection, which would otherwise overwrite
    // it.
    if (repaired)
        skillStatus = skillStatus() + u"；已修正复制 Vault 的规则包路径"_s;
}

void SkillsTopic::settleSkillStatusAfterRefresh(const QString &announcement)
{
    // A status that has changed since the announcement belongs to something newer and is left
    // alone.
    if (skillStatus() == announcement)
        setSkillStatusFromSelection(u"未找到 Skill"_s);
}

void SkillsTopic::saveSkillSelection(const QString &selectedName)
{
    VaultTopic &vault = model().vault();
    if (!vault.hasProjectRootConfigured() || !DirectoryListing::isDirectory(vault.projectRoot()))
        return;
    // Memory is updated before the file is read, so the new selection holds for this session even
    // when nothing can be written below.
    vault.projectMetadata.modify([&](NORVELLEProjectMetadata &metadata) {
        metadata.selectedSkillID = selectedSkillID();
        metadata.selectedSkillName = selectedName;
    });
    // Only the selection changes on disk: every other field stays as stored.
    const QString file = ProjectVaultPaths(vault.projectRoot()).projectMetadataFile();
    auto stored = readJsonStore<NORVELLEProjectMetadata>(file, ProjectStore::kProjectMetadataReadLimit);
    // A missing or unreadable file is the metadata loader's to write.
    if (!stored.loaded())
        return;
    stored.value.selectedSkillID = selectedSkillID();
    stored.value.selectedSkillName = selectedName;
    (void)writeJSONFile(stored.value, file);
}

// Searches from the narrowest list to the widest, by id and then by name in each. If the stored id
// is an app pack's but a vault rule pack has the stored name, the vault pack wins, because its
// list is finished before all packs are searched by id. The preference and the first pack come
// last.
void SkillsTopic::recoverSkillSelection()
{
    const NORVELLEProjectMetadata &metadata = model().vault().projectMetadata();
    const QString storedID = metadata.selectedSkillID;
    const QString storedName = metadata.selectedSkillName;
    const QString preferenceID = model().preferenceStore().string(u"tovi.selectedSkillID"_s).value_or(QString());

    QList<SkillProfile> vaultRules;
    QList<SkillProfile> vaultPacks;
    for (const SkillProfile &profile : skills()) {
        if (!isInsideVaultSkillsFolder(profile))
            continue;
        vaultPacks.append(profile);
        if (!isBookStyleSkill(profile))
            vaultRules.append(profile);
    }
    auto byID = [](const QList<SkillProfile> &list, const QString &id) -> std::optional<QString> {
        if (!id.isEmpty() && findProfile(list, id))
            return id;
        return std::nullopt;
    };
    auto byName = [&storedName](const QList<SkillProfile> &list) -> std::optional<QString> {
        // A blank stored name names no pack (packs without a front matter have a blank name too).
        if (storedName.isEmpty())
            return std::nullopt;
        for (const SkillProfile &profile : list) {
            if (profile.name == storedName || skillDisplayTitle(profile) == storedName)
                return profile.id;
        }
        return std::nullopt;
    };
    const std::initializer_list<const QList<SkillProfile> *> lists{&vaultRules, &vaultPacks, &skills()};
    for (const QList<SkillProfile> *list : lists) {
        if (auto id = byID(*list, storedID)) {
            selectedSkillID = *id;
            return;
        }
        if (auto id = byName(*list)) {
            selectedSkillID = *id;
            return;
        }
    }
    // Reached when neither the stored id nor the stored name matches a loaded pack. The preference
    // holds an id alone, so there is no search by name here.
    if (auto id = byID(skills(), preferenceID)) {
        selectedSkillID = *id;
        return;
    }
    // The list is sorted by group, so this is a vault rule pack whenever one is loaded.
    selectedSkillID = skills().isEmpty() ? QString() : skills().first().id;
}

void SkillsTopic::setSkillStatusFromSelection(const QString &missingText)
{
    const auto selected = selectedSkillProfile();
    if (!selected) {
        skillStatus = missingText;
        return;
    }
    const auto rules = bookRulesSkillProfile();
    // The ids differ when the selected pack is a style pack or lies outside the vault while the
    // book has rules of its own. A selected rule pack is returned by bookRulesSkillProfile itself,
    // so the short text is used.
    if (rules && rules->id != selected->id)
        skillStatus = skillLoadedStatusText(*selected) + u"；项目规则优先："_s + skillDisplayTitle(*rules);
    else
        skillStatus = skillLoadedStatusText(*selected);
}

void SkillsTopic::selectSkill(const QString &id)
{
    // The id is not checked against the loaded list. An unknown one leaves no selected profile,
    // and the status becomes the text for a missing pack.
    selectedSkillID = id;
    setSkillStatusFromSelection(u"未加载 Skill"_s);
    (void)model().vault().saveProjectMetadata(false);
}

// ---------------------------------------------------------------- actions of the skills page

void SkillsTopic::openSelectedSkillFile()
{
    if (const auto selected = selectedSkillProfile())
        openDocumentInDefaultApplication(selected->url);
}

void SkillsTopic::openGeneratedSkillDirectory()
{
    const QString folder = TextUnits::trimmed(generatedSkillDirectoryPath());
    if (!folder.isEmpty())
        model().userPrompt().revealInFileManager(folder);
}

void SkillsTopic::toggleSystemSkillModule(SystemSkillModule module)
{
    const QString id = rawValue(module);
    // remove returns false when the id was not in the set, so this one change covers both
    // directions.
    selectedSystemSkillModuleIDs.modify([&id](QSet<QString> &ids) {
        if (!ids.remove(id))
            ids.insert(id);
    });
}
