#include "intelligence/VaultSearchSources.h"

#include <algorithm>
#include <array>
#include <vector>

#include <QFileInfo>
#include <QMutex>
#include <QWaitCondition>

#include "app/DirectoryListing.h"
#include "app/DirectoryListingStatus.h"
#include "app/ParallelFor.h"
#include "app/TextFile.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"

namespace VaultSearchSources {

namespace {

bool isSearchableExtension(const QString &name)
{
    const QString extension = lowerPathExtension(name);
    return extension == u"md" || extension == u"typ" || extension == u"typst" || extension == u"txt";
}

// The last component of a path without what follows its last dot.
QString baseNameWithoutExtension(const QString &path)
{
    const QString name = lastPathComponent(path);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.left(dot) : name;
}

// Parts that are not blank, joined with " · "; `fallback` when none is.
QString metaLine(std::initializer_list<QString> parts, const QString &fallback)
{
    QStringList kept;
    for (const QString &part : parts) {
        if (!TextUnits::isBlank(part))
            kept.append(part);
    }
    return kept.isEmpty() ? fallback : kept.join(QStringLiteral(" · "));
}

} // namespace

bool isExcludedName(QStringView name)
{
    static constexpr std::array<QStringView, 10> names{
        u".git", u".norvelle", u".build", u"dist", u"build", u"Backups", u"Licenses", u"node_modules", u"__pycache__",
        u".venv"};
    return std::find(names.begin(), names.end(), name) != names.end();
}

namespace {

// Folders this near the root have their subfolders walked on the pool (the
// volumes of a book and the folders in them); deeper ones are walked on the
// thread that reached them, so the recursion stays shallow.
constexpr int kParallelDepth = 2;

QString childPath(const QString &relative, const QString &name)
{
    return relative.isEmpty() ? name : relative + u'/' + name;
}

// Whether the walk reads an entry's status: a regular file of a searchable
// extension, the only entries that can be searchable files.
bool mayBeSearchable(const DirectoryListing::Entry &entry)
{
    return entry.isRegularFile && isSearchableExtension(entry.name);
}

// A listed entry that is neither excluded nor a folder, as a searchable file
// (a size that could not be read does not keep it out).
std::optional<StampedSearchableFile> searchableFile(const DirectoryListing::EntryWithStatus &listed,
                                                    const QString &relative)
{
    if (!mayBeSearchable(listed.entry))
        return std::nullopt;
    if (listed.size && *listed.size > kMaxFileBytes)
        return std::nullopt;
    return StampedSearchableFile{SearchableFile{listed.entry.path, relative}, listed.stamp};
}

// Notes a listed entry whose name ends with the suffix asked for.
void noteSuffixed(const DirectoryListing::Entry &entry, const QString &relativePath, const QString &suffix,
                  QSet<QString> *named)
{
    if (!named || !entry.name.endsWith(suffix))
        return;
    if (entry.isRegularFile || entry.isDirectory || QFileInfo::exists(entry.path))
        named->insert(relativePath);
}

// The searchable files below `folder` (at `relative` below the root), in the
// order of the depth-first walk, appended to `files` (and the entries of
// `suffix` to `named`); nothing more once `cancellation` is cancelled. Only
// the entries `wanted` picks get a status call (a stamp and a size).
void collectSearchableFiles(const QString &folder, const QString &relative, int depth,
                            QList<StampedSearchableFile> &files, const TaskHandle &cancellation,
                            const QString &suffix, QSet<QString> *named,
                            const DirectoryListing::StatusWanted &wanted)
{
    if (cancellation.isCancelled())
        return;
    if (depth >= kParallelDepth) {
        DirectoryListing::walkWithStatus(
            folder, wanted, [&](const DirectoryListing::EntryWithStatus &listed, const QString &below) {
                const DirectoryListing::Entry &entry = listed.entry;
                if (cancellation.isCancelled())
                    return DirectoryListing::Step::stop;
                noteSuffixed(entry, childPath(relative, below), suffix, named);
                if (isExcludedName(entry.name))
                    return DirectoryListing::Step::skip;
                if (entry.isDirectory)
                    return DirectoryListing::Step::descend;
                if (std::optional<StampedSearchableFile> file = searchableFile(listed, childPath(relative, below)))
                    files.append(std::move(*file));
                return DirectoryListing::Step::skip;
            });
        return;
    }
    const std::optional<QList<DirectoryListing::EntryWithStatus>> entries =
        DirectoryListing::listWithStatus(folder, wanted);
    if (!entries)
        return;
    // Each entry's share in listing order: its file, or its folder's files.
    // The listing read the files' statuses already: only the folders' walks
    // are worth threads of their own, a file's share is made here.
    std::vector<QList<StampedSearchableFile>> shares(size_t(entries->size()));
    std::vector<QSet<QString>> namedShares(named ? size_t(entries->size()) : 0);
    std::vector<std::pair<qsizetype, QString>> folders; // entry, path below the root
    for (qsizetype i = 0; i < entries->size(); ++i) {
        const DirectoryListing::EntryWithStatus &listed = (*entries)[i];
        QString path = childPath(relative, listed.entry.name);
        noteSuffixed(listed.entry, path, suffix, named ? &namedShares[size_t(i)] : nullptr);
        if (isExcludedName(listed.entry.name) || cancellation.isCancelled())
            continue;
        if (listed.entry.isDirectory)
            folders.emplace_back(i, std::move(path));
        else if (std::optional<StampedSearchableFile> file = searchableFile(listed, path))
            shares[size_t(i)].append(std::move(*file));
    }
    forEachIndexInParallel(qsizetype(folders.size()), [&](qsizetype k) {
        const auto &[i, path] = folders[size_t(k)];
        collectSearchableFiles((*entries)[i].entry.path, path, depth + 1, shares[size_t(i)], cancellation, suffix,
                               named ? &namedShares[size_t(i)] : nullptr, wanted);
    });
    for (QList<StampedSearchableFile> &share : shares)
        files.append(std::move(share));
    for (QSet<QString> &share : namedShares)
        named->unite(share);
}

} // namespace

QList<SearchableFile> vaultSearchableFilesListed(const QString &root)
{
    // No entry's status wanted: the listings alone, a size unknown keeping no file out.
    QList<StampedSearchableFile> listed;
    collectSearchableFiles(root, QString(), 0, listed, {}, QString(), nullptr,
                           [](const DirectoryListing::Entry &) { return false; });
    QList<SearchableFile> files;
    files.reserve(listed.size());
    for (StampedSearchableFile &file : listed)
        files.append(std::move(file.file));
    return files;
}

QList<StampedSearchableFile> vaultSearchableFilesWithStamps(const QString &root, const TaskHandle &cancellation,
                                                            SuffixedEntries *suffixed)
{
    QList<StampedSearchableFile> files;
    collectSearchableFiles(root, QString(), 0, files, cancellation, suffixed ? suffixed->suffix : QString(),
                           suffixed ? &suffixed->relativePaths : nullptr, mayBeSearchable);
    return files;
}

struct SharedWalk::State {
    QMutex mutex;
    QWaitCondition changed;
    bool released = false;                             // under the mutex
    bool walking = false;                              // under the mutex
    std::optional<QList<StampedSearchableFile>> files; // under the mutex; set once
    QSet<QString> suffixed;                            // set with `files`
};

SharedWalk::SharedWalk(QString root, QString suffix)
    : m_root(std::move(root))
    , m_suffix(std::move(suffix))
    , m_state(std::make_unique<State>())
{}

SharedWalk::~SharedWalk() = default;

void SharedWalk::release()
{
    QMutexLocker lock(&m_state->mutex);
    m_state->released = true;
    m_state->changed.wakeAll();
}

QList<StampedSearchableFile> SharedWalk::files(QSet<QString> *suffixed)
{
    State &state = *m_state;
    QMutexLocker lock(&state.mutex);
    while (!state.files && (!state.released || state.walking))
        state.changed.wait(&state.mutex);
    if (!state.files) {
        state.walking = true;
        lock.unlock();
        SuffixedEntries named{m_suffix, {}};
        QList<StampedSearchableFile> walked =
            vaultSearchableFilesWithStamps(m_root, {}, m_suffix.isEmpty() ? nullptr : &named);
        lock.relock();
        state.files = std::move(walked);
        state.suffixed = std::move(named.relativePaths);
        state.walking = false;
        state.changed.wakeAll();
    }
    if (suffixed)
        suffixed->unite(state.suffixed);
    return *state.files;
}

QList<SearchableFile> vaultSearchableFiles(const QString &root)
{
    const QList<StampedSearchableFile> stamped = vaultSearchableFilesWithStamps(root);
    QList<SearchableFile> files;
    files.reserve(stamped.size());
    for (const StampedSearchableFile &file : stamped)
        files.append(file.file);
    return files;
}

bool isCandidateDraftPath(const QString &relativePath)
{
    // Read in place: the counts of written chapters ask it of every card.
    QStringView base(relativePath);
    if (const qsizetype slash = base.lastIndexOf(u'/'); slash >= 0)
        base = base.sliced(slash + 1);
    if (const qsizetype dot = base.lastIndexOf(u'.'); dot > 0)
        base = base.first(dot);
    if (base.contains(u"candidate", Qt::CaseInsensitive))
        return true;
    if (!base.contains(u'候'))
        return false;
    if (base.contains(u"候选版") || base.contains(u"候选稿"))
        return true;
    // The short suffix form, "第3章_候选.md" or "第3章_雨夜_候选2.md"; a
    // title that only starts with the word ("第3章_候选人") is a chapter.
    const qsizetype underscore = base.lastIndexOf(u'_');
    if (underscore < 0)
        return false;
    const QStringView last = base.sliced(underscore + 1);
    if (!last.startsWith(u"候选"))
        return false;
    for (const QChar ch : last.sliced(2)) {
        if (ch < u'0' || ch > u'9')
            return false;
    }
    return true;
}

std::optional<QString> markdownHeadingTitle(QStringView text)
{
    qsizetype start = 0;
    while (start <= text.size()) {
        qsizetype end = start;
        while (end < text.size() && text[end] != u'\n' && text[end] != u'\r')
            ++end;
        const QString line = TextUnits::trimmed(text.mid(start, end - start));
        if (line.startsWith(u'#')) {
            qsizetype skip = 0;
            while (skip < line.size() && (line[skip] == u'#' || line[skip] == u'!' || line[skip] == u' '))
                ++skip;
            const QString title = TextUnits::trimmed(QStringView(line).mid(skip));
            if (!title.isEmpty())
                return title;
        }
        if (end == text.size())
            break;
        start = end + 1;
    }
    return std::nullopt;
}

QString fileTitle(QStringView text, const QString &relativePath)
{
    if (std::optional<QString> heading = markdownHeadingTitle(text))
        return *heading;
    return baseNameWithoutExtension(relativePath);
}

std::optional<QString> readSearchableFile(const QString &path)
{
    Result<QString> text = TextFile::readUtf8(path, kMaxFileBytes);
    if (!text)
        return std::nullopt;
    return std::move(text).value();
}

QString settingItemSearchText(const NovelSettingItem &item)
{
    return novelSettingItemTextFields(item).join(u'\n');
}

QString settingDisplayTitle(const NovelSettingItem &item)
{
    return item.title.isEmpty() ? rawValue(item.kind) : item.title;
}

QString settingMetaLine(const NovelSettingItem &item)
{
    const QString kind = rawValue(item.kind);
    return metaLine({kind, item.status, item.startChapter, item.endChapter}, kind);
}

QString researchMetaLine(const ResearchItem &item)
{
    const QString type = rawValue(item.sourceType);
    return metaLine({type, rawValue(item.status), item.tags}, type);
}

} // namespace VaultSearchSources
