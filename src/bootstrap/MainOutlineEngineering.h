#pragma once

#include <functional>

#include <QList>
#include <QString>
#include <QStringList>

#include "app/AppError.h"
#include "vault/OutlineRecords.h"

class AppModel;
struct EngineeringDocument;

// The project engineering of the master outline, in two steps: the plan is
// previewed (nothing written; the preview sheet opens on
// showingOutlineEnrichmentPreview), then built from the outline on disk at
// that moment, which closes the sheet on success and leaves it open with the
// reason in the status lines otherwise. The accepted-outline review step
// reaches the preview through the review services
// (`AIReviewServices::outlinePreview`). Main thread.

// The book's title for the generated files: the vault folder's name, unless
// that is a generic projects folder ("NorvelleProjects", "NORVELLEProjects",
// the default projects folder's name), then the outline's level-1 heading.
QString engineeringProjectTitle(const AppModel &model, const QString &outline);
// " · 检测到主纲要标题与 vault 名不同，已按 vault 名生成" when both titles are
// set and differ; empty otherwise.
QString engineeringTitleNote(const QString &projectTitle, const QString &outlineTitle);

// What the build would do with one document: "新建", "无变化" or "备份后覆盖"
// (the build's compare of trimmed texts; an unreadable file counts as
// empty); a document written only where none is yet reads "保留现有" when
// one that differs is there.
OutlineEnrichmentPreviewFile previewFileEntry(const AppModel &model, const EngineeringDocument &document);
QList<OutlineEnrichmentPreviewFile> previewFileEntries(const AppModel &model,
                                                       const QList<EngineeringDocument> &documents);
// The plan for the outline at `outlineURL` with its trimmed text.
OutlineEnrichmentPreview makeOutlineEnrichmentPreview(const AppModel &model, const QString &outlineURL,
                                                      const QString &outline);

// Saves an open, edited outline first (a save that leaves it unsaved stops
// here), reads the outline and publishes the plan with the sheet open, or
// says in mainOutlineStatus why not.
void previewMainOutlineEngineering(AppModel &model);

// Writes one generated document at its vault-relative path: parent folders
// made inside the vault, the content trimmed plus one line feed; an existing
// file whose trimmed text is the same is left alone and not listed, a
// different one is backed up ("主纲要构建前") first. A document written only
// where none is yet never touches an existing file. Listed when written.
Status writeEngineeringFile(AppModel &model, const EngineeringDocument &document, QStringList &written);
// The label of the backups the build keeps of what it replaces ("主纲要构建前").
QString engineeringBackupLabel();
// Keeps the file at `path` before a write replaces it; a failure stops the write.
using KeepBeforeReplacing = std::function<Status(const QString &path)>;
// The same into the vault at `root`, an existing file that differs kept by
// `keep` first. Any thread.
Status writeEngineeringFileIn(const QString &root, const EngineeringDocument &document, QStringList &written,
                              const KeepBeforeReplacing &keep);

// The build from the outline on disk (an open, edited outline saved first):
// every folder the build writes into checked to lie inside the vault (links
// resolved) before anything is written, the standard folders and base
// stores, the twenty-five documents, the setting candidates, the book's rule
// pack, the project metadata; the pack loaded and selected, the stores and
// the file tree reloaded. "已从主纲要构建工程 · N 个文件" closes the preview
// sheet; a failure says "从主纲要构建失败：<reason>" and leaves it open, with
// what was written before it kept (overwritten files with their backups).
void buildProjectFromMainOutline(AppModel &model);

// The build for an outline the vault-open detection found, only while the
// vault has no rule pack of its own: true when it ran (whatever its outcome).
bool autoBuildProjectFromDetectedOutline(AppModel &model);
