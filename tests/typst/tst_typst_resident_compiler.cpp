#include <csignal>
#include <thread>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "BuildPaths.h"
#include "support/TestApp.h"
#include "typst/TypstResidentCompiler.h"

using namespace Qt::StringLiterals;

namespace {

// A stand-in for `typst serve`: answers each request line with a one-line
// PDF and success; notes each start in "starts" and a request in
// "compiling" while it works; with a file "hang" beside it, a request never
// ends.
const QByteArray kFakeServe = R"SH(#!/bin/sh
here=$(dirname "$0")
if [ "$1" = "--version" ]; then echo "typst 0.14.2 (fake)"; exit 0; fi
echo $$ >> "$here/starts"
while IFS= read -r line; do
  id=$(printf '%s' "$line" | sed -n 's/.*"id":\([0-9]*\).*/\1/p')
  output=$(printf '%s' "$line" | sed -n 's/.*"output":"\([^"]*\)".*/\1/p')
  printf '%%PDF-1.4 begun' > "$output"
  touch "$here/compiling"
  if [ -e "$here/hang" ]; then while :; do sleep 0.05; done; fi
  printf '%%PDF-1.4\n' > "$output"
  rm -f "$here/compiling"
  printf '{"id":%s,"status":0,"diagnostics":""}\n' "$id"
done
)SH";

// Whether a process is gone: no such process, or one that only waits to be reaped.
bool processGone(qint64 pid)
{
    if (::kill(pid_t(pid), 0) != 0)
        return errno == ESRCH;
    const QByteArray stat = readTestFile(u"/proc/%1/stat"_s.arg(pid));
    const qsizetype close = stat.lastIndexOf(')');
    return close > 0 && stat.size() > close + 2 && stat.at(close + 2) == 'Z';
}

bool waitUntilGone(qint64 pid, int ms)
{
    return QTest::qWaitFor([pid] { return processGone(pid); }, ms);
}

class FakeServe
{
public:
    FakeServe()
    {
        writeTestFile(path(), kFakeServe);
        QFile::setPermissions(path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QVERIFY(QDir().mkpath(root()));
    }
    QString path() const { return m_temp.filePath(u"typst"_s); }
    QString root() const { return m_temp.filePath(u"vault"_s); }
    QString marker(const QString &name) const { return m_temp.filePath(name); }
    int starts() const { return int(readTestFile(marker(u"starts"_s)).count('\n')); }
    TypstRenderRequest request(std::chrono::milliseconds limit = kTypstPreviewTimeLimit) const
    {
        TypstRenderRequest request;
        request.projectRoot = root();
        request.sourceURL = root() + u"/第1章.typ"_s;
        request.sourceText = u"正文"_s;
        request.outputURL = root() + u"/.norvelle/typst-preview/第1章.pdf"_s;
        request.timeLimit = limit;
        return request;
    }

private:
    QTemporaryDir m_temp;
};

// A compile on a thread of its own, with the fake told to hang: the test
// ends it (a kill, a stop), or at the latest the destructor stops it.
class CompileUnderWay
{
public:
    CompileUnderWay(TypstResidentCompiler &compiler, const FakeServe &fake)
        : m_compiler(compiler)
    {
        writeTestFile(fake.marker(u"hang"_s), "");
        m_thread = std::thread([this, request = fake.request()] { m_outcome = m_compiler.compile(request); });
        m_began = QTest::qWaitFor([&] { return QFileInfo::exists(fake.marker(u"compiling"_s)); }, 10000);
    }
    ~CompileUnderWay()
    {
        if (m_thread.joinable()) {
            m_compiler.stop();
            m_thread.join();
        }
    }
    CompileUnderWay(const CompileUnderWay &) = delete;
    CompileUnderWay &operator=(const CompileUnderWay &) = delete;

    bool began() const { return m_began; }
    // Waits for the compile to end.
    const std::optional<TypstResult<TypstRenderResult>> &outcome()
    {
        if (m_thread.joinable())
            m_thread.join();
        return m_outcome;
    }

private:
    TypstResidentCompiler &m_compiler;
    std::thread m_thread;
    std::optional<TypstResult<TypstRenderResult>> m_outcome;
    bool m_began = false;
};

} // namespace

// The book preview's resident compiler: one process over many compiles, the
// files it was handed looked at again, a new one after a death, a hang or a
// stop, and none left behind when the program ends.
class TestTypstResidentCompiler : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // With the real compiler: the second compile runs in the same process and
    // sees an included file that changed on disk (here into a syntax error,
    // and back).
    void recompilesInOneProcessWithChangedFiles()
    {
        QTemporaryDir vault;
        const QString root = vault.path();
        writeTestFile(root + u"/正文/片段.typ"_s, "第一版的片段。");
        TypstResidentCompiler compiler;
        TypstRenderRequest request;
        request.projectRoot = root;
        request.sourceURL = root + u"/正文/第1章.typ"_s;
        request.sourceText = u"= 第一章\n\n#include \"片段.typ\"\n"_s;
        request.outputURL = root + u"/.norvelle/typst-preview/第1章.pdf"_s;
        request.fontPaths = typstFontPaths();

        const auto first = compiler.compile(request);
        QVERIFY2(first, qPrintable(first ? QString() : first.error().description));
        QVERIFY(readTestFile(request.outputURL).startsWith("%PDF-"));
        const qint64 pid = compiler.processId();
        QVERIFY(pid > 0);

        writeTestFile(root + u"/正文/片段.typ"_s, "#let broken = (");
        const auto broken = compiler.compile(request);
        QVERIFY(!broken);
        QCOMPARE(broken.error().kind, TypstError::Kind::compiler);
        QCOMPARE(broken.error().code, 1);
        QVERIFY2(broken.error().description.contains(u"正文/片段.typ:1:"_s), qPrintable(broken.error().description));
        QVERIFY(!QFileInfo::exists(request.outputURL));
        QCOMPARE(compiler.processId(), pid);

        writeTestFile(root + u"/正文/片段.typ"_s, "第二版的片段。");
        const auto again = compiler.compile(request);
        QVERIFY2(again, qPrintable(again ? QString() : again.error().description));
        QCOMPARE(compiler.processId(), pid);
        QVERIFY(again->message.startsWith(u"书籍预览已生成 · PDF · "_s));
    }

    // A compiler killed between compiles is started anew by the next one.
    void aKilledCompilerIsStartedAnew()
    {
        FakeServe fake;
        TypstResidentCompiler compiler(TypstCommand{fake.path()});
        QVERIFY(compiler.compile(fake.request()));
        const qint64 pid = compiler.processId();
        QVERIFY(pid > 0);
        QVERIFY(::kill(pid_t(pid), SIGKILL) == 0);
        QVERIFY(waitUntilGone(pid, 5000));
        const auto again = compiler.compile(fake.request());
        QVERIFY2(again, qPrintable(again ? QString() : again.error().description));
        QVERIFY(compiler.processId() > 0 && compiler.processId() != pid);
        QCOMPARE(fake.starts(), 2);
    }

    // A compile cut off by a kill (as the system does when memory runs out)
    // or by stop() fails with its reason, leaves no PDF and no process, and
    // the next compile starts a new compiler.
    void aCompileCutOffFailsAndLeavesNoPdf_data()
    {
        QTest::addColumn<bool>("killed");
        QTest::addColumn<TypstError::Kind>("kind");
        QTest::addColumn<QString>("description");
        QTest::newRow("killed") << true << TypstError::Kind::compiler << u"内置排版引擎被系统终止（可能是内存不足）"_s;
        QTest::newRow("stopped") << false << TypstError::Kind::cancelled << u"内置排版引擎已停止。"_s;
    }
    void aCompileCutOffFailsAndLeavesNoPdf()
    {
        QFETCH(bool, killed);
        QFETCH(TypstError::Kind, kind);
        QFETCH(QString, description);
        FakeServe fake;
        TypstResidentCompiler compiler(TypstCommand{fake.path()});
        CompileUnderWay compiling(compiler, fake);
        QVERIFY(compiling.began());
        const qint64 pid = compiler.processId();
        QVERIFY(pid > 0);
        if (killed)
            QVERIFY(::kill(pid_t(pid), SIGKILL) == 0);
        else
            compiler.stop();
        const auto &outcome = compiling.outcome();
        QVERIFY(outcome && !*outcome);
        QCOMPARE(outcome->error().kind, kind);
        if (killed)
            QCOMPARE(outcome->error().code, SIGKILL);
        QVERIFY2(outcome->error().description.startsWith(description), qPrintable(outcome->error().description));
        QVERIFY(!QFileInfo::exists(fake.request().outputURL));
        QCOMPARE(compiler.processId(), 0);
        QVERIFY(processGone(pid));

        QFile::remove(fake.marker(u"hang"_s));
        QVERIFY(compiler.compile(fake.request()));
        QCOMPARE(fake.starts(), 2);
    }

    // A compile over its time limit ends the compiler and everything it
    // started; the error is the runner's time-out.
    void aHungCompilerIsStoppedAtItsTimeLimit()
    {
        FakeServe fake;
        writeTestFile(fake.marker(u"hang"_s), "");
        TypstResidentCompiler compiler(TypstCommand{fake.path()});
        QElapsedTimer clock;
        clock.start();
        const auto outcome = compiler.compile(fake.request(std::chrono::milliseconds(800)));
        QVERIFY(clock.elapsed() >= 700);
        QVERIFY(!outcome);
        QCOMPARE(outcome.error().kind, TypstError::Kind::timedOut);
        QVERIFY2(outcome.error().description.startsWith(u"排版超时：typst 超过 1 秒仍未结束"_s),
                 qPrintable(outcome.error().description));
        QVERIFY(!QFileInfo::exists(fake.request().outputURL));
        QCOMPARE(compiler.processId(), 0);
        const QList<QByteArray> started = readTestFile(fake.marker(u"starts"_s)).trimmed().split('\n');
        QVERIFY(processGone(started.last().toLongLong()));
    }

    // With the real compiler: whether the program quits or is killed, its
    // idle compiler does not stay behind.
    void noCompilerOutlivesTheProgram_data()
    {
        QTest::addColumn<bool>("killed");
        QTest::newRow("the program quits") << false;
        QTest::newRow("the program is killed") << true;
    }
    void noCompilerOutlivesTheProgram()
    {
        QFETCH(bool, killed);
        QTemporaryDir vault;
        QProcess child;
        child.start(QStringLiteral(NORVELLE_BINARY_DIR "/tests/helpers/typst_resident_child"), {vault.path()});
        QVERIFY(child.waitForStarted());
        QVERIFY2(QTest::qWaitFor([&] { return child.canReadLine() || child.state() != QProcess::Running; }, 60000),
                 "the child's compile");
        const qint64 pid = child.readLine().trimmed().toLongLong();
        QVERIFY2(pid > 0, child.readAllStandardError().constData());
        QVERIFY(!processGone(pid));
        if (killed) {
            child.kill();
        } else {
            child.write("quit\n");
            child.closeWriteChannel();
        }
        QVERIFY(child.waitForFinished(10000));
        QVERIFY2(waitUntilGone(pid, 10000), "the compiler outlived its program");
    }
};

QTEST_GUILESS_MAIN(TestTypstResidentCompiler)
#include "tst_typst_resident_compiler.moc"
