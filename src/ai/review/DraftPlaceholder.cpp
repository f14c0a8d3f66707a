#include "ai/review/DraftPlaceholder.h"

#include <QStringList>

#include "app/TextUnits.h"

namespace {

// A line the chapter draft's starting template writes, not the writer.
bool isTemplateLine(const QString &line)
{
    if (line.startsWith(u'#'))
        return true;
    if (line.startsWith(u'>') && line.contains(u"体量目标"))
        return true;
    return line == u"正文从这里开始。" || line == u"正文从这里开始";
}

} // namespace

bool isPlaceholderChapterDraft(const QString &draftText)
{
    QStringList written;
    for (const QString &rawLine : TextUnits::splitAtLineBreaks(draftText)) {
        const QString line = TextUnits::trimmed(rawLine);
        if (!line.isEmpty() && !isTemplateLine(line))
            written.append(line);
    }
    const QString text = written.join(u'\n');
    if (text.isEmpty())
        return true;
    const qsizetype count = TextUnits::nonWhitespaceCharacterCount(text);
    if (count < 121)
        return true;
    if (count >= 601)
        return false;
    for (const char16_t *phrase : {u"正文从这里开始", u"总纲未写明本章字数", u"体量目标", u"请根据卷级目标", u"当前正文为空"}) {
        if (text.contains(QStringView(phrase), Qt::CaseInsensitive))
            return true;
    }
    return false;
}
