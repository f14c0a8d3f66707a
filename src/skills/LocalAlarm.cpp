/*
 * Runs six regex rules over a text and reports each hit with its line number, matched words and
 * advice. The rules are compiled once, in table order, and paired with their table entries by
 * index. Each rule scans the text from the start, so the results are grouped by rule and a phrase
 * caught by two rules is listed twice.
 */
#include "skills/LocalAlarm.h"

#include <vector>

#include "app/IcuRegex.h"

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype kMatchesPerRule = 8;

// Line breaks before `offset`, a CR LF pair counted once.
int lineBreaksBefore(const QString &text, qsizetype from, qsizetype offset, int counted)
{
    for (qsizetype i = from; i < offset; ++i) {
        const QChar ch = text.at(i);
        if (ch == u'\n' || (ch == u'\r' && (i + 1 >= text.size() || text.at(i + 1) != u'\n')))
            ++counted;
    }
    return counted;
}

} // namespace

const QList<LocalAlarmRule> &localAlarmRules()
{
    static const QList<LocalAlarmRule> rules{
        {u"像.*平静湖面|心湖|涟漪|空气凝固|时间静止|命运齿轮|某种|复杂情绪|眼底.*闪"_s, u"低"_s, u"疑似 AI 味或套话"_s,
         u"改成具体动作、物件、制度提示或身体反应。"_s},
        {u"他知道.*必须|她知道.*必须|仿佛.*注定|一种无法言说"_s, u"低"_s, u"抽象判断偏多"_s,
         u"改成角色当下能看见、听见、触碰或选择的具体内容。"_s},
        {u"世界观|设定|背景是|规则是"_s, u"中"_s, u"可能在正文里讲设定"_s,
         u"正文优先让制度、物件、动作和冲突承载设定。"_s},
        {u"发麻|发冷|发酸|发疼|发痛|发紧|发沉|发烫|胃里一沉|胃里发冷|喉咙发紧|后颈绷紧|心跳顶耳膜|牙根发酸|指尖发凉|掌心发麻"_s,
         u"中"_s, u"疑似无效体感补丁"_s,
         u"只有在有物理来源、旧伤继承、职业后果或行动改变时保留；否则改成读数、回执、物件、流程或人物选择。"_s},
        {u"需要指出的是|值得注意的是|这并不意味着|不能简单理解为|严格来说|从某种意义上|换句话说|更准确地说|并非完全|不是为了证明|这不是答案"_s,
         u"中"_s, u"疑似元评论或防御性写法"_s,
         u"除非这是公文、会议辩论或角色自辩并改变当场关系，否则改成文件字段、对话冲突或行动后果。"_s},
        {u"事实证明|显然|毫无疑问|所有人都知道|本质上|必然|唯一|由此可见|归根结底"_s, u"中"_s, u"疑似无证据强断言"_s,
         u"给出可见证据载体：文件、记录、告知字段、证词、读数、前文事件或具体场面；没有证据就改成角色推测或删除。"_s},
    };
    return rules;
}

QList<CheckIssue> localAlarmIssues(const QString &text)
{
    // Filled in the order of localAlarmRules(), because the loop below uses the same index for the
    // expression and its rule.
    static const std::vector<IcuRegex> compiled = [] {
        std::vector<IcuRegex> all;
        for (const LocalAlarmRule &rule : localAlarmRules())
            all.emplace_back(rule.pattern);
        return all;
    }();
    QList<CheckIssue> issues;
    const QList<LocalAlarmRule> &rules = localAlarmRules();
    for (qsizetype r = 0; r < rules.size(); ++r) {
        // Position and count start over for each rule, since its matches begin again at the top of
        // the text. Carrying them over would give wrong lines.
        qsizetype scanned = 0;
        int breaks = 0;
        for (const IcuRegex::Match &match : compiled.at(size_t(r)).matches(text, kMatchesPerRule)) {
            breaks = lineBreaksBefore(text, scanned, match.start, breaks);
            scanned = match.start;
            CheckIssue issue;
            issue.level = rules.at(r).level;
            issue.title = rules.at(r).title;
            issue.line = breaks + 1;
            issue.match = text.mid(match.start, match.length);
            issue.advice = rules.at(r).advice;
            issues.append(issue);
        }
    }
    return issues;
}
