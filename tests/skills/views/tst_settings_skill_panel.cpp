/*
 * Builds the settings page for rule packs over a model in a temporary vault and checks both
 * directions between them. A change to a published value must redraw the card that shows it, and a
 * click or a choice in the page must reach the topic behind it. State set before the page is built
 * tests the first drawing, state set afterwards tests the updates. Widgets are found by their
 * object names, so renaming one in the page breaks the tests here. Steps the page would delay are
 * gathered by ManualTimers, which lets a test change something between the click and the delayed
 * step.
 */
#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QApplication>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <memory>
#include <QSignalSpy>
#include <QTest>

#include "ai/runs/AIRunsTopic.h"
#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "settings/NovelSettingRecords.h"
#include "settings/NovelSettingsTopic.h"
#include "skills/SkillGrowthTopic.h"
#include "skills/SkillsTopic.h"
#include "skills/views/SettingsSkillPanel.h"
#include "skills/views/SkillPanelCards.h"
#include "support/AppDataHome.h"
#include "support/FileTimes.h"
#include "support/RuntimeFixture.h"
#include "ui/AdaptiveGridLayout.h"
#include "ui/DesignComponents.h"
#include "ui/NORVELLECommands.h"
#include "ui/ViewSymbolsTestSupport.h"
#include "ui/settings/SettingsView.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// The delayed steps of the page, run when the test says so.
struct ManualTimers {
    // The delay is kept only to be compared; nothing here waits for it.
    struct Call {
        std::chrono::milliseconds delay;
        std::function<void()> action;
    };
    QList<Call> calls;

    // The returned function holds a pointer to this object, so the object has to outlive the page
    // using it. The tests declare it before the page for that reason.
    skillpanel::DelayedCall hook()
    {
        return [this](std::chrono::milliseconds delay, std::function<void()> action) {
            calls.append({delay, std::move(action)});
        };
    }
    // The list is emptied before the actions run. An action that schedules a further step
    // therefore appends to the new list, not to the one being walked, and that step waits for the
    // next runAll().
    void runAll()
    {
        const QList<Call> due = std::exchange(calls, {});
        for (const Call &call : due)
            call.action();
    }
};

// qFatal ends the whole run when the name is unknown, so callers can use the pointer without
// checking it.
QPushButton *button(const QWidget &page, const QString &name)
{
    auto *found = page.findChild<QPushButton *>(name);
    if (!found)
        qFatal("no button %s", qPrintable(name));
    return found;
}

// The file path serves as the id too, so two packs made with one path share an id, which
// theSelectedPackIsTheFirstWithItsId() relies on.
SkillProfile pack(const QString &file, const QString &title, const QString &body = u"# 规则"_s)
{
    SkillProfile profile;
    profile.id = file;
    profile.url = file;
    profile.name = title;
    profile.displayTitle = title;
    profile.description = title + u" 的说明"_s;
    profile.body = body;
    return profile;
}

// No id is given here; tests that need it read it back from the queue.
SkillGrowthItem growthItem(const QString &title, SkillGrowthStatus status)
{
    SkillGrowthItem item;
    item.title = title;
    item.status = status;
    item.destination = SkillGrowthDestination::personalStyle;
    item.source = u"第1章"_s;
    item.content = u"证据正文"_s;
    return item;
}

// The tile test derives its expected label from this same context, so the two cannot drift apart.
CurrentChapterContext chapterContext()
{
    CurrentChapterContext context;
    context.chapterNumber = 3;
    context.chapterTitle = u"开端"_s;
    return context;
}

enum class Pack { none, withTemplates, withoutTemplates };
// A blank path holds only white space. It is kept apart from an empty one because the page has to
// treat both as no folder.
enum class Path { empty, blank, set };
// A cooldown stops new requests with nothing running, while a busy lane has a request under way.
// Both lock the AI buttons, but only the second shows the busy mark.
enum class Block { none, cooldown, laneBusy };
enum class Item { none, pendingAI, candidate };

} // namespace

// Lets the values travel through the columns of a data-driven test. The macro specialises a
// template of Qt, so it has to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(Pack)
Q_DECLARE_METATYPE(Path)
Q_DECLARE_METATYPE(Block)
Q_DECLARE_METATYPE(Item)
Q_DECLARE_METATYPE(SkillGrowthDestination)

class TestSettingsSkillPanel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Called again before each data row, so the many combinations of the first test do not share
    // one call.
    void init() { QVERIFY(useFreshApplicationFolder(m_data)); }

    void buttonStatesFollowTheModel_data()
    {
        QTest::addColumn<Pack>("packState");
        QTest::addColumn<Path>("path");
        QTest::addColumn<Block>("block");
        QTest::addColumn<Item>("item");
        const std::pair<Pack, const char *> packs[]{
            {Pack::none, "no pack"}, {Pack::withTemplates, "templates"}, {Pack::withoutTemplates, "bare pack"}};
        const std::pair<Path, const char *> paths[]{
            {Path::empty, "no folder"}, {Path::blank, "blank folder"}, {Path::set, "folder"}};
        const std::pair<Block, const char *> blocks[]{
            {Block::none, "free"}, {Block::cooldown, "cooldown"}, {Block::laneBusy, "lane busy"}};
        const std::pair<Item, const char *> items[]{
            {Item::none, "no item"}, {Item::pendingAI, "pending"}, {Item::candidate, "candidate"}};
        // Three values in each of four dimensions give 3 x 3 x 3 x 3 = 81 rows, so a rule tying
        // two conditions together is tried in every mix.
        for (const auto &[p, pName] : packs)
            for (const auto &[f, fName] : paths)
                for (const auto &[b, bName] : blocks)
                    for (const auto &[i, iName] : items)
                        QTest::addRow("%s, %s, %s, %s", pName, fName, bName, iName) << p << f << b << i;
    }

    void buttonStatesFollowTheModel()
    {
        QFETCH(Pack, packState);
        QFETCH(Path, path);
        QFETCH(Block, block);
        QFETCH(Item, item);
        RuntimeFixture runtime;
        AppModel &model = runtime.vault.model();
        SkillsTopic &skills = model.skills();
        if (packState != Pack::none) {
            // This heading in the pack's text is what makes it count as having templates.
            const QString body = packState == Pack::withTemplates ? u"# 规则\n\n## Norvelle Prompt Templates\n"_s
                                                                  : u"# 规则"_s;
            skills.skills = {pack(runtime.vault.path(u"skills/a/SKILL.md"_s), u"甲"_s, body)};
            skills.selectedSkillID = skills.skills().constFirst().id;
        }
        // The blank row mixes spaces, a line break and a tab, so comparing with an empty string
        // would not be enough to reject it.
        skills.generatedSkillDirectoryPath =
            path == Path::set ? runtime.vault.path(u"pack"_s) : path == Path::blank ? u"  \n\t"_s : QString();
        if (block == Block::cooldown) {
            // The cooldown is set on the chat lane alone and ends 30 seconds after the fixture's
            // start time. Both AI buttons of the page depend on that lane.
            runtime.runs().aiModelRuntimeState.modify(
                [](AIModelRuntimeState &state) { state.cooldownUntilEpochByLane[u"chat"_s] = RuntimeFixture::startEpoch() + 30; });
        } else if (block == Block::laneBusy) {
            // The request is admitted and not ended in this test, so its lane is still taken when
            // the page is drawn. An empty return would mean it was not admitted.
            QVERIFY(!runtime.prepare(AIModelRuntimePurpose::quickChat, u"对话"_s).isEmpty());
        }
        if (item != Item::none) {
            // The item is queued but not selected by hand; the expected values below count it as
            // selected all the same.
            model.skillGrowth().skillGrowthQueue.modify([item](SkillGrowthQueue &queue) {
                queue.items.append(growthItem(u"素材"_s, item == Item::candidate ? SkillGrowthStatus::candidate
                                                                                   : SkillGrowthStatus::pendingAI));
            });
        }
        // Built after all the state is in place, so what follows checks the first drawing and not
        // an update.
        SettingsSkillPanel page(model);

        const bool hasPack = packState != Pack::none;
        const bool folder = path == Path::set;
        const bool free = block == Block::none;
        const bool selected = item != Item::none;
        QPushButton *templates = button(page, u"installPromptTemplates"_s);
        QCOMPARE(templates->text(), packState == Pack::withTemplates ? u"模板已齐"_s : u"补齐模板文件"_s);
        QCOMPARE(templates->property("symbol").toString(),
                 packState == Pack::withTemplates ? u"checkmark.circle.fill"_s : u"text.badge.plus"_s);
        // Checking a pack needs a folder and a free lane, refining needs an item and a free lane;
        // publishing and archiving ignore the lane. With a folder, a cooldown and a candidate, for
        // example, reviewScaffold and refineGrowth are off while openScaffoldFolder, publishGrowth
        // and archiveGrowth are on.
        const QList<std::pair<QString, bool>> expected{
            {u"refreshSkills"_s, true},
            {u"addSystemModules"_s, true},
            {u"installPromptTemplates"_s, packState == Pack::withoutTemplates},
            {u"syncBookStyle"_s, true},
            {u"exportStylePackage"_s, true},
            {u"importStylePackage"_s, true},
            {u"openSkillFile"_s, true},
            {u"syncProjectRules"_s, hasPack},
            {u"collect_commonSkill"_s, true},
            {u"collect_projectMemory"_s, true},
            {u"refineGrowth"_s, selected && free},
            {u"publishGrowth"_s, item == Item::candidate},
            {u"archiveGrowth"_s, selected},
            {u"loadInitialModules"_s, true},
            {u"createScaffold"_s, true},
            {u"openScaffoldFolder"_s, folder},
            {u"reviewScaffold"_s, folder && free},
        };
        for (const auto &[name, enabled] : expected)
            QVERIFY2(button(page, name)->isEnabled() == enabled, qPrintable(name));
        // The page is not shown in this test, so isVisible() would be false for any widget;
        // isVisibleTo() tells whether it would show along with the page.
        QCOMPARE(page.findChild<QWidget *>(u"skillSourceSummary"_s)->isVisibleTo(&page), hasPack);
        // The check card's busy mark follows any running request, not a bare lane cooldown.
        QCOMPARE(page.findChild<QProgressBar *>(u"aiRuntimeBusy"_s)->isVisibleTo(&page), block == Block::laneBusy);
        // An icon name that has no picture would leave a bare button, so the list of such names
        // has to be empty.
        QVERIFY(symbolsMissingTheirIcon(page).isEmpty());
    }

    // Bad lists: none, an id naming no pack, two packs with one id.
    void theSelectedPackIsTheFirstWithItsId()
    {
        VaultFixture vault;
        SkillsTopic &skills = vault.model().skills();
        // The page comes first and the lists after it, so each step below reaches the picker as an
        // update.
        SettingsSkillPanel page(vault.model());
        auto *picker = page.findChild<QComboBox *>(u"skillPicker"_s);
        QCOMPARE(picker->count(), 0);
        // Both packs have the same id and only the second has templates, so the state of the
        // templates button tells which of them the page took.
        skills.skills = {pack(u"/p/a/SKILL.md"_s, u"甲"_s), pack(u"/p/a/SKILL.md"_s, u"乙"_s, u"## Norvelle Prompt Templates"_s)};
        skills.selectedSkillID = u"/p/missing/SKILL.md"_s;
        // An id that matches no pack selects no row, and the buttons that act on the selected pack
        // go off instead of falling back to the first one.
        QCOMPARE(picker->currentIndex(), -1);
        QVERIFY(!button(page, u"syncProjectRules"_s)->isEnabled());
        QVERIFY(!button(page, u"installPromptTemplates"_s)->isEnabled());
        skills.selectedSkillID = u"/p/a/SKILL.md"_s;
        QCOMPARE(picker->currentIndex(), 0);
        QCOMPARE(page.findChild<MiddleElidedLabel *>(u"skillSourceSummary"_s)->fullText(), u"外部兼容规则：甲 的说明"_s);
        QVERIFY(button(page, u"installPromptTemplates"_s)->isEnabled()); // the first pack has no templates
    }

    void onlyTheWritersChoiceSelectsAPack()
    {
        VaultFixture vault;
        SkillsTopic &skills = vault.model().skills();
        skills.skills = {pack(vault.path(u"skills/a/SKILL.md"_s), u"甲"_s), pack(vault.path(u"skills/b/SKILL.md"_s), u"乙"_s)};
        skills.selectedSkillID = skills.skills().constFirst().id;
        int selections = 0;
        // The signal passes the address of the property that changed. Selecting a pack through the
        // picker writes skillStatus once, so counting those changes counts selections made by the
        // page.
        connect(&skills, &Topic::changed, this, [&](const PublishedBase *property) {
            if (property == &skills.skillStatus)
                ++selections;
        });
        SettingsSkillPanel page(vault.model());
        auto *picker = page.findChild<QComboBox *>(u"skillPicker"_s);
        // The list grows and the selection moves from the model's side. The picker has to follow
        // to index 2 without treating its own move as a choice, otherwise the count below would
        // not be 0.
        skills.skills = skills.skills() + QList{pack(vault.path(u"skills/c/SKILL.md"_s), u"丙"_s)};
        skills.selectedSkillID = skills.skills().constLast().id;
        QCOMPARE(picker->count(), 3);
        QCOMPARE(picker->currentIndex(), 2);
        QCOMPARE(selections, 0);

        // Qt emits activated() for a choice by the user and not when code sets the index, so
        // emitting it acts as the writer's pick.
        Q_EMIT picker->activated(1);
        QCOMPARE(selections, 1);
        QCOMPARE(skills.selectedSkillID(), skills.skills().at(1).id);
        QCOMPARE(picker->currentIndex(), 1);
    }

    // A status line or a selection redraws its own card only: no picker is refilled.
    void aChangeTouchesOnlyItsCard()
    {
        VaultFixture vault;
        SkillsTopic &skills = vault.model().skills();
        skills.skills = {pack(vault.path(u"skills/a/SKILL.md"_s), u"甲"_s), pack(vault.path(u"skills/b/SKILL.md"_s), u"乙"_s)};
        SettingsSkillPanel page(vault.model());
        auto *packs = page.findChild<QComboBox *>(u"skillPicker"_s);
        auto *growth = page.findChild<QComboBox *>(u"growthPicker"_s);
        // Refilling a picker inserts rows into its model, so a count of 0 shows that the rows were
        // left alone.
        QSignalSpy packRows(packs->model(), &QAbstractItemModel::rowsInserted);
        QSignalSpy growthRows(growth->model(), &QAbstractItemModel::rowsInserted);
        auto *detail = page.findChild<QLabel *>(u"growthDetail"_s);
        const QString detailText = detail->text();
        // These four changes belong to different cards: the current pack, the templates and the
        // growth queue.
        skills.skillStatus = u"已加载：乙"_s;
        skills.selectedSkillID = skills.skills().at(1).id;
        skills.skillScaffoldStatus = u"已生成规则包模板：x"_s;
        vault.model().skillGrowth().skillGrowthStatus = u"暂无成长待办"_s;
        QCOMPARE(packRows.count(), 0);
        QCOMPARE(growthRows.count(), 0);
        // The selection moved to the second row although no row was inserted: the index alone was
        // changed.
        QCOMPARE(packs->currentIndex(), 1);
        QCOMPARE(page.findChild<MiddleElidedLabel *>(u"skillStatus"_s)->fullText(), u"已加载：乙"_s);
        QCOMPARE(detail->text(), detailText);
    }

    void theGrowthPickerRefreshesOnlyOnAChange()
    {
        VaultFixture vault;
        SkillGrowthTopic &growth = vault.model().skillGrowth();
        growth.skillGrowthQueue.modify([](SkillGrowthQueue &queue) {
            queue.items = {growthItem(u"一"_s, SkillGrowthStatus::pendingAI), growthItem(u"二"_s, SkillGrowthStatus::candidate)};
        });
        int refreshes = 0;
        // Choosing an item rewrites the candidate status, so its changes show how often the page
        // refreshed the queue's state.
        connect(&growth, &Topic::changed, this, [&](const PublishedBase *property) {
            if (property == &growth.skillGrowthCandidateStatus)
                ++refreshes;
        });
        SettingsSkillPanel page(vault.model());
        auto *picker = page.findChild<QComboBox *>(u"growthPicker"_s);
        QCOMPARE(picker->count(), 2);
        // The row text is made of destination, status and title, in that order.
        QCOMPARE(picker->itemText(1), u"本书风格 · 候选待发布 · 二"_s);
        // Building the page and filling the picker must not count as a choice; the count goes to 1
        // only after the pick below.
        QCOMPARE(refreshes, 0);
        Q_EMIT picker->activated(1);
        QCOMPARE(refreshes, 1);
        QCOMPARE(growth.selectedSkillGrowthItemID(), growth.skillGrowthQueue().items.at(1).id);
        // Two items are queued but just one is a candidate, so the count in the text is 1.
        QCOMPARE(growth.skillGrowthCandidateStatus(), u"1 条候选等待加入 Skills 成长"_s);
        QVERIFY(button(page, u"publishGrowth"_s)->isEnabled());
    }

    void aRefreshReloadsOnlyWhileThePageShows_data()
    {
        QTest::addColumn<int>("interruption");
        QTest::addColumn<QString>("before"); // the line the announcement replaced
        // The number picks what happens between the click and the delayed step; 0 leaves the page
        // alone.
        QTest::newRow("still showing") << 0 << u"已加载：旧的"_s;
        QTest::newRow("settings closed") << 1 << u"已加载：旧的"_s;
        QTest::newRow("another page") << 2 << u"已加载：旧的"_s;
        QTest::newRow("workspace transition") << 3 << u"已加载：旧的"_s;
        // With no earlier line there is still an announcement to take back, and the status has to
        // become empty again.
        QTest::newRow("settings closed, no line before") << 1 << QString();
        QTest::newRow("workspace transition, no line before") << 3 << QString();
    }

    void aRefreshReloadsOnlyWhileThePageShows()
    {
        QFETCH(int, interruption);
        QFETCH(QString, before);
        VaultFixture vault;
        AppModel &model = vault.model();
        SkillsTopic &skills = model.skills();
        skills.skillStatus = before;
        ManualTimers timers;
        SettingsSkillPanel page(model);
        // Has to be in place before the click, which is when the page schedules its delayed step.
        page.setDelayedCall(timers.hook());
        // The delayed step loads only if the settings workspace is still open on this page, so the
        // model has to say so first.
        openSettingsPageForTest(model, SettingsPage::personalization);
        button(page, u"refreshSkills"_s)->click();
        QCOMPARE(skills.skillStatus(), u"正在刷新规则包列表..."_s);
        // The click itself only announces the refresh and schedules one step 80 ms later; loading
        // happens in that step.
        QCOMPARE(timers.calls.size(), 1);
        QCOMPARE(timers.calls.constFirst().delay, std::chrono::milliseconds(80));
        // Each case changes one thing after the click: the workspace closes, another page is
        // chosen, or the transition counter moves on. The visible page is the same in the last
        // case, so the counter alone has to stop the load.
        if (interruption == 1)
            model.shell().isSettingsWorkspaceVisible = false;
        else if (interruption == 2)
            model.shell().settingsWorkspacePage = SettingsPage::ai;
        else if (interruption == 3)
            ++model.editor().workspaceTransitionGeneration;
        timers.runAll();
        if (interruption == 0) {
            // The old line starts with the same words as a fresh one, so the prefix alone would
            // not prove a reload; the text has to differ as well.
            QVERIFY2(skills.skillStatus().startsWith(u"已加载："_s) && skills.skillStatus() != before,
                     qPrintable(skills.skillStatus()));
            QVERIFY(!skills.skills().isEmpty()); // the two app-managed packs
            // Again with nothing changed on disk (the first loads store the
            // recovered selection, which the signature reads): the
            // announcement gives way to what is loaded.
            skills.loadSkills();
            // Equal signatures mean the next refresh finds nothing new to load. Even then the
            // status must return to the loaded line and not stay on the announcement.
            QCOMPARE(skills.currentSkillsLoadSignature(), skills.skillsLoadSignature);
            const QString loaded = skills.skillStatus();
            button(page, u"refreshSkills"_s)->click();
            QCOMPARE(skills.skillStatus(), u"正在刷新规则包列表..."_s);
            timers.runAll();
            QCOMPARE(skills.skillStatus(), loaded);
        } else {
            // An interrupted refresh puts the earlier line back and leaves the list of packs
            // empty.
            QCOMPARE(skills.skillStatus(), before);
            QVERIFY(skills.skills().isEmpty());
        }
    }

    void aCooldownsEndEnablesBothAIButtons()
    {
        RuntimeFixture runtime;
        AppModel &model = runtime.vault.model();
        model.skills().generatedSkillDirectoryPath = runtime.vault.path(u"pack"_s);
        model.skillGrowth().skillGrowthQueue.modify(
            [](SkillGrowthQueue &queue) { queue.items = {growthItem(u"一"_s, SkillGrowthStatus::pendingAI)}; });
        ManualTimers timers;
        SettingsSkillPanel page(model);
        page.setDelayedCall(timers.hook());
        // Checked before the cooldown is set, so the change to disabled further down is known to
        // come from the cooldown.
        QVERIFY(button(page, u"refineGrowth"_s)->isEnabled());
        runtime.runs().aiModelRuntimeState.modify(
            [](AIModelRuntimeState &state) { state.cooldownUntilEpochByLane[u"chat"_s] = RuntimeFixture::startEpoch() + 30; });
        QVERIFY(!button(page, u"refineGrowth"_s)->isEnabled());
        QVERIFY(!button(page, u"reviewScaffold"_s)->isEnabled());
        // Two steps are waiting, as many as there are AI buttons locked by the cooldown. Each
        // waits 30,000 ms, the whole time from the fixture's start to the cooldown's end.
        QCOMPARE(timers.calls.size(), 2);
        for (const ManualTimers::Call &call : std::as_const(timers.calls))
            QCOMPARE(call.delay, std::chrono::milliseconds(30000));
        // The clock moves before the steps run, because they look at the time again. Thirty
        // seconds land exactly on the end of the cooldown, which already counts as over.
        runtime.advance(30);
        timers.runAll();
        QVERIFY(button(page, u"refineGrowth"_s)->isEnabled());
        QVERIFY(button(page, u"reviewScaffold"_s)->isEnabled());
        // Once the cooldown is over no further step is scheduled, so the page does not keep
        // polling.
        QVERIFY(timers.calls.isEmpty());
    }

    void theRuleLayerTiles_data()
    {
        // The layer is the index of the tile and the situation picks the set-up within that layer.
        // Tile 0 has no row of its own since it is checked as lit in each of them.
        QTest::addColumn<int>("layer");
        QTest::addColumn<int>("situation");
        QTest::addColumn<bool>("lit");
        QTest::addColumn<QString>("detail");
        QTest::newRow("an app pack selected, no book pack") << 1 << 0 << false << u"本书规则 + 本书风格"_s;
        QTest::newRow("the style pack only") << 1 << 1 << true << u"本书风格"_s;
        QTest::newRow("empty story bible") << 2 << 0 << false << u"本书记忆、伏笔、关系、时间线"_s;
        QTest::newRow("one story bible item") << 2 << 1 << true << u"本书记忆、伏笔、关系、时间线"_s;
        QTest::newRow("nothing open") << 3 << 0 << false << u"当前文件/选区/提示"_s;
        QTest::newRow("a file without chapter") << 3 << 1 << true << u"当前文件/选区/提示"_s;
        QTest::newRow("a chapter without file") << 3 << 2 << true << chapterContext().chapterDisplayLabel();
    }

    void theRuleLayerTiles()
    {
        QFETCH(int, layer);
        QFETCH(int, situation);
        QFETCH(bool, lit);
        QFETCH(QString, detail);
        VaultFixture vault;
        AppModel &model = vault.model();
        if (layer == 1) {
            // This pack lies in the application's own folder and not in the vault, so by itself it
            // leaves the book's tile dark.
            const QString appPack = SkillsTopic::appManagedSkillsFolder() + u"/norvelle-deai-core/SKILL.md"_s;
            QList<SkillProfile> packs{pack(appPack, u"去 AI 核心"_s)};
            if (situation == 1) {
                vault.write(u"skills/norvelle-user-style/SKILL.md"_s, "# 本书风格");
                SkillProfile style = pack(vault.path(u"skills/norvelle-user-style/SKILL.md"_s), u"本书风格"_s);
                // The profile's name is set to the folder's name, unlike the other packs, whose
                // name is the same as their title.
                style.name = u"norvelle-user-style"_s;
                packs.append(style);
            }
            model.skills().skills = packs;
            // The application's pack stays selected in both situations. The book's tile is
            // therefore lit by a pack being in the list, not by its selection.
            model.skills().selectedSkillID = appPack;
        } else if (layer == 2 && situation == 1) {
            // A default item with no content is enough to light the tile.
            model.novelSettings().novelSettings.modify([](NovelSettingsStore &store) { store.items.append(NovelSettingItem{}); });
        } else if (layer == 3 && situation == 1) {
            model.editor().selectedURL = vault.path(u"notes.md"_s);
        } else if (layer == 3 && situation == 2) {
            model.chapters().currentChapterContext = chapterContext();
        }
        SettingsSkillPanel page(model);
        auto *card = page.findChild<RuleLayersCard *>();
        QVERIFY(card->tile(0)->isActive());
        QCOMPARE(card->tile(layer)->isActive(), lit);
        QCOMPARE(card->tile(layer)->detail(), detail);
    }

    void theGrowthStrip_data()
    {
        QTest::addColumn<QList<SkillGrowthStatus>>("queue");
        QTest::addColumn<bool>("staleSelection");
        // One flag for each of the four steps of the strip, in order.
        QTest::addColumn<QList<bool>>("lit");
        QTest::newRow("empty queue") << QList<SkillGrowthStatus>{} << false << QList<bool>{true, false, false, false};
        QTest::newRow("only done items") << QList{SkillGrowthStatus::published, SkillGrowthStatus::archived} << false
                                         << QList<bool>{true, false, false, false};
        // A waiting item lights the first two steps, while a candidate in the next row lights the
        // third alone.
        QTest::newRow("waiting for AI") << QList{SkillGrowthStatus::pendingAI} << false
                                        << QList<bool>{true, true, false, false};
        QTest::newRow("a candidate") << QList{SkillGrowthStatus::candidate} << false
                                     << QList<bool>{false, false, true, false};
        // The selected item is already archived, so the strip falls back to the first one not
        // finished. That is the candidate in second place, not the waiting item behind it, which
        // gives the same lights as the plain candidate row.
        QTest::newRow("a stale selection shows the first pending")
            << QList{SkillGrowthStatus::archived, SkillGrowthStatus::candidate, SkillGrowthStatus::pendingAI} << true
            << QList<bool>{false, false, true, false};
    }

    void theGrowthStrip()
    {
        QFETCH(QList<SkillGrowthStatus>, queue);
        QFETCH(bool, staleSelection);
        QFETCH(QList<bool>, lit);
        VaultFixture vault;
        SkillGrowthTopic &growth = vault.model().skillGrowth();
        growth.skillGrowthQueue.modify([&queue](SkillGrowthQueue &store) {
            for (SkillGrowthStatus status : queue)
                store.items.append(growthItem(u"素材"_s, status));
        });
        // The first item of that row is the archived one, so its id is valid but no longer names
        // anything to work on.
        if (staleSelection)
            growth.selectedSkillGrowthItemID = growth.skillGrowthQueue().items.constFirst().id;
        SettingsSkillPanel page(vault.model());
        QCOMPARE(page.findChild<SkillGrowthProgressStrip *>()->litSteps(), lit);
        auto *picker = page.findChild<QComboBox *>(u"growthPicker"_s);
        // The first step lit without the second is the pattern for a queue with nothing left to
        // do. The picker then holds a single placeholder row, not none.
        if (lit.at(0) && !lit.at(1)) {
            QCOMPARE(picker->count(), 1);
            QCOMPARE(picker->itemText(0), u"暂无待处理"_s);
            QCOMPARE(page.findChild<QLabel *>(u"growthDetail"_s)->text(),
                     u"暂无待处理内容。自动成长遵循：先收集证据，再由 AI 提炼候选，最后确认加入 Skills 成长。"_s);
        } else {
            QVERIFY(page.findChild<QLabel *>(u"growthDetail"_s)->text().startsWith(u"目标：本书风格\n状态："_s));
        }
    }

    // The rules page shows what the review feedback has recorded, from the
    // store the vault's open loaded, and follows a later change.
    void theOptimizerStatusShowsOnTheGrowthCard()
    {
        VaultFixture vault;
        SkillGrowthTopic &growth = vault.model().skillGrowth();
        growth.loadSkillOptimizer();
        SettingsSkillPanel page(vault.model());
        auto *status = page.findChild<QLabel *>(u"skillOptimizerStatus"_s);
        QVERIFY(status);
        QCOMPARE(status->text(), growth.skillOptimizerStatus());
        // The comparison above would also hold if both sides still had the text from before
        // loading, so that text is ruled out here.
        QVERIFY(status->text() != u"未加载 Skill Optimizer"_s);
        // Changed with the page already open, which shows that the label follows the topic and was
        // not filled just once.
        growth.skillOptimizerStatus = u"Skill Optimizer：3 条已通过门控"_s;
        QCOMPARE(status->text(), u"Skill Optimizer：3 条已通过门控"_s);
    }

    // "同步本书风格" writes what is missing, copies what changed and nothing else.
    void syncingTheBookStyleFromItsButton()
    {
        VaultFixture vault;
        AppModel &model = vault.model();
        model.vault().loadProjectMetadata();
        const QString pack = u"skills/shu-gao-user-style/"_s;
        // The pack already has a SKILL.md with the writer's own wording. The sync has to keep it
        // to the byte while filling in the files around it.
        const QString own = u"---\nname: shu-gao-user-style\ndescription: 我的风格\n---\n\n# 我的风格\n"_s;
        vault.writeText(pack + u"SKILL.md"_s, own);
        SettingsSkillPanel page(model);
        auto *status = page.findChild<QLabel *>(u"personalStyleStatus"_s);
        button(page, u"syncBookStyle"_s)->click();
        QCOMPARE(status->text(), u"本书风格与去 AI 化规则已同步"_s);
        QStringList files;
        // Three style files are created in the vault and copied into the pack under the same
        // names. Together with the samples file and SKILL.md that makes 3 x 2 + 2 = 8 paths whose
        // times are checked later.
        for (const QString &name : {u"用户写作风格.md"_s, u"去AI化规则.md"_s, u"长文风格与逻辑.md"_s}) {
            files << u"00_大纲与设定/"_s + name << pack + name;
            QCOMPARE(vault.read(pack + name), vault.read(u"00_大纲与设定/"_s + name));
        }
        files << pack + u"用户写作风格样本.md"_s << pack + u"SKILL.md"_s;
        // No sample was recorded here, so the pack gets a samples file with nothing but its
        // heading.
        QCOMPARE(vault.read(pack + u"用户写作风格样本.md"_s), QByteArray("# 用户写作风格样本\n"));
        QCOMPARE(vault.read(pack + u"SKILL.md"_s), own.toUtf8());
        QVERIFY(vault.treeHolds(u"用户写作风格.md"_s));

        // Times set back show any rewrite of a second sync.
        const timespec past{1'600'000'000, 0};
        for (const QString &file : files)
            QVERIFY(setModifiedTime(vault.path(file), past));
        // Cleared so that the same sentence after the second click proves that the sync ran and
        // reported again.
        model.skills().personalStyleStatus = QString();
        button(page, u"syncBookStyle"_s)->click();
        QCOMPARE(status->text(), u"本书风格与去 AI 化规则已同步"_s);
        for (const QString &file : files)
            QCOMPARE(modifiedTimeOf(vault.path(file)).tv_sec, past.tv_sec);

        // The writer's edit of a style file reaches the pack; the pack's own SKILL.md stays.
        vault.writeText(u"00_大纲与设定/用户写作风格.md"_s, u"# 用户写作风格\n\n- 对白先于解释。\n"_s);
        button(page, u"syncBookStyle"_s)->click();
        QCOMPARE(vault.read(pack + u"用户写作风格.md"_s), QByteArray("# 用户写作风格\n\n- 对白先于解释。\n"));
        QCOMPARE(vault.read(pack + u"SKILL.md"_s), own.toUtf8());
        // One file changed and was copied, while its neighbour still has the old time: the
        // decision to copy is made file by file.
        QCOMPARE(modifiedTimeOf(vault.path(pack + u"去AI化规则.md"_s)).tv_sec, past.tv_sec);
    }

    // Each collect button of the growth card judges the open file by its
    // destination's gate before anything is queued.
    void collectingUnderTheGate_data()
    {
        QTest::addColumn<SkillGrowthDestination>("destination");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("status");
        using D = SkillGrowthDestination;
        const QString style = u"本书风格和去 AI 规则不要从未定稿正文直接学习；请先确认定稿，或使用人工版本对比。"_s;
        const QString rules = u"本书规则只从稳定来源收集：主纲要、Story Bible、项目规则文件或已定稿章节。"_s;
        const QString memory = u"本书记忆只从已定稿章节、Story Bible、主纲要或已确认资料收集。请先确认定稿。"_s;
        const QString shortText = u"当前编辑区内容太少，暂不收集"_s;
        const QStringList files{u"none"_s, u"00_大纲与设定/人物.md"_s, u"01_正文卷/第1章_雨夜.md"_s,
                                u"01_正文卷/第2章_定稿.md"_s, u"skills/x/SKILL.md"_s, u"outside"_s};
        // Five destinations times six files give 30 rows, with the expected answer worked out by
        // the rules below.
        for (const D destination : {D::commonSkill, D::personalStyle, D::deAIRules, D::projectSkill, D::projectMemory}) {
            const QString queued = u"已加入待提炼队列："_s + rawValue(destination);
            for (const QString &file : files) {
                const bool draft = file.contains(u"雨夜"_s);
                // Stable means a vault file other than the draft chapter. An outside file is not
                // stable, but it is not a draft either, so the style destinations accept it.
                const bool stable = file != u"none"_s && file != u"outside"_s && !draft;
                QString status = queued;
                // The order of these cases matters. With nothing open, the project rules and the
                // memory answer with their own refusal, because the gate comes before the look at
                // the length; the other three destinations let it through and end at the message
                // about too little text.
                if ((destination == D::personalStyle || destination == D::deAIRules) && draft)
                    status = style;
                else if (destination == D::projectSkill && !stable)
                    status = rules;
                else if (destination == D::projectMemory && !stable)
                    status = memory;
                else if (file == u"none"_s)
                    status = shortText; // nothing open: the editor holds no text
                QTest::addRow("%s %s", qPrintable(rawValue(destination)), qPrintable(file))
                    << destination << file << status;
            }
        }
    }

    void collectingUnderTheGate()
    {
        QFETCH(SkillGrowthDestination, destination);
        QFETCH(QString, file);
        QFETCH(QString, status);
        VaultFixture vault;
        AppModel &model = vault.model();
        vault.makeFolder(u"01_正文卷"_s);
        // Chapter 2 gets a handover note and chapter 1 gets none. Both chapter files are given the
        // same text, so it is not the content that makes one count as final and the other as a
        // draft.
        vault.writeText(u"01_正文卷/第2章_定稿_交接记录.md"_s, u"# 第2章交接\n\n定稿交接：作者已确认。"_s);
        // Long enough to pass the check on length, so a refusal in a row with an open file comes
        // from the gate.
        const QString text = u"雨停以后，她把伞靠在门边，没有回头，只听见楼道里的灯一盏一盏熄灭。"_s;
        QTemporaryDir elsewhere;
        if (file == u"outside"_s) {
            const QString path = elsewhere.filePath(u"别处.md"_s);
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(text.toUtf8());
            out.close();
            // Opened by its full path through the editor, since openDocument() of the fixture is
            // given paths within the vault.
            QVERIFY(model.editor().openFile(path));
        } else if (file != u"none"_s) {
            QVERIFY(vault.openDocument(file, text));
        }
        SettingsSkillPanel page(model);
        const QMap<SkillGrowthDestination, QString> buttons{{SkillGrowthDestination::commonSkill, u"commonSkill"_s},
                                                            {SkillGrowthDestination::personalStyle, u"personalStyle"_s},
                                                            {SkillGrowthDestination::deAIRules, u"deAIRules"_s},
                                                            {SkillGrowthDestination::projectSkill, u"projectSkill"_s},
                                                            {SkillGrowthDestination::projectMemory, u"projectMemory"_s}};
        button(page, u"collect_"_s + buttons.value(destination))->click();
        // Every row checks the status; a refused one then stops after showing that the queue is
        // still empty.
        QCOMPARE(model.skillGrowth().skillGrowthStatus(), status);
        const bool queued = status.startsWith(u"已加入待提炼队列："_s);
        QCOMPARE(model.skillGrowth().skillGrowthQueue().items.size(), queued ? 1 : 0);
        if (!queued)
            return;
        // The queued item holds the editor's text unchanged and waits for the AI, and the picker
        // has moved to it without a choice by the writer.
        const SkillGrowthItem &item = model.skillGrowth().skillGrowthQueue().items.constFirst();
        QCOMPARE(item.status, SkillGrowthStatus::pendingAI);
        QCOMPARE(item.content, text);
        QCOMPARE(page.findChild<QComboBox *>(u"growthPicker"_s)->currentText(),
                 SkillGrowthTopic::skillGrowthItemLabel(item));
    }

    // Each button of the style and rules rows reaches its action: the two
    // package buttons ask their file panel (cancelled: nothing changes), the
    // rules sync writes the index block into the selected pack.
    void theStyleAndRuleButtonsReachTheirActions_data()
    {
        QTest::addColumn<QString>("buttonName");
        QTest::addColumn<QString>("panelTitle"); // empty: no panel
        QTest::addColumn<QString>("statusName");
        QTest::addColumn<QString>("status");
        QTest::newRow("export style") << u"exportStylePackage"_s << u"导出 Norvelle 本书风格包"_s
                                      << u"personalStyleStatus"_s << u"原状态"_s;
        QTest::newRow("import style") << u"importStylePackage"_s << u"导入 Norvelle 本书风格包"_s
                                      << u"personalStyleStatus"_s << u"原状态"_s;
        QTest::newRow("project rules") << u"syncProjectRules"_s << QString() << u"skillStatus"_s
                                       << u"项目规则索引已同步到当前规则包"_s;
    }

    void theStyleAndRuleButtonsReachTheirActions()
    {
        QFETCH(QString, buttonName);
        QFETCH(QString, panelTitle);
        QFETCH(QString, statusName);
        QFETCH(QString, status);
        VaultFixture vault;
        AppModel &model = vault.model();
        // The rules sync writes into this file, so it has to exist on disk and not just in the
        // list of profiles.
        vault.write(u"skills/a/SKILL.md"_s, "# 规则");
        model.skills().skills = {pack(vault.path(u"skills/a/SKILL.md"_s), u"甲"_s)};
        model.skills().selectedSkillID = model.skills().skills().constFirst().id;
        // A known text, so that a cancelled panel can be seen to leave the status alone.
        model.skills().personalStyleStatus = u"原状态"_s;
        // The answers are laid down before the click, because the panel is asked while the click
        // is handled.
        vault.prompt().answerSave(std::nullopt);
        vault.prompt().answerOpen(std::nullopt);
        SettingsSkillPanel page(model);
        button(page, buttonName)->click();
        auto *label = page.findChild<QLabel *>(statusName);
        // The two status names may belong to different kinds of label. An eliding one may show a
        // shortened text, so its full text is compared; for a plain label the cast gives null and
        // text() is used.
        const auto *elided = qobject_cast<MiddleElidedLabel *>(label);
        QCOMPARE(elided ? elided->fullText() : label->text(), status);
        QStringList titles;
        // Titles of both kinds go into one list, so the comparison also shows that exactly one
        // panel was asked, or none for the rules sync.
        for (const auto &panel : vault.prompt().savePanels())
            titles.append(panel.title);
        for (const auto &panel : vault.prompt().openPanels())
            titles.append(panel.title);
        QCOMPARE(titles, panelTitle.isEmpty() ? QStringList() : QStringList{panelTitle});
        const QByteArray sheet = vault.read(u"skills/a/SKILL.md"_s);
        // The marker may appear in the file only in the row without a panel; export and import
        // must not touch the selected pack.
        QCOMPARE(sheet.contains("<!-- norvelle-project-rules:start -->"), panelTitle.isEmpty());
    }

    void theModuleLibrary()
    {
        VaultFixture vault;
        SkillsTopic &skills = vault.model().skills();
        SettingsSkillPanel page(vault.model());
        page.resize(800, 900);
        page.show();
        auto *row = page.findChild<QPushButton *>(u"moduleRow_revise_prompt"_s);
        const QSet<QString> before = skills.selectedSystemSkillModuleIDs();
        // This module starts out ticked, which is what makes the first click take it out of the
        // set.
        QVERIFY(row->property("ticked").toBool());
        const QString status = skills.skillScaffoldStatus();
        row->click();
        QVERIFY(!skills.selectedSystemSkillModuleIDs().contains(u"revise_prompt"_s));
        QVERIFY(!row->property("ticked").toBool());
        // The second click has to bring back exactly the set from the start, and neither click may
        // write a status line.
        row->click();
        QCOMPARE(skills.selectedSystemSkillModuleIDs(), before);
        QCOMPARE(skills.skillScaffoldStatus(), status);

        button(page, u"clearModules"_s)->click();
        QVERIFY(skills.selectedSystemSkillModuleIDs().isEmpty());
        QCOMPARE(skills.skillScaffoldStatus(), u"已清空系统模块勾选"_s);
        QCOMPARE(page.findChild<MiddleElidedLabel *>(u"skillScaffoldStatus"_s)->fullText(), u"已清空系统模块勾选"_s);
        for (QPushButton *each : page.findChildren<QPushButton *>(QRegularExpression(u"^moduleRow_"_s)))
            QVERIFY(!each->property("ticked").toBool());
        // With no module ticked, creating a pack stops with a hint in the status line.
        button(page, u"createScaffold"_s)->click();
        QCOMPARE(skills.skillScaffoldStatus(), u"请至少勾选一个系统模块"_s);

        // A different file name is set first to show that loading the recommended modules resets
        // it too, not just the ticks.
        skills.newSkillWorkflowFileName = u"别的.md"_s;
        button(page, u"loadRecommendedModules"_s)->click();
        // The set and the rows both count 20, so the recommendation covers every module on the
        // page. A module added to the library changes both numbers.
        QCOMPARE(skills.selectedSystemSkillModuleIDs().size(), 20);
        QCOMPARE(page.findChildren<QPushButton *>(QRegularExpression(u"^moduleRow_"_s)).size(), 20);
        for (QPushButton *each : page.findChildren<QPushButton *>(QRegularExpression(u"^moduleRow_"_s)))
            QVERIFY(each->property("ticked").toBool());
        QCOMPARE(skills.newSkillWorkflowFileName(), u"工作流.md"_s);
        QCOMPARE(skills.skillScaffoldStatus(), u"已装载系统初始模块"_s);
    }

    void buttonGroupsStackOnlyBelowTheirWidth()
    {
        VaultFixture vault;
        SettingsSkillPanel page(vault.model());
        page.resize(900, 800);
        page.show();
        const QList<NORVELLEAdaptiveButtonGroup *> groups = page.findChildren<NORVELLEAdaptiveButtonGroup *>();
        // The number guards the loop below: a group that is missing from the page would otherwise
        // just not be tested.
        QCOMPARE(groups.size(), 6);
        for (NORVELLEAdaptiveButtonGroup *group : groups) {
            int fitting = 0;
            const QList<QAbstractButton *> buttons = group->findChildren<QAbstractButton *>();
            for (const QAbstractButton *each : buttons)
                fitting += each->sizeHint().width();
            // Adds a gap of 8 pixels between neighbours. Three buttons of 100 pixels need 300 + 2
            // x 8 = 316: at 316 they stand in a row, at 315 they stack.
            fitting += 8 * int(buttons.size() - 1);
            // The group is resized directly and not through the page, so the width is exact and
            // the layout around it plays no part.
            group->resize(fitting, 40);
            QVERIFY2(group->isRow(), qPrintable(group->objectName()));
            group->resize(fitting - 1, 40);
            QVERIFY2(!group->isRow(), qPrintable(group->objectName()));
        }
    }

    void gridsFallToFewerColumns_data()
    {
        QTest::addColumn<QString>("grid");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        // Four tiles of at least 170 pixels with three gaps of 8 need 680 + 24 = 704, so one pixel
        // less drops a column. For the chips it is 4 x 108 + 24 = 456.
        QTest::newRow("tiles at 704") << u"ruleLayerGrid"_s << 704 << 4;
        QTest::newRow("tiles at 703") << u"ruleLayerGrid"_s << 703 << 3;
        // Narrower than a single tile's minimum. There is still one column, and the tile shrinks
        // to the width it gets.
        QTest::newRow("tiles at 169") << u"ruleLayerGrid"_s << 169 << 1;
        QTest::newRow("chips at 456") << u"growthProgressStrip"_s << 456 << 4;
        QTest::newRow("chips at 455") << u"growthProgressStrip"_s << 455 << 3;
    }

    void gridsFallToFewerColumns()
    {
        QFETCH(QString, grid);
        QFETCH(int, width);
        QFETCH(int, columns);
        VaultFixture vault;
        SettingsSkillPanel page(vault.model());
        auto *container = page.findChild<QWidget *>(grid);
        auto *layout = static_cast<AdaptiveGridLayout *>(container->layout());
        // The layout is placed by hand at the given width and the height it asks for, so the page
        // need not be shown.
        layout->setGeometry(QRect(0, 0, width, layout->heightForWidth(width)));
        QSet<int> lefts;
        QList<int> tops;
        for (int i = 0; i < layout->count(); ++i) {
            const QRect cell = layout->itemAt(i)->geometry();
            // Cells of one column share their left edge, so the number of different edges is the
            // number of columns really used.
            lefts.insert(cell.left());
            // QRect::right() is left + width - 1, so a cell that ends at the container's edge
            // still passes.
            QVERIFY(cell.right() < width);
            // The smaller of the two widths applies, which covers the row where the container is
            // narrower than one tile.
            QVERIFY(cell.width() >= qMin(width, grid == u"ruleLayerGrid"_s ? 170 : 108));
            tops.append(cell.top());
        }
        QCOMPARE(lefts.size(), columns);
        QCOMPARE(layout->columnCount(width), columns);
        QVERIFY(std::is_sorted(tops.cbegin(), tops.cend())); // step order, row by row
    }

    void aNarrowWindowStacksAndElides()
    {
        VaultFixture vault;
        AppModel &model = vault.model();
        // Long texts are put in every place that could force the page wider than the window.
        const QString longStatus = QString(2000, u'长');
        model.skills().skillStatus = longStatus;
        model.skills().skillScaffoldStatus = longStatus;
        model.skillGrowth().skillGrowthStatus = longStatus;
        model.skills().skills = {pack(vault.path(u"skills/a/SKILL.md"_s), QString(300, u'名'))};
        model.skills().selectedSkillID = model.skills().skills().constFirst().id;
        model.skills().skillReviewResult = QString(2000, u'检');
        SettingsSkillPanel page(model);
        page.resize(360, 700);
        page.show();
        // Sizes are read below, so the window has to be exposed and the pending layout events
        // handled first.
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QApplication::processEvents();
        auto *scroll = page.findChild<QScrollArea *>();
        // Nothing may need sideways scrolling, so the content has to be no wider than the visible
        // area.
        QVERIFY(!scroll->horizontalScrollBar()->isVisible());
        QVERIFY(scroll->widget()->width() <= scroll->viewport()->width());
        for (auto *header : page.findChildren<AdaptiveHeader *>(QRegularExpression(u"^(currentRulePack|skillGrowth|rulePackTemplate)Header$"_s)))
            QVERIFY2(!header->isRow(), qPrintable(header->objectName()));
        for (auto *group : page.findChildren<NORVELLEAdaptiveButtonGroup *>(
                 QRegularExpression(u"^(templateButtons|collectButtons|rulePackTemplateButtons)$"_s)))
            QVERIFY2(!group->isRow(), qPrintable(group->objectName()));
        // The tiles fall to one column; the narrower step chips wrap onto two rows.
        auto *tiles = static_cast<AdaptiveGridLayout *>(page.findChild<QWidget *>(u"ruleLayerGrid"_s)->layout());
        // Two tiles would need 2 x 170 + 8 = 348 pixels, more than the page leaves at this width.
        // Two chips need 2 x 108 + 8 = 224 and fit, three would need 340.
        QCOMPARE(tiles->columnCount(tiles->geometry().width()), 1);
        auto *chips = static_cast<AdaptiveGridLayout *>(page.findChild<QWidget *>(u"growthProgressStrip"_s)->layout());
        QCOMPARE(chips->columnCount(chips->geometry().width()), 2);
        auto *status = page.findChild<MiddleElidedLabel *>(u"skillStatus"_s);
        // The shortened label keeps the whole text in its tooltip, so nothing is lost to the
        // reader.
        QCOMPARE(status->toolTip(), longStatus);
        // Less than two lines high means that the long text was shortened and not wrapped.
        QVERIFY(status->height() < 2 * status->fontMetrics().lineSpacing());
        QVERIFY(status->geometry().right() <= status->parentWidget()->width());
        for (auto *card : page.findChildren<SurfaceFrame *>(QRegularExpression(u"Card$"_s)))
            QVERIFY2(card->width() <= scroll->viewport()->width(), qPrintable(card->objectName()));
        // Every wrapped text gets the height its width asks: no line is cut off.
        for (auto *label : page.findChildren<WrappedLabel *>()) {
            QVERIFY2(label->height() >= label->heightForWidth(label->width()), qPrintable(label->objectName()));
            QVERIFY2(label->width() <= label->parentWidget()->width(), qPrintable(label->objectName()));
        }
        // The result and detail boxes wrap, and their text is selectable under the pointer.
        for (const QString &name : {u"skillReviewResult"_s, u"growthDetail"_s, u"skillSourceSummary"_s}) {
            auto *box = page.findChild<QLabel *>(name);
            QVERIFY2(box->wordWrap(), qPrintable(name));
            // The pointer's position in a test run is not known, so the enter event is sent by
            // hand before the flag is read.
            QEvent enter(QEvent::Enter);
            QApplication::sendEvent(box, &enter);
            QVERIFY2(box->textInteractionFlags() & Qt::TextSelectableByMouse, qPrintable(name));
        }
    }

    void aWrappedLabelMeasuresAgainAfterAChange_data()
    {
        QTest::addColumn<int>("change");
        QTest::newRow("text") << 0;
        QTest::newRow("font") << 1;
        QTest::newRow("margin") << 2;
        QTest::newRow("indent") << 3;
    }

    void aWrappedLabelMeasuresAgainAfterAChange()
    {
        QFETCH(int, change);
        // The cached label and a plain wrapped label given the same changes must agree at every width.
        WrappedLabel cached(nullptr, WrappedLabel::Hints::fromWidth);
        QLabel plain;
        // Format and wrapping are set by hand so that the plain label measures its text in the
        // same way as the other one.
        plain.setTextFormat(Qt::PlainText);
        plain.setWordWrap(true);
        for (QLabel *label : {static_cast<QLabel *>(&cached), &plain})
            label->setText(QString(40, u'短'));
        // This round fills the cache before the change. Asking for 120 again after 300 also checks
        // a width that was measured earlier and not most recently.
        for (int width : {120, 300, 120})
            QCOMPARE(cached.heightForWidth(width), plain.heightForWidth(width));
        for (QLabel *label : {static_cast<QLabel *>(&cached), &plain}) {
            if (change == 0) {
                // Ten times as much text, so a height remembered from the short one would be
                // plainly wrong.
                label->setText(QString(400, u'长'));
            } else if (change == 1) {
                QFont font = label->font();
                font.setPointSizeF(font.pointSizeF() * 2);
                label->setFont(font);
            } else if (change == 2) {
                label->setMargin(30);
            } else {
                label->setIndent(90);
            }
        }
        // The same widths as before the change, so a height kept from the first round would differ
        // from the plain label's.
        for (int width : {120, 300, 120}) {
            QVERIFY(cached.heightForWidth(width) > 0);
            QCOMPARE(cached.heightForWidth(width), plain.heightForWidth(width));
        }
    }

    void generatingAPackFromTheMenu()
    {
        VaultFixture vault;
        AppModel &model = vault.model();
        QMenuBar menuBar;
        NORVELLECommands commands(model);
        commands.install(&menuBar);
        QAction *item = nullptr;
        // The menu entry is found by its text alone, so a new wording in the menu leaves the
        // pointer null and the test stops at the check below.
        for (QAction *action : menuBar.findChildren<QAction *>()) {
            if (action->text() == u"本书规则与风格…"_s)
                item = action;
        }
        QVERIFY(item);
        item->trigger();
        QVERIFY(model.shell().isSettingsWorkspaceVisible());
        QCOMPARE(model.shell().settingsWorkspacePage(), SettingsPage::personalization);
        // Built after the menu entry was triggered, because the trigger sets the page the view is
        // to open with. No parent is passed, so the test owns the view.
        std::unique_ptr<SettingsView> settings(makeSettingsWorkspaceView(model, {}, nullptr));
        // The cast gives null if the view opened on some other page.
        auto *page = qobject_cast<SettingsSkillPanel *>(settings->pageContent());
        QVERIFY(page);

        // Starts from an empty selection so that the new pack holds the two modules ticked next
        // and no recommended ones.
        button(*page, u"clearModules"_s)->click();
        button(*page, u"moduleRow_chapter_draft_prompt"_s)->click();
        button(*page, u"moduleRow_humanize_prompt"_s)->click();
        // Takes the first line edit found, without a name; the placeholder comparison that follows
        // makes sure it is the right field.
        auto *name = page->findChild<QLineEdit *>();
        QCOMPARE(name->placeholderText(), u"规则包名称，如 my-new-novel"_s);
        // Typing replaces the selected text. Without this the keys would be added to any name
        // already in the field.
        name->selectAll();
        QTest::keyClicks(name, u"my-new-novel"_s);
        QCOMPARE(model.skills().newSkillName(), u"my-new-novel"_s);
        button(*page, u"createScaffold"_s)->click();

        // The pack goes to the application's own folder under the typed name, not into the vault.
        const QString folder = SkillsTopic::appManagedSkillsFolder() + u"/my-new-novel"_s;
        QVERIFY(QFileInfo(folder + u"/SKILL.md"_s).isFile());
        QCOMPARE(model.skills().generatedSkillDirectoryPath(), folder);
        QCOMPARE(page->findChild<MiddleElidedLabel *>(u"skillScaffoldStatus"_s)->fullText(),
                 u"已生成规则包模板：my-new-novel"_s);
        QVERIFY(button(*page, u"openScaffoldFolder"_s)->isEnabled());
        QVERIFY(button(*page, u"reviewScaffold"_s)->isEnabled());
        const QString skillFile = QString::fromUtf8(readTestFile(folder + u"/SKILL.md"_s));
        // Each ticked module gives one section, chapter_draft_prompt becoming chapter-draft, for
        // example. The revise section must be missing because that module was cleared and not
        // ticked again.
        QVERIFY(skillFile.contains(u"### chapter-draft"_s));
        QVERIFY(skillFile.contains(u"### humanize-current"_s));
        QVERIFY(!skillFile.contains(u"### revise-current"_s));
    }

private:
    static void openSettingsPageForTest(AppModel &model, SettingsPage page)
    {
        // The page is chosen before the workspace is marked visible, so whatever reacts to it
        // becoming visible already finds the right page.
        model.shell().settingsWorkspacePage = page;
        model.shell().isSettingsWorkspaceVisible = true;
    }

    QTemporaryDir m_data;
};

// Widgets need a QApplication, which this macro creates before it runs the tests.
QTEST_MAIN(TestSettingsSkillPanel)
#include "tst_settings_skill_panel.moc"
