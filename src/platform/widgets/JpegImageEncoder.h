#pragma once

#include "research/LocalTextExtraction.h"

// Pictures made JPEG with Qt's image readers (PNG, JPEG, GIF, BMP built in;
// WebP and TIFF from Debian's qt6-image-formats-plugins): the decoder is
// chosen by the file's content, never its name; the orientation a camera
// recorded is applied; a picture that would take more than 256 MB decoded is
// not read (code 1); transparent parts come out white. Any thread.
class QtJpegImageEncoder final : public JpegImageEncoder
{
public:
    static constexpr int kAllocationLimitMB = 256;
    static constexpr int kQuality = 72;

    Encoded jpegOfImageFile(const QString &path, int maxDimension) const override;
};
