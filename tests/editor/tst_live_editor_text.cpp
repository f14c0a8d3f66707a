/*
 * Follows text from the keystroke to the published state. Patches change liveEditorText at once,
 * and editorText takes it over only after a pause or a flush. Around that path the tests check
 * which patches are refused, how a document becomes clean again, which labels and captions each
 * renderer gives, and how the managed template block and the rich-text bridge relate to the text
 * being edited.
 */
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

#include "app/Clock.h"
#include "app/ShellTopic.h"
#include "editor/EditorTopic.h"
#include "support/VaultFixture.h"
#include "typst/TypstTemplate.h"
#include "typst/TypstTopic.h"

using namespace Qt::StringLiterals;

namespace {

// How often editorText was written since the spy started.
int editorTextWrites(const QSignalSpy &spy, const EditorTopic &editor)
{
    // The signal's first argument is the address of the published field that was written;
    // comparing it with editorText's own address leaves out the topic's other fields.
    int writes = 0;
    for (const QList<QVariant> &signal : spy)
        writes += signal.first().value<const PublishedBase *>() == &editor.editorText ? 1 : 0;
    return writes;
}

} // namespace

class TestLiveEditorText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Ten edits 0.1 s apart: editorText is written once, 0.22 s after the last.
    void editsPublishOnceAfterThePause()
    {
        // The clock's function captures this variable by reference, so advancing it moves the
        // application's time. It is declared before the override so that it outlives it.
        QDateTime now(QDate(2025, 3, 1), QTime(8, 0));
        Clock::Override clock([&now] { return now; });
        VaultFixture vault;
        QVERIFY(vault.openDocument(u"a.md"_s, QString()));
        EditorTopic &editor = vault.editor();
        QSignalSpy changes(&editor, &Topic::changed);
        for (int i = 0; i < 10; ++i) {
            // Appends one character at the end. The last argument is the length expected after the
            // patch, hence i + 1.
            QVERIFY(editor.applyLiveEditorPatch(i, i, u"字"_s, i + 1));
            now = now.addMSecs(100);
        }
        QCOMPARE(editor.liveEditorText, QString(10, u'字'));
        QCOMPARE(editor.liveEditorTextUTF16Count, 10);
        // The typed text is complete in liveEditorText while the published text is still the empty
        // one from opening.
        QVERIFY(editor.editorText().isEmpty());

        // The last edit was at +0.9 s; at +1.1 s (0.2 s later) nothing is published yet.
        now = now.addMSecs(100);
        // Waits 400 ms of real time, longer than the pause itself. Nothing may be published even
        // so, because the pause is measured on the overridden clock, which stands still.
        QVERIFY(!QTest::qWaitFor([&] { return editorTextWrites(changes, editor) > 0; }, 400));
        // Now at +1.12 s, exactly 0.22 s after the last edit.
        now = now.addMSecs(20);
        QTRY_COMPARE(editorTextWrites(changes, editor), 1);
        QCOMPARE(editor.editorText(), QString(10, u'字'));
        QCOMPARE(editor.editorTextCharacterCount, 10);
        QVERIFY(editor.editorTextSnapshotPublishTask.isNull());
        // Keeps waiting after the first write, since a task left over from one of the earlier
        // edits would publish a second time.
        QVERIFY(!QTest::qWaitFor([&] { return editorTextWrites(changes, editor) > 1; }, 300));
    }

    void flushPublishesAtOnceAndCancelsThePending()
    {
        VaultFixture vault;
        QVERIFY(vault.openDocument(u"a.md"_s, u"甲"_s));
        EditorTopic &editor = vault.editor();
        // The expected length is left out here, so only the range is checked.
        QVERIFY(editor.applyLiveEditorPatch(1, 1, u"乙"_s));
        QCOMPARE(editor.editorText(), u"甲"_s);
        QSignalSpy changes(&editor, &Topic::changed);
        editor.flushLiveEditorText();
        QCOMPARE(editor.editorText(), u"甲乙"_s);
        QCOMPARE(editorTextWrites(changes, editor), 1);
        // Nothing new: a second flush writes nothing, nor does the cancelled task.
        editor.flushLiveEditorText();
        // Waits longer than the pause, so the task scheduled by the patch would have run by now if
        // the flush had not cancelled it.
        QVERIFY(!QTest::qWaitFor([&] { return editorTextWrites(changes, editor) > 1; }, 400));
    }

    void patchesThatDoNotFitAreRefused_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("insert");
        QTest::addColumn<int>("textLength"); // -1: none given
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("live");
        // The document has four characters, so inserting one gives the announced length of 5.
        QTest::newRow("insert in the middle") << 1 << 1 << u"乙"_s << 5 << true << u"甲乙丙丁戊"_s;
        QTest::newRow("replace at the end") << 3 << 4 << u"末"_s << -1 << true << u"甲丙丁末"_s;
        QTest::newRow("delete all") << 0 << 4 << QString() << 0 << true << QString();
        QTest::newRow("to before from") << 5 << 3 << u"乙"_s << -1 << false << u"甲丙丁戊"_s;
        QTest::newRow("negative from") << -1 << 0 << u"乙"_s << -1 << false << u"甲丙丁戊"_s;
        // Offsets run from 0 to 4 in this text; 4 is valid as the end, 5 is not.
        QTest::newRow("past the end") << 4 << 5 << u"乙"_s << -1 << false << u"甲丙丁戊"_s;
        // The range is fine, but the result would have 5 characters and not the announced 4. Such
        // a mismatch means that the sender's text and this one have drifted apart, so the patch is
        // refused.
        QTest::newRow("length does not match") << 1 << 1 << u"乙"_s << 4 << false << u"甲丙丁戊"_s;
    }

    // "𠀋" (U+2000B) is two UTF-16 units at 1 and 2: a range may end on either
    // side of it, never between its halves.
    void patchesThatSplitACharacterAreRefused_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("live");
        QTest::newRow("insert inside the pair") << 2 << 2 << false << u"甲𠀋丙"_s;
        QTest::newRow("from inside the pair") << 2 << 3 << false << u"甲𠀋丙"_s;
        QTest::newRow("to inside the pair") << 0 << 2 << false << u"甲𠀋丙"_s;
        // Offsets 1 to 3 cover both halves, so the character is replaced as a whole.
        QTest::newRow("the whole pair") << 1 << 3 << true << u"甲乙丙"_s;
        QTest::newRow("before the pair") << 1 << 1 << true << u"甲乙𠀋丙"_s;
    }

    void patchesThatSplitACharacterAreRefused()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(bool, accepted);
        QFETCH(QString, live);
        VaultFixture vault;
        QVERIFY(vault.openDocument(u"a.md"_s, u"甲𠀋丙"_s));
        EditorTopic &editor = vault.editor();
        // No length is given, so a refusal can only come from the range itself.
        QCOMPARE(editor.applyLiveEditorPatch(from, to, u"乙"_s), accepted);
        QCOMPARE(editor.liveEditorText, live);
        QCOMPARE(editor.isDirty(), accepted);
    }

    void patchesThatDoNotFitAreRefused()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QString, insert);
        QFETCH(int, textLength);
        QFETCH(bool, accepted);
        QFETCH(QString, live);
        VaultFixture vault;
        QVERIFY(vault.openDocument(u"a.md"_s, u"甲丙丁戊"_s));
        EditorTopic &editor = vault.editor();
        QCOMPARE(editor.applyLiveEditorPatch(from, to, insert,
                                             textLength < 0 ? std::nullopt : std::optional<int>(textLength)),
                 accepted);
        QCOMPARE(editor.liveEditorText, live);
        // Checked for refused patches too: the count is kept separately from the text and must not
        // move when the text does not.
        QCOMPARE(editor.liveEditorTextUTF16Count, int(live.size()));
        QCOMPARE(editor.isDirty(), accepted);
        // A refused patch must leave no trace, so the status still reads as it did after opening.
        QCOMPARE(vault.model().shell().statusText(), accepted ? u"未保存"_s : u"已打开"_s);
        QCOMPARE(editor.richTextStatus(), accepted ? u"Markdown 写作已修改"_s : u"Markdown 写作"_s);
    }

    // Typing a character and deleting it again leaves a clean document.
    void typingBackToTheSavedTextIsClean()
    {
        VaultFixture vault;
        QVERIFY(vault.openDocument(u"a.md"_s, u"甲"_s));
        EditorTopic &editor = vault.editor();
        QVERIFY(editor.applyLiveEditorPatch(1, 1, u"乙"_s));
        QVERIFY(editor.isDirty());
        // Writes the draft directly instead of waiting for the autosave, so that there is a file
        // for the return to the saved text to remove.
        editor.writeAutosaveDraft(editor.selectedURL());
        const QString draft = editor.autosaveDraftURL(editor.selectedURL());
        QVERIFY(QFileInfo::exists(draft));

        // Removes the range 1 to 2, the character just typed. The document is clean because its
        // text equals the saved one again, not because nothing was edited.
        QVERIFY(editor.applyLiveEditorPatch(1, 2, QString()));
        QVERIFY(!editor.isDirty());
        QVERIFY(!editor.richContentChangedSinceSave);
        QCOMPARE(vault.model().shell().statusText(), u"已同步"_s);
        QCOMPARE(editor.currentFileDiskStatus(), u"磁盘版本已同步"_s);
        QCOMPARE(editor.richTextStatus(), u"Markdown 写作"_s);
        QVERIFY(!QFileInfo::exists(draft));
        // A pending autosave would write the draft again right after its removal.
        QVERIFY(editor.autosaveTask.isNull());
    }

    void renderersAndModeLabels_data()
    {
        QTest::addColumn<QString>("name"); // empty: no document
        QTest::addColumn<EditorPreviewRenderer>("override");
        QTest::addColumn<int>("renderer"); // -1 none, else the enum value
        QTest::addColumn<QString>("documentMode");
        QTest::addColumn<QString>("previewMode");
        QTest::addColumn<QString>("caption");
        using R = EditorPreviewRenderer;
        // An int column with -1 for "none" stands in for the optional renderer.
        const int none = -1;
        const int markdown = int(R::markdown);
        const int typst = int(R::typst);
        QTest::newRow("no document, automatic")
            << QString() << R::automatic << none << u"旧文件兼容"_s << u"旧文件兼容"_s << u"旧文件兼容"_s;
        // An override applies even without a document: the renderer and the preview label follow
        // it, while the document label does not.
        QTest::newRow("no document, markdown") << QString() << R::markdown << markdown << u"旧文件兼容"_s
                                               << u"高级：Markdown 预览 · 不改后缀"_s << u"高级 Markdown 预览"_s;
        QTest::newRow("text, automatic") << u"a.txt"_s << R::automatic << none << u"旧文件兼容"_s << u"旧文件兼容"_s
                                         << u"旧文件兼容"_s;
        QTest::newRow("text, typst") << u"a.txt"_s << R::typst << typst << u"旧文件兼容"_s
                                     << u"文本转书籍预览 · 不改后缀"_s << u"高级书籍预览"_s;
        QTest::newRow("markdown, automatic")
            << u"a.md"_s << R::automatic << markdown << u"Markdown 写作"_s << u"Markdown 预览"_s << u"Markdown 写作"_s;
        QTest::newRow("markdown, markdown")
            << u"a.md"_s << R::markdown << markdown << u"Markdown 写作"_s << u"Markdown 预览"_s << u"Markdown 写作"_s;
        // Forcing a renderer other than the file's own changes the preview label and the caption.
        // The document label keeps naming what the file is.
        QTest::newRow("markdown, typst") << u"a.md"_s << R::typst << typst << u"Markdown 写作"_s
                                         << u"Markdown 转书籍预览 · 不改后缀"_s << u"高级书籍预览"_s;
        QTest::newRow("typst, automatic")
            << u"a.typ"_s << R::automatic << typst << u"Typst 主文档"_s << u"Typst 主文档预览"_s << u"Typst 主文档"_s;
        QTest::newRow("typst, markdown") << u"a.typ"_s << R::markdown << markdown << u"Typst 主文档"_s
                                         << u"高级：Markdown 预览 · 不改后缀"_s << u"高级 Markdown 预览"_s;
        QTest::newRow("typst, typst") << u"a.typ"_s << R::typst << typst << u"Typst 主文档"_s << u"书籍预览"_s
                                      << u"Typst 主文档"_s;
    }

    void renderersAndModeLabels()
    {
        QFETCH(QString, name);
        QFETCH(EditorPreviewRenderer, override);
        QFETCH(int, renderer);
        QFETCH(QString, documentMode);
        QFETCH(QString, previewMode);
        QFETCH(QString, caption);
        VaultFixture vault;
        EditorTopic &editor = vault.editor();
        if (!name.isEmpty())
            QVERIFY(vault.openDocument(name, u"= 正文"_s));
        editor.editorPreviewRendererOverride = override;
        const auto effective = editor.effectivePreviewRenderer();
        QCOMPARE(effective ? int(*effective) : -1, renderer);
        QCOMPARE(editor.isPlainFileWithAutomaticRenderer(), renderer == -1);
        QCOMPARE(editor.documentModeLabel(), documentMode);
        QCOMPARE(editor.previewModeLabel(), previewMode);
        editor.refreshEditorModeStatus();
        QCOMPARE(editor.richTextStatus(), caption);
        // The flag is set directly, so the caption is compared only after another refresh.
        editor.isDirty = true;
        editor.refreshEditorModeStatus();
        // Two forms of the modified caption exist: without a renderer the word is joined to the
        // label, with one it follows a separator.
        QCOMPARE(editor.richTextStatus(), renderer == -1 ? u"旧文件兼容已修改"_s : caption + u" · 未保存"_s);
    }

    void managedChapterDraftLabelsAndSource()
    {
        VaultFixture vault;
        // The block is taken from the application's current template, so the file on disk begins
        // with exactly what is recognised as managed; this makes the document a chapter draft and
        // not a main Typst document.
        const QString block = normalizedManagedTemplate(vault.model().typst().typstTemplateCode());
        vault.writeText(u"第1章.typ"_s, block + u"\n\n= 第1章"_s);
        EditorTopic &editor = vault.editor();
        QVERIFY(editor.openFile(vault.path(u"第1章.typ"_s)));
        QCOMPARE(editor.documentModeLabel(), u"章节稿"_s);
        QCOMPARE(editor.previewModeLabel(), u"书籍预览"_s);
        // An empty body: the template block and an empty line.
        QVERIFY(editor.applyLiveEditorPatch(0, int(editor.liveEditorText.size()), QString(), 0));
        // The live text holds only the body, so deleting all of it cannot touch the template. The
        // full source is put together again from the block, an empty line and the now empty body.
        QCOMPARE(editor.currentEditorSourceText(), block + u"\n\n"_s);
        QCOMPARE(editor.richTextStatus(), u"章节稿已修改"_s);
    }

    void richTextBridgeFollowsTheEditorText()
    {
        VaultFixture vault;
        QVERIFY(vault.openDocument(u"a.txt"_s, u"甲"_s));
        EditorTopic &editor = vault.editor();
        const int revision = editor.richTextDocumentRevision();
        // The bridge already matches the text from opening, so syncing does not raise the
        // revision.
        editor.syncRichTextBridgeFromEditorText();
        QCOMPARE(editor.richTextDocumentRevision(), revision);
        // Written straight to the published field, so the bridge learns of it only through the
        // sync call that follows.
        editor.editorText = u"甲乙"_s;
        editor.syncRichTextBridgeFromEditorText();
        QCOMPARE(editor.richTextDocumentRevision(), revision + 1);
        QCOMPARE(editor.richTextBridge.plainText(), u"甲乙"_s);
        // With a preview renderer the rich-text editor is not in use.
        editor.editorPreviewRendererOverride = EditorPreviewRenderer::markdown;
        editor.editorText = u"丙"_s;
        editor.syncRichTextBridgeFromEditorText();
        // The text did change, yet the revision stays: with a renderer in effect the sync leaves
        // the bridge alone.
        QCOMPARE(editor.richTextDocumentRevision(), revision + 1);
    }
};

// Creates a GUI application object, where QTEST_GUILESS_MAIN would create only a core one.
QTEST_MAIN(TestLiveEditorText)
#include "tst_live_editor_text.moc"
