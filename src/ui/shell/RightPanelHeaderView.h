#pragma once

#include <functional>
#include <optional>

#include <QAbstractButton>
#include <QWidget>

#include "settings/WorkspaceModes.h"

class AppModel;
class ElidedLabel;
class MiddleElidedLabel;
class NORVELLEGlassIconTile;
class QLabel;
class QMenu;
class QProgressBar;
class QToolButton;
class SurfaceFrame;

// The back button: a chevron over two lines, on the control surface.
class RightPanelBackButton final : public QAbstractButton
{
    Q_OBJECT

public:
    explicit RightPanelBackButton(QWidget *parent = nullptr);
    void setLines(const QString &first, const QString &second);
    QString firstLine() const;
    QString secondLine() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_first = nullptr;
    QLabel *m_second = nullptr;
};

// The right panel's header: the mode's icon, title and subtitle, the busy
// indicator, the collapse button and the mode menu; below them the way back,
// what the AI works on and the AI's boundary.
class RightPanelHeaderView final : public QWidget
{
    Q_OBJECT

public:
    RightPanelHeaderView(AppModel &model, std::function<void(RightPanelMode)> switchMode, std::function<void()> goBack,
                         QWidget *parent = nullptr);
    Q_DISABLE_COPY_MOVE(RightPanelHeaderView)

    void setPreviousMode(std::optional<RightPanelMode> previous);
    std::optional<RightPanelMode> previousMode() const { return m_previous; }
    void refresh();

    // The context chip's text for the model, empty when there is none.
    static QString contextChipText(const AppModel &model, QString *symbol = nullptr);
    static QString boundaryLine(const AppModel &model);
    static QString boundaryHelp(const AppModel &model);

    QString titleText() const;
    QString subtitleText() const;
    RightPanelBackButton *backButton() const { return m_back; }
    QMenu *modeMenu() const { return m_menu; }
    // Rebuilds the mode menu's entries (done before each showing).
    void rebuildMenu();

private:
    QWidget *chip(const QString &name, MiddleElidedLabel **text, QLabel **symbol);

    AppModel &m_model;
    std::function<void(RightPanelMode)> m_switchMode;
    std::function<void()> m_goBack;
    std::optional<RightPanelMode> m_previous;
    NORVELLEGlassIconTile *m_tile = nullptr;
    QLabel *m_title = nullptr;
    ElidedLabel *m_subtitle = nullptr;
    QProgressBar *m_busy = nullptr;
    QToolButton *m_collapse = nullptr;
    QToolButton *m_menuButton = nullptr;
    QMenu *m_menu = nullptr;
    RightPanelBackButton *m_back = nullptr;
    QWidget *m_contextChip = nullptr;
    MiddleElidedLabel *m_contextText = nullptr;
    QLabel *m_contextSymbol = nullptr;
    QWidget *m_boundaryChip = nullptr;
    MiddleElidedLabel *m_boundaryText = nullptr;
    QLabel *m_scopeMarker = nullptr;
};
