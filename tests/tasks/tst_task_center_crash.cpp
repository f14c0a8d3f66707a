#include <csignal>

#include <QProcess>
#include <QTest>

#include "BuildPaths.h"
#include "app/JsonStore.h"
#include "support/VaultFixture.h"
#include "tasks/TaskRecords.h"

using namespace Qt::StringLiterals;

// Every save replaces the task center file whole: a process killed in the
// middle of one leaves the previous or the new file, never a torn one.
class TestTaskCenterCrash : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aKilledSaveLeavesAStoreThatParses()
    {
        QTemporaryDir folder;
        const QString root = folder.filePath(u"书稿"_s);
        QProcess child;
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.start(QStringLiteral(NORVELLE_BINARY_DIR "/tests/helpers/task_center_save_child"),
                    {folder.filePath(u"preferences.ini"_s), root});
        QVERIFY2(child.waitForStarted(10000), qPrintable(child.errorString()));

        // Each save takes a while (200 tasks of 100 lines): killed right after
        // one finished, the child is inside the next one.
        QByteArray output;
        QTRY_VERIFY_WITH_TIMEOUT((output += child.readAllStandardOutput()).contains("saved 3\n"), 60000);
        QVERIFY(::kill(pid_t(child.processId()), SIGKILL) == 0);
        QVERIFY(child.waitForFinished(10000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        auto stored = readJsonStore<NORVELLETaskCenterStore>(root + u"/.norvelle/task_center.json"_s);
        QVERIFY2(stored.loaded(), qPrintable(stored.error.message));
        QCOMPARE(stored.value.tasks.size(), 200);
        QVERIFY(stored.value.tasks.constFirst().logs.size() >= 100 + 3);
    }
};

QTEST_GUILESS_MAIN(TestTaskCenterCrash)
#include "tst_task_center_crash.moc"
