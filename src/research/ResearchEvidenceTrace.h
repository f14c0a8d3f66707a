#pragma once

#include <functional>
#include <optional>

#include <QString>

#include "research/MarkItDownRunner.h"
#include "research/ResearchRecords.h"

// The evidence trace of a research card: where its material came from, how
// its text was extracted, how it may be read and trusted, and that it is not
// canon; with the Markdown block and the one-line trust summary shown for it.
// Pure functions of their arguments (plus the clock for `updatedAt`).

// What an import's text extraction handed over.
struct ResearchTextExtractionResult {
    QString text;
    bool usedMarkItDown = false;
    std::optional<MarkItDownFallbackNote> fallbackNote;
    // A text file read in no encoding the reader recognises: no text, the
    // original kept.
    bool encodingUnrecognized = false;
    // With usedMarkItDown: the converter that ran (MarkItDownExtractionAttempt::converter).
    QString converter;
};

// The card's original file on disk (its absolute path), or none.
using ResearchOriginalFileLookup = std::function<std::optional<QString>(const ResearchItem &)>;

// The highest confidence a trace stores.
inline constexpr double kResearchTraceConfidenceCap = 0.95;

// `value` within [0, `ceiling`]; a value that is not finite counts as 0.
double clampedResearchConfidence(double value, double ceiling);

// A fresh trace of the card: the source, extraction and retrieval routes,
// the MarkItDown status, the signals and references, the two boundaries and
// the confidence (0.25…0.95), stamped now.
ResearchEvidenceTrace buildResearchEvidenceTrace(const ResearchItem &item, const std::optional<QString> &text,
                                                 const std::optional<ResearchTextExtractionResult> &extraction,
                                                 const ResearchOriginalFileLookup &originalFile);

// The trace a stored card keeps when it is stored again: the old version,
// boundaries and non-blank extraction route and MarkItDown status, the
// fresh routes, signals, references and confidence, stamped now.
ResearchEvidenceTrace mergeResearchEvidenceTrace(const ResearchEvidenceTrace &old, const ResearchEvidenceTrace &fresh);

// "### 证据轨迹" and its lines, from the stored trace or, without one, a fresh
// trace of the card and `text` (not stored). No final newline.
QString researchEvidenceTrailBlock(const ResearchItem &item, const std::optional<QString> &text,
                                   const ResearchOriginalFileLookup &originalFile);

// "证据：<source> · <extraction> · <status> · 可信度 <0.00|待生成> · 不是 canon".
QString researchEvidenceBoundaryLine(const ResearchItem &item);
