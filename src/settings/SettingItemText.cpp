/*
 * Converts list fields, state history and hook types to editor text and back, without shared
 * state. Both list readers cut the text with TextUnits::splitLines and drop lines that trim to
 * nothing, so an entry that is blank or holds a line feed does not survive the round trip
 * unchanged. Hook types use one table in both directions, and text outside it passes through
 * untouched.
 */
#include "settings/SettingItemText.h"

#include "app/TextUnits.h"

using namespace Qt::StringLiterals;

QString lineListText(const QStringList &entries)
{
    return entries.join(u'\n');
}

QStringList applyLineListText(QStringView text)
{
    QStringList entries;
    for (const QString &line : TextUnits::splitLines(text)) {
        QString entry = TextUnits::trimmed(line);
        if (!entry.isEmpty())
            entries.append(std::move(entry));
    }
    return entries;
}

QString stateHistoryText(const QList<NovelStateHistoryEntry> &history)
{
    QStringList lines;
    lines.reserve(history.size());
    for (const NovelStateHistoryEntry &entry : history)
        lines.append(entry.chapter + u" | "_s + entry.summary);
    return lines.join(u'\n');
}

std::optional<NovelStateHistoryEntry> parseStateHistoryLine(QStringView line)
{
    const QString trimmed = TextUnits::trimmed(line);
    if (trimmed.isEmpty())
        return std::nullopt;
    // Only the first bar separates: "3 | a | b" gives chapter "3" and summary "a | b". With no bar
    // the whole line is the chapter and the summary stays empty.
    const qsizetype bar = trimmed.indexOf(u'|');
    if (bar < 0)
        return NovelStateHistoryEntry{trimmed, QString()};
    return NovelStateHistoryEntry{TextUnits::trimmed(QStringView(trimmed).left(bar)),
                                  TextUnits::trimmed(QStringView(trimmed).mid(bar + 1))};
}

QList<NovelStateHistoryEntry> applyStateHistoryText(QStringView text)
{
    QList<NovelStateHistoryEntry> history;
    for (const QString &line : TextUnits::splitLines(text)) {
        if (std::optional<NovelStateHistoryEntry> entry = parseStateHistoryLine(line))
            history.append(std::move(*entry));
    }
    return history;
}

namespace {

struct HookType {
    const char16_t *value;
    const char16_t *label;
};
// The values of the extraction prompt's hookType line, in its order.
constexpr HookType kHookTypes[] = {
    {u"mystery", u"悬念"}, {u"threat", u"威胁"}, {u"promise", u"承诺"},
    {u"clue", u"线索"},    {u"relationship", u"关系"}, {u"power", u"力量"},
    {u"emotion", u"情感"}, {u"choice", u"抉择"},   {u"desire", u"欲望"},
};

} // namespace

QString hookTypeText(const QString &stored)
{
    // Trimmed for the comparison only: " Desire " shows as "欲望", while an unknown value comes back
    // with its spaces.
    const QString value = TextUnits::trimmed(stored);
    for (const HookType &type : kHookTypes) {
        if (value.compare(QStringView(type.value), Qt::CaseInsensitive) == 0)
            return QString::fromUtf16(type.label);
    }
    return stored;
}

QString applyHookTypeText(const QString &text)
{
    const QString typed = TextUnits::trimmed(text);
    for (const HookType &type : kHookTypes) {
        // Only labels match here. A typed "desire" is stored as typed, and hookTypeText still
        // shows it as "欲望".
        if (typed == QStringView(type.label))
            return QString::fromUtf16(type.value);
    }
    return text;
}
