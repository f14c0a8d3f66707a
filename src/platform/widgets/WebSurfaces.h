#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include "app/SessionRecords.h"
#include "intelligence/IntelligenceRecords.h"

class AppModel;

// The surfaces of the editor column that need the web engine or the PDF
// library. They live in a module of their own, loaded the first time one is
// needed, so the program starts without those libraries; the column reaches
// them only through these interfaces.

// The writing editor for Markdown and Typst source.
class SourceEditorSurface : public QWidget
{
    Q_OBJECT

public:
    using QWidget::QWidget;
    // The list the "@" completion offers; sent again only when `signature` changed.
    virtual void setReferenceCompletions(const QList<ProjectReferenceCompletion> &completions,
                                         const QString &signature) = 0;
};

// The rendered Markdown of the open document.
class MarkdownPreviewSurface : public QWidget
{
    Q_OBJECT

public:
    using QWidget::QWidget;
    virtual void setText(const QString &text) = 0;
    virtual void setMode(MarkdownPreviewMode mode) = 0;
    virtual void setAppearanceMode(NORVELLEAppearanceMode mode) = 0;
    virtual void setShowsManualRefresh(bool shows) = 0;
};

// The book preview (the PDF of the last compile).
class TypstPreviewSurface : public QWidget
{
    Q_OBJECT

public:
    using QWidget::QWidget;
    // Every call with a changed revision or URL reloads the PDF from disk.
    virtual void setPreview(const QString &previewURL, const QString &statusText, const QString &detailText,
                            int revision) = 0;

Q_SIGNALS:
    void refreshRequested();
};

namespace WebSurfaces {

struct Makers {
    // Called once before the first surface is made (the page scheme).
    void (*prepare)();
    SourceEditorSurface *(*sourceEditor)(AppModel &model);
    MarkdownPreviewSurface *(*markdownPreview)(AppModel &model);
    TypstPreviewSurface *(*typstPreview)();
};

// Called by the module as it is loaded (or by a program linking the surfaces in).
void provide(const Makers &makers);
// The makers, loading the module the first time; null when it cannot be
// loaded (`loadError()` says why).
const Makers *makers();
QString loadError();

} // namespace WebSurfaces
