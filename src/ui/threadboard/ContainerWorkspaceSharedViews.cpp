/*
 * Implements the small widgets used by the container boards. The chip draws itself, and its size
 * hints and its painting rely on the same font and spacing, so they must change together. The
 * footer keeps the current container and passes it to the chapters topic when a button is clicked;
 * its labels are chosen again whenever the container or the width changes. The empty state and the
 * marker are set up once in their constructors.
 */
#include "ui/threadboard/ContainerWorkspaceSharedViews.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "chapters/ChaptersTopic.h"
#include "ui/DesignComponents.h"
#include "ui/SymbolIcons.h"

namespace {

constexpr int kChipIcon = 12;
constexpr int kChipPadding = 8;

// Used for measuring and for painting alike: a base of 13 points gives 11.05.
QFont chipFont(const QFont &base)
{
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * 0.85);
    font.setWeight(QFont::Medium);
    return font;
}

} // namespace

ContainerInfoChip::ContainerInfoChip(QWidget *parent)
    : QWidget(parent)
{
    // The chip may be squeezed down to its minimum hint but does not grow wider than its text
    // needs.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

void ContainerInfoChip::setChip(const QString &text, const QString &icon, const QColor &tint)
{
    // Setting the same values again costs neither a layout pass nor a repaint.
    if (text == m_text && icon == m_icon && tint == m_tint)
        return;
    m_text = text;
    m_icon = icon;
    m_tint = tint;
    setProperty("symbol", icon);
    setAccessibleName(text);
    // The width hint depends on the text, so the layout has to ask for it again.
    updateGeometry();
    update();
}

QSize ContainerInfoChip::sizeHint() const
{
    const QFontMetrics metrics(chipFont(font()));
    // Padding, icon, gap and text: a text 60 wide gives 16 + 12 + 4 + 60 = 92.
    return {kChipPadding * 2 + kChipIcon + 4 + metrics.horizontalAdvance(m_text), metrics.height() + 8};
}

QSize ContainerInfoChip::minimumSizeHint() const
{
    const QFontMetrics metrics(chipFont(font()));
    // Room for three quarters of the text, matching the smallest font paintEvent uses: a text 60
    // wide gives 32 + 45 = 77.
    return {kChipPadding * 2 + kChipIcon + 4 + metrics.horizontalAdvance(m_text) * 3 / 4, metrics.height() + 8};
}

void ContainerInfoChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(m_tint, 0.12));
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    const QRect iconRect(kChipPadding, (height() - kChipIcon) / 2, kChipIcon, kChipIcon);
    symbolIcon(m_icon, m_tint).paint(&painter, iconRect);
    QFont font = chipFont(this->font());
    // right() is the icon's last pixel, 19 here, so a chip 92 wide leaves 61 for its text.
    const int available = width() - iconRect.right() - 4 - kChipPadding;
    // Shrinks to three quarters of its size before it is cut.
    QFontMetrics metrics(font);
    if (metrics.horizontalAdvance(m_text) > available) {
        // Scales by the room there is, with 0.75 as the floor. A text 60 wide in 46 shrinks to
        // about 0.77; in 40 it would need 0.67, so it stops at 0.75 and is elided. The floor also
        // covers a chip too narrow to leave any room.
        font.setPointSizeF(std::max(font.pointSizeF() * 0.75,
                                    font.pointSizeF() * available / std::max(1, metrics.horizontalAdvance(m_text))));
        // Measured again, since the elision below must use the font that is drawn.
        metrics = QFontMetrics(font);
    }
    painter.setFont(font);
    painter.setPen(m_tint);
    painter.drawText(QRect(iconRect.right() + 5, 0, available, height()), Qt::AlignVCenter | Qt::AlignLeft,
                     metrics.elidedText(m_text, Qt::ElideRight, available));
}

ContainerEmptyState::ContainerEmptyState(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("threadboard.emptyState"));
    setMinimumHeight(260);
    auto *column = new QVBoxLayout(this);
    column->setAlignment(Qt::AlignCenter);
    column->setSpacing(6);
    auto *icon = symbolLabel(QStringLiteral("rectangle.stack.badge.plus"), ToneColor::secondary, 28, this);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    column->addWidget(toneLabel(QStringLiteral("暂无可显示文档"), ToneColor::primary, 2, true, this,
                                QStringLiteral("threadboard.emptyState.title")),
                      0, Qt::AlignHCenter);
    column->addWidget(toneLabel(QStringLiteral("这个容器里还没有可索引的文本文件。"), ToneColor::secondary, 0, false,
                                this, QStringLiteral("threadboard.emptyState.message")),
                      0, Qt::AlignHCenter);
}

ThreadboardAXMarker::ThreadboardAXMarker(const QString &identifier, const QString &label, QWidget *parent)
    : QLabel(label, parent)
{
    setObjectName(identifier + QStringLiteral(".marker"));
    setAccessibleName(label);
    // The marker stays a shown widget with a real label, but takes one pixel and draws its text
    // almost transparent.
    setFixedSize(1, 1);
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, withOpacity(toneColor(ToneColor::primary), 0.01));
    setPalette(palette);
}

ContainerCreateChapterFooter::ContainerCreateChapterFooter(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("threadboard.createChapterFooter"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 12, 6, 6);
    row->setSpacing(8);
    row->addStretch(1);
    const auto button = [this](const QString &name, const QString &icon, const QString &tip) {
        auto *made = new QToolButton(this);
        made->setObjectName(name);
        made->setIcon(symbolIcon(icon));
        made->setProperty("symbol", icon);
        made->setToolTip(tip);
        made->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        return made;
    };
    m_backfill = button(QStringLiteral("threadboard.backfillFirstChapter"), QStringLiteral("text.badge.plus"),
                        QStringLiteral("当前卷缺少第 01 章时，按主纲章名补建第一章三件套；不会覆盖已有章节。"));
    m_create = button(QStringLiteral("threadboard.createChapter"), QStringLiteral("plus"),
                      QStringLiteral("在当前正文或卷目录末尾追加下一章，并留在当前 Threadboard / 大纲视图"));
    QFont font = m_create->font();
    font.setWeight(QFont::DemiBold);
    m_create->setFont(font);
    m_backfill->setFont(font);
    m_create->setProperty("prominent", true);
    row->addWidget(m_backfill);
    row->addWidget(m_create);
    // Stays hidden until setContainer says that the backfill is offered.
    m_backfill->hide();
    // Both handlers read m_containerURL at the moment of the click, so a new container needs no
    // new connections.
    connect(m_backfill, &QToolButton::clicked, this,
            [this] { m_model.chapters().backfillFirstChapterInContainer(m_containerURL); });
    connect(m_create, &QToolButton::clicked, this,
            [this] { m_model.chapters().createChapterInContainer(m_containerURL); });
    relabel();
}

void ContainerCreateChapterFooter::setContainer(const QString &containerURL, bool offersBackfill)
{
    m_containerURL = containerURL;
    m_backfill->setVisible(offersBackfill);
    relabel();
}

void ContainerCreateChapterFooter::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relabel();
}

// The text needs 128 + 112 + 30 = 270: at 270 it is shown, at 269 only the symbols are. A width of
// 0 counts as wide. The sum includes the backfill button even while it is hidden, so offering it
// does not change the form of the other.
void ContainerCreateChapterFooter::relabel()
{
    // Text beside the symbol while both fit, else the symbols alone.
    const bool wide = width() >= 128 + 112 + 30 || width() == 0;
    m_backfill->setText(wide ? QStringLiteral("补建第一章") : QString());
    m_create->setText(wide ? QStringLiteral("新建一章") : QString());
    // The minimum widths follow the same choice; left at the wide values, they would keep the
    // footer from narrowing to symbols.
    m_backfill->setMinimumWidth(wide ? 128 : 28);
    m_create->setMinimumWidth(wide ? 112 : 28);
}
