#pragma once

#include <QString>
#include <QUuid>

// A fresh UUID in its standard 36-character text form (lower-case hex groups).
inline QString newUuidString()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// The same in upper case, as project ids, snapshot ids and instance ids are written.
inline QString newUpperUuidString()
{
    return newUuidString().toUpper();
}
