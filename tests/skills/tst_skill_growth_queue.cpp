/*
 * Exercises the growth queue through its topic object and through the JSON files behind it.
 * Entries are held as one list in memory but stored in two files, general rules in the application
 * folder and book entries in the vault's ".norvelle" folder. The cases follow an entry from
 * reading and enqueuing through display and archiving to saving, including damaged files and
 * failed writes. Saves run on the background writer, so a case that looks at file times or raw
 * bytes flushes it first, and one that expects a failure waits for the status line to change.
 */
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTest>

#include "app/BackgroundWriter.h"
#include "support/FileTimes.h"

#include "app/AppPaths.h"
#include "app/JsonStore.h"
#include "skills/SkillGrowthTopic.h"
#include "support/AppDataHome.h"
#include "support/VaultFixture.h"

using namespace Qt::StringLiterals;

// Makes the enum known to Qt's metatype system, through which QTest stores the values of its data
// columns.
Q_DECLARE_METATYPE(SkillGrowthDestination)

namespace {

const QString kVaultQueue = u".norvelle/skill_growth_queue.json"_s;

// Builds one stored entry with the fields a reader asks for. The id joins destination and time, so
// "通用规则" with "2025-01-02 00:00" gives "通用规则2025-01-02 00:00", and entries that differ in either
// part get different ids.
QByteArray itemJson(const QString &destination, const QString &updatedAt)
{
    return QStringLiteral(R"({"id": "%1", "destination": "%2", "status": "待 AI 提炼", "title": "t", "source": "s",
        "content": "c", "aiSummary": "", "createdAt": "2025-01-01 00:00", "updatedAt": "%3"})")
        .arg(destination + updatedAt, destination, updatedAt)
        .toUtf8();
}

} // namespace

// The skill growth queue as the task center's failure samples use it.
class TestSkillGrowthQueue : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // The general rules live in the application folder: a fresh one per case.
        QVERIFY(useFreshApplicationFolder(m_data));
    }

    void destinationsReadLeniently_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<SkillGrowthDestination>("destination");
        QTest::newRow("old project label") << u"本书 Skill"_s << SkillGrowthDestination::projectSkill;
        QTest::newRow("old style label") << u"个人风格"_s << SkillGrowthDestination::personalStyle;
        QTest::newRow("old common label") << u"通用 Skill"_s << SkillGrowthDestination::commonSkill;
        QTest::newRow("raw value") << u"去 AI 化"_s << SkillGrowthDestination::deAIRules;
        // A text that is no known label falls back to projectMemory instead of failing the entry.
        // Matching is exact: the enumerator's own name and a label without its spaces both count
        // as unknown.
        QTest::newRow("case name") << u"projectSkill"_s << SkillGrowthDestination::projectMemory;
        QTest::newRow("without its spaces") << u"去AI化"_s << SkillGrowthDestination::projectMemory;
    }

    // Reads an entry and writes it back, so an old label is accepted on the way in and replaced by
    // the current one on the way out. For "本书 Skill" the value read is projectSkill, and the text
    // written is rawValue of that.
    void destinationsReadLeniently()
    {
        QFETCH(QString, stored);
        QFETCH(SkillGrowthDestination, destination);
        auto item = json::fromJsonBytes<SkillGrowthItem>(itemJson(stored, u"2025-01-01 00:00"_s));
        QVERIFY(item);
        QCOMPARE(item->destination, destination);
        QCOMPARE(json::toJsonObject(*item)->value(u"destination"_s).toString(), rawValue(destination));
        // An optional field that was not stored stays out of the written object, so reading and
        // saving an old entry adds no guessed evidence kind.
        QVERIFY(!json::toJsonObject(*item)->contains(u"evidenceKind"_s));
    }

    // Unlike the destination, these parts are strict. An entry without the aiSummary key is
    // rejected even though an empty summary is fine, and a status has to be the stored label, not
    // the enumerator's name. If either replacement below found nothing to replace, the entry would
    // stay valid and the check would fail.
    void requiredFieldsAndStatuses()
    {
        QByteArray withoutSummary = itemJson(u"本书规则"_s, u"2025-01-01 00:00"_s);
        withoutSummary.replace(R"("aiSummary": "",)", "");
        QVERIFY(!json::fromJsonBytes<SkillGrowthItem>(withoutSummary));
        QByteArray caseName = itemJson(u"本书规则"_s, u"2025-01-01 00:00"_s);
        caseName.replace("待 AI 提炼", "pendingAI");
        QVERIFY(!json::fromJsonBytes<SkillGrowthItem>(caseName));
    }

    // Enqueues with little more than an evidence kind and checks what the topic fills in by
    // itself: weight, references, excerpt, drift audit and trust manifest.
    void enqueueFillsTheDestinationsDefaults()
    {
        VaultFixture vault;
        SkillGrowthTopic &growth = vault.model().skillGrowth();
        growth.loadSkillGrowthQueue(true);
        QCOMPARE(growth.skillGrowthStatus(), u"暂无成长待办"_s);
        SkillGrowthTopic::EnqueueOptions options;
        // No weight is given beside the kind, so it has to be derived from the kind: a research
        // reference gets 0.62, which is low enough to raise the risk flag checked below.
        options.evidenceKind = SkillGrowthEvidenceKind::researchReference;
        growth.enqueueSkillGrowthItem(SkillGrowthDestination::projectSkill, u"资料"_s, u"research/a.md"_s,
                                      u"  一段资料  "_s, QString(), SkillGrowthStatus::pendingAI, options);
        const SkillGrowthItem &item = growth.skillGrowthQueue().items.constFirst();
        QCOMPARE(item.evidenceWeight, std::optional<double>(0.62));
        QCOMPARE(item.evidenceRefs, std::optional<QStringList>(QStringList{u"research/a.md"_s}));
        // The excerpt is taken from the content with its outer spaces removed, since the options
        // carry no excerpt of their own.
        QCOMPARE(item.sourceExcerpt, std::optional<QString>(u"一段资料"_s));
        QCOMPARE(item.driftAudit, std::optional<QString>(SkillGrowthTopic::skillGrowthGateText(item.destination)));
        QCOMPARE(item.trustManifest->riskFlags, QStringList{u"证据权重偏低"_s});
        QCOMPARE(item.trustManifest->publicationGate, u"尚未进入候选，不能发布。"_s);
        // A new entry becomes the selected one, which later commands such as archiving rely on.
        QCOMPARE(growth.selectedSkillGrowthItemID(), item.id);
        QCOMPARE(growth.skillGrowthStatus(), u"已加入待提炼队列：本书规则"_s);
        // The entry is still waiting for refinement, so it does not count as a candidate.
        QCOMPARE(growth.skillGrowthCandidateStatus(), u"暂无候选规则"_s);
        QVERIFY(!QFile::exists(growth.appManagedSkillGrowthQueueFile())); // no general rule, no file
        QCOMPARE(readJsonStore<SkillGrowthQueue>(vault.path(kVaultQueue)).value.items.size(), 1);
    }

    // Loads one general entry and two book entries, then saves them again. The split is by
    // destination, so each entry has to return to the file it came from.
    void twoFilesLoadAsOneListAndSaveApart()
    {
        VaultFixture vault;
        SkillGrowthTopic &growth = vault.model().skillGrowth();
        writeTestFile(growth.appManagedSkillGrowthQueueFile(),
                      R"({"schemaVersion": 3, "items": [)" + itemJson(u"通用规则"_s, u"2025-01-02 00:00"_s) + "]}");
        vault.write(kVaultQueue, R"({"schemaVersion": 3, "items": [)" + itemJson(u"本书规则"_s, u"2025-01-03 00:00"_s) +
                                     "," + itemJson(u"本书 Skill"_s, u"2025-01-01 00:00"_s) + "]}");
        growth.loadSkillGrowthQueue(true);
        QStringList order;
        for (const SkillGrowthItem &item : growth.skillGrowthQueue().items)
            order.append(item.updatedAt);
        // The merged list runs from newest to oldest by updatedAt, whichever file an entry came
        // from. The general entry of 01-02 lands between the two book entries, which joining one
        // file's list to the other's would not give.
        QCOMPARE(order, QStringList({u"2025-01-03 00:00"_s, u"2025-01-02 00:00"_s, u"2025-01-01 00:00"_s}));
        QCOMPARE(growth.skillGrowthStatus(), u"成长队列：3 条待处理，3 条待 AI 提炼，0 条候选待加入"_s);

        // Saving divides the three entries again: one goes to the general file, two to the vault.
        growth.saveSkillGrowthQueue();
        QCOMPARE(readJsonStore<SkillGrowthQueue>(growth.appManagedSkillGrowthQueueFile()).value.items.size(), 1);
        const auto vaultItems = readJsonStore<SkillGrowthQueue>(vault.path(kVaultQueue)).value.items;
        QCOMPARE(vaultItems.size(), 2);
        QCOMPARE(vaultItems.constLast().destination,
                 SkillGrowthDestination::projectSkill); // written with today's label
    }

    // A queue file cut off in the middle of its JSON loads as an empty list with an error line.
    // The danger lies in the next save, which would replace the damaged text with the new list.
    void aDamagedVaultFileIsKeptAside()
    {
        VaultFixture vault;
        vault.write(kVaultQueue, "{\"items\": [");
        SkillGrowthTopic &growth = vault.model().skillGrowth();
        growth.loadSkillGrowthQueue(true);
        QVERIFY2(growth.skillGrowthStatus().startsWith(u"成长队列读取失败："_s),
                 qPrintable(growth.skillGrowthStatus()));
        QVERIFY(growth.skillGrowthQueue().items.isEmpty());
        growth.enqueueSkillGrowthItem(SkillGrowthDestination::projectSkill, u"t"_s, u"s"_s, u"c"_s, QString(),
                                      SkillGrowthStatus::pendingAI, {});
        // Looked for after an entry was added, the moment at which the damaged bytes could be
        // lost. Exactly one copy has to exist, byte for byte, and the status line has to name it
        // so that the writer can find it.
        const QStringList kept =
            QDir(vault.path(u".norvelle"_s))
                .entryList({u"skill_growth_queue.json.unreadable-*"_s}, QDir::Files | QDir::Hidden);
        QCOMPARE(kept.size(), 1);
        QCOMPARE(vault.read(u".norvelle/"_s + kept.first()), QByteArray("{\"items\": ["));
        QVERIFY2(growth.skillGrowthStatus().contains(kept.first()), qPrintable(growth.skillGrowthStatus()));
    }

    // Pins the detail text line by line, first with the optional fields set and then with them
    // cleared or blank. Adding or moving a line in that text shifts the indexes used here.
    void theSelectedItemsLabelAndDetail()
    {
        VaultFixture vault;
        SkillGrowthTopic &growth = vault.model().skillGrowth();
        QCOMPARE(growth.skillGrowthItemDetailText(),
                 u"暂无待处理内容。自动成长遵循：先收集证据，再由 AI 提炼候选，最后确认加入 Skills 成长。"_s);
        SkillGrowthItem item;
        item.destination = SkillGrowthDestination::deAIRules;
        item.status = SkillGrowthStatus::candidate;
        item.title = u"第三章人工修订"_s;
        item.source = u"第3章"_s;
        // One text of 1500 characters shows both limits: the source excerpt is cut at 700, the
        // body below it at 1200. No sourceExcerpt is set, so the content serves for both.
        item.content = QString(1500, u'文');
        item.driftAudit = u"  "_s;
        item.publishedVersionID = u"v1.bak"_s;
        item.skillPatchID = u"P-7"_s;
        // Written straight into the queue, not enqueued, because enqueuing would fill in defaults
        // for the very fields that are left blank or unset here.
        growth.skillGrowthQueue.modify([&item](SkillGrowthQueue &queue) { queue.items = {item}; });
        QCOMPARE(SkillGrowthTopic::skillGrowthItemLabel(item), u"去 AI 化 · 候选待发布 · 第三章人工修订"_s);
        const QStringList lines = growth.skillGrowthItemDetailText().split(u'\n');
        QCOMPARE(lines.at(0), u"目标：去 AI 化"_s);
        QCOMPARE(lines.at(1), u"状态：候选待发布"_s);
        QCOMPARE(lines.at(2), u"来源：第3章"_s);
        QCOMPARE(lines.at(3), u"证据："_s + SkillGrowthTopic::skillGrowthEvidenceLabel(item));
        QVERIFY(lines.at(4).startsWith(u"成长门禁：证据 -> AI 提炼候选 -> 作者确认 -> 发布 / 归档 · 发布门禁："_s));
        QCOMPARE(lines.at(5), u"反漂移："_s); // a stored audit counts even when blank
        QCOMPARE(lines.at(6), u"回滚版本：v1.bak"_s);
        QCOMPARE(lines.at(7), u"SkillOpt：轨迹 P-7"_s);
        QCOMPARE(lines.at(8), u"验证：未记录"_s);
        QCOMPARE(lines.at(9), QString());
        QCOMPARE(lines.at(10), u"来源片段："_s);
        QCOMPARE(lines.at(11), QString(700, u'文'));
        QCOMPARE(lines.at(13), QString(1200, u'文'));

        item.driftAudit.reset();
        item.publishedVersionID.reset();
        // A blank patch id reads as no id at all, in contrast to the blank drift audit above,
        // which is shown as stored.
        item.skillPatchID = u" "_s;
        // Once there is a summary it takes the place of the content as the body, with its outer
        // spaces removed.
        item.aiSummary = u"  提炼结果  "_s;
        growth.skillGrowthQueue.modify([&item](SkillGrowthQueue &queue) { queue.items = {item}; });
        const QStringList plain = growth.skillGrowthItemDetailText().split(u'\n');
        QCOMPARE(plain.at(5), u"反漂移："_s + SkillGrowthTopic::skillGrowthGateText(SkillGrowthDestination::deAIRules));
        QCOMPARE(plain.at(6), u"回滚版本：未加入"_s);
        QCOMPARE(plain.at(7), u"SkillOpt：未绑定轨迹"_s);
        QCOMPARE(plain.constLast(), u"提炼结果"_s);
    }

    // Archiving with an empty queue only reports that there is nothing to archive. With two
    // entries it acts on the selected one, after which the selection moves on to the entry still
    // pending.
    void archivingTheSelectedItem()
    {
        VaultFixture vault;
        SkillGrowthTopic &growth = vault.model().skillGrowth();
        growth.archiveSkillGrowthItem();
        QCOMPARE(growth.skillGrowthStatus(), u"暂无可归档内容"_s);
        for (const QString &title : {u"旧"_s, u"新"_s})
            growth.enqueueSkillGrowthItem(SkillGrowthDestination::projectSkill, title, u"s"_s, u"c"_s, QString(),
                                          SkillGrowthStatus::pendingAI, {});
        const QString archived = growth.selectedSkillGrowthItemID(); // the newest, first in the queue
        growth.archiveSkillGrowthItem();
        QCOMPARE(growth.skillGrowthStatus(), u"已归档成长项"_s);
        QCOMPARE(growth.skillGrowthQueue().items.constFirst().status, SkillGrowthStatus::archived);
        // An archived entry leaves the pending list but stays in the queue and in its file: one is
        // pending, two are stored.
        QCOMPARE(growth.pendingSkillGrowthItems().size(), 1);
        QCOMPARE(growth.selectedSkillGrowthItem()->title, u"旧"_s);
        const auto stored = readJsonStore<SkillGrowthQueue>(vault.path(kVaultQueue)).value.items;
        QCOMPARE(stored.size(), 2);
        QCOMPARE(stored.constFirst().id, archived);
        QCOMPARE(stored.constFirst().status, SkillGrowthStatus::archived);
    }

    // A save that fails is not reported as archived.
    void aFailedArchiveSaveKeepsItsLine()
    {
        VaultFixture vault;
        SkillGrowthTopic &growth = vault.model().skillGrowth();
        growth.skillGrowthQueue.modify([](SkillGrowthQueue &queue) {
            SkillGrowthItem item;
            item.title = u"素材"_s;
            queue.items = {item};
        });
        // A plain file now stands where the ".norvelle" folder has to be, so the queue file below
        // it cannot be created and the save fails.
        vault.write(u".norvelle"_s, "not a folder");
        growth.archiveSkillGrowthItem();
        // The write runs on the background writer: its failure is told when it comes back.
        QTRY_VERIFY2(growth.skillGrowthStatus().startsWith(u"成长队列保存失败："_s), qPrintable(growth.skillGrowthStatus()));
    }

    // A save writes only the file whose entries changed, off the main thread.
    void aSaveWritesOnlyTheChangedFile()
    {
        VaultFixture vault;
        SkillGrowthTopic &growth = vault.model().skillGrowth();
        growth.enqueueSkillGrowthItem(SkillGrowthDestination::commonSkill, u"通用"_s, u"s"_s, u"c"_s, QString(),
                                      SkillGrowthStatus::pendingAI, {});
        growth.enqueueSkillGrowthItem(SkillGrowthDestination::projectSkill, u"本书"_s, u"s"_s, u"c"_s, QString(),
                                      SkillGrowthStatus::pendingAI, {});
        // Both enqueued writes must be on disk before the file time is taken. A write still
        // waiting would change the time later and look like one caused by the archiving.
        BackgroundWriter::flushAll();
        const QString common = growth.appManagedSkillGrowthQueueFile();
        // Compared down to the nanosecond, because a rewrite within the same second would
        // otherwise go unseen. The time also reveals a rewrite with equal bytes, which comparing
        // the contents alone would miss.
        const timespec before = modifiedTimeOf(common);
        const QByteArray commonBytes = readTestFile(common);
        growth.archiveSkillGrowthItem(); // the book entry, first in the queue
        QCOMPARE(growth.skillGrowthStatus(), u"已归档成长项"_s);
        BackgroundWriter::flushAll();
        QCOMPARE(readJsonStore<SkillGrowthQueue>(vault.path(kVaultQueue)).value.items.constFirst().status,
                 SkillGrowthStatus::archived);
        const timespec after = modifiedTimeOf(common);
        QCOMPARE(after.tv_sec, before.tv_sec);
        QCOMPARE(after.tv_nsec, before.tv_nsec);
        QCOMPARE(readTestFile(common), commonBytes);
        // Its own write is not taken for a change made elsewhere.
        const SkillGrowthQueue inMemory = growth.skillGrowthQueue();
        // Not forced, so the files are read again only if their signature differs from the one
        // remembered. A save has to update that remembered signature, or the topic would take its
        // own write for a foreign one and reload.
        growth.loadSkillGrowthQueue(false);
        QCOMPARE(growth.skillGrowthQueue(), inMemory);
        QCOMPARE(growth.skillGrowthQueueLoadSignature, growth.skillGrowthQueueSignature());
    }

    // The general file fails: the vault file keeps what it had.
    void aFailedGeneralFileLeavesTheVaultFile()
    {
        VaultFixture vault;
        SkillGrowthTopic &growth = vault.model().skillGrowth();
        growth.enqueueSkillGrowthItem(SkillGrowthDestination::projectSkill, u"本书"_s, u"s"_s, u"c"_s, QString(),
                                      SkillGrowthStatus::pendingAI, {});
        BackgroundWriter::flushAll();
        const QByteArray stored = vault.read(kVaultQueue);
        // A folder at the file's own path makes the write fail without relying on permissions,
        // which would not stop a privileged user.
        QVERIFY(QDir().mkpath(growth.appManagedSkillGrowthQueueFile())); // a folder where the file goes
        growth.skillGrowthQueue.modify([](SkillGrowthQueue &queue) {
            // Copied before the prepend, which moves the book entry to index 1. Both files then
            // have something to save: the general one a new entry, the vault one a changed title.
            SkillGrowthItem common = queue.items.constFirst();
            common.id = u"C"_s;
            common.destination = SkillGrowthDestination::commonSkill;
            queue.items.prepend(common);
            queue.items[1].title = u"改过"_s;
        });
        growth.saveSkillGrowthQueue();
        QTRY_VERIFY2(growth.skillGrowthStatus().startsWith(u"成长队列保存失败："_s), qPrintable(growth.skillGrowthStatus()));
        // Lets any write still queued finish before the message and the vault's bytes are checked,
        // so a late vault write could not slip past the comparison.
        BackgroundWriter::flushAll();
        QVERIFY2(!growth.skillGrowthStatus().contains(u"本书成长队列也未写入"_s), qPrintable(growth.skillGrowthStatus()));
        QCOMPARE(vault.read(kVaultQueue), stored);
        // Once the general file can be written, the next save writes both.
        QVERIFY(QDir(growth.appManagedSkillGrowthQueueFile()).removeRecursively());
        // Nothing in the queue has changed since the failed save, yet the new title has to reach
        // the vault now. A failed save must therefore not mark its entries as written.
        growth.saveSkillGrowthQueue();
        BackgroundWriter::flushAll();
        QCOMPARE(readJsonStore<SkillGrowthQueue>(vault.path(kVaultQueue)).value.items.constFirst().title, u"改过"_s);
        QCOMPARE(readJsonStore<SkillGrowthQueue>(growth.appManagedSkillGrowthQueueFile()).value.items.size(), 1);
    }

    // With an empty queue both commands end in a status line of their own. Neither may create the
    // queue file as a side effect.
    void nothingToRefineOrPublish()
    {
        VaultFixture vault;
        SkillGrowthTopic &growth = vault.model().skillGrowth();
        growth.refineSkillGrowthCandidates();
        QCOMPARE(growth.skillGrowthStatus(), u"暂无可提炼内容"_s);
        growth.publishSkillGrowthCandidate();
        QCOMPARE(growth.skillGrowthStatus(), u"暂无候选可加入 Skills 成长"_s);
        QVERIFY(!QFileInfo::exists(vault.path(kVaultQueue)));
    }

private:
    // Holds the application folder that init renews for each case. QTemporaryDir deletes its
    // folder when destroyed, so it has to live as long as the test object.
    QTemporaryDir m_data;
};

QTEST_GUILESS_MAIN(TestSkillGrowthQueue)
#include "tst_skill_growth_queue.moc"
