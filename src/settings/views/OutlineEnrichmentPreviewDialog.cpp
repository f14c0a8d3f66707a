/*
 * Lays out the sheet once, with a fixed header, a scrolling body and a fixed footer, and
 * afterwards replaces only the contents of the body. The constructor subscribes to the vault
 * topic, and refresh() rebuilds three section cards whenever that topic reports a change of the
 * outline preview. The section builders read the preview and create widgets; they write nothing
 * back to the model. The confirm button hands over to buildProjectFromMainOutline, while the other
 * two buttons just reject the dialog.
 */
#include "settings/views/OutlineEnrichmentPreviewDialog.h"

#include <algorithm>
#include <functional>

#include <QBoxLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "bootstrap/MainOutlineEngineering.h"
#include "settings/views/NovelSettingsPanel.h"
#include "settings/views/StoryBibleViewParts.h"
#include "ui/DesignComponents.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;
using storybible::plainLabel;
using storybible::selectable;
using storybible::symbolButton;

namespace {

// The status of a candidate that carries an excerpt of the outline: the only
// ones the build stores.
const QString kWritable = u"有主纲要摘录"_s;

// Width of the text if it never wrapped, in the font the label has at the time of the call, plus 2
// pixels of slack. Restyling the label changes the result, so callers must choose when to measure.
int oneLineWidth(const QLabel *label)
{
    return label->fontMetrics().horizontalAdvance(label->text()) + 2;
}

// Plain shadow gives a flat line in the foreground colour instead of Qt's sunken two-tone groove.
QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    return line;
}

// A section card with its header (symbol, title, an optional count at the trailing end).
SurfaceFrame *section(const QString &name, const QString &title, const QString &symbol, const QString &count,
                      QWidget *parent, QVBoxLayout *&content)
{
    SurfaceFrame *card = makeSectionCard(parent);
    card->setObjectName(name);
    // Handed back through the reference parameter so that the caller can append its rows below the
    // header.
    content = new QVBoxLayout(card);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(8);
    auto *header = new AdaptiveHeader(title, symbol, card);
    // The test is for null, not empty: a caller that wants no count passes QString(), while "0 项"
    // for an empty list is still shown.
    if (!count.isNull())
        header->setTrailing(toneLabel(count, ToneColor::secondary, 0, true, header, u"sectionCount"_s));
    content->addWidget(header);
    return card;
}

// The inner card of one list entry. Rows of the same section share one object name, so the name
// finds a group of rows and not a single one.
SurfaceFrame *rowCard(const QString &name, QWidget *parent)
{
    SurfaceFrame *row = makeSectionCard(parent);
    row->setObjectName(name);
    row->setSurface(NORVELLEDesignTokens::rowBackground(), NORVELLEDesignTokens::sectionRadius,
                    NORVELLEDesignTokens::hairline(), 1, 8);
    return row;
}

// How a planned file operation is drawn: the icon and its colour.
struct OperationLook {
    QString symbol;
    ToneColor tone;
};

// Compares the operation's display text exactly. "新建" gives a green plus and "备份后覆盖" an orange
// cycle; anything else, such as "无变化", falls through to the neutral check mark. Rewording those
// texts where the preview is built must be matched here, or the rows lose their colour.
OperationLook operationLook(const QString &operation)
{
    if (operation == u"新建")
        return {u"plus.circle"_s, ToneColor::green};
    if (operation == u"备份后覆盖")
        return {u"arrow.triangle.2.circlepath"_s, ToneColor::orange};
    return {u"checkmark.circle"_s, ToneColor::secondary};
}

} // namespace

// The order matters at the end: refresh() uses m_body, m_bodyLayout and m_confirm, so all three
// must exist before it runs. The model is kept by reference and has to outlive the dialog.
OutlineEnrichmentPreviewDialog::OutlineEnrichmentPreviewDialog(AppModel &model, QWidget *parent)
    : QDialog(parent)
    , m_model(model)
{
    setObjectName(u"outlineEnrichmentPreview"_s);
    setWindowTitle(u"主纲要工程化预览"_s);
    // Set before the sheet is shown, because Qt does not apply a change of modality to a window
    // that is already visible.
    setWindowModality(Qt::WindowModal);
    setMinimumSize(560, 500);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Header: the tile and titles, then "关闭".
    auto *headerHolder = new QWidget(this);
    auto *headerMargins = new QVBoxLayout(headerHolder);
    headerMargins->setContentsMargins(18, 14, 18, 12);
    auto *titleBlock = new QWidget(headerHolder);
    auto *titleRow = new QHBoxLayout(titleBlock);
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(12);
    auto *tile = new NORVELLEGlassIconTile(u"wand.and.stars"_s, 40, toneColor(ToneColor::accent), false, 0.5, titleBlock);
    tile->setObjectName(u"previewTile"_s);
    titleRow->addWidget(tile, 0, Qt::AlignTop);
    // Created without a parent; addLayout() below passes it to titleRow, which then owns it.
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    QLabel *title = plainLabel(u"主纲要工程化预览"_s, ToneColor::primary, 4, true, titleBlock, u"previewSheetTitle"_s, false);
    QLabel *subtitle = plainLabel(u"先预览，再确认生成本书规则包与工程文件。"_s, ToneColor::secondary, 1, false, titleBlock,
                                  u"previewSheetSubtitle"_s);
    titles->addWidget(title);
    titles->addWidget(subtitle);
    titleRow->addLayout(titles, 1);
    m_close = symbolButton(u"previewClose"_s, u"关闭"_s, u"xmark"_s, headerHolder);
    // This button, the cancel button and the Esc key all end in QDialog::reject, so none of them
    // reaches the build.
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    // Measured in the row's (larger) title size, so the stacked form's
    // smaller title does not make the row fit again.
    const int titlesWidth = std::max(oneLineWidth(title), oneLineWidth(subtitle));
    // The width the single row needs is the tile (40), the gap after it (12), the titles, another
    // gap (12) and the button. With titles of 300 and a button of 80 that is 40 + 12 + 300 + 12 +
    // 80 = 444. The titles' width is captured once, but the button's hint is read each time the
    // function runs.
    auto *header = new AdaptiveBand(
        titleBlock, m_close, [this, titlesWidth] { return 40 + 12 + titlesWidth + 12 + m_close->sizeHint().width(); },
        [title](bool row) { styleText(title, ToneColor::primary, row ? 4 : 2, true); }, headerHolder);
    header->setObjectName(u"previewHeader"_s);
    headerMargins->addWidget(header);
    outer->addWidget(headerHolder);
    outer->addWidget(divider(this));

    // Body: the three sections, redrawn from the preview.
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(u"previewBody"_s);
    // The body takes the width of the viewport, so long texts have to wrap or shorten; there is no
    // horizontal scroll bar to reach anything wider.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that is always present keeps the viewport width constant, so texts do not wrap anew
    // when a redraw makes the body taller or shorter.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // This widget stays for the life of the dialog. Only its child m_sections is replaced, so the
    // scroll area never has to be given a new widget.
    m_body = new QWidget(scroll);
    m_bodyLayout = new QVBoxLayout(m_body);
    m_bodyLayout->setContentsMargins(18, 16, 18, 16);
    // Stays the last item, because refresh() inserts at index 0. It takes up the spare height and
    // holds short content at the top.
    m_bodyLayout->addStretch(1);
    scroll->setWidget(m_body);
    outer->addWidget(scroll, 1);
    outer->addWidget(divider(this));

    // Footer: the note, then cancel and confirm.
    auto *footerHolder = new QWidget(this);
    auto *footerMargins = new QVBoxLayout(footerHolder);
    footerMargins->setContentsMargins(18, 12, 18, 14);
    QLabel *note = plainLabel(u"这一步只预览计划；点击确认后才会写入 vault。"_s, ToneColor::secondary, 0, false, footerHolder,
                              u"previewFooterNote"_s);
    auto *buttons = new NORVELLEAdaptiveButtonGroup(8, footerHolder);
    buttons->setObjectName(u"previewButtons"_s);
    m_cancel = symbolButton(u"previewCancel"_s, u"取消"_s, u"xmark"_s, buttons);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_confirm = symbolButton(u"previewConfirm"_s, u"生成本书规则包与工程文件"_s, u"wand.and.stars"_s, buttons);
    m_confirm->setProperty("prominent", true);
    // The build closes the sheet itself when it succeeds (its flag falls).
    connect(m_confirm, &QPushButton::clicked, this, [this] { buildProjectFromMainOutline(m_model); });
    buttons->addButton(m_cancel);
    buttons->addButton(m_confirm);
    // The note's width is measured on every call here, unlike the header's titles, because its
    // font is the same in both forms. For that reason the callback for a change of form is empty.
    auto *footer = new AdaptiveBand(
        note, buttons, [note, buttons] { return oneLineWidth(note) + 12 + buttons->sizeHint().width(); },
        [](bool) {}, footerHolder);
    footer->setObjectName(u"previewFooter"_s);
    footerMargins->addWidget(footer);
    outer->addWidget(footerHolder);

    // The signal passes the address of the property that changed. Comparing it keeps the topic's
    // other changes from rebuilding the sections.
    connect(&m_model.vault(), &Topic::changed, this, [this](const PublishedBase *property) {
        if (property == &m_model.vault().outlineEnrichmentPreview)
            refresh();
    });
    // The signal reports only later changes, so the current preview has to be drawn once by hand.
    refresh();
}

// Rebuilds all sections instead of updating them, so a pointer to a widget inside them must not be
// kept across a change of the preview.
void OutlineEnrichmentPreviewDialog::refresh()
{
    // Null on the first call, where delete does nothing. Later it destroys the old sections with
    // their children, and Qt takes the widget out of m_bodyLayout by itself.
    delete m_sections;
    m_sections = new QWidget(m_body);
    auto *layout = new QVBoxLayout(m_sections);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    layout->addWidget(scopeSection(m_sections));
    layout->addWidget(filesSection(m_sections));
    layout->addWidget(settingsSection(m_sections));
    // Index 0 places the sections above the stretch.
    m_bodyLayout->insertWidget(0, m_sections);
    // Renewed with every redraw, so the button always matches the preview on screen.
    m_confirm->setEnabled(m_model.vault().outlineEnrichmentPreview().canApply());
}

// Shows what the build starts from. An empty source path or title reads "未确定", and the rule pack
// is shown as a path: the slug "abc" becomes "skills/abc".
QWidget *OutlineEnrichmentPreviewDialog::scopeSection(QWidget *parent)
{
    const OutlineEnrichmentPreview &preview = m_model.vault().outlineEnrichmentPreview();
    QVBoxLayout *content = nullptr;
    SurfaceFrame *card = section(u"previewScope"_s, u"确认范围"_s, u"checklist"_s, QString(), parent, content);
    const struct {
        QString symbol, caption, value;
    } rows[] = {
        {u"doc.text"_s, u"来源主纲要"_s, preview.sourceRelativePath.isEmpty() ? u"未确定"_s : preview.sourceRelativePath},
        {u"textformat"_s, u"项目标题"_s, preview.projectTitle.isEmpty() ? u"未确定"_s : preview.projectTitle},
        {u"puzzlepiece.extension"_s, u"本书规则包"_s, u"skills/"_s + preview.skillSlug},
    };
    for (const auto &row : rows) {
        auto *line = new QWidget(card);
        line->setObjectName(u"scopeRow"_s);
        // The rows share an object name; this property tells them apart.
        line->setProperty("caption", row.caption);
        auto *rowLayout = new QHBoxLayout(line);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(8);
        rowLayout->addWidget(symbolLabel(row.symbol, ToneColor::accent, 14, line), 0, Qt::AlignTop);
        QLabel *caption = plainLabel(row.caption, ToneColor::primary, 0, true, line, QString(), false);
        // The caption may not shrink below its full text, so in a narrow sheet the value beside it
        // gives way and wraps.
        caption->setMinimumWidth(caption->sizeHint().width());
        rowLayout->addWidget(caption, 0, Qt::AlignTop);
        rowLayout->addWidget(selectable(plainLabel(row.value, ToneColor::secondary, 0, false, line, u"scopeValue"_s)),
                             1);
        content->addWidget(line);
    }
    if (!preview.titleNote.isEmpty())
        content->addWidget(storybible::withSymbol(
            u"info.circle"_s, ToneColor::secondary,
            plainLabel(preview.titleNote, ToneColor::secondary, 0, false, card, u"scopeTitleNote"_s), card));
    content->addWidget(plainLabel(u"确认生成后，已有且内容不同的文件会先备份，再写入新内容。预览为“无变化”的文件不会重复写入。"_s,
                                  ToneColor::secondary, 0, false, card, u"scopeNote"_s));
    return card;
}

// One row per planned file, in the preview's order. The count includes files that will not change:
// two new ones and one "无变化" give "3 项".
QWidget *OutlineEnrichmentPreviewDialog::filesSection(QWidget *parent)
{
    const QList<OutlineEnrichmentPreviewFile> &files = m_model.vault().outlineEnrichmentPreview().files;
    QVBoxLayout *content = nullptr;
    SurfaceFrame *card = section(u"previewFiles"_s, u"将生成的文件"_s, u"doc.on.doc"_s,
                                 QString::number(files.size()) + u" 项"_s, parent, content);
    for (const OutlineEnrichmentPreviewFile &file : files) {
        SurfaceFrame *row = rowCard(u"fileRow"_s, card);
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(8);
        const OperationLook look = operationLook(file.operation);
        QLabel *symbol = symbolLabel(look.symbol, look.tone, 16, row);
        // Keeps the tone readable from the finished label, as a plain number.
        symbol->setProperty("tone", int(look.tone));
        rowLayout->addWidget(symbol, 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *path = new MiddleElidedLabel(row);
        path->setObjectName(u"filePath"_s);
        path->setFullText(file.relativePath);
        styleText(path, ToneColor::primary, 0, true);
        texts->addWidget(path);
        // The operation is printed as it stands, so a text that operationLook() does not recognise
        // is still readable here.
        texts->addWidget(plainLabel(file.operation + u" · "_s + file.note, ToneColor::secondary, -1, false, row,
                                    u"fileOperation"_s));
        rowLayout->addLayout(texts, 1);
        content->addWidget(row);
    }
    return card;
}

// Lists every candidate, including those the build will not store; the header says how many it
// will.
QWidget *OutlineEnrichmentPreviewDialog::settingsSection(QWidget *parent)
{
    const QList<OutlineEnrichmentSettingPreview> &settings = m_model.vault().outlineEnrichmentPreview().settings;
    // With five candidates, two of them carrying the kWritable status, the header reads "2/5 可写入".
    // An empty list gives "0/0 可写入".
    const auto writable =
        std::count_if(settings.cbegin(), settings.cend(),
                      [](const OutlineEnrichmentSettingPreview &candidate) { return candidate.status == kWritable; });
    QVBoxLayout *content = nullptr;
    SurfaceFrame *card =
        section(u"previewSettings"_s, u"Story Bible 候选"_s, u"book.closed"_s,
                QString::number(writable) + u'/' + QString::number(settings.size()) + u" 可写入"_s, parent, content);
    for (const OutlineEnrichmentSettingPreview &candidate : settings) {
        // The same comparison as in the count above, so the number of accented rows equals the
        // header's first figure.
        const ToneColor tone = candidate.status == kWritable ? ToneColor::accent : ToneColor::secondary;
        SurfaceFrame *row = rowCard(u"settingRow"_s, card);
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(8);
        QLabel *symbol = symbolLabel(novelSettingKindSymbol(candidate.kind), tone, 16, row);
        symbol->setProperty("tone", int(tone));
        rowLayout->addWidget(symbol, 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(plainLabel(rawValue(candidate.kind) + u" · "_s + candidate.title, ToneColor::primary, 0, true,
                                    row, u"settingTitle"_s));
        texts->addWidget(plainLabel(candidate.status, tone, -1, false, row, u"settingStatus"_s));
        QLabel *summary = plainLabel(candidate.summary, ToneColor::secondary, -1, false, row, u"settingSummary"_s);
        // At most three lines of the excerpt.
        summary->setMaximumHeight(3 * summary->fontMetrics().lineSpacing() + 2);
        // QLabel centres its text vertically by default, which would cut a long excerpt at both
        // ends; aligned to the top, it loses only its tail.
        summary->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        texts->addWidget(summary);
        rowLayout->addLayout(texts, 1);
        content->addWidget(row);
    }
    return card;
}
