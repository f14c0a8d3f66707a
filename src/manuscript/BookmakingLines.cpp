/*
 * Turns a BookmakingInputs value, or a format and preset, into the Chinese texts, icon names and
 * tints of the build card. bookmakingTiles gathers the single-line functions into one list, and
 * most of them branch on whether the format is PDF. Nothing here keeps state or reads a file, so
 * equal inputs give equal lines.
 */
#include "manuscript/BookmakingLines.h"

#include "app/TextUnits.h"

using namespace Qt::StringLiterals;

bool BookmakingInputs::hasCover() const
{
    // A path of only whitespace counts as no cover; whether the file exists is not checked here.
    return !TextUnits::trimmed(coverImageRelativePath).isEmpty();
}

QString bookmakingTemplateLine(const BookmakingInputs &inputs)
{
    // The preset is named even when the format ignores it, so the user sees what a switch to PDF
    // would apply.
    if (!inputs.isPDF())
        return rawValue(inputs.format) + u" 使用结构化正文导出；PDF 时启用 "_s + rawValue(inputs.preset) + u'。';
    return rawValue(inputs.preset) + u'：' + typstBookPresetSummaryLine(inputs.preset);
}

QString bookmakingCoverLine(const BookmakingInputs &inputs)
{
    if (inputs.hasCover())
        return u"已设置封面："_s + TextUnits::trimmed(inputs.coverImageRelativePath);
    return u"未设置封面；PDF 会生成纯文字封面。"_s;
}

QString bookmakingContentsLine(const BookmakingInputs &inputs)
{
    return inputs.isPDF() ? u"Typst 自动生成目录；按成书清单的章标题入目。"_s
                          : u"Markdown / DOCX 按标题层级保留目录来源。"_s;
}

QString bookmakingChapterStyleLine(const BookmakingInputs &inputs)
{
    // Normalized first, so the line shows the adjusted settings rather than the raw ones. One
    // decimal is always printed: a normalized body size of 11 reads "11.0pt".
    const TypstBookSettings s = inputs.settings.normalized();
    return rawValue(s.paper) + u" · "_s + QString::number(s.bodyFontSizePT, 'f', 1) + u"pt · "_s +
           rawValue(s.chapterTitleAlignment) + u"章题 · 行距 "_s + QString::number(s.lineLeadingPT, 'f', 1) + u"pt"_s;
}

QString bookmakingHeaderFooterLine(const BookmakingInputs &inputs)
{
    return inputs.isPDF() ? u"封面无页码；目录后正文使用居中页码页脚。"_s
                          : u"当前格式保留标题结构；页眉页脚由目标编辑器接管。"_s;
}

QString bookmakingPDFPreviewLine(const BookmakingInputs &inputs)
{
    if (!inputs.isPDF())
        return u"切到 PDF 后使用 Typst 模板刷新预览清单。"_s;
    const QString status = TextUnits::trimmed(inputs.typstCompilerStatus);
    // The two halves are independent: with no preview items and a blank status the line is "清单待刷新
    // · Typst 状态待检查".
    return (inputs.previewItemCount >= 1 ? u"清单已就绪"_s : u"清单待刷新"_s) + u" · "_s +
           (status.isEmpty() ? u"Typst 状态待检查"_s : status);
}

ToneColor pdfPreviewTileTint(const BookmakingInputs &inputs)
{
    // Matched on the wording of the status, so a failure text holding neither word gets no red.
    // This test must stay ahead of the format test, or a failure would show orange outside PDF.
    if (inputs.typstCompilerStatus.contains(u"失败"_s) || inputs.typstCompilerStatus.contains(u"不可用"_s))
        return ToneColor::red;
    if (!inputs.isPDF())
        return ToneColor::orange;
    return inputs.previewItemCount >= 1 ? ToneColor::accent : ToneColor::orange;
}

QList<BookmakingTile> bookmakingTiles(const BookmakingInputs &inputs)
{
    const bool pdf = inputs.isPDF();
    // Each entry fills BookmakingTile by position: title, value, icon, tint. Reordering that
    // struct's fields would mix up the texts, which share one type.
    return {
        {u"模板"_s, bookmakingTemplateLine(inputs), pdf ? typstBookPresetSystemImage(inputs.preset) : u"doc.text"_s,
         pdf ? ToneColor::accent : ToneColor::secondary},
        {u"封面"_s, bookmakingCoverLine(inputs), u"photo"_s, inputs.hasCover() ? ToneColor::accent : ToneColor::orange},
        {u"目录"_s, bookmakingContentsLine(inputs), u"list.bullet.rectangle"_s,
         inputs.includedCount < 1 ? ToneColor::secondary : ToneColor::accent},
        {u"卷章样式"_s, bookmakingChapterStyleLine(inputs), u"textformat.size"_s,
         pdf ? ToneColor::accent : ToneColor::secondary},
        {u"页眉页脚"_s, bookmakingHeaderFooterLine(inputs), u"number.square"_s, ToneColor::secondary},
        {u"PDF 预览"_s, bookmakingPDFPreviewLine(inputs), u"doc.viewfinder"_s, pdfPreviewTileTint(inputs)},
    };
}

QString manuscriptReceiptTitle(ManuscriptExportFormat format, const QString &receiptStatusLine)
{
    return rawValue(format) + u" 收据："_s + receiptStatusLine;
}

QString manuscriptReceiptSystemImage(ManuscriptExportFormat format)
{
    // Without a default case, compilers can warn when a new format lacks an icon; the return after
    // the switch covers values outside the enumerators.
    switch (format) {
    case ManuscriptExportFormat::markdown:
        return u"doc.text"_s;
    case ManuscriptExportFormat::plainText:
        return u"text.alignleft"_s;
    case ManuscriptExportFormat::docx:
        return u"doc.richtext"_s;
    case ManuscriptExportFormat::pdf:
        return u"doc.viewfinder"_s;
    case ManuscriptExportFormat::html:
        return u"chevron.left.forwardslash.chevron.right"_s;
    case ManuscriptExportFormat::json:
        return u"curlybraces"_s;
    }
    return u"doc.text"_s;
}

QString manuscriptTemplateStatusText(ManuscriptExportFormat format, TypstBookPreset preset)
{
    if (format != ManuscriptExportFormat::pdf)
        return u"模板：当前格式不使用 Typst；PDF 导出时会套用 "_s + rawValue(preset) + u'。';
    return u"PDF 模板："_s + rawValue(preset) + u'：' + typstBookPresetSummary(preset);
}

QString manuscriptTemplateStatusIcon(ManuscriptExportFormat format, TypstBookPreset preset)
{
    return format != ManuscriptExportFormat::pdf ? u"doc.text"_s : typstBookPresetSystemImage(preset);
}

QList<TypstBookPreset> offeredTypstBookPresets()
{
    // Written out by hand, so a new preset is not offered until it is added here.
    return {TypstBookPreset::submission, TypstBookPreset::readingCopy, TypstBookPreset::printA5,
            TypstBookPreset::compactProof};
}
