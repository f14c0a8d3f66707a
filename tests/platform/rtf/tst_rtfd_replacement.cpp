#include <csignal>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include "BuildPaths.h"
#include "RtfTestSupport.h"
#include "platform/rtf/RtfReader.h"
#include "platform/rtf/RtfWriter.h"
#include "support/TestApp.h"

using namespace Qt::StringLiterals;
using namespace RichText;

namespace {

QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

AttributedText textWithPictures(const QString &words, const QStringList &pictureNames)
{
    AttributedText text = AttributedText::fromPlainText(words);
    for (qsizetype i = 0; i < pictureNames.size(); ++i) {
        Run picture;
        picture.attachment =
            Attachment{pictureNames[i], QByteArray(32, char('a' + i % 26)) + QByteArray::number(i), 0, 0};
        text.paragraphs.first().runs.append(picture);
    }
    return text;
}

QString wordsOf(const AttributedText &text)
{
    return plainTextReplacingAttachments(text);
}

// Writes a package at `folder/name` through the writer and returns its path.
QString writePackage(const QString &folder, const QString &name, const AttributedText &text)
{
    const QString path = folder + u'/' + name;
    if (!writeRtfdPackage(path, text))
        qFatal("package %s was not written", qPrintable(path));
    return path;
}

} // namespace

// A package save that is cut off leaves the last whole package at its path,
// or a hidden sibling from which the next open or save puts it back; stale
// siblings never pile up.
class TestRtfdReplacement : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void interruptedReplacements_data()
    {
        QTest::addColumn<bool>("pathStands");
        QTest::addColumn<QStringList>("siblings"); // "new", "old", "partial"
        QTest::addColumn<QString>("expected");     // words at the path afterwards, "" = nothing
        QTest::newRow("cut between the renames") << false << QStringList{u"old"_s, u"new"_s} << u"新稿"_s;
        QTest::newRow("only the old one set aside") << false << QStringList{u"old"_s} << u"旧稿"_s;
        QTest::newRow("new one not complete") << false << QStringList{u"old"_s, u"partial"_s} << u"旧稿"_s;
        QTest::newRow("nothing whole to restore") << false << QStringList{u"partial"_s} << QString();
        QTest::newRow("stale copies beside a whole package")
            << true << QStringList{u"old"_s, u"partial"_s, u"new"_s} << u"当前稿"_s;
    }

    void interruptedReplacements()
    {
        QFETCH(bool, pathStands);
        QFETCH(QStringList, siblings);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"第1章.rtfd"_s);
        QDateTime time = QDateTime::currentDateTime().addSecs(-100);
        for (const QString &kind : siblings) {
            const QString tag = kind == u"old" ? u".replace-"_s : u".tmp-"_s;
            const QString sibling = dir.filePath(u".第1章.rtfd"_s + tag + kind.toUpper());
            const QString words = kind == u"old" ? u"旧稿"_s : u"新稿"_s;
            writePackage(dir.path(), QFileInfo(sibling).fileName(), textWithPictures(words, {u"图.png"_s}));
            if (kind == u"partial")
                QVERIFY(QFile::remove(sibling + u"/图.png"_s));
            // The old package was written before the new one.
            time = time.addSecs(10);
            QFile text(sibling + u"/TXT.rtf"_s);
            QVERIFY(text.open(QIODevice::ReadWrite));
            QVERIFY(text.setFileTime(time, QFileDevice::FileModificationTime));
        }
        if (pathStands)
            writePackage(dir.path(), u"第1章.rtfd"_s, textWithPictures(u"当前稿"_s, {u"图.png"_s}));

        const bool stands = recoverRtfdPackage(path);
        QCOMPARE(stands, !expected.isEmpty());
        if (expected.isEmpty()) {
            QVERIFY(!readRtfdPackage(path));
            QCOMPARE(entriesOf(dir.path()).size(), siblings.size()); // the partial copy is kept
            return;
        }
        auto read = readRtfdPackage(path);
        QVERIFY(read);
        QVERIFY2(wordsOf(*read).startsWith(expected), qPrintable(wordsOf(*read)));
        QCOMPARE(entriesOf(dir.path()), QStringList{u"第1章.rtfd"_s});
    }

    void removingAPackageRemovesItsSiblings()
    {
        QTemporaryDir dir;
        const QString path = writePackage(dir.path(), u"草稿.rtfd"_s, textWithPictures(u"草稿"_s, {}));
        writePackage(dir.path(), u".草稿.rtfd.tmp-LEFT"_s, textWithPictures(u"更新的草稿"_s, {}));
        writePackage(dir.path(), u"别的.rtfd"_s, textWithPictures(u"别的"_s, {}));
        QVERIFY(removeRtfdPackage(path));
        // A later open must not bring the removed draft back from its copy.
        QVERIFY(!recoverRtfdPackage(path));
        QCOMPARE(entriesOf(dir.path()), QStringList{u"别的.rtfd"_s});
    }

    // A writer killed at random moments, many times over: after each kill
    // the path holds one of the two packages whole (once restored), and
    // after the next save nothing else is left in the folder.
    void killedWriterLeavesAWholePackage()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"稿.rtfd"_s);
        const QString child = QStringLiteral(NORVELLE_BINARY_DIR "/tests/helpers/file_write_child");
        QElapsedTimer clock;
        clock.start();
        int trials = 0;
        int restored = 0;
        while (clock.elapsed() < 15000 && trials < 300) {
            QProcess writer;
            writer.start(child, {u"rtfd-loop"_s, path});
            QVERIFY(writer.waitForStarted(5000));
            QTest::qWait(int(QRandomGenerator::global()->bounded(5, 60)));
            ::kill(pid_t(writer.processId()), SIGKILL);
            QVERIFY(writer.waitForFinished(5000));
            ++trials;

            const bool whole = QFileInfo(path).isDir();
            if (!recoverRtfdPackage(path))
                continue; // killed before the first package stood
            if (!whole)
                ++restored;
            auto read = readRtfdPackage(path);
            QVERIFY2(read, qPrintable(read ? QString() : read.error().message));
            const QString words = wordsOf(*read);
            QVERIFY2(words.contains(u"次保存的正文"_s), qPrintable(words));
            for (const Paragraph &paragraph : read->paragraphs) {
                for (const Run &run : paragraph.runs) {
                    if (run.attachment)
                        QCOMPARE(run.attachment->data.size(), 64 * 1024);
                }
            }
        }
        QVERIFY(trials >= 10);
        QVERIFY(writeRtfdPackage(path, textWithPictures(u"最后一稿"_s, {u"图.png"_s})));
        QCOMPARE(entriesOf(dir.path()), QStringList{u"稿.rtfd"_s});
        qInfo("%d kills, %d packages restored from a sibling", trials, restored);
    }

    // Many pictures of one name get free names of their own (how long it
    // takes is no test's business: the machine's load decides a wall clock).
    void manyPicturesOfOneName()
    {
        QTemporaryDir dir;
        QStringList names;
        for (int i = 0; i < 2000; ++i)
            names.append(i % 2 ? u"Pic.PNG"_s : u"pic.png"_s);
        AttributedText text = textWithPictures(u"图集"_s, names);
        // The same picture twice under one name is one file.
        text.paragraphs.first().runs.append(text.paragraphs.first().runs.at(5));
        const QString path = writePackage(dir.path(), u"图集.rtfd"_s, text);
        const QStringList files = entriesOf(path);
        QCOMPARE(files.size(), 2001); // TXT.rtf and one file per different picture
        QSet<QString> folded;
        for (const QString &file : files)
            folded.insert(file.toCaseFolded());
        QCOMPARE(folded.size(), files.size());
        auto read = readRtfdPackage(path);
        QVERIFY(read);
        qsizetype pictures = 0;
        for (const Run &run : read->paragraphs.first().runs) {
            if (run.attachment) {
                QCOMPARE(run.attachment->data.size() > 0, true);
                ++pictures;
            }
        }
        QCOMPARE(pictures, 2001);
    }
};

// Inputs found by fuzzing: nothing undefined, nothing unbounded.
class TestHostileRichText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void hugePictureGoalIsScaledWithoutOverflow()
    {
        auto text = readRtf(fixtureBytes(u"hostile/huge-picture-goal.rtf"_s), u"x.rtf"_s);
        QVERIFY(text);
        const Run *picture = nullptr;
        for (const Run &run : text->paragraphs.first().runs) {
            if (run.attachment)
                picture = &run;
        }
        QVERIFY(picture);
        QCOMPARE(picture->attachment->width, 2000000000.0 * 10000 / 100 / 20);
        // The reader caps numbers at two thousand million.
        QCOMPARE(picture->attachment->height, 2000000000.0 * 10000 / 100 / 20);
    }

    // Switching to ever new code pages keeps one decoder for all unknown
    // ones; the text still reads in the page in force.
    void endlessCodePageSwitches()
    {
        QByteArray rtf = "{\\rtf1\\ansi\\ansicpg1252 ";
        for (int page = 0; page < 300000; ++page)
            rtf += "\\ansicpg" + QByteArray::number(100000 + page) + " \\'e9";
        rtf += "\\ansicpg936 \\'d6\\'d0}";
        QElapsedTimer clock;
        clock.start();
        auto text = readRtf(rtf, u"x.rtf"_s);
        QVERIFY(text);
        QVERIFY2(clock.elapsed() < 60000, qPrintable(QString::number(clock.elapsed())));
        const QString plain = wordsOf(*text);
        QCOMPARE(plain.size(), 300001);
        QVERIFY(plain.startsWith(u"ééé"_s));
        QVERIFY(plain.endsWith(u"é中"_s));
    }

    // Every run names its own font, whatever the size of the font table.
    void manyFontsAndRuns()
    {
        AttributedText text;
        text.paragraphs.first().runs.clear();
        for (int i = 0; i < 20000; ++i) {
            Run run;
            run.text = QString::number(i % 10);
            run.format.fontFamily = u"字体"_s + QString::number(i % 5000);
            text.paragraphs.first().runs.append(run);
        }
        QElapsedTimer clock;
        clock.start();
        const QByteArray rtf = writeRtf(text);
        QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
        auto back = readRtf(rtf, u"x.rtf"_s);
        QVERIFY(back);
        QList<QString> families;
        for (const Paragraph &paragraph : back->paragraphs) {
            for (const Run &run : paragraph.runs)
                families.append(run.format.fontFamily);
        }
        // Runs of one family merge on reading; every family boundary remains.
        QCOMPARE(families.first(), u"字体0"_s);
        QVERIFY(families.contains(u"字体4999"_s));
        QCOMPARE(families.last(), u"字体4999"_s);
    }
};

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    int status = 0;
    {
        TestRtfdReplacement replacement;
        status |= QTest::qExec(&replacement, argc, argv);
    }
    {
        TestHostileRichText hostile;
        status |= QTest::qExec(&hostile, argc, argv);
    }
    return status;
}

#include "tst_rtfd_replacement.moc"
