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

#include "backup/OverwriteJournal.h"
#include "backup/PackageFiles.h"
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
        journal.incoming = kIncoming;
        const QList<std::tuple<QString, QString, QString, bool>> items{
            {u"00_大纲与设定"_s, u"item-1"_s, QString(), true}, {u".norvelle/ai.json"_s, u"item-2"_s, QString(), true},
            {u"01_正文卷"_s, u"item-3"_s, QString(), true},     {u"笔记.md"_s, QString(), u"removed-4"_s, true},
            {u"skills"_s, QString(), u"removed-5"_s, true},     {u"新.md"_s, u"item-6"_s, QString(), false},
        };
        for (const auto &[relative, staged, aside, replaces] : items) {
            OverwriteJournalItem item{relative, staged, aside, 0, 0, replaces};
            if (!staged.isEmpty())
                std::tie(item.device, item.inode) = itemIdentity(incoming + u'/' + staged).value();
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
bool copyAsCpDoes(const QString &from, const QString &to)
{
    return QProcess::execute(u"cp"_s, {u"-a"_s, from, to}) == 0;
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
            QVERIFY(QFileInfo(vault.root + u'/' + path).isDir() ? QDir(vault.root + u'/' + path).removeRecursively()
                                                                : QFile::remove(vault.root + u'/' + path));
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

    // A journal that cannot be read moves nothing and stays.
    void anUnreadableJournalStays()
    {
        Fixture vault;
        writeTestFile(vault.root + u'/' + kJournal, "{broken");
        const QMap<QString, QByteArray> before = vault.state();
        const SettledOverwrite settled = settleInterruptedOverwrite(vault.root);
        QVERIFY2(settled.line.startsWith(u"上次中断的覆盖恢复无法完成："_s), qPrintable(settled.line));
        QVERIFY(!settled.settled);
        QCOMPARE(vault.state(), before);
        QVERIFY(QFileInfo::exists(vault.root + u'/' + kJournal));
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

    // A vault copied with `cp -a` while an overwrite was cut off carries its
    // journal, whose identities match nothing in the copy: the copy is left
    // as it is (mixed), with its originals kept and named; the vault it was
    // copied from still settles.
    void aCopiedVaultIsLeftWithItsOriginals()
    {
        Fixture vault;
        QVERIFY(vault.ready);
        QVERIFY(writeOverwriteJournal(vault.root, vault.journal));
        const QMap<QString, QByteArray> before = vault.state();
        QVERIFY(vault.place(3));
        const QMap<QString, QByteArray> mixed = vault.state();
        QVERIFY(mixed != before && mixed != restoredState());
        const QString copy = vault.folder.filePath(u"副本"_s);
        QVERIFY(copyAsCpDoes(vault.root, copy));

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
