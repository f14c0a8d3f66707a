/*
 * Drives chapter creation on throwaway vaults and checks the number chosen, the files written,
 * what is opened and the texts shown. The number comes from a plan that weighs the chapter index
 * against the numbers in file names, and the plan also supplies the status line seen by the user.
 * Creation then writes an outline, a draft and a handoff, named after the chapters already
 * present. Data tables cover the choice of number and of names, while the last case lets the disk
 * fill up midway to see what is kept and what stays untouched.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include "app/ShellTopic.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "prompts/BuiltInPrompts.h"
#include "skills/SkillsTopic.h"
#include "support/ScratchFileSystem.h"
#include "support/VaultFixture.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// Fills in number and path and leaves the other fields at their defaults. No file is written for
// the entry, so an index built from it does not affect the file name scan.
ChapterIndexEntry indexEntry(qint64 number)
{
    ChapterIndexEntry entry;
    entry.number = number;
    entry.relativePath = u"01_正文卷/第%1章.md"_s.arg(number);
    return entry;
}

} // namespace

// Qt Test runs the private slots as tests and feeds one with a _data twin row by row. The class
// holds no vault of its own; each run builds a fresh one, so no test depends on an earlier one.
class TestChapterCreation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // For a next chapter the expected number is one above the larger of the two maxima: index 7
    // with a file 第09章 gives 10, and index 9 with a file 第07章 gives 10 too. The basis text tells
    // which side decided.
    void numberPlan_data()
    {
        QTest::addColumn<bool>("firstChapter");
        QTest::addColumn<qint64>("indexMaximum");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<qint64>("number");
        QTest::addColumn<QString>("basis");
        QTest::newRow("file names ahead of the index")
            << false << qint64(7) << QStringList{u"01_正文卷/第09章_夜.md"_s} << qint64(10) << u"旧稿/文件名扫描"_s;
        QTest::newRow("index ahead of the file names")
            << false << qint64(9) << QStringList{u"01_正文卷/第07章_夜.md"_s} << qint64(10) << u"章节索引"_s;
        QTest::newRow("both agree") << false << qint64(9) << QStringList{u"01_正文卷/第09章_夜.md"_s} << qint64(10)
                                    << u"章节索引与文件名扫描一致"_s;
        QTest::newRow("nothing anywhere")
            << false << qint64(0) << QStringList() << qint64(1) << u"未发现章节索引或旧稿编号，使用第1章"_s;
        // Neither name carries a chapter number, so the scan finds as little as in an empty vault
        // and the number and basis match the row above.
        QTest::newRow("prologue never raises the number")
            << false << qint64(0) << QStringList{u"01_正文卷/楔子.md"_s, u"01_正文卷/序章_风起.md"_s} << qint64(1)
            << u"未发现章节索引或旧稿编号，使用第1章"_s;
        QTest::newRow("first chapter of an empty vault")
            << true << qint64(0) << QStringList() << qint64(1) << u"未发现已有章节，创建第一章"_s;
        // The first-chapter road stays at 1 even with 第03章 on the disk; the difference from an
        // empty vault shows in the basis text.
        QTest::newRow("first chapter while chapters exist")
            << true << qint64(0) << QStringList{u"01_正文卷/第03章_夜.md"_s} << qint64(1)
            << u"创建第一章按钮固定检查第1章；已有章节不会被覆盖，继续写新章请点“新开一章”"_s;
    }

    void numberPlan()
    {
        QFETCH(bool, firstChapter);
        QFETCH(qint64, indexMaximum);
        QFETCH(QStringList, files);
        QFETCH(qint64, number);
        QFETCH(QString, basis);
        VaultFixture vault;
        for (const QString &file : files)
            vault.writeText(file, u"正文"_s);
        // A maximum of 0 leaves the index unset. Otherwise a lower entry, 2, stands beside the
        // maximum, so the plan has to pick the larger.
        if (indexMaximum > 0)
            vault.chapters().chapterIndex = QList<ChapterIndexEntry>{indexEntry(2), indexEntry(indexMaximum)};
        const NewChapterNumberPlan plan = vault.chapters().resolveNewChapterNumber(firstChapter);
        QCOMPARE(plan.number, number);
        QCOMPARE(plan.basis, basis);
        QCOMPARE(plan.indexMaximum, indexMaximum);
        QCOMPARE(plan.isFirstChapter, firstChapter);
        // The scan maximum is taken from the plan itself, so this pins the wording; the scan's
        // effect is pinned by number and basis above. Each arg call binds to its own literal
        // before the joining, so basis is never searched for placeholders.
        QCOMPARE(plan.description(), (firstChapter ? u"第一章编号"_s : u"下一章编号"_s) + u"：第%1章 · 依据："_s.arg(number) +
                                         basis + u"（章节索引最大 %1，文件名扫描最大 %2）。"_s.arg(indexMaximum).arg(plan.scanMaximum));
    }

    void firstChapterOfAnEmptyVault()
    {
        VaultFixture vault;
        vault.chapters().createFirstChapter();
        const QStringList names{u"第01章_细纲.md"_s, u"第01章.md"_s, u"第01章_交接记录.md"_s};
        const ChapterSpec spec = vault.chapters().chapterSpec(1);
        for (const QString &name : names)
            QVERIFY2(QFileInfo::exists(vault.path(u"01_正文卷/"_s + name)), qPrintable(name));
        QCOMPARE(QString::fromUtf8(vault.read(u"01_正文卷/第01章.md"_s)), chapterDraftFileSkeleton(spec));
        QCOMPARE(QString::fromUtf8(vault.read(u"01_正文卷/第01章_细纲.md"_s)), chapterOutlineFileSkeleton(spec));
        QCOMPARE(vault.editor().selectedURL(), vault.path(u"01_正文卷/第01章.md"_s));
        QCOMPARE(vault.model().shell().statusText(), u"第一章 Markdown 正文稿已准备"_s);
        // The status joins four parts: the plan's description, the title, the target length and
        // the file names. The fallback title is the unpadded 第1章 while the files carry the padded
        // 第01章, without the title repeated after it.
        QCOMPARE(
            vault.chapters().nextChapterCreationStatus(),
            u"第一章编号：第1章 · 依据：未发现已有章节，创建第一章（章节索引最大 0，文件名扫描最大 0）。 标题：第1章。"_s +
                spec.targetLengthPromptLine() + u"将准备："_s + names.join(u'、') + u'。');
        // The target line of a chapter without one ends its own sentence: one full stop.
        QVERIFY(spec.targetLengthPromptLine().endsWith(u"字数范围。"_s));
        QVERIFY(!vault.chapters().nextChapterCreationStatus().contains(u"。。"_s));
        QVERIFY(vault.treeHolds(u"第01章_交接记录.md"_s));
    }

    // Existing files named 第01章_第1章 are taken as chapter 1 and keep their text. The missing
    // handoff gets the same base name instead of starting a second set under 第01章, and the draft
    // that opens is the old one.
    void firstChapterCompletesAnExistingOne()
    {
        VaultFixture vault;
        vault.writeText(u"01_正文卷/第01章_第1章_细纲.md"_s, u"已有细纲"_s);
        vault.writeText(u"01_正文卷/第01章_第1章.md"_s, u"已有正文"_s);
        vault.writeText(u"01_正文卷/第03章_第3章.md"_s, u"第三章"_s);
        vault.chapters().createFirstChapter();
        QCOMPARE(vault.read(u"01_正文卷/第01章_第1章_细纲.md"_s), u"已有细纲"_s.toUtf8());
        QCOMPARE(vault.read(u"01_正文卷/第01章_第1章.md"_s), u"已有正文"_s.toUtf8());
        QVERIFY(QFileInfo::exists(vault.path(u"01_正文卷/第01章_第1章_交接记录.md"_s)));
        QCOMPARE(vault.editor().editorText(), u"已有正文"_s);
        QCOMPARE(vault.model().shell().statusText(), u"第一章 Markdown 正文稿已准备"_s);
    }

    void nextChapterFromTheBoardShowsItsFolder()
    {
        VaultFixture vault;
        vault.writeText(u"01_正文卷/第01章_第1章.md"_s, u"一"_s);
        vault.writeText(u"02_第二卷/第11章_第11章.md"_s, u"十一"_s);
        // The folder is passed as the anchor, and false asks for the new draft not to be opened.
        // The numbering still runs across folders: 11 is the highest file number, so 12 follows.
        const QString folder = vault.path(u"02_第二卷"_s);
        (void)vault.chapters().createNextChapter(false, folder);

        QVERIFY(QFileInfo::exists(vault.path(u"02_第二卷/第12章.md"_s)));
        QVERIFY(QFileInfo::exists(vault.path(u"02_第二卷/第12章_细纲.md"_s)));
        QVERIFY(QFileInfo::exists(vault.path(u"02_第二卷/第12章_交接记录.md"_s)));
        // With nothing opened, the editor shows the folder itself: no file selected, no chapter
        // context and no folder to return to.
        QVERIFY(vault.editor().selectedURL().isEmpty());
        QCOMPARE(vault.chapters().selectedContainerURL(), folder);
        QVERIFY(vault.chapters().editorReturnContainerURL().isEmpty());
        QVERIFY(!vault.chapters().currentChapterContext().has_value());
        QCOMPARE(vault.editor().lastSavedInfo(), u"02_第二卷"_s);
        const ChapterSpec spec = vault.chapters().chapterSpec(12);
        QCOMPARE(vault.model().shell().promptText(),
                 vault.model().skills().promptTemplateTextOrChapterDraft(u"chapter-draft"_s, spec));
        QCOMPARE(vault.model().shell().statusText(), u"已新开第12章 Markdown 正文稿："_s + spec.title);
        QVERIFY(vault.chapters().nextChapterCreationStatus().startsWith(u"下一章编号：第12章 · 依据：旧稿/文件名扫描"_s));
    }

    // With true the new draft becomes the open file, and the empty folder leaves the place to the
    // app. The file name pads the number to 第02章, the status says 第2章.
    void nextChapterOpensItsDraft()
    {
        VaultFixture vault;
        vault.writeText(u"01_正文卷/第01章_第1章.md"_s, u"一"_s);
        (void)vault.chapters().createNextChapter(true, QString());
        QCOMPARE(vault.editor().selectedURL(), vault.path(u"01_正文卷/第02章.md"_s));
        QCOMPARE(vault.model().shell().statusText(),
                 u"已新开第2章 Markdown 正文稿："_s + vault.chapters().chapterSpec(2).title);
    }

    // Chapter 10 is the highest in each row, so the new number is always 11 and the rows differ in
    // naming, folder and title. Each scheme runs with and without a planned title.
    void nextChapterFollowsTheVaultNaming_data()
    {
        QTest::addColumn<QStringList>("chapters");
        QTest::addColumn<QString>("anchorFolder"); // empty: the app picks the folder
        QTest::addColumn<bool>("titled");          // the outline plans the next chapter's title
        QTest::addColumn<QStringList>("expected"); // outline, draft, handoff
        // The suffix flag changes the draft name alone: base 011_夜行 with suffix gives
        // 011_夜行_正文.md, while outline and handoff keep their usual endings.
        const auto files = [](const QString &folder, const QString &base, bool suffix) {
            return QStringList{folder + base + u"_细纲.md"_s, folder + base + (suffix ? u"_正文.md"_s : u".md"_s),
                               folder + base + u"_交接记录.md"_s};
        };
        const QString first = u"01_正文卷/"_s;
        const QString second = u"02_第二卷/"_s;
        const QStringList own{first + u"第09章_雨夜.md"_s, first + u"第10章_风起.md"_s};
        const QStringList imported{first + u"009_雨夜_正文.md"_s, first + u"010_风起_正文.md"_s};
        const QStringList volumes{first + u"001_雨夜_正文.md"_s, second + u"010_风起_正文.md"_s};
        for (const bool titled : {true, false}) {
            const QString title = titled ? u"titled"_s : u"untitled"_s;
            // The return type is spelled out because plain deduction would drop the reference, and
            // QTestData cannot be copied.
            const auto row = [&](const char *scheme) -> QTestData & {
                return QTest::newRow(qPrintable(QString::fromUtf8(scheme) + u", "_s + title));
            };
            // The app's own names stay as they are; an untitled chapter is named once, in either form.
            row("the app's own") << own << QString() << titled
                                 << files(first, titled ? u"第11章_夜行"_s : u"第11章"_s, false);
            row("the app's own in a volume")
                << QStringList{first + u"第01章_雨夜.md"_s, second + u"第10章_风起.md"_s} << second << titled
                << files(second, titled ? u"第11章_夜行"_s : u"第11章"_s, false);
            row("imported") << imported << QString() << titled << files(first, titled ? u"011_夜行"_s : u"011"_s, true);
            row("imported in a volume") << volumes << second << titled
                                        << files(second, titled ? u"011_夜行"_s : u"011"_s, true);
            // The 9 without a leading zero shows that numbers are not padded here, and the drafts
            // have no _正文, so the new draft ends in plain .md.
            row("unpadded number, no role") << QStringList{first + u"9_雨夜.md"_s, first + u"10_风起.md"_s} << QString()
                                            << titled << files(first, titled ? u"11_夜行"_s : u"11"_s, false);
            // Mixed names: the next chapter is named like the one before it.
            row("imported after the app's own")
                << QStringList{first + u"第09章_雨夜.md"_s, first + u"010_风起_正文.md"_s} << QString() << titled
                << files(first, titled ? u"011_夜行"_s : u"011"_s, true);
            row("the app's own after imported")
                << QStringList{first + u"009_雨夜_正文.md"_s, first + u"第10章_风起.md"_s} << QString() << titled
                << files(first, titled ? u"第11章_夜行"_s : u"第11章"_s, false);
        }
    }

    void nextChapterFollowsTheVaultNaming()
    {
        QFETCH(QStringList, chapters);
        QFETCH(QString, anchorFolder);
        QFETCH(bool, titled);
        QFETCH(QStringList, expected);
        VaultFixture vault;
        for (const QString &file : chapters)
            vault.writeText(file, u"　　正文。"_s);
        // The table row for chapter 11 is where the title 夜行 comes from. Without it the title
        // falls back to 第11章, as the last check expects.
        if (titled)
            vault.writeMainOutline(u"00_大纲与设定/总纲.md"_s,
                                   u"| 章号 | 暂定标题 | 本章功能 |\n|---|---|---|\n| 11 | 夜行 | 出城 |\n"_s);
        // Done once chapters and outline are both on the disk and before the first plan is asked
        // for.
        vault.vault().refreshFileTree();
        ChaptersTopic &topic = vault.chapters();
        const QStringList names{lastPathComponent(expected[0]), lastPathComponent(expected[1]),
                                lastPathComponent(expected[2])};
        // The plan line shown before anything is written names the files the creation writes.
        const QString planned = topic.newChapterPlanLine(topic.resolveNewChapterNumber(false));
        QVERIFY2(planned.endsWith(u"将准备："_s + names.join(u'、') + u'。'), qPrintable(planned));
        // This call takes no anchor, yet must name the same folder as the rows that pass one: the
        // volume holding chapter 10.
        QCOMPARE(topic.nextChapterDraftURL(), vault.path(expected[1]));

        const Result<QString> draft =
            topic.createNextChapter(true, anchorFolder.isEmpty() ? QString() : vault.path(anchorFolder));
        // Must come before the result is dereferenced, since QVERIFY leaves the test on failure.
        QVERIFY(draft);
        QCOMPARE(*draft, vault.path(expected[1]));
        for (const QString &file : expected)
            QVERIFY2(QFileInfo::exists(vault.path(file)), qPrintable(file));
        // The line has to be the one kept from before the writing; with chapter 11 on the disk, a
        // new plan would count on to 12.
        QCOMPARE(topic.nextChapterCreationStatus(), planned);
        // The new chapter reads back as chapter 11, titled as planned.
        QCOMPARE(ChapterNames::chapterNumberFromFileName(names[1]), std::optional<qint64>(11));
        QCOMPARE(topic.chapterSpecOfFile(11, *draft).title, titled ? u"夜行"_s : u"第11章"_s);
    }

    void failedWriteKeepsWhatWasWritten_data()
    {
        QTest::addColumn<bool>("firstChapter");
        QTest::addColumn<QString>("status");
        QTest::newRow("first chapter") << true << u"创建失败"_s;
        QTest::newRow("next chapter") << false << u"新开章节失败"_s;
    }

    // The files are written in the order outline, draft, handoff, so room for two makes the third
    // fail. The first two are not rolled back.
    void failedWriteKeepsWhatWasWritten()
    {
        QFETCH(bool, firstChapter);
        QFETCH(QString, status);
        ScratchFileSystem disk;
        if (!disk.isMounted())
            QSKIP("needs a scratch tmpfs (root) to let the disk fill up after two files");
        // The vault sits in a subfolder, which keeps the filler file outside it.
        const QString root = QDir(disk.path()).filePath(u"书稿"_s);
        // Made while there is still space, so that only the chapter files compete for the room
        // left later.
        QVERIFY(QDir().mkpath(root + u"/01_正文卷"_s));
        TestApp app;
        app->vault().projectRoot = root;
        app->vault().hasProjectRootConfigured = true;
        // Room for exactly two small files: the outline and the draft.
        QVERIFY(disk.fill());
        QFile filler(QDir(disk.path()).filePath(u".filler"_s));
        // Shrinking has to follow the fill, as the new size is counted from the full one. It frees
        // 8192 bytes, and a small file takes up one whole block of 4096.
        QVERIFY(filler.resize(filler.size() - 2 * 4096));

        if (firstChapter)
            app->chapters().createFirstChapter();
        else
            (void)app->chapters().createNextChapter(true, QString());
        QCOMPARE(app->shell().statusText(), status);
        QVERIFY(app->shell().promptText().contains(u"磁盘空间不足"_s));
        QVERIFY(QFileInfo::exists(root + u"/01_正文卷/第01章_细纲.md"_s));
        QVERIFY(QFileInfo::exists(root + u"/01_正文卷/第01章.md"_s));
        QVERIFY(!QFileInfo::exists(root + u"/01_正文卷/第01章_交接记录.md"_s));
        // The draft exists and opening was asked for in the next-chapter row, but a failed
        // creation opens nothing.
        QVERIFY(app->editor().selectedURL().isEmpty());
        QVERIFY(app->vault().tree().isEmpty()); // no refresh after a failure
        // The planned line stays.
        QVERIFY(app->chapters().nextChapterCreationStatus().endsWith(
            u"将准备：第01章_细纲.md、第01章.md、第01章_交接记录.md。"_s));
    }
};

// Runs without a GUI application. The moc include below is needed because the Q_OBJECT class is
// defined in a source file.
QTEST_GUILESS_MAIN(TestChapterCreation)
#include "tst_chapter_creation.moc"
