#include "platform/PreferenceStore.h"

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QPointer>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>

#include <sys/stat.h>

#include "app/BackgroundWriter.h"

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

// QSettings writes its file by itself, on the thread of the object, in the
// event loop's next turn after a change. The store hands that write to the
// background writer's thread instead (`writeSoon`): one of the main
// thread's own would wait for the disk, or for Qt's lock on the file's
// contents, which the writer holds while it writes.
class NoAutomaticWrites final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        return event->type() == QEvent::UpdateRequest || QObject::eventFilter(watched, event);
    }
};

std::unique_ptr<QSettings> openSettings(const QString &path, QObject *filter)
{
    auto settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
    settings->installEventFilter(filter);
    return settings;
}

} // namespace

PreferenceStore::PreferenceStore()
    : PreferenceStore(defaultPreferencesPath())
{}

PreferenceStore::PreferenceStore(const QString &filePath)
    : m_noAutomaticWrites(std::make_unique<NoAutomaticWrites>())
    , m_settings(openSettings(filePath, m_noAutomaticWrites.get()))
    , m_stamp(diskStamp())
{}

PreferenceStore::~PreferenceStore()
{
    // A write handed over lands before the file may go with its folder.
    BackgroundWriter::flush(filePath());
}

QString PreferenceStore::filePath() const
{
    return m_settings->fileName();
}

bool PreferenceStore::contains(const QString &key) const
{
    return m_settings->contains(settingsKey(key));
}

QVariant PreferenceStore::value(const QString &key) const
{
    return m_settings->value(settingsKey(key));
}

void PreferenceStore::setValue(const QString &key, const QVariant &value)
{
    const QString stored = settingsKey(key);
    m_unchangedRemovals.remove(stored);
    // QSettings would rewrite the whole file for a value it already holds.
    if (m_settings->contains(stored) && m_settings->value(stored) == value) {
        m_unchangedValues.insert(stored, value);
        return;
    }
    m_unchangedValues.remove(stored);
    m_settings->setValue(stored, value);
    writeSoon();
}

void PreferenceStore::remove(const QString &key)
{
    const QString stored = settingsKey(key);
    m_unchangedValues.remove(stored);
    // A key that is neither a value nor a group of values has nothing to remove.
    if (!m_settings->contains(stored)) {
        m_settings->beginGroup(stored);
        const bool hasChildren = !m_settings->allKeys().isEmpty();
        m_settings->endGroup();
        if (!hasChildren) {
            m_unchangedRemovals.insert(stored);
            return;
        }
    }
    m_unchangedRemovals.remove(stored);
    m_settings->remove(stored);
    writeSoon();
}

void PreferenceStore::writeSoon()
{
    if (m_writeScheduled)
        return;
    m_writeScheduled = true;
    QMetaObject::invokeMethod(
        m_noAutomaticWrites.get(),
        [this] {
            m_writeScheduled = false;
            syncInBackground(nullptr, {});
        },
        Qt::QueuedConnection);
}

QStringList PreferenceStore::keys() const
{
    QStringList result;
    for (QString key : m_settings->allKeys()) {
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
    if (::stat(QFile::encodeName(m_settings->fileName()).constData(), &info) != 0)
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
            m_settings->setValue(it.key(), it.value());
        for (const QString &key : std::as_const(m_unchangedRemovals))
            m_settings->remove(key);
    }
    m_unchangedValues.clear();
    m_unchangedRemovals.clear();
}

bool PreferenceStore::sync()
{
    BackgroundWriter::flush(filePath());
    rewriteUnchangedIfReplaced();
    // A QSettings object keeps the first error it met for its whole life.
    // After a failed write the store goes on with a new object on the same
    // file: it shares the pending changes (QSettings keeps one copy of a
    // file's contents for all its objects) and reports this write alone.
    if (m_settings->status() != QSettings::NoError)
        m_settings = openSettings(m_settings->fileName(), m_noAutomaticWrites.get());
    m_settings->sync();
    const bool written = m_settings->status() == QSettings::NoError;
    m_stamp = diskStamp();
    return written;
}

void PreferenceStore::syncInBackground(QObject *context, std::function<void(bool written)> done)
{
    rewriteUnchangedIfReplaced();
    const QString path = filePath();
    // The writer's own QSettings on the file shares this one's pending
    // changes (one copy of a file's contents for all objects of the
    // process, behind Qt's lock) and writes them as a sync here would; a new
    // object reports this write alone.
    BackgroundWriter::replaceStoreWith(
        path,
        [path]() -> BackgroundWriter::Outcome {
            QSettings settings(path, QSettings::IniFormat);
            settings.sync();
            if (settings.status() != QSettings::NoError)
                return failure(AppError::Code::Io, QStringLiteral("偏好文件无法写入"));
            return JsonWriteOutcome{true, QString()};
        },
        nullptr,
        [this, alive = std::weak_ptr<int>(m_alive), guard = QPointer<QObject>(context), guarded = context != nullptr,
         done = std::move(done)](const BackgroundWriter::Outcome &written) {
            if (alive.expired())
                return;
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
