// libFuzzer target for the quick JSON reader (app/JsonQuickReader.h) against
// the stores' decoder: arbitrary bytes are read as a probe record holding
// every kind of field the quick reader takes, as the hard-case store and as
// the manuscript manifest (the semantic index, with a quick form of its own,
// has its own target). Whatever the quick reader takes must be valid
// UTF-8, and the stores' decoder must read the same value from it, to the bit of every number; a store file read
// through readJsonStoreQuickly must give what readJsonStore gives (state, value and reason). What the quick reader
// gives up on is not judged: the decoder has the last word there. Run with
// tests/fuzz/run_fuzz.sh json_quick_reader.

#include <cstdint>
#include <cstring>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include "FuzzChecks.h"
#include "app/Clock.h"
#include "app/JsonQuickReader.h"
#include "manuscript/ManuscriptRecords.h"
#include "memory/MemoryHardCaseStore.h"

enum class ProbeShade { light, dark };

template <>
struct json::EnumTraits<ProbeShade> {
    static constexpr std::array cases{EnumCase{ProbeShade::light, u"浅"}, EnumCase{ProbeShade::dark, u"深"}};
};

namespace {

struct ProbeInner {
    QString name;
    std::optional<double> weight;
    friend bool operator==(const ProbeInner &, const ProbeInner &) = default;
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("name", &ProbeInner::name), json::field("weight", &ProbeInner::weight)};
    }
};

struct Probe {
    bool flag = false;
    int small = 0;
    qint64 wide = 0;
    quint16 unsignedShort = 0;
    double ratio = 0;
    QString text;
    ProbeShade shade = ProbeShade::light;
    std::optional<QString> note;
    std::optional<ProbeInner> inner;
    QList<ProbeInner> items;
    QList<qint64> numbers;
    QList<double> weights;
    QList<QString> words;
    std::optional<QList<ProbeShade>> shades;
    friend bool operator==(const Probe &, const Probe &) = default;
    static constexpr auto jsonFields()
    {
        using R = Probe;
        return std::tuple{json::field("flag", &R::flag),       json::field("small", &R::small),
                          json::field("wide", &R::wide),       json::field("unsignedShort", &R::unsignedShort),
                          json::field("ratio", &R::ratio),     json::field("text", &R::text),
                          json::field("shade", &R::shade),     json::field("note", &R::note),
                          json::field("inner", &R::inner),     json::field("items", &R::items),
                          json::field("numbers", &R::numbers), json::field("weights", &R::weights),
                          json::field("words", &R::words),     json::field("shades", &R::shades)};
    }
};

bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof(double)) == 0;
}

// Equal, and every double the same to the bit (0 and -0 differ).
bool same(const Probe &a, const Probe &b)
{
    if (!(a == b) || !sameBits(a.ratio, b.ratio))
        return false;
    const auto sameWeight = [](const ProbeInner &x, const ProbeInner &y) {
        return !x.weight || sameBits(*x.weight, *y.weight);
    };
    if (a.inner && !sameWeight(*a.inner, *b.inner))
        return false;
    for (qsizetype i = 0; i < a.items.size(); ++i) {
        if (!sameWeight(a.items[i], b.items[i]))
            return false;
    }
    for (qsizetype i = 0; i < a.weights.size(); ++i) {
        if (!sameBits(a.weights[i], b.weights[i]))
            return false;
    }
    return true;
}
bool same(const ProjectMemoryHardCaseStore &a, const ProjectMemoryHardCaseStore &b)
{
    return a == b;
}
bool same(const ManuscriptAssemblyManifest &a, const ManuscriptAssemblyManifest &b)
{
    return a == b;
}
template <typename T>
void check(const QByteArray &bytes)
{
    const std::optional<T> quick = json::decodeQuickly<T>(bytes);
    if (!quick)
        return;
    FUZZ_CHECK(TextFile::isValidUtf8(bytes), "the quick reader took bytes that are not UTF-8");
    const Result<T> full = decodeStoreBytes<T>(bytes, QStringLiteral("store.json"));
    FUZZ_CHECK(full, "the quick reader took what the stores' decoder refuses");
    FUZZ_CHECK(same(*quick, *full), "the quick reader and the stores' decoder read different values");
}

template <typename T>
void checkFile(const QString &path)
{
    const StoreRead<T> quick = readJsonStoreQuickly<T>(path);
    forgetUnreadableStore(path);
    const StoreRead<T> full = readJsonStore<T>(path);
    forgetUnreadableStore(path);
    FUZZ_CHECK(quick.state == full.state, "the quick store read ends in another state");
    FUZZ_CHECK(quick.error.message == full.error.message, "the quick store read gives another reason");
    FUZZ_CHECK(same(quick.value, full.value), "the quick store read gives another value");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // A manifest without its date is dated now: one moment for both readers.
    static const Clock::Override clock(QDateTime(QDate(2026, 12, 28), QTime(8, 5)));
    static QTemporaryDir folder;
    static const QString path = folder.filePath(QStringLiteral("store.json"));
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    check<Probe>(bytes);
    check<ProjectMemoryHardCaseStore>(bytes);
    check<ManuscriptAssemblyManifest>(bytes);
    {
        QFile file(path);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "cannot write the store file");
        file.write(bytes);
    }
    checkFile<Probe>(path);
    checkFile<ProjectMemoryHardCaseStore>(path);
    checkFile<ManuscriptAssemblyManifest>(path);
    return 0;
}
