// The research library's store: .norvelle/research/index.json, its load
// under a change signature, its save, and the selection kept across loads.

#include <algorithm>

#include <QFileInfo>

#include "app/AppModel.h"
#include "app/JsonStore.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "research/ResearchStore.h"
#include "research/ResearchTopic.h"
#include "vault/ProjectVaultPaths.h"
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

const ResearchItem *cardWithID(const ResearchLibraryStore &library, const QString &id)
{
    for (const ResearchItem &item : library.items) {
        if (item.id == id)
            return &item;
    }
    return nullptr;
}

} // namespace

QString ResearchTopic::researchLibrarySignature() const
{
    const std::optional<ResearchItem> selected = selectedResearchItem();
    return ResearchStore{model().vault().projectRoot()}.librarySignature(
        selectedResearchID(), selected ? std::optional(selected->extractedTextRelativePath) : std::nullopt);
}

std::optional<ResearchItem> ResearchTopic::selectedResearchItem() const
{
    if (!selectedResearchID())
        return std::nullopt;
    if (const ResearchItem *card = cardWithID(researchLibrary(), *selectedResearchID()))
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
        researchTextInput = QString();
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
        const bool selectionHolds =
            selectedResearchID() && cardWithID(researchLibrary(), *selectedResearchID()) != nullptr;
        if (!selectionHolds && !researchLibrary().items.isEmpty()) {
            restoreResearchSelection(selectedResearchID());
            researchLibraryLoadSignature = researchLibrarySignature();
        }
        return;
    }

    const std::optional<QString> remembered = selectedResearchID();
    StoreRead<ResearchLibraryStore> read = readJsonStore<ResearchLibraryStore>(index);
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
        if (const ResearchItem *card = cardWithID(researchLibrary(), *candidate)) {
            const ResearchItem found = *card;
            selectedResearchID = found.id;
            researchDraft = found;
            researchTextInput = researchText(found);
            return;
        }
    }
    selectedResearchID = std::nullopt;
    researchDraft = ResearchItem{};
    researchTextInput = QString();
}

void ResearchTopic::selectResearchItem(const ResearchItem &item)
{
    if (selectedResearchID() != item.id && hasUnsavedResearchDraftChanges())
        saveResearchDraft();
    selectedResearchID = item.id;
    researchDraft = item;
    researchTextInput = researchText(item);
}

Status ResearchTopic::upsertResearchItem(ResearchItem item)
{
    item.title = TextUnits::trimmed(item.title);
    if (item.title.isEmpty())
        item.title = QStringLiteral("未命名资料");
    item.updatedAt = displayTimestampNow();
    researchLibrary.modify([&item](ResearchLibraryStore &library) {
        for (ResearchItem &card : library.items) {
            if (card.id == item.id) {
                card = item;
                return;
            }
        }
        library.items.append(item);
    });
    Status saved = saveResearchLibrary();
    selectResearchItem(item);
    return saved;
}
