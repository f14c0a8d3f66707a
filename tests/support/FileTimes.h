#pragma once

#include <ctime>

#include <QString>

// A file's modification time to the nanosecond, read and set back (links
// followed), for tests that edit a file and then hide the edit from the time.
timespec modifiedTimeOf(const QString &path);
// Sets both the access and the modification time; false on failure.
bool setModifiedTime(const QString &path, const timespec &time);
