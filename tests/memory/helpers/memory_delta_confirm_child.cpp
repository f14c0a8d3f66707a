// A Memory Delta confirmation that tests start as a child and end at a
// chosen write: started by tst_memory_delta_recovery.
//
//     memory_delta_confirm_child <preferences.ini> <vault root> <delta file> <chapter> <handoff> <file name>
//
// Opens the vault as the program does, then confirms the text of <delta
// file> for the chapter and its handoff record (both vault-relative). Once
// the write of a file named <file name> stands, it prints "written" and
// waits to be killed; it prints "finished" (or "failed") when the
// confirmation ended without such a write.

#include <cstdio>
#include <unistd.h>

#include <QCoreApplication>
#include <QStringList>

#include "app/BackgroundWriter.h"
#include "app/TextFile.h"
#include "app/VaultRelativePath.h"
#include "memory/MemoryDeltaConfirm.h"
#include "support/ChildApp.h"

namespace {

QString &stopName()
{
    static QString name;
    return name;
}

void stopAfter(const QString &path)
{
    if (lastPathComponent(path) != stopName())
        return;
    std::printf("written\n");
    std::fflush(stdout);
    for (;;)
        ::pause();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 7)
        return 2;
    const QString root = arguments[2];
    const Result<QString> text = TextFile::readUtf8(arguments[3]);
    if (!text)
        return 2;
    ChildApp child(arguments[1], root);
    child.model().openVaultAtLaunch();
    stopName() = arguments[6];
    TextFile::setReplaceObserver(&stopAfter);
    const auto confirmed =
        confirmMemoryDelta(child.model(), *text, root + u'/' + arguments[4], root + u'/' + arguments[5]);
    BackgroundWriter::flushAll();
    std::printf(confirmed ? "finished\n" : "failed\n");
    std::fflush(stdout);
    return 0;
}
