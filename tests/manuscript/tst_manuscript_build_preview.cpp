#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include "app/AppModel.h"
#include "app/Json.h"
#include "app/ShellTopic.h"
#include "app/TaskStarter.h"
#include "manuscript/ManuscriptTopic.h"
#include "support/TestApp.h"
#include "support/VaultFixture.h"
#include "tasks/TaskCenterTopic.h"
#include "vault/ProjectVaultPaths.h"

using namespace Qt::StringLiterals;

namespace {

ManuscriptAssemblyManifest manifestFile(const VaultFixture &vault)
{
    return *json::fromJsonBytes<ManuscriptAssemblyManifest>(
        readTestFile(ProjectVaultPaths(vault.root()).manuscriptAssemblyFile()));
}

} // namespace

// The build preview refreshed in the background and rebuilt on the spot.
class TestManuscriptBuildPreview : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void forcedRefreshPublishesAndWrites()
    {
        VaultFixture vault;
        vault.writeText(u"01_正文卷/第1章_正文.md"_s, u"# 雨夜\n风起云涌。"_s);
        ManuscriptTopic &manuscript = vault.model().manuscript();
        int completions = 0;
        std::optional<AppError> error{AppError{}};
        manuscript.refreshManuscriptBuildPreview(true, false,
                                                 [&](const ManuscriptBuildPreview &, const std::optional<AppError> &e) {
                                                     ++completions;
                                                     error = e;
                                                 });
        QCOMPARE(manuscript.manuscriptBuildPreviewStatus(), u"正在后台生成导出预览..."_s);
        QTRY_COMPARE(completions, 1);
        QVERIFY(!error);
        QCOMPARE(manuscript.manuscriptBuildPreview().includedCount, 1);
        QVERIFY2(manuscript.manuscriptBuildPreviewStatus().startsWith(u"预览完成：进书 1 / 排除 "_s),
                 qPrintable(manuscript.manuscriptBuildPreviewStatus()));
        QCOMPARE(manifestFile(vault).includedCount, 1);

        // Built already: an unforced request does nothing at all.
        manuscript.refreshManuscriptBuildPreview(false, false,
                                                 [&](const ManuscriptBuildPreview &, const std::optional<AppError> &) {
                                                     ++completions;
                                                 });
        QVERIFY(manuscript.manuscriptBuildPreviewStatus().startsWith(u"预览完成："_s));
        QVERIFY(waitForPoolTasks(10000));
        QCoreApplication::processEvents();
        QCOMPARE(completions, 1);
    }

    void onlyTheNewestRefreshPublishes()
    {
        VaultFixture vault;
        vault.writeText(u"01_正文卷/第1章_正文.md"_s, u"# 雨夜\n风起。"_s);
        ManuscriptTopic &manuscript = vault.model().manuscript();
        QStringList completed;
        manuscript.refreshManuscriptBuildPreview(true, false,
                                                 [&](const ManuscriptBuildPreview &, const std::optional<AppError> &) {
                                                     completed << u"first"_s;
                                                 });
        vault.writeText(u"01_正文卷/第2章_正文.md"_s, u"# 山路\n天晴。"_s);
        manuscript.refreshManuscriptBuildPreview(true, false,
                                                 [&](const ManuscriptBuildPreview &, const std::optional<AppError> &) {
                                                     completed << u"second"_s;
                                                 });
        QTRY_COMPARE(completed, QStringList{u"second"_s});
        QVERIFY(waitForPoolTasks(10000));
        QCoreApplication::processEvents();
        QCOMPARE(completed, QStringList{u"second"_s});
        QCOMPARE(manuscript.manuscriptBuildPreview().includedCount, 2);
        QCOMPARE(manifestFile(vault).includedCount, 2);
    }

    void rebuildWinsOverAnOlderRefresh()
    {
        VaultFixture vault;
        vault.writeText(u"01_正文卷/第1章_正文.md"_s, u"# 雨夜\n风起。"_s);
        ManuscriptTopic &manuscript = vault.model().manuscript();
        int completions = 0;
        manuscript.refreshManuscriptBuildPreview(true, false,
                                                 [&](const ManuscriptBuildPreview &, const std::optional<AppError> &) {
                                                     ++completions;
                                                 });
        vault.writeText(u"01_正文卷/第2章_正文.md"_s, u"# 山路\n天晴。"_s);
        const ManuscriptAssemblyManifest rebuilt = manuscript.rebuildManuscriptBuildPreview();
        QCOMPARE(rebuilt.includedCount, 2);
        QVERIFY(waitForPoolTasks(10000));
        QCoreApplication::processEvents();
        QCOMPARE(completions, 0);
        QCOMPARE(manuscript.manuscriptBuildPreview().includedCount, 2);
        QCOMPARE(manifestFile(vault).includedCount, 2);
    }

    void failedManifestWriteStillPublishes()
    {
        VaultFixture vault;
        vault.writeText(u"01_正文卷/第1章_正文.md"_s, u"# 雨夜\n风起。"_s);
        // A folder where the manifest file goes: the write cannot replace it.
        QVERIFY(QDir().mkpath(ProjectVaultPaths(vault.root()).manuscriptAssemblyFile() + u"/x"_s));
        ManuscriptTopic &manuscript = vault.model().manuscript();
        std::optional<AppError> error;
        bool done = false;
        manuscript.refreshManuscriptBuildPreview(true, false,
                                                 [&](const ManuscriptBuildPreview &, const std::optional<AppError> &e) {
                                                     error = e;
                                                     done = true;
                                                 });
        QTRY_VERIFY(done);
        QVERIFY(error);
        QCOMPARE(manuscript.manuscriptBuildPreview().includedCount, 1);
        QVERIFY(manuscript.manuscriptBuildPreviewStatus().contains(u"；编排清单写入失败："_s + error->message));
        QCOMPARE(manuscript.manuscriptBuildPreviewTaskCenterLine(manuscript.manuscriptBuildPreview(), error),
                 u"当前成书清单已刷新，但 manifest 写入失败："_s + error->message);
    }

    void statusAndTaskCenterLines()
    {
        VaultFixture vault;
        ManuscriptTopic &manuscript = vault.model().manuscript();
        const ManuscriptAssemblyManifest empty = manuscript.rebuildManuscriptBuildPreview();
        QCOMPARE(empty.includedCount, 0);
        QVERIFY2(manuscript.manuscriptBuildPreviewStatus().startsWith(u"预览完成：没有可导出的文档 · 进书 0 / "_s),
                 qPrintable(manuscript.manuscriptBuildPreviewStatus()));
        QVERIFY(manuscript.manuscriptBuildPreviewStatus().endsWith(u" · 编排清单已更新"_s));

        vault.writeText(u"01_正文卷/第1章_正文.md"_s, u"# 雨夜\n风起。"_s);
        ShellTopic &shell = vault.model().shell();
        shell.rightPanelMode = RightPanelMode::tasks;
        shell.isSettingsWorkspaceVisible = false;
        shell.primaryWorkspaceMode = PrimaryWorkspaceMode::editor;
        vault.model().taskCenter().taskCenterStatus = u"旧"_s;
        bool done = false;
        manuscript.refreshManuscriptBuildPreview(
            true, true, [&](const ManuscriptBuildPreview &, const std::optional<AppError> &) { done = true; });
        QTRY_VERIFY(done);
        QVERIFY2(vault.model().taskCenter().taskCenterStatus().startsWith(u"当前成书清单已刷新："_s),
                 qPrintable(vault.model().taskCenter().taskCenterStatus()));
        QVERIFY(vault.model().taskCenter().taskCenterStatus().contains(u" · 进书 1 项 · "_s));

        // Not on screen: the task center's line stays.
        shell.rightPanelMode = RightPanelMode::overview;
        vault.model().taskCenter().taskCenterStatus = u"旧"_s;
        done = false;
        manuscript.refreshManuscriptBuildPreview(
            true, true, [&](const ManuscriptBuildPreview &, const std::optional<AppError> &) { done = true; });
        QTRY_VERIFY(done);
        QCOMPARE(vault.model().taskCenter().taskCenterStatus(), u"旧"_s);
    }
};

QTEST_GUILESS_MAIN(TestManuscriptBuildPreview)
#include "tst_manuscript_build_preview.moc"
