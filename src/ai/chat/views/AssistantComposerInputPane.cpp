/*
 * Runs the message composer: an input field, send and stop buttons and a command menu. The draft
 * lives both in the field and in the chat topic's aiChatInput. Typing reaches the model after a
 * pause, or at once through commitDraftToModel, and model changes come back through
 * syncDraftFromModel, with m_isSyncingFromModel breaking the loop between them. Sending commits
 * the draft first, because the request is built from the model alone. Topic signals keep the
 * placeholder and buttons current, while the menu is refreshed each time it opens.
 */
#include "ai/chat/views/AssistantComposerInputPane.h"

#include <chrono>

#include <QAction>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "ai/chat/AssistantLines.h"
#include "ai/chat/ChatTopic.h"
#include "ai/chat/views/AssistantStyle.h"
#include "ai/provider/AIProviderTopic.h"
#include "ai/review/AIReviewTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/supervisor/SupervisorEntry.h"
#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "app/TaskStarter.h"
#include "app/TextUnits.h"
#include "chapters/ChapterCandidateStatus.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "research/ResearchTopic.h"
#include "settings/WorkspaceModes.h"
#include "storygraph/StorygraphTopic.h"

using namespace std::chrono_literals;

AssistantInputEdit::AssistantInputEdit(QWidget *parent)
    : QPlainTextEdit(parent)
{
    setObjectName(QStringLiteral("ai.input"));
    setFrameShape(QFrame::NoFrame);
    // Tab moves on to the next widget instead of putting a tab character into the message.
    setTabChangesFocus(true);
    setAttribute(Qt::WA_InputMethodEnabled);
    // The field paints no background of its own, so the surface of the frame around it shows
    // through.
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    document()->setDocumentMargin(7);
    setMinimumHeight(48);
    setMaximumHeight(72);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(56);
}

// Takes over only Return and the keypad's Enter; other keys keep the normal editing behaviour. The
// modifiers decide between a line break and submitRequested, which the pane connects to
// submitDraft.
void AssistantInputEdit::keyPressEvent(QKeyEvent *event)
{
    const bool returnKey = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (!returnKey) {
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    // Accepted in every case, even when ignored below, so that the key does not travel on to a
    // parent widget.
    event->accept();
    // A Return that reaches the field while a pinyin (or other) composition
    // is open belongs to the input method: it neither sends nor breaks the line.
    if (isComposing())
        return;
    if (assistantReturnKeyAction(event->modifiers()) == AssistantReturnKey::lineBreak)
        insertPlainText(QStringLiteral("\n"));
    else
        Q_EMIT submitRequested();
}

void AssistantInputEdit::inputMethodEvent(QInputMethodEvent *event)
{
    // Kept up to date on each input method event. When a composition is committed or dropped the
    // preedit text comes in empty, which clears this again.
    m_preedit = event->preeditString();
    QPlainTextEdit::inputMethodEvent(event);
}

// Holds the menu entries that later code may need to retitle or enable. The menu owns the actions;
// this struct only points at them, so deleting it leaves them alone.
struct AssistantComposerInputPane::MenuActions {
    QAction *nextChapter = nullptr;
    QAction *rewrite = nullptr;
    QAction *storygraph = nullptr;
    QAction *connection = nullptr;
    QAction *diagnostics = nullptr;
    QAction *readChapter = nullptr;
    QAction *chooseFiles = nullptr;
    QAction *plan = nullptr;
    QAction *context = nullptr;
    QAction *chapterFlow = nullptr;
    QAction *proposal = nullptr;
    QAction *research = nullptr;
    QAction *settings = nullptr;
};

// m_actions is allocated in the initialiser list because buildCommandMenu, called from the body,
// writes through it. The signals are connected only after all the widgets they touch exist.
AssistantComposerInputPane::AssistantComposerInputPane(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_actions(new MenuActions)
{
    setObjectName(QStringLiteral("ai.composer"));
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(AssistantStyle::surfaceHorizontalInset, 8, AssistantStyle::surfaceHorizontalInset, 8);
    outer->setSpacing(0);
    auto *column = new QWidget(this);
    column->setMaximumWidth(AssistantStyle::surfaceMaxWidth);
    // The column takes the whole width up to its maximum; past that, the two stretches share what
    // is left and so centre it.
    outer->addStretch(0);
    outer->addWidget(column, 1);
    outer->addStretch(0);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    m_block = new SurfaceFrame(column);
    m_block->setObjectName(QStringLiteral("ai.inputBlock"));
    m_block->setSurface(AssistantStyle::subtleSurface(), AssistantStyle::compactRadius, AssistantStyle::hairline(), 1,
                        std::nullopt);
    m_block->setToolTip(kAssistantComposerToolTip);
    auto *grid = new QGridLayout(m_block);
    grid->setContentsMargins(0, 0, 0, 0);
    m_input = new AssistantInputEdit(m_block);
    m_input->setToolTip(kAssistantComposerToolTip);
    grid->addWidget(m_input, 0, 0);
    m_placeholder = AssistantStyle::plainLabel(m_block, QStringLiteral("ai.input.placeholder"));
    m_placeholder->setWordWrap(true);
    // The placeholder lies over the field in the same grid cell, so it must let clicks through to
    // the field below.
    m_placeholder->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_placeholder->setContentsMargins(13 - 2, 14 - 4, 13, 0);
    m_placeholder->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    // With its size ignored, a long wrapped placeholder cannot make the input block taller or
    // wider.
    m_placeholder->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    QPalette placeholderPalette = m_placeholder->palette();
    placeholderPalette.setColor(QPalette::WindowText, withOpacity(toneColor(ToneColor::secondary), 0.72));
    m_placeholder->setPalette(placeholderPalette);
    grid->addWidget(m_placeholder, 0, 0);
    m_placeholder->raise();
    m_block->installEventFilter(this);
    m_placeholder->installEventFilter(this);
    layout->addWidget(m_block);

    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    m_send = new QPushButton(column);
    m_send->setObjectName(QStringLiteral("ai.send"));
    m_send->setIcon(symbolIcon(QStringLiteral("paperplane.fill")));
    // Neither default nor auto-default, so that a Return pressed elsewhere in an enclosing dialog
    // does not send the message.
    m_send->setDefault(false);
    m_send->setAutoDefault(false);
    m_send->setMinimumHeight(34);
    m_send->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_send->setProperty("symbol", QStringLiteral("paperplane.fill"));
    row->addWidget(m_send, 1);
    m_stop = new QPushButton(QStringLiteral("停止"), column);
    m_stop->setObjectName(QStringLiteral("ai.stop"));
    m_stop->setIcon(symbolIcon(QStringLiteral("stop.fill")));
    m_stop->setToolTip(QStringLiteral("停止当前 AI 请求；已生成但未接受的提案仍需在提案差异中处理。"));
    m_stop->setAccessibleName(QStringLiteral("停止当前 AI 请求"));
    m_stop->setAccessibleDescription(QStringLiteral("取消当前正在运行的 AI 请求。"));
    m_stop->setMinimumHeight(34);
    row->addWidget(m_stop);
    m_command = new QToolButton(column);
    m_command->setObjectName(QStringLiteral("ai.commandMenu"));
    m_command->setText(QStringLiteral("命令"));
    m_command->setIcon(symbolIcon(QStringLiteral("command")));
    m_command->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_command->setPopupMode(QToolButton::InstantPopup);
    m_command->setFixedWidth(84);
    m_command->setMinimumHeight(34);
    m_command->setToolTip(QStringLiteral("收纳手动授权、提案查看和打开入口；写作、修改和章节推进直接用自然语言发送。"));
    row->addWidget(m_command);
    layout->addLayout(row);
    buildCommandMenu();

    // Also fires when syncDraftFromModel sets the text. Placeholder and buttons must follow in
    // that case too, but copying the text back to the model would be an echo, so the flag holds
    // that off.
    connect(m_input, &QPlainTextEdit::textChanged, this, [this] {
        refreshPlaceholder();
        refreshButtons();
        if (!m_isSyncingFromModel)
            scheduleModelDraftSync();
    });
    connect(m_input, &AssistantInputEdit::submitRequested, this, &AssistantComposerInputPane::submitDraft);
    connect(m_send, &QPushButton::clicked, this, &AssistantComposerInputPane::submitDraft);
    connect(m_stop, &QPushButton::clicked, this, [this] { m_model.aiRuns().cancelActiveAIRequest(true); });

    ChatTopic &chat = m_model.chat();
    connect(&chat, &Topic::changed, this, [this](const PublishedBase *property) {
        ChatTopic &c = m_model.chat();
        // Skips the echo of the pane's own writes, which would otherwise reset the cursor while
        // the user types. A commit that trimmed the draft does differ, so the field then takes the
        // trimmed text.
        if (property == &c.aiChatInput && c.aiChatInput() != draftInput())
            syncDraftFromModel(c.aiChatInput());
        if (property == &c.aiChatInput || property == &c.aiChatScope || property == &c.aiChatSelectedURLs)
            refreshPlaceholder();
    });
    for (Topic *topic : std::initializer_list<Topic *>{&m_model.aiRuns(), &m_model.aiProvider()})
        connect(topic, &Topic::changed, this, [this] { refreshButtons(); });
    for (Topic *topic : std::initializer_list<Topic *>{&m_model.chapters(), &m_model.editor()})
        connect(topic, &Topic::changed, this, [this] { refreshPlaceholder(); });

    // An empty model draft changes nothing in the field and emits no textChanged, so the
    // placeholder and buttons need their own first refresh.
    syncDraftFromModel(chat.aiChatInput());
    refreshPlaceholder();
    refreshButtons();
}

// Cancels the delayed copy before the members it uses go away; a draft not yet copied is dropped.
AssistantComposerInputPane::~AssistantComposerInputPane()
{
    cancelModelDraftSync();
    delete m_actions;
}

void AssistantComposerInputPane::setPanelHooks(AssistantPanelHooks hooks)
{
    m_hooks = std::move(hooks);
    // The constructor filled the menu before any hooks were set, and the diagnostics entry takes
    // its title from one of them.
    refreshCommandMenu();
}

QString AssistantComposerInputPane::draftInput() const
{
    return m_input->toPlainText();
}

void AssistantComposerInputPane::cancelModelDraftSync()
{
    m_modelDraftSyncTask.cancel();
    m_modelDraftSyncTask = TaskHandle();
}

// Makes the field show the model's text. A pending copy is cancelled first, so that older typing
// cannot land on top of the newer model value.
void AssistantComposerInputPane::syncDraftFromModel(const QString &text)
{
    cancelModelDraftSync();
    m_isSyncingFromModel = true;
    // setPlainText resets the cursor and the undo history, so an equal text is left alone. It
    // emits textChanged before it returns, which is why the flag is raised around it.
    if (m_input->toPlainText() != text) {
        m_input->setPlainText(text);
        m_input->moveCursor(QTextCursor::End);
    }
    m_isSyncingFromModel = false;
}

// Every edit restarts the wait, so the model is written once per pause in typing rather than once
// per key.
void AssistantComposerInputPane::scheduleModelDraftSync()
{
    const QString captured = draftInput();
    restartDelayedTask(m_modelDraftSyncTask, this, draftCopyPause, [this, captured] {
        ChatTopic &chat = m_model.chat();
        // Writes only if the field still holds the text captured when the wait began and the model
        // does not have it yet.
        if (draftInput() == captured && chat.aiChatInput() != captured) {
            chat.aiChatInput = captured;
            // The supplemental context went with the earlier draft, so it is cleared once typed
            // text replaces that draft.
            chat.aiChatSupplementalInstructionContext = QString();
            m_modelDraftSyncTask = TaskHandle();
        }
    });
}

// Brings the model up to date at once, for actions that cannot wait for the typing pause.
void AssistantComposerInputPane::commitDraftToModel()
{
    cancelModelDraftSync();
    ChatTopic &chat = m_model.chat();
    const QString draft = draftInput();
    const QString trimmed = TextUnits::trimmed(draft);
    // Must compare before the assignment below, or the two would look equal. Committing an
    // unchanged draft keeps its supplemental context.
    if (draft != chat.aiChatInput())
        chat.aiChatSupplementalInstructionContext = QString();
    // Outer blanks are cut, so "  续写 " is stored as "续写", but a draft of blanks only is stored as
    // it stands.
    chat.aiChatInput = trimmed.isEmpty() ? draft : trimmed;
}

void AssistantComposerInputPane::submitDraft()
{
    const QString sent = draftInput();
    // sendAssistantRequest is given only the model, so the draft has to be there first.
    commitDraftToModel();
    AIRunsTopic &runs = m_model.aiRuns();
    // When sending is refused, the reason goes to both the chat status and the window's status
    // text, and the draft stays for another try.
    if (!runs.canSendAIChat()) {
        const QString message = runs.aiChatSendHint();
        m_model.chat().aiChatStatus = message;
        m_model.shell().statusText = message;
        return;
    }
    // The request may switch the right panel and so retire this page; it is
    // deleted later, but a modal step of the request can run that deletion.
    const QPointer<AssistantComposerInputPane> alive(this);
    sendAssistantRequest(m_model);
    // The pane may be gone by now, so no member may be touched before this test.
    if (!alive)
        return;
    // Empties the field only if the model's input ended up blank and the field still reads as it
    // did on submit, so that text typed in the meantime survives.
    if (TextUnits::isBlank(m_model.chat().aiChatInput()) && draftInput() == sent)
        syncDraftFromModel(QString());
}

// Puts a ready-made prompt into both field and model and focuses the field, but does not send it:
// the user can still edit it. The field is set first, so the model's change signal finds the two
// equal.
void AssistantComposerInputPane::applyQuickCommand(const QString &text)
{
    ChatTopic &chat = m_model.chat();
    syncDraftFromModel(text);
    chat.aiChatInput = text;
    chat.aiChatSupplementalInstructionContext = QString();
    m_input->setFocus(Qt::OtherFocusReason);
}

void AssistantComposerInputPane::openPanel(int mode, const QString &status)
{
    // Another panel can hide this page, and hideEvent drops a copy that is still waiting, so the
    // draft is committed before the switch.
    commitDraftToModel();
    m_model.shell().showRightPanel(RightPanelMode(mode), status);
}

void AssistantComposerInputPane::refreshPlaceholder()
{
    // A draft of spaces or line breaks counts as blank, so the placeholder stays visible over it.
    const bool blank = TextUnits::isBlank(draftInput());
    m_placeholder->setVisible(blank);
    if (blank)
        m_placeholder->setText(assistantComposerPlaceholder(m_model));
}

void AssistantComposerInputPane::refreshButtons()
{
    // Judged from the live text of the field rather than the model's copy, so the button reacts to
    // each key without waiting for the typing pause.
    const AssistantSendButtonState state =
        assistantSendButtonState(assistantSendButtonInputs(m_model, draftInput()));
    m_send->setText(state.title);
    m_send->setEnabled(state.enabled);
    m_send->setToolTip(state.helpText);
    m_send->setAccessibleName(state.title);
    m_send->setAccessibleDescription(state.helpText);
    m_stop->setVisible(m_model.aiRuns().hasCancellableAIRequest());
}

void AssistantComposerInputPane::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // While hidden, the model may have changed and the pending copy was cancelled, so the model's
    // text wins when the pane comes back.
    syncDraftFromModel(m_model.chat().aiChatInput());
}

void AssistantComposerInputPane::hideEvent(QHideEvent *event)
{
    // A text typed less than 0.36 s before is not carried out of a closed panel.
    cancelModelDraftSync();
    QWidget::hideEvent(event);
}

// Lets a click on the frame around the field start typing. The event is only observed and goes on
// to the base class, so it is not swallowed here.
bool AssistantComposerInputPane::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == m_block || watched == m_placeholder) && event->type() == QEvent::MouseButtonPress)
        m_input->setFocus(Qt::MouseFocusReason);
    return QWidget::eventFilter(watched, event);
}

void AssistantComposerInputPane::buildCommandMenu()
{
    m_menu = new QMenu(m_command);
    m_menu->setObjectName(QStringLiteral("ai.commandMenu.menu"));
    m_menu->setToolTipsVisible(true);
    // Some styles do not draw section titles in menus. For those, a disabled entry acts as the
    // heading, with a separator before it except at the top of the menu.
    const bool styledSections = style()->styleHint(QStyle::SH_Menu_SupportsSections, nullptr, m_menu) != 0;
    const auto section = [this, styledSections](const QString &title) {
        if (styledSections) {
            m_menu->addSection(title);
        } else {
            if (!m_menu->isEmpty())
                m_menu->addSeparator();
            QAction *header = m_menu->addAction(title);
            header->setEnabled(false);
            header->setProperty("sectionHeader", true);
        }
    };
    // Makes an entry and returns it for storing in m_actions. The pane is the context object of
    // the connection, so the action is cut off when the pane is destroyed.
    const auto item = [this](const QString &text, const QString &symbol, auto &&action) {
        QAction *a = m_menu->addAction(symbolIcon(symbol), text);
        a->setProperty("symbol", symbol);
        connect(a, &QAction::triggered, this, std::forward<decltype(action)>(action));
        return a;
    };
    MenuActions &m = *m_actions;
    section(QStringLiteral("快捷指令"));
    m.nextChapter = item(QStringLiteral("下一章写什么"), QStringLiteral("arrow.forward.circle"),
                         [this] { applyQuickCommand(QStringLiteral("下一章写什么")); });
    m.rewrite = item(QStringLiteral("改这段"), QStringLiteral("text.badge.checkmark"),
                     [this] { applyQuickCommand(QStringLiteral("改这段")); });
    // Unlike the two quick commands before it, this one acts at once. The draft is committed and
    // the mode and scope are set before the proposal is asked for.
    m.storygraph = item(QStringLiteral("更新 Storygraph"), QStringLiteral("map"), [this] {
        commitDraftToModel();
        m_model.chat().aiSupervisorMode = AISupervisorMode::agent;
        m_model.chat().aiChatScope = AIChatScope::projectSettings;
        m_model.storygraph().proposeStorygraphDelta(QStringLiteral("手动命令"), true);
    });
    section(QStringLiteral("AI 连接"));
    // Has no title here because refreshCommandMenu picks it with the same key test. The test runs
    // again on trigger, so the action follows the state at the click: it tests the connection if
    // there is a usable key, otherwise it opens the configuration.
    m.connection = item(QString(), QStringLiteral("key"), [this] {
        commitDraftToModel();
        if (m_model.aiProvider().hasUsableAPIKey())
            m_model.aiProvider().testAIConnection();
        else
            m_model.aiProvider().openAIConfigurationFromAssistant();
    });
    m.diagnostics = item(QString(), QStringLiteral("stethoscope"), [this] {
        // Holds the state wanted after the click, the opposite of the present one; both hooks
        // receive it, and either may be unset.
        const bool shown = !AssistantPanelHooks::read(m_hooks.isConfigShown);
        if (m_hooks.setConfigShown)
            m_hooks.setConfigShown(shown);
        if (m_hooks.scrollToOutputTopWhenOpening)
            m_hooks.scrollToOutputTopWhenOpening(shown);
    });
    section(QStringLiteral("授权上下文"));
    // Sends nothing: it only sets the scope and mode that the chat topic holds.
    m.readChapter = item(QStringLiteral("读取当前章"), QStringLiteral("scope"), [this] {
        commitDraftToModel();
        m_model.chat().aiChatScope = AIChatScope::currentChapter;
        m_model.chat().aiSupervisorMode = AISupervisorMode::agent;
    });
    m.chooseFiles = item(QStringLiteral("选择文件/文件夹"), QStringLiteral("folder.badge.gearshape"), [this] {
        commitDraftToModel();
        m_model.chat().chooseAIChatContextFiles();
    });
    section(QStringLiteral("查看"));
    m.plan = item(QStringLiteral("查看运行计划"), QStringLiteral("slider.horizontal.3"),
                  [this] { AssistantPanelHooks::run(m_hooks.togglePlan); });
    m.context = item(QStringLiteral("查看当前依据"), QStringLiteral("checkmark.shield"),
                     [this] { AssistantPanelHooks::run(m_hooks.toggleContext); });
    m.chapterFlow = item(QStringLiteral("查看章节链路"), QStringLiteral("checklist"),
                         [this] { AssistantPanelHooks::run(m_hooks.toggleChapterFlow); });
    m.proposal = item(QStringLiteral("查看提案差异"), QStringLiteral("square.split.2x1"),
                      [this] { openPanel(int(RightPanelMode::aiReview), QString()); });
    section(QStringLiteral("打开"));
    m.research = item(QStringLiteral("打开本章资料"), QStringLiteral("books.vertical"), [this] {
        commitDraftToModel();
        // The research is refreshed before its panel is shown, so the panel does not open on the
        // state from before the click.
        m_model.research().refreshCurrentChapterResearch();
        m_model.shell().showRightPanel(RightPanelMode::research, QStringLiteral("已打开资料面板"));
    });
    m.settings = item(QStringLiteral("打开设定面板"), QStringLiteral("book.closed"),
                      [this] { openPanel(int(RightPanelMode::novelSettings), QString()); });
    // Recomputing on each opening spares the menu its own connections to all the topics its
    // entries depend on.
    connect(m_menu, &QMenu::aboutToShow, this, &AssistantComposerInputPane::refreshCommandMenu);
    m_command->setMenu(m_menu);
    refreshCommandMenu();
}

// Needs the entries made by buildCommandMenu, as it uses their pointers unchecked. Entries that do
// not apply are greyed out rather than removed, so the menu keeps its layout.
void AssistantComposerInputPane::refreshCommandMenu()
{
    MenuActions &m = *m_actions;
    const ChatTopic &chat = m_model.chat();
    const AISupervisorActionPlan &plan = chat.aiSupervisorPlan();
    m.connection->setText(m_model.aiProvider().hasUsableAPIKey() ? QStringLiteral("测试 AI 连接")
                                                                 : QStringLiteral("配置 AI"));
    m.diagnostics->setText(AssistantPanelHooks::read(m_hooks.isConfigShown) ? QStringLiteral("收起连接诊断")
                                                                            : QStringLiteral("查看连接诊断"));
    m.diagnostics->setEnabled(canToggleConnectionDiagnostics(m_model));
    m.plan->setEnabled(assistantPlanHasDisplayableContent(plan.status, plan.title, plan.summary));
    m.context->setEnabled(hasContextBasisToShow(m_model));
    m.chapterFlow->setEnabled(isChapterWorkContextActive(m_model));
    m.proposal->setEnabled(isAIReviewPending(m_model));
    m.research->setEnabled(m_model.chapters().currentChapterContext().has_value());
}
