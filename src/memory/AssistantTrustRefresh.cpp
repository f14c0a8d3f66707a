/*
 * Recomputes the two trust presentations when a text built from their inputs differs from the
 * stored one, or on demand. Work moves from a timer to the pool and back: an optional task
 * prepares the outline plans, then a second one computes both results from values taken on the
 * main thread. BookStatusTopic holds what the stages share: the stored signature, the generation
 * counter and the results. Each stage that resumes on the main thread first compares its
 * generation with the counter, so an older refresh drops out there.
 */
#include "memory/AssistantTrustRefresh.h"

#include <chrono>

#include <QString>
#include <QStringList>
#include <QTimer>

#include "ai/chat/ChatTopic.h"
#include "ai/context/ContextPack.h"
#include "ai/review/AIReviewTopic.h"
#include "app/AppModel.h"
#include "app/ChapterText.h"
#include "app/TaskStarter.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "manuscript/ManuscriptTopic.h"
#include "memory/AITrustSummary.h"
#include "memory/MemoryBridge.h"
#include "memory/MemoryTrust.h"
#include "overview/BookStatusTopic.h"
#include "settings/NovelSettingsTopic.h"
#include "vault/VaultTopic.h"

namespace {

// Long enough to fold a burst into one computation: refreshes scheduled at 0, 50 and 100 ms fire
// at about 120, 170 and 220 ms, and only the last still finds its own generation.
constexpr std::chrono::milliseconds kTrustRefreshDelay{120};

// Idle leaves the switch and shares the final return with values outside the enumerators. Without
// a default case, compilers can warn when a new status is not handled.
QString planStatusName(AISupervisorPlanStatus status)
{
    switch (status) {
    case AISupervisorPlanStatus::idle:
        break;
    case AISupervisorPlanStatus::routing:
        return QStringLiteral("routing");
    case AISupervisorPlanStatus::dispatched:
        return QStringLiteral("dispatched");
    case AISupervisorPlanStatus::needsConfiguration:
        return QStringLiteral("needsConfiguration");
    case AISupervisorPlanStatus::blocked:
        return QStringLiteral("blocked");
    }
    return QStringLiteral("idle");
}

// Carries both results from the pool as one value, so they are published in the same main-thread
// step.
struct TrustPresentations {
    MemoryTrustInspectorPresentation memory;
    AITrustSummaryPresentation summary;
};

} // namespace

// Absent values stay in the list as empty text, so each part keeps its position. Collections count
// by size alone: swapping one setting for another leaves the signature as it was, and such a
// change needs `force`.
QString assistantTrustPresentationSignature(AppModel &model)
{
    const QString open = model.editor().selectedURL();
    const std::optional<CurrentChapterContext> &chapter = model.chapters().currentChapterContext();
    const AISupervisorActionPlan &plan = model.chat().aiSupervisorPlan();
    const AIGenerationReviewStore &review = model.aiReview().aiReview();
    const std::optional<qint64> composerChapter = ChapterText::chapterNumberFromText(model.chat().aiChatInput());
    const std::optional<ManuscriptAssemblyManifest> manifest = model.manuscript().loadManuscriptAssemblyManifest();
    const QStringList parts{
        standardizedPath(model.vault().projectRoot()),
        open.isEmpty() ? QString() : standardizedPath(open),
        chapter ? chapter->relativePath : QString(),
        chapter ? chapter->chapterLabel : QString(),
        // The chapter the composer names is the summary's target chapter
        // before the open one: when it changes or goes, so does the summary.
        composerChapter ? QString::number(*composerChapter) : QString(),
        plan.actionName,
        planStatusName(plan.status),
        review.isPending() ? QStringLiteral("true") : QStringLiteral("false"),
        review.editingSession ? rawValue(review.editingSession->kind) : QStringLiteral("none"),
        QString::number(model.novelSettings().pendingNovelSettingExtractions().size()),
        QString::number(model.novelSettings().novelSettings().items.size()),
        QString::number(model.manuscript().manuscriptBuildPreview().items.size()),
        QString::number(manifest ? manifest->sections.size() : 0),
        QString::number(model.chapters().chapterCards().size()),
        QString::number(model.chapters().chapterIndex().size()),
    };
    return parts.join(u'|');
}

namespace {

// The refresh's main-thread part: what the computation reads of the
// application, taken here; the memory files, the ledger, recall and the
// hierarchy are read on the pool.
void computeTrustPresentations(AppModel &model, int generation)
{
    BookStatusTopic &topic = model.bookStatus();
    const QString root = standardizedPath(model.vault().projectRoot());
    MemoryContextSnapshot snapshot = memoryContextSnapshot(model);
    // Must run before the snapshot is moved into the task below, because it reads the number of
    // related settings from it.
    AITrustSummaryInputs inputs = aiTrustSummaryInputs(model, int(snapshot.relatedSettings.size()));
    BookStatusOverview overview = topic.cachedBookStatusOverview();
    AIContextRecallServices services = model.chat().contextPackSources().recall;
    startDetachedTask<TrustPresentations>(
        &topic,
        [snapshot = std::move(snapshot), inputs = std::move(inputs), overview = std::move(overview),
         services = std::move(services)](const TaskHandle &) {
            TrustPresentations made;
            made.memory = memoryTrustInspectorPresentation(snapshot, memoryTrustCounts(snapshot, services), overview);
            // The summary builds on the inspector just made, so this order is fixed.
            made.summary = aiTrustSummaryPresentation(inputs, made.memory);
            return made;
        },
        [&model, generation, root](TrustPresentations made) {
            BookStatusTopic &shown = model.bookStatus();
            // The root is compared as well because the counter only counts refreshes: a vault
            // switched without a new refresh would still match the generation.
            if (shown.assistantTrustPresentationRefreshGeneration != generation ||
                standardizedPath(model.vault().projectRoot()) != root)
                return;
            shown.cachedMemoryTrustInspectorPresentation = std::move(made.memory);
            shown.cachedAITrustSummaryPresentation = std::move(made.summary);
        },
        TaskPriority::utility);
}

} // namespace

void refreshAssistantTrustPresentations(AppModel &model, bool force)
{
    const QString signature = assistantTrustPresentationSignature(model);
    BookStatusTopic &status = model.bookStatus();
    if (!force && signature == status.assistantTrustPresentationCacheSignature)
        return;
    // Stored when the work is scheduled, not when it is published, so calls with the same inputs
    // during the delay or the computation do not restart it.
    status.assistantTrustPresentationCacheSignature = signature;
    const int generation = ++status.assistantTrustPresentationRefreshGeneration;
    // With the topic as context object, the timer does not call back once the topic is destroyed.
    QTimer::singleShot(kTrustRefreshDelay, &status, [&model, generation] {
        BookStatusTopic &topic = model.bookStatus();
        if (topic.assistantTrustPresentationRefreshGeneration != generation)
            return;
        // The chapter gate note of the summary reads the chapter plans of the
        // main outline; after a file-tree refresh they are read again, and
        // finding the outline may walk the whole vault. That reading goes to
        // the pool first, so the main-thread part stays a few copies.
        std::function<ChaptersTopic::OutlinePlansPreparation()> prepare = model.chapters().outlinePlansPreparation();
        // An empty function means there is nothing to prepare, so the computation starts without
        // the extra trip to the pool.
        if (!prepare) {
            computeTrustPresentations(model, generation);
            return;
        }
        const QString root = standardizedPath(model.vault().projectRoot());
        startDetachedTask<ChaptersTopic::OutlinePlansPreparation>(
            &topic, [prepare = std::move(prepare)](const TaskHandle &) { return prepare(); },
            [&model, generation, root](ChaptersTopic::OutlinePlansPreparation prepared) {
                if (model.bookStatus().assistantTrustPresentationRefreshGeneration != generation ||
                    standardizedPath(model.vault().projectRoot()) != root)
                    return;
                // Adopted before the computation, whose inputs are read from the chapters topic's
                // plans. Plans of a superseded refresh are dropped above.
                model.chapters().adoptOutlinePlans(std::move(prepared));
                computeTrustPresentations(model, generation);
            },
            TaskPriority::utility);
    });
}
