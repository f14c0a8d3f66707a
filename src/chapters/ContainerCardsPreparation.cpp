/*
 * Lists a container folder's text files and makes its cards as background work, then takes the
 * result into the topic's caches. The main thread copies the tree node, kept fingerprint, known
 * texts, board index and outline plans into a function. That function lists and fingerprints the
 * files and builds cards, through PreparedCardSources, when they differ from the kept ones.
 * adoptContainerCards must then run on the main thread: it rejects a cancelled result or one from
 * another vault, stores plans and texts, and places the cards or answers stale.
 */
#include "chapters/ContainerCardsPreparation.h"

#include <algorithm>
#include <atomic>

#include "app/AppModel.h"
#include "app/DirectoryListing.h"
#include "app/MainThreadSteps.h"
#include "app/NaturalOrder.h"
#include "app/ParallelFor.h"
#include "app/TaskHandle.h"
#include "app/TextFile.h"
#include "app/VaultPathResolver.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChapterIndexBuild.h"
#include "chapters/ChapterNames.h"
#include "chapters/ContainerCardFacts.h"
#include "chapters/ContainerCardScan.h"
#include "vault/VaultTopic.h"

namespace {

// Atomic because preparations may run on several pool threads at once.
std::atomic<qint64> g_preparationFileReads{0};

// Depth first, in the order of the tree. The extension is lowercased before the test, so ".MD" is
// treated as ".md".
void collectTreeTextFiles(const QList<FileNode> &nodes, QStringList &files)
{
    for (const FileNode &node : nodes) {
        if (node.isDirectory)
            collectTreeTextFiles(node.children, files);
        else if (VaultTopic::textExtensions.contains(lowerPathExtension(node.url)))
            files.append(node.url);
    }
}

// The pool's sources: the texts the main thread had cached, the rest read
// here; each reading made once and handed over with its text.
class PreparedCardSources final : public ContainerCardSources
{
public:
    // plans and known are borrowed and must outlive this object; attributes is copied because
    // attributesOf adds to it.
    PreparedCardSources(const QString &root, const OutlineChapterPlans *plans,
                        const QHash<QString, ContainerTextCacheEntry> &known,
                        const QHash<QString, FileDateAndSize> &attributes, const TaskHandle &handle, bool readsTexts)
        : ContainerCardSources(root)
        , m_plans(plans)
        , m_known(known)
        , m_attributes(attributes)
        , m_handle(handle)
        , m_readsTexts(readsTexts)
    {}

    QString chapterTitle(const QString &file) override
    {
        return ChapterIndexBuild::titleFromFileName(
            file, [this](qint64 number) { return ChapterIndexBuild::chapterPlan(m_plans, number).title; });
    }

    std::shared_ptr<CardTextReading> reading(const QString &file) override
    {
        // The known texts and the entries handed back are keyed by standardized path, so the
        // lookup has to use the same form.
        const QString key = standardizedPath(file);
        // A null reading is remembered as well, so a file that failed to read is not tried again
        // for the same build.
        if (const auto made = m_readings.constFind(key); made != m_readings.constEnd())
            return *made;
        // Past a cancellation every text reads as missing: the result is
        // dropped. Cards for the order alone read no text.
        if (m_handle.isCancelled() || !m_readsTexts)
            return nullptr;
        const FileDateAndSize stamp = attributesOf(key);
        std::shared_ptr<CardTextReading> reading;
        // A kept text serves only while both time and size match. A file that kept its time but
        // grew from 900 to 950 bytes is read again.
        if (const auto kept = m_known.constFind(key);
            kept != m_known.constEnd() && kept->modifiedAt == stamp.modifiedAt && kept->fileSize == stamp.size) {
            // Not added to texts, since the main thread already holds this one.
            reading = std::make_shared<CardTextReading>(kept->text);
        } else {
            // Counts attempts, so a failed read is included.
            ++g_preparationFileReads;
            if (auto text = TextFile::readUtf8(key)) {
                reading = std::make_shared<CardTextReading>(*text);
                // The stamp was taken before the read. If the file changes in between, the entry
                // carries the older stamp and the next comparison with the disk finds it out of
                // date.
                texts.append({key, ContainerTextCacheEntry{stamp.modifiedAt, stamp.size, *text, reading}});
            }
        }
        m_readings.insert(key, reading);
        return reading;
    }

    std::optional<QDateTime> modifiedAt(const QString &file) override { return attributesOf(file).modifiedAt; }

    // Only texts read here, moved out after the build for adoptContainerCards to store.
    QList<std::pair<QString, ContainerTextCacheEntry>> texts;

private:
    // The listing's stamps come first. Files found by the disk walk have none, so they cost one
    // status call here, which is then kept.
    FileDateAndSize attributesOf(const QString &file)
    {
        const auto found = m_attributes.constFind(file);
        if (found != m_attributes.constEnd())
            return *found;
        const FileDateAndSize read = fileModificationDateAndSize(file);
        m_attributes.insert(file, read);
        return read;
    }

    const OutlineChapterPlans *m_plans;
    const QHash<QString, ContainerTextCacheEntry> &m_known;
    QHash<QString, FileDateAndSize> m_attributes;
    TaskHandle m_handle;
    bool m_readsTexts;
    QHash<QString, std::shared_ptr<CardTextReading>> m_readings;
};

// Whether chapter 1's body is among the folder's listed text files (the
// listing holds every text file below the folder, as a walk of it finds them).
bool holdsFirstChapterBody(const QString &root, const QStringList &files)
{
    // Both tests must hold: an outline or handoff of chapter 1 does not count as its body.
    return std::any_of(files.cbegin(), files.cend(), [&root](const QString &file) {
        return ChapterNames::chapterNumberFromFileName(file.section(u'/', -1)) == 1 &&
               ChapterNames::isChapterBodyPath(vaultRelativePath(root, file), VaultTopic::textExtensions);
    });
}

} // namespace

QStringList walkContainerTextFiles(const QString &folder)
{
    QStringList files;
    // Returning true from the callback descends into the entry. Hidden names are refused first,
    // which cuts off everything below a hidden folder.
    DirectoryListing::walk(folder, [&](const DirectoryListing::Entry &entry, const QString &) {
        if (VaultTopic::hiddenNames.contains(entry.name))
            return false;
        if (entry.typeKnown && entry.isDirectory)
            return true;
        // An entry of unknown type is accepted on its extension alone and not descended into.
        if ((entry.isRegularFile || !entry.typeKnown) &&
            VaultTopic::textExtensions.contains(lowerPathExtension(entry.name)))
            files.append(entry.path);
        return false;
    });
    return files;
}

qint64 containerCardsPreparationFileReads()
{
    return g_preparationFileReads.load();
}

// Gives an empty list when there is no root or the container lies outside it. With a tree node the
// files come from the tree and their stamps are added to attributes; without one the disk is
// walked and attributes stays as it was.
QStringList listContainerTextFiles(const QString &root, const QString &container, const FileNode *node,
                                   QHash<QString, FileDateAndSize> *attributes)
{
    if (root.isEmpty() || !isSameOrBelowPath(container, root))
        return {};
    const QString relative = container == root ? QString() : vaultRelativePath(root, container);
    if (node) {
        QStringList listed;
        collectTreeTextFiles({*node}, listed);
        // The tree takes no links into folders; a listed file that is itself
        // a link out of the vault is left out all the same. One status a
        // file: a volume of 3,000 chapters with their companions is some
        // 9,000, taken in runs side by side.
        constexpr qsizetype kFilesPerRun = 1024;
        // What one parallel run found. Each run writes to its own element, so no lock is needed,
        // and the shared attributes hash is filled only after all runs are done.
        struct Run {
            QStringList files;
            QList<std::pair<QString, FileDateAndSize>> stamps;
        };
        // Rounds up: 9,000 files give (9,000 + 1,023) / 1,024 = 9 runs, the last holding 808
        // files. An empty listing gives no runs.
        QList<Run> runs((listed.size() + kFilesPerRun - 1) / kFilesPerRun);
        forEachIndexInParallel(runs.size(), [&](qsizetype at) {
            // One resolver for each run, so none is shared between threads.
            VaultPathResolver resolver(root);
            Run &run = runs[at];
            std::optional<FileStamp> stamp;
            const qsizetype end = std::min(listed.size(), (at + 1) * kFilesPerRun);
            for (qsizetype i = at * kFilesPerRun; i < end; ++i) {
                const QString &file = listed[i];
                if (resolver.resolve(vaultRelativePath(root, file), stamp).isEmpty())
                    continue;
                run.files.append(file);
                // A file resolved without a stamp is still listed; its attributes are looked up
                // when first needed.
                if (attributes && stamp)
                    run.stamps.append({file, fileDateAndSizeOf(*stamp)});
            }
        });
        QStringList files;
        files.reserve(listed.size());
        if (attributes)
            attributes->reserve(attributes->size() + listed.size());
        // Joined in run order, so the result keeps the tree's order however the threads finished.
        // The comparison with the kept file list depends on that.
        for (Run &run : runs) {
            files.append(run.files);
            if (attributes) {
                for (auto &[file, stamp] : run.stamps)
                    attributes->insert(file, stamp);
            }
        }
        return files;
    }
    // A folder the tree does not know must still resolve inside the vault before it is walked. The
    // root has an empty relative path and skips the test.
    if (!relative.isEmpty() && resolveStoredVaultPath(root, relative).isEmpty())
        return {};
    return walkContainerTextFiles(container);
}

// To be called on the main thread, as it reads the topic's caches; the function returned works on
// captured copies. withKeptTexts also copies the cached texts of the kept files, and orderOnly
// asks for cards in board order without reading any text.
std::function<ContainerCardsPreparation(const TaskHandle &)>
ChaptersTopic::containerCardsPreparation(const QString &folder, bool withKeptTexts, bool orderOnly)
{
    const VaultTopic &vault = model().vault();
    const QString root = standardizedPath(vault.projectRoot());
    const QString container = standardizedPath(folder);
    const bool manuscript = container != root && isManuscriptContainerURL(container);
    // A copy, so the vault's tree may change while the pool is listing.
    std::optional<FileNode> node;
    if (const FileNode *found = VaultTopic::findFileNode(vault.tree(), container))
        node = *found;
    // What the kept cards were made of, and the texts kept for those files.
    QString keptFingerprint;
    QStringList keptFiles;
    QStringList keptOrder;
    QHash<QString, ContainerTextCacheEntry> known;
    // The same key adoptContainerCards uses: root and container joined by a line break.
    if (const auto cached = containerCardsCache.constFind(root + u'\n' + container);
        cached != containerCardsCache.constEnd()) {
        keptFingerprint = cached->fingerprint;
        keptFiles = cached->files;
        keptOrder = cached->orderedFiles;
        known.reserve(withKeptTexts ? cached->files.size() : 0);
        for (const QString &file : withKeptTexts ? cached->files : QStringList()) {
            const QString key = standardizedPath(file);
            if (const ContainerTextCacheEntry *entry = containerTextCache.peek(key))
                known.insert(key, ContainerTextCacheEntry{entry->modifiedAt, entry->fileSize, entry->text});
        }
    }
    const BinderOrderIndex index = chapterIndexOrder.binderIndex(vault.projectRoot());
    const quint64 generation = chapterIndexOrder.generation();
    std::optional<OutlineChapterPlans> plans = chapterSpecOutlinePlans;
    // Prepared along with the cards only when the topic holds no outline plans yet.
    std::function<OutlinePlansPreparation()> preparePlans = plans ? nullptr : outlinePlansPreparation();
    qint64 indexedLatest = 0;
    // The index is consulted here, on the main thread, because the pool function has no access to
    // it.
    const bool firstChapterIndexed = manuscript && indexHoldsChapterBody(1);
    if (manuscript) {
        for (qint64 number : ChapterNames::chapterIndexNumbers(chapterIndex()))
            indexedLatest = std::max(indexedLatest, number);
    }
    return [root, container, manuscript, node = std::move(node), keptFingerprint, keptFiles = std::move(keptFiles),
            keptOrder = std::move(keptOrder), known = std::move(known), withKeptTexts, orderOnly, index, generation,
            plans = std::move(plans), preparePlans = std::move(preparePlans), indexedLatest,
            firstChapterIndexed](const TaskHandle &handle) {
        ContainerCardsPreparation made;
        made.root = root;
        made.container = container;
        made.manuscript = manuscript;
        made.orderOnly = orderOnly;
        made.orderGeneration = generation;
        // Points into the captured plans or into made.outlinePlans, and stays null when neither
        // has any. Both outlive the card sources that use it.
        const OutlineChapterPlans *titles = plans ? &*plans : nullptr;
        if (preparePlans) {
            made.outlinePlans = preparePlans();
            if (made.outlinePlans->plans)
                titles = &*made.outlinePlans->plans;
        }
        QHash<QString, FileDateAndSize> attributes;
        made.files = listContainerTextFiles(root, container, node ? &*node : nullptr, &attributes);
        // The same listing as the kept cards' needs no second sort.
        made.orderedFiles =
            !keptFiles.isEmpty() && made.files == keptFiles ? keptOrder : containerFilesFingerprintOrder(made.files);
        // Made from the same listing and stamps that the cards are built from, so it describes
        // exactly those files.
        made.fingerprint = containerFilesFingerprintOfOrdered(made.orderedFiles, &attributes);
        if (handle.isCancelled()) {
            made.cancelled = true;
            return made;
        }
        // Order-only requests and folders without kept cards are built in any case. Otherwise an
        // equal fingerprint means no build, and built stays empty for the adoption to reuse the
        // kept cards.
        const bool changed = orderOnly || keptFingerprint.isEmpty() || made.fingerprint != keptFingerprint;
        // With kept fingerprint F1 and a new listing F2, nothing is built; the adoption then finds
        // F1 in its cache, sees that it differs from F2 and answers stale.
        if (changed && !orderOnly && !keptFingerprint.isEmpty() && !withKeptTexts) {
            // Built with the kept texts after the adoption finds it stale.
            made.cancelled = handle.isCancelled();
            return made;
        }
        if (changed) {
            PreparedCardSources sources(root, titles, known, attributes, handle, !orderOnly);
            ContainerCardsBuild build;
            if (manuscript) {
                QList<BoardChapterKey> keys;
                build.cards = ContainerCardBuild::groupedCards(sources, made.files, index, &keys);
                build.boardKeys = std::move(keys);
            }
            // The same fallback and sort as in ChaptersTopic::containerCards; the two must change
            // together, or a folder would look different depending on which scan made its cards.
            if (build.cards.isEmpty()) {
                QStringList ordered = made.files;
                NaturalOrder::sortListBy(ordered,
                                         [&root](const QString &file) { return vaultRelativePath(root, file); });
                build = ContainerCardsBuild{ContainerCardBuild::looseCards(sources, ordered)};
            }
            made.built = std::move(build);
            // Must follow the build, as the list fills while the cards ask for their readings.
            made.texts = std::move(sources.texts);
        }
        // True only when chapter 1 has a body neither in the index nor in this folder and a later
        // chapter exists: a highest number of 5 qualifies, 1 or 0 does not. The search below the
        // root comes last because the cheaper tests can rule it out.
        if (manuscript && !orderOnly && !handle.isCancelled() && !firstChapterIndexed &&
            !holdsFirstChapterBody(root, made.files))
            made.canBackfillFirstChapter =
                std::max(indexedLatest, ChapterIndexBuild::highestChapterNumberBelow(root, root)) > 1;
        // Asked once more at the end, since a cancellation during the build made readings come
        // back null and the cards would lack their facts.
        made.cancelled = handle.isCancelled();
        return made;
    };
}

// Takes the prepared result over on the main thread. A cancelled preparation or one from another
// vault returns with the default outcome and leaves the caches untouched.
AdoptedContainerCards ChaptersTopic::adoptContainerCards(ContainerCardsPreparation prepared)
{
    AdoptedContainerCards adopted;
    const QString root = standardizedPath(model().vault().projectRoot());
    if (prepared.cancelled || prepared.root != root)
        return adopted;
    if (prepared.outlinePlans)
        adoptOutlinePlans(std::move(*prepared.outlinePlans));
    for (auto &[key, entry] : prepared.texts) {
        // An entry with the same stamp is left in place, so the text and reading already in use
        // are not replaced by equal ones.
        const ContainerTextCacheEntry *kept = containerTextCache.peek(key);
        if (!kept || kept->modifiedAt != entry.modifiedAt || kept->fileSize != entry.fileSize)
            containerTextCache.insert(key, std::move(entry));
    }
    const QString key = root + u'\n' + prepared.container;
    // The index as it stands now. The order may have changed since the preparation, so the entry
    // carries its own orderGeneration for placedContainerCards to compare with this one.
    const BinderOrderIndex &index = chapterIndexOrder.binderIndex(model().vault().projectRoot());
    const quint64 generation = chapterIndexOrder.generation();
    if (prepared.orderOnly && prepared.built) {
        // Placed for the order and given back; neither kept nor handed to
        // the card projection (they carry no text).
        ContainerCardsCacheEntry entry{prepared.fingerprint, std::move(prepared.built->cards), prepared.files,
                                       prepared.orderedFiles};
        if (prepared.built->boardKeys && prepared.built->boardKeys->size() == entry.cards.size()) {
            entry.boardKeys = std::move(*prepared.built->boardKeys);
            entry.orderGeneration = prepared.orderGeneration;
        }
        adopted.cards = placedContainerCards(entry, index, generation, nullptr);
        adopted.outcome = AdoptedContainerCards::Outcome::adopted;
        return adopted;
    }
    bool changed = false;
    if (prepared.built) {
        ContainerCardsCacheEntry entry{prepared.fingerprint, std::move(prepared.built->cards), prepared.files,
                                       prepared.orderedFiles};
        // Keys are kept only when there is exactly one for each card; loose cards pass without
        // keys and without a generation.
        if (prepared.built->boardKeys && prepared.built->boardKeys->size() == entry.cards.size()) {
            entry.boardKeys = std::move(*prepared.built->boardKeys);
            entry.orderGeneration = prepared.orderGeneration;
        }
        auto placed = containerCardsCache.insert(key, std::move(entry));
        adopted.cards = placedContainerCards(*placed, index, generation, nullptr);
        changed = true;
        // The cards were copied out first, because clearing the cache also drops the entry just
        // inserted and leaves placed invalid.
        if (containerCardsCache.size() > kContainerCardsCacheLimit)
            containerCardsCache.clear();
    } else {
        const auto cached = containerCardsCache.find(key);
        // Nothing was built, so the kept entry must still be there with the very fingerprint the
        // pool saw; it may have been cleared or replaced meanwhile. The caller has to prepare
        // again on stale.
        if (cached == containerCardsCache.end() || cached->fingerprint != prepared.fingerprint) {
            adopted.outcome = AdoptedContainerCards::Outcome::stale;
            return adopted;
        }
        // changed reports whether the kept cards had to be placed anew, which decides whether the
        // projection hears of them.
        adopted.cards = placedContainerCards(*cached, index, generation, &changed);
    }
    adopted.outcome = AdoptedContainerCards::Outcome::adopted;
    adopted.canBackfillFirstChapter = prepared.canBackfillFirstChapter;
    if (changed && prepared.manuscript && !adopted.cards.isEmpty()) {
        // Built or placed anew: handed to the projection in a turn of its
        // own (not beside the board's paint), as containerCards does after this turn.
        runInTurnOfItsOwn(this, [this, sync = threadboardCardSync, cards = adopted.cards, root] {
            // Another vault may have been opened before this turn comes, and its projection must
            // not receive these cards.
            if (standardizedPath(model().vault().projectRoot()) == root)
                sync->syncChapterCardsFromThreadboard(cards);
        });
    }
    return adopted;
}
