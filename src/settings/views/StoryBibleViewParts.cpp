/*
 * Builds the labels, symbol rows and buttons that the Story Bible views put together, on top of
 * the shared design components. Each function sets up its widget and returns it; placing it in a
 * layout is left to the caller.
 */
#include "settings/views/StoryBibleViewParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace storybible {

QLabel *plainLabel(const QString &text, ToneColor tone, int sizeStep, bool semibold, QWidget *parent,
                   const QString &name, bool wrap)
{
    QLabel *label = toneLabel(text, tone, sizeStep, semibold, parent, name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wrap);
    return label;
}

QWidget *withSymbol(const QString &symbol, ToneColor tone, QLabel *label, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(symbolLabel(symbol, tone, 14, row), 0, Qt::AlignTop);
    // The label usually comes with another parent; from here on the row owns it and deletes it
    // with itself.
    label->setParent(row);
    layout->addWidget(label, 1);
    return row;
}

QPushButton *symbolButton(const QString &name, const QString &title, const QString &symbol, QWidget *parent)
{
    auto *button = new QPushButton(symbolIcon(symbol), title, parent);
    button->setObjectName(name);
    // An icon does not tell which symbol it was made from, so the name is kept as a property.
    button->setProperty("symbol", symbol);
    button->setAutoDefault(false);
    return button;
}

QLabel *selectable(QLabel *label)
{
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

} // namespace storybible
