/*
 * Builds the names and text lines that packages share: a timestamp, a free path for an import, and
 * log entries shortened for a summary. The path search probes names one after another and reserves
 * nothing, so a caller has to move its folder in without replacing.
 */
#include "backup/PackageNames.h"

#include <sys/stat.h>

#include <QFile>

#include "app/Clock.h"
#include "app/TextUnits.h"
#include "chapters/ChapterNames.h"

using namespace Qt::StringLiterals;

bool somethingStandsAt(const QString &path)
{
    struct stat status {
    };
    // Any failure reads as free, also a parent folder that may not be searched.
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

QString packageTimestamp()
{
    return formatTimestamp(Clock::now(), u"yyyyMMdd_HHmmss"_s);
}

QString uniqueImportDestination(const QString &parent, const QString &proposedName)
{
    QString base = ChapterNames::sanitizedFileName(proposedName);
    if (base.isEmpty())
        base = u"Norvelle-Imported-Project"_s;
    const QString folder = parent.endsWith(u'/') ? parent : parent + u'/';
    if (!somethingStandsAt(folder + base))
        return folder + base;
    // With "Book" and "Book-导入2" taken, the result is "Book-导入3".
    for (qint64 number = 2;; ++number) {
        const QString candidate = folder + base + u"-导入"_s + QString::number(number);
        if (!somethingStandsAt(candidate))
            return candidate;
    }
}

QStringList diagnosticBulletLines(const QStringList &entries, const QString &vaultPath)
{
    // Counted in graphemes, so a cut never splits a combined character.
    constexpr qsizetype kMaxCharacters = 220;
    QStringList lines;
    for (QString text : entries) {
        // Replacing an empty string would insert the label between all characters.
        if (!vaultPath.isEmpty())
            text.replace(vaultPath, u"当前 vault"_s);
        text.replace(u'\n', u" / "_s);
        text = TextUnits::trimmed(text);
        if (text.isEmpty())
            text = u"无"_s;
        else if (TextUnits::graphemeCount(text) > kMaxCharacters)
            text = TextUnits::graphemePrefix(text, kMaxCharacters) + u"..."_s;
        lines.append(u"- "_s + text);
    }
    return lines;
}
