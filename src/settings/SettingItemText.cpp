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
