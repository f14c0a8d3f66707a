/*
 * Builds a fixed-width scrolling column for one selected chapter and fills it in two stages.
 * setInspected stores the card and paints at once what the card and its memory status hold, while
 * the body preview and snapshot list come from a pool job begun by startDetailsLoad. The job works
 * on copied values and hands back a Details, which adoptDetails first offers to the shared text
 * and index caches and then shows if its generation is still current. A key of card and snapshot
 * state decides whether a load is due, and hiding the view clears that key. The question buttons
 * open the chapter file first and then place a prepared text in the assistant's composer.
 */
#include "ui/threadboard/ContainerChapterInspector.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "app/Hashing.h"
#include "app/JsonStore.h"
#include "app/ShellTopic.h"
#include "app/TaskStarter.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChaptersTopic.h"
#include "chapters/ContainerCaches.h"
#include "chapters/OutlinerRows.h"
#include "chapters/ThreadboardRequests.h"
#include "editor/EditorTopic.h"
#include "ui/DesignComponents.h"
#include "ui/SymbolIcons.h"
#include "ui/threadboard/ContainerWorkspaceSharedViews.h"
#include "vault/HistoryTopic.h"
#include "vault/PreferencesTopic.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// Shown in the preview label while m_loading is set, even when an older preview is still held in
// m_preview.
const QString kLoadingText = u"正在载入预览…"_s;
const QString kEmptyPreview = u"正文还没有可预览内容。可以先看细纲，或让右侧 AI 根据本章任务生成候选。"_s;

// Top-left alignment keeps a wrapped text starting beside its icon or under its heading when the
// label gets more height than its text fills.
QLabel *wrapped(const QString &text, ToneColor tone, int sizeStep, QWidget *parent, const QString &name)
{
    QLabel *label = toneLabel(text, tone, sizeStep, false, parent, name);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

QToolButton *actionButton(const QString &title, const QString &symbol, QWidget *parent, const QString &name)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(title);
    button->setIcon(symbolIcon(symbol));
    button->setProperty("symbol", symbol);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return button;
}

// A rounded panel on the section fill: the title with its symbol above the content.
QVBoxLayout *section(QVBoxLayout *column, const QString &title, const QString &symbol, QWidget *parent)
{
    auto *panel = new QFrame(parent);
    panel->setObjectName(u"inspector.section."_s + title);
    // The style sheet selects on this property because QLabel is itself a QFrame: a plain QFrame
    // rule would give every label inside the panel the same fill and rounded corners. It is set
    // before the sheet so that the selector already matches when the style is applied.
    panel->setProperty("inspectorSection", true);
    panel->setStyleSheet(u"QFrame[inspectorSection=\"true\"] { background: %1; border-radius: %2px; }"_s.arg(
        NORVELLEDesignTokens::sectionBackground().name(QColor::HexArgb),
        QString::number(NORVELLEDesignTokens::sectionRadius)));
    auto *inner = new QVBoxLayout(panel);
    inner->setContentsMargins(10, 8, 10, 10);
    inner->setSpacing(6);
    auto *head = new QHBoxLayout;
    head->setSpacing(5);
    head->addWidget(symbolLabel(symbol, ToneColor::secondary, 11, panel));
    head->addWidget(toneLabel(title, ToneColor::secondary, 0, true, panel), 1);
    inner->addLayout(head);
    column->addWidget(panel);
    return inner;
}

// One line of the metadata section. The pointer to member lets the constructor build the labels
// and refreshCardViews fill them from the same table, so a new row needs just one new entry.
struct MetadataRow {
    QString symbol;
    QString label;
    QString ContainerCard::*field;
};

const QList<MetadataRow> &metadataRows()
{
    // The order here is the order on screen and also the index into m_metadata: entry 0 is POV, so
    // m_metadata[0] receives card.pov.
    static const QList<MetadataRow> rows{
        {u"eye"_s, u"POV"_s, &ContainerCard::pov},
        {u"bolt.horizontal"_s, u"核心事件"_s, &ContainerCard::coreEvent},
        {u"seal"_s, u"主题"_s, &ContainerCard::theme},
        {u"pin"_s, u"伏笔 / 回收"_s, &ContainerCard::foreshadowing},
        {u"sparkles"_s, u"AI 状态"_s, &ContainerCard::aiReviewState},
        {u"clock"_s, u"更新时间"_s, &ContainerCard::updatedAt},
    };
    return rows;
}

// The draft wins over the primary file when both are set. The preview, the snapshot list and the
// 正文 buttons all take their path from here, so they speak of the same file; the result is empty
// when the card has neither.
QString bodyFileOf(const ContainerCard &card)
{
    return !card.draftURL.isEmpty() ? card.draftURL : card.primaryURL;
}

// The update time is written to the minute: the word count and the snapshot
// revision tell an edit or a new snapshot within the same minute.
QString detailsKey(const ContainerCard &card, int snapshotRevision)
{
    // The line breaks keep neighbouring numbers apart: without them 12 words at revision 3 and 1
    // word at revision 23 would both end in "123" and a needed reload would be skipped. They also
    // mean that a key is never empty, so a cleared m_loadedKey matches no card.
    return card.id + u'\n' + card.updatedAt + u'\n' + QString::number(card.wordCount) + u'\n' +
           QString::number(snapshotRevision);
}

} // namespace

// What the pool job carries back. The preview and snapshots are for the view, the rest is for the
// shared caches; an empty readEntry or readIndex tells adoptDetails that there is nothing to
// store.
struct ContainerChapterInspector::Details {
    QString preview;
    QList<FileSnapshot> snapshots;
    QString textKey;
    std::optional<ContainerTextCacheEntry> readEntry;
    std::optional<FileSnapshotIndex> readIndex;
    QString indexFingerprint;
};

ContainerChapterInspector::ContainerChapterInspector(AppModel &model, QWidget *parent)
    : QScrollArea(parent)
    , m_model(model)
{
    setObjectName(u"threadboard.chapterInspector"_s);
    setToolTip(u"章节检查器：显示当前 Threadboard 选中章节的摘要、元数据和可达文件"_s);
    setAccessibleName(u"章节检查器"_s);
    setFixedWidth(inspectorWidth);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With the bar always present the viewport keeps one width, so wrapped labels do not reflow
    // when longer content arrives and the column begins to scroll.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFrameShape(QFrame::NoFrame);

    // The property selector limits the fill and border to this frame; the nested panels and labels
    // are QFrames too and would otherwise each get a border.
    auto *surface = new QFrame(this);
    surface->setObjectName(u"inspector.surface"_s);
    surface->setProperty("inspectorSurface", true);
    surface->setStyleSheet(
        u"QFrame[inspectorSurface=\"true\"] { background: %1; border: 1px solid %2; border-radius: %3px; }"_s.arg(
            NORVELLEDesignTokens::floatingCardBackground().name(QColor::HexArgb),
            NORVELLEDesignTokens::hairline().name(QColor::HexArgb),
            QString::number(NORVELLEDesignTokens::sectionRadius)));
    // In its place before its content is made: moving a filled, styled
    // surface into the viewport polishes every widget of it again.
    setWidget(surface);
    auto *column = new QVBoxLayout(surface);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);

    auto *caption = new QHBoxLayout;
    caption->setSpacing(5);
    caption->addWidget(symbolLabel(u"sidebar.right"_s, ToneColor::secondary, 11, surface));
    caption->addWidget(toneLabel(u"章节检查器"_s, ToneColor::secondary, 0, true, surface), 1);
    column->addLayout(caption);
    m_title = toneLabel(QString(), ToneColor::primary, 2, true, surface, u"inspector.title"_s);
    m_title->setWordWrap(true);
    column->addWidget(m_title);
    auto *chips = new QHBoxLayout;
    chips->setSpacing(6);
    m_statusChip = new ContainerInfoChip(surface);
    m_statusChip->setObjectName(u"inspector.statusChip"_s);
    m_wordsChip = new ContainerInfoChip(surface);
    m_wordsChip->setObjectName(u"inspector.wordsChip"_s);
    chips->addWidget(m_statusChip);
    chips->addWidget(m_wordsChip);
    chips->addStretch(1);
    column->addLayout(chips);

    QVBoxLayout *summary = section(column, u"摘要"_s, u"text.alignleft"_s, surface);
    m_summary = wrapped(QString(), ToneColor::primary, 1, surface, u"inspector.summary"_s);
    // Room for eight lines plus a little slack: at a line spacing of 20 pixels the limit is 8 * 20
    // + 4 = 164. It is measured once, from the font the label has at this point.
    m_summary->setMaximumHeight(m_summary->fontMetrics().lineSpacing() * 8 + 4);
    summary->addWidget(m_summary);

    QVBoxLayout *preview = section(column, u"正文预览"_s, u"doc.text.magnifyingglass"_s, surface);
    m_previewLabel = wrapped(QString(), ToneColor::secondary, 0, surface, u"inspector.preview"_s);
    m_previewLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont serif = m_previewLabel->font();
    serif.setStyleHint(QFont::Serif);
    serif.setFamilies({u"Noto Serif CJK SC"_s, u"Songti SC"_s, u"serif"_s});
    // The font is set before the height is worked out, and the metrics come from the same serif
    // font; metrics of the default font could cut a line in half.
    m_previewLabel->setFont(serif);
    // Fourteen lines at most (the summary eight); the rest is cut off below.
    m_previewLabel->setMaximumHeight(QFontMetrics(serif).lineSpacing() * 14 + 4);
    preview->addWidget(m_previewLabel);

    QVBoxLayout *metadata = section(column, u"章节元数据"_s, u"list.bullet.rectangle"_s, surface);
    for (const MetadataRow &row : metadataRows()) {
        auto *line = new QHBoxLayout;
        line->setSpacing(6);
        QLabel *icon = symbolLabel(row.symbol, ToneColor::accent, 11, surface);
        // A fixed icon width makes the text of all the rows start at the same x, whatever the
        // width of each symbol.
        icon->setFixedWidth(16);
        icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
        line->addWidget(icon, 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(1);
        texts->addWidget(toneLabel(row.label, ToneColor::secondary, -1, true, surface));
        QLabel *value = wrapped(QString(), ToneColor::primary, 0, surface, u"inspector.metadata."_s + row.label);
        texts->addWidget(value);
        // Appended in table order, because refreshCardViews finds the label by the row number of
        // metadataRows.
        m_metadata.append(value);
        line->addLayout(texts, 1);
        metadata->addLayout(line);
    }

    QVBoxLayout *safety = section(column, u"版本安全"_s, u"clock.arrow.circlepath"_s, surface);
    auto *safetyChips = new QHBoxLayout;
    safetyChips->setSpacing(6);
    m_countChip = new ContainerInfoChip(surface);
    m_countChip->setObjectName(u"inspector.snapshotCount"_s);
    m_sourceChip = new ContainerInfoChip(surface);
    m_sourceChip->setObjectName(u"inspector.snapshotSource"_s);
    safetyChips->addWidget(m_countChip);
    safetyChips->addWidget(m_sourceChip);
    safetyChips->addStretch(1);
    safety->addLayout(safetyChips);
    m_snapshotLine = wrapped(QString(), ToneColor::secondary, -1, surface, u"inspector.snapshotLine"_s);
    safety->addWidget(m_snapshotLine);

    QVBoxLayout *memory = section(column, u"长期记忆"_s, u"brain.head.profile"_s, surface);
    m_memoryChip = new ContainerInfoChip(surface);
    m_memoryChip->setObjectName(u"inspector.memoryChip"_s);
    memory->addWidget(m_memoryChip, 0, Qt::AlignLeft);
    m_memoryDetail = wrapped(QString(), ToneColor::secondary, -1, surface, u"inspector.memoryDetail"_s);
    memory->addWidget(m_memoryDetail);
    auto *boundaryRow = new QHBoxLayout;
    boundaryRow->setSpacing(5);
    boundaryRow->addWidget(symbolLabel(u"lock.shield"_s, ToneColor::secondary, 10, surface), 0, Qt::AlignTop);
    m_boundary = wrapped(QString(), ToneColor::secondary, -1, surface, u"inspector.boundary"_s);
    m_boundary->setToolTip(
        u"Memory 可信边界：长期记忆只能来自定稿正文、交接记录、Story Bible 或已确认 Memory Delta。"_s);
    boundaryRow->addWidget(m_boundary, 1);
    memory->addLayout(boundaryRow);
    m_memoryButton = actionButton(u"补 Memory"_s, u"brain"_s, surface, u"inspector.memoryLoop"_s);
    memory->addWidget(m_memoryButton);
    connect(m_memoryButton, &QToolButton::clicked, this, &ContainerChapterInspector::askAIAboutMemoryLoop);

    QVBoxLayout *files = section(column, u"章节文件"_s, u"doc.on.doc"_s, surface);
    // The position in this list is the row number that fileOf switches on: 0 body, 1 outline, 2
    // handoff. Reordering or inserting here needs the same change there, or a button opens another
    // row's file.
    const QList<std::pair<QString, QString>> fileRows{{u"正文"_s, u"doc.text"_s},
                                                      {u"细纲"_s, u"list.bullet.rectangle"_s},
                                                      {u"交接记录"_s, u"arrow.triangle.2.circlepath"_s}};
    for (int row = 0; row < fileRows.size(); ++row) {
        const auto &[title, symbol] = fileRows[row];
        auto *line = new QHBoxLayout;
        line->setSpacing(6);
        QToolButton *open = actionButton(title, symbol, surface, u"inspector.file.open."_s + title);
        auto *pin = new QToolButton(surface);
        pin->setObjectName(u"inspector.file.pin."_s + title);
        pin->setIcon(symbolIcon(u"rectangle.split.2x1"_s));
        pin->setProperty("symbol", u"rectangle.split.2x1"_s);
        pin->setToolTip(u"固定为编辑参照"_s);
        pin->setAccessibleName(u"固定为编辑参照"_s);
        QLabel *missing = toneLabel(title + u"未生成"_s, ToneColor::secondary, 0, false, surface,
                                    u"inspector.file.missing."_s + title);
        // All three widgets are created for every row and refreshCardViews shows either the two
        // buttons or the label. Both open and missing have stretch 1, so whichever is visible
        // fills the line.
        line->addWidget(open, 1);
        line->addWidget(pin);
        line->addWidget(missing, 1);
        files->addLayout(line);
        m_fileOpen.append(open);
        m_filePin.append(pin);
        m_fileMissing.append(missing);
        // The row number is captured, not a path, so the click asks fileOf for the card shown at
        // that moment and the connections never need renewing when the selection changes. An empty
        // path does nothing.
        connect(open, &QToolButton::clicked, this, [this, row] {
            if (const QString file = fileOf(row); !file.isEmpty())
                m_model.editor().openFile(file, m_containerURL);
        });
        connect(pin, &QToolButton::clicked, this, [this, row] {
            if (const QString file = fileOf(row); !file.isEmpty())
                m_model.editor().pinEditorReference(file);
        });
    }

    QVBoxLayout *ai = section(column, u"AI 协作"_s, u"bubble.left.and.bubble.right"_s, surface);
    m_askButton = actionButton(u"围绕此章提问"_s, u"sparkles"_s, surface, u"inspector.askNextStep"_s);
    m_askButton->setProperty("prominent", true);
    ai->addWidget(m_askButton);
    ai->addWidget(wrapped(u"右侧 AI 会读取当前章、细纲、交接记录和项目上下文；正文写入仍走提案差异。"_s,
                          ToneColor::secondary, -1, surface, u"inspector.aiNote"_s));
    connect(m_askButton, &QToolButton::clicked, this, &ContainerChapterInspector::askAIAboutNextStep);
    // Takes up the spare height, so the sections stay together at the top when the column is
    // taller than its content.
    column->addStretch(1);
}

ContainerChapterInspector::~ContainerChapterInspector()
{
    // The job's work function holds copies and not this object, but its result callback refers to
    // this view, so a run still under way is called off here.
    m_task.cancel();
}

QString ContainerChapterInspector::bodyPreviewText(const QString &body)
{
    // Trimming comes before counting, so a body of blanks alone yields an empty preview, and
    // leading blank lines use up none of the limit.
    const QString text = TextUnits::trimmed(body);
    if (text.isEmpty())
        return QString();
    if (TextUnits::graphemeCount(text) <= bodyPreviewLimit)
        return text;
    // Cut by graphemes, so a combined character is never split. With the limit of 1200, a text of
    // 1300 keeps its first 1200, loses any blanks left at the cut and then gains the note, which
    // is not counted in the limit.
    return TextUnits::trimmed(TextUnits::graphemePrefix(text, bodyPreviewLimit)) +
           u"\n\n……（预览已截断，双击章节或点“正文”进入完整编辑）"_s;
}

QString ContainerChapterInspector::metadataDisplayValue(const QString &field)
{
    const QString value = TextUnits::trimmed(field);
    return value.isEmpty() ? u"未标注"_s : value;
}

bool ContainerChapterInspector::offersMemoryLoop(ChapterMemoryStatusKind kind, const ContainerCard &card)
{
    using K = ChapterMemoryStatusKind;
    // These three kinds refuse the offer whatever the card says. For the other kinds there must
    // also be some text: a card with no draft and 0 words is refused, while one with no draft and
    // 1 word is accepted.
    const bool open = kind != K::noDraft && kind != K::projected && kind != K::skipped;
    return open && (card.hasDraft || card.wordCount >= 1);
}

QString ContainerChapterInspector::memoryLoopInstruction(const ContainerCard &card, const ChapterMemoryStatus &memory)
{
    // Built by joining and not with arg(), so a title or detail containing something like "%1"
    // passes through unchanged.
    return u"围绕《"_s + card.title +
           u"》补齐长期记忆闭环：核对正文、细纲、交接记录、Chapter Commit 和现有 Memory 状态，再判断是需要定稿交接、"
           u"抽取 Memory Delta、等待提案差异，还是只做人工检查。\n\n当前 Memory 状态："_s +
           memory.text + u"；原因："_s + memory.detail +
           u"\n\n只给受控步骤和候选 Memory Delta，不要直接写正文、Story Bible、Memory 或 Storygraph canon。"_s;
}

QString ContainerChapterInspector::nextStepInstruction(const ContainerCard &card)
{
    return u"围绕《"_s + card.title +
           u"》只读判断当前章下一步：核对正文、细纲、交接记录、候选稿和提案差异状态，再判断是补细纲、生成正文候选、"
           u"审校、定稿交接、补 Memory，还是只做人工检查。只回答建议，不执行生成，不直接改正文。"_s;
}

void ContainerChapterInspector::setInspected(const QString &containerURL, const ContainerCard &card,
                                             const ChapterMemoryStatus &memory)
{
    // All three are stored before anything is painted, since refreshCardViews, fileOf and
    // startDetailsLoad read the members and not these parameters.
    m_containerURL = containerURL;
    m_card = card;
    m_memory = memory;
    refreshCardViews();
    // Hidden, the view starts no load; showEvent makes the same comparison later. Shown with an
    // unchanged key, it repaints the card but keeps the loaded details. The key is compared just
    // here and in showEvent, so while the view stays on screen a new snapshot is noticed at the
    // next call of this method.
    if (isVisible() && detailsKey(card, m_model.history().snapshotRevision()) != m_loadedKey)
        startDetailsLoad();
}

// Returns an empty string for no card, an unknown row or a file the card does not have. Callers
// treat all three alike, as nothing to open.
QString ContainerChapterInspector::fileOf(int row) const
{
    if (!m_card)
        return QString();
    switch (row) {
    case 0:
        return bodyFileOf(*m_card);
    case 1:
        return m_card->outlineURL;
    case 2:
        return m_card->handoffURL;
    default:
        return QString();
    }
}

// Paints everything that comes straight from the card and the memory status, without file access,
// and ends with the details part so that the whole column agrees with the members.
void ContainerChapterInspector::refreshCardViews()
{
    if (!m_card)
        return;
    const ContainerCard &card = *m_card;
    m_title->setText(card.title);
    m_statusChip->setChip(card.status, u"circle.dotted"_s, toneColor(outlinerStatusTint(card.status)));
    m_wordsChip->setChip(QString::number(card.wordCount) + u" 字"_s, u"textformat.size"_s, toneColor(ToneColor::blue));
    m_summary->setText(card.summary);
    for (int row = 0; row < metadataRows().size(); ++row)
        m_metadata[row]->setText(metadataDisplayValue(card.*(metadataRows()[row].field)));
    const OutlinerLabel memory = outlinerMemoryLabel(m_memory);
    m_memoryChip->setChip(memory.text, memory.symbol, toneColor(memory.tint));
    m_memoryDetail->setText(m_memory.detail);
    const QString boundary = memoryBoundaryText(m_memory.kind);
    m_boundary->setText(boundary);
    m_memoryButton->setToolTip(boundary);
    // The button disappears where the question makes no sense, but askAIAboutMemoryLoop does not
    // repeat this test, so a direct call still asks.
    m_memoryButton->setVisible(offersMemoryLoop(m_memory.kind, card));
    // m_fileOpen, m_filePin and m_fileMissing run in parallel, one entry per row, so one index
    // serves all three.
    for (int row = 0; row < m_fileOpen.size(); ++row) {
        const bool present = !fileOf(row).isEmpty();
        m_fileOpen[row]->setVisible(present);
        m_filePin[row]->setVisible(present);
        m_fileMissing[row]->setVisible(!present);
    }
    refreshDetailViews();
}

void ContainerChapterInspector::refreshDetailViews()
{
    // m_preview can still hold the text of the previous load while a new one runs, so the flag is
    // tested too. The loading and empty notes stay in the secondary tone, and just a real preview
    // gets the primary one.
    const bool shown = !m_preview.isEmpty() && !m_loading;
    m_previewLabel->setText(m_loading ? kLoadingText : (m_preview.isEmpty() ? kEmptyPreview : m_preview));
    styleText(m_previewLabel, shown ? ToneColor::primary : ToneColor::secondary, 0);
    if (m_snapshots.isEmpty()) {
        m_countChip->setChip(u"暂无快照"_s, u"clock.badge.exclamationmark"_s, toneColor(ToneColor::secondary));
        m_sourceChip->hide();
        m_snapshotLine->setText(u"定稿、AI 写入和快照恢复前会自动创建单文件快照。"_s);
    } else {
        // The list is newest first, so the first entry is the latest. Reading it is allowed in
        // this branch alone, where the list is known not to be empty.
        const FileSnapshot &latest = m_snapshots.first();
        m_countChip->setChip(QString::number(m_snapshots.size()) + u" 个快照"_s, u"clock.arrow.circlepath"_s,
                             toneColor(ToneColor::green));
        m_sourceChip->setChip(latest.sourceText, u"tag"_s, toneColor(ToneColor::secondary));
        // Needed because the empty case hides this chip; without it the chip would stay hidden
        // after moving from a chapter with no snapshots to one that has some.
        m_sourceChip->show();
        m_snapshotLine->setText(u"最近："_s + latest.dateText + u" · "_s + latest.reasonText);
    }
}

void ContainerChapterInspector::showEvent(QShowEvent *event)
{
    QScrollArea::showEvent(event);
    // Picks up a card that was set while the view was hidden. hideEvent has cleared the key, so
    // coming back on screen loads again even for the same card.
    if (m_card && detailsKey(*m_card, m_model.history().snapshotRevision()) != m_loadedKey)
        startDetailsLoad();
}

void ContainerChapterInspector::hideEvent(QHideEvent *event)
{
    QScrollArea::hideEvent(event);
    // Off screen the run is dropped; on screen again the details load anew.
    if (m_loading) {
        m_task.cancel();
        // Cancelling alone may come too late for a job that has already finished its work; the new
        // number makes adoptDetails keep such a result out of the view.
        ++m_generation;
        m_loading = false;
    }
    m_loadedKey.clear();
}

void ContainerChapterInspector::startDetailsLoad()
{
    if (!m_card)
        return;
    m_task.cancel();
    // Each load gets its own number, and the callback carries it back. If card A starts load 4 and
    // card B load 5, a late result of A arrives with 4 and does not replace B's preview.
    const int generation = ++m_generation;
    ++m_loadsStarted;
    // Recorded at the start and not on arrival, so that setting the same card again during the
    // load does not cancel the job and begin a new one.
    m_loadedKey = detailsKey(*m_card, m_model.history().snapshotRevision());
    m_loading = true;
    refreshDetailViews();

    const QString file = bodyFileOf(*m_card);
    const QString textKey = file.isEmpty() ? QString() : standardizedPath(file);
    std::optional<ContainerTextCacheEntry> kept;
    if (!textKey.isEmpty()) {
        if (const ContainerTextCacheEntry *entry = m_model.chapters().containerTextCache.peek(textKey))
            kept = *entry;
    }
    HistoryTopic &history = m_model.history();
    const QString root = standardizedPath(m_model.vault().projectRoot());
    const QString indexPath = ProjectVaultPaths(root).fileSnapshotIndexFile();
    // Taken before the job reads the index. adoptDetails takes it again afterwards, and a
    // difference means the file changed in between.
    const QString fingerprint = Hashing::fileSetFingerprint({indexPath});
    std::optional<FileSnapshotIndex> index;
    // A history cache that matches the file on disk is handed to the job, which then skips reading
    // the index. Otherwise index stays empty and the job reads the file itself.
    if (fingerprint == history.fileSnapshotIndexLoadSignature && history.fileSnapshotIndexCache)
        index = history.fileSnapshotIndexCache;
    m_task = startDetachedTask<Details>(
        this,
        [root, indexPath, fingerprint, index, textKey, kept, gate = m_gate](const TaskHandle &handle) {
            if (gate)
                gate();
            Details details;
            // The gate may have held the job for a while, so cancellation is checked after it. The
            // Details returned here is empty, so it brings nothing for the caches either.
            if (handle.isCancelled())
                return details;
            details.textKey = textKey;
            if (!textKey.isEmpty()) {
                // The kept entry goes in and a fresh one may come out through readEntry. A text
                // that could not be had becomes an empty string, which the view shows as the note
                // for an empty body.
                const std::optional<QString> text = containerFileTextOffThread(textKey, kept, &details.readEntry);
                details.preview = bodyPreviewText(text.value_or(QString()));
            }
            FileSnapshotIndex snapshotIndex;
            if (index) {
                snapshotIndex = *index;
            } else {
                // A damaged index is left to the history's own loader, which sets it aside.
                StoreRead<FileSnapshotIndex> read = readJsonStore<FileSnapshotIndex>(indexPath);
                if (read.loaded()) {
                    // Copied before the move on the next line: the job still needs the index to
                    // list the snapshots, and readIndex takes it along to the history cache.
                    snapshotIndex = read.value;
                    details.readIndex = std::move(read.value);
                    details.indexFingerprint = fingerprint;
                }
            }
            // A card without a body file has no key, so it ends with no preview and no snapshots.
            // An index that did not load leaves snapshotIndex at its default, and the listing
            // works from that.
            if (!textKey.isEmpty())
                details.snapshots = HistoryTopic::fileSnapshots(root, snapshotIndex, textKey);
            return details;
        },
        [this, generation](Details details) { adoptDetails(std::move(details), generation); },
        TaskPriority::userInitiated);
}

// The order matters: the caches are served first, even by a load that has been overtaken, and the
// generation test follows, guarding everything that touches the view.
void ContainerChapterInspector::adoptDetails(Details details, int generation)
{
    // The text read is the cache's either way; the view takes it only for the card it still shows.
    if (details.readEntry && !details.textKey.isEmpty()) {
        ChaptersTopic &chapters = m_model.chapters();
        ++chapters.containerTextCache.fileReads;
        chapters.containerTextCache.insert(details.textKey, std::move(*details.readEntry));
    }
    HistoryTopic &history = m_model.history();
    // Stored just when nobody has filled the cache meanwhile and the file still has the
    // fingerprint from before the read. Otherwise an older index could replace a newer one, or be
    // signed as current for a file that has changed.
    if (details.readIndex && !history.fileSnapshotIndexCache &&
        Hashing::fileSetFingerprint({ProjectVaultPaths(m_model.vault().projectRoot()).fileSnapshotIndexFile()}) ==
            details.indexFingerprint) {
        history.fileSnapshotIndexCache = std::move(details.readIndex);
        history.fileSnapshotIndexLoadSignature = details.indexFingerprint;
    }
    if (generation != m_generation)
        return;
    m_preview = std::move(details.preview);
    m_snapshots = std::move(details.snapshots);
    // Cleared before the refresh, which would otherwise paint the loading text over the new
    // preview, and before the signal, so that listeners find isLoadingDetails() false and the new
    // data in place.
    m_loading = false;
    refreshDetailViews();
    emit detailsLoaded();
}

// Returns whether the question may go ahead, not whether a file was opened. It needs a card:
// m_card is read without a test, and both ask methods check it before they come here through
// prefill.
bool ContainerChapterInspector::openPrimaryFile()
{
    // A card without a body file asks without opening; a cancelled or failed
    // open asks nothing, so the question never names another document's scope.
    if (m_card->primaryURL.isEmpty())
        return true;
    return m_model.editor().openFile(m_card->primaryURL, m_containerURL);
}

// The shared path of both questions. When the file does not open, it stops before the panel is
// touched. When it does, the panel is brought up first, and the status line is written just if the
// text really went into the composer.
void ContainerChapterInspector::prefill(const QString &request, const QString &instruction, const QString &status)
{
    if (!openPrimaryFile())
        return;
    m_model.preferences().expandRightPanel();
    m_model.shell().showRightPanel(RightPanelMode::takeover, QString());
    // A half-written message in the composer is the writer's to keep.
    if (prefillThreadboardRequest(m_model, request, instruction, AIChatScope::currentChapter))
        m_model.shell().statusText = status;
}

void ContainerChapterInspector::askAIAboutMemoryLoop()
{
    if (!m_card)
        return;
    // The request is the short label and the instruction the full text. The instruction is built
    // from the memory status last given to setInspected, so it agrees with the chip and detail on
    // screen.
    prefill(u"《"_s + m_card->title + u"》记忆闭环"_s, memoryLoopInstruction(*m_card, m_memory),
            u"已把本章 Memory 闭环问题放入 AI 输入框"_s);
}

void ContainerChapterInspector::askAIAboutNextStep()
{
    if (!m_card)
        return;
    // This instruction needs the title alone and no memory status, so unlike the memory question
    // it is offered for every card.
    prefill(u"《"_s + m_card->title + u"》下一步"_s, nextStepInstruction(*m_card),
            u"已把本章下一步问题放入 AI 输入框"_s);
}
