/*
 * Reads golden texts from the fixtures folder and writes mismatching ones under the same relative
 * path in the build tree.
 */
#include "support/GoldenText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "BuildPaths.h"

QString goldenText(const QString &relative)
{
    QFile file(QStringLiteral(NORVELLE_FIXTURES_DIR "/") + relative);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

void keepGoldenActual(const QString &relative, const QString &text)
{
    const QString path = QStringLiteral(NORVELLE_BUILD_TREE_DIR "/golden-actual/") + relative;
    // The relative path may name subfolders, which opening a file does not create.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(text.toUtf8());
}
