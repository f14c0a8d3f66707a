#pragma once

// The one place where a view kind of the Storygraph workspace gets its
// content: makeStorygraphWorkspaceContent. Each kind's content is a
// StorygraphWorkspaceContent that the shell builds when the kind is picked
// (the old one is deleted later), stretches over its main area and hands
// every finished frame and zoom change; it scrolls itself. The boards'
// kinds are made by makeStorygraphBoardContent (StorygraphBoardContents.h).

#include <QColor>
#include <QString>
#include <QWidget>

#include "storygraph/StorygraphWorkspaceData.h"

class StorygraphWorkspaceView;

// The colours and symbols of the workspace.
QColor storygraphTintColor(StorygraphTint tint);
inline QColor storygraphKindColor(StorygraphNodeKind kind)
{
    return storygraphTintColor(storygraphKindTint(kind));
}
QString storygraphKindSymbol(StorygraphNodeKind kind);
QString storygraphViewSymbol(StorygraphViewKind kind);
// A tool tip of vault text: shown as the text itself, never as markup.
QString storygraphPlainToolTip(const QString &text);
// A button's text from vault text: "&" shows as itself.
QString storygraphButtonText(const QString &text);

class StorygraphWorkspaceContent : public QWidget
{
    Q_OBJECT

public:
    StorygraphWorkspaceContent(StorygraphViewKind kind, StorygraphWorkspaceView &shell, QWidget *parent);
    StorygraphViewKind kind() const { return m_kind; }
    StorygraphWorkspaceView &shell() const { return m_shell; }
    // A finished frame (also the one at hand when the content is made).
    virtual void showFrame(const StorygraphWorkspaceFrame &frame) { Q_UNUSED(frame); }
    // The display zoom (storygraphDisplayZoom of the view state's).
    virtual void setZoom(double zoom) { Q_UNUSED(zoom); }

private:
    StorygraphViewKind m_kind;
    StorygraphWorkspaceView &m_shell;
};

StorygraphWorkspaceContent *makeStorygraphWorkspaceContent(StorygraphViewKind kind, StorygraphWorkspaceView &shell,
                                                           QWidget *parent);
