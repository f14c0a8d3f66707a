#pragma once

// Stable chapter identities (.norvelle/chapter_identity.json) that survive
// renames, moves and rewrites: each reconciliation matches the chapter files
// present now against the stored records (by path, then content, then
// number, title and folder) and writes the whole store back.
//
// Everything here works on values only and may run on any thread: the
// manuscript build reconciles on a background thread while the chapter index
// rebuild does so on the main thread. Runs in one process take turns on the
// store, and each replaces the file atomically, so the later run's store is
// the one left on disk and no reader ever sees a torn file.

#include <functional>
#include <optional>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

class QObject;

#include "app/FileContentCache.h"
#include "chapters/ChapterRecords.h"
#include "manuscript/ManuscriptRecords.h"

struct ChapterIdentityReconciliation {
    ChapterIdentityStore store;
    // Empty when all went well; otherwise a Chinese line on a damaged store
    // that was set aside (naming the kept copy) or on a failed write. The
    // returned store is usable either way.
    QString status;
    // chapterIdentityIDsByPath of the store's records, when the run worked it out.
    std::optional<QHash<QString, QString>> idsByPath;
};

// Reconciles `candidates` (any order) with the stored identities and writes
// the store; `source` names the pass ("chapter_index" or "compile").
ChapterIdentityReconciliation reconcileChapterIdentityStore(const QString &vaultRoot,
                                                            const QList<ChapterIdentityCandidate> &candidates,
                                                            const QString &source);
// The same for chapter index entries, each turned into its candidate first.
ChapterIdentityReconciliation
reconcileChapterIdentityStore(const QString &vaultRoot, const QList<ChapterIndexEntry> &entries, const QString &source);
// Runs the reconciliation of `entries` away from the main thread, on one
// queue of its own: requests run one at a time in the order they were made,
// and a request that a later one has superseded before it started is skipped
// (the later one sees the newer files). `deliver` receives the result on
// the main thread while `context` lives. Call on the main thread.
void reconcileChapterIdentityStoreInBackground(QObject *context, const QString &vaultRoot,
                                               QList<ChapterIndexEntry> entries, QString source,
                                               std::function<void(ChapterIdentityReconciliation)> deliver);
// Waits until every background reconciliation asked for so far has ended.
void waitForBackgroundChapterIdentityReconciliations();
// At quit: drops the requests that have not started and waits at most
// `limitMs` for the one that runs, so its store write completes before the
// process goes. True when none is left running.
bool finishBackgroundChapterIdentityReconciliations(int limitMs);
// The same for the sections of a manuscript build whose role is one of 正文,
// 候选稿, 细纲 and 交接记录 (exact text). `listed`, when given, holds the
// files a folder listing of the vault just found (regular files, no link on
// their way) by their relative paths, with the stamps that listing took: a
// section found there is not resolved and stamped again. Without
// `saveFileCache` the digests read are left in the vault's file cache for
// the caller to save. With StoreWrite::handedOff a store that needs writing
// is handed to the background writer (BackgroundWriter) and may still be on
// its way at the return: the caller that must see it on disk flushes the
// store's path; the next reconciliation does so itself. The returned status
// then does not tell of that write (a failed one leaves the older file, which
// the next run reconciles again).
struct ListedVaultFile {
    QString path; // absolute
    std::optional<FileStamp> stamp;
};
enum class StoreWrite { beforeReturn, handedOff };
ChapterIdentityReconciliation
reconcileChapterIdentityForSections(const QString &vaultRoot, const QList<ManuscriptAssemblySection> &sections,
                                    const QString &source, const QHash<QString, ListedVaultFile> *listed = nullptr,
                                    bool saveFileCache = true, StoreWrite storeWrite = StoreWrite::beforeReturn);

// The candidate of an index entry: included exactly when its role is 正文;
// the digest of the file's bytes (empty when unreadable or empty).
ChapterIdentityCandidate identityCandidateFromIndexEntry(const ChapterIndexEntry &entry, const QString &vaultRoot);

// The id of the first record (in store order) that knows the trimmed path as
// its path, a related path or an alias; empty when none (or for a blank path).
QString chapterIdentityIDForPath(const QString &relativePath, const QList<ChapterIdentityRecord> &records);
// The same lookup made once for many paths: every path the records know
// (as path, related path or alias) with the id chapterIdentityIDForPath
// gives for it. Look up trimmed paths.
QHash<QString, QString> chapterIdentityIDsByPath(const QList<ChapterIdentityRecord> &records);

// The first 8 bytes of the SHA-256 of `bytes` as 16 lower-case hex digits.
QString shortContentDigest(const QByteArray &bytes);
