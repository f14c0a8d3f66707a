#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

// Reading text files that are not UTF-8: old Chinese .txt files are most
// likely GBK or Big5. Strict decoders (an invalid or unmapped sequence fails
// the read, never replaced by U+FFFD) and ICU's charset detector. The
// old-manuscript import asks the writer with the detector's choice as the
// default; readers that cannot ask take that choice only when the detector
// is as sure as it must be for a suggestion. No shared state; any thread.

enum class LegacyTextEncoding { utf8, utf16, gb18030, big5 };

// "UTF-8", "UTF-16", "GB18030", "Big5".
QString legacyEncodingName(LegacyTextEncoding encoding);

// How much of the bytes the encoding guess looks at.
inline constexpr qsizetype kLegacyEncodingSampleBytes = 64 * 1024;
// The detector's confidence (0–100) from which its choice is suggested.
inline constexpr int kLegacyEncodingSuggestionConfidence = 50;

// ICU's charset detector on the first 64 KiB: its choice when that is GB18030
// or Big5, with the confidence (0–100); no encoding otherwise.
struct LegacyEncodingGuess {
    std::optional<LegacyTextEncoding> encoding;
    int confidence = 0;
};
LegacyEncodingGuess detectLegacyEncoding(QByteArrayView bytes);

// Strict UTF-8 (BOM dropped) or, after its BOM, strict UTF-16; none for anything else.
std::optional<QString> decodeUnicodeManuscript(const QByteArray &bytes);
// The bytes strictly decoded in `encoding`; none at the first invalid or
// unmapped sequence. With `atEnd` false the bytes are a head cut off
// anywhere: a sequence cut off at their end is dropped, not an error.
std::optional<QString> decodeLegacyBytes(QByteArrayView bytes, LegacyTextEncoding encoding, bool atEnd = true);

// The bytes read as a reader that cannot ask reads them: Unicode as above,
// else the detector's GB18030 or Big5 at the suggestion confidence or more,
// decoded strictly; none when neither holds ("无法识别编码"). `wholeText`
// false: the bytes are a head, cut off anywhere.
std::optional<QString> decodeTextDetectingEncoding(const QByteArray &bytes, bool wholeText = true);
