#include "research/ResearchChapterEvidence.h"

#include <algorithm>

#include "app/NaturalOrder.h"
#include "app/TextUnits.h"

namespace {

bool anyContained(const QStringList &needles, std::initializer_list<const QString *> fields)
{
    return std::any_of(needles.cbegin(), needles.cend(), [&fields](const QString &needle) {
        return std::any_of(fields.begin(), fields.end(), [&needle](const QString *field) {
            return TextUnits::containsCaseInsensitive(*field, needle);
        });
    });
}

} // namespace

QStringList relatedSettingNames(const QList<NovelSettingItem> &relatedSettings)
{
    QStringList names;
    const auto add = [&names](const QString &name) {
        if (QString trimmed = TextUnits::trimmed(name); !trimmed.isEmpty())
            names.append(std::move(trimmed));
    };
    for (const NovelSettingItem &setting : relatedSettings) {
        add(setting.title);
        add(setting.subtitle);
        for (const QString &alias : setting.aliases)
            add(alias);
    }
    return names;
}

bool researchItemMatchesChapter(const ResearchItem &item, const QStringList &chapterTerms,
                                const QStringList &settingNames)
{
    return anyContained(chapterTerms, {&item.relatedChapter, &item.tags, &item.aiSummary}) ||
           anyContained(settingNames, {&item.relatedSettings, &item.tags, &item.aiSummary});
}

QList<ResearchItem> chapterResearchEvidence(const QList<ResearchItem> &items, const QStringList &chapterTerms,
                                            const QStringList &settingNames)
{
    QList<ResearchItem> found;
    for (const ResearchItem &item : items) {
        if (researchItemMatchesChapter(item, chapterTerms, settingNames))
            found.append(item);
    }
    NaturalOrder::sortListByDescending(found, [](const ResearchItem &item) { return item.updatedAt; });
    return found;
}
