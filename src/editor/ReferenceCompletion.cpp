/*
 * Offers reference texts for the word being typed, provided an "@" stands before it on its line.
 */
#include "editor/ReferenceCompletion.h"

#include <algorithm>

#include "app/TextUnits.h"

QStringList referenceCompletionsAt(const QString &text, qsizetype location, qsizetype length,
                                   const QList<ProjectReferenceCompletion> &references)
{
    const qsizetype at = std::clamp<qsizetype>(location, 0, text.size());
    // Stops just after the previous line break, so an "@" on an earlier line does not count.
    qsizetype lineStart = at;
    while (lineStart > 0 && !TextUnits::isLineBreak(text[lineStart - 1].unicode()))
        --lineStart;
    if (!QStringView(text).sliced(lineStart, at - lineStart).contains(u'@'))
        return {};
    // A negative length would make mid read to the end of the text; as zero it means an empty
    // word.
    const QString partial = text.mid(at, std::max<qsizetype>(length, 0));
    QStringList offered;
    for (const ProjectReferenceCompletion &reference : references) {
        if (!partial.isEmpty() && !reference.insertText.contains(partial, Qt::CaseInsensitive))
            continue;
        offered.append(reference.insertText);
        if (offered.size() == kMaxReferenceCompletions)
            break;
    }
    return offered;
}
