/*
 * Builds the review panel's widgets once and afterwards only repaints them from the model's review
 * state. Buttons and menu entries call a topic of the model; the topics' changed signals then
 * bring the panel up to date, by a strip-only update, a counts-only update while the writer types,
 * or a full refresh(). refresh() computes m_presentation first, because the header, action bar,
 * gate and editor steps after it read their titles and states from there. Two flags keep the
 * candidate editor and the model from echoing each other: m_editing while an edit goes to the
 * model, m_settingEditor while model text goes into the editor. While the panel is hidden, redraws
 * are only noted and are made up for in showEvent().
 */
#include "ai/review/views/AIReviewPanel.h"

#include <utility>

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "ai/review/AIReviewTopic.h"
#include "ai/review/WriteStatePresentation.h"
#include "ai/review/views/AIReviewMergeSection.h"
#include "ai/review/views/AIWriteStateStrip.h"
#include "ai/review/views/ReviewViewParts.h"
#include "ai/runs/AIRunsTopic.h"
#include "app/AppModel.h"
#include "app/TextUnits.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "editor/views/ElidedLabel.h"
#include "storygraph/StorygraphTopic.h"
#include "tasks/TaskCenterTopic.h"
#include "vault/HistoryTopic.h"

using ReviewParts::commandButton;
using ReviewParts::plainLabel;

namespace {

// Lower-casing makes "FAIL" and "Failed" match as well as "fail"; the Chinese marker may stand
// anywhere in the level. The result only picks the colour of an issue line in refreshGateCard();
// whether accept is enabled depends on m_presentation.gateBlocks instead.
bool issueIsSevere(const ChapterCandidateGateIssue &issue)
{
    return issue.level.toLower().contains(u"fail") || issue.level.contains(u"阻断");
}

// A plain-shadowed line frame is drawn in the palette's WindowText colour, so changing that one
// role on this widget is enough to give the line its hairline tint.
QWidget *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    QPalette palette = line->palette();
    palette.setColor(QPalette::WindowText, NORVELLEDesignTokens::hairline());
    line->setPalette(palette);
    return line;
}

} // namespace

// --- the action bar

AIReviewActionBar::AIReviewActionBar(QWidget *parent)
    : RowOrColumnWidget(8, parent)
{
    setObjectName(QStringLiteral("reviewActionBar"));
    // Accept and reject start without text; refreshActionBar() fills in their titles and help for
    // the kind of proposal.
    m_accept = commandButton(QString(), QStringLiteral("checkmark"), true, this, QStringLiteral("reviewAccept"));
    // The more button and reject share one wrapper so that the bar lays out just two items: in a
    // column they stay side by side below accept.
    m_rest = new QWidget(this);
    auto *rest = new QHBoxLayout(m_rest);
    rest->setContentsMargins(0, 0, 0, 0);
    rest->setSpacing(8);
    m_more = ReviewParts::menuButton(QStringLiteral("更多"), QStringLiteral("ellipsis.circle"), m_rest,
                                     QStringLiteral("reviewMore"));
    m_reject = commandButton(QString(), QStringLiteral("xmark"), false, m_rest, QStringLiteral("reviewReject"));
    rest->addWidget(m_more);
    rest->addWidget(m_reject);
    // The stretch takes up the spare width, so the two buttons keep their size at the leading edge
    // when the wrapper is wide.
    rest->addStretch(1);
    boxLayout()->addWidget(m_accept);
    boxLayout()->addWidget(m_rest);
}

// The smallest width is that of the column layout: the wider of the two items, not their sum. With
// accept at 90 and the wrapper at 150 it is 150, whereas a row would need 248; reporting the row's
// width would keep the panel from ever getting narrow enough to stack the buttons.
QSize AIReviewActionBar::minimumSizeHint() const
{
    return {qMax(m_accept->minimumSizeHint().width(), m_rest->minimumSizeHint().width()),
            QWidget::minimumSizeHint().height()};
}

// The 8 repeats the value given to the base constructor, so the two have to change together or the
// switch between row and column happens at the wrong width.
int AIReviewActionBar::rowWidth() const
{
    return m_accept->sizeHint().width() + 8 + m_rest->sizeHint().width();
}

// --- the panel

AIReviewPanel::AIReviewPanel(AppModel &model, QWidget *parent)
    : SurfaceFrame(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("aiReviewPanel"));
    setSurface(NORVELLEDesignTokens::sectionBackground(), 9, NORVELLEDesignTokens::hairline(), 1, 12);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(12);
    // The title and subtitle stay empty until the refresh() at the end of the constructor sets
    // them.
    m_header = new NORVELLESectionHeader(QString(), QString(), QStringLiteral("square.split.2x1"), this);
    layout->addWidget(m_header);
    buildHeaderCard(layout);
    buildGateCard(layout);
    buildEditorCard(layout);
    m_merge = new AIReviewMergeSection(model, this);
    m_merge->setSurface(NORVELLEDesignTokens::sectionBackground(), NORVELLEDesignTokens::sectionRadius,
                        NORVELLEDesignTokens::hairline(), 1, NORVELLEDesignTokens::sectionPadding);
    layout->addWidget(m_merge);

    // Each edit calls start() again, which restarts the single-shot timer. Typing with gaps
    // shorter than kDiffPauseMs therefore leads to one diff refresh after the last key, not one
    // for each key.
    m_diffPause = new QTimer(this);
    m_diffPause->setSingleShot(true);
    m_diffPause->setInterval(kDiffPauseMs);
    connect(m_diffPause, &QTimer::timeout, this, [this] {
        // If the panel was hidden during the pause, the timeout only marks it as behind; the full
        // refresh() on the next show then covers the merge section too.
        if (!deferWhileHidden())
            m_merge->refresh();
    });

    connect(&model.aiReview(), &Topic::changed, this, &AIReviewPanel::onReviewChanged);
    connect(&model.aiRuns(), &Topic::changed, this, &AIReviewPanel::onRunsChanged);
    // This has to come after the build functions and the merge section, because refresh() uses the
    // widgets they create without checking for null.
    refresh();
}

void AIReviewPanel::showEvent(QShowEvent *event)
{
    SurfaceFrame::showEvent(event);
    // Spontaneous events come from the window system, such as a minimised window being restored,
    // and match no recorded hide. On the very first show m_hidden is still false, and the
    // constructor has already drawn the panel.
    if (event->spontaneous() || !m_hidden)
        return;
    m_hidden = false;
    // The flag is read and cleared in one step, so showing the panel again redraws it only if
    // something was deferred in the meantime.
    if (std::exchange(m_behind, false))
        refresh();
}

void AIReviewPanel::hideEvent(QHideEvent *event)
{
    SurfaceFrame::hideEvent(event);
    // A minimised window keeps its widgets visible: only a real hide counts.
    if (!event->spontaneous())
        m_hidden = true;
}

// True means the caller must skip its redraw. The call also records that a redraw is owed, so it
// is not a plain query: asking without having work to skip would cause a needless refresh() on the
// next show.
bool AIReviewPanel::deferWhileHidden()
{
    if (!m_hidden)
        return false;
    m_behind = true;
    return true;
}

// The card ends in two blocks that exclude each other: the proposal controls while there are
// variants, and the idle block otherwise. refreshHeader() chooses between them.
void AIReviewPanel::buildHeaderCard(QVBoxLayout *layout)
{
    SurfaceFrame *card = makeSectionCard(this);
    card->setObjectName(QStringLiteral("reviewHeaderCard"));
    auto *box = new QVBoxLayout(card);
    box->setSpacing(8);
    m_strip = new AIWriteStateStrip(card);
    box->addWidget(m_strip);
    // The card's lines wrap within the panel's width rather than stop short.
    m_status = ReviewParts::limitedLabel(4, ToneColor::secondary, 0, card, QStringLiteral("reviewStatus"));
    // A long status (what an outline still lacks) shows whole on hover.
    m_status->setMirrorsToolTip(true);
    box->addWidget(m_status);

    m_boundaries = new QWidget(card);
    m_boundaries->setObjectName(QStringLiteral("reviewBoundaries"));
    auto *lines = new QVBoxLayout(m_boundaries);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(4);
    // One help text for each of the four boundary lines, in the order refreshHeader() fills them:
    // target, evidence, summary, write boundary. The empty last entry is needed because the loop
    // reads helps.at(3).
    const QStringList helps{
        QStringLiteral("提案只能应用到生成时锁定的目标文件；正文变化后需要重新生成或回滚到对应版本。"),
        QStringLiteral("提案证据边界：接受前先核对 AI 依据的是 canon、Memory、Story Bible、资料证据还是手动上下文。"),
        QStringLiteral("提案会话边界：显示本轮提案类型、运行轨迹、写入边界和回滚策略。"), QString()};
    for (int i = 0; i < 4; ++i) {
        auto *line = new SymbolTextLine(-1, false, i < 3 ? 3 : 0, m_boundaries);
        line->setObjectName(QStringLiteral("boundaryLine"));
        line->setToolTip(helps.at(i));
        lines->addWidget(line);
        m_boundaryLines.append(line);
    }
    box->addWidget(m_boundaries);

    m_deAICard = new SurfaceFrame(card);
    m_deAICard->setObjectName(QStringLiteral("deAICard"));
    auto *deAI = new QVBoxLayout(m_deAICard);
    deAI->setSpacing(5);
    m_deAIScore = new SymbolTextLine(0, true, -1, m_deAICard);
    m_deAIScore->setObjectName(QStringLiteral("deAIScore"));
    deAI->addWidget(m_deAIScore);
    m_deAISummary = plainLabel(QString(), ToneColor::secondary, -1, false, m_deAICard, QStringLiteral("deAISummary"),
                               true);
    deAI->addWidget(m_deAISummary);
    m_deAIRisk = plainLabel(QString(), ToneColor::orange, -1, false, m_deAICard, QStringLiteral("deAIRisk"), true);
    deAI->addWidget(m_deAIRisk);
    box->addWidget(m_deAICard);

    m_proposalControls = new QWidget(card);
    m_proposalControls->setObjectName(QStringLiteral("reviewProposalControls"));
    auto *controls = new QVBoxLayout(m_proposalControls);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(8);
    auto *pickerRow = new QHBoxLayout;
    pickerRow->setSpacing(8);
    pickerRow->addWidget(plainLabel(QStringLiteral("提案版本"), ToneColor::secondary, 0, false, m_proposalControls,
                                    QStringLiteral("pickerTitle")));
    m_picker = new QComboBox(m_proposalControls);
    m_picker->setObjectName(QStringLiteral("versionPicker"));
    m_picker->setAccessibleName(QStringLiteral("提案版本"));
    // The box is sized for the minimum of 8 characters and not for its longest entry, so a long
    // variant title cannot widen the panel. The stretch factor in the row still lets it grow into
    // free space.
    m_picker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_picker->setMinimumContentsLength(8);
    pickerRow->addWidget(m_picker, 1);
    controls->addLayout(pickerRow);
    m_actionBar = new AIReviewActionBar(m_proposalControls);
    controls->addWidget(m_actionBar);
    box->addWidget(m_proposalControls);

    // The lambdas below keep a reference to the topic, just as the panel keeps one to the model,
    // so the model has to outlive the panel.
    AIReviewTopic &review = m_model.aiReview();
    // activated is emitted only when the user picks an entry, so the setCurrentIndex() in
    // refreshPicker() does not come back here as a choice. Rows are turned into variant ids
    // through m_pickerIDs, which therefore has to stay in step with the box's entries.
    connect(m_picker, &QComboBox::activated, this, [this, &review](int index) {
        if (index >= 0 && index < m_pickerIDs.size())
            review.selectAIReviewVariant(m_pickerIDs.at(index));
    });
    connect(m_actionBar->acceptButton(), &QPushButton::clicked, this, [&review] { review.acceptAIReview(); });
    connect(m_actionBar->rejectButton(), &QPushButton::clicked, this, [&review] { review.rejectAIReview(); });
    m_moreMenu = new QMenu(m_actionBar->moreButton());
    m_moreMenu->setObjectName(QStringLiteral("reviewMoreMenu"));
    m_appendEntry = m_moreMenu->addAction(symbolIcon(QStringLiteral("doc.badge.plus")), QStringLiteral("接受提案并追加"),
                                          this, [&review] { review.appendAIReviewToDocument(); });
    m_appendEntry->setProperty("symbol", QStringLiteral("doc.badge.plus"));
    // The text is left empty because it depends on the proposal; refreshActionBar() sets it for a
    // selection or for a whole document.
    m_mergeSelectedEntry = m_moreMenu->addAction(symbolIcon(QStringLiteral("text.alignleft")), QString(), this,
                                                 [&review] { review.mergeSelectedAIReviewParagraphs(); });
    m_mergeSelectedEntry->setProperty("symbol", QStringLiteral("text.alignleft"));
    m_moreMenu->addSeparator();
    m_moreMenu->addAction(symbolIcon(QStringLiteral("square.split.diagonal.2x2")), QStringLiteral("审阅段落级合并"),
                          this, [this, &review] {
                              m_merge->setExpanded(true);
                              review.reportParagraphMergeOpened();
                          });
    m_moreMenu->addAction(symbolIcon(QStringLiteral("checkmark.circle")), QStringLiteral("选择全部变更段"), this,
                          [this, &review] {
                              review.selectAllChangedAIReviewParagraphs();
                              m_merge->setExpanded(true);
                          });
    m_moreMenu->addAction(symbolIcon(QStringLiteral("xmark.circle")), QStringLiteral("清空段落选择"), this,
                          [this] { clearAIReviewParagraphSelection(m_model); });
    m_actionBar->moreButton()->setMenu(m_moreMenu);

    m_idle = new QWidget(card);
    m_idle->setObjectName(QStringLiteral("reviewIdleBlock"));
    auto *idle = new QVBoxLayout(m_idle);
    idle->setContentsMargins(0, 0, 0, 0);
    idle->setSpacing(8);
    m_emptyMessage = plainLabel(QString(), ToneColor::secondary, 0, false, m_idle, QStringLiteral("emptyReviewMessage"),
                                true);
    idle->addWidget(m_emptyMessage);
    m_idleControls = new NORVELLEAdaptiveButtonGroup(8, m_idle);
    m_idleControls->setObjectName(QStringLiteral("reviewIdleControls"));
    m_retry = commandButton(QStringLiteral("重试"), QStringLiteral("arrow.clockwise"), true, m_idleControls,
                            QStringLiteral("reviewRetry"));
    m_idleControls->addButton(m_retry);
    m_restoreButton = ReviewParts::menuButton(QStringLiteral("恢复到审阅"), QStringLiteral("ellipsis.circle"),
                                              m_idleControls, QStringLiteral("reviewRestore"));
    m_restoreButton->setToolTip(
        QStringLiteral("恢复已拒绝、历史输出或上次 AI 应用前备份；全部先进入提案差异，不会静默覆盖正文。"));
    m_idleControls->addButton(m_restoreButton);
    idle->addWidget(m_idleControls);
    box->addWidget(m_idle);

    // A retry goes to the task centre, not to the review topic: it reruns the latest failed task.
    connect(m_retry, &QPushButton::clicked, this, [this] { m_model.taskCenter().retryLatestFailedTask(); });
    m_restoreMenu = new QMenu(m_restoreButton);
    m_restoreMenu->setObjectName(QStringLiteral("reviewRestoreMenu"));
    m_restoreRejected =
        m_restoreMenu->addAction(symbolIcon(QStringLiteral("arrow.uturn.backward")), QStringLiteral("恢复已拒绝到审阅"),
                                 this, [&review] { review.restoreLastRejectedAIReview(); });
    m_restoreRecord = m_restoreMenu->addAction(symbolIcon(QStringLiteral("clock.arrow.circlepath")),
                                               QStringLiteral("从运行记录恢复到审阅"), this,
                                               [this] { m_model.history().restoreLatestPromptHistoryCandidate(); });
    m_rollback =
        m_restoreMenu->addAction(symbolIcon(QStringLiteral("arrow.counterclockwise")),
                                 QStringLiteral("回滚上次应用到审阅"), this, [&review] { review.rollbackLastAppliedAIReview(); });
    // Both entries are checked again each time the menu opens, so they reflect the model at that
    // moment even if nothing has refreshed the header since.
    connect(m_restoreMenu, &QMenu::aboutToShow, this, [this] {
        m_restoreRejected->setEnabled(!m_model.aiReview().lastRejectedAIReview().variants.isEmpty());
        m_rollback->setEnabled(m_model.aiReview().canRollbackLastAppliedAIReview());
    });
    m_restoreButton->setMenu(m_restoreMenu);
    layout->addWidget(card);
}

void AIReviewPanel::buildGateCard(QVBoxLayout *layout)
{
    m_gateCard = makeSectionCard(this);
    m_gateCard->setObjectName(QStringLiteral("gateCard"));
    auto *box = new QVBoxLayout(m_gateCard);
    box->setSpacing(8);
    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    m_gateTitle = new SymbolTextLine(2, true, 0, m_gateCard);
    m_gateTitle->setObjectName(QStringLiteral("gateTitle"));
    header->addWidget(m_gateTitle, 1);
    m_gateRepaired = plainLabel(QString(), ToneColor::secondary, -1, false, m_gateCard, QStringLiteral("gateRepaired"));
    header->addWidget(m_gateRepaired);
    box->addLayout(header);
    m_gateSummary = plainLabel(QString(), ToneColor::secondary, 0, false, m_gateCard, QStringLiteral("gateSummary"),
                               true);
    box->addWidget(m_gateSummary);
    // This container holds nothing but the issue lines, which lets refreshGateCard() delete all
    // its direct label children before adding new ones.
    m_gateIssues = new QWidget(m_gateCard);
    auto *issues = new QVBoxLayout(m_gateIssues);
    issues->setContentsMargins(0, 0, 0, 0);
    issues->setSpacing(4);
    box->addWidget(m_gateIssues);
    m_gateDeepReview = new QWidget(m_gateCard);
    auto *deep = new QVBoxLayout(m_gateDeepReview);
    deep->setContentsMargins(0, 0, 0, 0);
    deep->setSpacing(6);
    // The divider belongs to the deep review block, so it disappears together with the title and
    // text when there is no summary.
    deep->addWidget(divider(m_gateDeepReview));
    auto *deepTitle = new SymbolTextLine(0, true, -1, m_gateDeepReview);
    deepTitle->setContent(QStringLiteral("list.bullet.clipboard"), QStringLiteral("生成后 7 项深审摘要"),
                          ToneColor::secondary);
    deep->addWidget(deepTitle);
    m_gateDeepReviewText = plainLabel(QString(), ToneColor::secondary, -1, false, m_gateDeepReview,
                                      QStringLiteral("gateDeepReview"), true);
    m_gateDeepReviewText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    deep->addWidget(m_gateDeepReviewText);
    box->addWidget(m_gateDeepReview);
    layout->addWidget(m_gateCard);
}

void AIReviewPanel::buildEditorCard(QVBoxLayout *layout)
{
    m_editorCard = makeSectionCard(this);
    m_editorCard->setObjectName(QStringLiteral("candidateEditorCard"));
    auto *box = new QVBoxLayout(m_editorCard);
    box->setSpacing(8);
    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    // Both wrap: at the panel's narrowest width "Memory Delta 候选" and its
    // length line do not fit side by side, and an unwrapped pair would widen
    // the whole panel past its right edge.
    m_editorTitle = new SymbolTextLine(2, true, 0, m_editorCard);
    m_editorTitle->setObjectName(QStringLiteral("candidateTitle"));
    header->addWidget(m_editorTitle, 1);
    m_lengthSummary =
        plainLabel(QString(), ToneColor::secondary, -1, false, m_editorCard, QStringLiteral("candidateLength"), true);
    m_lengthSummary->setAlignment(Qt::AlignRight | Qt::AlignTop);
    header->addWidget(m_lengthSummary, 0, Qt::AlignTop);
    box->addLayout(header);
    auto *field = new SurfaceFrame(m_editorCard);
    field->setSurface(NORVELLEDesignTokens::paper(), NORVELLEDesignTokens::fieldRadius,
                      NORVELLEDesignTokens::hairline(), 1, 8);
    auto *fieldLayout = new QVBoxLayout(field);
    m_editor = new QPlainTextEdit(field);
    m_editor->setObjectName(QStringLiteral("candidateEditor"));
    m_editor->setFrameShape(QFrame::NoFrame);
    // The viewport leaves its background unpainted so that the paper surface of the surrounding
    // field shows through.
    m_editor->viewport()->setAutoFillBackground(false);
    QFont serif = m_editor->font();
    serif.setFamily(QStringLiteral("serif"));
    // The style hint steers font matching to some serif face when no installed family answers to
    // the generic name.
    serif.setStyleHint(QFont::Serif);
    m_editor->setFont(serif);
    m_editor->setMinimumHeight(180);
    m_editor->setMaximumHeight(360);
    fieldLayout->addWidget(m_editor);
    box->addWidget(field);
    // textChanged is emitted for typing and for setPlainText() alike; m_settingEditor is what lets
    // the handler tell them apart.
    connect(m_editor, &QPlainTextEdit::textChanged, this, &AIReviewPanel::onCandidateEdited);
    layout->addWidget(m_editorCard);
}

// Sends the writer's text to the model and schedules the diff. Text that refreshEditor() puts into
// the editor is ignored here, since it came from the model in the first place.
void AIReviewPanel::onCandidateEdited()
{
    if (m_settingEditor)
        return;
    // The flag covers just the model call, so it relies on the resulting change signals arriving
    // before that call returns. Without it, each keystroke would go through a full refresh() and
    // refresh the merge section at once instead of after the pause.
    m_editing = true;
    m_model.aiReview().updateSelectedAIReviewVariantText(m_editor->toPlainText());
    m_editing = false;
    m_diffPause->start();
}

void AIReviewPanel::onRunsChanged()
{
    if (deferWhileHidden())
        return;
    // Run changes matter only when they contradict what is on screen and there is no proposal to
    // show. When a run starts on an idle panel, running is true while the state is not generating,
    // so it refreshes; once the state is generating, further changes are skipped until the run
    // ends. With variants present the proposal stays as it is.
    const bool running = m_model.aiRuns().isAIRequestRunning();
    if (running != (m_presentation.state == AIReviewPanelState::generating) &&
        m_model.aiReview().aiReview().variants.isEmpty())
        refresh();
}

// The changed property is recognised by its address among the topic's members. The order of the
// tests matters: the two m_editing cases have to be caught before the general one at the end,
// which would redraw everything. Properties not named here are ignored.
void AIReviewPanel::onReviewChanged(const PublishedBase *property)
{
    const AIReviewTopic &review = m_model.aiReview();
    // The write state of the open file or chapter: the strip and the line under it.
    if (property == &review.aiWriteState) {
        if (!deferWhileHidden())
            refreshStrip();
        return;
    }
    // A status change caused by the writer's own edit is dropped, as it would otherwise reach the
    // full refresh below.
    if (m_editing && property == &review.aiReviewStatus)
        return;
    if (property == &review.aiReview && m_editing) {
        // The writer's own keystroke: the counts follow now, the diff after a pause.
        const AIGenerationReviewStore &store = review.aiReview();
        if (const AIGeneratedVariant *chosen = store.selectedVariant()) {
            m_lengthSummary->setText(candidateLengthSummary(store, *chosen));
            // Only the edited variant's row is rewritten, leaving the rest of the box alone.
            // indexOf() gives -1 for an id the box does not list yet, and then no row is touched.
            const int at = int(m_pickerIDs.indexOf(chosen->id));
            if (at >= 0)
                m_picker->setItemText(at, variantPickerEntry(*chosen));
        }
        return;
    }
    if (property == &review.aiReview || property == &review.aiReviewStatus ||
        property == &review.lastRejectedAIReview || property == &review.lastAppliedAIReview) {
        if (!deferWhileHidden())
            refresh();
    }
}

// Takes everything from the write state and nothing from m_presentation, which is why it can run
// by itself when only that state has changed.
void AIReviewPanel::refreshStrip()
{
    const AIWriteStatePresentation &state = m_model.aiReview().aiWriteState();
    m_strip->setPresentation(state);
    m_status->setFullText(state.reviewLine);
}

void AIReviewPanel::refresh()
{
    const AIReviewTopic &topic = m_model.aiReview();
    const AIGenerationReviewStore &review = topic.aiReview();
    // This must come before the partial refreshes, which read m_presentation and would otherwise
    // show the previous proposal's titles, help and gate state.
    m_presentation = aiReviewPanelPresentation(review, topic.aiReviewStatus(), m_model.aiRuns().isAIRequestRunning());
    // The labels are looked up by object name inside the header. findChild() returns null for an
    // unknown name, so these strings have to match the names the header component gives its
    // labels.
    m_header->findChild<QLabel *>(QStringLiteral("sectionTitle"))->setText(m_presentation.title);
    m_header->findChild<QLabel *>(QStringLiteral("sectionSubtitle"))->setText(m_presentation.lockNote);
    refreshStrip();
    refreshHeader(review);
    const AIGeneratedVariant *chosen = review.selectedVariant();
    // The gate card needs both a chosen candidate and a report, while the editor card needs only
    // the candidate. A memory delta is edited as a whole, so its merge section stays hidden.
    m_gateCard->setVisible(chosen && review.chapterGateReport);
    m_editorCard->setVisible(chosen);
    m_merge->setVisible(chosen && m_presentation.sheetKind != AIReviewSheetKind::memoryDelta);
    if (chosen) {
        refreshGateCard(review);
        refreshEditor(review);
        // The merge section is brought up to date right here, so a diff refresh still waiting from
        // an earlier edit would only repeat the work.
        m_diffPause->stop();
        m_merge->refresh();
    }
}

// Boundaries, quality card and controls each follow their own condition: isPending(), the presence
// of a quality report, and the presence of variants.
void AIReviewPanel::refreshHeader(const AIGenerationReviewStore &review)
{
    const AIReviewTopic &topic = m_model.aiReview();
    const bool pending = review.isPending();
    m_boundaries->setVisible(pending);
    if (pending) {
        m_boundaryLines.at(0)->setContent(QStringLiteral("scope"), topic.pendingAIReviewTargetLine(),
                                          ToneColor::secondary);
        m_boundaryLines.at(1)->setContent(QStringLiteral("quote.bubble"), topic.pendingAIReviewEvidenceLine(),
                                          ToneColor::secondary);
        m_boundaryLines.at(2)->setContent(QStringLiteral("checkmark.seal"), topic.pendingAIReviewSummary(),
                                          ToneColor::secondary);
        m_boundaryLines.at(3)->setContent(QStringLiteral("lock.shield"), m_presentation.writeBoundary,
                                          ToneColor::secondary);
    }

    m_deAICard->setVisible(review.deAIQualityReport.has_value());
    if (const auto &report = review.deAIQualityReport) {
        // Only a negative delta counts as worse. A delta of -1 gives the orange card with the
        // warning symbol; 0 gives the blue card with the seal, the same as an improvement.
        const bool worse = report->delta < 0;
        const QColor tint = toneColor(worse ? ToneColor::orange : ToneColor::blue);
        m_deAICard->setSurface(withOpacity(tint, 0.045), 8, withOpacity(tint, 0.15), 1, 8);
        m_deAICard->setProperty("tone", int(worse ? ToneColor::orange : ToneColor::blue));
        m_deAIScore->setContent(worse ? QStringLiteral("exclamationmark.triangle.fill") : QStringLiteral("checkmark.seal"),
                                QStringLiteral("去 AI 质量 ") + QString::number(report->beforeScore) +
                                    QStringLiteral(" -> ") + QString::number(report->afterScore),
                                worse ? ToneColor::orange : ToneColor::secondary);
        m_deAISummary->setText(report->summary);
        m_deAIRisk->setVisible(!report->riskNotes.isEmpty());
        // At most the first two notes are shown, joined by a space: notes A, B and C appear as "A
        // B". With no notes the label is hidden.
        m_deAIRisk->setText(report->riskNotes.mid(0, 2).join(u' '));
    }

    const bool hasVariants = !review.variants.isEmpty();
    m_proposalControls->setVisible(hasVariants);
    m_idle->setVisible(!hasVariants);
    if (hasVariants) {
        refreshPicker(review);
        refreshActionBar(review);
    } else {
        m_emptyMessage->setText(m_presentation.emptyMessage);
        const QString &status = topic.aiReviewStatus();
        // Retry is offered when the status text contains the word for failure or for timeout, so
        // rewording those status messages affects whether the button appears.
        m_retry->setVisible(status.contains(u"失败") || status.contains(u"超时"));
        m_restoreRejected->setEnabled(!topic.lastRejectedAIReview().variants.isEmpty());
        m_rollback->setEnabled(topic.canRollbackLastAppliedAIReview());
    }
}

void AIReviewPanel::refreshPicker(const AIGenerationReviewStore &review)
{
    QStringList ids;
    QStringList entries;
    for (const AIGeneratedVariant &variant : review.variants) {
        ids.append(variant.id);
        entries.append(variantPickerEntry(variant));
    }
    // Keeps the box from announcing index changes while its rows are being rebuilt; signals resume
    // when the function returns.
    const QSignalBlocker blocker(m_picker);
    // The list is rebuilt only if the ids or their order changed. If they are the same, just the
    // entries whose text differs are replaced: with ids a and b and a new title for b, only row 1
    // is written.
    if (ids != m_pickerIDs) {
        m_picker->clear();
        m_picker->addItems(entries);
        m_pickerIDs = ids;
    } else {
        for (int i = 0; i < entries.size(); ++i)
            if (m_picker->itemText(i) != entries.at(i))
                m_picker->setItemText(i, entries.at(i));
    }
    // An id that is not among the variants gives -1, which leaves the box without a current entry.
    m_picker->setCurrentIndex(int(ids.indexOf(review.selectedVariantID)));
}

void AIReviewPanel::refreshActionBar(const AIGenerationReviewStore &review)
{
    const AIReviewPanelPresentation &p = m_presentation;
    const bool memoryDelta = p.sheetKind == AIReviewSheetKind::memoryDelta;
    QPushButton *accept = m_actionBar->acceptButton();
    accept->setText(p.acceptTitle);
    // When the gate blocks, accept is disabled and its help switches to the reason, so the tooltip
    // explains why it cannot be pressed.
    accept->setEnabled(!p.gateBlocks);
    accept->setToolTip(p.gateBlocks ? p.acceptBlockedHelp : p.acceptHelp);
    // Hiding the button also puts the append and paragraph entries of its menu out of reach, in
    // line with the hidden merge section for a memory delta.
    m_actionBar->moreButton()->setVisible(!memoryDelta);
    const bool selection = review.isSelectionProposal();
    // A proposal for a selection is not offered for appending to the document. The paragraph entry
    // triggers the same call in both cases; only its label says where the text goes.
    m_appendEntry->setVisible(!selection);
    m_mergeSelectedEntry->setText(selection ? QStringLiteral("接受已选段落并写入选区")
                                            : QStringLiteral("接受已选段落并追加"));
    QPushButton *reject = m_actionBar->rejectButton();
    reject->setText(p.rejectTitle);
    reject->setToolTip(p.rejectHelp);
}

void AIReviewPanel::refreshGateCard(const AIGenerationReviewStore &review)
{
    // refresh() calls this for any chosen candidate, so a proposal without a gate report regularly
    // ends here, with the card already hidden.
    if (!review.chapterGateReport)
        return;
    const ChapterCandidateGateReport &report = *review.chapterGateReport;
    const AIReviewGateHeading heading = aiReviewGateHeading(report, false);
    const ToneColor tone = report.passed ? ToneColor::accent : ToneColor::orange;
    m_gateTitle->setContent(heading.symbol, heading.title, tone);
    m_gateRepaired->setText(report.repairedOnce ? QStringLiteral("已定向修复一次") : QStringLiteral("未修复"));
    m_gateSummary->setText(report.summary);
    const QList<QLabel *> old = m_gateIssues->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly);
    // The old lines are deleted at once, which also takes them out of the layout. Deferred
    // deletion would leave them standing beside the new ones until the event loop ran again.
    qDeleteAll(old);
    m_gateIssues->setVisible(!report.issues.isEmpty());
    // At most five issues are listed, in report order: of eight, the last three are left out. Each
    // reads as the level in brackets, the category, a colon and the detail.
    for (int i = 0; i < report.issues.size() && i < 5; ++i) {
        const ChapterCandidateGateIssue &issue = report.issues.at(i);
        QLabel *line = plainLabel(u'[' + issue.level + QStringLiteral("] ") + issue.category + u'：' + issue.detail,
                                  issueIsSevere(issue) ? ToneColor::orange : ToneColor::secondary, -1, false,
                                  m_gateIssues, QStringLiteral("gateIssue"), true);
        m_gateIssues->layout()->addWidget(line);
    }
    // A missing summary and one made only of white space both end up empty here, and either way
    // the whole deep review block is hidden.
    const QString deep = report.logicDeepReviewSummary ? TextUnits::trimmed(*report.logicDeepReviewSummary) : QString();
    m_gateDeepReview->setVisible(!deep.isEmpty());
    m_gateDeepReviewText->setText(deep);
}

// Needs a chosen variant, because the pointer is used unchecked; refresh() calls it only when
// there is one.
void AIReviewPanel::refreshEditor(const AIGenerationReviewStore &review)
{
    const AIGeneratedVariant *chosen = review.selectedVariant();
    m_editorTitle->setContent(QStringLiteral("square.and.pencil"), m_presentation.editorTitle, ToneColor::primary);
    m_lengthSummary->setText(candidateLengthSummary(review, *chosen));
    m_editor->setToolTip(m_presentation.editorHelp);
    // Leaving the editor alone when its text already matches keeps the selection, scroll position
    // and undo history, all of which setPlainText() would disturb.
    if (m_editor->toPlainText() == chosen->text)
        return;
    // Another candidate (or one changed elsewhere): the cursor stays where it
    // was, as far as the new text reaches.
    const int position = m_editor->textCursor().position();
    // Raised only around setPlainText(), whose textChanged would otherwise send the model's own
    // text back to it as a writer's edit and start the diff pause.
    m_settingEditor = true;
    m_editor->setPlainText(chosen->text);
    m_settingEditor = false;
    QTextCursor cursor = m_editor->textCursor();
    // The position was read before the text was replaced, since setPlainText() moves the cursor to
    // the start. A cursor at 120 lands on 80 if the new text has 80 characters, and stays at 120
    // if it is longer.
    cursor.setPosition(qMin(position, int(chosen->text.size())));
    m_editor->setTextCursor(cursor);
}
