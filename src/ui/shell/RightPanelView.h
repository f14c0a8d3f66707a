#pragma once

#include <QList>
#include <QVariantMap>
#include <QWidget>

#include "settings/WorkspaceModes.h"

class AppModel;
class PublishedBase;
class RightPanelHeaderView;
class QVBoxLayout;

// The right panel: the header over the page of the shown mode. It keeps
// where the writer came from (at most twelve modes, oldest first) for the
// header's back button, saves the editor session a short while after a
// switch has settled, and answers the requests to open the assistant, the
// assistant on the current chapter or the research view.
class RightPanelView final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kBackStackLimit = 12;
    static constexpr int kSessionSaveDelayMs = 220;

    explicit RightPanelView(AppModel &model, QWidget *parent = nullptr);
    Q_DISABLE_COPY_MOVE(RightPanelView)

    const QList<RightPanelMode> &backStack() const { return m_backStack; }
    RightPanelHeaderView *header() const { return m_header; }
    QWidget *page() const { return m_page; }

    // The header's actions.
    void switchMode(RightPanelMode mode);
    void goBack();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void onModeChanged(RightPanelMode from, RightPanelMode to);
    void record(RightPanelMode from, RightPanelMode to);
    void showPage();
    void openTakeoverTab(const QVariantMap &userInfo);

    AppModel &m_model;
    RightPanelHeaderView *m_header = nullptr;
    QVBoxLayout *m_layout = nullptr;
    QWidget *m_page = nullptr;
    QList<RightPanelMode> m_backStack;
    bool m_isRestoringMode = false;
    RightPanelMode m_shownMode;
};
