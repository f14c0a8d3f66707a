/*
 * Turns the candidates of a finished scan into a new vault. copyExternalProjectIntoNewVault checks
 * the target, the total size and the free disk space, then has buildImportedVault fill a hidden
 * staging folder beside the target and renames that folder into place. For each importable
 * candidate the builder first tries splitOversizedExternalText; only when that gives no mapping
 * line is the file or package copied whole under a numbered name. The mapping lines gather in
 * report order and serve both as the running counter and as input to the report. Errors travel up
 * as Status or Result values, and the top function discards the staging folder.
 */
#include "bootstrap/ExternalProjectImport.h"

#include <algorithm>

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

#include "app/ChapterText.h"
#include "app/DirectoryListing.h"
#include "app/JsonStore.h"
#include "app/TextFile.h"
#include "app/TextUnits.h"
#include "app/Uuid.h"
#include "app/VaultRelativePath.h"
#include "backup/BackupTopic.h"
#include "bootstrap/ExternalImportReport.h"
#include "bootstrap/ExternalProjectScan.h"
#include "bootstrap/LegacyChapterRecognition.h"
#include "chapters/ChapterNames.h"
#include "skills/SkillSlug.h"
#include "vault/ProjectRecords.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultFiles.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;
using Category = ExternalVaultImportCategory;

namespace {

constexpr qsizetype kProgressStep = 100;
// Used both for the read and for the figure in the note, so the message names the limit that was
// applied.
constexpr qint64 kSplitReadLimit = TextFile::kDefaultReadLimit;

// Files of the hidden staging folder: synced once, all together, before the
// folder takes the vault's name (a cut-off import leaves only that folder).
constexpr TextFile::WriteOptions kStagedWrite{true, false, false};

AppError importError(ExternalVaultImportError code)
{
    return AppError::make(AppError::Code::Other, externalVaultImportErrorMessage(code));
}

// Only the last extension goes: "a.b.txt" gives "a.b". A dot at index 0 does not count, so
// ".notes" stays whole.
QString withoutExtension(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    return dot > 0 ? fileName.left(dot) : fileName;
}

// A name that stays one component of the folder it is made in.
QString safeComponent(const QString &name, const QString &fallback)
{
    const QString cleaned = ChapterNames::sanitizedFileName(name);
    // all_of is true for an empty range, so an empty name takes the fallback just as "." and ".."
    // do, which would otherwise mean the folder itself or its parent.
    const bool onlyDots = std::all_of(cleaned.cbegin(), cleaned.cend(), [](QChar ch) { return ch == u'.'; });
    return onlyDots ? fallback : cleaned;
}

bool exists(const QString &path)
{
    // QFileInfo::exists follows links and reports a dangling one as missing; the second test makes
    // such a name count as taken.
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
}

// The path with links resolved as far as it exists: the nearest existing
// folder made canonical, the missing rest appended as written.
QString canonicalThroughNearestFolder(const QString &path)
{
    // canonicalFilePath gives an empty string for a path that does not exist, so the loop first
    // climbs to something that does. With /a/link pointing to /b and nothing below it,
    // /a/link/new/vault climbs to /a/link, collects "new" and "vault", and comes back as
    // /b/new/vault.
    QString existing = standardizedPath(path);
    QStringList missing;
    while (!existing.isEmpty() && existing != u"/"_s && !QFileInfo::exists(existing)) {
        // The climb runs from the bottom up, so prepending keeps the missing parts in top-down
        // order.
        missing.prepend(lastPathComponent(existing));
        existing = deletingLastPathComponent(existing);
    }
    QString canonical = QFileInfo(existing).canonicalFilePath();
    if (canonical.isEmpty())
        canonical = existing;
    // The root already ends in a slash; without the test "/" plus "x" would become "//x".
    for (const QString &component : std::as_const(missing))
        canonical += (canonical.endsWith(u'/') ? QString() : u"/"_s) + component;
    return canonical;
}

// A document package: its real folders and regular files, links left out.
Status copyPackage(const QString &vaultRoot, const QString &relativeTarget, const QString &source)
{
    // Made before the walk, so a package with nothing in it still arrives as a folder.
    if (Status made = VaultFiles::ensureFolder(vaultRoot, relativeTarget); !made)
        return made;
    Status result;
    DirectoryListing::walk(
        source,
        [&](const DirectoryListing::Entry &entry, const QString &relative) {
            // `result` keeps the first failure: later entries return here without copying, so none
            // of them can overwrite it with a success.
            if (!result)
                return false;
            const QString target = relativeTarget + u'/' + relative;
            if (entry.isDirectory) {
                result = VaultFiles::ensureFolder(vaultRoot, target);
                return true;
            }
            if (entry.isRegularFile)
                result = VaultFiles::copyInto(vaultRoot, target, entry.path, kStagedWrite);
            return false;
        },
        DirectoryListing::Hidden::include);
    return result;
}

} // namespace

QString externalVaultImportErrorMessage(ExternalVaultImportError code)
{
    switch (code) {
    case ExternalVaultImportError::destinationInsideSource:
        return QStringLiteral("新 Vault 位置不能放在外部项目目录里面。");
    case ExternalVaultImportError::destinationNotEmpty:
        return QStringLiteral("目标 Vault 目录必须为空，避免覆盖已有项目。");
    }
    return {};
}

QList<ExternalVaultImportCandidate> importableCandidates(const ExternalVaultImportScanReport &report)
{
    QList<ExternalVaultImportCandidate> importable;
    for (const ExternalVaultImportCandidate &candidate : report.candidates) {
        if (candidate.category != Category::ignored)
            importable.append(candidate);
    }
    return importable;
}

QString externalImportCategoryFolder(ExternalVaultImportCategory category)
{
    // Ignored candidates have a folder here too, though the copy loop never asks for it because
    // importableCandidates drops them first.
    switch (category) {
    case Category::body:
        return u"01_正文卷/导入正文"_s;
    case Category::needsRename:
        return u"01_正文卷/需要重命名"_s;
    case Category::outline:
        return u"00_大纲与设定/导入候选/大纲"_s;
    case Category::setting:
        return u"00_大纲与设定/导入候选/Story Bible"_s;
    case Category::research:
        return u".norvelle/import_candidates/research"_s;
    case Category::rule:
        return u".norvelle/import_candidates/rules"_s;
    case Category::skill:
        return u".norvelle/import_candidates/skills"_s;
    case Category::unknown:
        return u".norvelle/import_candidates/unknown"_s;
    case Category::ignored:
        return u".norvelle/import_candidates/ignored"_s;
    }
    return {};
}

// The name is found, not reserved: nothing is created here, so a caller has to write the file
// before it asks for the next free name in the same folder.
QString uniqueFileURL(const QString &folder, const QString &fileName)
{
    const QDir dir(folder);
    if (!exists(dir.filePath(fileName)))
        return dir.filePath(fileName);
    // With "003_雾.md" taken, base is "003_雾" and extension "md", so the next tries are
    // "003_雾-2.md" and "003_雾-3.md". A name without an extension just gains the number: "notes-2".
    const qsizetype dot = fileName.lastIndexOf(u'.');
    const QString base = dot > 0 ? fileName.left(dot) : fileName;
    const QString extension = dot > 0 ? fileName.mid(dot + 1) : QString();
    for (int n = 2; n <= 999; ++n) {
        const QString candidate = base + u'-' + QString::number(n) + (extension.isEmpty() ? QString() : u'.' + extension);
        if (!exists(dir.filePath(candidate)))
            return dir.filePath(candidate);
    }
    // Reached when the plain name and all 998 numbered ones are taken.
    return dir.filePath(newUuidString() + u'_' + fileName);
}

QString externalImportDestinationURL(const ExternalVaultImportCandidate &candidate, const QString &vaultRoot, int index)
{
    QString name = ChapterNames::sanitizedFileName(candidate.fileName);
    if (name.isEmpty())
        name = u"imported-"_s + QString::number(index);
    // The width is a minimum: 7 gives "007_" and 1000 gives "1000_". The name is appended
    // afterwards and not passed through the format, so a percent sign in it stays plain text.
    const QString fileName = QString::asprintf("%03d_", index) + name;
    return uniqueFileURL(QDir(vaultRoot).filePath(externalImportCategoryFolder(candidate.category)), fileName);
}

namespace {

// The first line of a text file that says anything, trimmed, from its first
// 2,000 characters; none for an unreadable file or one without such a line.
std::optional<QString> firstLineOfText(const QString &sourceFile)
{
    constexpr qsizetype kHeadingCharacters = 2000;
    const auto head = TextFile::readTextPrefix(sourceFile, kHeadingCharacters, TextFile::PrefixScope::prefixOnly);
    if (!head)
        return std::nullopt;
    // Blank lines are passed over, so a heading may follow empty lines as long as it lies within
    // the prefix.
    for (const QString &line : TextUnits::splitAtLineBreaks(head->text)) {
        if (!TextUnits::isBlank(line))
            return TextUnits::trimmed(line);
    }
    return std::nullopt;
}

} // namespace

std::optional<int> externalImportChapterNumber(const ExternalVaultImportCandidate &candidate, const QString &sourceFile)
{
    if (candidate.category != Category::body)
        return std::nullopt;
    // The range is tested on the 64-bit value before it is narrowed to int.
    const auto usable = [](std::optional<qint64> number) -> std::optional<int> {
        if (number && *number >= 1 && *number <= 999)
            return int(*number);
        return std::nullopt;
    };
    // A number out of range counts as no number at all: a name that yields 2024 does not end the
    // search, and the first line gets its turn. If that gives nothing either, the caller falls
    // back to its counter.
    if (const auto named = usable(ChapterNames::chapterNumberFromFileName(candidate.fileName)))
        return named;
    // The first line that says anything, when it is a chapter heading.
    if (const std::optional<QString> line = firstLineOfText(sourceFile))
        return usable(legacyDetectedChapterNumber(*line));
    return std::nullopt;
}

QString externalImportTitledFileName(const ExternalVaultImportCandidate &candidate, const QString &sourceFile)
{
    if (candidate.category != Category::body)
        return QString();
    const std::optional<qint64> number = ChapterNames::chapterNumberFromFileName(candidate.fileName);
    const QString base = ChapterText::baseName(candidate.fileName);
    // `bare` is `base` without its role suffix, and the return at the end relies on that: slicing
    // `base` at the length of `bare` recovers the suffix. For 01_正文.md, "01_正文" sliced at 2 gives
    // "_正文", which is put after the new title.
    const QString bare = ChapterText::strippingRoleSuffix(base);
    const QString named = ChapterText::titleFromChapterBaseName(bare);
    // Without a number in the name, whatever title was found counts as the file's own; with one, a
    // title that only restates the untitled chapter does not, and the heading is looked at.
    if (!named.isEmpty() && !(number && ChapterText::isUntitledChapter(*number, named)))
        return QString(); // the name carries a title of its own
    // The first line that says anything, when it is a chapter heading with a title.
    const std::optional<QString> heading = firstLineOfText(sourceFile);
    if (!heading)
        return QString();
    // A heading that names a chapter (第1章, 1章, Chapter 1), not any line with a digit.
    const std::optional<qint64> headed = ChapterText::chapterNumberFromText(legacyCleanHeading(*heading));
    if (!headed)
        return QString();
    // The 0 passed here and the 0 in 导入章节0 below belong together; change one and the comparison no
    // longer fits the other.
    const QString title = legacyChapterTitle(*heading, 0);
    // True only for a title made wholly of digits: "12" is turned down as a title, "12月" is kept.
    bool digits = !title.isEmpty();
    for (const QChar c : title)
        digits = digits && c.isDigit();
    if (title.isEmpty() || digits || title == u"导入章节0" || ChapterText::isUntitledChapter(*headed, title))
        return QString();
    const QString extension = QFileInfo(candidate.fileName).suffix();
    return title + base.sliced(bare.size()) + (extension.isEmpty() ? QString() : u'.' + extension);
}

// There are three outcomes. A mapping line means the chapters are written and the source is dealt
// with; an empty mapping tells the caller to copy the file whole, with `note` added to its line;
// an error comes only from resolving or writing the target and ends the import. A source that
// cannot be read is not an error here.
Result<ExternalTextSplit> splitOversizedExternalText(const ExternalVaultImportCandidate &candidate,
                                                     const QString &sourceFile, const QString &vaultRoot)
{
    ExternalTextSplit split;
    // The extension and the size on disk decide, not the category from the scan, so a large text
    // of another category is offered for splitting too.
    if (!isOversizedTextFile(sourceFile))
        return split;
    const Result<QString> text = TextFile::readUtf8(sourceFile, kSplitReadLimit);
    if (!text) {
        if (text.error().code == AppError::Code::NotUtf8)
            split.note = QStringLiteral("；提示 不是 UTF-8 文本，未拆章，可用旧稿导入向导");
        else if (text.error().code == AppError::Code::TooLarge)
            split.note = QStringLiteral("；提示 文本超过 %1 MB，未拆章，可用旧稿导入向导").arg(kSplitReadLimit / (1024 * 1024));
        return split;
    }
    LegacyChapterRecognition recognition = legacyChapterCandidates(*text, QString(), candidate.fileName);
    QList<LegacyImportChapterCandidate> kept;
    for (LegacyImportChapterCandidate &chapter : recognition.chapters) {
        // Kept chapters are moved out of `recognition`; after this loop only its warnings may
        // still be used.
        if (chapter.include && !TextUnits::trimmedView(chapter.body).isEmpty())
            kept.append(std::move(chapter));
    }
    // With a single usable chapter there is nothing to separate, so the whole-file copy takes
    // over.
    if (kept.size() <= 1)
        return split;
    // Has to come before the numbering, which goes by position: chapters kept with original orders
    // 1, 4 and 7 become 1, 2 and 3. Equal orders stay as they were found.
    std::stable_sort(kept.begin(), kept.end(), [](const auto &a, const auto &b) { return a.originalOrder < b.originalOrder; });

    const QString folder = u"01_正文卷/导入正文/"_s + safeComponent(withoutExtension(candidate.fileName), u"导入文本"_s);
    // A path for a file "x" inside the folder is resolved and its last component cut off again,
    // which yields the folder's absolute path; no file of that name is written here. Sources with
    // equal base names share this folder, and uniqueFileURL keeps their chapter files apart.
    const Result<QString> chapterFolder = VaultFiles::resolveForWriting(vaultRoot, folder + u"/x"_s);
    if (!chapterFolder)
        return failure(chapterFolder.error());
    const QString absoluteFolder = deletingLastPathComponent(*chapterFolder);
    QString firstFile;
    for (qsizetype i = 0; i < kept.size(); ++i) {
        const int number = int(i + 1);
        QString title = ChapterNames::sanitizedFileName(kept[i].title);
        if (title.isEmpty())
            title = u"导入章节"_s + QString::number(number);
        // For i = 2 and the title 雾 the file is 第003章_雾_正文.md and its first line "# 第3章《雾》". Both
        // use the sanitized title, so name and heading agree.
        const QString file = uniqueFileURL(absoluteFolder, QString::asprintf("第%03d章_", number) + title + u"_正文.md"_s);
        const QString content = u"# 第"_s + QString::number(number) + u"章《"_s + title + u"》\n\n"_s +
                                TextUnits::trimmed(kept[i].body);
        if (auto written = VaultFiles::writeUtf8Atomically(vaultRoot, relativePathUnder(file, vaultRoot), content,
                                                         kStagedWrite);
            !written)
            return failure(written.error());
        // Taken after uniqueFileURL has chosen, so the report names the file that really exists,
        // "-2" included.
        if (firstFile.isEmpty())
            firstFile = relativePathUnder(file, vaultRoot);
    }
    // One line per source however many chapters came out of it, so the caller's counter moves on
    // by one and not by the number of chapters.
    QString line = u"- `"_s + candidate.relativePath + u"` -> 拆章 "_s + QString::number(kept.size()) +
                   u" 个正文文件，首章 `"_s + firstFile + u'`';
    if (!recognition.warnings.isEmpty())
        line += u"；提示 "_s + recognition.warnings.mid(0, 2).join(u" / "_s);
    split.mapping.append(line);
    return split;
}

Status checkExternalImportDestination(const QString &sourceFolder, const QString &destinationFolder)
{
    const QString source = standardizedPath(sourceFolder);
    const QString destination = standardizedPath(destinationFolder);
    // By the paths as written, and with links resolved: a destination
    // reached through a link into the source lies in the source as well.
    const QString canonicalSource = canonicalThroughNearestFolder(source);
    // The second test catches what the first cannot: a destination whose written path lies
    // elsewhere but passes through a link into the source. The destination need not exist yet,
    // which is why the nearest existing folder is resolved.
    if (isSameOrBelowPath(destination, source) ||
        isSameOrBelowPath(canonicalThroughNearestFolder(destination), canonicalSource))
        return failure(importError(ExternalVaultImportError::destinationInsideSource));
    if (exists(destination)) {
        // One entry is enough to prove the folder is not empty, so the listing stops at 1. Hidden
        // entries count as content.
        const auto listing = DirectoryListing::list(destination, 1, DirectoryListing::Hidden::include);
        // A plain file, or a folder that cannot be listed, ends here; only after this test may
        // `listing` be dereferenced.
        if (!DirectoryListing::isDirectory(destination) || !listing)
            return failure(AppError::fromErrno(ENOTDIR, QStringLiteral("读取"), destination));
        if (!listing->isEmpty())
            return failure(importError(ExternalVaultImportError::destinationNotEmpty));
    }
    return {};
}

namespace {

// Everything but the final rename, inside the staging folder `root`.
Result<QString> buildImportedVault(const ExternalVaultImportScanReport &report, const QString &sourceFolder,
                                   const QString &destination, const QString &root,
                                   const ExternalImportProgress &progress)
{
    // The name comes from the destination because `root` still carries the staging name, which
    // must not end up in the outline, the rule pack or the metadata.
    const QString name = lastPathComponent(destination);
    // The vault's own folders and files are made before any candidate is copied, so uniqueFileURL
    // sees them and picks other names for the copies.
    if (Status made = BackupTopic::ensureProjectFolders(root, true); !made)
        return failure(made.error());
    const Result<QString> outline = VaultTopic::ensureDefaultMainOutline(root, name);
    if (!outline)
        return failure(outline.error());
    if (Status made = BackupTopic::writeBlankBookRulePack(root, name); !made)
        return failure(made.error());

    const QList<ExternalVaultImportCandidate> importable = importableCandidates(report);
    QStringList mapping;
    qsizetype done = 0;
    for (const ExternalVaultImportCandidate &candidate : importable) {
        const QString sourceFile = QDir(sourceFolder).filePath(candidate.relativePath);
        const QFileInfo sourceInfo(sourceFile);
        // What the scan saw as a file or package must still be one, not a link put in its place.
        if (sourceInfo.isSymLink() || !(sourceInfo.isFile() || sourceInfo.isDir()))
            return failure(TextFile::notARegularFile(sourceFile));
        const Result<ExternalTextSplit> split = splitOversizedExternalText(candidate, sourceFile, root);
        if (!split)
            return failure(split.error());
        if (!split->mapping.isEmpty()) {
            mapping += split->mapping;
        } else {
            // One past the lines so far: with two sources handled, the third gets 3 and the prefix
            // "003_", whether or not the earlier ones were split.
            const int counter = int(mapping.size() + 1);
            // A chapter file named by its number alone takes its heading's title.
            ExternalVaultImportCandidate named = candidate;
            if (const QString titled = externalImportTitledFileName(candidate, sourceFile); !titled.isEmpty())
                named.fileName = titled;
            // The number is read from `candidate`, not from `named`: once 01_正文.md has become
            // 雾_正文.md its name no longer holds the 1. Together they give 001_雾_正文.md.
            const QString target = externalImportDestinationURL(
                named, root, externalImportChapterNumber(candidate, sourceFile).value_or(counter));
            const QString relativeTarget = relativePathUnder(target, root);
            // uniqueFileURL has just picked a path where nothing was, so ordinarily there is
            // nothing to remove.
            if (Status removed = VaultFiles::remove(root, relativeTarget); !removed)
                return failure(removed.error());
            // Document packages are folders on disk and need the walk in copyPackage; a regular
            // file is a single copy.
            const Status copied = sourceInfo.isDir() ? copyPackage(root, relativeTarget, sourceFile)
                                                     : VaultFiles::copyInto(root, relativeTarget, sourceFile, kStagedWrite);
            if (!copied)
                return failure(copied.error());
            // The left side keeps the source's original name even when the copy was retitled, so
            // the report can be traced back to the old project.
            mapping.append(u"- `"_s + candidate.relativePath + u"` -> `"_s + relativeTarget + u"`（"_s +
                           externalImportCategoryLabel(candidate.category) + u"）"_s + split->note);
        }
        ++done;
        // With 250 candidates the calls come at 100, 200 and 250. With none the loop body never
        // runs, so there is no call.
        if (progress && (done % kProgressStep == 0 || done == importable.size()))
            progress(done, importable.size());
    }

    NORVELLEProjectMetadata metadata = NORVELLEProjectMetadata::create(name);
    const QString identifier = skillSlug(name) + u"-project-skill"_s;
    // Built on `destination`, since a path under `root` would be dead after the rename. The
    // outline path below is relative to the vault and survives the move as it is.
    metadata.selectedSkillID = QDir(destination).filePath(u"skills/"_s + identifier + u"/SKILL.md"_s);
    metadata.selectedSkillName = identifier;
    metadata.mainOutlineRelativePath = relativePathUnder(*outline, root);
    const ProjectVaultPaths paths(root);
    if (auto written = writeJSONFile(metadata, paths.projectMetadataFile()); !written)
        return failure(written.error());
    const QString text = externalImportReportMarkdown(report, destination, mapping);
    if (auto written = VaultFiles::writeUtf8Atomically(root, u".norvelle/import_report.md"_s, text, kStagedWrite);
        !written)
        return failure(written.error());
    // Must follow the last write and precede the caller's rename: the staged writes leave syncing
    // to this one call, so the vault gets its real name only once its contents are on disk.
    if (Status synced = TextFile::syncFileSystemOf(root); !synced)
        return failure(synced.error());
    return text;
}

} // namespace

Result<QString> copyExternalProjectIntoNewVault(const ExternalVaultImportScanReport &report,
                                                const QString &sourceFolder, const QString &destinationFolder,
                                                const ExternalImportProgress &progress)
{
    if (Status checked = checkExternalImportDestination(sourceFolder, destinationFolder); !checked)
        return failure(checked.error());
    const QString destination = standardizedPath(destinationFolder);
    const QString parent = deletingLastPathComponent(destination);

    // Uses the same filter as importableCandidates, so ignored entries do not count towards the
    // limit or the space needed.
    qint64 bytes = 0;
    for (const ExternalVaultImportCandidate &candidate : report.candidates) {
        if (candidate.category != Category::ignored)
            bytes += candidate.byteCount;
    }
    if (bytes > kExternalImportByteLimit)
        return failure(AppError::Code::TooLarge,
                       QStringLiteral("外部项目可导入文件合计 %1 MB，超过一次导入的上限 %2 MB；请先清理原目录或分批导入。")
                           .arg(bytes / (1024 * 1024))
                           .arg(kExternalImportByteLimit / (1024 * 1024)));
    if (Status made = TextFile::ensureFolder(parent); !made)
        return failure(made.error());
    // The parent is created first so that there is a folder whose volume can be asked. The extra
    // 64 MB is room beyond the files themselves: 100 MB of candidates need 164 MB, which is also
    // the figure shown.
    if (const QStorageInfo storage(parent); storage.isValid() && storage.bytesAvailable() >= 0 &&
                                            storage.bytesAvailable() < bytes + 64LL * 1024 * 1024)
        return failure(AppError::Code::DiskFull,
                       QStringLiteral("磁盘空间不足：外部项目约需 %1 MB，目标位置只剩 %2 MB。")
                           .arg(bytes / (1024 * 1024) + 64)
                           .arg(storage.bytesAvailable() / (1024 * 1024)));

    // Built beside its final place and renamed in one step once complete.
    const QString staging =
        QDir(parent).filePath(u'.' + lastPathComponent(destination) + u".norvelle-import-"_s + newUuidString().left(8));
    // Staging shares the destination's parent, so the final move is a rename within one folder and
    // not a copy between volumes.
    if (Status made = TextFile::ensureFolder(staging); !made)
        return failure(made.error());
    // Every failure from here up to the rename calls this before it returns.
    const auto discard = [&staging] { QDir(staging).removeRecursively(); };

    Result<QString> text = buildImportedVault(report, sourceFolder, destination, staging, progress);
    if (!text) {
        discard();
        return text;
    }
    // An empty folder chosen as the target gives way to the finished vault.
    const bool replacesEmptyFolder = DirectoryListing::isDirectory(destination);
    // rmdir succeeds only on an empty folder, so a file that turned up there during the copy makes
    // the import fail instead of being lost.
    if (replacesEmptyFolder && !QDir().rmdir(destination)) {
        discard();
        return failure(importError(ExternalVaultImportError::destinationNotEmpty));
    }
    if (Status moved = TextFile::moveWithoutReplacing(staging, destination); !moved) {
        discard();
        // Puts back the empty folder removed above, so that a failed move leaves the target as the
        // user had it.
        if (replacesEmptyFolder)
            QDir().mkdir(destination);
        return failure(moved.error());
    }
    // The vault is complete on disk either way; a failed sync of its parent's entry costs nothing now.
    (void)TextFile::syncFolderEntries(parent);
    return text;
}
