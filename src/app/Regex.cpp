#include "app/Regex.h"

namespace Regex {

QRegularExpression compile(const QString &pattern, bool caseInsensitive)
{
    QRegularExpression::PatternOptions options = QRegularExpression::UseUnicodePropertiesOption;
    if (caseInsensitive)
        options |= QRegularExpression::CaseInsensitiveOption;
    return QRegularExpression(pattern, options);
}

QString firstCapture(const QRegularExpression &expression, const QString &text, int group)
{
    if (!expression.isValid())
        return {};
    const QRegularExpressionMatch match = expression.match(text);
    if (!match.hasMatch() || match.capturedStart(group) < 0)
        return {};
    return match.captured(group);
}

} // namespace Regex
