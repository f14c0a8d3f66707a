#include "storygraph/views/StorygraphFocusBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "storygraph/views/StorygraphWorkspaceContent.h"
#include "storygraph/views/StorygraphWorkspaceView.h"
#include "ui/DesignComponents.h"

using namespace Qt::StringLiterals;

namespace {

constexpr int kFocusBarChipScrollWidth = 620;

// A dot of `color`, `side` across.
QIcon storygraphDotIcon(const QColor &color, int side)
{
    QPixmap picture(side * 2, side * 2);
    picture.setDevicePixelRatio(2);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QRectF(0, 0, side, side));
    return QIcon(picture);
}

} // namespace

StorygraphFocusBar::StorygraphFocusBar(StorygraphWorkspaceView &shell, QWidget *parent)
    : QWidget(parent)
    , m_shell(shell)
{
    setObjectName(u"storygraphFocusBar"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto *searchRow = new QHBoxLayout;
    searchRow->setSpacing(8);
    auto *fieldFrame = new SurfaceFrame(this);
    fieldFrame->setStaticSurface(NORVELLEDesignTokens::raisedControlBackground(), 8, NORVELLEDesignTokens::hairline(),
                                 1, std::nullopt);
    fieldFrame->setMinimumHeight(30);
    auto *fieldRow = new QHBoxLayout(fieldFrame);
    fieldRow->setContentsMargins(10, 0, 10, 0);
    fieldRow->setSpacing(7);
    fieldRow->addWidget(symbolLabel(u"scope"_s, ToneColor::secondary, 13, fieldFrame));
    m_field = new QLineEdit(fieldFrame);
    m_field->setObjectName(u"storygraph.focusField"_s);
    m_field->setFrame(false);
    m_field->setPlaceholderText(u"搜索人物、伏笔、章节、世界观；回车聚焦第一个命中"_s);
    m_field->setStyleSheet(u"QLineEdit { background: transparent; }"_s);
    m_field->setClearButtonEnabled(false);
    fieldRow->addWidget(m_field, 1);
    searchRow->addWidget(fieldFrame, 1);
    m_clear = new QToolButton(this);
    m_clear->setObjectName(u"storygraph.clearFocus"_s);
    m_clear->setText(u"清除聚焦"_s);
    m_clear->setIcon(symbolIcon(u"xmark.circle"_s));
    m_clear->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_clear->setToolTip(u"清除 Storygraph 搜索和节点聚焦"_s);
    m_clear->hide();
    searchRow->addWidget(m_clear);
    column->addLayout(searchRow);

    auto *count = new QWidget(this);
    auto *countRow = new QHBoxLayout(count);
    countRow->setContentsMargins(0, 0, 0, 0);
    countRow->setSpacing(4);
    countRow->addWidget(symbolLabel(u"magnifyingglass"_s, ToneColor::secondary, 11, count));
    m_count = toneLabel(QString(), ToneColor::secondary, -1, false, count, u"storygraph.hitCount"_s);
    countRow->addWidget(m_count);
    m_chipScroll = new QScrollArea(this);
    m_chipScroll->setObjectName(u"storygraph.hitChips"_s);
    m_chipScroll->setFrameShape(QFrame::NoFrame);
    m_chipScroll->setWidgetResizable(true);
    m_chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_chipScroll->setMaximumWidth(kFocusBarChipScrollWidth);
    m_chipScroll->setStyleSheet(u"QScrollArea { background: transparent; }"_s);
    m_chipHolder = new QWidget;
    m_chipHolder->setAttribute(Qt::WA_TranslucentBackground);
    auto *chipRow = new QHBoxLayout(m_chipHolder);
    chipRow->setContentsMargins(0, 0, 0, 0);
    chipRow->setSpacing(6);
    chipRow->addStretch(1);
    m_chipScroll->setWidget(m_chipHolder);
    m_chipScroll->setFixedHeight(28);
    m_hitsRow = new AdaptiveBand(
        count, m_chipScroll, [this, count] { return count->sizeHint().width() + 6 + m_chipHolder->sizeHint().width(); },
        [](bool) {}, this, AdaptiveBand::Spacing{.row = 6, .column = 6, .columnAlignment = Qt::AlignLeft});
    m_hitsRow->setObjectName(u"storygraph.hitsRow"_s);
    m_hitsRow->hide();
    column->addWidget(m_hitsRow);

    connect(m_field, &QLineEdit::textEdited, this,
            [this](const QString &text) { m_shell.setStorygraphFocusQuery(text); });
    connect(m_field, &QLineEdit::returnPressed, this, [this] { m_shell.submitStorygraphFocusQuery(); });
    connect(m_clear, &QToolButton::clicked, this, [this] { m_shell.clearStorygraphFocus(true); });
}

void StorygraphFocusBar::followFocus()
{
    const QString query = m_shell.storygraphFocusQuery();
    if (m_field->text() != query)
        m_field->setText(query);
    const bool hasQuery = !query.trimmed().isEmpty();
    m_clear->setVisible(hasQuery || !m_shell.selectedStorygraphNodeID().isEmpty());
    m_hitsRow->setVisible(hasQuery);
}

void StorygraphFocusBar::showFrame(const StorygraphWorkspaceFrame &frame)
{
    m_count->setText(QString::number(frame.searchHitCount()) + u" 个命中"_s);
    auto *row = static_cast<QHBoxLayout *>(m_chipHolder->layout());
    while (m_chips.size() < frame.hitChipNodes.size()) {
        auto *chip = new QToolButton(m_chipHolder);
        chip->setObjectName(u"storygraph.hitChip"_s);
        chip->setAutoRaise(true);
        chip->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        chip->setIconSize(QSize(6, 6));
        row->insertWidget(int(m_chips.size()), chip);
        m_chips.append(chip);
    }
    for (qsizetype i = 0; i < m_chips.size(); ++i) {
        QToolButton *chip = m_chips[i];
        if (i >= frame.hitChipNodes.size()) {
            chip->hide();
            continue;
        }
        const StorygraphNode node = frame.hitChipNodes[i];
        const bool selected = node.id == m_shell.selectedStorygraphNodeID();
        chip->setText(storygraphButtonText(node.title));
        chip->setToolTip(storygraphPlainToolTip(u"聚焦："_s + node.title));
        chip->setProperty("nodeID", node.id);
        chip->setIcon(storygraphDotIcon(storygraphKindColor(node.kind), 6));
        const QColor fore = selected ? toneColor(ToneColor::accent) : toneColor(ToneColor::secondary);
        const QColor back = withOpacity(fore, selected ? 0.12 : 0.08);
        chip->setStyleSheet(u"QToolButton { color: %1; background: %2; border: none; border-radius: 10px; "
                            "padding: 4px 8px; font-size: 11px; font-weight: 500; }"_s.arg(fore.name(QColor::HexArgb),
                                                                                           back.name(QColor::HexArgb)));
        chip->disconnect(this);
        connect(chip, &QToolButton::clicked, this, [this, node] { m_shell.focusStorygraphNode(node, true); });
        chip->show();
    }
    m_hitsRow->updateGeometry();
}
