#pragma once

#include <functional>

#include <QList>
#include <QDialog>
#include <QPointer>
#include <QWidget>

#include "app/SessionRecords.h"

class AppModel;
class QBoxLayout;
class QComboBox;

class QScrollArea;
class QVBoxLayout;
class SettingsDoneButton;
class SettingsSidebar;
class SettingsTitleBlock;

// The settings window: the pages a host offers, the one on show, and its
// save points. Each page edits the model directly; the page on show is
// committed (saved) when the writer switches pages, presses "完成" or the
// view goes away (hidden by any navigation, focus mode or the window
// closing), at most once per dismissal. Only the page on show is built.
class SettingsView final : public QWidget
{
    Q_OBJECT

public:
    // From this width on the sidebar stands beside the page; below it a
    // "设置页面" picker above the page takes its place.
    static constexpr int kSplitWidth = 720;

    SettingsView(AppModel &model, SettingsPage initialPage, QList<SettingsPage> visiblePages,
                 std::function<void()> onDone = {}, QWidget *parent = nullptr);
    ~SettingsView() override;
    Q_DISABLE_COPY_MOVE(SettingsView)

    // The font families the rich-text layout offers (those of the rich-format toolbar).
    static QStringList fontFamilies();

    SettingsPage selectedPage() const { return m_selectedPage; }
    const QList<SettingsPage> &visiblePages() const { return m_visiblePages; }
    // A host widening its page list while the view is shown.
    void setVisiblePages(const QList<SettingsPage> &pages);
    // A host asking for another page: the page when offered, else the first
    // offered one (general when none is); the page left is committed.
    void setInitialPage(SettingsPage page);
    // The sidebar rows and the compact picker: commits the page on show,
    // then shows `page`; the page on show again, or one not offered, does nothing.
    void selectSettingsPage(SettingsPage page);
    // "完成" and "回到应用": commits, then the host's done action (or closes the window).
    void closeSettings();
    // Runs `action` only while the view is shown at `page` (delayed page work).
    void runIfSettingsPageVisible(SettingsPage page, const std::function<void()> &action);
    bool isSettingsViewVisible() const { return m_isVisible; }

    // The run records and the current file's snapshots, as sheets over the view.
    void setShowingPromptHistory(bool showing);
    bool showingPromptHistory() const { return m_promptHistory != nullptr; }
    QDialog *promptHistorySheet() const { return m_promptHistory; }
    void setShowingSnapshotRestore(bool showing);
    bool showingSnapshotRestore() const { return m_snapshotRestore != nullptr; }
    QDialog *snapshotRestoreSheet() const { return m_snapshotRestore; }

    bool isCompact() const { return m_compact; }
    QWidget *pageContent() const { return m_page; }
    SettingsSidebar *sidebar() const { return m_sidebar; }
    QComboBox *pagePicker() const { return m_picker; }
    SettingsTitleBlock *titleBlock() const { return m_title; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void commitSettingsPage(SettingsPage page);
    void commitForDismissal();
    void switchTo(SettingsPage page);
    void buildPage();
    void refreshChrome();
    void applyWidth(int width);
    QWidget *buildPageContent(SettingsPage page, QWidget *parent);

    AppModel &m_model;
    QList<SettingsPage> m_visiblePages;
    QList<SettingsPage> m_listedPages;
    std::function<void()> m_onDone;
    SettingsPage m_selectedPage;
    bool m_isVisible = false;
    bool m_didCommitForDismissal = false;
    bool m_compact = false;
    bool m_dark = false;

    SettingsSidebar *m_sidebar = nullptr;
    QWidget *m_detail = nullptr;
    QBoxLayout *m_headerLayout = nullptr;
    SettingsTitleBlock *m_title = nullptr;
    SettingsDoneButton *m_done = nullptr;
    QWidget *m_pickerRow = nullptr;
    QComboBox *m_picker = nullptr;
    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_pageLayout = nullptr;
    QWidget *m_page = nullptr;
    QPointer<QDialog> m_promptHistory;
    QPointer<QDialog> m_snapshotRestore;
};

// The "本书规则与风格" page. Until the rules and style panel is wired in it
// says that it is not there yet.
QWidget *makeSettingsPersonalizationPage(AppModel &model, SettingsView &view, QWidget *parent);

// The main window's settings workspace: the general, appearance, editor, AI
// and records pages, opened at the shell's settingsWorkspacePage. Every
// assignment of that page (an equal one too) brings it forward; a page
// outside the five gets its row after them while the view is shown.
SettingsView *makeSettingsWorkspaceView(AppModel &model, std::function<void()> onDone, QWidget *parent);
