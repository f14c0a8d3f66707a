/*
 * Drives the Markdown preview pane on its own: loading a very long text, its icons and refresh
 * button, and the messages its page sends to hand a selection to the AI chat. Messages are passed
 * straight to handleMessage(), so those tests need no loaded page, and their effect is read from
 * the chat and editor topics. In each test the vault is declared before the pane, so it outlives
 * the pane that uses its model.
 */
#include <QJsonObject>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "ai/chat/ChatTopic.h"
#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "editor/EditorTopic.h"
#include "editor/MarkdownPreviewRenderer.h"
#include "editor/views/MarkdownPreviewPane.h"
#include "platform/widgets/SafeWebView.h"
#include "support/VaultFixture.h"
#include "ui/ViewSymbolsTestSupport.h"

using namespace Qt::StringLiterals;

namespace {

// Turns the asynchronous script call into a blocking one by running the event loop until the
// callback has stored its value.
QVariant evaluate(SafeWebView &view, const QString &script)
{
    QVariant answer;
    bool answered = false;
    view.runScript(script, [&](const QVariant &value) {
        answer = value;
        answered = true;
    });
    // On a timeout the caller gets a text that is no number, so toInt() makes it 0 and a paragraph
    // count fails instead of passing by chance.
    if (!QTest::qWaitFor([&] { return answered; }, 30000))
        return u"<no answer>"_s;
    return answer;
}

} // namespace

class TestMarkdownPreviewPane : public QObject
{
    Q_OBJECT

public:
    static void initMain()
    {
        SafeWebView::registerScheme();
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    }

private Q_SLOTS:
    void longChineseDocumentLoads()
    {
        VaultFixture vault;
        MarkdownPreviewPane pane(vault.model());
        pane.resize(800, 600);
        QString text;
        // One paragraph is 34 characters with its two line breaks, so the loop stops after 14,706
        // of them, at 500,004 characters.
        while (text.size() < 500'000)
            text += u"雨水冲刷着街道，主角在小巷中狂奔。他回头看了一眼，身后空无一人。\n\n"_s;
        pane.setText(text);
        // The spy is set up before show(), so that it misses no load the showing sets off.
        QSignalSpy loaded(pane.webView(), &QWebEngineView::loadFinished);
        pane.show();
        // Waits for HTML at least as long as the text, so an earlier, smaller page is not taken
        // for the document.
        QVERIFY(QTest::qWaitFor([&] { return pane.loadedHTML().size() > 500'000; }, 30000));
        QVERIFY(QTest::qWaitFor([&] { return !loaded.isEmpty() && loaded.last().first().toBool(); }, 60000));
        const int paragraphs = evaluate(*pane.webView(), u"document.querySelectorAll('p').length"_s).toInt();
        // Each paragraph ends in a blank line, the last one included, so the number of line break
        // pairs equals the number of p elements. A text cut short on its way to the page would
        // give fewer.
        QCOMPARE(paragraphs, int(text.count(u"\n\n"_s)));
    }

    void symbolsComeFromTheBundledSet()
    {
        VaultFixture vault;
        MarkdownPreviewPane pane(vault.model());
        QCOMPARE(sortedSymbols(pane), (QStringList{u"arrow.clockwise"_s, u"eye"_s}));
        QCOMPARE(symbolsMissingTheirIcon(pane), QStringList());
    }

    void refreshButtonOnlyInManualMode()
    {
        VaultFixture vault;
        MarkdownPreviewPane pane(vault.model());
        // The pane is never shown here, so isVisible() would be false in any case; isHidden()
        // tells whether the button itself was hidden.
        QVERIFY(pane.refreshButton()->isHidden());
        pane.setMode(MarkdownPreviewMode::manual);
        QVERIFY(!pane.refreshButton()->isHidden());
        // The mode is still manual at this point, so the button needs both the manual mode and
        // this flag.
        pane.setShowsManualRefresh(false);
        QVERIFY(pane.refreshButton()->isHidden());
    }

    void selectionMessages_data()
    {
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("chatStatus");
        QTest::addColumn<AIChatScope>("scope");
        QTest::newRow("found once") << u"他回头看了一眼"_s << u"已切到当前选区对话，可直接发送给 AI"_s
                                    << AIChatScope::currentSelection;
        // 主角 stands at positions 0 and 6 of the text. With two matches the pane must not pick one,
        // so the scope stays on the chapter.
        QTest::newRow("found twice") << u"主角"_s << u"预览选区在正文中出现多处；请扩大选区到唯一段落后再发送给 AI"_s
                                     << AIChatScope::currentChapter;
        QTest::newRow("not in the text") << u"不存在的句子"_s
                                         << u"预览选区无法安全定位到原文；请切到编辑模式重新选择，或缩短选区后再试"_s
                                         << AIChatScope::currentChapter;
    }
    void selectionMessages()
    {
        QFETCH(QString, selected);
        QFETCH(QString, chatStatus);
        QFETCH(AIChatScope, scope);
        VaultFixture vault;
        QVERIFY(vault.openDocument(u"正文/第1章.md"_s, u"主角跑。\n\n主角他回头看了一眼。"_s));
        MarkdownPreviewPane pane(vault.model());
        pane.handleMessage(u"markdownPreview"_s,
                           QJsonObject{{u"type"_s, u"sendSelectionToAIChat"_s}, {u"selectedText"_s, selected}});
        // The chat status may change after handleMessage() has returned, hence the wait before the
        // scope is read.
        QVERIFY(QTest::qWaitFor([&] { return vault.model().chat().aiChatStatus() == chatStatus; }, 2000));
        QCOMPARE(vault.model().chat().aiChatScope(), scope);
        if (scope == AIChatScope::currentSelection) {
            // Positions count from 0 and include the two line breaks: 主角跑。 takes 0 to 3, the
            // breaks 4 and 5, 主角 6 and 7, so the sentence starts at 8 and is 7 characters long.
            QCOMPARE(vault.editor().editorSessionState().selectionLocation, 8);
            QCOMPARE(vault.editor().editorSessionState().selectionLength, 7);
        }
    }

    void malformedMessagesAreIgnored_data()
    {
        QTest::addColumn<QString>("handler");
        QTest::addColumn<QJsonObject>("body");
        // Each row spoils one part of a good message: the handler name, the type, or the kind of
        // value. The document's text is x, so in the first two rows the selection itself could be
        // found.
        QTest::newRow("other handler") << u"markdownEditor"_s
                                       << QJsonObject{{u"type"_s, u"sendSelectionToAIChat"_s},
                                                      {u"selectedText"_s, u"x"_s}};
        QTest::newRow("unknown type") << u"markdownPreview"_s
                                      << QJsonObject{{u"type"_s, u"deleteAll"_s}, {u"selectedText"_s, u"x"_s}};
        QTest::newRow("text not a string")
            << u"markdownPreview"_s << QJsonObject{{u"type"_s, u"sendSelectionToAIChat"_s}, {u"selectedText"_s, 3}};
    }
    void malformedMessagesAreIgnored()
    {
        QFETCH(QString, handler);
        QFETCH(QJsonObject, body);
        VaultFixture vault;
        QVERIFY(vault.openDocument(u"正文/第1章.md"_s, u"x"_s));
        MarkdownPreviewPane pane(vault.model());
        const QString before = vault.model().chat().aiChatStatus();
        pane.handleMessage(handler, body);
        // There is no event to wait for when nothing should happen, so a short pause gives a late
        // status change time to show up.
        QTest::qWait(50);
        QCOMPARE(vault.model().chat().aiChatStatus(), before);
    }
};

QTEST_MAIN(TestMarkdownPreviewPane)
#include "tst_markdown_preview_pane.moc"
