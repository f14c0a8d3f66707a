#pragma once

// The six cards of the rules and style page. Each shows published state of
// the model, follows only the properties it shows and calls one operation
// per button.

#include <QList>
#include <QString>

#include "app/Published.h"
#include "skills/views/SkillPanelParts.h"

class AppModel;
class NORVELLEAdaptiveButtonGroup;
class AdaptiveGridLayout;
class PublishedBase;
class QComboBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
enum class SkillGrowthStatus;

// A numbered rule layer: lit when the layer reaches the AI for this vault.
class RuleLayerTile final : public SurfaceFrame
{
    Q_OBJECT

public:
    RuleLayerTile(const QString &index, const QString &title, const QString &symbol, QWidget *parent = nullptr);
    void setLayer(const QString &detail, bool active);
    bool isActive() const { return m_active; }
    QString detail() const;

private:
    QLabel *m_badge = nullptr;
    MiddleElidedLabel *m_detail = nullptr;
    bool m_active = false;
};

// "规则生效顺序": the four rule layers from the app's rules to the current task.
class RuleLayersCard final : public SurfaceFrame
{
    Q_OBJECT

public:
    explicit RuleLayersCard(AppModel &model, QWidget *parent = nullptr);
    AdaptiveGridLayout *grid() const { return m_grid; }
    RuleLayerTile *tile(int index) const { return m_tiles.value(index); }

private:
    void refresh();

    AppModel &m_model;
    AdaptiveGridLayout *m_grid = nullptr;
    QList<RuleLayerTile *> m_tiles;
};

// "本书规则与风格": the current rule pack, the template, style and project-rule buttons.
class CurrentRulePackCard final : public SurfaceFrame
{
    Q_OBJECT

public:
    CurrentRulePackCard(AppModel &model, const skillpanel::DelayedCall &delayedCall, QWidget *parent = nullptr);
    // "刷新规则包列表": says so at once, then after 80 ms reloads the packs
    // while the page still shows and no workspace transition came between;
    // otherwise the status line the refresh replaced comes back.
    void refreshPacks();

private:
    void fillPicker();
    void showSelection();
    void onActivated(int index);

    AppModel &m_model;
    const skillpanel::DelayedCall &m_delayedCall;
    MiddleElidedLabel *m_status = nullptr;
    QComboBox *m_picker = nullptr;
    MiddleElidedLabel *m_summary = nullptr;
    QPushButton *m_installTemplates = nullptr;
    QPushButton *m_syncProjectRules = nullptr;
    QLabel *m_styleStatus = nullptr;
};

// The four steps of a growth item; the one the selected item stands at is lit.
class SkillGrowthProgressStrip final : public QWidget
{
    Q_OBJECT

public:
    explicit SkillGrowthProgressStrip(QWidget *parent = nullptr);
    // No status: nothing pending.
    void setStatus(std::optional<SkillGrowthStatus> status);
    AdaptiveGridLayout *grid() const { return m_grid; }
    // Which of the four chips are lit.
    QList<bool> litSteps() const;

private:
    AdaptiveGridLayout *m_grid = nullptr;
    QList<QWidget *> m_chips;
};

// "Skills 成长": collecting evidence, the pending items and the actions on the selected one.
class SkillGrowthCard final : public SurfaceFrame
{
    Q_OBJECT

public:
    SkillGrowthCard(AppModel &model, const skillpanel::DelayedCall &delayedCall, QWidget *parent = nullptr);

private:
    void fillPicker();
    void refreshSelection();
    void refreshRefine();

    AppModel &m_model;
    skillpanel::CooldownWatch m_cooldown;
    MiddleElidedLabel *m_status = nullptr;
    SkillGrowthProgressStrip *m_strip = nullptr;
    QComboBox *m_picker = nullptr;
    QPushButton *m_refine = nullptr;
    QPushButton *m_publish = nullptr;
    QPushButton *m_archive = nullptr;
    QLabel *m_candidateStatus = nullptr;
    QLabel *m_optimizerStatus = nullptr;
    QLabel *m_detail = nullptr;
    bool m_hasSelection = false;
};

// "高级：通用模块库": the system modules a pack is built from, ticked one by one.
class ModuleLibraryCard final : public SurfaceFrame
{
    Q_OBJECT

public:
    explicit ModuleLibraryCard(AppModel &model, QWidget *parent = nullptr);

private:
    void refresh();

    AppModel &m_model;
    QList<QPushButton *> m_rows;
};

// "高级：自定义规则包模板": the form of a new pack and its generate, open and check buttons.
class RulePackTemplateCard final : public SurfaceFrame
{
    Q_OBJECT

public:
    RulePackTemplateCard(AppModel &model, const skillpanel::DelayedCall &delayedCall, QWidget *parent = nullptr);

private:
    void refreshFields();
    void refreshButtons();

    AppModel &m_model;
    skillpanel::CooldownWatch m_cooldown;
    MiddleElidedLabel *m_status = nullptr;
    QList<std::pair<QLineEdit *, const Published<QString> *>> m_fields;
    QPushButton *m_openFolder = nullptr;
    QPushButton *m_review = nullptr;
};

// "模板结构检查结果": the AI check's answer, and a busy mark while any AI request runs.
class TemplateCheckResultCard final : public SurfaceFrame
{
    Q_OBJECT

public:
    explicit TemplateCheckResultCard(AppModel &model, QWidget *parent = nullptr);

private:
    void refreshResult();
    void refreshBusy();

    AppModel &m_model;
    QProgressBar *m_busy = nullptr;
    QLabel *m_result = nullptr;
};
