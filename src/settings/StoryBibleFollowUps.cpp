#include "settings/StoryBibleFollowUps.h"

#include "app/AppModel.h"
#include "backup/BackupTopic.h"
#include "storygraph/StorygraphTopic.h"

namespace {

class StandardStoryBibleFollowUps final : public StoryBibleFollowUps
{
public:
    explicit StandardStoryBibleFollowUps(AppModel &model)
        : m_model(model)
    {}

    // The same sync as after an index rebuild: the file tree refreshed by
    // the save has usually run it already with these very inputs.
    void syncStorygraphFromSources() override { m_model.storygraph().refreshStorygraphAfterChapterIndex(); }

    void runAutomaticBackupIfDue() override
    {
        m_model.backup().runAutomaticBackupCheck();
    }

private:
    AppModel &m_model;
};

} // namespace

std::shared_ptr<StoryBibleFollowUps> standardStoryBibleFollowUps(AppModel &model)
{
    return std::make_shared<StandardStoryBibleFollowUps>(model);
}
