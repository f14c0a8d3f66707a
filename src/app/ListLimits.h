#pragma once

#include <QList>

// A list cut down to its first or its last `count` items; a list no longer
// than that is left as it is.
template <typename T>
void keepFirst(QList<T> &list, qsizetype count)
{
    if (list.size() > count)
        list.resize(count);
}

template <typename T>
void keepLast(QList<T> &list, qsizetype count)
{
    if (list.size() > count)
        list.remove(0, list.size() - count);
}
