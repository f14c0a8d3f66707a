#include "support/TestApp.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include "app/BackgroundWriter.h"
#include "app/PoolTaskCount.h"
#include "app/TaskStarter.h"
#include "chapters/ChapterIdentity.h"

TestApp::TestApp(const Prepare &prepare, Keychain *keychain)
    : m_keychain(keychain ? keychain : &m_memoryKeychain)
{
    m_preferences = std::make_unique<PreferenceStore>(m_temp.filePath(QStringLiteral("preferences.ini")));
    if (prepare)
        prepare(*m_preferences);
    m_model = restart();
}

std::unique_ptr<AppModel> TestApp::restart()
{
    return std::make_unique<AppModel>(AppModel::Services{m_preferences.get(), &m_prompt, m_keychain});
}

QByteArray readTestFile(const QString &path)
{
    // What the app handed to its background writer is on disk first.
    BackgroundWriter::flushAll();
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList fileSnapshot(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files << path + u'=' + QString::fromLatin1(readTestFile(path).toBase64());
    }
    files.sort();
    return files;
}

void writeTestFile(const QString &path, const QByteArray &bytes)
{
    // A write the app handed over earlier does not land over this one later.
    BackgroundWriter::flushAll();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        QFAIL(qPrintable(QStringLiteral("cannot write test file ") + path));
}

bool backgroundWorkSettled()
{
    for (int turn = 0; turn < 1000; ++turn) {
        if (!waitForPoolTasks(20000))
            return false;
        waitForBackgroundChapterIdentityReconciliations();
        // The writes handed over stand and their outcomes are delivered: an
        // outcome may start more (the chapter collections follow the cards'
        // write), which would otherwise be dropped with the model.
        BackgroundWriter::flushAll();
        const quint64 finished = finishedPoolTasks();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        // Nothing runs, and nothing started meanwhile has finished with a
        // result not yet delivered.
        if (waitForPoolTasks(0) && finishedPoolTasks() == finished)
            return true;
    }
    return false;
}
