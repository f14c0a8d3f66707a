/*
 * Checks the Markdown report on a scanned external folder, built from a scan report, a destination
 * and ready-made mapping lines. Full texts are compared with golden files for the state before a
 * copy, after it and for an empty scan. A separate test builds 250 candidates to check the limit
 * of the list against the totals.
 */
#include <QTest>

#include "bootstrap/ExternalImportReport.h"
#include "support/GoldenText.h"

using namespace Qt::StringLiterals;
using Category = ExternalVaultImportCategory;

namespace {

// Filled by position, so the order must follow the fields of the struct. The second value is the
// part after the last slash: "设定/人物表.md" gives "人物表.md", and a path without a slash is taken
// whole.
ExternalVaultImportCandidate candidate(const QString &path, Category category, const QString &reason)
{
    return {path, path.section(u'/', -1), QString(), category, reason, 1};
}

// The time is a fixed text, which keeps the goldens stable. One name contains a line break, so the
// goldens also fix how such a name is written into a Markdown line.
ExternalVaultImportScanReport sampleReport()
{
    return {u"/home/writer/旧书"_s,
            u"2026-12-28 16:05"_s,
            {candidate(u"第一章.md"_s, Category::body, u"文件名可识别为章节正文"_s),
             candidate(u"设定/人物表.md"_s, Category::setting, u"疑似 Story Bible / 设定候选"_s),
             candidate(u"换行\n名字.md"_s, Category::unknown, u"可读取文本，但用途不明确"_s),
             candidate(u"node_modules"_s, Category::ignored, u"缓存、构建产物、临时文件或系统文件"_s)},
            {}};
}

} // namespace

class TestExternalImportReport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // An empty destination with an empty mapping is the state before copying. The mapping of the
    // copied row covers two of the four candidates.
    void goldens_data()
    {
        QTest::addColumn<ExternalVaultImportScanReport>("report");
        QTest::addColumn<QString>("destination");
        QTest::addColumn<QStringList>("mapping");
        QTest::addColumn<QString>("golden");
        QTest::newRow("pre-check") << sampleReport() << QString() << QStringList()
                                   << u"bootstrap/external-import-precheck.md"_s;
        QTest::newRow("after copy") << sampleReport() << u"/home/writer/旧书-NorvelleVault"_s
                                    << QStringList{u"- `第一章.md` -> `01_正文卷/导入正文/001_第一章.md`（可直接接入正文）"_s,
                                                   u"- `换行\n名字.md` -> `.norvelle/import_candidates/unknown/002_换行\n名字.md`（无法判断）"_s}
                                    << u"bootstrap/external-import-copied.md"_s;
        QTest::newRow("no candidates") << ExternalVaultImportScanReport{u"/空"_s, u"2026-12-28 16:05"_s, {}, {}}
                                       << QString() << QStringList() << u"bootstrap/external-import-empty.md"_s;
    }
    void goldens()
    {
        QFETCH(ExternalVaultImportScanReport, report);
        QFETCH(QString, destination);
        QFETCH(QStringList, mapping);
        QFETCH(QString, golden);
        const QString text = externalImportReportMarkdown(report, destination, mapping);
        QVERIFY(!text.endsWith(u'\n'));
        QCOMPARE_GOLDEN(text, golden);
    }

    // Only the first 200 candidates are listed, every one is counted.
    void longReportListsTwoHundred()
    {
        ExternalVaultImportScanReport report{u"/书"_s, u"2026-12-28 16:05"_s, {}, {}};
        // The first 100 are body and the other 150 rule, so the limit falls among the rule
        // documents: i = 199 gives chapter 200, the last one listed, and i = 200 gives chapter
        // 201, which is left out.
        for (int i = 0; i < 250; ++i)
            report.candidates.append(candidate(u"第%1章.md"_s.arg(i + 1), i < 100 ? Category::body : Category::rule,
                                               u"理由"_s));
        const QStringList lines = externalImportReportMarkdown(report, QString(), {}).split(u'\n');
        // Candidate lines start with "- [", while the totals start with "- " and a label, so the
        // totals are not counted here.
        const qsizetype listed = std::count_if(lines.cbegin(), lines.cend(),
                                               [](const QString &line) { return line.startsWith(u"- ["_s); });
        QCOMPARE(listed, 200);
        QVERIFY(lines.contains(u"- [规则文档候选] `第200章.md`：理由"_s));
        QVERIFY(!lines.contains(u"- [规则文档候选] `第201章.md`：理由"_s));
        QVERIFY(lines.contains(u"- 可直接接入正文：100 个"_s));
        // 100 rule documents are listed but 150 are reported, so the total cannot come from the
        // shortened list.
        QVERIFY(lines.contains(u"- 规则文档候选：150 个"_s));
        QCOMPARE(externalCandidateCount(report, Category::body) + externalCandidateCount(report, Category::rule), 250);
    }
};

QTEST_GUILESS_MAIN(TestExternalImportReport)
#include "tst_external_import_report.moc"
