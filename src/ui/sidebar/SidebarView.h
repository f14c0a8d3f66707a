#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include <QList>
#include <QString>
#include <QWidget>

class AppModel;
class PublishedBase;
class QFrame;
class SidebarPanelHeader;
class SidebarPanelSwitch;
class SidebarRail;

// The left column of the main window: the rail of eight items beside the
// panel column (the selected item's header over its panel). It holds the
// state the rail and the panels share, moves the window when an item is
// chosen (`selectRailItem`) and follows the window when it changes
// elsewhere (`syncRailSelection`). Rail-only while the settings workspace is
// shown: the compact rail alone.
class SidebarView final : public QWidget
{
    Q_OBJECT

public:
    // Raw values are the case names ("project", ...), in this order.
    enum class RailItem { project, templates, storygraph, search, library, skills, cloud, settings };

    static QString rawValue(RailItem item);
    // Only an exact raw value names an item ("Project" names none).
    static std::optional<RailItem> railItemFromRawValue(const QString &raw);
    static QList<RailItem> allRailItems();

    // The sidebar's own widths.
    static constexpr int kRailOnlyWidth = 46;
    static constexpr int kMinimumWidth = 270;
    static constexpr int kIdealWidth = 348;
    static constexpr int kMaximumWidth = 430;
    // From this width on the rail is wide (labels and wordmark).
    static constexpr int kWideRailThreshold = 340;

    // The refreshes the rail and the panels defer; each defaults to the
    // model's operation (tests count them).
    struct Refreshes {
        std::function<void()> loadNovelTemplates;
        std::function<void()> loadResearchLibrary;
        std::function<void()> loadTaskCenter;
        std::function<void()> loadSkills;
        std::function<void()> loadSkillGrowthQueue;
    };

    SidebarView(AppModel &model, bool isRailOnly, QWidget *parent = nullptr);
    ~SidebarView() override;
    Q_DISABLE_COPY_MOVE(SidebarView)

    AppModel &model() const { return m_model; }

    bool isRailOnly() const { return m_isRailOnly; }
    void setRailOnly(bool railOnly);
    // Whether the rail shows labels: not rail-only and at least 340 wide.
    bool isRailWide() const;

    RailItem selectedRailItem() const { return m_selectedRailItem; }
    // What a rail button does: moves the window to the item, sets the
    // status line and starts the item's deferred refresh.
    void selectRailItem(RailItem item);
    // Runs `action` now while `item` is selected and, unless it is the
    // settings item, the settings workspace is hidden; else not at all.
    void runIfRailItemActive(RailItem item, const std::function<void()> &action);
    // Runs `action` after `delay` behind the workspace generation and the
    // rail guard for `item`; a sidebar gone meanwhile runs nothing.
    void scheduleRailAction(RailItem item, std::chrono::milliseconds delay, std::function<void()> action);
    // Brings the selection in line with the window (settings workspace,
    // Storygraph, right-panel mode).
    void syncRailSelection();
    // Reloads the packs when the skill folders changed or none are loaded,
    // then the growth queue.
    void refreshSkillsIfStale();

    bool isSearchFieldFocused() const { return m_isSearchFieldFocused; }
    bool showingProjectEntryMenu() const { return m_showingProjectEntryMenu; }
    // The project entry dialog ("项目入口"), asked through the model's prompt.
    void presentProjectEntryMenu();

    Refreshes &refreshes() { return m_refreshes; }

    SidebarRail *rail() const { return m_rail; }
    SidebarPanelHeader *panelHeader() const { return m_header; }
    SidebarPanelSwitch *panelSwitch() const { return m_switch; }
    QWidget *panelColumn() const { return m_panelColumn; }
    // The panel shown now (null while rail-only).
    QWidget *currentPanel() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void onShellChanged(const PublishedBase *property);
    RailItem syncedRailItem() const;
    void setSelectedRailItem(RailItem item);
    void setSearchFieldFocused(bool focused);
    void applyForm();
    void applySelection();
    void refreshLibraryIfShown();
    void refreshTasksIfShown();

    AppModel &m_model;
    bool m_isRailOnly = false;
    RailItem m_selectedRailItem = RailItem::project;
    bool m_isSearchFieldFocused = false;
    bool m_showingProjectEntryMenu = false;
    // While a selection moves the window its own changes are not synced back.
    bool m_selecting = false;
    Refreshes m_refreshes;
    SidebarRail *m_rail = nullptr;
    QFrame *m_divider = nullptr;
    QWidget *m_panelColumn = nullptr;
    SidebarPanelHeader *m_header = nullptr;
    SidebarPanelSwitch *m_switch = nullptr;
    // The last values the sync saw, so only a change runs it.
    struct Watched {
        bool settings = false;
        int primary = 0;
        int rightPanel = 0;
    } m_watched;
};
