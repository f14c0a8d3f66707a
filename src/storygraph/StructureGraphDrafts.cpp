/*
 * Turns the relationship and timeline items of the store into editable text lines, and merges an
 * edited text back into a copy of the item list. Both kinds run through one merge template and
 * differ in what they hand to it: a line writer, a line parser, matching keys, and the functions
 * that update or create an item. A draft is cut into candidate lines, which first claim items by
 * exact text and then by key. What no line claims drops out of the result. The writer and the
 * parser of a kind must change together, because the merge relies on reading back what was
 * written.
 */
#include "storygraph/StructureGraphDrafts.h"

#include <optional>

#include <QHash>

#include "app/TextUnits.h"
#include "app/Uuid.h"
#include "settings/StoryBibleOrder.h"

namespace {

// The first four stand in for blank fields when a line is written and are turned back into blanks
// when it is read. Changing one makes a draft that still holds the old wording read back as a real
// name.
constexpr QStringView kUnnamedFrom = u"未命名A";
constexpr QStringView kUnnamedTo = u"未命名B";
constexpr QStringView kUnnamedRelation = u"关系";
constexpr QStringView kUnmarkedChapter = u"未标记章节";
constexpr QStringView kUnnamedEvent = u"未命名事件";
constexpr QStringView kNewItemStatus = u"进行中";

QString orPlaceholder(const QString &text, QStringView placeholder)
{
    return text.isEmpty() ? placeholder.toString() : text;
}

// What a generated line shows for a blank field reads back as blank.
QString withoutPlaceholder(const QString &text, QStringView placeholder)
{
    return text == placeholder ? QString() : text;
}

// The lines follow the order of novelSettingItems, not that of the store. The header already ends
// in an empty line, so nothing is put between it and the first entry; without items the draft is
// the header alone.
template <typename LineOf>
QString draftText(QStringView header, const QList<NovelSettingItem> &items, NovelSettingKind kind, LineOf lineOf)
{
    QStringList lines;
    for (const NovelSettingItem &item : novelSettingItems(items, kind))
        lines.append(lineOf(item));
    return header.toString() + lines.join(u'\n');
}

// The trimmed lines that may be entries: not blank, not the heading, not the format line.
QStringList candidateLines(const QString &draft)
{
    QStringList lines;
    for (const QString &line : TextUnits::splitAtLineBreaks(draft)) {
        const QString trimmed = TextUnits::trimmed(line);
        if (trimmed.isEmpty() || trimmed.startsWith(u'#') || trimmed.startsWith(u"每行格式："))
            continue;
        lines.append(trimmed);
    }
    return lines;
}

// Sets `field` to `value` when their trimmed forms differ; says whether it did.
bool update(QString &field, const QString &value)
{
    // `value` comes in trimmed. A stored field that differs from it only in outer spaces counts as
    // unchanged and keeps them, so such an item gets no new timestamp.
    if (TextUnits::trimmed(field) == value)
        return false;
    field = value;
    return true;
}

NovelSettingItem newItem(NovelSettingKind kind, const QString &now)
{
    NovelSettingItem item;
    item.id = newUpperUuidString();
    item.kind = kind;
    item.status = kNewItemStatus.toString();
    item.updatedAt = now;
    return item;
}

std::optional<RelationshipDraftEntry> relationshipEntry(const QString &line)
{
    if (!line.contains(u"--") || !line.contains(u"-->"))
        return std::nullopt;
    // The arrow has to be split off first, because "-->" itself contains "--". "A -- 朋友 --> B"
    // gives "A -- 朋友 " and " B", and the first half then gives "A " and " 朋友 ". A further "--" in
    // the first half makes three parts, and the line is refused.
    const QStringList arrow = line.split(QStringLiteral("-->"));
    if (arrow.size() != 2)
        return std::nullopt;
    const QStringList head = arrow[0].split(QStringLiteral("--"));
    if (head.size() != 2)
        return std::nullopt;
    const QString from = TextUnits::trimmed(head[0]);
    const QString to = TextUnits::trimmed(arrow[1]);
    // Checked before placeholders are removed: a line with nothing in a name's place is refused,
    // while "未命名A" passes and then becomes an empty name. An empty relation type is accepted.
    if (from.isEmpty() || to.isEmpty())
        return std::nullopt;
    return RelationshipDraftEntry{withoutPlaceholder(from, kUnnamedFrom),
                                  withoutPlaceholder(TextUnits::trimmed(head[1]), kUnnamedRelation),
                                  withoutPlaceholder(to, kUnnamedTo)};
}

std::optional<TimelineDraftEntry> timelineEntry(const QString &line)
{
    if (!line.contains(u'|'))
        return std::nullopt;
    // The "|" found above guarantees two columns, so the indexes 0 and 1 below exist. The third is
    // optional: "第1章 | 相遇" gives an empty text.
    QStringList columns = line.split(u'|');
    for (QString &column : columns)
        column = TextUnits::trimmed(column);
    return TimelineDraftEntry{withoutPlaceholder(columns[0], kUnmarkedChapter),
                              withoutPlaceholder(columns[1], kUnnamedEvent), columns.value(2)};
}

// The stored items of `kind` under a key, each key's items in store order;
// `take` gives the first one not taken yet.
class ItemsByKey
{
public:
    template <typename KeyOf>
    ItemsByKey(const QList<NovelSettingItem> &items, NovelSettingKind kind, KeyOf keyOf)
    {
        // Positions are stored instead of items, so they can index the caller's `taken` list,
        // which must be as long as `items`.
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (items[i].kind == kind)
                m_items[keyOf(items[i])].append(i);
        }
    }
    // `taken` belongs to the caller and is shared by the tables of one merge, so an item claimed
    // through one key is gone for the others. With two items under a key, two calls return them in
    // turn and a third returns nothing.
    std::optional<qsizetype> take(const QString &key, QList<bool> &taken) const
    {
        const auto found = m_items.constFind(key);
        if (found == m_items.constEnd())
            return std::nullopt;
        for (qsizetype i : *found) {
            if (!taken[i]) {
                taken[i] = true;
                return i;
            }
        }
        return std::nullopt;
    }

private:
    QHash<QString, QList<qsizetype>> m_items;
};

// A tier of the pairing: the key of a stored item and of a line's entry.
template <typename ItemKey, typename EntryKey>
struct Tier {
    ItemKey itemKey;
    EntryKey entryKey;
};
// Lets a Tier be built from two lambdas without spelling out their closure types.
template <typename ItemKey, typename EntryKey>
Tier(ItemKey, EntryKey) -> Tier<ItemKey, EntryKey>;

QString keyOf(std::initializer_list<QString> parts)
{
    QString key;
    // The separator after each part keeps the borders apart: without it "ab" + "c" and "a" + "bc"
    // would give the same key. Trimming makes stored fields comparable with the trimmed fields of
    // an entry.
    for (const QString &part : parts)
        key += TextUnits::trimmed(part) + QChar(0x1F);
    return key;
}

// The draft's lines against the stored items of `kind`. First every line
// that reads exactly as an item's own line takes that item unchanged; the
// other lines are read with `entryOf` (invalid ones skipped) and paired tier
// by tier, every line trying a tier before any tries the next, each with the
// first stored item of the same key not yet taken; `apply` updates a paired
// item, `make` turns an unpaired line into a new one, appended in line
// order. Items of the kind that nothing took are left out.
template <typename Entry, typename LineOf, typename EntryOf, typename Apply, typename Make, typename... Tiers>
StructureDraftMerge mergeDraft(const QList<NovelSettingItem> &items, NovelSettingKind kind, const QString &draft,
                               LineOf lineOf, EntryOf entryOf, Apply apply, Make make, Tiers... tiers)
{
    // `taken` and `pairedEntry` are indexed like `items`, while `entryOpen` further down is
    // indexed like `open`.
    QList<bool> taken(items.size(), false);
    QList<std::optional<Entry>> pairedEntry(items.size());
    QList<Entry> open;
    int lineCount = 0;
    // The item's line is trimmed because candidate lines are. A timeline item without text is
    // written as "第1章 | 相遇 | " and would not match its own line otherwise.
    const ItemsByKey byLine(items, kind, [&lineOf](const NovelSettingItem &item) { return TextUnits::trimmed(lineOf(item)); });
    for (const QString &line : candidateLines(draft)) {
        // Parsed lines are only collected in this loop, so each exact match is settled before a
        // key can claim an item. An exact match leaves `pairedEntry` empty, which later keeps
        // `apply` away from the item. A repeated line with no item left for it goes on to the
        // parser.
        if (byLine.take(line, taken)) {
            ++lineCount;
        } else if (std::optional<Entry> entry = entryOf(line)) {
            ++lineCount;
            open.append(std::move(*entry));
        }
    }
    QList<bool> entryOpen(open.size(), true);
    // One call runs a whole tier over the open entries. Take the stored items A-朋友-B and A-敌人-B
    // and the lines "A -- 对手 --> B" and "A--朋友-->B". The first tier gives the 朋友 item to the
    // second line, and the next tier gives the 敌人 item to the first line. Trying both tiers line
    // by line would let the first line take the 朋友 item.
    auto pass = [&](const auto &tier) {
        const ItemsByKey byKey(items, kind, tier.itemKey);
        for (qsizetype e = 0; e < open.size(); ++e) {
            if (!entryOpen[e])
                continue;
            if (const std::optional<qsizetype> i = byKey.take(tier.entryKey(open[e]), taken)) {
                pairedEntry[*i] = open[e];
                entryOpen[e] = false;
            }
        }
    };
    (pass(tiers), ...);

    StructureDraftMerge merge;
    merge.lineCount = lineCount;
    // Walking the store in its own order keeps surviving items at their relative places, whatever
    // order the draft's lines are in.
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items[i].kind != kind) {
            merge.items.append(items[i]);
        } else if (taken[i]) {
            NovelSettingItem item = items[i];
            if (pairedEntry[i])
                apply(item, *pairedEntry[i]);
            merge.items.append(std::move(item));
        } else {
            ++merge.removedCount;
        }
    }
    for (qsizetype e = 0; e < open.size(); ++e) {
        if (entryOpen[e])
            merge.items.append(make(open[e]));
    }
    return merge;
}

} // namespace

QString relationshipDraftLine(const NovelSettingItem &item)
{
    return orPlaceholder(TextUnits::trimmed(item.fromCharacter), kUnnamedFrom) + QStringLiteral(" -- ") +
           orPlaceholder(TextUnits::trimmed(item.relationType), kUnnamedRelation) + QStringLiteral(" --> ") +
           orPlaceholder(TextUnits::trimmed(item.toCharacter), kUnnamedTo);
}

// Unlike in relationshipDraftLine, the fields go in untrimmed, so a placeholder appears only for a
// field that is truly empty.
QString timelineDraftLine(const NovelSettingItem &item)
{
    return orPlaceholder(item.startChapter, kUnmarkedChapter) + QStringLiteral(" | ") +
           orPlaceholder(item.title, kUnnamedEvent) + QStringLiteral(" | ") +
           (item.summary.isEmpty() ? item.subtitle : item.summary);
}

QString relationshipGraphDraftText(const QList<NovelSettingItem> &items)
{
    return draftText(kRelationshipDraftHeader, items, NovelSettingKind::relationships, relationshipDraftLine);
}

QString timelineDraftText(const QList<NovelSettingItem> &items)
{
    return draftText(kTimelineDraftHeader, items, NovelSettingKind::timeline, timelineDraftLine);
}

// Works without the stored items, so a name holding "--" is dropped here, although a merge keeps
// its item through the exact match.
QList<RelationshipDraftEntry> parseRelationshipGraphDraft(const QString &draft)
{
    QList<RelationshipDraftEntry> entries;
    for (const QString &line : candidateLines(draft)) {
        if (auto entry = relationshipEntry(line))
            entries.append(std::move(*entry));
    }
    return entries;
}

QList<TimelineDraftEntry> parseTimelineDraft(const QString &draft)
{
    QList<TimelineDraftEntry> entries;
    for (const QString &line : candidateLines(draft)) {
        if (auto entry = timelineEntry(line))
            entries.append(std::move(*entry));
    }
    return entries;
}

StructureDraftMerge mergeRelationshipDraft(const QList<NovelSettingItem> &items, const QString &draft,
                                           const QString &now)
{
    // Catches lines that differ from the item's own line in spacing alone; `apply` then finds
    // nothing to change.
    const Tier sameLine{[](const NovelSettingItem &item) {
                            return keyOf({item.fromCharacter, item.relationType, item.toCharacter});
                        },
                        [](const RelationshipDraftEntry &line) { return keyOf({line.from, line.type, line.to}); }};
    // Catches a changed relation type. A changed name matches neither tier, so the old item is
    // dropped and the line becomes a new one.
    const Tier sameEnds{[](const NovelSettingItem &item) { return keyOf({item.fromCharacter, item.toCharacter}); },
                        [](const RelationshipDraftEntry &line) { return keyOf({line.from, line.to}); }};
    return mergeDraft<RelationshipDraftEntry>(
        items, NovelSettingKind::relationships, draft, relationshipDraftLine, relationshipEntry,
        [&now](NovelSettingItem &item, const RelationshipDraftEntry &line) {
            // The single | is needed: || would stop at the first field that changed and leave the
            // remaining ones unwritten.
            const bool changed = update(item.fromCharacter, line.from) | update(item.relationType, line.type) |
                                 update(item.toCharacter, line.to);
            if (changed)
                item.updatedAt = now;
        },
        [&now](const RelationshipDraftEntry &line) {
            NovelSettingItem item = newItem(NovelSettingKind::relationships, now);
            item.title = line.from + u'-' + line.to;
            item.subtitle = line.from + QStringLiteral(" 与 ") + line.to + QStringLiteral(" 的关系");
            item.summary = line.type;
            item.fromCharacter = line.from;
            item.toCharacter = line.to;
            item.relationType = line.type;
            return item;
        },
        sameLine, sameEnds);
}

StructureDraftMerge mergeTimelineDraft(const QList<NovelSettingItem> &items, const QString &draft, const QString &now)
{
    // The only tier, so a line with an edited chapter or title replaces its item by a new one with
    // a new id.
    const Tier sameEvent{[](const NovelSettingItem &item) { return keyOf({item.startChapter, item.title}); },
                         [](const TimelineDraftEntry &line) { return keyOf({line.chapter, line.title}); }};
    return mergeDraft<TimelineDraftEntry>(
        items, NovelSettingKind::timeline, draft, timelineDraftLine, timelineEntry,
        [&now](NovelSettingItem &item, const TimelineDraftEntry &line) {
            // The text was shown from the summary, or from the subtitle of an item without one.
            QString &field = item.summary.isEmpty() && !item.subtitle.isEmpty() ? item.subtitle : item.summary;
            // Chapter and title need no update, since the pairing key has already found them equal
            // apart from outer spaces.
            if (update(field, line.text))
                item.updatedAt = now;
        },
        [&now](const TimelineDraftEntry &line) {
            NovelSettingItem item = newItem(NovelSettingKind::timeline, now);
            item.title = line.title;
            // The text goes into both fields; the draft shows the summary as long as it is not
            // empty.
            item.subtitle = line.text;
            item.startChapter = line.chapter;
            item.summary = line.text;
            return item;
        },
        sameEvent);
}
