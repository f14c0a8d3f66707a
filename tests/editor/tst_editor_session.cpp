/*
 * Exercises how the editor's working state (open file, reference file, selection, scroll position,
 * focus mode, window frame) is saved to the vault's session file and restored from it. The tests
 * drive EditorTopic and compare the state in memory, the status text and the file on disk, since
 * these can differ at a given moment. Some saves reach the disk before the call returns, others go
 * through a delayed task or BackgroundWriter; tests of the second kind wait with a QTRY macro or
 * flush the writer before reading. To prove that a write was skipped, a test deletes the session
 * file and checks that it does not reappear.
 */
#include <cmath>
#include <limits>

#include <QDir>
#include <QFileInfo>
#include <QTest>

#include "app/BackgroundWriter.h"
#include "app/Clock.h"
#include "app/JsonStore.h"
#include "app/ShellTopic.h"
#include "editor/EditorTopic.h"
#include "support/VaultFixture.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

QString sessionPath(const VaultFixture &vault)
{
    return ProjectVaultPaths(vault.root()).editorSessionFile();
}

// Reads the file, not the editor's memory, so it shows what a restart would find. The load result
// is not checked: for a missing file the value comes back without a window frame, which
// windowFrameRecord relies on for its refused rows.
EditorSessionState storedSession(const VaultFixture &vault)
{
    return readJsonStore<EditorSessionState>(sessionPath(vault)).value;
}

// Starts from the empty session so that the frame is the only thing set. The flag has to go with
// the four numbers, because a frame of zeros could not otherwise be told from no frame.
EditorSessionState sessionWithFrame(const QRectF &frame)
{
    EditorSessionState state = EditorSessionState::empty();
    state.hasWindowFrame = true;
    state.windowFrameX = frame.x();
    state.windowFrameY = frame.y();
    state.windowFrameWidth = frame.width();
    state.windowFrameHeight = frame.height();
    return state;
}

} // namespace

class TestEditorSession : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sessionWithOnlyAPathRestoresIt()
    {
        VaultFixture vault;
        // Only one key is stored, and the chapter it names does not exist yet, so the first
        // restore meets both absent keys and an absent file.
        vault.writeText(u".norvelle/editor_session.json"_s, uR"({"relativePath": "01_正文卷/第2章.md"})"_s);
        vault.editor().restoreEditorSession();
        // The file is gone: everything else is restored as read.
        QVERIFY(vault.editor().selectedURL().isEmpty());
        QCOMPARE(vault.editor().editorSessionStatus(), u"已恢复写作会话状态"_s);
        const EditorSessionState state = vault.editor().editorSessionState();
        // Keys absent from the JSON take their defaults instead of making the load fail.
        QCOMPARE(state.schemaVersion, 1);
        QCOMPARE(state.editorMode, u"编辑"_s);
        QCOMPARE(state.rightPanelMode, u"工作流"_s);
        QVERIFY(!state.hasWindowFrame);
        QCOMPARE(vault.model().shell().rightPanelMode(), RightPanelMode::takeover);
        QCOMPARE(vault.editor().focusModeStatus(), u"已恢复普通模式"_s);

        // With the chapter now in place, the same session opens it. The first restore must
        // therefore not have dropped the path it could not use.
        vault.writeText(u"01_正文卷/第2章.md"_s, u"第二章"_s);
        vault.editor().restoreEditorSession();
        QCOMPARE(vault.editor().selectedURL(), vault.path(u"01_正文卷/第2章.md"_s));
        QCOMPARE(vault.editor().editorText(), u"第二章"_s);
    }

    void restoreAtVaultOpen()
    {
        // The vault is laid out by hand because the files and the session must exist before the
        // application starts; a VaultFixture would already have opened its vault.
        QTemporaryDir dir;
        const QString root = dir.filePath(u"书稿"_s);
        writeTestFile(root + u"/01_正文卷/第1章.md"_s, u"正文"_s.toUtf8());
        writeTestFile(root + u"/00_大纲与设定/人物.md"_s, u"林晚"_s.toUtf8());
        EditorSessionState state = EditorSessionState::empty();
        state.relativePath = u"01_正文卷/第1章.md"_s;
        state.referenceRelativePath = u"00_大纲与设定/人物.md"_s;
        state.focusModeEnabled = true;
        QVERIFY(writeJSONFile(state, ProjectVaultPaths(root).editorSessionFile()));

        // Storing the project root as a preference makes the application open this vault while it
        // is being constructed. The test makes no restore call of its own, so the checks below
        // hold only if opening a vault restores its session.
        TestApp app([&root](PreferenceStore &p) { p.setValue(u"tovi.projectRoot"_s, root); });
        EditorTopic &editor = app->editor();
        QCOMPARE(editor.selectedURL(), root + u"/01_正文卷/第1章.md"_s);
        QCOMPARE(editor.editorText(), u"正文"_s);
        QCOMPARE(editor.editorReferenceText(), u"林晚"_s);
        QVERIFY(editor.isFocusModeEnabled());
        QCOMPARE(editor.focusModeStatus(), u"已恢复专注模式"_s);
        QCOMPARE(editor.editorSessionStatus(), u"已恢复写作会话状态"_s);
        // Restoring at launch must not stop to ask the user anything.
        QCOMPARE(app.prompt().unexpectedQuestions(), 0);
    }

    void restoreSkipsWhatIsGone_data()
    {
        QTest::addColumn<QString>("relativePath");
        QTest::newRow("file removed") << u"01_正文卷/已删除.md"_s;
        QTest::newRow("path leaving the vault") << u"../外面.md"_s;
        QTest::newRow("blank path") << u"  "_s;
    }

    void restoreSkipsWhatIsGone()
    {
        QFETCH(QString, relativePath);
        VaultFixture vault;
        // The outside file really exists next to the vault root. Without it, the row with the
        // leaving path would pass merely because the file is absent, and would not show that paths
        // are kept inside the vault.
        writeTestFile(vault.root() + u"/../外面.md"_s, "outside");
        EditorSessionState state = EditorSessionState::empty();
        state.relativePath = relativePath;
        state.referenceRelativePath = relativePath;
        state.editorMode = u"展示"_s;
        state.focusModeEnabled = true;
        QVERIFY(writeJSONFile(state, sessionPath(vault)));
        // Set before the restore, so that a restore that touched the panel in focus mode would
        // show up as a changed value.
        vault.model().shell().rightPanelMode = RightPanelMode::research;

        vault.editor().restoreEditorSession();
        QVERIFY(vault.editor().selectedURL().isEmpty());
        QVERIFY(vault.editor().editorReferenceURL().isEmpty());
        QCOMPARE(vault.editor().editorMode(), RichEditorMode::preview);
        // With focus mode on, the right panel stays as it is.
        QCOMPARE(vault.model().shell().rightPanelMode(), RightPanelMode::research);
        QCOMPARE(vault.editor().editorSessionStatus(), u"已恢复写作会话状态"_s);
    }

    void missingOrDamagedSession_data()
    {
        QTest::addColumn<QByteArray>("bytes"); // empty: no file
        QTest::addColumn<QString>("status");
        QTest::newRow("missing") << QByteArray() << u"没有可恢复的写作会话状态"_s;
        QTest::newRow("not JSON") << QByteArray("{relativePath") << u"恢复写作会话状态失败："_s;
        // This is well-formed JSON with text where a number belongs; it has to be reported like a
        // syntax error, not read as position 0.
        QTest::newRow("wrong type") << QByteArray(R"({"selectionLocation": "三"})") << u"恢复写作会话状态失败："_s;
    }

    void missingOrDamagedSession()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, status);
        VaultFixture vault;
        if (!bytes.isEmpty())
            writeTestFile(sessionPath(vault), bytes);
        vault.editor().restoreEditorSession();
        // Only the beginning is compared, so the detail after the colon of a failure message is
        // free to vary.
        QVERIFY(vault.editor().editorSessionStatus().startsWith(status));
        // An empty signature means that no session counts as stored, so the next save cannot be
        // skipped as unchanged.
        QVERIFY(vault.editor().lastPersistedEditorSessionSignature.isEmpty());
        if (bytes.isEmpty())
            return;
        // The damaged file is kept aside by the first save that replaces it.
        vault.editor().saveEditorSession(std::nullopt, std::nullopt, std::nullopt, true);
        QVERIFY(readJsonStore<EditorSessionState>(sessionPath(vault)).loaded());
        const QStringList kept = QDir(ProjectVaultPaths(vault.root()).norvelleFolder())
                                     .entryList({u"editor_session.json.unreadable-*"_s}, QDir::Files);
        // Exactly one copy is expected, and it must hold the damaged bytes unaltered so that
        // nothing the user had is lost.
        QCOMPARE(kept.size(), 1);
        QCOMPARE(readTestFile(QDir(ProjectVaultPaths(vault.root()).norvelleFolder()).filePath(kept.first())), bytes);
    }

    void unchangedSessionIsWrittenOnce()
    {
        VaultFixture vault;
        EditorTopic &editor = vault.editor();
        editor.saveEditorSession(4, 2, 0.25, true);
        QCOMPARE(storedSession(vault).selectionLocation, 4);
        QCOMPARE(editor.editorSessionStatus(), u"已保存写作会话状态"_s);
        // The file is removed behind the editor's back. The next save still writes nothing, which
        // shows that "unchanged" is decided by the remembered signature and not by looking at the
        // disk.
        QVERIFY(QFile::remove(sessionPath(vault)));
        // Only the time stamp would differ: nothing is written.
        editor.saveEditorSession(std::nullopt, std::nullopt, std::nullopt, true);
        QVERIFY(!QFileInfo::exists(sessionPath(vault)));
        // Out-of-range values are clamped, not refused: location -3 becomes 0 and scroll ratio 1.7
        // becomes 1.0, while length 7 passes as given.
        editor.saveEditorSession(-3, 7, 1.7, true);
        QCOMPARE(storedSession(vault).selectionLocation, 0);
        QCOMPARE(storedSession(vault).selectionLength, 7);
        QCOMPARE(storedSession(vault).verticalScrollRatio, 1.0);
    }

    void selectionNotesAreDebounced()
    {
        VaultFixture vault;
        EditorTopic &editor = vault.editor();
        // Gives the notes below a known starting point of selection 0, 0 and scroll ratio 0.0.
        editor.saveEditorSession(0, 0, 0.0, true);
        // A copy taken by value, so that it keeps the published state while the editor's own state
        // may move on.
        const EditorSessionState published = editor.editorSessionState();

        // The selection is the same and the scroll ratio moved by only 0.0015, which is too little
        // to schedule a save.
        editor.noteEditorSessionChange(0, 0, 0.0015);
        QVERIFY(editor.editorSessionPersistTask.isNull());
        editor.noteEditorSessionChange(12, 3, 0.5);
        // The handle is kept because the editor replaces its own one when a later note reschedules
        // the save; the cancellation could not be seen otherwise.
        const TaskHandle first = editor.editorSessionPersistTask;
        QVERIFY(first.isRunning());
        // From 0.5 to 0.5015 is again a move of 0.0015, now measured against the pending note, so
        // the running task is left alone.
        editor.noteEditorSessionChange(12, 3, 0.5015);
        QVERIFY(editor.editorSessionPersistTask == first);
        // A selection moved by a single character does count: the pending task is cancelled and a
        // new one takes its place, so only the last position gets written.
        editor.noteEditorSessionChange(13, 3, 0.5);
        QVERIFY(first.isCancelled());

        QTRY_COMPARE_WITH_TIMEOUT(storedSession(vault).selectionLocation, 13, 5000);
        QCOMPARE(storedSession(vault).verticalScrollRatio, 0.5);
        // The quiet save does not republish the session.
        QCOMPARE(editor.editorSessionState(), published);
    }

    // A selection and scroll position belong to their file: another file
    // opens at the top with no selection, the session's own file where it was.
    void positionStaysWithItsFile()
    {
        VaultFixture vault;
        EditorTopic &editor = vault.editor();
        QVERIFY(vault.openDocument(u"a.md"_s, u"甲乙丙丁戊己"_s));
        // Leaves a position other than zero in a.md; if opening b.md carried it over, the checks
        // below would find 3, 2 and 0.6.
        editor.saveEditorSession(3, 2, 0.6, true);
        QVERIFY(vault.openDocument(u"b.md"_s, u"子丑寅卯辰巳"_s));
        const EditorSessionState opened = editor.editorSessionState();
        QCOMPARE(opened.relativePath, u"b.md"_s);
        QCOMPARE(opened.selectionLocation, 0);
        QCOMPARE(opened.selectionLength, 0);
        QCOMPARE(opened.verticalScrollRatio, 0.0);
        QCOMPARE(storedSession(vault).selectionLocation, 0);

        editor.saveEditorSession(4, 1, 0.5, true);
        // Restoring opens b.md again, this time as the session's own file. The reset that applies
        // to another file must not happen here, or 4, 1 and 0.5 would come back as zeros.
        editor.restoreEditorSession();
        QCOMPARE(editor.editorSessionState().relativePath, u"b.md"_s);
        QCOMPARE(editor.editorSessionState().selectionLocation, 4);
        QCOMPARE(editor.editorSessionState().selectionLength, 1);
        QCOMPARE(editor.editorSessionState().verticalScrollRatio, 0.5);
    }

    // The quiet save stores what it publishes nothing of; a reported save of
    // the same state publishes it then.
    void reportedSaveAfterAQuietOnePublishes()
    {
        VaultFixture vault;
        EditorTopic &editor = vault.editor();
        QVERIFY(vault.openDocument(u"a.md"_s, u"甲乙丙丁戊己"_s));
        editor.noteEditorSessionChange(2, 3, 0.0);
        QTRY_COMPARE_WITH_TIMEOUT(storedSession(vault).selectionLength, 3, 5000);
        // The file already holds length 3 while the published state still says 0: the delayed save
        // wrote without publishing.
        QCOMPARE(editor.editorSessionState().selectionLength, 0);
        // Nothing differs from what is on disk, so there is nothing to write. The published state
        // is behind, though, and skipping the write must not skip bringing it up to date.
        editor.saveEditorSession(std::nullopt, std::nullopt, std::nullopt, true);
        QCOMPARE(editor.editorSessionState().selectionLocation, 2);
        QCOMPARE(editor.editorSessionState().selectionLength, 3);
    }

    void failedWriteIsReportedAndRetried()
    {
        VaultFixture vault;
        EditorTopic &editor = vault.editor();
        // A plain file sits where the folder belongs, so the session file cannot be created
        // beneath it. This fails the write without depending on file permissions.
        writeTestFile(ProjectVaultPaths(vault.root()).norvelleFolder(), "not a folder");
        editor.saveEditorSession(5, 0, 0.0, true);
        QVERIFY(editor.editorSessionStatus().startsWith(u"写作会话状态保存失败："_s));
        // Had the failed state been remembered as stored, the retry below would be taken for an
        // unchanged session and skipped.
        QVERIFY(editor.lastPersistedEditorSessionSignature.isEmpty());
        QVERIFY(QFile::remove(ProjectVaultPaths(vault.root()).norvelleFolder()));
        // The empty arguments mean "keep the current values", so the 5 found on disk afterwards
        // comes from the failed save and has survived in memory.
        editor.saveEditorSession(std::nullopt, std::nullopt, std::nullopt, true);
        QCOMPARE(storedSession(vault).selectionLocation, 5);
    }

    // A document's opening hands both records to the background writer; a
    // synchronous save right after it still lands last, and a failed
    // handed-over write is reported and retried like a synchronous one.
    void anOpenHandsItsRecordsToTheWriter_data()
    {
        QTest::addColumn<bool>("metadata");
        QTest::newRow("the session") << false;
        QTest::newRow("the project metadata") << true;
    }

    void anOpenHandsItsRecordsToTheWriter()
    {
        QFETCH(bool, metadata);
        VaultFixture vault;
        EditorTopic &editor = vault.editor();
        const QString metadataPath = ProjectVaultPaths(vault.root()).projectMetadataFile();
        QVERIFY(vault.vault().saveProjectMetadata(false));
        QVERIFY(vault.openDocument(u"a.md"_s, u"甲乙丙丁戊己"_s));
        // In memory at once, on disk through the writer.
        QCOMPARE(editor.editorSessionState().relativePath, u"a.md"_s);
        QCOMPARE(vault.vault().projectMetadata().lastOpenedRelativePath, u"a.md"_s);
        // Each row saves one of the two records again at once, while the copy handed over by the
        // open may still be waiting. If that older copy were written last, it would undo the
        // author name or the selection set here.
        if (metadata) {
            vault.vault().projectMetadata.modify([](NORVELLEProjectMetadata &record) { record.authorName = u"林晚"_s; });
            QVERIFY(vault.vault().saveProjectMetadata(false));
        } else {
            editor.saveEditorSession(3, 2, 0.5, true);
        }
        // Lets the writer finish what was handed to it, so the files are read in their final state
        // and a late, older write could not go unnoticed.
        BackgroundWriter::flushAll();
        const auto stored = readJsonStore<NORVELLEProjectMetadata>(metadataPath);
        QVERIFY(stored.loaded());
        QCOMPARE(stored.value.lastOpenedRelativePath, u"a.md"_s);
        QCOMPARE(stored.value.authorName, metadata ? std::optional(u"林晚"_s) : std::nullopt);
        QCOMPARE(storedSession(vault).relativePath, u"a.md"_s);
        // Opening a.md records location 0 and the direct save records 3. Finding 0 in the session
        // row would mean that the handed-over record overwrote the newer one.
        QCOMPARE(storedSession(vault).selectionLocation, metadata ? 0 : 3);
        QCOMPARE(editor.editorSessionStatus(), u"已保存写作会话状态"_s);
        QCOMPARE(vault.vault().projectMetadataStatus(), u"项目元数据已保存"_s);
    }

    void aFailedHandedOverSessionIsReportedAndRetried()
    {
        VaultFixture vault;
        EditorTopic &editor = vault.editor();
        vault.write(u"a.md"_s, "甲乙");
        writeTestFile(ProjectVaultPaths(vault.root()).norvelleFolder(), "not a folder");
        // The document has to open even though its session cannot be stored; losing the record is
        // reported but does not block the user.
        QVERIFY(editor.openFile(vault.path(u"a.md"_s)));
        // The failure happens on the writer's side after openFile has returned, so the status has
        // to be waited for.
        QTRY_VERIFY(editor.editorSessionStatus().startsWith(u"写作会话状态保存失败："_s));
        QVERIFY(editor.lastPersistedEditorSessionSignature.isEmpty());
        QVERIFY(QFile::remove(ProjectVaultPaths(vault.root()).norvelleFolder()));
        editor.saveEditorSession(std::nullopt, std::nullopt, std::nullopt, true);
        QCOMPARE(storedSession(vault).relativePath, u"a.md"_s);
        QCOMPARE(editor.editorSessionStatus(), u"已保存写作会话状态"_s);
    }

    void noSessionFileWithoutAVault()
    {
        // No project root preference is given here. Neither a session save nor a window frame may
        // then create the project folder as a side effect.
        TestApp app;
        app->editor().saveEditorSession(1, 1, 0.5, true);
        app->editor().recordWindowFrame(QRectF(0, 0, 1000, 700));
        QVERIFY(!QFileInfo::exists(app->vault().projectRoot()));
    }

    void windowFrameRecord_data()
    {
        QTest::addColumn<QRectF>("frame");
        QTest::addColumn<bool>("recorded");
        QTest::addColumn<QRectF>("stored");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        // Edges are rounded outward so that no part of the window is cut off. Horizontally 100.4
        // to 900.6 becomes 100 to 901, a width of 801; vertically 50.6 to 650.6 becomes 50 to 651,
        // a height of 601.
        QTest::newRow("made integral outward") << QRectF(100.4, 50.6, 800.2, 600) << true << QRectF(100, 50, 801, 601);
        // 560 by 360 is the smallest size accepted, both limits included. A negative x is fine,
        // since a window may hang over the screen's edge.
        QTest::newRow("smallest accepted") << QRectF(-20, 0, 560, 360) << true << QRectF(-20, 0, 560, 360);
        QTest::newRow("559 wide") << QRectF(0, 0, 559, 400) << false << QRectF();
        // Rounded outward, 359.5 would become 360 and pass, so this row shows that the size is
        // checked before rounding.
        QTest::newRow("359 high") << QRectF(0, 0, 800, 359.5) << false << QRectF();
        // The size is acceptable here and only x is NaN, so a check of width and height alone
        // would let this frame through.
        QTest::newRow("not finite") << QRectF(nan, 0, 800, 600) << false << QRectF();
    }

    void windowFrameRecord()
    {
        QFETCH(QRectF, frame);
        QFETCH(bool, recorded);
        QFETCH(QRectF, stored);
        VaultFixture vault;
        vault.editor().recordWindowFrame(frame);
        const EditorSessionState state = storedSession(vault);
        QCOMPARE(state.hasWindowFrame, recorded);
        if (!recorded) {
            QVERIFY(!QFileInfo::exists(sessionPath(vault)));
            return;
        }
        QCOMPARE(QRectF(state.windowFrameX, state.windowFrameY, state.windowFrameWidth, state.windowFrameHeight), stored);
        QCOMPARE(vault.editor().editorSessionStatus(), u"已保存写作会话状态"_s);
        // The same frame again is not written again.
        QVERIFY(QFile::remove(sessionPath(vault)));
        vault.editor().recordWindowFrame(frame);
        QVERIFY(!QFileInfo::exists(sessionPath(vault)));
    }

    void windowFrameRestore_data()
    {
        QTest::addColumn<QRectF>("saved");
        QTest::addColumn<QList<QRectF>>("screens");
        QTest::addColumn<QRect>("applied"); // null: nothing applied
        // The two screens lie side by side: the second begins at x = 1920, where the first ends.
        // The first in the list serves as the main screen.
        const QList<QRectF> twoScreens{QRectF(0, 0, 1920, 1050), QRectF(1920, 0, 1280, 1000)};
        QTest::newRow("on the main screen") << QRectF(100, 80, 1200, 800) << twoScreens << QRect(100, 80, 1200, 800);
        QTest::newRow("on the second screen") << QRectF(2000, 40, 900, 700) << twoScreens << QRect(2000, 40, 900, 700);
        // The frame touches neither screen, so it is placed in the middle of the first one and
        // enlarged from 600 by 400 to 720 by 480: x = (1920 - 720) / 2 = 600 and y = (1050 - 480)
        // / 2 = 285.
        QTest::newRow("on a screen that is gone, small")
            << QRectF(4000, 40, 600, 400) << twoScreens << QRect(600, 285, 720, 480);
        // The frame ends at x = -500, off the only screen. Being larger than that screen, it is
        // cut down to the whole available area, which begins at y = 25.
        QTest::newRow("on a screen that is gone, larger than the main one")
            << QRectF(-3000, 0, 2500, 1400) << QList<QRectF>{QRectF(0, 25, 1440, 875)} << QRect(0, 25, 1440, 875);
        // Saved on a larger screen, opened on a laptop: fitted into the screen it overlaps.
        QTest::newRow("larger than the screen it lies on")
            << QRectF(1, 20, 1920, 1181) << QList<QRectF>{QRectF(0, 0, 1440, 860)} << QRect(0, 0, 1440, 860);
        // Each axis is fitted on its own. The width of 1600 is cut to 1440 and x moves to 0, while
        // y = 50 and height 700 stay, because 750 is still above the screen's lower edge at 860.
        QTest::newRow("wider than its screen") << QRectF(100, 50, 1600, 700) << QList<QRectF>{QRectF(0, 25, 1440, 835)}
                                               << QRect(0, 50, 1440, 700);
        // The frame covers 20 units of the first screen's width and all 1280 of the second's, so
        // it is fitted to the second.
        QTest::newRow("larger than the second screen it lies on")
            << QRectF(1900, 0, 1800, 1100) << twoScreens << QRect(1920, 0, 1280, 1000);
        QTest::newRow("too small") << QRectF(0, 0, 559, 600) << twoScreens << QRect();
        QTest::newRow("no screens at all") << QRectF(4000, 40, 900, 700) << QList<QRectF>() << QRect();
    }

    void windowFrameRestore()
    {
        QFETCH(QRectF, saved);
        QFETCH(QList<QRectF>, screens);
        QFETCH(QRect, applied);
        VaultFixture vault;
        EditorTopic &editor = vault.editor();
        // The state is set in memory without a session file, so any file found later must have
        // been written by the calls under test.
        editor.editorSessionState = sessionWithFrame(saved);
        const auto frame = editor.restoreWindowFrameIfNeeded(screens);
        QCOMPARE(frame.value_or(QRect()), applied);
        // The flag is set even when nothing could be applied, so a frame that is too small or a
        // missing screen is not tried again.
        QVERIFY(vault.model().shell().hasRestoredWindowFrameThisLaunch);
        if (frame)
            QCOMPARE(editor.editorSessionStatus(), u"已恢复写作会话状态（含窗口位置）"_s);
        // Applying is no save; recording the applied frame right after writes nothing new.
        QVERIFY(!QFileInfo::exists(sessionPath(vault)));
        if (frame) {
            // This holds for moved frames too. Saved at (4000, 40, 600, 400) and applied at (600,
            // 285, 720, 480), the applied frame is the one treated as known, or else every
            // corrected restore would be followed by a write.
            editor.recordWindowFrame(QRectF(*frame));
            QVERIFY(!QFileInfo::exists(sessionPath(vault)));
        }
        // Once per launch.
        QVERIFY(!editor.restoreWindowFrameIfNeeded(screens));
    }

    // Once the window manager has framed the window, its title bar and
    // borders count: a content frame as tall as the screen would push the
    // status bar below the screen's edge.
    void windowFrameFittedWithDecoration_data()
    {
        QTest::addColumn<QRectF>("frame");
        QTest::addColumn<QMarginsF>("decoration");
        QTest::addColumn<QList<QRectF>>("screens");
        QTest::addColumn<QRect>("fitted"); // null: left as it is
        const QList<QRectF> laptop{QRectF(0, 0, 1440, 860)};
        // Margins are given as left, top, right, bottom: the decoration takes 2 units of width and
        // 25 of height in all.
        const QMarginsF titleBar(1, 20, 1, 5);
        // The content gets what the decoration leaves: 1440 - 2 = 1438 wide and 860 - 25 = 835
        // high, placed at (1, 20) so that the title bar begins at the screen's corner.
        QTest::newRow("as tall as the screen under a title bar")
            << QRectF(1, 20, 1440, 860) << titleBar << laptop << QRect(1, 20, 1438, 835);
        QTest::newRow("fits with its decoration") << QRectF(1, 20, 1200, 800) << titleBar << laptop << QRect();
        // Only the vertical axis needs a change: height 900 is cut to 835 and y moves up from 300
        // to 20. Position and width across stay, since 1000 fits beside x = 100.
        QTest::newRow("too tall, placed low") << QRectF(100, 300, 1000, 900) << titleBar << laptop
                                              << QRect(100, 20, 1000, 835);
        // The offsets count from the screen the window is on: x = 1920 + 1, width 1280 - 2 = 1278,
        // height 1000 - 25 = 975.
        QTest::newRow("on the second screen")
            << QRectF(1921, 20, 1280, 1000) << titleBar
            << QList<QRectF>{QRectF(0, 0, 1920, 1050), QRectF(1920, 0, 1280, 1000)} << QRect(1921, 20, 1278, 975);
        QTest::newRow("no screens") << QRectF(1, 20, 1440, 860) << titleBar << QList<QRectF>() << QRect();
    }
    void windowFrameFittedWithDecoration()
    {
        QFETCH(QRectF, frame);
        QFETCH(QMarginsF, decoration);
        QFETCH(QList<QRectF>, screens);
        QFETCH(QRect, fitted);
        QCOMPARE(EditorTopic::fittedWindowFrame(frame, decoration, screens).value_or(QRect()), fitted);
    }

    void restoringASessionRearmsTheFrame()
    {
        VaultFixture vault;
        EditorTopic &editor = vault.editor();
        // A first launch migrates the editor layout and drops one saved frame; this is a later launch.
        vault.model().shell().shouldResetWindowFrameForLayoutMigration = false;
        QVERIFY(writeJSONFile(sessionWithFrame(QRectF(10, 10, 900, 700)), sessionPath(vault)));
        editor.restoreEditorSession();
        QVERIFY(editor.restoreWindowFrameIfNeeded({QRectF(0, 0, 1920, 1080)}));
        QVERIFY(!editor.restoreWindowFrameIfNeeded({QRectF(0, 0, 1920, 1080)}));
        // The call just before was refused as a second one in the same launch; restoring the
        // session makes the saved frame available once more.
        editor.restoreEditorSession();
        QCOMPARE(editor.restoreWindowFrameIfNeeded({QRectF(0, 0, 1920, 1080)}).value_or(QRect()),
                 QRect(10, 10, 900, 700));

        // A layout migration drops the saved frame once; the file keeps it.
        vault.model().shell().shouldResetWindowFrameForLayoutMigration = true;
        editor.restoreEditorSession();
        QVERIFY(!vault.model().shell().shouldResetWindowFrameForLayoutMigration);
        QVERIFY(!editor.editorSessionState().hasWindowFrame);
        QVERIFY(!editor.restoreWindowFrameIfNeeded({QRectF(0, 0, 1920, 1080)}));
        QVERIFY(storedSession(vault).hasWindowFrame);

        // The window then takes its default place; where that is the frame the
        // file holds (a new home on the same screen), nothing is written.
        const QByteArray stored = readTestFile(sessionPath(vault));
        // Moves the clock one day ahead, so that any write would carry a different time stamp and
        // change the bytes compared below.
        Clock::Override later(QDateTime::currentDateTime().addDays(1));
        editor.saveEditorSession(std::nullopt, std::nullopt, std::nullopt, true);
        // The state in memory has no frame while the file has one. Dropping the frame in memory is
        // no reason to write, so the file stays as it was, byte for byte.
        QCOMPARE(readTestFile(sessionPath(vault)), stored);
        editor.recordWindowFrame(QRectF(10, 10, 900, 700));
        QCOMPARE(readTestFile(sessionPath(vault)), stored);
        // An x that really differs, 20 instead of 10, is written, so the skipping above is not
        // permanent.
        editor.recordWindowFrame(QRectF(20, 10, 900, 700));
        QCOMPARE(storedSession(vault).windowFrameX, 20.0);
    }

    void flushWritesTheDraftAtOnce()
    {
        VaultFixture vault;
        EditorTopic &editor = vault.editor();
        QVERIFY(vault.openDocument(u"a.md"_s, u"甲"_s));
        editor.editorSourceTextDidChange(u"甲乙"_s);
        // Set directly and not through toggleFocusMode, which would save the session by itself and
        // hide whether the flush does.
        editor.isFocusModeEnabled = true;
        editor.flushPendingWritingState();
        QCOMPARE(readTestFile(editor.autosaveDraftURL(editor.selectedURL())), u"甲乙"_s.toUtf8());
        QVERIFY(storedSession(vault).focusModeEnabled);
        QCOMPARE(vault.preferences().boolean(u"tovi.focusModeEnabled"_s), std::optional<bool>(true));
        // The flush saves the draft, the session and the preference, but the document itself keeps
        // its last saved text.
        QCOMPARE(vault.read(u"a.md"_s), u"甲"_s.toUtf8());
    }
};

// Runs with a core application object only, without a GUI. The generated moc file is included
// after it because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestEditorSession)
#include "tst_editor_session.moc"
