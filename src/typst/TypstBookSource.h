#pragma once

// Chapters as one Typst book source, and Typst chapter drafts back as
// Markdown-like text. Pure functions of their arguments; any thread.

#include <optional>

#include <QList>
#include <QString>

#include "typst/TypstBookSettings.h"

// What a chapter's text is written in. A Markdown (or plain text) chapter is
// Markdown whatever it holds: a line that looks like Typst ("#set text(",
// "= 标题") is the writer's words and comes out as text. Only a Typst chapter
// draft is read as Typst.
enum class ChapterMarkup { markdown, typstDraft };

struct TypstBookChapter {
    QString title;
    QString text;
    ChapterMarkup markup = ChapterMarkup::markdown;
};

struct TypstBookFrontMatter {
    QString title;
    std::optional<QString> authorName;
    // A path the compiler can read from the source's folder or the vault root.
    std::optional<QString> coverImagePath;
};

// The whole book: the template block (the given code made a managed block,
// or the block generated from the settings when the code is absent or
// blank), the title page or cover, the outline, the chapters (their own
// "　　" kept only under given code that sets no indent).
QString typstBookSource(const QList<TypstBookChapter> &chapters, const TypstBookSettings &settings,
                        const std::optional<QString> &templateCode = std::nullopt,
                        const std::optional<TypstBookFrontMatter> &frontMatter = std::nullopt);

// Who indents a paragraph's first line: the template (a chapter line's own
// "　　" is left out, the template indents every paragraph alike), or, under
// a writer's template that sets no indent, the chapter (its "　　" kept).
enum class TypstParagraphIndent { byTemplate, byChapter };

// One chapter's text as Typst body markup: one paragraph per non-blank line
// (its indent as `indent` says), pipe tables, every heading at level 2
// (the first one equal to `chapterTitle` is dropped), and the other lines
// read as the other export writers read them (manuscriptBodyLine): scene
// breaks ("***", "* * *", "---", and "#scene-break()"), quotes, list items,
// "**bold**" and "*italic*"; every other character escaped, so an unpaired
// "*" stays a "*". A line that begins like Typst code ("#set text(", "#let")
// is text, never a heading. A Typst chapter draft is first turned back into
// Markdown (typstSourceToMarkdownText).
QString markdownToTypstBody(const QString &text, const std::optional<QString> &chapterTitle = std::nullopt,
                            ChapterMarkup markup = ChapterMarkup::markdown,
                            TypstParagraphIndent indent = TypstParagraphIndent::byTemplate);

// A Typst chapter draft as Markdown-like text: the managed block, comments
// and set/show/let lines and the chapter title heading dropped, other
// headings as "##"…; with `dropAtLines` lines starting with "@" go too. Text
// that is not Typst comes back trimmed and otherwise unchanged.
QString typstSourceToMarkdownText(const QString &text, bool dropAtLines);

// The title page (or cover) before the outline; with the generated template
// it sets its own unnumbered page and restarts the numbering after it.
QString typstFrontMatter(const std::optional<TypstBookFrontMatter> &frontMatter, const TypstBookSettings &settings,
                         bool usesGeneratedTemplate);

// True for text that already is Typst source: a managed block marker,
// "#set page(" or "#set text(", or a first character "=".
bool looksLikeTypstSource(const QString &text);
