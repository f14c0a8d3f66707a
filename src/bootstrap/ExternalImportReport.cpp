/*
 * Turns a finished scan report into Markdown by collecting lines in a list and joining them at the
 * end, where an empty string in the list becomes a blank line. The report is only read, and
 * category counts are computed from its candidates on each call. Paths, reasons and mapping lines
 * first pass through externalReportLineText(), so that a line break inside one of them cannot
 * split a list item.
 */
#include "bootstrap/ExternalImportReport.h"

#include <algorithm>

#include "app/TextUnits.h"
#include "bootstrap/ExternalProjectScan.h"

namespace {

// Bounds the listing alone. With 250 candidates the report lists the first 200, while the category
// counts still add in all 250.
constexpr qsizetype kListedCandidateLimit = 200;

// Flattens before adding the backticks, so the code span opens and closes on the same line.
QString quoted(const QString &text)
{
    return u'`' + externalReportLineText(text) + u'`';
}

} // namespace

int externalCandidateCount(const ExternalVaultImportScanReport &report, ExternalVaultImportCategory category)
{
    return int(std::count_if(report.candidates.cbegin(), report.candidates.cend(),
                             [category](const ExternalVaultImportCandidate &c) { return c.category == category; }));
}

QStringList externalCategoryCountLines(const ExternalVaultImportScanReport &report)
{
    QStringList lines;
    // Goes through the categories rather than the candidates, so one without candidates still gets
    // its line. Each category costs a full pass over the candidates.
    for (const ExternalVaultImportCategory category : externalImportCategories())
        lines.append(QStringLiteral("- ") + externalImportCategoryLabel(category) + QStringLiteral("：") +
                     QString::number(externalCandidateCount(report, category)) + QStringLiteral(" 个"));
    return lines;
}

QString externalReportLineText(const QString &text)
{
    QString line;
    line.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text.at(i);
        if (!TextUnits::isLineBreak(ch.unicode())) {
            line.append(ch);
            continue;
        }
        // Skips the LF of a CR LF pair so that the pair gives one space; the bounds check covers a
        // CR at the very end. "a\r\nb" becomes "a b", but two LFs in a row become two spaces.
        if (ch == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
            ++i;
        line.append(u' ');
    }
    return line;
}

QString externalImportReportMarkdown(const ExternalVaultImportScanReport &report, const QString &destinationFolder,
                                     const QStringList &mapping)
{
    QStringList lines{QStringLiteral("# 外部项目导入报告"),
                      QString(),
                      QStringLiteral("生成时间：") + report.generatedAt,
                      QString(),
                      QStringLiteral("## 来源与目标"),
                      QString(),
                      QStringLiteral("- 来源：") + quoted(report.sourcePath),
                      QStringLiteral("- 目标：") +
                          quoted(destinationFolder.isEmpty() ? QStringLiteral("尚未生成") : destinationFolder),
                      QStringLiteral("- 原则：不修改原目录；复制到新的标准 Norvelle Vault；外部规则和 Skills 只进入候选区。"),
                      QString(),
                      QStringLiteral("## 分类统计"),
                      QString()};
    lines += externalCategoryCountLines(report);
    for (const QString &note : report.limitNotes)
        lines.append(QStringLiteral("- ") + note);
    lines += {QString(), QStringLiteral("## 文件候选"), QString()};
    // An empty section gets a placeholder item instead of a bare heading, as the mapping section
    // does below.
    if (report.candidates.isEmpty())
        lines.append(QStringLiteral("- 暂无候选。"));
    // The smaller of the two sizes keeps the index valid for short lists and stops long ones at
    // the limit. Candidates keep their order from the scan.
    const qsizetype listed = std::min(report.candidates.size(), kListedCandidateLimit);
    for (qsizetype i = 0; i < listed; ++i) {
        const ExternalVaultImportCandidate &candidate = report.candidates.at(i);
        lines.append(QStringLiteral("- [") + externalImportCategoryLabel(candidate.category) + QStringLiteral("] ") +
                     quoted(candidate.relativePath) + QStringLiteral("：") + externalReportLineText(candidate.reason));
    }
    lines += {QString(), QStringLiteral("## 导入映射"), QString()};
    if (mapping.isEmpty())
        lines.append(QStringLiteral("- 预检阶段尚未生成映射。"));
    for (const QString &line : mapping)
        lines.append(externalReportLineText(line));
    // These closing suggestions are the same for every report, whether it follows the scan or the
    // copy.
    lines += {QString(),
              QStringLiteral("## 后续建议"),
              QString(),
              QStringLiteral("- 先打开 `00_大纲与设定/Synopsis.md`，确认这本书的权威主纲要。"),
              QStringLiteral("- 查看 `.norvelle/import_candidates/skills` 和 `.norvelle/import_candidates/rules`，"
                             "只把确认过的内容发布到本书规则或 Skills 成长。"),
              QStringLiteral("- 资料候选先作为参考，不自动进入 Story Bible。"),
              QStringLiteral("- 正文候选确认章节顺序后，再建立章节索引和交接记录。")};
    return lines.join(u'\n');
}
