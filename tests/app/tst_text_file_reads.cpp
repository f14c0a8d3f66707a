#include <sys/inotify.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "app/FileContentCache.h"
#include "app/TextFile.h"
#include "support/OpenedFiles.h"

using namespace Qt::StringLiterals;

namespace {

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

bool settled(const QString &path)
{
    return QTest::qWaitFor(
        [&path] {
            const std::optional<FileStamp> stamp = fileStampOf(path);
            return stamp && stamp->isSettled();
        },
        2000);
}

// The opens of files a watch saw since the last call, a name each. Opens
// and closes alternate, so inotify never folds two opens into one event.
struct OpenWatch {
    int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    explicit OpenWatch(const QString &folder)
    {
        ::inotify_add_watch(fd, QFile::encodeName(folder).constData(), IN_OPEN | IN_CLOSE);
    }
    ~OpenWatch() { ::close(fd); }
    QStringList opened()
    {
        QStringList names = filesOpened(fd);
        QStringList opens;
        for (qsizetype i = 0; i < names.size(); i += 2)
            opens.append(names[i]);
        return opens;
    }
};

} // namespace

class TestTextFileReads : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // While a hold lives, a settled file below its folder is read from the
    // disk once by the whole and prefix reads together; a changed file is
    // read again, and once the hold ends every read goes to the disk.
    void aHoldReadsASettledFileOnce()
    {
        QTemporaryDir dir;
        const QString folder = dir.path() + u"/书/01_正文卷"_s;
        const QString chapter = folder + u"/第1章.md"_s;
        QVERIFY(writeFile(chapter, "　　雨夜。"));
        QVERIFY(settled(chapter));
        OpenWatch watch(folder);
        {
            const std::shared_ptr<TextFile::ReadHold> hold = TextFile::ReadHold::below(dir.path() + u"/书"_s);
            const auto prefix = TextFile::readTextPrefix(chapter, 1);
            QVERIFY(prefix);
            QCOMPARE(prefix->text, u"　"_s);
            QVERIFY(!prefix->wholeFile);
            QCOMPARE(TextFile::readUtf8(chapter).valueOr(QString()), u"　　雨夜。"_s);
            QCOMPARE(TextFile::readBytes(chapter).valueOr(QByteArray()), QByteArray("　　雨夜。"));
            QCOMPARE(watch.opened(), QStringList{u"第1章.md"_s});
            // Another size, another stamp: the new text, from the disk (the
            // write is an open too).
            QVERIFY(writeFile(chapter, "　　雨夜未停。"));
            QCOMPARE(TextFile::readUtf8(chapter).valueOr(QString()), u"　　雨夜未停。"_s);
            QCOMPARE(watch.opened(), (QStringList{u"第1章.md"_s, u"第1章.md"_s}));
        }
        QVERIFY(settled(chapter));
        for (int i = 0; i < 2; ++i)
            QCOMPARE(TextFile::readUtf8(chapter).valueOr(QString()), u"　　雨夜未停。"_s);
        QCOMPARE(watch.opened(), (QStringList{u"第1章.md"_s, u"第1章.md"_s}));
    }

    // What a hold keeps: files below its folder, never its records folder,
    // and each read keeps the caller's size cap.
    void aHoldKeepsOnlyItsFolder()
    {
        QTemporaryDir dir;
        const QString root = dir.path() + u"/书"_s;
        const QString store = root + u"/.norvelle/store.json"_s;
        const QString outside = dir.path() + u"/别处/笔记.md"_s;
        QVERIFY(writeFile(store, "{}"));
        QVERIFY(writeFile(outside, "笔记"));
        QVERIFY(settled(store) && settled(outside));
        OpenWatch records(root + u"/.norvelle"_s);
        OpenWatch elsewhere(dir.path() + u"/别处"_s);
        const std::shared_ptr<TextFile::ReadHold> hold = TextFile::ReadHold::below(root);
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(TextFile::readBytes(store).valueOr(QByteArray()), QByteArray("{}"));
            QCOMPARE(TextFile::readBytes(outside).valueOr(QByteArray()), QByteArray("笔记"));
        }
        QCOMPARE(records.opened().size(), 2);
        QCOMPARE(elsewhere.opened().size(), 2);

        const QString chapter = root + u"/第2章.md"_s;
        QVERIFY(writeFile(chapter, "0123456789"));
        QVERIFY(settled(chapter));
        QVERIFY(TextFile::readBytes(chapter));
        const Result<QByteArray> capped = TextFile::readBytes(chapter, 4);
        QVERIFY(!capped);
        QCOMPARE(capped.error().code, AppError::Code::TooLarge);
    }

    // No vault: a hold of nothing holds no file.
    void aHoldOfNoFolderHoldsNothing()
    {
        QTemporaryDir dir;
        const QString file = dir.path() + u"/a.md"_s;
        QVERIFY(writeFile(file, "a"));
        QVERIFY(settled(file));
        OpenWatch watch(dir.path());
        const std::shared_ptr<TextFile::ReadHold> none = TextFile::ReadHold::below(QString());
        const std::shared_ptr<TextFile::ReadHold> all = TextFile::ReadHold::below(u"/"_s);
        QVERIFY(TextFile::readBytes(file));
        QVERIFY(TextFile::readBytes(file));
        QCOMPARE(watch.opened().size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestTextFileReads)
#include "tst_text_file_reads.moc"
