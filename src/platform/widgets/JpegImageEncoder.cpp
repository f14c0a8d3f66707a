/*
 * Decodes a picture file, shrinks it to fit a square of maxDimension, paints it on white and
 * encodes the result as JPEG in memory. Each stage that fails returns its own error code: 1 for
 * reading, 2 for an empty size, 3 for the canvas, 4 for scaling and 5 for encoding.
 */
#include "platform/widgets/JpegImageEncoder.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

JpegImageEncoder::Encoded QtJpegImageEncoder::jpegOfImageFile(const QString &path, int maxDimension) const
{
    using Error = JpegImageEncoder::Error;
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    // Checked against the size the header gives, before anything is decoded.
    const QSize declared = reader.size();
    // Four bytes a pixel, multiplied as qint64 so that large sides cannot overflow: 8192 x 8192 is
    // exactly 256 MB and passes. A header without a size skips this test.
    if (declared.isValid() &&
        qint64(declared.width()) * declared.height() * 4 > qint64(kAllocationLimitMB) * 1024 * 1024)
        return unexpected(Error::make(1));
    // Qt's own limit (128 MB unless raised) would refuse some of what the check above lets through.
    if (QImageReader::allocationLimit() < kAllocationLimitMB)
        QImageReader::setAllocationLimit(kAllocationLimitMB);
    const QImage image = reader.read();
    if (image.isNull())
        return unexpected(Error::make(1));

    const int width = image.width();
    const int height = image.height();
    if (width <= 0 || height <= 0)
        return unexpected(Error::make(2));
    // Capped at 1, so small pictures are not enlarged. With a limit of 1000, 4000 x 3000 becomes
    // 1000 x 750.
    const double scale = std::min(double(maxDimension) / double(std::max({width, height, 1})), 1.0);
    const int targetWidth = std::max(1, int(scale * width));
    // A very thin picture would round down to 0 here, as 5000 x 2 does at 0.2.
    const int targetHeight = std::max(1, int(scale * height));

    QImage canvas(targetWidth, targetHeight, QImage::Format_RGB32);
    if (canvas.isNull())
        return unexpected(Error::make(3));
    canvas.fill(Qt::white);
    {
        // The painter lives in a block of its own so that it has finished with the canvas before
        // the writer reads it.
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QImage scaled = scale < 1.0 ? image.scaled(targetWidth, targetHeight, Qt::IgnoreAspectRatio,
                                                         Qt::SmoothTransformation)
                                          : image;
        if (scaled.isNull())
            return unexpected(Error::make(4));
        painter.drawImage(QRect(0, 0, targetWidth, targetHeight), scaled);
    }

    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpg");
    writer.setQuality(kQuality);
    if (!writer.write(canvas) || bytes.isEmpty())
        return unexpected(Error::make(5));
    return bytes;
}
