/*
 * Turns a judged manifest and the freshness of the last export into the short texts a user sees:
 * status lines, the issue most worth showing and the one next action. The action is picked by a
 * chain of tests in which the first match wins, so their order is the priority. It draws its
 * detail from the issue line, which in turn ends with a next step looked up by the issue's title.
 * Everything is computed from the arguments, with no shared state beyond a constant table. Levels,
 * roles and statuses are matched as literal text.
 */
#include "manuscript/ManuscriptHints.h"

#include <QStringList>

namespace {

// Fills the hint by position, so the argument order must follow the field order of
// `ManuscriptDeliveryActionHint`. The two flags at the end are both bool, and swapping them would
// compile unnoticed.
ManuscriptDeliveryActionHint hint(const QString &status, const QString &title, const QString &detail,
                                  const QString &action, const QString &image, bool blocking, bool warning)
{
    return {status, title, detail, action, image, blocking, warning};
}

QString binderOrderDetail(const ManuscriptCompileProvenance &p)
{
    QString text = QStringLiteral("Binder Order 缺纳入 %1、陈旧 %2、重复 %3、章号错位 %4。")
                       .arg(p.binderOrderMissingIncludedCount)
                       .arg(p.binderOrderStaleEntryCount)
                       .arg(p.binderOrderDuplicateEntryCount)
                       .arg(p.binderOrderNumericMismatchCount);
    // Paths are appended after the numbers are filled in and do not go through `arg`, so a file
    // name containing "%1" stays as it is.
    const QString mismatch = p.binderOrderNumericMismatchPath.trimmed();
    if (!mismatch.isEmpty())
        text += QStringLiteral("第一处差异：") + mismatch + QStringLiteral("。");
    if (!p.includedPathPreview.isEmpty())
        text += QStringLiteral("首项：") + p.includedPathPreview.first() + QStringLiteral("。");
    return text + QStringLiteral("手动顺序仍优先；回到 Threadboard / Outliner 按章号校准或重新锁定章节顺序，Compile 会按同一份 "
                                 "Binder Order 导出。");
}

} // namespace

qint64 isolatedCandidateSectionCount(const ManuscriptAssemblyManifest &manifest)
{
    qint64 count = 0;
    // The comparison adds 0 or 1. A candidate that was included is not isolated and is left out of
    // the count.
    for (const ManuscriptAssemblySection &section : manifest.sections)
        count += section.role == QStringLiteral("候选稿") && !section.included;
    return count;
}

qint64 includedBodySectionCount(const ManuscriptAssemblyManifest &manifest)
{
    qint64 count = 0;
    // Counts included body sections alone, so it can be lower than `includedCount` when
    // supplements are in the book: 10 chapters and 2 notes give 10 here.
    for (const ManuscriptAssemblySection &section : manifest.sections)
        count += section.role == QStringLiteral("正文") && section.included;
    return count;
}

QString manuscriptReceiptPart(const ManuscriptDeliveryFreshness &freshness)
{
    // The "无收据" status gets a phrase of its own; other statuses are put after the word, as in "收据
    // 需重导".
    return freshness.status == QStringLiteral("无收据") ? QStringLiteral("暂无导出收据")
                                                       : QStringLiteral("收据 ") + freshness.status;
}

QString manuscriptAssemblySummaryLine(const ManuscriptAssemblyManifest &manifest)
{
    // Included, excluded and issue counts are the manifest's stored totals, while the isolated
    // candidates are counted from its sections at each call.
    QString line = QStringLiteral("进书 %1 / 排除 %2 / 候选隔离 %3 / 风险 %4 / 提示 %5")
                       .arg(manifest.includedCount)
                       .arg(manifest.excludedCount)
                       .arg(isolatedCandidateSectionCount(manifest))
                       .arg(manifest.blockingIssueCount)
                       .arg(manifest.advisoryIssueCount);
    // The template part is left out when no template was recorded, so the number of parts in the
    // line varies.
    if (!manifest.templateSnapshot.isEmpty())
        line += QStringLiteral(" / 模板 ") + manifest.templateSnapshot.summaryLine();
    return line + QStringLiteral(" / ") + manifest.compileProvenance.binderOrderStatusLine();
}

QString manuscriptReadinessSummaryLine(const ManuscriptAssemblyManifest &manifest,
                                       const ManuscriptDeliveryFreshness &freshness)
{
    // Unlike the assembly line this one starts with the body count and shows the receipt's state
    // in place of the issue counts.
    QString line = QStringLiteral("正式正文 %1 · 进书 %2 · 排除 %3 · 候选隔离 %4 · ")
                       .arg(includedBodySectionCount(manifest))
                       .arg(manifest.includedCount)
                       .arg(manifest.excludedCount)
                       .arg(isolatedCandidateSectionCount(manifest));
    line += manuscriptReceiptPart(freshness);
    if (!manifest.templateSnapshot.isEmpty())
        line += QStringLiteral(" · 模板 ") + manifest.templateSnapshot.summaryLine();
    return line + QStringLiteral(" · ") + manifest.compileProvenance.binderOrderStatusLine();
}

std::optional<QString> manuscriptIssueLine(const ManuscriptAssemblyManifest &manifest, const QString &level)
{
    // No value means that there are no issues at all, which lets callers supply their own fallback
    // text.
    if (manifest.issues.isEmpty())
        return std::nullopt;
    // Starts from the first issue, so when none has the wanted level that one is shown instead:
    // asking for "风险" with nothing but "提示" issues gives the first "提示".
    const ManuscriptAssemblyIssue *issue = &manifest.issues.first();
    for (const ManuscriptAssemblyIssue &candidate : manifest.issues) {
        if (candidate.level == level) {
            issue = &candidate;
            break;
        }
    }
    const QString head = issue->title.trimmed();
    const QString detail = issue->detail.trimmed();
    const QString path = issue->relativePath.trimmed();
    QStringList parts;
    // The path qualifies the title, so it is dropped when the title is blank. A blank detail is
    // still added here and is filtered out below.
    if (!head.isEmpty())
        parts << (path.isEmpty() ? head : head + QStringLiteral(" · ") + path) << detail;
    else
        parts << detail;
    // The next step has text for unknown titles too, so the joined line is not empty even if title
    // and detail are blank.
    parts << manuscriptIssueNextStep(*issue);
    QStringList kept;
    for (const QString &part : std::as_const(parts)) {
        if (!part.trimmed().isEmpty())
            kept << part.trimmed();
    }
    return kept.join(QStringLiteral("；"));
}

QString manuscriptIssueNextStep(const ManuscriptAssemblyIssue &issue)
{
    // Keyed by the exact issue title: rewording a title where issues are made, without changing it
    // here, sends that issue to the general step at the end. The static table holds plain
    // literals, and a QString is built just for the matching step.
    static const std::pair<const char16_t *, const char16_t *> steps[] = {
        {u"只有候选稿，尚无正式正文", u"下一步：先在提案差异接受候选为正式正文，再刷新成书清单。"},
        {u"只有章节工程文件，尚无正式正文", u"下一步：先生成或确认至少一章正式正文。"},
        {u"没有可导出的文档", u"下一步：创建正文或调整导出范围。"},
        {u"同一章节存在多份正式正文", u"下一步：确认哪一份是正式稿，把旧别名、备份或废稿移出成书路径。"},
        {u"章节编号存在缺口", u"下一步：确认是否故意跳章；若不是，补齐缺章或修正章节编号。"},
        {u"正文缺少章节编号", u"下一步：补章节编号，或明确标为序章 / 楔子。"},
        {u"正文篇幅偏短", u"下一步：确认是否占位稿；若未完成，先补写或从导出范围排除。"},
        {u"正文篇幅过长", u"下一步：确认是否需要拆章，避免导出和审稿阶段失控。"},
        {u"正文缺少配套细纲", u"下一步：补细纲，保证 AI 复盘和后续修订有结构依据。"},
        {u"正文缺少定稿交接", u"下一步：确认定稿交接，再抽取 Memory Delta。"},
        {u"正文被排除", u"下一步：确认它确实不该进书；如果要交付，请调整命名、位置或导出选项。"},
        {u"本次包含补充材料", u"下一步：确认这是内部审阅稿；正式交付通常只导出正文。"},
        {u"同章存在未确认候选稿", u"下一步：先接受或拒绝候选，避免漏用最新正文。"},
        {u"Binder Order 需校准", u"下一步：回到 Threadboard / Outliner 锁定章节顺序。"},
    };
    const QString title = issue.title.trimmed();
    for (const auto &[name, step] : steps) {
        if (title == QStringView(name))
            return QString::fromUtf16(step);
    }
    return QStringLiteral("下一步：先处理这条清单项，再刷新导出前检查。");
}

ManuscriptDeliveryActionHint manuscriptDeliveryActionHint(const ManuscriptAssemblyManifest &manifest,
                                                          const ManuscriptDeliveryFreshness &freshness,
                                                          bool pdfTemplateDiffers)
{
    const QString check = QStringLiteral("检查");
    const QString exportTitle = QStringLiteral("导出");
    const QString inspect = QStringLiteral("doc.text.magnifyingglass");
    const QString share = QStringLiteral("square.and.arrow.up");
    const ManuscriptCompileProvenance &p = manifest.compileProvenance;
    // Without sections or a finished check the counts tested below mean nothing, so this comes
    // first.
    if (manifest.sections.isEmpty() || manifest.readinessLevel == QStringLiteral("待检查"))
        return hint(QStringLiteral("先检查"), QStringLiteral("先生成成书清单"),
                    QStringLiteral("点击检查刷新只读成书清单；阻塞未处理前不会打开保存面板。"), check, inspect, true,
                    false);
    // Stands ahead of the tests on the manifest's contents, because that manifest was made for
    // another template and has to be refreshed before its findings are worth acting on.
    if (pdfTemplateDiffers)
        return hint(QStringLiteral("先刷新"), QStringLiteral("PDF 模板已变化"),
                    QStringLiteral("当前 PDF 成书模板不同于这份成书清单记录的模板；先刷新导出前检查，让清单、AI "
                                   "判断和导出模板重新对齐。"),
                    check, QStringLiteral("arrow.clockwise"), true, true);
    // Sections exist but none is included. The fallback text is used when the manifest lists no
    // issues.
    if (manifest.includedCount == 0)
        return hint(QStringLiteral("无正文"), QStringLiteral("没有可交付正文"),
                    manuscriptIssueLine(manifest, QStringLiteral("风险"))
                        .value_or(QStringLiteral("先接受至少一章正式正文，或调整导出范围；候选稿不会自动进书。")),
                    check, inspect, true, false);
    // Missing, stale and duplicate entries block. A numeric mismatch alone does not, though its
    // count appears in the detail: 0, 0, 0 and 4 pass on to the tests below.
    if (p.binderOrderMissingIncludedCount > 0 || p.binderOrderStaleEntryCount > 0 || p.binderOrderDuplicateEntryCount > 0)
        return hint(QStringLiteral("顺序需校准"), QStringLiteral("先校准 Binder Order"), binderOrderDetail(p), check,
                    inspect, true, false);
    // Last of the blocking cases; the returns below all allow an export. The level is tested
    // beside the count, so a level of "阻塞" blocks even with a count of 0, and the readiness
    // summary stands in when no issue is listed.
    if (manifest.blockingIssueCount > 0 || manifest.readinessLevel == QStringLiteral("阻塞") ||
        manifest.readinessLevel == QStringLiteral("需补齐"))
        return hint(QStringLiteral("先处理阻塞"), QStringLiteral("导出前需要先处理成书阻塞"),
                    manuscriptIssueLine(manifest, QStringLiteral("风险")).value_or(manifest.readinessSummary), check,
                    inspect, true, false);
    // Comes before the advisories, so a changed book with open advisories is told to export again,
    // not to review.
    if (freshness.status == QStringLiteral("需重导"))
        return hint(QStringLiteral("需重新导出"), QStringLiteral("当前书稿已不同于上次导出"),
                    QStringLiteral("如果要交付，请重新导出并生成新收据；AI 不会直接覆盖旧产物。"), exportTitle, share,
                    false, true);
    // Tested before freshness: an up-to-date export with one advisory still gets "建议复核", not
    // "可交付". The level is matched by containing "复核", so longer wordings count as well.
    if (manifest.readinessLevel.contains(QStringLiteral("复核")) || manifest.advisoryIssueCount > 0)
        return hint(QStringLiteral("建议复核"), QStringLiteral("可以导出测试稿，正式交付前建议复核"),
                    manuscriptIssueLine(manifest, QStringLiteral("提示"))
                        .value_or(manifest.readinessSummary + QStringLiteral(" 确认没有内部补充材料误入后再交付。")),
                    exportTitle, share, false, true);
    if (freshness.isFresh)
        return hint(QStringLiteral("可交付"), QStringLiteral("当前书稿与上次导出一致"),
                    QStringLiteral("可以直接使用最近导出产物；若要换格式或保存位置，再重新导出。"), exportTitle, share,
                    false, false);
    // Reached when nothing blocks, nothing is advised and the last export is neither fresh nor
    // marked for redoing, for example when there is no receipt yet.
    return hint(QStringLiteral("可导出"), QStringLiteral("可以导出正式手稿"),
                QStringLiteral("默认只导出正文；补充材料只有显式勾选才会进入内部审阅稿。"), exportTitle, share, false,
                false);
}
