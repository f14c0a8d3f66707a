/*
 * Turns the list text of a card into entries and back. splitAt cuts the text at a set of
 * separators, uniqueEntries trims the pieces and drops blanks and repeats, and the two public list
 * helpers differ in their separators and in whether they join the result again.
 */
#include "research/ResearchLinks.h"

#include <QSet>

#include "app/TextUnits.h"

namespace {

// Trimmed, blanks dropped, the first of equal texts kept, in order.
QStringList uniqueEntries(const QStringList &pieces)
{
    QStringList kept;
    QSet<QString> seen;
    for (const QString &piece : pieces) {
        const QString entry = TextUnits::trimmed(piece);
        if (entry.isEmpty() || seen.contains(entry))
            continue;
        seen.insert(entry);
        kept.append(entry);
    }
    return kept;
}

QStringList splitAt(const QString &text, QStringView separators)
{
    QStringList pieces;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (separators.contains(text.at(i))) {
            pieces.append(text.mid(start, i - start));
            start = i + 1;
        }
    }
    // The tail after the last separator. Text without a separator comes back as one piece, and a
    // blank tail is dropped later by uniqueEntries.
    pieces.append(text.mid(start));
    return pieces;
}

} // namespace

std::optional<QString> firstNonEmptyLine(const QString &text)
{
    for (const QString &line : TextUnits::splitLines(text)) {
        if (const QString trimmed = TextUnits::trimmed(line); !trimmed.isEmpty())
            return trimmed;
    }
    return std::nullopt;
}

QString mergeResearchListText(const QString &existing, const QStringList &adding)
{
    // Only `existing` is split; an added entry stays whole. "甲;乙" with 乙 and 丙 added gives
    // "甲；乙；丙".
    return uniqueEntries(splitAt(existing, u"；;\n\r") + adding).join(u'；');
}

QStringList splitRelatedSettings(const QString &text)
{
    return uniqueEntries(splitAt(text, u"；;，,、\n\r"));
}

