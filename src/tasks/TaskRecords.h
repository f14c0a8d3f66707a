#pragma once

#include <QList>
#include <QString>

// One task center entry; the full record arrives with the task center.
struct NORVELLETaskRecord {
    QString id;
    QString kind;
    QString status;
    QString title;
    friend bool operator==(const NORVELLETaskRecord &, const NORVELLETaskRecord &) = default;
};

struct NORVELLETaskCenterStore {
    int schemaVersion = 1;
    QList<NORVELLETaskRecord> tasks;
    friend bool operator==(const NORVELLETaskCenterStore &, const NORVELLETaskCenterStore &) = default;
};

struct NORVELLESmokeTestResult {
    QString finishedAt;
    bool passed = false;
    friend bool operator==(const NORVELLESmokeTestResult &, const NORVELLESmokeTestResult &) = default;
};
