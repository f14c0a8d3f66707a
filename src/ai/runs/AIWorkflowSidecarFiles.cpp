// The side files of stored workflow runs in .norvelle/ai_workflows: each
// run's subtask and artifact files, the removal of folders of runs no longer
// stored, the artifact reverse index, and the quarantine of damaged files.
//
// The run store is the source of truth; everything here is derived from it.
// Nothing here follows a symbolic link: every entry is looked at with lstat,
// a link is removed as a link (its target stays), a linked or non-folder
// entry where a folder belongs ends the step with a failure text, and only
// regular files within the store reader's limit are read. Files that decoded
// or that were written here are remembered by size, modification time (ns),
// inode and device, so a save reads and writes only what changed.

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <limits>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include "ai/runs/AIRunsTopic.h"
#include "ai/runs/AIWorkflowSidecarStaging.h"
#include "ai/runs/AIWorkflowSidecars.h"
#include "app/AppModel.h"
#include "app/Clock.h"
#include "app/DirectoryListing.h"
#include "app/Hashing.h"
#include "app/JsonStore.h"
#include "app/TextFile.h"
#include "app/VaultRelativePath.h"
#include "memory/MemoryHardCases.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

namespace {

// These names serve both as folder names on disk and as the `kind` handed to the writing and
// survey code. The survey also compares against kSubtasks to choose the record type to decode, so
// a changed value leaves the folders already written under the old name unread.
const QString kSubtasks = QStringLiteral("subtasks");
const QString kArtifacts = QStringLiteral("artifacts");
// Stands beside subtasks and artifacts in a run's folder. The survey goes through those two names
// and not this one, so a quarantined file is not judged a second time.
const QString kCorrupt = QStringLiteral("corrupt");

// A link has a type of its own because lstat describes the link and not its target. `other` covers
// sockets, devices and the like, and also an entry whose lstat failed.
enum class EntryType { missing, folder, file, link, other };

struct Entry {
    EntryType type = EntryType::missing;
    // Filled when lstat succeeded, and without a content hash: the code that has read or written
    // the bytes adds that to its own copy.
    AIWorkflowSidecarStamp stamp;
    int error = 0; // lstat's errno when it failed for another reason than a missing entry
};

// lstat of `name` in the open folder `folderFd`, or of `name` itself when
// `folderFd` is AT_FDCWD.
Entry inspectAt(int folderFd, const char *name)
{
    Entry entry;
    struct stat info {
    };
    if (::fstatat(folderFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        // A lookup refused with EACCES, for example, is typed `other` and keeps its errno. Were it
        // typed `missing`, callers would take the place as free and try to create something there,
        // or skip it without a word.
        if (errno != ENOENT)
            entry.error = errno;
        entry.type = errno == ENOENT ? EntryType::missing : EntryType::other;
        return entry;
    }
    if (S_ISLNK(info.st_mode))
        entry.type = EntryType::link;
    else if (S_ISDIR(info.st_mode))
        entry.type = EntryType::folder;
    else if (S_ISREG(info.st_mode))
        entry.type = EntryType::file;
    else
        entry.type = EntryType::other;
    entry.stamp.size = qint64(info.st_size);
    // Seconds and nanoseconds are joined into one number, so 5 s and 20 ns become 5000000020. Two
    // writes within one second then still differ where the file system keeps finer times.
    entry.stamp.modifiedNs = qint64(info.st_mtim.tv_sec) * 1000000000LL + qint64(info.st_mtim.tv_nsec);
    entry.stamp.inode = quint64(info.st_ino);
    entry.stamp.device = quint64(info.st_dev);
    return entry;
}

// The no-follow flag covers the last component of `path` alone; links further up are still
// followed by the system. That is why the folder levels are inspected one after another, from the
// root down, before a file in them is touched.
Entry inspect(const QString &path)
{
    return inspectAt(AT_FDCWD, QFile::encodeName(path).constData());
}

// Whether a folder's stamp can stand for its listing: a folder changed
// within the last two seconds may change again within the same timestamp
// tick, so its listing is not remembered.
bool settledFolder(const AIWorkflowSidecarStamp &stamp)
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // A folder changed 1.5 s ago gives 1500000000 and is not settled; one changed 3 s ago is. A
    // time ahead of the clock gives a negative difference and counts as not settled.
    const qint64 nowNs = qint64(now.tv_sec) * 1000000000LL + qint64(now.tv_nsec);
    return nowNs - stamp.modifiedNs > 2000000000LL;
}

QString errnoText(int error, const QString &action, const QString &path)
{
    return AppError::fromErrno(error, action, path).message;
}

// Removes `name` in the folder `parentFd`: a folder with everything in it,
// anything else (a link included) by unlinking it. Never enters a link.
int removeTreeAt(int parentFd, const char *name)
{
    struct stat info {
    };
    // The result is 0 or an errno value. An entry that is already gone counts as removed, here and
    // at both unlinks below, so a removal that runs alongside another one does not fail.
    if (::fstatat(parentFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? 0 : errno;
    if (!S_ISDIR(info.st_mode))
        return ::unlinkat(parentFd, name, 0) == 0 || errno == ENOENT ? 0 : errno;
    // If the folder is swapped for a link after the lstat above, O_NOFOLLOW with O_DIRECTORY makes
    // this open fail, so the recursion does not go into the link's target.
    const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno;
    // On success the stream owns `fd` and closedir closes it; closing it by hand as well would
    // close a number that may already belong to something else. Just the failing branch closes it
    // itself.
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        // Kept before close, which may set errno anew.
        const int error = errno;
        ::close(fd);
        return error;
    }
    // The names are gathered before anything is deleted, because readdir does not promise what it
    // returns for entries removed while the stream is being read.
    std::vector<std::string> names;
    while (const dirent *item = ::readdir(dir)) {
        const std::string entry = item->d_name;
        if (entry != "." && entry != "..")
            names.push_back(entry);
    }
    int result = 0;
    for (const std::string &entry : names) {
        // A failure does not end the loop: the other entries are still removed, and the first
        // error is the one reported.
        const int error = removeTreeAt(::dirfd(dir), entry.c_str());
        if (error != 0 && result == 0)
            result = error;
    }
    ::closedir(dir);
    // Something is left inside, so removing the folder would fail with a "not empty" error and
    // hide the real cause.
    if (result != 0)
        return result;
    return ::unlinkat(parentFd, name, AT_REMOVEDIR) == 0 || errno == ENOENT ? 0 : errno;
}

// Removes the entry at `path` as removeTreeAt does; a failure text or "".
QString removeEntry(const QString &path)
{
    // The path is split so that the removal works from an open parent folder: each deeper level is
    // then reached by a plain name relative to a descriptor, not by a path walked again from the
    // top.
    const QByteArray parent = QFile::encodeName(deletingLastPathComponent(path));
    const QByteArray name = QFile::encodeName(lastPathComponent(path));
    const int parentFd = ::open(parent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0)
        return errnoText(errno, QStringLiteral("删除"), path);
    // The error travels as a return value because the close that follows may overwrite errno.
    const int error = removeTreeAt(parentFd, name.constData());
    ::close(parentFd);
    return error == 0 ? QString() : errnoText(error, QStringLiteral("删除"), path);
}

// Why `entry` at `path` cannot serve as a folder of side files; "" when it can.
QString folderProblem(const Entry &entry, const QString &relative)
{
    // A missing entry would be described as not being a folder, and so would a failed lstat.
    // Callers for whom a missing folder is normal test for it before they ask here.
    if (entry.type == EntryType::folder)
        return {};
    if (entry.type == EntryType::link)
        return QStringLiteral("“%1”是符号链接，附属记录不经链接读写").arg(relative);
    return QStringLiteral("“%1”不是文件夹").arg(relative);
}

// The length test leaves out a file named just ".json": "a.json" has six characters and counts,
// ".json" has five and does not. The comparison is case-sensitive, so "a.JSON" is not ours to read
// or remove.
bool hasJsonExtension(const QString &name)
{
    return name.endsWith(QLatin1StringView(".json")) && name.size() > 5;
}

// The name of a quarantined file without its extension.
QString withoutExtension(const QString &name)
{
    // "subtasks-x.json" gives "subtasks-x". A name without a dot, or whose last dot is its first
    // character, is returned whole, so the result does not become empty through the cut.
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.left(dot) : name;
}

// The decoded value is thrown away; what counts is whether the bytes can be turned into a T at
// all, and if not, the decoder's message becomes the reason for the quarantine.
template <typename T>
QString decodeFailure(const QByteArray &bytes)
{
    auto decoded = json::fromJsonBytes<T>(bytes);
    return decoded ? QString() : decoded.error().message;
}

// Why the side file at `path` (as `entry` found it) must go to the
// quarantine; "" when it decodes, or did when it last stood as it stands.
QString sidecarDamage(QHash<QString, AIWorkflowSidecarStamp> &knownFiles, const QString &path, bool isSubtask,
                      const Entry &entry)
{
    // A missing file is not damage: the writing step makes it again from the run store.
    if (entry.type == EntryType::missing)
        return {};
    if (entry.type != EntryType::file)
        return QStringLiteral("不是普通文件，未读取");
    const auto known = knownFiles.constFind(path);
    // The stamp alone decides here, without the content hash, since the bytes would have to be
    // read to compare that.
    if (known != knownFiles.constEnd() && known->sameFileAs(entry.stamp))
        return {};
    // The size from lstat turns a huge file away before it is opened. The limit is passed to the
    // read as well, because the file may have grown in between.
    if (entry.stamp.size > kStoreReadLimit)
        return QStringLiteral("文件超过读取上限，未读取");
    auto bytes = TextFile::readBytes(path, kStoreReadLimit);
    if (!bytes)
        return bytes.error().message;
    if (!TextFile::isValidUtf8(*bytes))
        return QStringLiteral("不是 UTF-8 文本");
    const QString failed = isSubtask ? decodeFailure<AIWorkflowSubtaskRecord>(*bytes)
                                     : decodeFailure<AIWorkflowArtifact>(*bytes);
    if (!failed.isEmpty())
        return failed;
    // Remembered as read: the write of a record with these very bytes is skipped.
    AIWorkflowSidecarStamp stamp = entry.stamp;
    // The hash is taken over the raw bytes, as the writer does over its formatted output. A file
    // with the same data in another layout therefore decodes well here but is still rewritten by
    // the next write.
    stamp.contentHash = qHash(*bytes);
    // The stamp dates from before the read. If the file is changed while it is being read, its
    // next stamp differs from this one and the file is read again.
    knownFiles.insert(path, stamp);
    return {};
}

} // namespace

// ---------------------------------------------------------------- folders

QString AIRunsTopic::aiWorkflowSidecarText(const QString &path) const
{
    return vaultRelativePath(model().vault().projectRoot(), path);
}

// There are three outcomes: a path; nothing with an empty text, when no vault is set or the folder
// is missing and `create` is false; and nothing with a failure text. Callers hand the text on as
// their own result, so the empty one must keep meaning "nothing to do".
std::optional<QString> AIRunsTopic::aiWorkflowSidecarRoot(bool create, QString &failureText) const
{
    failureText.clear();
    const VaultTopic &vault = model().vault();
    if (!vault.hasProjectRootConfigured())
        return std::nullopt;
    const QString root = ProjectVaultPaths(vault.projectRoot()).aiWorkflowsFolder();
    const QString canonicalRoot = QFileInfo(vault.projectRoot()).canonicalFilePath();
    const auto outside = [&] {
        failureText = QStringLiteral("“%1”指向 Vault 之外，附属记录未读写").arg(aiWorkflowSidecarText(root));
        return std::nullopt;
    };
    Entry entry = inspect(root);
    if (entry.type == EntryType::missing) {
        if (!create)
            return std::nullopt;
        // Nothing is made through a .norvelle that leads out of the vault.
        const QString parent = QFileInfo(deletingLastPathComponent(root)).canonicalFilePath();
        // canonicalFilePath is empty for a path that does not exist. An empty parent thus means
        // that .norvelle is not there yet and can be made, while an empty vault root cannot vouch
        // for an existing parent and counts as outside.
        if (!parent.isEmpty() && (canonicalRoot.isEmpty() || !isSameOrBelowPath(parent, canonicalRoot)))
            return outside();
        if (auto made = TextFile::ensureFolder(root); !made) {
            failureText = made.error().message;
            return std::nullopt;
        }
        // Looked at again so that the folder just made passes the same checks as one that was
        // there before.
        entry = inspect(root);
    }
    // The lstat error comes first; otherwise a folder that may not be read would be reported as
    // not being a folder.
    failureText = entry.error != 0 ? errnoText(entry.error, QStringLiteral("读取"), root)
                                   : folderProblem(entry, aiWorkflowSidecarText(root));
    if (!failureText.isEmpty())
        return std::nullopt;
    // A linked .norvelle (or vault path) must still lead inside the vault.
    const QString canonical = QFileInfo(root).canonicalFilePath();
    if (canonicalRoot.isEmpty() || canonical.isEmpty() || !isSameOrBelowPath(canonical, canonicalRoot))
        return outside();
    // The path is returned as configured, not in its canonical form. The remembered stamps are
    // keyed by paths built on it, so a different spelling would miss them all.
    return root;
}

// Makes one level at most, so the parent must already stand; aiWorkflowRunSidecarFolder calls it
// for the run folder first and for the kind below it second.
QString AIRunsTopic::ensureAIWorkflowSidecarFolder(const QString &folder)
{
    Entry entry = inspect(folder);
    if (entry.type == EntryType::missing) {
        // EEXIST means that something appeared between the lstat and the mkdir. It is not taken
        // for a success: the second look decides whether that thing is a folder.
        if (::mkdir(QFile::encodeName(folder).constData(), 0755) != 0 && errno != EEXIST)
            return errnoText(errno, QStringLiteral("创建文件夹"), folder);
        entry = inspect(folder);
    }
    if (entry.type == EntryType::folder)
        return {};
    if (entry.type == EntryType::link) {
        // Taken away as a link (its target stays); the next write makes a real folder.
        forgetAIWorkflowSidecarFiles(folder);
        removeEntry(folder);
        return QStringLiteral("“%1”是符号链接，已移除链接，附属记录未经链接写入").arg(aiWorkflowSidecarText(folder));
    }
    return entry.error != 0 ? errnoText(entry.error, QStringLiteral("读取"), folder)
                            : QStringLiteral("“%1”不是文件夹").arg(aiWorkflowSidecarText(folder));
}

std::optional<QString> AIRunsTopic::aiWorkflowRunSidecarFolder(const QString &runID, const QString &kind, bool create,
                                                               QString &failureText)
{
    failureText.clear();
    // An ID that yields no folder name ends here without a failure text, so for such a run the
    // writers do nothing and report nothing.
    const QString folderName = aiWorkflowRunFolderName(runID);
    if (folderName.isEmpty())
        return std::nullopt;
    const std::optional<QString> root = aiWorkflowSidecarRoot(create, failureText);
    if (!root)
        return std::nullopt;
    const QString runFolder = *root + u'/' + folderName;
    // With an empty `kind` the run folder itself is the result. The levels go from the outside in:
    // inspecting run/subtasks alone would pass through a linked run folder unnoticed.
    QStringList levels{runFolder};
    if (!kind.isEmpty())
        levels.append(runFolder + u'/' + kind);
    for (const QString &level : levels) {
        if (create) {
            failureText = ensureAIWorkflowSidecarFolder(level);
        } else {
            const Entry entry = inspect(level);
            // Without `create` a missing level is a normal answer, so the text stays empty.
            if (entry.type == EntryType::missing)
                return std::nullopt;
            failureText = folderProblem(entry, aiWorkflowSidecarText(level));
        }
        if (!failureText.isEmpty())
            return std::nullopt;
    }
    return levels.constLast();
}

void AIRunsTopic::forgetAIWorkflowSidecarFiles(const QString &pathOrFolder)
{
    // The slash keeps neighbours apart: forgetting ".../run-1" must drop
    // ".../run-1/subtasks/a.json" but not ".../run-10/subtasks/a.json".
    const QString prefix = pathOrFolder + u'/';
    const auto dropUnder = [&](auto &known) {
        for (auto it = known.begin(); it != known.end();) {
            // erase returns the next position, so the iterator moves on by itself just when
            // nothing was erased.
            if (it.key() == pathOrFolder || it.key().startsWith(prefix))
                it = known.erase(it);
            else
                ++it;
        }
    };
    dropUnder(knownAIWorkflowSidecarFiles);
    dropUnder(knownAIWorkflowSidecarFolders);
}

// ---------------------------------------------------------------- writing

template <typename T>
QString AIRunsTopic::writeAIWorkflowSidecarFile(const QString &path, const T &record)
{
    AIWorkflowSidecarStaging *const staging = aiWorkflowSidecarStaging;
    QByteArray bytes;
    // Prepared bytes are found by path and not compared with `record`, so they must come from the
    // same state of the run. Paths that two records share are kept out of `encoded` for this
    // reason.
    if (staging && staging->encoded.contains(path)) {
        bytes = staging->encoded.value(path);
    } else {
        auto encoded = json::toJsonValue(record);
        if (!encoded)
            return encoded.error().message;
        bytes = json::format(*encoded);
    }
    const size_t contentHash = qHash(bytes);
    const Entry entry = inspect(path);
    if (entry.type == EntryType::file) {
        const auto known = knownAIWorkflowSidecarFiles.constFind(path);
        // Both tests are needed: the stamp shows that the file on disk is still the remembered
        // one, and the hash shows that the record would produce the same bytes. An outside edit
        // fails the first, a changed record the second.
        if (known != knownAIWorkflowSidecarFiles.constEnd() && known->sameFileAs(entry.stamp) &&
            known->contentHash == contentHash)
            return {};
    } else if (entry.type != EntryType::missing) {
        // A link, a folder or a special file in the place of a side file.
        if (const QString removed = removeEntry(path); !removed.isEmpty())
            return removed;
    }
    // Dropped before the write, so a write that fails halfway leaves nothing remembered and the
    // next save does not skip the file.
    knownAIWorkflowSidecarFiles.remove(path);
    std::optional<TextFile::StagedWrite> ahead;
    if (staging) {
        if (const auto it = staging->staged.find(path); it != staging->staged.end()) {
            // A staged write is taken only when it holds exactly the bytes wanted now. Either way
            // its entry is erased, so it cannot be used twice, and without it the ordinary write
            // below runs.
            if (it->second.bytes() == bytes && !isUnreadableStore(path))
                ahead = std::move(it->second);
            staging->staged.erase(it);
        }
    }
    if (ahead) {
        if (auto committed = ahead->commit(); !committed)
            return committed.error().message;
    } else if (auto written = writeFormattedJson(bytes, path); !written) {
        return written.error().message;
    }
    // The write gives the file a new time and possibly a new inode, so the stamp from before no
    // longer fits. If the file cannot be seen now, nothing is remembered and the next save writes
    // again.
    const Entry after = inspect(path);
    if (after.type == EntryType::file) {
        AIWorkflowSidecarStamp stamp = after.stamp;
        stamp.contentHash = contentHash;
        knownAIWorkflowSidecarFiles.insert(path, stamp);
    }
    return {};
}

// The new files are written before the stale ones are removed, and a failed write returns at once,
// so old files are not cleared away while their replacements are incomplete. `idOf` supplies the
// ID from which the file name is made.
template <typename T, typename IdOf>
QString AIRunsTopic::writeAIWorkflowSidecarFolder(const QString &runID, const QString &kind, const QList<T> &records,
                                                  IdOf idOf)
{
    QString failureText;
    // Looked up without `create`, since otherwise a run without records would get folders made for
    // it just to have one removed again.
    if (records.isEmpty()) {
        // Nothing to keep: the folder goes, if there is one.
        const std::optional<QString> runFolder = aiWorkflowRunSidecarFolder(runID, {}, false, failureText);
        if (!runFolder)
            return failureText;
        const QString folder = *runFolder + u'/' + kind;
        if (inspect(folder).type == EntryType::missing)
            return {};
        forgetAIWorkflowSidecarFiles(folder);
        return removeEntry(folder);
    }
    const std::optional<QString> folder = aiWorkflowRunSidecarFolder(runID, kind, true, failureText);
    if (!folder)
        return failureText;
    QSet<QString> names;
    for (const T &record : records) {
        // Two IDs with the same stem share one file; the records are written in turn and the later
        // one stays.
        const QString name = aiWorkflowSidecarFileStem(idOf(record)) + QStringLiteral(".json");
        if (QString written = writeAIWorkflowSidecarFile(*folder + u'/' + name, record); !written.isEmpty())
            return written;
        names.insert(name);
    }
    // Stale files: every other ".json" entry goes; other names stay.
    const std::optional<QList<DirectoryListing::Entry>> entries = DirectoryListing::list(*folder);
    if (!entries)
        return errnoText(errno, QStringLiteral("列出"), *folder);
    for (const DirectoryListing::Entry &entry : *entries) {
        // With a.json and b.json just written, a folder that also holds c.json and notes.txt loses
        // c.json and keeps notes.txt.
        if (!hasJsonExtension(entry.name) || names.contains(entry.name))
            continue;
        forgetAIWorkflowSidecarFiles(entry.path);
        if (QString removed = removeEntry(entry.path); !removed.isEmpty())
            return removed;
    }
    return {};
}

// Does the encoding and comparing ahead of the write and leaves the disk as it is. When the root
// or run folder is absent or unfit, `staging` gets nothing; the failure text is dropped because
// the writer makes the same checks itself and reports them.
void AIRunsTopic::stageAIWorkflowRunSidecars(const AIWorkflowRun &run, AIWorkflowSidecarStaging &staging)
{
    QString failureText;
    const std::optional<QString> root = aiWorkflowSidecarRoot(false, failureText);
    const QString folderName = aiWorkflowRunFolderName(run.id);
    if (!root || folderName.isEmpty())
        return;
    const QString runFolder = *root + u'/' + folderName;
    if (inspect(runFolder).type != EntryType::folder)
        return;
    const auto stageFolder = [&](const QString &kind, const auto &records, auto idOf) {
        const QString folder = runFolder + u'/' + kind;
        if (inspect(folder).type != EntryType::folder)
            return;
        for (const auto &record : records) {
            const QString path = folder + u'/' + aiWorkflowSidecarFileStem(idOf(record)) + QStringLiteral(".json");
            // Once two records have met on a path, a third one must not put it back into
            // `encoded`, where the writer would take its bytes for all three.
            if (staging.shared.contains(path))
                continue;
            if (staging.encoded.contains(path)) {
                // Two records, one file: the writer writes both in turn.
                staging.encoded.remove(path);
                staging.changed.removeIf([&path](const auto &item) { return item.first == path; });
                staging.shared.insert(path);
                continue;
            }
            auto encoded = json::toJsonValue(record);
            // Nothing is stored for the path, so the writer encodes the record again and returns
            // the error from there.
            if (!encoded)
                continue;
            const QByteArray bytes = json::format(*encoded);
            // Stored even when the file turns out to be unchanged: the writer still needs the
            // bytes for its own hash comparison and is spared a second encoding.
            staging.encoded.insert(path, bytes);
            const Entry entry = inspect(path);
            if (entry.type == EntryType::file) {
                const auto known = knownAIWorkflowSidecarFiles.constFind(path);
                if (known != knownAIWorkflowSidecarFiles.constEnd() && known->sameFileAs(entry.stamp) &&
                    known->contentHash == qHash(bytes))
                    continue;
            } else if (entry.type != EntryType::missing) {
                continue; // a link or a folder there: its writer deals with it
            }
            // Such a path keeps its prepared bytes but is not offered for a staged write; the
            // writer also refuses a staged write for it and goes through writeFormattedJson.
            if (isUnreadableStore(path))
                continue;
            staging.changed.append({path, bytes});
        }
    };
    stageFolder(kSubtasks, aiWorkflowRunSidecarSubtasks(run),
                [](const AIWorkflowSubtaskRecord &subtask) { return subtask.id; });
    stageFolder(kArtifacts, aiWorkflowRunSidecarArtifacts(run),
                [](const AIWorkflowArtifact &artifact) { return artifact.id; });
}

// The choice of records and of their ID must stay the same as in stageAIWorkflowRunSidecars, for
// subtasks and artifacts alike; otherwise the two arrive at different paths and the prepared bytes
// go unused.
QString AIRunsTopic::writeAIWorkflowSubtaskSidecars(const AIWorkflowRun &run)
{
    return writeAIWorkflowSidecarFolder(run.id, kSubtasks, aiWorkflowRunSidecarSubtasks(run),
                                        [](const AIWorkflowSubtaskRecord &subtask) { return subtask.id; });
}

QString AIRunsTopic::writeAIWorkflowArtifactSidecars(const AIWorkflowRun &run)
{
    return writeAIWorkflowSidecarFolder(run.id, kArtifacts, aiWorkflowRunSidecarArtifacts(run),
                                        [](const AIWorkflowArtifact &artifact) { return artifact.id; });
}

// Writes a single file and leaves its neighbours alone, with no search for stale ones. A failure
// shows up in aiWorkflowStatus instead of a return value, and a success leaves the status as it
// was.
void AIRunsTopic::saveAIWorkflowSubtaskSidecar(const AIWorkflowSubtaskRecord &subtask, const QString &runID)
{
    QString failureText;
    if (const std::optional<QString> folder = aiWorkflowRunSidecarFolder(runID, kSubtasks, true, failureText))
        failureText = writeAIWorkflowSidecarFile(
            *folder + u'/' + aiWorkflowSidecarFileStem(subtask.id) + QStringLiteral(".json"), subtask);
    if (!failureText.isEmpty())
        aiWorkflowStatus = QStringLiteral("AI Workflow 子任务保存失败：") + failureText;
}

QString AIRunsTopic::migrateAIWorkflowRunSidecars(const QList<AIWorkflowRun> &runs, const QString &reason)
{
    if (!model().vault().hasProjectRootConfigured())
        return {};
    // Runs past the limit get no side files written here. The survey uses the same limit, so both
    // work on the same leading part of the list.
    const qsizetype count = std::min(runs.size(), kAIWorkflowSidecarRuns);
    for (qsizetype i = 0; i < count; ++i) {
        if (QString failed = writeAIWorkflowSubtaskSidecars(runs.at(i)); !failed.isEmpty())
            return failed;
        if (QString failed = writeAIWorkflowArtifactSidecars(runs.at(i)); !failed.isEmpty())
            return failed;
    }
    // Reached after every write above succeeded, so a failed migration keeps the old version
    // number and is tried again. A store already at 2 is not modified, nor is one without runs.
    if (count > 0 && reason == u"load" && aiWorkflowRuns().schemaVersion < 2)
        aiWorkflowRuns.modify([](AIWorkflowRunStore &store) { store.schemaVersion = 2; });
    return {};
}

QString AIRunsTopic::pruneOrphanAIWorkflowRunFolders(const QList<AIWorkflowRun> &runs)
{
    QString failureText;
    const std::optional<QString> root = aiWorkflowSidecarRoot(false, failureText);
    if (!root)
        return failureText;
    // Built from all the runs and not just those within kAIWorkflowSidecarRuns: a run past that
    // limit is still stored, so its folder stays although it is no longer rewritten.
    QSet<QString> keep;
    for (const AIWorkflowRun &run : runs) {
        const QString name = aiWorkflowRunFolderName(run.id);
        if (!name.isEmpty())
            keep.insert(name);
    }
    const std::optional<QList<DirectoryListing::Entry>> entries = DirectoryListing::list(*root);
    if (!entries)
        return errnoText(errno, QStringLiteral("列出"), *root);
    for (const DirectoryListing::Entry &entry : *entries) {
        // Plain files and special entries in the root are left alone. A link is removed even when
        // its name matches a stored run, while a real folder goes only when no run has its name.
        const EntryType type = inspect(entry.path).type;
        // A link is never a run folder of ours: it goes, its target stays.
        const bool remove =
            type == EntryType::link || (type == EntryType::folder && !keep.contains(entry.name));
        if (!remove)
            continue;
        // Forgotten before the removal, so that even a removal that fails partway leaves no stamp
        // for a file that may be gone.
        forgetAIWorkflowSidecarFiles(entry.path);
        if (QString removed = removeEntry(entry.path); !removed.isEmpty())
            return removed;
    }
    return {};
}

QString AIRunsTopic::rebuildAIWorkflowArtifactReverseIndex(const QList<AIWorkflowRun> &runs)
{
    QString failureText;
    const std::optional<QString> root = aiWorkflowSidecarRoot(true, failureText);
    if (!root)
        return failureText;
    // A run's entries are made again only when its artifacts or task links
    // changed; with every run as before, the index is the one last written.
    QHash<QString, AIWorkflowRunIndexEntries> made;
    made.reserve(runs.size());
    QStringList runIDs;
    runIDs.reserve(runs.size());
    QList<AIWorkflowArtifactReverseIndexEntry> entries;
    // Without an index from an earlier pass there is nothing to reuse, so the index is built even
    // if every run's entries are cached.
    bool unchanged = aiWorkflowArtifactReverseIndexCache.has_value();
    for (const AIWorkflowRun &run : runs) {
        const QStringList tasks = aiWorkflowRunTaskCenterIDs(run);
        const auto cached = aiWorkflowRunIndexEntries.constFind(run.id);
        AIWorkflowRunIndexEntries item;
        // The comparison is by value. The entry builder below receives the whole run, so if its
        // result comes to depend on another field of the run, that field has to be compared here
        // too, or stale entries are reused.
        if (cached != aiWorkflowRunIndexEntries.constEnd() && cached->artifacts == run.artifacts &&
            cached->taskCenterIDs == tasks) {
            item = *cached;
        } else {
            item = AIWorkflowRunIndexEntries{run.artifacts, tasks, aiWorkflowRunArtifactReverseIndexEntries(run, tasks)};
            unchanged = false;
        }
        entries.append(item.entries);
        runIDs.append(run.id);
        // Holds the runs of this pass alone, so when it replaces the old cache, entries of removed
        // runs disappear with it. The item is moved from here, hence its entries are appended
        // first.
        made.insert(run.id, std::move(item));
    }
    // Compares the IDs in order. If runs A and B come back as B and A, or A alone is left, each
    // run's cached entries still match, and without this test the old index would be kept.
    unchanged = unchanged && runIDs == aiWorkflowIndexedRunIDs;
    const AIWorkflowArtifactReverseIndexStore index =
        unchanged ? *aiWorkflowArtifactReverseIndexCache : aiWorkflowArtifactReverseIndexOf(std::move(entries));

    const QString path = ProjectVaultPaths(model().vault().projectRoot()).aiWorkflowArtifactIndexFile();
    const Entry entry = inspect(path);
    const auto known = knownAIWorkflowSidecarFiles.constFind(path);
    // An equal index is not enough: the file must also stand as it was last written or read. If it
    // was deleted or edited from outside, it is written again although no run changed.
    const bool standing = aiWorkflowArtifactReverseIndexCache && *aiWorkflowArtifactReverseIndexCache == index &&
                          entry.type == EntryType::file && known != knownAIWorkflowSidecarFiles.constEnd() &&
                          known->sameFileAs(entry.stamp);
    if (!standing) {
        if (QString written = writeAIWorkflowSidecarFile(path, index); !written.isEmpty())
            return written;
        // Taken after the write, so that it describes the file now on disk.
        aiWorkflowArtifactReverseIndexLoadSignature = Hashing::fileSetFingerprint({path});
    }
    // The three caches change together and only once the file stands. After a failed write the old
    // ones stay, so the next pass does not mistake the unwritten index for the one on disk.
    aiWorkflowArtifactReverseIndexCache = index;
    aiWorkflowRunIndexEntries = std::move(made);
    aiWorkflowIndexedRunIDs = std::move(runIDs);
    return {};
}

// ---------------------------------------------------------------- recovery

QString AIRunsTopic::recoverCorruptAIWorkflowSidecars(const QList<AIWorkflowRun> &runs)
{
    // The survey reads and decodes but changes no file; the moving and pruning happen in the
    // second step, from the plan alone.
    return applyAIWorkflowSidecarRecovery(surveyCorruptAIWorkflowSidecars(runs));
}

AIWorkflowSidecarRecoveryPlan AIRunsTopic::surveyCorruptAIWorkflowSidecars(const QList<AIWorkflowRun> &runs)
{
    AIWorkflowSidecarRecoveryPlan plan;
    // The failure text goes straight into the plan. A missing root leaves it empty, and the empty
    // plan then makes the second step do nothing.
    const std::optional<QString> root = aiWorkflowSidecarRoot(false, plan.failure);
    if (!root)
        return plan;
    const qsizetype count = std::min(runs.size(), kAIWorkflowSidecarRuns);
    for (qsizetype i = 0; i < count; ++i) {
        const QString folderName = aiWorkflowRunFolderName(runs.at(i).id);
        if (folderName.isEmpty())
            continue;
        const QString runFolder = *root + u'/' + folderName;
        const Entry run = inspect(runFolder);
        if (run.type == EntryType::missing)
            continue;
        if (QString problem = folderProblem(run, aiWorkflowSidecarText(runFolder)); !problem.isEmpty()) {
            // Ends the survey but keeps what was found so far, so the damaged files of earlier
            // runs are still quarantined before this failure is returned.
            plan.failure = problem;
            return plan;
        }
        // Entered as unfinished before its folders are looked at. If one of them ends the survey,
        // the damage already found in this run is still in the plan, while its corrupt folder is
        // not pruned.
        plan.runFolders.append(AIWorkflowSidecarRecoveryPlan::RunFolder{runFolder, {}, false, false});
        // The reference holds until the next append to plan.runFolders, which may move the
        // elements; that append comes in the next round, after the last use here.
        AIWorkflowSidecarRecoveryPlan::RunFolder &found = plan.runFolders.last();
        for (const QString &kind : {kSubtasks, kArtifacts}) {
            const QString folder = runFolder + u'/' + kind;
            const Entry entry = inspect(folder);
            if (entry.type == EntryType::missing)
                continue;
            if (QString problem = folderProblem(entry, aiWorkflowSidecarText(folder)); !problem.isEmpty()) {
                plan.failure = problem;
                return plan;
            }
            if (QString failed = surveyCorruptAIWorkflowSidecarFolder(folder, entry.stamp, kind == kSubtasks,
                                                                      found.damaged);
                !failed.isEmpty()) {
                plan.failure = failed;
                return plan;
            }
        }
        found.hasCorruptFolder = inspect(runFolder + u'/' + kCorrupt).type != EntryType::missing;
        found.finished = true;
    }
    return plan;
}

QString AIRunsTopic::applyAIWorkflowSidecarRecovery(const AIWorkflowSidecarRecoveryPlan &plan)
{
    int quarantined = 0;
    for (const AIWorkflowSidecarRecoveryPlan::RunFolder &runFolder : plan.runFolders) {
        for (const AIWorkflowSidecarRecoveryPlan::DamagedFile &file : runFolder.damaged) {
            forgetAIWorkflowSidecarFiles(file.path);
            // A failed move ends the whole step. The files not yet moved stay where they are, and
            // as they are not remembered, the next pass finds them again.
            if (QString moved = quarantineCorruptAIWorkflowSidecar(file.path, file.folder, file.reason);
                !moved.isEmpty())
                return moved;
            ++quarantined;
        }
        // A corrupt/ folder that was not there and received nothing has nothing to prune.
        if (runFolder.finished && (runFolder.hasCorruptFolder || !runFolder.damaged.isEmpty())) {
            if (QString pruned = pruneAIWorkflowCorruptFolder(runFolder.path); !pruned.isEmpty())
                return pruned;
        }
    }
    // Comes after the loop so that a survey cut short still gets its findings quarantined. The
    // report below is then left out for this pass.
    if (!plan.failure.isEmpty())
        return plan.failure;
    // One report is made for the pass with the number of files, not one for each file.
    if (quarantined > 0) {
        MemoryHardCaseReport report;
        report.kind = ProjectMemoryHardCaseKind::aiWorkflowSidecarCorruption;
        report.title = QStringLiteral("AI Workflow 附属记录损坏恢复");
        report.sourceLabel = QStringLiteral(".norvelle/ai_workflows");
        report.detail = QStringLiteral("已隔离 %1 个无法解析的附属记录文件；随后按 Workflow 主记录重新迁移轻量索引。")
                            .arg(quarantined);
        report.excerpt = QStringLiteral("AI Workflow auxiliary record corruption recovered: %1").arg(quarantined);
        report.queueForSkillGrowth = true;
        recordMemoryHardCase(model(), report);
    }
    return {};
}

QString AIRunsTopic::surveyCorruptAIWorkflowSidecarFolder(const QString &folder,
                                                          const AIWorkflowSidecarStamp &folderStamp, bool isSubtask,
                                                          QList<AIWorkflowSidecarRecoveryPlan::DamagedFile> &damaged)
{
    // The ".json" names: remembered while the folder is as it was when all
    // of them decoded (an entry added, removed or renamed changes the
    // folder's own stamp), else listed.
    const auto scanned = knownAIWorkflowSidecarFolders.constFind(folder);
    AIWorkflowSidecarFolderScan scan;
    if (scanned != knownAIWorkflowSidecarFolders.constEnd() && scanned->stamp.sameFileAs(folderStamp)) {
        // A copy, because the remembered entry is removed below, and `scanned` must not be used
        // after that.
        scan = *scanned;
    } else {
        const std::optional<QList<DirectoryListing::Entry>> files = DirectoryListing::list(folder);
        if (!files)
            return errnoText(errno, QStringLiteral("列出"), folder);
        // The stamp is from before the listing. An entry added in between changes the folder's own
        // stamp, so the next pass sees a difference and lists again.
        scan.stamp = folderStamp;
        for (const DirectoryListing::Entry &file : *files) {
            if (!hasJsonExtension(file.name))
                continue;
            // The three lists run in parallel: index i means the same file in each, so they must
            // be filled together.
            scan.jsonFiles.append(file.name);
            scan.paths.append(file.path);
            scan.nativeNames.append(QFile::encodeName(file.name));
        }
    }
    // Taken out at the start and put back at the end only if everything decoded, so an early
    // return or a damaged file makes the next pass list the folder again.
    knownAIWorkflowSidecarFolders.remove(folder);
    const int folderFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folderFd < 0)
        return errnoText(errno, QStringLiteral("读取"), folder);
    bool allDecoded = true;
    // The files are looked at one by one even when the names were remembered: rewriting a file in
    // place changes its own stamp but not that of the folder.
    for (qsizetype i = 0; i < scan.jsonFiles.size(); ++i) {
        const QString &path = scan.paths.at(i);
        const QString reason = sidecarDamage(knownAIWorkflowSidecarFiles, path, isSubtask,
                                             inspectAt(folderFd, scan.nativeNames.at(i).constData()));
        if (reason.isEmpty())
            continue;
        allDecoded = false;
        // Not remembered: it is moved, or looked at again by the next pass.
        forgetAIWorkflowSidecarFiles(path);
        damaged.append({path, folder, reason});
    }
    ::close(folderFd);
    if (allDecoded && settledFolder(folderStamp))
        knownAIWorkflowSidecarFolders.insert(folder, std::move(scan));
    return {};
}

QString AIRunsTopic::quarantineCorruptAIWorkflowSidecar(const QString &file, const QString &folder,
                                                        const QString &reason)
{
    // For a file in run/subtasks this is run/corrupt, one folder for both kinds. The kind is
    // therefore put at the front of the new name.
    const QString corrupt = deletingLastPathComponent(folder) + u'/' + kCorrupt;
    if (QString made = ensureAIWorkflowSidecarFolder(corrupt); !made.isEmpty())
        return made;
    QString source = lastPathComponent(folder);
    if (source.isEmpty())
        source = QStringLiteral("sidecar");
    const QString stamp = aiWorkflowSidecarName(displayTimestampNow());
    const QString fileName = lastPathComponent(file);
    // With S for the time stamp, a.json from subtasks becomes subtasks-S-a.json. If that name is
    // taken, subtasks-S-2-a.json is tried, then 3 and so on.
    QString target = corrupt + u'/' + source + u'-' + stamp + u'-' + fileName;
    for (int n = 2; inspect(target).type != EntryType::missing; ++n)
        target = corrupt + u'/' + source + u'-' + stamp + u'-' + QString::number(n) + u'-' + fileName;
    if (auto moved = TextFile::moveWithoutReplacing(file, target); !moved)
        return moved.error().message;
    // The note takes its name from the target, not from the damaged file, so a numbered target
    // gets a numbered note: subtasks-S-2-a.json goes with subtasks-S-2-a.txt.
    const QString note = corrupt + u'/' + withoutExtension(lastPathComponent(target)) + QStringLiteral(".txt");
    // A regular file here is simply replaced by the write below; a link, folder or special entry
    // is cleared away first.
    if (const Entry existing = inspect(note); existing.type != EntryType::missing && existing.type != EntryType::file) {
        if (QString removed = removeEntry(note); !removed.isEmpty())
            return removed;
    }
    // The damaged file has already been moved at this point. A failure to write the note is
    // returned, but the file stays in the quarantine.
    auto written = TextFile::writeUtf8Atomically(note, aiWorkflowQuarantineNote(fileName, reason));
    return written ? QString() : written.error().message;
}

QString AIRunsTopic::pruneAIWorkflowCorruptFolder(const QString &runFolder)
{
    const QString corrupt = runFolder + u'/' + kCorrupt;
    const Entry entry = inspect(corrupt);
    if (entry.type == EntryType::missing)
        return {};
    if (QString problem = folderProblem(entry, aiWorkflowSidecarText(corrupt)); !problem.isEmpty())
        return problem;
    const std::optional<QList<DirectoryListing::Entry>> entries = DirectoryListing::list(corrupt);
    if (!entries)
        return errnoText(errno, QStringLiteral("列出"), corrupt);
    // The limit counts entries of every sort. A quarantined file and its note are two entries, so
    // the number of damaged files kept is about half the limit.
    if (entries->size() <= kAIWorkflowQuarantineLimit)
        return {};
    struct Dated {
        QString name;
        QString path;
        // Empty when the entry vanished or could not be inspected; the sort then treats it as
        // older than every dated one.
        std::optional<qint64> modifiedNs;
    };
    QList<Dated> dated;
    for (const DirectoryListing::Entry &item : *entries) {
        const Entry info = inspect(item.path);
        dated.append({item.name, item.path,
                      info.type == EntryType::missing || info.error != 0 ? std::nullopt
                                                                         : std::optional(info.stamp.modifiedNs)});
    }
    // Newest first, and for equal times the greater name first, so the order does not hang on how
    // the folder was listed. With times 20, none and 30 and a limit of 2, the entries at 30 and 20
    // stay and the undated one goes.
    std::stable_sort(dated.begin(), dated.end(), [](const Dated &a, const Dated &b) {
        const qint64 at = a.modifiedNs.value_or(std::numeric_limits<qint64>::min());
        const qint64 bt = b.modifiedNs.value_or(std::numeric_limits<qint64>::min());
        if (at != bt)
            return at > bt;
        return a.name > b.name;
    });
    for (qsizetype i = kAIWorkflowQuarantineLimit; i < dated.size(); ++i) {
        // No stamps need forgetting here, because files in the corrupt folder are not among those
        // remembered.
        if (QString removed = removeEntry(dated.at(i).path); !removed.isEmpty())
            return removed;
    }
    return {};
}

QString AIRunsTopic::maintainAIWorkflowSidecars(const QList<AIWorkflowRun> &runs, const QString &reason)
{
    if (!model().vault().hasProjectRootConfigured())
        return {};
    // Recovery comes first: a damaged file is moved aside before the migration writes a fresh one
    // in its place, which would otherwise overwrite the evidence. The later steps run even if an
    // earlier one failed, as each can still do its part.
    const QString recovered = recoverCorruptAIWorkflowSidecars(runs);
    const QString migrated = migrateAIWorkflowRunSidecars(runs, reason);
    const QString pruned = pruneOrphanAIWorkflowRunFolders(runs);
    const QString indexed = rebuildAIWorkflowArtifactReverseIndex(runs);
    // The first failure in the order of the steps is returned. If both migration and indexing
    // failed, the caller sees the migration's text.
    for (const QString &text : {recovered, migrated, pruned, indexed}) {
        if (!text.isEmpty())
            return text;
    }
    return {};
}
