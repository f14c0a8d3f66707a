#include "manuscript/ProjectSnapshotCache.h"

#include <QDir>
#include <QFileInfo>

namespace {

// The app has one vault open; tests and the smoke suite open many small ones.
constexpr qsizetype kVaultLimit = 4;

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
    return QDir::cleanPath(QFileInfo(root).absoluteFilePath());
}

} // namespace

std::shared_ptr<ProjectSnapshotCache> ProjectSnapshotCache::forVault(const QString &vaultRoot)
{
    const QString root = standardizedRoot(vaultRoot);
    Registry &caches = registry();
    QMutexLocker lock(&caches.mutex);
    for (qsizetype i = 0; i < caches.caches.size(); ++i) {
        if (caches.caches.at(i).first == root) {
            caches.caches.move(i, caches.caches.size() - 1);
            return caches.caches.last().second;
        }
    }
    if (caches.caches.size() >= kVaultLimit)
        caches.caches.removeFirst();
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
    QMutexLocker lock(&m_mutex);
    return m_lastReadCount;
}
