#pragma once

#include <functional>
#include <memory>

#include <QList>
#include <QString>
#include <QWidget>

#include "app/SessionRecords.h"

class AppModel;
struct ReferenceCompletionsPayload;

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
    // The list the "@" completion offers (none: not made yet); the page is
    // given only what it does not hold yet.
    virtual void setReferenceCompletions(std::shared_ptr<const ReferenceCompletionsPayload> completions) = 0;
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
    // Called once each, in this order, before the first surface is made: the
    // page scheme, the choice of renderer, the engine's profile (which starts
    // its processes). Each is a step of its own for start().
    QList<void (*)()> startSteps;
    SourceEditorSurface *(*sourceEditor)(AppModel &model);
    MarkdownPreviewSurface *(*markdownPreview)(AppModel &model);
    TypstPreviewSurface *(*typstPreview)();
};

// Called by the module as it is loaded (or by a program linking the surfaces in).
void provide(const Makers &makers);
// The makers, loading the module and running its start steps the first time
// (all in the caller's turn); null when it cannot be loaded (`loadError()`
// says why) or while start() loads it.
const Makers *makers();
QString loadError();

// Whether the module was loaded (or could not be) and its start steps ran:
// makers() then costs nothing.
bool isStarted();
// The same start without a long turn: the module is loaded on the pool, then
// each start step runs in a main-thread turn of its own, and `ready` runs in
// the turn after the last (at once when started already), unless `context`
// is gone by then. Calls during a start wait for it. Main thread.
void start(QObject *context, std::function<void()> ready);

} // namespace WebSurfaces
