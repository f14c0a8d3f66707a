#pragma once

#include <optional>

#include <QString>

// Chapter roles, prologue names and titles read from file names and free
// texts — the rules every subsystem shares. All are functions of their
// arguments alone; the ones that also need the vault (body-file tests, titles
// that fall back to the outline) live on ChaptersTopic.
namespace ChapterText {

// A decimal integer with an optional sign, ASCII digits only, within 64 bits;
// none for anything else (full-width digits, blanks, overflow).
std::optional<qint64> decimalInteger(const QString &text);

// Base name: last path component without its last extension.
QString baseName(const QString &path);

// Removes one role suffix ("_交接记录", "_细纲", "_正文", "_候选版", the first
// the name ends with).
QString strippingRoleSuffix(const QString &baseName);

// The prologue test on a path or file name: 第0章 (zeros, 零 or 〇), a first
// "_"-part equal to 0, or a name beginning with 楔子 or 序章.
bool isPrologueFileName(const QString &path);

// The chapter number named in a heading, title or request text: 第N章, N章,
// chapter N (1–4 digits, any letter case), then 第(Chinese numeral)章. Never 0.
std::optional<qint64> chapterNumberFromText(const QString &text);

// The role of a chapter file from the words in its base name, in this order:
// 候选版 → "候选稿", 交接记录 → "交接记录", 细纲 → "细纲", 正文 → "正文";
// an empty string when it has none.
QString chapterFileRole(const QString &path);
// Whether chapterFileRole is "候选稿", with one search instead of four.
bool isCandidateChapterFile(const QString &path);

// The title part of a chapter base name: the 第N章 prefix or a leading
// integer part dropped, the remaining "_" parts joined by " · "
// (第12章_风起 → 风起, 012_风起_上 → 风起 · 上, 第3章 → "").
QString titleFromChapterBaseName(const QString &baseName);

// Whether a chapter's title names nothing but the chapter: blank, or its
// own number form (第3章, 第03章, 第三章 for chapter 3), the title a chapter
// gets when neither its file name nor the outline gives one.
bool isUntitledChapter(qint64 number, const QString &title);

// The display title of chapter N (N ≠ 0): "第N章《title》", or "第N章" alone
// for an untitled chapter (never 第3章《第3章》).
QString numberedChapterTitle(qint64 number, const QString &title);

// The display title of the prologue (chapter 0) titled `title`: "楔子" or
// "序章" alone, else "楔子《" + the title without any "楔子 · "/"序章 · " + "》".
QString prologueDisplayTitle(const QString &title);

// A chapter's label (第N章) and its title as one display title in the form
// of numberedChapterTitle: "第N章《title》", the label alone for an untitled
// chapter (blank title, or the chapter's own number form), the title alone
// without a label.
QString labelledChapterTitle(const QString &label, const QString &title);

// The title inside a list label of chapter N (chapterListLabel's form):
// "第N章 · 雨夜" gives 雨夜, "第N章" gives ""; any other text as it stands.
QString titleFromListLabel(qint64 number, const QString &label);

// The label of a chapter in card and collection lists: "第N章 · title"
// ("第N章" alone for an untitled chapter), the title alone without a number,
// the prologue as "楔子 · title" unless the title already begins with 楔子 or
// 序章.
QString chapterListLabel(std::optional<qint64> number, const QString &title);

} // namespace ChapterText
