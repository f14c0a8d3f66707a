/*
 * Drives the source editor, a web page inside a widget, with real key and input method events and
 * checks what arrives on both sides. The page answers asynchronously, so a test first waits until
 * the page shows the opened text, then types, then waits for the editor's plain text to match.
 * Where nothing is supposed to happen there is no event to wait for, and a fixed pause comes
 * before the check. Traffic from page to host is recorded by a signal spy, and the state of the
 * page is read by running scripts in it. Text, selection, undo history, highlighting and
 * completion lists are covered this way.
 */
#include <QInputMethodEvent>
#include <QSignalSpy>
#include <QTest>

#include "SourceEditorPageTestSupport.h"
#include "ai/review/AIReviewTopic.h"
#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "editor/EditorTopic.h"
#include "editor/SourceEditorBridge.h"
#include "editor/SourceEditorPage.h"
#include "editor/views/SourceTextEditorView.h"
#include "platform/widgets/SafeWebView.h"
#include "support/VaultFixture.h"

using namespace Qt::StringLiterals;

namespace {

// The second argument of each recorded signal is the message itself. The types are listed in order
// of arrival, so they can be counted and also printed when a check fails.
QStringList messageTypes(const QSignalSpy &spy)
{
    QStringList types;
    for (const QList<QVariant> &call : spy)
        types.append(call.at(1).value<QJsonObject>().value(u"type").toString());
    return types;
}

} // namespace

class TestSourceTextEditorView : public QObject
{
    Q_OBJECT

public:
    // Qt Test calls this before it creates the application object. Both settings need that moment:
    // a custom URL scheme and shared OpenGL contexts have to be in place before the application
    // starts.
    static void initMain()
    {
        SafeWebView::registerScheme();
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    }

private Q_SLOTS:
    // A failure here keeps Qt Test from running any of the test functions, so a missing bundle
    // gives one clear message instead of a row of timeouts.
    void initTestCase() { QVERIFY2(readSourceEditorBundle(), "the editor bundle is built by the set-up scripts"); }

    void typingReachesTheDocument()
    {
        VaultFixture vault;
        QVERIFY(vault.openDocument(u"正文/第1章.md"_s, u"开头"_s));
        SourceTextEditorView view(vault.model());
        view.resize(700, 500);
        // Connected before the page is shown, so no message from its start is missed.
        QSignalSpy messages(view.webView(), &SafeWebView::messageReceived);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QVERIFY(QTest::qWaitFor([&] { return view.bridge().isReady(); }, kPageWait));
        QVERIFY(QTest::qWaitFor([&] { return pageText(view) == u"开头"_s; }, kPageWait));

        QVERIFY(focusPage(view));
        // Moves the caret behind the loaded text; the letters must be added after "开头" and not
        // before it.
        QTest::keyClick(typingTarget(view), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(typingTarget(view), u"ab"_s);
        QVERIFY(QTest::qWaitFor([&] { return vault.editor().currentEditorPlainText() == u"开头ab"_s; }, kPageWait));
        QVERIFY(vault.editor().isDirty());
        // Each keystroke came as a patch, never as the whole text.
        QVERIFY2(messageTypes(messages).count(u"changePatch"_s) >= 2, qPrintable(messageTypes(messages).join(u' ')));
        QVERIFY(!messageTypes(messages).contains(u"change"_s));

        // An input method's composition: only the committed text arrives.
        QInputMethodEvent preedit(u"zhong"_s, {});
        QApplication::sendEvent(typingTarget(view), &preedit);
        QInputMethodEvent commit;
        commit.setCommitString(u"中"_s);
        QApplication::sendEvent(typingTarget(view), &commit);
        QVERIFY(QTest::qWaitFor([&] { return vault.editor().currentEditorPlainText() == u"开头ab中"_s; }, kPageWait));
        QCOMPARE(pageText(view), u"开头ab中"_s);
    }

    // Return starts the new line with the indent of the line it breaks, as
    // written: the full-width "　　" stays U+3000; a list item still goes on.
    void returnKeepsTheLinesIndent_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // The expected texts end in "x", typed after Return: the letter shows where the caret
        // stood and so makes the copied indent visible.
        QTest::newRow("full-width indent") << u"\u3000\u3000雨夜"_s << u"\u3000\u3000雨夜\n\u3000\u3000x"_s;
        QTest::newRow("spaces") << u"  雨夜"_s << u"  雨夜\n  x"_s;
        QTest::newRow("no indent") << u"雨夜"_s << u"雨夜\nx"_s;
        QTest::newRow("a list item goes on") << u"- 甲"_s << u"- 甲\n- x"_s;
    }
    void returnKeepsTheLinesIndent()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        VaultFixture vault;
        QVERIFY(vault.openDocument(u"正文/第1章.md"_s, text));
        SourceTextEditorView view(vault.model());
        QVERIFY(showPage(view, text));
        // Ctrl+End comes first, because Return copies the indent of the line the caret is in and
        // that line has to be the given one.
        QTest::keyClick(typingTarget(view), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(typingTarget(view), Qt::Key_Return);
        QTest::keyClicks(typingTarget(view), u"x"_s);
        QVERIFY2(QTest::qWaitFor([&] { return vault.editor().currentEditorPlainText() == expected; }, kPageWait),
                 qPrintable(vault.editor().currentEditorPlainText()));
    }

    // The caret blinks by the page's own timer, not by CodeMirror's animation
    // (restarted on every keystroke, which cost a second frame each time).
    void caretBlinksWhileThePageHasTheFocus()
    {
        VaultFixture vault;
        QVERIFY(vault.openDocument(u"正文/第1章.md"_s, u"开头"_s));
        SourceTextEditorView view(vault.model());
        view.resize(700, 500);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QVERIFY(QTest::qWaitFor([&] { return pageText(view) == u"开头"_s; }, kPageWait));
        // The page blinks the caret only while it has the focus, so this must succeed before the
        // waits below can.
        QVERIFY(focusPage(view));
        const auto caretHidden = [&] {
            return evaluate(*view.webView(), u"document.querySelector('.cm-cursorLayer.cm-nv-caretOff') !== null"_s)
                .toBool();
        };
        // A duration of zero means that the library's own blinking is switched off, leaving the
        // page's timer as the only thing that hides the caret.
        QCOMPARE(evaluate(*view.webView(), u"document.querySelector('.cm-cursorLayer').style.animationDuration"_s)
                     .toString(),
                 u"0ms"_s);
        // Hidden, shown and hidden again makes a full cycle. Seeing it hidden just once would also
        // fit a caret that went away for good.
        QVERIFY(QTest::qWaitFor(caretHidden, kPageWait));
        QVERIFY(QTest::qWaitFor([&] { return !caretHidden(); }, kPageWait));
        QVERIFY(QTest::qWaitFor(caretHidden, kPageWait));
    }

    // A long chapter is marked line by line on screen instead of parsed as a
    // whole; a heading and strong text look the same either way, and a chapter
    // that becomes short again gets the full language back.
    void longChaptersAreMarkedOnScreen_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("lineByLine");
        QTest::newRow("3,000 units: the Markdown language") << 3'000 << false;
        QTest::newRow("130,000 units: marks on screen") << 130'000 << true;
    }
    void longChaptersAreMarkedOnScreen()
    {
        QFETCH(int, length);
        QFETCH(bool, lineByLine);
        // Heading and strong text stand at the very start. They are on screen without scrolling,
        // and they are still there when the text is cut to 2,000 characters further down.
        QString text = u"## 第一章\n\n他说：**快跑**。\n\n"_s;
        // Adds whole paragraphs until the length is reached, so the text may be slightly longer
        // than asked for.
        while (text.size() < length)
            text += u"雨水冲刷着街道，主角在小巷中狂奔。\n\n"_s;
        VaultFixture vault;
        QVERIFY(vault.openDocument(u"正文/第1章.md"_s, text));
        SourceTextEditorView view(vault.model());
        view.resize(700, 500);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QVERIFY(QTest::qWaitFor([&] { return view.bridge().isReady(); }, kPageWait));
        // Comparing sizes is enough to know that the long text has arrived.
        QVERIFY(QTest::qWaitFor([&] { return pageText(view).size() == text.size(); }, kPageWait));
        // Finds the first text node containing the words and returns the computed weight of its
        // parent element. The words must lie within one node, so a phrase that is only partly bold
        // would not be found; a miss gives "none", which matches no expected weight.
        const auto weightOf = [&](const QString &words) {
            return evaluate(*view.webView(), uR"js((function () {
                const walker = document.createTreeWalker(document.querySelector('.cm-content'), NodeFilter.SHOW_TEXT);
                for (let node = walker.nextNode(); node; node = walker.nextNode())
                  if (node.textContent.includes('%1')) return getComputedStyle(node.parentElement).fontWeight;
                return 'none';
              })())js"_s.arg(words)).toString();
        };
        // Elements of this class appear only when marking line by line, so their number tells
        // which of the two ways is at work: none for the short chapter, at least one for the long
        // one.
        const auto lineMarks = [&] {
            return evaluate(*view.webView(), u"document.querySelectorAll('.cm-nv-heading').length"_s).toInt();
        };
        // The marks may come after the text itself, so the weights are waited for. Once they are
        // there, the plain text and the mode can be compared directly.
        QVERIFY(QTest::qWaitFor([&] { return weightOf(u"快跑"_s) == u"700"_s; }, kPageWait));
        QVERIFY2(QTest::qWaitFor([&] { return weightOf(u"第一章"_s) == u"700"_s; }, kPageWait), "the heading is bold");
        QCOMPARE(weightOf(u"雨水冲刷"_s), u"400"_s);
        QCOMPARE(lineMarks() > 0, lineByLine);

        // Cut down to a short chapter from outside: the full language again.
        vault.editor().editorSourceTextDidChange(text.left(2'000));
        QVERIFY(QTest::qWaitFor([&] { return pageText(view).size() == 2'000; }, kPageWait));
        // The line marks have to go and the strong text has to stay bold: the second wait shows
        // that the language has taken over, not just that the marks were dropped.
        QVERIFY(QTest::qWaitFor([&] { return lineMarks() == 0; }, kPageWait));
        QVERIFY(QTest::qWaitFor([&] { return weightOf(u"快跑"_s) == u"700"_s; }, kPageWait));
    }

    // Undo never goes back before the loaded text: not after opening, not
    // past the writer's own edits, not into the previous file.
    void undoStopsAtTheLoadedText()
    {
        VaultFixture vault;
        QVERIFY(vault.openDocument(u"正文/第1章.md"_s, u"第一章的正文。"_s));
        // Written now but opened only at the end, as the file that must not inherit the first
        // one's history.
        vault.writeText(u"正文/第2章.md"_s, u"第二章。"_s);
        EditorTopic &editor = vault.editor();
        SourceTextEditorView view(vault.model());
        QVERIFY(showPage(view, u"第一章的正文。"_s));

        QTest::keyClick(typingTarget(view), Qt::Key_Z, Qt::ControlModifier);
        // An undo that rightly does nothing sends nothing. The pause gives a wrong one time to
        // reach the page and the editor before both are compared.
        QTest::qWait(400);
        QCOMPARE(pageText(view), u"第一章的正文。"_s);
        QCOMPARE(editor.currentEditorPlainText(), u"第一章的正文。"_s);
        QVERIFY(!editor.isDirty());

        QTest::keyClick(typingTarget(view), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(typingTarget(view), u"ab"_s);
        QVERIFY(QTest::qWaitFor([&] { return editor.currentEditorPlainText() == u"第一章的正文。ab"_s; }, kPageWait));
        QVERIFY(editor.isDirty());
        // Three undos for two typed letters, so at least one finds nothing left to undo and must
        // not go past the loaded text.
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(typingTarget(view), Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(QTest::qWaitFor([&] { return editor.currentEditorPlainText() == u"第一章的正文。"_s; }, kPageWait));
        QTest::qWait(400);
        QCOMPARE(pageText(view), u"第一章的正文。"_s);
        // Being back at the loaded text counts as unchanged: the dirty state goes away without a
        // save, and the status line says so too.
        QVERIFY(!editor.isDirty());
        QCOMPARE(vault.model().shell().statusText(), u"已同步"_s);

        // An edit saved: still undoable here, but not in the next file,
        // which has a history of its own.
        QTest::keyClicks(typingTarget(view), u"c"_s);
        QVERIFY(QTest::qWaitFor([&] { return editor.currentEditorPlainText() == u"第一章的正文。c"_s; }, kPageWait));
        // Saving before the switch leaves the first file clean, so the dirty check at the end
        // concerns the second file only.
        editor.saveCurrentFile();
        QVERIFY(!editor.isDirty());
        QVERIFY(editor.openFile(vault.path(u"正文/第2章.md"_s)));
        QVERIFY(QTest::qWaitFor([&] { return pageText(view) == u"第二章。"_s; }, kPageWait));
        // The keys must reach the page again after the other file has opened; otherwise the undos
        // below would prove nothing.
        QVERIFY(focusPage(view));
        for (int i = 0; i < 2; ++i)
            QTest::keyClick(typingTarget(view), Qt::Key_Z, Qt::ControlModifier);
        QTest::qWait(400);
        QCOMPARE(pageText(view), u"第二章。"_s);
        QCOMPARE(editor.currentEditorPlainText(), u"第二章。"_s);
        QVERIFY(!editor.isDirty());
    }

    // Several ranges edited at once (two selections) come as the whole text.
    void multiRangeEditFallsBackToTheWholeText()
    {
        VaultFixture vault;
        QVERIFY(vault.openDocument(u"正文/第1章.md"_s, u"甲乙甲"_s));
        SourceTextEditorView view(vault.model());
        view.resize(700, 500);
        QSignalSpy messages(view.webView(), &SafeWebView::messageReceived);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QVERIFY(QTest::qWaitFor([&] { return view.bridge().isReady(); }, kPageWait));
        QVERIFY(QTest::qWaitFor([&] { return pageText(view) == u"甲乙甲"_s; }, kPageWait));
        QVERIFY(focusPage(view));
        // Selects the first character. The trailing "true" gives the script a plain value to
        // return.
        evaluate(*view.webView(), u"window.norvelleRestoreSessionState(0, 1, 0); true"_s);
        QTest::keyClick(typingTarget(view), Qt::Key_D, Qt::ControlModifier); // select the next 甲 too
        // One key replaces both selections, so the change touches two separate places, which is
        // why the complete text is sent here.
        QTest::keyClicks(typingTarget(view), u"x"_s);
        QVERIFY(QTest::qWaitFor([&] { return vault.editor().currentEditorPlainText() == u"x乙x"_s; }, kPageWait));
        QVERIFY2(messageTypes(messages).contains(u"change"_s), qPrintable(messageTypes(messages).join(u' ')));
    }

    void hostTextIsNotEchoedBack()
    {
        VaultFixture vault;
        QVERIFY(vault.openDocument(u"正文/第1章.md"_s, u"初稿"_s));
        SourceTextEditorView view(vault.model());
        QSignalSpy messages(view.webView(), &SafeWebView::messageReceived);
        view.show();
        QVERIFY(QTest::qWaitFor([&] { return view.bridge().isReady(); }, kPageWait));
        // The text contains a closing script tag, so it also shows that the new text reaches the
        // page as data and does not cut a script short.
        vault.editor().replaceEditorText(u"</script>换了一稿"_s, true);
        QVERIFY(QTest::qWaitFor([&] { return pageText(view) == u"</script>换了一稿"_s; }, kPageWait));
        // The page already shows the new text; the pause leaves time for an echo that would mark
        // the host's own change as the writer's.
        QTest::qWait(300);
        QVERIFY2(!messageTypes(messages).contains(u"change"_s) && !messageTypes(messages).contains(u"changePatch"_s),
                 qPrintable(messageTypes(messages).join(u' ')));
    }

    // An accepted selection rewrite shorter than the selection: the page's
    // highlight covers the written text, not the old selection's length
    // (which reached into the next paragraph).
    void anAcceptedSelectionIsHighlightedAsWritten()
    {
        VaultFixture vault;
        // The first sentence fills positions 0 to 3 and the second, with its full stop, 4 to 10.
        // That gives the selection its start of 4 and length of 7.
        const QString text = u"甲乙丙。丁戊己庚辛壬。\n\n下一段开头。"_s;
        QVERIFY(vault.openDocument(u"正文/第1章.md"_s, text));
        EditorTopic &editor = vault.editor();
        SourceTextEditorView view(vault.model());
        QVERIFY(showPage(view, text));
        // The writer selects "丁戊己庚辛壬。" (7) and the page reports it.
        evaluate(*view.webView(), u"window.norvelleSelectRange(4, 7); true"_s);
        // The same range is given to the editor, because the rewrite is proposed for the selection
        // the editor knows of.
        editor.saveEditorSession(4, 7, 0.0, true);
        QCOMPARE(evaluate(*view.webView(), u"window.getSelection().toString()"_s).toString(), u"丁戊己庚辛壬。"_s);

        QVERIFY(vault.proposeForSelection(u"新的一句。"_s));
        QVERIFY(vault.model().aiReview().acceptAIReview());

        const QString written = u"甲乙丙。新的一句。\n\n下一段开头。"_s;
        QCOMPARE(editor.currentEditorPlainText(), written);
        QVERIFY(QTest::qWaitFor([&] { return pageText(view) == written; }, kPageWait));
        QVERIFY(QTest::qWaitFor(
            [&] {
                return evaluate(*view.webView(), u"window.getSelection().toString()"_s).toString() == u"新的一句。"_s;
            },
            kPageWait));
        // The start stays at 4 and the length is that of the new sentence: five characters with
        // its full stop, not the seven that were replaced.
        QCOMPARE(editor.editorSessionState().selectionLocation, 4);
        QCOMPARE(editor.editorSessionState().selectionLength, 5);
    }

    // A list longer than a part reaches the page whole, its first part and
    // its last; parts staged for a list that never came are not offered
    // with the next.
    void aListInPartsIsOfferedWhole()
    {
        VaultFixture vault;
        QVERIFY(vault.openDocument(u"正文/第1章.md"_s, QString()));
        SourceTextEditorView view(vault.model());
        QVERIFY(showPage(view, QString()));
        // Keyword and inserted text follow one pattern, so the entries differ only by title and
        // the menu's labels can be compared with the titles.
        const auto entry = [](const QString &title) {
            ProjectReferenceCompletion completion;
            completion.keyword = u"char"_s;
            completion.target = title;
            completion.title = title;
            completion.insertText = u"@char: "_s + title;
            return completion;
        };
        // The labels the "@" menu offers for `query`, once they are `expected`.
        const auto offers = [&](const QString &query, const QStringList &expected) {
            // Empties the page first, so each query starts from the same state and no earlier text
            // stands before the "@".
            QTest::keyClick(typingTarget(view), Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(typingTarget(view), Qt::Key_Delete);
            // "@" needs a shifted key, which the test's key events do not give the page.
            QInputMethodEvent at;
            at.setCommitString(u"@"_s);
            QApplication::sendEvent(typingTarget(view), &at);
            QTest::keyClicks(typingTarget(view), query);
            QStringList labels;
            // Waits for exactly the expected labels, so an extra entry fails as much as a missing
            // one. The last labels seen are kept outside the wait for the warning below.
            const bool shown = QTest::qWaitFor(
                [&] {
                    labels = evaluate(*view.webView(), u"Array.from(document.querySelectorAll('.cm-completionLabel'))"
                                                       u".map(e => e.textContent).join('|')"_s)
                                 .toString()
                                 .split(u'|', Qt::SkipEmptyParts);
                    return labels == expected;
                },
                kPageWait);
            if (!shown)
                qWarning() << query << "offers" << labels;
            return shown;
        };
        QList<ProjectReferenceCompletion> list;
        // Two full parts and five entries more, which makes three parts. The last title is "p"
        // followed by the size of the list less one.
        for (qsizetype i = 0; i < 2 * kReferenceCompletionsPartEntries + 5; ++i)
            list.append(entry(u"p%1"_s.arg(i)));
        const auto payload =
            std::make_shared<const ReferenceCompletionsPayload>(referenceCompletionsPayload(list, {}, 0));
        QCOMPARE(payload->wholeList.size(), 3);
        view.setReferenceCompletions(payload);
        // The first title travels in the first part and the last one in the third, so finding both
        // shows that the beginning and the end arrived.
        QVERIFY(offers(u"p0"_s, {u"p0"_s}));
        QVERIFY(offers(u"p%1"_s.arg(list.size() - 1), {u"p%1"_s.arg(list.size() - 1)}));

        // Leaves a part behind in the page without the list it belongs to. The next list is short
        // and must replace it instead of being joined to it.
        evaluate(*view.webView(), u"window.norvelleStageReferenceCompletions([{\"title\": \"stray\"}], true); true"_s);
        view.setReferenceCompletions(std::make_shared<const ReferenceCompletionsPayload>(
            referenceCompletionsPayload({entry(u"n1"_s)}, {}, 4)));
        // An empty query does not narrow the menu down, so the stray entry would have to show here
        // if it had been kept.
        QVERIFY(offers(QString(), {u"n1"_s}));
    }

    void missingScriptLeavesTheDocumentAlone()
    {
        VaultFixture vault;
        QVERIFY(vault.openDocument(u"正文/第1章.md"_s, u"原文"_s));
        // Without a script the view still loads a page, but one that only shows a message. The
        // bridge never becomes ready, so nothing can be written to the chapter from there.
        SourceTextEditorView view(vault.model(), std::nullopt);
        // The spy is set up before the view is shown, so the end of loading cannot pass unnoticed.
        QSignalSpy loaded(view.webView(), &QWebEngineView::loadFinished);
        view.show();
        QVERIFY(loaded.wait(kPageWait));
        QCOMPARE(evaluate(*view.webView(), u"document.body.textContent"_s).toString(), u"写作编辑器资源加载失败。"_s);
        QVERIFY(!view.bridge().isReady());
        QCOMPARE(vault.editor().currentEditorPlainText(), u"原文"_s);
        QVERIFY(!vault.editor().isDirty());
    }
};

QTEST_MAIN(TestSourceTextEditorView)
#include "tst_source_text_editor_view.moc"
