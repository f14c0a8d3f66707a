#pragma once

#include <QString>
#include <QStringList>

// The text rules of a rule pack's SKILL.md and of the paths stored for it.
// Pure; any thread.

struct SkillFrontMatter {
    QString name;
    QString description;
};

// The `name:` and `description:` of the front matter between the first two
// "---"; a text that does not start with "---" has none. Values are trimmed,
// then stripped of quote characters; a later line wins.
SkillFrontMatter parseSkillFrontMatter(const QString &text);

// The first "# " heading outside the front matter (lines trimmed), without
// its "#" and spaces; a heading with nothing after it is passed over. Empty
// when there is none.
QString firstLevelOneHeading(const QString &text);

// The text with its front-matter name set to `name`: the `name:` lines of the
// leading front matter (as parseSkillFrontMatter finds it) are rewritten, each
// up to its own line break; without one, the line is added after the opening
// "---" line; without a front matter, one is put in front. Nothing outside the
// front matter changes (a `name:` line of the body or of a template stays).
QString ensureFrontMatterName(const QString &text, const QString &name);

// The vault roots a stored absolute pack path points into: the part before
// "/skills/" (or "/.skills/") of the path and of its standardized form.
// Empty for a relative path.
QStringList previousVaultRoots(const QString &previousID);
// The roots that are neither the current vault root nor its standardized form.
QStringList dropCurrentVaultRoot(const QStringList &roots, const QString &root, const QString &standardizedRoot);

// Every occurrence of the path `from` in `text` replaced by `to`, but only
// where the path ends there: followed by "/", white space, a quote or
// bracket, or the end of the text. "/home/ann" never rewrites "/home/anna".
QString replacingPathOccurrences(const QString &text, const QString &from, const QString &to);
// Whether `text` holds `path` as a whole path in that sense.
bool containsPathOccurrence(const QString &text, const QString &path);

// Whether a SKILL.md of a vault skills folder is (or was) a book-style pack:
// its folder or front-matter name is the expected name, the legacy
// "norvelle-user-style" or ends in "-user-style", or one of the four style
// files lies beside it.
bool isBookStyleSkillCandidate(const QString &skillFile, const QString &text, const QString &expectedName);

// The four style files of a book, in the order they are auto-loaded.
QStringList bookStyleFileNames();

// The body of a profile: the trimmed SKILL.md text followed by the companion
// files that the pack's kind loads automatically from its folder.
QString composeSkillBody(const QString &skillFile, const QString &text, const QString &frontMatterName,
                         bool isBookStyleFile);
