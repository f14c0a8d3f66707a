#pragma once

// Pure text rules of the chapter candidate gate: reading a length target out
// of free Chinese wording, the local hard checks of a candidate, and reading
// the validator's JSON verdict. Any thread; nothing here fails or throws.

#include <optional>

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include "ai/review/AIReviewRecords.h"
#include "ai/review/ChapterCandidateContract.h"

// ---- Length targets

// A number written in Chinese numerals, places composed (三千五百 3500,
// 两千五 2500, 一万二千 12000, 十五万 150000); figures side by side take
// the first (三四千 3000). 0 when it reads as none: places out of order
// (十十五) or a value of 2^53 and above.
qint64 chineseNumeralValue(QStringView text);
// The length values of every number in the text, in order. A value of 2^53
// or more is no value, so later means and margins cannot overflow.
QList<qint64> lengthValues(const QString &text);
// The first "a-b" range (any of - – — ~ ～ 至 到) whose two values exceed 299.
std::optional<TargetLengthRange> explicitLengthRange(const QString &text);
// Length wording: 字数, 体量, "3000字" and the like.
bool mentionsLengthTarget(const QString &clause);
bool isTargetLengthClause(const QString &clause);
QStringList targetLengthClauses(const QString &text);
// A range of non-blank characters, or none.
std::optional<TargetLengthRange> targetLengthRange(const QString &text);

// A length target text with the range it states (none for advice without a number).
struct TargetLengthText {
    QString text;
    std::optional<TargetLengthRange> range;
    friend bool operator==(const TargetLengthText &, const TargetLengthText &) = default;
};
qint64 userTargetLengthValue(const QString &clause, qint64 lower, qint64 upper);
// The writer's own length target in an instruction; the program's own
// target lines ("当前细纲指定体量：…", "用户指定体量：…") are not read.
std::optional<TargetLengthText> userTargetLengthText(const QString &instruction);
bool promptDefersToOutlineLength(const QString &instruction);
// The range an outline states for its whole chapter: its first length clause
// that names the chapter (体量目标, 本章字数, 字数目标, 目标字数, 全章, 整章),
// else its first length clause, read up to the comma, 、 or bracket after
// its first figure (the scenes' breakdown follows there): an explicit range,
// else that figure ±10 %. Without such a figure, targetLengthRange.
std::optional<TargetLengthRange> outlineTargetLengthRange(const QString &outlineText);
// The chapter's one length target, stated alike in the contract and in every
// prompt that tells the model the chapter's length: from the writer's
// instruction, the chapter outline or the chapter plan's target, in that
// order of precedence.
TargetLengthText chapterTargetLengthText(const QString &specTarget, const QString &instruction,
                                         const QString &outlineText);

// ---- Local hard checks

bool hasShortSentenceSlicing(const QString &text);
// The phrases the text holds, in list order (plain, case-sensitive).
QStringList containedPhrases(const QStringList &phrases, const QString &text);
// Emptiness, length, chat leftovers, placeholders, a heading, short-sentence
// slicing and explanatory phrasing, in that order; empty: no finding.
QList<ChapterCandidateGateIssue> chapterCandidateHardChecks(const QString &candidate,
                                                            const ChapterCandidateContract &contract);

// ---- The validator's answer

// The balanced {...} that opens at `start` (strings and escapes respected), or none.
std::optional<QString> jsonObjectTextAt(const QString &text, qsizetype start);
std::optional<QString> firstJSONObjectText(const QString &text);
// The JSON part of a model answer: from the first "[" to the last "]" when
// both are there in that order, else from the first "{" to the last "}" the
// same way, else the whole answer trimmed. An array is looked for before an
// object, so a bracket pair inside an object's text makes the span no object.
QString extractJSONSpan(const QString &text);
ChapterCandidateGateIssue validatorIssueFromItem(const QJsonObject &item);
QString logicDeepReviewItemLine(const QJsonObject &item);
QString logicDeepReviewSummaryText(const QJsonValue &value);
// Never fails: an answer without a readable verdict is a failed report.
ChapterCandidateGateReport parseChapterCandidateValidatorAnswer(const QString &answer,
                                                                const QList<ChapterCandidateGateIssue> &localIssues,
                                                                bool isRepairPass);

ChapterCandidateGateIssue makeGateIssue(const QString &level, const QString &category, const QString &detail);
// Issues as the prompts list them: "- [level] category：detail" lines.
QString gateIssueLines(const QList<ChapterCandidateGateIssue> &issues);
// Issues as repair instructions: "category：detail" joined with "；".
QString gateIssuesAsInstructions(const QList<ChapterCandidateGateIssue> &issues);
// A level naming a failure or a block.
bool isBlockingLevel(const QString &level);
