#include "settings/NovelSettingsTopic.h"

#include "app/AppModel.h"
#include "intelligence/IntelligenceTopic.h"

NovelSettingsTopic::NovelSettingsTopic(AppModel &model)
    : Topic(model)
{
    // Any change of the setting items rebuilds the reference completions at the next editor refresh.
    novelSettings.setObserver([this] { ++this->model().intelligence().referenceCompletionDataRevision; });
}

void NovelSettingsTopic::loadNovelSettings(bool reportStatus)
{
    Q_UNUSED(reportStatus);
}
