#pragma once

#include <memory>

class AppModel;

// What a successful save of the Story Bible sets going in other subsystems:
// the Storygraph's sync from its sources and the automatic backup check. The file tree is refreshed by the save itself.
// NovelSettingsTopic holds one (`followUps`); tests put in their own to
// count the rounds. Main thread.
class StoryBibleFollowUps
{
public:
    virtual ~StoryBibleFollowUps() = default;
    virtual void syncStorygraphFromSources() = 0;
    virtual void runAutomaticBackupIfDue() = 0;
};

// The program's follow-ups for `model`.
std::shared_ptr<StoryBibleFollowUps> standardStoryBibleFollowUps(AppModel &model);
