/*
 * Builds a trie of the terms, flattens it into arrays of states with failure links, then walks a
 * text through it one unit at a time. Units are compared exactly, so text and terms must be in the
 * same form first; only the lowering count changes the text on its way in. After construction the
 * automaton is not modified: what changes during a count lives in a Counts made from the same
 * counter, one per thread. Two tables over all UTF-16 units are filled on first use and then
 * shared.
 */
#include "memory/HierarchyTermCounter.h"

#include <algorithm>
#include <deque>

namespace {

// One entry for every value a char16_t can take, so a unit indexes the tables with no range check.
constexpr int kUnits = 0x10000;

// Whether the fold leaves a UTF-16 unit alone: no canonical decomposition,
// no combining class, its own lower case. A text of such units is its own
// fold (Chinese text, lower-case ASCII).
const std::vector<bool> &unitsFoldLeavesAlone()
{
    static const std::vector<bool> table = [] {
        std::vector<bool> alone(kUnits, false);
        for (int unit = 0; unit < kUnits; ++unit) {
            const QChar c{char16_t(unit)};
            // A unit left false only sends its text down the slower path, while one wrongly set
            // true would leave a text unfolded. Surrogates stay false because half a pair does not
            // tell its character.
            if (c.isSurrogate() || c.combiningClass() != 0 || c.decompositionTag() == QChar::Canonical ||
                c.toLower() != c || c.category() == QChar::Mark_NonSpacing)
                continue;
            alone[size_t(unit)] = true;
        }
        return alone;
    }();
    return table;
}

// Each UTF-16 unit's lower case as QString::toLower gives it, where that is
// one unit; kNoSingleLower for the others (surrogates, İ), which no single
// unit's lower case can be.
constexpr char16_t kNoSingleLower = 0xD800;

const std::vector<char16_t> &singleUnitLowerCases()
{
    static const std::vector<char16_t> table = [] {
        std::vector<char16_t> lower(kUnits, kNoSingleLower);
        for (int unit = 0; unit < kUnits; ++unit) {
            const QChar c{char16_t(unit)};
            if (c.isSurrogate())
                continue;
            const QString lowered = QString(c).toLower();
            if (lowered.size() == 1)
                lower[size_t(unit)] = lowered.at(0).unicode();
        }
        return lower;
    }();
    return table;
}

} // namespace

QString foldedForTermSearch(const QString &text)
{
    const std::vector<bool> &table = unitsFoldLeavesAlone();
    const bool alone = std::all_of(text.cbegin(), text.cend(), [&table](QChar c) { return table[c.unicode()]; });
    if (alone)
        return text;
    // Decomposing first turns an accent into a mark of its own that the loop can drop: É becomes E
    // and U+0301, then E, then e.
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString kept;
    kept.reserve(decomposed.size());
    for (const char32_t codePoint : decomposed.toUcs4()) {
        if (QChar::category(codePoint) != QChar::Mark_NonSpacing)
            kept += QChar::fromUcs4(codePoint);
    }
    return kept.toLower();
}

QString loweredForTermSearch(const QString &text)
{
    const std::vector<char16_t> &lower = singleUnitLowerCases();
    const auto *units = reinterpret_cast<const char16_t *>(text.utf16());
    const qsizetype size = text.size();
    qsizetype first = 0; // the first unit the table changes, or cannot lower alone
    // The second test is needed for U+D800: its table entry is the marker, which equals the unit
    // itself, so equality alone would take it as unchanged.
    while (first < size && lower[units[first]] == units[first] && units[first] != kNoSingleLower)
        ++first;
    if (first == size)
        return text;
    // One such unit hands the whole text to toLower, whose result may have another length. The
    // units before `first` have passed already.
    if (std::any_of(units + first, units + size, [&lower](char16_t unit) { return lower[unit] == kNoSingleLower; }))
        return text.toLower();
    QString lowered = text;
    // The non-const data() detaches the copy, so the caller's text is not written to.
    auto *out = reinterpret_cast<char16_t *>(lowered.data());
    for (qsizetype i = first; i < size; ++i)
        out[i] = lower[out[i]];
    return lowered;
}

HierarchyTermCounter::HierarchyTermCounter(const QStringList &terms)
    : m_rootChildren(kUnits, 0)
{
    struct Node {
        std::vector<std::pair<char16_t, int>> children;
        std::vector<int> ends;
        int fail = 0;
    };
    // State 0 is the root. No edge leads back to it, so 0 can stand for "no child" both in `next`
    // and in m_rootChildren.
    std::vector<Node> trie(1);
    m_termLengths.reserve(size_t(terms.size()));
    for (qsizetype index = 0; index < terms.size(); ++index) {
        const QString &term = terms.at(index);
        // Recorded for an empty term too, so that an index here stays the term's position in the
        // list.
        m_termLengths.push_back(term.size());
        if (term.isEmpty())
            continue;
        int state = 0;
        for (const QChar c : term) {
            const char16_t unit = c.unicode();
            int next = 0;
            if (state == 0) {
                next = m_rootChildren[unit];
            } else {
                for (const auto &[childUnit, child] : trie[size_t(state)].children) {
                    if (childUnit == unit) {
                        next = child;
                        break;
                    }
                }
            }
            if (next == 0) {
                next = int(trie.size());
                // Growing the vector may move its nodes, so the parent is reached by index again
                // below rather than through a reference.
                trie.emplace_back();
                if (state == 0)
                    m_rootChildren[unit] = next;
                else
                    trie[size_t(state)].children.emplace_back(unit, next);
            }
            state = next;
        }
        // A term given twice leaves both indexes here, and each gets its own count.
        trie[size_t(state)].ends.push_back(int(index));
    }

    m_states.resize(trie.size());
    // Flattened children first: the failure links below walk them.
    for (size_t s = 1; s < trie.size(); ++s) {
        auto &children = trie[s].children;
        // step() finds a child by binary search, which relies on this order.
        std::sort(children.begin(), children.end());
        m_states[s].firstChild = int(m_children.size());
        m_states[s].childCount = int(children.size());
        m_children.insert(m_children.end(), children.begin(), children.end());
        m_states[s].firstTerm = int(m_terms.size());
        m_states[s].termCount = int(trie[s].ends.size());
        m_terms.insert(m_terms.end(), trie[s].ends.begin(), trie[s].ends.end());
    }

    // Breadth first: a failure link leads to a shorter prefix, so its own link and output are
    // already set when a longer state needs them.
    std::deque<int> queue;
    for (int unit = 0; unit < kUnits; ++unit) {
        if (const int child = m_rootChildren[size_t(unit)]) {
            State &state = m_states[size_t(child)];
            state.fail = 0;
            state.output = state.termCount > 0 ? child : -1;
            queue.push_back(child);
        }
    }
    while (!queue.empty()) {
        const int parent = queue.front();
        queue.pop_front();
        const State &from = m_states[size_t(parent)];
        for (int k = from.firstChild; k < from.firstChild + from.childCount; ++k) {
            const auto [unit, child] = m_children[size_t(k)];
            State &state = m_states[size_t(child)];
            // Starts from the parent's failure state, since the parent itself would lead straight
            // back to this child. With the terms "abc" and "bc", the state "ab" fails to "b", so
            // "abc" gets "bc".
            state.fail = step(from.fail, unit);
            state.output = state.termCount > 0 ? child : m_states[size_t(state.fail)].output;
            queue.push_back(child);
        }
    }
}

int HierarchyTermCounter::step(int state, char16_t unit) const
{
    // Each failure link leads to a shorter state, so the loop ends at the root, whose table gives
    // 0 when no term starts with this unit.
    while (state != 0) {
        const State &from = m_states[size_t(state)];
        const auto begin = m_children.begin() + from.firstChild;
        const auto end = begin + from.childCount;
        const auto found = std::lower_bound(
            begin, end, unit, [](const std::pair<char16_t, int> &child, char16_t u) { return child.first < u; });
        if (found != end && found->first == unit)
            return found->second;
        state = from.fail;
    }
    return m_rootChildren[unit];
}

// Sized for this counter's terms; the counts are indexed by term without a check.
HierarchyTermCounter::Counts::Counts(const HierarchyTermCounter &counter)
    : m_counts(size_t(counter.termCount()), 0)
    , m_next(size_t(counter.termCount()), 0)
{}

void HierarchyTermCounter::count(QStringView text, int limit, Counts &counts) const
{
    const auto *units = reinterpret_cast<const char16_t *>(text.utf16());
    countUnits(text, limit, counts, [units](qsizetype i) { return units[i]; });
}

void HierarchyTermCounter::countLowered(QStringView text, int limit, Counts &counts) const
{
    const std::vector<char16_t> &lower = singleUnitLowerCases();
    const auto *units = reinterpret_cast<const char16_t *>(text.utf16());
    // toLower works code point by code point, so a text of units with a
    // one-unit lower case lowers unit by unit, its length kept.
    const bool single = std::none_of(units, units + text.size(),
                                     [&lower](char16_t unit) { return lower[unit] == kNoSingleLower; });
    if (!single) {
        count(text.toString().toLower(), limit, counts);
        return;
    }
    countUnits(text, limit, counts, [units, &lower](qsizetype i) { return lower[units[i]]; });
}

template <typename Unit>
void HierarchyTermCounter::countUnits(QStringView text, int limit, Counts &counts, Unit unitAt) const
{
    // Cleared before the early return, so the terms of an earlier text are not reported again.
    counts.m_found.clear();
    if (limit < 1 || m_terms.empty())
        return;
    int state = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        state = step(state, unitAt(i));
        // Visits the suffixes of the current state that end a term, longest first, jumping over
        // those that end none; the root's output stays -1 and ends the chain.
        for (int hit = m_states[size_t(state)].output; hit > 0;
             hit = m_states[size_t(m_states[size_t(hit)].fail)].output) {
            const State &ends = m_states[size_t(hit)];
            for (int k = ends.firstTerm; k < ends.firstTerm + ends.termCount; ++k) {
                const int term = m_terms[size_t(k)];
                const qsizetype start = i + 1 - m_termLengths[size_t(term)];
                int &seen = counts.m_counts[size_t(term)];
                // A hit that begins inside the previous counted one is skipped. For "aa" in "aaaa"
                // the starts are 0, 1 and 2: 0 counts and moves the bound to 2, 1 is refused, 2
                // counts, so the result is 2.
                if (seen >= limit || start < counts.m_next[size_t(term)])
                    continue;
                // Listed at its first hit only, so a term appears once.
                if (seen == 0)
                    counts.m_touched.push_back(term);
                ++seen;
                counts.m_next[size_t(term)] = i + 1;
            }
        }
    }
    std::sort(counts.m_touched.begin(), counts.m_touched.end());
    // Only the terms found are set back to zero, which spares a pass over all of them per text;
    // without the reset the next text would start from these counts and positions.
    for (const int term : counts.m_touched) {
        counts.m_found.emplace_back(term, counts.m_counts[size_t(term)]);
        counts.m_counts[size_t(term)] = 0;
        counts.m_next[size_t(term)] = 0;
    }
    counts.m_touched.clear();
}
