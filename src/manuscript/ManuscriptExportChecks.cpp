/*
 * Judges an export in up to three steps: the manifest against its own sections and the options,
 * then the written output and its receipt against both, and for a PDF the chapter titles in its
 * text layer. Checks are recorded as pass or failure texts in a report, so one run can name
 * several mismatches, while an error in reading, decoding or encoding ends the step at once. The
 * first two steps end in `finished`, which turns a report with failures into an error. The
 * consistency step repeats the manifest step first, so its later comparisons rest on a manifest
 * that agrees with itself. No state is kept between calls.
 */
#include "manuscript/ManuscriptExportChecks.h"

#include <chrono>
#include <limits>

#include <QFileInfo>
#include <QSet>

#include "app/Clock.h"
#include "app/Hashing.h"
#include "app/Json.h"
#include "app/TextFile.h"
#include "intelligence/ProjectIntelligenceService.h"
#include "manuscript/ManuscriptCandidates.h"
#include "manuscript/ManuscriptReceipts.h"
#include "platform/PdfTextSource.h"

namespace ProjectIntelligenceService {

namespace {

// Roles are compared as exact text with those the manifest's sections carry, so a changed spelling
// here would silently alter which sections count as drafts or as body.
const QString kCandidateDraftRole = QStringLiteral("候选稿");
const QString kBodyRole = QStringLiteral("正文");
// Joins the paths within one failure text and also the failure texts within the final error.
const QString kListSeparator = QStringLiteral("；");

QString formatName(ManuscriptExportFormat format)
{
    return rawValue(format);
}

QString number(qint64 value)
{
    return QString::number(value);
}

// What the included sections really add up to, recounted instead of taken from the manifest's own
// totals. The pointers refer into the manifest's section list, so the manifest must outlive this
// value and its sections must not change meanwhile.
struct IncludedFigures {
    QList<const ManuscriptAssemblySection *> sections;
    qint64 words = 0;
    qint64 characters = 0;
};

IncludedFigures includedFigures(const ManuscriptAssemblyManifest &manifest)
{
    IncludedFigures figures;
    for (const ManuscriptAssemblySection &section : manifest.sections) {
        // Excluded sections add nothing to the sums: sections of 1000 and 500 words with the
        // second excluded give one section and 1000 words.
        if (!section.included)
            continue;
        figures.sections.append(&section);
        figures.words += section.wordCount;
        figures.characters += section.characterCount;
    }
    return figures;
}

// Checks 1–8 into `report`; the number of sections included.
qsizetype recordPreWriteChecks(ManuscriptExportCheckReport &report, const ManuscriptAssemblyManifest &manifest,
                               const ManuscriptBuildOptions &options)
{
    const IncludedFigures included = includedFigures(manifest);
    // Taken from the sections; `manifest.includedCount` is the claim being tested against it.
    const qsizetype count = included.sections.size();
    recordExportCheck(report, manifest.format == options.format, QStringLiteral("manifest 格式与导出选项一致"),
                      QStringLiteral("manifest 格式 ") + formatName(manifest.format) + QStringLiteral(" 与导出选项 ") +
                          formatName(options.format) + QStringLiteral(" 不一致"));
    recordExportCheck(report, manifest.includedCount == count, QStringLiteral("manifest 纳入数量与 sections 一致"),
                      QStringLiteral("manifest 纳入数量 ") + number(manifest.includedCount) +
                          QStringLiteral(" 与 sections 实际纳入 ") + number(count) + QStringLiteral(" 不一致"));
    recordExportCheck(report, manifest.wordCount == included.words, QStringLiteral("manifest 字词数与纳入 sections 一致"),
                      QStringLiteral("manifest 字词数 ") + number(manifest.wordCount) +
                          QStringLiteral(" 与纳入 sections 实算 ") + number(included.words) + QStringLiteral(" 不一致"));
    recordExportCheck(report, manifest.characterCount == included.characters,
                      QStringLiteral("manifest 字符数与纳入 sections 一致"),
                      QStringLiteral("manifest 字符数 ") + number(manifest.characterCount) +
                          QStringLiteral(" 与纳入 sections 实算 ") + number(included.characters) +
                          QStringLiteral(" 不一致"));
    // An empty book agrees with itself (0 sections, 0 words, 0 characters) and would pass the
    // count checks above, so emptiness needs a check of its own.
    recordExportCheck(report, count > 0, QStringLiteral("manifest 至少纳入一份可导出正文或显式补充材料"),
                      QStringLiteral("manifest 没有纳入任何文档，不能标记为导出完成"));

    const QSet<QString> authorized = authorizedRoles(options);
    QStringList unauthorized;
    for (const ManuscriptAssemblySection *section : included.sections) {
        // A candidate draft is refused whatever the authorized roles hold. The role goes in front
        // of the path, as in "候选稿:a.md", because the same failure can list sections of different
        // roles.
        if (section->role == kCandidateDraftRole || !authorized.contains(section->role))
            unauthorized.append(section->role + u':' + section->relativePath);
    }
    recordExportCheck(report, unauthorized.isEmpty(), QStringLiteral("纳入范围只包含正式正文或用户显式选择的补充材料"),
                      QStringLiteral("纳入范围包含未授权材料：") + unauthorized.join(kListSeparator));

    // Runs just when all four supplement options are off. With one of them on, supplements are
    // legitimate and the role check above is what limits them. When skipped, it leaves neither a
    // pass nor a failure text, so the number of recorded checks depends on the options.
    if (!options.includeOutlines && !options.includeHandoffs && !options.includeNotes &&
        !options.includeResearchDigest) {
        QStringList supplements;
        for (const ManuscriptAssemblySection *section : included.sections) {
            if (section->role != kBodyRole)
                supplements.append(section->relativePath);
        }
        recordExportCheck(report, supplements.isEmpty(), QStringLiteral("默认导出只包含正式正文"),
                          QStringLiteral("默认导出必须只包含正文，但发现补充材料：") + supplements.join(kListSeparator));
    }
    if (options.excludeDraftsAndArchived) {
        QStringList setAside;
        for (const ManuscriptAssemblySection *section : included.sections) {
            // Judged by the relative path and not by the role, so a section with the body role
            // still fails here when its path is a set-aside one.
            if (isSetAsideName(section->relativePath))
                setAside.append(section->relativePath);
        }
        recordExportCheck(report, setAside.isEmpty(), QStringLiteral("草稿/归档路径未进入导出"),
                          QStringLiteral("已要求排除草稿/归档，但仍纳入：") + setAside.join(kListSeparator));
    }
    // Returned so that the caller can put it in the passed summary without walking the sections
    // again.
    return count;
}

// The report given back, or its failures as the error.
Result<ManuscriptExportCheckReport> finished(ManuscriptExportCheckReport report, const QString &failedSummary,
                                             const QString &passedSummary)
{
    report.schemaVersion = 1;
    report.verifiedAt = displayTimestampNow();
    // Passing is derived from the failure list alone, so all checks must be recorded before the
    // report gets here. An empty list means passed.
    report.passed = report.failedChecks.isEmpty();
    report.summary = report.passed ? passedSummary : failedSummary;
    if (report.passed)
        return report;
    // The report itself is dropped on failure and its passed checks with it; the caller gets the
    // summary followed by the failure texts.
    return failure(ManuscriptExportError{report.summary + u' ' + report.failedChecks.join(kListSeparator)}.toAppError());
}

// Letters and digits alone, case and compatibility forms folded: what a
// typesetter cannot change about a title.
QString comparableText(const QString &text)
{
    // Compatibility folding comes before the filter, so that full-width and ligature forms turn
    // into plain letters and digits first: "第１章：Ｆog" becomes "第1章:fog" and is kept as "第1章fog".
    const QString folded = text.normalized(QString::NormalizationForm_KC).toCaseFolded();
    QString kept;
    kept.reserve(folded.size());
    for (qsizetype i = 0; i < folded.size(); ++i) {
        // Characters beyond the 16-bit range, such as rarer Han characters, take two code units
        // and must be classified as one code point. A lone surrogate is no letter or digit, so it
        // is dropped.
        const bool pair = folded[i].isHighSurrogate() && i + 1 < folded.size() && folded[i + 1].isLowSurrogate();
        const char32_t c = pair ? QChar::surrogateToUcs4(folded[i], folded[i + 1]) : folded[i].unicode();
        if (QChar::isLetterOrNumber(c))
            kept += pair ? folded.mid(i, 2) : QString(folded[i]);
        // Steps over the low half, which has already been handled together with the high one.
        if (pair)
            ++i;
    }
    return kept;
}

// A whole book's PDF takes its time to read back.
constexpr std::chrono::milliseconds kPdfTextReadLimit{120000};

// A read error of a staged file told by the target's path.
AppError namedAsTarget(AppError error, const QString &place, const QString &target)
{
    // Staged files lie at a temporary place the user never chose, so the message is rewritten to
    // name the target. The empty test matters because QString::replace with an empty search text
    // would insert the target between all characters.
    if (place != target && !place.isEmpty())
        error.message.replace(place, target);
    return error;
}

} // namespace

void recordExportCheck(ManuscriptExportCheckReport &report, bool condition, const QString &passText,
                       const QString &failureText)
{
    // Exactly one list grows per call, in call order, and a failure does not stop the caller. Both
    // texts are built before the call whatever the outcome, so building them must be harmless in
    // either case.
    if (condition)
        report.passedChecks.append(passText);
    else
        report.failedChecks.append(failureText);
}

Result<ManuscriptExportCheckReport> verifyManifestBeforeExport(const ManuscriptAssemblyManifest &manifest,
                                                               const ManuscriptBuildOptions &options)
{
    ManuscriptExportCheckReport report;
    const qsizetype included = recordPreWriteChecks(report, manifest, options);
    // Counted before the report is moved: the arguments of the call below are evaluated in no
    // fixed order, so reading the list there could find it already emptied.
    const qsizetype failed = report.failedChecks.size();
    return finished(std::move(report), QStringLiteral("导出前 manifest 校验失败：%1 项不一致。").arg(failed),
                    QStringLiteral("导出前 manifest 校验通过：%1 项纳入，默认范围只含正文或显式补充材料。").arg(included));
}

// Reduces the PDF's text and the titles to the same letters and digits, then walks the titles
// through the text with a cursor that moves forward past each one found.
Result<QStringList> titlesMissingFromPdf(const QString &pdfPath, const QList<ManuscriptDocument> &documents,
                                         qsizetype limit)
{
    PdfTextSource source;
    source.timeLimit = kPdfTextReadLimit;
    // The upper page bound is the largest int, so the whole document is asked for without knowing
    // its page count.
    auto pages = source.pageTexts(pdfPath, 1, std::numeric_limits<int>::max());
    if (!pages)
        return failure(pages.error());
    // The page breaks joined in here are filtered out with the other non-letters, so they put
    // nothing between the two halves of a title.
    const QString text = comparableText(pages->join(u'\n'));
    // The titles stand in book order (in the contents, then before each
    // chapter), so each is looked for after the one found before it.
    QStringList missing;
    qsizetype from = 0;
    for (const ManuscriptDocument &document : documents) {
        const QString title = comparableText(document.title);
        // A title without letters or digits, such as "***", leaves nothing to look for and is not
        // reported as missing.
        if (title.isEmpty())
            continue;
        // In "第一章雨夜第二章归途" the title "雨夜" is found at 3 and moves `from` to 5; "归途" is then found
        // at 8 and moves it to 10. A second chapter with the same title needs a second occurrence
        // after the first.
        const qsizetype at = text.indexOf(title, from);
        if (at >= 0) {
            from = at + title.size();
            continue;
        }
        // `from` stays where it was, so one missing title does not spoil the search for those
        // after it. The original title is listed, not its folded form, since users read it.
        missing.append(document.title);
        // Stops at the limit, so a full list may not be the complete one.
        if (missing.size() >= limit)
            break;
    }
    return missing;
}

Status verifyPdfTitles(ManuscriptExportCheckReport &report, const QString &pdfPath,
                       const QList<ManuscriptDocument> &documents)
{
    auto missing = titlesMissingFromPdf(pdfPath, documents);
    // A PDF that could not be read says nothing about its titles, so this error is passed on and
    // no check is recorded.
    if (!missing)
        return failure(missing.error());
    const QString failureText = QStringLiteral("PDF 文字层缺少章节标题：") + missing->join(QStringLiteral("、"));
    recordExportCheck(report, missing->isEmpty(), QStringLiteral("PDF 文字层包含全部章节标题"), failureText);
    if (missing->isEmpty())
        return {};
    // All missing titles together count as one failed check, hence the fixed "1 项" in the text.
    // The failure has also been added to `report` by now, but the report's summary and `passed`
    // are left as they were.
    return failure(
        ManuscriptExportError{QStringLiteral("导出一致性校验失败：1 项不一致，已阻断完成状态。 ") + failureText}
            .toAppError());
}

Result<ManuscriptExportCheckReport>
verifyExportConsistency(const ManuscriptAssemblyManifest &manifest, const ManuscriptBuildResult &result,
                        const QString &receiptPath, const QString &vaultRoot, const ManuscriptBuildOptions &options,
                        const ManuscriptExportTemplateSnapshot &templateSnapshot, const QString &outputBytesPath)
{
    // A failure here returns before either file is opened. On success the passed texts are carried
    // over, so the final report covers both stages.
    auto before = verifyManifestBeforeExport(manifest, options);
    if (!before)
        return failure(before.error());
    ManuscriptExportCheckReport report;
    report.passedChecks = before->passedChecks;

    recordExportCheck(report, result.format == options.format && result.format == manifest.format,
                      QStringLiteral("导出结果格式与 manifest / 选项一致"),
                      QStringLiteral("导出结果格式 ") + formatName(result.format) + QStringLiteral("、manifest ") +
                          formatName(manifest.format) + QStringLiteral("、选项 ") + formatName(options.format) +
                          QStringLiteral(" 不一致"));
    // The result is compared with the manifest's totals, which the repeated checks have just
    // matched to its sections; agreement here therefore reaches down to the sections.
    recordExportCheck(report, result.documentCount == manifest.includedCount,
                      QStringLiteral("导出文档数与 manifest 纳入数量一致"),
                      QStringLiteral("导出文档数 ") + number(result.documentCount) +
                          QStringLiteral(" 与 manifest 纳入数量 ") + number(manifest.includedCount) +
                          QStringLiteral(" 不一致"));
    recordExportCheck(report, result.wordCount == manifest.wordCount, QStringLiteral("导出字词数与 manifest 一致"),
                      QStringLiteral("导出字词数 ") + number(result.wordCount) + QStringLiteral(" 与 manifest ") +
                          number(manifest.wordCount) + QStringLiteral(" 不一致"));
    recordExportCheck(report, result.characterCount == manifest.characterCount,
                      QStringLiteral("导出字符数与 manifest 一致"),
                      QStringLiteral("导出字符数 ") + number(result.characterCount) + QStringLiteral(" 与 manifest ") +
                          number(manifest.characterCount) + QStringLiteral(" 不一致"));

    // Bytes come from the staged file when there is one, while names and the expected receipt path
    // below come from `outputURL`. Mixing the two would make a staged export fail the path check,
    // because the receipt describes the target.
    const QString outputPlace = outputBytesPath.isEmpty() ? result.outputURL : outputBytesPath;
    auto output = streamedFileDigest(outputPlace);
    if (!output)
        return failure(namedAsTarget(output.error(), outputPlace, result.outputURL));
    const QString outputName = QFileInfo(result.outputURL).fileName();
    // An empty file can still be digested, so it is recorded as a failed check and the comparisons
    // go on.
    recordExportCheck(report, output->byteCount > 0, QStringLiteral("导出产物已写入且非空"),
                      QStringLiteral("导出产物为空：") + outputName);

    const QString targetSidecar = exportReceiptPath(result.outputURL);
    recordExportCheck(report, QFileInfo(receiptPath).isFile(), QStringLiteral("导出收据 sidecar 已写入"),
                      QStringLiteral("导出收据 sidecar 不存在：") + QFileInfo(targetSidecar).fileName());
    // From here to the manifest encoding an error returns at once, and mismatches recorded so far
    // go with the local report. The remaining checks need the decoded receipt and could not run
    // without it.
    auto sidecarBytes = TextFile::readBytes(receiptPath);
    if (!sidecarBytes)
        return failure(namedAsTarget(sidecarBytes.error(), receiptPath, targetSidecar));
    auto decoded = json::fromJsonBytes<ManuscriptExportReceipt>(*sidecarBytes);
    if (!decoded)
        return failure(AppError::Code::Decode, QStringLiteral("导出收据无法解析：") +
                                                   QFileInfo(targetSidecar).fileName() + QStringLiteral("：") +
                                                   decoded.error().message);
    const ManuscriptExportReceipt &receipt = *decoded;
    // The manifest is encoded anew and hashed, so the receipt matches only if its digest was taken
    // over the same encoding. A change in how the manifest is encoded makes older digests differ.
    auto manifestBytes = encodeManifestJSON(manifest);
    if (!manifestBytes)
        return failure(manifestBytes.error());
    const QString manifestSHA256 = Hashing::sha256HexOfBytes(*manifestBytes);
    const QString expectedPath = receiptOutputPath(result.outputURL, vaultRoot);
    const ManuscriptCompileProvenance &provenance = manifest.compileProvenance;

    recordExportCheck(report, receipt.outputSHA256 == output->sha256, QStringLiteral("收据 output SHA256 与实际产物一致"),
                      QStringLiteral("收据 output SHA256 与实际产物不一致"));
    recordExportCheck(report, receipt.outputByteCount == output->byteCount,
                      QStringLiteral("收据 output byte count 与实际产物一致"),
                      QStringLiteral("收据 output byte count ") + number(receipt.outputByteCount) +
                          QStringLiteral(" 与实际产物 ") + number(output->byteCount) + QStringLiteral(" 不一致"));
    recordExportCheck(report, receipt.manifestSHA256 == manifestSHA256,
                      QStringLiteral("收据 manifest SHA256 与当前 manifest 一致"),
                      QStringLiteral("收据 manifest SHA256 与当前 manifest 不一致"));
    recordExportCheck(report, receipt.outputPath == expectedPath && receipt.outputFileName == outputName,
                      QStringLiteral("收据输出路径与导出目标一致"),
                      QStringLiteral("收据输出路径 ") + receipt.outputPath + QStringLiteral(" 与导出目标 ") +
                          expectedPath + QStringLiteral(" 不一致"));
    recordExportCheck(report, receipt.format == result.format, QStringLiteral("收据格式与导出结果一致"),
                      QStringLiteral("收据格式 ") + formatName(receipt.format) + QStringLiteral(" 与导出结果 ") +
                          formatName(result.format) + QStringLiteral(" 不一致"));
    recordExportCheck(report,
                      receipt.documentCount == result.documentCount && receipt.wordCount == result.wordCount &&
                          receipt.characterCount == result.characterCount,
                      QStringLiteral("收据数量指标与导出结果一致"), QStringLiteral("收据数量指标与导出结果不一致"));
    // The generation time is compared too, so a receipt made for an earlier manifest is caught
    // even when the counts happen to be equal.
    recordExportCheck(report,
                      receipt.includedCount == manifest.includedCount &&
                          receipt.excludedCount == manifest.excludedCount &&
                          receipt.manifestGeneratedAt == manifest.generatedAt,
                      QStringLiteral("收据 manifest 摘要与当前 manifest 一致"),
                      QStringLiteral("收据 manifest 摘要与当前 manifest 不一致"));
    // The trust line is compared as text with the line computed now, so rewording
    // `binderOrderStatusLine` makes receipts holding the old wording fail.
    recordExportCheck(report,
                      receipt.includedPathDigest == provenance.includedPathDigest &&
                          receipt.chapterIdentityDigest == provenance.chapterIdentityDigest &&
                          receipt.compileTrustLine == provenance.binderOrderStatusLine(),
                      QStringLiteral("收据 Compile provenance 与当前 manifest 一致"),
                      QStringLiteral("收据 Compile provenance 与当前 manifest 不一致"));
    recordExportCheck(report, receipt.includedContentDigest == includedContentDigest(manifest),
                      QStringLiteral("收据纳入正文内容摘要与当前 manifest 一致"),
                      QStringLiteral("收据纳入正文内容摘要与当前 manifest 不一致"));
    // Other formats leave the receipt's template snapshot unchecked, and no text about it appears
    // in their report.
    if (options.format == ManuscriptExportFormat::pdf) {
        recordExportCheck(report, receipt.templateSnapshot == templateSnapshot,
                          QStringLiteral("收据 PDF 模板快照与当前导出模板一致"),
                          QStringLiteral("收据 PDF 模板快照与当前导出模板不一致"));
    }
    // Counts the failures of this stage alone, since those of the repeated manifest checks have
    // already returned above.
    const qsizetype failed = report.failedChecks.size();
    return finished(std::move(report), QStringLiteral("导出一致性校验失败：%1 项不一致，已阻断完成状态。").arg(failed),
                    QStringLiteral("导出一致性校验通过：manifest、产物、收据三者一致，纳入 %1 项。")
                        .arg(includedFigures(manifest).sections.size()));
}

} // namespace ProjectIntelligenceService
