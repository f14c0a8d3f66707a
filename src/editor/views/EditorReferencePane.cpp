/*
 * Shows a reference text read-only beside the editor, with buttons to open its file or clear it.
 * The editor topic holds the reference; its change signals lead to refresh(), which fills the
 * labels, hides what needs a file when there is none, and has the header arranged again. Resizing
 * goes straight to arrangeHeader(), which chooses between a header of one row and a stacked one.
 * The buttons act on the topic alone, and the pane follows through the same signals.
 */
#include "editor/views/EditorReferencePane.h"

#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "editor/EditorTopic.h"
#include "editor/views/EditorButtonLabel.h"
#include "ui/Theme.h"
#include "vault/VaultTopic.h"

namespace {

constexpr int kButtonSpacing = 6;

} // namespace

EditorReferencePane::EditorReferencePane(AppModel &model, QWidget *parent)
    : SurfaceFrame(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("editorReferencePane"));
    setSurface(NORVELLEDesignTokens::floatingCardBackground(), NORVELLEDesignTokens::floatingCardRadius,
               NORVELLEDesignTokens::hairline(), 1, std::nullopt, true);
    setToolTip(QStringLiteral("只读编辑参照：用于边写边看细纲、交接记录、上一章或资料，不影响当前文件保存。"));
    setMinimumWidth(260);
    setMaximumWidth(460);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("referenceHeader"));
    m_headerTitle = new QWidget(m_header);
    auto *titleRow = new QHBoxLayout(m_headerTitle);
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(4);
    titleRow->addWidget(symbolLabel(QStringLiteral("rectangle.split.2x1"), ToneColor::secondary, 16, m_headerTitle));
    m_headerLabel = toneLabel(QStringLiteral("编辑参照"), ToneColor::secondary, 0, true, m_headerTitle,
                              QStringLiteral("referenceHeaderLabel"));
    titleRow->addWidget(m_headerLabel);
    m_buttons = new QWidget(m_header);
    auto *buttonRow = new QHBoxLayout(m_buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(kButtonSpacing);
    m_open = new QToolButton(m_buttons);
    m_open->setObjectName(QStringLiteral("referenceOpenButton"));
    m_clear = new QToolButton(m_buttons);
    m_clear->setObjectName(QStringLiteral("referenceClearButton"));
    // The buttons join their own row here and stay in it; arrangeHeader() moves that row as one
    // piece.
    for (QToolButton *button : {m_open, m_clear}) {
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        buttonRow->addWidget(button);
    }
    column->addWidget(m_header);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("referenceContent"));
    // The body follows the viewport's width, so with the horizontal bar off the text wraps instead
    // of running out of sight. The vertical bar is always on, which keeps the wrapping width the
    // same for short and long texts.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto *body = new QWidget(scroll);
    body->setAutoFillBackground(false);
    auto *content = new QVBoxLayout(body);
    content->setContentsMargins(14, 14, 14, 14);
    content->setSpacing(10);
    m_name = toneLabel(QString(), ToneColor::primary, 1, true, body, QStringLiteral("referenceFileName"));
    m_name->setWordWrap(true);
    // Caps the name at two lines plus 2 pixels: a line spacing of 20 gives 42. A longer name
    // cannot push the text further down.
    m_name->setMaximumHeight(m_name->fontMetrics().lineSpacing() * 2 + 2);
    content->addWidget(m_name);
    m_path = new MiddleElidedLabel(body, 2);
    m_path->setObjectName(QStringLiteral("referencePath"));
    m_path->setMaximumHeight(m_path->fontMetrics().lineSpacing() * 2 + 2);
    styleText(m_path, ToneColor::secondary, -1);
    content->addWidget(m_path);
    auto *divider = new QFrame(body);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    content->addWidget(divider);
    m_text = new QLabel(body);
    m_text->setObjectName(QStringLiteral("referenceText"));
    // Rich text only for the line spacing of 5 between lines; the writer's
    // text is escaped and its spaces kept.
    m_text->setTextFormat(Qt::RichText);
    m_text->setWordWrap(true);
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont serif = m_text->font();
    serif.setFamilies({QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Noto Serif"), QStringLiteral("Serif")});
    m_text->setFont(serif);
    content->addWidget(m_text, 1);
    scroll->setWidget(body);
    column->addWidget(scroll, 1);

    setEditorButtonLabel(m_open, QStringLiteral("打开"), QStringLiteral("arrow.up.forward.square"), false);
    setEditorButtonLabel(m_clear, QStringLiteral("清除"), QStringLiteral("xmark.circle"), false);
    connect(m_open, &QToolButton::clicked, this, [this] {
        // Read at the click and not captured earlier, so the button opens the current reference;
        // an empty URL does nothing.
        const QString url = m_model.editor().editorReferenceURL();
        if (!url.isEmpty())
            m_model.editor().openFile(url);
    });
    connect(m_clear, &QToolButton::clicked, this, [this] { m_model.editor().clearEditorReference(); });
    // The topic announces other properties too, so only the three shown here cause the text to be
    // built again.
    connect(&m_model.editor(), &Topic::changed, this, [this](const PublishedBase *property) {
        const EditorTopic &editor = m_model.editor();
        if (property == &editor.editorReferenceURL || property == &editor.editorReferenceText ||
            property == &editor.editorReferenceStatus)
            refresh();
    });
    refresh();
    arrangeHeader(width());
}

bool EditorReferencePane::headerFitsOneRow(int labelWidth, int iconButtonsWidth, int paneWidth)
{
    return kHeaderHorizontalPadding + labelWidth + kHeaderSpacing + iconButtonsWidth + kHeaderHorizontalPadding <=
           paneWidth;
}

namespace {

// One paragraph whose lines (CR LF, LF and CR each one break) lie 5 points apart.
QString spacedLinesHTML(const QString &text)
{
    QString normalized = text;
    // CR LF has to be replaced before the lone CR, or each such pair would turn into two breaks
    // and add an empty line.
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normalized.replace(u'\r', u'\n');
    QStringList lines = normalized.split(u'\n');
    // Each line is escaped before the joining, so that the br tags added afterwards stay markup. A
    // text of a<b, CR LF, c becomes a&lt;b<br>c.
    for (QString &line : lines)
        line = line.toHtmlEscaped();
    return QStringLiteral("<p style=\"margin:0; white-space:pre-wrap; line-height:5px; "
                          "-qt-line-height-type:line-distance;\">") +
           lines.join(QStringLiteral("<br>")) + QStringLiteral("</p>");
}

} // namespace

void EditorReferencePane::refresh()
{
    const EditorTopic &editor = m_model.editor();
    const QString url = editor.editorReferenceURL();
    const bool pinned = !url.isEmpty();
    m_open->setVisible(pinned);
    m_name->setVisible(pinned);
    m_path->setVisible(pinned);
    m_name->setText(pinned ? QFileInfo(url).fileName() : QString());
    // The cast holds because the constructor creates m_path as a MiddleElidedLabel; replacing that
    // widget means changing this line too.
    static_cast<MiddleElidedLabel *>(m_path)->setFullText(pinned ? m_model.vault().vaultRelativePath(url) : QString());
    const QString text = editor.editorReferenceText();
    // Without text the status message takes its place, in the secondary tone so that it does not
    // read as content. m_shownText keeps the plain string, before escaping.
    m_shownText = text.isEmpty() ? editor.editorReferenceStatus() : text;
    m_text->setText(spacedLinesHTML(m_shownText));
    styleText(m_text, text.isEmpty() ? ToneColor::secondary : ToneColor::primary, 1);
    // Forces the header to be built again even if the arrangement stays the same, as the open
    // button may just have been shown or hidden.
    m_headerArranged = false;
    arrangeHeader(width());
}

void EditorReferencePane::resizeEvent(QResizeEvent *event)
{
    SurfaceFrame::resizeEvent(event);
    arrangeHeader(event->size().width());
}

void EditorReferencePane::arrangeHeader(int width)
{
    // The icon-only width of the buttons decides, as the one-row header shows them so.
    int iconButtons = 0;
    int shown = 0;
    for (QToolButton *button : {m_open, m_clear}) {
        // isHidden() reports an explicit hide, so the count is also right before the pane itself
        // is on screen, when isVisible() would be false for both buttons.
        if (button->isHidden())
            continue;
        // An icon of 16 plus 8 gives 24, which is also the minimum. Both buttons with one gap of 6
        // need 54; the clear button alone needs 24 and no gap.
        iconButtons += qMax(button->iconSize().width() + 8, 24);
        ++shown;
    }
    iconButtons += kButtonSpacing * qMax(0, shown - 1);
    const bool stacked = !headerFitsOneRow(m_headerTitle->sizeHint().width(), iconButtons, width);
    // A resize that does not cross the limit ends here, so dragging the pane's edge does not
    // rebuild the header at each step.
    if (m_headerArranged && stacked == m_headerStacked)
        return;
    m_headerArranged = true;
    m_headerStacked = stacked;
    // Stacked buttons have a row to themselves and show their titles; beside the header title they
    // are reduced to icons.
    setEditorButtonLabel(m_open, QStringLiteral("打开"), QStringLiteral("arrow.up.forward.square"), stacked);
    setEditorButtonLabel(m_clear, QStringLiteral("清除"), QStringLiteral("xmark.circle"), stacked);
    // A widget holds one layout at a time, so the old one must go before a new box is created on
    // the header. The title and button widgets are children of the header and survive this.
    delete m_header->layout();
    QBoxLayout *box = nullptr;
    if (stacked) {
        box = new QVBoxLayout(m_header);
        box->setSpacing(kButtonSpacing);
        box->addWidget(m_headerTitle, 0, Qt::AlignLeft);
        box->addWidget(m_buttons, 0, Qt::AlignLeft);
    } else {
        box = new QHBoxLayout(m_header);
        box->setSpacing(kHeaderSpacing);
        box->addWidget(m_headerTitle, 0, Qt::AlignVCenter);
        box->addStretch(1);
        box->addWidget(m_buttons, 0, Qt::AlignVCenter);
    }
    box->setContentsMargins(kHeaderHorizontalPadding, 9, kHeaderHorizontalPadding, 9);
}
