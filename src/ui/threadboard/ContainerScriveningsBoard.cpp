/*
 * Shows a container's cards as sections in a lazy column and fills in their texts as they are read
 * on the pool. showCards gives the column two callbacks, one that estimates a height and one that
 * builds a section, and building a section starts its load. A finished read passes through arrive,
 * a queue and adoptArrived to adopt, which caches it and has refreshSection put it on screen.
 * m_loading decides what is accepted: a result whose key has left it is dropped. Expanded ids and
 * cached texts are kept by card id and outlive a change of cards, while section indexes hold only
 * for the current m_cards.
 */
#include "ui/threadboard/ContainerScriveningsBoard.h"

#include <algorithm>
#include <cmath>

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "app/TaskStarter.h"
#include "app/TextUnits.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "ui/DesignComponents.h"
#include "ui/LazySectionColumn.h"
#include "ui/SymbolIcons.h"
#include "ui/WrappedLabel.h"
#include "ui/threadboard/ContainerWorkspaceSharedViews.h"

using namespace Qt::StringLiterals;

namespace {

// Also serves as a marker: buildSection and refreshSection compare the result of previewText with
// this text to tell a chapter still loading from one with text to show.
const QString kLoading = u"正在载入本章预览…"_s;
// Added after the cut, so a shortened preview is longer than the character limit by this notice.
const QString kCutNotice = u"\n\n……（已截断预览，点击“展开全文”加载本章完整文本）"_s;
// Used for the real margins and for the height estimates, which would drift from the built
// sections if the two differed.
constexpr int kSectionPadding = 10;
// Time one turn of adoptArrived may use before it leaves the remaining texts to a later turn.
constexpr qint64 kAdoptionBudgetMs = 6;

// The fill function is called once, here, so the frame holds the colour of that moment. The parent
// owns the frame.
SurfaceFrame *surfaceOf(QColor (*fill)(), QWidget *parent)
{
    auto *frame = new SurfaceFrame(parent);
    frame->setStaticSurface(fill(), NORVELLEDesignTokens::sectionRadius, NORVELLEDesignTokens::hairline(), 1,
                            std::nullopt);
    return frame;
}

// The expanded chapter: its whole text, read-only and selectable, in a view
// that lays out only what it shows (a chapter may hold 200,000 characters).
class FullTextView final : public QPlainTextEdit
{
public:
    FullTextView(const QString &text, int height, QWidget *parent)
        : QPlainTextEdit(parent)
    {
        setObjectName(u"scrivenings.fullText"_s);
        setReadOnly(true);
        // setReadOnly chooses interaction flags of its own, so selection by keyboard has to be
        // added after it.
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setFrameShape(QFrame::NoFrame);
        setLineWrapMode(QPlainTextEdit::WidgetWidth);
        // Without its own background the text lies directly on the section's paper surface.
        viewport()->setAutoFillBackground(false);
        setPlainText(text);
        // The height is fixed whatever the length of the text; a longer chapter scrolls inside
        // this view.
        setFixedHeight(height);
    }
};

} // namespace

// The limit is raised to at least 1, so a preview can hold a character even when zero or a
// negative number is passed in.
ContainerScriveningsBoard::ContainerScriveningsBoard(AppModel &model, const QString &containerURL,
                                                     QList<ContainerCard> cards, int previewCharacterLimit,
                                                     QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_containerURL(containerURL)
    , m_limit(std::max(1, previewCharacterLimit))
{
    setObjectName(u"threadboard.scriveningsBoard"_s);
    setAccessibleName(u"Threadboard 连读预览"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack);
    m_empty = new ContainerEmptyState(m_stack);
    m_column = new LazySectionColumn(m_stack);
    m_column->setObjectName(u"scrivenings.column"_s);
    m_column->setSpacing(6);
    m_column->setMargins(QMargins(12, 6, 12, 6));
    m_stack->addWidget(m_empty);
    m_stack->addWidget(m_column);

    auto *header = new QWidget(m_column);
    auto *headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(0, 0, 0, 0);
    headerColumn->setSpacing(0);
    // The marker appends ".marker" to the identifier, so its object name stays distinct from the
    // board's own.
    headerColumn->addWidget(
        new ThreadboardAXMarker(u"threadboard.scriveningsBoard"_s, u"Threadboard 连读预览"_s, header));
    auto *note = surfaceOf(&NORVELLEDesignTokens::sectionBackground, header);
    note->setObjectName(u"scrivenings.note"_s);
    headerColumn->addWidget(note);
    auto *noteRow = new QHBoxLayout(note);
    noteRow->setContentsMargins(8, 6, 8, 6);
    noteRow->setSpacing(6);
    noteRow->addWidget(symbolLabel(u"bolt.horizontal.circle"_s, ToneColor::secondary, 13, note), 0, Qt::AlignTop);
    QLabel *noteText =
        toneLabel(u"连读默认只渲染每章预览，避免整卷全文一次性压到界面导致卡死；需要精读时再展开单章全文。"_s,
                  ToneColor::secondary, 0, false, note, u"scrivenings.noteText"_s);
    noteText->setWordWrap(true);
    noteRow->addWidget(noteText, 1);
    m_column->setHeader(header);

    connect(m_column, &LazySectionColumn::sectionHidden, this, &ContainerScriveningsBoard::sectionHidden);
    // Comes last because it fills the column or switches to the empty page, and both must exist by
    // then.
    setCards(std::move(cards));
}

ContainerScriveningsBoard::~ContainerScriveningsBoard()
{
    cancelLoads();
}

// Cancels before clearing, since the handles live in the table. With the keys gone, adopt also
// turns away results already waiting in m_arrived.
void ContainerScriveningsBoard::cancelLoads()
{
    for (const TaskHandle &handle : std::as_const(m_loading))
        handle.cancel();
    m_loading.clear();
}

// Ties a text to one version of a card: id "a" with updatedAt "7" gives "a::7". When updatedAt
// changes the key no longer matches the cached one, and the chapter is read again.
QString ContainerScriveningsBoard::textCacheKey(const ContainerCard &card)
{
    return card.id + u"::"_s + card.updatedAt;
}

QString ContainerScriveningsBoard::cachedKey(const QString &cardID) const
{
    const auto found = m_cache.constFind(cardID);
    return found == m_cache.constEnd() ? QString() : found->key;
}

void ContainerScriveningsBoard::setContainer(const QString &containerURL, const QList<ContainerCard> &cards)
{
    // Stored before the comparison, because openChapter passes it on and it can change while the
    // cards stay equal.
    m_containerURL = containerURL;
    // The workspace derives its cards again on every change of its state:
    // the same cards keep their sections and reads.
    if (cards == m_cards)
        return;
    setCards(cards);
}

// Expanded chapters stay expanded too, as m_expanded is left alone.
void ContainerScriveningsBoard::setCards(QList<ContainerCard> cards)
{
    // Loads of sections about to go are dropped; what was read stays cached.
    cancelLoads();
    m_cards = std::move(cards);
    // Rebuilt with every new list, since clicks and arriving texts find their card through it.
    // Should an id occur twice, the later index wins.
    m_indexByID.clear();
    for (int i = 0; i < m_cards.size(); ++i)
        m_indexByID.insert(m_cards[i].id, i);
    showCards();
}

// The callbacks given to the column index into m_cards when they are called, so every replacement
// of m_cards has to be followed by this call.
void ContainerScriveningsBoard::showCards()
{
    if (m_cards.isEmpty()) {
        m_column->setSections({});
        m_stack->setCurrentWidget(m_empty);
        return;
    }
    m_stack->setCurrentWidget(m_column);
    m_column->setSections({int(m_cards.size()), [this](int index, int width) { return estimatedHeight(index, width); },
                           [this](int index, QWidget *parent) { return buildSection(index, parent); }});
}

// Length is counted in graphemes, so a cut does not split a composed character. With a limit of
// 4200, a text of exactly 4200 is returned whole; one of 4201 is cut to its first 4200, trimmed,
// and given the notice. Static, because the pool calls it without touching the board.
QString ContainerScriveningsBoard::collapsedPreview(const QString &text, int limit)
{
    if (TextUnits::graphemeCount(text) > limit)
        return TextUnits::trimmed(TextUnits::graphemePrefix(text, limit)) + kCutNotice;
    return text;
}

// Picks what a section shows: the cached text if it belongs to this version of the card, else the
// loading line while a read runs, else the card's summary. A cached text of an older version does
// not count as held.
QString ContainerScriveningsBoard::previewText(const ContainerCard &card) const
{
    const QString key = textCacheKey(card);
    const auto cached = m_cache.constFind(card.id);
    const bool held = cached != m_cache.constEnd() && cached->key == key;
    if (m_loading.contains(key) && !held)
        return kLoading;
    const bool expanded = m_expanded.contains(card.id);
    if (held)
        return expanded ? cached->read.text : cached->read.collapsed;
    return expanded ? card.summary : collapsedPreview(card.summary, m_limit);
}

void ContainerScriveningsBoard::toggleExpanded(const QString &cardID)
{
    // remove reports whether the id was there, so one call both collapses an expanded chapter and
    // detects a collapsed one. The state changes even for an id that is not among the current
    // cards.
    if (!m_expanded.remove(cardID))
        m_expanded.insert(cardID);
    const auto found = m_indexByID.constFind(cardID);
    if (found == m_indexByID.constEnd())
        return;
    m_column->rebuild(*found);
}

void ContainerScriveningsBoard::openChapter(const ContainerCard &card)
{
    if (card.primaryURL.isEmpty())
        return;
    m_model.editor().openFile(card.primaryURL, m_containerURL);
}

QWidget *ContainerScriveningsBoard::sectionWidget(int index) const
{
    return m_column->sectionWidget(index);
}

// Estimates the height of the collapsed text by treating each character as one full-width glyph.
// For a width of 420 and glyphs of 16, (420 - 20) / 16 gives 25 per line.
int ContainerScriveningsBoard::estimatedTextHeight(const ContainerCard &card, int width) const
{
    const QFontMetrics metrics(font());
    // The words stand in for the text until it is read.
    const qint64 characters = std::min<qint64>(std::max<qint64>(card.wordCount, card.summary.size()), m_limit);
    const int perLine =
        std::max(1, (width - 2 * kSectionPadding) / std::max(1, metrics.horizontalAdvance(QChar(u'字'))));
    // Rounds up to whole lines, with one as the least: 1010 characters at 25 per line give (1010 +
    // 24) / 25 = 41.
    const qint64 lines = std::max<qint64>(1, (characters + perLine - 1) / perLine);
    return int(lines) * metrics.lineSpacing();
}

int ContainerScriveningsBoard::estimatedHeight(int index, int width) const
{
    const ContainerCard &card = m_cards[index];
    const QFontMetrics metrics(font());
    int height = 2 * kSectionPadding + metrics.height() + 16 + estimatedTextHeight(card, width);
    // The same condition as for the toggle in buildSection; change both together, or the estimate
    // leaves out a button that is built. With a limit of 4200 the button starts at 2101 words.
    if (card.wordCount > m_limit / 2)
        height += metrics.height() + 16;
    return height;
}

QWidget *ContainerScriveningsBoard::buildSection(int index, QWidget *parent)
{
    const ContainerCard card = m_cards[index];
    // The section is shown: its text is asked for first, so that it is
    // built with the loading line when a read starts.
    startLoad(index);
    auto *section = surfaceOf(&NORVELLEDesignTokens::paper, parent);
    section->setObjectName(u"scrivenings.section"_s);
    section->setProperty("cardID", card.id);
    auto *layout = new QVBoxLayout(section);
    layout->setContentsMargins(kSectionPadding, kSectionPadding, kSectionPadding, kSectionPadding);
    layout->setSpacing(6);

    auto *title = new QPushButton(section);
    title->setObjectName(u"scrivenings.title"_s);
    title->setFlat(true);
    title->setAutoDefault(false);
    title->setCursor(Qt::PointingHandCursor);
    title->setAccessibleName(card.title);
    auto *titleRow = new QHBoxLayout(title);
    titleRow->setContentsMargins(2, 2, 2, 2);
    titleRow->setSpacing(6);
    QLabel *name = toneLabel(card.title, ToneColor::primary, 2, true, title, u"scrivenings.titleText"_s);
    // Mouse events pass through the labels to the button beneath, so the whole row acts as one
    // click target.
    name->setAttribute(Qt::WA_TransparentForMouseEvents);
    titleRow->addWidget(name, 1);
    QLabel *sizeIcon = symbolLabel(u"textformat.size"_s, ToneColor::secondary, 11, title);
    sizeIcon->setAttribute(Qt::WA_TransparentForMouseEvents);
    titleRow->addWidget(sizeIcon);
    QLabel *words = toneLabel(QString::number(card.wordCount) + u" 字"_s, ToneColor::secondary, 0, false, title,
                              u"scrivenings.words"_s);
    words->setAttribute(Qt::WA_TransparentForMouseEvents);
    titleRow->addWidget(words);
    // A push button takes its size from its own text and icon, both absent here, so the height of
    // the row laid over it must be set by hand.
    title->setMinimumHeight(titleRow->sizeHint().height());
    // Captures the id instead of the index or the card, so a click opens the card as it stands in
    // the list at that moment.
    connect(title, &QPushButton::clicked, this, [this, id = card.id] {
        const auto found = m_indexByID.constFind(id);
        if (found != m_indexByID.constEnd())
            openChapter(m_cards[*found]);
    });
    layout->addWidget(title);

    const bool expanded = m_expanded.contains(card.id);
    const QString text = previewText(card);
    if (expanded && text != kLoading) {
        // Nearly fills the viewport but never falls below 240: a viewport of 900 gives 820, one of
        // 300 gives 240.
        const int room = std::max(240, m_column->viewport()->height() - 80);
        layout->addWidget(new FullTextView(text, room, section));
    } else {
        // Drawn from the lines it was laid out in: a plain label shapes its
        // 4,200 characters again on every paint of a scroll step.
        auto *preview = new WrappedLabel(section, WrappedLabel::Hints::fromWidth);
        // refreshSection finds the label by this name, and takes its absence to mean that the full
        // text view is shown.
        preview->setObjectName(u"scrivenings.preview"_s);
        preview->setTextFormat(Qt::PlainText);
        preview->setWordWrap(true);
        preview->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        preview->setText(text);
        // Until its text is here the section keeps the room the text will
        // take, so that sections below do not rush into view and out again.
        if (text == kLoading)
            preview->setMinimumHeight(estimatedTextHeight(card, m_column->viewport()->width()));
        layout->addWidget(preview);
    }

    if (card.wordCount > m_limit / 2) {
        auto *toggle = new QPushButton(expanded ? u"收起本章"_s : u"展开全文"_s, section);
        toggle->setObjectName(u"scrivenings.toggle"_s);
        toggle->setAutoDefault(false);
        toggle->setIcon(symbolIcon(expanded ? u"chevron.up"_s : u"chevron.down"_s));
        QFont small = toggle->font();
        // One point smaller, but at least 7: 9 becomes 8 and 7.5 becomes 7. A font sized in pixels
        // reports -1 and also ends at 7.
        small.setPointSizeF(std::max(7.0, small.pointSizeF() - 1));
        toggle->setFont(small);
        connect(toggle, &QPushButton::clicked, this, [this, id = card.id] { toggleExpanded(id); });
        layout->addWidget(toggle, 0, Qt::AlignLeft);
    }
    return section;
}

void ContainerScriveningsBoard::sectionHidden(int index)
{
    // A section scrolled away drops its load; it starts again when the section returns.
    if (index < 0 || index >= m_cards.size())
        return;
    const QString key = textCacheKey(m_cards[index]);
    const auto found = m_loading.constFind(key);
    if (found == m_loading.constEnd())
        return;
    // Cancelled before the erase, as the handle is part of the entry.
    found->cancel();
    m_loading.erase(found);
}

// Does nothing when this version is already cached or on its way, so rebuilding a section does not
// read its chapter twice.
void ContainerScriveningsBoard::startLoad(int index)
{
    const ContainerCard &card = m_cards[index];
    const QString key = textCacheKey(card);
    if (cachedKey(card.id) == key || m_loading.contains(key))
        return;
    ++m_loadsStarted;
    // Copied, like the card and the limit, so that the reading function uses no members of the
    // board from another thread.
    const std::function<void(const QString &)> gate = m_loadGate;
    const TaskHandle handle = startDetachedTask<ReadText>(
        this,
        [card, gate, limit = m_limit](const TaskHandle &task) {
            if (gate)
                gate(card.id);
            // Asked after the gate, so a load cancelled while held there does not go on to read
            // the disk.
            if (task.isCancelled())
                return ReadText{};
            // An empty body shows the summary, also once read.
            QString text = ChaptersTopic::readContainerCardBodyText(card);
            if (text.isEmpty())
                text = card.summary;
            // Counting and cutting a long text happens here, which leaves the main thread to
            // choose between two finished strings.
            QString collapsed = collapsedPreview(text, limit);
            return ReadText{std::move(text), std::move(collapsed)};
        },
        [this, id = card.id, key](ReadText read) { arrive(id, key, std::move(read)); }, TaskPriority::userInitiated);
    m_loading.insert(key, handle);
}

void ContainerScriveningsBoard::arrive(const QString &cardID, const QString &key, ReadText read)
{
    // Texts come back in bursts (a screenful of sections at once): they are
    // adopted a few at a time, each turn of the main thread within a budget.
    m_arrived.append(Arrived{cardID, key, std::move(read)});
    // Only the first text in an empty queue starts a timer; when others are waiting, a turn is
    // already due.
    if (m_arrived.size() == 1)
        QTimer::singleShot(0, this, &ContainerScriveningsBoard::adoptArrived);
}

void ContainerScriveningsBoard::adoptArrived()
{
    QElapsedTimer budget;
    budget.start();
    // The time is checked between texts, not during one. If each takes 4 ms, the second still
    // starts at 4, and the third waits because 8 is past the budget of 6.
    while (!m_arrived.isEmpty() && budget.elapsed() < kAdoptionBudgetMs) {
        Arrived next = m_arrived.takeFirst();
        adopt(next.cardID, next.key, std::move(next.read));
    }
    // arrive starts no timer while the queue holds something, so the rest must be scheduled here
    // or it would stay on the loading line.
    if (!m_arrived.isEmpty())
        QTimer::singleShot(0, this, &ContainerScriveningsBoard::adoptArrived);
}

void ContainerScriveningsBoard::adopt(const QString &cardID, const QString &key, ReadText read)
{
    // A load dropped meanwhile (scrolled away, other cards) is not adopted.
    if (!m_loading.remove(key))
        return;
    const auto found = m_indexByID.constFind(cardID);
    if (found == m_indexByID.constEnd() || textCacheKey(m_cards[*found]) != key)
        return;
    // One entry per card: the newer version's text replaces the older's.
    m_cache.insert(cardID, CachedText{key, std::move(read)});
    refreshSection(cardID);
}

void ContainerScriveningsBoard::refreshSection(const QString &cardID)
{
    const auto found = m_indexByID.constFind(cardID);
    if (found == m_indexByID.constEnd())
        return;
    // Null for a section away from the viewport; it takes the cached text when it is next built.
    QWidget *section = m_column->sectionWidget(*found);
    if (!section)
        return;
    const ContainerCard &card = m_cards[*found];
    const QString text = previewText(card);
    if (auto *preview = section->findChild<QLabel *>(u"scrivenings.preview"_s)) {
        if (m_expanded.contains(card.id) && text != kLoading) {
            // The full text arrived for an expanded chapter: its own view.
            m_column->rebuild(*found);
            return;
        }
        if (preview->text() != text) {
            // Gives up the room reserved while loading; a chapter shorter than its estimate would
            // otherwise keep a blank space below it.
            preview->setMinimumHeight(0);
            preview->setText(text);
            // The new text has its own height, so the column has to measure this section again.
            m_column->remeasure(*found);
        }
    } else if (text == kLoading) {
        m_column->rebuild(*found);
    }
}
