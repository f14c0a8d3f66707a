/*
 * Builds one Typst source from a book's chapters, and turns Typst drafts back into Markdown-like
 * text. typstBookSource drives the work: it settles which template applies, sends each chapter
 * through markdownToTypstBody, then joins template, front matter, outline and chapters in that
 * order. Chapter text is read line by line, with tables tried first because they span several
 * lines, and is escaped as it enters the markup. A Typst draft takes a detour through
 * typstSourceToMarkdownText, so both kinds of chapter share one path to the output. The functions
 * keep no state between calls.
 */
#include "typst/TypstBookSource.h"

#include <algorithm>

#include <QStringList>

#include "app/TextUnits.h"
#include "manuscript/ManuscriptBodyBlocks.h"
#include "typst/TypstTemplate.h"

namespace {

using TextUnits::trimmed;

// The cells of a table row: one "|" dropped at each end, split at every "|",
// every piece trimmed. A row without "|" is one cell.
QStringList splitMarkdownTableRow(const QString &row)
{
    // Trimmed before the pipes are dropped, so that an indented row still begins with its "|". "|
    // a | b |" gives "a" and "b"; "|| a |" gives an empty cell and "a", because only the outermost
    // pipe goes.
    const QString clean = trimmed(row);
    QStringView body(clean);
    if (body.startsWith(u'|'))
        body = body.sliced(1);
    if (body.endsWith(u'|'))
        body.chop(1);
    QStringList cells;
    for (const QStringView piece : body.split(u'|'))
        cells.append(trimmed(piece));
    return cells;
}

// An empty cell also yields false, so the caller has to count the dashes as well.
bool containsNonSeparatorCharacter(QStringView cell)
{
    for (const QChar c : cell) {
        if (c != u'-' && c != u':')
            return true;
    }
    return false;
}

bool isMarkdownTableSeparatorCell(const QString &cell)
{
    const QString t = trimmed(cell);
    // ":---:" passes and "--:" does not, having two dashes. The colons are accepted but not
    // carried further: the table gets no column alignment from them.
    return t.count(u'-') >= 3 && !containsNonSeparatorCharacter(t);
}

// Expects every row to hold exactly `columnCount` cells. Typst fills a table cell by cell from
// left to right, so a short row would pull the next row's cells up into its gap.
QString typstTableSource(const QList<QStringList> &rows, qsizetype columnCount)
{
    QStringList columns;
    for (qsizetype i = 0; i < columnCount; ++i)
        columns.append(QStringLiteral("1fr"));
    // A single column needs the trailing comma: in Typst "(1fr)" is just a length in parentheses,
    // while "(1fr,)" is an array. Three columns give "(1fr, 1fr, 1fr)".
    QString source = QStringLiteral("#table(\n  columns: (") + columns.join(QStringLiteral(", ")) +
                     (columnCount == 1 ? QStringLiteral(",") : QString()) +
                     QStringLiteral("),\n  inset: 6pt,\n  stroke: 0.4pt + gray,\n");
    for (qsizetype r = 0; r < rows.size(); ++r) {
        for (const QString &cell : rows[r]) {
            // Cells are escaped and not sent through typstInlineMarkup, so emphasis marks in a
            // cell are not turned into calls. Row 0 is the header and is set strong.
            const QString text = escapeTypstText(cell);
            source += r == 0 ? QStringLiteral("  [#strong[") + text + QStringLiteral("]],\n")
                             : QStringLiteral("  [") + text + QStringLiteral("],\n");
        }
    }
    source += u')';
    return source;
}

// The markup of one table and the index of the first line after it, where the caller goes on
// reading.
struct ParsedTable {
    QString source;
    qsizetype nextLine = 0;
};

// Tries to read a table whose header is line `i`. An empty result means that no table starts there
// and that the caller should read the line some other way; nothing has been consumed.
std::optional<ParsedTable> parseMarkdownTable(const QStringList &lines, qsizetype i)
{
    if (i + 1 >= lines.size())
        return std::nullopt;
    const QString header = trimmed(lines[i]);
    if (!header.contains(u'|'))
        return std::nullopt;
    // The line below the header decides: every one of its cells must be a separator cell. A blank
    // line splits into one empty cell, which has no dashes and so fails. The number of cells is
    // not compared with the header's.
    const QStringList separator = splitMarkdownTableRow(lines[i + 1]);
    for (const QString &cell : separator) {
        if (!isMarkdownTableSeparatorCell(cell))
            return std::nullopt;
    }
    QList<QStringList> rows{splitMarkdownTableRow(header)};
    qsizetype j = i + 2;
    // The table runs until a blank line or one without a pipe, and that line is left to the
    // caller. Further separator rows inside the table are skipped.
    for (; j < lines.size(); ++j) {
        const QString u = trimmed(lines[j]);
        if (u.isEmpty() || !u.contains(u'|'))
            break;
        const QStringList cells = splitMarkdownTableRow(u);
        const bool separatorRow = std::all_of(cells.begin(), cells.end(),
                                              [](const QString &cell) { return isMarkdownTableSeparatorCell(cell); });
        if (!separatorRow)
            rows.append(cells);
    }
    // The widest row sets the width. With a header of two cells and a row of three, the table has
    // three columns and the header gets an empty third cell.
    qsizetype columnCount = 0;
    for (const QStringList &row : std::as_const(rows))
        columnCount = std::max(columnCount, row.size());
    if (columnCount == 0)
        return std::nullopt;
    for (QStringList &row : rows) {
        while (row.size() < columnCount)
            row.append(QString());
    }
    return ParsedTable{typstTableSource(rows, columnCount), j};
}

// Expects a trimmed line, since the "#" is looked for at the very start. The level is not reported
// because the caller writes every heading at one level.
std::optional<QString> markdownHeadingText(const QString &line)
{
    if (!line.startsWith(u'#'))
        return std::nullopt;
    const QString t = trimmed(line);
    qsizetype start = 0;
    // Skips any mix of "#", "!" and spaces, so "## 雨夜" and "#! 雨夜" both give "雨夜". A line of
    // number signs alone leaves nothing and is no heading.
    while (start < t.size() && (t[start] == u'#' || t[start] == u'!' || t[start] == u' '))
        ++start;
    const QString rest = trimmed(QStringView(t).sliced(start));
    if (rest.isEmpty())
        return std::nullopt;
    return rest;
}

// "#set text(…)", "#let x = 1", "#pagebreak()": a number sign right before
// a Latin letter is how Typst code begins, never how a Markdown heading
// does; such a line is text.
bool looksLikeTypstCodeLine(const QString &line)
{
    // "#Chapter" counts as code, while "# Chapter", "#第一章" and "#1" do not.
    return line.size() >= 2 && line[0] == u'#' && line[1].unicode() < 0x80 && line[1].isLetter();
}

struct TypstHeading {
    int level = 0;
    QString text;
};

std::optional<TypstHeading> typstHeadingLine(const QString &line)
{
    const QString t = trimmed(line);
    if (!t.startsWith(u'='))
        return std::nullopt;
    qsizetype k = 0;
    while (k < t.size() && t[k] == u'=')
        ++k;
    // The run of "=" is the level: "== 雨夜" is level 2. Seven or more are no heading, and no space
    // is required after the run.
    if (k < 1 || k > 6)
        return std::nullopt;
    const QString text = trimmed(QStringView(t).sliced(k));
    if (text.isEmpty())
        return std::nullopt;
    return TypstHeading{int(k), text};
}

// A line's text with its emphasis as Typst's strong and emph and every other
// character as written. A call's content block is followed by text that
// would continue it ("(" calls the result again, "." reads a field): such a
// character is escaped.
QString typstInlineMarkup(QStringView text)
{
    // Text without marks skips the splitting into runs and is only escaped.
    if (!holdsInlineMarks(text))
        return escapeTypstText(text.toString());
    QString out;
    // True while the last thing written is a call such as "#strong[甲]". For "**甲**(乙)" the second
    // run then becomes "\(乙)", which Typst prints instead of taking it as arguments.
    bool afterCall = false;
    for (const ManuscriptInlineRun &run : manuscriptInlineRuns(text)) {
        QString escaped = escapeTypstText(run.text);
        if (afterCall && (escaped.startsWith(u'(') || escaped.startsWith(u'.')))
            escaped.prepend(u'\\');
        if (!run.bold && !run.italic) {
            out += escaped;
            afterCall = false;
            continue;
        }
        // Emphasis is wrapped first and strong around it, so a run with both marks gives
        // "#strong[#emph[…]]".
        if (run.italic)
            escaped = QStringLiteral("#emph[") + escaped + u']';
        if (run.bold)
            escaped = QStringLiteral("#strong[") + escaped + u']';
        out += escaped;
        afterCall = true;
    }
    return out;
}

// The title page: the centred bold title, then the author when there is one.
QString titlePageText(const QString &title, const QString &author)
{
    QString text = QStringLiteral("#align(center + horizon)[\n");
    text += QStringLiteral("  #text(size: 2.2em, weight: \"bold\")[") + escapeTypstText(title) + QStringLiteral("]\n");
    text += QStringLiteral("  \n");
    if (!author.isEmpty()) {
        text += QStringLiteral("  #v(1.2em)\n");
        text += QStringLiteral("  #text(size: 1.1em)[") + escapeTypstText(author) + QStringLiteral("]\n");
    }
    text += QStringLiteral("]\n#pagebreak()\n");
    return text;
}

} // namespace

bool looksLikeTypstSource(const QString &text)
{
    // The first three are searched for anywhere in the text, the "=" only at its first non-blank
    // character. A later line beginning with "=" does not make the text Typst by itself.
    return text.contains(kManagedTemplateStartMarker) || text.contains(u"#set page(") || text.contains(u"#set text(") ||
           trimmed(text).startsWith(u'=');
}

QString markdownToTypstBody(const QString &text, const std::optional<QString> &chapterTitle, ChapterMarkup markup,
                            TypstParagraphIndent indent)
{
    // Lines starting with "@" are kept here, as `dropAtLines` is false.
    const QString markdown = markup == ChapterMarkup::typstDraft ? typstSourceToMarkdownText(text, false) : text;
    const QStringList lines = TextUnits::splitAtLineBreaks(markdown);
    // Trimmed because the heading text it is compared with is trimmed too. An empty title matches
    // no heading, since those are never empty.
    const std::optional<QString> title = chapterTitle ? std::optional<QString>(trimmed(*chapterTitle)) : std::nullopt;
    bool titleDropped = false;
    QStringList blocks;
    // The index is advanced inside the body, because a table takes several lines at once.
    for (qsizetype i = 0; i < lines.size();) {
        const QString t = trimmed(lines[i]);
        if (t.isEmpty()) {
            ++i;
            continue;
        }
        if (auto table = parseMarkdownTable(lines, i)) {
            blocks.append(table->source);
            i = table->nextLine;
            continue;
        }
        // Tested ahead of the branches for "#": the call looks like Typst code and would otherwise
        // be escaped into plain text.
        if (t == u"#scene-break()") {
            blocks.append(QStringLiteral("#scene-break()"));
        } else if (auto heading = looksLikeTypstCodeLine(t) ? std::nullopt : markdownHeadingText(t)) {
            // Compared before escaping and character for character. Only the first match is
            // dropped; a later heading with the same words stays. The others become "==" whatever
            // their number of signs, one level below the chapter's "=" from typstBookSource.
            if (title && !titleDropped && *heading == *title)
                titleDropped = true;
            else
                blocks.append(QStringLiteral("== ") + typstInlineMarkup(*heading));
        } else if (t.startsWith(u'#')) {
            // Typst-looking code or a lone "#": the writer's words.
            blocks.append(escapeTypstText(t));
        } else {
            // The line as the other writers read it.
            const std::optional<ManuscriptBodyLine> line = manuscriptBodyLine(lines[i]);
            // Read without a check, so manuscriptBodyLine has to give a value for each line that
            // reaches it; blank ones were skipped above. It gets the untrimmed line, or the
            // paragraph's own indent would be lost.
            switch (line->kind) {
            case ManuscriptBodyLine::Kind::sceneBreak:
                blocks.append(QStringLiteral("#scene-break()"));
                break;
            case ManuscriptBodyLine::Kind::quote:
                blocks.append(QStringLiteral("#quote(block: true)[") + typstInlineMarkup(line->text) + u']');
                break;
            case ManuscriptBodyLine::Kind::bulletItem:
                blocks.append(QStringLiteral("- ") + typstInlineMarkup(line->text));
                break;
            case ManuscriptBodyLine::Kind::heading:
            case ManuscriptBodyLine::Kind::paragraph:
                // An ideographic space is text to Typst, so the kept "　　"
                // indents as written.
                blocks.append(indent == TypstParagraphIndent::byChapter ? line->indent + typstInlineMarkup(line->text)
                                                                        : typstInlineMarkup(line->text));
                break;
            }
        }
        ++i;
    }
    // A blank line ends a paragraph in Typst, so neighbouring lines of the chapter come out as
    // separate paragraphs.
    return blocks.join(QStringLiteral("\n\n"));
}

QString typstSourceToMarkdownText(const QString &text, bool dropAtLines)
{
    if (!looksLikeTypstSource(text))
        return trimmed(text);
    QString source = text;
    // The managed block goes as a whole, before the line filter, so lines inside it cannot slip
    // through as chapter text.
    if (const auto range = managedTemplateRange(source))
        source.remove(range->first, range->second - range->first);
    QStringList kept;
    bool titleDropped = false;
    for (const QString &line : TextUnits::splitAtLineBreaks(source)) {
        const QString t = trimmed(line);
        if (t.isEmpty()) {
            // Blank lines stay as empty ones, which keeps the paragraphs apart.
            kept.append(QString());
            continue;
        }
        if ((dropAtLines && t.startsWith(u'@')) || t.startsWith(u"//") || t.startsWith(u"#set ") ||
            t.startsWith(u"#show ") || t.startsWith(u"#let ") || t == kManagedTemplateStartMarker ||
            t == kManagedTemplateEndMarker)
            continue;
        if (const auto heading = typstHeadingLine(t)) {
            // The first level-1 heading is taken as the chapter title and dropped. After that "=
            // 乙" becomes "## 乙", raised to level 2, and "=== 丙" becomes "### 丙".
            if (heading->level == 1 && !titleDropped) {
                titleDropped = true;
                continue;
            }
            kept.append(QString(std::min(std::max(heading->level, 2), 6), u'#') + u' ' + heading->text);
            continue;
        }
        kept.append(line);
    }
    return trimmed(kept.join(u'\n'));
}

QString typstFrontMatter(const std::optional<TypstBookFrontMatter> &frontMatter, const TypstBookSettings &settings,
                         bool usesGeneratedTemplate)
{
    // Stands when there is no front matter or its title is blank. A missing author or cover
    // becomes an empty string, which the tests below read as absent.
    QString title = QStringLiteral("未命名作品");
    QString author;
    QString cover;
    if (frontMatter) {
        if (const QString given = trimmed(frontMatter->title); !given.isEmpty())
            title = given;
        author = trimmed(frontMatter->authorName.value_or(QString()));
        cover = trimmed(frontMatter->coverImagePath.value_or(QString()));
    }
    // The path sits inside a Typst string literal, so it is escaped as a string and not as text.
    const QString coverPath = u'"' + escapeTypstString(cover) + u'"';

    QString text;
    if (!usesGeneratedTemplate) {
        // The writer's own template keeps its page rules.
        if (!cover.isEmpty())
            text = QStringLiteral("#align(center + horizon)[\n  #image(") + coverPath +
                   QStringLiteral(", width: 100%)\n]\n#pagebreak()\n");
        else
            text = titlePageText(title, author);
        text += QStringLiteral("\n#counter(page).update(1)\n\n");
        return text;
    }
    if (!cover.isEmpty()) {
        // No numbering and a zero margin, so that the cover fills the page to its edges. A cover
        // takes the place of the title page: title and author are then not printed.
        text = typstPageSetRule(settings, QStringLiteral("none"), QStringLiteral("0pt")) + u'\n';
        text += QStringLiteral("#image(") + coverPath +
                QStringLiteral(", width: 100%, height: 100%, fit: \"cover\")\n#pagebreak()\n");
    } else {
        text = typstPageSetRule(settings, QStringLiteral("none")) + u'\n' + titlePageText(title, author);
    }
    // A page rule holds until the next one, so this brings back the usual margins and turns
    // numbering on. The counter is reset after it, and the outline's first page counts as 1.
    text +=
        u'\n' + typstPageSetRule(settings, QStringLiteral("\"1\"")) + QStringLiteral("\n#counter(page).update(1)\n\n");
    return text;
}

QString typstBookSource(const QList<TypstBookChapter> &chapters, const TypstBookSettings &settings,
                        const std::optional<QString> &templateCode,
                        const std::optional<TypstBookFrontMatter> &frontMatter)
{
    // Absent and blank code are treated alike. Testing this first is also what makes the later
    // uses of *templateCode valid.
    const bool usesGeneratedTemplate = !templateCode || TextUnits::isBlank(*templateCode);
    const TypstParagraphIndent indent = usesGeneratedTemplate || typstTemplateSetsIndent(*templateCode)
                                            ? TypstParagraphIndent::byTemplate
                                            : TypstParagraphIndent::byChapter;
    QStringList parts;
    parts.reserve(chapters.size());
    for (const TypstBookChapter &chapter : chapters) {
        // A Markdown chapter's own opening headings that only repeat its
        // title ("# 第1章《雨夜》", "## 第一章 雨夜") would stand in the
        // contents a second time: the other writers leave them out too.
        const QString body = chapter.markup == ChapterMarkup::markdown
                                 ? contentAfterRepeatedHeadings(chapter.title, chapter.text).toString()
                                 : chapter.text;
        // The title becomes the only level-1 heading written for the chapter. It is passed on as
        // well, so that a heading in the body repeating it is dropped.
        parts.append(QStringLiteral("= ") + escapeTypstText(chapter.title) + QStringLiteral("\n\n") +
                     markdownToTypstBody(body, chapter.title, chapter.markup, indent));
    }
    QString block =
        usesGeneratedTemplate ? managedTypstTemplate(settings) : normalizedManagedTemplate(*templateCode);
    // Joined before the template is finished, because the finished markup shows whether a scene
    // break is needed.
    const QString body = parts.join(QStringLiteral("\n\n"));
    // A writer's template without a scene break of its own would fail the
    // body's "#scene-break()": the program's stands after the block.
    if (!usesGeneratedTemplate && body.contains(u"#scene-break()") && !typstTemplateDefinesSceneBreak(block))
        block += QStringLiteral("\n\n") + typstSceneBreakDefinition();
    // The template comes first since Typst's set and show rules act only on what follows them.
    // Depth 2 lists the chapters ("=") and the headings inside them ("==").
    return block + QStringLiteral("\n\n") + typstFrontMatter(frontMatter, settings, usesGeneratedTemplate) +
           QStringLiteral("#outline(title: [目录], depth: 2)\n#pagebreak()\n") + body + u'\n';
}
