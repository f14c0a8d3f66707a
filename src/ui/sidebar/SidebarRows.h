#pragma once

// The pieces every sidebar panel is built from: the section header row, the
// panel card that starts with one, and the full-width action button.

#include <functional>

#include <QAbstractButton>
#include <QString>

class NORVELLECommandTextLabel;
class QVBoxLayout;
class SurfaceFrame;

// A section's header: a 22 pt icon tile beside the title (caption,
// semibold, one line, cut at its end instead of wrapping).
QWidget *sidebarSectionHeader(const QString &symbol, const QString &title, QWidget *parent);
// Adds a section's header to `layout`; the caller adds the section's content after it.
QWidget *addSidebarSection(QVBoxLayout *layout, const QString &symbol, const QString &title);

// A panel card: a column (spacing 9) on the section surface (padding 10, radius
// 8, hairline border, no shadow) opened by the section header; `content`
// receives the column to add the card's items to.
SurfaceFrame *sidebarPanelCard(const QString &symbol, const QString &title, QWidget *parent,
                               QVBoxLayout **content = nullptr);

// The sidebar's action button: the label (shrinking before it is cut) and a
// chevron on a 28-high control surface; a click anywhere on it runs the
// action. Its object name is "sidebar.action." + the label, its accessible
// name and tool tip the label.
class SidebarActionButton final : public QAbstractButton
{
    Q_OBJECT

public:
    static constexpr int kHeight = 28;

    SidebarActionButton(const QString &label, std::function<void()> action, QWidget *parent = nullptr);
    QString label() const { return m_label; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_label;
    NORVELLECommandTextLabel *m_text = nullptr;
};
