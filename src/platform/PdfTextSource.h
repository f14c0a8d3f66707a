#pragma once

#include <chrono>

#include <QString>
#include <QStringList>

#include "app/AppError.h"
#include "platform/ChildProcess.h"

// The text layer of a PDF's pages, read by poppler's pdftotext in a child
// process: a damaged or hostile PDF can crash or stall only that child, which
// is killed (with everything it started) when it runs over the time limit.
// No text recognition: a page without a text layer gives no text. Blocking;
// call it off the main thread.
struct PdfTextSource {
    static constexpr std::chrono::milliseconds kDefaultTimeLimit{10000};

    QString program = QStringLiteral("pdftotext");
    std::chrono::milliseconds timeLimit = kDefaultTimeLimit;
    // At most this many bytes of its output are kept (the head); the rest is
    // read and dropped.
    qsizetype outputLimit = ChildProcess::kConverterOutputLimit;

    // The texts of pages `firstPage` to `lastPage` (1-based, both included;
    // pages past the end are not there), one per page that holds text: blank
    // pages are left out; of output past `outputLimit` only its head. Fails
    // when the program cannot run, the PDF cannot be read (pdftotext ends
    // with an error or a signal), it ran over the limit (TimedOut) or
    // `shouldStop` asked it to stop (Cancelled).
    Result<QStringList> pageTexts(const QString &path, int firstPage, int lastPage,
                                  const ChildProcess::StopRequest &shouldStop = {}) const;
};
