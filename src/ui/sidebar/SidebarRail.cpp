/*
 * Draws the narrow strip of item buttons with the brand tile on top, and supplies the texts and
 * symbols that describe an item to the buttons and to the panel header. The rail has a wide and a
 * compact form; setForm on the rail sets its own width and passes form and width on to the
 * buttons, which size and paint themselves from them. A click goes out through the select callback
 * and changes nothing here: the highlight moves when the owner calls setSelected.
 */
#include "ui/sidebar/SidebarRail.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "ui/DesignComponents.h"

using RailItem = SidebarView::RailItem;

// The strings follow the field order of RailItemPresentation: symbol, title, short label, help,
// subtitle. The switch has no default, so a compiler can warn about an item without a case; a
// value outside the enum falls through to empty strings.
RailItemPresentation railItemPresentation(RailItem item)
{
    switch (item) {
    case RailItem::project:
        return {QStringLiteral("book.closed"), QStringLiteral("项目"), QStringLiteral("项目"),
                QStringLiteral("项目与章节"), QStringLiteral("当前正在写作的小说项目")};
    case RailItem::templates:
        return {QStringLiteral("globe.asia.australia"), QStringLiteral("小说星球"), QStringLiteral("星球"),
                QStringLiteral("小说模板集 / 类型星球"), QStringLiteral("模板集、类型星球和完整 Vault 起点")};
    case RailItem::storygraph:
        return {QStringLiteral("map"), QStringLiteral("Storygraph"), QStringLiteral("图谱"),
                QStringLiteral("Storygraph 全书结构地图"), QStringLiteral("全书结构地图与可视化投影")};
    case RailItem::search:
        return {QStringLiteral("magnifyingglass"), QStringLiteral("搜索"), QStringLiteral("搜索"),
                QStringLiteral("搜索"), QStringLiteral("全文、设定、资料的统一检索")};
    case RailItem::library:
        return {QStringLiteral("books.vertical"), QStringLiteral("资料库"), QStringLiteral("资料"),
                QStringLiteral("资料库"), QStringLiteral("素材、摘录、OCR 和资料理解")};
    case RailItem::skills:
        return {QStringLiteral("wand.and.stars"), QStringLiteral("规则库"), QStringLiteral("规则"),
                QStringLiteral("规则库 / Skills 管理"), QStringLiteral("App 通用规则、本书规则和 AI 写作偏好")};
    case RailItem::cloud:
        return {QStringLiteral("arrow.triangle.2.circlepath"), QStringLiteral("同步与迁移"), QStringLiteral("同步"),
                QStringLiteral("同步、备份与迁移"), QStringLiteral("备份、恢复、迁移和 WebDAV")};
    case RailItem::settings:
        return {QStringLiteral("gearshape"), QStringLiteral("设置"), QStringLiteral("设置"), QStringLiteral("设置"),
                QStringLiteral("通用、外观、AI 服务、记录与安全")};
    }
    return {};
}

SidebarRailButton::SidebarRailButton(RailItem item, QWidget *parent)
    : QAbstractButton(parent)
    , m_item(item)
{
    const RailItemPresentation look = railItemPresentation(item);
    setObjectName(QStringLiteral("rail.") + SidebarView::rawValue(item));
    setText(look.shortLabel);
    setToolTip(look.help);
    setAccessibleName(look.title);
    setAccessibleDescription(look.help);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setForm(false, 46);
}

// The symbol's size as a fraction of the tile side, so each divisor has to match tileSide(): 18 /
// 34 is about 0.53 of the compact tile, 16 / 26 about 0.62 of the wide one. Skills and cloud get
// slightly smaller symbols.
qreal SidebarRailButton::symbolScale() const
{
    const bool smaller = m_item == RailItem::skills || m_item == RailItem::cloud;
    if (m_wide)
        return smaller ? 15.5 / 26 : 16.0 / 26;
    return smaller ? 17.0 / 34 : 18.0 / 34;
}

void SidebarRailButton::setForm(bool wide, int railWidth)
{
    m_wide = wide;
    m_railWidth = railWidth;
    // sizeHint() reads both members set above, so they have to be stored first. The fixed size is
    // what the rail's layout then works with.
    setFixedSize(sizeHint());
    update();
}

void SidebarRailButton::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

QSize SidebarRailButton::sizeHint() const
{
    // The wide button leaves 5 free on either side once centred: a rail of 100 gives 90 by 32. The
    // compact tile does not depend on the rail width.
    return m_wide ? QSize(m_railWidth - 10, 32) : QSize(34, 34);
}

void SidebarRailButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = toneColor(ToneColor::accent);
    const QColor tint = m_selected ? accent : withOpacity(toneColor(ToneColor::secondary), 0.78);
    const qreal radius = NORVELLEDesignTokens::controlRadius;
    if (m_wide) {
        // Half a pixel in on each side, so the 1 wide outline lies on whole pixels and is not
        // clipped at the widget's edge.
        const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath path;
        path.addRoundedRect(shape, radius, radius);
        if (m_selected)
            painter.fillPath(path, NORVELLEDesignTokens::accentWash());
        else if (underMouse())
            painter.fillPath(path, withOpacity(NORVELLEDesignTokens::accentWash(), 0.45));
        painter.setPen(QPen(
            m_selected ? withOpacity(accent, 0.26) : withOpacity(NORVELLEDesignTokens::glassHighlight(), 0.32), 1));
        painter.drawPath(path);
        const QRectF tile(8, (height() - 26) / 2.0, 26, 26);
        NORVELLEGlassIconTile::paintTile(painter, tile, railItemPresentation(m_item).symbol, tint, m_selected,
                                         symbolScale());
        QFont font = this->font();
        // pointSizeF() is -1 for a font sized in pixels; 10 then stands in, since the arithmetic
        // below needs a positive size.
        const qreal base = font.pointSizeF() > 0 ? font.pointSizeF() : 10;
        font.setPointSizeF(base - 1.0);
        font.setWeight(m_selected ? QFont::DemiBold : QFont::Medium);
        // The tile ends at 8 + 26 = 34, so the text starts at 42 and keeps 8 free at the right: a
        // button 90 wide leaves it 40.
        const QRectF textRect(tile.right() + 8, 0, width() - tile.right() - 8 - 8, height());
        // Shrunk down to 0.82 of its size before it is cut.
        QFontMetricsF metrics(font);
        // One fixed step down, not a search for the best size. The metrics have to be taken again,
        // because elidedText below measures with them and would otherwise cut a label that now
        // fits.
        if (metrics.horizontalAdvance(text()) > textRect.width()) {
            font.setPointSizeF(font.pointSizeF() * 0.82);
            metrics = QFontMetricsF(font);
        }
        painter.setFont(font);
        painter.setPen(tint);
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                         metrics.elidedText(text(), Qt::ElideRight, textRect.width()));
    } else {
        NORVELLEGlassIconTile::paintTile(painter, QRectF(0, 0, 34, 34), railItemPresentation(m_item).symbol, tint,
                                         m_selected, symbolScale());
    }
    // Painted last, so in the compact form the capsule lies over the tile, which covers the whole
    // button.
    if (m_selected) {
        // The indicator: a 3 × 18 accent capsule at the leading edge.
        const QRectF capsule(1, (height() - 18) / 2.0, 3, 18);
        painter.setPen(Qt::NoPen);
        painter.setBrush(accent);
        painter.drawRoundedRect(capsule, 1.5, 1.5);
    }
}

SidebarRail::SidebarRail(std::function<void(RailItem)> select, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("sidebarRail"));
    glassBackground(this, NORVELLEDesignTokens::railBackground());
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 8, 0, 8);

    m_brand = new QWidget(this);
    m_brand->setObjectName(QStringLiteral("railBrandTile"));
    m_brand->setAccessibleName(QStringLiteral("Norvelle 小说工作台"));
    auto *brandRow = new QHBoxLayout(m_brand);
    brandRow->setContentsMargins(0, 0, 0, 0);
    // Both logos are built once and stay in the row; setForm shows the one that suits the form, so
    // a change of form creates no widgets.
    m_logo = new NORVELLELogoMark(28, m_brand);
    m_logo->setFixedSize(28, 28);
    m_compactLogo = new NORVELLELogoMark(26, m_brand);
    m_compactLogo->setFixedSize(26, 26);
    brandRow->addWidget(m_logo, 0, Qt::AlignVCenter);
    brandRow->addWidget(m_compactLogo, 0, Qt::AlignVCenter);
    m_wordmark = new QWidget(m_brand);
    m_wordmark->setObjectName(QStringLiteral("railWordmark"));
    auto *words = new QVBoxLayout(m_wordmark);
    words->setContentsMargins(0, 0, 0, 0);
    words->setSpacing(0);
    // One line each, shrunk a little before they are cut.
    auto *name = new NORVELLECommandTextLabel(QStringLiteral("Norvelle"), std::nullopt,
                                              Qt::AlignLeft | Qt::AlignVCenter, m_wordmark);
    name->setMinimumScale(0.82);
    styleText(name, ToneColor::primary, 0, true);
    // With Ignored the texts take the width the brand tile has left instead of asking for their
    // own, which gives the shrinking something to work against.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    words->addWidget(name);
    auto *subtitle = new NORVELLECommandTextLabel(QStringLiteral("小说工作台"), std::nullopt,
                                                  Qt::AlignLeft | Qt::AlignVCenter, m_wordmark);
    subtitle->setMinimumScale(0.82);
    styleText(subtitle, ToneColor::secondary, -1, false);
    subtitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QFont font = subtitle->font();
    font.setPointSizeF(qMax<qreal>(6, font.pointSizeF() - 1));
    font.setWeight(QFont::Medium);
    subtitle->setFont(font);
    words->addWidget(subtitle);
    brandRow->addWidget(m_wordmark, 1);
    m_layout->addWidget(m_brand, 0, Qt::AlignHCenter);

    const QList<RailItem> items = SidebarView::allRailItems();
    for (RailItem item : items) {
        auto *button = new SidebarRailButton(item, this);
        m_buttons.insert(item, button);
        // The callback and the item are captured by value, so each button reports its own item and
        // does not depend on the constructor's argument staying alive.
        connect(button, &QAbstractButton::clicked, this, [select, item] { select(item); });
        // The stretch goes in just before settings and pushes it to the bottom. Items listed after
        // settings would land at the bottom too, so the order of allRailItems() matters here.
        if (item == RailItem::settings)
            m_layout->addStretch(1);
        m_layout->addWidget(button, 0, Qt::AlignHCenter);
    }
    // Last, because setForm walks m_buttons and uses the brand tile's children; before this call
    // both logos would show.
    setForm(false, SidebarView::kRailOnlyWidth);
}

void SidebarRail::setForm(bool wide, int railWidth)
{
    m_wide = wide;
    setFixedWidth(railWidth);
    m_layout->setSpacing(wide ? 4 : 6);
    // The compact frame (rail width less 34) is narrower than the logo, which keeps its size.
    m_brand->setFixedWidth(wide ? railWidth - 12 : qMax(railWidth - 34, 26));
    static_cast<QHBoxLayout *>(m_brand->layout())->setSpacing(wide ? 7 : 0);
    m_logo->setVisible(wide);
    m_compactLogo->setVisible(!wide);
    m_wordmark->setVisible(wide);
    m_brand->layout()->setAlignment(m_compactLogo, Qt::AlignCenter);
    // The gap under the brand tile: 3 wide, 2 compact.
    m_layout->setContentsMargins(0, 8, 0, 8);
    // Item 0 is the brand tile, because the constructor adds it before the buttons.
    if (auto *item = m_layout->itemAt(0))
        item->setAlignment(Qt::AlignHCenter);
    m_brand->setContentsMargins(0, 0, 0, wide ? 3 : 2);
    // The bottom margin is added to the height, so the content keeps 32 in both forms: 35 in all
    // when wide, 34 when compact.
    m_brand->setFixedHeight(32 + (wide ? 3 : 2));
    for (SidebarRailButton *button : std::as_const(m_buttons))
        button->setForm(wide, railWidth);
}

void SidebarRail::setSelected(RailItem item)
{
    // Clears the old highlight and sets the new one in a single pass; buttons whose state does not
    // change skip the repaint.
    for (SidebarRailButton *button : std::as_const(m_buttons))
        button->setSelected(button->item() == item);
}
