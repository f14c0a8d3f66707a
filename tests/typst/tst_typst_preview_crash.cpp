#include <csignal>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "BuildPaths.h"
#include "support/TestApp.h"

using namespace Qt::StringLiterals;

namespace {

// A compiler that starts writing its PDF, says so, and never ends.
const QByteArray kStuckTypst = R"SH(#!/bin/sh
here=$(dirname "$0")
if [ "$1" = "--version" ]; then echo "typst 0.14.2 (fake)"; exit 0; fi
for argument in "$@"; do output=$argument; done
printf '%%PDF-1.4 half of a page' > "$output"
echo $$ > "$here/started"
exec sleep 60
)SH";

void makeOld(const QString &path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600), QFileDevice::FileModificationTime));
}

QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

// The book preview when the program dies while Typst compiles: the PDF the
// writer last saw stays whole, nothing is left beside the chapter, and the
// next start clears what the cut-off compile left in .norvelle.
class TestTypstPreviewCrash : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aKillMidCompileKeepsTheLastGoodPdf()
    {
        QTemporaryDir vault;
        const QString chapter = vault.filePath(u"01_正文卷/第1章.typ"_s);
        writeTestFile(chapter, "= 第一章\n\n雨下了一夜。\n");
        QTemporaryDir tools;
        const QString typst = tools.filePath(u"typst"_s);
        writeTestFile(typst, kStuckTypst);
        QFile::setPermissions(typst, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

        QTemporaryDir childPreferences;
        QProcess child;
        child.start(QStringLiteral(NORVELLE_BINARY_DIR "/tests/helpers/typst_preview_child"),
                    {childPreferences.filePath(u"preferences.ini"_s), vault.path(), chapter, typst});
        QVERIFY2(child.waitForStarted(10000), qPrintable(child.errorString()));
        QByteArray output;
        QTRY_VERIFY_WITH_TIMEOUT((output += child.readAllStandardOutput()).endsWith('\n'), 15000);
        const QString shownPdf = QString::fromUtf8(output.trimmed());
        QVERIFY2(shownPdf.startsWith(vault.filePath(u".norvelle/typst-preview/"_s)), qPrintable(shownPdf));
        // The PDF of the last good compile, as the writer sees it now.
        const QByteArray lastGood = "%PDF-1.4 the last good preview";
        writeTestFile(shownPdf, lastGood);

        const QString started = tools.filePath(u"started"_s);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(started).size() > 0, 15000);
        const pid_t compiler = pid_t(readTestFile(started).trimmed().toInt());
        QVERIFY(compiler > 0);
        QVERIFY(::kill(pid_t(child.processId()), SIGKILL) == 0);
        QVERIFY(child.waitForFinished(10000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        // The compiler ran in a process group of its own and outlived the program.
        ::kill(-compiler, SIGKILL);

        QCOMPARE(readTestFile(shownPdf), lastGood);
        QCOMPARE(filesIn(vault.filePath(u"01_正文卷"_s)), QStringList({u"第1章.typ"_s}));
        QCOMPARE(readTestFile(chapter), QByteArray("= 第一章\n\n雨下了一夜。\n"));
        const QStringList working = filesIn(vault.filePath(u".norvelle/typst/working"_s));
        QCOMPARE(working.size(), 1);
        const QString cutOff = QFileInfo(shownPdf).absolutePath() + u"/.compiling-"_s + QFileInfo(shownPdf).fileName();
        QVERIFY(QFileInfo::exists(cutOff));

        // The next start, once they are old enough that no compile can still be writing them.
        makeOld(vault.filePath(u".norvelle/typst/working/"_s + working.first()));
        makeOld(cutOff);
        TestApp app([&](PreferenceStore &store) { store.setValue(u"tovi.projectRoot"_s, vault.path()); });
        QTRY_COMPARE(filesIn(vault.filePath(u".norvelle/typst/working"_s)), QStringList());
        QTRY_VERIFY(!QFileInfo::exists(cutOff));
        QCOMPARE(readTestFile(shownPdf), lastGood);
        QCOMPARE(readTestFile(chapter), QByteArray("= 第一章\n\n雨下了一夜。\n"));
    }
};

QTEST_GUILESS_MAIN(TestTypstPreviewCrash)
#include "tst_typst_preview_crash.moc"
