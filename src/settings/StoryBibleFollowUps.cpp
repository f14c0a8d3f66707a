#include "settings/StoryBibleFollowUps.h"

#include "app/AppModel.h"
#include "backup/BackupTopic.h"

namespace {

class StandardStoryBibleFollowUps final : public StoryBibleFollowUps
{
public:
    explicit StandardStoryBibleFollowUps(AppModel &model)
        : m_model(model)
    {}

    // Stands in for the Storygraph's projection from its sources: nothing is
    // re-projected yet.
    void syncStorygraphFromSources() override {}

    void runAutomaticBackupIfDue() override
    {
        m_model.backup().runAutomaticBackupIfNeeded(QStringLiteral("保存小说设定"));
    }

private:
    AppModel &m_model;
};

} // namespace

std::shared_ptr<StoryBibleFollowUps> standardStoryBibleFollowUps(AppModel &model)
{
    return std::make_shared<StandardStoryBibleFollowUps>(model);
}
