#include "app/ChapterText.h"

#include <QFileInfo>
#include <QStringList>

#include "app/Regex.h"

namespace ChapterText {

namespace {

const QStringList &roleSuffixes()
{
    static const QStringList suffixes{QStringLiteral("_交接记录"), QStringLiteral("_细纲"), QStringLiteral("_正文"),
                                      QStringLiteral("_候选版")};
    return suffixes;
}

// Decimal integer with an optional sign, ASCII digits only, within 64 bits.
bool parsesAsInteger(const QString &text, qint64 *value)
{
    if (text.isEmpty())
        return false;
    qsizetype i = 0;
    if (text[0] == u'+' || text[0] == u'-')
        ++i;
    if (i == text.size())
        return false;
    for (qsizetype j = i; j < text.size(); ++j) {
        if (text[j] < u'0' || text[j] > u'9')
            return false;
    }
    bool ok = false;
    const qint64 parsed = text.toLongLong(&ok, 10);
    if (ok && value)
        *value = parsed;
    return ok;
}

} // namespace

QString baseName(const QString &path)
{
    QString name = path;
    while (name.size() > 1 && name.endsWith(u'/'))
        name.chop(1);
    name = QFileInfo(name).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.left(dot) : name;
}

QString strippingRoleSuffix(const QString &name)
{
    for (const QString &suffix : roleSuffixes()) {
        if (name.endsWith(suffix))
            return name.left(name.size() - suffix.size());
    }
    return name;
}

bool isPrologueFileName(const QString &path)
{
    const QString stripped = strippingRoleSuffix(baseName(path));
    QString compact = stripped;
    compact.remove(u' ');
    static const QRegularExpression zeroChapter = Regex::compile(QStringLiteral("^第\\s*(0+|零|〇)\\s*章"));
    if (zeroChapter.match(compact).hasMatch())
        return true;
    const QStringList parts = stripped.split(u'_', Qt::SkipEmptyParts);
    qint64 value = -1;
    if (!parts.isEmpty() && parsesAsInteger(parts.first(), &value) && value == 0)
        return true;
    return compact.startsWith(u"楔子") || compact.startsWith(u"序章");
}

} // namespace ChapterText
