/*
 * Shows the size of the Storygraph and its status line in two sidebar cards and keeps three labels
 * in step with the topic. The constructor builds the labels, connects the topic's changed signal
 * and then runs one full refresh by passing null. Later signals carry the address of the changed
 * property, and just the labels fed by that property are rewritten. Data runs one way, from topic
 * to labels, and the text getters read back what the labels show.
 */
#include "ui/sidebar/StorygraphSidebarPanel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "storygraph/StorygraphTopic.h"
#include "ui/DesignComponents.h"
#include "ui/WrappedLabel.h"
#include "ui/sidebar/SidebarRows.h"

namespace {

QLabel *wrappedCaption2(const QString &text, ToneColor tone, QWidget *parent)
{
    auto *label = new WrappedLabel(text, parent);
    label->setWordWrap(true);
    styleText(label, tone, -1);
    return label;
}

// A count with its symbol, caption 2, secondary.
QLabel *countLabel(const QString &symbol, QWidget *parent, QHBoxLayout *row)
{
    row->addWidget(symbolLabel(symbol, ToneColor::secondary, 14, parent), 0, Qt::AlignVCenter);
    // Starts empty and is filled by the first update(nullptr). The symbol needs no later change,
    // so this label alone is returned.
    QLabel *label = toneLabel(QString(), ToneColor::secondary, -1, false, parent);
    row->addWidget(label, 0, Qt::AlignVCenter);
    return label;
}

} // namespace

StorygraphSidebarPanel::StorygraphSidebarPanel(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("storygraphSidebarPanel"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    QVBoxLayout *map = nullptr;
    SurfaceFrame *mapCard = sidebarPanelCard(QStringLiteral("map"), QStringLiteral("全书结构地图"), this, &map);
    map->addWidget(wrappedCaption2(
        QStringLiteral("Storygraph 是内容的图像化投影。这里可以看、拖拽布局、缩放和跳转来源；事实修改要回到正文、"
                       "交接记录、Memory Delta 或 Story Bible 提案。"),
        ToneColor::secondary, mapCard));
    auto *counts = new QHBoxLayout;
    counts->setSpacing(8);
    auto *nodes = new QHBoxLayout;
    nodes->setSpacing(3);
    m_nodes = countLabel(QStringLiteral("circle.grid.cross"), mapCard, nodes);
    m_nodes->setObjectName(QStringLiteral("storygraphNodeCount"));
    auto *edges = new QHBoxLayout;
    edges->setSpacing(3);
    m_edges = countLabel(QStringLiteral("line.diagonal"), mapCard, edges);
    m_edges->setObjectName(QStringLiteral("storygraphEdgeCount"));
    counts->addLayout(nodes);
    counts->addLayout(edges);
    counts->addStretch(1);
    map->addLayout(counts);
    layout->addWidget(mapCard);

    QVBoxLayout *sync = nullptr;
    SurfaceFrame *syncCard = sidebarPanelCard(QStringLiteral("lock.doc"), QStringLiteral("同步边界"), this, &sync);
    sync->addWidget(wrappedCaption2(QStringLiteral("正文和设定改变后，Storygraph 会随项目状态重建或通过 Storygraph "
                                                   "Delta 提案增长。画布编辑只保存展示位置，不写 canon。"),
                                    ToneColor::secondary, syncCard));
    m_status = wrappedCaption2(QString(), ToneColor::accent, syncCard);
    m_status->setObjectName(QStringLiteral("storygraphSidebarStatus"));
    // Changing the weight on a copy of the label's current font keeps the size it already has.
    QFont font = m_status->font();
    font.setWeight(QFont::Medium);
    m_status->setFont(font);
    sync->addWidget(m_status);
    layout->addWidget(syncCard);

    connect(&m_model.storygraph(), &Topic::changed, this, &StorygraphSidebarPanel::update);
    // Must stay after the three labels are made, because update() uses their pointers unchecked.
    update(nullptr);
}

// This name hides QWidget::update() inside the class, so a repaint would have to be asked for as
// QWidget::update().
void StorygraphSidebarPanel::update(const PublishedBase *property)
{
    StorygraphTopic &graph = m_model.storygraph();
    // Properties are told apart by address, not by value; a signal for another property passes
    // both tests and changes nothing.
    if (!property || property == &graph.storygraph) {
        m_nodes->setText(QString::number(graph.storygraph().nodes.size()) + QStringLiteral(" 节点"));
        m_edges->setText(QString::number(graph.storygraph().edges.size()) + QStringLiteral(" 关系"));
    }
    if (!property || property == &graph.storygraphStatus) {
        m_status->setText(graph.storygraphStatus());
        // A hidden label takes no room in the card, so an empty status leaves no gap.
        m_status->setVisible(!graph.storygraphStatus().isEmpty());
    }
}

QString StorygraphSidebarPanel::nodeCountText() const
{
    return m_nodes->text();
}

QString StorygraphSidebarPanel::edgeCountText() const
{
    return m_edges->text();
}

QString StorygraphSidebarPanel::statusText() const
{
    return m_status->text();
}
