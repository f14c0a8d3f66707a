/*
 * Holds two sheets: one sets the writer's own version of a chapter beside a comparison or
 * optimised result, the other lists snapshots of a file and restores them. Buttons call the app
 * model's topics, and the topics' changed signals mostly bring texts, status and lists back to the
 * widgets. The two editors are bound to the review topic in both directions, with an equality test
 * on each side to stop echoes. The snapshot sheet works in one of two modes fixed at construction:
 * given a file it lists and overwrites that file, otherwise it follows the editor's open file and
 * restores through a proposal. The remaining helpers choose between row and stacked layouts by the
 * width at hand.
 */
#include "ui/threadboard/ComparisonAndSnapshotViews.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "ai/review/AIReviewTopic.h"
#include "ai/review/views/ReviewViewParts.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/runtime/AIModelRuntimeRecords.h"
#include "app/AppModel.h"
#include "app/Clock.h"
#include "app/ShellTopic.h"
#include "app/TextUnits.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "editor/views/ElidedLabel.h"
#include "ui/DesignComponents.h"
#include "ui/LazySectionColumn.h"
#include "ui/SymbolIcons.h"
#include "vault/HistoryTopic.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;
using ReviewParts::commandButton;
using ReviewParts::menuButton;
using ReviewParts::plainLabel;

namespace {

// Panes side by side from this work-area width on, stacked below it.
constexpr int kSideBySideWidth = 620;
// The pane minimums for each arrangement. Side by side, two panes need 2 * 280 = 560, which leaves
// room for the splitter handle at the switching width of 620.
constexpr int kStackedPaneHeight = 320;
constexpr int kSideBySidePaneWidth = 280;
constexpr int kEditorHeight = 280;

// Text for the mode without a file, where a restore becomes a proposal; kFileRestoreNote is for
// the mode that writes to the file itself. Each serves as the header's note and as the restore
// button's tooltip.
const QString kRestoreNote = u"快照和恢复都先进入提案差异；接受前不覆盖正文，应用前会再保留恢复前快照。"_s;
const QString kFileRestoreNote =
    u"文件过大，编辑器无法打开：恢复会把快照直接写回文件，写入前先把文件现在的内容保留为快照。"_s;

QFont largeTitleFont(const QWidget *widget)
{
    QFont font = widget->font();
    // A font sized in pixels reports a point size of -1; it is taken as 10, which makes the title
    // 18 points.
    const qreal base = font.pointSizeF() > 0 ? font.pointSizeF() : 10;
    font.setPointSizeF(base + 8);
    font.setWeight(QFont::DemiBold);
    return font;
}

QLabel *wrapped(const QString &text, ToneColor tone, int sizeStep, QWidget *parent, const QString &name = QString())
{
    return plainLabel(text, tone, sizeStep, false, parent, name, true);
}

ElidedLabel *middleElided(ToneColor tone, int sizeStep, bool semibold, QWidget *parent, const QString &name)
{
    auto *label = new ElidedLabel(Qt::ElideMiddle, parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    styleText(label, tone, sizeStep, semibold);
    // The Ignored policy lets the layout squeeze the label below its text's width. Without it a
    // long path would push its neighbours aside instead of being cut in the middle.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

// A sheet's header: the large title (shrinking to 0.78 before it is cut)
// over `lines`, beside `trailing` while both fit in one row, else above it.
QWidget *sheetHeader(const QString &title, const QList<QWidget *> &lines, QWidget *trailing, QWidget *parent)
{
    auto *block = new QWidget(parent);
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    auto *titleLabel = new NORVELLECommandTextLabel(title, std::nullopt, Qt::AlignLeft | Qt::AlignVCenter, block);
    titleLabel->setObjectName(u"sheet.title"_s);
    titleLabel->setFont(largeTitleFont(titleLabel));
    titleLabel->setMinimumScale(0.78);
    column->addWidget(titleLabel);
    for (QWidget *line : lines) {
        // Callers have to build the lines before `block` exists, so they come with another parent
        // and are moved here.
        line->setParent(block);
        column->addWidget(line);
    }
    auto *band = new AdaptiveBand(
        block, trailing,
        [titleLabel, trailing] { return titleLabel->sizeHint().width() + 24 + trailing->sizeHint().width(); },
        [](bool) {}, parent);
    band->setContentsMargins(16, 14, 16, 14);
    return band;
}

// The platform's spinner: a small busy bar.
QProgressBar *makeBusySpinner(QWidget *parent)
{
    auto *busy = new QProgressBar(parent);
    busy->setObjectName(u"comparison.busy"_s);
    // An empty range puts a progress bar into its busy state, moving without a percentage.
    busy->setRange(0, 0);
    busy->setFixedSize(36, 8);
    busy->setTextVisible(false);
    return busy;
}

QPlainTextEdit *paneEditor(const QString &name, bool serif, QWidget *parent)
{
    auto *editor = new QPlainTextEdit(parent);
    editor->setObjectName(name);
    QFont font = editor->font();
    font.setStyleHint(serif ? QFont::Serif : QFont::Monospace);
    // The generic family at the end of each list, like the style hint, takes over on systems where
    // the named font is not installed.
    font.setFamilies(serif ? QStringList{u"Noto Serif CJK SC"_s, u"serif"_s}
                           : QStringList{u"Noto Sans Mono CJK SC"_s, u"monospace"_s});
    editor->setFont(font);
    editor->setMinimumHeight(kEditorHeight);
    editor->setFrameShape(QFrame::NoFrame);
    // The viewport paints no background, so the surface that onSurface() puts behind the editor
    // shows through.
    editor->viewport()->setAutoFillBackground(false);
    return editor;
}

// An editor on the shared input surface.
QWidget *onSurface(QWidget *editor, QWidget *parent)
{
    auto *surface = new SurfaceFrame(parent);
    surface->setStaticSurface(NORVELLEDesignTokens::paper(), NORVELLEDesignTokens::sectionRadius,
                              NORVELLEDesignTokens::hairline(), 1, 0);
    auto *layout = new QVBoxLayout(surface);
    // One pixel on each side keeps the editor from covering the surface's hairline border.
    layout->setContentsMargins(1, 1, 1, 1);
    editor->setParent(surface);
    layout->addWidget(editor);
    return surface;
}

// The work area: its width decides the split at every layout pass.
class ComparisonWorkArea final : public QWidget
{
public:
    ComparisonWorkArea(QSplitter *split, QWidget *left, QWidget *right, QWidget *parent)
        : QWidget(parent)
        , m_split(split)
        , m_left(left)
        , m_right(right)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(split);
        // Arranges for the width the widget happens to have now; the first resize event corrects
        // it.
        arrange(width());
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        arrange(event->size().width());
    }

private:
    void arrange(int width)
    {
        // A width of 619 stacks the panes, 620 puts them side by side.
        const Qt::Orientation wanted = width < kSideBySideWidth ? Qt::Vertical : Qt::Horizontal;
        // Resizes that stay on one side of the limit end here and leave a dragged splitter
        // position alone. m_arranged lets the first pass through: the splitter starts horizontal,
        // so a wide first layout would otherwise never set the pane minimums.
        if (m_split->orientation() == wanted && m_arranged)
            return;
        m_arranged = true;
        m_split->setOrientation(wanted);
        for (QWidget *pane : {m_left, m_right}) {
            if (wanted == Qt::Vertical) {
                // The minimum of the other direction is cleared at each switch, or a pane that was
                // once side by side would go on asking for 280 pixels of width.
                pane->setMinimumWidth(0);
                pane->setMinimumHeight(kStackedPaneHeight);
            } else {
                pane->setMinimumHeight(0);
                pane->setMinimumWidth(kSideBySidePaneWidth);
            }
        }
        // QSplitter scales these to the room it has, so two equal values give two halves. A
        // position dragged before the switch is lost.
        m_split->setSizes({1, 1});
        // The surrounding scroll area fits this widget to its viewport but not below its minimum.
        // Stacked with a handle of 5 that is 2 * 320 + 5 = 645, so a lower sheet scrolls instead
        // of crushing the panes.
        setMinimumHeight(wanted == Qt::Vertical ? 2 * kStackedPaneHeight + m_split->handleWidth() : 0);
    }

    QSplitter *m_split;
    QWidget *m_left;
    QWidget *m_right;
    bool m_arranged = false;
};

} // namespace

// ---------------------------------------------------------------- the comparison sheet

ComparisonView::ComparisonView(AppModel &model, std::function<void()> dismiss, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_dismiss(std::move(dismiss))
{
    setObjectName(u"comparisonView"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The header.
    m_close = commandButton(u"关闭"_s, u"xmark"_s, false, this, u"comparison.close"_s);
    layout->addWidget(
        sheetHeader(u"人工版本对比"_s,
                    {wrapped(u"把你写的版本粘进左侧。Norvelle 会对比风格、优化 AI 版、润色，并学习你的写法。"_s,
                             ToneColor::secondary, 1, this)},
                    m_close, this));
    layout->addWidget(hairlineDivider(this));

    // The target strip.
    auto *strip = new QWidget(this);
    strip->setObjectName(u"comparison.targetStrip"_s);
    // A plain child widget does not paint its palette's Window colour by itself; this turns that
    // on for the colour set below.
    strip->setAutoFillBackground(true);
    QPalette stripPalette = strip->palette();
    stripPalette.setColor(QPalette::Window, withOpacity(NORVELLEDesignTokens::sectionBackground(), 0.85));
    strip->setPalette(stripPalette);
    auto *stripLayout = new QVBoxLayout(strip);
    stripLayout->setContentsMargins(16, 8, 16, 8);
    auto *info = new QWidget(strip);
    auto *infoRow = new QHBoxLayout(info);
    infoRow->setContentsMargins(0, 0, 0, 0);
    infoRow->setSpacing(8);
    infoRow->addWidget(symbolLabel(u"line.3.horizontal.decrease.circle"_s, ToneColor::primary, 14, info));
    QLabel *targetTitle = plainLabel(u"对比章节"_s, ToneColor::primary, 2, true, info, u"comparison.targetTitle"_s);
    infoRow->addWidget(targetTitle);
    m_targetLabel = middleElided(ToneColor::primary, 1, true, info, u"comparison.target"_s);
    // The stretch factors of 2 and 3 share out the free width: of 500 pixels the chapter gets 200
    // and the status 300.
    infoRow->addWidget(m_targetLabel, 2);
    m_targetStatus = middleElided(ToneColor::secondary, 0, false, info, u"comparisonTargetStatus"_s);
    infoRow->addWidget(m_targetStatus, 3);
    auto *controls = new QWidget(strip);
    auto *controlRow = new QHBoxLayout(controls);
    controlRow->setContentsMargins(0, 0, 0, 0);
    controlRow->setSpacing(8);
    m_current = commandButton(u"当前章"_s, u"scope"_s, false, controls, u"comparison.currentChapter"_s);
    m_chapters = menuButton(u"章节筛选"_s, u"slider.horizontal.3"_s, controls, u"comparisonChapterList"_s);
    m_chapterMenu = new QMenu(m_chapters);
    m_chapters->setMenu(m_chapterMenu);
    controlRow->addWidget(m_current);
    controlRow->addWidget(m_chapters);
    // One row while the title, the target's full texts and the controls fit (10 points apart at least).
    auto *targetBand = new AdaptiveBand(
        info, controls,
        [targetTitle, this, controls] {
            // Measures the full texts, because the labels may be showing cut ones. With a title of
            // 60, texts of 120 and 100 and controls of 180, one row needs 22 + 60 + 16 + 120 + 100
            // + 10 + 180 = 508.
            return 22 + targetTitle->sizeHint().width() + 16 +
                   m_targetLabel->fontMetrics().horizontalAdvance(m_targetLabel->fullText()) +
                   m_targetStatus->fontMetrics().horizontalAdvance(m_targetStatus->fullText()) + 10 +
                   controls->sizeHint().width();
        },
        [](bool) {}, strip, AdaptiveBand::Spacing{10, 8, Qt::AlignLeft});
    stripLayout->addWidget(targetBand);
    layout->addWidget(strip);
    layout->addWidget(hairlineDivider(this));

    // The left pane: the writer's version.
    m_split = new QSplitter(Qt::Horizontal);
    m_split->setObjectName(u"comparison.split"_s);
    m_split->setChildrenCollapsible(false);
    m_left = new QWidget(m_split);
    m_left->setObjectName(u"comparison.leftPane"_s);
    auto *leftLayout = new QVBoxLayout(m_left);
    leftLayout->setContentsMargins(14, 12, 14, 12);
    leftLayout->setSpacing(8);
    auto *leftHeader = new AdaptiveHeader(u"你的人工版本"_s, u"person.text.rectangle"_s, m_left);
    leftHeader->setTrailing(plainLabel(u"粘贴你写的版本"_s, ToneColor::secondary, 0, false, m_left, QString()));
    leftLayout->addWidget(leftHeader);
    m_user = paneEditor(u"comparisonUserText"_s, true, m_left);
    leftLayout->addWidget(onSurface(m_user, m_left), 1);
    m_compare = commandButton(u"对比风格"_s, u"person.text.rectangle"_s, false, m_left, u"comparison.compare"_s);
    m_optimize = commandButton(u"优化 AI 版"_s, u"slider.horizontal.3"_s, false, m_left, u"comparison.optimize"_s);
    m_polish = commandButton(u"AI 润色"_s, u"paintbrush.pointed"_s, false, m_left, u"comparison.polish"_s);
    m_sample =
        commandButton(u"加入成长队列"_s, u"leaf.arrow.triangle.circlepath"_s, false, m_left, u"comparison.sample"_s);
    for (QPushButton *button : {m_compare, m_optimize, m_polish, m_sample}) {
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        leftLayout->addWidget(button);
    }
    m_propose = menuButton(u"写入提案"_s, u"square.split.2x1"_s, m_left, u"comparison.propose"_s);
    m_propose->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_propose->setToolTip(u"人工版或 AI 优化结果都会先进入提案差异，接受后才写入目标章节。"_s);
    auto *proposeMenu = new QMenu(m_propose);
    // The two actions are kept as members because refreshProposalItems() enables each one by its
    // own text.
    m_proposeVersion = proposeMenu->addAction(symbolIcon(u"person.crop.rectangle"_s), u"人工版进入提案差异"_s);
    m_proposeResult = proposeMenu->addAction(symbolIcon(u"square.split.2x1"_s), u"右侧结果进入提案差异"_s);
    m_propose->setMenu(proposeMenu);
    leftLayout->addWidget(m_propose);

    // The right pane: the result.
    m_right = new QWidget(m_split);
    m_right->setObjectName(u"comparison.rightPane"_s);
    auto *rightLayout = new QVBoxLayout(m_right);
    rightLayout->setContentsMargins(14, 12, 14, 12);
    rightLayout->setSpacing(8);
    auto *rightHeader = new AdaptiveHeader(u"对比结果 / 优化结果"_s, u"text.magnifyingglass"_s, m_right);
    auto *busyRow = new QWidget(m_right);
    auto *busyLayout = new QHBoxLayout(busyRow);
    busyLayout->setContentsMargins(0, 0, 0, 0);
    busyLayout->setSpacing(6);
    m_busy = makeBusySpinner(busyRow);
    busyLayout->addWidget(m_busy);
    m_status = wrapped(QString(), ToneColor::secondary, 0, busyRow, u"comparisonStatus"_s);
    busyLayout->addWidget(m_status, 1);
    rightHeader->setTrailing(busyRow);
    rightLayout->addWidget(rightHeader);
    // The result stays editable, and what is typed here goes back to the topic through the
    // textChanged handler below.
    m_result = paneEditor(u"comparisonResult"_s, false, m_right);
    rightLayout->addWidget(onSurface(m_result, m_right), 1);
    auto *note = new QLabel(m_right);
    // Rich text is needed for the code tags in the note, which is a fixed string with nothing from
    // the user in it.
    note->setTextFormat(Qt::RichText);
    note->setWordWrap(true);
    note->setText(u"对比会自动记录你的人工样本，后续生成会参考 <code>用户写作风格.md</code> 和 "
                  u"<code>用户写作风格样本.md</code>。"_s);
    styleText(note, ToneColor::secondary, 0);
    rightLayout->addWidget(note);
    // The panes are children of the splitter already; adding them here settles the order, left or
    // top first.
    m_split->addWidget(m_left);
    m_split->addWidget(m_right);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(u"comparison.workScroll"_s);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the work area follow the viewport's width, which is how a narrower sheet reaches its
    // resizeEvent() and flips the split.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_work = new ComparisonWorkArea(m_split, m_left, m_right, scroll);
    m_work->setObjectName(u"comparison.workArea"_s);
    scroll->setWidget(m_work);
    scroll->viewport()->setAutoFillBackground(false);
    layout->addWidget(scroll, 1);

    // Started and stopped by refreshGate() alone, according to whether any of the three AI buttons
    // is blocked.
    m_gateTimer = new QTimer(this);
    m_gateTimer->setInterval(1000);
    connect(m_gateTimer, &QTimer::timeout, this, &ComparisonView::refreshGate);

    AIReviewTopic &review = model.aiReview();
    connect(m_user, &QPlainTextEdit::textChanged, this, [this] {
        AIReviewTopic &topic = m_model.aiReview();
        // setPlainText() emits textChanged too. The test keeps a text that has just come from the
        // topic from being written back to it.
        if (topic.comparisonUserText() != m_user->toPlainText())
            topic.comparisonUserText = m_user->toPlainText();
    });
    connect(m_result, &QPlainTextEdit::textChanged, this, [this] {
        AIReviewTopic &topic = m_model.aiReview();
        if (topic.comparisonResult() != m_result->toPlainText())
            topic.comparisonResult = m_result->toPlainText();
    });
    // Filled anew at each opening, so the entries and the check mark reflect the topic at that
    // moment.
    connect(m_chapterMenu, &QMenu::aboutToShow, this, &ComparisonView::fillChapterMenu);
    connect(m_current, &QPushButton::clicked, this, [this] { m_model.aiReview().useCurrentChapterForComparison(); });
    connect(m_compare, &QPushButton::clicked, this, [this] { m_model.aiReview().compareWithUserVersion(); });
    connect(m_optimize, &QPushButton::clicked, this, [this] { m_model.aiReview().optimizeToUserStyle(); });
    connect(m_polish, &QPushButton::clicked, this, [this] { m_model.aiReview().polishUserVersion(); });
    connect(m_sample, &QPushButton::clicked, this, [this] { m_model.aiReview().addHumanVersionSample(); });
    connect(m_proposeVersion, &QAction::triggered, this, [this] { m_model.aiReview().proposeUserVersion(); });
    connect(m_proposeResult, &QAction::triggered, this, [this] { m_model.aiReview().proposeComparisonResult(); });
    // The callback has to be given: calling an empty std::function throws.
    connect(m_close, &QPushButton::clicked, this, [this] { m_dismiss(); });
    connect(&review, &Topic::changed, this, &ComparisonView::onReviewChanged);
    // The changed property is ignored, since the gate is worked out from the runs topic as a
    // whole.
    connect(&model.aiRuns(), &Topic::changed, this, [this](const PublishedBase *) { refreshGate(); });
    connect(&model.editor(), &Topic::changed, this, [this](const PublishedBase *property) {
        if (property == &m_model.editor().selectedURL)
            m_current->setEnabled(!m_model.editor().selectedURL().isEmpty());
    });
    // Comes last because it ends in a full refresh, which touches nearly all the widgets made
    // above.
    prepare();
}

void ComparisonView::prepare()
{
    // The target is settled before the refresh, so the labels show the one chosen just now.
    m_model.aiReview().ensureComparisonTarget();
    onReviewChanged(nullptr);
}

bool ComparisonView::isStacked() const
{
    return m_split->orientation() == Qt::Vertical;
}

QMenu *ComparisonView::chapterMenu()
{
    // Filled here as well as on opening, so a caller can read the entries without showing the
    // menu.
    fillChapterMenu();
    return m_chapterMenu;
}

void ComparisonView::fillChapterMenu()
{
    AppModel &app = m_model;
    // clear() also deletes the actions the menu owns, and their connections go with them, so
    // entries do not pile up over repeated openings.
    m_chapterMenu->clear();
    const QStringList files = app.aiReview().comparisonCandidateURLs();
    if (files.isEmpty()) {
        // A disabled line tells the user why there is nothing to pick, where an empty menu would
        // show nothing.
        m_chapterMenu->addAction(u"没有找到章节文件"_s)->setEnabled(false);
        return;
    }
    const QString target = app.aiReview().comparisonTargetPath();
    const QIcon check = symbolIcon(u"checkmark"_s);
    for (const QString &url : files) {
        QAction *action = m_chapterMenu->addAction(app.chapters().chapterDisplayTitle(url) + u" · "_s +
                                                   app.vault().vaultRelativePath(url));
        action->setData(url);
        // Plain equality with the stored target: a path written another way shows no mark.
        const bool current = url == target;
        action->setCheckable(true);
        action->setChecked(current);
        action->setIcon(current ? check : QIcon());
        // The path is captured by value, because the list it comes from is gone by the time the
        // entry is chosen.
        connect(action, &QAction::triggered, this,
                [this, url] { m_model.aiReview().selectComparisonTarget(url, true); });
    }
}

void ComparisonView::showTarget()
{
    AppModel &app = m_model;
    const QString url = app.aiReview().comparisonTargetURL();
    m_targetLabel->setFullText(url.isEmpty() ? u"未选择章节"_s
                                             : app.chapters().chapterDisplayTitle(url) + u" · "_s +
                                                   app.vault().vaultRelativePath(url));
}

// Works out the whole state anew at each call and keeps nothing from the last one, so the topic's
// signal, the timer and a full refresh can all call it in any order.
void ComparisonView::refreshGate()
{
    const AIRunsTopic &runs = m_model.aiRuns();
    // Each button asks the gate on its own, at every render.
    bool blocked = false;
    for (QPushButton *button : {m_compare, m_optimize, m_polish}) {
        // An empty reason means a request may start; any other text disables the button and tells
        // the user why as its tooltip. The current time is an input, so the answer can change
        // although nothing in the topic did.
        const QString reason = runs.aiRequestBlockReason(AIModelRuntimePurpose::defaultGeneration, Clock::now());
        button->setEnabled(reason.isEmpty());
        button->setToolTip(reason);
        blocked = blocked || !reason.isEmpty();
    }
    // A lane cooling down sends no change when it is over: look again each second.
    if (blocked && !m_gateTimer->isActive())
        m_gateTimer->start();
    else if (!blocked)
        m_gateTimer->stop();
    // Asked separately from the gate: the buttons can be blocked while nothing runs, and then no
    // spinner shows.
    const bool busy = runs.isAIRuntimeBusy();
    m_busy->setVisible(busy);
    m_busy->setToolTip(busy ? runs.aiRuntimeStatusLine() : QString());
}

void ComparisonView::refreshProposalItems()
{
    const AIReviewTopic &review = m_model.aiReview();
    // Each entry depends on its own text: with a pasted version and a blank result, only the first
    // can be chosen.
    m_proposeVersion->setEnabled(!TextUnits::isBlank(review.comparisonUserText()));
    m_proposeResult->setEnabled(!TextUnits::isBlank(review.comparisonResult()));
}

// Brings the widgets in line with the review topic. Null stands for all properties and is used by
// prepare(); otherwise the address says which one changed.
void ComparisonView::onReviewChanged(const PublishedBase *property)
{
    AIReviewTopic &review = m_model.aiReview();
    if (!property || property == &review.comparisonUserText) {
        // After typing, the texts are equal and nothing happens. Replacing the text at each
        // keystroke would throw the cursor to the start and clear the undo history.
        if (m_user->toPlainText() != review.comparisonUserText())
            m_user->setPlainText(review.comparisonUserText());
    }
    if (!property || property == &review.comparisonResult) {
        // The same guard for the result: hand edits come back equal and are left alone, a new
        // result from the topic replaces the text.
        if (m_result->toPlainText() != review.comparisonResult())
            m_result->setPlainText(review.comparisonResult());
    }
    if (!property || property == &review.comparisonStatus)
        m_status->setText(review.comparisonStatus());
    if (!property || property == &review.comparisonTargetStatus)
        m_targetStatus->setFullText(review.comparisonTargetStatus());
    if (!property || property == &review.comparisonTargetPath)
        showTarget();
    // Both entries are checked again when either text changes, which includes typing, since the
    // editors write the topic first and its signal leads here.
    if (!property || property == &review.comparisonUserText || property == &review.comparisonResult)
        refreshProposalItems();
    // These do not depend on the review topic. Signals from the editor and runs topics keep them
    // current later, so they need a first value only in a full refresh.
    if (!property) {
        m_current->setEnabled(!m_model.editor().selectedURL().isEmpty());
        refreshGate();
    }
}

// ---------------------------------------------------------------- the snapshot sheet

namespace {

// The icon of a row: orange for a snapshot taken before a restore.
ToneColor snapshotIconTone(const FileSnapshot &snapshot)
{
    // Decided by a word in the source text, so new wording there would also change the icon's
    // colour.
    return snapshot.sourceText.contains(u"恢复"_s) ? ToneColor::orange : ToneColor::accent;
}

// The row's details: date and size, the source tag, the path; one row while they fit.
class SnapshotDetails final : public RowOrColumnWidget
{
public:
    SnapshotDetails(const FileSnapshot &snapshot, QWidget *parent)
        : RowOrColumnWidget(8, parent)
    {
        QBoxLayout *box = boxLayout();
        box->setContentsMargins(0, 0, 0, 0);
        // The date is added without a test while the tag and the path may be absent, so there are
        // one to three parts.
        m_parts.append(plainLabel(snapshot.dateText + u" · "_s + snapshot.sizeText, ToneColor::secondary, 0, false,
                                  this, u"snapshotRow.date"_s));
        if (!snapshot.sourceText.isEmpty()) {
            auto *tag = new CapsuleLabel(snapshot.sourceText, withOpacity(toneColor(ToneColor::accent), 0.12), this);
            tag->setObjectName(u"snapshotRow.source"_s);
            styleText(tag, ToneColor::accent, -1, false);
            QFont font = tag->font();
            font.setWeight(QFont::Medium);
            tag->setFont(font);
            m_parts.append(tag);
        }
        if (!snapshot.originalRelativePath.isEmpty()) {
            auto *path = middleElided(ToneColor::secondary, -1, false, this, u"snapshotRow.path"_s);
            path->setFullText(snapshot.originalRelativePath);
            m_parts.append(path);
        }
        for (QWidget *part : std::as_const(m_parts)) {
            // The path takes the room left (cut in the middle); the others their own width.
            if (qobject_cast<ElidedLabel *>(part))
                box->addWidget(part, 1);
            else
                box->addWidget(part, 0, Qt::AlignLeft);
        }
        // With a path, that label absorbs the spare width. Without one, the stretch does, which
        // keeps the other parts together at the left.
        if (!m_parts.isEmpty() && !qobject_cast<ElidedLabel *>(m_parts.last()))
            box->addStretch(1);
    }

    // The height at `width`: the parts side by side, or stacked once they do
    // not fit (the layout's own hint knows only its present direction).
    int heightAt(int width) const
    {
        // For parts 16, 20 and 14 high with a spacing of 8, a row is as high as its tallest part,
        // 20, while a stack takes 16 + 20 + 14 + 2 * 8 = 66.
        const bool row = rowWidth() <= width;
        int height = 0;
        for (QWidget *part : m_parts) {
            const int own = part->sizeHint().height();
            height = row ? std::max(height, own) : height + own;
        }
        // There is one gap fewer than there are parts. A single part adds none, and the test on
        // m_parts keeps an empty list from giving a negative height.
        if (!row && !m_parts.isEmpty())
            height += boxLayout()->spacing() * int(m_parts.size() - 1);
        return height;
    }

protected:
    int rowWidth() const override
    {
        int width = 0;
        for (QWidget *part : m_parts) {
            const auto *elided = qobject_cast<const ElidedLabel *>(part);
            // An elided label counts with its full text, so the details stack before the path has
            // to be cut. A gap is added for each part, the last included: widths of 100, 50 and
            // 200 give 374.
            width +=
                (elided ? elided->fontMetrics().horizontalAdvance(elided->fullText()) : part->sizeHint().width()) + 8;
        }
        return width;
    }

private:
    QList<QWidget *> m_parts;
};

// A snapshot's row: the icon, the name over the details, the restore
// button. The section list sizes a row before it is laid out, at any width,
// so the row works out its height from its parts (the details may stack).
class SnapshotRow final : public QWidget
{
public:
    using QWidget::QWidget;
    // Has to run before the first height request, since heightForWidth() uses all four pointers
    // unchecked; buildRow() calls it in both of its branches. The row only borrows the widgets,
    // which are deleted through their parents.
    void setParts(QWidget *icon, QWidget *name, SnapshotDetails *details, QWidget *button)
    {
        m_icon = icon;
        m_name = name;
        m_details = details;
        m_button = button;
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        // The cast relies on buildRow() giving the row a QHBoxLayout before its height is asked
        // for.
        const auto *row = static_cast<const QBoxLayout *>(layout());
        const QMargins margins = row->contentsMargins();
        const int spacing = row->spacing();
        // What is left for the texts: a row of 500 without side margins, an icon of 32, a button
        // of 100 and two gaps of 8 leave 352. The button counts with its hint because it may not
        // have been laid out yet.
        const int textsWidth = width - margins.left() - margins.right() - m_icon->width() -
                               m_button->sizeHint().width() - 2 * spacing;
        const int texts = m_name->sizeHint().height() + kTextsSpacing + m_details->heightAt(textsWidth);
        // The tallest column decides. An icon of 24, a button of 30 and texts of 18 + 2 + 16 = 36
        // give 36, and margins of 4 above and below make 44.
        return margins.top() + margins.bottom() +
               std::max({m_icon->sizeHint().height(), m_button->sizeHint().height(), texts});
    }

    // buildRow() sets the text column's spacing from this same constant; with two separate values
    // the computed and the laid out height would drift apart.
    static constexpr int kTextsSpacing = 2;

private:
    QWidget *m_icon = nullptr;
    QWidget *m_name = nullptr;
    SnapshotDetails *m_details = nullptr;
    QWidget *m_button = nullptr;
};

// The system's placeholder for nothing to show: a large symbol over the title.
QWidget *unavailableContent(const QString &title, const QString &symbol, QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setObjectName(u"snapshotRestore.empty"_s);
    auto *layout = new QVBoxLayout(box);
    // Together with the equal stretch at the end, this centres the symbol and the title
    // vertically.
    layout->addStretch(1);
    layout->addWidget(symbolLabel(symbol, ToneColor::secondary, 40, box), 0, Qt::AlignHCenter);
    layout->addWidget(plainLabel(title, ToneColor::secondary, 3, true, box, u"snapshotRestore.emptyTitle"_s), 0,
                      Qt::AlignHCenter);
    layout->addStretch(1);
    return box;
}

} // namespace

SnapshotRestoreView::SnapshotRestoreView(AppModel &model, QWidget *parent, const QString &file)
    : QDialog(parent)
    , m_model(model)
    , m_file(file)
{
    setObjectName(u"snapshotRestoreView"_s);
    setWindowTitle(u"当前文件快照"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *buttons = new QWidget(this);
    auto *buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(8);
    m_refresh = commandButton(u"刷新"_s, u"arrow.clockwise"_s, false, buttons, u"snapshotRestore.refresh"_s);
    m_close = commandButton(u"关闭"_s, u"xmark"_s, false, buttons, u"snapshotRestore.close"_s);
    buttonRow->addWidget(m_refresh);
    buttonRow->addWidget(m_close);
    m_status = wrapped(QString(), ToneColor::secondary, 0, this, u"snapshotRestore.status"_s);
    auto *promise = new QWidget(this);
    auto *promiseRow = new QHBoxLayout(promise);
    promiseRow->setContentsMargins(0, 0, 0, 0);
    promiseRow->setSpacing(5);
    promiseRow->addWidget(symbolLabel(u"lock.shield"_s, ToneColor::secondary, 11, promise), 0, Qt::AlignTop);
    promiseRow->addWidget(wrapped(m_file.isEmpty() ? kRestoreNote : kFileRestoreNote, ToneColor::secondary, -1, promise),
                          1);
    layout->addWidget(sheetHeader(u"当前文件快照"_s, {m_status, promise}, buttons, this));
    layout->addWidget(hairlineDivider(this));

    m_stack = new QStackedWidget(this);
    m_empty = unavailableContent(u"暂无快照"_s, u"clock.arrow.circlepath"_s, m_stack);
    m_list = new LazySectionColumn(m_stack);
    m_list->setObjectName(u"snapshotRestore.list"_s);
    m_list->setSpacing(2);
    m_list->setMargins(QMargins(12, 6, 12, 6));
    m_stack->addWidget(m_empty);
    m_stack->addWidget(m_list);
    layout->addWidget(m_stack, 1);

    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    // With a file given, the constructor returns before the topic connections are made. Changes in
    // the history or the editor do not reach this sheet then, and its list comes from
    // listFileSnapshots() alone.
    if (!m_file.isEmpty()) {
        connect(m_refresh, &QPushButton::clicked, this, &SnapshotRestoreView::listFileSnapshots);
        // Stays until the delayed first listing, started by showEvent(), writes its own status.
        m_status->setText(u"正在加载快照..."_s);
        showRows();
        return;
    }
    connect(m_refresh, &QPushButton::clicked, this, [this] { m_model.history().refreshFileSnapshots(true); });
    HistoryTopic &history = model.history();
    // The refresh button merely asks the topic to update; the new status and list arrive through
    // this signal.
    connect(&history, &Topic::changed, this, [this](const PublishedBase *property) {
        HistoryTopic &topic = m_model.history();
        if (property == &topic.snapshotStatus)
            m_status->setText(topic.snapshotStatus());
        else if (property == &topic.snapshots)
            showRows();
    });
    // Opening another file changes which snapshots match even when the topic's list stays the
    // same, so the rows are filtered again.
    connect(&model.editor(), &Topic::changed, this, [this](const PublishedBase *property) {
        if (property == &m_model.editor().selectedURL)
            showRows();
    });
    m_status->setText(history.snapshotStatus());
    showRows();
}

void SnapshotRestoreView::listFileSnapshots()
{
    // Kept in its own member, because showRows() runs on its own too and must have the last
    // listing to hand.
    m_fileSnapshots = m_model.history().fileSnapshots(m_file);
    const QString path = m_model.vault().vaultRelativePath(m_file);
    // arg() applies to the literal before the path is joined to it, so a path that happens to
    // contain %1 is left as it is.
    m_status->setText(m_fileSnapshots.isEmpty()
                          ? path + u" 过大，编辑器无法打开；没有找到快照"_s
                          : path + u" 过大，编辑器无法打开；已找到 %1 个快照"_s.arg(m_fileSnapshots.size()));
    showRows();
}

bool SnapshotRestoreView::showsEmptyState() const
{
    return m_stack->currentWidget() == m_empty;
}

const QList<FileSnapshot> &SnapshotRestoreView::rows() const
{
    return m_rows;
}

QWidget *SnapshotRestoreView::rowWidget(int row) const
{
    return m_list->sectionWidget(row);
}

void SnapshotRestoreView::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Restoring a minimised window sends a show event too. The flag is still set then, because
    // hideEvent() ignores such hides, and the snapshots are not listed a second time.
    if (m_isVisible)
        return;
    m_isVisible = true;
    // The first listing waits for the sheet to settle; a workspace transition
    // meanwhile, or the sheet gone, drops it.
    QPointer<SnapshotRestoreView> guard(this);
    m_model.shell().scheduleAfterWorkspaceTransition(false, std::chrono::milliseconds(80), [guard] {
        // Two cases are caught: the sheet was deleted, which makes the QPointer null, or it was
        // closed but still exists, which cleared the flag.
        if (!guard || !guard->m_isVisible)
            return;
        if (guard->m_file.isEmpty())
            guard->m_model.history().refreshFileSnapshots(false);
        else
            guard->listFileSnapshots();
    });
}

void SnapshotRestoreView::hideEvent(QHideEvent *event)
{
    QDialog::hideEvent(event);
    // Minimising makes the window system send a spontaneous hide. Only a hide by the application
    // itself ends the visible period, so the next showing lists again.
    if (!event->spontaneous())
        m_isVisible = false;
}

void SnapshotRestoreView::showRows()
{
    // A list left from another file is never offered for this one.
    const QString open = m_model.editor().selectedURL();
    // Snapshots carry a path relative to the vault, so the open file's path is brought into the
    // same form before they are compared.
    const QString relativePath = open.isEmpty() ? QString() : m_model.vault().vaultRelativePath(open);
    QList<FileSnapshot> rows;
    // A given file takes its own listing, whatever the editor has open. With neither a given nor
    // an open file the rows stay empty and the placeholder shows.
    if (!m_file.isEmpty()) {
        rows = m_fileSnapshots;
    } else if (!open.isEmpty()) {
        for (const FileSnapshot &snapshot : m_model.history().snapshots()) {
            if (snapshot.originalRelativePath == relativePath)
                rows.append(snapshot);
        }
    }
    // Equal rows leave the existing row widgets alone, and only the page is set. The count is
    // compared too, in case the list widget does not hold what m_rows says.
    if (rows == m_rows && m_list->count() == rows.size()) {
        m_stack->setCurrentWidget(rows.isEmpty() ? m_empty : static_cast<QWidget *>(m_list));
        return;
    }
    // Stored before setSections() is called, because buildRow() looks its snapshot up in m_rows by
    // index.
    m_rows = std::move(rows);
    // One figure for all rows, taken from two lines of text: a font height of 16 gives 2 * 16 + 22
    // = 54. It does not account for stacked details, which SnapshotRow works out for the real
    // width.
    const int rowHeight = 2 * fontMetrics().height() + 22;
    m_list->setSections({int(m_rows.size()), [rowHeight](int, int) { return rowHeight; },
                         [this](int row, QWidget *parent) { return buildRow(row, parent); }});
    m_stack->setCurrentWidget(m_rows.isEmpty() ? m_empty : static_cast<QWidget *>(m_list));
}

QWidget *SnapshotRestoreView::buildRow(int row, QWidget *parent)
{
    // A copy, because the click handlers below keep it and m_rows may have been replaced by then.
    // value() gives an empty snapshot for an index out of range.
    const FileSnapshot snapshot = m_rows.value(row);
    auto *widget = new SnapshotRow(parent);
    widget->setObjectName(u"snapshotRow"_s);
    widget->setProperty("snapshotID", snapshot.id);
    auto *layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(8);
    QLabel *icon = symbolLabel(u"clock.arrow.circlepath"_s, snapshotIconTone(snapshot), 20, widget);
    icon->setObjectName(u"snapshotRow.icon"_s);
    icon->setProperty("tone", int(snapshotIconTone(snapshot)));
    // SnapshotRow::heightForWidth() reads the icon's width directly, possibly before any layout
    // has run, so it has to be fixed here.
    icon->setFixedWidth(32);
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);
    auto *texts = new QWidget(widget);
    auto *column = new QVBoxLayout(texts);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(SnapshotRow::kTextsSpacing);
    ElidedLabel *name = middleElided(ToneColor::primary, 2, true, texts, u"snapshotRow.name"_s);
    name->setFullText(snapshot.name);
    column->addWidget(name);
    auto *details = new SnapshotDetails(snapshot, texts);
    column->addWidget(details);
    // The texts take all the width that the icon and the button leave, which is what
    // heightForWidth() assumes.
    layout->addWidget(texts, 1);
    // The two branches differ in what a click does: here the snapshot overwrites the file at once,
    // below it becomes a proposal.
    if (!m_file.isEmpty()) {
        QPushButton *restore =
            commandButton(u"恢复到文件"_s, u"square.and.arrow.down"_s, false, widget, u"snapshotRow.restore"_s);
        restore->setToolTip(kFileRestoreNote);
        layout->addWidget(restore);
        widget->setParts(icon, name, details, restore);
        connect(restore, &QPushButton::clicked, this, [this, snapshot] {
            const Result<QString> restored = m_model.history().restoreFileSnapshotToFile(snapshot, m_file);
            // The list is built again after the text: the snapshot kept before the write is a row now.
            listFileSnapshots();
            // Set after listFileSnapshots(), which writes a status of its own and would otherwise
            // wipe out the message, be it of success or of failure.
            m_status->setText(restored ? *restored : restored.error().message);
        });
        return widget;
    }
    QPushButton *restore =
        commandButton(u"恢复到审阅"_s, u"square.split.2x1"_s, false, widget, u"snapshotRow.restore"_s);
    restore->setToolTip(kRestoreNote);
    layout->addWidget(restore);
    widget->setParts(icon, name, details, restore);
    // Nothing is updated here after the call; a new status or list reaches the sheet through the
    // history topic's signal.
    connect(restore, &QPushButton::clicked, this,
            [this, snapshot] { m_model.history().restoreFileSnapshotAsProposal(snapshot); });
    return widget;
}
