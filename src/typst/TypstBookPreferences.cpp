/*
 * Maps the book settings to and from the preference store and settles which preset, settings and
 * template belong together. Loading and saving share one key prefix and one table of numeric
 * fields, and both pass through normalized(), so out-of-range numbers neither leave nor enter
 * here. The two preset functions compare template text with what given settings generate, which is
 * how they tell a generated template from one the writer wrote.
 */
#include "typst/TypstBookPreferences.h"

#include <algorithm>

#include "app/TextUnits.h"
#include "platform/PreferenceStore.h"
#include "typst/TypstTemplate.h"

namespace {

QString key(const char *field)
{
    return QStringLiteral("tovi.typst.book.") + QLatin1StringView(field);
}

// The eight numeric fields in key order.
constexpr std::pair<const char *, double TypstBookSettings::*> kNumbers[] = {
    {"horizontalMarginCM", &TypstBookSettings::horizontalMarginCM},
    {"verticalMarginCM", &TypstBookSettings::verticalMarginCM},
    {"bodyFontSizePT", &TypstBookSettings::bodyFontSizePT},
    {"lineLeadingPT", &TypstBookSettings::lineLeadingPT},
    {"paragraphSpacingEM", &TypstBookSettings::paragraphSpacingEM},
    {"firstLineIndentEM", &TypstBookSettings::firstLineIndentEM},
    {"chapterTitleScaleEM", &TypstBookSettings::chapterTitleScaleEM},
    {"defaultImageWidthPercent", &TypstBookSettings::defaultImageWidthPercent},
};

} // namespace

TypstBookSettings loadTypstBookSettings(const PreferenceStore &preferences)
{
    // Starting from the defaults leaves the field of any missing key at its default, so a partly
    // filled store still gives a complete record.
    TypstBookSettings s = TypstBookSettings::defaults();
    if (auto paper = preferences.string(key("paper")))
        assignFromRawValue(s.paper, *paper);
    if (auto family = preferences.string(key("fontFamily")))
        s.fontFamily = *family;
    // The member pointer ties each key to its field, so a row in the table is enough for a number
    // to be both loaded here and saved below.
    for (const auto &[field, member] : kNumbers) {
        if (auto value = preferences.real(key(field)))
            s.*member = *value;
    }
    if (auto justify = preferences.boolean(key("bodyJustify")))
        s.bodyJustify = *justify;
    if (auto alignment = preferences.string(key("chapterTitleAlignment")))
        assignFromRawValue(s.chapterTitleAlignment, *alignment);
    if (auto fill = preferences.string(key("pageFillHex")))
        s.pageFillHex = *fill;
    if (auto folder = preferences.string(key("imageFolder")))
        s.imageFolder = *folder;
    // Clamping comes last, once every stored value is in place: a stored body size of 40 is
    // returned as 18.
    return s.normalized();
}

void saveTypstBookSettings(PreferenceStore &preferences, const TypstBookSettings &settings)
{
    // What is stored can differ from the caller's record, which stays unchanged: a horizontal
    // margin of 0.5 is written as 1.
    const TypstBookSettings s = settings.normalized();
    preferences.setValue(key("paper"), rawValue(s.paper));
    preferences.setValue(key("fontFamily"), s.fontFamily);
    for (const auto &[field, member] : kNumbers)
        preferences.setValue(key(field), s.*member);
    preferences.setValue(key("bodyJustify"), s.bodyJustify);
    preferences.setValue(key("chapterTitleAlignment"), rawValue(s.chapterTitleAlignment));
    preferences.setValue(key("pageFillHex"), s.pageFillHex);
    preferences.setValue(key("imageFolder"), s.imageFolder);
}

TypstBookChoice typstBookChoice(TypstBookPreset preset, const TypstBookSettings &storedSettings,
                                const std::optional<QString> &storedTemplateCode)
{
    const TypstBookSettings stored = storedSettings.normalized();
    if (preset != TypstBookPreset::custom) {
        const TypstBookSettings settings = presetSettings(preset);
        // A generated template, from these settings or stale ones (a layout
        // stored before the settings followed the preset), gives way.
        const QList<TypstBookPreset> presets = allCases<TypstBookPreset>();
        // The test for no template comes first because the others dereference it. The stored
        // settings are tested besides the presets, since they may equal none of them.
        if (!storedTemplateCode || isGeneratedTypstTemplate(*storedTemplateCode, stored) ||
            std::any_of(presets.begin(), presets.end(), [&](TypstBookPreset each) {
                return isGeneratedTypstTemplate(*storedTemplateCode, presetSettings(each));
            }))
            return {preset, settings, managedTypstTemplate(settings)};
        // A written template outranks the named preset, so the preset's own settings are dropped
        // and the stored ones returned.
        return {TypstBookPreset::custom, stored, *storedTemplateCode};
    }
    // A generated template of an earlier form gives way to today's.
    if (!storedTemplateCode ||
        (!TextUnits::isBlank(*storedTemplateCode) && isGeneratedTypstTemplate(*storedTemplateCode, stored)))
        return {TypstBookPreset::custom, stored, managedTypstTemplate(stored)};
    // A template that is present but blank also ends here and stays blank, whereas a missing one
    // was generated above.
    return {TypstBookPreset::custom, stored, *storedTemplateCode};
}

TypstBookPreset typstBookPresetOf(const TypstBookSettings &settings, const QString &templateCode)
{
    const TypstBookSettings s = settings.normalized();
    // Matching settings are not enough: with a hand-written template the layout is custom even if
    // every number equals a preset's.
    if (!isGeneratedTypstTemplate(templateCode, s))
        return TypstBookPreset::custom;
    for (const TypstBookPreset preset : allCases<TypstBookPreset>()) {
        // Both sides are normalized, so equality is exact: the reading copy's numbers with a body
        // size of 11.5 instead of 11.0 match no preset.
        if (preset != TypstBookPreset::custom && presetSettings(preset) == s)
            return preset;
    }
    return TypstBookPreset::custom;
}
