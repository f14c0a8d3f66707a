#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include "VaultGenerator.h"

// The book the backup benches share: `chapters` chapters of 3,000
// characters with their companion files, 2,000 Story Bible items and 200
// research cards.
inline GeneratedVault generateBackupBenchVault(const QString &root, int chapters)
{
    VaultGeneratorOptions options;
    options.chapterCount = chapters;
    options.charactersPerChapter = 3000;
    options.companionFiles = true;
    options.settingItemCount = 2000;
    options.researchCardCount = 200;
    return generateVault(root, options);
}

// Runs an anchor tool (zip, unzip, cp) in `folder`; true when it ended with 0.
inline bool runAnchorTool(const QString &program, const QStringList &arguments, const QString &folder)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}
