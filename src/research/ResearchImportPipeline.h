#pragma once

#include <functional>
#include <optional>

#include <QList>
#include <QString>

#include "app/AppError.h"
#include "app/TaskHandle.h"
#include "research/ResearchEvidenceTrace.h"
#include "research/ResearchRecords.h"

class QObject;

// What one imported file became: the new card (not yet in the library),
// the text written as its extracted.txt and what the extraction reported.
struct ResearchImportResult {
    ResearchItem item;
    QString text;
    ResearchTextExtractionResult extraction;
};

// The largest file an import copies.
inline constexpr qint64 kResearchImportMaxBytes = qint64(1) << 30;

// The text extraction of an import: given the copied original (its absolute
// path) and its source type; runs in background work.
using ResearchImportExtraction =
    std::function<ResearchTextExtractionResult(const QString &original, ResearchSourceType type, const TaskHandle &)>;

// Turns one picked file into a new research card of the vault at `root`:
// `.norvelle/research/items/<id>/original.<ext>` (the extension's case
// kept, "dat" without one), its extracted.txt, title, source type and path
// and the one-line summary. Only regular files of at most 1 GiB are copied;
// a failure or a cancellation removes the card's folder again, so nothing
// is left half-imported.
class ResearchImportPipeline
{
public:
    explicit ResearchImportPipeline(QString root)
        : m_root(std::move(root))
    {}

    const QString &root() const { return m_root; }

    // Copies, extracts and writes in background work (the task pool, never
    // Qt's shared pool; only paths, the card and the source type cross) and
    // hands the outcome to `done` on the main thread, unless the task was
    // cancelled or `context` destroyed first. The blank card (its id, dates)
    // is made here, on the calling thread. Call on the main thread.
    TaskHandle importFile(QObject *context, const QString &source, ResearchImportExtraction extract,
                          std::function<void(Result<ResearchImportResult>)> done) const;

    // The whole import on the calling thread, for `item` (a blank card): the
    // work importFile runs in the background.
    Result<ResearchImportResult> importFileNow(ResearchItem item, const QString &source,
                                               const ResearchImportExtraction &extract,
                                               const TaskHandle &task = {}) const;

    // Whether `source` may be copied: a regular file (a link followed) of at
    // most 1 GiB. "不是普通文件" or "文件超过 1 GB，未复制" otherwise.
    static Status checkImportSource(const QString &source);

private:
    QString m_root;
};

// The card's title for a picked file: its name without the last extension
// ("report.final.pdf" → "report.final"; a leading dot starts no extension).
QString researchImportTitle(const QString &source);

// "original.<extension as picked>", or "original.dat" without one.
QString researchOriginalFileName(const QString &source);

// The fresh card's summary when its text file is in no encoding the reader
// recognises (its original is kept, its text empty).
inline const QString kUnrecognizedEncodingSummary = QStringLiteral("无法识别编码：已保留原件，可手动补充摘录或摘要。");

// The fresh card's summary: the first 120 characters of the trimmed text;
// without text, the source type's hint when MarkItDown left a note, else
// "<type label> 附件，等待人工备注或 AI 识别。".
QString importSummaryLine(const QString &text, ResearchSourceType type,
                          const std::optional<MarkItDownFallbackNote> &note);

// "已导入 N 条资料" with the converted, fallen-back and not-ready parts, "；" between.
QString importBatchStatus(int imported, const QList<ResearchTextExtractionResult> &results);
