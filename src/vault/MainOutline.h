#pragma once

#include <optional>

#include <QString>
#include <QStringList>

// How a Markdown file is recognised as the book's main outline (主纲要):
// points for its name, its section headings and the declarations in its text.
// Pure functions over names and texts; the vault walk and the choice live in
// VaultTopic.
namespace MainOutline {

// The default outline file, relative to the vault.
QString defaultRelativePath();

// Points for the base name (file name without its extension).
int nameScore(const QString &fileName);

// The titles of the Markdown headings, in order.
QStringList markdownHeadingTitles(const QString &text);
// The keywords, in list order, that at least one heading title contains.
QStringList matchedOutlineSectionKeywords(const QStringList &keywords, const QStringList &headings);

// Name points plus section keywords, declarations and review phrases of the text.
int contentScore(int nameScore, const QString &text);
// Name points plus location and the single-final-outline declarations (and
// minus the marks of a synced copy).
int authorityScore(int nameScore, const QString &relativePath, const QString &text);

// True when the text says it was synced from the main outline.
bool looksSyncedFromMainOutline(const QString &text);

// The first `characters` user-perceived characters of a file read as strict
// UTF-8; no value when it cannot be read as UTF-8 text. Reads only as many
// bytes as that prefix can take, so a huge file costs no more than a small one.
std::optional<QString> readTextPrefix(const QString &path, qsizetype characters);

inline constexpr qsizetype kContentPrefix = 40000;
inline constexpr qsizetype kAuthorityPrefix = 60000;
// A file above this authority score declares itself the single final outline.
inline constexpr int kAuthorityThreshold = 79;
// A detected outline needs a content score above this.
inline constexpr int kContentThreshold = 11;

// The default outline text for a vault folder named `vaultName`.
QString defaultTemplate(const QString &vaultName);

} // namespace MainOutline
