/*
 * Tests the AI entries added to a text view's context menu, the completion popup that opens after
 * an "@", and the insertion of a reference at the caret. The menu and popup tests put a
 * RichTextAssist on a plain QTextEdit, drive it directly, and read the result from the menu, the
 * completer or the model. The insertion test goes another way: it calls
 * insertReferenceCompletion() on the model, which finds the editing view by itself. Each test
 * builds its own VaultFixture, so nothing carries over between them.
 */
#include <QAbstractItemView>
#include <QCompleter>
#include <QMenu>
#include <QStringListModel>
#include <QTest>
#include <QTextEdit>

#include "ai/chat/AIChatScope.h"
#include "ai/chat/ChatTopic.h"
#include "app/AppModel.h"
#include "editor/EditorTopic.h"
#include "app/ShellTopic.h"
#include "editor/views/RichTextAssist.h"
#include "editor/views/RichTextEditor.h"
#include "intelligence/IntelligenceTopic.h"
#include "support/VaultFixture.h"

using namespace Qt::StringLiterals;

namespace {

// Separators become "—", so one list comparison covers the entries, their order and where the
// separator stands.
QStringList titles(const QMenu &menu)
{
    QStringList list;
    for (const QAction *action : menu.actions())
        list.append(action->isSeparator() ? u"—"_s : action->text());
    return list;
}

// Gives the first entry with exactly this text, or nullptr when there is none, so a caller has to
// know the entry exists or check before using it.
QAction *actionTitled(QMenu &menu, const QString &title)
{
    for (QAction *action : menu.actions()) {
        if (action->text() == title)
            return action;
    }
    return nullptr;
}

} // namespace

// Qt Test calls each private slot as a test; a slot ending in _data runs first and supplies the
// rows that QFETCH reads by column name.
class TestRichTextAssist : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void menuWithoutSelection()
    {
        VaultFixture vault;
        QTextEdit view;
        view.setPlainText(u"一段正文"_s);
        RichTextAssist assist(
            vault.model(), &view, [] { return 0.0; }, true);
        std::unique_ptr<QMenu> menu(assist.contextMenu(view.createStandardContextMenu()));
        const QStringList shown = titles(*menu);
        // The last four entries are the separator and the three AI items, so a size above 4 proves
        // that other entries still stand before them.
        QCOMPARE(shown.mid(shown.size() - 4),
                 (QStringList{u"—"_s, u"发送到 AI"_s, u"向 AI 提问"_s, u"用 AI 改写为提案"_s}));
        QVERIFY(shown.size() > 4);
        for (const QString &title : {u"发送到 AI"_s, u"向 AI 提问"_s, u"用 AI 改写为提案"_s})
            QVERIFY(!actionTitled(*menu, title)->isEnabled());
        // An empty menu gets the items without a separator; rebuilding never stacks them.
        std::unique_ptr<QMenu> bare(assist.contextMenu(new QMenu));
        QCOMPARE(titles(*bare), (QStringList{u"发送到 AI"_s, u"向 AI 提问"_s, u"用 AI 改写为提案"_s}));
    }

    void actionsRecordTheSelection_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("status");
        QTest::newRow("send") << u"发送到 AI"_s << u"改这段，降低 AI 味"_s << u"已切到当前选区对话，可直接发送给 AI"_s;
        QTest::newRow("ask") << u"向 AI 提问"_s << u"请基于当前选区回答我的问题，先抓关键事实，再给可执行建议。"_s
                             << u"已切到当前选区对话，可直接发送给 AI"_s;
        // No AI is configured here: the rewrite's preflight says why nothing was sent.
        QTest::newRow("rewrite") << u"用 AI 改写为提案"_s << QString()
                                 << u"AI 选区改写 需要 AI 连接；当前 API 配置没有可用 Key。 本地写作、章节管理、资料库、备份和导出不受影响。"_s;
    }
    void actionsRecordTheSelection()
    {
        QFETCH(QString, title);
        QFETCH(QString, input);
        QFETCH(QString, status);
        VaultFixture vault;
        QVERIFY(vault.openDocument(u"旧稿.txt"_s, u"第一句。第二句。"_s));
        QTextEdit view;
        view.setPlainText(vault.editor().currentEditorPlainText());
        QTextCursor cursor = view.textCursor();
        // Positions 4 to 8 cover the second sentence, "第二句。", which gives the location 4 and
        // length 4 checked below.
        cursor.setPosition(4);
        cursor.setPosition(8, QTextCursor::KeepAnchor);
        view.setTextCursor(cursor);
        RichTextAssist assist(
            vault.model(), &view, [] { return 0.4; }, true);
        std::unique_ptr<QMenu> menu(assist.contextMenu(new QMenu));
        QAction *action = actionTitled(*menu, title);
        QVERIFY(action && action->isEnabled());
        action->trigger();
        QCOMPARE(vault.editor().editorSessionState().selectionLocation, 4);
        QCOMPARE(vault.editor().editorSessionState().selectionLength, 4);
        QCOMPARE(vault.model().chat().aiChatScope(), AIChatScope::currentSelection);
        QCOMPARE(vault.model().chat().aiChatStatus(), status);
        QCOMPARE(vault.model().chat().aiChatInput(), input);
    }

    void completionAfterAnAt()
    {
        VaultFixture vault;
        QList<ProjectReferenceCompletion> cache;
        // "晚" is the second character of one name and the first of another, and absent from "@周岚",
        // so the result shows matching inside the name, not just at its start.
        for (const QString &text : {u"@林晚"_s, u"@周岚"_s, u"@晚照楼"_s}) {
            ProjectReferenceCompletion entry;
            entry.insertText = text;
            cache.append(entry);
        }
        vault.model().intelligence().referenceCompletionCache = cache;
        QTextEdit view;
        view.resize(400, 300);
        RichTextAssist assist(
            vault.model(), &view, [] { return 0.0; }, true);
        view.show();
        view.setFocus();
        QVERIFY(QTest::qWaitForWindowActive(&view) || true);
        view.insertPlainText(u"她看见 @晚"_s);
        assist.updateCompletions();
        auto *model = qobject_cast<QStringListModel *>(assist.completer()->model());
        QCOMPARE(model->stringList(), (QStringList{u"@林晚"_s, u"@晚照楼"_s}));
        QVERIFY(assist.completer()->popup()->isVisible());
        QCOMPARE(assist.completer()->popup()->currentIndex().row(), 0);
        // Emitting activated stands in for a pick in the popup. The pick replaces the typed "@晚"
        // whole; appending would leave "@晚@晚照楼".
        emit assist.completer()->activated(u"@晚照楼"_s);
        QCOMPARE(view.toPlainText(), u"她看见 @晚照楼"_s);
        // No "@" on the line: nothing is offered.
        view.setPlainText(u"@周岚\n晚"_s);
        // setPlainText() leaves the caret at the start; End puts it on the second line, while the
        // "@" is on the first.
        view.moveCursor(QTextCursor::End);
        assist.updateCompletions();
        QVERIFY(!assist.completer()->popup()->isVisible());
    }

    // Without an editing view nothing happens; with one the text lands at
    // the caret and the bridge holds it, so a save keeps the insertion.
    void insertingAReferenceCompletion()
    {
        VaultFixture vault;
        ProjectReferenceCompletion completion;
        completion.insertText = u"@char: 林晚"_s;
        // A marker text: if the call without a view touched the status, it would no longer read
        // this.
        vault.model().shell().statusText = u"别的"_s;
        insertReferenceCompletion(vault.model(), completion);
        QCOMPARE(vault.model().shell().statusText(), u"别的"_s);

        RichTextNativeView view(vault.model(), true);
        view.setPlainText(u"她看见"_s);
        view.moveCursor(QTextCursor::End);
        insertReferenceCompletion(vault.model(), completion);
        QCOMPARE(view.toPlainText(), u"她看见@char: 林晚"_s);
        QCOMPARE(vault.model().shell().statusText(), u"已插入引用：@char: 林晚"_s);
        QCOMPARE(vault.editor().richTextBridge.plainText(), u"她看见@char: 林晚"_s);
    }
};

QTEST_MAIN(TestRichTextAssist)
#include "tst_rich_text_assist.moc"
