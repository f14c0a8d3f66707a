/*
 * Turns a document of a supported type into text by running converter programs as child processes
 * inside scratch folders. A conversion first tries the MarkItDown copies already present, then a
 * local tool picked by file extension, and last a private Python environment installed from
 * shipped wheels. Errors travel back as MarkItDownConversionError values and become a user-facing
 * note at the end. The converter's name and the "output was cut" flag travel in thread-local
 * variables instead, so a conversion and its report must stay on one thread. What is learned about
 * Python interpreters is kept for the whole process under a mutex, and a lock file lets one
 * process at a time build the private environment.
 */
#include "research/MarkItDownRunner.h"

#include <limits>
#include <utility>

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLockFile>
#include <QMutex>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include "app/AppPaths.h"
#include "app/TextFile.h"
#include "app/TextUnits.h"
#include "app/Uuid.h"
#include "app/VaultRelativePath.h"

namespace {

using Error = MarkItDownConversionError;

// At most this much of a converter's output file is read.
constexpr qint64 kConvertedFileLimit = 16LL * 1024 * 1024;
// pandoc's own heap limit (its runtime reserves address space up front, so no
// address-space limit can be set for it).
const QString kPandocHeapLimit = QStringLiteral("-M1024m");

// Used to label errors with "pandoc" rather than "/usr/bin/pandoc".
QString fileName(const QString &path)
{
    return QFileInfo(path).fileName();
}

// A stream's bytes as text: "" when they are not UTF-8. The kept tail of
// standard error may start inside a character, the kept head of standard
// output end inside one: such a cut piece is dropped first.
QString decodedOutput(QByteArray bytes)
{
    // UTF-8 continuation bytes have the bit form 10xxxxxx, which is what the mask tests. If the
    // kept tail starts with the last two bytes of a three-byte Chinese character, both are removed
    // and decoding begins at the next lead byte.
    while (!bytes.isEmpty() && (uchar(bytes.front()) & 0xC0) == 0x80)
        bytes.remove(0, 1);
    // The false says that these bytes may not be the whole stream, so a character split at the end
    // is dropped instead of making the decoding fail. The maximum as second argument means no
    // further length limit.
    auto prefix = TextFile::decodePrefix(TextFile::PrefixBytes{std::move(bytes), false},
                                         std::numeric_limits<qsizetype>::max());
    // Bytes that cannot be decoded and bytes that hold nothing both give "", so exitFailure treats
    // them alike and looks for its message elsewhere.
    return prefix ? TextUnits::trimmed(*prefix) : QString();
}

// Picks the most telling message available: standard error, then standard output, then the bare
// exit status. A tool that exits with 3 and prints nothing gives the label followed by "退出码 3".
Error exitFailure(const QString &label, const ChildProcess::Output &output)
{
    QString detail = decodedOutput(output.standardError);
    if (detail.isEmpty())
        detail = decodedOutput(output.standardOutput);
    if (detail.isEmpty())
        return Error::failed(label + QStringLiteral(" 退出码 ") + QString::number(output.exitStatus));
    return Error::failed(label + QStringLiteral("：") + detail);
}

// Set on the converting thread when an output file was read only in part;
// extractTextWithMarkItDown clears it before it starts and reports it.
thread_local bool t_convertedOutputCut = false;
// The converter of the conversion that last succeeded on this thread.
thread_local QString t_converterName;

// Whether an interpreter can import markitdown, by its resolved path: each
// is asked once a process (python, python3 and python3.11 linked to one
// program are one), and one whose conversion failed with "No module named"
// counts as without from then on.
QMutex g_pythonModulesMutex;
// Guarded by g_pythonModulesMutex, as is the table below, and keyed by resolvedProgram. A missing
// key means "not asked yet", which is different from a stored false.
QHash<QString, bool> g_pythonHasModule;
// Whether an interpreter is a Python 3.10+ for the private environment, the same way.
QHash<QString, bool> g_usableBasePython;

// canonicalFilePath follows symbolic links and is empty for a path that does not exist; the path
// as given then serves as the key. With python3 linked to python3.11 in /usr/bin, both spellings
// give /usr/bin/python3.11 and share one table entry.
QString resolvedProgram(const QString &program)
{
    const QString resolved = QFileInfo(program).canonicalFilePath();
    return resolved.isEmpty() ? program : resolved;
}

// Replaces an earlier answer, even a true one: the probe in hasMarkItDownModule looks the module
// up without importing it, so a failed import during a real conversion is the stronger evidence.
void rememberWithoutModule(const QString &python)
{
    QMutexLocker lock(&g_pythonModulesMutex);
    g_pythonHasModule.insert(resolvedProgram(python), false);
}

// At most 16 MiB of a converter's output file as strict UTF-8 (a character
// cut at that end dropped); none when missing or not UTF-8.
std::optional<QString> readConvertedFile(const QString &path)
{
    auto handle = TextFile::ReadHandle::open(path);
    if (!handle)
        return std::nullopt;
    auto bytes = handle->read(kConvertedFileLimit);
    if (!bytes)
        return std::nullopt;
    // A 20 MiB file yields at most 16 MiB of bytes, so it is not whole: the cut flag is raised and
    // a character split at the end is tolerated. A file of exactly 16 MiB is whole, and a broken
    // last character then makes the decoding fail.
    const bool whole = handle->size() <= bytes->size();
    if (!whole)
        t_convertedOutputCut = true;
    return TextFile::decodePrefix(TextFile::PrefixBytes{std::move(*bytes), whole},
                                  std::numeric_limits<qsizetype>::max());
}

// A converter can exit successfully and still write nothing useful. Treating blank text as an
// error lets convertWithMarkItDown go on to the next converter instead of accepting an empty
// result.
MarkItDownResult<QString> readConvertedText(const QString &path)
{
    auto text = readConvertedFile(path);
    if (!text || TextUnits::isBlank(*text))
        return unexpected(Error::of(Error::Kind::unreadableOutput));
    return *text;
}

// Splits PATH into folders, keeping the first of any repeats so that the search order is
// unchanged: "/usr/bin:/bin:/usr/bin" gives /usr/bin and /bin. Repeats are normal here, because
// markItDownProcessEnvironment puts fixed folders in front of the inherited PATH.
QStringList pathFolders(const QProcessEnvironment &environment)
{
    QStringList folders;
    for (const QString &folder : environment.value(QStringLiteral("PATH")).split(u':', Qt::SkipEmptyParts)) {
        if (!folders.contains(folder))
            folders.append(folder);
    }
    return folders;
}

// The isFile test is needed because folders usually carry the execute permission too. QFileInfo
// follows symbolic links, so a link to a program counts as one.
bool isExecutableFile(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

// The program `name` in the environment's search path; "" when none.
QString findProgram(const QString &name, const QProcessEnvironment &environment)
{
    // The folders are handed over explicitly so that the lookup follows the PATH built for the
    // child process. With an empty list, findExecutable would search this process's own PATH
    // instead.
    return QStandardPaths::findExecutable(name, pathFolders(environment));
}

// The converters write Chinese file and sheet names only under a UTF-8
// locale: a session without one (the C locale) gets C.UTF-8 for them.
QProcessEnvironment withUtf8Locale(QProcessEnvironment environment)
{
    // Follows the precedence of the C library: LC_ALL beats LC_CTYPE, which beats LANG, and an
    // empty value counts as unset. With LC_ALL=C and LANG=zh_CN.UTF-8 the effective locale is C,
    // so it has to be replaced.
    QString locale = environment.value(QStringLiteral("LC_ALL"));
    if (locale.isEmpty())
        locale = environment.value(QStringLiteral("LC_CTYPE"));
    if (locale.isEmpty())
        locale = environment.value(QStringLiteral("LANG"));
    const QString lower = locale.toLower();
    // LC_ALL is the variable to set because it overrides the other two; a new LANG would have no
    // effect next to an existing LC_CTYPE=C. Both spellings of UTF-8 are accepted, in upper or
    // lower case.
    if (!lower.contains(u"utf-8") && !lower.contains(u"utf8"))
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    return environment;
}

MarkItDownInvocation privateInvocation(QString label, QString program, MarkItDownInvocation::Kind kind,
                                       QProcessEnvironment environment)
{
    return MarkItDownInvocation{std::move(label), std::move(program), kind, std::move(environment)};
}

// Types that convertWithLinuxTools reads straight from the input file, with no program run.
const QSet<QString> &textExtensions()
{
    static const QSet<QString> set{QStringLiteral("csv"), QStringLiteral("json"), QStringLiteral("xml"),
                                   QStringLiteral("txt"), QStringLiteral("md")};
    return set;
}

// Types handed to text recognition. "heic" is supported in general but missing here, so without
// MarkItDown it has no local tool.
const QSet<QString> &pictureExtensions()
{
    static const QSet<QString> set{QStringLiteral("png"),  QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                   QStringLiteral("gif"),  QStringLiteral("webp"), QStringLiteral("tiff"),
                                   QStringLiteral("tif"),  QStringLiteral("bmp")};
    return set;
}

// pandoc's reader for each type it converts.
QString pandocReader(const QString &extension)
{
    static const QHash<QString, QString> readers{
        {QStringLiteral("docx"), QStringLiteral("docx")}, {QStringLiteral("epub"), QStringLiteral("epub")},
        {QStringLiteral("html"), QStringLiteral("html")}, {QStringLiteral("htm"), QStringLiteral("html")},
        {QStringLiteral("rtf"), QStringLiteral("rtf")},
    };
    // An extension that is not in the table gives "", which convertWithLinuxTools takes to mean
    // that pandoc is not the tool for it.
    return readers.value(extension);
}

// Selects the LibreOffice export format and what is done with the exported files; none means that
// LibreOffice is not used for the type.
enum class OfficeKind { none, text, spreadsheet, presentation };

// "docx" is absent because pandocReader covers it, while "doc" and "docm" go to LibreOffice.
OfficeKind officeKind(const QString &extension)
{
    static const QHash<QString, OfficeKind> kinds{
        {QStringLiteral("doc"), OfficeKind::text},          {QStringLiteral("docm"), OfficeKind::text},
        {QStringLiteral("xls"), OfficeKind::spreadsheet},   {QStringLiteral("xlsx"), OfficeKind::spreadsheet},
        {QStringLiteral("xlsm"), OfficeKind::spreadsheet},  {QStringLiteral("ppt"), OfficeKind::presentation},
        {QStringLiteral("pptx"), OfficeKind::presentation}, {QStringLiteral("pptm"), OfficeKind::presentation},
    };
    return kinds.value(extension, OfficeKind::none);
}

} // namespace

// The gate of extractTextWithMarkItDown: an extension outside this set is turned away before any
// program is looked for. Entries are lower case without the dot, so callers compare them with
// lowerPathExtension. Of these types, zip, msg and heic have no local tool and depend on
// MarkItDown alone.
const QSet<QString> &markItDownSupportedExtensions()
{
    static const QSet<QString> set{
        QStringLiteral("pdf"),  QStringLiteral("docx"), QStringLiteral("doc"),  QStringLiteral("pptx"),
        QStringLiteral("ppt"),  QStringLiteral("xlsx"), QStringLiteral("xls"),  QStringLiteral("docm"),
        QStringLiteral("pptm"), QStringLiteral("xlsm"), QStringLiteral("csv"),  QStringLiteral("json"),
        QStringLiteral("xml"),  QStringLiteral("html"), QStringLiteral("htm"),  QStringLiteral("rtf"),
        QStringLiteral("txt"),  QStringLiteral("md"),   QStringLiteral("epub"), QStringLiteral("zip"),
        QStringLiteral("msg"),  QStringLiteral("png"),  QStringLiteral("jpg"),  QStringLiteral("jpeg"),
        QStringLiteral("gif"),  QStringLiteral("heic"), QStringLiteral("webp"), QStringLiteral("tiff"),
        QStringLiteral("tif"),  QStringLiteral("bmp"),
    };
    return set;
}

// Run with "python -c", where sys.argv[0] is "-c", so the input is argv[1] and the output argv[2].
// convert_local is preferred where the installed package has it, since convert also accepts URLs.
// A result without text writes an empty file, which readConvertedText reports as an error. The
// encoding is named explicitly because readConvertedFile accepts strict UTF-8 and nothing else.
QString markItDownConversionScript()
{
    return QStringLiteral("import sys\n"
                          "from markitdown import MarkItDown\n"
                          "\n"
                          "converter = MarkItDown(enable_plugins=False)\n"
                          "if hasattr(converter, \"convert_local\"):\n"
                          "    result = converter.convert_local(sys.argv[1])\n"
                          "else:\n"
                          "    result = converter.convert(sys.argv[1])\n"
                          "text = getattr(result, \"text_content\", \"\") or \"\"\n"
                          "with open(sys.argv[2], \"w\", encoding=\"utf-8\") as handle:\n"
                          "    handle.write(text)");
}

// The command form becomes "markitdown <input> -o <output>", the interpreter form "python -c
// <script> <input> <output>". The child runs in a scratch folder, so both paths should be
// absolute, as runMarkItDownConversion passes them.
QStringList MarkItDownInvocation::arguments(const QString &input, const QString &output) const
{
    if (kind == Kind::command)
        return {input, QStringLiteral("-o"), output};
    return {QStringLiteral("-c"), markItDownConversionScript(), input, output};
}

// The meaning of text depends on the kind: a complete message for failed and fileSystem, a bare
// program name for converterMissing. The fixed sentences of the other kinds do not use it. There
// is no default label, so a compiler can warn when a new kind is left out.
QString MarkItDownConversionError::description() const
{
    switch (kind) {
    case Kind::failed:
    case Kind::fileSystem:
        return text;
    case Kind::unavailable:
        return QStringLiteral("未找到 markitdown 命令或 Python 模块");
    case Kind::pythonUnavailable:
        return QStringLiteral("没有找到可用于私有 MarkItDown 的 Python 3.10+");
    case Kind::timedOut:
        return QStringLiteral("MarkItDown 转换超时");
    case Kind::unreadableOutput:
        return QStringLiteral("MarkItDown 没有生成可读取的 Markdown");
    case Kind::converterMissing:
        return QStringLiteral("未找到转换程序：") + text;
    }
    return text;
}

// The two kinds that the user can cure by installing something get their own advice; the others
// reuse description.
QString markItDownFallbackDetail(const MarkItDownConversionError &error)
{
    switch (error.kind) {
    case Error::Kind::unavailable:
        return QStringLiteral("未检测到 MarkItDown，且 Norvelle 私有运行环境还没准备好。");
    case Error::Kind::pythonUnavailable:
        return QStringLiteral("没有找到 Python 3.10+，无法初始化 Norvelle 私有 MarkItDown。可先安装 Python 3.10+，或手动安装 ") +
               kMarkItDownPackage.toString();
    default:
        return error.description();
    }
}

// Tells "there was nothing to convert with" from "a converter ran and failed".
// convertWithMarkItDown uses the difference to choose which of two errors to report, and the
// fallback note passes it on to the caller.
bool isMarkItDownUnavailableError(const MarkItDownConversionError &error)
{
    return error.kind == Error::Kind::unavailable || error.kind == Error::Kind::pythonUnavailable ||
           error.kind == Error::Kind::converterMissing;
}

// The surroundings are read once, here, so a runner keeps working with the same environment and
// folders even if the process changes its own later.
MarkItDownRunner::MarkItDownRunner()
    : inheritedEnvironment(QProcessEnvironment::systemEnvironment())
    , homeFolder(QDir::homePath())
    , appSupportFolder(appSupportDirectory())
    , resourceRoots(resourceSearchRoots())
    , temporaryFolder(QDir::tempPath())
{}

// Holds the finished environment "venv", the staging folders and the lock file. Keeping them side
// by side makes the final move a rename within one folder.
QString MarkItDownRunner::managedFolder() const
{
    return QDir(appSupportFolder).filePath(QStringLiteral("ManagedMarkItDown"));
}

// Builds the environment the child processes get. PATH is ordered as the caller's extra folders,
// then the fixed ones, then the inherited entries, so an earlier group wins when a program exists
// in several.
QProcessEnvironment MarkItDownRunner::markItDownProcessEnvironment(const QStringList &extraFolders) const
{
    QStringList folders = extraFolders;
    if (fixedFolders) {
        folders += *fixedFolders;
    } else {
        // Where pip and the distribution put programs on Linux.
        folders << homeFolder + QStringLiteral("/.local/bin") << QStringLiteral("/usr/local/bin")
                << QStringLiteral("/usr/bin") << QStringLiteral("/bin") << QStringLiteral("/usr/sbin")
                << QStringLiteral("/sbin");
    }
    // Split without dropping empty parts: an empty PATH entry means the current folder, and the
    // loop below removes it together with the relative ones.
    folders += inheritedEnvironment.value(QStringLiteral("PATH")).split(u':');
    // A relative entry would be looked up from the child's working folder,
    // where the file being converted may have put anything.
    QStringList kept;
    for (const QString &folder : std::as_const(folders)) {
        if (!folder.isEmpty() && QDir::isAbsolutePath(folder))
            kept.append(folder);
    }
    QProcessEnvironment environment = inheritedEnvironment;
    environment.insert(QStringLiteral("PATH"), kept.join(u':'));
    // Makes Python write UTF-8 to its pipes whatever the locale is, which decodedOutput needs to
    // turn its messages into text.
    environment.insert(QStringLiteral("PYTHONIOENCODING"), QStringLiteral("utf-8"));
    return environment;
}

// The folder counts before the version: with PATH "/usr/bin:/bin", /usr/bin/python comes ahead of
// /bin/python3.13, and newer names come first just within one folder. The paths are merely
// composed, so callers must check that a program is there.
QStringList MarkItDownRunner::pythonCandidatePaths(const QProcessEnvironment &environment)
{
    static const QStringList names{QStringLiteral("python3.13"), QStringLiteral("python3.12"),
                                   QStringLiteral("python3.11"), QStringLiteral("python3.10"),
                                   QStringLiteral("python3"),    QStringLiteral("python")};
    QStringList paths;
    for (const QString &folder : pathFolders(environment)) {
        for (const QString &name : names)
            paths.append(QDir(folder).filePath(name));
    }
    return paths;
}

// Lists the commands first and the interpreters after them, in PATH order, without running
// anything. An interpreter in this list is a mere possibility until hasMarkItDownModule has
// confirmed it. Paths are compared as spelled, so two links to one interpreter both appear.
QList<MarkItDownInvocation> MarkItDownRunner::discoveredMarkItDownInvocations() const
{
    const QProcessEnvironment environment = markItDownProcessEnvironment({});
    QList<MarkItDownInvocation> found;
    QStringList seen;
    for (const QString &folder : pathFolders(environment)) {
        const QString command = QDir(folder).filePath(QStringLiteral("markitdown"));
        if (!seen.contains(command) && isExecutableFile(command)) {
            seen.append(command);
            found.append(privateInvocation(command, command, MarkItDownInvocation::Kind::command, environment));
        }
    }
    // Installing MarkItDown puts its command on the search path: without
    // one there is no MarkItDown, and no interpreter is worth asking.
    if (found.isEmpty())
        return found;
    for (const QString &python : pythonCandidatePaths(environment)) {
        if (!seen.contains(python) && isExecutableFile(python)) {
            seen.append(python);
            found.append(privateInvocation(python + QStringLiteral(" -m markitdown"), python,
                                           MarkItDownInvocation::Kind::pythonInterpreter, environment));
        }
    }
    return found;
}

// find_spec locates the package without importing it, which keeps the question cheap. Exit status
// 0 means found; 3, or another failure such as a crash, counts as not found.
bool MarkItDownRunner::hasMarkItDownModule(const MarkItDownInvocation &interpreter) const
{
    const QString resolved = resolvedProgram(interpreter.program);
    {
        // The lock covers the table lookup and is released before the child starts, so a slow
        // probe does not hold up other threads. Two threads may therefore ask the same interpreter
        // at once; the later answer is stored over the earlier one.
        QMutexLocker lock(&g_pythonModulesMutex);
        if (const auto known = g_pythonHasModule.constFind(resolved); known != g_pythonHasModule.cend())
            return *known;
    }
    QTemporaryDir folder(temporaryFolder + QStringLiteral("/norvelle-markitdown-XXXXXX"));
    // This false is not stored: a missing scratch folder says nothing about the interpreter.
    if (!folder.isValid())
        return false;
    ChildProcess::Options options;
    options.environment = interpreter.environment;
    // With "-c" Python searches its working folder for modules first. A new, empty folder keeps a
    // stray markitdown.py elsewhere from being mistaken for the package.
    options.workingDirectory = folder.path();
    options.outputLimit = ChildProcess::kConverterOutputLimit;
    const auto run = ChildProcess::run(
        interpreter.program,
        {QStringLiteral("-c"),
         QStringLiteral("import importlib.util, sys; sys.exit(0 if importlib.util.find_spec('markitdown') else 3)")},
        probeTimeLimit, options);
    const bool has = run && run->succeeded();
    // A probe that timed out says nothing about the module: asked again next time.
    if (run || run.error().code != AppError::Code::TimedOut) {
        QMutexLocker lock(&g_pythonModulesMutex);
        g_pythonHasModule.insert(resolved, has);
    }
    return has;
}

// Used on the staging folder while it is being built and on the finished environment, so it takes
// the folder as an argument. Existence alone is not enough; the file must be executable.
MarkItDownResult<QString> MarkItDownRunner::venvPython(const QString &folder)
{
    for (const QString &name : {QStringLiteral("bin/python3"), QStringLiteral("bin/python")}) {
        const QString path = QDir(folder).filePath(name);
        if (isExecutableFile(path))
            return path;
    }
    return unexpected(Error::of(Error::Kind::pythonUnavailable));
}

// Decides whether the private environment is ready by looking at files, without running it. That
// is enough because preparePrivateMarkItDown gives the folder its name "venv" after the
// installation has succeeded, so a half-finished one is not found here.
std::optional<MarkItDownInvocation> MarkItDownRunner::privateMarkItDownInvocation() const
{
    const QString venv = QDir(managedFolder()).filePath(QStringLiteral("venv"));
    // The environment's own bin folder leads PATH, so a program started by name from within the
    // conversion is taken from there first.
    const QProcessEnvironment environment = markItDownProcessEnvironment({venv + QStringLiteral("/bin")});
    // The interpreter comes first: pip writes the staging folder's path into
    // the command's first line, and the environment is moved after it was
    // built, so only the interpreter still runs from its final place.
    if (const auto python = venvPython(venv))
        return privateInvocation(QStringLiteral("Norvelle 私有 Python -m markitdown"), *python,
                                 MarkItDownInvocation::Kind::pythonInterpreter, environment);
    const QString command = venv + QStringLiteral("/bin/markitdown");
    if (isExecutableFile(command))
        return privateInvocation(QStringLiteral("Norvelle 私有 MarkItDown"), command,
                                 MarkItDownInvocation::Kind::command, environment);
    return std::nullopt;
}

// The order is the order of trying: the private environment first, then what the machine has. An
// interpreter still has to pass hasMarkItDownModule before it is used.
QList<MarkItDownInvocation> MarkItDownRunner::markItDownCandidates() const
{
    QList<MarkItDownInvocation> candidates;
    if (auto ready = privateMarkItDownInvocation())
        candidates.append(*ready);
    candidates += discoveredMarkItDownInvocations();
    return candidates;
}

// Asks the interpreter itself for its version, because names such as "python3" do not tell it. A
// scratch folder that cannot be made, a failed run and an unexpected answer all count as not
// usable.
bool MarkItDownRunner::isUsableBasePython(const QString &python, const QProcessEnvironment &environment) const
{
    QTemporaryDir folder(temporaryFolder + QStringLiteral("/norvelle-markitdown-XXXXXX"));
    if (!folder.isValid())
        return false;
    ChildProcess::Options options;
    options.environment = environment;
    options.workingDirectory = folder.path();
    options.outputLimit = ChildProcess::kConverterOutputLimit;
    const auto run = ChildProcess::run(
        python,
        {QStringLiteral("-c"), QStringLiteral("import sys; print(f'{sys.version_info.major}.{sys.version_info.minor}')")},
        probeTimeLimit, options);
    if (!run || !run->succeeded())
        return false;
    // print ends its line with a newline that the digit check below would reject, so this relies
    // on decodedOutput trimming the text. "3.11" then gives the parts "3" and "11".
    const QStringList parts = decodedOutput(run->standardOutput).split(u'.', Qt::SkipEmptyParts);
    if (parts.size() < 2)
        return false;
    // Accepts one to six ASCII digits, so toInt cannot overflow and signs or letters are refused.
    const auto number = [](const QString &part) -> std::optional<int> {
        if (part.isEmpty() || part.size() > 6)
            return std::nullopt;
        for (const QChar ch : part) {
            if (ch < u'0' || ch > u'9')
                return std::nullopt;
        }
        return part.toInt();
    };
    const auto major = number(parts[0]);
    const auto minor = number(parts[1]);
    // Compared as numbers, because as text "3.10" would sort before "3.9". 3.10 passes since 10 >
    // 9, 3.9 fails, and a major version of 4 would pass with any minor.
    return major && minor && (*major > 3 || (*major == 3 && *minor > 9));
}

// Returns the first usable interpreter in the order of pythonCandidatePaths, so an early 3.10 is
// taken even if a 3.13 lies in a later folder. The path is returned as it was found, not resolved;
// the resolved form serves as the key.
MarkItDownResult<QString> MarkItDownRunner::locateBasePython(const QProcessEnvironment &environment) const
{
    QStringList tried;
    for (const QString &python : pythonCandidatePaths(environment)) {
        if (!isExecutableFile(python))
            continue;
        // python3 and python3.11 linked to one program are asked once, and
        // each program once a process.
        const QString resolved = resolvedProgram(python);
        if (tried.contains(resolved))
            continue;
        tried.append(resolved);
        // Three states: empty for not asked in this process, otherwise the remembered answer. The
        // inner scope frees the mutex before isUsableBasePython runs a child process, and the
        // mutex is taken again to store the result.
        std::optional<bool> usable;
        {
            QMutexLocker lock(&g_pythonModulesMutex);
            if (const auto known = g_usableBasePython.constFind(resolved); known != g_usableBasePython.cend())
                usable = *known;
        }
        if (!usable) {
            usable = isUsableBasePython(python, environment);
            QMutexLocker lock(&g_pythonModulesMutex);
            g_usableBasePython.insert(resolved, *usable);
        }
        if (*usable)
            return python;
    }
    return unexpected(Error::of(Error::Kind::pythonUnavailable));
}

// A folder without a single wheel counts as absent, so an empty resource folder does not set off a
// preparation that is bound to fail.
std::optional<QString> MarkItDownRunner::offlineWheelsFolder() const
{
    const auto folder = locateBundledResource(QStringLiteral("markitdown-wheels"),
                                              {QStringLiteral("Tools"), QStringLiteral("Resources/Tools")},
                                              resourceRoots);
    if (!folder)
        return std::nullopt;
    const QDir dir(*folder);
    if (!dir.exists())
        return std::nullopt;
    for (const QString &entry : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (lowerPathExtension(entry) == u"whl")
            return folder;
    }
    return std::nullopt;
}

// Runs one step of the preparation and folds its three ways of failing into one error: a timeout,
// a program that could not be run, and an exit status that is not a success. The label names the
// step in the message, so the user can see which one went wrong.
MarkItDownResult<ChildProcess::Output>
MarkItDownRunner::runInstallStep(const QString &program, const QStringList &arguments,
                                 const QProcessEnvironment &environment, const QString &label,
                                 std::chrono::milliseconds limit, const QString &workingFolder) const
{
    ChildProcess::Options options;
    options.environment = environment;
    options.workingDirectory = workingFolder;
    options.outputLimit = ChildProcess::kConverterOutputLimit;
    auto run = ChildProcess::run(program, arguments, limit, options);
    if (!run) {
        if (run.error().code == AppError::Code::TimedOut)
            return unexpected(Error::failed(label + QStringLiteral(" 超时")));
        return unexpected(Error::failed(run.error().message));
    }
    if (!run->succeeded())
        return unexpected(exitFailure(label, *run));
    return std::move(*run);
}

// The interpreter passed in must be the new environment's own, because pip installs for the Python
// that runs it. With --no-index, the wheels folder has to hold the dependencies as well as the
// package, or pip fails. --no-input keeps it from waiting for an answer nobody can give.
MarkItDownResult<void> MarkItDownRunner::installMarkItDownPackage(const QString &python,
                                                                  const QProcessEnvironment &environment,
                                                                  const QString &wheels,
                                                                  const QString &workingFolder) const
{
    // Only the shipped wheels: nothing is fetched from a package index.
    const auto step = runInstallStep(
        python,
        {QStringLiteral("-m"), QStringLiteral("pip"), QStringLiteral("install"),
         QStringLiteral("--disable-pip-version-check"), QStringLiteral("--no-input"), QStringLiteral("--no-index"),
         QStringLiteral("--find-links"), wheels, kMarkItDownPackage.toString()},
        environment, QStringLiteral("安装 Norvelle 内置 MarkItDown 离线包"), installTimeLimit, workingFolder);
    if (!step)
        return unexpected(step.error());
    return {};
}

// Checks for a ready environment twice: once without the lock, so the usual case costs no waiting,
// and again after getting it, since another process may have finished in between. The lock file is
// released when this method returns, after the preparation is done.
MarkItDownResult<MarkItDownInvocation> MarkItDownRunner::ensurePrivateMarkItDown() const
{
    if (auto ready = privateMarkItDownInvocation())
        return *ready;
    // Nothing to prepare from: no folder is made, no Python asked.
    if (!offlineWheelsFolder())
        return unexpected(Error::of(Error::Kind::unavailable));
    const QString managed = managedFolder();
    if (!QDir().mkpath(managed))
        return unexpected(Error{Error::Kind::fileSystem, QStringLiteral("无法创建文件夹“%1”").arg(managed)});
    // One preparation at a time; the one that waited finds the environment
    // the other one made, so a ready environment is never replaced.
    QLockFile lock(QDir(managed).filePath(QStringLiteral("prepare.lock")));
    // Zero turns off the rule that a lock counts as abandoned after a certain age, 30 seconds by
    // default in Qt. An installation can take longer than that and must not lose its lock to a
    // second process.
    lock.setStaleLockTime(0);
    // tryLock takes milliseconds as an int, and a negative number means waiting without end. The
    // cap stops a very large setting from wrapping to a negative one; it lies at 2147483647 ms,
    // nearly 25 days.
    if (!lock.tryLock(int(std::min<qint64>(prepareLockWait.count(), std::numeric_limits<int>::max()))))
        return unexpected(Error::failed(QStringLiteral("另一个 Norvelle 私有 MarkItDown 准备仍未结束")));
    if (auto ready = privateMarkItDownInvocation())
        return *ready;
    return preparePrivateMarkItDown();
}

// Expects the caller to hold the preparation lock. Everything is built in a staging folder and
// renamed at the end, so a step that fails or a process that dies midway leaves nothing that
// privateMarkItDownInvocation would take for a ready environment.
MarkItDownResult<MarkItDownInvocation> MarkItDownRunner::preparePrivateMarkItDown() const
{
    const QString managed = managedFolder();
    const QProcessEnvironment environment = markItDownProcessEnvironment({});
    // Without shipped wheels nothing can be prepared: no Python is asked.
    const auto wheels = offlineWheelsFolder();
    if (!wheels)
        return unexpected(Error::of(Error::Kind::unavailable));
    const auto python = locateBasePython(environment);
    if (!python)
        return unexpected(python.error());

    // The random part keeps a folder left by an interrupted preparation from colliding with this
    // one. It must exist before the first step, which uses it as working folder; venv accepts a
    // target folder that is already there.
    const QString staging = QDir(managed).filePath(QStringLiteral("venv.installing-") + newUpperUuidString());
    if (!QDir().mkpath(staging))
        return unexpected(Error{Error::Kind::fileSystem, QStringLiteral("无法创建文件夹“%1”").arg(staging)});
    // Called on failures before the rename, while the staging folder is still of no use to
    // anybody.
    const auto removeStaging = [&staging] { QDir(staging).removeRecursively(); };
    // Every step works inside the staging folder: a module file in the
    // program's working folder never shadows the interpreter's own.
    if (const auto made = runInstallStep(*python, {QStringLiteral("-m"), QStringLiteral("venv"), staging}, environment,
                                         QStringLiteral("创建 Norvelle 私有 MarkItDown 环境"), installTimeLimit, staging);
        !made) {
        removeStaging();
        return unexpected(made.error());
    }
    // From here on the staging environment's interpreter is used, not the base one, so that the
    // package lands inside the environment.
    const auto venvInterpreter = venvPython(staging);
    if (!venvInterpreter) {
        removeStaging();
        return unexpected(venvInterpreter.error());
    }
    if (const auto installed = installMarkItDownPackage(*venvInterpreter, environment, *wheels, staging); !installed) {
        removeStaging();
        return unexpected(installed.error());
    }
    // Under the lock and not ready: nothing converts with what is there.
    const QString venv = QDir(managed).filePath(QStringLiteral("venv"));
    // The rename does not replace an existing folder, so the remains of an unusable environment
    // have to go first.
    if (QFileInfo::exists(venv))
        QDir(venv).removeRecursively();
    if (!QDir().rename(staging, venv))
        return unexpected(Error{Error::Kind::fileSystem, QStringLiteral("无法启用 Norvelle 私有 MarkItDown 环境“%1”").arg(venv)});
    // Looked up again so that the returned invocation carries the final paths; the staging path
    // held by venvInterpreter is no longer valid after the rename.
    if (auto ready = privateMarkItDownInvocation())
        return *ready;
    return unexpected(Error::failed(QStringLiteral("Norvelle 私有 MarkItDown 安装完成后仍不可执行")));
}

// Unlike runInstallStep, a program that ran and exited with a failure is returned as a value, so
// callers must check succeeded themselves. runMarkItDownConversion needs this to read standard
// error. A memoryLimit of 0 is passed where no address-space limit is wanted, as for pandoc.
MarkItDownResult<ChildProcess::Output> MarkItDownRunner::runConverter(const QString &program,
                                                                      const QStringList &arguments,
                                                                      const QProcessEnvironment &environment,
                                                                      const QString &workingFolder, qint64 memoryLimit,
                                                                      qint64 fileSizeLimit) const
{
    ChildProcess::Options options;
    options.environment = environment;
    options.workingDirectory = workingFolder;
    options.outputLimit = ChildProcess::kConverterOutputLimit;
    options.memoryLimitBytes = memoryLimit;
    options.fileSizeLimitBytes = fileSizeLimit;
    auto run = ChildProcess::run(program, arguments, conversionTimeLimit, options);
    if (!run) {
        if (run.error().code == AppError::Code::TimedOut)
            return unexpected(Error::of(Error::Kind::timedOut));
        return unexpected(Error::failed(run.error().message));
    }
    return std::move(*run);
}

// Runs one MarkItDown invocation in a folder of its own. The folder and the output file vanish
// when the method returns, so the text is read into memory in the return statement, before that
// happens.
MarkItDownResult<QString> MarkItDownRunner::runMarkItDownConversion(const MarkItDownInvocation &invocation,
                                                                    const QString &input) const
{
    QTemporaryDir folder(temporaryFolder + QStringLiteral("/norvelle-markitdown-XXXXXX"));
    if (!folder.isValid())
        return unexpected(Error{Error::Kind::fileSystem, QStringLiteral("无法创建临时文件夹：") + folder.errorString()});
    const QString output = folder.filePath(QStringLiteral("converted.md"));
    const auto run = runConverter(invocation.program,
                                  invocation.arguments(QFileInfo(input).absoluteFilePath(), output),
                                  invocation.environment, folder.path(), 0);
    if (!run)
        return unexpected(run.error());
    if (!run->succeeded()) {
        // Checked for interpreters alone, because a markitdown command has no entry in the table.
        // Later conversions in this process then skip this interpreter without running it.
        if (invocation.kind == MarkItDownInvocation::Kind::pythonInterpreter &&
            run->standardError.contains("No module named"))
            rememberWithoutModule(invocation.program);
        return unexpected(exitFailure(invocation.label, *run));
    }
    t_converterName = QStringLiteral("MarkItDown");
    return readConvertedText(output);
}

// Has three outcomes: an empty optional when no local tool exists for the type, an error when
// there is one but it is missing or failed, and the text. The caller treats the first as no
// opinion and keeps the second to report if nothing else works.
std::optional<MarkItDownResult<QString>> MarkItDownRunner::convertWithLinuxTools(const QString &path) const
{
    const QString extension = lowerPathExtension(path);
    const QString input = QFileInfo(path).absoluteFilePath();
    // Read directly under the same limits as converter output: up to 16 MiB and strict UTF-8. A
    // CSV file in another encoding therefore ends as unreadableOutput, and the caller goes on to
    // the private environment.
    if (textExtensions().contains(extension)) {
        t_converterName = QStringLiteral("本地文本读取");
        return readConvertedText(input);
    }
    if (pictureExtensions().contains(extension)) {
        t_converterName = QStringLiteral("Tesseract");
        if (!looksLikeRecognizablePicture(input))
            return unexpected(Error::of(Error::Kind::unreadableOutput));
        // Two different failures: no value means that text recognition is not available, an empty
        // string that it ran and found no text. The first is a missing converter, the second an
        // unreadable output.
        const auto text = extractor.recognizedTextOrUnavailable(input);
        if (!text)
            return unexpected(Error{Error::Kind::converterMissing, QStringLiteral("tesseract")});
        if (text->isEmpty())
            return unexpected(Error::of(Error::Kind::unreadableOutput));
        return *text;
    }

    const QString reader = pandocReader(extension);
    const OfficeKind office = officeKind(extension);
    // Reached by zip, msg and heic among the supported types.
    if (extension != u"pdf" && reader.isEmpty() && office == OfficeKind::none)
        return std::nullopt;

    const QProcessEnvironment environment = withUtf8Locale(markItDownProcessEnvironment({}));
    // The reader is tested before the office kind, so LibreOffice is left with the types that
    // neither pdftotext nor pandoc takes. The name also goes into the converterMissing error,
    // which tells the user what to install.
    const QString programName = extension == u"pdf" ? QStringLiteral("pdftotext")
                                : !reader.isEmpty() ? QStringLiteral("pandoc")
                                                    : QStringLiteral("soffice");
    const QString program = findProgram(programName, environment);
    if (program.isEmpty())
        return unexpected(Error{Error::Kind::converterMissing, programName});
    t_converterName = programName == u"soffice" ? QStringLiteral("LibreOffice") : programName;
    QTemporaryDir folder(temporaryFolder + QStringLiteral("/norvelle-markitdown-XXXXXX"));
    if (!folder.isValid())
        return unexpected(Error{Error::Kind::fileSystem, QStringLiteral("无法创建临时文件夹：") + folder.errorString()});
    const QString output = folder.filePath(QStringLiteral("converted.md"));
    // Shared by the three programs. An empty toolEnvironment stands for the common one, which only
    // the LibreOffice call replaces. The captured scratch folder is the working folder, so
    // relative files written by a tool are deleted with it.
    const auto convert = [&](const QString &tool, const QStringList &arguments, qint64 memoryLimit,
                             const QProcessEnvironment &toolEnvironment = {},
                             qint64 fileSizeLimit = 0) -> MarkItDownResult<void> {
        const auto run = runConverter(tool, arguments, toolEnvironment.isEmpty() ? environment : toolEnvironment,
                                      folder.path(), memoryLimit, fileSizeLimit);
        if (!run)
            return unexpected(run.error());
        if (!run->succeeded())
            return unexpected(exitFailure(fileName(tool), *run));
        return {};
    };
    // Serves a PDF input and also the PDF that LibreOffice makes from a presentation. -enc UTF-8
    // is required because readConvertedFile accepts no other encoding.
    const auto pdfText = [&](const QString &tool, const QString &pdf) -> MarkItDownResult<QString> {
        if (const auto done = convert(tool, {QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, output},
                                      extractor.rendererMemoryLimitBytes);
            !done)
            return unexpected(done.error());
        return readConvertedText(output);
    };

    if (extension == u"pdf")
        return pdfText(program, input);
    // +RTS and -RTS enclose options for pandoc's Haskell runtime, here the heap limit that stands
    // in for the address-space limit of 0. --wrap=none keeps a paragraph on one line, and "--"
    // ends the options so that the input is taken as a file name.
    if (!reader.isEmpty()) {
        // --sandbox: the document cannot make pandoc read other files.
        if (const auto done = convert(program,
                                      {QStringLiteral("+RTS"), kPandocHeapLimit, QStringLiteral("-RTS"),
                                       QStringLiteral("--sandbox"), QStringLiteral("-f"), reader, QStringLiteral("-t"),
                                       QStringLiteral("plain"), QStringLiteral("--wrap=none"), QStringLiteral("-o"),
                                       output, QStringLiteral("--"), input},
                                      0);
            !done)
            return unexpected(done.error());
        return readConvertedText(output);
    }

    // LibreOffice with a profile of its own in the scratch folder, so it
    // neither meets a running office nor leaves anything behind; its own
    // scratch files go there too (never into the system's temporary folder),
    // and it runs with an address-space limit and a bound on each file it
    // writes. The whole folder goes with the conversion.
    const QString outFolder = folder.filePath(QStringLiteral("out"));
    const QString officeTemporary = folder.filePath(QStringLiteral("tmp"));
    // The out folder is kept apart from the profile and the temporary files, so that whatever lies
    // in it after the run is a conversion result.
    QDir().mkpath(outFolder);
    QDir().mkpath(officeTemporary);
    QProcessEnvironment officeEnvironment = environment;
    // Programs and libraries differ in which of these variables they read, so all three point to
    // the same folder.
    for (const QString &name : {QStringLiteral("TMPDIR"), QStringLiteral("TMP"), QStringLiteral("TEMP")})
        officeEnvironment.insert(name, officeTemporary);
    // The part before the first colon is the extension of the exported file, the rest names the
    // filter and its options. A presentation is exported as PDF, which pdfText turns into text in
    // a second step.
    const QString filter = office == OfficeKind::text ? QStringLiteral("txt:Text (encoded):UTF8")
                           : office == OfficeKind::spreadsheet
                               ? QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1")
                               : QStringLiteral("pdf");
    // UserInstallation takes a URL, not a path, so the profile folder is given as an encoded file
    // URL; a space in the temporary path becomes %20.
    const QStringList arguments{
        QStringLiteral("--headless"),
        QStringLiteral("--norestore"),
        QStringLiteral("--nologo"),
        QStringLiteral("--nolockcheck"),
        QStringLiteral("-env:UserInstallation=") +
            QUrl::fromLocalFile(folder.filePath(QStringLiteral("profile"))).toString(QUrl::FullyEncoded),
        QStringLiteral("--convert-to"),
        filter,
        QStringLiteral("--outdir"),
        outFolder,
        input};
    if (const auto done =
            convert(program, arguments, officeMemoryLimitBytes, officeEnvironment, officeFileSizeLimitBytes);
        !done)
        return unexpected(done.error());
    // A successful exit is not taken as proof of a result: an empty folder is reported as
    // unreadable output. Sorting by name makes the order repeatable, so sheets follow their names
    // and not their places in the workbook.
    const QFileInfoList produced = QDir(outFolder).entryInfoList(QDir::Files, QDir::Name);
    if (produced.isEmpty())
        return unexpected(Error::of(Error::Kind::unreadableOutput));
    if (office == OfficeKind::presentation) {
        const QString pdftotext = findProgram(QStringLiteral("pdftotext"), environment);
        if (pdftotext.isEmpty())
            return unexpected(Error{Error::Kind::converterMissing, QStringLiteral("pdftotext")});
        t_converterName = QStringLiteral("LibreOffice + pdftotext");
        return pdfText(pdftotext, produced.first().absoluteFilePath());
    }
    if (office == OfficeKind::text)
        return readConvertedText(produced.first().absoluteFilePath());
    // One CSV per sheet, named "<file>-<sheet>.csv".
    const QString base = QFileInfo(input).completeBaseName() + u'-';
    QStringList sheets;
    for (const QFileInfo &file : produced) {
        const auto text = readConvertedFile(file.absoluteFilePath());
        // An empty or undecodable sheet is left out rather than failing the workbook; the error
        // comes when no sheet remains.
        if (!text || TextUnits::isBlank(*text))
            continue;
        QString sheet = file.completeBaseName();
        if (sheet.startsWith(base) && produced.size() > 1)
            sheet = sheet.mid(base.size());
        // The count includes skipped sheets, so a workbook with one filled and one blank sheet
        // still gets a heading. A single exported file has none.
        sheets.append(produced.size() > 1 ? QStringLiteral("## ") + sheet + QStringLiteral("\n\n") + *text : *text);
    }
    if (sheets.isEmpty())
        return unexpected(Error::of(Error::Kind::unreadableOutput));
    return sheets.join(QStringLiteral("\n\n"));
}

// Goes from the cheapest source to the dearest: MarkItDown already present, the machine's own
// tools, then installing the private environment and trying once more. After a successful
// installation, later calls find that environment as their first candidate.
MarkItDownResult<QString> MarkItDownRunner::convertWithMarkItDown(const QString &path) const
{
    // A FIFO or device would hold every converter until its limit.
    if (auto handle = TextFile::ReadHandle::open(path); !handle)
        return unexpected(Error::failed(handle.error().message));
    // The error of a failed candidate is dropped and the next one tried; the first text obtained
    // ends the search.
    for (const MarkItDownInvocation &candidate : markItDownCandidates()) {
        if (candidate.kind == MarkItDownInvocation::Kind::pythonInterpreter && !hasMarkItDownModule(candidate))
            continue;
        if (auto text = runMarkItDownConversion(candidate, path))
            return text;
    }
    std::optional<Error> toolError;
    // Two layers: the optional tells whether a local tool exists for the type, the result inside
    // it whether that tool succeeded. An error is kept, not returned, because the private
    // environment may still manage the file.
    if (auto converted = convertWithLinuxTools(path)) {
        if (*converted)
            return std::move(*converted);
        toolError = converted->error();
    }
    const auto prepared = ensurePrivateMarkItDown();
    if (!prepared) {
        // Nothing to prepare: what the machine's converter said tells more.
        if (toolError && isMarkItDownUnavailableError(prepared.error()))
            return unexpected(*toolError);
        return unexpected(prepared.error());
    }
    return runMarkItDownConversion(*prepared, path);
}

// Wraps the outcome for callers: the default attempt for an unsupported extension, otherwise
// success with text or failure with a note. The text is trimmed first and then limited.
MarkItDownExtractionAttempt MarkItDownRunner::extractTextWithMarkItDown(const QString &path,
                                                                        std::optional<qsizetype> characterLimit) const
{
    if (!markItDownSupportedExtensions().contains(lowerPathExtension(path)))
        return {};
    // Thread-local values outlive a call, so what an earlier conversion on this thread left behind
    // must be cleared before the next one starts.
    t_convertedOutputCut = false;
    t_converterName.clear();
    const auto converted = convertWithMarkItDown(path);
    // Read and cleared in one step, so that nothing is left for the next conversion on this
    // thread.
    const bool outputCut = std::exchange(t_convertedOutputCut, false);
    const QString converter = std::exchange(t_converterName, QString());
    // Stands for a conversion that succeeded but leaves no text, for instance after a character
    // limit of 0; a failed conversion replaces it below.
    Error error = Error::of(Error::Kind::unreadableOutput);
    if (converted) {
        // Lengths are compared with the trimmed text, so removed white space does not count as a
        // cut. A text of 250 letters limited to 100 is reported as cut, as is one whose output
        // file was too large to read fully.
        const QString whole = TextUnits::trimmed(*converted);
        const QString text = characterLimit ? TextUnits::graphemePrefix(whole, *characterLimit) : whole;
        if (!text.isEmpty())
            return {MarkItDownExtractionAttempt::Kind::success,
                    text,
                    {},
                    outputCut || text.size() < whole.size(),
                    converter.isEmpty() ? QStringLiteral("MarkItDown") : converter};
    } else {
        error = converted.error();
    }
    return {MarkItDownExtractionAttempt::Kind::failed, {},
            MarkItDownFallbackNote{markItDownFallbackDetail(error), isMarkItDownUnavailableError(error)}};
}

// Predicts which message fits before the conversion starts. The wheels folder is searched last,
// when neither a private nor an installed MarkItDown has been found.
QString MarkItDownRunner::markItDownProgressStatus(const QString &path) const
{
    const QString name = lastPathComponent(path);
    // File-system checks only (the main thread asks): a preparation follows
    // only where wheels are shipped and no MarkItDown is there yet.
    if (!privateMarkItDownInvocation() && discoveredMarkItDownInvocations().isEmpty() && offlineWheelsFolder())
        return QStringLiteral("首次使用，正在准备 Norvelle 私有 MarkItDown：") + name;
    return QStringLiteral("MarkItDown 正在转换 ") + name + QStringLiteral("...");
}

// Makes a new runner each time, so the environment and folders are read afresh, while the answers
// about interpreters persist because they belong to the process.
MarkItDownExtractionAttempt extractTextWithMarkItDown(const QString &path, std::optional<qsizetype> characterLimit)
{
    return MarkItDownRunner().extractTextWithMarkItDown(path, characterLimit);
}

QString markItDownProgressStatus(const QString &path)
{
    return MarkItDownRunner().markItDownProgressStatus(path);
}
