/*
 * Drives the vault topic of a headless app through creating, opening, switching and trying out
 * vaults, choosing a cover, saving book info and ending the onboarding. A test scripts the answers
 * to the coming dialogs, calls one vault method, then checks the returned state, the remembered
 * preference, the status line and the files on disk. Answers must be queued before the call,
 * because the questions are asked while it runs. Tests build their own app or fixture in temporary
 * folders and share only the home folder, where the try-out vault is made. Slots ending in _data
 * feed rows to the slot of the same name.
 */
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "app/AppPaths.h"
#include "app/JsonStore.h"
#include "app/ShellTopic.h"
#include "app/TaskStarter.h"
#include "app/TextUnits.h"
#include "backup/BackupTopic.h"
#include "editor/EditorTopic.h"
#include "manuscript/ManuscriptTopic.h"
#include "support/ChapterProse.h"
#include "support/TestApp.h"
#include "support/VaultFixture.h"
#include "vault/PreferencesTopic.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// Real picture bytes are needed because the cover import looks at content: the row without a file
// extension must still end up as cover.png from these bytes alone.
const QByteArray kPng = QByteArray::fromHex("89504e470d0a1a0a0000000d4948445200000001000000010806000000"
                                            "1f15c4890000000d49444154789c6360000002000154a24f5d00000000"
                                            "49454e44ae426082");
const QByteArray kJpeg = QByteArray::fromHex("ffd8ffe000104a46494600010100000100010000ffd9");

// Paths relative to the vault root that a vault made from nothing must have. The last one is
// conditional: a folder that already holds a volume folder does not get it.
const QStringList kStandardFolders{
    u"00_大纲与设定"_s, u"AI_指令集"_s, u".norvelle/settings"_s, u".norvelle/research/items"_s,
    u"skills"_s,        u"01_正文卷"_s};

// The callback fills the preferences during construction, so the app starts with this root as its
// remembered vault instead of switching to it later. The root is captured by value and the folder
// need not exist, which the vanished-vault test relies on.
std::unique_ptr<TestApp> appRemembering(const QString &root)
{
    return std::make_unique<TestApp>([root](PreferenceStore &p) { p.setValue(u"tovi.projectRoot"_s, root); });
}

// A key that was never stored reads as an empty string here, so a test that must prove nothing was
// stored asks the preferences with contains() instead.
QString remembered(TestApp &app)
{
    return app.preferences().string(u"tovi.projectRoot"_s).value_or(QString());
}

} // namespace

// The temporary home lives as long as the test object, so the default projects folder carries over
// from one slot to the next. Qt Test runs the slots in declaration order, and a test needing that
// folder absent has to remove it first.
class TestVaultLifecycle : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;

private Q_SLOTS:
    // Qt Test calls this once before the other slots, so HOME is already redirected when the first
    // app is built.
    void initTestCase()
    {
        // The quick try-out vault lives in the home folder.
        qputenv("HOME", m_home.path().toUtf8());
        // Guards the redirection: when initTestCase fails, Qt Test runs none of the tests, so the
        // later recursive delete of this folder cannot reach the real home.
        QCOMPARE(defaultProjectsFolder(), QDir(m_home.path()).filePath(u"NorvelleProjects"_s));
    }

    // Covers the whole path from the save dialog to the opened outline, starting from an app that
    // remembers no vault.
    void newVaultIsPreparedOpenedAndEndsTheOnboarding()
    {
        QTemporaryDir parent;
        TestApp app;
        const QString folder = QDir(parent.path()).filePath(u"新小说"_s);
        // The path answered to the save dialog does not exist yet; creating it is part of what is
        // tested.
        app.prompt().answerSave(folder);
        VaultTopic &vault = app->vault();
        QVERIFY(app->shell().shouldShowBetaOnboarding());

        vault.createNewVault();

        QCOMPARE(app.prompt().asked().first().title, u"新建小说 Vault"_s);
        for (const QString &sub : kStandardFolders)
            QVERIFY2(QFileInfo(QDir(folder).filePath(sub)).isDir(), qPrintable(sub));
        // The skill's folder name is derived from the vault folder's name: 新小说 becomes
        // xin-xiao-shuo, followed by -project-skill. The same name must stand in the front matter
        // of SKILL.md.
        const QString skill = QDir(folder).filePath(u"skills/xin-xiao-shuo-project-skill/SKILL.md"_s);
        QVERIFY(readTestFile(skill).startsWith("---\nname: xin-xiao-shuo-project-skill\n"));
        const QString outline = QDir(folder).filePath(u"00_大纲与设定/Synopsis.md"_s);
        QVERIFY(QFileInfo(outline).isFile());
        QVERIFY(QFileInfo(ProjectVaultPaths(folder).projectMetadataFile()).isFile());

        // The current root, the text shown for it and the stored preference are separate values
        // that must agree after a switch.
        QCOMPARE(vault.projectRoot(), folder);
        QCOMPARE(vault.selectedRootText(), folder);
        QCOMPARE(remembered(app), folder);
        QVERIFY(vault.hasProjectRootConfigured());
        QCOMPARE(vault.mainOutlineRelativePath(), u"00_大纲与设定/Synopsis.md"_s);
        QCOMPARE(app->editor().selectedURL(), outline);
        QCOMPARE(app->shell().statusText(), u"已新建小说 Vault，并打开主纲要模板"_s);
        // The flag that shows the onboarding and the stored completion are checked separately;
        // without the stored one, the next start could not know that it was finished.
        QVERIFY(!app->shell().shouldShowBetaOnboarding());
        QVERIFY(app->preferences().betaOnboardingCompleted());
        // The save dialog was the only scripted question, so a health check or outline prompt
        // asked through the same channel would be counted here.
        QCOMPARE(app.prompt().unexpectedQuestions(), 0);
    }

    // Picking a folder that already holds a book must add only what is missing and overwrite
    // nothing.
    void newVaultOnAnExistingFolderKeepsItsFiles()
    {
        QTemporaryDir parent;
        const QString folder = QDir(parent.path()).filePath(u"长夜"_s);
        // Sits exactly where the outline template would go, so a creation step that wrote without
        // looking first would replace this text.
        writeTestFile(QDir(folder).filePath(u"00_大纲与设定/Synopsis.md"_s), "# 我自己的纲要\n");
        writeTestFile(QDir(folder).filePath(u"第二卷/第1章_开端.md"_s), "正文");
        TestApp app;
        app.prompt().answerSave(folder);

        app->vault().createNewVault();

        QCOMPARE(readTestFile(QDir(folder).filePath(u"00_大纲与设定/Synopsis.md"_s)), QByteArray("# 我自己的纲要\n"));
        QCOMPARE(readTestFile(QDir(folder).filePath(u"第二卷/第1章_开端.md"_s)), QByteArray("正文"));
        // A volume folder is a manuscript folder already: no 01_正文卷 beside it.
        QVERIFY(!QFileInfo::exists(QDir(folder).filePath(u"01_正文卷"_s)));
        QVERIFY(QFileInfo(QDir(folder).filePath(u"AI_指令集"_s)).isDir());
        QCOMPARE(app->vault().mainOutlineRelativePath(), u"00_大纲与设定/Synopsis.md"_s);
        // The editor must show the writer's own outline, which proves that the existing file was
        // opened and not a template held in memory.
        QCOMPARE(app->editor().editorText(), u"# 我自己的纲要\n"_s);
    }

    // Both halves run on one app: first the dialog is cancelled, then the folder cannot be
    // created. Neither may leave a trace in the root or the preferences.
    void newVaultCancelledOrFailing()
    {
        QTemporaryDir parent;
        TestApp app;
        VaultTopic &vault = app->vault();
        const QString rootBefore = vault.projectRoot();

        // An empty answer stands for a cancelled dialog. The status texts compared below are the
        // idle ones, so cancelling is not reported as a failure.
        app.prompt().answerSave(std::nullopt);
        vault.createNewVault();
        QCOMPARE(app->shell().statusText(), u"就绪"_s);
        QCOMPARE(vault.projectMetadataStatus(), u"等待选择小说 Vault"_s);

        // A folder cannot be made below a plain file.
        const QString blocker = QDir(parent.path()).filePath(u"文件"_s);
        writeTestFile(blocker, "x");
        app.prompt().answerSave(QDir(blocker).filePath(u"新小说"_s));
        vault.createNewVault();
        QCOMPARE(app->shell().statusText(), u"新建 Vault 失败"_s);
        QVERIFY2(vault.projectMetadataStatus().startsWith(u"新建 Vault 失败："_s),
                 qPrintable(vault.projectMetadataStatus()));
        // The prefix alone would satisfy the check above; a longer text means that a reason
        // follows it.
        QVERIFY(vault.projectMetadataStatus().size() > u"新建 Vault 失败："_s.size());
        QCOMPARE(vault.projectRoot(), rootBefore);
        // Asks for the key itself, since remembered() would return the same empty string for a
        // stored empty path.
        QVERIFY(!app.preferences().contains(u"tovi.projectRoot"_s));
        QVERIFY(!vault.hasProjectRootConfigured());
        QCOMPARE(readTestFile(blocker), QByteArray("x"));
    }

    // Refusing must be complete: root, preference, editor text, dirty flag and files stay as they
    // were, whether the switch was asked for directly or came at the end of creating a vault.
    void switchRefusedAtTheUnsavedQuestionChangesNothing()
    {
        QTemporaryDir first;
        QTemporaryDir second;
        const QString chapter = QDir(first.path()).filePath(u"01_正文卷/第1章_开端.md"_s);
        writeTestFile(chapter, "原文");
        auto app = appRemembering(first.path());
        EditorTopic &editor = app->model().editor();
        QVERIFY(editor.openFile(chapter));
        // Text and dirty flag are set directly, which gives the editor an unsaved edit while the
        // chapter on disk still holds the old text.
        editor.editorText = u"没保存的新段落"_s;
        editor.isDirty = true;
        // Read after the app has opened the vault, so that anything the opening wrote belongs to
        // the baseline and only the refused switches are measured.
        const QByteArray metadataBefore = readTestFile(ProjectVaultPaths(first.path()).projectMetadataFile());

        app->prompt().answerAlert(u"取消"_s);
        QVERIFY(!app->model().vault().switchVault(second.path(), u"已切换"_s));
        QCOMPARE(app->model().shell().statusText(), u"已取消切换 Vault"_s);

        // The new-vault flow ends in the same switch: refused, the old vault stays current.
        const QString fresh = QDir(second.path()).filePath(u"新小说"_s);
        // Two answers are queued for one call: the save dialog takes the folder, then the unsaved
        // question takes the cancel.
        app->prompt().answerSave(fresh);
        app->prompt().answerAlert(u"取消"_s);
        app->model().vault().createNewVault();
        QCOMPARE(app->model().shell().statusText(), u"已取消切换 Vault"_s);

        QCOMPARE(app->model().vault().projectRoot(), first.path());
        QCOMPARE(app->model().vault().selectedRootText(), first.path());
        QCOMPARE(remembered(*app), first.path());
        QCOMPARE(editor.selectedURL(), chapter);
        QCOMPARE(editor.editorText(), u"没保存的新段落"_s);
        QVERIFY(editor.isDirty());
        QCOMPARE(readTestFile(chapter), QByteArray("原文"));
        QCOMPARE(readTestFile(ProjectVaultPaths(first.path()).projectMetadataFile()), metadataBefore);
        QVERIFY(!QFileInfo::exists(ProjectVaultPaths(second.path()).projectMetadataFile()));
        // Using up the answers proves that the unsaved question really came both times; the count
        // below proves that nothing else was asked.
        QVERIFY(app->prompt().allAnswersUsed());
        QCOMPARE(app->prompt().unexpectedQuestions(), 0);
    }

    void openingAVaultShowsItsHealthAndFillsInOnRequest_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("fill in") << u"一键补缺"_s;
        QTest::newRow("just note it") << u"知道了"_s;
    }
    // Opens a vault that has one chapter but lacks folders and an outline, and answers the health
    // check in both possible ways. The vault is switched in either case; the answer decides only
    // about the filling in.
    void openingAVaultShowsItsHealthAndFillsInOnRequest()
    {
        QFETCH(QString, answer);
        QTemporaryDir first;
        QTemporaryDir second;
        writeTestFile(QDir(second.path()).filePath(u"01_正文卷/第1章_开端.md"_s), "正文");
        // Onboarding done before, so its end does not take over the status line.
        auto app = std::make_unique<TestApp>([&](PreferenceStore &p) {
            p.setValue(u"tovi.projectRoot"_s, first.path());
            p.setValue(u"tovi.betaOnboardingCompleted"_s, true);
        });
        app->prompt().answerOpen(QStringList{second.path()});
        app->prompt().answerAlert(answer);

        app->model().vault().openVault();

        const QList<ScriptedUserPrompt::Asked> &asked = app->prompt().asked();
        // The order matters as well: the folder is chosen first, and the health check speaks about
        // that folder afterwards.
        QCOMPARE(asked.size(), 2);
        QCOMPARE(asked[0].message, u"选择当前小说项目文件夹"_s);
        QCOMPARE(asked[1].title, u"Vault 健康检查"_s);
        QCOMPARE(asked[1].buttons, (QStringList{u"知道了"_s, u"一键补缺"_s}));
        // Only the start is fixed, up to the first missing folder in the list, so the test does
        // not depend on which folder is named first.
        QVERIFY(asked[1].message.startsWith(u"打开已有 Vault 只做轻量检查：提醒和补缺，不会强行迁移。\n\n"
                                            u"- 缺少目录 "_s));
        QCOMPARE(app->model().vault().projectRoot(), second.path());
        QCOMPARE(remembered(*app), second.path());

        // Turns the row into the expected result: the research folder exists after the fill-in and
        // must not exist after a mere acknowledgement.
        const bool filled = answer == u"一键补缺"_s;
        // The skills load already wrote the book's style files and style pack,
        // which count as the vault's own packs: the fill-in adds the missing
        // folders, never a blank rule pack beside them.
        QCOMPARE(QFileInfo(QDir(second.path()).filePath(u".norvelle/research/items"_s)).isDir(), filled);
        QVERIFY(QFileInfo(QDir(second.path()).filePath(u"00_大纲与设定/用户写作风格.md"_s)).isFile());
        if (filled) {
            QCOMPARE(app->model().shell().statusText(), u"Vault 缺项已补齐"_s);
            QVERIFY(app->model().backup().vaultHealthStatus().startsWith(u"已补缺：Vault 健康检查："_s));
        } else {
            // The vault has no main outline: the outline check asks for one.
            QCOMPARE(app->model().shell().statusText(), u"等待创建或选择主纲要"_s);
            QVERIFY(app->model().backup().vaultHealthStatus().startsWith(u"加载 Vault：Vault 健康检查："_s));
        }
        QCOMPARE(readTestFile(QDir(second.path()).filePath(u"01_正文卷/第1章_开端.md"_s)), QByteArray("正文"));
        // Expected in both rows, because filling in the gaps does not create a main outline; the
        // writer still has to make or choose one.
        QVERIFY(app->model().vault().showingVaultOutlinePrompt());
        QCOMPARE(app->model().vault().vaultOutlinePrompt().kind, VaultOutlinePromptKind::missingOutline);
    }

    // The second call must find the vault of the first and open it again, without writing
    // templates over it.
    void quickTryOutVaultTwiceReusesTheSameFolder()
    {
        TestApp app;
        VaultTopic &vault = app->vault();
        vault.createQuickTryOutVault();
        const QString folder = defaultProjectsFolder();
        const QString outline = QDir(folder).filePath(u"00_大纲与设定/Synopsis.md"_s);
        QCOMPARE(app->shell().statusText(), u"快速试用 Vault 已就绪，已打开主纲要"_s);
        QCOMPARE(vault.projectRoot(), folder);
        QCOMPARE(remembered(app), folder);
        QVERIFY(vault.hasProjectRootConfigured());
        QCOMPARE(app->editor().selectedURL(), outline);
        // Here the default folder name NorvelleProjects gives the skill name in lower case:
        // norvelleprojects-project-skill.
        QVERIFY(QFileInfo(QDir(folder).filePath(u"skills/norvelleprojects-project-skill/SKILL.md"_s)).isFile());
        QVERIFY(!app->shell().shouldShowBetaOnboarding());
        // It records its own outline: nothing to ask.
        QVERIFY(!vault.showingVaultOutlinePrompt());

        // Written straight to disk while the same file is open in the editor, so the editor shows
        // this text below only if the second call reads the file again.
        writeTestFile(outline, "# 我已经写了的纲要\n");
        vault.createQuickTryOutVault();
        QCOMPARE(readTestFile(outline), QByteArray("# 我已经写了的纲要\n"));
        QCOMPARE(app->editor().editorText(), u"# 我已经写了的纲要\n"_s);
        QCOMPARE(app->shell().statusText(), u"快速试用 Vault 已就绪，已打开主纲要"_s);
    }

    // A remembered vault that is gone is left alone: nothing is made at its
    // path, and from the waiting state another vault opens as usual, or the
    // try-out makes the default vault as at a first start.
    void rememberedVaultThatVanishedIsLeftAlone_data()
    {
        QTest::addColumn<bool>("tryOut");
        QTest::newRow("another vault opened") << false;
        QTest::newRow("the try-out vault made") << true;
    }
    void rememberedVaultThatVanishedIsLeftAlone()
    {
        QFETCH(bool, tryOut);
        // Earlier tests and rows share the home folder and may have left a try-out vault there;
        // the try-out row needs it to be made anew.
        QDir(defaultProjectsFolder()).removeRecursively();
        QTemporaryDir parent;
        // This path is only remembered and never created, so its existence at the end could come
        // from nothing but the app.
        const QString gone = QDir(parent.path()).filePath(u"消失的书"_s);
        const QString other = QDir(parent.path()).filePath(u"另一本书"_s);
        writeTestFile(QDir(other).filePath(u"00_大纲与设定/Synopsis.md"_s), "# 另一本书\n");
        auto app = appRemembering(gone);
        VaultTopic &vault = app->model().vault();
        // The lost path is kept apart from the configured state: the app can name the missing
        // vault and still counts as having none.
        QCOMPARE(vault.missingVaultRoot(), gone);
        QVERIFY(!vault.hasProjectRootConfigured());
        QVERIFY(app->model().editor().selectedURL().isEmpty());
        QVERIFY(!vault.completeOnboardingIfVaultReady());
        QVERIFY(app->model().shell().shouldShowBetaOnboarding());

        if (tryOut) {
            vault.createQuickTryOutVault();
            QCOMPARE(vault.projectRoot(), defaultProjectsFolder());
            QCOMPARE(remembered(*app), defaultProjectsFolder());
            QVERIFY(QFileInfo(QDir(defaultProjectsFolder()).filePath(u"00_大纲与设定/Synopsis.md"_s)).isFile());
            QCOMPARE(app->model().shell().statusText(), u"快速试用 Vault 已就绪，已打开主纲要"_s);
        } else {
            QVERIFY(vault.switchVault(other, u"已切换"_s));
            QCOMPARE(vault.projectRoot(), other);
            QCOMPARE(remembered(*app), other);
            QCOMPARE(app->model().editor().selectedURL(), QDir(other).filePath(u"00_大纲与设定/Synopsis.md"_s));
            // Its outline was only detected: the writer is asked to confirm it.
            QCOMPARE(app->model().shell().statusText(), u"等待确认主纲要"_s);
            QCOMPARE(readTestFile(QDir(other).filePath(u"00_大纲与设定/Synopsis.md"_s)), QByteArray("# 另一本书\n"));
        }
        QVERIFY(vault.hasProjectRootConfigured());
        QVERIFY(vault.missingVaultRoot().isEmpty());
        // Background work has to end before the last check, otherwise a late write could create
        // the lost folder after the test had looked.
        QVERIFY(backgroundWorkSettled());
        QVERIFY(!QFileInfo::exists(gone));
    }

    // A book's compile preview does not outlive its vault: the sidebar and
    // the 成书台 never count the closing book in the next one.
    void theCompilePreviewGoesWithItsVault()
    {
        // Builds a preview with one chapter, switches to a book without chapters, and checks the
        // preview both right after the switch and once the new build is done.
        VaultFixture vault;
        vault.vault().hasProjectRootConfigured = true;
        vault.writeText(u"01_正文卷/第1章_甲.md"_s, u"# 第1章《甲》\n\n"_s + chapterProse());
        vault.vault().refreshFileTree();
        ManuscriptTopic &manuscript = vault.model().manuscript();
        manuscript.refreshManuscriptBuildPreview(true, false);
        // The preview is built in the background, so the count is polled for up to 20 seconds. It
        // must reach 1 first, or the later zero would prove nothing.
        QTRY_COMPARE_WITH_TIMEOUT(manuscript.manuscriptBuildPreview().includedCount, 1, 20000);

        QTemporaryDir other;
        // The next book has an outline but no chapter, so its own preview must count 0 and any
        // other number would come from the first book.
        writeTestFile(QDir(other.path()).filePath(u"00_大纲与设定/Synopsis.md"_s), "# 另一本书\n");
        QVERIFY(vault.vault().switchVault(other.path(), u"已切换"_s));
        // Captures the topic by reference and reads the preview again on each call, so the same
        // check serves before and after the new build.
        const auto holdsTheFirstBook = [&manuscript] {
            for (const ManuscriptBuildPreviewItem &item : manuscript.manuscriptBuildPreview().items) {
                if (item.relativePath == u"01_正文卷/第1章_甲.md"_s)
                    return true;
            }
            return false;
        };
        // No event loop runs between the switch and this line, so the old items must already be
        // gone when switchVault returns, not only when the next build replaces them.
        QVERIFY(!holdsTheFirstBook());
        QCOMPARE(manuscript.manuscriptBuildPreview().includedCount, 0);
        // The open builds the next book's own preview.
        QTRY_VERIFY_WITH_TIMEOUT(waitForPoolTasks(0) &&
                                     !manuscript.manuscriptBuildPreviewStatus().startsWith(u"正在后台生成"_s),
                                 20000);
        // Checked again after the background work, since a late result for the closed book could
        // otherwise bring its items back.
        QVERIFY(!holdsTheFirstBook());
        QCOMPARE(manuscript.manuscriptBuildPreview().includedCount, 0);
    }

    // The rows go down the order of choice: last opened file, main outline, first Markdown file,
    // nothing. In the second and third rows a chapter exists too, which shows that the outline
    // wins over it.
    void initialDocumentFallsBackInOrder_data()
    {
        QTest::addColumn<QString>("lastOpened");
        QTest::addColumn<bool>("lastOpenedExists");
        QTest::addColumn<bool>("outline");
        QTest::addColumn<bool>("chapter");
        QTest::addColumn<QString>("expected");
        // The stored path carries a leading space and a line break, so it must be trimmed before
        // it is looked up.
        QTest::newRow("last opened file")
            << u" 01_正文卷/第2章_雨夜.md\n"_s << true << true << true << u"01_正文卷/第2章_雨夜.md"_s;
        QTest::newRow("deleted last file: the main outline")
            << u"01_正文卷/第2章_雨夜.md"_s << false << true << true << u"00_大纲与设定/Synopsis.md"_s;
        // The file outside is really there, so the path is turned down for leaving the vault and
        // not for being absent. The false flag only means that no such file is written through the
        // fixture.
        QTest::newRow("path leaving the vault: the main outline")
            << u"../外面.md"_s << false << true << true << u"00_大纲与设定/Synopsis.md"_s;
        QTest::newRow("no outline: the first Markdown file")
            << QString() << false << false << true << u"01_正文卷/第1章_开端.md"_s;
        QTest::newRow("nothing to open") << QString() << false << false << false << QString();
    }
    void initialDocumentFallsBackInOrder()
    {
        QFETCH(QString, lastOpened);
        QFETCH(bool, lastOpenedExists);
        QFETCH(bool, outline);
        QFETCH(bool, chapter);
        QFETCH(QString, expected);
        VaultFixture fixture;
        writeTestFile(QDir(fixture.root()).filePath(u"../外面.md"_s), "外面");
        // The file gets the trimmed name while the metadata below keeps the padded one; the two
        // meet only if the opening trims.
        if (lastOpenedExists)
            fixture.write(TextUnits::trimmed(lastOpened), "上次");
        if (outline)
            fixture.writeMainOutline(u"00_大纲与设定/Synopsis.md"_s, u"# 纲要\n"_s);
        if (chapter)
            fixture.write(u"01_正文卷/第1章_开端.md"_s, "正文");
        VaultTopic &vault = fixture.vault();
        vault.projectMetadata.modify([&](NORVELLEProjectMetadata &m) { m.lastOpenedRelativePath = lastOpened; });
        // The files were written behind the topic's back, so the tree is read again before a
        // document is chosen.
        vault.refreshFileTree();

        // The return value tells whether a document was opened, so the row with an empty
        // expectation wants false and an empty selection.
        QCOMPARE(vault.openInitialDocument(), !expected.isEmpty());
        QCOMPARE(fixture.model().editor().selectedURL(), expected.isEmpty() ? QString() : fixture.path(expected));
    }

    // An empty stored path marks the row where the import must be refused. Cover.JPG with JPEG
    // bytes keeps its extension in lower case as cover.jpg, a name without extension takes png
    // from the bytes, and text named .png is rejected despite its name.
    void coverIsCopiedIntoTheVaultByItsContent_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("status");
        QTest::newRow("upper-case extension")
            << u"Cover.JPG"_s << kJpeg << u".norvelle/assets/cover.jpg"_s << u"已更新当前书封面"_s;
        QTest::newRow("no extension") << u"封面"_s << kPng << u".norvelle/assets/cover.png"_s << u"已更新当前书封面"_s;
        QTest::newRow("a text named like a picture") << u"假图片.png"_s << QByteArray("这其实是一段文字\n") << QString()
                                                     << u"封面保存失败：所选文件不是图片：假图片.png"_s;
    }
    void coverIsCopiedIntoTheVaultByItsContent()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, stored);
        QFETCH(QString, status);
        QTemporaryDir vaultFolder;
        QTemporaryDir outside;
        const QString source = QDir(outside.path()).filePath(name);
        writeTestFile(source, bytes);
        auto app = appRemembering(vaultFolder.path());
        VaultTopic &vault = app->model().vault();
        const QByteArray metadataBefore = readTestFile(ProjectVaultPaths(vaultFolder.path()).projectMetadataFile());
        app->prompt().answerOpen(QStringList{source});

        vault.chooseBookCover();

        QCOMPARE(app->prompt().asked().last().title, u"选择当前书封面"_s);
        QCOMPARE(vault.projectMetadataStatus(), status);
        // The chosen picture is copied, not moved, so the file outside the vault must keep its
        // bytes in every row.
        QCOMPARE(readTestFile(source), bytes);
        // Read back from disk, because the topic's own metadata would look right even if it had
        // never been saved.
        const auto onDisk =
            readJsonStore<NORVELLEProjectMetadata>(ProjectVaultPaths(vaultFolder.path()).projectMetadataFile());
        QVERIFY(onDisk.loaded());
        // A refused picture must leave no cover path in memory, identical metadata bytes on disk
        // and no half-made copy in the assets folder.
        if (stored.isEmpty()) {
            QVERIFY(!vault.projectMetadata().coverImageRelativePath.has_value());
            QCOMPARE(readTestFile(ProjectVaultPaths(vaultFolder.path()).projectMetadataFile()), metadataBefore);
            QVERIFY(!QFileInfo::exists(QDir(vaultFolder.path()).filePath(u".norvelle/assets/cover.png"_s)));
            return;
        }
        QCOMPARE(vault.projectMetadata().coverImageRelativePath, std::optional<QString>(stored));
        QCOMPARE(onDisk.value.coverImageRelativePath, std::optional<QString>(stored));
        QCOMPARE(readTestFile(QDir(vaultFolder.path()).filePath(stored)), bytes);
    }

    // Runs three imports and a cancel on one vault, so each step starts from the cover left by the
    // step before.
    void newCoverOfAnotherKindLeavesTheOldOneAndCancelChangesNothing()
    {
        QTemporaryDir vaultFolder;
        QTemporaryDir outside;
        auto app = appRemembering(vaultFolder.path());
        VaultTopic &vault = app->model().vault();
        writeTestFile(QDir(outside.path()).filePath(u"a.png"_s), kPng);
        writeTestFile(QDir(outside.path()).filePath(u"b.jpeg"_s), kJpeg);
        QCOMPARE(*vault.importBookCover(QDir(outside.path()).filePath(u"a.png"_s)), u".norvelle/assets/cover.png"_s);
        app->prompt().answerOpen(QStringList{QDir(outside.path()).filePath(u"b.jpeg"_s)});
        vault.chooseBookCover();
        // The extension keeps its spelling, jpeg and not jpg, so the new cover gets a different
        // file name and the PNG beside it is not overwritten.
        QCOMPARE(vault.projectMetadata().coverImageRelativePath,
                 std::optional<QString>(u".norvelle/assets/cover.jpeg"_s));
        QCOMPARE(readTestFile(QDir(vaultFolder.path()).filePath(u".norvelle/assets/cover.png"_s)), kPng);

        // Choosing the cover that is already in place copies it onto itself unharmed.
        const QString current = QDir(vaultFolder.path()).filePath(u".norvelle/assets/cover.jpeg"_s);
        QCOMPARE(*vault.importBookCover(current), u".norvelle/assets/cover.jpeg"_s);
        QCOMPARE(readTestFile(current), kJpeg);

        const QString statusBefore = vault.projectMetadataStatus();
        // The cancel comes last, when a cover is already set, to show that it neither clears the
        // cover nor touches the status.
        app->prompt().answerOpen(std::nullopt);
        vault.chooseBookCover();
        QCOMPARE(vault.projectMetadataStatus(), statusBefore);
        QCOMPARE(vault.projectMetadata().coverImageRelativePath,
                 std::optional<QString>(u".norvelle/assets/cover.jpeg"_s));
    }

    void bookInfoIsSavedOrKeptInMemoryOnFailure()
    {
        QTemporaryDir vaultFolder;
        auto app = appRemembering(vaultFolder.path());
        VaultTopic &vault = app->model().vault();
        // The padded name must reach the file trimmed, as the comparison with the stored value
        // shows.
        vault.projectMetadata.modify([](NORVELLEProjectMetadata &m) { m.authorName = u"  林深 "_s; });
        vault.saveCurrentBookInfo();
        QCOMPARE(vault.projectMetadataStatus(), u"当前书信息已保存"_s);
        const QString file = ProjectVaultPaths(vaultFolder.path()).projectMetadataFile();
        QCOMPARE(readJsonStore<NORVELLEProjectMetadata>(file).value.authorName, std::optional<QString>(u"林深"_s));

        // A folder where the file should be: the save fails, the edit stays in
        // memory. The open's work on the pool ends first: a reader finding
        // the folder would mark the store damaged, and the save would then
        // rightly set the folder aside and succeed.
        QTRY_VERIFY(waitForPoolTasks(0));
        // The file has to go first, as mkpath cannot make a folder where a plain file stands.
        QVERIFY(QFile::remove(file));
        QVERIFY(QDir().mkpath(file));
        vault.projectMetadata.modify([](NORVELLEProjectMetadata &m) { m.bookSynopsis = u"雨夜里的一封信"_s; });
        vault.saveCurrentBookInfo();
        QVERIFY2(vault.projectMetadataStatus().startsWith(u"当前书信息保存失败："_s),
                 qPrintable(vault.projectMetadataStatus()));
        // Looks at memory only: the failed save must not roll the edit back, so the writer can try
        // again without retyping.
        QCOMPARE(vault.projectMetadata().bookSynopsis, std::optional<QString>(u"雨夜里的一封信"_s));
    }

    // The first row meets all the conditions and each later row breaks one of them. The root
    // column holds a keyword that the test turns into a path, not a path itself.
    void onboardingEndsOnlyForAReadyVault_data()
    {
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("root");
        QTest::addColumn<bool>("outline");
        QTest::addColumn<bool>("ends");
        QTest::newRow("ready") << true << u"folder"_s << true << true;
        QTest::newRow("onboarding not shown") << false << u"folder"_s << true << false;
        QTest::newRow("root missing") << true << u"missing"_s << true << false;
        QTest::newRow("root is a file") << true << u"file"_s << true << false;
        QTest::newRow("no main outline") << true << u"folder"_s << false << false;
    }
    void onboardingEndsOnlyForAReadyVault()
    {
        QFETCH(bool, shown);
        QFETCH(QString, root);
        QFETCH(bool, outline);
        QFETCH(bool, ends);
        VaultFixture fixture;
        VaultTopic &vault = fixture.vault();
        if (outline)
            fixture.writeMainOutline(u"00_大纲与设定/Synopsis.md"_s, u"# 纲要\n"_s);
        vault.hasProjectRootConfigured = true;
        // The outline is recorded while the root is still the fixture's own, so in these two rows
        // only the root is wrong. The keyword folder leaves the root as it is.
        if (root == u"missing")
            vault.projectRoot = fixture.path(u"不存在"_s);
        else if (root == u"file")
            vault.projectRoot = fixture.path(u"00_大纲与设定/Synopsis.md"_s);
        fixture.model().shell().shouldShowBetaOnboarding = shown;

        QCOMPARE(vault.completeOnboardingIfVaultReady(), ends);
        // The stored completion must follow the return value, so a refused attempt leaves the
        // onboarding to be shown again.
        QCOMPARE(fixture.model().preferences().betaOnboardingCompleted(), ends);
        if (ends)
            QCOMPARE(fixture.model().shell().statusText(), u"已进入写作台"_s);
    }
};

// Starts the tests with a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestVaultLifecycle)
#include "tst_vault_lifecycle.moc"
