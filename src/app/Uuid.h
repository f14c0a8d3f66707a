#pragma once

#include <QString>
#include <QStringList>

// Nearly every record header includes this one, so the generator and the
// UUID type stay in Uuid.cpp.

// A fresh UUID in its standard 36-character text form (lower-case hex groups).
QString newUuidString();

// The same in upper case, as project ids, snapshot ids and instance ids are written.
QString newUpperUuidString();

// `count` fresh upper-case UUIDs (version 4, the same form) for a caller that
// makes thousands at once (a Storygraph Delta of a whole book). The bytes come
// from a generator seeded once from the system's source: the system source
// itself draws a hardware random word per 64 bits on many machines, about
// 3 µs per id, more than the rest of such a caller's work.
QStringList newUpperUuidStrings(qsizetype count);
