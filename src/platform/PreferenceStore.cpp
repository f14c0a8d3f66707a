#include "platform/PreferenceStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/stat.h>

#include "app/BackgroundWriter.h"
#include "app/TextFile.h"

namespace {

QString defaultPreferencesPath()
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(config).filePath(QStringLiteral("Norvelle/preferences.ini"));
}

// QSettings treats "/" as a group separator and INI files escape other
// characters on their own; the `tovi.` keys are plain dotted names.
QString settingsKey(const QString &key)
{
    QString escaped = key;
    escaped.replace(u'/', u'\u2215');
    return escaped;
}

using Changes = QList<std::pair<QString, std::optional<QVariant>>>;

// The writer's part of a write: `changes` (a key and its value, none for a
// removal) put on the file as it is now, as QSettings' own write would, so
// another process's changes to other keys stay. QSettings encodes the file,
// on a copy in a folder of the writer's own; the main thread's reads never
// wait for Qt's lock on the file's contents, which a QSettings object on the
// file itself would hold through the write and its sync to disk.
BackgroundWriter::Outcome writeChanges(const QString &path, const Changes &changes)
{
    const auto unwritable = [] { return failure(AppError::Code::Io, QStringLiteral("偏好文件无法写入")); };
    if (changes.isEmpty())
        return JsonWriteOutcome{false, QString()};
    // The lock QSettings takes around a write of this file, in any process.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return unwritable();
    QLockFile lock(path + QStringLiteral(".lock"));
    if (!lock.lock())
        return unwritable();
    QTemporaryDir scratch;
    if (!scratch.isValid())
        return unwritable();
    const QString copy = scratch.filePath(QStringLiteral("preferences.ini"));
    const bool existed = QFileInfo::exists(path);
    QByteArray before;
    if (existed) {
        Result<QByteArray> read = TextFile::readBytes(path);
        if (!read)
            return unwritable();
        before = std::move(*read);
        QFile file(copy);
        if (!file.open(QIODevice::WriteOnly) || file.write(before) != before.size() || !file.flush())
            return unwritable();
    }
    {
        QSettings settings(copy, QSettings::IniFormat);
        for (const auto &[key, value] : changes) {
            if (!value)
                settings.remove(key);
        }
        for (const auto &[key, value] : changes) {
            if (value)
                settings.setValue(key, *value);
        }
        settings.sync();
        if (settings.status() != QSettings::NoError)
            return unwritable();
    }
    QByteArray after;
    if (QFileInfo::exists(copy)) {
        Result<QByteArray> encoded = TextFile::readBytes(copy);
        if (!encoded)
            return unwritable();
        after = std::move(*encoded);
    }
    if (existed && after == before)
        return JsonWriteOutcome{false, QString()};
    // As QSettings writes: a new sibling "<name>.XXXXXX" renamed over the file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(after) != after.size() || !file.commit())
        return unwritable();
    return JsonWriteOutcome{true, QString()};
}

QMap<QString, QVariant> readValues(const QString &path)
{
    QMap<QString, QVariant> values;
    const QSettings settings(path, QSettings::IniFormat);
    for (const QString &key : settings.allKeys())
        values.insert(key, settings.value(key));
    return values;
}

} // namespace

PreferenceStore::PreferenceStore()
    : PreferenceStore(defaultPreferencesPath())
{}

PreferenceStore::PreferenceStore(const QString &filePath)
    : m_path(QFileInfo(filePath).absoluteFilePath())
    , m_values(readValues(m_path))
    , m_turns(std::make_unique<QObject>())
    , m_stamp(diskStamp())
{}

PreferenceStore::~PreferenceStore()
{
    // A write handed over lands before the file may go with its folder.
    BackgroundWriter::flush(filePath());
}

QString PreferenceStore::filePath() const
{
    return m_path;
}

bool PreferenceStore::contains(const QString &key) const
{
    return m_values.contains(settingsKey(key));
}

QVariant PreferenceStore::value(const QString &key) const
{
    return m_values.value(settingsKey(key));
}

void PreferenceStore::setValue(const QString &key, const QVariant &value)
{
    const QString stored = settingsKey(key);
    m_unchangedRemovals.remove(stored);
    // QSettings would rewrite the whole file for a value it already holds.
    if (const auto held = m_values.constFind(stored); held != m_values.cend() && *held == value) {
        m_unchangedValues.insert(stored, value);
        return;
    }
    m_unchangedValues.remove(stored);
    put(stored, value);
    writeSoon();
}

void PreferenceStore::remove(const QString &key)
{
    const QString stored = settingsKey(key);
    m_unchangedValues.remove(stored);
    // A key that is neither a value nor a group of values has nothing to remove.
    const QString group = stored + u'/';
    const auto children = m_values.lowerBound(group);
    const bool hasChildren = children != m_values.cend() && children.key().startsWith(group);
    if (!m_values.contains(stored) && !hasChildren) {
        m_unchangedRemovals.insert(stored);
        return;
    }
    m_unchangedRemovals.remove(stored);
    put(stored, std::nullopt);
    writeSoon();
}

void PreferenceStore::writeSoon()
{
    if (m_writeScheduled)
        return;
    m_writeScheduled = true;
    QMetaObject::invokeMethod(
        m_turns.get(),
        [this] {
            m_writeScheduled = false;
            syncInBackground(nullptr, {});
        },
        Qt::QueuedConnection);
}

QStringList PreferenceStore::keys() const
{
    QStringList result;
    for (QString key : m_values.keys()) {
        key.replace(u'\u2215', u'/');
        result.append(key);
    }
    return result;
}

std::optional<QString> PreferenceStore::string(const QString &key) const
{
    if (!contains(key))
        return std::nullopt;
    const QVariant v = value(key);
    if (!v.canConvert<QString>())
        return std::nullopt;
    return v.toString();
}

std::optional<bool> PreferenceStore::boolean(const QString &key) const
{
    if (!contains(key))
        return std::nullopt;
    const QVariant v = value(key);
    if (v.typeId() == QMetaType::QString) {
        const QString text = v.toString().trimmed().toLower();
        return text == u"true" || text == u"1" || text == u"yes";
    }
    return v.toBool();
}

std::optional<double> PreferenceStore::real(const QString &key) const
{
    if (!contains(key))
        return std::nullopt;
    bool ok = false;
    const double d = value(key).toDouble(&ok);
    return ok ? d : 0.0;
}

std::optional<qint64> PreferenceStore::integer(const QString &key) const
{
    if (!contains(key))
        return std::nullopt;
    bool ok = false;
    const qint64 n = value(key).toLongLong(&ok);
    if (ok)
        return n;
    const double d = value(key).toDouble(&ok);
    return ok ? qint64(d) : 0;
}

PreferenceStore::DiskStamp PreferenceStore::diskStamp() const
{
    struct stat info {};
    if (::stat(QFile::encodeName(m_path).constData(), &info) != 0)
        return {};
    return {qint64(info.st_ino), qint64(info.st_size),
            qint64(info.st_mtim.tv_sec) * 1000000000 + qint64(info.st_mtim.tv_nsec)};
}

void PreferenceStore::rewriteUnchangedIfReplaced()
{
    // A write of this store's own on its way moves the stamp too: the next
    // save after it looks again.
    if (BackgroundWriter::isPending(filePath()))
        return;
    // Another writer replaced (or removed) the file since this store last
    // read or wrote it: the values left out as unchanged are written after all.
    if (diskStamp() != m_stamp) {
        for (auto it = m_unchangedValues.cbegin(); it != m_unchangedValues.cend(); ++it)
            put(it.key(), it.value());
        for (const QString &key : std::as_const(m_unchangedRemovals))
            put(key, std::nullopt);
    }
    m_unchangedValues.clear();
    m_unchangedRemovals.clear();
}

void PreferenceStore::put(const QString &stored, const std::optional<QVariant> &value)
{
    if (value) {
        m_values.insert(stored, *value);
    } else {
        // A removal takes the group of that name along, as in QSettings.
        m_values.remove(stored);
        const QString group = stored + u'/';
        for (auto it = m_values.lowerBound(group); it != m_values.end() && it.key().startsWith(group);) {
            m_changed.insert(it.key(), ++m_changeCount);
            it = m_values.erase(it);
        }
    }
    m_changed.insert(stored, ++m_changeCount);
}

PreferenceStore::PendingChanges PreferenceStore::pendingChanges() const
{
    PendingChanges pending;
    pending.changes.reserve(m_changed.size());
    for (auto it = m_changed.cbegin(); it != m_changed.cend(); ++it) {
        const auto held = m_values.constFind(it.key());
        pending.changes.append({it.key(), held != m_values.cend() ? std::optional(*held) : std::nullopt});
    }
    pending.upTo = m_changeCount;
    return pending;
}

void PreferenceStore::markWritten(quint64 upTo)
{
    m_changed.removeIf([upTo](const auto &change) { return change.value() <= upTo; });
}

bool PreferenceStore::sync()
{
    BackgroundWriter::flush(filePath());
    rewriteUnchangedIfReplaced();
    const PendingChanges pending = pendingChanges();
    const bool written = bool(writeChanges(m_path, pending.changes));
    if (written)
        markWritten(pending.upTo);
    m_stamp = diskStamp();
    return written;
}

void PreferenceStore::syncInBackground(QObject *context, std::function<void(bool written)> done)
{
    rewriteUnchangedIfReplaced();
    PendingChanges pending = pendingChanges();
    BackgroundWriter::replaceStoreWith(
        m_path,
        [path = m_path, changes = std::move(pending.changes)]() -> BackgroundWriter::Outcome {
            return writeChanges(path, changes);
        },
        nullptr,
        [this, upTo = pending.upTo, alive = std::weak_ptr<int>(m_alive), guard = QPointer<QObject>(context),
         guarded = context != nullptr, done = std::move(done)](const BackgroundWriter::Outcome &written) {
            if (alive.expired())
                return;
            if (written)
                markWritten(upTo);
            if (!BackgroundWriter::isPending(filePath()))
                m_stamp = diskStamp();
            if (done && (!guarded || guard))
                done(bool(written));
        });
}

int PreferenceStore::removeLeftoverSaveCopies()
{
    const QFileInfo file(filePath());
    QLockFile lock(file.absoluteFilePath() + QStringLiteral(".lock"));
    if (!lock.tryLock(200))
        return 0;
    static const QRegularExpression suffix(QStringLiteral("^[A-Za-z0-9]{6}$"));
    int removed = 0;
    const QString prefix = file.fileName() + u'.';
    for (const QFileInfo &copy :
         QDir(file.absolutePath()).entryInfoList({prefix + QStringLiteral("??????")}, QDir::Files | QDir::Hidden)) {
        if (copy.isSymLink() || !copy.isFile() || !suffix.match(copy.fileName().mid(prefix.size())).hasMatch())
            continue;
        if (QFile::remove(copy.absoluteFilePath()))
            ++removed;
    }
    return removed;
}
