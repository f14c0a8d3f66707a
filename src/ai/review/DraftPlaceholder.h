#pragma once

#include <QString>

// Whether a chapter draft is still a placeholder rather than prose: empty,
// under 121 non-whitespace characters, or under 601 and still carrying one of
// the starting-template phrases.
bool isPlaceholderChapterDraft(const QString &draftText);
