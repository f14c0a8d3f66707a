// A writer who types and then loses the program: started by tst_autosave_crash.
//
//     autosave_crash_child <preferences.ini> <vault root> <document> <first burst> <second burst>
//
// Opens the document with the program's endings in place
// (keepWritingStateAtEveryEnding), types the first burst one character per
// turn of the event loop, pauses long enough for the auto-draft to be
// written, then types the second burst one character every 100 ms (the
// draft's quiet period never comes; "key" after each) and never stops: the
// parent kills it with SIGKILL, or asks it to end with a signal. A program
// that ends prints "typed <n>" last: the characters of the second burst typed
// by then.

#include <cstdio>

#include <QCoreApplication>
#include <QTimer>

#include "app/ProcessEnding.h"
#include "app/TaskStarter.h"
#include "editor/EditorTopic.h"
#include "support/ChildApp.h"

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 6)
        return 2;
    ChildApp child(arguments[1], arguments[2]);
    EditorTopic &editor = child.model().editor();
    if (!editor.openFile(arguments[3]))
        return 3;
    keepWritingStateAtEveryEnding(child.model());

    const QString first = arguments[4];
    const QString second = arguments[5];
    QString typed = editor.editorText();
    for (const QChar c : first) {
        typed += c;
        editor.editorSourceTextDidChange(typed);
        QCoreApplication::processEvents();
    }
    QTimer keys;
    qsizetype next = 0;
    QObject::connect(&keys, &QTimer::timeout, [&] {
        typed += second.at(next % second.size());
        ++next;
        editor.editorSourceTextDidChange(typed);
        std::printf("key\n");
        std::fflush(stdout);
    });
    startDelayedTask(&application, std::chrono::milliseconds(2500), [&keys] {
        keys.start(100);
        std::printf("second-burst\n");
        std::fflush(stdout);
    });
    // Connected after the endings, so the text is on disk when this reports.
    QObject::connect(&application, &QCoreApplication::aboutToQuit, [&next] {
        std::printf("typed %lld\n", static_cast<long long>(next));
        std::fflush(stdout);
    });
    return application.exec();
}
