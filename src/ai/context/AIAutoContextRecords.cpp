/*
 * Counts recalled items per source and per route, turning each count above zero into a text; both
 * public functions share one template that differs only in the enum and the field it reads.
 */
#include "ai/context/AIAutoContextRecords.h"

#include <algorithm>

namespace {

// Counts in case order (a stable order; callers sort the texts themselves).
template <typename E, typename Key>
QStringList countTexts(const QList<AIAutoContextItem> &items, Key key)
{
    QStringList texts;
    // Walks the enum's cases, not the items, so a case that does not occur must be dropped below.
    // Sources A, B, A give "A 2" and "B 1".
    for (const E value : allCases<E>()) {
        const auto count = std::count_if(items.cbegin(), items.cend(),
                                         [&](const AIAutoContextItem &item) { return key(item) == value; });
        if (count > 0)
            texts.append(rawValue(value) + u' ' + QString::number(count));
    }
    return texts;
}

} // namespace

QStringList aiAutoContextSourceCountTexts(const QList<AIAutoContextItem> &items)
{
    return countTexts<ProjectContextSearchSource>(items, [](const AIAutoContextItem &item) { return item.source; });
}

QStringList aiAutoContextRouteCountTexts(const QList<AIAutoContextItem> &items)
{
    return countTexts<AIContextRetrievalRoute>(items,
                                               [](const AIAutoContextItem &item) { return item.retrievalRoute; });
}
