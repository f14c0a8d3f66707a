// A writer whose program is asked to end while typing: started by tst_autosave_crash.
//
//     ending_signal_child <preferences.ini> <vault root> <document> <burst> <more>
//
// Opens the document with the program's endings in place
// (keepWritingStateAtEveryEnding), types the burst one character per turn of
// the event loop, prints "typing", then types one character of <more> every
// 100 ms (the draft's quiet period never comes) until a signal ends it. At
// the end it prints "typed <n>": the characters of <more> typed by then.

#include <cstdio>

#include <QCoreApplication>
#include <QTimer>

#include "app/ProcessEnding.h"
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

    const QString burst = arguments[4];
    const QString more = arguments[5];
    QString typed = editor.editorText();
    for (const QChar c : burst) {
        typed += c;
        editor.editorSourceTextDidChange(typed);
        QCoreApplication::processEvents();
    }
    qsizetype next = 0;
    QTimer keys;
    QObject::connect(&keys, &QTimer::timeout, [&] {
        typed += more.at(next % more.size());
        ++next;
        editor.editorSourceTextDidChange(typed);
    });
    keys.start(100);
    // Connected after the endings, so the text is on disk when this reports.
    QObject::connect(&application, &QCoreApplication::aboutToQuit, [&next] {
        std::printf("typed %lld\n", static_cast<long long>(next));
        std::fflush(stdout);
    });
    std::printf("typing\n");
    std::fflush(stdout);
    return application.exec();
}
