// A research card promoted to a setting candidate: the candidate itself
// (pure) and the two actions of the research panel.

#include "research/ResearchPromotion.h"

#include "app/AppModel.h"
#include "app/Clock.h"
#include "app/TextUnits.h"
#include "app/Uuid.h"
#include "research/ResearchLinks.h"
#include "research/ResearchStoryBibleLinking.h"
#include "research/ResearchTopic.h"
#include "settings/NovelSettingsTopic.h"
#include "settings/StoryBibleMerge.h"

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype kExcerptLength = 4000;
constexpr qsizetype kSeedLength = 600;

// Takes a ready haystack so that the caller can search one text for several purposes. Only
// settings of the characters kind count, and unconfirmed research candidates are passed over, so
// one promoted card does not make a name known to the next.
QStringList mentionedIn(const QList<NovelSettingItem> &settings, const ResearchHaystack &haystack)
{
    QStringList titles;
    for (const NovelSettingItem &setting : settings) {
        if (setting.kind != NovelSettingKind::characters || isUnconfirmedResearchCandidate(setting))
            continue;
        const QStringList words = uniqueTrimmedStrings(QStringList{setting.title} + setting.aliases);
        // A match on an alias still reports the setting's title, and any_of stops at the first
        // hit, so a setting adds its title once however many of its names occur.
        if (std::any_of(words.cbegin(), words.cend(), [&haystack](const QString &word) { return haystack.contains(word); }))
            titles.append(setting.title);
    }
    return titles;
}

// Row order decides, not the position in the text: a text naming first "公司" and then "城市" gives
// "地点", because that row is tried before "组织".
QString entityKindIn(const ResearchHaystack &haystack)
{
    for (const WorldEntityKindKeywords &row : worldEntityKindKeywords()) {
        for (const QString &keyword : row.keywords) {
            if (haystack.contains(keyword))
                return row.entityKind;
        }
    }
    return u"背景资料"_s;
}

} // namespace

QStringList mentionedCharacterTitles(const QList<NovelSettingItem> &settings, const QString &text)
{
    return mentionedIn(settings, ResearchHaystack(text));
}

// Built on the first call and shared afterwards. Moving a row changes the result for texts that
// hold keywords of several rows.
const QList<WorldEntityKindKeywords> &worldEntityKindKeywords()
{
    static const QList<WorldEntityKindKeywords> rows{
        {u"地点"_s, {u"地点"_s, u"城市"_s, u"地理"_s, u"街区"_s, u"村"_s, u"镇"_s, u"省"_s, u"县"_s}},
        {u"组织"_s, {u"组织"_s, u"机构"_s, u"政府"_s, u"公司"_s, u"医院"_s, u"学校"_s, u"部门"_s, u"协会"_s}},
        {u"制度"_s, {u"制度"_s, u"法律"_s, u"规则"_s, u"流程"_s, u"政策"_s, u"办事流程"_s, u"监管"_s}},
        {u"技术"_s, {u"技术"_s, u"原理"_s, u"设备"_s, u"工具"_s, u"武器"_s, u"通讯"_s, u"交通"_s}},
        {u"文化"_s, {u"习俗"_s, u"民俗"_s, u"宗教"_s, u"禁忌"_s, u"节日"_s, u"礼仪"_s}},
        {u"物件"_s, {u"物件"_s, u"道具"_s, u"器物"_s, u"材料"_s, u"资源"_s}},
    };
    return rows;
}

QString worldEntityKind(const QString &text)
{
    return entityKindIn(ResearchHaystack(text));
}

NovelSettingItem makeResearchSettingCandidate(const QList<NovelSettingItem> &settings, const ResearchItem &item,
                                              const QString &text, NovelSettingKind kind)
{
    // The URL wins over the stored file's path. When both are empty the source note is left out,
    // and sourceOfTruth names manual entry or the clipboard instead.
    const QString source = item.sourceURL.isEmpty() ? item.originalRelativePath : item.sourceURL;
    const QString excerpt = TextUnits::graphemePrefix(text, kExcerptLength);
    // Names and keywords are looked for in the card's own fields as well as the text, but only in
    // the excerpt: a character who first appears after the cut is not found. The line breaks keep
    // the end of one field from running into the start of the next.
    const ResearchHaystack combined(
        QStringList{item.title, item.tags, item.relatedSettings, item.oneLineSummary, item.aiSummary, excerpt}.join(
            u'\n'));

    QStringList notes{u"由资料库转换为待确认资料候选。"_s,
                      u"资料证据不是 canon；确认前不得作为 Memory 真源、正文修改或章节顺序依据。"_s};
    if (!source.isEmpty())
        notes.append(u"来源："_s + source);
    if (item.suggestedSettingKind)
        notes.append(u"资料库建议归档："_s + rawValue(*item.suggestedSettingKind));
    if (!TextUnits::trimmed(item.suggestedSettingReason).isEmpty())
        notes.append(u"建议理由："_s + item.suggestedSettingReason);

    NovelSettingItem candidate;
    candidate.id = newUpperUuidString();
    candidate.kind = kind;
    candidate.title = item.title;
    candidate.subtitle = item.oneLineSummary;
    candidate.status = QString::fromUtf16(kResearchCandidateStatus);
    // The chapter comes first, then the settings. Commas split the settings but not the chapter
    // text: chapter "第3章" with settings "甲，乙；甲" gives "第3章；甲；乙".
    candidate.links = mergeResearchListText(item.relatedChapter, splitRelatedSettings(item.relatedSettings));
    candidate.startChapter = item.relatedChapter;
    candidate.summary = excerpt;
    candidate.notes = notes.join(u'\n');
    candidate.sourceOfTruth = u"资料证据候选："_s + (source.isEmpty() ? u"手动录入或剪贴板"_s : source) +
                              u"；未进入 canon，需作者确认。"_s;
    candidate.updatedAt = displayTimestampNow();

    // The fields above are common to every kind; each case adds only those its own kind uses.
    // There is no default branch, so a kind added to the enum gets just the common fields until it
    // has a case here.
    switch (kind) {
    case NovelSettingKind::characters:
        candidate.backgroundDetail = excerpt;
        candidate.currentState = item.oneLineSummary;
        break;
    case NovelSettingKind::relationships: {
        const QStringList mentioned = mentionedIn(settings, combined);
        // The two ends are the first two matches in store order, not in the order the text names
        // them. With fewer than two matches both ends stay as they were, rather than one being
        // filled alone.
        if (mentioned.size() >= 2) {
            candidate.fromCharacter = mentioned.at(0);
            candidate.toCharacter = mentioned.at(1);
        }
        candidate.relationType = u"待确认"_s;
        candidate.relationHistory = excerpt;
        break;
    }
    case NovelSettingKind::foreshadows:
        // Cut from the full text, though the result equals a cut of the excerpt, since 600 is
        // below 4000.
        candidate.seedText = TextUnits::graphemePrefix(text, kSeedLength);
        candidate.hookType = u"待确认"_s;
        candidate.payoffTarget = item.relatedChapter;
        break;
    case NovelSettingKind::mainArcs:
    case NovelSettingKind::subArcs:
        candidate.participants = mentionedIn(settings, combined);
        break;
    case NovelSettingKind::timeline:
        candidate.participants = mentionedIn(settings, combined);
        candidate.cause = u"待确认"_s;
        candidate.outcome = item.oneLineSummary;
        candidate.downstreamConstraint = u"待确认"_s;
        break;
    case NovelSettingKind::world:
        candidate.entityKind = entityKindIn(combined);
        candidate.affectedCharacters = mentionedIn(settings, combined);
        break;
    }
    return candidate;
}

// ---------------------------------------------------------------- the actions

void ResearchTopic::promoteResearchBySuggestion()
{
    const std::optional<ResearchItem> item = selectedResearchItem();
    if (!item) {
        researchStatus = u"请先选择一条资料"_s;
        return;
    }
    // The suggested kind is optional and is dereferenced below, so a card without one must stop
    // here.
    if (!item->suggestedSettingKind) {
        researchStatus = u"这条资料还没有归档建议，请先点“自动关联设定”"_s;
        return;
    }
    promoteResearchToSettingCandidate(*item->suggestedSettingKind, u"建议"_s);
}

// Reports its outcome through researchStatus. The order matters: store the open draft, build the
// candidate, put it in the store and the editor, save the settings, and only then mark the card.
void ResearchTopic::promoteResearchToSettingCandidate(NovelSettingKind kind, const QString &label)
{
    const std::optional<ResearchItem> selected = selectedResearchItem();
    if (!selected) {
        researchStatus = u"请先选择一条资料"_s;
        return;
    }
    NovelSettingsTopic &settings = model().novelSettings();
    // The writer's typed setting stays theirs: stored before the editor
    // shows the candidate in its place.
    if (settings.hasUnsavedNovelSettingDraft())
        settings.saveNovelSettingDraft();

    // The AI summary stands in for the full material when it is not blank; the excerpt, the seed
    // text and the search for names then all work from it.
    const QString text =
        TextUnits::trimmed(selected->aiSummary).isEmpty() ? researchText(*selected) : selected->aiSummary;
    const NovelSettingItem candidate = makeResearchSettingCandidate(settings.novelSettings().items, *selected, text, kind);

    // Taken after the open draft was stored and before the store and selection change, so a failed
    // save can put the editor back exactly where the writer left it.
    const NovelSettingKind previousKind = settings.selectedNovelSettingKind();
    const std::optional<QString> previousID = settings.selectedNovelSettingID();
    const NovelSettingItem previousDraft = settings.novelSettingDraft();
    settings.novelSettings.modify([&candidate](NovelSettingsStore &store) { store.items.append(candidate); });
    settings.selectedNovelSettingKind = kind;
    settings.selectedNovelSettingID = candidate.id;
    settings.novelSettingDraft = candidate;

    // The settings first: a card marked as promoted must have its candidate on disk.
    if (!settings.saveNovelSettings()) {
        // Removes the candidate by its id instead of restoring a copy of the store, so the other
        // entries are left untouched.
        settings.novelSettings.modify([&candidate](NovelSettingsStore &store) {
            store.items.removeIf([&candidate](const NovelSettingItem &each) { return each.id == candidate.id; });
        });
        settings.selectedNovelSettingKind = previousKind;
        settings.selectedNovelSettingID = previousID;
        settings.novelSettingDraft = previousDraft;
        researchStatus = u"转候选失败：设定保存失败："_s + settings.novelSettingsSaveError;
        return;
    }

    // A copy of the card as it was selected, with only the status changed.
    ResearchItem promoted = *selected;
    promoted.status = ResearchStatus::candidate;
    // A failure here does not take the candidate back: the settings are already saved, so the
    // message tells the writer that one half succeeded.
    if (const Status saved = upsertResearchItem(promoted); !saved) {
        researchStatus = u"候选设定已保存，但资料库保存失败："_s + saved.error().message;
        return;
    }
    researchStatus = u"已按"_s + label + u"转为「"_s + rawValue(kind) + u"」候选设定"_s;
}
