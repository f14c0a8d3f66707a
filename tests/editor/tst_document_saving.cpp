/*
 * Drives the editor's save, save-as and new-document commands against real files in temporary
 * folders, then compares the bytes on disk with the editor's state and the shell's status text.
 * Where a test has several cases, a function ending in `_data` supplies the rows and the function
 * of the same name runs once for each. A case opens or plants a document, edits it, queues the
 * answers that prompts will need, runs the command and checks disk and memory together. Answers
 * must be queued before the command, because the prompt is consulted while it runs.
 */
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "BuildPaths.h"
#include "app/ShellTopic.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "platform/rtf/RichTextFiles.h"
#include "support/ScratchFileSystem.h"
#include "support/VaultFixture.h"
#include "typst/TypstTopic.h"
#include "vault/PreferencesTopic.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// The picture is a run with empty text that carries only an attachment, appended to the caption's
// paragraph. In plain text it still lands on a line of its own, so `第一行改` gives
// `第一行改\n配图如下\n[图片：moon.png]\n`.
RichText::AttributedText textWithPicture(const QString &first)
{
    RichText::AttributedText text = RichText::AttributedText::fromPlainText(first + u"\n配图如下"_s);
    text.paragraphs.last().runs.append(
        RichText::Run{QString(),
                      {},
                      RichText::Attachment{u"moon.png"_s,
                                           readTestFile(QStringLiteral(NORVELLE_FIXTURES_DIR "/rtf/moon.png")), 0, 0}});
    return text;
}

} // namespace

// Qt Test runs the private slots as tests, except that a slot ending in `_data` only fills the
// table for its partner. The two names must stay in step when one is renamed, or the test runs
// without its rows.
class TestDocumentSaving : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void saveAndItsSideEffects_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("status");
        // The longer status and the refreshed tree go together: the chapter under `01_正文卷` expects
        // both, the setting document expects neither.
        QTest::addColumn<bool>("treeRefreshed");
        QTest::newRow("chapter in the manuscript folder")
            << u"01_正文卷/第1章_开端.md"_s << u"已保存；章节统计和导出预览后台刷新中"_s << true;
        QTest::newRow("setting document") << u"00_大纲与设定/Synopsis.md"_s << u"已保存"_s << false;
    }

    void saveAndItsSideEffects()
    {
        QFETCH(QString, name);
        QFETCH(QString, status);
        QFETCH(bool, treeRefreshed);
        // A pinned clock makes the last-saved text comparable: 09:05:42 must show as `2025-01-31
        // 09:05`, with the seconds dropped.
        Clock::Override clock(QDateTime(QDate(2025, 1, 31), QTime(9, 5, 42)));
        VaultFixture vault;
        vault.writeText(name, u"旧文"_s);
        EditorTopic &editor = vault.editor();
        QVERIFY(editor.openFile(vault.path(name)));
        editor.editorSourceTextDidChange(u"新文"_s);
        // Writing the draft directly, without waiting for autosave, gives the save something to
        // delete. Otherwise the later check that no draft exists would pass without proving
        // anything.
        editor.writeAutosaveDraft(editor.selectedURL());
        QVERIFY(QFileInfo::exists(editor.autosaveDraftURL(editor.selectedURL())));
        // This chapter reaches the disk without the tree being told, so it serves as a probe: the
        // tree holds it afterwards only if the save caused a refresh.
        vault.writeText(u"01_正文卷/第2章_后来.md"_s, u"后来"_s);

        editor.saveCurrentFile();
        QCOMPARE(vault.model().shell().statusText(), status);
        QCOMPARE(vault.read(name), u"新文"_s.toUtf8());
        QVERIFY(!editor.isDirty());
        QVERIFY(!editor.richContentChangedSinceSave);
        QCOMPARE(editor.savedFileBaselineContent, u"新文"_s);
        QCOMPARE(editor.richTextStatus(), u"Markdown 写作已保存"_s);
        QCOMPARE(editor.lastSavedInfo(), u"2025-01-31 09:05"_s);
        QVERIFY(!QFileInfo::exists(editor.autosaveDraftURL(editor.selectedURL())));
        // A null task is as good as a cancelled one here. What matters is that no autosave is
        // still pending that could bring the deleted draft back.
        QVERIFY(editor.autosaveTask.isCancelled() || editor.autosaveTask.isNull());
        QCOMPARE(vault.treeHolds(u"第2章_后来.md"_s), treeRefreshed);
        QCOMPARE(editor.editorSessionStatus(), u"已保存写作会话状态"_s);
    }

    void plainFamilyDocumentsKeepTheirFormat_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("text file") << u"笔记.txt"_s;
        QTest::newRow("RTF") << u"笔记.rtf"_s;
        QTest::newRow("RTFD package") << u"笔记.rtfd"_s;
    }

    void plainFamilyDocumentsKeepTheirFormat()
    {
        QFETCH(QString, name);
        VaultFixture vault;
        // All three files are made in every row with the same single line, and the row's name only
        // picks the one that is opened.
        vault.writeText(u"笔记.txt"_s, u"第一行"_s);
        QVERIFY(
            RichText::writeRtfFile(vault.path(u"笔记.rtf"_s), RichText::AttributedText::fromPlainText(u"第一行"_s)));
        QVERIFY(RichText::writeRtfdPackage(vault.path(u"笔记.rtfd"_s),
                                           RichText::AttributedText::fromPlainText(u"第一行"_s)));
        EditorTopic &editor = vault.editor();
        const QString file = vault.path(name);
        QVERIFY(editor.openFile(file));
        RichText::AttributedText edited = textWithPicture(u"第一行改"_s);
        // Bold text and a picture are things a `.txt` file cannot hold, so in that row they must
        // be found again in the sidecar.
        edited.paragraphs.first().runs.first().format.bold = true;
        // The bridge has to receive the new content first, since the next line reads the plain
        // text back out of it. In the other order the change notice would carry the text from
        // before the edit.
        editor.richTextBridge.setContentFromEditor(edited);
        editor.richTextDidChange(editor.richTextBridge.plainText());
        QCOMPARE(editor.richTextStatus(), u"旧文件兼容已修改"_s);

        editor.saveCurrentFile();
        QCOMPARE(vault.model().shell().statusText(), u"已保存"_s);
        QCOMPARE(editor.richTextStatus(), u"旧文件兼容已同步"_s);
        const QString plain = u"第一行改\n配图如下\n[图片：moon.png]\n"_s;
        QCOMPARE(editor.editorText(), plain);
        const bool isText = name.endsWith(u".txt"_s);
        // The `.txt` row splits the document: plain text goes to the file itself, formatting and
        // picture to an RTFD package at the sidecar path. RTF and RTFD keep everything in the
        // document, so a sidecar there would be a stray second copy.
        if (isText) {
            QCOMPARE(vault.read(name), plain.toUtf8());
            auto sidecar = RichText::readRtfdPackage(editor.richTextSidecarURL(file));
            QVERIFY(sidecar);
            QCOMPARE(sidecar->attachmentCount(), 1);
            QVERIFY(sidecar->paragraphs.first().runs.first().format.bold);
        } else {
            QVERIFY(!QFileInfo::exists(editor.richTextSidecarURL(file)));
            auto written = name.endsWith(u".rtf"_s) ? RichText::readRtfFile(file) : RichText::readRtfdPackage(file);
            QVERIFY(written);
            QVERIFY(written->paragraphs.first().runs.first().format.bold);
            // Reducing the written file to text with the same placeholder also proves the picture
            // was saved, because a lost attachment would leave out the `[图片：moon.png]` line.
            QCOMPARE(RichText::plainTextReplacingAttachments(*written), plain);
        }
        // What the save wrote reads back as the saved text: the disk check sees no outside change.
        QVERIFY(editor.checkDiskVersion(true, u"回到应用"_s));
        QCOMPARE(editor.currentFileDiskStatus(), u"磁盘版本已同步"_s);
        QVERIFY(!editor.currentFileHasExternalChanges());
    }

    void restoredDraftIsWrittenByTheSave()
    {
        VaultFixture vault;
        vault.writeText(u"01_正文卷/第3章.md"_s, u"磁盘稿"_s);
        EditorTopic &editor = vault.editor();
        // The draft must exist before `openFile`, because the question about restoring it comes up
        // during opening. Answer 0, queued next, is the one that takes the draft.
        writeTestFile(editor.autosaveDraftURL(vault.path(u"01_正文卷/第3章.md"_s)), u"草稿"_s.toUtf8());
        vault.prompt().answerAlert(0);
        QVERIFY(editor.openFile(vault.path(u"01_正文卷/第3章.md"_s)));
        // Restoring a draft does not move the baseline, which goes on describing the text on disk
        // until a save succeeds.
        QCOMPARE(editor.savedFileBaselineContent, u"磁盘稿"_s);
        editor.saveCurrentFile();
        QCOMPARE(vault.read(u"01_正文卷/第3章.md"_s), u"草稿"_s.toUtf8());
        QVERIFY(!QFileInfo::exists(editor.autosaveDraftURL(editor.selectedURL())));
        QVERIFY(!editor.isDirty());
    }

    void failedSaveKeepsTheTextAndTheDraft_data()
    {
        // `failure` does double duty: it selects the setup in the test and is the word handed to
        // `applyFailure`. `permission` is the exception, which the test brings about itself by
        // changing the folder's mode.
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("reason");
        QTest::newRow("full disk") << u"full"_s << u"磁盘空间不足"_s;
        QTest::newRow("read-only file system") << u"readonly"_s << u"磁盘为只读"_s;
        QTest::newRow("read-only document") << u"permission"_s << u"没有访问权限"_s;
    }

    void failedSaveKeepsTheTextAndTheDraft()
    {
        QFETCH(QString, failure);
        QFETCH(QString, reason);
        ScratchFileSystem disk(1024 * 1024);
        if (failure != u"permission"_s && !disk.isMounted())
            QSKIP("needs a scratch tmpfs (root); the permission row runs without one");
        if (failure == u"permission"_s && ::geteuid() == 0)
            QSKIP("root writes through permissions; the full-disk and read-only rows cover root");
        QTemporaryDir fallback;
        // The full-disk and read-only rows need the mounted scratch disk. The permission row works
        // in an ordinary temporary folder, so it falls back to that when nothing is mounted.
        const QString root = QDir(disk.isMounted() ? disk.path() : fallback.path()).filePath(u"书稿"_s);
        const QString file = root + u"/01_正文卷/第1章.md"_s;
        writeTestFile(file, u"已保存的正文"_s.toUtf8());
        TestApp app;
        app->vault().projectRoot = root;
        app->vault().hasProjectRootConfigured = true;
        EditorTopic &editor = app->editor();
        QVERIFY(editor.openFile(file));
        editor.editorSourceTextDidChange(u"已保存的正文，又写了一段。"_s);
        // The draft is written while the disk still works and the failure is applied afterwards.
        // Its survival at the end therefore shows that a failed save leaves an existing draft
        // alone.
        editor.writeAutosaveDraft(file);
        const QString draft = editor.autosaveDraftURL(file);
        QCOMPARE(readTestFile(draft), u"已保存的正文，又写了一段。"_s.toUtf8());

        if (failure == u"permission"_s) {
            // The folder loses its write permission, not the file. Read and execute stay, so the
            // chapter can still be found and read. The row depends on the save having to create or
            // replace an entry in that folder, since writing in place would still be allowed.
            QVERIFY(QFile::setPermissions(root + u"/01_正文卷"_s, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        } else {
            QVERIFY(disk.applyFailure(failure));
        }
        editor.saveCurrentFile();
        // Write permission returns before the checks, because a failing check leaves the function
        // at once and the temporary folder could then not be removed.
        if (failure == u"permission"_s)
            QFile::setPermissions(root + u"/01_正文卷"_s,
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

        QCOMPARE(app->shell().statusText(), u"保存失败"_s);
        QVERIFY2(app->shell().promptText().contains(reason), qPrintable(app->shell().promptText()));
        QCOMPARE(editor.editorText(), u"已保存的正文，又写了一段。"_s);
        QVERIFY(editor.isDirty());
        // The baseline must not advance when nothing reached the disk. If it did, the added
        // sentence would pass for saved text and could be lost on closing.
        QCOMPARE(editor.savedFileBaselineContent, u"已保存的正文"_s);
        QCOMPARE(readTestFile(file), u"已保存的正文"_s.toUtf8());
        QCOMPARE(readTestFile(draft), u"已保存的正文，又写了一段。"_s.toUtf8());
    }

    void typstSaveWritesTheFullSourceAndFollowsTheTrigger_data()
    {
        QTest::addColumn<TypstCompileTrigger>("trigger");
        QTest::addColumn<bool>("compiles");
        QTest::newRow("on save") << TypstCompileTrigger::onSave << true;
        QTest::newRow("real time") << TypstCompileTrigger::realtime << false;
        QTest::newRow("manual") << TypstCompileTrigger::manual << false;
    }

    void typstSaveWritesTheFullSourceAndFollowsTheTrigger()
    {
        QFETCH(TypstCompileTrigger, trigger);
        QFETCH(bool, compiles);
        VaultFixture vault;
        vault.model().preferences().typstCompileTrigger = trigger;
        // The file is the template block, one blank line, then the body, while the editor shows
        // the body alone. The save therefore has to put block and blank line back in front of the
        // edited text, and the byte comparison below would catch a lost block or an extra newline.
        const QString block = normalizedManagedTemplate(vault.model().typst().typstTemplateCode());
        vault.writeText(u"第1章.typ"_s, block + u"\n\n= 第1章\n\n正文"_s);
        EditorTopic &editor = vault.editor();
        QVERIFY(editor.openFile(vault.path(u"第1章.typ"_s)));
        QCOMPARE(editor.editorText(), u"= 第1章\n\n正文"_s);
        editor.editorSourceTextDidChange(u"= 第1章\n\n正文又一段"_s);
        QCOMPARE(editor.richTextStatus(), u"章节稿已修改"_s);

        editor.saveCurrentFile();
        QCOMPARE(vault.read(u"第1章.typ"_s), (block + u"\n\n= 第1章\n\n正文又一段"_s).toUtf8());
        QCOMPARE(editor.richTextStatus(), u"章节稿已保存"_s);
        QCOMPARE(editor.editorText(), u"= 第1章\n\n正文又一段"_s);
        // Two booleans are compared, so the `real time` and `manual` rows accept whatever status
        // the Typst topic has, as long as it is not the one for a running preview.
        QCOMPARE(vault.model().typst().typstCompileStatus() == u"正在生成书籍预览..."_s, compiles);
    }

    // A copy inside the vault joins the tree and becomes the open document;
    // one outside it is only written, and the editor stays on its file.
    void saveAsWritesACopy_data()
    {
        QTest::addColumn<bool>("insideVault");
        QTest::newRow("inside the vault") << true;
        QTest::newRow("outside the vault") << false;
    }
    void saveAsWritesACopy()
    {
        QFETCH(bool, insideVault);
        VaultFixture vault;
        QTemporaryDir elsewhere;
        EditorTopic &editor = vault.editor();
        QVERIFY(vault.openDocument(u"a.md"_s, u"甲"_s));
        editor.editorSourceTextDidChange(u"甲改"_s);
        const QString copy = insideVault ? vault.path(u"副本/a 副本.md"_s) : elsewhere.filePath(u"a 副本.md"_s);
        vault.prompt().answerSave(copy);
        editor.saveCurrentFileAs();
        QCOMPARE(vault.model().shell().statusText(), u"另存为成功"_s);
        QCOMPARE(readTestFile(copy), u"甲改"_s.toUtf8());
        // The edit goes into the copy only, and the original keeps its last saved text in both
        // rows.
        QCOMPARE(vault.read(u"a.md"_s), u"甲"_s.toUtf8());
        // In the inside row the editor moves to the copy although `a.md` has an unsaved edit. That
        // switch must not raise the usual question about unsaved work.
        QCOMPARE(vault.prompt().unexpectedQuestions(), 0);
        if (insideVault) {
            QCOMPARE(editor.selectedURL(), copy);
            QVERIFY(vault.treeHolds(u"a 副本.md"_s));
            QVERIFY(!editor.isDirty());
            QCOMPARE(editor.currentEditorPlainText(), u"甲改"_s);
        } else {
            QCOMPARE(editor.selectedURL(), vault.path(u"a.md"_s));
            QVERIFY(editor.isDirty());
        }

        // `std::nullopt` stands for a dismissed panel. The command then changes nothing, so the
        // status from the first save-as is still there.
        vault.prompt().answerSave(std::nullopt);
        editor.saveCurrentFileAs();
        QCOMPARE(vault.model().shell().statusText(), u"另存为成功"_s);
    }

    void newDocuments_data()
    {
        QTest::addColumn<NewDocumentFormat>("format");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("status");
        QTest::newRow("Markdown") << NewDocumentFormat::markdown << u"序章.md"_s << u"已新建 Markdown 文稿"_s;
        QTest::newRow("Typst") << NewDocumentFormat::typst << u"序章.typ"_s << u"已新建 Typst 出版稿"_s;
    }

    void newDocuments()
    {
        QFETCH(NewDocumentFormat, format);
        QFETCH(QString, name);
        QFETCH(QString, status);
        VaultFixture vault;
        EditorTopic &editor = vault.editor();
        vault.prompt().answerSave(vault.path(u"新建/"_s + name));
        editor.newDocument(format);
        QCOMPARE(vault.model().shell().statusText(), status);
        QCOMPARE(editor.selectedURL(), vault.path(u"新建/"_s + name));
        // The title comes from the chosen file name without its extension: `序章.md` starts with `#
        // 序章`, and the Typst row passes the same title to the default document.
        const QString written = QString::fromUtf8(vault.read(u"新建/"_s + name));
        if (format == NewDocumentFormat::markdown)
            QCOMPARE(written, u"# 序章\n\n在这里开始写作。"_s);
        else
            QCOMPARE(written, vault.model().typst().defaultTypstDocument(u"序章"_s));
        QVERIFY(vault.treeHolds(name));

        // Choosing an existing file opens it unchanged.
        vault.writeText(u"旧.md"_s, u"旧内容"_s);
        // The file is a `.md` in the Typst row too, because the requested format plays no part
        // once the chosen file already exists.
        vault.prompt().answerSave(vault.path(u"旧.md"_s));
        editor.newDocument(format);
        QCOMPARE(vault.read(u"旧.md"_s), u"旧内容"_s.toUtf8());
        QCOMPARE(editor.editorText(), u"旧内容"_s);
    }

    // 新建章节稿 offers the next chapter's place and name: the current
    // volume folder and 第NN章_title.md; the chapter written there is headed
    // by its display title.
    void aNewChapterDraftStartsWhereTheNextChapterBelongs()
    {
        VaultFixture vault;
        EditorTopic &editor = vault.editor();
        vault.vault().hasProjectRootConfigured = true;
        // Chapters 1 and 2 sit in different volumes and the open one is in `02_正文卷`, so the
        // proposal must be number 3 in that folder. The number is padded in the file name, `第03章`,
        // but not in the heading, `第3章`.
        vault.write(u"01_正文卷/第01章_开端.md"_s, "# 第1章《开端》\n\n开端。\n");
        QVERIFY(vault.openDocument(u"02_正文卷/第02章_雨夜.md"_s, u"# 第2章《雨夜》\n\n雨夜。\n"_s));
        vault.vault().refreshFileTree();
        vault.prompt().answerSave(vault.path(u"02_正文卷/第03章_灯下.md"_s));
        editor.newDocument(NewDocumentFormat::markdown);
        // The recorded panel keeps what the command proposed, apart from what the answer chose.
        // The proposal has no title yet; `灯下` comes in with the chosen name and is carried into
        // the heading.
        const UserPrompt::SavePanel &panel = vault.prompt().savePanels().constLast();
        QCOMPARE(panel.startFolder, vault.path(u"02_正文卷"_s));
        QCOMPARE(panel.proposedName, u"第03章.md"_s);
        QCOMPARE(editor.selectedURL(), vault.path(u"02_正文卷/第03章_灯下.md"_s));
        QCOMPARE(QString::fromUtf8(vault.read(u"02_正文卷/第03章_灯下.md"_s)),
                 u"# 第3章《灯下》\n\n在这里开始写作。"_s);
        QVERIFY(vault.treeHolds(u"第03章_灯下.md"_s));
    }

    // The new file is written, but when it cannot become the open document
    // the command says it failed, and the open document stays as it was.
    void newDocumentThatDoesNotOpenIsReportedAsFailed_data()
    {
        QTest::addColumn<bool>("unreadable");
        QTest::newRow("existing file not UTF-8") << true;
        QTest::newRow("switch cancelled at the save question") << false;
    }

    void newDocumentThatDoesNotOpenIsReportedAsFailed()
    {
        QFETCH(bool, unreadable);
        VaultFixture vault;
        EditorTopic &editor = vault.editor();
        QVERIFY(vault.openDocument(u"a.md"_s, u"甲"_s));
        if (unreadable) {
            // The byte 0xFF cannot occur in UTF-8, so reading this file as text must fail. The
            // length is given because the literal contains a zero byte, where the array would
            // otherwise end.
            vault.write(u"旧.md"_s, QByteArray("\xff\xfe\x00", 3));
            vault.prompt().answerSave(vault.path(u"旧.md"_s));
        } else {
            // Only an unsaved edit makes the switch ask, and this row needs that question in order
            // to cancel it. Two answers are queued, one for the save panel and one for the alert.
            editor.editorSourceTextDidChange(u"甲改"_s);
            vault.prompt().answerSave(vault.path(u"新.md"_s));
            vault.prompt().answerAlert(u"取消"_s);
        }
        editor.newDocument(NewDocumentFormat::markdown);
        QCOMPARE(vault.model().shell().statusText(), u"新建文档失败"_s);
        QCOMPARE(editor.selectedURL(), vault.path(u"a.md"_s));
        if (!unreadable) {
            QVERIFY(editor.isDirty());
            QCOMPARE(vault.read(u"a.md"_s), u"甲"_s.toUtf8());
        } else {
            // An unreadable file must give the user a reason, whereas for a cancelled switch the
            // prompt text is left unchecked.
            QVERIFY(!vault.model().shell().promptText().isEmpty());
        }
    }

    void replacedTextMarksTheDocumentUnsaved()
    {
        VaultFixture vault;
        EditorTopic &editor = vault.editor();
        QVERIFY(vault.openDocument(u"a.md"_s, u"甲"_s));
        const int revision = editor.richTextDocumentRevision();
        // The last argument decides whether the replacement counts as an edit. With `false` the
        // text changes and the revision rises by one, but the document stays clean.
        editor.replaceEditorText(u"AI 改写"_s, false);
        QVERIFY(!editor.isDirty());
        QCOMPARE(editor.richTextDocumentRevision(), revision + 1);
        // The same text is put in again, so the dirty flag can only come from the argument, not
        // from a comparison with the text already shown.
        editor.replaceEditorText(u"AI 改写"_s, true);
        QVERIFY(editor.isDirty());
        QCOMPARE(vault.model().shell().statusText(), u"未保存"_s);
        QCOMPARE(editor.richTextStatus(), u"Markdown 写作已修改"_s);
        QVERIFY(editor.autosaveTask.isRunning());
        editor.saveCurrentFile();
        QCOMPARE(vault.read(u"a.md"_s), u"AI 改写"_s.toUtf8());
    }
};

// The guiless main creates a `QCoreApplication`, so the tests run without a display, and code they
// reach must not need a GUI application object.
QTEST_GUILESS_MAIN(TestDocumentSaving)
#include "tst_document_saving.moc"
