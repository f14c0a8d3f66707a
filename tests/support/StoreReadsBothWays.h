#pragma once

#include <QTemporaryDir>

#include "app/JsonStore.h"
#include "support/TestApp.h"

// One store text read both ways, each from a file of its own in `dir`
// (quick.json, standard.json): through a quick reader (`readQuickly`, a
// path to its StoreRead) and through the stores' reader, for a test to hold
// the two reads side by side.
template <typename T>
struct StoreReadsBothWays {
    StoreRead<T> quick;
    StoreRead<T> standard;
};

template <typename T, typename QuickRead>
StoreReadsBothWays<T> readStoreBothWays(const QTemporaryDir &dir, const QByteArray &bytes, QuickRead readQuickly)
{
    const QString quickPath = dir.filePath(QStringLiteral("quick.json"));
    const QString standardPath = dir.filePath(QStringLiteral("standard.json"));
    writeTestFile(quickPath, bytes);
    writeTestFile(standardPath, bytes);
    return {readQuickly(quickPath), readJsonStore<T>(standardPath)};
}
