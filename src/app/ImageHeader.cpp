/*
 * Recognises a picture by comparing its leading bytes with known signatures, first match winning.
 * The file variant reads just that prefix and passes it to the same test.
 */
#include "app/ImageHeader.h"

#include "app/TextFile.h"

using namespace Qt::StringLiterals;

namespace ImageHeader {

QString formatOf(QByteArrayView head)
{
    if (head.startsWith("\x89PNG\r\n\x1a\n"))
        return u"png"_s;
    if (head.startsWith("\xFF\xD8\xFF"))
        return u"jpeg"_s;
    if (head.startsWith("GIF87a") || head.startsWith("GIF89a"))
        return u"gif"_s;
    // The length is explicit because both signatures contain a zero byte, at which a plain
    // literal's view would stop.
    if (head.startsWith(QByteArrayView("II*\0", 4)) || head.startsWith(QByteArrayView("MM\0*", 4)))
        return u"tiff"_s;
    // RIFF also holds other kinds of data, so the type at bytes 8 to 11 decides. The size check
    // must precede sliced(), which requires its range to exist.
    if (head.startsWith("RIFF") && head.size() >= 12 && head.sliced(8, 4) == "WEBP")
        return u"webp"_s;
    if (head.startsWith("BM") && head.size() >= 6)
        return u"bmp"_s;
    // An ISO media file: its "ftyp" box names the HEIF brand.
    if (head.size() >= 12 && head.sliced(4, 4) == "ftyp") {
        const QByteArrayView brand = head.sliced(8, 4);
        for (const char *heif : {"heic", "heix", "hevc", "hevx", "heim", "heis", "mif1", "msf1"}) {
            if (brand == heif)
                return u"heic"_s;
        }
    }
    return {};
}

QString formatOfFile(const QString &path)
{
    auto handle = TextFile::ReadHandle::open(path);
    if (!handle)
        return {};
    const auto head = handle->read(kLength);
    return head ? formatOf(*head) : QString();
}

} // namespace ImageHeader
