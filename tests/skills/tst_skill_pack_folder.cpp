/*
 * Checks how SkillPackFolder writes a set of named files into a folder on a real file system. Each
 * test works in its own QTemporaryDir, calls write or removeLeftovers, then judges the result from
 * the disk: folder listings, file bytes, inode and times. Listing the parent folder matters as
 * much as listing the pack, since working folders are placed beside it under hidden names. The
 * last test runs a separate helper program and kills it, because an interrupted write can't be
 * staged within one process.
 */
#include <csignal>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include "BuildPaths.h"
#include "skills/SkillPackFolder.h"
#include "support/TestApp.h"

using namespace Qt::StringLiterals;

namespace {

// Hidden and System are needed so that dot-named working folders, and entries that are neither
// file nor folder, can't escape a comparison. Sorting by name lets callers compare against a fixed
// list.
QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Parent folders are made first, so a nested path such as 资料/图.txt needs no setup. The bytes are
// flushed when the QFile goes out of scope, before the caller reads them back.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Moves access and modification time back by the given seconds. lutimes acts on a link itself, not
// on its target.
void age(const QString &path, int seconds)
{
    const struct timeval old[2] = {{::time(nullptr) - seconds, 0}, {::time(nullptr) - seconds, 0}};
    QCOMPARE(::lutimes(QFile::encodeName(path).constData(), old), 0);
}

} // namespace

class TestSkillPackFolder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A new pack appears whole; the same files again write nothing.
    void newPackAndUnchangedRewrite()
    {
        QTemporaryDir dir;
        const QString pack = dir.filePath(u"skills/新包"_s);
        auto written = SkillPackFolder::write(pack, {{u"SKILL.md"_s, "主文件"}, {u"工作流.md"_s, "流程"}});
        // The result has two layers: the outer one says whether the write succeeded, the inner
        // bool whether anything had to be written. An unchanged rewrite is therefore a success
        // holding false.
        QVERIFY2(written, qPrintable(written ? QString() : written.error().message));
        QVERIFY(*written);
        QCOMPARE(entriesOf(pack), (QStringList{u"SKILL.md"_s, u"工作流.md"_s}));
        QCOMPARE(readTestFile(pack + u"/SKILL.md"_s), QByteArray("主文件"));
        QCOMPARE(entriesOf(dir.filePath(u"skills"_s)), QStringList{u"新包"_s});

        // Time and inode are both recorded: a pack swapped for an identical copy would keep its
        // name and bytes, but its folder would have another inode.
        const QDateTime before = QFileInfo(pack + u"/SKILL.md"_s).lastModified();
        ino_t inode = 0;
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(pack).constData(), &info), 0);
        inode = info.st_ino;
        // Only one of the two files is passed, so a file absent from the list doesn't count as a
        // change.
        written = SkillPackFolder::write(pack, {{u"SKILL.md"_s, "主文件"}});
        QVERIFY(written);
        QVERIFY(!*written);
        QCOMPARE(::stat(QFile::encodeName(pack).constData(), &info), 0);
        QCOMPARE(info.st_ino, inode);
        QCOMPARE(QFileInfo(pack + u"/SKILL.md"_s).lastModified(), before);
    }

    // Rewriting some files keeps every other entry as it was: files, hidden
    // files, subfolders and links; nothing is left beside the pack.
    void rewriteKeepsTheOtherEntries()
    {
        QTemporaryDir dir;
        const QString pack = dir.filePath(u"包"_s);
        writeFile(pack + u"/SKILL.md"_s, "旧主文件");
        writeFile(pack + u"/笔记.md"_s, "作者的笔记");
        writeFile(pack + u"/.隐藏.md"_s, "隐藏");
        writeFile(pack + u"/资料/图.txt"_s, "子文件夹里的文件");
        // The link target is relative, so it must resolve inside the final pack, not to a working
        // folder that is gone by then.
        QVERIFY(QFile::link(u"笔记.md"_s, pack + u"/链接.md"_s));
        QVERIFY(QFile::setPermissions(pack + u"/笔记.md"_s, QFile::ReadOwner | QFile::WriteOwner));

        auto written = SkillPackFolder::write(pack, {{u"SKILL.md"_s, "新主文件"}, {u"检查清单.md"_s, "清单"}});
        QVERIFY2(written, qPrintable(written ? QString() : written.error().message));
        QVERIFY(*written);
        QCOMPARE(entriesOf(pack), (QStringList{u".隐藏.md"_s, u"SKILL.md"_s, u"检查清单.md"_s, u"笔记.md"_s,
                                               u"资料"_s, u"链接.md"_s}));
        QCOMPARE(readTestFile(pack + u"/SKILL.md"_s), QByteArray("新主文件"));
        QCOMPARE(readTestFile(pack + u"/笔记.md"_s), QByteArray("作者的笔记"));
        QCOMPARE(readTestFile(pack + u"/.隐藏.md"_s), QByteArray("隐藏"));
        QCOMPARE(readTestFile(pack + u"/资料/图.txt"_s), QByteArray("子文件夹里的文件"));
        QCOMPARE(QFileInfo(pack + u"/链接.md"_s).symLinkTarget(), pack + u"/笔记.md"_s);
        // The notes were set to owner-only access above. A copy made with default permissions
        // could open them to others, so no group or other read or write bit may appear.
        const QFileDevice::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
        QCOMPARE(QFile::permissions(pack + u"/笔记.md"_s) & others, QFileDevice::Permissions());
        QCOMPARE(entriesOf(dir.path()), QStringList{u"包"_s});
    }

    // What cannot be carried over whole, and a pack folder that is a link,
    // are refused before anything changes.
    void refusals()
    {
        QTemporaryDir dir;
        const QString pack = dir.filePath(u"包"_s);
        writeFile(pack + u"/SKILL.md"_s, "旧主文件");
        // A FIFO is neither file, folder nor link, and opening it for reading could block until a
        // writer appears.
        QCOMPARE(::mkfifo(QFile::encodeName(pack + u"/管道"_s).constData(), 0600), 0);
        auto written = SkillPackFolder::write(pack, {{u"SKILL.md"_s, "新主文件"}});
        QVERIFY(!written);
        QCOMPARE(readTestFile(pack + u"/SKILL.md"_s), QByteArray("旧主文件"));
        QCOMPARE(entriesOf(dir.path()), QStringList{u"包"_s});

        const QString elsewhere = dir.filePath(u"别处"_s);
        writeFile(elsewhere + u"/SKILL.md"_s, "别处的文件");
        const QString linked = dir.filePath(u"链接包"_s);
        QVERIFY(QFile::link(elsewhere, linked));
        written = SkillPackFolder::write(linked, {{u"SKILL.md"_s, "新主文件"}});
        QVERIFY(!written);
        QCOMPARE(readTestFile(elsewhere + u"/SKILL.md"_s), QByteArray("别处的文件"));

        // From the folder 新, this name would resolve to 外面.md beside it. Neither that file nor the
        // pack folder itself may come into being.
        written = SkillPackFolder::write(dir.filePath(u"新"_s), {{u"../外面.md"_s, "x"}});
        QVERIFY(!written);
        QVERIFY(!QFileInfo::exists(dir.filePath(u"外面.md"_s)));
        QVERIFY(!QFileInfo::exists(dir.filePath(u"新"_s)));
    }

    // Working folders a kill left behind go once they are old, while the pack stands.
    void leftoversOfAKill()
    {
        QTemporaryDir dir;
        const QString pack = dir.filePath(u"包"_s);
        // The three names differ in one respect each: old and young share the pack's name but not
        // their age, while other is as old as the first but carries another pack's name.
        const QString old = dir.filePath(u".包.norvelle-pack-0123456789ab"_s);
        const QString young = dir.filePath(u".包.norvelle-pack-ba9876543210"_s);
        const QString other = dir.filePath(u".别的.norvelle-pack-0123456789ab"_s);
        for (const QString &folder : {old, young, other})
            QVERIFY(QDir().mkpath(folder));
        age(old, 600);
        age(other, 600);
        SkillPackFolder::removeLeftovers(pack);
        QVERIFY(QFileInfo::exists(old)); // no pack standing: the leftover may be the only copy
        QVERIFY(QDir().mkpath(pack));
        SkillPackFolder::removeLeftovers(pack);
        QVERIFY(!QFileInfo::exists(old));
        QVERIFY(QFileInfo::exists(young));
        QVERIFY(QFileInfo::exists(other));
    }

    // A writer killed at random moments, many times over: the pack always
    // holds every file at one version.
    void killedWriterLeavesOneVersion()
    {
        QTemporaryDir dir;
        const QString pack = dir.filePath(u"包"_s);
        const QString child = QStringLiteral(NORVELLE_BINARY_DIR "/tests/helpers/skill_pack_write_child");
        QElapsedTimer clock;
        clock.start();
        int trials = 0;
        // Stops at 100 trials or after 20 seconds, whichever comes first; the check after the loop
        // demands at least 5, so a slow machine can't pass on almost no kills.
        while (clock.elapsed() < 20000 && trials < 100) {
            QProcess writer;
            writer.start(child, {u"loop"_s, pack});
            QVERIFY(writer.waitForStarted(5000));
            // Killed while a later round is being written over the first one.
            QVERIFY(writer.waitForReadyRead(10000));
            // The upper bound is exclusive, so the kill lands 0 to 39 ms after the first output.
            QTest::qWait(int(QRandomGenerator::global()->bounded(0, 40)));
            ::kill(pid_t(writer.processId()), SIGKILL);
            // The pack is read only after the writer has ended, or its files could still change
            // between two reads.
            QVERIFY(writer.waitForFinished(5000));
            ++trials;
            QVERIFY(QFileInfo(pack).isDir());
            const QStringList files = QDir(pack).entryList(QDir::Files | QDir::Hidden, QDir::Name);
            QCOMPARE(files.size(), 12);
            // Files of one version are expected to hold equal bytes, so comparing each with the
            // first reveals a mix of rounds.
            const QByteArray first = readTestFile(pack + u'/' + files.first());
            for (const QString &file : files)
                QCOMPARE(readTestFile(pack + u'/' + file), first);
        }
        QVERIFY(trials >= 5);
        // The next write clears what the kills left once it is old enough.
        for (const QString &entry : entriesOf(dir.path())) {
            // Fresh leftovers would be spared as possibly still in use, so everything except the
            // pack is aged.
            if (entry != u"包")
                age(dir.filePath(entry), 600);
        }
        QVERIFY(SkillPackFolder::write(pack, {{u"文件0.md"_s, "最后一版"}}));
        // Joined into one string, a mismatch prints the names of whatever stayed behind.
        QCOMPARE(entriesOf(dir.path()).join(u' '), u"包"_s);
    }
};

QTEST_GUILESS_MAIN(TestSkillPackFolder)
#include "tst_skill_pack_folder.moc"
