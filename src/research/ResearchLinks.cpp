#include "research/ResearchLinks.h"

#include <QSet>

#include "app/TextUnits.h"

std::optional<QString> firstNonEmptyLine(const QString &text)
{
    for (const QString &line : TextUnits::splitLines(text)) {
        if (const QString trimmed = TextUnits::trimmed(line); !trimmed.isEmpty())
            return trimmed;
    }
    return std::nullopt;
}

QString mergeResearchTags(const QString &tags, const QStringList &added)
{
    QString normalized = tags;
    normalized.replace(u';', u'；');
    QStringList pieces;
    for (const QString &line : TextUnits::splitLines(normalized))
        pieces += line.split(u'；');
    pieces += added;
    QStringList merged;
    QSet<QString> seen;
    for (const QString &piece : std::as_const(pieces)) {
        const QString tag = TextUnits::trimmed(piece);
        if (tag.isEmpty() || seen.contains(tag))
            continue;
        seen.insert(tag);
        merged.append(tag);
    }
    return merged.join(u'；');
}

void linkNothingToStoryBible(ResearchItem &item, const QString &text, const QString &title)
{
    Q_UNUSED(item);
    Q_UNUSED(text);
    Q_UNUSED(title);
}
