#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QHash>
#include <QMap>
#include <QMutex>
#include <QSet>
#include <QString>

#include "app/AppError.h"
#include "app/FileStamp.h"

namespace json {
class QuickReader;
}

// The stamp of a regular file (links followed); none for a missing file or
// anything else.
std::optional<FileStamp> fileStampOf(const QString &path);
// Its text, "-" when there is none (for signatures of what a result read).
QString fileStampTextOf(const QString &path);

// fileStampOf for many paths that lie in a few folders, with the same
// answers: each folder is opened once and its files are looked at from there,
// so a file costs a status call of its name alone, not a walk of its whole
// path (checking the stamps of a book's thousands of chapters). One thread
// at a time; meant to live for one pass over the paths.
class FileStampReader
{
public:
    FileStampReader() = default;
    ~FileStampReader();
    Q_DISABLE_COPY_MOVE(FileStampReader)

    std::optional<FileStamp> stampOf(const QString &path);

private:
    QString m_folder;
    int m_folderFd = -1;
};

// Results that depend only on a file's content (outline scores, content
// digests), kept per vault-relative path together with the stamp of the file
// they were computed from; a result is used only while the file's stamp is
// still the same. One cache per vault in the process, shared by the main
// thread and background work (it carries its own lock), kept in
// `.norvelle/file_cache.json`: safe to delete, read tolerantly (a file that
// cannot be read or decoded simply starts an empty cache), written through
// the store writer only when something changed.
//
// The cache also keeps short notes (a stored index's source signature) that
// are dropped together with it.
class FileContentCache final
{
public:
    // The kinds of result; their names are the keys in the file.
    static constexpr QStringView kOutlineAuthorityScore = u"outlineAuthority";
    static constexpr QStringView kOutlineContentScore = u"outlineContent";
    static constexpr QStringView kContentDigest = u"digest";
    static constexpr QStringView kProjectSnapshotFile = u"projectSnapshot";
    static constexpr QStringView kManuscriptSection = u"manuscriptSection";
    static constexpr QStringView kManuscriptSectionWithMetadata = u"manuscriptSectionWithMetadata";
    // "1" for a Typst file on the old page template, else "0" (the health check).
    static constexpr QStringView kLegacyTypstTemplate = u"legacyTypstTemplate";

    // The vault's cache, read from its file on first use.
    static std::shared_ptr<FileContentCache> forVault(const QString &vaultRoot);
    // Drops the vault's cache from memory (its file stays).
    static void forgetVault(const QString &vaultRoot);
    // saveIfChanged of the vault's cache when this process holds it (never
    // reads the file): what a run learnt late is kept for the next one.
    static Status saveVaultIfChanged(const QString &vaultRoot);

    explicit FileContentCache(QString vaultRoot);
    Q_DISABLE_COPY_MOVE(FileContentCache)

    // The cached result for the file at `absolutePath` (`relativePath` in the
    // vault), else `compute`'s, kept when the file was settled before it was
    // read. No value when `compute` has none (nothing is kept then) or when
    // the file is not a regular file (compute is still asked).
    std::optional<QString> value(const QString &relativePath, const QString &absolutePath, QStringView kind,
                                 const std::function<std::optional<QString>()> &compute);
    // Records a result computed from content whose stamp is `stamp`.
    void store(const QString &relativePath, const FileStamp &stamp, QStringView kind, const QString &result);
    // The kept result for content whose stamp is `stamp` (taken by the
    // caller, e.g. in a folder walk), without a status call of its own.
    std::optional<QString> keptResult(const QString &relativePath, const FileStamp &stamp, QStringView kind);
    // keptResult of many files, by place in `files` (a path and its stamp
    // each; none for a file without a stamp), a few dozen files a turn of
    // the lock: thousands of look-ups of one file each from many threads at
    // once would spend most of their time waiting for each other.
    QList<std::optional<QString>> keptResults(const QList<std::pair<QString, std::optional<FileStamp>>> &files,
                                              QStringView kind);

    std::optional<QString> note(const QString &name) const;
    void setNote(const QString &name, const QString &value);

    // A result of a file that had not settled when it was read cannot be
    // kept (a write in the same tick could follow unseen); `compute` (which
    // owns what it needs) is asked again by saveVaultIfChanged at the run's
    // end, when the file has settled, and its result kept for the stamp it
    // then has. So the files a first open writes itself and reads at once
    // (its style pack) are not read again by the next launch.
    void computeOnceSettled(const QString &relativePath, const QString &absolutePath, QStringView kind,
                            std::function<std::optional<QString>()> compute);

    // The same for a note made of several files or folders: `compute` is
    // asked at the run's end and the note set to what it gives (left as it
    // is when it gives none). Jobs of one name run in the order given.
    void noteOnceSettled(const QString &name, std::function<std::optional<QString>()> compute);

    // Writes the file when the cache changed since it was read or last
    // written, and only while the vault's `.norvelle` folder exists.
    Status saveIfChanged();

    QString filePath() const;

private:
    // A file's results by kind: a few of them, in a short list (a map's
    // nodes would cost twice the room over the thousands of a book's files).
    class Results
    {
    public:
        const QString *find(const QString &kind) const;
        void insert(const QString &kind, const QString &result);
        void clear() { m_items.clear(); }
        void reserve(qsizetype count); // room for a list made whole
        QMap<QString, QString> toMap() const;

    private:
        QList<std::pair<QString, QString>> m_items;
    };
    struct Entry {
        FileStamp stamp;
        Results results;
    };
    void load();
    static bool readQuickly(QByteArrayView bytes, QHash<QString, Entry> &entries, QMap<QString, QString> &notes);
    static bool readQuickRecord(json::QuickReader &in, Entry &out, bool &stamped);
    // Runs the computeOnceSettled jobs whose files have settled (the rest are dropped).
    void computeDeferred();
    // Notes that `relativePath` was asked for or stored, the mutex held.
    void markUsedLocked(const QString &relativePath);
    // keptResult's look-up, the mutex held and `kind` shared.
    std::optional<QString> keptResultLocked(const QString &relativePath, const FileStamp &stamp, const QString &kind);

    const QString m_root;
    mutable QMutex m_mutex;
    QMutex m_saveMutex; // writes take turns, the newest snapshot last
    QHash<QString, Entry> m_entries;
    QSet<QString> m_used;    // paths asked for or stored in this process
    QSet<QString> m_leftOut; // entries the last save left out, nobody having asked for them yet
    QMap<QString, QString> m_notes;
    struct Deferred {
        QString relativePath;
        QString absolutePath;
        QString kind;
        std::function<std::optional<QString>()> compute;
    };
    QList<Deferred> m_deferred; // computeOnceSettled's, at most a few hundred
    QList<std::pair<QString, std::function<std::optional<QString>()>>> m_deferredNotes; // noteOnceSettled's
    bool m_changed = false;
    quint64 m_revision = 0;
};
