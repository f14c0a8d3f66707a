#include "ai/review/DraftPlaceholder.h"

#include "app/TextUnits.h"

bool isPlaceholderChapterDraft(const QString &draftText)
{
    const QString text = TextUnits::trimmed(draftText);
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
