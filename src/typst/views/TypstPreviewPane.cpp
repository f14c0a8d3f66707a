/*
 * Shows the compiled book PDF under a header with a status text and a generate button, or an empty
 * page with a detail text when there is no PDF file to show. The constructor builds both pages of
 * a stacked widget and ends by calling setPreview with empty values, so the pane starts on the
 * empty page. After that, setPreview is the entry point for new state: it compares path and
 * revision with what was last loaded and reloads on a difference. The status text is kept in full
 * beside the label, because the label holds a version cut to its width that resizeEvent has to
 * make again.
 */
#include "typst/views/TypstPreviewPane.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPdfDocument>
#include <QPainter>
#include <QPdfView>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "ui/DesignComponents.h"
#include "ui/SymbolIcons.h"
#include "ui/Theme.h"

namespace {

// Derived from the widget's own font, so captions scale with the interface font: 20 pt gives 17
// pt.
QFont captionFont(const QWidget *widget, bool semibold)
{
    QFont font = widget->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    if (semibold)
        font.setWeight(QFont::DemiBold);
    return font;
}

// QLabel draws its text in the WindowText role, so the muted placeholder colour is copied into
// that role on this widget's own palette.
void useSecondaryColour(QWidget *widget)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    widget->setPalette(palette);
}

} // namespace

TypstPreviewPane::TypstPreviewPane(QWidget *parent)
    : TypstPreviewSurface(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(18, 14, 18, 10);
    header->setSpacing(10);
    auto *titleSymbol = symbolLabel(QStringLiteral("text.book.closed"), ToneColor::secondary, 16, this);
    titleSymbol->setObjectName(QStringLiteral("titleSymbol"));
    auto *title = new QLabel(QStringLiteral("书籍预览"), this);
    title->setFont(captionFont(this, true));
    useSecondaryColour(title);
    m_status = new QLabel(this);
    m_status->setFont(captionFont(this, false));
    // With the Ignored policy the text's length does not count in the layout, so a long status
    // cannot widen the pane. The label takes the width left over by the title and the button, and
    // the text is cut to that.
    m_status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_status->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    useSecondaryColour(m_status);
    m_generate = new QPushButton(symbolIcon(QStringLiteral("play.rectangle")), QStringLiteral("生成预览"), this);
    m_generate->setProperty("symbol", QStringLiteral("play.rectangle"));
    m_generate->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(m_generate, &QPushButton::clicked, this, &TypstPreviewPane::refreshRequested);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(4);
    titleRow->addWidget(titleSymbol);
    titleRow->addWidget(title);
    header->addLayout(titleRow);
    header->addStretch(0);
    header->addWidget(m_status, 1);
    header->addWidget(m_generate);
    column->addLayout(header);

    m_content = new QStackedWidget(this);
    m_document = new QPdfDocument(this);
    m_pdfView = new QPdfView(m_content);
    m_pdfView->setPageMode(QPdfView::PageMode::MultiPage);
    m_pdfView->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    m_pdfView->setDocument(m_document);
    // The pages lie on the pane's own paper.
    m_pdfView->setFrameShape(QFrame::NoFrame);
    // An unfilled viewport lets the canvas colour from paintEvent show around the pages.
    m_pdfView->viewport()->setAutoFillBackground(false);

    auto *empty = new QWidget(m_content);
    auto *emptyColumn = new QVBoxLayout(empty);
    emptyColumn->setContentsMargins(24, 24, 24, 24);
    emptyColumn->setSpacing(10);
    emptyColumn->addStretch(1);
    auto *symbol = symbolLabel(QStringLiteral("doc.richtext"), ToneColor::secondary, 38, empty);
    symbol->setObjectName(QStringLiteral("emptySymbol"));
    symbol->setAlignment(Qt::AlignCenter);
    auto *headline = new QLabel(QStringLiteral("还没有书籍预览"), empty);
    QFont headlineFont = font();
    headlineFont.setWeight(QFont::DemiBold);
    headline->setFont(headlineFont);
    headline->setAlignment(Qt::AlignCenter);
    m_detail = new QLabel(empty);
    m_detail->setFont(captionFont(this, false));
    m_detail->setAlignment(Qt::AlignCenter);
    m_detail->setWordWrap(true);
    m_detail->setMaximumWidth(520);
    m_detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The detail can carry compiler messages; plain text keeps characters such as < and > from
    // being read as markup.
    m_detail->setTextFormat(Qt::PlainText);
    useSecondaryColour(m_detail);
    emptyColumn->addWidget(symbol, 0, Qt::AlignHCenter);
    emptyColumn->addWidget(headline);
    emptyColumn->addWidget(m_detail, 0, Qt::AlignHCenter);
    emptyColumn->addStretch(1);

    // The order of these two calls fixes the page numbers: 0 is the PDF and 1 the empty page.
    // setPreview and isShowingPDF rely on them.
    m_content->addWidget(m_pdfView);
    m_content->addWidget(empty);
    m_content->setCurrentIndex(1);
    column->addWidget(m_content, 1);
    setPreview(QString(), QString(), QString(), 0);
}

// The status and detail are updated before the PDF is looked at, so they change even when the same
// PDF stays loaded. An empty detail is replaced by the hint to press the button.
void TypstPreviewPane::setPreview(const QString &previewURL, const QString &statusText, const QString &detailText,
                                  int revision)
{
    m_statusText = statusText;
    updateStatusElision();
    m_detail->setText(detailText.isEmpty() ? QStringLiteral("点击“生成预览”生成 PDF。") : detailText);

    // Asked of the file system at every update: a PDF removed behind our
    // back gives the empty state, not an empty view.
    if (previewURL.isEmpty() || !QFileInfo(previewURL).isFile()) {
        m_content->setCurrentIndex(1);
        // Closing the document and forgetting its path makes the next call with an existing file
        // load it again, even at the same path and revision.
        if (!m_loadedURL.isEmpty()) {
            m_document->close();
            m_loadedURL.clear();
        }
        return;
    }
    // A new compile can write to the same path, so the path alone does not show a change: the same
    // file at revision 4 after revision 3 is loaded again. With both unchanged the load is skipped
    // and the view is left as it is.
    if (previewURL != m_loadedURL || revision != m_loadedRevision) {
        m_document->load(previewURL);
        m_loadedURL = previewURL;
        m_loadedRevision = revision;
        m_pdfView->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    }
    m_content->setCurrentIndex(0);
}

// Tells which page is in front, so it stays true to the last setPreview call and does not look at
// the file again.
bool TypstPreviewPane::isShowingPDF() const
{
    return m_content->currentIndex() == 0;
}

QString TypstPreviewPane::emptyStateDetail() const
{
    return m_detail->text();
}

void TypstPreviewPane::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    painter.fillRect(rect(), NORVELLEDesignTokens::canvas());
}

// The status label's width follows the pane's, so the text is cut anew from the full status.
void TypstPreviewPane::resizeEvent(QResizeEvent *event)
{
    TypstPreviewSurface::resizeEvent(event);
    updateStatusElision();
}

// Cuts from m_statusText and not from the label's present text; otherwise a text shortened in a
// narrow pane could not grow back. The middle is dropped so that the start and the end stay
// readable, and the tooltip carries the whole text.
void TypstPreviewPane::updateStatusElision()
{
    const int width = std::max(0, m_status->width());
    m_status->setText(m_status->fontMetrics().elidedText(m_statusText, Qt::ElideMiddle, width));
    m_status->setToolTip(m_statusText);
}
