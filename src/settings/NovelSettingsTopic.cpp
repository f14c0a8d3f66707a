#include "settings/NovelSettingsTopic.h"

#include "app/AppModel.h"
#include "intelligence/IntelligenceTopic.h"

NovelSettingsTopic::NovelSettingsTopic(AppModel &model)
    : Topic(model)
{
    novelSettingDraft = blankNovelSettingItem(selectedNovelSettingKind());
    // Any change of the setting items rebuilds the reference completions at the next editor refresh.
    novelSettings.setObserver([this] { ++this->model().intelligence().referenceCompletionDataRevision; });
}

void NovelSettingsTopic::loadNovelSettings(bool reportStatus)
{
    Q_UNUSED(reportStatus);
}

// Comes with the novel settings store. Until its loader reads the vault's
// file, the in-memory settings are only the empty placeholder and writing
// them would replace the writer's settings, so nothing is written, and the
// caller hears that nothing was.
bool NovelSettingsTopic::saveNovelSettings()
{
    novelSettingsSaveError = QStringLiteral("小说设定存储尚未接入");
    return false;
}

// ---------------------------------------------------------------- not built yet
// Setting items are edited only once the setting panels exist; until then no
// draft can differ from its item.
bool NovelSettingsTopic::hasUnsavedNovelSettingDraftChanges() const
{
    return false;
}

void NovelSettingsTopic::saveNovelSettingDraft() {}
