// The research cards' links to the open chapter and to the Story Bible, and
// the refresh of the open chapter's research.

#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "app/TextUnits.h"
#include "chapters/ChaptersTopic.h"
#include "memory/MemoryBridge.h"
#include "research/ResearchTopic.h"
#include "settings/NovelSettingsTopic.h"

using namespace Qt::StringLiterals;

namespace {

const QString kNoCard = u"请先选择一条资料"_s;

} // namespace

// Adds the open chapter to the selected card's relatedChapter and stores the card. A missing card
// or chapter ends the call before anything is saved, with the reason in researchStatus.
void ResearchTopic::linkSelectedResearchItemToCurrentChapter()
{
    if (!selectedResearchItem()) {
        researchStatus = kNoCard;
        return;
    }
    const std::optional<CurrentChapterContext> &chapter = model().chapters().currentChapterContext();
    if (!chapter) {
        researchStatus = u"请先打开一个章节"_s;
        return;
    }
    // The link is made on the stored card: the writer's edits are stored
    // first, or the action stops with the save's failure.
    if (hasUnsavedResearchDraftChanges() && !saveResearchDraft())
        return;
    // The copy is taken after the save above, so it carries the edits just stored. Taken earlier,
    // it would write the older card back over them.
    ResearchItem card = *selectedResearchItem();
    const QString label = chapter->chapterDisplayLabel() + u" · "_s + chapter->relativePath;
    // A blank field becomes the label itself, and a filled one gets it after "；", so "A" becomes
    // "A；B". A label already contained is not added again, which lets the action be repeated.
    if (TextUnits::isBlank(card.relatedChapter))
        card.relatedChapter = label;
    else if (!card.relatedChapter.contains(label))
        card.relatedChapter += u"；"_s + label;
    // Linking moves a card out of the inbox. A card with any other status keeps it.
    if (card.status == ResearchStatus::inbox)
        card.status = ResearchStatus::reference;
    (void)upsertResearchItem(card, true, std::nullopt);
    researchStatus = u"已关联当前章"_s;
}

void ResearchTopic::relinkResearchItemToStoryBible()
{
    if (!selectedResearchItem()) {
        researchStatus = kNoCard;
        return;
    }
    if (hasUnsavedResearchDraftChanges() && !saveResearchDraft())
        return;
    ResearchItem card = *selectedResearchItem();
    const QString text = researchText(card);
    // The text is what the Story Bible links are worked out from, so a card without any stops
    // here, before it is changed.
    if (TextUnits::isBlank(text)) {
        researchStatus = u"这条资料还没有可用的提取文本"_s;
        return;
    }
    // This call works on the local copy. Its outcome is read back below from suggestedSettingKind
    // and relatedSettings, and the two flags pick one of four messages.
    researchStoryBibleLinks(card, text, card.title);
    (void)upsertResearchItem(card, true, text);
    const bool suggested = card.suggestedSettingKind.has_value();
    const bool hit = !TextUnits::isBlank(card.relatedSettings);
    if (suggested)
        researchStatus = hit ? u"已根据当前 Story Bible 自动补充关联，并给出归档建议"_s
                             : u"已重跑自动关联，未命中现有设定，但已给出归档建议"_s;
    else
        researchStatus =
            hit ? u"已根据当前 Story Bible 自动补充关联"_s : u"已重跑自动关联，但暂未命中 Story Bible 条目"_s;
}

void ResearchTopic::refreshCurrentChapterResearch()
{
    const std::optional<CurrentChapterContext> &chapter = model().chapters().currentChapterContext();
    if (!chapter) {
        researchStatus = u"请先打开一个章节，再刷新本章资料"_s;
        model().shell().statusText = u"未打开章节"_s;
        return;
    }
    // Both stores are reloaded before the cards and settings are matched and counted, so the
    // numbers in the final message describe the reloaded data.
    loadResearchLibrary(true);
    model().novelSettings().loadNovelSettings(true);
    const QList<ResearchItem> cards = currentChapterResearchEvidence();
    const qsizetype settings =
        currentChapterRelatedNovelSettings(chapter, model().novelSettings().novelSettings()).size();

    // Typed edits are stored before the draft becomes the stored card again;
    // when that fails they stay, and so does the failure in researchStatus.
    bool draftKept = false;
    const std::optional<ResearchItem> selected = selectedResearchItem();
    const bool selectedIsTheChapters =
        selected && std::any_of(cards.cbegin(), cards.cend(),
                                [&selected](const ResearchItem &card) { return card.id == selected->id; });
    // A selected card that belongs to the chapter stays selected. Otherwise the first matching
    // card is selected, and with no match the selection and draft are left as they are.
    if (selectedIsTheChapters) {
        if (!hasUnsavedResearchDraftChanges() || saveResearchDraft())
            researchDraft = *selectedResearchItem();
        else
            draftKept = true;
    } else if (!cards.isEmpty()) {
        draftKept = !selectResearchItem(cards.first());
    }
    // The counts are reported only if the draft was not held back, as this message would otherwise
    // replace the reason. The shell's status text is set in both cases.
    if (!draftKept)
        researchStatus = u"已刷新本章资料："_s + QString::number(cards.size()) + u" 条资料卡，"_s +
                         QString::number(settings) + u" 条设定"_s;
    model().shell().statusText = u"本章资料已刷新"_s;
}
