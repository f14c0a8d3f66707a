#include "app/FileContentCache.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <limits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QThread>
#include <QWaitCondition>

#include "app/DirectoryListingStatus.h"
#include "app/Json.h"
#include "app/JsonQuickReader.h"
#include "app/JsonStore.h"

namespace {

// Bump when the rules behind a cached result change: a file of another
// version is read as an empty cache.
constexpr qint64 kFileCacheVersion = 2;
constexpr qint64 kFileCacheReadLimit = 64LL * 1024 * 1024;
// Longer than one tick of the kernel's coarse file clock (at most 10 ms).
constexpr qint64 kSettleMarginNs = 50'000'000;
// computeOnceSettled keeps no more jobs than this (a run writes few files it reads at once).
constexpr qsizetype kDeferredLimit = 512;

struct FileCacheRecord {
    QString stamp;
    QMap<QString, QString> results;

    template <typename R = FileCacheRecord>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("stamp", &R::stamp), json::field("results", &R::results)};
    }
};

struct FileCacheFile {
    qint64 version = kFileCacheVersion;
    QMap<QString, FileCacheRecord> files;
    QMap<QString, QString> notes;

    template <typename R = FileCacheFile>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("version", &R::version), json::field("files", &R::files),
                          json::field("notes", &R::notes)};
    }
};

// An object of texts by key; false on a repeated key or anything else.
bool readQuickTexts(json::QuickReader &in, QMap<QString, QString> &out)
{
    if (!in.take('{'))
        return false;
    if (in.take('}'))
        return true;
    do {
        QString key;
        QString value;
        if (!in.string(key) || !in.take(':') || !in.string(value) || out.contains(key))
            return false;
        out.insert(key, value);
    } while (in.take(','));
    return in.take('}');
}

// The kinds' names as one shared string each, so thousands of entries do
// not each carry copies of them.
QString sharedKind(QStringView kind)
{
    static const QString known[] = {
        FileContentCache::kOutlineAuthorityScore.toString(), FileContentCache::kOutlineContentScore.toString(),
        FileContentCache::kContentDigest.toString(), FileContentCache::kProjectSnapshotFile.toString(),
        FileContentCache::kManuscriptSection.toString(), FileContentCache::kManuscriptSectionWithMetadata.toString()};
    for (const QString &name : known) {
        if (name == kind)
            return name;
    }
    return kind.toString();
}

// The same for a name as the file holds it (the writer's kinds are plain ASCII).
QString sharedKind(QByteArrayView kind)
{
    return sharedKind(QStringView(QString::fromLatin1(kind)));
}

qint64 nanoseconds(const struct timespec &time)
{
    return qint64(time.tv_sec) * 1'000'000'000 + qint64(time.tv_nsec);
}

qint64 nowNs()
{
    struct timespec now {
    };
    ::clock_gettime(CLOCK_REALTIME, &now);
    return nanoseconds(now);
}

QString standardizedCacheRoot(const QString &root)
{
    return QDir::cleanPath(QFileInfo(root).absoluteFilePath());
}

// Both live as long as the process: background work that still runs while
// the process exits must not meet them destroyed.
QMutex &cacheRegistryMutex()
{
    static auto *const mutex = new QMutex;
    return *mutex;
}

QHash<QString, std::shared_ptr<FileContentCache>> &cacheRegistry()
{
    static auto *const caches = new QHash<QString, std::shared_ptr<FileContentCache>>;
    return *caches;
}

// The vaults whose cache file a thread is reading now, with that thread;
// guarded by the registry's mutex. Another thread that asks for one of them
// waits for that read instead of making a second.
QHash<QString, Qt::HANDLE> &cacheLoads()
{
    static auto *const loads = new QHash<QString, Qt::HANDLE>;
    return *loads;
}

QWaitCondition &cacheLoadsDone()
{
    static auto *const done = new QWaitCondition;
    return *done;
}

} // namespace

QString FileStamp::text() const
{
    return QString::number(size) + u':' + QString::number(modifiedNs) + u':' + QString::number(changedNs) + u':' +
           QString::number(inode);
}

std::optional<FileStamp> FileStamp::fromText(QStringView text)
{
    // Four decimal numbers between colons, the last unsigned; read in place
    // (every entry of a book's file cache has one).
    qint64 numbers[3] = {};
    quint64 inode = 0;
    qsizetype at = 0;
    const auto digits = [&text, &at](quint64 &value, bool allowMinus) {
        const bool negative = allowMinus && at < text.size() && text[at] == u'-';
        if (negative)
            ++at;
        const qsizetype first = at;
        value = 0;
        while (at < text.size() && text[at] >= u'0' && text[at] <= u'9') {
            const quint64 digit = text[at].unicode() - u'0';
            if (value > (~quint64(0) - digit) / 10)
                return false;
            value = value * 10 + digit;
            ++at;
        }
        if (at == first)
            return false;
        if (negative) {
            if (value > quint64(1) << 63)
                return false;
            value = quint64(0) - value;
        } else if (allowMinus && value > quint64(std::numeric_limits<qint64>::max())) {
            return false;
        }
        return true;
    };
    for (qint64 &number : numbers) {
        quint64 value = 0;
        if (!digits(value, true) || at >= text.size() || text[at] != u':')
            return std::nullopt;
        number = qint64(value);
        ++at;
    }
    if (!digits(inode, false) || at != text.size())
        return std::nullopt;
    FileStamp stamp{numbers[0], numbers[1], numbers[2], inode};
    if (stamp.size < 0)
        return std::nullopt;
    return stamp;
}

bool FileStamp::isSettled() const
{
    return nsUntilSettled(changedNs) < 0;
}

qint64 FileStamp::nsUntilSettled(qint64 changedNs)
{
    return changedNs + kSettleMarginNs - nowNs();
}

bool FileStamp::waitUntilSettled(qint64 changedNs)
{
    const qint64 wait = nsUntilSettled(changedNs);
    if (wait < 0)
        return true;
    const QCoreApplication *app = QCoreApplication::instance();
    if (wait > kSettleMarginNs || !app || QThread::currentThread() == app->thread())
        return false;
    QThread::usleep(quint64(wait / 1000 + 1));
    return nsUntilSettled(changedNs) < 0;
}

QString fileStampTextOf(const QString &path)
{
    const std::optional<FileStamp> stamp = fileStampOf(path);
    return stamp ? stamp->text() : QStringLiteral("-");
}

std::optional<FileStamp> fileStampOf(const QString &path)
{
    struct stat info {
    };
    const QByteArray native = QFile::encodeName(path);
    if (::stat(native.constData(), &info) != 0)
        return std::nullopt;
    return fileStampOfStatus(info);
}

FileStampReader::~FileStampReader()
{
    if (m_folderFd >= 0)
        ::close(m_folderFd);
}

std::optional<FileStamp> FileStampReader::stampOf(const QString &path)
{
    // The folder of the path before, when this one names a file in it (the
    // usual case: only the name is looked through).
    qsizetype slash = m_folder.size();
    const bool sameFolder = !m_folder.isEmpty() && path.size() > slash + 1 && path.at(slash) == u'/' &&
                            QStringView(path).left(slash) == m_folder &&
                            !QStringView(path).mid(slash + 1).contains(u'/');
    if (!sameFolder)
        slash = path.lastIndexOf(u'/');
    if (slash <= 0 || slash == path.size() - 1)
        return fileStampOf(path);
    if (!sameFolder) {
        if (m_folderFd >= 0)
            ::close(m_folderFd);
        m_folder = path.left(slash);
        m_folderFd = ::open(QFile::encodeName(m_folder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    if (m_folderFd < 0)
        return fileStampOf(path);
    struct stat info {
    };
    if (::fstatat(m_folderFd, QFile::encodeName(path.mid(slash + 1)).constData(), &info, 0) != 0)
        return std::nullopt;
    return fileStampOfStatus(info);
}

std::optional<FileStamp> fileStampOfStatus(const struct stat &info)
{
    if (!S_ISREG(info.st_mode))
        return std::nullopt;
    return FileStamp{qint64(info.st_size), nanoseconds(info.st_mtim), nanoseconds(info.st_ctim), quint64(info.st_ino)};
}

std::shared_ptr<FileContentCache> FileContentCache::forVault(const QString &vaultRoot)
{
    const QString root = standardizedCacheRoot(vaultRoot);
    const Qt::HANDLE thread = QThread::currentThreadId();
    QMutexLocker lock(&cacheRegistryMutex());
    // A read begun by another thread (the open starts one on the pool) is
    // waited for; one begun by this thread further up its stack (a report
    // delivered during the read asks again) is not: that asker reads on its own.
    bool nested = false;
    for (;;) {
        if (std::shared_ptr<FileContentCache> cache = cacheRegistry().value(root))
            return cache;
        const auto reading = cacheLoads().constFind(root);
        if (reading == cacheLoads().cend())
            break;
        if (reading.value() == thread) {
            nested = true;
            break;
        }
        cacheLoadsDone().wait(&cacheRegistryMutex());
    }
    if (!nested)
        cacheLoads().insert(root, thread);
    lock.unlock();
    // Loaded outside the registry's lock: the read lands the cache file's
    // pending write first and, on the main thread, delivers the outcomes of
    // the writes, whose reports may ask for this very cache.
    auto loaded = std::make_shared<FileContentCache>(root);
    loaded->load();
    lock.relock();
    if (!nested) {
        cacheLoads().remove(root);
        cacheLoadsDone().wakeAll();
    }
    std::shared_ptr<FileContentCache> &cache = cacheRegistry()[root];
    // A cache loaded meanwhile (by a report during the load, or by a thread
    // that asked after the vault was forgotten) is the one everybody already holds.
    if (!cache)
        cache = std::move(loaded);
    return cache;
}

void FileContentCache::forgetVault(const QString &vaultRoot)
{
    QMutexLocker lock(&cacheRegistryMutex());
    cacheRegistry().remove(standardizedCacheRoot(vaultRoot));
}

Status FileContentCache::saveVaultIfChanged(const QString &vaultRoot)
{
    std::shared_ptr<FileContentCache> cache;
    {
        QMutexLocker lock(&cacheRegistryMutex());
        cache = cacheRegistry().value(standardizedCacheRoot(vaultRoot));
    }
    if (!cache)
        return {};
    cache->computeDeferred();
    return cache->saveIfChanged();
}

void FileContentCache::computeOnceSettled(const QString &relativePath, const QString &absolutePath, QStringView kind,
                                          std::function<std::optional<QString>()> compute)
{
    QMutexLocker lock(&m_mutex);
    if (m_deferred.size() < kDeferredLimit)
        m_deferred.append(Deferred{relativePath, absolutePath, kind.toString(), std::move(compute)});
}

void FileContentCache::noteOnceSettled(const QString &name, std::function<std::optional<QString>()> compute)
{
    QMutexLocker lock(&m_mutex);
    if (m_deferredNotes.size() < kDeferredLimit)
        m_deferredNotes.append({name, std::move(compute)});
}

void FileContentCache::computeDeferred()
{
    QList<Deferred> deferred;
    QList<std::pair<QString, std::function<std::optional<QString>()>>> notes;
    {
        QMutexLocker lock(&m_mutex);
        deferred.swap(m_deferred);
        notes.swap(m_deferredNotes);
    }
    for (const auto &[name, compute] : std::as_const(notes)) {
        if (const std::optional<QString> value = compute())
            setNote(name, *value);
    }
    for (const Deferred &job : std::as_const(deferred)) {
        const std::optional<FileStamp> stamp = fileStampOf(job.absolutePath);
        if (!stamp || !stamp->isSettled() || keptResult(job.relativePath, *stamp, job.kind))
            continue;
        const std::optional<QString> result = job.compute();
        if (result && fileStampOf(job.absolutePath) == stamp)
            store(job.relativePath, *stamp, job.kind, *result);
    }
}

FileContentCache::FileContentCache(QString vaultRoot)
    : m_root(std::move(vaultRoot))
{}

const QString *FileContentCache::Results::find(const QString &kind) const
{
    for (const auto &[itemKind, result] : m_items) {
        if (itemKind == kind)
            return &result;
    }
    return nullptr;
}

void FileContentCache::Results::insert(const QString &kind, const QString &result)
{
    for (auto &[itemKind, kept] : m_items) {
        if (itemKind == kind) {
            kept = result;
            return;
        }
    }
    m_items.append({kind, result});
}

void FileContentCache::Results::reserve(qsizetype count)
{
    m_items.reserve(count);
}

QMap<QString, QString> FileContentCache::Results::toMap() const
{
    QMap<QString, QString> map;
    for (const auto &[kind, result] : m_items)
        map.insert(kind, result);
    return map;
}

QString FileContentCache::filePath() const
{
    return m_root + QStringLiteral("/.norvelle/file_cache.json");
}

// One file's record: its stamp (no entry when it no longer reads as one)
// and its results, straight into the entry.
bool FileContentCache::readQuickRecord(json::QuickReader &in, Entry &out, bool &stamped)
{
    if (!in.take('{'))
        return false;
    bool stamp = false;
    bool results = false;
    do {
        QByteArrayView key;
        if (!in.plainKey(key))
            return false;
        if (key == "stamp" && !stamp) {
            // A stamp is a few numbers: read in place, no string made for it.
            std::array<char16_t, 96> room;
            qsizetype units = 0;
            QString text;
            std::optional<FileStamp> read;
            if (in.plainString(room, units))
                read = FileStamp::fromText(QStringView(room.data(), units));
            else if (in.string(text))
                read = FileStamp::fromText(text);
            else
                return false;
            stamped = read.has_value();
            if (read)
                out.stamp = *read;
            stamp = true;
        } else if (key == "results" && !results) {
            if (!in.take('{'))
                return false;
            if (!in.take('}')) {
                do {
                    QByteArrayView kind;
                    QString value;
                    if (!in.plainKey(kind) || !in.string(value))
                        return false;
                    const QString shared = sharedKind(kind);
                    if (out.results.find(shared))
                        return false;
                    out.results.insert(shared, value);
                } while (in.take(','));
                if (!in.take('}'))
                    return false;
            }
            results = true;
        } else {
            return false;
        }
    } while (in.take(','));
    return in.take('}') && stamp && results;
}

// The cache file as this version writes it, read without a document in
// between and decoded straight into the entries: every key once, the three
// parts and each record's two fields there, no other key, texts only where
// texts belong. False for anything else, which the document reader then
// judges as always.
bool FileContentCache::readQuickly(QByteArrayView bytes, QHash<QString, Entry> &entries,
                                   QMap<QString, QString> &notes)
{
    json::QuickReader in(bytes);
    bool version = false;
    bool files = false;
    bool hasNotes = false;
    if (!in.take('{'))
        return false;
    do {
        QByteArrayView key;
        if (!in.plainKey(key))
            return false;
        if (key == "version" && !version) {
            qint64 number = 0;
            if (!in.integer(number) || number != kFileCacheVersion)
                return false;
            version = true;
        } else if (key == "files" && !files) {
            if (!in.take('{'))
                return false;
            if (!in.take('}')) {
                QSet<QString> unstamped; // records kept out, each named once too
                do {
                    QString path;
                    Entry entry;
                    bool stamped = false;
                    if (!in.string(path) || !in.take(':') || !readQuickRecord(in, entry, stamped))
                        return false;
                    if (entries.contains(path) || unstamped.contains(path))
                        return false;
                    if (stamped)
                        entries.insert(path, std::move(entry));
                    else
                        unstamped.insert(path);
                } while (in.take(','));
                if (!in.take('}'))
                    return false;
            }
            files = true;
        } else if (key == "notes" && !hasNotes) {
            if (!readQuickTexts(in, notes))
                return false;
            hasNotes = true;
        } else {
            return false;
        }
    } while (in.take(','));
    return in.take('}') && in.atEnd() && version && files && hasNotes;
}

void FileContentCache::load()
{
    // Anything short of a complete file of this version is an empty cache;
    // the next write replaces the file, which is never set aside.
    const StoreRead<QByteArray> raw = readStoreBytes(filePath(), kFileCacheReadLimit);
    forgetUnreadableStore(filePath());
    if (!raw.loaded())
        return;
    {
        QHash<QString, Entry> entries;
        QMap<QString, QString> notes;
        if (readQuickly(raw.value, entries, notes)) {
            QMutexLocker lock(&m_mutex);
            m_entries = std::move(entries);
            m_notes = std::move(notes);
            return;
        }
    }
    const auto parsed = json::parse(raw.value);
    if (!parsed || !parsed->isObject())
        return;
    // Read straight from the parsed document: the file holds one entry per
    // file of the book and is read on the way to the first document.
    const QJsonObject object = parsed->toObject();
    const QJsonValue version = object.value(QLatin1StringView("version"));
    const QJsonValue filesValue = object.value(QLatin1StringView("files"));
    const QJsonValue notesValue = object.value(QLatin1StringView("notes"));
    if (!version.isDouble() || version.toInteger(-1) != kFileCacheVersion || !filesValue.isObject() ||
        !notesValue.isObject())
        return;
    QHash<QString, Entry> entries;
    const QJsonObject files = filesValue.toObject();
    entries.reserve(files.size());
    for (auto it = files.constBegin(); it != files.constEnd(); ++it) {
        const QJsonObject record = it->toObject();
        const QJsonValue stampText = record.value(QLatin1StringView("stamp"));
        const QJsonValue results = record.value(QLatin1StringView("results"));
        if (!stampText.isString() || !results.isObject())
            return; // not a file this version wrote
        Entry entry;
        const QJsonObject resultObject = results.toObject();
        entry.results.reserve(resultObject.size());
        for (auto result = resultObject.constBegin(); result != resultObject.constEnd(); ++result) {
            if (!result->isString())
                return;
            entry.results.insert(sharedKind(result.key()), result->toString());
        }
        if (const auto stamp = FileStamp::fromText(stampText.toString())) {
            entry.stamp = *stamp;
            entries.insert(it.key(), std::move(entry));
        }
    }
    QMap<QString, QString> notes;
    const QJsonObject noteObject = notesValue.toObject();
    for (auto it = noteObject.constBegin(); it != noteObject.constEnd(); ++it) {
        if (!it->isString())
            return;
        notes.insert(it.key(), it->toString());
    }
    QMutexLocker lock(&m_mutex);
    m_entries = std::move(entries);
    m_notes = std::move(notes);
}

std::optional<QString> FileContentCache::value(const QString &relativePath, const QString &absolutePath,
                                               QStringView kind, const std::function<std::optional<QString>()> &compute)
{
    const std::optional<FileStamp> stamp = fileStampOf(absolutePath);
    if (!stamp)
        return compute();
    {
        QMutexLocker lock(&m_mutex);
        markUsedLocked(relativePath);
        const auto entry = m_entries.constFind(relativePath);
        if (entry != m_entries.constEnd() && entry->stamp == *stamp) {
            if (const QString *result = entry->results.find(kind.toString()))
                return *result;
        }
    }
    // The stamp was taken before the read: a change in between makes the
    // kept stamp older than the file's, so the result is simply not used.
    std::optional<QString> result = compute();
    if (result && stamp->isSettled())
        store(relativePath, *stamp, kind, *result);
    return result;
}

void FileContentCache::markUsedLocked(const QString &relativePath)
{
    m_used.insert(relativePath);
    // A save made before this ask left the entry out of the file: the next
    // save puts it back, so the next launch finds what this one used.
    if (!m_leftOut.isEmpty() && m_leftOut.remove(relativePath)) {
        m_changed = true;
        ++m_revision;
    }
}

std::optional<QString> FileContentCache::keptResultLocked(const QString &relativePath, const FileStamp &stamp,
                                                          const QString &kind)
{
    markUsedLocked(relativePath);
    const auto entry = m_entries.constFind(relativePath);
    if (entry == m_entries.constEnd() || entry->stamp != stamp)
        return std::nullopt;
    const QString *result = entry->results.find(kind);
    if (!result)
        return std::nullopt;
    return *result;
}

std::optional<QString> FileContentCache::keptResult(const QString &relativePath, const FileStamp &stamp,
                                                    QStringView kind)
{
    const QString key = sharedKind(kind);
    QMutexLocker lock(&m_mutex);
    return keptResultLocked(relativePath, stamp, key);
}

QList<std::optional<QString>>
FileContentCache::keptResults(const QList<std::pair<QString, std::optional<FileStamp>>> &files, QStringView kind)
{
    // A few dozen files a turn: the caller may be a pool thread of the idle
    // class, and one preempted while it holds the lock for thousands would
    // keep the main thread waiting for as long as the core is busy.
    constexpr qsizetype kFilesPerTurn = 64;
    const QString key = sharedKind(kind);
    QList<std::optional<QString>> results(files.size());
    for (qsizetype from = 0; from < files.size(); from += kFilesPerTurn) {
        QMutexLocker lock(&m_mutex);
        for (qsizetype i = from; i < std::min(files.size(), from + kFilesPerTurn); ++i) {
            if (const auto &[relativePath, stamp] = files.at(i); stamp)
                results[i] = keptResultLocked(relativePath, *stamp, key);
        }
    }
    return results;
}

void FileContentCache::store(const QString &relativePath, const FileStamp &stamp, QStringView kind,
                             const QString &result)
{
    QMutexLocker lock(&m_mutex);
    markUsedLocked(relativePath);
    Entry &entry = m_entries[relativePath];
    if (entry.stamp != stamp) {
        entry.stamp = stamp;
        entry.results.clear();
    }
    const QString key = sharedKind(kind);
    const QString *existing = entry.results.find(key);
    if (existing && *existing == result)
        return;
    entry.results.insert(key, result);
    m_changed = true;
    ++m_revision;
}

std::optional<QString> FileContentCache::note(const QString &name) const
{
    QMutexLocker lock(&m_mutex);
    const auto found = m_notes.constFind(name);
    return found == m_notes.constEnd() ? std::nullopt : std::optional<QString>(*found);
}

void FileContentCache::setNote(const QString &name, const QString &value)
{
    QMutexLocker lock(&m_mutex);
    if (m_notes.value(name) == value && m_notes.contains(name))
        return;
    m_notes.insert(name, value);
    m_changed = true;
    ++m_revision;
}

Status FileContentCache::saveIfChanged()
{
    QMutexLocker saving(&m_saveMutex);
    FileCacheFile file;
    quint64 revision = 0;
    {
        QMutexLocker lock(&m_mutex);
        if (!m_changed)
            return {};
        // Entries of files nobody asked about in this process (renamed or
        // deleted ones among them) are left out; one asked for later in the
        // run is written again by the save after that.
        m_leftOut.clear();
        for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
            if (m_used.contains(it.key()))
                file.files.insert(it.key(), FileCacheRecord{it->stamp.text(), it->results.toMap()});
            else
                m_leftOut.insert(it.key());
        }
        file.notes = m_notes;
        revision = m_revision;
        m_changed = false;
    }
    if (!QFileInfo(QFileInfo(filePath()).path()).isDir())
        return {};
    auto written = writeJSONFile(file, filePath());
    if (!written) {
        QMutexLocker lock(&m_mutex);
        // Tried again by the next save, unless a newer change already is pending.
        if (m_revision == revision)
            m_changed = true;
        return failure(written.error());
    }
    return {};
}
