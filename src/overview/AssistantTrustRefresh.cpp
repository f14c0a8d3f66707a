/*
 * Reduces the state the trust presentations depend on to one text and compares it with the text
 * kept from the last refresh on the book status topic. A difference, or `force`, stores the new
 * text and moves the generation counter on; otherwise nothing is written. Building the text reads
 * many topics of the model on every call, even when the refresh then turns out to be unnecessary.
 */
#include "overview/AssistantTrustRefresh.h"

#include <QString>
#include <QStringList>

#include "ai/chat/ChatTopic.h"
#include "ai/review/AIReviewTopic.h"
#include "app/AppModel.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "manuscript/ManuscriptTopic.h"
#include "overview/BookStatusTopic.h"
#include "settings/NovelSettingsTopic.h"
#include "vault/VaultTopic.h"

namespace {

QString planStatusName(AISupervisorPlanStatus status)
{
    switch (status) {
    case AISupervisorPlanStatus::idle:
        // Leaves the switch for the shared return below, so a value outside the listed states also
        // reads "idle".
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

} // namespace

QString assistantTrustPresentationSignature(AppModel &model)
{
    const QString open = model.editor().selectedURL();
    const std::optional<CurrentChapterContext> &chapter = model.chapters().currentChapterContext();
    const AISupervisorActionPlan &plan = model.chat().aiSupervisorPlan();
    const AIGenerationReviewStore &review = model.aiReview().aiReview();
    const std::optional<ManuscriptAssemblyManifest> manifest = model.manuscript().loadManuscriptAssemblyManifest();
    // The order of the parts is fixed because the texts are compared whole. Lists enter by their
    // size only: replacing one chapter card by another keeps the signature, and such a change is
    // counted only with `force`. An absent chapter gives empty parts and an absent manifest gives
    // 0, so the number of parts stays the same.
    const QStringList parts{
        standardizedPath(model.vault().projectRoot()),
        open.isEmpty() ? QString() : standardizedPath(open),
        chapter ? chapter->relativePath : QString(),
        chapter ? chapter->chapterLabel : QString(),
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

void refreshAssistantTrustPresentations(AppModel &model, bool force)
{
    const QString signature = assistantTrustPresentationSignature(model);
    BookStatusTopic &status = model.bookStatus();
    if (!force && signature == status.assistantTrustPresentationCacheSignature)
        return;
    // A forced refresh stores the signature too, so the next unforced call with the same state
    // returns early.
    status.assistantTrustPresentationCacheSignature = signature;
    ++status.assistantTrustPresentationRefreshGeneration;
}
