#pragma once

#include <QAbstractScrollArea>
#include <QLabel>
#include <QStringList>
#include <QWidget>

// The labels shown under `root` whose text does not get the room it needs
// on screen, each named by its object name and text. A label's rectangle
// is cut by every ancestor up to `root` (a scroll area's viewport ends the
// walk: past it a label is scrolled, not cut) and must keep the height its
// text needs at its width: its height for that width, else its minimum size
// hint for a label that shortens its own text, else its size hint. A plain
// one-line label must also keep its text's width. Labels that show only a
// picture, and markers held at one point, are left out. `root` must be
// shown and laid out. Widget tests only (header-only).
inline QStringList clippedLabels(const QWidget &root)
{
    QStringList clipped;
    for (QLabel *label : root.findChildren<QLabel *>()) {
        // A label held at a point carries its text for assistive technology only.
        if (!label->isVisible() || label->text().isEmpty() || label->maximumWidth() <= 1 ||
            label->maximumHeight() <= 1)
            continue;
        // The part of the label left once every ancestor cut it, in the label's own frame.
        QRect left = label->rect();
        QPoint offset;
        for (const QWidget *widget = label; widget != &root && widget->parentWidget();
             widget = widget->parentWidget()) {
            const QWidget *parent = widget->parentWidget();
            const auto *area = parent->parentWidget() ? qobject_cast<const QAbstractScrollArea *>(parent->parentWidget())
                                                      : nullptr;
            if (area && area->viewport() == parent)
                break;
            offset += widget->pos();
            left = left.intersected(parent->rect().translated(-offset));
        }
        const bool ownShortening = label->metaObject() != &QLabel::staticMetaObject;
        const int width = label->width();
        const int needed = label->hasHeightForWidth() ? label->heightForWidth(width)
                           : ownShortening             ? label->minimumSizeHint().height()
                                                       : label->sizeHint().height();
        bool cut = left.height() + 1 < needed;
        if (!ownShortening && !label->wordWrap() && !label->text().contains(u'\n')) {
            const int textWidth = label->fontMetrics().horizontalAdvance(label->text());
            cut = cut || left.width() + 1 < textWidth + label->contentsMargins().left() + label->contentsMargins().right();
        }
        if (cut)
            clipped.append(label->objectName() + QStringLiteral(" 「") + label->text() + QStringLiteral("」 ") +
                           QString::number(left.width()) + u'x' + QString::number(left.height()) +
                           QStringLiteral(" < ") + QString::number(needed));
    }
    return clipped;
}
