#pragma once

#include <QStringList>

// The names of the files (not folders) an inotify watch `watch` (made
// with IN_NONBLOCK and IN_OPEN) saw opened since it began, in the order seen.
QStringList filesOpened(int watch);
