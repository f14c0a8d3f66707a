/*
 * Turns extracted payloads into Story Bible entries and folds an incoming entry into an existing
 * one. A payload first becomes a complete entry with a fresh id, its single texts kept as
 * received; trimming of those waits until mergeNovelSettingItem folds them in. The merge walks the
 * field table of the entry type and picks a rule by each field's type, using the text, list and
 * history helpers here. Nothing is stored: the functions return new values, and matching an
 * incoming entry to an existing one is left to the caller.
 */
#include "settings/StoryBibleMerge.h"

#include <QSet>

#include "app/Clock.h"
#include "app/TextUnits.h"
#include "app/Uuid.h"
#include "settings/SettingExtraction.h"

// The lower-cased form serves only for comparison and the trimmed spelling is what is kept: " Ann
// ", "ann", "" and "Bob" give "Ann" and "Bob".
QStringList uniqueTrimmedStrings(const QStringList &texts)
{
    QStringList kept;
    QSet<QString> seen;
    for (const QString &text : texts) {
        const QString trimmed = TextUnits::trimmed(text);
        if (trimmed.isEmpty())
            continue;
        const QString key = trimmed.toLower();
        if (seen.contains(key))
            continue;
        seen.insert(key);
        kept.append(trimmed);
    }
    return kept;
}

// Returns by value, so a caller may assign the result to the very string it passed as `existing`,
// as the merge below does.
QString preferNonEmptyText(const QString &incoming, const QString &existing)
{
    const QString trimmed = TextUnits::trimmed(incoming);
    return trimmed.isEmpty() ? existing : trimmed;
}

QList<NovelStateHistoryEntry> mergeStateHistory(const QList<NovelStateHistoryEntry> &existing,
                                               const QList<NovelStateHistoryEntry> &incoming)
{
    QList<NovelStateHistoryEntry> merged;
    QSet<QString> seen;
    // Pointers avoid copying the list objects into the initializer list. The order matters: since
    // the first of two equal entries is kept, the existing spelling wins over an incoming one.
    // Duplicates inside the existing list are removed as well.
    for (const QList<NovelStateHistoryEntry> *list : {&existing, &incoming}) {
        for (const NovelStateHistoryEntry &entry : *list) {
            const QString chapter = TextUnits::trimmed(entry.chapter);
            const QString summary = TextUnits::trimmed(entry.summary);
            // An entry is dropped only when both fields are blank; a chapter without a summary, or
            // a summary without a chapter, is kept.
            if (chapter.isEmpty() && summary.isEmpty())
                continue;
            // The separator keeps the two fields apart in the key: chapter "ab" with summary "c"
            // gives "ab|c", not the "a|bc" of chapter "a" with summary "bc".
            const QString key = chapter.toLower() + u'|' + summary.toLower();
            if (seen.contains(key))
                continue;
            seen.insert(key);
            merged.append(NovelStateHistoryEntry{chapter, summary});
        }
    }
    return merged;
}

NovelSettingItem mergeNovelSettingItem(const NovelSettingItem &existing, const NovelSettingItem &incoming)
{
    NovelSettingItem merged = existing;
    // Every field by its kind, so that no text of the 45 is left out.
    std::apply(
        [&](const auto &...fields) {
            // The rule for a field is chosen at compile time from its type, so a new text, text
            // list or history listed in jsonFields() is merged with no change here. A type that
            // matches no branch, such as the enum `kind`, keeps the existing value.
            auto fold = [&](const auto &field) {
                auto &target = merged.*(field.member);
                const auto &theirs = incoming.*(field.member);
                using F = std::remove_cvref_t<decltype(target)>;
                const QLatin1StringView key(field.key);
                // These three are strings too and would be overwritten by the QString rule below.
                // The id and title must stay those of the existing entry, and the timestamp is set
                // once after the fold.
                if (key == QLatin1StringView("id") || key == QLatin1StringView("title") ||
                    key == QLatin1StringView("updatedAt"))
                    return;
                if constexpr (std::is_same_v<F, QString>) {
                    target = preferNonEmptyText(theirs, target);
                } else if constexpr (std::is_same_v<F, QStringList>) {
                    const QStringList added = uniqueTrimmedStrings(theirs);
                    // The existing list goes first so that its spelling survives: "Li" merged with
                    // "li" and "Wang" gives "Li" and "Wang". With nothing to add, the existing
                    // list is still trimmed and freed of duplicates.
                    target = uniqueTrimmedStrings(added.isEmpty() ? target : target + added);
                } else if constexpr (std::is_same_v<F, QList<NovelStateHistoryEntry>>) {
                    target = mergeStateHistory(target, theirs);
                }
            };
            (fold(fields), ...);
        },
        NovelSettingItem::jsonFields());
    // Stamped on every merge, even one whose incoming fields were all blank and changed nothing
    // else.
    merged.updatedAt = displayTimestampNow();
    return merged;
}

std::optional<NovelSettingItem> novelSettingItemFromPayload(const NovelSettingItemPayload &payload,
                                                            NovelSettingKind requested)
{
    const QString title = TextUnits::trimmed(payload.title.value_or(QString()));
    if (title.isEmpty())
        return std::nullopt;
    // Absent and empty become the same here, which suits the merge: an empty text never replaces
    // an existing one.
    auto text = [](const std::optional<QString> &value) { return value.value_or(QString()); };
    auto list = [](const std::optional<QStringList> &value) { return uniqueTrimmedStrings(value.value_or(QStringList())); };
    NovelSettingItem item;
    // This id lasts only if the entry is added as a new one; mergeNovelSettingItem keeps the id of
    // the existing entry.
    item.id = newUpperUuidString();
    item.kind = payload.kind.value_or(requested);
    item.title = title;
    item.subtitle = text(payload.subtitle);
    // Only an absent status gets the default. A present but blank one stays as sent and so leaves
    // an existing status alone in a merge, while the default text would replace it.
    item.status = payload.status.value_or(QStringLiteral("待确认"));
    item.links = text(payload.links);
    item.startChapter = text(payload.startChapter);
    item.endChapter = text(payload.endChapter);
    item.summary = text(payload.summary);
    item.notes = text(payload.notes);
    item.aliases = list(payload.aliases);
    item.identity = text(payload.identity);
    item.worldview = text(payload.worldview);
    item.values = text(payload.values);
    item.desire = text(payload.desire);
    item.fear = text(payload.fear);
    item.weakness = text(payload.weakness);
    item.habit = text(payload.habit);
    item.stressResponse = text(payload.stressResponse);
    item.backgroundDetail = text(payload.backgroundDetail);
    item.currentState = text(payload.currentState);
    // Taken over without trimming or removing duplicates; mergeStateHistory does that if the entry
    // is later folded into another.
    item.stateHistory = payload.stateHistory.value_or(QList<NovelStateHistoryEntry>());
    item.fromCharacter = text(payload.fromCharacter);
    item.toCharacter = text(payload.toCharacter);
    item.relationType = text(payload.relationType);
    item.publicState = text(payload.publicState);
    item.privateTension = text(payload.privateTension);
    item.relationHistory = text(payload.relationHistory);
    item.updatedInChapter = text(payload.updatedInChapter);
    item.hookType = text(payload.hookType);
    item.lastMentionedIn = text(payload.lastMentionedIn);
    item.payoffTarget = text(payload.payoffTarget);
    item.seedText = text(payload.seedText);
    item.resolutionNote = text(payload.resolutionNote);
    item.participants = list(payload.participants);
    item.cause = text(payload.cause);
    item.outcome = text(payload.outcome);
    item.downstreamConstraint = text(payload.downstreamConstraint);
    item.entityKind = text(payload.entityKind);
    item.boundary = text(payload.boundary);
    item.cost = text(payload.cost);
    item.taboo = text(payload.taboo);
    item.affectedCharacters = list(payload.affectedCharacters);
    item.sourceOfTruth = text(payload.sourceOfTruth);
    item.updatedAt = displayTimestampNow();
    return item;
}
