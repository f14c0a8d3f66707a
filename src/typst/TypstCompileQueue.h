#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QHash>
#include <QObject>
#include <QString>

#include "app/TaskHandle.h"
#include "typst/TypstCompiler.h"

// Book preview compiles, one at a time per document. Two compiles of one
// document would share its working copy and its output, so a request for a
// document whose compile still runs asks that child to stop (SIGTERM, then
// SIGKILL) and waits for it to end; of the requests that arrive meanwhile
// only the newest is kept. Main thread; the compiles run on the pool.
class TypstCompileQueue final
{
public:
    using Outcome = TypstResult<TypstRenderResult>;
    using Deliver = std::function<void(Outcome)>;
    // Runs on the pool in place of compileTypstPDF (the tests' slow compiler).
    using Compile = std::function<Outcome(const TypstRenderRequest &)>;

    explicit TypstCompileQueue(QObject *context);
    Q_DISABLE_COPY_MOVE(TypstCompileQueue)

    // Compiles `request` into a temporary PDF beside its output and moves it
    // over the output only on success, so a failed compile leaves the last
    // good PDF in place. `deliver` runs on the main thread with the outcome,
    // unless `task` was cancelled (which also stops the child) or a newer
    // request for the same document came in first.
    void submit(TypstRenderRequest request, TaskHandle task, Deliver deliver);

    // Compilers currently running for the document (0 or 1).
    int runningCount(const QString &sourceURL) const;
    void setCompile(Compile compile) { m_compile = std::move(compile); }

    // Where a compile for `outputURL` writes before the move.
    static QString temporaryOutputURL(const QString &outputURL);

private:
    struct Job {
        TypstRenderRequest request;
        TaskHandle task;
        Deliver deliver;
        std::shared_ptr<std::atomic<bool>> superseded = std::make_shared<std::atomic<bool>>(false);
    };
    struct Slot {
        std::optional<Job> running;
        std::optional<Job> waiting;
    };

    void start(const QString &key, Job job);
    void finished(const QString &key, const Job &job, Outcome outcome);

    QObject *m_context = nullptr;
    Compile m_compile;
    QHash<QString, Slot> m_slots;
};
