#pragma once

// The short lines a chapter commit is filled with when its candidate enters
// review: what the candidate claims, what it still owes, which locks hold
// and what must not be written yet, built from the chapter's runtime
// contract, the candidate gate's report and the review. Pure; every wording
// is fixed.

#include <optional>

#include <QString>
#include <QStringList>

#include "ai/director/StoryRuntimeContractRecords.h"

struct AIGenerationReviewStore;
struct ChapterCandidateGateReport;

inline constexpr qsizetype kMaxCommitLines = 24;

// Each line trimmed of blanks and line breaks; empty lines and repeats
// dropped; the first 24 kept.
QStringList normalizedCommitLines(const QStringList &lines);

// The text of the selected variant, else of the first one; "" without variants.
QString selectedCandidateText(const AIGenerationReviewStore &review);

// "章节验收：通过；<summary>" ("未完全通过" when it did not pass).
QString gateAcceptanceLine(const ChapterCandidateGateReport &report);
// "线索权重：主线 45；命中：…".
QString strandWeightLine(const StoryRuntimeStrandTarget &target);
// "章节 Gate：通过" or "章节 Gate：未通过 / 待人工复核".
QString chapterGateLine(const ChapterCandidateGateReport &report);

using OptionalContract = std::optional<StoryRuntimeContract>;
using OptionalGateReport = std::optional<ChapterCandidateGateReport>;

QStringList commitFactDeltas(const OptionalContract &contract, const OptionalGateReport &report,
                             const AIGenerationReviewStore &review);
QStringList commitMemoryDeltas(const OptionalContract &contract, const OptionalGateReport &report);
QStringList commitStorygraphDeltas(const OptionalContract &contract);
// Not normalized: the gate's missed nodes and its blocking issues as they are.
QStringList commitMissedNodes(const OptionalGateReport &report);
QStringList commitBlockingIssues(const OptionalGateReport &report);
QStringList commitUnresolvedPromises(const QStringList &missedNodes, const QStringList &blockingIssues);
QStringList commitNextConstraints(const OptionalContract &contract);
QStringList commitGateChecks(const OptionalContract &contract, const OptionalGateReport &report,
                             const AIGenerationReviewStore &review, const QString &proseHash);
QString commitChapterSummary(const OptionalContract &contract, const OptionalGateReport &report,
                             const QString &candidateText);
