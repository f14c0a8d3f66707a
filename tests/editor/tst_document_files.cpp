/*
 * Renames files, reloads the open document and pins a reference, checking the disk, the status
 * texts and the stored session after each. A rename first passes the refusals that need no
 * question, then asks to save if the open document is dirty, then asks for the name and validates
 * it, and only then moves the file. Prompt answers are queued beforehand in the order the
 * questions come. The session is read back from its JSON file, so the tests see what a later start
 * would find.
 */
#include <QDir>
#include <QFileInfo>
#include <QTest>

#include "app/JsonStore.h"
#include "app/ShellTopic.h"
#include "chapters/ChapterIdentity.h"
#include "editor/EditorTopic.h"
#include "platform/rtf/RichTextFiles.h"
#include "support/VaultFixture.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

// The class has no fields and each test builds its own vault, so no state passes from one test or
// data row to the next.
class TestDocumentFiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The typed name is trimmed, given the old extension if it has none, and then compared with
    // the old name and with existing files. A refused name leaves both files as they were.
    void renameNames_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("result"); // empty: nothing renamed
        QTest::addColumn<QString>("status");
        QTest::newRow("no extension keeps the old one") << u"第01章_启程"_s << u"第01章_启程.md"_s << u"已重命名：第01章_启程.md"_s;
        QTest::newRow("a typed extension wins") << u"第01章_启程.txt"_s << u"第01章_启程.txt"_s
                                                << u"已重命名：第01章_启程.txt"_s;
        // The leading character is the ideographic space U+3000, which has to be trimmed like an
        // ordinary one.
        QTest::newRow("surrounding spaces are trimmed") << u"\u3000第01章_启程 "_s << u"第01章_启程.md"_s
                                                        << u"已重命名：第01章_启程.md"_s;
        QTest::newRow("same name") << u"第01章_开端.md"_s << QString() << u"文件名未变化"_s;
        // Trimming gives 第01章_开端 and the extension makes it 第01章_开端.md, the current name.
        // Comparing before these two steps would take it for a new name.
        QTest::newRow("same name with spaces") << u" 第01章_开端 "_s << QString() << u"文件名未变化"_s;
        QTest::newRow("empty") << u"  "_s << QString() << u"文件名不能为空"_s;
        // A name may not lead to another folder: without this refusal, ../第01章 would move the file
        // out of its volume. The colon is turned down with the same message.
        QTest::newRow("path separator") << u"../第01章"_s << QString() << u"文件名不能包含路径分隔符"_s;
        QTest::newRow("colon") << u"第01章:启程"_s << QString() << u"文件名不能包含路径分隔符"_s;
        // The clash shows only once .md has been added, since no file is called 第02章_后来 without
        // it.
        QTest::newRow("name taken") << u"第02章_后来"_s << QString() << u"同名文件已存在，未重命名"_s;
    }

    void renameNames()
    {
        QFETCH(QString, typed);
        QFETCH(QString, result);
        QFETCH(QString, status);
        VaultFixture vault;
        vault.writeText(u"01_正文卷/第01章_开端.md"_s, u"开端"_s);
        vault.writeText(u"01_正文卷/第02章_后来.md"_s, u"后来"_s);
        vault.prompt().answerText(0, typed);
        vault.editor().renameFile(vault.path(u"01_正文卷/第01章_开端.md"_s));
        QCOMPARE(vault.model().shell().statusText(), status);
        QCOMPARE(vault.prompt().asked().first().title, u"重命名文件"_s);
        // The old name may still exist exactly when the rename was refused.
        QCOMPARE(QFileInfo::exists(vault.path(u"01_正文卷/第01章_开端.md"_s)), result.isEmpty());
        if (!result.isEmpty())
            QCOMPARE(vault.read(u"01_正文卷/"_s + result), u"开端"_s.toUtf8());
        QCOMPARE(vault.read(u"01_正文卷/第02章_后来.md"_s), u"后来"_s.toUtf8());
    }

    void renameRefusals_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("status");
        QTest::newRow("no file") << QString() << u"没有可重命名的文件"_s;
        QTest::newRow("missing") << u"VAULT/01_正文卷/不存在.md"_s << u"文件不存在，无法重命名"_s;
        // VAULT is replaced by the root, so with a root of /tmp/v this target is /tmp/v2/第1章.md.
        // It begins with the same characters as the root but lies outside it; a bare prefix
        // comparison would let it through.
        QTest::newRow("sibling folder sharing the vault's name") << u"VAULT2/第1章.md"_s
                                                                 << u"只能重命名当前 vault 内的文件"_s;
    }

    void renameRefusals()
    {
        QFETCH(QString, target);
        QFETCH(QString, status);
        VaultFixture vault;
        writeTestFile(vault.root() + u"2/第1章.md"_s, "x");
        // Replaces in a copy, because replace changes the string in place and the unexpanded
        // target is tested again below.
        const QString path = QString(target).replace(u"VAULT"_s, vault.root());
        vault.editor().renameFile(path);
        QCOMPARE(vault.model().shell().statusText(), status);
        // These refusals come before any question, so the user is never asked for a name that
        // could not be used.
        QCOMPARE(vault.prompt().asked().size(), 0);
        if (target.startsWith(u"VAULT2"_s))
            QVERIFY(QFileInfo::exists(path));
    }

    void renamingTheOpenDocumentSavesFirst_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("renamed");
        QTest::newRow("保存并重命名") << 0 << true;
        QTest::newRow("取消") << 1 << false;
    }

    void renamingTheOpenDocumentSavesFirst()
    {
        QFETCH(int, answer);
        QFETCH(bool, renamed);
        VaultFixture vault;
        EditorTopic &editor = vault.editor();
        QVERIFY(vault.openDocument(u"01_正文卷/第01章_开端.md"_s, u"开端"_s));
        editor.editorSourceTextDidChange(u"开端，改过"_s);
        // Puts a draft on disk under the old name, so that its removal can be checked after the
        // rename.
        editor.writeAutosaveDraft(editor.selectedURL());
        const QString oldDraft = editor.autosaveDraftURL(editor.selectedURL());
        vault.model().shell().statusText = u"之前"_s;
        vault.prompt().answerAlert(answer);
        // Cancelling ends the rename before a name is asked for. A text queued for that row would
        // stay unused and fail the allAnswersUsed check.
        if (renamed)
            vault.prompt().answerText(0, u"第01章_启程"_s);

        editor.renameFile(editor.selectedURL());
        QCOMPARE(vault.prompt().asked().first().title, u"当前文件有未保存内容"_s);
        QVERIFY(vault.prompt().allAnswersUsed());
        if (!renamed) {
            // Cancelling changes nothing: not the status, not the unsaved text, not the file.
            QCOMPARE(vault.model().shell().statusText(), u"之前"_s);
            QVERIFY(editor.isDirty());
            QCOMPARE(vault.read(u"01_正文卷/第01章_开端.md"_s), u"开端"_s.toUtf8());
            return;
        }
        const QString target = vault.path(u"01_正文卷/第01章_启程.md"_s);
        // The new file holds the typed text, not the old disk text: the save has to come before
        // the move.
        QCOMPARE(vault.read(u"01_正文卷/第01章_启程.md"_s), u"开端，改过"_s.toUtf8());
        QVERIFY(!QFileInfo::exists(vault.path(u"01_正文卷/第01章_开端.md"_s)));
        QCOMPARE(editor.selectedURL(), target);
        QVERIFY(!editor.isDirty());
        // The status left at the end is the one for opening, not the 已重命名 message that renaming a
        // closed file gives.
        QCOMPARE(vault.model().shell().statusText(), u"已打开"_s);
        QVERIFY(!QFileInfo::exists(oldDraft));
        // The stored session must name the new path, as the old one no longer leads to a file.
        const auto session = readJsonStore<EditorSessionState>(ProjectVaultPaths(vault.root()).editorSessionFile());
        QCOMPARE(session.value.relativePath, u"01_正文卷/第01章_启程.md"_s);
    }

    // Sidecar and draft names contain a key of the relative path, so a rename changes them all.
    // The sidecar is carried over, or the formatting would be lost under a key nobody asks for;
    // the drafts are deleted and none appears under the new name.
    void renameMovesTheSidecarAndDropsTheDrafts()
    {
        VaultFixture vault;
        vault.writeText(u"笔记.txt"_s, u"笔记"_s);
        EditorTopic &editor = vault.editor();
        const QString file = vault.path(u"笔记.txt"_s);
        const QString oldSidecar = editor.richTextSidecarURL(file);
        QVERIFY(RichText::writeRtfdPackage(oldSidecar, RichText::AttributedText::fromPlainText(u"笔记"_s)));
        writeTestFile(editor.autosaveDraftURL(file), "草稿");
        QVERIFY(RichText::writeRtfdPackage(editor.autosaveRichDraftURL(file),
                                           RichText::AttributedText::fromPlainText(u"草稿"_s)));

        vault.prompt().answerText(0, u"随笔"_s);
        editor.renameFile(file);
        const QString target = vault.path(u"随笔.txt"_s);
        QCOMPARE(vault.model().shell().statusText(), u"已重命名：随笔.txt"_s);
        QVERIFY(!QFileInfo::exists(oldSidecar));
        auto moved = RichText::readRtfdPackage(editor.richTextSidecarURL(target));
        QVERIFY(moved);
        QCOMPARE(RichText::plainTextReplacingAttachments(*moved), u"笔记"_s);
        QVERIFY(!QFileInfo::exists(editor.autosaveDraftURL(file)));
        QVERIFY(!QFileInfo::exists(editor.autosaveRichDraftURL(file)));
        QVERIFY(!QFileInfo::exists(editor.autosaveDraftURL(target)));
    }

    void renamedChapterKeepsItsIdentity()
    {
        // The rename rewrites no store: the chapter identity follows the file
        // at the next reconciliation (which the chapter index rebuild runs).
        VaultFixture vault;
        vault.writeText(u"01_正文卷/第01章_开端.md"_s, u"# 第1章 开端\n\n雨下了一夜。"_s);
        // Both entries share number, title and role and differ only in path, so the path alone
        // cannot lead back to the old record.
        const auto entry = [](const QString &path) {
            ChapterIndexEntry e;
            e.number = 1;
            e.title = u"开端"_s;
            e.role = u"正文"_s;
            e.relativePath = path;
            return e;
        };
        const auto before =
            reconcileChapterIdentityStore(vault.root(), QList{entry(u"01_正文卷/第01章_开端.md"_s)}, u"chapter_index"_s);
        const QString id = chapterIdentityIDForPath(u"01_正文卷/第01章_开端.md"_s, before.store.records);
        QVERIFY(!id.isEmpty());

        vault.prompt().answerText(0, u"第01章_启程"_s);
        vault.editor().renameFile(vault.path(u"01_正文卷/第01章_开端.md"_s));
        QCOMPARE(vault.model().shell().statusText(), u"已重命名：第01章_启程.md"_s);
        // This call gets only the root and the new path, so the earlier ID has to come from what
        // the first call stored in the vault.
        const auto after =
            reconcileChapterIdentityStore(vault.root(), QList{entry(u"01_正文卷/第01章_启程.md"_s)}, u"chapter_index"_s);
        QCOMPARE(chapterIdentityIDForPath(u"01_正文卷/第01章_启程.md"_s, after.store.records), id);
        // One record means that the old one was given the new path; a second would leave the
        // chapter with two identities.
        QCOMPARE(after.store.records.size(), 1);
    }

    void reloadThrowsTheEditorTextAway_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<int>("answer"); // -1: no question
        QTest::addColumn<bool>("reloaded");
        QTest::newRow("reload button, confirmed") << true << 0 << true;
        QTest::newRow("reload button, cancelled") << true << 1 << false;
        // Without confirmation the typed text is dropped with no question, so a caller passing
        // false must have made sure that it may go.
        QTest::newRow("disk check never asks") << false << -1 << true;
    }

    void reloadThrowsTheEditorTextAway()
    {
        QFETCH(bool, confirm);
        QFETCH(int, answer);
        QFETCH(bool, reloaded);
        VaultFixture vault;
        EditorTopic &editor = vault.editor();
        QVERIFY(vault.openDocument(u"a.md"_s, u"甲"_s));
        editor.editorSourceTextDidChange(u"甲改"_s);
        editor.writeAutosaveDraft(editor.selectedURL());
        // Written after the draft, so disk, draft and baseline each differ and the text shown
        // afterwards tells which source was used.
        vault.writeText(u"a.md"_s, u"外部改"_s);
        if (answer >= 0)
            vault.prompt().answerAlert(answer);

        editor.reloadFromDisk(confirm, u"已重新加载磁盘版本"_s);
        QCOMPARE(vault.prompt().asked().size(), answer >= 0 ? 1 : 0);
        QCOMPARE(editor.editorText(), reloaded ? u"外部改"_s : u"甲改"_s);
        QCOMPARE(editor.isDirty(), !reloaded);
        if (reloaded) {
            QCOMPARE(vault.model().shell().statusText(), u"已重新加载磁盘版本"_s);
            QCOMPARE(editor.currentFileDiskStatus(), u"已重新加载磁盘版本"_s);
            // A reload moves the baseline along with the text; with the old baseline the document
            // would count as dirty at once.
            QCOMPARE(editor.savedFileBaselineContent, u"外部改"_s);
            QCOMPARE(editor.lastSavedInfo(), u"a.md"_s);
        }
        // A reload leaves the auto-draft where it is.
        QVERIFY(QFileInfo::exists(editor.autosaveDraftURL(editor.selectedURL())));
    }

    void failedReloadKeepsTheText()
    {
        VaultFixture vault;
        EditorTopic &editor = vault.editor();
        QVERIFY(vault.openDocument(u"a.md"_s, u"甲"_s));
        editor.editorSourceTextDidChange(u"甲改"_s);
        // These two bytes are not valid UTF-8, so the read fails. The editor text may be replaced
        // only after a successful read, otherwise a failed reload would destroy unsaved typing.
        vault.write(u"a.md"_s, QByteArray("\xB5\xDA", 2));
        editor.reloadFromDisk(false, u"已重新加载磁盘版本"_s);
        QVERIFY(vault.model().shell().statusText().startsWith(u"重新加载磁盘版本失败："_s));
        QCOMPARE(editor.currentFileDiskStatus(), u"磁盘重载失败"_s);
        // The failure leaves the document marked as changed outside, so the difference is not
        // forgotten.
        QVERIFY(editor.currentFileHasExternalChanges());
        QCOMPARE(editor.editorText(), u"甲改"_s);
        QVERIFY(editor.isDirty());
    }

    // The reference text is trimmed at both ends: the first row loses its line breaks and the two
    // leading spaces. A file of nothing but whitespace is still pinned, with an empty text and a
    // status that says so.
    void pinnedReference_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("referenceText");
        QTest::addColumn<QString>("status");
        QTest::newRow("a setting file") << u"\n  林晚：记者。\n"_s.toUtf8() << u"林晚：记者。"_s
                                        << u"已固定参照：00_大纲与设定/人物.md"_s;
        QTest::newRow("whitespace only") << u" \u3000\n"_s.toUtf8() << QString()
                                         << u"已固定参照，但文件暂无正文：00_大纲与设定/人物.md"_s;
    }

    void pinnedReference()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, referenceText);
        QFETCH(QString, status);
        VaultFixture vault;
        vault.write(u"00_大纲与设定/人物.md"_s, bytes);
        EditorTopic &editor = vault.editor();
        editor.pinEditorReference(vault.path(u"00_大纲与设定/人物.md"_s));
        QCOMPARE(editor.editorReferenceURL(), vault.path(u"00_大纲与设定/人物.md"_s));
        QCOMPARE(editor.editorReferenceText(), referenceText);
        QCOMPARE(editor.editorReferenceStatus(), status);
        QCOMPARE(vault.model().shell().statusText(), u"已固定编辑参照"_s);
        auto session = readJsonStore<EditorSessionState>(ProjectVaultPaths(vault.root()).editorSessionFile());
        QCOMPARE(session.value.referenceRelativePath, u"00_大纲与设定/人物.md"_s);

        // An unreadable file leaves the reference as it was.
        vault.write(u"旧稿.txt"_s, QByteArray("\xB5\xDA", 2));
        // Only the status texts change on a failed read; the URL pinned before stays.
        editor.pinEditorReference(vault.path(u"旧稿.txt"_s));
        QCOMPARE(vault.model().shell().statusText(), u"参照读取失败"_s);
        QVERIFY(editor.editorReferenceStatus().startsWith(u"参照读取失败："_s));
        QCOMPARE(editor.editorReferenceURL(), vault.path(u"00_大纲与设定/人物.md"_s));

        // Clearing has to leave this marker in place: unlike pinning, it reports nothing in the
        // shell status.
        vault.model().shell().statusText = u"之前"_s;
        editor.clearEditorReference();
        QVERIFY(editor.editorReferenceURL().isEmpty());
        QCOMPARE(editor.editorReferenceStatus(), u"未固定参照"_s);
        QCOMPARE(vault.model().shell().statusText(), u"之前"_s);
        // The session value is a snapshot of the file, so it is read again to see that clearing
        // was stored as well.
        session = readJsonStore<EditorSessionState>(ProjectVaultPaths(vault.root()).editorSessionFile());
        QVERIFY(session.value.referenceRelativePath.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestDocumentFiles)
#include "tst_document_files.moc"
