/*
 * Keeps the fixed rule texts of each genre profile and joins them into one labelled block. The
 * summary takes its lines from the rule list, so an edit to a rule changes both results alike.
 */
#include "memory/GenreGuardrails.h"

// In each case two rules about the genre come first and the "去 AI 门" rule last; the summary keeps
// that order.
QStringList genreGuardrailRules(NORVELLEGenreProfile profile)
{
    // Without a default label, compilers that check enum switches can warn when a new profile has
    // no case.
    switch (profile) {
    case NORVELLEGenreProfile::neutral:
        return {QStringLiteral("Canon 门：主纲要、本书规则包、Story Bible 和章节细纲优先。"),
                QStringLiteral("钩子门：新增伏笔必须记录种子、最近提及和回收目标。"),
                QStringLiteral("去 AI 门：正文优先使用场景动作、人物压力和具体物件承载信息。")};
    case NORVELLEGenreProfile::suspenseCrime:
        return {QStringLiteral("线索门：每个谜面都要区分读者可见线索、角色误判和作者隐藏信息。"),
                QStringLiteral("因果门：侦破推进必须由证据、行动或人物选择触发。"),
                QStringLiteral("去 AI 门：避免用解释性独白替代现场细节和具体阻碍。")};
    case NORVELLEGenreProfile::scifiApocalypse:
        return {QStringLiteral("规则门：技术、灾变或异象能力必须有边界、代价和可复现条件。"),
                QStringLiteral("生存门：资源、秩序、医疗、交通和信息断裂要进入事件后果。"),
                QStringLiteral("去 AI 门：用操作、故障、补给和身体反应承载设定。")};
    case NORVELLEGenreProfile::ancientPolitics:
        return {QStringLiteral("权力门：每次选择都要关联身份、礼法、资源、声望或人情债。"),
                QStringLiteral("信息门：密信、传闻、朝堂/宗族程序要有来源和传递成本。"),
                QStringLiteral("去 AI 门：少讲格局，多写规矩怎样压到人身上。")};
    case NORVELLEGenreProfile::urbanEmotion:
        return {QStringLiteral("关系门：亲密、利益、羞耻、依赖和边界变化要落到具体行为。"),
                QStringLiteral("现实门：工作、家庭、钱、时间和空间限制要成为场景阻力。"),
                QStringLiteral("去 AI 门：避免漂亮总结，用停顿、岔话和小动作写情绪。")};
    case NORVELLEGenreProfile::fantasyAdventure:
        return {QStringLiteral("冒险门：每段探索必须带来地图、资源、敌意或规则认知的变化。"),
                QStringLiteral("能力门：魔法、神秘物和种族规则要有边界、代价和禁忌。"),
                QStringLiteral("去 AI 门：用物件、旅途痕迹和战术选择替代百科式设定。")};
    }
    // Reached only by a value that matches no case; the summary is then its heading line alone.
    return {};
}

QString genreGuardrailSummary(NORVELLEGenreProfile profile)
{
    QStringList lines{QStringLiteral("题材护栏：") + rawValue(profile)};
    for (const QString &rule : genreGuardrailRules(profile))
        lines.append(QStringLiteral("- ") + rule);
    // Breaks go only between lines: three rules make four lines and three breaks.
    return lines.join(u'\n');
}
