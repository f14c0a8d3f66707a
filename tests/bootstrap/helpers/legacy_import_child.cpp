// An old-manuscript import that tests start as a child and end at a chosen
// write: started by tst_legacy_import_recovery.
//
//     legacy_import_child <preferences.ini> <vault root> <chapters> <file name>
//
// Opens the vault as the program does, then imports <chapters> chapters
// "回1", "回2", … with the bodies "正文1", "正文2", …. Once the write of a
// file named <file name> stands, it prints "written" and waits to be killed;
// it prints "finished" when the import ended without such a write.

#include <cstdio>
#include <unistd.h>

#include <QCoreApplication>
#include <QStringList>
#include <QTest>

#include "app/BackgroundWriter.h"
#include "app/TextFile.h"
#include "app/VaultRelativePath.h"
#include "backup/BackupTopic.h"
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
    if (arguments.size() != 5)
        return 2;
    ChildApp child(arguments[1], arguments[2]);
    child.model().openVaultAtLaunch();
    BackupTopic &backup = child.model().backup();
    LegacyImportSession session;
    session.sourcePath = arguments[2] + QStringLiteral("/旧稿.txt");
    session.sourceDisplayName = QStringLiteral("旧稿.txt");
    session.sourceType = QStringLiteral("txt");
    const int count = arguments[3].toInt();
    for (int k = 1; k <= count; ++k) {
        LegacyImportChapterCandidate candidate;
        candidate.id = QStringLiteral("c%1").arg(k);
        candidate.sourceHeading = QStringLiteral("第%1章 回%1").arg(k);
        candidate.title = QStringLiteral("回%1").arg(k);
        candidate.body = QStringLiteral("正文%1").arg(k);
        candidate.originalOrder = k - 1;
        candidate.include = true;
        session.chapters.append(candidate);
    }
    backup.legacyImportSession = session;
    stopName() = arguments[4];
    TextFile::setReplaceObserver(&stopAfter);
    backup.importLegacyChapters();
    if (!QTest::qWaitFor([&] { return !backup.isLegacyImportRunning(); }, 60000))
        return 3;
    BackgroundWriter::flushAll();
    std::printf("finished\n");
    std::fflush(stdout);
    return 0;
}
