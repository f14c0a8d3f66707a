/*
 * Opens the sidebar's library, skills, cloud and template panels by clicking the rail, works their
 * buttons, menus and cards, and checks what reaches the model topics, the scripted prompts, the
 * status lines and the vault's files. Each test builds its own Sidebar, so nothing carries over
 * between tests. Files and topic values are mostly seeded before the panel is opened, because
 * opening it draws from them and starts deferred refreshes. Those refreshes land in counters
 * unless a test installs a hook that really loads. Results that arrive through timers, the network
 * or pool threads are polled with the QTRY macros, while plain checks right after a click demand
 * that the effect is immediate.
 */
#include <memory>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "app/ShellTopic.h"
#include "app/TaskStarter.h"
#include "backup/BackupTopic.h"
#include "bootstrap/BootstrapRecords.h"
#include "platform/widgets/SafeWebView.h"
#include "research/ResearchTopic.h"
#include "skills/SkillGrowthTopic.h"
#include "skills/SkillsTopic.h"
#include "support/DeferredTurns.h"
#include "support/ScriptedHttpServer.h"
#include "support/VaultFixture.h"
#include "tasks/TaskCenterTopic.h"
#include "ui/settings/SettingsView.h"
#include "ui/shell/BottomStatusBar.h"
#include "ui/shell/ShellSheets.h"
#include "ui/sidebar/CloudSidebarPanel.h"
#include "ui/sidebar/LibrarySidebarPanel.h"
#include "ui/sidebar/SidebarPanelParts.h"
#include "ui/sidebar/SidebarRows.h"
#include "ui/sidebar/SidebarView.h"
#include "ui/sidebar/SkillsSidebarPanel.h"
#include "ui/sidebar/TemplatesSidebarPanel.h"
#include "vault/VaultTopic.h"
#include "vault/WebDAVTopic.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using RailItem = SidebarView::RailItem;

namespace {

// A shown sidebar over a vault; the deferred refreshes of the frame counted.
struct Sidebar {
    // Both flags are set before the view is built from the model, and the hooks are replaced
    // before show(), so refreshes that showing sets off land in the counters instead of changing
    // the topics.
    Sidebar()
    {
        vault.model().shell().shouldShowBetaOnboarding = false;
        vault.vault().hasProjectRootConfigured = true;
        view = std::make_unique<SidebarView>(vault.model(), false);
        view->resize(348, 900);
        SidebarView::Refreshes &r = view->refreshes();
        r.loadNovelTemplates = [this] { ++templates; };
        r.loadResearchLibrary = [this] { ++library; };
        r.loadSkills = [this] { ++skills; };
        // These two do nothing and keep no count, so a refresh of the growth queue or the task
        // center cannot disturb a test, and none can be asserted either.
        r.loadSkillGrowthQueue = [] {};
        r.loadTaskCenter = [] {};
        view->show();
    }
    // The button is looked up by object name, "rail." plus the raw value of the item, so the click
    // goes through the same widget a user would press.
    void click(RailItem item) const
    {
        QTest::mouseClick(view->findChild<QAbstractButton *>(u"rail."_s + SidebarView::rawValue(item)), Qt::LeftButton);
    }
    // The panel has to be current as soon as the click returns. If another kind of panel is
    // current, the cast gives null, which is why several tests verify the pointer before they use
    // it.
    template <typename Panel>
    Panel *open(RailItem item)
    {
        click(item);
        return qobject_cast<Panel *>(view->currentPanel());
    }
    // Searches below the current panel, so what it finds changes with each rail click. It returns
    // null when the panel has no button with that label.
    SidebarActionButton *action(const QString &label) const
    {
        return view->currentPanel()->findChild<SidebarActionButton *>(u"sidebar.action."_s + label);
    }
    // The entry is triggered directly, so no popup opens to block the test; the popup mode is
    // checked separately because of that. A failing QVERIFY leaves just this helper: the test is
    // marked failed, but the caller carries on with its next statement.
    void menuEntry(const QString &menu, const QString &entry) const
    {
        auto *more = view->currentPanel()->findChild<SidebarMoreMenu *>(u"sidebar.menu."_s + menu);
        QVERIFY2(more, qPrintable(menu));
        QVERIFY(more->popupMode() == QToolButton::InstantPopup);
        QAction *a = more->entry(entry);
        QVERIFY2(a, qPrintable(entry));
        a->trigger();
    }
    // Every action the sidebar deferred so far (260 ms at the most) has had its turn.
    void waitPastDeferred(std::chrono::milliseconds delay = 260ms) { QVERIFY(::waitPastDeferred(delay)); }

    // Declared before the view and so destroyed after it, which keeps the model alive for as long
    // as the view refers to it. The hooks capture this, so a Sidebar must stay where it was
    // constructed.
    VaultFixture vault;
    std::unique_ptr<SidebarView> view;
    // How often each replaced hook ran. Opening a panel can raise these by itself, so a test that
    // expects an exact step takes a baseline first.
    int templates = 0;
    int library = 0;
    int skills = 0;
};

// Twelve cards, "R1" … "R12", in that stored order; R2 a PDF without a
// summary, R3 a summary of one space.
QByteArray twelveCards()
{
    QStringList items;
    for (int i = 1; i <= 12; ++i) {
        // Two cards differ on purpose: 2 has an empty summary and 3 a single space, which
        // separates "no summary" from "blank summary".
        const QString summary = i == 2 ? QString() : i == 3 ? u" "_s : u"摘要"_s + QString::number(i);
        const QString source = i == 2 ? u"PDF"_s : u"文本"_s;
        // The two literals join before arg() runs. The first arg(i) fills both places of %1, then
        // the two-argument call fills %2 and %3 in one pass. For i = 5 this gives id "R5", title
        // "资料5", type "文本" and summary "摘要5". The date is the same on each card, so it cannot tell
        // them apart.
        items.append(uR"({"id": "R%1", "title": "资料%1", "sourceType": "%2", "oneLineSummary": "%3",)"
                     uR"( "createdAt": "2026-01-09 08:00"})"_s.arg(i)
                         .arg(source, summary));
    }
    return (u"{\"schemaVersion\": 2, \"items\": ["_s + items.join(u", "_s) + u"]}"_s).toUtf8();
}

// Builds a template whose id, names, summary and availability vary while the rest is shared, so a
// filter word taken from the shared fields matches all the templates or none.
NovelTemplateManifest manifest(const QString &id, const QString &name, NovelTemplateAvailability availability)
{
    NovelTemplateManifest m;
    m.id = id;
    m.displayName = name;
    m.planetName = name + u"星球"_s;
    m.genre = u"悬疑"_s;
    m.summary = name + u"的概要"_s;
    m.longDescription = u"长说明"_s;
    // Five tags, one more than a card's tag line shows. "港口" is a tag of each template as well as
    // the name of one, so a filter meant to find that one alone has to use "港口星球".
    m.tags = {u"Noir"_s, u"雨夜"_s, u"侦探"_s, u"港口"_s, u"旧案"_s};
    // Eight assets, two more than the manifest card lists. The last one is a phrase found in no
    // other field, which lets the filter test prove that assets are not searched.
    m.includedAssets = {u"资产一"_s, u"资产二"_s, u"资产三"_s, u"资产四"_s,
                        u"资产五"_s, u"资产六"_s, u"资产七"_s, u"只在资产里的词"_s};
    m.activationHint = u"一句创意即可"_s;
    m.commonRuleLayers = {u"通用层"_s};
    m.templateRuleLayers = {u"专属层"_s};
    m.requiredUserInputs = {u"主角名"_s};
    m.availability = availability;
    return m;
}

// One template for each availability the tests use. The order matters, since the filter test
// compares the shown ids as a list.
QList<NovelTemplateManifest> threeTemplates()
{
    return {manifest(u"harbor"_s, u"港口"_s, NovelTemplateAvailability::builtIn),
            manifest(u"mine"_s, u"我的模板"_s, NovelTemplateAvailability::user),
            manifest(u"later"_s, u"未来城"_s, NovelTemplateAvailability::comingSoon)};
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data supplies the rows for the slot
// of the same name, which then runs once per row and reads its values with QFETCH.
class TestSidebarWorkbenchPanels : public QObject
{
    Q_OBJECT

public:
    // QTEST_MAIN calls this before it constructs the application object. Sharing OpenGL contexts
    // has no effect when requested later, so neither step can move into initTestCase().
    static void initMain()
    {
        SafeWebView::registerScheme();
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    }

private Q_SLOTS:
    // --- 资料

    void theLibraryShowsTheFirstEightInStoredOrder()
    {
        Sidebar s;
        // The index has to be on disk before the load, and the load done before the panel opens,
        // because the cards are read right after the click without waiting.
        s.vault.write(u".norvelle/research/index.json"_s, twelveCards());
        s.vault.model().research().loadResearchLibrary(true);
        auto *panel = s.open<LibrarySidebarPanel>(RailItem::library);
        QVERIFY(panel);
        QStringList ids;
        for (RecentResearchCard *card : panel->cards())
            ids.append(card->itemID());
        // Twelve cards are stored and eight shown, so R9 to R12 must be absent.
        QCOMPARE(ids, (QStringList{u"R1"_s, u"R2"_s, u"R3"_s, u"R4"_s, u"R5"_s, u"R6"_s, u"R7"_s, u"R8"_s}));
        // R2 has no summary and falls back to its source type. R3's single space counts as a
        // summary and is shown as it is, so the fallback tests for empty and not for blank.
        QCOMPARE(panel->cards().at(1)->summaryText(), u"PDF"_s);
        QCOMPARE(panel->cards().at(2)->summaryText(), u" "_s);
        QCOMPARE(panel->cards().at(3)->summaryText(), u"摘要4"_s);
        QVERIFY(!panel->emptyText());
        QCOMPARE(RecentResearchCard::contextMenuTitles(), (QStringList{u"打开资料面板"_s, u"删除资料"_s}));
    }

    void aCardOpensTheResearchPage_data()
    {
        QTest::addColumn<bool>("alreadySelected");
        QTest::newRow("another card") << false;
        QTest::newRow("the selected card") << true;
    }
    // The second row guards the case where the selection does not change: clicking the selected
    // card must still bring up the research page and write the status line.
    void aCardOpensTheResearchPage()
    {
        QFETCH(bool, alreadySelected);
        Sidebar s;
        s.vault.write(u".norvelle/research/index.json"_s, twelveCards());
        ResearchTopic &research = s.vault.model().research();
        research.loadResearchLibrary(true);
        if (alreadySelected)
            QVERIFY(research.selectResearchItem(research.researchLibrary().items.at(4)));
        auto *panel = s.open<LibrarySidebarPanel>(RailItem::library);
        // The mode and the line are set to other values first, so the checks after the click
        // cannot pass on what was there before.
        s.vault.model().shell().rightPanelMode = RightPanelMode::takeover;
        s.vault.model().shell().statusText = u"就绪"_s;
        // Index 4 is the fifth card, R5, the same item that the "selected card" row has already
        // chosen.
        RecentResearchCard *card = panel->cards().at(4);
        QCOMPARE(card->isSelectedCard(), alreadySelected);
        QTest::mouseClick(card, Qt::LeftButton);
        QCOMPARE(research.selectedResearchID(), std::optional<QString>(u"R5"_s));
        QCOMPARE(s.vault.model().shell().rightPanelMode(), RightPanelMode::research);
        QCOMPARE(s.vault.model().shell().statusText(), u"已打开资料面板"_s);
        // The same card object is asked again after the click, so the test counts on a selection
        // updating the cards in place instead of rebuilding the list.
        QVERIFY(card->isSelectedCard());
        QVERIFY(!panel->cards().at(0)->isSelectedCard());
    }

    // The empty library: the text, every entry still working.
    void anEmptyLibraryStillWorks()
    {
        Sidebar s;
        auto *panel = s.open<LibrarySidebarPanel>(RailItem::library);
        QVERIFY(panel->cards().isEmpty());
        QCOMPARE(panel->emptyText()->text(), u"暂无资料。导入后会显示最近的资料卡。"_s);
        ResearchTopic &research = s.vault.model().research();
        // The scheme is neither http nor https, so the entry ends with a refusal and the test
        // needs no server.
        research.researchURLInput = u"ftp://例子"_s;
        s.menuEntry(u"导入资料"_s, u"网页资料"_s);
        QTRY_COMPARE(research.researchStatus(), u"请输入 http 或 https 网页地址"_s);
        QCOMPARE(panel->statusLine()->text(), u"请输入 http 或 https 网页地址"_s);
        s.menuEntry(u"导入资料"_s, u"导入文件 / PDF / 图片"_s);
        // The file dialog is scripted: with no answer queued, the request itself is still recorded
        // and can be checked.
        QVERIFY(!s.vault.prompt().openPanels().isEmpty());
        s.menuEntry(u"导入资料"_s, u"联网补资料"_s);
        QCOMPARE(research.researchStatus(), u"输入检索词后，可联网补充公开网页资料并写入资料库"_s);
        QVERIFY(research.showingResearchWorkbench());
        // Cleared again so that the next check shows the button raising the flag by itself, not
        // the menu entry before it.
        research.showingResearchWorkbench = false;
        s.action(u"打开资料库工作台"_s)->click();
        QVERIFY(research.showingResearchWorkbench());
    }

    // "删除资料", answered "取消": the index as it was.
    void deletingAskedAndCancelledKeepsTheLibrary()
    {
        Sidebar s;
        s.vault.write(u".norvelle/research/index.json"_s, twelveCards());
        ResearchTopic &research = s.vault.model().research();
        research.loadResearchLibrary(true);
        // Read after the load, so anything that loading itself writes is not mistaken for a change
        // made by the deletion.
        const QByteArray before = s.vault.read(u".norvelle/research/index.json"_s);
        auto *panel = s.open<LibrarySidebarPanel>(RailItem::library);
        // The answer is queued before the entry runs, because the question is asked during that
        // call. allAnswersUsed() then proves that it was really asked.
        s.vault.prompt().answerAlert(u"取消"_s);
        panel->cards().at(0)->runContextEntry(u"删除资料"_s);
        QVERIFY(s.vault.prompt().allAnswersUsed());
        QCOMPARE(s.vault.prompt().asked().last().title, u"删除这条资料？"_s);
        QCOMPARE(s.vault.read(u".norvelle/research/index.json"_s), before);
        QCOMPARE(panel->cards().size(), 8);
    }

    // Leaving 资料 saves the draft; a save that fails reaches the main line.
    void leavingSavesTheDraftOrSaysItFailed()
    {
        Sidebar s;
        s.vault.write(u".norvelle/research/index.json"_s, twelveCards());
        ResearchTopic &research = s.vault.model().research();
        research.loadResearchLibrary(true);
        // R1 must be selected before its folder is blocked and its text edited, so that the draft
        // belongs to a card whose save will fail.
        QVERIFY(research.selectResearchItem(research.researchLibrary().items.at(0)));
        s.open<LibrarySidebarPanel>(RailItem::library);
        // The card's folder is a file: its texts cannot be written.
        s.vault.write(u".norvelle/research/items/R1"_s, "不是文件夹");
        // Edited after the panel is open, so that leaving the panel is the step that has to save
        // it. The next check confirms that the draft counts as unsaved.
        research.researchTextInput = u"新写的资料正文"_s;
        QVERIFY(research.hasUnsavedResearchDraftChanges());
        // The save happens within this click: the failure is expected in the shell's line at once,
        // in the same words as the research status.
        s.click(RailItem::search);
        QVERIFY2(s.vault.model().shell().statusText().startsWith(u"资料保存失败："_s),
                 qPrintable(s.vault.model().shell().statusText()));
        QCOMPARE(s.vault.model().shell().statusText(), research.researchStatus());
    }

    // Leaving 资料 or opening the settings within 80 ms: no reload.
    void leavingSoonCancelsTheReload_data()
    {
        QTest::addColumn<bool>("settings");
        QTest::newRow("another rail item") << false;
        QTest::newRow("the settings workspace") << true;
    }
    // Both ways of leaving must drop the pending reload. The settings row never changes the rail
    // item, so a cancel tied just to switching panels would fail it.
    void leavingSoonCancelsTheReload()
    {
        QFETCH(bool, settings);
        Sidebar s;
        s.open<LibrarySidebarPanel>(RailItem::library);
        if (settings)
            s.vault.model().shell().isSettingsWorkspaceVisible = true;
        else
            s.click(RailItem::search);
        // 260 ms is well past the 80 ms delay, so a reload that was not cancelled would have been
        // counted by now.
        s.waitPastDeferred();
        QCOMPARE(s.library, 0);
        // Staying, the reload comes.
        s.vault.model().shell().isSettingsWorkspaceVisible = false;
        // In the settings row the library is still the current rail item. Going through another
        // item first makes the next click a real change in both rows.
        s.click(RailItem::project);
        s.open<LibrarySidebarPanel>(RailItem::library);
        s.waitPastDeferred();
        // At least one, not exactly one: the test does not fix how many reloads opening the panel
        // asks for.
        QVERIFY(s.library >= 1);
    }

    // A card whose selection fails (the previous draft cannot be saved)
    // shows the research page without claiming it opened the new card.
    void aFailedSelectionKeepsTheLine()
    {
        Sidebar s;
        s.vault.write(u".norvelle/research/index.json"_s, twelveCards());
        ResearchTopic &research = s.vault.model().research();
        research.loadResearchLibrary(true);
        QVERIFY(research.selectResearchItem(research.researchLibrary().items.at(0)));
        auto *panel = s.open<LibrarySidebarPanel>(RailItem::library);
        // Blocked after R1 was selected, so selecting works and just the save that a switch to
        // another card requires will fail.
        s.vault.write(u".norvelle/research/items/R1"_s, "不是文件夹");
        research.researchTextInput = u"新写的资料正文"_s;
        s.vault.model().shell().statusText = u"就绪"_s;
        // Index 3 is R4. Its selection needs R1's draft saved first, so R1 stays selected.
        QTest::mouseClick(panel->cards().at(3), Qt::LeftButton);
        QCOMPARE(research.selectedResearchID(), std::optional<QString>(u"R1"_s));
        QCOMPARE(s.vault.model().shell().rightPanelMode(), RightPanelMode::research);
        // The shell's line is left alone here and the failure appears in the research status.
        // Leaving the panel with a failed save differs: there the shell's line carries the message
        // too.
        QCOMPARE(s.vault.model().shell().statusText(), u"就绪"_s);
        QVERIFY(research.researchStatus().startsWith(u"资料保存失败："_s));
    }

    // --- 规则

    // A refill with the selected pack third keeps it and selects nothing.
    void aRefillKeepsTheSelectedPack()
    {
        Sidebar s;
        SkillsTopic &skills = s.vault.model().skills();
        skills.skills = {SkillProfile{u"a"_s, u"a"_s, u"甲"_s, {}, {}, {}},
                         SkillProfile{u"b"_s, u"b"_s, u"乙"_s, {}, {}, {}},
                         SkillProfile{u"c"_s, u"c"_s, u"丙"_s, {}, {}, {}}};
        // "c" is third both before and after the refill, while the first two packs swap places. A
        // picker that fell back to its first row would show "乙".
        skills.selectedSkillID = u"c"_s;
        auto *panel = s.open<SkillsSidebarPanel>(RailItem::skills);
        QVERIFY(panel);
        QComboBox *picker = panel->rulePackPicker();
        QCOMPARE(picker->currentIndex(), 2);
        // Attached after the panel is open, so it counts just the refill. The single change
        // expected is the new list itself; a second would mean that the picker wrote a selection
        // back while it was being filled.
        QSignalSpy changes(&skills, &Topic::changed);
        skills.skills = {SkillProfile{u"b"_s, u"b"_s, u"乙"_s, {}, {}, {}},
                         SkillProfile{u"a"_s, u"a"_s, u"甲"_s, {}, {}, {}},
                         SkillProfile{u"c"_s, u"c"_s, u"丙"_s, {}, {}, {}}};
        QCOMPARE(changes.size(), 1);
        QCOMPARE(picker->currentIndex(), 2);
        QCOMPARE(picker->currentText(), u"丙"_s);
        QCOMPARE(skills.selectedSkillID(), u"c"_s);
        // Choosing the pack already selected changes nothing either.
        changes.clear();
        // QComboBox emits activated() for a user's choice even when the index stays the same, so
        // this stands for picking the current row again.
        Q_EMIT picker->activated(2);
        QVERIFY(changes.isEmpty());
    }

    void anEmptyQueueOffersNothing()
    {
        Sidebar s;
        auto *panel = s.open<SkillsSidebarPanel>(RailItem::skills);
        // The candidate picker holds a placeholder row when the queue is empty, so a count of 1
        // does not mean there is a candidate. The rule pack picker has no such row and is simply
        // empty.
        QComboBox *candidates = panel->candidatePicker();
        QCOMPARE(candidates->count(), 1);
        QCOMPARE(candidates->itemText(0), u"暂无待处理"_s);
        QCOMPARE(panel->rulePackPicker()->count(), 0);
        // With no pack loaded showing the panel reloads them.
        QTRY_VERIFY(s.skills >= 1);
    }

    // "刷新 Skills" left within 80 ms: no reload, the line it replaced back.
    void aDroppedRefreshPutsTheLineBack()
    {
        Sidebar s;
        SkillsTopic &skills = s.vault.model().skills();
        skills.skillStatus = u"已选择 Skill：丙"_s;
        s.open<SkillsSidebarPanel>(RailItem::skills);
        // Lets the reload that opening causes finish first, so that the baseline taken next does
        // not include it.
        s.waitPastDeferred();
        const int before = s.skills;
        s.view->currentPanel()->findChild<SidebarActionButton *>(u"sidebar.action.刷新 Skills"_s)->click();
        QCOMPARE(skills.skillStatus(), u"正在刷新 Skills..."_s);
        s.click(RailItem::search);
        // Polled, because the old line may come back some time after the panel is left.
        QTRY_COMPARE(skills.skillStatus(), u"已选择 Skill：丙"_s);
        // Waits out the full delay once more, so a reload that was merely late would still show in
        // the count.
        s.waitPastDeferred();
        QCOMPARE(s.skills, before);
        QCOMPARE(skills.skillStatus(), u"已选择 Skill：丙"_s);

        // Staying: the reload runs.
        s.open<SkillsSidebarPanel>(RailItem::skills);
        s.waitPastDeferred();
        // Opening the panel again can cause a reload of its own, so a new baseline is taken after
        // the wait. From there the click must add exactly one.
        const int shown = s.skills;
        s.action(u"刷新 Skills"_s)->click();
        s.waitPastDeferred();
        QCOMPARE(s.skills, shown + 1);
    }

    // The two collect buttons file the open text as evidence for their own
    // destination.
    void theCollectButtonsFileTheirDestination_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<SkillGrowthDestination>("destination");
        QTest::newRow("rules") << u"收集规则证据"_s << SkillGrowthDestination::projectSkill;
        QTest::newRow("style") << u"收集风格证据"_s << SkillGrowthDestination::personalStyle;
    }

    void theCollectButtonsFileTheirDestination()
    {
        QFETCH(QString, button);
        QFETCH(SkillGrowthDestination, destination);
        Sidebar s;
        // The evidence comes from the open document, so one has to be open before the button is
        // pressed. Its path relative to the vault is what the item must carry as its source.
        QVERIFY(s.vault.openDocument(u"00_大纲与设定/人物.md"_s,
                                     u"沈砚守着渡口十年，从不问来客的名字，只记他们带来的雨。"_s));
        s.open<SkillsSidebarPanel>(RailItem::skills);
        s.action(button)->click();
        const QList<SkillGrowthItem> items = s.vault.model().skillGrowth().skillGrowthQueue().items;
        QCOMPARE(items.size(), 1);
        QCOMPARE(items.first().destination, destination);
        QCOMPARE(items.first().source, u"00_大纲与设定/人物.md"_s);
    }

    // "刷新 Skills" when nothing changed on disk: the load keeps its list and
    // writes no line, and the refresh's announcement gives way to what is loaded.
    void aRefreshThatFindsNothingNewSaysWhatIsLoaded()
    {
        Sidebar s;
        SkillsTopic &skills = s.vault.model().skills();
        // Installed before the panel opens, so that the loads caused by opening run for real and
        // the count still works.
        s.view->refreshes().loadSkills = [&s, &skills] {
            ++s.skills;
            skills.loadSkills();
        };
        s.open<SkillsSidebarPanel>(RailItem::skills);
        QTRY_VERIFY(!skills.skills().isEmpty());
        s.waitPastDeferred();
        // The first loads store the recovered selection, which the signature reads.
        skills.loadSkills();
        // Equal signatures mean the next load will find nothing new, which is the case under test.
        // Without this check the refresh could take the path that writes a line of its own.
        QCOMPARE(skills.currentSkillsLoadSignature(), skills.skillsLoadSignature);
        const QString loaded = skills.skillStatus();
        QVERIFY2(loaded.startsWith(u"已加载："_s), qPrintable(loaded));
        const int before = s.skills;
        s.action(u"刷新 Skills"_s)->click();
        QCOMPARE(skills.skillStatus(), u"正在刷新 Skills..."_s);
        // The hook raises the counter before it loads, but it runs to its end on this thread
        // before the poll looks again, so the status can be compared directly afterwards.
        QTRY_COMPARE(s.skills, before + 1);
        QCOMPARE(skills.skillStatus(), loaded);
    }

    // The sheet entries open 规则库; "通用规则模块" loads the modules 30 ms later.
    void theSheetEntriesOpenTheRulesSheet()
    {
        Sidebar s;
        SkillsTopic &skills = s.vault.model().skills();
        // Declared before the sheets and so destroyed after them, which keeps the window they
        // point to valid. The sheets exist before an entry is used so that they can react to the
        // flag.
        QWidget window;
        ShellSheets sheets(s.vault.model(), &window);
        window.resize(1300, 900);
        window.show();
        s.open<SkillsSidebarPanel>(RailItem::skills);
        // Emptied so that the later load is visible. Right after the entry the list must still be
        // empty, which shows that the sheet opens first and the modules follow.
        skills.selectedSystemSkillModuleIDs = {};
        s.menuEntry(u"更多 Skills 操作"_s, u"通用规则模块"_s);
        QVERIFY(s.vault.model().shell().showingSkillsWorkbench());
        QVERIFY(skills.selectedSystemSkillModuleIDs().isEmpty());
        QTRY_VERIFY(!skills.selectedSystemSkillModuleIDs().isEmpty());
        ShellSheet *sheet = sheets.sheet(ShellSheets::Kind::skillsWorkbench);
        QVERIFY(sheet);
        QTRY_VERIFY(sheet->isVisible());
        QVERIFY(sheet->width() >= 760 && sheet->height() >= 560);
        auto *view = sheet->findChild<SettingsView *>();
        QCOMPARE(view->selectedPage(), SettingsPage::personalization);
        QCOMPARE(view->visiblePages(), QList<SettingsPage>{SettingsPage::personalization});
        // Closing the sheet clears the flag in the model, so the next check really tests that the
        // other button raises it again.
        sheet->findChild<QPushButton *>(u"settings.done"_s)->click();
        QTRY_VERIFY(!s.vault.model().shell().showingSkillsWorkbench());
        s.action(u"Skills 工作台"_s)->click();
        QVERIFY(s.vault.model().shell().showingSkillsWorkbench());
    }

    // --- 同步

    void theCloudButtonsReachTheirOperations_data()
    {
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("panel");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("text");
        QTest::newRow("立即备份") << QString() << u"立即备份"_s << QString() << u"backupStatus"_s
                                  << u"备份失败：请先在设置里选择本地备份文件夹。"_s;
        QTest::newRow("选择备份文件夹") << u"恢复与备份设置"_s << u"选择备份文件夹"_s
                                        << u"选择 Norvelle 本地备份文件夹"_s << QString() << QString();
        QTest::newRow("预览备份") << u"恢复与备份设置"_s << u"预览备份"_s << u"选择要预览的备份 ZIP"_s << QString()
                                  << QString();
        QTest::newRow("恢复为新项目") << u"恢复与备份设置"_s << u"恢复为新项目"_s << u"选择要恢复为新项目的备份 ZIP"_s
                                      << QString() << QString();
        QTest::newRow("恢复单章") << u"恢复与备份设置"_s << u"恢复单章/文件到审阅"_s << u"选择包含章节/文件的备份 ZIP"_s
                                  << QString() << QString();
        QTest::newRow("导出迁移包") << QString() << u"导出迁移包"_s << u"导出 Norvelle 迁移包"_s << QString()
                                    << QString();
        QTest::newRow("导入迁移包") << QString() << u"导入迁移包"_s << u"导入 Norvelle 迁移包"_s << QString()
                                    << QString();
        QTest::newRow("准备自包含结构") << u"更多迁移动作"_s << u"准备自包含结构"_s << QString() << u"migrationStatus"_s
                                        << u"项目骨架已准备"_s;
        QTest::newRow("上传最近备份") << u"更多迁移动作"_s << u"上传最近备份"_s << QString() << u"backupStatus"_s
                                      << u"没有可上传的最近备份。"_s;
        QTest::newRow("导出软件迁移包") << QString() << u"导出软件迁移包"_s << u"导出 Norvelle 软件迁移包"_s
                                        << QString() << QString();
        QTest::newRow("导入软件迁移包") << QString() << u"导入软件迁移包"_s << u"导入 Norvelle 软件迁移包"_s
                                        << QString() << QString();
    }
    // For "立即备份" the menu is empty, so the button is clicked; no dialog title may be recorded;
    // then the backupStatus line is polled until it shows the message about choosing a folder. For
    // "预览备份" the menu entry runs and its one dialog title is the whole check.
    void theCloudButtonsReachTheirOperations()
    {
        QFETCH(QString, menu);
        QFETCH(QString, entry);
        QFETCH(QString, panel);
        QFETCH(QString, line);
        QFETCH(QString, text);
        Sidebar s;
        auto *cloud = s.open<CloudSidebarPanel>(RailItem::cloud);
        QVERIFY(cloud);
        const QString before = line.isEmpty() ? QString() : cloud->statusLine(line)->text();
        if (menu.isEmpty())
            s.action(entry)->click();
        else
            s.menuEntry(menu, entry);
        // Open and save dialogs are gathered into one list, so a second dialog of either kind
        // fails the comparison as well as a wrong title.
        QStringList titles;
        for (const auto &asked : s.vault.prompt().openPanels())
            titles.append(asked.title);
        for (const auto &asked : s.vault.prompt().savePanels())
            titles.append(asked.title);
        QCOMPARE(titles, panel.isEmpty() ? QStringList() : QStringList{panel});
        // A row that names a line without a text asks just that the line change from what it
        // showed before.
        if (!line.isEmpty()) {
            if (text.isEmpty())
                QTRY_VERIFY(cloud->statusLine(line)->text() != before);
            else
                QTRY_COMPARE(cloud->statusLine(line)->text(), text);
        }
    }

    void theSettingsEntriesOpenTheSyncSheet_data()
    {
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<int>("pageNumber");
        QTest::newRow("完整恢复与自动备份") << u"恢复与备份设置"_s << u"完整恢复与自动备份"_s << int(SettingsPage::backup);
        QTest::newRow("迁移设置") << QString() << u"迁移设置"_s << int(SettingsPage::project);
    }
    void theSettingsEntriesOpenTheSyncSheet()
    {
        QFETCH(QString, menu);
        QFETCH(QString, entry);
        QFETCH(int, pageNumber);
        const auto page = SettingsPage(pageNumber);
        Sidebar s;
        QWidget window;
        ShellSheets sheets(s.vault.model(), &window);
        window.resize(1300, 900);
        window.show();
        s.open<CloudSidebarPanel>(RailItem::cloud);
        if (menu.isEmpty())
            s.action(entry)->click();
        else
            s.menuEntry(menu, entry);
        QVERIFY(s.vault.model().shell().showingCloudWorkbench());
        ShellSheet *sheet = sheets.sheet(ShellSheets::Kind::cloudWorkbench);
        QTRY_VERIFY(sheet && sheet->isVisible());
        QCOMPARE(sheet->findChild<SettingsView *>()->selectedPage(), page);
        // Closed and opened again by the other entry: its own page.
        s.vault.model().shell().showingCloudWorkbench = false;
        // Waiting for the sheet to hide keeps the next visibility check from passing on the first
        // showing.
        QTRY_VERIFY(!sheet->isVisible());
        // An empty menu identifies the "迁移设置" row, so the other entry is the backup one, and the
        // reverse. The expected page is swapped to match: the sheet object is reused but must not
        // keep its earlier page.
        if (menu.isEmpty())
            s.menuEntry(u"恢复与备份设置"_s, u"完整恢复与自动备份"_s);
        else
            s.action(u"迁移设置"_s)->click();
        QTRY_VERIFY(sheet->isVisible());
        QCOMPARE(sheet->findChild<SettingsView *>()->selectedPage(),
                 page == SettingsPage::backup ? SettingsPage::project : SettingsPage::backup);
    }

    // "上传最近备份" reports in the WebDAV line, which the migration card
    // shows once an upload started there.
    void theUploadReportsInTheMigrationCard()
    {
        ScriptedHttpServer server;
        QVERIFY(server.listen());
        server.setResponder([](const RecordedHttpRequest &request) {
            ScriptedHttpResponse response;
            response.contentType = "text/plain";
            // PUT is refused with 500 and other methods get 201, so steps before the transfer
            // succeed and the failure comes from sending the file itself.
            response.status = request.method == "PUT" ? 500 : 201;
            return response;
        });
        Sidebar s;
        AppModel &model = s.vault.model();
        // The file lies beside the vault folder, not in it. Its contents are no real archive,
        // which is enough for an upload that the server refuses.
        const QString zip = QFileInfo(s.vault.root()).path() + u"/书稿_20260301_213000_manual_12字.zip"_s;
        writeTestFile(zip, "PK-zip");
        model.backup().latestBackupURL = zip;
        model.webDAV().webDAVBaseURL = server.url(u"/dav"_s).toString();
        model.webDAV().webDAVUsername = u"writer"_s;
        // A distinctive value, so that the check further down can tell whether the failure message
        // repeats the password.
        model.webDAV().webDAVPassword = u"pw-侧栏-9090"_s;
        auto *cloud = s.open<CloudSidebarPanel>(RailItem::cloud);
        // Built on the same model before the upload starts, so its count is seen going from 0 to
        // 1.
        NORVELLEBottomStatusBar bar(model);
        bar.resize(1440, 22);
        auto *failed = bar.rowWidget(NORVELLEBottomStatusBar::Row::full)
                           ->findChild<QToolButton *>(u"status.task.failed"_s);
        QCOMPARE(failed->text(), u"失败 0"_s);
        QVERIFY(cloud->uploadStatusLine()->isHidden());
        // The confirmation is asked while the menu entry runs, so its answer must be queued
        // beforehand.
        s.vault.prompt().answerAlert(u"上传副本"_s);
        s.menuEntry(u"更多迁移动作"_s, u"上传最近备份"_s);
        // isVisibleTo() asks whether the line would show if the panel did, so the result does not
        // depend on the windows above it. It must hold at once, before the server has answered.
        QVERIFY(cloud->uploadStatusLine()->isVisibleTo(cloud));
        QTRY_VERIFY_WITH_TIMEOUT(cloud->uploadStatusLine()->text().startsWith(u"本地备份完成，远端失败："_s), 20000);
        QVERIFY(!cloud->uploadStatusLine()->text().contains(u"pw-侧栏-9090"_s));
        // The failed upload is a failed task: the status bar counts it.
        QTRY_COMPARE(failed->text(), u"失败 1"_s);
    }

    void theTaskCenterOpens()
    {
        Sidebar s;
        s.open<CloudSidebarPanel>(RailItem::cloud);
        // A known line is set first, since the test checks that the action replaces it and not
        // which text it writes.
        s.vault.model().shell().statusText = u"就绪"_s;
        s.action(u"打开任务中心"_s)->click();
        QCOMPARE(s.vault.model().shell().rightPanelMode(), RightPanelMode::tasks);
        QVERIFY(s.vault.model().shell().statusText() != u"就绪"_s);
        // The smoke test runs the whole suite in the background; its button is there.
        QVERIFY(s.action(u"运行烟测"_s));
    }

    // "运行烟测" and then the sidebar and its model gone while the suite still
    // runs in the background: its result is dropped, nothing freed is touched.
    void aSmokeRunOutlivesItsWindow()
    {
        // Declared outside the block so that the folder the run writes to is still there after the
        // sidebar and the model are gone.
        QTemporaryDir smokeFolder;
        {
            Sidebar s;
            // Set before the click, because the run takes its folder from the topic when it
            // starts.
            s.vault.model().taskCenter().smokeTestsRoot = smokeFolder.filePath(u"smoke"_s);
            s.open<CloudSidebarPanel>(RailItem::cloud);
            s.action(u"运行烟测"_s)->click();
            QCOMPARE(s.vault.model().taskCenter().smokeTestStatus(), u"本地烟测运行中…"_s);
        }
        QVERIFY(waitForPoolTasks(120000));
        // The hand-back posted by the finished run finds its owner gone.
        QCoreApplication::sendPostedEvents();
        // Objects released with deleteLater() are handled by asking for that event type
        // explicitly. The second wait and delivery then catch work that these steps may have
        // queued in turn.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(waitForPoolTasks(120000));
        QCoreApplication::sendPostedEvents();
    }

    // The panel left (deleted) while the run goes on: the result still
    // reaches the model, and the status lines of the gone panel are not drawn.
    void aSmokeRunOutlivesItsPanel()
    {
        QTemporaryDir smokeFolder;
        Sidebar s;
        TaskCenterTopic &center = s.vault.model().taskCenter();
        center.smokeTestsRoot = smokeFolder.filePath(u"smoke"_s);
        // A QPointer turns null when the panel is deleted, so the test can wait for the deletion
        // without reading a dangling pointer.
        QPointer<CloudSidebarPanel> panel = s.open<CloudSidebarPanel>(RailItem::cloud);
        s.action(u"运行烟测"_s)->click();
        QVERIFY(center.isSmokeTestRunning());
        s.click(RailItem::project);
        // The panel goes away through the event loop, not within the click, so this has to be
        // polled. It comes before the wait for the result, so that the result arrives with no
        // panel left.
        QTRY_VERIFY(!panel);
        QTRY_VERIFY_WITH_TIMEOUT(!center.isSmokeTestRunning(), 120000);
        QVERIFY(center.smokeTestStatus() != u"本地烟测运行中…"_s);
        QVERIFY(center.lastSmokeTestResult().has_value());
    }

    // --- 星球

    void theFilterFollowsTheRules_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("shown");
        const QStringList all{u"harbor"_s, u"mine"_s, u"later"_s};
        // An empty filter and one of spaces show all the templates, so blank input means "no
        // filter". "noir" and "NOIR" both meet the tag "Noir", which checks that case is ignored
        // in either direction.
        QTest::newRow("empty") << QString() << all;
        QTest::newRow("only spaces") << u"   "_s << all;
        QTest::newRow("the planet name") << u"港口星球"_s << QStringList{u"harbor"_s};
        QTest::newRow("星球 everywhere") << u"星球"_s << all;
        QTest::newRow("a word only in the assets") << u"只在资产里的词"_s << QStringList{};
        QTest::newRow("the hint is not searched") << u"一句创意"_s << QStringList{};
        QTest::newRow("capitals find lower case") << u"NOIR"_s << all;
        QTest::newRow("lower case finds capitals") << u"noir"_s << all;
    }
    void theFilterFollowsTheRules()
    {
        QFETCH(QString, filter);
        QFETCH(QStringList, shown);
        Sidebar s;
        SkillsTopic &skills = s.vault.model().skills();
        skills.novelTemplates = threeTemplates();
        skills.selectedNovelTemplateID = u"harbor"_s;
        auto *panel = s.open<TemplatesSidebarPanel>(RailItem::templates);
        QVERIFY(panel);
        panel->filterField()->setFocus();
        // Typing a letter and clearing it makes a real edit first, so even the empty row passes
        // through a change. insert() then enters the whole text, Chinese included, without needing
        // key codes.
        QTest::keyClicks(panel->filterField(), u"x"_s);
        panel->filterField()->clear();
        panel->filterField()->insert(filter);
        // The topic keeps the text exactly as typed: for the row of three spaces it holds three
        // spaces, though matching treats them as empty.
        QCOMPARE(skills.novelTemplateFilterText(), filter);
        QStringList ids;
        for (NovelTemplateCard *card : panel->shownCards())
            ids.append(card->templateID());
        QCOMPARE(ids, shown);
        QCOMPARE(panel->emptyText()->isHidden(), !shown.isEmpty());
        // The selected template keeps its cards when the filter hides it.
        QVERIFY(panel->manifestCard());
        QVERIFY(panel->hintCard());
        QVERIFY(panel->createButton()->isEnabled());
    }

    void theCardsAndTheManifest()
    {
        Sidebar s;
        SkillsTopic &skills = s.vault.model().skills();
        skills.novelTemplates = threeTemplates();
        skills.selectedNovelTemplateID = u"harbor"_s;
        auto *panel = s.open<TemplatesSidebarPanel>(RailItem::templates);
        NovelTemplateCard *harbor = panel->shownCards().at(0);
        // The fifth tag, "旧案", is cut: the line stops after four.
        QCOMPARE(harbor->tagLine(), u"Noir · 雨夜 · 侦探 · 港口"_s);
        QCOMPARE(harbor->badgeText(), u"可用"_s);
        QCOMPARE(harbor->toolTip(), u"长说明"_s);
        QVERIFY(harbor->isSelectedCard());
        // Of eight assets the first six are listed, which is why "资产七" must be missing from the
        // texts below.
        QCOMPARE(panel->manifestCard()->findChildren<QWidget *>(u"templateAsset"_s).size(), 6);
        QStringList texts;
        for (const QLabel *label : panel->manifestCard()->findChildren<QLabel *>())
            texts.append(label->text());
        QVERIFY(texts.contains(u"Noir · 雨夜 · 侦探 · 港口"_s));
        QVERIFY(texts.contains(u"通用：通用层"_s));
        QVERIFY(texts.contains(u"待补：主角名"_s));
        QVERIFY(!texts.contains(u"资产七"_s));
        // The middle of the tooltip is a folder path that depends on the machine, so just its
        // start and end are compared.
        QVERIFY(panel->personalFolderButton()->toolTip().startsWith(u"个人模板保存在 "_s));
        QVERIFY(panel->personalFolderButton()->toolTip().endsWith(u"/NovelTemplates，重装 App 后继续读取"_s));
    }

    void theCreateButton_data()
    {
        QTest::addColumn<QString>("select");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("badge");
        QTest::newRow("built in") << u"harbor"_s << true << u"可用"_s;
        QTest::newRow("personal") << u"mine"_s << true << u"可用"_s;
        QTest::newRow("coming soon") << u"later"_s << false << u"排期"_s;
    }
    // A template that is coming soon can be selected like the others, but creating from it stays
    // disabled and the status line says why. A personal template gets the same badge as a built-in
    // one.
    void theCreateButton()
    {
        QFETCH(QString, select);
        QFETCH(bool, enabled);
        QFETCH(QString, badge);
        Sidebar s;
        SkillsTopic &skills = s.vault.model().skills();
        skills.novelTemplates = threeTemplates();
        auto *panel = s.open<TemplatesSidebarPanel>(RailItem::templates);
        NovelTemplateCard *card = panel->findChild<NovelTemplateCard *>(u"template.card."_s + select);
        QTest::mouseClick(card, Qt::LeftButton);
        QCOMPARE(skills.selectedNovelTemplateID(), select);
        QVERIFY(card->isSelectedCard());
        QCOMPARE(card->badgeText(), badge);
        QCOMPARE(panel->createButton()->isEnabled(), enabled);
        if (!enabled)
            QVERIFY(skills.novelTemplateStatus().endsWith(u"即将加入"_s));
    }

    // The panel's own quiet refresh is the first load: under the six cards
    // the line says what is loaded, not "未加载小说模板集".
    void theFirstRefreshSaysWhatIsLoaded()
    {
        Sidebar s;
        SkillsTopic &skills = s.vault.model().skills();
        // Replaces the counter with a hook that also loads, before the panel opens, so that the
        // panel's own deferred refresh is the first load.
        s.view->refreshes().loadNovelTemplates = [&s, &skills] {
            ++s.templates;
            skills.loadNovelTemplates(false);
        };
        QCOMPARE(skills.novelTemplateStatus(), u"未加载小说模板集"_s);
        auto *panel = s.open<TemplatesSidebarPanel>(RailItem::templates);
        QTRY_VERIFY(s.templates >= 1);
        QCOMPARE(panel->shownCards().size(), 6);
        auto *line = panel->findChild<QLabel *>(u"novelTemplateStatus"_s);
        // isVisible() also requires the widgets above the line to be shown, so the message must
        // really be on display and not merely set.
        QVERIFY(line && line->isVisible());
        QCOMPARE(line->text(), u"已加载 6 个小说星球模板；个人模板目录已就绪"_s);
    }

    void noTemplatesAtAll()
    {
        Sidebar s;
        SkillsTopic &skills = s.vault.model().skills();
        // With no templates and no selection, whatever depends on a template is gone or disabled,
        // while the personal folder button stays usable because it needs none.
        skills.novelTemplates = {};
        skills.selectedNovelTemplateID = QString();
        auto *panel = s.open<TemplatesSidebarPanel>(RailItem::templates);
        QVERIFY(panel->shownCards().isEmpty());
        QVERIFY(!panel->emptyText()->isHidden());
        QVERIFY(!panel->createButton()->isEnabled());
        QVERIFY(panel->personalFolderButton()->isEnabled());
        QVERIFY(!panel->manifestCard());
        QVERIFY(!panel->hintCard());
    }

    // "用模板新建 Vault" into a scripted folder opens the new vault.
    void aVaultFromATemplateOpens()
    {
        Sidebar s;
        SkillsTopic &skills = s.vault.model().skills();
        auto *panel = s.open<TemplatesSidebarPanel>(RailItem::templates);
        // The hook here just counts and loads nothing, so the enabled button shows that a usable
        // template is selected even before a refresh.
        QVERIFY(panel->createButton()->isEnabled());
        QTemporaryDir parent;
        const QString folder = parent.filePath(u"悬疑新书"_s);
        // Queues the path for the save dialog that the click will open. The folder does not exist
        // yet; creating it is part of the operation.
        s.vault.prompt().answerSave(folder);
        panel->createButton()->click();
        QCOMPARE(s.vault.prompt().savePanels().last().title, u"用小说星球新建 Vault"_s);
        // Just the folder name is compared, so a temporary path that is spelled differently once
        // resolved still matches. The status and the project file are checked after the switch,
        // the status by polling since it may follow later.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(s.vault.model().vault().projectRoot()).fileName() == u"悬疑新书"_s, 20000);
        QTRY_VERIFY(skills.novelTemplateStatus().startsWith(u"已用 "_s));
        QVERIFY(QFileInfo::exists(folder + u"/.norvelle/project.json"_s));
    }
};

// Generates main(), which runs initMain() and then creates the application object. The moc output
// is included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestSidebarWorkbenchPanels)
#include "tst_sidebar_workbench_panels.moc"
