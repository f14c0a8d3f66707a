/*
 * Turns book settings into Typst source text, and finds, wraps and compares the managed block in
 * existing text. Building runs through managedBlock, which normalizes the settings once and joins
 * the page, text and paragraph rules, the image helper, the scene break and the heading rule
 * between the markers. Recognition works by exact text: a block is located by its markers or by a
 * fixed older wording, and counts as generated when it equals a freshly built one. The literals
 * are therefore part of the matching, and changing one changes which stored templates are
 * recognized. Two separate escapes serve string literals and running markup.
 */
#include "typst/TypstTemplate.h"

#include <cmath>
#include <cstdio>

#include <QRegularExpression>

#include "app/TextUnits.h"

namespace {

// Templates written before the block had markers; a source that holds one
// verbatim is treated as having a managed block.
const QString &legacyTypstTemplate(int index)
{
    // Built once, on the first call. managedTemplateRange looks for these texts character for
    // character, so even a changed space would stop older sources from being recognized. If a
    // source holds several, the lowest index wins, wherever each one stands.
    static const QString templates[] = {
        QStringLiteral("#set page(paper: \"a5\", margin: 2cm, numbering: \"1\")\n"
                       "#set text(font: \"Noto Serif SC\", size: 12pt, lang: \"zh\")\n"
                       "#set par(first-line-indent: 2em, justify: true, leading: 12pt)\n"
                       "\n"
                       "#let scene-break() = {\n"
                       "  v(1em)\n"
                       "  align(center, line(length: 30%, stroke: gray))\n"
                       "  v(1em)\n"
                       "}"),
        QStringLiteral("#set page(paper: \"a5\", margin: 2cm, numbering: \"1\")\n"
                       "#set text(font: \"SimSun\", size: 11pt, lang: \"zh\")\n"
                       "#set par(first-line-indent: 2em, justify: true, leading: 0.8em)\n"
                       "\n"
                       "#let scene-break() = {\n"
                       "  v(1em)\n"
                       "  align(center, line(length: 30%, stroke: gray))\n"
                       "  v(1em)\n"
                       "}"),
        QStringLiteral("#set page(\n"
                       "  paper: \"a5\",\n"
                       "  margin: (x: 2cm, y: 2.5cm),\n"
                       "  numbering: \"1\",\n"
                       "  number-align: center,\n"
                       ")\n"
                       "\n"
                       "#set text(font: \"Noto Serif SC\", size: 12pt, lang: \"zh\")\n"
                       "#set par(\n"
                       "  first-line-indent: 2em,\n"
                       "  justify: true,\n"
                       "  leading: 12pt,\n"
                       "  spacing: 1.5em,\n"
                       ")\n"
                       "\n"
                       "#let scene-break() = {\n"
                       "  v(1em)\n"
                       "  align(center, line(length: 30%, stroke: 0.5pt + gray))\n"
                       "  v(1em)\n"
                       "}\n"
                       "\n"
                       "#show heading.where(level: 1): it => {\n"
                       "  pagebreak(weak: true)\n"
                       "  v(2em)\n"
                       "  align(center)[\n"
                       "    #text(size: 1.5em, weight: \"bold\")[#it.body]\n"
                       "  ]\n"
                       "  v(1em)\n"
                       "}"),
    };
    // The index is not checked and must be 0 to 2. The loop in managedTemplateRange repeats that
    // bound as a literal, so a template added here also needs the loop widened.
    return templates[index];
}

QString alignmentWord(TypstHorizontalAlignment alignment)
{
    switch (alignment) {
    case TypstHorizontalAlignment::left:
        return QStringLiteral("left");
    case TypstHorizontalAlignment::center:
        return QStringLiteral("center");
    case TypstHorizontalAlignment::right:
        return QStringLiteral("right");
    }
    // Reached only by a value outside the enumerators above; the switch has no default, so a
    // compiler can warn about one that is not handled.
    return QStringLiteral("center");
}

// Narrower than QChar::isDigit, which also accepts digits of other scripts, such as full-width
// ones.
bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Characters that may stand before a line's first mark without ending the "line start" state of
// the two scanning functions below.
bool isLineIndent(QChar c)
{
    return c == u' ' || c == u'\t';
}

} // namespace

QString formatTypstLength(double value, QStringView unit)
{
    // printf would write "nan" or "inf" here, which is not a Typst number.
    if (!std::isfinite(value))
        value = 0;
    // printf rounds the exact binary value and breaks exact ties to even.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    QString number = QString::fromLatin1(buffer);
    // The two printed decimals put a point behind the whole part, which stops this loop before it
    // reaches the whole number's own zeros: "100.00" becomes "100." and then "100", while "2.50"
    // becomes "2.5".
    while (number.endsWith(u'0'))
        number.chop(1);
    if (number.endsWith(u'.'))
        number.chop(1);
    // A small negative value rounds to a signed zero: -0.001 prints as "-0.00" and is cut to "-0"
    // by the steps above.
    if (number == u"-0")
        number = QStringLiteral("0");
    return number + unit;
}

QString escapeTypstString(const QString &text)
{
    QString escaped = text;
    // Backslashes go first. In the other order the backslash added before a quote would itself be
    // doubled, and the quote would then end the Typst string early.
    escaped.replace(u'\\', QStringLiteral("\\\\"));
    escaped.replace(u'"', QStringLiteral("\\\""));
    return escaped;
}

QString typstPageSetRule(const TypstBookSettings &settings, const QString &numbering,
                         const std::optional<QString> &margin)
{
    // A given margin goes in verbatim, so it must already be a valid Typst value. Otherwise
    // margins of 2 and 2.5 give "(x: 2cm, y: 2.5cm)".
    const QString marginText = margin ? *margin
                                      : QStringLiteral("(x: ") + formatTypstLength(settings.horizontalMarginCM, u"cm") +
                                            QStringLiteral(", y: ") +
                                            formatTypstLength(settings.verticalMarginCM, u"cm") + u')';
    // All four values go in with one arg() call, which fills the places in a single pass; chained
    // calls would also replace a "%2" that came in with an earlier value. The paper name is
    // lowered because Typst spells its paper names in lower case.
    return QStringLiteral("#set page(\n"
                          "  paper: \"%1\",\n"
                          "  margin: %2,\n"
                          "  fill: rgb(\"%3\"),\n"
                          "  numbering: %4,\n"
                          "  number-align: center,\n"
                          ")")
        .arg(rawValue(settings.paper).toLower(), marginText, settings.pageFillHex, numbering);
}

QString bookImageHelperSource(const TypstBookSettings &settings)
{
    // The width becomes the default of a named parameter, so a single call in the body can still
    // pass its own.
    const QString width = formatTypstLength(settings.defaultImageWidthPercent, u"%");
    if (settings.imageFolder.isEmpty())
        return QStringLiteral("#let book-image(path, width: ") + width +
               QStringLiteral(") = image(path, width: width)");
    // Folder and file name are joined by Typst when the helper is called, with the slash supplied
    // there: folder "img" and book-image("a.png") load "img/a.png". Only the folder is escaped
    // here, since the path arrives as a Typst value.
    return QStringLiteral("#let image-root = \"") + escapeTypstString(settings.imageFolder) +
           QStringLiteral("\"\n#let book-image(path, width: ") + width +
           QStringLiteral(") = image(image-root + \"/\" + path, width: width)");
}

namespace {

// How the block's paragraph rule indents: every paragraph, or (the form
// written before) Typst's default, which leaves out the paragraph after a
// heading, a quote, a list or a scene break.
enum class IndentRule { everyParagraph, afterParagraphsOnly };

QString managedBlock(const TypstBookSettings &settings, IndentRule rule)
{
    // The helpers below use what they are given as it is, so they must get this normalized copy.
    // It also makes settings that normalize alike produce the same block, which the comparison in
    // isGeneratedTypstTemplate relies on.
    const TypstBookSettings s = settings.normalized();
    const QString indent = formatTypstLength(s.firstLineIndentEM, u"em");
    QString block;
    block += kManagedTemplateStartMarker;
    block += u'\n';
    // The numbering carries its own quotes, since typstPageSetRule adds none.
    block += typstPageSetRule(s, QStringLiteral("\"1\"")) + QStringLiteral("\n\n");
    block += QStringLiteral("#set text(font: \"%1\", size: %2, lang: \"zh\")\n")
                 .arg(escapeTypstString(s.fontFamily), formatTypstLength(s.bodyFontSizePT, u"pt"));
    // For an indent of 2 the first form writes "(amount: 2em, all: true)" and the second plain
    // "2em". This value is the sole difference between the two rules.
    block += QStringLiteral("#set par(\n"
                            "  first-line-indent: %1,\n"
                            "  justify: %2,\n"
                            "  leading: %3,\n"
                            "  spacing: %4,\n"
                            ")\n\n")
                 .arg(rule == IndentRule::everyParagraph ? QStringLiteral("(amount: ") + indent +
                                                               QStringLiteral(", all: true)")
                                                         : indent,
                      s.bodyJustify ? QStringLiteral("true") : QStringLiteral("false"),
                      formatTypstLength(s.lineLeadingPT, u"pt"), formatTypstLength(s.paragraphSpacingEM, u"em"));
    block += bookImageHelperSource(s) + QStringLiteral("\n\n");
    block += typstSceneBreakDefinition() + QStringLiteral("\n\n");
    // The page break is weak, so a chapter title that already stands at the top of an empty page
    // does not leave a blank page before it.
    block += QStringLiteral("#show heading.where(level: 1): it => {\n"
                            "  pagebreak(weak: true)\n"
                            "  v(2em)\n"
                            "  align(%1)[\n"
                            "    #text(size: %2, weight: \"bold\")[#it.body]\n"
                            "  ]\n"
                            "  v(1em)\n"
                            "}\n")
                 .arg(alignmentWord(s.chapterTitleAlignment), formatTypstLength(s.chapterTitleScaleEM, u"em"));
    // No line break follows the end marker. The block thus begins and ends with marker text, and
    // trimming it in normalizedManagedTemplate leaves it unchanged.
    block += kManagedTemplateEndMarker;
    return block;
}

} // namespace

QString managedTypstTemplate(const TypstBookSettings &settings)
{
    return managedBlock(settings, IndentRule::everyParagraph);
}

bool isGeneratedTypstTemplate(const QString &code, const TypstBookSettings &settings)
{
    // Blank code has to be answered before normalizing, which would turn it into the block of the
    // default settings and so match only when `settings` are the defaults.
    if (TextUnits::isBlank(code))
        return true;
    // Normalizing first lets surrounding blank space, or the loss of both marker lines, pass
    // without making the template count as the writer's own.
    const QString block = normalizedManagedTemplate(code);
    return block == managedTypstTemplate(settings) || block == managedBlock(settings, IndentRule::afterParagraphsOnly);
}

bool typstTemplateSetsIndent(const QString &code)
{
    return code.contains(u"first-line-indent");
}

QString typstSceneBreakDefinition()
{
    // This text is also part of the managed block. If it is reworded, templates stored with the
    // former wording no longer equal the generated one and count as written by hand.
    return QStringLiteral("#let scene-break() = {\n"
                          "  v(1em)\n"
                          "  align(center, line(length: 30%, stroke: 0.5pt + gray))\n"
                          "  v(1em)\n"
                          "}");
}

bool typstTemplateDefinesSceneBreak(const QString &code)
{
    // Typst names may contain hyphens, so the lookahead rejects a longer name such as
    // "scene-break-wide", which a plain word boundary would accept.
    static const QRegularExpression definition(QStringLiteral("#let\\s+scene-break(?![\\w-])"));
    return code.contains(definition);
}

QString normalizedManagedTemplate(const QString &templateCode)
{
    const QString code = TextUnits::trimmed(templateCode);
    if (code.isEmpty())
        return managedTypstTemplate(TypstBookSettings::defaults());
    // Code that passes here comes back without a second pair of markers, so normalizing a result
    // again changes nothing.
    if (code.contains(kManagedTemplateStartMarker) && code.contains(kManagedTemplateEndMarker))
        return code;
    return kManagedTemplateStartMarker.toString() + u'\n' + code + u'\n' + kManagedTemplateEndMarker.toString();
}

QString typstChapterDraftSource(const QString &body, const QString &templateCode)
{
    // A blank template still yields a full block, and an empty body leaves just the block and its
    // two line breaks.
    return normalizedManagedTemplate(templateCode) + QStringLiteral("\n\n") + TextUnits::trimmed(body);
}

std::optional<std::pair<qsizetype, qsizetype>> managedTemplateRange(const QString &source)
{
    const qsizetype start = source.indexOf(kManagedTemplateStartMarker);
    if (start >= 0) {
        // The search starts behind the start marker, so an end marker standing earlier in the
        // source cannot produce a reversed range.
        const qsizetype end = source.indexOf(kManagedTemplateEndMarker, start + kManagedTemplateStartMarker.size());
        if (end >= 0)
            return std::pair{start, end + kManagedTemplateEndMarker.size()};
    }
    // Also reached when a start marker has no end marker after it.
    for (int i = 0; i < 3; ++i) {
        const QString &legacy = legacyTypstTemplate(i);
        if (const qsizetype at = source.indexOf(legacy); at >= 0)
            return std::pair{at, at + legacy.size()};
    }
    return std::nullopt;
}

namespace {

// True when escapeTypstText has nothing to do for the text: no special
// character, no "//", and no line that begins with a mark or a digit.
bool isPlainTypstText(QStringView text)
{
    bool lineStart = true;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // None of the characters that need escaping lies above ASCII, so here only the line state
        // matters. This keeps the scan short for Chinese text.
        if (c.unicode() >= 0x80) {
            if (TextUnits::isLineBreak(c.unicode()))
                lineStart = true;
            else
                lineStart = false;
            continue;
        }
        if (c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f') {
            lineStart = true;
            continue;
        }
        if (lineStart && isLineIndent(c))
            continue;
        // Stricter than needed: "3 days" is reported as not plain, though escapeTypstText then
        // returns it unchanged. An error in this direction costs only time; text wrongly called
        // plain would skip its escapes, so a mark added to escapeTypstText must be added here too.
        if (lineStart && (c == u'=' || c == u'-' || c == u'+' || c == u'/' || isAsciiDigit(c)))
            return false;
        lineStart = false;
        if (QStringView(u"\\#$%&*_`[]@<~").contains(c) || (c == u'/' && i + 1 < text.size() && text[i + 1] == u'/'))
            return false;
    }
    return true;
}

} // namespace

QString escapeTypstText(const QString &text)
{
    // Returning the argument shares its data instead of building a second string.
    if (isPlainTypstText(text))
        return text;
    QString escaped;
    // Leaves room for about one backslash per eight characters; the string still grows if more are
    // needed.
    escaped.reserve(text.size() + text.size() / 8 + 8);
    bool lineStart = true;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (TextUnits::isLineBreak(c.unicode())) {
            escaped += c;
            lineStart = true;
            continue;
        }
        // lineStart stays set, so a mark behind spaces or tabs is still treated as the first of
        // its line.
        if (lineStart && isLineIndent(c)) {
            escaped += c;
            continue;
        }
        if (lineStart) {
            lineStart = false;
            // What opens a heading, a list item or a term at the head of a line.
            if (c == u'=' || c == u'-' || c == u'+' || c == u'/') {
                // The continue skips the comment test below, yet "//x" at a line start still comes
                // out as "\//x": the escaped first slash no longer forms a pair with the second.
                escaped += u'\\';
                escaped += c;
                continue;
            }
            // "1. " and "12." number a list: keep the full stop a full stop.
            if (isAsciiDigit(c)) {
                qsizetype end = i;
                while (end < text.size() && isAsciiDigit(text[end]))
                    ++end;
                // "12. x" becomes "12\. x". Without a full stop after the digits, as in "12 x",
                // nothing is consumed and the first digit goes on to the ordinary branches.
                if (end < text.size() && text[end] == u'.') {
                    escaped += QStringView(text).sliced(i, end - i);
                    escaped += QStringLiteral("\\.");
                    // Stops on the full stop, which has just been written; the loop's own step
                    // then moves past it.
                    i = end;
                    continue;
                }
            }
        }
        if (c == u'\\') {
            escaped += QStringLiteral("\\\\");
        } else if (QStringView(u"#$%&*_`[]@<~").contains(c)) {
            escaped += u'\\';
            escaped += c;
        } else if (c == u'/' && i + 1 < text.size() && text[i + 1] == u'/') {
            // Only a slash with another behind it is escaped, so "a//b" gives "a\//b" and a single
            // slash, as in "a/b", stays bare.
            escaped += QStringLiteral("\\/");
        } else {
            escaped += c;
        }
    }
    return escaped;
}
