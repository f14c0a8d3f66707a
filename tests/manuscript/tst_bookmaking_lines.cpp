/*
 * Compares the lines, symbols and tints shown for a book's format, template, cover and receipts
 * with literal expected texts. The tests fill a BookmakingInputs by hand and hand it to the
 * wording functions, so no vault, file or compiler is involved. Where a table is used, the
 * function with the suffix _data sets up the rows and Qt Test then runs the function of the same
 * name once for each row. Expected texts are spelled out in Chinese as the writer sees them, so a
 * change of wording has to be made here as well.
 */
#include <QTest>

#include "manuscript/BookmakingLines.h"

using namespace Qt::StringLiterals;

// The enums pass through addColumn and QFETCH as meta types. The macro specialises a template of
// Qt's own, so these lines have to stay at global scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(ToneColor)
Q_DECLARE_METATYPE(ManuscriptExportFormat)
Q_DECLARE_METATYPE(TypstBookPreset)

namespace {

// Preset and settings are set together so that they agree. The cover path, item count, included
// count and compiler status keep their defaults, and a test that needs one of them sets it on the
// returned value.
BookmakingInputs inputs(ManuscriptExportFormat format, TypstBookPreset preset = TypstBookPreset::readingCopy)
{
    BookmakingInputs in;
    in.format = format;
    in.preset = preset;
    in.settings = presetSettings(preset);
    return in;
}

// Looks a tile up by its title, so a test about one tile does not depend on its place in the row.
// It returns a copy, as the list made by bookmakingTiles is gone once the loop ends.
BookmakingTile tile(const BookmakingInputs &in, const QString &title)
{
    for (const BookmakingTile &t : bookmakingTiles(in))
        if (t.title == title)
            return t;
    // An unknown title gives a default-made tile, so a renamed tile shows up as a failed
    // comparison in the calling test.
    return {};
}

} // namespace

// The bench's tiles and pills and the picker's template line.
class TestBookmakingLines : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theTilesFollowTheFormat_data()
    {
        QTest::addColumn<ManuscriptExportFormat>("format");
        QTest::addColumn<TypstBookPreset>("preset");
        // The underscore is there because template is a C++ keyword and QFETCH declares a variable
        // with the column's name.
        QTest::addColumn<QString>("template_");
        QTest::addColumn<QString>("templateSymbol");
        QTest::addColumn<ToneColor>("templateTint");
        QTest::addColumn<QString>("contents");
        QTest::addColumn<QString>("headerFooter");
        // Outside PDF the preset has no effect on the output, yet the line still names it, as what
        // a PDF would use.
        QTest::newRow("Markdown, 实体书 A5")
            << ManuscriptExportFormat::markdown << TypstBookPreset::printA5
            << u"Markdown 使用结构化正文导出；PDF 时启用 实体书 A5。"_s << u"doc.text"_s << ToneColor::secondary
            << u"Markdown / DOCX 按标题层级保留目录来源。"_s << u"当前格式保留标题结构；页眉页脚由目标编辑器接管。"_s;
        QTest::newRow("DOCX, 标准投稿") << ManuscriptExportFormat::docx << TypstBookPreset::submission
                                        << u"DOCX 使用结构化正文导出；PDF 时启用 标准投稿。"_s << u"doc.text"_s
                                        << ToneColor::secondary << u"Markdown / DOCX 按标题层级保留目录来源。"_s
                                        << u"当前格式保留标题结构；页眉页脚由目标编辑器接管。"_s;
        // The summary part is taken from typstBookPresetSummaryLine, so this row checks the prefix
        // with the preset's name and not the summary's wording.
        QTest::newRow("PDF, 实体书 A5") << ManuscriptExportFormat::pdf << TypstBookPreset::printA5
                                        << u"实体书 A5："_s + typstBookPresetSummaryLine(TypstBookPreset::printA5)
                                        << u"books.vertical"_s << ToneColor::accent
                                        << u"Typst 自动生成目录；按成书清单的章标题入目。"_s
                                        << u"封面无页码；目录后正文使用居中页码页脚。"_s;
        QTest::newRow("PDF, 自定义") << ManuscriptExportFormat::pdf << TypstBookPreset::custom
                                     << u"自定义："_s + typstBookPresetSummaryLine(TypstBookPreset::custom)
                                     << u"slider.horizontal.3"_s << ToneColor::accent
                                     << u"Typst 自动生成目录；按成书清单的章标题入目。"_s
                                     << u"封面无页码；目录后正文使用居中页码页脚。"_s;
    }
    void theTilesFollowTheFormat()
    {
        QFETCH(ManuscriptExportFormat, format);
        QFETCH(TypstBookPreset, preset);
        QFETCH(QString, template_);
        QFETCH(QString, templateSymbol);
        QFETCH(ToneColor, templateTint);
        QFETCH(QString, contents);
        QFETCH(QString, headerFooter);
        const BookmakingInputs in = inputs(format, preset);
        const QList<BookmakingTile> tiles = bookmakingTiles(in);
        QStringList titles;
        for (const BookmakingTile &t : tiles)
            titles.append(t.title);
        // A mismatch ends the test function here, so the indexes below are reached only with these
        // six tiles in this order. The extra parentheses keep the commas of the list from
        // splitting the macro's arguments.
        QCOMPARE(titles, (QStringList{u"模板"_s, u"封面"_s, u"目录"_s, u"卷章样式"_s, u"页眉页脚"_s, u"PDF 预览"_s}));
        QCOMPARE(tiles[0].value, template_);
        QCOMPARE(tiles[0].systemImage, templateSymbol);
        QCOMPARE(tiles[0].tint, templateTint);
        QCOMPARE(tiles[2].value, contents);
        QCOMPARE(tiles[3].tint, in.isPDF() ? ToneColor::accent : ToneColor::secondary);
        QCOMPARE(tiles[4].value, headerFooter);
    }

    void theCoverCountsWhenNotBlank_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("line");
        QTest::addColumn<ToneColor>("tint");
        QTest::newRow("none") << QString() << u"未设置封面；PDF 会生成纯文字封面。"_s << ToneColor::orange;
        // Blanks and a line break alone count as no cover, just like the empty path in the row
        // above.
        QTest::newRow("blanks") << u"  \n "_s << u"未设置封面；PDF 会生成纯文字封面。"_s << ToneColor::orange;
        // The path is shown trimmed: the leading space and the final line break of the input are
        // missing from the expected line.
        QTest::newRow("set") << u" .norvelle/assets/cover.png\n"_s << u"已设置封面：.norvelle/assets/cover.png"_s
                             << ToneColor::accent;
    }
    void theCoverCountsWhenNotBlank()
    {
        QFETCH(QString, path);
        QFETCH(QString, line);
        QFETCH(ToneColor, tint);
        BookmakingInputs in = inputs(ManuscriptExportFormat::pdf);
        in.coverImageRelativePath = path;
        QCOMPARE(tile(in, u"封面"_s).value, line);
        QCOMPARE(tile(in, u"封面"_s).tint, tint);
        // Ties hasCover to the tint, so the flag and the tile cannot disagree about a blank path.
        QCOMPARE(in.hasCover(), tint == ToneColor::accent);
    }

    void thePreviewTile_data()
    {
        QTest::addColumn<ManuscriptExportFormat>("format");
        QTest::addColumn<qint64>("items");
        QTest::addColumn<QString>("compiler");
        QTest::addColumn<QString>("line");
        QTest::addColumn<ToneColor>("tint");
        // Columns are matched by exact type, hence the typed constants here and the ll suffix on
        // the counts, which makes them qint64.
        const auto md = ManuscriptExportFormat::markdown;
        const auto pdf = ManuscriptExportFormat::pdf;
        const QString away = u"切到 PDF 后使用 Typst 模板刷新预览清单。"_s;
        QTest::newRow("Markdown with items") << md << 3ll << u"未检查内置排版引擎"_s << away << ToneColor::orange;
        // A failed compiler turns the tile red even for Markdown, while the text still only points
        // to PDF. Format decides the line, compiler status overrides the tint.
        QTest::newRow("Markdown, compiler failed")
            << md << 3ll << u"内置排版引擎检查失败：x"_s << away << ToneColor::red;
        QTest::newRow("PDF, unchecked") << pdf << 3ll << u"未检查内置排版引擎"_s << u"清单已就绪 · 未检查内置排版引擎"_s
                                        << ToneColor::accent;
        // Two separate fallbacks in one line: zero items give 清单待刷新, and a status of blanks is
        // replaced by a text of its own.
        QTest::newRow("PDF, no items, blank status")
            << pdf << 0ll << u"  "_s << u"清单待刷新 · Typst 状态待检查"_s << ToneColor::orange;
        QTest::newRow("PDF, unavailable")
            << pdf << 3ll << u"内置排版引擎不可用"_s << u"清单已就绪 · 内置排版引擎不可用"_s << ToneColor::red;
    }
    void thePreviewTile()
    {
        QFETCH(ManuscriptExportFormat, format);
        QFETCH(qint64, items);
        QFETCH(QString, compiler);
        QFETCH(QString, line);
        QFETCH(ToneColor, tint);
        BookmakingInputs in = inputs(format);
        in.previewItemCount = items;
        in.typstCompilerStatus = compiler;
        QCOMPARE(bookmakingPDFPreviewLine(in), line);
        QCOMPARE(pdfPreviewTileTint(in), tint);
    }

    void theStyleLineIsNormalized()
    {
        // Values out of range are worded as the nearest allowed ones: a body size of 30 is shown
        // as 18.0pt and a leading of 2 as 6.0pt.
        BookmakingInputs in = inputs(ManuscriptExportFormat::markdown);
        in.settings.paper = TypstPaperSize::b6;
        in.settings.bodyFontSizePT = 30;
        in.settings.lineLeadingPT = 2;
        in.settings.chapterTitleAlignment = TypstHorizontalAlignment::left;
        QCOMPARE(bookmakingChapterStyleLine(in), u"B6 · 18.0pt · 左章题 · 行距 6.0pt"_s);
        // The contents tile takes its tint from the number of included chapters: secondary at 0,
        // accent from the first one.
        BookmakingInputs contents = inputs(ManuscriptExportFormat::pdf);
        QCOMPARE(tile(contents, u"目录"_s).tint, ToneColor::secondary);
        contents.includedCount = 1;
        QCOMPARE(tile(contents, u"目录"_s).tint, ToneColor::accent);
    }

    void theReceiptPills_data()
    {
        QTest::addColumn<ManuscriptExportFormat>("format");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("symbol");
        // The title repeats the format's name because the receipt line is appended unchanged, here
        // a line that already says there is no Markdown receipt.
        QTest::newRow("Markdown, none") << ManuscriptExportFormat::markdown << u"暂无 Markdown 收据"_s
                                        << u"Markdown 收据：暂无 Markdown 收据"_s << u"doc.text"_s;
        QTest::newRow("DOCX, one") << ManuscriptExportFormat::docx << u"2026-12-30 20:00 · 书.docx"_s
                                   << u"DOCX 收据：2026-12-30 20:00 · 书.docx"_s << u"doc.richtext"_s;
        QTest::newRow("PDF, none") << ManuscriptExportFormat::pdf << u"暂无 PDF 收据"_s << u"PDF 收据：暂无 PDF 收据"_s
                                   << u"doc.viewfinder"_s;
    }
    void theReceiptPills()
    {
        QFETCH(ManuscriptExportFormat, format);
        QFETCH(QString, line);
        QFETCH(QString, title);
        QFETCH(QString, symbol);
        QCOMPARE(manuscriptReceiptTitle(format, line), title);
        QCOMPARE(manuscriptReceiptSystemImage(format), symbol);
    }

    void theTemplateStatus()
    {
        QCOMPARE(manuscriptTemplateStatusText(ManuscriptExportFormat::markdown, TypstBookPreset::printA5),
                 u"模板：当前格式不使用 Typst；PDF 导出时会套用 实体书 A5。"_s);
        QCOMPARE(manuscriptTemplateStatusIcon(ManuscriptExportFormat::markdown, TypstBookPreset::printA5),
                 u"doc.text"_s);
        QCOMPARE(manuscriptTemplateStatusText(ManuscriptExportFormat::pdf, TypstBookPreset::submission),
                 u"PDF 模板：标准投稿：A4、宽边距、低装饰，适合投稿、审稿和平台留档。"_s);
        // The status text uses the full typstBookPresetSummary, whereas the template tile uses
        // typstBookPresetSummaryLine.
        QCOMPARE(manuscriptTemplateStatusText(ManuscriptExportFormat::pdf, TypstBookPreset::custom),
                 u"PDF 模板：自定义："_s + typstBookPresetSummary(TypstBookPreset::custom));
        QCOMPARE(manuscriptTemplateStatusIcon(ManuscriptExportFormat::pdf, TypstBookPreset::custom),
                 u"slider.horizontal.3"_s);
        // The custom preset has a text and a symbol but is not among the four the picker offers.
        QVERIFY(!offeredTypstBookPresets().contains(TypstBookPreset::custom));
        QCOMPARE(offeredTypstBookPresets().size(), 4);
    }
};

// Runs with a QCoreApplication, so no display is needed. The moc output is included below because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestBookmakingLines)
#include "tst_bookmaking_lines.moc"
