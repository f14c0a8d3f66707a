/*
 * Turns Markdown into a list of HTML blocks, line by line, while a Converter collects paragraph
 * lines, list items and code lines until something ends them. A line is tried as fence, code,
 * table, blank, heading, rule, quote, bullet, numbered item and at last paragraph, so the earlier
 * test wins. Text outside code blocks goes through the inline chain, which escapes it before
 * adding tags; code lines are only escaped. Link targets are swapped for marks ahead of the
 * emphasis rules and put back as the last step, through a target list that belongs to one line.
 */
#include "editor/MarkdownHTML.h"

#include <optional>
#include <unicode/uchar.h>

#include <QRegularExpression>

#include "app/MarkdownTable.h"
#include "app/TextUnits.h"
#include "manuscript/ManuscriptBodyBlocks.h"

namespace {

// "Spaces" are TextUnits::isSpace: the Unicode space separators and the tab.
using TextUnits::trimmedOfSpaces;

// The ampersand has to go first, or the ampersands of the entities made by the other steps would
// be escaped again. The double quote is covered because link targets end up inside an attribute;
// the single quote is left alone, so attributes built from this text must use double quotes.
QString escapeHTML(const QString &text)
{
    if (!text.contains(u'&') && !text.contains(u'<') && !text.contains(u'>') && !text.contains(u'"'))
        return text;
    QString escaped = text;
    escaped.replace(u'&', QStringLiteral("&amp;"));
    escaped.replace(u'<', QStringLiteral("&lt;"));
    escaped.replace(u'>', QStringLiteral("&gt;"));
    escaped.replace(u'"', QStringLiteral("&quot;"));
    return escaped;
}

// A link target the preview may keep: no scheme (a relative target), or
// http, https, mailto. Browsers drop tabs and line breaks inside a URL and
// leading controls and spaces before it, so the scheme is read the same way.
bool isAllowedLinkTarget(QStringView target)
{
    // With the tab dropped, "java", tab, "script:x" reads as the scheme "javascript" and is
    // refused.
    QString cleaned;
    cleaned.reserve(target.size());
    for (const QChar c : target) {
        if (c != u'\t' && c != u'\n' && c != u'\r')
            cleaned += c;
    }
    qsizetype start = 0;
    while (start < cleaned.size() && cleaned[start].unicode() <= 0x20)
        ++start;
    qsizetype end = start;
    auto isSchemeLetter = [](QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
    // Without a leading letter there is no scheme, so "/a", "#top" and an empty target count as
    // relative.
    if (end >= cleaned.size() || !isSchemeLetter(cleaned[end]))
        return true;
    while (end < cleaned.size() && (isSchemeLetter(cleaned[end]) || (cleaned[end] >= u'0' && cleaned[end] <= u'9') ||
                                    cleaned[end] == u'+' || cleaned[end] == u'-' || cleaned[end] == u'.'))
        ++end;
    if (end >= cleaned.size() || cleaned[end] != u':')
        return true;
    const QString scheme = cleaned.sliced(start, end - start).toLower();
    return scheme == u"http" || scheme == u"https" || scheme == u"mailto";
}

// Capture 1 is the label, capture 2 the target, which ends at the first ")". setAsideLinkTargets
// and replaceLinks must share this pattern, as the second has to find again the links whose
// targets the first swapped. A mark is never empty and holds no ")", so the swap does not break
// the match.
const QRegularExpression &linkPattern()
{
    static const QRegularExpression link(QStringLiteral("\\[([^\\]]+)\\]\\(([^)]+)\\)"));
    return link;
}

// Link targets are taken out before the emphasis rules run and put back as
// they stood: "a_b_c" in a URL is never emphasis. Each target is replaced by
// a private-use mark and its number; a line that holds such a mark already
// keeps its targets in place.
constexpr char16_t kTargetOpen = u'\uE000';
constexpr char16_t kTargetClose = u'\uE001';

// Only the target is swapped: "[a](x_y)" keeps its brackets and label, gets mark number 0 between
// the parentheses, and "x_y" becomes targets[0]. The label stays in the text so that the emphasis
// rules still reach it.
QString setAsideLinkTargets(const QString &text, QStringList &targets)
{
    // Marks already in the text could not be told from those made here. The list stays empty, and
    // restoreLinkTargets then returns the text untouched.
    if (text.contains(QChar(kTargetOpen)) || text.contains(QChar(kTargetClose)))
        return text;
    QString result;
    qsizetype last = 0;
    QRegularExpressionMatchIterator matches = linkPattern().globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        result += QStringView(text).sliced(last, match.capturedStart(2) - last);
        result += QChar(kTargetOpen) + QString::number(targets.size()) + QChar(kTargetClose);
        targets.append(match.captured(2));
        last = match.capturedEnd(2);
    }
    // A match ends past position 0, so 0 means that nothing matched.
    if (last == 0)
        return text;
    result += QStringView(text).sliced(last);
    return result;
}

// Serves two callers: replaceLinks passes one captured target to learn its real scheme, and
// markdownInlineHTML passes the finished line.
QString restoreLinkTargets(const QString &text, const QStringList &targets)
{
    if (targets.isEmpty())
        return text;
    static const QRegularExpression mark(QStringLiteral("\uE000([0-9]+)\uE001"));
    QString result;
    qsizetype last = 0;
    QRegularExpressionMatchIterator matches = mark.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        const qsizetype index = match.capturedView(1).toLongLong();
        result += QStringView(text).sliced(last, match.capturedStart(0) - last);
        // A number beyond the list keeps its mark as text instead of reading out of range.
        result += index < targets.size() ? targets.at(index) : match.captured(0);
        last = match.capturedEnd(0);
    }
    result += QStringView(text).sliced(last);
    return result;
}

// Runs after the emphasis rules, so a label may already hold tags and is copied as it stands. What
// goes into the attribute is still the mark, which the caller restores later.
QString replaceLinks(const QString &text, const QStringList &targets)
{
    const QRegularExpression &link = linkPattern();
    QString result;
    qsizetype last = 0;
    QRegularExpressionMatchIterator matches = link.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        result += QStringView(text).sliced(last, match.capturedStart(0) - last);
        // The test needs the restored target: a mark does not begin with a letter, so it would
        // pass as relative whatever it stands for.
        if (isAllowedLinkTarget(restoreLinkTargets(match.captured(2), targets)))
            result += QStringLiteral("<a href=\"") + match.capturedView(2) + QStringLiteral("\">") +
                      match.capturedView(1) + QStringLiteral("</a>");
        else
            result += match.capturedView(1);
        last = match.capturedEnd(0);
    }
    if (last == 0)
        return text;
    result += QStringView(text).sliced(last);
    return result;
}

// Expects a trimmed line. "## Title" gives level 2; "#tag" lacks the whitespace and seven marks
// exceed the range, so neither is a heading. A lone "##" has no content and ends up as paragraph
// text.
std::optional<QString> headingHTML(const QString &line)
{
    qsizetype n = 0;
    while (n < line.size() && line[n] == u'#')
        ++n;
    if (n < 1 || n > 6)
        return std::nullopt;
    if (n < line.size() && !TextUnits::isWhitespace(line[n].unicode()))
        return std::nullopt;
    const QString content = trimmedOfSpaces(QStringView(line).sliced(n));
    if (content.isEmpty())
        return std::nullopt;
    const QString level = QString::number(n);
    return QStringLiteral("<h") + level + u'>' + markdownInlineHTML(content) + QStringLiteral("</h") + level + u'>';
}

// Every quoted line is a block of its own, so two in a row give two quotes. A bare ">" gives an
// empty one.
std::optional<QString> blockquoteHTML(const QString &line)
{
    if (!line.startsWith(u'>'))
        return std::nullopt;
    return QStringLiteral("<blockquote><p>") + markdownInlineHTML(trimmedOfSpaces(QStringView(line).sliced(1))) +
           QStringLiteral("</p></blockquote>");
}

// Returns the inner HTML alone; flushList adds the item tags. The space after the marker keeps a
// line that opens with "**bold**" a paragraph. The caller trims the line, so "- " arrives as "-"
// and is no item.
std::optional<QString> bulletItemHTML(const QString &line)
{
    if (line.size() < 2 || !(line[0] == u'-' || line[0] == u'*' || line[0] == u'+') || line[1] != u' ')
        return std::nullopt;
    return markdownInlineHTML(trimmedOfSpaces(QStringView(line).sliced(2)));
}

// Any script's digits, full-width digits, circled numbers and CJK numerals.
bool allHaveNumericType(QStringView text)
{
    // Decoding to code points lets a digit stored as a surrogate pair be tested as one character.
    // Empty text yields true, which is why the caller rules it out beforehand.
    for (const char32_t c : text.toUcs4()) {
        if (u_getIntPropertyValue(UChar32(c), UCHAR_NUMERIC_TYPE) == U_NT_NONE)
            return false;
    }
    return true;
}

// "12. text" passes, "3.14" fails because no whitespace follows the point, and "Mr. X" fails on
// its letters. The number itself is dropped: flushList writes no start value, so a list that
// begins with "5." is shown from 1.
std::optional<QString> numberedItemHTML(const QString &line)
{
    qsizetype delimiter = 0;
    while (delimiter < line.size() && line[delimiter] != u'.' && line[delimiter] != u')')
        ++delimiter;
    if (delimiter == line.size() || delimiter == 0)
        return std::nullopt;
    if (!allHaveNumericType(QStringView(line).first(delimiter)))
        return std::nullopt;
    if (delimiter + 1 >= line.size() || !TextUnits::isWhitespace(line[delimiter + 1].unicode()))
        return std::nullopt;
    const QString content = trimmedOfSpaces(QStringView(line).sliced(delimiter + 1));
    if (content.isEmpty())
        return std::nullopt;
    return markdownInlineHTML(content);
}

// One colon at most comes off each end and a dash must remain: ":-:" passes, ":" and "::" do not.
// The colons have no effect on the output, since tableHTML skips the separator row.
bool isTableSeparatorCell(const QString &cell)
{
    const QString trimmed = TextUnits::trimmed(cell);
    QStringView view(trimmed);
    if (view.startsWith(u':'))
        view = view.sliced(1);
    if (view.endsWith(u':'))
        view.chop(1);
    if (view.isEmpty())
        return false;
    for (const QChar c : view) {
        if (c != u'-')
            return false;
    }
    return true;
}

// The bar test spares ordinary prose the splitting into cells. The caller asks this before it
// tries headings and lists, so "- a | b" becomes a header row when a matching separator follows.
bool isTableStart(const QStringList &lines, qsizetype i)
{
    if (i + 1 >= lines.size())
        return false;
    if (!trimmedOfSpaces(lines[i]).contains(u'|') || !trimmedOfSpaces(lines[i + 1]).contains(u'|'))
        return false;
    const QStringList header = markdownTableRowCells(lines[i]);
    const QStringList separator = markdownTableRowCells(lines[i + 1]);
    if (header.size() < 2 || separator.size() != header.size())
        return false;
    return std::all_of(separator.begin(), separator.end(), isTableSeparatorCell);
}

// Expects isTableStart to have held for start. next receives the first line that is not a row:
// with the header at 4, the separator at 5 and rows at 6 and 7 it is 8. It is at least start + 2,
// so the caller's loop moves on. Body rows keep their own cell count and are not padded to the
// header.
QString tableHTML(const QStringList &lines, qsizetype start, qsizetype &next)
{
    QString html = QStringLiteral("<table><thead><tr>");
    for (const QString &cell : markdownTableRowCells(lines[start]))
        html += QStringLiteral("<th>") + markdownInlineHTML(cell) + QStringLiteral("</th>");
    html += QStringLiteral("</tr></thead><tbody>");
    qsizetype i = start + 2;
    for (; i < lines.size(); ++i) {
        const QString trimmed = trimmedOfSpaces(lines[i]);
        if (trimmed.isEmpty() || !trimmed.contains(u'|'))
            break;
        html += QStringLiteral("<tr>");
        for (const QString &cell : markdownTableRowCells(lines[i]))
            html += QStringLiteral("<td>") + markdownInlineHTML(cell) + QStringLiteral("</td>");
        html += QStringLiteral("</tr>");
    }
    html += QStringLiteral("</tbody></table>");
    next = i;
    return html;
}

// At most one of paragraphLines, bulletItems and numberedItems is filled at a time, because
// markdownBodyHTML flushes the other kinds before it appends; otherwise blocks would come out in
// the wrong order. The item lists hold finished HTML, the other two hold raw text that is
// formatted or escaped on flushing.
struct Converter {
    QStringList blocks;
    QStringList paragraphLines;
    QStringList bulletItems;
    QStringList numberedItems;
    QStringList codeLines;
    bool inCodeBlock = false;

    void flushParagraph()
    {
        if (paragraphLines.isEmpty())
            return;
        QStringList formatted;
        formatted.reserve(paragraphLines.size());
        // Each line is formatted by itself, so a star opened on one line cannot close on the next.
        // as_const keeps the loop from detaching the shared list.
        for (const QString &line : std::as_const(paragraphLines))
            formatted.append(markdownInlineHTML(line));
        blocks.append(QStringLiteral("<p>") + formatted.join(QStringLiteral("<br>")) + QStringLiteral("</p>"));
        paragraphLines.clear();
    }

    // items is one of the two member lists and is emptied here, so the next item starts a new
    // list. An empty one writes nothing, which lets callers flush without asking.
    void flushList(QStringList &items, bool numbered)
    {
        if (items.isEmpty())
            return;
        QString html = numbered ? QStringLiteral("<ol>") : QStringLiteral("<ul>");
        for (const QString &item : std::as_const(items))
            html += QStringLiteral("<li>") + item + QStringLiteral("</li>");
        html += numbered ? QStringLiteral("</ol>") : QStringLiteral("</ul>");
        blocks.append(html);
        items.clear();
    }

    // Unlike the other flushes, this one writes a block even with no lines, because the fence
    // itself asked for one.
    void flushCodeBlock()
    {
        if (codeLines.isEmpty()) {
            blocks.append(QStringLiteral("<pre><code></code></pre>"));
            return;
        }
        QStringList escaped;
        escaped.reserve(codeLines.size());
        for (const QString &line : std::as_const(codeLines))
            escaped.append(escapeHTML(line));
        blocks.append(QStringLiteral("<pre><code>") + escaped.join(u'\n') + QStringLiteral("</code></pre>"));
        codeLines.clear();
    }

    // Leaves the code block alone; markdownBodyHTML flushes that itself.
    void endAllOpenBlocks()
    {
        flushParagraph();
        flushList(bulletItems, false);
        flushList(numberedItems, true);
    }
};

} // namespace

QString markdownInlineHTML(const QString &line)
{
    // Each rule runs only when its marker character is there at all, which
    // leaves the result as it is and keeps plain prose cheap.
    static const QRegularExpression code(QStringLiteral("`([^`]+)`"));
    // A star run opens only before a non-space and closes only after one, as
    // in CommonMark: the star of "3 * 4" is the writer's own.
    static const QRegularExpression strongStars(QStringLiteral("\\*\\*([^*\\s](?:[^*]*[^*\\s])?)\\*\\*"),
                                                QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression strongUnderscores(QStringLiteral("__([^_]+)__"));
    static const QRegularExpression emphasisStar(
        QStringLiteral("(?<!\\*)\\*([^*\\s](?:[^*]*[^*\\s])?)\\*(?!\\*)"),
        QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression emphasisUnderscore(QStringLiteral("(?<!_)_([^_]+)_(?!_)"));
    static const QRegularExpression strike(QStringLiteral("~~([^~]+)~~"));

    // Escaping must precede the rules, or their own tags would be escaped too. It leaves the
    // marker characters as they are.
    QString html = escapeHTML(line);
    QStringList targets;
    if (html.contains(u'[') && html.contains(u"]("))
        html = setAsideLinkTargets(html, targets);
    if (html.contains(u'`'))
        html.replace(code, QStringLiteral("<code>\\1</code>"));
    // Strong goes before emphasis. In "***a***" it takes the inner pairs and leaves one star on
    // each side for the emphasis rule, which refuses a star next to another. In the other order
    // emphasis would match nothing and the outer stars would stay visible.
    if (html.contains(u'*'))
        html.replace(strongStars, QStringLiteral("<strong>\\1</strong>"));
    if (html.contains(u'_'))
        html.replace(strongUnderscores, QStringLiteral("<strong>\\1</strong>"));
    if (html.contains(u'*'))
        html.replace(emphasisStar, QStringLiteral("<em>\\1</em>"));
    if (html.contains(u'_'))
        html.replace(emphasisUnderscore, QStringLiteral("<em>\\1</em>"));
    if (html.contains(u'~'))
        html.replace(strike, QStringLiteral("<del>\\1</del>"));
    if (html.contains(u'[') && html.contains(u"]("))
        html = replaceLinks(html, targets);
    // Only now, with no rule left to alter them, do the escaped targets return.
    return restoreLinkTargets(html, targets);
}

namespace {

// A paragraph line with the writer's own "　　" indent, as the exports keep
// it: the spaces and tabs that indent it are Markdown's, an ideographic
// space is the book's text.
QString paragraphLineText(const QString &line, const QString &trimmed)
{
    // trimmed has lost its ideographic spaces too, as they are space separators, so the indent has
    // to come from the untrimmed line.
    const QString indent = manuscriptParagraphIndent(line);
    return indent.isEmpty() ? trimmed : indent + trimmed;
}

} // namespace

// The loop steps its index by hand because a table takes several lines at once. Empty text splits
// into one empty line and gives no blocks.
QStringList markdownBodyHTML(const QString &text)
{
    QString normalized = text;
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QStringList lines = normalized.split(u'\n');

    Converter c;
    bool finished = false;
    for (qsizetype i = 0; i < lines.size();) {
        const QString &line = lines[i];
        const bool last = i + 1 == lines.size();
        const QString trimmed = trimmedOfSpaces(line);

        // Tested ahead of everything, so inside a block any line that starts with three backticks
        // closes it. The rest of the fence line, such as a language name, is dropped.
        if (trimmed.startsWith(u"```")) {
            c.endAllOpenBlocks();
            if (c.inCodeBlock)
                c.flushCodeBlock();
            else
                c.codeLines.clear();
            c.inCodeBlock = !c.inCodeBlock;
            // An opening fence on the very last line still yields an empty code block.
            if (last) {
                if (c.inCodeBlock)
                    c.flushCodeBlock();
                finished = true;
            }
            ++i;
            continue;
        }
        // Code keeps the untrimmed line, indentation included. A fence that is never closed takes
        // in the rest of the document, and the flush on the last line writes it out.
        if (c.inCodeBlock) {
            c.codeLines.append(line);
            if (last) {
                c.endAllOpenBlocks();
                c.flushCodeBlock();
                finished = true;
            }
            ++i;
            continue;
        }
        if (isTableStart(lines, i)) {
            c.endAllOpenBlocks();
            qsizetype next = i;
            c.blocks.append(tableHTML(lines, i, next));
            i = next;
            continue;
        }
        // line was bound before this step and still means the current one.
        ++i;
        // A blank line also splits lists: items on either side land in separate ones. The rule
        // test stands before the bullet test because "- - -" fits both; without its spaces it
        // equals "---". Exactly three characters must remain, so "----" is paragraph text.
        if (trimmed.isEmpty()) {
            c.endAllOpenBlocks();
        } else if (auto heading = headingHTML(trimmed)) {
            c.endAllOpenBlocks();
            c.blocks.append(*heading);
        } else if (const QString bare = QString(trimmed).remove(u' '); bare == u"---" || bare == u"***") {
            c.endAllOpenBlocks();
            c.blocks.append(QStringLiteral("<hr>"));
        } else if (auto quote = blockquoteHTML(trimmed)) {
            c.endAllOpenBlocks();
            c.blocks.append(*quote);
        } else if (auto bullet = bulletItemHTML(trimmed)) {
            // bulletItems is not flushed here, so bullets in a row share one list.
            c.flushParagraph();
            c.flushList(c.numberedItems, true);
            c.bulletItems.append(*bullet);
        } else if (auto numbered = numberedItemHTML(trimmed)) {
            c.flushParagraph();
            c.flushList(c.bulletItems, false);
            c.numberedItems.append(*numbered);
        } else {
            // Plain text after an item does not continue it: the list ends and a paragraph begins.
            c.flushList(c.bulletItems, false);
            c.flushList(c.numberedItems, true);
            c.paragraphLines.append(paragraphLineText(line, trimmed));
        }
    }
    if (!finished)
        c.endAllOpenBlocks();
    return c.blocks;
}
