#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include "app/AppPaths.h"
#include "app/LaunchHold.h"
#include "app/ShellTopic.h"
#include "app/TaskStarter.h"
#include "backup/BackupTopic.h"
#include "editor/EditorTopic.h"
#include "prompts/BuiltInPrompts.h"
#include "support/ScratchFileSystem.h"
#include "support/TestApp.h"
#include "vault/PreferencesTopic.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

class TestStartup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void withoutRememberedVaultWaitsForOne()
    {
        TestApp app([](PreferenceStore &p) { p.setValue(u"tovi.betaOnboardingCompleted"_s, true); });
        AppModel &model = app.model();
        QCOMPARE(model.shell().statusText(), u"就绪"_s);
        QCOMPARE(model.vault().projectRoot(), defaultProjectsFolder());
        QCOMPARE(model.vault().selectedRootText(), defaultProjectsFolder());
        QVERIFY(!model.vault().hasProjectRootConfigured());
        QCOMPARE(model.vault().projectMetadataStatus(), u"等待选择小说 Vault"_s);
        QCOMPARE(model.vault().mainOutlineStatus(), u"未选择主纲要"_s);
        QCOMPARE(model.vault().projectOpenPipelineStatus(), u"未打开 vault"_s);
        QCOMPARE(model.vault().projectMetadata().projectName, u"NorvelleProjects"_s);
        QCOMPARE(model.shell().promptText(),
                 chapterOutlineBuiltInPrompt(ChapterSpec{1, u"第1章"_s, {}, {}}, QString()));
        QVERIFY(model.shell().promptText().contains(u"任务：为第1章生成可执行细纲"_s));
        // Onboarding is shown while no vault is configured, even if it was completed before.
        QVERIFY(model.shell().shouldShowBetaOnboarding());
        QVERIFY(!QFileInfo::exists(defaultProjectsFolder()));
    }

    void rememberedVaultIsLoadedAndPipelineRunsLater()
    {
        QTemporaryDir vault;
        TestApp app([&](PreferenceStore &p) { p.setValue(u"tovi.projectRoot"_s, vault.path()); });
        AppModel &model = app.model();
        QVERIFY(model.vault().hasProjectRootConfigured());
        QCOMPARE(model.vault().projectRoot(), vault.path());
        QCOMPARE(model.vault().selectedRootText(), vault.path());
        QCOMPARE(model.shell().statusText(), u"Vault 已打开，编辑器可写；后台刷新项目总览和索引"_s);
        QCOMPARE(model.vault().projectOpenPipelineStatus(),
                 u"Vault 已打开，编辑器可写；项目总览、上下文索引和成稿预览后台刷新中；Storygraph 启动只加载缓存。"_s);
        QVERIFY(model.backup().vaultHealthStatus().startsWith(u"加载 Vault："_s));
        // The skills load wrote the book's style files, so the first Markdown
        // file of the tree is open.
        QVERIFY(model.editor().selectedURL().startsWith(vault.path() + u"/00_大纲与设定/"_s));

        // The pipeline runs only once the main thread gets back to its queue.
        QSignalSpy ran(&model, &AppModel::projectOpenPipelineRan);
        QCOMPARE(ran.count(), 0);
        QVERIFY(ran.wait(1000));
        QCOMPARE(ran.count(), 1);
        QCOMPARE(ran.first().first().toInt(), model.vault().projectOpenPipelineGeneration);
    }

    // The program holds the launch's background work until its window's
    // first frame: the open's refreshes wait for that too.
    void thePipelineWaitsForTheLaunchHold()
    {
        struct Ending {
            ~Ending() { LaunchHold::release(); }
        } ending;
        LaunchHold::hold();
        QTemporaryDir vault;
        TestApp app([&](PreferenceStore &p) { p.setValue(u"tovi.projectRoot"_s, vault.path()); });
        AppModel &model = app.model();
        QSignalSpy ran(&model, &AppModel::projectOpenPipelineRan);
        // A task queued behind the pipeline's has run: the pipeline's turn came and went.
        bool behind = false;
        startTask(&model, [&] { behind = true; });
        QTRY_VERIFY(behind);
        QCOMPARE(ran.count(), 0);
        LaunchHold::release();
        QCOMPARE(ran.count(), 1);
        QCOMPARE(ran.first().first().toInt(), model.vault().projectOpenPipelineGeneration);
    }

    // A vault on a read-only disk opens, but never claims the editor can save.
    void readOnlyVaultSaysSo()
    {
        ScratchFileSystem disk;
        if (!disk.isMounted())
            QSKIP("needs a scratch tmpfs (root) to make the vault really read-only");
        writeTestFile(QDir(disk.path()).filePath(u"01_正文卷/第1章.md"_s), "正文");
        QVERIFY(disk.remountReadOnly());
        TestApp app([&](PreferenceStore &p) { p.setValue(u"tovi.projectRoot"_s, disk.path()); });
        AppModel &model = app.model();
        QVERIFY(!model.vault().projectOpenPipelineStatus().contains(u"编辑器可写"_s));
        QVERIFY(model.vault().projectOpenPipelineStatus().contains(u"只读"_s));
        QVERIFY(!model.shell().statusText().contains(u"编辑器可写"_s));
        QVERIFY(disk.remountReadWrite());
    }

    void aSecondLoadBeforeThePipelineRanOutdatesTheFirst()
    {
        QTemporaryDir vault;
        TestApp app([&](PreferenceStore &p) { p.setValue(u"tovi.projectRoot"_s, vault.path()); });
        AppModel &model = app.model();
        QSignalSpy ran(&model, &AppModel::projectOpenPipelineRan);
        const int first = model.vault().projectOpenPipelineGeneration;
        model.openVaultAtLaunch();
        const int second = model.vault().projectOpenPipelineGeneration;
        QVERIFY(second > first);
        QTRY_COMPARE(ran.count(), 1);
        // The first load's turn was queued before the second's: it has had
        // its turn by now, and so has whatever the open queued after.
        QVERIFY(backgroundWorkSettled());
        QCOMPARE(ran.count(), 1);
        QCOMPARE(ran.first().first().toInt(), second);
    }

    void pipelineForAnotherRootDoesNothing()
    {
        QTemporaryDir vault;
        TestApp app([&](PreferenceStore &p) { p.setValue(u"tovi.projectRoot"_s, vault.path()); });
        AppModel &model = app.model();
        QSignalSpy ran(&model, &AppModel::projectOpenPipelineRan);
        model.vault().projectRoot = vault.filePath(u"elsewhere"_s);
        // The open's queued pipeline has its turn, for the old root.
        QVERIFY(backgroundWorkSettled());
        QCOMPARE(ran.count(), 0);
        model.runProjectOpenPipeline(model.vault().projectOpenPipelineGeneration, vault.filePath(u"elsewhere"_s));
        QCOMPARE(ran.count(), 1);
        model.vault().hasProjectRootConfigured = false;
        model.runProjectOpenPipeline(model.vault().projectOpenPipelineGeneration, vault.filePath(u"elsewhere"_s));
        QCOMPARE(ran.count(), 1);
    }

    // A remembered vault that is gone (a drive not mounted, a folder renamed)
    // is not opened: nothing is made or written at its path, the window says
    // it is missing and waits for a vault as at a first start, and the
    // preference keeps the path for the start that finds it again.
    void rememberedVaultThatIsMissingIsLeftAlone_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("folder renamed") << u"renamed"_s;
        QTest::newRow("drive not mounted") << u"unmounted"_s;
        QTest::newRow("remembered relative") << u"relative"_s;
    }
    void rememberedVaultThatIsMissingIsLeftAlone()
    {
        QFETCH(QString, kind);
        QTemporaryDir parent;
        // A relative path is taken against the working folder: the scratch folder here.
        const QString workingFolder = QDir::currentPath();
        QVERIFY(QDir::setCurrent(parent.path()));
        struct Back {
            QString folder;
            ~Back() { QDir::setCurrent(folder); }
        } back{workingFolder};
        const QString stored = kind == u"renamed"_s     ? parent.filePath(u"改名前的书"_s)
                               : kind == u"unmounted"_s ? parent.filePath(u"移动硬盘/小说/长夜"_s)
                                                        : u"不在这里的书"_s;
        const QString gone = QDir::cleanPath(QFileInfo(stored).absoluteFilePath());
        TestApp app([&](PreferenceStore &p) {
            p.setValue(u"tovi.projectRoot"_s, stored);
            p.setValue(u"tovi.betaOnboardingCompleted"_s, true);
        });
        AppModel &model = app.model();
        QVERIFY(backgroundWorkSettled());

        QVERIFY(!QFileInfo::exists(gone));
        QVERIFY(QDir(parent.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
        QVERIFY(!QFileInfo::exists(defaultProjectsFolder()));
        QCOMPARE(app.preferences().string(u"tovi.projectRoot"_s), std::optional<QString>(stored));

        QCOMPARE(model.vault().missingVaultRoot(), gone);
        QVERIFY(!model.vault().hasProjectRootConfigured());
        QCOMPARE(model.vault().projectRoot(), defaultProjectsFolder());
        const QString line = u"找不到上次打开的小说 Vault："_s + gone +
                             u"（磁盘未接上，或文件夹已改名、移走）；请重新选择或新建 Vault"_s;
        QCOMPARE(model.shell().statusText(), line);
        QCOMPARE(model.vault().projectMetadataStatus(), line);
        QCOMPARE(model.vault().projectOpenPipelineStatus(), u"未打开 vault"_s);
        QCOMPARE(model.vault().projectVaultSafetyStatus(), u"未写入 vault 打开标记"_s);
        // The waiting window offers to choose or create one.
        QVERIFY(model.shell().shouldShowBetaOnboarding());
    }

    // The folder back (the drive mounted again): the next start opens it as before.
    void aMissingVaultOpensOnceItIsBack()
    {
        QTemporaryDir parent;
        const QString book = parent.filePath(u"长夜"_s);
        TestApp app([&](PreferenceStore &p) { p.setValue(u"tovi.projectRoot"_s, book); });
        QCOMPARE(app->vault().missingVaultRoot(), book);

        writeTestFile(QDir(book).filePath(u"01_正文卷/第1章.md"_s), "正文");
        std::unique_ptr<AppModel> again = app.restart();
        QVERIFY(again->vault().hasProjectRootConfigured());
        QCOMPARE(again->vault().projectRoot(), book);
        QVERIFY(again->vault().missingVaultRoot().isEmpty());
        QCOMPARE(again->shell().statusText(), u"Vault 已打开，编辑器可写；后台刷新项目总览和索引"_s);
        QVERIFY(QFileInfo(QDir(book).filePath(u".norvelle/project.lock.json"_s)).isFile());
    }

    void emptyRememberedPathCountsAsNone()
    {
        TestApp app([](PreferenceStore &p) { p.setValue(u"tovi.projectRoot"_s, QString()); });
        QVERIFY(!app->vault().hasProjectRootConfigured());
        QCOMPARE(app->vault().projectMetadataStatus(), u"等待选择小说 Vault"_s);
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
