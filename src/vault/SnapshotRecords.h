#pragma once

// The snapshot index (.norvelle/file_snapshots/index.json), its entries, and
// the display record of one snapshot offered for restoring.

#include <QDateTime>
#include <QList>
#include <QString>

#include "app/Json.h"

struct FileSnapshotRecord {
    QString id;
    QString createdAt;
    QString dateText;
    QString originalRelativePath;
    QString originalFileName;
    QString snapshotRelativePath;
    QString reason;
    QString source;
    qint64 byteCount = 0;
    qint64 characterCount = 0;
    QString contentHash;

    friend bool operator==(const FileSnapshotRecord &, const FileSnapshotRecord &) = default;

    template <typename R = FileSnapshotRecord>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("id", &R::id),
                          json::field("createdAt", &R::createdAt),
                          json::field("dateText", &R::dateText),
                          json::field("originalRelativePath", &R::originalRelativePath),
                          json::field("originalFileName", &R::originalFileName),
                          json::field("snapshotRelativePath", &R::snapshotRelativePath),
                          json::field("reason", &R::reason),
                          json::field("source", &R::source),
                          json::field("byteCount", &R::byteCount),
                          json::field("characterCount", &R::characterCount),
                          json::field("contentHash", &R::contentHash)};
    }
};

struct FileSnapshotIndex {
    int schemaVersion = 1;
    QString updatedAt;
    QList<FileSnapshotRecord> records;

    friend bool operator==(const FileSnapshotIndex &, const FileSnapshotIndex &) = default;

    template <typename R = FileSnapshotIndex>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("schemaVersion", &R::schemaVersion), json::field("updatedAt", &R::updatedAt),
                          json::field("records", &R::records)};
    }
};

struct FileSnapshot {
    QString id;
    QString url;
    QString name;
    QString dateText;
    QString sizeText;
    QString reasonText;
    QString sourceText;
    QString originalRelativePath;
    QString contentHash;

    friend bool operator==(const FileSnapshot &, const FileSnapshot &) = default;
};

// The label a snapshot list shows for a source code ("ai-review" → "AI 写入前").
QString snapshotSourceText(const QString &source);

// The source code of a snapshot taken before an accepted proposal is
// written, from the snapshot's label: a restore of a snapshot
// ("snapshot-restore") or of a backup ("backup-restore"), else an AI write
// ("ai-review").
QString snapshotSourceForWriteLabel(const QString &label);
// The label of that snapshot for a proposal of `sourceAction`: it names the
// restore it comes from ("快照恢复应用前", "备份恢复应用前"), else "应用 AI 审阅前".
QString snapshotLabelBeforeApplying(const QString &sourceAction);

// The folder that holds the snapshots of one file: the sanitized base name
// ("document" when nothing is left), "_", and the first 12 hex digits of the
// SHA-256 of its vault-relative path.
QString fileSnapshotFolderName(const QString &fileName, const QString &relativePath);

inline constexpr qsizetype kSnapshotsPerFile = 50;
inline constexpr qsizetype kSnapshotsPerVault = 1200;

// Orders `records` newest first by createdAt (ties keep their order) and
// keeps at most 50 per file and 1200 in all; returns the records dropped.
QList<FileSnapshotRecord> pruneSnapshotRecords(QList<FileSnapshotRecord> &records);

// Removes, in .norvelle/file_snapshots of the vault `root`, what a kill left
// of snapshot packages: the hidden siblings of a package write
// (".<name>.rtfd.tmp-<UUID>", ".<name>.rtfd.replace-<UUID>"; those of a
// package the index names are settled by `RichText::recoverRtfdPackage`
// instead) and ".rtfd" packages of the snapshot names that the index no
// longer names (a prune whose removal was cut off, or a package written
// just before its record). Only while the index reads whole, only entries
// older than `minimumAgeSeconds` (a snapshot may be on its way), never
// through a link. Any thread; returns how many entries went.
int removeSnapshotLeftovers(const QString &root, qint64 minimumAgeSeconds = 300);

// Snapshot copies a kill left without their record (a copy is written
// before its record): the regular files of the store's snapshot names
// ("yyyyMMdd-HHmmss-zzz_<label>[_n].<ext>", not ".rtfd") in
// .norvelle/file_snapshots that the index does not name, last changed
// before `olderThan`, as the records that adopt them (reason = the label,
// stamp from the name, size, characters and hash from the bytes). The file
// a copy belongs to comes from the index's records of the same folder, else
// from the vault's files whose name and path give the folder's name; a
// copy whose file is not found is left as it is. A copy that is still the
// file's own inode (the write never came) is made a copy of its own first.
// Only while the index reads whole, never through a link. Any thread.
QList<FileSnapshotRecord> orphanSnapshotRecords(const QString &root, const QDateTime &olderThan);

// Codecs compiled once, in SnapshotRecords.cpp.
NV_JSON_CODEC(FileSnapshotIndex);
