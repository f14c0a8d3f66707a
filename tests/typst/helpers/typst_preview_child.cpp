// A writer who asks for the book preview of a Typst chapter and loses the
// program while it compiles: started by tst_typst_preview_crash.
//
//     typst_preview_child <preferences.ini> <vault root> <document> <typst command>
//
// Opens the document, compiles its book preview with the given command,
// prints the path of the preview PDF and waits: the parent kills it with
// SIGKILL while the compiler runs.

#include <cstdio>

#include <QCoreApplication>

#include "editor/EditorTopic.h"
#include "support/ChildApp.h"
#include "typst/TypstCompileQueue.h"
#include "typst/TypstCompiler.h"
#include "typst/TypstTopic.h"
#include "vault/PreferencesTopic.h"

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 5)
        return 2;
    ChildApp child(arguments[1], arguments[2]);
    // Only the one compile asked for below: no real-time compile after the open.
    child.model().preferences().typstCompileTrigger = TypstCompileTrigger::manual;
    TypstTopic &typst = child.model().typst();
    const TypstCommand command{arguments[4]};
    typst.compileQueue().setCompile(
        [command](const TypstRenderRequest &request) { return compileTypstPDF(request, command); });
    if (!child.model().editor().openFile(arguments[3]))
        return 3;
    typst.compileBookPreview(false);
    std::printf("%s\n", typst.typstPreviewOutputURL(arguments[3]).toUtf8().constData());
    std::fflush(stdout);
    return application.exec();
}
