/*
 * Builds the scrollable column of controls that start AI, conversion and OCR work on the selected
 * research item, and keeps them in step with the topics. The constructor makes the widgets once,
 * ties each click to a ResearchTopic call and ends with refresh(), which derives enabled states,
 * labels and tooltips. A change in the research or AI runs topic, an opening menu and a one-second
 * timer all lead back to refresh(). The summary editor works both ways: typing goes into the
 * shared draft, and refresh() writes the draft back only when the two texts differ.
 */
#include "research/views/ResearchWorkbenchAnalysisPane.h"

#include <QFontDatabase>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "ai/runs/AIRunsTopic.h"
#include "app/AppModel.h"
#include "app/Clock.h"
#include "research/LocalTextExtraction.h"
#include "research/ResearchTopic.h"
#include "settings/NovelSettingsTopic.h"
#include "ui/DesignComponents.h"
#include "ui/SymbolIcons.h"

using namespace Qt::StringLiterals;

namespace {

// InstantPopup opens the menu on a plain press, so the button needs no click handler. QToolButton
// does not take ownership of the menu: the callers give both the same parent, which deletes them
// together.
QToolButton *menuButton(const QString &text, const QString &symbol, const QString &name, QMenu *menu,
                        QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    button->setIcon(symbolIcon(symbol));
    button->setProperty("symbol", symbol);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setMenu(menu);
    return button;
}

// Writes only what differs. refresh() runs as a menu opens and each second of a cooldown, and an
// entry that is already right should not make an open menu lay itself out again.
void setAction(QAction *action, bool enabled, const QString &text)
{
    if (action->isEnabled() != enabled)
        action->setEnabled(enabled);
    if (action->text() != text)
        action->setText(text);
}

} // namespace

QString ResearchWorkbenchAnalysisPane::processHelp()
{
    // The first arg() fills %1 and the second fills the %2 that is left, so the AI limit must come
    // before the local one.
    return u"收纳资料提取、OCR、自动关联设定和打开原件。AI OCR 前 %1 页，本机 OCR 前 %2 页。"_s.arg(kAIOCRPdfPageLimit)
        .arg(kPdfOCRPageLimit);
}

ResearchWorkbenchAnalysisPane::ResearchWorkbenchAnalysisPane(AppModel &model, QWidget *parent)
    : QScrollArea(parent)
    , m_model(model)
{
    setObjectName(u"researchWorkbench.analysisPane"_s);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(this);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(14);
    // The lambdas below hold this reference, so the topic has to outlive the pane.
    ResearchTopic &research = model.research();

    column->addWidget(
        new NORVELLESectionHeader(u"AI 理解"_s, u"AI 只负责整理和判断，是否吸收到小说由你确认。"_s, u"sparkles"_s, content));

    m_analyze = new QPushButton(symbolIcon(u"sparkles"_s), u"AI 理解资料"_s, content);
    m_analyze->setObjectName(u"researchWorkbench.aiAnalyze"_s);
    m_analyze->setProperty("symbol", u"sparkles"_s);
    m_analyze->setProperty("prominent", true);
    m_analyze->setAutoDefault(false);
    column->addWidget(m_analyze);

    m_processMenu = new QMenu(content);
    m_processMenu->setObjectName(u"researchWorkbench.processMenu.items"_s);
    m_linkSettings = m_processMenu->addAction(symbolIcon(u"link"_s), u"自动关联设定"_s);
    m_processMenu->addSeparator();
    m_markdown = m_processMenu->addAction(symbolIcon(u"doc.text"_s), u"转 Markdown"_s);
    m_aiOCR = m_processMenu->addAction(symbolIcon(u"sparkles"_s), u"AI OCR"_s);
    m_localOCR = m_processMenu->addAction(symbolIcon(u"text.viewfinder"_s), u"本机 OCR"_s);
    m_processMenu->addSeparator();
    m_openOriginal = m_processMenu->addAction(symbolIcon(u"doc"_s), u"打开原件"_s);
    m_process = menuButton(u"处理"_s, u"ellipsis.circle"_s, u"researchWorkbench.processMenu"_s, m_processMenu, content);
    m_process->setToolTip(processHelp());
    column->addWidget(m_process);

    auto *summaryGroup = new QVBoxLayout;
    summaryGroup->setSpacing(6);
    summaryGroup->addWidget(toneLabel(u"AI 摘要"_s, ToneColor::primary, 2, true, content));
    auto *surface = new SurfaceFrame(content);
    surface->setSurface(NORVELLEDesignTokens::controlBackground(), NORVELLEDesignTokens::sectionRadius,
                        NORVELLEDesignTokens::hairline(), 1, std::nullopt);
    auto *surfaceLayout = new QVBoxLayout(surface);
    surfaceLayout->setContentsMargins(1, 1, 1, 1);
    m_summary = new QPlainTextEdit(surface);
    m_summary->setObjectName(u"researchWorkbench.aiSummary"_s);
    m_summary->setMinimumHeight(260);
    m_summary->setFrameShape(QFrame::NoFrame);
    m_summary->document()->setDocumentMargin(10);
    // Tab moves on to the next widget instead of putting a tab character into the summary.
    m_summary->setTabChangesFocus(true);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // One point below the editor's own size but never under 8: 10 gives 9, and 8 stays 8. A font
    // sized in pixels reports -1 points and ends at 8 as well.
    mono.setPointSizeF(qMax(8.0, m_summary->font().pointSizeF() - 1));
    m_summary->setFont(mono);
    surfaceLayout->addWidget(m_summary);
    summaryGroup->addWidget(surface);
    column->addLayout(summaryGroup);

    m_absorbMenu = new QMenu(content);
    m_absorbMenu->setObjectName(u"researchWorkbench.absorbMenu.items"_s);
    // Kept in a local, like the entry by current kind below: refresh() has no rule for either, and
    // the enabled state of the menu button covers them.
    QAction *linkChapter = m_absorbMenu->addAction(symbolIcon(u"scope"_s), u"关联当前章"_s);
    m_bySuggestion = m_absorbMenu->addAction(symbolIcon(u"lightbulb"_s), u"按建议转候选"_s);
    QAction *byKind = m_absorbMenu->addAction(symbolIcon(u"square.stack.3d.up"_s), u"按当前类型转候选"_s);
    m_absorbMenu->addSeparator();
    m_markAbsorbed = m_absorbMenu->addAction(symbolIcon(u"checkmark.seal"_s), u"标记已吸收"_s);
    m_absorb = menuButton(u"吸收"_s, u"tray.and.arrow.down"_s, u"researchWorkbench.absorbMenu"_s, m_absorbMenu,
                          content);
    column->addWidget(m_absorb);

    QLabel *note = toneLabel(u"推荐流程：待整理 → AI 理解 → 可参考 → 关联章节或转候选设定 → 人工确认后已吸收。"_s,
                             ToneColor::secondary, 0, false, content, u"researchWorkbench.workflowNote"_s);
    note->setWordWrap(true);
    column->addWidget(note);
    column->addStretch(1);
    // Comes after the layout is filled, since QScrollArea expects the layout to be in place when
    // the widget is handed over. The scroll area owns the content from here on.
    setWidget(content);

    // Passing the pane as context ends each connection with the pane, so no lambda runs after it
    // is gone.
    connect(m_analyze, &QPushButton::clicked, this, [&research] { research.analyzeSelectedResearch(); });
    connect(m_linkSettings, &QAction::triggered, this, [&research] { research.relinkResearchItemToStoryBible(); });
    connect(m_markdown, &QAction::triggered, this, [&research] { research.convertSelectedResearchWithMarkItDown(); });
    connect(m_aiOCR, &QAction::triggered, this, [&research] { research.runAIOCR(); });
    connect(m_localOCR, &QAction::triggered, this, [&research] { research.runLocalOCR(); });
    connect(m_openOriginal, &QAction::triggered, this, [&research] { research.openSelectedResearchOriginal(); });
    connect(linkChapter, &QAction::triggered, this,
            [&research] { research.linkSelectedResearchItemToCurrentChapter(); });
    connect(m_bySuggestion, &QAction::triggered, this, [&research] { research.promoteResearchBySuggestion(); });
    // The kind is read at the click, not when the pane is built, so the promotion uses whatever
    // kind the settings topic has selected at that moment.
    connect(byKind, &QAction::triggered, this, [&model] {
        model.research().promoteResearchToSettingCandidate(model.novelSettings().selectedNovelSettingKind(),
                                                           u"当前类型"_s);
    });
    connect(m_markAbsorbed, &QAction::triggered, this, [&research] { research.markSelectedResearchAbsorbed(); });
    // textChanged reports changes made by code as well as typing. The comparison keeps an equal
    // text from being published again; after a real edit the draft's change brings refresh() back,
    // which finds both texts equal and leaves the cursor alone.
    connect(m_summary, &QPlainTextEdit::textChanged, this, [this, &research] {
        const QString summary = m_summary->toPlainText();
        if (summary != research.researchDraft().aiSummary)
            research.researchDraft.modify([&summary](ResearchItem &draft) { draft.aiSummary = summary; });
    });

    // A cooldown ends without any change being announced: while a purpose is
    // blocked the pane looks again each second.
    m_blockTimer = new QTimer(this);
    m_blockTimer->setInterval(1000);
    connect(m_blockTimer, &QTimer::timeout, this, &ResearchWorkbenchAnalysisPane::refresh);
    // The signal names the property that changed, and refresh() takes no argument, so the name is
    // dropped and the whole pane is derived again.
    connect(&research, &Topic::changed, this, &ResearchWorkbenchAnalysisPane::refresh);
    connect(&model.aiRuns(), &Topic::changed, this, &ResearchWorkbenchAnalysisPane::refresh);
    // What is allowed depends on the clock too, so both menus are brought up to date just before
    // they show.
    connect(m_processMenu, &QMenu::aboutToShow, this, &ResearchWorkbenchAnalysisPane::refresh);
    connect(m_absorbMenu, &QMenu::aboutToShow, this, &ResearchWorkbenchAnalysisPane::refresh);
    // Gives the widgets their first state without waiting for a topic to change.
    refresh();
}

ResearchWorkbenchAnalysisPane::~ResearchWorkbenchAnalysisPane() = default;

// Derives the whole pane from the topics on each call. It keeps no state of its own between calls
// except the running timer, so it may be called at any time and in any order.
void ResearchWorkbenchAnalysisPane::refresh()
{
    const ResearchTopic &research = m_model.research();
    const ResearchItem &draft = research.researchDraft();
    // setPlainText() puts the cursor at the start and empties the undo history, so it must not run
    // while the editor already holds the draft's text.
    if (m_summary->toPlainText() != draft.aiSummary) {
        // Without the blocker the textChanged handler would take this text for an edit by the
        // writer.
        const QSignalBlocker quiet(m_summary);
        m_summary->setPlainText(draft.aiSummary);
    }
    // The draft may hold text that was never stored; a selected item is what counts as saved here.
    const bool saved = research.selectedResearchItem().has_value();
    const QDateTime now = Clock::now();
    const AIRunsTopic &runs = m_model.aiRuns();
    // An empty reason means the request is allowed. Both purposes are judged against the same
    // instant.
    const bool analysisBlocked = !runs.aiRequestBlockReason(AIModelRuntimePurpose::researchAnalysis, now).isEmpty();
    const bool ocrBlocked = !runs.aiRequestBlockReason(AIModelRuntimePurpose::researchOCR, now).isEmpty();
    const int conversions = research.markItDownJobCount();
    const bool localOCR = research.isOCRRunning();
    const bool aiOCR = research.isAIOCRRunning();
    // The three ways of reading text exclude one another. With local OCR running, all three
    // entries are disabled and just the local one shows its running label.
    const bool anyReading = localOCR || aiOCR || conversions > 0;

    // A conversion in progress holds the analysis back; a running OCR does not.
    m_analyze->setEnabled(saved && !analysisBlocked && conversions == 0);
    m_analyze->setToolTip(saved ? u"只读取当前选中的资料卡，不静默读取整个资料库"_s : u"先导入、保存或选择一条资料"_s);
    // Linking and opening the original have no rule of their own: without a saved item the menu
    // cannot be opened at all.
    m_process->setEnabled(saved);
    setAction(m_markdown, !anyReading, conversions >= 1 ? u"转换中"_s : u"转 Markdown"_s);
    setAction(m_aiOCR, !ocrBlocked && !anyReading, aiOCR ? u"AI OCR 中"_s : u"AI OCR"_s);
    setAction(m_localOCR, !anyReading, localOCR ? u"本机 OCR 中"_s : u"本机 OCR"_s);
    m_absorb->setEnabled(saved);
    m_absorb->setToolTip(saved ? u"把资料关联到当前章、转为待确认设定，或标记为已处理。"_s : u"先选择一条已保存资料"_s);
    // Hidden, not disabled, while the draft carries no suggested kind to promote by.
    m_bySuggestion->setVisible(draft.suggestedSettingKind.has_value());

    // The timer runs while either purpose is blocked and stops at the first refresh that finds
    // both free. It is not started twice, because start() on a running timer begins the second
    // anew, and frequent changes would keep pushing the tick back.
    if (analysisBlocked || ocrBlocked) {
        if (!m_blockTimer->isActive())
            m_blockTimer->start();
    } else {
        m_blockTimer->stop();
    }
}
