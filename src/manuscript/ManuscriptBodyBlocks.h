#pragma once

// A document's content as the DOCX, HTML, plain-text and PDF writers lay it
// out: the heading lines it opens with dropped when the document's own
// heading already names the chapter, and its lines read as the Markdown a
// chapter is written in (headings, scene breaks, quotes, list items,
// emphasis), so a format gets its own structure instead of literal marks.
// Pure; any thread.

#include <optional>

#include <QList>
#include <QString>
#include <QStringView>

// The content after the heading lines it opens with (blank lines between them
// included) that repeat `title`: a heading whose text is the title, or that
// names the same chapter number as the title (with or without its words).
QStringView contentAfterRepeatedHeadings(QStringView title, QStringView content);

struct ManuscriptBodyLine {
    enum class Kind { paragraph, heading, sceneBreak, quote, bulletItem };
    Kind kind = Kind::paragraph;
    int level = 0;  // a heading's number of "#" marks
    QString text;   // without the line's block marks; inline marks kept
    QString indent; // a paragraph's own indent (manuscriptParagraphIndent)
};

// A paragraph line's own indent, as every format and the preview keep it:
// the ideographic spaces ("　　") among the line's leading whitespace. ASCII
// spaces and tabs there are Markdown's indentation, not the book's text, and
// go with any other space.
QString manuscriptParagraphIndent(QStringView line);

// What one line is; none for a blank line. A heading is one to six "#"
// followed by its text (with or without a space between, as the HTML
// writer has always read them); a scene break is a line of three or more of
// one of "*", "-" and "_", spaces between allowed ("***", "* * *", "- - -",
// "___"), read before a list item so "* * *" is never an empty item.
std::optional<ManuscriptBodyLine> manuscriptBodyLine(QStringView line);
// Whether the line (trimmed) is a scene break as above.
bool isSceneBreakLine(QStringView line);
// How a scene break reads where a format draws no rule of its own (plain
// text, DOCX).
inline constexpr QStringView kSceneBreakText = u"* * *";

// A line's inline Markdown as runs: "**强调**" bold, "*轻声*" italic,
// "***灯***" both, nested as CommonMark nests them; "`x`" code, its marks the
// writer's text; "~~x~~" struck. An unpaired mark, or a star beside a space
// ("3 * 4"), stays as text. The one reading of a line's marks for every
// export format, each showing what it can of it.
struct ManuscriptInlineRun {
    QString text;
    bool bold = false;
    bool italic = false;
    bool code = false;
    bool struck = false;
};
QList<ManuscriptInlineRun> manuscriptInlineRuns(QStringView text);
// The same text with the inline marks taken out.
QString manuscriptPlainInlineText(QStringView text);
// Whether the text holds a character that may open an inline mark ("*", "~", "`").
bool holdsInlineMarks(QStringView text);
