/*
 * Builds a book's own skill pack as markdown text and writes it to a folder below `skills` in the
 * vault. The document functions only compose strings; writeProjectSkillPackIn gathers their
 * results, passes existing files that will be replaced to a backup callback, and hands the pack to
 * SkillPackFolder::write in one call. writeProjectSkillPack is the entry for a running app: it
 * first moves a pack from its older folder name, then supplies the history backup as that
 * callback. `written` collects what was done, for the caller to report.
 */
#include "bootstrap/ProjectSkillPack.h"

#include <QDir>
#include <QFileInfo>

#include "app/AppModel.h"
#include "app/TextFile.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "bootstrap/BootstrapRecords.h"
#include "bootstrap/EngineeringDocuments.h"
#include "bootstrap/OutlineExtraction.h"
#include "prompts/BuiltInRuleTexts.h"
#include "skills/SkillPackFolder.h"
#include "skills/SkillsTopic.h"
#include "vault/HistoryTopic.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultFiles.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

const QString kSkillFile = u"SKILL.md"_s;

// What a generated pack's SKILL.md says of itself, now and in older builds.
bool hasGeneratedPackMarker(const QString &skillText)
{
    // The first text is part of the description that projectSkillDocument writes. If that wording
    // changes, the new one has to be added here and the old ones kept, or packs already on disk
    // are no longer recognized for the rename. Neither text contains the other, so both tests are
    // needed.
    return skillText.contains(u"由 Norvelle 从主纲要生成，跟随 vault 迁移"_s) ||
           skillText.contains(u"由 Norvelle 从主纲生成，跟随 vault 迁移"_s);
}

QString quoted(const QString &text)
{
    return u'`' + text + u'`';
}

// `whenEmpty` is used as a whole line without the prefix, so callers pass it with its own list
// mark, for example "- [ ] 待补充".
QStringList listed(const QStringList &items, const QString &prefix, const QString &whenEmpty)
{
    if (items.isEmpty())
        return {whenEmpty};
    QStringList lines;
    for (const QString &item : items)
        lines.append(prefix + item);
    return lines;
}

QString workflowDocument(const QString &title)
{
    // An empty QString in the list becomes a blank line when joined. The text ends without a line
    // break; writeProjectSkillPackIn adds one to the companion files.
    return QStringList{
        u"# 工作流"_s,
        QString(),
        u"## "_s + title + u" 标准流程"_s,
        QString(),
        u"1. 主纲要确认"_s,
        u"2. 从主纲要生成/更新项目文件"_s,
        u"3. 校对集中设定入口、本书规则包和 `交接记录.md` 的继承状态"_s,
        u"4. 章节细纲"_s,
        u"5. 正文初稿"_s,
        u"6. 章节监督与去 AI 化改稿"_s,
        u"7. 审校"_s,
        u"8. 记忆增量与交接记录"_s,
        QString(),
        u"## 原文改写五阶段"_s,
        QString(),
        u"仅在旧稿导入、原文重构、二创改编或用户明确要求分析原文时启用："_s,
        QString(),
        u"1. 阅读原文分析：从情节、人物、世界观、叙事结构、语言风格和市场风险六个维度建立理解。"_s,
        u"2. 生成大纲和章节细纲：保留核心冲突与主题，重设情节线、冲突升级和每章 8 项细纲。"_s,
        u"3. 人物小传创作：建立基本信息、性格、背景、角色功能、细节设定和人物关系。"_s,
        u"4. 改写大纲细纲和角色：保留原著精髓，重构人物设定、关系网络、叙事表达和戏剧冲突。"_s,
        u"5. 扩写新大纲生成正文：依据新版大纲与小传逐章扩写，统一情节推进、悬念节奏和情感渲染。"_s,
        QString(),
        u"## 原则"_s,
        QString(),
        u"- 用户确认前，不把外部资料写成 canon。"_s,
        u"- AI 负责整理、发现冲突和提供草案；最终吸收由作者确认。"_s,
        u"- 去 AI 化和改稿只去掉模型腔，不削薄章节规模；完整章节删解释后要补回场面重量。"_s,
        u"- 原创项目不能把原文改写流程误当作设定生成器；外部资料必须经过作者确认才可进入项目。"_s,
        u"- 主纲要更新后优先重跑工程化，不要让旧的本书规则包和旧的监督清单继续主导执行。"_s,
    }
        .join(u'\n');
}

QString promptLibraryDocument()
{
    // Fixed text that depends on no argument, so a file on disk that differs from it was edited or
    // came from another wording, and the next run backs it up and replaces it.
    return QStringList{
        u"# 提示词库"_s,
        QString(),
        u"Norvelle 的通用提示模块已经写入 `SKILL.md`。这里记录本书额外提示、禁用表达和临时策略。"_s,
        QString(),
        u"## 本书额外提示"_s,
        QString(),
        u"- 第一章、卷首章和完整章节按长篇开篇处理：保留目标体量，优先用生活锚点、职业动作、公共系统反馈、关系压力、物件回返和余波建立规模。"_s,
        u"- 世界观入文：把设定转成动作、物件、公共流程、场景阻力、人物反应和可记住的细节；环境描写先立标靶，非必要不大段铺陈。"_s,
        QString(),
        u"## 禁用表达"_s,
        QString(),
        u"- 不要把“鸿篇巨制感”写成历史讲解、世界观百科、上帝视角预告或漂亮但空的段尾总结。"_s,
    }
        .join(u'\n');
}

QString referencesDocument(const QString &title)
{
    return QStringList{
        u"# 参考资料"_s,
        QString(),
        u"## "_s + title + u" 资料使用原则"_s,
        QString(),
        u"- 原始资料库：`.norvelle/research/`，保存 PDF、网页、图片、文本、摘录、人工备注和 AI 理解结果。"_s,
        u"- 资料状态：待整理 / 可参考 / 候选设定 / 已吸收 / 暂存。"_s,
        u"- 资料库内容先作为参考，不是 canon。"_s,
        u"- 只有经作者确认，并写入主纲要、集中设定入口、本书规则包、正文或 `交接记录.md` 后，才能进入 canon。"_s,
        u"- 写正文时优先使用当前章节关联资料；没有关联时只把资料库作为核对来源，不自动扩写设定。"_s,
        u"- 外部资料只能转化为动作、制度、物件、感官、冲突和代价，不能照搬说明文。"_s,
        u"- PDF、网页、图片和摘录都跟随 vault 迁移。"_s,
    }
        .join(u'\n');
}

// The pack folder a stored selection names: a SKILL.md path names its folder.
QString packFolderOfSelection(const QString &selection)
{
    // For example "/v/skills/a/SKILL.md" gives "/v/skills/a", and "/v/skills/a" stays as it is.
    // The comparison of the file name is case-sensitive.
    const QString path = standardizedPath(selection);
    return lastPathComponent(path) == kSkillFile ? deletingLastPathComponent(path) : path;
}

} // namespace

QString projectSkillFolderName(const AppModel &model)
{
    return model.skills().bookRulePackName();
}

QString rulePackPromptTemplatesText()
{
    return builtInPromptTemplatesSection();
}

QString synopsisMirrorDocument(const QString &outline, const QString &sourcePath, const QString &projectTitle,
                               const QString &outlineTitle)
{
    // Places a heading and a source note before the outline, which follows unchanged with its own
    // headings.
    QString text = u"# "_s + projectTitle + u" 总纲\n\n来源主纲要："_s + quoted(sourcePath) + u'\n';
    // The pack writer passes the project title as the fallback for the outline title. An outline
    // without a "# " line thus gives two equal titles, and this note is left out.
    if (!outlineTitle.isEmpty() && outlineTitle != projectTitle)
        text += u"\n> 主纲要原始标题："_s + quoted(outlineTitle) + u'\n';
    text += u"\n\n> 这个文件由 Norvelle 从主纲要同步生成，用作 APP 的标准总纲入口。\n\n"_s;
    return text + outline;
}

QString templateRuleLayeringDocument(const NovelTemplateManifest &manifest)
{
    QStringList lines{u"# 模板规则分层"_s,
                      QString(),
                      u"来源模板："_s + manifest.displayName + u"（"_s + manifest.id + u" v"_s + manifest.version +
                          u"）"_s,
                      QString(),
                      u"> 能通用的规则放在底座，题材规则只补充该类型必须遵守的差异。缺少用户确认的信息时，AI 必须提醒、追问或生成待确认候选，不能把模板占位内容直接当成 canon。"_s};
    // Appends a blank line, the heading, a blank line and the items, so a section with two items
    // adds five lines. It writes into `lines` by reference, and the order of the calls below is
    // the order in the document.
    auto section = [&lines](const QString &heading, const QStringList &items) {
        lines << QString() << heading << QString() << items;
    };
    section(u"## 通用规则层"_s, listed(manifest.commonRuleLayers, u"- "_s, u"- 待补充"_s));
    section(u"## 通用大纲逻辑"_s, listed(manifest.sharedOutlineLogic, u"- "_s, u"- 待补充"_s));
    section(u"## "_s + manifest.genre + u" 专属规则层"_s, listed(manifest.templateRuleLayers, u"- "_s, u"- 待补充"_s));
    // Written as unticked task boxes, unlike the other sections, since these are the points the
    // author still has to fill in.
    section(u"## 必须由作者补齐"_s, listed(manifest.requiredUserInputs, u"- [ ] "_s, u"- [ ] 待补充"_s));
    section(u"## AI 追问与丰富策略"_s,
            listed(manifest.enrichmentPrompts, u"- "_s, u"- 缺项时先追问作者或生成待确认候选。"_s));
    section(u"## 执行边界"_s,
            {u"- 优先复用通用规则层和通用大纲逻辑。"_s,
             u"- 只有题材差异、世界规则、人物承诺、战力边界、关系承诺等不能通用的内容，才进入模板专属层或待补清单。"_s,
             u"- AI 可以给候选，但候选必须标记“待确认”，经作者接受后才能同步进主纲、Story Bible、Storygraph Delta 或本书规则包。"_s});
    return lines.join(u'\n');
}

// `manifest` may be null. The lines on template rules then become empty entries, which leave a
// blank line in their place and do not shorten the list. With a manifest the document refers to
// `模板规则分层.md`, which writeProjectSkillPackIn adds under the same condition; the two have to stay
// in step.
QString projectSkillDocument(const QString &folderName, const QString &projectTitle, const QString &sourcePath,
                             const NovelTemplateManifest *manifest)
{
    // The block between the two "---" lines is front matter and has to come first in the file. Its
    // description carries the sentence by which hasGeneratedPackMarker knows a generated pack.
    QStringList lines{
        u"---"_s,
        u"name: "_s + folderName,
        u"description: \""_s + projectTitle + u" 专属写作系统。由 Norvelle 从主纲要生成，跟随 vault 迁移。\""_s,
        u"---"_s,
        QString(),
        u"# "_s + projectTitle + u" 专属写作系统"_s,
        QString(),
        u"## Core Use"_s,
        QString(),
        u"Use this skill when outlining, drafting, revising, reviewing, extracting settings, or updating memory for this novel vault."_s,
        QString(),
        u"## Source Of Truth"_s,
        QString(),
        u"- 主纲要："_s + quoted(sourcePath),
        u"- 主纲要抽取总览：`00_大纲与设定/主纲要抽取总览.md`"_s,
        u"- 世界与制度总表：`00_大纲与设定/世界与制度总表.md`"_s,
        u"- 人物系统总表：`00_大纲与设定/人物系统总表.md`"_s,
        u"- 人物关系图谱：`00_大纲与设定/人物关系图谱.md`"_s,
        u"- 交接记录：`00_大纲与设定/交接记录.md`"_s,
        u"- 章节执行蓝图：`01_正文卷/章节执行蓝图.md`"_s,
        u"- 正文执行清单：`AI_指令集/正文执行清单.md`"_s,
        u"- 章节监督清单：`AI_指令集/章节监督清单.md`"_s,
        u"- 监督总表：`AI_指令集/监督总表.md`"_s,
        u"- AI 约束清单：`AI_指令集/AI约束清单.md`"_s,
        manifest ? u"- 模板规则分层：`模板规则分层.md`，记录通用规则、通用大纲逻辑、题材专属规则和必须由作者补齐的内容。"_s
                 : QString(),
        u"- 原始资料库：`.norvelle/research/`，随 vault 迁移，但只在需要核对来源时读取。"_s,
        QString(),
        u"`00_大纲与设定` 的固定入口是主纲要、抽取总览、世界与制度总表、人物系统总表、人物关系图谱、章节任务与锚点、交接记录和写作资料总汇。其他临时摘录只能作为候选材料，不能抢占 canon。"_s,
        QString(),
        u"## Priority"_s,
        QString(),
        u"- 主纲要是剧情、人物、章节、终局和最高 canon 的第一来源。"_s,
        u"- 本书规则包，是本书最高约束；当它与通用规则、通用去 AI 底座或外部资料冲突时，以当前 vault 的本书规则包和主纲要为准。"_s,
        u"- `00_大纲与设定/世界与制度总表.md` 是世界规则、社会制度、日常生活、资源流动、组织流程和正文调用规则的集中入口。"_s,
        u"- `00_大纲与设定/人物系统总表.md` 是主要人物、关系功能、人物弧光、动机边界和人物禁区的集中入口。"_s,
        u"- `00_大纲与设定/人物关系图谱.md` 只做关系索引和冲突网，不替代人物系统总表。"_s,
        u"- `00_大纲与设定/交接记录.md` 只记录已写章节状态、未回收钩子、人物状态和下一章约束。"_s,
        u"- 主纲要更新后，先同步主纲、集中设定入口和本项目 Skill，再继续写细纲、正文或改稿；不要重新依赖旧的临时抽取层。"_s,
        u"- App 通用规则、去 AI 底座和系统模板只提供题材中立的方法、审阅、排雷和去 AI 辅助；本书风格规则包只服务当前 vault。"_s,
        manifest ? u"- 模板规则采用分层读取：先复用通用层，再叠加 "_s + quoted(manifest->genre) +
                       u" 专属规则；凡列入“必须由作者补齐”的内容，AI 只能追问或生成待确认候选，不能直接写成 canon。"_s
                 : QString(),
        u"- 如果通用规则与本书项目规则冲突，必须以本书项目规则为准；通用层只能提出审阅意见或候选修订。"_s,
        u"- 如果用户要求改变主纲要或 canon，先标出会影响哪些文件和设定，再等待作者确认。"_s,
        QString(),
        u"## Rules"_s,
        QString(),
        u"- 已删除或临时生成的抽取文件不得再作为最高读取目标、引用目标或 skill 上下文目标。若外部缓存、Norvelle 历史提示或旧日志提到它们，先回到固定入口核对。"_s,
        u"- 剧情节点、人物关系、卷章结构、终局兑现、章节功能和红线，回主纲要 "_s + quoted(sourcePath) + u"。"_s,
        u"- 世界规则、社会制度、日常生活、资源、组织流程、语言声线、地图和正文调用规则，统一回 `世界与制度总表.md`。"_s,
        u"- 人物动机、关系网、角色功能、弧光变化、禁区和误读风险，统一回 `人物系统总表.md` 或 `人物关系图谱.md`。"_s,
        u"- 使用外部资料时，优先看当前用户给出的文件和当前章节关联资料；能吸收的结果必须写回主纲、集中设定入口、交接记录或本书规则包，不要再生成新的分散设定 md。"_s,
        u"- 待整理和暂存资料只能用于提醒作者判断，不直接进入正文或设定。"_s,
        u"- 每次写正文前先确认本章目标字数 / 体量目标、人物状态、信息投放和禁止发散项。"_s,
        u"- 执行完整章节时，同时核对主纲章级表、集中设定入口、本书规则包和 `交接记录.md` 的继承状态。"_s,
        u"- 不擅自扩展世界规则、人物关系、结局方向和特殊能力。"_s,
        u"- 把外部资料转化为具体场景、动作、物件、制度提示、感官细节、身体反应、冲突和选择代价，不照搬说明文。"_s,
        u"- 第一章、卷首章和完整章节要保持目标体量；不要压成短样章。规模感来自连续场面、反复人脸、物件回返、公共系统反馈、关系变化和下一章可继承状态。"_s,
        u"- 不用全知旁白、跨城闪回、未来角色露面或设定百科制造虚假宏大，除非主纲要明确规定。"_s,
        u"- 定稿后输出记忆增量，更新交接记录。"_s,
        QString(),
        u"## Evolution"_s,
        QString(),
        u"- 主纲要是动态总控；集中设定入口、交接记录和本项目 Skill 是同步层。"_s,
        u"- 如果主纲要补细了章节节奏、制度压力、终局兑现或版本护栏，必须优先更新固定入口文件和本项目 Skill，再让 AI 读取。"_s,
        u"- 如果 Norvelle 或旧脚本重新生成临时抽取 md，不自动把它们升格为 canon；先汇总进固定入口文件，再删除或忽略。"_s,
        QString(),
        u"## Companion Files"_s,
        QString(),
        u"- `Synopsis.md`"_s,
        u"- `工作流.md`"_s,
        u"- `提示词库.md`"_s,
        u"- `检查清单.md`"_s,
        manifest ? u"- `模板规则分层.md`"_s : QString(),
        u"- `参考资料.md`，负责说明如何查用 `.norvelle/research/`，以及如何把外部资料回写进主纲、集中设定入口、交接记录或本书规则包。"_s,
        QString(),
        rulePackPromptTemplatesText(),
    };
    return lines.join(u'\n');
}

// Tries the stored selections in turn and moves the first folder that passes all the checks. A
// check that fails leads on to the next selection and is no error, so success can also mean that
// nothing was moved. Only a failed move is reported as a failure.
Status renameLegacyProjectSkillFolder(AppModel &model, const QString &folderName, QStringList &written)
{
    const VaultTopic &vault = model.vault();
    const QString root = standardizedPath(vault.projectRoot());
    const QString skillsFolder = ProjectVaultPaths(root).skillsFolder();
    const QString target = QDir(skillsFolder).filePath(folderName);
    // The selection of the running app comes before the one in the project metadata. If both name
    // the same folder, the second pass reaches nothing new, as the function returns right after a
    // move.
    for (const QString &stored : {model.skills().selectedSkillID(), vault.projectMetadata().selectedSkillID}) {
        const QString selection = TextUnits::trimmed(stored);
        if (selection.isEmpty())
            continue;
        const QString folder = packFolderOfSelection(selection);
        const QString name = lastPathComponent(folder);
        // This selection already carries the current name, so there is nothing to move for it.
        if (name == folderName)
            continue;
        // Accepts only a folder with the old suffix, directly below a folder called `skills` and
        // inside this vault. The slash after the root matters: with the root "/a/book", a path in
        // "/a/book2" would otherwise pass as well.
        if (!name.endsWith(u"-project-skill"_s) || lastPathComponent(deletingLastPathComponent(folder)) != u"skills" ||
            !folder.startsWith(root + u'/'))
            continue;
        // Inside the vault as written and as the links lead.
        const Result<QString> resolved = VaultFiles::resolve(root, folder);
        // isDir() follows links, so a link to a folder would count as one; the separate link test
        // keeps such a selection from being moved.
        if (!resolved || !QFileInfo(folder).isDir() || QFileInfo(folder).isSymLink())
            continue;
        // exists() is false for a link whose target is gone, hence the second test. When the new
        // name is taken, the old folder stays where it is and is not merged.
        if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
            continue;
        // A SKILL.md that is missing or cannot be read counts as empty text. It has no marker, so
        // a folder not known to be generated keeps its name.
        const QString skillText = TextFile::readUtf8(QDir(folder).filePath(kSkillFile)).valueOr(QString());
        if (!hasGeneratedPackMarker(skillText))
            continue;
        if (Status moved = TextFile::moveWithoutReplacing(folder, target); !moved)
            return moved;
        // Recorded at once, so the rename stays in `written` even if a later step of writing the
        // pack fails.
        written.append(u"skills/"_s + name + u" → skills/"_s + folderName);
        return {};
    }
    return {};
}

Status writeProjectSkillPack(AppModel &model, const QString &folderName, const QString &projectTitle,
                             const QString &outline, const QString &sourcePath, QStringList &written,
                             const NovelTemplateManifest *manifest)
{
    // Has to run before the pack is written. Writing creates the target folder, and the rename
    // skips a target that exists, so in the other order the old pack would stay behind under its
    // former name.
    if (Status renamed = renameLegacyProjectSkillFolder(model, folderName, written); !renamed)
        return renamed;
    HistoryTopic &history = model.history();
    // The callback holds `history` by reference and is used within this call. It passes a failed
    // backup on as a failure, which makes writeProjectSkillPackIn return before it writes a pack
    // file.
    return writeProjectSkillPackIn(model.vault().projectRoot(), folderName, projectTitle, outline, sourcePath, written,
                                   manifest, [&history](const QString &path) -> Status {
                                       if (auto kept = history.backupBeforeOverwrite(path, engineeringBackupLabel());
                                           !kept)
                                           return failure(kept.error());
                                       return Status();
                                   });
}

// Needs the vault root and a callback but no AppModel, and does not look for an older folder name.
// The steps are ordered so that composing, comparing and backing up are finished before
// SkillPackFolder::write is called.
Status writeProjectSkillPackIn(const QString &root, const QString &folderName, const QString &projectTitle,
                               const QString &outline, const QString &sourcePath, QStringList &written,
                               const NovelTemplateManifest *manifest, const KeepBeforeReplacing &keep)
{
    const QString relativeFolder = u"skills/"_s + folderName;
    if (Status made = VaultFiles::ensureFolder(root, relativeFolder); !made)
        return made;
    // The resolved folder serves for reading and writing on disk, while `relativeFolder` is kept
    // for the entries in `written`.
    const Result<QString> folder = VaultFiles::resolve(root, relativeFolder);
    if (!folder)
        return failure(folder.error());

    // With the project title as fallback, an outline without a title line yields equal titles,
    // which synopsisMirrorDocument takes as nothing to mention.
    const QString outlineTitle = outlineDocumentTitle(outline, projectTitle);
    QList<std::pair<QString, QString>> companions{
        {u"Synopsis.md"_s, synopsisMirrorDocument(outline, sourcePath, projectTitle, outlineTitle)},
        {u"工作流.md"_s, workflowDocument(projectTitle)},
        {u"提示词库.md"_s, promptLibraryDocument()},
        {u"检查清单.md"_s, draftExecutionChecklistDocument(PreparedOutline(outline))},
        {u"参考资料.md"_s, referencesDocument(projectTitle)},
    };
    if (manifest)
        companions.append({u"模板规则分层.md"_s, templateRuleLayeringDocument(*manifest)});

    // Filled side by side: `files` holds what is to be written and `names` what to report once
    // that has worked.
    QList<SkillPackFolder::File> files;
    QStringList names;
    // A path where nothing exists needs no backup and succeeds. A folder in the place of a file
    // ends the run with an error, before `keep` is asked to back it up.
    auto keepBackup = [&root, &keep](const QString &path) -> Status {
        if (!QFileInfo::exists(path))
            return {};
        if (QFileInfo(path).isDir())
            return failure(AppError::Code::NotAFile, vaultRelativePath(root, path) + u" 是文件夹，未写入"_s);
        return keep(path);
    };
    // Both sides are trimmed before they are compared, so the final line break added below does
    // not make an unchanged file look different. An unchanged companion is neither backed up,
    // written nor reported. One that cannot be read counts as empty, hence as changed.
    for (const auto &[name, content] : std::as_const(companions)) {
        const QString body = TextUnits::trimmed(content);
        const QString path = QDir(*folder).filePath(name);
        if (QFileInfo::exists(path) && !QFileInfo(path).isDir() &&
            TextUnits::trimmed(TextFile::readUtf8(path).valueOr(QString())) == body)
            continue;
        // A failure here returns with no pack file written, though the folder may have been
        // created and earlier files in the list already backed up.
        if (Status kept = keepBackup(path); !kept)
            return kept;
        files.append({name, (body + u'\n').toUtf8()});
        names.append(name);
    }
    const QString skillPath = QDir(*folder).filePath(kSkillFile);
    // Unlike the companions, SKILL.md is not compared with the text on disk: an existing one is
    // backed up and written again on each run, and it is always among the reported names.
    if (Status kept = keepBackup(skillPath); !kept)
        return kept;
    files.append({kSkillFile, projectSkillDocument(folderName, projectTitle, sourcePath, manifest).toUtf8()});
    names.append(kSkillFile);

    // One call takes the changed companions together with SKILL.md, which comes last in the list.
    if (auto wrote = SkillPackFolder::write(*folder, files); !wrote)
        return failure(wrote.error());
    // Reached only after the write succeeded, so a failed write adds no file names to `written`.
    for (const QString &name : std::as_const(names))
        written.append(relativeFolder + u'/' + name);
    return {};
}
