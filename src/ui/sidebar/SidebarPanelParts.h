#pragma once

// Pieces the workbench panels of the sidebar share beyond SidebarRows.h: the
// two-line status line and the more-actions menu.

#include <functional>

#include <QList>
#include <QString>
#include <QToolButton>

class AppModel;
class NORVELLECommandTextLabel;
class QLabel;
class QMenu;

// A status line: caption size, secondary colour, at most two lines (the
// second cut at its end), plain text.
QLabel *sidebarStatusLine(const QString &text, QWidget *parent, const QString &name = QString());

// A more-actions menu: a bordered button whose label is the menu's title
// (NORVELLECommandTextLabel, leading, no width limit, at least 24 high)
// opening its entries, plain text actions, at once. Object name
// "sidebar.menu." + the title.
class SidebarMoreMenu final : public QToolButton
{
    Q_OBJECT

public:
    struct Entry {
        QString title;
        std::function<void()> action;
    };

    SidebarMoreMenu(const QString &title, const QString &help, const QList<Entry> &entries, QWidget *parent = nullptr);
    QString title() const { return m_title; }
    // The entry of that title, for a caller that runs it as a click would.
    QAction *entry(const QString &title) const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QString m_title;
    NORVELLECommandTextLabel *m_label = nullptr;
    QMenu *m_menu = nullptr;
};

// Opens the research page of the right panel for `item`'s id, selected first
// (its previous card's draft saved); "已打开资料面板" only when the selection
// took. Shared by the library panel's cards and their context menu.
bool openResearchItemInPanel(AppModel &model, const QString &itemID);
