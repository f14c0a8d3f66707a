#include "research/ResearchChapterEvidence.h"

#include <algorithm>
#include <vector>

#include <QSet>
#include <QStringMatcher>

#include "app/NaturalOrder.h"
#include "app/TextUnits.h"

namespace {

// Matching without case: every text is case-folded once, then compared
// exactly. The three fields a needle is looked for in are joined by a
// separator no needle holds, so one search covers them.
constexpr QChar kFieldSeparator = QChar(0x1F); // the unit separator

struct FoldedCard {
    QString chapterFields; // related chapter, tags, AI summary
    QString settingFields; // related settings, tags, AI summary
    // Every code unit of both, sorted and once: a needle with a unit that is
    // not among them cannot be found, and most are told off that way.
    std::vector<char16_t> units;

    explicit FoldedCard(const ResearchItem &item)
    {
        const QString tagsAndSummary = item.tags.toCaseFolded() + kFieldSeparator + item.aiSummary.toCaseFolded();
        const QString chapter = item.relatedChapter.toCaseFolded();
        const QString settings = item.relatedSettings.toCaseFolded();
        chapterFields = chapter + kFieldSeparator + tagsAndSummary;
        settingFields = settings + kFieldSeparator + tagsAndSummary;
        units.reserve(size_t(chapter.size() + settings.size() + tagsAndSummary.size()));
        for (const QString *text : {&chapter, &settings, &tagsAndSummary}) {
            for (const QChar unit : *text)
                units.push_back(unit.unicode());
        }
        std::sort(units.begin(), units.end());
        units.erase(std::unique(units.begin(), units.end()), units.end());
    }
    bool mayHold(const QString &needle) const
    {
        const qsizetype probe = std::min<qsizetype>(needle.size(), 3);
        for (qsizetype i = 0; i < probe; ++i) {
            if (!std::binary_search(units.cbegin(), units.cend(), needle[i].unicode()))
                return false;
        }
        return true;
    }
};

// One needle, with its matcher made once for all the cards.
struct Needle {
    QString text;
    QStringMatcher matcher;
};

// The needles case-folded, blanks and repeats dropped (a repeat finds nothing new).
QStringList foldedNeedles(const QStringList &needles)
{
    QStringList folded;
    folded.reserve(needles.size());
    QSet<QString> seen;
    for (const QString &needle : needles) {
        // A needle with the separator in it could only match across two fields.
        QString f = needle.toCaseFolded();
        if (f.isEmpty() || f.contains(kFieldSeparator) || seen.contains(f))
            continue;
        seen.insert(f);
        folded.append(std::move(f));
    }
    return folded;
}

// The needles made into matchers once for all the cards.
std::vector<Needle> matchersOf(const QStringList &needles)
{
    std::vector<Needle> matchers;
    matchers.reserve(size_t(needles.size()));
    for (const QString &needle : needles)
        matchers.push_back(Needle{needle, QStringMatcher(needle, Qt::CaseSensitive)});
    return matchers;
}

bool anyContained(const FoldedCard &card, const std::vector<Needle> &needles, const QString &fields)
{
    return std::any_of(needles.cbegin(), needles.cend(), [&](const Needle &needle) {
        return card.mayHold(needle.text) && needle.matcher.indexIn(fields) >= 0;
    });
}

bool foldedCardMatches(const FoldedCard &card, const std::vector<Needle> &terms, const std::vector<Needle> &names)
{
    return anyContained(card, terms, card.chapterFields) || anyContained(card, names, card.settingFields);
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
    return foldedCardMatches(FoldedCard(item), matchersOf(foldedNeedles(chapterTerms)),
                             matchersOf(foldedNeedles(settingNames)));
}

QList<ResearchItem> chapterResearchEvidence(const QList<ResearchItem> &items, const QStringList &chapterTerms,
                                            const QStringList &settingNames)
{
    const std::vector<Needle> terms = matchersOf(foldedNeedles(chapterTerms));
    const std::vector<Needle> names = matchersOf(foldedNeedles(settingNames));
    QList<ResearchItem> found;
    if (terms.empty() && names.empty())
        return found;
    for (const ResearchItem &item : items) {
        if (foldedCardMatches(FoldedCard(item), terms, names))
            found.append(item);
    }
    NaturalOrder::sortListByDescending(found, [](const ResearchItem &item) { return item.updatedAt; });
    return found;
}
