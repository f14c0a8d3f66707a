/*
 * Builds three widgets for a chapter board: a busy indicator, a banner naming the focused node and
 * chapter, and a bar with the chapter filter and the batch actions. The banner and the bar decide
 * nothing about the cards themselves; their clicks write to topics of AppModel or call the
 * functions handed in as Actions. A filter choice goes round through the model: the menu or the
 * clear button writes containerChapterFilter, Topic::changed comes back, and refreshFilter redraws
 * the menu button and the chip. Cards arrive by setInputs, which also runs refreshConditions to
 * settle which batch buttons are shown.
 */
#include "ui/threadboard/ThreadboardSupportViews.h"

#include <QAction>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "chapters/ChaptersTopic.h"
#include "storygraph/StorygraphTopic.h"
#include "ui/DesignComponents.h"
#include "ui/SymbolIcons.h"
#include "ui/threadboard/ContainerWorkspaceSharedViews.h"

ContainerLoadingState::ContainerLoadingState(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("threadboard.loadingState"));
    auto *column = new QVBoxLayout(this);
    column->setAlignment(Qt::AlignCenter);
    column->setSpacing(8);
    auto *spinner = new QProgressBar(this);
    spinner->setObjectName(QStringLiteral("threadboard.loadingState.progress"));
    // Equal minimum and maximum put a QProgressBar into its busy mode, so it moves without being
    // fed any progress.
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

// The buttons act on the model alone. Neither hides the banner nor empties its label, so a cleared
// focus leaves the last text in place until setFocusValue is called again.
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
    // Taken after styleText, so that the medium weight is added to whatever font the styling left
    // on the label.
    QFont font = m_label->font();
    font.setWeight(QFont::Medium);
    m_label->setFont(font);
    // The Ignored policy keeps a long title from widening the banner: the label's size hint does
    // not count, and the stretch of 1 below gives it the room the icon and the buttons leave.
    m_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(m_label, 1);
    // The buttons show an icon without text, so the tip doubles as the accessible name. The
    // symbol's name is kept as a property because a QIcon cannot be asked which symbol it was made
    // from.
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
    // The label is handed the whole text and shortens it for display itself, which is why
    // labelText can return the full wording however narrow the banner is.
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
    // A pen of width 1 is centred on its path, so the half-pixel inset keeps the border inside the
    // widget and on whole pixels: at 200 by 30 the path runs from 0.5 to 199.5 and from 0.5 to
    // 29.5, and the stroke covers the outermost pixel row and column.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

// ---------------------------------------------------------------- the filter bar

namespace {

const QString kFilterBarNote = QStringLiteral(
    "Threadboard / Outliner 筛选：只改变当前章节列表显示；批量动作只放入 AI 输入框，不直接改正文或 Memory");

// Makes one batch button in the bar's small bold style. A prominent one gets a white icon to match
// its white text on the accent colour; for the others an invalid QColor leaves the icon's colour
// to symbolIcon.
QPushButton *batchButton(const QString &title, const QString &symbol, const QString &tip, const QString &name,
                         bool prominent, QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    button->setObjectName(name);
    // Push buttons inside a QDialog are auto-default unless told otherwise; with this off, Return
    // cannot set off a batch action there.
    button->setAutoDefault(false);
    button->setToolTip(tip);
    button->setProperty("symbol", symbol);
    button->setIcon(symbolIcon(symbol, prominent ? QColor(Qt::white) : QColor()));
    QFont font = button->font();
    // One point smaller than the inherited font, but not below 7: 13 becomes 12. A font sized in
    // pixels reports -1 here, which also ends at 7 instead of a negative size.
    font.setPointSizeF(std::max(7.0, font.pointSizeF() - 1));
    font.setWeight(QFont::DemiBold);
    button->setFont(font);
    if (prominent) {
        const QColor accent = toneColor(ToneColor::accent);
        button->setStyleSheet(QStringLiteral("QPushButton { color: white; background: %1; border-radius: 6px;"
                                             " padding: 3px 10px; }")
                                  .arg(accent.name()));
    }
    return button;
}

} // namespace

QString containerChapterFilterSymbolName(ContainerChapterFilter filter)
{
    // There is no default case, so a compiler can warn when a filter is added without a symbol.
    // The return after the switch answers for a value outside the enumeration.
    switch (filter) {
    case ContainerChapterFilter::all:
        return QStringLiteral("line.3.horizontal.decrease.circle");
    case ContainerChapterFilter::needsAction:
        return QStringLiteral("exclamationmark.circle");
    case ContainerChapterFilter::missingOutline:
        return QStringLiteral("list.bullet.rectangle");
    case ContainerChapterFilter::missingDraft:
        return QStringLiteral("doc.badge.plus");
    case ContainerChapterFilter::missingHandoff:
        return QStringLiteral("arrow.triangle.2.circlepath");
    case ContainerChapterFilter::memoryAttention:
        return QStringLiteral("brain.head.profile");
    case ContainerChapterFilter::pendingReview:
        return QStringLiteral("sparkles");
    case ContainerChapterFilter::candidate:
        return QStringLiteral("doc.badge.clock");
    case ContainerChapterFilter::compileAttention:
        return QStringLiteral("square.and.arrow.up");
    }
    return QStringLiteral("line.3.horizontal.decrease.circle");
}

QString ContainerChapterFilterBar::filterCountText(qsizetype filtered, qsizetype all)
{
    // The larger of the two counts stands on the right, so the chip never shows more passing than
    // there are: 3 of 12 reads "3/12", while 5 against 4 reads "5/5".
    return QString::number(filtered) + u'/' + QString::number(std::max(all, filtered));
}

ContainerChapterFilterBar::ContainerChapterFilterBar(AppModel &model, Actions actions, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("threadboard.filterBar"));
    setAccessibleName(QStringLiteral("Threadboard 筛选与批量动作"));
    setToolTip(kFilterBarNote);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *surface = new SurfaceFrame(this);
    surface->setStaticSurface(NORVELLEDesignTokens::sectionBackground(), NORVELLEDesignTokens::sectionRadius,
                              NORVELLEDesignTokens::hairline(), 1, 0);
    outer->addWidget(surface);
    auto *surfaceLayout = new QVBoxLayout(surface);
    surfaceLayout->setContentsMargins(8, 4, 8, 4);

    auto *filters = new QWidget(surface);
    auto *filterRow = new QHBoxLayout(filters);
    filterRow->setContentsMargins(0, 0, 0, 0);
    filterRow->setSpacing(6);
    m_filter = new QToolButton(filters);
    m_filter->setObjectName(QStringLiteral("threadboard.filterMenu"));
    m_filter->setToolTip(QStringLiteral("筛选章节列表"));
    m_filter->setAutoRaise(true);
    m_filter->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // A click anywhere on the button opens the menu; the button has no action of its own.
    m_filter->setPopupMode(QToolButton::InstantPopup);
    QFont filterFont = m_filter->font();
    filterFont.setPointSizeF(std::max(7.0, filterFont.pointSizeF() - 1));
    filterFont.setWeight(QFont::DemiBold);
    m_filter->setFont(filterFont);
    m_menu = new QMenu(m_filter);
    m_filter->setMenu(m_menu);
    // The entries are made anew at each opening, so the tick follows the filter even when
    // something else changed it.
    connect(m_menu, &QMenu::aboutToShow, this, &ContainerChapterFilterBar::fillMenu);
    filterRow->addWidget(m_filter);
    m_clear = new QToolButton(filters);
    m_clear->setObjectName(QStringLiteral("threadboard.clearFilter"));
    m_clear->setAutoRaise(true);
    m_clear->setIcon(symbolIcon(QStringLiteral("xmark.circle")));
    m_clear->setProperty("symbol", QStringLiteral("xmark.circle"));
    m_clear->setFixedSize(18, 18);
    m_clear->setToolTip(QStringLiteral("清除章节筛选"));
    m_clear->setAccessibleName(QStringLiteral("清除章节筛选"));
    // Just the model is written here; the button, the chip and this button's own visibility follow
    // through the Topic::changed connection below.
    connect(m_clear, &QToolButton::clicked, this,
            [this] { m_model.chapters().containerChapterFilter = ContainerChapterFilter::all; });
    filterRow->addWidget(m_clear);
    m_chip = new ContainerInfoChip(filters);
    m_chip->setObjectName(QStringLiteral("threadboard.filterBar"));
    filterRow->addWidget(m_chip);
    filterRow->addStretch(1);

    auto *batch = new QWidget(surface);
    auto *batchRow = new QHBoxLayout(batch);
    batchRow->setContentsMargins(0, 0, 0, 0);
    batchRow->setSpacing(6);
    m_batchMemory = batchButton(QStringLiteral("批量补 Memory"), QStringLiteral("brain"),
                                QStringLiteral("把当前筛选里的 Memory 缺口放入右侧 AI 输入框；不会直接写入 Memory"),
                                QStringLiteral("threadboard.batchMemory"), false, batch);
    m_calibrate = batchButton(
        QStringLiteral("按章号校准"), QStringLiteral("arrow.up.arrow.down.square"),
        QStringLiteral("检测到明显章号错位时使用：按卷和章号重建 Binder Order；会备份旧顺序，不移动或重命名正文文件"),
        QStringLiteral("threadboard.chapterNumberOrder"), true, batch);
    m_calibrate->setAccessibleName(QStringLiteral("按章号校准 Binder Order"));
    m_lock = batchButton(
        QStringLiteral("锁定顺序"), QStringLiteral("list.number"),
        QStringLiteral("按当前 Threadboard / Outliner 顺序重建 Binder Order；会备份旧顺序，不移动或重命名正文文件"),
        QStringLiteral("threadboard.lockOrder"), false, batch);
    m_worklist = batchButton(QStringLiteral("整理筛选"), QStringLiteral("sparkles"),
                             QStringLiteral("把当前筛选的章节工作清单放入右侧 AI 输入框"),
                             QStringLiteral("threadboard.worklist"), false, batch);
    for (QPushButton *button : {m_batchMemory, m_calibrate, m_lock, m_worklist})
        batchRow->addWidget(button);
    // Each action gets its own copy of the inputs: the question it asks first
    // runs the event loop, and a reload meanwhile hands the bar new ones.
    connect(m_batchMemory, &QPushButton::clicked, this, [this] {
        // The function is copied into a local as well, so the running call does not depend on
        // m_actions while its question is open. An unset action makes the click do nothing.
        if (const auto action = m_actions.batchMemory)
            action(Inputs(m_inputs));
    });
    connect(m_calibrate, &QPushButton::clicked, this, [this] {
        if (const auto action = m_actions.calibrate)
            action(Inputs(m_inputs));
    });
    connect(m_lock, &QPushButton::clicked, this, [this] {
        if (const auto action = m_actions.lockOrder)
            action(Inputs(m_inputs));
    });
    connect(m_worklist, &QPushButton::clicked, this, [this] {
        // The filter is read from the model at the click and passed by value, so a change made
        // while the action runs does not alter what it was given.
        if (const auto action = m_actions.worklist)
            action(Inputs(m_inputs), m_model.chapters().containerChapterFilter());
    });

    // One row while the filter controls and the shown buttons fit, else two rows.
    m_band = new AdaptiveBand(
        filters, batch, [filters, batch] { return filters->sizeHint().width() + 24 + batch->sizeHint().width(); },
        [](bool) {}, surface, AdaptiveBand::Spacing{12, 4, Qt::AlignLeft});
    surfaceLayout->addWidget(m_band);
    // The signal serves the whole topic, so the property's address picks out the filter. The
    // conditions are not worked out here: they depend on the filtered cards, and those come with
    // the next setInputs. Until then the chip keeps the previous counts in the new filter's
    // colour.
    connect(&model.chapters(), &Topic::changed, this, [this](const PublishedBase *property) {
        if (property == &m_model.chapters().containerChapterFilter)
            refreshFilter();
    });
    // Both run once on the empty inputs, giving "0/0" and a disabled worklist button. They must
    // come after the band is made, since refreshConditions uses m_band.
    refreshFilter();
    refreshConditions();
}

bool ContainerChapterFilterBar::isRow() const
{
    return m_band->isRow();
}

void ContainerChapterFilterBar::setInputs(Inputs inputs)
{
    // Stored before either refresh, as both read m_inputs: the chip takes its counts from it and
    // the batch buttons their conditions.
    m_inputs = std::move(inputs);
    refreshFilter();
    refreshConditions();
}

void ContainerChapterFilterBar::fillMenu()
{
    // QMenu::clear deletes the actions the menu owns, and their connections go with them, so
    // repeated openings pile nothing up.
    m_menu->clear();
    const ContainerChapterFilter current = m_model.chapters().containerChapterFilter();
    for (ContainerChapterFilter filter : allCases<ContainerChapterFilter>()) {
        // The current filter carries a tick in place of its own symbol, while the closed menu
        // button goes on showing that symbol.
        const QString symbol =
            filter == current ? QStringLiteral("checkmark") : containerChapterFilterSymbolName(filter);
        QAction *action = m_menu->addAction(symbolIcon(symbol), rawValue(filter));
        action->setData(int(filter));
        action->setProperty("symbol", symbol);
        connect(action, &QAction::triggered, this,
                [this, filter] { m_model.chapters().containerChapterFilter = filter; });
    }
}

void ContainerChapterFilterBar::refreshFilter()
{
    const ContainerChapterFilter filter = m_model.chapters().containerChapterFilter();
    const bool active = filter != ContainerChapterFilter::all;
    m_filter->setText(rawValue(filter));
    m_filter->setIcon(symbolIcon(containerChapterFilterSymbolName(filter)));
    m_filter->setProperty("symbol", containerChapterFilterSymbolName(filter));
    m_clear->setVisible(active);
    m_chip->setChip(filterCountText(m_inputs.filteredCards.size(), m_inputs.allCards.size()), QStringLiteral("number"),
                    toneColor(active ? ToneColor::orange : ToneColor::secondary));
}

void ContainerChapterFilterBar::refreshConditions()
{
    // Once per change of the inputs, with the load's resolver; the first
    // card with a memory gap is enough.
    ChaptersTopic &chapters = m_model.chapters();
    bool memoryGaps = false;
    // Each card is asked about in a list of its own, which lets the loop stop at the first gap; a
    // single call with the whole list would have to examine every card. as_const keeps the loop
    // from detaching the shared list.
    for (const ContainerCard &card : std::as_const(m_inputs.filteredCards)) {
        if (!chapters.containerCardsNeedingMemoryWork({card}, m_inputs.resolver).isEmpty()) {
            memoryGaps = true;
            break;
        }
    }
    // A button without an action to call is not offered.
    m_batchMemory->setVisible(memoryGaps && m_actions.batchMemory);
    // The mismatches and the card count for locking do not depend on the filter, unlike the memory
    // gaps: with 12 cards and none passing, the lock button stays while the memory button goes.
    // Locking needs at least two cards, as one alone has no order.
    m_calibrate->setVisible(m_inputs.chapterNumberMismatches > 0 && m_actions.calibrate);
    m_lock->setVisible(m_inputs.allCards.size() >= 2 && m_actions.lockOrder);
    // The conversion is spelled out because std::function turns into bool only explicitly; the &&
    // in the lines above does that by itself.
    m_worklist->setVisible(bool(m_actions.worklist));
    // An empty filter result disables this button but leaves it in place, so the row does not jump
    // as filters change.
    m_worklist->setEnabled(!m_inputs.filteredCards.isEmpty());
    // Showing or hiding buttons changes the width the band's function reports, so the layout is
    // told to ask again.
    m_band->updateGeometry();
}
