#pragma once

// The managed publishing template: the block of Typst rules at the head of
// every chapter draft and generated book, built from the book settings and
// fenced by two marker lines so that it can be found and replaced later.
// Pure functions; any thread.

#include <optional>
#include <utility>

#include <QString>

#include "typst/TypstBookSettings.h"

inline constexpr QStringView kManagedTemplateStartMarker = u"// norvelle-template-start";
inline constexpr QStringView kManagedTemplateEndMarker = u"// norvelle-template-end";

// The block for a set of book settings (normalized first), markers included;
// the value of typstTemplateCode when none is stored. It indents every body
// paragraph's first line, the one after a heading, a quote, a list or a scene
// break too.
QString managedTypstTemplate(const TypstBookSettings &settings);

// Template code as a managed block: code holding both markers is kept
// (trimmed), other code is wrapped in the markers, blank code gives the block
// of the default settings.
QString normalizedManagedTemplate(const QString &templateCode);

// A chapter draft: the block, an empty line, the trimmed body.
QString typstChapterDraftSource(const QString &body, const QString &templateCode);

// The [start, end) range of the managed block in a source: the first start
// marker with the first end marker after it, else the first of the three
// older fixed templates found verbatim; none otherwise.
std::optional<std::pair<qsizetype, qsizetype>> managedTemplateRange(const QString &source);

// The "#set page(...)" rule of the settings (used as given, not normalized).
// `numbering` is inserted verbatim (the Typst string "1", or none); without a
// margin text the settings' x and y margins are written.
QString typstPageSetRule(const TypstBookSettings &settings, const QString &numbering,
                         const std::optional<QString> &margin = std::nullopt);

// A number with its unit: at most two fraction digits (ties to even), no
// trailing zeros, "." as the decimal mark; not finite counts as 0. 2 cm → 2cm.
QString formatTypstLength(double value, QStringView unit);

// Whether `code` is the template `settings` generate (blank counts as it,
// as the book source reads blank code), not one the writer wrote. The block
// earlier versions generated, whose indent left out the paragraph after a
// heading or a block, counts too: it gives way to today's.
bool isGeneratedTypstTemplate(const QString &code, const TypstBookSettings &settings);

// Whether template code says how a paragraph's first line is indented; a
// writer's template that does not leaves the chapters' own "　　" to do it.
bool typstTemplateSetsIndent(const QString &code);

// The scene break of the program's block ("#let scene-break() = …"), which
// the body's "#scene-break()" calls; and whether template code defines its own.
QString typstSceneBreakDefinition();
bool typstTemplateDefinesSceneBreak(const QString &code);

// The body of a Typst string literal: "\" doubled, then '"' escaped.
QString escapeTypstString(const QString &text);

// The book-image definitions: image-root and book-image, or book-image alone
// when there is no image folder.
QString bookImageHelperSource(const TypstBookSettings &settings);

// Plain text as Typst markup that shows exactly that text: "\" doubled, and a
// backslash before # $ % & * _ ` [ ], before @ (a reference), < (a label),
// ~ (a no-break space) and a "/" followed by "/" (a comment); at the start of
// a line, before what would open a heading, a list or a term (= - + /), and
// before the full stop of a leading number ("1." would number a list).
QString escapeTypstText(const QString &text);
