// Editing research cards: the unsaved-draft test, the draft save with the
// card's text files, and deletion after the writer confirmed it.

#include "app/AppModel.h"
#include "app/TextUnits.h"
#include "platform/UserPrompt.h"
#include "research/ResearchTopic.h"
#include "vault/ResearchLibraryFileStore.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

const ResearchItem *ResearchTopic::draftedResearchCard() const
{
    if (!selectedResearchID() || researchDraft().id != *selectedResearchID())
        return nullptr;
    return researchCard(*selectedResearchID());
}

bool ResearchTopic::draftFieldsChanged(const ResearchItem &stored) const
{
    ResearchItem draft = researchDraft();
    draft.updatedAt = stored.updatedAt;
    return draft != stored;
}

bool ResearchTopic::hasUnsavedResearchDraftChanges()
{
    const ResearchItem *stored = draftedResearchCard();
    if (!stored)
        return false;
    if (draftFieldsChanged(*stored))
        return true;
    return researchTextInput() != researchText(*stored);
}

bool ResearchTopic::saveResearchDraft()
{
    ResearchItem draft = researchDraft();
    const ResearchLibraryFileStore files(ProjectVaultPaths(model().vault().projectRoot()));
    const auto failed = [this](const AppError &error) {
        researchStatus = u"资料保存失败："_s + error.message;
        return false;
    };
    // A text that did not read shows as empty: writing that back would
    // replace the stored text with nothing.
    const bool keepStoredText = !m_researchTextReadable && !researchTextTyped() && selectedResearchID() == draft.id;
    if (!keepStoredText) {
        auto written = files.writeResearchExtractedText(researchTextInput(), draft.id);
        if (!written)
            return failed(written.error());
        draft.extractedTextRelativePath = *written;
        storeResearchTextCacheEntry(researchTextInput(), draft, *written);
        setResearchTextInput(researchTextInput());
    }
    if (!TextUnits::isBlank(draft.aiSummary)) {
        if (Status summary = files.writeResearchAISummary(draft.aiSummary, draft.id); !summary)
            return failed(summary.error());
    }
    // A failed index write is reported by the save and kept in memory, as
    // after any card change.
    (void)upsertResearchItem(draft, true, std::nullopt);
    return true;
}

void ResearchTopic::markSelectedResearchAbsorbed()
{
    if (!selectedResearchItem())
        return;
    // The stored card is what gets marked: typed edits go into it first, so
    // the mark does not take them back.
    if (hasUnsavedResearchDraftChanges() && !saveResearchDraft())
        return;
    std::optional<ResearchItem> card = selectedResearchItem();
    if (!card)
        return;
    card->status = ResearchStatus::absorbed;
    if (upsertResearchItem(*card, true))
        researchStatus = QStringLiteral("资料已标记为已吸收");
}

void ResearchTopic::deleteSelectedResearchItem()
{
    if (!selectedResearchID())
        return;
    if (const ResearchItem *card = researchCard(*selectedResearchID())) {
        const ResearchItem item = *card;
        confirmAndDeleteResearchItem(item);
    }
}

void ResearchTopic::confirmAndDeleteResearchItem(const ResearchItem &item)
{
    const int answer = model().userPrompt().alert(
        UserPrompt::Alert{u"删除这条资料？"_s,
                          u"会删除“"_s + item.title + u"”这张资料卡和它在 .norvelle/research 里的原始附件副本。"_s,
                          {u"删除"_s, u"取消"_s},
                          UserPrompt::AlertStyle::Warning});
    if (answer != 0)
        return;
    deleteResearchItem(item.id);
}

void ResearchTopic::deleteResearchItem(const QString &itemID)
{
    researchLibrary.modify([&itemID](ResearchLibraryStore &library) {
        library.items.removeIf([&itemID](const ResearchItem &card) { return card.id == itemID; });
    });
    // An id the file store refuses names no folder of the library: the card
    // leaves the index and no file is touched.
    (void)ResearchLibraryFileStore(ProjectVaultPaths(model().vault().projectRoot())).removeResearchItemFolder(itemID);
    forgetResearchTextCacheEntries(itemID);
    // Deleting another card keeps the writer's draft of the selected one.
    if (!selectedResearchID() || *selectedResearchID() == itemID || researchDraft().id == itemID) {
        selectedResearchID = std::nullopt;
        researchDraft = ResearchItem{};
        setResearchTextInput(QString());
    }
    (void)saveResearchLibrary();
}
