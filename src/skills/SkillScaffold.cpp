// New rule packs from the twenty system modules, and the modules a chosen
// pack lacks added to it.

#include <QFileInfo>

#include "ai/provider/AIProviderTopic.h"
#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "app/TextFile.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChapterNames.h"
#include "prompts/BuiltInRuleTexts.h"
#include "skills/PromptTemplateLibrary.h"
#include "skills/SkillPackFolder.h"
#include "skills/SkillSlug.h"
#include "skills/SkillsTopic.h"
#include "vault/HistoryTopic.h"

using namespace Qt::StringLiterals;

namespace {

// Stands in for a blank main-file field, and is the only main file name after which
// createSkillScaffold selects the new pack.
const QString kMainFileName = u"SKILL.md"_s;

// Splits the ticked modules in two: a structure module becomes a companion file of its own, while
// the others reach an existing pack as prompt templates inside its main file.
bool isStructureModule(SystemSkillModule module)
{
    return systemSkillModuleCategory(module) == SystemSkillModuleCategory::structure;
}

// Used twice: loadSystemInitialModules puts these names back into the form, and
// structureModuleFileName falls back to them when a field is blank. A module without a companion
// file gives an empty string.
QString defaultStructureFileName(SystemSkillModule module)
{
    switch (module) {
    case SystemSkillModule::bookOutlineDoc:
        return u"Synopsis.md"_s;
    case SystemSkillModule::workflowDoc:
        return u"工作流.md"_s;
    case SystemSkillModule::promptLibraryDoc:
        return u"提示词库.md"_s;
    case SystemSkillModule::checklistDoc:
        return u"检查清单.md"_s;
    case SystemSkillModule::referencesDoc:
        return u"参考资料.md"_s;
    default:
        return {};
    }
}

// Only the workflow text depends on packTitle and only the prompt library on ticked; the other
// three texts are the same for every pack.
QString companionFileText(SystemSkillModule module, const QString &packTitle, const QList<SystemSkillModule> &ticked)
{
    switch (module) {
    case SystemSkillModule::bookOutlineDoc:
        return scaffoldBookOutlineText();
    case SystemSkillModule::workflowDoc:
        return scaffoldWorkflowText(packTitle);
    case SystemSkillModule::promptLibraryDoc: {
        // The library lists the titles of the ticked prompt modules; structure modules are skipped
        // because they are files, not prompts.
        QStringList titles;
        for (SystemSkillModule other : ticked) {
            if (!isStructureModule(other))
                titles.append(systemSkillModuleTitle(other));
        }
        return scaffoldPromptLibraryText(titles);
    }
    case SystemSkillModule::checklistDoc:
        return scaffoldChecklistText();
    case SystemSkillModule::referencesDoc:
        return scaffoldReferencesText();
    default:
        return {};
    }
}

// The first name that repeats another, compared case-insensitively (two
// fields naming one file would overwrite each other).
QString repeatedName(const QStringList &names)
{
    // Holds the folded names met so far, so the later spelling is returned: SKILL.md, Notes.md,
    // notes.md gives "notes.md". An empty result means that no name repeats, which is how both
    // callers read it.
    QStringList seen;
    for (const QString &name : names) {
        const QString folded = name.toCaseFolded();
        if (seen.contains(folded))
            return name;
        seen.append(folded);
    }
    return {};
}

// Prepares the description for the double-quoted front matter value that skillScaffoldFiles
// writes: a "dark" tale becomes a \"dark\" tale. The surrounding quotes are added there, not here.
QString escapedDescription(const QString &description)
{
    QString text = TextUnits::trimmed(description);
    // One line: a line break would end the front matter's value.
    for (QChar &c : text) {
        if (TextUnits::isLineBreak(c.unicode()))
            c = u' ';
    }
    return text.replace(u'"', u"\\\""_s);
}

} // namespace

QList<SystemSkillModule> SkillsTopic::selectedSystemSkillModules() const
{
    // The ticked IDs are a set without an order. Walking the enum's cases instead gives the same
    // order on each call, which the file list and the companion list both rely on, and drops an ID
    // that no case has.
    QList<SystemSkillModule> modules;
    for (SystemSkillModule module : allCases<SystemSkillModule>()) {
        if (selectedSystemSkillModuleIDs().contains(rawValue(module)))
            modules.append(module);
    }
    return modules;
}

// Resets the ticks and the five companion names only; the pack's name, description and main file
// name keep what was typed.
void SkillsTopic::loadSystemInitialModules()
{
    selectedSystemSkillModuleIDs = allSystemSkillModuleIDs();
    newSkillOutlineFileName = defaultStructureFileName(SystemSkillModule::bookOutlineDoc);
    newSkillWorkflowFileName = defaultStructureFileName(SystemSkillModule::workflowDoc);
    newSkillPromptsFileName = defaultStructureFileName(SystemSkillModule::promptLibraryDoc);
    newSkillChecklistFileName = defaultStructureFileName(SystemSkillModule::checklistDoc);
    newSkillReferencesFileName = defaultStructureFileName(SystemSkillModule::referencesDoc);
    skillScaffoldStatus = u"已装载系统初始模块"_s;
}

QString SkillsTopic::sanitizedSkillFileName(const QString &typed, const QString &fallback)
{
    // The fallback is needed at two points: when the field is blank, and when removing the
    // forbidden characters leaves nothing of what was typed.
    QString name = TextUnits::trimmed(typed);
    if (name.isEmpty())
        name = fallback;
    name = ChapterNames::sanitizedFileName(name);
    if (name.isEmpty())
        name = fallback;
    // "Notes" becomes "Notes.md", while "Notes.MD" stays as typed because only the comparison is
    // lower-cased.
    if (!name.toLower().endsWith(u".md"))
        name += u".md"_s;
    return name;
}

QString SkillsTopic::structureModuleFileName(SystemSkillModule module) const
{
    // A module without a name field returns early, before sanitizedSkillFileName could append
    // ".md" to an empty name.
    QString typed;
    switch (module) {
    case SystemSkillModule::bookOutlineDoc:
        typed = newSkillOutlineFileName();
        break;
    case SystemSkillModule::workflowDoc:
        typed = newSkillWorkflowFileName();
        break;
    case SystemSkillModule::promptLibraryDoc:
        typed = newSkillPromptsFileName();
        break;
    case SystemSkillModule::checklistDoc:
        typed = newSkillChecklistFileName();
        break;
    case SystemSkillModule::referencesDoc:
        typed = newSkillReferencesFileName();
        break;
    default:
        return {};
    }
    return sanitizedSkillFileName(typed, defaultStructureFileName(module));
}

// Takes its names from structureModuleFileName, as skillScaffoldFiles does, so the list in the
// main file matches the companions written beside it.
QString SkillsTopic::companionFilesListText() const
{
    QStringList lines;
    for (SystemSkillModule module : selectedSystemSkillModules()) {
        if (isStructureModule(module))
            lines.append(u"- "_s + systemSkillModuleTitle(module) + u"：`"_s + structureModuleFileName(module) +
                         u'`');
    }
    if (lines.isEmpty())
        return u"- 暂未加载结构文件。"_s;
    return lines.join(u'\n');
}

// Builds the pack's texts in memory and writes nothing. The description must already have passed
// through escapedDescription, since it is placed between double quotes as it is.
QList<std::pair<QString, QString>> SkillsTopic::skillScaffoldFiles(const QString &identifier, const QString &title,
                                                                   const QString &description,
                                                                   const QString &mainFileName) const
{
    const QList<SystemSkillModule> ticked = selectedSystemSkillModules();
    QString main = u"---\nname: "_s + identifier + u"\ndescription: \""_s + description + u"\"\n---\n\n# "_s + title +
                   u"\n\n## Core Use\n\nUse this skill when writing, revising, outlining, reviewing, or maintaining "
                   u"memory for this novel project.\n\n## Companion Files\n\n"_s +
                   companionFilesListText() +
                   u"\n\n## Activation\n\n- Read the companion files before drafting.\n- Follow the chapter stages "
                   u"and canon rules.\n- Keep this skill reusable across different novel projects.\n\n## Output "
                   u"Rules\n\n- Start from concrete scenes, actions, objects, and choices.\n- Do not turn background "
                   u"research into exposition.\n- Preserve locked world rules.\n- For chapter 1, volume openings, and "
                   u"full chapters, keep the intended scale. Do not compress the work into a short demo; build "
                   u"weight through 3-5 scene turns, recurring faces, objects, procedures, and aftermath.\n- When "
                   u"uncertain, ask for a setting check before expanding canon.\n\n"_s;
    main += promptTemplatesSectionText(ticked);
    // The main file's name is in the same list as the companions', so createSkillScaffold can
    // compare them all for repeats.
    QList<std::pair<QString, QString>> files{{mainFileName, main}};
    for (SystemSkillModule module : ticked) {
        if (isStructureModule(module))
            files.append({structureModuleFileName(module), companionFileText(module, title, ticked)});
    }
    return files;
}

// Runs in a fixed order: check the form, build the texts, copy aside what would be replaced, write
// the pack, reload the list, then start the AI check. The form checks come first so that a refused
// form leaves the disk untouched.
void SkillsTopic::createSkillScaffold()
{
    AppModel &app = model();
    // skillSlugCore does not transliterate, so a name of Chinese characters only stops here just
    // as a blank one does. "My Book" gives my-book.
    const QString identifier = skillSlugCore(newSkillName());
    if (identifier.isEmpty()) {
        skillStatus = u"Skill 名称不能为空"_s;
        return;
    }
    if (selectedSystemSkillModules().isEmpty()) {
        skillScaffoldStatus = u"请至少勾选一个系统模块"_s;
        return;
    }
    // The folder follows from the identifier alone: "My Book" and "my book!" both give my-book, so
    // the second run regenerates the first one's pack.
    const QString folder = appManagedSkillsFolder() + u'/' + identifier;
    const QString mainFileName = sanitizedSkillFileName(newSkillMainFileName(), kMainFileName);
    const QList<std::pair<QString, QString>> files = skillScaffoldFiles(
        identifier, TextUnits::trimmed(newSkillName()), escapedDescription(newSkillDescription()), mainFileName);
    // A main file named Synopsis.md together with an outline module of the default name is caught
    // here, before anything is copied or written.
    QStringList names;
    for (const auto &file : files)
        names.append(file.first);
    if (const QString repeated = repeatedName(names); !repeated.isEmpty()) {
        skillScaffoldStatus = u"文件名重复："_s + repeated;
        return;
    }
    // The status line gets a fixed text and the prompt box the reason. Callers return right after
    // it, so copies already made stay.
    auto fail = [this, &app](const QString &reason) {
        skillStatus = u"创建规则包失败"_s;
        app.shell().promptText = reason;
    };

    // A pack of the same identifier is regenerated: every file about to be
    // replaced is kept beside it first (the writer may have edited it).
    int kept = 0;
    QList<SkillPackFolder::File> pack;
    for (const auto &[name, text] : files) {
        const QByteArray bytes = text.toUtf8();
        const QString path = folder + u'/' + name;
        if (QFileInfo::exists(path)) {
            // A file that cannot be read counts as changed and goes to the copy step, whose
            // failure stops the run before the pack is written. A file with identical bytes is
            // neither copied nor counted.
            const auto existing = TextFile::readBytes(path);
            if (!existing || *existing != bytes) {
                if (Status copied = TextFile::copyAtomically(path, HistoryTopic::backupCopyURL(path, u"重新生成模板前"_s));
                    !copied)
                    return fail(copied.error().message);
                ++kept;
            }
        }
        // Unchanged files are added too, so the write below receives the complete pack.
        pack.append({name, bytes});
    }
    if (auto written = SkillPackFolder::write(folder, pack); !written)
        return fail(written.error().message);

    // Must follow the write and precede selectSkill, which does not check that the ID it is given
    // exists in the list.
    loadSkills();
    if (mainFileName == kMainFileName)
        selectSkill(folder + u'/' + kMainFileName);
    // reviewGeneratedSkillScaffold reads this path when the writer asks for the check again.
    generatedSkillDirectoryPath = folder;
    QString status = u"已生成规则包模板："_s + identifier;
    if (kept > 0)
        status += u"；已备份 %1 个原文件"_s.arg(kept);
    if (mainFileName != kMainFileName)
        status += u"；主文件不是 SKILL.md，规则包列表不会显示它"_s;
    skillScaffoldStatus = status;
    // Set after loadSkills, which may write a status line of its own.
    skillStatus = u"已创建规则包："_s + identifier;
    if (app.aiProvider().hasUsableAPIKey())
        startSkillScaffoldReview(folder);
    else
        skillReviewResult = u"已生成模板。配置好 API Key 后，可点击“AI 检查新模板”。"_s;
}

// Collects the missing companions and, if templates are missing, the extended main file, then
// writes them together. Companions that exist are left alone; the main file is the only existing
// file that changes, after a backup.
void SkillsTopic::addSystemModulesToSelectedSkill()
{
    const auto selected = selectedSkillProfile();
    if (!selected) {
        skillStatus = u"请先选择一个规则包"_s;
        return;
    }
    const QList<SystemSkillModule> ticked = selectedSystemSkillModules();
    if (ticked.isEmpty()) {
        skillScaffoldStatus = u"请先勾选系统模块"_s;
        return;
    }
    const QString mainFile = selected->url;
    // The pack's folder is wherever its main file lies, which need not be the app-managed folder.
    const QString folder = deletingLastPathComponent(mainFile);
    const QString title = skillDisplayTitle(*selected);
    auto fail = [this](const QString &reason) { skillScaffoldStatus = u"补系统文件失败："_s + reason; };

    // Starts with the main file's name, so a companion field that names the main file is refused
    // instead of being skipped below as already present.
    QStringList names{lastPathComponent(mainFile)};
    QList<SystemSkillModule> promptModules;
    for (SystemSkillModule module : ticked) {
        if (isStructureModule(module))
            names.append(structureModuleFileName(module));
        else
            promptModules.append(module);
    }
    if (const QString repeated = repeatedName(names); !repeated.isEmpty()) {
        skillScaffoldStatus = u"文件名重复："_s + repeated;
        return;
    }

    QStringList added;
    QList<SkillPackFolder::File> files;
    for (SystemSkillModule module : ticked) {
        if (!isStructureModule(module))
            continue;
        const QString name = structureModuleFileName(module);
        // QFileInfo::exists follows links and is false for one whose target is gone, so the link
        // itself is tested as well; otherwise a broken link's name would count as free.
        const QString path = folder + u'/' + name;
        // A file of that name is the writer's, whatever it holds.
        if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
            continue;
        files.append({name, companionFileText(module, title, ticked).toUtf8()});
        added.append(systemSkillModuleTitle(module));
    }
    if (!promptModules.isEmpty()) {
        // Companions are only held in memory at this point, so a main file that cannot be read
        // ends the run with nothing added.
        const auto text = TextFile::readUtf8(mainFile);
        if (!text)
            return fail(text.error().code == AppError::Code::NotUtf8 ? u"文件不是 UTF-8 文本"_s : text.error().message);
        QStringList templates;
        const QString extended = withMissingPromptTemplates(*text, promptModules, &templates);
        // An empty list means the main file already has the ticked templates; it is then neither
        // backed up nor rewritten.
        if (!templates.isEmpty()) {
            if (auto backedUp = model().history().backupBeforeOverwrite(mainFile, u"补入系统模块前"_s); !backedUp)
                return fail(backedUp.error().message);
            files.append({lastPathComponent(mainFile), extended.toUtf8()});
            added += templates;
        }
    }
    // With nothing missing the write is skipped, but the reload and the path below still happen,
    // so a complete pack can be sent to the AI check too.
    if (!files.isEmpty()) {
        if (auto written = SkillPackFolder::write(folder, files); !written)
            return fail(written.error().message);
    }
    loadSkills();
    generatedSkillDirectoryPath = folder;
    skillScaffoldStatus = added.isEmpty() ? u"当前规则包已有标准文件"_s : u"已补入："_s + added.join(u"、"_s);
}
