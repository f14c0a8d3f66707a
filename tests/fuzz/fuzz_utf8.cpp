// libFuzzer target for the strict UTF-8 check (TextFile::isValidUtf8, the
// gate of every store and text file) against a reference decoder written
// here from the definition: a sequence is its code point's shortest form, no
// surrogate, nothing above U+10FFFF. The check, the strict decoder and the
// reference agree on every input, and a valid input decodes to the
// reference's code points (one leading byte-order mark dropped). The prefix
// readers agree too: a prefix read that judges the whole file gives a text
// exactly when the file is valid, a prefix read that looks no further gives
// one at least then; either text begins the whole text, and one that says it
// is the whole file is. Run with tests/fuzz/run_fuzz.sh utf8.

#include <cstdint>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include "FuzzChecks.h"
#include "app/TextFile.h"

namespace {

std::optional<QString> referenceDecode(const QByteArray &bytes)
{
    QString text;
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype size = bytes.size();
    for (qsizetype i = 0; i < size;) {
        const unsigned char lead = p[i];
        qsizetype length = 0;
        char32_t point = 0;
        if (lead < 0x80) {
            length = 1;
            point = lead;
        } else if (lead >= 0xC0 && lead < 0xE0) {
            length = 2;
            point = lead & 0x1F;
        } else if (lead >= 0xE0 && lead < 0xF0) {
            length = 3;
            point = lead & 0x0F;
        } else if (lead >= 0xF0 && lead < 0xF8) {
            length = 4;
            point = lead & 0x07;
        } else {
            return std::nullopt;
        }
        if (size - i < length)
            return std::nullopt;
        for (qsizetype k = 1; k < length; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return std::nullopt;
            point = (point << 6) | (p[i + k] & 0x3F);
        }
        static constexpr char32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (point < kShortest[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
            return std::nullopt;
        if (QChar::requiresSurrogates(point)) {
            text += QChar(QChar::highSurrogate(point));
            text += QChar(QChar::lowSurrogate(point));
        } else {
            text += QChar(char16_t(point));
        }
        i += length;
    }
    return text;
}

void checkPrefixes(const QString &path, const std::optional<QString> &whole, qsizetype characters)
{
    const std::optional<TextFile::PrefixBytes> judged =
        TextFile::readPrefixBytes(path, characters, TextFile::PrefixScope::wholeFileValid);
    const std::optional<QString> prefix =
        judged ? TextFile::decodePrefix(*judged, characters) : std::optional<QString>();
    FUZZ_CHECK(prefix.has_value() == whole.has_value(), "the judging prefix read and the check disagree");
    if (prefix)
        FUZZ_CHECK(whole->startsWith(*prefix), "a prefix does not begin the text");

    for (const TextFile::PrefixScope scope :
         {TextFile::PrefixScope::wholeFileValid, TextFile::PrefixScope::prefixOnly}) {
        const std::optional<TextFile::TextPrefix> text = TextFile::readTextPrefix(path, characters, scope);
        if (scope == TextFile::PrefixScope::wholeFileValid)
            FUZZ_CHECK(text.has_value() == whole.has_value(), "the judging text prefix and the check disagree");
        else
            FUZZ_CHECK(text || !whole, "a valid file gave no text prefix");
        if (!text || !whole)
            continue;
        FUZZ_CHECK(whole->startsWith(text->text), "a text prefix does not begin the text");
        FUZZ_CHECK(!text->wholeFile || text->text == *whole, "a prefix called whole is not the text");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static QTemporaryDir folder;
    static const QString path = folder.filePath(QStringLiteral("text.md"));
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    std::optional<QString> reference = referenceDecode(bytes);
    if (reference && reference->startsWith(QChar(0xFEFF)))
        reference->remove(0, 1);
    FUZZ_CHECK(TextFile::isValidUtf8(bytes) == reference.has_value(), "the UTF-8 check and the reference disagree");
    const std::optional<QString> decoded = TextFile::decodeUtf8(bytes);
    FUZZ_CHECK(decoded.has_value() == reference.has_value(), "the strict decoder and the reference disagree");
    FUZZ_CHECK(!decoded || *decoded == *reference, "the strict decoder gives other characters");

    {
        QFile file(path);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "cannot write the text file");
        file.write(bytes);
    }
    // Prefix budgets from a few bytes to past most inputs.
    const qsizetype characters = size == 0 ? 0 : qsizetype(data[size - 1] % 64);
    checkPrefixes(path, decoded, characters);
    return 0;
}
