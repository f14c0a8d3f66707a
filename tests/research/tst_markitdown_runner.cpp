/*
 * Runs MarkItDownRunner against a make-believe machine of shell scripts in one temporary folder.
 * FakeMachine points the runner's search path, folders and time limits there, and its fake
 * programs append what they were asked to a shared log, from which tests read what ran, how often
 * and in which order. The conversion tests cover the route from an existing MarkItDown through the
 * machine's own converter to a private environment built from shipped wheels, and the notes that
 * replace a text when all of this fails. A runner carries paths, so a test may add programs after
 * creating it. Three tests use an installed python3, LibreOffice or pandoc and skip themselves
 * where it is missing.
 */
#include <future>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "app/TextFile.h"
#include "research/MarkItDownRunner.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Puts the shell line in front of the body and makes the file executable. It is closed first,
// since Linux refuses to execute a file that is still open for writing.
void writeScript(const QString &path, const QString &body)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QString(u"#!/bin/sh\n"_s + body).toUtf8());
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A file that does not exist reads as empty. Tests use this to state that nothing was started: no
// program ran, so there is no log.
QString readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A throw-away machine: fake programs in bin/ (the only search path), the
// application-support, resource, temporary and home folders inside one
// temporary folder, short limits.
struct FakeMachine {
    // Deletes the whole tree when the machine goes out of scope, so a runner is of use only as
    // long as its machine exists.
    QTemporaryDir root;

    QString path(const QString &relative) const { return root.filePath(relative); }
    QString bin(const QString &name) const { return path(u"bin/"_s + name); }
    QString log() const { return path(u"log.txt"_s); }
    // The place where the runner looks for its private environment. A script put here beforehand
    // passes for one that is already installed.
    QString venv() const { return path(u"support/ManagedMarkItDown/venv"_s); }

    MarkItDownRunner runner() const
    {
        MarkItDownRunner runner;
        // Starts empty instead of copying the real environment, so programs installed on the test
        // computer are not found. The fake scripts must therefore call their own tools by full
        // path, such as /bin/sleep.
        QProcessEnvironment environment;
        environment.insert(u"PATH"_s, path(u"bin"_s));
        environment.insert(u"HOME"_s, path(u"home"_s));
        runner.inheritedEnvironment = environment;
        runner.homeFolder = path(u"home"_s);
        runner.appSupportFolder = path(u"support"_s);
        runner.resourceRoots = {path(u"res"_s)};
        runner.temporaryFolder = path(u"tmp"_s);
        // The temporary folder is created here, but the support folder is not: tests check whether
        // and when the runner makes that one.
        QDir().mkpath(runner.temporaryFolder);
        // An empty list switches the built-in program folders off. An unset value would bring in
        // /usr/local/bin, /usr/bin and the others that the search path test expects.
        runner.fixedFolders = QStringList{};
        // Generous enough for a shell script, yet short enough that a hanging one does not stall
        // the test run. Tests for time-outs lower the limit they need.
        runner.probeTimeLimit = 2s;
        runner.conversionTimeLimit = 5s;
        runner.installTimeLimit = 5s;
        return runner;
    }

    // Writes an input file under in/ and returns its absolute path. The bytes rarely matter,
    // because the fake converters look at the name or ignore the input.
    QString input(const QString &name, const QByteArray &bytes = "资料") const
    {
        const QString file = path(u"in/"_s + name);
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile out(file);
        out.open(QIODevice::WriteOnly);
        out.write(bytes);
        return file;
    }

    // The wheel is an empty file: its presence under the expected name is what counts, and the
    // fake pip never opens it.
    void shipWheels() const
    {
        const QString folder = path(u"res/Tools/markitdown-wheels"_s);
        QDir().mkpath(folder);
        QFile wheel(folder + u"/markitdown-0.1.5-py3-none-any.whl"_s);
        wheel.open(QIODevice::WriteOnly);
    }

    // A Python 3 that answers the version probe with `version`, has no
    // markitdown module (its probe and every conversion fail) and makes a
    // virtual environment whose interpreter installs with a pip that ends
    // with `pipStatus`.
    void basePython(const QString &version = u"3.11"_s, int pipStatus = 0, const QString &venvDelay = u"0"_s) const
    {
        // Kept outside bin/ so that a search never finds it. The fake venv step copies it into the
        // new environment.
        const QString venvPython = path(u"venv-python"_s);
        // The interpreter inside the private environment. A -m call is the pip install: it logs
        // its arguments, then either fails with a message on standard error or puts a markitdown
        // command beside itself. A -c call is a conversion with the input as $3 and the output as
        // $4, and it writes the input's bare name, so in/a.zip yields "私有环境转换 a.zip".
        writeScript(venvPython, uR"(case "$1" in
-m) echo "pip $*" >> '%1'; [ %2 = 0 ] || { echo "pip 出错了" >&2; exit %2; }
    d="${0%/*}"; printf '#!/bin/sh\nexit 0\n' > "$d/markitdown"; /bin/chmod 755 "$d/markitdown"; exit 0;;
-c) printf '私有环境转换 %s' "${3##*/}" > "$4"; exit 0;;
esac
exit 1
)"_s.arg(log())
                                    .arg(pipStatus));
        // The module probe is recognised by its code text before arguments are counted, and exit 3
        // says that there is no such module. A -c call with two arguments in all is the version
        // probe, and a longer one is a conversion, which fails. The venv call logs its target,
        // waits, and copies the prepared interpreter there.
        writeScript(bin(u"python3"_s), uR"(case "$2" in *find_spec*) exit 3;; esac
if [ "$1" = -c ] && [ $# = 2 ]; then echo %1; exit 0; fi
if [ "$1" = -c ]; then echo "ModuleNotFoundError: No module named 'markitdown'" >&2; exit 1; fi
if [ "$1" = -m ] && [ "$2" = venv ]; then
  echo "venv $3" >> '%2'; /bin/sleep %4; /bin/mkdir -p "$3/bin"; /bin/cp '%3' "$3/bin/python3"; exit 0
fi
exit 1
)"_s.arg(version, log(), venvPython, venvDelay));
    }

    // A ready private environment whose interpreter runs `body` for a conversion.
    void readyVenv(const QString &body) const { writeScript(venv() + u"/bin/python3"_s, body); }
};

} // namespace

class TestMarkItDownRunner : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void extensionsAreCheckedLowerCased_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("applicable");
        QTest::newRow(".PDF") << u"资料.PDF"_s << true;
        QTest::newRow(".docx") << u"a.docx"_s << true;
        // A type outside the runner's set, to be refused without starting a single program.
        QTest::newRow(".odt") << u"a.odt"_s << false;
        QTest::newRow("no extension") << u"README"_s << false;
    }

    void extensionsAreCheckedLowerCased()
    {
        QFETCH(QString, name);
        QFETCH(bool, applicable);
        FakeMachine machine;
        machine.basePython();
        const auto attempt = machine.runner().extractTextWithMarkItDown(machine.input(name));
        // An applicable file may still fail on this bare machine, so the test separates
        // notApplicable from all other outcomes and does not ask for success.
        QCOMPARE(attempt.kind != MarkItDownExtractionAttempt::Kind::notApplicable, applicable);
        // Nothing at all runs for a type outside the set.
        if (!applicable)
            QVERIFY(!QFile::exists(machine.log()));
    }

    void candidatesComeInOrderWithoutDuplicates_data()
    {
        QTest::addColumn<QStringList>("privateFiles");
        QTest::addColumn<bool>("commandOnPath");
        QTest::addColumn<bool>("pathTwice");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QStringList>("firstArguments");
        // Stands for the bin folder, whose path is unknown while the table is filled. The test
        // puts the real path in.
        const QString bin = u"$BIN"_s;
        // Without a markitdown command on the search path there is no
        // MarkItDown there: its interpreters are not candidates.
        QTest::newRow("private command only")
            << QStringList{u"markitdown"_s} << false << false << QStringList{u"Norvelle 私有 MarkItDown"_s}
            << QStringList{u"IN"_s, u"-o"_s, u"OUT"_s};
        // The interpreter may be called python as well as python3. It gets the conversion script
        // through -c, followed by input and output.
        QTest::newRow("private interpreter only")
            << QStringList{u"python"_s} << false << false << QStringList{u"Norvelle 私有 Python -m markitdown"_s}
            << QStringList{u"-c"_s, markItDownConversionScript(), u"IN"_s, u"OUT"_s};
        // Two private files still give one candidate: the interpreter displaces the command beside
        // it.
        QTest::newRow("both: the interpreter, which survives the move")
            << QStringList{u"markitdown"_s, u"python3"_s} << false << false
            << QStringList{u"Norvelle 私有 Python -m markitdown"_s}
            << QStringList{u"-c"_s, markItDownConversionScript(), u"IN"_s, u"OUT"_s};
        QTest::newRow("no MarkItDown anywhere") << QStringList{} << false << false << QStringList{} << QStringList{};
        QTest::newRow("command on the search path before interpreters")
            << QStringList{} << true << false
            << QStringList{bin + u"/markitdown"_s, bin + u"/python3 -m markitdown"_s}
            << QStringList{u"IN"_s, u"-o"_s, u"OUT"_s};
        // The same candidates as in the row above are expected, although the search path names the
        // folder twice.
        QTest::newRow("a folder listed twice gives each program once")
            << QStringList{} << true << true
            << QStringList{bin + u"/markitdown"_s, bin + u"/python3 -m markitdown"_s}
            << QStringList{u"IN"_s, u"-o"_s, u"OUT"_s};
    }

    void candidatesComeInOrderWithoutDuplicates()
    {
        QFETCH(QStringList, privateFiles);
        QFETCH(bool, commandOnPath);
        QFETCH(bool, pathTwice);
        QFETCH(QStringList, labels);
        QFETCH(QStringList, firstArguments);
        FakeMachine machine;
        machine.basePython();
        for (const QString &name : privateFiles)
            writeScript(machine.venv() + u"/bin/"_s + name, u"exit 0\n"_s);
        if (commandOnPath)
            writeScript(machine.bin(u"markitdown"_s), u"exit 0\n"_s);
        MarkItDownRunner runner = machine.runner();
        // The doubled colon also leaves an empty entry between the two, which must not add a
        // candidate.
        if (pathTwice)
            runner.inheritedEnvironment.insert(u"PATH"_s, machine.path(u"bin"_s) + u"::"_s + machine.path(u"bin"_s));
        QStringList got;
        const auto candidates = runner.markItDownCandidates();
        for (const auto &candidate : candidates)
            got.append(candidate.label);
        labels.replaceInStrings(u"$BIN"_s, machine.path(u"bin"_s));
        QCOMPARE(got, labels);
        // Only the first candidate's arguments are in the table, and there is no first one in the
        // row without any MarkItDown.
        if (!candidates.isEmpty())
            QCOMPARE(candidates.first().arguments(u"IN"_s, u"OUT"_s), firstArguments);
    }

    void versionProbeNeedsPython310_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("usable");
        QTest::newRow("3.9") << u"echo 3.9"_s << false;
        // Major and minor number are compared as integers. Read as a decimal, 3.10 would be
        // smaller than 3.9 and be refused.
        QTest::newRow("3.10") << u"echo 3.10"_s << true;
        QTest::newRow("4.0") << u"echo 4.0"_s << true;
        QTest::newRow("no dot") << u"echo 3"_s << false;
        QTest::newRow("not a number") << u"echo 3.x"_s << false;
        // The printed version would do, but a failing exit status overrules it.
        QTest::newRow("exit 1") << u"echo 3.12; exit 1"_s << false;
        // Sleeps for 5 seconds against the 300 ms limit set in the test, so the version is never
        // printed in time.
        QTest::newRow("time-out") << u"/bin/sleep 5; echo 3.12"_s << false;
    }

    void versionProbeNeedsPython310()
    {
        QFETCH(QString, body);
        QFETCH(bool, usable);
        FakeMachine machine;
        writeScript(machine.bin(u"python3"_s), body + u"\n"_s);
        MarkItDownRunner runner = machine.runner();
        runner.probeTimeLimit = 300ms;
        QCOMPARE(runner.isUsableBasePython(machine.bin(u"python3"_s), runner.markItDownProcessEnvironment({})),
                 usable);
    }

    void childSearchPathStartsWithExtraThenFixedFolders()
    {
        FakeMachine machine;
        MarkItDownRunner runner = machine.runner();
        // Takes back the empty list set by runner(), so this test sees the built-in folders.
        runner.fixedFolders.reset();
        runner.homeFolder = u"/home/作者"_s;
        // Of these four entries the relative and the empty one are dropped, as they would depend
        // on the current folder. The other two follow the fixed folders in their old order, so
        // /usr/bin appears twice in the expected path.
        runner.inheritedEnvironment.insert(u"PATH"_s, u"/usr/bin:relative/bin::/opt/tools"_s);
        runner.inheritedEnvironment.insert(u"LANG"_s, u"zh_CN.UTF-8"_s);
        const auto environment = runner.markItDownProcessEnvironment({u"/extra/bin"_s});
        // Linux places only.
        QCOMPARE(environment.value(u"PATH"_s),
                 u"/extra/bin:/home/作者/.local/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin:/usr/bin:/opt/tools"_s);
        QCOMPARE(environment.value(u"PYTHONIOENCODING"_s), u"utf-8"_s);
        // Inherited variables other than the search path are passed on unchanged.
        QCOMPARE(environment.value(u"LANG"_s), u"zh_CN.UTF-8"_s);
    }

    void privateEnvironmentInstallsOnlyFromShippedWheels()
    {
        FakeMachine machine;
        machine.basePython();
        machine.shipWheels();
        // A .zip has no converter on the machine, so the runner has to build the private
        // environment before it can convert.
        const auto attempt = machine.runner().extractTextWithMarkItDown(machine.input(u"a.zip"_s));
        QCOMPARE(int(attempt.kind), int(MarkItDownExtractionAttempt::Kind::success));
        // Only the interpreter copied into the new environment writes this text, so it shows who
        // did the conversion.
        QCOMPARE(attempt.text, u"私有环境转换 a.zip"_s);
        const QString log = readAll(machine.log());
        // The first "pip" is the fake's log label, and "-m pip install" is what it was called
        // with. With --no-index pip asks no package index, and --find-links names the shipped
        // folder as its source.
        QVERIFY2(log.contains(u"pip -m pip install --disable-pip-version-check --no-input --no-index --find-links "_s +
                              machine.path(u"res/Tools/markitdown-wheels"_s) +
                              u" markitdown[pdf,docx,pptx,xlsx,xls,outlook]==0.1.5"_s),
                 qPrintable(log));
        QCOMPARE(log.count(u"-m pip install"_s), 1);
        // The environment must stand at its final path, not just under the staging name it was
        // built with.
        QVERIFY(QFileInfo(machine.venv() + u"/bin/python3"_s).isExecutable());
        // Nothing is left of the staging folder.
        QCOMPARE(QDir(machine.path(u"support/ManagedMarkItDown"_s)).entryList({u"venv.installing-*"_s}, QDir::Dirs),
                 QStringList{});
    }

    void failedInstallRemovesItsStagingFolder()
    {
        FakeMachine machine;
        // The fake pip exits with status 3 after writing its message to standard error.
        machine.basePython(u"3.12"_s, 3);
        machine.shipWheels();
        const auto attempt = machine.runner().extractTextWithMarkItDown(machine.input(u"a.zip"_s));
        QCOMPARE(int(attempt.kind), int(MarkItDownExtractionAttempt::Kind::failed));
        // The note joins the name of the failed step and pip's own message. Its flag is false
        // because an installer was there and failed, which differs from having no converter at
        // all.
        QCOMPARE(attempt.note, (MarkItDownFallbackNote{u"安装 Norvelle 内置 MarkItDown 离线包：pip 出错了"_s, false}));
        const QDir managed(machine.path(u"support/ManagedMarkItDown"_s));
        // The pattern matches the finished environment as well as a staging folder, and neither
        // may remain.
        QCOMPARE(managed.entryList({u"venv*"_s}, QDir::Dirs), QStringList{});
        // Proves that the build really began in a staging folder. Without this line the check
        // above would also pass if nothing had been created.
        QVERIFY(readAll(machine.log()).startsWith(u"venv "_s + managed.path() + u"/venv.installing-"_s));
    }

    void concurrentPreparationsBuildOneEnvironment()
    {
        FakeMachine machine;
        // The delay of 0.3 seconds keeps the first build busy long enough for the second call to
        // arrive in the middle of it.
        machine.basePython(u"3.11"_s, 0, u"0.3"_s);
        machine.shipWheels();
        const MarkItDownRunner runner = machine.runner();
        // Both threads share one const runner. The second call must wait for the first build and
        // use its result instead of starting another.
        auto first = std::async(std::launch::async, [&runner] { return runner.ensurePrivateMarkItDown(); });
        auto second = std::async(std::launch::async, [&runner] { return runner.ensurePrivateMarkItDown(); });
        const auto a = first.get();
        const auto b = second.get();
        QVERIFY(a && b);
        QCOMPARE(a->program, b->program);
        // The space after "venv" matters: the log line also contains "venv.installing-", which
        // must not be counted.
        QCOMPARE(readAll(machine.log()).count(u"venv "_s), 1);
    }

    void failuresBecomeNotes_data()
    {
        QTest::addColumn<QString>("name");
        // A small language of its own, read by the test: a fixed phrase selects a machine, and
        // "venv: " is followed by the script that a ready private interpreter runs.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<bool>("unavailable");
        // Wheels are shipped, but Python 3.9 cannot use them, so the note tells the user what to
        // install.
        QTest::newRow("wheels, but no Python 3.10+ and no converter for the type")
            << u"a.zip"_s << u"old python, wheels"_s
            << u"没有找到 Python 3.10+，无法初始化 Norvelle 私有 MarkItDown。可先安装 Python 3.10+，或手动安装 "
               "markitdown[pdf,docx,pptx,xlsx,xls,outlook]==0.1.5"_s
            << true;
        QTest::newRow("Python but no shipped wheels")
            << u"a.msg"_s << u"python"_s << u"未检测到 MarkItDown，且 Norvelle 私有运行环境还没准备好。"_s << true;
        // For a type with a converter of its own the note names that program, not the missing
        // MarkItDown.
        QTest::newRow("the type's converter is not installed")
            << u"a.docx"_s << u"old python"_s << u"未找到转换程序：pandoc"_s << true;
        // Text on standard error wins over text on standard output, which serves only when the
        // former is empty, as in the next row.
        QTest::newRow("error text on standard error")
            << u"a.zip"_s << u"venv: echo 转换失败 >&2; echo 别的 ; exit 2"_s
            << u"Norvelle 私有 Python -m markitdown：转换失败"_s << false;
        QTest::newRow("error text only on standard output")
            << u"a.zip"_s << u"venv: echo 只在标准输出; exit 1"_s << u"Norvelle 私有 Python -m markitdown：只在标准输出"_s
            << false;
        QTest::newRow("no error text")
            << u"a.zip"_s << u"venv: exit 3"_s << u"Norvelle 私有 Python -m markitdown 退出码 3"_s << false;
        QTest::newRow("over the time limit")
            << u"a.zip"_s << u"venv: /bin/sleep 10"_s << u"MarkItDown 转换超时"_s << false;
        // Exit 0 is not enough: a result of whitespace alone counts as nothing. A missing file and
        // one that cannot be decoded end in the same note.
        QTest::newRow("exit 0 with an empty file")
            << u"a.zip"_s << u"venv: printf '  \\n' > \"$4\"; exit 0"_s << u"MarkItDown 没有生成可读取的 Markdown"_s
            << false;
        QTest::newRow("exit 0 without a file")
            << u"a.zip"_s << u"venv: exit 0"_s << u"MarkItDown 没有生成可读取的 Markdown"_s << false;
        // The octal escapes write the bytes FF FE, and neither of them can occur in UTF-8.
        QTest::newRow("output that is not UTF-8")
            << u"a.zip"_s << u"venv: printf '\\377\\376' > \"$4\"; exit 0"_s << u"MarkItDown 没有生成可读取的 Markdown"_s
            << false;
        // The fake venv waits 10 seconds against an install limit of 300 ms. The note names the
        // step that ran out of time.
        QTest::newRow("a preparation step over its limit")
            << u"a.zip"_s << u"slow venv"_s << u"创建 Norvelle 私有 MarkItDown 环境 超时"_s << false;
        QTest::newRow("the application-support folder cannot be made")
            << u"a.zip"_s << u"support is a file"_s << u"无法创建文件夹“$SUPPORT/ManagedMarkItDown”"_s << false;
    }

    void failuresBecomeNotes()
    {
        QFETCH(QString, name);
        QFETCH(QString, setup);
        QFETCH(QString, detail);
        QFETCH(bool, unavailable);
        FakeMachine machine;
        // Made before the setup is carried out. It holds paths and limits only, so the files
        // written below are still found.
        MarkItDownRunner runner = machine.runner();
        if (setup == u"old python") {
            machine.basePython(u"3.9"_s);
        } else if (setup == u"old python, wheels") {
            machine.basePython(u"3.9"_s);
            machine.shipWheels();
        } else if (setup == u"python") {
            machine.basePython();
        } else if (setup == u"slow venv") {
            machine.basePython(u"3.11"_s, 0, u"10"_s);
            machine.shipWheels();
            runner.installTimeLimit = 300ms;
        } else if (setup == u"support is a file") {
            machine.basePython();
            machine.shipWheels();
            // A plain file where the support folder belongs makes it impossible to create a folder
            // beneath it.
            QFile file(machine.path(u"support"_s));
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else if (setup.startsWith(u"venv: ")) {
            // Cuts off the six characters of "venv: " and keeps the script.
            machine.readyVenv(setup.mid(6) + u"\n"_s);
            runner.conversionTimeLimit = 300ms;
        }
        detail.replace(u"$SUPPORT"_s, machine.path(u"support"_s));
        const auto attempt = runner.extractTextWithMarkItDown(machine.input(name));
        QCOMPARE(int(attempt.kind), int(MarkItDownExtractionAttempt::Kind::failed));
        QCOMPARE(attempt.note.detail, detail);
        QCOMPARE(attempt.note.unavailable, unavailable);
    }

    void characterLimitAndCutOutput_data()
    {
        QTest::addColumn<qsizetype>("bytes");      // 'a's the converter writes
        QTest::addColumn<qsizetype>("limit");      // -1: none
        QTest::addColumn<qsizetype>("characters"); // of the text handed back
        QTest::addColumn<bool>("cut");
        // One character over the limit of 120,000: the last one is dropped and the cut is
        // reported.
        QTest::newRow("the research library's cut") << qsizetype(120001) << qsizetype(kResearchTextLimit)
                                                     << qsizetype(120000) << true;
        QTest::newRow("no limit keeps it whole") << qsizetype(120001) << qsizetype(-1) << qsizetype(120001) << false;
        // The output file has its own bound, which applies without a character limit too: 10 bytes
        // over 16 MiB are left unread, and this also counts as cut.
        QTest::newRow("output file over 16 MiB") << qsizetype(16 * 1024 * 1024 + 10) << qsizetype(-1)
                                                 << qsizetype(16 * 1024 * 1024) << true;
    }
    void characterLimitAndCutOutput()
    {
        QFETCH(qsizetype, bytes);
        QFETCH(qsizetype, limit);
        FakeMachine machine;
        // Writes the letter a as often as asked. One byte is one character here, so byte and
        // character counts can be compared directly. Both tools are named by full path because the
        // search path holds only the fake bin folder.
        machine.readyVenv(u"/usr/bin/head -c %1 /dev/zero | /usr/bin/tr '\\0' a > \"$4\"\n"_s.arg(bytes));
        const MarkItDownRunner runner = machine.runner();
        const auto attempt = runner.extractTextWithMarkItDown(
            machine.input(u"a.zip"_s), limit < 0 ? std::nullopt : std::optional<qsizetype>(limit));
        QCOMPARE(int(attempt.kind), int(MarkItDownExtractionAttempt::Kind::success));
        QTEST(attempt.text.size(), "characters");
        QTEST(attempt.cut, "cut");
    }

    void launchFailureNamesTheProgram()
    {
        FakeMachine machine;
        MarkItDownRunner runner = machine.runner();
        // Executable, but its interpreter does not exist: the start itself fails.
        QFile file(machine.venv() + u"/bin/python3"_s);
        // Has to come before open(), which does not create missing folders.
        QDir().mkpath(machine.venv() + u"/bin"_s);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/nonexistent/interpreter\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
        const auto attempt = runner.extractTextWithMarkItDown(machine.input(u"a.zip"_s));
        // Only the beginning is compared, since the reason after the colon comes from the system
        // and its wording may differ.
        QVERIFY2(attempt.note.detail.startsWith(u"python3 启动失败："_s), qPrintable(attempt.note.detail));
        // The program was found but could not be started, so this is not reported as a missing
        // converter.
        QVERIFY(!attempt.note.unavailable);
    }

    void machineConvertersServeTheirTypes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("program");
        // Arguments that must occur among the recorded ones, in any position. $IN stands for the
        // input path, and $OUT for an output path that only the runner knows.
        QTest::addColumn<QStringList>("expectedArguments");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("converter");
        // +RTS and -RTS enclose options for the Haskell runtime, where -M1024m bounds the heap.
        // --sandbox keeps pandoc from reading files other than those named on its command line.
        QTest::newRow("docx") << u"a.docx"_s << u"pandoc"_s
                              << QStringList{u"+RTS"_s, u"-M1024m"_s, u"-RTS"_s,  u"--sandbox"_s,   u"-f"_s,
                                             u"docx"_s, u"-t"_s,      u"plain"_s, u"--wrap=none"_s, u"-o"_s,
                                             u"$OUT"_s, u"--"_s,      u"$IN"_s}
                              << u"pandoc 文本"_s << u"pandoc"_s;
        QTest::newRow("htm is read as html")
            << u"a.htm"_s << u"pandoc"_s << QStringList{u"-f"_s, u"html"_s} << u"pandoc 文本"_s << u"pandoc"_s;
        QTest::newRow("epub") << u"a.epub"_s << u"pandoc"_s << QStringList{u"-f"_s, u"epub"_s} << u"pandoc 文本"_s
                              << u"pandoc"_s;
        QTest::newRow("rtf") << u"a.rtf"_s << u"pandoc"_s << QStringList{u"-f"_s, u"rtf"_s} << u"pandoc 文本"_s
                             << u"pandoc"_s;
        QTest::newRow("upper-case PDF") << u"资料.PDF"_s << u"pdftotext"_s
                                        << QStringList{u"-enc"_s, u"UTF-8"_s, u"$IN"_s, u"$OUT"_s}
                                        << u"pdftotext 文本"_s << u"pdftotext"_s;
        QTest::newRow("doc") << u"a.doc"_s << u"soffice"_s
                             << QStringList{u"--headless"_s, u"--convert-to"_s, u"txt:Text (encoded):UTF8"_s, u"$IN"_s}
                             << u"soffice 文本"_s << u"LibreOffice"_s;
        // Each sheet arrives as a CSV file of its own and gets a heading. The sheet's name comes
        // from the file name, so a-表一.csv becomes "## 表一".
        QTest::newRow("xlsx: every sheet")
            << u"a.xlsx"_s << u"soffice"_s << QStringList{u"--convert-to"_s}
            << u"## 表一\n\nsoffice 文本\n\n## 表二\n\nsoffice 文本"_s << u"LibreOffice"_s;
        // Two programs in a row: soffice makes a PDF, and pdftotext reads the text from it. The
        // converter's name mentions both.
        QTest::newRow("pptx through PDF") << u"a.pptx"_s << u"soffice"_s << QStringList{u"--convert-to"_s, u"pdf"_s}
                                          << u"pdftotext 文本"_s << u"LibreOffice + pdftotext"_s;
        // Read directly, without any program.
        QTest::newRow("csv read as text") << u"a.csv"_s << QString() << QStringList{} << u"资料"_s << u"本地文本读取"_s;
    }

    void machineConvertersServeTheirTypes()
    {
        QFETCH(QString, name);
        QFETCH(QString, program);
        QFETCH(QStringList, expectedArguments);
        QFETCH(QString, text);
        QFETCH(QString, converter);
        FakeMachine machine;
        // With Python 3.9 and no wheels there is no MarkItDown to be had, so the machine's own
        // converters must do the work.
        machine.basePython(u"3.9"_s);
        // Each records its arguments one a line and writes its output where it was asked to.
        const QString record = uR"(for a in "$@"; do printf '%s\n' "$a"; done > '%1.args'
)"_s.arg(machine.path(u"log"_s));
        // Skips arguments until -o, so that $2 is the output path wherever the option stands.
        writeScript(machine.bin(u"pandoc"_s),
                    record + uR"(while [ "$1" != -o ]; do shift; done; printf 'pandoc 文本' > "$2")"_s);
        // Called as -enc UTF-8 input output, so the output is $4. It keeps no record, which would
        // overwrite the one soffice left in the pptx row.
        writeScript(machine.bin(u"pdftotext"_s), uR"(printf 'pdftotext 文本' > "$4")"_s);
        // Notes the target format while skipping to --outdir, so --convert-to has to come earlier
        // on the command line. The output names start with a, like the inputs in these rows. The
        // text file begins with a UTF-8 byte order mark, which the expected text does not contain.
        writeScript(machine.bin(u"soffice"_s), record + uR"(while [ "$1" != --outdir ]; do
  case "$1" in pdf) kind=pdf;; csv*) kind=csv;; txt*) kind=txt;; esac; shift
done
case $kind in
pdf) printf '%%PDF' > "$2/a.pdf";;
csv) printf 'soffice 文本' > "$2/a-表一.csv"; printf 'soffice 文本' > "$2/a-表二.csv";;
*) printf '\357\273\277soffice 文本' > "$2/a.txt";;
esac)"_s);
        const QString input = machine.input(name);
        const auto attempt = machine.runner().extractTextWithMarkItDown(input);
        // Compared first, because the note says why a conversion failed, which is more helpful
        // than a differing text.
        QCOMPARE(attempt.note.detail, QString());
        QCOMPARE(attempt.text, text);
        QCOMPARE(attempt.converter, converter); // named in the status and the card's trace
        // The PDF row has no argument record and the csv row starts no program, so there is
        // nothing further to compare.
        if (program.isEmpty() || program == u"pdftotext")
            return;
        QStringList arguments = readAll(machine.path(u"log.args"_s)).split(u'\n', Qt::SkipEmptyParts);
        for (QString &argument : expectedArguments) {
            argument.replace(u"$IN"_s, input);
            // The runner chooses the output path in its temporary folder, so $OUT is skipped and
            // not looked up.
            QVERIFY2(argument == u"$OUT"_s || arguments.contains(argument), qPrintable(argument));
        }
        // The file's path is always the last, absolute argument: never read as an option.
        QCOMPARE(arguments.last(), input);
    }

    // LibreOffice runs with an address-space limit and a bound on each file,
    // and its scratch files go into the conversion's own folder, which is
    // removed after.
    void libreOfficeIsBoundedAndCleansUp()
    {
        FakeMachine machine;
        machine.basePython(u"3.9"_s);
        const QString seen = machine.path(u"seen.txt"_s);
        // Writes down the limits and the temporary folder it was started with, then leaves a
        // scratch file behind for the clean-up check. The raw string needs its own delimiter sh,
        // because the script contains a closing parenthesis followed by a quote, which would end a
        // plain one.
        writeScript(machine.bin(u"soffice"_s),
                    uR"sh(printf '%s\n%s\n%s\n' "$(ulimit -v)" "$(ulimit -f)" "$TMPDIR" > '%1'
printf 'scratch' > "$TMPDIR/lu1234.tmp"
while [ "$1" != --outdir ]; do shift; done
printf 'soffice 文本' > "$2/a.txt")sh"_s.arg(seen));
        MarkItDownRunner runner = machine.runner();
        const auto attempt = runner.extractTextWithMarkItDown(machine.input(u"a.doc"_s));
        QCOMPARE(attempt.note.detail, QString());
        QCOMPARE(attempt.text, u"soffice 文本"_s);
        const QStringList lines = readAll(seen).split(u'\n');
        // The shell reports the address-space limit in units of 1024 bytes.
        QCOMPARE(lines.value(0), QString::number(runner.officeMemoryLimitBytes / 1024));
        // The shell counts file sizes in blocks of 512 bytes.
        QCOMPARE(lines.value(1), QString::number(runner.officeFileSizeLimitBytes / 512));
        QVERIFY2(lines.value(2).startsWith(runner.temporaryFolder + u"/norvelle-markitdown-"_s),
                 qPrintable(lines.value(2)));
        // Hidden entries are listed too, so neither the conversion's folder nor the scratch file
        // inside it can go unnoticed.
        QCOMPARE(QDir(runner.temporaryFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
    }

    void moduleInTheStartFolderNeverRuns()
    {
        // Looks in fixed system folders for a real interpreter, since the module search of Python
        // itself is what this test is about.
        const QString python =
            QStandardPaths::findExecutable(u"python3"_s, {u"/usr/bin"_s, u"/bin"_s, u"/usr/local/bin"_s});
        if (python.isEmpty())
            QSKIP("python3 is not installed (the set-up installs it)");
        FakeMachine machine;
        const QString start = machine.path(u"start"_s);
        const QString marker = machine.path(u"hijacked"_s);
        QDir().mkpath(start);
        QFile module(start + u"/markitdown.py"_s);
        QVERIFY(module.open(QIODevice::WriteOnly));
        // Importing this module would create the marker file at once, even before its class is
        // used.
        module.write(QStringLiteral("open('%1', 'w').write('ran')\nclass MarkItDown:\n    pass\n").arg(marker).toUtf8());
        module.close();
        QDir().mkpath(machine.path(u"bin"_s));
        QVERIFY(QFile::link(python, machine.bin(u"python3"_s)));
        // A markitdown command shows a MarkItDown: its interpreters become candidates.
        writeScript(machine.bin(u"markitdown"_s), u"exit 1\n"_s);
        const MarkItDownRunner runner = machine.runner();
        const auto candidates = runner.discoveredMarkItDownInvocations();
        // The command comes first and the linked interpreter second. The conversion below uses the
        // interpreter.
        QCOMPARE(candidates.size(), 2);
        QCOMPARE(int(candidates.last().kind), int(MarkItDownInvocation::Kind::pythonInterpreter));
        const QString before = QDir::currentPath();
        // Python started with -c normally puts the current folder on its module path, so a child
        // started from here could pick up the planted module. The current folder belongs to the
        // whole process and is set back before the first check that could leave the test.
        QDir::setCurrent(start);
        const auto converted = runner.runMarkItDownConversion(candidates.last(), machine.input(u"a.zip"_s));
        QDir::setCurrent(before);
        // The real interpreter ran and found no markitdown package of its own.
        QVERIFY(!converted);
        QVERIFY2(converted.error().text.contains(u"markitdown"_s), qPrintable(converted.error().text));
        // The error text alone could also come from the planted module. The missing marker shows
        // that it was never loaded.
        QVERIFY(!QFile::exists(marker));
    }

    void stalledConverterCostsOnlyItsLimit()
    {
        FakeMachine machine;
        machine.basePython(u"3.9"_s);
        // Sleeps for 30 seconds. The runner has to give up after 300 ms, and the bound of 5
        // seconds leaves room for a slow machine.
        writeScript(machine.bin(u"pdftotext"_s), u"/bin/sleep 30\n"_s);
        MarkItDownRunner runner = machine.runner();
        runner.conversionTimeLimit = 300ms;
        QElapsedTimer clock;
        clock.start();
        const auto attempt = runner.extractTextWithMarkItDown(machine.input(u"a.pdf"_s));
        // The time-out of a machine converter is reported with the same words as one of MarkItDown
        // itself, and not as unavailable.
        QCOMPARE(attempt.note, (MarkItDownFallbackNote{u"MarkItDown 转换超时"_s, false}));
        QVERIFY(clock.elapsed() < 5000);
    }

    // "首次使用" only where a preparation follows: shipped wheels and no MarkItDown yet.
    void progressStatusTellsFirstUseApart()
    {
        FakeMachine machine;
        const MarkItDownRunner runner = machine.runner();
        machine.basePython();
        // The path does not exist, and the status needs only its file name. Without wheels no
        // preparation can follow, so the plain wording is used.
        QCOMPARE(runner.markItDownProgressStatus(u"/资料/报告.docx"_s), u"MarkItDown 正在转换 报告.docx..."_s);
        machine.shipWheels();
        QCOMPARE(runner.markItDownProgressStatus(u"/资料/报告.docx"_s), u"首次使用，正在准备 Norvelle 私有 MarkItDown：报告.docx"_s);
        // The wheels are still there, but a markitdown command makes a preparation needless and
        // the wording goes back.
        writeScript(machine.bin(u"markitdown"_s), u"exit 0\n"_s);
        QCOMPARE(runner.markItDownProgressStatus(u"/资料/报告.docx"_s), u"MarkItDown 正在转换 报告.docx..."_s);
    }

    void realLibreOfficeReadsASpreadsheet()
    {
        const QString soffice = QStandardPaths::findExecutable(u"soffice"_s);
        if (soffice.isEmpty())
            QSKIP("LibreOffice is not installed (the set-up installs libreoffice-calc-nogui)");
        FakeMachine machine;
        machine.basePython(u"3.9"_s);
        // The fake bin folder gets a link to the real program, which the runner can then find in
        // its usual way.
        QVERIFY(QFile::link(soffice, machine.bin(u"soffice"_s)));
        const QString csv = machine.input(u"表.csv"_s, "人物,年份\n林越,2024\n");
        // A profile of its own keeps this run apart from the user's settings and from a
        // LibreOffice that is already open.
        const QString profile = QUrl::fromLocalFile(machine.path(u"profile"_s)).toString(QUrl::FullyEncoded);
        QProcess make;
        // Builds the spreadsheet from the CSV file, so no binary sample has to be kept with the
        // tests.
        make.start(soffice, {u"--headless"_s, u"-env:UserInstallation="_s + profile, u"--infilter=CSV:44,34,76"_s,
                             u"--convert-to"_s, u"xlsx"_s, u"--outdir"_s, machine.path(u"in"_s), csv});
        QVERIFY(make.waitForFinished(60000) && make.exitCode() == 0);
        MarkItDownRunner runner = machine.runner();
        // The 5 seconds for fake scripts are too short for starting a real office program.
        runner.conversionTimeLimit = 60s;
        // LibreOffice's start script needs the usual tools on its search path.
        runner.fixedFolders = QStringList{u"/usr/bin"_s, u"/bin"_s};
        runner.inheritedEnvironment.insert(u"PATH"_s, machine.path(u"bin"_s));
        const auto attempt = runner.extractTextWithMarkItDown(machine.path(u"in/表.xlsx"_s));
        QCOMPARE(attempt.note.detail, QString());
        // The row has gone from CSV to xlsx and back, so both values must still stand side by side
        // with their comma.
        QVERIFY2(attempt.text.contains(u"林越,2024"_s), qPrintable(attempt.text));
    }

    void realPandocReadsADocx()
    {
        const QString pandoc = QStandardPaths::findExecutable(u"pandoc"_s);
        if (pandoc.isEmpty())
            QSKIP("pandoc is not installed (the set-up installs it)");
        FakeMachine machine;
        machine.basePython(u"3.9"_s);
        QVERIFY(QFile::link(pandoc, machine.bin(u"pandoc"_s)));
        const QString markdown = machine.input(u"src.md"_s, "# 第一章\n\n山雨欲来。\n");
        const QString docx = machine.path(u"in/报告.docx"_s);
        // Pandoc writes the document that it is then asked to read. A non-zero exit status here
        // fails the test before the runner is involved.
        QVERIFY(QProcess::execute(pandoc, {u"-o"_s, docx, markdown}) == 0);
        const auto attempt = machine.runner().extractTextWithMarkItDown(docx);
        QCOMPARE(attempt.note.detail, QString());
        // Heading and paragraph are looked up separately, so the blank lines pandoc puts between
        // them do not matter.
        QVERIFY2(attempt.text.contains(u"山雨欲来。"_s) && attempt.text.contains(u"第一章"_s), qPrintable(attempt.text));
    }

    // Every process three imports start. Without a MarkItDown no Python
    // runs at all; with a markitdown command an interpreter is asked about
    // the module once a process, and one without it never converts. The
    // machine's converter then does the work, and says so.
    void probingStartsOnlyWhatAMarkItDownNeeds_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("command");
        QTest::addColumn<bool>("wheels");
        QTest::addColumn<QString>("starts");
        QTest::newRow("no MarkItDown, no wheels") << u"a.docx"_s << false << false << u"pandoc\npandoc\npandoc\n"_s;
        QTest::newRow("no MarkItDown, no wheels, no converter") << u"a.zip"_s << false << false << QString();
        // The machine's converter comes before a preparation.
        QTest::newRow("no MarkItDown, shipped wheels") << u"a.docx"_s << false << true << u"pandoc\npandoc\npandoc\n"_s;
        // A preparation needs a Python 3.10+: the three names are one
        // interpreter, asked once a process.
        QTest::newRow("shipped wheels, no converter") << u"a.zip"_s << false << true << u"python -c\n"_s;
        // The first import tries the command, asks the interpreter for the module and falls back
        // to pandoc. The second and third repeat only the command and pandoc, because the
        // interpreter's answer is remembered.
        QTest::newRow("a markitdown command")
            << u"a.docx"_s << true << false
            << u"markitdown\npython probe\npandoc\nmarkitdown\npandoc\nmarkitdown\npandoc\n"_s;
    }
    void probingStartsOnlyWhatAMarkItDownNeeds()
    {
        QFETCH(QString, file);
        QFETCH(bool, command);
        QFETCH(bool, wheels);
        QFETCH(QString, starts);
        FakeMachine machine;
        // Logs "python probe" for the module question and "python" with its first argument for any
        // other call. The version probe, with two arguments, gets 3.9, which is too old, so no
        // environment is ever built.
        writeScript(machine.bin(u"python3"_s), uR"(case "$2" in *find_spec*) echo python probe >> '%1'; exit 3;; esac
echo python "$1" >> '%1'
[ $# = 2 ] && { echo 3.9; exit 0; }
echo "ModuleNotFoundError: No module named 'markitdown'" >&2; exit 1
)"_s.arg(machine.log()));
        // Three names lead to one file. Asking each name separately would log "python -c" three
        // times instead of once.
        QVERIFY(QFile::link(machine.bin(u"python3"_s), machine.bin(u"python"_s)));
        QVERIFY(QFile::link(machine.bin(u"python3"_s), machine.bin(u"python3.11"_s)));
        writeScript(machine.bin(u"pandoc"_s), uR"(echo pandoc >> '%1'
while [ "$1" != -o ]; do shift; done; printf 'pandoc 文本' > "$2")"_s.arg(machine.log()));
        // This command logs its start and fails, so that the work passes on to the next converter.
        if (command)
            writeScript(machine.bin(u"markitdown"_s), u"echo markitdown >> '%1'; exit 1\n"_s.arg(machine.log()));
        if (wheels)
            machine.shipWheels();
        // One runner serves all three imports, as repeated imports in one run of the application
        // would.
        const MarkItDownRunner runner = machine.runner();
        for (int i = 0; i < 3; ++i) {
            const auto attempt = runner.extractTextWithMarkItDown(machine.input(file));
            if (file.endsWith(u".docx"_s)) {
                QCOMPARE(int(attempt.kind), int(MarkItDownExtractionAttempt::Kind::success));
                QCOMPARE(attempt.text, u"pandoc 文本"_s);
                QCOMPARE(attempt.converter, u"pandoc"_s);
            } else {
                QCOMPARE(int(attempt.kind), int(MarkItDownExtractionAttempt::Kind::failed));
                // A .zip has no converter to fall back on, so each of its three imports ends in
                // the note that nothing is available.
                QVERIFY(attempt.note.unavailable);
            }
        }
        // Compares the whole log, so an additional start, a missing one or a changed order all
        // fail.
        QCOMPARE(readAll(machine.log()), starts);
        // No folder is made where nothing is prepared.
        QCOMPARE(QFileInfo::exists(machine.path(u"support/ManagedMarkItDown"_s)), wheels && file.endsWith(u".zip"_s));
    }
};

QTEST_GUILESS_MAIN(TestMarkItDownRunner)
#include "tst_markitdown_runner.moc"
