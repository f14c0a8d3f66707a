// libFuzzer target for the semantic index file (.norvelle/semantic_index.json):
// arbitrary bytes as the file. What the quick reader takes, the stores'
// decoder reads as the same index (every weight to the bit); the vault's
// reader gives that index (or none for an index without entries, or a file
// that does not decode); an index that decodes is written by the index's own
// writer as exactly the stores' bytes, and those bytes the quick reader takes
// (unless a text holds a lone surrogate, which it leaves to the decoder) and
// reads back as the index. Run with tests/fuzz/run_fuzz.sh semantic_index.

#include <cstdint>
#include <cstring>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "FuzzChecks.h"
#include "intelligence/IntelligenceRecords.h"
#include "intelligence/SemanticIndexFile.h"
#include "vault/ProjectVaultPaths.h"

namespace {

// Equal, and every weight the same double to the bit (so 0 and -0 differ).
bool sameIndex(const ProjectSemanticIndex &a, const ProjectSemanticIndex &b)
{
    if (!(a == b))
        return false;
    for (qsizetype i = 0; i < a.entries.size(); ++i) {
        const SparseTermVector &x = a.entries[i].vector;
        for (auto j = x.begin(), k = b.entries[i].vector.begin(); j != x.end(); ++j, ++k) {
            const double xWeight = (*j).weight;
            const double yWeight = (*k).weight;
            if (std::memcmp(&xWeight, &yWeight, sizeof(double)) != 0)
                return false;
        }
    }
    return true;
}

bool holdsLoneSurrogate(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (text[i].isSurrogate())
            return true;
    }
    return false;
}

// A text of the index holds a lone surrogate, which the writer escapes and
// the quick reader leaves to the stores' decoder.
bool holdsLoneSurrogate(const ProjectSemanticIndex &index)
{
    if (holdsLoneSurrogate(index.generatedAt) || holdsLoneSurrogate(index.projectName))
        return true;
    for (const ProjectSemanticIndexEntry &entry : index.entries) {
        for (const QString *text : {&entry.id, &entry.sourceID, &entry.title, &entry.subtitle, &entry.snippet}) {
            if (holdsLoneSurrogate(*text))
                return true;
        }
        for (const SparseTermVector::TermView term : entry.vector) {
            if (holdsLoneSurrogate(term.term))
                return true;
        }
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static QTemporaryDir vault;
    static const QString path = ProjectVaultPaths(vault.path()).semanticIndexFile();
    static const bool folder = QDir().mkpath(QFileInfo(path).absolutePath());
    FUZZ_CHECK(folder, "cannot make the vault's folder");
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    const std::optional<ProjectSemanticIndex> quick = decodeSemanticIndexQuickly(bytes);
    const bool utf8 = TextFile::isValidUtf8(bytes);
    FUZZ_CHECK(!quick || utf8, "the quick reader took bytes that are not UTF-8");
    std::optional<ProjectSemanticIndex> full;
    if (utf8) {
        if (Result<ProjectSemanticIndex> read = decodeStoreBytes<ProjectSemanticIndex>(bytes, path))
            full = std::move(read).value();
    }
    FUZZ_CHECK(!quick || (full && sameIndex(*quick, *full)), "the quick reader and the stores' decoder disagree");

    {
        QFile file(path);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "cannot write the index file");
        file.write(bytes);
    }
    const std::optional<ProjectSemanticIndex> stored = readStoredSemanticIndex(vault.path());
    forgetUnreadableStore(path);
    if (full && !full->entries.isEmpty())
        FUZZ_CHECK(stored && sameIndex(*stored, *full), "the vault's reader reads another index");
    else
        FUZZ_CHECK(!stored, "the vault's reader reads an index the decoder refuses or one without entries");
    if (!full)
        return 0;

    const QByteArray written = checkStoreRoundTrip(*full);
    json::WriteContext context;
    const QByteArray own = encodeSemanticIndexFile(*full, context);
    FUZZ_CHECK(!context.error, "the index writer failed");
    if (written.isEmpty()) {
        FUZZ_CHECK(context.nonFinite, "the index writer took a weight that is not finite");
        return 0;
    }
    FUZZ_CHECK(!context.nonFinite && own == written, "the index writer's bytes differ from the stores' bytes");
    const std::optional<ProjectSemanticIndex> again = decodeSemanticIndexQuickly(own);
    FUZZ_CHECK(again ? *again == *full : holdsLoneSurrogate(*full),
               "the quick reader does not take what the writer wrote");
    return 0;
}
