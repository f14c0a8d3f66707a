#pragma once

#include <ctime>

#include <QString>

// A file's modification time to the nanosecond, read and set back (links
// followed), for tests that edit a file and then hide the edit from the time.
timespec modifiedTimeOf(const QString &path);
// Sets both the access and the modification time; false on failure.
bool setModifiedTime(const QString &path, const timespec &time);
// Whether every file under `root` (hidden ones too) was changed long enough
// ago that a later change must give it another stamp, so that results kept
// by stamps are kept (FileStamp::isSettled).
bool allFilesSettled(const QString &root);
