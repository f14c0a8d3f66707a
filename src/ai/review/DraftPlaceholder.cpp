#include "ai/review/DraftPlaceholder.h"

#include "app/TextUnits.h"

namespace {

// The writer's non-whitespace characters: fewer than kProseCharacters are a
// placeholder, kPlainProseCharacters or more are prose whatever they hold.
constexpr qsizetype kProseCharacters = 121;
constexpr qsizetype kPlainProseCharacters = 601;

// A line the chapter draft's starting template writes, not the writer: the
// headings, the "> 本章字数/体量目标" line, "正文从这里开始。", and the
// novel template's starter body ("> 正文候选区。…").
bool isTemplateLine(QStringView line)
{
    if (line.startsWith(u'#'))
        return true;
    if (line.startsWith(u'>') && (line.contains(u"体量目标") || line.contains(u"正文候选区")))
        return true;
    return line == u"正文从这里开始。" || line == u"正文从这里开始";
}

} // namespace

bool isPlaceholderChapterDraft(const QString &draftText)
{
    // Counted line by line: a long chapter is known for prose after its first
    // six hundred characters, without reading on.
    static constexpr const char16_t *kPhrases[] = {u"正文从这里开始", u"总纲未写明本章字数", u"体量目标",
                                                   u"请根据卷级目标", u"当前正文为空"};
    qsizetype count = 0;
    bool phrase = false;
    const QStringView text(draftText);
    qsizetype start = 0;
    while (start <= text.size()) {
        // The line up to the next break; every break character of
        // isLineBreak ends one (none is a surrogate), "\r\n" counts once.
        qsizetype end = start;
        while (end < text.size() && !TextUnits::isLineBreak(text[end].unicode()))
            ++end;
        const QStringView line = TextUnits::trimmedView(text.sliced(start, end - start));
        start = end + (end + 1 < text.size() && text[end] == u'\r' && text[end + 1] == u'\n' ? 2 : 1);
        if (line.isEmpty() || isTemplateLine(line))
            continue;
        count += TextUnits::nonWhitespaceCharacterCount(line);
        if (count >= kPlainProseCharacters)
            return false;
        for (const char16_t *each : kPhrases) {
            if (!phrase && line.contains(QStringView(each), Qt::CaseInsensitive))
                phrase = true;
        }
    }
    return count < kProseCharacters || phrase;
}
