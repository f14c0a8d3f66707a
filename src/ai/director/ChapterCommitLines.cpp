/*
 * Turns a chapter contract, a gate report and the generated variants into the text lines of a
 * chapter commit. Contract and report are both optional: without them a function leaves out their
 * lines or puts a fixed text in their place. Most lists end in normalizedCommitLines, which caps
 * them, so the order of appending decides what survives. Missed nodes and blocking issues are
 * returned uncapped, in the form commitUnresolvedPromises takes and labels. The functions keep no
 * state and write nothing.
 */
#include "ai/director/ChapterCommitLines.h"

#include "ai/review/AIReviewRecords.h"
#include "ai/runs/AIWorkflowManifest.h"
#include "app/TextUnits.h"

using namespace Qt::StringLiterals;

namespace {

// Shared by the must-cover nodes and the forbidden zones, which are cut to this many before the
// overall cap applies.
constexpr qsizetype kFirstNodes = 8;
constexpr qsizetype kGateMemoryHints = 6;
constexpr qsizetype kLockPrefix = 12;

bool containsAny(const QString &text, std::initializer_list<QStringView> words)
{
    for (const QStringView word : words) {
        if (TextUnits::containsCaseInsensitive(text, word))
            return true;
    }
    return false;
}

} // namespace

QStringList normalizedCommitLines(const QStringList &lines)
{
    // Normalising comes before the cap, so entries it removes take up no place. The cap then drops
    // lines from the end, which makes earlier lines the more durable ones in each caller.
    QStringList kept = normalizedUniqueTexts(lines);
    if (kept.size() > kMaxCommitLines)
        kept.resize(kMaxCommitLines);
    return kept;
}

// The stored selection is trimmed before it is compared, and an ID that matches no variant falls
// back to the first one. With variants "a" and "b", " b " gives the text of b, while "c" or an
// empty selection gives that of a. Only an empty variant list gives an empty text.
QString selectedCandidateText(const AIGenerationReviewStore &review)
{
    if (review.variants.isEmpty())
        return {};
    const QString selected = TextUnits::trimmed(review.selectedVariantID);
    for (const AIGeneratedVariant &variant : review.variants) {
        if (variant.id == selected)
            return variant.text;
    }
    return review.variants.constFirst().text;
}

QString gateAcceptanceLine(const ChapterCandidateGateReport &report)
{
    return u"章节验收："_s + (report.passed ? u"通过"_s : u"未完全通过"_s) + u"；"_s + report.summary;
}

QString strandWeightLine(const StoryRuntimeStrandTarget &target)
{
    return u"线索权重："_s + storyRuntimeStrandLabel(target.strand) + u' ' + QString::number(target.weight) + u"；"_s +
           target.evidence;
}

QString chapterGateLine(const ChapterCandidateGateReport &report)
{
    return u"章节 Gate："_s + (report.passed ? u"通过"_s : u"未通过 / 待人工复核"_s);
}

// Lines go in by priority: variant titles, the verdict, the nodes, then the strand weights, which
// are therefore the first to fall to the cap.
QStringList commitFactDeltas(const OptionalContract &contract, const OptionalGateReport &report,
                             const AIGenerationReviewStore &review)
{
    QStringList lines;
    if (!review.variants.isEmpty()) {
        QStringList titles;
        for (const AIGeneratedVariant &variant : review.variants)
            titles.append(variant.title);
        lines.append(u"候选版本："_s + titles.join(u" / "_s));
    }
    if (report)
        lines.append(gateAcceptanceLine(*report));
    if (contract) {
        // first() requires a count no larger than the list, hence the min: 3 nodes give 3 lines,
        // 11 give 8.
        for (const QString &node : contract->mustCoverNodes.first(std::min(kFirstNodes, contract->mustCoverNodes.size())))
            lines.append(u"必须节点候选事实："_s + node);
        for (const StoryRuntimeStrandTarget &target : contract->strandTargets)
            lines.append(strandWeightLine(target));
    }
    return normalizedCommitLines(lines);
}

// Contract inputs are added without a limit of their own, ahead of the gate hints, so a long input
// list can push the hints past the cap.
QStringList commitMemoryDeltas(const OptionalContract &contract, const OptionalGateReport &report)
{
    QStringList lines;
    if (contract) {
        for (const QString &input : contract->memoryInputs)
            lines.append(u"待确认 Memory："_s + input);
    }
    if (report) {
        qsizetype hints = 0;
        for (const ChapterCandidateGateIssue &issue : report->issues) {
            // Counts the hints added, not the issues examined: with ten issues of which seven
            // match, the first six matches are kept wherever they stand in the list.
            if (hints >= kGateMemoryHints)
                break;
            // Only the detail is searched for these words; the category serves as a label in the
            // line.
            if (containsAny(issue.detail, {u"状态", u"关系", u"设定", u"伏笔"})) {
                lines.append(u"验收提示 Memory："_s + issue.category + u"："_s + issue.detail);
                ++hints;
            }
        }
    }
    return normalizedCommitLines(lines);
}

QStringList commitStorygraphDeltas(const OptionalContract &contract)
{
    QStringList lines;
    if (contract) {
        for (const QString &hint : contract->storygraphImpactHints)
            lines.append(u"待审 Storygraph 投影："_s + hint);
        // Carries the label and weight but not the evidence, which appears only in the lines of
        // strandWeightLine.
        for (const StoryRuntimeStrandTarget &target : contract->strandTargets)
            lines.append(u"Storygraph 线索节点："_s + storyRuntimeStrandLabel(target.strand) + u" · 权重 "_s +
                         QString::number(target.weight));
    }
    return normalizedCommitLines(lines);
}

QStringList commitMissedNodes(const OptionalGateReport &report)
{
    QStringList nodes;
    if (!report)
        return nodes;
    for (const ChapterCandidateGateIssue &issue : report->issues) {
        // Either sign is enough: the category names the chapter task, or the detail speaks of
        // something lacking or uncovered. The bare detail is returned, since the caller adds the
        // prefix.
        if (TextUnits::containsCaseInsensitive(issue.category, u"章节任务") ||
            containsAny(issue.detail, {u"缺少", u"未覆盖"}))
            nodes.append(issue.detail);
    }
    return nodes;
}

QStringList commitBlockingIssues(const OptionalGateReport &report)
{
    QStringList issues;
    if (!report)
        return issues;
    // Which issues block is decided by gateBlockingIssues alone; the report's passed flag is not
    // consulted here.
    for (const ChapterCandidateGateIssue &issue : gateBlockingIssues(*report))
        issues.append(issue.category + u"："_s + issue.detail);
    return issues;
}

// An issue can be both missed and blocking. Its detail "缺少X" then yields "未覆盖：缺少X" and
// "阻断：<category>：缺少X", two different texts. Missed nodes come first and so have precedence under
// the cap.
QStringList commitUnresolvedPromises(const QStringList &missedNodes, const QStringList &blockingIssues)
{
    QStringList lines;
    for (const QString &node : missedNodes)
        lines.append(u"未覆盖："_s + node);
    for (const QString &issue : blockingIssues)
        lines.append(u"阻断："_s + issue);
    return normalizedCommitLines(lines);
}

QStringList commitNextConstraints(const OptionalContract &contract)
{
    QStringList lines;
    if (contract) {
        for (const QString &zone : contract->forbiddenZones.first(std::min(kFirstNodes, contract->forbiddenZones.size())))
            lines.append(u"下一步仍禁写："_s + zone);
    }
    // These two reminders are added even without a contract. With the zones limited to eight, the
    // list holds at most ten lines before normalising.
    lines.append(u"接受正文后先生成 / 确认交接记录和 Memory Delta，再同步 Storygraph 投影。"_s);
    lines.append(u"Storygraph 只读展示，不作为正文、Memory 或 Story Bible 的真源。"_s);
    return normalizedCommitLines(lines);
}

QStringList commitGateChecks(const OptionalContract &contract, const OptionalGateReport &report,
                             const AIGenerationReviewStore &review, const QString &proseHash)
{
    const QString base = TextUnits::trimmed(review.baseDocumentHash);
    const QString prose = TextUnits::trimmed(proseHash);
    const QString target = contract ? TextUnits::trimmed(contract->targetFilePath) : QString();
    // A missing hash or target is passed on as an empty string, while a missing report gets a line
    // of its own, so that a gate that did not run is stated openly. Hashes are shortened to their
    // first twelve characters for display; these lines cannot serve for comparing full hashes.
    return normalizedCommitLines({
        base.isEmpty() ? QString() : u"baseDocumentHash 已锁定："_s + base.left(kLockPrefix),
        prose.isEmpty() ? QString() : u"候选 proseHash 已锁定："_s + prose.left(kLockPrefix),
        report ? chapterGateLine(*report) : u"章节 Gate：非章节正文候选或未运行"_s,
        target.isEmpty() ? QString() : u"目标正文："_s + contract->targetFilePath,
        u"接受前不写正文、不更新 Memory、不更新 Storygraph。"_s,
        u"Storygraph Delta 必须来自正文 / Memory 真源的待审投影。"_s,
    });
}

QString commitChapterSummary(const OptionalContract &contract, const OptionalGateReport &report,
                             const QString &candidateText)
{
    // A non-blank gate summary is returned alone, without label, title or excerpt. A blank one
    // falls through to the composed text, as if there were no report.
    if (report) {
        if (const QString summary = TextUnits::trimmed(report->summary); !summary.isEmpty())
            return summary;
    }
    QStringList parts;
    if (contract) {
        parts.append(TextUnits::trimmed(contract->chapterLabel));
        if (const QString title = TextUnits::trimmed(contract->chapterTitle); !title.isEmpty())
            parts.append(u"《"_s + title + u"》"_s);
    }
    // Trimming comes first so that leading blank space does not use up the 220 characters. The cut
    // counts user-perceived characters and does not split one.
    const QString excerpt = TextUnits::graphemePrefix(TextUnits::trimmed(candidateText), 220);
    parts.append(excerpt.isEmpty() ? u"候选已生成，等待作者审阅。"_s : u"候选摘录："_s + excerpt);
    // The label was added unchecked, so a blank one is removed here before it can leave a stray
    // space in the join. Label "第3章", title "雨夜" and text "他推门" give "第3章 《雨夜》 候选摘录：他推门".
    parts.removeIf([](const QString &part) { return TextUnits::isBlank(part); });
    return parts.join(u' ');
}
