#pragma once

// Many terms counted in one pass over a text (an Aho–Corasick automaton over
// UTF-16 units), and the one folded form both sides are compared in.
//
// A selection over a recall query looks for a few thousand terms (the words,
// neighbour pairs and runs of three of a 1,200-character editor tail) in every
// node of the hierarchy; one automaton per query reads each text once,
// whatever the number of terms.

#include <vector>

#include <QString>
#include <QStringList>
#include <QStringView>

// Lower-cased, canonically decomposed, nonspacing marks dropped: texts that
// differ only in case or diacritics fold alike. A text the fold leaves alone
// (Chinese, lower-case ASCII) comes back shared, not copied.
QString foldedForTermSearch(const QString &text);
// text.toLower(), each unit lowered through one table where its lower case
// is one unit (Qt looks every character up); a text that lowers to itself
// comes back shared.
QString loweredForTermSearch(const QString &text);

class HierarchyTermCounter
{
public:
    // The terms as they are matched (fold them first); empty ones never match.
    explicit HierarchyTermCounter(const QStringList &terms);

    qsizetype termCount() const { return qsizetype(m_termLengths.size()); }

    // The work space of one thread's counts; reused from text to text.
    class Counts
    {
    public:
        explicit Counts(const HierarchyTermCounter &counter);
        // The terms found by the last count, ascending by term index, with
        // their counts.
        const std::vector<std::pair<int, int>> &found() const { return m_found; }

    private:
        friend class HierarchyTermCounter;
        std::vector<int> m_counts;
        std::vector<qsizetype> m_next;
        std::vector<int> m_touched;
        std::vector<std::pair<int, int>> m_found;
    };

    // Counts each term's non-overlapping occurrences in `text` (each search
    // going on where that term's previous counted hit ended), at most `limit`.
    void count(QStringView text, int limit, Counts &counts) const;
    // The same counts as count(text.toLower(), …), without making that text
    // (each unit is lowered as it is read, where its lower case is one unit).
    void countLowered(QStringView text, int limit, Counts &counts) const;

private:
    struct State {
        int fail = 0;
        int output = -1; // this state or the nearest suffix state that ends a term; -1: none
        int firstChild = 0;
        int childCount = 0;
        int firstTerm = 0; // the terms ending exactly here: m_terms[firstTerm, firstTerm + termCount)
        int termCount = 0;
    };

    int step(int state, char16_t unit) const;
    template <typename Unit>
    void countUnits(QStringView text, int limit, Counts &counts, Unit unitAt) const;

    std::vector<State> m_states;
    std::vector<std::pair<char16_t, int>> m_children; // per state, sorted by unit
    std::vector<int> m_rootChildren;                  // by unit; 0: none
    std::vector<int> m_terms;
    std::vector<qsizetype> m_termLengths; // UTF-16 units
};
