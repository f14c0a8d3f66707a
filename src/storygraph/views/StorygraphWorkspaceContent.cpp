/*
 * Holds the colour, symbol and text helpers that the workspace's views share, together with the
 * base class of their contents and the factory that picks a content for a view kind. The factory
 * makes the overview itself and passes the other kinds on to the board factory; either way the
 * result is a StorygraphWorkspaceContent, so the caller can drive it through the base class.
 */
#include "storygraph/views/StorygraphWorkspaceContent.h"

#include <QTextDocument>

#include "storygraph/views/StorygraphBoardContents.h"
#include "storygraph/views/StorygraphOverviewDashboard.h"
#include "ui/DesignComponents.h"

using namespace Qt::StringLiterals;

// Pink and cyan are fixed RGB values, while the other tints go through toneColor(). The last
// return gives a value outside the enum the accent colour.
QColor storygraphTintColor(StorygraphTint tint)
{
    switch (tint) {
    case StorygraphTint::accent:
        return toneColor(ToneColor::accent);
    case StorygraphTint::blue:
        return toneColor(ToneColor::blue);
    case StorygraphTint::green:
        return toneColor(ToneColor::green);
    case StorygraphTint::pink:
        return QColor(255, 45, 85);
    case StorygraphTint::orange:
        return toneColor(ToneColor::orange);
    case StorygraphTint::red:
        return toneColor(ToneColor::red);
    case StorygraphTint::purple:
        return toneColor(ToneColor::purple);
    case StorygraphTint::cyan:
        return QColor(50, 173, 230);
    }
    return toneColor(ToneColor::accent);
}

QString storygraphKindSymbol(StorygraphNodeKind kind)
{
    switch (kind) {
    case StorygraphNodeKind::project:
        return u"book.closed"_s;
    case StorygraphNodeKind::chapter:
        return u"doc.text"_s;
    case StorygraphNodeKind::character:
        return u"person"_s;
    case StorygraphNodeKind::relationship:
        return u"link"_s;
    case StorygraphNodeKind::plot:
        return u"point.topleft.down.curvedto.point.bottomright.up"_s;
    case StorygraphNodeKind::hook:
        return u"pin"_s;
    case StorygraphNodeKind::event:
        return u"calendar"_s;
    case StorygraphNodeKind::world:
        return u"building.columns"_s;
    }
    return u"book.closed"_s;
}

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// a view kind is added.
QString storygraphViewSymbol(StorygraphViewKind kind)
{
    switch (kind) {
    case StorygraphViewKind::overview:
        return u"map"_s;
    case StorygraphViewKind::characters:
        return u"person.2"_s;
    case StorygraphViewKind::plot:
        return u"point.topleft.down.curvedto.point.bottomright.up"_s;
    case StorygraphViewKind::hooks:
        return u"pin"_s;
    case StorygraphViewKind::timeline:
        return u"calendar"_s;
    case StorygraphViewKind::world:
        return u"building.columns"_s;
    case StorygraphViewKind::chapterMatrix:
        return u"square.grid.3x3"_s;
    }
    return u"map"_s;
}

// Tool tips render text that looks like markup, so "<b>x</b>" would show as a bold x. Such text is
// converted to HTML with its tags escaped; other text passes through unchanged.
QString storygraphPlainToolTip(const QString &text)
{
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal) : text;
}

// Qt reads a single "&" in a button's text as a shortcut marker. "R&D" becomes "R&&D" and shows as
// "R&D"; escaping twice would show a doubled sign, so apply this once.
QString storygraphButtonText(const QString &text)
{
    QString escaped = text;
    return escaped.replace(u'&', u"&&"_s);
}

// The shell is kept as a reference, so it must outlive the content.
StorygraphWorkspaceContent::StorygraphWorkspaceContent(StorygraphViewKind kind, StorygraphWorkspaceView &shell,
                                                       QWidget *parent)
    : QWidget(parent)
    , m_kind(kind)
    , m_shell(shell)
{}

StorygraphWorkspaceContent *makeStorygraphWorkspaceContent(StorygraphViewKind kind, StorygraphWorkspaceView &shell,
                                                           QWidget *parent)
{
    // The board kinds are listed so that a new kind has to be assigned on purpose; they break out
    // to the board factory below.
    switch (kind) {
    case StorygraphViewKind::overview:
        return new StorygraphOverviewDashboard(shell, parent);
    case StorygraphViewKind::characters:
    case StorygraphViewKind::plot:
    case StorygraphViewKind::hooks:
    case StorygraphViewKind::timeline:
    case StorygraphViewKind::world:
    case StorygraphViewKind::chapterMatrix:
        break;
    }
    return makeStorygraphBoardContent(kind, shell, parent);
}
