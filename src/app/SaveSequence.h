#pragma once

#include <QtGlobal>

// Numbers the saves of one store as they are handed to the background
// writer. Their outcomes come back in that order, so an outcome that is not
// of the newest save is followed by the newest one's, which decides what the
// store's status line, pending error and load signature say. Main thread.
class SaveSequence
{
public:
    quint64 handOver() { return ++m_last; }
    bool isNewest(quint64 save) const { return save == m_last; }

private:
    quint64 m_last = 0;
};
