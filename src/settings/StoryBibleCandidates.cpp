// Entries that reach the Story Bible automatically, and the one batch of AI
// candidates that waits for the writer's decision.

#include <QHash>

#include "ai/runs/AIRunsTopic.h"
#include "ai/runs/AIWorkflowOutcomes.h"
#include "app/AppModel.h"
#include "app/Clock.h"
#include "app/TextUnits.h"
#include "settings/NovelSettingsTopic.h"
#include "settings/StoryBibleMerge.h"
#include "tasks/TaskCenterTopic.h"

using namespace Qt::StringLiterals;

namespace {

using Outcome = AIWorkflowActionOutcomeStatus;

// Titles equal without regard to case match; the stored title is not trimmed for this.
QString titleKey(const QString &title)
{
    // Folding makes "Ada" and "ADA" one key, while "Ada " with a trailing space stays a different
    // one.
    return title.toCaseFolded();
}

AIWorkflowOutcomeArtifact settingsArtifact(AIWorkflowArtifactStatus status)
{
    AIWorkflowOutcomeArtifact artifact;
    artifact.kind = AIWorkflowArtifactKind::settings;
    artifact.status = status;
    return artifact;
}

QString countText(qsizetype n)
{
    return QString::number(n);
}

} // namespace

// Merges by title within `kind`, then points the selection and the draft at the first item of that
// kind and saves. The result is that of the save; on false the merged store stays in memory. Empty
// `items` skip the merge, but the selection is still reset and the save still runs.
bool NovelSettingsTopic::upsertNovelSettingItems(const QList<NovelSettingItem> &items, NovelSettingKind kind)
{
    if (!items.isEmpty()) {
        // One pass over the store finds the first stored item of each title;
        // one assignment publishes the merged store.
        NovelSettingsStore store = novelSettings();
        // Holds positions in store.items, not pointers: appending may move the items in memory,
        // but a position stays right because the loop below only replaces in place or appends at
        // the end.
        QHash<QString, qsizetype> byTitle;
        for (qsizetype i = 0; i < store.items.size(); ++i) {
            // The first in stored order wins.
            if (store.items.at(i).kind != kind)
                continue;
            const QString key = titleKey(store.items.at(i).title);
            if (!byTitle.contains(key))
                byTitle.insert(key, i);
        }
        // Entries of one batch can also meet each other. With no stored match, an incoming "Ada"
        // is appended and indexed, and a following "ADA" of the same kind merges into it instead
        // of becoming a second item.
        for (const NovelSettingItem &incoming : items) {
            const QString key = titleKey(incoming.title);
            const auto found = byTitle.constFind(key);
            if (found != byTitle.cend()) {
                store.items[*found] = mergeNovelSettingItem(store.items.at(*found), incoming);
                continue;
            }
            store.items.append(incoming);
            // An appended item of another kind is no match for later items of this one.
            if (incoming.kind == kind)
                byTitle.insert(key, store.items.size() - 1);
        }
        novelSettings = std::move(store);
    }
    // Read after the merged store is published, so that an item appended just now can become the
    // selection when its kind was empty before.
    const QList<NovelSettingItem> ofKind = novelSettingItemsOfKind(kind);
    if (ofKind.isEmpty()) {
        selectedNovelSettingID = std::nullopt;
        novelSettingDraft = blankNovelSettingItem(kind);
    } else {
        selectedNovelSettingID = ofKind.constFirst().id;
        novelSettingDraft = ofKind.constFirst();
    }
    return saveNovelSettings();
}

// Replaces the waiting batch instead of adding to it, and leaves the Story Bible alone. An empty
// answer still records the kind beside an empty list, which confirming reports as nothing to
// write.
void NovelSettingsTopic::stageNovelSettingCandidates(const QList<NovelSettingItem> &items, NovelSettingKind kind)
{
    const QString stamp = displayTimestampNow();
    QList<NovelSettingItem> candidates;
    candidates.reserve(items.size());
    for (NovelSettingItem candidate : items) {
        // The requested kind overrides the candidate's own, so the whole batch fits the kind that
        // upsertNovelSettingItems later builds its title index for.
        candidate.kind = kind;
        // A blank or draft status becomes the waiting one; any other status from the answer, such
        // as "已埋", is kept.
        if (TextUnits::isBlank(candidate.status) || candidate.status == u"草稿")
            candidate.status = u"待确认"_s;
        candidate.updatedAt = stamp;
        candidates.append(std::move(candidate));
    }
    pendingNovelSettingExtractions = candidates;
    pendingNovelSettingExtractionKind = kind;
    const QString label = rawValue(kind);
    novelSettingsStatus = candidates.isEmpty() ? QString(u"AI 未提取到可确认的"_s + label + u"候选"_s)
                                               : QString(u"AI 提取候选 "_s + countText(candidates.size()) + u" 条"_s +
                                                         label + u"，确认后才合并进 Story Bible"_s);
}

// Logs one extraction in two places, a checkpoint on the task and a workflow outcome, tied
// together by `taskID`. It takes only the count from `items` and stages nothing itself. An empty
// result is not treated as a failure: the checkpoint and the artifact are marked skipped.
void NovelSettingsTopic::recordNovelSettingCandidateOutcome(const QString &taskID, const QList<NovelSettingItem> &items,
                                                            NovelSettingKind kind)
{
    const QString label = rawValue(kind);
    const QString n = countText(items.size());
    const bool any = !items.isEmpty();
    model().taskCenter().appendTaskCheckpoint(
        taskID, any ? u"Story Bible 候选已生成"_s : u"未提取到候选"_s, u"设定候选"_s, label, QString(),
        any ? NORVELLETaskCheckpointStatus::pending : NORVELLETaskCheckpointStatus::skipped,
        any ? QString(u"已生成 "_s + n + u" 条"_s + label + u"候选；确认前不写 Story Bible canon，不改正文、Memory 或 Storygraph。"_s)
            : QString(u"AI 没有产出可确认的"_s + label + u"候选；Story Bible 未改动。"_s));
    if (any)
        recordAIWorkflowOutcome(model().aiRuns(), Outcome::waitingReview, u"extractNovelSettings"_s,
                                u"Story Bible 候选等待确认"_s,
                                u"已生成 "_s + n + u" 条"_s + label + u"候选；作者确认前不合并进 Story Bible。"_s,
                                settingsArtifact(AIWorkflowArtifactStatus::pendingReview), taskID);
    else
        recordAIWorkflowOutcome(model().aiRuns(), Outcome::producedArtifact, u"extractNovelSettings"_s,
                                u"Story Bible 未产生候选"_s, u"AI 未提取到可确认的"_s + label + u"候选。"_s,
                                settingsArtifact(AIWorkflowArtifactStatus::skipped), taskID);
}

// Previews up to `limit` titles and adds the total when some are left out. With five waiting and a
// limit of 2 the line ends in "甲、乙 等 5 条": the number is the whole batch, not the three unnamed.
QString NovelSettingsTopic::pendingNovelSettingCandidatesLine(int limit) const
{
    const QList<NovelSettingItem> &pending = pendingNovelSettingExtractions();
    if (pending.isEmpty())
        return u"暂无待确认候选。"_s;
    const NovelSettingKind kind = pendingNovelSettingExtractionKind().value_or(selectedNovelSettingKind());
    QStringList titles;
    // The clamp matters because QList::mid reads a length of -1 as "up to the end", which would
    // list every title instead of none.
    for (const NovelSettingItem &candidate : pending.mid(0, std::max(limit, 0)))
        titles.append(candidate.title.isEmpty() ? novelSettingDefaultTitle(candidate.kind) : candidate.title);
    QString line = rawValue(kind) + u"候选："_s + titles.join(u"、"_s);
    if (pending.size() > limit)
        line += u" 等 "_s + countText(pending.size()) + u" 条"_s;
    return line;
}

// Saves first and clears afterwards: the batch is given up only once upsertNovelSettingItems
// reports a successful save.
void NovelSettingsTopic::confirmPendingNovelSettingCandidates()
{
    const QList<NovelSettingItem> candidates = pendingNovelSettingExtractions();
    const std::optional<NovelSettingKind> kind = pendingNovelSettingExtractionKind();
    // Both parts are checked because an extraction without results leaves a kind set with no
    // candidates.
    if (!kind || candidates.isEmpty()) {
        novelSettingsStatus = u"没有可写入的设定候选"_s;
        return;
    }
    const QString label = rawValue(*kind);
    const QString n = countText(candidates.size());
    if (!upsertNovelSettingItems(candidates, *kind)) {
        // The merge stays in memory and the batch stays waiting: the next
        // save writes the merge, and confirming again does no harm (every
        // candidate now merges into its own item).
        const QString reason = novelSettingsSaveError;
        novelSettingsStatus = u"已合并到内存，但设定保存失败："_s + reason;
        // The artifact stays pending review, in step with the batch that is still waiting.
        recordAIWorkflowOutcome(model().aiRuns(), Outcome::failed, u"storyBibleCandidateReview"_s,
                                u"Story Bible 候选合并未保存"_s,
                                u"作者确认 "_s + n + u" 条"_s + label + u"候选，已合并到内存但未写入 Story Bible："_s +
                                    reason,
                                settingsArtifact(AIWorkflowArtifactStatus::pendingReview));
        return;
    }
    // List and kind are cleared together. Doing this before the save would leave nothing to
    // confirm again if the write failed.
    pendingNovelSettingExtractions = {};
    pendingNovelSettingExtractionKind = std::nullopt;
    novelSettingsStatus =
        u"已确认合并 "_s + n + u" 条"_s + label + u"到 Story Bible；正文、Memory 与 canon 其他真源未改动"_s;
    recordAIWorkflowOutcome(model().aiRuns(), Outcome::applied, u"storyBibleCandidateReview"_s,
                            u"Story Bible 候选已确认"_s,
                            u"作者确认 "_s + n + u" 条"_s + label + u"候选并合并进 Story Bible；正文、Memory 与 Storygraph 未改动。"_s,
                            settingsArtifact(AIWorkflowArtifactStatus::applied));
}

void NovelSettingsTopic::discardPendingNovelSettingCandidates()
{
    // Count and kind are read before the clearing below, since the messages still need them.
    const qsizetype n = pendingNovelSettingExtractions().size();
    const std::optional<NovelSettingKind> kind = pendingNovelSettingExtractionKind();
    pendingNovelSettingExtractions = {};
    pendingNovelSettingExtractionKind = std::nullopt;
    // Tested after the clearing, so a kind left by an empty extraction is reset too; no outcome is
    // recorded in that case.
    if (n == 0) {
        novelSettingsStatus = u"暂无待丢弃候选"_s;
        return;
    }
    novelSettingsStatus = u"已丢弃 "_s + countText(n) + u" 条设定候选，Story Bible 未改动"_s;
    recordAIWorkflowOutcome(model().aiRuns(), Outcome::rejected, u"storyBibleCandidateReview"_s,
                            u"Story Bible 候选已丢弃"_s,
                            u"作者丢弃 "_s + countText(n) + u" 条"_s + (kind ? rawValue(*kind) : u"设定"_s) +
                                u"候选；Story Bible 未改动。"_s,
                            settingsArtifact(AIWorkflowArtifactStatus::skipped));
}
