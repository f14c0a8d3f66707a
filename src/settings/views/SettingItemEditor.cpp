/*
 * Edits the topic's draft item through a table of bindings, each joining one control to a function
 * that reads its text from the item and one that writes it back. Typing runs edit(), which
 * publishes a changed copy of the draft; the topic's signal then brings showDraft(), which updates
 * the other controls. m_applying and m_editing keep that round trip from writing back or
 * disturbing the control in use. Fields that depend on the kind sit on stacked pages, which all
 * exist from the start; showKind() only switches between them.
 */
#include "settings/views/SettingItemEditor.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "settings/NovelSettingsTopic.h"
#include "settings/SettingItemText.h"
#include "settings/views/StoryBibleViewParts.h"
#include "ui/AdaptiveGridLayout.h"
#include "ui/DesignComponents.h"

using namespace Qt::StringLiterals;

namespace {

// The pages of the kind blocks; the three plot-line kinds share one.
enum class KindBlock { characters, relationships, foreshadows, plotLines, world };

// Has no default label, so compilers that check enum switches can report a newly added kind. The
// return after the switch covers values outside the enumerators.
KindBlock blockOf(NovelSettingKind kind)
{
    switch (kind) {
    case NovelSettingKind::characters:
        return KindBlock::characters;
    case NovelSettingKind::relationships:
        return KindBlock::relationships;
    case NovelSettingKind::foreshadows:
        return KindBlock::foreshadows;
    case NovelSettingKind::mainArcs:
    case NovelSettingKind::subArcs:
    case NovelSettingKind::timeline:
        return KindBlock::plotLines;
    case NovelSettingKind::world:
        return KindBlock::world;
    }
    return KindBlock::characters;
}

// Expects a QLineEdit or a QPlainTextEdit; the second cast is unchecked. A third type of control
// needs its own branch here and in showText().
QString controlText(const QWidget *control)
{
    if (const auto *line = qobject_cast<const QLineEdit *>(control))
        return line->text();
    return static_cast<const QPlainTextEdit *>(control)->toPlainText();
}

// Leaves the control alone when the text already matches, because setting it again would move the
// cursor and clear the undo history.
void showText(QWidget *control, const QString &text)
{
    if (controlText(control) == text)
        return;
    if (auto *line = qobject_cast<QLineEdit *>(control))
        line->setText(text);
    else
        static_cast<QPlainTextEdit *>(control)->setPlainText(text);
}

} // namespace

// Each helper that creates a field also appends its binding, so after the layout is built
// m_bindings covers the whole form. The topic is connected after that, and the last two calls
// bring in the current kind and draft.
SettingItemEditor::SettingItemEditor(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(u"settingItemEditor"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(toneLabel(u"当前条目"_s, ToneColor::primary, 1, true, this, u"editorHeading"_s));

    m_trust = storybible::plainLabel(QString(), ToneColor::secondary, -1, false, this, u"draftTrustLine"_s);
    // Two lines at most, and always their room: the line follows every
    // keystroke in the name, and a label that grew or shrank a line would
    // move the whole page below it.
    m_trust->setFixedHeight(2 * m_trust->fontMetrics().lineSpacing() + 2);
    // The label's height is fixed at two lines, so a one-line text must sit at the top to stay
    // level with its icon.
    m_trust->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // A long unbroken word in the name must not widen the page.
    m_trust->setMinimumWidth(1);
    QWidget *trustRow = storybible::withSymbol(u"checkmark.seal"_s, ToneColor::secondary, m_trust, this);
    trustRow->setToolTip(u"当前条目信任状态：保存后才进入 Story Bible；可信来源建议指向正文、主纲、交接或已确认本书记忆。"_s);
    layout->addWidget(trustRow);

    using I = NovelSettingItem;
    layout->addWidget(singleLine(this, u"名称"_s, &I::title));
    layout->addWidget(singleLine(this, u"一句话定位"_s, &I::subtitle));
    auto *grid = new QWidget(this);
    auto *gridLayout = new AdaptiveGridLayout(120, 8, grid);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    gridLayout->addWidget(singleLine(grid, u"状态"_s, &I::status));
    gridLayout->addWidget(singleLine(grid, u"关联"_s, &I::links));
    gridLayout->addWidget(singleLine(grid, u"启动/首次"_s, &I::startChapter));
    gridLayout->addWidget(singleLine(grid, u"回收/结束"_s, &I::endChapter));
    layout->addWidget(grid);
    layout->addWidget(multiLine(this, u"摘要"_s, &I::summary));
    layout->addWidget(multiLine(this, u"备注 / 风险"_s, &I::notes));

    m_blocks = new QStackedWidget(this);
    m_blocks->setObjectName(u"kindBlocks"_s);
    QWidget *p = m_blocks;
    // Pages must be added in the order of KindBlock, since showKind() uses the enum value as the
    // index. The controls start as children of m_blocks and are moved to their page by block().
    // The braces are evaluated from left to right, so bindings are recorded in the order shown.
    m_blocks->addWidget(block({
        lineList(p, u"别名（每行一个）"_s, &I::aliases),
        singleLine(p, u"身份 / 职业 / 阵营"_s, &I::identity),
        singleLine(p, u"世界观"_s, &I::worldview),
        singleLine(p, u"价值观"_s, &I::values),
        singleLine(p, u"目标"_s, &I::desire),
        singleLine(p, u"恐惧"_s, &I::fear),
        singleLine(p, u"缺点 / 软肋"_s, &I::weakness),
        singleLine(p, u"习惯 / 口头禅"_s, &I::habit),
        singleLine(p, u"应激反应"_s, &I::stressResponse),
        singleLine(p, u"当前状态"_s, &I::currentState),
        historyLines(p, u"成长 / 状态历史（每行：章节 | 状态摘要）"_s),
        multiLine(p, u"成长经历 / 历史烙印"_s, &I::backgroundDetail),
    }));
    m_blocks->addWidget(block({
        singleLine(p, u"人物 A"_s, &I::fromCharacter),
        singleLine(p, u"人物 B"_s, &I::toCharacter),
        singleLine(p, u"关系类型"_s, &I::relationType),
        singleLine(p, u"表面状态"_s, &I::publicState),
        singleLine(p, u"私下张力"_s, &I::privateTension),
        singleLine(p, u"最近变化章节"_s, &I::updatedInChapter),
        multiLine(p, u"关系历史"_s, &I::relationHistory),
    }));
    m_blocks->addWidget(block({
        // The model's value ("desire") shows as its label ("欲望"); a label typed is stored as its value.
        singleLine(
            p, u"钩子类型"_s, [](const I &item) { return hookTypeText(item.hookType); },
            [](I &item, const QString &text) { item.hookType = applyHookTypeText(text); }),
        singleLine(p, u"最近提及章节"_s, &I::lastMentionedIn),
        singleLine(p, u"回收目标"_s, &I::payoffTarget),
        multiLine(p, u"种子文本"_s, &I::seedText),
        multiLine(p, u"回收说明"_s, &I::resolutionNote),
    }));
    // The members desire, fear and currentState are also bound on the character page, under partly
    // different labels. Both controls edit the same value, and text entered for one kind appears
    // under the other.
    m_blocks->addWidget(block({
        lineList(p, u"参与人物（每行一个）"_s, &I::participants),
        singleLine(p, u"目标 / 当前推进"_s, &I::desire),
        singleLine(p, u"风险 / 代价"_s, &I::fear),
        singleLine(p, u"当前状态"_s, &I::currentState),
        singleLine(p, u"起因"_s, &I::cause),
        singleLine(p, u"结果"_s, &I::outcome),
        singleLine(p, u"后续约束"_s, &I::downstreamConstraint),
    }));
    m_blocks->addWidget(block({
        singleLine(p, u"设定类型（地点 / 组织 / 制度 / 技术 / 物件 / 世界规则）"_s, &I::entityKind),
        singleLine(p, u"边界 / 使用条件"_s, &I::boundary),
        singleLine(p, u"代价 / 成本 / 副作用"_s, &I::cost),
        singleLine(p, u"禁忌 / 红线"_s, &I::taboo),
        lineList(p, u"受影响人物（每行一个）"_s, &I::affectedCharacters),
        singleLine(p, u"当前可信来源"_s, &I::sourceOfTruth),
    }));
    layout->addWidget(m_blocks);

    connect(&m_model.novelSettings(), &Topic::changed, this, &SettingItemEditor::onSettingsChanged);
    showKind();
    showDraft();
}

// Finds a control by its label among those on the current page. "当前状态" exists on both the
// character and the plot-line page, and the visibility test picks the right one. isVisibleTo()
// also works before the editor itself is shown. The result is null when the label is unknown or
// belongs to another page.
QWidget *SettingItemEditor::field(const QString &label) const
{
    for (const Binding &binding : m_bindings) {
        if (binding.label == label && binding.control->isVisibleTo(this))
            return binding.control;
    }
    return nullptr;
}

// Shorthand for a field that is a plain string: the member pointer is turned into the read and
// write functions.
QLineEdit *SettingItemEditor::singleLine(QWidget *parent, const QString &label, QString NovelSettingItem::*member)
{
    return singleLine(
        parent, label, [member](const NovelSettingItem &item) { return item.*member; },
        [member](NovelSettingItem &item, const QString &text) { item.*member = text; });
}

QLineEdit *SettingItemEditor::singleLine(QWidget *parent, const QString &label,
                                         std::function<QString(const NovelSettingItem &)> read,
                                         std::function<void(NovelSettingItem &, const QString &)> write)
{
    auto *line = new QLineEdit(parent);
    line->setPlaceholderText(label);
    line->setAccessibleName(label);
    line->setClearButtonEnabled(false);
    Binding binding{line, label, std::move(read), std::move(write), false};
    // textEdited is emitted for the user's input but not for setText(), so no m_applying check is
    // needed here. The lambda holds its own copy of the binding, because references into
    // m_bindings would not survive the list growing.
    connect(line, &QLineEdit::textEdited, this, [this, binding](const QString &text) { edit(binding, text); });
    m_bindings.append(binding);
    return line;
}

// The text is stored exactly as typed, so there is nothing to render again when the focus leaves.
QWidget *SettingItemEditor::multiLine(QWidget *parent, const QString &label, QString NovelSettingItem::*member)
{
    return textBox(
        parent, label, 76, [member](const NovelSettingItem &item) { return item.*member; },
        [member](NovelSettingItem &item, const QString &text) { item.*member = text; }, false);
}

// The list is parsed anew at each keystroke while the box keeps the raw text. Only when the focus
// leaves does the box show the stored list.
QWidget *SettingItemEditor::lineList(QWidget *parent, const QString &label, QStringList NovelSettingItem::*member)
{
    return textBox(
        parent, label, 64, [member](const NovelSettingItem &item) { return lineListText(item.*member); },
        [member](NovelSettingItem &item, const QString &text) { item.*member = applyLineListText(text); }, true);
}

// Works like lineList(), but each line is parsed into an entry of the state history, in the form
// "章节 | 状态摘要".
QWidget *SettingItemEditor::historyLines(QWidget *parent, const QString &label)
{
    return textBox(
        parent, label, 76, [](const NovelSettingItem &item) { return stateHistoryText(item.stateHistory); },
        [](NovelSettingItem &item, const QString &text) { item.stateHistory = applyStateHistoryText(text); }, true);
}

// Returns the wrapper holding caption and editor, for use in layouts. The binding refers to the
// inner QPlainTextEdit, so that is what field() returns.
QWidget *SettingItemEditor::textBox(QWidget *parent, const QString &label, int minimumHeight,
                                    std::function<QString(const NovelSettingItem &)> read,
                                    std::function<void(NovelSettingItem &, const QString &)> write,
                                    bool rendersOnFocusOut)
{
    auto *box = new QWidget(parent);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(toneLabel(label, ToneColor::primary, 0, true, box, u"fieldLabel"_s));
    auto *text = new QPlainTextEdit(box);
    text->setAccessibleName(label);
    // Tab would otherwise be inserted as a character and keyboard users could not move on to the
    // next field.
    text->setTabChangesFocus(true);
    // Applied as a fixed height, so longer text scrolls inside the box and the page does not move
    // while typing.
    text->setFixedHeight(minimumHeight);
    layout->addWidget(text);
    Binding binding{text, label, std::move(read), std::move(write), rendersOnFocusOut};
    // Unlike textEdited, this signal also fires for setPlainText(). Without the check, filling the
    // box from the draft would be treated as typing and publish the draft again.
    connect(text, &QPlainTextEdit::textChanged, this, [this, binding, text] {
        if (!m_applying)
            edit(binding, text->toPlainText());
    });
    // Needed only where the text is parsed, since there the stored value can read differently from
    // what was typed.
    if (rendersOnFocusOut)
        text->installEventFilter(this);
    m_bindings.append(binding);
    return box;
}

QWidget *SettingItemEditor::block(const QList<QWidget *> &controls)
{
    auto *page = new QWidget(m_blocks);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    for (QWidget *control : controls) {
        control->setParent(page);
        layout->addWidget(control);
    }
    // The stack is as tall as its tallest page; the stretch takes the spare height on the shorter
    // ones, so their fields are not spread apart.
    layout->addStretch(1);
    return page;
}

// When the focus leaves a parsed box, its text is replaced by the draft's own rendering, so input
// that parsing dropped or changed becomes visible as such. The event is then passed on to the base
// class, and the control still handles its loss of focus.
bool SettingItemEditor::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusOut) {
        for (const Binding &binding : std::as_const(m_bindings)) {
            if (binding.control == watched) {
                m_applying = true;
                showText(binding.control, binding.read(m_model.novelSettings().novelSettingDraft()));
                m_applying = false;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Works on a copy and assigns it whole, so one keystroke makes one change of the property and the
// other fields keep their values.
void SettingItemEditor::edit(const Binding &binding, const QString &text)
{
    NovelSettingsTopic &settings = m_model.novelSettings();
    NovelSettingItem draft = settings.novelSettingDraft();
    binding.write(draft, text);
    // Both must be set before the assignment, because the topic can call back into showDraft()
    // while it is still running. m_editing protects the text being typed and m_applying silences
    // the boxes that showDraft() fills.
    m_applying = true;
    m_editing = binding.control;
    settings.novelSettingDraft = draft;
    m_editing = nullptr;
    m_applying = false;
}

// Compares addresses to find out which property changed; the topic's other properties are ignored.
void SettingItemEditor::onSettingsChanged(const PublishedBase *property)
{
    const NovelSettingsTopic &settings = m_model.novelSettings();
    if (property == &settings.novelSettingDraft) {
        showDraft();
    } else if (property == &settings.selectedNovelSettingKind) {
        showKind();
        // A change of kind need not change the draft, so the trust line is renewed here as well.
        // The fields need no update, as the hidden pages are kept filled.
        m_trust->setText(settings.novelSettingDraftTrustLine());
    }
}

void SettingItemEditor::showDraft()
{
    const NovelSettingsTopic &settings = m_model.novelSettings();
    m_trust->setText(settings.novelSettingDraftTrustLine());
    // The control being typed in keeps its text (a list's new empty line
    // among it); the others, a field shown twice among them, follow the draft.
    const NovelSettingItem &draft = settings.novelSettingDraft();
    // Remembers the earlier value because this also runs inside edit(), where the flag is already
    // true and must stay so afterwards. Called from elsewhere, it goes from false to true and back
    // to false.
    const bool wasApplying = std::exchange(m_applying, true);
    // Covers the hidden pages too, so switching the kind shows current values at once.
    for (const Binding &binding : std::as_const(m_bindings)) {
        if (binding.control != m_editing)
            showText(binding.control, binding.read(draft));
    }
    m_applying = wasApplying;
}

// The enum value is the page index. The kind timeline, for example, maps to plotLines, which is 3,
// the fourth page added in the constructor.
void SettingItemEditor::showKind()
{
    m_blocks->setCurrentIndex(int(blockOf(m_model.novelSettings().selectedNovelSettingKind())));
}
