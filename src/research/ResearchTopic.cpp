#include "research/ResearchTopic.h"

#include "app/AppModel.h"
#include "app/JsonStore.h"
#include "app/ShellTopic.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "chapters/ContainerCaches.h"
#include "research/ResearchStoryBibleLinking.h"
#include "research/ResearchTextReadCache.h"
#include "settings/NovelSettingsTopic.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

ResearchTopic::ResearchTopic(AppModel &model)
    : Topic(model)
{}

void ResearchTopic::reloadResearchIfPanelVisible()
{
    model().shell().performIfRightPanelVisible(RightPanelMode::research, [this] { loadResearchLibrary(false); });
}

void ResearchTopic::researchStoryBibleLinks(ResearchItem &item, const QString &text,
                                            const std::optional<QString> &source)
{
    linkResearchToStoryBible(model().novelSettings().novelSettings().items, item, text, source);
}

QString ResearchTopic::researchTextCacheKey(const ResearchItem &item, const QString &trimmedPath) const
{
    return standardizedPath(model().vault().projectRoot()) + u'|' + item.id + u'|' + trimmedPath;
}

QString ResearchTopic::researchText(const ResearchItem &item)
{
    const QString path = TextUnits::trimmed(item.extractedTextRelativePath);
    if (path.isEmpty())
        return {};
    const QString root = model().vault().projectRoot();
    const QString key = researchTextCacheKey(item, path);
    const FileDateAndSize now = fileModificationDateAndSize(resolveStoredVaultPath(root, path));
    if (const auto cached = researchTextCache.constFind(key); cached != researchTextCache.constEnd() &&
                                                              cached->relativePath == path &&
                                                              cached->modifiedAt == now.modifiedAt &&
                                                              cached->fileSize == now.size)
        return cached->text;
    QString text = readResearchTextCached(root, item);
    researchTextCache.insert(key, ResearchTextCacheEntry{path, now.modifiedAt, now.size, text});
    return text;
}

void ResearchTopic::storeResearchTextCacheEntry(const QString &text, const ResearchItem &item,
                                                const QString &extractedTextPath)
{
    const QString path = TextUnits::trimmed(extractedTextPath);
    if (path.isEmpty())
        return;
    const FileDateAndSize now =
        fileModificationDateAndSize(resolveStoredVaultPath(model().vault().projectRoot(), path));
    researchTextCache.insert(researchTextCacheKey(item, path),
                             ResearchTextCacheEntry{path, now.modifiedAt, now.size, text});
}

void ResearchTopic::forgetResearchTextCacheEntries(const QString &itemID)
{
    const QString marker = u'|' + itemID + u'|';
    researchTextCache.removeIf([&marker](QHash<QString, ResearchTextCacheEntry>::iterator entry) {
        return entry.key().contains(marker);
    });
}

QString ResearchTopic::researchDigestFileURL() const
{
    return ProjectVaultPaths(model().vault().projectRoot()).researchDigestFile();
}

// ---------------------------------------------------------------- not built yet
// Research cards are edited only once the research workbench exists; until
// then no draft can differ from its card and there is nothing to store.
bool ResearchTopic::hasUnsavedResearchDraftChanges() const
{
    return false;
}

void ResearchTopic::saveResearchDraft() {}
