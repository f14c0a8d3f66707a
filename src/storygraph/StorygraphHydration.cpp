// What a projection needs before it is built: a chapter index to project and
// the stored projection to compare against or show.

#include <algorithm>

#include "app/AppModel.h"
#include "app/NaturalOrder.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChaptersTopic.h"
#include "intelligence/IntelligenceTopic.h"
#include "storygraph/StorygraphSources.h"
#include "storygraph/StorygraphTopic.h"
#include "vault/VaultTopic.h"

void sortStorygraphChapterIndexEntries(QList<ChapterIndexEntry> &entries)
{
    std::stable_sort(entries.begin(), entries.end(), [](const ChapterIndexEntry &a, const ChapterIndexEntry &b) {
        if (a.number != b.number)
            return a.number < b.number;
        if (a.role != b.role)
            return NaturalOrder::less(a.role, b.role);
        return NaturalOrder::less(a.relativePath, b.relativePath);
    });
}

void StorygraphTopic::prepareChapterIndexForStorygraph()
{
    ChaptersTopic &chapters = model().chapters();
    if (chapters.chapterIndex().isEmpty()) {
        const StorygraphBuildInput input = storygraphBuildInput();
        if (!StorygraphSourceSelection(input).isHardCanonWhitelistActive()) {
            const QString root = model().vault().projectRoot();
            QStringList files;
            for (const QString &file : uniqueByStandardizedPath(chapters.manuscriptChapterBodyFiles())) {
                if (!isStorygraphBackupPath(vaultRelativePath(root, file)))
                    files.append(file);
            }
            QList<ChapterIndexEntry> entries = chapters.makeChapterIndexEntries(files);
            sortStorygraphChapterIndexEntries(entries);
            if (!entries.isEmpty()) {
                chapters.chapterIndex = entries;
                chapters.saveChapterIndex();
            }
        }
    }
    model().intelligence().refreshProjectIntelligenceWithFileTree();
}

StorygraphStore StorygraphTopic::currentStorygraphStore()
{
    const CacheRead read = readStorygraphCacheWhenChanged();
    if (read.outcome == CacheRead::Outcome::loaded) {
        storygraph = applyStorygraphSourceMode(read.store);
        return storygraph();
    }
    return applyStorygraphSourceMode(storygraph());
}
