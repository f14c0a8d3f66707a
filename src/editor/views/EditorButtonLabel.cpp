/*
 * Gives a button its icon, title and accessible name, and can be called again to switch the same
 * button between icon-only and titled.
 */
#include "editor/views/EditorButtonLabel.h"

#include <QAbstractButton>

#include "ui/DesignComponents.h"

void setEditorButtonLabel(QAbstractButton *button, const QString &title, const QString &symbol, bool showTitle)
{
    const QIcon icon = symbolIcon(symbol);
    button->setProperty("symbol", symbol);
    button->setProperty("showsTitle", showTitle);
    button->setIcon(icon);
    button->setIconSize(QSize(16, 16));
    button->setText(showTitle || icon.isNull() ? title : QString());
    button->setAccessibleName(title);
}
