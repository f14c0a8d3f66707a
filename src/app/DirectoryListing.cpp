/*
 * Lists folders through the POSIX directory calls and walks trees on top of those listings.
 * listInto reads the raw names, sorts them, settles each type and hands the entries to a callback;
 * list and listWithStatus collect them, the latter reading statuses while the folder is still
 * open. walkListed visits depth first and takes its listings from a function, so the public walks
 * differ only in where listings come from, their limit and how the visitor answers.
 */
#include "app/DirectoryListing.h"
#include "app/DirectoryListingStatus.h"
#include "app/ParallelFor.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <vector>

#include <QFile>

namespace DirectoryListing {

namespace {

// An owned copy of what readdir gives, since the next readdir call may overwrite its record.
struct RawEntry {
    QByteArray name;
    unsigned char type;
};

} // namespace

namespace {

// The listing of `folder` (see list()); `add(dirFd, rawName, entry)` takes
// each entry while the folder is still open, then `done(dirFd)` is called
// before it is closed.
template <typename Add, typename Done = void (*)(int)>
bool listInto(const QString &folder, qsizetype readLimit, Hidden hidden, Add add, Done done = [](int) {})
{
    const QByteArray native = QFile::encodeName(folder);
    DIR *dir = ::opendir(native.constData());
    if (!dir)
        return false;
    // This descriptor belongs to `dir` and is closed by closedir, so callbacks must neither close
    // it nor keep it.
    const int dirFd = ::dirfd(dir);
    std::vector<RawEntry> raw;
    // Only kept entries count towards the limit: skipped dot names don't use it up. Zero reads
    // nothing, a negative limit reads everything.
    while (readLimit < 0 || qsizetype(raw.size()) < readLimit) {
        const dirent *item = ::readdir(dir);
        if (!item)
            break;
        if (item->d_name[0] == '.' &&
            (hidden == Hidden::skip || item->d_name[1] == '\0' || (item->d_name[1] == '.' && item->d_name[2] == '\0')))
            continue;
        raw.push_back({QByteArray(item->d_name), item->d_type});
    }
    // Sorted as UTF-8 bytes, which is code-point order. Sorting the decoded strings would compare
    // UTF-16 units and put U+1F600 (first unit D83D) before U+FF01.
    std::sort(raw.begin(), raw.end(), [](const RawEntry &a, const RawEntry &b) { return a.name < b.name; });

    const QString prefix = folder.endsWith(u'/') ? folder : folder + u'/';
    for (RawEntry &item : raw) {
        const QString name = QFile::decodeName(item.name);
        // A name that doesn't survive decoding and encoding again would give a path to some other
        // file, or to none.
        if (QFile::encodeName(name) != item.name)
            continue;
        Entry entry;
        entry.name = name;
        entry.path = prefix + name;
        // Some file systems don't report types while listing, so the status is asked for; not
        // following links matches what d_type says of a link.
        if (item.type == DT_UNKNOWN) {
            struct stat info {
            };
            if (::fstatat(dirFd, item.name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
                entry.isDirectory = S_ISDIR(info.st_mode);
                entry.isRegularFile = S_ISREG(info.st_mode);
            } else {
                // The entry is still listed, with both type flags false, so a walk shows it but
                // doesn't descend.
                entry.typeKnown = false;
            }
        } else {
            entry.isDirectory = item.type == DT_DIR;
            entry.isRegularFile = item.type == DT_REG;
        }
        add(dirFd, item.name, std::move(entry));
    }
    done(dirFd);
    ::closedir(dir);
    return true;
}

// Folders with more entries than this have their statuses read on several
// threads (a book's folder of thousands of chapters).
constexpr qsizetype kParallelStatusEntries = 512;

const Entry &entryOf(const Entry &entry)
{
    return entry;
}

const Entry &entryOf(const EntryWithStatus &entry)
{
    return entry.entry;
}

// walkUntilStopped over any listing giving entries of type `E`.
template <typename E, typename Lister, typename Visit>
void walkListed(const QString &folder, Lister listFolder, const Visit &visit, qsizetype visitLimit)
{
    // An explicit stack of open folders keeps deep trees off the call stack.
    // An entry's relative path is made only when it is visited, so a walk
    // that stops early in a huge folder costs little more than its listing.
    struct Frame {
        QList<E> entries;
        qsizetype next = 0;
        QString relative;
    };
    std::vector<Frame> stack;
    qsizetype visited = 0;
    const auto push = [&stack, &visited, visitLimit, &listFolder](const QString &path, const QString &relative) {
        // Asks for the visits left plus one: limit 10 with 4 visited reads 7. The floor of 1
        // matters because a negative result would mean no limit at all.
        auto entries = listFolder(path, visitLimit < 0 ? -1 : std::max<qsizetype>(visitLimit - visited + 1, 1));
        if (entries && !entries->isEmpty())
            stack.push_back(Frame{std::move(*entries), 0, relative});
    };
    push(folder, QString());
    while (!stack.empty()) {
        Frame &top = stack.back();
        // The parent's `next` already points past this folder, so popping resumes with its next
        // sibling.
        if (top.next == top.entries.size()) {
            stack.pop_back();
            continue;
        }
        // Taken as a copy, and `top` must not be used after push: adding a frame may reallocate
        // the stack and leave that reference dangling.
        const E item = top.entries[top.next++];
        const Entry &entry = entryOf(item);
        const QString relative = top.relative.isEmpty() ? entry.name : top.relative + u'/' + entry.name;
        ++visited;
        const Step step = visit(item, relative);
        if (step == Step::stop)
            return;
        // The new frame is on top, so the folder's contents come before its siblings. Descending
        // into anything but a folder acts as skip.
        if (step == Step::descend && entry.isDirectory)
            push(entry.path, relative);
    }
}

} // namespace

std::optional<QList<Entry>> list(const QString &folder, qsizetype readLimit, Hidden hidden)
{
    QList<Entry> entries;
    if (!listInto(folder, readLimit, hidden,
                  [&entries](int, const QByteArray &, Entry &&entry) { entries.append(std::move(entry)); }))
        return std::nullopt;
    return entries;
}

std::optional<QList<EntryWithStatus>> listWithStatus(const QString &folder, const StatusWanted &wanted, Hidden hidden)
{
    QList<EntryWithStatus> entries;
    // Grows in step with `entries`, so one index serves both; an empty name marks a status nobody
    // wants.
    std::vector<QByteArray> names; // of the entries whose status is wanted, by position
    const auto readStatus = [&names](int dirFd, EntryWithStatus &item, qsizetype i) {
        struct stat info {
        };
        if (::fstatat(dirFd, names[size_t(i)].constData(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
            item.size = qint64(info.st_size);
            item.stamp = fileStampOfStatus(info);
        }
    };
    if (!listInto(
            folder, -1, hidden,
            [&entries, &names, &wanted](int, const QByteArray &name, Entry &&entry) {
                // `wanted` has to see the entry before the next line moves it away.
                names.push_back(wanted(entry) ? name : QByteArray());
                entries.append(EntryWithStatus{std::move(entry), std::nullopt, std::nullopt});
            },
            [&entries, &names, &readStatus](int dirFd) {
                // Taking the pointer once detaches the list up front, so the threads write to
                // separate elements without touching the list itself.
                EntryWithStatus *items = entries.data();
                const auto one = [&](qsizetype i) {
                    if (!names[size_t(i)].isEmpty())
                        readStatus(dirFd, items[i], i);
                };
                // Counts all entries, wanted or not: 512 are read in this thread, 513 in parallel.
                // Every read must be over when this callback returns, as the folder is closed
                // next.
                if (entries.size() > kParallelStatusEntries) {
                    forEachIndexInParallel(entries.size(), one);
                } else {
                    for (qsizetype i = 0; i < entries.size(); ++i)
                        one(i);
                }
            }))
        return std::nullopt;
    return entries;
}

bool isDirectory(const QString &path)
{
    struct stat info {
    };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::optional<qint64> fileSize(const QString &path)
{
    struct stat info {
    };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return qint64(info.st_size);
}

void walk(const QString &folder, const Visitor &visit, Hidden hidden)
{
    walkListed<Entry>(
        folder, [hidden](const QString &path, qsizetype limit) { return list(path, limit, hidden); },
        [&visit](const Entry &entry, const QString &relative) {
            return visit(entry, relative) ? Step::descend : Step::skip;
        },
        -1);
}

void walkUntilStopped(const QString &folder, const SteppingVisitor &visit, qsizetype visitLimit)
{
    walkListed<Entry>(folder, [](const QString &path, qsizetype limit) { return list(path, limit); }, visit,
                      visitLimit);
}

void walkWithStatus(const QString &folder, const StatusWanted &wanted, const StatusVisitor &visit, Hidden hidden)
{
    // The limit passed to the lister is ignored, since this walk has none and it is always -1.
    walkListed<EntryWithStatus>(
        folder, [&wanted, hidden](const QString &path, qsizetype) { return listWithStatus(path, wanted, hidden); },
        visit, -1);
}

void walkWithStatus(const QString &folder, const RecordedListings &recorded, const StatusWanted &wanted,
                    const StatusVisitor &visit)
{
    walkListed<EntryWithStatus>(
        folder,
        [&recorded, &wanted](const QString &path, qsizetype) -> std::optional<QList<EntryWithStatus>> {
            // Found by exact text, so recorded keys must be spelled as the walk builds them: the
            // root as passed in, then each entry's `path`.
            if (const auto listed = recorded.folders.constFind(path); listed != recorded.folders.cend())
                return *listed;
            return listWithStatus(path, wanted);
        },
        visit, -1);
}

} // namespace DirectoryListing
