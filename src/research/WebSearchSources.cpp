/*
 * Builds the numbered text entries in one pass over the citations.
 */
#include "research/WebSearchSources.h"

#include "app/TextUnits.h"

QStringList formatWebSearchSources(const QList<WebSearchCitation> &citations)
{
    QStringList entries;
    entries.reserve(citations.size());
    for (qsizetype i = 0; i < citations.size(); ++i) {
        const WebSearchCitation &citation = citations.at(i);
        // Only the title is tested, so a citation with a blank URL too still takes its number.
        const QString title = TextUnits::isBlank(citation.title) ? citation.url : citation.title;
        entries.append(QString::number(i + 1) + QStringLiteral(". ") + title + QStringLiteral("\n   ") + citation.url);
    }
    return entries;
}
