// libFuzzer target for the answer of an AI setting extraction: arbitrary
// bytes as the model's answer (UTF-8, and once more with lone surrogates
// where the bytes were ill-formed) go through parseNovelSettingExtraction for
// a kind picked by the input. The JSON part is a piece of the answer; a
// refused answer has a reason; every candidate has a trimmed, non-empty title
// and an id of its own; and the candidates, put into the settings store as a
// confirmation does, write and read back as themselves. Run with
// tests/fuzz/run_fuzz.sh setting_extraction.

#include <cstdint>

#include <QByteArray>
#include <QSet>
#include <QString>

#include "FuzzChecks.h"
#include "app/TextUnits.h"
#include "settings/NovelSettingRecords.h"
#include "settings/SettingExtraction.h"

namespace {

void check(const QString &answer, NovelSettingKind kind)
{
    const QString part = extractJSONPayloadText(answer);
    FUZZ_CHECK(answer.contains(part), "the JSON part is not a piece of the answer");
    FUZZ_CHECK(extractJSONPayloadText(answer) == part, "two looks at one answer differ");
    const Result<QList<NovelSettingItem>> items = parseNovelSettingExtraction(answer, kind);
    if (!items) {
        FUZZ_CHECK(!items.error().message.isEmpty(), "a refused answer without a reason");
        return;
    }
    QSet<QString> ids;
    for (const NovelSettingItem &item : *items) {
        FUZZ_CHECK(!item.title.isEmpty() && TextUnits::trimmed(item.title) == item.title,
                   "a candidate without a trimmed title");
        FUZZ_CHECK(!item.id.isEmpty() && !ids.contains(item.id), "candidates share an id");
        ids.insert(item.id);
    }
    NovelSettingsStore store;
    store.items = *items;
    checkStoreRoundTrip(store);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto kind = NovelSettingKind(size % 7);
    check(fuzzText(bytes, false), kind);
    if (bytes.contains('\xef') || !TextFile::isValidUtf8(bytes))
        check(fuzzText(bytes, true), kind);
    return 0;
}
