// A vault whose record folder (.norvelle) is a link that leads out of it:
// the open says so once and nothing is read from or written to the folder
// the link leads to.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "ai/chat/ChatTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "app/ShellTopic.h"
#include "intelligence/IntelligenceTopic.h"
#include "research/ResearchTopic.h"
#include "support/TestApp.h"
#include "tasks/TaskCenterTopic.h"
#include "vault/HistoryTopic.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// Every file below `folder` with its bytes, by relative path.
QMap<QString, QByteArray> filesBelow(const QString &folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(folder).relativeFilePath(path), readTestFile(path));
    }
    return files;
}

} // namespace

class TestRecordsOutsideVault : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theOpenSaysItOnceAndStoresNothing()
    {
        QTemporaryDir parent;
        QTemporaryDir outside;
        const QString root = QDir(parent.path()).filePath(u"长夜"_s);
        writeTestFile(root + u"/01_正文卷/第1章_开端.md"_s, "# 第1章 开端\n\n沈青在渡口等船。\n");
        writeTestFile(outside.filePath(u"research/index.json"_s), "{\"schemaVersion\": 2, \"items\": []}\n");
        QVERIFY(QFile::link(outside.path(), root + u"/.norvelle"_s));
        const QMap<QString, QByteArray> before = filesBelow(outside.path());

        const TestApp::Prepare opening = [&root](PreferenceStore &p) { p.setValue(u"tovi.projectRoot"_s, root); };
        TestApp app(opening);
        QVERIFY(backgroundWorkSettled());

        const QString line = u"项目记录目录指向 Vault 之外，本次不会保存项目记录"_s;
        QCOMPARE(app->shell().statusText(), line);
        QVERIFY(app->vault().projectOpenPipelineStatus().startsWith(line));
        QCOMPARE(app->vault().projectVaultSafetyStatus(), line);
        // No store read or wrote the folder the link leads to.
        QCOMPARE(filesBelow(outside.path()), before);
        // A line that names a store's failure names the one cause, never a
        // refusal of its own.
        const QStringList lines{app->vault().projectMetadataStatus(), app->research().researchStatus(),
                                app->taskCenter().taskCenterStatus(), app->aiRuns().aiDirectorRuntimeStatus(),
                                app->history().historyStatus(),       app->intelligence().projectSemanticIndexStatus()};
        for (const QString &status : lines + app->chat().agentLog()) {
            QVERIFY2(!status.contains(u"不在当前 Vault 内"_s), qPrintable(status));
            QVERIFY2(!status.endsWith(u"失败："_s), qPrintable(status));
        }
        QVERIFY2(app->research().researchStatus() == u"资料库读取失败："_s + line,
                 qPrintable(app->research().researchStatus()));
    }
};

QTEST_GUILESS_MAIN(TestRecordsOutsideVault)
#include "tst_records_outside_vault.moc"
