/*
 * Drives the manuscript build preview against a temporary vault on disk and compares what it
 * publishes in memory (preview, status lines, completion callback) with what it leaves in the
 * stores. A background refresh works on pool threads and reports back through the event loop,
 * while a rebuild returns its manifest straight to the caller. Tests that must prove something did
 * not happen first drain the pool, then process events, and check last. Where timing matters, a
 * latch holds a build at its gate while the test changes the world around it. File stamps and
 * inotify watches then show whether files were rewritten or opened.
 */
#include <sys/inotify.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QMap>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "app/AppModel.h"
#include "app/FileContentCache.h"
#include "app/Json.h"
#include "app/ShellTopic.h"
#include "app/TaskStarter.h"
#include "chapters/ChapterIdentity.h"
#include "manuscript/ManuscriptTopic.h"
#include "support/FileTimes.h"
#include "support/JobLatch.h"
#include "support/OpenedFiles.h"
#include "support/ScratchFileSystem.h"
#include "support/TestApp.h"
#include "support/VaultFixture.h"
#include "tasks/TaskCenterTopic.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// Reads the manifest back from disk, so a test sees what was written and not what the topic holds
// in memory. The parse result is dereferenced unchecked: call this once a build has written a
// readable manifest.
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
    // Checks one forced refresh from its first status line to the files it leaves, then shows that
    // an unforced request after it has no effect. The callback captures locals by reference, so
    // the test must not end while that callback is still to come.
    void forcedRefreshPublishesAndWrites()
    {
        VaultFixture vault;
        vault.writeText(u"01_正文卷/第1章_正文.md"_s, u"# 雨夜\n风起云涌。"_s);
        ManuscriptTopic &manuscript = vault.model().manuscript();
        int completions = 0;
        // Starts out holding an error, so the later check for an empty one passes only if the
        // callback really overwrote it.
        std::optional<AppError> error{AppError{}};
        QByteArray identitiesAtCompletion;
        manuscript.refreshManuscriptBuildPreview(true, false,
                                                 [&](const ManuscriptBuildPreview &, const std::optional<AppError> &e) {
                                                     ++completions;
                                                     error = e;
                                                     // Read inside the callback, so the bytes show the
                                                     // disk at the moment of completion. Reading after
                                                     // the wait could hide a store that was written too
                                                     // late.
                                                     identitiesAtCompletion = readTestFile(
                                                         ProjectVaultPaths(vault.root()).chapterIdentityFile());
                                                 });
        // Checked before the event loop runs again: the refresh must set this line during the call
        // itself, not when the worker starts or ends.
        QCOMPARE(manuscript.manuscriptBuildPreviewStatus(), u"正在后台生成导出预览..."_s);
        QTRY_COMPARE(completions, 1);
        QVERIFY(!error);
        QCOMPARE(manuscript.manuscriptBuildPreview().includedCount, 1);
        QVERIFY2(manuscript.manuscriptBuildPreviewStatus().startsWith(u"预览完成：进书 1 / 排除 "_s),
                 qPrintable(manuscript.manuscriptBuildPreviewStatus()));
        QCOMPARE(manifestFile(vault).includedCount, 1);
        // Both stores stand when the refresh completes: the identity the
        // manifest names is in the identity store on disk.
        const auto identities = json::fromJsonBytes<ChapterIdentityStore>(identitiesAtCompletion);
        QVERIFY(identities);
        const ManuscriptAssemblyManifest written = manifestFile(vault);
        const auto section = std::find_if(written.sections.cbegin(), written.sections.cend(),
                                          [](const ManuscriptAssemblySection &s) { return s.role == u"正文"; });
        // The iterator is dereferenced next. A failed QVERIFY returns from the test, so the end
        // iterator is not touched.
        QVERIFY(section != written.sections.cend());
        QVERIFY(!section->chapterIdentityID.isEmpty());
        // Looks the section's path up in the records captured at completion. A manifest naming an
        // identity the store lacks would fail here.
        QCOMPARE(chapterIdentityIDForPath(section->relativePath, identities->records), section->chapterIdentityID);

        // Built already: an unforced request does nothing at all.
        manuscript.refreshManuscriptBuildPreview(false, false,
                                                 [&](const ManuscriptBuildPreview &, const std::optional<AppError> &) {
                                                     ++completions;
                                                 });
        // Still the finished line: had the unforced request started a build, the text about
        // generating in the background would stand here instead.
        QVERIFY(manuscript.manuscriptBuildPreviewStatus().startsWith(u"预览完成："_s));
        // Drain the pool first, then deliver what its jobs may have posted. In the other order, a
        // late completion could arrive after the count was checked and go unnoticed.
        QVERIFY(waitForPoolTasks(10000));
        QCoreApplication::processEvents();
        QCOMPARE(completions, 1);
    }

    // Two forced refreshes are requested with no turn of the event loop between them. The second
    // chapter is written in between, so the counts tell the builds apart: the newer one must
    // include 2.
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
        // This wait ends as soon as the list matches, which alone would miss a late "first". The
        // same comparison is therefore repeated after the pool is drained.
        QTRY_COMPARE(completed, QStringList{u"second"_s});
        QVERIFY(waitForPoolTasks(10000));
        QCoreApplication::processEvents();
        QCOMPARE(completed, QStringList{u"second"_s});
        QCOMPARE(manuscript.manuscriptBuildPreview().includedCount, 2);
        QCOMPARE(manifestFile(vault).includedCount, 2);
    }

    // A build overtaken while it waits reads no chapter once it goes on and
    // writes no store; the newer one's preview and files stay.
    void aSupersededBuildStopsAtItsNextFile()
    {
        VaultFixture vault;
        vault.writeText(u"01_正文卷/第1章_正文.md"_s, u"# 雨夜\n风起。"_s);
        ManuscriptTopic &manuscript = vault.model().manuscript();
        JobLatch latch;
        manuscript.previewBuildGate = latch.gate();
        QStringList completed;
        manuscript.refreshManuscriptBuildPreview(true, false,
                                                 [&](const ManuscriptBuildPreview &, const std::optional<AppError> &) {
                                                     completed << u"first"_s;
                                                 });
        // Waits until the first build is really running and held at the gate. Without this, the
        // second request might overtake it before it had begun, which is a different case.
        QTRY_COMPARE(latch.entered(), 1);
        manuscript.refreshManuscriptBuildPreview(true, false,
                                                 [&](const ManuscriptBuildPreview &, const std::optional<AppError> &) {
                                                     completed << u"second"_s;
                                                 });
        // The second build completes although the latch has not been released yet, so the older
        // one is still held while the newer one's files are stamped below.
        QTRY_COMPARE(completed, QStringList{u"second"_s});
        const QString manifest = ProjectVaultPaths(vault.root()).manuscriptAssemblyFile();
        const QString identities = ProjectVaultPaths(vault.root()).chapterIdentityFile();
        const auto manifestStamp = fileStampOf(manifest);
        const auto identityStamp = fileStampOf(identities);
        // Both stamps must exist, or the comparisons at the end could hold for files that were
        // never written.
        QVERIFY(manifestStamp && identityStamp);

        // A chapter the newer build never saw: the older one would read it.
        vault.writeText(u"01_正文卷/第2章_正文.md"_s, u"# 山路\n天晴。"_s);
        // The watch is set after the second chapter is written, so the test's own open is not
        // counted. IN_NONBLOCK lets a read of an empty queue return at once instead of hanging the
        // test, which is the expected case here.
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        QVERIFY(watch >= 0);
        QVERIFY(::inotify_add_watch(watch, QFile::encodeName(vault.path(u"01_正文卷"_s)).constData(), IN_OPEN) >= 0);
        latch.release();
        QVERIFY(waitForPoolTasks(10000));
        QCoreApplication::processEvents();
        // Collect the events before closing the descriptor, since closing it discards whatever is
        // still queued.
        const QStringList opened = filesOpened(watch);
        ::close(watch);
        QVERIFY2(opened.isEmpty(), qPrintable(opened.join(u", "_s)));
        QCOMPARE(completed, QStringList{u"second"_s});
        QCOMPARE(fileStampOf(manifest), manifestStamp);
        QCOMPARE(fileStampOf(identities), identityStamp);
        // Two chapters are on disk by now, but the preview keeps the newer build's count of 1. A 2
        // would mean the released build had published.
        QCOMPARE(manuscript.manuscriptBuildPreview().includedCount, 1);
    }

    // A forced refresh of a book nothing changed in since the last one
    // opens no chapter and writes no file (no store, no file cache), and
    // still publishes and completes.
    void anUnchangedRefreshReadsAndWritesNothing()
    {
        VaultFixture vault;
        for (int number = 1; number <= 3; ++number) {
            vault.writeText(u"01_正文卷/第%1章_正文.md"_s.arg(number), u"# 第%1章\n风起。"_s.arg(number));
            vault.writeText(u"01_正文卷/第%1章_细纲.md"_s.arg(number), u"细纲"_s);
        }
        QTRY_VERIFY_WITH_TIMEOUT(allFilesSettled(vault.root()), 20000);
        ManuscriptTopic &manuscript = vault.model().manuscript();
        int completions = 0;
        // Shared by both passes so that they make the same request. The first fills the caches and
        // stores, and the second is the one measured.
        const auto refresh = [&] {
            manuscript.refreshManuscriptBuildPreview(
                true, false, [&](const ManuscriptBuildPreview &, const std::optional<AppError> &) { ++completions; });
        };
        refresh();
        QTRY_COMPARE(completions, 1);
        QVERIFY(waitForPoolTasks(10000)); // the file cache saved after the completion
        // Identity work still running in the background could write between the two snapshots and
        // be mistaken for a write by the second refresh.
        waitForBackgroundChapterIdentityReconciliations();
        const QString norvelle = vault.path(u".norvelle"_s);
        // Maps each file path to its stamp, so comparing two maps catches added and removed files
        // as well as rewritten ones. QDir::Hidden lets the walk enter the dot folder .norvelle,
        // where the file cache lies.
        const auto stamps = [&] {
            QMap<QString, QString> all;
            QDirIterator it(vault.root(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString file = it.next();
                all.insert(file, fileStampTextOf(file));
            }
            return all;
        };
        const QMap<QString, QString> before = stamps();
        // Makes sure the snapshot covers the manifest and the file cache. If either were absent,
        // equal maps would say nothing about it being left alone.
        QVERIFY(before.contains(ProjectVaultPaths(vault.root()).manuscriptAssemblyFile()));
        QVERIFY(before.contains(norvelle + u"/file_cache.json"_s));

        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        QVERIFY(watch >= 0);
        QVERIFY(::inotify_add_watch(watch, QFile::encodeName(vault.path(u"01_正文卷"_s)).constData(), IN_OPEN) >= 0);
        refresh();
        QTRY_COMPARE(completions, 2);
        QVERIFY(waitForPoolTasks(10000));
        // Taken before stamps() walks the vault again, so that walk cannot add events to the list.
        const QStringList opened = filesOpened(watch);
        ::close(watch);
        QVERIFY2(opened.isEmpty(), qPrintable(opened.join(u", "_s)));
        QCOMPARE(stamps(), before);
        // Six files were written, but the count is 3: the three 正文 files go into the book and the
        // three 细纲 files do not.
        QCOMPARE(manuscript.manuscriptBuildPreview().includedCount, 3);
        QVERIFY(manuscript.manuscriptBuildPreviewStatus().startsWith(u"预览完成：进书 3 / 排除 "_s));
    }

    // The vault changes while its build runs: the build's preview, status
    // and completion belong to the book that is no longer open.
    void aVaultSwitchedDuringARefreshPublishesNothing()
    {
        VaultFixture vault;
        vault.writeText(u"01_正文卷/第1章_正文.md"_s, u"# 雨夜\n风起。"_s);
        ManuscriptTopic &manuscript = vault.model().manuscript();
        JobLatch latch;
        manuscript.previewBuildGate = latch.gate();
        int completions = 0;
        manuscript.refreshManuscriptBuildPreview(
            true, false, [&](const ManuscriptBuildPreview &, const std::optional<AppError> &) { ++completions; });
        // The build must already be under way for the old root before the root changes. Otherwise
        // it might simply start on the new one.
        QTRY_COMPARE(latch.entered(), 1);
        QTemporaryDir other;
        vault.vault().projectRoot = other.path();
        // A marker set after the switch and before the release. If the held build still published
        // its status, this text would be replaced.
        manuscript.manuscriptBuildPreviewStatus = u"另一本书"_s;
        latch.release();
        QVERIFY(waitForPoolTasks(10000));
        QCoreApplication::processEvents();
        QCOMPARE(completions, 0);
        QVERIFY(manuscript.manuscriptBuildPreview().items.isEmpty());
        QCOMPARE(manuscript.manuscriptBuildPreviewStatus(), u"另一本书"_s);
        // The old build must not write its manifest into the newly opened folder either, which
        // would happen if it looked up the root again at write time.
        QVERIFY(!QFileInfo::exists(ProjectVaultPaths(other.path()).manuscriptAssemblyFile()));
    }

    // A rebuild overtakes a pending refresh just as a newer refresh does. The older request's
    // callback is dropped altogether, so a caller cannot count on its completion being called.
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
        // Returns the finished manifest directly, so its count can be checked with no wait. It
        // must already include the second chapter, written after the refresh was requested.
        const ManuscriptAssemblyManifest rebuilt = manuscript.rebuildManuscriptBuildPreview();
        QCOMPARE(rebuilt.includedCount, 2);
        QVERIFY(waitForPoolTasks(10000));
        QCoreApplication::processEvents();
        QCOMPARE(completions, 0);
        QCOMPARE(manuscript.manuscriptBuildPreview().includedCount, 2);
        QCOMPARE(manifestFile(vault).includedCount, 2);
    }

    // A manifest that cannot be saved does not cost the user the preview: the completion brings
    // the error along with a preview that still counts the chapter.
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
        // Guards the uses of error->message below, which would be undefined on an empty optional.
        QVERIFY(error);
        QCOMPARE(manuscript.manuscriptBuildPreview().includedCount, 1);
        QVERIFY(manuscript.manuscriptBuildPreviewStatus().contains(u"；编排清单写入失败："_s + error->message));
        // Calls the text builder directly with the preview and the error. The refresh above passed
        // false as its second argument, so the task center's own status is not consulted here.
        QCOMPARE(manuscript.manuscriptBuildPreviewTaskCenterLine(manuscript.manuscriptBuildPreview(), error),
                 u"当前成书清单已刷新，但 manifest 写入失败："_s + error->message);
    }

    // The identity reconciliation's trouble is one of the build's issues and
    // the status bar's line, never silent.
    void identityTroubleIsTold_data()
    {
        // The first column picks how the identity store is broken, and the second is the start of
        // the message expected for it.
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<QString>("line");
        QTest::newRow("a damaged store set aside") << false << u"章节身份记录无法读取"_s;
        QTest::newRow("a failed write") << true << u"章节身份保存失败："_s;
    }
    void identityTroubleIsTold()
    {
        QFETCH(bool, readOnly);
        QFETCH(QString, line);
        VaultFixture vault;
        vault.writeText(u"01_正文卷/第1章_正文.md"_s, u"# 雨夜\n风起。"_s);
        const QString store = ProjectVaultPaths(vault.root()).chapterIdentityFile();
        // Declared after the fixture and therefore destroyed before it, so the scratch file system
        // goes away while the vault still exists.
        std::optional<ScratchFileSystem> scratch;
        if (readOnly) {
            // The stores' folder on a file system of its own that takes no write.
            scratch.emplace(256 * 1024, QFileInfo(store).absolutePath());
            if (!scratch->isMounted() || !scratch->remountReadOnly())
                QSKIP("needs the right to mount a scratch file system");
        } else {
            // Unfinished JSON, so the store exists but cannot be parsed. The store path is made
            // relative to the vault first, as writeText is given such paths.
            vault.writeText(vault.model().vault().vaultRelativePath(store), u"{ 坏"_s);
        }
        // An old text set beforehand, so the match further down proves that the rebuild itself
        // wrote the status bar.
        vault.model().shell().statusText = u"旧"_s;
        const ManuscriptAssemblyManifest manifest = vault.model().manuscript().rebuildManuscriptBuildPreview();
        const auto issue =
            std::find_if(manifest.issues.cbegin(), manifest.issues.cend(),
                         [](const ManuscriptAssemblyIssue &i) { return i.title == u"章节身份记录异常"_s; });
        QVERIFY(issue != manifest.issues.cend());
        QVERIFY2(issue->detail.startsWith(line), qPrintable(issue->detail));
        QCOMPARE(issue->level, u"提示"_s);
        QCOMPARE(issue->relativePath, u".norvelle/chapter_identity.json"_s);
        // The whole text must match, not just its start: the status bar and the issue carry the
        // same message.
        QCOMPARE(vault.model().shell().statusText(), issue->detail);
        // Identity trouble is a notice and does not stop the build: the chapter is still counted.
        QCOMPARE(manifest.includedCount, 1);
    }

    // Starts with an empty vault, which counts as a successful build with its own wording, then
    // adds a chapter and checks when a refresh may write the task center's line.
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
        // Puts the task center on screen: tasks panel, no settings workspace, editor as the main
        // workspace. Both refreshes below pass true as second argument, and the panel mode is the
        // one setting that changes between them, so it alone explains the different results.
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
        // Must be reset, or the wait below would pass at once on the first refresh's value and the
        // status would be checked too early.
        done = false;
        manuscript.refreshManuscriptBuildPreview(
            true, true, [&](const ManuscriptBuildPreview &, const std::optional<AppError> &) { done = true; });
        QTRY_VERIFY(done);
        QCOMPARE(vault.model().taskCenter().taskCenterStatus(), u"旧"_s);
    }
};

// Runs on QCoreApplication, so no display is needed, yet there is still an event loop to deliver
// completions. The .moc include after it is needed because the Q_OBJECT class is defined in a
// source file.
QTEST_GUILESS_MAIN(TestManuscriptBuildPreview)
#include "tst_manuscript_build_preview.moc"
