#pragma once

#include <sys/stat.h>

#include <QByteArray>
#include <QList>
#include <QMetaType>

// Archives made by hand, for entries no archiver of ours would write (links,
// devices, names that leave the folder, names without the UTF-8 flag).
struct HandEntry {
    QByteArray name;
    QByteArray data;
    quint32 mode = S_IFREG | 0644;
    bool utf8Flag = true;
    bool stored = false;      // method 0 instead of deflate
    qint64 declaredSize = -1; // the unpacked size the headers give; -1: the data's own (a lie otherwise)
    bool encrypted = false;   // the flag only: the data stays as it is
};
Q_DECLARE_METATYPE(HandEntry)

// A ZIP of the entries, each deflated (raw deflate out of qCompress) or
// stored, with Unix modes, so that links and devices can be written.
QByteArray handMadeZip(const QList<HandEntry> &entries);
