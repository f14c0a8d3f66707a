#pragma once

#include <memory>
#include <optional>
#include <mutex>

#include <QString>
#include <QStringList>

#include "typst/TypstCompiler.h"

// A compiler kept running for the book preview: one `typst serve` child for
// the project folder, fed each new source, so that Typst's own caches (the
// parsed files, the laid-out pages that did not change, the fonts) serve the
// next compile instead of a new process starting from nothing.
//
// compile() keeps compileTypstPDF's contract: the same errors and texts, and
// no file at the output path after a failure. It blocks and runs one compile
// at a time; any thread. A compile is not stopped by the request's stop
// question (the answer of a superseded compile is dropped by the caller, and
// the child stays warm for the next one); only its time limit ends it. A
// child that died, ran over its time limit or was stopped is started anew by
// the next compile, and one is started anew for another project folder or
// other font folders. The child also leaves by itself when its input closes,
// so it never outlives the program, and one that keeps more than
// kIdleMemoryLimitBytes after a compile is ended.
class TypstResidentCompiler final
{
public:
    // A child that holds more than this after a compile (its caches of a
    // very long source) is ended, and the next compile starts a fresh one:
    // an idle compiler never keeps more memory than this.
    static constexpr qint64 kIdleMemoryLimitBytes = qint64(1) << 30;

    // The program's own typst command.
    TypstResidentCompiler();
    // Another command (the tests' stand-ins).
    explicit TypstResidentCompiler(TypstCommand command);
    TypstResidentCompiler(const TypstResidentCompiler &) = delete;
    TypstResidentCompiler &operator=(const TypstResidentCompiler &) = delete;
    // Stops the child and waits for it.
    ~TypstResidentCompiler();

    TypstResult<TypstRenderResult> compile(const TypstRenderRequest &request);

    // Ends the child and everything it started (SIGTERM to its process group,
    // SIGKILL after ChildProcess::kStopGrace) and waits for it; a compile
    // that runs meanwhile fails. The next compile starts a new child.
    void stop();

    // The running child's process id, 0 when none runs.
    qint64 processId() const;

private:
    struct Child;

    std::optional<TypstCommand> m_command;
    // Held by a compile from start to end, and by stop() to reap the child.
    std::mutex m_compileLock;
    // Guards m_child's process id and the stop flag (read by stop() while a compile runs).
    mutable std::mutex m_stateLock;
    std::unique_ptr<Child> m_child;
    bool m_stopRequested = false;
    qint64 m_nextRequestID = 1;
};
