/*
 * Binds two text editors to the draft texts of the storygraph topic, in both directions. Typing
 * assigns the editor's whole text to the topic, and the topic's changed signal brings replaced
 * texts and the status line back through onStorygraphChanged(). The buttons only call the topic,
 * so their results arrive by the same signal. showDraft() ends the round trip by leaving an editor
 * alone when it already holds the text.
 */
#include "settings/views/StructureGraphDraftsCard.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "settings/views/StoryBibleViewParts.h"
#include "storygraph/StorygraphTopic.h"
#include "ui/DesignComponents.h"

using namespace Qt::StringLiterals;
using storybible::plainLabel;
using storybible::symbolButton;
using storybible::withSymbol;

namespace {

// Tooltip shared by the notice row and both write-back buttons, so the warning about replaced
// entries reads the same in each place.
const QString kProjectionNotice = u"写回关系图或时间线前请确认草稿；写回会重建该类别 Story Bible 条目。"_s;

// Both drafts are line-based texts with separators such as `--` and `|`, so they are edited in a
// fixed-width font.
QPlainTextEdit *draftEditor(const QString &name, QWidget *parent)
{
    auto *editor = new QPlainTextEdit(parent);
    editor->setObjectName(name);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The CJK monospace family is tried first, as the drafts mix Chinese text with ASCII
    // separators; the system's fixed font is the fallback where it is not installed.
    mono.setFamilies({u"Noto Sans Mono CJK SC"_s, mono.family()});
    editor->setFont(mono);
    // Tab moves on to the next control instead of typing a tab, so the keyboard can leave the
    // editor.
    editor->setTabChangesFocus(true);
    editor->setMinimumHeight(150);
    return editor;
}

// Shows `text` unless the editor already holds it, so the writer's own
// keystrokes (which the topic echoes back) leave the cursor alone.
void showDraft(QPlainTextEdit *editor, const QString &text)
{
    // setPlainText() would move the cursor to the start and drop the undo history, so it runs only
    // on a real difference. It also emits textChanged, which sends the new text to the topic once
    // more; by then both sides hold the same text and the exchange stops.
    if (editor->toPlainText() != text)
        editor->setPlainText(text);
}

} // namespace

StructureGraphDraftsCard::StructureGraphDraftsCard(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(u"structureGraphDrafts"_s);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    SurfaceFrame *card = makeSectionCard(this);
    card->setSurface(NORVELLEDesignTokens::canvas(), NORVELLEDesignTokens::sectionRadius,
                     NORVELLEDesignTokens::hairline(), 1, 10);
    outer->addWidget(card);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    auto *header = new QHBoxLayout;
    header->setSpacing(6);
    header->addWidget(symbolLabel(u"point.3.connected.trianglepath.dotted"_s, ToneColor::primary, 14, card), 0,
                      Qt::AlignVCenter);
    header->addWidget(plainLabel(u"结构化可视化草稿"_s, ToneColor::primary, 1, true, card, u"draftsTitle"_s, false), 0,
                      Qt::AlignVCenter);
    header->addStretch(1);
    // Starts empty; the text is set at the end of the constructor and on each later status change.
    m_status = plainLabel(QString(), ToneColor::secondary, -1, false, card, u"structureGraphStatus"_s);
    m_status->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    header->addWidget(m_status, 1, Qt::AlignVCenter);
    layout->addLayout(header);

    layout->addWidget(plainLabel(u"关系图格式：`人物A -- 关系 --> 人物B`。时间线格式：`章节/时间 | 事件 | 摘要`。修改后可一键写回 Story Bible。"_s,
                                 ToneColor::secondary, -1, false, card, u"draftsFormat"_s));
    QWidget *notice = withSymbol(
        u"arrow.triangle.2.circlepath"_s, ToneColor::secondary,
        plainLabel(u"结构化草稿是 Story Bible 的投影视图；关系图/时间线写回会替换对应类别条目，不改正文、Memory 或 Storygraph 缓存。"_s,
                   ToneColor::secondary, -1, false, card, u"draftsNotice"_s),
        card);
    notice->setToolTip(kProjectionNotice);
    layout->addWidget(notice);

    layout->addWidget(plainLabel(u"人物关系图"_s, ToneColor::primary, 0, true, card, QString(), false));
    m_relationships = draftEditor(u"relationshipGraphDraft"_s, card);
    layout->addWidget(m_relationships);
    layout->addWidget(plainLabel(u"时间线"_s, ToneColor::primary, 0, true, card, QString(), false));
    m_timeline = draftEditor(u"timelineDraft"_s, card);
    layout->addWidget(m_timeline);

    auto *buttons = new NORVELLEAdaptiveButtonGroup(8, card);
    buttons->setObjectName(u"structureGraphDraftButtons"_s);
    m_rebuild = symbolButton(u"rebuildDraftsButton"_s, u"从 Story Bible 生成草稿"_s, u"arrow.clockwise"_s, buttons);
    m_writeRelationships =
        symbolButton(u"writeBackRelationshipsButton"_s, u"关系图写回"_s, u"arrow.down.doc"_s, buttons);
    m_writeRelationships->setToolTip(kProjectionNotice);
    m_writeTimeline = symbolButton(u"writeBackTimelineButton"_s, u"时间线写回"_s, u"calendar.badge.clock"_s, buttons);
    m_writeTimeline->setToolTip(kProjectionNotice);
    // The order of this list is the order in which the buttons join the group.
    for (QPushButton *button : {m_rebuild, m_writeRelationships, m_writeTimeline})
        buttons->addButton(button);
    layout->addWidget(buttons);

    // The handlers below capture the topic by reference, so the model must outlive this card.
    StorygraphTopic &storygraph = m_model.storygraph();
    connect(m_rebuild, &QPushButton::clicked, this, [&storygraph] { storygraph.generateStructureGraphDrafts(); });
    connect(m_writeRelationships, &QPushButton::clicked, this,
            [&storygraph] { storygraph.writeBackRelationshipGraphDraft(); });
    connect(m_writeTimeline, &QPushButton::clicked, this, [&storygraph] { storygraph.writeBackTimelineDraft(); });
    // Sends the full text on every edit, so a write-back started right after typing finds the
    // latest draft in the topic.
    connect(m_relationships, &QPlainTextEdit::textChanged, this,
            [this, &storygraph] { storygraph.relationshipGraphDraft = m_relationships->toPlainText(); });
    connect(m_timeline, &QPlainTextEdit::textChanged, this,
            [this, &storygraph] { storygraph.timelineDraft = m_timeline->toPlainText(); });
    connect(&storygraph, &Topic::changed, this, &StructureGraphDraftsCard::onStorygraphChanged);

    // The topic may already hold a status and drafts from before this card existed, and these send
    // no signal, so they are fetched once here. The editors are already connected, so filling one
    // also assigns its text back to the topic.
    m_status->setText(storygraph.structureGraphStatus());
    showDraft(m_relationships, storygraph.relationshipGraphDraft());
    showDraft(m_timeline, storygraph.timelineDraft());
}

// A signal names one property, compared by address, so at most one control is updated. A change to
// the timeline draft, for instance, does not touch the relationship editor or its cursor.
void StructureGraphDraftsCard::onStorygraphChanged(const PublishedBase *property)
{
    const StorygraphTopic &storygraph = m_model.storygraph();
    if (property == &storygraph.structureGraphStatus)
        m_status->setText(storygraph.structureGraphStatus());
    else if (property == &storygraph.relationshipGraphDraft)
        showDraft(m_relationships, storygraph.relationshipGraphDraft());
    else if (property == &storygraph.timelineDraft)
        showDraft(m_timeline, storygraph.timelineDraft());
}
