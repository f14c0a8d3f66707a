#pragma once

#include "platform/widgets/WebSurfaces.h"

class QLabel;
class QPdfDocument;
class QPdfView;
class QPushButton;
class QStackedWidget;

// The book preview: a header with the preview's status and the generate
// button, below it the PDF of the last compile or an empty state that
// carries the last error. Passive: it shows what it is given and reports the
// button (refreshRequested).
class TypstPreviewPane final : public TypstPreviewSurface
{
    Q_OBJECT

public:
    explicit TypstPreviewPane(QWidget *parent = nullptr);
    Q_DISABLE_COPY_MOVE(TypstPreviewPane)

    // Every call with a changed revision or URL reloads the PDF from disk.
    void setPreview(const QString &previewURL, const QString &statusText, const QString &detailText,
                    int revision) override;

    bool isShowingPDF() const;
    QString emptyStateDetail() const;
    QPdfDocument *document() const { return m_document; }
    QPushButton *generateButton() const { return m_generate; }
    QLabel *statusLabel() const { return m_status; }

protected:
    // The preview paper behind the whole pane, edge to edge.
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateStatusElision();

    QLabel *m_status = nullptr;
    QPushButton *m_generate = nullptr;
    QStackedWidget *m_content = nullptr;
    QPdfView *m_pdfView = nullptr;
    QPdfDocument *m_document = nullptr;
    QLabel *m_detail = nullptr;
    QString m_statusText;
    QString m_loadedURL;
    int m_loadedRevision = -1;
};
