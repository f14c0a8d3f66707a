/*
 * Runs confirmChapterFinalization against a fixture vault and reads back the files, status line
 * and task it leaves. A run takes the chapter's text from the editor, or from disk when the
 * chapter is not open, then writes the handoff file beside the chapter, the book-wide entry, the
 * episode and a refresh task. The failure tests fix how far a run gets: an unreadable chapter or a
 * failed handoff ends it, while a failed book-wide entry does not. The remaining tests call the
 * helpers for the chapter stem, the book file's location and the status block directly.
 */
#include <QDir>
#include <QFileInfo>
#include <QTest>

#include "ai/chat/ChatTopic.h"
#include "app/Clock.h"
#include "app/ShellTopic.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "memory/ChapterFinalization.h"
#include "memory/FinalizationEvidence.h"
#include "support/VaultFixture.h"
#include "tasks/TaskCenterTopic.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

const QString kEpisodes = u".norvelle/memory/episodes.yaml"_s;
// The name used when the folder holds no other handoff file for the book; the tests that look for
// the book entry here rely on that.
const QString kBook = u"00_大纲与设定/交接记录.md"_s;

// A missing snapshot folder lists as empty, so an empty result covers both no folder and no files
// in it.
QStringList snapshotFiles(const VaultFixture &vault)
{
    return QDir(vault.path(u".norvelle/file_snapshots"_s)).entryList(QDir::Files);
}

} // namespace

// "确认定稿": the confirmed handoff block, its append to the chapter's handoff
// file and the book-wide entry.
class TestChapterFinalization : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The stem is what ties a chapter's draft, outline and handoff together: the folder, the
    // extension and one known suffix go. Only the last suffix is taken off, so 第03章_细纲_正文 keeps
    // its 细纲.
    void stems_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("stem");
        QTest::newRow("draft") << u"卷/第03章_雨夜_正文.md"_s << u"第03章_雨夜"_s;
        QTest::newRow("outline") << u"卷/第03章_雨夜_细纲.md"_s << u"第03章_雨夜"_s;
        QTest::newRow("handoff") << u"卷/第03章_雨夜_交接记录.md"_s << u"第03章_雨夜"_s;
        QTest::newRow("candidate") << u"卷/第03章_雨夜_候选版.typ"_s << u"第03章_雨夜"_s;
        QTest::newRow("only one suffix") << u"卷/第03章_细纲_正文.md"_s << u"第03章_细纲"_s;
        QTest::newRow("no suffix") << u"卷/第03章.md"_s << u"第03章"_s;
    }

    void stems()
    {
        QFETCH(QString, file);
        QFETCH(QString, stem);
        QCOMPARE(chapterStem(file), stem);
    }

    void finalizingWritesTheConfirmedHandoffAndTheBookEntry()
    {
        // The fixed time makes the headings below comparable to the minute, and gives both runs
        // the same stamp.
        Clock::Override clock(QDateTime(QDate(2026, 3, 1), QTime(9, 30)));
        VaultFixture vault;
        // No file is named after 长河 here, so the entry goes to the plain 交接记录.md.
        vault.model().vault().projectMetadata.modify([](auto &metadata) { metadata.projectName = u"长河"_s; });
        QVERIFY(vault.openDocument(u"01_正文卷/第3章_雨夜_正文.md"_s, u"雨下了一夜。\n\n她没有回来。"_s));
        // Unsaved edits are what is finalized.
        vault.editor().editorSourceTextDidChange(u"雨下了一夜。\n\n她回来了。"_s);

        QVERIFY(confirmChapterFinalization(vault.model()));
        const QString handoff = QString::fromUtf8(vault.read(u"01_正文卷/第3章_雨夜_交接记录.md"_s));
        QVERIFY(isManualFinalizationEvidence(handoff));
        QVERIFY(handoff.startsWith(u"---\nnorvelle_kind: \"chapter_handoff\"\nschema_version: 1\n"_s));
        QVERIFY(handoff.contains(u"status: \"confirmed\"\n"_s));
        QVERIFY(handoff.contains(u"source_relative_path: \"01_正文卷/第3章_雨夜_正文.md\"\n"_s));
        // The two paragraphs are joined by a single space, and 她回来了 proves the text came from the
        // editor, since the disk still says 她没有回来.
        QVERIFY(handoff.contains(u"已确认定稿。正文开段/摘要：雨下了一夜。 她回来了。"_s));
        QVERIFY(handoff.endsWith(u"- 明确排除项：不得把本地自动摘要补完为正文没有支持的新设定。\n"_s));
        // The file on disk is not saved by finalizing.
        QCOMPARE(vault.read(u"01_正文卷/第3章_雨夜_正文.md"_s), QByteArray("雨下了一夜。\n\n她没有回来。"));

        const QString book = QString::fromUtf8(vault.read(u"00_大纲与设定/交接记录.md"_s));
        // The book entry starts with its separator even in a new file, unlike the chapter's
        // handoff, whose first block starts with the front matter.
        QVERIFY(book.startsWith(u"\n\n---\n\n## 2026-03-01 09:30 · "_s));
        QVERIFY(book.contains(
            u"- 正文文件：`01_正文卷/第3章_雨夜_正文.md`\n- 状态：已确认定稿；交接记录已写入章节三件套。"_s));
        QVERIFY(book.contains(u"- 下一章钩子：待 Memory Delta 或作者补充。"_s));

        // Again: a dated block is appended behind the first, the evidence id stays.
        QVERIFY(confirmChapterFinalization(vault.model()));
        const QString twice = QString::fromUtf8(vault.read(u"01_正文卷/第3章_雨夜_交接记录.md"_s));
        // The first block loses its trailing line break before the separator is added; its other
        // text stays as it was.
        QVERIFY(twice.startsWith(handoff.trimmed() + u"\n\n---\n\n## 2026-03-01 09:30 · 定稿交接\n\n---\n"_s));
        // Takes 32 characters from the key on: 13 for the key with its colon and space, 19 of the
        // value.
        const auto evidenceLine = [](const QString &text) { return text.mid(text.indexOf(u"evidence_id: "_s), 32); };
        // Starting at the first block's length skips its evidence id, so the search finds the one
        // in the appended block.
        QCOMPARE(evidenceLine(twice.mid(handoff.size())), evidenceLine(handoff));
        QCOMPARE(QString::fromUtf8(vault.read(u"00_大纲与设定/交接记录.md"_s)).count(u"- 状态：已确认定稿"_s), 2);
    }

    // Each file written here takes over from the one before: 长河交接记录.md beats 长河_交接记录.md, which
    // beats the plain name. The blanks around the project name do not count, and the plain path is
    // returned even while no such file exists.
    void bookHandoffFileByProjectName()
    {
        VaultFixture vault;
        vault.model().vault().projectMetadata.modify([](auto &metadata) { metadata.projectName = u" 长河 "_s; });
        QCOMPARE(globalHandoffURL(vault.model()), vault.path(u"00_大纲与设定/交接记录.md"_s));
        vault.writeText(u"00_大纲与设定/长河_交接记录.md"_s, u"旧"_s);
        QCOMPARE(globalHandoffURL(vault.model()), vault.path(u"00_大纲与设定/长河_交接记录.md"_s));
        vault.writeText(u"00_大纲与设定/长河交接记录.md"_s, u"旧"_s);
        QCOMPARE(globalHandoffURL(vault.model()), vault.path(u"00_大纲与设定/长河交接记录.md"_s));
    }

    // The chapter is not open: a file that does not read as UTF-8 (or not at
    // all) is refused before anything is written.
    void anUnreadableChapterIsNotFinalized_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("GBK") << QByteArray("\xd3\xea\xcf\xc2\xc1\xcb\xd2\xbb\xd2\xb9");
        // Empty bytes mark this row: the test then makes a folder under the chapter's file name.
        QTest::newRow("a folder in its place") << QByteArray();
    }
    void anUnreadableChapterIsNotFinalized()
    {
        QFETCH(QByteArray, bytes);
        VaultFixture vault;
        const QString chapter = u"01_正文卷/第3章_雨夜_正文.md"_s;
        if (bytes.isEmpty())
            vault.makeFolder(chapter);
        else
            vault.write(chapter, bytes);
        // Sets the current chapter without opening a document, so there is no editor text and
        // finalizing must read the disk.
        vault.chapters().currentChapterContext = vault.chapters().makeCurrentChapterContext(vault.path(chapter));
        QVERIFY(!confirmChapterFinalization(vault.model()));
        QCOMPARE(vault.model().shell().statusText(), u"章节文件无法读取，未定稿"_s);
        QVERIFY2(vault.model().shell().promptText().startsWith(chapter + u'：'),
                 qPrintable(vault.model().shell().promptText()));
        // From here on each possible trace is checked: handoff, book entry, episode, snapshot and
        // task. The chapter must therefore be read before the first write.
        QVERIFY(!QFileInfo::exists(vault.path(u"01_正文卷/第3章_雨夜_交接记录.md"_s)));
        QVERIFY(!QFileInfo::exists(vault.path(kBook)));
        QVERIFY(!QFileInfo::exists(vault.path(kEpisodes)));
        QVERIFY(snapshotFiles(vault).isEmpty());
        QVERIFY(vault.model().taskCenter().taskCenter().tasks.isEmpty());
    }

    // Past the handoff: the episode, and the refresh as one task of four steps.
    void finalizingRecordsTheEpisodeAndRefreshes()
    {
        Clock::Override clock(QDateTime(QDate(2026, 3, 1), QTime(9, 30)));
        VaultFixture vault;
        QVERIFY(vault.openDocument(u"01_正文卷/第3章_雨夜_正文.md"_s, u"雨下了一夜。"_s));
        QVERIFY(confirmChapterFinalization(vault.model()));
        const QString episodes = QString::fromUtf8(vault.read(kEpisodes));
        QVERIFY(episodes.startsWith(u"---\nnorvelle_kind: \"memory_episode\"\n"_s));
        QVERIFY(episodes.contains(u"event: \"chapter_finalized\"\n"_s));
        QVERIFY(episodes.contains(u"summary: |\n  雨下了一夜。"_s));

        const QList<NORVELLETaskRecord> tasks = vault.model().taskCenter().taskCenter().tasks;
        QCOMPARE(tasks.size(), 1);
        const NORVELLETaskRecord &task = tasks.constFirst();
        QCOMPARE(task.kind, NORVELLETaskKind::projectIndex);
        QCOMPARE(task.title, u"定稿后刷新项目状态"_s);
        // The task has already succeeded when the call returns, without waiting for the index and
        // preview, which its summary reports as still refreshing in the background.
        QCOMPARE(task.status, NORVELLETaskStatus::succeeded);
        QCOMPARE(task.relatedPath, u"01_正文卷/第3章_雨夜_正文.md"_s);
        QCOMPARE(task.payload.value(u"sourcePath"_s), u"01_正文卷/第3章_雨夜_正文.md"_s);
        QStringList steps;
        for (const NORVELLETaskLogEntry &log : task.logs)
            steps.append(log.message);
        const QStringList expected{u"章节已定稿，开始刷新文件树和章节索引"_s, u"刷新项目总览、标签引用和健康检查"_s,
                                   u"刷新本地上下文索引，让下一次上下文检索包含最新定稿内容"_s,
                                   u"刷新手稿构建预览"_s};
        // Compares four entries from the first expected message on, so other log lines may come
        // before or after, but not between them.
        QCOMPARE(steps.mid(steps.indexOf(expected.first()), 4), expected);
        QCOMPARE(task.summary,
                 u"定稿后状态已刷新：章节索引和项目总览已更新，上下文索引和手稿预览已进入后台刷新。"_s);
        QCOMPARE(vault.model().shell().statusText(), u"已定稿；索引和手稿预览后台刷新中"_s);
        // The handoff was created during the run, so finding it in the tree shows that the tree
        // was refreshed after the write.
        QVERIFY(vault.treeHolds(u"第3章_雨夜_交接记录.md"_s));
    }

    // A missing chapter folder fails the handoff: nothing after it runs.
    void aFailedHandoffStopsFinalization()
    {
        VaultFixture vault;
        QVERIFY(vault.openDocument(u"01_正文卷/第3章_雨夜_正文.md"_s, u"雨下了一夜。"_s));
        // The document is opened first, so its text is still at hand; only the folder for the
        // handoff is gone, and the write must not bring it back.
        QVERIFY(QDir(vault.path(u"01_正文卷"_s)).removeRecursively());
        QVERIFY(!confirmChapterFinalization(vault.model()));
        QCOMPARE(vault.model().shell().statusText(), u"交接记录写入失败"_s);
        QVERIFY(!vault.model().shell().promptText().isEmpty());
        QVERIFY(!QFileInfo::exists(vault.path(kBook)));
        QVERIFY(!QFileInfo::exists(vault.path(kEpisodes)));
        QVERIFY(vault.model().taskCenter().taskCenter().tasks.isEmpty());
    }

    // A book-wide file that is not UTF-8 keeps its bytes; the chapter is
    // finalized all the same and the status line keeps the failure.
    void aBookFileThatIsNotUtf8IsKept()
    {
        VaultFixture vault;
        const QByteArray gbk("\xbd\xbb\xbd\xd3\xbc\xc7\xc2\xbc");
        vault.write(kBook, gbk);
        QVERIFY(vault.openDocument(u"01_正文卷/第3章_雨夜_正文.md"_s, u"雨下了一夜。"_s));
        // Still true: by now the chapter's own handoff stands, and the book-wide entry is
        // secondary to it.
        QVERIFY(confirmChapterFinalization(vault.model()));
        QCOMPARE(vault.read(kBook), gbk);
        // The failure must outlast the later steps, which would otherwise end on the message 已定稿.
        QCOMPARE(vault.model().shell().statusText(), u"全局交接记录写入失败"_s);
        const QStringList log = vault.model().chat().agentLog();
        QVERIFY(!log.isEmpty() && log.constLast().startsWith(u"全局交接记录写入失败："_s));
        QVERIFY(QFileInfo::exists(vault.path(kEpisodes)));
    }

    // The status block takes the block's bullet sections, several lines kept.
    void statusBlockTakesTheSections()
    {
        VaultFixture vault;
        const QString chapter = vault.path(u"01_正文卷/第3章_雨夜_正文.md"_s);
        // Two sections are given, one with an indented second line. The result keeps that line
        // without its indent and fills the two absent sections, 下一章约束 and 明确排除项, with default
        // text.
        const QString block = u"- 已确认 canon：林舟回城。\n  城门已闭。\n- 下一章钩子：谁开的门？\n"_s;
        QCOMPARE(globalHandoffStatusBlock(vault.model(), chapter, block),
                 u"- 正文文件：`01_正文卷/第3章_雨夜_正文.md`\n- 状态：已确认定稿；交接记录已写入章节三件套。\n"
                 u"- 已确认 canon：林舟回城。\n城门已闭。\n- 下一章钩子：谁开的门？\n"
                 u"- 下一章约束：本条为定稿流程自动追加；未确认 Memory Delta 前，不把空模板项升格为 canon。\n"
                 u"- 明确排除项：不得把本地自动摘要补完为正文没有支持的新设定。"_s);
    }

    void bookHandoffLookup_data()
    {
        QTest::addColumn<QString>("projectName");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("name_交接记录") << u"作品A"_s << QStringList{u"作品A_交接记录.md"_s} << u"作品A_交接记录.md"_s;
        // Neither file carries the project name, so both match only by their ending; 卷级交接记录.md is
        // one character shorter and wins.
        QTest::newRow("the shortest match")
            << u"作品A"_s << QStringList{u"卷级交接记录.md"_s, u"第一卷交接记录.md"_s} << u"卷级交接记录.md"_s;
        // With nothing to choose from, the result is the path where a new file would go.
        QTest::newRow("empty folder") << u"作品A"_s << QStringList{} << u"交接记录.md"_s;
        QTest::newRow("blank name: the vault folder's") << u"  "_s << QStringList{u"书稿交接记录.md"_s}
                                                      << u"书稿交接记录.md"_s;
    }
    void bookHandoffLookup()
    {
        QFETCH(QString, projectName);
        QFETCH(QStringList, present);
        QFETCH(QString, chosen);
        VaultFixture vault;
        vault.model().vault().projectMetadata.modify([&](auto &metadata) { metadata.projectName = projectName; });
        // Made explicitly so that the row without files still tests an existing but empty folder.
        vault.makeFolder(u"00_大纲与设定"_s);
        for (const QString &name : present)
            vault.writeText(u"00_大纲与设定/"_s + name, u"旧"_s);
        QCOMPARE(globalHandoffURL(vault.model()), vault.path(u"00_大纲与设定/"_s + chosen));
    }

    void nothingOpenConfirmsNothing()
    {
        VaultFixture vault;
        // With neither a document nor a current chapter there is nothing to take text from, so the
        // call returns false and only explains itself in the status line.
        QVERIFY(!confirmChapterFinalization(vault.model()));
        QCOMPARE(vault.model().shell().statusText(), u"没有打开文件"_s);
    }
};

// Unlike the guiless variant, this starts a GUI application when the target links Qt Gui or
// Widgets, so a machine without a display may need an offscreen platform.
QTEST_MAIN(TestChapterFinalization)
#include "tst_chapter_finalization.moc"
