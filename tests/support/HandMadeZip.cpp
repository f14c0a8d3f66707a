/*
 * Builds a ZIP in memory in one pass over the entries. Each local header, name and data go
 * straight to the output, while the matching central records gather in a second buffer that
 * follows the last entry, before the end record.
 */
#include "support/HandMadeZip.h"

namespace {

quint32 crc32Of(const QByteArray &bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        // The subtraction gives a mask of all ones when the low bit is set and zero otherwise, so
        // the polynomial is applied without a branch.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Low byte first, as ZIP wants it: 0x5A21 goes out as 21 5A.
void put16(QByteArray &out, quint32 value)
{
    out.append(char(value & 0xFF)).append(char((value >> 8) & 0xFF));
}

void put32(QByteArray &out, quint32 value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

} // namespace

QByteArray handMadeZip(const QList<HandEntry> &entries)
{
    QByteArray out;
    QByteArray central;
    for (const HandEntry &entry : entries) {
        const QByteArray zlib = qCompress(entry.data, 6);
        const QByteArray deflated =
            entry.stored ? entry.data : zlib.mid(4 + 2, zlib.size() - 4 - 2 - 4); // size prefix, zlib header, adler
        // Taken before the header is written, because the central record must point at the local
        // signature.
        const quint32 offset = quint32(out.size());
        const quint32 flags = (entry.utf8Flag ? 0x0800 : 0) | (entry.encrypted ? 0x0001 : 0);
        const quint32 crc = crc32Of(entry.data);
        const qint64 declared = entry.declaredSize >= 0 ? entry.declaredSize : entry.data.size();
        // Both kinds of header share this run of fields, so one writer keeps them in agreement.
        auto common = [&](QByteArray &header) {
            put16(header, 20); // version needed
            put16(header, flags);
            put16(header, entry.stored ? 0 : 8);
            put16(header, 0);      // time
            put16(header, 0x5A21); // date
            put32(header, crc);
            put32(header, quint32(deflated.size()));
            put32(header, quint32(declared));
            put16(header, quint32(entry.name.size()));
            put16(header, 0); // extra
        };
        put32(out, 0x04034b50);
        common(out);
        out += entry.name + deflated;

        put32(central, 0x02014b50);
        put16(central, (3 << 8) | 20); // made on Unix
        common(central);
        put16(central, 0); // comment
        put16(central, 0); // disk
        put16(central, 0); // internal attributes
        // The Unix mode fills the upper half of the external attributes: a regular file with 0644
        // is 0x81A4 and gives 0x81A40000.
        put32(central, entry.mode << 16);
        put32(central, offset);
        central += entry.name;
    }
    const quint32 centralOffset = quint32(out.size());
    out += central;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    // Past 65,535 entries the counts wrap (readers walk the central
    // directory itself).
    put16(out, quint32(entries.size()) & 0xFFFF);
    put16(out, quint32(entries.size()) & 0xFFFF);
    put32(out, quint32(central.size()));
    put32(out, centralOffset);
    put16(out, 0);
    return out;
}

