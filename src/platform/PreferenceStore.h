#pragma once

#include <functional>
#include <memory>

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QVariant>

class QObject;

// The user's application-wide preferences: the `tovi.` keys.
//
// An INI file under the XDG config location by default, in QSettings'
// format, read once when the store is made and kept in memory; a write puts
// the keys this store changed on the file as it is then (another process's
// other keys stay), under the lock QSettings takes around a write. Keys are used exactly as named ("tovi.projectRoot"); values keep
// the types they were written with where the format allows and are read with
// the typed accessors, which never fail. Setting a value the store already
// holds, or removing a key it does not hold, writes nothing: a save that
// changed nothing leaves the file as it is (unless the file changed on disk
// since the store last read or wrote it; then the save writes every value
// it was given, as one that changed). The main thread never waits for the
// file: a change is written in the event loop's next turn, and a save at
// once, both on the background writer's thread.
class PreferenceStore
{
public:
    // The user's store: $XDG_CONFIG_HOME/Norvelle/preferences.ini.
    PreferenceStore();
    // A store kept in `filePath` (tests, migration previews).
    explicit PreferenceStore(const QString &filePath);
    ~PreferenceStore();
    PreferenceStore(const PreferenceStore &) = delete;
    PreferenceStore &operator=(const PreferenceStore &) = delete;

    QString filePath() const;

    bool contains(const QString &key) const;
    QVariant value(const QString &key) const;
    void setValue(const QString &key, const QVariant &value);
    void remove(const QString &key);
    QStringList keys() const;

    // Present and a string (any stored value that reads as text).
    std::optional<QString> string(const QString &key) const;
    // Present: read as a Boolean ("true"/"1" are true).
    std::optional<bool> boolean(const QString &key) const;
    // Present: read as a double; a value that is not a number reads as 0.
    std::optional<double> real(const QString &key) const;
    // Present: read as an integer; a value that is not a number reads as 0.
    std::optional<qint64> integer(const QString &key) const;

    // Writes the pending changes to the file. False when the file could not
    // be written; the changes then stay pending, so the next sync takes them
    // along. A write handed to the background writer before lands first.
    bool sync();
    // The same without waiting for the disk: the file is written on the
    // background writer's thread (src/app/BackgroundWriter.h) in the order of
    // the writes handed over, and `done` (unless `context` went first) learns
    // on the main thread whether it was written. Values read meanwhile are
    // the new ones. A second hand-over before the first was written writes
    // once, and only the newer one reports.
    void syncInBackground(QObject *context, std::function<void(bool written)> done);

    // Removes the copies a save cut off by a kill left beside the file.
    // QSettings writes the whole file to a new sibling "<name>.XXXXXX" (six
    // letters or digits) and renames it over the file; a kill in between
    // leaves that sibling, which nothing else would ever remove. Done while
    // holding the lock QSettings itself takes around a save ("<name>.lock"),
    // so no save of any process is under way; nothing while it is held.
    // Returns how many were removed.
    int removeLeftoverSaveCopies();

private:
    // What identifies the file's contents on disk: a save replaces the file,
    // so another writer changes at least its inode.
    struct DiskStamp {
        qint64 inode = -1;
        qint64 size = -1;
        qint64 modifiedNs = -1;
        bool operator==(const DiskStamp &) const = default;
    };
    DiskStamp diskStamp() const;
    // Puts back the values left out as unchanged when another writer
    // replaced the file since this store last read or wrote it.
    void rewriteUnchangedIfReplaced();
    // A change is written in the event loop's next turn without a save, as
    // QSettings would, but on the background writer's thread.
    void writeSoon();

    // Sets (a value) or removes (none) a stored key, as changed.
    void put(const QString &stored, const std::optional<QVariant> &value);
    struct PendingChanges {
        QList<std::pair<QString, std::optional<QVariant>>> changes;
        quint64 upTo = 0;
    };
    // The keys changed and not written yet, with their values now.
    PendingChanges pendingChanges() const;
    // A write of the changes up to `upTo` landed.
    void markWritten(quint64 upTo);

    QString m_path;
    // The file's values as read at the start, with this store's changes.
    QMap<QString, QVariant> m_values;
    std::unique_ptr<QObject> m_turns; // the context of the write in a later turn
    DiskStamp m_stamp;
    bool m_writeScheduled = false;
    // The keys changed and not written yet, each with the count of changes
    // at its last one: a write clears those it took unless changed since.
    QHash<QString, quint64> m_changed;
    quint64 m_changeCount = 0;
    // The writes left out since the last sync, for a file that changed meanwhile.
    QHash<QString, QVariant> m_unchangedValues;
    QSet<QString> m_unchangedRemovals;
    // Alive as long as the store: a background write's outcome arriving
    // later touches nothing of a store gone.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
