#pragma once

// The Markdown preview's own small converter: line-based blocks (paragraphs
// with hard breaks, headings, rules, one-line quotes, flat lists, fenced code,
// pipe tables) and a fixed chain of inline rules. Everything the writer typed
// is HTML-escaped first, so raw HTML shows as text. Pure; any thread.

#include <QString>
#include <QStringList>

// The HTML blocks of a document, in order (the page joins them with "\n").
QStringList markdownBodyHTML(const QString &text);

// One line escaped and inline-formatted: code, strong, emphasis,
// strike-through, links. A link whose target names a scheme other than http,
// https or mailto shows as its text alone.
QString markdownInlineHTML(const QString &line);
