#include "settings/NovelSettingsTopic.h"

NovelSettingsTopic::NovelSettingsTopic(AppModel &model)
    : Topic(model)
{}

void NovelSettingsTopic::loadNovelSettings(bool reportStatus)
{
    Q_UNUSED(reportStatus);
}
