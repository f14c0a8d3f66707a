#pragma once

#include <optional>

#include <QString>

#include "chapters/ChapterRecords.h"

// The handoff record of a chapter file: the current chapter's handoff when
// `chapterURL` is the chapter open now, else "<base>_交接记录.md" beside the
// file, the base being its name without extension and without a trailing
// "_细纲", "_正文" or "_候选版".
QString chapterHandoffFileURL(const QString &chapterURL, const std::optional<CurrentChapterContext> &current);
