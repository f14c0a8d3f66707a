/*
 * Turns chapter entries, chapter cards, setting items and project files into nodes and edges of
 * one StorygraphBuild, whose lookup maps the steps share. Chapter nodes come first: the setting
 * step links to chapters whose node exists, and file seeds consult the chapter and companion paths
 * recorded with those nodes. Characters are found again by name through characterNameIndex, so a
 * relationship reaches a known person's node instead of making another. Text in setting items is
 * matched to chapters through a substring index kept between builds.
 */
#include <algorithm>

#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include "app/Hashing.h"
#include "app/Json.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "storygraph/StorygraphProjection.h"

// The node and edge families of the book itself: chapters, the Story Bible,
// content lines and file seeds (the Markdown, tag and reference families are
// in StorygraphMarkdownFamilies.cpp).

namespace {

// Both texts double as markers: ensureCharacterNode writes them on a character without a setting
// item, and fillStorygraphNodeFields lets better text replace a field that still equals its
// marker.
const QString kImplicitSubtitle = QStringLiteral("由关系或事件提及");
const QString kImplicitStatus = QStringLiteral("推断提及");
const QString kCardPlaceholderSummary = QStringLiteral("待从 Threadboard 同步摘要");
const QString kStoryBibleStorePath = QStringLiteral(".norvelle/settings/novel_settings.json");
// Stands after each path and each title in the matcher text, so a match cannot run from one field
// into the next; positionsContaining refuses a part that holds it.
constexpr QChar kMatcherSeparator(0x0001);

// A name ending in one of these words is also found under the word alone.
const QStringList &kinshipAliasWords()
{
    static const QStringList words{QStringLiteral("母亲"), QStringLiteral("祖母"), QStringLiteral("父亲")};
    return words;
}

QString kindLabel(NovelSettingKind kind)
{
    return rawValue(kind);
}

QString chapterLabelOf(const ChapterIndexEntry &entry)
{
    return u"第" + QString::number(entry.number) + u"章";
}

bool isAsciiDigits(QStringView text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// The numbers of the "第N章" forms in a part, N written without leading zeros.
QList<qint64> markedChapterNumbers(QStringView part)
{
    QList<qint64> numbers;
    // The search resumes one character after each 第, so in «第第3章» the first one fails for want of
    // digits and the second still yields 3.
    for (qsizetype i = part.indexOf(u'第'); i >= 0; i = part.indexOf(u'第', i + 1)) {
        qsizetype end = i + 1;
        while (end < part.size() && part[end] >= u'0' && part[end] <= u'9')
            ++end;
        const QStringView digits = part.mid(i + 1, end - i - 1);
        // Eighteen digits fit in a qint64, so longer runs are dropped before toLongLong could
        // overflow. A run that reaches the end of the part has no 章 and is skipped too.
        if (digits.isEmpty() || end >= part.size() || part[end] != u'章' || digits.size() > 18)
            continue;
        // «第03章» is passed over here, while «第0章» has a single digit and yields 0.
        if (digits.size() > 1 && digits[0] == u'0')
            continue;
        numbers.append(digits.toLongLong());
    }
    return numbers;
}

} // namespace

// ---------------------------------------------------------------- Story Bible helpers

StorygraphEvidenceRef storyBibleEvidence(const NovelSettingItem &item)
{
    const QString source = TextUnits::trimmed(item.sourceOfTruth);
    // A source with a slash or the ending .md is taken as the evidence path; other text, or none,
    // makes the evidence point at the settings store.
    const bool namesFile = source.contains(u'/') || source.endsWith(u".md");
    return StorygraphBuild::makeStorygraphEvidence(QStringLiteral("Story Bible"),
                                                   namesFile ? source : kStoryBibleStorePath,
                                                   item.title.isEmpty() ? kindLabel(item.kind) : item.title, item.id);
}

QString settingSummaryText(const NovelSettingItem *item)
{
    if (!item)
        return {};
    for (const QString *field : {&item->summary, &item->currentState, &item->publicState, &item->privateTension,
                                 &item->seedText, &item->outcome, &item->boundary, &item->notes}) {
        const QString text = TextUnits::trimmed(*field);
        if (!text.isEmpty())
            return text;
    }
    return {};
}

QString settingDisplayName(const NovelSettingItem *item, const QString &fallbackName)
{
    // The item's own title outranks the fallback name; subtitle and aliases serve when both are
    // blank. An empty result makes ensureCharacterNode give up.
    QStringList candidates;
    if (item)
        candidates << item->title << fallbackName << item->subtitle << item->aliases;
    else
        candidates << fallbackName;
    for (const QString &candidate : std::as_const(candidates)) {
        const QString text = TextUnits::trimmed(candidate);
        if (!text.isEmpty())
            return text;
    }
    return {};
}

namespace {

std::shared_ptr<const StorygraphChapterMatcher::Index> chapterMatcherIndex(const QList<ChapterIndexEntry> &chapterIndex)
{
    auto index = std::make_shared<StorygraphChapterMatcher::Index>();
    for (qsizetype i = 0; i < chapterIndex.size(); ++i) {
        const ChapterIndexEntry &entry = chapterIndex[i];
        // Backup entries are left out, so positions maps an index entry back to its place in the
        // full chapter list: if the first of two chapters is a backup, index entry 0 maps to 1.
        if (isStorygraphBackupPath(entry.relativePath))
            continue;
        // Taken before the text grows, so starts rises strictly. Path «a.md» with title «X» adds
        // «a.md», a separator, «x» and a separator, seven characters, and the next entry starts at
        // 7.
        index->starts.append(index->text.size());
        index->positions.append(i);
        index->text += entry.relativePath.toLower() + kMatcherSeparator + entry.title.toLower() + kMatcherSeparator;
    }
    const QString &text = index->text;
    for (qsizetype at = 0; at < text.size(); ++at) {
        index->places[text[at].unicode()].append(at);
        if (at + 1 < text.size())
            index->pairPlaces[quint32(text[at].unicode()) << 16 | text[at + 1].unicode()].append(at);
    }
    return index;
}

// The index of the last chapter index asked for, kept for the next build
// (the index depends on the entries alone). Any thread.
std::shared_ptr<const StorygraphChapterMatcher::Index> keptChapterMatcherIndex(const QList<ChapterIndexEntry> &chapterIndex)
{
    static QMutex mutex;
    static QList<ChapterIndexEntry> keptFor;
    static std::shared_ptr<const StorygraphChapterMatcher::Index> kept;
    {
        QMutexLocker lock(&mutex);
        // Comparing the whole list catches a changed entry as well as an added one. The test of
        // kept is needed because keptFor starts empty and would equal an empty chapter index
        // before anything was built.
        if (kept && keptFor == chapterIndex)
            return kept;
    }
    // Built without the lock so that other threads are not held up; if two build at once, the last
    // to store is kept. A replaced index lives on in the matchers that hold it.
    std::shared_ptr<const StorygraphChapterMatcher::Index> made = chapterMatcherIndex(chapterIndex);
    QMutexLocker lock(&mutex);
    keptFor = chapterIndex;
    kept = made;
    return made;
}

} // namespace

StorygraphChapterMatcher::StorygraphChapterMatcher(const QList<ChapterIndexEntry> &chapterIndex)
    : m_chapterIndex(chapterIndex)
{}

// Finds the chapters whose lowercased path or title contains the part, as rising positions in the
// chapter list. Although const, it fills m_cache and m_index without a lock, and it returns a
// reference into m_cache, so finish with one result before asking for the next part.
const QList<qsizetype> &StorygraphChapterMatcher::positionsContaining(const QString &part) const
{
    const QString needle = part.toLower();
    auto it = m_cache.find(needle);
    if (it != m_cache.end())
        return *it;
    QList<qsizetype> found;
    // An empty part would leave places null below, as the loop that sets it would not run; it gets
    // a cached empty list instead.
    if (needle.isEmpty() || needle.contains(kMatcherSeparator))
        return *m_cache.insert(needle, found);
    if (!m_index)
        m_index = keptChapterMatcherIndex(m_chapterIndex);
    const Index &index = *m_index;
    // Try the part only where its rarest pair (or its one character) stands.
    const bool byPairs = needle.size() > 1;
    const QHash<quint32, QList<qsizetype>> &placesOf = byPairs ? index.pairPlaces : index.places;
    qsizetype pivot = 0;
    const QList<qsizetype> *places = nullptr;
    // For «第3章» the pairs are «第3» at k 0 and «3章» at k 1. If the second stands in fewer places,
    // pivot becomes 1 and each place is tried as a start one character earlier. A pair found
    // nowhere rules the whole part out.
    for (qsizetype k = 0; k + (byPairs ? 1 : 0) < needle.size(); ++k) {
        const quint32 key = byPairs ? quint32(needle[k].unicode()) << 16 | needle[k + 1].unicode() : needle[k].unicode();
        const auto hit = placesOf.constFind(key);
        if (hit == placesOf.constEnd())
            return *m_cache.insert(needle, found);
        if (!places || hit->size() < places->size()) {
            places = &*hit;
            pivot = k;
        }
    }
    const QStringView text(index.text);
    qsizetype lastEntry = -1;
    for (const qsizetype place : *places) {
        const qsizetype start = place - pivot;
        if (start < 0 || start + needle.size() > text.size() || text.mid(start, needle.size()) != needle)
            continue;
        // upper_bound finds the first entry starting after the match, and the one before it holds
        // the match. With starts 0 and 7, a match at 5 gives entry 0 and one at 7 gives entry 1;
        // the first start is 0, so the result cannot be -1.
        const qsizetype entry = std::upper_bound(index.starts.cbegin(), index.starts.cend(), start) - index.starts.cbegin() - 1;
        // Places are stored in rising order, so comparing with the last entry is enough to list a
        // chapter once when the part stands in both its path and its title.
        if (entry != lastEntry)
            found.append(index.positions[entry]);
        lastEntry = entry;
    }
    return *m_cache.insert(needle, found);
}

// ---------------------------------------------------------------- characters

std::optional<QString> StorygraphBuild::ensureCharacterNode(const QString &name, const NovelSettingItem *item)
{
    // Returns the node already known under one of the names, or makes and registers a new one;
    // nullopt means that every name was blank. A found node is returned unchanged, without the
    // item's fields, so callers must offer full items before bare names.
    const QString displayName = settingDisplayName(item, name);
    if (displayName.isEmpty())
        return std::nullopt;
    QStringList candidates{name};
    if (item)
        candidates << item->title << item->subtitle << item->aliases;
    // The asked name is tried first, then title, subtitle and aliases. The first key that hits
    // decides, so two items whose names share a key end up as one character.
    for (const QString &candidate : std::as_const(candidates)) {
        for (const QString &key : storygraphNameKeys(candidate)) {
            const auto hit = characterNameIndex.constFind(key);
            if (hit != characterNameIndex.constEnd())
                return *hit;
        }
    }

    StorygraphNode node;
    // Without an item there is no ID to borrow, so one is derived from the display name: the same
    // name gives the same ten hex digits in each build.
    node.id = item ? QStringLiteral("character::") + item->id
                   : QStringLiteral("character::implicit-") + Hashing::sha256Hex(displayName).left(10);
    node.kind = StorygraphNodeKind::character;
    node.title = displayName;
    if (item) {
        node.subtitle = item->identity;
        node.status = item->status;
        node.summary = settingSummaryText(item);
        node.sourceSettingID = item->id;
        node.evidenceRefs.append(storyBibleEvidence(*item));
    } else {
        node.subtitle = kImplicitSubtitle;
        node.status = kImplicitStatus;
    }
    const QString id = node.id;
    nodesByID.set(std::move(node));
    registerCharacterNames(displayName, id);
    if (item) {
        registerCharacterNames(item->title, id);
        registerCharacterNames(item->subtitle, id);
        for (const QString &alias : item->aliases)
            registerCharacterNames(alias, id);
    }
    return id;
}

void StorygraphBuild::registerCharacterNames(const QString &name, const QString &nodeID)
{
    for (const QString &key : storygraphNameKeys(name))
        characterNameIndex.insert(key, nodeID);
    // The bare word is an extra key that a later name takes over: after «林母亲» and «陈母亲» are
    // registered for two nodes, «母亲» leads to the second.
    for (const QString &word : kinshipAliasWords()) {
        if (name.endsWith(word))
            characterNameIndex.insert(word, nodeID);
    }
}

void StorygraphBuild::fillStorygraphNodeFields(const QString &nodeID, const QString &subtitle, const QString &status,
                                               const QString &summary, const QString &relativePath,
                                               const QString &chapterLabel)
{
    // Adds details to a node that exists already and does nothing for an unknown ID. A field once
    // filled is no longer free, so the order of calls decides between competing values.
    StorygraphNode *node = nodesByID.find(nodeID);
    if (!node)
        return;
    const auto fill = [](QString &field, const QString &candidate, bool isFree) {
        if (isFree && !TextUnits::isBlank(candidate))
            field = candidate;
    };
    // Subtitle and status are free when empty or still holding the implicit marker, so a status
    // taken from a setting item is kept. The other three fields also count as free when they hold
    // nothing but white space.
    fill(node->subtitle, subtitle, node->subtitle.isEmpty() || node->subtitle == kImplicitSubtitle);
    fill(node->status, status, node->status.isEmpty() || node->status == kImplicitStatus);
    fill(node->summary, summary, TextUnits::isBlank(node->summary));
    fill(node->relativePath, relativePath, TextUnits::isBlank(node->relativePath));
    fill(node->chapterLabel, chapterLabel, TextUnits::isBlank(node->chapterLabel));
}

// ---------------------------------------------------------------- setting nodes

void StorygraphBuild::projectSettingNode(const NovelSettingItem &item, StorygraphNodeKind kind, const QString &parentID)
{
    // Makes one node for a setting item and hangs it under the given parent. The «setting::» ID is
    // the form addStorygraphStoryBibleNodes looks up later to decide which items get chapter
    // links, so both must change together.
    StorygraphNode node;
    node.id = QStringLiteral("setting::") + item.id;
    node.kind = kind;
    node.title = item.title.isEmpty() ? kindLabel(item.kind) : item.title;
    node.subtitle = item.subtitle;
    node.status = item.status;
    node.summary = settingSummaryText(&item);
    node.sourceSettingID = item.id;
    node.chapterLabel = item.startChapter;
    node.evidenceRefs.append(storyBibleEvidence(item));
    const QString id = node.id;
    nodesByID.set(std::move(node));
    edges.append(StorygraphEdge{QStringLiteral("edge::") + parentID + u"::" + id, kindLabel(item.kind), parentID, id,
                                kindLabel(item.kind), item.status, {storyBibleEvidence(item)}});
}

// Collects chapter mentions from six fields and resolves each by number, by text or both, giving
// sorted chapter node IDs without repeats. An ID may name a chapter that has no node, so the
// caller checks.
QStringList StorygraphBuild::settingChapterNodeIDs(const NovelSettingItem &item) const
{
    QStringList parts;
    for (const QString *field : {&item.links, &item.startChapter, &item.endChapter, &item.updatedInChapter,
                                 &item.lastMentionedIn, &item.payoffTarget})
        parts.append(splitStorygraphList(*field));
    if (parts.isEmpty())
        return {};

    const QList<ChapterIndexEntry> &index = input().chapterIndex;
    QSet<qsizetype> positions;
    const auto addNumber = [&](qint64 number) {
        for (const qsizetype position : sources.chapterIndexPositions(number)) {
            // The matcher index has left backups out already, but the lookup by number goes
            // through sources, so they are filtered here.
            if (!isStorygraphBackupPath(index[position].relativePath))
                positions.insert(position);
        }
    };
    for (const QString &part : std::as_const(parts)) {
        // A part of digits only names a chapter by its number alone: «3» is
        // chapter 3, not every path or title holding a 3.
        if (isAsciiDigits(part)) {
            // The same 18-digit limit as in markedChapterNumbers, but leading zeros pass: «003»
            // gives 3. A longer run matches nothing, since the continue below also skips the text
            // search.
            if (part.size() <= 18)
                addNumber(part.toLongLong());
            continue;
        }
        for (const qint64 number : markedChapterNumbers(part))
            addNumber(number);
        for (const qsizetype position : chapterMatcher.positionsContaining(part))
            positions.insert(position);
    }
    QStringList ids;
    ids.reserve(positions.size());
    for (const qsizetype position : std::as_const(positions))
        ids.append(QStringLiteral("chapter::") + index[position].relativePath);
    // A QSet has no fixed order, so sorting gives the same edge order from one build to the next;
    // unique then drops an ID that two index entries with one path produced.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

// ---------------------------------------------------------------- the family steps

void addStorygraphChapterNodes(StorygraphBuild &build)
{
    // Makes a node per chapter entry and records its path, and its card's companion paths, for
    // ensureFileSeedNode. It has to run before the Story Bible and file steps.
    for (const ChapterIndexEntry &entry : std::as_const(build.chapterEntries)) {
        const auto card = build.chapterCardsByPath.constFind(entry.relativePath);
        const bool hasCard = card != build.chapterCardsByPath.constEnd();
        const QString number = QString::number(entry.number);
        StorygraphNode node;
        node.id = QStringLiteral("chapter::") + entry.relativePath;
        node.kind = StorygraphNodeKind::chapter;
        node.title = entry.title.isEmpty() ? u"第 " + number + u" 章" : entry.title;
        node.subtitle = u"第 " + number + u" 章 · " + entry.role;
        if (hasCard)
            node.subtitle += u" · " + QString::number(card->wordCount) + u" 字";
        const QString cardStatus = hasCard ? TextUnits::trimmed(card->status) : QString();
        node.status = cardStatus.isEmpty() ? entry.role : cardStatus;
        // A summary that is blank or still the placeholder gives way to the chapter's path.
        const QString cardSummary = hasCard ? TextUnits::trimmed(card->summary) : QString();
        node.summary =
            cardSummary.isEmpty() || cardSummary == kCardPlaceholderSummary ? entry.relativePath : cardSummary;
        node.relativePath = entry.relativePath;
        node.chapterLabel = chapterLabelOf(entry);
        node.evidenceRefs = {StorygraphBuild::makeStorygraphEvidence(QStringLiteral("章节索引"), entry.relativePath,
                                                                     entry.title, entry.relativePath),
                             StorygraphBuild::makeStorygraphEvidence(QStringLiteral("章节卡片"),
                                                                     QStringLiteral(".norvelle/chapter_cards.json"),
                                                                     entry.title, entry.relativePath)};
        const QString id = node.id;
        build.nodesByID.set(std::move(node));
        build.chapterNodeIDByPath.insert(entry.relativePath, id);
        if (hasCard) {
            for (const QString *companion : {&card->outlineRelativePath, &card->handoffRelativePath}) {
                // When two cards name the same outline or handoff, the chapter added first keeps
                // it. Without the empty check, cards lacking a companion would share the empty
                // path as a key.
                if (!companion->isEmpty() && !build.chapterNodeIDByCompanionPath.contains(*companion))
                    build.chapterNodeIDByCompanionPath.insert(*companion, id);
            }
        }
        build.appendStorygraphEdge(StorygraphEdge{QStringLiteral("edge::") + build.input().metadata.projectID + u"::" +
                                                      id,
                                                  QStringLiteral("包含章节"),
                                                  build.projectNodeID,
                                                  id,
                                                  QStringLiteral("章节"),
                                                  QString(),
                                                  {}});
    }
}

void addStorygraphStoryBibleNodes(StorygraphBuild &build)
{
    const QList<NovelSettingItem> &items = build.input().novelSettings.items;
    // Characters need a pass of their own: a relationship read earlier would make an implicit node
    // from the bare name, and the full item would then find that node and lose its status, summary
    // and evidence.
    for (const NovelSettingItem &item : items) {
        if (item.kind != NovelSettingKind::characters)
            continue;
        const QString title = TextUnits::trimmed(item.title);
        build.ensureCharacterNode(title.isEmpty() ? item.subtitle : title, &item);
    }
    for (const NovelSettingItem &item : items) {
        switch (item.kind) {
        case NovelSettingKind::characters:
            break;
        case NovelSettingKind::relationships: {
            // No item is passed, so an unknown name becomes an implicit character. If one end is
            // blank the edge is left out, but the node made for the other end stays.
            const std::optional<QString> from = build.ensureCharacterNode(item.fromCharacter, nullptr);
            const std::optional<QString> to = build.ensureCharacterNode(item.toCharacter, nullptr);
            if (from && to)
                build.appendStorygraphEdge(StorygraphEdge{QStringLiteral("relationship::") + item.id,
                                                          QStringLiteral("人物关系"),
                                                          *from,
                                                          *to,
                                                          item.relationType.isEmpty() ? item.title : item.relationType,
                                                          item.status,
                                                          {storyBibleEvidence(item)}});
            break;
        }
        case NovelSettingKind::mainArcs:
        case NovelSettingKind::subArcs:
            build.projectSettingNode(item, StorygraphNodeKind::plot, build.projectNodeID);
            break;
        case NovelSettingKind::foreshadows:
            build.projectSettingNode(item, StorygraphNodeKind::hook, build.projectNodeID);
            break;
        case NovelSettingKind::timeline:
            build.projectSettingNode(item, StorygraphNodeKind::event, build.projectNodeID);
            break;
        case NovelSettingKind::world:
            build.projectSettingNode(item, StorygraphNodeKind::world, build.projectNodeID);
            break;
        }
    }
    // This pass waits until the setting nodes exist. Characters and relationships have no
    // «setting::» node, so the check below skips them.
    for (const NovelSettingItem &item : items) {
        const QString settingID = QStringLiteral("setting::") + item.id;
        if (!build.nodesByID.contains(settingID))
            continue;
        for (const QString &chapterID : build.settingChapterNodeIDs(item)) {
            // settingChapterNodeIDs works from the whole chapter index; this keeps the edges to
            // chapters for which a node was made.
            if (!build.nodesByID.contains(chapterID))
                continue;
            build.appendStorygraphEdge(StorygraphEdge{QStringLiteral("chapter-link::") + chapterID + u"::" + settingID,
                                                      QStringLiteral("章节证据"),
                                                      chapterID,
                                                      settingID,
                                                      QStringLiteral("出现 / 影响"),
                                                      QString(),
                                                      {storyBibleEvidence(item)}});
        }
    }
}

void addStorygraphContentLines(StorygraphBuild &build, const QList<ChapterIndexEntry> &chapters)
{
    for (const ChapterIndexEntry &entry : chapters) {
        const std::optional<QString> excerpt = build.sources.storygraphSourceExcerpt(entry.relativePath, 180);
        if (!excerpt || excerpt->isEmpty())
            continue;
        StorygraphNode node;
        // The ID hashes the path, so a retitled chapter keeps its content line's ID while a moved
        // file gets a new one.
        node.id = QStringLiteral("chapter-content-seed::") + Hashing::sha256Hex(entry.relativePath).left(12);
        node.kind = StorygraphNodeKind::plot;
        node.title = u"内容线：" + (entry.title.isEmpty() ? chapterLabelOf(entry) : entry.title);
        node.subtitle = entry.role;
        node.status = QStringLiteral("从正文自动投影");
        node.summary = *excerpt;
        node.relativePath = entry.relativePath;
        node.chapterLabel = chapterLabelOf(entry);
        node.evidenceRefs = {StorygraphBuild::makeStorygraphEvidence(QStringLiteral("正文摘录"), entry.relativePath,
                                                                     entry.title, QStringLiteral("auto-excerpt"))};
        const QString id = node.id;
        build.nodesByID.set(std::move(node));
        // The chapter's end of the edge is spelled out from its path in the form
        // addStorygraphChapterNodes uses, without a lookup, so the two must stay alike.
        build.appendStorygraphEdge(StorygraphEdge{QStringLiteral("chapter-content-edge::chapter::") +
                                                      entry.relativePath + u"::" + id,
                                                  QStringLiteral("章节内容线"),
                                                  QStringLiteral("chapter::") + entry.relativePath,
                                                  id,
                                                  QStringLiteral("内容线"),
                                                  QString(),
                                                  {}});
    }
}

QString StorygraphBuild::ensureFileSeedNode(const QString &relativePath, const QString &title, const QString &role)
{
    // Gives back the node that stands for a file: the chapter's own if the path is a chapter, else
    // the seed made earlier, else a new one. Once a node exists, the title and role passed in are
    // ignored.
    const auto chapter = chapterNodeIDByPath.constFind(relativePath);
    if (chapter != chapterNodeIDByPath.constEnd())
        return *chapter;
    const QString id = QStringLiteral("file-seed::") + Hashing::sha256Hex(relativePath).left(12);
    if (nodesByID.contains(id))
        return id;
    StorygraphNode node;
    node.id = id;
    node.kind = storygraphFileSeedKind(title, role, relativePath);
    // completeBaseName drops just the last suffix: «notes/plan.v2.md» without a title becomes
    // «plan.v2».
    node.title = title.isEmpty() ? QFileInfo(lastPathComponent(relativePath)).completeBaseName() : title;
    node.subtitle = role.isEmpty() ? QStringLiteral("项目文件") : role;
    node.status = QStringLiteral("自动投影");
    node.summary = sources.storygraphSourceExcerpt(relativePath, 120).value_or(QString());
    node.relativePath = relativePath;
    node.evidenceRefs = {makeStorygraphEvidence(QStringLiteral("项目文件"), relativePath, title, role)};
    nodesByID.set(std::move(node));
    appendStorygraphEdge(StorygraphEdge{QStringLiteral("file-seed-edge::") + input().metadata.projectID + u"::" + id,
                                        QStringLiteral("项目文件"),
                                        projectNodeID,
                                        id,
                                        role.isEmpty() ? QStringLiteral("项目文件") : role,
                                        QString(),
                                        {}});
    // A chapter's outline or handoff belongs to that chapter (the matrix
    // finds it in the chapter's column), not only to the book.
    const auto chapterOfFile = chapterNodeIDByCompanionPath.constFind(relativePath);
    // The map holds companions of chapters with cards, so this extra edge depends on the chapter
    // step having run; the edge to the project is added in either case.
    if (chapterOfFile != chapterNodeIDByCompanionPath.constEnd())
        appendStorygraphEdge(StorygraphEdge{QStringLiteral("chapter-file-edge::") + *chapterOfFile + u"::" + id,
                                            QStringLiteral("章节文件"),
                                            *chapterOfFile,
                                            id,
                                            role.isEmpty() ? QStringLiteral("章节文件") : role,
                                            QString(),
                                            {}});
    return id;
}

void addStorygraphFileSeeds(StorygraphBuild &build, const QList<ProjectIndexedFile> &files)
{
    // A path listed twice keeps the title and role of its first entry, and chapter files in the
    // list add nothing.
    for (const ProjectIndexedFile &file : files)
        build.ensureFileSeedNode(file.relativePath, file.title, file.role);
}
