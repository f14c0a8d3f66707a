/*
 * Two bars that show the model's state and send the user's choices back to it. In the source bar
 * refresh() leads to updateStatusText() and on to arrange(), so a new text can also switch between
 * one row and a stack. The rich format bar stores settings in the preferences; the announced
 * change returns through onPreferenceChanged(), which refreshes the controls and applies the value
 * to the text view. m_updating and the m_seen values keep that loop from writing back or applying
 * a value twice. Both bars judge compactness by setMetrics() or, before it is called, by their own
 * width.
 */
#include "editor/views/EditorToolbarViews.h"

#include <cmath>

#include <QButtonGroup>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "editor/EditorTopic.h"
#include "editor/views/EditorToolbarLabel.h"
#include "editor/views/ElidedLabel.h"
#include "editor/views/RichTextAssist.h"
#include "editor/views/RichTextEditor.h"
#include "intelligence/IntelligenceTopic.h"
#include "platform/widgets/EditorFonts.h"
#include "typst/TypstTopic.h"
#include "vault/PreferencesTopic.h"
#include "vault/VaultTopic.h"

namespace {

// With the automatic choice a Typst preview shows the compile status alone and Markdown a fixed
// hint. Once a renderer is chosen by hand, the preview's label leads, so the reader sees that the
// default is overridden.
QString sourceStatusText(EditorPreviewRenderer override, EditorPreviewRenderer renderer, const QString &previewLabel,
                         const QString &compileStatus)
{
    if (override == EditorPreviewRenderer::automatic)
        return renderer == EditorPreviewRenderer::typst ? compileStatus
                                                        : QStringLiteral("可编辑 Markdown · @ 引用 · 预览可对照");
    return renderer == EditorPreviewRenderer::typst ? previewLabel + QStringLiteral(" · ") + compileStatus
                                                    : previewLabel;
}

QFrame *verticalDivider(QWidget *parent)
{
    auto *divider = new QFrame(parent);
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setFixedHeight(22);
    divider->setForegroundRole(QPalette::Mid);
    return divider;
}

void styleSurface(SurfaceFrame *frame, int padding)
{
    // The 1 passed after the hairline colour is counted again as "m_padding + 1" in
    // singleRowIdealWidth(); change the two together.
    frame->setSurface(NORVELLEDesignTokens::controlBackground(), NORVELLEDesignTokens::controlRadius,
                      NORVELLEDesignTokens::hairline(), 1, padding);
}

// Small steps of a decimal value land on the step's grid (1.5 + 0.1 is 1.6, not 1.6000000000000001).
double roundedStep(double value)
{
    // Six decimals are far finer than the smallest step used here, 0.1, so rounding removes only
    // the floating-point residue.
    return std::round(value * 1e6) / 1e6;
}

} // namespace

// --- ToolbarStepper

ToolbarStepper::ToolbarStepper(const QString &symbol, double minimum, double maximum, double step,
                               std::function<QString(double)> format, QWidget *parent)
    : QWidget(parent)
    , m_minimum(minimum)
    , m_maximum(maximum)
    , m_step(step)
    , m_format(std::move(format))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    m_label = new SymbolTextLabel(this);
    m_label->setFixedWidth(kLabelWidth);
    // The symbol has to be stored in the label here, because setValue() reads it back from there
    // each time it changes the text.
    m_label->setContent(symbol, m_format(m_value));
    m_down = new QToolButton(this);
    m_down->setText(QStringLiteral("−"));
    m_down->setAutoRaise(false);
    m_up = new QToolButton(this);
    m_up->setText(QStringLiteral("+"));
    row->addWidget(m_label, 0, Qt::AlignVCenter | Qt::AlignLeft);
    row->addStretch(1);
    row->addWidget(m_down);
    row->addWidget(m_up);
    connect(m_down, &QToolButton::clicked, this, [this] { stepBy(-1); });
    connect(m_up, &QToolButton::clicked, this, [this] { stepBy(1); });
    // Starts at the lower end, with "−" disabled, until the owner sets the real value.
    setValue(minimum);
}

void ToolbarStepper::setValue(double value)
{
    // The value is kept as given, not clamped, so a stored setting outside the range is shown as
    // it is. A size of 40 in the range 11 to 36 reads 40 with "+" disabled and "−" enabled.
    m_value = value;
    m_label->setContent(m_label->symbol(), m_format(value));
    m_down->setEnabled(value > m_minimum);
    m_up->setEnabled(value < m_maximum);
}

void ToolbarStepper::stepBy(int direction)
{
    // Rounds first, then clamps. From 1.5 a step of 0.1 gives 1.6; from an out-of-range 40 with
    // maximum 36, one step down gives 39 and is clamped to 36.
    const double next = std::clamp(roundedStep(m_value + direction * m_step), m_minimum, m_maximum);
    if (next == m_value)
        return;
    setValue(next);
    // Only a step by the user is announced; setValue() stays silent, so a refresh from the model
    // cannot write the value back. The new value is already in place when listeners run, since
    // they may call setValue() themselves.
    Q_EMIT valueStepped(next);
}

// --- EditorSourceToolbar

EditorSourceToolbar::EditorSourceToolbar(AppModel &model, QWidget *parent)
    : SurfaceFrame(parent)
    , m_model(model)
{
    setMinimumHeight(NORVELLEDesignTokens::toolbarMinHeight);
    m_modeLabel = new SymbolTextLabel(this);
    m_modeLabel->setTextStyle(0, true);
    m_compile = new QPushButton(this);
    m_compile->setObjectName(QStringLiteral("editor.source.compile"));
    m_status = new ElidedLabel(Qt::ElideMiddle, this);
    styleText(m_status, ToneColor::secondary, 0);
    m_modeText = new QLabel(this);
    styleText(m_modeText, ToneColor::secondary, 0);
    m_menuButton = new QToolButton(this);
    m_menuButton->setObjectName(QStringLiteral("editor.source.rendererMenu"));
    m_menuButton->setPopupMode(QToolButton::InstantPopup);
    m_menuButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
    setToolbarLabel(m_menuButton, QStringLiteral("更多"), QStringLiteral("ellipsis.circle"), false);
    m_menuButton->setToolTip(QStringLiteral("临时切换当前文件预览后端，不改后缀；Markdown 可转换为 Typst 书籍预览。"));
    m_menu = new QMenu(m_menuButton);
    m_menu->addSection(QStringLiteral("高级预览后端"));
    // The order matters: refresh() picks each entry's title and symbol by its index in
    // m_rendererActions, so a renderer added or moved here needs the same change in the two lists
    // there.
    for (EditorPreviewRenderer renderer :
         {EditorPreviewRenderer::automatic, EditorPreviewRenderer::markdown, EditorPreviewRenderer::typst}) {
        QAction *action = m_menu->addAction(QString());
        // The renderer's number stays with the action so that refresh() can find the entry to mark
        // as chosen.
        action->setData(int(renderer));
        connect(action, &QAction::triggered, this,
                [this, renderer] { m_model.typst().setEditorPreviewRenderer(renderer); });
        m_rendererActions.append(action);
    }
    m_menuButton->setMenu(m_menu);
    // Holds the compile and menu buttons side by side while the bar is stacked; in the single row
    // it is hidden and the buttons sit in the bar itself.
    m_stackButtons = new QWidget(this);
    connect(m_compile, &QPushButton::clicked, this, [this] { m_model.typst().compileBookPreview(true); });

    connect(&m_model.editor(), &Topic::changed, this, &EditorSourceToolbar::onModelChanged);
    connect(&m_model.typst(), &Topic::changed, this, &EditorSourceToolbar::onModelChanged);
    // Runs before any setMetrics(), so the first arrangement goes by the widget's current width.
    refresh();
}

void EditorSourceToolbar::setMetrics(EditorMetrics metrics)
{
    // An empty optional equals no value, so the first metrics are always taken over.
    if (m_metrics == metrics)
        return;
    // Padding is set in refresh(), so crossing the compact limit needs the full pass. Any other
    // change of metrics can only affect the arrangement.
    const bool compactChanged = !m_metrics || m_metrics->isCompact() != metrics.isCompact();
    m_metrics = metrics;
    if (compactChanged)
        refresh();
    else
        arrange();
}

EditorMetrics EditorSourceToolbar::metrics() const
{
    // Until the owner supplies metrics, the bar's own width stands in for the column's.
    return m_metrics.value_or(EditorMetrics{double(width())});
}

EditorPreviewRenderer EditorSourceToolbar::renderer() const
{
    const auto effective = m_model.editor().effectivePreviewRenderer();
    // Reduces the effective renderer to two cases: whatever is not Typst is shown as Markdown, so
    // the code below needs only one flag.
    return effective == EditorPreviewRenderer::typst ? EditorPreviewRenderer::typst : EditorPreviewRenderer::markdown;
}

void EditorSourceToolbar::onModelChanged(const PublishedBase *property)
{
    // Only what the bar shows; typing publishes the editor text, which it never reads.
    const EditorTopic &editor = m_model.editor();
    const TypstTopic &typst = m_model.typst();
    // The signal passes the address of the property that changed, so comparing pointers tells
    // which one it was. A new input to refresh() has to be added to this list, or the bar keeps
    // showing the old state.
    if (property == &editor.selectedURL || property == &editor.editorPreviewRendererOverride ||
        property == &editor.editorMode || property == &typst.currentTypstDocumentUsesManagedTemplate)
        refresh();
    else if (property == &typst.typstCompileStatus)
        updateStatusText();
}

void EditorSourceToolbar::refresh()
{
    const EditorTopic &editor = m_model.editor();
    const EditorPreviewRenderer shown = renderer();
    const bool typst = shown == EditorPreviewRenderer::typst;
    // The file's own format, which is separate from the renderer: a Markdown file previewed
    // through Typst has typst true but another kind, and is titled "书籍预览".
    const EditorDocumentKind kind = m_model.vault().documentFormat(editor.selectedURL());

    QString title = QStringLiteral("Markdown 写作");
    QString symbol = QStringLiteral("doc.text");
    if (typst) {
        symbol = QStringLiteral("text.book.closed");
        if (kind == EditorDocumentKind::typst)
            title = m_model.typst().currentTypstDocumentUsesManagedTemplate() ? QStringLiteral("章节稿")
                                                                              : QStringLiteral("Typst 主文档");
        else
            title = QStringLiteral("书籍预览");
    }
    m_modeLabel->setContent(symbol, title);

    // While writing, the mode text is the same for both renderers; only the preview tells them
    // apart.
    if (editor.editorMode() == RichEditorMode::edit)
        m_modeText->setText(QStringLiteral("写作"));
    else
        m_modeText->setText(typst ? QStringLiteral("书籍预览") : QStringLiteral("只读预览"));

    m_compile->setVisible(typst);
    // A Typst source is compiled as it stands and other formats are converted first, so the tool
    // tip follows the file's kind and not the renderer.
    m_compile->setToolTip(kind == EditorDocumentKind::typst
                              ? QStringLiteral("保存当前 Typst 源文档并生成书籍预览")
                              : QStringLiteral("保存当前文稿，将内容转换为 Typst 并生成书籍预览"));

    const EditorPreviewRenderer override = editor.editorPreviewRendererOverride();
    const QStringList titles{QStringLiteral("自动按文件类型"), QStringLiteral("Markdown 预览"),
                             typstPreviewEntryTitle(kind)};
    const QStringList symbols{QStringLiteral("wand.and.stars"), QStringLiteral("number.square"),
                              QStringLiteral("doc.richtext")};
    // The chosen entry trades its own symbol for the check mark, and the previous one gets its
    // symbol back.
    for (int i = 0; i < m_rendererActions.size(); ++i) {
        QAction *action = m_rendererActions.at(i);
        const bool checked = action->data().toInt() == int(override);
        const QString entrySymbol = checked ? QStringLiteral("checkmark.circle.fill") : symbols.at(i);
        action->setText(titles.at(i));
        // The property remembers which symbol the icon was made from, so icons are rebuilt only
        // for entries whose mark changed, not at every refresh.
        if (action->property("symbol").toString() != entrySymbol) {
            action->setIcon(symbolIcon(entrySymbol));
            action->setProperty("symbol", entrySymbol);
        }
    }

    const int padding = metrics().isCompact() ? 6 : 8;
    // m_arranged is still false at the first refresh, so the surface is styled then even if the
    // padding equals the initial m_padding.
    if (padding != m_padding || !m_arranged) {
        m_padding = padding;
        styleSurface(this, padding);
    }
    // Comes last because it ends in arrange(), which measures with the mode label, mode text and
    // padding set above.
    updateStatusText();
}

void EditorSourceToolbar::updateStatusText()
{
    const EditorTopic &editor = m_model.editor();
    m_status->setFullText(sourceStatusText(editor.editorPreviewRendererOverride(), renderer(),
                                           editor.previewModeLabel(), m_model.typst().typstCompileStatus()));
    // A longer or shorter status can change which arrangement fits, so each new text is measured
    // again.
    arrange();
}

// Gives the width the single row would need, whichever arrangement is in use now. It must not
// depend on the present one, or the bar could flip back and forth at one and the same width.
int EditorSourceToolbar::singleRowIdealWidth() const
{
    const bool typst = renderer() == EditorPreviewRenderer::typst;
    int compile = 0;
    if (typst) {
        // A throwaway button is measured instead of m_compile, which has no title while stacked
        // and would report too little. It wears the title exactly when the single row would show
        // it, that is, in a regular column.
        QPushButton probe;
        probe.setFont(m_compile->font());
        setToolbarLabel(&probe, QStringLiteral("生成预览"), QStringLiteral("play.rectangle"), !metrics().isCompact());
        compile = probe.sizeHint().width();
    }
    // Measured from the full text, because the label itself may be shortened or wrapped at the
    // moment; 2 pixels of slack are added.
    const int status = m_status->fontMetrics().horizontalAdvance(m_status->fullText()) + 2;
    const int mode = m_modeText->fontMetrics().horizontalAdvance(m_modeText->text()) + 2;
    // The 0 stands for the stretch, which has no width but still has a gap on either side. Typst
    // has six items and five gaps; Markdown lacks the compile button and so has five and four.
    // With padding 8 both sides together add 2 × (8 + 1) = 18.
    if (typst)
        return RowFit::idealWidth(
            {m_modeLabel->sizeHint().width(), 0, compile, status, mode, m_menuButton->sizeHint().width()}, kRowSpacing,
            m_padding + 1);
    return RowFit::idealWidth({m_modeLabel->sizeHint().width(), 0, status, mode, m_menuButton->sizeHint().width()},
                              kRowSpacing, m_padding + 1);
}

void EditorSourceToolbar::resizeEvent(QResizeEvent *event)
{
    SurfaceFrame::resizeEvent(event);
    // The width decides compactness only while no metrics are set, and then a resize across the
    // limit needs refresh() for the padding. With metrics set, or when just the height changes,
    // checking the arrangement is enough.
    if (!m_metrics && event->size().width() != event->oldSize().width()) {
        const bool wasCompact = EditorMetrics{double(event->oldSize().width())}.isCompact();
        if (wasCompact != metrics().isCompact())
            refresh();
        else
            arrange();
    } else {
        arrange();
    }
}

void EditorSourceToolbar::arrange()
{
    const EditorMetrics columns = metrics();
    // Compactness comes from the metrics, but the fit is judged against the bar's real width; the
    // two can differ when the owner sets the metrics.
    const bool stacked = !RowFit::fits(singleRowIdealWidth(), width());
    // The title of "生成预览" only in the single row of a regular column.
    setToolbarLabel(m_compile, QStringLiteral("生成预览"), QStringLiteral("play.rectangle"),
                    !stacked && !columns.isCompact());
    // The compile button's label is updated before this return, because the column can turn
    // compact while the arrangement stays the same.
    if (m_arranged && stacked == m_stacked)
        return;
    m_arranged = true;
    m_stacked = stacked;
    // A widget holds one layout at a time, so the old ones go before new ones are set. Deleting a
    // layout keeps its widgets, and on the first pass both pointers are null, which delete
    // accepts.
    delete layout();
    delete m_stackButtons->layout();
    if (stacked) {
        auto *column = new QVBoxLayout(this);
        column->setSpacing(kStackSpacing);
        column->addWidget(m_modeLabel, 0, Qt::AlignLeft);
        auto *buttons = new QHBoxLayout(m_stackButtons);
        buttons->setContentsMargins(0, 0, 0, 0);
        buttons->setSpacing(kStackRowSpacing);
        // Adding the buttons to this layout makes them children of m_stackButtons; the single row
        // below takes them back the same way.
        buttons->addWidget(m_compile);
        buttons->addWidget(m_menuButton);
        buttons->addStretch(1);
        m_stackButtons->show();
        column->addWidget(m_stackButtons);
        // Two lines at most, never squeezed: the label keeps the height of its text.
        m_status->setLineLimit(2);
        m_status->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
        column->addWidget(m_status);
        column->addWidget(m_modeText, 0, Qt::AlignLeft);
    } else {
        // Hidden because it belongs to no layout in the single row and would keep its old place
        // over the bar.
        m_stackButtons->hide();
        auto *row = new QHBoxLayout(this);
        row->setSpacing(kRowSpacing);
        row->addWidget(m_modeLabel, 0, Qt::AlignVCenter);
        row->addStretch(1);
        row->addWidget(m_compile, 0, Qt::AlignVCenter);
        // Undoes the two-line limit of the stack, and the next line its size policy; both settings
        // live on the label and outlast the layout.
        m_status->setLineLimit(1);
        m_status->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        row->addWidget(m_status, 0, Qt::AlignVCenter);
        row->addWidget(m_modeText, 0, Qt::AlignVCenter);
        row->addWidget(m_menuButton, 0, Qt::AlignVCenter);
    }
}

// --- EditorRichFormatToolbar

QStringList EditorRichFormatToolbar::defaultFontFamilies()
{
    // The CJK serif the set-up installs takes the place of macOS's "Songti SC".
    return {QStringLiteral("Noto Serif CJK SC"), QStringLiteral("PingFang SC"),
            QStringLiteral("Heiti SC"),          QStringLiteral("Kaiti SC"),
            QStringLiteral("Times New Roman"),   QStringLiteral("Helvetica Neue")};
}

EditorRichFormatToolbar::EditorRichFormatToolbar(AppModel &model, QWidget *parent)
    : SurfaceFrame(parent)
    , m_model(model)
    , m_families(defaultFontFamilies())
{
    // This bar does not stack when space is short: its whole row sits in a scroll area that
    // scrolls sideways.
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // Lets the row grow to the viewport, so the stretch further down can push the image and
    // reference buttons to the right edge.
    m_scroll->setWidgetResizable(true);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The scroll area, its viewport and the row paint no background, so the bar's own surface
    // shows through.
    m_scroll->setBackgroundRole(QPalette::NoRole);
    m_scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(m_scroll);

    m_row = new QWidget(m_scroll);
    m_row->setAutoFillBackground(false);
    auto *row = new QHBoxLayout(m_row);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);

    auto *title = new SymbolTextLabel(m_row);
    title->setContent(QStringLiteral("doc.badge.gearshape"), QStringLiteral("旧文件兼容"));
    title->setTextStyle(0, true);
    title->setObjectName(QStringLiteral("editor.rich.title"));
    row->addWidget(title);
    row->addWidget(verticalDivider(m_row));

    m_font = new QComboBox(m_row);
    m_font->setAccessibleName(QStringLiteral("字体"));
    m_font->setToolTip(QStringLiteral("旧文件兼容字体（仅 txt/rtf/rtfd）"));
    row->addWidget(m_font);

    const auto wholeNumber = [](double value) {
        // The integer part; a value no 64-bit integer holds is shown as it is stored.
        if (!std::isfinite(value) || std::fabs(value) >= 9.2e18)
            return QString::number(value);
        // Cuts off the fraction, so a stored 12.7 reads 12. The limit above lies just under the
        // 64-bit maximum of about 9.22e18, beyond which this cast would be undefined.
        return QString::number(qint64(value));
    };
    m_size = new ToolbarStepper(QStringLiteral("textformat.size"), 11, 36, 1, wholeNumber, m_row);
    m_size->setToolTip(QStringLiteral("旧文件兼容字号"));
    row->addWidget(m_size);
    row->addWidget(verticalDivider(m_row));

    auto *styles = new QWidget(m_row);
    auto *styleRow = new QHBoxLayout(styles);
    styleRow->setContentsMargins(0, 0, 0, 0);
    styleRow->setSpacing(4);
    // Captures local variables by reference and is therefore only for use inside the constructor.
    // The buttons are not checkable: they trigger an action and do not show the style at the
    // cursor.
    const auto styleButton = [&](const QString &symbol, const QString &label, const QString &identifier) {
        auto *button = new QPushButton(styles);
        setToolbarLabel(button, label, symbol, false);
        button->setToolTip(label);
        button->setObjectName(identifier);
        styleRow->addWidget(button);
        return button;
    };
    m_bold = styleButton(QStringLiteral("bold"), QStringLiteral("旧文件兼容加粗"), QStringLiteral("editor.rich.bold"));
    m_italic =
        styleButton(QStringLiteral("italic"), QStringLiteral("旧文件兼容斜体"), QStringLiteral("editor.rich.italic"));
    m_underline = styleButton(QStringLiteral("underline"), QStringLiteral("旧文件兼容下划线"),
                              QStringLiteral("editor.rich.underline"));
    row->addWidget(styles);

    m_alignment = new QWidget(m_row);
    m_alignment->setAccessibleName(QStringLiteral("对齐"));
    m_alignment->setToolTip(QStringLiteral("旧文件兼容段落对齐"));
    auto *segments = new QHBoxLayout(m_alignment);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    m_alignmentGroup = new QButtonGroup(m_alignment);
    m_alignmentGroup->setExclusive(true);
    const QList<std::pair<QString, QString>> alignments{{QStringLiteral("左"), QStringLiteral("text.alignleft")},
                                                        {QStringLiteral("中"), QStringLiteral("text.aligncenter")},
                                                        {QStringLiteral("右"), QStringLiteral("text.alignright")},
                                                        {QStringLiteral("齐"), QStringLiteral("text.justify")}};
    for (int i = 0; i < alignments.size(); ++i) {
        auto *segment = new QToolButton(m_alignment);
        segment->setCheckable(true);
        segment->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        setToolbarLabel(segment, alignments.at(i).first, alignments.at(i).second, true);
        segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        // The index becomes the button's id, which a click casts to RichTextAlignment and
        // refresh() looks up by the stored value. The order of the list has to match the enum's
        // numbers.
        m_alignmentGroup->addButton(segment, i);
        segments->addWidget(segment);
    }
    row->addWidget(m_alignment);

    m_lineSpacing = new ToolbarStepper(
        QStringLiteral("line.3.horizontal"), 1, 3, 0.1, [](double value) { return QString::asprintf("%.1f", value); },
        m_row);
    m_lineSpacing->setToolTip(QStringLiteral("旧文件兼容行距"));
    row->addWidget(m_lineSpacing);
    // Steps go from the stored value and are held at the ends: 63 goes up to 64, not 65, and the
    // next step down gives 62.
    m_indent = new ToolbarStepper(QStringLiteral("increase.indent"), 0, 64, 2, wholeNumber, m_row);
    m_indent->setToolTip(QStringLiteral("旧文件兼容首行缩进"));
    row->addWidget(m_indent);
    row->addStretch(1);

    m_image = new QPushButton(m_row);
    m_image->setObjectName(QStringLiteral("editor.rich.image"));
    m_image->setToolTip(QStringLiteral("旧文件兼容插入图片"));
    row->addWidget(m_image);
    m_reference = new QToolButton(m_row);
    m_reference->setObjectName(QStringLiteral("editor.rich.reference"));
    m_reference->setPopupMode(QToolButton::InstantPopup);
    m_reference->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_reference->setToolTip(QStringLiteral("插入 @pov / @char / @plot / @location 等引用"));
    m_referenceMenu = new QMenu(m_reference);
    m_reference->setMenu(m_referenceMenu);
    row->addWidget(m_reference);
    // Set after the row has its layout and contents, as QScrollArea requires; the scroll area owns
    // the row from here on.
    m_scroll->setWidget(m_row);

    // The settings are written through their controls; the change of the
    // stored value applies it (onPreferenceChanged).
    connect(m_font, &QComboBox::currentTextChanged, this, [this](const QString &family) {
        // Filling the box in refresh() also emits this signal, hence the m_updating test. An empty
        // name means that no entry is selected and must not overwrite the stored family.
        if (!m_updating && !family.isEmpty() && family != m_model.preferences().richFontFamily())
            m_model.preferences().richFontFamily = family;
    });
    // No m_updating test is needed for the steppers, since setValue() emits nothing.
    connect(m_size, &ToolbarStepper::valueStepped, this,
            [this](double value) { m_model.preferences().richFontSize = value; });
    connect(m_lineSpacing, &ToolbarStepper::valueStepped, this,
            [this](double value) { m_model.preferences().richLineSpacing = value; });
    connect(m_indent, &ToolbarStepper::valueStepped, this,
            [this](double value) { m_model.preferences().richFirstLineIndent = value; });
    connect(m_alignmentGroup, &QButtonGroup::idClicked, this, [this](int id) {
        const auto alignment = RichTextAlignment(id);
        // A click on the segment already chosen writes nothing.
        if (!m_updating && alignment != m_model.preferences().richTextAlignment())
            m_model.preferences().richTextAlignment = alignment;
    });
    // Bold, italic and underline are not preferences: they act on the text view at once and leave
    // nothing stored.
    connect(m_bold, &QPushButton::clicked, this,
            [this] { applyToEditingView([](QTextEdit &view) { toggleFontTrait(RichTextFontTrait::bold, view); }); });
    connect(m_italic, &QPushButton::clicked, this,
            [this] { applyToEditingView([](QTextEdit &view) { toggleFontTrait(RichTextFontTrait::italic, view); }); });
    connect(m_underline, &QPushButton::clicked, this,
            [this] { applyToEditingView([](QTextEdit &view) { toggleUnderline(view); }); });
    connect(m_image, &QPushButton::clicked, this, &EditorRichFormatToolbar::insertImagesIntoDocument);
    // The entries are built each time the menu opens, so no signal has to keep them in step with
    // the cache.
    connect(m_referenceMenu, &QMenu::aboutToShow, this, &EditorRichFormatToolbar::rebuildReferenceMenu);

    const PreferencesTopic &preferences = m_model.preferences();
    // Filled before the connection below, so that an announcement that repeats a value already
    // stored is not taken for a change and applied to the document.
    m_seenFamily = preferences.richFontFamily();
    m_seenSize = preferences.richFontSize();
    m_seenAlignment = int(preferences.richTextAlignment());
    m_seenLineSpacing = preferences.richLineSpacing();
    m_seenIndent = preferences.richFirstLineIndent();
    connect(&m_model.preferences(), &Topic::changed, this, &EditorRichFormatToolbar::onPreferenceChanged);
    connect(&m_model.editor(), &Topic::changed, this, [this](const PublishedBase *property) {
        if (property == &m_model.editor().selectedURL)
            setEnabled(!m_model.editor().selectedURL().isEmpty());
    });
    // The handler above runs only on a change of the selected file, so the starting state is set
    // here.
    setEnabled(!m_model.editor().selectedURL().isEmpty());
    refresh();
}

void EditorRichFormatToolbar::setMetrics(EditorMetrics metrics)
{
    if (m_metrics == metrics)
        return;
    const bool compactChanged = !m_metrics || m_metrics->isCompact() != metrics.isCompact();
    // Stored even when compactness stays the same, because metrics() returns it; the controls are
    // resized only when it flips, since no other width matters to a row that scrolls.
    m_metrics = metrics;
    if (compactChanged)
        applySizes();
}

EditorMetrics EditorRichFormatToolbar::metrics() const
{
    return m_metrics.value_or(EditorMetrics{double(width())});
}

void EditorRichFormatToolbar::setFontFamilies(const QStringList &families)
{
    m_families = families;
    refresh();
}

void EditorRichFormatToolbar::refresh()
{
    const PreferencesTopic &preferences = m_model.preferences();
    // Set while the controls are filled, so that their signals do not write half-filled values
    // back into the preferences. An early return added before the reset would leave the font box
    // and the alignment buttons without effect.
    m_updating = true;
    QStringList shown;
    for (int i = 0; i < m_font->count(); ++i)
        shown.append(m_font->itemText(i));
    // The entries are replaced only when the list differs; otherwise each changed setting would
    // clear and refill the box.
    if (shown != m_families) {
        m_font->clear();
        m_font->addItems(m_families);
        // A family of another platform shows in the CJK serif installed here: each entry says so.
        for (int i = 0; i < m_font->count(); ++i) {
            const QString family = m_font->itemText(i);
            const QString used = EditorFonts::displayedFamily(family);
            // Only a family that is displayed in another one gets a tool tip.
            if (used != family)
                m_font->setItemData(
                    i, QString(QStringLiteral("本机没有安装 ") + family + QStringLiteral("，显示为 ") + used),
                    Qt::ToolTipRole);
        }
    }
    // A stored family outside the list shows no entry as selected.
    m_font->setCurrentIndex(int(m_families.indexOf(preferences.richFontFamily())));
    const QString preferred = preferences.richFontFamily();
    const QString used = EditorFonts::displayedFamily(preferred);
    // The second line names the family really displayed and appears only when it differs from the
    // stored one.
    m_font->setToolTip(QStringLiteral("旧文件兼容字体（仅 txt/rtf/rtfd）") +
                       (used == preferred ? QString()
                                          : QStringLiteral("\n实际显示：") + used + QStringLiteral("（本机没有安装 ") +
                                                preferred + QStringLiteral("）")));
    m_size->setValue(preferences.richFontSize());
    m_lineSpacing->setValue(preferences.richLineSpacing());
    m_indent->setValue(preferences.richFirstLineIndent());
    // button() returns null for an id without a segment; the current mark then stays. setChecked()
    // does not emit idClicked, so nothing is written.
    if (QAbstractButton *segment = m_alignmentGroup->button(int(preferences.richTextAlignment())))
        segment->setChecked(true);
    m_updating = false;
    // The surface is styled in there too, so the constructor needs no call besides refresh().
    applySizes();
}

void EditorRichFormatToolbar::applySizes()
{
    const bool compact = metrics().isCompact();
    const ControlSize size = compact ? ControlSize::mini : ControlSize::small;
    // The recursive search also reaches the "−" and "+" buttons inside the steppers and the
    // alignment segments. Labels are left out and keep their font.
    for (QWidget *control : m_row->findChildren<QWidget *>(Qt::FindChildrenRecursively)) {
        if (qobject_cast<QAbstractButton *>(control) || qobject_cast<QComboBox *>(control))
            applyControlSize(control, size);
    }
    m_font->setFixedWidth(compact ? 126 : 142);
    m_size->setFixedWidth(compact ? 86 : 98);
    m_alignment->setFixedWidth(compact ? 142 : 164);
    m_lineSpacing->setFixedWidth(compact ? 86 : 98);
    m_indent->setFixedWidth(compact ? 92 : 104);
    setToolbarLabel(m_image, QStringLiteral("图片"), QStringLiteral("photo"), !compact);
    setToolbarLabel(m_reference, QStringLiteral("引用"), QStringLiteral("tag"), !compact);
    // A tool button shows text according to its style, so the style has to change along with the
    // label; the image button is a push button and needs only the label.
    m_reference->setToolButtonStyle(compact ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
    const int padding = compact ? 6 : 8;
    // The dynamic property marks the first pass, when the padding may already equal the initial
    // m_padding and the surface would otherwise stay unstyled.
    if (padding != m_padding || property("surfaceStyled").isNull()) {
        m_padding = padding;
        styleSurface(this, padding);
        setProperty("surfaceStyled", true);
    }
}

void EditorRichFormatToolbar::resizeEvent(QResizeEvent *event)
{
    SurfaceFrame::resizeEvent(event);
    // Once metrics are set, a resize changes nothing here; before that, only crossing the compact
    // limit does.
    if (!m_metrics && EditorMetrics{double(event->oldSize().width())}.isCompact() != metrics().isCompact())
        applySizes();
}

void EditorRichFormatToolbar::onPreferenceChanged(const PublishedBase *property)
{
    PreferencesTopic &preferences = m_model.preferences();
    // Every write is announced, equal values included: only a value that
    // differs from the one last seen is applied.
    if (property == &preferences.richFontFamily) {
        // Storing the same family again is announced but ends here, so text formatted by hand in
        // the meantime is not overwritten.
        if (preferences.richFontFamily() == m_seenFamily)
            return;
        // Remembered before the value is applied, so a repeated announcement of it during that
        // work returns at once. The other four branches keep the same order: remember, refresh the
        // controls, apply.
        m_seenFamily = preferences.richFontFamily();
        refresh();
        const QString family = m_seenFamily;
        applyToEditingView([family](QTextEdit &view) { applyFontFamily(family, view); });
    } else if (property == &preferences.richFontSize) {
        if (preferences.richFontSize() == m_seenSize)
            return;
        m_seenSize = preferences.richFontSize();
        refresh();
        const double size = m_seenSize;
        applyToEditingView([size](QTextEdit &view) { applyFontSize(size, view); });
    } else if (property == &preferences.richTextAlignment) {
        if (int(preferences.richTextAlignment()) == m_seenAlignment)
            return;
        m_seenAlignment = int(preferences.richTextAlignment());
        refresh();
        // The last seen alignment is kept as a plain number and turned back into the enum for the
        // text view.
        const auto alignment = RichText::Alignment(m_seenAlignment);
        applyToEditingView([alignment](QTextEdit &view) { applyParagraphAlignment(alignment, view); });
    } else if (property == &preferences.richLineSpacing) {
        if (preferences.richLineSpacing() == m_seenLineSpacing)
            return;
        m_seenLineSpacing = preferences.richLineSpacing();
        refresh();
        const double multiple = m_seenLineSpacing;
        applyToEditingView([multiple](QTextEdit &view) { applyLineHeightMultiple(multiple, view); });
    } else if (property == &preferences.richFirstLineIndent) {
        if (preferences.richFirstLineIndent() == m_seenIndent)
            return;
        m_seenIndent = preferences.richFirstLineIndent();
        refresh();
        const double indent = m_seenIndent;
        applyToEditingView([indent](QTextEdit &view) { applyFirstLineIndent(indent, view); });
    }
}

void EditorRichFormatToolbar::applyToEditingView(const std::function<void(QTextEdit &)> &operation)
{
    // A view that is gone or is not a QTextEdit gives null in the cast below; the operation is
    // skipped, but the sync at the end still runs.
    EditorTopic &editor = m_model.editor();
    // The view reports its own edit to the bridge (like typing); the document
    // is reported changed in every case.
    if (auto *view = qobject_cast<QTextEdit *>(editor.richTextBridge.textView.data()))
        operation(*view);
    editor.syncEditorTextFromRichText();
}

void EditorRichFormatToolbar::insertImagesIntoDocument()
{
    // The text is synced only when insertImages() returns true.
    if (insertImages(m_model))
        m_model.editor().syncEditorTextFromRichText();
}

void EditorRichFormatToolbar::rebuildReferenceMenu()
{
    // Deletes the entries of the previous opening, which the menu owns, and their connections with
    // them.
    m_referenceMenu->clear();
    const QList<ProjectReferenceCompletion> &cache = m_model.intelligence().referenceCompletionCache;
    if (cache.isEmpty()) {
        QAction *empty = m_referenceMenu->addAction(QStringLiteral("暂无 Story Bible 或标签候选"));
        // Disabled, so the note can be read but not chosen.
        empty->setEnabled(false);
        return;
    }
    // The menu stops at kMaxReferenceEntries and takes the first ones in the cache's order; a
    // cache of 3 with a higher limit gives 3.
    const qsizetype count = std::min<qsizetype>(cache.size(), kMaxReferenceEntries);
    for (qsizetype i = 0; i < count; ++i) {
        // Copied, and captured by value below, so the entry still inserts what it shows if the
        // cache changes while the menu is open.
        const ProjectReferenceCompletion completion = cache.at(i);
        QAction *entry = m_referenceMenu->addAction(completion.insertText);
        connect(entry, &QAction::triggered, this,
                [this, completion] { insertReferenceCompletion(m_model, completion); });
    }
}
