/*
 * Tests the Typst compile wrapper against a shell script that plays the compiler, so exit codes,
 * output streams, signals and hangs can be chosen per test. FakeCompiler owns a temporary vault
 * and a Tools folder: a test writes small control files there, calls compileTypstPDF, then reads
 * back what the script recorded about its arguments and source. Control files must be set before
 * the compile that should feel them. Other tests work on plain paths, version strings and files
 * with set-back times, without running the script.
 */
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "app/Hashing.h"
#include "support/TestApp.h"
#include "typst/TypstCompiler.h"

using namespace Qt::StringLiterals;

namespace {

// A stand-in compiler: it records its arguments and the temporary source it
// was handed, counts the version questions it answers, and behaves as the
// file "mode" beside it says.
const QByteArray kFakeTypst = R"SH(#!/bin/sh
here=$(dirname "$0")
if [ "$1" = "--version" ]; then
  echo probe >> "$here/probes"
  if [ "$(cat "$here/version-mode" 2>/dev/null)" = fail ]; then exit 1; fi
  cat "$here/version" 2>/dev/null || echo "typst 0.14.2 (fake)"
  exit 0
fi
printf '%s\n' "$@" > "$here/args"
source=; output=
for argument in "$@"; do source=$output; output=$argument; done
cp "$source" "$here/seen.typ"
case "$(cat "$here/mode")" in
  ok) printf '%%PDF-1.4\n' > "$output" ;;
  warn) printf '%%PDF-1.4\n' > "$output"; echo "章.typ:1:1: warning: 注意字体" >&2 ;;
  flood) printf '%%PDF-1.4\n' > "$output"; head -c 3000000 /dev/zero | tr '\0' 'o'; head -c 3000000 /dev/zero | tr '\0' 'e' >&2 ;;
  nopdf) ;;
  silent) exit 1 ;;
  streams) echo "warning line"; echo "error line" >&2; exit 2 ;;
  signal) printf '%%PDF-1.4\n' > "$output"; kill -9 $$ ;;
  hang) printf '%%PDF' > "$output"; exec sleep 60 ;;
esac
exit 0
)SH";

// Holds one vault, one script and their records for one test. The script finds its control files
// through its own folder, so two instances do not influence each other. The temporary directory is
// deleted with the object, which means every instance starts with no probes counted and no
// arguments recorded.
class FakeCompiler
{
public:
    FakeCompiler()
    {
        writeScript(kFakeTypst);
        setMode("ok");
        // The chapter's folder is made, but the chapter itself is not written: its text travels in
        // the request, so any file found in this folder later was left there by the compile.
        QVERIFY(QDir().mkpath(bookFolder()));
    }

    QString root() const { return m_temp.path(); }
    QString tools() const { return m_temp.filePath(u"Tools"_s); }
    QString bookFolder() const { return m_temp.filePath(u"book/正文"_s); }
    TypstCommand command() const { return TypstCommand{tools() + u"/typst"_s}; }

    // Replacing the script also sets the execute bit again, because the lookup and the process
    // start both need an executable file.
    void writeScript(const QByteArray &script)
    {
        const QString path = tools() + u"/typst"_s;
        writeTestFile(path, script);
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // A mode the script does not list matches no case, so it ends with exit 0 and no PDF, just as
    // "nopdf" does.
    void setMode(const QByteArray &mode) { writeTestFile(tools() + u"/mode"_s, mode); }
    void setVersion(const QByteArray &line) { writeTestFile(tools() + u"/version"_s, line); }
    void setVersionFails(bool fails) { writeTestFile(tools() + u"/version-mode"_s, fails ? "fail" : "ok"); }
    // The script appends one line per version question, before it decides whether to fail, so
    // failed probes are counted too.
    int probes() const { return int(readTestFile(tools() + u"/probes"_s).count('\n')); }
    // The script prints one argument per line, so an argument holding a line break would come back
    // as two. Splitting "compile\npdf\n" gives "compile", "pdf" and an empty last piece, which is
    // dropped. Version questions exit before this record is written, so an empty list means no
    // compile was started.
    QStringList arguments() const
    {
        QStringList lines = QString::fromUtf8(readTestFile(tools() + u"/args"_s)).split(u'\n');
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }
    // The working copy is gone once the compile returns, so the script keeps its own copy. It
    // takes the last argument but one as the source and the last as the output, which ties it to
    // that argument order.
    QString seenSource() const { return QString::fromUtf8(readTestFile(tools() + u"/seen.typ"_s)); }

    // Fills in what each compile needs and leaves fonts, package folders and the time limit to the
    // test. The digits in the output name are fixed text, unlike those of the working copy, which
    // are computed from the document's path.
    TypstRenderRequest request() const
    {
        TypstRenderRequest request;
        request.sourceURL = bookFolder() + u"/chapter 3.typ"_s;
        request.sourceText = u"= 第三章\n\n正文。\n"_s;
        request.outputURL = m_temp.filePath(u"book/.norvelle/typst-preview/chapter 3_0123456789ab.pdf"_s);
        request.projectRoot = m_temp.filePath(u"book"_s);
        return request;
    }
    // The working copy lies in the vault's .norvelle folder, never beside the chapter.
    QString temporarySource() const
    {
        // The name is the document's stem, an underscore and the first 12 hex digits of the
        // SHA-256 of its path relative to the project root. It is built here by hand, so a change
        // of the naming rule in the compiler code makes these tests fail.
        return m_temp.filePath(u"book/.norvelle/typst/working/chapter 3_"_s) +
               Hashing::sha256Hex(u"正文/chapter 3.typ"_s).left(12) + u".typ"_s;
    }
    // What stands beside the chapter (the fake vault has nothing else there).
    QStringList besideTheChapter() const
    {
        // Hidden files are listed as well, since a leftover whose name starts with a dot would
        // otherwise go unnoticed.
        return QDir(bookFolder()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }

private:
    QTemporaryDir m_temp;
};

} // namespace

// Each function ending in _data fills a table, and the function of the same name without that
// ending runs once per row, fetching the columns by name. The other slots run once.
class TestTypstCompiler : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void argumentsInTheirOrder_data()
    {
        QTest::addColumn<QStringList>("fontPaths");
        QTest::addColumn<bool>("packages");
        QTest::addColumn<bool>("cache");
        // The rows are built before the temporary vault exists, so its paths stand here as
        // @packages, @cache and @document and are filled in by the test.
        QTest::addColumn<QStringList>("options"); // between the fixed head and the two files
        QTest::newRow("nothing optional")
            << QStringList() << false << false << QStringList({u"--document-path"_s, u"@document"_s});
        QTest::newRow("only the package cache")
            << QStringList() << false << true
            << QStringList({u"--package-cache-path"_s, u"@cache"_s, u"--document-path"_s, u"@document"_s});
        // Four font paths go in and two come out: the one of three spaces and the null one are
        // dropped, while " /字体/一 " is passed on with its outer spaces. Each kept path gets its own
        // --font-path.
        QTest::newRow("packages, cache and fonts; blank font paths skipped, spaces kept")
            << QStringList({u"   "_s, u" /字体/一 "_s, QString(), u"/fonts two"_s}) << true << true
            << QStringList({u"--package-path"_s, u"@packages"_s, u"--package-cache-path"_s, u"@cache"_s,
                            u"--font-path"_s, u" /字体/一 "_s, u"--font-path"_s, u"/fonts two"_s,
                            u"--document-path"_s, u"@document"_s});
    }

    void argumentsInTheirOrder()
    {
        QFETCH(QStringList, fontPaths);
        QFETCH(bool, packages);
        QFETCH(bool, cache);
        QFETCH(QStringList, options);
        FakeCompiler fake;
        TypstRenderRequest request = fake.request();
        request.fontPaths = fontPaths;
        const QString packageFolder = fake.root() + u"/book/.norvelle/typst/packages"_s;
        const QString cacheFolder = fake.root() + u"/book/.norvelle/typst/cache"_s;
        if (packages)
            request.packageDirectory = packageFolder;
        if (cache)
            request.packageCacheDirectory = cacheFolder;
        options.replaceInStrings(u"@packages"_s, packageFolder);
        options.replaceInStrings(u"@cache"_s, cacheFolder);
        // The compiler is told the chapter's own path here, although the file it is given to
        // compile is the working copy.
        options.replaceInStrings(u"@document"_s, request.sourceURL);

        const auto result = compileTypstPDF(request, fake.command());
        // The message may be evaluated even when the check passes, and error() belongs to a failed
        // result, hence the conditional.
        QVERIFY2(result, qPrintable(result ? QString() : result.error().description));
        const QStringList expected = QStringList({u"compile"_s, u"--root"_s, request.projectRoot, u"--format"_s,
                                                  u"pdf"_s, u"--diagnostic-format"_s, u"short"_s}) +
                                     options + QStringList({fake.temporarySource(), request.outputURL});
        // The whole list is compared, so a moved, doubled or additional argument fails the test,
        // as does one split at the space in "chapter 3".
        QCOMPARE(fake.arguments(), expected);
        QCOMPARE(fake.seenSource(), request.sourceText);
        QVERIFY(!QFileInfo::exists(fake.temporarySource()));
        QCOMPARE(fake.besideTheChapter(), QStringList());
        // The script creates no folders, so a package or cache folder exists here just when the
        // request named it and the compile made it.
        QCOMPARE(QFileInfo(packageFolder).isDir(), packages);
        QCOMPARE(QFileInfo(cacheFolder).isDir(), cache);
        QCOMPARE(result->outputURL, request.outputURL);
        QVERIFY(QFileInfo(request.outputURL).isFile());
    }

    void successReportsTimeWarningsAndCompiler()
    {
        FakeCompiler fake;
        fake.setMode("warn");
        fake.setVersion("typst 0.13.1 (8ace67d9)\n");
        const auto result = compileTypstPDF(fake.request(), fake.command());
        QVERIFY(result);
        // The script's echo ends the warning with a line break, and the expected text has none:
        // the output is trimmed before it is reported.
        QCOMPARE(result->errorOutput, u"章.typ:1:1: warning: 注意字体"_s);
        // The duration differs from run to run, so the expected message is built from the reported
        // number itself. A run measured as 0 ms is accepted below.
        QCOMPARE(result->message, u"书籍预览已生成 · PDF · "_s + QString::number(result->durationMS) + u"ms"_s);
        QVERIFY(result->durationMS >= 0);
        QCOMPARE(result->compilerInfo.displayName, u"typst 0.13.1 (8ace67d9)"_s);
        QCOMPARE(result->compilerInfo.version, u"0.13.1"_s);
    }

    void failuresLeaveNoPdfAndNoTemporarySource_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<int>("kind");
        // For a compiler that ran and failed this is its exit code, or the signal's number when a
        // signal ended it; 4 stands for a clean exit without a PDF.
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("description"); // a prefix
        QTest::newRow("exit 0 without a PDF")
            << QByteArray("nopdf") << int(TypstError::Kind::compiler) << 4 << u"Typst 已结束但没有生成 PDF 产物。"_s;
        QTest::newRow("silent exit 1") << QByteArray("silent") << int(TypstError::Kind::compiler) << 1
                                       << u"书籍预览生成失败"_s;
        // The script writes one line to each stream and exits with 2. The two texts are joined by
        // a line break, standard output before standard error.
        QTest::newRow("both streams, standard output first")
            << QByteArray("streams") << int(TypstError::Kind::compiler) << 2 << u"warning line\nerror line"_s;
        // The script writes a PDF and then kills itself with signal 9. A file at the output path
        // is therefore not enough for success, and the code reported is 9.
        QTest::newRow("ended by a signal after writing a PDF")
            << QByteArray("signal") << int(TypstError::Kind::compiler) << 9 << u"书籍预览生成失败"_s;
    }

    void failuresLeaveNoPdfAndNoTemporarySource()
    {
        QFETCH(QByteArray, mode);
        QFETCH(int, kind);
        QFETCH(int, code);
        QFETCH(QString, description);
        FakeCompiler fake;
        fake.setMode(mode);
        const TypstRenderRequest request = fake.request();
        // An earlier PDF is put in place first. In the modes that write nothing it would otherwise
        // survive the failure, and after "nopdf" it could even pass for a fresh result.
        writeTestFile(request.outputURL, "%PDF-1.4 earlier preview");

        const auto result = compileTypstPDF(request, fake.command());
        QVERIFY(!result);
        QCOMPARE(int(result.error().kind), kind);
        QCOMPARE(result.error().code, code);
        QCOMPARE(result.error().description, description);
        QCOMPARE(result.error().domain(), u"NORVELLETypst"_s);
        QVERIFY(!QFileInfo::exists(request.outputURL));
        QVERIFY(!QFileInfo::exists(fake.temporarySource()));
        QCOMPARE(fake.besideTheChapter(), QStringList());
    }

    // A document outside the project is compiled from its working copy alone:
    // the compiler is not told of a place it must not read from.
    void aDocumentOutsideTheProjectIsNotNamed()
    {
        FakeCompiler fake;
        TypstRenderRequest request = fake.request();
        // This folder is not created on disk: the path alone decides that the document lies
        // outside the project, and the text still comes from the request.
        request.sourceURL = fake.root() + u"/elsewhere/chapter 3.typ"_s;
        QVERIFY(compileTypstPDF(request, fake.command()));
        QVERIFY(!fake.arguments().contains(u"--document-path"_s));
        QCOMPARE(fake.seenSource(), request.sourceText);
    }

    // The script writes 3,000,000 bytes to standard output and then as many to standard error. A
    // pipe holds far less than that, so a reader that waited on one stream while the other filled
    // up would leave both processes waiting for ever.
    void bothPipesAreDrained()
    {
        FakeCompiler fake;
        fake.setMode("flood");
        const auto result = compileTypstPDF(fake.request(), fake.command());
        QVERIFY(result);
        // The two streams of 3,000,000 characters plus the line break that joins them make
        // 6,000,001.
        QCOMPARE(result->errorOutput.size(), qsizetype(6'000'001));
        QVERIFY(result->errorOutput.startsWith(u"ooo"_s));
        QVERIFY(result->errorOutput.endsWith(u"eee"_s));
    }

    void aHangingCompilerIsKilledAtItsTimeLimit()
    {
        FakeCompiler fake;
        // In this mode the script writes the start of a PDF and then turns into a 60-second sleep
        // through exec. The process that gets killed is thus the sleeper itself, and no child
        // stays behind holding the pipes open.
        fake.setMode("hang");
        TypstRenderRequest request = fake.request();
        request.timeLimit = std::chrono::milliseconds(400);
        QElapsedTimer clock;
        clock.start();
        const auto result = compileTypstPDF(request, fake.command());
        // The bound lies far above the 400 ms limit, to allow for a slow machine, and far below
        // the 60 seconds the script would sleep if it were not killed.
        QVERIFY(clock.elapsed() < 20'000);
        QVERIFY(!result);
        QCOMPARE(result.error().kind, TypstError::Kind::timedOut);
        QVERIFY(result.error().description.startsWith(u"排版超时："_s));
        QVERIFY(result.error().description.contains(u"已被终止"_s));
        // The few bytes the script wrote before it hung must be gone, or they would look like a
        // finished preview.
        QVERIFY(!QFileInfo::exists(request.outputURL));
        QVERIFY(!QFileInfo::exists(fake.temporarySource()));
    }

    void fileSystemErrorsStopBeforeTheCompiler()
    {
        FakeCompiler fake;
        TypstRenderRequest request = fake.request();
        // The output's folder is a plain file: nothing can be created under it.
        writeTestFile(fake.root() + u"/book/blocked"_s, "");
        request.outputURL = fake.root() + u"/book/blocked/out.pdf"_s;
        const auto result = compileTypstPDF(request, fake.command());
        QVERIFY(!result);
        QCOMPARE(result.error().kind, TypstError::Kind::fileSystem);
        QVERIFY(!result.error().description.isEmpty());
        // No recorded arguments means that the script was not asked to compile; a version question
        // would not show up here.
        QVERIFY(fake.arguments().isEmpty());
        QVERIFY(!QFileInfo::exists(fake.temporarySource()));
    }

    void workingSourceNames_data()
    {
        QTest::addColumn<QString>("document");
        // Inside the project the key is the path relative to its root, extension included. So
        // 第1章.md and 第1章.typ share the stem but get different digits, and their working copies do
        // not overwrite each other.
        QTest::addColumn<QString>("keyedBy"); // what the 12 hex digits are taken from
        QTest::addColumn<QString>("working");  // before the digits
        QTest::newRow("stem with a space")
            << u"/书/正文/chapter 3.typ"_s << u"正文/chapter 3.typ"_s << u"/书/.norvelle/typst/working/chapter 3_"_s;
        QTest::newRow("Markdown chapter at the root")
            << u"/书/第1章.md"_s << u"第1章.md"_s << u"/书/.norvelle/typst/working/第1章_"_s;
        QTest::newRow("the same stem, another document")
            << u"/书/第1章.typ"_s << u"第1章.typ"_s << u"/书/.norvelle/typst/working/第1章_"_s;
        // With the closing slash there is no file name to take a stem from, so "document" stands
        // in, while the key is the folder's path without that slash.
        QTest::newRow("no name left") << u"/书/正文/"_s << u"正文"_s << u"/书/.norvelle/typst/working/document_"_s;
        QTest::newRow("outside the project, by its whole path")
            << u"/别处/第1章.md"_s << u"/别处/第1章.md"_s << u"/书/.norvelle/typst/working/第1章_"_s;
    }

    void workingSourceNames()
    {
        QFETCH(QString, document);
        QFETCH(QString, keyedBy);
        QFETCH(QString, working);
        // Whatever the document's extension, the working copy ends in .typ.
        QCOMPARE(typstWorkingSourceURL(document, u"/书"_s),
                 working + Hashing::sha256Hex(keyedBy).left(12) + u".typ"_s);
    }

    // What a compile cut off by a kill left is removed at the next open,
    // once it is old enough; the writer's files and younger copies stay.
    void leftoversOfACutOffCompileAreRemoved()
    {
        QTemporaryDir vault;
        const QString root = vault.path();
        struct File {
            QString path;
            // An aged file gets a modification time one hour back; the others keep the time of
            // their writing, just now.
            bool aged;
            bool removed;
        };
        // Each row differs from a neighbour in one point: age for the two working copies, the
        // .compiling- prefix for the two PDFs, and a document of the same stem beside it for the
        // two old-style previews.
        const QList<File> files{
            {u".norvelle/typst/working/第1章_0123456789ab.typ"_s, true, true},
            {u".norvelle/typst/working/第2章_0123456789ab.typ"_s, false, false},
            {u".norvelle/typst-preview/.compiling-第1章_0123456789ab.pdf"_s, true, true},
            {u".norvelle/typst-preview/第1章_0123456789ab.pdf"_s, true, false},
            {u"正文/第1章.md"_s, true, false},
            {u"正文/.norvelle-typst-preview-第1章.typ"_s, true, true},
            // no document of that stem beside it: perhaps not ours
            {u"正文/.norvelle-typst-preview-第9章.typ"_s, true, false},
            {u"正文/第1章.typ"_s, true, false},
        };
        for (const File &file : files) {
            writeTestFile(vault.filePath(file.path), "x");
            if (file.aged) {
                QFile handle(vault.filePath(file.path));
                // Setting a time needs an open file. ReadWrite keeps the contents, where WriteOnly
                // alone would empty the file.
                QVERIFY(handle.open(QIODevice::ReadWrite));
                QVERIFY(handle.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600),
                                           QFileDevice::FileModificationTime));
            }
        }
        // A link is never followed nor removed.
        QVERIFY(QFile::link(vault.filePath(u"正文/第1章.md"_s),
                            vault.filePath(u".norvelle/typst/working/link_0123456789ab.typ"_s)));

        // Three of the eight rows are marked as removed. The link is not counted: its name fits a
        // working copy and its target is an hour old, so a check that looked through the link
        // would take it for a leftover.
        QCOMPARE(removeLeftoverTypstFiles(root), 3);
        for (const File &file : files)
            QVERIFY2(QFileInfo::exists(vault.filePath(file.path)) != file.removed, qPrintable(file.path));
        // This asks about the link itself; whether its target still exists was checked in the loop
        // above.
        QVERIFY(QFileInfo(vault.filePath(u".norvelle/typst/working/link_0123456789ab.typ"_s)).isSymLink());
    }

    void noUsableExecutableIsCodeThree_data()
    {
        QTest::addColumn<QByteArray>("what"); // what stands at Tools/typst
        QTest::newRow("nothing") << QByteArray();
        QTest::newRow("not executable") << QByteArray("file");
        // A folder normally carries execute permission too, so testing that permission alone would
        // accept it.
        QTest::newRow("a folder") << QByteArray("folder");
    }

    void noUsableExecutableIsCodeThree()
    {
        QFETCH(QByteArray, what);
        QTemporaryDir root;
        if (what == "file")
            writeTestFile(root.filePath(u"Tools/typst"_s), "#!/bin/sh\necho typst 0.14.0\n");
        else if (what == "folder")
            QVERIFY(QDir().mkpath(root.filePath(u"Tools/typst"_s)));
        const auto command = locateTypstCommand({root.path()});
        QVERIFY(!command);
        QCOMPARE(command.error().code, 3);
        QCOMPARE(command.error().domain(), u"NORVELLETypst"_s);
        QCOMPARE(command.error().description, u"内置排版引擎缺失或不可执行，请重新安装 Norvelle。"_s);
    }

    void lookupOrderOverRootsAndSubfolders()
    {
        FakeCompiler first;
        FakeCompiler second;
        // The second root also holds one directly at its top, which loses to
        // the first root's Tools/typst.
        writeTestFile(second.root() + u"/typst"_s, kFakeTypst);
        // The execute bit is what makes this copy a candidate at all; without it the second lookup
        // below would fall through to Tools/typst.
        QFile::setPermissions(second.root() + u"/typst"_s, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        auto command = locateTypstCommand({first.root(), second.root()});
        QVERIFY(command);
        QCOMPARE(command->executableURL, first.tools() + u"/typst"_s);
        // With the roots swapped, both candidates of the second root are in play, and the one at
        // its top comes before its Tools/typst. The order of the roots counts first, the place
        // within a root second.
        command = locateTypstCommand({second.root(), first.root()});
        QVERIFY(command);
        QCOMPARE(command->executableURL, second.root() + u"/typst"_s);
    }

    void probedOncePerExecutableVersion()
    {
        FakeCompiler fake;
        // The script's path is new for each test, so no version answer remembered from an earlier
        // test can apply to this first compile.
        QVERIFY(compileTypstPDF(fake.request(), fake.command()));
        QVERIFY(compileTypstPDF(fake.request(), fake.command()));
        QCOMPARE(fake.probes(), 1);
        // A replaced executable (another size) is asked again.
        fake.writeScript(kFakeTypst + "# replaced\n");
        // The added line is a shell comment after the final exit, so the script behaves as before
        // and only the file itself has changed.
        QVERIFY(compileTypstPDF(fake.request(), fake.command()));
        QCOMPARE(fake.probes(), 2);
    }

    void aFailedProbeIsNotRemembered()
    {
        FakeCompiler fake;
        fake.setVersionFails(true);
        auto result = compileTypstPDF(fake.request(), fake.command());
        QVERIFY(!result);
        QCOMPARE(result.error().code, 1);
        QCOMPARE(result.error().description, u"内置排版引擎不可用"_s);
        QVERIFY(fake.arguments().isEmpty());
        // This changes a file beside the script, not the script. Its size and time stay the same,
        // so a remembered failure would be returned again by the next compile.
        fake.setVersionFails(false);
        result = compileTypstPDF(fake.request(), fake.command());
        QVERIFY(result);
        QCOMPARE(fake.probes(), 2);
    }

    void versionAnswers_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("displayName");
        // A table column holds a plain string, so a null one stands for a missing value and is
        // turned into an empty optional before the comparison.
        QTest::addColumn<QString>("version"); // null: none
        QTest::addColumn<QString>("commit");  // null: none
        QTest::addColumn<bool>("bundle");
        QTest::addColumn<QString>("summary");
        // Only the first line of the answer counts: "more" appears in none of the expected fields.
        QTest::newRow("version and commit") << u"typst 0.13.1 (8ace67d9)\nmore"_s << u"typst 0.13.1 (8ace67d9)"_s
                                            << u"0.13.1"_s << u"8ace67d9"_s << false << u"typst 0.13.1 (8ace67d9)"_s;
        QTest::newRow("upper case, no commit") << u"  Typst 0.15.0  \n"_s << u"Typst 0.15.0"_s << u"0.15.0"_s
                                               << QString() << true << u"Typst 0.15.0 · 支持 bundle/0.15+"_s;
        // Two numbers are enough for a version, and 0.15 already reaches the bound for bundle
        // export, while 0.13.1 above does not.
        QTest::newRow("two numbers") << u"typst 0.15"_s << u"typst 0.15"_s << u"0.15"_s << QString() << true
                                     << u"typst 0.15 · 支持 bundle/0.15+"_s;
        // Without any text the display name falls back to "typst", whereas a text without a
        // version, as in the next row, is kept as the name.
        QTest::newRow("empty answer") << QString() << u"typst"_s << QString() << QString() << false << u"typst"_s;
        QTest::newRow("no version in it")
            << u"compiler"_s << u"compiler"_s << QString() << QString() << false << u"compiler"_s;
    }

    void versionAnswers()
    {
        QFETCH(QString, answer);
        QFETCH(QString, displayName);
        QFETCH(QString, version);
        QFETCH(QString, commit);
        QFETCH(bool, bundle);
        QFETCH(QString, summary);
        const TypstCompilerInfo info = parseTypstCompilerInfo(answer);
        QCOMPARE(info.displayName, displayName);
        QCOMPARE(info.version, version.isNull() ? std::nullopt : std::optional<QString>(version));
        QCOMPARE(info.commit, commit.isNull() ? std::nullopt : std::optional<QString>(commit));
        QCOMPARE(info.supportsBundleExport, bundle);
        QCOMPARE(info.summaryText(), summary);
    }

    void versionComparison_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("atLeast0150");
        QTest::newRow("0.15 is 0.15.0") << u"0.15"_s << true;
        // The second number decides: 14 is below 15, so the 9 after it no longer matters.
        QTest::newRow("0.14.9") << u"0.14.9"_s << false;
        QTest::newRow("1.0") << u"1.0"_s << true;
        QTest::newRow("extra pieces ignored") << u"0.15.0.9"_s << true;
        // Read as 0, 0 and 5, which is below 0.15.0 at the second number.
        QTest::newRow("a piece that is no number counts as 0") << u"0.x.5"_s << false;
        // The empty piece between the dots is dropped rather than counted as 0, so this reads as 0
        // and 15. Counted as 0, it would give 0.0.15 and the answer would be false.
        QTest::newRow("empty pieces dropped") << u"0..15"_s << true;
    }

    void versionComparison()
    {
        QFETCH(QString, version);
        QFETCH(bool, atLeast0150);
        QCOMPARE(typstVersionAtLeast(version, 0, 15, 0), atLeast0150);
    }
};

// The guiless main sets up a QCoreApplication, so the tests run without a display. The .moc file
// is included because the class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestTypstCompiler)
#include "tst_typst_compiler.moc"
