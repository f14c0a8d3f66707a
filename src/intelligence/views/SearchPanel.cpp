#include "intelligence/views/SearchPanel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "intelligence/IntelligenceTopic.h"
#include "memory/ProjectMemoryRecords.h"
#include "ui/DesignComponents.h"
#include "ui/SymbolIcons.h"

namespace {

QFont sizedFont(int sizeStep, bool semibold)
{
    QFont font = QApplication::font();
    const qreal base = font.pointSizeF() > 0 ? font.pointSizeF() : 10;
    font.setPointSizeF(base + sizeStep * 1.0 - 1.0);
    font.setWeight(semibold ? QFont::DemiBold : QFont::Normal);
    return font;
}

QFont titleFont()
{
    return sizedFont(0, true);
}

QFont detailFont()
{
    return sizedFont(-1, false);
}

constexpr int kSymbolSize = 14;
constexpr int kSnippetLines = 3;

// A snippet's lines, and the length of the text its "…" line was made from (0 without one).
struct SnippetLayout
{
    QStringList lines;
    qsizetype restLength = 0;
};

// The snippet laid out in at most three lines of `width`, the last one
// ending in "…" when text is left over.
SnippetLayout layOutSnippet(const QString &text, const QFontMetrics &metrics, const QFont &font, int width)
{
    SnippetLayout laid;
    QTextLayout layout(text, font);
    layout.beginLayout();
    while (laid.lines.size() < kSnippetLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        if (laid.lines.size() == kSnippetLines - 1 && line.textStart() + line.textLength() < text.size()) {
            const QString rest = text.mid(line.textStart()).simplified();
            laid.restLength = rest.size();
            laid.lines.append(metrics.elidedText(rest, Qt::ElideRight, width));
        } else {
            laid.lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
        }
    }
    layout.endLayout();
    return laid;
}

constexpr qsizetype kMargin = 8;

// How much of a snippet's start its lines are laid out from: four lines of
// full-width characters and a margin.
qsizetype snippetStartLength(const QFontMetrics &metrics, int width)
{
    const int fullWidth = std::max(1, metrics.horizontalAdvance(QChar(0x4E2D)));
    return (kSnippetLines + 1) * (width / fullWidth + 1) + kMargin;
}

// What `cache` keeps under `key`, made by `make` the first time; the cache
// starts over once it holds more than `limit` (older hits, another width).
template <typename Value, typename Make>
const Value &kept(QHash<QString, Value> &cache, const QString &key, qsizetype limit, Make &&make)
{
    auto found = cache.constFind(key);
    if (found == cache.constEnd()) {
        if (cache.size() > limit)
            cache.clear();
        found = cache.insert(key, make());
    }
    return *found;
}

// A snippet line or a shortened title, laid out when it is first drawn (a
// row never scrolled to is never laid out) and not again.
QStaticText staticLine(const QString &text)
{
    QStaticText line(text);
    line.setTextFormat(Qt::PlainText);
    return line;
}

// Draws `text` at the left of `rect`, centred in its height.
void drawLine(QPainter *painter, const QRect &rect, const QStaticText &text, const QFontMetrics &metrics)
{
    painter->drawStaticText(QPointF(rect.left(), rect.top() + (rect.height() - metrics.height()) / 2.0), text);
}

} // namespace

// ---------------------------------------------------------------- model

int SearchResultsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant SearchResultsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const ProjectContextSearchResult &hit = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole:
        return hit.title;
    case SubtitleRole:
    case Qt::ToolTipRole:
        return shownSubtitle(hit);
    case SnippetRole:
        return hit.snippet;
    case SymbolRole:
        return sourceSymbol(hit.source);
    default:
        return {};
    }
}

void SearchResultsModel::setResults(const QList<ProjectContextSearchResult> &results)
{
    const QList<ProjectContextSearchResult> shown = results.mid(0, kRowLimit);
    const int kept = int(std::min(m_rows.size(), shown.size()));
    if (shown.size() < m_rows.size()) {
        beginRemoveRows(QModelIndex(), int(shown.size()), int(m_rows.size()) - 1);
        m_rows.resize(shown.size());
        endRemoveRows();
    }
    for (int row = 0; row < kept; ++row)
        m_rows[row] = shown.at(row);
    if (kept > 0)
        Q_EMIT dataChanged(index(0), index(kept - 1));
    if (shown.size() > kept) {
        beginInsertRows(QModelIndex(), kept, int(shown.size()) - 1);
        for (int row = kept; row < shown.size(); ++row)
            m_rows.append(shown.at(row));
        endInsertRows();
    }
}

QString SearchResultsModel::shownSubtitle(const ProjectContextSearchResult &hit)
{
    return hit.source == ProjectContextSearchSource::memory ? memorySubtitleForDisplay(hit.subtitle) : hit.subtitle;
}

QString SearchResultsModel::sourceSymbol(ProjectContextSearchSource source)
{
    switch (source) {
    case ProjectContextSearchSource::file:
        return QStringLiteral("doc.text");
    case ProjectContextSearchSource::storyBible:
        return QStringLiteral("book.closed");
    case ProjectContextSearchSource::research:
        return QStringLiteral("books.vertical");
    case ProjectContextSearchSource::memory:
        return QStringLiteral("brain");
    case ProjectContextSearchSource::hierarchicalMemory:
        return QStringLiteral("point.topleft.down.curvedto.point.bottomright.up");
    case ProjectContextSearchSource::storygraph:
        return QStringLiteral("map");
    }
    return QStringLiteral("doc.text");
}

// ---------------------------------------------------------------- delegate

// Shaping the rest of a long snippet would load glyphs no row shows, so the
// lines are laid out from its start alone: four lines of full-width
// characters and a little more. They are kept only when the "…" is put well
// inside that start (a margin of characters), so the text after it could
// change neither a break nor where the "…" goes; otherwise the whole snippet
// is laid out.
QStringList SearchResultDelegate::snippetLines(const QString &snippet, const QFont &font, int width)
{
    if (snippet.isEmpty() || width <= 0)
        return {};
    const QFontMetrics metrics(font);
    const qsizetype start = snippetStartLength(metrics, width);
    if (start < snippet.size()) {
        const SnippetLayout head = layOutSnippet(snippet.left(start), metrics, font, width);
        // The "…" line keeps fewer characters than it was made from, by more than the margin.
        if (head.restLength > 0 && head.lines.last().size() + kMargin < head.restLength)
            return head.lines;
    }
    return layOutSnippet(snippet, metrics, font, width).lines;
}

QStringList SearchResultDelegate::wholeSnippetLines(const QString &snippet, const QFont &font, int width)
{
    if (snippet.isEmpty() || width <= 0)
        return {};
    return layOutSnippet(snippet, QFontMetrics(font), font, width).lines;
}

void SearchResultDelegate::setRowWidth(int width)
{
    if (width == m_width)
        return;
    m_width = width;
    m_lines.clear();
    m_shortened.clear();
}

const QList<QStaticText> &SearchResultDelegate::snippetLines(const QString &snippet) const
{
    return kept(m_lines, snippet, 4 * SearchResultsModel::kRowLimit, [&] {
        QList<QStaticText> lines;
        for (const QString &line : snippetLines(snippet, detailFont(), m_width - 2 * kPadding))
            lines.append(staticLine(line));
        return lines;
    });
}

const QStaticText &SearchResultDelegate::shortened(const QString &text, const QFont &font, Qt::TextElideMode mode,
                                                   int width) const
{
    const QString key = QString::number(width) + u'|' + QString::number(int(mode)) + u'|' + text;
    return kept(m_shortened, key, 8 * SearchResultsModel::kRowLimit,
                [&] { return staticLine(QFontMetrics(font).elidedText(text, mode, width)); });
}

void SearchResultDelegate::drawAhead(const ProjectContextSearchResult &hit, QPainter *painter) const
{
    const RowTexts texts{SearchResultsModel::sourceSymbol(hit.source), hit.title,
                         SearchResultsModel::shownSubtitle(hit), hit.snippet};
    if (m_width > 0) {
        // The row itself, as its paint will draw it: its texts are laid out
        // and shortened once, and their glyphs loaded where the row puts them
        // (a glyph's picture is kept per fraction of a pixel).
        paintRow(painter, QRect(QPoint(0, 0), rowSize(texts.snippet)), false, texts);
        return;
    }
    // Before the rows have a width: as much of each text as its row can show,
    // the start of the title and the snippet, both ends of the subtitle
    // (shortened in the middle), about a sidebar wide.
    const QFont detail = detailFont();
    constexpr int kUnknownTextWidth = 240;
    const qsizetype shown = snippetStartLength(QFontMetrics(detail), kUnknownTextWidth);
    painter->setFont(titleFont());
    painter->drawText(QPointF(0, 16), texts.title.left(shown) + u'…');
    painter->setFont(detail);
    const QString &subtitle = texts.subtitle;
    painter->drawText(QPointF(0, 16), subtitle.size() > 2 * shown ? subtitle.left(shown) + subtitle.right(shown) : subtitle);
    painter->drawText(QPointF(0, 16), texts.snippet.left(shown) + u'…');
}

void SearchResultDelegate::prepare(qreal devicePixelRatio) const
{
    for (const QFont &font : {titleFont(), detailFont()})
        QFontMetrics(font).horizontalAdvance(QChar(0x4E2D));
    const auto render = [devicePixelRatio](const QIcon &symbol, int size) {
        QImage scratch(QSize(size, size) * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
        scratch.setDevicePixelRatio(devicePixelRatio);
        scratch.fill(Qt::transparent);
        QPainter painter(&scratch);
        symbol.paint(&painter, QRect(0, 0, size, size));
    };
    for (const ProjectContextSearchSource source :
         {ProjectContextSearchSource::file, ProjectContextSearchSource::storyBible, ProjectContextSearchSource::research,
          ProjectContextSearchSource::memory, ProjectContextSearchSource::hierarchicalMemory,
          ProjectContextSearchSource::storygraph})
        render(icon(SearchResultsModel::sourceSymbol(source), ToneColor::accent), kSymbolSize);
    render(icon(QStringLiteral("ellipsis.circle"), ToneColor::secondary), kMenuSize);
}

// A card of `size`: its rounded, antialiased fill and hairline are made
// once a size (rows differ by their snippet lines alone) and drawn as a
// picture, not filled and stroked again for each row and each paint.
const QPixmap &SearchResultDelegate::cardPicture(QSize size, bool hovered, qreal devicePixelRatio) const
{
    const QString key = QStringLiteral("%1x%2|%3|%4").arg(size.width()).arg(size.height()).arg(int(hovered)).arg(devicePixelRatio);
    return kept(m_cards, key, 16, [&] {
        QPixmap picture(size * devicePixelRatio);
        picture.setDevicePixelRatio(devicePixelRatio);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)).adjusted(0.5, 0.5, -0.5, -0.5),
                            NORVELLEDesignTokens::sectionRadius, NORVELLEDesignTokens::sectionRadius);
        QColor fill = NORVELLEDesignTokens::sectionBackground();
        if (hovered)
            fill = fill.darker(104);
        painter.fillPath(path, fill);
        painter.setPen(QPen(NORVELLEDesignTokens::hairline(), 1));
        painter.drawPath(path);
        painter.end();
        return picture;
    });
}

const QIcon &SearchResultDelegate::icon(const QString &symbol, ToneColor tone) const
{
    return kept(m_icons, symbol + u'|' + QString::number(int(tone)), 64,
                [&] { return symbolIcon(symbol, toneColor(tone)); });
}

QSize SearchResultDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    Q_UNUSED(option);
    return rowSize(index.data(SearchResultsModel::SnippetRole).toString());
}

QSize SearchResultDelegate::rowSize(const QString &snippet) const
{
    const QFontMetrics title(titleFont());
    const QFontMetrics detail(detailFont());
    const int lines = int(snippetLines(snippet).size());
    int height = kPadding + std::max(title.height(), kMenuSize) + 4 + detail.height();
    if (lines > 0)
        height += 4 + lines * detail.lineSpacing();
    return {m_width, height + kPadding + kSpacing};
}

QRect SearchResultDelegate::menuRect(const QRect &rowRect)
{
    return {rowRect.right() - kPadding - kMenuSize + 1, rowRect.top() + kPadding, kMenuSize, kMenuSize};
}

void SearchResultDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    paintRow(painter, option.rect, (option.state & QStyle::State_MouseOver) != 0,
             {index.data(SearchResultsModel::SymbolRole).toString(), index.data(SearchResultsModel::TitleRole).toString(),
              index.data(SearchResultsModel::SubtitleRole).toString(),
              index.data(SearchResultsModel::SnippetRole).toString()});
}

void SearchResultDelegate::paintRow(QPainter *painter, const QRect &rowRect, bool hovered, const RowTexts &texts) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The card, without the spacing below it.
    const QRect card = rowRect.adjusted(0, 0, -1, -kSpacing - 1);
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    painter->drawPixmap(card.topLeft(), cardPicture(card.size(), hovered, ratio));

    const int left = card.left() + kPadding;
    const int right = card.right() - kPadding;
    int y = card.top() + kPadding;
    const QFontMetrics title(titleFont());
    const QFontMetrics detail(detailFont());
    const int headerHeight = std::max(title.height(), kMenuSize);

    icon(texts.symbol, ToneColor::accent)
        .paint(painter, QRect(left, y + (headerHeight - kSymbolSize) / 2, kSymbolSize, kSymbolSize));
    const QRect menu = menuRect(rowRect);
    icon(QStringLiteral("ellipsis.circle"), ToneColor::secondary).paint(painter, menu);
    const int titleLeft = left + kSymbolSize + 6;
    const int titleWidth = std::max(0, menu.left() - 6 - titleLeft);
    const QFont titleText = titleFont();
    painter->setFont(titleText);
    painter->setPen(toneColor(ToneColor::primary));
    drawLine(painter, QRect(titleLeft, y, titleWidth, headerHeight),
             shortened(texts.title, titleText, Qt::ElideRight, titleWidth), title);
    y += headerHeight + 4;

    const QFont detailText = detailFont();
    painter->setFont(detailText);
    painter->setPen(toneColor(ToneColor::secondary));
    const int inner = right - left + 1;
    drawLine(painter, QRect(left, y, inner, detail.height()),
             shortened(texts.subtitle, detailText, Qt::ElideMiddle, inner), detail);
    y += detail.height() + 4;
    for (const QStaticText &line : snippetLines(texts.snippet)) {
        drawLine(painter, QRect(left, y, inner, detail.lineSpacing()), line, detail);
        y += detail.lineSpacing();
    }
    painter->restore();
}

// ---------------------------------------------------------------- list

SearchResultsView::SearchResultsView(QWidget *parent)
    : QListView(parent)
{
    setObjectName(QStringLiteral("searchResults"));
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::NoSelection);
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    viewport()->setAutoFillBackground(false);
}

QSize SearchResultsView::sizeHint() const
{
    int height = 0;
    if (model()) {
        for (int row = 0; row < model()->rowCount(); ++row)
            height += sizeHintForRow(row);
    }
    return {QListView::sizeHint().width(), height};
}

QSize SearchResultsView::minimumSizeHint() const
{
    return {0, sizeHint().height()};
}

void SearchResultsView::fitToRows()
{
    // A list never laid out has no width of its own yet; its first layout
    // comes back here.
    auto *delegate = qobject_cast<SearchResultDelegate *>(itemDelegate());
    if (delegate && testAttribute(Qt::WA_Resized))
        delegate->setRowWidth(viewport()->width());
    doItemsLayout();
    setFixedHeight(sizeHint().height());
}

void SearchResultsView::mousePressEvent(QMouseEvent *event)
{
    m_pressed = event->position().toPoint();
    QListView::mousePressEvent(event);
}

void SearchResultsView::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    fitToRows();
}

// ---------------------------------------------------------------- panel

namespace {

SurfaceFrame *sidebarSection(const QString &title, const QString &symbol, QWidget *parent, QVBoxLayout *&content)
{
    SurfaceFrame *card = makeSectionCard(parent);
    card->setSurface(NORVELLEDesignTokens::sectionBackground(), NORVELLEDesignTokens::sectionRadius,
                     NORVELLEDesignTokens::hairline(), 1, std::nullopt);
    content = new QVBoxLayout(card);
    content->setContentsMargins(10, 10, 10, 10);
    content->setSpacing(9);
    auto *header = new NORVELLESectionHeader(title, QString(), symbol, card);
    if (auto *subtitle = header->findChild<QLabel *>(QStringLiteral("sectionSubtitle")))
        subtitle->hide();
    content->addWidget(header);
    return card;
}

QLabel *captionLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    styleText(label, ToneColor::secondary, 0);
    return label;
}

} // namespace

SearchPanel::SearchPanel(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("searchPanel"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(10);

    QVBoxLayout *query = nullptr;
    SurfaceFrame *queryCard = sidebarSection(QStringLiteral("全文与上下文检索"), QStringLiteral("magnifyingglass"), this, query);
    queryCard->setObjectName(QStringLiteral("searchQueryCard"));
    m_query = new QLineEdit(queryCard);
    m_query->setObjectName(QStringLiteral("searchQueryField"));
    m_query->setPlaceholderText(QStringLiteral("搜索正文、人物、伏笔、地点、资料"));
    query->addWidget(m_query);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_search = new QPushButton(symbolIcon(QStringLiteral("magnifyingglass")), QStringLiteral("检索"), queryCard);
    m_search->setObjectName(QStringLiteral("searchRunButton"));
    m_search->setDefault(true);
    m_clear = new QToolButton(queryCard);
    m_clear->setObjectName(QStringLiteral("searchClearButton"));
    m_clear->setIcon(symbolIcon(QStringLiteral("xmark.circle")));
    m_clear->setToolTip(QStringLiteral("清空搜索"));
    m_clear->setAccessibleName(QStringLiteral("清空搜索"));
    buttons->addWidget(m_search);
    buttons->addWidget(m_clear);
    buttons->addStretch(1);
    query->addLayout(buttons);
    // At most two lines, the second shortened, and always as tall as the lines it shows.
    m_status = new TwoLineLabel(QString(), queryCard);
    styleText(m_status, ToneColor::secondary, 0);
    m_status->setObjectName(QStringLiteral("searchStatus"));
    query->addWidget(m_status);
    m_building = captionLabel(queryCard);
    m_building->setObjectName(QStringLiteral("searchIndexBuilding"));
    m_building->setText(QStringLiteral("正在建立检索索引…"));
    query->addWidget(m_building);
    layout->addWidget(queryCard);

    QVBoxLayout *results = nullptr;
    SurfaceFrame *resultsCard =
        sidebarSection(QStringLiteral("搜索结果"), QStringLiteral("list.bullet.rectangle"), this, results);
    resultsCard->setObjectName(QStringLiteral("searchResultsCard"));
    m_results = new SearchResultsModel(this);
    m_list = new SearchResultsView(resultsCard);
    m_delegate = new SearchResultDelegate(m_list);
    m_list->setItemDelegate(m_delegate);
    m_list->setModel(m_results);
    results->addWidget(m_list);
    m_empty = captionLabel(resultsCard);
    m_empty->setObjectName(QStringLiteral("searchEmptyNote"));
    m_empty->setText(QStringLiteral("这里是单独的搜索入口：正文、设定库、资料库结果都在这里汇总，不再散落到别的模块。"));
    results->addWidget(m_empty);
    layout->addWidget(resultsCard);
    layout->addStretch(1);

    IntelligenceTopic &intelligence = m_model.intelligence();
    connect(m_query, &QLineEdit::textEdited, this,
            [&intelligence](const QString &text) { intelligence.projectSearchQuery = text; });
    connect(m_query, &QLineEdit::returnPressed, this, [this] { search(); });
    connect(m_search, &QPushButton::clicked, this, [this] { search(); });
    connect(m_clear, &QToolButton::clicked, this, [this] { clearSearch(); });
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex &index) { onClicked(index); });
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint &position) {
        const QModelIndex index = m_list->indexAt(position);
        if (index.isValid())
            showRowMenu(index, m_list->viewport()->mapToGlobal(position));
    });
    connect(&intelligence, &Topic::changed, this, [this](const PublishedBase *property) { onIntelligenceChanged(property); });

    m_query->setText(intelligence.projectSearchQuery());
    m_status->setText(intelligence.projectSearchStatus());
    m_building->setVisible(intelligence.isBuildingProjectSearchIndex());
    refreshResults();
}

void SearchPanel::onIntelligenceChanged(const PublishedBase *property)
{
    IntelligenceTopic &intelligence = m_model.intelligence();
    if (property == &intelligence.projectSearchQuery) {
        if (m_query->text() != intelligence.projectSearchQuery())
            m_query->setText(intelligence.projectSearchQuery());
    } else if (property == &intelligence.projectSearchStatus) {
        m_status->setText(intelligence.projectSearchStatus());
    } else if (property == &intelligence.projectSearchResults) {
        refreshResults();
    } else if (property == &intelligence.isBuildingProjectSearchIndex) {
        m_building->setVisible(intelligence.isBuildingProjectSearchIndex());
    }
}

void SearchPanel::search()
{
    m_model.intelligence().runProjectContextSearch();
    // While the search runs on the pool, what the rows need is made in a turn
    // of its own.
    if (!m_symbolsPrepared) {
        m_symbolsPrepared = true;
        QTimer::singleShot(0, this, [this] { m_delegate->prepare(devicePixelRatioF()); });
    }
}

void SearchPanel::refreshResults()
{
    m_rowsDrawnAhead = 0;
    const quint64 generation = ++m_resultsGeneration;
    if (!isVisible() || m_model.intelligence().projectSearchResults().isEmpty()) {
        showResults();
        return;
    }
    // The rows are drawn in turns of their own, not in the one that published them.
    QTimer::singleShot(0, this, [this, generation] { showResultsWhenDrawn(generation); });
}

// The glyphs of a text never drawn before take some 45 µs each to load, and
// the first hits may hold hundreds: their rows are drawn off screen first,
// a few rows a turn, and shown once all are drawn, so that
// no turn keeps the window from answering for long: a turn stops before a
// row that, as long as the longest so far, would take it past its time.
// Rows of glyphs drawn before take a fraction of that and are all drawn and
// shown in one turn.
void SearchPanel::showResultsWhenDrawn(quint64 generation)
{
    constexpr qint64 kTurnNanoseconds = 4'000'000;
    if (generation != m_resultsGeneration)
        return;
    const QList<ProjectContextSearchResult> results = m_model.intelligence().projectSearchResults();
    const qsizetype rows = std::min<qsizetype>(results.size(), SearchResultsModel::kRowLimit);
    if (isVisible() && m_rowsDrawnAhead < rows) {
        // A list not shown yet has no width of its own; it will take the
        // note's, which stands in its place.
        if (m_rowsDrawnAhead == 0 && m_list->isHidden() && !m_empty->isHidden() && m_empty->testAttribute(Qt::WA_Resized))
            m_delegate->setRowWidth(m_empty->width());
        const qreal ratio = devicePixelRatioF();
        // Opaque, as a window's backing store is: the glyphs are made in the
        // form the rows' paint asks for.
        QImage scratch(QSize(64, 24) * ratio, QImage::Format_RGB32);
        scratch.setDevicePixelRatio(ratio);
        QPainter painter(&scratch);
        QElapsedTimer turn;
        turn.start();
        qint64 longestRow = 0;
        for (qint64 rowStart = 0; m_rowsDrawnAhead < rows;) {
            m_delegate->drawAhead(results.at(m_rowsDrawnAhead++), &painter);
            const qint64 now = turn.nsecsElapsed();
            longestRow = std::max(longestRow, now - rowStart);
            if (now + longestRow > kTurnNanoseconds)
                break;
            rowStart = now;
        }
        if (m_rowsDrawnAhead < rows) {
            QTimer::singleShot(0, this, [this, generation] { showResultsWhenDrawn(generation); });
            return;
        }
    }
    showResults();
}

void SearchPanel::showResults()
{
    m_results->setResults(m_model.intelligence().projectSearchResults());
    const bool any = m_results->rowCount() > 0;
    m_list->setVisible(any);
    m_empty->setVisible(!any);
    if (any)
        m_list->fitToRows();
}

void SearchPanel::clearSearch()
{
    IntelligenceTopic &intelligence = m_model.intelligence();
    intelligence.projectSearchQuery = QString();
    intelligence.projectSearchResults = {};
    intelligence.projectSearchStatus = QStringLiteral("未检索");
}

void SearchPanel::focusQueryField()
{
    m_query->setFocus(Qt::OtherFocusReason);
}

QList<QAction *> SearchPanel::contextActions(const QModelIndex &index, QMenu *menu)
{
    if (!index.isValid() || index.row() >= m_results->rowCount())
        return {};
    const ProjectContextSearchResult hit = m_results->result(index.row());
    IntelligenceTopic &intelligence = m_model.intelligence();
    auto *open = new QAction(QStringLiteral("打开"), menu);
    connect(open, &QAction::triggered, this, [&intelligence, hit] { intelligence.openProjectSearchResult(hit); });
    auto *add = new QAction(QStringLiteral("加入资料库"), menu);
    connect(add, &QAction::triggered, this,
            [&intelligence, hit] { intelligence.addProjectSearchResultToResearch(hit); });
    return {open, add};
}

void SearchPanel::showRowMenu(const QModelIndex &index, const QPoint &globalPosition)
{
    QMenu menu(this);
    menu.addActions(contextActions(index, &menu));
    menu.exec(globalPosition);
}

void SearchPanel::onClicked(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    const QRect row = m_list->visualRect(index);
    if (SearchResultDelegate::menuRect(row).contains(m_list->lastPressPosition())) {
        showRowMenu(index, m_list->viewport()->mapToGlobal(SearchResultDelegate::menuRect(row).bottomLeft()));
        return;
    }
    m_model.intelligence().openProjectSearchResult(m_results->result(index.row()));
}
