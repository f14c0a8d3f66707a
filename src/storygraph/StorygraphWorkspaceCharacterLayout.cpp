/*
 * Turns the visible characters and relations into a drawable board: a few best-related characters
 * become hubs in a zigzag row, and the others sit on flattened rings around the hub they are tied
 * to. The layout pass comes first, because node positions, label places and the finished board are
 * all read from its points and name sizes. A position saved by hand overrides the computed point
 * wherever a node is looked up, and the layout treats it as an obstacle. Relation labels are then
 * placed greedily by score, each keeping clear of the names and of the labels already accepted.
 * The functions share no mutable state; what they need arrives in the input and layout arguments,
 * so the same input gives the same board as long as its callbacks answer the same.
 */
#include "storygraph/StorygraphWorkspaceCharacterLayout.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <span>
#include <vector>

#include "app/NaturalOrder.h"
#include "app/TextUnits.h"

using namespace Qt::StringLiterals;

namespace {

constexpr double kHubRowX = 540;
constexpr double kHubSpacing = 230;
constexpr double kEvenHubY = 332;
constexpr double kOddHubY = 388;
constexpr double kRingRadius = 170;
// Added for every ten members of one hub's group, so the members at positions 0 to 9 start from
// radius 170 and those at 10 to 19 from 242.
constexpr double kRingStep = 72;
constexpr double kDegreeBonus = 12;
// Limits the degree bonus to 4 * 12 = 48, which is less than one ring step, so a well-related name
// does not reach the base radius of the next ring.
constexpr int kDegreeBonusCap = 4;
constexpr double kJitter = 0.35;
// Applied to the vertical part only, which makes each ring an ellipse wider than it is tall.
constexpr double kSquash = 0.72;
constexpr double kHorizontalMargin = 105;
constexpr double kVerticalMargin = 70;
// Endpoints farther apart than this get a curved line; at exactly 360 the line is still straight.
constexpr double kCurveDistance = 360;
// The search for a free place: rings 12 apart around the ring point, far
// enough to reach across the whole board.
constexpr double kSearchStep = 12;
// 180 rings of 12 reach a radius of 2160.
constexpr int kSearchRings = 180;
// The room kept between a relation's label and a name.
constexpr double kLabelNameGap = 3;

const std::array<QStringView, 11> kEmphasisKeywords = {u"母",   u"父",   u"同盟", u"主轴", u"仇",  u"背叛",
                                                       u"冲突", u"属下", u"同门", u"主编", u"核心"};

// The keyword lists live in arrays of their own: a table of
// std::initializer_list members would point at arrays that end with the
// table's initialisation.
constexpr QStringView kHostilityKeywords[] = {u"敌", u"仇", u"背叛", u"对立", u"冲突"};
constexpr QStringView kFamilyKeywords[] = {u"夫妻", u"父", u"母", u"子", u"女", u"兄", u"姐", u"妹", u"亲"};
constexpr QStringView kTeachingKeywords[] = {u"师", u"徒", u"同门", u"盟友", u"合作"};
constexpr QStringView kHierarchyKeywords[] = {u"属下", u"副将", u"上司", u"同僚", u"组织"};

struct RelationColorGroup {
    std::span<const QStringView> keywords;
    StorygraphTint tint;
};
// The order is a priority, because the first group with a matching keyword decides the tint. A
// text holding both 仇 and 父 turns red, not green; moving the entries recolours such relations.
constexpr std::array<RelationColorGroup, 4> kRelationColorGroups = {{{kHostilityKeywords, StorygraphTint::red},
                                                                     {kFamilyKeywords, StorygraphTint::green},
                                                                     {kTeachingKeywords, StorygraphTint::blue},
                                                                     {kHierarchyKeywords, StorygraphTint::purple}}};

QString trimmedText(const QString &text)
{
    return TextUnits::trimmed(text);
}

// A caller's measuring callback wins; without one the size depends only on whether the node is a
// hub, and the degree is ignored.
QSizeF nameSizeOf(const StorygraphCharacterLayoutInput &input, const StorygraphNode &node, bool isHub, int degree)
{
    if (input.nameSize)
        return input.nameSize(node, isHub, degree);
    return isHub ? StorygraphCharacterGraph::kHubNameSize : StorygraphCharacterGraph::kNameSize;
}

// The name node around `centre` with half the gap on every side, so two of
// them that do not intersect keep the whole gap between the names.
QRectF keptClearRect(QPointF centre, QSizeF size)
{
    const double half = StorygraphCharacterGraph::kNameGap / 2;
    return {centre.x() - size.width() / 2 - half, centre.y() - size.height() / 2 - half, size.width() + 2 * half,
            size.height() + 2 * half};
}

bool meetsAny(const QRectF &rect, const std::vector<QRectF> &placed)
{
    return std::any_of(placed.cbegin(), placed.cend(), [&rect](const QRectF &other) { return rect.intersects(other); });
}

// The nearest point around `ideal` (inside `bounds`) where a name of `size`
// meets none of `placed`: ring by ring outwards, on each ring the direction
// away from the hub first, then alternately either side of it.
std::optional<QPointF> nearestFreePoint(QPointF ideal, double outward, QSizeF size, const std::vector<QRectF> &placed,
                                        const QRectF &bounds)
{
    // The rings grow from the nearest outwards, so the first hit is on the smallest ring that has
    // room. The ideal point itself is not tried; the caller has already found it taken.
    for (int ring = 1; ring <= kSearchRings; ++ring) {
        const double radius = ring * kSearchStep;
        // Keeps neighbouring trial points about one search step apart at any radius: the ring at
        // 12 would need 7 and gets the minimum of 8, the ring at 24 gets 13.
        const int count = std::max(8, int(std::ceil(2 * std::numbers::pi * radius / kSearchStep)));
        for (int step = 0; step < count; ++step) {
            // Steps 0, 1, 2, 3, 4 give turns 0, 1, -1, 2, -2, so the directions fan out evenly
            // from the outward one and none is tried twice.
            const int turn = (step + 1) / 2 * (step % 2 == 1 ? 1 : -1);
            const double angle = outward + 2 * std::numbers::pi * turn / count;
            const QPointF point(ideal.x() + radius * std::cos(angle), ideal.y() + radius * std::sin(angle));
            // The bounds apply to the centre alone; half of the name may reach past them into the
            // margin.
            if (bounds.contains(point) && !meetsAny(keptClearRect(point, size), placed))
                return point;
        }
    }
    // The search is exhausted, and the caller then keeps its ring point even though it overlaps.
    return std::nullopt;
}

} // namespace

// One hub for every eight characters, at least one and at most four: 15 give 1, 16 give 2, 24 give
// 3, and 32 or more give 4. The upper limit must match the four slots in characterHubSlot.
int characterHubCount(qsizetype visibleCount)
{
    if (visibleCount < 8)
        return 1;
    return int(std::min<qsizetype>(visibleCount / 8, 4));
}

// The row is centred on x 540 and alternates between two heights. Three hubs stand at (310, 332),
// (540, 388) and (770, 332).
QPointF characterHubCenter(int hubIndex, int hubCount)
{
    const double spacing = hubCount == 1 ? 0 : kHubSpacing;
    const double x = kHubRowX + spacing * hubIndex - spacing * (hubCount - 1) / 2.0;
    return {x, hubIndex % 2 == 0 ? kEvenHubY : kOddHubY};
}

// Maps a rank, 0 being the best-related, to a place in the row. With four hubs the ranks 0 to 3
// take slots 1, 2, 0, 3; with three they take 1, 0, 2.
int characterHubSlot(int rank, int hubCount)
{
    // The centres by their distance from the middle of the row, the left one
    // first of two as near.
    std::array<int, 4> centres = {0, 1, 2, 3};
    const int count = std::clamp(hubCount, 1, int(centres.size()));
    // Twice the distance from the middle is compared, which stays a whole number even when an even
    // count puts the middle between two slots. The stable sort is what leaves the left one first
    // on a tie.
    std::stable_sort(centres.begin(), centres.begin() + count, [count](int a, int b) {
        return std::abs(2 * a - (count - 1)) < std::abs(2 * b - (count - 1));
    });
    return centres[size_t(std::clamp(rank, 0, count - 1))];
}

// Ranks by number of relations, then by number of evidence references, then by place in the list.
// The result can be shorter than characterHubCount suggests when the list repeats ids, and is
// empty for an empty list.
QStringList characterHubIDs(const QList<StorygraphNode> &visible, const QList<StorygraphEdge> &relations)
{
    // Each id once, at its first place in the list.
    QHash<QString, qsizetype> firstIndex;
    QList<qsizetype> candidates;
    for (qsizetype i = 0; i < visible.size(); ++i) {
        if (!firstIndex.contains(visible[i].id)) {
            firstIndex.insert(visible[i].id, i);
            candidates.append(i);
        }
    }
    QHash<QString, int> relationCount;
    for (const StorygraphEdge &edge : relations) {
        // A relation to oneself or to a character that is not shown would lift a node that has no
        // visible ties to draw, so neither counts.
        if (edge.fromNodeID == edge.toNodeID || !firstIndex.contains(edge.fromNodeID) ||
            !firstIndex.contains(edge.toNodeID))
            continue;
        ++relationCount[edge.fromNodeID];
        ++relationCount[edge.toNodeID];
    }
    // Stability matters here: full ties keep the list order, so hubs do not change places between
    // runs on the same input.
    std::stable_sort(candidates.begin(), candidates.end(), [&](qsizetype a, qsizetype b) {
        const int ra = relationCount.value(visible[a].id);
        const int rb = relationCount.value(visible[b].id);
        if (ra != rb)
            return ra > rb;
        return visible[a].evidenceRefs.size() > visible[b].evidenceRefs.size();
    });
    QStringList ids;
    const qsizetype count = std::min<qsizetype>(characterHubCount(visible.size()), candidates.size());
    for (qsizetype k = 0; k < count; ++k)
        ids.append(visible[candidates[k]].id);
    return ids;
}

// The first edge in the given order that leads to a hub decides, whichever end the node is on. A
// node tied to several hubs therefore depends on the order of its edges.
std::optional<QString> characterHubID(const QString &nodeID, const QSet<QString> &hubIDs,
                                      const QList<StorygraphEdge> &edgesOfNode)
{
    for (const StorygraphEdge &edge : edgesOfNode) {
        if (edge.fromNodeID == nodeID && hubIDs.contains(edge.toNodeID))
            return edge.toNodeID;
        if (edge.toNodeID == nodeID && hubIDs.contains(edge.fromNodeID))
            return edge.fromNodeID;
    }
    return std::nullopt;
}

StorygraphCharacterLayout characterLayout(const StorygraphCharacterLayoutInput &input)
{
    StorygraphCharacterLayout layout;
    const QList<StorygraphNode> &visible = input.visibleNodes;
    const qsizetype n = visible.size();
    layout.hubIDs = characterHubIDs(visible, input.visibleEdges);
    if (n < 2) {
        // One character (or none) sits at the default point, as its own hub.
        for (const StorygraphNode &node : visible) {
            if (!layout.layoutPoints.contains(node.id)) {
                layout.layoutPoints.insert(node.id, StorygraphCharacterGraph::kDefaultPoint);
                layout.nameSizes.insert(node.id, nameSizeOf(input, node, true, input.degreeOf ? input.degreeOf(node.id) : 0));
            }
        }
        return layout;
    }
    // Taken from the list length including repeated ids, as in characterHubIDs, so the spacing of
    // the row may allow for more hubs than there are distinct ids to fill it.
    const int hubCount = characterHubCount(n);
    const QSet<QString> hubSet(layout.hubIDs.cbegin(), layout.hubIDs.cend());
    // Each hub's centre, the best-related nearest the middle of the row.
    QHash<QString, QPointF> hubCentre;
    for (int k = 0; k < layout.hubIDs.size(); ++k)
        hubCentre.insert(layout.hubIDs[k], characterHubCenter(characterHubSlot(k, hubCount), hubCount));

    // The first node of an id is the one every lookup finds.
    QHash<QString, qsizetype> firstIndex;
    for (qsizetype i = 0; i < n; ++i)
        if (!firstIndex.contains(visible[i].id))
            firstIndex.insert(visible[i].id, i);

    // Each non-hub's hub, once, and the groups in list order.
    std::vector<QString> hubOfIndex(static_cast<size_t>(n));
    QHash<QString, QList<qsizetype>> groups;
    for (qsizetype i = 0; i < n; ++i) {
        const QString &id = visible[i].id;
        if (hubSet.contains(id))
            continue;
        const std::optional<QString> tied =
            characterHubID(id, hubSet, input.edgesOfNode ? input.edgesOfNode(id) : QList<StorygraphEdge>());
        // A character with no tie to a hub is dealt out by list index: with two hubs, index 5 goes
        // to hub 1. At least two nodes are present here, so there is at least one hub and the
        // remainder is never taken by zero.
        hubOfIndex[size_t(i)] = tied.value_or(layout.hubIDs[int(i % layout.hubIDs.size())]);
        // Repeated ids are appended too, so they count towards the group size and leave an empty
        // angle on the ring.
        groups[hubOfIndex[size_t(i)]].append(i);
    }
    // Hubs are placed first, then the names in the list's order, and each
    // one keeps clear of those placed before it and of the names the writer
    // put somewhere by hand.
    const QRectF bounds(QPointF(kHorizontalMargin, kVerticalMargin),
                        QPointF(input.canvasWidth - kHorizontalMargin, input.canvasHeight - kVerticalMargin));
    std::vector<QRectF> placed;
    placed.reserve(size_t(n));
    // This pass has to finish before anything is placed: it fills the name sizes both later passes
    // read, and it registers all hand-placed names, so even one late in the list is avoided by
    // names before it.
    for (qsizetype i = 0; i < n; ++i) {
        const QString &id = visible[i].id;
        if (firstIndex.value(id) != i)
            continue;
        const int degree = input.degreeOf ? input.degreeOf(id) : 0;
        const QSizeF size = nameSizeOf(input, visible[i], hubSet.contains(id), degree);
        layout.nameSizes.insert(id, size);
        if (const auto saved = savedCanvasPosition(input.positions, id))
            placed.push_back(keptClearRect(QPointF(saved->x, saved->y), size));
    }
    // Hubs take their centre without a collision test; the ring names have to make way for them. A
    // hub with a saved position still gets its centre as layout point, but its obstacle stays
    // where it was saved.
    for (const QString &hub : std::as_const(layout.hubIDs)) {
        const QPointF centre = hubCentre.value(hub);
        layout.layoutPoints.insert(hub, centre);
        if (!savedCanvasPosition(input.positions, hub))
            placed.push_back(keptClearRect(centre, layout.nameSizes.value(hub)));
    }
    for (qsizetype i = 0; i < n; ++i) {
        const QString &id = visible[i].id;
        if (firstIndex.value(id) != i || hubSet.contains(id))
            continue;
        const int degree = input.degreeOf ? input.degreeOf(id) : 0;
        const QSizeF size = layout.nameSizes.value(id);
        const bool saved = savedCanvasPosition(input.positions, id).has_value();
        const QString &hub = hubOfIndex[size_t(i)];
        layout.hubOf.insert(id, hub);
        const QList<qsizetype> &group = groups[hub];
        // The position of the node's id in its group: the first member with it.
        qsizetype j = 0;
        for (; j < group.size(); ++j) {
            if (visible[group[j]].id == id)
                break;
        }
        // For example, the second of four members (j = 1) with degree 0 around a hub at (540,
        // 332): the step is 1.571, the jitter 0.35, theta 1.921 and the radius 170, which puts the
        // name near (481.7, 447.0).
        const double g = double(std::max<qsizetype>(group.size(), 1));
        // The alternating offset stays within a quarter of the members'
        // angular step, so neighbours on a ring never swap places or fall
        // onto one another.
        const double step = 2 * std::numbers::pi / g;
        // Up to four members the fixed 0.35 applies; from five on a quarter step is smaller, 0.314
        // for five. Two neighbours approach each other by at most two jitters, so at least half a
        // step remains between them.
        const double jitter = std::min(kJitter, step / 4);
        double theta = step * double(j);
        theta += j % 2 == 1 ? jitter : -jitter;
        const double radius =
            kRingRadius + kRingStep * double(j / 10) + kDegreeBonus * std::min(degree, kDegreeBonusCap);
        // The ring stays around the hub's computed centre even when the hub itself was moved by
        // hand.
        const QPointF center = hubCentre.value(hub);
        double x = center.x() + radius * std::cos(theta);
        double y = center.y() + kSquash * radius * std::sin(theta);
        // On a canvas narrower than both margins the upper limit wins. std::clamp would be
        // undefined there, as its lower bound would exceed the upper one.
        x = std::min(std::max(x, kHorizontalMargin), input.canvasWidth - kHorizontalMargin);
        y = std::min(std::max(y, kVerticalMargin), input.canvasHeight - kVerticalMargin);
        QPointF point(x, y);
        // A name with a saved position keeps its plain ring point in the layout and is not
        // registered again; its real place is already among the obstacles.
        if (!saved) {
            if (meetsAny(keptClearRect(point, size), placed)) {
                // The direction is taken after clamping, so the search starts out from where the
                // name actually stands relative to its hub.
                const double outward = std::atan2(point.y() - center.y(), point.x() - center.x());
                if (const std::optional<QPointF> free = nearestFreePoint(point, outward, size, placed, bounds))
                    point = *free;
            }
            placed.push_back(keptClearRect(point, size));
        }
        layout.layoutPoints.insert(id, point);
    }
    return layout;
}

// An id the layout does not know gets the default point, so callers need no check of their own.
QPointF characterLayoutPoint(const StorygraphCharacterLayout &layout, const QString &nodeID)
{
    return layout.layoutPoints.value(nodeID, StorygraphCharacterGraph::kDefaultPoint);
}

// The one place where a saved position takes precedence over the layout. Names, lines and labels
// should all ask here, or they would drift apart once a node is dragged.
QPointF characterNodePosition(const StorygraphCharacterLayout &layout,
                              const QMap<QString, StorygraphCanvasPoint> &positions, const QString &nodeID)
{
    if (const auto saved = savedCanvasPosition(positions, nodeID))
        return {saved->x, saved->y};
    return characterLayoutPoint(layout, nodeID);
}

// Decides which relations get a label first. Degrees 3 and 2, nine evidence references, a keyword
// and a non-blank label give 5 + 6 + 8 + 4 = 23.
int characterRelationScore(const StorygraphEdge &edge, const std::function<int(const QString &)> &degreeOf)
{
    int score = 0;
    if (degreeOf)
        score += degreeOf(edge.fromNodeID) + degreeOf(edge.toNodeID);
    score += int(std::min<qsizetype>(edge.evidenceRefs.size(), 6));
    const QString text = characterRelationLabelText(edge) + edge.status;
    for (const QStringView keyword : kEmphasisKeywords) {
        if (TextUnits::containsCaseInsensitive(text, keyword)) {
            score += 8;
            // The bonus is given once, however many keywords the text holds.
            break;
        }
    }
    if (!trimmedText(edge.label).isEmpty())
        score += 4;
    return score;
}

// A stable lane from 0 to 4 derived from the id alone, so a label keeps its side of the line
// between runs. The id "e1" hashes to 101 * 31 + 49 = 3180, which is lane 0; "e2" is lane 1.
int relationLabelLane(const QString &edgeID)
{
    quint64 h = 0; // unsigned arithmetic is the signed wrap without its undefined overflow
    for (const char32_t scalar : edgeID.toUcs4())
        h = h * 31u + quint64(scalar);
    const qint64 value = qint64(h);
    // The smallest value has no positive counterpart, so negating it below would overflow.
    if (value == std::numeric_limits<qint64>::min())
        return 0;
    return int((value < 0 ? -value : value) % 5);
}

QPointF characterRelationLabelPoint(const StorygraphEdge &edge, QPointF from, QPointF to, double along)
{
    // The floor of 1 prevents a division by zero when both ends coincide; it also applies to ends
    // less than 1 apart.
    const double d = std::max(std::hypot(to.x() - from.x(), to.y() - from.y()), 1.0);
    // Lanes 0 to 4 become shifts of -16, -8, 0, 8 and 16 at right angles to the line. From (0, 0)
    // to (100, 0), lane 4 puts the midpoint label at (50, 16).
    const double offset = relationLabelLane(edge.id) * 8 - 16;
    return {from.x() + along * (to.x() - from.x()) - offset * (to.y() - from.y()) / d,
            from.y() + along * (to.y() - from.y()) + offset * (to.x() - from.x()) / d};
}

// An estimate from the number of graphemes, not a measurement: 2 give the minimum of 50, 4 give
// 58, and 16 or more give the maximum of 150.
double characterRelationLabelWidth(const QString &text)
{
    return std::clamp(8.0 * double(TextUnits::graphemeCount(text)) + 26, 50.0, 150.0);
}

// The space a label reserves against other labels: the estimated width plus 8 on either side, at a
// fixed height of 32. Four graphemes reserve 74 by 32 around the point.
QRectF characterRelationLabelBox(QPointF point, const QString &text)
{
    const double w = characterRelationLabelWidth(text);
    return {point.x() - w / 2 - 8, point.y() - 16, w + 16, 32};
}

bool characterRelationLabelBoxesIntersect(const QRectF &a, const QRectF &b)
{
    // Open rectangles: a shared border is no overlap.
    return a.left() < b.right() && b.left() < a.right() && a.top() < b.bottom() && b.top() < a.bottom();
}

StorygraphLineTint characterRelationColor(const StorygraphEdge &edge)
{
    // The spaces keep a keyword from arising across two fields, out of the end of one and the
    // start of the next.
    const QString text = edge.kind + u' ' + edge.label + u' ' + edge.status;
    for (const RelationColorGroup &group : kRelationColorGroups) {
        for (const QStringView keyword : group.keywords) {
            if (TextUnits::containsCaseInsensitive(text, keyword))
                return group.tint;
        }
    }
    return std::nullopt;
}

// From (0, 0) to (400, 0) the line runs from (44, 0) to (352, 0) with its control point at (198,
// 24), and the head's corners lie at (344, 4.8) and (344, -4.8). Coincident ends give a zero
// direction, so everything collapses onto that point.
CharacterRelationArrow characterRelationArrow(QPointF from, QPointF to)
{
    const double d = std::max(std::hypot(to.x() - from.x(), to.y() - from.y()), 1.0);
    const QPointF u((to.x() - from.x()) / d, (to.y() - from.y()) / d);
    CharacterRelationArrow arrow;
    // The ends are pulled in farther sideways than vertically, which clears names that are wider
    // than they are tall.
    arrow.start = QPointF(from.x() + 44 * u.x(), from.y() + 18 * u.y());
    arrow.end = QPointF(to.x() - 48 * u.x(), to.y() - 18 * u.y());
    // The bow is to one side of the travel direction, so two relations running opposite ways
    // between the same pair curve apart. Shorter lines leave the control point unset.
    if (d > kCurveDistance)
        arrow.control = QPointF((arrow.start.x() + arrow.end.x()) / 2 - 24 * u.y(),
                                (arrow.start.y() + arrow.end.y()) / 2 + 24 * u.x());
    // The head follows the straight direction between the nodes, also when the line is curved.
    const QPointF b = arrow.end - 8 * u;
    arrow.headLeft = QPointF(b.x() - 4.8 * u.y(), b.y() + 4.8 * u.x());
    arrow.headRight = QPointF(b.x() + 4.8 * u.y(), b.y() - 4.8 * u.x());
    return arrow;
}

CharacterRelationStroke characterRelationStroke(bool highlighted, bool dark)
{
    if (highlighted)
        return {.opacity = dark ? 0.90 : 0.78, .width = 2.0, .headOpacity = 0.96};
    return {.opacity = dark ? 0.62 : 0.48, .width = dark ? 1.25 : 1.15, .headOpacity = dark ? 0.84 : 0.72};
}

// A relation that finds no free place is passed over and the next one is tried, so the limit
// counts labels placed, not relations considered. The layout must come from the same input, since
// the name sizes are read from it.
QList<CharacterRelationLabelPlace> characterRelationLabelPlaces(const StorygraphCharacterLayoutInput &input,
                                                                const StorygraphCharacterLayout &layout)
{
    QList<CharacterRelationLabelPlace> chosen;
    // Needed up front, because the limit is otherwise only checked after a candidate has been
    // handled, and one label would slip through.
    if (input.labelLimit <= 0)
        return chosen;
    // The names as the board draws them: at their clamped points, at their size.
    QSet<QString> visibleIDs;
    std::vector<QRectF> names;
    names.reserve(size_t(input.visibleNodes.size()));
    for (const StorygraphNode &node : input.visibleNodes) {
        if (visibleIDs.contains(node.id))
            continue;
        visibleIDs.insert(node.id);
        const QPointF point = clampedDragPoint(characterNodePosition(layout, input.positions, node.id),
                                               input.canvasWidth, input.canvasHeight,
                                               StorygraphCharacterGraph::kHorizontalInset,
                                               StorygraphCharacterGraph::kVerticalInset);
        const QSizeF size = layout.nameSizes.value(node.id);
        names.push_back(QRectF(point.x() - size.width() / 2, point.y() - size.height() / 2, size.width(),
                               size.height()));
    }
    struct Candidate {
        qsizetype index;
        int score;
        QString text;
    };
    std::vector<Candidate> candidates;
    candidates.reserve(size_t(input.visibleEdges.size()));
    for (qsizetype i = 0; i < input.visibleEdges.size(); ++i) {
        const StorygraphEdge &edge = input.visibleEdges[i];
        candidates.push_back({i, characterRelationScore(edge, input.degreeOf), characterRelationLabelText(edge)});
    }
    // Stable by score, highest first; equal scores by the label in the natural order.
    NaturalOrder::sortBy(candidates, [](const Candidate &c) { return c.text; });
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate &a, const Candidate &b) { return a.score > b.score; });

    // The places along the line a label may take, the midpoint first.
    constexpr std::array<double, 5> kAlong = {0.5, 0.4, 0.6, 0.3, 0.7};
    QList<QRectF> boxes;
    for (const Candidate &candidate : candidates) {
        const StorygraphEdge &edge = input.visibleEdges[candidate.index];
        if (!visibleIDs.contains(edge.fromNodeID) || !visibleIDs.contains(edge.toNodeID))
            continue;
        const QPointF p = characterNodePosition(layout, input.positions, edge.fromNodeID);
        const QPointF q = characterNodePosition(layout, input.positions, edge.toNodeID);
        // Measured at most once per relation, and only after a place has passed the test against
        // the other labels, as the size does not depend on the place.
        std::optional<QSizeF> drawn;
        for (const double along : kAlong) {
            const QPointF point = characterRelationLabelPoint(edge, p, q, along);
            const QRectF box = characterRelationLabelBox(point, candidate.text);
            // Labels are compared by their reserved boxes, which are built from the estimate; only
            // the later test against names uses the drawn size.
            const bool overlaps = std::any_of(boxes.cbegin(), boxes.cend(), [&](const QRectF &kept) {
                return characterRelationLabelBoxesIntersect(kept, box);
            });
            if (overlaps)
                continue;
            // The label as drawn, with a little room, on no name.
            if (!drawn)
                drawn = input.labelSize ? input.labelSize(candidate.text)
                                        : QSizeF(characterRelationLabelWidth(candidate.text), 22);
            const QRectF label(point.x() - drawn->width() / 2 - kLabelNameGap,
                               point.y() - drawn->height() / 2 - kLabelNameGap, drawn->width() + 2 * kLabelNameGap,
                               drawn->height() + 2 * kLabelNameGap);
            if (std::any_of(names.cbegin(), names.cend(), [&label](const QRectF &name) {
                    return characterRelationLabelBoxesIntersect(name, label);
                }))
                continue;
            chosen.append({edge, point});
            boxes.append(box);
            break;
        }
        if (chosen.size() >= input.labelLimit)
            break;
    }
    return chosen;
}

QList<StorygraphEdge> characterRelationLabelEdges(const StorygraphCharacterLayoutInput &input,
                                                  const StorygraphCharacterLayout &layout)
{
    QList<StorygraphEdge> edges;
    for (const CharacterRelationLabelPlace &place : characterRelationLabelPlaces(input, layout))
        edges.append(place.edge);
    return edges;
}

StorygraphCharacterBoard buildStorygraphCharacterBoard(const StorygraphCharacterLayoutInput &input,
                                                       const QSet<QString> &focusedIDs, const QString &selectedID)
{
    const StorygraphCharacterLayout layout = characterLayout(input);
    StorygraphCharacterBoard board;
    board.width = input.canvasWidth;
    board.height = input.canvasHeight;
    board.hubIDs = layout.hubIDs;
    board.hubOf = layout.hubOf;
    const QSet<QString> hubSet(layout.hubIDs.cbegin(), layout.hubIDs.cend());
    QSet<QString> visibleIDs;
    board.names.reserve(input.visibleNodes.size());
    for (const StorygraphNode &node : input.visibleNodes) {
        visibleIDs.insert(node.id);
        // With nothing selected the id is empty, and the extra check keeps a node with an empty id
        // from being shown as selected.
        board.names.append({.node = node,
                            .point = characterNodePosition(layout, input.positions, node.id),
                            .degree = input.degreeOf ? input.degreeOf(node.id) : 0,
                            .isHub = hubSet.contains(node.id),
                            .isSelected = !selectedID.isEmpty() && node.id == selectedID,
                            .isFocused = focusedIDs.contains(node.id)});
    }
    board.drawnRelationCount = int(input.visibleEdges.size());
    for (const StorygraphEdge &edge : input.visibleEdges) {
        if (!visibleIDs.contains(edge.fromNodeID) || !visibleIDs.contains(edge.toNodeID))
            continue;
        board.relations.append({.edgeID = edge.id,
                                .fromNodeID = edge.fromNodeID,
                                .toNodeID = edge.toNodeID,
                                .tint = characterRelationColor(edge),
                                .isHighlighted = !focusedIDs.isEmpty() && (focusedIDs.contains(edge.fromNodeID) ||
                                                                           focusedIDs.contains(edge.toNodeID))});
    }
    // Labels come in order of score, not in edge order, and carry the edge id to link them to
    // their line. Their tint is computed from the same edge, so it matches the line's.
    for (const CharacterRelationLabelPlace &place : characterRelationLabelPlaces(input, layout))
        board.labels.append({.edgeID = place.edge.id,
                             .text = characterRelationLabelText(place.edge),
                             .tint = characterRelationColor(place.edge),
                             .point = place.point});
    return board;
}

// With 120 people of whom 80 are shown, 200 relations of which 150 are drawn and 18 labels, the
// notice reports 40, 50 and 132 hidden. Differences below zero count as none.
QString characterCapNotice(qsizetype people, qsizetype shown, qsizetype relations, qsizetype drawn, qsizetype labelled)
{
    const qsizetype hiddenPeople = std::max<qsizetype>(people - shown, 0);
    const qsizetype hiddenRelations = std::max<qsizetype>(relations - drawn, 0);
    const qsizetype hiddenLabels = std::max<qsizetype>(drawn - labelled, 0);
    // Unlabelled relations alone do not bring up the second text; it takes a hidden person or
    // relation.
    if (hiddenPeople + hiddenRelations == 0)
        return u"人物关系图是只读谱系图；默认只标出 %1 个关键关系。要改人物事实，请回到正文、交接记录、Memory Delta 或 Story Bible 提案。"_s
            .arg(labelled);
    // Each arg call fills the lowest marker left, so the calls must follow the order of %1 to %5.
    return u"为保持流畅，人物图展示 %1 人、%2 条关系，隐藏 %3 人、%4 条关系、%5 个低优先级标签。让右侧 AI 聚焦某人物或某卷会更清楚。"_s
        .arg(shown)
        .arg(drawn)
        .arg(hiddenPeople)
        .arg(hiddenRelations)
        .arg(hiddenLabels);
}

StorygraphCharacterLayoutInput characterLayoutInput(const StorygraphWorkspaceFrame &frame,
                                                    const QMap<QString, StorygraphCanvasPoint> &positions)
{
    StorygraphCharacterLayoutInput input;
    input.visibleNodes = frame.visibleCharacterNodes;
    input.visibleEdges = frame.visibleCharacterEdges;
    // The callbacks hold the index by shared ownership, so the input stays usable after the frame
    // is gone. Without an index they stay empty: degrees count as 0 and characters are dealt out
    // to the hubs by list position.
    if (const std::shared_ptr<const StorygraphWorkspaceIndex> index = frame.index) {
        input.edgesOfNode = [index](const QString &id) { return index->edgesOf(id); };
        input.degreeOf = [index](const QString &id) { return index->degree(id); };
    }
    input.positions = positions;
    return input;
}

StorygraphCharacterBoard buildStorygraphCharacterBoard(const StorygraphWorkspaceFrame &frame,
                                                       const QMap<QString, StorygraphCanvasPoint> &positions)
{
    StorygraphCharacterBoard board = buildStorygraphCharacterBoard(characterLayoutInput(frame, positions),
                                                                   frame.focusedStorygraphNodeIDs, frame.selectedID);
    // Without an index both totals are 0, nothing counts as hidden and the notice takes its first
    // form.
    const qsizetype people = frame.index ? frame.index->characterNodes.size() : 0;
    const qsizetype relations = frame.index ? frame.index->characterRelationEdges.size() : 0;
    // Set last, because it reports how many labels actually found a place on the board.
    board.notice = characterCapNotice(people, frame.visibleCharacterNodes.size(), relations,
                                      frame.visibleCharacterEdges.size(), board.labels.size());
    return board;
}
