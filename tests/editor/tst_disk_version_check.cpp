/*
 * Opens a document, changes its file without the editor's knowledge, then calls checkDiskVersion
 * and looks at its result, the two status texts and the text in the editor. What happens depends
 * on three things: whether the disk text differs from the saved baseline, whether the editor has
 * unsaved text, and whether the caller allows a reload. A reload happens only for a changed,
 * readable file and a clean editor. The second argument names the occasion and can turn up in the
 * status text.
 */
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include "app/ShellTopic.h"
#include "editor/EditorTopic.h"
#include "platform/rtf/RichTextFiles.h"
#include "support/VaultFixture.h"

using namespace Qt::StringLiterals;

// Another program may change or remove the open document; the check compares
// whole texts with what the editor last loaded or saved.
class TestDiskVersionCheck : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The result is false when unsaved text blocks the reload, when the file is gone and when it
    // cannot be read. "<gbk>" is a marker like "<removed>": it makes the test write bytes that are
    // not UTF-8.
    void outsideChanges_data()
    {
        QTest::addColumn<QString>("onDisk"); // "<removed>" deletes the file
        QTest::addColumn<bool>("typed");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("diskStatus");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("editorText");
        QTest::newRow("appended, clean: reloaded")
            << u"第一段\n第二段"_s << false << true << u"已重新加载磁盘版本"_s
            << u"检测到外部修改，已重新加载磁盘版本"_s << u"第一段\n第二段"_s;
        // The typed text must survive, so the check only warns and leaves both versions in place.
        QTest::newRow("appended, unsaved: warned")
            << u"第一段\n第二段"_s << true << false << u"磁盘有新版本，编辑区未重载"_s
            << u"检测到外部修改；当前编辑区有未保存内容，未自动重载"_s << u"第一段，改"_s;
        QTest::newRow("removed") << u"<removed>"_s << false << false << u"磁盘文件已不存在"_s
                                 << u"当前文件在磁盘上已不存在"_s << u"第一段"_s;
        QTest::newRow("no longer UTF-8") << u"<gbk>"_s << false << false << u"磁盘检查失败"_s
                                         << u"检查磁盘版本失败：“第1章.md”不是 UTF-8 文本，未读取"_s << u"第一段"_s;
        // The file is written again with the same text. Whole texts are compared, so a new write
        // alone is no change and the shell status keeps its earlier value.
        QTest::newRow("only touched") << u"第一段"_s << false << true << u"磁盘版本已同步"_s << u"之前"_s
                                      << u"第一段"_s;
    }

    void outsideChanges()
    {
        QFETCH(QString, onDisk);
        QFETCH(bool, typed);
        QFETCH(bool, result);
        QFETCH(QString, diskStatus);
        QFETCH(QString, status);
        QFETCH(QString, editorText);
        VaultFixture vault;
        EditorTopic &editor = vault.editor();
        QVERIFY(vault.openDocument(u"01_正文卷/第1章.md"_s, u"第一段"_s));
        if (typed)
            editor.editorSourceTextDidChange(u"第一段，改"_s);
        if (onDisk == u"<removed>")
            QVERIFY(QFile::remove(vault.path(u"01_正文卷/第1章.md"_s)));
        else if (onDisk == u"<gbk>")
            vault.write(u"01_正文卷/第1章.md"_s, QByteArray("\xB5\xDA\xD2\xBB", 4));
        else
            vault.writeText(u"01_正文卷/第1章.md"_s, onDisk);
        // A marker set after all the preparation: if it is still there after the check, the check
        // reported nothing.
        vault.model().shell().statusText = u"之前"_s;

        QCOMPARE(editor.checkDiskVersion(true, u"回到应用"_s), result);
        QCOMPARE(editor.currentFileDiskStatus(), diskStatus);
        // Derived from the expected status: only the synced and the freshly reloaded states count
        // as free of outside changes. A missing or unreadable file counts as changed.
        QCOMPARE(editor.currentFileHasExternalChanges(), diskStatus != u"磁盘版本已同步" && diskStatus != u"已重新加载磁盘版本");
        QCOMPARE(vault.model().shell().statusText(), status);
        QCOMPARE(editor.editorText(), editorText);
        QCOMPARE(vault.prompt().asked().size(), 0);
    }

    void cleanChangeWithoutReloadOnlySaysSo()
    {
        VaultFixture vault;
        EditorTopic &editor = vault.editor();
        QVERIFY(vault.openDocument(u"a.md"_s, u"甲"_s));
        vault.writeText(u"a.md"_s, u"乙"_s);
        // With reloading switched off the check still returns true, so true does not mean that
        // editor and disk agree. The new version is only announced and the old text stays.
        QVERIFY(editor.checkDiskVersion(false, u"连接测试"_s));
        QCOMPARE(editor.currentFileDiskStatus(), u"检测到磁盘新版本"_s);
        QCOMPARE(vault.model().shell().statusText(), u"检测到外部修改，可重新加载磁盘版本"_s);
        QCOMPARE(editor.editorText(), u"甲"_s);
    }

    // The first check meets a foreign text and fails. The second finds 甲 again, equal to the
    // baseline, and succeeds although the editor holds 甲改: the comparison is with the saved text,
    // not the typed one.
    void diskComingBackInLineIsReported()
    {
        VaultFixture vault;
        EditorTopic &editor = vault.editor();
        QVERIFY(vault.openDocument(u"a.md"_s, u"甲"_s));
        editor.editorSourceTextDidChange(u"甲改"_s);
        vault.writeText(u"a.md"_s, u"外部"_s);
        QVERIFY(!editor.checkDiskVersion(true, u"回到应用"_s));
        vault.writeText(u"a.md"_s, u"甲"_s);
        QVERIFY(editor.checkDiskVersion(true, u"回到应用"_s));
        QCOMPARE(vault.model().shell().statusText(), u"回到应用：磁盘版本已重新同步"_s);
        QCOMPARE(editor.currentFileDiskStatus(), u"磁盘版本已同步"_s);
        QCOMPARE(editor.editorText(), u"甲改"_s);
    }

    void removedFileIsWrittenAgainBySaving()
    {
        VaultFixture vault;
        EditorTopic &editor = vault.editor();
        QVERIFY(vault.openDocument(u"a.md"_s, u"甲"_s));
        QVERIFY(QFile::remove(vault.path(u"a.md"_s)));
        QVERIFY(!editor.checkDiskVersion(true, u"回到应用"_s));
        // The document is clean, yet saving must still write it; a save that skipped clean
        // documents would leave the file missing.
        editor.saveCurrentFile();
        QCOMPARE(vault.read(u"a.md"_s), u"甲"_s.toUtf8());
        QVERIFY(editor.checkDiskVersion(true, u"回到应用"_s));
    }

    // Only the italic flag differs between the two writes; the characters are the same. The check
    // therefore sees no change and does not reload, and the editor keeps the run without italics.
    void rtfFormattingChangeIsNoTextChange()
    {
        VaultFixture vault;
        RichText::AttributedText text = RichText::AttributedText::fromPlainText(u"雨夜"_s);
        QVERIFY(RichText::writeRtfFile(vault.path(u"稿.rtf"_s), text));
        EditorTopic &editor = vault.editor();
        QVERIFY(editor.openFile(vault.path(u"稿.rtf"_s)));
        text.paragraphs.first().runs.first().format.italic = true;
        QVERIFY(RichText::writeRtfFile(vault.path(u"稿.rtf"_s), text));
        QVERIFY(editor.checkDiskVersion(true, u"回到应用"_s));
        QCOMPARE(editor.currentFileDiskStatus(), u"磁盘版本已同步"_s);
        QVERIFY(!editor.richTextBridge.content().paragraphs.first().runs.first().format.italic);
    }

    void noDocumentIsInSync()
    {
        VaultFixture vault;
        // With nothing open there is nothing to conflict with, so the result is true and only the
        // status tells the cases apart.
        QVERIFY(vault.editor().checkDiskVersion(true, u"回到应用"_s));
        QCOMPARE(vault.editor().currentFileDiskStatus(), u"未打开文件"_s);
    }
};

QTEST_GUILESS_MAIN(TestDiskVersionCheck)
#include "tst_disk_version_check.moc"
