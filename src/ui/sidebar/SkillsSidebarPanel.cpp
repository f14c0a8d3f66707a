/*
 * Fills two cards with pickers and buttons that act on the model's skills and skill growth topics,
 * and follows those topics to stay current. A button or picker writes to a topic; the topic's
 * change signal then updates the status line or refills a picker, so the widgets hold no state of
 * their own beyond what the model says. Work that may be slow is deferred and runs only if the
 * skills rail item is still active. The one piece of state kept here is the status line that a
 * pending refresh replaced.
 */
#include "ui/sidebar/SkillsSidebarPanel.h"

#include <chrono>

#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "app/SharedRecords.h"
#include "app/ShellTopic.h"
#include "app/TaskStarter.h"
#include "editor/EditorTopic.h"
#include "skills/SkillGrowthTopic.h"
#include "skills/SkillsTopic.h"
#include "ui/DesignComponents.h"
#include "ui/WrappedLabel.h"
#include "ui/sidebar/SidebarPanelParts.h"
#include "ui/sidebar/SidebarRows.h"
#include "ui/sidebar/SidebarView.h"

using namespace std::chrono_literals;
using RailItem = SidebarView::RailItem;

namespace {

QComboBox *labelledPicker(const QString &label, const QString &name, QVBoxLayout *layout, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(6);
    auto *caption = new QLabel(label, row);
    styleText(caption, ToneColor::secondary, -1);
    rowLayout->addWidget(caption);
    auto *picker = new QComboBox(row);
    picker->setObjectName(name);
    picker->setAccessibleName(label);
    // The size hint comes from a six-character minimum plus the icon, not from the longest entry,
    // so a long name does not push the column wider. The stretch of 1 below hands the picker the
    // width left by the caption.
    picker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    picker->setMinimumContentsLength(6);
    rowLayout->addWidget(picker, 1);
    layout->addWidget(row);
    return picker;
}

} // namespace

SkillsSidebarPanel::SkillsSidebarPanel(SidebarView &sidebar, QWidget *parent)
    : QWidget(parent)
    , m_sidebar(sidebar)
    , m_model(sidebar.model())
{
    setObjectName(QStringLiteral("skillsSidebarPanel"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    // The deferred actions below capture these pointers rather than the panel, so they do not need
    // the panel to exist when they run.
    AppModel *m = &m_model;
    SidebarView *view = &sidebar;

    QVBoxLayout *manage = nullptr;
    SurfaceFrame *manageCard =
        sidebarPanelCard(QStringLiteral("sparkles.rectangle.stack"), QStringLiteral("Skills 管理"), this, &manage);
    m_packs = labelledPicker(QStringLiteral("当前规则包"), QStringLiteral("rulePackPicker"), manage, manageCard);
    m_status = sidebarStatusLine(m_model.skills().skillStatus(), manageCard, QStringLiteral("skillStatus"));
    manage->addWidget(m_status);
    manage->addWidget(new SidebarActionButton(
        QStringLiteral("刷新 Skills"), [this] { refreshSkillsLater(); }, manageCard));
    manage->addWidget(new SidebarActionButton(
        QStringLiteral("Skills 工作台"),
        [m, view] {
            // The workbench is asked for at once and only the reload waits: leaving the rail item
            // within the 80 ms drops the reload, not the workbench.
            m->shell().showingSkillsWorkbench = true;
            view->scheduleRailAction(RailItem::skills, 80ms, [view] { view->refreshSkillsIfStale(); });
        },
        manageCard));
    manage->addWidget(new SidebarActionButton(
        QStringLiteral("同步本书规则与风格"),
        [m] {
            m->skills().syncProjectRulesIntoSelectedSkill();
            m->skills().syncBookStyleFiles();
        },
        manageCard));
    m_more = new SidebarMoreMenu(
        QStringLiteral("更多 Skills 操作"), QString(),
        {
            {QStringLiteral("通用规则模块"),
             [m, view] {
                 m->shell().showingSkillsWorkbench = true;
                 view->scheduleRailAction(RailItem::skills, 30ms, [m] { m->skills().loadSystemInitialModules(); });
             }},
            {QStringLiteral("更多成长与风格包"),
             [m, view] {
                 m->shell().showingSkillsWorkbench = true;
                 view->scheduleRailAction(RailItem::skills, 30ms, [m] { m->skillGrowth().loadSkillGrowthQueue(true); });
             }},
        },
        manageCard);
    manage->addWidget(m_more);
    layout->addWidget(manageCard);

    QVBoxLayout *growth = nullptr;
    SurfaceFrame *growthCard =
        sidebarPanelCard(QStringLiteral("leaf.arrow.triangle.circlepath"), QStringLiteral("成长候选"), this, &growth);
    auto *note = new WrappedLabel(
        QStringLiteral("章节、卷或整本书定稿后，再把稳定经验收集为证据；AI 提炼后才进入候选，最后由你确认加入成长。"),
        growthCard);
    note->setWordWrap(true);
    styleText(note, ToneColor::secondary, -1);
    growth->addWidget(note);
    m_candidates = labelledPicker(QStringLiteral("候选"), QStringLiteral("growthCandidatePicker"), growth, growthCard);
    growth->addWidget(new SidebarActionButton(
        QStringLiteral("收集规则证据"),
        [m] { m->skillGrowth().collectSkillGrowthFromEditor(SkillGrowthDestination::projectSkill); }, growthCard));
    growth->addWidget(new SidebarActionButton(
        QStringLiteral("收集风格证据"),
        [m] { m->skillGrowth().collectSkillGrowthFromEditor(SkillGrowthDestination::personalStyle); }, growthCard));
    growth->addWidget(new SidebarActionButton(
        QStringLiteral("AI 提炼候选"), [m] { m->skillGrowth().refineSkillGrowthCandidates(); }, growthCard));
    growth->addWidget(new SidebarActionButton(
        QStringLiteral("加入 Skills 成长"), [m] { m->skillGrowth().publishSkillGrowthCandidate(); }, growthCard));
    layout->addWidget(growthCard);

    // Only the writer's choice selects: a refill runs under a signal blocker.
    connect(m_packs, &QComboBox::activated, this, [this](int index) {
        const QString id = m_packs->itemData(index).toString();
        // An entry without an id, or the pack already selected, causes no call into the model.
        if (!id.isEmpty() && id != m_model.skills().selectedSkillID())
            m_model.skills().selectSkill(id);
    });
    connect(m_candidates, &QComboBox::activated, this, [this](int index) {
        const QString id = m_candidates->itemData(index).toString();
        SkillGrowthTopic &growthTopic = m_model.skillGrowth();
        if (id == growthTopic.selectedSkillGrowthItemID())
            return;
        // The id is written first, so the status refresh runs with the new selection in place.
        growthTopic.selectedSkillGrowthItemID = id;
        growthTopic.refreshSkillGrowthStatus();
    });
    // The topics report changes only, so the first contents have to be filled in by hand.
    refillPacks();
    refillCandidates();
    connect(&m_model.skills(), &Topic::changed, this, &SkillsSidebarPanel::onSkillsChanged);
    connect(&m_model.skillGrowth(), &Topic::changed, this, [this](const PublishedBase *property) {
        SkillGrowthTopic &growthTopic = m_model.skillGrowth();
        // The signal names the changed property by its address; other changes of this topic leave
        // the picker alone.
        if (property == &growthTopic.skillGrowthQueue || property == &growthTopic.selectedSkillGrowthItemID)
            refillCandidates();
    });
}

SkillsSidebarPanel::~SkillsSidebarPanel()
{
    // Leaving 规则 drops the pending reload: its line goes back.
    restoreDroppedRefreshLine();
}

// Sorts a change by the property's address. A new selection refills the whole list too, so the
// entries and the current index are always set together.
void SkillsSidebarPanel::onSkillsChanged(const PublishedBase *property)
{
    SkillsTopic &skills = m_model.skills();
    if (property == &skills.skillStatus)
        m_status->setText(skills.skillStatus());
    else if (property == &skills.skills || property == &skills.selectedSkillID)
        refillPacks();
}

void SkillsSidebarPanel::refillPacks()
{
    SkillsTopic &skills = m_model.skills();
    // Holds until the function returns, which covers the clearing, the adding and the final index.
    const QSignalBlocker blocker(m_packs);
    m_packs->clear();
    // Stays -1 when the selected id is not among the profiles, and the picker then shows no
    // current entry.
    int selected = -1;
    for (const SkillProfile &profile : skills.skills()) {
        // The count before adding is the index the entry will get: with ids a, b, c and b
        // selected, it is 1 when b is reached.
        if (profile.id == skills.selectedSkillID())
            selected = m_packs->count();
        m_packs->addItem(skillDisplayTitle(profile), profile.id);
    }
    // Needed even for -1, because a combo box makes the first entry added to an empty list current
    // by itself.
    m_packs->setCurrentIndex(selected);
}

void SkillsSidebarPanel::refillCandidates()
{
    SkillGrowthTopic &growthTopic = m_model.skillGrowth();
    const QSignalBlocker blocker(m_candidates);
    m_candidates->clear();
    const QList<SkillGrowthItem> pending = growthTopic.pendingSkillGrowthItems();
    // With nothing pending, a single placeholder with an empty id stands in the list, so the
    // picker is not blank.
    if (pending.isEmpty()) {
        m_candidates->addItem(QStringLiteral("暂无待处理"), QString());
        m_candidates->setCurrentIndex(0);
        return;
    }
    int selected = -1;
    for (const SkillGrowthItem &item : pending) {
        if (item.id == growthTopic.selectedSkillGrowthItemID())
            selected = m_candidates->count();
        m_candidates->addItem(SkillGrowthTopic::skillGrowthItemLabel(item), item.id);
    }
    m_candidates->setCurrentIndex(selected);
}

void SkillsSidebarPanel::refreshSkillsLater()
{
    SkillsTopic &skills = m_model.skills();
    // Only the first press saves the line. With "A" showing, press one saves "A"; a second press
    // during the wait would otherwise save the refreshing text and lose "A".
    if (!m_lineBeforeRefresh)
        m_lineBeforeRefresh = skills.skillStatus();
    // Written to the topic, not the label, which follows through onSkillsChanged. The same
    // constant is compared in restoreDroppedRefreshLine, so both must keep using it.
    skills.skillStatus = QString::fromUtf16(kRefreshingLine);
    // If the generation has moved on when the delay ends, the workspace has changed and the reload
    // is dropped.
    const int captured = m_model.editor().workspaceTransitionGeneration;
    QPointer<SidebarView> sidebar(&m_sidebar);
    startDelayedTask(this, 80ms, [this, captured, sidebar] {
        // runIfRailItemActive returns nothing, but it runs the action within the call or not at
        // all, so this local flag tells which happened.
        bool ran = false;
        if (sidebar && m_model.editor().workspaceTransitionGeneration == captured)
            sidebar->runIfRailItemActive(RailItem::skills, [this, &ran, sidebar] {
                ran = true;
                sidebar->refreshes().loadSkills();
                m_model.skills().settleSkillStatusAfterRefresh(QString::fromUtf16(kRefreshingLine));
            });
        // After a reload the saved line is out of date and must be forgotten, or the destructor
        // could still put it back.
        if (ran)
            m_lineBeforeRefresh.reset();
        else
            restoreDroppedRefreshLine();
    });
}

// Does nothing unless a refresh is pending. With "A" saved, a status still showing the refreshing
// text returns to "A", while a "B" written in between is kept.
void SkillsSidebarPanel::restoreDroppedRefreshLine()
{
    if (!m_lineBeforeRefresh)
        return;
    SkillsTopic &skills = m_model.skills();
    // A line written meanwhile by another operation stays.
    if (skills.skillStatus() == QString::fromUtf16(kRefreshingLine))
        skills.skillStatus = *m_lineBeforeRefresh;
    // Cleared in both cases, so the next press saves the line showing then.
    m_lineBeforeRefresh.reset();
}
