#include "app/NaturalOrder.h"

#include <QCollator>
#include <QLocale>

namespace NaturalOrder {

namespace {

// QCollator is not safe to share between threads; each thread keeps its own.
const QCollator &collator()
{
    thread_local const QCollator instance = [] {
        QCollator c{QLocale(QLocale::Chinese, QLocale::China)};
        c.setNumericMode(true);
        c.setCaseSensitivity(Qt::CaseInsensitive);
        c.setIgnorePunctuation(false);
        return c;
    }();
    return instance;
}

int codePointCompare(QStringView a, QStringView b)
{
    return a.compare(b, Qt::CaseSensitive);
}

} // namespace

// Compared through sort keys, never QCollator::compare: the collator's
// direct compare and its sort keys disagree in numeric mode (an ignorable
// character after a digit against non-ASCII digits), and the direct compare
// is then not even transitive. Sort keys are byte strings, so this is one
// strict weak order, the same as sortBy's.
int compare(QStringView a, QStringView b)
{
    const QCollator &c = collator();
    const int primary = c.sortKey(a.toString()).compare(c.sortKey(b.toString()));
    if (primary != 0)
        return primary;
    return codePointCompare(a, b);
}

SortKey sortKey(const QString &text)
{
    return SortKey{collator().sortKey(text), text};
}

bool keyLess(const SortKey &a, const SortKey &b)
{
    const int primary = a.key.compare(b.key);
    if (primary != 0)
        return primary < 0;
    return codePointCompare(a.text, b.text) < 0;
}

} // namespace NaturalOrder
