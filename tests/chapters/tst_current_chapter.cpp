/*
 * Exercises the per-file queries and the current-chapter context of ChaptersTopic. The
 * table-driven slots turn a relative path or bare name into a vault path and compare the body-file
 * verdict, title or role label. The context slots write real files first, because a context names
 * only those companions that exist. Every slot builds its own VaultFixture, so nothing carries
 * over from one row to the next.
 */
#include <QTest>

#include "chapters/ChaptersTopic.h"
#include "support/VaultFixture.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// Where titles() writes its outline table, the source of the planned titles for chapters 5 and 0.
const QString kOutline = u"00_大纲与设定/Synopsis.md"_s;

} // namespace

class TestCurrentChapter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Folder, role and extension must all fit. 第3章.md passes in 01_正文卷, while a numbered file in
    // 00_大纲与设定 or skills fails on its folder alone.
    void bodyFiles_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<bool>("body");
        QTest::newRow("numbered draft") << u"01_正文卷/第3章.md"_s << true;
        QTest::newRow("body suffix") << u"01_正文卷/第3章_正文.md"_s << true;
        QTest::newRow("outline") << u"01_正文卷/第3章_细纲.md"_s << false;
        QTest::newRow("candidate") << u"01_正文卷/第3章_候选版.md"_s << false;
        // A prologue has no number yet counts as body text, unlike the unnumbered 笔记.md below.
        QTest::newRow("prologue") << u"01_正文卷/楔子.md"_s << true;
        QTest::newRow("outline folder") << u"00_大纲与设定/第1章.md"_s << false;
        QTest::newRow("skills") << u"skills/第1章.md"_s << false;
        QTest::newRow("unnumbered note") << u"01_正文卷/笔记.md"_s << false;
        QTest::newRow("not a text file") << u"01_正文卷/第3章.pdf"_s << false;
        QTest::newRow("upper-case extension") << u"01_正文卷/第3章.MD"_s << true;
    }

    void bodyFiles()
    {
        QFETCH(QString, relative);
        QFETCH(bool, body);
        VaultFixture vault;
        // No file is written first, so the verdict has to come from the path.
        QCOMPARE(vault.chapters().isChapterBodyFile(vault.path(relative)), body);
    }

    void titles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("display");
        // The role suffix is dropped: 第3章_风起_细纲 leaves 风起 as the title.
        QTest::newRow("title in the name") << u"第3章_风起_细纲.md"_s << u"风起"_s << u"第3章《风起》"_s;
        // The name holds no title, so 雨夜 has to come from the outline row for chapter 5.
        QTest::newRow("planned title") << u"第5章.md"_s << u"雨夜"_s << u"第5章《雨夜》"_s;
        // An untitled chapter is the number alone, never 第3章《第3章》.
        QTest::newRow("nothing planned") << u"第3章.md"_s << u"第3章"_s << u"第3章"_s;
        // 第03章 and 第3章 are the same number, so this title only repeats the chapter and the display
        // stays 第3章.
        QTest::newRow("named after its number") << u"第03章_第3章.md"_s << u"第3章"_s << u"第3章"_s;
        // Only a title that repeats the chapter's own number is collapsed. 第5章 inside chapter 3 is
        // kept as a real title.
        QTest::newRow("named after another number") << u"第3章_第5章.md"_s << u"第5章"_s << u"第3章《第5章》"_s;
        QTest::newRow("楔子 alone") << u"楔子.md"_s << u"楔子"_s << u"楔子"_s;
        QTest::newRow("楔子 with title") << u"楔子_风起.md"_s << u"楔子 · 风起"_s << u"楔子《风起》"_s;
        QTest::newRow("序章 alone") << u"序章.md"_s << u"序章"_s << u"序章"_s;
        // The title keeps the word 序章, but the display form of a titled prologue is written with
        // 楔子.
        QTest::newRow("序章 with title") << u"序章_风起.md"_s << u"序章 · 风起"_s << u"楔子《风起》"_s;
        // Chapter 0 is treated as a prologue: the outline row for 0 supplies 开篇, and the label is
        // 楔子 instead of 第0章.
        QTest::newRow("zero chapter planned in outline") << u"第0章.md"_s << u"开篇"_s << u"楔子《开篇》"_s;
        QTest::newRow("no number") << u"番外_后记.md"_s << u"番外 · 后记"_s << u"番外 · 后记"_s;
        // A role word is dropped after a chapter number, but here it is the whole name and has to
        // stay.
        QTest::newRow("no number, role kept") << u"交接记录.md"_s << u"交接记录"_s << u"交接记录"_s;
    }

    void titles()
    {
        QFETCH(QString, name);
        QFETCH(QString, title);
        QFETCH(QString, display);
        VaultFixture vault;
        // Written before the first title query. It has no row for chapter 3, which is why the
        // untitled 第3章.md falls back to its number.
        vault.writeMainOutline(kOutline, u"| 5 | 雨夜 | x | 第一卷 | 1万 | | |\n| 0 | 开篇 | x | 第一卷 | 1万 | | |\n"_s);
        const QString url = vault.path(u"01_正文卷/"_s + name);
        QCOMPARE(vault.chapters().chapterTitleFromFileName(url), title);
        QCOMPARE(vault.chapters().chapterDisplayTitle(url), display);
    }

    void roleLabels_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<QString>("label");
        QTest::newRow("setting text") << u"人物设定.txt"_s << u"设定"_s;
        QTest::newRow("typst note") << u"角色笔记.typ"_s << u"文本"_s;
        QTest::newRow("text in the outline folder") << u"00_大纲与设定/笔记.txt"_s << u"设定"_s;
        QTest::newRow("source text") << u"config.json"_s << u"纯文本/源码"_s;
        QTest::newRow("outline document") << u"全书大纲.md"_s << u"本书纲要"_s;
        QTest::newRow("prompt library") << u"提示词库.md"_s << u"提示词库"_s;
        QTest::newRow("style") << u"写作风格.md"_s << u"风格记忆"_s;
        // 正文 is also the fallback for an unrecognised .md file, so this label alone does not prove
        // that a file is a chapter.
        QTest::newRow("anything else") << u"随笔.md"_s << u"正文"_s;
        QTest::newRow("chapter role first") << u"01_正文卷/第3章_细纲.md"_s << u"细纲"_s;
        QTest::newRow("candidate role") << u"01_正文卷/第3章_候选版.txt"_s << u"候选稿"_s;
        // In a numbered manuscript file the word 大纲 does not make an outline, although 全书大纲.md
        // above is labelled as one.
        QTest::newRow("body file") << u"01_正文卷/第3章_大纲.md"_s << u"正文"_s;
    }

    void roleLabels()
    {
        QFETCH(QString, relative);
        QFETCH(QString, label);
        VaultFixture vault;
        QCOMPARE(vault.chapters().fileRoleLabel(vault.path(relative)), label);
    }

    void contextOfAnOutlineFile()
    {
        VaultFixture vault;
        vault.write(u"01_正文卷/第03章_雨夜_细纲.md"_s);
        vault.write(u"01_正文卷/第03章_雨夜.md"_s);
        vault.write(u"01_正文卷/第03章_雨夜_交接记录.md"_s);
        vault.write(u"01_正文卷/第03章_雨夜_正文.typ"_s); // md is tried before typ
        ChaptersTopic &chapters = vault.chapters();
        const QString open = vault.path(u"01_正文卷/第03章_雨夜_细纲.md"_s);
        chapters.refreshCurrentChapterContext(open);
        // QVERIFY leaves the slot on failure, so the optional is not dereferenced when it is
        // empty.
        QVERIFY(chapters.currentChapterContext());
        const CurrentChapterContext &context = *chapters.currentChapterContext();
        QCOMPARE(context.projectName, u"书稿"_s);
        QCOMPARE(context.chapterNumber, std::optional<qint64>(3));
        QCOMPARE(context.chapterTitle, u"雨夜"_s);
        QCOMPARE(context.chapterLabel, u"第3章《雨夜》"_s);
        QCOMPARE(context.chapterDisplayLabel(), u"第3章 · 雨夜"_s);
        QCOMPARE(context.documentRole, u"细纲"_s);
        QCOMPARE(context.relativePath, u"01_正文卷/第03章_雨夜_细纲.md"_s);
        QCOMPARE(context.currentURL, open);
        QCOMPARE(context.outlineURL, open);
        // Both 第03章_雨夜.md and 第03章_雨夜_正文.typ could serve as the draft, and the .md file wins.
        QCOMPARE(context.draftURL, vault.path(u"01_正文卷/第03章_雨夜.md"_s));
        QCOMPARE(context.handoffURL, vault.path(u"01_正文卷/第03章_雨夜_交接记录.md"_s));
        QVERIFY(chapters.editorChapterWorkflowSnapshot().isAvailable);
        QCOMPARE(chapters.editorChapterWorkflowSnapshot().spec.number, 3);
    }

    void candidateFileFindsItsChapter()
    {
        VaultFixture vault;
        vault.write(u"01_正文卷/第05章_候选版.md"_s);
        vault.write(u"01_正文卷/第05章.md"_s);
        ChaptersTopic &chapters = vault.chapters();
        // The context is requested directly here, without going through
        // refreshCurrentChapterContext.
        const CurrentChapterContext context =
            chapters.makeCurrentChapterContext(vault.path(u"01_正文卷/第05章_候选版.md"_s));
        QCOMPARE(context.documentRole, u"候选稿"_s);
        // The opened candidate is not taken for the draft; the plain 第05章.md is.
        QCOMPARE(context.draftURL, vault.path(u"01_正文卷/第05章.md"_s));
        QCOMPARE(context.outlineURL, QString()); // only existing companions are named
        QCOMPARE(context.handoffURL, QString());
    }

    void filesWithoutContext_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::newRow("numbered file outside the manuscript folders") << u"00_大纲与设定/第1章.md"_s;
        QTest::newRow("plain note in the manuscript folder") << u"01_正文卷/卷首语.md"_s;
        QTest::newRow("not a text file") << u"01_正文卷/第2章.pdf"_s;
    }

    void filesWithoutContext()
    {
        QFETCH(QString, relative);
        VaultFixture vault;
        vault.write(u"01_正文卷/第1章.md"_s);
        vault.write(relative);
        ChaptersTopic &chapters = vault.chapters();
        // A context is set up first, so that the second refresh has something to clear. Without
        // this step the test would pass even if refreshing with an unsuitable file left the old
        // context in place.
        chapters.refreshCurrentChapterContext(vault.path(u"01_正文卷/第1章.md"_s));
        QVERIFY(chapters.currentChapterContext());
        chapters.refreshCurrentChapterContext(vault.path(relative));
        QVERIFY(!chapters.currentChapterContext());
        QCOMPARE(chapters.editorChapterWorkflowSnapshot(), ChapterWorkflowSnapshot::unavailable());
    }

    void fileOutsideTheVaultGetsNoContext()
    {
        QTemporaryDir outside;
        // The file exists and has the same relative path as a proper chapter, so only its place
        // outside the vault can rule it out.
        writeTestFile(outside.filePath(u"01_正文卷/第1章.md"_s), "x");
        VaultFixture vault;
        vault.makeFolder(u"01_正文卷"_s);
        QVERIFY(!vault.chapters().isChapterContextFile(outside.filePath(u"01_正文卷/第1章.md"_s)));
    }
};

// Runs without a GUI application. The moc include below is needed because the Q_OBJECT class is
// defined in a .cpp file.
QTEST_GUILESS_MAIN(TestCurrentChapter)
#include "tst_current_chapter.moc"
