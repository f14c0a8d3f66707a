/*
 * Builds a window-modal dialog that shows the research library as a header above three panes, and
 * rearranges those panes as the window changes width. The panes are created once in the
 * constructor and live as long as the dialog. Each resize picks an arrangement by width and, when
 * that differs from the current one, moves the same panes into a new tab widget or splitter.
 * Change signals from the research and AI run topics refresh the header lines and the busy bar.
 * Showing the dialog schedules a library load, and hiding it saves a changed draft.
 */
#include "research/views/ResearchWorkbenchView.h"

#include <chrono>

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>

#include "ai/runs/AIRunsTopic.h"
#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "research/ResearchTopic.h"
#include "research/views/ResearchBoundaryStrip.h"
#include "research/views/ResearchWorkbenchAnalysisPane.h"
#include "research/views/ResearchWorkbenchEditorPane.h"
#include "research/views/ResearchWorkbenchListPane.h"
#include "ui/DesignComponents.h"
#include "ui/SymbolIcons.h"

using namespace Qt::StringLiterals;

namespace {

// Both limits are the first width of the wider arrangement: 719 gives tabs, 720 to 1179 two parts,
// 1180 and up three.
constexpr int kTwoPartsWidth = 720;
constexpr int kThreePartsWidth = 1180;
const QString kSubtitle = u"外部资料先做参考，不直接进入小说 canon；确认后再转为候选设定或关联章节。"_s;

void setWidths(QWidget *pane, int minimum, int maximum)
{
    pane->setMinimumWidth(minimum);
    pane->setMaximumWidth(maximum);
}

// The number paired with each pane is its index in kTabs, not its position, so {editor, 1} and
// {analysis, 2} get the card and AI tabs even when the list has no tab. It must be 0 to 2, as
// nothing checks it here.
QTabWidget *tabsOf(const QList<std::pair<QWidget *, int>> &panes, QWidget *parent)
{
    static const struct {
        const char16_t *label;
        const char16_t *symbol;
        const char16_t *identifier;
    } kTabs[] = {{u"资料列表", u"list.bullet", u"researchWorkbench.tab.list"},
                 {u"资料卡", u"doc.text", u"researchWorkbench.tab.card"},
                 {u"AI 理解", u"sparkles", u"researchWorkbench.tab.ai"}};
    auto *tabs = new QTabWidget(parent);
    tabs->setObjectName(u"researchWorkbench.tabs"_s);
    tabs->setDocumentMode(true);
    for (const auto &[pane, which] : panes) {
        const int at = tabs->addTab(pane, symbolIcon(QString::fromUtf16(kTabs[which].symbol)),
                                    QString::fromUtf16(kTabs[which].label));
        tabs->setTabToolTip(at, QString());
        tabs->tabBar()->setTabData(at, QString::fromUtf16(kTabs[which].identifier));
    }
    return tabs;
}

} // namespace

ResearchWorkbenchView::ResearchWorkbenchView(AppModel &model, QWidget *parent)
    : QDialog(parent)
    , m_model(model)
{
    setObjectName(u"researchWorkbench.root"_s);
    setWindowTitle(u"写作资料库"_s);
    setWindowModality(Qt::WindowModal);
    // The minimum lies well below kTwoPartsWidth, so the user can shrink the dialog into the tab
    // arrangement.
    setMinimumSize(460, 460);
    resize(1180, 800);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto *header = new QWidget(this);
    auto *headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(20, 20, 20, 20);
    headerColumn->setSpacing(12);
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    auto *icon = new SurfaceFrame(header);
    icon->setObjectName(u"researchWorkbench.headerIcon"_s);
    icon->setFixedSize(42, 42);
    icon->setSurface(withOpacity(toneColor(ToneColor::accent), 0.1), 8, Qt::transparent, 0, std::nullopt);
    auto *iconLayout = new QVBoxLayout(icon);
    iconLayout->setContentsMargins(0, 0, 0, 0);
    iconLayout->addWidget(symbolLabel(u"books.vertical"_s, ToneColor::accent, 22, icon), 0, Qt::AlignCenter);
    m_icon = icon;
    row->addWidget(icon, 0, Qt::AlignTop);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(4);
    m_title = toneLabel(u"写作资料库"_s, ToneColor::primary, 5, true, header, u"researchWorkbench.title"_s);
    m_subtitle = toneLabel(kSubtitle, ToneColor::secondary, 1, false, header, u"researchWorkbench.subtitle"_s);
    m_subtitle->setWordWrap(true);
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);
    row->addLayout(titles, 1);
    m_busy = new QProgressBar(header);
    m_busy->setObjectName(u"researchWorkbench.busy"_s);
    // An empty range makes Qt draw a moving busy indicator instead of a percentage.
    m_busy->setRange(0, 0);
    m_busy->setFixedSize(40, 8);
    m_busy->setTextVisible(false);
    row->addWidget(m_busy, 0, Qt::AlignVCenter);
    auto *close = new QPushButton(symbolIcon(u"xmark"_s), u"关闭"_s, header);
    close->setObjectName(u"researchWorkbench.close"_s);
    close->setProperty("symbol", u"xmark"_s);
    // In a QDialog a push button is auto-default, so without this Return pressed in a text field
    // could close the dialog.
    close->setAutoDefault(false);
    row->addWidget(close, 0, Qt::AlignVCenter);
    headerColumn->addLayout(row);
    m_strip = new ResearchBoundaryStrip({}, header);
    headerColumn->addWidget(m_strip);
    root->addWidget(header);
    root->addWidget(hairlineDivider(this));

    m_area = new QWidget(this);
    m_area->setObjectName(u"researchWorkbench.panes"_s);
    auto *areaLayout = new QVBoxLayout(m_area);
    areaLayout->setContentsMargins(0, 0, 0, 0);
    root->addWidget(m_area, 1);
    // The panes start as plain children of m_area and belong to no layout until arrangeFor places
    // them.
    m_list = new ResearchWorkbenchListPane(model, m_area);
    m_editor = new ResearchWorkbenchEditorPane(model, m_area);
    m_analysis = new ResearchWorkbenchAnalysisPane(model, m_area);

    // Rejecting hides the dialog, so closing by this button also passes through hideEvent and its
    // draft save.
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    ResearchTopic &research = model.research();
    connect(&research, &Topic::changed, this, [this, &research](const PublishedBase *property) {
        // The route lines follow the library, the selection and the conversions.
        if (property == &research.researchLibrary || property == &research.selectedResearchID ||
            property == &research.markItDownJobCount || property == &research.researchDraft)
            refreshHeader();
    });
    connect(&model.aiRuns(), &Topic::changed, this, &ResearchWorkbenchView::refreshBusy);
    refreshHeader();
    refreshBusy();
    // 1180 is not below kThreePartsWidth, so the dialog starts with three parts; later resizes
    // correct this to the real width.
    arrangeFor(1180);
}

ResearchWorkbenchView::~ResearchWorkbenchView() = default;

void ResearchWorkbenchView::refreshHeader()
{
    const ResearchTopic &research = m_model.research();
    const QStringList lines{researchEvidenceBoundaryText(), research.researchLocalReadRouteLine(),
                            research.researchAIReadRouteLine(), research.researchMarkItDownRouteLine()};
    // Several properties lead here, and many of their changes leave the text as it was; the strip
    // is then left alone.
    if (m_strip->lines() != lines)
        m_strip->setLines(lines);
}

void ResearchWorkbenchView::refreshBusy()
{
    const AIRunsTopic &runs = m_model.aiRuns();
    const bool busy = runs.isAIRuntimeBusy();
    m_busy->setVisible(busy);
    // The line may hold outside text (a model name): escaped, as rich text.
    m_busy->setToolTip(busy ? u"<p>"_s + runs.aiRuntimeStatusLine().toHtmlEscaped() + u"</p>"_s : QString());
}

bool ResearchWorkbenchView::isBusyShown() const
{
    // isHidden reads the bar's own flag, so the answer is right even while the dialog itself is
    // not on screen, where isVisible would be false.
    return !m_busy->isHidden();
}

// Moves the panes back to m_area and then destroys the old container. The order matters: a
// container deletes its child widgets, so deleting it first would destroy the panes with it. On
// the first call m_container is null and the delete does nothing.
void ResearchWorkbenchView::takePanes()
{
    for (QWidget *pane : {static_cast<QWidget *>(m_list), static_cast<QWidget *>(m_editor),
                          static_cast<QWidget *>(m_analysis)}) {
        pane->hide();
        pane->setParent(m_area);
        // Limits from the last arrangement must go, or the list would keep its 340 or 380 maximum
        // inside a tab.
        setWidths(pane, 0, QWIDGETSIZE_MAX);
    }
    delete m_container;
    m_container = nullptr;
}

void ResearchWorkbenchView::arrangeFor(int width)
{
    const Arrangement wanted = width < kTwoPartsWidth     ? Arrangement::tabs
                               : width < kThreePartsWidth ? Arrangement::twoParts
                                                          : Arrangement::threeParts;
    // m_arranged lets the first call through whatever m_arrangement holds; after that, resizes
    // within one width band keep the container and the splitter sizes the user dragged.
    if (m_arranged && wanted == m_arrangement)
        return;
    m_arranged = true;
    m_arrangement = wanted;
    // The panes keep their state: only their container changes.
    takePanes();
    if (wanted == Arrangement::tabs) {
        m_container = tabsOf({{m_list, 0}, {m_editor, 1}, {m_analysis, 2}}, m_area);
    } else {
        auto *split = new QSplitter(Qt::Horizontal, m_area);
        split->setObjectName(u"researchWorkbench.split"_s);
        split->setChildrenCollapsible(false);
        if (wanted == Arrangement::twoParts) {
            // The minimums here and on the tabs add up to 680, which fits under the 720 where this
            // arrangement begins.
            setWidths(m_list, 240, 340);
            QTabWidget *tabs = tabsOf({{m_editor, 1}, {m_analysis, 2}}, split);
            tabs->setMinimumWidth(440);
            split->addWidget(m_list);
            split->addWidget(tabs);
            split->setStretchFactor(1, 1);
            // The tabs get what the list leaves but no less than their minimum: width 1000 gives
            // 290 and 710, width 720 gives 290 and 440 rather than 430.
            split->setSizes({290, qMax(440, width - 290)});
        } else {
            setWidths(m_list, 280, 380);
            setWidths(m_editor, 430, QWIDGETSIZE_MAX);
            setWidths(m_analysis, 360, 520);
            split->addWidget(m_list);
            split->addWidget(m_editor);
            split->addWidget(m_analysis);
            split->setStretchFactor(1, 1);
            // 770 is the 330 of the list plus the 440 of the analysis. Width 1300 leaves the
            // editor 530; width 1180 would leave 410, so it asks for 430 and the splitter fits the
            // three sizes to its real width.
            split->setSizes({330, qMax(430, width - 770), 440});
        }
        m_container = split;
    }
    m_area->layout()->addWidget(m_container);
    // takePanes hid the panes explicitly, and a splitter keeps such a child hidden until it is
    // shown again.
    m_list->show();
    m_editor->show();
    m_analysis->show();
}

void ResearchWorkbenchView::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    // The full header while its title and a readable subtitle fit beside the icon.
    const QFont large = m_title->font();
    // 40 is the header's left and right margins, 42 the icon, 12 the gap after it and 260 the room
    // kept for the subtitle. With a title 150 wide the full header needs 504.
    const bool full = width() >= 40 + 42 + 12 + QFontMetrics(large).horizontalAdvance(m_title->text()) + 260;
    if (full != m_full) {
        m_full = full;
        m_icon->setVisible(full);
        styleText(m_title, ToneColor::primary, full ? 5 : 3, true);
        styleText(m_subtitle, ToneColor::secondary, full ? 1 : 0);
    }
    // The area has no width before its first layout, so the dialog's own width stands in.
    arrangeFor(m_area->width() > 0 ? m_area->width() : width());
}

void ResearchWorkbenchView::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A further show event with no hide between them must not schedule another load.
    if (m_visible)
        return;
    m_visible = true;
    // The callback runs later and may outlive the dialog; the guarded pointer turns null then, and
    // a dialog hidden in the meantime skips the load too.
    QPointer<ResearchWorkbenchView> self(this);
    m_model.shell().scheduleAfterWorkspaceTransition(false, std::chrono::milliseconds(80), [self] {
        if (!self || !self->m_visible)
            return;
        ++self->m_loads;
        self->m_model.research().loadResearchLibrary(false);
    });
}

void ResearchWorkbenchView::hideEvent(QHideEvent *event)
{
    QDialog::hideEvent(event);
    if (!m_visible)
        return;
    m_visible = false;
    ResearchTopic &research = m_model.research();
    // Every way of hiding the dialog ends here, so edits are saved without a separate step in
    // each; an unchanged draft causes no save.
    if (research.hasUnsavedResearchDraftChanges())
        research.saveResearchDraft();
}
