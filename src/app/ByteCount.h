#pragma once

#include <QString>

// A file size as the writer reads it, in decimal units ("12 KB", "1.2 MB").
QString formattedByteCount(qint64 bytes);
