/*
 * Checks how a research card becomes an evidence trace, how a fresh trace is merged into a stored
 * one, and how a trace is shown as a Markdown block and a one-line trust statement. The cards are
 * built by hand and the search for the original file is passed in as a function, so the results
 * depend on a row's values and not on a disk. Qt Test calls each function ending in _data first
 * and then runs its partner once per row.
 */
#include <cmath>
#include <limits>

#include <QTest>

#include "app/Clock.h"
#include "research/ResearchEvidenceTrace.h"

using namespace Qt::StringLiterals;

namespace {

ResearchItem card(ResearchSourceType type, const QString &sourceURL = QString(), const QString &original = QString())
{
    ResearchItem item;
    item.sourceType = type;
    item.sourceURL = sourceURL;
    item.originalRelativePath = original;
    return item;
}

// The original file as the lookup would find it: `path` when given.
ResearchOriginalFileLookup originalAt(const QString &path)
{
    // The path is captured by value because the returned function can outlive the argument. The
    // card is ignored, which lets a row pair a card that records a.PDF with a found file
    // /v/a.pages.
    return [path](const ResearchItem &) -> std::optional<QString> {
        // An empty path means that no original is found, so QString() in a row's original column
        // plays a deleted or absent file.
        if (path.isEmpty())
            return std::nullopt;
        return path;
    };
}

ResearchEvidenceTrace traceWithConfidence(double confidence)
{
    ResearchEvidenceTrace trace;
    trace.confidence = confidence;
    return trace;
}

QStringList blockLines(const QString &block, const QString &prefix)
{
    QStringList found;
    for (const QString &line : block.split(u'\n')) {
        if (line.startsWith(prefix))
            found.append(line);
    }
    return found;
}

} // namespace

// The evidence trace of a research card, its Markdown block and trust line.
class TestResearchEvidenceTrace : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sourceRoute_data()
    {
        QTest::addColumn<ResearchItem>("item");
        QTest::addColumn<QString>("route");
        QTest::newRow("text, nothing recorded") << card(ResearchSourceType::text) << u"手动录入 / 剪贴板资料"_s;
        // The blanks around the address are trimmed before it enters the route. A text card with a
        // reference gets the library-copy wording instead of the manual-entry one above.
        QTest::newRow("text with a URL") << card(ResearchSourceType::text, u" https://a.example/x "_s)
                                         << u"本地资料库副本：https://a.example/x"_s;
        QTest::newRow("web search without a source")
            << card(ResearchSourceType::webSearch) << u"联网检索导入：未记录来源"_s;
        QTest::newRow("web page without a URL") << card(ResearchSourceType::webpage) << u"网页导入：未记录 URL"_s;
        QTest::newRow("pdf by its copy") << card(ResearchSourceType::pdf, QString(), u"items/A/a.pdf"_s)
                                         << u"本地资料库副本：items/A/a.pdf"_s;
        QTest::newRow("file without original") << card(ResearchSourceType::file) << u"本地资料库副本：未记录原件"_s;
    }
    void sourceRoute()
    {
        QFETCH(ResearchItem, item);
        QFETCH(QString, route);
        QCOMPARE(buildResearchEvidenceTrace(item, std::nullopt, std::nullopt, originalAt({})).sourceRoute, route);
    }

    // The rows follow an order of precedence. An extraction result that is passed in settles both
    // texts; without one the web types answer for themselves; after that the found original and
    // the saved text decide.
    void extractionRows_data()
    {
        QTest::addColumn<ResearchItem>("item");
        QTest::addColumn<std::optional<ResearchTextExtractionResult>>("extraction");
        QTest::addColumn<QString>("original");
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("markItDown");
        // With the extension in capitals, the rows that expect .pdf show that it is lower-cased
        // before it is matched and printed.
        const ResearchItem pdf = card(ResearchSourceType::pdf, QString(), u"a.PDF"_s);
        ResearchItem pdfWithText = pdf;
        pdfWithText.extractedTextRelativePath = u"items/A/extracted.txt"_s;
        // No converter is named here, so the texts fall back to MarkItDown. The next row names
        // Tesseract and gets that name in both places.
        QTest::newRow("converted") << pdf << std::optional(ResearchTextExtractionResult{u"t"_s, true, std::nullopt})
                                   << QString() << u"MarkItDown -> Markdown -> 资料提取文本"_s
                                   << u"MarkItDown 已成功转换"_s;
        QTest::newRow("converted by Tesseract")
            << card(ResearchSourceType::image, QString(), u"a.png"_s)
            << std::optional(
                   ResearchTextExtractionResult{.text = u"t"_s, .usedMarkItDown = true, .converter = u"Tesseract"_s})
            << QString() << u"Tesseract -> Markdown -> 资料提取文本"_s << u"Tesseract 已成功转换"_s;
        // The note's own words become the status. Without a note, as in the next row, the same
        // false flag reads as no conversion needed.
        QTest::newRow("fallback note") << pdf
                                       << std::optional(ResearchTextExtractionResult{
                                              u"t"_s, false, MarkItDownFallbackNote{u"未找到转换程序：pandoc"_s, true}})
                                       << QString() << u"MarkItDown 未完成 -> 本地提取 / 保留原件"_s
                                       << u"未找到转换程序：pandoc"_s;
        QTest::newRow("local extraction")
            << pdf << std::optional(ResearchTextExtractionResult{u"t"_s, false, {}}) << QString()
            << u"本地提取 -> 资料提取文本"_s << u"无需 MarkItDown 或已走本地提取"_s;
        QTest::newRow("web search") << card(ResearchSourceType::webSearch)
                                    << std::optional<ResearchTextExtractionResult>() << u"/v/a.pdf"_s
                                    << u"联网检索结果 Markdown -> 资料提取文本"_s << u"联网检索资料不需要 MarkItDown"_s;
        QTest::newRow("web page") << card(ResearchSourceType::webpage) << std::optional<ResearchTextExtractionResult>()
                                  << QString() << u"网页 HTML 清洗 -> 资料提取文本"_s << u"网页资料不需要 MarkItDown"_s;
        QTest::newRow("convertible original with text")
            << pdfWithText << std::optional<ResearchTextExtractionResult>() << u"/v/a.PDF"_s
            << u"本地提取文本已保存；可按需重试 MarkItDown"_s << u"支持 MarkItDown：.pdf"_s;
        QTest::newRow("convertible original, no text")
            << pdf << std::optional<ResearchTextExtractionResult>() << u"/v/a.PDF"_s
            << u"原件已保留；可重试 MarkItDown / OCR / 手动摘录"_s << u"支持 MarkItDown：.pdf"_s;
        // The card still records a.PDF, yet the offer to convert needs a file that is really
        // found. Just the saved text is left to report.
        QTest::newRow("original deleted, text kept")
            << pdfWithText << std::optional<ResearchTextExtractionResult>() << QString() << u"本地提取文本已保存"_s
            << u"当前资料类型无需 MarkItDown"_s;
        // The found file's extension counts, not the one on the card: .pages is not convertible
        // although the card records a.PDF.
        QTest::newRow("extension out of range")
            << pdf << std::optional<ResearchTextExtractionResult>() << u"/v/a.pages"_s << u"尚无提取文本"_s
            << u"当前资料类型无需 MarkItDown"_s;
    }
    void extractionRows()
    {
        QFETCH(ResearchItem, item);
        QFETCH(std::optional<ResearchTextExtractionResult>, extraction);
        QFETCH(QString, original);
        QFETCH(QString, route);
        QFETCH(QString, markItDown);
        const ResearchEvidenceTrace trace =
            buildResearchEvidenceTrace(item, std::nullopt, extraction, originalAt(original));
        QCOMPARE(trace.extractionRoute, route);
        QCOMPARE(trace.markItDownStatus, markItDown);
    }

    void confidenceFromFilledFields()
    {
        ResearchItem bare = card(ResearchSourceType::text);
        QCOMPARE(buildResearchEvidenceTrace(bare, std::nullopt, std::nullopt, originalAt({})).confidence, 0.25);
        // Text made of blanks and line breaks adds nothing, so the value stays at the base of
        // 0.25.
        QCOMPARE(buildResearchEvidenceTrace(bare, u" \n "_s, std::nullopt, originalAt({})).confidence, 0.25);

        // Fills the fields that raise the value. From the base of 0.25, text is worth 0.18 (see
        // the 0.43 in trailBlockCapsAndFallbacks), which leaves 0.54 of the sum to the five other
        // fields set here.
        ResearchItem full = bare;
        full.oneLineSummary = u"一句话"_s;
        full.extractedTextRelativePath = u"items/A/extracted.txt"_s;
        full.relatedChapter = u"第12章"_s;
        full.relatedSettings = u"港口"_s;
        full.suggestedSettingKind = NovelSettingKind::world;
        full.aiSummary = u"摘要"_s;
        // Text and text path count once; the sum 0.97 is held at 0.95.
        QCOMPARE(buildResearchEvidenceTrace(full, u"正文"_s, std::nullopt, originalAt({})).confidence, 0.95);
    }

    void signalsAndReferences()
    {
        Clock::Override clock(QDateTime(QDate(2026, 1, 10), QTime(7, 0)));
        // The same string serves as address and as original path, and sourceRefs must list it
        // once.
        ResearchItem item = card(ResearchSourceType::pdf, u"items/A/a.pdf"_s, u"items/A/a.pdf"_s);
        // Tags of blanks still give a signal: the label appears with the blanks trimmed off and
        // nothing after it.
        item.tags = u"  "_s;
        item.relatedChapter = u"第12章"_s;
        item.suggestedSettingKind = NovelSettingKind::world;
        item.aiSummary = u"摘要"_s;
        const ResearchEvidenceTrace trace =
            buildResearchEvidenceTrace(item, u" 雨夜港口 "_s, std::nullopt, originalAt({}));
        // The list comparison also fixes the order of the signals. The text counts 4 characters
        // because the spaces around 雨夜港口 are left out.
        QCOMPARE(trace.matchSignals, (QStringList{u"标签："_s, u"关联章节：第12章"_s, u"建议归档：地点/组织"_s,
                                                  u"已有 AI 理解摘要"_s, u"提取文本：4 字"_s}));
        QCOMPARE(trace.sourceRefs, QStringList{u"items/A/a.pdf"_s});
        QCOMPARE(trace.updatedAt, u"2026-01-10 07:00"_s);
        QCOMPARE(trace.schemaVersion, 1);
    }

    // The stored trace keeps its schema version, its boundaries and its non-blank extraction
    // texts. The source, signals, retrieval route, confidence and time come from the fresh one.
    void mergeKeepsRoutesAndBoundaries()
    {
        Clock::Override clock(QDateTime(QDate(2026, 1, 10), QTime(7, 0)));
        ResearchEvidenceTrace old;
        old.schemaVersion = 3;
        old.extractionRoute = u"MarkItDown -> Markdown -> 资料提取文本"_s;
        old.markItDownStatus = u"  "_s;
        old.aiReadBoundary = u"旧边界"_s;
        old.canonBoundary = u"旧 canon"_s;
        old.sourceRoute = u"旧来源"_s;
        old.matchSignals = {u"旧信号"_s};
        old.confidence = 0.9;
        old.updatedAt = u"2020-01-01 00:00"_s;
        ResearchEvidenceTrace fresh =
            buildResearchEvidenceTrace(card(ResearchSourceType::text), std::nullopt, std::nullopt, originalAt({}));
        // Neither NaN, which JSON cannot hold, nor the old 0.9 may survive the merge. A result of
        // 0.0 shows that the fresh value was taken and made storable, not skipped in favour of the
        // old one.
        fresh.confidence = std::numeric_limits<double>::quiet_NaN();
        const ResearchEvidenceTrace merged = mergeResearchEvidenceTrace(old, fresh);
        QCOMPARE(merged.schemaVersion, 3);
        QCOMPARE(merged.extractionRoute, old.extractionRoute);
        QCOMPARE(merged.markItDownStatus, fresh.markItDownStatus);
        QCOMPARE(merged.aiReadBoundary, u"旧边界"_s);
        QCOMPARE(merged.canonBoundary, u"旧 canon"_s);
        QCOMPARE(merged.sourceRoute, fresh.sourceRoute);
        QCOMPARE(merged.matchSignals, fresh.matchSignals);
        QCOMPARE(merged.retrievalRoute, fresh.retrievalRoute);
        QCOMPARE(merged.confidence, 0.0); // not finite: stored as 0
        QCOMPARE(merged.updatedAt, u"2026-01-10 07:00"_s);
    }

    void trailBlockShownConfidence_data()
    {
        QTest::addColumn<double>("stored");
        QTest::addColumn<QString>("line");
        QTest::newRow("above one") << 1.4 << u"- 可信度：1.00/1.00"_s;
        QTest::newRow("negative") << -0.2 << u"- 可信度：0.00/1.00"_s;
        // NaN compares false with both bounds, so limiting to 0 and 1 by comparisons need not
        // catch it. It must end as 0.00.
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << u"- 可信度：0.00/1.00"_s;
        QTest::newRow("plain") << 0.734 << u"- 可信度：0.73/1.00"_s;
    }
    void trailBlockShownConfidence()
    {
        QFETCH(double, stored);
        QFETCH(QString, line);
        ResearchItem item = card(ResearchSourceType::text);
        item.evidenceTrace = traceWithConfidence(stored);
        QCOMPARE(blockLines(researchEvidenceTrailBlock(item, std::nullopt, originalAt({})), u"- 可信度："_s),
                 QStringList{line});
    }

    void trailBlockCapsAndFallbacks()
    {
        ResearchItem item = card(ResearchSourceType::text);
        ResearchEvidenceTrace trace = traceWithConfidence(0.5);
        // Ten signals go in and the block shows the first eight in order, so 信号9 and 信号10 are
        // dropped.
        for (int i = 1; i <= 10; ++i)
            trace.matchSignals << u"信号%1"_s.arg(i);
        item.evidenceTrace = trace;
        const QString block = researchEvidenceTrailBlock(item, std::nullopt, originalAt({}));
        QVERIFY(block.startsWith(u"### 证据轨迹\n- 来源路径："_s));
        // There is no line break at the end, so a caller that appends text must bring its own
        // separator.
        QVERIFY(!block.endsWith(u'\n'));
        const QStringList shown = blockLines(block, u"- 命中信号："_s);
        QCOMPARE(shown.size(), 8);
        QCOMPARE(shown.last(), u"- 命中信号：信号8"_s);
        QCOMPARE(blockLines(block, u"- 来源引用："_s), QStringList{u"- 来源引用：未记录"_s});

        // Without a stored trace: a fresh one, with the text's count.
        ResearchItem bare = card(ResearchSourceType::text);
        // 港口 is 2 characters, and text on an otherwise bare card gives 0.25 + 0.18 = 0.43.
        const QString fresh = researchEvidenceTrailBlock(bare, u"港口"_s, originalAt({}));
        QCOMPARE(blockLines(fresh, u"- 命中信号："_s), QStringList{u"- 命中信号：提取文本：2 字"_s});
        QCOMPARE(blockLines(fresh, u"- 可信度："_s), QStringList{u"- 可信度：0.43/1.00"_s});
        // Showing the block builds a trace for display and leaves the card without one.
        QVERIFY(!bare.evidenceTrace);
    }

    void trustLine_data()
    {
        QTest::addColumn<ResearchItem>("item");
        QTest::addColumn<QString>("line");
        ResearchItem absorbed = card(ResearchSourceType::pdf, QString(), u"items/A/a.pdf"_s);
        absorbed.status = ResearchStatus::absorbed;
        absorbed.extractedTextRelativePath = u"items/A/extracted.txt"_s;
        absorbed.evidenceTrace = traceWithConfidence(0.73);
        // Even an absorbed card with a recorded source and text ends in 不是 canon. The confidence
        // is the stored 0.73, not a value worked out anew.
        QTest::newRow("absorbed")
            << absorbed
            << u"证据：来源已记录 · 提取文本可用 · 已吸收仍需以正文/Story Bible 为真源 · 可信度 0.73 · 不是 canon"_s;
        ResearchItem candidate = card(ResearchSourceType::text);
        // Without a trace the line says 待生成 in place of a number, so a missing value is not
        // mistaken for 0.00.
        candidate.status = ResearchStatus::candidate;
        QTest::newRow("no trace yet")
            << candidate << u"证据：来源待补 · 提取文本待补 · 候选设定待确认 · 可信度 待生成 · 不是 canon"_s;
    }
    void trustLine()
    {
        QFETCH(ResearchItem, item);
        QFETCH(QString, line);
        QCOMPARE(researchEvidenceBoundaryLine(item), line);
    }
};

// Runs the slots with a QCoreApplication, so no display is needed. The moc include has to follow
// the class, because the generated code needs the full definition of a Q_OBJECT class that lives
// in a .cpp file.
QTEST_GUILESS_MAIN(TestResearchEvidenceTrace)
#include "tst_research_evidence_trace.moc"
