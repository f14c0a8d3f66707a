/*
 * Builds and drives a bar that shows a chapter's state and offers one recommended step. The
 * model's workflow snapshot supplies an intent; make() combines it with the write state and the
 * run state into one content value, and refresh() copies that value into the widgets. A click on
 * the primary button goes the other way: runPrimary() maps the intent to a call on the model, and
 * changes announced by the model's topics lead back to refresh(). Layout is kept apart: arrange()
 * measures the widgets and switches between one row and two. The constructor must create the
 * widgets before its first refresh(), which uses them without null checks.
 */
#include "editor/views/ChapterActionBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "ai/chat/AssistantCommands.h"
#include "ai/chat/ChatTopic.h"
#include "ai/director/WholeChapterPipeline.h"
#include "ai/review/AIReviewTopic.h"
#include "ai/review/SelectionHandoff.h"
#include "ai/review/WriteStatePresentation.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/runtime/AIModelRuntimeRecords.h"
#include "ai/supervisor/SupervisorLocalChecks.h"
#include "app/AppModel.h"
#include "app/ChapterText.h"
#include "app/Clock.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "editor/views/EditorToolbarLabel.h"
#include "editor/views/ElidedLabel.h"

namespace {

// A chip: symbol and text in the chip's colour on a capsule of that colour at 10 %.
class ChipLabel final : public SymbolTextLabel
{
public:
    explicit ChipLabel(QWidget *parent)
        : SymbolTextLabel(parent)
    {
        // The margins are room inside the capsule, which paintEvent() draws over the whole rect,
        // margins included.
        setContentsMargins(8, 4, 8, 4);
        setTextStyle(-1, true);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        {
            // The inner block ends this painter before the base class paints, as a widget can have
            // only one active painter at a time. The fill comes first so that symbol and text land
            // on top of it.
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            QPainterPath capsule;
            // Half the height turns the ends into half circles: a chip 24 high gets a radius of
            // 12.
            const qreal radius = height() / 2.0;
            capsule.addRoundedRect(QRectF(rect()), radius, radius);
            painter.fillPath(capsule, withOpacity(color(), 0.1));
        }
        SymbolTextLabel::paintEvent(event);
    }
};

} // namespace

// --- content

QString ChapterActionBarContent::stateTextOf(ChapterPrimaryIntent intent)
{
    // There is no default case, so an intent added to the enum can be flagged at build time; a
    // value outside the enum falls through to an empty string. The title and symbol lookups below
    // follow the same pattern and need the same new case.
    switch (intent) {
    case ChapterPrimaryIntent::openOfficialDraft:
        return QStringLiteral("当前是候选稿，建议回到正式正文。");
    case ChapterPrimaryIntent::renameCandidate:
        return QStringLiteral("当前是候选稿，可转成正式章稿。");
    case ChapterPrimaryIntent::openOutline:
        return QStringLiteral("先让细纲成为正文生成和审校的约束。");
    case ChapterPrimaryIntent::generateDraft:
        return QStringLiteral("按固定链路生成候选：细纲 -> 记忆/设定 -> 正文候选 -> 验收 -> 提案差异。");
    case ChapterPrimaryIntent::reviewDraft:
        return QStringLiteral("正文已存在，把审校、续写或改写交给 AI 判断。");
    case ChapterPrimaryIntent::finalize:
        return QStringLiteral("交接未定稿，确认后才能抽取记忆。");
    case ChapterPrimaryIntent::extractMemory:
        return QStringLiteral("交接已定稿，生成 Memory Delta 待审提案；确认前不写本书记忆。");
    case ChapterPrimaryIntent::prepareNextChapter:
        return QStringLiteral("本章记忆已闭合，可以新建下一章三件套继续写。");
    }
    return {};
}

QString ChapterActionBarContent::primaryTitleOf(ChapterPrimaryIntent intent)
{
    switch (intent) {
    case ChapterPrimaryIntent::openOfficialDraft:
        return QStringLiteral("打开正文");
    case ChapterPrimaryIntent::renameCandidate:
        return QStringLiteral("转正式正文");
    case ChapterPrimaryIntent::openOutline:
        return QStringLiteral("补细纲");
    case ChapterPrimaryIntent::generateDraft:
        return QStringLiteral("生成正文候选");
    case ChapterPrimaryIntent::reviewDraft:
        return QStringLiteral("问 AI 下一步");
    case ChapterPrimaryIntent::finalize:
        return QStringLiteral("确认定稿");
    case ChapterPrimaryIntent::extractMemory:
        return QStringLiteral("抽取记忆");
    case ChapterPrimaryIntent::prepareNextChapter:
        return QStringLiteral("准备下一章");
    }
    return {};
}

QString ChapterActionBarContent::primarySymbolOf(ChapterPrimaryIntent intent)
{
    switch (intent) {
    case ChapterPrimaryIntent::openOfficialDraft:
        return QStringLiteral("text.book.closed");
    case ChapterPrimaryIntent::renameCandidate:
        return QStringLiteral("pencil");
    case ChapterPrimaryIntent::openOutline:
        return QStringLiteral("list.bullet.rectangle");
    case ChapterPrimaryIntent::generateDraft:
    case ChapterPrimaryIntent::reviewDraft:
        return QStringLiteral("sparkles");
    case ChapterPrimaryIntent::finalize:
        return QStringLiteral("checkmark.seal");
    case ChapterPrimaryIntent::extractMemory:
        return QStringLiteral("brain.head.profile");
    case ChapterPrimaryIntent::prepareNextChapter:
        return QStringLiteral("doc.badge.plus");
    }
    return {};
}

ToneColor ChapterActionBarContent::fileChipTone(const QString &state)
{
    // The test looks for words inside the text, so a state may carry more than the keyword. Green
    // is tried first: a text holding both 已存在 and 模板 comes out green, one with 模板 alone orange,
    // and one with none of the words secondary.
    if (state.contains(u"可用") || state.contains(u"已存在") || state.contains(u"已定稿"))
        return ToneColor::green;
    if (state.contains(u"未完成") || state.contains(u"模板"))
        return ToneColor::orange;
    return ToneColor::secondary;
}

ToneColor ChapterActionBarContent::writeStateChipTone(const AIWriteStatePresentation &state)
{
    // Attention outranks the label, so even an accepted write is orange while it needs attention.
    if (state.needsAttention)
        return ToneColor::orange;
    return state.label == u"已接受写入" ? ToneColor::green : ToneColor::secondary;
}

ChapterActionBarContent ChapterActionBarContent::make(const AppModel &model, const QDateTime &now)
{
    const ChapterWorkflowSnapshot &snapshot = model.chapters().editorChapterWorkflowSnapshot();
    const AIWriteStatePresentation &writeState = model.aiReview().aiWriteState();
    const bool running = model.aiRuns().isAIRequestRunning();
    ChapterActionBarContent content;
    // The context's own label wins; while there is no current context, the title is put together
    // from the number and title in the snapshot.
    if (const auto &context = model.chapters().currentChapterContext())
        content.titleLine = context->chapterDisplayLabel();
    else
        content.titleLine = ChapterText::chapterListLabel(snapshot.spec.number, snapshot.spec.title);
    const ChapterPrimaryIntent intent = snapshot.primaryIntent;
    content.stateText = stateTextOf(intent);
    content.primaryTitle = primaryTitleOf(intent);
    content.primarySymbol = primarySymbolOf(intent);
    // Generating and reviewing wait for a running AI request to end, and renaming needs a selected
    // file. Steps left to the default case stay enabled even while a request runs.
    switch (intent) {
    case ChapterPrimaryIntent::generateDraft:
    case ChapterPrimaryIntent::reviewDraft:
        content.primaryEnabled = !running;
        break;
    case ChapterPrimaryIntent::renameCandidate:
        content.primaryEnabled = !model.editor().selectedURL().isEmpty();
        break;
    case ChapterPrimaryIntent::extractMemory:
        // The state must equal 已定稿 exactly, while fileChipTone() accepts the word inside a longer
        // text. With that state and a request running, the button is still disabled.
        content.primaryEnabled = snapshot.handoffState == u"已定稿" && !running;
        break;
    default:
        content.primaryEnabled = true;
    }
    // Shared by the primary button's tooltip, where it follows the state text, and by the write
    // state chip.
    const QString writeHelp = writeState.statusLine + QStringLiteral("。") + writeState.detailLine;
    content.primaryHelp = content.stateText + u' ' + writeHelp;
    // Order and count must match the four chip widgets made in the constructor, because refresh()
    // pairs the two lists by index.
    content.chips = {
        {QStringLiteral("细纲 ") + snapshot.outlineState, QStringLiteral("list.bullet.rectangle"),
         fileChipTone(snapshot.outlineState), QString()},
        {QStringLiteral("正文 ") + snapshot.draftState, QStringLiteral("text.book.closed"),
         fileChipTone(snapshot.draftState), QString()},
        {QStringLiteral("交接 ") + snapshot.handoffState, QStringLiteral("tray.and.arrow.down"),
         fileChipTone(snapshot.handoffState), QString()},
        {writeState.label, writeState.systemImage, writeStateChipTone(writeState), writeHelp},
    };
    // An empty block reason means the request is allowed. The primary button's rule above looks
    // only at whether a request is running, so this entry and that button can differ at the same
    // moment.
    content.askAIEntryEnabled =
        model.aiRuns().aiRequestBlockReason(AIModelRuntimePurpose::defaultGeneration, now).isEmpty();
    return content;
}

// --- layout

int ChapterActionBarLayout::wideWidth(const Widths &widths)
{
    // header, spacer (0), chips, primary, menu: four gaps.
    return RowFit::idealWidth({widths.header, 0, widths.chips, widths.primary, widths.menu}, kSpacing, 0);
}

ChapterActionBarLayout::Arrangement ChapterActionBarLayout::choose(const Widths &widths, double available)
{
    // With a header of 200, chips of 300, a primary button of 100 and a menu of 24, the row needs
    // 624 plus four gaps of 8, which is 656. An available width of 700 then gives the wide
    // arrangement, 600 the narrow one.
    return RowFit::fits(wideWidth(widths), available) ? Arrangement::wide : Arrangement::narrow;
}

// --- the bar

ChapterActionBar::ChapterActionBar(AppModel &model, QWidget *parent)
    : SurfaceFrame(parent)
    , m_model(model)
{
    setMinimumHeight(NORVELLEDesignTokens::toolbarMinHeight);
    setSurface(NORVELLEDesignTokens::controlBackground(), NORVELLEDesignTokens::controlRadius,
               NORVELLEDesignTokens::hairline(), 1, m_padding);

    // The header, the chip row and both buttons are children of the bar itself, so arrange() can
    // throw its layouts away without losing them.
    m_header = new QWidget(this);
    auto *header = new QVBoxLayout(m_header);
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(2);
    m_title = new SymbolTextLabel(m_header);
    m_title->setTextStyle(0, true);
    m_title->setColor(toneColor(ToneColor::primary));
    m_state = new ElidedLabel(Qt::ElideRight, m_header);
    styleText(m_state, ToneColor::secondary, -1);
    header->addWidget(m_title);
    header->addWidget(m_state);

    m_chipRow = new QWidget(this);
    auto *chips = new QHBoxLayout(m_chipRow);
    chips->setContentsMargins(0, 0, 0, 0);
    chips->setSpacing(6);
    for (int i = 0; i < 4; ++i) {
        auto *chip = new ChipLabel(m_chipRow);
        chips->addWidget(chip, 0, Qt::AlignVCenter);
        m_chips.append(chip);
    }

    m_primary = new QPushButton(this);
    m_primary->setObjectName(QStringLiteral("editor.chapter.primary"));
    m_primary->setDefault(true);
    m_primary->setProperty("prominent", true);
    applyControlSize(m_primary, ControlSize::small);
    connect(m_primary, &QPushButton::clicked, this, &ChapterActionBar::runPrimary);

    m_menuButton = new QToolButton(this);
    m_menuButton->setObjectName(QStringLiteral("editor.chapter.menu"));
    m_menuButton->setPopupMode(QToolButton::InstantPopup);
    m_menuButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
    setToolbarLabel(m_menuButton, QStringLiteral("章控"), QStringLiteral("ellipsis.circle"), false);
    applyControlSize(m_menuButton, ControlSize::small);
    m_menu = new QMenu(m_menuButton);
    // Entries are recorded in the order they are made, and refresh() enables or disables the first
    // one by position, so a new entry must not be put ahead of it. Section titles are not recorded
    // and shift nothing.
    const auto entry = [this](const QString &title, const QString &symbol, std::function<void()> run) {
        QAction *action = m_menu->addAction(symbolIcon(symbol), title);
        action->setProperty("symbol", symbol);
        connect(action, &QAction::triggered, this, std::move(run));
        m_entries.append(action);
    };
    m_menu->addSection(QStringLiteral("交给 AI"));
    using Command = EditorAssistantCommand;
    entry(QStringLiteral("判断当前章下一步"), QStringLiteral("sparkles"),
          [this] { performAssistantCommand(m_model, AssistantCommand::chapterNextStep); });
    // Asks first; the pipeline says itself why it cannot start.
    entry(QStringLiteral("运行整章流水线…"), QStringLiteral("wand.and.stars"),
          [this] { runWholeChapterPipeline(m_model); });
    m_menu->addSection(QStringLiteral("必要文件"));
    entry(QStringLiteral("打开/建细纲"), QStringLiteral("list.bullet.rectangle"),
          [this] { runEditorCommand(Command::openChapterOutline); });
    entry(QStringLiteral("打开/建正文"), QStringLiteral("text.book.closed"),
          [this] { runEditorCommand(Command::openChapterDraft); });
    entry(QStringLiteral("打开交接记录"), QStringLiteral("tray.and.arrow.down"),
          [this] { runEditorCommand(Command::openChapterHandoff); });
    entry(QStringLiteral("新建下一章三件套"), QStringLiteral("doc.badge.plus"),
          [this] { runEditorCommand(Command::prepareNextChapter); });
    m_menu->addSection(QStringLiteral("确认"));
    entry(QStringLiteral("确认定稿"), QStringLiteral("checkmark.seal"),
          [this] { runEditorCommand(Command::finalizeChapter); });
    m_menuButton->setMenu(m_menu);
    // The menu's AI entry also waits for a cooldown, which ends without any
    // change being announced: while it is blocked the bar looks again each second.
    m_cooldownTimer = new QTimer(this);
    m_cooldownTimer->setInterval(1000);
    connect(m_cooldownTimer, &QTimer::timeout, this, &ChapterActionBar::refresh);
    // Looks at the model again just before the menu opens, so the first entry is current even if
    // nothing was announced since the last refresh.
    connect(m_menu, &QMenu::aboutToShow, this, &ChapterActionBar::refresh);

    // Five topics feed one slot, which sorts out by address which properties matter to the bar.
    for (Topic *topic : std::initializer_list<Topic *>{&m_model.chapters(), &m_model.editor(), &m_model.aiRuns(),
                                                       &m_model.aiReview(), &m_model.chat()})
        connect(topic, &Topic::changed, this, &ChapterActionBar::onModelChanged);
    // Comes last because it needs the chips, the menu entries and the timer. With a chapter
    // available it also creates the first layout.
    refresh();
}

void ChapterActionBar::setMetrics(EditorMetrics metrics)
{
    const int padding = metrics.isCompact() ? 6 : 8;
    // Widths of 800 and 900 both give a padding of 8, so resizing within one width class ends here
    // without touching the surface.
    if (padding == m_padding)
        return;
    // Stored before arrange() runs, since that takes the padding off both sides: going from 8 to 6
    // leaves the row 4 more pixels.
    m_padding = padding;
    setSurface(NORVELLEDesignTokens::controlBackground(), NORVELLEDesignTokens::controlRadius,
               NORVELLEDesignTokens::hairline(), 1, padding);
    arrange();
}

void ChapterActionBar::onModelChanged(const PublishedBase *property)
{
    // What the bar derives from; the editor text and the chat's own lines
    // change with every keystroke and are not among them.
    const ChaptersTopic &chapters = m_model.chapters();
    const EditorTopic &editor = m_model.editor();
    const ChatTopic &chat = m_model.chat();
    // A property is recognised by its address. The runs topic is matched as a whole through
    // sender(), so whatever it announces causes a refresh; sender() is set only while a signal is
    // being delivered, so a direct call to this slot does not get that match.
    if (property == &chapters.editorChapterWorkflowSnapshot || property == &chapters.currentChapterContext ||
        property == &editor.selectedURL || property == &chat.aiChatScope || property == &chat.aiChatSelectedURLs ||
        property == &m_model.aiReview().aiWriteState || &m_model.aiRuns() == static_cast<const QObject *>(sender()))
        refresh();
}

void ChapterActionBar::refresh()
{
    const ChapterWorkflowSnapshot &snapshot = m_model.chapters().editorChapterWorkflowSnapshot();
    setVisible(snapshot.isAvailable);
    // Without a chapter the polling stops and m_content keeps its last value; the next refresh
    // with a chapter replaces it.
    if (!snapshot.isAvailable) {
        m_cooldownTimer->stop();
        return;
    }
    ChapterActionBarContent content = ChapterActionBarContent::make(m_model, Clock::now());
    m_title->setContent(QStringLiteral("scope"), content.titleLine);
    m_title->setToolTip(content.titleLine);
    m_state->setFullText(content.stateText);
    // Stops at the end of the shorter list, so a mismatch leaves chips unfilled instead of reading
    // past an end.
    for (int i = 0; i < m_chips.size() && i < content.chips.size(); ++i) {
        const ChapterActionBarContent::Chip &chip = content.chips.at(i);
        m_chips.at(i)->setContent(chip.symbol, chip.text);
        m_chips.at(i)->setColor(toneColor(chip.tone));
        m_chips.at(i)->setProperty("tone", int(chip.tone));
        m_chips.at(i)->setToolTip(chip.help);
        // The capsule's fill is derived from the colour, so a new tone needs a repaint even when
        // the text stays the same.
        m_chips.at(i)->update();
    }
    setToolbarLabel(m_primary, content.primaryTitle, content.primarySymbol, true);
    m_primary->setEnabled(content.primaryEnabled);
    m_primary->setToolTip(content.primaryHelp);
    m_entries.constFirst()->setEnabled(content.askAIEntryEnabled);
    // The timer runs just as long as the entry is blocked. Calling start() on a running timer
    // begins its interval anew, so without the isActive() test refreshes less than a second apart
    // would keep putting off the next tick.
    if (content.askAIEntryEnabled)
        m_cooldownTimer->stop();
    else if (!m_cooldownTimer->isActive())
        m_cooldownTimer->start();
    // Must be compared before m_content is overwritten below. These texts affect the widths that
    // arrange() measures; the m_arranged test makes the first pass happen even when no text
    // differs.
    const bool texts = content.titleLine != m_content.titleLine || content.stateText != m_content.stateText ||
                       content.primaryTitle != m_content.primaryTitle;
    m_content = std::move(content);
    if (texts || !m_arranged)
        arrange();
}

void ChapterActionBar::runPrimary()
{
    // The flag dates from the last refresh, while the intent below is read from the model at the
    // click.
    if (!m_content.primaryEnabled)
        return;
    const ChapterPrimaryIntent intent = m_model.chapters().editorChapterWorkflowSnapshot().primaryIntent;
    using Command = EditorAssistantCommand;
    switch (intent) {
    case ChapterPrimaryIntent::openOfficialDraft:
        runEditorCommand(Command::openChapterDraft);
        break;
    case ChapterPrimaryIntent::renameCandidate:
        // make() enables this step only with a file selected, and a change of the selection
        // triggers a refresh, which keeps the flag in step with the URL read here.
        m_model.editor().renameFile(m_model.editor().selectedURL());
        break;
    case ChapterPrimaryIntent::openOutline:
        runEditorCommand(Command::openChapterOutline);
        break;
    case ChapterPrimaryIntent::generateDraft:
        // This step makes two calls: the chat is prefilled first, then the command is issued.
        prefillAIChat(
            m_model, QStringLiteral("生成当前章正文候选"),
            QStringLiteral("先检查细纲、交接记录、Story Bible 和本书记忆；只产出待审候选，接受前不要改正文。"));
        performAssistantCommand(m_model, AssistantCommand::chapterDraftCandidate);
        break;
    case ChapterPrimaryIntent::reviewDraft:
        performAssistantCommand(m_model, AssistantCommand::chapterNextStep);
        break;
    case ChapterPrimaryIntent::finalize:
        runEditorCommand(Command::finalizeChapter);
        break;
    case ChapterPrimaryIntent::extractMemory:
        runEditorCommand(Command::extractChapterMemory);
        break;
    case ChapterPrimaryIntent::prepareNextChapter:
        runEditorCommand(Command::prepareNextChapter);
        break;
    }
}

void ChapterActionBar::runEditorCommand(EditorAssistantCommand command)
{
    runEditorAssistantCommand(m_model, command);
}

void ChapterActionBar::resizeEvent(QResizeEvent *event)
{
    SurfaceFrame::resizeEvent(event);
    // A change of height alone is ignored: the choice depends on width, and switching between one
    // row and two changes the height itself.
    if (event->size().width() != event->oldSize().width())
        arrange();
}

void ChapterActionBar::arrange()
{
    const int titleWidth = m_title->sizeHint().width();
    const int stateWidth = m_state->sizeHint().width();
    ChapterActionBarLayout::Widths widths;
    // Title and state text are stacked, so the wider one counts: 120 and 200 give 200, not 320.
    widths.header = qMax(titleWidth, stateWidth);
    widths.chips = m_chipRow->sizeHint().width();
    widths.primary = m_primary->sizeHint().width();
    widths.menu = m_menuButton->sizeHint().width();
    // Takes off the padding and the border of 1 on both sides: a bar 700 wide with a padding of 8
    // leaves 700 - 16 - 2 = 682.
    const auto arrangement = ChapterActionBarLayout::choose(widths, width() - 2 * m_padding - 2);
    // m_arrangement starts out as wide, so without m_arranged a first result of wide would return
    // here and the bar would get no layout.
    if (m_arranged && arrangement == m_arrangement)
        return;
    m_arranged = true;
    m_arrangement = arrangement;
    // The outer layout stays: this can run inside its own activation (a
    // minimum size it sets resizes the bar), so only the inner one is swapped.
    if (!m_outer)
        m_outer = new QVBoxLayout(this);
    if (m_inner) {
        // removeItem() only detaches the inner layout, so it has to be deleted here. That takes
        // any nested row layouts with it but leaves the widgets alive, and they are added again
        // below.
        m_outer->removeItem(m_inner);
        delete m_inner;
    }
    using S = ChapterActionBarLayout;
    if (arrangement == ChapterActionBarLayout::Arrangement::wide) {
        auto *row = new QHBoxLayout;
        row->setSpacing(S::kSpacing);
        // The header carries the only positive stretch factor in the row, so spare width goes to
        // it and the other items stay at the right edge.
        row->addWidget(m_header, 1, Qt::AlignVCenter);
        row->addStretch(0);
        row->addWidget(m_chipRow, 0, Qt::AlignVCenter);
        row->addWidget(m_primary, 0, Qt::AlignVCenter);
        row->addWidget(m_menuButton, 0, Qt::AlignVCenter);
        m_inner = row;
    } else {
        auto *rows = new QVBoxLayout;
        rows->setSpacing(S::kSpacing);
        auto *first = new QHBoxLayout;
        first->setSpacing(S::kSpacing);
        first->addWidget(m_header, 1, Qt::AlignVCenter);
        first->addStretch(0);
        first->addWidget(m_menuButton, 0, Qt::AlignVCenter);
        auto *second = new QHBoxLayout;
        second->setSpacing(S::kSpacing);
        second->addWidget(m_chipRow, 0, Qt::AlignVCenter);
        // Here the stretch lies between the two items, which keeps the chips at the left and the
        // primary button at the right.
        second->addStretch(1);
        second->addWidget(m_primary, 0, Qt::AlignVCenter);
        rows->addLayout(first);
        rows->addLayout(second);
        m_inner = rows;
    }
    m_outer->addLayout(m_inner);
}
