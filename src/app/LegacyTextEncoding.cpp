/*
 * Turns bytes into text through ICU converters that stop at the first bad sequence, and guesses a
 * charset with ICU's detector. For readers that cannot ask, a byte order mark decides first, then
 * UTF-8 is tried, and the guess comes last; its choice must still pass the strict decoder. Each
 * call opens and closes its own ICU objects.
 */
#include "app/LegacyTextEncoding.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <unicode/ucnv.h>
#include <unicode/ucsdet.h>

#include "app/TextFile.h"

namespace {

// These strings both open the ICU converter and serve as the public name, so changing one changes
// both.
const char *icuEncodingName(LegacyTextEncoding encoding)
{
    switch (encoding) {
    case LegacyTextEncoding::utf8:
        return "UTF-8";
    case LegacyTextEncoding::utf16:
        return "UTF-16";
    case LegacyTextEncoding::gb18030:
        return "GB18030";
    case LegacyTextEncoding::big5:
        return "Big5";
    }
    return "UTF-8";
}

struct ConverterCloser {
    void operator()(UConverter *converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// A converter that stops at the first invalid or unmapped sequence.
Converter strictConverter(const char *name)
{
    UErrorCode status = U_ZERO_ERROR;
    Converter converter(ucnv_open(name, &status));
    if (U_FAILURE(status))
        return nullptr;
    // ICU's default callback would put U+FFFD in place of bad input and report success.
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    return U_FAILURE(status) ? nullptr : std::move(converter);
}

// `bytes` decoded by `name`; none at an invalid sequence. With `atEnd`
// false, a sequence cut off at the end is not an error (a sample's cut).
std::optional<QString> strictlyDecoded(QByteArrayView bytes, const char *name, bool atEnd)
{
    // The conversion below is kept well within 32-bit lengths: 1,073,741,823 bytes or more are
    // refused before anything is allocated.
    if (bytes.size() >= std::numeric_limits<int32_t>::max() / 2)
        return std::nullopt;
    Converter converter = strictConverter(name);
    if (!converter)
        return std::nullopt;
    // None of these encodings makes more UTF-16 units than it has bytes.
    QString text(bytes.size() + 1, Qt::Uninitialized);
    UChar *target = reinterpret_cast<UChar *>(text.data());
    UChar *const targetStart = target;
    const char *source = bytes.data();
    UErrorCode status = U_ZERO_ERROR;
    // ICU advances both pointers, so the distance from targetStart is the length: "A" and one
    // two-byte character fill 2 of the 4 units allocated for 3 bytes. With atEnd false, an
    // unfinished last sequence stays inside the converter and goes with it.
    ucnv_toUnicode(converter.get(), &target, targetStart + text.size(), &source, bytes.data() + bytes.size(), nullptr,
                   atEnd, &status);
    if (U_FAILURE(status))
        return std::nullopt;
    text.truncate(target - targetStart);
    return text;
}

} // namespace

QString legacyEncodingName(LegacyTextEncoding encoding)
{
    return QString::fromLatin1(icuEncodingName(encoding));
}

LegacyEncodingGuess detectLegacyEncoding(QByteArrayView bytes)
{
    const QByteArrayView sample = bytes.first(std::min(bytes.size(), kLegacyEncodingSampleBytes));
    UErrorCode status = U_ZERO_ERROR;
    UCharsetDetector *detector = ucsdet_open(&status);
    if (U_FAILURE(status))
        return {};
    LegacyEncodingGuess guess;
    ucsdet_setText(detector, sample.data(), int32_t(sample.size()), &status);
    const UCharsetMatch *match = U_SUCCESS(status) ? ucsdet_detect(detector, &status) : nullptr;
    if (match && U_SUCCESS(status)) {
        // The match belongs to the detector, so its name and confidence are read before the
        // detector is closed.
        const QByteArray name(ucsdet_getName(match, &status));
        const int confidence = ucsdet_getConfidence(match, &status);
        if (U_SUCCESS(status)) {
            // Any other charset leaves the guess empty with confidence 0, however sure the
            // detector was.
            if (name.compare("GB18030", Qt::CaseInsensitive) == 0)
                guess = {LegacyTextEncoding::gb18030, confidence};
            else if (name.compare("Big5", Qt::CaseInsensitive) == 0)
                guess = {LegacyTextEncoding::big5, confidence};
        }
    }
    ucsdet_close(detector);
    return guess;
}

std::optional<QString> decodeUnicodeManuscript(const QByteArray &bytes)
{
    // The mark is cut off because a converter with a fixed byte order would keep it as U+FEFF. FF
    // FE 41 00 gives "A"; FF FE 41 ends in half a unit and gives none.
    if (bytes.startsWith("\xFF\xFE"))
        return strictlyDecoded(QByteArrayView(bytes).sliced(2), "UTF-16LE", true);
    if (bytes.startsWith("\xFE\xFF"))
        return strictlyDecoded(QByteArrayView(bytes).sliced(2), "UTF-16BE", true);
    return TextFile::decodeUtf8(bytes);
}

std::optional<QString> decodeLegacyBytes(QByteArrayView bytes, LegacyTextEncoding encoding, bool atEnd)
{
    return strictlyDecoded(bytes, icuEncodingName(encoding), atEnd);
}

std::optional<QString> decodeTextDetectingEncoding(const QByteArray &bytes, bool wholeText)
{
    // A mark settles the matter: if the rest does not decode, the result is none and no other
    // encoding is tried.
    if (bytes.startsWith("\xFF\xFE"))
        return strictlyDecoded(QByteArrayView(bytes).sliced(2), "UTF-16LE", wholeText);
    if (bytes.startsWith("\xFE\xFF"))
        return strictlyDecoded(QByteArrayView(bytes).sliced(2), "UTF-16BE", wholeText);
    if (auto text =
            TextFile::decodePrefix(TextFile::PrefixBytes{bytes, wholeText}, std::numeric_limits<qsizetype>::max()))
        return text;
    const LegacyEncodingGuess guess = detectLegacyEncoding(bytes);
    // Confidence 49 gives none and 50 goes on. The guess saw only the sample, so a bad sequence
    // further on can still fail the decoding.
    if (!guess.encoding || guess.confidence < kLegacyEncodingSuggestionConfidence)
        return std::nullopt;
    return decodeLegacyBytes(bytes, *guess.encoding, wholeText);
}
