/*
 * Turns manuscript documents into a Typst book source, has it compiled to a PDF and returns the
 * result staged for the output path, so that the caller decides when to commit.
 * exportPDFManuscript leads: it takes author and cover from the vault's metadata, makes the cover
 * path relative to the working folder, and compiles under a PdfExportTurn. That turn locks a mutex
 * from a process-wide registry keyed by vault folder. A caller that needs the lock to last until
 * its commit must take its own turn first, because the one taken here ends on return.
 */
#include "manuscript/ManuscriptPdf.h"

#include <memory>
#include <mutex>

#include <QFileInfo>
#include <QHash>
#include <QUuid>

#include "app/TextFile.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "typst/TypstBookSettings.h"
#include "typst/TypstBookSource.h"
#include "vault/ProjectStore.h"
#include "vault/ProjectVaultPaths.h"

using namespace Qt::StringLiterals;

namespace {

// One lock per vault (by its real folder): the exports of a vault share the
// working folder's source and its working copy, so the second one waits for
// the first. Recursive, so that a caller holding its turn across the commit
// can call the compile inside it.
std::shared_ptr<std::recursive_mutex> exportLockFor(const QString &vaultRoot)
{
    // This lock guards the map alone and is released on return, before the caller waits for the
    // vault's own mutex, so a long export in one vault does not hold up another vault here.
    // Entries are not removed: a key keeps its one mutex for the life of the process.
    static std::mutex registryLock;
    static QHash<QString, std::shared_ptr<std::recursive_mutex>> locks;
    QString key = QFileInfo(vaultRoot).canonicalFilePath();
    // canonicalFilePath resolves links, so two spellings of one vault meet at one lock, but it is
    // empty for a folder that does not exist; the standardized absolute path then serves as the
    // key.
    if (key.isEmpty())
        key = standardizedPath(QFileInfo(vaultRoot).absoluteFilePath());
    const std::lock_guard guard(registryLock);
    std::shared_ptr<std::recursive_mutex> &lock = locks[key];
    if (!lock)
        lock = std::make_shared<std::recursive_mutex>();
    return lock;
}

// ".compiling-<name>-<unique>.pdf" beside the output: each export compiles
// into a file of its own, so a second export to the same path never removes
// or overwrites the first one's staged file. The prefix is the one every
// sweep of unfinished compiles looks for.
QString uniqueCompileOutput(const QString &output)
{
    const QFileInfo info(output);
    // completeBaseName drops just the last suffix: "Book.v2.pdf" becomes ".compiling-Book.v2-",
    // then 12 hex digits, then ".pdf".
    return info.absolutePath() + u"/.compiling-"_s + info.completeBaseName() + u'-' +
           QUuid::createUuid().toString(QUuid::Id128).left(12) + u".pdf"_s;
}

TypstError fileSystemError(const AppError &error)
{
    return TypstError{TypstError::Kind::fileSystem, int(error.code), error.message};
}

QStringList pathComponents(const QString &path)
{
    const QString standardized = standardizedPath(path);
    QStringList components;
    // The root counts as a component: "/a/b" gives "/", "a", "b". Two absolute paths thus agree in
    // their first component, while a relative and an absolute one do not.
    if (standardized.startsWith(u'/'))
        components.append(u"/"_s);
    for (const QString &piece : standardized.split(u'/', Qt::SkipEmptyParts))
        components.append(piece);
    return components;
}

} // namespace

namespace ProjectIntelligenceService {

PdfExportTurn::PdfExportTurn(const QString &vaultRoot)
    : m_lock(exportLockFor(vaultRoot))
{
    m_lock->lock();
}

PdfExportTurn::~PdfExportTurn()
{
    m_lock->unlock();
}

std::optional<QString> resolveCoverImageURL(const QString &vaultRoot, const NORVELLEProjectMetadata &metadata)
{
    if (!metadata.coverImageRelativePath)
        return std::nullopt;
    QString path = TextUnits::trimmed(*metadata.coverImageRelativePath);
    if (path.isEmpty())
        return std::nullopt;
    // Backslashes are turned first, so that the checks for a leading "/" and for ".." also see
    // paths written with them.
    path.replace(u'\\', u'/');
    if (path.startsWith(u'/'))
        return std::nullopt;
    // Compared piece by piece, so a file name such as "a..b.png" is not refused.
    if (path.split(u'/', Qt::SkipEmptyParts).contains(u".."_s))
        return std::nullopt;
    const QString resolved = resolveStoredVaultPath(vaultRoot, path);
    if (resolved.isEmpty() || !QFileInfo(resolved).isFile())
        return std::nullopt;
    static const QStringList accepted{u"png"_s, u"jpg"_s, u"jpeg"_s, u"webp"_s, u"gif"_s};
    if (!accepted.contains(lowerPathExtension(resolved)))
        return std::nullopt;
    return resolved;
}

std::optional<QString> relativePathFromDirectory(const QString &folder, const QString &file)
{
    const QStringList from = pathComponents(folder);
    const QStringList to = pathComponents(file);
    if (from.isEmpty() || to.isEmpty() || from.front() != to.front())
        return std::nullopt;
    // The first components are known to be equal, so counting starts at 1. From "/v/x/y" to
    // "/v/art/c.png" it stops at 2, two folders of `from` remain to be climbed, and the result is
    // "../../art/c.png".
    qsizetype shared = 1;
    while (shared < from.size() && shared < to.size() && from[shared] == to[shared])
        ++shared;
    QStringList pieces;
    for (qsizetype i = shared; i < from.size(); ++i)
        pieces.append(u".."_s);
    for (qsizetype i = shared; i < to.size(); ++i)
        pieces.append(to[i]);
    if (pieces.isEmpty())
        return std::nullopt;
    return pieces.join(u'/');
}

TypstResult<TextFile::StagedWrite> exportPDFManuscript(const QString &vaultRoot, const QString &projectName,
                                                       const QList<ManuscriptDocument> &documents,
                                                       const QString &outputPath, const TypstBookSettings &bookSettings,
                                                       const std::optional<QString> &templateCode)
{
    QList<TypstBookChapter> chapters;
    chapters.reserve(documents.size());
    for (const ManuscriptDocument &document : documents)
        chapters.append(TypstBookChapter{document.title, document.content});

    const ProjectVaultPaths paths(vaultRoot);
    const QString workingFolder = paths.exportTypstFolder();
    TypstBookFrontMatter frontMatter{projectName, std::nullopt, std::nullopt};
    const ProjectStore::MetadataRead read = ProjectStore::readProjectMetadata(vaultRoot);
    // With any other outcome the export still goes on, with the title alone and neither author nor
    // cover.
    if (read.outcome == ProjectMetadataReadOutcome::loaded ||
        read.outcome == ProjectMetadataReadOutcome::migratedLegacyFile) {
        frontMatter.authorName = read.metadata.authorName;
        if (const auto cover = resolveCoverImageURL(vaultRoot, read.metadata))
            frontMatter.coverImagePath = relativePathFromDirectory(workingFolder, *cover);
    }
    const QString source = typstBookSource(chapters, bookSettings, templateCode, frontMatter);

    if (auto made = TextFile::ensureFolder(workingFolder); !made)
        return unexpected(fileSystemError(made.error()));

    const QString output = QFileInfo(outputPath).absoluteFilePath();
    TypstRenderRequest request;
    request.sourceURL = workingFolder + u"/manuscript.typ"_s;
    request.sourceText = source;
    request.outputURL = uniqueCompileOutput(output);
    request.projectRoot = vaultRoot;
    request.fontPaths = typstFontPaths();
    request.packageDirectory = paths.typstPackagesFolder();
    request.packageCacheDirectory = paths.typstCacheFolder();
    request.timeLimit = kTypstExportTimeLimit;

    // Taken after the preparation, so that another export of the vault waits just for the compile
    // and the staging. Its destructor releases the lock on each return below, failures included.
    const PdfExportTurn turn(vaultRoot);
    auto compiled = compileTypstPDF(request);
    if (!compiled)
        return unexpected(compiled.error());
    auto staged = TextFile::StagedWrite::adopt(output, request.outputURL);
    if (!staged)
        return unexpected(fileSystemError(staged.error()));
    return std::move(*staged);
}

} // namespace ProjectIntelligenceService
