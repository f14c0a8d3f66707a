// An export of the book as the program makes it, started by
// tst_manuscript_export_kill as a child and stopped at a chosen point to be
// killed there.
//
//     manuscript_export_kill_child <preferences.ini> <vault root> <output> <markers> <point> <format> <exports before>
//         markers: "1" for the Markdown source markers, "0" without them
//         points: "committed" (the output committed, its receipt not yet),
//                 "-" (none: the export runs to its end)
//         format: "markdown" or "docx"
//         exports before: how many exports of the same book run to their
//                 end first, one right after the other (a DOCX written
//                 again within the second holds the same bytes)
//
// At its point it prints "stopped" and waits to be killed; an export that
// ends prints "finished:" and the build status.

#include <cstdio>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QStringList>

#include "app/BackgroundWriter.h"
#include "manuscript/ManuscriptExport.h"
#include "manuscript/ManuscriptTopic.h"
#include "support/ChildApp.h"

namespace {

// One export through the action, until its end (or its stop point).
QString exportOnce(ManuscriptTopic &manuscript, ChildApp &child, const QString &output, ManuscriptExportFormat format)
{
    child.prompt().answerSave(output);
    bool settled = false;
    manuscript.exportManuscript(format, [&settled] { settled = true; });
    const QDeadlineTimer deadline(60000);
    while ((!settled || manuscript.manuscriptBuildStatus().startsWith(QStringLiteral("正在"))) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    BackgroundWriter::flushAll();
    return manuscript.manuscriptBuildStatus();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 8)
        return 2;
    ChildApp child(arguments[1], arguments[2]);
    AppModel &model = child.model();
    model.openVaultAtLaunch();
    ManuscriptTopic &manuscript = model.manuscript();
    ManuscriptBuildOptions options = manuscript.manuscriptBuildOptions();
    options.includeSourceMarkers = arguments[4] == u"1";
    manuscript.manuscriptBuildOptions = options;
    const ManuscriptExportFormat format =
        arguments[6] == u"docx" ? ManuscriptExportFormat::docx : ManuscriptExportFormat::markdown;
    for (int i = 0; i < arguments[7].toInt(); ++i) {
        const QString status = exportOnce(manuscript, child, arguments[3], format);
        if (!status.startsWith(QStringLiteral("已导出"))) {
            std::printf("finished:%s\n", status.toUtf8().constData());
            std::fflush(stdout);
            return 0;
        }
    }
    if (arguments[5] == u"committed") {
        manuscript.exportJobHook = [](ManuscriptExportJob &job) {
            job.afterOutputCommitted = [] {
                std::printf("stopped\n");
                std::fflush(stdout);
                for (;;)
                    ::pause();
            };
        };
    }
    const QString status = exportOnce(manuscript, child, arguments[3], format);
    std::printf("finished:%s\n", status.toUtf8().constData());
    std::fflush(stdout);
    return 0;
}
