/*
 * Makes the record that ties an exported file to the manifest it came from, and reads such records
 * back. makeExportReceipt hashes the output and the encoded manifest and fills in the fields; the
 * result is then either written at once or staged for a later commit, both through sidecarTarget.
 * Making and writing stop at the first failing step and pass its error on, while reading answers
 * any failure with no receipt. No state is kept between calls.
 */
#include "manuscript/ManuscriptReceipts.h"

#include <algorithm>
#include <vector>

#include <QFileInfo>

#include "app/Clock.h"
#include "app/Hashing.h"
#include "app/JsonStore.h"
#include "app/JsonWriter.h"
#include "app/NaturalOrder.h"
#include "app/Sha256Stream.h"
#include "app/TextFile.h"
#include "app/VaultRelativePath.h"
#include "intelligence/ProjectIntelligenceService.h"
#include "vault/VaultFiles.h"

namespace ProjectIntelligenceService {

namespace {

// 1 << 20 is 1048576 bytes, the most asked for in one read, so memory use does not grow with the
// size of the export.
constexpr qint64 kDigestChunk = 1 << 20;

// The encoder reports trouble in the context, not in its return value, so both flags must be
// checked before the bytes are used. NaN and infinity have no form in JSON and are refused.
template <typename T>
Result<QByteArray> encoded(const T &value)
{
    json::WriteContext context;
    QByteArray bytes = json::encodeBytes(value, context);
    if (context.error)
        return failure(*context.error);
    if (context.nonFinite)
        return failure(AppError::Code::Encode, QStringLiteral("JSON 中含有非有限数值，无法编码"));
    return bytes;
}

} // namespace

// makeExportReceipt hashes exactly these bytes. Any change in how they are encoded changes
// manifestSHA256 for an unchanged manifest.
Result<QByteArray> encodeManifestJSON(const ManuscriptAssemblyManifest &manifest)
{
    return encoded(manifest);
}

Result<QByteArray> encodeExportReceiptJSON(const ManuscriptExportReceipt &receipt)
{
    return encoded(receipt);
}

QString includedContentDigest(const ManuscriptAssemblyManifest &manifest)
{
    std::vector<const ManuscriptAssemblySection *> included;
    included.reserve(size_t(manifest.sections.size()));
    for (const ManuscriptAssemblySection &section : manifest.sections) {
        if (section.included)
            included.push_back(&section);
    }
    // The digest depends on the order of the lines, so sorting makes it independent of where the
    // sections stand in the manifest. With equal `order`, natural order puts "ch2.md" before
    // "ch10.md"; full ties keep the manifest's order.
    std::stable_sort(included.begin(), included.end(),
                     [](const ManuscriptAssemblySection *a, const ManuscriptAssemblySection *b) {
                         if (a->order != b->order)
                             return a->order < b->order;
                         return NaturalOrder::compare(a->relativePath, b->relativePath) < 0;
                     });
    QStringList lines;
    lines.reserve(qsizetype(included.size()));
    for (const ManuscriptAssemblySection *section : included) {
        // A section gives a line such as "3|role|ch03.md|id7|1200|1850|ab12". Moving, renaming or
        // editing it changes the digest. The fields, their order and the separator are part of the
        // result: altering them makes digests in existing receipts stop matching.
        lines.append(QString::number(section->order) + u'|' + section->role + u'|' + section->relativePath + u'|' +
                     section->chapterIdentityID + u'|' + QString::number(section->wordCount) + u'|' +
                     QString::number(section->characterCount) + u'|' + section->contentDigest);
    }
    return fingerprint(lines);
}

Result<FileDigest> streamedFileDigest(const QString &path)
{
    auto handle = TextFile::ReadHandle::open(path);
    if (!handle)
        return failure(handle.error());
    Hashing::Sha256Stream hash;
    FileDigest digest;
    for (;;) {
        auto chunk = handle->read(kDigestChunk);
        if (!chunk)
            return failure(chunk.error());
        // An empty chunk marks the end of the file; an empty file thus gives a count of 0 and the
        // hash of no bytes.
        if (chunk->isEmpty())
            break;
        // Counted from the chunks that are hashed, so the size and the hash describe the same
        // bytes even if the file changes size meanwhile.
        digest.byteCount += chunk->size();
        hash.add(*chunk);
    }
    digest.sha256 = hash.finishHex();
    // An empty hash must not pass as a result, because a receipt without one is how
    // writePendingExportReceipt marks a file nobody vouches for.
    if (digest.sha256.isEmpty())
        return failure(AppError::Code::Other, QStringLiteral("无法计算 SHA-256：") + path);
    return digest;
}

QString receiptOutputPath(const QString &outputPath, const QString &vaultRoot)
{
    return relativePathUnderRoot(outputPath, vaultRoot);
}

Result<ManuscriptExportReceipt> makeExportReceipt(const ManuscriptAssemblyManifest &manifest,
                                                  const ManuscriptBuildResult &result, const QString &vaultRoot,
                                                  const ManuscriptExportTemplateSnapshot &templateSnapshot,
                                                  const QString &outputBytesPath)
{
    // Hashing comes first, so an output that cannot be read ends the work before any receipt
    // exists.
    auto output = streamedFileDigest(outputBytesPath.isEmpty() ? result.outputURL : outputBytesPath);
    if (!output)
        return failure(output.error());
    auto manifestBytes = encodeManifestJSON(manifest);
    if (!manifestBytes)
        return failure(manifestBytes.error());

    const ManuscriptCompileProvenance &provenance = manifest.compileProvenance;
    ManuscriptExportReceipt receipt;
    receipt.schemaVersion = 3;
    receipt.generatedAt = displayTimestampNow();
    receipt.projectName = manifest.projectName;
    receipt.format = result.format;
    receipt.outputFileName = QFileInfo(result.outputURL).fileName();
    receipt.outputPath = receiptOutputPath(result.outputURL, vaultRoot);
    receipt.outputSHA256 = output->sha256;
    receipt.outputByteCount = output->byteCount;
    // These three counts are what the writer reported, while includedCount and excludedCount below
    // are the manifest's own.
    receipt.documentCount = result.documentCount;
    receipt.wordCount = result.wordCount;
    receipt.characterCount = result.characterCount;
    // This equals the digest of the manifest file only if the caller passes the manifest with the
    // same content as the one written, its generatedAt included.
    receipt.manifestSHA256 = Hashing::sha256HexOfBytes(*manifestBytes);
    receipt.manifestGeneratedAt = manifest.generatedAt;
    receipt.readinessLevel = manifest.readinessLevel;
    receipt.readinessSummary = manifest.readinessSummary;
    receipt.includedCount = manifest.includedCount;
    receipt.excludedCount = manifest.excludedCount;
    receipt.binderOrderStatus = provenance.binderOrderStatus;
    receipt.includedPathDigest = provenance.includedPathDigest;
    // Computed from the sections now, unlike the path and identity digests around it, which are
    // copied from the provenance.
    receipt.includedContentDigest = includedContentDigest(manifest);
    receipt.chapterIdentityDigest = provenance.chapterIdentityDigest;
    receipt.compileTrustLine = provenance.binderOrderStatusLine();
    receipt.templateSnapshot = templateSnapshot;
    return receipt;
}

// Where a sidecar is written: below the vault only inside it (a folder on
// the way linked out of the vault is refused); elsewhere (an export saved
// outside the vault) where the writer chose, its folder made.
static Result<QString> sidecarTarget(const QString &sidecar, const QString &vaultRoot)
{
    const QString target = QFileInfo(sidecar).absoluteFilePath();
    const QString relative = relativePathUnderRoot(target, vaultRoot);
    // A path outside the root comes back absolute, and that is the test. With the vault at /v,
    // "/v/out/a.json" becomes "out/a.json" and goes through the vault's own check, while
    // "/tmp/a.json" stays absolute and is handled below, as is everything when the root is empty.
    if (!vaultRoot.isEmpty() && !QFileInfo(relative).isAbsolute())
        return VaultFiles::resolveForWriting(vaultRoot, relative);
    if (auto made = TextFile::ensureFolder(QFileInfo(target).absolutePath()); !made)
        return failure(made.error());
    return target;
}

Result<QString> writeExportReceipt(const ManuscriptAssemblyManifest &manifest, const ManuscriptBuildResult &result,
                                   const QString &vaultRoot, const ManuscriptExportTemplateSnapshot &templateSnapshot,
                                   const ExportFilePlaces &places)
{
    auto receipt = makeExportReceipt(manifest, result, vaultRoot, templateSnapshot, places.outputBytes);
    if (!receipt)
        return failure(receipt.error());
    const QString sidecar = places.sidecar.isEmpty() ? exportReceiptPath(result.outputURL) : places.sidecar;
    // Resolved only after the receipt is made, since this step may create a folder: a failed hash
    // leaves none behind.
    auto target = sidecarTarget(sidecar, vaultRoot);
    if (!target)
        return failure(target.error());
    if (auto written = writeJSONFile(*receipt, *target); !written)
        return failure(written.error());
    // The place as it was asked for, not the absolute or resolved form used for writing.
    return sidecar;
}

Result<TextFile::StagedWrite> stageExportReceipt(const ManuscriptAssemblyManifest &manifest,
                                                const ManuscriptBuildResult &result, const QString &vaultRoot,
                                                const ManuscriptExportTemplateSnapshot &templateSnapshot,
                                                const QString &outputBytesPath)
{
    auto receipt = makeExportReceipt(manifest, result, vaultRoot, templateSnapshot, outputBytesPath);
    if (!receipt)
        return failure(receipt.error());
    // Encoded before the target is resolved, so an encoding failure creates no folder either.
    auto bytes = encodeExportReceiptJSON(*receipt);
    if (!bytes)
        return failure(bytes.error());
    auto target = sidecarTarget(exportReceiptPath(result.outputURL), vaultRoot);
    if (!target)
        return failure(target.error());
    // The staged write keeps the bytes and the target path, and writePendingExportReceipt reads
    // both back from it.
    return TextFile::StagedWrite::stage(*target, *bytes);
}

Status writePendingExportReceipt(const TextFile::StagedWrite &receipt)
{
    // Decoded from the staged bytes instead of made anew, so the pending record has the same time
    // and counts as the final one and the output is not hashed again. The staged write itself
    // stays as it is.
    auto pending = json::fromJsonBytes<ManuscriptExportReceipt>(receipt.bytes());
    if (!pending)
        return failure(pending.error());
    pending->outputSHA256.clear();
    auto bytes = encodeExportReceiptJSON(*pending);
    if (!bytes)
        return failure(bytes.error());
    if (auto written = TextFile::writeAtomically(receipt.path(), *bytes); !written)
        return failure(written.error());
    return {};
}

QString recordedFileLocation(const QString &root, const QString &recordedPath)
{
    const QString path = recordedPath.trimmed();
    if (path.isEmpty())
        return {};
    // An export saved outside the vault records where it went.
    if (path.startsWith(QLatin1Char('/')))
        return path;
    // Tested after the absolute case: with no project root, "/tmp/a.json" still resolves, while
    // "out/a.json" has nothing to lie below and gives an empty path.
    if (root.isEmpty())
        return {};
    return resolveStoredVaultPath(root, path);
}

// Every failure gives the same empty answer, which lets latestManuscriptReceiptLine simply try the
// next older receipt. An empty outputSHA256 is not looked for here; a caller that relies on the
// hash must test it.
std::optional<ManuscriptExportReceipt> readExportReceipt(const QString &root, const QString &recordedPath)
{
    const QString place = recordedFileLocation(root, recordedPath);
    if (place.isEmpty())
        return std::nullopt;
    auto bytes = TextFile::readBytes(place);
    if (!bytes)
        return std::nullopt;
    auto decoded = json::fromJsonBytes<ManuscriptExportReceipt>(*bytes);
    if (!decoded)
        return std::nullopt;
    return std::move(*decoded);
}

} // namespace ProjectIntelligenceService
