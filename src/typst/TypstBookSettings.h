/*
 * Describes how a book is laid out and ties that to its JSON form and to ready-made presets.
 * TypstBookSettings is a plain value whose member initializers are the defaults; presetSettings
 * lays a preset over them and returns the result normalized. The enums get their texts from
 * json::EnumTraits specializations, and jsonFields lists the struct's members for the codec
 * declared at the end. Assigning a member checks nothing: ranges and cleaned strings come from
 * calling normalized(), which returns a new value and leaves its object as it was.
 */
#pragma once

// The book layout of the publishing output and its presets.

#include <QString>

#include "app/Json.h"

enum class TypstPaperSize { a5, a4, b6 };
enum class TypstHorizontalAlignment { left, center, right };
enum class TypstBookPreset { submission, readingCopy, printA5, compactProof, custom };

// A specialization has to be declared before anything instantiates the template for this enum,
// which is why it stands ahead of the struct and its codec. An enumerator added to the enum needs
// its own entry here.
template <>
struct json::EnumTraits<TypstPaperSize> {
    static constexpr std::array cases{EnumCase{TypstPaperSize::a5, u"A5"}, EnumCase{TypstPaperSize::a4, u"A4"},
                                      EnumCase{TypstPaperSize::b6, u"B6"}};
};

template <>
struct json::EnumTraits<TypstHorizontalAlignment> {
    static constexpr std::array cases{EnumCase{TypstHorizontalAlignment::left, u"左"},
                                      EnumCase{TypstHorizontalAlignment::center, u"中"},
                                      EnumCase{TypstHorizontalAlignment::right, u"右"}};
};

template <>
struct json::EnumTraits<TypstBookPreset> {
    static constexpr std::array cases{
        EnumCase{TypstBookPreset::submission, u"标准投稿"}, EnumCase{TypstBookPreset::readingCopy, u"阅读本"},
        EnumCase{TypstBookPreset::printA5, u"实体书 A5"}, EnumCase{TypstBookPreset::compactProof, u"紧凑校样"},
        EnumCase{TypstBookPreset::custom, u"自定义"}};
};

struct TypstBookSettings {
    TypstPaperSize paper = TypstPaperSize::a5;
    QString fontFamily = QStringLiteral("Noto Serif SC");
    double horizontalMarginCM = 2.0;
    double verticalMarginCM = 2.5;
    double bodyFontSizePT = 10.5;
    double lineLeadingPT = 10.5;
    double paragraphSpacingEM = 1.5;
    double firstLineIndentEM = 2.0;
    bool bodyJustify = true;
    TypstHorizontalAlignment chapterTitleAlignment = TypstHorizontalAlignment::center;
    double chapterTitleScaleEM = 1.5;
    QString pageFillHex = QStringLiteral("#ffffff");
    QString imageFolder = QStringLiteral("assets");
    double defaultImageWidthPercent = 80;

    // Compares every member, the doubles exactly: margins of 2.0 and 2.0001 make two different
    // settings. A member added later takes part without a change here.
    friend bool operator==(const TypstBookSettings &, const TypstBookSettings &) = default;

    // The values come from the member initializers, so this follows a changed initializer by
    // itself.
    static TypstBookSettings defaults() { return TypstBookSettings{}; }
    static QString sanitizedFontFamily(const QString &family);
    static QString sanitizedPageFillHex(const QString &hex);
    // The cleaners, the ranges and the image-folder trimming applied.
    TypstBookSettings normalized() const;

    // A template, so that the body and its deduced return type are worked out on use, when the
    // struct is complete.
    template <typename R = TypstBookSettings>
    static constexpr auto jsonFields()
    {
        // Pairs a JSON key with the member it stands for. A new member needs an entry here to take
        // part in the codec, and a renamed key no longer matches text stored under the earlier
        // one.
        return std::tuple{json::field("paper", &R::paper),
                          json::field("fontFamily", &R::fontFamily),
                          json::field("horizontalMarginCM", &R::horizontalMarginCM),
                          json::field("verticalMarginCM", &R::verticalMarginCM),
                          json::field("bodyFontSizePT", &R::bodyFontSizePT),
                          json::field("lineLeadingPT", &R::lineLeadingPT),
                          json::field("paragraphSpacingEM", &R::paragraphSpacingEM),
                          json::field("firstLineIndentEM", &R::firstLineIndentEM),
                          json::field("bodyJustify", &R::bodyJustify),
                          json::field("chapterTitleAlignment", &R::chapterTitleAlignment),
                          json::field("chapterTitleScaleEM", &R::chapterTitleScaleEM),
                          json::field("pageFillHex", &R::pageFillHex),
                          json::field("imageFolder", &R::imageFolder),
                          json::field("defaultImageWidthPercent", &R::defaultImageWidthPercent)};
    }
};

// The preset's values over the defaults, normalized.
TypstBookSettings presetSettings(TypstBookPreset preset);

// The preset's symbol name ("doc.text"), who it serves ("投稿 / 审稿"), what
// it produces ("A4、宽边距、低装饰，…") and why one would pick it
// ("保留清爽正文和页码，…").
QString typstBookPresetSystemImage(TypstBookPreset preset);
QString typstBookPresetUseCase(TypstBookPreset preset);
QString typstBookPresetSummary(TypstBookPreset preset);
QString typstBookPresetPurpose(TypstBookPreset preset);
// "A5 · 11.0pt · 行距 14.5pt · 中章题": paper, body size, leading, title alignment.
QString typstBookPresetSummaryLine(TypstBookPreset preset);
// The same line of any settings.
QString typstBookSettingsSummaryLine(const TypstBookSettings &settings);

// Codecs compiled once, in TypstBookSettings.cpp.
NV_JSON_CODEC(TypstBookSettings);
