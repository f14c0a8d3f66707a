/*
 * Checks how setting candidates are drawn from outline text and merged into the novel settings
 * store, in memory and in the JSON file on disk. Most tests pass one small outline, good for two
 * character candidates, to mergeOutlineSettingCandidates and then compare the returned count, the
 * status text, the loaded store and the file. Each StoryBibleFixture brings its own vault, so an
 * existing store and the main outline path must be put in place before the merge is called. Tests
 * that compare a timestamp, or a file name holding one, pin the clock first.
 */
#include <QDir>
#include <QRegularExpression>
#include <QTest>

#include "app/Clock.h"
#include "bootstrap/OutlineSettingCandidates.h"
#include "intelligence/IntelligenceTopic.h"
#include "support/FileTimes.h"
#include "support/StoryBibleFixture.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

// Lets QVariant hold an item, which the data-driven test below needs to pass one through addColumn
// and QFETCH.
Q_DECLARE_METATYPE(NovelSettingItem)

namespace {

// Mentions characters only: rows 1 (人物, 主角, 恐惧) and 2 (软肋) match, no other row.
const QString kCharactersOutline = u"# 人物\n林舟：主角，恐惧黑暗。\n\n# 弧线\n她的软肋是妹妹。\n"_s;

// Shows up as "2026-12-28 10:30" in an item's updatedAt and as "20261228-1030" in the name of a
// store set aside.
const QDateTime kNow(QDate(2026, 12, 28), QTime(10, 30));

// An item as the writer left it: confirmed status and a summary of its own, both unlike what a
// candidate carries, so a merge that overwrote it would fail the comparison. The id is fixed, so a
// store built from this helper should hold one such item at most.
NovelSettingItem storedItem(NovelSettingKind kind, const QString &title, const QString &links)
{
    NovelSettingItem item;
    item.id = u"0D3F5C2A-1B4E-4C6D-9A8B-7E6F5D4C3B2A"_s;
    item.kind = kind;
    item.title = title;
    item.status = u"已确认"_s;
    item.links = links;
    item.summary = u"作者写的摘要"_s;
    item.updatedAt = u"2026-01-02 08:00"_s;
    return item;
}

// Encodes with the same json layer that storeOnDisk decodes with. The schema version is a
// parameter because a merge has to carry over the one it finds.
QByteArray storeBytes(int schemaVersion, const QList<NovelSettingItem> &items)
{
    return json::format(*json::toJsonValue(NovelSettingsStore{schemaVersion, items}));
}

// Reads the file afresh on each call, so a merge that changed only the loaded store is noticed.
// Bytes that do not decode give nullopt, which compares unequal to a store.
std::optional<NovelSettingsStore> storeOnDisk(const StoryBibleFixture &fixture)
{
    auto decoded = json::fromJsonBytes<NovelSettingsStore>(fixture.file());
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

} // namespace

class TestOutlineSettingCandidates : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Extraction returns its whole set even when nothing matches; an empty excerpt marks a
    // candidate without material. The merge has to leave those out: 14 candidates go in, 0 are
    // added, no store file appears and the status stays.
    void emptyOutlineHasFourteenEmptyCandidates()
    {
        const QList<OutlineSettingCandidate> candidates = outlineSettingCandidates(QString());
        QCOMPARE(candidates.size(), 14);
        for (const OutlineSettingCandidate &candidate : candidates) {
            QVERIFY(candidate.excerpt.isEmpty());
            QCOMPARE(candidate.subtitle, u"从主纲要自动抽取，等待人工拆分"_s);
        }
        QCOMPARE(candidates.constFirst().title, u"主纲要人物候选"_s);
        QCOMPARE(candidates.constLast().kind, NovelSettingKind::world);

        StoryBibleFixture fixture;
        // A recognisable status, so that clearing or replacing it would show.
        fixture.settings.novelSettingsStatus = u"之前的状态"_s;
        const auto added = mergeOutlineSettingCandidates(fixture.settings, QString());
        QVERIFY(added);
        QCOMPARE(*added, 0);
        QVERIFY(!QFile::exists(fixture.vault.path(StoryBibleFixture::storePath)));
        QCOMPARE(fixture.settings.novelSettingsStatus(), u"之前的状态"_s);
    }

    // The first run adds the two character candidates; a second run from the
    // same outline adds them again only when the outline's path names no
    // master outline.
    void mergeAndRepeat_data()
    {
        QTest::addColumn<QString>("outlinePath");
        // The source each added item records: the outline's path, or plain "Synopsis" when no path
        // is set.
        QTest::addColumn<QString>("links");
        QTest::addColumn<int>("addedAgain");
        QTest::newRow("Synopsis.md") << u"00_大纲与设定/Synopsis.md"_s << u"00_大纲与设定/Synopsis.md"_s << 0;
        QTest::newRow("主纲要.md") << u"00_大纲与设定/主纲要.md"_s << u"00_大纲与设定/主纲要.md"_s << 0;
        QTest::newRow("no main outline set") << QString() << u"Synopsis"_s << 0;
        // The first run's items carry 大纲.md as their link, which the repeat does not accept as a
        // master outline. It adds 2 more, making 4.
        QTest::newRow("大纲.md") << u"大纲.md"_s << u"大纲.md"_s << 2;
    }
    void mergeAndRepeat()
    {
        QFETCH(QString, outlinePath);
        QFETCH(QString, links);
        QFETCH(int, addedAgain);
        // Has to be in place before the merge, which stamps each new item with this time.
        const Clock::Override clock(kNow);
        StoryBibleFixture fixture;
        fixture.vault.vault().mainOutlineRelativePath = outlinePath;
        // Taken after the setup, so the later checks count only what the merges do: one step for a
        // merge that adds, none for one that finds everything present.
        const int revision = fixture.vault.model().intelligence().referenceCompletionDataRevision;

        const auto added = mergeOutlineSettingCandidates(fixture.settings, kCharactersOutline);
        // The conditional keeps error() from being read on a success, since the message may be
        // evaluated even when the check passes.
        QVERIFY2(added, qPrintable(added ? QString() : added.error().message));
        QCOMPARE(*added, 2);
        QCOMPARE(fixture.settings.novelSettingsStatus(), u"已从主纲要抽取 2 条设定候选"_s);
        QCOMPARE(fixture.vault.model().intelligence().referenceCompletionDataRevision, revision + 1);
        const QList<NovelSettingItem> items = fixture.settings.novelSettings().items;
        QCOMPARE(items.size(), 2);
        QCOMPARE(storeOnDisk(fixture), fixture.settings.novelSettings());

        NovelSettingItem expected;
        // The id is generated, so it is taken from the result here; its form and its difference
        // from the second item's id are checked separately below.
        expected.id = items.at(0).id;
        expected.kind = NovelSettingKind::characters;
        expected.title = u"主纲要人物候选"_s;
        expected.subtitle = u"从主纲要自动抽取，等待人工拆分"_s;
        expected.status = u"待确认"_s;
        expected.links = links;
        expected.summary = u"# 人物\n林舟：主角，恐惧黑暗。"_s;
        expected.notes = u"由“预览并生成项目工程”生成。优先拆成人物卡：身份、目标、软肋、动作习惯、压力反应。"_s;
        expected.updatedAt = u"2026-12-28 10:30"_s;
        QCOMPARE(items.at(0), expected);
        QVERIFY(QRegularExpression(u"^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"_s)
                    .match(items.at(0).id)
                    .hasMatch());
        QVERIFY(items.at(1).id != items.at(0).id);
        QCOMPARE(items.at(1).title, u"角色弧线与代价候选"_s);
        // The heading # 弧线 directly above is left out: the summary holds just the line that
        // mentions 软肋.
        QCOMPARE(items.at(1).summary, u"她的软肋是妹妹。"_s);

        const QString path = fixture.vault.path(StoryBibleFixture::storePath);
        const QByteArray bytes = fixture.file();
        const timespec written = modifiedTimeOf(path);
        fixture.settings.novelSettingsStatus = u"之前的状态"_s;
        const auto again = mergeOutlineSettingCandidates(fixture.settings, kCharactersOutline);
        QVERIFY(again);
        QCOMPARE(*again, qsizetype(addedAgain));
        // Equal bytes alone would not reveal a needless rewrite, so the modification time is
        // compared down to the nanosecond as well.
        if (addedAgain == 0) {
            QCOMPARE(fixture.file(), bytes);
            const timespec after = modifiedTimeOf(path);
            QVERIFY(after.tv_sec == written.tv_sec && after.tv_nsec == written.tv_nsec);
            QCOMPARE(fixture.settings.novelSettingsStatus(), u"之前的状态"_s);
            QCOMPARE(fixture.vault.model().intelligence().referenceCompletionDataRevision, revision + 1);
        } else {
            QCOMPARE(fixture.settings.novelSettings().items.size(), 4);
            // The repeated candidates go after the earlier items, which keep their order, ids and
            // texts.
            QCOMPARE(fixture.settings.novelSettings().items.mid(0, 2), items);
        }
    }

    // What the writer has stays as it is, first; only the missing candidates follow.
    void mergeIntoExistingStore_data()
    {
        // An item stands in for a candidate when its kind, title and outline link all fit. Another
        // kind (row 1) or another source (row 3) leaves both to be added; row 2 fits on all three,
        // so 1 is added, although the writer has changed its status and summary.
        QTest::addColumn<int>("schemaVersion");
        QTest::addColumn<NovelSettingItem>("existing");
        QTest::addColumn<QStringList>("addedTitles");
        const QStringList both{u"主纲要人物候选"_s, u"角色弧线与代价候选"_s};
        QTest::newRow("same title, other kind")
            << 2 << storedItem(NovelSettingKind::relationships, u"主纲要人物候选"_s, u"Synopsis"_s) << both;
        QTest::newRow("an earlier candidate the writer confirmed")
            << 2 << storedItem(NovelSettingKind::characters, u"主纲要人物候选"_s, u"00_大纲与设定/Synopsis.md"_s)
            << QStringList{u"角色弧线与代价候选"_s};
        QTest::newRow("same title from elsewhere")
            << 2 << storedItem(NovelSettingKind::characters, u"主纲要人物候选"_s, u"资料库"_s) << both;
        QTest::newRow("schema version 3 kept")
            << 3 << storedItem(NovelSettingKind::world, u"雨城"_s, QString()) << both;
    }
    void mergeIntoExistingStore()
    {
        QFETCH(int, schemaVersion);
        QFETCH(NovelSettingItem, existing);
        QFETCH(QStringList, addedTitles);
        StoryBibleFixture fixture;
        // Goes straight to disk after the fixture was built, bypassing the settings object; the
        // merge still has to find it.
        fixture.vault.write(StoryBibleFixture::storePath, storeBytes(schemaVersion, {existing}));
        fixture.vault.vault().mainOutlineRelativePath = u"00_大纲与设定/Synopsis.md"_s;

        const auto added = mergeOutlineSettingCandidates(fixture.settings, kCharactersOutline);
        QVERIFY(added);
        QCOMPARE(*added, addedTitles.size());
        const std::optional<NovelSettingsStore> store = storeOnDisk(fixture);
        QVERIFY(store);
        QCOMPARE(store->schemaVersion, schemaVersion);
        QCOMPARE(store->items.constFirst(), existing);
        QStringList titles;
        // Skips the writer's item at index 0, leaving the added ones in their order.
        for (const NovelSettingItem &item : store->items.mid(1))
            titles.append(item.title);
        QCOMPARE(titles, addedTitles);
        QCOMPARE(fixture.settings.novelSettings(), *store);
    }

    // The loaded store stands for the file only while the file is unchanged:
    // an edit made on disk since the load is what the merge extends.
    void loadedStoreAndTheFileSinceChanged_data()
    {
        QTest::addColumn<bool>("changedOnDisk");
        QTest::newRow("unchanged since the load") << false;
        QTest::newRow("changed on disk since the load") << true;
    }
    void loadedStoreAndTheFileSinceChanged()
    {
        QFETCH(bool, changedOnDisk);
        const NovelSettingItem loaded = storedItem(NovelSettingKind::world, u"雨城"_s, QString());
        StoryBibleFixture fixture({loaded});
        // Makes sure the item is loaded before the file changes; otherwise the second row would
        // not show that a stale copy was dropped.
        QCOMPARE(fixture.settings.novelSettings().items, QList<NovelSettingItem>{loaded});
        NovelSettingItem edited = loaded;
        // Longer than the first summary, so the file differs in size too and not just in
        // modification time.
        edited.summary = u"作者在别处改过的更长的摘要"_s;
        if (changedOnDisk)
            fixture.vault.write(StoryBibleFixture::storePath, storeBytes(2, {edited}));

        const auto added = mergeOutlineSettingCandidates(fixture.settings, kCharactersOutline);
        QVERIFY(added);
        QCOMPARE(*added, 2);
        const std::optional<NovelSettingsStore> store = storeOnDisk(fixture);
        QVERIFY(store);
        QCOMPARE(store->items.size(), 3);
        // The writer's one item plus 2 candidates makes 3. In the changed row the first must be
        // the edited version, or the edit made on disk would have been overwritten.
        QCOMPARE(store->items.constFirst(), changedOnDisk ? edited : loaded);
        QCOMPARE(fixture.settings.novelSettings(), *store);
    }

    // A store that does not decode is kept, byte for byte, beside the new one.
    void damagedStoreIsSetAside()
    {
        const Clock::Override clock(kNow);
        StoryBibleFixture fixture;
        // Cutting the last nine bytes removes the closing brace, so the JSON cannot be parsed.
        const QByteArray damaged =
            storeBytes(2, {storedItem(NovelSettingKind::world, u"雨城"_s, QString())}).chopped(9);
        fixture.vault.write(StoryBibleFixture::storePath, damaged);

        const auto added = mergeOutlineSettingCandidates(fixture.settings, kCharactersOutline);
        QVERIFY(added);
        QCOMPARE(*added, 2);
        const QString kept = u"novel_settings.json.unreadable-20261228-1030"_s;
        QCOMPARE(fixture.settings.novelSettingsStatus(),
                 u"已从主纲要抽取 2 条设定候选；原设定文件无法读取，已另存为 "_s + kept);
        QCOMPARE(fixture.vault.read(u".norvelle/settings/"_s + kept), damaged);
        const std::optional<NovelSettingsStore> store = storeOnDisk(fixture);
        QVERIFY(store);
        // The new store starts at version 2 with the two candidates alone; the item in the damaged
        // file is not salvaged into it.
        QCOMPARE(store->schemaVersion, 2);
        QCOMPARE(store->items.size(), 2);
    }

    // A folder at the store's path makes the write fail whatever the user's permissions. Loaded
    // store, status and revision must then stay as they were, so memory does not run ahead of the
    // disk, and the folder is not set aside as a damaged file would be.
    void folderInPlaceOfTheStoreFailsTheWrite()
    {
        StoryBibleFixture fixture;
        fixture.vault.makeFolder(StoryBibleFixture::storePath);
        fixture.settings.novelSettingsStatus = u"之前的状态"_s;
        const NovelSettingsStore before = fixture.settings.novelSettings();
        const int revision = fixture.vault.model().intelligence().referenceCompletionDataRevision;

        const auto added = mergeOutlineSettingCandidates(fixture.settings, kCharactersOutline);
        QVERIFY(!added);
        QVERIFY2(added.error().message.contains(u"novel_settings.json"_s), qPrintable(added.error().message));
        QCOMPARE(fixture.settings.novelSettings(), before);
        QCOMPARE(fixture.settings.novelSettingsStatus(), u"之前的状态"_s);
        QCOMPARE(fixture.vault.model().intelligence().referenceCompletionDataRevision, revision);
        QVERIFY(QFileInfo(fixture.vault.path(StoryBibleFixture::storePath)).isDir());
        // No visible temporary or set-aside entry remains beside the folder.
        QCOMPARE(QDir(fixture.vault.path(u".norvelle/settings"_s)).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 QStringList{u"novel_settings.json"_s});
    }
};

QTEST_GUILESS_MAIN(TestOutlineSettingCandidates)
#include "tst_outline_setting_candidates.moc"
