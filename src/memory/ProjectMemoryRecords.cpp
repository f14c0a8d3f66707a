/*
 * Reads a vault's two memory files, splits their text into blocks at "---" lines and turns each
 * block that is not blank into a record. Parsed lists are cached per file and merged snapshots per
 * vault root, both checked against file stamps, so an unchanged file is not parsed again while its
 * entry is held. A snapshot is built from both lists in a fixed order: sort newest first, then
 * pick the current records, since the pick relies on that sorting. One mutex guards both caches,
 * but reading, parsing and sorting happen outside it. Code that appends to or rewrites a file
 * reports it through the keep and forget functions. The rest turns records into titles, subtitles,
 * previews and search text.
 */
#include "memory/ProjectMemoryRecords.h"

#include <algorithm>
#include <atomic>
#include <utility>
#include <vector>

#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSet>

#include "app/FileContentCache.h"
#include "app/Hashing.h"
#include "app/NaturalOrder.h"
#include "app/TextFile.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"

using namespace Qt::StringLiterals;

namespace {

const QString kEpisodes = u"episodes.yaml"_s;
const QString kEngrams = u"engrams.yaml"_s;
const QString kMemoryFolder = u".norvelle/memory"_s;

// TextUnits::isLineBreak, inline: the reader tests every character of the files.
bool isLineEnd(QChar c)
{
    const char16_t u = c.unicode();
    // The first range, 0x0A to 0x0D, covers LF, vertical tab, form feed and CR. The others are NEL
    // and the Unicode line and paragraph separators.
    return u <= 0x0D ? u >= 0x0A : (u == 0x85 || u == 0x2028 || u == 0x2029);
}

// TextUnits::isWhitespace, with the answer for ASCII and for what lies above
// U+3000 (no space separator and no line end there) at once.
bool isBlank(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x80)
        return u == u' ' || (u >= 0x09 && u <= 0x0D);
    // The bound is inclusive because U+3000, the ideographic space, is itself white space and has
    // to reach the full test.
    return u <= 0x3000 && TextUnits::isWhitespace(u);
}

// Trimmed as the text rules say (Unicode spaces and line ends), without a copy.
QStringView trimmedView(QStringView text)
{
    // The emptiness test comes first in both loops: a text of blanks only shrinks to nothing here,
    // and front() or back() of an empty view is not allowed.
    while (!text.isEmpty() && isBlank(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && isBlank(text.back()))
        text.chop(1);
    return text;
}

// A record separator: "---" at the start of the line, nothing after it but
// white space.
bool isSeparatorLine(QStringView line)
{
    if (!line.startsWith(u"---"))
        return false;
    // "---" and "---  " separate records; "----", "--- x" and an indented "---" are ordinary lines
    // of the block.
    for (qsizetype i = 3; i < line.size(); ++i) {
        if (!isBlank(line[i]))
            return false;
    }
    return true;
}

// The block as the file's lines joined with LF: every line-end character is
// one line end here, so a CR LF pair leaves an empty line (the record's body
// and its fingerprint are of this form).
// `onlyLineFeeds`: the caller saw that the block's line ends are all LF.
QString bodyOfRawBlock(QStringView raw, bool onlyLineFeeds = false)
{
    // Every line end is white space, so trimming first trims the same.
    QString text = trimmedView(raw).toString();
    if (onlyLineFeeds)
        return text;
    // Vertical tabs, form feeds and the Unicode line ends become LF too. "a\r\nb" becomes
    // "a\n\nb", with the length unchanged.
    for (QChar &c : text) {
        if (isLineEnd(c) && c != u'\n')
            c = u'\n';
    }
    return text;
}

// The raw slices of the blocks of a file's text, original line ends kept,
// each with whether all its line ends are LF.
template <typename Visit>
void forEachRawBlock(QStringView text, Visit visit)
{
    qsizetype blockStart = 0;
    qsizetype lineStart = 0;
    bool onlyLineFeeds = true;
    const qsizetype size = text.size();
    // The bound includes size so that the empty line after a final line end is looked at too. For
    // "a\n---\nb", the separator spans 2 to 5, so the visitor gets "a\n" first and, after the
    // loop, "b" from position 6.
    while (lineStart <= size) {
        qsizetype lineEnd = lineStart;
        while (lineEnd < size && !isLineEnd(text[lineEnd]))
            ++lineEnd;
        if (isSeparatorLine(text.sliced(lineStart, lineEnd - lineStart))) {
            visit(text.sliced(blockStart, lineStart - blockStart), onlyLineFeeds);
            // The separator's own line end belongs to no block.
            blockStart = std::min(lineEnd + 1, size);
            // The flag starts anew for each block. After a separator ending in CR LF the next
            // block begins with the leftover LF, which does not clear it.
            onlyLineFeeds = true;
        } else if (lineEnd < size && text[lineEnd] != u'\n') {
            // One line end other than LF is enough to send the whole block through the replacing
            // loop of bodyOfRawBlock.
            onlyLineFeeds = false;
        }
        if (lineEnd >= size)
            break;
        lineStart = lineEnd + 1;
    }
    // The text after the last separator is a block as well, even when empty: an empty text gives
    // one empty visit. Visitors must therefore drop blank blocks themselves.
    visit(text.sliced(blockStart), onlyLineFeeds);
}

// The lines of a block with CR LF as one line end.
template <typename Visit>
void forEachFieldLine(QStringView block, Visit visit)
{
    qsizetype start = 0;
    const qsizetype size = block.size();
    while (true) {
        qsizetype end = start;
        while (end < size && !isLineEnd(block[end]))
            ++end;
        visit(block.sliced(start, end - start));
        // The return comes after the visit, so an empty block gives one empty line, and a block
        // ending with a line end gives an empty last line.
        if (end >= size)
            return;
        start = end + 1;
        // Skips the LF of a CR LF pair. Without this each such pair would yield an extra empty
        // line, and an empty line ends a "|" value in parseFields.
        if (block[end] == u'\r' && start < size && block[start] == u'\n')
            ++start;
    }
}

// The lines of a "|" value, two leading blanks dropped (or the line
// trimmed), joined with LF and trimmed.
QString endPendingValue(const QList<QStringView> &lines)
{
    // One extra character per line covers the joining line feeds, so the string is allocated once.
    qsizetype size = lines.size();
    for (QStringView line : lines)
        size += line.size();
    QString joined;
    joined.reserve(size);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            joined += u'\n';
        const QStringView line = lines.at(i);
        // Only two blanks go, so deeper indentation survives: "    x" becomes "  x". A line
        // indented by a single blank or a tab is trimmed on both sides instead.
        joined += line.startsWith(u"  ") ? line.sliced(2) : trimmedView(line);
    }
    const QStringView value = trimmedView(joined);
    // When nothing was trimmed, the joined string itself is returned rather than a second copy of
    // it.
    return value.size() == joined.size() ? joined : value.toString();
}

// unquoteMemoryYAMLValue of a view, without the copies of a trimmed text.
QString unquotedValue(QStringView value)
{
    QStringView text = trimmedView(value);
    // The size test keeps a lone quote character from counting as both the opening and the closing
    // quote.
    if (text.size() >= 2 && text.front() == u'"' && text.back() == u'"') {
        text = text.sliced(1, text.size() - 2);
        if (!text.contains(u'\\'))
            return text.toString();
        // Only escaped quotes and escaped backslashes are undone; a written \n stays a backslash
        // and an n. The value "say \"hi\"" reads as say "hi".
        QString unescaped = text.toString();
        unescaped.replace(u"\\\""_s, u"\""_s);
        unescaped.replace(u"\\\\"_s, u"\\"_s);
        return unescaped;
    }
    return text.toString();
}

// The fields of a block as (key, value) pairs in line order; a later line of
// the same key replaces the earlier value (the visitor sees both).
template <typename Store>
void parseFields(QStringView block, Store store)
{
    // Set while the lines of a "|" value are being gathered. Key and lines are views into the
    // block, so the block must outlive the parse.
    std::optional<QStringView> pendingKey;
    QList<QStringView> pendingLines;
    const auto endPending = [&] {
        if (pendingKey) {
            store(*pendingKey, endPendingValue(pendingLines));
            pendingKey.reset();
            pendingLines.clear();
        }
    };
    forEachFieldLine(block, [&](QStringView line) {
        // An indented line belongs to the open "|" value; with none open it is ignored, so nested
        // YAML yields no fields. An empty line does not count as indented and ends the value.
        if (!line.isEmpty() && isBlank(line[0])) {
            if (pendingKey)
                pendingLines.append(line);
            return;
        }
        endPending();
        // The first colon splits the line, so a value may hold more of them: "created_at:
        // 2024-01-02 10:30" keeps its time whole.
        const qsizetype colon = line.indexOf(u':');
        if (colon < 0)
            return;
        const QStringView key = trimmedView(line.first(colon));
        const QStringView value = trimmedView(line.sliced(colon + 1));
        if (key.isEmpty())
            return;
        // The three markers are treated alike, as the gathered value is trimmed anyway. The test
        // comes before unquoting, so a quoted "|" is plain text.
        if (value == u"|" || value == u"|-" || value == u"|+") {
            pendingKey = key;
            return;
        }
        store(key, unquotedValue(value));
    });
    // A "|" value that runs to the end of the block has no following line to close it.
    endPending();
}

// Field index of a record's mapped keys.
enum Slot {
    slotKind,
    slotStatus,
    slotMemoryClass,
    slotOperation,
    slotMemoryKey,
    slotSupersedes,
    slotSupersededBy,
    slotEvent,
    slotTitle,
    slotLabel,
    slotChapterLabel,
    slotSourceRelativePath,
    slotEvidenceID,
    slotCreatedAt,
    slotID,
    slotStatement,
    slotSummary,
    slotConfirmedCanon,
    slotChangedCanon,
    slotCharacterState,
    slotRelationshipState,
    slotNextHook,
    slotNextConstraint,
    slotChapterRefs,
    // Must stay last, as it sizes the value array in recordOfBlock. A new slot also needs its key
    // name in slotOfKey and a use in recordOfBlock.
    slotCount
};

// Gives the slot of a key, matched exactly and with case, or -1 for a key that has no slot.
int slotOfKey(QStringView key)
{
    static const std::pair<QStringView, int> slotsOfKeys[] = {
        {u"norvelle_kind", slotKind},
        {u"status", slotStatus},
        {u"memory_class", slotMemoryClass},
        {u"operation", slotOperation},
        {u"memory_key", slotMemoryKey},
        {u"supersedes", slotSupersedes},
        {u"superseded_by", slotSupersededBy},
        {u"event", slotEvent},
        {u"title", slotTitle},
        {u"label", slotLabel},
        {u"chapter_label", slotChapterLabel},
        {u"source_relative_path", slotSourceRelativePath},
        {u"evidence_id", slotEvidenceID},
        {u"created_at", slotCreatedAt},
        {u"id", slotID},
        {u"statement", slotStatement},
        {u"summary", slotSummary},
        {u"confirmed_canon", slotConfirmedCanon},
        {u"changed_canon", slotChangedCanon},
        {u"character_state", slotCharacterState},
        {u"relationship_state", slotRelationshipState},
        {u"next_hook", slotNextHook},
        {u"next_constraint", slotNextConstraint},
        {u"chapter_refs", slotChapterRefs},
    };
    for (const auto &[name, slot] : slotsOfKeys) {
        if (name.size() == key.size() && name == key)
            return slot;
    }
    return -1;
}

// Takes the block twice. The fields are read from the text with its original line ends, where CR
// LF is one line end; the normalized body would show each pair as an empty line and cut "|" values
// short. The body supplies the fingerprint, the stored text and the fallback summary.
ProjectMemoryRecord recordOfBlock(QStringView fieldText, const QString &body, const QString &fileName)
{
    // An optional tells a key that is absent from one with an empty value; the choice of the id
    // below depends on it.
    std::optional<QString> slotValues[slotCount];
    parseFields(fieldText, [&](QStringView key, QString value) {
        // Overwriting makes the last line of a repeated key win. Keys without a slot are found
        // only in the body.
        if (const int slot = slotOfKey(key); slot >= 0)
            slotValues[slot] = std::move(value);
    });
    const auto value = [&](int slot) { return slotValues[slot].value_or(QString()); };

    ProjectMemoryRecord record;
    // The id is the record's own if not blank, else one made from the evidence id ("ev-3" gives
    // "memory-ev-3"), else one made from the body's fingerprint. In the last case, editing the
    // block changes the id and with it the sourceID.
    if (QString id = TextUnits::trimmed(value(slotID)); !id.isEmpty())
        record.id = std::move(id);
    else if (slotValues[slotEvidenceID])
        record.id = TextUnits::trimmed(QString(u"memory-"_s + *slotValues[slotEvidenceID]));
    else
        record.id = u"memory-"_s + memoryBlockFingerprint(body);
    // For example "memory/engrams.yaml#memory-ev-3". projectMemoryFileURL takes the file name back
    // out of the part before the '#', and projectMemoryPreview compares the whole string.
    record.sourceID = u"memory/"_s + fileName + u'#' + record.id;
    record.sourceFileName = fileName;
    record.kind = value(slotKind);
    record.status = value(slotStatus);
    record.memoryClass = value(slotMemoryClass);
    record.operation = value(slotOperation);
    record.memoryKey = value(slotMemoryKey);
    record.supersedes = value(slotSupersedes);
    record.supersededBy = value(slotSupersededBy);
    record.event = value(slotEvent);
    record.title = value(slotTitle);
    record.label = value(slotLabel);
    record.chapterLabel = value(slotChapterLabel);
    record.sourceRelativePath = value(slotSourceRelativePath);
    record.evidenceID = value(slotEvidenceID);
    record.createdAt = value(slotCreatedAt);

    // Trimmed, line feeds as blanks (which leaves it trimmed), the first 700
    // user-perceived characters.
    QString summary = body;
    // The order is the priority: the first of these fields that is not blank becomes the summary,
    // and the whole body stands in when none is.
    for (int slot : {slotStatement, slotSummary, slotConfirmedCanon, slotChangedCanon, slotCharacterState,
                     slotRelationshipState, slotNextHook, slotNextConstraint, slotChapterRefs}) {
        if (!slotValues[slot])
            continue;
        if (const QStringView candidate = trimmedView(*slotValues[slot]); !candidate.isEmpty()) {
            summary = candidate.size() == slotValues[slot]->size() ? *slotValues[slot] : candidate.toString();
            break;
        }
    }
    summary.replace(u'\n', u' ');
    // size() counts UTF-16 units, and a character has at least one, so a text of 700 units or
    // fewer cannot be too long and skips the costlier count.
    record.summary = summary.size() <= 700 ? summary : TextUnits::graphemePrefix(summary, 700);
    record.body = body;
    return record;
}

QList<ProjectMemoryRecord> parseMemoryFileText(QStringView text, const QString &fileName)
{
    QList<ProjectMemoryRecord> records;
    forEachRawBlock(text, [&](QStringView raw, bool onlyLineFeeds) {
        const QString body = bodyOfRawBlock(raw, onlyLineFeeds);
        // Blank blocks, such as the one before a leading separator or between two separators, make
        // no record.
        if (body.isEmpty())
            return;
        records.append(recordOfBlock(trimmedView(raw), body, fileName));
    });
    return records;
}

// ---------------------------------------------------------------- the cache

struct CachedFile {
    // The entry holds only while the file's present stamp equals this one. `used` is the cache
    // clock's value at the last hit or store, and the smallest is evicted first.
    FileStamp stamp;
    std::shared_ptr<const QList<ProjectMemoryRecord>> records;
    quint64 used = 0;
};

struct CachedSnapshot {
    // An empty stamp means that the file was missing or its path did not resolve. That state is
    // compared like any other, so a file that appears later makes the snapshot stale.
    std::optional<FileStamp> engrams;
    std::optional<FileStamp> episodes;
    std::shared_ptr<const ProjectMemorySnapshot> snapshot;
};

// A few files and vaults: one book is worked on at a time.
constexpr qsizetype kCachedFiles = 8;
constexpr qsizetype kCachedSnapshots = 4;

// All members are read and changed under `mutex` only. Lists and snapshots are handed out as
// shared pointers, so they outlive their entries.
struct RecordCache {
    QMutex mutex;
    QHash<QString, CachedFile> files;
    QHash<QString, CachedSnapshot> snapshots; // by vault root
    quint64 clock = 0;
};

std::atomic<quint64> &parseCount()
{
    static std::atomic<quint64> count{0};
    return count;
}

RecordCache &cache()
{
    static RecordCache instance;
    return instance;
}

// Under the cache's lock; the least recently used file goes first.
void keepFileRecords(RecordCache &shared, const QString &path, const FileStamp &stamp,
                     std::shared_ptr<const QList<ProjectMemoryRecord>> records)
{
    // Replacing the entry of a known path does not grow the table, so only a new path evicts one.
    if (shared.files.size() >= kCachedFiles && !shared.files.contains(path)) {
        auto oldest = std::min_element(shared.files.begin(), shared.files.end(),
                                       [](const CachedFile &a, const CachedFile &b) { return a.used < b.used; });
        shared.files.erase(oldest);
    }
    shared.files.insert(path, CachedFile{stamp, std::move(records), ++shared.clock});
}

// Returns the records of one file, never a null pointer. The lock is held for the lookup and for
// the store but not for the parse, so two threads may parse the same file at once; the later store
// simply replaces the earlier.
std::shared_ptr<const QList<ProjectMemoryRecord>> cachedFileRecords(const QString &path, const QString &fileName,
                                                                    std::optional<FileStamp> *stampOut = nullptr)
{
    // This list is created const and must never be extended in place. The static's own reference
    // ensures that: a cached copy of the pointer has a use count of at least two, so
    // keepAppendedProjectMemoryRecords copies the list.
    static const auto empty = std::make_shared<const QList<ProjectMemoryRecord>>();
    // Taken before the file is read. If the file changes in between, the entry carries the older
    // stamp and the next call reads again; a stamp taken afterwards could label old records as
    // new.
    const std::optional<FileStamp> stamp = fileStampOf(path);
    if (stampOut)
        *stampOut = stamp;
    RecordCache &shared = cache();
    if (!stamp) {
        QMutexLocker lock(&shared.mutex);
        shared.files.remove(path);
        return empty;
    }
    {
        QMutexLocker lock(&shared.mutex);
        if (auto it = shared.files.find(path); it != shared.files.end() && it->stamp == *stamp) {
            it->used = ++shared.clock;
            return it->records;
        }
    }
    parseCount().fetch_add(1, std::memory_order_relaxed);
    // A failed read counts as an empty list, which is kept under the stamp like any other result,
    // so the read is not repeated until the stamp changes.
    const Result<QString> text = TextFile::readUtf8(path, kProjectMemoryFileReadLimit);
    // Made as a list that may change: our own append adds to it in place
    // when nobody else holds it (keepAppendedProjectMemoryRecords).
    std::shared_ptr<const QList<ProjectMemoryRecord>> records =
        text ? std::make_shared<QList<ProjectMemoryRecord>>(parseMemoryFileText(*text, fileName)) : empty;
    // A file changed within the last tick of the file clock could change
    // again without a new stamp: such a result is not kept.
    if (stamp->isSettled()) {
        QMutexLocker lock(&shared.mutex);
        keepFileRecords(shared, path, *stamp, records);
    }
    return records;
}

// The path of a memory file inside the vault, or "" when the memory folder
// or the file leads elsewhere through a link.
QString memoryFilePath(const QString &vaultRoot, const QString &fileName)
{
    return resolveStoredVaultPath(vaultRoot, kMemoryFolder + u'/' + fileName);
}

// The candidates are tried in the given order, and the winner is returned trimmed. Pointers spare
// copies of the strings.
QString firstNonEmptyTrimmed(std::initializer_list<const QString *> candidates, const QString &fallback)
{
    for (const QString *candidate : candidates) {
        if (QString text = TextUnits::trimmed(*candidate); !text.isEmpty())
            return text;
    }
    return fallback;
}

bool isMinuteStamp(QStringView text)
{
    // "yyyy-MM-dd HH:mm": plain text order is the natural order for these.
    if (text.size() != 16)
        return false;
    for (qsizetype i = 0; i < 16; ++i) {
        const QChar c = text[i];
        const bool digit = c >= u'0' && c <= u'9';
        // Each branch says whether the character is wrong for its place: '-' at 4 and 7, a blank
        // at 10, ':' at 13, digits elsewhere. Only the shape is checked, not whether the date
        // exists; the shape is all that plain text order needs.
        if ((i == 4 || i == 7) ? c != u'-' : i == 10 ? c != u' ' : i == 13 ? c != u':' : !digit)
            return false;
    }
    return true;
}

} // namespace

size_t qHash(const ProjectMemoryRecord &r, size_t seed)
{
    return qHashMulti(seed, r.id, r.sourceID, r.sourceFileName, r.kind, r.status, r.memoryClass, r.operation,
                      r.memoryKey, r.supersedes, r.supersededBy, r.event, r.title, r.label, r.chapterLabel,
                      r.sourceRelativePath, r.evidenceID, r.createdAt, r.summary, r.body);
}

const QStringList &projectMemoryFileNames()
{
    static const QStringList names{kEpisodes, kEngrams};
    return names;
}

QStringList splitMemoryYAMLBlocks(const QString &text)
{
    QStringList blocks;
    forEachRawBlock(text, [&](QStringView raw, bool onlyLineFeeds) {
        if (QString body = bodyOfRawBlock(raw, onlyLineFeeds); !body.isEmpty())
            blocks.append(std::move(body));
    });
    return blocks;
}

QMap<QString, QString> parseMemoryYAMLFields(const QString &block)
{
    QMap<QString, QString> fields;
    // Unlike recordOfBlock, this keeps all keys, mapped or not; insert replaces, so the last line
    // of a key wins here too.
    parseFields(block, [&](QStringView key, QString value) { fields.insert(key.toString(), std::move(value)); });
    return fields;
}

QString unquoteMemoryYAMLValue(const QString &value)
{
    return unquotedValue(value);
}

QString memoryBlockFingerprint(const QString &block)
{
    // Sixteen hex digits, that is 64 bits of the hash. The ids of records without an id or
    // evidence id are made of this, so another length would change them.
    return Hashing::sha256Hex(block).left(16);
}

ProjectMemoryRecord parseProjectMemoryRecord(const QString &block, const QString &fileName)
{
    return recordOfBlock(block, bodyOfRawBlock(block), fileName);
}

QList<ProjectMemoryRecord> readProjectMemoryFile(const QString &path)
{
    const QString fileName = QFileInfo(path).fileName();
    // Any other file name gives an empty list without the disk or the cache being touched.
    if (!projectMemoryFileNames().contains(fileName))
        return {};
    // The copy shares its data with the cached list through Qt's implicit sharing; a later append
    // to the cached list detaches first, so the caller's list does not change.
    return *cachedFileRecords(path, fileName);
}

quint64 projectMemoryFileParses()
{
    return parseCount().load(std::memory_order_relaxed);
}

void forgetCachedProjectMemoryFile(const QString &path)
{
    RecordCache &shared = cache();
    QMutexLocker lock(&shared.mutex);
    shared.files.remove(path);
    // Snapshots are keyed by vault root, not by file path, so all of them go. They can be rebuilt
    // from the file lists still cached.
    shared.snapshots.clear();
}

void keepAppendedProjectMemoryRecords(const QString &path, const FileStamp &before,
                                      const std::optional<FileStamp> &after, const QString &appended)
{
    // `before` and `after` are the file's stamps around the append. The cached list is extended
    // only if it was read at `before` and `after` is known; otherwise the entry is dropped and the
    // next read parses the file.
    const QString fileName = QFileInfo(path).fileName();
    RecordCache &shared = cache();
    std::shared_ptr<const QList<ProjectMemoryRecord>> kept;
    {
        QMutexLocker lock(&shared.mutex);
        shared.snapshots.clear();
        const auto it = shared.files.find(path);
        if (it == shared.files.end())
            return;
        // The pointer is moved out and the entry erased under one lock, so no other thread can
        // pick up the list between this point and the use count test below.
        if (after && it->stamp == before)
            kept = std::move(it->records);
        shared.files.erase(it);
        if (!kept)
            return;
    }
    // A block ends only at a separator line, and the appended text starts
    // with a line break or at the file's start: the blocks before it read
    // as they did (the last one only gains trailing blank lines, which its
    // trimmed body and fields do not hold).
    QList<ProjectMemoryRecord> appendedRecords = parseMemoryFileText(appended, fileName);
    std::shared_ptr<QList<ProjectMemoryRecord>> records;
    if (kept.use_count() == 1) {
        // Out of the cache and held by nobody else, so nobody can take it
        // meanwhile: extended in place (it was made as a list that may
        // change) rather than copied with its thousands of records. The
        // fence pairs with the release of the last other holder.
        std::atomic_thread_fence(std::memory_order_acquire);
        records = std::const_pointer_cast<QList<ProjectMemoryRecord>>(std::move(kept));
    } else {
        records = std::make_shared<QList<ProjectMemoryRecord>>(*kept);
    }
    *records += std::move(appendedRecords);
    QMutexLocker lock(&shared.mutex);
    // `after` holds a value here, because `kept` is filled only when it does.
    keepFileRecords(shared, path, *after, std::move(records));
}

std::shared_ptr<const ProjectMemorySnapshot> projectMemorySnapshot(const QString &vaultRoot)
{
    // The stamps come from the same calls that deliver the lists, so the snapshot is stored under
    // the state its records were looked up for.
    std::optional<FileStamp> engramStamp;
    std::optional<FileStamp> episodeStamp;
    std::shared_ptr<const QList<ProjectMemoryRecord>> engrams;
    std::shared_ptr<const QList<ProjectMemoryRecord>> episodes;
    // Plain text order of the names: engrams before episodes.
    if (const QString path = memoryFilePath(vaultRoot, kEngrams); !path.isEmpty())
        engrams = cachedFileRecords(path, kEngrams, &engramStamp);
    if (const QString path = memoryFilePath(vaultRoot, kEpisodes); !path.isEmpty())
        episodes = cachedFileRecords(path, kEpisodes, &episodeStamp);

    RecordCache &shared = cache();
    {
        QMutexLocker lock(&shared.mutex);
        if (auto it = shared.snapshots.constFind(vaultRoot);
            it != shared.snapshots.constEnd() && it->engrams == engramStamp && it->episodes == episodeStamp)
            return it->snapshot;
    }
    auto snapshot = std::make_shared<ProjectMemorySnapshot>();
    // The pointer is null when the path did not resolve; a file that is merely missing gives an
    // empty list.
    if (engrams)
        snapshot->records += *engrams;
    if (episodes)
        snapshot->records += *episodes;
    // Must come before the next step, which takes the first record of each key as the newest.
    sortProjectMemoryRecords(snapshot->records);
    snapshot->current = currentProjectMemoryRecords(snapshot->records);
    // A missing file counts as settled. If either file could still change without a new stamp, the
    // snapshot is returned but not kept.
    const bool settled =
        (!engramStamp || engramStamp->isSettled()) && (!episodeStamp || episodeStamp->isSettled());
    if (settled) {
        QMutexLocker lock(&shared.mutex);
        // A full table is emptied as a whole instead of tracking use: a lost snapshot costs a
        // merge and a sort, but no parse while the file lists are cached.
        if (shared.snapshots.size() >= kCachedSnapshots && !shared.snapshots.contains(vaultRoot))
            shared.snapshots.clear();
        shared.snapshots.insert(vaultRoot, CachedSnapshot{engramStamp, episodeStamp, snapshot});
    }
    return snapshot;
}

QString projectMemoryFileStamps(const QString &vaultRoot, bool &settled)
{
    // Gives one text for the state of both files, engrams first, with "-" for a missing one: "-|-"
    // when there are none. `settled` turns false when a file that exists could change again under
    // the same stamp, so the text alone would not show it.
    settled = true;
    QStringList stamps;
    for (const QString &name : {kEngrams, kEpisodes}) {
        const QString path = memoryFilePath(vaultRoot, name);
        const std::optional<FileStamp> stamp = path.isEmpty() ? std::nullopt : fileStampOf(path);
        settled = settled && (!stamp || stamp->isSettled());
        stamps.append(stamp ? stamp->text() : QStringLiteral("-"));
    }
    return stamps.join(u'|');
}

QList<ProjectMemoryRecord> loadProjectMemoryRecords(const QString &vaultRoot)
{
    // These are all the records, the replaced and deleted ones included; the snapshot's `current`
    // list leaves those out by key.
    return projectMemorySnapshot(vaultRoot)->records;
}

namespace {

// The episodes without the chapter finalizations' own: the blocks with a
// line `event: "chapter_finalized"` (as the writer writes it) left out. The
// text comes back as it is when it holds none (megabytes are not copied).
QString episodesWithoutChapterFinalizations(const QString &text)
{
    static constexpr QStringView kMarker = u"event: \"chapter_finalized\"";
    const auto holdsMarkerLine = [](QStringView block) {
        // The marker counts only at the start of a line, so the same words inside an indented or
        // quoted text do not drop a block. The search goes on one character further after each
        // miss.
        for (qsizetype at = block.indexOf(kMarker); at >= 0; at = block.indexOf(kMarker, at + 1)) {
            if (at == 0 || isLineEnd(block[at - 1]))
                return true;
        }
        return false;
    };
    if (!holdsMarkerLine(text))
        return text;
    QString kept;
    kept.reserve(text.size());
    forEachRawBlock(text, [&](QStringView block, bool) {
        if (holdsMarkerLine(block) || trimmedView(block).isEmpty())
            return;
        // A separator goes only between kept blocks. With the middle one of three blocks dropped,
        // the first and third are joined by a single "---" line.
        if (!kept.isEmpty())
            kept += QStringLiteral("\n---\n");
        kept += block;
    });
    return kept;
}

} // namespace

QString memoryEvidenceText(const QString &vaultRoot)
{
    QStringList texts;
    for (const QString &name :
         {QStringLiteral("episodes.yaml"), QStringLiteral("engrams.yaml"), QStringLiteral("hierarchy.json")}) {
        const QString file = resolveStoredVaultPath(vaultRoot, QStringLiteral(".norvelle/memory/") + name);
        // A file that is missing, unreadable or not resolved is left out and the others still
        // count. These reads bypass the record cache.
        if (file.isEmpty() || !QFileInfo(file).isFile())
            continue;
        if (const Result<QString> text = TextFile::readUtf8(file))
            texts.append(name == u"episodes.yaml" ? episodesWithoutChapterFinalizations(*text) : *text);
    }
    return texts.join(u'\n');
}

void sortProjectMemoryRecords(QList<ProjectMemoryRecord> &records)
{
    // Positions are sorted rather than the records, which are large; the records move once at the
    // end. The shape of the time is tested once per record instead of at every comparison.
    struct Keyed {
        qsizetype index;
        bool minuteStamp;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(size_t(records.size()));
    for (qsizetype i = 0; i < records.size(); ++i)
        keyed.push_back(Keyed{i, isMinuteStamp(records.at(i).createdAt)});
    // Newest first; then, within each run of one `createdAt`, by title. Two
    // stable passes give the order of the one comparator (time, then title)
    // but build title keys only where times are equal.
    std::stable_sort(keyed.begin(), keyed.end(), [&records](const Keyed &a, const Keyed &b) {
        const QString &left = records.at(a.index).createdAt;
        const QString &right = records.at(b.index).createdAt;
        // Two times of the fixed shape need only a text comparison, so "2024-05-02 09:00" comes
        // before "2024-05-01 23:00". Any other pair, such as one with an empty time, goes through
        // the slower natural order.
        if (a.minuteStamp && b.minuteStamp)
            return left > right;
        return left != right && NaturalOrder::compare(left, right) > 0;
    });
    for (size_t run = 0; run < keyed.size();) {
        size_t end = run + 1;
        while (end < keyed.size() && records.at(keyed[end].index).createdAt == records.at(keyed[run].index).createdAt)
            ++end;
        // A run of one record has no tie to break, so no title key is built for it. Equal titles
        // keep their incoming order, as both sorts are stable.
        if (end - run > 1) {
            std::vector<std::pair<NaturalOrder::SortKey, Keyed>> titled;
            titled.reserve(end - run);
            for (size_t i = run; i < end; ++i)
                titled.emplace_back(NaturalOrder::sortKey(memoryDisplayTitle(records.at(keyed[i].index))), keyed[i]);
            std::stable_sort(titled.begin(), titled.end(),
                             [](const auto &a, const auto &b) { return NaturalOrder::keyLess(a.first, b.first); });
            for (size_t i = run; i < end; ++i)
                keyed[i] = titled[i - run].second;
        }
        run = end;
    }
    QList<ProjectMemoryRecord> sorted;
    sorted.reserve(records.size());
    // Each position occurs exactly once in `keyed`, so no record is moved from twice. `records`
    // holds emptied entries until it is replaced below.
    for (const Keyed &entry : keyed)
        sorted.append(std::move(records[entry.index]));
    records = std::move(sorted);
}

// Needs its input sorted newest first. Of the engrams sharing a key only the first one can be
// kept; other kinds of record pass through whatever their status.
QList<ProjectMemoryRecord> currentProjectMemoryRecords(const QList<ProjectMemoryRecord> &records)
{
    QList<ProjectMemoryRecord> current;
    QSet<QString> seen;
    for (const ProjectMemoryRecord &record : records) {
        if (record.kind != u"memory_engram") {
            current.append(record);
            continue;
        }
        // " Hero.Name" and "hero.name" are the same key.
        const QString key = TextUnits::trimmed(record.memoryKey).toLower();
        // Without a key the record cannot be matched with a newer one, so it is kept as it is.
        if (key.isEmpty()) {
            current.append(record);
            continue;
        }
        if (seen.contains(key))
            continue;
        // The key is marked before the record is judged. If an UPDATE at 10:00 is followed by a
        // DELETE at 11:00, the DELETE comes first, is not recallable and still hides the UPDATE,
        // so the key yields nothing. Marking it only for kept records would bring the deleted
        // memory back.
        seen.insert(key);
        if (isRecallableMemoryRecord(record))
            current.append(record);
    }
    return current;
}

bool isRecallableMemoryRecord(const ProjectMemoryRecord &record)
{
    const QString status = TextUnits::trimmed(record.status).toLower();
    // An empty or unknown status does not exclude a record; the checks on the replacing record and
    // the operation still follow.
    if (status == u"superseded" || status == u"skipped" || status == u"deleted" || status == u"conflict")
        return false;
    if (!TextUnits::isBlank(record.supersededBy))
        return false;
    const QString operation = TextUnits::trimmed(record.operation).toUpper();
    return operation != u"SKIP" && operation != u"DELETE" && operation != u"CONFLICT";
}

std::optional<QString> projectMemoryFileURL(const QString &vaultRoot, const QString &sourceID)
{
    const QString head = sourceID.section(u'#', 0, 0);
    const QStringList parts = head.split(u'/', Qt::SkipEmptyParts);
    // Only the last path part counts, and it must be one of the two known names. For
    // "memory/engrams.yaml#x" that is "engrams.yaml", looked up in the memory folder whatever
    // folders the id names.
    if (parts.isEmpty() || !projectMemoryFileNames().contains(parts.constLast()))
        return std::nullopt;
    const QString path = memoryFilePath(vaultRoot, parts.constLast());
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return std::nullopt;
    return path;
}

std::optional<QString> projectMemoryPreview(const QString &vaultRoot, const QString &sourceID)
{
    const auto snapshot = projectMemorySnapshot(vaultRoot);
    // Only current records are searched, so the id of a replaced or deleted engram gives no
    // preview.
    for (const ProjectMemoryRecord &record : snapshot->current) {
        if (record.sourceID == sourceID)
            return projectMemoryPreviewText(record);
    }
    return std::nullopt;
}

QString projectMemoryPreviewText(const ProjectMemoryRecord &record)
{
    // The empty strings become the blank lines between the parts. A label whose field is empty
    // keeps its line.
    return QStringList{u"# "_s + memoryDisplayTitle(record),
                       QString(),
                       u"- 类型："_s + memoryKindLabel(record),
                       u"- 状态："_s + record.status,
                       u"- 操作："_s + memoryOperationLabel(record),
                       u"- Key："_s + record.memoryKey,
                       u"- 证据："_s + record.evidenceID,
                       u"- 来源："_s + record.sourceID,
                       QString(),
                       record.summary,
                       QString(),
                       u"```yaml"_s,
                       record.body,
                       u"```"_s}
        .join(u'\n');
}

QString memoryDisplayTitle(const ProjectMemoryRecord &record)
{
    // Records made by recordOfBlock have an id that is not empty, so the fixed text serves only
    // records built in other ways. sortProjectMemoryRecords breaks ties of time by this same
    // title.
    return firstNonEmptyTrimmed({&record.title, &record.label, &record.chapterLabel, &record.event, &record.id},
                                u"本书记忆"_s);
}

QString memoryKindLabel(const ProjectMemoryRecord &record)
{
    if (record.kind == u"memory_episode")
        return u"Episode"_s;
    if (record.kind == u"memory_engram")
        return u"Engram"_s;
    if (!record.kind.isEmpty())
        return record.kind;
    return u"Memory"_s;
}

QString memoryOperationLabel(const ProjectMemoryRecord &record)
{
    // A blank operation becomes an empty string, which memorySubtitle then leaves out.
    return TextUnits::isBlank(record.operation) ? QString() : record.operation;
}

QString memorySubtitle(const ProjectMemoryRecord &record)
{
    // The order here is the order shown. The third part is the first of class, event and status
    // that is not blank; blank parts are dropped below, so no separator stands alone.
    const QStringList parts{
        memoryKindLabel(record),
        memoryOperationLabel(record),
        firstNonEmptyTrimmed({&record.memoryClass, &record.event, &record.status}, QString()),
        record.memoryKey,
        record.chapterLabel.isEmpty() ? record.label : record.chapterLabel,
        record.evidenceID.isEmpty() ? QString() : u"证据 "_s + record.evidenceID,
    };
    QStringList kept;
    for (const QString &part : parts) {
        if (!TextUnits::isBlank(part))
            kept.append(part);
    }
    return kept.join(u" · "_s);
}

QString memorySubtitleForDisplay(const QString &subtitle)
{
    static constexpr std::pair<const char16_t *, const char16_t *> labels[] = {
        {u"Episode", u"事件记忆"},          {u"Engram", u"长期记忆"},     {u"Memory", u"本书记忆"},
        {u"chapter_finalized", u"章节定稿"}, {u"volume_finalized", u"卷定稿"}, {u"book_finalized", u"全书定稿"},
        {u"INSERT", u"新增"},               {u"UPDATE", u"更新"},         {u"DELETE", u"删除"},
        {u"SKIP", u"跳过"},                 {u"CONFLICT", u"冲突"},
    };
    // Must split at the same separator that memorySubtitle joins with. Only a part that equals a
    // word exactly is replaced: "Engram · UPDATE · hero" becomes "长期记忆 · 更新 · hero", while a title
    // containing "Engram" stays.
    QStringList parts = subtitle.split(u" · "_s);
    for (QString &part : parts) {
        for (const auto &[word, label] : labels) {
            if (part == QStringView(word)) {
                part = QString::fromUtf16(label);
                break;
            }
        }
    }
    return parts.join(u" · "_s);
}

QString memorySearchText(const ProjectMemoryRecord &r)
{
    // The line feed between fields keeps a search term without line breaks from matching across
    // two of them. Summary and body are both included, so a word of the summary usually occurs at
    // least twice.
    return QStringList{r.id,         r.kind,           r.status,    r.memoryClass,  r.operation,
                       r.memoryKey,  r.supersedes,     r.supersededBy, r.event,     r.title,
                       r.label,      r.chapterLabel,   r.sourceRelativePath, r.evidenceID, r.createdAt,
                       r.summary,    r.body}
        .join(u'\n');
}
