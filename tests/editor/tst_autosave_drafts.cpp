/*
 * Drives the editor of a new VaultFixture through typing, switching files and reopening, and
 * checks when a draft file appears, what it holds and when it goes away. Most tests call
 * writeAutosaveDraft themselves instead of waiting for the timer; the two that wait poll the disk.
 * The recovery tests go the other way: they put a draft on disk first and then open the document,
 * since opening is the moment the draft is compared and offered. Answers to prompts must be queued
 * before the call that asks.
 */
#include <QDir>
#include <QFileInfo>
#include <QTest>

#include "app/Hashing.h"
#include "app/ShellTopic.h"
#include "editor/EditorTopic.h"
#include "platform/rtf/RichTextFiles.h"
#include "support/VaultFixture.h"
#include "vault/ProjectVaultPaths.h"

using namespace Qt::StringLiterals;

namespace {

// Milliseconds, and only an upper bound: the QTRY macros return as soon as their condition holds.
// With a 1.5 s quiet period it leaves 4.5 s of slack for a slow machine.
constexpr int kDraftWait = 6000;

// Works the key out independently of the editor: the first 12 hex digits of the SHA-256 of the
// path relative to the vault root. Hashing the relative path keeps the expected names the same
// wherever the fixture places its vault.
QString keyOf(const QString &relativePath)
{
    return Hashing::sha256Hex(relativePath).left(12);
}

} // namespace

// Typing never writes the document: 1.5 s after the last change an auto-draft
// goes to .norvelle/autosave, and opening the document offers it back.
class TestAutosaveDrafts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each name is the cleaned base name, an underscore, the key and a suffix. The suffix tells
    // the three apart: .draft.md or .draft.typ for text, .draft.rtfd for its rich twin, and plain
    // .rtfd for the sidecar.
    void draftLocations_data()
    {
        QTest::addColumn<QString>("relativePath");
        QTest::addColumn<QString>("draftName");
        QTest::addColumn<QString>("richDraftName");
        QTest::addColumn<QString>("sidecarName");
        const QString chapter = u"01_正文卷/第03章_雨夜.md"_s;
        QTest::newRow("chapter in a volume folder")
            << chapter << u"第03章_雨夜_"_s + keyOf(chapter) + u".draft.md"_s
            << u"第03章_雨夜_"_s + keyOf(chapter) + u".draft.rtfd"_s << u"第03章_雨夜_"_s + keyOf(chapter) + u".rtfd"_s;
        QTest::newRow("text file drafts as Markdown")
            << u"笔记.txt"_s << u"笔记_"_s + keyOf(u"笔记.txt"_s) + u".draft.md"_s
            << u"笔记_"_s + keyOf(u"笔记.txt"_s) + u".draft.rtfd"_s << u"笔记_"_s + keyOf(u"笔记.txt"_s) + u".rtfd"_s;
        // The extension is matched without regard to case and written in lower case, so .TYP gives
        // .draft.typ. The key still hashes the path with its capitals.
        QTest::newRow("Typst keeps its extension")
            << u"书/第1章.TYP"_s << u"第1章_"_s + keyOf(u"书/第1章.TYP"_s) + u".draft.typ"_s
            << u"第1章_"_s + keyOf(u"书/第1章.TYP"_s) + u".draft.rtfd"_s
            << u"第1章_"_s + keyOf(u"书/第1章.TYP"_s) + u".rtfd"_s;
        // Nothing is left of the base name once its three characters are removed, so "document"
        // stands in. The key hashes the raw path, which keeps two such files apart.
        QTest::newRow("name of removed characters only")
            << u"稿/<>?.md"_s << u"document_"_s + keyOf(u"稿/<>?.md"_s) + u".draft.md"_s
            << u"document_"_s + keyOf(u"稿/<>?.md"_s) + u".draft.rtfd"_s
            << u"document_"_s + keyOf(u"稿/<>?.md"_s) + u".rtfd"_s;
    }

    // No document is written or opened here: the locations follow from the path alone. Drafts and
    // sidecars live in different folders, so both folders are checked along with the names.
    void draftLocations()
    {
        QFETCH(QString, relativePath);
        QFETCH(QString, draftName);
        QFETCH(QString, richDraftName);
        QFETCH(QString, sidecarName);
        VaultFixture vault;
        const ProjectVaultPaths paths(vault.root());
        const QString file = vault.path(relativePath);
        QCOMPARE(vault.editor().autosaveKey(file).size(), 12);
        QCOMPARE(vault.editor().autosaveDraftURL(file), paths.autosaveFolder() + u'/' + draftName);
        QCOMPARE(vault.editor().autosaveRichDraftURL(file), paths.autosaveFolder() + u'/' + richDraftName);
        QCOMPARE(vault.editor().richTextSidecarURL(file), paths.richTextFolder() + u'/' + sidecarName);
    }

    // Both files would be called 第1章 in the one flat autosave folder. Only the key, taken from the
    // whole relative path, stops one chapter's draft from overwriting the other's.
    void sameNameInTwoFoldersGetsTwoDrafts()
    {
        VaultFixture vault;
        QVERIFY(vault.editor().autosaveDraftURL(vault.path(u"01_正文卷/第1章.md"_s)) !=
                vault.editor().autosaveDraftURL(vault.path(u"02_第二卷/第1章.md"_s)));
    }

    void oneDraftAfterABurstOfTyping()
    {
        VaultFixture vault;
        EditorTopic &editor = vault.editor();
        QVERIFY(vault.openDocument(u"01_正文卷/第1章_开端.md"_s, u"开端。"_s));
        const QString draft = editor.autosaveDraftURL(editor.selectedURL());

        editor.editorSourceTextDidChange(u"开端。雨"_s);
        // This handle is kept before the next change replaces autosaveTask, so the test can see
        // that the old task was cancelled and is not the one now pending.
        const TaskHandle first = editor.autosaveTask;
        editor.editorSourceTextDidChange(u"开端。雨夜"_s);
        editor.editorSourceTextDidChange(u"开端。雨夜里"_s);
        // Each change cancels the pending write and starts a fresh wait.
        QVERIFY(first.isCancelled());
        QVERIFY(!(editor.autosaveTask == first));
        QVERIFY(!QFileInfo::exists(draft));

        // The wait runs the event loop, which lets the pending task fire. Only the last of the
        // three texts may reach the draft.
        QTRY_COMPARE_WITH_TIMEOUT(readTestFile(draft), u"开端。雨夜里"_s.toUtf8(), kDraftWait);
        // The document itself is untouched.
        QCOMPARE(vault.read(u"01_正文卷/第1章_开端.md"_s), u"开端。"_s.toUtf8());
        // Writing a draft is not saving: the document stays dirty until its own file is written.
        QVERIFY(editor.isDirty());
    }

    void switchingFilesWritesNoDraftForTheFirst()
    {
        VaultFixture vault;
        vault.writeText(u"a.md"_s, u"甲"_s);
        vault.writeText(u"b.md"_s, u"乙"_s);
        EditorTopic &editor = vault.editor();
        QVERIFY(editor.openFile(vault.path(u"a.md"_s)));
        editor.editorSourceTextDidChange(u"甲改"_s);
        // Queued before openFile, because the question about the unsaved text of a.md is asked
        // inside that call.
        vault.prompt().answerAlert(2); // 不保存
        QVERIFY(editor.openFile(vault.path(u"b.md"_s)));
        editor.editorSourceTextDidChange(u"乙改"_s);

        // The wait for b.md started after the one for a.md. Once the second draft exists, a
        // leftover timer for the first would have run out too, so the missing draft of a.md means
        // something.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(editor.autosaveDraftURL(vault.path(u"b.md"_s))), kDraftWait);
        QVERIFY(!QFileInfo::exists(editor.autosaveDraftURL(vault.path(u"a.md"_s))));
        // A stale write for the first file does nothing either.
        editor.writeAutosaveDraft(vault.path(u"a.md"_s));
        QVERIFY(!QFileInfo::exists(editor.autosaveDraftURL(vault.path(u"a.md"_s))));
        QCOMPARE(vault.prompt().unexpectedQuestions(), 0);
    }

    void cleanDocumentNeverGetsADraft()
    {
        VaultFixture vault;
        EditorTopic &editor = vault.editor();
        QVERIFY(vault.openDocument(u"a.md"_s, u"甲"_s));
        editor.writeAutosaveDraft(editor.selectedURL());
        QVERIFY(!QFileInfo::exists(editor.autosaveDraftURL(editor.selectedURL())));

        // Typing back to the saved text makes the document clean and removes its draft.
        editor.editorSourceTextDidChange(u"甲乙"_s);
        // Calling the write directly skips the quiet period; the document is dirty now, so this
        // time a file appears.
        editor.writeAutosaveDraft(editor.selectedURL());
        QVERIFY(QFileInfo::exists(editor.autosaveDraftURL(editor.selectedURL())));
        editor.editorSourceTextDidChange(u"甲"_s);
        QVERIFY(!editor.isDirty());
        QCOMPARE(vault.model().shell().statusText(), u"已同步"_s);
        QVERIFY(!QFileInfo::exists(editor.autosaveDraftURL(editor.selectedURL())));
        // A task still pending here could write again after the draft was removed.
        QVERIFY(editor.autosaveTask.isNull());
    }

    // A draft equal to the file, or an empty draft of a file with text,
    // could only be offered back as a loss: none is written.
    void noDraftOfTheFileItselfOrOfNothing()
    {
        VaultFixture vault;
        EditorTopic &editor = vault.editor();
        QVERIFY(vault.openDocument(u"a.md"_s, u"甲乙丙"_s));
        const QString draft = editor.autosaveDraftURL(editor.selectedURL());
        // Sets the flag by hand while the text still equals the file. That gets past the check for
        // a clean document, so it is the comparison with the file that must refuse.
        editor.isDirty = true;
        editor.writeAutosaveDraft(editor.selectedURL());
        QVERIFY(!QFileInfo::exists(draft));

        editor.editorSourceTextDidChange(QString());
        QVERIFY(editor.isDirty());
        editor.writeAutosaveDraft(editor.selectedURL());
        QVERIFY(!QFileInfo::exists(draft));

        // Shorter than the saved text, two characters against three, yet drafted: only a
        // completely empty text is refused, not one that has shrunk.
        editor.editorSourceTextDidChange(u"甲乙"_s);
        editor.writeAutosaveDraft(editor.selectedURL());
        QCOMPARE(readTestFile(draft), u"甲乙"_s.toUtf8());
    }

    void plainTextDocumentGetsARichTwin()
    {
        VaultFixture vault;
        EditorTopic &editor = vault.editor();
        QVERIFY(vault.openDocument(u"笔记.txt"_s, u"第一行"_s));
        RichText::AttributedText content = editor.richTextBridge.content();
        content.paragraphs.first().runs.first().format.bold = true;
        content.paragraphs.first().runs.first().text = u"第一行加粗"_s;
        // The edited content is a local value and reaches the editor only here. The bridge is
        // filled before the change is reported, so the plain text passed on matches the formatted
        // text.
        editor.richTextBridge.setContentFromEditor(content);
        editor.richTextDidChange(editor.richTextBridge.plainText());
        editor.writeAutosaveDraft(editor.selectedURL());

        QCOMPARE(readTestFile(editor.autosaveDraftURL(editor.selectedURL())), u"第一行加粗"_s.toUtf8());
        // The .draft.md file holds characters only; the bold run can come back only from this
        // package.
        auto twin = RichText::readRtfdPackage(editor.autosaveRichDraftURL(editor.selectedURL()));
        QVERIFY(twin);
        QVERIFY(twin->paragraphs.first().runs.first().format.bold);
    }

    void recoveryQuestion_data()
    {
        QTest::addColumn<QByteArray>("draft");
        QTest::addColumn<int>("answer"); // -1: no question expected
        QTest::addColumn<QString>("shownText");
        QTest::addColumn<bool>("restored");
        QTest::addColumn<bool>("draftKept");
        QTest::newRow("draft equals the disk text: removed silently") << u"磁盘稿"_s.toUtf8() << -1 << u"磁盘稿"_s
                                                                      << false << false;
        QTest::newRow("empty draft: removed silently") << QByteArray() << -1 << u"磁盘稿"_s << false << false;
        // The byte 0xB0 cannot start a UTF-8 character, so the draft cannot be read as text. It is
        // neither offered nor deleted.
        QTest::newRow("not UTF-8: ignored and kept") << QByteArray("\xB0\xA1\xB0", 3) << -1 << u"磁盘稿"_s << false
                                                     << true;
        // A restored draft stays on disk because the document is still unsaved; choosing the disk
        // version deletes it instead.
        QTest::newRow("restore the draft") << u"草稿更长"_s.toUtf8() << 0 << u"草稿更长"_s << true << true;
        QTest::newRow("keep the disk version") << u"草稿更长"_s.toUtf8() << 1 << u"磁盘稿"_s << false << false;
        QTest::newRow("show in the file manager") << u"草稿更长"_s.toUtf8() << 2 << u"磁盘稿"_s << false << true;
    }

    void recoveryQuestion()
    {
        QFETCH(QByteArray, draft);
        QFETCH(int, answer);
        QFETCH(QString, shownText);
        QFETCH(bool, restored);
        QFETCH(bool, draftKept);
        VaultFixture vault;
        vault.writeText(u"01_正文卷/第2章.md"_s, u"磁盘稿"_s);
        EditorTopic &editor = vault.editor();
        const QString file = vault.path(u"01_正文卷/第2章.md"_s);
        writeTestFile(editor.autosaveDraftURL(file), draft);
        // Rows with -1 queue no answer, and the count of unexpected questions must then stay 0.
        if (answer >= 0)
            vault.prompt().answerAlert(answer);

        QVERIFY(editor.openFile(file));
        QCOMPARE(editor.editorText(), shownText);
        QCOMPARE(editor.isDirty(), restored);
        // The baseline is the disk text even after a restore, which is why the restored text
        // counts as dirty.
        QCOMPARE(editor.savedFileBaselineContent, u"磁盘稿"_s);
        QCOMPARE(QFileInfo::exists(editor.autosaveDraftURL(file)), draftKept);
        QCOMPARE(vault.prompt().unexpectedQuestions(), 0);
        QVERIFY(vault.prompt().allAnswersUsed());
        if (answer >= 0)
            QCOMPARE(vault.prompt().asked().first().title, u"发现自动保存草稿"_s);
        if (restored)
            QCOMPARE(vault.model().shell().statusText(), u"已恢复自动草稿，保存后写回原文件"_s);
        QCOMPARE(vault.prompt().revealed(), answer == 2 ? QStringList{editor.autosaveDraftURL(file)} : QStringList());
    }

    void failedDraftWriteSaysSo()
    {
        VaultFixture vault;
        EditorTopic &editor = vault.editor();
        QVERIFY(vault.openDocument(u"a.md"_s, u"甲"_s));
        // A file where the autosave folder belongs.
        writeTestFile(ProjectVaultPaths(vault.root()).autosaveFolder(), "x");
        // The draft path now runs through a regular file, so the write has to fail. The failure
        // may cost neither the text nor the dirty flag.
        editor.editorSourceTextDidChange(u"甲乙"_s);
        editor.writeAutosaveDraft(editor.selectedURL());
        QCOMPARE(vault.model().shell().statusText(), u"自动草稿保存失败"_s);
        QVERIFY(editor.isDirty());
        QCOMPARE(editor.editorText(), u"甲乙"_s);
    }
};

// The guiless main still provides a QCoreApplication, whose event loop the timed drafts need.
// Since the Q_OBJECT class sits in a .cpp file, its .moc is included after the class.
QTEST_GUILESS_MAIN(TestAutosaveDrafts)
#include "tst_autosave_drafts.moc"
