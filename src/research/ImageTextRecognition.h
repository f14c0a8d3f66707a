#pragma once

#include <QString>

// Text recognised on the device in an image file, at most 120,000
// characters; empty when the image cannot be read. No recogniser is wired in
// yet, so every image reads as holding no text: callers show their
// no-text card.
QString recognizedImageText(const QString &path);
