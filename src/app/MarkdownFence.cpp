/*
 * Unwraps a text fenced as a whole, and otherwise returns the argument itself, untrimmed.
 */
#include "app/MarkdownFence.h"

#include <QStringList>

#include "app/TextUnits.h"

QString stripOuterCodeFence(const QString &text)
{
    const QString trimmed = TextUnits::trimmed(text);
    if (!trimmed.startsWith(u"```"))
        return text;
    const QStringList lines = TextUnits::splitLines(trimmed);
    // Two lines are required so that a lone fence is not both opening and closing; two bare fences
    // give an empty text.
    if (lines.size() < 2 || !TextUnits::trimmedOfSpaces(lines.last()).startsWith(u"```"))
        return text;
    return lines.mid(1, lines.size() - 2).join(u'\n');
}
