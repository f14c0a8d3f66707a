// The chapter index and its card projection from explicit inputs, for the
// main thread's rebuild and the pool's preparation alike.

#include "chapters/ChapterIndexBuild.h"

#include <algorithm>
#include <atomic>

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include "ai/review/DraftPlaceholder.h"
#include "app/ChapterText.h"
#include "app/Clock.h"
#include "app/DirectoryListing.h"
#include "app/FileContentCache.h"
#include "app/Hashing.h"
#include "app/JsonStore.h"
#include "app/NaturalOrder.h"
#include "app/ParallelFor.h"
#include "app/TextFile.h"
#include "app/VaultPathResolver.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChapterNames.h"
#include "chapters/ChapterOrdering.h"
#include "chapters/ChaptersTopic.h"
#include "chapters/ContainerCardFacts.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

namespace {

// Matched by exact name in manuscriptRootsOf, which adds this folder ahead of the listing and then
// skips it there, so it needs neither a volume name nor a chapter file to count as a root.
const QString kMainManuscriptFolderName = QStringLiteral("01_正文卷");
const QString kProjectedFromIndex = QStringLiteral("chapter_index");
// Given to a card only when it is first made; projectedCards leaves the summary of a kept card as
// it is.
const QString kPlaceholderCardSummary = QStringLiteral("待从 Threadboard 同步摘要");
const QString kUnmarkedProjectedField = QStringLiteral("未标注");

// Atomic, because an index may be built on the main thread and on a pool thread at the same time.
// Nothing here resets it, so a count for one build is the difference of two readings.
std::atomic<qint64> manuscriptFolderWalkCount{0};

std::optional<QList<DirectoryListing::Entry>> listRecordingStamp(const QString &folder,
                                                                 ChapterIndexBuild::ListedFolders *listed)
{
    // The stamp is taken before the folder is listed. A change between the two steps then leaves
    // an older stamp on record, which a later comparison can notice; the other way round, the new
    // stamp would hide a listing that missed the change. A folder already on record keeps its
    // first stamp, and a null map records nothing.
    if (listed && !listed->contains(folder))
        listed->insert(folder, VaultTopic::folderStampOf(folder));
    return DirectoryListing::list(folder);
}

// The card title of an index entry: its list label ("第N章" alone for an
// untitled chapter, never 第N章 · 第N章); a prologue keeps a title that
// already says so.
QString projectedCardLabel(const ChapterIndexEntry &entry)
{
    return ChapterText::chapterListLabel(entry.number, entry.title);
}

} // namespace

namespace ChapterIndexBuild {

// The number of a file that may count as a chapter, or nullopt as soon as one test fails: text
// extension, place in the vault, backup name, number in the name. The backup test looks for ".bak"
// anywhere in the name, so a copy whose last extension is a text one is still refused.
std::optional<qint64> chapterFileNumber(const QString &name, const QString &relativePath)
{
    if (!VaultTopic::textExtensions.contains(lowerPathExtension(name)))
        return std::nullopt;
    if (ChapterNames::isOutsideManuscriptArea(relativePath) || name.contains(u".bak"))
        return std::nullopt;
    return ChapterNames::chapterNumberFromFileName(name);
}

// Looks at the folder's direct entries and stops at the first chapter file. Anything that is not a
// directory is turned away before the listing, so plain files passed in by manuscriptRootsOf get
// no stamp. A folder that cannot be listed counts as holding none.
bool folderHoldsChapterFile(const QString &vaultRoot, const QString &folder, ListedFolders *listed)
{
    if (!DirectoryListing::isDirectory(folder))
        return false;
    const auto entries = listRecordingStamp(folder, listed);
    if (!entries)
        return false;
    // An entry whose type cannot be read counts as a file.
    return std::any_of(entries->cbegin(), entries->cend(), [&vaultRoot](const DirectoryListing::Entry &entry) {
        return !(entry.typeKnown && entry.isDirectory) &&
               chapterFileNumber(entry.name, vaultRelativePath(vaultRoot, entry.path)).has_value();
    });
}

// Collects the main folder and those top-level folders that are volumes by name or hold a chapter
// file directly or one level down. The folders looked into on the way are recorded in listed,
// whether or not they qualify, since a chapter added to one of them later would change the answer.
QStringList manuscriptRootsOf(const QString &vaultFolder, const QString &vaultRoot, ListedFolders *listed)
{
    QStringList roots;
    const QString root = standardizedPath(vaultFolder);
    if (!root.isEmpty()) {
        const QString main = root + u'/' + kMainManuscriptFolderName;
        if (QFileInfo(main).isDir())
            roots.append(main);
        // A root that cannot be listed is treated as empty, which leaves the main folder as the
        // one possible result.
        const QList<DirectoryListing::Entry> listing =
            listRecordingStamp(root, listed).value_or(QList<DirectoryListing::Entry>());
        for (const DirectoryListing::Entry &entry : listing) {
            // Here an entry of unknown type is passed over, while folderHoldsChapterFile counts
            // such an entry as a file.
            if (!entry.typeKnown || !entry.isDirectory || entry.name == kMainManuscriptFolderName)
                continue;
            // Nothing below a tool or planning folder (skills/, 00_…) counts
            // as a chapter file, whatever it holds: it is not listed.
            const bool holdsNoChapters =
                ChapterNames::isOutsideManuscriptArea(vaultRelativePath(vaultRoot, entry.path + u"/-"));
            // A volume name is enough by itself: the test short-circuits, so such a folder is not
            // listed here and qualifies even when empty. The path tested above ends in a made-up
            // file name, "-", because the question is about what lies below the folder, not the
            // folder itself.
            bool qualifies = ChapterNames::isVolumeFolderName(entry.name) ||
                             (!holdsNoChapters && folderHoldsChapterFile(vaultRoot, entry.path, listed));
            // One further level is tried and no more. With 书/上部/第1章.md, the folder 书 qualifies
            // through its child 上部; a chapter lying one folder deeper would not make 书 a root.
            if (!qualifies && !holdsNoChapters) {
                for (const DirectoryListing::Entry &child :
                     listRecordingStamp(entry.path, listed).value_or(QList<DirectoryListing::Entry>())) {
                    if (folderHoldsChapterFile(vaultRoot, child.path, listed)) {
                        qualifies = true;
                        break;
                    }
                }
            }
            if (qualifies)
                roots.append(entry.path);
        }
    }

    // Two spellings of one folder share a standardized key, so the folder is kept once, in the
    // spelling met first. A folder left in twice would be walked twice by bodyFilesBelow.
    QSet<QString> seen;
    QStringList unique;
    for (const QString &path : std::as_const(roots)) {
        const QString key = standardizedPath(path);
        if (!seen.contains(key)) {
            seen.insert(key);
            unique.append(path);
        }
    }
    // The order matters beyond display: bodyFilesBelow walks the roots in it, and sourceSignature
    // hashes the resulting file list in sequence.
    ChapterNames::sortByVolumeOrder(unique);
    return unique;
}

// Walks the roots on disk and gathers chapter bodies at any depth. The callback returns true for a
// directory to have the walk go on below it, and false for whatever it has finished with. Stamps
// of the folders entered go into listed.
QStringList bodyFilesBelow(const QString &vaultRoot, const QStringList &manuscriptRoots, ListedFolders *listed)
{
    QStringList files;
    for (const QString &root : manuscriptRoots) {
        // Roots are top-level folders of the vault, so every path below one lies in it.
        const QString prefix = vaultRelativePath(vaultRoot, root) + u'/';
        // A root already listed by manuscriptRootsOf keeps the stamp taken then, which is older
        // than this walk.
        if (listed && !listed->contains(root))
            listed->insert(root, VaultTopic::folderStampOf(root));
        ++manuscriptFolderWalkCount;
        DirectoryListing::walk(root, [&](const DirectoryListing::Entry &entry, const QString &below) {
            // Tested before the directory case, so a hidden folder is neither stamped nor entered.
            if (VaultTopic::hiddenNames.contains(entry.name))
                return false;
            if (entry.typeKnown && entry.isDirectory) {
                if (listed)
                    listed->insert(entry.path, VaultTopic::folderStampOf(entry.path));
                return true;
            }
            if (!VaultTopic::textExtensions.contains(lowerPathExtension(entry.name)) ||
                ChapterNames::isOutsideManuscriptArea(prefix + below))
                return false;
            const QString role = ChapterText::chapterFileRole(entry.name);
            // A role in the file name decides alone: 正文 is taken even without a number, and a 细纲
            // file is left out although it has one. Without a role, the name must yield a chapter
            // number. A 正文 file with no number stays in the file list and its signature, but
            // indexEntries makes no entry for it.
            if (role.isEmpty() ? ChapterNames::chapterNumberFromFileName(entry.name).has_value() : role == u"正文")
                files.append(entry.path);
            return false;
        });
    }
    return files;
}

// Picks the chapter bodies from the file tree already in memory, depth first and in the tree's own
// order, keeping the node paths as they are. The roots are made vault-relative once up front,
// since each file is compared with them in that form.
QStringList chapterFilesInTree(const QString &vaultRoot, const QList<FileNode> &tree,
                               const QStringList &manuscriptRoots)
{
    QStringList rootRelatives;
    rootRelatives.reserve(manuscriptRoots.size());
    for (const QString &root : manuscriptRoots)
        rootRelatives.append(vaultRelativePath(vaultRoot, root));
    const auto liesInManuscriptRoot = [&rootRelatives](const QString &relative) {
        return std::any_of(rootRelatives.cbegin(), rootRelatives.cend(),
                           [&relative](const QString &root) { return isSameOrBelowPath(relative, root); });
    };
    QStringList files;
    // A std::function rather than a plain lambda, because the visitor has to call itself by name
    // for the children.
    const std::function<void(const QList<FileNode> &)> visit = [&](const QList<FileNode> &nodes) {
        for (const FileNode &node : nodes) {
            if (node.isDirectory) {
                visit(node.children);
                continue;
            }
            const QString relative = vaultRelativePath(vaultRoot, node.url);
            if (!relative.isEmpty() && liesInManuscriptRoot(relative) &&
                ChapterNames::isChapterBodyPath(relative, VaultTopic::textExtensions))
                files.append(node.url);
        }
    };
    visit(tree);
    return files;
}

// Joins the tree's files with those found on disk, so a body the tree does not hold still reaches
// the index. The two sources overlap heavily, hence the removal of duplicates by standardized
// path.
QStringList indexedFiles(const QString &vaultRoot, const QList<FileNode> &tree, const QStringList &manuscriptRoots,
                         ListedFolders *listed)
{
    QStringList candidates = chapterFilesInTree(vaultRoot, tree, manuscriptRoots);
    candidates.append(bodyFilesBelow(vaultRoot, manuscriptRoots, listed));
    return uniqueByStandardizedPath(candidates);
}

// Hashes what the index was built from, so that two equal signatures mean the same outline path
// and stamp, the same binder order stamp and the same files in the same sequence. Body files enter
// by path alone: editing a chapter's text leaves the signature unchanged, while adding, renaming
// or moving one alters it.
QString sourceSignature(const QString &outline, const QString &outlineStamp, const QString &binderOrderStamp,
                        const QStringList &files)
{
    // With outline /v/o.md, outline stamp S, order stamp B and files a and b, the hashed text has
    // the lines "1", "/v/o.md|S", "B", "a" and "b". An empty outline leaves just "|" on the second
    // line.
    const QString source =
        QStringLiteral("1\n") + outline + u'|' + outlineStamp + u'\n' + binderOrderStamp + u'\n' + files.join(u'\n');
    return Hashing::sha256Hex(source);
}

// A table row wins over a loose row for the same number. With neither, or with no plans at all, a
// bare plan is made, so number 7 gets the title 第7章 and callers need no case for a missing plan.
ChapterSpec chapterPlan(const OutlineChapterPlans *plans, qint64 number)
{
    if (plans) {
        if (const auto row = plans->tableRows.constFind(number); row != plans->tableRows.constEnd())
            return *row;
        if (const auto loose = plans->looseRows.constFind(number); loose != plans->looseRows.constEnd())
            return *loose;
    }
    return ChapterSpec{number, QStringLiteral("第%1章").arg(number), {}, {}};
}

// Tries the title in the file name, then the plan's title for the number, then the whole base
// name. The role suffix is stripped before the first attempt so that it is not taken for a title;
// the last resort keeps it.
QString titleFromFileName(const QString &url, const std::function<QString(qint64)> &planTitle)
{
    const QString base = ChapterText::strippingRoleSuffix(ChapterText::baseName(url));
    const QString title = ChapterText::titleFromChapterBaseName(base);
    if (!title.isEmpty())
        return title;
    const auto number = ChapterNames::chapterNumberFromFileName(lastPathComponent(url));
    if (!number)
        return ChapterText::baseName(url);
    return planTitle(*number);
}

// The tests run from the most specific to the most general, and the first hit decides. The label
// ends up as the entry's role, which projectedCards compares with 正文, so changing that word here
// would change which new cards are marked as bodies.
QString roleLabel(const QString &vaultRoot, const QString &url)
{
    const QString role = ChapterText::chapterFileRole(url);
    if (!role.isEmpty())
        return role;
    const QString base = ChapterText::baseName(url);
    if (VaultTopic::documentFormatOf(url) != EditorDocumentKind::markdown) {
        if (base.contains(u"设定") || vaultRelativePath(vaultRoot, url).contains(u"00_大纲与设定"))
            return QStringLiteral("设定");
        return QStringLiteral("文本");
    }
    // Reached by files whose format counts as markdown although their extension is not md.
    if (lowerPathExtension(url) != u"md")
        return QStringLiteral("纯文本/源码");
    if (ChapterNames::isChapterBodyPath(vaultRelativePath(vaultRoot, url), VaultTopic::textExtensions))
        return QStringLiteral("正文");
    // Plain UTF-16 pointers let the table be built at compile time. QString::fromUtf16 is called
    // without a length, so the labels must stay null-terminated literals.
    struct Kind {
        const char16_t *word;
        const char16_t *label;
    };
    // The order is part of the rule, as the first word found wins: a base name such as 大纲参考
    // contains both 纲 and 参考 and is labelled 本书纲要.
    static constexpr Kind kinds[] = {{u"纲", u"本书纲要"},   {u"提示词", u"提示词库"}, {u"工作流", u"工作流"},
                                     {u"清单", u"检查清单"}, {u"参考", u"参考资料"},   {u"设定", u"设定文档"},
                                     {u"风格", u"风格记忆"}};
    for (const Kind &kind : kinds) {
        if (base.contains(QStringView(kind.word), Qt::CaseInsensitive))
            return QString::fromUtf16(kind.label);
    }
    return QStringLiteral("正文");
}

// Makes one entry per numbered file in the order of files, so the result can be shorter than the
// input. All entries share the one timestamp passed in, and planTitle is asked only when a file
// name carries no title.
QList<ChapterIndexEntry> indexEntries(const QString &vaultRoot, const QStringList &files,
                                      const std::function<QString(qint64)> &planTitle, const QString &now)
{
    QList<ChapterIndexEntry> entries;
    entries.reserve(files.size());
    for (const QString &file : files) {
        const auto number = ChapterNames::chapterNumberFromFileName(lastPathComponent(file));
        if (!number)
            continue;
        entries.append(ChapterIndexEntry{*number, titleFromFileName(file, planTitle), roleLabel(vaultRoot, file),
                                         vaultRelativePath(vaultRoot, file), now});
    }
    return entries;
}

// Rebuilds the cards to match the index: a kept card is found by its relative path, a path without
// one gets a fresh card, and kept cards whose path has left the index are dropped. An empty index
// therefore gives no cards, whatever was kept.
QList<ChapterCardRecord> projectedCards(const QList<ChapterIndexEntry> &index, const QList<ChapterCardRecord> &kept)
{
    if (index.isEmpty())
        return {};
    QHash<QString, ChapterCardRecord> current;
    current.reserve(kept.size());
    // Inserting replaces, so of two kept cards with the same path the later one is used.
    for (const ChapterCardRecord &card : kept)
        current.insert(card.relativePath, card);

    QList<ChapterCardRecord> cards;
    QHash<QString, qsizetype> places;
    cards.reserve(index.size());
    places.reserve(index.size());
    for (const ChapterIndexEntry &entry : index) {
        ChapterCardRecord card;
        // A kept card has its title and time refreshed from the entry. Status and projection
        // source are filled only when empty, so values set elsewhere survive a rebuild, as do the
        // fields not touched here.
        if (auto it = current.constFind(entry.relativePath); it != current.constEnd()) {
            card = *it;
            card.title = projectedCardLabel(entry);
            card.updatedAt = entry.updatedAt;
            if (card.status.isEmpty())
                card.status = entry.role;
            if (card.projectionSource.isEmpty())
                card.projectionSource = kProjectedFromIndex;
        } else {
            card = ChapterCardRecord{projectedCardLabel(entry),
                                     kPlaceholderCardSummary,
                                     entry.relativePath,
                                     entry.relativePath,
                                     QString(),
                                     QString(),
                                     0,
                                     entry.role,
                                     entry.updatedAt,
                                     entry.number,
                                     entry.role == u"正文",
                                     false,
                                     false,
                                     kUnmarkedProjectedField,
                                     kUnmarkedProjectedField,
                                     kUnmarkedProjectedField,
                                     kUnmarkedProjectedField,
                                     QStringLiteral("未审阅"),
                                     kProjectedFromIndex};
        }
        // Only the index's paths stay; an entry listed twice keeps one card.
        if (auto place = places.constFind(card.relativePath); place != places.constEnd()) {
            // The later card takes the earlier one's position. Entries with paths A, B, A give two
            // cards: A, built from the third entry, and then B.
            cards[*place] = std::move(card);
            continue;
        }
        // Done before the append: the current size is the index the card is about to get, and its
        // path must be read before the move empties it.
        places.insert(card.relativePath, cards.size());
        cards.append(std::move(card));
    }
    return cards;
}

namespace {

// Raised from several reading threads at once in chapterCardFacts, hence atomic.
std::atomic<qint64> chapterCardFactReads{0};

// The card facts' kind in the vault's file cache: a body's 字数 and whether
// it is written ("3056:1"; "0" after the colon for a draft placeholder).
// Named anew whenever the written test changes: "cardBodyFacts" held the
// older test, which called a short chapter of the writer's unwritten.
constexpr QStringView kCardBodyFacts = u"chapterBodyFacts";

// The counterpart of cardBodyFactsOf, which must accept exactly this form: 1200 and false become
// "1200:0".
QString cardBodyFactsText(qint64 count, bool written)
{
    return QString::number(count) + (written ? u":1" : u":0");
}

// Anything but a non-negative count, a colon and a single 0 or 1 yields nullopt, as with "12",
// "-3:1" or "12:2". The caller then treats the body as unknown and reads it again, so a damaged
// cache value costs one read and does not reach a card.
std::optional<std::pair<qint64, bool>> cardBodyFactsOf(const QString &text)
{
    const qsizetype colon = text.indexOf(u':');
    if (colon < 0)
        return std::nullopt;
    bool ok = false;
    const qint64 count = QStringView(text).first(colon).toLongLong(&ok);
    const QStringView written = QStringView(text).sliced(colon + 1);
    if (!ok || count < 0 || (written != u"0" && written != u"1"))
        return std::nullopt;
    return std::pair{count, written == u"1"};
}

// The first 细纲 and 交接记录 file of each chapter number in one folder.
struct ChapterCompanions {
    QString outline;
    QString handoff;
};

// Lists one folder, without going below it, and groups its companion files by chapter number. A
// folder that cannot be listed gives an empty map.
QHash<qint64, ChapterCompanions> companionsInFolder(const QString &folder)
{
    QHash<qint64, ChapterCompanions> companions;
    const std::optional<QList<DirectoryListing::Entry>> listed = DirectoryListing::list(folder);
    if (!listed)
        return companions;
    QList<DirectoryListing::Entry> files;
    for (const DirectoryListing::Entry &entry : *listed) {
        if (entry.isRegularFile && VaultTopic::textExtensions.contains(lowerPathExtension(entry.name)))
            files.append(entry);
    }
    // Sorting first makes "the first file" depend on the names and not on the order in which the
    // disk returns them.
    NaturalOrder::sortListBy(files, [](const DirectoryListing::Entry &entry) { return entry.name; });
    for (const DirectoryListing::Entry &entry : std::as_const(files)) {
        const std::optional<qint64> number = ChapterNames::chapterNumberFromFileName(entry.name);
        if (!number)
            continue;
        const QString role = ChapterText::chapterFileRole(entry.path);
        // This creates the slot even for a file that is neither kind of companion, so a number may
        // be present with both paths empty; the caller checks each path for that.
        ChapterCompanions &chapter = companions[*number];
        if (role == u"细纲" && chapter.outline.isEmpty())
            chapter.outline = entry.path;
        else if (role == u"交接记录" && chapter.handoff.isEmpty())
            chapter.handoff = entry.path;
    }
    return companions;
}

} // namespace

// Works in passes: resolve and stamp the bodies, take known facts from the cache, read the rest in
// parallel, then attach companions and store new facts. Missing bodies have no key in the result,
// and a cancelled run returns what it got up to the first body without facts. The cancelled
// callback is also called from the reading threads, so it must bear concurrent calls; an empty one
// means the run goes to its end.
ChapterCardFactsByPath chapterCardFacts(const QString &vaultRoot, const QList<ChapterIndexEntry> &entries,
                                        const std::function<bool()> &cancelled)
{
    ChapterCardFactsByPath facts;
    if (vaultRoot.isEmpty() || entries.isEmpty())
        return facts;
    const std::shared_ptr<FileContentCache> cache = FileContentCache::forVault(vaultRoot);
    const QString root = QDir::cleanPath(vaultRoot);
    // Each entry's body (the first entry of a path only) with its stamp,
    // then the facts the cache keeps for those stamps in one look-up.
    struct Body {
        // Points into the caller's entries, which must therefore stay unchanged while bodies is in
        // use.
        const ChapterIndexEntry *entry = nullptr;
        QString path;
        FileStamp stamp;
        std::optional<std::pair<qint64, bool>> facts;
        bool read = false; // read from the disk here, not kept
    };
    QList<Body> bodies;
    bodies.reserve(entries.size());
    {
        VaultPathResolver resolver(root);
        QSet<QString> seen;
        seen.reserve(entries.size());
        for (const ChapterIndexEntry &entry : entries) {
            if (cancelled && cancelled())
                break;
            if (seen.contains(entry.relativePath))
                continue;
            // Marked before resolving, so a repeated path that is missing is not looked up again.
            // The first entry's number is the one used later to find the companions.
            seen.insert(entry.relativePath);
            std::optional<FileStamp> stamp;
            QString body = resolver.resolve(entry.relativePath, stamp);
            if (body.isEmpty() || !stamp)
                continue; // missing, or not a regular file
            bodies.append(Body{&entry, std::move(body), *stamp, std::nullopt, false});
        }
    }
    QList<std::pair<QString, std::optional<FileStamp>>> stamped;
    stamped.reserve(bodies.size());
    for (const Body &body : std::as_const(bodies))
        stamped.append({body.entry->relativePath, body.stamp});
    const QList<std::optional<QString>> kept = cache->keptResults(stamped, kCardBodyFacts);
    // Results come back in the order of the request, so index i means the same body in both lists.
    // A value that does not parse leaves facts empty, and the body joins the unread ones.
    for (qsizetype i = 0; i < bodies.size(); ++i) {
        if (kept.at(i))
            bodies[i].facts = cardBodyFactsOf(*kept.at(i));
    }
    // The changed bodies are read on several threads at once: a book's
    // thousands of chapters, none read twice.
    QList<qsizetype> unread;
    for (qsizetype i = 0; i < bodies.size(); ++i) {
        if (!bodies.at(i).facts)
            unread.append(i);
    }
    // The indexes in unread are distinct, so no two threads write to the same Body. The list must
    // not be resized or copied around this loop: with a shared copy alive, the non-const access
    // would detach it from several threads at once.
    forEachIndexInParallel(unread.size(), [&](qsizetype k) {
        if (cancelled && cancelled())
            return;
        Body &body = bodies[unread.at(k)];
        ++chapterCardFactReads;
        // A failed read still sets facts, because the loop below takes a body without them as the
        // mark of a cancelled run and stops there.
        const Result<QString> text = TextFile::readUtf8(body.path);
        // An unreadable body counts nothing and is not written, as on the boards.
        body.facts = text ? std::pair{qint64(cardWordCount(*text)), !isPlaceholderChapterDraft(*text)}
                          : std::pair{qint64(0), false};
        // Kept only for a body that had settled: a write in the same
        // tick could leave the stamp as it was.
        body.read = text && body.stamp.isSettled() && fileStampOf(body.path) == body.stamp;
    });
    bool stored = false;
    // Companions are looked up once per folder, so a hundred chapters in one folder cost one extra
    // listing instead of a hundred.
    QHash<QString, QHash<qint64, ChapterCompanions>> folders;
    facts.reserve(bodies.size());
    for (const Body &body : std::as_const(bodies)) {
        if (!body.facts)
            break; // cancelled before it was read
        const ChapterIndexEntry &entry = *body.entry;
        // The flag holds only if the stamp was settled and still matched after the read, so the
        // stored facts belong to that stamp. Unreadable bodies are not stored and are tried again
        // next time.
        if (body.read) {
            cache->store(entry.relativePath, body.stamp, kCardBodyFacts,
                         cardBodyFactsText(body.facts->first, body.facts->second));
            stored = true;
        }
        ChapterCardFileFacts chapter;
        chapter.wordCount = body.facts->first;
        chapter.written = body.facts->second;
        const QString folder = QFileInfo(body.path).path();
        auto listed = folders.find(folder);
        if (listed == folders.end())
            listed = folders.insert(folder, companionsInFolder(folder));
        // Companions are matched by chapter number within the body's own folder; one kept in
        // another folder is not found. Without a match the paths stay empty, which later clears
        // the card's flags.
        if (const auto companion = listed->constFind(entry.number); companion != listed->constEnd()) {
            if (!companion->outline.isEmpty())
                chapter.outlineRelativePath = vaultRelativePath(root, companion->outline);
            if (!companion->handoff.isEmpty())
                chapter.handoffRelativePath = vaultRelativePath(root, companion->handoff);
        }
        facts.insert(entry.relativePath, std::move(chapter));
    }
    // One save for the whole run. It is reached after a cancellation too, so the facts stored
    // before the break are not lost.
    if (stored)
        (void)cache->saveIfChanged();
    return facts;
}

// Counts attempts to read a body, failed ones included; facts taken from the cache add nothing.
qint64 chapterCardFactsFileReads()
{
    return chapterCardFactReads.load();
}

// Counts manuscript roots walked, not the folders inside them: a build with three roots adds
// three.
qint64 manuscriptFolderWalks()
{
    return manuscriptFolderWalkCount.load();
}

// Overlays the file facts on the cards by path. A card without facts keeps its old values, so a
// missing body or a cancelled run does not reset its count to zero.
QList<ChapterCardRecord> withChapterCardFacts(QList<ChapterCardRecord> cards, const ChapterCardFactsByPath &facts)
{
    if (facts.isEmpty())
        return cards;
    for (qsizetype i = 0; i < cards.size(); ++i) {
        const ChapterCardRecord &kept = cards.at(i);
        const auto found = facts.constFind(kept.relativePath);
        if (found == facts.constEnd())
            continue;
        // The last two comparisons use == on purpose: a flag should be the opposite of "path is
        // empty", so equality means they disagree. With hasOutline true and an empty path, both
        // sides are true and the card is rewritten.
        const bool changed = kept.wordCount != found->wordCount || kept.hasDraft != found->written ||
                             kept.outlineRelativePath != found->outlineRelativePath ||
                             kept.handoffRelativePath != found->handoffRelativePath ||
                             kept.hasOutline == found->outlineRelativePath.isEmpty() ||
                             kept.hasHandoff == found->handoffRelativePath.isEmpty();
        if (!changed)
            continue; // the list stays shared while nothing moved
        // The non-const access may detach the list and leave kept pointing at the old storage, so
        // kept is not read from here on.
        ChapterCardRecord &card = cards[i];
        card.wordCount = found->wordCount;
        card.hasDraft = found->written;
        card.outlineRelativePath = found->outlineRelativePath;
        card.handoffRelativePath = found->handoffRelativePath;
        card.hasOutline = !found->outlineRelativePath.isEmpty();
        card.hasHandoff = !found->handoffRelativePath.isEmpty();
    }
    return cards;
}

} // namespace ChapterIndexBuild

// Does the part of the build that needs no binder order: scanning folders, parsing the outline,
// making entries and gathering facts. The signature, the order stamp and both card lists are still
// unset in the result, which must go through orderedChapterIndex before use as a finished index.
UnorderedChapterIndex prepareUnorderedChapterIndex(const QString &root, const QList<FileNode> &tree,
                                                   const QString &outline, const QList<ChapterCardRecord> &cards)
{
    using namespace ChapterIndexBuild;
    auto prepared = std::make_shared<PreparedChapterIndex>();
    prepared->root = root;
    // Every folder read for the files: the root, the top-level folders and
    // those below the manuscript roots, the tree's among them.
    prepared->manuscriptRoots = manuscriptRootsOf(root, root, &prepared->scanStamps);
    // Needs the roots found just before and goes on filling the same stamp map, so scanStamps
    // covers both scans.
    prepared->files = indexedFiles(root, tree, prepared->manuscriptRoots, &prepared->scanStamps);

    prepared->outline = outline;
    // Stamped before the text is read, so an outline saved in between leaves the older stamp in
    // the signature and the next comparison shows a difference.
    prepared->outlineStamp = outline.isEmpty() ? QString() : fileStampTextOf(outline);
    std::optional<OutlineChapterPlans> plans;
    if (!outline.isEmpty()) {
        // An unreadable outline is not an error here: plans stays empty and untitled chapters fall
        // back to 第N章.
        if (const Result<QString> text = TextFile::readUtf8(outline))
            plans = ChaptersTopic::parseOutlineChapterPlans(*text);
    }
    // Points into the local plans. That is enough because indexEntries calls the lambda during the
    // call and does not keep it.
    const OutlineChapterPlans *rows = plans ? &*plans : nullptr;
    prepared->entries = indexEntries(
        root, prepared->files, [rows](qint64 number) { return chapterPlan(rows, number).title; },
        displayTimestampNow());
    // Held for orderedChapterIndex, which projects them once the entries are in their final order.
    prepared->cardsFrom = cards;
    // The facts the boards show, read here so that the cards every reader of
    // the store sees hold the chapters' real counts; an unchanged chapter is
    // taken from the file cache by its stamp, not read. Keyed by path, so
    // the order the entries take later leaves them as they are.
    ChapterCardFactsByPath facts = chapterCardFacts(root, prepared->entries);
    return UnorderedChapterIndex{std::move(prepared), std::move(facts)};
}

// Finishes a prepared index in place. It takes the unordered value over by move and hands back the
// same object, so the caller's copy is spent afterwards.
std::shared_ptr<PreparedChapterIndex> orderedChapterIndex(UnorderedChapterIndex unordered,
                                                          const BinderOrderIndex &order)
{
    using namespace ChapterIndexBuild;
    std::shared_ptr<PreparedChapterIndex> prepared = std::move(unordered.prepared);
    prepared->binderOrderStamp = fileStampTextOf(ProjectVaultPaths(prepared->root).binderOrderFile());
    prepared->source =
        sourceSignature(prepared->outline, prepared->outlineStamp, prepared->binderOrderStamp, prepared->files);
    // Sorted before the projection, because projectedCards lays the cards out in the order of the
    // entries.
    sortChapterIndexEntries(order, prepared->entries);
    // The facts go on last: a kept card still carries its former count and a new one starts at 0,
    // and both are replaced wherever the file was found.
    prepared->cards = withChapterCardFacts(projectedCards(prepared->entries, prepared->cardsFrom), unordered.facts);
    // Two orders are kept: cards follows the entries, sortedCards the card sort. The assignment
    // shares the data, and the sort below detaches its own copy without disturbing cards.
    prepared->sortedCards = prepared->cards;
    sortChapterCards(order, prepared->sortedCards);
    return prepared;
}

// Runs both halves in one go on the calling thread, loading the binder order after the scan has
// finished.
std::shared_ptr<PreparedChapterIndex> prepareChapterIndex(const QString &root, const QList<FileNode> &tree,
                                                          const QString &outline, const QList<ChapterCardRecord> &cards)
{
    UnorderedChapterIndex unordered = prepareUnorderedChapterIndex(root, tree, outline, cards);
    return orderedChapterIndex(std::move(unordered), loadBinderOrderIndex(root));
}
