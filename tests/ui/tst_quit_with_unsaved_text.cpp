/*
 * Drives the main window from typed text to a quit request, then checks the question asked, the
 * chapter on disk and the draft. One test runs once per table row: it opens a chapter in its own
 * vault, types if the row says so, scripts the answer, and quits by menu or close button. The
 * answer has to be scripted before the quit, because the question comes up during it. Where a
 * draft should remain, a second app opens the same chapter and must offer it back.
 */
#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QInputMethodEvent>
#include <QMenuBar>
#include <QTest>

#include "app/ShellTopic.h"
#include "editor/EditorTopic.h"
#include "editor/SourceEditorPage.h"
#include "editor/views/SourceEditorPageTestSupport.h"
#include "platform/widgets/SafeWebView.h"
#include "support/VaultFixture.h"
#include "ui/MainWindow.h"
#include "vault/PreferencesTopic.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

const QString kChapter = u"01_正文卷/第1章_初见.md"_s;
// Ends without a line break, so text typed at the end gives exactly kSaved + kTyped, the value
// compared throughout.
const QString kSaved = u"# 第1章 初见\n\n她推开门。"_s;
const QString kTyped = u"雨停了"_s;

// Finds the entry by its visible text and returns null when none matches, so the caller checks the
// result before using it.
QAction *quitAction(MainWindow &window)
{
    for (QAction *action : window.menuBar()->findChildren<QAction *>())
        if (action->text() == u"退出 Norvelle"_s)
            return action;
    return nullptr;
}

} // namespace

// The writer types in the real window and quits at once, long before the
// auto-draft's quiet period: unsaved text is asked about first, and 不保存
// leaves the draft that the next start offers back.
class TestQuitWithUnsavedText : public QObject
{
    Q_OBJECT

public:
    // Qt Test calls this before QTEST_MAIN creates the application object; the context sharing
    // attribute has no effect if it is set later.
    static void initMain()
    {
        SafeWebView::registerScheme();
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A failure here keeps the test rows from running, instead of letting each one wait for a
        // page that cannot load.
        QVERIFY2(readSourceEditorBundle(), "the editor bundle is built by the set-up scripts");
        // The closed window is the last one; the test's own event loops go on.
        QApplication::setQuitOnLastWindowClosed(false);
    }

    void quitAsksFirst_data()
    {
        QTest::addColumn<bool>("type");
        QTest::addColumn<bool>("byMenu"); // 退出 Norvelle (Ctrl+Q), else the window's close button
        // The label of the button to press. It is empty in the row that types nothing, where no
        // answer is scripted.
        QTest::addColumn<QString>("answer");
        // This column and the next two are the expected outcome: whether the window closes,
        // whether the file takes the typed text, and whether a draft remains. Saving gives only
        // the file, discarding only the draft, cancelling neither.
        QTest::addColumn<bool>("ends");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<bool>("draft");
        QTest::newRow("退出 · 保存") << true << true << u"保存"_s << true << true << false;
        QTest::newRow("退出 · 不保存 → draft") << true << true << u"不保存"_s << true << false << true;
        QTest::newRow("退出 · 取消 stays open") << true << true << u"取消"_s << false << false << false;
        QTest::newRow("close button · 不保存 → draft") << true << false << u"不保存"_s << true << false << true;
        QTest::newRow("close button · 取消 stays open") << true << false << u"取消"_s << false << false << false;
        QTest::newRow("nothing unsaved asks nothing") << false << true << QString() << true << false << false;
    }

    void quitAsksFirst()
    {
        QFETCH(bool, type);
        QFETCH(bool, byMenu);
        QFETCH(QString, answer);
        QFETCH(bool, ends);
        QFETCH(bool, saved);
        QFETCH(bool, draft);

        VaultFixture vault;
        AppModel &app = vault.model();
        app.preferences().betaOnboardingCompleted = true;
        app.shell().shouldShowBetaOnboarding = false;
        QVERIFY(vault.openDocument(kChapter, kSaved));
        EditorTopic &editor = vault.editor();
        const QString draftPath = editor.autosaveDraftURL(vault.path(kChapter));

        MainWindow window(app);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        SourceTextEditorView *source = nullptr;
        // The view may appear only after the window is exposed, and its page fills later still.
        // Typing waits for the saved text, or the keys could reach an empty page.
        QTRY_VERIFY((source = window.findChild<SourceTextEditorView *>()) != nullptr);
        QVERIFY(QTest::qWaitFor([&] { return pageText(*source) == kSaved; }, kPageWait));

        if (type) {
            QVERIFY(focusPage(*source));
            // Moves the caret to the end of the document, so that the commit appends to the text
            // instead of landing inside it.
            QTest::keyClick(typingTarget(*source), Qt::Key_End, Qt::ControlModifier);
            // Chinese text arrives as an input method's commit, not as key presses, so the test
            // sends that event.
            QInputMethodEvent commit;
            commit.setCommitString(kTyped);
            QApplication::sendEvent(typingTarget(*source), &commit);
            // The typed text has to travel from the page to the editor topic. Quitting before it
            // arrives would test an unchanged document.
            QVERIFY(QTest::qWaitFor([&] { return editor.currentEditorPlainText() == kSaved + kTyped; }, kPageWait));
            QVERIFY(editor.isDirty());
            vault.prompt().answerAlert(answer);
        }

        if (byMenu) {
            QAction *quit = quitAction(window);
            QVERIFY(quit);
            QCOMPARE(quit->shortcut(), QKeySequence(QKeySequence::Quit));
            quit->trigger();
        } else {
            // close() returns false when the window refuses to close, as it must after 取消.
            QCOMPARE(window.close(), ends);
        }

        if (type) {
            // Exactly one question: the quit and the closing of the window must not each ask.
            QCOMPARE(vault.prompt().asked().size(), 1);
            const ScriptedUserPrompt::Asked &asked = vault.prompt().asked().first();
            QCOMPARE(asked.title, u"当前文件未保存"_s);
            QCOMPARE(asked.buttons, (QStringList{u"保存"_s, u"不保存"_s, u"取消"_s}));
        } else {
            QVERIFY(vault.prompt().asked().isEmpty());
        }
        QCOMPARE(vault.prompt().unexpectedQuestions(), 0);
        QCOMPARE(window.isVisible(), !ends);
        // Only 保存 may change the chapter; after 不保存 and 取消 the file still holds the saved bytes.
        QCOMPARE(vault.read(kChapter), (saved ? kSaved + kTyped : kSaved).toUtf8());
        QCOMPARE(QFileInfo::exists(draftPath), draft);
        if (!ends) {
            QCOMPARE(editor.currentEditorPlainText(), kSaved + kTyped);
            QVERIFY(editor.isDirty());
        }
        if (!draft)
            return;

        // The next start offers what was typed back.
        QCOMPARE(readTestFile(draftPath), (kSaved + kTyped).toUtf8());
        TestApp later;
        later->vault().projectRoot = vault.root();
        later->vault().hasProjectRootConfigured = true;
        // Scripted before openFile, since the offer to restore is made while the file is being
        // opened.
        later.prompt().answerAlert(u"恢复草稿"_s);
        QVERIFY(later->editor().openFile(vault.path(kChapter)));
        QCOMPARE(later.prompt().asked().size(), 1);
        QCOMPARE(later.prompt().asked().first().title, u"发现自动保存草稿"_s);
        QCOMPARE(later->editor().editorText(), kSaved + kTyped);
        // The restored text counts as unsaved, because the chapter on disk still holds only
        // kSaved.
        QVERIFY(later->editor().isDirty());
    }
};

QTEST_MAIN(TestQuitWithUnsavedText)
#include "tst_quit_with_unsaved_text.moc"
