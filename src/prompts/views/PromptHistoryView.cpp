/*
 * Shows a project's AI run records in a dialog, with a selectable list beside or above the full
 * text of one record. HistoryTopic holds the records; the dialog remembers just the id of the
 * selected one and builds its widgets anew from the topic's list. A load or another change to the
 * records comes back through the topic's changed signal, which rebuilds list, detail and header,
 * while a click on a row goes through select(). The first load waits until the window has been
 * shown and a pause has passed. The helpers at the top supply rows that fold when narrow and text
 * blocks that grow to their full height.
 */
#include "prompts/views/PromptHistoryView.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <QBoxLayout>
#include <QFontDatabase>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QSplitter>
#include <QTextDocument>
#include <QTextEdit>

#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "prompts/PromptHistorySummary.h"
#include "ui/DesignComponents.h"
#include "vault/HistoryTopic.h"

namespace {

constexpr int kReloadLimit = 80;

QPushButton *symbolButton(const QString &title, const QString &symbol, const QString &name, QWidget *parent)
{
    auto *button = new QPushButton(symbolIcon(symbol), title, parent);
    button->setObjectName(name);
    button->setProperty("symbol", symbol);
    return button;
}

QLabel *selectableLabel(const QString &text, ToneColor tone, int sizeStep, QWidget *parent, const QString &name)
{
    QLabel *label = toneLabel(text, tone, sizeStep, false, parent, name);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// A row when both parts fit the width side by side, else one above the other.
class FittingRow final : public QWidget
{
public:
    // Both widgets may be built under another parent: adding them to the layout moves them into
    // this row.
    FittingRow(QWidget *leading, QWidget *trailing, int columnSpacing, QWidget *parent)
        : QWidget(parent)
        , m_leading(leading)
        , m_trailing(trailing)
        , m_columnSpacing(columnSpacing)
    {
        m_layout = new QBoxLayout(QBoxLayout::LeftToRight, this);
        m_layout->setContentsMargins(0, 0, 0, 0);
        m_layout->addWidget(leading, 0, Qt::AlignTop);
        // The stretch pushes the trailing widget to the right edge while the two stand side by
        // side.
        m_layout->addStretch(1);
        m_layout->addWidget(trailing, 0, Qt::AlignTop);
    }
    bool isRow() const { return m_layout->direction() == QBoxLayout::LeftToRight; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        // Measured from the size hints, not the current widths, so the answer does not depend on
        // the present direction. With hints of 300 and 400 the row needs 716: at 716 it stays a
        // row, at 715 it becomes a column.
        const int needed = m_leading->sizeHint().width() + m_trailing->sizeHint().width() + 16;
        const auto direction = needed <= event->size().width() ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
        // The layout is touched just when the direction flips; setting it on every resize would
        // start needless layout passes.
        if (m_layout->direction() != direction) {
            m_layout->setDirection(direction);
            m_layout->setSpacing(direction == QBoxLayout::LeftToRight ? 8 : m_columnSpacing);
        }
    }

private:
    QWidget *m_leading;
    QWidget *m_trailing;
    QBoxLayout *m_layout;
    int m_columnSpacing;
};

// The caption-size monospaced font, with a monospaced CJK face first: a Latin
// face alone would send every Chinese character through the font fallback,
// which dominates laying out a long record.
QFont recordTextFont(const QFont &base)
{
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The system font's family is read here before the list replaces it, so it stays as the second
    // choice.
    mono.setFamilies({QStringLiteral("Noto Sans Mono CJK SC"), mono.family()});
    // One point below the base but at least 8: a base of 10 gives 9, one of 8.5 gives 8. A font
    // sized in pixels reports -1 and also ends at 8.
    mono.setPointSizeF(std::max(8.0, base.pointSizeF() - 1));
    return mono;
}

// A record's text shown whole, selectable, as tall as its wrapped lines. The
// document keeps its layout for the width it was last asked about, so the
// layout passes of the scroll area do not wrap a long text again.
class SectionText final : public QTextEdit
{
public:
    SectionText(const QString &text, QWidget *parent)
        : QTextEdit(parent)
    {
        setReadOnly(true);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setFrameShape(QFrame::NoFrame);
        // Neither bar is needed: the widget gets the height of its whole text, and the scroll area
        // around the sections does the scrolling.
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setLineWrapMode(QTextEdit::WidgetWidth);
        viewport()->setAutoFillBackground(false);
        setAutoFillBackground(false);
        // Without a margin the document's height is that of the text alone, and the spacing around
        // it is left to the layout of the surface.
        document()->setDocumentMargin(0);
        // Set as plain text because the text constructor of QTextEdit reads markup; a record
        // containing tags has to appear exactly as it was stored.
        setPlainText(text);
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        // Tells the layouts that the height depends on the width, in line with
        // hasHeightForWidth(); otherwise they would go by sizeHint(), which is a single line high.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        QTextDocument *doc = document();
        // Setting a new text width wraps the whole document again, so a repeated question about
        // the same width is answered from the existing layout.
        if (doc->textWidth() != width)
            doc->setTextWidth(width);
        // Rounded up, since a height of 100.2 cut to 100 would clip the last line; it becomes 101.
        return int(std::ceil(doc->size().height()));
    }
    // The height comes from heightForWidth once the width is known; wrapping at a guessed width would cost a layout.
    QSize sizeHint() const override { return {200, fontMetrics().lineSpacing()}; }
    QSize minimumSizeHint() const override { return {50, 0}; }
};

// Builds one titled block of the detail. The names of the inner widgets derive from the given one:
// "promptSection" yields "promptSectionTitle" and "promptSectionText".
QWidget *recordSection(const QString &title, const QString &text, const QString &name, QWidget *parent)
{
    auto *section = new QWidget(parent);
    section->setObjectName(name);
    auto *layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(toneLabel(title, ToneColor::primary, 2, true, section, name + QStringLiteral("Title")));
    auto *surface = new SurfaceFrame(section);
    surface->setSurface(NORVELLEDesignTokens::paper(), NORVELLEDesignTokens::fieldRadius,
                        NORVELLEDesignTokens::hairline(), 1, std::nullopt);
    // An empty text shows a placeholder, so the task and input sections, which are added for every
    // record, do not appear as blank boxes.
    auto *body = new SectionText(text.isEmpty() ? QStringLiteral("空") : text, surface);
    body->setObjectName(name + QStringLiteral("Text"));
    body->setFont(recordTextFont(body->font()));
    auto *surfaceLayout = new QVBoxLayout(surface);
    surfaceLayout->setContentsMargins(10, 10, 10, 10);
    surfaceLayout->addWidget(body);
    layout->addWidget(surface);
    return section;
}

} // namespace

PromptHistoryView::PromptHistoryView(AppModel &model, QWidget *parent)
    : QDialog(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("promptHistoryView"));
    setWindowTitle(QStringLiteral("AI 运行记录"));
    setMinimumSize(460, 440);
    resize(1040, 740);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // The header: title block and buttons.
    auto *header = new QWidget(this);
    auto *headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(18, 18, 18, 18);
    m_titleBlock = new QWidget(header);
    auto *titles = new QVBoxLayout(m_titleBlock);
    titles->setContentsMargins(0, 0, 0, 0);
    titles->setSpacing(3);
    QLabel *title = toneLabel(QStringLiteral("AI 运行记录"), ToneColor::primary, 5, true, m_titleBlock,
                              QStringLiteral("historyTitle"));
    titles->addWidget(title);
    m_status = selectableLabel(QString(), ToneColor::secondary, 0, m_titleBlock, QStringLiteral("historyStatus"));
    // The label is wanted here for its word wrap alone; selection by mouse is switched off again,
    // as it is for the summary below.
    m_status->setTextInteractionFlags(Qt::NoTextInteraction);
    titles->addWidget(m_status);
    m_summary = selectableLabel(QString(), ToneColor::secondary, -1, m_titleBlock, QStringLiteral("historySummary"));
    m_summary->setTextInteractionFlags(Qt::NoTextInteraction);
    titles->addWidget(m_summary);
    m_headerButtons = new NORVELLEAdaptiveButtonGroup(8, header);
    QPushButton *refresh = symbolButton(QStringLiteral("刷新"), QStringLiteral("arrow.clockwise"),
                                        QStringLiteral("refreshButton"), m_headerButtons);
    QPushButton *open = symbolButton(QStringLiteral("打开文件"), QStringLiteral("doc.text.magnifyingglass"),
                                     QStringLiteral("openFileButton"), m_headerButtons);
    QPushButton *clear =
        symbolButton(QStringLiteral("清空"), QStringLiteral("trash"), QStringLiteral("clearButton"), m_headerButtons);
    clear->setProperty("role", QStringLiteral("destructive"));
    QPushButton *close =
        symbolButton(QStringLiteral("关闭"), QStringLiteral("xmark"), QStringLiteral("closeButton"), m_headerButtons);
    for (QPushButton *button : {refresh, open, clear, close})
        m_headerButtons->addButton(button);
    headerLayout->addWidget(new FittingRow(m_titleBlock, m_headerButtons, 10, header));
    root->addWidget(header);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    root->addWidget(divider);

    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setObjectName(QStringLiteral("historySplitter"));
    // Keeps either pane from being dragged down to nothing; the minimum sizes set in
    // applySplitOrientation() are the limit.
    m_splitter->setChildrenCollapsible(false);
    m_list = new QListWidget(m_splitter);
    m_list->setObjectName(QStringLiteral("historyList"));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_detailHolder = new QWidget(m_splitter);
    m_detailLayout = new QVBoxLayout(m_detailHolder);
    m_detailLayout->setContentsMargins(0, 0, 0, 0);
    m_splitter->addWidget(m_list);
    m_splitter->addWidget(m_detailHolder);
    // Extra room from a growing window goes to the detail, while the list, with a stretch of 0,
    // tends to keep its size.
    m_splitter->setStretchFactor(1, 1);
    root->addWidget(m_splitter, 1);

    connect(refresh, &QPushButton::clicked, this, &PromptHistoryView::reloadHistory);
    connect(open, &QPushButton::clicked, this, [this] { m_model.history().openPromptHistoryFile(); });
    connect(clear, &QPushButton::clicked, this, [this] {
        m_model.history().clearPromptHistory();
        // The selected record is gone after clearing, so its id is dropped too and the detail is
        // built again without it.
        select(QString());
    });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_list, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { select(item->data(Qt::UserRole).toString()); });
    // The topic announces changes of several properties through one signal, so the sender is told
    // apart by its address. A new status text refreshes the header alone, which leaves the list
    // and the scroll position of the detail as they are.
    connect(&m_model.history(), &Topic::changed, this, [this](const PublishedBase *property) {
        HistoryTopic &history = m_model.history();
        if (property == &history.promptHistory) {
            rebuildList();
            rebuildDetail();
            refreshHeader();
        } else if (property == &history.historyStatus) {
            refreshHeader();
        }
    });
    // The first fill uses whatever records the topic already holds, so the window has content
    // before the delayed load. It has to come after the list, the detail layout and the header
    // labels have been created.
    rebuildList();
    rebuildDetail();
    refreshHeader();
    applySplitOrientation();
}

void PromptHistoryView::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A further show event without a hide in between must not schedule a second load.
    if (m_visible)
        return;
    m_visible = true;
    // The callback runs later and may outlive the window. The guarded pointer becomes null when
    // the window is destroyed, and the visibility test drops the load if the window is hidden by
    // then.
    const QPointer<PromptHistoryView> guard(this);
    m_model.shell().scheduleAfterWorkspaceTransition(false, kLoadPause, [guard] {
        if (guard && guard->m_visible)
            guard->reloadHistory();
    });
}

void PromptHistoryView::hideEvent(QHideEvent *event)
{
    QDialog::hideEvent(event);
    m_visible = false;
}

void PromptHistoryView::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    // Qt holds back the resize event of a hidden widget until it is shown, so the resize() in the
    // constructor does not lead here before the splitter exists.
    applySplitOrientation();
}

// Chooses the arrangement from the window's width: 680 and above puts the list at the left, 679
// puts it on top.
void PromptHistoryView::applySplitOrientation()
{
    const bool sideBySide = width() >= kSideBySideWidth;
    const Qt::Orientation orientation = sideBySide ? Qt::Horizontal : Qt::Vertical;
    // The splitter starts out horizontal, so comparing orientations alone would skip the first
    // arrangement and its minimum sizes; the "arranged" property marks that it has been done.
    // Returning here on later resizes also preserves the sizes the user has dragged, until the
    // orientation flips.
    if (m_splitter->orientation() == orientation && m_splitter->property("arranged").toBool())
        return;
    m_splitter->setProperty("arranged", true);
    m_splitter->setOrientation(orientation);
    if (sideBySide) {
        m_list->setMinimumSize(240, 0);
        // Lifts the limit of 320 that the stacked arrangement puts on the list. Each branch sets
        // the same limits, so nothing of the other arrangement remains after a flip.
        m_list->setMaximumHeight(QWIDGETSIZE_MAX);
        m_detailHolder->setMinimumSize(360, 0);
        // At the starting width of 1040 this gives the list 280 and the detail 760.
        m_splitter->setSizes({280, std::max(360, width() - 280)});
    } else {
        m_list->setMinimumSize(0, 180);
        m_list->setMaximumHeight(320);
        m_detailHolder->setMinimumSize(0, 260);
        // At a height of 740 the detail gets 500; at 440 the difference is just 200, so 260 is
        // asked for instead and the splitter fits both sizes into the space it has.
        m_splitter->setSizes({240, std::max(260, height() - 240)});
    }
}

// Loads the records and then settles the selection. With "b" selected, a new list of c, b, a keeps
// "b", a list of c, a moves to "c", and an empty list clears the selection.
void PromptHistoryView::reloadHistory()
{
    const QString remembered = m_selectedID;
    m_model.history().loadPromptHistory(kReloadLimit);
    // Read right after the load call, so the choice below is made from the topic's list as that
    // call leaves it.
    const QList<PromptHistoryEntry> &records = m_model.history().promptHistory();
    bool kept = false;
    // An empty remembered id counts as no selection and never matches, not even a record whose own
    // id is empty.
    for (const PromptHistoryEntry &record : records)
        kept = kept || (!remembered.isEmpty() && record.id == remembered);
    select(kept ? remembered : (records.isEmpty() ? QString() : records.first().id));
}

// The one place that changes the selected id. The highlight and the detail are both derived from
// it, so they have to be refreshed together after the assignment.
void PromptHistoryView::select(const QString &id)
{
    m_selectedID = id;
    refreshListSelection();
    rebuildDetail();
}

// Only the row of selectedID is highlighted; none while it is empty.
void PromptHistoryView::refreshListSelection()
{
    for (int i = 0; i < m_list->count(); ++i) {
        QListWidgetItem *item = m_list->item(i);
        item->setSelected(!m_selectedID.isEmpty() && item->data(Qt::UserRole).toString() == m_selectedID);
    }
}

void PromptHistoryView::refreshHeader()
{
    // The status is the topic's own text, whereas the summary is worked out anew from the current
    // records.
    m_status->setText(m_model.history().historyStatus());
    m_summary->setText(promptHistorySummaryText(m_model.history().promptHistory()));
}

// Returns a widget without a parent; rebuildList() hands it to the list, which then owns it.
QWidget *PromptHistoryView::buildRow(const PromptHistoryEntry &entry)
{
    auto *row = new QWidget;
    auto *layout = new QVBoxLayout(row);
    layout->setContentsMargins(6, 5, 6, 5);
    layout->setSpacing(5);
    auto *first = new QHBoxLayout;
    first->addWidget(toneLabel(entry.action, ToneColor::primary, 2, true, row, QStringLiteral("rowAction")));
    first->addStretch(1);
    // Any status other than the exact success text is drawn in red.
    QLabel *status = toneLabel(entry.status, entry.status == u"成功" ? ToneColor::secondary : ToneColor::red, 0, false,
                               row, QStringLiteral("rowStatus"));
    first->addWidget(status);
    layout->addLayout(first);
    QLabel *path = toneLabel(entry.filePath, ToneColor::secondary, 0, false, row, QStringLiteral("rowPath"));
    // Shortened in the middle to 240 pixels, so the start of the path and the file name stay
    // readable; the tooltip carries the full path.
    path->setText(path->fontMetrics().elidedText(entry.filePath, Qt::ElideMiddle, 240));
    path->setToolTip(entry.filePath);
    layout->addWidget(path);
    auto *third = new QHBoxLayout;
    third->addWidget(toneLabel(entry.date, ToneColor::secondary, -1, false, row, QStringLiteral("rowDate")));
    third->addStretch(1);
    third->addWidget(toneLabel(formatPromptHistoryDuration(entry.durationMS), ToneColor::secondary, -1, false, row,
                               QStringLiteral("rowDuration")));
    layout->addLayout(third);
    if (entry.usageSummary)
        layout->addWidget(toneLabel(promptHistoryUsageRowText(*entry.usageSummary), ToneColor::secondary, -1, false,
                                    row, QStringLiteral("rowUsage")));
    return row;
}

void PromptHistoryView::rebuildList()
{
    // Clearing deletes the items together with their row widgets, so no pointer to a row may be
    // kept across a rebuild.
    m_list->clear();
    for (const PromptHistoryEntry &entry : m_model.history().promptHistory()) {
        auto *item = new QListWidgetItem(m_list);
        // The id stored in the item is the link back to the record; clicks and the highlight both
        // go by it, not by the row number.
        item->setData(Qt::UserRole, entry.id);
        QWidget *row = buildRow(entry);
        // The list does not measure item widgets by itself, so the height is passed on here. It
        // differs between rows, as those with usage figures have an additional line.
        item->setSizeHint(row->sizeHint());
        m_list->setItemWidget(item, row);
    }
    // The new items start unselected, so the highlight is put back from the remembered id.
    refreshListSelection();
}

// Replaces the detail as a whole, either with the page for one record or, when the lookup yields
// none, with the empty notice. m_detail points to whichever is in place, so the next call can
// remove it.
void PromptHistoryView::rebuildDetail()
{
    if (m_detail) {
        // Out of the window now, deleted later: this may run inside a click on one of its buttons.
        m_detailLayout->removeWidget(m_detail);
        m_detail->hide();
        m_detail->setParent(nullptr);
        m_detail->deleteLater();
        m_detail = nullptr;
    }
    const QList<PromptHistoryEntry> &records = m_model.history().promptHistory();
    const PromptHistoryEntry *entry = selectedPromptHistoryEntry(records, m_selectedID);
    if (!entry) {
        auto *empty = new QWidget(m_detailHolder);
        empty->setObjectName(QStringLiteral("historyEmpty"));
        auto *layout = new QVBoxLayout(empty);
        layout->addStretch(1);
        QLabel *symbol = symbolLabel(QStringLiteral("list.bullet.rectangle"), ToneColor::secondary, 32, empty);
        layout->addWidget(symbol, 0, Qt::AlignHCenter);
        layout->addWidget(toneLabel(QStringLiteral("暂无 AI 运行记录"), ToneColor::secondary, 2, true, empty,
                                    QStringLiteral("historyEmptyTitle")),
                          0, Qt::AlignHCenter);
        layout->addStretch(1);
        m_detail = empty;
        m_detailLayout->addWidget(empty);
        return;
    }
    // A copy, because the button handlers below capture the record and may run after the topic's
    // list has been replaced.
    const PromptHistoryEntry record = *entry;
    auto *detail = new QWidget(m_detailHolder);
    detail->setObjectName(QStringLiteral("historyDetail"));
    auto *layout = new QVBoxLayout(detail);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);

    auto *texts = new QWidget(detail);
    auto *textLayout = new QVBoxLayout(texts);
    textLayout->setContentsMargins(0, 0, 0, 0);
    textLayout->setSpacing(3);
    QLabel *action = toneLabel(record.action, ToneColor::primary, 4, true, texts, QStringLiteral("detailAction"));
    action->setWordWrap(true);
    textLayout->addWidget(action);
    textLayout->addWidget(selectableLabel(record.model + QStringLiteral(" · ") + record.date + QStringLiteral(" · ") +
                                              formatPromptHistoryDuration(record.durationMS),
                                          ToneColor::secondary, 0, texts, QStringLiteral("detailMeta")));
    if (record.usageSummary)
        textLayout->addWidget(selectableLabel(promptHistoryUsageDetailText(*record.usageSummary), ToneColor::secondary,
                                              -1, texts, QStringLiteral("detailUsage")));
    auto *actions = new NORVELLEAdaptiveButtonGroup(8, detail);
    QPushButton *toPrompt = symbolButton(QStringLiteral("放到右侧"), QStringLiteral("arrow.down.doc"),
                                         QStringLiteral("putIntoPromptButton"), actions);
    // Enabled when there is an output or an error, so a click always has some text to put into the
    // prompt.
    toPrompt->setEnabled(!record.output.isEmpty() || !record.error.isEmpty());
    QPushButton *restore = symbolButton(QStringLiteral("恢复为候选"), QStringLiteral("arrow.counterclockwise"),
                                        QStringLiteral("restoreButton"), actions);
    // Restoring is offered just for records from which a restorable output can be obtained.
    restore->setEnabled(restorablePromptHistoryOutput(record).has_value());
    actions->addButton(toPrompt);
    actions->addButton(restore);
    connect(toPrompt, &QPushButton::clicked, this,
            [this, record] { m_model.shell().promptText = record.output.isEmpty() ? record.error : record.output; });
    connect(restore, &QPushButton::clicked, this,
            [this, record] { m_model.history().restorePromptHistoryCandidate(record); });
    layout->addWidget(new FittingRow(texts, actions, 8, detail));

    auto *scroll = new QScrollArea(detail);
    scroll->setObjectName(QStringLiteral("detailScroll"));
    // Gives the sections the width of the viewport, which is the width their texts are wrapped to.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // An always visible bar keeps the viewport's width constant. A bar that appeared on demand
    // would narrow it and force long texts to be wrapped a second time.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *sections = new QWidget(scroll);
    auto *sectionLayout = new QVBoxLayout(sections);
    sectionLayout->setContentsMargins(0, 0, 10, 0);
    sectionLayout->setSpacing(14);
    sectionLayout->addWidget(
        recordSection(QStringLiteral("任务"), record.prompt, QStringLiteral("promptSection"), sections));
    sectionLayout->addWidget(
        recordSection(QStringLiteral("输入"), record.input, QStringLiteral("inputSection"), sections));
    // Unlike task and input, an empty output or error gets no section at all.
    if (!record.output.isEmpty())
        sectionLayout->addWidget(
            recordSection(QStringLiteral("输出"), record.output, QStringLiteral("outputSection"), sections));
    if (!record.error.isEmpty())
        sectionLayout->addWidget(
            recordSection(QStringLiteral("错误"), record.error, QStringLiteral("errorSection"), sections));
    // Takes up the spare height, so short sections stay together at the top instead of being
    // spread out.
    sectionLayout->addStretch(1);
    scroll->setWidget(sections);
    layout->addWidget(scroll, 1);
    m_detail = detail;
    m_detailLayout->addWidget(detail);
}
