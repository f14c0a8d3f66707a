/*
 * Builds the Story Bible page and keeps its widgets in step with the novel settings topic. Clicks
 * call the topic's operations and do not touch the widgets; the topic's change signal comes back
 * through onSettingsChanged(), which refreshes the parts concerned. Item rows are made in batches
 * from m_listItems, with m_rows and m_rowIDs holding the same index for the same item. Showing the
 * page schedules the preparation of the structure drafts, and leaving it saves an unsaved setting
 * draft.
 */
#include "settings/views/NovelSettingsPanel.h"

#include <algorithm>
#include <chrono>

#include <QFrame>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "ai/runs/AIRunsTopic.h"
#include "app/AppModel.h"
#include "app/Clock.h"
#include "app/ShellTopic.h"
#include "settings/NovelSettingsTopic.h"
#include "settings/views/SettingItemEditor.h"
#include "settings/views/StoryBibleViewParts.h"
#include "settings/views/StoryBibleCandidateGate.h"
#include "settings/views/StructureGraphDraftsCard.h"
#include "storygraph/StorygraphTopic.h"
#include "ui/AdaptiveGridLayout.h"
#include "ui/DesignComponents.h"

using namespace Qt::StringLiterals;
using storybible::plainLabel;
using storybible::symbolButton;
using storybible::withSymbol;

namespace {

// The follow-up of an appearance waits this long for the page to settle.
constexpr std::chrono::milliseconds kAppearFollowUpDelay{80};
// Rows of the item list made at a time.
constexpr qsizetype kRowBatch = 16;

QColor accentAt(double opacity)
{
    return withOpacity(toneColor(ToneColor::accent), opacity);
}

// A card of the accent colour, as the boundary note and the Codex card have.
SurfaceFrame *accentCard(QWidget *parent, const QString &name)
{
    SurfaceFrame *card = makeSectionCard(parent);
    card->setObjectName(name);
    card->setSurface(accentAt(0.055), NORVELLEDesignTokens::sectionRadius, accentAt(0.15), 1, 10);
    return card;
}

// A button whose face is a card: the click target is the whole card, the
// labels inside only draw.
class CardButton final : public QPushButton
{
public:
    explicit CardButton(QWidget *parent)
        : QPushButton(parent)
        , m_surface(new SurfaceFrame(this))
    {
        setFlat(true);
        // Push buttons inside a dialog are auto-default unless told otherwise, and this page is
        // also embedded in one. Without this line the Enter key could press a card.
        setAutoDefault(false);
        setCursor(Qt::PointingHandCursor);
        auto *outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->addWidget(m_surface);
        m_surface->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    SurfaceFrame *surface() const { return m_surface; }
    // The labels added to the surface let clicks through to the button.
    void finish()
    {
        // findChildren() searches all levels but sees only the widgets that exist now, so finish()
        // has to come after the last label is added to the surface.
        for (QWidget *child : m_surface->findChildren<QWidget *>())
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // The two opacities matter only while highlighted; otherwise the plain row colours are used.
    // The state is also kept as a dynamic property, so it can be read from outside this class.
    void setHighlighted(bool highlighted, double fillOpacity, double borderOpacity)
    {
        setProperty("highlighted", highlighted);
        if (highlighted)
            m_surface->setSurface(accentAt(fillOpacity), NORVELLEDesignTokens::sectionRadius, accentAt(borderOpacity),
                                  1, std::nullopt);
        else
            m_surface->setSurface(NORVELLEDesignTokens::rowBackground(), NORVELLEDesignTokens::sectionRadius,
                                  NORVELLEDesignTokens::hairline(), 1, std::nullopt);
    }
    // The button has no text or icon of its own, so the push button's usual hints would ignore the
    // card. The four overrides take the size from the layout instead, including the height a
    // wrapped subtitle needs at a given width.
    QSize sizeHint() const override { return layout()->sizeHint(); }
    QSize minimumSizeHint() const override { return layout()->minimumSize(); }
    bool hasHeightForWidth() const override { return layout()->hasHeightForWidth(); }
    int heightForWidth(int width) const override { return layout()->totalHeightForWidth(width); }

protected:
    // Left empty so that no button frame is drawn; the surface and the labels are child widgets
    // and paint themselves.
    void paintEvent(QPaintEvent *) override {}

private:
    SurfaceFrame *m_surface;
};

} // namespace

QString novelSettingKindSymbol(NovelSettingKind kind)
{
    // There is no default case, so a compiler can warn when a new kind has no symbol.
    switch (kind) {
    case NovelSettingKind::characters:
        return u"person.2"_s;
    case NovelSettingKind::relationships:
        return u"link"_s;
    case NovelSettingKind::foreshadows:
        return u"pin"_s;
    case NovelSettingKind::mainArcs:
        return u"point.topleft.down.curvedto.point.bottomright.up"_s;
    case NovelSettingKind::subArcs:
        return u"arrow.triangle.branch"_s;
    case NovelSettingKind::timeline:
        return u"calendar"_s;
    case NovelSettingKind::world:
        return u"building.columns"_s;
    }
    // Reached only by a value that matches none of the cases above; the caller then gets a null
    // string as the symbol name.
    return QString();
}

// The parts are added from top to bottom, and the build functions also create the labels, lists
// and buttons that the refresh functions write to. For that reason the first refreshes stand at
// the end, after everything is built. The model is kept by reference and has to outlive the panel.
NovelSettingsPanel::NovelSettingsPanel(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(u"novelSettingsPanel"_s);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    SurfaceFrame *surface = makeSectionCard(this);
    surface->setObjectName(u"novelSettingsSurface"_s);
    outer->addWidget(surface);
    auto *layout = new QVBoxLayout(surface);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    layout->addWidget(new NORVELLESectionHeader(
        u"小说设定"_s, u"人物、关系、埋点、剧情线、时间事件和世界规则都存进项目内 .norvelle，可随项目迁移。"_s,
        u"book.closed"_s, surface));

    SurfaceFrame *boundary = accentCard(surface, u"storyBible.boundaryNote"_s);
    boundary->setToolTip(u"Story Bible / Codex 边界：资料库、AI 提取和 Storygraph 是证据或投影；"
                         u"只有作者确认保存后的条目才作为设定真源。"_s);
    auto *boundaryLayout = new QVBoxLayout(boundary);
    boundaryLayout->setContentsMargins(0, 0, 0, 0);
    boundaryLayout->addWidget(withSymbol(
        u"lock.shield"_s, ToneColor::secondary,
        plainLabel(u"Story Bible 是已确认设定真源；AI 提取、资料摘要和 Storygraph 只能生成候选或投影，确认前不改 canon。"_s,
                   ToneColor::secondary, -1, false, boundary, u"boundaryText"_s),
        boundary));
    layout->addWidget(boundary);

    layout->addWidget(buildCodexCard());
    layout->addWidget(buildCategoryGrid());
    layout->addWidget(buildActions());
    m_status = plainLabel(QString(), ToneColor::secondary, -1, false, surface, u"novelSettingsStatus"_s);
    layout->addWidget(m_status);
    m_gate = new StoryBibleCandidateGate(m_model, surface);
    layout->addWidget(m_gate);
    layout->addWidget(buildItemList());
    auto *divider = new QFrame(surface);
    divider->setObjectName(u"editorDivider"_s);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    layout->addWidget(divider);
    m_editor = new SettingItemEditor(m_model, surface);
    layout->addWidget(m_editor);
    m_drafts = new StructureGraphDraftsCard(m_model, surface);
    layout->addWidget(m_drafts);

    // The timer is only prepared here. refreshExtractButton() starts it while extraction is
    // blocked and stops it once the block is gone.
    m_blockTimer = new QTimer(this);
    m_blockTimer->setInterval(1000);
    connect(m_blockTimer, &QTimer::timeout, this, &NovelSettingsPanel::refreshExtractButton);

    connect(&m_model.novelSettings(), &Topic::changed, this, &NovelSettingsPanel::onSettingsChanged);
    connect(&m_model.aiRuns(), &Topic::changed, this, &NovelSettingsPanel::refreshExtractButton);
    // The signals report later changes only, so each part is filled once by hand. refreshList()
    // also sets the delete button's state, because it ends in refreshSelection().
    refreshSummary();
    refreshKinds();
    refreshList();
    refreshExtractButton();
    m_status->setText(m_model.novelSettings().novelSettingsStatus());
}

// The save has to start here, because once this body has ended the base class destructor can no
// longer reach this class's hideEvent(). If the page was hidden before, the flag is already false
// and nothing is saved a second time.
NovelSettingsPanel::~NovelSettingsPanel()
{
    // A page deleted while shown (the right panel going with it) disappears
    // here; leaving the mode hides the page first.
    if (m_isPanelVisible)
        disappear();
}

// Creates the labels empty. refreshSummary() fills the total, the headline and the detail, and
// refreshKinds() fills the chips.
QWidget *NovelSettingsPanel::buildCodexCard()
{
    SurfaceFrame *card = accentCard(this, u"storyBible.codexTrustSummary"_s);
    card->setToolTip(u"Codex 可信摘要只统计已保存 Story Bible 和待审 AI 候选；资料、Storygraph 和 AI 回答不会自动升格为 canon。"_s);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto *top = new QHBoxLayout;
    top->setSpacing(6);
    top->addWidget(symbolLabel(u"checkmark.seal"_s, ToneColor::accent, 14, card));
    top->addWidget(toneLabel(u"Codex 可信摘要"_s, ToneColor::accent, 0, true, card, u"codexTitle"_s));
    top->addStretch(1);
    m_totalCount = toneLabel(QString(), ToneColor::secondary, 0, true, card, u"codexTotal"_s);
    top->addWidget(m_totalCount);
    layout->addLayout(top);
    m_headline = plainLabel(QString(), ToneColor::primary, 0, true, card, u"codexHeadline"_s);
    layout->addWidget(m_headline);
    m_detail = plainLabel(QString(), ToneColor::secondary, -1, false, card, u"codexDetail"_s);
    layout->addWidget(m_detail);
    auto *chips = new QWidget(card);
    chips->setObjectName(u"kindChips"_s);
    auto *grid = new AdaptiveGridLayout(96, 6, chips);
    grid->setContentsMargins(0, 0, 0, 0);
    // One frame, symbol and text are appended per kind in the order of allCases(). refreshKinds()
    // relies on that order, as it reaches all three lists with the index of the kind.
    for (NovelSettingKind kind : allCases<NovelSettingKind>()) {
        auto *chip = new SurfaceFrame(chips);
        chip->setObjectName(u"kindChip_"_s + rawValue(kind));
        auto *row = new QHBoxLayout(chip);
        row->setContentsMargins(8, 3, 8, 3);
        row->setSpacing(4);
        QLabel *symbol = symbolLabel(novelSettingKindSymbol(kind), ToneColor::secondary, 14, chip);
        symbol->setAlignment(Qt::AlignCenter);
        row->addWidget(symbol);
        QLabel *text = toneLabel(QString(), ToneColor::secondary, -1, true, chip, u"kindChipText"_s);
        row->addWidget(text, 1);
        grid->addWidget(chip);
        m_chipFrames.append(chip);
        m_chipSymbols.append(symbol);
        m_chips.append(text);
    }
    layout->addWidget(chips);
    return card;
}

QWidget *NovelSettingsPanel::buildCategoryGrid()
{
    auto *box = new QWidget(this);
    box->setObjectName(u"kindGrid"_s);
    auto *grid = new AdaptiveGridLayout(88, 8, box);
    grid->setContentsMargins(0, 0, 0, 0);
    for (NovelSettingKind kind : allCases<NovelSettingKind>()) {
        auto *button = new CardButton(box);
        button->setObjectName(u"kindButton_"_s + rawValue(kind));
        button->setProperty("symbol", novelSettingKindSymbol(kind));
        // The visible name is a label inside the card and not the button's own text, so assistive
        // tools need the name set here.
        button->setAccessibleName(rawValue(kind));
        auto *row = new QHBoxLayout(button->surface());
        row->setContentsMargins(8, 6, 8, 6);
        row->setSpacing(5);
        row->addStretch(1);
        QLabel *symbol = symbolLabel(novelSettingKindSymbol(kind), ToneColor::primary, 14, button->surface());
        symbol->setAlignment(Qt::AlignCenter);
        row->addWidget(symbol);
        row->addWidget(toneLabel(rawValue(kind), ToneColor::primary, 0, true, button->surface(), u"kindLabel"_s));
        row->addStretch(1);
        button->finish();
        button->setMinimumHeight(34);
        // The kind is captured by value, so each button keeps its own. The click only changes the
        // topic's selected kind; the highlight and the list follow from the change signal.
        connect(button, &QPushButton::clicked, this,
                [this, kind] { m_model.novelSettings().selectNovelSettingKind(kind); });
        grid->addWidget(button);
        // Appended in the order of allCases(), since refreshKinds() pairs button i with kind i.
        m_kindButtons.append(button);
    }
    return box;
}

// The lambdas capture the topic itself through the reference, not the local name, so they stay
// valid after this function returns. Of the four buttons only two change their enabled state:
// refreshExtractButton() sets the extract button and refreshSelection() the delete button.
QWidget *NovelSettingsPanel::buildActions()
{
    auto *group = new NORVELLEAdaptiveButtonGroup(8, this);
    group->setObjectName(u"novelSettingsActions"_s);
    NovelSettingsTopic &settings = m_model.novelSettings();
    m_extract = symbolButton(u"extractSettingsButton"_s, u"AI 提取"_s, u"sparkles"_s, group);
    connect(m_extract, &QPushButton::clicked, this, [&settings] { settings.extractNovelSettings(); });
    m_add = symbolButton(u"addSettingButton"_s, u"新增"_s, u"plus"_s, group);
    connect(m_add, &QPushButton::clicked, this, [&settings] { settings.addNovelSetting(); });
    m_save = symbolButton(u"saveSettingButton"_s, u"保存"_s, u"square.and.arrow.down"_s, group);
    connect(m_save, &QPushButton::clicked, this, [&settings] { settings.saveNovelSettingDraft(); });
    m_delete = symbolButton(u"deleteSettingButton"_s, QString(), u"trash"_s, group);
    m_delete->setProperty("role", u"destructive"_s);
    // This button shows a symbol without text, so its meaning has to be given as an accessible
    // name.
    m_delete->setAccessibleName(u"删除"_s);
    connect(m_delete, &QPushButton::clicked, this, [&settings] { settings.deleteSelectedNovelSetting(); });
    for (QPushButton *button : {m_extract, m_add, m_save, m_delete})
        group->addButton(button);
    return group;
}

QWidget *NovelSettingsPanel::buildItemList()
{
    auto *box = new QWidget(this);
    box->setObjectName(u"itemList"_s);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto *heading = new QHBoxLayout;
    m_listTitle = toneLabel(QString(), ToneColor::primary, 1, true, box, u"listTitle"_s);
    heading->addWidget(m_listTitle, 0, Qt::AlignVCenter);
    heading->addStretch(1);
    m_listCount = toneLabel(QString(), ToneColor::secondary, -1, false, box, u"listCount"_s);
    heading->addWidget(m_listCount, 0, Qt::AlignVCenter);
    layout->addLayout(heading);

    m_listScroll = new QScrollArea(box);
    m_listScroll->setObjectName(u"itemRows"_s);
    // The holder follows the width of the viewport. Together with the horizontal bar switched off
    // below, this makes rows fit the width instead of scrolling sideways.
    m_listScroll->setWidgetResizable(true);
    m_listScroll->setFrameShape(QFrame::NoFrame);
    m_listScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_listScroll->setMinimumHeight(120);
    m_listScroll->setMaximumHeight(190);
    m_rowsHolder = new QWidget(m_listScroll);
    m_rowsLayout = new QVBoxLayout(m_rowsHolder);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(6);
    // The stretch stays the last entry of the layout and keeps a few rows at the top. appendRows()
    // inserts before it and counts on its being there.
    m_rowsLayout->addStretch(1);
    m_listScroll->setWidget(m_rowsHolder);
    connect(m_listScroll->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &NovelSettingsPanel::appendRowsNearTheEnd);
    layout->addWidget(m_listScroll);

    // Shares the box with the scroll area; refreshList() shows exactly one of the two, depending
    // on whether the selected kind has items.
    m_emptyList = makeSectionCard(box);
    m_emptyList->setObjectName(u"emptyItemList"_s);
    m_emptyList->setSurface(NORVELLEDesignTokens::paper(), NORVELLEDesignTokens::fieldRadius,
                            NORVELLEDesignTokens::hairline(), 1, 10);
    auto *emptyLayout = new QVBoxLayout(m_emptyList);
    emptyLayout->setContentsMargins(0, 0, 0, 0);
    emptyLayout->addWidget(plainLabel(u"暂无条目。可以手动新增，也可以让 AI 从总纲或当前章提取。"_s, ToneColor::secondary,
                                   0, false, m_emptyList, u"emptyItemText"_s));
    layout->addWidget(m_emptyList);
    return box;
}

// A window restored from its minimised state shows its widgets again. hideEvent() left the flag
// set in that case, so appear() is not run a second time.
void NovelSettingsPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_isPanelVisible)
        appear();
}

// Hiding a parent, as when another page is chosen or a dialog closes, sends this event too and is
// not spontaneous. The draft is therefore saved in those cases as well.
void NovelSettingsPanel::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A minimised window hides its widgets too; that is no leaving of the page.
    if (!event->spontaneous() && m_isPanelVisible)
        disappear();
}

void NovelSettingsPanel::appear()
{
    m_isPanelVisible = true;
    // The callback runs later, when the panel may be deleted or hidden. The guarded pointer is
    // tested first, then the flag, and only then are the drafts requested; the signal is sent only
    // if that request returns true.
    QPointer<NovelSettingsPanel> self(this);
    m_model.shell().scheduleAfterWorkspaceTransition(false, kAppearFollowUpDelay, [self] {
        if (self && self->m_isPanelVisible && self->m_model.storygraph().ensureStructureGraphDrafts())
            Q_EMIT self->structureDraftsPrepared();
    });
}

void NovelSettingsPanel::disappear()
{
    // Cleared before the save, so that the destructor of a page already hidden does not run the
    // same steps again.
    m_isPanelVisible = false;
    NovelSettingsTopic &settings = m_model.novelSettings();
    // Saving only when the draft has unsaved changes means that just opening and leaving the page
    // starts no save.
    if (settings.hasUnsavedNovelSettingDraft())
        settings.saveNovelSettingDraft();
}

// The property's address tells what changed: `settings.novelSettingsStatus` is the property object
// and `settings.novelSettingsStatus()` its value. Properties not tested here, such as
// novelSettingDraft, redraw nothing in this class.
void NovelSettingsPanel::onSettingsChanged(const PublishedBase *property)
{
    NovelSettingsTopic &settings = m_model.novelSettings();
    if (property == &settings.novelSettingsStatus) {
        m_status->setText(settings.novelSettingsStatus());
    } else if (property == &settings.novelSettings) {
        refreshSummary();
        refreshKinds();
        refreshList();
    } else if (property == &settings.selectedNovelSettingKind) {
        // The rows belong to one kind, so another kind means a new list, and the highlight moves
        // to another chip and button.
        refreshSummary();
        refreshKinds();
        refreshList();
    } else if (property == &settings.selectedNovelSettingID) {
        // The rows are kept and only their highlights change, so a click does not throw the list
        // back to its top.
        refreshSelection();
    } else if (property == &settings.pendingNovelSettingExtractions ||
               property == &settings.pendingNovelSettingExtractionKind) {
        refreshSummary();
    }
}

void NovelSettingsPanel::refreshSummary()
{
    const NovelSettingsTopic &settings = m_model.novelSettings();
    // This total covers all kinds, while the count beside the list title covers the selected kind
    // only.
    m_totalCount->setText(QString::number(settings.novelSettings().items.size()) + u" 条"_s);
    m_headline->setText(settings.storyBibleCodexSummaryLine());
    m_detail->setText(settings.storyBibleGuardText());
}

void NovelSettingsPanel::refreshKinds()
{
    const NovelSettingsTopic &settings = m_model.novelSettings();
    const QList<NovelSettingKind> kinds = allCases<NovelSettingKind>();
    QList<qsizetype> counts(kinds.size(), 0);
    // One pass counts all kinds. The enum value is used as the index, so the values have to run
    // from 0 in the order allCases() gives. Two items whose kind has the value 1 make counts.at(1)
    // equal 2, and chip 1 then shows its name followed by 2.
    for (const NovelSettingItem &item : settings.novelSettings().items)
        ++counts[qsizetype(item.kind)];
    const NovelSettingKind selected = settings.selectedNovelSettingKind();
    for (qsizetype i = 0; i < kinds.size(); ++i) {
        const NovelSettingKind kind = kinds.at(i);
        const QString note = settings.novelSettingKindCoverageLine(kind);
        const bool isSelected = kind == selected;
        const ToneColor tone = isSelected ? ToneColor::accent : ToneColor::secondary;
        QLabel *chip = m_chips.at(i);
        chip->setText(rawValue(kind) + u' ' + QString::number(counts.at(i)));
        styleText(chip, tone, -1, true);
        // The colour is part of the pixmap, so the symbol has to be drawn anew whenever the tone
        // changes.
        m_chipSymbols.at(i)->setPixmap(symbolIcon(novelSettingKindSymbol(kind), toneColor(tone)).pixmap(10, 10));
        SurfaceFrame *frame = m_chipFrames.at(i);
        frame->setProperty("selected", isSelected);
        frame->setToolTip(note);
        frame->setSurface(withOpacity(toneColor(tone), 0.055), 10, Qt::transparent, 0, std::nullopt);
        // The cast holds because buildCategoryGrid() puts nothing but CardButton objects into this
        // list.
        auto *button = static_cast<CardButton *>(m_kindButtons.at(i));
        button->setToolTip(note);
        button->setHighlighted(isSelected, 0.1, 0.45);
    }
}

void NovelSettingsPanel::refreshList()
{
    NovelSettingsTopic &settings = m_model.novelSettings();
    const NovelSettingKind kind = settings.selectedNovelSettingKind();
    // The items are kept as the list the rows are made from, because later batches must continue
    // the same order. Any change of the items or the kind comes through here and starts the rows
    // afresh.
    m_listItems = settings.novelSettingItemsOfKind(kind);
    m_listTitle->setText(rawValue(kind));
    m_listCount->setText(QString::number(m_listItems.size()) + u" 条"_s);
    m_listScroll->setVisible(!m_listItems.isEmpty());
    m_emptyList->setVisible(m_listItems.isEmpty());

    // Deleting a row also takes it out of m_rowsLayout, so only the stretch is left there.
    for (QPushButton *row : std::as_const(m_rows))
        delete row;
    // appendRows() takes the size of m_rows as the index of the next item. Both lists have to be
    // emptied together, or the new list would start in the middle.
    m_rows.clear();
    m_rowIDs.clear();
    // This can emit valueChanged and so run appendRowsNearTheEnd(). The lists are already cleared,
    // so a batch made there begins with row 0, and the call below carries on from wherever it
    // ended.
    m_listScroll->verticalScrollBar()->setValue(0);
    appendRows();
}

void NovelSettingsPanel::appendRows()
{
    // A kind of a long book holds hundreds of items and the list shows a
    // handful: rows are made a batch at a time, the next when the list is
    // scrolled near its end (or the selected item lies beyond the made ones).
    const qsizetype end = std::min(m_listItems.size(), m_rows.size() + kRowBatch);
    // Continues where the last batch ended. With 40 items, three calls make rows 0 to 15, 16 to 31
    // and 32 to 39; a further call finds 40 rows and makes none.
    for (qsizetype i = m_rows.size(); i < end; ++i) {
        const NovelSettingItem &item = m_listItems.at(i);
        auto *row = new CardButton(m_rowsHolder);
        row->setObjectName(u"settingRow"_s);
        row->setProperty("itemID", item.id);
        auto *layout = new QVBoxLayout(row->surface());
        layout->setContentsMargins(10, 8, 10, 8);
        layout->setSpacing(3);
        auto *top = new QHBoxLayout;
        QLabel *title = toneLabel(item.title, ToneColor::primary, 0, true, row->surface(), u"rowTitle"_s);
        // A label otherwise guesses the format, and a title containing tags would be shown as
        // formatted text. The status below is treated the same way.
        title->setTextFormat(Qt::PlainText);
        top->addWidget(title, 1);
        QLabel *status = toneLabel(item.status, ToneColor::secondary, -1, false, row->surface(), u"rowStatus"_s);
        status->setTextFormat(Qt::PlainText);
        top->addWidget(status);
        layout->addLayout(top);
        if (!item.subtitle.isEmpty())
            layout->addWidget(plainLabel(item.subtitle, ToneColor::secondary, -1, false, row->surface(), u"rowSubtitle"_s));
        row->finish();
        // Copied because `item` refers into m_listItems, which refreshList() replaces while the
        // connection may still exist.
        const QString id = item.id;
        connect(row, &QPushButton::clicked, this, [this, id] {
            NovelSettingsTopic &topic = m_model.novelSettings();
            // The item is looked up again by its ID, so the topic gets its present state and not
            // the copy the row was made from. An ID that no longer exists does nothing.
            const QList<NovelSettingItem> found = topic.novelSettingItemsWithIDs({id});
            if (!found.isEmpty())
                topic.selectNovelSetting(found.first());
        });
        // The position before the last entry keeps the stretch at the end and the rows in item
        // order.
        m_rowsLayout->insertWidget(m_rowsLayout->count() - 1, row);
        m_rows.append(row);
        m_rowIDs.append(item.id);
    }
    // New rows need their highlight set. This call can also lead back into appendRows() when the
    // selected item still has no row.
    refreshSelection();
}

void NovelSettingsPanel::appendRowsNearTheEnd(int value)
{
    const QScrollBar *bar = m_listScroll->verticalScrollBar();
    // The next batch is made when less than one page is left below. With a maximum of 600 and a
    // page step of 190 that begins at 410. The test on the sizes comes first and ends the matter
    // once every item has a row.
    if (m_rows.size() < m_listItems.size() && value >= bar->maximum() - bar->pageStep())
        appendRows();
}

void NovelSettingsPanel::refreshSelection()
{
    const std::optional<QString> &selected = m_model.novelSettings().selectedNovelSettingID();
    // This depends on a selection alone, so the button stays enabled when the selected item is not
    // among the listed ones.
    m_delete->setEnabled(selected.has_value());
    if (selected && !m_rowIDs.contains(*selected)) {
        // Searches the full list, since the selected item may be of this kind but beyond the rows
        // made so far. If it is not in the list at all, the function goes on and clears the
        // highlights.
        const auto it = std::find_if(m_listItems.cbegin(), m_listItems.cend(),
                                     [&selected](const NovelSettingItem &item) { return item.id == *selected; });
        if (it != m_listItems.cend() && it - m_listItems.cbegin() >= m_rows.size()) {
            // Its row is not made yet: make the rows up to it.
            while (m_rows.size() <= it - m_listItems.cbegin())
                appendRows();
            // appendRows() calls this function again, and the innermost call has already set the
            // highlights. With 60 items, 16 rows and the selection at index 40, the nested calls
            // make 32 and then 48 rows; the last one finds the ID and highlights it, and the outer
            // ones just return.
            return;
        }
    }
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        static_cast<CardButton *>(m_rows.at(i))->setHighlighted(selected && *selected == m_rowIDs.at(i), 0.1, 0.35);
}

// An empty reason means that extraction may start; any other text disables the button and becomes
// its tooltip. The timer is started only if it is not running, because starting it again would
// begin its second anew.
void NovelSettingsPanel::refreshExtractButton()
{
    const QString reason =
        m_model.aiRuns().aiRequestBlockReason(AIModelRuntimePurpose::settingExtraction, Clock::now());
    m_extract->setEnabled(reason.isEmpty());
    m_extract->setToolTip(reason);
    // A cooldown ends without any change being announced: while blocked the
    // panel looks again each second.
    if (reason.isEmpty())
        m_blockTimer->stop();
    else if (!m_blockTimer->isActive())
        m_blockTimer->start();
}
