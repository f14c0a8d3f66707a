#pragma once

#include <optional>
#include <vector>

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include "research/ResearchRecords.h"
#include "settings/NovelSettingRecords.h"

// Linking a research card to the Story Bible entries its text names, and the
// archive suggestion: which kind of setting the material most likely is.
// Local and deterministic; reads the settings it is given and changes only
// the card. Pure functions of their arguments.

// A text searched for many words without regard to letter case: folded once;
// each distinct word folded and looked for once. A long text keeps a filter
// of the pairs of units it holds, so a word with a pair the text lacks is
// ruled out without a search.
class ResearchHaystack
{
public:
    explicit ResearchHaystack(const QString &text);
    // Whether the text holds `word` (Qt's case folding on both); false for "".
    bool contains(const QString &word) const;

private:
    bool mayHold(QStringView folded) const;

    QString m_folded;
    std::vector<quint64> m_pairs; // empty for a short text
    mutable QHash<QString, bool> m_answers;
};

// One built-in keyword signal of the suggestion.
struct ResearchKeywordSignal {
    NovelSettingKind kind;
    QString label;
    QStringList keywords;
};
// The seven signals in the order they are applied: relationships, timeline,
// world, characters, foreshadows, main arcs, sub arcs.
const QList<ResearchKeywordSignal> &researchSignalKeywords();
// The rank of a kind among equal scores, lower first: relationships 0,
// timeline 1, world 2, characters 3, foreshadows 4, mainArcs 5, subArcs 6.
int researchSuggestionPriority(NovelSettingKind kind);

using ResearchSuggestionScores = QMap<NovelSettingKind, int>;
using ResearchSuggestionReasons = QMap<NovelSettingKind, QStringList>;

// What one linking run found.
struct ResearchStoryBibleHits {
    QStringList titles;
    QStringList kindLabels;
    QStringList chapters;
    QStringList noteLines;
    ResearchSuggestionScores scores;
};

// Records one hit: the setting's title and kind label, the weight on its
// kind, its start and end chapters when not blank, the line.
void recordStoryBibleHit(ResearchStoryBibleHits &hits, const NovelSettingItem &setting, const QString &line,
                         int weight);
// The hits of the settings in store order, at most one a setting: a blank
// title is skipped; the title, then the kind's words (aliases, the seed
// text, participants or affected characters) are tried, the first the text
// holds wins. Relationships: both ends held weigh 10, else the title 7.
ResearchStoryBibleHits researchStoryBibleHits(const QList<NovelSettingItem> &settings, const ResearchHaystack &haystack);
// Adds `points` (none below 1) to the kind's score and the reason to its list.
void addResearchSuggestionScore(NovelSettingKind kind, int points, const QString &reason,
                                ResearchSuggestionScores &scores, ResearchSuggestionReasons &reasons);
// The signal's keywords the haystack holds (n of them) give min(2n + 1, 12)
// points and the reason "<label>：" + the first four joined by "、".
void applyResearchKeywordSignal(const ResearchKeywordSignal &signal, const ResearchHaystack &haystack,
                                ResearchSuggestionScores &scores, ResearchSuggestionReasons &reasons);

struct ResearchSettingSuggestion {
    NovelSettingKind kind;
    QString reason;
    friend bool operator==(const ResearchSettingSuggestion &, const ResearchSettingSuggestion &) = default;
};
// The archive suggestion from the hit scores, the keyword signals over the
// source, the card's title, tags and summaries and the first 9,000
// characters of `trimmedText`, and the web rule; none below 3 points.
std::optional<ResearchSettingSuggestion> researchSettingSuggestion(const ResearchItem &item,
                                                                   const QString &trimmedText,
                                                                   const std::optional<QString> &source,
                                                                   const ResearchSuggestionScores &hitScores);

// Links `item` to the settings `text` names: tags gain the hit kinds'
// labels, related settings the hit titles, related chapters the hit
// settings' chapters (each entry once); the suggestion is set or cleared;
// one "自动关联：" block of the note lines (the source first, when given)
// is appended to the notes. A blank text leaves the card as it is.
void linkResearchToStoryBible(const QList<NovelSettingItem> &settings, ResearchItem &item, const QString &text,
                              const std::optional<QString> &source);
