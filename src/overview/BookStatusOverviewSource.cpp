#include "overview/BookStatusOverviewSource.h"

#include <QStringList>

#include "app/AppModel.h"
#include "editor/EditorTopic.h"
#include "intelligence/IntelligenceTopic.h"
#include "manuscript/ManuscriptTopic.h"
#include "overview/BookStatusTopic.h"
#include "research/ResearchTopic.h"
#include "settings/NovelSettingsTopic.h"
#include "vault/VaultTopic.h"

QString bookStatusOverviewSignature(AppModel &model)
{
    const ProjectIntelligenceSnapshot &snapshot = model.intelligence().projectIntelligence();
    return QStringList{model.vault().projectRoot(),
                       model.editor().selectedURL(),
                       QString::number(model.novelSettings().novelSettings().items.size()),
                       QString::number(model.research().researchLibrary().items.size()),
                       QString::number(snapshot.chapterCount),
                       QString::number(snapshot.totalWords),
                       QString::number(snapshot.warnings.size()),
                       snapshot.generatedAt,
                       QString::number(model.manuscript().manuscriptBuildPreview().items.size())}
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
