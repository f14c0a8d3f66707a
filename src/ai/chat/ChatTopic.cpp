/*
 * Wires the chat topic to its neighbours and keeps the agent log bounded. The constructor installs
 * the standard supervisor services and fills the context pack's sources with callbacks that ask
 * the other topics when they are called, so a search sees the state of that moment.
 */
#include "ai/chat/ChatTopic.h"

#include "ai/context/ContextPack.h"
#include "ai/supervisor/SupervisorHandlers.h"
#include "ai/supervisor/SupervisorServices.h"
#include "app/AppModel.h"
#include "chapters/ChapterCardSearch.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "memory/MemoryBridge.h"
#include "settings/NovelSettingsTopic.h"
#include "skills/SkillsTopic.h"
#include "storygraph/StorygraphTopic.h"
#include "vault/VaultTopic.h"

ChatTopic::ChatTopic(AppModel &model)
    : Topic(model)
    , supervisorDirector(standardSupervisorDirectorHook(model))
    , supervisorRouting(standardSupervisorRouting(model))
    , supervisorOperations(standardSupervisorOperations(model))
    , m_contextPackSources(std::make_unique<ContextPack::Sources>())
{
    // The callbacks hold this and are owned by it; a copy of them must not outlive the topic.
    m_contextPackSources->searchChapterCardContext = [this](const QString &query, int limit) {
        return ::searchChapterCards(this->model().chapters().chapterCards(), query, limit);
    };
    m_contextPackSources->searchChapterCollectionContext = [this](const QString &query, int limit) {
        return ::searchChapterCollections(this->model().chapters().chapterCollections(), query, limit);
    };
    m_contextPackSources->searchStorygraphContext = [this](const QString &query, int limit) {
        return this->model().storygraph().searchStorygraphContext(query, limit);
    };
    m_contextPackSources->currentChapterRelatedNovelSettings = [this] {
        return ::currentChapterRelatedNovelSettings(this->model().chapters().currentChapterContext(),
                                                    this->model().novelSettings().novelSettings());
    };
}

// Defined here because the header only forward-declares ContextPack::Sources, and the unique_ptr
// needs the complete type to delete it.
ChatTopic::~ChatTopic() = default;

void ChatTopic::appendAgentLog(const QString &line)
{
    agentLog.modify([&line](QStringList &log) {
        log.append(line);
        // The append that makes 501 lines removes one from the front.
        if (log.size() > kAgentLogLimit)
            log.remove(0, log.size() - kAgentLogLimit);
    });
}
