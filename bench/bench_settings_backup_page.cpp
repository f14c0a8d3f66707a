// The settings window's backup page built with a restore preview of 9,000
// paths (3,000 per list): the page's construction and its first layout at
// 1000 × 800, and the preview alone when a new one replaces it.
//
//     QT_QPA_PLATFORM=offscreen bench_settings_backup_page [--runs N]   (default 20)

#include <cstdio>

#include <QApplication>
#include <QElapsedTimer>

#include "BenchApp.h"
#include "BenchStats.h"
#include "backup/BackupTopic.h"
#include "ui/settings/SettingsBackupPanel.h"

using namespace Qt::StringLiterals;

// Measures the backup page in two stages per pass, using a preview held by the backup topic. A new
// panel is built on the preview already there, then a different preview is assigned while the
// panel is showing. Each assigned preview stays in the topic and becomes the one the next pass
// builds on. Both times include the event processing that follows the change.
int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    const int runs = runsArgument(application, 20);
    BenchApp app;
    BackupTopic &backup = app.model().backup();
    const auto previewOf = [](int round) {
        NORVELLEBackupRestorePreview preview;
        preview.archiveName = u"书稿_20260301_213000_auto_3000000字.zip"_s;
        preview.projectName = u"书稿"_s;
        preview.createdAt = u"2026-03-01 21:30"_s;
        preview.fileCount = 9000;
        preview.totalBytes = 34'000'000;
        preview.manifestSummaryLine = u"清单 9000 项"_s;
        preview.localFirstTrustLine = u"恢复前会先备份"_s;
        for (int i = 0; i < 3000; ++i) {
            // The round shifts the numbering: round 0 covers 0 to 2999 and round 1 covers 1 to
            // 3000. Successive previews therefore differ at every position of each list, although
            // most paths occur in both.
            const QString n = QString::number(i + round);
            preview.addedPaths.append(u"01_正文卷/第"_s + n + u"章_新.md"_s);
            preview.modifiedPaths.append(u"01_正文卷/第"_s + n + u"章.md"_s);
            preview.removedPaths.append(u"00_大纲与设定/旧"_s + n + u".md"_s);
        }
        return preview;
    };
    backup.backupRestorePreview = previewOf(0);
    std::printf("load average at start %s\n\n", qPrintable(loadAverage()));

    std::vector<double> builds, replaces;
    // Makes one pass more than asked for. Pass 0 warms up and is left out of the figures, so 20
    // runs mean 21 passes and 20 samples.
    for (int i = 0; i <= runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        {
            SettingsBackupPanel panel(app.model());
            panel.resize(1000, 800);
            panel.show();
            QCoreApplication::processEvents();
            const double built = double(timer.nsecsElapsed()) / 1e6;
            // Restarted before the next preview is made, so the replacement time includes
            // composing its 9,000 path strings. The panel's destruction at the end of the scope
            // falls in neither time.
            timer.restart();
            backup.backupRestorePreview = previewOf(i + 1);
            QCoreApplication::processEvents();
            if (i > 0) {
                builds.push_back(built);
                replaces.push_back(double(timer.nsecsElapsed()) / 1e6);
            }
        }
    }
    const Stats build = statsOf(builds);
    const Stats replace = statsOf(replaces);
    std::printf("| Measure | Median | Max | Target |\n|---|---|---|---|\n");
    std::printf("| the page built and laid out, preview of 9000 paths | %.1f ms | %.1f ms | ≤ 50 ms |\n", build.median,
                build.max);
    std::printf("| a new preview of 9000 paths replacing the shown one | %.1f ms | %.1f ms | |\n", replace.median,
                replace.max);
    std::printf("\nload average at end %s\n", qPrintable(loadAverage()));
    return 0;
}
