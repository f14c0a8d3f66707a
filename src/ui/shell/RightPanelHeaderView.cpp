/*
 * Builds the header of the right panel: title, status line, back button, two status chips and a
 * mode menu, with texts and visibility read from the app model. The constructor creates the
 * widgets once and subscribes to the model's topics; a relevant change runs refresh(), which
 * rewrites the header from current values. The header keeps no copy of the mode, only the previous
 * one handed in through setPreviousMode(). Clicks on the back button and menu entries go out
 * through the two callbacks, and the visible result comes back as a change of the shell's mode.
 * The menu is outside refresh(): it is filled anew each time it opens.
 */
#include "ui/shell/RightPanelHeaderView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "ai/chat/ChatTopic.h"
#include "ai/review/AIReviewTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/runs/AIWorkflowManifest.h"
#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "editor/views/ElidedLabel.h"
#include "skills/LocalCheckTopic.h"
#include "ui/DesignComponents.h"
#include "ui/shell/RightPanelModes.h"
#include "vault/PreferencesTopic.h"
#include "vault/VaultTopic.h"

namespace {

// The widest the menu's line of the current state grows.
constexpr int kMenuLineWidth = 360;

// Gives the colour in style sheet form, with alpha as a fraction to three decimals: opaque black
// becomes rgba(0,0,0,1.000). QString::number() ignores the locale, so the decimal mark stays a
// point and cannot be mistaken for the commas between the channels.
QString cssColor(const QColor &color)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(QString::number(color.alphaF(), 'f', 3));
}

// The square face of the collapse button and the menu: control fill, hairline at 72 %.
QToolButton *squareButton(const QString &symbol, const QString &name, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setFixedSize(28, 26);
    button->setIcon(symbolIcon(symbol));
    button->setIconSize(QSize(13, 13));
    button->setProperty("symbol", symbol);
    // The two-argument arg() fills %1 and %2 in one pass, leaving %3 for the radius. The
    // menu-indicator rule removes the arrow Qt draws on a tool button that has a menu; on the
    // collapse button it has no effect.
    button->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: 1px solid %2; border-radius: %3px; }"
                                         "QToolButton::menu-indicator { image: none; width: 0px; }")
                              .arg(cssColor(NORVELLEDesignTokens::raisedControlBackground()),
                                   cssColor(withOpacity(NORVELLEDesignTokens::hairline(), 0.72)))
                              .arg(NORVELLEDesignTokens::controlRadius));
    return button;
}

// Fills and outlines a rounded surface over the whole widget. It opens a QPainter on the widget,
// so it may only be called from that widget's paintEvent().
void paintControlSurface(QWidget *widget)
{
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    // A one pixel pen is centred on its path, so the half pixel inset keeps the entire line inside
    // the widget: at a width of 28 the path runs from 0.5 to 27.5 and the line covers 0 to 28.
    // Without it the outer half would be clipped.
    const QRectF area = QRectF(widget->rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(area, NORVELLEDesignTokens::controlRadius, NORVELLEDesignTokens::controlRadius);
    painter.fillPath(path, NORVELLEDesignTokens::raisedControlBackground());
    painter.setPen(QPen(withOpacity(NORVELLEDesignTokens::hairline(), 0.72), 1));
    painter.drawPath(path);
}

// The background of a status chip. It paints only the surface; chip() adds the layout and the
// labels that lie on it.
class ControlChip final : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override { paintControlSurface(this); }
};

} // namespace

// ---------------------------------------------------------------- back button

RightPanelBackButton::RightPanelBackButton(QWidget *parent)
    : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("rightPanel.back"));
    setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 5, 8, 5);
    row->setSpacing(6);
    QLabel *chevron = symbolLabel(QStringLiteral("chevron.left"), ToneColor::primary, 11, this);
    row->addWidget(chevron, 0, Qt::AlignVCenter);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(1);
    m_first = toneLabel(QString(), ToneColor::primary, 0, true, this, QStringLiteral("rightPanel.back.title"));
    m_second = toneLabel(QString(), ToneColor::secondary, -1, false, this, QStringLiteral("rightPanel.back.detail"));
    lines->addWidget(m_first);
    lines->addWidget(m_second);
    row->addLayout(lines, 1);
    // Mouse events over the labels go to the button beneath, so the whole surface acts as one
    // target.
    for (QLabel *label : {chevron, m_first, m_second})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Only the first line becomes the accessible name, since the button's own text stays unset and the
// labels are separate widgets. The description is set by refresh().
void RightPanelBackButton::setLines(const QString &first, const QString &second)
{
    m_first->setText(first);
    m_second->setText(second);
    setAccessibleName(first);
    updateGeometry();
}

QString RightPanelBackButton::firstLine() const
{
    return m_first->text();
}

QString RightPanelBackButton::secondLine() const
{
    return m_second->text();
}

QSize RightPanelBackButton::sizeHint() const
{
    return layout()->sizeHint();
}

// A width of zero lets the panel become narrower than the two texts, while the height still leaves
// room for both lines.
QSize RightPanelBackButton::minimumSizeHint() const
{
    return {0, layout()->minimumSize().height()};
}

// QAbstractButton leaves painting to its subclasses. The chevron and the two lines are child
// widgets and draw themselves on top of this surface.
void RightPanelBackButton::paintEvent(QPaintEvent *)
{
    paintControlSurface(this);
}

// ---------------------------------------------------------------- header

RightPanelHeaderView::RightPanelHeaderView(AppModel &model, std::function<void(RightPanelMode)> switchMode,
                                           std::function<void()> goBack, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_switchMode(std::move(switchMode))
    , m_goBack(std::move(goBack))
{
    // Both callbacks must hold a function: the click handlers call them without testing for an
    // empty one.
    setObjectName(QStringLiteral("rightPanelHeader"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    m_tile = new NORVELLEGlassIconTile(QString(), 24, toneColor(ToneColor::secondary), false, 0.46, this);
    titleRow->addWidget(m_tile, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(1);
    m_title = toneLabel(QString(), ToneColor::primary, 1, true, this, QStringLiteral("rightPanel.title"));
    // One line, shortened at its end: a long status never pushes the title away.
    m_subtitle = new ElidedLabel(Qt::ElideRight, this);
    m_subtitle->setObjectName(QStringLiteral("rightPanel.subtitle"));
    styleText(m_subtitle, ToneColor::secondary, -1);
    m_subtitle->setMinimumWidth(0);
    // With the Ignored policy the layout disregards the width of the text, so the line takes
    // whatever the fixed widgets of the row leave over.
    m_subtitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    titleRow->addLayout(texts, 1);
    m_busy = new QProgressBar(this);
    m_busy->setObjectName(QStringLiteral("rightPanel.busy"));
    // Equal minimum and maximum turn the bar into an indeterminate busy indicator, so no progress
    // value is ever set. While it is hidden the row gives its 16 pixels and the 8 of spacing to
    // the texts.
    m_busy->setRange(0, 0);
    m_busy->setTextVisible(false);
    m_busy->setFixedSize(16, 6);
    titleRow->addWidget(m_busy, 0, Qt::AlignVCenter);
    m_collapse = squareButton(QStringLiteral("sidebar.right"), QStringLiteral("rightPanel.collapse"), this);
    m_collapse->setAccessibleName(QStringLiteral("收起右侧 AI 面板"));
    m_collapse->setToolTip(QStringLiteral("收起右侧 AI / 写作面板"));
    connect(m_collapse, &QToolButton::clicked, this, [this] { m_model.preferences().toggleRightPanel(); });
    titleRow->addWidget(m_collapse);
    m_menuButton = squareButton(QStringLiteral("ellipsis"), QStringLiteral("rightPanel.modeMenu"), this);
    m_menuButton->setAccessibleName(QStringLiteral("右侧面板命令"));
    m_menuButton->setAccessibleDescription(QStringLiteral("显示当前右侧视图，并切换到其他右侧工作面板"));
    m_menuButton->setToolTip(
        QStringLiteral("显示当前右侧视图，并切换到 AI、总览、提案、任务、资料、设定、提示词或审校。"));
    // setMenu() does not take ownership, so the button is made the parent and deletes the menu
    // with itself.
    m_menu = new QMenu(m_menuButton);
    m_menu->setObjectName(QStringLiteral("rightPanel.modeMenu.items"));
    // QMenu does not show the tool tips of its actions by default; the mode descriptions set in
    // rebuildMenu() depend on this.
    m_menu->setToolTipsVisible(true);
    m_menuButton->setMenu(m_menu);
    m_menuButton->setPopupMode(QToolButton::InstantPopup);
    // The signal comes before the menu appears, so the entries match the mode and status at the
    // moment of opening.
    connect(m_menu, &QMenu::aboutToShow, this, &RightPanelHeaderView::rebuildMenu);
    titleRow->addWidget(m_menuButton);
    column->addLayout(titleRow);

    m_back = new RightPanelBackButton(this);
    connect(m_back, &QAbstractButton::clicked, this, [this] { m_goBack(); });
    column->addWidget(m_back);
    m_contextChip = chip(QStringLiteral("rightPanel.context"), &m_contextText, &m_contextSymbol);
    column->addWidget(m_contextChip);
    // This label is never hidden, only made practically unseen: a one pixel box, a one pixel font
    // and text at 1 % opacity. Its text stays available to accessibility tools. In the column it
    // costs 7 pixels of height, 1 of its own and 6 of spacing.
    m_scopeMarker = new QLabel(QStringLiteral("当前 AI 作用域"), this);
    m_scopeMarker->setObjectName(QStringLiteral("rightPanel.aiScopeMarker"));
    m_scopeMarker->setFixedSize(1, 1);
    QFont tiny = m_scopeMarker->font();
    tiny.setPixelSize(1);
    m_scopeMarker->setFont(tiny);
    QPalette faint = m_scopeMarker->palette();
    faint.setColor(QPalette::WindowText, withOpacity(faint.color(QPalette::WindowText), 0.01));
    m_scopeMarker->setPalette(faint);
    column->addWidget(m_scopeMarker);
    QLabel *boundarySymbol = nullptr;
    m_boundaryChip = chip(QStringLiteral("rightPanel.aiInspectorBoundary"), &m_boundaryText, &boundarySymbol);
    column->addWidget(m_boundaryChip);

    // Topic::changed carries the address of the property that changed, which is compared with the
    // listed ones; an empty list would let every change through. The list is captured by value
    // because the connection outlives this constructor.
    const auto refreshOn = [this](Topic &topic, QList<const PublishedBase *> only) {
        connect(&topic, &Topic::changed, this, [this, only](const PublishedBase *property) {
            if (only.isEmpty() || only.contains(property))
                refresh();
        });
    };
    // These lists must cover what refresh() shows. A value newly read there needs its property
    // here too, or the header keeps the old text until something else triggers a refresh.
    refreshOn(m_model.shell(), {&m_model.shell().rightPanelMode});
    refreshOn(m_model.aiRuns(), {&m_model.aiRuns().aiModelRuntimeState, &m_model.aiRuns().isGenerating});
    refreshOn(m_model.chapters(), {&m_model.chapters().currentChapterContext});
    refreshOn(m_model.editor(), {&m_model.editor().selectedURL});
    // The context chip reads mainOutlineURL(), whereas the properties watched for it are the
    // relative path and the project root.
    refreshOn(m_model.vault(), {&m_model.vault().mainOutlineRelativePath, &m_model.vault().projectRoot});
    refreshOn(m_model.aiReview(), {&m_model.aiReview().aiWriteState});
    refreshOn(m_model.localCheck(), {&m_model.localCheck().issues});
    refreshOn(m_model.chat(), {&m_model.chat().aiChatScope});
    // Fills the still empty labels and decides which parts show. No previous mode is known yet, so
    // the back button starts with its general wording.
    refresh();
}

// Creates a chip and hands its two labels back through text and symbol, which must both be valid
// pointers. The labels are children of the chip and are deleted with it. The "scope" symbol is a
// starting value: refresh() replaces it on the context chip, while the boundary chip keeps it.
QWidget *RightPanelHeaderView::chip(const QString &name, MiddleElidedLabel **text, QLabel **symbol)
{
    auto *chip = new ControlChip(this);
    chip->setObjectName(name);
    auto *row = new QHBoxLayout(chip);
    row->setContentsMargins(7, 4, 7, 4);
    row->setSpacing(5);
    *symbol = symbolLabel(QStringLiteral("scope"), ToneColor::secondary, 10, chip);
    row->addWidget(*symbol);
    *text = new MiddleElidedLabel(chip);
    styleText(*text, ToneColor::secondary, -1);
    row->addWidget(*text, 1);
    return chip;
}

// Picks the most specific context: the current chapter, then the main outline, then the selected
// file. With both a chapter and an outline present, the chapter's text and "scope" are returned.
// An empty result means there is nothing to show, and refresh() hides the chip. The symbol pointer
// may be null when only the text is wanted.
QString RightPanelHeaderView::contextChipText(const AppModel &model, QString *symbol)
{
    const auto set = [symbol](const char *name) {
        if (symbol)
            *symbol = QString::fromLatin1(name);
    };
    if (const auto &context = model.chapters().currentChapterContext()) {
        set("scope");
        return QStringLiteral("当前章：") + context->chapterDisplayLabel();
    }
    const QString outline = model.vault().mainOutlineURL();
    if (!outline.isEmpty()) {
        set("doc.text");
        return QStringLiteral("主纲要：") + lastPathComponent(outline);
    }
    const QString selected = model.editor().selectedURL();
    if (!selected.isEmpty()) {
        set("doc");
        return QStringLiteral("当前文件：") + lastPathComponent(selected);
    }
    set("");
    return {};
}

QString RightPanelHeaderView::boundaryLine(const AppModel &model)
{
    return model.chat().aiBoundaryStatusLine();
}

QString RightPanelHeaderView::boundaryHelp(const AppModel &model)
{
    return model.chat().aiInspectorLine();
}

// Changes only the wording of the back button; an empty value selects the general text. Where a
// click leads is up to the m_goBack callback, so the caller has to keep the two in agreement.
void RightPanelHeaderView::setPreviousMode(std::optional<RightPanelMode> previous)
{
    m_previous = previous;
    refresh();
}

QString RightPanelHeaderView::titleText() const
{
    return m_title->text();
}

// Returns the full status, not the shortened form that fits on screen.
QString RightPanelHeaderView::subtitleText() const
{
    return m_subtitle->fullText();
}

// Rewrites the header from the model's current values, so it can run at any time and repeatedly.
// Parts that are hidden keep their old texts, which are rewritten before they are shown again.
void RightPanelHeaderView::refresh()
{
    const RightPanelMode mode = m_model.shell().rightPanelMode();
    const RightPanelModeInfo &info = rightPanelModeInfo(mode);
    m_tile->setSystemImage(info.icon);
    m_title->setText(info.title);
    m_subtitle->setFullText(rightPanelSubtitle(m_model, mode));
    const bool busy = m_model.aiRuns().isAIRuntimeBusy();
    m_busy->setVisible(busy);
    m_busy->setToolTip(busy ? m_model.aiRuns().aiRuntimeStatusLine() : QString());

    // In takeover mode the back button and both chips are hidden, leaving the title row and the
    // scope marker.
    const bool takeover = mode == RightPanelMode::takeover;
    m_back->setVisible(!takeover);
    if (!takeover) {
        // The first line names the target and the second both ends: going from a mode titled B
        // back to one titled A reads "返回 A" and "从 B 回到 A".
        if (m_previous) {
            const QString previousTitle = rightPanelModeTitle(*m_previous);
            m_back->setLines(QStringLiteral("返回 ") + previousTitle,
                             QStringLiteral("从 ") + info.title + QStringLiteral(" 回到 ") + previousTitle);
            m_back->setToolTip(QStringLiteral("返回 ") + previousTitle);
        } else {
            m_back->setLines(QStringLiteral("返回 AI / 写作"), QStringLiteral("回到 AI 协作流"));
            m_back->setToolTip(QStringLiteral("回到 AI / 写作"));
        }
        // Copies the tool tip, so it must follow both branches above that set it.
        m_back->setAccessibleDescription(m_back->toolTip());
    }
    QString symbol;
    const QString context = takeover ? QString() : contextChipText(m_model, &symbol);
    m_contextChip->setVisible(!context.isEmpty());
    if (!context.isEmpty()) {
        m_contextText->setFullText(context);
        // The size of 10 matches the one chip() gave the symbol label. The name is stored as a
        // property next to it, because a pixmap does not tell which symbol it shows.
        m_contextSymbol->setPixmap(symbolIcon(symbol, toneColor(ToneColor::secondary)).pixmap(10, 10));
        m_contextSymbol->setProperty("symbol", symbol);
    }
    m_boundaryChip->setVisible(!takeover);
    if (!takeover) {
        m_boundaryText->setFullText(boundaryLine(m_model));
        m_boundaryChip->setToolTip(boundaryHelp(m_model));
    }
}

// clear() deletes the actions the menu owns, and their connections go with them, so repeated
// openings do not pile up handlers.
void RightPanelHeaderView::rebuildMenu()
{
    m_menu->clear();
    const RightPanelMode current = m_model.shell().rightPanelMode();
    QAction *label = m_menu->addAction(symbolIcon(QStringLiteral("checkmark.circle.fill")),
                                       QStringLiteral("当前：") + rightPanelModeTitle(current));
    label->setEnabled(false);
    // QMenu grows to its widest entry, so the status is shortened before it is added. This line
    // and the one above are disabled because they only inform.
    QAction *subtitle = m_menu->addAction(
        m_menu->fontMetrics().elidedText(rightPanelSubtitle(m_model, current), Qt::ElideRight, kMenuLineWidth));
    subtitle->setEnabled(false);
    m_menu->addSeparator();
    // Adds one mode. The current one gets a checkmark in place of its icon and is disabled, so
    // m_switchMode is not called for the mode that was active when the menu opened.
    const auto entry = [this, current](RightPanelMode mode) {
        const RightPanelModeInfo &info = rightPanelModeInfo(mode);
        const QString symbol = mode == current ? QStringLiteral("checkmark") : info.icon;
        QAction *action = m_menu->addAction(symbolIcon(symbol), info.title);
        action->setProperty("symbol", symbol);
        action->setToolTip(info.description);
        action->setEnabled(mode != current);
        connect(action, &QAction::triggered, this, [this, mode] { m_switchMode(mode); });
    };
    // The modes and their order are written out by hand in two groups, so a new mode appears in
    // the menu only once it is added to one of these lists.
    for (RightPanelMode mode :
         {RightPanelMode::takeover, RightPanelMode::aiReview, RightPanelMode::overview, RightPanelMode::tasks})
        entry(mode);
    m_menu->addSeparator();
    for (RightPanelMode mode :
         {RightPanelMode::research, RightPanelMode::novelSettings, RightPanelMode::prompts, RightPanelMode::review})
        entry(mode);
}
