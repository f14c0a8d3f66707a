#include "platform/PreferenceStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>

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

} // namespace

PreferenceStore::PreferenceStore()
    : PreferenceStore(defaultPreferencesPath())
{}

PreferenceStore::PreferenceStore(const QString &filePath)
    : m_settings(std::make_unique<QSettings>(filePath, QSettings::IniFormat))
{}

PreferenceStore::~PreferenceStore() = default;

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
    m_settings->setValue(settingsKey(key), value);
}

void PreferenceStore::remove(const QString &key)
{
    m_settings->remove(settingsKey(key));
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

void PreferenceStore::sync()
{
    m_settings->sync();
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
