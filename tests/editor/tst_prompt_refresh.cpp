/*
 * Checks what the prompt box holds after the editor selects a file. Chapter files replace the
 * prompt at once, even one the author typed. For another file typed text stays, and an empty box
 * is filled later by a context pack made on the thread pool. Tests about packs therefore wait for
 * the pool and then let the event loop run before they read the box.
 */
#include <QTest>

#include "ai/chat/ChatTopic.h"
#include "app/ShellTopic.h"
#include "app/TaskStarter.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "prompts/BuiltInPrompts.h"
#include "support/VaultFixture.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

class TestPromptRefresh : public QObject
{
    Q_OBJECT

private:
    // Sets selectedURL and asks for the prompt directly, so these tests do not pass through
    // openFile.
    static void open(VaultFixture &vault, const QString &relative)
    {
        vault.write(relative);
        vault.model().editor().selectedURL = vault.path(relative);
        vault.model().editor().refreshPromptForSelectedFile();
    }

private Q_SLOTS:
    void chapterFilesReplaceThePrompt_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("expected");
        // These values must agree with the outline row written in the test below: number 4, title,
        // goal and length. The volume column of that row has no place here.
        const ChapterSpec spec{4, u"雨夜"_s, u"主角遇险"_s, u"1万"_s};
        // The end of the file name picks the prompt: _细纲 gives the outline, _交接记录 the handoff
        // record, and a bare title the draft.
        QTest::newRow("outline") << u"01_正文卷/第04章_雨夜_细纲.md"_s << chapterOutlineBuiltInPrompt(spec, QString());
        QTest::newRow("body") << u"01_正文卷/第04章_雨夜.md"_s << chapterDraftBuiltInPrompt(spec, QString());
        QTest::newRow("handoff") << u"01_正文卷/第04章_雨夜_交接记录.md"_s << memoryDeltaSkeleton(u"第4章《雨夜》"_s);
    }

    void chapterFilesReplaceThePrompt()
    {
        QFETCH(QString, file);
        QFETCH(QString, expected);
        VaultFixture vault;
        vault.writeMainOutline(u"00_大纲与设定/Synopsis.md"_s, u"| 4 | 雨夜 | 主角遇险 | 第一卷 | 1万 | | |\n"_s);
        vault.model().shell().promptText = u"作者自己写的要求"_s;
        open(vault, file);
        QCOMPARE(vault.model().shell().promptText(), expected);
    }

    void otherFilesKeepATypedPrompt()
    {
        VaultFixture vault;
        vault.model().shell().promptText = u"作者自己写的要求"_s;
        open(vault, u"杂记/灵感.md"_s);
        QCOMPARE(vault.model().shell().promptText(), u"作者自己写的要求"_s);

        vault.model().shell().promptText = QString();
        open(vault, u"杂记/灵感.md"_s);
        // The pack is made on the pool and fills the box when it comes back.
        QTRY_VERIFY(!vault.model().shell().promptText().isEmpty());
        QCOMPARE(vault.model().shell().promptText(), vault.model().chat().contextPackPrompt());
        QVERIFY(vault.model().shell().promptText().contains(u"当前文件：杂记/灵感.md"_s));
    }

    // A pack that comes back after the box was typed into leaves the text.
    void aTypedPromptIsKeptFromALatePack()
    {
        VaultFixture vault;
        ShellTopic &shell = vault.model().shell();
        shell.promptText = QString();
        open(vault, u"杂记/灵感.md"_s);
        shell.promptText = u"作者自己写的要求"_s;
        QVERIFY(waitForPoolTasks(20000));
        // The finished pack reaches the box through the event loop. Without this call the check
        // would pass merely because nothing had been delivered yet.
        QCoreApplication::processEvents();
        QCOMPARE(shell.promptText(), u"作者自己写的要求"_s);
    }

    // Only the pack of the file opened last fills the box.
    void thePackOfAnEarlierFileIsDropped()
    {
        VaultFixture vault;
        ShellTopic &shell = vault.model().shell();
        shell.promptText = QString();
        open(vault, u"杂记/灵感.md"_s);
        open(vault, u"杂记/人物.md"_s);
        QVERIFY(waitForPoolTasks(20000));
        QCoreApplication::processEvents();
        // Both files started with an empty box, so the emptiness of the box alone cannot tell the
        // packs apart; the file name inside the text does.
        QVERIFY(shell.promptText().contains(u"当前文件：杂记/人物.md"_s));
        QCOMPARE(shell.promptText(), vault.model().chat().contextPackPrompt());
    }

    void noFileFillsOnlyAnEmptyPrompt()
    {
        VaultFixture vault;
        EditorTopic &editor = vault.model().editor();
        vault.model().shell().promptText = u"保留"_s;
        editor.refreshPromptForSelectedFile();
        QCOMPARE(vault.model().shell().promptText(), u"保留"_s);
        vault.model().shell().promptText = QString();
        editor.refreshPromptForSelectedFile();
        // With no file and no outline the prompt falls back to chapter 1, titled 第1章, with goal
        // and length empty.
        QCOMPARE(vault.model().shell().promptText(), chapterOutlineBuiltInPrompt(ChapterSpec{1, u"第1章"_s, {}, {}}, {}));
    }

    void memoryDeltaLabelPrefersTheChapterContext()
    {
        VaultFixture vault;
        vault.write(u"01_正文卷/第02章_风起.md"_s);
        // The file opened next has no chapter number in its path, so the label 第2章《风起》 can only
        // come from the context set here.
        vault.chapters().refreshCurrentChapterContext(vault.path(u"01_正文卷/第02章_风起.md"_s));
        open(vault, u"杂记/交接记录.md"_s);
        QCOMPARE(vault.model().shell().promptText(), memoryDeltaSkeleton(u"第2章《风起》"_s));
    }
};

QTEST_GUILESS_MAIN(TestPromptRefresh)
#include "tst_prompt_refresh.moc"
