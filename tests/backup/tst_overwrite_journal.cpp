#include <cstdio>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "app/JsonStore.h"
#include "backup/OverwriteJournal.h"
#include "backup/PackageFiles.h"
#include "backup/StagingLeftovers.h"
#include "support/ScratchFileSystem.h"
#include "support/FileTree.h"
#include "support/TestApp.h"

using namespace Qt::StringLiterals;

namespace {

const QString kIncoming = u".norvelle/restore-incoming-0A1B"_s;
const QString kKept = u".norvelle/restore-kept-0A1B"_s;
const QString kJournal = u".norvelle/restore_journal.json"_s;

const QStringList &statePaths()
{
    static const QStringList paths{u"00_大纲与设定/大纲.md"_s, u".norvelle/ai.json"_s, u"01_正文卷/第1章.md"_s,
                                   u"笔记.md"_s,           u"skills/规则.md"_s,     u"新.md"_s};
    return paths;
}

QMap<QString, QByteArray> stateIn(const QString &root)
{
    QMap<QString, QByteArray> files;
    for (const QString &path : statePaths()) {
        QFile file(root + u'/' + path);
        files.insert(path, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(absent)"));
    }
    return files;
}

QMap<QString, QByteArray> stateOf(const QByteArrayList &bytes)
{
    QMap<QString, QByteArray> files;
    for (qsizetype i = 0; i < statePaths().size(); ++i)
        files.insert(statePaths().at(i), bytes.at(i));
    return files;
}

const QMap<QString, QByteArray> &restoredState()
{
    static const QMap<QString, QByteArray> state = stateOf({"新", "对话", "新", "(absent)", "(absent)", "新"});
    return state;
}

// The kinds of item an overwrite places, in order: a folder replaced, a
// file kept whole (hard-linked: the same file at both paths), another
// folder replaced, a file that goes, a folder that goes, a file that is new.
struct Fixture {
    QTemporaryDir folder;
    QString root = folder.filePath(u"书稿"_s);
    QString incoming = root + u'/' + kIncoming;
    OverwriteJournal journal;
    bool ready = true;

    Fixture()
    {
        writeTestFile(root + u"/00_大纲与设定/大纲.md"_s, "旧");
        writeTestFile(root + u"/.norvelle/ai.json"_s, "对话");
        writeTestFile(root + u"/01_正文卷/第1章.md"_s, "旧");
        writeTestFile(root + u"/笔记.md"_s, "笔记");
        writeTestFile(root + u"/skills/规则.md"_s, "规则");
        writeTestFile(incoming + u"/item-1/大纲.md"_s, "新");
        ::link(QFile::encodeName(root + u"/.norvelle/ai.json"_s).constData(),
               QFile::encodeName(incoming + u"/item-2"_s).constData());
        writeTestFile(incoming + u"/item-3/第1章.md"_s, "新");
        writeTestFile(incoming + u"/item-6"_s, "新");
        // What the unpacking left besides the items.
        writeTestFile(incoming + u"/backup/书稿/manifest.json"_s, "{}");
        journal.incoming = kIncoming;
        const QList<std::tuple<QString, QString, QString, bool>> items{
            {u"00_大纲与设定"_s, u"item-1"_s, QString(), true}, {u".norvelle/ai.json"_s, u"item-2"_s, QString(), true},
            {u"01_正文卷"_s, u"item-3"_s, QString(), true},     {u"笔记.md"_s, QString(), u"removed-4"_s, true},
            {u"skills"_s, QString(), u"removed-5"_s, true},     {u"新.md"_s, u"item-6"_s, QString(), false},
        };
        for (const auto &[relative, staged, aside, replaces] : items) {
            OverwriteJournalItem item{relative, staged, aside, 0, 0, replaces};
            if (!staged.isEmpty())
                ready = recordStagedIdentity(item, incoming + u'/' + staged) && ready;
            if (replaces)
                ready = recordReplacedIdentity(item, root + u'/' + relative) && ready;
            journal.items.append(item);
        }
    }

    // The first `count` items put in place as the overwrite does.
    bool place(int count)
    {
        for (int i = 0; i < count; ++i) {
            const OverwriteJournalItem &item = journal.items.at(i);
            const QString target = root + u'/' + item.relative;
            if (item.staged.isEmpty()) {
                if (::rename(QFile::encodeName(target).constData(),
                             QFile::encodeName(incoming + u'/' + item.aside).constData()) != 0)
                    return false;
            } else if (!placePreparedItem(incoming + u'/' + item.staged, target, true)) {
                return false;
            }
        }
        return true;
    }

    QMap<QString, QByteArray> state() const { return stateIn(root); }
};

// `cp -a` of `from` to `to`: the copy keeps names, bytes, stamps and hard
// links, never the inode numbers.
bool copyAsCpDoes(const QString &from, const QString &to, const QString &how = u"-a"_s)
{
    return QProcess::execute(u"cp"_s, {how, from, to}) == 0;
}

// A file or a folder with what it holds gone, as a writer deletes it.
bool removeAt(const QString &path)
{
    return QFileInfo(path).isDir() ? QDir(path).removeRecursively() : QFile::remove(path);
}

void appendTo(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::Append));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Saved as the store writer saves: a new file renamed over the old one.
void saveAsTheWriterDoes(const QString &path, const QByteArray &bytes)
{
    writeTestFile(path + u".saving"_s, bytes);
    QVERIFY(::rename(QFile::encodeName(path + u".saving"_s).constData(), QFile::encodeName(path).constData()) == 0);
}

// The journal of `root` as written, and written again as it is given.
OverwriteJournal journalOf(const QString &root)
{
    return readJsonStore<OverwriteJournal>(root + u'/' + kJournal).value;
}
bool rewriteJournal(const QString &root, const OverwriteJournal &journal)
{
    return bool(writeJSONFile(journal, root + u'/' + kJournal));
}

// The device and inode now found at `path`, with what was recorded of the
// rest (what a file handed the same numbers again cannot carry).
void takeNumbersOf(const QString &path, qint64 &device, qint64 &inode)
{
    const auto found = itemIdentity(path);
    QVERIFY2(found.has_value(), qPrintable(path));
    device = found->device;
    inode = found->inode;
}

QStringList unprovenJournalsIn(const QString &root)
{
    return QDir(root + u"/.norvelle"_s).entryList({u"restore_journal.json.unproven-*"_s}, QDir::Files);
}

} // namespace

// An overwrite cut off among its renames is settled from its journal: each
// item judged in place or not by the identity of what stands there, the
// rest finished while every staged item stands, else the replaced ones put
// back; when neither can be done nothing moves and the journal stays. A
// journal of which nothing matches the disk moves nothing and is set aside.
class TestOverwriteJournal : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void settlesWhatAKillLeft_data()
    {
        QTest::addColumn<int>("placed");
        QTest::addColumn<QStringList>("lost"); // below the vault, removed before the open
        // Empty folders the start-up made before the settle (the update check's store folders).
        QTest::addColumn<QStringList>("made");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("restored"); // else: the vault as it was
        const QString finished = u"已完成上次中断的覆盖恢复"_s;
        const QString setBack = u"已撤回上次中断的覆盖恢复"_s;
        QTest::newRow("nothing placed") << 0 << QStringList() << QStringList() << finished << true;
        QTest::newRow("the kept file placed") << 2 << QStringList() << QStringList() << finished << true;
        QTest::newRow("the file that goes set aside") << 4 << QStringList() << QStringList() << finished << true;
        QTest::newRow("all placed") << 6 << QStringList() << QStringList() << finished << true;
        QTest::newRow("a staged folder lost after one placed")
            << 1 << QStringList{kIncoming + u"/item-3"_s} << QStringList() << setBack << false;
        QTest::newRow("the new file lost after four placed")
            << 4 << QStringList{kIncoming + u"/item-6"_s} << QStringList() << setBack << false;
        QTest::newRow("a replaced folder lost too")
            << 1 << QStringList{kIncoming + u"/item-3"_s, kIncoming + u"/item-1"_s} << QStringList()
            << u"上次中断的覆盖恢复无法完成：缺少被替换的“00_大纲与设定”；暂存的条目和被替换的原件保留在 "_s + kIncoming
            << false;
        // The folder that goes is set aside, then made again, empty, before
        // the settle: it counts as gone, and is cleared for the one put back.
        QTest::newRow("a removed folder made again, finished")
            << 5 << QStringList() << QStringList{u"skills"_s} << finished << true;
        QTest::newRow("a removed folder made again with a store folder in it, finished")
            << 5 << QStringList() << QStringList{u"skills/memory"_s} << finished << true;
        QTest::newRow("a removed folder made again, set back")
            << 5 << QStringList{kIncoming + u"/item-6"_s} << QStringList{u"skills/memory"_s} << setBack << false;
        QTest::newRow("a new item's place made as a folder, finished")
            << 5 << QStringList() << QStringList{u"新.md"_s} << finished << true;
    }
    void settlesWhatAKillLeft()
    {
        QFETCH(int, placed);
        QFETCH(QStringList, lost);
        QFETCH(QStringList, made);
        QFETCH(QString, line);
        QFETCH(bool, restored);
        Fixture vault;
        QVERIFY(vault.ready);
        QVERIFY(writeOverwriteJournal(vault.root, vault.journal));
        const QMap<QString, QByteArray> before = vault.state();
        QVERIFY(vault.place(placed));
        for (const QString &path : lost)
            QVERIFY(removeAt(vault.root + u'/' + path));
        for (const QString &path : made)
            QVERIFY(QDir().mkpath(vault.root + u'/' + path));
        const bool settles = !line.contains(u"无法"_s);
        const QMap<QString, QByteArray> atTheKill = vault.state();

        const SettledOverwrite settled = settleInterruptedOverwrite(vault.root);
        QCOMPARE(settled.line, line);
        QCOMPARE(settled.settled, settles);
        QCOMPARE(QFileInfo::exists(vault.root + u'/' + kJournal), !settles);
        if (!settles) {
            QCOMPARE(vault.state(), atTheKill);
            QVERIFY(settled.incoming.isEmpty());
            return;
        }
        QCOMPARE(vault.state(), restored ? restoredState() : before);
        QCOMPARE(settled.incoming, vault.incoming);
        // Settled once: the next open finds nothing.
        QCOMPARE(settleInterruptedOverwrite(vault.root).line, QString());
    }

    // A file written again after the journal (a store the program saved
    // while the restore ran) is neither the replaced item nor the new one:
    // it stays as it stands while the rest is settled; set back, the
    // original it replaced is kept where the line says.
    void aFileWrittenAgainStaysAsItStands_data()
    {
        QTest::addColumn<int>("placed");
        QTest::addColumn<QString>("rewritten");
        QTest::addColumn<QString>("lost");
        QTest::addColumn<QString>("line");
        QTest::newRow("before its turn, finished")
            << 1 << u"笔记.md"_s << QString() << u"已完成上次中断的覆盖恢复；“笔记.md”在中断后已被改写，保留现状"_s;
        QTest::newRow("after its turn, set back")
            << 3 << u"01_正文卷/第1章.md"_s << u"item-6"_s
            << u"已撤回上次中断的覆盖恢复；“01_正文卷”在中断后已被改写，保留现状；被替换的原件保留在 "_s + kKept;
    }
    void aFileWrittenAgainStaysAsItStands()
    {
        QFETCH(int, placed);
        QFETCH(QString, rewritten);
        QFETCH(QString, lost);
        QFETCH(QString, line);
        Fixture vault;
        QVERIFY(vault.ready);
        QVERIFY(writeOverwriteJournal(vault.root, vault.journal));
        QVERIFY(vault.place(placed));
        if (!lost.isEmpty())
            QVERIFY(QFile::remove(vault.incoming + u'/' + lost));
        // Saved as the store writer saves: a new file renamed over it; a
        // folder item is taken for another by its own identity.
        const QString item = rewritten.section(u'/', 0, 0);
        if (item != rewritten) {
            const QString moved = vault.root + u"/已移走"_s;
            QVERIFY(QDir().rename(vault.root + u'/' + item, moved));
            QVERIFY(QDir().mkpath(vault.root + u'/' + item));
            QVERIFY(QFile::rename(moved + u'/' + rewritten.section(u'/', 1), vault.root + u'/' + rewritten));
        }
        writeTestFile(vault.root + u"/.tmp"_s, "后来写的");
        QVERIFY(QFile::remove(vault.root + u'/' + rewritten));
        QVERIFY(QFile::rename(vault.root + u"/.tmp"_s, vault.root + u'/' + rewritten));

        const SettledOverwrite settled = settleInterruptedOverwrite(vault.root);
        QCOMPARE(settled.line, line);
        QVERIFY(settled.settled);
        QCOMPARE(readTestFile(vault.root + u'/' + rewritten), QByteArray("后来写的"));
        if (lost.isEmpty()) {
            QCOMPARE(readTestFile(vault.root + u"/00_大纲与设定/大纲.md"_s), QByteArray("新"));
            QCOMPARE(readTestFile(vault.root + u"/新.md"_s), QByteArray("新"));
            QCOMPARE(settled.incoming, vault.incoming);
        } else {
            QCOMPARE(readTestFile(vault.root + u"/00_大纲与设定/大纲.md"_s), QByteArray("旧"));
            QVERIFY(settled.incoming.isEmpty());
            QCOMPARE(readTestFile(vault.root + u'/' + kKept + u"/item-3/第1章.md"_s), QByteArray("旧"));
        }
    }

    // A journal that cannot be read, or names a path that leaves the vault
    // or a staging folder of another form, moves nothing: set aside once,
    // after the staging folders it may own (all of them when its own cannot
    // be told) are kept under names no sweep takes; a staging folder it
    // cannot own is swept as before.
    void aMalformedJournalIsSetAsideOnce_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QByteArray>("reason");
        QTest::addColumn<bool>("allFolders"); // else only the journal's own
        QTest::newRow("bad JSON") << u"json"_s << QByteArray("内容无法解析") << true;
        QTest::newRow("a path that leaves the vault") << u"path"_s << QByteArray("记录中的条目无效") << false;
        QTest::newRow("a staging folder outside .norvelle")
            << u"folder"_s << QByteArray("记录中的暂存文件夹无效") << true;
    }
    void aMalformedJournalIsSetAsideOnce()
    {
        QFETCH(QString, how);
        QFETCH(QByteArray, reason);
        QFETCH(bool, allFolders);
        Fixture vault;
        QVERIFY(vault.ready);
        QVERIFY(writeOverwriteJournal(vault.root, vault.journal));
        QVERIFY(vault.place(2));
        // A staging folder of an earlier restore that no journal names.
        writeTestFile(vault.root + u"/.norvelle/restore-incoming-LEFT/item-1/大纲.md"_s, "更早");
        OverwriteJournal journal = journalOf(vault.root);
        if (how == u"json") {
            writeTestFile(vault.root + u'/' + kJournal, "{broken");
        } else {
            if (how == u"path")
                journal.items[3].relative = u"../外面.md"_s;
            else
                journal.incoming = u".norvelle/restore-incoming-0A1B/../../01_正文卷"_s;
            QVERIFY(rewriteJournal(vault.root, journal));
        }
        const QMap<QString, QByteArray> atTheKill = vault.state();

        const SettledOverwrite settled = settleInterruptedOverwrite(vault.root);
        QVERIFY2(settled.line.startsWith(u"发现一份无法读取的上次覆盖恢复记录（"_s), qPrintable(settled.line));
        QVERIFY2(settled.line.contains(QString::fromUtf8(reason)), qPrintable(settled.line));
        QVERIFY2(settled.line.contains(u"未移动或删除任何文件"_s), qPrintable(settled.line));
        QVERIFY(settled.settled);
        QVERIFY(settled.incoming.isEmpty());
        QCOMPARE(vault.state(), atTheKill);
        // The originals the two placed items replaced, kept where the line says.
        QCOMPARE(readTestFile(vault.root + u'/' + kKept + u"/item-1/大纲.md"_s), QByteArray("旧"));
        QVERIFY2(settled.line.contains(kKept), qPrintable(settled.line));
        const QString left = vault.root + u"/.norvelle/restore-kept-LEFT/item-1/大纲.md"_s;
        QCOMPARE(QFileInfo::exists(left), allFolders);
        QCOMPARE(unprovenJournalsIn(vault.root).size(), 1);
        QVERIFY(!QFileInfo::exists(vault.root + u'/' + kJournal));
        // No longer protected by a journal, a staging folder left as it was
        // goes with the next sweep; the kept ones stay.
        QCOMPARE(sweepStagingLeftovers({vault.root, QString()}, QDateTime::currentDateTimeUtc().addSecs(60)),
                 allFolders ? 0 : 1);
        QCOMPARE(readTestFile(vault.root + u'/' + kKept + u"/item-1/大纲.md"_s), QByteArray("旧"));
        // Set aside once: the next open finds nothing.
        QCOMPARE(settleInterruptedOverwrite(vault.root).line, QString());
    }

    // A journal set aside keeps its staging folders first: where they
    // cannot be renamed (a read-only disk), the journal stays with them, and
    // the line says so; once they can, it is set aside.
    void aJournalWhoseFolderCannotBeRenamedStays_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("bad JSON") << u"json"_s;
        QTest::newRow("a journal that proves nothing") << u"unproven"_s;
    }
    void aJournalWhoseFolderCannotBeRenamedStays()
    {
        QFETCH(QString, how);
        QTemporaryDir folder;
        const QString root = folder.filePath(u"书稿"_s);
        ScratchFileSystem disk(256 * 1024, root + u"/.norvelle"_s);
        if (!disk.isMounted())
            QSKIP("needs a scratch file system (root)");
        writeTestFile(root + u"/01_正文卷/第1章.md"_s, "第一章");
        writeTestFile(root + u'/' + kIncoming + u"/item-1/第1章.md"_s, "原件");
        if (how == u"json") {
            writeTestFile(root + u'/' + kJournal, "{broken");
        } else {
            OverwriteJournalItem item;
            item.relative = u"01_正文卷"_s;
            item.aside = u"removed-1"_s;
            item.replaces = true;
            QVERIFY(writeOverwriteJournal(root, {3, kIncoming, {item}}));
        }
        QVERIFY(disk.remountReadOnly());

        const SettledOverwrite stuck = settleInterruptedOverwrite(root);
        QVERIFY2(stuck.line.contains(u"暂存文件夹未能改名"_s) && stuck.line.contains(u"记录留在原处"_s),
                 qPrintable(stuck.line));
        QVERIFY2(stuck.line.contains(kIncoming), qPrintable(stuck.line));
        QVERIFY(!stuck.settled);
        QVERIFY(QFileInfo::exists(root + u'/' + kJournal));
        QCOMPARE(readTestFile(root + u'/' + kIncoming + u"/item-1/第1章.md"_s), QByteArray("原件"));
        // While it stays, the sweep keeps the folder it may own.
        sweepStagingLeftovers({root, QString()}, QDateTime::currentDateTimeUtc().addSecs(60));
        QVERIFY(QFileInfo::exists(root + u'/' + kIncoming + u"/item-1/第1章.md"_s));

        QVERIFY(disk.remountReadWrite());
        const SettledOverwrite settled = settleInterruptedOverwrite(root);
        QVERIFY2(settled.settled && settled.line.contains(kKept), qPrintable(settled.line));
        QCOMPARE(readTestFile(root + u'/' + kKept + u"/item-1/第1章.md"_s), QByteArray("原件"));
        QCOMPARE(readTestFile(root + u"/01_正文卷/第1章.md"_s), QByteArray("第一章"));
        QVERIFY(!QFileInfo::exists(root + u'/' + kJournal));
    }

    // A journal nobody's overwrite wrote (by hand, from an older program,
    // or naming what another item's identity is) proves nothing: it moves
    // and deletes nothing, and is set aside so that it is never executed.
    void aJournalThatProvesNothingIsSetAside_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("a removal named by its place only") << u"name"_s;
        QTest::newRow("a removal with another folder's identity") << u"other"_s;
        QTest::newRow("the program's first journals, without replaced identities") << u"version 1"_s;
        QTest::newRow("a staged item named with a made-up identity") << u"staged"_s;
    }
    void aJournalThatProvesNothingIsSetAside()
    {
        QFETCH(QString, how);
        QTemporaryDir folder;
        const QString root = folder.filePath(u"书稿"_s);
        writeTestFile(root + u"/01_正文卷/第1章.md"_s, "第一章");
        writeTestFile(root + u"/00_大纲与设定/大纲.md"_s, "大纲");
        writeTestFile(root + u"/" + kIncoming + u"/item-1/第1章.md"_s, "别的");
        OverwriteJournalItem item;
        item.relative = u"01_正文卷"_s;
        item.replaces = true;
        if (how == u"staged") {
            item.staged = u"item-1"_s;
            item.device = 1;
            item.inode = 99;
        } else {
            item.aside = u"removed-1"_s;
        }
        if (how == u"other")
            QVERIFY(recordReplacedIdentity(item, root + u"/00_大纲与设定"_s));
        const OverwriteJournal journal{how == u"version 1" ? 1 : 2, kIncoming, {item}};
        QVERIFY(writeOverwriteJournal(root, journal));

        const SettledOverwrite settled = settleInterruptedOverwrite(root);
        QVERIFY2(settled.line.startsWith(u"发现一份上次覆盖恢复的记录，但记下的文件与磁盘上的对不上"_s),
                 qPrintable(settled.line));
        QVERIFY2(settled.line.contains(u"未移动或删除任何文件"_s), qPrintable(settled.line));
        QVERIFY(settled.settled);
        QVERIFY(settled.incoming.isEmpty()); // nothing for the caller to remove
        QCOMPARE(readTestFile(root + u"/01_正文卷/第1章.md"_s), QByteArray("第一章"));
        QCOMPARE(readTestFile(root + u"/00_大纲与设定/大纲.md"_s), QByteArray("大纲"));
        // The staging folder is kept under a name no sweep takes, and named.
        QCOMPARE(readTestFile(root + u'/' + kKept + u"/item-1/第1章.md"_s), QByteArray("别的"));
        QVERIFY2(settled.line.contains(kKept), qPrintable(settled.line));
        // The journal is kept aside, named, and the next open finds none.
        QVERIFY(!QFileInfo::exists(root + u'/' + kJournal));
        const QStringList aside =
            QDir(root + u"/.norvelle"_s).entryList({u"restore_journal.json.unproven-*"_s}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QVERIFY2(settled.line.contains(aside.first()), qPrintable(settled.line));
        QCOMPARE(settleInterruptedOverwrite(root).line, QString());
    }

    // A copy of a vault whose overwrite was cut off carries its journal and
    // its marker's content, never what proves them this vault's: the copy
    // is left as it is (mixed), its originals kept and named; the vault it
    // was copied from still settles. So is a journal moved with its folder
    // into another book. Copied out and back, a file may be handed numbers
    // of the vault it was copied from again: its birth time tells it apart.
    void aCopyNeverActs_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("cp -a") << u"-a"_s;
        QTest::newRow("cp -al") << u"-al"_s;
        QTest::newRow("copied out and back, the numbers handed out again") << u"numbers"_s;
        QTest::newRow("moved with its folder into another book") << u"moved"_s;
    }
    void aCopyNeverActs()
    {
        QFETCH(QString, how);
        Fixture vault;
        QVERIFY(vault.ready);
        QVERIFY(writeOverwriteJournal(vault.root, vault.journal));
        const QMap<QString, QByteArray> before = vault.state();
        QVERIFY(vault.place(3));
        const QMap<QString, QByteArray> mixed = vault.state();
        QVERIFY(mixed != before && mixed != restoredState());
        QString copy = vault.folder.filePath(u"副本"_s);
        if (how == u"moved") {
            // Another book with the same names; the journal and its folder moved there.
            Fixture other;
            copy = other.root;
            QVERIFY(QDir(copy + u'/' + kIncoming).removeRecursively());
            QVERIFY(QDir(copy).rename(vault.incoming, copy + u'/' + kIncoming));
            QVERIFY(QFile::rename(vault.root + u'/' + kJournal, copy + u'/' + kJournal));
            const QMap<QString, QByteArray> otherBefore = stateIn(copy);
            const SettledOverwrite settled = settleInterruptedOverwrite(copy);
            QVERIFY2(settled.line.contains(u"未移动或删除任何文件"_s), qPrintable(settled.line));
            QCOMPARE(stateIn(copy), otherBefore);
            QCOMPARE(readTestFile(copy + u'/' + kKept + u"/item-1/大纲.md"_s), QByteArray("旧"));
            return;
        }
        QVERIFY(copyAsCpDoes(vault.root, copy, how == u"numbers" ? u"-a"_s : how));
        if (how == u"numbers") {
            // Every device and inode the journal names is found in the copy,
            // as numbers handed out again would make it.
            OverwriteJournal journal = journalOf(copy);
            const QString incoming = copy + u'/' + kIncoming;
            for (qsizetype i = 0; i < journal.items.size(); ++i) {
                OverwriteJournalItem &item = journal.items[i];
                const QString place = copy + u'/' + item.relative;
                const QString staged = incoming + u'/' + (item.staged.isEmpty() ? item.aside : item.staged);
                const bool placed = i < 3;
                if (!item.staged.isEmpty())
                    takeNumbersOf(placed ? place : staged, item.device, item.inode);
                if (item.replaces)
                    takeNumbersOf(placed ? staged : place, item.replacedDevice, item.replacedInode);
            }
            takeNumbersOf(incoming + u"/journal-marker"_s, journal.marker.device, journal.marker.inode);
            takeNumbersOf(copy, journal.vault.device, journal.vault.inode);
            takeNumbersOf(incoming, journal.staging.device, journal.staging.inode);
            QVERIFY(rewriteJournal(copy, journal));
        }

        const SettledOverwrite settled = settleInterruptedOverwrite(copy);
        QVERIFY2(settled.line.contains(u"未移动或删除任何文件"_s), qPrintable(settled.line));
        QVERIFY2(settled.line.contains(u"Vault 可能停在覆盖到一半的状态"_s), qPrintable(settled.line));
        QVERIFY2(settled.line.contains(kKept), qPrintable(settled.line));
        QVERIFY(settled.incoming.isEmpty());
        QCOMPARE(stateIn(copy), mixed);
        // The originals the three placed items replaced are where the line says.
        QCOMPARE(readTestFile(copy + u'/' + kKept + u"/item-1/大纲.md"_s), QByteArray("旧"));
        QCOMPARE(readTestFile(copy + u'/' + kKept + u"/item-3/第1章.md"_s), QByteArray("旧"));
        QVERIFY(!QFileInfo::exists(copy + u'/' + kIncoming));

        const SettledOverwrite original = settleInterruptedOverwrite(vault.root);
        QCOMPARE(original.line, u"已完成上次中断的覆盖恢复"_s);
        QCOMPARE(vault.state(), restoredState());
    }

    // Every folder the settle reads or moves through is a real folder of
    // the vault: a journal whose staging folder, or an item's folder, is a
    // link (out of the vault or into another folder of it) moves nothing,
    // even with every identity true, and is set aside.
    void aLinkOnTheWayIsNeverFollowed_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("named");
        QTest::newRow("the staging folder a link out of the vault") << u"staging"_s << kIncoming;
        QTest::newRow("an item's folder a link into another folder") << u"item"_s << u"资料"_s;
    }
    void aLinkOnTheWayIsNeverFollowed()
    {
        QFETCH(QString, how);
        QFETCH(QString, named);
        Fixture vault;
        QVERIFY(vault.ready);
        const QString outside = vault.folder.filePath(u"外面"_s);
        if (how == u"item") {
            // 资料 → 01_正文卷: the journal names 资料/第1章.md as the chapter it replaces.
            QVERIFY(QFile::link(u"01_正文卷"_s, vault.root + u"/资料"_s));
            writeTestFile(vault.incoming + u"/item-9"_s, "外来");
            OverwriteJournalItem item{u"资料/第1章.md"_s, u"item-9"_s, QString(), 0, 0, true};
            QVERIFY(recordStagedIdentity(item, vault.incoming + u"/item-9"_s));
            QVERIFY(recordReplacedIdentity(item, vault.root + u"/01_正文卷/第1章.md"_s));
            vault.journal.items.append(item);
        }
        QVERIFY(writeOverwriteJournal(vault.root, vault.journal));
        if (how == u"staging") {
            // The staging folder moved out (its identities with it) and a link left in its place.
            QVERIFY(QDir().rename(vault.incoming, outside));
            QVERIFY(QFile::link(outside, vault.incoming));
        }
        const QMap<QString, QByteArray> before = vault.state();
        const QMap<QString, QByteArray> outsideBefore = fileTreeOf(outside);

        const SettledOverwrite settled = settleInterruptedOverwrite(vault.root);
        QVERIFY2(settled.line.contains(u"“"_s + named + u"”不是 Vault 内的真实文件夹"_s), qPrintable(settled.line));
        QVERIFY2(settled.line.contains(u"未移动或删除任何文件"_s), qPrintable(settled.line));
        QVERIFY(settled.settled);
        QVERIFY(settled.incoming.isEmpty());
        QCOMPARE(vault.state(), before);
        QCOMPARE(readTestFile(vault.root + u"/01_正文卷/第1章.md"_s), QByteArray("旧"));
        QCOMPARE(fileTreeOf(outside), outsideBefore);
        QCOMPARE(unprovenJournalsIn(vault.root).size(), 1);
    }

    // What the writer changed or added inside a folder (or a file) after
    // the kill is kept, whichever way the settle goes: under the kept
    // folder at its place in the vault, and named.
    void anEditAfterTheKillIsKept_data()
    {
        QTest::addColumn<int>("placed");
        QTest::addColumn<QString>("lost");
        QTest::addColumn<QString>("appended"); // a file appended to after the kill
        QTest::addColumn<QString>("added");    // a file made after the kill
        QTest::addColumn<bool>("restored");
        QTest::addColumn<QMap<QString, QByteArray>>("kept");
        QTest::newRow("finished: in a folder not yet placed")
            << 0 << QString() << u"00_大纲与设定/大纲.md"_s << u"00_大纲与设定/新设定.md"_s << true
            << QMap<QString, QByteArray>{{u"00_大纲与设定/大纲.md"_s, "旧后来"},
                                         {u"00_大纲与设定/新设定.md"_s, "后来"}};
        QTest::newRow("finished: in a folder that goes")
            << 4 << QString() << u"skills/规则.md"_s << u"skills/新规则/SKILL.md"_s << true
            << QMap<QString, QByteArray>{{u"skills/新规则/SKILL.md"_s, "后来"}, {u"skills/规则.md"_s, "规则后来"}};
        QTest::newRow("set back: in a folder placed")
            << 5 << u"item-6"_s << u"00_大纲与设定/大纲.md"_s << u"01_正文卷/第2章.md"_s << false
            << QMap<QString, QByteArray>{{u"00_大纲与设定/大纲.md"_s, "新后来"}, {u"01_正文卷/第2章.md"_s, "后来"}};
    }
    void anEditAfterTheKillIsKept()
    {
        QFETCH(int, placed);
        QFETCH(QString, lost);
        QFETCH(QString, appended);
        QFETCH(QString, added);
        QFETCH(bool, restored);
        using Kept = QMap<QString, QByteArray>;
        QFETCH(Kept, kept);
        Fixture vault;
        QVERIFY(vault.ready);
        QVERIFY(writeOverwriteJournal(vault.root, vault.journal));
        const QMap<QString, QByteArray> before = vault.state();
        QVERIFY(vault.place(placed));
        if (!lost.isEmpty())
            QVERIFY(removeAt(vault.incoming + u'/' + lost));
        appendTo(vault.root + u'/' + appended, "后来");
        if (!added.isEmpty())
            writeTestFile(vault.root + u'/' + added, "后来");

        const SettledOverwrite settled = settleInterruptedOverwrite(vault.root);
        QStringList names;
        for (const QString &path : kept.keys())
            names.append(u"“"_s + path + u"”"_s);
        // A set-back whose staged folder went: the lost item's original stays in place.
        const QString lead = restored ? u"已完成上次中断的覆盖恢复"_s : u"已撤回上次中断的覆盖恢复"_s;
        QCOMPARE(settled.line, lead + u"；%1 个已改动的文件保留在 "_s.arg(kept.size()) + kKept + u"："_s +
                                   names.join(u'、'));
        QVERIFY(settled.settled);
        QCOMPARE(settled.incoming, vault.incoming);
        for (auto file = kept.cbegin(); file != kept.cend(); ++file)
            QCOMPARE(readTestFile(vault.root + u'/' + kKept + u'/' + file.key()), file.value());
        QMap<QString, QByteArray> expected = restored ? restoredState() : before;
        // What the settle puts in place is what the journal staged or replaced.
        if (expected.contains(appended) && !kept.contains(appended))
            expected[appended] += "后来";
        QCOMPARE(vault.state(), expected);
        QCOMPARE(settleInterruptedOverwrite(vault.root).line, QString());
    }

    // Nothing the restore did not stage goes with the staging folder: a
    // file put there by hand (beside the items, in an item, in what the
    // unpacking left) is kept and named; what was staged goes.
    void whatTheRestoreDidNotStageIsKept()
    {
        Fixture vault;
        QVERIFY(vault.ready);
        QVERIFY(writeOverwriteJournal(vault.root, vault.journal));
        QVERIFY(vault.place(1));
        writeTestFile(vault.incoming + u"/手放的.md"_s, "一");
        writeTestFile(vault.incoming + u"/item-1/手放的.md"_s, "二");
        writeTestFile(vault.incoming + u"/backup/书稿/手放的.md"_s, "三");

        const SettledOverwrite settled = settleInterruptedOverwrite(vault.root);
        QCOMPARE(settled.line, u"已完成上次中断的覆盖恢复；3 个已改动的文件保留在 "_s + kKept +
                                   u"：“00_大纲与设定/手放的.md”、“backup/书稿/手放的.md”、“手放的.md”"_s);
        QCOMPARE(vault.state(), restoredState());
        const QMap<QString, QByteArray> kept{{u"00_大纲与设定"_s, "/"},
                                             {u"00_大纲与设定/手放的.md"_s, "二"},
                                             {u"backup"_s, "/"},
                                             {u"backup/书稿"_s, "/"},
                                             {u"backup/书稿/手放的.md"_s, "三"},
                                             {u"手放的.md"_s, "一"}};
        QCOMPARE(fileTreeOf(vault.root + u'/' + kKept), kept);
        // What was staged stays for the caller to remove.
        QCOMPARE(settled.incoming, vault.incoming);
    }

    // The program's own stores, written again by the restoring program
    // after its journal (a derived index saved before the kill), are
    // settled like the rest and never named as the writer's change: the
    // vault is the backup's or as before, never a mix.
    void theProgramsOwnStoresAreSettledUnnamed_data()
    {
        QTest::addColumn<bool>("placeFirst"); // the store placed before it was written again
        QTest::addColumn<bool>("folder");     // a store folder, a file written in it
        QTest::addColumn<QString>("line");
        QTest::newRow("written before its turn, finished") << false << false << u"已完成上次中断的覆盖恢复"_s;
        QTest::newRow("written after its turn, set back") << true << false << u"已撤回上次中断的覆盖恢复"_s;
        QTest::newRow("a file of a store folder, finished") << false << true << u"已完成上次中断的覆盖恢复"_s;
    }
    void theProgramsOwnStoresAreSettledUnnamed()
    {
        QFETCH(bool, placeFirst);
        QFETCH(bool, folder);
        QFETCH(QString, line);
        QTemporaryDir temporary;
        const QString root = temporary.filePath(u"书稿"_s);
        const QString incoming = root + u'/' + kIncoming;
        const QString store = folder ? u".norvelle/storygraph"_s : u".norvelle/chapter_cards.json"_s;
        const QString storeFile = folder ? store + u"/storygraph.json"_s : store;
        writeTestFile(root + u'/' + storeFile, "旧");
        writeTestFile(root + u"/01_正文卷/第1章.md"_s, "旧");
        writeTestFile(incoming + (folder ? u"/item-1/storygraph.json"_s : u"/item-1"_s), "新");
        writeTestFile(incoming + u"/item-2/第1章.md"_s, "新");
        OverwriteJournal journal{3, kIncoming, {}};
        for (const auto &[relative, staged] : {std::pair{store, u"item-1"_s}, std::pair{u"01_正文卷"_s, u"item-2"_s}}) {
            OverwriteJournalItem item{relative, staged, QString(), 0, 0, true};
            QVERIFY(recordStagedIdentity(item, incoming + u'/' + staged));
            QVERIFY(recordReplacedIdentity(item, root + u'/' + relative));
            journal.items.append(item);
        }
        QVERIFY(writeOverwriteJournal(root, journal));
        if (placeFirst)
            QVERIFY(placePreparedItem(incoming + u"/item-1"_s, root + u'/' + store, true));
        if (folder)
            writeTestFile(root + u'/' + store + u"/storygraph_state.json"_s, "后来");
        else
            saveAsTheWriterDoes(root + u'/' + storeFile, "后来");
        if (!line.contains(u"已完成"_s))
            QVERIFY(QDir(incoming + u"/item-2"_s).removeRecursively());

        const SettledOverwrite settled = settleInterruptedOverwrite(root);
        QCOMPARE(settled.line, line);
        const QByteArray expected = line.contains(u"已完成"_s) ? "新" : "旧";
        QCOMPARE(readTestFile(root + u'/' + storeFile), expected);
        QCOMPARE(readTestFile(root + u"/01_正文卷/第1章.md"_s), expected);
        QVERIFY(!QFileInfo::exists(root + u'/' + store + u"/storygraph_state.json"_s));
        QCOMPARE(settled.incoming, incoming);
    }

    // The replaced identities survive the store's JSON form exactly (a
    // modification time in nanoseconds is past what a double holds).
    void replacedIdentitiesReadBackExactly()
    {
        Fixture vault;
        QVERIFY(vault.ready);
        QVERIFY(writeOverwriteJournal(vault.root, vault.journal));
        const QJsonArray items =
            QJsonDocument::fromJson(readTestFile(vault.root + u'/' + kJournal)).object().value(u"items"_s).toArray();
        QCOMPARE(items.size(), vault.journal.items.size());
        for (qsizetype i = 0; i < items.size(); ++i) {
            QCOMPARE(items.at(i)[u"replacedModified"_s].toInteger(), vault.journal.items.at(i).replacedModified);
            QCOMPARE(items.at(i)[u"replacedInode"_s].toInteger(), vault.journal.items.at(i).replacedInode);
        }
    }
};

QTEST_GUILESS_MAIN(TestOverwriteJournal)
#include "tst_overwrite_journal.moc"
