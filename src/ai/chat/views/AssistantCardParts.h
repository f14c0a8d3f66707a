#pragma once

// Small pieces the assistant's plan, chapter-flow and context cards share:
// labels in the caption sizes, a symbol or a word that changes its tint only
// when it changed, the small borderless buttons and the header row.

#include <QString>

#include "ai/chat/AssistantPresentation.h"
#include "ui/DesignComponents.h"

class AssistantLineLimitedLabel;
class QHBoxLayout;
class QLabel;
class QLayout;
class QToolButton;
class QWidget;

namespace AssistantCardParts {
constexpr int kCaption = 0;
constexpr int kCaption2 = -1;

AssistantLineLimitedLabel *limitedLabel(int lines, const QString &name, ToneColor tone, int sizeStep, bool semibold,
                                        QWidget *parent);
// A one-line caption2 semibold word in the secondary colour.
QLabel *wordLabel(const QString &name, QWidget *parent);
// Shows `symbol` in `tone` on a label made by symbolLabel (its "symbol" and
// "tone" properties), when either changed.
void setSymbol(QLabel *label, const QString &symbol, ToneColor tone, int size);
// A caption2 semibold word in `tint` (its "tint" property), set when changed.
void setTinted(QLabel *label, const QString &text, AssistantTint tint);
// The text (also the tooltip, for what the lines cut off), when it changed.
void setLimited(AssistantLineLimitedLabel *label, const QString &text);
void clearLayout(QLayout *layout);
// Borderless, caption2 semibold, secondary, with a symbol.
QToolButton *smallButton(const QString &name, const QString &symbol, QWidget *parent);
// A symbol and a title filling the row, at least 8 apart from a trailing word.
QHBoxLayout *headerRow(QLabel *icon, QWidget *title, QWidget *word);
} // namespace AssistantCardParts
