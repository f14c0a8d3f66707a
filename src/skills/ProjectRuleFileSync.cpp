/*
 * Copies rule files into the open project and maintains a marked block inside a text. The file
 * functions pick the first usable source, compare it with the target, back up an existing target
 * and then write, adding to the changed list only after a successful write. The block function
 * works on strings alone and leaves reading and writing to its caller. Each step that fails ends
 * the work and returns its error.
 */
#include "skills/ProjectRuleFileSync.h"

#include <QFileInfo>

#include "app/AppModel.h"
#include "app/TextFile.h"
#include "app/TextUnits.h"
#include "vault/HistoryTopic.h"
#include "vault/VaultFiles.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace ProjectRuleFileSync {

namespace {

// The line ranges of `text` (each without its line break) equal to `line`.
QList<std::pair<qsizetype, qsizetype>> wholeLines(const QString &text, const QString &line)
{
    QList<std::pair<qsizetype, qsizetype>> found;
    qsizetype start = 0;
    // The <= also visits the empty line after a final line break, and the single empty line of an
    // empty text. Past that, start exceeds the size and the loop ends.
    while (start <= text.size()) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0)
            end = text.size();
        qsizetype last = end;
        // Leaves the CR of a CR LF outside the range, so markers match in files with either ending
        // and a replacement keeps the line's own break.
        if (last > start && text.at(last - 1) == u'\r')
            --last;
        if (QStringView(text).sliced(start, last - start) == line)
            found.append({start, last});
        start = end + 1;
    }
    return found;
}

} // namespace

// Replaces the block between the two marker lines, or appends one when there is no start marker.
// Markers count only as whole lines, so one quoted inside a sentence is ignored.
Result<QString> upsertManagedBlock(const QString &text, QStringView marker, const QString &content)
{
    const QString startMarker = u"<!-- "_s + marker + u":start -->"_s;
    const QString endMarker = u"<!-- "_s + marker + u":end -->"_s;
    const QString block = startMarker + u'\n' + TextUnits::trimmed(content) + u'\n' + endMarker;
    const QList<std::pair<qsizetype, qsizetype>> starts = wholeLines(text, startMarker);
    // With two start markers it is unclear which block is the managed one, so nothing is changed.
    if (starts.size() > 1)
        return failure(AppError::Code::Other, u"规则包索引块标记重复，未同步"_s);
    if (starts.size() == 1) {
        for (const auto &[from, to] : wholeLines(text, endMarker)) {
            // Takes the first end marker below the start; one that stands above it is passed over.
            // The replaced range runs from the start marker through the end marker, and the text
            // around it stays as it was.
            if (from > starts.first().second)
                return QString(text).replace(starts.first().first, to - starts.first().first, block);
        }
    }
    // Both cases leave one blank line before the block: a text ending in a line break needs one
    // more, any other needs two.
    return QString(text + (text.endsWith(u'\n') ? u"\n"_s : u"\n\n"_s) + block + u'\n');
}

Status syncProjectRuleFile(AppModel &model, const QString &source, const QString &target, QStringList &changed)
{
    // A source that is absent or not a regular file counts as nothing to sync, not as an error.
    if (!QFileInfo(source).isFile())
        return {};
    const QString root = model.vault().projectRoot();
    const Result<QString> resolved = VaultFiles::resolveForWriting(root, target);
    if (!resolved)
        return failure(resolved.error());
    const Result<QString> text = TextFile::readUtf8(source);
    if (!text)
        return failure(text.error());
    // A target that cannot be read counts as empty. A blank source therefore equals a missing
    // target, and no file is created for it.
    const QString current = VaultFiles::readUtf8(root, target).valueOr(QString());
    if (TextUnits::trimmed(*text) == TextUnits::trimmed(current))
        return {};
    if (QFileInfo::exists(*resolved)) {
        // The backup must succeed before the write, otherwise the old rules could be lost. A
        // target that does not exist yet needs none.
        if (Result<QString> backup = model.history().backupBeforeOverwrite(*resolved, u"同步项目规则前"_s); !backup)
            return failure(backup.error());
    }
    if (Result<bool> written = VaultFiles::writeUtf8Atomically(root, target, *text); !written)
        return failure(written.error());
    changed.append(target);
    return {};
}

Status syncFirstExistingProjectRuleSource(AppModel &model, const QStringList &candidates, const QString &target,
                                          QStringList &changed)
{
    const QString root = model.vault().projectRoot();
    for (const QString &candidate : candidates) {
        const Result<QString> source = VaultFiles::resolve(root, candidate);
        // The order of candidates is their priority. Those that do not resolve or are not files
        // are skipped, and the first match settles the result even if its sync fails.
        if (source && QFileInfo(*source).isFile())
            return syncProjectRuleFile(model, *source, target, changed);
    }
    return {};
}

} // namespace ProjectRuleFileSync
