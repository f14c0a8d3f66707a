#include "memory/HierarchicalMemoryBuilder.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <map>
#include <numeric>

#include <QHash>
#include <QMutex>
#include <QSet>
#include <QVarLengthArray>

#include "app/ChapterText.h"
#include "app/Clock.h"
#include "app/FileContentCache.h"
#include "app/KeptSortKeys.h"
#include "app/NaturalOrder.h"
#include "app/TextFile.h"
#include "app/TextUnits.h"
#include "app/VaultPathResolver.h"
#include "app/VaultRelativePath.h"
#include "memory/HierarchyIds.h"
#include "memory/HierarchyTermCounter.h"
#include "memory/ProjectMemoryRecords.h"

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype kExcerptLimit = 900;
constexpr qsizetype kSnippetLimit = 12;
// A chapter file's excerpt is cut from its head; this many characters are
// read first, and the rest only when leading blank lines ate the excerpt.
constexpr qsizetype kChapterHeadCharacters = 2 * kExcerptLimit + 64;
// The prefix read allows 8 bytes a character; Chinese text takes 3, so this
// budget holds the head of a Chinese chapter (and more of a Latin one). A
// head that comes out short of an excerpt reads the whole file.
constexpr qsizetype kChapterHeadBudget = (3 * kChapterHeadCharacters + 7) / 8 + 1;
constexpr qsizetype kExcerptWindowUnits = 8 * kExcerptLimit;
constexpr int kCachedVaults = 4;

const QString kProjectID = u"project"_s;
const QString kSettingsRelativePath = u".norvelle/settings/novel_settings.json"_s;
const QString kSourceSummary =
    u"Lightweight local hierarchy built from the Story Bible, the chapter index and confirmed memory deltas."_s;

std::atomic<quint64> builds{0};

// What is kept per vault root (a few vaults at most), under its own lock.
template <typename T>
class PerVaultCache
{
public:
    std::optional<T> find(const QString &root)
    {
        QMutexLocker lock(&m_mutex);
        if (const auto found = m_kept.constFind(root); found != m_kept.cend())
            return *found;
        return std::nullopt;
    }
    void insert(const QString &root, T value)
    {
        QMutexLocker lock(&m_mutex);
        if (m_kept.size() >= kCachedVaults && !m_kept.contains(root))
            m_kept.clear();
        m_kept.insert(root, std::move(value));
    }
    // Drops the root's value if `stale` says so of it.
    template <typename Stale>
    void removeIf(const QString &root, Stale stale)
    {
        QMutexLocker lock(&m_mutex);
        if (const auto found = m_kept.constFind(root); found != m_kept.cend() && stale(*found))
            m_kept.erase(found);
    }
    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_kept.clear();
    }

private:
    QMutex m_mutex;
    QHash<QString, T> m_kept;
};

// The natural-order keys of the titles and ids a build sorts. The same texts
// come back build after build (an edge id is from, relation and to), and a
// key costs far more than a look-up.
KeptSortKeys &sortKeys()
{
    static KeptSortKeys keys(400'000);
    return keys;
}

QString categoryTitle(NovelSettingKind kind)
{
    switch (kind) {
    case NovelSettingKind::characters:
        return u"人物线"_s;
    case NovelSettingKind::relationships:
        return u"关系线"_s;
    case NovelSettingKind::foreshadows:
        return u"伏笔线"_s;
    case NovelSettingKind::mainArcs:
        return u"主线"_s;
    case NovelSettingKind::subArcs:
        return u"支线"_s;
    case NovelSettingKind::timeline:
        return u"时间线"_s;
    case NovelSettingKind::world:
        break;
    }
    return u"地点/组织"_s;
}

// The natural order of the kinds' raw values (地点, 伏笔, 关系 … 作品), as ranks.
int kindRank(HierarchicalMemoryNodeKind kind)
{
    static const std::vector<int> ranks = [] {
        const auto kinds = allCases<HierarchicalMemoryNodeKind>();
        std::vector<HierarchicalMemoryNodeKind> sorted(kinds.begin(), kinds.end());
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](auto a, auto b) { return NaturalOrder::less(rawValue(a), rawValue(b)); });
        std::vector<int> rank(sorted.size());
        for (size_t i = 0; i < sorted.size(); ++i)
            rank[size_t(sorted[i])] = int(i);
        return rank;
    }();
    return ranks[size_t(kind)];
}

// Records made in bulk start as copies of these: a default-made snippet draws
// a fresh id and a node reads the clock, and the build sets both itself.
const HierarchicalMemoryEvidenceSnippet &blankSnippet()
{
    static const HierarchicalMemoryEvidenceSnippet blank;
    return blank;
}

const HierarchicalMemoryNode &blankNode()
{
    static const HierarchicalMemoryNode blank;
    return blank;
}

// The first `count` characters of the text, as TextUnits::graphemePrefix
// gives them. When the first `count` units and the one after them are each a
// character of their own (graphemeCount sees that at once in Chinese or
// ASCII text), they are the first `count` units: the boundary finder is only
// asked about other text.
QString graphemeHead(QStringView text, qsizetype count)
{
    if (text.size() <= count)
        return text.toString();
    const QStringView probe = text.left(count + 1);
    if (TextUnits::graphemeCount(probe) == probe.size())
        return text.left(count).toString();
    return TextUnits::graphemePrefix(text, count);
}

// ------------------------------------------------------------ chapter files

struct ChapterFileExcerpt {
    QString resolved;               // empty: the path leads out of the vault
    std::optional<FileStamp> stamp; // of `resolved` when it was read
    bool empty = true;              // no text (missing, unreadable, not UTF-8, empty)
    QString excerpt;
};

// `stamp` is the file's (fileStampOf), taken as its path was resolved.
ChapterFileExcerpt readChapterFileExcerpt(const QString &resolved, const std::optional<FileStamp> &stamp)
{
    ChapterFileExcerpt read;
    read.resolved = resolved;
    if (resolved.isEmpty())
        return read;
    read.stamp = stamp;
    if (!read.stamp)
        return read;
    std::optional<TextFile::PrefixBytes> prefix =
        TextFile::readPrefixBytes(resolved, kChapterHeadBudget, TextFile::PrefixScope::wholeFileValid);
    if (!prefix)
        return read;
    const bool wholeBytes = prefix->wholeFile;
    // Decoded uncut: the head is cut below, the quick way when it can be.
    const std::optional<QString> decoded =
        TextFile::decodePrefix(std::move(*prefix), std::numeric_limits<qsizetype>::max());
    if (!decoded || decoded->isEmpty())
        return read;
    const QString head = graphemeHead(*decoded, kChapterHeadCharacters);
    read.empty = false;
    read.excerpt = hierarchyExcerpt(head);
    if (!(wholeBytes && head.size() == decoded->size()) && TextUnits::graphemeCount(read.excerpt) < kExcerptLimit) {
        const Result<QString> whole = TextFile::readUtf8(resolved);
        read.empty = !whole || whole->isEmpty();
        read.excerpt = read.empty ? QString() : hierarchyExcerpt(*whole);
    }
    return read;
}

// What a build read of each chapter file, kept while the file's stamp stays.
struct ChapterFileCache {
    QMutex mutex;
    QHash<QString, ChapterFileExcerpt> files; // by vault root + "\n" + relative path
};

ChapterFileCache &chapterFileCache()
{
    static ChapterFileCache cache;
    return cache;
}

// `resolver` is of `root`: a build resolves every chapter path through one,
// so each folder's links are looked at once.
ChapterFileExcerpt chapterFileExcerpt(const QString &root, const QString &relativePath, VaultPathResolver &resolver)
{
    const QString key = root + u'\n' + relativePath;
    ChapterFileCache &cache = chapterFileCache();
    std::optional<ChapterFileExcerpt> kept;
    {
        QMutexLocker lock(&cache.mutex);
        if (const auto found = cache.files.constFind(key); found != cache.files.cend())
            kept = *found;
    }
    if (kept && !kept->resolved.isEmpty() && kept->stamp && fileStampOf(kept->resolved) == kept->stamp)
        return *kept;
    std::optional<FileStamp> stamp;
    const QString resolved = resolver.resolve(relativePath, stamp);
    ChapterFileExcerpt read = readChapterFileExcerpt(resolved, stamp);
    if (read.stamp && read.stamp->isSettled()) {
        QMutexLocker lock(&cache.mutex);
        cache.files.insert(key, read);
    }
    return read;
}

// ------------------------------------------------------------ node texts

HierarchicalMemoryGraph::NodeTexts nodeTexts(const QString &text)
{
    HierarchicalMemoryGraph::NodeTexts texts;
    texts.lowered = loweredForTermSearch(text);
    texts.blank = TextUnits::isBlank(texts.lowered);
    texts.folded = foldedForTermSearch(texts.lowered);
    return texts;
}

QString headerText(const QString &title, const QStringList &aliases)
{
    return title + u' ' + aliases.join(u' ');
}

// The evidence text's scoring form: kept only when lowering or folding
// changes it, else joined again by the scorer.
HierarchicalMemoryGraph::NodeTexts evidenceTexts(const QList<HierarchicalMemoryEvidenceSnippet> &snippets)
{
    QString text;
    appendHierarchyEvidenceText(snippets, text);
    HierarchicalMemoryGraph::NodeTexts texts = nodeTexts(text);
    if (texts.lowered == text && texts.folded == text) {
        texts.lowered.clear();
        texts.folded.clear();
        texts.joinedEvidence = true;
    }
    return texts;
}

// A node's three texts as scoring reads them.
struct PreparedTexts {
    HierarchicalMemoryGraph::NodeTexts header;
    HierarchicalMemoryGraph::NodeTexts summary;
    HierarchicalMemoryGraph::NodeTexts evidence;
};

PreparedTexts preparedTexts(const HierarchicalMemoryNode &node)
{
    return {nodeTexts(headerText(node.title, node.aliases)), nodeTexts(node.summary),
            evidenceTexts(node.evidenceSnippets)};
}

QString chapterNodeID(qint64 number)
{
    return u"chapter::"_s + QString::number(number);
}

const QString kChapterMemory = u"chapter_memory"_s;
const QString kProjectMemory = u"project_memory"_s;
const QString kStoryBibleItem = u"story_bible_item"_s;
const QString kChapterRefsSetting = u"chapter_refs_setting"_s;

QString edgeID(const QString &from, const QString &relation, const QString &to)
{
    return from + u"--"_s + relation + u"--"_s + to;
}

// What a piece makes once of its node for the builder's lists: the id as a
// link list holds it, with its key there, and the snippet's source likewise.
struct PieceKeys {
    QString trimmedID;
    QString idKey;
    QString source;
    QString sourceKey;
};

PieceKeys pieceKeys(const QString &nodeID, const QString &sourceID)
{
    PieceKeys keys;
    keys.trimmedID = trimmedShared(nodeID);
    keys.idKey = keys.trimmedID.toLower();
    keys.source = trimmedShared(sourceID);
    keys.sourceKey = keys.source.toLower();
    return keys;
}

// ------------------------------------------------------------ memory records

// What the build takes of one current memory record; kept per snapshot of
// the memory files, so a build after a settings change parses nothing again.
struct MemoryPiece {
    QString nodeID;
    QString title;
    QString summary;
    QStringList aliases;
    HierarchicalMemoryEvidenceSnippet snippet = blankSnippet(); // its id made for the node already
    std::optional<qint64> chapter;             // the chapter the record belongs to
    QString parentID;                          // its chapter's node, or the book's
    QString parentEdgeID;                      // the edge from there
    PieceKeys keys;
    // The node's texts while the node is this record's alone (the usual case:
    // every record has a node of its own).
    PreparedTexts texts;
};

struct MemoryPieces {
    std::shared_ptr<const ProjectMemorySnapshot> snapshot;
    std::shared_ptr<const std::vector<MemoryPiece>> pieces;
};

std::vector<MemoryPiece> memoryPieces(const QList<ProjectMemoryRecord> &records)
{
    std::vector<MemoryPiece> pieces;
    pieces.reserve(size_t(records.size()));
    for (const ProjectMemoryRecord &record : records) {
        MemoryPiece piece;
        piece.nodeID = u"memory::"_s + hierarchySlug(record.sourceID);
        piece.title = memoryDisplayTitle(record);
        piece.summary = record.summary;
        piece.aliases =
            normalizedUniqueStrings({record.memoryKey, record.chapterLabel, record.event, record.evidenceID});
        piece.snippet.sourceID = record.sourceID;
        piece.snippet.relativePath = record.sourceRelativePath;
        piece.snippet.title = piece.title;
        piece.snippet.excerpt = hierarchyExcerpt(TextUnits::isBlank(record.summary) ? record.body : record.summary);
        piece.snippet.chapterNumber = firstChapterReference(memorySearchText(record));
        piece.snippet.weight = 1.25;
        piece.snippet.id = hierarchyEvidenceID(piece.snippet, piece.nodeID);
        piece.chapter = firstChapterReference(
            QStringList{record.chapterLabel, record.sourceRelativePath, record.body}.join(u' '));
        piece.keys = pieceKeys(piece.nodeID, piece.snippet.sourceID);
        piece.parentID = piece.chapter ? chapterNodeID(*piece.chapter) : kProjectID;
        piece.parentEdgeID = edgeID(piece.parentID, piece.chapter ? kChapterMemory : kProjectMemory, piece.nodeID);
        piece.texts = {nodeTexts(headerText(piece.title, piece.aliases)), nodeTexts(piece.summary),
                       evidenceTexts({piece.snippet})};
        pieces.push_back(std::move(piece));
    }
    return pieces;
}

// What is kept per vault of its memory records: the pieces of the last
// snapshot, and which character names each record's search text holds
// (for the names of the last build: a settings change that renames no
// character scans nothing again).
PerVaultCache<MemoryPieces> &memoryPieceCache()
{
    static PerVaultCache<MemoryPieces> cache;
    return cache;
}

struct MemoryMentions {
    std::shared_ptr<const ProjectMemorySnapshot> snapshot;
    QStringList names;
    std::shared_ptr<const std::vector<std::vector<int>>> found;
};

PerVaultCache<MemoryMentions> &memoryMentionCache()
{
    static PerVaultCache<MemoryMentions> cache;
    return cache;
}

MemoryPieces currentMemoryPieces(const QString &root)
{
    std::shared_ptr<const ProjectMemorySnapshot> snapshot = projectMemorySnapshot(root);
    if (std::optional<MemoryPieces> kept = memoryPieceCache().find(root); kept && kept->snapshot == snapshot)
        return *kept;
    MemoryPieces pieces{snapshot, std::make_shared<const std::vector<MemoryPiece>>(memoryPieces(snapshot->current))};
    memoryPieceCache().insert(root, pieces);
    return pieces;
}

// Per current record, the indexes of the names (lower-cased) its search
// text holds, compared without case.
std::shared_ptr<const std::vector<std::vector<int>>>
memoryMentions(const QString &root, const std::shared_ptr<const ProjectMemorySnapshot> &snapshot,
               const QStringList &names)
{
    if (std::optional<MemoryMentions> kept = memoryMentionCache().find(root);
        kept && kept->snapshot == snapshot && kept->names == names)
        return kept->found;
    auto found = std::make_shared<std::vector<std::vector<int>>>();
    found->reserve(size_t(snapshot->current.size()));
    const HierarchyTermCounter counter(names);
    HierarchyTermCounter::Counts counts(counter);
    for (const ProjectMemoryRecord &record : snapshot->current) {
        counter.countLowered(memorySearchText(record), 1, counts);
        std::vector<int> named;
        for (const auto &[name, hits] : counts.found())
            named.push_back(name);
        found->push_back(std::move(named));
    }
    memoryMentionCache().insert(root, MemoryMentions{snapshot, names, found});
    return found;
}

// ------------------------------------------------------------ setting items

// What the build takes of one setting item, kept with the item it was made
// of: a build after one setting was saved makes that one piece again.
struct SettingPiece {
    NovelSettingItem item;
    QString nodeID;
    HierarchicalMemoryNodeKind kind = HierarchicalMemoryNodeKind::location;
    QString title;
    QString text;
    QStringList aliases;       // normalised
    QStringList aliasKeys;     // trimmed and lower-cased, as character names are looked up
    QStringList characterKeys; // a character's title and aliases, keyed so
    HierarchicalMemoryEvidenceSnippet snippet = blankSnippet(); // its id made for the node already
    QString categoryID;
    QString categoryEdgeID;
    std::vector<std::pair<QString, QString>> chapterEdges; // chapter node, edge id
    PieceKeys keys;
    PreparedTexts texts;                                   // as for a memory piece
};

using SettingPieces = std::vector<std::shared_ptr<const SettingPiece>>;

QString characterKey(const QString &name)
{
    return TextUnits::trimmed(name).toLower();
}

std::shared_ptr<const SettingPiece> settingPiece(const NovelSettingItem &item)
{
    auto piece = std::make_shared<SettingPiece>();
    piece->item = item;
    piece->nodeID = u"setting::"_s + item.id;
    piece->kind = hierarchyNodeKind(item.kind, item.entityKind);
    piece->title = TextUnits::isBlank(item.title) ? rawValue(item.kind) : item.title;
    piece->text = settingItemText(item);
    piece->aliases = settingItemAliases(item);
    for (const QString &alias : std::as_const(piece->aliases))
        piece->aliasKeys.append(characterKey(alias));
    if (item.kind == NovelSettingKind::characters) {
        piece->characterKeys.append(characterKey(piece->title));
        for (const QString &alias : item.aliases)
            piece->characterKeys.append(characterKey(alias));
    }
    piece->snippet.sourceID = u"storyBible/"_s + item.id;
    piece->snippet.relativePath = kSettingsRelativePath;
    piece->snippet.title = rawValue(item.kind) + u'：' + piece->title;
    piece->snippet.excerpt = hierarchyExcerpt(piece->text);
    piece->snippet.chapterNumber = firstChapterReference(piece->text);
    piece->snippet.weight = 1.15;
    piece->snippet.id = hierarchyEvidenceID(piece->snippet, piece->nodeID);
    piece->keys = pieceKeys(piece->nodeID, piece->snippet.sourceID);
    piece->categoryID = categoryNodeID(item.kind);
    piece->categoryEdgeID = edgeID(piece->categoryID, kStoryBibleItem, piece->nodeID);
    const QString chapterFields = QStringList{item.startChapter,    item.endChapter,   item.updatedInChapter,
                                              item.lastMentionedIn, item.payoffTarget, item.sourceOfTruth}
                                      .join(u' ');
    for (const qint64 number : chapterReferences(chapterFields)) {
        const QString chapter = chapterNodeID(number);
        piece->chapterEdges.emplace_back(chapter, edgeID(chapter, kChapterRefsSetting, piece->nodeID));
    }
    piece->texts = {nodeTexts(headerText(piece->title, piece->aliases)), nodeTexts(piece->text),
                    evidenceTexts({piece->snippet})};
    return piece;
}

PerVaultCache<std::shared_ptr<const SettingPieces>> &settingPieceCache()
{
    static PerVaultCache<std::shared_ptr<const SettingPieces>> cache;
    return cache;
}

// The pieces of the items, those of items unchanged since the last build of
// the vault taken from it.
std::shared_ptr<const SettingPieces> currentSettingPieces(const QString &root, const NovelSettingsStore &settings)
{
    const std::shared_ptr<const SettingPieces> kept =
        settingPieceCache().find(root).value_or(std::make_shared<const SettingPieces>());
    QHash<QString, qsizetype> keptByID; // made only when an item is not where it was
    auto pieces = std::make_shared<SettingPieces>();
    pieces->reserve(size_t(settings.items.size()));
    for (qsizetype i = 0; i < settings.items.size(); ++i) {
        const NovelSettingItem &item = settings.items.at(i);
        std::shared_ptr<const SettingPiece> found;
        if (size_t(i) < kept->size() && kept->at(size_t(i))->item == item) {
            found = kept->at(size_t(i));
        } else {
            if (keptByID.isEmpty()) {
                for (size_t k = 0; k < kept->size(); ++k)
                    keptByID.insert(kept->at(k)->item.id, qsizetype(k));
            }
            const qsizetype at = keptByID.value(item.id, -1);
            if (at >= 0 && kept->at(size_t(at))->item == item)
                found = kept->at(size_t(at));
        }
        pieces->push_back(found ? std::move(found) : settingPiece(item));
    }
    std::shared_ptr<const SettingPieces> made = std::move(pieces);
    settingPieceCache().insert(root, made);
    return made;
}

// ------------------------------------------------------------ the builder

struct FinishedStore {
    HierarchicalMemoryStore store;
    std::vector<const PreparedTexts *> texts;
    std::vector<std::vector<HierarchicalMemoryGraph::Edge>> outgoing;
};

class Builder
{
public:
    explicit Builder(QString now)
        : m_now(std::move(now))
    {}

    // Whether the node is new.
    // With a piece's `keys` the aliases are a normalizedUniqueStrings list already.
    bool upsertNode(const QString &id, HierarchicalMemoryNodeKind kind, const QString &title, const QString &summary,
                    const QStringList &aliases, const PieceKeys *keys = nullptr)
    {
        if (const auto found = m_index.constFind(id); found != m_index.cend()) {
            m_nodes[size_t(*found)].texts = nullptr;
            HierarchicalMemoryNode &node = m_nodes[size_t(*found)].node;
            const QString added = TextUnits::trimmed(summary);
            if (TextUnits::isBlank(node.summary))
                node.summary = summary;
            else if (!added.isEmpty() && !node.summary.contains(added))
                node.summary += u'\n' + summary;
            node.aliases = normalizedUniqueStrings(node.aliases + aliases);
            return false;
        }
        BuildNode built;
        built.node.id = id;
        built.trimmedID = keys ? keys->trimmedID : trimmedShared(id);
        built.idKey = keys ? keys->idKey : built.trimmedID.toLower();
        built.node.kind = kind;
        built.node.title = title;
        built.node.summary = summary;
        built.node.aliases = keys ? aliases : normalizedUniqueStrings(aliases);
        built.node.updatedAt = m_now;
        m_index.insert(id, int(m_nodes.size()));
        m_nodes.push_back(std::move(built));
        return true;
    }

    // The node's texts are these (made elsewhere) until anything else changes it.
    void setPreparedTexts(const QString &id, const PreparedTexts *texts)
    {
        if (const auto found = m_index.constFind(id); found != m_index.cend())
            m_nodes[size_t(*found)].texts = texts;
    }

    void addEdge(const QString &from, const QString &to, const QString &relation, double weight)
    {
        addEdge(QString(), from, to, relation, weight);
    }

    // The same with the edge's id made already (edgeID of from, relation, to),
    // or an empty one to make it here.
    void addEdge(const QString &id, const QString &from, const QString &to, const QString &relation, double weight)
    {
        const auto fromNode = m_index.constFind(from);
        const auto toNode = m_index.constFind(to);
        if (fromNode == m_index.cend() || toNode == m_index.cend() || from == to)
            return;
        BuildNode &fromBuilt = m_nodes[size_t(*fromNode)];
        BuildNode &toBuilt = m_nodes[size_t(*toNode)];
        const QString made = id.isEmpty() ? edgeID(from, relation, to) : id;
        if (const auto found = m_edgeIndex.constFind(made); found != m_edgeIndex.cend()) {
            HierarchicalMemoryEdge &edge = m_edges[size_t(*found)];
            edge.weight = std::max(edge.weight, weight);
        } else {
            m_edgeIndex.insert(made, int(m_edges.size()));
            // The ends share the nodes' ids rather than copies of them.
            m_edges.push_back(HierarchicalMemoryEdge{made, fromBuilt.node.id, toBuilt.node.id, relation, {}, weight});
            m_edgeEnds.emplace_back(*fromNode, *toNode);
        }
        appendNode(fromBuilt.node.childIDs, fromBuilt.childKeys, *toNode);
        appendNode(toBuilt.node.parentIDs, toBuilt.parentKeys, *fromNode);
    }

    void attachEvidence(HierarchicalMemoryEvidenceSnippet snippet, const QString &nodeID)
    {
        snippet.id = hierarchyEvidenceID(snippet, nodeID);
        attachPreparedEvidence(snippet, nodeID);
    }

    // The same for a snippet whose id was made for this node already (by a
    // piece, with its keys).
    void attachPreparedEvidence(const HierarchicalMemoryEvidenceSnippet &snippet, const QString &nodeID,
                                const PieceKeys *keys = nullptr)
    {
        const auto found = m_index.constFind(nodeID);
        if (found == m_index.cend())
            return;
        m_nodes[size_t(*found)].texts = nullptr;
        HierarchicalMemoryNode &node = m_nodes[size_t(*found)].node;
        const auto same = std::find_if(node.evidenceSnippets.begin(), node.evidenceSnippets.end(),
                                       [&snippet](const auto &kept) { return kept.id == snippet.id; });
        if (same != node.evidenceSnippets.end())
            *same = snippet;
        else if (node.evidenceSnippets.size() < kSnippetLimit)
            node.evidenceSnippets.append(snippet);
        if (keys)
            appendUnique(node.sourceIDs, m_nodes[size_t(*found)].sourceKeys, keys->source, keys->sourceKey);
        else
            appendUnique(node.sourceIDs, m_nodes[size_t(*found)].sourceKeys, snippet.sourceID);
    }

    bool hasNode(const QString &id) const { return m_index.contains(id); }

    // The stamps a builder made at `now` would have given.
    void restamp(const QString &now)
    {
        m_now = now;
        for (BuildNode &built : m_nodes)
            built.node.updatedAt = now;
    }

    // Prepares the texts of every node into `storage` (left as they are by
    // anything that does not change the node).
    void prepareTexts(std::vector<PreparedTexts> &storage)
    {
        storage.clear();
        storage.reserve(m_nodes.size());
        for (const BuildNode &built : m_nodes)
            storage.push_back(preparedTexts(built.node));
        for (size_t i = 0; i < m_nodes.size(); ++i)
            m_nodes[i].texts = &storage[i];
    }

    // The store, per node (in the store's order) its prepared texts or none,
    // and its outgoing edges as the graph holds them.
    FinishedStore finish(const QString &projectName)
    {
        // Kind raw value, then title, in the natural order; equal ones stay
        // in the order they were made.
        QStringList titles;
        titles.reserve(qsizetype(m_nodes.size()));
        for (const BuildNode &built : m_nodes)
            titles.append(built.node.title);
        const std::vector<NaturalOrder::SortKey> titleKeys = sortKeys().keysOf(titles);
        std::vector<size_t> nodeOrder(m_nodes.size());
        std::iota(nodeOrder.begin(), nodeOrder.end(), size_t(0));
        std::stable_sort(nodeOrder.begin(), nodeOrder.end(), [&](size_t a, size_t b) {
            const int left = kindRank(m_nodes[a].node.kind);
            const int right = kindRank(m_nodes[b].node.kind);
            if (left != right)
                return left < right;
            return NaturalOrder::keyLess(titleKeys[a], titleKeys[b]);
        });
        QStringList edgeIDs;
        edgeIDs.reserve(qsizetype(m_edges.size()));
        for (const HierarchicalMemoryEdge &edge : m_edges)
            edgeIDs.append(edge.id);
        const std::vector<NaturalOrder::SortKey> edgeKeys = sortKeys().keysOf(edgeIDs);
        std::vector<size_t> edgeOrder(m_edges.size());
        std::iota(edgeOrder.begin(), edgeOrder.end(), size_t(0));
        std::stable_sort(edgeOrder.begin(), edgeOrder.end(),
                         [&](size_t a, size_t b) { return NaturalOrder::keyLess(edgeKeys[a], edgeKeys[b]); });

        HierarchicalMemoryStore store;
        store.schemaVersion = 1;
        store.generatedAt = m_now;
        store.projectName = projectName;
        store.sourceSummary = kSourceSummary;
        FinishedStore finished;
        finished.texts.reserve(m_nodes.size());
        std::vector<int> position(m_nodes.size());
        store.nodes.reserve(qsizetype(m_nodes.size()));
        for (const size_t index : nodeOrder) {
            position[index] = int(store.nodes.size());
            store.nodes.append(std::move(m_nodes[index].node));
            finished.texts.push_back(m_nodes[index].texts);
        }
        finished.outgoing.resize(m_nodes.size());
        store.edges.reserve(qsizetype(m_edges.size()));
        for (const size_t index : edgeOrder) {
            const auto [from, to] = m_edgeEnds[index];
            finished.outgoing[size_t(position[size_t(from)])].push_back({position[size_t(to)], m_edges[index].weight});
            store.edges.append(std::move(m_edges[index]));
        }
        finished.store = std::move(store);
        return finished;
    }

private:
    // The lower-cased entries of one normalised list: looked through while
    // the list is short, a set once it is long (the book's and the volumes'
    // children).
    // Copied cheaply (both are shared until changed), as a kept builder is.
    struct ListKeys {
        QStringList shortKeys;
        QSet<QString> longKeys; // empty while the list is short

        bool insert(const QString &key)
        {
            constexpr qsizetype kShort = 16;
            if (!longKeys.isEmpty()) {
                if (longKeys.contains(key))
                    return false;
                longKeys.insert(key);
                return true;
            }
            if (shortKeys.contains(key))
                return false;
            shortKeys.append(key);
            if (shortKeys.size() > kShort) {
                longKeys = QSet<QString>(shortKeys.cbegin(), shortKeys.cend());
                shortKeys.clear();
            }
            return true;
        }
    };

    // The same for a list of node ids: while it is short, the nodes it holds
    // (each node's key is its own), so a short list keeps no keys of its own.
    struct NodeListKeys {
        QVarLengthArray<int, 4> shortNodes;
        QSet<QString> longKeys; // empty while the list is short
    };

    struct BuildNode {
        HierarchicalMemoryNode node = blankNode();
        // The id as a link list holds it and its key there, made once (an
        // id is linked to from many edges).
        QString trimmedID;
        QString idKey;
        const PreparedTexts *texts = nullptr; // see setPreparedTexts
        NodeListKeys childKeys;
        NodeListKeys parentKeys;
        ListKeys sourceKeys;
    };

    // normalise(list + [id]) for a list that is normalised already.
    static void appendUnique(QStringList &list, ListKeys &keys, const QString &id)
    {
        const QString trimmed = trimmedShared(id);
        appendUnique(list, keys, trimmed, trimmed.toLower());
    }

    // The same for an id trimmed already, with its key.
    static void appendUnique(QStringList &list, ListKeys &keys, const QString &trimmed, const QString &key)
    {
        if (trimmed.isEmpty() || !keys.insert(key))
            return;
        list.append(trimmed);
    }

    // normalise(list + [the node's id]) for a list of node ids normalised already.
    void appendNode(QStringList &list, NodeListKeys &keys, int node)
    {
        constexpr qsizetype kShort = 16;
        const BuildNode &built = m_nodes[size_t(node)];
        if (built.trimmedID.isEmpty())
            return;
        if (!keys.longKeys.isEmpty()) {
            if (keys.longKeys.contains(built.idKey))
                return;
            keys.longKeys.insert(built.idKey);
        } else {
            for (const int held : std::as_const(keys.shortNodes)) {
                if (m_nodes[size_t(held)].idKey == built.idKey)
                    return;
            }
            keys.shortNodes.append(node);
            if (keys.shortNodes.size() > kShort) {
                for (const int held : std::as_const(keys.shortNodes))
                    keys.longKeys.insert(m_nodes[size_t(held)].idKey);
                keys.shortNodes.clear();
            }
        }
        list.append(built.trimmedID);
    }

    QString m_now;
    std::vector<BuildNode> m_nodes;
    QHash<QString, int> m_index;
    std::vector<HierarchicalMemoryEdge> m_edges;
    std::vector<std::pair<int, int>> m_edgeEnds; // per edge, its ends' node indexes
    QHash<QString, int> m_edgeIndex;
};

// What one build read, besides its arguments: the chapter files' stamps and
// the memory snapshot.
struct BuildInputs {
    std::vector<std::pair<QString, std::optional<FileStamp>>> chapterFiles;
    bool settled = true;
    std::shared_ptr<const ProjectMemorySnapshot> memory;
    std::shared_ptr<const std::vector<MemoryPiece>> memoryPieces; // owns the texts a build reuses
    std::shared_ptr<const std::vector<PreparedTexts>> chapterTexts; // and those of the book and chapter part
    std::shared_ptr<const SettingPieces> settingPieces;              // and of the settings
};

void addChapters(Builder &builder, const QString &root, const QList<ChapterIndexEntry> &index, BuildInputs &inputs)
{
    VaultPathResolver resolver(root);
    std::map<qint64, QList<ChapterIndexEntry>> groups;
    for (const ChapterIndexEntry &entry : index)
        groups[entry.number].append(entry);
    for (const auto &[number, entries] : groups) {
        const auto body = std::find_if(entries.cbegin(), entries.cend(),
                                       [](const ChapterIndexEntry &e) { return e.role == u"正文"; });
        const QString chapterTitle = body != entries.cend() ? body->title : entries.first().title;
        const QString id = chapterNodeID(number);
        const QString label = u"第"_s + QString::number(number) + u"章"_s;
        QStringList summary;
        for (const ChapterIndexEntry &entry : entries)
            summary.append(entry.role + u'：' + entry.relativePath);
        builder.upsertNode(id, HierarchicalMemoryNodeKind::chapterArc,
                           ChapterText::chapterListLabel(number, chapterTitle), summary.join(u'\n'),
                           {label, chapterTitle});

        QString folder;
        for (const ChapterIndexEntry &entry : entries) {
            const QStringList parts = entry.relativePath.split(u'/', Qt::SkipEmptyParts);
            if (!parts.isEmpty()) {
                folder = parts.first();
                break;
            }
        }
        if (!folder.isEmpty()) {
            const QString volume = u"volume::"_s + hierarchySlug(folder);
            builder.upsertNode(volume, HierarchicalMemoryNodeKind::volume, QString(folder).replace(u'_', u' '), folder,
                               {folder});
            builder.addEdge(kProjectID, volume, u"contains_volume"_s, 1.0);
            builder.addEdge(volume, id, u"contains_chapter"_s, 1.0);
        } else {
            builder.addEdge(kProjectID, id, u"contains_chapter"_s, 1.0);
        }

        QList<ChapterIndexEntry> byRole = entries;
        std::stable_sort(byRole.begin(), byRole.end(), [](const ChapterIndexEntry &a, const ChapterIndexEntry &b) {
            return TextUnits::codePointLess(a.role, b.role);
        });
        for (const ChapterIndexEntry &entry : std::as_const(byRole)) {
            const ChapterFileExcerpt file = chapterFileExcerpt(root, entry.relativePath, resolver);
            if (!file.resolved.isEmpty()) {
                inputs.chapterFiles.emplace_back(file.resolved, file.stamp);
                inputs.settled = inputs.settled && (!file.stamp || file.stamp->isSettled());
            }
            HierarchicalMemoryEvidenceSnippet snippet = blankSnippet();
            snippet.sourceID = entry.relativePath;
            snippet.relativePath = entry.relativePath;
            snippet.title = entry.role + u'：' + entry.title;
            snippet.excerpt = file.empty ? hierarchyExcerpt(entry.relativePath) : file.excerpt;
            snippet.chapterNumber = number;
            snippet.weight = entry.role == u"正文" ? 1.0 : 0.72;
            builder.attachEvidence(snippet, id);
        }
    }
}

// Character names (lower-cased) to their node, in the order first named.
struct CharacterNames {
    QStringList names;
    QHash<QString, QString> nodeByName;

    // A name keyed as characterKey gives it.
    void addKey(const QString &key, const QString &nodeID)
    {
        if (key.isEmpty())
            return;
        if (!nodeByName.contains(key))
            names.append(key);
        nodeByName.insert(key, nodeID);
    }
};

void addSettings(Builder &builder, const SettingPieces &pieces, CharacterNames &characters)
{
    for (const std::shared_ptr<const SettingPiece> &piece : pieces) {
        const bool created =
            builder.upsertNode(piece->nodeID, piece->kind, piece->title, piece->text, piece->aliases, &piece->keys);
        builder.attachPreparedEvidence(piece->snippet, piece->nodeID, &piece->keys);
        if (created)
            builder.setPreparedTexts(piece->nodeID, &piece->texts);
        builder.addEdge(piece->categoryEdgeID, piece->categoryID, piece->nodeID, kStoryBibleItem, 1.2);
        for (const auto &[chapter, id] : piece->chapterEdges)
            builder.addEdge(id, chapter, piece->nodeID, kChapterRefsSetting, 1.1);
        for (const QString &key : piece->characterKeys)
            characters.addKey(key, piece->nodeID);
    }
    for (const std::shared_ptr<const SettingPiece> &piece : pieces) {
        for (const QString &key : piece->aliasKeys) {
            const QString target = characters.nodeByName.value(key);
            if (!target.isEmpty() && target != piece->nodeID)
                builder.addEdge(piece->nodeID, target, u"mentions_character"_s, 0.85);
        }
    }
}

void addMemories(Builder &builder, const QString &root, const MemoryPieces &memory, const CharacterNames &characters)
{
    const auto mentions = memoryMentions(root, memory.snapshot, characters.names);
    for (size_t i = 0; i < memory.pieces->size(); ++i) {
        const MemoryPiece &piece = memory.pieces->at(i);
        const bool created = builder.upsertNode(piece.nodeID, HierarchicalMemoryNodeKind::memory, piece.title,
                                                piece.summary, piece.aliases, &piece.keys);
        builder.attachPreparedEvidence(piece.snippet, piece.nodeID, &piece.keys);
        if (created)
            builder.setPreparedTexts(piece.nodeID, &piece.texts);
        builder.addEdge(piece.parentEdgeID, piece.parentID, piece.nodeID,
                        piece.chapter ? kChapterMemory : kProjectMemory, piece.chapter ? 1.1 : 0.75);
        for (const int name : mentions->at(i))
            builder.addEdge(piece.nodeID, characters.nodeByName.value(characters.names.at(name)),
                            u"memory_mentions_character"_s, 0.8);
    }
}

// The builder after the book, its categories and the chapters: kept per
// vault while the chapter index and the chapter files' stamps stand, so a
// build after a settings or memory change starts from a copy (restamped in
// another minute).
struct ChapterPart {
    QList<ChapterIndexEntry> index;
    QString now;
    std::vector<std::pair<QString, std::optional<FileStamp>>> chapterFiles;
    std::shared_ptr<const Builder> builder;
    std::shared_ptr<const std::vector<PreparedTexts>> texts; // the builder's nodes point into them
};

PerVaultCache<ChapterPart> &chapterPartCache()
{
    static PerVaultCache<ChapterPart> cache;
    return cache;
}

bool filesUnchanged(const std::vector<std::pair<QString, std::optional<FileStamp>>> &files)
{
    FileStampReader stamps;
    return std::all_of(files.cbegin(), files.cend(),
                       [&stamps](const auto &file) { return stamps.stampOf(file.first) == file.second; });
}

Builder bookAndChapters(const QString &root, const QString &projectName, const QList<ChapterIndexEntry> &index,
                        BuildInputs &inputs)
{
    const QString now = displayTimestampNow();
    const std::optional<ChapterPart> kept = chapterPartCache().find(root);
    if (kept && kept->index == index && filesUnchanged(kept->chapterFiles)) {
        inputs.chapterFiles = kept->chapterFiles;
        inputs.chapterTexts = kept->texts;
        Builder builder = *kept->builder;
        if (kept->now != now)
            builder.restamp(now);
        return builder;
    }

    Builder builder(now);
    builder.upsertNode(kProjectID, HierarchicalMemoryNodeKind::project,
                       projectName.isEmpty() ? u"当前作品"_s : projectName, u"作品级层级记忆根节点。"_s, {});
    for (const NovelSettingKind kind : allCases<NovelSettingKind>()) {
        const QString id = categoryNodeID(kind);
        builder.upsertNode(id, hierarchyNodeKind(kind, QString()), categoryTitle(kind),
                           u"Story Bible "_s + rawValue(kind) + u" 的结构入口。"_s, {});
        builder.addEdge(kProjectID, id, u"category"_s, 1.0);
    }
    addChapters(builder, root, index, inputs);
    // Nothing later changes these nodes' texts (later nodes have ids of their
    // own), so they are prepared once for every build that starts here.
    auto texts = std::make_shared<std::vector<PreparedTexts>>();
    builder.prepareTexts(*texts);
    inputs.chapterTexts = texts;
    if (inputs.settled) {
        chapterPartCache().insert(root, ChapterPart{index, now, inputs.chapterFiles,
                                                    std::make_shared<const Builder>(builder), std::move(texts)});
    }
    return builder;
}

FinishedStore buildStore(const QString &root, const QList<ChapterIndexEntry> &index, const NovelSettingsStore &settings,
           BuildInputs &inputs)
{
    ++builds;
    const QString projectName = lastPathComponent(standardizedPath(root));
    Builder builder = bookAndChapters(root, projectName, index, inputs);
    CharacterNames characters;
    inputs.settingPieces = currentSettingPieces(root, settings);
    addSettings(builder, *inputs.settingPieces, characters);
    const MemoryPieces memory = currentMemoryPieces(root);
    inputs.memory = memory.snapshot;
    inputs.memoryPieces = memory.pieces;
    addMemories(builder, root, memory, characters);
    return builder.finish(projectName);
}

// The graph of a store; `prepared` and `outgoing`, when given, are what
// finish() made of the store's builder.
std::shared_ptr<HierarchicalMemoryGraph> prepareGraph(HierarchicalMemoryStore store,
                                                      const std::vector<const PreparedTexts *> &prepared = {},
                                                      std::vector<std::vector<HierarchicalMemoryGraph::Edge>> outgoing = {})
{
    auto graph = std::make_shared<HierarchicalMemoryGraph>();
    const qsizetype count = store.nodes.size();
    graph->headers.reserve(size_t(count));
    graph->summaries.reserve(size_t(count));
    graph->evidence.reserve(size_t(count));
    for (qsizetype i = 0; i < count; ++i) {
        const PreparedTexts *kept = size_t(i) < prepared.size() ? prepared[size_t(i)] : nullptr;
        const PreparedTexts texts = kept ? *kept : preparedTexts(store.nodes.at(i));
        graph->headers.push_back(texts.header);
        graph->summaries.push_back(texts.summary);
        graph->evidence.push_back(texts.evidence);
    }
    if (outgoing.size() == size_t(count)) {
        graph->outgoing = std::move(outgoing);
    } else {
        graph->outgoing.resize(size_t(count));
        QHash<QString, int> indexByID;
        indexByID.reserve(count);
        for (qsizetype i = 0; i < count; ++i)
            indexByID.insert(store.nodes.at(i).id, int(i));
        for (const HierarchicalMemoryEdge &edge : std::as_const(store.edges)) {
            const int from = indexByID.value(edge.fromNodeID, -1);
            const int to = indexByID.value(edge.toNodeID, -1);
            if (from >= 0 && to >= 0)
                graph->outgoing[size_t(from)].push_back({to, edge.weight});
        }
    }
    QStringList ids;
    ids.reserve(count);
    for (qsizetype i = 0; i < count; ++i)
        ids.append(store.nodes.at(i).id);
    const std::vector<NaturalOrder::SortKey> idKeys = sortKeys().keysOf(ids);
    std::vector<int> order(static_cast<size_t>(count));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&idKeys](int a, int b) { return NaturalOrder::keyLess(idKeys[size_t(a)], idKeys[size_t(b)]); });
    graph->idRank.resize(size_t(count));
    for (size_t rank = 0; rank < order.size(); ++rank)
        graph->idRank[size_t(order[rank])] = int(rank);
    graph->store = std::move(store);
    return graph;
}

// The graph with its time stamps moved to `now`, as a build now would stamp it.
std::shared_ptr<const HierarchicalMemoryGraph> restamped(const HierarchicalMemoryGraph &graph, const QString &now)
{
    auto copy = std::make_shared<HierarchicalMemoryGraph>(graph);
    copy->store.generatedAt = now;
    for (HierarchicalMemoryNode &node : copy->store.nodes)
        node.updatedAt = now;
    return copy;
}

struct KeptGraph {
    QList<ChapterIndexEntry> index;
    NovelSettingsStore settings;
    BuildInputs inputs;
    std::shared_ptr<const HierarchicalMemoryGraph> graph;
};

// Kept behind a pointer: a call that finds its graph current copies none of
// what it was built from (the stamps of thousands of chapter files).
PerVaultCache<std::shared_ptr<const KeptGraph>> &graphCache()
{
    static PerVaultCache<std::shared_ptr<const KeptGraph>> cache;
    return cache;
}

bool stillCurrent(const KeptGraph &kept, const QString &root, const QList<ChapterIndexEntry> &index,
                  const NovelSettingsStore &settings)
{
    if (kept.index != index || kept.settings != settings)
        return false;
    if (projectMemorySnapshot(root) != kept.inputs.memory)
        return false;
    return filesUnchanged(kept.inputs.chapterFiles);
}

} // namespace

HierarchicalMemoryNodeKind hierarchyNodeKind(NovelSettingKind kind, const QString &entityKind)
{
    switch (kind) {
    case NovelSettingKind::characters:
        return HierarchicalMemoryNodeKind::character;
    case NovelSettingKind::relationships:
        return HierarchicalMemoryNodeKind::relationship;
    case NovelSettingKind::foreshadows:
        return HierarchicalMemoryNodeKind::foreshadow;
    case NovelSettingKind::mainArcs:
    case NovelSettingKind::subArcs:
        return HierarchicalMemoryNodeKind::theme;
    case NovelSettingKind::timeline:
        return HierarchicalMemoryNodeKind::event;
    case NovelSettingKind::world:
        break;
    }
    const QString lowered = entityKind.toLower();
    for (const QStringView word : {u"组织", u"机构", u"势力", u"organization"}) {
        if (lowered.contains(word))
            return HierarchicalMemoryNodeKind::organization;
    }
    return HierarchicalMemoryNodeKind::location;
}

QString categoryNodeID(NovelSettingKind kind)
{
    static const std::vector<QString> ids = [] {
        std::vector<QString> made;
        for (const NovelSettingKind each : allCases<NovelSettingKind>())
            made.push_back(u"category::"_s + hierarchySlug(rawValue(each)));
        return made;
    }();
    return ids[size_t(kind)];
}

QString settingItemText(const NovelSettingItem &item)
{
    const QStringList fields = novelSettingItemTextFields(item);
    QStringList kept;
    for (const QString &field : fields) {
        const QString trimmed = trimmedShared(field);
        if (!trimmed.isEmpty())
            kept.append(trimmed);
    }
    return kept.join(u'\n');
}

QStringList settingItemAliases(const NovelSettingItem &item)
{
    return normalizedUniqueStrings(QStringList{item.title, item.subtitle, item.links, item.fromCharacter,
                                               item.toCharacter, item.relationType, item.hookType, item.entityKind} +
                                   item.aliases + item.participants + item.affectedCharacters);
}

QString hierarchyEvidenceID(const HierarchicalMemoryEvidenceSnippet &snippet, const QString &nodeID)
{
    const QString chapter = snippet.chapterNumber ? QString::number(*snippet.chapterNumber) : QString();
    return u"evidence::"_s +
           hierarchyShortHash(
               QStringList{nodeID, snippet.sourceID, snippet.relativePath, snippet.title, chapter}.join(u'|'));
}

void appendHierarchyEvidenceText(const QList<HierarchicalMemoryEvidenceSnippet> &snippets, QString &text)
{
    for (qsizetype i = 0; i < snippets.size(); ++i) {
        const HierarchicalMemoryEvidenceSnippet &snippet = snippets.at(i);
        if (i > 0)
            text += u'\n';
        text += snippet.title + u' ' + snippet.relativePath + u' ' + snippet.excerpt;
    }
}

QString hierarchyExcerpt(const QString &text)
{
    QStringView view(text);
    qsizetype start = 0;
    while (start < view.size() && TextUnits::isBlank(view.mid(start, 1)))
        ++start;
    view = view.mid(start);
    // A character is at least one UTF-16 unit, so a text of at most 900 units
    // is kept whole.
    if (view.size() <= kExcerptLimit) {
        // Without a line break the excerpt is the trimmed text: shared with
        // it, not copied (most memory records' and many items' texts).
        if (!view.contains(u'\n') && !view.contains(u'\r')) {
            const QString whole = trimmedShared(text);
            return whole.isEmpty() ? u"无可预览文本"_s : whole;
        }
        QString whole = view.toString();
        whole.replace(u"\r\n"_s, u" "_s);
        whole.replace(u'\n', u' ');
        whole.replace(u'\r', u' ');
        whole = TextUnits::trimmed(whole);
        return whole.isEmpty() ? u"无可预览文本"_s : whole;
    }
    // A long text is cut from a window first; only when the window holds too
    // few characters is the whole text looked at.
    for (const qsizetype window : {kExcerptWindowUnits, view.size()}) {
        QString cut = view.left(window).toString();
        cut.replace(u"\r\n"_s, u" "_s);
        cut.replace(u'\n', u' ');
        cut.replace(u'\r', u' ');
        const QString excerpt = graphemeHead(TextUnits::trimmed(cut), kExcerptLimit);
        if (window >= view.size() || TextUnits::graphemeCount(excerpt) >= kExcerptLimit)
            return excerpt.isEmpty() ? u"无可预览文本"_s : excerpt;
    }
    return u"无可预览文本"_s;
}

std::shared_ptr<const HierarchicalMemoryGraph> hierarchicalMemoryGraphOf(HierarchicalMemoryStore store)
{
    return prepareGraph(std::move(store));
}

HierarchicalMemoryStore buildHierarchicalMemoryStore(const QString &projectRoot,
                                                     const QList<ChapterIndexEntry> &chapterIndex,
                                                     const NovelSettingsStore &settings)
{
    return hierarchicalMemoryGraph(projectRoot, chapterIndex, settings)->store;
}

std::shared_ptr<const HierarchicalMemoryGraph> hierarchicalMemoryGraph(const QString &projectRoot,
                                                                       const QList<ChapterIndexEntry> &chapterIndex,
                                                                       const NovelSettingsStore &settings)
{
    const QString root = standardizedPath(projectRoot);
    const QString now = displayTimestampNow();
    std::optional<std::shared_ptr<const KeptGraph>> kept = graphCache().find(root);
    if (kept && stillCurrent(**kept, root, chapterIndex, settings)) {
        if ((*kept)->graph->store.generatedAt == now)
            return (*kept)->graph;
        auto renewed = std::make_shared<KeptGraph>(**kept);
        renewed->graph = restamped(*renewed->graph, now);
        graphCache().insert(root, renewed);
        return renewed->graph;
    }
    // A graph of other inputs serves no later call: it goes before the next
    // one is built, so the two are not held at once (a selection still
    // reading it keeps it until it is done).
    if (kept) {
        std::shared_ptr<const HierarchicalMemoryGraph> stale = (*kept)->graph;
        kept.reset();
        graphCache().removeIf(root,
                              [&stale](const std::shared_ptr<const KeptGraph> &each) { return each->graph == stale; });
        stale.reset();
    }

    BuildInputs inputs;
    FinishedStore built = buildStore(root, chapterIndex, settings, inputs);
    std::shared_ptr<const HierarchicalMemoryGraph> graph =
        prepareGraph(std::move(built.store), built.texts, std::move(built.outgoing));
    if (inputs.settled)
        graphCache().insert(root, std::make_shared<const KeptGraph>(
                                      KeptGraph{chapterIndex, settings, std::move(inputs), graph}));
    return graph;
}

void forgetHierarchicalMemoryCache()
{
    graphCache().clear();
    chapterPartCache().clear();
    {
        ChapterFileCache &files = chapterFileCache();
        QMutexLocker lock(&files.mutex);
        files.files.clear();
    }
    memoryPieceCache().clear();
    settingPieceCache().clear();
    memoryMentionCache().clear();
    sortKeys().clear();
}

quint64 hierarchicalMemoryBuilds()
{
    return builds.load();
}
