/*
 * Turns what a chapter has settled into Story Bible entries, along two paths. A finalized chapter
 * yields one timeline entry built from its prose. A confirmed Memory Delta is first recorded as an
 * engram, then its operation is resolved, and INSERT or UPDATE carries it on to timeline,
 * character, relationship and foreshadow entries, while other operations end as a hard case and a
 * log line. On the delta path, existing entries that the text mentions are edited in place, and
 * new ones are made where nothing matched. Character names found in the text tie both paths to the
 * settings list, and the Story Bible changes of one delta share a save batch.
 */
#include "memory/StoryBibleProjection.h"

#include <QSet>

#include "ai/chat/ChatTopic.h"
#include "app/AppModel.h"
#include "app/Clock.h"
#include "app/MarkdownFence.h"
#include "app/TextFile.h"
#include "app/TextUnits.h"
#include "app/Uuid.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "memory/MemoryDeltaParser.h"
#include "memory/MemoryEngrams.h"
#include "memory/MemoryHardCases.h"
#include "memory/MemoryKeys.h"
#include "memory/StoryBibleWrites.h"
#include "settings/NovelSettingsTopic.h"
#include "settings/StoryBibleMerge.h"
#include "settings/StoryBibleOrder.h"
#include "typst/TypstBookSource.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// Both limits are passed to TextUnits::graphemePrefix, so they count graphemes and not QChar
// units.
constexpr qsizetype kSnapshotExcerptLength = 260;
constexpr qsizetype kHookTitleLength = 24;

// Fills the fields that the entry kinds have in common; callers add the rest. The id is fresh on
// every call, so two entries built from the same data still differ in id.
NovelSettingItem newEntry(NovelSettingKind kind, const QString &title, const QString &subtitle, const QString &status,
                          const QString &chapterTitle, const QString &sourceMark)
{
    NovelSettingItem item;
    item.id = newUpperUuidString();
    item.kind = kind;
    item.title = title;
    item.subtitle = subtitle;
    item.status = status;
    item.startChapter = chapterTitle;
    item.sourceOfTruth = sourceMark;
    item.updatedAt = displayTimestampNow();
    return item;
}

// The chapter's text as the writer has it now: the editor's while it is open.
QString chapterTextNow(const AppModel &model, const QString &chapterURL)
{
    // Both sides are standardized so that two spellings of one path compare equal. While the
    // chapter is open, the disk copy may lag behind the editor, so the file is not read.
    if (standardizedPath(model.editor().selectedURL()) == standardizedPath(chapterURL))
        return model.editor().currentEditorPlainText();
    const Result<QString> disk = TextFile::readUtf8(chapterURL);
    // A failed read gives an empty text and no error; the snapshot then falls back to its fixed
    // placeholder sentence.
    return disk ? *disk : QString();
}

void appendAgentLogLine(AppModel &model, const QString &line)
{
    model.chat().appendAgentLog(line);
}

} // namespace

// The gate between audit and projection. The word is trimmed and upper-cased first, so " update "
// passes, while an empty text or "DELETE" does not.
bool isProjectableMemoryOperation(const QString &operation)
{
    const QString word = TextUnits::trimmed(operation).toUpper();
    return word == u"INSERT" || word == u"UPDATE";
}

// Looks up the titles of the character entries in the text, so a name without an entry is not
// found. The result keeps the order of the entries, not the order of appearance in the text;
// callers that take the first one or two names depend on that order.
QStringList mentionedCharacterNames(const AppModel &model, const QString &text)
{
    if (TextUnits::isBlank(text))
        return {};
    QList<NovelSettingItem> characters =
        novelSettingItems(model.novelSettings().novelSettings().items, NovelSettingKind::characters);
    QStringList names;
    QSet<QString> seen;
    for (const NovelSettingItem &item : characters) {
        const QString title = TextUnits::trimmed(item.title);
        // This is a plain containment test without word boundaries: a character titled "林" also
        // counts as mentioned in a text that speaks of "林晚".
        if (title.isEmpty() || !TextUnits::containsCaseInsensitive(text, title))
            continue;
        // Titles that differ just in case count as one name, and the spelling of the first entry
        // is kept.
        const QString key = title.toLower();
        if (seen.contains(key))
            continue;
        seen.insert(key);
        names.append(title);
    }
    return names;
}

// Takes the hook's first clause as title: "门后是谁？她没有回头" has its first delimiter at index 4, which
// gives "门后是谁". A hook without a delimiter is used whole, and either result is cut to
// kHookTitleLength.
QString derivedHookTitle(const QString &hook)
{
    const QString text = TextUnits::trimmed(hook);
    if (text.isEmpty())
        return u"新钩子"_s;
    static const QString delimiters = u"，。；：,.!?！？\n"_s;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!delimiters.contains(text.at(i)))
            continue;
        const QString clause = TextUnits::trimmed(QStringView(text).left(i));
        if (!clause.isEmpty())
            return TextUnits::graphemePrefix(clause, kHookTitleLength);
        // The first delimiter decides alone. When nothing stands before it, as in "……" replaced by
        // a leading "，", the search stops and the title is cut from the whole text, delimiter
        // included.
        break;
    }
    return TextUnits::graphemePrefix(text, kHookTitleLength);
}

void recordFinalizedChapterSnapshot(AppModel &model, const QString &chapterURL)
{
    const QString title = model.chapters().chapterDisplayTitle(chapterURL);
    const QString relative = model.vault().vaultRelativePath(chapterURL);
    const QString prose = typstSourceToMarkdownText(chapterTextNow(model, chapterURL), false);
    // Each line feed becomes one blank, so the excerpt fits on a single line; an empty line
    // between paragraphs leaves two blanks.
    const QString normalized = TextUnits::trimmed(prose).replace(u'\n', u' ');
    const QString excerpt = normalized.isEmpty() ? u"本章已定稿，待补充结构化 Memory Delta。"_s
                                                 : TextUnits::graphemePrefix(normalized, kSnapshotExcerptLength);
    // Names are sought in the full prose and not in the excerpt, so a character who first appears
    // after the excerpt's end is still linked.
    const QStringList names = mentionedCharacterNames(model, normalized);

    NovelSettingItem entry = newEntry(NovelSettingKind::timeline, title, u"定稿章节快照"_s, u"已定稿"_s, title,
                                      memorySourceMark(relative, title, normalized));
    entry.links = names.join(u"、"_s);
    entry.summary = excerpt;
    entry.participants = names;
    entry.outcome = u"本章正文已定稿"_s;
    entry.downstreamConstraint = u"建议补一份 Memory Delta，沉淀人物状态、关系变化和后续约束。"_s;
    upsertStoryBibleItems(model, {entry}, NovelSettingKind::timeline);
}

// The order matters: the engram is recorded before the operation is checked, so a delta that is
// not projected still goes through engram recording. `parsed` may be null, in which case the text
// is parsed here. The result reports the engram and the Story Bible save separately, since one can
// succeed without the other.
MemoryDeltaProjection projectConfirmedMemoryDelta(AppModel &model, const QString &deltaText, const QString &chapterURL,
                                                  std::optional<MemoryDeltaOperationKind> operationTaken,
                                                  const MemoryDeltaParse *parsed)
{
    MemoryDeltaProjection result;
    const QString text = TextUnits::trimmed(stripOuterCodeFence(deltaText));
    // Nothing but blanks or an empty code fence ends here, before any engram, hard case or log
    // line is made.
    if (text.isEmpty())
        return result;
    const QString title = model.chapters().chapterDisplayTitle(chapterURL);
    const QString relative = model.vault().vaultRelativePath(chapterURL);
    // The entries keep clipped texts: a model's answer may be far longer
    // than anything a chapter yields.
    const MemoryDelta delta = keptMemoryDelta([&] {
        if (!parsed)
            return parseMemoryDelta(model, text, chapterURL);
        // A delta parsed beforehand brings its hard case along unrecorded, so it is reported here
        // before the delta is used.
        if (parsed->hardCase)
            recordMemoryHardCase(model, *parsed->hardCase);
        return parsed->delta;
    }());
    // Searched in the whole delta text, so a name counts even if it stands outside the state and
    // relationship fields. The fallbacks below rely on this wider search.
    const QStringList names = mentionedCharacterNames(model, text);

    result.engramWritten = recordConfirmedMemoryEngram(model, chapterURL, text, delta, operationTaken);

    const QString key = memoryDeltaKey(model, chapterURL, delta);
    const QString operation = rawValue(resolveMemoryDeltaOperation(model.vault().projectRoot(), key, delta, text));
    if (!isProjectableMemoryOperation(operation)) {
        const bool conflict = operation == u"CONFLICT";
        MemoryHardCaseReport report;
        report.kind =
            conflict ? ProjectMemoryHardCaseKind::conflictOperation : ProjectMemoryHardCaseKind::skippedOperation;
        report.title = u"Memory Delta 未回写 Story Bible"_s;
        report.sourceURL = chapterURL;
        report.detail = u"operation="_s + operation +
                        u"。只有 INSERT / UPDATE 才会回写 Story Bible 投影；SKIP、CONFLICT 和 DELETE 只保留 engram、"
                        u"交接记录和困难样本，等待作者确认。"_s;
        report.excerpt = text;
        // A conflict is queued for skill growth; other operations that are not projected are
        // recorded without being queued.
        report.queueForSkillGrowth = conflict;
        recordMemoryHardCase(model, report);
        appendAgentLogLine(model,
                           u"Memory Delta "_s + operation + u" 已保留为审计记录，未回写 Story Bible："_s + relative);
        return result;
    }

    // One mark, derived from the path, title and full delta text, goes on every entry this call
    // creates or edits, so they can be traced to the same delta.
    const QString mark = memorySourceMark(relative, title, text);
    // Absent fields become empty texts here, so the steps below need just a blank check and no
    // test for a missing value.
    const QString confirmedCanon = delta.confirmedCanon.value_or(QString());
    const QString changedCanon = delta.changedCanon.value_or(QString());
    const QString characterState = delta.characterState.value_or(QString());
    const QString relationshipState = delta.relationshipState.value_or(QString());
    const QString nextHook = delta.nextHook.value_or(QString());
    const QString nextConstraint = delta.nextConstraint.value_or(QString());
    const QString exclusions = delta.exclusions.value_or(QString());
    const QString links = names.join(u"、"_s);

    NovelSettingsTopic &settings = model.novelSettings();
    bool saved = true;
    {
        // One write of the Story Bible (and its follow-ups) for the whole projection.
        NovelSettingsTopic::SaveBatch batch(settings);
        NovelSettingItem timeline =
            newEntry(NovelSettingKind::timeline, title, u"Memory Delta"_s, u"已确认"_s, title, mark);
        timeline.links = links;
        timeline.summary = preferNonEmptyText(confirmedCanon, keptMemoryText(text));
        timeline.notes = preferNonEmptyText(exclusions, changedCanon);
        timeline.participants = names;
        timeline.cause = confirmedCanon;
        timeline.outcome = preferNonEmptyText(changedCanon, characterState);
        timeline.downstreamConstraint = preferNonEmptyText(nextConstraint, nextHook);
        // The upsert stands left of `&&`, here and below, so it still runs after an earlier step
        // has failed; swapping the operands would skip it.
        saved = upsertStoryBibleItems(model, {timeline}, NovelSettingKind::timeline) && saved;

        // Edits the entries `matches` picks, in stored order; true when any matched.
        const auto editMatching = [&settings](NovelSettingKind kind, const auto &matches, const auto &edit) {
            // The result tells whether an entry matched, not whether a save worked. Callers use it
            // to choose between editing and creating.
            bool any = false;
            settings.novelSettings.modify([&](NovelSettingsStore &store) {
                for (NovelSettingItem &item : store.items) {
                    if (item.kind == kind && matches(item)) {
                        edit(item);
                        item.updatedAt = displayTimestampNow();
                        any = true;
                    }
                }
            });
            return any;
        };
        const auto mentions = [](const QString &haystack, const QString &needle) {
            // An empty needle never counts as mentioned, so an entry without a title is not picked
            // through its title.
            return !needle.isEmpty() && TextUnits::containsCaseInsensitive(haystack, needle);
        };

        if (!TextUnits::isBlank(characterState)) {
            const bool matched = editMatching(
                NovelSettingKind::characters,
                [&](const NovelSettingItem &item) { return mentions(characterState, item.title); },
                [&](NovelSettingItem &item) {
                    // Every character named in the state text receives that whole text:
                    // "林晚受伤，周原离开" goes unsplit to both entries.
                    item.currentState = preferNonEmptyText(characterState, item.currentState);
                    const NovelStateHistoryEntry entry{title, TextUnits::trimmed(characterState)};
                    // Chapter and summary are compared trimmed and without case, so projecting the
                    // same delta again adds no second history line. The same state in another
                    // chapter is a new line.
                    const bool known = std::any_of(
                        item.stateHistory.cbegin(), item.stateHistory.cend(), [&](const NovelStateHistoryEntry &old) {
                            return TextUnits::trimmed(old.chapter).toLower() == entry.chapter.toLower() &&
                                   TextUnits::trimmed(old.summary).toLower() == entry.summary.toLower();
                        });
                    if (!known)
                        item.stateHistory.append(entry);
                    item.sourceOfTruth = mark;
                });
            // Reached when the state text names no character but the delta does elsewhere, for
            // example a state of "他受了重伤" beside a canon line naming 林晚. At most the first two
            // names get an entry, marked as awaiting confirmation.
            if (!matched && !names.isEmpty()) {
                QList<NovelSettingItem> placeholders;
                for (const QString &name : names.mid(0, 2)) {
                    NovelSettingItem item = newEntry(NovelSettingKind::characters, name, u"由 Memory Delta 回填"_s,
                                                     u"待确认"_s, title, mark);
                    item.links = title;
                    item.summary = characterState;
                    item.currentState = characterState;
                    item.stateHistory = {NovelStateHistoryEntry{title, characterState}};
                    placeholders.append(item);
                }
                saved = upsertStoryBibleItems(model, placeholders, NovelSettingKind::characters) && saved;
            }
        }

        if (!TextUnits::isBlank(relationshipState)) {
            const bool matched = editMatching(
                NovelSettingKind::relationships,
                [&](const NovelSettingItem &item) {
                    // Naming both parties is enough, in either order and without the entry's
                    // title; one party alone is not, unless the title itself occurs in the text.
                    return (mentions(relationshipState, item.fromCharacter) &&
                            mentions(relationshipState, item.toCharacter)) ||
                           mentions(relationshipState, item.title);
                },
                [&](NovelSettingItem &item) {
                    item.publicState = preferNonEmptyText(relationshipState, item.publicState);
                    item.relationHistory = preferNonEmptyText(relationshipState, item.relationHistory);
                    item.updatedInChapter = title;
                    item.sourceOfTruth = mark;
                });
            // A relationship needs two parties, so with fewer names nothing is created. With three
            // or more, the pair is the first two in the order of the character entries.
            if (!matched && names.size() >= 2) {
                NovelSettingItem item = newEntry(NovelSettingKind::relationships, names.at(0) + u" / "_s + names.at(1),
                                                 u"由 Memory Delta 回填"_s, u"待确认"_s, title, mark);
                item.links = names.at(0) + u"、"_s + names.at(1);
                item.summary = relationshipState;
                item.fromCharacter = names.at(0);
                item.toCharacter = names.at(1);
                item.publicState = relationshipState;
                item.relationHistory = relationshipState;
                item.updatedInChapter = title;
                saved = upsertStoryBibleItems(model, {item}, NovelSettingKind::relationships) && saved;
            }
        }

        if (!TextUnits::isBlank(nextHook)) {
            const bool matched = editMatching(
                NovelSettingKind::foreshadows,
                [&](const NovelSettingItem &item) { return mentions(nextHook, item.title); },
                [&](NovelSettingItem &item) {
                    item.lastMentionedIn = title;
                    item.payoffTarget = preferNonEmptyText(nextConstraint, item.payoffTarget);
                    // The next hook goes into the resolution note: the hook's
                    // progress as this chapter leaves it.
                    item.resolutionNote = preferNonEmptyText(nextHook, item.resolutionNote);
                    item.sourceOfTruth = mark;
                });
            // The derived title is a piece of the hook itself, so when the same hook arrives
            // again, an entry stored under that title is found by the match above and edited, not
            // created anew.
            if (!matched) {
                NovelSettingItem item = newEntry(NovelSettingKind::foreshadows, derivedHookTitle(nextHook),
                                                 u"下一章钩子"_s, u"进行中"_s, title, mark);
                item.links = links;
                item.summary = nextHook;
                item.notes = nextConstraint;
                item.hookType = u"desire"_s;
                item.lastMentionedIn = title;
                item.payoffTarget = nextConstraint;
                item.seedText = nextHook;
                saved = upsertStoryBibleItems(model, {item}, NovelSettingKind::foreshadows) && saved;
            }
        }

        // Entries changed through editMatching give no save result of their own, so this call is
        // needed even when no upsert ran for them. It stays inside the braces so that it belongs
        // to the batch, which ends with the scope.
        saved = saveStoryBible(model) && saved;
    }
    // The batch wrote at its end: a failure there is the save's error.
    result.storyBibleSaved = saved && settings.novelSettingsSaveError.isEmpty();
    return result;
}
