#pragma once

#include <optional>

#include <QString>
#include <QStringList>

// Local tests of how far a chapter's outline, draft and handoff files are,
// read from disk (the outline's verdict kept while the file's stamp stays the
// same); no AI involved.
namespace ChapterReadiness {

// An outline filled in well enough to drive draft generation: at least 260
// characters, two cue words, no template placeholder left and more than seven
// substantive lines. A missing or unreadable file is not executable.
bool chapterOutlineIsExecutable(const QString &outlineURL);
// Why an outline is not executable, one short Chinese line per failing
// test ("场景1 的表面动作、实际冲突未填", "只有 120 字，至少要 260 字"); empty
// for an executable one. Read afresh, never from the verdicts kept.
QStringList chapterOutlineGaps(const QString &outlineURL);
// The same for an outline's text (an open outline's live text).
QStringList chapterOutlineTextGaps(const QString &outlineText);
// The gaps for a status line: joined by "；", cut with "…" to 60 characters.
QString chapterOutlineGapsLine(const QStringList &gaps);
// An outline's length as the test above measures it ("只有 N 字"): the
// user-perceived characters of its trimmed text.
qsizetype chapterOutlineLength(const QString &outlineText);

// "未建" (no file), "占位稿" (placeholder text, unreadable or empty) or "已存在".
QString draftStateLabel(const QString &draftURL);

// "未创建" (no file), "仅模板/未定稿" or "已定稿交接" (finalization evidence present).
QString handoffStateLabel(const QString &handoffURL);

// The chapter number of a file's name; none for an empty path.
std::optional<qint64> chapterNumberOfFile(const QString &url);

// Whether a request asks to fill in (not just to look at) a chapter outline.
// Case-sensitive: callers pass the request lower-cased.
bool asksToFillChapterOutline(const QString &request);

} // namespace ChapterReadiness
