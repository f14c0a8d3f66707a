#pragma once

#include <QString>

#include "ui/DesignComponents.h"

class QLabel;
class QPushButton;
class QWidget;

// Small pieces the Story Bible's views share.
namespace storybible {

// A plain-text label (model text is never read as rich text), wrapping unless told otherwise.
QLabel *plainLabel(const QString &text, ToneColor tone, int sizeStep, bool semibold, QWidget *parent,
                   const QString &name = QString(), bool wrap = true);
// `label` after a symbol in `tone`, on one row, the symbol at the first line.
QWidget *withSymbol(const QString &symbol, ToneColor tone, QLabel *label, QWidget *parent);
// A button with a symbol before its title, never the dialog's default.
QPushButton *symbolButton(const QString &name, const QString &title, const QString &symbol, QWidget *parent);
// `label` selectable by mouse and keyboard.
QLabel *selectable(QLabel *label);

} // namespace storybible
