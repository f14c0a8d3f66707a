#pragma once

// The text an AI request sends, built on the pool from a request snapshot:
// pure functions of their arguments and, where they read files, of the file
// system as it is at that moment. Nothing here reads or writes the model.

#include <QString>
#include <QStringList>

#include "platform/ChildProcess.h"
#include "platform/PdfTextSource.h"

struct AIChatRequestSnapshot;
struct EditorSelectionSnapshot;

namespace AIContextBackgroundBuilder {

// Limits of the files read for the AI (characters are user-perceived ones).
inline constexpr int kFolderFileLimit = 80;                  // files taken from one picked folder
inline constexpr qint64 kFolderFileByteLimit = 52'428'800;   // larger files in a folder are skipped
inline constexpr int kFilesPerItem = 24;                     // files read per picked item
inline constexpr qsizetype kSelectedItemsTotalLimit = 31'999; // a further file is read only up to this total
inline constexpr qsizetype kFileCharacterLimit = 5000;       // text per file, then the marker
inline constexpr int kPdfPageLimit = 12;                     // PDF pages read
inline constexpr QStringView kTruncationMarker = u"\n\n[已截断]";

inline constexpr QStringView kPdfNote = u"PDF 未提取到文本；后台上下文跳过 OCR 以避免卡住界面。";
inline constexpr QStringView kNotUtf8Note = u"此文件不是可直接读取的 UTF-8 文本；AI 只能看到文件名、类型和大小。";

// How the files of a request are read: the PDF text source (its program and
// time limit) and the question whether the build was cancelled, which also
// stops a running pdftotext.
struct FileReading {
    PdfTextSource pdf;
    ChildProcess::StopRequest shouldStop;
};

// Whether a selection question asks for replacement text: a "keep" phrase
// ("不要重写", "只问", …) says no, then a "rewrite" phrase ("润色", "rewrite", …) says yes.
bool requestAsksForReplacement(const QString &question);

// "### Norvelle 后台补充的任务依据" and the trimmed text; empty for a blank text.
QString taskBasisSection(const QString &text);

// The file, range, kind and chapter of a selection, then the text before it,
// the selected text and the text after it.
QString selectionContextContent(const EditorSelectionSnapshot &selection, const QString &chapterLabel);

// The whole prompt of a chat turn about the current selection.
QString selectionChatPrompt(const AIChatRequestSnapshot &snapshot, const EditorSelectionSnapshot &selection);

// The picked files and folders as "### <display path>" blocks, within the
// per-item, per-file and running-total limits.
QString selectedItemsContextContent(const AIChatRequestSnapshot &snapshot, const FileReading &reading = {});

// What one picked path contributes: nothing when it is gone, a file itself
// (whatever it is), or up to 80 files of a folder walk (regular files only,
// links and hidden names left out, none above 50 MiB), in natural order.
QStringList contextFileURLs(const QString &path);

// The text of one file as the AI sees it: at most `characterLimit`
// characters, followed by the truncation marker when the file holds more
// (only the bytes that cut needs are read). A PDF gives its first 12 pages;
// anything that is not readable text gives its facts with a note.
QString readFileTextForAI(const QString &path, qsizetype characterLimit, const FileReading &reading = {});

// The texts of the pages `firstPage` to `lastPage` (1-based) that hold text;
// none when the PDF cannot be read.
QStringList pdfPageTexts(const QString &path, int firstPage, int lastPage, const FileReading &reading = {});

// "文件名：…\n类型：…\n大小：…\n说明：<note>".
QString fileFactsDescription(const QString &path, QStringView note);

// The path shown for a file: below the vault root relative to it, the root
// itself as its name, anything else in full.
QString vaultDisplayPath(const QString &file, const QString &root);

} // namespace AIContextBackgroundBuilder
