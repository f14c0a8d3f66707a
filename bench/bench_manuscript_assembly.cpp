// The manuscript assembly's first steps on a synthetic vault: the scan of the
// vault's text files, the collection of the book's candidates (read, cleaned
// and counted in parallel, files in the page cache), their book order, and
// the manifest of one section per file encoded and decoded.
//
//     bench_manuscript_assembly [--runs N] [chapters]   (default: 5 runs, 3000 chapters)

#include <algorithm>
#include <cstdio>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QTemporaryDir>

#include "BenchMemory.h"
#include "BenchStats.h"
#include "VaultGenerator.h"
#include "app/JsonWriter.h"
#include "chapters/BinderOrder.h"
#include "intelligence/ProjectIntelligenceService.h"
#include "intelligence/VaultSearchSources.h"
#include "manuscript/ManuscriptCandidates.h"

namespace PIS = ProjectIntelligenceService;

namespace {

// One section per candidate, as an assembly writes them.
ManuscriptAssemblyManifest manifestOf(const QList<ManuscriptCandidate> &candidates)
{
    ManuscriptAssemblyManifest manifest = emptyManuscriptAssemblyManifest();
    manifest.sections.reserve(candidates.size());
    qint64 order = 0;
    for (const ManuscriptCandidate &candidate : candidates) {
        ManuscriptAssemblySection section;
        section.order = ++order;
        section.chapterNumber = PIS::chapterNumber(candidate.relativePath);
        section.relativePath = candidate.relativePath;
        section.title = candidate.title;
        section.role = candidate.role;
        section.wordCount = candidate.metrics.words;
        section.characterCount = candidate.metrics.characters;
        section.contentDigest = QString::fromLatin1(
            QCryptographicHash::hash(candidate.relativePath.toUtf8(), QCryptographicHash::Sha256).toHex());
        section.included = candidate.included;
        section.reason = candidate.reason;
        manifest.sections.append(section);
        manifest.includedCount += candidate.included ? 1 : 0;
    }
    manifest.excludedCount = manifest.sections.size() - manifest.includedCount;
    return manifest;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const int runs = runsArgument(application, 5);
    int chapters = 3000;
    const QStringList arguments = application.arguments().mid(1);
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == u"--runs")
            ++i;
        else
            chapters = arguments[i].toInt();
    }

    QTemporaryDir dir;
    VaultGeneratorOptions options;
    options.chapterCount = chapters;
    options.charactersPerChapter = 3000;
    options.companionFiles = true;
    const GeneratedVault vault = generateVault(dir.filePath(QStringLiteral("书稿")), options);

    qsizetype scanned = 0;
    const Stats scan = timedAfterReset(runs, [] {}, [&] { scanned = PIS::scanVaultTextFiles(vault.root).size(); });

    // The extra peak first, while the heap holds no earlier collection.
    PIS::CandidateCollection collection;
    const ManuscriptBuildOptions buildOptions;
    const double collectPeak =
        extraPeakMegabytes([&] { collection = PIS::collectCandidates(vault.root, buildOptions); });
    const Stats collect = timedAfterReset(runs, [&] { collection = {}; },
                                          [&] { collection = PIS::collectCandidates(vault.root, buildOptions); });

    // The candidates from the back to the front, sorted again each run:
    // without a Binder Order, and with one that places every chapter body.
    QList<ManuscriptCandidate> reversed = collection.candidates;
    std::reverse(reversed.begin(), reversed.end());
    QList<ManuscriptCandidate> sorting;
    const BinderOrderIndex none;
    const Stats sortPlain = timedAfterReset(runs, [&] { sorting = reversed; },
                                            [&] { PIS::sortCandidates(sorting, none); });
    BinderOrderStore store;
    for (const ManuscriptCandidate &candidate : collection.candidates) {
        if (candidate.role != u"正文")
            continue;
        BinderOrderEntry entry;
        entry.id = candidate.relativePath;
        entry.relativePath = candidate.relativePath;
        entry.sortIndex = store.entries.size() + 1;
        store.entries.append(entry);
    }
    const BinderOrderIndex index = buildBinderOrderIndex(store);
    const Stats sortBinder = timedAfterReset(runs, [&] { sorting = reversed; },
                                             [&] { PIS::sortCandidates(sorting, index); });

    const ManuscriptAssemblyManifest manifest = manifestOf(collection.candidates);
    QByteArray bytes;
    const Stats encode = timedAfterReset(runs, [] {}, [&] {
        json::WriteContext context;
        bytes = json::encodeBytes(manifest, context);
    });
    bool decoded = false;
    const Stats decode = timedAfterReset(runs, [] {}, [&] {
        const Result<ManuscriptAssemblyManifest> read = json::fromJsonBytes<ManuscriptAssemblyManifest>(bytes);
        decoded = read && *read == manifest;
    });

    // The share of the decoding that is Qt's JSON parser.
    const Stats parse = timedAfterReset(runs, [] {}, [&] { decoded = decoded && bool(json::parse(bytes)); });

    std::printf("vault: %d chapters, %d files, %.1f MB; %lld text files scanned, %lld candidates (%lld in), "
                "%lld unreadable; manifest %lld sections, %.1f MB, round trip %s\n",
                chapters, vault.files, double(vault.bytes) / 1e6, qint64(scanned),
                qint64(collection.candidates.size()),
                qint64(std::count_if(collection.candidates.cbegin(), collection.candidates.cend(),
                                     [](const ManuscriptCandidate &c) { return c.included; })),
                qint64(collection.unreadablePaths.size()), qint64(manifest.sections.size()),
                double(bytes.size()) / 1e6, decoded ? "equal" : "DIFFERENT");
    printStats("scanVaultTextFiles", scan);
    printStats("collectCandidates (page cache warm)", collect);
    std::printf("%-58s %.1f MB\n", "collectCandidates extra peak", collectPeak);
    printStats("sortCandidates, no Binder Order", sortPlain);
    printStats("sortCandidates, every body in the Binder Order", sortBinder);
    printStats("manifest encodeBytes", encode);
    printStats("manifest decode", decode);
    printStats("  of which the JSON parse", parse);
    return 0;
}
