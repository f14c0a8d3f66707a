#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

class AppModel;
class PublishedBase;
class QImage;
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
    // "完成" of the settings workspace: coming back, 设置 stays selected and
    // its panel shows (the panel's only way onto the screen) until the
    // window moves on (the Storygraph, a right-panel mode, a rail choice).
    void keepSettingsAfterDone();
    // Reloads the packs when the skill folders changed or none are loaded,
    // then the growth queue.
    void refreshSkillsIfStale();

    bool isSearchFieldFocused() const { return m_isSearchFieldFocused; }
    bool showingProjectEntryMenu() const { return m_showingProjectEntryMenu; }
    // The project entry dialog ("项目入口"), asked through the model's prompt.
    void presentProjectEntryMenu();

    Refreshes &refreshes() { return m_refreshes; }

    // Sets the selection alone: the panel changes, the window does not.
    void showRailItem(RailItem item) { setSelectedRailItem(item); }

    // The project panel's file filter, kept across rail items.
    const QString &filterText() const { return m_filterText; }
    void setFilterText(const QString &text) { m_filterText = text; }

    // The book home's cover, kept for the sidebar's lifetime. The signature
    // is the cover file's path inside the vault with its size and time of
    // change (empty: no readable cover named); a new one reads and decodes
    // the picture on the pool, at most 64 MB decoded, scaled to `pixels`,
    // and the thumbnail alone comes back. A load older than the latest, or
    // for another signature, is dropped.
    void loadCoverImage(const QSize &pixels);
    const QImage &cachedCoverImage() const;
    const QString &cachedCoverImageSignature() const { return m_coverSignature; }
    int coverImageLoadGeneration() const { return m_coverGeneration; }
    // The cover's signature now; `path` receives the file read for it.
    QString currentCoverSignature(QString *path = nullptr) const;
    // Called on the pool with each cover path read (tests).
    static std::function<void(const QString &)> &coverReadObserver();

    // "设定": the novel settings workbench, and the settings read again 80 ms
    // later behind the rail guard for 项目.
    void openNovelSettingsWorkbench();
    QWidget *novelSettingsWorkbench() const;

    SidebarRail *rail() const { return m_rail; }
    SidebarPanelHeader *panelHeader() const { return m_header; }
    SidebarPanelSwitch *panelSwitch() const { return m_switch; }
    QWidget *panelColumn() const { return m_panelColumn; }
    // The panel shown now (null while rail-only).
    QWidget *currentPanel() const;

Q_SIGNALS:
    void coverImageChanged();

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
    // Set by keepSettingsAfterDone; the sync then leaves 设置 where it is.
    bool m_keepSettings = false;
    Refreshes m_refreshes;
    QString m_filterText;
    std::unique_ptr<QImage> m_coverImage;
    QString m_coverSignature;
    int m_coverGeneration = 0;
    QPointer<QWidget> m_novelSettingsWorkbench;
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
