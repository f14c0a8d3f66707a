/*
 * Builds the shared pieces of the sidebar's panels out of the design components. The card puts a
 * section header first in its own column and hands that column back, so the caller's rows follow
 * under the header. The action button is a painted surface with a text label and a chevron laid
 * over it; its size hints repeat the numbers of its layout and have to change with them.
 */
#include "ui/sidebar/SidebarRows.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "ui/DesignComponents.h"

QWidget *sidebarSectionHeader(const QString &symbol, const QString &title, QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("sidebarSectionHeader"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(7);
    auto *tile = new NORVELLEGlassIconTile(symbol, 22, toneColor(ToneColor::accent), false, 0.48, row);
    tile->setFixedSize(22, 22);
    layout->addWidget(tile, 0, Qt::AlignVCenter);
    // Cut at its end, never shrunk.
    auto *text = new NORVELLECommandTextLabel(title, std::nullopt, Qt::AlignLeft | Qt::AlignVCenter, row);
    text->setObjectName(QStringLiteral("sidebarSectionTitle"));
    text->setMinimumScale(1.0);
    styleText(text, ToneColor::primary, 0, true);
    // Ignored keeps a long title from setting the row's minimum width; it is cut to the width the
    // panel gives.
    text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(text, 1);
    return row;
}

QWidget *addSidebarSection(QVBoxLayout *layout, const QString &symbol, const QString &title)
{
    // The header's parent is the widget the layout is installed on, so the layout should already
    // belong to one, as the card's column does.
    QWidget *header = sidebarSectionHeader(symbol, title, layout->parentWidget());
    layout->addWidget(header);
    return header;
}

SurfaceFrame *sidebarPanelCard(const QString &symbol, const QString &title, QWidget *parent, QVBoxLayout **content)
{
    auto *card = new SurfaceFrame(parent);
    card->setObjectName(QStringLiteral("sidebarPanelCard"));
    card->setStaticSurface(NORVELLEDesignTokens::sectionBackground(), NORVELLEDesignTokens::sectionRadius,
                           NORVELLEDesignTokens::hairline(), 1, std::nullopt);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(9);
    addSidebarSection(layout, symbol, title);
    // The out pointer is optional. The column handed out already holds the header, and the card
    // owns it, so it must not be used after the card is gone.
    if (content)
        *content = layout;
    return card;
}

SidebarActionButton::SidebarActionButton(const QString &label, std::function<void()> action, QWidget *parent)
    : QAbstractButton(parent)
    , m_label(label)
{
    setObjectName(QStringLiteral("sidebar.action.") + label);
    setAccessibleName(label);
    setToolTip(label);
    setText(label);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 0, 8, 0);
    layout->setSpacing(6);
    m_text = new NORVELLECommandTextLabel(label, std::nullopt, Qt::AlignLeft | Qt::AlignVCenter, this);
    styleText(m_text, ToneColor::primary, 0, false);
    QFont font = m_text->font();
    font.setWeight(QFont::Medium);
    // The weight is changed on a copy of the label's current font after styleText, so the rest of
    // the font stays as it was.
    m_text->setFont(font);
    m_text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(m_text, 1);
    QLabel *chevron = symbolLabel(QStringLiteral("chevron.right"), ToneColor::secondary, 13, this);
    chevron->setAlignment(Qt::AlignCenter);
    chevron->setToolTip(QString());
    layout->addWidget(chevron, 0, Qt::AlignVCenter);
    // The whole rectangle takes the click: the children let it through.
    m_text->setAttribute(Qt::WA_TransparentForMouseEvents);
    chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    // An empty std::function throws when it is called, so without an action the click stays
    // unconnected and the button does nothing.
    if (action)
        connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

QSize SidebarActionButton::sizeHint() const
{
    // Left margin 8, gap 6, chevron 13 and right margin 8 come to 35 beside the label: a label
    // that wants 60 gives a hint of 95 by 28.
    return {m_text->sizeHint().width() + 8 + 6 + 13 + 8, kHeight};
}

QSize SidebarActionButton::minimumSizeHint() const
{
    // The same 35 without the label, so a narrow panel can squeeze the text away while the chevron
    // keeps its place.
    return {8 + 6 + 13 + 8, kHeight};
}

void SidebarActionButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(shape, NORVELLEDesignTokens::sidebarRowRadius, NORVELLEDesignTokens::sidebarRowRadius);
    QColor fill = NORVELLEDesignTokens::raisedControlBackground();
    // A factor of 106 darkens the fill by about 6 percent while the button is held down.
    if (isDown())
        fill = fill.darker(106);
    painter.fillPath(path, fill);
    painter.setPen(QPen(withOpacity(NORVELLEDesignTokens::hairline(), 0.72), 1));
    painter.drawPath(path);
    // The focus line follows the same path as the hairline and is drawn after it, so it covers the
    // hairline without changing the shape.
    if (hasFocus()) {
        painter.setPen(QPen(withOpacity(toneColor(ToneColor::accent), 0.6), 1));
        painter.drawPath(path);
    }
}
