/*
 * Turns the raw text of a SKILL.md into the pieces a profile needs, and moves stored paths from
 * one vault root to another. Front matter is found by plain string search, not by a YAML parser,
 * and the writer uses the same borders as the reader, so a name that was set can be read back. For
 * paths, the old roots are taken from a stored ID, the current one is dropped, and the rest can be
 * searched for or replaced with one shared test of where a path ends. Functions keep no state
 * between calls; only the book-style check and the body composer look at the disk.
 */
#include "skills/SkillPackText.h"

#include <QFileInfo>
#include <QRegularExpression>

#include "app/TextFile.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "skills/SkillFileReads.h"

using namespace Qt::StringLiterals;

namespace {

const QString kFrontMatterFence = u"---"_s;

// White space goes first, then the quotes, and there is no second trim: blanks inside the quotes
// stay part of the value.
QString withoutQuotes(const QString &value)
{
    return TextUnits::trimmedOf(TextUnits::trimmed(value), u"\"'");
}

QString rootBefore(const QString &path)
{
    // The first match counts: "/a/skills/b/skills/c" gives "/a". "/.skills/" does not contain
    // "/skills/", so it needs its own search, made only when the plain form is absent.
    qsizetype at = path.indexOf(u"/skills/");
    if (at < 0)
        at = path.indexOf(u"/.skills/");
    if (at < 0)
        return {};
    // Slashes are stripped and exactly one is put back in front, so roots compare equal as
    // strings. A path that starts with "/skills/" has nothing before it and gives an empty root,
    // not "/".
    const QString root = TextUnits::trimmedOf(TextUnits::trimmed(path.left(at)), u"/");
    return root.isEmpty() ? QString() : u'/' + root;
}

// A path ends where it is followed by a separator, white space, a quote, a
// bracket or nothing at all.
bool isPathEnd(const QString &text, qsizetype at)
{
    if (at >= text.size())
        return true;
    const QChar next = text.at(at);
    // The slash is in the set so that a root also matches in front of deeper components. A dot or
    // hyphen is not, so "/v/a" does not end inside "/v/a.bak".
    static const QString closers = u"/\"'`()[]{}<>（）【】「」『』《》“”‘’"_s;
    return closers.contains(next) || TextUnits::isWhitespace(next.unicode());
}

} // namespace

SkillFrontMatter parseSkillFrontMatter(const QString &text)
{
    SkillFrontMatter result;
    if (!text.startsWith(kFrontMatterFence))
        return result;
    // Splits at every "---", even in the middle of a line, so one inside a value closes the front
    // matter too. The text starts with the fence, hence part 0 is empty and part 1 is the front
    // matter.
    const QStringList parts = text.split(kFrontMatterFence);
    // Two parts mean that the opening fence was never closed.
    if (parts.size() <= 2)
        return result;
    for (const QString &line : TextUnits::splitLines(parts.at(1))) {
        // The line is not trimmed before the test, so an indented key is ignored. 5 and 12 are the
        // lengths of the two keys with their colons.
        if (line.startsWith(u"name:"))
            result.name = withoutQuotes(line.mid(5));
        else if (line.startsWith(u"description:"))
            result.description = withoutQuotes(line.mid(12));
    }
    return result;
}

QString firstLevelOneHeading(const QString &text)
{
    bool seenFrontMatter = false;
    bool inFrontMatter = false;
    for (const QString &rawLine : TextUnits::splitLines(text)) {
        const QString line = TextUnits::trimmed(rawLine);
        if (line == kFrontMatterFence) {
            // The first fence line opens and the second closes; a later one falls through to the
            // heading test and fails it there.
            if (!seenFrontMatter) {
                seenFrontMatter = inFrontMatter = true;
                continue;
            }
            if (inFrontMatter) {
                inFrontMatter = false;
                continue;
            }
        }
        if (inFrontMatter || !line.startsWith(u"# "))
            continue;
        qsizetype start = 0;
        // Skips any mix of "#" and spaces, so "# # Title" gives "Title".
        while (start < line.size() && (line.at(start) == u'#' || line.at(start) == u' '))
            ++start;
        // "# " with nothing after it names nothing: the next heading may.
        if (const QString title = TextUnits::trimmed(QStringView(line).mid(start)); !title.isEmpty())
            return title;
    }
    return {};
}

QString ensureFrontMatterName(const QString &text, const QString &name)
{
    QString value = name;
    // A line break in the name would spill into further front-matter lines, so each one becomes a
    // space.
    value.replace(u'\r', u' ').replace(u'\n', u' ');
    const QString line = u"name: "_s + value;
    // The front matter as the reader sees it: from the opening "---" to the next "---".
    const qsizetype close = text.startsWith(kFrontMatterFence) ? text.indexOf(kFrontMatterFence, kFrontMatterFence.size()) : -1;
    // Also taken when an opening "---" is never closed: the new block goes in front and the old
    // fence becomes body text.
    if (close < 0)
        return u"---\n"_s + line + u"\n---\n\n"_s + text;

    // Only the name lines inside it change, each up to its own line break,
    // so no line is ever taken into another one and the body stays as it is.
    // As for the reader, the rest of the opening line is the first of them.
    QString result = kFrontMatterFence;
    result.reserve(text.size() + line.size() + 2);
    bool renamed = false;
    // Remembers where the line after the opening fence begins, and with which break, in case no
    // name line turns up and one has to be inserted there.
    qsizetype afterOpening = -1;
    QString openingBreak;
    qsizetype start = kFrontMatterFence.size();
    while (start < close) {
        qsizetype end = start;
        while (end < close && text.at(end) != u'\n' && text.at(end) != u'\r')
            ++end;
        qsizetype next = end;
        if (end < close) {
            next = end + 1;
            // "\r\n" is one break. Taken as two, it would yield an extra empty line and an
            // insertion point between the two characters.
            if (text.at(end) == u'\r' && next < close && text.at(next) == u'\n')
                ++next;
        }
        const QStringView content = QStringView(text).mid(start, end - start);
        if (content.startsWith(u"name:")) {
            result += line;
            renamed = true;
        } else {
            result += content;
        }
        // The break is copied as it stands, so a file with mixed line endings keeps them.
        result += QStringView(text).mid(end, next - end);
        if (afterOpening < 0 && next > end) {
            afterOpening = next;
            openingBreak = text.mid(end, next - end);
        }
        start = next;
    }
    if (renamed)
        return result + QStringView(text).mid(close);
    // The whole front matter sits on the opening line, so there is no break to copy: "--- x ---"
    // becomes "---", the name line, then " x ---".
    if (afterOpening < 0)
        return kFrontMatterFence + u'\n' + line + u'\n' + text.mid(kFrontMatterFence.size());
    // Inserts with the file's own break: after "---\r\n" the new line ends in "\r\n" as well.
    return text.left(afterOpening) + line + openingBreak + text.mid(afterOpening);
}

QStringList previousVaultRoots(const QString &previousID)
{
    const QString id = TextUnits::trimmed(previousID);
    if (!id.startsWith(u'/'))
        return {};
    QStringList roots;
    // The stored spelling comes first, then the standardized one; equal roots are listed once, so
    // the result holds two at most.
    for (const QString &path : {id, standardizedPath(id)}) {
        const QString root = rootBefore(path);
        if (!root.isEmpty() && !roots.contains(root))
            roots.append(root);
    }
    return roots;
}

QStringList dropCurrentVaultRoot(const QStringList &roots, const QString &root, const QString &standardizedRoot)
{
    QStringList kept;
    for (const QString &candidate : roots) {
        // Compares exact strings, so both arguments need the form rootBefore gives: one leading
        // slash and none at the end.
        if (candidate != root && candidate != standardizedRoot)
            kept.append(candidate);
    }
    return kept;
}

QString replacingPathOccurrences(const QString &text, const QString &from, const QString &to)
{
    if (from.isEmpty())
        return text;
    QString result;
    qsizetype done = 0;
    // The search runs over the original text, so inserted replacements are never matched again. It
    // advances by one character because a hit that is refused may overlap a valid one.
    for (qsizetype at = text.indexOf(from); at >= 0; at = text.indexOf(from, at + 1)) {
        // Overlaps with a replaced part are skipped: for "/a/a" in "/a/a/a" the hit at 0 is
        // replaced, and the one at 2 lies before done, which is 4.
        if (at < done || !isPathEnd(text, at + from.size()))
            continue;
        result += QStringView(text).mid(done, at - done);
        result += to;
        done = at + from.size();
    }
    // A replacement always leaves done above zero because `from` is not empty, so zero means that
    // nothing matched.
    if (done == 0)
        return text;
    result += QStringView(text).mid(done);
    return result;
}

bool containsPathOccurrence(const QString &text, const QString &path)
{
    if (path.isEmpty())
        return false;
    for (qsizetype at = text.indexOf(path); at >= 0; at = text.indexOf(path, at + 1)) {
        if (isPathEnd(text, at + path.size()))
            return true;
    }
    return false;
}

QStringList bookStyleFileNames()
{
    // composeSkillBody pairs this list with its labels by index; a change of order or length must
    // be made there too.
    return {u"去AI化规则.md"_s, u"用户写作风格.md"_s, u"长文风格与逻辑.md"_s, u"用户写作风格样本.md"_s};
}

bool isBookStyleSkillCandidate(const QString &skillFile, const QString &text, const QString &expectedName)
{
    if (lastPathComponent(skillFile) != u"SKILL.md")
        return false;
    const QString folder = deletingLastPathComponent(skillFile);
    // An empty expectedName would equal the empty name of a text without front matter, so callers
    // should pass a real one.
    auto styleName = [&expectedName](const QString &name) {
        return name == expectedName || name == u"norvelle-user-style" || name.endsWith(u"-user-style");
    };
    if (styleName(lastPathComponent(folder)) || styleName(parseSkillFrontMatter(text).name))
        return true;
    // The disk is asked last, once both names have failed.
    for (const QString &file : bookStyleFileNames()) {
        if (QFileInfo::exists(folder + u'/' + file))
            return true;
    }
    return false;
}

QString composeSkillBody(const QString &skillFile, const QString &text, const QString &frontMatterName,
                         bool isBookStyleFile)
{
    const QString folder = deletingLastPathComponent(skillFile);
    const QString folderName = lastPathComponent(folder);
    QList<std::pair<QString, QString>> companions;
    // The first matching kind decides and the others are not added. The first two kinds accept the
    // folder or the front-matter name; the book style looks at the folder or the caller's flag.
    if (folderName == u"norvelle-deai-core" || frontMatterName == u"norvelle-deai-core") {
        companions = {{u"去AI化基础规则.md"_s, u"App 通用去 AI 底座"_s}};
    } else if (folderName == u"norvelle-common-growth" || frontMatterName == u"norvelle-common-growth") {
        companions = {{u"通用成长规则.md"_s, u"App 通用成长规则"_s}};
    } else if (isBookStyleFile || folderName.endsWith(u"-user-style") || folderName == u"norvelle-user-style") {
        const QStringList labels{u"本书去 AI 分层雷达"_s, u"本书写作风格"_s, u"本书长文风格与逻辑"_s,
                                 u"本书风格样本"_s};
        const QStringList files = bookStyleFileNames();
        for (qsizetype i = 0; i < files.size(); ++i)
            companions.append({files.at(i), labels.at(i)});
    }
    QStringList pieces{TextUnits::trimmed(text)};
    for (const auto &[file, label] : companions) {
        const auto companion = readSkillFile(folder + u'/' + file);
        // A companion that can't be read or is blank is left out without a message; the remaining
        // ones still load.
        if (!companion)
            continue;
        const QString companionText = TextUnits::trimmed(*companion);
        if (companionText.isEmpty())
            continue;
        pieces.append(u"\n## Norvelle 自动载入："_s + label + u"\n\n"_s + companionText);
    }
    return pieces.join(u"\n\n"_s);
}
