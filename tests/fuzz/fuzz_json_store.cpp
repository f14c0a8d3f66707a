// libFuzzer target for the JSON store readers: arbitrary bytes go through
// readJsonStore exactly as a store file would (size cap, strict UTF-8,
// parse, strict or tolerant decoding) for several store records. Any input
// must give Loaded / Unreadable with a reason, never a crash; a store that
// loads must write back to bytes that read back to an equal value and write
// again to the same bytes (checkStoreRoundTrip). Run with
// tests/fuzz/run_json_store_fuzz.sh.

#include <cstdint>

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QTemporaryDir>

#include "FuzzChecks.h"
#include "app/JsonStore.h"
#include "app/SessionRecords.h"
#include "app/SharedRecords.h"
#include "settings/NovelSettingRecords.h"

namespace {

template <typename T>
void check(const QString &path)
{
    const StoreRead<T> read = readJsonStore<T>(path);
    FUZZ_CHECK(!read.missing(), "an existing file read as missing");
    if (read.unreadable()) {
        FUZZ_CHECK(!read.error.message.isEmpty() && isUnreadableStore(path),
                   "an unreadable store without a reason or not remembered");
        forgetUnreadableStore(path);
        return;
    }
    checkStoreRoundTrip(read.value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static QTemporaryDir folder;
    static const QString path = folder.filePath(QStringLiteral("store.json"));
    {
        QFile file(path);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "cannot write the input file");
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
