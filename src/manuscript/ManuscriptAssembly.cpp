#include "manuscript/ManuscriptAssembly.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <tuple>
#include <vector>

#include <QFileInfo>
#include <QMutex>

#include "app/BackgroundWriter.h"
#include "app/Clock.h"
#include "app/FileContentCache.h"
#include "app/Hashing.h"
#include "app/JsonStore.h"
#include "app/JsonWriter.h"
#include "app/ParallelFor.h"
#include "app/Sha256Stream.h"
#include "app/TextFile.h"
#include "app/TextUnits.h"
#include "app/Uuid.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChapterIdentity.h"
#include "intelligence/ProjectIntelligenceService.h"
#include "manuscript/KeptPerVault.h"
#include "manuscript/ManuscriptCandidates.h"
#include "manuscript/ManuscriptReadiness.h"
#include "manuscript/ManuscriptReceipts.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultFiles.h"

namespace ProjectIntelligenceService {

namespace {

ManuscriptBuildPreviewItem previewItemOf(const ManuscriptCandidate &candidate)
{
    return {candidate.relativePath,       candidate.title,    candidate.role,  candidate.metrics.words,
            candidate.metrics.characters, candidate.included, candidate.reason};
}

QList<ManuscriptBuildPreviewItem> itemsOf(const CandidateCollection &collection)
{
    QList<ManuscriptBuildPreviewItem> items;
    items.reserve(collection.candidates.size());
    for (const ManuscriptCandidate &candidate : collection.candidates)
        items.append(previewItemOf(candidate));
    return items;
}

// What a section takes from its path alone, with the vault's other paths:
// its number and companions.
struct PathFacts {
    std::optional<qint64> number;
    bool hasOutline = false;
    bool hasHandoff = false;
};

// What the last build of a vault worked out that the next build, given the
// same inputs, would work out again: the facts of each section's path by its
// place, with the paths and the vault's listed paths they came from; the
// chapter identity ids by path, with the identity records (their ids and
// paths) they came from. Taken out by a build and put back when it ends, so
// a build running beside it works everything out itself.
struct KeptBuild {
    QString root;
    QSet<QString> knownPaths;
    QStringList paths;
    std::vector<PathFacts> facts; // by place in `paths`
    QList<ChapterIdentityRecord> records;
    QHash<QString, QString> identityIDs;
};
KeptPerVault<KeptBuild> &keptBuilds()
{
    static auto *const kept = new KeptPerVault<KeptBuild>; // outlives pool threads at exit
    return *kept;
}

KeptBuild takeKeptBuild(const QString &root)
{
    if (std::optional<KeptBuild> taken = keptBuilds().take(root))
        return std::move(*taken);
    return KeptBuild{root, {}, {}, {}, {}, {}};
}

// Whether two stores name the same chapters by the same paths, record by
// record: what chapterIdentityIDsByPath reads of them.
bool sameIdentityPaths(const QList<ChapterIdentityRecord> &a, const QList<ChapterIdentityRecord> &b)
{
    return std::equal(a.cbegin(), a.cend(), b.cbegin(), b.cend(),
                      [](const ChapterIdentityRecord &x, const ChapterIdentityRecord &y) {
                          return x.id == y.id && x.relativePath == y.relativePath &&
                                 x.relatedRelativePaths == y.relatedRelativePaths && x.aliases == y.aliases;
                      });
}

ManuscriptAssemblyManifest manifestOf(const QString &vaultRoot, const ManuscriptBuildOptions &options,
                                      const ManuscriptExportTemplateSnapshot &templateSnapshot,
                                      const CandidateCollection &collection,
                                      FileCacheSave cacheSave = FileCacheSave::beforeReturn,
                                      IdentityStoreWrite identityWrite = IdentityStoreWrite::beforeReturn)
{
    ManuscriptAssemblyManifest manifest;
    manifest.projectName = projectName(vaultRoot);
    manifest.format = options.format;
    manifest.templateSnapshot = templateSnapshot;

    const QList<ManuscriptCandidate> &candidates = collection.candidates;
    KeptBuild kept = takeKeptBuild(vaultRoot);
    // What each section takes from its path alone (its number and
    // companions), made in parallel: for thousands of chapters it is most
    // of the loop below. The last build's stand for a path at the same place
    // among the same listed paths.
    const qsizetype keptFacts = kept.knownPaths == collection.knownPaths ? kept.paths.size() : 0;
    const bool numbered = collection.chapterNumbers.size() == candidates.size();
    // A companion's path holds "_<word>."; without any such path in the
    // vault no section has that companion (looked at only when some
    // section's facts are to be made).
    const auto anyPathHolds = [&collection, made = keptFacts < candidates.size()](const QString &word) {
        if (!made)
            return true;
        const QString piece = u'_' + word + u'.';
        return std::any_of(collection.knownPaths.cbegin(), collection.knownPaths.cend(),
                           [&piece](const QString &path) { return path.contains(piece); });
    };
    const bool outlines = anyPathHolds(QStringLiteral("细纲"));
    const bool handoffs = anyPathHolds(QStringLiteral("交接记录"));
    std::vector<PathFacts> facts(size_t(candidates.size()));
    QStringList paths(candidates.size());
    forEachIndexInParallel(candidates.size(), [&](qsizetype i) {
        const QString &path = candidates.at(i).relativePath;
        paths[i] = path;
        PathFacts &made = facts[size_t(i)];
        if (i < keptFacts && kept.paths.at(i) == path) {
            made = kept.facts[size_t(i)];
            return;
        }
        made.number = numbered ? collection.chapterNumbers.at(i) : chapterNumber(path);
        if (made.number) {
            made.hasOutline = outlines && hasCompanionFile(path, QStringLiteral("细纲"), collection.knownPaths);
            made.hasHandoff = handoffs && hasCompanionFile(path, QStringLiteral("交接记录"), collection.knownPaths);
        }
    });
    manifest.sections.reserve(candidates.size());
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        const ManuscriptCandidate &candidate = candidates.at(i);
        ManuscriptAssemblySection section;
        section.order = i + 1;
        section.chapterNumber = facts[size_t(i)].number;
        section.relativePath = candidate.relativePath;
        section.title = candidate.title;
        section.role = candidate.role;
        section.wordCount = candidate.metrics.words;
        section.characterCount = candidate.metrics.characters;
        section.contentDigest = candidate.contentDigest.isEmpty()
                                    ? Hashing::sha256HexOfBytes(candidate.content.toUtf8())
                                    : candidate.contentDigest;
        section.included = candidate.included;
        section.reason = candidate.reason;
        section.hasOutline = facts[size_t(i)].hasOutline;
        section.hasHandoff = facts[size_t(i)].hasHandoff;
        if (section.included) {
            ++manifest.includedCount;
            manifest.wordCount += section.wordCount;
            manifest.characterCount += section.characterCount;
        }
        manifest.sections.append(std::move(section));
    }
    manifest.excludedCount = manifest.sections.size() - manifest.includedCount;

    const ChapterIdentityReconciliation identities =
        reconcileChapterIdentityForSections(vaultRoot, manifest.sections, QStringLiteral("compile"),
                                            &collection.listedFiles, cacheSave == FileCacheSave::beforeReturn,
                                            identityWrite == IdentityStoreWrite::handedOff ? StoreWrite::handedOff
                                                                                           : StoreWrite::beforeReturn);
    // What the collection read is kept for the next launch (the
    // reconciliation, when it ran, saved it already); a cache that cannot be
    // written only costs that launch the reading.
    if (collection.readFiles > 0 && cacheSave == FileCacheSave::beforeReturn)
        (void)FileContentCache::forVault(vaultRoot)->saveIfChanged();
    if (!sameIdentityPaths(kept.records, identities.store.records))
        kept.identityIDs =
            identities.idsByPath ? *identities.idsByPath : chapterIdentityIDsByPath(identities.store.records);
    kept.records = identities.store.records;
    for (ManuscriptAssemblySection &section : manifest.sections)
        section.chapterIdentityID = kept.identityIDs.value(TextUnits::trimmed(section.relativePath));
    kept.knownPaths = collection.knownPaths;
    kept.paths = std::move(paths);
    kept.facts = std::move(facts);
    keptBuilds().keep(std::move(kept));

    manifest.compileProvenance =
        makeCompileProvenance(vaultRoot, manifest.sections, identities.store.records,
                              collection.binderOrder ? &*collection.binderOrder : nullptr, &collection.knownPaths);
    manifest.issues = assemblyIssues(manifest.sections, options, collection.unreadablePaths);
    manifest.issues += binderOrderIssues(manifest.compileProvenance);
    if (manifest.issues.size() > kAssemblyIssueLimit)
        manifest.issues.resize(kAssemblyIssueLimit);
    // A damaged identity store set aside or a failed identity write is told
    // by the build, never dropped by the cut.
    if (!identities.status.isEmpty()) {
        if (manifest.issues.size() >= kAssemblyIssueLimit)
            manifest.issues.resize(kAssemblyIssueLimit - 1);
        manifest.issues.append(ManuscriptAssemblyIssue{
            newUuidString(), QStringLiteral("提示"), kChapterIdentityIssueTitle, identities.status,
            vaultRelativePath(vaultRoot, ProjectVaultPaths(vaultRoot).chapterIdentityFile())});
    }

    const ReadinessVerdict verdict = readinessVerdict(manifest.includedCount, manifest.issues, options);
    manifest.readinessLevel = verdict.level;
    manifest.readinessSummary = verdict.summary;
    manifest.blockingIssueCount = verdict.blockingIssueCount;
    manifest.advisoryIssueCount = verdict.advisoryIssueCount;
    manifest.aiBriefing =
        assemblyBriefing(manifest.projectName, options, manifest.includedCount, manifest.excludedCount,
                         manifest.wordCount, manifest.issues, manifest.readinessLevel, manifest.readinessSummary,
                         manifest.compileProvenance, templateSnapshot);
    manifest.generatedAt = displayTimestampNow();
    return manifest;
}

} // namespace

QString chapterIdentityStatusLine(const ManuscriptAssemblyManifest &manifest)
{
    for (const ManuscriptAssemblyIssue &issue : manifest.issues) {
        if (issue.title == kChapterIdentityIssueTitle)
            return issue.detail;
    }
    return {};
}

ManuscriptAssemblyManifest buildAssemblyManifest(const QString &vaultRoot, const ManuscriptBuildOptions &options,
                                                 const ManuscriptExportTemplateSnapshot &templateSnapshot)
{
    return manifestOf(vaultRoot, options, templateSnapshot,
                      collectCandidates(vaultRoot, options, CandidateTexts::KeptWhereUnchanged));
}

ManuscriptBuildPreview buildManuscriptPreview(const QString &vaultRoot, const ManuscriptBuildOptions &options,
                                              const ManuscriptExportTemplateSnapshot &templateSnapshot,
                                              const std::function<bool()> &stopped, FileCacheSave cacheSave,
                                              IdentityStoreWrite identityWrite, VaultSearchSources::SharedWalk *walk)
{
    const CandidateCollection collection =
        collectCandidates(vaultRoot, options, CandidateTexts::KeptWhereUnchanged, stopped, walk);
    if (stopped && stopped())
        return emptyManuscriptBuildPreview();
    ManuscriptBuildPreview preview;
    preview.items = itemsOf(collection);
    preview.assemblyManifest = manifestOf(vaultRoot, options, templateSnapshot, collection, cacheSave, identityWrite);
    for (const ManuscriptBuildPreviewItem &item : std::as_const(preview.items)) {
        if (!item.included)
            continue;
        ++preview.includedCount;
        preview.wordCount += item.wordCount;
        preview.characterCount += item.characterCount;
    }
    preview.excludedCount = preview.items.size() - preview.includedCount;
    preview.generatedAt = displayTimestampNow();
    return preview;
}

QList<ManuscriptBuildPreviewItem> previewItems(const QString &vaultRoot, const ManuscriptBuildOptions &options)
{
    return itemsOf(collectCandidates(vaultRoot, options, CandidateTexts::KeptWhereUnchanged));
}

QList<ManuscriptDocument> manuscriptDocuments(const QString &vaultRoot, const ManuscriptBuildOptions &options)
{
    const CandidateCollection collection = collectCandidates(vaultRoot, options, CandidateTexts::Read);
    QList<ManuscriptDocument> documents;
    for (const ManuscriptCandidate &candidate : collection.candidates) {
        if (candidate.included)
            documents.append(ManuscriptDocument::fromCandidate(candidate));
    }
    return documents;
}

ManuscriptExportBuild buildManuscriptForExport(const QString &vaultRoot, const ManuscriptBuildOptions &options,
                                               const ManuscriptExportTemplateSnapshot &templateSnapshot)
{
    const CandidateCollection collection = collectCandidates(vaultRoot, options, CandidateTexts::Read);
    ManuscriptExportBuild build;
    build.manifest = manifestOf(vaultRoot, options, templateSnapshot, collection);
    for (const ManuscriptCandidate &candidate : collection.candidates) {
        if (candidate.included)
            build.documents.append(ManuscriptDocument::fromCandidate(candidate));
    }
    return build;
}

QStringList hexByteStrings(const QByteArray &digest)
{
    return Hashing::sha256DigestHexBytes(digest);
}

QString safeFileName(const QString &text)
{
    QString stem = text;
    for (QChar &c : stem) {
        switch (c.unicode()) {
        case u'/':
        case u'\\':
        case u'?':
        case u'%':
        case u'*':
        case u'|':
        case u'"':
        case u'<':
        case u'>':
        case u':':
            c = u'_';
            break;
        default:
            break;
        }
    }
    return TextUnits::trimmed(stem).isEmpty() ? QStringLiteral("Norvelle") : stem;
}

QString defaultExportURL(const QString &vaultRoot, ManuscriptExportFormat format)
{
    return ProjectVaultPaths(vaultRoot).exportFolder() + u'/' + safeFileName(projectName(vaultRoot)) +
           QStringLiteral("_手稿_") + fileStampNow() + u'.' + fileExtension(format);
}

namespace {

// The bytes of each section of the manifest a vault's file was last
// written with, as they stand at their place in the file, with the sections
// they were made of: a section equal to the one at the same place then has
// the same bytes (the section's order is part of it, so a section moved by
// one added or removed before it is encoded again).
struct EncodedSections {
    QList<ManuscriptAssemblySection> sections;
    std::vector<QByteArray> bytes; // by place in `sections`
};

// The manifest each vault's file was last written with or found to hold,
// with the file's stamp then: while the stamp stands, a build compares with
// it instead of reading and decoding the file again. The writes of this
// process take turns under the mutex, so no stamp is taken of another's file.
struct KeptManifest {
    QString path;
    QString stamp;
    ManuscriptAssemblyManifest manifest;
    EncodedSections encoded;
};
struct KeptManifests {
    QMutex mutex;
    QList<KeptManifest> kept; // most recent last
};
KeptManifests &keptManifests()
{
    static auto *const kept = new KeptManifests; // outlives pool threads at exit
    return *kept;
}
constexpr qsizetype kKeptManifestVaults = 4;

// The bytes encodeJSONFile gives for `manifest`, its sections (nearly all of
// the file) encoded in parallel, each as it stands at its place in the file,
// or taken from `earlier` where it holds the same section at the same place:
// the manifest without them, then their lines put where its empty list is.
// `made` receives the sections' bytes. Any trouble (an error, a number that
// is not finite) is left to encodeJSONFile itself, for its own report.
Result<QByteArray> encodedManifest(const ManuscriptAssemblyManifest &manifest, const QString &path,
                                   const EncodedSections *earlier, EncodedSections &made)
{
    constexpr qsizetype kParallelFrom = 1024;
    const QList<ManuscriptAssemblySection> &sections = manifest.sections;
    if (sections.size() < kParallelFrom || json::storeLayout<ManuscriptAssemblyManifest> != json::Layout::Indented)
        return encodeJSONFile(manifest, path);
    ManuscriptAssemblyManifest rest = manifest;
    rest.sections.clear();
    auto restBytes = encodeJSONFile(rest, path);
    // The list at the first level; no text can hold it, as a newline in a
    // text is written escaped.
    static const QByteArray emptyList = QByteArrayLiteral("\n    \"sections\": [\n    ]");
    const qsizetype at = restBytes ? restBytes->indexOf(emptyList) : -1;
    if (at < 0)
        return encodeJSONFile(manifest, path);
    const qsizetype kept = earlier ? std::min(earlier->sections.size(), qsizetype(earlier->bytes.size())) : 0;
    std::vector<QByteArray> bytes(size_t(sections.size()));
    std::atomic<bool> troubled{false};
    forEachIndexInParallel(sections.size(), [&](qsizetype i) {
        if (i < kept && earlier->sections.at(i) == sections.at(i)) {
            bytes[size_t(i)] = earlier->bytes[size_t(i)];
            return;
        }
        json::WriteContext context;
        QByteArray &out = bytes[size_t(i)];
        json::appendIndent(out, 2);
        json::writeValue(out, sections.at(i), 2, context);
        if (context.error || context.nonFinite)
            troubled.store(true);
    });
    if (troubled.load())
        return encodeJSONFile(manifest, path);
    // Each section's place in the file, then the bytes put there in parallel.
    const qsizetype open = at + emptyList.size() - 5; // just after "[\n"
    std::vector<qsizetype> offsets(bytes.size() + 1);
    offsets[0] = open;
    for (size_t i = 0; i < bytes.size(); ++i)
        offsets[i + 1] = offsets[i] + (i > 0 ? 2 : 0) + bytes[i].size();
    const qsizetype tail = restBytes->size() - open;
    QByteArray out(offsets.back() + 1 + tail, Qt::Uninitialized);
    char *const data = out.data();
    std::memcpy(data, restBytes->constData(), size_t(open));
    forEachIndexInParallel(qsizetype(bytes.size()), [&](qsizetype i) {
        char *to = data + offsets[size_t(i)];
        if (i > 0) {
            *to++ = ',';
            *to++ = '\n';
        }
        std::memcpy(to, bytes[size_t(i)].constData(), size_t(bytes[size_t(i)].size()));
    });
    data[offsets.back()] = '\n';
    std::memcpy(data + offsets.back() + 1, restBytes->constData() + open, size_t(tail));
    made = EncodedSections{sections, std::move(bytes)};
    return out;
}

// Under the mutex: the vault's entry, when there is one.
KeptManifest *keptManifestOf(KeptManifests &all, const QString &path)
{
    for (KeptManifest &entry : all.kept) {
        if (entry.path == path)
            return &entry;
    }
    return nullptr;
}

// Under the mutex: forgets the vault's, then keeps `manifest` when given,
// with the bytes of its sections as far as they are known. The file's stamp
// it was kept with.
QString keepManifest(KeptManifests &all, const QString &path, const ManuscriptAssemblyManifest *manifest,
                     EncodedSections encoded = {})
{
    all.kept.removeIf([&path](const KeptManifest &entry) { return entry.path == path; });
    const QString stamp = fileStampTextOf(path);
    if (!manifest || stamp.isEmpty())
        return stamp;
    if (all.kept.size() >= kKeptManifestVaults)
        all.kept.removeFirst();
    all.kept.append({path, stamp, *manifest, std::move(encoded)});
    return stamp;
}

// The vault's file cache note that vouches for the manifest file in a later
// launch, when nothing is kept in memory: the file's stamp when this process
// wrote it or found it to hold a build's manifest, that manifest's digest,
// its time and its issues' ids, one a line.
const QString kManifestFileNote = QStringLiteral("manuscriptAssemblyFile");

void addDigestNumber(Hashing::Sha256Stream &hash, qint64 value)
{
    hash.add(QByteArrayView(reinterpret_cast<const char *>(&value), sizeof value));
}

void addDigestField(Hashing::Sha256Stream &hash, qint64 value)
{
    hash.addAscii('n');
    addDigestNumber(hash, value);
}

void addDigestField(Hashing::Sha256Stream &hash, const std::optional<qint64> &value)
{
    hash.addAscii(value ? 'o' : '-');
    if (value)
        addDigestNumber(hash, *value);
}

void addDigestField(Hashing::Sha256Stream &hash, bool value)
{
    hash.addAscii(value ? 't' : 'f');
}

// A text as its UTF-16 units after their count: no two texts give the same.
void addDigestField(Hashing::Sha256Stream &hash, const QString &value)
{
    hash.addAscii('s');
    addDigestNumber(hash, value.size());
    hash.add(QByteArrayView(reinterpret_cast<const char *>(value.utf16()), value.size() * qsizetype(sizeof(char16_t))));
}

// A digest of everything the manifest holds: the store encoding of all but
// its sections (a few kilobytes), then every field of each section, taken
// from the section's stored fields, so a field added to the record is in it;
// the sections in runs digested in parallel. A small part of the cost of
// encoding the whole manifest.
QString manifestDigest(const ManuscriptAssemblyManifest &manifest)
{
    ManuscriptAssemblyManifest rest = manifest;
    rest.sections.clear();
    const auto restBytes = encodeManifestJSON(rest);
    if (!restBytes)
        return {};
    constexpr qsizetype kRun = 512;
    const QList<ManuscriptAssemblySection> &sections = manifest.sections;
    QStringList runs((sections.size() + kRun - 1) / kRun);
    forEachIndexInParallel(runs.size(), [&](qsizetype run) {
        constexpr auto fields = ManuscriptAssemblySection::jsonFields();
        Hashing::Sha256Stream hash;
        const qsizetype end = std::min(sections.size(), (run + 1) * kRun);
        for (qsizetype i = run * kRun; i < end; ++i) {
            const ManuscriptAssemblySection &section = sections.at(i);
            std::apply([&](const auto &...field) { (addDigestField(hash, section.*(field.member)), ...); }, fields);
        }
        runs[run] = hash.finishHex();
    });
    Hashing::Sha256Stream hash;
    // A change of the store encoding shows in the rest's bytes; one that
    // would change only how a section is written takes a new tag here.
    hash.add(QByteArrayView("manuscript assembly manifest 1\n"));
    hash.add(*restBytes);
    for (const QString &run : std::as_const(runs)) {
        if (run.isEmpty()) // libcrypto failed
            return {};
        hash.addText(run);
    }
    return hash.finishHex();
}

// Notes that the manifest file, at `stamp`, holds `manifest`.
void noteManifestFile(const QString &vaultRoot, const QString &stamp, const ManuscriptAssemblyManifest &manifest)
{
    const QString digest = manifestDigest(manifest);
    QStringList lines{stamp, digest, manifest.generatedAt};
    for (const ManuscriptAssemblyIssue &issue : manifest.issues)
        lines.append(issue.id);
    FileContentCache::forVault(vaultRoot)->setNote(kManifestFileNote,
                                                   stamp == u"-" || digest.isEmpty() ? QString() : lines.join(u'\n'));
}

// What a build takes from the manifest file of an unchanged book: its time
// and its issues' ids.
struct FileTimeAndIDs {
    QString generatedAt;
    QStringList issueIDs;
};

// The text at `from` up to its closing quote, when it holds no escape.
std::optional<QString> plainTextAt(const QByteArray &bytes, qsizetype from)
{
    const qsizetype end = bytes.indexOf('"', from);
    if (end < 0 || QByteArrayView(bytes).sliced(from, end - from).contains('\\'))
        return std::nullopt;
    return QString::fromUtf8(QByteArrayView(bytes).sliced(from, end - from));
}

// The time and the issues' ids of a manifest file as the store writer lays
// it out (the record's keys at four spaces, an issue's at twelve; a newline
// in a text is written escaped, so no text holds such a line), read from its
// bytes without decoding the rest. A file laid out any other way gives none
// and is decoded in full. Only a file whose bytes are then exactly those of
// the build's manifest with them counts as unchanged, so what is taken here
// is what a decode of the file would give.
std::optional<FileTimeAndIDs> fileTimeAndIDs(const QByteArray &bytes)
{
    static const QByteArray timeKey = QByteArrayLiteral("\n    \"generatedAt\": \"");
    static const QByteArray issuesKey = QByteArrayLiteral("\n    \"issues\": [");
    static const QByteArray listEnd = QByteArrayLiteral("\n    ]");
    static const QByteArray idKey = QByteArrayLiteral("\n            \"id\": \"");
    const qsizetype time = bytes.indexOf(timeKey);
    const qsizetype issues = bytes.indexOf(issuesKey);
    const qsizetype issuesEnd = issues < 0 ? -1 : bytes.indexOf(listEnd, issues + issuesKey.size());
    if (time < 0 || issuesEnd < 0)
        return std::nullopt;
    FileTimeAndIDs found;
    const std::optional<QString> generatedAt = plainTextAt(bytes, time + timeKey.size());
    if (!generatedAt)
        return std::nullopt;
    found.generatedAt = *generatedAt;
    for (qsizetype at = bytes.indexOf(idKey, issues); at >= 0 && at < issuesEnd; at = bytes.indexOf(idKey, at + 1)) {
        const std::optional<QString> id = plainTextAt(bytes, at + idKey.size());
        if (!id)
            return std::nullopt;
        found.issueIDs.append(*id);
    }
    return found;
}

QStringList issueIDsOf(const ManuscriptAssemblyManifest &manifest)
{
    QStringList ids;
    ids.reserve(manifest.issues.size());
    for (const ManuscriptAssemblyIssue &issue : manifest.issues)
        ids.append(issue.id);
    return ids;
}

// `manifest` with the time and the issues' ids of the manifest a file holds
// (the ids only when it holds as many issues).
ManuscriptAssemblyManifest withFileTimeAndIDs(const ManuscriptAssemblyManifest &manifest,
                                              const QString &generatedAt, const QStringList &issueIDs)
{
    ManuscriptAssemblyManifest same = manifest;
    same.generatedAt = generatedAt;
    if (same.issues.size() == issueIDs.size()) {
        for (qsizetype i = 0; i < same.issues.size(); ++i)
            same.issues[i].id = issueIDs.at(i);
    }
    return same;
}

// What a build finds of the manifest file: the manifest it holds, as the
// file holds it, and whether that was known only by reading the file.
struct StoredManifest {
    ManuscriptAssemblyManifest manifest;
    bool read = false;
};

// `manifest` with the time and the ids of the note, when the note's stamp is
// the file's and its digest that of the manifest with them.
std::optional<ManuscriptAssemblyManifest> vouchedByNote(const QString &vaultRoot, const QString &stamp,
                                                        const ManuscriptAssemblyManifest &manifest)
{
    if (stamp == u"-")
        return std::nullopt;
    const std::optional<QString> note = FileContentCache::forVault(vaultRoot)->note(kManifestFileNote);
    if (!note || !note->startsWith(stamp + u'\n'))
        return std::nullopt;
    const QStringList lines = note->split(u'\n');
    if (lines.size() < 3)
        return std::nullopt;
    ManuscriptAssemblyManifest same = withFileTimeAndIDs(manifest, lines.at(2), lines.mid(3));
    if (lines.at(1).isEmpty() || manifestDigest(same) != lines.at(1))
        return std::nullopt;
    return same;
}

// Under the mutex: the manifest as the file holds it when the file holds
// `manifest` but for its time and its issues' ids. The kept manifest stands
// for the file while the file's stamp is the kept one's; else the note of
// the vault's file cache does while the stamp is the note's (a new launch of
// an unchanged book: no read of the file, no encoding of the manifest); else
// the file is read and its bytes decide. A file that cannot be read or
// decoded holds no such manifest.
std::optional<StoredManifest> sameAsStored(const KeptManifests &all, const QString &path,
                                           const ManuscriptAssemblyManifest &manifest, const QString &vaultRoot)
{
    const QString stamp = fileStampTextOf(path);
    for (const KeptManifest &entry : all.kept) {
        if (entry.path != path || entry.stamp != stamp)
            continue;
        ManuscriptAssemblyManifest same =
            withFileTimeAndIDs(manifest, entry.manifest.generatedAt, issueIDsOf(entry.manifest));
        return same == entry.manifest ? std::optional(StoredManifest{std::move(same), false}) : std::nullopt;
    }
    if (std::optional<ManuscriptAssemblyManifest> vouched = vouchedByNote(vaultRoot, stamp, manifest))
        return StoredManifest{std::move(*vouched), false};
    if (!VaultFiles::resolveStore(path) || !QFileInfo(path).isFile())
        return std::nullopt;
    auto bytes = TextFile::readBytes(path, kStoreReadLimit);
    if (!bytes)
        return std::nullopt;
    std::optional<ManuscriptAssemblyManifest> same;
    if (const std::optional<FileTimeAndIDs> taken = fileTimeAndIDs(*bytes)) {
        same = withFileTimeAndIDs(manifest, taken->generatedAt, taken->issueIDs);
    } else {
        const auto decoded = json::fromJsonBytes<ManuscriptAssemblyManifest>(*bytes);
        if (!decoded)
            return std::nullopt;
        same = withFileTimeAndIDs(manifest, decoded->generatedAt, issueIDsOf(*decoded));
    }
    // Read now, the bytes decide (a decode may fill in what the file lacks).
    const auto encodedSame = encodeManifestJSON(*same);
    if (!encodedSame || *encodedSame != *bytes)
        return std::nullopt;
    return StoredManifest{std::move(*same), true};
}

} // namespace

Result<QString> writeAssemblyManifest(ManuscriptAssemblyManifest &manifest, const QString &vaultRoot)
{
    const QString path = ProjectVaultPaths(vaultRoot).manuscriptAssemblyFile();
    KeptManifests &all = keptManifests();
    QMutexLocker lock(&all.mutex);
    // The writes' reports wait until the lock is let go.
    const BackgroundWriter::ReportsHeld reportsHeld;
    // Every build stamps its own time and gives its issues new ids: a book
    // that has not changed since the file was written keeps the file, its
    // time and its issues' ids. The file is only compared here; one that
    // cannot be read or decoded is replaced as before.
    if (std::optional<StoredManifest> same = sameAsStored(all, path, manifest, vaultRoot)) {
        manifest = std::move(same->manifest);
        KeptManifest *earlier = keptManifestOf(all, path);
        const QString stamp =
            keepManifest(all, path, &manifest, earlier ? std::move(earlier->encoded) : EncodedSections());
        // Found by reading: the next launch takes the note instead.
        if (same->read)
            noteManifestFile(vaultRoot, stamp, manifest);
        return path;
    }
    // The identity store the sections name stands before the manifest that
    // names it: a build that handed its write off encodes the manifest while
    // that write goes on, and waits for it here.
    EncodedSections sectionBytes;
    const KeptManifest *earlier = keptManifestOf(all, path);
    auto encoded = encodedManifest(manifest, path, earlier ? &earlier->encoded : nullptr, sectionBytes);
    if (!encoded) {
        keepManifest(all, path, nullptr);
        return failure(encoded.error());
    }
    if (const QString identities = ProjectVaultPaths(vaultRoot).chapterIdentityFile();
        BackgroundWriter::isPending(identities))
        BackgroundWriter::flush(identities);
    if (auto written = writeFormattedJson(*encoded, path); !written) {
        keepManifest(all, path, nullptr);
        return failure(written.error());
    }
    noteManifestFile(vaultRoot, keepManifest(all, path, &manifest, std::move(sectionBytes)), manifest);
    return path;
}

} // namespace ProjectIntelligenceService
