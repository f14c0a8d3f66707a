#include "intelligence/KeywordContextSearch.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include <QHash>
#include <QMutex>
#include <QSet>

#include "app/ByteSearch.h"
#include "app/CaseInsensitiveNeedle.h"
#include "app/ParallelFor.h"
#include "app/TaskStarter.h"
#include "app/TextFile.h"
#include "app/TextUnits.h"
#include "intelligence/NeedleScan.h"
#include "intelligence/ScoreOrder.h"
#include "research/ResearchTextReadCache.h"

namespace KeywordContextSearch {

namespace {

constexpr int kOccurrenceStop = 64;
constexpr int kOccurrenceCap = 12;
constexpr int kReasonTermLimit = 4;
constexpr int kUnmatchedSnippetLength = 160;
const QString kNoPreview = QStringLiteral("无可预览文本");

bool separatesTerms(char32_t c)
{
    return QChar::isSpace(c) || QChar::isPunct(c) || QChar::isSymbol(c);
}

// The query worked out once for every text it is scored against: the
// lower-cased query and the terms' folds with their values, scanned for in
// one pass (the terms first, the lower-cased query last).
struct PreparedQuery {
    QString lowered;
    double wholeQueryValue = 0;
    std::vector<double> termValues;
    NeedleScan needles;
    std::vector<int> limits;

    PreparedQuery(const QString &query, const QStringList &queryTerms)
        : lowered(query.toLower())
        , wholeQueryValue(std::max(0.8 * double(TextUnits::graphemeCount(query)), 6.0))
        , needles(needlesOf(lowered, queryTerms, termValues))
        , limits(needles.size(), kOccurrenceStop)
    {
        limits.back() = 1;
    }

private:
    static std::vector<QString> needlesOf(const QString &lowered, const QStringList &queryTerms,
                                          std::vector<double> &values)
    {
        std::vector<QString> needles;
        for (const QString &term : queryTerms) {
            const QString lower = term.toLower();
            if (lower.isEmpty())
                continue;
            needles.push_back(TextFold::fold(lower));
            values.push_back(std::max(0.35 * double(TextUnits::graphemeCount(lower)), 1.2));
        }
        needles.push_back(lowered);
        return needles;
    }
};

// Which characters the fold leaves as they are, asked of the fold itself
// once, for a look at a file's UTF-8 bytes before they are decoded.
class FoldFixedPoints
{
public:
    FoldFixedPoints()
    {
        for (char32_t c = 0; c <= 0xFFFF; ++c) {
            if (c >= 0xD800 && c <= 0xDFFF)
                continue;
            const QString one{QChar(char16_t(c))};
            if (TextFold::fold(one).isSharedWith(one))
                m_bits[c >> 6] |= std::uint64_t(1) << (c & 63);
        }
        // A lead byte of three-byte sequences covers 4,096 scalars.
        for (unsigned lead = 0xE0; lead <= 0xEF; ++lead) {
            const char32_t first = std::max<char32_t>(char32_t(lead & 0x0F) << 12, 0x800);
            const char32_t last = (char32_t(lead & 0x0F) << 12) | 0xFFF;
            bool all = true;
            for (char32_t c = first; all && c <= last; ++c)
                all = fixed(c);
            m_wholeLead[lead - 0xE0] = all;
        }
        // The look at a block of bytes at once below takes as fixed what the
        // table says is: ASCII but for A to Z, the ideographs of U+4000 to
        // U+9FFF, the CJK punctuation U+3000 to U+3029 and the full-width
        // forms U+FF00 to U+FF20 (，。、？：！；《》 and the like).
        bool blocks = true;
        for (char32_t c = 0; c < 0x80; ++c)
            blocks = blocks && fixed(c) == !(c >= u'A' && c <= u'Z');
        for (unsigned lead = 0xE4; lead <= 0xE9; ++lead)
            blocks = blocks && m_wholeLead[lead - 0xE0];
        for (char32_t c = 0x3000; c <= 0x3029; ++c)
            blocks = blocks && fixed(c);
        for (char32_t c = 0xFF00; c <= 0xFF20; ++c)
            blocks = blocks && fixed(c);
        m_blocks = blocks;
    }

    bool fixed(char32_t c) const { return c <= 0xFFFF && ((m_bits[c >> 6] >> (c & 63)) & 1); }

    // Whether every character of `bytes` is its own fold, for valid UTF-8;
    // for other bytes the answer is of no use (their text is never read).
    // Characters beyond the BMP count as not.
    bool allFixed(QByteArrayView bytes) const
    {
        const auto *const begin = reinterpret_cast<const unsigned char *>(bytes.data());
        const auto *p = begin;
        const auto *const end = p + bytes.size();
        // Most of a Chinese text a block at a time (plainProseRun: ASCII
        // other than A to Z, the ideographs of U+4000 to U+9FFF, the CJK
        // punctuation and the full-width forms). A block with any other byte
        // is looked at character by character, from the start of the
        // character it begins in.
        if (m_blocks) {
            while (true) {
                p += plainProseRun(QByteArrayView(p, end - p));
                if (end - p < 18)
                    break;
                const unsigned char *const blockEnd = p + 16;
                p = characterStart(begin, p);
                while (p < blockEnd) {
                    p = pastFixedCharacter(p, end);
                    if (!p)
                        return false;
                }
            }
            p = characterStart(begin, p);
        }
        while (p < end) {
            p = pastFixedCharacter(p, end);
            if (!p)
                return false;
        }
        return true;
    }

    static const FoldFixedPoints &instance()
    {
        static const FoldFixedPoints table;
        return table;
    }

private:
    // The start of the character `p` points into (valid UTF-8).
    static const unsigned char *characterStart(const unsigned char *begin, const unsigned char *p)
    {
        for (int back = 0; back < 3 && p > begin && (*p & 0xC0) == 0x80; ++back)
            --p;
        return p;
    }

    // The end of the character at `p` when it is its own fold, else null.
    const unsigned char *pastFixedCharacter(const unsigned char *p, const unsigned char *end) const
    {
        const unsigned char lead = *p;
        if (lead < 0x80)
            return fixed(lead) ? p + 1 : nullptr;
        if (lead >= 0xE0 && lead <= 0xEF) {
            if (end - p < 3)
                return nullptr;
            if (!m_wholeLead[lead - 0xE0] && !fixed(char32_t(lead & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F)))
                return nullptr;
            return p + 3;
        }
        if (lead >= 0xC2 && lead <= 0xDF) {
            if (end - p < 2 || !fixed(char32_t(lead & 0x1F) << 6 | (p[1] & 0x3F)))
                return nullptr;
            return p + 2;
        }
        return nullptr;
    }

    std::array<std::uint64_t, 1024> m_bits{};
    std::array<bool, 16> m_wholeLead{};
    bool m_blocks = false; // whether the table allows the block look
};

// A first look at a file's bytes for a query of a few needles. A text made
// only of characters that are their own fold is its own fold and its own
// lower-case form, so none of its scores can be above 0 unless a needle's
// UTF-8 occurs in its bytes (its heading is a line of it); such a file is
// never decoded. Any other file is read as before.
class ByteLook
{
public:
    static constexpr size_t kMostNeedles = 16;

    explicit ByteLook(const NeedleScan &needles)
    {
        if (needles.size() > kMostNeedles)
            return;
        for (size_t k = 0; k < needles.size(); ++k) {
            const QByteArray needle = needles.needle(k).toUtf8();
            if (!needle.isEmpty() && std::find(m_needles.cbegin(), m_needles.cend(), needle) == m_needles.cend())
                m_needles.push_back(needle);
        }
        // A needle that holds another occurs only where that one does: the
        // shorter one alone tells (the whole query holds its ideograph pairs).
        std::vector<QByteArray> looked;
        for (const QByteArray &needle : std::as_const(m_needles)) {
            const bool holdsAnother =
                std::any_of(m_needles.cbegin(), m_needles.cend(), [&needle](const QByteArray &other) {
                    return other.size() < needle.size() && needle.contains(other);
                });
            if (!holdsAnother)
                looked.push_back(needle);
        }
        m_needles = std::move(looked);
        m_usable = true;
    }

    bool usable() const { return m_usable; }

    bool mayScore(QByteArrayView bytes) const
    {
        for (const QByteArray &needle : m_needles) {
            if (containsBytes(bytes, needle))
                return true;
        }
        return !FoldFixedPoints::instance().allFixed(bytes);
    }

private:
    std::vector<QByteArray> m_needles; // each once: a term is often the whole query too
    bool m_usable = false;
};

// The score of a text from its fold; `lowered` gives the text lower-cased
// and is asked only when the text is not its own fold. A text that is its
// own fold is its own lower-case form too: the whole query is looked for in
// the same pass.
template <typename Lowered>
double relevanceOfFolded(const QString &folded, bool ownFold, Lowered &&lowered, const PreparedQuery &query)
{
    std::vector<int> counts;
    std::vector<int> limits = query.limits;
    if (!ownFold)
        limits.back() = 0;
    query.needles.count(folded, limits, counts);
    double score = 0;
    const bool holdsQuery = ownFold ? counts.back() > 0 : lowered().contains(query.lowered);
    if (!query.lowered.isEmpty() && holdsQuery)
        score += query.wholeQueryValue;
    for (size_t k = 0; k < query.termValues.size(); ++k) {
        if (counts[k] > 0)
            score += query.termValues[k] * std::min(counts[k], kOccurrenceCap);
    }
    return score;
}

double relevance(const QString &text, const PreparedQuery &query)
{
    if (text.isEmpty())
        return 0;
    const QString folded = TextFold::fold(text);
    return relevanceOfFolded(folded, folded.isSharedWith(text), [&text] { return text.toLower(); }, query);
}

// A text with its fold and, when that differs, its lower-cased form,
// worked out once for every query it is scored against.
struct FoldedText {
    QString text;
    QString folded;
    QString lowered;
    bool ownFold = true;

    FoldedText() = default;
    explicit FoldedText(QString original)
        : text(std::move(original))
        , folded(TextFold::fold(text))
        , ownFold(folded.isSharedWith(text))
    {
        if (!ownFold)
            lowered = text.toLower();
    }

    double relevance(const PreparedQuery &query) const
    {
        if (text.isEmpty())
            return 0;
        return relevanceOfFolded(folded, ownFold, [this] { return lowered; }, query);
    }
};

// A searchable file as the search scores it, kept while the file keeps its
// stamp: its text, title and path, each with its fold. No text: the file
// cannot be read as UTF-8.
struct KeptText {
    FileStamp stamp;
    std::optional<FoldedText> body;
    FoldedText title;
    FoldedText path;

    KeptText(const FileStamp &fileStamp, const std::optional<QString> &text, const QString &relativePath)
        : stamp(fileStamp)
    {
        if (!text)
            return;
        body.emplace(*text);
        title = FoldedText(VaultSearchSources::fileTitle(*text, relativePath));
        path = FoldedText(relativePath);
    }

    double score(const PreparedQuery &query) const
    {
        return body->relevance(query) + 8 * title.relevance(query) + 4 * path.relevance(query);
    }
};

using KeptTexts = QHash<QString, std::shared_ptr<const KeptText>>;

// The texts of the last vault searched, by vault-relative path: a search of
// files whose stamps did not move reads none of them. One vault is kept at
// a time; a file changed less than the stamp's settling time ago is read
// afresh each time (its stamp cannot yet tell a later change).
class KeptSearchTexts
{
public:
    static KeptTexts of(const QString &root)
    {
        QMutexLocker lock(&mutex());
        return state().root == root ? state().texts : KeptTexts{};
    }

    static void keep(const QString &root, KeptTexts texts)
    {
        QMutexLocker lock(&mutex());
        state().root = root;
        state().texts = std::move(texts);
    }

    // Adds texts of files a search looked at without keeping them, while
    // `root` is still the vault kept; a text kept since (perhaps of a newer
    // stamp) stays.
    static void add(const QString &root, const KeptTexts &texts)
    {
        QMutexLocker lock(&mutex());
        if (state().root != root)
            return;
        for (auto it = texts.cbegin(); it != texts.cend(); ++it) {
            if (!state().texts.contains(it.key()))
                state().texts.insert(it.key(), it.value());
        }
    }

    static qsizetype count(const QString &root)
    {
        QMutexLocker lock(&mutex());
        return state().root == root ? state().texts.size() : 0;
    }

    // One keeping of left-over texts at a time: true when none was going on.
    static bool startKeepingLeftOvers()
    {
        QMutexLocker lock(&mutex());
        return !std::exchange(state().keepingLeftOvers, true);
    }

    static void endKeepingLeftOvers()
    {
        QMutexLocker lock(&mutex());
        state().keepingLeftOvers = false;
    }

private:
    struct State {
        QString root;
        KeptTexts texts;
        bool keepingLeftOvers = false;
    };
    static QMutex &mutex()
    {
        static QMutex lock;
        return lock;
    }
    static State &state()
    {
        static State kept;
        return kept;
    }
};

// The snippet's candidates worked out once for all hits of a query: the
// query, then the terms, longest first (each length counted once: a chat
// query brings about a thousand terms), folded and scanned for together.
class SnippetFinder
{
public:
    SnippetFinder(const QString &query, const QStringList &terms)
        : m_scan(needlesOf(query, terms))
        , m_limits(m_scan.size(), 1)
    {
    }

    QString snippet(const QString &text) const
    {
        QString flat = text;
        flat.replace(u'\n', u' ');
        flat = TextUnits::trimmed(flat);
        if (flat.isEmpty())
            return kNoPreview;
        // The first candidate in length order that occurs at all gives the
        // window, around its first occurrence.
        const TextFold::Folded folded(flat);
        std::vector<int> counts;
        std::vector<qsizetype> firstAt;
        m_scan.count(folded.text(), m_limits, counts, &firstAt);
        for (size_t k = 0; k < m_scan.size(); ++k) {
            if (firstAt[k] < 0)
                continue;
            const auto [start, end] =
                TextUnits::graphemesAround(flat, folded.originalStart(firstAt[k]),
                                           folded.originalEnd(firstAt[k] + m_scan.needle(k).size()), kSnippetWindow);
            return (start > 0 ? QStringLiteral("...") : QString()) + flat.mid(start, end - start) +
                   (end < flat.size() ? QStringLiteral("...") : QString());
        }
        return TextUnits::graphemePrefix(flat, kUnmatchedSnippetLength);
    }

private:
    static std::vector<QString> needlesOf(const QString &query, const QStringList &terms)
    {
        std::vector<std::pair<qsizetype, QString>> candidates;
        for (const QString &candidate : QStringList{query} + terms) {
            if (!candidate.isEmpty())
                candidates.emplace_back(TextUnits::graphemeCount(candidate), candidate);
        }
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](const auto &a, const auto &b) { return a.first > b.first; });
        std::vector<QString> needles;
        for (const auto &candidate : std::as_const(candidates))
            needles.push_back(TextFold::fold(candidate.second));
        return needles;
    }

    NeedleScan m_scan;
    std::vector<int> m_limits;
};

// The matched terms' needles worked out once for all hits of a query: the
// trimmed, lower-cased terms and the query last, scanned for together.
class TermMatcher
{
public:
    TermMatcher(const QString &query, const QStringList &terms)
        : m_query(TextUnits::trimmed(query))
        , m_scan(needlesOf(m_query, terms, m_trimmedTerms))
        , m_limits(m_scan.size(), 1)
    {
        for (size_t k = 0; k < m_scan.size(); ++k)
            m_spansLines = m_spansLines || m_scan.needle(k).contains(u'\n');
    }

    // Which needles occur in `text`, lower-cased: 1 or 0 each.
    using Found = std::vector<int>;
    Found found(const QString &text) const
    {
        Found found(m_scan.size(), 0);
        const QString lowered = TextUnits::lowerCased(text);
        if (!lowered.isEmpty())
            m_scan.count(lowered, m_limits, found);
        return found;
    }

    QStringList matched(const QString &text, int limit = kMatchedTermLimit) const
    {
        return matched(found(text), limit);
    }

    // The terms matched in the title, path and body joined by line breaks,
    // from what each of them holds: a needle without a line break occurs in
    // the joined text only inside one of them.
    QStringList matchedInParts(const QString &title, const Found &inTitle, const QString &path, const Found &inPath,
                               const QString &body, const Found &inBody) const
    {
        if (m_spansLines)
            return matched(title + u'\n' + path + u'\n' + body);
        Found found(m_scan.size(), 0);
        for (size_t k = 0; k < found.size(); ++k)
            found[k] = std::max({inTitle[k], inPath[k], inBody[k]});
        return matched(found, kMatchedTermLimit);
    }

    QStringList matched(const Found &found, int limit) const
    {
        QStringList matched;
        if (!m_query.isEmpty() && found.back() > 0)
            matched.append(m_query);
        for (qsizetype k = 0; k < m_trimmedTerms.size() && matched.size() < limit; ++k) {
            const QString &trimmed = m_trimmedTerms[k];
            if (trimmed.isEmpty() || found[size_t(k)] == 0 || matched.contains(trimmed, Qt::CaseInsensitive))
                continue;
            matched.append(trimmed);
        }
        return matched.mid(0, limit);
    }

private:
    static std::vector<QString> needlesOf(const QString &query, const QStringList &terms, QStringList &trimmedTerms)
    {
        std::vector<QString> needles;
        for (const QString &term : terms) {
            trimmedTerms.append(TextUnits::trimmed(term));
            needles.push_back(trimmedTerms.constLast().toLower());
        }
        needles.push_back(query.toLower());
        return needles;
    }

    QString m_query;
    QStringList m_trimmedTerms;
    NeedleScan m_scan;
    std::vector<int> m_limits;
    bool m_spansLines = false; // whether a needle holds a line break
};

// The reason from what the title, the meta line and the body each hold.
QString matchReason(const TermMatcher &matcher, const TermMatcher::Found &inTitle, const TermMatcher::Found &inMeta,
                    const TermMatcher::Found &inBody, const QString &label)
{
    QStringList parts;
    const auto part = [&](const QString &heading, const TermMatcher::Found &found) {
        const QStringList matched = matcher.matched(found, kMatchedTermLimit);
        if (!matched.isEmpty())
            parts.append(heading + matched.mid(0, kReasonTermLimit).join(u'、'));
    };
    part(QStringLiteral("标题命中 "), inTitle);
    part(QStringLiteral("路径/元信息命中 "), inMeta);
    part(QStringLiteral("正文/摘要命中 "), inBody);
    if (parts.isEmpty())
        return label + QStringLiteral("与检索词存在弱相关。");
    return label + QStringLiteral("关键词召回：") + parts.join(u'；') + u'。';
}

QString matchReason(const TermMatcher &matcher, const QString &title, const QString &meta, const QString &body,
                    const QString &label)
{
    return matchReason(matcher, matcher.found(title), matcher.found(meta), matcher.found(body), label);
}

// A file, setting or research item that scored, before it becomes a hit.
struct Scored {
    ProjectContextSearchSource source = ProjectContextSearchSource::file;
    qsizetype item = 0;
    double score = 0;
    QString title;
    QString text; // a file's text
};

} // namespace

QStringList contextSearchTerms(const QString &query)
{
    const QString lowered = query.toLower();
    QStringList terms;
    qsizetype start = 0;
    const auto flush = [&](qsizetype end) {
        const QString piece = TextUnits::trimmed(QStringView(lowered).mid(start, end - start));
        if (TextUnits::graphemeCount(piece) >= 2)
            terms.append(piece);
    };
    for (qsizetype i = 0; i < lowered.size();) {
        char32_t c = lowered[i].unicode();
        qsizetype width = 1;
        if (lowered[i].isHighSurrogate() && i + 1 < lowered.size() && lowered[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(lowered[i], lowered[i + 1]);
            width = 2;
        }
        if (separatesTerms(c)) {
            flush(i);
            start = i + width;
        }
        i += width;
    }
    flush(lowered.size());

    QString ideographs;
    for (const QChar c : query) {
        if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF)
            ideographs.append(c);
    }
    for (qsizetype i = 0; i + 1 < ideographs.size(); ++i)
        terms.append(ideographs.mid(i, 2));
    if (TextUnits::graphemeCount(query) >= 2)
        terms.append(lowered);

    QStringList unique;
    QSet<QString> seen;
    for (const QString &term : std::as_const(terms)) {
        if (seen.contains(term))
            continue;
        seen.insert(term);
        unique.append(term);
    }
    return unique;
}

double keywordRelevance(const QString &text, const QString &query, const QStringList &terms)
{
    return relevance(text, PreparedQuery(query, terms));
}

QString keywordSnippet(const QString &text, const QString &query, const QStringList &terms)
{
    return SnippetFinder(query, terms).snippet(text);
}

QStringList contextMatchedTerms(const QString &text, const QString &query, const QStringList &terms, int limit)
{
    return TermMatcher(query, terms).matched(text, limit);
}

QString keywordMatchReason(const QString &query, const QStringList &terms, const QString &title, const QString &meta,
                           const QString &body, const QString &label)
{
    return matchReason(TermMatcher(query, terms), title, meta, body, label);
}

} // namespace KeywordContextSearch

namespace {

using namespace KeywordContextSearch;

QString researchBody(const ResearchItem &item, const QString &text)
{
    return QStringList{item.oneLineSummary,
                       item.aiSummary,
                       item.userNotes,
                       item.tags,
                       item.relatedChapter,
                       item.relatedSettings,
                       item.suggestedSettingReason,
                       TextUnits::graphemePrefix(text, kResearchTextLength)}
        .join(u'\n');
}

ProjectContextSearchResult hitOf(ProjectContextSearchSource source, const QString &sourceID, const QString &title,
                                 const QString &subtitle, double score)
{
    ProjectContextSearchResult hit;
    hit.source = source;
    hit.sourceID = sourceID;
    hit.title = title;
    hit.subtitle = subtitle;
    hit.score = score;
    hit.retrievalRoute = AIContextRetrievalRoute::localLexical;
    return hit;
}

// Keeps the texts of the settled files a search read but did not decode
// (they could not score), on the background pool after the search, so that
// the next search reads none of them. The stamps are the search's: a file
// changed since has another stamp by then, and its text is not used.
void keepLeftOverTexts(const QString &root, const QList<VaultSearchSources::SearchableFile> &files,
                       const std::vector<std::optional<FileStamp>> &stamps, const std::vector<char> &leftOver)
{
    if (std::find(leftOver.cbegin(), leftOver.cend(), char(1)) == leftOver.cend())
        return;
    if (!KeptSearchTexts::startKeepingLeftOvers())
        return;
    QList<std::pair<VaultSearchSources::SearchableFile, FileStamp>> due;
    for (size_t i = 0; i < leftOver.size(); ++i) {
        if (leftOver[i])
            due.append({files[qsizetype(i)], *stamps[i]});
    }
    startBackgroundTask(
        [root, due = std::move(due)](const TaskHandle &) {
            KeptTexts texts;
            texts.reserve(due.size());
            for (const auto &[file, stamp] : due) {
                if (Result<QByteArray> bytes = TextFile::readBytes(file.path, VaultSearchSources::kMaxFileBytes))
                    texts.insert(file.relativePath, std::make_shared<const KeptText>(
                                                        stamp, TextFile::decodeUtf8(*bytes), file.relativePath));
            }
            KeptSearchTexts::add(root, texts);
            KeptSearchTexts::endKeepingLeftOvers();
        },
        TaskPriority::background);
}

// Runs `score(i)` for every i below `count` on the pool, in order of i.
template <typename Score>
std::vector<Scored> scoredInParallel(qsizetype count, Score score)
{
    std::vector<Scored> scored(static_cast<size_t>(count));
    forEachIndexInParallel(count, [&](qsizetype i) { scored[size_t(i)] = score(i); });
    return scored;
}

} // namespace

qsizetype KeywordContextSearch::keptTextCount(const QString &root)
{
    return KeptSearchTexts::count(root);
}

QList<ProjectContextSearchResult> searchProjectContext(const QString &root, const QString &query,
                                                       const QList<ResearchItem> &research,
                                                       const NovelSettingsStore &settings, int limit,
                                                       ContextSearchSources sources,
                                                       const VaultSearchSources::FileReader &readFile)
{
    const QString q = TextUnits::trimmed(query);
    if (q.isEmpty() || limit <= 0)
        return {};
    const QStringList terms = contextSearchTerms(q);
    const PreparedQuery prepared(q, terms);
    const ByteLook byteLook(prepared.needles);

    std::vector<Scored> scored;
    const auto keep = [&scored](std::vector<Scored> &&batch) {
        for (Scored &item : batch) {
            if (item.score > 0)
                scored.push_back(std::move(item));
        }
    };
    // A file read now: its text, heading title and path scored.
    const auto scoreFileText = [&prepared](Scored &item, QString text, const QString &relativePath) {
        item.title = VaultSearchSources::fileTitle(text, relativePath);
        item.score = relevance(text, prepared) + 8 * relevance(item.title, prepared) +
                     4 * relevance(relativePath, prepared);
        if (item.score > 0)
            item.text = std::move(text);
    };
    QList<VaultSearchSources::SearchableFile> files;
    if (sources.files && !readFile) {
        const KeptTexts before = KeptSearchTexts::of(root);
        // With no text kept for the vault (the process's first search) no
        // file is looked up by its stamp before it is read: the files come
        // from the folders' listings alone and each stamp from its read.
        const bool stampsFromReads = before.isEmpty();
        std::vector<std::optional<FileStamp>> stamps;
        if (stampsFromReads) {
            files = VaultSearchSources::vaultSearchableFilesListed(root);
            stamps.resize(size_t(files.size()));
        } else {
            const QList<VaultSearchSources::StampedSearchableFile> stamped =
                VaultSearchSources::vaultSearchableFilesWithStamps(root);
            files.reserve(stamped.size());
            stamps.reserve(size_t(stamped.size()));
            for (const VaultSearchSources::StampedSearchableFile &file : stamped) {
                files.append(file.file);
                stamps.push_back(file.stamp);
            }
        }
        std::vector<std::shared_ptr<const KeptText>> now(static_cast<size_t>(files.size()));
        std::vector<char> fromBefore(static_cast<size_t>(files.size()), 0);
        // Settled files read now that cannot score: their texts are kept
        // after the search, in the background.
        std::vector<char> leftOver(static_cast<size_t>(files.size()), 0);
        keep(scoredInParallel(files.size(), [&](qsizetype i) {
            Scored item{ProjectContextSearchSource::file, i};
            const VaultSearchSources::SearchableFile &file = files[i];
            if (VaultSearchSources::isCandidateDraftPath(file.relativePath))
                return item;
            std::optional<FileStamp> &stamp = stamps[size_t(i)];
            std::shared_ptr<const KeptText> kept;
            if (stamp) {
                const auto found = before.constFind(file.relativePath);
                if (found != before.cend() && (*found)->stamp == *stamp) {
                    kept = *found;
                    fromBefore[size_t(i)] = 1;
                }
            }
            if (!kept) {
                Result<QByteArray> bytes =
                    stampsFromReads ? TextFile::readBytesAndStamp(file.path, VaultSearchSources::kMaxFileBytes, stamp)
                                    : TextFile::readBytes(file.path, VaultSearchSources::kMaxFileBytes);
                if (!bytes)
                    return item;
                // A file that cannot score is not decoded now.
                const bool cannotScore =
                    byteLook.usable() && !byteLook.mayScore(*bytes) && relevance(file.relativePath, prepared) == 0;
                if (!stamp || !stamp->isSettled()) {
                    // Not kept.
                    if (cannotScore)
                        return item;
                    if (std::optional<QString> text = TextFile::decodeUtf8(*bytes))
                        scoreFileText(item, std::move(*text), file.relativePath);
                    return item;
                }
                if (cannotScore) {
                    leftOver[size_t(i)] = 1;
                    return item;
                }
                kept = std::make_shared<const KeptText>(*stamp, TextFile::decodeUtf8(*bytes), file.relativePath);
            }
            now[size_t(i)] = kept;
            if (!kept->body)
                return item;
            item.title = kept->title.text;
            item.score = kept->score(prepared);
            if (item.score > 0)
                item.text = kept->body->text;
            return item;
        }));
        // The kept texts change only when a file was read or one is gone.
        const auto reused = std::count(fromBefore.cbegin(), fromBefore.cend(), char(1));
        const auto keptNow = std::count_if(now.cbegin(), now.cend(), [](const auto &kept) { return kept != nullptr; });
        if (reused != before.size() || reused != keptNow) {
            KeptTexts after;
            after.reserve(files.size());
            for (size_t i = 0; i < now.size(); ++i) {
                if (now[i])
                    after.insert(files[qsizetype(i)].relativePath, std::move(now[i]));
            }
            KeptSearchTexts::keep(root, std::move(after));
        }
        keepLeftOverTexts(root, files, stamps, leftOver);
    } else if (sources.files) {
        files = VaultSearchSources::vaultSearchableFiles(root);
        keep(scoredInParallel(files.size(), [&](qsizetype i) {
            Scored item{ProjectContextSearchSource::file, i};
            const VaultSearchSources::SearchableFile &file = files[i];
            if (VaultSearchSources::isCandidateDraftPath(file.relativePath))
                return item;
            if (std::optional<QString> text = readFile(file.path))
                scoreFileText(item, std::move(*text), file.relativePath);
            return item;
        }));
    }
    if (sources.storyBible) {
        keep(scoredInParallel(settings.items.size(), [&](qsizetype i) {
            const NovelSettingItem &setting = settings.items[i];
            Scored item{ProjectContextSearchSource::storyBible, i};
            item.title = VaultSearchSources::settingDisplayTitle(setting);
            item.score = 10 * relevance(setting.title, prepared) +
                         5 * relevance(VaultSearchSources::settingMetaLine(setting), prepared) +
                         2 * relevance(VaultSearchSources::settingItemSearchText(setting), prepared);
            return item;
        }));
    }
    if (sources.research) {
        keep(scoredInParallel(research.size(), [&](qsizetype i) {
            const ResearchItem &card = research[i];
            Scored item{ProjectContextSearchSource::research, i};
            item.title = card.title;
            const QString text = readResearchTextCached(root, card);
            item.score = 9 * relevance(card.title, prepared) +
                         4 * relevance(VaultSearchSources::researchMetaLine(card), prepared) +
                         1.4 * relevance(researchBody(card, text), prepared);
            return item;
        }));
    }

    const std::vector<qsizetype> order = orderByScoreThenTitle(
        qsizetype(scored.size()), kScoreTolerance, [&](qsizetype i) { return scored[size_t(i)].score; },
        [&](qsizetype i) -> const QString & { return scored[size_t(i)].title; });

    if (order.empty())
        return {};
    // Only the first `limit` become hits (files, settings and research
    // cards are all that is scored), each made on the pool, kept in order.
    const std::vector<qsizetype> best(order.begin(), order.begin() + std::min<qsizetype>(limit, qsizetype(order.size())));
    const SnippetFinder snippets(q, terms);
    const TermMatcher matcher(q, terms);
    const auto made = mappedInParallel<std::vector<std::optional<ProjectContextSearchResult>>>(
        best, [&](qsizetype index) -> std::optional<ProjectContextSearchResult> {
            const Scored &item = scored[size_t(index)];
            switch (item.source) {
            case ProjectContextSearchSource::file: {
                const QString &rel = files[item.item].relativePath;
                ProjectContextSearchResult hit = hitOf(item.source, rel, item.title, rel, item.score);
                hit.snippet = snippets.snippet(item.text);
                const TermMatcher::Found inTitle = matcher.found(item.title);
                const TermMatcher::Found inPath = matcher.found(rel);
                const TermMatcher::Found inBody = matcher.found(item.text);
                hit.matchReason = matchReason(matcher, inTitle, inPath, inBody, QStringLiteral("文件"));
                hit.matchedTerms = matcher.matchedInParts(item.title, inTitle, rel, inPath, item.text, inBody);
                return hit;
            }
            case ProjectContextSearchSource::storyBible: {
                const NovelSettingItem &setting = settings.items[item.item];
                const QString meta = VaultSearchSources::settingMetaLine(setting);
                const QString body = VaultSearchSources::settingItemSearchText(setting);
                ProjectContextSearchResult hit = hitOf(item.source, setting.id, item.title, meta, item.score);
                hit.snippet = snippets.snippet(body);
                const TermMatcher::Found inTitle = matcher.found(setting.title);
                const TermMatcher::Found inMeta = matcher.found(meta);
                const TermMatcher::Found inBody = matcher.found(body);
                hit.matchReason = matchReason(matcher, inTitle, inMeta, inBody, QStringLiteral("Story Bible"));
                hit.matchedTerms = matcher.matchedInParts(setting.title, inTitle, meta, inMeta, body, inBody);
                hit.settingKind = setting.kind;
                return hit;
            }
            case ProjectContextSearchSource::research: {
                const ResearchItem &card = research[item.item];
                const QString text = readResearchTextCached(root, card);
                const QString meta = VaultSearchSources::researchMetaLine(card);
                const QString body = researchBody(card, text);
                const QString snippetSource = TextUnits::isBlank(body) ? text : body;
                ProjectContextSearchResult hit = hitOf(item.source, card.id, card.title, meta, item.score);
                hit.snippet = snippets.snippet(snippetSource);
                hit.matchReason = matchReason(matcher, card.title, meta, snippetSource, QStringLiteral("资料证据"));
                hit.matchedTerms = matcher.matched(card.title + u'\n' + meta + u'\n' + body + u'\n' + text);
                return hit;
            }
            case ProjectContextSearchSource::memory:
            case ProjectContextSearchSource::hierarchicalMemory:
            case ProjectContextSearchSource::storygraph:
                break;
            }
            return std::nullopt;
        });
    QList<ProjectContextSearchResult> hits;
    hits.reserve(qsizetype(made.size()));
    for (const std::optional<ProjectContextSearchResult> &hit : made) {
        if (hit)
            hits.append(*hit);
    }
    return hits;
}
