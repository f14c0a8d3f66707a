/*
 * Picks from a fixed table of instructions those that fit two given texts and renders them as one
 * section of a prompt. The table becomes a list of Qt strings on first use; scoring runs over that
 * list, selection filters, sorts and cuts the scores, and the section is built from what is left.
 * Matching is a plain substring test, so both sides must be lower-cased and composed before they
 * meet: selection lowers the text, scoring composes it, and the test itself prepares the table's
 * side.
 */
#include "memory/MemorySkills.h"

#include <algorithm>

#include <QHashFunctions>

#include "app/NaturalOrder.h"

using namespace Qt::StringLiterals;

namespace {

// Holds literals only; the term lists live as long as the static table they belong to. The field
// order is not that of ProjectMemorySkill.
struct SkillRow {
    const char16_t *id;
    const char16_t *title;
    bool alwaysInclude;
    std::initializer_list<const char16_t *> triggerTerms;
    const char16_t *purpose;
    const char16_t *whenToUse;
    const char16_t *outputGuidance;
    const char16_t *constraints;
};

// The catalogue, verbatim.
const SkillRow kSkills[] = {
    {u"capture-canon-change",
     u"Capture Canon Change",
     true,
     {u"canon", u"设定", u"世界", u"制度", u"规则", u"边界", u"地点", u"组织", u"身份", u"已确认", u"已变更"},
     u"捕捉本章已经被定稿正文和交接记录支持的 canon 事实或 canon 变化。",
     u"出现世界规则、制度边界、人物身份、地点组织、时间线事实或明确设定变化时使用。",
     u"优先写入 confirmed_canon 或 changed_canon；memory_class 使用 project_canon；statement 必须是一句可追溯事实。",
     u"不能把推测、解释、资料参考或未写进正文的背景设定升格为 canon。"},
    {u"track-character-state",
     u"Track Character State",
     false,
     {u"人物", u"角色", u"状态", u"目标", u"选择", u"秘密", u"身份", u"损伤", u"恐惧", u"欲望", u"压力"},
     u"更新角色在本章结束时的稳定状态、目标、压力、秘密、损伤或选择后果。",
     u"正文中出现角色立场变化、关系选择、身体/心理损耗、目标推进、秘密暴露或身份压力时使用。",
     u"写入 character_state；memory_class 使用 character_state；memory_key 建议为 character_state:<角色名>。",
     u"只写本章结束时可继续影响后文的状态，不记录一次性情绪或纯氛围描写。"},
    {u"track-relationship-state",
     u"Track Relationship State",
     false,
     {u"关系", u"信任", u"背叛", u"误解", u"承诺", u"交易", u"保护", u"靠近", u"疏远", u"表面", u"暗流"},
     u"更新两人或多方关系的表面状态、暗流、信任变化、债务、承诺或裂痕。",
     u"本章让人物关系发生可延续的靠近、疏远、误解、交易、背叛、保护或公开状态变化时使用。",
     u"写入 relationship_state；memory_class 使用 relationship_state；memory_key 建议为 relationship:<角色A>/<角色B>。",
     u"不要把读者可感的暧昧、敌意或猜测直接写成角色已知事实，除非正文明确确认。"},
    {u"track-foreshadow-hook",
     u"Track Foreshadow Hook",
     true,
     {u"伏笔", u"钩子", u"下一章", u"线索", u"异常", u"未解", u"承诺", u"威胁", u"回收", u"后果"},
     u"记录新种下、被强化、被回收或需要下一章承接的伏笔和钩子。",
     u"出现未解问题、异常物件、关键线索、承诺、威胁、下一章必须处理的后果时使用。",
     u"写入 next_hook 和 next_constraint；memory_class 使用 foreshadow_hook；memory_key 建议为 hook:<钩子短名>。",
     u"钩子必须能在正文或交接记录中找到证据；不要为了制造悬念而新造伏笔。"},
    {u"detect-contradiction",
     u"Detect Contradiction",
     true,
     {u"冲突", u"矛盾", u"不一致", u"覆盖", u"推翻", u"排除", u"禁止", u"Story Bible", u"主纲要", u"已召回"},
     u"识别本章记忆与主纲要、Story Bible、交接记录或已召回本书记忆之间的冲突。",
     u"出现前后不一致、设定边界冲突、人物状态矛盾、旧记忆被推翻或作者需要确认的地方时使用。",
     u"operation 使用 CONFLICT；memory_class 使用 conflict；statement 写清冲突双方和证据来源。",
     u"冲突只进入候选记忆，不自动覆盖 Story Bible；无法判断时写入 exclusions 或使用 SKIP。"},
    {u"skip-weak-inference",
     u"Skip Weak Inference",
     true,
     {u"证据不足", u"推断", u"资料", u"参考", u"不确定", u"可能", u"疑似", u"外部资料", u"留空"},
     u"在证据不足、只是资料参考、只是氛围或只是模型推断时主动跳过写入。",
     u"找不到定稿正文/交接记录证据，或只能从外部资料、常识、读者猜测里推断时使用。",
     u"operation 使用 SKIP；memory_class 使用 weak_inference；statement 说明为什么不写入。",
     u"SKIP 是合格输出，不要为了填满字段而把弱推断写成 canon。"},
    {u"summarize-longform-scope",
     u"Summarize Longform Scope",
     false,
     {u"卷", u"全书", u"聚合", u"多章", u"长篇", u"章节", u"交接", u"范围"},
     u"在卷级或全书聚合时，把多章定稿交接压缩成稳定范围记忆。",
     u"处理卷、全书、聚合摘录、多章交接或长篇连续性总结时使用。",
     u"memory_class 使用 project_volume 或 project_book；memory_key 建议为 longform_<scope>:<label>。",
     u"聚合只总结已确认定稿章节，不吸收未定稿正文。"},
};

// Must equal the id in the table, since selection finds this skill by comparing ids.
const QString kSkipWeakInference = u"skip-weak-inference"_s;

// Substring test on lower-cased texts with canonically equivalent
// sequences equal: both sides in composed form.
bool occursIn(const QString &composedQuery, const QString &text)
{
    // Only `text` is prepared here. The term "Story Bible" is looked for as "story bible" and
    // would be missed in a query that kept its capitals.
    return composedQuery.contains(text.toLower().normalized(QString::NormalizationForm_C));
}

} // namespace

// Takes in the fields that operator== compares; a field added to the struct belongs here too, or
// skills that differ only in it would share a hash.
size_t qHash(const ProjectMemorySkill &s, size_t seed)
{
    return qHashMulti(seed, s.id, s.title, s.purpose, s.whenToUse, s.outputGuidance, s.constraints, s.triggerTerms,
                      s.alwaysInclude);
}

const QList<ProjectMemorySkill> &projectMemorySkillCatalog()
{
    // Built by the first caller; a static local makes other threads wait until it is ready, and
    // the returned reference stays valid afterwards.
    static const QList<ProjectMemorySkill> catalog = [] {
        QList<ProjectMemorySkill> skills;
        for (const SkillRow &row : kSkills) {
            QStringList terms;
            for (const char16_t *term : row.triggerTerms)
                terms.append(QString::fromUtf16(term));
            // Filled by position, with the terms and the flag last, so reordering the struct's
            // fields would put texts in the wrong place.
            skills.append(ProjectMemorySkill{QString::fromUtf16(row.id), QString::fromUtf16(row.title),
                                             QString::fromUtf16(row.purpose), QString::fromUtf16(row.whenToUse),
                                             QString::fromUtf16(row.outputGuidance),
                                             QString::fromUtf16(row.constraints), terms, row.alwaysInclude});
        }
        return skills;
    }();
    return catalog;
}

// Keeps catalogue order and also returns skills that score 0. A query with 伏笔 and 线索 gives
// track-foreshadow-hook 3 + 2 + 2 = 7.
QList<std::pair<ProjectMemorySkill, int>> scoreProjectMemorySkills(const QString &loweredQuery)
{
    const QString query = loweredQuery.normalized(QString::NormalizationForm_C);
    QList<std::pair<ProjectMemorySkill, int>> scored;
    for (const ProjectMemorySkill &skill : projectMemorySkillCatalog()) {
        int score = skill.alwaysInclude ? 3 : 0;
        // A term counts once however often it occurs.
        for (const QString &term : skill.triggerTerms) {
            if (occursIn(query, term))
                score += 2;
        }
        if (occursIn(query, skill.id) || occursIn(query, skill.title))
            score += 4;
        scored.append({skill, score});
    }
    return scored;
}

QList<ProjectMemorySkill> selectProjectMemorySkills(const QString &first, const QString &second, int limit)
{
    // The line feed between the texts keeps a term from matching across the seam: 设 ending one and
    // 定 starting the other do not make 设定.
    QList<std::pair<ProjectMemorySkill, int>> scored = scoreProjectMemorySkills((first + u'\n' + second).toLower());
    // Drops skills with no match; those marked alwaysInclude stay with their base of 3, so even
    // empty texts leave candidates.
    scored.removeIf([](const auto &entry) { return entry.second < 1; });
    std::stable_sort(scored.begin(), scored.end(), [](const auto &a, const auto &b) {
        if (a.second != b.second)
            return a.second > b.second;
        return NaturalOrder::less(a.first.title, b.first.title);
    });
    QList<ProjectMemorySkill> chosen;
    for (const auto &entry : std::as_const(scored)) {
        // A zero or negative limit chooses nothing.
        if (chosen.size() >= std::max(limit, 0))
            break;
        chosen.append(entry.first);
    }
    const bool hasSkip = std::any_of(chosen.cbegin(), chosen.cend(),
                                     [](const ProjectMemorySkill &skill) { return skill.id == kSkipWeakInference; });
    // A full selection is not extended, so the limit holds even when this skill was ranked out.
    if (chosen.size() < limit && !hasSkip) {
        for (const ProjectMemorySkill &skill : projectMemorySkillCatalog()) {
            if (skill.id == kSkipWeakInference)
                chosen.append(skill);
        }
    }
    return chosen;
}

// One heading and four labelled bullets without a final line feed; the caller puts the blank line
// between entries.
QString memorySkillPromptEntry(const ProjectMemorySkill &skill)
{
    return u"#### "_s + skill.title + u" (`"_s + skill.id + u"`)\n- 目的："_s + skill.purpose + u"\n- 何时使用："_s +
           skill.whenToUse + u"\n- 输出："_s + skill.outputGuidance + u"\n- 约束："_s + skill.constraints;
}

QString memorySkillControllerSection(const QString &first, const QString &second, int limit)
{
    const QList<ProjectMemorySkill> skills = selectProjectMemorySkills(first, second, limit);
    // Reached when the limit is zero or less, since the alwaysInclude skills otherwise leave at
    // least one entry.
    if (skills.isEmpty())
        return u"### Memory Skill Controller\n未选中专用记忆技能；使用基础 Memory Delta 结构化输出。"_s;
    QStringList entries;
    for (const ProjectMemorySkill &skill : skills)
        entries.append(memorySkillPromptEntry(skill));
    // The number after "Top-" is how many skills were chosen, which can be lower than the limit.
    return u"### Memory Skill Controller\n根据当前章节、Story Bible、已召回本书记忆和交接记录，优先使用以下 Top-"_s +
           QString::number(skills.size()) +
           u" 记忆技能。每条 JSON operation 应能对应其中至少一个技能；证据不足时使用 `Skip Weak Inference`。\n\n"_s +
           entries.join(u"\n\n"_s);
}
