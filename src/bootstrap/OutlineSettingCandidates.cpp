/*
 * Runs a fixed table of keyword rows over the outline and turns the rows that found something into
 * Story Bible items. Both merges load a store, let addOutlineSettingCandidates append what is
 * lacking, and write the file only if something was added. One works from a vault folder alone;
 * the other can start from the store the topic holds in memory and publishes the merged store to
 * it after the write has succeeded. An item is recognized on later runs by its kind, title and
 * links, not by its id.
 */
#include "bootstrap/OutlineSettingCandidates.h"

#include <algorithm>

#include <QFileInfo>

#include "app/AppModel.h"
#include "app/Clock.h"
#include "app/Hashing.h"
#include "app/JsonStore.h"
#include "app/TextUnits.h"
#include "app/Uuid.h"
#include "bootstrap/OutlineExtraction.h"
#include "settings/NovelSettingsTopic.h"
#include "settings/StoryBibleTrust.h"
#include "vault/StoryBibleFileStore.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// One fixed candidate. The title is also part of its identity in cameFromOutline: after a change
// of title, items made under the old one no longer match and the candidate is added again beside
// them.
struct CandidateRow {
    NovelSettingKind kind;
    QString title;
    QStringList keywords;
    QString advice;
};

const QList<CandidateRow> &candidateRows()
{
    using enum NovelSettingKind;
    // There are two rows per kind, so the kind alone does not identify a candidate. Keywords may
    // repeat between rows: "阵营" stands in three of them, and one outline line can therefore end up
    // in several excerpts. The order here is the order in which new items are appended.
    static const QList<CandidateRow> rows{
        {characters,
         u"主纲要人物候选"_s,
         {u"人物"_s, u"角色"_s, u"主角"_s, u"配角"_s, u"身份"_s, u"目标"_s, u"恐惧"_s, u"动机"_s},
         u"优先拆成人物卡：身份、目标、软肋、动作习惯、压力反应。"_s},
        {characters,
         u"角色弧线与代价候选"_s,
         {u"欲望"_s, u"软肋"_s, u"代价"_s, u"关系变化"_s, u"私人失败"_s, u"不胜利"_s, u"人物状态"_s},
         u"适合拆成角色弧线、代价节点和阶段性状态。"_s},
        {relationships,
         u"主纲要关系候选"_s,
         {u"关系"_s, u"人物关系"_s, u"关系线"_s, u"阵营"_s, u"同盟"_s, u"敌对"_s, u"背叛"_s, u"信任"_s, u"亲属"_s,
          u"师徒"_s, u"张力"_s, u"冲突"_s},
         u"适合拆成人与人、人与组织、组织与组织之间的关系卡。"_s},
        {relationships,
         u"阵营与定义权候选"_s,
         {u"阵营"_s, u"定义"_s, u"谁还算人"_s, u"组织线"_s, u"权力"_s, u"对抗"_s, u"归类"_s},
         u"适合拆成阵营边界、定义权冲突和组织层关系。"_s},
        {foreshadows,
         u"主纲要关键埋点候选"_s,
         {u"伏笔"_s, u"埋点"_s, u"锚点"_s, u"回收"_s, u"钩子"_s, u"暗线"_s, u"线索"_s},
         u"适合拆成埋点、回收位置和延迟兑现说明。"_s},
        {foreshadows,
         u"关键物件回收候选"_s,
         {u"物件"_s, u"回收"_s, u"遗物"_s, u"杯子"_s, u"药盒"_s, u"钢笔"_s, u"旧笔记本"_s},
         u"适合拆成物件线索、遗物线索和回收动作。"_s},
        {mainArcs,
         u"主纲要主线任务候选"_s,
         {u"主线"_s, u"任务"_s, u"目标"_s, u"冲突"_s, u"命题"_s, u"阶段"_s},
         u"适合拆成卷级主线、阶段目标和不可逆推进。"_s},
        {mainArcs,
         u"终局兑现候选"_s,
         {u"完结必须兑现"_s, u"有限成果"_s, u"本轮归类未完成"_s, u"今天疼"_s, u"终局"_s, u"结局"_s},
         u"适合拆成结局承诺、不能违背的收束条件和最后状态。"_s},
        {subArcs,
         u"主纲要支线任务候选"_s,
         {u"支线"_s, u"副线"_s, u"人物线"_s, u"关系线"_s, u"暗线"_s, u"家庭线"_s, u"组织线"_s},
         u"适合拆成支线、家庭线、关系线和组织线。"_s},
        {subArcs,
         u"章节节奏与爆破点候选"_s,
         {u"爆破点"_s, u"沉默画面"_s, u"每3-4章"_s, u"场面钉子"_s, u"争夺物"_s, u"不可逆改变"_s},
         u"适合拆成章节执行时必须回看的节奏规则。"_s},
        {timeline,
         u"主纲要时间线候选"_s,
         {u"时间"_s, u"年代"_s, u"历史"_s, u"纪年"_s, u"时间线"_s, u"过去"_s, u"现在"_s, u"未来"_s},
         u"适合拆成历史节点、卷级时间推进和长期回收窗口。"_s},
        {timeline,
         u"阶段推进与复核窗口候选"_s,
         {u"复核窗口"_s, u"三十年后"_s, u"阶段"_s, u"卷末接口"_s, u"下一次"_s, u"长期压力"_s},
         u"适合拆成复核窗口、时间炸弹和远期约束。"_s},
        {world,
         u"主纲要地点组织候选"_s,
         {u"地点"_s, u"组织"_s, u"阵营"_s, u"城市"_s, u"机构"_s, u"制度"_s, u"地理"_s, u"世界"_s, u"规则"_s},
         u"适合拆成功能区、组织、制度机构和地理锚点。"_s},
        {world,
         u"制度流程压力候选"_s,
         {u"流程"_s, u"制度"_s, u"编号"_s, u"预约"_s, u"联系人"_s, u"回执"_s, u"名单"_s, u"治疗中心"_s, u"稳定服务"_s,
          u"健康评分"_s},
         u"适合拆成流程压力、公共系统反馈、关系变化和制度化恐怖。"_s},
    };
    return rows;
}

// An item some earlier engineering run took from a master outline.
bool cameFromOutline(const NovelSettingItem &item, const OutlineSettingCandidate &candidate)
{
    // The link test is a case-sensitive substring search. "主纲" is also the start of "主纲要", so a
    // path with either word counts. An item of the same kind and title without such a link is not
    // taken for an outline item and does not hold the candidate back.
    return item.kind == candidate.kind && item.title == candidate.title &&
           (item.links.contains(u"主纲"_s) || item.links.contains(u"Synopsis"_s));
}

// Makes a fresh id and time stamp on each call, so two runs give different items for the same
// candidate. Callers have to check for an existing one first.
NovelSettingItem candidateItem(const OutlineSettingCandidate &candidate, const QString &links)
{
    NovelSettingItem item;
    item.id = newUpperUuidString();
    item.kind = candidate.kind;
    item.title = candidate.title;
    item.subtitle = candidate.subtitle;
    item.status = u"待确认"_s;
    item.links = links;
    // excerptOrEmpty has already cut to this limit, so the cut changes nothing for its excerpts;
    // it keeps the bound for a candidate filled in some other way.
    item.summary = TextUnits::graphemePrefix(candidate.excerpt, kOutlineExcerptLimit);
    item.notes = QString::fromUtf16(kOutlineCandidateNotesStart) + candidate.advice;
    item.updatedAt = displayTimestampNow();
    return item;
}

} // namespace

QList<OutlineSettingCandidate> outlineSettingCandidates(const PreparedOutline &outline)
{
    QList<OutlineSettingCandidate> candidates;
    // Rows without a match stay in the list with an empty excerpt, so its length and order do not
    // depend on the outline. Leaving them out is the merge's task.
    for (const CandidateRow &row : candidateRows())
        candidates.append({row.kind, row.title, outline.excerptOrEmpty(row.keywords),
                           QString::fromUtf16(kOutlineCandidateSubtitle), row.advice});
    return candidates;
}

QList<OutlineSettingCandidate> outlineSettingCandidates(const QString &outline)
{
    // One prepared outline serves all the rows, so the text is split once and not once per row.
    return outlineSettingCandidates(PreparedOutline(outline));
}

namespace {

// The candidates with an excerpt that `store` lacks, added to it; how many.
qsizetype addOutlineSettingCandidates(NovelSettingsStore &store, const QString &outline, const QString &links)
{
    qsizetype added = 0;
    for (const OutlineSettingCandidate &candidate : outlineSettingCandidates(outline)) {
        if (candidate.excerpt.isEmpty())
            continue;
        // Looks through the store as it grows, so items appended earlier in this loop are compared
        // too. Running the merge again on a store that already holds the outline items adds
        // nothing.
        if (std::any_of(store.items.cbegin(), store.items.cend(),
                        [&candidate](const NovelSettingItem &item) { return cameFromOutline(item, candidate); }))
            continue;
        store.items.append(candidateItem(candidate, links));
        ++added;
    }
    return added;
}

QString outlineLinks(const QString &mainOutlineRelativePath)
{
    return mainOutlineRelativePath.isEmpty() ? u"Synopsis"_s : mainOutlineRelativePath;
}

} // namespace

Result<qsizetype> mergeOutlineSettingCandidatesIn(const QString &root, const QString &mainOutlineRelativePath,
                                                  const QString &outline)
{
    const StoryBibleFileStore files{ProjectVaultPaths(root)};
    NovelSettingsStore store;
    // A missing file and one that does not load both leave `store` at its default, and the
    // candidates are merged into that.
    if (files.novelSettingsFileExists()) {
        if (StoreRead<NovelSettingsStore> read = readJsonStore<NovelSettingsStore>(files.paths().novelSettingsFile());
            read.loaded())
            store = std::move(read.value);
    }
    const qsizetype added = addOutlineSettingCandidates(store, outline, outlineLinks(mainOutlineRelativePath));
    // Returning before the write leaves the file untouched, also when it exists but could not be
    // loaded.
    if (added == 0)
        return added;
    if (const Result<JsonWriteOutcome> written = files.writeNovelSettingsStore(store); !written)
        return failure(written.error());
    return added;
}

Result<qsizetype> mergeOutlineSettingCandidates(NovelSettingsTopic &settings, const QString &outline)
{
    const VaultTopic &vault = settings.model().vault();
    const StoryBibleFileStore files{ProjectVaultPaths(vault.projectRoot())};
    const QString path = files.paths().novelSettingsFile();

    // The store as the Story Bible last read or wrote it, while the file has
    // not changed since (then decoding it again gives the same); else read.
    // A store that does not read or decode counts as empty here; the one
    // writer sets the file aside before it writes the merged store.
    NovelSettingsStore store;
    // The store in memory is used only with a recorded signature that equals the file's present
    // fingerprint. Otherwise a change made to the file by something else would be overwritten with
    // older data.
    if (!settings.novelSettingsLoadSignature.isEmpty() &&
        Hashing::fileSetFingerprint({path}) == settings.novelSettingsLoadSignature) {
        // Works on its own copy, so the topic keeps its old store if the write below fails.
        store = settings.novelSettings();
    } else if (files.novelSettingsFileExists()) {
        if (StoreRead<NovelSettingsStore> read = readJsonStore<NovelSettingsStore>(path); read.loaded())
            store = std::move(read.value);
    }

    const qsizetype added = addOutlineSettingCandidates(store, outline, outlineLinks(vault.mainOutlineRelativePath()));
    if (added == 0)
        return added;

    const Result<JsonWriteOutcome> written = files.writeNovelSettingsStore(store);
    if (!written)
        return failure(written.error());
    // Published only after the write, so the topic does not show items the file lacks. `added` was
    // counted before and stays valid after the move.
    settings.novelSettings = std::move(store); // moves referenceCompletionDataRevision on by one
    // Taken again because the write changed the file. With the old signature the next merge would
    // treat the file as changed elsewhere and read it again.
    settings.novelSettingsLoadSignature = Hashing::fileSetFingerprint({path});
    QString status = u"已从主纲要抽取 %1 条设定候选"_s.arg(added);
    // Filled when the write had to set an unreadable file aside; the status then names the copy by
    // its file name, without the folder.
    if (!written->keptUnreadableCopy.isEmpty())
        status += u"；原设定文件无法读取，已另存为 "_s + QFileInfo(written->keptUnreadableCopy).fileName();
    settings.novelSettingsStatus = status;
    return added;
}
