/*
 * Ignores the path and gives empty text for every image.
 */
#include "research/ImageTextRecognition.h"

QString recognizedImageText(const QString &path)
{
    Q_UNUSED(path);
    return {};
}
