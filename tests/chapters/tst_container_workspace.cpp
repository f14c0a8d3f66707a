/*
 * Checks what happens around a folder opened as a container: the view it opens in, the question
 * about unsaved edits, the way back from the editor, and the creation of chapters from the board.
 * The tests drive ChaptersTopic on a temporary vault and read the outcome from the chapters,
 * editor and shell topics, which share one model. Opening a container empties the editor, so a
 * dirty document has to be settled first. Status texts are compared literally, so changing the
 * wording in the application means changing it here.
 */
#include <QDir>
#include <QTest>

#include "app/ShellTopic.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "support/VaultFixture.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

// Functions ending in _data fill the rows for the test of the same name, which then runs once per
// row with a new vault.
class TestContainerWorkspace : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void folderOpensInItsView_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<ContainerWorkspaceMode>("mode");
        QTest::newRow("volume folder inside the manuscript") << u"01_正文卷/第一卷"_s << ContainerWorkspaceMode::cards;
        QTest::newRow("outline subfolder") << u"00_大纲与设定/人物"_s << ContainerWorkspaceMode::outline;
        QTest::newRow("instructions") << u"AI_指令集"_s << ContainerWorkspaceMode::outline;
        QTest::newRow("skills") << u"skills"_s << ContainerWorkspaceMode::outline;
        QTest::newRow("other folder") << u"笔记"_s << ContainerWorkspaceMode::cards;
        // An empty folder name stands for the vault root; the test turns it into vault.root().
        QTest::newRow("the vault itself") << QString() << ContainerWorkspaceMode::cards;
    }
    void folderOpensInItsView()
    {
        QFETCH(QString, folder);
        QFETCH(ContainerWorkspaceMode, mode);
        VaultFixture vault;
        vault.write(u"01_正文卷/第一卷/第1章_开端.md"_s);
        vault.makeFolder(u"00_大纲与设定/人物"_s);
        vault.makeFolder(u"AI_指令集"_s);
        vault.makeFolder(u"skills"_s);
        vault.makeFolder(u"笔记"_s);
        ChaptersTopic &chapters = vault.chapters();
        // Mode and filter start at values that no row expects, so the checks below pass only if
        // openContainer sets both.
        chapters.containerWorkspaceMode = ContainerWorkspaceMode::scrivenings;
        chapters.containerChapterFilter = ContainerChapterFilter::missingDraft;
        const QString path = folder.isEmpty() ? vault.root() : vault.path(folder);

        chapters.openContainer(path);

        QCOMPARE(chapters.selectedContainerURL(), path);
        QCOMPARE(chapters.containerWorkspaceMode(), mode);
        QCOMPARE(chapters.containerChapterFilter(), ContainerChapterFilter::all);
        QCOMPARE(vault.model().editor().richTextStatus(), u"容器视图"_s);
        QCOMPARE(vault.model().shell().statusText(), u"已打开容器"_s);
    }

    void unsavedEditsAreAskedAbout_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("opens");
        QTest::newRow("cancel keeps the document") << u"取消"_s << false;
        QTest::newRow("discard opens the container") << u"不保存"_s << true;
        // An empty answer stands for dismissing the alert, which must count as cancelling and not
        // as discarding.
        QTest::newRow("Esc keeps the document") << QString() << false;
    }
    void unsavedEditsAreAskedAbout()
    {
        QFETCH(QString, answer);
        QFETCH(bool, opens);
        VaultFixture vault;
        vault.write(u"01_正文卷/第1章_开端.md"_s, "原文");
        EditorTopic &editor = vault.model().editor();
        QVERIFY(editor.openFile(vault.path(u"01_正文卷/第1章_开端.md"_s)));
        // Sets the buffer and the dirty flag directly, leaving the file on disk at 原文. The last
        // check relies on that difference.
        editor.editorText = u"改过的"_s;
        editor.isDirty = true;
        // The answer has to be scripted before openContainer, because the question is asked and
        // answered inside that call.
        auto &prompt = static_cast<ScriptedUserPrompt &>(vault.model().userPrompt());
        if (answer.isEmpty())
            prompt.dismissAlert();
        else
            prompt.answerAlert(answer);

        vault.chapters().openContainer(vault.path(u"01_正文卷"_s));

        QCOMPARE(prompt.asked().last().title, u"当前文件未保存"_s);
        // The two sides are mutually exclusive: either the container is selected and the editor is
        // empty, or no container is selected and the edited text is still there and still dirty.
        QCOMPARE(vault.chapters().selectedContainerURL().isEmpty(), !opens);
        QCOMPARE(editor.selectedURL().isEmpty(), opens);
        QCOMPARE(editor.editorText(), opens ? QString() : u"改过的"_s);
        QCOMPARE(editor.isDirty(), !opens);
        // Holds for every row: neither cancelling nor discarding may write the edited text to the
        // file.
        QCOMPARE(readTestFile(vault.path(u"01_正文卷/第1章_开端.md"_s)), QByteArray("原文"));
    }

    void savedDocumentSwitchesWithoutAsking()
    {
        VaultFixture vault;
        vault.write(u"01_正文卷/第1章_开端.md"_s, "原文");
        QVERIFY(vault.editor().openFile(vault.path(u"01_正文卷/第1章_开端.md"_s)));
        ChaptersTopic &chapters = vault.chapters();
        chapters.openContainer(vault.path(u"01_正文卷"_s));
        chapters.containerChapterFilter = ContainerChapterFilter::pendingReview;
        // Opens the container that is already open. The filter must fall back to all here too, so
        // reopening cannot be skipped as a change to the same value.
        chapters.openContainer(vault.path(u"01_正文卷"_s));
        QVERIFY(vault.prompt().asked().isEmpty());
        QCOMPARE(chapters.containerChapterFilter(), ContainerChapterFilter::all);
        QVERIFY(vault.editor().selectedURL().isEmpty());
    }

    void editorReturnsToItsContainer_data()
    {
        QTest::addColumn<QString>("board");  // the board the file was opened from; empty: the tree
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("returnsTo"); // empty: none
        QTest::newRow("from a volume board") << u"01_正文卷/第一卷"_s << u"01_正文卷/第一卷/第1章_开端.md"_s
                                             << u"01_正文卷/第一卷"_s;
        // Opened from the tree, the file returns to the top manuscript folder 01_正文卷 and not to
        // 第一卷, the volume that holds it.
        QTest::newRow("from the tree") << QString() << u"01_正文卷/第一卷/第1章_开端.md"_s << u"01_正文卷"_s;
        // An outline file belongs to no manuscript folder, so there is no board to return to.
        QTest::newRow("outline file") << QString() << u"00_大纲与设定/人物.md"_s << QString();
    }
    void editorReturnsToItsContainer()
    {
        QFETCH(QString, board);
        QFETCH(QString, file);
        QFETCH(QString, returnsTo);
        VaultFixture vault;
        vault.write(u"01_正文卷/第一卷/第1章_开端.md"_s);
        vault.write(u"01_正文卷/第二卷/第2章_风起.md"_s);
        vault.write(u"00_大纲与设定/人物.md"_s);
        QVERIFY(vault.editor().openFile(vault.path(file), board.isEmpty() ? QString() : vault.path(board)));
        QCOMPARE(vault.chapters().editorReturnContainerURL(), returnsTo.isEmpty() ? QString() : vault.path(returnsTo));
        // The board the editor returns to keeps files of its subfolders.
        vault.chapters().editorReturnContainerURL = vault.path(u"01_正文卷"_s);
        QCOMPARE(vault.chapters().returnContainerURL(vault.path(u"01_正文卷/第二卷/第2章_风起.md"_s)),
                 vault.path(u"01_正文卷"_s));
    }

    // Walks down the fallbacks of one card: the draft if it has one, else the primary file, else
    // nothing. The text comes back trimmed at both ends.
    void cardBodyText()
    {
        VaultFixture vault;
        vault.writeText(u"01_正文卷/第1章_开端.md"_s, u"\n  正文一段。\n\n"_s);
        vault.writeText(u"01_正文卷/第2章_风起_细纲.md"_s, u" 细纲。 "_s);
        ChaptersTopic &chapters = vault.chapters();
        ContainerCard card;
        card.draftURL = vault.path(u"01_正文卷/第1章_开端.md"_s);
        card.primaryURL = vault.path(u"01_正文卷/第2章_风起_细纲.md"_s);
        QCOMPARE(chapters.containerCardBodyText(card), u"正文一段。"_s);
        card.draftURL.clear();
        QCOMPARE(chapters.containerCardBodyText(card), u"细纲。"_s);
        card.primaryURL.clear();
        QCOMPARE(chapters.containerCardBodyText(card), QString());
        // A path to a file that does not exist yields an empty text, the same as a card with no
        // path at all.
        card.primaryURL = vault.path(u"01_正文卷/不存在.md"_s);
        QCOMPARE(chapters.containerCardBodyText(card), QString());
    }

    void firstChapterBackfillOffered_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("offered");
        // Chapter 4 is missing too, which makes no difference: only the absence of chapter 1
        // matters for the offer.
        const QStringList later{u"01_正文卷/第02章_二.md"_s, u"01_正文卷/第03章_三.md"_s, u"01_正文卷/第05章_五.md"_s};
        QTest::newRow("chapters 2 to 5") << later << u"01_正文卷"_s << true;
        // Companion files do not make a chapter: without a body, chapter 1 still counts as
        // missing.
        QTest::newRow("only outline and handoff of chapter 1")
            << later + QStringList{u"01_正文卷/第01章_一_细纲.md"_s, u"01_正文卷/第01章_一_交接记录.md"_s}
            << u"01_正文卷"_s << true;
        QTest::newRow("a candidate of chapter 1") << later + QStringList{u"01_正文卷/第01章_一_候选版.md"_s}
                                                  << u"01_正文卷"_s << true;
        // A bare "第1章.md" with no title, one folder further down, is a full body and withdraws the
        // offer.
        QTest::newRow("chapter 1 without a role word")
            << later + QStringList{u"01_正文卷/卷一/第1章.md"_s} << u"01_正文卷"_s << false;
        // The listed folder has no chapters and chapter 1 exists elsewhere, so there is nothing to
        // fill in.
        QTest::newRow("only chapter 1 in the vault") << QStringList{u"01_正文卷/第01章_一.md"_s}
                                                     << u"01_正文卷/空卷"_s << false;
        QTest::newRow("outline folder") << later << u"00_大纲与设定"_s << false;
        // The search for chapter 1 covers the whole vault. The second volume starts at 3 because
        // the first one holds 1 and 2, which is not a gap.
        QTest::newRow("chapter 1 in another volume")
            << QStringList{u"01_第一卷/第01章_一.md"_s, u"01_第一卷/第02章_二.md"_s, u"02_第二卷/第03章_三.md"_s}
            << u"02_第二卷"_s << false;
    }
    void firstChapterBackfillOffered()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, folder);
        QFETCH(bool, offered);
        VaultFixture vault;
        for (const QString &file : files)
            vault.writeText(file, u"正文。"_s);
        // Some rows name a folder that none of their files lie in, such as 空卷, so it has to be
        // created before the tree is refreshed.
        vault.makeFolder(folder);
        vault.vault().refreshFileTree();
        QCOMPARE(vault.chapters().canBackfillFirstChapter(vault.path(folder)), offered);
    }

    void backfillCreatesChapterOne()
    {
        VaultFixture vault;
        // Padded to two digits, giving 第02章 to 第05章; the created file is expected to follow with
        // 第01章.
        for (int number = 2; number <= 5; ++number)
            vault.writeText(u"01_正文卷/第%1章_甲.md"_s.arg(number, 2, 10, QChar(u'0')), u"正文。"_s);
        ChaptersTopic &chapters = vault.chapters();
        const QString folder = vault.path(u"01_正文卷"_s);
        QVERIFY(chapters.canBackfillFirstChapter(folder));

        chapters.backfillFirstChapterInContainer(folder);

        QCOMPARE(vault.model().shell().statusText(), u"第一章 Markdown 正文稿已准备"_s);
        QVERIFY(chapters.containerHasChapterDraft(1, folder));
        // Creating the chapter must withdraw the offer at once, with no tree refresh by the test
        // in between; otherwise a second click could create it again.
        QVERIFY(!chapters.canBackfillFirstChapter(folder));
        // Only the start of the name is fixed, which leaves the title part open. Unlike a new
        // chapter, the backfilled one is opened in the editor, with this folder as its way back.
        QVERIFY(vault.editor().selectedURL().startsWith(folder + u"/第01章"_s));
        QCOMPARE(chapters.editorReturnContainerURL(), folder);
    }

    void newChapterIsNumberedVaultWide()
    {
        VaultFixture vault;
        // The highest number lies in the other volume. Numbering within the folder would give 2 +
        // 1 = 3; the vault-wide maximum gives 7 + 1 = 8.
        vault.writeText(u"01_正文卷/第07章_七.md"_s, u"正文。"_s);
        vault.writeText(u"02_第二卷/第02章_二.md"_s, u"正文。"_s);
        vault.vault().refreshFileTree();
        ChaptersTopic &chapters = vault.chapters();
        const QString folder = vault.path(u"02_第二卷"_s);
        chapters.openContainer(folder);

        chapters.createChapterInContainer(folder);

        QVERIFY(vault.model().shell().statusText().startsWith(u"已新开第8章 Markdown 正文稿："_s));
        QVERIFY(chapters.containerHasChapterDraft(8, folder));
        // The board stays open and the editor stays empty, so the new chapter appears as a card
        // instead of replacing the view.
        QCOMPARE(chapters.selectedContainerURL(), folder);
        QVERIFY(vault.editor().selectedURL().isEmpty());
        const QList<ContainerCard> cards = chapters.containerCards(folder);
        QCOMPARE(cards.size(), 2);
        QCOMPARE(cards.last().chapterNumber, std::optional<qint64>(8));
    }

    void creationRefusedOutsideManuscriptFolders_data()
    {
        QTest::addColumn<bool>("backfill");
        QTest::addColumn<QString>("status");
        QTest::newRow("new chapter") << false << u"只有正文目录或卷目录可以新建章节"_s;
        QTest::newRow("backfill") << true << u"只有正文目录或卷目录可以补建第一章"_s;
    }
    void creationRefusedOutsideManuscriptFolders()
    {
        QFETCH(bool, backfill);
        QFETCH(QString, status);
        VaultFixture vault;
        vault.write(u"01_正文卷/第02章_二.md"_s);
        vault.write(u"00_大纲与设定/人物.md"_s);
        // Tries a folder outside the manuscript and the vault root itself; both must be refused
        // with the same message.
        for (const QString &folder : {vault.path(u"00_大纲与设定"_s), vault.root()}) {
            if (backfill)
                vault.chapters().backfillFirstChapterInContainer(folder);
            else
                vault.chapters().createChapterInContainer(folder);
            QCOMPARE(vault.model().shell().statusText(), status);
        }
        // The status text alone would not show a file created before the refusal, so the folders
        // are checked on disk. QDir::Files leaves out the subfolders, hence the empty list for the
        // root.
        QCOMPARE(QDir(vault.path(u"00_大纲与设定"_s)).entryList(QDir::Files), QStringList{u"人物.md"_s});
        QCOMPARE(QDir(vault.root()).entryList(QDir::Files), QStringList{});
    }
};

QTEST_GUILESS_MAIN(TestContainerWorkspace)
#include "tst_container_workspace.moc"
