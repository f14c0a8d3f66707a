/*
 * Shows the world maps of a Storygraph index as cards, each with a zoomable picture and a side
 * column, above a strip of world node chips. An index enters through the panel's setIndex, which
 * keeps one card per map id and hands it the map, its resolved image path and the world nodes; the
 * card passes map and path on to its image surface. Clicks run the other way: the surface's
 * hotspot signal goes through the card to the panel, which finds the node in the index it holds
 * and calls the select callback. The panel also holds the zoom, so cards made later start at it. A
 * picture's width sets its card's minimum width, while the header, strip and note are capped to
 * the visible area.
 */
#include "storygraph/views/StorygraphWorldMapPanel.h"

#include <QBoxLayout>
#include <QDir>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "app/TextUnits.h"
#include "storygraph/StorygraphTopic.h"
#include "storygraph/StorygraphWorkspaceData.h"
#include "storygraph/views/StorygraphComponentViews.h"
#include "storygraph/views/StorygraphWorldMapImageSurface.h"
#include "ui/DesignComponents.h"
#include "ui/SymbolIcons.h"
#include "vault/VaultFiles.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// Used both as the side column's fixed width and in the body's rowWidth(); if the two differed,
// the switch between row and column would come at the wrong width.
constexpr int kSideWidth = 300;
// Caps the rows shown, not the search: the note that the map covers every node still depends on
// the full list.
constexpr int kUnlocatedRows = 8;
constexpr int kStripChips = 18;

QColor cyanTint()
{
    return storygraphBoardColor(StorygraphTint::cyan);
}

QPushButton *plainButton(const QString &text, QWidget *parent, const QString &name)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// Puts the icon and an empty count label in a small row widget and hands back the label, not the
// row. The label's parent is that row, so a caller adds text->parentWidget() to its layout and
// later only sets the label's text.
QLabel *symbolCount(const QString &symbol, QLabel **text, QWidget *parent, const QString &name)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(symbolLabel(symbol, ToneColor::secondary, 11, row));
    *text = toneLabel(QString(), ToneColor::secondary, -1, false, row, name);
    layout->addWidget(*text);
    return *text;
}

// The picture and the side column side by side while both fit, else stacked.
class MapCardBody final : public RowOrColumnWidget
{
public:
    MapCardBody(QWidget *picture, QWidget *side, QWidget *parent)
        : RowOrColumnWidget(14, parent)
        , m_picture(picture)
        , m_side(side)
    {
        // Aligned to the top left, both widgets keep their own size; the stretch after them takes
        // the spare room.
        boxLayout()->addWidget(picture, 0, Qt::AlignTop | Qt::AlignLeft);
        boxLayout()->addWidget(side, 0, Qt::AlignTop | Qt::AlignLeft);
        boxLayout()->addStretch(1);
    }

protected:
    // Uses the picture's current width, so zooming in can turn a row into a column. A picture 980
    // wide needs 980 + 14 + 300 = 1294; the 14 has to match the row spacing.
    int rowWidth() const override { return m_picture->width() + 14 + kSideWidth; }
    void directionChanged(bool row) override { boxLayout()->setSpacing(row ? 14 : 12); }

private:
    QWidget *m_picture;
    QWidget *m_side;
};

} // namespace

// Keeps the hotspots with a non-blank node id, in map order. The id isn't looked up, so one that
// names no existing node still counts as linked.
QList<StorygraphWorldMapHotspot> linkedHotspots(const StorygraphWorldMap &map)
{
    QList<StorygraphWorldMapHotspot> linked;
    for (const StorygraphWorldMapHotspot &hotspot : map.hotspots) {
        if (!TextUnits::isBlank(hotspot.nodeID))
            linked.append(hotspot);
    }
    return linked;
}

// World nodes that no hotspot of this map names, in the order given. The ids go into a set first,
// so each node costs one lookup however many hotspots there are.
QList<StorygraphNode> unlocatedWorldNodes(const StorygraphWorldMap &map, const QList<StorygraphNode> &worldNodes)
{
    QSet<QString> named;
    for (const StorygraphWorldMapHotspot &hotspot : map.hotspots)
        named.insert(hotspot.nodeID);
    QList<StorygraphNode> unlocated;
    for (const StorygraphNode &node : worldNodes) {
        if (!named.contains(node.id))
            unlocated.append(node);
    }
    return unlocated;
}

// ---------------------------------------------------------------- card

StorygraphWorldMapCard::StorygraphWorldMapCard(StorygraphTopic &topic,
                                               std::function<void(const StorygraphNode &)> select, QWidget *parent)
    : QWidget(parent)
    , m_topic(topic)
    , m_select(std::move(select))
{
    setObjectName(u"worldMapCard"_s);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *frame = new SurfaceFrame(this);
    frame->setStaticSurface(NORVELLEDesignTokens::sectionBackground(), 9, withOpacity(cyanTint(), 0.18), 1,
                            std::nullopt);
    outer->addWidget(frame);
    auto *frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(14, 14, 14, 14);

    m_surface = new StorygraphWorldMapImageSurface(frame);
    // Signal to signal: the card passes the hotspot on unchanged and leaves finding the node to
    // the panel, which has the index.
    connect(m_surface, &StorygraphWorldMapImageSurface::hotspotClicked, this, &StorygraphWorldMapCard::hotspotClicked);
    // The picture never shrinks with the window: a zoomed map makes the panel scroll.
    connect(m_surface, &StorygraphWorldMapImageSurface::loadFinished, this, [this] { keepPictureWidth(); });

    auto *side = new QWidget(frame);
    side->setObjectName(u"worldMapSidePanel"_s);
    side->setFixedWidth(kSideWidth);
    auto *column = new QVBoxLayout(side);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(new NORVELLEGlassIconTile(u"map"_s, 34, cyanTint(), true, 0.46, side), 0, Qt::AlignTop);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(4);
    m_title = toneLabel(QString(), ToneColor::primary, 2, true, side, u"worldMapSidePanel.title"_s);
    m_title->setWordWrap(true);
    // The title comes from map data; QLabel's default format would render markup found in it,
    // plain text shows it as typed.
    m_title->setTextFormat(Qt::PlainText);
    titles->addWidget(m_title);
    m_source = toneLabel(QString(), ToneColor::secondary, -1, false, side, u"worldMapSidePanel.source"_s);
    m_source->setTextFormat(Qt::PlainText);
    // Changes a copy of the label's own palette, so only the text colour set by toneLabel is
    // replaced.
    QPalette palette = m_source->palette();
    palette.setColor(QPalette::WindowText, cyanTint());
    m_source->setPalette(palette);
    titles->addWidget(m_source);
    header->addLayout(titles, 1);
    column->addLayout(header);
    m_summary = toneLabel(QString(), ToneColor::secondary, 0, false, side, u"worldMapSidePanel.summary"_s);
    m_summary->setWordWrap(true);
    m_summary->setTextFormat(Qt::PlainText);
    column->addWidget(m_summary);
    auto *counts = new QHBoxLayout;
    counts->setSpacing(8);
    symbolCount(u"scope"_s, &m_hotspots, side, u"worldMapSidePanel.hotspots"_s);
    counts->addWidget(m_hotspots->parentWidget());
    symbolCount(u"link"_s, &m_linked, side, u"worldMapSidePanel.linked"_s);
    counts->addWidget(m_linked->parentWidget());
    counts->addStretch(1);
    column->addLayout(counts);
    m_open = new QPushButton(symbolIcon(u"arrow.up.forward.square"_s), u"打开原图"_s, side);
    m_open->setObjectName(u"worldMapSidePanel.open"_s);
    m_open->setToolTip(u"用系统预览打开地图原图"_s);
    // Reads m_map at the time of the click, so this one connection serves whichever map setMap
    // stored last.
    connect(m_open, &QPushButton::clicked, this, [this] { m_topic.openWorldMap(m_map); });
    column->addWidget(m_open, 0, Qt::AlignLeft);
    column->addWidget(hairlineDivider(side));
    // The heading and the covered note stay at the front of this layout; setMap appends its node
    // rows behind them.
    m_unlocated = new QVBoxLayout;
    m_unlocated->setSpacing(7);
    m_unlocated->addWidget(toneLabel(u"未定位世界观节点"_s, ToneColor::secondary, 0, true, side));
    m_covered = toneLabel(u"当前地图热点已覆盖所有世界观节点。"_s, ToneColor::secondary, -1, false, side,
                          u"worldMapSidePanel.covered"_s);
    m_unlocated->addWidget(m_covered);
    column->addLayout(m_unlocated);
    column->addStretch(1);

    // Made last because it needs both the picture and the side column; its layout takes them over
    // from the frame as children.
    m_body = new MapCardBody(m_surface, side, frame);
    frameLayout->addWidget(m_body);
}

// Can be called again on the same card: labels are overwritten and the node rows rebuilt. The
// minimum width is set here from the surface's present size and once more when its load finishes,
// since the picture's proportions may change by then.
void StorygraphWorldMapCard::setMap(const StorygraphWorldMap &map, const QString &imageURL,
                                    const QList<StorygraphNode> &worldNodes)
{
    m_map = map;
    m_surface->setMap(map, imageURL);
    keepPictureWidth();
    m_title->setText(map.title);
    // A map without a subtitle shows its source in this line instead.
    m_source->setText(map.subtitle.isEmpty() ? map.source : map.subtitle);
    m_summary->setText(map.summary);
    m_summary->setVisible(!map.summary.isEmpty());
    m_hotspots->setText(u"%1 热点"_s.arg(map.hotspots.size()));
    m_linked->setText(u"%1 已连图谱"_s.arg(linkedHotspots(map).size()));
    // Deleting a row also takes it out of the layout. The list has to be cleared right after, or
    // it would hold dangling pointers.
    qDeleteAll(m_rows);
    m_rows.clear();
    const QList<StorygraphNode> unlocated = unlocatedWorldNodes(map, worldNodes);
    // With 11 unlocated nodes the first 8 get rows; a shorter list is taken whole.
    for (const StorygraphNode &node : unlocated.mid(0, kUnlocatedRows)) {
        QPushButton *row = plainButton(node.title, this, u"worldMapSidePanel.unlocated"_s);
        QPixmap dot(7, 7);
        dot.fill(storygraphBoardColor(storygraphKindTint(node.kind)));
        row->setIcon(QIcon(dot));
        row->setIconSize({7, 7});
        row->setStyleSheet(u"text-align: left;"_s);
        // The node is captured by value because the list it comes from ends with this call, while
        // the button lives on.
        connect(row, &QPushButton::clicked, this, [this, node] {
            if (m_select)
                m_select(node);
        });
        m_unlocated->addWidget(row);
        m_rows.append(row);
    }
    m_covered->setVisible(unlocated.isEmpty());
}

// The surface goes first: keepPictureWidth() reads the width that the new zoom gives it.
void StorygraphWorldMapCard::setZoom(double zoom)
{
    m_surface->setZoom(zoom);
    keepPictureWidth();
}

// Sets the card's minimum from the picture, the frame's 14 margin on both sides and 2 more: a
// picture 980 wide gives 1010. The side column is left out on purpose of stacking, as it can move
// below the picture. updateGeometry() makes the layout ask the body again after a width change.
void StorygraphWorldMapCard::keepPictureWidth()
{
    setMinimumWidth(m_surface->width() + 2 * 14 + 2);
    m_body->updateGeometry();
}

QString StorygraphWorldMapCard::titleText() const
{
    return m_title->text();
}

QString StorygraphWorldMapCard::sourceText() const
{
    return m_source->text();
}

QString StorygraphWorldMapCard::hotspotCountText() const
{
    return m_hotspots->text();
}

QString StorygraphWorldMapCard::linkedCountText() const
{
    return m_linked->text();
}

// Row titles in display order, at most kUnlocatedRows of them. Without rows it gives the covered
// note, so the list is never empty.
QStringList StorygraphWorldMapCard::unlocatedTexts() const
{
    QStringList texts;
    for (const QPushButton *row : m_rows)
        texts.append(row->text());
    if (m_rows.isEmpty())
        texts.append(m_covered->text());
    return texts;
}

bool StorygraphWorldMapCard::isSideBySide() const
{
    // The cast relies on the constructor, which makes m_body a MapCardBody and so a
    // RowOrColumnWidget; another body type would have to derive from that too.
    return static_cast<RowOrColumnWidget *>(m_body)->isRow();
}

// ---------------------------------------------------------------- panel

StorygraphWorldMapPanel::StorygraphWorldMapPanel(StorygraphTopic &topic,
                                                 std::function<void(const StorygraphNode &)> select, QWidget *parent)
    : QWidget(parent)
    , m_topic(topic)
    , m_select(std::move(select))
{
    setObjectName(u"worldMapPanel"_s);
    setMinimumWidth(940);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18 + 48, 18, 18); // clear of the zoom strip over the top-leading corner
    layout->setSpacing(14);
    m_header = new QWidget(this);
    auto *header = new QHBoxLayout(m_header);
    header->setContentsMargins(0, 0, 0, 0);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(3);
    titles->addWidget(toneLabel(u"世界观地图"_s, ToneColor::primary, 2, true, m_header, u"worldMapPanel.title"_s));
    QLabel *subtitle = toneLabel(u"地图是世界观的图像化投影：可缩放、查看热点、跳转来源，但不在这里直接改设定事实。"_s,
                                 ToneColor::secondary, 0, false, m_header, u"worldMapPanel.subtitle"_s);
    subtitle->setWordWrap(true);
    titles->addWidget(subtitle);
    header->addLayout(titles, 1);
    m_import = new QPushButton(symbolIcon(u"plus"_s), u"导入地图"_s, m_header);
    m_import->setObjectName(u"worldMapPanel.import"_s);
    m_import->setToolTip(u"把地图图片复制到当前 vault 的 .norvelle/assets/maps"_s);
    connect(m_import, &QPushButton::clicked, this, [this] { m_topic.importStorygraphWorldMap(); });
    header->addWidget(m_import, 0, Qt::AlignTop);
    layout->addWidget(m_header);

    // A layout of its own keeps the cards between the header and the empty state, however often
    // setIndex adds or removes them.
    m_cardsLayout = new QVBoxLayout;
    m_cardsLayout->setSpacing(14);
    layout->addLayout(m_cardsLayout);
    auto *empty = new SurfaceFrame(this);
    empty->setStaticSurface(NORVELLEDesignTokens::sectionBackground(), 9, withOpacity(cyanTint(), 0.18), 1, 0);
    auto *emptyLayout = new QVBoxLayout(empty);
    emptyLayout->setContentsMargins(0, 42, 0, 42);
    auto *state = new NORVELLEEmptyState(
        u"暂无世界观地图"_s,
        u"导入地图后，它会保存到 .norvelle/assets/maps，并在这里和世界观节点、章节证据一起显示。"_s, u"map"_s,
        cyanTint(), empty);
    state->setFixedWidth(460);
    // The wrapped message decides the height at that width.
    if (state->hasHeightForWidth())
        state->setMinimumHeight(state->heightForWidth(460));
    emptyLayout->addWidget(state, 0, Qt::AlignHCenter);
    m_empty = empty;
    m_empty->setObjectName(u"worldMapPanel.empty"_s);
    layout->addWidget(m_empty);

    auto *strip = new SurfaceFrame(this);
    strip->setObjectName(u"worldNodeStrip"_s);
    strip->setSurface(NORVELLEDesignTokens::sectionBackground(), 8, NORVELLEDesignTokens::hairline(), 1, std::nullopt);
    auto *stripLayout = new QVBoxLayout(strip);
    stripLayout->setContentsMargins(10, 10, 10, 10);
    stripLayout->setSpacing(8);
    auto *heading = new QHBoxLayout;
    heading->setSpacing(4);
    heading->addWidget(symbolLabel(u"building.columns"_s, ToneColor::secondary, 12, strip));
    heading->addWidget(toneLabel(u"世界观节点"_s, ToneColor::secondary, 0, true, strip));
    heading->addStretch(1);
    stripLayout->addLayout(heading);
    auto *scroll = new QScrollArea(strip);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    m_chipRow = new QWidget(scroll);
    auto *chips = new QHBoxLayout(m_chipRow);
    chips->setContentsMargins(0, 0, 0, 0);
    chips->setSpacing(6);
    // This trailing stretch must stay the last item: it packs the chips to the left, and setIndex
    // inserts them in front of it.
    chips->addStretch(1);
    scroll->setWidget(m_chipRow);
    scroll->setFixedHeight(48);
    stripLayout->addWidget(scroll);
    m_strip = strip;
    layout->addWidget(m_strip);

    QLabel *note = toneLabel(
        u"地图热点可以由后续 AI 根据世界观节点生成待审草稿，再进入 Storygraph Delta 审阅；接受前不会静默写入图谱事实。"_s,
        ToneColor::secondary, -1, false, this, u"worldMapPanel.note"_s);
    note->setWordWrap(true);
    layout->addWidget(note);
    m_note = note;
    layout->addStretch(1);
    // Starts the panel in its empty state. It touches the cards layout, the empty frame, the chip
    // row and the strip, so it has to follow their creation, and it already asks the topic for the
    // vault root.
    setIndex(nullptr);
    // Needs m_header, m_empty, m_strip and m_note in place, since it sets their maximum widths at
    // once.
    watchShownArea();
}

// Putting the panel into a scroll area gives it a new parent, so the watched widget has to be
// chosen again here.
bool StorygraphWorldMapPanel::event(QEvent *event)
{
    if (event->type() == QEvent::ParentChange)
        watchShownArea();
    return QWidget::event(event);
}

// Only listens: the event goes on to the base class, and the watched widget still handles its own
// resize.
bool StorygraphWorldMapPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_shownArea && event->type() == QEvent::Resize)
        fitShownWidth();
    return QWidget::eventFilter(watched, event);
}

// Moves the event filter from the old parent to the present one and refits at once, as no resize
// need follow. Without a parent nothing is watched and the width cap is lifted.
void StorygraphWorldMapPanel::watchShownArea()
{
    if (m_shownArea)
        m_shownArea->removeEventFilter(this);
    // In a scroll area the parent is its viewport: what the writer sees.
    m_shownArea = parentWidget();
    if (m_shownArea)
        m_shownArea->installEventFilter(this);
    fitShownWidth();
}

// Caps the header, empty state, strip and note to what is visible, so they wrap there even when a
// wide card makes the panel wider. An area 700 wide leaves 700 - 18 - 18 = 664; one narrower than
// the margins gives 0. Cards are left out because their width follows the picture.
void StorygraphWorldMapPanel::fitShownWidth()
{
    const QMargins margins = layout()->contentsMargins();
    const int room =
        m_shownArea ? std::max(0, m_shownArea->width() - margins.left() - margins.right()) : QWIDGETSIZE_MAX;
    for (QWidget *widget : {m_header, m_empty, m_strip, m_note})
        widget->setMaximumWidth(room);
}

// Brings the panel in line with an index, or empties it for null. Cards whose map id remains are
// reused, so their surfaces live on across updates; cards of vanished maps are deleted, while
// chips are rebuilt from scratch.
void StorygraphWorldMapPanel::setIndex(const std::shared_ptr<const StorygraphWorkspaceIndex> &index)
{
    // Shares ownership of the index, so a later hotspot click can still search its nodes.
    m_index = index;
    const QList<StorygraphWorldMap> maps = index ? index->worldMaps : QList<StorygraphWorldMap>();
    const QList<StorygraphNode> worldNodes = index ? index->nodesAt(index->worldNodes) : QList<StorygraphNode>();
    const QString root = m_topic.model().vault().projectRoot();

    QSet<QString> kept;
    QList<QString> order;
    for (const StorygraphWorldMap &map : maps) {
        // Of several maps with the same id the first gets the card; the others are skipped, so no
        // card is filled or placed twice.
        if (kept.contains(map.id))
            continue;
        kept.insert(map.id);
        order.append(map.id);
        StorygraphWorldMapCard *card = m_cards.value(map.id);
        if (!card) {
            card = new StorygraphWorldMapCard(m_topic, m_select, this);
            connect(card, &StorygraphWorldMapCard::hotspotClicked, this, &StorygraphWorldMapPanel::selectHotspotNode);
            m_cards.insert(map.id, card);
        }
        card->setZoom(m_zoom);
        // A stored path («../x.png», a link out of the vault) shows no picture.
        const Result<QString> image = VaultFiles::resolve(root, map.relativePath);
        // A path that can't be resolved costs only the picture: title, counts and node rows are
        // still filled in.
        card->setMap(map, image ? *image : QString(), worldNodes);
    }
    for (auto it = m_cards.begin(); it != m_cards.end();) {
        if (kept.contains(it.key())) {
            ++it;
            continue;
        }
        // Deleting the card takes it out of the layout along with its child widgets. erase()
        // returns the next entry, so the iterator is advanced by hand only for kept cards.
        delete it.value();
        it = m_cards.erase(it);
    }
    for (const QString &id : order)
        m_cardsLayout->addWidget(m_cards.value(id)); // re-adding moves it into map order
    m_cardOrder = order;
    m_empty->setVisible(maps.isEmpty());

    qDeleteAll(m_chips);
    m_chips.clear();
    auto *chips = static_cast<QHBoxLayout *>(m_chipRow->layout());
    for (const StorygraphNode &node : worldNodes.mid(0, kStripChips)) {
        QPushButton *chip = plainButton(node.title, m_chipRow, u"worldNodeChip"_s);
        // HexArgb writes the alpha into the colour name; the default form would drop it and paint
        // the 0.10 tint opaque.
        chip->setStyleSheet(u"QPushButton { padding: 4px 8px; border-radius: 10px; background: %1; }"_s.arg(
            withOpacity(cyanTint(), 0.10).name(QColor::HexArgb)));
        connect(chip, &QPushButton::clicked, this, [this, node] {
            if (m_select)
                m_select(node);
        });
        // The last item is the stretch, so count() - 1 is the place just before it: the first chip
        // goes to 0, the second to 1, keeping node order.
        chips->insertWidget(chips->count() - 1, chip);
        m_chips.append(chip);
    }
    m_strip->setVisible(!worldNodes.isEmpty());
}

// Stores the zoom even when there are no cards yet; setIndex gives it to each card it fills.
void StorygraphWorldMapPanel::setZoom(double zoom)
{
    m_zoom = zoom;
    for (StorygraphWorldMapCard *card : std::as_const(m_cards))
        card->setZoom(zoom);
}

// Follows the map order of the last setIndex rather than the order of m_cards. Every id in
// m_cardOrder has a card, because both are updated in the same call.
QList<StorygraphWorldMapCard *> StorygraphWorldMapPanel::cards() const
{
    QList<StorygraphWorldMapCard *> shown;
    for (const QString &id : m_cardOrder)
        shown.append(m_cards.value(id));
    return shown;
}

// Asks for the explicit hidden flag: isVisible() would also be false while a parent isn't on
// screen.
bool StorygraphWorldMapPanel::isEmptyStateShown() const
{
    return !m_empty->isHidden();
}

bool StorygraphWorldMapPanel::isStripShown() const
{
    return !m_strip->isHidden();
}

// Searches the whole index, not just the world nodes, so a hotspot can lead to a node of another
// kind. The first node with a matching id is selected; an id that matches none does nothing, as
// does a click with no index or callback.
void StorygraphWorldMapPanel::selectHotspotNode(const StorygraphWorldMapHotspot &hotspot)
{
    if (!m_index || !m_select)
        return;
    for (const StorygraphNode &node : m_index->nodes) {
        if (node.id == hotspot.nodeID) {
            m_select(node);
            return;
        }
    }
}
