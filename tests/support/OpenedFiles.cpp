/*
 * Drains the inotify queue in blocks and picks the file names out of the records, repeating until
 * read() has nothing more to give.
 */
#include "support/OpenedFiles.h"

#include <QString>
#include <sys/inotify.h>
#include <unistd.h>

QStringList filesOpened(int watch)
{
    QStringList opened;
    alignas(inotify_event) char buffer[16 * 1024];
    for (ssize_t length; (length = ::read(watch, buffer, sizeof buffer)) > 0;) {
        for (ssize_t offset = 0; offset < length;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + offset);
            if (event->len > 0 && !(event->mask & IN_ISDIR))
                opened.append(QString::fromUtf8(event->name));
            // Records vary in size: `len` counts the name with its padding.
            offset += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    return opened;
}
