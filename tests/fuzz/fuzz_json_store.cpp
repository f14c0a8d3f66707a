// libFuzzer target for the JSON store readers: arbitrary bytes go through
// readJsonStore exactly as a store file would (size cap, strict UTF-8,
// parse, strict or tolerant decoding) for several store records. Any input
// must give Loaded / Unreadable with a reason, never a crash; a store that
// loads must write back to bytes that read back to an equal value and write
// again to the same bytes. Run with tests/fuzz/run_json_store_fuzz.sh.

#include <cstdint>
#include <cstdlib>

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QTemporaryDir>

#include "app/JsonStore.h"
#include "app/SessionRecords.h"
#include "app/SharedRecords.h"
#include "settings/NovelSettingRecords.h"

namespace {

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "fuzz_json_store: %s\n", what);
    std::abort();
}

template <typename T>
void check(const QString &path)
{
    const StoreRead<T> read = readJsonStore<T>(path);
    if (read.missing())
        fail("an existing file read as missing");
    if (read.unreadable()) {
        if (read.error.message.isEmpty() || !isUnreadableStore(path))
            fail("an unreadable store without a reason or not remembered");
        forgetUnreadableStore(path);
        return;
    }
    auto encoded = json::toJsonValue(read.value);
    if (!encoded)
        fail("a loaded store does not encode");
    const QByteArray bytes = json::format(*encoded);
    auto again = decodeStoreBytes<T>(bytes, path);
    if (!again)
        fail("written bytes of a loaded store do not read back");
    if (!(*again == read.value))
        fail("a store read back differs from what was written");
    auto reencoded = json::toJsonValue(*again);
    if (!reencoded || json::format(*reencoded) != bytes)
        fail("equal stores give different bytes");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static QTemporaryDir folder;
    static const QString path = folder.filePath(QStringLiteral("store.json"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            fail("cannot write the input file");
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    check<EditorSessionState>(path);
    check<DeAIQualityReport>(path);
    check<EditorPerformanceReport>(path);
    check<AIChatMessage>(path);
    check<NovelSettingsStore>(path);
    check<QList<DeAIIssueReport>>(path);
    return 0;
}
