/*
 * Lays out the review page and keeps it in step with three topics: local check issues fill the
 * rows, the shell's promptText fills the result box, and the AI run state enables the deep review
 * button. The result box is bound in both directions, with m_settingResult and a text comparison
 * stopping an edit from echoing back. Focus also matters: the box is not shown or hidden while the
 * writer is in it, so an event filter repeats the refresh once focus leaves. A one-second timer
 * runs only while requests are blocked.
 */
#include "ai/review/views/ReviewResultsPanelView.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "ai/review/AIReviewTopic.h"
#include "ai/review/views/ReviewViewParts.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/runtime/AIModelRuntimeRecords.h"
#include "app/AppModel.h"
#include "app/Clock.h"
#include "app/ShellTopic.h"
#include "app/TextUnits.h"
#include "settings/WorkspaceModes.h"
#include "skills/InspectionPrompts.h"
#include "skills/LocalCheckTopic.h"
#include "skills/SkillsTopic.h"

using ReviewParts::commandButton;
using ReviewParts::plainLabel;

namespace {

// Shared frame of the checklist and the issue rows; the parent owns the card, and the caller adds
// the layout.
SurfaceFrame *smallCard(QWidget *parent)
{
    auto *card = new SurfaceFrame(parent);
    card->setSurface(NORVELLEDesignTokens::sectionBackground(), NORVELLEDesignTokens::sectionRadius,
                     NORVELLEDesignTokens::hairline(), 1, 8);
    return card;
}

// The rows' area: as tall as its rows, at least 160.
class IssueScrollArea final : public QScrollArea
{
public:
    using QScrollArea::QScrollArea;
    // The height is the content's hint plus 2, held between 160 and 420: rows of 100 give 102 and
    // so 160, rows of 300 give 302, rows of 600 give 602 and so 420, after which the area scrolls.
    // With no content widget yet the result is 160.
    QSize sizeHint() const override
    {
        const int content = widget() ? widget()->sizeHint().height() + 2 : 160;
        return {QScrollArea::sizeHint().width(), qBound(160, content, 420)};
    }
};

} // namespace

// Creates the widgets first, then the connections, then calls the three refresh methods, which use
// the labels, the result box and the timer and so need all of them to exist.
ReviewResultsPanelView::ReviewResultsPanelView(AppModel &model, QWidget *parent)
    : SurfaceFrame(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("reviewResultsPanel"));
    setSurface(NORVELLEDesignTokens::sectionBackground(), 9, NORVELLEDesignTokens::hairline(), 1, 12);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(12);
    layout->addWidget(new NORVELLESectionHeader(QStringLiteral("本地报警 / AI 深审"),
                                                QStringLiteral("本地正则只抓表层报警；AI 深审按固定 7 项判断逻辑链。"),
                                                QStringLiteral("text.magnifyingglass"), this));
    layout->addWidget(plainLabel(
        QStringLiteral("通用 Skills 是规则源，AI 深审是执行器，本地正则是报警器。正则命中不等于判罪；AI "
                       "深审必须给出原句、问题类型、为什么有问题和最小修法。"),
        ToneColor::secondary, 0, false, this, QStringLiteral("reviewPrinciple"), true));

    auto *buttons = new NORVELLEAdaptiveButtonGroup(8, this);
    buttons->setObjectName(QStringLiteral("reviewResultButtons"));
    m_deepReview = commandButton(QStringLiteral("运行 AI 深审 7 项"), QStringLiteral("sparkles"), true, buttons,
                                 QStringLiteral("runDeepReview"));
    m_deepReview->setToolTip(
        QStringLiteral("先运行本地报警，再调用 AI 按固定 7 项输出深审表；只审校，不写正文。"));
    m_localAlarm = commandButton(QStringLiteral("运行本地报警"), QStringLiteral("text.magnifyingglass"), false, buttons,
                                 QStringLiteral("runLocalAlarm"));
    m_localAlarm->setToolTip(QStringLiteral("只用本地规则抓高危词、句式和强断言，不调用 AI，不写正文。"));
    buttons->addButton(m_deepReview);
    buttons->addButton(m_localAlarm);
    layout->addWidget(buttons);

    SurfaceFrame *checklist = smallCard(this);
    checklist->setObjectName(QStringLiteral("deepReviewChecklist"));
    auto *checklistLayout = new QVBoxLayout(checklist);
    checklistLayout->setSpacing(6);
    auto *checklistTitle = new SymbolTextLine(0, true, -1, checklist);
    checklistTitle->setContent(QStringLiteral("list.bullet.clipboard"), QStringLiteral("AI 深审固定 7 项"),
                               ToneColor::secondary);
    checklistLayout->addWidget(checklistTitle);
    // The items are read once here and never refreshed, which suits a list that is fixed.
    QLabel *lines = plainLabel(deepReviewChecklistLines(deepReviewChecklistItems()).join(u'\n'), ToneColor::secondary,
                               -1, false, checklist, QStringLiteral("deepReviewChecklistLines"), true);
    lines->setTextInteractionFlags(Qt::TextSelectableByMouse);
    checklistLayout->addWidget(lines);
    layout->addWidget(checklist);

    auto *alarmHeader = new QHBoxLayout;
    auto *alarmTitle = new SymbolTextLine(0, true, -1, this);
    alarmTitle->setContent(QStringLiteral("exclamationmark.triangle"), QStringLiteral("本地报警结果"),
                           ToneColor::secondary);
    alarmHeader->addWidget(alarmTitle);
    alarmHeader->addStretch(1);
    m_issueCount = plainLabel(QString(), ToneColor::secondary, 0, false, this, QStringLiteral("issueCount"));
    alarmHeader->addWidget(m_issueCount);
    layout->addLayout(alarmHeader);
    m_checkStatus = plainLabel(QString(), ToneColor::secondary, -1, false, this, QStringLiteral("localCheckStatus"), true);
    layout->addWidget(m_checkStatus);
    m_noIssues = plainLabel(QString(), ToneColor::secondary, 0, false, this, QStringLiteral("noIssues"), true);
    m_noIssues->setContentsMargins(0, 4, 0, 4);
    layout->addWidget(m_noIssues);
    m_issueArea = new IssueScrollArea(this);
    m_issueArea->setObjectName(QStringLiteral("issueArea"));
    m_issueArea->setWidgetResizable(true);
    m_issueArea->setFrameShape(QFrame::NoFrame);
    // Keeps the rows' width, and so their wrapping, the same whether or not they overflow.
    m_issueArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_issueArea->setMinimumHeight(160);
    layout->addWidget(m_issueArea);

    auto *resultTitle = new SymbolTextLine(0, true, -1, this);
    resultTitle->setContent(QStringLiteral("sparkles"), QStringLiteral("AI 深审结果 / 指令"), ToneColor::secondary);
    layout->addWidget(resultTitle);
    m_resultPlaceholder = plainLabel(
        QStringLiteral("点击“运行 AI 深审”后，这里会显示 7 项逻辑审查结果。没有配置 AI 时，也会保留可复制的深审指令。"),
        ToneColor::secondary, 0, false, this, QStringLiteral("resultPlaceholder"), true);
    layout->addWidget(m_resultPlaceholder);
    auto *field = new SurfaceFrame(this);
    // The frame and the editor in it are shown and hidden as one; refreshResult() reaches the
    // frame as the editor's parent, so the editor must stay its direct child.
    field->setObjectName(QStringLiteral("resultField"));
    field->setSurface(NORVELLEDesignTokens::paper(), NORVELLEDesignTokens::fieldRadius,
                      NORVELLEDesignTokens::hairline(), 1, 8);
    auto *fieldLayout = new QVBoxLayout(field);
    m_result = new QPlainTextEdit(field);
    m_result->setObjectName(QStringLiteral("deepReviewResult"));
    m_result->setFrameShape(QFrame::NoFrame);
    m_result->viewport()->setAutoFillBackground(false);
    QFont mono = m_result->font();
    mono.setFamily(QStringLiteral("monospace"));
    // The style hint lets Qt choose another fixed-width font if no family of that name is found.
    mono.setStyleHint(QFont::Monospace);
    // One point smaller than the default but at least 7: 10 becomes 9, and 7.5 becomes 7. A font
    // sized in pixels reports -1 point and so also ends at 7.
    mono.setPointSizeF(qMax(7.0, mono.pointSizeF() - 1));
    m_result->setFont(mono);
    m_result->setMinimumHeight(220);
    fieldLayout->addWidget(m_result);
    layout->addWidget(field);

    connect(m_deepReview, &QPushButton::clicked, this, &ReviewResultsPanelView::runAIDeepReview);
    connect(m_localAlarm, &QPushButton::clicked, this, &ReviewResultsPanelView::runLocalAlarm);
    // Writes only the writer's own edits to the shell. When the resulting change comes back to
    // refreshResult(), the texts already match and the cursor is left alone.
    connect(m_result, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_settingResult)
            m_model.shell().promptText = m_result->toPlainText();
    });
    // A result cleared while the writer edited it loses its box once the
    // writer leaves the field.
    m_result->installEventFilter(this);
    connect(&model.localCheck(), &Topic::changed, this, &ReviewResultsPanelView::onLocalCheckChanged);
    // Other shell properties share this signal, so the filter keeps status or panel changes from
    // touching the result box.
    connect(&model.shell(), &Topic::changed, this, [this](const PublishedBase *property) {
        if (property == &m_model.shell().promptText)
            refreshResult();
    });
    // A cooldown ends without any change being announced: while the request
    // is blocked the page looks again each second.
    m_cooldownTimer = new QTimer(this);
    m_cooldownTimer->setInterval(1000);
    connect(m_cooldownTimer, &QTimer::timeout, this, &ReviewResultsPanelView::refreshDeepReviewButton);
    // Run state changes are checked at once, without waiting for the next timer tick; the slot
    // takes no argument and ignores which property changed.
    connect(&model.aiRuns(), &Topic::changed, this, &ReviewResultsPanelView::refreshDeepReviewButton);
    refreshIssues();
    refreshResult();
    refreshDeepReviewButton();
}

void ReviewResultsPanelView::runLocalAlarm()
{
    m_model.localCheck().runLocalCheck();
}

// The order matters. The local check runs first so its rows are current, then the instruction
// replaces whatever the prompt box held, and only then does generation start. If generation yields
// nothing, the instruction written here is what the box was given and can still be copied.
void ReviewResultsPanelView::runAIDeepReview()
{
    m_model.localCheck().runLocalCheck();
    // Passes the template through ensureDeepReviewChecklist() so that the instruction is tied to
    // the fixed checklist this page displays.
    const QString instruction = ensureDeepReviewChecklist(m_model.skills().promptTemplateTextOrInspection());
    m_model.shell().promptText = instruction;
    m_model.shell().showRightPanel(RightPanelMode::review, QString());
    m_model.aiReview().generateToPromptBox();
}

// An empty reason means a request may start. It is called by the constructor, by run state changes
// and by the cooldown timer, which it starts and stops itself.
void ReviewResultsPanelView::refreshDeepReviewButton()
{
    const QString reason =
        m_model.aiRuns().aiRequestBlockReason(AIModelRuntimePurpose::defaultGeneration, Clock::now());
    m_deepReview->setEnabled(reason.isEmpty());
    // An active timer is not started again, because start() resets the interval: run changes
    // arriving faster than once a second would keep pushing the next tick back.
    if (reason.isEmpty())
        m_cooldownTimer->stop();
    else if (!m_cooldownTimer->isActive())
        m_cooldownTimer->start();
}

// Each of the three properties affects something refreshIssues() shows: the rows and count, the
// empty text, or the status line. If one check announces several of them, the rows are rebuilt
// each time.
void ReviewResultsPanelView::onLocalCheckChanged(const PublishedBase *property)
{
    const LocalCheckTopic &check = m_model.localCheck();
    if (property == &check.issues || property == &check.localCheckHasRun || property == &check.localCheckStatus)
        refreshIssues();
}

// Rebuilds the rows from scratch instead of updating them. With no issues it returns early, so
// rows from an earlier check stay in the hidden area until a later check with issues replaces
// them.
void ReviewResultsPanelView::refreshIssues()
{
    const LocalCheckTopic &check = m_model.localCheck();
    const QList<CheckIssue> &issues = check.issues();
    m_issueCount->setText(QString::number(issues.size()) + QStringLiteral(" 项"));
    m_checkStatus->setText(check.localCheckStatus());
    m_noIssues->setVisible(issues.isEmpty());
    m_issueArea->setVisible(!issues.isEmpty());
    if (issues.isEmpty()) {
        // Zero issues has two meanings, and localCheckHasRun tells a check that found nothing from
        // one that has not run.
        m_noIssues->setText(check.localCheckHasRun()
                                ? QStringLiteral("本地报警已运行：0 项。深层逻辑仍要看 AI 深审固定 7 项。")
                                : QStringLiteral("尚未运行本地报警。深层逻辑仍要看 AI 深审固定 7 项。"));
        return;
    }
    // Created without a parent; setWidget() below takes ownership once the rows are complete.
    auto *list = new QWidget;
    list->setObjectName(QStringLiteral("issueList"));
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);
    for (const CheckIssue &issue : issues) {
        SurfaceFrame *row = smallCard(list);
        row->setObjectName(QStringLiteral("issueRow"));
        auto *box = new QVBoxLayout(row);
        box->setSpacing(4);
        auto *line = new QHBoxLayout;
        // The stretch of 1 gives the title the free width, so long titles wrap and the line number
        // stays at the right edge.
        line->addWidget(plainLabel(u'[' + issue.level + QStringLiteral("] ") + issue.title, ToneColor::primary, 1, true,
                                   row, QStringLiteral("issueTitle"), true),
                        1);
        line->addWidget(plainLabel(QStringLiteral("行 ") + QString::number(issue.line), ToneColor::secondary, 0, false,
                                   row, QStringLiteral("issueLine")));
        box->addLayout(line);
        QLabel *match = plainLabel(issue.match, ToneColor::secondary, 0, false, row, QStringLiteral("issueMatch"), true);
        match->setTextInteractionFlags(Qt::TextSelectableByMouse);
        box->addWidget(match);
        box->addWidget(plainLabel(issue.advice, ToneColor::primary, 0, false, row, QStringLiteral("issueAdvice"), true));
        rows->addWidget(row);
    }
    // Takes up spare height, so a single short row in the 160-high area stays at the top instead
    // of being stretched.
    rows->addStretch(1);
    m_issueArea->setWidget(list); // the previous rows go with their holder
    // The size hint depends on the new rows, so the surrounding layout is told to ask for it
    // again.
    m_issueArea->updateGeometry();
}

// The refresh is put off to the next pass of the event loop, since the filter runs before the
// editor has handled the focus change and refreshResult() asks hasFocus(). The event is passed on,
// so the editor still receives it.
bool ReviewResultsPanelView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_result && event->type() == QEvent::FocusOut)
        QTimer::singleShot(0, this, &ReviewResultsPanelView::refreshResult);
    return SurfaceFrame::eventFilter(watched, event);
}

// Brings the box in line with promptText, whether the change came from typing, from
// runAIDeepReview() or from elsewhere. Visibility depends on focus, but the text is compared and
// updated in either case.
void ReviewResultsPanelView::refreshResult()
{
    const QString &prompt = m_model.shell().promptText();
    // A prompt of nothing but whitespace counts as blank and shows the placeholder, though the
    // editor still receives that text.
    const bool blank = TextUnits::trimmed(prompt).isEmpty();
    // While the writer edits the result, clearing it does not take the box away.
    if (!m_result->hasFocus()) {
        m_resultPlaceholder->setVisible(blank);
        m_result->parentWidget()->setVisible(!blank);
    }
    // Skipping equal text matters while typing, as setPlainText() would reset the cursor and the
    // undo history.
    if (m_result->toPlainText() != prompt) {
        // setPlainText() emits textChanged before it returns, so the flag has to surround the call
        // to keep the handler from writing the same text back to the shell.
        m_settingResult = true;
        m_result->setPlainText(prompt);
        m_settingResult = false;
    }
}
