#pragma once

#include <functional>

#include <QAbstractButton>
#include <QMap>
#include <QWidget>

#include "ui/sidebar/SidebarView.h"

class NORVELLELogoMark;
class QLabel;
class QVBoxLayout;

// How a rail item is shown: its symbol, title, two-character short label,
// help text (tool tip and accessible description) and the subtitle of its
// panel header.
struct RailItemPresentation {
    QString symbol;
    QString title;
    QString shortLabel;
    QString help;
    QString subtitle;
};
RailItemPresentation railItemPresentation(SidebarView::RailItem item);

// One rail item: on the wide rail its 26 pt tile and short label in a
// rounded row, on the compact rail its 34 pt tile; the selected one carries
// the fill, the accent and the indicator. Object name "rail." + raw value.
class SidebarRailButton final : public QAbstractButton
{
    Q_OBJECT

public:
    SidebarRailButton(SidebarView::RailItem item, QWidget *parent = nullptr);
    SidebarView::RailItem item() const { return m_item; }
    void setForm(bool wide, int railWidth);
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    bool isWide() const { return m_wide; }
    int tileSide() const { return m_wide ? 26 : 34; }
    qreal symbolScale() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    SidebarView::RailItem m_item;
    bool m_wide = false;
    bool m_selected = false;
    int m_railWidth = 46;
};

// The rail: the brand tile, the seven items, a gap and the settings item at
// the bottom. It keeps no state: the selection is the sidebar's.
class SidebarRail final : public QWidget
{
    Q_OBJECT

public:
    explicit SidebarRail(std::function<void(SidebarView::RailItem)> select, QWidget *parent = nullptr);
    void setForm(bool wide, int railWidth);
    void setSelected(SidebarView::RailItem item);
    bool isWide() const { return m_wide; }
    SidebarRailButton *button(SidebarView::RailItem item) const { return m_buttons.value(item); }
    QWidget *brandTile() const { return m_brand; }
    QWidget *wordmark() const { return m_wordmark; }
    NORVELLELogoMark *logoMark() const { return m_logo; }

private:
    QVBoxLayout *m_layout = nullptr;
    QWidget *m_brand = nullptr;
    NORVELLELogoMark *m_logo = nullptr;
    NORVELLELogoMark *m_compactLogo = nullptr;
    QWidget *m_wordmark = nullptr;
    QMap<SidebarView::RailItem, SidebarRailButton *> m_buttons;
    bool m_wide = false;
};
