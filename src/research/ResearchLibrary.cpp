// The research library's store: .norvelle/research/index.json, its load
// under a change signature, its save, and the selection kept across loads.

#include <algorithm>
#include <array>

#include <QDir>
#include <QFileInfo>

#include "app/AppModel.h"
#include "app/JsonStore.h"
#include "app/KeptSortKeys.h"
#include "app/NaturalOrder.h"
#include "app/TextFile.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "research/ResearchStore.h"
#include "research/ResearchEvidenceTrace.h"
#include "research/ResearchTopic.h"
#include "vault/PreparedStoreRead.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultFiles.h"
#include "vault/VaultTopic.h"

namespace {

std::optional<QString> trimmedID(const std::optional<QString> &id)
{
    if (!id)
        return std::nullopt;
    const QString trimmed = TextUnits::trimmed(*id);
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

} // namespace

const ResearchItem *ResearchTopic::researchCard(const QString &id) const
{
    for (const ResearchItem &item : researchLibrary().items) {
        if (item.id == id)
            return &item;
    }
    return nullptr;
}

QString ResearchTopic::researchLibrarySignature() const
{
    const std::optional<ResearchItem> selected = selectedResearchItem();
    return ResearchStore{model().vault().projectRoot()}.librarySignature(
        selectedResearchID(), selected ? std::optional(selected->extractedTextRelativePath) : std::nullopt);
}

QList<ResearchItem> ResearchTopic::visibleResearchItems() const
{
    // The five statuses ranked once by the natural order of their raw values.
    static const std::array<int, 5> statusRank = [] {
        std::array<ResearchStatus, 5> statuses{};
        for (size_t i = 0; i < statuses.size(); ++i)
            statuses[i] = ResearchStatus(i);
        std::stable_sort(statuses.begin(), statuses.end(), [](ResearchStatus a, ResearchStatus b) {
            return NaturalOrder::less(rawValue(a), rawValue(b));
        });
        std::array<int, 5> rank{};
        for (size_t i = 0; i < statuses.size(); ++i)
            rank[size_t(statuses[i])] = int(i);
        return rank;
    }();
    const QList<ResearchItem> &items = researchLibrary().items;
    QStringList stamps;
    stamps.reserve(items.size());
    for (const ResearchItem &item : items)
        stamps.append(item.updatedAt);
    const std::vector<NaturalOrder::SortKey> keys = m_researchStampKeys->keysOf(stamps);
    std::vector<qsizetype> order(size_t(items.size()));
    for (qsizetype i = 0; i < items.size(); ++i)
        order[size_t(i)] = i;
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        const int rankA = statusRank[size_t(items[a].status)];
        const int rankB = statusRank[size_t(items[b].status)];
        if (rankA != rankB)
            return rankA < rankB;
        return NaturalOrder::keyLess(keys[size_t(b)], keys[size_t(a)]);
    });
    const QString filter = TextUnits::trimmed(researchFilterText());
    QList<ResearchItem> visible;
    visible.reserve(items.size());
    for (const qsizetype i : order) {
        if (filter.isEmpty() || TextUnits::containsCaseInsensitive(items[i].searchableText(), filter))
            visible.append(items[i]);
    }
    return visible;
}

std::optional<ResearchItem> ResearchTopic::selectedResearchItem() const
{
    if (!selectedResearchID())
        return std::nullopt;
    if (const ResearchItem *card = researchCard(*selectedResearchID()))
        return *card;
    return std::nullopt;
}

void ResearchTopic::loadResearchLibrary(bool force)
{
    const QString root = model().vault().projectRoot();
    const QString index = ProjectVaultPaths(root).researchIndexFile();
    const auto reset = [this] {
        researchLibrary = ResearchLibraryStore{};
        selectedResearchID = std::nullopt;
        researchDraft = ResearchItem{};
        setResearchTextInput(QString());
        researchTextCache.clear();
    };

    if (!QFileInfo::exists(index)) {
        researchLibraryReadFailure = std::nullopt;
        const QString signature = QStringLiteral("missing|") + standardizedPath(root);
        if (signature == researchLibraryLoadSignature && researchLibrary().items.isEmpty() && !selectedResearchID())
            return;
        reset();
        researchLibraryLoadSignature = signature;
        if (force)
            researchStatus = QStringLiteral("暂无写作资料");
        return;
    }

    if (const QString signature = researchLibrarySignature(); signature == researchLibraryLoadSignature) {
        const bool selectionHolds = selectedResearchID() && researchCard(*selectedResearchID()) != nullptr;
        if (!selectionHolds && !researchLibrary().items.isEmpty()) {
            restoreResearchSelection(selectedResearchID());
            researchLibraryLoadSignature = researchLibrarySignature();
        }
        return;
    }

    const std::optional<QString> remembered = selectedResearchID();
    // The writer's unsaved edits of the selected card outlive the re-read:
    // they go back over the card as read and are saved into the new library
    // (an index changed on disk is never overwritten with the old one).
    // Typing is told from the text as shown, not from the file, which may
    // have changed on disk (the reason for this read).
    struct Draft {
        ResearchItem card;
        QString text;
        QString baseline;
    };
    std::optional<Draft> edited;
    if (const ResearchItem *card = draftedResearchCard(); card && (draftFieldsChanged(*card) || researchTextTyped()))
        edited = Draft{researchDraft(), researchTextInput(), m_researchTextBaseline};
    StoreRead<ResearchLibraryStore> read = readPreparedJsonStore<ResearchLibraryStore>(model().vault(), index);
    if (!read.loaded()) {
        // Unreadable: the empty library stands in for it, and the next load
        // reads the file again. The store rule keeps the file itself.
        reset();
        researchLibraryLoadSignature = QString();
        researchLibraryReadFailure = read.error.message;
        if (force)
            researchStatus = QStringLiteral("资料库读取失败：") + read.error.message;
        return;
    }
    researchLibraryReadFailure = std::nullopt;
    researchLibrary = std::move(read.value);
    restoreResearchSelection(remembered);
    researchLibraryLoadSignature = researchLibrarySignature();
    if (force)
        researchStatus =
            QStringLiteral("已加载 ") + QString::number(researchLibrary().items.size()) + QStringLiteral(" 条写作资料");
    if (edited && selectedResearchID() == edited->card.id) {
        researchDraft = edited->card;
        // A text the writer typed goes back; an untouched one is the card's text as read now.
        if (edited->text != edited->baseline)
            researchTextInput = edited->text;
        // On failure the draft stays, and so does "资料保存失败：…".
        (void)saveResearchDraft();
    }
}

Status ResearchTopic::saveResearchLibrary()
{
    // A confidence outside 0…0.95 (a NaN above all) is not a value the
    // stored form holds: it would fail the whole index, so it is clamped.
    const auto outOfRange = [](const ResearchItem &item) {
        return item.evidenceTrace && !(item.evidenceTrace->confidence >= 0 && item.evidenceTrace->confidence <= 0.95);
    };
    if (std::any_of(researchLibrary().items.cbegin(), researchLibrary().items.cend(), outOfRange)) {
        researchLibrary.modify([&outOfRange](ResearchLibraryStore &library) {
            for (ResearchItem &item : library.items) {
                if (outOfRange(item)) {
                    const double confidence = item.evidenceTrace->confidence;
                    item.evidenceTrace->confidence = confidence > 0.95 ? 0.95 : 0; // NaN and below 0 give 0
                }
            }
        });
    }
    auto written = writeJSONFile(researchLibrary(), ProjectVaultPaths(model().vault().projectRoot()).researchIndexFile());
    if (!written) {
        researchStatus = QStringLiteral("资料库保存失败：") + written.error().message;
        return failure(written.error());
    }
    researchLibraryReadFailure = std::nullopt;
    researchLibraryLoadSignature = researchLibrarySignature();
    const qsizetype count = researchLibrary().items.size();
    researchStatus = (count == 0 ? QStringLiteral("暂无写作资料")
                                 : QStringLiteral("资料库已保存 · ") + QString::number(count) + QStringLiteral(" 条")) +
                     keptCopyNote(*written);
    return {};
}

void ResearchTopic::restoreResearchSelection(const std::optional<QString> &preferredID)
{
    for (const std::optional<QString> &candidate :
         {trimmedID(preferredID), trimmedID(selectedResearchID()), trimmedID(researchDraft().id)}) {
        if (!candidate)
            continue;
        if (const ResearchItem *card = researchCard(*candidate)) {
            const ResearchItem found = *card;
            selectedResearchID = found.id;
            researchDraft = found;
            showResearchText(found);
            return;
        }
    }
    selectedResearchID = std::nullopt;
    researchDraft = ResearchItem{};
    setResearchTextInput(QString());
}

bool ResearchTopic::selectResearchItem(const ResearchItem &item)
{
    if (selectedResearchID() != item.id && hasUnsavedResearchDraftChanges() && !saveResearchDraft())
        return false;
    selectedResearchID = item.id;
    researchDraft = item;
    showResearchText(item);
    researchLibraryLoadSignature = researchLibrarySignature();
    return true;
}

Status ResearchTopic::upsertResearchItem(ResearchItem item, bool select, const std::optional<QString> &text)
{
    item.title = TextUnits::trimmed(item.title);
    if (item.title.isEmpty())
        item.title = QStringLiteral("未命名资料");
    const bool isSelected = selectedResearchID() == item.id;
    std::optional<QString> traceText = text;
    if (!traceText && isSelected)
        traceText = researchTextInput();
    const ResearchEvidenceTrace fresh = buildResearchEvidenceTrace(item, traceText, std::nullopt);
    item.evidenceTrace = item.evidenceTrace ? mergeResearchEvidenceTrace(*item.evidenceTrace, fresh) : fresh;
    item.updatedAt = displayTimestampNow();

    // Selecting another card first stores the writer's edits of the selected
    // one; when they cannot be stored, the new card is stored unselected.
    const bool switching = select && !isSelected;
    const bool mayPublish = !switching || !hasUnsavedResearchDraftChanges() || saveResearchDraft();
    researchLibrary.modify([&item](ResearchLibraryStore &library) {
        for (ResearchItem &card : library.items) {
            if (card.id == item.id) {
                card = item;
                return;
            }
        }
        library.items.append(item);
    });
    if ((select && mayPublish) || isSelected) {
        selectedResearchID = item.id;
        researchDraft = item;
        if (text) {
            setResearchTextInput(*text);
        } else if (switching) {
            // The text input belongs to the selected card: a newly selected
            // card shows its own text, never the previous card's.
            showResearchText(item);
        }
    }
    if (mayPublish)
        return saveResearchLibrary();
    // The writer is told why the selection stayed, whatever the index save says.
    const QString failure = researchStatus();
    Status saved = saveResearchLibrary();
    researchStatus = failure;
    return saved;
}

void ResearchTopic::showResearchText(const ResearchItem &card)
{
    const QString text = researchText(card);
    bool readable = true;
    if (const QString path = TextUnits::trimmed(card.extractedTextRelativePath); text.isEmpty() && !path.isEmpty()) {
        const auto file = VaultFiles::resolve(model().vault().projectRoot(), path);
        readable = file && (!QFileInfo::exists(*file) || TextFile::readUtf8(*file).hasValue());
    }
    setResearchTextInput(text, readable);
}

void ResearchTopic::setResearchTextInput(const QString &text, bool readable)
{
    researchTextInput = text;
    m_researchTextBaseline = text;
    m_researchTextReadable = readable;
}
