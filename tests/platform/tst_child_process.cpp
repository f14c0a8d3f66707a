/*
 * Starts real programs through ChildProcess::run and checks how its options shape the child:
 * environment, working folder, output limit and memory limit. Results have two levels: the
 * returned value is false if the program could not be launched, and succeeded() tells how a
 * launched one ended. Each test therefore checks the first before it looks inside.
 */
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "platform/ChildProcess.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

class TestChildProcess : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The probe is set in this process, so an inherited environment would print "leaked" after the
    // bar. The shell is given by its full path and echo is built into it, so the child needs no
    // PATH.
    void givenEnvironmentIsTheWholeEnvironment()
    {
        qputenv("NORVELLE_INHERITED_PROBE", "leaked");
        QProcessEnvironment environment;
        environment.insert(u"ONLY"_s, u"这一个"_s);
        ChildProcess::Options options;
        options.environment = environment;
        const auto run = ChildProcess::run(u"/bin/sh"_s, {u"-c"_s, u"echo \"$ONLY|$NORVELLE_INHERITED_PROBE\""_s},
                                           10s, options);
        QVERIFY(run && run->succeeded());
        QCOMPARE(QString::fromUtf8(run->standardOutput), u"这一个|\n"_s);
    }

    void childWorksInTheGivenFolder()
    {
        QTemporaryDir folder;
        ChildProcess::Options options;
        options.workingDirectory = folder.path();
        const auto run = ChildProcess::run(u"/bin/pwd"_s, {}, 10s, options);
        QVERIFY(run && run->succeeded());
        QCOMPARE(QString::fromUtf8(run->standardOutput).trimmed(), folder.path());
    }

    void outputIsBoundedWithoutHoldingTheChildUp_data()
    {
        QTest::addColumn<qsizetype>("limit");
        QTest::addColumn<qsizetype>("kept");
        QTest::newRow("1 MiB kept of 8 MiB") << qsizetype(1024 * 1024) << qsizetype(1024 * 1024);
        // 8 MiB is 8388608 bytes, and the 4 more are the closing "END!".
        QTest::newRow("no limit keeps all") << qsizetype(0) << qsizetype(8 * 1024 * 1024 + 4);
    }

    // The child must still end by itself when a limit is set: if reading stopped there, the pipe
    // would fill and the script would block until the timeout. Standard output keeps its
    // beginning.
    void outputIsBoundedWithoutHoldingTheChildUp()
    {
        QFETCH(qsizetype, limit);
        QFETCH(qsizetype, kept);
        ChildProcess::Options options;
        options.outputLimit = limit;
        // 8 MiB of "a" then "END!" on each stream: far more than a pipe holds.
        const QString script =
            u"head -c 8388608 /dev/zero | tr '\\0' a; printf 'END!'; "
            "{ printf 'BEGIN'; head -c 8388608 /dev/zero | tr '\\0' b; printf 'END!'; } >&2"_s;
        const auto run = ChildProcess::run(u"/bin/sh"_s, {u"-c"_s, script}, 60s, options);
        QVERIFY(run && run->succeeded());
        QCOMPARE(run->standardOutput.size(), kept);
        QVERIFY(run->standardOutput.startsWith("aaaa"));
        // Standard error keeps its tail, where a failing tool writes its reason.
        QVERIFY(run->standardError.endsWith("bbbbEND!"));
        // "BEGIN" is the first thing on standard error, so it survives only without a limit; with
        // 1 MiB kept, the tail starts far behind it.
        QCOMPARE(run->standardError.startsWith("BEGIN"), limit == 0);
        if (limit > 0)
            QCOMPARE(run->standardError.size(), limit);
    }

    void memoryLimitMakesAGreedyChildFail()
    {
        const QString python =
            QStandardPaths::findExecutable(u"python3"_s, {u"/usr/bin"_s, u"/bin"_s, u"/usr/local/bin"_s});
        if (python.isEmpty())
            QSKIP("python3 is not installed (the set-up installs it)");
        const QStringList arguments{u"-c"_s, u"b = bytearray(1024 * 1024 * 1024); print(len(b))"_s};
        ChildProcess::Options options;
        // The script asks for 1 GiB under a limit of 256 MiB. Python itself starts, so the run is
        // valid, and the refused allocation shows up as a MemoryError and a failing exit.
        options.memoryLimitBytes = 256LL * 1024 * 1024;
        const auto limited = ChildProcess::run(python, arguments, 30s, options);
        QVERIFY(limited);
        QVERIFY(!limited->succeeded());
        QVERIFY2(limited->standardError.contains("MemoryError"), limited->standardError.constData());
    }

    void launchFailureNamesTheProgram()
    {
        // The message begins with the file name alone, without its folder.
        const auto run = ChildProcess::run(u"/nonexistent/转换器"_s, {}, 10s, ChildProcess::Options{});
        QVERIFY(!run);
        QVERIFY2(run.error().message.startsWith(u"转换器 启动失败："_s), qPrintable(run.error().message));
    }
};

QTEST_GUILESS_MAIN(TestChildProcess)
#include "tst_child_process.moc"
