#pragma once

#include <QRegularExpression>
#include <QString>

// Regular expressions with the semantics the chapter and name rules are
// written for: Unicode-aware \d, \s and \w (as ICU has them). A pattern that
// fails to compile never matches.
namespace Regex {

QRegularExpression compile(const QString &pattern, bool caseInsensitive = false);

// The first match's capture group `group`, or a null string when there is no
// match, the group did not take part, or the pattern is invalid.
QString firstCapture(const QRegularExpression &expression, const QString &text, int group = 1);

} // namespace Regex
