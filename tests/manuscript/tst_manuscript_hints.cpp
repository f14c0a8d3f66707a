/*
 * Checks the texts and flags that the manuscript hint functions derive from an assembly manifest.
 * The small builders in the unnamed namespace make an exportable manifest, and each case then
 * changes just the fields it needs, so a changed result can be traced to those fields. Data-driven
 * cases pair a _data method, which fills the table, with a method of the same name that runs once
 * for each row. Most checks call free functions on plain records; the template case needs a vault
 * fixture, because there the verdict also depends on the current typst preset. Expected strings
 * are compared whole, so a change of wording or punctuation in the hints has to be made here too.
 */
#include <QTest>

#include "app/AppModel.h"
#include "manuscript/ManuscriptHints.h"
#include "manuscript/ManuscriptTopic.h"
#include "support/VaultFixture.h"
#include "typst/TypstTopic.h"

using namespace Qt::StringLiterals;

namespace {

// Detail and path are optional because the issue line leaves out the parts that are empty; rows
// use this to test each shape of the line.
ManuscriptAssemblyIssue issue(const QString &level, const QString &title, const QString &detail = {},
                              const QString &path = {})
{
    ManuscriptAssemblyIssue i;
    i.level = level;
    i.title = title;
    i.detail = detail;
    i.relativePath = path;
    return i;
}

ManuscriptAssemblySection section(const QString &role, bool included)
{
    ManuscriptAssemblySection s;
    s.role = role;
    s.included = included;
    return s;
}

// A manifest that can be exported: one body included, readiness settled.
ManuscriptAssemblyManifest deliverable()
{
    // The counts are set by hand and do not follow the sections. A case that appends sections or
    // clears includedCount must keep this in mind, and some cases rely on the two disagreeing.
    ManuscriptAssemblyManifest m;
    m.sections = {section(u"正文"_s, true)};
    m.includedCount = 1;
    m.readinessLevel = u"可导出成书"_s;
    m.readinessSummary = u"可以导出。"_s;
    return m;
}

ManuscriptDeliveryFreshness freshnessOf(const QString &status, bool fresh)
{
    ManuscriptDeliveryFreshness f;
    f.status = status;
    f.isFresh = fresh;
    return f;
}

} // namespace

// These let the two records travel through QTest columns and QFETCH. The macro specialises a Qt
// template, so it has to stand outside any namespace.
Q_DECLARE_METATYPE(ManuscriptAssemblyManifest)
Q_DECLARE_METATYPE(ManuscriptDeliveryFreshness)

// The delivery verdict, the count lines and the issue lines of a manifest.
class TestManuscriptHints : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The number at the start of a row name is the place of its rule in the order of precedence.
    // Several rows meet the conditions of two rules at once to pin which one wins, so reordering
    // the checks in the hint function fails here.
    void actionHint_data()
    {
        // Values are streamed into a row in the order of these columns, and QFETCH finds them by
        // the names given here.
        QTest::addColumn<ManuscriptAssemblyManifest>("manifest");
        QTest::addColumn<ManuscriptDeliveryFreshness>("freshness");
        QTest::addColumn<bool>("templateDiffers");
        QTest::addColumn<QStringList>("texts"); // status, title, detail, action, image
        QTest::addColumn<bool>("blocking");
        QTest::addColumn<bool>("warning");
        const ManuscriptDeliveryFreshness none;
        const ManuscriptDeliveryFreshness fresh = freshnessOf(u"一致"_s, true);
        const ManuscriptDeliveryFreshness stale = freshnessOf(u"需重导"_s, false);
        const QString inspect = u"doc.text.magnifyingglass"_s;
        const QString share = u"square.and.arrow.up"_s;

        // A fresh receipt and a changed template are both passed in, yet the empty manifest
        // decides: without a list there is nothing to compare either of them with.
        QTest::newRow("1 empty manifest, fresh receipt")
            << ManuscriptAssemblyManifest{} << fresh << true
            << QStringList{u"先检查"_s, u"先生成成书清单"_s,
                           u"点击检查刷新只读成书清单；阻塞未处理前不会打开保存面板。"_s, u"检查"_s, inspect}
            << true << false;
        // The sections still hold one included body; only the count is cleared. The no-body
        // verdict therefore comes from includedCount. In the next row the changed template
        // outranks it, and that is the one row expecting both blocking and warning.
        ManuscriptAssemblyManifest empty = deliverable();
        empty.includedCount = 0;
        QTest::newRow("2 template changed, no body")
            << empty << none << true
            << QStringList{u"先刷新"_s, u"PDF 模板已变化"_s,
                           u"当前 PDF 成书模板不同于这份成书清单记录的模板；先刷新导出前检查，让清单、AI 判断和导出模板重新对齐。"_s,
                           u"检查"_s, u"arrow.clockwise"_s}
            << true << true;
        QTest::newRow("3 no body, no issue")
            << empty << none << false
            << QStringList{u"无正文"_s, u"没有可交付正文"_s,
                           u"先接受至少一章正式正文，或调整导出范围；候选稿不会自动进书。"_s, u"检查"_s, inspect}
            << true << false;
        // An issue replaces the general advice in the detail even at the advice level: title,
        // detail and next step are joined with "；".
        ManuscriptAssemblyManifest onlyAdvice = empty;
        onlyAdvice.issues = {issue(u"提示"_s, u"正文篇幅偏短"_s, u"第1章 只有 20 字"_s)};
        QTest::newRow("3 no body, advice only: the first issue")
            << onlyAdvice << none << false
            << QStringList{u"无正文"_s, u"没有可交付正文"_s,
                           u"正文篇幅偏短；第1章 只有 20 字；下一步：确认是否占位稿；若未完成，先补写或从导出范围排除。"_s,
                           u"检查"_s, inspect}
            << true << false;
        // Two stale entries and one mismatch give "陈旧 2" and "章号错位 1", while the counts left alone
        // read 0. The padded path must come out trimmed, and of the two preview paths only the
        // first is quoted.
        ManuscriptAssemblyManifest binder = deliverable();
        binder.compileProvenance.binderOrderStaleEntryCount = 2;
        binder.compileProvenance.binderOrderNumericMismatchCount = 1;
        binder.compileProvenance.binderOrderNumericMismatchPath = u"  01_正文卷/第3章.md \n"_s;
        binder.compileProvenance.includedPathPreview = {u"01_正文卷/第1章.md"_s, u"01_正文卷/第2章.md"_s};
        const QString closing =
            u"手动顺序仍优先；回到 Threadboard / Outliner 按章号校准或重新锁定章节顺序，Compile 会按同一份 Binder Order 导出。"_s;
        QTest::newRow("4 binder order, path trimmed")
            << binder << none << false
            << QStringList{u"顺序需校准"_s, u"先校准 Binder Order"_s,
                           u"Binder Order 缺纳入 0、陈旧 2、重复 0、章号错位 1。第一处差异：01_正文卷/第3章.md。首项：01_正文卷/第1章.md。"_s +
                               closing,
                           u"检查"_s, inspect}
            << true << false;
        // A single duplicate is enough to block. With no mismatch path and no preview, the
        // sentences for the first difference and the first entry drop out instead of appearing
        // empty.
        ManuscriptAssemblyManifest bare = deliverable();
        bare.compileProvenance.binderOrderDuplicateEntryCount = 1;
        QTest::newRow("4 binder order, no path, no preview")
            << bare << none << false
            << QStringList{u"顺序需校准"_s, u"先校准 Binder Order"_s,
                           u"Binder Order 缺纳入 0、陈旧 0、重复 1、章号错位 0。"_s + closing, u"检查"_s, inspect}
            << true << false;
        // Three mismatches with no missing, stale or duplicate entry leave the manifest
        // exportable. The mismatch count is reported when another binder problem blocks, but does
        // not block by itself.
        ManuscriptAssemblyManifest mismatchOnly = deliverable();
        mismatchOnly.compileProvenance.binderOrderNumericMismatchCount = 3;
        QTest::newRow("numeric mismatch alone does not stop the export")
            << mismatchOnly << none << false
            << QStringList{u"可导出"_s, u"可以导出正式手稿"_s,
                           u"默认只导出正文；补充材料只有显式勾选才会进入内部审阅稿。"_s, u"导出"_s, share}
            << false << false;
        // The readiness level blocks here without any issue, so the detail falls back to the
        // readiness summary.
        ManuscriptAssemblyManifest blocked = deliverable();
        blocked.readinessLevel = u"需补齐"_s;
        QTest::newRow("5 readiness needs work, no issue")
            << blocked << none << false
            << QStringList{u"先处理阻塞"_s, u"导出前需要先处理成书阻塞"_s, u"可以导出。"_s, u"检查"_s, inspect} << true
            << false;
        // Here the count blocks while the readiness level still says exportable. The "风险" issue is
        // quoted although a "提示" issue stands before it, and its unlisted title gets the general
        // next step.
        ManuscriptAssemblyManifest risky = deliverable();
        risky.blockingIssueCount = 1;
        risky.issues = {issue(u"提示"_s, u"正文缺少配套细纲"_s), issue(u"风险"_s, u"其他"_s, u"细节"_s, u"a.md"_s)};
        QTest::newRow("5 blocking issue by level")
            << risky << none << false
            << QStringList{u"先处理阻塞"_s, u"导出前需要先处理成书阻塞"_s,
                           u"其他 · a.md；细节；下一步：先处理这条清单项，再刷新导出前检查。"_s, u"检查"_s, inspect}
            << true << false;
        // One manifest serves two rows: with a stale receipt the call to export again wins, with a
        // fresh one the advice to review shows.
        ManuscriptAssemblyManifest review = deliverable();
        review.readinessLevel = u"可导出但建议复核"_s;
        QTest::newRow("6 stale and 7 review: 6 wins, not blocking")
            << review << stale << false
            << QStringList{u"需重新导出"_s, u"当前书稿已不同于上次导出"_s,
                           u"如果要交付，请重新导出并生成新收据；AI 不会直接覆盖旧产物。"_s, u"导出"_s, share}
            << false << true;
        QTest::newRow("7 review by the word")
            << review << fresh << false
            << QStringList{u"建议复核"_s, u"可以导出测试稿，正式交付前建议复核"_s,
                           u"可以导出。 确认没有内部补充材料误入后再交付。"_s, u"导出"_s, share}
            << false << true;
        // The reverse of the row before: readiness is settled and the advisory count alone asks
        // for review, even over a fresh receipt.
        ManuscriptAssemblyManifest advised = deliverable();
        advised.advisoryIssueCount = 1;
        advised.issues = {issue(u"提示"_s, u"本次包含补充材料"_s)};
        QTest::newRow("7 advisory issue over a fresh receipt")
            << advised << fresh << false
            << QStringList{u"建议复核"_s, u"可以导出测试稿，正式交付前建议复核"_s,
                           u"本次包含补充材料；下一步：确认这是内部审阅稿；正式交付通常只导出正文。"_s, u"导出"_s,
                           share}
            << false << true;
        QTest::newRow("8 fresh")
            << deliverable() << fresh << false
            << QStringList{u"可交付"_s, u"当前书稿与上次导出一致"_s,
                           u"可以直接使用最近导出产物；若要换格式或保存位置，再重新导出。"_s, u"导出"_s, share}
            << false << false;
        // A missing receipt must not read as a stale one: nothing warns, and the export is simply
        // offered.
        QTest::newRow("9 no receipt")
            << deliverable() << none << false
            << QStringList{u"可导出"_s, u"可以导出正式手稿"_s,
                           u"默认只导出正文；补充材料只有显式勾选才会进入内部审阅稿。"_s, u"导出"_s, share}
            << false << false;
    }

    void actionHint()
    {
        QFETCH(ManuscriptAssemblyManifest, manifest);
        QFETCH(ManuscriptDeliveryFreshness, freshness);
        QFETCH(bool, templateDiffers);
        QFETCH(QStringList, texts);
        QFETCH(bool, blocking);
        QFETCH(bool, warning);
        const ManuscriptDeliveryActionHint h = manuscriptDeliveryActionHint(manifest, freshness, templateDiffers);
        // The extra parentheses keep the commas inside the braces from being taken as separate
        // macro arguments.
        QCOMPARE((QStringList{h.status, h.title, h.detail, h.primaryActionTitle, h.systemImage}), texts);
        QCOMPARE(h.isBlocking, blocking);
        QCOMPARE(h.isWarning, warning);
    }

    void templateDiffersOnlyForPdf()
    {
        VaultFixture vault;
        ManuscriptTopic &manuscript = vault.model().manuscript();
        vault.model().typst().typstBookPreset = TypstBookPreset::submission;
        ManuscriptAssemblyManifest manifest = deliverable();
        manifest.format = ManuscriptExportFormat::pdf;
        // The snapshot is taken under the submission preset, so the manifest matches at first.
        // Changing the preset afterwards makes it differ without touching the manifest.
        manifest.templateSnapshot = manuscript.currentManuscriptTemplateSnapshot(ManuscriptExportFormat::pdf);
        QVERIFY(!manuscript.pdfTemplateDiffersFromManifest(manifest));
        vault.model().typst().typstBookPreset = TypstBookPreset::compactProof;
        QVERIFY(manuscript.pdfTemplateDiffersFromManifest(manifest));
        QCOMPARE(manuscript.manuscriptDeliveryActionHint(manifest, {}).status, u"先刷新"_s);
        // The outdated snapshot stays in the manifest; the format alone switches the comparison
        // off, and the hint goes back to exportable.
        manifest.format = ManuscriptExportFormat::markdown;
        QVERIFY(!manuscript.pdfTemplateDiffersFromManifest(manifest));
        QCOMPARE(manuscript.manuscriptDeliveryActionHint(manifest, {}).status, u"可导出"_s);
    }

    void summaryLines()
    {
        ManuscriptAssemblyManifest m = deliverable();
        // Of the two candidates only the one left out counts as isolated, and the excluded body
        // does not add to the formal bodies. Two sections are now included, yet "进书" stays 1
        // because it is read from includedCount.
        m.sections << section(u"候选稿"_s, false) << section(u"候选稿"_s, true) << section(u"正文"_s, false);
        m.excludedCount = 2;
        m.blockingIssueCount = 1;
        m.advisoryIssueCount = 4;
        // Taken from the record itself, so this case pins where the binder text stands in the
        // line, not its wording.
        const QString binder = m.compileProvenance.binderOrderStatusLine();
        QCOMPARE(manuscriptAssemblySummaryLine(m), u"进书 1 / 排除 2 / 候选隔离 1 / 风险 1 / 提示 4 / "_s + binder);
        QCOMPARE(manuscriptReadinessSummaryLine(m, {}),
                 u"正式正文 1 · 进书 1 · 排除 2 · 候选隔离 1 · 暂无导出收据 · "_s + binder);
        // Until a snapshot is set the template part is left out entirely, as the two comparisons
        // above show; from here on it sits just before the binder text.
        m.templateSnapshot = {u"紧凑校样"_s, u"校对 / 快速打印"_s, u"A4"_s, u"A4 · 9.5pt"_s, u"d"_s};
        const QString tmpl = m.templateSnapshot.summaryLine();
        QCOMPARE(manuscriptAssemblySummaryLine(m),
                 u"进书 1 / 排除 2 / 候选隔离 1 / 风险 1 / 提示 4 / 模板 "_s + tmpl + u" / "_s + binder);
        QCOMPARE(manuscriptReadinessSummaryLine(m, freshnessOf(u"需重导"_s, false)),
                 u"正式正文 1 · 进书 1 · 排除 2 · 候选隔离 1 · 收据 需重导 · 模板 "_s + tmpl + u" · "_s + binder);
    }

    void issueLines()
    {
        ManuscriptAssemblyManifest m;
        QVERIFY(!manuscriptIssueLine(m, u"风险"_s));
        // A title of blanks counts as none, so the trimmed detail takes its place without a
        // leading separator.
        m.issues = {issue(u"提示"_s, u"  "_s, u" 只有细节 "_s), issue(u"风险"_s, u" 章节编号存在缺口 "_s, {}, u"01/"_s)};
        QCOMPARE(*manuscriptIssueLine(m, u"提示"_s), u"只有细节；下一步：先处理这条清单项，再刷新导出前检查。"_s);
        QCOMPARE(*manuscriptIssueLine(m, u"风险"_s),
                 u"章节编号存在缺口 · 01/；下一步：确认是否故意跳章；若不是，补齐缺章或修正章节编号。"_s);
        // A level that no issue has falls back to the first issue in the list; only an empty list
        // gives no line.
        QCOMPARE(*manuscriptIssueLine(m, u"其他"_s), *manuscriptIssueLine(m, u"提示"_s));
    }

    void nextSteps_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("step");
        QTest::newRow("candidates only") << u"只有候选稿，尚无正式正文"_s
                                         << u"下一步：先在提案差异接受候选为正式正文，再刷新成书清单。"_s;
        QTest::newRow("engineering files only") << u"只有章节工程文件，尚无正式正文"_s
                                                << u"下一步：先生成或确认至少一章正式正文。"_s;
        QTest::newRow("nothing to export") << u"没有可导出的文档"_s << u"下一步：创建正文或调整导出范围。"_s;
        QTest::newRow("two bodies") << u"同一章节存在多份正式正文"_s
                                    << u"下一步：确认哪一份是正式稿，把旧别名、备份或废稿移出成书路径。"_s;
        QTest::newRow("no number") << u"正文缺少章节编号"_s << u"下一步：补章节编号，或明确标为序章 / 楔子。"_s;
        QTest::newRow("too long") << u"正文篇幅过长"_s << u"下一步：确认是否需要拆章，避免导出和审稿阶段失控。"_s;
        QTest::newRow("no handoff") << u"正文缺少定稿交接"_s << u"下一步：确认定稿交接，再抽取 Memory Delta。"_s;
        QTest::newRow("excluded") << u"正文被排除"_s
                                  << u"下一步：确认它确实不该进书；如果要交付，请调整命名、位置或导出选项。"_s;
        QTest::newRow("open candidate") << u"同章存在未确认候选稿"_s
                                        << u"下一步：先接受或拒绝候选，避免漏用最新正文。"_s;
        // The padding and line break show that the title is trimmed before it is matched.
        QTest::newRow("binder order") << u" Binder Order 需校准\n"_s
                                      << u"下一步：回到 Threadboard / Outliner 锁定章节顺序。"_s;
        QTest::newRow("any other") << u"别的"_s << u"下一步：先处理这条清单项，再刷新导出前检查。"_s;
    }

    void nextSteps()
    {
        QFETCH(QString, title);
        QFETCH(QString, step);
        QCOMPARE(manuscriptIssueNextStep(issue(u"风险"_s, title)), step);
    }
};

// Runs on QCoreApplication, so no display is needed. The Q_OBJECT class is defined in a source
// file, which is why its moc output is included at the end.
QTEST_GUILESS_MAIN(TestManuscriptHints)
#include "tst_manuscript_hints.moc"
