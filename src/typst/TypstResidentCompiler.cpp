/*
 * Compiles a request by sending it as one JSON line to a long-running `typst serve` child and
 * reading one JSON line back, so a child can be reused by the next compile. A child fits only one
 * executable, root and font list; a change in these, or its death, makes the next compile start
 * another. The compile lock is held for a whole compile, while the state lock is held briefly
 * around changes to m_child and the stop flag, which stop() and processId() use from other
 * threads. Checks before and after the run are shared with prepareTypstCompile and
 * finishTypstCompile.
 */
#include "typst/TypstResidentCompiler.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include "app/TextFile.h"
#include "app/TextUnits.h"
#include "platform/ChildProcess.h"

extern char **environ;

namespace {

// The most of the child's error output kept for a failure's description.
constexpr qsizetype kErrorTailBytes = 4096;

Unexpected<TypstError> compilerFailure(TypstError::Kind kind, int code, QString description)
{
    return Unexpected<TypstError>{TypstError{kind, code, std::move(description)}};
}

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Takes the descriptor by reference and sets it to -1, so a second call does nothing. drain(),
// end() and the destructor can therefore all close the same one without hitting a number that has
// since been given to another file.
void closeQuietly(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// SIGPIPE held back on this thread while it writes to a child that may have
// died: the write fails with EPIPE instead, and a signal it raised is taken
// back before the old mask returns.
class PipeSignalBlock
{
public:
    PipeSignalBlock()
    {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &m_pipe, &m_previous);
    }
    ~PipeSignalBlock()
    {
        // A zero timeout makes sigtimedwait only collect what is already pending. Without this
        // loop a SIGPIPE raised during the block would be delivered as soon as the old mask
        // returns.
        const timespec none{0, 0};
        while (sigtimedwait(&m_pipe, nullptr, &none) > 0) {
        }
        pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
    }
    PipeSignalBlock(const PipeSignalBlock &) = delete;
    PipeSignalBlock &operator=(const PipeSignalBlock &) = delete;

private:
    sigset_t m_pipe;
    sigset_t m_previous;
};

// The tail is cut by bytes, so it may begin inside a multi-byte character; when decoding gives no
// value the bytes are read as Latin-1, and the description still carries some text.
QString errorTailText(const QByteArray &tail)
{
    return TextUnits::trimmed(TextFile::decodeUtf8(tail).value_or(QString::fromLatin1(tail)));
}

// Why a child ended in the middle of a compile, in the writer's words.
QString endedChildDescription(int status, const QByteArray &errorTail)
{
    const QString said = errorTailText(errorTail);
    // The child's own words are checked before its status, so a memory failure is named as such
    // whether the child aborted, exited or was killed. A SIGKILL without such words is only
    // reported as possibly a lack of memory.
    const bool outOfMemory = said.contains(QStringLiteral("out of memory"), Qt::CaseInsensitive) ||
                             said.contains(QStringLiteral("memory allocation"), Qt::CaseInsensitive) ||
                             said.contains(QStringLiteral("Cannot allocate memory"), Qt::CaseInsensitive);
    QString text;
    if (outOfMemory)
        text = QStringLiteral("内置排版引擎内存不足，已停止排版；上次成功的预览保留不变。");
    else if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        text = QStringLiteral("内置排版引擎被系统终止（可能是内存不足）；上次成功的预览保留不变，下次排版时重新启动。");
    else if (WIFSIGNALED(status))
        text = QStringLiteral("内置排版引擎意外退出（信号 %1），下次排版时重新启动。").arg(WTERMSIG(status));
    else
        text = QStringLiteral("内置排版引擎意外退出（退出码 %1），下次排版时重新启动。").arg(WEXITSTATUS(status));
    if (!said.isEmpty())
        text += u'\n' + said;
    return text;
}

// The resident set of a process, in bytes; 0 when it cannot be read.
qint64 residentBytes(pid_t pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // The kernel gives the figure in kB: "VmRSS:   2048 kB" becomes "2048 kB" after the trim, then
    // 2048, and 2097152 bytes are returned.
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return 0;
}

// A child that ended by signal 9 gives 9, one that exited with 2 gives 2. An exit with 0 before
// any answer is still a failure, so it becomes kNoOutput and not 0.
int endedChildCode(int status)
{
    if (WIFSIGNALED(status))
        return WTERMSIG(status);
    return WIFEXITED(status) && WEXITSTATUS(status) != 0 ? WEXITSTATUS(status) : TypstError::kNoOutput;
}

} // namespace

// One running compiler with the parent's ends of its three pipes and the settings it was started
// with. The destructor closes the pipes but neither kills nor reaps, so a started child has to go
// through end() or reap() before it is destroyed.
struct TypstResidentCompiler::Child {
    pid_t pid = 0;
    int input = -1;
    int output = -1;
    int errors = -1;
    QString executable;
    QString root;
    QStringList fontPaths;
    QByteArray outputBuffer;
    QByteArray errorTail;
    // The exit status once the child was reaped.
    std::optional<int> status;

    ~Child()
    {
        closeQuietly(input);
        closeQuietly(output);
        closeQuietly(errors);
    }

    void keepErrorOutput(const char *data, qsizetype size)
    {
        // Keeps the newest bytes: with 4000 held and 500 added, the first 404 of the 4500 are
        // dropped.
        errorTail.append(data, size);
        if (errorTail.size() > kErrorTailBytes)
            errorTail.remove(0, errorTail.size() - kErrorTailBytes);
    }

    // Reads what the child wrote; false at the end of its output.
    bool drain(int &fd, bool isOutput)
    {
        // Reads until the pipe is empty, which relies on the descriptor being non-blocking: EAGAIN
        // is what ends the loop while the child lives. End of file and other read errors close the
        // descriptor, and its -1 is how the compile loop learns that the stream is over.
        char buffer[65536];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got > 0) {
                if (isOutput)
                    outputBuffer.append(buffer, got);
                else
                    keepErrorOutput(buffer, got);
                continue;
            }
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return true;
            closeQuietly(fd);
            return false;
        }
    }

    // The process group is killed once the child has exited (still a zombie,
    // so its group id cannot have been taken by another), then it is reaped.
    void reap(bool force)
    {
        // A set status marks a child already reaped. Its process id may belong to another process
        // by then, so nothing may signal it or wait for it again.
        if (pid <= 0 || status)
            return;
        // With `force` the wait below is short because the group is killed first; without it the
        // call blocks until the child exits by itself.
        if (force)
            ::kill(-pid, SIGKILL);
        siginfo_t info{};
        while (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
        }
        ::kill(-pid, SIGKILL);
        int result = 0;
        while (::waitpid(pid, &result, 0) < 0 && errno == EINTR) {
        }
        status = result;
    }

    bool hasExited()
    {
        if (status)
            return true;
        siginfo_t info{};
        // With WNOHANG waitid also returns 0 when the child is still running, and only si_pid
        // tells the two apart, so it has to start at 0.
        info.si_pid = 0;
        if (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) {
            reap(false);
            return true;
        }
        return false;
    }

    // Its input closed (the child leaves by itself between compiles), then
    // SIGTERM to the group, SIGKILL after the grace period.
    void end()
    {
        closeQuietly(input);
        if (pid <= 0 || status)
            return;
        ::kill(-pid, SIGTERM);
        QElapsedTimer waited;
        waited.start();
        // hasExited() reaps a child that leaves in time, and the forced reap after the loop then
        // finds the status set and does nothing. Only a child that outlasts the grace period gets
        // the SIGKILL.
        while (!hasExited() && waited.elapsed() < ChildProcess::kStopGrace.count())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        reap(true);
    }
};

TypstResidentCompiler::TypstResidentCompiler() = default;

TypstResidentCompiler::TypstResidentCompiler(TypstCommand command)
    : m_command(std::move(command))
{}

// Waits for a compile running on another thread, since stop() takes the compile lock.
TypstResidentCompiler::~TypstResidentCompiler()
{
    stop();
}

// Gives 0 when there is no child or it has been reaped. A child that died between compiles keeps
// its id here until the next compile or stop() notices.
qint64 TypstResidentCompiler::processId() const
{
    std::lock_guard guard(m_stateLock);
    return m_child && !m_child->status ? qint64(m_child->pid) : 0;
}

void TypstResidentCompiler::stop()
{
    {
        // The state lock is released before the compile lock is taken. compile() takes the two in
        // the opposite order, so holding this one while waiting would deadlock.
        std::lock_guard guard(m_stateLock);
        if (!m_child)
            return;
        // Set before the signal goes out, under the same lock, so a compile that sees its child's
        // output end reports a cancelled run and not a crash.
        m_stopRequested = true;
        // A compile that runs now sees its child's output end and leaves.
        if (m_child->pid > 0 && !m_child->status)
            ::kill(-m_child->pid, SIGTERM);
    }
    std::lock_guard compiling(m_compileLock);
    // The compile that was running may already have dropped the child, in which case nothing is
    // left to end. Otherwise the child is moved out first, because end() can sleep for the whole
    // grace period and processId() should not wait for that.
    std::unique_ptr<Child> child;
    {
        std::lock_guard guard(m_stateLock);
        child = std::move(m_child);
        m_stopRequested = false;
    }
    if (child)
        child->end();
}

TypstResult<TypstRenderResult> TypstResidentCompiler::compile(const TypstRenderRequest &request)
{
    std::lock_guard compiling(m_compileLock);
    // Started once the compile lock is held, so waiting for an earlier compile does not count
    // against the time limit, while probing the compiler and starting a child do.
    QElapsedTimer clock;
    clock.start();
    TypstCommand command;
    if (m_command) {
        command = *m_command;
    } else {
        auto located = locateTypstCommand();
        if (!located)
            return Unexpected<TypstError>{located.error()};
        command = *located;
    }
    // Deletes the old output before the child is asked for a new one, so a PDF from an earlier run
    // cannot pass for this one's. A failure here returns without touching a running child.
    const auto info = prepareTypstCompile(request, command);
    if (!info)
        return Unexpected<TypstError>{info.error()};

    // Blank folders are dropped before the comparison below, so a list that differs only by blank
    // entries does not cost a restart.
    QStringList fontPaths;
    for (const QString &folder : request.fontPaths) {
        if (!TextUnits::isBlank(folder))
            fontPaths.append(folder);
    }
    std::unique_ptr<Child> ended;
    {
        std::lock_guard guard(m_stateLock);
        m_stopRequested = false;
        // Root and font folders are handed over only on the child's command line, so a running
        // child cannot take new ones. hasExited() also catches a child that died since the last
        // compile.
        if (m_child && (m_child->status || m_child->hasExited() || m_child->executable != command.executableURL ||
                        m_child->root != request.projectRoot || m_child->fontPaths != fontPaths))
            ended = std::move(m_child);
    }
    if (ended)
        ended->end();

    // Read without the state lock: m_child is only replaced by code that holds the compile lock,
    // which this thread has.
    if (!m_child) {
        auto child = std::make_unique<Child>();
        child->executable = command.executableURL;
        child->root = request.projectRoot;
        child->fontPaths = fontPaths;
        int input[2] = {-1, -1};
        int output[2] = {-1, -1};
        int errors[2] = {-1, -1};
        // Close-on-exec keeps the parent's ends out of the child. If the child inherited the write
        // end of its own input, closing that input here would never show it an end of file. The
        // dup2 copies made for 0, 1 and 2 stay open across the exec.
        if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0 || ::pipe2(errors, O_CLOEXEC) != 0) {
            // Saved first, as the close calls below may overwrite errno.
            const int error = errno;
            for (int *pair : {input, output, errors}) {
                closeQuietly(pair[0]);
                closeQuietly(pair[1]);
            }
            return compilerFailure(TypstError::Kind::processStart, error,
                           QStringLiteral("无法启动 typst：%1").arg(systemReason(error)));
        }
        std::vector<QByteArray> arguments{QFile::encodeName(command.executableURL), QByteArrayLiteral("serve"),
                                          QByteArrayLiteral("--root"), QFile::encodeName(request.projectRoot)};
        for (const QString &folder : fontPaths) {
            arguments.push_back(QByteArrayLiteral("--font-path"));
            arguments.push_back(QFile::encodeName(folder));
        }
        // argv points into the byte arrays of `arguments`, which must stay alive and unchanged
        // until the spawn. For root /vault and one font folder /fonts it reads: executable, serve,
        // --root, /vault, --font-path, /fonts, null.
        std::vector<char *> argv;
        for (QByteArray &argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], 0);
        posix_spawn_file_actions_adddup2(&actions, output[1], 1);
        posix_spawn_file_actions_adddup2(&actions, errors[1], 2);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        // A process group of its own, so a kill reaches what it started;
        // signals as a fresh program has them.
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        posix_spawnattr_setpgroup(&attributes, 0);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attributes, &none);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (const int signal : {SIGPIPE, SIGTERM, SIGINT, SIGHUP})
            sigaddset(&defaults, signal);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        pid_t pid = 0;
        const int spawned = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        // The child holds its own copies now. Keeping the write ends open here would hide its
        // death, since read() reports an end of file only once every writer is gone.
        closeQuietly(input[0]);
        closeQuietly(output[1]);
        closeQuietly(errors[1]);
        // Handed over before the spawn result is checked, so that on failure the Child's
        // destructor closes them.
        child->input = input[1];
        child->output = output[0];
        child->errors = errors[0];
        // posix_spawn returns the error number itself, so errno is not consulted.
        if (spawned != 0) {
            return compilerFailure(TypstError::Kind::processStart, spawned,
                           QStringLiteral("无法启动 %1：%2")
                               .arg(QFileInfo(command.executableURL).fileName(), systemReason(spawned)));
        }
        child->pid = pid;
        // Needed by drain() and by the write below, which would otherwise block and keep the loop
        // from its time limit. Each pipe end has its own flags, so the child's ends stay blocking.
        for (const int fd : {child->input, child->output, child->errors})
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        std::lock_guard guard(m_stateLock);
        m_child = std::move(child);
    }
    Child &child = *m_child;
    // Whatever was read after the previous answer line goes, so it is not taken for this request's
    // answer or reported as its errors.
    child.outputBuffer.clear();
    child.errorTail.clear();

    const qint64 id = m_nextRequestID++;
    // Compact JSON escapes line breaks inside the source text, so the only raw newline is the one
    // added at the end, and it marks the end of the request.
    const QByteArray line =
        QJsonDocument(QJsonObject{{QStringLiteral("id"), id},
                                  {QStringLiteral("document"), typstCompiledDocumentURL(request)},
                                  {QStringLiteral("source"), request.sourceText},
                                  {QStringLiteral("output"), request.outputURL}})
            .toJson(QJsonDocument::Compact) +
        '\n';

    // Writes the request while reading both of the child's outputs, until
    // its answer line, its end, the time limit or a stop.
    const auto dropChild = [this](bool force) {
        // Taken out under the lock so that stop() and processId() no longer see it, then reaped
        // outside, where the wait holds nobody up. The caller must keep the returned pointer for
        // as long as it needs the status or error text; once it is gone, the loop's `child`
        // reference dangles.
        std::unique_ptr<Child> gone;
        {
            std::lock_guard guard(m_stateLock);
            gone = std::move(m_child);
        }
        gone->reap(force);
        return gone;
    };
    PipeSignalBlock pipeSignal;
    qsizetype written = 0;
    std::optional<qint64> stopSeenAt;
    for (;;) {
        // Looked at before the end of output, so an answer still counts when the child exits right
        // after writing it.
        if (const qsizetype newline = child.outputBuffer.indexOf('\n'); newline >= 0)
            break;
        if (child.output < 0) {
            const std::unique_ptr<Child> gone = dropChild(false);
            QFile::remove(request.outputURL);
            bool stopped = false;
            {
                std::lock_guard guard(m_stateLock);
                stopped = m_stopRequested;
            }
            if (stopped)
                return compilerFailure(TypstError::Kind::cancelled, 0, QStringLiteral("内置排版引擎已停止。"));
            return compilerFailure(TypstError::Kind::compiler, endedChildCode(*gone->status),
                           endedChildDescription(*gone->status, gone->errorTail));
        }
        const qint64 left = request.timeLimit.count() - clock.elapsed();
        if (left <= 0) {
            dropChild(true);
            QFile::remove(request.outputURL);
            // Rounded up to whole seconds and at least 1: a limit of 1500 ms is reported as 2, one
            // of 120000 ms as 120.
            const qint64 seconds = std::max<qint64>(1, (request.timeLimit.count() + 999) / 1000);
            return compilerFailure(TypstError::Kind::timedOut, 0,
                           QStringLiteral("排版超时：%1 超过 %2 秒仍未结束，已被终止。")
                               .arg(QFileInfo(command.executableURL).fileName())
                               .arg(seconds));
        }
        {
            std::lock_guard guard(m_stateLock);
            if (m_stopRequested && !stopSeenAt)
                stopSeenAt = clock.elapsed();
        }
        // stop() has already sent SIGTERM. A child still holding its output open after the grace
        // period, counted from when this loop first saw the flag, is killed; its output then ends
        // and a later turn reports the cancellation.
        if (stopSeenAt && clock.elapsed() - *stopSeenAt > ChildProcess::kStopGrace.count())
            ::kill(-child.pid, SIGKILL);

        pollfd fds[3];
        nfds_t count = 0;
        // Once the request is sent or the input is closed, its entry is left out, and the output
        // moves from index 1 to 0. Reading goes on during the write because a child blocked on a
        // full output pipe would stop taking input.
        const bool writing = written < line.size() && child.input >= 0;
        if (writing)
            fds[count++] = pollfd{child.input, POLLOUT, 0};
        const nfds_t outputAt = count;
        fds[count++] = pollfd{child.output, POLLIN, 0};
        const nfds_t errorsAt = count;
        if (child.errors >= 0)
            fds[count++] = pollfd{child.errors, POLLIN, 0};
        // Waits at most 100 ms, or less when the time limit is nearer, since setting the stop flag
        // does not wake poll.
        const int ready = ::poll(fds, count, int(std::min<qint64>(left, 100)));
        if (ready < 0 && errno != EINTR)
            ::kill(-child.pid, SIGKILL); // the next turn sees the end of its output
        if (ready <= 0)
            continue;
        // An error or hang-up also leads to the write, whose failure then closes the input.
        // Otherwise poll would keep returning at once for it.
        if (writing && (fds[0].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t put = ::write(child.input, line.constData() + written, size_t(line.size() - written));
            if (put > 0)
                written += put;
            else if (put < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                closeQuietly(child.input); // it died; its output ends next
        }
        if (fds[outputAt].revents)
            child.drain(child.output, true);
        // With the error stream closed, errorsAt equals count and the entry was never filled in,
        // hence the index check first.
        if (errorsAt < count && fds[errorsAt].revents)
            child.drain(child.errors, false);
    }

    const qsizetype newline = child.outputBuffer.indexOf('\n');
    const QByteArray answerLine = child.outputBuffer.left(newline);
    child.outputBuffer.remove(0, newline + 1);
    const qint64 durationMS = clock.elapsed();
    QJsonParseError parseError{};
    const QJsonObject answer = QJsonDocument::fromJson(answerLine, &parseError).object();
    // A missing id reads as -1 and so does not match. The status has to be a number because
    // toInt() would turn a missing one into 0, the same as a compile that went well.
    if (parseError.error != QJsonParseError::NoError || answer.value(u"id").toInteger(-1) != id ||
        !answer.value(u"status").isDouble()) {
        // A child that answers something else cannot be trusted with the next request.
        dropChild(true);
        QFile::remove(request.outputURL);
        return compilerFailure(TypstError::Kind::compiler, TypstError::kNoOutput,
                       QStringLiteral("内置排版引擎的回答无法读取，下次排版时重新启动。"));
    }
    const int status = answer.value(u"status").toInt();
    QStringList said;
    if (const QString diagnostics = TextUnits::trimmed(answer.value(u"diagnostics").toString()); !diagnostics.isEmpty())
        said.append(diagnostics);
    if (const QString errors = errorTailText(child.errorTail); !errors.isEmpty())
        said.append(errors);
    // Measured after the answer has been taken, so a child grown too large still delivers its
    // result. It is ended here and the next compile starts a fresh one; `child` must not be used
    // past this block.
    if (residentBytes(child.pid) > kIdleMemoryLimitBytes) {
        std::unique_ptr<Child> large;
        {
            std::lock_guard guard(m_stateLock);
            large = std::move(m_child);
        }
        large->end();
    }
    // A non-zero status from the answer is judged here, as an exit status would be, and leaves the
    // child running for the next request.
    return finishTypstCompile(request, *info, status, said.join(u'\n'), durationMS);
}
