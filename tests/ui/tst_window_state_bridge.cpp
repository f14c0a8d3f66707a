/*
 * Attaches a WindowStateBridge to a plain QWidget and compares the window's geometry with the
 * vault's session file. The tests go both ways: a frame put in editorSessionState before the first
 * show must reach the window, and later moves, resizes and a close must reach the file. Recording
 * is delayed, so the tests poll for it; a check made without a wait tells what must have happened
 * at once, or must not have happened yet.
 */
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include "app/JsonStore.h"
#include "app/ShellTopic.h"
#include "editor/EditorTopic.h"
#include "support/VaultFixture.h"
#include "ui/WindowStateBridge.h"
#include "vault/ProjectVaultPaths.h"

using namespace Qt::StringLiterals;

namespace {

// Reads the file anew at each call, so a poll sees what has reached the disk, not the topic's
// value in memory.
EditorSessionState storedSession(const VaultFixture &vault)
{
    return readJsonStore<EditorSessionState>(ProjectVaultPaths(vault.root()).editorSessionFile()).value;
}

QRect storedFrame(const VaultFixture &vault)
{
    const EditorSessionState state = storedSession(vault);
    return QRectF(state.windowFrameX, state.windowFrameY, state.windowFrameWidth, state.windowFrameHeight).toRect();
}

// Topic::changed names the member that changed in its first argument; only those naming
// editorSessionState count, so other changes of the editor do not disturb the number.
int sessionSaves(const QSignalSpy &changes, const EditorTopic &editor)
{
    int count = 0;
    for (const QList<QVariant> &change : changes)
        count += change.first().value<const PublishedBase *>() == &editor.editorSessionState ? 1 : 0;
    return count;
}

// A frame inside the offscreen screen.
QRect frameOnScreen(int dx = 0, int dy = 0)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // With the screen's corner at 0,0, offsets of 10 and 5 give a 600x400 frame at 30,25.
    return QRect(screen.x() + 20 + dx, screen.y() + 20 + dy, 600, 400);
}

// Shows `window` with a bridge and waits for its first frame to be recorded.
bool showRecorded(VaultFixture &vault, QWidget &window)
{
    window.setGeometry(frameOnScreen());
    new WindowStateBridge(vault.model(), &window);
    window.show();
    return QTest::qWaitForWindowExposed(&window) &&
           QTest::qWaitFor([&vault] { return storedSession(vault).hasWindowFrame; }, 5000);
}

} // namespace

// The bridge between the main window and the vault's writing session.
class TestWindowStateBridge : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void savedFrameIsAppliedOnceThenRecorded()
    {
        VaultFixture vault;
        EditorTopic &editor = vault.editor();
        EditorSessionState state = EditorSessionState::empty();
        const QRect saved = frameOnScreen(10, 5);
        state.hasWindowFrame = true;
        state.windowFrameX = saved.x();
        state.windowFrameY = saved.y();
        state.windowFrameWidth = saved.width();
        state.windowFrameHeight = saved.height();
        // Set in memory only: the session file does not exist yet, which the check for a needless
        // write below relies on.
        editor.editorSessionState = state;

        QWidget window;
        // Another size than the saved 600x400, so the geometry can match only if the frame was
        // applied.
        window.resize(700, 500);
        auto *bridge = new WindowStateBridge(vault.model(), &window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.geometry(), saved);
        QCOMPARE(editor.editorSessionStatus(), u"已恢复写作会话状态（含窗口位置）"_s);
        // The applied frame is known: recording it 0.1 s later writes nothing.
        QVERIFY(bridge->isSavePending());
        // Without this wait the file would be missing merely because the save had not run yet.
        QTRY_VERIFY(!bridge->isSavePending());
        QVERIFY(!QFileInfo::exists(ProjectVaultPaths(vault.root()).editorSessionFile()));

        // Shown again later in the same launch: not applied again.
        window.hide();
        // This frame lies 10 and 5 pixels off the saved one, so applying the saved one again would
        // show.
        window.setGeometry(frameOnScreen());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.geometry(), frameOnScreen());
    }

    // A frame saved as large as the screen: once the window is framed, its
    // title bar and borders would push its bottom edge (the status bar) off
    // the screen, so it is fitted inside and that frame recorded.
    void aRestoredFrameIsFittedWithItsDecoration()
    {
        VaultFixture vault;
        EditorTopic &editor = vault.editor();
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        EditorSessionState state = EditorSessionState::empty();
        state.hasWindowFrame = true;
        state.windowFrameX = screen.x();
        state.windowFrameY = screen.y();
        state.windowFrameWidth = screen.width();
        state.windowFrameHeight = screen.height();
        editor.editorSessionState = state;

        QWidget window;
        new WindowStateBridge(vault.model(), &window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Equal rectangles mean no title bar or borders, which leaves nothing to fit.
        if (window.frameGeometry() == window.geometry())
            QSKIP("this platform draws no window decoration");
        // The file holds the geometry without decoration; the check after it takes the outer
        // frame.
        QTRY_COMPARE(storedFrame(vault), window.geometry());
        QVERIFY2(screen.contains(window.frameGeometry()),
                 qPrintable(u"%1,%2 %3x%4"_s.arg(window.frameGeometry().x())
                                .arg(window.frameGeometry().y())
                                .arg(window.frameGeometry().width())
                                .arg(window.frameGeometry().height())));
    }

    void defaultFrameIsRecordedShortlyAfterShowing()
    {
        VaultFixture vault;
        QWidget window;
        QVERIFY(showRecorded(vault, window));
        QCOMPARE(storedFrame(vault), window.geometry());
    }

    void aBurstOfMovesIsOneSave()
    {
        VaultFixture vault;
        EditorTopic &editor = vault.editor();
        QWidget window;
        QVERIFY(showRecorded(vault, window));

        // Made after the first recording, so that save is not counted.
        QSignalSpy changes(&editor, &Topic::changed);
        for (int step = 1; step <= 5; ++step)
            window.move(frameOnScreen(step * 3, step).topLeft());
        // The loop never returns to the event loop, so the delayed save cannot have run.
        QCOMPARE(sessionSaves(changes, editor), 0);
        QTRY_COMPARE(storedFrame(vault), window.geometry());
        QCOMPARE(sessionSaves(changes, editor), 1);
    }

    void endOfAResizeFlushesPendingWriting()
    {
        VaultFixture vault;
        EditorTopic &editor = vault.editor();
        QVERIFY(vault.openDocument(u"a.md"_s, u"甲"_s));
        QWidget window;
        QVERIFY(showRecorded(vault, window));

        editor.editorSourceTextDidChange(u"甲乙"_s);
        editor.autosaveTask.cancel(); // only the end of the resize may write the draft now
        const QString draft = editor.autosaveDraftURL(editor.selectedURL());
        // Two steps of one resize; only the last size, 660x440, is waited for.
        window.resize(640, 420);
        window.resize(660, 440);
        QVERIFY(!QFileInfo::exists(draft));
        QTRY_COMPARE(storedFrame(vault).size(), QSize(660, 440));
        QCOMPARE(readTestFile(draft), u"甲乙"_s.toUtf8());
        // A move alone is no live resize: nothing is flushed.
        QVERIFY(QFile::remove(draft));
        window.move(frameOnScreen(7, 7).topLeft());
        // Once the move is recorded its save has run, so a draft missing now was really not
        // written.
        QTRY_COMPARE(storedFrame(vault), window.geometry());
        QVERIFY(!QFileInfo::exists(draft));
    }

    void closingRecordsAtOnce()
    {
        VaultFixture vault;
        QWidget window;
        QVERIFY(showRecorded(vault, window));
        window.move(frameOnScreen(30, 30).topLeft());
        const QRect moved = window.geometry();
        // Proves that the move is not on disk yet, so the close must be what records it.
        QVERIFY(storedFrame(vault) != moved);
        window.close();
        // Compared without a wait: the write has to be done by the time close() returns.
        QCOMPARE(storedFrame(vault), moved);
    }
};

QTEST_MAIN(TestWindowStateBridge)
#include "tst_window_state_bridge.moc"
