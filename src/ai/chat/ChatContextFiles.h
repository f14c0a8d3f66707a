#pragma once

// The files and folders the writer hands the assistant for a conversation:
// what a picked item contributes, the status line with its estimate, and
// the text one such file shows the AI. Reading sizes and names is cheap and
// bounded, so the collection runs on the main thread; the file text may
// start pdftotext and belongs off it.

#include <chrono>

#include <QString>
#include <QStringList>

#include "platform/ChildProcess.h"
#include "platform/PdfTextSource.h"

struct ResearchItem;

inline constexpr int kAIChatFolderFileLimit = 80;             // readable files collected under one folder
inline constexpr int kAIChatFilesPerItem = 24;                // of them counted as included
inline constexpr qint64 kAIChatEstimatePerFile = 5000;        // bytes counted per included file
inline constexpr qint64 kAIChatLargestFile = 52'428'800;      // larger files are not readable
inline constexpr qsizetype kAIChatExtractedTextLimit = 120'000; // characters of a PDF or image text
inline constexpr qint64 kAIChatTextPrefixBytes = 1 << 20;     // bytes of a text file the AI may see

inline constexpr QStringView kAIChatContextFilesReminder = u" / 截断会在发送前按上下文预算复核";

// How far the walk of one picked folder may go before it stops with the
// limit flag set: a home folder or a network mount must not hold the
// window for minutes.
struct AIChatContextWalkBudget {
    int visitedEntries = 20'000;
    std::chrono::milliseconds time{1500};
};

struct AIChatContextCollection {
    QStringList files; // readable files, in natural order of their paths
    int skipped = 0;
    bool limitReached = false;
    friend bool operator==(const AIChatContextCollection &, const AIChatContextCollection &) = default;
};

// What one picked path contributes: nothing there counts one skipped; a file
// the writer picked is itself, whatever its size or name (a regular file is
// read cut at the prompt's cap, a FIFO, socket or device gives its facts
// card at once); a picked link is followed only when its target lies inside
// the vault `vaultRoot` (no root: never), else one skipped; a folder gives
// its first 80 readable regular files in walk order (links and dot names
// never visited, names of the hidden set passed over, every further file
// counted as skipped). The one collection of picked files: the status line
// counts it and a chat turn's prompt reads it. The walk also ends as soon as
// `shouldStop` says so (a stopped turn), with what it collected so far.
AIChatContextCollection collectAIChatContextFiles(const QString &path, const AIChatContextWalkBudget &budget = {},
                                                  const ChildProcess::StopRequest &shouldStop = {},
                                                  const QString &vaultRoot = {});

// A regular file itself (not a link, FIFO or device) with a name extension
// and a size that can be read and is at most 50 MiB: the files a folder's
// walk takes.
bool isReadableAIChatContextFile(const QString &path);

struct AIChatSelectedContextSummary {
    QString line;
    int estimatedCharacters = 0;
};
// "尚未选择文件或文件夹", or the counts of the picked items (24 files each
// at most included, each counted by its size up to 5000) and the reminder.
AIChatSelectedContextSummary aiChatSelectedContextSummary(const QStringList &urls,
                                                          const AIChatContextWalkBudget &budget = {},
                                                          const QString &vaultRoot = {});

// What the AI may see of one file, never failing: the text of a PDF, an RTF
// or an image, the head of a UTF-8 text, else the card saying why not. A
// private key is never shown; every text passes the redactor. Blocking (a
// PDF runs pdftotext for up to its time limit).
QString aiChatContextFileText(const QString &path, const PdfTextSource &pdf = {});

// For a picture file (png, jpg, jpeg, gif, heic, webp, tiff): the text the
// device recognises in it (kept per file as it is on disk), or the card
// saying that none was found; none for any other file. Blocking (Tesseract
// runs up to three times).
std::optional<QString> aiChatPictureText(const QString &path);

// "文件名：…\n类型：…\n大小：…\n说明：<note>".
QString aiChatContextFileCard(const QString &path, QStringView note);

// The Markdown block of a research item cited as evidence.
QString researchItemEvidenceBlock(const ResearchItem &item);

// Whether a request asks for replacement text: a "keep" phrase says no,
// then a "rewrite" phrase says yes.
bool asksToRewriteText(const QString &text);
