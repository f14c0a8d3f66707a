#pragma once

// The Typst compiler kept in the program's resources: finding it, running it
// to turn one source text into one PDF, and knowing which compiler it is.
// Everything here blocks until the child has exited: call it from a
// background task, never on the main thread. Any thread.

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

#include <QHash>
#include <QString>
#include <QStringList>

#include "app/Expected.h"

// How long one compile may run before the compiler is killed.
inline constexpr std::chrono::milliseconds kTypstPreviewTimeLimit{120'000};
inline constexpr std::chrono::milliseconds kTypstExportTimeLimit{600'000};
// The version question answers in about a second even on a cold start.
inline constexpr std::chrono::milliseconds kTypstProbeTimeLimit{30'000};

struct TypstRenderRequest {
    // The document the source belongs to. The runner never reads or writes
    // it: the source is compiled from a working copy inside the vault's
    // .norvelle folder, and the compiler is told where the document stands,
    // so relative paths in the source still resolve from its folder.
    QString sourceURL;
    QString sourceText;
    QString outputURL;
    QString projectRoot;
    QStringList fontPaths;
    std::optional<QString> packageDirectory;
    std::optional<QString> packageCacheDirectory;
    std::chrono::milliseconds timeLimit = kTypstPreviewTimeLimit;
    // Asked while the compiler runs; true stops it (a newer request for the
    // same document took its place) and the compile fails as cancelled.
    std::function<bool()> shouldStop;
};

struct TypstCompilerInfo {
    QString displayName;
    std::optional<QString> version;
    std::optional<QString> commit;
    bool supportsBundleExport = false;

    friend bool operator==(const TypstCompilerInfo &, const TypstCompilerInfo &) = default;
    // "typst 0.14.2 (…)", with " · 支持 bundle/0.15+" when it has that export.
    QString summaryText() const;
};

struct TypstRenderResult {
    QString outputURL;
    QString message; // "书籍预览已生成 · PDF · 812ms"
    // What the compiler said on a successful run (its warnings), trimmed.
    QString errorOutput;
    qint64 durationMS = 0;
    TypstCompilerInfo compilerInfo;
};

struct TypstCommand {
    QString executableURL;
};

// A failed compile or probe. Errors of the compiler itself carry the domain
// "NORVELLETypst": code 3 (no usable executable), 4 (no PDF produced) or the
// child's exit status (the number of the signal that ended it). File-system
// and start-up errors keep their own description; a run over its time limit
// is killed and reported as such.
struct TypstError {
    enum class Kind { compiler, fileSystem, processStart, timedOut, cancelled };
    static constexpr int kMissingCompiler = 3;
    static constexpr int kNoOutput = 4;

    Kind kind = Kind::compiler;
    int code = 0;
    QString description;

    QString domain() const;
};

template <typename T>
using TypstResult = Expected<T, TypstError>;

// The whole compile: the command, the compiler's identity (probed once per
// executable), the folders, the working copy of the source, the run and its
// checks. A failed compile leaves no file at the output path; the working
// copy is always removed once the compiler has been started.
TypstResult<TypstRenderResult> compileTypstPDF(const TypstRenderRequest &request);
TypstResult<TypstRenderResult> compileTypstPDF(const TypstRenderRequest &request, const TypstCommand &command);

// The first executable typst, Tools/typst or Resources/Tools/typst under the
// program's resource folders (or the given roots); code 3 when there is none.
TypstResult<TypstCommand> locateTypstCommand();
TypstResult<TypstCommand> locateTypstCommand(const QStringList &roots);

// The book font folder among the program's resources (Fonts/NotoSerifSC or
// Resources/Fonts/NotoSerifSC), as the compile's font paths; empty when the
// program has none.
QStringList typstFontPaths();

// Asks the executable for --version, every time (no cache).
TypstResult<TypstCompilerInfo> probeTypstCompilerInfo(const TypstCommand &command);

// ---- the steps, for the tests and the benchmark

// Before a compiler runs: the compiler's identity (probed once per
// executable), the output and package folders, the old output deleted.
TypstResult<TypstCompilerInfo> prepareTypstCompile(const TypstRenderRequest &request, const TypstCommand &command);
// After it ran with `exitStatus` and said `said` (trimmed): the result, or
// the failure, which leaves no file at the output path.
TypstResult<TypstRenderResult> finishTypstCompile(const TypstRenderRequest &request, const TypstCompilerInfo &info,
                                                  int exitStatus, const QString &said, qint64 durationMS);

// The argument list of one compile, in the compiler's expected order; a
// document inside the project is named with "--document-path" before the two
// files, so the compiler reads the working copy as if it stood there.
QStringList typstCompileArguments(const TypstRenderRequest &request, const QString &workingSource);
// Where the compiler takes the source to stand: the document itself when it
// lies inside the project, else its working copy.
QString typstCompiledDocumentURL(const TypstRenderRequest &request);
// The working copy of a document's source: "<stem>_<12 hex>.typ" in the
// vault's .norvelle/typst/working folder, the digits those of the SHA-256 of
// the document's path relative to the project ("document" for an empty
// stem). Never beside the writer's files, and one per document.
QString typstWorkingSourceURL(const QString &sourceURL, const QString &projectRoot);

// What a compile that was cut off (the program killed while it ran) left:
// working copies in .norvelle/typst/working, unfinished PDFs
// (".compiling-*.pdf") in .norvelle/typst-preview, and the source copies
// ".norvelle-typst-preview-<stem>.typ" that earlier versions wrote beside a
// document <stem>.*. Only regular files not changed for `minimumAgeSeconds`
// (a compile of another window may still run) are removed, never through a
// link. Returns how many were removed. Any thread.
int removeLeftoverTypstFiles(const QString &projectRoot, qint64 minimumAgeSeconds = 300);
TypstCompilerInfo parseTypstCompilerInfo(const QString &versionText);
bool typstVersionAtLeast(const QString &version, int major, int minor, int patch);
// path|modification time|size: a replaced executable gets a new key.
QString typstCompilerCacheKey(const QString &executableURL);

// Compiler identities by executable key, for the whole run of the program.
class TypstCompilerInfoCache final
{
public:
    static TypstCompilerInfoCache &shared();

    // A hit returns the stored value; a miss runs `compute` outside the lock
    // and stores its value (an error is passed on and nothing is stored).
    TypstResult<TypstCompilerInfo> info(const QString &key,
                                        const std::function<TypstResult<TypstCompilerInfo>()> &compute);

private:
    std::mutex m_lock;
    QHash<QString, TypstCompilerInfo> m_values;
};
