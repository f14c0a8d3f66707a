/*
 * Draws the assistant's status card and its collapsible run details from the AppModel. Both
 * widgets connect their refresh to the changed signal of the topics they read, and a refresh asks
 * the model again instead of patching what is on screen. Neither widget stores which sections are
 * open: they read and change that through the hooks passed to setPanelHooks, and refresh
 * themselves after a toggle. Lists of rows are compared by a signature string first, so their
 * widgets are deleted and built again only when the content differs.
 */
#include "ai/chat/views/AssistantStatusViews.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "ai/chat/AssistantLines.h"
#include "ai/chat/ChatTopic.h"
#include "ai/chat/views/AssistantStyle.h"
#include "ai/provider/AIProviderTopic.h"
#include "ai/review/AIReviewTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/runs/AIWorkflowPresentation.h"
#include "ai/supervisor/SupervisorLocalChecks.h"
#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "app/TextUnits.h"
#include "chapters/ChapterCandidateStatus.h"
#include "settings/WorkspaceModes.h"
#include "ui/WrappedLabel.h"

namespace {

// Texts go in as PlainText, so markup characters inside a provider or model text appear as typed
// and are not interpreted.
QLabel *captionLabel(QWidget *parent, const QString &name, ToneColor tone, bool semibold, bool wrap)
{
    QLabel *label = wrap ? new WrappedLabel(parent, WrappedLabel::Hints::fromWidth) : new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wrap);
    styleText(label, tone, -1, semibold);
    return label;
}

// The button starts without text, because the caller sets a fixed text or changes it with the
// state. The symbol name is also kept as a property, since a QIcon cannot be asked for it.
QPushButton *entryButton(const QString &symbol, const QString &name, QWidget *parent)
{
    auto *button = new QPushButton(symbolIcon(symbol), QString(), parent);
    button->setObjectName(name);
    button->setProperty("symbol", symbol);
    // In a dialog an auto-default button can be pressed by the Enter key; this keeps Enter away
    // from the entries.
    button->setAutoDefault(false);
    QFont font = button->font();
    font.setWeight(QFont::DemiBold);
    button->setFont(font);
    return button;
}

// The text cut at its tail to what `lines` lines of `width` hold.
QString elidedToLines(const QLabel *label, const QString &text, int width, int lines)
{
    // Measures the text as one line of width * lines pixels, less two average characters for the
    // room lost where lines break. With a width of 300, two lines and 7 px per character the
    // budget is 600 - 14 = 586 px. Newlines become spaces first because the text is measured as a
    // single run, and qMax keeps the budget positive for tiny widths.
    const QFontMetrics metrics(label->font());
    const QString flat = QString(text).replace(u'\n', u' ');
    return metrics.elidedText(flat, Qt::ElideRight, qMax(1, width * lines - metrics.averageCharWidth() * 2));
}

} // namespace

// The row belongs to parent and both labels belong to the row, so deleting the row removes
// everything made here. The rowTitle property lets a row be identified without searching its
// labels.
QWidget *assistantDiagnosticRow(const QString &title, const QString &value, QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("ai.row"));
    row->setProperty("rowTitle", title);
    auto *column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    QLabel *caption = captionLabel(row, QStringLiteral("ai.row.title"), ToneColor::secondary, true, false);
    caption->setText(title);
    column->addWidget(caption);
    QLabel *text = captionLabel(row, QStringLiteral("ai.row.value"), ToneColor::secondary, false, true);
    text->setText(assistantRowValue(value));
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    column->addWidget(text);
    // Shown now: it may join a layout that is already on screen.
    row->setVisible(true);
    return row;
}

// Makes two labels for the same detail text, one inside the row and one under it; arrange() shows
// one of them at a time. The closing refresh() is needed because the topic connections only report
// later changes.
AssistantUnifiedStatusCard::AssistantUnifiedStatusCard(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("ai.unifiedStatus"));
    setToolTip(QStringLiteral("AI 状态只保留当前动作、范围和必要处理入口；快捷指令已收到底部命令菜单。"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *card = new SurfaceFrame(this);
    card->setSurface(withOpacity(AssistantStyle::subtleSurface(), 0.58), AssistantStyle::compactRadius, QColor(), 0,
                     std::nullopt);
    outer->addWidget(card);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(8, 5, 8, 5);
    column->setSpacing(5);

    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    m_wordIcon = symbolLabel(QString(), ToneColor::secondary, 12, card);
    m_wordIcon->setObjectName(QStringLiteral("ai.unifiedStatus.icon"));
    row->addWidget(m_wordIcon);
    m_word = captionLabel(card, QStringLiteral("ai.unifiedStatus.word"), ToneColor::secondary, true, false);
    row->addWidget(m_word);
    m_wideDetail = captionLabel(card, QStringLiteral("ai.unifiedStatus.detail"), ToneColor::secondary, false, false);
    // With the Ignored policy the label's text does not count towards the row's minimum width.
    // Otherwise a long detail line could force the whole panel wider.
    m_wideDetail->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(m_wideDetail, 1);
    // The three entries share one container, so arrange() can take their joint width from a single
    // size hint, in which hidden buttons do not count.
    m_entries = new QWidget(card);
    auto *entries = new QHBoxLayout(m_entries);
    entries->setContentsMargins(0, 0, 0, 0);
    entries->setSpacing(6);
    m_configure = entryButton(QStringLiteral("key"), QStringLiteral("ai.unifiedStatus.configure"), m_entries);
    m_handle = entryButton(QStringLiteral("square.split.2x1"), QStringLiteral("ai.unifiedStatus.handleProposal"),
                           m_entries);
    m_handle->setText(QStringLiteral("处理提案"));
    m_details = new QToolButton(m_entries);
    m_details->setObjectName(QStringLiteral("ai.unifiedStatus.details"));
    m_details->setText(QStringLiteral("详情"));
    m_details->setIcon(symbolIcon(QStringLiteral("ellipsis.circle")));
    m_details->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_details->setAutoRaise(true);
    m_details->setPopupMode(QToolButton::InstantPopup);
    m_menu = new QMenu(m_details);
    m_details->setMenu(m_menu);
    // aboutToShow is emitted before the menu appears, so the entries are filled in from the state
    // at that moment.
    connect(m_menu, &QMenu::aboutToShow, this, [this] { preparedDetailsMenu(); });
    entries->addWidget(m_configure);
    entries->addWidget(m_handle);
    entries->addWidget(m_details);
    row->addWidget(m_entries);
    column->addLayout(row);
    m_narrowDetail = captionLabel(card, QStringLiteral("ai.unifiedStatus.detailNarrow"), ToneColor::secondary, false,
                                  true);
    column->addWidget(m_narrowDetail);
    m_diagnostics = new QWidget(card);
    m_diagnostics->setObjectName(QStringLiteral("ai.unifiedStatus.diagnostics"));
    m_diagnosticsLayout = new QVBoxLayout(m_diagnostics);
    m_diagnosticsLayout->setContentsMargins(0, 2, 0, 0);
    m_diagnosticsLayout->setSpacing(8);
    column->addWidget(m_diagnostics);

    // The key is checked again at the click, so the action follows the provider's state at that
    // time and not the text the button was last given.
    connect(m_configure, &QPushButton::clicked, this, [this] {
        if (m_model.aiProvider().hasUsableAPIKey())
            m_model.aiProvider().testAIConnection();
        else
            m_model.aiProvider().openAIConfigurationFromAssistant();
    });
    connect(m_handle, &QPushButton::clicked, this,
            [this] { m_model.shell().showRightPanel(RightPanelMode::aiReview, QString()); });
    // The list is typed as Topic pointers because the five topics have different classes and share
    // only that base. With the card as receiver, the connections end when it is destroyed.
    for (Topic *topic : std::initializer_list<Topic *>{&model.chat(), &model.aiRuns(), &model.aiReview(),
                                                       &model.aiProvider(), &model.shell()})
        connect(topic, &Topic::changed, this, &AssistantUnifiedStatusCard::refresh);
    refresh();
}

// Refreshes at once because the constructor's refresh ran with default hooks. The hooks are called
// later too, on topic changes and menu choices, so whatever they refer to has to stay alive as
// long as the card uses them.
void AssistantUnifiedStatusCard::setPanelHooks(AssistantPanelHooks hooks)
{
    m_hooks = std::move(hooks);
    refresh();
}

// The order matters at the end: arrange() measures the word, the icon and the visible entries, so
// it has to run after all of them have been set.
void AssistantUnifiedStatusCard::refresh()
{
    // A hook may supply its own notion of an empty conversation; without one the chat's message
    // list decides.
    const bool empty = m_hooks.conversationEmpty ? m_hooks.conversationEmpty()
                                                 : m_model.chat().aiChatMessages().isEmpty();
    const AssistantStatusInputs in = assistantStatusInputs(m_model, empty);
    const QString word = assistantStatusTitle(in);
    const QString symbol = assistantStatusSystemImage(in);
    const AssistantTint tint = assistantStatusTint(in);
    if (m_word->text() != word)
        m_word->setText(word);
    // The two properties remember the tint and symbol last applied, so the label is restyled and
    // the pixmap drawn only on a change. The icon is coloured with the tint, which is why a change
    // of either one redoes both.
    if (m_word->property("tint").toInt() != int(tint) || m_wordIcon->property("symbol").toString() != symbol) {
        styleText(m_word, AssistantStyle::tone(tint), -1, true);
        m_word->setProperty("tint", int(tint));
        m_wordIcon->setPixmap(symbolIcon(symbol, toneColor(AssistantStyle::tone(tint))).pixmap(12, 12));
        m_wordIcon->setProperty("symbol", symbol);
    }
    const QString detail = assistantStatusDetail(in);
    // m_detailText keeps the full text while a label may show a shortened one. Cutting always
    // starts from this member, so widening the card brings the lost words back, and the tooltips
    // offer the full text meanwhile.
    if (detail != m_detailText) {
        m_detailText = detail;
        m_wideDetail->setToolTip(detail);
        m_narrowDetail->setToolTip(detail);
    }

    // Handling entries.
    const bool needsConfiguration = in.planStatus == AISupervisorPlanStatus::needsConfiguration;
    m_configure->setVisible(needsConfiguration);
    if (needsConfiguration)
        m_configure->setText(in.hasUsableKey ? QStringLiteral("测试") : QStringLiteral("配置"));
    m_handle->setVisible(in.reviewPending);
    const AssistantDetailFlags flags = detailFlags();
    // Uses the same entry list that fills the menu, so the button is hidden exactly when that list
    // is empty.
    m_details->setVisible(!assistantDetailsMenuEntries(in, flags).isEmpty());
    refreshDiagnostics();
    arrange();
}

// Collected afresh on each call, with nothing cached. chapterWorkActive is the one flag taken from
// the model; the rest come from the hooks.
AssistantDetailFlags AssistantUnifiedStatusCard::detailFlags() const
{
    AssistantDetailFlags flags;
    flags.offerContextOverview = AssistantPanelHooks::read(m_hooks.offerContextOverview);
    flags.hasRuntimeDiagnostics = AssistantPanelHooks::read(m_hooks.hasRuntimeDiagnostics);
    flags.showConfigurationDiagnostics = AssistantPanelHooks::read(m_hooks.showConfigurationDiagnostics);
    flags.chapterWorkActive = isChapterWorkContextActive(m_model);
    flags.showPlan = AssistantPanelHooks::read(m_hooks.isPlanShown);
    flags.showChapterFlow = AssistantPanelHooks::read(m_hooks.isChapterFlowShown);
    flags.showContext = AssistantPanelHooks::read(m_hooks.isContextShown);
    flags.showRuntime = AssistantPanelHooks::read(m_hooks.isRuntimeShown);
    flags.showConfig = AssistantPanelHooks::read(m_hooks.isConfigShown);
    return flags;
}

// clear() deletes the actions this menu owns, so repeated openings do not pile up actions, and
// pointers to actions from an earlier call must not be kept. The returned menu stays owned by the
// details button.
QMenu *AssistantUnifiedStatusCard::preparedDetailsMenu()
{
    m_menu->clear();
    const bool empty = m_hooks.conversationEmpty ? m_hooks.conversationEmpty()
                                                 : m_model.chat().aiChatMessages().isEmpty();
    for (const AssistantMenuEntry &entry : assistantDetailsMenuEntries(assistantStatusInputs(m_model, empty), detailFlags())) {
        QAction *action = m_menu->addAction(symbolIcon(entry.systemImage), entry.title);
        action->setProperty("symbol", entry.systemImage);
        // The handler runs long after the loop has ended, so it captures a copy of the kind and
        // not the loop's reference.
        const AssistantDetailEntry kind = entry.entry;
        connect(action, &QAction::triggered, this, [this, kind] {
            switch (kind) {
            case AssistantDetailEntry::plan:
                AssistantPanelHooks::run(m_hooks.togglePlan);
                break;
            case AssistantDetailEntry::chapterFlow:
                AssistantPanelHooks::run(m_hooks.toggleChapterFlow);
                break;
            case AssistantDetailEntry::context:
                AssistantPanelHooks::run(m_hooks.toggleContext);
                break;
            case AssistantDetailEntry::runtime:
                AssistantPanelHooks::run(m_hooks.toggleRuntime);
                break;
            case AssistantDetailEntry::connection:
                // This entry has no toggle hook of its own: it reads the current state and writes
                // the opposite, so shown becomes hidden. When the setter is unset, the choice only
                // leads to the refresh below.
                if (m_hooks.setConfigShown)
                    m_hooks.setConfigShown(!AssistantPanelHooks::read(m_hooks.isConfigShown));
                break;
            }
            // The card listens to topics, not to the panel's section flags, so it has to refresh
            // itself after a toggle.
            refresh();
        });
    }
    return m_menu;
}

// Needs both hooks to say yes. While hidden it returns before collecting rows and keeps the old
// widgets and signature, so reopening with unchanged content reuses them.
void AssistantUnifiedStatusCard::refreshDiagnostics()
{
    const bool show = AssistantPanelHooks::read(m_hooks.isConfigShown) &&
                      AssistantPanelHooks::read(m_hooks.showConfigurationDiagnostics);
    m_diagnostics->setVisible(show);
    if (!show)
        return;
    QList<std::pair<QString, QString>> rows{{QStringLiteral("连接状态"), m_model.aiProvider().aiConnectionStateLine()}};
    if (const auto &report = m_model.aiRuns().aiInteractionKernel().lastProviderReport)
        rows.append({QStringLiteral("Provider"), report->summaryLine()});
    const QString test = TextUnits::trimmed(m_model.aiProvider().connectionTestResult());
    if (!test.isEmpty())
        rows.append({QStringLiteral("连接测试"), test});
    // Separators that ordinary text does not contain keep the fields apart: the pairs "ab", "c"
    // and "a", "bc" would look the same if simply joined. Equal signatures leave the labels alone,
    // which also preserves a text selection the user has made in them.
    QString signature;
    for (const auto &[title, value] : rows)
        signature += title + u'\x1f' + value + u'\x1e';
    if (signature == m_shownDiagnostics)
        return;
    m_shownDiagnostics = signature;
    // takeAt() passes ownership of the layout item to the caller, and deleting the item does not
    // delete its widget, so both are deleted, the widget first while the item can still name it.
    while (QLayoutItem *item = m_diagnosticsLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const auto &[title, value] : rows)
        m_diagnosticsLayout->addWidget(assistantDiagnosticRow(title, value, m_diagnostics));
}

void AssistantUnifiedStatusCard::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    arrange();
}

void AssistantUnifiedStatusCard::arrange()
{
    // Wide: the whole detail fits beside the word and the entries; else it goes under them, two lines at most.
    const int available = width() - 16;
    // The 16 px above are the column's left and right margins, and 3 * 8 covers the gaps in the
    // row. For a card 316 px wide, 300 are available; with an icon of 12, a word of 40 and entries
    // of 60, fixed is 136, so a detail of up to 164 px stays in the row. isVisibleTo() also
    // answers correctly before the card is on screen, when isVisible() would be false.
    const int fixed = m_wordIcon->sizeHint().width() + m_word->sizeHint().width() +
                      (m_entries->isVisibleTo(this) ? m_entries->sizeHint().width() : 0) + 3 * 8;
    const int detailWidth = QFontMetrics(m_wideDetail->font()).horizontalAdvance(m_detailText);
    // A detail with a line break goes below whatever its width, since the row holds a single line.
    const bool wide = !m_detailText.contains(u'\n') && fixed + detailWidth <= available;
    m_wideDetail->setVisible(wide);
    m_narrowDetail->setVisible(!wide);
    const QString shown = wide ? m_detailText : elidedToLines(m_narrowDetail, m_detailText, qMax(40, available), 2);
    QLabel *target = wide ? m_wideDetail : m_narrowDetail;
    // Setting a label's text requests a new layout, which can resize the card and lead back here.
    // Skipping equal text lets that settle.
    if (target->text() != shown)
        target->setText(shown);
}

// Same pattern as the status card, but without the shell topic, which nothing shown here reads.
// The header's width policy is Ignored because refresh() cuts its title to fit, so the title must
// not dictate the panel's width.
AssistantRuntimeDiagnosticsDisclosure::AssistantRuntimeDiagnosticsDisclosure(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("ai.runtime.diagnostics.toggle"));
    setToolTip(QStringLiteral("像 Output 面板一样收纳测试、路由、Provider 和运行记录；默认不挤占 AI 回答。"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *card = new SurfaceFrame(this);
    card->setSurface(AssistantStyle::panelSurface(), AssistantStyle::panelRadius, AssistantStyle::hairline(), 1,
                     std::nullopt);
    outer->addWidget(card);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(10, 7, 10, 7);
    column->setSpacing(0);
    auto *headerRow = new QHBoxLayout;
    headerRow->setSpacing(6);
    m_header = new QToolButton(card);
    m_header->setObjectName(QStringLiteral("ai.runtime.title"));
    m_header->setIcon(symbolIcon(QStringLiteral("terminal"), toneColor(ToneColor::secondary)));
    m_header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_header->setAutoRaise(true);
    m_header->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    headerRow->addWidget(m_header, 1);
    m_state = captionLabel(card, QStringLiteral("ai.runtime.state"), ToneColor::secondary, false, false);
    headerRow->addWidget(m_state);
    column->addLayout(headerRow);
    m_content = new QWidget(card);
    m_content->setObjectName(QStringLiteral("ai.runtime.content"));
    m_contentLayout = new QVBoxLayout(m_content);
    m_contentLayout->setContentsMargins(0, 6, 0, 0);
    m_contentLayout->setSpacing(8);
    column->addWidget(m_content);
    // The open state lives behind the hooks, so the click changes it there first and refresh()
    // then reads the new value back.
    connect(m_header, &QToolButton::clicked, this, [this] {
        AssistantPanelHooks::run(m_hooks.toggleRuntime);
        refresh();
    });
    for (Topic *topic :
         std::initializer_list<Topic *>{&model.chat(), &model.aiRuns(), &model.aiReview(), &model.aiProvider()})
        connect(topic, &Topic::changed, this, &AssistantRuntimeDiagnosticsDisclosure::refresh);
    refresh();
}

// The open state comes from the hooks, so new ones may open or close the content immediately.
void AssistantRuntimeDiagnosticsDisclosure::setPanelHooks(AssistantPanelHooks hooks)
{
    m_hooks = std::move(hooks);
    refresh();
}

void AssistantRuntimeDiagnosticsDisclosure::refresh()
{
    const QString title = assistantRuntimeDiagnosticsTitle(assistantRuntimeTitleInputs(m_model));
    // Leaves 80 px beside the title but never cuts it to less than 80 px: a width of 400 gives
    // 320, a width of 120 gives 80. The uncut title stays available in the tooltip and the
    // fullTitle property.
    m_header->setText(QFontMetrics(m_header->font()).elidedText(title, Qt::ElideRight, qMax(80, width() - 80)));
    m_header->setToolTip(title);
    m_header->setProperty("fullTitle", title);
    const bool expanded = AssistantPanelHooks::read(m_hooks.isRuntimeShown);
    m_state->setText(expanded ? QStringLiteral("收起") : QStringLiteral("展开"));
    m_content->setVisible(expanded);
    // Topic changes cost no rebuilding while collapsed. Old rows stay in the hidden content until
    // it is opened again, when the signature decides whether they still hold.
    if (expanded)
        rebuildContent();
}

// Works in two phases: collect every value and compare the signature, then rebuild the whole
// content if it differs. The rows are split in two lists because the receipt box stands between
// them; the events come last.
void AssistantRuntimeDiagnosticsDisclosure::rebuildContent()
{
    AIRunsTopic &runs = m_model.aiRuns();
    QList<std::pair<QString, QString>> rows{{QStringLiteral("当前状态"), assistantConnectionHint(m_model)}};
    if (runs.isAIRequestRunning())
        rows.append({QStringLiteral("前台任务"), runs.aiRuntimeStatusLine()});
    if (needsAISafeRecovery(m_model)) {
        QStringList lines;
        // Blank lines are dropped so that the joined value has no empty line when only one of the
        // two texts exists.
        for (const QString &line : {aiSafeRecoveryStatusLine(m_model), aiSafeRecoveryGuidanceLine(m_model)})
            if (!TextUnits::isBlank(line))
                lines.append(line);
        rows.append({QStringLiteral("安全恢复"), lines.join(u'\n')});
    }
    if (latestAssistantWorkflowRun(m_model))
        rows.append({QStringLiteral("AI Run Manifest"), aiRunManifestSummary(m_model)});
    const QString receipt = runs.latestAIModelRequestSummary();
    const bool linkedTask = runs.hasLinkedTaskForLatestAIModelRequest();
    QList<std::pair<QString, QString>> after;
    const auto &report = runs.aiInteractionKernel().lastProviderReport;
    if (report)
        after.append({QStringLiteral("Provider"), report->summaryLine()});
    const QString test = TextUnits::trimmed(m_model.aiProvider().connectionTestResult());
    if (!test.isEmpty())
        after.append({QStringLiteral("连接测试"), test});
    const QList<AIInteractionEvent> events = assistantRecentRunEvents(runs.aiInteractionKernel().recentEvents);

    // linkedTask is part of the signature because it decides whether the task button exists.
    // Events are represented by their id alone, so an event is treated as unchanged for as long as
    // its id stays in the same place.
    QString signature = receipt + u'\x1d' + QString::number(linkedTask);
    for (const auto &[t, v] : rows + after)
        signature += t + u'\x1f' + v + u'\x1e';
    for (const AIInteractionEvent &event : events)
        signature += event.id + u'\x1e';
    if (signature == m_shownContent)
        return;
    m_shownContent = signature;
    // No member points at the rows, so they can be deleted directly. The header sits outside
    // m_content, so a click on it can lead here without destroying the button that is still
    // sending its signal.
    while (QLayoutItem *item = m_contentLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const auto &[t, v] : rows)
        m_contentLayout->addWidget(assistantDiagnosticRow(t, v, m_content));

    // This box is part of every rebuild, whatever the receipt holds; only the task button in it is
    // conditional.
    auto *receiptBox = new QWidget(m_content);
    receiptBox->setObjectName(QStringLiteral("ai.runtime.receipt"));
    auto *receiptColumn = new QVBoxLayout(receiptBox);
    receiptColumn->setContentsMargins(0, 0, 0, 0);
    receiptColumn->setSpacing(6);
    auto *receiptRow = new QHBoxLayout;
    receiptRow->setSpacing(6);
    QLabel *receiptTitle = captionLabel(receiptBox, QStringLiteral("ai.runtime.receipt.title"), ToneColor::secondary,
                                        true, false);
    receiptTitle->setText(QStringLiteral("模型请求收据"));
    receiptRow->addWidget(receiptTitle);
    receiptRow->addStretch(1);
    if (linkedTask) {
        auto *task = new QToolButton(receiptBox);
        task->setObjectName(QStringLiteral("ai.runtime.receipt.task"));
        task->setText(QStringLiteral("任务中心"));
        task->setIcon(symbolIcon(QStringLiteral("list.bullet.rectangle")));
        task->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        task->setAutoRaise(true);
        task->setToolTip(QStringLiteral("打开最近一次 AI 模型请求关联的任务中心记录。"));
        // Nothing about the task is captured: the runs topic looks up the latest request when the
        // button is clicked.
        connect(task, &QToolButton::clicked, this, [this] { m_model.aiRuns().openLatestAIModelRequestTask(); });
        receiptRow->addWidget(task);
    }
    receiptColumn->addLayout(receiptRow);
    QLabel *receiptText = captionLabel(receiptBox, QStringLiteral("ai.runtime.receipt.text"), ToneColor::secondary,
                                       false, true);
    QStringList receiptLines = TextUnits::splitAtLineBreaks(receipt);
    // Shows the first five lines at most: of seven lines the last two are left out, while three
    // lines appear whole, as mid() accepts a count beyond the end.
    receiptText->setText(receiptLines.mid(0, 5).join(u'\n'));
    receiptText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    receiptColumn->addWidget(receiptText);
    m_contentLayout->addWidget(receiptBox);
    // A child created under a parent that is already visible starts hidden, so it is shown
    // explicitly.
    receiptBox->setVisible(true);

    for (const auto &[t, v] : after)
        m_contentLayout->addWidget(assistantDiagnosticRow(t, v, m_content));

    // Without events the section is left out together with its heading.
    if (!events.isEmpty()) {
        auto *recent = new QWidget(m_content);
        recent->setObjectName(QStringLiteral("ai.runtime.events"));
        auto *list = new QVBoxLayout(recent);
        list->setContentsMargins(0, 0, 0, 0);
        list->setSpacing(5);
        QLabel *heading = captionLabel(recent, QStringLiteral("ai.runtime.events.title"), ToneColor::primary, true,
                                       false);
        heading->setText(QStringLiteral("最近运行记录"));
        list->addWidget(heading);
        for (const AIInteractionEvent &event : events) {
            auto *item = new QWidget(recent);
            item->setObjectName(QStringLiteral("ai.runtime.event"));
            item->setProperty("eventID", event.id);
            auto *lines = new QVBoxLayout(item);
            lines->setContentsMargins(0, 0, 0, 0);
            lines->setSpacing(2);
            QLabel *headline = captionLabel(item, QStringLiteral("ai.runtime.event.headline"), ToneColor::secondary,
                                            true, false);
            headline->setText(assistantRunEventHeadline(event));
            lines->addWidget(headline);
            if (!event.detail.isEmpty()) {
                QLabel *detail = captionLabel(item, QStringLiteral("ai.runtime.event.detail"), ToneColor::secondary,
                                              false, true);
                // The width is taken from the whole disclosure because the new label has not been
                // laid out yet. 40 px are deducted, with a floor of 120: a width of 400 gives 360,
                // a width of 100 gives 120.
                detail->setText(elidedToLines(detail, event.detail, qMax(120, width() - 40), 2));
                lines->addWidget(detail);
            }
            if (!event.source.isEmpty()) {
                QLabel *source = captionLabel(item, QStringLiteral("ai.runtime.event.source"), ToneColor::secondary,
                                              false, false);
                // Changes a copy of the label's palette, so only this label fades to 60% opacity
                // and the other secondary captions keep their colour.
                QPalette palette = source->palette();
                palette.setColor(QPalette::WindowText, withOpacity(toneColor(ToneColor::secondary), 0.6));
                source->setPalette(palette);
                source->setText(event.source);
                lines->addWidget(source);
            }
            list->addWidget(item);
        }
        m_contentLayout->addWidget(recent);
        recent->setVisible(true);
    }
}
