/*
 * Bytes and UTF-16 text gather as UTF-8 in one 64 KiB buffer, which flush() hands to a libcrypto
 * digest when room runs out. Two pieces of state link the calls: how much of the buffer is used,
 * and a high surrogate waiting for the next text to complete it. After a libcrypto failure input
 * is still accepted but no longer hashed, and finishHex() returns an empty string.
 */
#include "app/Sha256Stream.h"

#include <algorithm>

#include <openssl/evp.h>

#include <QByteArray>
#include <QStringList>

#include "app/Hashing.h"

namespace Hashing {

// EVP_MD_CTX_free accepts null, so a failed EVP_MD_CTX_new needs no check in the destructor.
struct Sha256Stream::Context {
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    bool ok = false;
    ~Context() { EVP_MD_CTX_free(context); }
};

Sha256Stream::Sha256Stream() : m_context(std::make_unique<Context>()), m_buffer(new char[kBufferSize])
{
    // Fetched once: a fetch per stream would cost more than hashing a short text.
    static EVP_MD *const algorithm = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    m_context->ok = m_context->context && algorithm && EVP_DigestInit_ex(m_context->context, algorithm, nullptr) == 1;
}

// Defaulted here and not in the header, since unique_ptr can delete Context only where the type is
// complete.
Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::flush()
{
    if (m_context->ok && m_used > 0)
        m_context->ok = EVP_DigestUpdate(m_context->context, m_buffer.get(), size_t(m_used)) == 1;
    // Reset even after a failure: callers flush to get room and then write without checking again.
    m_used = 0;
}

void Sha256Stream::endPendingSurrogate()
{
    if (m_pendingHighSurrogate == 0)
        return;
    m_pendingHighSurrogate = 0;
    // add() and addAscii() may fill the buffer to its last byte, so even one "?" can need a flush.
    if (m_used == kBufferSize)
        flush();
    m_buffer[m_used++] = '?';
}

void Sha256Stream::addAsciiSlowly(char character)
{
    const auto unit = char16_t(character);
    addText(QStringView(&unit, 1));
}

void Sha256Stream::add(QByteArrayView bytes)
{
    // Comes before the size check, as the "?" may take one of the free bytes.
    endPendingSurrogate();
    if (bytes.size() <= kBufferSize - m_used) {
        std::copy(bytes.begin(), bytes.end(), m_buffer.get() + m_used);
        m_used += bytes.size();
        return;
    }
    // What is buffered came first, so it is hashed first; the new bytes then go to the digest
    // straight from the caller's memory. With 65000 bytes used, 536 more are copied, while 537
    // take this path.
    flush();
    if (m_context->ok && !bytes.isEmpty())
        m_context->ok = EVP_DigestUpdate(m_context->context, bytes.data(), size_t(bytes.size())) == 1;
}

void Sha256Stream::addText(QStringView text)
{
    const char16_t *in = text.utf16();
    const char16_t *const end = in + text.size();
    // Completes a pair split between two texts: D83D waiting and DE00 arriving give U+1F600,
    // written as F0 9F 98 80.
    if (m_pendingHighSurrogate != 0 && in != end && QChar::isLowSurrogate(*in)) {
        const char32_t code = QChar::surrogateToUcs4(m_pendingHighSurrogate, *in++);
        m_pendingHighSurrogate = 0;
        if (kBufferSize - m_used < 4)
            flush();
        auto *out = reinterpret_cast<unsigned char *>(m_buffer.get() + m_used);
        out[0] = static_cast<unsigned char>(0xF0 | (code >> 18));
        out[1] = static_cast<unsigned char>(0x80 | ((code >> 12) & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F));
        out[3] = static_cast<unsigned char>(0x80 | (code & 0x3F));
        m_used += 4;
    } else if (in != end) {
        // An empty text does not come here, so it leaves the surrogate waiting.
        endPendingSurrogate();
    }
    while (in != end) {
        // Fewer than four free bytes would give a room of 0 and a loop that never advances; seven
        // give (7 - 1) / 3 = 2 units. An empty buffer gives 21845 units, at worst 21844 * 3 + 4 =
        // 65536 bytes, exactly its size.
        if (kBufferSize - m_used < 7)
            flush();
        // Room for three bytes a unit, and one more for a pair whose high
        // surrogate is the last unit of this round.
        const qsizetype room = (kBufferSize - m_used - 1) / 3;
        const char16_t *const stop = in + std::min<qsizetype>(room, end - in);
        auto *out = reinterpret_cast<unsigned char *>(m_buffer.get() + m_used);
        // A pair takes its low surrogate too, so `in` can end one past `stop`; hence `<` and not
        // `!=`.
        while (in < stop) {
            const char16_t unit = *in++;
            if (unit < 0x80) {
                *out++ = static_cast<unsigned char>(unit);
            } else if (unit < 0x800) {
                *out++ = static_cast<unsigned char>(0xC0 | (unit >> 6));
                *out++ = static_cast<unsigned char>(0x80 | (unit & 0x3F));
            } else if (!QChar::isSurrogate(unit)) {
                *out++ = static_cast<unsigned char>(0xE0 | (unit >> 12));
                *out++ = static_cast<unsigned char>(0x80 | ((unit >> 6) & 0x3F));
                *out++ = static_cast<unsigned char>(0x80 | (unit & 0x3F));
            } else if (QChar::isHighSurrogate(unit) && in == end) {
                // Tested before the next branch, which reads `*in` and so needs a unit left in the
                // text.
                m_pendingHighSurrogate = unit;
            } else if (QChar::isHighSurrogate(unit) && QChar::isLowSurrogate(*in)) {
                const char32_t code = QChar::surrogateToUcs4(unit, *in++);
                *out++ = static_cast<unsigned char>(0xF0 | (code >> 18));
                *out++ = static_cast<unsigned char>(0x80 | ((code >> 12) & 0x3F));
                *out++ = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F));
                *out++ = static_cast<unsigned char>(0x80 | (code & 0x3F));
            } else {
                *out++ = '?';
            }
        }
        m_used = reinterpret_cast<char *>(out) - m_buffer.get();
    }
}

QString Sha256Stream::finishHex()
{
    endPendingSurrogate();
    flush();
    QByteArray digest(32, Qt::Uninitialized);
    unsigned int length = 0;
    const bool done = m_context->ok && EVP_DigestFinal_ex(m_context->context,
                                                          reinterpret_cast<unsigned char *>(digest.data()), &length) == 1;
    // A second call therefore returns an empty string, not a digest of a finished context.
    m_context->ok = false;
    if (!done || length != 32)
        return {};
    return sha256DigestHexBytes(digest).join(QString());
}

} // namespace Hashing
