/*
 * Builds the settings card for picking a rule pack and running actions on it, and keeps it in step
 * with the skills topic. Clicks go to the topic, and the card redraws from the topic's change
 * signal instead of from the click itself. A changed list refills the picker and then redraws the
 * selection; a changed selection redraws only the parts that depend on it. Refreshing the list is
 * delayed and uses the shared status line as its progress notice, so its callback checks that the
 * workspace and page still fit before it loads.
 */
#include <optional>

#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "app/SharedRecords.h"
#include "app/ShellTopic.h"
#include "editor/EditorTopic.h"
#include "editor/views/EditorToolbarLabel.h"
#include "skills/SkillsTopic.h"
#include "skills/views/SkillPanelCards.h"

namespace {

// Doubles as a marker: the refresh compares the status line with this exact text to tell whether
// its own announcement is still showing.
const QString kRefreshingText = QStringLiteral("正在刷新规则包列表...");

} // namespace

// Widgets are created in the order they appear in the column. The change handler and the first
// fill come last because they use the labels, picker and buttons made before them.
CurrentRulePackCard::CurrentRulePackCard(AppModel &model, const skillpanel::DelayedCall &delayedCall, QWidget *parent)
    : SurfaceFrame(parent)
    , m_model(model)
    , m_delayedCall(delayedCall)
{
    setObjectName(QStringLiteral("currentRulePackCard"));
    SkillsTopic &skills = m_model.skills();
    auto *column = new QVBoxLayout(this);
    column->setSpacing(10);
    m_status = skillpanel::addStatusHeader(column, this, QStringLiteral("本书规则与风格"),
                                           QStringLiteral("puzzlepiece.extension"), QStringLiteral("currentRulePackHeader"),
                                           QStringLiteral("skillStatus"));
    m_picker = skillpanel::addPicker(column, this, QStringLiteral("当前规则包"), QStringLiteral("skillPicker"));
    // Only the writer's choice selects: the list is refilled on every load.
    connect(m_picker, &QComboBox::activated, this, &CurrentRulePackCard::onActivated);

    m_summary = new MiddleElidedLabel(this, 3);
    m_summary->setObjectName(QStringLiteral("skillSourceSummary"));
    styleText(m_summary, ToneColor::secondary, 0);
    skillpanel::selectableOnHover(m_summary);
    column->addWidget(m_summary);

    // Adds a heading and an empty button group to the column and returns the group, so the caller
    // can fill it.
    auto addRow = [this, column](const QString &title, const QString &name) {
        column->addWidget(skillpanel::heading(title, this));
        auto *group = new NORVELLEAdaptiveButtonGroup(8, this);
        group->setObjectName(name);
        column->addWidget(group);
        return group;
    };
    NORVELLEAdaptiveButtonGroup *templates = addRow(QStringLiteral("通用规则模板"), QStringLiteral("templateButtons"));
    QPushButton *refresh =
        skillpanel::button(QStringLiteral("刷新规则包列表"), QStringLiteral("arrow.clockwise"), templates,
                           QStringLiteral("refreshSkills"));
    connect(refresh, &QPushButton::clicked, this, &CurrentRulePackCard::refreshPacks);
    templates->addButton(refresh);
    QPushButton *addModules = skillpanel::button(QStringLiteral("装入当前规则包"), QStringLiteral("square.stack.3d.up"),
                                                 templates, QStringLiteral("addSystemModules"));
    connect(addModules, &QPushButton::clicked, this, [this] { m_model.skills().addSystemModulesToSelectedSkill(); });
    templates->addButton(addModules);
    // Kept as a member, like the project rules button below, because showSelection() switches it
    // on and off. The other buttons are never changed after construction and stay local.
    m_installTemplates = skillpanel::button(QStringLiteral("补齐模板文件"), QStringLiteral("text.badge.plus"), templates,
                                            QStringLiteral("installPromptTemplates"));
    connect(m_installTemplates, &QPushButton::clicked, this,
            [this] { m_model.skills().installPromptTemplatesIntoSelectedSkill(); });
    templates->addButton(m_installTemplates);

    NORVELLEAdaptiveButtonGroup *style = addRow(QStringLiteral("本书风格"), QStringLiteral("styleButtons"));
    // One row per style button: the texts point at string literals, and `operation` is the topic
    // method that the click runs.
    struct Action {
        const char16_t *title;
        const char16_t *symbol;
        const char16_t *name;
        void (SkillsTopic::*operation)();
    };
    for (const Action &action :
         {Action{u"同步本书风格", u"person.text.rectangle", u"syncBookStyle", &SkillsTopic::syncBookStyleFiles},
          Action{u"导出风格包", u"square.and.arrow.up", u"exportStylePackage", &SkillsTopic::exportBookStylePackage},
          Action{u"导入风格包", u"square.and.arrow.down", u"importStylePackage", &SkillsTopic::importBookStylePackage}}) {
        QPushButton *button = skillpanel::button(QString::fromUtf16(action.title), QString::fromUtf16(action.symbol),
                                                 style, QString::fromUtf16(action.name));
        // `operation` is copied into the lambda because `action` refers to an element of a
        // temporary list that is gone once the loop ends, long before a click.
        connect(button, &QPushButton::clicked, this,
                [this, operation = action.operation] { (m_model.skills().*operation)(); });
        style->addButton(button);
    }

    NORVELLEAdaptiveButtonGroup *rules = addRow(QStringLiteral("本书规则"), QStringLiteral("projectRuleButtons"));
    QPushButton *open = skillpanel::button(QStringLiteral("打开主规则文件"), QStringLiteral("doc.text.magnifyingglass"),
                                           rules, QStringLiteral("openSkillFile"));
    connect(open, &QPushButton::clicked, this, [this] { m_model.skills().openSelectedSkillFile(); });
    rules->addButton(open);
    m_syncProjectRules = skillpanel::button(QStringLiteral("同步本书规则"), QStringLiteral("square.and.arrow.down"),
                                            rules, QStringLiteral("syncProjectRules"));
    connect(m_syncProjectRules, &QPushButton::clicked, this,
            [this] { m_model.skills().syncProjectRulesIntoSelectedSkill(); });
    rules->addButton(m_syncProjectRules);

    m_styleStatus = skillpanel::caption(QString(), this, QStringLiteral("personalStyleStatus"));
    column->addWidget(m_styleStatus);
    column->addWidget(skillpanel::caption(
        QStringLiteral("本书风格和本书去 AI 化规则保存在当前 vault 的规则包里；通用规则只保存跨项目方法，不保存小说专属风格。"
                       "Codex 外部 Skills 不属于 Norvelle 规则来源。"),
        this, QStringLiteral("currentRulePackNote")));

    // The signal passes the address of the property that changed, so comparing addresses finds the
    // part to redraw. The template button is updated only through the first two branches: it
    // follows a changed list or selection, not a changed status line.
    connect(&skills, &Topic::changed, this, [this](const PublishedBase *property) {
        const SkillsTopic &topic = m_model.skills();
        if (property == &topic.skills)
            fillPicker();
        else if (property == &topic.selectedSkillID)
            showSelection();
        else if (property == &topic.skillStatus)
            m_status->setFullText(topic.skillStatus());
        else if (property == &topic.personalStyleStatus)
            m_styleStatus->setText(topic.personalStyleStatus());
    });
    // The signal reports only later changes, so the present values are pulled once here.
    m_status->setFullText(skills.skillStatus());
    m_styleStatus->setText(skills.personalStyleStatus());
    fillPicker();
}

void CurrentRulePackCard::fillPicker()
{
    // Clearing the box and adding the first item both move the current index: with three packs,
    // item 0 becomes current even if the second is selected. Signals stay blocked until
    // showSelection() has put the index right.
    const QSignalBlocker blocker(m_picker);
    m_picker->clear();
    for (const SkillProfile &profile : m_model.skills().skills())
        m_picker->addItem(skillDisplayTitle(profile), profile.id);
    showSelection();
}

// Redraws what depends on the selected pack. Without one, the picker shows no item, the summary is
// hidden and both pack buttons are disabled.
void CurrentRulePackCard::showSelection()
{
    const SkillsTopic &skills = m_model.skills();
    const std::optional<SkillProfile> selected = skills.selectedSkillProfile();
    {
        // When called from fillPicker(), signals are already blocked; a blocker restores the state
        // it found, so the end of this scope doesn't unblock them early. An id not in the list
        // gives -1, which clears the picker.
        const QSignalBlocker blocker(m_picker);
        // The first pack with the id, as the selection itself resolves it.
        m_picker->setCurrentIndex(selected ? m_picker->findData(selected->id) : -1);
    }
    m_summary->setVisible(selected.has_value());
    m_summary->setFullText(selected ? skills.ruleFileOverviewLine(*selected) : QString());
    // Three cases follow: no pack gives the install label, disabled; a pack lacking templates
    // gives the same label, enabled; a complete pack gives the finished label, disabled.
    const bool complete = selected && skills.selectedSkillHasPromptTemplates();
    setToolbarLabel(m_installTemplates, complete ? QStringLiteral("模板已齐") : QStringLiteral("补齐模板文件"),
                    complete ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("text.badge.plus"), true);
    m_installTemplates->setEnabled(selected && !complete);
    m_syncProjectRules->setEnabled(selected.has_value());
}

void CurrentRulePackCard::onActivated(int index)
{
    const QString id = m_picker->itemData(index).toString();
    SkillsTopic &skills = m_model.skills();
    // Choosing the current pack again also emits `activated`; returning here keeps that from
    // running a selection.
    if (id == skills.selectedSkillID())
        return;
    skills.selectSkill(id);
}

// Announces the refresh at once and loads 80 ms later, which leaves the event loop time to show
// the line. With two quick clicks, the first call holds the old status line and the second holds
// none, so the announcement is never saved as the line to restore.
void CurrentRulePackCard::refreshPacks()
{
    SkillsTopic &skills = m_model.skills();
    // None while another refresh's announcement stands: that one puts its own line back.
    const std::optional<QString> replaced =
        skills.skillStatus() == kRefreshingText ? std::nullopt : std::optional(skills.skillStatus());
    skills.skillStatus = kRefreshingText;
    // Remembered to notice a workspace change during the delay: if it was 4 at the click and is 5
    // in the callback, the load is skipped.
    const int generation = m_model.editor().workspaceTransitionGeneration;
    // Only the model is captured: a page closed meanwhile still gets its status line back.
    AppModel *model = &m_model;
    m_delayedCall(std::chrono::milliseconds(80), [model, generation, replaced] {
        SkillsTopic &topic = model->skills();
        const ShellTopic &shell = model->shell();
        const bool showing =
            shell.isSettingsWorkspaceVisible() && shell.settingsWorkspacePage() == SettingsPage::personalization;
        // Both must hold: the same workspace as at the click, and the personalization page still
        // on screen.
        if (model->editor().workspaceTransitionGeneration == generation && showing) {
            topic.loadSkills();
            topic.settleSkillStatusAfterRefresh(kRefreshingText);
            return;
        }
        // Skipped: nothing reloads, so the announcement goes (unless another
        // line replaced it), an empty line coming back as empty.
        if (topic.skillStatus() == kRefreshingText && replaced)
            topic.skillStatus = *replaced;
    });
}
