/*
 * Judges a book's sections before export and puts the judgement into words. assemblyIssues turns
 * the sections into an ordered, limited list of issues, readinessVerdict weighs that list into a
 * level, and firstNextAction picks the step to take first. Beside this, makeCompileProvenance
 * compares the included sections with the stored Binder Order, and binderOrderIssues turns its
 * counts into a notice; assemblyBriefing joins both strands in one text. No state is kept between
 * calls, but the functions are tied by text: levels and titles are compared literally, so a
 * reworded title must also change in readinessVerdict and issueNextStep.
 */
#include "manuscript/ManuscriptReadiness.h"

#include <map>

#include <QFileInfo>
#include <QHash>
#include <QSet>

#include "app/NaturalOrder.h"
#include "app/TextUnits.h"
#include "app/Uuid.h"
#include "app/VaultRelativePath.h"
#include "chapters/BinderOrder.h"
#include "chapters/ChapterRecords.h"
#include "intelligence/ProjectIntelligenceService.h"

namespace ProjectIntelligenceService {

namespace {

// Issues carry their level as this text, and the verdict, the briefing and the next action compare
// against it. The verdict counts as an advisory whatever is not exactly this level.
const QString kRiskLevel = QStringLiteral("风险");
const QString kNoticeLevel = QStringLiteral("提示");
const QString kBodyRole = QStringLiteral("正文");
constexpr qsizetype kExcludedBodiesListed = 8;
constexpr qsizetype kBriefingIssuesListed = 8;
constexpr qsizetype kPreviewLength = 12;
// The short bound is inclusive and the long one exclusive: 499 words are short and 500 are not,
// 25000 are accepted and 25001 are too long. The long notice repeats its bound as literal text, so
// the two must change together.
constexpr qint64 kShortBodyWords = 499;
constexpr qint64 kLongBodyWords = 25000;

// An issue without its id yet: a book of thousands of chapters finds far
// more issues than the list keeps, and an id is a draw from the system's
// random source. The issues kept get theirs at the end (withFreshIDs).
ManuscriptAssemblyIssue makeIssue(const QString &level, const QString &title, const QString &detail,
                                  const QString &relativePath = {})
{
    return ManuscriptAssemblyIssue{QString(), level, title, detail, relativePath};
}

// Takes the list by value, so a caller that moves its list in pays for no copy, and the ids are
// written into the list that is returned.
QList<ManuscriptAssemblyIssue> withFreshIDs(QList<ManuscriptAssemblyIssue> issues)
{
    for (ManuscriptAssemblyIssue &issue : issues)
        issue.id = newUuidString();
    return issues;
}

bool isBody(const ManuscriptAssemblySection &section)
{
    return section.role == kBodyRole;
}

bool isIncludedBody(const ManuscriptAssemblySection &section)
{
    return section.included && isBody(section);
}

// Asked both for the notice in assemblyIssues and for the level in readinessVerdict, so the two
// agree on what counts as supplementary.
bool hasSupplementaryMaterial(const ManuscriptBuildOptions &options)
{
    return options.includeOutlines || options.includeHandoffs || options.includeNotes || options.includeResearchDigest;
}

QString chapterWord(qint64 number)
{
    return QStringLiteral("第%1章").arg(number);
}

// Adds exactly one risk when no section is included, and nothing otherwise. Drafts win over
// outlines and handoffs: with 2 drafts and 3 outlines the writer reads about the 2 drafts. An
// empty section list ends in the "没有可导出的文档" branch.
void appendNoDeliverable(QList<ManuscriptAssemblyIssue> &issues, const QList<ManuscriptAssemblySection> &sections)
{
    qint64 drafts = 0;
    qint64 outlines = 0;
    qint64 handoffs = 0;
    for (const ManuscriptAssemblySection &section : sections) {
        // One included section of whatever role settles it, so the counts below matter just for a
        // book with nothing in it.
        if (section.included)
            return;
        drafts += section.role == u"候选稿" ? 1 : 0;
        outlines += section.role == u"细纲" ? 1 : 0;
        handoffs += section.role == u"交接记录" ? 1 : 0;
    }
    if (drafts >= 1)
        issues.append(
            makeIssue(kRiskLevel, QStringLiteral("只有候选稿，尚无正式正文"),
                      QStringLiteral("当前发现 %1 个候选稿；候选稿不会进入成稿。请先在提案差异中接受候选并形成"
                                     "正式正文，或调整导出选项生成内部审阅稿。")
                          .arg(drafts)));
    else if (outlines == 0 && handoffs == 0)
        issues.append(makeIssue(kRiskLevel, QStringLiteral("没有可导出的文档"),
                                QStringLiteral("当前编排清单没有纳入任何文档。请先创建正文，或调整导出选项。")));
    else
        issues.append(
            makeIssue(kRiskLevel, QStringLiteral("只有章节工程文件，尚无正式正文"),
                      QStringLiteral("当前有 %1 个细纲、%2 个交接记录，但没有纳入成稿的正文。请先生成或确认正式"
                                     "正文，或调整导出选项生成内部审阅稿。")
                          .arg(outlines)
                          .arg(handoffs)));
}

// Reports each chapter that has two or more bodies under one binderChapterKey. Excluded bodies are
// grouped too, since an old copy left out of the book is part of what the writer has to sort out.
void appendSeveralBodies(QList<ManuscriptAssemblyIssue> &issues, const QList<ManuscriptAssemblySection> &sections)
{
    // Groups in the order their first member comes in the book.
    QHash<QString, qsizetype> groupOf;
    QList<QList<qsizetype>> groups;
    for (qsizetype i = 0; i < sections.size(); ++i) {
        const ManuscriptAssemblySection &section = sections.at(i);
        // Chapter 0 takes part here, unlike in the checks for repeated numbers and gaps, which ask
        // for a number above 0.
        if (!isBody(section) || !section.chapterNumber || *section.chapterNumber < 0)
            continue;
        const QString key = binderChapterKey(section.relativePath, *section.chapterNumber);
        // The hash maps a key to an index in `groups`, and insert returns an iterator to the new
        // entry, so `found` is valid below whether the key was known or not.
        auto found = groupOf.constFind(key);
        if (found == groupOf.cend()) {
            found = groupOf.insert(key, groups.size());
            groups.append(QList<qsizetype>());
        }
        groups[*found].append(i);
    }
    for (const QList<qsizetype> &group : std::as_const(groups)) {
        if (group.size() < 2)
            continue;
        qsizetype included = 0;
        QString preferred;
        QStringList paths;
        for (const qsizetype i : group) {
            const ManuscriptAssemblySection &member = sections.at(i);
            paths.append(member.relativePath);
            // The counter moves for included members alone, because && stops before it otherwise.
            // With A excluded and B and C included, `preferred` becomes B and `included` ends at
            // 2, which makes the issue a risk; with one or none it is a notice.
            if (member.included && included++ == 0)
                preferred = member.relativePath;
        }
        // No member is in the book, so the first path of the group stands for it and the issue
        // still points at a file.
        if (preferred.isEmpty())
            preferred = paths.first();
        issues.append(makeIssue(included >= 2 ? kRiskLevel : kNoticeLevel, QStringLiteral("同一章节存在多份正式正文"),
                                QStringLiteral("同一 Binder 容器里识别到多份正式正文。导出只会纳入当前优先稿：") +
                                    preferred +
                                    QStringLiteral("；其余请确认是旧别名、备份还是需要改名的章节。全部路径：") +
                                    paths.join(QStringLiteral("；")),
                                preferred));
    }
}

void appendRepeatedAcrossVolumes(QList<ManuscriptAssemblyIssue> &issues,
                                 const QList<ManuscriptAssemblySection> &sections)
{
    // An ordered map, so the notices come out by ascending chapter number and not in hash order.
    std::map<qint64, QList<qsizetype>> byNumber;
    for (qsizetype i = 0; i < sections.size(); ++i) {
        const ManuscriptAssemblySection &section = sections.at(i);
        if (isIncludedBody(section) && section.chapterNumber && *section.chapterNumber > 0)
            byNumber[*section.chapterNumber].append(i);
    }
    for (const auto &[number, members] : byNumber) {
        if (members.size() < 2)
            continue;
        QSet<QString> folders;
        for (const qsizetype i : members)
            folders.insert(relativeFolderPath(sections.at(i).relativePath));
        // The same number twice within one folder is not a matter of volumes. Chapter 3 in two
        // folders gives one notice, pointing at the body that comes first in the book.
        if (folders.size() < 2)
            continue;
        issues.append(
            makeIssue(kNoticeLevel, QStringLiteral("跨卷重复章号"),
                      chapterWord(number) +
                          QStringLiteral("在多个 Binder 容器中出现；导出会按容器路径再按章号排序。若这是卷内重启"
                                         "编号，可以保留；若不是，请改成全书唯一编号。"),
                      sections.at(members.first()).relativePath));
    }
}

// Looks for gaps folder by folder, because numbering may restart in each volume. With 1, 2, 3 in
// one folder and 1, 2, 5 in another, chapters 3 and 4 are reported for the second; pooled numbers
// would report 4 alone and name no volume.
void appendGaps(QList<ManuscriptAssemblyIssue> &issues, const QList<ManuscriptAssemblySection> &sections)
{
    struct Folder {
        QString name;
        QString firstPath;
        QList<qint64> numbers;
    };
    QHash<QString, qsizetype> folderOf;
    QList<Folder> folders;
    for (const ManuscriptAssemblySection &section : sections) {
        if (!isIncludedBody(section) || !section.chapterNumber || *section.chapterNumber <= 0)
            continue;
        const QString folder = relativeFolderPath(section.relativePath);
        auto found = folderOf.constFind(folder);
        if (found == folderOf.cend()) {
            found = folderOf.insert(folder, folders.size());
            folders.append({folder, section.relativePath, {}});
        }
        folders[*found].numbers.append(*section.chapterNumber);
    }
    // The folders were gathered in book order; sorting them by name in natural order fixes the
    // order of the issues, which decides what survives the limit in assemblyIssues.
    std::stable_sort(folders.begin(), folders.end(),
                     [](const Folder &a, const Folder &b) { return NaturalOrder::less(a.name, b.name); });
    for (Folder &folder : folders) {
        // Sorting has to come first: std::unique drops equal neighbours only, and
        // firstMissingNumbers compares each number with the one before it.
        std::sort(folder.numbers.begin(), folder.numbers.end());
        folder.numbers.erase(std::unique(folder.numbers.begin(), folder.numbers.end()), folder.numbers.end());
        const QList<qint64> missing = firstMissingNumbers(folder.numbers, kMissingNumbersListed);
        if (missing.isEmpty())
            continue;
        QStringList named;
        for (const qint64 number : missing)
            named.append(chapterWord(number));
        // Bodies with an empty folder path get no prefix, so the text does not open with a bare
        // colon.
        const QString prefix = folder.name.isEmpty() ? QString() : folder.name + QStringLiteral("：");
        issues.append(makeIssue(kRiskLevel, QStringLiteral("章节编号存在缺口"),
                                prefix + QStringLiteral("缺少：") + named.join(QStringLiteral(" / ")) +
                                    QStringLiteral("。导出前建议确认是否故意跳章。"),
                                folder.firstPath));
    }
}

// Adds up to three notices for one body: at most one about length, then one for each missing
// companion. A body of 0 words gets no length notice. The count is put into its literal before the
// title is joined to it, so a "%1" inside a title stays as written.
void appendBodyChecks(QList<ManuscriptAssemblyIssue> &issues, const ManuscriptAssemblySection &body)
{
    if (body.wordCount >= 1 && body.wordCount <= kShortBodyWords)
        issues.append(
            makeIssue(kNoticeLevel, QStringLiteral("正文篇幅偏短"),
                      body.title + QStringLiteral(" 只有 %1 词/字，可能是样章、占位或未完成章节。").arg(body.wordCount),
                      body.relativePath));
    else if (body.wordCount > kLongBodyWords)
        issues.append(makeIssue(kNoticeLevel, QStringLiteral("正文篇幅过长"),
                                body.title + QStringLiteral(" 超过 25000 词/字，导出和审稿前建议确认是否需要拆章。"),
                                body.relativePath));
    if (!body.hasOutline)
        issues.append(makeIssue(kNoticeLevel, QStringLiteral("正文缺少配套细纲"),
                                QStringLiteral("AI 接管、章节复盘和后续修订会缺少本章结构依据。"), body.relativePath));
    if (!body.hasHandoff)
        issues.append(makeIssue(kNoticeLevel, QStringLiteral("正文缺少定稿交接"),
                                QStringLiteral("Memory Delta 和 Storygraph 投影可能无法稳定追踪本章事实变化。"),
                                body.relativePath));
}

// Empty for an issue without a path, which lets issueNextStep put it in the middle of a sentence
// without a check of its own.
QString pathLabel(const ManuscriptAssemblyIssue &issue)
{
    const QString path = TextUnits::trimmed(issue.relativePath);
    return path.isEmpty() ? QString() : QStringLiteral("（") + path + QStringLiteral("）");
}

QString formatLabel(ManuscriptExportFormat format)
{
    return rawValue(format);
}

} // namespace

// Expects ascending numbers and lists the holes between neighbours, so nothing below the first
// number is reported: 3, 4, 6 gives 5. With 1, 4, 9 and a limit of 3 the result is 2, 3, 5. The
// limit is tested in both loops, so a jump from 1 to a million costs no more than `limit` steps.
// `visited` is added to, not reset; the caller sets its start value.
QList<qint64> firstMissingNumbers(const QList<qint64> &numbers, qsizetype limit, qint64 *visited)
{
    QList<qint64> missing;
    for (qsizetype i = 1; i < numbers.size() && missing.size() < limit; ++i) {
        for (qint64 n = numbers.at(i - 1) + 1; n < numbers.at(i) && missing.size() < limit; ++n) {
            missing.append(n);
            if (visited)
                ++*visited;
        }
    }
    return missing;
}

// The order of the checks is their priority, because the list is cut at kAssemblyIssueLimit from
// the end: findings about the book come first, remarks on single bodies after them. A new check
// that must not be lost in a large book belongs before the loop over appendBodyChecks.
QList<ManuscriptAssemblyIssue> assemblyIssues(const QList<ManuscriptAssemblySection> &sections,
                                              const ManuscriptBuildOptions &options, const QStringList &unreadablePaths)
{
    QList<ManuscriptAssemblyIssue> issues;
    appendNoDeliverable(issues, sections);
    for (const QString &path : unreadablePaths) {
        // An unreadable file is judged by the role its path gives; files of other roles are passed
        // over without an issue.
        if (roleLabel(path) == kBodyRole)
            issues.append(makeIssue(
                kRiskLevel, QStringLiteral("正文无法按 UTF-8 读取"),
                QStringLiteral("这份正文不是 UTF-8 文本，不会进入成稿；请另存为 UTF-8 后再刷新成书清单。"), path));
    }
    if (hasSupplementaryMaterial(options))
        issues.append(
            makeIssue(kNoticeLevel, QStringLiteral("本次包含补充材料"),
                      QStringLiteral("成书交付通常只纳入正文；细纲、交接、设定和资料总汇更适合内部审阅版本。")));

    // Gathered in a pass of its own, since a draft can stand before its chapter's body in the
    // list.
    QSet<qint64> includedNumbers;
    for (const ManuscriptAssemblySection &section : sections) {
        if (isIncludedBody(section) && section.chapterNumber && *section.chapterNumber > 0)
            includedNumbers.insert(*section.chapterNumber);
    }
    for (const ManuscriptAssemblySection &section : sections) {
        // The draft's own `included` flag plays no part: an included draft beside an included body
        // is reported as well. The number is tested for presence before it is read.
        if (section.role == u"候选稿" && section.chapterNumber && includedNumbers.contains(*section.chapterNumber))
            issues.append(
                makeIssue(kNoticeLevel, QStringLiteral("同章存在未确认候选稿"),
                          chapterWord(*section.chapterNumber) +
                              QStringLiteral("已有正式正文会进入成稿，但仍存在候选稿。导出前建议确认提案差异是否已"
                                             "处理，避免漏用最新候选。"),
                          section.relativePath));
    }

    appendSeveralBodies(issues, sections);
    appendRepeatedAcrossVolumes(issues, sections);
    // Such a body takes no part in the checks by number above and in the gap search below, so this
    // notice is the one place where its lack of a number is told.
    for (const ManuscriptAssemblySection &section : sections) {
        if (isIncludedBody(section) && !section.chapterNumber)
            issues.append(
                makeIssue(kNoticeLevel, QStringLiteral("正文缺少章节编号"),
                          QStringLiteral("这份正文没有可识别章号，导出会按 Binder 路径排序。长项目交付前建议补上"
                                         "章节编号或明确改为序章/楔子。"),
                          section.relativePath));
    }
    appendGaps(issues, sections);
    // Beyond the limit an issue is cut off anyway: a book of thousands of
    // chapters without companions fills the list within its first chapters.
    const auto full = [&issues] { return issues.size() >= kAssemblyIssueLimit; };
    for (const ManuscriptAssemblySection &section : sections) {
        if (full())
            break;
        if (isIncludedBody(section))
            appendBodyChecks(issues, section);
    }
    qsizetype excluded = 0;
    for (const ManuscriptAssemblySection &section : sections) {
        if (full())
            break;
        // The counter advances for excluded bodies alone, thanks to the order of the && terms. The
        // first 8 are listed, and from the ninth on they pass without an issue. The section's own
        // reason becomes the detail.
        if (isBody(section) && !section.included && excluded++ < kExcludedBodiesListed)
            issues.append(makeIssue(kNoticeLevel, QStringLiteral("正文被排除"), section.reason, section.relativePath));
    }
    // Cuts the overshoot of the last body, and a list that the unguarded checks above had already
    // filled; ids are drawn after this, for the kept issues alone.
    if (issues.size() > kAssemblyIssueLimit)
        issues.resize(kAssemblyIssueLimit);
    return withFreshIDs(std::move(issues));
}

// The first case that holds decides: nothing included, then a risk, then supplementary material,
// then notices. So 2 risks and 5 notices give "需补齐" with the counts 2 and 5, whatever the options
// say.
ReadinessVerdict readinessVerdict(qint64 includedCount, const QList<ManuscriptAssemblyIssue> &issues,
                                  const ManuscriptBuildOptions &options)
{
    qint64 risks = 0;
    const ManuscriptAssemblyIssue *firstRisk = nullptr;
    for (const ManuscriptAssemblyIssue &issue : issues) {
        // Counts the risks and remembers the first in one step. The pointer leads into the
        // caller's list, which stays unchanged during the call.
        if (issue.level == kRiskLevel && risks++ == 0)
            firstRisk = &issue;
    }
    const qint64 advisories = issues.size() - risks;
    if (includedCount == 0) {
        QString summary = QStringLiteral("当前没有纳入任何可导出文档；需要先创建正文或调整导出范围。");
        // appendNoDeliverable runs first in assemblyIssues, so in a list from there its risk is
        // the first one and its title tells why the book is empty. Another title keeps the general
        // summary.
        if (firstRisk && firstRisk->title == u"只有候选稿，尚无正式正文")
            summary = QStringLiteral("已有候选稿但尚未接受为正式正文；成书导出仍阻塞。");
        else if (firstRisk && firstRisk->title == u"只有章节工程文件，尚无正式正文")
            summary = QStringLiteral("已有细纲或交接记录，但尚无正式正文；需要先生成或确认正文。");
        // A blocked book reports at least one risk, even when the list passed in holds none.
        return {QStringLiteral("阻塞"), summary, std::max<qint64>(risks, 1), advisories};
    }
    if (risks >= 1)
        return {QStringLiteral("需补齐"),
                QStringLiteral("存在 %1 项风险；导出前建议让 AI 按清单定位缺章、跳章或空稿问题。").arg(risks), risks,
                advisories};
    // Comes before the test for zero advisories, so supplementary material asks for a second look
    // even with an empty issue list.
    if (hasSupplementaryMaterial(options))
        return {
            QStringLiteral("可导出但建议复核"),
            QStringLiteral("没有阻塞风险，但本次包含细纲、交接、设定或资料等内部材料；若要交付成书，建议确认是否只导出"
                           "正文。"),
            0, advisories};
    if (advisories == 0)
        return {QStringLiteral("可导出成书"), QStringLiteral("当前编排未发现阻塞风险；可以进入导出、审阅或交付检查。"),
                0, 0};
    return {QStringLiteral("可导出但建议复核"),
            QStringLiteral("没有阻塞风险，但仍有 %1 项提示；可让 AI 逐项判断是否影响成书质量。").arg(advisories), 0,
            advisories};
}

// Finds the step by the exact title, after trimming. Titles without a branch, such as "跨卷重复章号" or
// "Binder Order 与章号顺序不同", reach the general sentence near the end, which quotes the title; a new
// kind of issue therefore works without a branch here.
QString issueNextStep(const ManuscriptAssemblyIssue &issue)
{
    const QString title = TextUnits::trimmed(issue.title);
    const QString label = pathLabel(issue);
    if (title == u"只有候选稿，尚无正式正文")
        return QStringLiteral("先在提案差异接受候选为正式正文，再刷新成书清单。");
    if (title == u"只有章节工程文件，尚无正式正文")
        return QStringLiteral("先生成或确认至少一章正式正文，再刷新成书清单。");
    if (title == u"没有可导出的文档")
        return QStringLiteral("先创建正文或调整导出范围。");
    if (title == u"同一章节存在多份正式正文")
        return QStringLiteral("先确认正式稿") + label + QStringLiteral("，把旧别名、备份或废稿移出成书路径。");
    if (title == u"章节编号存在缺口")
        return QStringLiteral("先确认缺章是否故意跳过；若不是，补齐缺章或修正章节编号") + label + QStringLiteral("。");
    if (title == u"正文缺少章节编号")
        return QStringLiteral("先补章节编号，或明确标为序章 / 楔子") + label + QStringLiteral("。");
    if (title == u"正文篇幅偏短")
        return QStringLiteral("先确认是否占位稿；若未完成，补写或从导出范围排除") + label + QStringLiteral("。");
    if (title == u"正文篇幅过长")
        return QStringLiteral("先确认是否需要拆章") + label + QStringLiteral("。");
    if (title == u"正文缺少配套细纲")
        return QStringLiteral("建议先补细纲") + label + QStringLiteral("，让后续 AI 复盘和修订有结构依据。");
    if (title == u"正文缺少定稿交接")
        return QStringLiteral("建议先确认定稿交接") + label + QStringLiteral("，再抽取 Memory Delta。");
    if (title == u"正文被排除")
        return QStringLiteral("确认被排除正文是否应进书；如需交付，调整命名、位置或导出选项") + label +
               QStringLiteral("。");
    // No label here, since assemblyIssues gives this issue no path.
    if (title == u"本次包含补充材料")
        return QStringLiteral("确认这是内部审阅稿；正式交付通常只导出正文。");
    if (title == u"同章存在未确认候选稿")
        return QStringLiteral("先接受或拒绝候选") + label + QStringLiteral("，避免漏用最新正文。");
    if (title == u"Binder Order 需校准")
        return QStringLiteral("回到 Threadboard / Outliner 锁定章节顺序，再刷新成书清单。");
    if (!title.isEmpty())
        return QStringLiteral("先处理：") + title + label + QStringLiteral("，再刷新导出前检查。");
    // Reached with a blank title alone, when there is nothing to quote.
    return QStringLiteral("先处理清单首项，再刷新导出前检查。");
}

QString assemblyBriefing(const QString &projectName, const ManuscriptBuildOptions &options, qint64 includedCount,
                         qint64 excludedCount, qint64 wordCount, const QList<ManuscriptAssemblyIssue> &issues,
                         const QString &readinessLevel, const QString &readinessSummary,
                         const ManuscriptCompileProvenance &provenance,
                         const ManuscriptExportTemplateSnapshot &templateSnapshot)
{
    qint64 risks = 0;
    for (const ManuscriptAssemblyIssue &issue : issues)
        risks += issue.level == kRiskLevel ? 1 : 0;
    // The second number on the risk line counts the whole list, risks included: 2 risks among 7
    // issues read as 2 and 7. The level, the summary and the counts of documents come from the
    // caller as they are; the first action is worked out here from the same issues and provenance.
    QStringList lines{
        QStringLiteral("成书编排清单：") + projectName,
        QStringLiteral("- 导出格式：") + formatLabel(options.format),
        QStringLiteral("- 成书模板：") +
            (templateSnapshot.isEmpty() ? QStringLiteral("当前格式不使用 PDF 模板") : templateSnapshot.summaryLine()),
        QStringLiteral("- 纳入文档：%1").arg(includedCount),
        QStringLiteral("- 排除文档：%1").arg(excludedCount),
        QStringLiteral("- 预计总量：%1 词/字").arg(wordCount),
        QStringLiteral("- 风险：%1 项风险，%2 项提示/风险").arg(risks).arg(issues.size()),
        QStringLiteral("- 成书判断：") + readinessLevel + QStringLiteral("｜") + readinessSummary,
        QStringLiteral("- 首要交付动作：") + firstNextAction(issues, readinessLevel, provenance),
        QStringLiteral("- Compile 可信度：") + provenance.binderOrderStatusLine(),
        QStringLiteral("- Threadboard / Binder / Compile：") + provenance.binderOrderExplanation(),
        QStringLiteral("- Binder Order：") + provenance.binderOrderSummary(),
        QStringLiteral("- Binder 操作：") + provenance.lastBinderOperationLine(),
        QStringLiteral("- Chapter Identity：") + provenance.chapterIdentityLine(),
        QString(),
        QStringLiteral("AI 使用规则："),
        QStringLiteral("- 这是导出前的只读编排清单，不是真源。"),
        QStringLiteral("- 如果用户问“能不能导出/成书/哪里缺”，优先引用本清单。"),
        QStringLiteral(
            "- 修复建议必须回到正文、细纲、交接记录、Memory Delta 或 Storygraph Delta；不要直接改清单来伪造完成度。"),
        QStringLiteral("- 不新增按钮需求；由右侧 AI 判断是否需要补章、补交接、刷新 Storygraph 或导出。"),
        QString(),
        QStringLiteral("主要问题："),
    };
    if (issues.isEmpty())
        lines.append(QStringLiteral("暂无明显问题。"));
    // Lists the first 8 in list order, without putting risks ahead; the count line above still
    // covers the whole list.
    for (qsizetype i = 0; i < std::min(issues.size(), kBriefingIssuesListed); ++i) {
        const ManuscriptAssemblyIssue &issue = issues.at(i);
        lines.append(QStringLiteral("- ") + issue.level + QStringLiteral("：") + issue.title +
                     (issue.relativePath.isEmpty() ? QString() : QStringLiteral(" · ") + issue.relativePath));
    }
    return lines.join(u'\n');
}

// Describes what the book was built from: the included paths, the chapter identities and how the
// Binder Order fits them. `store` may be null, which leaves the Binder Order fields at their
// defaults, apart from the numeric check and the status. `listedPaths` may be null too; then each
// distinct entry is looked up on disk.
ManuscriptCompileProvenance makeCompileProvenance(const QString &vaultRoot,
                                                  const QList<ManuscriptAssemblySection> &sections,
                                                  const QList<ChapterIdentityRecord> &identityRecords,
                                                  const BinderOrderStore *store, const QSet<QString> *listedPaths)
{
    ManuscriptCompileProvenance provenance;
    // Pointers into `sections`, good as long as that list is neither changed nor freed; they do
    // not leave this function.
    QList<const ManuscriptAssemblySection *> bodies;
    QStringList includedPaths;
    QStringList identityIDs;
    QSet<QString> seenIDs;
    for (const ManuscriptAssemblySection &section : sections) {
        if (!section.included)
            continue;
        includedPaths.append(section.relativePath);
        if (section.role == kBodyRole)
            bodies.append(&section);
        // Several sections can carry one identity, so an id is kept once, at its first place in
        // the book.
        if (const QString id = TextUnits::trimmed(section.chapterIdentityID); !id.isEmpty() && !seenIDs.contains(id)) {
            seenIDs.insert(id);
            identityIDs.append(id);
        }
    }
    provenance.includedPathCount = includedPaths.size();
    provenance.includedBodyPathCount = bodies.size();
    // The digest is taken over the full list, while the preview keeps the first 12 paths.
    provenance.includedPathDigest = fingerprint(includedPaths);
    provenance.includedPathPreview = includedPaths.mid(0, kPreviewLength);
    // Without identities the digest stays empty instead of being the fingerprint of an empty list.
    provenance.chapterIdentityDigest = identityIDs.isEmpty() ? QString() : fingerprint(identityIDs);
    provenance.chapterIdentityPreview = identityIDs.mid(0, kPreviewLength);
    // Counts the present records among those passed in, whether or not their chapter is in the
    // book; the matched count below looks at included bodies.
    for (const ChapterIdentityRecord &record : identityRecords)
        provenance.chapterIdentityCount += record.isPresent ? 1 : 0;
    for (const ManuscriptAssemblySection *body : std::as_const(bodies))
        provenance.chapterIdentityMatchedIncludedCount += body->chapterIdentityID.isEmpty() ? 0 : 1;

    const BinderOrderIndex index = store ? buildBinderOrderIndex(*store) : BinderOrderIndex();
    if (store && store->lastOperation) {
        const BinderOrderOperation &operation = *store->lastOperation;
        QStringList lines{operation.kind, operation.summary, operation.movedRelativePath, operation.targetRelativePath,
                          operation.direction};
        lines += operation.beforePreview;
        // Marks where the state before ends: without it, a path moved from the end of the first
        // preview to the start of the second would leave the fingerprinted list the same.
        lines.append(QStringLiteral("=>"));
        lines += operation.afterPreview;
        provenance.binderOrderOperationDigest = fingerprint(lines);
        provenance.binderOrderLastOperationSummary = operation.summary;
        provenance.binderOrderLastOperationAt = operation.createdAt;
    }
    if (store) {
        QStringList entryPaths;
        for (const BinderOrderEntry &entry : store->entries) {
            if (const QString path = TextUnits::trimmed(entry.relativePath); !path.isEmpty())
                entryPaths.append(path);
        }
        QStringList distinct = entryPaths;
        distinct.removeDuplicates();
        // Entries a, a, b and a blank one give 3 paths, 2 of them distinct, hence 1 duplicate. The
        // blank entry counts neither as duplicate nor as stale, yet it is part of
        // binderOrderEntryCount, which is 4.
        provenance.binderOrderDuplicateEntryCount = entryPaths.size() - distinct.size();
        // Goes over distinct paths, so a vanished file entered twice counts as one stale entry and
        // one duplicate.
        for (const QString &path : std::as_const(distinct)) {
            // A file the walk listed lies inside the vault, no link on its
            // way: a Binder Order of every chapter costs no look-up.
            if (listedPaths && listedPaths->contains(path))
                continue;
            // An entry that would lead outside the vault names no file of the book.
            const QString resolved = resolveStoredVaultPath(vaultRoot, path);
            if (resolved.isEmpty() || !QFileInfo::exists(resolved))
                ++provenance.binderOrderStaleEntryCount;
        }
        provenance.binderOrderSource = store->source;
        provenance.binderOrderUpdatedAt = store->updatedAt;
        provenance.binderOrderEntryCount = store->entries.size();
        provenance.binderOrderOperationSerial = store->operationSerial;
    }
    QList<BinderOrderedFile> numbered;
    numbered.reserve(bodies.size());
    for (const ManuscriptAssemblySection *body : std::as_const(bodies)) {
        // A body counts as matched when the index gives it a position. The bodies go into
        // `numbered` in book order, which is the order the check for number inversions looks at.
        if (binderSortPosition(body->relativePath, body->role, body->chapterNumber, index))
            ++provenance.binderOrderMatchedIncludedCount;
        numbered.append(BinderOrderedFile{body->relativePath, body->chapterNumber});
    }
    // Set just with a store: without one there is no order a body could be missing from. With 10
    // included bodies and 8 matched it is 2.
    if (store)
        provenance.binderOrderMissingIncludedCount =
            std::max<qint64>(0, provenance.includedBodyPathCount - provenance.binderOrderMatchedIncludedCount);
    const BinderNumericOrderCheck inversions = binderNumericOrderMismatches(numbered);
    provenance.binderOrderNumericMismatchCount = inversions.mismatchCount;
    provenance.binderOrderNumericMismatchSummary = inversions.summary;
    provenance.binderOrderNumericMismatchPath = inversions.path;
    // A store whose index comes out empty counts as no Binder Order. The status is chosen last,
    // because hasBinderConflicts is asked on the record filled in above.
    provenance.binderOrderActive = store && !index.isEmpty();
    provenance.binderOrderStatus = !provenance.binderOrderActive     ? QStringLiteral("未写入 Binder Order")
                                   : provenance.hasBinderConflicts() ? QStringLiteral("顺序待校准")
                                                                     : QStringLiteral("顺序已锁定");
    return provenance;
}

// Gives at most one notice. An inactive order gives none, even if the bodies stand out of numeric
// order, since no manual order exists that could be the cause.
QList<ManuscriptAssemblyIssue> binderOrderIssues(const ManuscriptCompileProvenance &provenance)
{
    const qint64 missing = provenance.binderOrderMissingIncludedCount;
    const qint64 stale = provenance.binderOrderStaleEntryCount;
    const qint64 duplicates = provenance.binderOrderDuplicateEntryCount;
    const qint64 inversions = provenance.binderOrderNumericMismatchCount;
    if (!provenance.binderOrderActive)
        return {};
    if (missing <= 0 && stale <= 0 && duplicates <= 0 && inversions < 1)
        return {};
    // After the return above at least one count is positive, so this means that chapters differ
    // from their numbers and nothing else does. That is a legitimate manual order, so title and
    // text say it does not block an export.
    const bool onlyInversions = missing <= 0 && stale <= 0 && duplicates < 1;
    QStringList parts;
    if (const QString summary = TextUnits::trimmed(provenance.binderOrderNumericMismatchSummary); !summary.isEmpty())
        parts.append(summary);
    if (const QString path = provenance.trimmedMismatchPath(); !path.isEmpty())
        parts.append(QStringLiteral("第一处差异：") + path);
    const QString firstDifference =
        parts.isEmpty() ? QString() : parts.join(QStringLiteral("；")) + QStringLiteral("。");
    // The counts are filled into the literals before firstDifference is joined on, so a "%1" in a
    // path is not taken for a placeholder.
    const QString detail =
        onlyInversions
            ? QStringLiteral("Binder Order 已锁定，且手动顺序与章号顺序不同：章号差异 %1 项。").arg(inversions) +
                  firstDifference +
                  QStringLiteral(
                      "这不是导出阻塞；Threadboard / Binder / Compile 会继续使用同一手动顺序。若这不是有意编排，"
                      "可回 Threadboard 按章号校准。")
            : QStringLiteral(
                  "Binder Order 已启用，但和本次成稿清单不完全一致：缺纳入 %1 项、陈旧 %2 项、重复 %3 项。章号差异 "
                  "%4 项。")
                      .arg(missing)
                      .arg(stale)
                      .arg(duplicates)
                      .arg(inversions) +
                  firstDifference +
                  QStringLiteral(
                      "手动顺序仍优先；Compile 会先按可匹配的 Binder Order 排序，剩余章节再按同一卷/章推导补位。导出前"
                      "建议回 Threadboard 按章号校准或重新锁定顺序（Threadboard 锁定顺序），确保看到的顺序和导出的"
                      "顺序同源。");
    // These notices do not pass through assemblyIssues, so they get their id here. value(0) gives
    // an empty path when nothing is included.
    return withFreshIDs({makeIssue(kNoticeLevel,
                                   onlyInversions ? QStringLiteral("Binder Order 与章号顺序不同")
                                                  : QStringLiteral("Binder Order 需校准"),
                                   detail, provenance.includedPathPreview.value(0))});
}

// Missing, stale or duplicate entries come before whatever the issues say, as the order of the
// book itself is in doubt. Number inversions alone do not lead there; they are named in that
// sentence only beside another count.
QString firstNextAction(const QList<ManuscriptAssemblyIssue> &issues, const QString &readinessLevel,
                        const ManuscriptCompileProvenance &provenance)
{
    const qint64 missing = provenance.binderOrderMissingIncludedCount;
    const qint64 stale = provenance.binderOrderStaleEntryCount;
    const qint64 duplicates = provenance.binderOrderDuplicateEntryCount;
    if (missing < 1 && stale < 1 && duplicates < 1) {
        const QString defaultText = QStringLiteral("可以导出正式手稿；导出只生成外部产物和收据，不修改正文真源。");
        // A risk anywhere in the list wins over notices that stand before it.
        for (const ManuscriptAssemblyIssue &issue : issues) {
            if (issue.level == kRiskLevel)
                return issueNextStep(issue);
        }
        // Matches the level "可导出但建议复核" from readinessVerdict by a part of its text. No risk is
        // left at this point, so the first issue is taken as it comes.
        if (readinessLevel.contains(u"复核"))
            return issues.isEmpty() ? defaultText : issueNextStep(issues.first());
        for (const ManuscriptAssemblyIssue &issue : issues) {
            if (issue.level == kNoticeLevel)
                return issueNextStep(issue);
        }
        return defaultText;
    }
    const QString path = provenance.trimmedMismatchPath();
    // With 1 missing, 0 stale, 2 duplicates and 3 inversions this reads "缺纳入 1、陈旧 0、重复 2、章号错位 3";
    // the first mismatch path follows when there is one.
    return QStringLiteral("先校准 Binder Order：缺纳入 %1、陈旧 %2、重复 %3、章号错位 %4")
               .arg(missing)
               .arg(stale)
               .arg(duplicates)
               .arg(provenance.binderOrderNumericMismatchCount) +
           (path.isEmpty() ? QString() : QStringLiteral("，第一处 ") + path) + QStringLiteral("，再刷新成书清单。");
}

} // namespace ProjectIntelligenceService
