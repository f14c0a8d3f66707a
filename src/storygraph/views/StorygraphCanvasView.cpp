/*
 * Keeps two zoomable boards, the cards of the plot canvas and the names of the character graph, in
 * step with a board value. In both, `setFrame` leads to a built board and `setBoard` matches the
 * scene's items to it by id, creating, updating and deleting as needed. `applyLines` then draws
 * the lines from the points in `m_board`, not from the items, so that member has to be current
 * first. A drop comes back through `committed`, which hands the point to the actions and reads the
 * positions in force: the canvas patches the one point, the graph lays the whole board out again.
 */
#include "storygraph/views/StorygraphCanvasView.h"

#include <QApplication>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QResizeEvent>
#include <QScrollBar>
#include <QVBoxLayout>

#include "storygraph/StorygraphTopic.h"
#include "storygraph/StorygraphWorkspaceData.h"
#include "storygraph/views/StorygraphBoardView.h"
#include "storygraph/views/StorygraphComponentViews.h"
#include "ui/DesignComponents.h"

using namespace Qt::StringLiterals;

namespace {

// Points left free between a board's edge and its note; the character graph uses the same margin
// for its footnote row.
constexpr int kOverlayMargin = 12;
constexpr int kFootnoteWidth = 560;

// Judged by the application palette's window colour, whose lightness runs from 0 to 1. It is read
// each time lines are applied, so a palette change reaches the lines with the next `applyLines`.
bool boardIsDark()
{
    return QApplication::palette().color(QPalette::Window).lightnessF() < 0.5;
}

// A caption-2 note on the chip surface, laid over a board's corner.
SurfaceFrame *makeBoardNote(const QString &name, QLabel **label, QWidget *parent)
{
    // The frame belongs to `parent`. The text label inside it is handed back through `label`,
    // which must not be null, so the caller can change the text later.
    auto *note = new SurfaceFrame(parent);
    note->setObjectName(name);
    note->setSurface(NORVELLEDesignTokens::sectionBackground(), 8, NORVELLEDesignTokens::hairline(), 1, std::nullopt);
    auto *layout = new QHBoxLayout(note);
    layout->setContentsMargins(8, 8, 8, 8);
    *label = toneLabel(QString(), ToneColor::secondary, -1, false, note, name + u".text"_s);
    (*label)->setWordWrap(true);
    (*label)->setTextFormat(Qt::PlainText);
    layout->addWidget(*label);
    return note;
}

// The note's place: the bottom-leading corner of the board's viewport.
void placeOverBoard(SurfaceFrame *note, StorygraphBoardView *view, QWidget *host)
{
    // The viewport's geometry is relative to the view; shifting it by the view's own position
    // gives coordinates of the view's parent. The note must therefore be a sibling of the view.
    const QRect viewport = view->viewport()->geometry().translated(view->geometry().topLeft());
    // Between 120 and 560 points: a viewport 400 wide gives 400 - 24 = 376, one 1000 wide is
    // capped at 560, and one 100 wide still gives 120.
    const int width = std::min(kFootnoteWidth, std::max(viewport.width() - 2 * kOverlayMargin, 120));
    // The width comes first because the label wraps: the height that `adjustSize` finds depends on
    // it, and the move below needs that height.
    note->setFixedWidth(width);
    note->adjustSize();
    // `QRect::bottom()` is the last row inside the rectangle, hence the + 1. With a viewport from
    // 0 to 599 and a note 40 high the top is 599 - 12 - 40 + 1 = 548, so the note ends 12 points
    // above the edge.
    note->move(viewport.left() + kOverlayMargin, viewport.bottom() - kOverlayMargin - note->height() + 1);
    note->raise();
    Q_UNUSED(host);
}

} // namespace

void commitStorygraphNodePosition(StorygraphTopic &topic, const QString &nodeID, StorygraphCanvasPoint point)
{
    // The state is copied out, changed and written back whole, so its other fields are carried
    // over. An earlier entry for the same node is replaced.
    StorygraphViewState state = topic.storygraphViewState();
    state.nodePositions.insert(nodeID, point);
    topic.storygraphViewState = state;
    topic.saveStorygraphViewState();
}

StorygraphBoardActions storygraphBoardActions(StorygraphTopic &topic,
                                              std::function<void(const StorygraphNode &)> select)
{
    // The closures below hold `topic` by reference, so the topic has to outlive the returned
    // actions and every board that keeps them.
    StorygraphBoardActions actions;
    actions.select = std::move(select);
    actions.open = [&topic](const StorygraphNode &node) { topic.openStorygraphNodeSource(node); };
    actions.commit = [&topic](const QString &id, StorygraphCanvasPoint point) {
        commitStorygraphNodePosition(topic, id, point);
    };
    // Read at call time rather than captured, which is what lets a board see the point its own
    // commit has just stored.
    actions.positions = [&topic] { return topic.storygraphViewState().nodePositions; };
    return actions;
}

// ---------------------------------------------------------------- canvas

StorygraphCanvasView::StorygraphCanvasView(StorygraphBoardActions actions, QWidget *parent)
    : QWidget(parent)
    , m_actions(std::move(actions))
{
    setObjectName(u"storygraphCanvas"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new StorygraphBoardView(false, this);
    m_view->setObjectName(u"storygraphCanvas.board"_s);
    m_view->setZoomPreviewEnabled(true);
    layout->addWidget(m_view);
    // The scene takes ownership of the item on `addItem`; `m_lines` is only a pointer to it.
    m_lines = new StorygraphBoardLines(StorygraphBoardLines::Style::straight);
    m_view->boardScene()->addItem(m_lines);
    m_notice = makeBoardNote(u"canvasReadOnlyNotice"_s, &m_noticeLabel, this);
    // The default board's size is applied to both the view and the lines, so the two agree before
    // a first frame arrives.
    m_view->setBoardSize({m_board.width, m_board.height});
    m_lines->setBoard({m_board.width, m_board.height});
}

void StorygraphCanvasView::setFrame(const StorygraphWorkspaceFrame &frame,
                                    const QMap<QString, StorygraphCanvasPoint> &positions)
{
    setBoard(buildStorygraphCanvasBoard(frame, positions));
}

void StorygraphCanvasView::setBoard(const StorygraphCanvasBoard &board)
{
    // Stored before anything else, since `applyLines` further down reads the points and lines from
    // `m_board`.
    m_board = board;
    m_view->setBoardSize({board.width, board.height});
    m_lines->setBoard({board.width, board.height});
    // The ids of this board. It filters out duplicates here and then tells which existing cards
    // have to go.
    QSet<QString> kept;
    for (const StorygraphCanvasBoard::Card &entry : board.cards) {
        if (kept.contains(entry.node.id))
            continue; // of two nodes of one id the first is drawn
        kept.insert(entry.node.id);
        StorygraphNodeCard *card = m_cards.value(entry.node.id);
        if (!card) {
            card = new StorygraphNodeCard;
            // The callbacks are wired once, when the card is created, and look up `m_actions` when
            // they run; an action that was left empty is simply skipped.
            card->onSelect = [this](const StorygraphNode &node) {
                if (m_actions.select)
                    m_actions.select(node);
            };
            card->onOpen = [this](const StorygraphNode &node) {
                if (m_actions.open)
                    m_actions.open(node);
            };
            StorygraphDraggablePosition &position = card->position();
            position.nodeID = entry.node.id;
            position.horizontalInset = StorygraphCanvas::kHorizontalInset;
            position.verticalInset = StorygraphCanvas::kVerticalInset;
            position.onCommit = [this](const QString &id, StorygraphCanvasPoint point) { committed(id, point); };
            m_view->boardScene()->addItem(card);
            m_cards.insert(entry.node.id, card);
        }
        // Runs for new and kept cards alike, so a change of title, selection, focus or kind
        // reaches a card that already exists.
        card->setCard(entry.node, storygraphBoardColor(storygraphKindTint(entry.node.kind)), entry.isSelected,
                      entry.isFocused, canvasCardWidth(entry.node), m_boardTexts.get());
        // The base point and the board's size are refreshed even in the middle of a drag, but the
        // card is not placed then: moving it would pull it away from the pointer.
        StorygraphDraggablePosition &position = card->position();
        position.basePoint = entry.point;
        position.canvasWidth = board.width;
        position.canvasHeight = board.height;
        if (!position.isDragging())
            card->placeAtShownPoint();
    }
    // Deleting a graphics item also takes it out of its scene. `erase` returns the following
    // entry, so the iterator is advanced only for cards that stay.
    for (auto it = m_cards.begin(); it != m_cards.end();) {
        if (kept.contains(it.key())) {
            ++it;
            continue;
        }
        delete it.value();
        it = m_cards.erase(it);
    }
    // Later cards over earlier ones, in list order.
    int z = 0;
    // Values go up in steps of 2. A repeated id counts again and its card keeps the last value:
    // for A, B, A the card of A gets 2 and then 6, above B at 4.
    for (const StorygraphCanvasBoard::Card &entry : board.cards) {
        if (StorygraphNodeCard *card = m_cards.value(entry.node.id))
            card->setZValue(++z * 2);
    }
    applyLines();
    // Only the first board that has cards holds its lines back for a frame. The flag then stays
    // set, so later updates do not make the lines blink.
    if (!m_cardsShown && !board.cards.isEmpty()) {
        m_cardsShown = true;
        m_view->showAfterNextFrame(m_lines);
    }
    // The text goes in before the placing, because the note's height, and with it its top edge,
    // follows from the wrapped text.
    m_noticeLabel->setText(board.notice);
    placeNotice();
}

void StorygraphCanvasView::applyLines()
{
    // Of several cards with one id the first gives the point, matching the card that `setBoard`
    // draws.
    QHash<QString, QPointF> points;
    for (const StorygraphCanvasBoard::Card &card : m_board.cards) {
        if (!points.contains(card.node.id))
            points.insert(card.node.id, card.point);
    }
    QList<StorygraphBoardLines::Line> lines;
    lines.reserve(m_board.lines.size());
    // An id without a card yields the default point (0, 0), so both ends of a line are expected to
    // be among the board's cards.
    for (const StorygraphCanvasBoard::Line &line : m_board.lines)
        lines.append({points.value(line.fromNodeID), points.value(line.toNodeID), storygraphBoardColor(line.tint),
                      line.isHighlighted});
    m_lines->setLines(std::move(lines), boardIsDark());
}

void StorygraphCanvasView::setZoom(double zoom)
{
    m_view->setZoom(zoom);
}

QString StorygraphCanvasView::noticeText() const
{
    return m_noticeLabel->text();
}

// The notice is in no layout, so it has to be placed by hand again whenever the widget changes
// size.
void StorygraphCanvasView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeNotice();
}

void StorygraphCanvasView::placeNotice()
{
    placeOverBoard(m_notice, m_view, this);
}

void StorygraphCanvasView::committed(const QString &nodeID, StorygraphCanvasPoint point)
{
    // The commit has to run before the positions are read below, otherwise the old point would be
    // taken for the current one.
    if (m_actions.commit)
        m_actions.commit(nodeID, point);
    // The card and its lines at the point now in force: the stored one, or
    // the old base when the commit was not taken.
    const QMap<QString, StorygraphCanvasPoint> positions =
        m_actions.positions ? m_actions.positions() : QMap<QString, StorygraphCanvasPoint>();
    const auto stored = positions.constFind(nodeID);
    // Without an entry for the node, the board's point, the card's base and the lines all stay as
    // they were.
    if (stored == positions.constEnd())
        return;
    // Runs through the whole list, so duplicates of the id stay in agreement. Keeping `m_board`
    // current matters because `applyLines` takes its points from there.
    for (StorygraphCanvasBoard::Card &card : m_board.cards) {
        if (card.node.id == nodeID)
            card.point = QPointF(stored->x, stored->y);
    }
    if (StorygraphNodeCard *card = m_cards.value(nodeID))
        card->position().basePoint = QPointF(stored->x, stored->y);
    applyLines();
}

// ---------------------------------------------------------------- character graph

CharacterRelationGraphView::CharacterRelationGraphView(StorygraphBoardActions actions, QWidget *parent)
    : QWidget(parent)
    , m_actions(std::move(actions))
{
    setObjectName(u"characterRelationGraph"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18 + 48, 18, 0); // clear of the zoom strip over the top-leading corner
    layout->setSpacing(12);
    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(3);
    titles->addWidget(toneLabel(u"人物关系图"_s, ToneColor::primary, 2, true, this, u"characterRelationGraph.title"_s));
    QLabel *subtitle = toneLabel(u"中心人物按关系密度自动靠中，关系名直接显示在线上；拖拽只保存展示位置。"_s,
                                 ToneColor::secondary, 0, false, this, u"characterRelationGraph.subtitle"_s);
    subtitle->setWordWrap(true);
    titles->addWidget(subtitle);
    header->addLayout(titles, 1);
    header->addWidget(symbolLabel(u"person.2"_s, ToneColor::secondary, 14, this), 0, Qt::AlignTop);
    m_count = toneLabel(QString(), ToneColor::secondary, 0, false, this, u"characterRelationGraph.count"_s);
    header->addWidget(m_count, 0, Qt::AlignTop);
    layout->addLayout(header);
    m_view = new StorygraphBoardView(false, this);
    m_view->setObjectName(u"characterRelationGraph.board"_s);
    m_view->setZoomPreviewEnabled(true);
    layout->addWidget(m_view, 1);
    m_lines = new StorygraphBoardLines(StorygraphBoardLines::Style::arrows);
    m_view->boardScene()->addItem(m_lines);
    m_view->setBoardSize({m_board.width, m_board.height});
    m_lines->setBoard({m_board.width, m_board.height});

    auto *empty = new NORVELLEEmptyState(
        u"暂无人物节点"_s,
        u"保存正文、整理 Story Bible，或让右侧 AI 从当前章节抽取人物关系后，这里会自动生成关系谱。"_s,
        u"person.crop.circle.badge.questionmark"_s, toneColor(ToneColor::secondary));
    // The width is fixed before `adjustSize` so the wrapped height is known when the widget is
    // centred on scene point (260, 150); at 340 wide its left edge is 260 - 170 = 90.
    empty->setFixedWidth(340);
    empty->adjustSize();
    // The scene wraps the parentless widget in a proxy that owns it. Being a scene item, it
    // scrolls and scales with the board.
    m_emptyState = m_view->boardScene()->addWidget(empty);
    m_emptyState->setPos(260 - empty->width() / 2.0, 150 - empty->height() / 2.0);
    m_emptyState->setZValue(1000);

    // The note stands in a strip of its own under the board rather than over
    // its corner: over the corner it hid whatever names scrolled beneath it,
    // the bottom row at a large zoom.
    m_footnote = makeBoardNote(u"characterRelationFootnote"_s, &m_footnoteLabel, this);
    m_footnote->setMaximumWidth(kFootnoteWidth);
    auto *footnoteRow = new QHBoxLayout;
    footnoteRow->setContentsMargins(kOverlayMargin, 0, kOverlayMargin, kOverlayMargin);
    footnoteRow->addWidget(m_footnote, 1);
    footnoteRow->addStretch(0);
    layout->addLayout(footnoteRow);
    // Passing the default board through the normal path sets the count, the empty state and the
    // footnote before a frame comes.
    setBoard(m_board);
}

void CharacterRelationGraphView::setFrame(const StorygraphWorkspaceFrame &frame,
                                          const QMap<QString, StorygraphCanvasPoint> &positions)
{
    // The size callbacks set below are kept in `m_input` and used again by later rebuilds. They
    // hold the shared texts as they are now, so texts handed in afterwards count only from the
    // next `setFrame`.
    m_input = characterLayoutInput(frame, positions);
    // The layout keeps the names apart by the size their text gives them.
    m_input.nameSize = [texts = m_boardTexts](const StorygraphNode &node, bool isHub, int degree) {
        return texts ? texts->nameLayout(node.title, isHub, degree).size
                     : characterNameLayout(node.title, isHub, degree).size;
    };
    // The metrics are fetched once and held by the closure, not fetched again for each label
    // measured.
    m_input.labelSize = [metrics = characterRelationLabelMetrics()](const QString &text) {
        return characterRelationLabelSize(metrics, text);
    };
    m_focusedIDs = frame.focusedStorygraphNodeIDs;
    m_selectedID = frame.selectedID;
    // Totals of the whole index, while `m_input` holds the visible lists; the notice is made from
    // both. A frame without an index counts as 0.
    m_people = frame.index ? frame.index->characterNodes.size() : 0;
    m_relations = frame.index ? frame.index->characterRelationEdges.size() : 0;
    rebuild();
}

// Works from the stored input alone, so it can run after a commit without a new frame. The notice
// is made after the board because it needs the number of labels the layout produced.
void CharacterRelationGraphView::rebuild()
{
    StorygraphCharacterBoard board = buildStorygraphCharacterBoard(m_input, m_focusedIDs, m_selectedID);
    board.notice = characterCapNotice(m_people, m_input.visibleNodes.size(), m_relations, m_input.visibleEdges.size(),
                                      board.labels.size());
    setBoard(board);
}

void CharacterRelationGraphView::setBoard(const StorygraphCharacterBoard &board)
{
    m_board = board;
    QSet<QString> kept;
    for (const StorygraphCharacterBoard::Name &entry : board.names) {
        // Of two entries with one id the first is drawn, as on the canvas.
        if (kept.contains(entry.node.id))
            continue;
        kept.insert(entry.node.id);
        CharacterRelationNameNode *name = m_names.value(entry.node.id);
        if (!name) {
            name = new CharacterRelationNameNode;
            name->onSelect = [this](const StorygraphNode &node) {
                if (m_actions.select)
                    m_actions.select(node);
            };
            StorygraphDraggablePosition &position = name->position();
            position.nodeID = entry.node.id;
            position.horizontalInset = StorygraphCharacterGraph::kHorizontalInset;
            position.verticalInset = StorygraphCharacterGraph::kVerticalInset;
            position.onCommit = [this](const QString &id, StorygraphCanvasPoint point) { committed(id, point); };
            m_view->boardScene()->addItem(name);
            m_names.insert(entry.node.id, name);
        }
        name->setName(entry.node, entry.degree, entry.isHub, entry.isSelected, entry.isFocused, m_boardTexts.get());
        StorygraphDraggablePosition &position = name->position();
        position.basePoint = entry.point;
        position.canvasWidth = board.width;
        position.canvasHeight = board.height;
        // A name being dragged stays under the pointer; its new base point is already stored
        // above.
        if (!position.isDragging())
            name->placeAtShownPoint();
    }
    for (auto it = m_names.begin(); it != m_names.end();) {
        if (kept.contains(it.key())) {
            ++it;
            continue;
        }
        delete it.value();
        it = m_names.erase(it);
    }
    int z = 0;
    // Names start at 102 and go up by 2, over the labels at 50. The empty state at 1000 is set
    // apart from both.
    for (const StorygraphCharacterBoard::Name &entry : board.names) {
        if (CharacterRelationNameNode *name = m_names.value(entry.node.id))
            name->setZValue(100 + ++z * 2);
    }

    QSet<QString> keptLabels;
    // Labels are matched by edge id, so a relation keeps its item while its text, tint or place
    // changes. They have no drag position: each board sets their point directly.
    for (const StorygraphCharacterBoard::Label &entry : board.labels) {
        if (keptLabels.contains(entry.edgeID))
            continue;
        keptLabels.insert(entry.edgeID);
        CharacterRelationLabel *label = m_labels.value(entry.edgeID);
        if (!label) {
            label = new CharacterRelationLabel;
            label->setZValue(50);
            m_view->boardScene()->addItem(label);
            m_labels.insert(entry.edgeID, label);
        }
        label->setLabel(entry.text, storygraphBoardColor(entry.tint));
        label->setPos(entry.point);
    }
    for (auto it = m_labels.begin(); it != m_labels.end();) {
        if (keptLabels.contains(it.key())) {
            ++it;
            continue;
        }
        delete it.value();
        it = m_labels.erase(it);
    }
    applyLines();
    if (!m_namesShown && !board.names.isEmpty()) {
        m_namesShown = true;
        m_view->showAfterNextFrame(m_lines);
    }
    // Counts what this board holds, not the totals of the index; those go into the footnote's
    // notice.
    m_count->setText(u"%1 人 · %2 条关系"_s.arg(board.names.size()).arg(board.drawnRelationCount));
    m_emptyState->setVisible(board.names.isEmpty());
    m_footnoteLabel->setText(board.notice);
}

void CharacterRelationGraphView::applyLines()
{
    // Name points by id, the first entry winning as in `setBoard`; a relation whose end has no
    // name here would start or end at (0, 0).
    QHash<QString, QPointF> points;
    for (const StorygraphCharacterBoard::Name &name : m_board.names) {
        if (!points.contains(name.node.id))
            points.insert(name.node.id, name.point);
    }
    QList<StorygraphBoardLines::Line> lines;
    lines.reserve(m_board.relations.size());
    for (const StorygraphCharacterBoard::Relation &relation : m_board.relations)
        lines.append({points.value(relation.fromNodeID), points.value(relation.toNodeID),
                      storygraphBoardColor(relation.tint), relation.isHighlighted});
    m_lines->setLines(std::move(lines), boardIsDark());
}

void CharacterRelationGraphView::setZoom(double zoom)
{
    m_view->setZoom(zoom);
}

QList<CharacterRelationLabel *> CharacterRelationGraphView::labels() const
{
    // Walks the board's list because `m_labels` is a hash without a stable order; the result
    // follows the order of `m_board.labels`.
    QList<CharacterRelationLabel *> shown;
    for (const StorygraphCharacterBoard::Label &entry : m_board.labels) {
        if (CharacterRelationLabel *label = m_labels.value(entry.edgeID))
            shown.append(label);
    }
    return shown;
}

QString CharacterRelationGraphView::countText() const
{
    return m_count->text();
}

QString CharacterRelationGraphView::footnoteText() const
{
    return m_footnoteLabel->text();
}

bool CharacterRelationGraphView::isEmptyStateShown() const
{
    // A graphics item's own visibility flag, so the answer does not depend on whether this widget
    // is on screen.
    return m_emptyState->isVisible();
}

void CharacterRelationGraphView::committed(const QString &nodeID, StorygraphCanvasPoint point)
{
    if (m_actions.commit)
        m_actions.commit(nodeID, point);
    // Without a way to read positions, or without an entry for the node, the board keeps its
    // present layout.
    if (!m_actions.positions)
        return;
    const QMap<QString, StorygraphCanvasPoint> positions = m_actions.positions();
    if (!positions.contains(nodeID))
        return;
    // All positions are replaced, not just the dropped node's, and the board is built anew from
    // them. The visible nodes and edges, focus and selection remain those of the last frame.
    m_input.positions = positions;
    rebuild();
}
