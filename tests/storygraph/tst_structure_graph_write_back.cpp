#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTest>

#include "app/AppModel.h"
#include "app/Clock.h"
#include "intelligence/IntelligenceTopic.h"
#include "settings/NovelSettingsTopic.h"
#include "storygraph/StorygraphTopic.h"
#include "storygraph/StructureGraphDrafts.h"
#include "support/ScratchFileSystem.h"
#include "support/ScriptedUserPrompt.h"
#include "support/VaultFixture.h"
#include "vault/HistoryTopic.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

const QString kSettingsFile = u".norvelle/settings/novel_settings.json"_s;

NovelSettingItem item(const QString &id, NovelSettingKind kind, const QString &title)
{
    NovelSettingItem it;
    it.id = id;
    it.kind = kind;
    it.title = title;
    it.status = u"进行中"_s;
    it.notes = u"备注 "_s + id;
    return it;
}

NovelSettingItem relation(const QString &id, const QString &from, const QString &type, const QString &to)
{
    NovelSettingItem it = item(id, NovelSettingKind::relationships, from + u'-' + to);
    it.fromCharacter = from;
    it.relationType = type;
    it.toCharacter = to;
    return it;
}

NovelSettingItem timelineEvent(const QString &id, const QString &chapter, const QString &title, const QString &summary)
{
    NovelSettingItem it = item(id, NovelSettingKind::timeline, title);
    it.startChapter = chapter;
    it.summary = summary;
    return it;
}

quint64 inodeOf(const QString &path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? quint64(info.st_ino) : 0;
}

// Sets or clears a folder's immutable flag (nothing can be created in it,
// not even by root); false where the file system or the rights do not allow it.
bool setImmutable(const QString &folder, bool on)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return done;
}

QString ids(const QList<NovelSettingItem> &items)
{
    QStringList list;
    for (const NovelSettingItem &it : items)
        list.append(it.id);
    return list.join(u' ');
}

// A vault whose Story Bible was read (there was none) and then saved with these items.
struct Bench {
    VaultFixture vault;
    StorygraphTopic &topic = vault.model().storygraph();
    NovelSettingsTopic &settings = vault.model().novelSettings();

    explicit Bench(const QList<NovelSettingItem> &items, bool saved = true)
    {
        settings.loadNovelSettings(false);
        NovelSettingsStore store;
        store.items = items;
        settings.novelSettings = store;
        if (saved)
            QVERIFY(settings.saveNovelSettings());
    }
    QList<NovelSettingItem> items() const { return settings.novelSettings().items; }
    QStringList snapshotReasons()
    {
        QStringList reasons;
        for (const FileSnapshotRecord &record : vault.model().history().loadFileSnapshotIndex().records)
            reasons.append(record.originalRelativePath + u':' + record.reason);
        return reasons;
    }
};

const QList<NovelSettingItem> kItems{
    item(u"c1"_s, NovelSettingKind::characters, u"张三"_s),
    relation(u"r1"_s, u"张三"_s, u"同门"_s, u"李四"_s),
    timelineEvent(u"t1"_s, u"第2章"_s, u"夜袭"_s, u"出逃"_s),
    relation(u"r2"_s, u"王五"_s, QString(), u"赵六"_s),
    timelineEvent(u"t2"_s, u"第10章"_s, u"回山"_s, u"归来"_s),
};

} // namespace

class TestStructureGraphWriteBack : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void generateAndEnsure()
    {
        Bench b(kItems);
        b.topic.ensureStructureGraphDrafts();
        QCOMPARE(b.topic.relationshipGraphDraft(), relationshipGraphDraftText(kItems));
        QCOMPARE(b.topic.timelineDraft(), timelineDraftText(kItems));
        // The Story Bible order: status, then title (回山 before 夜袭).
        QVERIFY(b.topic.timelineDraft().endsWith(u"\n\n第10章 | 回山 | 归来\n第2章 | 夜袭 | 出逃"_s));
        QCOMPARE(b.topic.structureGraphStatus(), u"已生成关系图与时间线草稿"_s);

        // Either draft holding text keeps both as they are.
        b.topic.relationshipGraphDraft = u" \n"_s;
        b.topic.timelineDraft = u"第1章 | 改过"_s;
        b.topic.ensureStructureGraphDrafts();
        QCOMPARE(b.topic.timelineDraft(), u"第1章 | 改过"_s);
        QCOMPARE(b.topic.relationshipGraphDraft(), u" \n"_s);
    }

    // Written back unchanged, the relationship draft leaves the items as they
    // are; the settings file is kept as a snapshot first, then saved.
    void unchangedWriteBackKeepsItems()
    {
        Bench b(kItems);
        b.topic.generateStructureGraphDrafts();
        const QString generated = b.topic.relationshipGraphDraft();
        b.topic.timelineDraft = u"第1章 | 编辑中"_s;
        const int revision = b.vault.model().intelligence().referenceCompletionDataRevision;

        b.topic.writeBackRelationshipGraphDraft();
        QCOMPARE(b.vault.prompt().asked().size(), 0);
        QCOMPARE(b.items(), kItems);
        QCOMPARE(b.topic.relationshipGraphDraft(), generated);
        QCOMPARE(b.topic.timelineDraft(), u"第1章 | 编辑中"_s); // the other draft keeps its edits
        QCOMPARE(b.topic.structureGraphStatus(), u"已把关系图写回 Story Bible（2 条关系）"_s);
        QCOMPARE(b.snapshotReasons(), QStringList{kSettingsFile + u":草稿写回前"_s});
        QVERIFY(b.vault.model().intelligence().referenceCompletionDataRevision > revision);
    }

    // A failed save is told as such, never as written back: the items stay in
    // memory for the next save, and what stands in the settings' place is untouched.
    void aFailedSaveSaysSo()
    {
        Bench b(kItems, false);
        b.vault.write(u".norvelle/settings"_s, "不是文件夹");
        b.topic.relationshipGraphDraft = relationshipGraphDraftText(kItems) + u"\n林雪 -- 旧识 --> 周行"_s;
        b.topic.writeBackRelationshipGraphDraft();
        QVERIFY2(b.topic.structureGraphStatus().startsWith(u"已写回内存，但设定保存失败："_s),
                 qPrintable(b.topic.structureGraphStatus()));
        QVERIFY(b.topic.structureGraphStatus().size() > QStringLiteral("已写回内存，但设定保存失败：").size());
        QCOMPARE(b.items().size(), kItems.size() + 1);
        QCOMPARE(b.items().last().title, u"林雪-周行"_s);
        QCOMPARE(b.vault.read(u".norvelle/settings"_s), QByteArray("不是文件夹"));
    }

    // Items no line names go only after the writer agreed.
    void removalAsksFirst_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("idsAfter");
        QTest::newRow("cancel") << u"取消"_s << u"c1 r1 t1 r2 t2"_s;
        QTest::newRow("remove") << u"移除并写回"_s << u"c1 r1 t1 t2"_s;
    }
    void removalAsksFirst()
    {
        QFETCH(QString, button);
        QFETCH(QString, idsAfter);
        Bench b(kItems);
        b.topic.relationshipGraphDraft = u"# 人物关系图（可编辑）\n张三 -- 反目 --> 李四"_s;
        b.vault.prompt().answerAlert(button);
        b.topic.writeBackRelationshipGraphDraft();
        QCOMPARE(b.vault.prompt().asked().size(), 1);
        QCOMPARE(b.vault.prompt().asked().first().title, u"写回将移除 1 条关系，是否继续？"_s);
        QCOMPARE(ids(b.items()), idsAfter);
        const bool removed = button == u"移除并写回";
        QCOMPARE(b.items()[1].relationType, removed ? u"反目"_s : u"同门"_s);
        QCOMPARE(b.items()[1].notes, u"备注 r1"_s);
        QCOMPARE(b.snapshotReasons().size(), removed ? 1 : 0); // cancel touches nothing
    }

    // An edited item the write-back removed is no longer the draft, so no
    // later save brings it back as a new item; an item that stays keeps its edits.
    void theEditorLetsGoOfARemovedItem_data()
    {
        QTest::addColumn<QString>("edited");
        QTest::addColumn<QString>("draftAfter");
        QTest::addColumn<QString>("titleAfter");
        QTest::newRow("removed") << u"r2"_s << u"r1"_s << u"张三-李四"_s;
        QTest::newRow("kept") << u"r1"_s << u"r1"_s << u"张三-李四（改）"_s;
    }
    void theEditorLetsGoOfARemovedItem()
    {
        QFETCH(QString, edited);
        QFETCH(QString, draftAfter);
        QFETCH(QString, titleAfter);
        Bench b(kItems);
        b.settings.selectNovelSettingKind(NovelSettingKind::relationships);
        b.settings.selectNovelSetting(b.settings.novelSettingItemsWithIDs({edited}).first());
        NovelSettingItem draft = b.settings.novelSettingDraft();
        if (edited == u"r1")
            draft.title = u"张三-李四（改）"_s;
        else
            draft.notes = u"未保存的改动"_s;
        b.settings.novelSettingDraft = draft;
        b.topic.relationshipGraphDraft = u"张三 -- 同门 --> 李四"_s;
        b.vault.prompt().answerAlert(u"移除并写回"_s);
        b.topic.writeBackRelationshipGraphDraft();
        QCOMPARE(ids(b.items()), u"c1 r1 t1 t2"_s);
        QCOMPARE(b.settings.novelSettingDraft().id, draftAfter);
        QCOMPARE(b.settings.selectedNovelSettingID(), std::optional(draftAfter));
        QCOMPARE(b.settings.novelSettingDraft().title, titleAfter);
        b.settings.saveNovelSettingDraft();
        QCOMPARE(ids(b.items()), u"c1 r1 t1 t2"_s);
    }

    void timelineWriteBack()
    {
        Bench b(kItems);
        b.topic.generateStructureGraphDrafts();
        b.topic.timelineDraft = b.topic.timelineDraft() + u"\n第12章 | 决战 | 胜\n无竖线的行"_s;
        const Clock::Override clock(QDateTime(QDate(2025, 5, 1), QTime(12, 0)));
        b.topic.writeBackTimelineDraft();
        QCOMPARE(ids(b.items().mid(0, 5)), u"c1 r1 t1 r2 t2"_s);
        QCOMPARE(b.items().size(), 6);
        const NovelSettingItem added = b.items().last();
        QCOMPARE(added.kind, NovelSettingKind::timeline);
        QCOMPARE(added.startChapter, u"第12章"_s);
        QCOMPARE(added.title, u"决战"_s);
        QCOMPARE(added.summary, u"胜"_s);
        QCOMPARE(added.updatedAt, u"2025-05-01 12:00"_s);
        QVERIFY(b.topic.timelineDraft().contains(u"\n第12章 | 决战 | 胜\n"_s));
        QVERIFY(!b.topic.timelineDraft().contains(u"无竖线的行"_s));
    }

    // The snapshot holds the settings file as it stood before the write-back,
    // and its record tells that text's size, length and hash; a leading
    // byte-order mark is not part of the text. Afterwards it shares nothing
    // with the settings file, also where the save found the same bytes there
    // and where the snapshots lie on another file system.
    void theSnapshotHoldsTheTextTheWriteBackReplaced_data()
    {
        QTest::addColumn<QByteArray>("prefix");
        QTest::addColumn<bool>("edited");
        QTest::addColumn<bool>("snapshotsElsewhere");
        QTest::newRow("as saved") << QByteArray() << true << false;
        QTest::newRow("with a byte-order mark") << QByteArray("\xEF\xBB\xBF") << true << false;
        QTest::newRow("the same items written back") << QByteArray() << false << false;
        QTest::newRow("snapshots on another file system") << QByteArray() << true << true;
    }
    void theSnapshotHoldsTheTextTheWriteBackReplaced()
    {
        QFETCH(QByteArray, prefix);
        QFETCH(bool, edited);
        QFETCH(bool, snapshotsElsewhere);
        Bench b(kItems);
        // The snapshots folder on a file system of its own, inside the vault.
        std::optional<ScratchFileSystem> disk;
        if (snapshotsElsewhere) {
            disk.emplace(256 * 1024, b.vault.path(u".norvelle/file_snapshots"_s));
            if (!disk->isMounted())
                QSKIP("needs a scratch tmpfs (root)");
        }
        const QByteArray before = b.vault.read(kSettingsFile);
        b.vault.write(kSettingsFile, prefix + before);
        b.topic.relationshipGraphDraft =
            relationshipGraphDraftText(kItems) + (edited ? u"\n林雪 -- 旧识 --> 周行"_s : QString());
        b.topic.writeBackRelationshipGraphDraft();
        QCOMPARE(b.topic.structureGraphStatus(),
                 edited ? u"已把关系图写回 Story Bible（3 条关系）"_s : u"已把关系图写回 Story Bible（2 条关系）"_s);
        QCOMPARE(b.vault.read(kSettingsFile).contains(u"林雪"_s.toUtf8()), edited);

        const QList<FileSnapshotRecord> records = b.vault.model().history().loadFileSnapshotIndex().records;
        QCOMPARE(records.size(), 1);
        QCOMPARE(b.vault.read(records[0].snapshotRelativePath), before);
        QCOMPARE(records[0].byteCount, before.size());
        QCOMPARE(records[0].characterCount, QString::fromUtf8(before).size()); // one unit per character here
        QCOMPARE(records[0].contentHash,
                 QString::fromLatin1(QCryptographicHash::hash(before, QCryptographicHash::Sha256).toHex()));
        QVERIFY(inodeOf(b.vault.path(records[0].snapshotRelativePath)) != inodeOf(b.vault.path(kSettingsFile)));
    }

    // A save that fails after the snapshot was taken leaves the settings file
    // as it was and the snapshot holding that same text, in a copy of its
    // own: on a read-only file system of the settings (the snapshot copied
    // across file systems) and in an immutable settings folder (the snapshot
    // linked first, then detached).
    void aFailedSaveLeavesTheSettingsAndTheirSnapshot_data()
    {
        QTest::addColumn<bool>("immutableFolder");
        QTest::newRow("read-only file system") << false;
        QTest::newRow("immutable folder") << true;
    }
    void aFailedSaveLeavesTheSettingsAndTheirSnapshot()
    {
        QFETCH(bool, immutableFolder);
        Bench b(kItems, false);
        const QString folder = b.vault.path(u".norvelle/settings"_s);
        // The settings folder on a file system of its own, inside the vault.
        std::optional<ScratchFileSystem> disk;
        if (!immutableFolder) {
            QDir(folder).removeRecursively();
            disk.emplace(256 * 1024, folder);
            if (!disk->isMounted())
                QSKIP("needs a scratch tmpfs (root)");
        }
        QVERIFY(b.settings.saveNovelSettings());
        const QByteArray before = b.vault.read(kSettingsFile);
        if (immutableFolder && !setImmutable(folder, true))
            QSKIP("needs a file system with the immutable flag (root)");
        if (!immutableFolder)
            QVERIFY(disk->remountReadOnly());
        b.topic.relationshipGraphDraft = relationshipGraphDraftText(kItems) + u"\n林雪 -- 旧识 --> 周行"_s;
        b.topic.writeBackRelationshipGraphDraft();
        QVERIFY(immutableFolder ? setImmutable(folder, false) : disk->remountReadWrite());
        QVERIFY2(b.topic.structureGraphStatus().startsWith(u"已写回内存，但设定保存失败："_s),
                 qPrintable(b.topic.structureGraphStatus()));
        QCOMPARE(b.vault.read(kSettingsFile), before);
        const QList<FileSnapshotRecord> records = b.vault.model().history().loadFileSnapshotIndex().records;
        QCOMPARE(records.size(), 1);
        QCOMPARE(records[0].reason, u"草稿写回前"_s);
        QCOMPARE(b.vault.read(records[0].snapshotRelativePath), before);
        // Nothing written into the settings file in place can reach the snapshot.
        QVERIFY(inodeOf(b.vault.path(records[0].snapshotRelativePath)) != inodeOf(b.vault.path(kSettingsFile)));
    }

    // A snapshot that cannot get a copy of its own (no room left for it) is
    // no snapshot: an in-place edit of the settings would change it. The
    // write-back stops as a failed snapshot does, nothing names the shared
    // file as a snapshot, and the draft stays for another try. Where the
    // same items are written back the save writes nothing; an edited draft
    // finds no room for its save.
    void aFailedDetachStopsTheWriteBack_data()
    {
        QTest::addColumn<bool>("edited");
        QTest::newRow("the same items written back") << false;
        QTest::newRow("a save that fails too") << true;
    }
    void aFailedDetachStopsTheWriteBack()
    {
        QFETCH(bool, edited);
        ScratchFileSystem disk(1024 * 1024);
        if (!disk.isMounted())
            QSKIP("needs a scratch tmpfs (root)");
        QList<NovelSettingItem> items = kItems;
        items[0].notes = QString(20000, u'长'); // 60 KB of settings
        Bench b(items);
        // The vault on the scratch disk, so that the snapshot can be linked there.
        const QString root = disk.path() + u"/书稿"_s;
        const QString settingsFile = root + u'/' + kSettingsFile;
        writeTestFile(settingsFile, b.vault.read(kSettingsFile));
        b.vault.vault().projectRoot = root;
        b.settings.loadNovelSettings(false);
        QCOMPARE(b.items(), items);
        const QByteArray before = readTestFile(settingsFile);

        // Room for the snapshot's link and its record, none for a copy of the settings.
        QVERIFY(disk.fill());
        QFile filler(disk.path() + u"/.filler"_s);
        QVERIFY(filler.resize(filler.size() - 16 * 1024));
        const QString draft = relationshipGraphDraftText(items) + (edited ? u"\n林雪 -- 旧识 --> 周行"_s : QString());
        b.topic.relationshipGraphDraft = draft;
        b.topic.writeBackRelationshipGraphDraft();
        QVERIFY2(b.topic.structureGraphStatus().startsWith(u"写回前快照失败，Story Bible 未改动："_s),
                 qPrintable(b.topic.structureGraphStatus()));
        QCOMPARE(b.items(), items);
        QCOMPARE(b.topic.relationshipGraphDraft(), draft);
        QCOMPARE(readTestFile(settingsFile), before);
        QVERIFY(b.vault.model().history().loadFileSnapshotIndex().records.isEmpty());
        QDirIterator snapshots(root + u"/.norvelle/file_snapshots"_s, QDir::Files, QDirIterator::Subdirectories);
        while (snapshots.hasNext())
            QVERIFY2(inodeOf(snapshots.next()) != inodeOf(settingsFile), qPrintable(snapshots.filePath()));
    }

    // A settings file that cannot be kept stops the write-back before anything changes.
    void aFailedSnapshotStopsTheWriteBack()
    {
        Bench b(kItems);
        QVERIFY(QFile::remove(b.vault.path(kSettingsFile)));
        b.vault.makeFolder(kSettingsFile);
        b.topic.relationshipGraphDraft = relationshipGraphDraftText(kItems) + u"\n林雪 -- 旧识 --> 周行"_s;
        b.topic.writeBackRelationshipGraphDraft();
        QCOMPARE(b.items(), kItems);
        QVERIFY2(b.topic.structureGraphStatus().startsWith(u"写回前快照失败，Story Bible 未改动："_s),
                 qPrintable(b.topic.structureGraphStatus()));
    }
};

QTEST_GUILESS_MAIN(TestStructureGraphWriteBack)
#include "tst_structure_graph_write_back.moc"
