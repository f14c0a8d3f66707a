#pragma once

#include <QList>
#include <QString>

#include "app/AppError.h"
#include "settings/NovelSettingRecords.h"

class NovelSettingsTopic;
class PreparedOutline;

// Setting candidates taken from the master outline without any model call:
// fourteen fixed kinds of keyword excerpt, proposed to the writer as
// Story Bible items awaiting confirmation ("待确认"), never as confirmed canon.

struct OutlineSettingCandidate {
    NovelSettingKind kind{};
    QString title;
    QString excerpt; // empty when the outline has nothing for it
    QString subtitle;
    QString advice;
};

// The fourteen candidates in their fixed order, excerpts filled. Pure; any thread.
QList<OutlineSettingCandidate> outlineSettingCandidates(const PreparedOutline &outline);
QList<OutlineSettingCandidate> outlineSettingCandidates(const QString &outline);

// Merges the candidates with an excerpt into the vault's Story Bible file (as
// the topic loaded it while the file is unchanged since, else as read):
// existing items stay as they are, in their order; a candidate is skipped when
// an item of its kind and exact title already came from a master outline
// (its links hold "主纲" or "Synopsis"). With anything added, the store is
// written (its schema version kept), published and the status says
// "已从主纲要抽取 N 条设定候选". A store that could not be read is set aside
// under its own name plus ".unreadable-yyyyMMdd-HHmm" by that write, and the
// status names the copy. Nothing added: nothing written, published or said.
// A failed write comes back with nothing published. Returns the number added.
// Main thread.
Result<qsizetype> mergeOutlineSettingCandidates(NovelSettingsTopic &settings, const QString &outline);
// The same merge into the Story Bible file of the vault at `root` as read
// from it, links to `mainOutlineRelativePath` ("Synopsis" while empty),
// nothing published or said. Any thread.
Result<qsizetype> mergeOutlineSettingCandidatesIn(const QString &root, const QString &mainOutlineRelativePath,
                                                  const QString &outline);
