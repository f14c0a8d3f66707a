#pragma once

#include <optional>

#include <QList>
#include <QString>
#include <QStringList>

#include "app/SharedRecords.h"

// The local de-AI radar: a fixed table of rules that scores Chinese prose for
// template-like AI traces out of 100 and compares a text before and after a
// rewrite. No model is asked. Pure functions; any thread.

struct DeAIRadarRule {
    QString code;
    QString label;
    int penalty = 0;
    int cap = 0;
    QStringList patterns;
    QString advice;
};

// The twelve rules, in table order.
const QList<DeAIRadarRule> &deAIRadarRules();

struct DeAIQualityScore {
    int score = 100;
    int totalPenalty = 0;
    QList<DeAIIssueReport> issues; // heaviest first
};

// The distinct hit snippets of one rule's patterns (white space runs folded,
// white space and punctuation trimmed); a pattern that does not compile counts as no match.
QStringList deAIRadarSnippets(const QString &text, const QStringList &patterns);
DeAIQualityScore localDeAIQualityScore(const QString &text);
QString deAIIssueLine(const DeAIIssueReport &issue);
QString localDeAIRadarText(const QString &text);
// The prompt with the radar section of `text` appended, unless it already has one.
QString appendLocalDeAIRadar(const QString &prompt, const QString &text);
bool shouldAttachDeAIQualityReport(const QString &action, const QString &before, const QString &after);
DeAIQualityReport makeDeAIQualityReport(const QString &before, const QString &after);
// The score change as every text shows it: "60->85（+25）", "60->60（+0）".
QString deAIScoreChange(const DeAIQualityReport &report);
// The comparison of the two trimmed texts; none when either is blank.
std::optional<DeAIQualityReport> deAIQualityReportIfComparable(const QString &before, const QString &after);
