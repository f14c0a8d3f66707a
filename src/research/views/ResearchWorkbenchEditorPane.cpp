/*
 * Shows one research item as a form and puts each edit into the topic's shared draft or text input
 * at once, leaving storage to the save button. Changes come back through onResearchChanged(),
 * which chooses what to redraw by the property that changed. Setters compare before they write,
 * and the multi-line editors are filled from the topic with their signals blocked, so the loop
 * neither echoes nor moves the writer's cursor. The evidence trail depends on both the draft and
 * the text, so a one-shot timer gathers bursts of edits before it is worked out again.
 */
#include "research/views/ResearchWorkbenchEditorPane.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "app/Json.h"
#include "platform/widgets/EditorFonts.h"
#include "research/ResearchEvidenceTrace.h"
#include "research/ResearchTopic.h"
#include "research/views/ResearchRow.h"
#include "settings/views/NovelSettingsPanel.h"
#include "ui/DesignComponents.h"
#include "ui/SymbolIcons.h"

using namespace Qt::StringLiterals;

namespace {

// Fills the header when it is built and again whenever no saved item is selected.
const QString kUnsavedSubtitle = u"未选择资料 · 当前为未保存草稿"_s;
const QString kBoundaryHelp = u"资料证据边界：这条资料可用于参考、排雷、候选设定和证据引用；确认前不写正文、Story "
                              u"Bible、Memory 或章节顺序。"_s;
// The evidence trail is worked out again at most this often while the writer types.
constexpr int kTrailInterval = 150;

// Only builds the field. The connection to the draft is made at the end of the constructor, once
// all fields exist.
QLineEdit *cardField(const QString &placeholder, const QString &name, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setPlaceholderText(placeholder);
    edit->setObjectName(name);
    return edit;
}

// setText() moves the cursor to the end, so writing back an equal text would throw the writer out
// of the middle of a word. No blocker is needed: setText() does not emit textEdited, the signal
// the fields listen to.
void syncField(QLineEdit *edit, const QString &text)
{
    if (edit->text() != text)
        edit->setText(text);
}

QLabel *heading(const QString &text, QWidget *parent)
{
    return toneLabel(text, ToneColor::primary, 2, true, parent);
}

// A multi-line editor of plain text on the input surface; what is pasted
// into it arrives as plain text.
QPlainTextEdit *plainEditor(const QString &name, int minimumHeight, QWidget *parent)
{
    auto *edit = new QPlainTextEdit(parent);
    edit->setObjectName(name);
    edit->setMinimumHeight(minimumHeight);
    edit->setFrameShape(QFrame::NoFrame);
    edit->document()->setDocumentMargin(10);
    // Tab leads to the next field, so the whole form can be walked with the keyboard.
    edit->setTabChangesFocus(true);
    return edit;
}

// Wraps a widget in a bordered surface and returns the surface for the caller to lay out. The
// widget may come without a parent, as the trail and both editors do, since it is given the
// surface as parent here.
SurfaceFrame *surfaced(QWidget *content, const QColor &fill, QWidget *parent)
{
    auto *surface = new SurfaceFrame(parent);
    surface->setSurface(fill, NORVELLEDesignTokens::sectionRadius, NORVELLEDesignTokens::hairline(), 1, std::nullopt);
    auto *layout = new QVBoxLayout(surface);
    // One pixel on each side keeps the content off the hairline border.
    layout->setContentsMargins(1, 1, 1, 1);
    content->setParent(surface);
    layout->addWidget(content);
    return surface;
}

} // namespace

ResearchWorkbenchEditorPane::ResearchWorkbenchEditorPane(AppModel &model, QWidget *parent)
    : QScrollArea(parent)
    , m_model(model)
{
    setObjectName(u"researchWorkbench.editorPane"_s);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto *content = new QWidget(this);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(14);
    ResearchTopic &research = model.research();

    m_header = new NORVELLESectionHeader(u"资料卡"_s, kUnsavedSubtitle, u"doc.text"_s, content);
    m_header->setObjectName(u"researchWorkbench.editorHeader"_s);
    // Both parts are looked up inside the finished header, the second by its object name. Either
    // lookup gives null when nothing matches, which is why later uses test the pointers first.
    m_icon = m_header->findChild<NORVELLEGlassIconTile *>();
    m_subtitle = m_header->findChild<QLabel *>(u"sectionSubtitle"_s);
    column->addWidget(m_header);

    auto *boundary = new QWidget(content);
    auto *boundaryRow = new QHBoxLayout(boundary);
    boundaryRow->setContentsMargins(0, 0, 0, 0);
    boundaryRow->setSpacing(6);
    boundaryRow->addWidget(symbolLabel(u"quote.bubble"_s, ToneColor::secondary, 12, boundary), 0, Qt::AlignTop);
    m_boundary = toneLabel(QString(), ToneColor::secondary, -1, false, boundary, u"researchWorkbench.evidenceLine"_s);
    m_boundary->setWordWrap(true);
    boundaryRow->addWidget(m_boundary, 1);
    boundary->setToolTip(kBoundaryHelp);
    column->addWidget(boundary);

    m_title = cardField(u"资料标题"_s, u"researchWorkbench.title"_s, content);
    column->addWidget(m_title);

    m_pickers = new NORVELLEAdaptiveButtonGroup(12, content);
    m_type = new QComboBox(m_pickers);
    m_type->setObjectName(u"researchWorkbench.sourceType"_s);
    m_type->setToolTip(u"类型"_s);
    // Each entry carries its enum value as data. Both directions go through that value, so the
    // order of the entries has no meaning for the draft.
    for (const ResearchSourceType type : allCases<ResearchSourceType>())
        m_type->addItem(symbolIcon(researchSourceSymbol(type)), rawValue(type), int(type));
    m_status = new QComboBox(m_pickers);
    m_status->setObjectName(u"researchWorkbench.status"_s);
    m_status->setToolTip(u"状态"_s);
    for (const ResearchStatus status : allCases<ResearchStatus>())
        m_status->addItem(symbolIcon(researchStatusSymbol(status)), rawValue(status), int(status));
    m_pickers->addControl(m_type);
    m_pickers->addControl(m_status);
    column->addWidget(m_pickers);

    m_tags = cardField(u"标签：人物、时代、医学、制度、氛围..."_s, u"researchWorkbench.tags"_s, content);
    m_chapter = cardField(u"关联章节或设定"_s, u"researchWorkbench.relatedChapter"_s, content);
    m_settings = cardField(u"关联设定条目"_s, u"researchWorkbench.relatedSettings"_s, content);
    column->addWidget(m_tags);
    column->addWidget(m_chapter);
    column->addWidget(m_settings);

    auto *suggestion = new QWidget(content);
    auto *suggestionColumn = new QVBoxLayout(suggestion);
    suggestionColumn->setContentsMargins(0, 0, 0, 0);
    suggestionColumn->setSpacing(4);
    m_suggestion = toneLabel(QString(), ToneColor::secondary, 1, false, suggestion, u"researchWorkbench.suggestion"_s);
    m_reason = toneLabel(QString(), ToneColor::secondary, 0, false, suggestion, u"researchWorkbench.suggestionReason"_s);
    m_reason->setWordWrap(true);
    suggestionColumn->addWidget(m_suggestion);
    suggestionColumn->addWidget(m_reason);
    column->addWidget(suggestion);

    m_summary = cardField(u"一句话摘要"_s, u"researchWorkbench.summary"_s, content);
    column->addWidget(m_summary);

    m_trail = toneLabel(QString(), ToneColor::secondary, 0, false, nullptr, u"researchWorkbench.evidenceTrace"_s);
    m_trail->setWordWrap(true);
    // The trail can be selected and copied but not edited.
    m_trail->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_trail->setContentsMargins(9, 9, 9, 9);
    column->addWidget(surfaced(m_trail, NORVELLEDesignTokens::sectionBackground(), content));

    auto *textGroup = new QVBoxLayout;
    textGroup->setSpacing(6);
    textGroup->addWidget(heading(u"提取文本 / 粘贴资料"_s, content));
    m_text = plainEditor(u"researchWorkbench.extractedText"_s, 260, nullptr);
    // Starts from a copy of the editor's font, so its size is kept and only the families change.
    // They are tried in the order listed.
    QFont serif = m_text->font();
    serif.setFamilies({EditorFonts::cjkSerifFamily(), u"Noto Serif"_s, u"Serif"_s});
    m_text->setFont(serif);
    textGroup->addWidget(surfaced(m_text, NORVELLEDesignTokens::controlBackground(), content));
    column->addLayout(textGroup);

    auto *notesGroup = new QVBoxLayout;
    notesGroup->setSpacing(6);
    notesGroup->addWidget(heading(u"人工备注"_s, content));
    m_notes = plainEditor(u"researchWorkbench.notes"_s, 120, nullptr);
    notesGroup->addWidget(surfaced(m_notes, NORVELLEDesignTokens::controlBackground(), content));
    column->addLayout(notesGroup);

    m_buttons = new NORVELLEAdaptiveButtonGroup(8, content);
    m_save = new QPushButton(u"保存资料卡"_s, m_buttons);
    m_save->setObjectName(u"researchWorkbench.save"_s);
    m_save->setProperty("prominent", true);
    m_save->setAutoDefault(false);
    m_delete = new QPushButton(u"删除"_s, m_buttons);
    m_delete->setObjectName(u"researchWorkbench.delete"_s);
    m_delete->setProperty("destructive", true);
    m_delete->setAutoDefault(false);
    m_buttons->addButton(m_save);
    m_buttons->addButton(m_delete);
    column->addWidget(m_buttons);
    column->addStretch(1);
    // Handed over once the column is complete, because a scroll area wants the layout set before
    // it receives the widget.
    setWidget(content);

    // Each edit goes into the draft at once.
    const auto edits = [&research](QLineEdit *edit, QString ResearchItem::*field) {
        connect(edit, &QLineEdit::textEdited, edit, [&research, field](const QString &text) {
            research.researchDraft.modify([&](ResearchItem &draft) { draft.*field = text; });
        });
    };
    edits(m_title, &ResearchItem::title);
    edits(m_tags, &ResearchItem::tags);
    edits(m_chapter, &ResearchItem::relatedChapter);
    edits(m_settings, &ResearchItem::relatedSettings);
    edits(m_summary, &ResearchItem::oneLineSummary);
    // activated is emitted for a choice made by the user and not for setCurrentIndex(), so
    // refreshDraft() can set the pickers without a blocker.
    connect(m_type, &QComboBox::activated, this, [this, &research](int index) {
        const auto type = ResearchSourceType(m_type->itemData(index).toInt());
        research.researchDraft.modify([type](ResearchItem &draft) { draft.sourceType = type; });
    });
    connect(m_status, &QComboBox::activated, this, [this, &research](int index) {
        const auto status = ResearchStatus(m_status->itemData(index).toInt());
        research.researchDraft.modify([status](ResearchItem &draft) { draft.status = status; });
    });
    // The shown copy is taken before the text is published. The change that follows is compared
    // with that copy in onResearchChanged(); the other way round it would look foreign, and
    // setPlainText() would reset the cursor during typing.
    connect(m_text, &QPlainTextEdit::textChanged, this, [this, &research] {
        m_shownText = m_text->toPlainText();
        research.researchTextInput = m_shownText;
    });
    // The notes have no kept copy. They are compared with the draft itself, so a text that is
    // already there is not published a second time.
    connect(m_notes, &QPlainTextEdit::textChanged, this, [this, &research] {
        const QString notes = m_notes->toPlainText();
        if (notes != research.researchDraft().userNotes)
            research.researchDraft.modify([&notes](ResearchItem &draft) { draft.userNotes = notes; });
    });
    connect(m_save, &QPushButton::clicked, this, [&research] { research.saveResearchDraft(); });
    connect(m_delete, &QPushButton::clicked, this, [&research] { research.deleteSelectedResearchItem(); });

    m_trailTimer = new QTimer(this);
    // Fires once for each start; scheduleTrail() arms it again after the next change.
    m_trailTimer->setSingleShot(true);
    m_trailTimer->setInterval(kTrailInterval);
    connect(m_trailTimer, &QTimer::timeout, this, &ResearchWorkbenchEditorPane::refreshTrail);
    connect(&research, &Topic::changed, this, &ResearchWorkbenchEditorPane::onResearchChanged);

    m_shownText = research.researchTextInput();
    m_text->setPlainText(m_shownText);
    // The pane is filled directly, without waiting for a change. The trail is worked out at once
    // here instead of through the timer, so it is there from the start.
    refreshDraft();
    refreshHeader();
    refreshTrail();
}

ResearchWorkbenchEditorPane::~ResearchWorkbenchEditorPane() = default;

// Properties are told apart by address. Those not named here have no effect on the pane.
void ResearchWorkbenchEditorPane::onResearchChanged(const PublishedBase *property)
{
    ResearchTopic &research = m_model.research();
    // The header belongs to this branch because its icon follows the draft's source type.
    if (property == &research.researchDraft) {
        refreshDraft();
        refreshHeader();
        scheduleTrail();
    } else if (property == &research.researchTextInput) {
        // Compares with the kept copy, which equals the new value when the change came from this
        // editor. Only a text set elsewhere, such as by an extraction, goes on to replace the
        // contents.
        if (research.researchTextInput() != m_shownText) {
            m_shownText = research.researchTextInput();
            // With signals blocked the textChanged handler does not run, so the copy has to be
            // updated by hand, as the line above does.
            const QSignalBlocker quiet(m_text);
            m_text->setPlainText(m_shownText);
        }
        // Outside the comparison on purpose: text typed here changes the trail just as much as
        // text set elsewhere.
        scheduleTrail();
    } else if (property == &research.researchStatus || property == &research.selectedResearchID ||
               property == &research.researchLibrary) {
        // Selection and library decide whether a saved item is selected, and the status supplies
        // the subtitle. None of the three alters the fields.
        refreshHeader();
    }
}

// Copies the draft into the widgets. It runs after every edit made here too, so each step must
// leave a widget alone that already shows the right value.
void ResearchWorkbenchEditorPane::refreshDraft()
{
    const ResearchItem &draft = m_model.research().researchDraft();
    syncField(m_title, draft.title);
    syncField(m_tags, draft.tags);
    syncField(m_chapter, draft.relatedChapter);
    syncField(m_settings, draft.relatedSettings);
    syncField(m_summary, draft.oneLineSummary);
    // findData() turns the enum value back into an entry. It gives -1 for a value without one,
    // which leaves the picker with no choice shown.
    m_type->setCurrentIndex(m_type->findData(int(draft.sourceType)));
    m_status->setCurrentIndex(m_status->findData(int(draft.status)));
    // Same rule as for the text: setPlainText() would lose cursor and undo history, so it runs
    // only for notes that really differ, and unheard.
    if (m_notes->toPlainText() != draft.userNotes) {
        const QSignalBlocker quiet(m_notes);
        m_notes->setPlainText(draft.userNotes);
    }
    const QString boundary = researchEvidenceBoundaryLine(draft);
    if (m_boundary->text() != boundary)
        m_boundary->setText(boundary);

    // Without a suggested kind a general symbol and sentence stand in, so the line keeps its place
    // in the form.
    const QString symbol =
        draft.suggestedSettingKind ? novelSettingKindSymbol(*draft.suggestedSettingKind) : u"lightbulb"_s;
    const QString text =
        draft.suggestedSettingKind ? u"建议归档："_s + rawValue(*draft.suggestedSettingKind) : u"暂未生成归档建议"_s;
    // Tone and weight depend only on whether a kind is set, and the wording changes with that too.
    // Comparing text and symbol therefore also tells when the style has to be set again.
    if (m_suggestion->text() != text || m_suggestion->property("symbol").toString() != symbol) {
        m_suggestion->setText(text);
        m_suggestion->setProperty("symbol", symbol);
        styleText(m_suggestion, draft.suggestedSettingKind ? ToneColor::primary : ToneColor::secondary, 1,
                  draft.suggestedSettingKind.has_value());
    }
    // The reason as stored: one of blanks is still shown.
    m_reason->setText(draft.suggestedSettingReason);
    // A stored reason is hidden while no kind is suggested, since it would explain nothing.
    m_reason->setVisible(draft.suggestedSettingKind && !draft.suggestedSettingReason.isEmpty());
}

// Reads the selection, the status and the draft's type, so it is called for changes of each of
// them.
void ResearchWorkbenchEditorPane::refreshHeader()
{
    ResearchTopic &research = m_model.research();
    const bool saved = research.selectedResearchItem().has_value();
    // The topic's status appears only for a saved item; an unsaved draft always shows the fixed
    // sentence, whatever the status says.
    const QString subtitle = saved ? research.researchStatus() : kUnsavedSubtitle;
    if (m_subtitle && m_subtitle->text() != subtitle)
        m_subtitle->setText(subtitle);
    const QString symbol = researchSourceSymbol(research.researchDraft().sourceType);
    if (m_icon && m_icon->systemImage() != symbol)
        m_icon->setSystemImage(symbol);
    // Deleting acts on the selected stored item, so a draft alone does not enable it.
    m_delete->setEnabled(saved);
    m_delete->setToolTip(saved ? u"删除当前资料卡和本地附件副本"_s : u"没有选中的已保存资料卡"_s);
}

// A running timer is left alone, which caps the delay instead of waiting for a pause. Edits at 0,
// 60 and 140 ms give one update at about 150 ms; restarting at each edit would move it to 290 and,
// under steady typing, put it off for as long as the typing lasts.
void ResearchWorkbenchEditorPane::scheduleTrail()
{
    if (!m_trailTimer->isActive())
        m_trailTimer->start();
}

// Reads draft and text when the timer fires, not when it was started, so one run covers all edits
// made in between.
void ResearchWorkbenchEditorPane::refreshTrail()
{
    const ResearchTopic &research = m_model.research();
    const QString trail = research.researchEvidenceTrailBlock(research.researchDraft(), research.researchTextInput());
    if (m_trail->text() != trail)
        m_trail->setText(trail);
}

// Empty when the header has no subtitle label to ask.
QString ResearchWorkbenchEditorPane::subtitle() const
{
    return m_subtitle ? m_subtitle->text() : QString();
}

// The name of the icon in the header, or empty when the header has no icon tile.
QString ResearchWorkbenchEditorPane::headerSymbol() const
{
    return m_icon ? m_icon->systemImage() : QString();
}
