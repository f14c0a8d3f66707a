#include "overview/BookStatusOverviewSource.h"

#include <QStringList>

#include "ai/review/AIReviewTopic.h"
#include "app/AppModel.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "intelligence/IntelligenceTopic.h"
#include "manuscript/ManuscriptTopic.h"
#include "overview/BookStatusTopic.h"
#include "settings/NovelSettingsTopic.h"
#include "storygraph/StorygraphTopic.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

QString truth(bool value)
{
    return value ? u"true"_s : u"false"_s;
}

} // namespace

QString bookStatusOverviewSignature(AppModel &model)
{
    const ProjectIntelligenceSnapshot &index = model.intelligence().projectIntelligence();
    const ChaptersTopic &chapters = model.chapters();
    const ManuscriptTopic &manuscript = model.manuscript();
    const ManuscriptBuildPreview &preview = manuscript.manuscriptBuildPreview();
    const AIGenerationReviewStore &review = model.aiReview().aiReview();
    const StorygraphDeltaProposalStore &delta = model.storygraph().storygraphDeltaProposal();
    const QString selected = model.editor().selectedURL();
    return QStringList{standardizedPath(model.vault().projectRoot()),
                       QString::number(index.totalFiles),
                       QString::number(index.chapterCount),
                       QString::number(index.totalWords),
                       index.generatedAt,
                       QString::number(chapters.chapterCards().size()),
                       QString::number(chapters.chapterCollections().size()),
                       QString::number(preview.includedCount),
                       QString::number(preview.items.size()),
                       QString::number(preview.assemblyManifest.sections.size()),
                       QString::number(preview.assemblyManifest.wordCount),
                       manuscript.manuscriptBuildPreviewStatus(),
                       truth(review.isPending()),
                       review.editingSession ? rawValue(review.editingSession->kind) : u"none"_s,
                       truth(delta.status == StorygraphDeltaProposalStatus::pendingReview &&
                             !delta.operations.isEmpty()),
                       QString::number(model.novelSettings().pendingNovelSettingExtractions().size()),
                       selected.isEmpty() ? QString() : standardizedPath(selected)}
        .join(u'|');
}

BookStatusOverview makeBookStatusOverview(AppModel &model)
{
    return model.bookStatus().cachedBookStatusOverview();
}

void refreshBookStatusOverview(AppModel &model)
{
    BookStatusTopic &status = model.bookStatus();
    const QString signature = bookStatusOverviewSignature(model);
    if (signature == status.bookStatusOverviewCacheSignature)
        return;
    status.bookStatusOverviewCacheSignature = signature;
    status.cachedBookStatusOverview = makeBookStatusOverview(model);
}
