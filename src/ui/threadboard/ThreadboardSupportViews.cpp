#include "ui/threadboard/ThreadboardSupportViews.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "storygraph/StorygraphTopic.h"
#include "ui/DesignComponents.h"
#include "ui/SymbolIcons.h"

ContainerLoadingState::ContainerLoadingState(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("threadboard.loadingState"));
    auto *column = new QVBoxLayout(this);
    column->setAlignment(Qt::AlignCenter);
    column->setSpacing(8);
    auto *spinner = new QProgressBar(this);
    spinner->setObjectName(QStringLiteral("threadboard.loadingState.progress"));
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(120, 6);
    column->addWidget(spinner, 0, Qt::AlignHCenter);
    column->addWidget(toneLabel(QStringLiteral("正在加载章节工程板"), ToneColor::secondary, 0, false, this,
                                QStringLiteral("threadboard.loadingState.text")),
                      0, Qt::AlignHCenter);
}

QString storygraphFocusBannerText(const StorygraphMatrixFocus &focus)
{
    return QStringLiteral("Storygraph 聚焦：") + focus.nodeTitle + QStringLiteral(" × ") + focus.chapterTitle;
}

StorygraphThreadboardFocusBanner::StorygraphThreadboardFocusBanner(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("threadboard.storygraphFocusBanner"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 6, 4);
    row->setSpacing(6);
    row->addWidget(symbolLabel(QStringLiteral("scope"), ToneColor::secondary, 13, this));
    m_label = new MiddleElidedLabel(this);
    m_label->setObjectName(QStringLiteral("threadboard.storygraphFocusBanner.label"));
    styleText(m_label, ToneColor::secondary, 0, false);
    QFont font = m_label->font();
    font.setWeight(QFont::Medium);
    m_label->setFont(font);
    m_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(m_label, 1);
    const auto button = [this](const QString &name, const QString &icon, const QString &tip) {
        auto *made = new QToolButton(this);
        made->setObjectName(name);
        made->setIcon(symbolIcon(icon, toneColor(ToneColor::secondary)));
        made->setProperty("symbol", icon);
        made->setToolTip(tip);
        made->setAccessibleName(tip);
        made->setAutoRaise(true);
        return made;
    };
    m_return = button(QStringLiteral("threadboard.storygraphFocusBanner.return"),
                      QStringLiteral("point.3.connected.trianglepath.dotted"), QStringLiteral("回到章节矩阵"));
    m_clear = button(QStringLiteral("threadboard.storygraphFocusBanner.clear"), QStringLiteral("xmark.circle"),
                     QStringLiteral("清除聚焦"));
    row->addWidget(m_return);
    row->addWidget(m_clear);
    connect(m_return, &QToolButton::clicked, this,
            [this] { m_model.storygraph().openStorygraphWorkspace(StorygraphViewKind::chapterMatrix); });
    connect(m_clear, &QToolButton::clicked, this, [this] {
        m_model.storygraph().storygraphMatrixFocus = std::nullopt;
        m_model.shell().statusText = QStringLiteral("已清除 Storygraph 聚焦");
    });
}

void StorygraphThreadboardFocusBanner::setFocusValue(const StorygraphMatrixFocus &focus)
{
    m_label->setFullText(storygraphFocusBannerText(focus));
}

QString StorygraphThreadboardFocusBanner::labelText() const
{
    return m_label->fullText();
}

void StorygraphThreadboardFocusBanner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(NORVELLEDesignTokens::hairline(), 1));
    painter.setBrush(NORVELLEDesignTokens::sectionBackground());
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}
