// libFuzzer target for the director's runtime store: arbitrary bytes as the
// store file go through decodeDirectorRuntimeStore. A store that decodes
// writes (directorRuntimeStoreBytes) to bytes that read back as itself,
// with nothing made at that second reading, and write the same bytes again;
// the rest is refused with a reason. Run with tests/fuzz/run_fuzz.sh
// director_store.

#include <cstdint>

#include <QByteArray>

#include "FuzzChecks.h"
#include "ai/director/DirectorRuntimeRecords.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    bool made = false;
    const Result<AIDirectorRuntimeStore> store = decodeDirectorRuntimeStore(bytes, &made);
    if (!store) {
        FUZZ_CHECK(!store.error().message.isEmpty(), "a refused store without a reason");
        return 0;
    }
    const QByteArray written = directorRuntimeStoreBytes(*store);
    FUZZ_CHECK(TextFile::isValidUtf8(written), "the written store is not UTF-8");
    bool madeAgain = false;
    const Result<AIDirectorRuntimeStore> again = decodeDirectorRuntimeStore(written, &madeAgain);
    FUZZ_CHECK(again.hasValue(), "a written store does not read back");
    FUZZ_CHECK(!madeAgain, "a written store lacks a value its reading makes");
    FUZZ_CHECK(*again == *store, "a store read back differs from what was written");
    FUZZ_CHECK(directorRuntimeStoreBytes(*again) == written, "a store read back writes other bytes");
    return 0;
}
