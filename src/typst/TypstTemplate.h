#pragma once

#include <optional>
#include <utility>

#include <QString>

#include "typst/TypstBookSettings.h"

// The Typst template source for a set of book settings (the value of
// typstTemplateCode when none is stored).
QString makeTypstTemplateCode(const TypstBookSettings &settings);
inline QString defaultTypstTemplateCode(const TypstBookSettings &settings)
{
    return makeTypstTemplateCode(settings);
}

// The managed template block of a Typst chapter draft is fenced by these two
// comment lines, so that a saved source can have its block found and replaced.
inline constexpr QStringView kManagedTemplateStartMarker = u"// norvelle-template-start";
inline constexpr QStringView kManagedTemplateEndMarker = u"// norvelle-template-end";

// Template code as a managed block: code holding both markers is kept
// (trimmed), other code is wrapped in the markers, empty code gives the
// block of the default settings.
QString normalizedManagedTemplate(const QString &templateCode);

// A chapter draft: the block, an empty line, the trimmed body.
QString typstChapterDraftSource(const QString &body, const QString &templateCode);

// The [start, end) range of the managed block in a source: the first start
// marker with the first end marker after it, else the first of the three
// older fixed templates found verbatim; none otherwise.
std::optional<std::pair<qsizetype, qsizetype>> managedTemplateRange(const QString &source);

// Escapes text for Typst markup: "\" doubled, then # $ % & * _ ` [ ] each behind a "\".
QString escapeTypstText(const QString &text);
