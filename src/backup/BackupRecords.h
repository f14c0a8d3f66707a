#pragma once

#include <QString>

// What restoring a backup would do; its full form is completed with the
// backup manifest records.
struct NORVELLEBackupRestorePreview {
    QString backupPath;
    friend bool operator==(const NORVELLEBackupRestorePreview &, const NORVELLEBackupRestorePreview &) = default;
};
