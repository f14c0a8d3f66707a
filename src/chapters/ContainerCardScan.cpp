// The cards of a container folder: one per chapter in a manuscript folder
// (its body, outline and handoff files paired by number), one per text file
// elsewhere, with the facts read from the files' texts.

#include "chapters/ContainerCardScan.h"

#include <QMetaObject>
#include <QScopeGuard>

#include "app/AppModel.h"
#include "app/ChapterText.h"
#include "app/DirectoryListing.h"
#include "app/FileContentCache.h"
#include "app/NaturalOrder.h"
#include "app/TextUnits.h"
#include "app/VaultPathResolver.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChapterIndexBuild.h"
#include "chapters/ChapterNames.h"
#include "chapters/ChaptersTopic.h"
#include "chapters/ContainerCardFacts.h"
#include "chapters/ContainerCardsPreparation.h"
#include "intelligence/VaultSearchSources.h"
#include "vault/VaultTopic.h"

// The folder is part of the key, so chapter 3 of two folders gives two groups: "a/3.md" yields
// "a#chapter-3" and "b/3.md" yields "b#chapter-3".
QString containerChapterGroupKey(const QString &relativePath, qint64 number)
{
    return relativeFolderPath(relativePath) + QStringLiteral("#chapter-") + QString::number(number);
}

// An empty group precedes nothing and is preceded by nothing, which also keeps first() from being
// called on an empty list. Later entries of a group have no say in its place.
bool containerGroupPrecedes(const BinderOrderIndex &index, const QList<ContainerChapterEntry> &a,
                            const QList<ContainerChapterEntry> &b)
{
    if (a.isEmpty() || b.isEmpty())
        return false;
    return binderChapterPrecedes(index, a.first().relativePath, a.first().number, b.first().relativePath,
                                 b.first().number);
}

namespace {

// A chapter's files in role order: body files, outlines, handoffs, then the
// rest (candidates among them); by file name within a role.
struct RoleOrderedFile {
    // 0 for the body, 1 for the outline, 2 for the handoff, 3 for the rest; the lower rank sorts
    // first.
    int rank = 0;
    QString file;
};

using Reading = std::shared_ptr<CardTextReading>;

// The labelled value of the first text that gives one, else "未标注".
QString labelledOrUnmarked(const Reading &primary, const Reading &secondary, const QStringList &labels)
{
    // Either reading may be null, for a role the chapter lacks or a file that could not be read;
    // the order of the arguments is the order of preference.
    for (const Reading &reading : {primary, secondary}) {
        if (!reading)
            continue;
        if (std::optional<QString> value = reading->labelledValue(labels))
            return *value;
    }
    return QStringLiteral("未标注");
}

// A missing text counts as one with default review words, so callers need no null check.
CardReviewWords reviewWordsOf(const Reading &reading)
{
    return reading ? reading->reviewWords() : CardReviewWords{};
}

} // namespace

// Lists the folder once, then hands the file list, its attributes and a build function to the free
// containerCards, which reports through built whether the cards are new. New manuscript cards are
// passed on to the threadboard sync in a later turn of the event loop.
QList<ContainerCard> ChaptersTopic::containerCards(const QString &folder)
{
    const QString container = standardizedPath(folder);
    QHash<QString, FileDateAndSize> attributes;
    const QStringList files = containerFileURLs(container, &attributes);
    // The vault root is never treated as a manuscript container, so opening it gives one card per
    // file.
    const bool manuscript =
        container != standardizedPath(model().vault().projectRoot()) && isManuscriptContainerURL(container);
    // Taken before the scan: the grouped cards are placed by this index.
    const BinderOrderIndex &index = chapterIndexOrder.binderIndex(model().vault().projectRoot());
    // Read together with the index, so that the placed cards are tagged with the order they were
    // placed by.
    const quint64 orderGeneration = chapterIndexOrder.generation();
    bool built = false;
    QList<ContainerCard> cards = ::containerCards(
        *this, container, files,
        [&] {
            // The texts and times below take the listing's attributes: one
            // status call a file for the whole scan.
            containerScanAttributes = &attributes;
            // attributes is a local of this call, so the member must be cleared on every way out
            // of the build; otherwise a later read would follow a dangling pointer.
            const auto restore = qScopeGuard([this] { containerScanAttributes = nullptr; });
            ContainerCardsBuild made;
            if (manuscript) {
                QList<BoardChapterKey> keys;
                // The keys come back one for each card and in the same order, which is what allows
                // cards to be placed again later without another build.
                made.cards = groupedContainerCards(files, &keys);
                made.boardKeys = std::move(keys);
            }
            // Reached by folders that are not manuscript containers and by manuscript ones without
            // a single numbered file. Once one chapter card exists, files without a chapter number
            // get no card at all.
            if (made.cards.isEmpty()) {
                QStringList ordered = files;
                const VaultTopic &vault = model().vault();
                // Sorted on a copy by vault-relative path, in natural order, so the listing handed
                // to containerCards keeps its own order.
                NaturalOrder::sortListBy(ordered,
                                         [&vault](const QString &file) { return vault.vaultRelativePath(file); });
                // A fresh build replaces the earlier one, so the key list made for chapter groups
                // does not travel with loose cards.
                made = ContainerCardsBuild{looseContainerCards(ordered)};
            }
            return made;
        },
        index, orderGeneration, &attributes, &built);
    if (built && manuscript && !cards.isEmpty()) {
        // Built or placed anew. After this scan has returned, as the projection expects, and only
        // while the vault scanned is still the open one.
        QMetaObject::invokeMethod(
            this,
            [this, sync = threadboardCardSync, cards, root = standardizedPath(model().vault().projectRoot())] {
                // The root was captured when the call was queued and is compared with the one open
                // when it runs. Cards of a vault closed in between are dropped.
                if (standardizedPath(model().vault().projectRoot()) == root)
                    sync->syncChapterCardsFromThreadboard(cards);
            },
            Qt::QueuedConnection);
    }
    return cards;
}

QStringList ChaptersTopic::containerFileURLs(const QString &folder)
{
    return containerFileURLs(folder, nullptr);
}

// The node found in the vault tree decides the route: with a node the files come from the tree,
// with null they come from a walk of the disk. attributes may be null when the caller wants only
// the paths.
QStringList ChaptersTopic::containerFileURLs(const QString &folder, QHash<QString, FileDateAndSize> *attributes)
{
    const VaultTopic &vault = model().vault();
    const QString container = standardizedPath(folder);
    return listContainerTextFiles(standardizedPath(vault.projectRoot()), container,
                                  VaultTopic::findFileNode(vault.tree(), container), attributes);
}

QStringList ChaptersTopic::enumerateContainerTextFiles(const QString &folder) const
{
    // Goes straight to the disk, without the tree lookup or the check that the folder lies below
    // the vault root which containerFileURLs makes.
    return walkContainerTextFiles(folder);
}

QList<ContainerChapterEntry> ChaptersTopic::containerChapterEntries(const QStringList &files) const
{
    return ContainerCardBuild::chapterEntries(model().vault().projectRoot(), files);
}

namespace {

// The main thread's sources: the topic's text cache, outline plans and the
// running scan's attributes.
class TopicCardSources final : public ContainerCardSources
{
public:
    // Holds a reference to the topic, so an instance must not outlive it; the methods below create
    // one on the stack for a single call.
    explicit TopicCardSources(ChaptersTopic &chapters)
        : ContainerCardSources(chapters.model().vault().projectRoot())
        , m_chapters(chapters)
    {}
    QString chapterTitle(const QString &file) override { return m_chapters.chapterTitleFromFileName(file); }
    Reading reading(const QString &file) override { return containerFileReading(m_chapters, file); }
    std::optional<QDateTime> modifiedAt(const QString &file) override
    {
        // Goes through the topic's attribute lookup, which can use the listing's attributes while
        // a scan has containerScanAttributes set.
        return containerFileAttributes(m_chapters, file).modifiedAt;
    }

private:
    ChaptersTopic &m_chapters;
};

} // namespace

QList<ContainerCard> ChaptersTopic::groupedContainerCards(const QStringList &files, QList<BoardChapterKey> *boardKeys)
{
    // The topic lends its caches through this adapter, and the card rules themselves are the ones
    // the pool preparation runs. A change to a rule belongs in ContainerCardBuild so that both
    // scans keep giving the same cards.
    TopicCardSources sources(*this);
    return ContainerCardBuild::groupedCards(sources, files,
                                            chapterIndexOrder.binderIndex(model().vault().projectRoot()), boardKeys);
}

QList<ContainerCard> ChaptersTopic::looseContainerCards(const QStringList &files)
{
    TopicCardSources sources(*this);
    return ContainerCardBuild::looseCards(sources, files);
}

std::optional<ContainerCard> ChaptersTopic::containerChapterCard(const QList<ContainerChapterEntry> &group)
{
    TopicCardSources sources(*this);
    return ContainerCardBuild::chapterCard(sources, group);
}

ContainerCard ChaptersTopic::containerFileCard(const QString &file)
{
    TopicCardSources sources(*this);
    return ContainerCardBuild::fileCard(sources, file);
}

QString ChaptersTopic::containerChapterSummary(const QString &draft, const QString &outline, const QString &first)
{
    TopicCardSources sources(*this);
    return ContainerCardBuild::chapterSummary(sources, draft, outline, first);
}

// ---------------------------------------------------------------- the card rules, from any sources

ContainerCardSources::ContainerCardSources(QString root)
    : m_root(std::move(root))
{}

ContainerCardSources::~ContainerCardSources() = default;

QString ContainerCardSources::relativePath(const QString &file) const
{
    return vaultRelativePath(m_root, file);
}

bool ContainerCardSources::isChapterBody(const QString &file) const
{
    // Judged on the vault-relative path and not the bare name, so the folders above the file can
    // count too.
    return ChapterNames::isChapterBodyPath(relativePath(file), VaultTopic::textExtensions);
}

QString ContainerCardSources::roleLabel(const QString &file) const
{
    return ChapterIndexBuild::roleLabel(m_root, file);
}

namespace ContainerCardBuild {

// Skips files whose name gives no chapter number. The entries follow the order of files, which
// settles which entry is first in its group.
QList<ContainerChapterEntry> chapterEntries(const QString &root, const QStringList &files)
{
    QList<ContainerChapterEntry> entries;
    for (const QString &file : files) {
        const std::optional<qint64> number = ChapterNames::chapterNumberFromFileName(lastPathComponent(file));
        if (!number)
            continue;
        const QString relative = vaultRelativePath(root, file);
        entries.append(ContainerChapterEntry{containerChapterGroupKey(relative, *number), *number, file, relative});
    }
    return entries;
}

// Collects entries by group key, orders the groups by their first entries and makes one card for
// each. boardKeys may be null; when given, it receives the key of each card made.
QList<ContainerCard> groupedCards(ContainerCardSources &sources, const QStringList &files,
                                  const BinderOrderIndex &index, QList<BoardChapterKey> *boardKeys)
{
    // Groups in the order their first file comes.
    QList<QList<ContainerChapterEntry>> groups;
    // Maps a key to a position in groups, not to a pointer, since appending may move the list's
    // elements.
    QHash<QString, qsizetype> groupOfKey;
    for (ContainerChapterEntry &entry : chapterEntries(sources.root(), files)) {
        const auto found = groupOfKey.constFind(entry.groupKey);
        if (found != groupOfKey.constEnd()) {
            // Files with keys A, B, A end up as group 0 with the first and third file and group 1
            // with the second.
            groups[*found].append(std::move(entry));
            continue;
        }
        // The size before the append is the position the new group will take, and the key must be
        // read before the entry is moved away.
        groupOfKey.insert(entry.groupKey, groups.size());
        groups.append({std::move(entry)});
    }
    QList<std::pair<QString, std::optional<qint64>>> firsts;
    firsts.reserve(groups.size());
    for (const auto &group : std::as_const(groups))
        firsts.append({group.first().relativePath, group.first().number});
    QList<ContainerCard> cards;
    cards.reserve(groups.size());
    // boardOrder yields positions, which index groups and firsts alike; the two lists must
    // therefore stay parallel.
    for (qsizetype place : boardOrder(index, firsts)) {
        if (std::optional<ContainerCard> card = chapterCard(sources, groups[place])) {
            cards.append(std::move(*card));
            // Appended only next to a card that was made, so keys and cards keep equal length.
            // adoptContainerCards compares the two sizes and drops the keys when they differ.
            if (boardKeys)
                boardKeys->append(firsts[place]);
        }
    }
    return cards;
}

QList<ContainerCard> looseCards(ContainerCardSources &sources, const QStringList &files)
{
    QList<ContainerCard> cards;
    cards.reserve(files.size());
    for (const QString &file : files)
        cards.append(fileCard(sources, file));
    return cards;
}

// Sorts the group's files by role, takes the first file of each role as body, outline and handoff,
// and fills the card from their texts. An empty group gives no card.
std::optional<ContainerCard> chapterCard(ContainerCardSources &sources, const QList<ContainerChapterEntry> &group)
{
    if (group.isEmpty())
        return std::nullopt;
    std::vector<RoleOrderedFile> ordered;
    ordered.reserve(size_t(group.size()));
    for (const ContainerChapterEntry &entry : group) {
        const QString role = ChapterText::chapterFileRole(entry.file);
        // The rank of a file that fits none of the tests below. A candidate draft lands here
        // unless its name gives it one of the two roles.
        int rank = 3;
        // A candidate draft ("第3章_候选.md") is never the chapter's body,
        // whatever its name sorts before.
        if (sources.isChapterBody(entry.file) && !VaultSearchSources::isCandidateDraftPath(entry.relativePath))
            rank = 0;
        else if (role == u"细纲")
            rank = 1;
        else if (role == u"交接记录")
            rank = 2;
        ordered.push_back(RoleOrderedFile{rank, entry.file});
    }
    // The natural sort key is made once a file instead of once a comparison.
    std::vector<std::pair<RoleOrderedFile, NaturalOrder::SortKey>> keyed;
    keyed.reserve(ordered.size());
    for (RoleOrderedFile &file : ordered)
        keyed.emplace_back(file, NaturalOrder::sortKey(lastPathComponent(file.file)));
    // Stable, so files with equal rank and equal name key stay in the order of the listing.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) {
        if (a.first.rank != b.first.rank)
            return a.first.rank < b.first.rank;
        return NaturalOrder::keyLess(a.second, b.second);
    });

    QStringList chapterFiles;
    QString draft;
    QString outline;
    QString handoff;
    // The first file of a role wins. A second body adds neither words nor summary, yet it stays in
    // chapterFiles and its time still counts for updatedAt.
    for (const auto &[file, key] : keyed) {
        chapterFiles.append(file.file);
        if (file.rank == 0 && draft.isEmpty())
            draft = file.file;
        else if (file.rank == 1 && outline.isEmpty())
            outline = file.file;
        else if (file.rank == 2 && handoff.isEmpty())
            handoff = file.file;
    }
    // The lowest rank present comes first: the body when there is one, else the outline, else the
    // handoff, else any other file. A chapter with just a handoff and a candidate is thus
    // identified, opened and titled by the handoff.
    const QString first = chapterFiles.first();
    const QString primary = draft.isEmpty() ? first : draft;
    const QString titleFile = !draft.isEmpty() ? draft : (!outline.isEmpty() ? outline : first);
    // The number is part of the group key, so any entry would give the same one.
    const qint64 number = group.first().number;

    // An absent role has an empty path and becomes a null reading without asking the sources.
    const auto readingOf = [&sources](const QString &file) { return file.isEmpty() ? nullptr : sources.reading(file); };
    const Reading draftText = readingOf(draft);
    const Reading outlineText = readingOf(outline);
    const Reading handoffText = readingOf(handoff);

    ContainerCard card;
    card.id = first;
    card.title = ChapterText::chapterListLabel(number, sources.chapterTitle(titleFile));
    card.relativePath = sources.relativePath(primary);
    card.primaryURL = primary;
    card.draftURL = draft;
    card.outlineURL = outline;
    card.handoffURL = handoff;
    card.chapterNumber = number;
    card.hasOutline = !outline.isEmpty();
    card.hasHandoff = !handoff.isEmpty();
    // The card's 字数 is its body's, and the chapter is written when that
    // body is not a draft placeholder: an outline's words are never a body's
    // (a chapter of an outline alone counts 0 and is not written).
    if (draftText) {
        card.wordCount = draftText->wordCount();
        card.hasDraft = draftText->isWrittenBody();
    }
    // A placeholder body does not make 有正文: with an outline beside it the status is 有细纲, without
    // one 待起稿, though draftURL still names the body.
    card.status = card.hasDraft ? QStringLiteral("有正文")
                                : (card.hasOutline ? QStringLiteral("有细纲") : QStringLiteral("待起稿"));
    card.summary = chapterSummary(sources, draft, outline, first);
    // Every file of the chapter takes part, so saving a handoff or a candidate alone also moves
    // the card's time.
    QList<std::optional<QDateTime>> dates;
    for (const QString &file : std::as_const(chapterFiles))
        dates.append(sources.modifiedAt(file));
    card.updatedAt = latestModificationText(dates);
    // For these four facts a label in the outline wins over the same label in the body.
    card.pov = labelledOrUnmarked(outlineText, draftText, CardLabels::chapterPOV);
    card.coreEvent = labelledOrUnmarked(outlineText, draftText, CardLabels::chapterCoreEvent);
    card.theme = labelledOrUnmarked(outlineText, draftText, CardLabels::chapterTheme);
    card.foreshadowing = labelledOrUnmarked(outlineText, draftText, CardLabels::chapterForeshadowing);
    // The outline's review words are not consulted.
    card.aiReviewState = cardAIReviewState(reviewWordsOf(draftText), reviewWordsOf(handoffText));
    return card;
}

// The card of a single file, with no partners looked up. Unlike a chapter card, its wordCount is
// that of whatever text the file holds, an outline included.
ContainerCard fileCard(ContainerCardSources &sources, const QString &file)
{
    const Reading text = sources.reading(file);
    const QString role = ChapterText::chapterFileRole(file);
    const bool body = sources.isChapterBody(file);
    ContainerCard card;
    card.id = file;
    // For the title, underscores become spaces: base name "old_road" is shown as "old road".
    card.title = ChapterText::baseName(file).replace(u'_', u' ');
    card.summary = text ? containerFileSummary(*text) : QStringLiteral("暂无摘要");
    card.relativePath = sources.relativePath(file);
    card.primaryURL = file;
    // At a loose file each role is tested on its own; the flags further down follow from these
    // paths.
    card.draftURL = body ? file : QString();
    card.outlineURL = role == u"细纲" ? file : QString();
    card.handoffURL = role == u"交接记录" ? file : QString();
    card.wordCount = text ? text->wordCount() : 0;
    card.status = sources.roleLabel(file);
    card.updatedAt = latestModificationText({sources.modifiedAt(file)});
    // Stays empty for a name without a number, which is common among loose files.
    card.chapterNumber = ChapterNames::chapterNumberFromFileName(lastPathComponent(file));
    // A body that cannot be read counts as not written.
    card.hasDraft = body && text && text->isWrittenBody();
    card.hasOutline = !card.outlineURL.isEmpty();
    card.hasHandoff = !card.handoffURL.isEmpty();
    card.pov = labelledOrUnmarked(text, nullptr, CardLabels::filePOV);
    card.coreEvent = labelledOrUnmarked(text, nullptr, CardLabels::fileCoreEvent);
    card.theme = labelledOrUnmarked(text, nullptr, CardLabels::fileTheme);
    card.foreshadowing = labelledOrUnmarked(text, nullptr, CardLabels::fileForeshadowing);
    // There is no handoff to pair with, so the second set of words is left at its defaults.
    card.aiReviewState = cardAIReviewState(reviewWordsOf(text), CardReviewWords{});
    return card;
}

// Tries in turn the outline's summary label, the body's summary label, the body's opening
// sentences, the outline's opening sentences and those of the first file, then falls back to a
// fixed text. An empty path or an unreadable file is passed over.
QString chapterSummary(ContainerCardSources &sources, const QString &draft, const QString &outline,
                       const QString &first)
{
    const auto readingOf = [&sources](const QString &file) { return file.isEmpty() ? nullptr : sources.reading(file); };
    const Reading outlineText = readingOf(outline);
    if (outlineText) {
        if (std::optional<QString> value = outlineText->labelledValue(CardLabels::chapterOutlineSummary))
            return *value;
    }
    if (const Reading draftText = readingOf(draft)) {
        if (std::optional<QString> value = draftText->labelledValue(CardLabels::chapterBodySummary))
            return *value;
        // An unlabelled body still goes before the outline's opening; the outline is preferred
        // only where it states a summary.
        if (QString leading = draftText->leadingSentences(); !leading.isEmpty())
            return leading;
    }
    if (outlineText) {
        if (QString leading = outlineText->leadingSentences(); !leading.isEmpty())
            return leading;
    }
    // Makes a difference for a chapter with neither body nor outline, where first is a handoff or
    // another file.
    if (const Reading firstText = readingOf(first)) {
        if (QString leading = firstText->leadingSentences(); !leading.isEmpty())
            return leading;
    }
    return QStringLiteral("暂无摘要");
}

} // namespace ContainerCardBuild
