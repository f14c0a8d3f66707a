#include <QDir>
#include <QFileInfo>

#include "app/AppModel.h"
#include "app/TextFile.h"
#include "prompts/BuiltInRuleTexts.h"
#include "skills/SkillFileReads.h"
#include "skills/SkillGrowthTopic.h"
#include "skills/SkillPackFolder.h"
#include "skills/SkillPackText.h"
#include "skills/SkillsTopic.h"
#include "vault/HistoryTopic.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultFiles.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// The text a style file stands for in the style pack when it cannot be read.
QString styleFileFallback(const QString &name)
{
    if (name == u"用户写作风格.md")
        return u"# 用户写作风格\n"_s;
    if (name == u"去AI化规则.md")
        return u"# 去 AI 化规则\n"_s;
    if (name == u"长文风格与逻辑.md")
        return defaultLongFormStyleText();
    return u"# 用户写作风格样本\n"_s;
}

QString bookStyleSkillSheet(const QString &packName, const QString &bookName)
{
    return u"---\nname: "_s + packName + u"\ndescription: \""_s + bookName +
           u" writing style, de-AI rules, and long-form argumentative/speculative prose logic. Project-level skill; "
           u"use only inside this vault.\"\n---\n\n# "_s +
           bookName + u" Project Style\n\n"_s + bookStyleSkillFixedLines();
}

} // namespace

QString SkillGrowthTopic::bookStyleSkillFolderURL() const
{
    return ProjectVaultPaths(model().vault().projectRoot()).skillsFolder() + u'/' +
           model().skills().bookStylePackName();
}

Status SkillGrowthTopic::ensureBookStyleFiles()
{
    const QString root = model().vault().projectRoot();
    const QString folder = ProjectVaultPaths(root).outlineAndSettingsFolder();
    if (Status made = VaultFiles::ensureFolder(root, folder); !made)
        return made;
    const std::pair<QString, QString> defaults[] = {
        {u"用户写作风格.md"_s, defaultUserWritingStyleText()},
        {u"去AI化规则.md"_s, defaultBookDeAIRulesText()},
        {u"长文风格与逻辑.md"_s, defaultLongFormStyleText()},
    };
    for (const auto &[name, text] : defaults) {
        const QString path = folder + u'/' + name;
        // Whatever stands at the path is the writer's, a link or an unreadable file included.
        if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
            continue;
        if (auto written = VaultFiles::writeUtf8Atomically(root, path, text); !written)
            return failure(written.error());
    }
    return {};
}

Status SkillGrowthTopic::ensureBookStyleSkillPack()
{
    SkillsTopic &skills = model().skills();
    if (Status moved = skills.normalizeBookStyleSkillPack(); !moved)
        return moved;
    const QString pack = bookStyleSkillFolderURL();
    const QString styleFolder = ProjectVaultPaths(model().vault().projectRoot()).outlineAndSettingsFolder();
    QList<SkillPackFolder::File> files;
    for (const QString &name : bookStyleFileNames()) {
        const QString text = readSkillFile(styleFolder + u'/' + name).valueOr(styleFileFallback(name));
        const QString copy = pack + u'/' + name;
        const QFileInfo info(copy);
        if (info.exists() || info.isSymLink()) {
            if (readSkillFile(copy).valueOr(QString()) == text && info.isFile() && !info.isSymLink())
                continue;
            // The copy follows the book's style file; what the writer may have
            // put into the copy itself stays recoverable.
            if (auto kept = model().history().backupBeforeOverwrite(copy, u"同步本书风格前"_s); !kept)
                return failure(kept.error());
        }
        files.append({name, text.toUtf8()});
    }
    // The pack's SKILL.md is the writer's once it exists: only a missing one
    // is written (its name was set by the normalisation above).
    const QString sheetFile = pack + u"/SKILL.md"_s;
    if (!QFileInfo::exists(sheetFile) && !QFileInfo(sheetFile).isSymLink())
        files.append({u"SKILL.md"_s,
                      bookStyleSkillSheet(skills.bookStylePackName(), skills.currentProjectDisplayName()).toUtf8()});
    if (files.isEmpty())
        return {};
    // All files of a rebuilt pack arrive in one step.
    auto written = SkillPackFolder::write(pack, files);
    if (!written)
        return failure(written.error());
    return {};
}
