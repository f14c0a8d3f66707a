#include "ai/review/DraftPlaceholder.h"

#include <utility>

#include <QChar>

#include "app/TextUnits.h"

namespace {

// A text of the template's phrases this long is the writer's, whatever it
// carries: a placeholder is a few lines, not a chapter.
constexpr qsizetype kPlainProseCharacters = 601;

constexpr QStringView kOpeningLine = u"正文从这里开始";

// An instruction line of the chapter draft's starting template: the
// "> 本章字数/体量目标" line, "正文从这里开始。", and the novel template's
// starter body ("> 正文候选区。…").
bool isTemplateInstructionLine(QStringView line)
{
    if (line.startsWith(u'>') && (line.contains(u"体量目标") || line.contains(u"正文候选区")))
        return true;
    return line == u"正文从这里开始。" || line == kOpeningLine;
}

// A line the chapter draft's starting template writes, not the writer: the
// headings and the instruction lines.
bool isTemplateLine(QStringView line)
{
    return line.startsWith(u'#') || isTemplateInstructionLine(line);
}

// What the writer typed on the template's opening line, after it.
QStringView afterOpeningLine(QStringView line)
{
    QStringView rest = line.sliced(kOpeningLine.size());
    if (rest.startsWith(u'。') || rest.startsWith(u'：') || rest.startsWith(u':'))
        rest = rest.sliced(1);
    return TextUnits::trimmedView(rest);
}

// Calls `visit` with each line of `text` (every break character of
// isLineBreak ends one, "\r\n" counts once) until it returns false.
template <typename Visit>
void forEachDraftLine(QStringView text, Visit &&visit)
{
    qsizetype start = 0;
    while (start <= text.size()) {
        qsizetype end = start;
        while (end < text.size() && !TextUnits::isLineBreak(text[end].unicode()))
            ++end;
        const QStringView line = text.sliced(start, end - start);
        start = end + (end + 1 < text.size() && text[end] == u'\r' && text[end + 1] == u'\n' ? 2 : 1);
        if (!visit(line))
            return;
    }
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
    bool placeholder = true;
    forEachDraftLine(draftText, [&](QStringView raw) {
        QStringView line = TextUnits::trimmedView(raw);
        // The writer who typed on at the template's opening line wrote
        // what follows it.
        if (line.startsWith(kOpeningLine) && !isTemplateLine(line))
            line = afterOpeningLine(line);
        if (line.isEmpty() || isTemplateLine(line) || !holdsLetterOrDigit(line))
            return true;
        templateCharacters += TextUnits::nonWhitespaceCharacterCount(line);
        placeholder = holdsTemplatePhrase(line) && templateCharacters < kPlainProseCharacters;
        return placeholder;
    });
    return placeholder;
}

QString withoutDraftTemplateLines(const QString &draftText)
{
    QString kept;
    bool dropped = false;
    bool afterDropped = false; // the blank lines that set a dropped line apart go with it
    bool first = true;
    forEachDraftLine(draftText, [&](QStringView raw) {
        const QStringView line = TextUnits::trimmedView(raw);
        if (isTemplateInstructionLine(line)) {
            dropped = afterDropped = true;
            return true;
        }
        if (line.isEmpty() && afterDropped)
            return true;
        afterDropped = false;
        if (!std::exchange(first, false))
            kept += u'\n';
        if (line.startsWith(kOpeningLine)) {
            // The writer's words after the opening keep the line's indent.
            const QStringView rest = afterOpeningLine(line);
            kept += raw.first(raw.indexOf(kOpeningLine));
            kept += rest;
            dropped = true;
        } else {
            kept += raw;
        }
        return true;
    });
    return dropped ? TextUnits::trimmedView(kept).toString() : draftText;
}
