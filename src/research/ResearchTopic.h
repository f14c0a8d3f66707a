#pragma once

#include <optional>

#include <QHash>
#include <QString>

#include "app/AppError.h"
#include "app/Published.h"
#include "research/ResearchRecords.h"

// The research library and its inputs.
class ResearchTopic final : public Topic
{
    Q_OBJECT

public:
    explicit ResearchTopic(AppModel &model);
    Q_DISABLE_COPY_MOVE(ResearchTopic)

    // --- The library store (.norvelle/research/index.json, ResearchLibrary.cpp)

    // Reads the index again unless its signature is unchanged, keeps the
    // selection where the card is still there; with `force` the outcome goes
    // to researchStatus. An index that does not read leaves an empty library
    // and its reason in researchLibraryReadFailure.
    void loadResearchLibrary(bool force);
    // Writes the library; "资料库保存失败：…" on failure (the library in memory keeps the change).
    // A damaged index is set aside by the first save, never overwritten.
    Status saveResearchLibrary();
    // "<standardized root>\n<selected id>\n<file states of index.json and the selected card's text>".
    QString researchLibrarySignature() const;
    // Selects the first of `preferredID`, the selection, the draft's id that names a card; else nothing.
    void restoreResearchSelection(const std::optional<QString> &preferredID);
    // The first card of the library whose id is selectedResearchID; none
    // when nothing is selected or the card is gone.
    std::optional<ResearchItem> selectedResearchItem() const;
    // Selects the card (saving unsaved draft edits of another card first).
    void selectResearchItem(const ResearchItem &item);
    // Normalizes the card (trimmed title, "未命名资料" when blank, updatedAt
    // now), replaces the card of the same id or appends it, saves and selects it.
    Status upsertResearchItem(ResearchItem item);
    // The follow-up of opening the research panel: while the editor shows
    // it (settings hidden), the library is loaded again (not forced).
    void reloadResearchIfPanelVisible();
    // Whether the research draft or its text differ from the stored card.
    bool hasUnsavedResearchDraftChanges() const;
    // Stores the draft and its text as the selected card; "资料保存失败：" on failure.
    void saveResearchDraft();

    // --- Story Bible links (ResearchStoryBibleLinking.h)

    // Links the card to the Story Bible entries `text` names and refreshes
    // its archive suggestion (linkResearchToStoryBible over the settings in
    // memory); `source` names where the text came from. Saves nothing.
    void researchStoryBibleLinks(ResearchItem &item, const QString &text, const std::optional<QString> &source);

    // --- Promotion to setting candidates (ResearchPromotion.cpp)

    // "按建议转候选": the selected card by its suggested kind ("请先选择一条资料",
    // "这条资料还没有归档建议，请先点“自动关联设定”" when it cannot).
    void promoteResearchBySuggestion();
    // Appends a candidate of `kind` made from the selected card (from its AI
    // summary, else its text) to the Story Bible, shows it in the settings
    // editor (a typed draft is saved first), saves the settings, then marks
    // the card 候选设定 and saves the library: "已按<label>转为「<kind>」候选设定".
    // A failed settings save takes the candidate out again, restores the
    // editor's selection and draft and leaves the card as it was
    // ("转候选失败：设定保存失败：…"); a failed library save after it says
    // "候选设定已保存，但资料库保存失败：…".
    void promoteResearchToSettingCandidate(NovelSettingKind kind, const QString &label);

    // --- The research text cache of the open vault (researchTextCache)

    // "<standardized vault root>|<item id>|<trimmed extracted-text path>".
    QString researchTextCacheKey(const ResearchItem &item, const QString &trimmedPath) const;
    // The item's extracted text ("" for a blank path), from the cache while
    // its file's date and size are unchanged, else read again and cached.
    QString researchText(const ResearchItem &item);
    // After a research text file was written: caches `text` with the file's current date and size.
    void storeResearchTextCacheEntry(const QString &text, const ResearchItem &item, const QString &extractedTextPath);
    // Removes every entry of the item (its id between two "|"); deleting an item calls it.
    void forgetResearchTextCacheEntries(const QString &itemID);
    // <vault>/.norvelle/research/写作资料总汇.md, whether or not it is there.
    QString researchDigestFileURL() const;

    NV_PUBLISHED(ResearchLibraryStore, researchLibrary);
    NV_PUBLISHED(std::optional<QString>, selectedResearchID);
    NV_PUBLISHED(ResearchItem, researchDraft);
    NV_PUBLISHED(QString, researchStatus, QStringLiteral("未加载资料库"));
    NV_PUBLISHED(QString, researchTextInput);
    NV_PUBLISHED(QString, researchURLInput);
    NV_PUBLISHED(QString, researchSearchQueryInput);
    NV_PUBLISHED(QString, researchFilterText);
    NV_PUBLISHED(bool, isResearchWebImportRunning);
    NV_PUBLISHED(bool, isOCRRunning);
    NV_PUBLISHED(bool, isAIOCRRunning);
    NV_PUBLISHED(int, markItDownJobCount);

    // Plain working state: caches, signatures, counters and task handles.
    QHash<QString, ResearchTextCacheEntry> researchTextCache{};
    QString researchLibraryLoadSignature{};
    // Why the index last failed to read; none once it read or is missing.
    std::optional<QString> researchLibraryReadFailure{};
};
