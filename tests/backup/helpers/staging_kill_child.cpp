// The writers that stage, started by tst_staging_kill_recovery as a child and
// stopped at a chosen point to be killed there; and the open that follows.
//
//     staging_kill_child <preferences.ini> <vault root> <backup folder> overwrite <zip> <point>
//         points: "unpack" (the confirmed restore about to unpack), "staging"
//         (a file no backup holds about to be linked into its item), "place-<n>"
//         (before the n-th item takes its place), "placed" (after the last)
//     staging_kill_child <preferences.ini> <vault root> <backup folder> backup - <point>
//         points: "worker" (the pool step about to walk the vault), "read-back"
//         (the temporary archive written)
//     staging_kill_child <preferences.ini> <vault root> <backup folder> export <target> <point>
//         target: the file exported ("-": 导出/书.md in the vault); points:
//         "built" (the book collected), "staged" (output and receipt
//         staged), "-" (none: the export runs to its end)
//     staging_kill_child <preferences.ini> <vault root> <backup folder> open - <how>
//         opens the vault as the program does and prints "opened:" and the
//         status line, then keeps running until it is killed; how: "-", or
//         "after-update" (the first start of a new version: the update
//         check, which makes the vault's store folders, runs first)
//
// At its point a writer prints "stopped" and waits to be killed; it prints
// "finished" when it ended without reaching it.

#include <atomic>
#include <cstdio>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QStringList>

#include "app/ShellTopic.h"
#include "backup/BackupTopic.h"
#include "manuscript/ManuscriptExport.h"
#include "manuscript/ManuscriptTopic.h"
#include "support/ChildApp.h"
#include "vault/VaultTopic.h"

namespace {

[[noreturn]] void stopHere()
{
    std::printf("stopped\n");
    std::fflush(stdout);
    for (;;)
        ::pause();
}

void say(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// Runs the event loop until `done` or a minute passed.
template <typename Done>
void runUntil(Done done)
{
    const QDeadlineTimer deadline(60000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 7)
        return 2;
    const QString &action = arguments[4];
    const QString &point = arguments[6];
    ChildApp child(arguments[1], arguments[2]);
    AppModel &model = child.model();
    BackupTopic &backup = model.backup();
    backup.backupFolderPath = arguments[3];
    if (action == u"open" && point == u"after-update") {
        model.preferenceStore().setValue(QStringLiteral("tovi.update.lastLaunchedVersion"), QStringLiteral("0.0.1"));
        backup.runUpdateContinuityCheck();
    }
    model.openVaultAtLaunch();
    if (action == u"open") {
        say(QStringLiteral("opened:") + model.shell().statusText());
        for (;;)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1000);
    }
    if (action == u"overwrite") {
        std::atomic<int> placed{0};
        if (point == u"unpack")
            backup.restoreUnpackGate = [] { stopHere(); };
        if (point == u"staging")
            backup.restoreHardLink = [](const QByteArray &, const QByteArray &) -> int { stopHere(); };
        backup.restorePlaceHook = [&placed, point](const QString &relative) -> Status {
            if (relative.isEmpty() ? point == u"placed" : point == u"place-" + QString::number(++placed))
                stopHere();
            return {};
        };
        child.prompt().answerOpen(QStringList{arguments[5]});
        child.prompt().answerAlert(0);
        backup.overwriteProjectFromBackup();
        runUntil([&backup] {
            return !backup.isRestoreRunning() && !backup.restoreStatus().startsWith(QStringLiteral("正在"));
        });
        say(QStringLiteral("finished:") + backup.restoreStatus());
        return 0;
    }
    if (action == u"backup") {
        if (point == u"worker")
            backup.backupWorkerGate = [] { stopHere(); };
        else
            backup.backupReadBackHook = [](const QString &) { stopHere(); };
        bool done = false;
        backup.createBackup(NORVELLEBackupKind::manual, [&done](const BackupResult &) { done = true; });
        runUntil([&done] { return done; });
        say(QStringLiteral("finished"));
        return 0;
    }
    if (action == u"export") {
        ManuscriptTopic &manuscript = model.manuscript();
        manuscript.exportJobHook = [point](ManuscriptExportJob &job) {
            if (point == u"built")
                job.afterBuild = [] { stopHere(); };
            else if (point == u"staged")
                job.afterStagedReceipt = [](const QString &) { stopHere(); };
        };
        child.prompt().answerSave(arguments[5] == u"-" ? arguments[2] + QStringLiteral("/导出/书.md") : arguments[5]);
        bool settled = false;
        manuscript.exportManuscript(ManuscriptExportFormat::markdown, [&settled] { settled = true; });
        runUntil([&manuscript, &settled] {
            return settled && !manuscript.manuscriptBuildStatus().startsWith(QStringLiteral("正在"));
        });
        say(QStringLiteral("finished:") + manuscript.manuscriptBuildStatus());
        return 0;
    }
    return 2;
}
