#pragma once

#include <functional>
#include <optional>

#include <QList>
#include <QString>

#include "app/AppError.h"
#include "app/Published.h"
#include "prompts/PromptHistoryRecords.h"
#include "vault/SnapshotRecords.h"

// Prompt history of AI runs and the file snapshots of the open file.
class HistoryTopic final : public Topic
{
    Q_OBJECT

public:
    explicit HistoryTopic(AppModel &model);
    Q_DISABLE_COPY_MOVE(HistoryTopic)

    // --- the run records: .norvelle/prompt_history.jsonl (src/prompts/PromptHistoryStore.cpp)
    // What a run's record will name, taken when its request starts.
    PromptRunStart promptRunStart() const;
    // Appends the record of a run that ended (an empty error: success) to the
    // history of the vault it started in. A failed write only sets historyStatus.
    void appendPromptHistory(const QString &action, const QString &prompt, const QString &input,
                             const QString &output, const QString &error, const PromptRunStart &start);
    // The newest `limit` records into promptHistory, unless the file is unchanged.
    void loadPromptHistory(int limit);
    // Deletes the file after the writer confirms.
    void clearPromptHistory();
    void openPromptHistoryFile();
    // Puts a record's output into the review of the open file, which must be
    // the file the record belongs to.
    void restorePromptHistoryCandidate(const PromptHistoryEntry &entry);
    // The same for the newest successful record of the open file.
    void restoreLatestPromptHistoryCandidate();
    QString promptHistoryFilePath() const;

    // --- file snapshots: .norvelle/file_snapshots with its index.json
    // Keeps `text` (about to be replaced in `file`) as a snapshot and records
    // it in the index. Gives the snapshot's path, or an empty path when the
    // text is blank and nothing was kept. A failure means nothing may be
    // written over the text.
    Result<QString> snapshotFile(const QString &file, const QString &text, const QString &reason,
                                 const QString &source);
    // The same for `file` as it stands on disk, read once as strict UTF-8 and
    // kept as its bytes (the bytes of the text: a leading byte-order mark is
    // dropped as the text drops it). A file that cannot be read or is not
    // UTF-8 fails. For a caller about to replace the file through the store
    // writer (a rename over it): the snapshot is, where the file system
    // allows, a hard link to the file's inode, which the rename leaves to
    // the snapshot; the caller calls detachSnapshot after its write, which
    // did not replace the file when it failed or found the same bytes.
    Result<QString> snapshotFileAsStored(const QString &file, const QString &reason, const QString &source);
    // Gives a snapshot of snapshotFileAsStored that still shares the file's
    // inode a copy of its own, so that nothing written into the file in
    // place can reach it; nothing for any other. A failed copy fails the
    // snapshot: its record and its name go (the file, not replaced, still
    // holds the text), and the caller treats it as a failed snapshot.
    Status detachSnapshot(const QString &file, const QString &snapshotPath);
    // The same for an RTF file or an RTFD package, kept in its own form so
    // that its pictures survive: what is on disk, or the editor's document
    // while it holds unsaved edits.
    Result<QString> snapshotRichDocument(const QString &file, const QString &reason, const QString &source);
    // Takes into the index the records of snapshot copies a kill left
    // without one (orphanSnapshotRecords, found on the pool), each once,
    // then prunes as a new snapshot does. A copy is never removed for
    // lacking its record.
    void adoptOrphanSnapshots(const QList<FileSnapshotRecord> &orphans);
    // The index; a damaged one is set aside and an empty index starts. Never fails.
    FileSnapshotIndex loadFileSnapshotIndex();
    Status saveFileSnapshotIndex(const FileSnapshotIndex &index);
    static QList<FileSnapshotRecord> snapshotRecords(const QList<FileSnapshotRecord> &records,
                                                     const QString &relativePath);
    // The list entry of a record; none when its snapshot file is gone.
    std::optional<FileSnapshot> fileSnapshotFromRecord(const FileSnapshotRecord &record) const;
    static std::optional<FileSnapshot> fileSnapshotFromRecord(const QString &root, const FileSnapshotRecord &record);
    // Backup copies kept beside a file in the older style ("<base>_<label>_<stamp>.md.bak").
    static bool isLegacyBackupCopy(const QString &candidate, const QString &file, const QString &baseName);
    FileSnapshot fileSnapshotFromLegacyBackup(const QString &candidate, const QString &file) const;
    static FileSnapshot fileSnapshotFromLegacyBackup(const QString &root, const QString &candidate,
                                                     const QString &file);
    // The snapshots of any file, newest first (by dateText, then name): its
    // records in the index whose copies still exist, then the older-style
    // copies beside it (its folder listed once). The first form reads the
    // index through its cache (main thread); the second works over a copy of
    // the index and reads only the disk, so it runs on any thread.
    QList<FileSnapshot> fileSnapshots(const QString &file);
    static QList<FileSnapshot> fileSnapshots(const QString &root, const FileSnapshotIndex &index, const QString &file);
    // Rebuilds `snapshots` for the open file when forced or when anything it
    // depends on changed.
    void refreshFileSnapshots(bool force);
    // Offers a snapshot as a pending review of the open file; nothing is
    // written. A snapshot of another file is refused.
    void restoreFileSnapshotAsProposal(const FileSnapshot &snapshot);
    // A vault file the editor refused to open as too large: when it has
    // snapshots, unopenableSnapshotFile names it, and the snapshot sheet is
    // offered for that file. True when it was.
    bool offerSnapshotsOfUnopenableFile(const QString &file);
    // Writes a snapshot of `file` back into the file itself (a file the
    // editor cannot open has no editor text to propose against): the
    // snapshot must belong to the file and open in the editor, the file's
    // present content is kept as a snapshot first (while preserveAIBackups
    // is on), then the file opens in the editor. Gives the line saying so.
    Result<QString> restoreFileSnapshotToFile(const FileSnapshot &snapshot, const QString &file);

    // --- protections before the system overwrites a file
    // Before an accepted AI result (or a restored snapshot) replaces the open
    // document's text. Empty path: nothing needed keeping.
    Result<QString> snapshotOpenFileBeforeAIWrite(const QString &label);
    // Before a newer version is written over `file`: a snapshot when it is
    // text inside the vault, else a copy beside it. Empty path: no file there.
    Result<QString> backupBeforeOverwrite(const QString &file, const QString &label);
    // The first free name for a backup copy beside `file`.
    static QString backupCopyURL(const QString &file, const QString &label);

    NV_PUBLISHED(QList<PromptHistoryEntry>, promptHistory);
    NV_PUBLISHED(QList<FileSnapshot>, snapshots);
    NV_PUBLISHED(QString, snapshotStatus, QStringLiteral("未扫描快照"));
    NV_PUBLISHED(int, snapshotRevision);
    // The file offerSnapshotsOfUnopenableFile named (absolute), until the
    // sheet offered for it closes; empty when none.
    NV_PUBLISHED(QString, unopenableSnapshotFile);
    NV_PUBLISHED(QString, historyStatus, QStringLiteral("未加载记录"));

    // Plain working state: caches, signatures, counters and task handles.
    QString promptHistoryLoadSignature{};
    QString snapshotLoadSignature{};
    QString fileSnapshotIndexLoadSignature{};
    std::optional<FileSnapshotIndex> fileSnapshotIndexCache{};

private:
    struct SnapshotContent {
        qint64 byteCount = 0;
        qint64 characterCount = 0;
        QString hash;
    };
    // Writes a snapshot of `file` through `write` (given the snapshot's path)
    // and records it in the index.
    // The copies of records a prune dropped, once the saved index no longer names them.
    void removePrunedSnapshotCopies(const QList<FileSnapshotRecord> &dropped);
    Result<QString> keepSnapshot(const QString &file, const QString &reason, const QString &source,
                                 const SnapshotContent &content, const std::function<Status(const QString &)> &write);
    static QStringList legacyBackupCopies(const QString &file);
    // The file's snapshots: its records in `index`, then `legacyCopies`, sorted.
    static QList<FileSnapshot> buildFileSnapshots(const QString &root, const FileSnapshotIndex &index,
                                                  const QString &file, const QStringList &legacyCopies);
    bool m_indexSetAsideDuringLoad = false;
};
