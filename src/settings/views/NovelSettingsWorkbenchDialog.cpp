/*
 * Shows the settings panel beside a read-only preview of the current draft, under a header with an
 * activity bar. The two halves do not call each other: the panel changes the novel settings topic,
 * and the dialog rebuilds the preview when the topic reports a change. The AI runs topic drives
 * the header in the same way. arrange() fits the layout to the width, placing the halves side by
 * side or stacked and the header wide or compact; it runs on each resize and header refresh.
 */
#include "settings/views/NovelSettingsWorkbenchDialog.h"

#include <algorithm>
#include <cmath>

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QSplitter>
#include <QVBoxLayout>

#include "ai/runs/AIRunsTopic.h"
#include "app/AppModel.h"
#include "app/TextUnits.h"
#include "settings/NovelSettingPreviewText.h"
#include "settings/NovelSettingsTopic.h"
#include "settings/views/NovelSettingsPanel.h"
#include "settings/views/StoryBibleViewParts.h"
#include "ui/AdaptiveGridLayout.h"
#include "ui/DesignComponents.h"

using namespace Qt::StringLiterals;
using storybible::plainLabel;
using storybible::selectable;
using storybible::withSymbol;

namespace {

// The header's outer margins and the gaps between its parts.
constexpr int kHeaderMargin = 18;
// The mark size, margin and spacing are used both to build the header and to compute its needed
// width in wideHeaderWidth(), so the two stay in agreement.
constexpr int kHeaderSpacing = 12;
constexpr int kMarkSize = 38;

QScrollArea *scrollArea(QWidget *content, const QString &name, QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setObjectName(name);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area takes ownership of the content, which is why callers can create it without a
    // parent.
    scroll->setWidget(content);
    return scroll;
}

SurfaceFrame *borderedSurface(QWidget *parent)
{
    SurfaceFrame *surface = makeSectionCard(parent);
    surface->setSurface(NORVELLEDesignTokens::controlBackground(), NORVELLEDesignTokens::controlRadius,
                        NORVELLEDesignTokens::hairline(), 1, 8);
    return surface;
}

QString unfilledIfBlank(const QString &text)
{
    return TextUnits::isBlank(text) ? u"未填写"_s : text;
}

QWidget *textBlock(const QString &title, const QString &text, QWidget *parent)
{
    auto *block = new QWidget(parent);
    block->setObjectName(u"previewBlock"_s);
    block->setProperty("title", title);
    auto *layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(plainLabel(title, ToneColor::primary, 2, true, block, u"blockTitle"_s));
    SurfaceFrame *surface = borderedSurface(block);
    auto *inner = new QVBoxLayout(surface);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->addWidget(
        selectable(plainLabel(unfilledIfBlank(text), ToneColor::primary, 1, false, surface, u"blockText"_s)));
    layout->addWidget(surface);
    return block;
}

QWidget *factTile(const QString &name, const QString &symbol, const QString &value, QWidget *parent)
{
    SurfaceFrame *tile = borderedSurface(parent);
    tile->setObjectName(u"factTile"_s);
    tile->setProperty("title", name);
    auto *layout = new QVBoxLayout(tile);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(3);
    layout->addWidget(
        withSymbol(symbol, ToneColor::secondary, plainLabel(name, ToneColor::secondary, 0, true, tile), tile));
    // Only an empty value gets the placeholder; a value of spaces is shown as it stands.
    QLabel *text = plainLabel(value.isEmpty() ? u"未填写"_s : value, ToneColor::primary, 1, false, tile, u"tileValue"_s);
    layout->addWidget(selectable(text));
    return tile;
}

} // namespace

NovelSettingsWorkbenchDialog::NovelSettingsWorkbenchDialog(AppModel &model, QWidget *parent)
    : QDialog(parent)
    , m_model(model)
{
    setObjectName(u"novelSettingsWorkbench"_s);
    setWindowTitle(u"小说设定台"_s);
    setWindowModality(Qt::WindowModal);
    setMinimumSize(460, 460);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *header = new QWidget(this);
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(kHeaderMargin, 14, kHeaderMargin, 12);
    headerLayout->setSpacing(kHeaderSpacing);
    m_mark = symbolLabel(u"book.closed"_s, ToneColor::accent, kMarkSize, header);
    headerLayout->addWidget(m_mark, 0, Qt::AlignTop);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    // The title and subtitle are measured just below, while they still have the styles given here.
    // arrange() later changes those styles, and a width measured then would depend on the header's
    // current form.
    m_title = plainLabel(u"小说设定台"_s, ToneColor::primary, 4, true, header, u"workbenchTitle"_s, false);
    m_subtitle = plainLabel(u"人物、埋点、主线、支线、时间线和世界规则都保存在当前小说项目内。"_s, ToneColor::secondary, 1,
                            false, header, u"workbenchSubtitle"_s);
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);
    // The wide row fits when the title (at its smallest, 0.82 of its size)
    // and the subtitle fit on one line beside the mark and the buttons.
    m_wideTitlesWidth = std::max(int(std::ceil(0.82 * m_title->fontMetrics().horizontalAdvance(m_title->text()))),
                                 m_subtitle->fontMetrics().horizontalAdvance(m_subtitle->text())) +
                        2;
    headerLayout->addLayout(titles, 1);
    m_busy = new QProgressBar(header);
    m_busy->setObjectName(u"workbenchBusy"_s);
    // A range from 0 to 0 makes the bar show activity without a percentage.
    m_busy->setRange(0, 0);
    m_busy->setTextVisible(false);
    m_busy->setFixedSize(48, 8);
    headerLayout->addWidget(m_busy, 0, Qt::AlignVCenter);
    m_close = new QPushButton(symbolIcon(u"xmark"_s), u"关闭"_s, header);
    m_close->setObjectName(u"workbenchClose"_s);
    // Keeps the Enter key, pressed in one of the panel's fields, from closing the dialog.
    m_close->setAutoDefault(false);
    // Closing hides the dialog and with it the panel, whose hideEvent() then saves an unsaved
    // draft.
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    headerLayout->addWidget(m_close, 0, Qt::AlignVCenter);
    outer->addWidget(header);
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    outer->addWidget(divider);

    m_body = new QSplitter(Qt::Horizontal, this);
    m_body->setObjectName(u"workbenchBody"_s);
    m_body->setChildrenCollapsible(false);
    auto *panelHolder = new QWidget;
    auto *panelLayout = new QVBoxLayout(panelHolder);
    panelLayout->setContentsMargins(12, 12, 12, 12);
    m_panel = new NovelSettingsPanel(m_model, panelHolder);
    panelLayout->addWidget(m_panel);
    panelLayout->addStretch(1);
    m_panelScroll = scrollArea(panelHolder, u"workbenchPanelScroll"_s, m_body);
    // With the bar always present, the panel keeps its width when its content grows or shrinks in
    // height.
    m_panelScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_preview = new QWidget;
    m_preview->setObjectName(u"workbenchPreview"_s);
    m_previewLayout = new QVBoxLayout(m_preview);
    m_previewLayout->setContentsMargins(16, 16, 16, 16);
    m_previewLayout->setSpacing(12);
    m_previewScroll = scrollArea(m_preview, u"workbenchPreviewScroll"_s, m_body);
    // The order matters: the panel comes first, on the left or on top, and setSizes() in arrange()
    // gives its widths in the same order.
    m_body->addWidget(m_panelScroll);
    m_body->addWidget(m_previewScroll);
    outer->addWidget(m_body, 1);

    // The preview shows the draft, the kind and the status line, so only these three properties
    // rebuild it. Changes to the saved items alone do not.
    connect(&m_model.novelSettings(), &Topic::changed, this, [this](const PublishedBase *property) {
        const NovelSettingsTopic &settings = m_model.novelSettings();
        if (property == &settings.novelSettingDraft || property == &settings.selectedNovelSettingKind ||
            property == &settings.novelSettingsStatus)
            refreshPreview();
    });
    connect(&m_model.aiRuns(), &Topic::changed, this, &NovelSettingsWorkbenchDialog::refreshHeader);
    // Comes after the body is built, because refreshHeader() calls arrange(), which uses the
    // splitter and both scroll areas.
    refreshHeader();
    refreshPreview();
    arrange();
}

bool NovelSettingsWorkbenchDialog::isSplit() const
{
    // The splitter's orientation is the only record of the current arrangement, so there is no
    // second flag to keep in step.
    return m_body->orientation() == Qt::Horizontal;
}

void NovelSettingsWorkbenchDialog::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    arrange();
}

void NovelSettingsWorkbenchDialog::arrange()
{
    // Before the dialog is shown the splitter has no useful width yet, so the dialog's own width
    // stands in for it.
    const int width = m_body->width() > 0 && m_body->isVisible() ? m_body->width() : this->width();
    const bool split = width >= splitWidth;
    // The splitter starts out horizontal, so a wide first call would see no difference and skip
    // the width limits; the property forces that first pass. Later passes act only when the
    // arrangement changes, so a divider moved by the user is not reset at each resize.
    if (split != isSplit() || !m_body->property("arranged").toBool()) {
        m_body->setProperty("arranged", true);
        m_body->setOrientation(split ? Qt::Horizontal : Qt::Vertical);
        if (split) {
            m_panelScroll->setMinimumWidth(300);
            m_panelScroll->setMaximumWidth(540);
            m_previewScroll->setMinimumWidth(320);
            // A width of 1000 gives 410 and 590. The lower bound of 320 matches the preview's
            // minimum, and the splitter scales the two numbers when their sum differs from the
            // room it has.
            m_body->setSizes({410, std::max(width - 410, 320)});
        } else {
            // Lifts the limits of the side-by-side form, since a stacked panel should use the full
            // width and not stop at 540.
            m_panelScroll->setMinimumWidth(0);
            m_panelScroll->setMaximumWidth(QWIDGETSIZE_MAX);
            m_previewScroll->setMinimumWidth(0);
        }
    }
    // The header spans the whole dialog, so this test uses the dialog's width and is independent
    // of the choice made for the body.
    const bool wide = this->width() >= wideHeaderWidth();
    m_mark->setVisible(wide);
    styleText(m_title, ToneColor::primary, wide ? 4 : 3, true);
    styleText(m_subtitle, ToneColor::secondary, wide ? 1 : 0);
    // The compact header allows the subtitle two lines: a line spacing of 17 gives a limit of 36.
    // The font is measured after styleText() has set the smaller size; the wide form removes the
    // limit.
    m_subtitle->setMaximumHeight(wide ? QWIDGETSIZE_MAX : 2 * m_subtitle->fontMetrics().lineSpacing() + 2);
}

bool NovelSettingsWorkbenchDialog::hasWideHeader() const
{
    // The mark's own hidden state records the header's form. isVisible() would be false for every
    // form as long as the dialog is not shown.
    return !m_mark->isHidden();
}

int NovelSettingsWorkbenchDialog::wideHeaderWidth() const
{
    // The activity bar needs room only while it is shown. With titles of 422 and a close button of
    // 80, the sum is 36 + 38 + 12 + 422 + 12 + 80 = 600 when idle, and 660 with the bar's 48 and
    // its gap of 12.
    const int busy = m_model.aiRuns().isAIRuntimeBusy() ? m_busy->width() + kHeaderSpacing : 0;
    return 2 * kHeaderMargin + kMarkSize + kHeaderSpacing + m_wideTitlesWidth + kHeaderSpacing + busy +
           m_close->sizeHint().width();
}

void NovelSettingsWorkbenchDialog::refreshHeader()
{
    const AIRunsTopic &runs = m_model.aiRuns();
    const bool busy = runs.isAIRuntimeBusy();
    m_busy->setVisible(busy);
    m_busy->setToolTip(busy ? runs.aiRuntimeStatusLine() : QString());
    // Showing or hiding the bar changes the width the wide header needs, so a run that starts or
    // ends can switch the header's form without a resize.
    arrange();
}

void NovelSettingsWorkbenchDialog::refreshPreview()
{
    const NovelSettingsTopic &settings = m_model.novelSettings();
    const NovelSettingItem &draft = settings.novelSettingDraft();
    const NovelSettingKind kind = settings.selectedNovelSettingKind();
    // The preview is built anew each time instead of being updated in place. Deleting the old
    // content also removes it from m_previewLayout, so the new one added at the end is the only
    // content there.
    delete m_previewContent;
    m_previewContent = new QWidget(m_preview);
    auto *layout = new QVBoxLayout(m_previewContent);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(new NORVELLESectionHeader(u"当前设定预览"_s, settings.novelSettingsStatus(),
                                                novelSettingKindSymbol(kind), m_previewContent));

    SurfaceFrame *card = makeSectionCard(m_previewContent);
    card->setObjectName(u"previewCard"_s);
    card->setSurface(NORVELLEDesignTokens::sectionBackground(), NORVELLEDesignTokens::sectionRadius,
                     NORVELLEDesignTokens::hairline(), 1, NORVELLEDesignTokens::sectionPadding);
    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(0, 0, 0, 0);
    cardLayout->setSpacing(10);
    auto *top = new QHBoxLayout;
    // A draft without a title shows the name of the selected kind instead.
    top->addWidget(selectable(plainLabel(draft.title.isEmpty() ? rawValue(kind) : draft.title, ToneColor::primary, 4,
                                         true, card, u"previewTitle"_s)),
                   1);
    SurfaceFrame *badge = borderedSurface(card);
    badge->setSurface(NORVELLEDesignTokens::controlBackground(), NORVELLEDesignTokens::controlRadius,
                      NORVELLEDesignTokens::hairline(), 1, 4);
    auto *badgeLayout = new QVBoxLayout(badge);
    badgeLayout->setContentsMargins(4, 0, 4, 0);
    badgeLayout->addWidget(plainLabel(draft.status.isEmpty() ? u"未标记"_s : draft.status, ToneColor::secondary, 0,
                                      false, badge, u"previewStatus"_s, false));
    top->addWidget(badge, 0, Qt::AlignTop);
    cardLayout->addLayout(top);
    // An empty subtitle is left out altogether, while the empty tiles and blocks below stay and
    // show a placeholder.
    if (!draft.subtitle.isEmpty())
        cardLayout->addWidget(
            selectable(plainLabel(draft.subtitle, ToneColor::secondary, 1, false, card, u"previewSubtitle"_s)));
    auto *tiles = new QWidget(card);
    auto *grid = new AdaptiveGridLayout(150, 8, tiles);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(factTile(u"关联"_s, u"link"_s, draft.links, tiles));
    grid->addWidget(factTile(u"首次/启动"_s, u"flag"_s, draft.startChapter, tiles));
    grid->addWidget(factTile(u"回收/结束"_s, u"checkmark.seal"_s, draft.endChapter, tiles));
    // The kind comes from the topic's selection and not from the draft, as do the header's symbol
    // and the title's fallback.
    grid->addWidget(factTile(u"类型"_s, novelSettingKindSymbol(kind), rawValue(kind), tiles));
    cardLayout->addWidget(tiles);
    cardLayout->addWidget(textBlock(u"摘要"_s, draft.summary, card));
    cardLayout->addWidget(textBlock(u"备注 / 风险"_s, draft.notes, card));
    // These blocks depend on the draft and follow the two fixed ones in the order given; an empty
    // list leaves just the summary and the notes.
    for (const NovelSettingPreviewBlock &block : novelSettingPreviewBlocks(draft))
        cardLayout->addWidget(textBlock(block.title, block.text, card));
    layout->addWidget(card);
    layout->addStretch(1);
    m_previewLayout->addWidget(m_previewContent);
}
