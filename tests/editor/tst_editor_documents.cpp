/*
 * Checks what the editor shows, remembers and writes down when a document is opened, refused,
 * switched away from or closed. A test puts a file into a temporary vault, calls `openFile` or the
 * loading step beneath it, and compares the shown text, the saved baseline, the dirty flag and the
 * status texts. Shown text and baseline can differ: a Typst chapter draft hides its template block
 * from the editor while the baseline keeps the text found on disk. Tests with unsaved edits also
 * check which document stays open and which questions were asked.
 */
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include "BuildPaths.h"
#include "app/JsonStore.h"
#include "app/ShellTopic.h"
#include "app/TextUnits.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "platform/rtf/RichTextFiles.h"
#include "skills/LocalCheckTopic.h"
#include "support/VaultFixture.h"
#include "typst/TypstTopic.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// Gives a centred bold title, then a paragraph whose words and picture are separate runs.
// Alignment, bold and attachment would each be lost in plain text, so each can show that a file
// was read with its formatting.
RichText::AttributedText boldParagraphWithPicture()
{
    RichText::AttributedText text;
    RichText::Paragraph first;
    first.format.alignment = RichText::Alignment::Center;
    RichText::CharacterFormat bold;
    bold.bold = true;
    first.runs.append(RichText::Run{u"雨夜"_s, bold, std::nullopt});
    RichText::Paragraph second;
    second.runs.append(RichText::Run{u"她没有睡。"_s, {}, std::nullopt});
    second.runs.append(
        RichText::Run{QString(),
                      {},
                      RichText::Attachment{u"moon.png"_s,
                                           readTestFile(QStringLiteral(NORVELLE_FIXTURES_DIR "/rtf/moon.png")), 0, 0}});
    text.paragraphs = {first, second};
    return text;
}

// Three documents that are not UTF-8 text, and files that are not there.
void addBadInputRows()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");
    // The first byte, 0xB5, is a continuation byte in UTF-8 and cannot start a character, so
    // decoding fails at once. The 11 bytes are four two-byte characters for the title words, two
    // more than the first `第一` pair, one space included.
    QByteArray gbk("\xB5\xDA\xD2\xBB\xD5\xC2 \xD3\xEA\xD2\xB9", 11); // 第一章 雨夜 in GBK
    QTest::newRow("GBK text") << u"旧稿.txt"_s << gbk << u"不是 UTF-8"_s;
    QByteArray utf16("\xFF\xFE", 2);
    // Three characters of two bytes each make 6 bytes, copied in the machine's own byte order.
    // That order agrees with the FF FE mark on a little-endian machine.
    utf16 += QByteArray(reinterpret_cast<const char *>(u"第一章"), 6);
    QTest::newRow("UTF-16 with byte-order mark") << u"导出.md"_s << utf16 << u"不是 UTF-8"_s;
    // Seven letters, each followed by a zero byte, make 14 bytes. All of them are valid UTF-8, so
    // a decoding check alone would let the file through; the zero bytes have to be noticed, which
    // is why the expected reason differs from the other rows.
    QTest::newRow("UTF-16 without byte-order mark")
        << u"笔记.md"_s << QByteArray("C\0h\0a\0p\0t\0e\0r\0", 14) << u"二进制"_s;
    QTest::newRow("picture with a text extension")
        << u"封面.md"_s << readTestFile(QStringLiteral(NORVELLE_FIXTURES_DIR "/rtf/moon.png")) << u"不是 UTF-8"_s;
    QTest::newRow("binary with an RTF extension")
        << u"损坏.rtf"_s << QByteArray("\x89PNG\r\n\x1a\n\0\0\xff", 11) << u"不是 UTF-8"_s;
    // The bytes stay empty because the test builds this row itself, recognising it by file name,
    // as it does for the missing file, the pipe and the device. A name changed here must be
    // changed there too.
    QTest::newRow("50 MB file") << u"巨大.md"_s << QByteArray() << u"过大"_s;
    QTest::newRow("removed after listing") << u"已删除.md"_s << QByteArray() << u"不存在"_s;
    // Opened without blocking, so neither stalls the editor.
    QTest::newRow("named pipe as a chapter") << u"管道.md"_s << QByteArray("fifo") << u"不是普通文件"_s;
    // Here the bytes column holds the link's target, not file content.
    QTest::newRow("link to a device") << u"设备.md"_s << QByteArray("/dev/zero") << u"不是普通文件"_s;
}

} // namespace

// Every test makes its own `VaultFixture`, so files, queued answers and editor state do not carry
// over from one row to the next.
class TestEditorDocuments : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void openingEachKind_data()
    {
        QTest::addColumn<QString>("name");
        // `text` is what lies on disk and `shown` is what the editor displays. They differ only in
        // Typst rows, where a template block is taken out or a starting body is put in.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("richTextStatus");
        QTest::addColumn<bool>("dirty");
        QTest::addColumn<QString>("status");
        // The template of a fresh start: the reading copy's.
        const QString managed = managedTypstTemplate(presetSettings(TypstBookPreset::readingCopy));
        // This older block has no `norvelle-template-start` marker, so it can only be recognised
        // by its own lines.
        const QString legacy = u"#set page(paper: \"a5\", margin: 2cm, numbering: \"1\")\n"
                               u"#set text(font: \"SimSun\", size: 11pt, lang: \"zh\")\n"
                               u"#set par(first-line-indent: 2em, justify: true, leading: 0.8em)\n\n"
                               u"#let scene-break() = {\n  v(1em)\n  align(center, line(length: 30%, stroke: gray))\n"
                               u"  v(1em)\n}"_s;
        // The Windows line ends must come through unchanged; turning them into `\n` would alter
        // the file at the next save.
        QTest::newRow("Markdown") << u"第1章.md"_s << u"# 第1章\r\n\r\n正文"_s << u"# 第1章\r\n\r\n正文"_s
                                  << u"Markdown 写作"_s << false << u"已打开"_s;
        QTest::newRow("source text is Markdown")
            << u"设定.json"_s << u"{\"a\": 1}"_s << u"{\"a\": 1}"_s << u"Markdown 写作"_s << false << u"已打开"_s;
        QTest::newRow("Typst main document")
            << u"书.typ"_s << u"#set page(paper: \"a4\")\n= 书"_s << u"#set page(paper: \"a4\")\n= 书"_s
            << u"Typst 主文档"_s << false << u"已打开"_s;
        QTest::newRow("Typst chapter draft on the current template")
            << u"第2章.typ"_s << managed + u"\n\n= 第2章\n\n正文"_s << u"= 第2章\n\n正文"_s << u"章节稿"_s << false
            << u"已打开"_s;
        // The old block is cut out of the middle and the newlines around it stay: one after `前言`
        // and two before `正文` give the three in `shown`. The document is dirty because the current
        // block exists only in memory so far.
        QTest::newRow("Typst chapter draft on an older template")
            << u"第3章.typ"_s << u"前言\n"_s + legacy + u"\n\n正文"_s << u"前言\n\n\n正文"_s
            << u"章节稿 · 已同步出版模板"_s << true << u"已同步出版模板，编辑区仅显示正文"_s;
        // A file of nothing but white space counts as empty. It gets a sample body headed by the
        // file's base name, `新稿`, and is dirty because that body is not on disk.
        QTest::newRow("empty Typst file")
            << u"新稿.typ"_s << u" \n"_s
            << u"= 新稿\n\n雨水冲刷着街道，主角在小巷中狂奔。\n\n#scene-break()\n\n"
               u"审讯室内，灯光刺眼。警官推开门走了进来。"_s
            << u"章节稿 · 已同步出版模板"_s << true << u"已同步出版模板，编辑区仅显示正文"_s;
        QTest::newRow("plain text") << u"笔记.txt"_s << u"第一行\n第二行"_s << u"第一行\n第二行"_s
                                    << u"已加载旧文件版式"_s << false << u"已打开"_s;
    }

    void openingEachKind()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QFETCH(QString, richTextStatus);
        QFETCH(bool, dirty);
        QFETCH(QString, status);
        VaultFixture vault;
        vault.writeText(name, text);
        EditorTopic &editor = vault.editor();
        QVERIFY(editor.openFile(vault.path(name)));
        QCOMPARE(editor.selectedURL(), vault.path(name));
        QCOMPARE(editor.editorText(), shown);
        QCOMPARE(editor.liveEditorText, shown);
        QCOMPARE(editor.richTextStatus(), richTextStatus);
        QCOMPARE(editor.isDirty(), dirty);
        QCOMPARE(vault.model().shell().statusText(), status);
        // The baseline is the text as found on disk, even in rows where the editor shows something
        // else.
        QCOMPARE(editor.savedFileBaselineContent, text);
        // Right after opening, this field holds the file name; no save time is shown yet.
        QCOMPARE(editor.lastSavedInfo(), name);
        QCOMPARE(editor.currentFileDiskStatus(), u"磁盘版本已同步"_s);
        // Opening never writes the document.
        QCOMPARE(vault.read(name), text.toUtf8());
        if (name.endsWith(u".typ"_s) && dirty) {
            // The full source carries the current block; the save would write it.
            QVERIFY(editor.currentEditorSourceText().startsWith(u"// norvelle-template-start"_s));
            // Trimming `shown` first keeps white space at its ends from deciding the comparison.
            QVERIFY(editor.currentEditorSourceText().endsWith(TextUnits::trimmed(shown)));
        }
    }

    void richTextDocumentsShowTheirFormatting_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("RTF") << u"第4章.rtf"_s;
        QTest::newRow("RTFD package") << u"第4章.rtfd"_s;
    }

    void richTextDocumentsShowTheirFormatting()
    {
        QFETCH(QString, name);
        VaultFixture vault;
        const RichText::AttributedText content = boldParagraphWithPicture();
        const Status written = name.endsWith(u".rtfd"_s) ? RichText::writeRtfdPackage(vault.path(name), content)
                                                         : RichText::writeRtfFile(vault.path(name), content);
        QVERIFY(written);
        EditorTopic &editor = vault.editor();
        QVERIFY(editor.openFile(vault.path(name)));
        // The flat text holds only words and a placeholder for the picture, so the formatting has
        // to be looked up in the bridge's content below.
        QCOMPARE(editor.editorText(), u"雨夜\n她没有睡。\n[图片：moon.png]\n"_s);
        QCOMPARE(editor.richTextStatus(), u"已加载旧文件版式"_s);
        QVERIFY(!editor.isDirty());
        const RichText::Paragraph &title = editor.richTextBridge.content().paragraphs.first();
        QVERIFY(title.runs.first().format.bold);
        QCOMPARE(title.format.alignment, RichText::Alignment::Center);
        QCOMPARE(editor.richTextBridge.content().attachmentCount(), 1);
    }

    void peerRtfOpensAsItsText()
    {
        VaultFixture vault;
        QVERIFY(QFile::copy(QStringLiteral(NORVELLE_FIXTURES_DIR "/rtf/word-gbk.rtf"), vault.path(u"旧稿.rtf"_s)));
        EditorTopic &editor = vault.editor();
        QVERIFY(editor.openFile(vault.path(u"旧稿.rtf"_s)));
        QVERIFY(!editor.editorText().isEmpty());
        // For RTF the baseline is the extracted text, not the markup in the file.
        // `readDocumentText` must extract the same text, or an untouched file would look changed
        // when the two are compared.
        QCOMPARE(editor.savedFileBaselineContent, editor.editorText());
        QCOMPARE(*editor.readDocumentText(vault.path(u"旧稿.rtf"_s)), editor.editorText());
    }

    void plainTextLayoutComesFromTheSidecar()
    {
        VaultFixture vault;
        vault.writeText(u"笔记.txt"_s, u"原文"_s);
        EditorTopic &editor = vault.editor();
        // A sidecar whose text matches the file.
        RichText::AttributedText layout = RichText::AttributedText::fromPlainText(u"原文"_s);
        // Italic is the telltale: the text file cannot supply it, so finding it after loading
        // proves the layout came from the sidecar.
        layout.paragraphs.first().runs.first().format.italic = true;
        QVERIFY(RichText::writeRtfdPackage(editor.richTextSidecarURL(vault.path(u"笔记.txt"_s)), layout));
        // The loading step is called directly with the text passed in. The second call can
        // therefore pose as a changed file without the file on disk being rewritten.
        editor.loadDocumentIntoEditor(vault.path(u"笔记.txt"_s), u"原文"_s);
        QCOMPARE(editor.richTextStatus(), u"已加载旧文件版式"_s);
        QVERIFY(editor.richTextBridge.content().paragraphs.first().runs.first().format.italic);

        // The file changed behind the sidecar: the layout is rebuilt from the text.
        editor.loadDocumentIntoEditor(vault.path(u"笔记.txt"_s), u"新的原文"_s);
        // The sidecar still says `原文`, which no longer matches, so its layout must be dropped.
        // Keeping it would show old words in place of the file's current ones.
        QCOMPARE(editor.richTextStatus(), u"旧文件内容已更新，已重建版式"_s);
        QVERIFY(!editor.richTextBridge.content().paragraphs.first().runs.first().format.italic);
        QCOMPARE(editor.richTextBridge.plainText(), u"新的原文"_s);
    }

    void badInputIsRefusedAndTheOpenDocumentStays_data() { addBadInputRows(); }

    void badInputIsRefusedAndTheOpenDocumentStays()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        VaultFixture vault;
        EditorTopic &editor = vault.editor();
        QVERIFY(vault.openDocument(u"01_正文卷/第1章.md"_s, u"正在写的章"_s));
        editor.editorSourceTextDidChange(u"正在写的章，未保存"_s);

        const QString file = vault.path(name);
        if (name == u"巨大.md") {
            QFile big(file);
            QVERIFY(big.open(QIODevice::WriteOnly));
            // Growing the file to 52,428,800 bytes needs no data to be written, and the content
            // reads as zeros. Zeros would also count as binary, so the expected reason `过大` shows
            // that the size is judged before the content.
            QVERIFY(big.resize(50LL * 1024 * 1024));
        } else if (name == u"管道.md") {
            QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
        } else if (name == u"设备.md") {
            QVERIFY(QFile::link(QString::fromLatin1(bytes), file));
        } else if (name != u"已删除.md") {
            vault.write(name, bytes);
        }
        // The test must not read these two itself: a pipe with no writer would block it, and
        // `/dev/zero` never comes to an end.
        const bool special = name == u"管道.md" || name == u"设备.md";
        const QByteArray before = special ? QByteArray() : readTestFile(file);

        vault.prompt().answerAlert(2); // 不保存: the failed read still keeps the open document
        QVERIFY(!editor.openFile(file));
        QCOMPARE(vault.model().shell().statusText(), u"打开失败"_s);
        QVERIFY2(vault.model().shell().promptText().contains(reason), qPrintable(vault.model().shell().promptText()));
        QVERIFY(vault.model().shell().promptText().contains(QFileInfo(name).fileName()));
        QCOMPARE(editor.selectedURL(), vault.path(u"01_正文卷/第1章.md"_s));
        QCOMPARE(editor.editorText(), u"正在写的章，未保存"_s);
        QVERIFY(editor.isDirty());
        if (!special)
            QCOMPARE(readTestFile(file), before);
        // A refused file must not lead to questions beyond the answers queued above.
        QCOMPARE(vault.prompt().unexpectedQuestions(), 0);
    }

    void openingRecordsTheFileForTheNextLaunch()
    {
        VaultFixture vault;
        EditorTopic &editor = vault.editor();
        QVERIFY(vault.openDocument(u"01_正文卷/第1章_开端.md"_s, u"# 第1章 开端\n正文"_s));
        QCOMPARE(vault.vault().projectMetadata().lastOpenedRelativePath, u"01_正文卷/第1章_开端.md"_s);
        QCOMPARE(vault.chapters().editorReturnContainerURL(), vault.path(u"01_正文卷"_s));
        QVERIFY(vault.chapters().currentChapterContext().has_value());
        // The session is read back from its file and not from the editor, because the next launch
        // has only the disk to go by. The path in it is relative to the vault root.
        const auto session = readJsonStore<EditorSessionState>(ProjectVaultPaths(vault.root()).editorSessionFile());
        QVERIFY(session.loaded());
        QCOMPARE(session.value.relativePath, u"01_正文卷/第1章_开端.md"_s);
        QCOMPARE(editor.editorSessionStatus(), u"已保存写作会话状态"_s);
        QCOMPARE(vault.model().localCheck().localCheckStatus(), u"尚未运行本地报警"_s);
    }

    void unsavedWorkIsAskedAbout_data()
    {
        // The answer is a button's position: 0 saves and opens, 1 cancels, 2 opens without saving.
        // The numbers mean this only while the button order holds, so the test checks the labels
        // in order as well.
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("switched");
        QTest::addColumn<QByteArray>("firstFileOnDisk");
        QTest::newRow("保存并打开") << 0 << true << u"甲改"_s.toUtf8();
        QTest::newRow("取消") << 1 << false << u"甲"_s.toUtf8();
        QTest::newRow("不保存") << 2 << true << u"甲"_s.toUtf8();
    }

    void unsavedWorkIsAskedAbout()
    {
        QFETCH(int, answer);
        QFETCH(bool, switched);
        QFETCH(QByteArray, firstFileOnDisk);
        VaultFixture vault;
        vault.writeText(u"a.md"_s, u"甲"_s);
        vault.writeText(u"b.md"_s, u"乙"_s);
        EditorTopic &editor = vault.editor();
        QVERIFY(editor.openFile(vault.path(u"a.md"_s)));
        editor.editorSourceTextDidChange(u"甲改"_s);
        // Reopening the open file asks nothing.
        QVERIFY(editor.openFile(vault.path(u"a.md"_s)));
        // Reopening the current file must not reload it either, since that would replace the
        // unsaved `甲改` with the `甲` on disk.
        QCOMPARE(vault.prompt().asked().size(), 0);
        QCOMPARE(editor.editorText(), u"甲改"_s);

        vault.prompt().answerAlert(answer);
        QCOMPARE(editor.openFile(vault.path(u"b.md"_s)), switched);
        QCOMPARE(vault.prompt().asked().first().buttons, (QStringList{u"保存并打开"_s, u"取消"_s, u"不保存"_s}));
        QCOMPARE(editor.selectedURL(), vault.path(switched ? u"b.md"_s : u"a.md"_s));
        // Only the saving answer changes the first file. Discarding leaves `甲` on disk even though
        // the editor has moved on to `b.md`.
        QCOMPARE(vault.read(u"a.md"_s), firstFileOnDisk);
    }

    void resetLeavesAnEmptyCleanEditor()
    {
        VaultFixture vault;
        EditorTopic &editor = vault.editor();
        QVERIFY(vault.openDocument(u"01_正文卷/第1章.md"_s, u"正文"_s));
        editor.editorSourceTextDidChange(u"正文改"_s);
        // Selection and scroll position are set to values other than zero, so the zeros read at
        // the end prove that the reset cleared them.
        editor.noteEditorSessionChange(3, 2, 0.5);
        const int generation = editor.workspaceTransitionGeneration;

        editor.resetEditorWorkspace();
        QVERIFY(editor.selectedURL().isEmpty());
        QVERIFY(editor.editorText().isEmpty());
        QVERIFY(!editor.isDirty());
        QVERIFY(!editor.richContentChangedSinceSave);
        QCOMPARE(editor.richTextStatus(), u"旧文件兼容"_s);
        // The edit above leaves autosave work behind, which must be cancelled. If it ran after the
        // reset, it could write a draft for a document that is no longer open.
        QVERIFY(editor.autosaveTask.isCancelled());
        // The test asks only that the generation grows, not by how much, so a reset may pass
        // through more than one transition.
        QVERIFY(editor.workspaceTransitionGeneration > generation);
        QVERIFY(vault.chapters().editorReturnContainerURL().isEmpty());
        QVERIFY(!vault.chapters().currentChapterContext().has_value());
        // No question, no draft of the closed document.
        QCOMPARE(vault.prompt().asked().size(), 0);
        QVERIFY(!QFileInfo::exists(editor.autosaveDraftURL(vault.path(u"01_正文卷/第1章.md"_s))));
        const auto session = readJsonStore<EditorSessionState>(ProjectVaultPaths(vault.root()).editorSessionFile());
        QCOMPARE(session.value.selectionLocation, 0);
        QCOMPARE(session.value.selectionLength, 0);
        QCOMPARE(session.value.verticalScrollRatio, 0.0);
    }
};

// The class with `Q_OBJECT` is defined in a `.cpp` file, so its moc output has to be included
// after it. Without that the program does not link.
QTEST_GUILESS_MAIN(TestEditorDocuments)
#include "tst_editor_documents.moc"
