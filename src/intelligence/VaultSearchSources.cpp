#include "intelligence/VaultSearchSources.h"

#include <algorithm>
#include <array>
#include <vector>

#include "app/DirectoryListing.h"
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

QString stateHistoryText(const QList<NovelStateHistoryEntry> &history)
{
    QStringList lines;
    lines.reserve(history.size());
    for (const NovelStateHistoryEntry &entry : history)
        lines.append(entry.chapter + u' ' + entry.summary);
    return lines.join(u'\n');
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

// Folders this near the root have their entries looked at on the pool (the
// volumes of a book and their chapters); deeper ones are walked on the
// thread that reached them, so the recursion stays shallow.
constexpr int kParallelDepth = 2;

QString childPath(const QString &relative, const QString &name)
{
    return relative.isEmpty() ? name : relative + u'/' + name;
}

// A listed entry that is neither excluded nor a folder, as a searchable file.
std::optional<SearchableFile> searchableFile(const DirectoryListing::Entry &entry, const QString &relative)
{
    if (!entry.isRegularFile || !isSearchableExtension(entry.name))
        return std::nullopt;
    const std::optional<qint64> size = DirectoryListing::fileSize(entry.path);
    if (size && *size > kMaxFileBytes)
        return std::nullopt;
    return SearchableFile{entry.path, relative};
}

// The searchable files below `folder` (at `relative` below the root), in the
// order of the depth-first walk, appended to `files`.
void collectSearchableFiles(const QString &folder, const QString &relative, int depth, QList<SearchableFile> &files)
{
    if (depth >= kParallelDepth) {
        DirectoryListing::walk(folder, [&](const DirectoryListing::Entry &entry, const QString &below) {
            if (isExcludedName(entry.name))
                return false;
            if (entry.isDirectory)
                return true;
            if (std::optional<SearchableFile> file = searchableFile(entry, childPath(relative, below)))
                files.append(std::move(*file));
            return false;
        });
        return;
    }
    const std::optional<QList<DirectoryListing::Entry>> entries = DirectoryListing::list(folder);
    if (!entries)
        return;
    // Each entry's share in listing order: its file, or its folder's files.
    std::vector<QList<SearchableFile>> shares(size_t(entries->size()));
    forEachIndexInParallel(entries->size(), [&](qsizetype i) {
        const DirectoryListing::Entry &entry = (*entries)[i];
        if (isExcludedName(entry.name))
            return;
        QString path = childPath(relative, entry.name);
        if (entry.isDirectory)
            collectSearchableFiles(entry.path, path, depth + 1, shares[size_t(i)]);
        else if (std::optional<SearchableFile> file = searchableFile(entry, path))
            shares[size_t(i)].append(std::move(*file));
    });
    for (QList<SearchableFile> &share : shares)
        files.append(std::move(share));
}

} // namespace

QList<SearchableFile> vaultSearchableFiles(const QString &root)
{
    QList<SearchableFile> files;
    collectSearchableFiles(root, QString(), 0, files);
    return files;
}

bool isCandidateDraftPath(const QString &relativePath)
{
    const QString base = baseNameWithoutExtension(relativePath).toLower();
    return base.contains(u"候选版") || base.contains(u"候选稿") || base.contains(u"candidate");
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
    const QStringList pieces{
        item.title,
        item.subtitle,
        item.status,
        item.links,
        item.startChapter,
        item.endChapter,
        item.summary,
        item.notes,
        item.aliases.join(u' '),
        item.identity,
        item.worldview,
        item.values,
        item.desire,
        item.fear,
        item.weakness,
        item.habit,
        item.stressResponse,
        item.backgroundDetail,
        item.currentState,
        stateHistoryText(item.stateHistory),
        item.fromCharacter,
        item.toCharacter,
        item.relationType,
        item.publicState,
        item.privateTension,
        item.relationHistory,
        item.updatedInChapter,
        item.hookType,
        item.lastMentionedIn,
        item.payoffTarget,
        item.seedText,
        item.resolutionNote,
        item.participants.join(u' '),
        item.cause,
        item.outcome,
        item.downstreamConstraint,
        item.entityKind,
        item.boundary,
        item.cost,
        item.taboo,
        item.affectedCharacters.join(u' '),
        item.sourceOfTruth,
    };
    return pieces.join(u'\n');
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
