#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include <QHash>
#include <QMutex>
#include <QtConcurrent/QtConcurrentMap>

#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "intelligence/ProjectSemanticIndexService.h"
#include "research/ResearchTextReadCache.h"

namespace ProjectSemanticIndexService {

namespace {

// ---------------------------------------------------------------- tokenizer

bool isIdeograph(char32_t c)
{
    return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x20000 && c <= 0x2A6DF);
}

// A letter, mark or number (general categories L, M, N).
bool isWordScalar(char32_t c)
{
    if (c < 0x80)
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    if ((c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF))
        return true;
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

// Whether a piece holds at least two user-perceived characters. Two leading
// units that are printable ASCII or BMP ideographs are two characters at
// once; anything else asks the grapheme rules.
bool hasTwoCharacters(QStringView piece)
{
    if (piece.size() < 2)
        return false;
    const auto plain = [](char16_t u) {
        return (u >= 0x21 && u < 0x7F) || (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0x3400 && u <= 0x4DBF);
    };
    if (plain(piece[0].unicode()) && plain(piece[1].unicode()))
        return true;
    return TextUnits::graphemePrefix(piece, 1).size() < piece.size();
}

bool isStopWord(QStringView piece)
{
    if (piece.size() > 5)
        return false;
    for (const QString &word : stopWords()) {
        if (piece == word)
            return true;
    }
    return false;
}

char32_t scalarAt(QStringView text, qsizetype i, qsizetype &width)
{
    const QChar unit = text[i];
    if (unit.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
        width = 2;
        return QChar::surrogateToUcs4(unit, text[i + 1]);
    }
    width = 1;
    return unit.unicode();
}

// The word pass over an already lower-cased text.
template <typename Add>
void wordPass(QStringView lowered, Add &&add)
{
    qsizetype start = -1;
    const auto flush = [&](qsizetype end) {
        if (start < 0)
            return;
        const QStringView piece = lowered.mid(start, end - start);
        start = -1;
        if (hasTwoCharacters(piece) && !isStopWord(piece))
            add(piece);
    };
    for (qsizetype i = 0; i < lowered.size();) {
        qsizetype width = 1;
        const char32_t c = scalarAt(lowered, i, width);
        if (isWordScalar(c)) {
            if (start < 0)
                start = i;
        } else {
            flush(i);
        }
        i += width;
    }
    flush(lowered.size());
}

// The ideograph pass over the text as it is.
template <typename Add>
void ideographPass(QStringView text, Add &&add)
{
    // The UTF-16 offsets of the current run's scalars (Ext-B ideographs take two units).
    std::vector<qsizetype> starts;
    const auto flush = [&](qsizetype end) {
        const qsizetype n = qsizetype(starts.size());
        const auto upTo = [&](qsizetype k) { return k < n ? starts[size_t(k)] : end; };
        if (n >= 2 && n <= 8)
            add(text.mid(starts[0], end - starts[0]));
        for (qsizetype k = 0; k + 1 < n; ++k)
            add(text.mid(starts[size_t(k)], upTo(k + 2) - starts[size_t(k)]));
        for (qsizetype k = 0; k + 2 < n; ++k)
            add(text.mid(starts[size_t(k)], upTo(k + 3) - starts[size_t(k)]));
        starts.clear();
    };
    for (qsizetype i = 0; i < text.size();) {
        qsizetype width = 1;
        const char32_t c = scalarAt(text, i, width);
        if (isIdeograph(c))
            starts.push_back(i);
        else if (!starts.empty())
            flush(i);
        i += width;
    }
    if (!starts.empty())
        flush(text.size());
}

template <typename Add>
void forEachTerm(const QString &text, const QString &lowered, Add &&add)
{
    wordPass(lowered, add);
    ideographPass(text, add);
}

// ---------------------------------------------------------------- interned terms

// A term met during the build with the hash it is filed under.
struct HashedTerm {
    QStringView term;
    size_t hash = 0;
};

// The build's vocabulary: every distinct term once, with the number of
// documents that hold it. Terms live in chunks of UTF-16 units (a term's
// entry: its document frequency in two units, its length in one unit, or two
// with the top bit set, then the term), found through an open-addressing
// table of entry offsets; a term's offset is its number. 64 shards, each with
// its own lock, so documents are added from many threads at once.
class TermTable
{
public:
    static constexpr int kShardBits = 6;
    static constexpr int kShards = 1 << kShardBits;

    static size_t hashOf(QStringView term) { return qHash(term, size_t(0x9E3779B97F4A7C15ULL)); }
    static int shardOf(size_t hash) { return int(hash >> (sizeof(size_t) * 8 - kShardBits)); }

    // Counts one more document for each of `terms` (all of one shard, each once).
    void addDocumentTerms(int shard, const std::vector<HashedTerm> &terms)
    {
        Shard &s = m_shards[size_t(shard)];
        QMutexLocker lock(&s.mutex);
        for (const HashedTerm &term : terms)
            s.count(term);
    }

    // The document frequency of a term; only once every document was added.
    quint32 documentFrequency(const HashedTerm &term) const
    {
        return m_shards[size_t(shardOf(term.hash))].documentFrequency(term);
    }

    qint64 termCount() const
    {
        qint64 count = 0;
        for (const Shard &s : m_shards)
            count += s.used;
        return count;
    }

private:
    struct Shard {
        static constexpr int kChunkBits = 18;
        static constexpr quint32 kChunkUnits = 1u << kChunkBits;

        QMutex mutex;
        std::vector<std::vector<char16_t>> chunks;
        std::vector<quint32> buckets = std::vector<quint32>(1024, 0); // entry offset + 1; 0 is empty
        quint32 used = 0;

        const char16_t *entry(quint32 offset) const
        {
            return chunks[offset >> kChunkBits].data() + (offset & (kChunkUnits - 1));
        }
        static QStringView termOf(const char16_t *entry)
        {
            const char16_t *p = entry + 2;
            qsizetype length = p[0];
            if (length & 0x8000) {
                length = (qsizetype(length & 0x7FFF) << 16) | p[1];
                p += 2;
            } else {
                p += 1;
            }
            return QStringView(p, length);
        }
        static quint32 frequencyOf(const char16_t *entry) { return quint32(entry[0]) | (quint32(entry[1]) << 16); }

        // The slot holding the term, or the empty slot where it would go.
        size_t find(const HashedTerm &term) const
        {
            const size_t mask = buckets.size() - 1;
            for (size_t i = term.hash & mask;; i = (i + 1) & mask) {
                const quint32 slot = buckets[i];
                if (slot == 0 || termOf(entry(slot - 1)) == term.term)
                    return i;
            }
        }

        quint32 documentFrequency(const HashedTerm &term) const
        {
            const quint32 slot = buckets[find(term)];
            return slot == 0 ? 0 : frequencyOf(entry(slot - 1));
        }

        void count(const HashedTerm &term)
        {
            size_t i = find(term);
            if (buckets[i] != 0) {
                char16_t *e = const_cast<char16_t *>(entry(buckets[i] - 1));
                const quint32 frequency = frequencyOf(e) + 1;
                e[0] = char16_t(frequency & 0xFFFF);
                e[1] = char16_t(frequency >> 16);
                return;
            }
            if (size_t(used + 1) * 4 > buckets.size() * 3) {
                grow();
                i = find(term);
            }
            buckets[i] = append(term.term) + 1;
            ++used;
        }

        quint32 append(QStringView term)
        {
            const qsizetype length = term.size();
            const bool longTerm = length >= 0x8000;
            const size_t units = size_t(2 + (longTerm ? 2 : 1) + length);
            if (chunks.empty() || chunks.back().capacity() - chunks.back().size() < units) {
                chunks.emplace_back();
                chunks.back().reserve(std::max<size_t>(units, kChunkUnits));
            }
            std::vector<char16_t> &chunk = chunks.back();
            const quint32 offset = (quint32(chunks.size() - 1) << kChunkBits) | quint32(chunk.size());
            chunk.push_back(1); // one document
            chunk.push_back(0);
            if (longTerm) {
                chunk.push_back(char16_t(0x8000 | (length >> 16)));
                chunk.push_back(char16_t(length & 0xFFFF));
            } else {
                chunk.push_back(char16_t(length));
            }
            const auto *begin = reinterpret_cast<const char16_t *>(term.utf16());
            chunk.insert(chunk.end(), begin, begin + length);
            return offset;
        }

        void grow()
        {
            std::vector<quint32> old(buckets.size() * 2, 0);
            old.swap(buckets);
            const size_t mask = buckets.size() - 1;
            for (const quint32 slot : old) {
                if (slot == 0)
                    continue;
                size_t i = hashOf(termOf(entry(slot - 1))) & mask;
                while (buckets[i] != 0)
                    i = (i + 1) & mask;
                buckets[i] = slot;
            }
        }
    };

    std::array<Shard, kShards> m_shards;
};

// ---------------------------------------------------------------- documents

// A document's texts and their lower-cased forms (shared when nothing changes).
struct DocumentTexts {
    QString title, subtitle, body;
    QString lowerTitle, lowerSubtitle, lowerBody;
    explicit DocumentTexts(const SemanticDocument &document)
        : title(document.title)
        , subtitle(document.subtitle)
        , body(document.body)
        , lowerTitle(title.toLower())
        , lowerSubtitle(subtitle.toLower())
        , lowerBody(body.toLower())
    {
    }
};

// Term values in tenths, so that sums of 4.5, 2.4 and 1.0 stay exact.
constexpr quint32 kTitleTenths = 45;
constexpr quint32 kSubtitleTenths = 24;
constexpr quint32 kBodyTenths = 10;

template <typename Add>
void forEachWeightedTerm(const DocumentTexts &texts, Add &&add)
{
    forEachTerm(texts.title, texts.lowerTitle, [&](QStringView term) { add(term, kTitleTenths); });
    forEachTerm(texts.subtitle, texts.lowerSubtitle, [&](QStringView term) { add(term, kSubtitleTenths); });
    forEachTerm(texts.body, texts.lowerBody, [&](QStringView term) { add(term, kBodyTenths); });
}

// The first pass: each distinct term of the document counts it once.
void countDocumentTerms(const DocumentTexts &texts, TermTable &table)
{
    QHash<QStringView, char> distinct;
    forEachWeightedTerm(texts, [&distinct](QStringView term, quint32) { distinct.insert(term, 0); });
    std::array<std::vector<HashedTerm>, TermTable::kShards> byShard;
    for (auto it = distinct.cbegin(); it != distinct.cend(); ++it) {
        const size_t hash = TermTable::hashOf(it.key());
        byShard[size_t(TermTable::shardOf(hash))].push_back(HashedTerm{it.key(), hash});
    }
    for (int shard = 0; shard < TermTable::kShards; ++shard) {
        if (!byShard[size_t(shard)].empty())
            table.addDocumentTerms(shard, byShard[size_t(shard)]);
    }
}

QString snippetOf(const QString &body)
{
    QString flat = body;
    flat.replace(u'\n', u' ');
    flat = TextUnits::trimmed(flat);
    if (flat.isEmpty())
        return QStringLiteral("无可预览文本");
    return TextUnits::graphemePrefix(flat, kSnippetLength);
}

struct WeightedTerm {
    QStringView term;
    double weight = 0;
};

// The second pass: the document's entry with its weighted vector.
ProjectSemanticIndexEntry makeEntry(const SemanticDocument &document, const DocumentTexts &texts,
                                    const TermTable &table, int documentCount)
{
    QHash<QStringView, quint32> tenths;
    quint64 totalTenths = 0;
    forEachWeightedTerm(texts, [&](QStringView term, quint32 value) {
        tenths[term] += value;
        totalTenths += value;
    });
    std::vector<WeightedTerm> weighted;
    weighted.reserve(size_t(tenths.size()));
    for (auto it = tenths.cbegin(); it != tenths.cend(); ++it) {
        const HashedTerm term{it.key(), TermTable::hashOf(it.key())};
        weighted.push_back(
            WeightedTerm{it.key(), termWeight(double(it.value()) / 10.0, documentCount,
                                              int(table.documentFrequency(term)))});
    }
    // The heaviest terms; equal weights in code-point order, so every build
    // keeps the same ones.
    const auto heavier = [](const WeightedTerm &a, const WeightedTerm &b) {
        if (a.weight != b.weight)
            return a.weight > b.weight;
        return TextUnits::codePointLess(a.term, b.term);
    };
    if (weighted.size() > size_t(kVectorTermLimit)) {
        std::nth_element(weighted.begin(), weighted.begin() + kVectorTermLimit, weighted.end(), heavier);
        weighted.resize(size_t(kVectorTermLimit));
    }
    std::sort(weighted.begin(), weighted.end(),
              [](const WeightedTerm &a, const WeightedTerm &b) { return a.term < b.term; });
    double squares = 0;
    for (const WeightedTerm &term : weighted)
        squares += term.weight * term.weight;
    const double length = std::sqrt(squares);
    QList<SparseTermVector::Term> terms;
    if (length > 0) {
        terms.reserve(qsizetype(weighted.size()));
        for (const WeightedTerm &term : weighted)
            terms.append(SparseTermVector::Term{term.term.toString(), term.weight / length});
    }

    ProjectSemanticIndexEntry entry;
    entry.id = newUpperUuidString();
    entry.source = document.source;
    entry.sourceID = document.sourceID;
    entry.title = document.title;
    entry.subtitle = document.subtitle;
    entry.snippet = snippetOf(document.body);
    entry.vector = SparseTermVector::fromTerms(std::move(terms));
    entry.tokenCount = int(totalTenths / 10);
    entry.settingKind = document.settingKind;
    return entry;
}

// Runs `work(i)` for every i below `count` on the pool, the calling thread taking part.
template <typename Work>
void forEachIndex(qsizetype count, Work work)
{
    std::vector<qsizetype> indices(static_cast<size_t>(count));
    for (qsizetype i = 0; i < count; ++i)
        indices[size_t(i)] = i;
    QtConcurrent::blockingMap(indices, [&work](qsizetype i) { work(i); });
}

} // namespace

const QStringList &stopWords()
{
    static const QStringList words{
        QStringLiteral("the"),  QStringLiteral("and"),  QStringLiteral("for"),  QStringLiteral("with"),
        QStringLiteral("this"), QStringLiteral("that"), QStringLiteral("from"), QStringLiteral("into"),
        QStringLiteral("about"), QStringLiteral("一个"), QStringLiteral("没有"), QStringLiteral("以及"),
        QStringLiteral("因为"), QStringLiteral("但是"), QStringLiteral("所以"), QStringLiteral("可以"),
        QStringLiteral("需要")};
    return words;
}

QStringList tokenize(const QString &text)
{
    QStringList terms;
    forEachTerm(text, text.toLower(), [&terms](QStringView term) { terms.append(term.toString()); });
    return terms;
}

std::optional<SemanticDocument> fileDocument(const VaultSearchSources::SearchableFile &file,
                                             const VaultSearchSources::FileReader &readFile)
{
    if (VaultSearchSources::isCandidateDraftPath(file.relativePath))
        return std::nullopt;
    const std::optional<QString> text =
        readFile ? readFile(file.path) : VaultSearchSources::readSearchableFile(file.path);
    if (!text)
        return std::nullopt;
    SemanticDocument document;
    document.source = ProjectContextSearchSource::file;
    document.sourceID = file.relativePath;
    document.title = VaultSearchSources::fileTitle(*text, file.relativePath);
    document.subtitle = file.relativePath;
    document.body = TextUnits::graphemePrefix(*text, kBodyLength);
    return document;
}

SemanticDocument settingDocument(const NovelSettingItem &item)
{
    SemanticDocument document;
    document.source = ProjectContextSearchSource::storyBible;
    document.sourceID = item.id;
    document.title = VaultSearchSources::settingDisplayTitle(item);
    document.subtitle = VaultSearchSources::settingMetaLine(item);
    document.body = VaultSearchSources::settingItemSearchText(item);
    document.settingKind = item.kind;
    return document;
}

SemanticDocument researchDocument(const ResearchItem &item, const QString &root)
{
    SemanticDocument document;
    document.source = ProjectContextSearchSource::research;
    document.sourceID = item.id;
    document.title = item.title;
    document.subtitle = VaultSearchSources::researchMetaLine(item);
    const QString suggestedKind = item.suggestedSettingKind ? rawValue(*item.suggestedSettingKind) : QString();
    document.body = QStringList{item.oneLineSummary,
                                item.aiSummary,
                                item.userNotes,
                                item.tags,
                                item.relatedChapter,
                                item.relatedSettings,
                                suggestedKind,
                                item.suggestedSettingReason,
                                TextUnits::graphemePrefix(readResearchTextCached(root, item), kBodyLength)}
                        .join(u'\n');
    return document;
}

QList<SemanticDocument> collectDocuments(const QString &root, const QList<ResearchItem> &research,
                                         const QList<NovelSettingItem> &settings,
                                         const VaultSearchSources::FileReader &readFile)
{
    const QList<VaultSearchSources::SearchableFile> files = VaultSearchSources::vaultSearchableFiles(root);
    std::vector<std::optional<SemanticDocument>> fileDocuments(static_cast<size_t>(files.size()));
    forEachIndex(files.size(), [&](qsizetype i) { fileDocuments[size_t(i)] = fileDocument(files[i], readFile); });
    std::vector<SemanticDocument> researchDocuments(static_cast<size_t>(research.size()));
    forEachIndex(research.size(),
                 [&](qsizetype i) { researchDocuments[size_t(i)] = researchDocument(research[i], root); });

    QList<SemanticDocument> documents;
    documents.reserve(files.size() + settings.size() + research.size());
    const auto keep = [&documents](SemanticDocument &&document) {
        if (!TextUnits::isBlank(document.body))
            documents.append(std::move(document));
    };
    for (std::optional<SemanticDocument> &document : fileDocuments) {
        if (document)
            keep(std::move(*document));
    }
    for (const NovelSettingItem &item : settings)
        keep(settingDocument(item));
    for (SemanticDocument &document : researchDocuments)
        keep(std::move(document));
    return documents;
}

double termWeight(double termValue, int documentCount, int documentFrequency)
{
    const double n = double(std::max(documentCount, 1));
    return (std::log(std::max(termValue, 1.0)) + 1.0) * (std::log((n + 1.0) / (double(documentFrequency) + 1.0)) + 1.0);
}

ProjectSemanticIndex buildIndex(const QString &root, const QList<SemanticDocument> &documents)
{
    const qsizetype count = documents.size();
    std::vector<std::unique_ptr<DocumentTexts>> texts(static_cast<size_t>(count));
    forEachIndex(count, [&](qsizetype i) { texts[size_t(i)] = std::make_unique<DocumentTexts>(documents[i]); });

    auto table = std::make_unique<TermTable>();
    forEachIndex(count, [&](qsizetype i) { countDocumentTerms(*texts[size_t(i)], *table); });

    const int documentCount = int(std::max<qsizetype>(count, 1));
    std::vector<ProjectSemanticIndexEntry> entries(static_cast<size_t>(count));
    forEachIndex(count, [&](qsizetype i) {
        entries[size_t(i)] = makeEntry(documents[i], *texts[size_t(i)], *table, documentCount);
        texts[size_t(i)].reset();
    });

    ProjectSemanticIndex index;
    index.schemaVersion = 1;
    index.generatedAt = displayTimestampNow();
    index.projectName = lastPathComponent(standardizedPath(root));
    index.entryCount = int(count);
    index.vocabularyCount = int(table->termCount());
    index.entries = QList<ProjectSemanticIndexEntry>(std::make_move_iterator(entries.begin()),
                                                     std::make_move_iterator(entries.end()));
    return index;
}

ProjectSemanticIndex buildIndex(const QString &root, const ResearchLibraryStore &research,
                                const NovelSettingsStore &settings)
{
    return buildIndex(root, collectDocuments(root, research.items, settings.items));
}

} // namespace ProjectSemanticIndexService
