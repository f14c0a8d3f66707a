#include "ai/review/DraftPlaceholder.h"

#include <QChar>

#include "app/TextUnits.h"

namespace {

// A text of the template's phrases this long is the writer's, whatever it
// carries: a placeholder is a few lines, not a chapter.
constexpr qsizetype kPlainProseCharacters = 601;

constexpr QStringView kOpeningLine = u"正文从这里开始";

// A line the chapter draft's starting template writes, not the writer: the
// headings, the "> 本章字数/体量目标" line, "正文从这里开始。", and the
// novel template's starter body ("> 正文候选区。…").
bool isTemplateLine(QStringView line)
{
    if (line.startsWith(u'#'))
        return true;
    if (line.startsWith(u'>') && (line.contains(u"体量目标") || line.contains(u"正文候选区")))
        return true;
    return line == u"正文从这里开始。" || line == kOpeningLine;
}

// Words of the template's instructions: a line holding one is the template's
// text left in place, not the writer's.
bool holdsTemplatePhrase(QStringView line)
{
    static constexpr QStringView kPhrases[] = {kOpeningLine, u"总纲未写明本章字数", u"体量目标", u"请根据卷级目标",
                                               u"当前正文为空"};
    for (const QStringView phrase : kPhrases) {
        if (line.contains(phrase, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// Prose holds a letter or a digit: a scene break or an ellipsis alone is no
// chapter yet.
bool holdsLetterOrDigit(QStringView line)
{
    for (qsizetype i = 0; i < line.size(); ++i) {
        char32_t ch = line[i].unicode();
        if (QChar::isHighSurrogate(ch) && i + 1 < line.size() && line[i + 1].isLowSurrogate()) {
            ch = QChar::surrogateToUcs4(line[i], line[i + 1]);
            ++i;
        }
        if (QChar::isLetterOrNumber(ch))
            return true;
    }
    return false;
}

} // namespace

bool isPlaceholderChapterDraft(const QString &draftText)
{
    // Line by line: the first line of the writer's prose decides, so a long
    // chapter is known after its first lines, without reading on.
    qsizetype templateCharacters = 0;
    const QStringView text(draftText);
    qsizetype start = 0;
    while (start <= text.size()) {
        // The line up to the next break; every break character of
        // isLineBreak ends one (none is a surrogate), "\r\n" counts once.
        qsizetype end = start;
        while (end < text.size() && !TextUnits::isLineBreak(text[end].unicode()))
            ++end;
        QStringView line = TextUnits::trimmedView(text.sliced(start, end - start));
        start = end + (end + 1 < text.size() && text[end] == u'\r' && text[end + 1] == u'\n' ? 2 : 1);
        // The writer who typed on at the template's opening line wrote
        // what follows it.
        if (line.startsWith(kOpeningLine) && !isTemplateLine(line)) {
            QStringView rest = line.sliced(kOpeningLine.size());
            if (rest.startsWith(u'。') || rest.startsWith(u'：') || rest.startsWith(u':'))
                rest = rest.sliced(1);
            line = TextUnits::trimmedView(rest);
        }
        if (line.isEmpty() || isTemplateLine(line) || !holdsLetterOrDigit(line))
            continue;
        if (!holdsTemplatePhrase(line))
            return false;
        templateCharacters += TextUnits::nonWhitespaceCharacterCount(line);
        if (templateCharacters >= kPlainProseCharacters)
            return false;
    }
    return true;
}
