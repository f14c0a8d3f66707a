/*
 * Makes and updates the labels, buttons and rows that several cards share. The makers give a
 * widget its object name and style and hand it to the given parent. The setters compare the new
 * value with what the label already holds, in its text or its dynamic properties, and skip the
 * work when nothing changed, so a card can call them on every refresh. The widgets themselves hold
 * all the state.
 */
#include "ai/chat/views/AssistantCardParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QToolButton>

#include "ai/chat/views/AssistantLineLimitedLabel.h"
#include "ai/chat/views/AssistantStyle.h"

namespace AssistantCardParts {

AssistantLineLimitedLabel *limitedLabel(int lines, const QString &name, ToneColor tone, int sizeStep, bool semibold,
                                        QWidget *parent)
{
    auto *label = new AssistantLineLimitedLabel(lines, parent);
    label->setObjectName(name);
    styleText(label, tone, sizeStep, semibold);
    return label;
}

QLabel *wordLabel(const QString &name, QWidget *parent)
{
    QLabel *label = AssistantStyle::plainLabel(parent, name);
    styleText(label, ToneColor::secondary, kCaption2, true);
    // Fixed in width so that the word keeps its full size while a neighbouring title stretches or
    // shrinks.
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    return label;
}

void setSymbol(QLabel *label, const QString &symbol, ToneColor tone, int size)
{
    // The size is not compared, so a call that changes only the size keeps the old pixmap.
    if (label->property("symbol").toString() == symbol && label->property("tone").toInt() == int(tone))
        return;
    label->setProperty("symbol", symbol);
    label->setProperty("tone", int(tone));
    // The glyph is drawn 4 smaller than the given size: 16 asks for a pixmap of 12 by 12.
    label->setPixmap(symbolIcon(symbol, toneColor(tone)).pixmap(size - 4, size - 4));
}

void setTinted(QLabel *label, const QString &text, AssistantTint tint)
{
    if (label->text() != text)
        label->setText(text);
    // An unset property reads as 0, so without the validity test a first call with the tint of
    // value 0 would leave the label unstyled.
    if (label->property("tint").toInt() != int(tint) || !label->property("tint").isValid()) {
        styleText(label, AssistantStyle::tone(tint), kCaption2, true);
        label->setProperty("tint", int(tint));
    }
}

void setLimited(AssistantLineLimitedLabel *label, const QString &text)
{
    if (label->text() == text)
        return;
    label->setText(text);
    label->setToolTip(text);
    // A new text may need another number of lines, so the layout has to ask for the size again.
    label->updateGeometry();
}

void clearLayout(QLayout *layout)
{
    // takeAt passes ownership to the caller and returns null once the layout is empty. A spacer
    // has no widget, and deleting null is harmless. Widgets are deleted at once, so do not call
    // this from a signal of one of them; those inside a nested layout stay with their parent
    // widget.
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

QToolButton *smallButton(const QString &name, const QString &symbol, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setProperty("symbol", symbol);
    button->setIcon(symbolIcon(symbol, toneColor(ToneColor::secondary)));
    button->setIconSize(QSize(12, 12));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    QFont font = button->font();
    // pointSizeF is -1 for a font sized in pixels; 10 then stands in, which gives 8.
    const qreal base = font.pointSizeF() > 0 ? font.pointSizeF() : 10;
    font.setPointSizeF(base - 2);
    font.setWeight(QFont::DemiBold);
    button->setFont(font);
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, toneColor(ToneColor::secondary));
    button->setPalette(palette);
    return button;
}

// The header row of both cards: a symbol and a one-line title, at least 8
// apart from a trailing word.
QHBoxLayout *headerRow(QLabel *icon, QWidget *title, QWidget *word)
{
    // Made without a parent, so the caller must add the row to a layout or widget, which then owns
    // it.
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto *label = new QHBoxLayout;
    label->setSpacing(4);
    label->addWidget(icon, 0, Qt::AlignTop);
    label->addWidget(title, 1);
    row->addLayout(label, 1);
    row->addSpacing(8);
    row->addWidget(word, 0, Qt::AlignTop);
    return row;
}

} // namespace AssistantCardParts
