/*
 * Turns a manifest and its provenance into the tints, chips, rows and sentences that tell how
 * ready a book is. Nothing is kept between calls; each result is computed from the arguments.
 * Small predicates for "blocks the export" and "the order has gaps" are shared by tints, gate and
 * checklist, so one manifest is judged alike in each. Tints and gate are chains in which the first
 * match wins, so the order of their tests is part of the rule. The order chip differs from the
 * rest by also weighing the present alignment of the Binder Order.
 */
#include "manuscript/ManuscriptReadinessLines.h"

#include "manuscript/ManuscriptHints.h"

using namespace Qt::StringLiterals;

namespace {

QString number(qint64 value)
{
    return QString::number(value);
}

// Gaps are faults of the order list itself: included files it misses, stale entries or repeated
// ones. A numeric mismatch is no gap; callers show it in orange as a deliberate manual order.
// Whether the order is active is not asked, so one stale entry is enough for red.
bool hasOrderGaps(const ManuscriptCompileProvenance &provenance)
{
    return provenance.binderOrderMissingIncludedCount >= 1 || provenance.binderOrderStaleEntryCount >= 1 ||
           provenance.binderOrderDuplicateEntryCount >= 1;
}

// The level counts as well as the number: a book at 需补齐 is blocked even when it has no blocking
// issue.
bool readinessBlocksExport(const ManuscriptAssemblyManifest &manifest)
{
    return manifest.blockingIssueCount >= 1 || manifest.readinessLevel == u"阻塞" ||
           manifest.readinessLevel == u"需补齐";
}

// "<n> 章<noun> · " or "<n> 章<noun> + <m> 份补充材料 · ".
QString bodyAndSupplementary(const ManuscriptAssemblyManifest &manifest, const QString &noun)
{
    // With 12 bodies, 2 supplementary files and the noun 正文 this gives "12 章正文 + 2 份补充材料"; without
    // supplementary files the part from the plus sign on is dropped. The text ends without a
    // separator, which the callers add themselves.
    const qint64 body = includedBodySectionCount(manifest);
    const qint64 supplementary = supplementaryCount(manifest);
    QString text = number(body) + u" 章"_s + noun;
    if (supplementary >= 1)
        text += u" + "_s + number(supplementary) + u" 份补充材料"_s;
    return text;
}

// The compile's own count of the book (ideographs and Latin words), named as
// such: the chapter cards and the sidebar count 字 by another rule.
QString compileWordsText(const ManuscriptAssemblyManifest &manifest)
{
    return number(manifest.wordCount) + u" 字词（Compile 计数）"_s;
}

} // namespace

// Goes by the role alone and does not ask whether a section is included.
qint64 candidateCount(const ManuscriptAssemblyManifest &manifest)
{
    qint64 count = 0;
    // The comparison yields a bool, which adds 1 or 0.
    for (const ManuscriptAssemblySection &section : manifest.sections)
        count += section.role == u"候选稿";
    return count;
}

// What is included but is no body: 14 included with 12 bodies give 2. The floor at 0 keeps a
// manifest whose stored included count is below its body count from showing a negative number.
qint64 supplementaryCount(const ManuscriptAssemblyManifest &manifest)
{
    return std::max<qint64>(0, manifest.includedCount - includedBodySectionCount(manifest));
}

// Red is tested first, so a blocked book stays red whatever advisories it also has. A level that
// no test knows, such as 待检查, ends as secondary if the book has no issues.
ToneColor manuscriptReadinessTint(const ManuscriptAssemblyManifest &manifest)
{
    if (readinessBlocksExport(manifest))
        return ToneColor::red;
    // The substring test catches 可导出但建议复核 without spelling out the whole level.
    if (manifest.readinessLevel.contains(u"复核"_s) || manifest.advisoryIssueCount >= 1)
        return ToneColor::orange;
    if (manifest.readinessLevel == u"可导出成书")
        return ToneColor::accent;
    return ToneColor::secondary;
}

// An inactive order is orange even if nothing is wrong with it. Green needs an active order
// without gaps or mismatches and at least one included path; an active order over an empty book
// stays secondary.
ToneColor manuscriptProvenanceTint(const ManuscriptCompileProvenance &provenance)
{
    if (hasOrderGaps(provenance))
        return ToneColor::red;
    if (provenance.binderOrderNumericMismatchCount >= 1 || !provenance.binderOrderActive)
        return ToneColor::orange;
    if (provenance.includedPathCount != 0)
        return ToneColor::green;
    return ToneColor::secondary;
}

// Fresh wins over warning when both flags are set.
ToneColor freshnessTint(const ManuscriptDeliveryFreshness &freshness)
{
    if (freshness.isFresh)
        return ToneColor::green;
    return freshness.isWarning ? ToneColor::orange : ToneColor::secondary;
}

// Looks at the two counts only, unlike the readiness tint: a book at 需补齐 without any issue is red
// there and secondary here.
ToneColor gapTint(const ManuscriptAssemblyManifest &manifest)
{
    if (manifest.blockingIssueCount >= 1)
        return ToneColor::red;
    return manifest.advisoryIssueCount >= 1 ? ToneColor::orange : ToneColor::secondary;
}

// Carries its own leading space and closing full stop, or is empty for a blank path, so callers
// can insert it between two sentences without a test.
QString firstDifferenceClause(const ManuscriptCompileProvenance &provenance)
{
    const QString path = provenance.binderOrderNumericMismatchPath.trimmed();
    return path.isEmpty() ? QString() : u" 第一处差异："_s + path + u'。';
}

// Picks one state by going down from the most pressing condition to the plain go-ahead. Moving a
// test changes which message hides the others: a blocked book whose order also has gaps shows only
// the block. The caller supplies the candidate count, the template comparison and the hint whose
// detail serves as text for two of the states.
ManuscriptCompileGateState manuscriptCompileGate(const ManuscriptAssemblyManifest &manifest, qint64 candidates,
                                                 bool templateChanged, const ManuscriptDeliveryActionHint &hint)
{
    const ManuscriptCompileProvenance &provenance = manifest.compileProvenance;
    // All three signs of a manifest that was never built are required. An empty book with a real
    // level goes on to the tests below and is reported as blocked, for example, instead of
    // unchecked.
    if (manifest.sections.isEmpty() && manifest.includedCount == 0 && manifest.readinessLevel == u"待检查")
        return {u"导出门禁：先检查"_s, u"尚未生成成书清单；先刷新导出前检查，再决定是否导出。"_s,
                u"doc.text.magnifyingglass"_s, ToneColor::secondary};
    // Comes before the readiness tests because their answers belong to a manifest made with
    // another template.
    if (templateChanged)
        return {u"导出门禁：模板已变化"_s,
                u"当前 PDF 成书模板不同于这份清单记录的模板；先刷新导出前检查，让清单、AI 判断和导出模板重新对齐。"_s,
                u"arrow.clockwise.circle.fill"_s, ToneColor::orange};
    if (readinessBlocksExport(manifest))
        return {u"导出门禁：阻塞"_s, hint.detail, u"exclamationmark.triangle.fill"_s, ToneColor::red};
    // Mismatches are listed here but do not lead here: 2 missing, 1 stale, 0 repeated and 3
    // mismatches are red because of the first two, while 3 mismatches alone fall to the next test.
    if (hasOrderGaps(provenance))
        return {u"导出门禁：顺序需校准"_s,
                u"Binder Order 有缺纳入 "_s + number(provenance.binderOrderMissingIncludedCount) + u"、陈旧 "_s +
                    number(provenance.binderOrderStaleEntryCount) + u"、重复 "_s +
                    number(provenance.binderOrderDuplicateEntryCount) + u"、章号错位 "_s +
                    number(provenance.binderOrderNumericMismatchCount) + u'。' + firstDifferenceClause(provenance) +
                    u"手动顺序仍优先；终稿交付前先校准顺序。"_s,
                u"list.number"_s, ToneColor::red};
    // Asks for an active order; with an inactive one the mismatches are passed over and the book
    // can still reach the advice to lock the order.
    if (provenance.binderOrderActive && provenance.binderOrderNumericMismatchCount >= 1)
        return {u"导出门禁：手动顺序已锁"_s,
                u"Binder Order 与章号顺序不同。"_s + firstDifferenceClause(provenance) +
                    u"这不是导出阻塞；Threadboard / Binder / Compile 会使用同一手动顺序，需要恢复章号顺序时再校准。"_s,
                u"list.number"_s, ToneColor::orange};
    if (manifest.advisoryIssueCount >= 1 || manifest.readinessLevel.contains(u"复核"_s))
        return {u"导出门禁：需要复核"_s, hint.detail, u"exclamationmark.triangle"_s, ToneColor::orange};
    if (candidates >= 1)
        return {u"导出门禁：候选已隔离"_s,
                number(candidates) + u" 份候选稿不会进入成稿；确认是否接受为正式正文后再交付终稿。"_s, u"lock.shield"_s,
                ToneColor::orange};
    // Reached only without block, gap, active mismatch, advisory or candidate, so the active order
    // is all that still separates the full go-ahead from the orange advice below.
    if (provenance.binderOrderActive)
        return {u"导出门禁：可导出成书"_s,
                u"正式正文、候选隔离、章节身份和 Binder Order 已形成可交付清单；导出不会修改正文真源。"_s,
                u"checkmark.seal.fill"_s, ToneColor::accent};
    return {u"导出门禁：可导出，建议锁序"_s, u"当前按卷/章推导顺序导出；终稿交付前建议锁定 Binder Order。"_s,
            u"list.number"_s, ToneColor::orange};
}

// Follows the format the manifest was built for. For PDF the template name recorded in the
// manifest wins, and the given preset only fills in when that name is blank.
QString manuscriptSummaryFormatLabel(const ManuscriptAssemblyManifest &manifest, TypstBookPreset preset)
{
    if (manifest.format != ManuscriptExportFormat::pdf)
        return rawValue(manifest.format);
    const QString name = manifest.templateSnapshot.presetName.trimmed();
    return u"PDF · "_s + (name.isEmpty() ? rawValue(preset) : name);
}

// Three sources in turn: another format only mentions the preset as not in effect, a PDF manifest
// without a snapshot describes the given preset, and one with a snapshot describes what was
// recorded, even if the preset has changed since.
QString manuscriptTemplateLine(const ManuscriptAssemblyManifest &manifest, TypstBookPreset preset)
{
    if (manifest.format != ManuscriptExportFormat::pdf)
        return rawValue(manifest.format) + u" 使用结构化手稿导出；Typst 模板仅在 PDF 成书时生效，当前预设为 "_s +
               rawValue(preset) + u'。';
    const ManuscriptExportTemplateSnapshot &snapshot = manifest.templateSnapshot;
    if (snapshot.isEmpty())
        return rawValue(preset) + u'：' + typstBookPresetSummary(preset);
    QString line = snapshot.summaryLine();
    const QString summary = snapshot.summary.trimmed();
    if (!summary.isEmpty())
        line += u'：' + summary;
    return line;
}

QString manuscriptLargeDraftLine(const ManuscriptAssemblyManifest &manifest)
{
    const qint64 characters = manifest.characterCount;
    // Reaching the threshold exactly already counts as large. The figure is given in units of 万
    // with one decimal, so 234567 characters would read as 23.5.
    if (characters >= largeManuscriptCharacterCount)
        return u"已进入大稿检查：约 "_s + QString::asprintf("%.1f", double(characters) / 10000.0) +
               u" 万字符。成书清单、语义索引和导出走后台任务；预览只渲染摘要行，完整清单写入 manifest 和收据。"_s;
    return u"当前 "_s + number(characters) + u" 字符；预览、检查和导出保持后台任务，不阻塞写作主界面。"_s;
}

namespace {

// The order chip's text and tint from the one judgement: the build's own
// words while the alignment of now agrees with them.
ManuscriptReadinessRow orderChip(const ManuscriptAssemblyManifest &manifest, const BinderOrderAlignment &binderOrder)
{
    const ManuscriptCompileProvenance &provenance = manifest.compileProvenance;
    // Either sign is enough for a built manifest; the judgement receives this flag beside the
    // provenance and the present alignment.
    const bool built = !manifest.sections.isEmpty() || manifest.includedCount > 0;
    const ChapterOrderJudgement order = judgeChapterOrder(provenance, built, binderOrder);
    QString text;
    // The build's own status is quoted only if its order was active and its view on conflicts
    // equals the judgement of now. If the build saw conflicts that have since been repaired, the
    // two differ and the chip says 顺序已锁定 instead of repeating the old status.
    if (!order.active)
        text = u"顺序未锁"_s;
    else if (provenance.binderOrderActive && order.needsRepair() == provenance.hasBinderConflicts())
        text = provenance.binderOrderStatus;
    else
        text = order.needsRepair() ? u"顺序待校准"_s : u"顺序已锁定"_s;
    ToneColor tint = ToneColor::secondary;
    // Same ranking as the provenance tint, but fed by the judgement, so the chip can turn red or
    // orange while the manifest still shows no trouble. Only the green case reads the manifest's
    // path count.
    if (order.needsRepair())
        tint = ToneColor::red;
    else if (order.numeric >= 1 || !order.active)
        tint = ToneColor::orange;
    else if (provenance.includedPathCount != 0)
        tint = ToneColor::green;
    return {u"list.number"_s, tint, text, {}, {}};
}

} // namespace

// The chips keep a fixed order and are present even at zero, where the tint falls back to
// secondary. The order chip alone is delegated, as it needs the alignment.
QList<ManuscriptReadinessRow> manuscriptMetricChipRows(const ManuscriptAssemblyManifest &manifest,
                                                       const BinderOrderAlignment &binderOrder)
{
    const qint64 body = includedBodySectionCount(manifest);
    const qint64 candidates = candidateCount(manifest);
    // A chip has only symbol, tint and text; the remaining two fields of the row stay empty.
    const auto chip = [](const QString &symbol, ToneColor tint, const QString &text) {
        return ManuscriptReadinessRow{symbol, tint, text, {}, {}};
    };
    return {
        chip(u"checkmark.circle"_s, body >= 1 ? ToneColor::green : ToneColor::secondary, u"正式正文 "_s + number(body)),
        chip(u"doc.text"_s, manifest.includedCount >= 1 ? ToneColor::green : ToneColor::secondary,
             u"进书 "_s + number(manifest.includedCount)),
        chip(u"minus.circle"_s, ToneColor::secondary, u"排除 "_s + number(manifest.excludedCount)),
        chip(u"doc.badge.clock"_s, candidates >= 1 ? ToneColor::orange : ToneColor::secondary,
             u"候选隔离 "_s + number(candidates)),
        chip(u"exclamationmark.triangle"_s, manifest.blockingIssueCount >= 1 ? ToneColor::red : ToneColor::secondary,
             u"风险 "_s + number(manifest.blockingIssueCount)),
        orderChip(manifest, binderOrder),
    };
}

// Two formats are in play: the selected one decides icon and tint of the template row, while the
// text of that row follows the format stored in the manifest.
QList<ManuscriptReadinessRow> manuscriptCompileSummaryRows(const ManuscriptAssemblyManifest &manifest,
                                                           const ManuscriptDeliveryFreshness &freshness,
                                                           ManuscriptExportFormat selectedFormat,
                                                           TypstBookPreset preset)
{
    const ManuscriptCompileProvenance &provenance = manifest.compileProvenance;
    const ToneColor provenanceTint = manuscriptProvenanceTint(provenance);
    const qint64 candidates = candidateCount(manifest);
    const bool pdf = selectedFormat == ManuscriptExportFormat::pdf;
    // Tested in the same order as the freshness tint, so symbol and colour tell the same story.
    const QString freshnessSymbol = freshness.isFresh     ? u"checkmark.seal"_s
                                    : freshness.isWarning ? u"exclamationmark.triangle"_s
                                                          : u"doc.badge.clock"_s;
    QString boundary =
        u"导出只生成成书清单、外部产物和收据；不会修改正文、Story Bible、Memory、Storygraph 或章节顺序。"_s;
    if (candidates >= 1)
        boundary += u" 候选稿保持隔离，接受后才会进书。"_s;
    QList<ManuscriptReadinessRow> rows{
        {pdf ? typstBookPresetSystemImage(preset) : u"doc.text"_s,
         pdf ? ToneColor::accent : ToneColor::secondary,
         u"成书模板"_s,
         manuscriptTemplateLine(manifest, preset),
         {}},
        {u"doc.text"_s,
         manifest.includedCount >= 1 ? ToneColor::green : ToneColor::secondary,
         u"导出范围"_s,
         bodyAndSupplementary(manifest, u"正式正文"_s) + u" · 进书 "_s + number(manifest.includedCount) + u" 项 · "_s +
             compileWordsText(manifest),
         {}},
        {u"list.number"_s, provenanceTint, u"顺序来源"_s, provenance.binderOrderExplanation(), {}},
        {u"arrow.down.doc"_s,
         manifest.includedCount >= 1 ? provenanceTint : ToneColor::secondary,
         u"进书预览"_s,
         provenance.includedPathPreviewLine(),
         {}},
        {freshnessSymbol,
         freshnessTint(freshness),
         u"交稿保险"_s,
         freshness.status + u'：' + freshness.title + u'。' + freshness.detail,
         {}},
        {u"lock.shield"_s, candidates >= 1 ? ToneColor::orange : ToneColor::secondary, u"写入边界"_s, boundary, {}},
        {u"speedometer"_s,
         manifest.characterCount >= largeManuscriptCharacterCount ? ToneColor::accent : ToneColor::secondary,
         u"大稿模式"_s,
         manuscriptLargeDraftLine(manifest),
         {}},
    };
    // A last pass over the finished rows, so a provenance or freshness text that comes out blank
    // still shows a value.
    for (ManuscriptReadinessRow &row : rows)
        if (row.value.trimmed().isEmpty())
            row.value = u"暂无"_s;
    return rows;
}

// Each row pairs a finding with a short badge, and both derive from the same counts so that they
// cannot contradict each other. The rows are fixed; a check with nothing to report says so instead
// of vanishing.
QList<ManuscriptReadinessRow> manuscriptCompileChecklistRows(const ManuscriptAssemblyManifest &manifest)
{
    const ManuscriptCompileProvenance &provenance = manifest.compileProvenance;
    const ToneColor provenanceTint = manuscriptProvenanceTint(provenance);
    const qint64 body = includedBodySectionCount(manifest);
    const qint64 candidates = candidateCount(manifest);
    // Gaps outrank mismatches in both order rows: 1 stale entry with 2 mismatches gives 阻塞 and 校准,
    // the 2 mismatches alone give 手动序 and 手动优先. With neither, the active flag decides between 通过
    // and 复核, and between 已锁 and 未锁.
    const bool gaps = hasOrderGaps(provenance);
    const bool mismatches = provenance.binderOrderNumericMismatchCount >= 1;
    // An empty summary means that no operation was recorded; that row then stays secondary and
    // does not borrow the provenance tint.
    const bool operationRecorded = !provenance.binderOrderLastOperationSummary.isEmpty();
    return {
        {u"text.book.closed"_s, body >= 1 ? ToneColor::green : ToneColor::secondary, u"成书清单"_s,
         bodyAndSupplementary(manifest, u"正文"_s) + u" · "_s + compileWordsText(manifest),
         body >= 1 ? u"通过"_s : u"待检查"_s},
        {u"lock.shield"_s, candidates >= 1 ? ToneColor::orange : ToneColor::secondary, u"候选隔离"_s,
         candidates >= 1 ? number(candidates) + u" 份候选稿保持隔离，接受后才会进书"_s : u"没有未确认候选稿"_s,
         candidates >= 1 ? u"隔离"_s : u"通过"_s},
        {u"minus.circle"_s, ToneColor::secondary, u"排除范围"_s,
         manifest.excludedCount >= 1 ? number(manifest.excludedCount) + u" 项不会导出，预览行会标为排除"_s
                                     : u"没有额外排除项"_s,
         manifest.excludedCount >= 1 ? u"已排除"_s : u"通过"_s},
        {u"checkmark.seal"_s, provenanceTint, u"Compile 可信度"_s, provenance.binderOrderStatusLine(),
         gaps         ? u"阻塞"_s
         : mismatches ? u"手动序"_s
                      : (provenance.binderOrderActive ? u"通过"_s : u"复核"_s)},
        {u"list.number"_s, provenanceTint, u"Binder Order"_s, provenance.binderOrderSummary(),
         gaps         ? u"校准"_s
         : mismatches ? u"手动优先"_s
                      : (provenance.binderOrderActive ? u"已锁"_s : u"未锁"_s)},
        {u"arrow.up.arrow.down"_s, operationRecorded ? provenanceTint : ToneColor::secondary, u"Binder 操作"_s,
         provenance.lastBinderOperationLine(), operationRecorded ? u"已记录"_s : u"未记录"_s},
        {u"link"_s, provenance.chapterIdentityCount >= 1 ? ToneColor::green : ToneColor::secondary, u"章节身份"_s,
         provenance.chapterIdentityLine(), provenance.chapterIdentityCount >= 1 ? u"通过"_s : u"待建立"_s},
        {u"exclamationmark.triangle"_s, gapTint(manifest), u"缺口风险"_s,
         number(manifest.blockingIssueCount) + u" 项风险 · "_s + number(manifest.advisoryIssueCount) + u" 项提示"_s,
         manifest.blockingIssueCount >= 1   ? u"阻塞"_s
         : manifest.advisoryIssueCount >= 1 ? u"复核"_s
                                            : u"通过"_s},
    };
}
