#pragma once

// Small pieces the review views share: plain-text labels (model text is
// never read as markup), a symbol beside a text, and command buttons.

#include <QWidget>

#include "ui/DesignComponents.h"

class ElidedLabel;
class QPushButton;
class QToolButton;

namespace ReviewParts {

// A plain-text label; `wrap` lets it take as many lines as it needs.
QLabel *plainLabel(const QString &text, ToneColor tone, int sizeStep, bool semibold, QWidget *parent,
                   const QString &name, bool wrap = false);
// A plain-text label of at most `lines` lines, cut at the end beyond them.
ElidedLabel *limitedLabel(int lines, ToneColor tone, int sizeStep, QWidget *parent, const QString &name);
// A command button with a symbol; prominent ones are filled with the accent.
QPushButton *commandButton(const QString &title, const QString &symbol, bool prominent, QWidget *parent,
                           const QString &name);
// A bordered button that opens a menu.
QToolButton *menuButton(const QString &title, const QString &symbol, QWidget *parent, const QString &name);

} // namespace ReviewParts

// A symbol and a text in one colour; the text wraps (within `lines` lines,
// 0 for no limit) or stays on one line.
class SymbolTextLine final : public QWidget
{
    Q_OBJECT

public:
    SymbolTextLine(int sizeStep, bool semibold, int lines, QWidget *parent = nullptr);
    void setContent(const QString &symbol, const QString &text, ToneColor tone);
    QString text() const;
    QString symbol() const { return m_symbolName; }
    ToneColor tone() const { return m_tone; }
    QLabel *textLabel() const { return m_text; }

private:
    QLabel *m_symbol = nullptr;
    QLabel *m_text = nullptr;
    QString m_symbolName;
    ToneColor m_tone = ToneColor::secondary;
    int m_sizeStep = 0;
    bool m_semibold = false;
};
