// libFuzzer target for a backup's manifest.json: arbitrary bytes go through
// the stores' decoder as the manifest every restore reads first. A manifest
// that decodes writes back to bytes that read back as itself (and write the
// same bytes again); the rest is refused with a reason. Run with
// tests/fuzz/run_fuzz.sh backup_manifest.

#include <cstdint>

#include <QByteArray>

#include "FuzzChecks.h"
#include "backup/BackupRecords.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const Result<NORVELLEBackupManifest> manifest =
        decodeStoreBytes<NORVELLEBackupManifest>(bytes, QStringLiteral("manifest.json"));
    if (!manifest) {
        FUZZ_CHECK(!manifest.error().message.isEmpty(), "a refused manifest without a reason");
        return 0;
    }
    checkStoreRoundTrip(*manifest);
    return 0;
}
