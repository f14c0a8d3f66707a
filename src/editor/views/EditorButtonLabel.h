#pragma once

#include <QString>

class QAbstractButton;

// The label of the editor column's buttons: with its title shown, the symbol
// and the title; otherwise the symbol alone in a 16 × 16 frame. The title
// stays the button's accessible name either way, and stands in
// for a symbol that has no icon. The symbol name is kept in the button's
// "symbol" property, whether the title shows in "showsTitle".
void setEditorButtonLabel(QAbstractButton *button, const QString &title, const QString &symbol, bool showTitle);
