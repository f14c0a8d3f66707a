/*
 * Keeps at most one compile running per document and publishes a finished PDF by renaming it into
 * place. submit either starts a job or marks the running one superseded and parks the new one;
 * finished then starts the parked job or drops the slot. The slots belong to the main thread, and
 * a job's stop state reaches the pool through its shared flag and task handle.
 */
#include "typst/TypstCompileQueue.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <QFile>
#include <QFileInfo>

#include "app/AppError.h"
#include "app/TaskStarter.h"
#include "app/VaultRelativePath.h"

namespace {

// The queue's key: the document, whose working copy and output every
// compile of it shares.
QString queueKey(const QString &sourceURL)
{
    return standardizedPath(sourceURL);
}

TypstCompileQueue::Outcome compileThenReplace(const TypstCompileQueue::Compile &compile, TypstRenderRequest request)
{
    const QString finalOutput = request.outputURL;
    request.outputURL = TypstCompileQueue::temporaryOutputURL(finalOutput);
    auto outcome = compile ? compile(request) : compileTypstPDF(request);
    if (!outcome) {
        QFile::remove(request.outputURL);
        return outcome;
    }
    // rename(2) replaces the shown PDF in one step; a reader never sees half a file.
    if (::rename(QFile::encodeName(request.outputURL).constData(), QFile::encodeName(finalOutput).constData()) != 0) {
        // Taken before the temporary file is removed, as that call may change errno.
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(request.outputURL);
        return Unexpected<TypstError>{
            TypstError{TypstError::Kind::fileSystem, int(AppError::Code::Io),
                       QStringLiteral("无法写入预览 PDF：%1（%2）").arg(finalOutput, reason)}};
    }
    // The compiler reported the temporary path, which no longer exists after the rename.
    outcome->outputURL = finalOutput;
    return outcome;
}

} // namespace

TypstCompileQueue::TypstCompileQueue(QObject *context)
    : m_context(context)
{}

QString TypstCompileQueue::temporaryOutputURL(const QString &outputURL)
{
    const QFileInfo output(outputURL);
    // In the output's own folder, so the rename stays within one file system: "/a/book.pdf" is
    // first written as "/a/.compiling-book.pdf".
    return output.absolutePath() + QStringLiteral("/.compiling-") + output.fileName();
}

void TypstCompileQueue::submit(TypstRenderRequest request, TaskHandle task, Deliver deliver)
{
    const QString key = queueKey(request.sourceURL);
    Job job{std::move(request), std::move(task), std::move(deliver)};
    Slot &slot = m_slots[key];
    if (!slot.running) {
        start(key, std::move(job));
        return;
    }
    slot.running->superseded->store(true);
    // Overwrites a job already waiting; its `deliver` is never called.
    slot.waiting = std::move(job);
}

int TypstCompileQueue::runningCount(const QString &sourceURL) const
{
    const auto found = m_slots.constFind(queueKey(sourceURL));
    return found != m_slots.constEnd() && found->running ? 1 : 0;
}

void TypstCompileQueue::start(const QString &key, Job job)
{
    TypstRenderRequest request = job.request;
    const auto superseded = job.superseded;
    const TaskHandle task = job.task;
    request.shouldStop = [superseded, task] { return superseded->load() || task.isCancelled(); };
    m_slots[key].running = job;
    // Copied here on the main thread, so a later setCompile does not touch this job.
    const Compile compile = m_compile;
    startDetachedTask<Outcome>(
        m_context, [compile, request](const TaskHandle &) { return compileThenReplace(compile, request); },
        [this, key, job](Outcome outcome) { finished(key, job, std::move(outcome)); });
}

void TypstCompileQueue::finished(const QString &key, const Job &job, Outcome outcome)
{
    Slot &slot = m_slots[key];
    slot.running.reset();
    const bool current = !job.superseded->load() && !job.task.isCancelled();
    // Moved out before start() fills the slot again. `slot` must not be used after the branch
    // below, since remove() destroys what it refers to.
    std::optional<Job> next = std::move(slot.waiting);
    slot.waiting.reset();
    if (next && !next->task.isCancelled())
        start(key, std::move(*next));
    else
        m_slots.remove(key);
    // Comes last, so a `deliver` that submits again finds the slots settled.
    if (current && job.deliver)
        job.deliver(std::move(outcome));
}
