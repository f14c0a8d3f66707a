/*
 * Runs the bundled typst program on a working copy of a document and turns its exit into a result
 * or a TypstError. compileTypstPDF finds the program and passes to compileWith, which prepares
 * folders and version info, writes the copy, runs the child, removes the copy and has
 * finishTypstCompile judge what is left. Helpers build the arguments and file names, and
 * removeLeftoverTypstFiles clears what interrupted runs left behind. The one state shared between
 * calls is the version cache, guarded by its own lock.
 */
#include "typst/TypstCompiler.h"

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include "app/AppPaths.h"
#include "app/DirectoryListing.h"
#include "app/Hashing.h"
#include "app/Regex.h"
#include "app/TextFile.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "platform/ChildProcess.h"
#include "vault/ProjectVaultPaths.h"

namespace {

Unexpected<TypstError> typstFailure(TypstError::Kind kind, int code, QString description)
{
    return Unexpected<TypstError>{TypstError{kind, code, std::move(description)}};
}

Unexpected<TypstError> fileSystemFailure(const AppError &error)
{
    return typstFailure(TypstError::Kind::fileSystem, int(error.code), error.message);
}

// What a child said: standard output first, then standard error, each
// trimmed, the empty ones left out. A stream that is not UTF-8 says nothing.
QString combinedProcessOutput(const ChildProcess::Output &output)
{
    QStringList parts;
    for (const QByteArray *stream : {&output.standardOutput, &output.standardError}) {
        const QString text = TextUnits::trimmed(TextFile::decodeUtf8(*stream).value_or(QString()));
        if (!text.isEmpty())
            parts.append(text);
    }
    return parts.join(u'\n');
}

// A failed start or a run over its time limit, as the runner reports it.
TypstError runFailure(const AppError &error)
{
    // A timeout and a cancellation are told apart by their kind and carry code 0; any other
    // failure keeps the runner's code.
    if (error.code == AppError::Code::TimedOut)
        return TypstError{TypstError::Kind::timedOut, 0, QStringLiteral("排版超时：") + error.message};
    if (error.code == AppError::Code::Cancelled)
        return TypstError{TypstError::Kind::cancelled, 0, error.message};
    return TypstError{TypstError::Kind::processStart, int(error.code), error.message};
}

// Has to stay equal to the prefix in TypstCompileQueue::temporaryOutputURL, or the sweep below no
// longer finds the PDFs of interrupted compiles.
const QString kCompilingPrefix = QStringLiteral(".compiling-");
const QString kEarlierWorkingPrefix = QStringLiteral(".norvelle-typst-preview-");

// The file name without its extension; a leading dot names a hidden file, not an extension.
QString documentStem(const QString &url)
{
    QString stem = QFileInfo(url).fileName();
    // Only the last extension goes: "book.v2.typ" gives "book.v2". A dot at position 0 is left
    // alone, so ".notes" stays whole.
    if (const qsizetype dot = stem.lastIndexOf(u'.'); dot > 0)
        stem.truncate(dot);
    return stem;
}

// Whether `file` lies below the project folder, as written (links not resolved).
bool liesBelowProject(const QString &file, const QString &projectRoot)
{
    if (TextUnits::isBlank(file) || TextUnits::isBlank(projectRoot))
        return false;
    // Both are standardized first, so different spellings of one path compare alike. The project
    // folder itself does not count as below itself.
    const QString path = standardizedPath(file);
    const QString root = standardizedPath(projectRoot);
    return path != root && isSameOrBelowPath(path, root);
}

void removeItemQuietly(const QString &path)
{
    // The result is ignored on purpose: a file that is already gone is no error to the callers.
    QFile::remove(path);
}

bool isExecutableFile(const QString &path)
{
    // The word `struct` is needed, because the function stat hides the type of the same name.
    struct stat info {
    };
    const QByteArray native = QFile::encodeName(path);
    // stat follows links, so a link to an executable counts. The regular-file test keeps out
    // folders, which usually carry the execute bit too.
    return ::stat(native.constData(), &info) == 0 && S_ISREG(info.st_mode) && ::access(native.constData(), X_OK) == 0;
}

TypstResult<TypstRenderResult> compileWith(const TypstRenderRequest &request, const TypstCommand &command,
                                           const QElapsedTimer &clock)
{
    // Comes before the working copy is written, so a failure here has no copy to clean up.
    const auto info = prepareTypstCompile(request, command);
    if (!info)
        return Unexpected<TypstError>{info.error()};

    const QString temporarySource = typstWorkingSourceURL(request.sourceURL, request.projectRoot);
    TextFile::WriteOptions options;
    options.createParentFolders = true;
    // Written even when the content is the same, which gives the copy a fresh modification time,
    // the one removeLeftoverTypstFiles goes by.
    options.skipIdentical = false;
    if (auto written = TextFile::writeUtf8Atomically(temporarySource, request.sourceText, options); !written)
        return fileSystemFailure(written.error());

    const auto run =
        ChildProcess::run(command.executableURL, typstCompileArguments(request, temporarySource), request.timeLimit,
                          request.shouldStop);
    // Removed before the outcome is looked at, so success, failure and cancellation are all
    // covered.
    removeItemQuietly(temporarySource);
    // Counts from the caller's clock, so it includes preparing, a version probe if one was needed,
    // and writing the copy, not the child's run alone.
    const qint64 durationMS = clock.elapsed();

    // From here on a failure leaves nothing at the output path, not even what
    // a compiler that was killed or crashed may have begun to write.
    if (!run) {
        removeItemQuietly(request.outputURL);
        return Unexpected<TypstError>{runFailure(run.error())};
    }
    return finishTypstCompile(request, *info, run->succeeded() ? 0 : run->exitStatus, combinedProcessOutput(*run),
                              durationMS);
}

} // namespace

QString TypstError::domain() const
{
    switch (kind) {
    case Kind::compiler:
        return QStringLiteral("NORVELLETypst");
    case Kind::fileSystem:
        return QStringLiteral("file");
    case Kind::processStart:
        return QStringLiteral("process");
    case Kind::timedOut:
        return QStringLiteral("timeout");
    case Kind::cancelled:
        return QStringLiteral("cancelled");
    }
    return {};
}

QString TypstCompilerInfo::summaryText() const
{
    QStringList entries{displayName};
    if (supportsBundleExport)
        entries.append(QStringLiteral("支持 bundle/0.15+"));
    return entries.join(QStringLiteral(" · "));
}

TypstResult<TypstRenderResult> compileTypstPDF(const TypstRenderRequest &request)
{
    QElapsedTimer clock;
    // Started before the program is looked up, so the reported duration includes the search.
    clock.start();
    auto command = locateTypstCommand();
    if (!command)
        return Unexpected<TypstError>{command.error()};
    return compileWith(request, *command, clock);
}

TypstResult<TypstRenderResult> compileTypstPDF(const TypstRenderRequest &request, const TypstCommand &command)
{
    QElapsedTimer clock;
    clock.start();
    return compileWith(request, command, clock);
}

TypstResult<TypstCompilerInfo> prepareTypstCompile(const TypstRenderRequest &request, const TypstCommand &command)
{
    // The program is asked for its version only when the cache has no entry for this key. The
    // lambda may hold `command` by reference because info() calls it before returning.
    auto info = TypstCompilerInfoCache::shared().info(typstCompilerCacheKey(command.executableURL),
                                                      [&command] { return probeTypstCompilerInfo(command); });
    if (!info)
        return info;

    // The folders are made up front, both the output's and the package folders that the request
    // names.
    if (auto made = TextFile::ensureFolder(QFileInfo(request.outputURL).absolutePath()); !made)
        return fileSystemFailure(made.error());
    for (const auto &folder : {request.packageDirectory, request.packageCacheDirectory}) {
        if (!folder)
            continue;
        if (auto made = TextFile::ensureFolder(*folder); !made)
            return fileSystemFailure(made.error());
    }

    // exists() follows links and is false for one whose target is gone, so isSymLink() is asked as
    // well. Clearing the old PDF is what lets finishTypstCompile take a file at that path as the
    // product of this run.
    const QFileInfo existing(request.outputURL);
    if ((existing.exists() || existing.isSymLink()) && !QFile::remove(request.outputURL)) {
        return typstFailure(TypstError::Kind::fileSystem, int(AppError::Code::Io),
                            QStringLiteral("无法删除旧的 PDF：%1").arg(request.outputURL));
    }
    return info;
}

TypstResult<TypstRenderResult> finishTypstCompile(const TypstRenderRequest &request, const TypstCompilerInfo &info,
                                                  int exitStatus, const QString &said, qint64 durationMS)
{
    // A failed run may have left part of a PDF, so the output is removed. The compiler's own words
    // become the description, and the fixed sentence serves when it said nothing.
    if (exitStatus != 0) {
        removeItemQuietly(request.outputURL);
        return typstFailure(TypstError::Kind::compiler, exitStatus,
                            said.isEmpty() ? QStringLiteral("书籍预览生成失败") : said);
    }
    // An exit of 0 is not taken as proof. This check means something only because
    // prepareTypstCompile removed any earlier PDF; the separate code kNoOutput tells the case from
    // an ordinary compile error.
    if (!QFileInfo(request.outputURL).isFile()) {
        return typstFailure(TypstError::Kind::compiler, TypstError::kNoOutput,
                            QStringLiteral("Typst 已结束但没有生成 PDF 产物。"));
    }

    TypstRenderResult result;
    result.outputURL = request.outputURL;
    result.durationMS = durationMS;
    result.message = QStringLiteral("书籍预览已生成 · PDF · %1ms").arg(durationMS);
    // Kept on success too, since a compiler can print warnings and still exit with 0.
    result.errorOutput = said;
    result.compilerInfo = info;
    return result;
}

TypstResult<TypstCommand> locateTypstCommand()
{
    return locateTypstCommand(resourceSearchRoots());
}

TypstResult<TypstCommand> locateTypstCommand(const QStringList &roots)
{
    // The empty entry stands for the root itself. The first candidate that is an executable
    // regular file wins, so the order of the list matters.
    const QStringList subpaths{QString(), QStringLiteral("Tools"), QStringLiteral("Resources/Tools")};
    for (const QString &candidate : candidateFileURLs(roots, subpaths, QStringLiteral("typst"))) {
        if (isExecutableFile(candidate))
            return TypstCommand{QDir::cleanPath(candidate)};
    }
    return typstFailure(TypstError::Kind::compiler, TypstError::kMissingCompiler,
                        QStringLiteral("内置排版引擎缺失或不可执行，请重新安装 Norvelle。"));
}

QStringList typstFontPaths()
{
    // Gives the folder of the bundled font, or an empty list when it is not found, which adds no
    // font argument and is not reported as an error.
    if (const auto folder = locateBundledResource(QStringLiteral("NotoSerifSC"),
                                                  {QStringLiteral("Fonts"), QStringLiteral("Resources/Fonts")}))
        return {*folder};
    return {};
}

TypstResult<TypstCompilerInfo> probeTypstCompilerInfo(const TypstCommand &command)
{
    // Has a time limit of its own, apart from the request's, and takes no stop function.
    const auto run = ChildProcess::run(command.executableURL, {QStringLiteral("--version")}, kTypstProbeTimeLimit);
    if (!run)
        return Unexpected<TypstError>{runFailure(run.error())};
    const QString said = combinedProcessOutput(*run);
    if (!run->succeeded()) {
        return typstFailure(TypstError::Kind::compiler, run->exitStatus,
                            said.isEmpty() ? QStringLiteral("内置排版引擎不可用") : said);
    }
    return parseTypstCompilerInfo(said);
}

QStringList typstCompileArguments(const TypstRenderRequest &request, const QString &workingSource)
{
    // "--root" sets the folder that absolute paths inside a Typst source start from. Each option
    // is followed directly by its value, so the two must stay neighbours in the list.
    QStringList arguments{QStringLiteral("compile"),  QStringLiteral("--root"), request.projectRoot,
                          QStringLiteral("--format"), QStringLiteral("pdf"),    QStringLiteral("--diagnostic-format"),
                          QStringLiteral("short")};
    if (request.packageDirectory)
        arguments << QStringLiteral("--package-path") << *request.packageDirectory;
    if (request.packageCacheDirectory)
        arguments << QStringLiteral("--package-cache-path") << *request.packageCacheDirectory;
    for (const QString &fontPath : request.fontPaths) {
        // A blank entry would hand the option an empty value, so it is left out.
        if (!TextUnits::isBlank(fontPath))
            arguments << QStringLiteral("--font-path") << fontPath;
    }
    // What is compiled is the working copy, so a document below the project is also named by its
    // real path. typstCompiledDocumentURL uses the same condition, and the two must change
    // together.
    if (liesBelowProject(request.sourceURL, request.projectRoot))
        arguments << QStringLiteral("--document-path") << standardizedPath(request.sourceURL);
    // The positional arguments: the input first, then the output.
    arguments << workingSource << request.outputURL;
    return arguments;
}

QString typstCompiledDocumentURL(const TypstRenderRequest &request)
{
    // The path to take for the compiled document: its own when "--document-path" was passed,
    // otherwise that of the working copy.
    return liesBelowProject(request.sourceURL, request.projectRoot)
               ? standardizedPath(request.sourceURL)
               : typstWorkingSourceURL(request.sourceURL, request.projectRoot);
}

QString typstWorkingSourceURL(const QString &sourceURL, const QString &projectRoot)
{
    QString stem = documentStem(sourceURL);
    // An empty stem comes from a path without a file name, such as an empty one.
    if (stem.isEmpty())
        stem = QStringLiteral("document");
    // Below the project the relative path is hashed, so the name does not depend on where the
    // project folder stands. Documents outside are told apart by their full path.
    const QString key = liesBelowProject(sourceURL, projectRoot) ? vaultRelativePath(projectRoot, sourceURL)
                                                                 : standardizedPath(sourceURL);
    // The stem keeps the name readable, and twelve hex digits of the hash separate documents that
    // share it: "a/ch1.typ" and "b/ch1.typ" both begin with "ch1_" but end differently. The same
    // document gets the same name each time, which is why two compiles of it must not overlap.
    return ProjectVaultPaths(projectRoot).typstWorkingFolder() + u'/' + stem + u'_' +
           Hashing::sha256Hex(key).left(12) + QStringLiteral(".typ");
}

int removeLeftoverTypstFiles(const QString &projectRoot, qint64 minimumAgeSeconds)
{
    // An empty root is refused first, as a path built on it would not point into any project.
    if (projectRoot.isEmpty() || !QFileInfo(projectRoot).isDir())
        return 0;
    // With a minimum age of 3600, a file changed within the last hour is kept. This is what spares
    // the copy of a compile still running, so the age should exceed the longest run.
    const QDateTime cutoff = QDateTime::currentDateTimeUtc().addSecs(-minimumAgeSeconds);
    int removed = 0;
    const auto removeIfLeftOver = [&](const QFileInfo &file) {
        // Links are left alone whatever they point to, and so is anything newer than the cutoff.
        if (file.isSymLink() || !file.isFile() || file.lastModified().toUTC() > cutoff)
            return;
        // Counts only the files that were really removed.
        if (QFile::remove(file.absoluteFilePath()))
            ++removed;
    };
    const ProjectVaultPaths paths(projectRoot);
    for (const QFileInfo &file :
         QDir(paths.typstWorkingFolder()).entryInfoList({QStringLiteral("*.typ")}, QDir::Files | QDir::Hidden))
        removeIfLeftOver(file);
    // The prefix starts with a dot, so without QDir::Hidden the listing would not contain these
    // files.
    for (const QFileInfo &file : QDir(paths.typstPreviewFolder())
                                     .entryInfoList({kCompilingPrefix + QStringLiteral("*.pdf")},
                                                    QDir::Files | QDir::Hidden))
        removeIfLeftOver(file);
    // Copies an earlier version left beside a document: only where the
    // document they were made from still stands beside them.
    // The listings name them without a status call per entry (the name
    // pattern is matched as a folder's name filter matches it: case aside).
    DirectoryListing::walk(
        projectRoot,
        [&](const DirectoryListing::Entry &entry, const QString &) {
            if (entry.isDirectory)
                return true;
            const QString &name = entry.name;
            // The 4 is the length of ".typ". The size test keeps prefix and ending from
            // overlapping, so the length given to mid() below cannot be negative.
            if (!entry.isRegularFile || name.size() < kEarlierWorkingPrefix.size() + 4 ||
                !name.startsWith(kEarlierWorkingPrefix, Qt::CaseInsensitive) ||
                !name.endsWith(u".typ", Qt::CaseInsensitive))
                return false;
            const QFileInfo leftover(entry.path);
            // ".norvelle-typst-preview-ch1.typ" gives "ch1". A name made of prefix and ending
            // alone gives nothing and is passed over.
            const QString stem =
                name.mid(kEarlierWorkingPrefix.size(), name.size() - kEarlierWorkingPrefix.size() - 4);
            if (stem.isEmpty())
                return false;
            const QStringList documents =
                QDir(leftover.absolutePath()).entryList({QStringLiteral("*")}, QDir::Files | QDir::NoDotAndDotDot);
            const bool documentBeside =
                std::any_of(documents.cbegin(), documents.cend(), [&stem](const QString &document) {
                    // The document must be the stem, a dot and one extension. For "ch1" the file
                    // "ch1.md" counts; "ch1.old.md", "ch10.md" and a bare "ch1." do not.
                    return document.size() > stem.size() + 1 && document.startsWith(stem) &&
                           document.at(stem.size()) == u'.' && !document.mid(stem.size() + 1).contains(u'.');
                });
            if (documentBeside)
                removeIfLeftOver(leftover);
            return false;
        },
        DirectoryListing::Hidden::include);
    return removed;
}

TypstCompilerInfo parseTypstCompilerInfo(const QString &versionText)
{
    TypstCompilerInfo info;
    const QStringList lines = TextUnits::splitAtLineBreaks(TextUnits::trimmed(versionText));
    const QString firstLine = lines.isEmpty() ? QString() : TextUnits::trimmed(lines.first());
    // The whole first line serves as the name shown, even when the pattern below does not match
    // it.
    info.displayName = firstLine.isEmpty() ? QStringLiteral("typst") : firstLine;
    // "typst 0.15.0 (abc123)" gives version "0.15.0" and commit "abc123". The version needs two or
    // three numbers, and the part in parentheses may be missing. Being static, the pattern is
    // compiled once.
    static const QRegularExpression pattern =
        Regex::compile(QStringLiteral("typst\\s+([0-9]+(?:\\.[0-9]+){1,2})(?:\\s+\\(([^)]+)\\))?"), true);
    const QRegularExpressionMatch match = pattern.match(firstLine);
    if (match.hasMatch()) {
        if (match.capturedStart(1) >= 0)
            info.version = match.captured(1);
        // A group that took no part in the match starts at -1, so the commit then stays unset
        // instead of becoming an empty string.
        if (match.capturedStart(2) >= 0)
            info.commit = match.captured(2);
    }
    // An unknown version counts as not supporting it.
    info.supportsBundleExport = info.version && typstVersionAtLeast(*info.version, 0, 15, 0);
    return info;
}

bool typstVersionAtLeast(const QString &version, int major, int minor, int patch)
{
    const QStringList pieces = version.split(u'.', Qt::SkipEmptyParts);
    // Missing pieces stay 0, so "0.15" is read as 0.15.0. A piece that is not a whole number also
    // counts as 0, and pieces after the third are ignored.
    int numbers[3] = {0, 0, 0};
    for (qsizetype i = 0; i < std::min<qsizetype>(pieces.size(), 3); ++i) {
        bool ok = false;
        const int value = pieces[i].toInt(&ok);
        numbers[i] = ok ? value : 0;
    }
    const int wanted[3] = {major, minor, patch};
    // Compared as numbers from left to right: 0.9.1 is below 0.15.0 because 9 is less than 15,
    // where a comparison of text would say the opposite. Equal versions pass.
    return !std::lexicographical_compare(numbers, numbers + 3, wanted, wanted + 3);
}

QString typstCompilerCacheKey(const QString &executableURL)
{
    struct stat info {
    };
    // Stays "0", like the size, when the file cannot be read, so a key is formed in that case too.
    QString modified = QStringLiteral("0");
    QString size = QStringLiteral("0");
    if (::stat(QFile::encodeName(executableURL).constData(), &info) == 0) {
        // The nanoseconds are padded to nine digits: 5 s and 42 ns give "5.000000042". Replacing
        // the program normally changes its time or size, and so the key, which leads to a new
        // probe.
        modified = QStringLiteral("%1.%2")
                       .arg(qint64(info.st_mtim.tv_sec))
                       .arg(qint64(info.st_mtim.tv_nsec), 9, 10, QChar(u'0'));
        size = QString::number(qint64(info.st_size));
    }
    return executableURL + u'|' + modified + u'|' + size;
}

TypstCompilerInfoCache &TypstCompilerInfoCache::shared()
{
    // A function-local static: it is created on first use, and C++ makes that safe across threads.
    static TypstCompilerInfoCache cache;
    return cache;
}

TypstResult<TypstCompilerInfo>
TypstCompilerInfoCache::info(const QString &key, const std::function<TypstResult<TypstCompilerInfo>()> &compute)
{
    {
        // The lock covers the lookup only. The computation starts a child process and runs
        // unlocked, so threads asking meanwhile are not held up. Two of them may then compute the
        // same key, and the later insert replaces the earlier value.
        std::lock_guard guard(m_lock);
        if (const auto found = m_values.constFind(key); found != m_values.constEnd())
            return *found;
    }
    auto computed = compute();
    // A failure is returned but not stored, so the next call tries again.
    if (!computed)
        return computed;
    std::lock_guard guard(m_lock);
    m_values.insert(key, *computed);
    return computed;
}
