#pragma once

// Volume and whole-book finalization: the finalized chapters of a volume (or
// of the book) folded into one longform handoff block, appended to
// 00_大纲与设定/卷级交接记录.md (or 全书交接记录.md), with a volume or book
// episode and engram in the memory files. No model is asked and no chapter
// that is not finalized is included. Main thread.

#include <QList>
#include <QString>

#include "memory/FinalizedChapters.h"

class AppModel;

enum class LongformScope { volume, book };

// "定稿当前卷记忆": the volume of the chapter being worked on; refused
// ("当前章节没有明确卷信息") when there is no chapter or its volume is unknown.
void finalizeCurrentVolumeMemory(AppModel &model);
// "定稿全书记忆": every finalized chapter, under the book's title.
void finalizeWholeBookMemory(AppModel &model);

// The shared run over the finalized chapters whose volume is `label` (the
// volume scope) or all of them (the book scope).
void finalizeLongformMemory(AppModel &model, LongformScope scope, const QString &label);

QString longformHandoffBlock(AppModel &model, LongformScope scope, const QString &label,
                             const QList<FinalizedChapterRecord> &chapters);
QString longformExcerptBlock(AppModel &model, const FinalizedChapterRecord &chapter);
// The text without Typst markup, trimmed; "暂无可读摘录。" when empty; cut to
// `limit` characters followed by "\n[已截断]" when longer.
QString longformExcerpt(const QString &text, qsizetype limit);

// The episode and the engram of one run, each once per id (a repeat in the
// same minute over the same chapters adds nothing). A failed write is an
// agent-log line and a hard case; false then.
bool recordLongformEpisode(AppModel &model, LongformScope scope, const QString &label,
                           const QList<FinalizedChapterRecord> &chapters, const QString &block);
bool recordLongformEngram(AppModel &model, LongformScope scope, const QString &label,
                          const QList<FinalizedChapterRecord> &chapters, const QString &block);
