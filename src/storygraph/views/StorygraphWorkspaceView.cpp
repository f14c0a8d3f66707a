/*
 * Builds the Storygraph screen and keeps its header, content, zoom strip and inspector column in
 * step with two sources: the Storygraph topic and the frames worked out by m_frames. User input
 * writes the topic's view state, or the query and selection held here; the screen then changes
 * through onStorygraphChanged for the view state and onFrameChanged for a finished frame. A new
 * selection is also shown at once from a provisional copy of the last frame, until the real one
 * arrives. The main area has no layout object: layoutMainArea places its children.
 */
#include "storygraph/views/StorygraphWorkspaceView.h"

#include <cmath>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QGraphicsEffect>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QVariantAnimation>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "ai/chat/ChatTopic.h"
#include "app/AppModel.h"
#include "app/Json.h"
#include "app/ShellTopic.h"
#include "editor/EditorTopic.h"
#include "editor/views/EditorToolbarLabel.h"
#include "storygraph/StorygraphTopic.h"
#include "storygraph/StorygraphWorkspaceFrames.h"
#include "storygraph/views/StorygraphComponentViews.h"
#include "storygraph/views/StorygraphDeltaReviewStrip.h"
#include "storygraph/views/StorygraphFocusBar.h"
#include "storygraph/views/StorygraphNodeInspector.h"
#include "storygraph/views/StorygraphWorkspaceContent.h"
#include "ui/DesignComponents.h"

using namespace Qt::StringLiterals;

namespace {

constexpr int kStorygraphPickerMaxWidth = 620;
constexpr int kStorygraphOverlayInset = 12;
constexpr double kStorygraphZoomStep = 0.08;
constexpr int kStorygraphInspectorWidth = 336;
constexpr int kStorygraphInspectorPadding = 14;
constexpr int kStorygraphInspectorSlideMs = 180;

// Fades the inspector column as one picture of it, taken again only when the
// column repaints for its own sake: the stock opacity effect renders the whole
// column anew at every step of the slide, each step a move and a new opacity.
class InspectorFade final : public QGraphicsEffect
{
public:
    using QGraphicsEffect::QGraphicsEffect;

    // A step of the slide: the next paint moves the picture it has.
    void setOpacity(qreal opacity)
    {
        // Counted so that draw can tell a repaint asked for by the slide from one the column
        // caused. The count is compared, not the opacity, since two steps may carry the same
        // opacity.
        ++m_steps;
        m_opacity = opacity;
        update();
    }

    // The column's content changed under the running slide.
    void invalidate()
    {
        m_picture = QPixmap();
        update();
    }

protected:
    void sourceChanged(ChangeFlags) override { m_picture = QPixmap(); }

    // Step 5 after a paint at step 4 draws the held picture at the new opacity; a further paint
    // still at step 5 was not caused by the slide, so the column is rendered again.
    void draw(QPainter *painter) override
    {
        // A paint with no step since the last one is the column's own.
        if (m_picture.isNull() || m_steps == m_drawnSteps)
            m_picture = sourcePixmap(Qt::LogicalCoordinates, &m_offset, QGraphicsEffect::NoPad);
        // Noted before the early return, so a fully transparent step counts as drawn too. The
        // picture is likewise taken at opacity 0, which leaves it ready for the first visible step
        // of a slide in.
        m_drawnSteps = m_steps;
        if (m_opacity <= 0 || m_picture.isNull())
            return;
        painter->save();
        painter->setOpacity(m_opacity);
        painter->drawPixmap(m_offset, m_picture);
        painter->restore();
    }

private:
    QPixmap m_picture;
    QPoint m_offset;
    qreal m_opacity = 1;
    quint64 m_steps = 0;
    quint64 m_drawnSteps = 0;
};

} // namespace

// The main area: the content over all of it, the inspector column along the
// trailing edge and the zoom strip at the top-leading corner, laid over it.
class StorygraphWorkspaceMainArea final : public QWidget
{
public:
    StorygraphWorkspaceMainArea(StorygraphWorkspaceView &shell, QWidget *parent)
        : QWidget(parent)
        , m_shell(shell)
    {
        setObjectName(u"storygraph.mainArea"_s);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        // layoutMainArea uses m_zoomStrip without a check, so the strip has to exist before the
        // first resize event is delivered; Qt holds that event back until the widget is shown,
        // after the constructor.
        m_shell.layoutMainArea();
    }

private:
    StorygraphWorkspaceView &m_shell;
};

StorygraphWorkspaceView::StorygraphWorkspaceView(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(u"storygraphWorkspace"_s);
    glassBackground(this, NORVELLEDesignTokens::canvas());
    m_frames = new StorygraphWorkspaceFrames(model.storygraph(), this);
    m_boardTexts = std::make_shared<StorygraphBoardTexts>();

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    column->addWidget(hairlineDivider(this));
    column->addWidget(new StorygraphDeltaReviewStrip(model, this));
    m_mainArea = new StorygraphWorkspaceMainArea(*this, this);
    column->addWidget(m_mainArea, 1);
    m_zoomStrip = buildZoomStrip(m_mainArea);

    // The topic reports changes, not its present state, so the three calls at the end bring the
    // picker, the label and the content up to date by hand. m_mainArea and m_zoomStrip must be set
    // by then, as showContentFor lays out the main area.
    connect(&model.storygraph(), &Topic::changed, this, &StorygraphWorkspaceView::onStorygraphChanged);
    connect(m_frames, &StorygraphWorkspaceFrames::frameChanged, this, &StorygraphWorkspaceView::onFrameChanged);
    syncPicker();
    syncZoom();
    showContentFor(model.storygraph().storygraphViewState().selectedView);
}

StorygraphWorkspaceView::~StorygraphWorkspaceView() = default;

const StorygraphWorkspaceFrame &StorygraphWorkspaceView::frame() const
{
    return m_frames->frame();
}

QWidget *StorygraphWorkspaceView::buildHeader()
{
    auto *block = new QWidget(this);
    block->setObjectName(u"storygraph.header"_s);
    auto *layout = new QVBoxLayout(block);
    layout->setContentsMargins(16, 10, 16, 10);
    layout->setSpacing(10);
    auto *header =
        new NORVELLEPageHeader(u"Storygraph"_s, u"全书结构投影"_s, u"map"_s, toneColor(ToneColor::accent), block);
    m_actions = buildActionsMenu(header);
    header->setTrailing(m_actions);
    layout->addWidget(header);
    layout->addWidget(buildPickerRow(block));
    m_focusBar = new StorygraphFocusBar(*this, block);
    layout->addWidget(m_focusBar);
    return block;
}

QToolButton *StorygraphWorkspaceView::buildActionsMenu(QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(u"storygraph.actions"_s);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    button->setText(u"动作"_s);
    button->setIcon(symbolIcon(u"ellipsis.circle"_s));
    button->setToolTip(u"Storygraph 操作；图谱本身保持只读投影"_s);
    applyControlSize(button, ControlSize::small);
    auto *menu = new QMenu(button);
    AppModel &model = m_model;
    QAction *back = menu->addAction(symbolIcon(u"doc.text"_s), u"回到编辑"_s);
    connect(back, &QAction::triggered, this, [&model] {
        ++model.editor().workspaceTransitionGeneration;
        model.shell().primaryWorkspaceMode = PrimaryWorkspaceMode::editor;
        model.shell().statusText = u"已回到编辑区"_s;
    });
    QAction *sync = menu->addAction(symbolIcon(u"arrow.triangle.2.circlepath"_s), u"同步投影"_s);
    connect(sync, &QAction::triggered, this, [&model] { model.storygraph().requestStorygraphSync(); });
    QAction *propose = menu->addAction(symbolIcon(u"sparkles"_s), u"生成更新提案"_s);
    connect(propose, &QAction::triggered, this, [&model] {
        model.chat().aiSupervisorMode = AISupervisorMode::agent;
        model.chat().aiChatScope = AIChatScope::projectSettings;
        model.storygraph().proposeStorygraphDelta(u"手动命令"_s, true);
    });
    menu->addSeparator();
    QAction *import = menu->addAction(symbolIcon(u"map"_s), u"导入世界观地图"_s);
    connect(import, &QAction::triggered, this, [&model] { model.storygraph().importStorygraphWorldMap(); });
    // Syncing is off while a Delta waits for review. The check runs once for the initial state and
    // again whenever the proposal property reports a change; other properties of the topic are
    // passed over by comparing addresses.
    const auto follow = [&model, sync] { sync->setEnabled(!model.storygraph().hasPendingStorygraphReview()); };
    follow();
    // The button is the connection's context: follow holds a bare pointer to an action of the
    // button's menu, so the connection has to end with the button.
    connect(&model.storygraph(), &Topic::changed, button, [&model, follow](const PublishedBase *p) {
        if (p == &model.storygraph().storygraphDeltaProposal)
            follow();
    });
    button->setMenu(menu);
    return button;
}

QWidget *StorygraphWorkspaceView::buildPickerRow(QWidget *parent)
{
    auto *picker = new QWidget(parent);
    picker->setObjectName(u"storygraph.picker"_s);
    picker->setAccessibleName(u"Storygraph 视图"_s);
    picker->setMaximumWidth(kStorygraphPickerMaxWidth);
    auto *segments = new QHBoxLayout(picker);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    // The group's ids are the enum values, so a click turns an id back into a kind and syncPicker
    // finds the segment for a kind without a table.
    m_picker = new QButtonGroup(picker);
    m_picker->setExclusive(true);
    for (const StorygraphViewKind kind : allCases<StorygraphViewKind>()) {
        auto *segment = new QToolButton(picker);
        segment->setObjectName(u"storygraph.picker."_s + rawValue(kind));
        segment->setCheckable(true);
        segment->setText(rawValue(kind));
        segment->setIcon(symbolIcon(storygraphViewSymbol(kind)));
        segment->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        segment->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        applyControlSize(segment, ControlSize::small);
        m_picker->addButton(segment, int(kind));
        segments->addWidget(segment, 1);
    }
    // idClicked comes from clicks, not from setChecked, so syncPicker cannot set this off again.
    // The handler just writes the view state and saves it; the content is swapped when the state's
    // change comes back to onStorygraphChanged. A click on the segment already chosen stops before
    // the save.
    connect(m_picker, &QButtonGroup::idClicked, this, [this](int id) {
        StorygraphTopic &graph = m_model.storygraph();
        const auto kind = StorygraphViewKind(id);
        if (graph.storygraphViewState().selectedView == kind)
            return;
        graph.storygraphViewState.modify([kind](StorygraphViewState &state) { state.selectedView = kind; });
        graph.saveStorygraphViewState();
    });

    auto *status = new QWidget(parent);
    auto *statusRow = new QHBoxLayout(status);
    statusRow->setContentsMargins(0, 0, 0, 0);
    statusRow->setSpacing(4);
    statusRow->addWidget(symbolLabel(u"eye"_s, ToneColor::secondary, 11, status));
    m_status = new MiddleElidedLabel(status);
    m_status->setObjectName(u"storygraph.status"_s);
    m_status->setTextFormat(Qt::PlainText);
    styleText(m_status, ToneColor::secondary, -1);
    m_status->setFullText(m_model.storygraph().storygraphStatus());
    statusRow->addWidget(m_status, 1);

    // The first function gives the width the two need side by side: hints of 500 and 120 come to
    // 628. Its 8 has to stay equal to the row spacing passed at the end, or the sum would no
    // longer be the width of the row.
    auto *row = new AdaptiveBand(
        picker, status, [picker, status] { return picker->sizeHint().width() + 8 + status->sizeHint().width(); },
        [](bool) {}, parent, AdaptiveBand::Spacing{.row = 8, .column = 8, .columnAlignment = Qt::AlignLeft});
    row->setObjectName(u"storygraph.pickerRow"_s);
    m_pickerRow = row;
    return row;
}

QWidget *StorygraphWorkspaceView::buildZoomStrip(QWidget *parent)
{
    auto *strip = new SurfaceFrame(parent);
    strip->setObjectName(u"storygraph.zoomStrip"_s);
    strip->setSurface(NORVELLEDesignTokens::controlBackground(), 8, NORVELLEDesignTokens::hairline(), 1, 4, false);
    auto *row = new QHBoxLayout(strip);
    row->setContentsMargins(6, 6, 6, 6); // inside the surface's own 4
    row->setSpacing(6);
    const auto button = [strip](const QString &name, const QString &help) {
        auto *b = new QToolButton(strip);
        b->setObjectName(name);
        b->setToolTip(help);
        b->setAccessibleName(help);
        applyControlSize(b, ControlSize::small);
        return b;
    };
    m_zoomOut = button(u"storygraph.zoomOut"_s, u"缩小"_s);
    m_zoomOut->setIcon(symbolIcon(u"minus.magnifyingglass"_s));
    m_zoomReset = button(u"storygraph.zoomReset"_s, u"重置缩放"_s);
    // A fixed width keeps the buttons on either side still while the text changes length, as from
    // 96% to 104%.
    m_zoomReset->setFixedWidth(44);
    QFont digits = m_zoomReset->font();
    digits.setStyleHint(QFont::Monospace);
    digits.setFamilies({u"Noto Sans Mono"_s, u"DejaVu Sans Mono"_s});
    m_zoomReset->setFont(digits);
    m_zoomIn = button(u"storygraph.zoomIn"_s, u"放大"_s);
    m_zoomIn->setIcon(symbolIcon(u"plus.magnifyingglass"_s));
    row->addWidget(m_zoomOut);
    row->addWidget(m_zoomReset);
    row->addWidget(m_zoomIn);
    StorygraphTopic &graph = m_model.storygraph();
    connect(m_zoomOut, &QToolButton::clicked, this, [&graph] { graph.adjustStorygraphZoom(-kStorygraphZoomStep); });
    connect(m_zoomIn, &QToolButton::clicked, this, [&graph] { graph.adjustStorygraphZoom(kStorygraphZoomStep); });
    connect(m_zoomReset, &QToolButton::clicked, this, [&graph] {
        graph.storygraphViewState.modify(
            [](StorygraphViewState &state) { state.zoom = StorygraphViewState::kInitialZoom; });
        graph.saveStorygraphViewState();
    });
    return strip;
}

double StorygraphWorkspaceView::displayZoom() const
{
    return storygraphDisplayZoom(m_model.storygraph().storygraphViewState().zoom);
}

QString StorygraphWorkspaceView::zoomLabelText() const
{
    // Truncated toward zero; the steps of 0.08 leave a zoom a hair under its
    // percentage (0.64 as 0.6399…), which still reads as that percentage.
    return QString::number(int(std::floor(displayZoom() * 100 + 1e-6))) + u"%"_s;
}

StorygraphViewKind StorygraphWorkspaceView::contentKind() const
{
    return m_content ? m_content->kind() : m_model.storygraph().storygraphViewState().selectedView;
}

void StorygraphWorkspaceView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A spontaneous show comes from the window system, such as the window being restored, and is
    // no new visit to the screen.
    if (event->spontaneous())
        return;
    StorygraphTopic &graph = m_model.storygraph();
    const StorygraphStore &store = graph.storygraph();
    const bool empty =
        store.nodes.isEmpty() && store.edges.isEmpty() && (!store.worldMaps || store.worldMaps->isEmpty());
    if (empty && !graph.hasPendingStorygraphReview())
        graph.scheduleStorygraphDisplayLoad(std::chrono::milliseconds(80));
}

// The topic sends one signal for its properties, told apart here by address. A change of zoom
// alone also gets to showContentFor, which returns early as the kind is the same.
void StorygraphWorkspaceView::onStorygraphChanged(const PublishedBase *property)
{
    StorygraphTopic &graph = m_model.storygraph();
    if (property == &graph.storygraphStatus) {
        m_status->setFullText(graph.storygraphStatus());
    } else if (property == &graph.storygraphViewState) {
        syncPicker();
        syncZoom();
        showContentFor(graph.storygraphViewState().selectedView);
    }
}

void StorygraphWorkspaceView::syncPicker()
{
    const int id = int(m_model.storygraph().storygraphViewState().selectedView);
    if (QAbstractButton *segment = m_picker->button(id); segment && !segment->isChecked())
        segment->setChecked(true);
}

void StorygraphWorkspaceView::syncZoom()
{
    const QString text = zoomLabelText();
    if (m_zoomReset->text() != text)
        m_zoomReset->setText(text);
    if (m_content)
        m_content->setZoom(displayZoom());
}

void StorygraphWorkspaceView::showContentFor(StorygraphViewKind kind)
{
    if (m_content && m_content->kind() == kind)
        return;
    // deleteLater keeps the old content alive until control is back in the event loop, so a switch
    // started from one of its own handlers does not destroy it under that handler. It is hidden
    // now, as the two would otherwise overlap until then.
    if (m_content) {
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = makeStorygraphWorkspaceContent(kind, *this, m_mainArea);
    m_content->setZoom(displayZoom());
    if (m_frames->hasFrame())
        m_content->showFrame(m_frames->frame());
    // Geometry is set before show, so the content does not appear at its default size first. A new
    // child sits above its siblings; lower() puts it back under the zoom strip and the inspector
    // column.
    layoutMainArea();
    m_content->show();
    m_content->lower();
}

void StorygraphWorkspaceView::layoutMainArea()
{
    const QRect area = m_mainArea->rect();
    if (m_content)
        m_content->setGeometry(area);
    if (m_inspector) {
        const QRect column = inspectorGeometry();
        // While the slide in runs, the animation sets the position, so just the size is set here.
        if (isInspectorMoving())
            m_inspector->resize(column.size());
        else
            m_inspector->setGeometry(column);
    }
    m_zoomStrip->adjustSize();
    m_zoomStrip->move(kStorygraphOverlayInset, kStorygraphOverlayInset);
    m_zoomStrip->raise();
}

void StorygraphWorkspaceView::setStorygraphFocusQuery(const QString &query)
{
    if (query == m_query)
        return;
    m_query = query;
    m_frames->setQuery(query);
    m_focusBar->followFocus();
}

void StorygraphWorkspaceView::setSelectedID(const QString &id)
{
    if (id == m_selectedID)
        return;
    m_selectedID = id;
    m_frames->setSelectedID(id);
    m_focusBar->followFocus();
    // The column follows a tap at once: the selection's part of the frame is
    // bounded by the node's degree; the rest comes from the pool.
    m_selectionFrame.reset();
    // The copy keeps the rest of the last frame and has its selection part filled anew for id.
    // Without a frame there is nothing to copy, and the column waits for the pool; with an empty
    // id refreshInspector slides it out.
    if (!id.isEmpty() && m_frames->hasFrame()) {
        StorygraphWorkspaceFrame provisional = frame();
        fillStorygraphSelection(provisional, id);
        m_selectionFrame = std::move(provisional);
    }
    refreshInspector();
}

void StorygraphWorkspaceView::focusStorygraphNode(const StorygraphNode &node, bool switchView)
{
    setSelectedID(node.id);
    if (switchView) {
        StorygraphTopic &graph = m_model.storygraph();
        const StorygraphViewKind target = viewKindForNodeKind(node.kind);
        if (graph.storygraphViewState().selectedView != target) {
            graph.storygraphViewState.modify([target](StorygraphViewState &state) { state.selectedView = target; });
            graph.saveStorygraphViewState();
        }
    }
    m_model.shell().statusText = u"Storygraph 已聚焦："_s + node.title;
}

void StorygraphWorkspaceView::clearStorygraphFocus(bool clearQuery)
{
    setSelectedID(QString());
    if (clearQuery)
        setStorygraphFocusQuery(QString());
    m_model.shell().statusText = u"已清除 Storygraph 聚焦"_s;
}

void StorygraphWorkspaceView::submitStorygraphFocusQuery()
{
    const std::shared_ptr<const StorygraphWorkspaceIndex> &index = m_frames->index();
    const QString query = m_query.trimmed();
    if (!index || query.isEmpty())
        return;
    // The frame may still be on its way for the last keystroke: the hits of
    // the text as it stands now.
    const QList<qsizetype> hits =
        m_frames->hasFrame() && m_frames->frame().query == query && m_frames->frame().index == index
            ? m_frames->frame().searchHitPositions
            : storygraphSearchHits(*index, query);
    if (hits.isEmpty())
        return;
    // Hits are positions in index->nodes, so a frame's hits are taken over just when it was made
    // on this very index: position 3 in an older node list could be a different node.
    focusStorygraphNode(index->nodes[hits.first()], true);
}

void StorygraphWorkspaceView::onFrameChanged(bool nodesChanged)
{
    const StorygraphWorkspaceFrame &current = m_frames->frame();
    // A new node list without the selected node: the selection goes, silently.
    if (nodesChanged && !m_selectedID.isEmpty() && current.index && !current.index->node(m_selectedID)) {
        // Goes past clearStorygraphFocus, so the shell's status text stays as it is and the search
        // text is kept.
        setSelectedID(QString());
        return; // the frame without the selection follows
    }
    m_focusBar->showFrame(current);
    if (m_content)
        m_content->showFrame(current);
    refreshInspector();
    Q_EMIT frameApplied();
}

StorygraphNodeInspector *StorygraphWorkspaceView::nodeInspector() const
{
    // Looked up by type in the column. It is null when no column is up, and during a slide out
    // too, since m_inspector is cleared first.
    return m_inspector ? m_inspector->findChild<StorygraphNodeInspector *>() : nullptr;
}

bool StorygraphWorkspaceView::isInspectorMoving() const
{
    // Covers the slide in: slideInspector does not record a slide out. The pointer turns null once
    // the finished animation has deleted itself.
    return m_inspectorMotion && m_inspectorMotion->state() == QAbstractAnimation::Running;
}

QRect StorygraphWorkspaceView::inspectorGeometry() const
{
    const QRect area = m_mainArea->rect();
    // In a main area of 1000 by 700 the column is 364 wide and 676 high at (624, 12). An area
    // under 24 high gives height 0 instead of a negative one.
    const int width = kStorygraphInspectorWidth + 2 * kStorygraphInspectorPadding;
    return {area.width() - kStorygraphOverlayInset - width, kStorygraphOverlayInset, width,
            qMax(0, area.height() - 2 * kStorygraphOverlayInset)};
}

void StorygraphWorkspaceView::refreshInspector()
{
    if (m_selectionFrame && frame().selectedID == m_selectedID)
        m_selectionFrame.reset(); // the pool's frame of this selection is in
    // The provisional frame wins while it exists. The test on selectedID below keeps the pool's
    // frame of an earlier selection from being shown as the new one, and there has to be an
    // inspected node to show.
    const StorygraphWorkspaceFrame &current = m_selectionFrame ? *m_selectionFrame : frame();
    const bool wanted = !m_selectedID.isEmpty() && m_frames->hasFrame() && current.selectedID == m_selectedID &&
                        current.inspectedStorygraphNode.has_value();
    if (!wanted) {
        // A new selection keeps the column until its frame arrives.
        if (m_inspector && m_selectedID.isEmpty()) {
            // m_inspector is cleared before the slide, so a selection made meanwhile builds a
            // column of its own and the leaving one gets no more frames; the end of its slide
            // deletes it.
            QWidget *leaving = m_inspector;
            m_inspector = nullptr;
            slideInspector(leaving, false);
        }
        return;
    }
    const QColor tint = storygraphKindColor(current.inspectedStorygraphNode->kind);
    const bool entering = !m_inspector;
    if (entering) {
        auto *column = new SurfaceFrame(m_mainArea);
        column->setObjectName(u"storygraph.inspectorColumn"_s);
        auto *layout = new QVBoxLayout(column);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(12);
        layout->addWidget(new StorygraphNodeInspector(*this, column));
        castDropShadow(column, [] {
            return DropShadow{NORVELLEDesignTokens::dynamicColor(QColor(0, 0, 0, 31), QColor(0, 0, 0, 71)), 18, 8,
                              qreal(NORVELLEDesignTokens::floatingCardRadius)};
        });
        m_inspector = column;
    }
    auto *surface = static_cast<SurfaceFrame *>(m_inspector.data());
    // An open column is restyled only when the node's kind brings another tint; a new one has no
    // surface yet and is styled regardless.
    if (entering || surface->border() != withOpacity(tint, 0.24))
        surface->setStaticSurface(NORVELLEDesignTokens::floatingCardBackground(),
                                  NORVELLEDesignTokens::floatingCardRadius, withOpacity(tint, 0.24), 1,
                                  kStorygraphInspectorPadding);
    nodeInspector()->showFrame(current);
    // The fade is there just for a slide, and the cast of a null effect gives null. InspectorFade
    // has no Q_OBJECT, which qobject_cast would need.
    if (auto *fade = dynamic_cast<InspectorFade *>(m_inspector->graphicsEffect()))
        fade->invalidate();
    if (entering) {
        m_inspector->setGeometry(inspectorGeometry());
        m_inspector->show();
        m_zoomStrip->raise();
        slideInspector(m_inspector, true);
    }
}

void StorygraphWorkspaceView::slideInspector(QWidget *column, bool entering)
{
    // Along the trailing edge, fading; the opacity effect lives only while it runs.
    if (m_inspectorMotion)
        m_inspectorMotion->stop();
    const QRect target = inspectorGeometry();
    const QPoint shown = target.topLeft();
    // Just past the trailing edge, where the main area clips the column away: in an area 1000 wide
    // it travels 376 pixels between x 624 and x 1000.
    const QPoint hidden(m_mainArea->width(), target.top());
    auto *fade = new InspectorFade(column);
    fade->setOpacity(entering ? 0.0 : 1.0);
    // The column owns its effect, and setting a new one deletes the old; a slide in cut short by a
    // slide out thus loses its fade here.
    column->setGraphicsEffect(fade);
    auto *group = new QParallelAnimationGroup(column);
    auto *move = new QPropertyAnimation(column, "pos", group);
    move->setDuration(kStorygraphInspectorSlideMs);
    move->setEasingCurve(QEasingCurve::OutCubic);
    // A column leaving before it has fully arrived starts from where it is, not from its resting
    // place.
    move->setStartValue(entering ? hidden : column->pos());
    move->setEndValue(entering ? shown : hidden);
    auto *opacity = new QVariantAnimation(group);
    opacity->setDuration(kStorygraphInspectorSlideMs);
    opacity->setStartValue(entering ? 0.0 : 1.0);
    opacity->setEndValue(entering ? 1.0 : 0.0);
    connect(opacity, &QVariantAnimation::valueChanged, fade,
            [fade](const QVariant &value) { fade->setOpacity(value.toReal()); });
    group->addAnimation(move);
    group->addAnimation(opacity);
    QPointer<QWidget> guard(column);
    // Runs when a slide gets to its end; one stopped on the way does not send finished. After a
    // slide in the effect is removed and the column paints directly again; after a slide out the
    // column goes, and with it the group, its child.
    connect(group, &QAbstractAnimation::finished, this, [guard, entering] {
        if (!guard)
            return;
        if (entering)
            guard->setGraphicsEffect(nullptr);
        else
            guard->deleteLater();
    });
    // A slide in is kept for a later stop(), a slide out is not: stopping that one would keep
    // finished from being sent, and the column would stay until the main area goes.
    if (entering)
        m_inspectorMotion = group;
    group->start(QAbstractAnimation::DeleteWhenStopped);
}
