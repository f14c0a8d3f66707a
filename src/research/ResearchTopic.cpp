/*
 * Connects the research topic to the open vault and the settings: it passes the model's data to
 * the free functions for linking and evidence, finds a card's original file, and keeps extracted
 * texts. researchText looks in the topic's own cache first, then in the process-wide one, which
 * reads the file if needed. Both compare modification time and size. The storing and forgetting
 * methods must build and search keys of the same form, and paths are resolved against the project
 * root current at the time of the call.
 */
#include "research/ResearchTopic.h"

#include <algorithm>

#include <QFileInfo>

#include "ai/gateway/WebSearch.h"
#include "app/AppModel.h"
#include "app/JsonStore.h"
#include "app/KeptSortKeys.h"
#include "app/ShellTopic.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "chapters/ContainerCaches.h"
#include "research/ResearchEvidenceTrace.h"
#include "research/ResearchLinks.h"
#include "research/ResearchStoryBibleLinking.h"
#include "research/ResearchTextReadCache.h"
#include "research/WebPageFetch.h"
#include "settings/NovelSettingsTopic.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultFiles.h"
#include "vault/VaultTopic.h"

ResearchTopic::ResearchTopic(AppModel &model)
    : Topic(model)
    , m_researchStampKeys(std::make_unique<KeptSortKeys>(8192))
    , m_webPageFetchLimits(std::make_unique<WebPageFetchLimits>())
    , m_braveSearchService(std::make_unique<BraveSearchService>())
{}

// Defined here, where the types behind the unique_ptr members made above are complete, as their
// deletion requires.
ResearchTopic::~ResearchTopic() = default;

void ResearchTopic::reloadResearchIfPanelVisible()
{
    model().shell().performIfRightPanelVisible(RightPanelMode::research, [this] { loadResearchLibrary(false); });
}

void ResearchTopic::researchStoryBibleLinks(ResearchItem &item, const QString &text,
                                            const std::optional<QString> &source)
{
    linkResearchToStoryBible(model().novelSettings().novelSettings().items, item, text, source);
}

std::optional<QString> ResearchTopic::researchOriginalFileURL(const ResearchItem &item) const
{
    const QString root = model().vault().projectRoot();
    // The stored original is preferred, and the source is tried only when that path is blank, does
    // not resolve inside the vault or names nothing that exists.
    for (const QString &stored : {item.originalRelativePath, item.sourceURL}) {
        const QString path = TextUnits::trimmed(stored);
        if (path.isEmpty())
            continue;
        // A stored path names a file of this vault or nothing: a card whose
        // source is some file elsewhere on the machine has no original here.
        if (const auto inside = VaultFiles::resolve(root, path); inside && QFileInfo::exists(*inside))
            return *inside;
    }
    return std::nullopt;
}

ResearchEvidenceTrace
ResearchTopic::buildResearchEvidenceTrace(const ResearchItem &item, const std::optional<QString> &text,
                                          const std::optional<ResearchTextExtractionResult> &extraction) const
{
    // The leading :: selects the free function; without it the name would find this method. The
    // lambda hands over the file lookup, so the free function needs no access to the model.
    return ::buildResearchEvidenceTrace(item, text, extraction,
                                        [this](const ResearchItem &card) { return researchOriginalFileURL(card); });
}

QString ResearchTopic::researchEvidenceTrailBlock(const ResearchItem &item, const std::optional<QString> &text) const
{
    return ::researchEvidenceTrailBlock(item, text,
                                        [this](const ResearchItem &card) { return researchOriginalFileURL(card); });
}

// The item id stands between two bars, which forgetResearchTextCacheEntries relies on. The root in
// front keeps cards of different vaults apart.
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
    // The stamp is taken before the text is read, so a change during the read makes the next call
    // miss instead of serving the older text as current.
    const FileDateAndSize now = fileModificationDateAndSize(resolveStoredVaultPath(root, path));
    if (const auto cached = researchTextCache.find(key);
        cached != researchTextCache.end() && cached->relativePath == path && cached->modifiedAt == now.modifiedAt &&
        cached->fileSize == now.size) {
        cached->accessedAt = ++researchTextCacheReads;
        return cached->text;
    }
    QString text = readResearchTextCached(root, item);
    // The 0 is only a placeholder: keepResearchTextCacheEntry sets the access value.
    keepResearchTextCacheEntry(key, ResearchTextCacheEntry{path, now.modifiedAt, now.size, text, 0});
    return text;
}

void ResearchTopic::keepResearchTextCacheEntry(const QString &key, ResearchTextCacheEntry entry)
{
    // Only a new key can make the map grow, so replacing an entry in a full cache pushes no other
    // one out.
    if (!researchTextCache.contains(key) && researchTextCache.size() >= kResearchTextCacheCapacity) {
        // Each read and each store takes the next counter value, so the smallest one belongs to
        // the entry unused for longest.
        const auto oldest = std::min_element(researchTextCache.begin(), researchTextCache.end(),
                                             [](const ResearchTextCacheEntry &a, const ResearchTextCacheEntry &b) {
                                                 return a.accessedAt < b.accessedAt;
                                             });
        researchTextCache.erase(oldest);
    }
    entry.accessedAt = ++researchTextCacheReads;
    researchTextCache.insert(key, std::move(entry));
}

// Keeps a text the caller already has, which saves the next researchText call a read. The file
// must be written before this call: the stamp comes from the file as it is now, and an earlier
// stamp would not match later.
void ResearchTopic::storeResearchTextCacheEntry(const QString &text, const ResearchItem &item,
                                                const QString &extractedTextPath)
{
    const QString path = TextUnits::trimmed(extractedTextPath);
    if (path.isEmpty())
        return;
    const FileDateAndSize now =
        fileModificationDateAndSize(resolveStoredVaultPath(model().vault().projectRoot(), path));
    keepResearchTextCacheEntry(researchTextCacheKey(item, path),
                               ResearchTextCacheEntry{path, now.modifiedAt, now.size, text, 0});
}

void ResearchTopic::forgetResearchTextCacheEntries(const QString &itemID)
{
    // The bars on both sides make the id match as a whole: "|r1|" is not found in a key holding
    // "|r10|". Entries for earlier text paths of the same card go too, while the process-wide
    // cache is not touched.
    const QString marker = u'|' + itemID + u'|';
    researchTextCache.removeIf([&marker](QHash<QString, ResearchTextCacheEntry>::iterator entry) {
        return entry.key().contains(marker);
    });
}

QString ResearchTopic::researchDigestFileURL() const
{
    return ProjectVaultPaths(model().vault().projectRoot()).researchDigestFile();
}
