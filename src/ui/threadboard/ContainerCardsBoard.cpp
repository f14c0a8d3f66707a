/*
 * Shows a container's chapter cards as a scrolling grid and turns clicks on them into selection,
 * opened files and AI requests. Inputs go from the board to a list model, and a delegate reads
 * both model and board to paint each card from a cached picture. The board keeps the selection
 * itself, since the list view has its own selection switched off, and it filters the viewport's
 * events before the view sees them. One pair of move buttons floats over the viewport and has to
 * be placed again after each change of selection, scroll, size or data.
 */
#include "ui/threadboard/ContainerCardsBoard.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextLayout>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include "ai/review/AIReviewTopic.h"
#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "settings/WorkspaceModes.h"
#include "skills/DeAIRadar.h"
#include "skills/InspectionPrompts.h"
#include "skills/LocalCheckTopic.h"
#include "skills/SkillsTopic.h"
#include "ui/DesignComponents.h"
#include "ui/PaintBands.h"
#include "ui/SymbolIcons.h"
#include "ui/threadboard/ContainerWorkspaceSharedViews.h"

namespace {

// Card widths stay between these two bounds. A grid cell stacks the card (232), the strip for the
// move buttons (30) and the gap (12), so it is 274 tall; painting, hit testing and button
// placement all depend on that split.
constexpr int kMinCellWidth = 240;
constexpr int kMaxCellWidth = 340;
constexpr int kGap = 12;
constexpr int kCardHeight = 232;
constexpr int kMoveRowHeight = 30;
constexpr int kPadding = 10;
const QString kCardHelp = QStringLiteral("单击选中，双击打开正文；更多元数据在 Outliner 里查看");

using K = ChapterMemoryStatusKind;

// The base font needs a size in points: pointSizeF() gives -1 for a font set in pixels, and the
// scaled size would then be meaningless.
QFont sized(const QFont &base, double factor, QFont::Weight weight)
{
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * factor);
    font.setWeight(weight);
    return font;
}

} // namespace

// ---------------------------------------------------------------- card lines

bool ThreadboardCardLines::isSettledMemory(ChapterMemoryStatusKind kind)
{
    // Settled means that the memory state asks for no step of its own. nextActionTitle passes over
    // these kinds, and progressLine may print their text.
    return kind == K::noDraft || kind == K::projected || kind == K::skipped;
}

// Two known status words are shortened and coloured; any other status is shown as it came, in the
// secondary colour, so a new status needs no change here. The icon stays empty because the header
// draws just the word.
ThreadboardCardLines::Line ThreadboardCardLines::statusLabel(const ContainerCard &card)
{
    if (card.status == u"有正文")
        return {QStringLiteral("正文"), QString(), toneColor(ToneColor::secondary)};
    if (card.status == u"有细纲")
        return {QStringLiteral("细纲"), QString(), toneColor(ToneColor::orange)};
    return {card.status, QString(), toneColor(ToneColor::secondary)};
}

// Joins up to three parts. A card with an outline, 1,200 words, no handoff and a projected memory
// gives "细纲已备 · 缺交接 · " and the memory text. An unsettled memory state is left out here;
// nextAction is where it can appear.
QString ThreadboardCardLines::progressLine(const ContainerCard &card, const ChapterMemoryStatus &memory)
{
    QStringList parts{card.hasOutline ? QStringLiteral("细纲已备") : QStringLiteral("缺细纲")};
    if (card.hasDraft && card.wordCount > 0)
        parts.append(card.hasHandoff ? QStringLiteral("交接已建") : QStringLiteral("缺交接"));
    else
        parts.append(QStringLiteral("未起稿"));
    // An unwritten chapter's memory state says 未起稿 again: said once.
    if (isSettledMemory(memory.kind) && memory.kind != K::noDraft)
        parts.append(memory.text);
    return parts.join(QStringLiteral(" · "));
}

// The first missing step wins, so the order of the tests is the order of work: outline, draft,
// review, memory, handoff. A chapter that lacks both outline and draft therefore says 补细纲.
// nextAction picks its icon by comparing these exact strings, so change a title in both places.
QString ThreadboardCardLines::nextActionTitle(const ContainerCard &card, const ChapterMemoryStatus &memory)
{
    if (!card.hasOutline)
        return QStringLiteral("补细纲");
    // A draft file with no words counts as unwritten, the same rule progressLine uses.
    if (!card.hasDraft || card.wordCount == 0)
        return QStringLiteral("生成正文");
    if (card.aiReviewState.contains(u"待") || card.aiReviewState.contains(u"复核"))
        return QStringLiteral("先审阅");
    // This kind is itself unsettled, so it has to be tested before the general case below, which
    // would otherwise answer 补 Memory for it.
    if (memory.kind == K::handoffFinalized)
        return QStringLiteral("抽取 Memory");
    if (!isSettledMemory(memory.kind))
        return QStringLiteral("补 Memory");
    if (!card.hasHandoff)
        return QStringLiteral("补交接");
    return QStringLiteral("可继续");
}

ThreadboardCardLines::Line ThreadboardCardLines::nextAction(const ContainerCard &card,
                                                            const ChapterMemoryStatus &memory)
{
    const QString title = nextActionTitle(card, memory);
    Line line;
    line.text = title;
    // The memory text is added just to the two Memory titles, giving for example "补 Memory · " and
    // the text. Under any other title it would explain a step the card is not asking for.
    if (title != u"可继续" && !isSettledMemory(memory.kind) && title.contains(u"Memory") && !memory.text.isEmpty())
        line.text = title + QStringLiteral(" · ") + memory.text;
    line.emphasized = title != u"可继续";
    if (title == u"生成正文") {
        line.icon = QStringLiteral("sparkles");
        line.tint = toneColor(ToneColor::blue);
    } else if (title.contains(u"Memory")) {
        // One test covers both 抽取 Memory and 补 Memory. What reaches the last branch is 补细纲 and
        // 补交接.
        line.icon = QStringLiteral("brain");
        line.tint = toneColor(ToneColor::orange);
    } else if (title == u"先审阅") {
        line.icon = QStringLiteral("exclamationmark.triangle");
        line.tint = toneColor(ToneColor::orange);
    } else if (title == u"可继续") {
        line.icon = QStringLiteral("checkmark.circle");
        line.tint = toneColor(ToneColor::secondary);
    } else {
        line.icon = QStringLiteral("arrow.forward.circle");
        line.tint = toneColor(ToneColor::orange);
    }
    return line;
}

// Existing snapshots are tested first, so a count of 3 gives "快照 3" whatever the file's state. Of
// the three results, just the waiting one is emphasized and so gets a capsule behind it in
// drawLine.
ThreadboardCardLines::Line ThreadboardCardLines::snapshotLine(const ContainerChapterSnapshotSafety &safety)
{
    if (safety.count >= 1)
        return {QStringLiteral("快照 ") + QString::number(safety.count), QStringLiteral("arrow.uturn.backward.circle"),
                toneColor(ToneColor::green), false};
    if (safety.tracksWritableFile)
        return {QStringLiteral("待快照"), QStringLiteral("clock.badge.exclamationmark"), toneColor(ToneColor::orange),
                true};
    return {QStringLiteral("未起稿"), QStringLiteral("circle"), toneColor(ToneColor::secondary), false};
}

// ---------------------------------------------------------------- model

ContainerCardsModel::ContainerCardsModel(QObject *parent)
    : QAbstractListModel(parent)
{}

int ContainerCardsModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent is a card, and a card has no children.
    return parent.isValid() ? 0 : int(m_cards.size());
}

QVariant ContainerCardsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_cards.size())
        return {};
    const ContainerCard &card = m_cards[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return card.title;
    case Qt::ToolTipRole:
        return kCardHelp;
    case cardIDRole:
        return card.id;
    default:
        return {};
    }
}

// Replaces the cards and everything derived from them inside one model reset. The memory cache is
// keyed by row, so an entry kept from the old list would describe another chapter.
void ContainerCardsModel::setCards(const QList<ContainerCard> &cards, const ChapterMemoryStatusResolver &resolver)
{
    beginResetModel();
    m_cards = cards;
    m_resolver = resolver;
    m_memory.clear();
    m_rowOfID.clear();
    m_rowOfID.reserve(m_cards.size());
    // Walks backwards so that the first of several cards with the same id wins: for ids a, b, a
    // the row of a is written as 2 and then overwritten with 0.
    for (int row = int(m_cards.size()) - 1; row >= 0; --row)
        m_rowOfID.insert(m_cards[row].id, row);
    endResetModel();
}

// Sends no model signal, so the caller has to repaint. The board does this in
// setMemoryAndSnapshotSafety, which avoids a reset when the cards are the same.
void ContainerCardsModel::setResolver(const ChapterMemoryStatusResolver &resolver)
{
    m_resolver = resolver;
    m_memory.clear();
}

// Resolves a row's status on first use and keeps it, so cards that are not painted cost nothing.
// The row must be in range. The reference points into the cache: use it before the next lookup or
// reset.
const ChapterMemoryStatus &ContainerCardsModel::memoryStatus(int row) const
{
    auto found = m_memory.find(row);
    if (found == m_memory.end())
        found = m_memory.insert(row, m_resolver.status(m_cards[row]));
    return *found;
}

// Gives -1 for an id that is not in the list; callers test for that before they ask for the card.
int ContainerCardsModel::rowOfID(const QString &id) const
{
    return m_rowOfID.value(id, -1);
}

// ---------------------------------------------------------------- delegate

ContainerCardDelegate::ContainerCardDelegate(ContainerCardsBoard &board)
    : QStyledItemDelegate(&board)
    , m_board(board)
{}

// The upper part of the cell. The strip below it belongs to the move buttons, so a press there
// does not count as a press on the card.
QRect ContainerCardDelegate::cardRect(const QRect &cell)
{
    return QRect(cell.left(), cell.top(), cell.width(), kCardHeight);
}

// Shared by painting, clicks and tooltips, so the drawn button and its active area cannot drift
// apart. For a cell at 0,0 that is 240 wide, the card's right edge is 239 and its bottom 231,
// which puts the button at 207,199.
QRect ContainerCardDelegate::openButtonRect(const QRect &cell)
{
    const QRect card = cardRect(cell);
    return QRect(card.right() - kPadding - 22, card.bottom() - kPadding - 22, 22, 22);
}

// The item is the grid cell without its gap: a cell of 332 by 274 gives 320 by 262. The lower
// bound also covers the time before a grid size is set, when its width is -1.
QSize ContainerCardDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    const QSize grid = m_board.grid()->gridSize();
    return QSize(std::max(kMinCellWidth, grid.width() - kGap), kCardHeight + kMoveRowHeight);
}

namespace {

// `text` broken into at most `maxLines` lines of the box's width, the last
// one cut with "…" when text is left over; one layout pass.
void drawLines(QPainter &painter, const QRect &box, const QString &text, const QFont &font, int maxLines)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QList<std::pair<int, int>> spans;
    layout.beginLayout();
    // The layout stops once maxLines spans are taken; the extra line created by the loop step is
    // dropped. Long text therefore costs no more shaping into lines than what is shown.
    for (QTextLine line = layout.createLine(); line.isValid() && spans.size() < maxLines; line = layout.createLine()) {
        line.setLineWidth(box.width());
        spans.append({line.textStart(), line.textLength()});
    }
    layout.endLayout();
    const QFontMetrics metrics(font);
    painter.setFont(font);
    int y = box.top();
    for (qsizetype i = 0; i < spans.size(); ++i) {
        const auto [start, length] = spans[i];
        QString piece = text.mid(start, length);
        // The last line is cut from all the remaining text, not from its own span. With 100
        // characters and spans 0+40 and 40+35, the end at 75 is short of 100, so the text from 40
        // on is elided to the box and gets its "…". The pen colour is the caller's.
        if (i == spans.size() - 1 && start + length < text.size())
            piece = metrics.elidedText(text.mid(start), Qt::ElideRight, box.width());
        painter.drawText(QRect(box.left(), y, box.width(), metrics.height()), Qt::AlignLeft | Qt::AlignVCenter, piece);
        y += metrics.lineSpacing();
    }
}

// Draws an icon and one line of text, with a tinted capsule behind it when emphasized. The font
// and pen it sets stay on the painter.
void drawLine(QPainter &painter, const QRect &box, const ThreadboardCardLines::Line &line, const QFont &base)
{
    QFont font = sized(base, 0.85, line.emphasized ? QFont::DemiBold : QFont::Medium);
    const QFontMetrics metrics(font);
    const int iconSize = 12;
    // The 16 is the room the capsule needs: 6 on each side and 4 between icon and text. At the
    // widest, 12 + (box - 28) + 16 is exactly the box. A text 80 wide gives a capsule of 108, with
    // the text from 22 to 102.
    const int textWidth = std::min(box.width() - iconSize - 16, metrics.horizontalAdvance(line.text));
    QRect capsule(box.left(), box.top(), iconSize + textWidth + (line.emphasized ? 16 : 4), box.height());
    if (line.emphasized) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(line.tint, 0.13));
        painter.drawRoundedRect(capsule, box.height() / 2.0, box.height() / 2.0);
    }
    const int x = capsule.left() + (line.emphasized ? 6 : 0);
    symbolIcon(line.icon, line.tint).paint(&painter, QRect(x, box.center().y() - iconSize / 2, iconSize, iconSize));
    painter.setFont(font);
    painter.setPen(line.tint);
    painter.drawText(QRect(x + iconSize + 4, box.top(), textWidth, box.height()), Qt::AlignVCenter | Qt::AlignLeft,
                     metrics.elidedText(line.text, Qt::ElideRight, textWidth));
}

} // namespace

// Collects whatever can change a card's pixels into one value, which paint compares with the one
// kept beside the picture. Anything new that paintFace shows has to go through here and into the
// comparison, or cards will keep an outdated picture. The pixel ratio is added by paint, which
// knows the device.
ContainerCardDelegate::Face ContainerCardDelegate::faceOf(const QStyleOptionViewItem &option,
                                                          const QModelIndex &index) const
{
    const ContainerCardsModel &model = *m_board.cardsModel();
    const ContainerCard &card = model.card(index.row());
    const ChapterMemoryStatus &memory = model.memoryStatus(index.row());
    Face face;
    face.title = card.title;
    face.status = ThreadboardCardLines::statusLabel(card);
    face.summary = card.summary;
    face.words = QString::number(card.wordCount) + QStringLiteral(" 字");
    face.updatedAt = card.updatedAt;
    face.progress = ThreadboardCardLines::progressLine(card, memory);
    face.nextAction = ThreadboardCardLines::nextAction(card, memory);
    face.selected = m_board.isSelected(card);
    face.focused = m_board.isFocused(card);
    // Looked up for a selected card alone, so new snapshot data leaves the pictures of the other
    // cards valid.
    if (face.selected)
        face.snapshot = ThreadboardCardLines::snapshotLine(m_board.snapshotSafety(card));
    face.path = card.relativePath;
    face.size = cardRect(option.rect).size();
    face.font = option.font;
    // The palette's key changes when the palette does, which makes pictures painted in the old
    // colours fail the comparison.
    face.look = QApplication::palette().cacheKey();
    return face;
}

// Looks up the card's picture by id, repaints it if its face differs, and copies it to the view.
// Keying by id rather than row lets pictures survive a reset or a reordering of the list.
void ContainerCardDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const ContainerCardsModel &model = *m_board.cardsModel();
    if (!index.isValid() || index.row() >= model.rowCount())
        return;
    // A card is drawn once into a picture and copied from it while what it
    // shows stays the same: laying out and shaping its lines and stroking
    // its outline took most of a scroll step.
    Face face = faceOf(option, index);
    face.pixelRatio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
    const QString &id = model.card(index.row()).id;
    auto kept = m_pictures.find(id);
    if (kept == m_pictures.end() || !(kept->face == face)) {
        // Past the paint's budget a card shows its last picture or its bare
        // frame for a turn: a board of fresh cards comes in over a few turns
        // rather than one long one.
        if (m_drawnInPaint > 0 && m_paintClock.isValid() && m_paintClock.nsecsElapsed() >= m_pictureBudgetNs) {
            // At least one picture is drawn in each paint before the budget can stop the rest, so
            // the board makes progress even when a single card takes longer than the budget.
            if (kept != m_pictures.end())
                drawPixmapInBands(*painter, option.rect.topLeft(), kept->picture);
            else
                drawPixmapInBands(*painter, cardRect(option.rect).topLeft(), frameOf(face));
            // The kept face is not updated here, so the next paint still finds the difference and
            // draws the card then.
            askForMorePaint();
            return;
        }
        ++m_drawnInPaint;
        // The pixmap is sized in device pixels: a 240 by 232 card at a ratio of 2 takes 480 by
        // 464. Setting the ratio afterwards lets paintFace go on working in logical units.
        QPixmap picture(face.size * face.pixelRatio);
        picture.setDevicePixelRatio(face.pixelRatio);
        // A new pixmap has undefined content, and the area outside the rounded corners has to let
        // the board show through.
        picture.fill(Qt::transparent);
        {
            // The inner scope ends this painter before the picture is moved into the cache. The
            // cell is given at 0,0 because the picture has its own coordinates.
            QPainter on(&picture);
            paintFace(on, QRect(QPoint(0, 0), option.rect.size()), face, frameOf(face));
        }
        ++m_picturesDrawn;
        if (kept == m_pictures.end()) {
            // Makes room before the insertion, while no iterator to a kept picture is in use and
            // the new entry cannot be the one dropped.
            dropLeastRecentPictures();
            kept = m_pictures.insert(id, Picture{});
        }
        kept->face = std::move(face);
        kept->picture = std::move(picture);
    }
    // A running count in place of a time: the higher the number, the more recently the picture was
    // copied, which is what dropLeastRecentPictures compares.
    kept->lastUse = ++m_useCount;
    drawPixmapInBands(*painter, option.rect.topLeft(), kept->picture);
}

// Restarts the budget. The board's event filter calls this when the viewport gets a paint event,
// before the view asks the delegate for any card; without it the budget would run on across
// paints.
void ContainerCardDelegate::beginPaint() const
{
    m_paintClock.start();
    m_drawnInPaint = 0;
}

void ContainerCardDelegate::askForMorePaint() const
{
    // Many cards may be put off in one paint; they share a single posted update.
    if (m_morePaintAsked)
        return;
    m_morePaintAsked = true;
    // Posted: an update asked for inside a paint would be merged into it.
    QMetaObject::invokeMethod(
        const_cast<ContainerCardDelegate *>(this),
        [this] {
            // Cleared before the update, so that the paint it causes can ask for another turn if
            // cards are still left. The delegate is the call's context, so a call still queued
            // when it is destroyed is dropped.
            m_morePaintAsked = false;
            m_board.grid()->viewport()->update();
        },
        Qt::QueuedConnection);
}

void ContainerCardDelegate::dropLeastRecentPictures() const
{
    // Two screens of cards and a row: the pictures a scroll back and forth reuses.
    const QSize grid = m_board.grid()->gridSize();
    const QSize viewport = m_board.grid()->viewport()->size();
    const int columns = std::max(1, viewport.width() / std::max(1, grid.width()));
    const int rows = viewport.height() / std::max(1, grid.height()) + 2;
    // A viewport of 1000 by 800 with cells of 332 by 274 has 3 columns and 2 + 2 rows, so the
    // limit is 24. Small boards keep 16.
    const qsizetype limit = std::max(16, 2 * columns * rows);
    // Stops at one below the limit, leaving a place for the picture about to be inserted.
    while (m_pictures.size() >= limit) {
        auto oldest = m_pictures.begin();
        for (auto it = m_pictures.begin(); it != m_pictures.end(); ++it) {
            if (it->lastUse < oldest->lastUse)
                oldest = it;
        }
        m_pictures.erase(oldest);
    }
}

// The reference points into the cache, which a later call may clear, so callers use it at once and
// do not keep it.
const QPixmap &ContainerCardDelegate::frameOf(const Face &face) const
{
    // The card's fill and outline, the same for every card of a size and state.
    const int state = face.focused ? 2 : face.selected ? 1 : 0;
    // Each value that alters the frame is part of the key; a selected card at double density
    // starts with "240x232@2/1/" and ends with the palette key. Focus outranks selection in the
    // state number, as it does in the pen chosen below.
    const QString key = QStringLiteral("%1x%2@%3/%4/%5")
                            .arg(face.size.width())
                            .arg(face.size.height())
                            .arg(face.pixelRatio)
                            .arg(state)
                            .arg(face.look);
    if (const auto kept = m_frames.constFind(key); kept != m_frames.constEnd())
        return *kept;
    // Widths change while a window is being resized, and each one makes a new key. Clearing at 12
    // keeps the cache small, and the frames still needed are redrawn on demand.
    if (m_frames.size() >= 12)
        m_frames.clear();
    QPixmap frame(face.size * face.pixelRatio);
    frame.setDevicePixelRatio(face.pixelRatio);
    frame.fill(Qt::transparent);
    QPainter painter(&frame);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half of the 1.4 stroke falls outside its path, so an inset of 0.7 keeps the whole stroke
    // within the pixmap.
    const QRectF outline = QRectF(QRect(QPoint(0, 0), face.size)).adjusted(0.7, 0.7, -0.7, -0.7);
    painter.setBrush(NORVELLEDesignTokens::floatingCardBackground());
    if (face.focused)
        painter.setPen(QPen(toneColor(ToneColor::accent), 1.4));
    else if (face.selected)
        painter.setPen(QPen(withOpacity(toneColor(ToneColor::accent), 0.55), 1.4));
    else
        painter.setPen(QPen(NORVELLEDesignTokens::hairline(), 1));
    painter.drawRoundedRect(outline, NORVELLEDesignTokens::sectionRadius, NORVELLEDesignTokens::sectionRadius);
    painter.end();
    return *m_frames.insert(key, frame);
}

// Lays the card out from top to bottom with a running y, while the footer hangs from the bottom
// edge. Below the title, the rows down to the snapshot line take 146. With 10 of padding and the
// footer starting at 199, that leaves 43 for the title box; a new row needs a taller kCardHeight.
void ContainerCardDelegate::paintFace(QPainter &painter, const QRect &cell, const Face &face, const QPixmap &frame)
{
    const QFont &base = face.font;
    const QRect cardBox = cardRect(cell);
    drawPixmapInBands(painter, cardBox.topLeft(), frame);
    painter.setRenderHint(QPainter::Antialiasing);

    const QRect inner = cardBox.adjusted(kPadding, kPadding, -kPadding, -kPadding);
    int y = inner.top();
    // Header: title (two lines at most) and the status word.
    const ThreadboardCardLines::Line &status = face.status;
    const QFont statusFont = sized(base, 0.9, QFont::DemiBold);
    const int statusWidth = QFontMetrics(statusFont).horizontalAdvance(status.text) + 2;
    const QFont titleFont = sized(base, 1.1, QFont::DemiBold);
    const QFontMetrics titleMetrics(titleFont);
    // Two lines are reserved even for a short title, so the summaries of neighbouring cards start
    // at the same height.
    const QRect titleBox(inner.left(), y, inner.width() - statusWidth - 8, titleMetrics.height() * 2);
    painter.setFont(titleFont);
    painter.setPen(toneColor(ToneColor::primary));
    drawLines(painter, titleBox, face.title, titleFont, 2);
    painter.setFont(statusFont);
    painter.setPen(status.tint);
    painter.drawText(QRect(inner.right() - statusWidth, y, statusWidth, titleMetrics.height()),
                     Qt::AlignRight | Qt::AlignVCenter, status.text);
    y += titleBox.height() + 4;

    // Summary: three lines at most in a box 58 tall.
    const QFont summaryFont = sized(base, 0.95, QFont::Normal);
    painter.setFont(summaryFont);
    painter.setPen(toneColor(ToneColor::primary));
    const QRect summaryBox(inner.left(), y, inner.width(), 58);
    // A line spacing of 17 gives 58 / 17 = 3 lines, and 20 gives 2. The inner bound prevents a
    // division by zero, and the clamp keeps at least one line for very large fonts.
    const int lines = std::clamp(58 / std::max(1, QFontMetrics(summaryFont).lineSpacing()), 1, 3);
    // Line breaks and runs of blanks become single spaces, so empty lines in a summary don't use
    // up the box.
    drawLines(painter, summaryBox, face.summary.simplified(), summaryFont, lines);
    y += 58 + 6;

    // Details: words and time, the progress line, the next action, the snapshot line.
    const QFont metaFont = sized(base, 0.78, QFont::Medium);
    const QFontMetrics metaMetrics(metaFont);
    painter.setFont(metaFont);
    painter.setPen(toneColor(ToneColor::secondary));
    int x = inner.left();
    // Draws one icon with its text and moves x on for the next: a text 40 wide advances it by 14 +
    // 40 + 12 = 66. It reads y by reference, so both items have to be drawn before y moves down.
    const auto meta = [&](const QString &icon, const QString &text) {
        symbolIcon(icon, toneColor(ToneColor::secondary)).paint(&painter, QRect(x, y + 2, 11, 11));
        const int width = metaMetrics.horizontalAdvance(text);
        painter.drawText(QRect(x + 14, y, width + 2, 16), Qt::AlignVCenter | Qt::AlignLeft, text);
        x += 14 + width + 12;
    };
    meta(QStringLiteral("textformat.size"), face.words);
    meta(QStringLiteral("clock"), face.updatedAt);
    y += 18;
    painter.drawText(QRect(inner.left(), y, inner.width(), 14), Qt::AlignVCenter | Qt::AlignLeft,
                     metaMetrics.elidedText(face.progress, Qt::ElideRight, inner.width()));
    y += 18;
    drawLine(painter, QRect(inner.left(), y, inner.width(), 20), face.nextAction, base);
    y += 22;
    // Filled in for a selected card alone. The space stays blank on the others, so selecting a
    // card moves nothing on it.
    if (face.snapshot)
        drawLine(painter, QRect(inner.left(), y, inner.width(), 20), *face.snapshot, base);

    // Footer: the path, cut in the middle, and the open button.
    const QRect open = openButtonRect(cell);
    // drawLine has left its own font and tint on the painter, so both are set again for the path.
    painter.setFont(metaFont);
    painter.setPen(toneColor(ToneColor::secondary));
    // Cutting the middle keeps the start of the path and the file name at its end readable.
    painter.drawText(QRect(inner.left(), open.top(), open.left() - inner.left() - 6, open.height()),
                     Qt::AlignVCenter | Qt::AlignLeft,
                     metaMetrics.elidedText(face.path, Qt::ElideMiddle, open.left() - inner.left() - 6));
    painter.setPen(QPen(NORVELLEDesignTokens::hairline(), 1));
    painter.setBrush(NORVELLEDesignTokens::controlBackground());
    painter.drawRoundedRect(QRectF(open).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    symbolIcon(QStringLiteral("arrow.up.forward.square"), toneColor(ToneColor::primary))
        .paint(&painter, open.adjusted(3, 3, -3, -3));
}

// ---------------------------------------------------------------- move controls

BinderOrderMoveControls::BinderOrderMoveControls(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("threadboard.binderMove"));
    setToolTip(QStringLiteral("调整 Binder Order：只改变逻辑顺序，不重命名或移动正文文件"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    const auto button = [this, row](const QString &icon, const QString &tip, bool down) {
        auto *made = new QToolButton(this);
        made->setIcon(symbolIcon(icon));
        made->setProperty("symbol", icon);
        made->setToolTip(tip);
        made->setAccessibleName(tip);
        made->setIconSize(QSize(12, 12));
        made->setFixedSize(24, 22);
        row->addWidget(made);
        connect(made, &QToolButton::clicked, this, [this, down] { emit moveRequested(down); });
        return made;
    };
    m_up = button(QStringLiteral("chevron.up"), QStringLiteral("上移章节顺序"), false);
    m_down = button(QStringLiteral("chevron.down"), QStringLiteral("下移章节顺序"), true);
}

bool BinderOrderMoveControls::canMove(const ContainerCard &card, const QList<ContainerCard> &cards, bool down)
{
    // The first movable card with the same id or path, and a movable one
    // before or after it; walked in place (a copy of the movable list of a
    // 3,000-chapter volume for each button took milliseconds every relayout).
    bool movableBefore = false;
    for (qsizetype i = 0; i < cards.size(); ++i) {
        const ContainerCard &other = cards[i];
        // Cards that cannot be moved are passed over both as the card sought and as neighbours, so
        // such a card ends with false for both directions.
        if (!ChaptersTopic::isBinderEligible(other))
            continue;
        if (other.id == card.id || other.relativePath == card.relativePath) {
            // For A, an ineligible card and B, moving B up is allowed because A set the flag, and
            // moving A down is allowed because the search after it reaches B. A up and B down are
            // refused.
            if (!down)
                return movableBefore;
            return std::any_of(cards.cbegin() + i + 1, cards.cend(), &ChaptersTopic::isBinderEligible);
        }
        movableBefore = true;
    }
    return false;
}

// Has to be called again whenever the card, the list or the busy state changes, since the buttons
// keep no link to any of them. The object names carry the card's id.
void BinderOrderMoveControls::setCard(const ContainerCard &card, const QList<ContainerCard> &cards, bool busy)
{
    m_up->setObjectName(QStringLiteral("threadboard.binderMove.up.") + card.id);
    m_down->setObjectName(QStringLiteral("threadboard.binderMove.down.") + card.id);
    m_up->setEnabled(!busy && canMove(card, cards, false));
    m_down->setEnabled(!busy && canMove(card, cards, true));
}

// ---------------------------------------------------------------- board

ContainerCardsBoard::ContainerCardsBoard(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_app(model)
{
    setObjectName(QStringLiteral("threadboard.cardsBoardRoot"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(
        new ThreadboardAXMarker(QStringLiteral("threadboard.cardsBoard"), QStringLiteral("Threadboard 卡片板"), this));
    m_stack = new QStackedWidget(this);
    m_grid = new QListView(m_stack);
    m_grid->setObjectName(QStringLiteral("threadboard.cardsBoard"));
    m_grid->setAccessibleName(QStringLiteral("Threadboard 卡片板"));
    m_grid->setViewMode(QListView::IconMode);
    m_grid->setFlow(QListView::LeftToRight);
    m_grid->setWrapping(true);
    m_grid->setResizeMode(QListView::Adjust);
    m_grid->setMovement(QListView::Static);
    m_grid->setUniformItemSizes(true);
    // The board holds the selection as a card id, which survives a model reset; the delegate draws
    // it from there.
    m_grid->setSelectionMode(QAbstractItemView::NoSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // A scroll bar that came and went would change the viewport's width, and with it the column
    // count, as cards are added or removed.
    m_grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_grid->setFrameShape(QFrame::NoFrame);
    // The gap is already part of the grid cell, so spacing from the view would add to it.
    m_grid->setSpacing(0);
    m_grid->setMouseTracking(false);
    m_grid->viewport()->setAutoFillBackground(false);
    m_grid->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    m_model = new ContainerCardsModel(this);
    m_grid->setModel(m_model);
    // A view does not take ownership of its delegate; this one is a child of the board through its
    // constructor.
    m_grid->setItemDelegate(new ContainerCardDelegate(*this));
    m_grid->viewport()->installEventFilter(this);
    m_grid->verticalScrollBar()->setSingleStep(24);
    m_empty = new ContainerEmptyState(m_stack);
    m_stack->addWidget(m_grid);
    m_stack->addWidget(m_empty);
    column->addWidget(m_stack, 1);
    m_footer = new ContainerCreateChapterFooter(model, this);
    column->addWidget(m_footer);
    m_footer->hide();

    // A child of the viewport, so its position uses the same coordinates as visualRect.
    m_move = new BinderOrderMoveControls(m_grid->viewport());
    m_move->hide();
    connect(m_move, &BinderOrderMoveControls::moveRequested, this, [this](bool down) {
        if (!m_selected)
            return;
        // Looked up at the time of the click, because the selected id may have left the list since
        // the buttons were placed.
        const int row = m_model->rowOfID(*m_selected);
        if (row < 0)
            return;
        emit moveRequested(m_model->card(row), down);
    });
    connect(m_grid->verticalScrollBar(), &QScrollBar::valueChanged, this, &ContainerCardsBoard::placeMoveControls);
    // Comes last because it also places the move buttons, which needs the model and the buttons to
    // exist.
    relayoutGrid();
}

// Stores the inputs first, since the move buttons and the delegate read them from the board. The
// selection is kept: if its id is missing from the new cards the move buttons hide, and they come
// back if the id does.
void ContainerCardsBoard::setInputs(Inputs inputs)
{
    m_inputs = std::move(inputs);
    m_model->setCards(m_inputs.cards, m_inputs.resolver);
    m_stack->setCurrentWidget(m_inputs.cards.isEmpty() ? static_cast<QWidget *>(m_empty) : m_grid);
    m_footer->setVisible(m_inputs.manuscript);
    m_footer->setContainer(m_inputs.containerURL, m_inputs.offersBackfill);
    placeMoveControls();
}

// Does not emit selectionChanged, so an owner can push a selection in without hearing it back. The
// mouse path emits the signal itself.
void ContainerCardsBoard::setSelectedCardID(const std::optional<QString> &id)
{
    if (id == m_selected)
        return;
    m_selected = id;
    m_grid->viewport()->update();
    placeMoveControls();
}

// Updates what the cards say without resetting the model, so the scroll position holds. The
// repaint redraws those pictures whose face has changed and copies the others.
void ContainerCardsBoard::setMemoryAndSnapshotSafety(const ChapterMemoryStatusResolver &resolver,
                                                     QHash<QString, ContainerChapterSnapshotSafety> safety)
{
    m_inputs.resolver = resolver;
    m_inputs.snapshotSafety = std::move(safety);
    m_model->setResolver(resolver);
    m_grid->viewport()->update();
}

void ContainerCardsBoard::setMoveBusy(bool busy)
{
    m_moveBusy = busy;
    placeMoveControls();
}

// A card with no entry gets a default worked out from the card itself.
ContainerChapterSnapshotSafety ContainerCardsBoard::snapshotSafety(const ContainerCard &card) const
{
    const auto found = m_inputs.snapshotSafety.constFind(card.id);
    return found != m_inputs.snapshotSafety.constEnd() ? *found : defaultSnapshotSafety(card);
}

// Focus is matched by path and selection by id, so the two can be on different cards.
bool ContainerCardsBoard::isFocused(const ContainerCard &card) const
{
    return m_inputs.focusedPath && *m_inputs.focusedPath == card.relativePath;
}

bool ContainerCardsBoard::isSelected(const ContainerCard &card) const
{
    return m_selected && *m_selected == card.id;
}

// In viewport coordinates; an empty rectangle when the id is not shown.
QRect ContainerCardsBoard::cellRect(const QString &cardID) const
{
    const int row = m_model->rowOfID(cardID);
    return row < 0 ? QRect() : m_grid->visualRect(m_model->index(row));
}

void ContainerCardsBoard::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayoutGrid();
}

void ContainerCardsBoard::relayoutGrid()
{
    // As many columns of 240 to 340 as fit, 12 apart.
    // Each grid cell holds a card and the gap after it.
    const int available = std::max(kMinCellWidth + kGap, m_grid->viewport()->width() - 2);
    // With a viewport 1000 wide, 998 is available and 998 / 252 gives 3 columns. Each cell gets
    // 332, so the card is 320 wide and the grid 332 by 274.
    const int columns = std::max(1, available / (kMinCellWidth + kGap));
    // The upper bound matters when few columns fit: at 500 wide there is one column, and its card
    // stops at 340 instead of 486.
    const int width = std::min(kMaxCellWidth, available / columns - kGap);
    const QSize grid(width + kGap, kCardHeight + kMoveRowHeight + kGap);
    // Setting the grid size starts a new layout, so it is skipped when nothing changed; resizes
    // call this method often.
    if (m_grid->gridSize() != grid)
        m_grid->setGridSize(grid);
    placeMoveControls();
}

void ContainerCardsBoard::placeMoveControls()
{
    const int row = m_selected ? m_model->rowOfID(*m_selected) : -1;
    if (!m_inputs.manuscript || row < 0) {
        m_move->hide();
        return;
    }
    // Passes allCards rather than the cards on display, so whether a move is possible is judged
    // against that list.
    m_move->setCard(m_model->card(row), m_inputs.allCards, m_moveBusy);
    const QRect cell = m_grid->visualRect(m_model->index(row));
    const QSize size = m_move->sizeHint();
    const QRect card = ContainerCardDelegate::cardRect(cell);
    // QRect's right() is the last pixel inside, hence the + 1 to line up the right edges: with the
    // edge at 239 and buttons 50 wide, x is 190. The buttons start 4 below the card, in the strip
    // the cell reserves.
    m_move->setGeometry(card.right() - size.width() + 1, card.bottom() + 4, size.width(), size.height());
    m_move->show();
    m_move->raise();
}

// Returning true keeps an event from the list view, and false lets the view handle it as usual.
// Paint and resize events have to pass through, or the view would neither draw nor lay out.
bool ContainerCardsBoard::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_grid->viewport())
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Paint:
        if (auto *delegate = qobject_cast<ContainerCardDelegate *>(m_grid->itemDelegate()))
            delegate->beginPaint();
        return false;
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        const QModelIndex index = m_grid->indexAt(mouse->position().toPoint());
        if (!index.isValid())
            return false;
        const QRect cell = m_grid->visualRect(index);
        if (!ContainerCardDelegate::cardRect(cell).contains(mouse->position().toPoint()))
            return true;
        // A copy, not a reference: a receiver of selectionChanged may give the board new inputs,
        // which replaces the model's cards while this one is still needed.
        const ContainerCard card = m_model->card(index.row());
        if (mouse->button() == Qt::LeftButton) {
            setSelectedCardID(card.id);
            emit selectionChanged(card.id);
            if (ContainerCardDelegate::openButtonRect(cell).contains(mouse->position().toPoint()))
                openPrimaryFile(card);
        }
        return true;
    }
    case QEvent::MouseButtonDblClick: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        const QModelIndex index = m_grid->indexAt(mouse->position().toPoint());
        if (index.isValid() && mouse->button() == Qt::LeftButton &&
            ContainerCardDelegate::cardRect(m_grid->visualRect(index)).contains(mouse->position().toPoint()))
            openPrimaryFile(m_model->card(index.row()));
        return true;
    }
    case QEvent::ContextMenu: {
        auto *menuEvent = static_cast<QContextMenuEvent *>(event);
        const QModelIndex index = m_grid->indexAt(menuEvent->pos());
        if (!index.isValid())
            return true;
        QMenu menu(this);
        // The actions belong to the menu and go with it when it leaves scope. They hold copies of
        // what they need, so they stay valid if the cards change while the menu is open.
        menu.addActions(contextActions(m_model->card(index.row()), &menu));
        menu.exec(menuEvent->globalPos());
        return true;
    }
    case QEvent::ToolTip: {
        auto *help = static_cast<QHelpEvent *>(event);
        const QModelIndex index = m_grid->indexAt(help->pos());
        if (!index.isValid()) {
            QToolTip::hideText();
            return true;
        }
        const QRect cell = m_grid->visualRect(index);
        const ContainerCard &card = m_model->card(index.row());
        QString tip = kCardHelp;
        if (ContainerCardDelegate::openButtonRect(cell).contains(help->pos()))
            tip = card.hasDraft ? QStringLiteral("打开正文") : QStringLiteral("打开细纲");
        QToolTip::showText(help->globalPos(), tip, m_grid->viewport());
        return true;
    }
    case QEvent::Resize:
        // Posted, because the filter sees the resize before the view has dealt with it. This also
        // catches changes of the viewport's size that do not come from a resize of the board.
        QMetaObject::invokeMethod(this, &ContainerCardsBoard::relayoutGrid, Qt::QueuedConnection);
        return false;
    default:
        return false;
    }
}

// Offers an entry for each file the card has, and the two AI entries when there is a primary file
// to work on. The given parent owns the actions.
QList<QAction *> ContainerCardsBoard::contextActions(const ContainerCard &card, QObject *parent)
{
    QList<QAction *> actions;
    const auto add = [&](const QString &text, std::function<void()> run) {
        auto *action = new QAction(text, parent);
        connect(action, &QAction::triggered, this, std::move(run));
        actions.append(action);
    };
    if (!card.draftURL.isEmpty())
        add(QStringLiteral("打开正文"), [this, url = card.draftURL] { openFile(url); });
    if (!card.outlineURL.isEmpty())
        add(QStringLiteral("打开细纲"), [this, url = card.outlineURL] { openFile(url); });
    if (!card.handoffURL.isEmpty())
        add(QStringLiteral("打开交接记录"), [this, url = card.handoffURL] { openFile(url); });
    if (!card.primaryURL.isEmpty()) {
        auto *divider = new QAction(parent);
        divider->setSeparator(true);
        actions.append(divider);
        add(QStringLiteral("AI 审阅此章"), [this, card] { reviewChapterWithAI(card); });
        add(QStringLiteral("生成改写提案"), [this, card] { requestRewriteProposal(card); });
    }
    return actions;
}

void ContainerCardsBoard::openPrimaryFile(const ContainerCard &card)
{
    if (card.primaryURL.isEmpty())
        return;
    m_app.editor().openFile(card.primaryURL, m_inputs.containerURL);
}

void ContainerCardsBoard::openFile(const QString &url)
{
    m_app.editor().openFile(url, m_inputs.containerURL);
}

void ContainerCardsBoard::reviewChapterWithAI(const ContainerCard &card)
{
    // Only on the chapter itself: a cancelled or failed open leaves another document open.
    if (card.primaryURL.isEmpty() || !m_app.editor().openFile(card.primaryURL, m_inputs.containerURL))
        return;
    AppModel &app = m_app;
    // These calls take no arguments and work on shared state, so their order counts: the chapter
    // is opened first, and the prompt text is in place before generation starts.
    app.localCheck().runLocalCheck();
    app.shell().promptText = ensureDeepReviewChecklist(app.skills().promptTemplateTextOrInspection());
    app.shell().showRightPanel(RightPanelMode::review, QString());
    app.aiReview().generateToPromptBox();
}

void ContainerCardsBoard::requestRewriteProposal(const ContainerCard &card)
{
    // The empty check comes first, so a card without a primary file opens nothing.
    if (card.primaryURL.isEmpty() || !m_app.editor().openFile(card.primaryURL, m_inputs.containerURL))
        return;
    AppModel &app = m_app;
    // The text the writer sees: a rich-text picture is its placeholder line.
    const QString text = app.editor().currentEditorPlainText();
    // The text was read after the chapter was opened; read any earlier, it would have come from
    // the previous document.
    app.shell().promptText = appendLocalDeAIRadar(app.skills().promptTemplateTextOrDeAIRewrite(), text);
    app.aiReview().generateReplacingEditor();
}
