#pragma once

#include <chrono>
#include <optional>

#include <QList>
#include <QProcessEnvironment>
#include <QSet>
#include <QString>
#include <QStringList>

#include "app/Expected.h"
#include "platform/ChildProcess.h"
#include "research/LocalTextExtraction.h"

// Research files in office and document formats turned into text by a
// converter in a child process: a MarkItDown the writer installed (on the
// search path, or Norvelle's private Python environment, which is prepared
// only from wheels shipped with the program: nothing is downloaded), then
// the machine's own converters (pdftotext, pandoc, LibreOffice, the text
// recogniser). Every child gets an argument list, an exact environment, a
// fresh working folder of its own, a time limit (its process group is
// killed) and bounded output. Blocking, possibly for minutes: call it off the
// main thread. Any thread; two conversions may run at once.

// The lower-case extensions a conversion is tried for (30).
const QSet<QString> &markItDownSupportedExtensions();

inline constexpr QStringView kMarkItDownPackage = u"markitdown[pdf,docx,pptx,xlsx,xls,outlook]==0.1.5";

// The Python script an interpreter runs with "-c": converts argv[1], writes argv[2].
QString markItDownConversionScript();

// One way to run MarkItDown.
struct MarkItDownInvocation {
    enum class Kind { command, pythonInterpreter };
    QString label;
    QString program;
    Kind kind = Kind::command;
    QProcessEnvironment environment;

    // command: input, "-o", output; interpreter: "-c", the script, input, output.
    QStringList arguments(const QString &input, const QString &output) const;
};

struct MarkItDownConversionError {
    enum class Kind {
        failed,            // the text says what
        unavailable,       // no MarkItDown and no private environment to be had
        pythonUnavailable, // no Python 3.10+ for the private environment
        timedOut,
        unreadableOutput,
        converterMissing,  // the machine's converter for the type is not installed; text: the program
        fileSystem,        // a folder could not be made; text: the reason
    };
    Kind kind = Kind::failed;
    QString text;

    static MarkItDownConversionError failed(QString text) { return {Kind::failed, std::move(text)}; }
    static MarkItDownConversionError of(Kind kind) { return {kind, {}}; }
    QString description() const;
};

template <typename T>
using MarkItDownResult = Expected<T, MarkItDownConversionError>;

// Why no converter delivered: the note a research card keeps.
struct MarkItDownFallbackNote {
    QString detail;
    // True when nothing could convert the file at all (rather than failing on it).
    bool unavailable = false;
    friend bool operator==(const MarkItDownFallbackNote &, const MarkItDownFallbackNote &) = default;
};

QString markItDownFallbackDetail(const MarkItDownConversionError &error);
bool isMarkItDownUnavailableError(const MarkItDownConversionError &error);

struct MarkItDownExtractionAttempt {
    enum class Kind { success, failed, notApplicable };
    Kind kind = Kind::notApplicable;
    QString text;                // success: trimmed, never empty, at most the caller's character limit
    MarkItDownFallbackNote note; // failed
    // success: the text is not all the converter made (its output file was
    // over 16 MiB, or the character limit cut it).
    bool cut = false;
    // success: the converter that made the text ("MarkItDown", "pandoc",
    // "pdftotext", "LibreOffice", "LibreOffice + pdftotext", "Tesseract" or
    // "本地文本读取"), for the status and the card's trace.
    QString converter;
};

class MarkItDownRunner
{
public:
    // This machine: the program's environment, home, application-support,
    // resource and temporary folders, and the device's readers.
    MarkItDownRunner();

    QProcessEnvironment inheritedEnvironment;
    QString homeFolder;
    QString appSupportFolder;
    QStringList resourceRoots;
    QString temporaryFolder;
    // The folders every child's search path lists after the extra ones; none
    // means the six places pip and the distribution use on Linux (the home
    // folder's .local/bin, /usr/local/bin, /usr/bin, /bin, /usr/sbin, /sbin).
    // Tests give their own.
    std::optional<QStringList> fixedFolders;
    LocalTextExtractor extractor;
    std::chrono::milliseconds probeTimeLimit{10000};
    std::chrono::milliseconds conversionTimeLimit{45000};
    std::chrono::milliseconds installTimeLimit{600000};
    // LibreOffice's address space and the largest file it may write (its
    // output and its own scratch files, which go to the conversion's folder).
    qint64 officeMemoryLimitBytes = 2LL * 1024 * 1024 * 1024;
    qint64 officeFileSizeLimitBytes = 512LL * 1024 * 1024;
    // How long a preparation waits for another one to finish.
    std::chrono::milliseconds prepareLockWait{1'300'000};

    // Success (the text, cut to `characterLimit` characters; none keeps it
    // whole), a failed attempt with its note, or notApplicable (nothing run)
    // for an extension outside the supported set. Never throws.
    MarkItDownExtractionAttempt extractTextWithMarkItDown(
        const QString &path, std::optional<qsizetype> characterLimit = kResearchTextLimit) const;
    // The status line while `path` converts (file-system checks only).
    QString markItDownProgressStatus(const QString &path) const;

    MarkItDownResult<QString> convertWithMarkItDown(const QString &path) const;
    QList<MarkItDownInvocation> markItDownCandidates() const;
    std::optional<MarkItDownInvocation> privateMarkItDownInvocation() const;
    // A private environment when one is ready, else prepared from shipped
    // wheels; without wheels `unavailable`, with no folder made and no
    // Python asked.
    MarkItDownResult<MarkItDownInvocation> ensurePrivateMarkItDown() const;
    // The markitdown commands on the child's search path, then, only when
    // there is one, its Python interpreters. File-system checks only.
    QList<MarkItDownInvocation> discoveredMarkItDownInvocations() const;
    // Whether the interpreter imports markitdown: asked once a process for
    // each resolved program (a child process), remembered after.
    bool hasMarkItDownModule(const MarkItDownInvocation &interpreter) const;
    // The inherited environment with PATH = the extra folders, the fixed
    // folders, then the inherited entries (only absolute ones), and
    // PYTHONIOENCODING=utf-8.
    QProcessEnvironment markItDownProcessEnvironment(const QStringList &extraFolders) const;
    static QStringList pythonCandidatePaths(const QProcessEnvironment &environment);
    MarkItDownResult<QString> locateBasePython(const QProcessEnvironment &environment) const;
    bool isUsableBasePython(const QString &python, const QProcessEnvironment &environment) const;
    static MarkItDownResult<QString> venvPython(const QString &folder);
    MarkItDownResult<void> installMarkItDownPackage(const QString &python, const QProcessEnvironment &environment,
                                                    const QString &wheels, const QString &workingFolder) const;
    std::optional<QString> offlineWheelsFolder() const;
    MarkItDownResult<QString> runMarkItDownConversion(const MarkItDownInvocation &invocation,
                                                      const QString &input) const;
    MarkItDownResult<ChildProcess::Output> runInstallStep(const QString &program, const QStringList &arguments,
                                                          const QProcessEnvironment &environment,
                                                          const QString &label, std::chrono::milliseconds limit,
                                                          const QString &workingFolder) const;
    // The machine's converter for the file's type; none for a type it has none for.
    std::optional<MarkItDownResult<QString>> convertWithLinuxTools(const QString &path) const;

    QString managedFolder() const;

private:
    MarkItDownResult<ChildProcess::Output> runConverter(const QString &program, const QStringList &arguments,
                                                        const QProcessEnvironment &environment,
                                                        const QString &workingFolder, qint64 memoryLimit,
                                                        qint64 fileSizeLimit = 0) const;
    MarkItDownResult<MarkItDownInvocation> preparePrivateMarkItDown() const;
};

// The runner of this machine.
MarkItDownExtractionAttempt extractTextWithMarkItDown(const QString &path,
                                                      std::optional<qsizetype> characterLimit = kResearchTextLimit);
QString markItDownProgressStatus(const QString &path);
