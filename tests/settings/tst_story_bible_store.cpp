/*
 * Follows the Story Bible store from file to memory and back: loading, selecting, editing, saving,
 * and staging, confirming or discarding extracted candidates. A harness gives each test its own
 * vault, a pinned clock and counters for the work that follows a save. A load has to come before
 * the first save, because saving is refused until the vault's store was read. Failures are made
 * real by a folder at the file's path or a read-only file system, and the tests then check that
 * memory, file, signature and counters still fit together.
 */
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "ai/runs/AIRunsTopic.h"
#include "ai/runs/AIWorkflowRecords.h"
#include "app/Clock.h"
#include "app/JsonStore.h"
#include "intelligence/IntelligenceTopic.h"
#include "settings/NovelSettingsTopic.h"
#include "settings/StoryBibleFollowUps.h"
#include "support/ScratchFileSystem.h"
#include "support/VaultFixture.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(NovelSettingKind)

namespace {

// Relative to the vault's root; the fixture's path, read and write calls take it in this form.
const QString kStore = u".norvelle/settings/novel_settings.json"_s;

// Stands in for the work after a save and counts the calls. The tests use the counts as the number
// of successful saves, so a failed or a doubled save shows up here.
struct CountingFollowUps final : StoryBibleFollowUps {
    int storygraph = 0;
    int backup = 0;
    void syncStorygraphFromSources() override { ++storygraph; }
    void runAutomaticBackupIfDue() override { ++backup; }
};

// The fixed updatedAt lies before the harness clock, so a newly stamped item can be told from one
// left alone.
NovelSettingItem item(const QString &id, const QString &title, NovelSettingKind kind = NovelSettingKind::characters,
                      const QString &status = u"已确认"_s)
{
    NovelSettingItem entry;
    entry.id = id;
    entry.kind = kind;
    entry.title = title;
    entry.status = status;
    entry.updatedAt = u"2025-01-01 09:00"_s;
    return entry;
}

// Encodes items as a store of schema version 2. Equal items give equal bytes, so a test may call
// it again to check that a file is unchanged.
QByteArray storeBytes(const QList<NovelSettingItem> &items)
{
    return json::format(*json::toJsonValue(NovelSettingsStore{2, items}));
}

// Keeps the order of the list, so comparing titles also checks the position of each item.
QStringList titles(const QList<NovelSettingItem> &items)
{
    QStringList result;
    for (const NovelSettingItem &entry : items)
        result.append(entry.title);
    return result;
}

// A vault, its Story Bible topic, a pinned clock and counted follow-ups.
struct Harness {
    // Declared first, so the time is pinned before the vault and its topics are built and is
    // released after they are gone.
    Clock::Override clock{QDateTime(QDate(2025, 6, 1), QTime(8, 5))};
    VaultFixture vault;
    // A reference into the vault's model, so vault has to be declared above it.
    NovelSettingsTopic &settings = vault.model().novelSettings();
    std::shared_ptr<CountingFollowUps> followUps = std::make_shared<CountingFollowUps>();

    // The topic and the harness share the counters: the topic calls them and the tests read them
    // through followUps.
    Harness() { settings.followUps = followUps; }
    QString status() { return settings.novelSettingsStatus(); }
    QList<NovelSettingItem> stored() { return settings.novelSettings().items; }
    QString selected() { return settings.selectedNovelSettingID().value_or(u"<none>"_s); }
    // A read-only row runs on `scratch`; false when none can be mounted.
    bool prepare(const QString &failure, ScratchFileSystem &scratch)
    {
        // Just the read-only rows need a mount; the others go on in the fixture's own folder.
        if (failure != u"readonly")
            return true;
        if (!scratch.isMounted())
            return false;
        // Moves the vault to the mounted file system, so prepare has to run before the store is
        // loaded or saved.
        vault.vault().projectRoot = scratch.path();
        return true;
    }
    // Saves fail from now on: a folder where the file belongs, or the file system read-only.
    bool breakSaves(const QString &failure, ScratchFileSystem &scratch)
    {
        // After the save's write has landed: a remount refuses while a file is open for writing.
        if (failure == u"readonly")
            return scratch.applyFailure(failure);
        // The file goes first because a folder cannot be made where a file of that name exists.
        // With a folder at the path, a save cannot put its file there.
        QFile::remove(vault.path(kStore));
        vault.makeFolder(kStore);
        return true;
    }
    // Finds copies of unreadable stores by name pattern. QDir::Files leaves out folders, so a
    // folder that was moved aside would not be listed here.
    QStringList keptCopies()
    {
        return QDir(vault.path(u".norvelle/settings"_s)).entryList({u"novel_settings.json.unreadable-*"_s}, QDir::Files);
    }
};

// A current workflow run with one action, so that outcomes are recorded.
void startWorkflowRun(AIRunsTopic &runs)
{
    AIWorkflowRun run;
    run.instruction = u"整理人物"_s;
    run.status = AIWorkflowRunStatus::dispatched;
    AIWorkflowActionRecord action;
    // Outcomes are read back from the run's actions, so the run needs at least this one to hold
    // them.
    action.actionName = u"openNovelSettings"_s;
    run.actions = {action};
    runs.aiWorkflowRun = run;
}

QStringList outcomeTitles(AIRunsTopic &runs)
{
    QStringList result;
    for (const AIWorkflowActionRecord &action : runs.aiWorkflowRun().actions) {
        // An action without an execution has no outcomes and is passed over. A recorded one
        // becomes a line such as “applied Story Bible 候选已确认”.
        if (action.actionExecution) {
            for (const AIWorkflowActionOutcome &outcome : action.actionExecution->outcomes)
                result.append(rawValue(outcome.status) + u' ' + outcome.title);
        }
    }
    return result;
}

// The kind is left unset because staging gives the whole batch its kind. The summary gives the
// candidate content besides its title.
NovelSettingItem candidate(const QString &title, const QString &status = QString())
{
    NovelSettingItem entry;
    entry.id = title + u"-id"_s;
    entry.title = title;
    entry.status = status;
    entry.summary = title + u"的摘要"_s;
    return entry;
}

} // namespace

class TestStoryBibleStore : public QObject
{
    Q_OBJECT

private slots:
    void loadRestoresTheSelection_data()
    {
        QTest::addColumn<NovelSettingKind>("selectedKind");
        QTest::addColumn<QString>("selectedID");
        QTest::addColumn<QString>("expectedID");
        QTest::addColumn<NovelSettingKind>("expectedKind");
        // Stored 乙 (yi), 甲 (jia), 丙 (bing): 丙 comes first in the Story Bible order.
        QTest::newRow("stale selection: first character by title")
            << NovelSettingKind::characters << u"gone"_s << u"c3"_s << NovelSettingKind::characters;
        // No item is of the kind 地点/组织, so the first item in file order is taken, c1, and not c3,
        // which leads the sorted characters. The selected kind then changes to that of c1.
        QTest::newRow("kind without items: first stored item, kind follows")
            << NovelSettingKind::world << u"gone"_s << u"c1"_s << NovelSettingKind::characters;
        // The id is matched after trimming. c2 is found although the selected kind is another one,
        // and the kind follows the item.
        QTest::newRow("selection with blanks around it") << NovelSettingKind::world << u"  c2 \n"_s << u"c2"_s
                                                         << NovelSettingKind::characters;
    }
    void loadRestoresTheSelection()
    {
        QFETCH(NovelSettingKind, selectedKind);
        QFETCH(QString, selectedID);
        QFETCH(QString, expectedID);
        QFETCH(NovelSettingKind, expectedKind);
        Harness h;
        h.vault.write(kStore, storeBytes({item(u"c1"_s, u"乙"_s), item(u"c2"_s, u"甲"_s), item(u"c3"_s, u"丙"_s)}));
        h.settings.selectedNovelSettingKind = selectedKind;
        h.settings.selectedNovelSettingID = selectedID;
        // This draft belongs to no stored item; loading must replace it with the item that ends up
        // selected.
        h.settings.novelSettingDraft = item(u"gone-too"_s, u"草稿"_s);
        h.settings.loadNovelSettings(true);
        QCOMPARE(h.status(), u"已加载 3 条设定"_s);
        QCOMPARE(h.selected(), expectedID);
        QCOMPARE(h.settings.selectedNovelSettingKind(), expectedKind);
        QCOMPARE(h.settings.novelSettingDraft().id, expectedID);
        QCOMPARE(titles(h.stored()), (QStringList{u"乙"_s, u"甲"_s, u"丙"_s})); // never reordered
    }

    void aMissingStoreIsTheEmptyOneAndLoadingAgainChangesNothing()
    {
        Harness h;
        // With nothing stored, the selected kind is kept and decides the kind of the blank draft.
        h.settings.selectedNovelSettingKind = NovelSettingKind::timeline;
        h.settings.loadNovelSettings(true);
        QCOMPARE(h.status(), u"暂无小说设定"_s);
        QVERIFY(h.stored().isEmpty());
        QCOMPARE(h.selected(), u"<none>"_s);
        const NovelSettingItem draft = h.settings.novelSettingDraft();
        QCOMPARE(draft.kind, NovelSettingKind::timeline);
        QCOMPARE(draft.status, u"草稿"_s);

        // A marker: if the second load did its work again, it would put its own message here.
        h.settings.novelSettingsStatus = u"别的"_s;
        h.settings.loadNovelSettings(true);
        QCOMPARE(h.status(), u"别的"_s);
        QCOMPARE(h.settings.novelSettingDraft(), draft);
        QVERIFY(!QFileInfo::exists(h.vault.path(kStore))); // a load writes nothing
    }

    void anUnchangedFileIsNotReadAgain()
    {
        Harness h;
        h.settings.loadNovelSettings(true);
        // Leaves one item on disk and in memory; together with the one added to memory alone
        // below, that makes the two expected at the end.
        h.settings.addNovelSetting();
        QCOMPARE(h.status(), u"小说设定已保存"_s);
        // What memory holds now is not on disk: a load that decoded would drop it.
        h.settings.novelSettings.modify([](NovelSettingsStore &s) { s.items.append(item(u"m"_s, u"只在内存"_s)); });
        h.settings.novelSettingsStatus = u"不变"_s;
        h.settings.loadNovelSettings(true);
        QCOMPARE(h.stored().size(), 2);
        QCOMPARE(h.status(), u"不变"_s);
    }

    void aCorruptFileIsKeptAndReadAgainOnceFixed()
    {
        Harness h;
        // Well-formed JSON with a blank behind the kind: kinds are matched exactly, and one bad
        // item makes the whole store unreadable.
        const QByteArray corrupt = R"({"schemaVersion": 2, "items": [{"id": "x", "kind": "人物 "}]})";
        h.vault.write(kStore, corrupt);
        h.settings.novelSettingDraft = item(u"d"_s, u"写到一半"_s);
        h.settings.selectedNovelSettingID = u"d"_s;
        h.settings.loadNovelSettings(true);
        QVERIFY2(h.status().startsWith(u"设定读取失败："_s), qPrintable(h.status()));
        QVERIFY2(h.status().contains(u"第 1 条 kind “人物 ”不是七种分类之一"_s), qPrintable(h.status()));
        QVERIFY(h.stored().isEmpty());
        QCOMPARE(h.selected(), u"<none>"_s);
        // Items and selection are cleared, but the half-written draft stays, so a failed read does
        // not cost the writer unsaved text.
        QCOMPARE(h.settings.novelSettingDraft().title, u"写到一半"_s);
        QCOMPARE(h.vault.read(kStore), corrupt);

        // New content makes the next load read the file again; the earlier failure must not block
        // it.
        h.vault.write(kStore, storeBytes({item(u"c1"_s, u"林照"_s)}));
        h.settings.loadNovelSettings(true);
        QCOMPARE(h.status(), u"已加载 1 条设定"_s);
        QCOMPARE(h.selected(), u"c1"_s);
    }

    void aCorruptFileSurvivesLaterSaves()
    {
        Harness h;
        // Cut off in the middle of the list, so this one fails as JSON and not because of a value.
        const QByteArray corrupt = "{\"schemaVersion\": 2, \"items\": [";
        h.vault.write(kStore, corrupt);
        h.settings.loadNovelSettings(true);
        h.settings.addNovelSetting();
        // The suffix is the pinned clock, 2025-06-01 08:05. The unreadable file is kept under this
        // name when a new store takes its place, and the status tells the writer so.
        QCOMPARE(h.keptCopies(), QStringList{u"novel_settings.json.unreadable-20250601-0805"_s});
        QCOMPARE(h.status(),
                 u"小说设定已保存；已保留无法读取的原文件：novel_settings.json.unreadable-20250601-0805"_s);
        // The store on disk is now readable, so the second save sets nothing aside and its message
        // is the plain one again.
        h.settings.addNovelSetting();
        QCOMPARE(h.status(), u"小说设定已保存"_s);
        QCOMPARE(h.keptCopies().size(), 1);
        // Byte for byte the original, so text that could not be decoded can still be recovered by
        // hand.
        QCOMPARE(h.vault.read(u".norvelle/settings/"_s + h.keptCopies().constFirst()), corrupt);
        QCOMPARE(h.stored().size(), 2);
    }

    void aFailedSaveKeepsMemoryAndRunsNoFollowUps_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::newRow("folder in the way") << u"folder"_s;
        QTest::newRow("folder in the way when the store was read") << u"folder at load"_s;
        QTest::newRow("read-only file system") << u"readonly"_s;
    }
    void aFailedSaveKeepsMemoryAndRunsNoFollowUps()
    {
        QFETCH(QString, failure);
        Harness h;
        ScratchFileSystem scratch;
        // The choice of file system has to come before the first load, since it changes the
        // vault's root.
        if (!h.prepare(failure, scratch))
            QSKIP("needs a scratch file system (root)");
        if (failure == u"folder at load") {
            // The folder is there before the first read, so both the load and the save after it
            // fail. Unlike an unreadable file, a folder is not moved aside, and the added item
            // stays in memory.
            h.vault.makeFolder(kStore);
            h.settings.loadNovelSettings(true);
            QVERIFY2(h.status().startsWith(u"设定读取失败："_s), qPrintable(h.status()));
            h.settings.addNovelSetting();
            QVERIFY2(h.status().startsWith(u"设定保存失败："_s), qPrintable(h.status()));
            QVERIFY(QFileInfo(h.vault.path(kStore)).isDir());
            QVERIFY(h.keptCopies().isEmpty());
            QCOMPARE(h.stored().size(), 1);
            QCOMPARE(h.followUps->backup, 0);
            return;
        }
        h.settings.loadNovelSettings(true);
        // A save that works comes first, so the counters stand at 1 and the signature is that of a
        // written file; the failed save below is measured against both.
        h.settings.addNovelSetting();
        QCOMPARE(h.followUps->backup, 1);
        const QString signature = h.settings.novelSettingsLoadSignature;
        QVERIFY(h.breakSaves(failure, scratch));
        h.settings.addNovelSetting();
        QVERIFY2(h.status().startsWith(u"设定保存失败："_s), qPrintable(h.status()));
        QVERIFY(!h.settings.novelSettingsSaveError.isEmpty());
        // The second item is in memory though it never reached the disk, so the writer's work is
        // not lost with the failed save.
        QCOMPARE(h.stored().size(), 2);
        // Still the one call from the first save: neither follow-up may run on a store that was
        // not written.
        QCOMPARE(h.followUps->backup, 1);
        QCOMPARE(h.followUps->storygraph, 1);
        if (failure == u"folder")
            QVERIFY(QFileInfo(h.vault.path(kStore)).isDir()); // not set aside
        // A failed save must not change the signature, since the file it stands for was not
        // replaced.
        QCOMPARE(h.settings.novelSettingsLoadSignature, signature);
        if (failure == u"readonly")
            QVERIFY(scratch.remountReadWrite());
    }

    void nothingIsWrittenBeforeTheVaultsStoreWasRead()
    {
        Harness h;
        // Memory is empty while the file holds an item: a save allowed at this point would replace
        // 林照 with an empty store.
        h.vault.write(kStore, storeBytes({item(u"c1"_s, u"林照"_s)}));
        QVERIFY(!h.settings.saveNovelSettings());
        QCOMPARE(h.status(), u"设定保存失败：当前 Vault 的小说设定尚未读取"_s);
        QCOMPARE(h.vault.read(kStore), storeBytes({item(u"c1"_s, u"林照"_s)}));
        QCOMPARE(h.followUps->backup, 0);
    }

    // (unsaved before, stored titles, selection title, draft title) after each step.
    void editing_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("unsavedBefore");
        QTest::addColumn<QStringList>("storedTitles");
        QTest::addColumn<QString>("draftTitle");
        QTest::addColumn<int>("saves");
        QTest::newRow("switch kind with edits saves them under the old kind")
            << u"switch other"_s << true << QStringList{u"林照"_s, u"沈湖"_s, u"钥匙"_s, u"林照改"_s} << u"钥匙"_s << 1;
        QTest::newRow("switch to the same kind with edits saves them")
            << u"switch same"_s << true << QStringList{u"林照"_s, u"沈湖"_s, u"钥匙"_s, u"林照改"_s} << u"林照改"_s
            << 1; // saved as 草稿, which sorts before 已确认
        // Selecting the open item again brings back its stored form: the edit to 林照改 is dropped,
        // with no save and no question.
        QTest::newRow("select the selected item: nothing saved")
            << u"select same"_s << true << QStringList{u"林照"_s, u"沈湖"_s, u"钥匙"_s} << u"林照"_s << 0;
        QTest::newRow("select another item with edits saves them")
            << u"select other"_s << true << QStringList{u"林照改"_s, u"沈湖"_s, u"钥匙"_s} << u"沈湖"_s << 1;
        // Saving the edit and adding the new item are two changes to the store but one write, so
        // the counter ends at 1, not 2.
        QTest::newRow("add with edits saves them first, one write")
            << u"add edited"_s << true << QStringList{u"林照改"_s, u"沈湖"_s, u"钥匙"_s, u"新人物"_s} << u"新人物"_s
            << 1;
        QTest::newRow("add without edits") << u"add"_s << false
                                           << QStringList{u"林照"_s, u"沈湖"_s, u"钥匙"_s, u"新人物"_s} << u"新人物"_s
                                           << 1;
        QTest::newRow("a blank title saves as the kind's title")
            << u"save blank title"_s << true << QStringList{u"林照"_s, u"沈湖"_s, u"钥匙"_s, u"新事件"_s}
            << u"新事件"_s << 1;
        QTest::newRow("delete the last item of a kind leaves a blank draft")
            << u"delete last"_s << false << QStringList{u"林照"_s, u"沈湖"_s} << QString() << 1;
        // updatedAt is left out of the comparison between draft and stored item; otherwise a mere
        // time stamp would count as an edit.
        QTest::newRow("only updatedAt differs: no unsaved edits")
            << u"touch"_s << false << QStringList{u"林照"_s, u"沈湖"_s, u"钥匙"_s} << u"林照"_s << 0;
    }
    void editing()
    {
        QFETCH(QString, step);
        QFETCH(bool, unsavedBefore);
        QFETCH(QStringList, storedTitles);
        QFETCH(QString, draftTitle);
        QFETCH(int, saves);
        Harness h;
        // Two characters and one hook: enough to switch kinds and to move between items of a kind,
        // and deleting the hook empties its kind.
        h.vault.write(kStore, storeBytes({item(u"c1"_s, u"林照"_s), item(u"c2"_s, u"沈湖"_s),
                                          item(u"h1"_s, u"钥匙"_s, NovelSettingKind::foreshadows)}));
        h.settings.loadNovelSettings(true);
        QCOMPARE(h.selected(), u"c1"_s);
        NovelSettingsTopic &s = h.settings;
        auto edit = [&s](const QString &title) {
            s.novelSettingDraft.modify([&title](NovelSettingItem &d) { d.title = title; });
        };
        if (step == u"switch other") {
            // A new item typed into a blank draft of the characters.
            s.novelSettingDraft = blankNovelSettingItem(NovelSettingKind::characters);
            // Without a selected id the draft is a new item, so saving it appends a fourth item
            // and leaves 林照 as it was.
            s.selectedNovelSettingID = std::nullopt;
            edit(u"林照改"_s);
            QCOMPARE(s.hasUnsavedNovelSettingDraft(), unsavedBefore);
            s.selectNovelSettingKind(NovelSettingKind::foreshadows);
            // The draft is saved before the kind changes; done the other way round, the new
            // character could end up among the hooks.
            QCOMPARE(h.stored().constLast().kind, NovelSettingKind::characters);
        } else if (step == u"switch same") {
            s.novelSettingDraft = blankNovelSettingItem(NovelSettingKind::characters);
            s.selectedNovelSettingID = std::nullopt;
            edit(u"林照改"_s);
            QCOMPARE(s.hasUnsavedNovelSettingDraft(), unsavedBefore);
            s.selectNovelSettingKind(NovelSettingKind::characters);
        } else if (step == u"select same") {
            edit(u"林照改"_s);
            QCOMPARE(s.hasUnsavedNovelSettingDraft(), unsavedBefore);
            s.selectNovelSetting(h.stored().at(0));
        } else if (step == u"select other") {
            // The blanks around the title go when the draft is saved: the expected title is 林照改.
            edit(u" 林照改 "_s);
            QCOMPARE(s.hasUnsavedNovelSettingDraft(), unsavedBefore);
            s.selectNovelSetting(h.stored().at(1));
        } else if (step == u"add edited" || step == u"add") {
            if (step == u"add edited")
                edit(u"林照改"_s);
            QCOMPARE(s.hasUnsavedNovelSettingDraft(), unsavedBefore);
            s.addNovelSetting();
            // The new item goes to the end of the store and is selected at once, whether or not an
            // edit was saved before it.
            QCOMPARE(h.selected(), h.stored().constLast().id);
        } else if (step == u"save blank title") {
            // Nothing is edited yet, so the switch itself saves nothing, and the one save expected
            // comes from the call further down.
            s.selectNovelSettingKind(NovelSettingKind::timeline);
            edit(u"  "_s);
            // The note gives the draft content besides its blank title.
            s.novelSettingDraft.modify([](NovelSettingItem &d) { d.notes = u"x"_s; });
            QCOMPARE(s.hasUnsavedNovelSettingDraft(), unsavedBefore);
            s.saveNovelSettingDraft();
        } else if (step == u"delete last") {
            // The switch selects the hook, the one item of its kind, and that is what the delete
            // below removes.
            s.selectNovelSettingKind(NovelSettingKind::foreshadows);
            QCOMPARE(s.hasUnsavedNovelSettingDraft(), unsavedBefore);
            s.deleteSelectedNovelSetting();
            QCOMPARE(h.selected(), u"<none>"_s);
            // The kind stays selected after its last item is gone, so the blank draft is again a
            // hook.
            QCOMPARE(s.novelSettingDraft().kind, NovelSettingKind::foreshadows);
            QCOMPARE(s.novelSettingDraft().status, u"草稿"_s);
        } else if (step == u"touch") {
            s.novelSettingDraft.modify([](NovelSettingItem &d) { d.updatedAt = u"2030-01-01 00:00"_s; });
            QCOMPARE(s.hasUnsavedNovelSettingDraft(), unsavedBefore);
            s.selectNovelSetting(h.stored().at(0));
        }
        QCOMPARE(titles(h.stored()), storedTitles);
        QCOMPARE(s.novelSettingDraft().title, draftTitle);
        // Loading and selecting run no follow-ups, so the counter equals the number of writes made
        // by the step.
        QCOMPARE(h.followUps->backup, saves);
        // Whatever the step did, it ends with a draft that matches what is stored or is blank.
        QVERIFY(!s.hasUnsavedNovelSettingDraft());
    }
    void stagingNormalisesTheStatus()
    {
        Harness h;
        // An empty status and 草稿 become 待确认. The comparison is exact, so the padded 草稿 is not
        // recognised and stays with its blanks, and 进行中 is kept as it came.
        h.settings.stageNovelSettingCandidates({candidate(u"甲"_s), candidate(u"乙"_s, u"草稿"_s),
                                                candidate(u"丙"_s, u" 草稿 "_s), candidate(u"丁"_s, u"进行中"_s)},
                                               NovelSettingKind::relationships);
        QStringList statuses;
        for (const NovelSettingItem &c : h.settings.pendingNovelSettingExtractions()) {
            statuses.append(c.status);
            QCOMPARE(c.kind, NovelSettingKind::relationships);
            QCOMPARE(c.updatedAt, u"2025-06-01 08:05"_s);
        }
        QCOMPARE(statuses, (QStringList{u"待确认"_s, u"待确认"_s, u" 草稿 "_s, u"进行中"_s}));
        QCOMPARE(h.status(), u"AI 提取候选 4 条关系，确认后才合并进 Story Bible"_s);
        QCOMPARE(h.settings.pendingNovelSettingExtractionKind(), std::optional(NovelSettingKind::relationships));

        // An empty result also replaces the batch: the four relationships are gone, and the kind
        // of the latest extraction is remembered.
        h.settings.stageNovelSettingCandidates({}, NovelSettingKind::world); // a second extraction replaces the batch
        QVERIFY(h.settings.pendingNovelSettingExtractions().isEmpty());
        QCOMPARE(h.settings.pendingNovelSettingExtractionKind(), std::optional(NovelSettingKind::world));
        QCOMPARE(h.status(), u"AI 未提取到可确认的地点/组织候选"_s);
        // With no candidates waiting, confirming does nothing but set a message.
        h.settings.confirmPendingNovelSettingCandidates();
        QCOMPARE(h.status(), u"没有可写入的设定候选"_s);
    }

    void thePendingLineNamesTheFirstCandidates_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("line");
        QTest::newRow("none") << 0 << u"暂无待确认候选。"_s;
        // The fifth candidate has no title and is shown as 新人物. Five names fit the limit of five,
        // so no total follows.
        QTest::newRow("exactly five") << 5 << u"人物候选：c1、c2、c3、c4、新人物"_s;
        QTest::newRow("seven") << 7 << u"人物候选：c1、c2、c3、c4、新人物 等 7 条"_s;
    }
    void thePendingLineNamesTheFirstCandidates()
    {
        QFETCH(int, count);
        QFETCH(QString, line);
        Harness h;
        QList<NovelSettingItem> batch;
        // The fifth title is left empty on purpose, at the last place that the line still names.
        for (int i = 1; i <= count; ++i)
            batch.append(candidate(i == 5 ? QString() : u"c%1"_s.arg(i)));
        // For a count of 0 nothing is staged, so that row tests a topic that never had a batch.
        if (count > 0)
            h.settings.stageNovelSettingCandidates(batch, NovelSettingKind::characters);
        QCOMPARE(h.settings.pendingNovelSettingCandidatesLine(5), line);
    }

    void confirmingMergesTheBatchInOneWrite()
    {
        Harness h;
        startWorkflowRun(h.vault.model().aiRuns());
        // Two stored items differ in title by case alone but are of different kinds. The candidate
        // Tower of the kind 地点/组织 has to find this one and not the character whose spelling fits
        // exactly.
        NovelSettingItem tower = item(u"w1"_s, u"tower"_s, NovelSettingKind::world);
        tower.boundary = u"只在夜里开放"_s;
        h.vault.write(kStore, storeBytes({tower, item(u"c1"_s, u"Tower"_s)}));
        h.settings.loadNovelSettings(true);
        NovelSettingItem first = candidate(u"Tower"_s);
        // A blank in the candidate must not erase the stored boundary 只在夜里开放, while the cost,
        // which the stored item lacks, is filled in.
        first.boundary = u"  "_s;
        first.cost = u"失去记忆"_s;
        NovelSettingItem twin = candidate(u"钟楼"_s);
        // Neither 钟楼 is stored yet: the first is appended, and the second has to match the item
        // that this same batch has just added.
        NovelSettingItem again = candidate(u"钟楼"_s);
        again.taboo = u"不可敲钟"_s;
        h.settings.stageNovelSettingCandidates({first, twin, again}, NovelSettingKind::world);
        h.settings.confirmPendingNovelSettingCandidates();

        // The message counts candidates, not new items: three were confirmed, but one went into
        // tower and two became a single 钟楼, so the store grows from two items to three.
        QCOMPARE(h.status(), u"已确认合并 3 条地点/组织到 Story Bible；正文、Memory 与 canon 其他真源未改动"_s);
        QCOMPARE(titles(h.stored()), (QStringList{u"tower"_s, u"Tower"_s, u"钟楼"_s}));
        const NovelSettingItem merged = h.stored().at(0);
        QCOMPARE(merged.id, u"w1"_s);
        QCOMPARE(merged.boundary, u"只在夜里开放"_s);
        QCOMPARE(merged.cost, u"失去记忆"_s);
        QCOMPARE(merged.status, u"待确认"_s); // the candidate's status wins
        QCOMPARE(merged.updatedAt, u"2025-06-01 08:05"_s);
        QCOMPARE(h.stored().at(1).kind, NovelSettingKind::characters); // another kind is not touched
        QCOMPARE(h.stored().at(2).taboo, u"不可敲钟"_s);               // the twin merged into the first
        QVERIFY(h.settings.pendingNovelSettingExtractions().isEmpty());
        QVERIFY(!h.settings.pendingNovelSettingExtractionKind());
        QCOMPARE(h.selected(), u"钟楼-id"_s); // both 待确认; Han sorts before Latin
        // One save for the whole batch, so the follow-ups run once and not for each candidate.
        QCOMPARE(h.followUps->backup, 1);
        QCOMPARE(h.followUps->storygraph, 1);
        // Reads the file without the topic, so the comparison shows what is on disk and not what
        // memory holds.
        const auto read = readJsonStore<NovelSettingsStore>(h.vault.path(kStore));
        QVERIFY(read.loaded());
        QCOMPARE(read.value.items, h.stored());
        QCOMPARE(outcomeTitles(h.vault.model().aiRuns()), QStringList{u"applied Story Bible 候选已确认"_s});
    }

    void aFailedConfirmKeepsTheMergeAndTheBatch_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::newRow("folder in the way") << u"folder"_s;
        QTest::newRow("read-only file system") << u"readonly"_s;
    }
    void aFailedConfirmKeepsTheMergeAndTheBatch()
    {
        QFETCH(QString, failure);
        Harness h;
        ScratchFileSystem scratch;
        if (!h.prepare(failure, scratch))
            QSKIP("needs a scratch file system (root)");
        startWorkflowRun(h.vault.model().aiRuns());
        h.settings.loadNovelSettings(true);
        QVERIFY(h.breakSaves(failure, scratch));
        // Staging writes nothing, so it works although saves already fail; the first write tried
        // is that of the confirm.
        h.settings.stageNovelSettingCandidates({candidate(u"林照"_s)}, NovelSettingKind::characters);
        const QString signature = h.settings.novelSettingsLoadSignature;
        h.settings.confirmPendingNovelSettingCandidates();
        QVERIFY2(h.status().startsWith(u"已合并到内存，但设定保存失败："_s), qPrintable(h.status()));
        QCOMPARE(titles(h.stored()), QStringList{u"林照"_s});
        // The batch stays although its items are already merged in memory, so that the writer can
        // confirm it again.
        QCOMPARE(h.settings.pendingNovelSettingExtractions().size(), 1);
        QCOMPARE(h.settings.novelSettingsLoadSignature, signature);
        QCOMPARE(h.followUps->backup, 0);
        // The run records the failure, so its log does not claim that the candidates were applied.
        QCOMPARE(outcomeTitles(h.vault.model().aiRuns()), QStringList{u"failed Story Bible 候选合并未保存"_s});

        // Once the place is free the next confirm writes the merge once.
        if (failure == u"folder")
            QVERIFY(QDir(h.vault.path(kStore)).removeRecursively());
        else
            QVERIFY(scratch.remountReadWrite());
        // The candidate is merged a second time, now into the item that the failed attempt left in
        // memory. The title matches, so one 林照 remains and not two.
        h.settings.confirmPendingNovelSettingCandidates();
        QCOMPARE(h.status(), u"已确认合并 1 条人物到 Story Bible；正文、Memory 与 canon 其他真源未改动"_s);
        QCOMPARE(titles(h.stored()), QStringList{u"林照"_s});
        QVERIFY(h.settings.pendingNovelSettingExtractions().isEmpty());
    }

    void discarding()
    {
        Harness h;
        startWorkflowRun(h.vault.model().aiRuns());
        h.settings.loadNovelSettings(true);
        // Nothing is staged yet: the call changes just the message and records no outcome, as the
        // single entry at the end shows.
        h.settings.discardPendingNovelSettingCandidates();
        QCOMPARE(h.status(), u"暂无待丢弃候选"_s);
        h.settings.stageNovelSettingCandidates({candidate(u"甲"_s), candidate(u"乙"_s)}, NovelSettingKind::timeline);
        h.settings.discardPendingNovelSettingCandidates();
        QCOMPARE(h.status(), u"已丢弃 2 条设定候选，Story Bible 未改动"_s);
        QVERIFY(h.stored().isEmpty());
        // No store file existed before, and neither staging nor discarding may create one.
        QVERIFY(!QFileInfo::exists(h.vault.path(kStore)));
        QCOMPARE(outcomeTitles(h.vault.model().aiRuns()), QStringList{u"rejected Story Bible 候选已丢弃"_s});
    }

    void anotherVaultDropsTheWaitingBatch()
    {
        Harness h;
        h.settings.loadNovelSettings(true);
        h.settings.stageNovelSettingCandidates({candidate(u"甲"_s)}, NovelSettingKind::characters);
        QTemporaryDir other;
        // The batch was extracted for the first vault. Loading under a new root has to drop it, or
        // a confirm would write its candidates into the wrong book.
        h.vault.vault().projectRoot = other.path();
        h.settings.loadNovelSettings(true);
        // The new folder is empty and has no store file, yet the load still clears the batch and
        // its kind.
        QVERIFY(h.settings.pendingNovelSettingExtractions().isEmpty());
        QVERIFY(!h.settings.pendingNovelSettingExtractionKind());
    }
};

QTEST_GUILESS_MAIN(TestStoryBibleStore)
#include "tst_story_bible_store.moc"
