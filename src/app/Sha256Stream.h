#pragma once

#include <memory>

#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace Hashing {

// SHA-256 of bytes and texts that arrive in pieces, never held whole: the
// value is Hashing::sha256HexOfBytes of all the pieces joined. A text goes in
// as its UTF-8, the same bytes as QString::toUtf8 of the texts joined: a
// surrogate pair split between two texts is one character, a surrogate
// without its partner is "?".
class Sha256Stream
{
public:
    Sha256Stream();
    ~Sha256Stream();
    Sha256Stream(const Sha256Stream &) = delete;
    Sha256Stream &operator=(const Sha256Stream &) = delete;

    // Bytes as they are; they end the text before them (a high surrogate
    // left at its end is "?").
    void add(QByteArrayView bytes);
    void addText(QStringView text);
    // One ASCII character (a separator) as text.
    void addAscii(char character)
    {
        if (m_pendingHighSurrogate == 0 && m_used < kBufferSize)
            m_buffer[m_used++] = character;
        else
            addAsciiSlowly(character);
    }
    // Lower-case hexadecimal (64 characters); empty when libcrypto failed.
    // Ends the stream.
    QString finishHex();

private:
    static constexpr qsizetype kBufferSize = 1 << 16;
    void flush();
    void endPendingSurrogate();
    void addAsciiSlowly(char character);

    struct Context;
    std::unique_ptr<Context> m_context;
    std::unique_ptr<char[]> m_buffer;
    qsizetype m_used = 0;
    // A high surrogate that ended the last text: its low one may start the next.
    char16_t m_pendingHighSurrogate = 0;
};

} // namespace Hashing
