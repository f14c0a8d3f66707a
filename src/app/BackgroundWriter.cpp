/*
 * Runs file writes on one thread and brings their outcomes back to the main thread. The public
 * functions wrap a write in a job and submit it; the writer thread takes jobs from the front of
 * the queue, runs them and files a completion, which a posted call or a flush on the main thread
 * then delivers. One mutex guards the queue, the per-file counts and the completions, and it is
 * held neither during a write nor during a callback.
 */
#include "app/BackgroundWriter.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QHash>
#include <QPointer>
#include <QThread>

#include "app/Hashing.h"
#include "app/TaskStarter.h"

namespace BackgroundWriter {
namespace {

// ReportsHeld scopes alive on this thread.
thread_local int reportsHeldDepth = 0;

struct Job {
    QString path;
    // A store's whole image (replaced by a newer one while it waits), or a line.
    bool replacesStore = false;
    std::function<Outcome()> write;
    // Tells a job that never had a context from one whose context was destroyed, since the pointer
    // is null in both cases. Only the second loses its report.
    bool guarded = false;
    QPointer<QObject> context;
    Done done;
};

struct Completion {
    bool guarded = false;
    QPointer<QObject> context;
    Done done;
    Outcome outcome;
};

class Writer
{
public:
    Writer()
        : m_thread([this] { run(); })
    {}

    ~Writer()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        // The thread leaves its loop only once the queue is empty, so the join waits for the
        // writes still queued.
        m_wake.notify_all();
        m_thread.join();
    }

    void submit(Job job)
    {
        watchForQuit();
        {
            std::lock_guard lock(m_mutex);
            if (job.replacesStore) {
                for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
                    // Only a waiting job can match, because the one being written has left the
                    // queue. With image 1 being written and image 2 waiting, image 3 drops image 2
                    // and the count goes 2, 1, 2. At most one replacement per path waits, so the
                    // first match ends the search.
                    if (it->replacesStore && it->path == job.path) {
                        m_queue.erase(it);
                        --m_pending[job.path];
                        break;
                    }
                }
            }
            ++m_pending[job.path];
            m_queue.push_back(std::move(job));
        }
        m_wake.notify_one();
    }

    bool isPending(const QString &path)
    {
        std::lock_guard lock(m_mutex);
        return m_pending.value(path) > 0;
    }

    void flush(const QString *path)
    {
        // The writer waiting here for its own current job would never wake.
        if (std::this_thread::get_id() == m_thread.get_id())
            return;
        {
            std::unique_lock lock(m_mutex);
            m_settled.wait(lock, [&] {
                // A count falls only after its write has ended, so zero covers the running job
                // too. The queue alone does not show that job, hence the busy flag when waiting
                // for all files.
                return path ? m_pending.value(*path) == 0 : (m_queue.empty() && !m_busy);
            });
        }
        if (reportsHeldDepth == 0 && onMainThread())
            deliver();
    }

    // Runs the outcomes that are due, in the order the writes finished.
    void deliver()
    {
        std::vector<Completion> due;
        {
            std::lock_guard lock(m_mutex);
            // Taking the batch out under the lock lets callbacks run without it, so they may
            // submit or flush again. Clearing the flag makes the next completion post a new
            // delivery.
            due.swap(m_completions);
            m_deliveryPosted = false;
        }
        for (Completion &completion : due) {
            // The context is tested just before its own callback, so one destroyed by an earlier
            // callback of the same batch is noticed.
            if (completion.done && (!completion.guarded || completion.context))
                completion.done(completion.outcome);
        }
    }

private:
    static bool onMainThread()
    {
        const QCoreApplication *app = QCoreApplication::instance();
        return !app || QThread::currentThread() == app->thread();
    }

    // The application's quit waits for the writes handed over before it.
    void watchForQuit()
    {
        QCoreApplication *app = QCoreApplication::instance();
        if (!app || m_watchedApp == app || QThread::currentThread() != app->thread())
            return;
        // Remembering the application connects the quit handler once per application object,
        // however many jobs are submitted.
        m_watchedApp = app;
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { flushAll(); });
    }

    void run()
    {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
                // Waking with an empty queue can only mean stopping; while jobs remain, a stop
                // request does not end the loop.
                if (m_queue.empty())
                    return;
                job = std::move(m_queue.front());
                m_queue.pop_front();
                m_busy = true;
            }
            Outcome outcome = job.write();
            bool post = false;
            {
                std::lock_guard lock(m_mutex);
                // Count, busy flag and completion change under one lock, so a flush that sees the
                // write settled also finds its outcome ready to deliver.
                if (--m_pending[job.path] <= 0)
                    m_pending.remove(job.path);
                m_busy = false;
                m_completions.push_back(
                    Completion{job.guarded, std::move(job.context), std::move(job.done), std::move(outcome)});
                // One posted call serves all completions that gather before it runs. If a flush
                // has delivered them first, the call finds an empty list.
                post = !m_deliveryPosted;
                m_deliveryPosted = true;
            }
            m_settled.notify_all();
            if (post)
                task_detail::postToMainThread([this] { deliver(); });
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_settled;
    std::deque<Job> m_queue;
    // Writes handed over and not finished yet (the one being written included), by file.
    QHash<QString, int> m_pending;
    bool m_busy = false;
    bool m_stopping = false;
    std::vector<Completion> m_completions;
    bool m_deliveryPosted = false;
    QPointer<QCoreApplication> m_watchedApp;
    // Declared last so that the mutex, conditions and queue exist before the thread starts using
    // them.
    std::thread m_thread;
};

// Made on first use; its end (at exit) writes what is still queued.
Writer &writer()
{
    static Writer instance;
    return instance;
}

Job makeJob(const QString &path, QObject *context, Done done)
{
    Job job;
    job.path = path;
    job.guarded = context != nullptr;
    job.context = context;
    job.done = std::move(done);
    return job;
}

} // namespace

void replaceStore(const QString &path, QByteArray bytes, QObject *context, Done done)
{
    replaceStoreEncoded(
        path, [bytes = std::move(bytes)]() -> Result<QByteArray> { return bytes; }, context, std::move(done));
}

void replaceStoreEncoded(const QString &path, std::function<Result<QByteArray>()> encode, QObject *context, Done done)
{
    replaceStoreWith(
        path,
        [path, encode = std::move(encode)]() -> Outcome {
            // A failed encoding returns before the file is touched, so the store keeps its
            // previous content.
            Result<QByteArray> bytes = encode();
            if (!bytes)
                return failure(bytes.error());
            return writeFormattedJson(*bytes, path);
        },
        context, std::move(done));
}

void replaceStoreWith(const QString &path, std::function<Outcome()> write, QObject *context, Done done)
{
    Job job = makeJob(path, context, std::move(done));
    job.replacesStore = true;
    job.write = std::move(write);
    writer().submit(std::move(job));
}

void replaceStoreSigned(const QString &path, std::function<Outcome()> write, QObject *context, SignedDone done)
{
    // Shared by the write, which fills it on the writer thread, and the report, which reads it
    // later. The completion passes through the mutex in between, which orders the two accesses.
    auto signature = std::make_shared<QString>();
    replaceStoreWith(
        path,
        [path, signature, write = std::move(write)]() -> Outcome {
            Outcome written = write();
            if (written)
                *signature = Hashing::fileSetFingerprint({path});
            return written;
        },
        context, [signature, done = std::move(done)](const Outcome &written) { done(written, *signature); });
}

void appendLine(const QString &path, std::function<Status()> append, QObject *context, Done done)
{
    Job job = makeJob(path, context, std::move(done));
    // The job's replacesStore stays false, so a later submit for the same path does not drop it.
    job.write = [append = std::move(append)]() -> Outcome {
        if (Status appended = append(); !appended)
            return failure(appended.error());
        return JsonWriteOutcome{true, QString()};
    };
    writer().submit(std::move(job));
}

bool isPending(const QString &path)
{
    return writer().isPending(path);
}

void flush(const QString &path)
{
    writer().flush(&path);
}

void flushAll()
{
    writer().flush(nullptr);
}

ReportsHeld::ReportsHeld()
{
    // A count rather than a flag, so leaving an inner scope does not let flushes deliver while an
    // outer one is still alive.
    ++reportsHeldDepth;
}

ReportsHeld::~ReportsHeld()
{
    --reportsHeldDepth;
}

} // namespace BackgroundWriter
