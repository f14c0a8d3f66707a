// libFuzzer target for the RTF reader and writer: arbitrary bytes are read
// as an RTF document (with an attachment loader that answers every picture
// name), and whatever reads is written back as RTF and as an RTFD package,
// which must read again. Any input must give a text or an error, never a
// crash, undefined behaviour or unbounded memory. Run with
// tests/fuzz/run_rtf_reader_fuzz.sh.

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <QByteArray>
#include <QTemporaryDir>

#include "platform/rtf/RichTextFiles.h"
#include "platform/rtf/RtfReader.h"
#include "platform/rtf/RtfWriter.h"

namespace {

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "fuzz_rtf_reader: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const RichText::AttachmentLoader loader = [](const QString &name) -> Result<QByteArray> {
        return name.toUtf8().left(64);
    };
    auto text = RichText::readRtf(bytes, QStringLiteral("fuzz.rtf"), loader);
    if (!text)
        return 0;
    const QByteArray written = RichText::writeRtf(*text);
    if (!RichText::readRtf(written, QStringLiteral("again.rtf")))
        fail("our own RTF does not read back");
    static QTemporaryDir folder;
    const QString package = folder.filePath(QStringLiteral("fuzz.rtfd"));
    if (!RichText::writeRtfdPackage(package, *text))
        fail("package not written");
    if (!RichText::readRtfdPackage(package))
        fail("our own package does not read back");
    return 0;
}
