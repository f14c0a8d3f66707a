#pragma once

#include <QString>
#include <QStringList>

#include "app/AppError.h"
#include "bootstrap/MainOutlineEngineering.h"

class AppModel;
struct NovelTemplateManifest;

// The book's own rule pack, generated from the master outline into the
// vault's skills folder as "<slug>-project-skill": SKILL.md (tells the AI
// which vault documents are the book's sources of truth, in which priority)
// and its companions Synopsis.md, 工作流.md, 提示词库.md, 检查清单.md,
// 参考资料.md, and 模板规则分层.md for a book made from a template.

// The pack's folder name: the slug of the book's display name plus
// "-project-skill" (SkillsTopic::bookRulePackName).
QString projectSkillFolderName(const AppModel &model);

// The section every generated pack's SKILL.md ends with: the built-in
// prompt templates under their sixteen headings.
QString rulePackPromptTemplatesText();

// The mirror of the master outline with its header (Synopsis.md).
QString synopsisMirrorDocument(const QString &outline, const QString &sourcePath, const QString &projectTitle,
                               const QString &outlineTitle);
// Common, shared-outline and genre rule layers of a template (模板规则分层.md).
QString templateRuleLayeringDocument(const NovelTemplateManifest &manifest);
// The pack itself (SKILL.md).
QString projectSkillDocument(const QString &folderName, const QString &projectTitle, const QString &sourcePath,
                             const NovelTemplateManifest *manifest);

// Moves an older generated pack of this book (the selected pack, or the one
// the project metadata names) to `folderName` when its folder name ends in
// "-project-skill", its parent is the vault's skills folder, it lies inside
// the vault (links resolved), its SKILL.md carries the generated-pack marker
// and no folder of the new name exists: never replacing anything. A move is
// listed as "skills/<old> → skills/<new>". At most one folder moves.
Status renameLegacyProjectSkillFolder(AppModel &model, const QString &folderName, QStringList &written);

// Writes the pack: the older folder renamed first; a companion whose trimmed
// text is unchanged is left alone and not listed, a different one is backed
// up ("主纲要构建前") and rewritten; SKILL.md is always rewritten, after its
// backup. Written files are listed as "skills/<folder>/<file>". The files
// that change are written into the folder in one step (SkillPackFolder), so
// a failure leaves the pack as it was. The first failure is returned.
Status writeProjectSkillPack(AppModel &model, const QString &folderName, const QString &projectTitle,
                             const QString &outline, const QString &sourcePath, QStringList &written,
                             const NovelTemplateManifest *manifest = nullptr);
// The same into the vault at `root`, without the rename, each file to
// replace kept by `keep` first. Any thread.
Status writeProjectSkillPackIn(const QString &root, const QString &folderName, const QString &projectTitle,
                               const QString &outline, const QString &sourcePath, QStringList &written,
                               const NovelTemplateManifest *manifest, const KeepBeforeReplacing &keep);
