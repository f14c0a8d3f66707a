#include <cstdio>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "backup/OverwriteJournal.h"
#include "backup/PackageFiles.h"
#include "support/TestApp.h"

using namespace Qt::StringLiterals;

namespace {

const QString kIncoming = u".norvelle/restore-incoming-0A1B"_s;

// The five kinds of item an overwrite places, in order: a folder replaced,
// a file kept whole (hard-linked: the same file at both paths), another
// folder replaced, a file that goes, a file that is new.
struct Fixture {
    QTemporaryDir folder;
    QString root = folder.filePath(u"书稿"_s);
    QString incoming = root + u'/' + kIncoming;
    OverwriteJournal journal;

    Fixture()
    {
        writeTestFile(root + u"/00_大纲与设定/大纲.md"_s, "旧");
        writeTestFile(root + u"/.norvelle/ai.json"_s, "对话");
        writeTestFile(root + u"/01_正文卷/第1章.md"_s, "旧");
        writeTestFile(root + u"/笔记.md"_s, "笔记");
        writeTestFile(incoming + u"/item-1/大纲.md"_s, "新");
        ::link(QFile::encodeName(root + u"/.norvelle/ai.json"_s).constData(),
               QFile::encodeName(incoming + u"/item-2"_s).constData());
        writeTestFile(incoming + u"/item-3/第1章.md"_s, "新");
        writeTestFile(incoming + u"/item-5"_s, "新");
        journal.incoming = kIncoming;
        const QList<std::tuple<QString, QString, QString, bool>> items{
            {u"00_大纲与设定"_s, u"item-1"_s, QString(), true}, {u".norvelle/ai.json"_s, u"item-2"_s, QString(), true},
            {u"01_正文卷"_s, u"item-3"_s, QString(), true},     {u"笔记.md"_s, QString(), u"removed-4"_s, true},
            {u"新.md"_s, u"item-5"_s, QString(), false},
        };
        for (const auto &[relative, staged, aside, replaces] : items) {
            OverwriteJournalItem item{relative, staged, aside, 0, 0, replaces};
            if (!staged.isEmpty())
                std::tie(item.device, item.inode) = itemIdentity(incoming + u'/' + staged).value();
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

    QMap<QString, QByteArray> state() const
    {
        QMap<QString, QByteArray> files;
        for (const QString &path :
             {u"00_大纲与设定/大纲.md"_s, u".norvelle/ai.json"_s, u"01_正文卷/第1章.md"_s, u"笔记.md"_s, u"新.md"_s}) {
            QFile file(root + u'/' + path);
            files.insert(path, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(absent)"));
        }
        return files;
    }
};

QMap<QString, QByteArray> stateOf(const QByteArrayList &bytes)
{
    const QStringList paths{u"00_大纲与设定/大纲.md"_s, u".norvelle/ai.json"_s, u"01_正文卷/第1章.md"_s, u"笔记.md"_s,
                            u"新.md"_s};
    QMap<QString, QByteArray> files;
    for (qsizetype i = 0; i < paths.size(); ++i)
        files.insert(paths.at(i), bytes.at(i));
    return files;
}

} // namespace

// An overwrite cut off among its renames is settled from its journal: each
// item judged in place or not by the identity of what stands there, the
// rest finished while every staged item stands, else the replaced ones put
// back; when neither can be done nothing moves and the journal stays.
class TestOverwriteJournal : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void settlesWhatAKillLeft_data()
    {
        QTest::addColumn<int>("placed");
        QTest::addColumn<QStringList>("lost"); // below the vault, removed before the open
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("restored"); // else: the vault as it was
        const QString finished = u"已完成上次中断的覆盖恢复"_s;
        const QString setBack = u"已撤回上次中断的覆盖恢复"_s;
        QTest::newRow("nothing placed") << 0 << QStringList() << finished << true;
        QTest::newRow("the kept file placed") << 2 << QStringList() << finished << true;
        QTest::newRow("the file that goes set aside") << 4 << QStringList() << finished << true;
        QTest::newRow("all placed") << 5 << QStringList() << finished << true;
        QTest::newRow("a staged folder lost after one placed")
            << 1 << QStringList{kIncoming + u"/item-3"_s} << setBack << false;
        QTest::newRow("the new file lost after four placed")
            << 4 << QStringList{kIncoming + u"/item-5"_s} << setBack << false;
        QTest::newRow("a replaced folder lost too")
            << 1 << QStringList{kIncoming + u"/item-3"_s, kIncoming + u"/item-1"_s}
            << u"上次中断的覆盖恢复无法完成：缺少被替换的“00_大纲与设定”"_s << false;
    }
    void settlesWhatAKillLeft()
    {
        QFETCH(int, placed);
        QFETCH(QStringList, lost);
        QFETCH(QString, line);
        QFETCH(bool, restored);
        Fixture vault;
        QVERIFY(writeOverwriteJournal(vault.root, vault.journal));
        const QMap<QString, QByteArray> before = vault.state();
        QVERIFY(vault.place(placed));
        for (const QString &path : lost)
            QVERIFY(QFileInfo(vault.root + u'/' + path).isDir() ? QDir(vault.root + u'/' + path).removeRecursively()
                                                                : QFile::remove(vault.root + u'/' + path));
        const bool settles = !line.contains(u"无法"_s);
        const QMap<QString, QByteArray> atTheKill = vault.state();

        const SettledOverwrite settled = settleInterruptedOverwrite(vault.root);
        QCOMPARE(settled.line, line);
        QCOMPARE(settled.settled, settles);
        QCOMPARE(QFileInfo::exists(vault.root + u"/.norvelle/restore_journal.json"_s), !settles);
        if (!settles) {
            QCOMPARE(vault.state(), atTheKill);
            QVERIFY(settled.incoming.isEmpty());
            return;
        }
        QCOMPARE(vault.state(), restored ? stateOf({"新", "对话", "新", "(absent)", "新"}) : before);
        QCOMPARE(settled.incoming, vault.incoming);
        // Settled once: the next open finds nothing.
        QCOMPARE(settleInterruptedOverwrite(vault.root).line, QString());
    }

    // A journal that cannot be read moves nothing and stays.
    void anUnreadableJournalStays()
    {
        Fixture vault;
        writeTestFile(vault.root + u"/.norvelle/restore_journal.json"_s, "{broken");
        const QMap<QString, QByteArray> before = vault.state();
        const SettledOverwrite settled = settleInterruptedOverwrite(vault.root);
        QVERIFY2(settled.line.startsWith(u"上次中断的覆盖恢复无法完成："_s), qPrintable(settled.line));
        QVERIFY(!settled.settled);
        QCOMPARE(vault.state(), before);
        QVERIFY(QFileInfo::exists(vault.root + u"/.norvelle/restore_journal.json"_s));
    }
};

QTEST_GUILESS_MAIN(TestOverwriteJournal)
#include "tst_overwrite_journal.moc"
