#pragma once

// Widget tests only (header-only: the support library links no widgets).
//
// The texts of a window's visible labels and buttons that a writer cannot
// read whole: a label whose one line is wider than its contents, a wrapped
// label shorter than its lines, a text the code elided ("…"), a button
// narrower than its text and icon, or a widget only partly inside the
// parents and scroll areas that show it. A widget scrolled wholly out of
// sight is not cut; `fullyShown` tells whether one lies wholly in sight,
// for the widgets a test expects to see.

#include <QAbstractButton>
#include <QLabel>
#include <QRegion>
#include <QStyle>
#include <QString>
#include <QStringList>
#include <QTextDocument>
#include <QToolButton>
#include <QWidget>

namespace ClippedText {

// `area` (widget coordinates) lies wholly inside what the widget's parents
// show of it.
inline bool fullyShown(const QWidget *widget, const QRect &area)
{
    return widget->isVisible() && (QRegion(area) - widget->visibleRegion()).isEmpty();
}

// Part of `area` is in sight and part of it is not.
inline bool partlyShown(const QWidget *widget, const QRect &area)
{
    return widget->visibleRegion().intersects(area) && !fullyShown(widget, area);
}

// Where a label's text lies: the line as wide as its text, placed by the
// label's alignment; a wrapped or rich label's whole contents.
inline QRect labelTextRect(const QLabel *label)
{
    const QRect room = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(),
                                                      -label->margin());
    if (label->wordWrap() || label->textFormat() == Qt::RichText ||
        (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text())))
        return room;
    const QSize line(label->fontMetrics().horizontalAdvance(label->text()), label->fontMetrics().height());
    return QStyle::alignedRect(label->layoutDirection(), label->alignment(), line.boundedTo(room.size()), room);
}

// The widget's text lies wholly in sight: a label's text rectangle, any
// other widget whole.
inline bool fullyShown(const QWidget *widget)
{
    if (const auto *label = qobject_cast<const QLabel *>(widget))
        return fullyShown(widget, labelTextRect(label));
    return fullyShown(widget, widget->rect());
}

inline QString describe(const QWidget *widget, const QString &text, const char *why)
{
    const QString name = widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                                        : widget->objectName();
    return name + QStringLiteral(" «") + text + QStringLiteral("» ") + QString::fromLatin1(why);
}

inline QString labelProblem(const QLabel *label)
{
    const QString text = label->text();
    if (text.isEmpty() || !label->pixmap().isNull())
        return {};
    if (text.endsWith(QChar(0x2026)))
        return describe(label, text, "elided");
    if (partlyShown(label, labelTextRect(label)))
        return describe(label, text, "partly out of sight");
    const QRect room = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(),
                                                      -label->margin());
    const bool rich = label->textFormat() == Qt::RichText ||
                      (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    if (label->wordWrap()) {
        if (label->heightForWidth(label->width()) > label->height() + 1)
            return describe(label, text, "wrapped lines taller than the label");
        return {};
    }
    if (rich) {
        QTextDocument document;
        document.setDefaultFont(label->font());
        document.setDocumentMargin(0);
        document.setHtml(text);
        if (document.idealWidth() > room.width() + 1)
            return describe(label, text, "wider than the label");
        return {};
    }
    if (label->fontMetrics().horizontalAdvance(text) > room.width() + 1)
        return describe(label, text, "wider than the label");
    if (label->fontMetrics().height() > room.height() + 1)
        return describe(label, text, "lower than its font");
    return {};
}

inline QString buttonProblem(const QAbstractButton *button)
{
    const QString text = button->text();
    if (text.isEmpty())
        return {};
    if (const auto *tool = qobject_cast<const QToolButton *>(button);
        tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly)
        return {};
    if (text.endsWith(QChar(0x2026)))
        return describe(button, text, "elided");
    if (partlyShown(button, button->rect()))
        return describe(button, text, "partly out of sight");
    if (button->sizeHint().width() > button->width() + 1)
        return describe(button, text, "narrower than its text");
    return {};
}

// Every visible label and button of `root` (itself included) that is cut.
inline QStringList clippedTexts(QWidget *root)
{
    QStringList found;
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    widgets.prepend(root);
    for (QWidget *widget : std::as_const(widgets)) {
        if (!widget->isVisible())
            continue;
        QString problem;
        if (const auto *label = qobject_cast<const QLabel *>(widget))
            problem = labelProblem(label);
        else if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
            problem = buttonProblem(button);
        if (!problem.isEmpty())
            found.append(problem);
    }
    return found;
}

} // namespace ClippedText
