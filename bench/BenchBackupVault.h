#pragma once

#include <algorithm>
#include <functional>

#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include "BenchStats.h"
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

struct TimedAction {
    double wallMs = 0;
    double longestGapMs = 0;
};

// Runs `action` inside the loop and waits until `done` holds; the main
// thread's longest pause meanwhile as a 16 ms timer sees it.
inline TimedAction timeAction(const std::function<void()> &action, const std::function<bool()> &done)
{
    TimedAction timed;
    QElapsedTimer wall;
    QTimer::singleShot(0, [&] {
        wall.start();
        action();
    });
    timed.longestGapMs = std::max(0.0, runUntil(done, 16) - 16.0);
    timed.wallMs = double(wall.nsecsElapsed()) / 1e6;
    return timed;
}

// An anchor tool's run in milliseconds; `ok` turns false when it fails.
inline double timeTool(const QString &program, const QStringList &arguments, const QString &folder, bool &ok)
{
    QElapsedTimer timer;
    timer.start();
    ok = runAnchorTool(program, arguments, folder) && ok;
    return double(timer.nsecsElapsed()) / 1e6;
}
