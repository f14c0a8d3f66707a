/*
 * Scores a text by running a fixed table of regex rules over it, turning the distinct snippets
 * each rule finds into a capped deduction from 100. The sorted issues of that one scan feed the
 * prompt section, the issue lines and the before/after report, so they agree on counts and order.
 * Patterns are compiled once per process and looked up by their text; apart from that cache and
 * the rule table, nothing is kept between calls. The comparison scans both texts separately and
 * matches their issues by rule code.
 */
#include "skills/DeAIRadar.h"

#include <algorithm>
#include <cmath>

#include <QHash>
#include <QSet>

#include "app/Clock.h"
#include "app/IcuRegex.h"
#include "app/TextUnits.h"
#include "app/Uuid.h"

using namespace Qt::StringLiterals;

namespace {

// The compiled patterns of every rule, made once: compiled patterns are
// immutable and every scan takes matchers of its own.
const QHash<QString, const IcuRegex *> &compiledPatterns()
{
    // The initializer of a static local runs once even when several threads arrive together, so
    // the map is complete before anyone reads it and is not changed afterwards.
    static const QHash<QString, const IcuRegex *> compiled = [] {
        QHash<QString, const IcuRegex *> all;
        for (const DeAIRadarRule &rule : deAIRadarRules()) {
            for (const QString &pattern : rule.patterns) {
                // The key is the pattern text itself. A pattern used by two rules is compiled
                // once, and the test also keeps a second insert from dropping the first pointer.
                if (!all.contains(pattern))
                    all.insert(pattern, new IcuRegex(pattern)); // lives as long as the program
            }
        }
        return all;
    }();
    return compiled;
}

bool isTrimmedAway(char32_t ch)
{
    return TextUnits::isWhitespace(ch) || QChar::isPunct(ch);
}

// White space runs folded into one blank, then white space, line breaks and
// punctuation trimmed at both ends.
QString cleanedSnippet(QStringView match)
{
    // Works on code points, not UTF-16 units, so a character outside the basic plane is tested and
    // kept whole instead of as two surrogates.
    QList<char32_t> characters;
    bool inSpace = false;
    for (char32_t ch : match.toUcs4()) {
        if (TextUnits::isWhitespace(ch)) {
            if (!inSpace)
                characters.append(U' ');
            inSpace = true;
            continue;
        }
        inSpace = false;
        characters.append(ch);
    }
    // The ends close in on each other without crossing. "，看了  一眼。" becomes "看了 一眼", and a match
    // made up entirely of punctuation and white space ends with first == last, which gives an
    // empty string that the caller drops.
    qsizetype first = 0;
    qsizetype last = characters.size();
    while (first < last && isTrimmedAway(characters.at(first)))
        ++first;
    while (last > first && isTrimmedAway(characters.at(last - 1)))
        --last;
    return QString::fromUcs4(characters.constData() + first, last - first);
}

// Larger penalty first, then larger count, then label, so the order does not depend on where a
// rule stands in the table. Everything that takes the first few issues relies on this order.
bool issueLess(const DeAIIssueReport &a, const DeAIIssueReport &b)
{
    if (a.penalty != b.penalty)
        return a.penalty > b.penalty;
    if (a.count != b.count)
        return a.count > b.count;
    return a.label < b.label;
}

// Names at most the first three, so the list must already be sorted. An empty list gives an empty
// string, which the summary code replaces with a general phrase.
QString joinedLabels(const QList<DeAIIssueReport> &issues)
{
    QStringList labels;
    for (qsizetype i = 0; i < issues.size() && i < 3; ++i)
        labels.append(issues.at(i).label);
    return labels.join(u"、"_s);
}

} // namespace

// Each penalty is charged per distinct snippet and the cap limits what one rule can take. Codes
// must stay unique, because reports pair the two scans by code, and the code format_leak is also
// tested by name in makeDeAIQualityReport. Labels and advice go into user texts and prompts as
// they are.
const QList<DeAIRadarRule> &deAIRadarRules()
{
    // The raw strings use the delimiter re, so a pattern can hold parentheses and backslashes
    // unescaped. Patterns with (?m) need it for ^ and $ to match at each line instead of only at
    // the ends of the text.
    static const QList<DeAIRadarRule> rules{
        {u"meta_explanation"_s,
         u"元评论和解释腔"_s,
         7,
         28,
         {uR"re((需要指出的是|值得注意的是|这并不意味着|不能简单理解为|严格来说|从某种意义上|换句话说|更准确地说|由此可见|这意味着|这表明|这代表着|让(?:人|读者).{0,10}(?:感受到|看到|意识到)))re"_s},
         u"改成文件字段、对话冲突、动作后果或可见证据。"_s},
        {u"slogan_parallelism"_s,
         u"口号式对照句"_s,
         6,
         24,
         {uR"re((不仅仅?是|不只是|不是).{0,24}(而是|更是))re"_s,
          uR"re((既.{1,16}也.{1,16}|是.{1,16}也是.{1,16}|像.{1,16}又像.{1,16}))re"_s},
         u"保留一个更精确的判断，其余落到角色当场选择。"_s},
        {u"formula_conclusion"_s,
         u"总结升华结尾"_s,
         7,
         28,
         {uR"re((总的来说|总而言之|归根结底|说到底|可以预见|未来可期|命运齿轮|一切才刚刚开始|迈出了?重要一步|翻开了新的一页|继续书写|继续前行))re"_s,
          uR"re((标志着|象征着|彰显了|体现了|证明了|见证了).{0,18}(意义|价值|转折|变化))re"_s},
         u"结尾交给未处理任务、物件状态、回执、下一步动作或关系余波。"_s},
        {u"short_slice"_s,
         u"短句切片"_s,
         5,
         25,
         {uR"re((?m)^[^。！？\n]{1,10}[。！？]$\n[^。！？\n]{1,10}[。！？]$\n[^。！？\n]{1,10}[。！？]$)re"_s,
          uR"re((他|她).{0,8}(停住|沉默|垂眼|低头)[。！？]\s*(他|她).{0,8}(没有|只是|终于)[^。！？]{0,18}[。！？])re"_s},
         u"普通叙述用自然段承载动作、观察、误判和后果。"_s},
        {u"invalid_body_patch"_s,
         u"无效体感补丁"_s,
         5,
         30,
         {uR"re((发麻|发冷|发酸|发疼|发痛|发紧|发沉|发烫|胃里一沉|胃里发冷|喉咙发紧|后颈绷紧|心跳顶耳膜|牙根发酸|指尖发凉|掌心发麻|心头一紧|胸口发闷|头皮发麻|脊背发凉))re"_s},
         u"没有物理来源、旧伤继承或行动改变时，改成读数、回执、物件错位、流程延迟。"_s},
        {u"gaze_and_pause"_s,
         u"眼神停顿拐杖"_s,
         4,
         24,
         {uR"re((看了一眼|目光落在|把目光移开|垂下眼|抬眼|眼神[^，。！？]{0,12}|对视了一秒|停了一下|停顿|沉默了片刻|顿了顿|深吸一口气|呼出一口气))re"_s},
         u"用具体动作、打断、改字段、挡门、签字、误听或转移话题承担节奏。"_s},
        {u"abstract_emotion"_s,
         u"抽象情绪标签"_s,
         5,
         25,
         {uR"re((复杂情绪|无法言说|压抑感|破碎感|宿命感|无力感|窒息感|某种.{0,8}情绪|难以名状|心里|心底|内心深处))re"_s},
         u"删掉标签后补回人物要什么、怕什么、误判什么、当场做了什么。"_s},
        {u"stock_imagery"_s,
         u"库存意象和漂亮比喻"_s,
         4,
         24,
         {uR"re((像.*?(刀|针|潮水|深渊|困兽|牢笼|藤蔓|灰烬|裂缝|光)|悲伤淹没|恐惧攥住|绝望如潮|回忆像刀|话像针|空气凝固|时间静止|月光倾泻|阴影遮脸))re"_s},
         u"只保留来自角色职业、生活环境、关系史或当前物件的比喻。"_s},
        {u"weather_mood"_s,
         u"天气氛围替情绪"_s,
         4,
         20,
         {uR"re((雨还在下|雨越下越大|雪落满|风吹乱|夜色.{0,10}(吞没|笼罩|沉默)|太阳照常升起|连风都|连月光都|连空气都))re"_s},
         u"天气必须影响交通、物件、身体、流程或人物关系。"_s},
        {u"dialogue_tags"_s,
         u"对白标签堆叠"_s,
         4,
         20,
         {uR"re((低声道|轻声道|柔声道|软声说|哑声道|沉声道|闷声道|涩声道|冷声道|淡声道|凉凉道|轻笑道|低笑道|嗤笑道|哽咽道|颤声道|咬牙道))re"_s},
         u"多数时候用“说”和动作即可，对白要承担试探、拒绝、误听、让步或权力变化。"_s},
        {u"triad_lists"_s,
         u"过匀三连排比"_s,
         4,
         16,
         {uR"re([^。！？\n]{0,20}、[^。！？\n]{1,14}、[^。！？\n]{1,14})re"_s},
         u"拆成有先后、因果、动作结果或人物选择的句子。"_s},
        {u"format_leak"_s,
         u"正文格式残留"_s,
         8,
         32,
         {uR"re((?m)^#{1,6}\s+.+$)re"_s, uR"re((?m)^\s*[-*]\s+.+$)re"_s, uR"re((?m)^\s*\d+[.、]\s+.+$)re"_s,
          uR"re((下面是|以下是|本章将|写作要求|改写说明|作为AI))re"_s},
         u"小说正文只保留自然段、对白和场景过渡。"_s},
    };
    return rules;
}

// Snippets come out pattern by pattern, and in match order within a pattern. The seen set spans
// all the patterns passed in, so a phrase repeated in the text, or found by two patterns of one
// rule, counts once. The score therefore measures variety of hits, not raw frequency.
QStringList deAIRadarSnippets(const QString &text, const QStringList &patterns)
{
    QStringList snippets;
    QSet<QString> seen;
    const auto &compiled = compiledPatterns();
    for (const QString &pattern : patterns) {
        const IcuRegex *regex = compiled.value(pattern);
        // Patterns outside the table are compiled for this call alone, so callers may pass their
        // own. For a table pattern the cached expression is used and adHoc is ignored.
        const IcuRegex adHoc(regex ? QString() : pattern);
        const IcuRegex &expression = regex ? *regex : adHoc;
        for (const IcuRegex::Match &match : expression.matches(text)) {
            const QString snippet = cleanedSnippet(QStringView(text).mid(match.start, match.length));
            if (snippet.isEmpty() || seen.contains(snippet))
                continue;
            seen.insert(snippet);
            snippets.append(snippet);
        }
    }
    return snippets;
}

// A blank text returns the defaults, 100 with no issues. Otherwise each rule with at least one
// snippet adds one issue, and rules without hits leave no entry.
DeAIQualityScore localDeAIQualityScore(const QString &text)
{
    DeAIQualityScore result;
    if (TextUnits::isBlank(text))
        return result;
    for (const DeAIRadarRule &rule : deAIRadarRules()) {
        const QStringList snippets = deAIRadarSnippets(text, rule.patterns);
        if (snippets.isEmpty())
            continue;
        const int hits = int(snippets.size());
        // With penalty 7 and cap 28, three snippets cost 21, four cost 28 and a fifth costs
        // nothing more, though it still raises the count. The product is taken in 64 bits so that
        // a long text cannot overflow it before the cap applies.
        const int deduct = int(std::min<qint64>(qint64(rule.penalty) * hits, rule.cap));
        result.totalPenalty += deduct;
        DeAIIssueReport issue;
        issue.code = rule.code;
        issue.label = rule.label;
        issue.count = hits;
        issue.penalty = deduct;
        // Examples are the first three in the order found, while the count above covers all of
        // them.
        issue.examples = snippets.mid(0, 3);
        issue.advice = rule.advice;
        result.issues.append(issue);
    }
    std::stable_sort(result.issues.begin(), result.issues.end(), issueLess);
    // The caps together come to 296, so the total can pass 100. The score stops at 0 while
    // totalPenalty keeps the full sum.
    result.score = std::max(0, 100 - result.totalPenalty);
    return result;
}

QString deAIIssueLine(const DeAIIssueReport &issue)
{
    QString line = u"- "_s + issue.label + u"："_s + QString::number(issue.count) + u" 处。"_s + issue.advice;
    if (!issue.examples.isEmpty())
        line += u" 例："_s + issue.examples.join(u" / "_s);
    return line;
}

QString localDeAIRadarText(const QString &text)
{
    const DeAIQualityScore scanned = localDeAIQualityScore(text);
    if (scanned.issues.isEmpty())
        return u"本地去 AI 雷达：当前文本没有扫出明显高频模板痕迹；仍需检查角色声口、场面压力、体量和结尾是否自然。"_s;
    QStringList lines;
    // Shows only the five heaviest issues to keep the prompt short; the score still reflects every
    // rule that hit.
    for (qsizetype i = 0; i < scanned.issues.size() && i < 5; ++i)
        lines.append(deAIIssueLine(scanned.issues.at(i)));
    return u"本地去 AI 雷达评分："_s + QString::number(scanned.score) +
           u"/100。先处理扣分最重的问题，不要无差别洗稿。\n"_s + lines.join(u'\n');
}

QString appendLocalDeAIRadar(const QString &prompt, const QString &text)
{
    const QString trimmed = TextUnits::trimmed(prompt);
    if (trimmed.contains(u"本地去 AI 雷达评分"))
        return trimmed;
    return trimmed + u"\n\n## Norvelle 本地去 AI 质量雷达\n\n"_s + localDeAIRadarText(text);
}

// Decides from the action's name and the two texts. Exclusions are tested before the rewrite
// words, and the order matters: "回滚上次改写" contains "改写" but must not get a report.
bool shouldAttachDeAIQualityReport(const QString &action, const QString &before, const QString &after)
{
    // The lowered copy serves the English words, so "Rewrite" and "rewrite" are alike. The Chinese
    // lists are tested against the original, where the "AI" in them must be in capitals.
    const QString lower = action.toLower();
    if (lower.contains(u"memory delta"))
        return false;
    for (const QString &excluded :
         {u"记忆增量"_s, u"快照恢复"_s, u"备份恢复"_s, u"回滚上次"_s, u"历史恢复"_s, u"从记录恢复"_s}) {
        if (action.contains(excluded))
            return false;
    }
    if (TextUnits::isBlank(before) || TextUnits::isBlank(after))
        return false;
    for (const QString &rewrite : {u"去 AI"_s, u"去AI"_s, u"改写"_s, u"总管"_s, u"AI 选区"_s}) {
        if (action.contains(rewrite))
            return true;
    }
    if (lower.contains(u"humanize") || lower.contains(u"rewrite"))
        return true;
    return lower.contains(u"proposal");
}

// Scans both texts with the same rules and sorts the outcome into what improved and what remains.
// A rule that hits only in the new text appears among the remaining issues, never among the fixed
// ones.
DeAIQualityReport makeDeAIQualityReport(const QString &before, const QString &after)
{
    const DeAIQualityScore beforeScan = localDeAIQualityScore(before);
    const DeAIQualityScore afterScan = localDeAIQualityScore(after);
    QHash<QString, DeAIIssueReport> afterByCode;
    for (const DeAIIssueReport &issue : afterScan.issues)
        afterByCode.insert(issue.code, issue);

    QList<DeAIIssueReport> fixed;
    for (const DeAIIssueReport &issue : beforeScan.issues) {
        DeAIIssueReport entry;
        entry.code = issue.code;
        entry.label = issue.label;
        // Examples come from the old text, since they show what was removed.
        entry.examples = issue.examples;
        entry.advice = issue.advice;
        if (const auto found = afterByCode.constFind(issue.code); found != afterByCode.cend()) {
            // A rule counts as improved when either number fell. With penalty 7 and cap 28, going
            // from five snippets to four leaves the penalty at 28 but lowers the count, so the
            // entry is kept with count 1 and penalty 0.
            if (found->count >= issue.count && found->penalty >= issue.penalty)
                continue;
            entry.count = std::max(0, issue.count - found->count);
            entry.penalty = std::max(0, issue.penalty - found->penalty);
        } else {
            entry.count = issue.count;
            entry.penalty = issue.penalty;
        }
        if (entry.count > 0 || entry.penalty > 0)
            fixed.append(entry);
    }
    // The entries now hold differences, so the order inherited from the first scan no longer
    // applies. It must be restored before joinedLabels and mid take the leading ones.
    std::stable_sort(fixed.begin(), fixed.end(), issueLess);

    DeAIQualityReport report;
    report.beforeScore = beforeScan.score;
    report.afterScore = afterScan.score;
    report.delta = afterScan.score - beforeScan.score;
    const QString fixedLabels = joinedLabels(fixed);
    const QString remainingLabels = joinedLabels(afterScan.issues);
    const QString scores = QString::number(report.beforeScore) + u" -> "_s + QString::number(report.afterScore);
    // The delta is a whole number, so the three branches are better, worse and equal. Equal can
    // also mean that both scores stopped at 0 while the penalties behind them differ.
    if (report.delta >= 1) {
        report.summary = u"去 AI 本地评分 "_s + scores + u"，主要压掉了 "_s +
                         (fixedLabels.isEmpty() ? u"高频模板痕迹"_s : fixedLabels) + u"。"_s;
        if (!remainingLabels.isEmpty())
            report.summary += u" 仍需留意 "_s + remainingLabels + u"。"_s;
    } else if (report.delta < 0) {
        report.summary = u"去 AI 本地评分 "_s + scores + u"，候选可能引入了 "_s +
                         (remainingLabels.isEmpty() ? u"新的模板痕迹"_s : remainingLabels) + u"，接受前建议复核。"_s;
    } else {
        report.summary = u"去 AI 本地评分保持 "_s + QString::number(report.afterScore) +
                         u"，没有明显恶化；仍需人工看 "_s +
                         (remainingLabels.isEmpty() ? u"角色声口、体量和场面压力"_s : remainingLabels) + u"。"_s;
    }

    // Counts graphemes, so a combined character or emoji is one unit, and trims first so that
    // blank margins do not affect the comparison.
    const qsizetype beforeLength = TextUnits::graphemeCount(TextUnits::trimmed(before));
    const qsizetype afterLength = TextUnits::graphemeCount(TextUnits::trimmed(after));
    // An old length of 101 gives 72.72, floored to 72: a new text of 71 gets the note and one of
    // 72 does not. An empty old text counts as 1, which floors to 0, so the note cannot appear.
    if (afterLength < qsizetype(std::floor(double(std::max<qsizetype>(beforeLength, 1)) * 0.72)))
        report.riskNotes.append(u"候选字数明显变短，检查是否把完整章节压成短样章。"_s);
    if (std::any_of(afterScan.issues.cbegin(), afterScan.issues.cend(),
                    [](const DeAIIssueReport &issue) { return issue.code == u"format_leak" && issue.count > 0; }))
        report.riskNotes.append(u"候选里仍有疑似提示词、标题或说明格式残留。"_s);
    if (report.delta < 0)
        report.riskNotes.append(u"本地雷达分数下降，优先看新增高频问题。"_s);

    report.topIssuesBefore = beforeScan.issues.mid(0, 5);
    report.fixedIssues = fixed.mid(0, 5);
    report.remainingIssues = afterScan.issues.mid(0, 5);
    report.checkedAt = displayTimestampNow();
    return report;
}

// Rejects blank sides because a blank text scores 100, and comparing against it would report a
// large gain or loss that means nothing.
std::optional<DeAIQualityReport> deAIQualityReportIfComparable(const QString &before, const QString &after)
{
    const QString trimmedBefore = TextUnits::trimmed(before);
    const QString trimmedAfter = TextUnits::trimmed(after);
    if (trimmedBefore.isEmpty() || trimmedAfter.isEmpty())
        return std::nullopt;
    return makeDeAIQualityReport(trimmedBefore, trimmedAfter);
}

QString deAIScoreChange(const DeAIQualityReport &report)
{
    // The plus sign is added by hand for zero and above; a negative number already carries its
    // minus.
    return QString::number(report.beforeScore) + QStringLiteral("->") + QString::number(report.afterScore) +
           QStringLiteral("（") + (report.delta >= 0 ? QStringLiteral("+") : QString()) + QString::number(report.delta) +
           QStringLiteral("）");
}
