/*
 * Draws the three-step import of an old manuscript: choose a source, correct the recognised
 * chapters, read the result. The backup topic holds the session, status, report and plan; the view
 * shows them and writes edits straight back. Changes arrive through one signal and are redrawn
 * part by part, while a flag keeps the view's own writes from redrawing the field being typed in.
 * Rows are drawn for the first candidates up to a limit, but ticks and counts cover the whole
 * session.
 */
#include "bootstrap/views/LegacyNovelImportView.h"

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QTextDocument>
#include <QVBoxLayout>

#include "ai/review/views/ReviewViewParts.h"
#include "app/AppModel.h"
#include "app/TextUnits.h"
#include "backup/BackupTopic.h"
#include "bootstrap/BootstrapRecords.h"
#include "settings/views/StoryBibleViewParts.h"
#include "ui/DesignComponents.h"

using namespace Qt::StringLiterals;
using storybible::plainLabel;
using storybible::selectable;
using storybible::withSymbol;

namespace {

// Font steps of styleText.
constexpr int kCaption2 = -1;
constexpr int kCaption = 0;
constexpr int kSubheadline = 1;
constexpr int kHeadline = 2;
constexpr int kTitle3 = 3;
constexpr int kTitle2 = 4;

const QString kImportHelp = u"写入当前 Vault，并生成细纲、正文、交接记录。"_s;
const QString kNothingTickedHelp = u"请至少勾选一章再导入。"_s;

QPushButton *button(const QString &name, const QString &title, const QString &symbol, bool prominent,
                    QWidget *parent)
{
    return ReviewParts::commandButton(title, symbol, prominent, parent, name);
}

// One point smaller, but not below 6: 10 becomes 9 and 6.5 becomes 6. A font set in pixels reports
// -1 as its point size and ends at 6 as well.
void makeSmall(QPushButton *control)
{
    control->setProperty("controlSize", u"small"_s);
    QFont font = control->font();
    font.setPointSizeF(std::max(6.0, font.pointSizeF() - 1));
    control->setFont(font);
}

// The width the text takes unwrapped, plus 2 to spare. The bands compare such widths with the room
// they have to choose between one row and a stack.
int oneLineWidth(const QLabel *label)
{
    return label->fontMetrics().horizontalAdvance(label->text()) + 2;
}

// A section: a leading-aligned column 8 apart on the section surface.
SurfaceFrame *sectionCard(const QString &name, QWidget *parent, QVBoxLayout *&content)
{
    // The layout is handed back through content and belongs to the card, so callers add to it and
    // delete nothing.
    SurfaceFrame *card = makeSectionCard(parent);
    card->setObjectName(name);
    content = new QVBoxLayout(card);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(8);
    return card;
}

// A one-line headline: its symbol sits on the line's middle, not its top.
QWidget *sectionTitle(const QString &title, const QString &symbol, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(symbolLabel(symbol, ToneColor::accent, 14, row), 0, Qt::AlignVCenter);
    layout->addWidget(plainLabel(title, ToneColor::primary, kHeadline, true, row), 1, Qt::AlignVCenter);
    return row;
}

// The editor's text as typed: toPlainText would turn no-break spaces into
// spaces, changing a body beyond the keystroke; only the block breaks become
// line breaks again.
QString editorText(const QPlainTextEdit *editor)
{
    // toRawText marks the end of a block with U+2029, which is the one character replaced here; a
    // line separator U+2028 inside a block stays.
    QString text = editor->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, u'\n');
    return text;
}

QString counted(qsizetype n)
{
    return QString::number(n);
}

} // namespace

// --- One row ---------------------------------------------------------------

LegacyChapterRow::LegacyChapterRow(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"legacyChapterRow"_s);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *surface = new SurfaceFrame(this);
    surface->setStaticSurface(NORVELLEDesignTokens::canvas(), NORVELLEDesignTokens::fieldRadius,
                              NORVELLEDesignTokens::hairline(), 1, 8);
    outer->addWidget(surface);
    auto *layout = new QVBoxLayout(surface);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    auto *tickRow = new QHBoxLayout;
    tickRow->setSpacing(6);
    m_include = new QCheckBox(surface);
    m_include->setObjectName(u"chapterInclude"_s);
    m_title = new QLineEdit(surface);
    m_title->setObjectName(u"chapterTitle"_s);
    m_title->setPlaceholderText(u"章节标题"_s);
    tickRow->addWidget(m_include);
    tickRow->addWidget(m_title, 1);
    layout->addLayout(tickRow);

    m_heading = new TwoLineLabel(QString(), surface);
    m_heading->setObjectName(u"chapterHeading"_s);
    styleText(m_heading, ToneColor::secondary, kCaption2);
    layout->addWidget(m_heading);
    m_volume = plainLabel(QString(), ToneColor::secondary, kCaption2, false, surface, u"chapterVolume"_s, false);
    layout->addWidget(m_volume);
    m_longNotice = plainLabel(QString(), ToneColor::orange, kCaption2, false, surface, u"chapterLongBody"_s);
    // Hidden until bind meets a body over the limit.
    m_longNotice->hide();
    layout->addWidget(m_longNotice);

    m_body = new QPlainTextEdit(surface);
    m_body->setObjectName(u"chapterBody"_s);
    QFont serif = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    serif.setStyleHint(QFont::Serif);
    serif.setFamilies({u"Noto Serif CJK SC"_s, u"Source Han Serif SC"_s, u"serif"_s});
    // An application font set in pixels has no point size and reports -1; 10 stands in for it,
    // which makes the body 9 points.
    const qreal base = QApplication::font().pointSizeF() > 0 ? QApplication::font().pointSizeF() : 10;
    serif.setPointSizeF(base - 1);
    m_body->setFont(serif);
    m_body->setFrameShape(QFrame::NoFrame);
    m_body->viewport()->setAutoFillBackground(false);
    m_body->setStyleSheet(u"QPlainTextEdit { background: transparent; }"_s);
    m_body->document()->setDocumentMargin(6);
    m_body->setMinimumHeight(90);
    m_body->setFixedHeight(120);
    // Tab moves on to the next control instead of putting a tab character into the chapter.
    m_body->setTabChangesFocus(true);
    auto *paper = new SurfaceFrame(surface);
    paper->setStaticSurface(NORVELLEDesignTokens::paper(), NORVELLEDesignTokens::fieldRadius,
                            NORVELLEDesignTokens::hairline(), 1, 0);
    auto *paperLayout = new QVBoxLayout(paper);
    paperLayout->setContentsMargins(1, 1, 1, 1);
    paperLayout->addWidget(m_body);
    layout->addWidget(paper);

    // toggled also fires when code sets the box, so without the guard bind and showInclude would
    // report their own change as an edit by the writer.
    connect(m_include, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_binding)
            Q_EMIT includeEdited(on);
    });
    connect(m_title, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (!m_binding)
            Q_EMIT titleEdited(text);
    });
    // setPlainText fires this as well, hence the binding guard. For a long body the editor holds
    // just the opening part, and passing that on would replace the full chapter with its preview.
    connect(m_body, &QPlainTextEdit::textChanged, this, [this] {
        if (m_binding || m_longBody)
            return;
        const QString body = editorText(m_body);
        // Counted here because the view does not rebind a row after its own edit; otherwise the
        // volume line would stay at the old figure.
        recount(body);
        Q_EMIT bodyEdited(body);
    });
}

// Counts runs of characters between whitespace. "ab  cd" gives 2: the first letter of each run
// adds one, and the second space changes nothing. Text written without spaces, such as "你好世界", is
// a single piece; empty text gives 0.
qsizetype LegacyChapterRow::pieceCount(QStringView body)
{
    qsizetype pieces = 0;
    bool inPiece = false;
    const qsizetype size = body.size();
    for (qsizetype i = 0; i < size; ++i) {
        char32_t ch = body[i].unicode();
        // A surrogate pair is joined into one code point and the index moves past both halves. A
        // lone half is tested as it stands.
        if (QChar::isHighSurrogate(ch) && i + 1 < size && body[i + 1].isLowSurrogate()) {
            ch = QChar::surrogateToUcs4(body[i], body[i + 1]);
            ++i;
        }
        const bool gap = TextUnits::isWhitespace(ch);
        if (!gap && !inPiece)
            ++pieces;
        // Remembers whether this character belonged to a run, so the next one counts only after a
        // gap.
        inPiece = !gap;
    }
    return pieces;
}

// Refreshes the volume line and returns the grapheme count, which bind compares with the long-body
// limit without counting the text a second time.
qsizetype LegacyChapterRow::recount(const QString &body)
{
    const qsizetype characters = TextUnits::graphemeCount(body);
    m_volume->setText(u"体量："_s + counted(pieceCount(body)) + u" 词/字 · "_s + counted(characters) + u" 字符"_s);
    return characters;
}

// Moves the tick without a full bind, for the select-all buttons: title, body and cursor are left
// as they are.
void LegacyChapterRow::showInclude(bool include)
{
    m_binding = true;
    m_include->setChecked(include);
    m_binding = false;
}

// Fills the row from a candidate; a row may be bound many times, to different candidates.
// m_binding is held throughout, so setting the widgets sends no edit back into the session.
void LegacyChapterRow::bind(const LegacyImportChapterCandidate &candidate)
{
    m_binding = true;
    // The view compares this id with the session before it accepts an edit from the row.
    m_id = candidate.id;
    m_include->setChecked(candidate.include);
    // setText moves the cursor to the end and clears the undo history, so an unchanged title is
    // not set again.
    if (m_title->text() != candidate.title)
        m_title->setText(candidate.title);
    m_heading->setText(u"原始标题："_s + candidate.sourceHeading);
    const qsizetype characters = recount(candidate.body);
    // A body this long would freeze an editor: its start, read-only.
    m_longBody = characters > LegacyNovelImportView::longBodyLimit;
    m_body->setReadOnly(m_longBody);
    m_longNotice->setVisible(m_longBody);
    if (m_longBody) {
        m_longNotice->setText(u"正文过长（%1 字），导入时按原文写入；需要改动请先手动分章"_s.arg(characters));
        // Just the editor receives the shortened text; the candidate in the session keeps the
        // whole body.
        m_body->setPlainText(TextUnits::graphemePrefix(candidate.body, LegacyNovelImportView::longBodyPreview));
    } else if (editorText(m_body) != candidate.body) {
        // Reached when the text differs. Setting an equal text again would lose the cursor and the
        // undo steps.
        m_body->setPlainText(candidate.body);
    }
    m_binding = false;
}

// --- The wizard ------------------------------------------------------------

LegacyNovelImportView::LegacyNovelImportView(AppModel &model, std::function<void()> dismiss, QWidget *parent,
                                             int visibleChapterPreviewLimit)
    : QWidget(parent)
    , m_model(model)
    , m_backup(model.backup())
    , m_dismiss(std::move(dismiss))
    , m_limit(visibleChapterPreviewLimit)
{
    setObjectName(u"legacyNovelImportView"_s);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // The parts are built in the order they appear, but none may be shown yet: the show functions
    // below touch widgets of several parts at once.
    outer->addWidget(header());
    outer->addWidget(hairlineDivider(this));

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(u"legacyImportBody"_s);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *body = new QWidget(scroll);
    auto *sections = new QVBoxLayout(body);
    sections->setContentsMargins(16, 16, 16, 16);
    sections->setSpacing(14);
    sections->addWidget(sourceSection(body));
    sections->addWidget(chaptersSection(body));
    sections->addWidget(resultSection(body));
    sections->addStretch(1);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);

    outer->addWidget(hairlineDivider(this));
    outer->addWidget(footer());

    // One connection for every property of the topic; followBackup sorts them out by address.
    connect(&m_backup, &Topic::changed, this, &LegacyNovelImportView::followBackup);
    // The signal reports later changes, so the present state is drawn once by hand. This waits
    // until the footer exists, because showSession ends in updateButtons, which sets the import
    // and finish buttons.
    showSession();
    showStatus();
    showReport();
    showPlan();
}

LegacyNovelImportView::~LegacyNovelImportView() = default;

QWidget *LegacyNovelImportView::header()
{
    auto *holder = new QWidget(this);
    auto *margins = new QVBoxLayout(holder);
    margins->setContentsMargins(16, 16, 16, 16);

    auto *titleBlock = new QWidget(holder);
    auto *titleRow = new QHBoxLayout(titleBlock);
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(12);
    auto *tile = new NORVELLEGlassIconTile(u"tray.and.arrow.down"_s, 38, toneColor(ToneColor::accent), false,
                                           20.0 / 38.0, titleBlock);
    tile->setObjectName(u"legacyImportTile"_s);
    tile->setFixedSize(38, 38);
    titleRow->addWidget(tile, 0, Qt::AlignVCenter);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(4);
    QLabel *title = plainLabel(u"旧稿导入向导"_s, ToneColor::primary, kTitle2, true, titleBlock, u"legacyImportTitle"_s,
                               false);
    QLabel *subtitle = plainLabel(u"支持章节识别、排版保留、手动重分章和失败修复。"_s, ToneColor::secondary, kCaption, false,
                                  titleBlock, u"legacyImportSubtitle"_s);
    titles->addWidget(title);
    titles->addWidget(subtitle);
    titleRow->addLayout(titles, 1);

    m_close = button(u"legacyImportClose"_s, u"关闭"_s, u"xmark"_s, false, holder);
    // Closing is left to the callback given by the owner; the view does not close itself.
    connect(m_close, &QPushButton::clicked, this, [this] { m_dismiss(); });
    // Measured at the row's title size, so the stacked form's smaller title
    // does not make the row fit again.
    const int titlesWidth = std::max(oneLineWidth(title), oneLineWidth(subtitle));
    // The band needs the width of tile, gap, titles, gap and button. With titles of 300 and a
    // button of 80 that is 38 + 12 + 300 + 12 + 80 = 442; with less room it takes the stacked
    // form.
    auto *band = new AdaptiveBand(
        titleBlock, m_close, [this, titlesWidth] { return 38 + 12 + titlesWidth + 12 + m_close->sizeHint().width(); },
        [title, titleRow, tile](bool row) {
            // Called with true for the row form and false for the stack, where the title is one
            // step smaller and the tile lines up with its top.
            styleText(title, ToneColor::primary, row ? kTitle2 : kTitle3, true);
            titleRow->setAlignment(tile, row ? Qt::AlignVCenter : Qt::AlignTop);
        },
        holder, AdaptiveBand::Spacing{12, 10, Qt::AlignLeft});
    band->setObjectName(u"legacyImportHeader"_s);
    margins->addWidget(band);
    return holder;
}

QWidget *LegacyNovelImportView::sourceSection(QWidget *parent)
{
    QVBoxLayout *content = nullptr;
    SurfaceFrame *card = sectionCard(u"legacyImportSource"_s, parent, content);
    content->addWidget(sectionTitle(u"1 选择旧稿来源"_s, u"doc.text"_s, card));
    m_sourceName = plainLabel(QString(), ToneColor::primary, kSubheadline, true, card, u"legacySourceName"_s);
    m_sourceType = plainLabel(QString(), ToneColor::secondary, kCaption, false, card, u"legacySourceType"_s);
    m_noSource = plainLabel(u"还没有选择旧稿文件。"_s, ToneColor::secondary, kCaption, false, card, u"legacyNoSource"_s);
    content->addWidget(m_sourceName);
    content->addWidget(m_sourceType);
    content->addWidget(m_noSource);

    auto *buttons = new NORVELLEAdaptiveButtonGroup(8, card);
    buttons->setObjectName(u"legacySourceButtons"_s);
    m_choose = button(u"legacyChooseFile"_s, u"选择旧稿文件"_s, u"folder"_s, true, buttons);
    // The result does not come back from this call but as changes of the session and status,
    // through followBackup.
    connect(m_choose, &QPushButton::clicked, this, [this] { m_backup.chooseLegacyManuscript(); });
    m_resplit = button(u"legacyResplit"_s, u"重新分章"_s, u"arrow.clockwise"_s, false, buttons);
    connect(m_resplit, &QPushButton::clicked, this, [this] { m_backup.resplitLegacyManuscript(); });
    buttons->addButton(m_choose);
    buttons->addButton(m_resplit);
    content->addWidget(buttons);

    m_pattern = new QLineEdit(card);
    m_pattern->setObjectName(u"legacySplitPattern"_s);
    m_pattern->setPlaceholderText(u"手动分章正则（可选）"_s);
    // Typing stores the pattern and splits nothing. The flag stays up for the modify call alone,
    // so the publication it causes does not rebind every chapter row at each keystroke.
    connect(m_pattern, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_writing = true;
        m_backup.legacyImportSession.modify([&text](LegacyImportSession &s) { s.manualSplitPattern = text; });
        m_writing = false;
    });
    content->addWidget(m_pattern);

    auto *example = toneLabel(QString(), ToneColor::secondary, kCaption2, false, card, u"legacySplitExample"_s);
    example->setTextFormat(Qt::RichText);
    example->setWordWrap(true);
    // Rich text is on for the code tag, so the pattern itself is escaped to be shown literally.
    example->setText(u"示例："_s + u"<code>"_s + u"^第\\s*[0-9一二三四五六七八九十百零〇两]+\\s*章"_s.toHtmlEscaped() +
                     u"</code>"_s);
    content->addWidget(example);
    return card;
}

QWidget *LegacyNovelImportView::chaptersSection(QWidget *parent)
{
    QVBoxLayout *content = nullptr;
    SurfaceFrame *card = sectionCard(u"legacyImportChapters"_s, parent, content);
    auto *titleRow = new QHBoxLayout;
    titleRow->addWidget(sectionTitle(u"2 章节识别与修复"_s, u"list.bullet.rectangle"_s, card), 0, Qt::AlignVCenter);
    titleRow->addStretch(1);
    m_count = plainLabel(QString(), ToneColor::secondary, kCaption, false, card, u"legacyChapterCount"_s, false);
    titleRow->addWidget(m_count, 0, Qt::AlignVCenter);
    content->addLayout(titleRow);

    m_tickButtons = new NORVELLEAdaptiveButtonGroup(8, card);
    m_tickButtons->setObjectName(u"legacyTickButtons"_s);
    m_tickAll = button(u"legacyTickAll"_s, u"全选"_s, u"checklist.checked"_s, false, m_tickButtons);
    m_untickAll = button(u"legacyUntickAll"_s, u"全不选"_s, u"square"_s, false, m_tickButtons);
    makeSmall(m_tickAll);
    makeSmall(m_untickAll);
    // Acts on every candidate of the session, including those beyond the drawn rows.
    connect(m_tickAll, &QPushButton::clicked, this, [this] { setAllChaptersIncluded(true); });
    connect(m_untickAll, &QPushButton::clicked, this, [this] { setAllChaptersIncluded(false); });
    m_tickButtons->addButton(m_tickAll);
    m_tickButtons->addButton(m_untickAll);
    content->addWidget(m_tickButtons);

    m_noticeText = plainLabel(QString(), ToneColor::secondary, kCaption, false, card, u"legacyPreviewNotice"_s);
    // The symbol and its text form one widget, and this is the one shown or hidden; m_noticeText
    // is kept for changing the words.
    m_notice = withSymbol(u"speedometer"_s, ToneColor::secondary, m_noticeText, card);
    content->addWidget(m_notice);
    // Starts empty. showSession adds, reuses and removes the rows in this holder.
    m_rowsHolder = new QWidget(card);
    m_rowsHolder->setObjectName(u"legacyChapterRows"_s);
    m_rowsLayout = new QVBoxLayout(m_rowsHolder);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(8);
    content->addWidget(m_rowsHolder);
    m_noChapters = plainLabel(u"选择文件后会显示章节候选，可手动改标题、勾选导入。"_s, ToneColor::secondary, kCaption, false,
                              card, u"legacyNoChapters"_s);
    content->addWidget(m_noChapters);
    return card;
}

QWidget *LegacyNovelImportView::resultSection(QWidget *parent)
{
    QVBoxLayout *content = nullptr;
    SurfaceFrame *card = sectionCard(u"legacyImportResult"_s, parent, content);
    content->addWidget(sectionTitle(u"3 导入结果与提示"_s, u"exclamationmark.triangle"_s, card));
    m_status = plainLabel(QString(), ToneColor::secondary, kCaption, false, card, u"legacyImportStatus"_s);
    content->addWidget(m_status);

    auto *reportFrame = new SurfaceFrame(card);
    reportFrame->setStaticSurface(NORVELLEDesignTokens::paper(), NORVELLEDesignTokens::fieldRadius,
                                  NORVELLEDesignTokens::hairline(), 1, 10);
    auto *reportLayout = new QVBoxLayout(reportFrame);
    reportLayout->setContentsMargins(0, 0, 0, 0);
    m_report = selectable(plainLabel(QString(), ToneColor::secondary, kCaption, false, reportFrame, u"legacyImportReport"_s));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Takes over the label's size, so the report differs from the text around it in its family
    // alone.
    mono.setPointSizeF(m_report->font().pointSizeF());
    m_report->setFont(mono);
    m_report->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    reportLayout->addWidget(m_report);
    // Kept so that showReport can hide the frame along with its text; an empty paper box would
    // remain otherwise.
    m_reportFrame = reportFrame;
    content->addWidget(reportFrame);

    m_warnings = new QWidget(card);
    m_warnings->setObjectName(u"legacyImportWarnings"_s);
    m_warningsLayout = new QVBoxLayout(m_warnings);
    m_warningsLayout->setContentsMargins(0, 0, 0, 0);
    m_warningsLayout->setSpacing(6);
    content->addWidget(m_warnings);
    return card;
}

QWidget *LegacyNovelImportView::footer()
{
    auto *holder = new QWidget(this);
    auto *margins = new QVBoxLayout(holder);
    margins->setContentsMargins(14, 14, 14, 14);
    margins->setSpacing(8);
    // The vault the import writes into, named before the writer clicks.
    m_plan = plainLabel(QString(), ToneColor::primary, kCaption, false, holder, u"legacyImportPlan"_s);
    margins->addWidget(withSymbol(u"folder"_s, ToneColor::secondary, m_plan, holder));
    QLabel *note = plainLabel(u"导入会创建：细纲 + 正文 + 交接记录，并保留原段落排版。"_s, ToneColor::secondary, kCaption, false,
                              holder, u"legacyImportFooterNote"_s);
    auto *action = new QWidget(holder);
    auto *actionLayout = new QHBoxLayout(action);
    actionLayout->setContentsMargins(0, 0, 0, 0);
    // Import and finish share one place: updateButtons shows one and hides the other, depending on
    // whether a report exists.
    m_import = button(u"legacyImport"_s, u"导入到当前 Vault"_s, u"square.and.arrow.down"_s, true, action);
    connect(m_import, &QPushButton::clicked, this, [this] { m_backup.importLegacyChapters(); });
    m_finish = button(u"legacyFinish"_s, u"完成并关闭"_s, u"checkmark"_s, true, action);
    connect(m_finish, &QPushButton::clicked, this, [this] { m_dismiss(); });
    actionLayout->addWidget(m_import);
    actionLayout->addWidget(m_finish);
    auto *band = new AdaptiveBand(
        note, action,
        [note, this] {
            // isHidden tells whether the button itself was hidden. isVisible would also be false
            // while the window is not on screen yet, and the wrong button would be measured.
            const QPushButton *shown = m_import->isHidden() ? m_finish : m_import;
            return oneLineWidth(note) + 10 + shown->sizeHint().width();
        },
        [](bool) {}, holder, AdaptiveBand::Spacing{10, 8, {}});
    band->setObjectName(u"legacyImportFooter"_s);
    margins->addWidget(band);
    return holder;
}

void LegacyNovelImportView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Each showing of the sheet: a source whose chapters are gone is split again, once.
    if (event->spontaneous())
        return;
    const LegacyImportSession &session = m_backup.legacyImportSession();
    // Existing chapters are left alone, so titles, bodies and ticks the writer has corrected
    // survive a reopening.
    if (session.hasSource() && session.chapters.isEmpty())
        m_backup.resplitLegacyManuscript();
}

// Compares addresses, since each published property is one fixed object in the topic. Properties
// not named here are ignored.
void LegacyNovelImportView::followBackup(const PublishedBase *property)
{
    if (property == &m_backup.legacyImportSession) {
        // While the view itself is writing, the widgets already show the change, and a redraw
        // would rebind the rows under the writer's cursor.
        if (!m_writing)
            showSession();
    } else if (property == &m_backup.legacyImportStatus) {
        showStatus();
    } else if (property == &m_backup.legacyImportCompletionReport) {
        showReport();
    } else if (property == &m_backup.legacyImportPlanLine) {
        showPlan();
    } else if (property == &m_backup.isLegacyImportRunning) {
        updateButtons();
    }
}

// Redraws everything that depends on the session. Rows are reused by position, so a new split
// changes their content and creates or removes just the difference.
void LegacyNovelImportView::showSession()
{
    const LegacyImportSession &session = m_backup.legacyImportSession();
    const bool hasSource = session.hasSource();
    m_sourceName->setVisible(hasSource);
    m_sourceType->setVisible(hasSource);
    m_noSource->setVisible(!hasSource);
    if (hasSource) {
        m_sourceName->setText(session.sourceDisplayName);
        m_sourceType->setText(u"类型："_s + session.sourceType + u" · "_s + session.extractionNote);
    }
    // As with the titles, setting an equal text would move the cursor while the writer works on
    // the pattern.
    if (m_pattern->text() != session.manualSplitPattern)
        m_pattern->setText(session.manualSplitPattern);

    const qsizetype total = session.chapters.size();
    // Counts the whole session, not the drawn rows. Single edits later adjust the number by one
    // instead of counting again.
    m_ticked = std::count_if(session.chapters.cbegin(), session.chapters.cend(),
                             [](const LegacyImportChapterCandidate &c) { return c.include; });
    m_tickButtons->setVisible(total >= 1);
    // With 120 chapters and a limit of 40 the notice appears; with 40 chapters or fewer each has
    // its row and it stays hidden.
    m_notice->setVisible(total >= 1 && m_limit < total);
    if (m_limit < total)
        m_noticeText->setText(u"已识别 "_s + counted(total) + u" 章；当前只渲染前 "_s + counted(m_limit) +
                              u" 章预览，导入会包含全部已勾选章节。"_s);
    m_noChapters->setVisible(total == 0);
    m_rowsHolder->setVisible(total >= 1);

    // The drawn rows take the first candidates, each row now bound to its candidate's id.
    const qsizetype drawn = std::min<qsizetype>(m_limit, total);
    // Painting is held back until the rows are complete, so the half-changed list does not
    // flicker. It must be switched on again below.
    m_rowsHolder->setUpdatesEnabled(false);
    while (m_rows.size() > drawn) {
        LegacyChapterRow *row = m_rows.takeLast();
        // deleteLater waits for the event loop, so the surplus row is hidden now to keep it out of
        // sight until then.
        row->hide();
        row->deleteLater();
    }
    for (qsizetype i = 0; i < drawn; ++i) {
        // True when no row exists for this position yet. The signals are connected once, at
        // creation; a reused row needs no new connections because each edit looks its candidate up
        // afresh.
        if (i == m_rows.size()) {
            auto *row = new LegacyChapterRow(m_rowsHolder);
            connect(row, &LegacyChapterRow::includeEdited, this, [this, row](bool include) {
                editCandidate(row, [include, this](LegacyImportChapterCandidate &c) {
                    // The total moves only on a real change, so a repeated value cannot make it
                    // drift from the session.
                    if (c.include != include)
                        m_ticked += include ? 1 : -1;
                    c.include = include;
                });
            });
            connect(row, &LegacyChapterRow::titleEdited, this, [this, row](const QString &title) {
                editCandidate(row, [&title](LegacyImportChapterCandidate &c) { c.title = title; });
            });
            connect(row, &LegacyChapterRow::bodyEdited, this, [this, row](const QString &body) {
                editCandidate(row, [&body](LegacyImportChapterCandidate &c) { c.body = body; });
            });
            m_rowsLayout->addWidget(row);
            m_rows.append(row);
        }
        // Binds new and reused rows alike, so row i shows chapter i; candidateIndex depends on
        // that order.
        m_rows[i]->bind(session.chapters[i]);
    }
    m_rowsHolder->setUpdatesEnabled(true);

    // The warnings, by their text.
    while (QLayoutItem *item = m_warningsLayout->takeAt(0)) {
        // takeAt hands the item over and does not delete the widget inside it, so both are deleted
        // here. The loop ends when it returns null for an empty layout.
        delete item->widget();
        delete item;
    }
    if (session.warnings.isEmpty()) {
        m_warningsLayout->addWidget(
            plainLabel(u"没有章节解析告警。"_s, ToneColor::secondary, kCaption, false, m_warnings, u"legacyNoWarnings"_s));
    } else {
        for (const QString &warning : session.warnings) {
            QWidget *line = withSymbol(
                u"info.circle"_s, ToneColor::secondary,
                plainLabel(warning, ToneColor::secondary, kCaption, false, m_warnings, u"legacyWarning"_s), m_warnings);
            m_warningsLayout->addWidget(line);
        }
    }
    // Last, because both read m_ticked, which was counted above.
    updateCount();
    updateButtons();
}

void LegacyNovelImportView::showStatus()
{
    m_status->setText(m_backup.legacyImportStatus());
}

void LegacyNovelImportView::showPlan()
{
    const QString &plan = m_backup.legacyImportPlanLine();
    m_plan->setText(plan);
    m_plan->parentWidget()->setVisible(!plan.isEmpty());
    // The plan line is part of the import button's tooltip, so a new plan has to reach the button
    // too.
    updateButtons();
}

void LegacyNovelImportView::showReport()
{
    const QString &report = m_backup.legacyImportCompletionReport();
    m_report->setText(report);
    m_reportFrame->setVisible(!report.isEmpty());
    // A report that is no longer empty marks the import as done, which swaps the import button for
    // the finish button.
    updateButtons();
}

void LegacyNovelImportView::updateCount()
{
    const qsizetype total = m_backup.legacyImportSession().chapters.size();
    // Three ticked out of twelve reads "3/12 章"; chapters without a drawn row are included in both
    // numbers.
    m_count->setText(counted(m_ticked) + u"/"_s + counted(total) + u" 章"_s);
}

// Derives every button's state from the topic and m_ticked, so it can be called after any change
// and in any order. While an import runs, each button set here is disabled.
void LegacyNovelImportView::updateButtons()
{
    const bool idle = !m_backup.isLegacyImportRunning();
    // Stays true as long as the topic keeps the report, also when the wizard is opened again.
    const bool imported = !m_backup.legacyImportCompletionReport().isEmpty();
    m_close->setEnabled(idle);
    m_choose->setEnabled(idle);
    m_resplit->setEnabled(idle && m_backup.legacyImportSession().hasSource());
    m_tickAll->setEnabled(idle);
    m_untickAll->setEnabled(idle);
    m_import->setVisible(!imported);
    m_finish->setVisible(imported);
    // With nothing ticked the button stays visible but disabled, and its tooltip then says why.
    m_import->setEnabled(idle && m_ticked >= 1);
    // The button names the vault it writes into.
    const QString &plan = m_backup.legacyImportPlanLine();
    m_import->setToolTip(m_ticked >= 1 ? kImportHelp + (plan.isEmpty() ? QString() : u"\n"_s + plan)
                                       : kNothingTickedHelp);
    m_finish->setEnabled(idle);
}

// A row's place in m_rows is also its chapter's place in the session. The id is checked as well,
// because the session may have been replaced since the row was bound; a row no longer in the list,
// or one with another id, gives -1.
qsizetype LegacyNovelImportView::candidateIndex(const LegacyChapterRow *row) const
{
    const qsizetype position = m_rows.indexOf(row);
    const QList<LegacyImportChapterCandidate> &chapters = m_backup.legacyImportSession().chapters;
    if (position >= 0 && position < chapters.size() && chapters[position].id == row->candidateId())
        return position;
    return -1;
}

// The common path for tick, title and body edits: find the candidate, change it in the session,
// refresh the totals.
void LegacyNovelImportView::editCandidate(LegacyChapterRow *row,
                                          const std::function<void(LegacyImportChapterCandidate &)> &change)
{
    const qsizetype index = candidateIndex(row);
    // An edit from a row that no longer matches its chapter is dropped, so it cannot land in a
    // different one.
    if (index < 0)
        return;
    m_writing = true;
    m_backup.legacyImportSession.modify([&](LegacyImportSession &s) { change(s.chapters[index]); });
    m_writing = false;
    // The publication was ignored on account of m_writing, so the count and buttons have to be
    // refreshed here.
    updateCount();
    updateButtons();
}

void LegacyNovelImportView::setAllChaptersIncluded(bool included)
{
    // One publication for all candidates; the drawn rows follow.
    const qsizetype total = m_backup.legacyImportSession().chapters.size();
    // Held during the publication to avoid a full rebind; the ticks of the drawn rows are set by
    // hand below.
    m_writing = true;
    m_backup.legacyImportSession.modify([included](LegacyImportSession &s) {
        for (LegacyImportChapterCandidate &candidate : s.chapters)
            candidate.include = included;
    });
    m_writing = false;
    const QList<LegacyImportChapterCandidate> &chapters = m_backup.legacyImportSession().chapters;
    // Stops at the shorter of the two lists, since there may be fewer rows than chapters.
    for (qsizetype i = 0; i < m_rows.size() && i < chapters.size(); ++i)
        m_rows[i]->showInclude(chapters[i].include);
    // With 120 chapters and 40 rows, select-all moves 40 ticks on screen and sets this to 120.
    m_ticked = included ? total : 0;
    updateCount();
    updateButtons();
}
