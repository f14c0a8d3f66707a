/*
 * Lists the visible research items under the controls that import, search and digest them.
 * ResearchListModel holds the items and announces only real differences; ResearchRowDelegate
 * paints every row with one hidden widget that is refilled for each item and remembers measured
 * heights. The pane passes clicks to the ResearchTopic and redraws the part that belongs to the
 * changed property. Selection runs both ways between list and topic, with a flag that tells the
 * pane's own changes from the user's. The width decides whether controls show words or symbols and
 * stand side by side or stacked.
 */
#include "research/views/ResearchWorkbenchListPane.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "ai/provider/AIProviderTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "app/AppModel.h"
#include "app/Clock.h"
#include "app/TextUnits.h"
#include "research/ResearchEvidenceTrace.h"
#include "research/ResearchTopic.h"
#include "research/views/ResearchRow.h"
#include "ui/DesignComponents.h"
#include "ui/SymbolIcons.h"

using namespace Qt::StringLiterals;

namespace {

// Used for the side margins and the top margin; refreshVariants() takes it off twice to get the
// usable width.
constexpr int kInset = 12;
// The research row inside its surface.
constexpr int kRowInset = 8;
// Part of the width sums in refreshVariants() as well, so layout and thresholds change together.
constexpr int kRowSpacing = 6;
// The narrowest address or query field that still stands beside its button.
constexpr int kFieldMinimumInRow = 150;

// One import button in both of its forms: the word for a wide pane, the symbol for a narrow one.
// The help is its tooltip in either form.
struct ImportCommand {
    QString word;
    QString symbol;
    QString help;
    QString identifier;
};

// The order is fixed: the constructor connects the buttons by position, 0 for files, 1 for the
// clipboard and 2 for a blank item. Reordering the entries without those connections would swap
// what the buttons do.
const QList<ImportCommand> &importCommands()
{
    static const QList<ImportCommand> commands{
        {u"文件"_s, u"tray.and.arrow.down"_s,
         u"导入 PDF、Office、图片、HTML、文本、CSV / JSON / XML、EPUB、邮件、ZIP 等；音频可保存为原件。本机有 "
         u"MarkItDown 时会优先转 Markdown，未安装则回退本地提取或保留原件"_s,
         u"researchWorkbench.importFiles"_s},
        {u"剪贴板"_s, u"doc.on.clipboard"_s, u"把当前剪贴板文本加入资料库"_s, u"researchWorkbench.importClipboard"_s},
        {u"空白"_s, u"doc.badge.plus"_s, u"新建一条空白文本资料"_s, u"researchWorkbench.createBlank"_s},
    };
    return commands;
}

// The name is kept as a property because it can be compared, which an icon cannot. An empty name
// removes the icon; on a button that never had a symbol it changes nothing, since an unset
// property reads as empty too.
void setSymbol(QPushButton *button, const QString &symbol)
{
    if (button->property("symbol").toString() == symbol)
        return;
    button->setProperty("symbol", symbol);
    button->setIcon(symbol.isEmpty() ? QIcon() : symbolIcon(symbol));
}

QLineEdit *field(const QString &placeholder, const QString &name, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setPlaceholderText(placeholder);
    edit->setObjectName(name);
    edit->setClearButtonEnabled(false);
    return edit;
}

// Keeps a field and its published text equal without echoing either way.
void bindText(QLineEdit *edit, Published<QString> &property)
{
    edit->setText(property());
    // The property is held by reference and must outlive the field. textEdited leaves out
    // setText(), so syncText() does not publish the text back.
    QObject::connect(edit, &QLineEdit::textEdited, edit, [&property](const QString &text) { property = text; });
}

// An equal text is left alone because setText() would move the cursor to the end while the writer
// types.
void syncText(QLineEdit *edit, const QString &text)
{
    if (edit->text() != text)
        edit->setText(text);
}

bool holds(const QString &text, const QString &word)
{
    return text.contains(word, Qt::CaseInsensitive);
}

} // namespace

// --- ResearchListModel

ResearchListModel::ResearchListModel(QObject *parent)
    : ResearchListModel(u"researchWorkbench.row."_s, parent)
{
}

// The prefix is joined with the card's id in IdentifierRole, so two lists can show the same card
// under different identifiers.
ResearchListModel::ResearchListModel(const QString &identifierPrefix, QObject *parent)
    : QAbstractListModel(parent)
    , m_identifierPrefix(identifierPrefix)
{
}

// Chooses the smallest notice that is true. If the ids or their order differ, the model is reset,
// which costs the view its selection. If they match, only changed rows are announced: with a, b, c
// shown and only b edited, just row 1 is repainted and the selection stays.
void ResearchListModel::setCards(const QList<ResearchItem> &cards)
{
    // The sizes are compared first, so the loop below can index both lists with the same i.
    bool sameOrder = cards.size() == m_cards.size();
    for (qsizetype i = 0; sameOrder && i < cards.size(); ++i)
        sameOrder = cards.at(i).id == m_cards.at(i).id;
    if (!sameOrder) {
        beginResetModel();
        m_cards = cards;
        ++m_resets;
        endResetModel();
        return;
    }
    for (qsizetype i = 0; i < cards.size(); ++i) {
        if (cards.at(i) == m_cards.at(i))
            continue;
        // Writing through the index gives the model its own copy when the list data is still
        // shared, so the caller's list stays as it was.
        m_cards[i] = cards.at(i);
        const QModelIndex changed = index(int(i));
        emit dataChanged(changed, changed);
    }
}

// Searches from the top and gives -1 for an id that is not shown, which includes items the filter
// has left out.
int ResearchListModel::rowOf(const QString &id) const
{
    for (qsizetype i = 0; i < m_cards.size(); ++i)
        if (m_cards.at(i).id == id)
            return int(i);
    return -1;
}

int ResearchListModel::rowCount(const QModelIndex &parent) const
{
    // The cards have no children: a valid parent is a card, so it has no rows.
    return parent.isValid() ? 0 : int(m_cards.size());
}

QVariant ResearchListModel::data(const QModelIndex &index, int role) const
{
    // A row past the end gives an empty value instead of reading outside the list.
    if (!index.isValid() || index.row() >= m_cards.size())
        return {};
    const ResearchItem &card = m_cards.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return card.title;
    case Qt::AccessibleTextRole:
        // QString() around the sum makes it a finished string. Where string building is enabled
        // the + gives a builder object, which a QVariant cannot take.
        return QString(u"资料卡 "_s + card.title);
    case Qt::ToolTipRole:
        // The row's title as its tooltip, escaped: a card's title is plain text.
        return QString(u"<p>"_s + card.title.toHtmlEscaped() + u"</p>"_s);
    case CardIDRole:
        return card.id;
    case IdentifierRole:
        return QString(m_identifierPrefix + card.id);
    default:
        return {};
    }
}

// --- ResearchRowDelegate

ResearchRowDelegate::ResearchRowDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

ResearchRowDelegate::~ResearchRowDelegate()
{
    // The surface has no parent to delete it. The row inside goes with it, and the pointer is
    // still null if nothing was ever measured or drawn.
    delete m_surface;
}

// Fills the one shared row with the card at this index and sizes it for the width. The result is
// good until the next call, which may put another card into the same widget. Null means a foreign
// model or a row past the end; the surface then still holds the previous card.
ResearchRow *ResearchRowDelegate::rowFor(const QModelIndex &index, int width) const
{
    const auto *cards = qobject_cast<const ResearchListModel *>(index.model());
    if (!cards || index.row() >= cards->cards().size())
        return nullptr;
    const ResearchItem &card = cards->cards().at(index.row());
    if (!m_surface) {
        m_surface = new SurfaceFrame;
        // The widget serves only for measuring and rendering, and this keeps it from appearing as
        // a window of its own.
        m_surface->setAttribute(Qt::WA_DontShowOnScreen);
        auto *inner = new QVBoxLayout(m_surface);
        inner->setContentsMargins(kRowInset, kRowInset, kRowInset, kRowInset);
        // A window's layout would hold it at least as tall as its lines'
        // minimum heights, taller than a wide row needs.
        inner->setSizeConstraint(QLayout::SetNoConstraint);
        m_row = new ResearchRow(card, researchEvidenceBoundaryLine(card), m_surface);
        inner->addWidget(m_row);
        // Measured as drawn: a widget takes its style's fonts when polished,
        // which drawing it would do only after its first measures.
        m_surface->ensurePolished();
    } else if (m_row->item() != card) {
        // Reached only when the card differs from the one in the row, so painting right after
        // measuring the same card costs no new layout.
        m_row->setItem(card, researchEvidenceBoundaryLine(card));
        // The row never shows, so no layout request settles its lines (and a
        // line hidden tells no layout at all): its layouts measure again
        // here, the innermost first, each passing its measures to the one
        // around it.
        const QList<QWidget *> inner = m_row->findChildren<QWidget *>();
        // The list names parents before their children, so walking it backwards reaches the
        // innermost layouts first.
        for (auto it = inner.crbegin(); it != inner.crend(); ++it) {
            if (QLayout *layout = (*it)->layout()) {
                layout->invalidate();
                layout->activate();
            }
        }
        // The row's own layout comes last, when all the layouts inside it have settled.
        m_row->layout()->invalidate();
        m_row->layout()->activate();
    }
    // Asked of the row's own layout: the surface's layout keeps the row's
    // last answers, which a hidden line does not clear.
    const int height = m_row->layout()->totalHeightForWidth(width - 2 * kRowInset) + 2 * kRowInset;
    // The row is measured at the width less both insets, which the height gets back. At a width of
    // 300 it is asked about 284, and an answer of 60 makes the surface 76 high.
    m_surface->resize(width, height);
    // Gives the row its new rectangle now; placeLines() starts from that rectangle.
    if (QLayout *layout = m_surface->layout())
        layout->activate();
    return m_row;
}

// Has to follow rowFor(), which sets the row's size. Measuring alone does not need it, so
// sizeHint() leaves it out.
void ResearchRowDelegate::placeLines() const
{
    // A widget that never shows gets no resize events, so the layouts inside
    // the row would keep the places of the card drawn before: each is laid
    // out in its widget's new rectangle, the outermost first.
    m_row->layout()->setGeometry(m_row->rect());
    // Here the list is walked forwards: a parent has placed its children before their own layouts
    // read their rectangles.
    for (QWidget *inner : m_row->findChildren<QWidget *>())
        if (QLayout *layout = inner->layout())
            layout->setGeometry(inner->rect());
}

// Draws the whole cell with the shared widget and never calls the base class, so the style's own
// highlight does not appear. Selection shows in the fill and border of the surface instead.
void ResearchRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                const QModelIndex &index) const
{
    // Must come first, since it loads the card into the shared row. When it gives null nothing is
    // drawn, or the cell would show the previous card.
    if (!rowFor(index, option.rect.width()))
        return;
    placeLines();
    // The surface colours are set for each paint, because the cell drawn before may have been in
    // the other state.
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    const QColor accent = toneColor(ToneColor::accent);
    if (selected)
        m_surface->setSurface(withOpacity(accent, 0.1), NORVELLEDesignTokens::sectionRadius, withOpacity(accent, 0.22),
                              1, std::nullopt);
    else
        m_surface->setSurface(NORVELLEDesignTokens::rowBackground(), NORVELLEDesignTokens::sectionRadius,
                              NORVELLEDesignTokens::hairline(), 1, std::nullopt);
    painter->save();
    // The corner of the cell is mapped through the painter's transform, so the row lands correctly
    // when the painter is shifted or scaled against the device. DrawChildren alone leaves out the
    // window background.
    m_surface->render(painter, painter->deviceTransform().map(option.rect.topLeft()), QRegion(),
                      QWidget::DrawChildren);
    painter->restore();
}

// Measuring means laying out the shared widget, so results are kept by card id. A kept height
// counts only while width and card are both unchanged; comparing the card catches edits that leave
// its id as it was.
QSize ResearchRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    int width = option.rect.width();
    // While the view lays out its rows the option's rectangle need not hold the final width, so
    // the width comes from the viewport less the spacing on both sides. A viewport of 300 with a
    // spacing of 3 gives 294.
    if (const auto *view = qobject_cast<const QAbstractScrollArea *>(option.widget))
        width = view->viewport()->width() - 2 * (qobject_cast<const QListView *>(view)
                                                     ? qobject_cast<const QListView *>(view)->spacing()
                                                     : 0);
    // Keeps the width sensible before the view has been sized, when the sum above may be tiny or
    // negative.
    width = qMax(width, 120);
    const auto *cards = qobject_cast<const ResearchListModel *>(index.model());
    // Also guards the access below against an index that is no longer in the list.
    if (!cards || index.row() >= cards->cards().size())
        return {};
    const ResearchItem &card = cards->cards().at(index.row());
    // The gap is added on the way out and is not part of the kept height, so the measure stays
    // that of the surface alone.
    if (const auto kept = m_measures.constFind(card.id);
        kept != m_measures.cend() && kept->width == width && kept->card == card)
        return {width, kept->height + m_gap};
    if (!rowFor(index, width))
        return {};
    // rowFor() has just sized the surface for this card, so its height is the answer. The entry
    // replaces an older one with the same id, after a new width or an edit.
    m_measures.insert(card.id, Measure{card, width, m_surface->height()});
    return {width, m_surface->height() + m_gap};
}

// --- ResearchWorkbenchListPane

ResearchWorkbenchListPane::ResearchWorkbenchListPane(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(u"researchWorkbench.listPane"_s);
    // Held by the click handlers below, so the topic has to outlive the pane.
    ResearchTopic &research = model.research();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, kInset, 0, 0);
    column->setSpacing(12);
    // Puts a widget into the column with the side margins. The list is added without this helper
    // and so reaches from edge to edge.
    const auto inset = [column](QWidget *widget) {
        auto *holder = new QHBoxLayout;
        holder->setContentsMargins(kInset, 0, kInset, 0);
        holder->addWidget(widget);
        column->addLayout(holder);
    };

    m_filter = field(u"搜索标题、标签、摘要"_s, u"researchWorkbench.filter"_s, this);
    bindText(m_filter, research.researchFilterText);
    inset(m_filter);

    m_importsRow = new QWidget(this);
    auto *imports = new QHBoxLayout(m_importsRow);
    imports->setContentsMargins(0, 0, 0, 0);
    imports->setSpacing(kRowSpacing);
    for (const ImportCommand &command : importCommands()) {
        auto *button = new QPushButton(command.word, m_importsRow);
        button->setObjectName(command.identifier);
        button->setToolTip(command.help);
        button->setAutoDefault(false);
        // Equal stretch gives the three buttons equal shares of the row.
        imports->addWidget(button, 1);
        m_imports.append(button);
    }
    // Positions follow the order of importCommands().
    connect(m_imports.at(0), &QPushButton::clicked, this, [&research] { research.importResearchFilesWithPanel(); });
    connect(m_imports.at(1), &QPushButton::clicked, this, [&research] { research.importResearchFromClipboard(); });
    connect(m_imports.at(2), &QPushButton::clicked, this, [&research] { research.createBlankResearchItem(); });
    inset(m_importsRow);

    m_urlRow = new QWidget(this);
    m_url = field(u"https://..."_s, u"researchWorkbench.url.inline"_s, m_urlRow);
    bindText(m_url, research.researchURLInput);
    // Made without text or icon: refreshButtons() gives it one or the other, depending on whether
    // it stands beside the field.
    m_fetch = new QPushButton(m_urlRow);
    m_fetch->setObjectName(u"researchWorkbench.importURL.inline"_s);
    m_fetch->setToolTip(u"读取网页资料"_s);
    m_fetch->setAutoDefault(false);
    // A plain QBoxLayout, because refreshVariants() turns its direction when the pane gets too
    // narrow.
    auto *urlLayout = new QBoxLayout(QBoxLayout::LeftToRight, m_urlRow);
    urlLayout->setContentsMargins(0, 0, 0, 0);
    urlLayout->setSpacing(kRowSpacing);
    urlLayout->addWidget(m_url, 1);
    urlLayout->addWidget(m_fetch);
    connect(m_fetch, &QPushButton::clicked, this, [&research] { research.importResearchWebPage(); });
    inset(m_urlRow);

    m_status = new SurfaceFrame(this);
    m_status->setObjectName(u"researchWorkbench.status"_s);
    m_status->setSurface(NORVELLEDesignTokens::sectionBackground(), NORVELLEDesignTokens::sectionRadius,
                         NORVELLEDesignTokens::hairline(), 1, std::nullopt);
    auto *statusRow = new QHBoxLayout(m_status);
    statusRow->setContentsMargins(10, 7, 10, 7);
    statusRow->setSpacing(8);
    m_progress = new QProgressBar(m_status);
    m_progress->setObjectName(u"researchWorkbench.status.progress"_s);
    // An empty range makes the bar run without a value: the work reports that it is going on, not
    // how far it is.
    m_progress->setRange(0, 0);
    m_progress->setFixedSize(28, 8);
    m_progress->setTextVisible(false);
    statusRow->addWidget(m_progress, 0, Qt::AlignVCenter);
    m_statusSymbol = symbolLabel(u"info.circle"_s, ToneColor::secondary, 14, m_status);
    m_statusSymbol->setObjectName(u"researchWorkbench.status.symbol"_s);
    statusRow->addWidget(m_statusSymbol, 0, Qt::AlignVCenter);
    m_statusText = new TwoLineLabel(QString(), m_status);
    m_statusText->setObjectName(u"researchWorkbench.status.text"_s);
    // A status can carry a title or an error text, and signs such as < in it must not be read as
    // markup.
    m_statusText->setTextFormat(Qt::PlainText);
    statusRow->addWidget(m_statusText, 1);
    inset(m_status);

    auto *web = new QWidget(this);
    auto *webColumn = new QVBoxLayout(web);
    webColumn->setContentsMargins(0, 0, 0, 0);
    webColumn->setSpacing(kRowSpacing);
    webColumn->addWidget(toneLabel(u"联网补资料"_s, ToneColor::secondary, 0, true, web, u"researchWorkbench.webHeading"_s));
    m_searchRow = new QWidget(web);
    m_query = field(u"某年代医院制度 / 某地民俗 / 某武器原理"_s, u"researchWorkbench.webSearchQuery"_s, m_searchRow);
    bindText(m_query, research.researchSearchQueryInput);
    m_search = new QPushButton(symbolIcon(u"magnifyingglass"_s), u"检索入库"_s, m_searchRow);
    m_search->setObjectName(u"researchWorkbench.webSearch"_s);
    m_search->setProperty("symbol", u"magnifyingglass"_s);
    m_search->setProperty("prominent", true);
    m_search->setToolTip(u"按设置选择 Brave Search 或 OpenAI web_search 联网检索，并写入资料卡；Brave 通道不要求 AI Key"_s);
    m_search->setAutoDefault(false);
    // Can be turned for the same reason as the address row.
    auto *searchLayout = new QBoxLayout(QBoxLayout::LeftToRight, m_searchRow);
    searchLayout->setContentsMargins(0, 0, 0, 0);
    searchLayout->setSpacing(kRowSpacing);
    searchLayout->addWidget(m_query, 1);
    searchLayout->addWidget(m_search);
    webColumn->addWidget(m_searchRow);
    connect(m_search, &QPushButton::clicked, this, [&research] { research.searchResearchWeb(); });
    inset(web);

    auto *digests = new QWidget(this);
    auto *digestColumn = new QVBoxLayout(digests);
    digestColumn->setContentsMargins(0, 0, 0, 0);
    digestColumn->setSpacing(kRowSpacing);
    m_digest = new QPushButton(symbolIcon(u"doc.text"_s), u"更新写作资料总汇"_s, digests);
    m_digest->setObjectName(u"researchWorkbench.digest"_s);
    m_digest->setProperty("symbol", u"doc.text"_s);
    m_digest->setProperty("prominent", true);
    m_digest->setToolTip(u"离线生成机械版资料总汇，不需要 API"_s);
    m_digest->setAutoDefault(false);
    m_aiDigest = new QPushButton(u"AI 精炼资料总汇"_s, digests);
    m_aiDigest->setObjectName(u"researchWorkbench.aiDigest"_s);
    m_aiDigest->setToolTip(u"先生成离线总汇，再用当前 AI 压缩整理；AI 不可用时保留离线总汇"_s);
    m_aiDigest->setAutoDefault(false);
    digestColumn->addWidget(m_digest);
    digestColumn->addWidget(m_aiDigest);
    connect(m_digest, &QPushButton::clicked, this, [&research] { research.updateResearchDigest(true); });
    connect(m_aiDigest, &QPushButton::clicked, this, [&research] { research.refineResearchDigest(); });
    inset(digests);

    m_cards = new ResearchListModel(this);
    m_list = new QListView(this);
    m_list->setObjectName(u"researchWorkbench.list"_s);
    m_list->setModel(m_cards);
    // setItemDelegate() does not take ownership, so the list is passed as parent to delete the
    // delegate.
    m_list->setItemDelegate(new ResearchRowDelegate(m_list));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    // Rows differ in height with their text, so the view has to ask for each one.
    m_list->setUniformItemSizes(false);
    // Lays the rows out again when the view is resized, which is needed because their height
    // depends on the width.
    m_list->setResizeMode(QListView::Adjust);
    // Read back by the delegate's sizeHint(), so the row width follows a change made here.
    m_list->setSpacing(3);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    column->addWidget(m_list, 1);
    // Has to come after setModel(), which gives the view a new selection model; a connection made
    // earlier would belong to the old one.
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) { onCurrentChanged(current); });
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        const QModelIndex index = m_list->indexAt(at);
        // A click on the empty space below the rows belongs to no card, so no menu opens.
        if (!index.isValid())
            return;
        if (QMenu *menu = makeRowMenu(index.data(ResearchListModel::CardIDRole).toString(), m_list)) {
            // popup() returns while the menu is still open, so the menu cannot live on the stack.
            // Deleting it on close keeps each right-click from leaving one more menu under the
            // list.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            // Scroll areas report the point in viewport coordinates, so it is mapped from the
            // viewport and not from the list.
            menu->popup(m_list->viewport()->mapToGlobal(at));
        }
    });

    // A cooldown ends without any change being announced: while the AI
    // digest is blocked the buttons look again each second.
    m_blockTimer = new QTimer(this);
    m_blockTimer->setInterval(1000);
    connect(m_blockTimer, &QTimer::timeout, this, &ResearchWorkbenchListPane::refreshButtons);

    connect(&research, &Topic::changed, this, &ResearchWorkbenchListPane::onResearchChanged);
    // The blocking of the AI digest can change with a run or with the provider, so both topics are
    // heard, and for both only the buttons are derived again.
    connect(&model.aiRuns(), &Topic::changed, this, &ResearchWorkbenchListPane::refreshButtons);
    connect(&model.aiProvider(), &Topic::changed, this, &ResearchWorkbenchListPane::refreshButtons);

    // First fill. refreshVariants() comes last, since it may switch the address row and then call
    // refreshButtons() again.
    refreshCards();
    refreshButtons();
    refreshStatus();
    refreshVariants();
}

ResearchWorkbenchListPane::~ResearchWorkbenchListPane() = default;

// Picks the smallest refresh for the property that changed, so typing into the address field does
// not rebuild the list. Other properties are ignored.
void ResearchWorkbenchListPane::onResearchChanged(const PublishedBase *property)
{
    ResearchTopic &research = m_model.research();
    // Filter and library both decide which items are visible.
    if (property == &research.researchLibrary || property == &research.researchFilterText) {
        syncText(m_filter, research.researchFilterText());
        refreshCards();
    } else if (property == &research.selectedResearchID) {
        refreshSelection();
    } else if (property == &research.researchURLInput) {
        syncText(m_url, research.researchURLInput());
        // The address matters to the buttons because fetching is off while it is blank.
        refreshButtons();
    } else if (property == &research.researchSearchQueryInput) {
        syncText(m_query, research.researchSearchQueryInput());
    } else if (property == &research.isResearchWebImportRunning || property == &research.markItDownJobCount) {
        // Both count as work in progress, which shows in the enabled buttons and in the moving
        // bar.
        refreshButtons();
        refreshStatus();
    } else if (property == &research.researchStatus) {
        refreshStatus();
    }
}

void ResearchWorkbenchListPane::refreshCards()
{
    m_cards->setCards(m_model.research().visibleResearchItems());
    // A model reset has dropped the view's selection, and a changed filter may have hidden the
    // selected card or brought it back, so the selection is set again each time.
    refreshSelection();
}

// Brings the list to the topic's selection. It is the way back for onCurrentChanged(), and the
// flag keeps the two from calling each other in a circle.
void ResearchWorkbenchListPane::refreshSelection()
{
    const std::optional<QString> &selected = m_model.research().selectedResearchID();
    // Also -1 for a selected item that the filter hides: the list then shows no selection while
    // the topic keeps its own.
    const int row = selected ? m_cards->rowOf(*selected) : -1;
    QItemSelectionModel *selection = m_list->selectionModel();
    const QModelIndex target = row >= 0 ? m_cards->index(row) : QModelIndex();
    // Leaving early avoids a scrollTo() that would pull the list back each time the library
    // changes. The highlight is tested apart from the current index, because a row can be current
    // without being selected.
    if (selection->currentIndex() == target && (row < 0 || selection->isSelected(target)))
        return;
    // Setting the selection emits currentChanged at once. While the flag is up onCurrentChanged()
    // ignores it, so the topic does not get its own choice back as the user's.
    m_syncing = true;
    if (target.isValid()) {
        selection->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect);
        m_list->scrollTo(target);
    } else {
        // Clears the current index along with the highlight, so a later click on the same row
        // counts as a change again.
        selection->clear();
    }
    m_syncing = false;
}

void ResearchWorkbenchListPane::onCurrentChanged(const QModelIndex &current)
{
    // An invalid index comes from a list that was emptied or cleared, which is no choice by the
    // user and must not alter the topic's selection.
    if (m_syncing || !current.isValid())
        return;
    // When the topic does not take the card, the list already highlights it and has to go back.
    // That is queued, because the selection model is still in the middle of reporting this very
    // change.
    if (!selectResearchCardOfRow(m_model.research(), current))
        QMetaObject::invokeMethod(this, &ResearchWorkbenchListPane::refreshSelection, Qt::QueuedConnection);
}

// True when the topic ends up with this card selected, also when it already was, in which case
// nothing is called. False when the id is no longer in the library or the topic refuses the
// change.
bool selectResearchCardOfRow(ResearchTopic &research, const QModelIndex &current)
{
    const QString id = current.data(ResearchListModel::CardIDRole).toString();
    if (research.selectedResearchID() == id)
        return true;
    const ResearchItem *card = research.researchCard(id);
    return card && research.selectResearchItem(*card);
}

// Derives every button from the topics and the clock, so any cause may call it. Its look for the
// fetch button depends on m_inlineURL, which must be up to date by then.
void ResearchWorkbenchListPane::refreshButtons()
{
    ResearchTopic &research = m_model.research();
    const bool converting = research.markItDownJobCount() > 0;
    // Conversions hold back new imports and both digests, but not fetching a page.
    for (QPushButton *button : std::as_const(m_imports))
        button->setEnabled(!converting);
    const bool fetching = research.isResearchWebImportRunning();
    // An address of blanks alone counts as empty.
    m_fetch->setEnabled(!fetching && !TextUnits::trimmed(research.researchURLInput()).isEmpty());
    // Beside the field the button shows a symbol, below it a word. Each branch clears the other
    // form, so a switch leaves no remains.
    if (m_inlineURL) {
        m_fetch->setText(QString());
        setSymbol(m_fetch, fetching ? u"hourglass"_s : u"globe.badge.chevron.backward"_s);
    } else {
        setSymbol(m_fetch, QString());
        m_fetch->setText(fetching ? u"读取中"_s : u"读取网页资料"_s);
    }
    m_search->setEnabled(research.canSearchResearchWeb());
    m_digest->setEnabled(!converting);
    const QString reason =
        m_model.aiRuns().aiRequestBlockReason(AIModelRuntimePurpose::researchDigest, Clock::now());
    // An empty reason means the request is allowed; a running conversion blocks the button as
    // well.
    m_aiDigest->setEnabled(reason.isEmpty() && !converting);
    // The timer runs only while a reason is given. Leaving a running one alone keeps frequent
    // changes from putting its tick off.
    if (reason.isEmpty())
        m_blockTimer->stop();
    else if (!m_blockTimer->isActive())
        m_blockTimer->start();
}

// Reads the outcome from the wording of the status. Failure is tested first and wins: a text that
// holds both 已 and 失败 gets the red triangle, one with 已 alone the green check, and any other the
// neutral sign.
void ResearchWorkbenchListPane::refreshStatus()
{
    const ResearchTopic &research = m_model.research();
    const QString &status = research.researchStatus();
    const bool busy = research.isResearchWebImportRunning() || research.markItDownJobCount() > 0;
    const bool failed = holds(status, u"失败"_s);
    // Bar and symbol take turns in the same place, so exactly one of them shows.
    m_progress->setVisible(busy);
    m_statusSymbol->setVisible(!busy);
    // While work goes on the hidden symbol keeps its old state. It is set again when the work
    // ends, because that change calls this method too.
    if (!busy) {
        QString symbol = u"info.circle"_s;
        ToneColor tone = ToneColor::secondary;
        if (failed) {
            symbol = u"exclamationmark.triangle"_s;
            tone = ToneColor::red;
        } else if (holds(status, u"已"_s)) {
            symbol = u"checkmark.circle"_s;
            tone = ToneColor::green;
        }
        // The last symbol and tone are kept as properties, so the pixmap is drawn anew only when
        // one of them differs.
        if (m_statusSymbol->property("symbol").toString() != symbol || m_statusSymbol->property("tone").toInt() != int(tone)) {
            m_statusSymbol->setPixmap(symbolIcon(symbol, toneColor(tone)).pixmap(14, 14));
            m_statusSymbol->setProperty("symbol", symbol);
            m_statusSymbol->setProperty("tone", int(tone));
        }
    }
    if (m_statusText->text() != status)
        m_statusText->setText(status);
    // Independent of the bar: a failure text turns red even while other work is still running.
    styleText(m_statusText, failed ? ToneColor::red : ToneColor::secondary, 0);
    m_statusText->setProperty("failed", failed);
}

QString ResearchWorkbenchListPane::statusIndicator() const
{
    // Asks for the widget's own hidden flag. isVisible() would also be false while the whole pane
    // is off screen, although the bar is the one in use.
    if (!m_progress->isHidden())
        return u"progress"_s;
    return m_statusSymbol->property("symbol").toString();
}

void ResearchWorkbenchListPane::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Each new width may cross one of the thresholds; refreshVariants() does little when none is
    // crossed.
    refreshVariants();
}

// Makes three separate choices from the width inside the margins. Each is compared with the form
// now in use, so dragging the edge touches the widgets only where a threshold is passed.
void ResearchWorkbenchListPane::refreshVariants()
{
    const int available = width() - 2 * kInset;
    // The word labels while all three fit at their natural widths.
    int wordsWidth = kRowSpacing * int(m_imports.size() - 1);
    const QFontMetrics metrics(m_imports.first()->font());
    // Each button counts as its word plus 28. With words 26, 39 and 26 wide and two gaps of 6 the
    // sum is 54 + 67 + 54 + 12 = 187, so a pane 211 wide is the narrowest to show words.
    for (const ImportCommand &command : importCommands())
        wordsWidth += metrics.horizontalAdvance(command.word) + 28;
    const bool words = available >= wordsWidth;
    // The second test compares the flag with what the first button really shows. It catches the
    // start, when the buttons are built with words whatever the flag says.
    if (words != m_wordImports || m_imports.first()->text().isEmpty() == words) {
        m_wordImports = words;
        for (qsizetype i = 0; i < m_imports.size(); ++i) {
            const ImportCommand &command = importCommands().at(i);
            m_imports.at(i)->setText(words ? command.word : QString());
            // A button shows a word or a symbol, never both; the empty name takes the icon away.
            setSymbol(m_imports.at(i), words ? QString() : command.symbol);
            m_imports.at(i)->setIconSize(QSize(16, 16));
        }
    }
    // 150 for the field, 6 for the gap and 36 for a button with a symbol make 192, or a pane width
    // of 216 with its margins.
    const bool inlineURL = available >= kFieldMinimumInRow + kRowSpacing + 36;
    if (inlineURL != m_inlineURL) {
        // Set before refreshButtons() below, which reads it to choose between symbol and word.
        m_inlineURL = inlineURL;
        // The cast holds because the constructor gave the row a QBoxLayout.
        static_cast<QBoxLayout *>(m_urlRow->layout())
            ->setDirection(inlineURL ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
        // The object names carry the form, so a lookup by name finds the field only under the form
        // now shown.
        m_url->setObjectName(inlineURL ? u"researchWorkbench.url.inline"_s : u"researchWorkbench.url.stacked"_s);
        m_fetch->setObjectName(inlineURL ? u"researchWorkbench.importURL.inline"_s
                                         : u"researchWorkbench.importURL.stacked"_s);
        refreshButtons();
    }
    const QFontMetrics searchMetrics(m_search->font());
    // Measured from the label and not from the button's present size. The button loses its icon
    // when stacked, and a threshold that moved with it could flip back and forth at the same
    // width.
    const bool inlineSearch = available >= kFieldMinimumInRow + kRowSpacing +
                                               searchMetrics.horizontalAdvance(u"检索入库"_s) + 44;
    if (inlineSearch != m_inlineSearch) {
        m_inlineSearch = inlineSearch;
        static_cast<QBoxLayout *>(m_searchRow->layout())
            ->setDirection(inlineSearch ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
        // Stacked, the button keeps its word and drops only the icon.
        if (inlineSearch)
            setSymbol(m_search, u"magnifyingglass"_s);
        else
            setSymbol(m_search, QString());
    }
}

// Builds the menu for one card and leaves showing it to the caller; the parent owns it. Null means
// the card is not in the list as now filtered, so callers have to test the result.
QMenu *ResearchWorkbenchListPane::makeRowMenu(const QString &id, QWidget *parent)
{
    if (m_cards->rowOf(id) < 0)
        return nullptr;
    auto *menu = new QMenu(parent);
    menu->setObjectName(u"researchWorkbench.rowMenu"_s);
    // The entries capture the model and the id instead of the pane or a card, so they do not
    // depend on the list's rows staying the same.
    AppModel &model = m_model;
    // Each entry looks the card up again when chosen: the library may have
    // changed while the menu was open.
    const auto card = [&model, id]() -> std::optional<ResearchItem> {
        // Given out as a copy, so the item does not depend on its place in the library. An item
        // deleted in the meantime gives no value, and the entry does nothing.
        if (const ResearchItem *stored = model.research().researchCard(id))
            return *stored;
        return std::nullopt;
    };
    QAction *select = menu->addAction(symbolIcon(u"checkmark.circle"_s), u"选中资料"_s);
    // The menu is the context, so the handler goes away with it.
    connect(select, &QAction::triggered, menu, [&model, card] {
        if (const std::optional<ResearchItem> item = card())
            model.research().selectResearchItem(*item);
    });
    // Receives the id for the same reason: it names the card even after the rows have moved.
    addResearchRowLinkAndDeleteActions(menu, model, id);
    return menu;
}
