/*
 * Turns the values derived from one file into a single line of JSON and back, and keeps a
 * process-wide list of in-memory caches, one for each of up to four recently used vault roots. On
 * the way out a FileResult is copied into a KeptResult and encoded; on the way in the caller
 * supplies the path that the stored form leaves out. Two kinds of lock are involved: the
 * registry's mutex guards the list of caches, and each cache's own mutex guards its results and
 * read count.
 */
#include "intelligence/ProjectSnapshotCache.h"

#include <QDir>
#include <QFileInfo>

#include "app/JsonQuickReader.h"
#include "app/JsonWriter.h"

namespace {

// The file cache's form of a result: the tags and references without the
// path they all share.
struct KeptTag {
    QString key;
    QString displayName;
    QString kind;
    QString heading;

    static constexpr auto jsonFields()
    {
        using R = KeptTag;
        return std::tuple{json::field("key", &R::key), json::field("displayName", &R::displayName),
                          json::field("kind", &R::kind), json::field("heading", &R::heading)};
    }
};

struct KeptReference {
    QString keyword;
    QString target;
    QString heading;

    static constexpr auto jsonFields()
    {
        using R = KeptReference;
        return std::tuple{json::field("keyword", &R::keyword), json::field("target", &R::target),
                          json::field("heading", &R::heading)};
    }
};

// Holds neither the stamp nor the natural-order path key of a FileResult, so a round trip through
// the JSON text loses both.
struct KeptResult {
    bool readable = false;
    QString role;
    QString title;
    qint64 words = 0;
    qint64 characters = 0;
    qint64 headings = 0;
    QList<KeptTag> tags;
    QList<KeptReference> references;
    std::optional<qint64> chapter;

    static constexpr auto jsonFields()
    {
        using R = KeptResult;
        return std::tuple{json::field("readable", &R::readable),     json::field("role", &R::role),
                          json::field("title", &R::title),           json::field("words", &R::words),
                          json::field("characters", &R::characters), json::field("headings", &R::headings),
                          json::field("tags", &R::tags),             json::field("references", &R::references),
                          json::field("chapter", &R::chapter)};
    }
};

// The app has one vault open; tests and the smoke suite open many small ones.
constexpr qsizetype kVaultLimit = 4;

// A list rather than a hash, because the position of an entry records how recently its vault was
// asked for.
struct Registry {
    QMutex mutex;
    QList<std::pair<QString, std::shared_ptr<ProjectSnapshotCache>>> caches; // most recently used last
};

// Lives as long as the process: a build still running on the pool while the
// process exits must not meet it destroyed.
Registry &registry()
{
    static auto *const instance = new Registry;
    return *instance;
}

QString standardizedRoot(const QString &root)
{
    // Makes different spellings of one root compare equal: "/v/a/../b/" and "/v/b" both give
    // "/v/b". Symbolic links are not resolved, so a vault reached through a link counts as another
    // root.
    return QDir::cleanPath(QFileInfo(root).absoluteFilePath());
}

} // namespace

QString ProjectSnapshotCache::fileCacheText(const FileResult &result)
{
    // The values go in by position, so they must follow the member order of KeptResult. Swapping
    // two of its qint64 members would still compile and store the counts under each other's names.
    // The two empty braces are the lists filled below.
    KeptResult kept{result.readable,     result.role, result.title, result.words, result.characters,
                    result.headingCount, {},          {},           result.chapterNumber};
    for (const ProjectTagEntry &tag : result.tags)
        kept.tags.append(KeptTag{tag.key, tag.displayName, tag.kind, tag.heading});
    for (const ProjectReferenceEntry &reference : result.references)
        kept.references.append(KeptReference{reference.keyword, reference.target, reference.heading});
    json::WriteContext context;
    context.layout = json::Layout::Unindented;
    QByteArray bytes = json::encodeLaidOut(kept, context);
    // Line breaks are only ever between members (inside a text they are
    // escaped): one line.
    bytes.replace('\n', QByteArrayView());
    return QString::fromUtf8(bytes);
}

std::optional<ProjectSnapshotCache::FileResult> ProjectSnapshotCache::fromFileCacheText(const QString &text,
                                                                                         const QString &relativePath)
{
    const std::optional<KeptResult> kept = json::decodeQuickly<KeptResult>(text.toUtf8());
    if (!kept)
        return std::nullopt;
    // The stamp and path key stay at their defaults here; a caller that needs them has to set
    // them.
    FileResult result;
    result.readable = kept->readable;
    result.role = kept->role;
    result.title = kept->title;
    result.words = kept->words;
    result.characters = kept->characters;
    result.headingCount = kept->headings;
    result.chapterNumber = kept->chapter;
    for (const KeptTag &tag : kept->tags)
        result.tags.append(ProjectTagEntry{tag.key, tag.displayName, tag.kind, relativePath, tag.heading});
    // The text carries no resolved state, so each reference comes back with false in its last
    // field.
    for (const KeptReference &reference : kept->references)
        result.references.append(ProjectReferenceEntry{reference.keyword, reference.target, relativePath,
                                                       reference.heading, false});
    return result;
}

std::shared_ptr<ProjectSnapshotCache> ProjectSnapshotCache::forVault(const QString &vaultRoot)
{
    const QString root = standardizedRoot(vaultRoot);
    Registry &caches = registry();
    QMutexLocker lock(&caches.mutex);
    for (qsizetype i = 0; i < caches.caches.size(); ++i) {
        if (caches.caches.at(i).first == root) {
            // Keeps the most recently used entry last. With A, B, C, D held, asking for B gives A,
            // C, D, B, and a fifth root then pushes out A.
            caches.caches.move(i, caches.caches.size() - 1);
            return caches.caches.last().second;
        }
    }
    // Only the registry's pointer goes. A build that still holds the evicted cache can go on using
    // it, but the next call for that root gets a new, empty one.
    if (caches.caches.size() >= kVaultLimit)
        caches.caches.removeFirst();
    // Created while the registry is still locked, so two threads asking for a new root at once get
    // the same cache.
    caches.caches.append({root, std::make_shared<ProjectSnapshotCache>()});
    return caches.caches.last().second;
}

void ProjectSnapshotCache::forgetVault(const QString &vaultRoot)
{
    const QString root = standardizedRoot(vaultRoot);
    Registry &caches = registry();
    QMutexLocker lock(&caches.mutex);
    caches.caches.removeIf([&](const auto &entry) { return entry.first == root; });
}

ProjectSnapshotCache::Results ProjectSnapshotCache::results() const
{
    QMutexLocker lock(&m_mutex);
    // The copy is implicitly shared, so the lock is held briefly, and a later replace() leaves the
    // caller's copy as it was.
    return m_results;
}

void ProjectSnapshotCache::replace(Results results, qsizetype readFiles)
{
    {
        QMutexLocker lock(&m_mutex);
        std::swap(m_results, results);
        m_lastReadCount = readFiles;
    }
    // The previous results, if no one else shares them, go outside the lock.
}

qsizetype ProjectSnapshotCache::lastReadCount() const
{
    // Locked separately from results(), so a replace() between the two calls can pair one build's
    // results with another's count.
    QMutexLocker lock(&m_mutex);
    return m_lastReadCount;
}
