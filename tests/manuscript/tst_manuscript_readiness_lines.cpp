/*
 * Checks the text, tints and counts derived from a ManuscriptAssemblyManifest, comparing exact
 * strings so that a change of wording fails as surely as a change of logic. Helpers build a
 * manifest that passes cleanly; each case then alters the few fields it is about and hands the
 * result to the free functions under test. Where several rules could match one manifest, rows set
 * more than one condition together to pin which rule wins. No state is shared between the test
 * slots, and QtTest feeds each slot from the rows of its namesake ending in _data.
 */
#include <QTest>

#include "manuscript/ManuscriptHints.h"
#include "manuscript/ManuscriptReadinessLines.h"

using namespace Qt::StringLiterals;

// These types travel as QVariant-like test data through addColumn and QFETCH, which need them
// known to Qt's meta-type system.
Q_DECLARE_METATYPE(ToneColor)
Q_DECLARE_METATYPE(ManuscriptAssemblyManifest)
Q_DECLARE_METATYPE(ManuscriptCompileProvenance)

namespace {

// The path is derived from the role alone, so two sections of one role share it: both body
// chapters of checked(2) are 正文.md. Give them distinct paths before testing anything that keys on
// the path.
ManuscriptAssemblySection section(const QString &role, bool included)
{
    ManuscriptAssemblySection s;
    s.role = role;
    s.included = included;
    s.relativePath = role + u".md"_s;
    return s;
}

// A checked manifest: `body` included body chapters, an active Binder Order
// with included paths, no issues.
ManuscriptAssemblyManifest checked(int body = 2)
{
    // The counts are set beside the section list, not computed from it. A test that appends a
    // section must therefore adjust includedCount or excludedCount itself if the case depends on
    // them.
    ManuscriptAssemblyManifest m;
    m.readinessLevel = u"可导出成书"_s;
    m.readinessSummary = u"正文齐备。"_s;
    for (int i = 0; i < body; ++i)
        m.sections.append(section(u"正文"_s, true));
    m.includedCount = body;
    m.compileProvenance.binderOrderActive = true;
    m.compileProvenance.binderOrderStatus = u"Binder Order 已锁定"_s;
    m.compileProvenance.includedPathCount = body;
    return m;
}

// Only the detail is filled in, since that is the text the gate test expects to see handed
// through.
ManuscriptDeliveryActionHint hintWithDetail(const QString &detail)
{
    ManuscriptDeliveryActionHint hint;
    hint.detail = detail;
    return hint;
}

QString titleOf(const QList<ManuscriptReadinessRow> &rows, const QString &title, QString ManuscriptReadinessRow::*field)
{
    for (const ManuscriptReadinessRow &row : rows)
        if (row.title == title)
            return row.*field;
    return u"<none>"_s;
}

} // namespace

// The readiness section's counts and tints, the gate, the summary and the
// checklist, as the card shows them.
class TestManuscriptReadinessLines : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theReadinessTintGoesByTheFirstRule_data()
    {
        // Streamed values must have exactly the column's type, which is why the counts are written
        // 0ll and 1ll: a plain 0 is an int and would not fit a qint64 column.
        QTest::addColumn<QString>("level");
        QTest::addColumn<qint64>("blocking");
        QTest::addColumn<qint64>("advisory");
        QTest::addColumn<ToneColor>("tint");
        QTest::newRow("placeholder") << u"待检查"_s << 0ll << 0ll << ToneColor::secondary;
        QTest::newRow("阻塞") << u"阻塞"_s << 0ll << 0ll << ToneColor::red;
        QTest::newRow("需补齐 without issues") << u"需补齐"_s << 0ll << 0ll << ToneColor::red;
        // The level alone would give accent, so this row proves that one blocking issue outranks a
        // ready level.
        QTest::newRow("a blocking issue") << u"可导出成书"_s << 1ll << 0ll << ToneColor::red;
        QTest::newRow("复核") << u"复核"_s << 0ll << 0ll << ToneColor::orange;
        // The level is matched by containing 复核, not by being equal to it.
        QTest::newRow("holding 复核") << u"建议复核后交付"_s << 0ll << 0ll << ToneColor::orange;
        // One advisory is enough to turn a ready level from accent to orange; the next row is the
        // same level without it.
        QTest::newRow("可导出成书 with an advisory") << u"可导出成书"_s << 0ll << 1ll << ToneColor::orange;
        QTest::newRow("可导出成书") << u"可导出成书"_s << 0ll << 0ll << ToneColor::accent;
    }
    void theReadinessTintGoesByTheFirstRule()
    {
        QFETCH(QString, level);
        QFETCH(qint64, blocking);
        QFETCH(qint64, advisory);
        QFETCH(ToneColor, tint);
        ManuscriptAssemblyManifest m;
        m.readinessLevel = level;
        m.blockingIssueCount = blocking;
        m.advisoryIssueCount = advisory;
        QCOMPARE(manuscriptReadinessTint(m), tint);
    }

    void theProvenanceTintGoesByTheFirstRule_data()
    {
        QTest::addColumn<ManuscriptCompileProvenance>("provenance");
        QTest::addColumn<ToneColor>("tint");
        // One object gathers conditions from row to row, and each row stores a copy of it as it is
        // at that point. Later rows therefore still hold the earlier conditions: the last one has
        // paths, a mismatch and a stale entry at once, and red wins. Reordering these rows changes
        // what they test.
        ManuscriptCompileProvenance p;
        QTest::newRow("not active") << p << ToneColor::orange;
        p.binderOrderActive = true;
        QTest::newRow("active, no paths") << p << ToneColor::secondary;
        p.includedPathCount = 3;
        QTest::newRow("active with paths") << p << ToneColor::green;
        p.binderOrderNumericMismatchCount = 1;
        QTest::newRow("a numeric mismatch") << p << ToneColor::orange;
        p.binderOrderStaleEntryCount = 1;
        QTest::newRow("a stale entry") << p << ToneColor::red;
    }
    void theProvenanceTintGoesByTheFirstRule()
    {
        QFETCH(ManuscriptCompileProvenance, provenance);
        QFETCH(ToneColor, tint);
        QCOMPARE(manuscriptProvenanceTint(provenance), tint);
    }

    void countsTakeRolesAsTheyStand()
    {
        // Candidates count whether included or not, giving 2, while body sections count only when
        // included, so the excluded 正文 leaves that at 10. The supplementary count is includedCount
        // less the included body: 12 - 10 = 2.
        ManuscriptAssemblyManifest m = checked(10);
        m.sections.append(section(u"正文"_s, false));
        m.sections.append(section(u"候选稿"_s, false));
        m.sections.append(section(u"候选稿"_s, true));
        m.includedCount = 12;
        QCOMPARE(candidateCount(m), 2);
        QCOMPARE(includedBodySectionCount(m), 10);
        QCOMPARE(supplementaryCount(m), 2);
        // 3 - 10 would be -7; the result stops at zero instead of going negative.
        m.includedCount = 3;
        QCOMPARE(supplementaryCount(m), 0);
    }

    void theGateTakesTheFirstStateThatHolds_data()
    {
        QTest::addColumn<ManuscriptAssemblyManifest>("manifest");
        QTest::addColumn<bool>("templateChanged");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<ToneColor>("tint");
        // Rows that expect this text are the states whose detail comes from the action hint passed
        // in, here blocking and review; the others bring their own wording. It must stay equal to
        // the string given to hintWithDetail in the test body.
        const QString hint = u"先处理第一项风险"_s;

        QTest::newRow("1 placeholder") << emptyManuscriptAssemblyManifest() << false << u"导出门禁：先检查"_s
                                       << u"尚未生成成书清单；先刷新导出前检查，再决定是否导出。"_s
                                       << ToneColor::secondary;
        // A check of a vault without chapters: no section, nothing included, but checked.
        ManuscriptAssemblyManifest empty;
        // The level and the blocking issue are what set this apart from the placeholder above,
        // which has no chapters either but has not been checked.
        empty.readinessLevel = u"阻塞"_s;
        empty.blockingIssueCount = 1;
        QTest::newRow("3 checked, no chapter") << empty << false << u"导出门禁：阻塞"_s << hint << ToneColor::red;
        // Zero included items do not send the gate back to its first state once a check has run.
        // With the order inactive, the outcome is the advice to lock it.
        ManuscriptAssemblyManifest none = checked(0);
        none.sections.append(section(u"正文"_s, false));
        none.compileProvenance.binderOrderActive = false;
        QTest::newRow("sections, nothing included")
            << none << false << u"导出门禁：可导出，建议锁序"_s
            << u"当前按卷/章推导顺序导出；终稿交付前建议锁定 Binder Order。"_s << ToneColor::orange;
        ManuscriptAssemblyManifest pdf = checked();
        pdf.format = ManuscriptExportFormat::pdf;
        // Blocking issues are present as well, so the row shows that a changed template is
        // reported before them.
        pdf.blockingIssueCount = 2;
        QTest::newRow("2 template over blocking")
            << pdf << true << u"导出门禁：模板已变化"_s
            << u"当前 PDF 成书模板不同于这份清单记录的模板；先刷新导出前检查，让清单、AI 判断和导出模板重新对齐。"_s
            << ToneColor::orange;
        ManuscriptAssemblyManifest fill = checked();
        // The level blocks by itself here: the manifest has no blocking issue counted.
        fill.readinessLevel = u"需补齐"_s;
        QTest::newRow("3 需补齐") << fill << false << u"导出门禁：阻塞"_s << hint << ToneColor::red;
        ManuscriptAssemblyManifest gaps = checked();
        // Level and issue counts stay clean, so the order gaps alone turn the gate red. The detail
        // lists all four counts, including the zero ones, as missing, stale, duplicate and
        // misnumbered.
        gaps.compileProvenance.binderOrderMissingIncludedCount = 1;
        gaps.compileProvenance.binderOrderStaleEntryCount = 1;
        QTest::newRow("4 gaps")
            << gaps << false << u"导出门禁：顺序需校准"_s
            << u"Binder Order 有缺纳入 1、陈旧 1、重复 0、章号错位 0。手动顺序仍优先；终稿交付前先校准顺序。"_s
            << ToneColor::red;
        ManuscriptAssemblyManifest manual = checked();
        manual.compileProvenance.binderOrderNumericMismatchCount = 2;
        // The padding is deliberate: the expected detail quotes the path without its surrounding
        // spaces.
        manual.compileProvenance.binderOrderNumericMismatchPath = u" 01_正文卷/第3章.md "_s;
        // An advisory is added to show that a manual order is reported ahead of it.
        manual.advisoryIssueCount = 1;
        QTest::newRow("5 manual order over advisories")
            << manual << false << u"导出门禁：手动顺序已锁"_s
            << u"Binder Order 与章号顺序不同。 第一处差异：01_正文卷/第3章.md。这不是导出阻塞；Threadboard / Binder / "
               u"Compile 会使用同一手动顺序，需要恢复章号顺序时再校准。"_s
            << ToneColor::orange;
        // Keeps the two mismatches but switches the order off, so they no longer count as a manual
        // order. The advisory is cleared because the review state would otherwise match first.
        ManuscriptAssemblyManifest inactive = manual;
        inactive.compileProvenance.binderOrderActive = false;
        inactive.advisoryIssueCount = 0;
        QTest::newRow("inactive mismatches: 9")
            << inactive << false << u"导出门禁：可导出，建议锁序"_s
            << u"当前按卷/章推导顺序导出；终稿交付前建议锁定 Binder Order。"_s << ToneColor::orange;
        ManuscriptAssemblyManifest review = checked();
        // Both an advisory and a candidate are set, and review wins; the next row keeps only the
        // candidate and reaches the isolation state.
        review.advisoryIssueCount = 1;
        review.sections.append(section(u"候选稿"_s, false));
        QTest::newRow("6 advisories and candidates")
            << review << false << u"导出门禁：需要复核"_s << hint << ToneColor::orange;
        ManuscriptAssemblyManifest candidates = checked();
        candidates.sections.append(section(u"候选稿"_s, false));
        QTest::newRow("7 candidates") << candidates << false << u"导出门禁：候选已隔离"_s
                                      << u"1 份候选稿不会进入成稿；确认是否接受为正式正文后再交付终稿。"_s
                                      << ToneColor::orange;
        QTest::newRow("8 ready")
            << checked() << false << u"导出门禁：可导出成书"_s
            << u"正式正文、候选隔离、章节身份和 Binder Order 已形成可交付清单；导出不会修改正文真源。"_s
            << ToneColor::accent;
    }
    void theGateTakesTheFirstStateThatHolds()
    {
        QFETCH(ManuscriptAssemblyManifest, manifest);
        QFETCH(bool, templateChanged);
        QFETCH(QString, title);
        QFETCH(QString, detail);
        QFETCH(ToneColor, tint);
        // The candidate count is taken from the manifest by the same helper that
        // countsTakeRolesAsTheyStand checks, so a fault there can surface in these rows too.
        const ManuscriptCompileGateState gate = manuscriptCompileGate(
            manifest, candidateCount(manifest), templateChanged, hintWithDetail(u"先处理第一项风险"_s));
        QCOMPARE(gate.title, title);
        QCOMPARE(gate.detail, detail);
        QCOMPARE(gate.tint, tint);
    }

    void theLargeDraftLineStartsAtThreeHundredThousand_data()
    {
        QTest::addColumn<qint64>("characters");
        QTest::addColumn<QString>("line");
        // The limit is inclusive: 299999 still gives the plain count, and 300000 is the first
        // value to give the large draft line.
        QTest::newRow("299999") << 299999ll << u"当前 299999 字符；预览、检查和导出保持后台任务，不阻塞写作主界面。"_s;
        QTest::newRow("300000")
            << 300000ll
            << u"已进入大稿检查：约 30.0 万字符。成书清单、语义索引和导出走后台任务；预览只渲染摘要行，完整清单写入 manifest 和收据。"_s;
        // Shown in units of ten thousand with one decimal: 1234567 / 10000 = 123.4567, which reads
        // 123.5.
        QTest::newRow("1234567")
            << 1234567ll
            << u"已进入大稿检查：约 123.5 万字符。成书清单、语义索引和导出走后台任务；预览只渲染摘要行，完整清单写入 manifest 和收据。"_s;
    }
    void theLargeDraftLineStartsAtThreeHundredThousand()
    {
        QFETCH(qint64, characters);
        QFETCH(QString, line);
        ManuscriptAssemblyManifest m;
        m.characterCount = characters;
        QCOMPARE(manuscriptLargeDraftLine(m), line);
        // The tint of the last summary row has to switch at the same limit as the text. This reads
        // the row by position, so a row added after it would break the check.
        const auto rows = manuscriptCompileSummaryRows(m, noReceiptFreshness(), ManuscriptExportFormat::markdown,
                                                       TypstBookPreset::readingCopy);
        QCOMPARE(rows.last().tint, characters >= 300000 ? ToneColor::accent : ToneColor::secondary);
    }

    void theSummaryRowsSayScopeTemplateAndReceipt()
    {
        ManuscriptAssemblyManifest m = checked(10);
        m.sections.append(section(u"设定"_s, true));
        m.sections.append(section(u"细纲"_s, true));
        // Raised by hand for the two sections just appended; 12 included less 10 body chapters
        // gives the 2 supplementary items in the scope text.
        m.includedCount = 12;
        m.wordCount = 50000;
        const auto rows = manuscriptCompileSummaryRows(m, noReceiptFreshness(), ManuscriptExportFormat::markdown,
                                                       TypstBookPreset::readingCopy);
        QCOMPARE(rows.size(), 7);
        QCOMPARE(titleOf(rows, u"导出范围"_s, &ManuscriptReadinessRow::value),
                 u"10 章正式正文 + 2 份补充材料 · 进书 12 项 · 50000 字词（Compile 计数）"_s);
        QCOMPARE(titleOf(rows, u"成书模板"_s, &ManuscriptReadinessRow::value),
                 u"Markdown 使用结构化手稿导出；Typst 模板仅在 PDF 成书时生效，当前预设为 阅读本。"_s);
        // Each row also carries a symbol, read through the same lookup with a different member
        // pointer.
        QCOMPARE(titleOf(rows, u"成书模板"_s, &ManuscriptReadinessRow::systemImage), u"doc.text"_s);
        QCOMPARE(titleOf(rows, u"交稿保险"_s, &ManuscriptReadinessRow::value),
                 u"无收据：尚无导出收据。导出一次正式手稿后，这里会显示当前书稿是否仍等于上次交稿版本。"_s);
        QCOMPARE(titleOf(rows, u"交稿保险"_s, &ManuscriptReadinessRow::systemImage), u"doc.badge.clock"_s);
        QCOMPARE(titleOf(rows, u"写入边界"_s, &ManuscriptReadinessRow::value),
                 u"导出只生成成书清单、外部产物和收据；不会修改正文、Story Bible、Memory、Storygraph 或章节顺序。"_s);
        // Body chapters alone: no supplementary part.
        m = checked(10);
        // The fresh manifest has 10 included and 10 body items, so the supplementary count is 0
        // and its part of the text is dropped rather than shown as zero.
        m.wordCount = 7;
        QCOMPARE(titleOf(manuscriptCompileSummaryRows(m, noReceiptFreshness(), ManuscriptExportFormat::markdown,
                                                      TypstBookPreset::readingCopy),
                         u"导出范围"_s, &ManuscriptReadinessRow::value),
                 u"10 章正式正文 · 进书 10 项 · 7 字词（Compile 计数）"_s);
    }

    // The 成书模板 row: the symbol from the format chosen now, the text from the manifest.
    void thePdfSnapshotCases()
    {
        // With no template snapshot recorded, the label and the template line fall back to the
        // preset passed in.
        ManuscriptAssemblyManifest m = checked();
        m.format = ManuscriptExportFormat::pdf;
        QCOMPARE(manuscriptSummaryFormatLabel(m, TypstBookPreset::readingCopy), u"PDF · 阅读本"_s);
        QCOMPARE(manuscriptTemplateLine(m, TypstBookPreset::readingCopy),
                 u"阅读本：A5、舒适行距、居中章题，适合作者自读和 beta 阅读。"_s);
        // Once a snapshot is recorded it wins over the preset argument, and its padded texts are
        // trimmed for display. The initialiser is positional, so reordering the struct's members
        // would silently put these strings in other fields.
        m.templateSnapshot = {u" 实体书 A5 "_s, u"印刷"_s, u" 适合印刷 "_s, u"A5 · 10.5pt"_s, u"abc"_s};
        QCOMPARE(manuscriptSummaryFormatLabel(m, TypstBookPreset::readingCopy), u"PDF · 实体书 A5"_s);
        QCOMPARE(manuscriptTemplateLine(m, TypstBookPreset::readingCopy),
                 m.templateSnapshot.summaryLine() + u"：适合印刷"_s);
        // The manifest says PDF while the chosen format is Markdown, so the two sources disagree
        // on purpose: the row must show the plain document symbol and the secondary tint.
        const auto rows = manuscriptCompileSummaryRows(m, noReceiptFreshness(), ManuscriptExportFormat::markdown,
                                                       TypstBookPreset::printA5);
        QCOMPARE(rows.first().systemImage, u"doc.text"_s);
        QCOMPARE(rows.first().tint, ToneColor::secondary);
        // The same manifest with PDF chosen now takes the symbol of printA5, the preset passed in,
        // although the recorded snapshot names another template.
        const auto pdfRows = manuscriptCompileSummaryRows(m, noReceiptFreshness(), ManuscriptExportFormat::pdf,
                                                          TypstBookPreset::printA5);
        QCOMPARE(pdfRows.first().systemImage, typstBookPresetSystemImage(TypstBookPreset::printA5));
        QCOMPARE(pdfRows.first().tint, ToneColor::accent);
    }

    // A PDF snapshot of a digest alone names nothing: the row reads "暂无".
    void aBlankValueReadsNone()
    {
        ManuscriptAssemblyManifest m = checked();
        m.format = ManuscriptExportFormat::pdf;
        m.templateSnapshot.templateDigest = u"abc"_s;
        // Spaces alone count as blank. The template line comes out empty instead of falling back
        // to the preset's description, and only the summary row replaces the empty text with 暂无.
        m.templateSnapshot.summary = u"  "_s;
        QCOMPARE(manuscriptTemplateLine(m, TypstBookPreset::readingCopy), QString());
        const auto rows = manuscriptCompileSummaryRows(m, noReceiptFreshness(), ManuscriptExportFormat::pdf,
                                                       TypstBookPreset::readingCopy);
        QCOMPARE(titleOf(rows, u"成书模板"_s, &ManuscriptReadinessRow::value), u"暂无"_s);
    }

    void theChecklistRows_data()
    {
        QTest::addColumn<ManuscriptAssemblyManifest>("manifest");
        // The badges are listed in row order, one for each of the eight checklist rows, so adding
        // or moving a row means updating every list here.
        QTest::addColumn<QStringList>("badges");
        QTest::addColumn<QString>("lastDetail");
        QTest::addColumn<ToneColor>("lastTint");
        QTest::newRow("placeholder") << emptyManuscriptAssemblyManifest()
                                     << QStringList{u"待检查"_s, u"通过"_s,   u"通过"_s,   u"复核"_s,
                                                    u"未锁"_s,   u"未记录"_s, u"待建立"_s, u"通过"_s}
                                     << u"0 项风险 · 0 项提示"_s << ToneColor::secondary;
        ManuscriptAssemblyManifest gaps = checked();
        // A duplicate entry is a gap, and gaps outrank the three mismatches: the order badges read
        // 阻塞 and 校准, not the 手动序 and 手动优先 of the row with mismatches alone.
        gaps.compileProvenance.binderOrderDuplicateEntryCount = 1;
        gaps.compileProvenance.binderOrderNumericMismatchCount = 3;
        // A single space is enough for the 已记录 badge; the other rows leave the summary unset and
        // read 未记录.
        gaps.compileProvenance.binderOrderLastOperationSummary = u" "_s;
        gaps.compileProvenance.chapterIdentityCount = 2;
        gaps.blockingIssueCount = 1;
        gaps.advisoryIssueCount = 3;
        gaps.sections.append(section(u"候选稿"_s, false));
        gaps.excludedCount = 1;
        QTest::newRow("gaps with mismatches, 1 risk and 3 hints")
            << gaps
            << QStringList{u"通过"_s, u"隔离"_s, u"已排除"_s, u"阻塞"_s, u"校准"_s, u"已记录"_s, u"通过"_s, u"阻塞"_s}
            << u"1 项风险 · 3 项提示"_s << ToneColor::red;
        ManuscriptAssemblyManifest manual = checked();
        // Mismatches without gaps are treated as a chosen order and do not block. The orange of
        // the last row comes from the two advisories.
        manual.compileProvenance.binderOrderNumericMismatchCount = 1;
        manual.advisoryIssueCount = 2;
        QTest::newRow("mismatches alone") << manual << QStringList{u"通过"_s,     u"通过"_s,   u"通过"_s,   u"手动序"_s,
                                                                   u"手动优先"_s, u"未记录"_s, u"待建立"_s, u"复核"_s}
                                          << u"0 项风险 · 2 项提示"_s << ToneColor::orange;
        QTest::newRow("locked") << checked() << QStringList{u"通过"_s, u"通过"_s,   u"通过"_s,   u"通过"_s,
                                                            u"已锁"_s, u"未记录"_s, u"待建立"_s, u"通过"_s}
                                << u"0 项风险 · 0 项提示"_s << ToneColor::secondary;
    }
    void theChecklistRows()
    {
        QFETCH(ManuscriptAssemblyManifest, manifest);
        QFETCH(QStringList, badges);
        QFETCH(QString, lastDetail);
        QFETCH(ToneColor, lastTint);
        const auto rows = manuscriptCompileChecklistRows(manifest);
        // Collecting the badges first compares their number, order and text in one step.
        QStringList got;
        for (const ManuscriptReadinessRow &row : rows)
            got.append(row.badge);
        QCOMPARE(got, badges);
        QCOMPARE(rows.last().value, lastDetail);
        QCOMPARE(rows.last().tint, lastTint);
    }

    void theChecklistDetails()
    {
        // Rows are read by index here, so their order matters: body scope, candidates, then
        // exclusions.
        ManuscriptAssemblyManifest m = checked(3);
        m.wordCount = 900;
        auto rows = manuscriptCompileChecklistRows(m);
        QCOMPARE(rows[0].value, u"3 章正文 · 900 字词（Compile 计数）"_s);
        QCOMPARE(rows[1].value, u"没有未确认候选稿"_s);
        QCOMPARE(rows[2].value, u"没有额外排除项"_s);
        // Only the counters move, and the texts follow them: 5 included less 3 body chapters gives
        // 2 supplementary items, and 4 exclusions are reported though a single excluded section is
        // appended. The rows are plain results, so they must be built again after the change.
        m.includedCount = 5;
        m.excludedCount = 4;
        m.sections.append(section(u"候选稿"_s, false));
        rows = manuscriptCompileChecklistRows(m);
        QCOMPARE(rows[0].value, u"3 章正文 + 2 份补充材料 · 900 字词（Compile 计数）"_s);
        QCOMPARE(rows[1].value, u"1 份候选稿保持隔离，接受后才会进书"_s);
        QCOMPARE(rows[1].tint, ToneColor::orange);
        QCOMPARE(rows[2].value, u"4 项不会导出，预览行会标为排除"_s);
    }

    void theChipsOfThePlaceholder()
    {
        const auto chips = manuscriptMetricChipRows(emptyManuscriptAssemblyManifest());
        QStringList texts;
        // The first five chips stay secondary while everything is zero; the sixth, for the order,
        // is already orange because the placeholder has no locked order.
        for (int i = 0; i < chips.size(); ++i) {
            texts.append(chips[i].title);
            QCOMPARE(chips[i].tint, i < 5 ? ToneColor::secondary : ToneColor::orange);
        }
        QCOMPARE(texts,
                 (QStringList{u"正式正文 0"_s, u"进书 0"_s, u"排除 0"_s, u"候选隔离 0"_s, u"风险 0"_s, u"顺序未锁"_s}));
        // One candidate turns the chip at index 3 orange. With the order active, the chip at index
        // 5 goes green and shows the manifest's own binderOrderStatus text.
        ManuscriptAssemblyManifest m = checked();
        m.sections.append(section(u"候选稿"_s, false));
        const auto active = manuscriptMetricChipRows(m);
        QCOMPARE(active[3].tint, ToneColor::orange);
        QCOMPARE(active[5].title, u"Binder Order 已锁定"_s);
        QCOMPARE(active[5].tint, ToneColor::green);
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The .moc include that follows
// is required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestManuscriptReadinessLines)
#include "tst_manuscript_readiness_lines.moc"
