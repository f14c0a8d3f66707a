#pragma once

#include <QString>

// The digest that names a worklist prompt in the outliner batch log: 64-bit
// FNV-1a of its UTF-8 bytes as 16 lower-case hex digits ("" gives
// "cbf29ce484222325").
QString outlinerPromptDigest(const QString &prompt);
