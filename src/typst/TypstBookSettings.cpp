/*
 * Keeps book settings within usable bounds and supplies the layout and the display texts of each
 * preset. normalized() is the common gate: preset layouts and the summary line both pass through
 * it, and it hands the text fields to the sanitizers. In the preset switches the custom case has
 * no values of its own and falls to the defaults or to the general texts.
 */
#include "typst/TypstBookSettings.h"

#include <algorithm>
#include <cmath>

#include "app/JsonWriter.h"
#include "app/TextUnits.h"

namespace {

// A value that is not a number counts as 0, which every range raises to its low bound.
double clampRange(double value, double low, double high)
{
    // The NaN test has to be explicit: comparisons with NaN are false, so std::min would return it
    // unchanged. In the range 9 to 18, NaN and 3 give 9, 25 gives 18, and infinity gives 18.
    if (std::isnan(value) || value <= low)
        return low;
    return std::min(value, high);
}

} // namespace

QString TypstBookSettings::sanitizedFontFamily(const QString &family)
{
    const QString cleaned = TextUnits::trimmed(family);
    return cleaned.isEmpty() ? QStringLiteral("Noto Serif SC") : cleaned;
}

QString TypstBookSettings::sanitizedPageFillHex(const QString &hex)
{
    QString digits = TextUnits::trimmed(hex);
    // Only one leading # is removed, so a second one fails the digit test and the colour falls
    // back to white.
    if (digits.startsWith(u'#'))
        digits.remove(0, 1);
    const bool allHex = std::all_of(digits.begin(), digits.end(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    });
    // The length test also catches empty input, for which all_of is true. Forms of four or eight
    // digits are refused too.
    if (!allHex || (digits.size() != 3 && digits.size() != 6))
        return QStringLiteral("#ffffff");
    // Short colours are widened digit by digit: "#FA0" becomes "FFAA00" here and "#ffaa00" on
    // return.
    if (digits.size() == 3) {
        QString doubled;
        for (QChar c : digits)
            doubled += QString(2, c);
        digits = doubled;
    }
    // One spelling for each colour matters because settings are compared for equality to recognize
    // a preset.
    return u'#' + digits.toLower();
}

TypstBookSettings TypstBookSettings::normalized() const
{
    // Works on a copy and leaves the paper, the title alignment and the justification as they are,
    // since they have no range to enforce.
    TypstBookSettings s = *this;
    s.fontFamily = sanitizedFontFamily(fontFamily);
    s.horizontalMarginCM = clampRange(horizontalMarginCM, 1, 4);
    s.verticalMarginCM = clampRange(verticalMarginCM, 1, 4);
    s.bodyFontSizePT = clampRange(bodyFontSizePT, 9, 18);
    s.lineLeadingPT = clampRange(lineLeadingPT, 6, 30);
    s.paragraphSpacingEM = clampRange(paragraphSpacingEM, 0, 3);
    s.firstLineIndentEM = clampRange(firstLineIndentEM, 0, 4);
    s.chapterTitleScaleEM = clampRange(chapterTitleScaleEM, 1, 3);
    s.defaultImageWidthPercent = clampRange(defaultImageWidthPercent, 10, 100);
    s.pageFillHex = sanitizedPageFillHex(pageFillHex);
    // Whitespace goes first so that slashes behind it can be reached. Unlike the font and the page
    // colour, an empty folder has no fallback and stays empty.
    s.imageFolder = TextUnits::trimmedOf(TextUnits::trimmed(imageFolder), u"/");
    return s;
}

// Presets differ only in the nine fields that apply sets; font, first-line indent, justification,
// image width and image folder keep their defaults. For custom the result is the plain defaults,
// not the writer's stored settings.
TypstBookSettings presetSettings(TypstBookPreset preset)
{
    TypstBookSettings s = TypstBookSettings::defaults();
    // Several neighbouring arguments are doubles, so a swapped pair would still compile. Their
    // order is horizontal margin, vertical margin, body size, leading, paragraph spacing, then the
    // title scale after the alignment.
    auto apply = [&s](TypstPaperSize paper, double h, double v, double body, double leading, double spacing,
                      TypstHorizontalAlignment align, double scale, const char16_t *fill) {
        s.paper = paper;
        s.horizontalMarginCM = h;
        s.verticalMarginCM = v;
        s.bodyFontSizePT = body;
        s.lineLeadingPT = leading;
        s.paragraphSpacingEM = spacing;
        s.chapterTitleAlignment = align;
        s.chapterTitleScaleEM = scale;
        s.pageFillHex = QString::fromUtf16(fill);
    };
    using P = TypstPaperSize;
    using A = TypstHorizontalAlignment;
    switch (preset) {
    case TypstBookPreset::submission:
        apply(P::a4, 2.8, 2.8, 10.5, 13.5, 1.0, A::left, 1.35, u"#ffffff");
        break;
    case TypstBookPreset::readingCopy:
        apply(P::a5, 1.9, 2.35, 11.0, 14.5, 1.15, A::center, 1.45, u"#fffdf8");
        break;
    case TypstBookPreset::printA5:
        apply(P::a5, 1.75, 2.1, 10.2, 12.8, 0.9, A::center, 1.35, u"#ffffff");
        break;
    case TypstBookPreset::compactProof:
        apply(P::a4, 1.7, 1.8, 9.5, 11.5, 0.45, A::left, 1.2, u"#ffffff");
        break;
    case TypstBookPreset::custom:
        break;
    }
    // Normalizing here lets the result be compared directly with normalized stored settings. The
    // numbers above already lie within the ranges, so none is changed; the tightest body size,
    // 9.5, is still above the bound of 9.
    return s.normalized();
}

namespace {

// The pointers refer to string literals, which live as long as the program, so the struct can be
// returned by value; the functions below copy the text into a QString.
struct PresetTexts {
    const char16_t *systemImage;
    const char16_t *useCase;
    const char16_t *summary;
    const char16_t *purpose;
};

PresetTexts presetTexts(TypstBookPreset preset)
{
    switch (preset) {
    case TypstBookPreset::submission:
        return {u"doc.text", u"投稿 / 审稿", u"A4、宽边距、低装饰，适合投稿、审稿和平台留档。",
                u"保留清爽正文和页码，优先让编辑/平台容易审读。"};
    case TypstBookPreset::readingCopy:
        return {u"text.book.closed", u"自读 / Beta 阅读", u"A5、舒适行距、居中章题，适合作者自读和 beta 阅读。",
                u"提高阅读舒适度，适合连续读完整本书。"};
    case TypstBookPreset::printA5:
        return {u"books.vertical", u"样书 / 成书预览", u"A5、接近实体书密度，适合样书、PDF 交付和成书预览。",
                u"接近实体书密度，用来检查成书节奏和版面呼吸。"};
    case TypstBookPreset::compactProof:
        return {u"checklist", u"校对 / 快速打印", u"A4、紧凑排版、左对齐章题，适合校对、批注和快速打印。",
                u"压缩页数，方便校对、批注和快速打印。"};
    case TypstBookPreset::custom:
        break;
    }
    return {u"slider.horizontal.3", u"自定义出版", u"使用当前高级 Typst 源码；导出会保留这份自定义排版。",
            u"沿用当前 Typst 源码，适合已经手工调好排版的项目。"};
}

} // namespace

QString typstBookPresetSystemImage(TypstBookPreset preset)
{
    return QString::fromUtf16(presetTexts(preset).systemImage);
}

QString typstBookPresetUseCase(TypstBookPreset preset)
{
    return QString::fromUtf16(presetTexts(preset).useCase);
}

QString typstBookPresetSummary(TypstBookPreset preset)
{
    return QString::fromUtf16(presetTexts(preset).summary);
}

QString typstBookPresetPurpose(TypstBookPreset preset)
{
    return QString::fromUtf16(presetTexts(preset).purpose);
}

QString typstBookPresetSummaryLine(TypstBookPreset preset)
{
    return typstBookSettingsSummaryLine(presetSettings(preset));
}

QString typstBookSettingsSummaryLine(const TypstBookSettings &settings)
{
    // The line shows the values as they would be used, not as passed in: a body size of 40 reads
    // "18.0pt". One decimal is printed, so 10.46 appears as 10.5 while the setting keeps its
    // value.
    const TypstBookSettings s = settings.normalized();
    return rawValue(s.paper) + QStringLiteral(" · ") + QString::asprintf("%.1f", s.bodyFontSizePT) +
           QStringLiteral("pt · 行距 ") + QString::asprintf("%.1f", s.lineLeadingPT) + QStringLiteral("pt · ") +
           rawValue(s.chapterTitleAlignment) + QStringLiteral("章题");
}

NV_JSON_CODEC_INSTANCE(TypstBookSettings);
