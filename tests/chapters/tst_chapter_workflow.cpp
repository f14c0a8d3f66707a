/*
 * Takes a chapter through its working files (outline, draft, handoff, memory commit) and checks
 * what the app concludes at each stage. The first tests judge single files: whether an outline can
 * be written from, and which state label a draft or handoff gets. The next ones settle which
 * chapter a request means and where its files belong, and the last ones combine file states and
 * stored commits into a snapshot with one next step. Files are written into a fresh vault each
 * time, and the open file or chat input is set directly on the model before the question is asked.
 */
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "ai/chat/ChatTopic.h"
#include "ai/chat/PromptIntent.h"
#include "app/JsonStore.h"
#include "app/TextFile.h"
#include "app/TextUnits.h"
#include "chapters/ChapterReadiness.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "prompts/BuiltInPrompts.h"
#include "support/VaultFixture.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;
using namespace ChapterReadiness;

// Lets the intent be a column of the nextStep data table, which stores its values in QVariant.
Q_DECLARE_METATYPE(ChapterPrimaryIntent)

namespace {

const QString kOutline = u"00_大纲与设定/Synopsis.md"_s;

// An outline with `lines` substantive lines (cue words included), a heading
// and an empty field line that never count, padded to `characters`.
QString outlineText(int lines, qsizetype characters)
{
    // The fixed parts include one empty field, 结尾钩子. By itself it causes no gap, as the "complete"
    // row shows, but it is named once further fields such as 禁止发散 are empty too.
    QStringList parts{u"# 第3章《雨夜》细纲"_s, QString(), u"## 场景安排"_s, u"- 结尾钩子："_s};
    for (int i = 1; i <= lines; ++i)
        parts.append(u"本章功能与核心冲突第%1条：主角在雨夜截下密信。"_s.arg(i));
    QString text = parts.join(u'\n');
    // The filler extends the last line, so the length grows without adding a substantive line.
    // Eight lines give 220 characters, so asking for 259 adds 39; a text already long enough stays
    // as it is.
    while (TextUnits::graphemeCount(text) < characters)
        text += u'雨';
    return text;
}

QString prose(int characters)
{
    // The text has no line breaks, headings or template words, so only its length can matter to
    // the checks.
    return QString(characters, u'字');
}

} // namespace

class TestChapterWorkflow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The outline test, and what the writer is told for each test that fails.
    void executableOutline_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("executable");
        QTest::addColumn<QStringList>("gaps");
        QTest::newRow("complete") << outlineText(8, 300) << true << QStringList();
        // This row and the next fix the boundary: 259 characters fail and 260 pass, with the same
        // eight lines in both.
        QTest::newRow("259 characters") << outlineText(8, 259) << false << QStringList{u"只有 259 字，至少要 260 字"_s};
        QTest::newRow("260 characters") << outlineText(8, 260) << true << QStringList();
        QTest::newRow("7 substantive lines") << outlineText(7, 300) << false
                                             << QStringList{u"有内容的行只有 7 行，至少要 8 行"_s};
        // 核心冲突 contains 冲突, so one phrase meets the demand for two cue words. The repeated
        // sentence contributes none.
        QTest::newRow("核心冲突 counts two cue words")
            << (u"核心冲突\n"_s + QStringList(8, u"主角在雨夜截下密信，师门震动"_s).join(u'\n') + prose(200)) << true
            << QStringList();
        // Length and line count are sufficient here, so the missing cue word is the only gap. 场面
        // resembles 场景 but does not count.
        QTest::newRow("one cue word") << (u"场面\n"_s + QStringList(8, u"主角在雨夜截下密信，师门震动"_s).join(u'\n') +
                                          u"冲突"_s + prose(200))
                                      << false << QStringList{u"缺少本章功能、场景、冲突、章末推进等段落（至少写出两项）"_s};
        // 结尾钩子 is now empty twice under the same heading, once from outlineText and once from
        // here, yet the message names it once.
        QTest::newRow("template fields left empty")
            << (outlineText(8, 300) + u"\n- 结尾钩子：\n- 禁止发散："_s) << false
            << QStringList{u"场景安排 的结尾钩子、禁止发散未填"_s};
        // Empty fields are grouped under the nearest heading above them, one message per heading.
        // 表面动作 has a value and is left out.
        QTest::newRow("empty fields named by their scene")
            << (outlineText(8, 300) + u"\n### 场景2：夜奔\n- 表面动作：翻墙\n- 实际冲突：\n- 投放信息：\n"_s) << false
            << QStringList{u"场景安排 的结尾钩子未填"_s, u"场景2：夜奔 的实际冲突、投放信息未填"_s};
        // Neither the asterisk bullet nor the spaces after the colon turn an empty field into
        // content, so the count stays at seven.
        QTest::newRow("empty field lines with spaces do not count")
            << (outlineText(7, 300) + u"\n* 结尾钩子：   \n- 投放信息："_s) << false
            << QStringList{u"有内容的行只有 7 行，至少要 8 行"_s};
        // The field with a value is the eighth substantive line, which lifts seven to the required
        // minimum.
        QTest::newRow("a filled field line counts")
            << (outlineText(7, 300) + u"\n- 投放信息：主角得知密信"_s) << true << QStringList();
        // Everything else in this outline is sufficient; the leftover draft sentence alone makes
        // it fail.
        QTest::newRow("the draft's opening line left in")
            << (outlineText(8, 300) + u"\n正文从这里开始。"_s) << false
            << QStringList{u"还留着正文模板的「正文从这里开始」"_s};
    }

    void executableOutline()
    {
        QFETCH(QString, text);
        QFETCH(bool, executable);
        QFETCH(QStringList, gaps);
        VaultFixture vault;
        vault.writeText(u"01_正文卷/第03章_雨夜_细纲.md"_s, text);
        const QString path = vault.path(u"01_正文卷/第03章_雨夜_细纲.md"_s);
        // The verdict and the list of gaps are asked for separately and must agree: an outline is
        // executable exactly when its list is empty in these rows.
        QCOMPARE(chapterOutlineIsExecutable(path), executable);
        QCOMPARE(chapterOutlineGaps(path), gaps);
    }

    // The starting template names every gap a writer has to fill; a missing file says so.
    void theTemplatesGaps()
    {
        VaultFixture vault;
        vault.writeText(u"01_正文卷/第03章_雨夜_细纲.md"_s, chapterOutlineFileSkeleton(ChapterSpec{3, u"雨夜"_s, {}, {}}));
        const QStringList gaps = chapterOutlineGaps(vault.path(u"01_正文卷/第03章_雨夜_细纲.md"_s));
        // The four messages come in a fixed order: length, empty fields, the untouched length
        // target, then the line count.
        QCOMPARE(gaps.size(), 4);
        // Only the start is compared, because the number in the message depends on the length of
        // the template.
        QVERIFY2(gaps.at(0).startsWith(u"只有 "_s), qPrintable(gaps.at(0)));
        QCOMPARE(gaps.at(1), u"场景1 的表面动作、实际冲突、投放信息、人物关系变化、代价或选择、结尾钩子、禁止发散未填"_s);
        QCOMPARE(gaps.at(2), u"体量目标还是模板文字"_s);
        QCOMPARE(gaps.at(3), u"有内容的行只有 2 行，至少要 8 行"_s);
        // A missing file gives this single message; the other checks are not reported on top of
        // it.
        QCOMPARE(chapterOutlineGaps(vault.path(u"01_正文卷/第09章_细纲.md"_s)),
                 QStringList{u"细纲文件不存在或无法按 UTF-8 读取"_s});
    }

    // The verdict is kept for a settled file, and only while its content stays the same.
    void anOutlineVerdictFollowsTheFile()
    {
        VaultFixture vault;
        const QString path = vault.path(u"01_正文卷/第03章_雨夜_细纲.md"_s);
        // Older than the coarse file clock's tick: a verdict that may be kept.
        const auto settle = [] { QTest::qWait(80); };
        vault.writeText(u"01_正文卷/第03章_雨夜_细纲.md"_s, outlineText(8, 300));
        settle();
        QVERIFY(chapterOutlineIsExecutable(path));
        // The second call may be answered from the kept verdict and has to give the same result as
        // the first.
        QVERIFY(chapterOutlineIsExecutable(path));
        // Template fields left empty again.
        vault.writeText(u"01_正文卷/第03章_雨夜_细纲.md"_s, outlineText(8, 300) + u"\n- 结尾钩子：\n- 禁止发散："_s);
        // The rewritten file has to age as well, so that the new verdict is one that may be kept
        // when the file is removed below.
        settle();
        QVERIFY(!chapterOutlineIsExecutable(path));
        QVERIFY(QFile::remove(path));
        // A verdict must not outlive its file: once the outline is gone, the answer is no.
        QVERIFY(!chapterOutlineIsExecutable(path));
    }

    void stateLabels()
    {
        VaultFixture vault;
        const QString draft = vault.path(u"d.md"_s);
        const QString handoff = vault.path(u"h.md"_s);
        QCOMPARE(draftStateLabel(draft), u"未建"_s);
        QCOMPARE(handoffStateLabel(handoff), u"未创建"_s);
        vault.write(u"d.md"_s, QByteArray());
        // An empty file is a placeholder, while a missing one is "not created"; the two labels
        // keep existence and content apart.
        QCOMPARE(draftStateLabel(draft), u"占位稿"_s);
        // A short chapter of the writer's is written: 100 characters are no placeholder.
        vault.writeText(u"d.md"_s, prose(100));
        QCOMPARE(draftStateLabel(draft), u"已存在"_s);
        vault.writeText(u"d.md"_s, prose(300));
        QCOMPARE(draftStateLabel(draft), u"已存在"_s);
        // The template's own lines are not the writer's: what is written below them counts.
        vault.writeText(u"d.md"_s, chapterDraftFileSkeleton(ChapterSpec{3, u"雨夜"_s, {}, {}}));
        QCOMPARE(draftStateLabel(draft), u"占位稿"_s);
        vault.writeText(u"d.md"_s, chapterDraftFileSkeleton(ChapterSpec{3, u"雨夜"_s, {}, {}}) + prose(100));
        QCOMPARE(draftStateLabel(draft), u"已存在"_s);
        // The template's opening sentence does not spoil a draft by itself; the 700 characters
        // after it make it written.
        vault.writeText(u"d.md"_s, u"正文从这里开始。"_s + prose(700));
        QCOMPARE(draftStateLabel(draft), u"已存在"_s);
        // These 300 bytes are not valid UTF-8. The file is large enough to look written, but text
        // that cannot be read counts as a placeholder.
        vault.write(u"d.md"_s, QByteArray(300, '\xff'));
        QCOMPARE(draftStateLabel(draft), u"占位稿"_s);

        vault.writeText(u"h.md"_s, chapterHandoffFileSkeleton(ChapterSpec{3, u"雨夜"_s, {}, {}}));
        QCOMPARE(handoffStateLabel(handoff), u"仅模板/未定稿"_s);
        // A handoff counts as finalized through either of two marks: a heading with 定稿交接, as here,
        // or a confirmed status in the front matter, as in the next case.
        vault.writeText(u"h.md"_s, u"## 2025-01-01 10:00 · 定稿交接\n"_s);
        QCOMPARE(handoffStateLabel(handoff), u"已定稿交接"_s);
        vault.writeText(u"h.md"_s, u"---\nstatus: \"confirmed\"\n---\n"_s);
        QCOMPARE(handoffStateLabel(handoff), u"已定稿交接"_s);
    }

    void outlineFillRequests_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<bool>("fill");
        QTest::newRow("fill") << u"补齐第3章细纲"_s << true;
        QTest::newRow("open") << u"打开第3章细纲"_s << false;
        // The request contains both a looking word and a fill word; looking wins, so a mere
        // question does not start writing.
        QTest::newRow("look wins over fill") << u"看看细纲要不要补"_s << false;
        QTest::newRow("make executable") << u"把细纲改成可执行的"_s << true;
        // The English word outline is understood as the subject, but without a fill word nothing
        // is requested. The next row adds 补 and becomes a request.
        QTest::newRow("no fill word") << u"outline please"_s << false;
        QTest::newRow("fill word added") << u"outline please 补一下"_s << true;
        QTest::newRow("no outline word") << u"补齐第3章"_s << false;
        QTest::newRow("blank") << u"  "_s << false;
    }

    void nextChapterDraftRequests_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<bool>("asks");
        QTest::newRow("write the next chapter") << u"写下一章"_s << true;
        // Surrounding spaces and the capital letter in Draft must not matter.
        QTest::newRow("draft, mixed case") << u"  下章 Draft  "_s << true;
        // Both halves are needed: a mention of the next chapter and a drafting word. This row has
        // only the first, and the row after it only the second.
        QTest::newRow("next chapter without a drafting word") << u"下一章讲什么"_s << false;
        QTest::newRow("drafting without the next chapter") << u"生成正文候选"_s << false;
    }

    void nextChapterDraftRequests()
    {
        QFETCH(QString, request);
        QFETCH(bool, asks);
        QCOMPARE(asksForNextChapterDraft(request), asks);
    }

    void outlineFillRequests()
    {
        QFETCH(QString, request);
        QFETCH(bool, fill);
        QCOMPARE(asksToFillChapterOutline(request), fill);
    }

    void filesOfAnOpenCandidate()
    {
        VaultFixture vault;
        vault.write(u"01_正文卷/第03章_雨夜_候选版.md"_s);
        const QString anchor = vault.path(u"01_正文卷/第03章_雨夜_候选版.md"_s);
        ChaptersTopic &chapters = vault.chapters();
        // The candidate suffix is cut from the open file's name, leaving 第03章_雨夜, and the three
        // companions are named from that stem in the same folder. None of them exists yet.
        ChapterWorkflowFiles files = chapters.chapterWorkflowFiles(3, anchor);
        QCOMPARE(files.outline, vault.path(u"01_正文卷/第03章_雨夜_细纲.md"_s));
        QCOMPARE(files.draft, vault.path(u"01_正文卷/第03章_雨夜.md"_s));
        QCOMPARE(files.handoff, vault.path(u"01_正文卷/第03章_雨夜_交接记录.md"_s));
        // Once a draft with the 正文 suffix exists, it replaces the plain name that was proposed
        // before, so the existing file is used.
        vault.write(u"01_正文卷/第03章_雨夜_正文.md"_s);
        QCOMPARE(chapters.chapterWorkflowFiles(3, anchor).draft, vault.path(u"01_正文卷/第03章_雨夜_正文.md"_s));
    }

    void draftExtensionsAndNameForms_data()
    {
        // The order of preference is suffixed md, plain md, suffixed typ, plain typ. With nothing
        // on disk the plain md name is proposed for a new draft.
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QString>("draft");
        QTest::newRow("only typ") << QStringList{u"第03章_雨夜.typ"_s} << u"第03章_雨夜.typ"_s;
        QTest::newRow("suffixed md wins") << QStringList{u"第03章_雨夜.md"_s, u"第03章_雨夜_正文.md"_s}
                                          << u"第03章_雨夜_正文.md"_s;
        QTest::newRow("suffixed typ wins") << QStringList{u"第03章_雨夜.typ"_s, u"第03章_雨夜_正文.typ"_s}
                                           << u"第03章_雨夜_正文.typ"_s;
        // The extension is decided before the form of the name: a plain md beats a suffixed typ,
        // although the suffix wins within one extension.
        QTest::newRow("extension before name form") << QStringList{u"第03章_雨夜.md"_s, u"第03章_雨夜_正文.typ"_s}
                                                    << u"第03章_雨夜.md"_s;
        QTest::newRow("nothing yet") << QStringList() << u"第03章_雨夜.md"_s;
    }

    void draftExtensionsAndNameForms()
    {
        QFETCH(QStringList, present);
        QFETCH(QString, draft);
        VaultFixture vault;
        vault.makeFolder(u"01_正文卷"_s);
        for (const QString &name : present)
            vault.write(u"01_正文卷/"_s + name);
        QCOMPARE(vault.chapters().chapterCompanionFileURL(vault.path(u"01_正文卷"_s), u"第03章_雨夜"_s, u"正文"_s,
                                                          u"md"_s),
                 vault.path(u"01_正文卷/"_s + draft));
    }

    void anchorsThatAreNotReused()
    {
        VaultFixture vault;
        // This outline has no header line, so the rows have to be recognised by their cells alone.
        // It has no row for chapter 1, which is why that chapter's file name below carries no
        // title.
        vault.writeMainOutline(kOutline, u"| 5 | 风起 | x | 第一卷 | 1万 | | |\n| 12 | 雨夜 | x | 第二卷 | 1万 | | |\n"_s);
        vault.write(u"01_正文卷/第03章_雨夜.md"_s);
        vault.write(u"01_正文卷/第12章_雨夜.md"_s);
        vault.makeFolder(u"02_第二卷"_s);
        ChaptersTopic &chapters = vault.chapters();

        // A folder is never reused as a place, even when its name reads as chapter 1.
        QCOMPARE(chapters.chapterWorkflowFiles(1, vault.path(u"01_正文卷"_s)).outline,
                 vault.path(u"01_正文卷/第01章_细纲.md"_s));
        // Another chapter than the anchor's: named after its own spec.
        QCOMPARE(chapters.chapterWorkflowFiles(5, vault.path(u"01_正文卷/第03章_雨夜.md"_s)).draft,
                 vault.path(u"01_正文卷/第05章_风起.md"_s));
        // The outline puts chapter 12 in the second volume, but its file stands
        // in the first: that file is the chapter's, no second one is made.
        QCOMPARE(chapters.chapterWorkflowFiles(12, vault.path(u"01_正文卷/第12章_雨夜.md"_s)).draft,
                 vault.path(u"01_正文卷/第12章_雨夜.md"_s));
        // A name of chapter 12 in the first volume where no file of it stands is
        // no place of the chapter: the outline's volume is.
        QVERIFY(QFile::remove(vault.path(u"01_正文卷/第12章_雨夜.md"_s)));
        // The file was removed directly on disk, so the vault's tree is brought up to date before
        // the same question is asked again.
        vault.vault().refreshFileTree();
        // The anchor's path is unchanged from the earlier call; only the file's absence moves the
        // answer to the 02_第二卷 folder made above, which matches the outline's 第二卷.
        QCOMPARE(chapters.chapterWorkflowFiles(12, vault.path(u"01_正文卷/第12章_雨夜.md"_s)).draft,
                 vault.path(u"02_第二卷/第12章_雨夜.md"_s));
    }

    void chapterOfARequest()
    {
        VaultFixture vault;
        ChaptersTopic &chapters = vault.chapters();
        EditorTopic &editor = vault.model().editor();
        QCOMPARE(chapters.resolveChapterNumber(QString(), QString()), 1);
        // With no chapter anywhere, the next chapter is 1, not 2.
        QCOMPARE(chapters.resolveChapterNumber(u"下一章"_s, QString()), 1);

        vault.write(u"01_正文卷/第06章_风起.md"_s);
        // No file is open, so the number is counted on from the chapter found in the vault: 6
        // gives 7.
        QCOMPARE(chapters.resolveChapterNumber(u"下一章"_s, QString()), 7);
        vault.write(u"01_正文卷/第07章_雨夜.md"_s);
        editor.selectedURL = vault.path(u"01_正文卷/第07章_雨夜.md"_s);
        // With chapter 7 open, "next" means 8. A number written in the request, 12 below, beats
        // the open file, and a request with neither stays at 7.
        QCOMPARE(chapters.resolveChapterNumber(u"写下一章"_s, QString()), 8);
        QCOMPARE(chapters.resolveChapterNumber(u"写第12章"_s, QString()), 12);
        QCOMPARE(chapters.resolveChapterNumber(u"继续写"_s, QString()), 7);
        // No value here means that the request does not ask for a next chapter;
        // resolveChapterNumber answers the same words with the open chapter.
        QCOMPARE(chapters.nextChapterNumberRequested(u"继续写"_s, QString()), std::nullopt);

        // The largest number a name can carry has no next one to wrap around to.
        QCOMPARE(chapters.nextChapterNumberRequested(u"下一章"_s, vault.path(u"9223372036854775807_x.md"_s)),
                 std::optional<qint64>(std::numeric_limits<qint64>::max()));
    }

    void ensureWritesOnlyWhatIsAskedAndMissing()
    {
        VaultFixture vault;
        vault.writeMainOutline(kOutline, u"| 1 | 开端 | 主角登场 | 第一卷 | 8000字 | | |\n"_s);
        ChaptersTopic &chapters = vault.chapters();
        // The three flags ask for outline, draft and handoff in that order, so only the draft may
        // appear on disk. The returned paths name all three files all the same.
        auto files = chapters.ensureChapterWorkflowFiles(QString(), 1, false, true, false);
        QVERIFY(files);
        QCOMPARE(files->draft, vault.path(u"01_正文卷/第01章_开端.md"_s));
        QVERIFY(QFileInfo::exists(files->draft));
        QVERIFY(!QFileInfo::exists(files->outline));
        QVERIFY(!QFileInfo::exists(files->handoff));
        // The whole text is compared: the length target comes from the outline row, and the last
        // line is the one the outline and draft checks recognise as template text.
        QCOMPARE(*TextFile::readUtf8(files->draft),
                 u"# 第1章《开端》\n\n> 本章字数/体量目标：8000字\n\n正文从这里开始。\n"_s);
        // The refresh that follows lists the new file.
        QCOMPARE(vault.vault().tree().last().name, u"01_正文卷"_s);
        QCOMPARE(vault.vault().tree().last().children.first().name, u"第01章_开端.md"_s);

        vault.writeText(u"01_正文卷/第01章_开端.md"_s, u"写好的正文"_s);
        // All three files are requested now, but the draft has been edited since. It must keep the
        // writer's text while the two missing files are created.
        QVERIFY(chapters.ensureChapterWorkflowFiles(QString(), 1, true, true, true));
        QCOMPARE(*TextFile::readUtf8(files->draft), u"写好的正文"_s);
        // The function cell of the outline row, 主角登场, is carried into the new outline as its first
        // section.
        QVERIFY(TextFile::readUtf8(files->outline)->startsWith(u"# 第1章《开端》细纲\n\n## 大纲定位\n\n主角登场"_s));
        QVERIFY(TextFile::readUtf8(files->handoff)->startsWith(u"# 第1章《开端》交接记录"_s));
    }

    void ensureReportsAFolderItCannotMake()
    {
        VaultFixture vault;
        // A folder cannot be created under a name that a plain file holds, which forces the
        // failure. It must come back as an error with a message, not as a set of paths.
        vault.write(u"01_正文卷"_s); // a file where the folder should be
        const auto files = vault.chapters().ensureChapterWorkflowFiles(QString(), 1, true, true, true);
        QVERIFY(!files);
        QVERIFY(!files.error().message.isEmpty());
    }

    void chapterNumberForEnsuringFiles()
    {
        VaultFixture vault;
        // No number is passed below, so the chapter has to be found in the text waiting in the
        // chat input.
        vault.model().chat().aiChatInput = u"帮我准备第4章"_s;
        const auto files = vault.chapters().ensureChapterWorkflowFiles(QString(), std::nullopt, false, false, true);
        QVERIFY(files);
        QCOMPARE(files->spec.number, 4);
    }

    void snapshotWithoutChapter()
    {
        VaultFixture vault;
        // No file is open and nothing names a chapter, so the snapshot equals the fixed
        // unavailable value rather than falling back to chapter 1.
        QCOMPARE(vault.chapters().chapterWorkflowSnapshot(), ChapterWorkflowSnapshot::unavailable());
    }

    void nextStep_data()
    {
        QTest::addColumn<QString>("open");
        QTest::addColumn<bool>("outline");
        QTest::addColumn<QString>("draft");
        QTest::addColumn<QString>("handoff");
        QTest::addColumn<QString>("memory");
        QTest::addColumn<ChapterPrimaryIntent>("intent");
        const QString written = prose(700);
        const QString finalized = u"## 2025-01-01 · 定稿交接"_s;
        // A null string means that the file is not written at all; nextStep tests for null, so an
        // empty string would still create an empty file.
        const QString none;
        QTest::newRow("no outline") << u"draft"_s << false << none << none << none << ChapterPrimaryIntent::openOutline;
        QTest::newRow("outline only") << u"draft"_s << true << none << none << none << ChapterPrimaryIntent::generateDraft;
        // The template draft gives the same step as no draft: a file that holds only the skeleton
        // is not something to review.
        QTest::newRow("placeholder draft") << u"draft"_s << true
                                           << chapterDraftFileSkeleton(ChapterSpec{3, u"雨夜"_s, {}, {}}) << none
                                           << none << ChapterPrimaryIntent::generateDraft;
        QTest::newRow("a short draft is written") << u"draft"_s << true << prose(50) << none << none
                                                  << ChapterPrimaryIntent::reviewDraft;
        QTest::newRow("draft written") << u"draft"_s << true << written << none << none
                                       << ChapterPrimaryIntent::reviewDraft;
        // The handoff file exists but carries no mark of being finalized, so finalizing is still
        // the next step.
        QTest::newRow("handoff template") << u"draft"_s << true << written << u"模板"_s << none
                                          << ChapterPrimaryIntent::finalize;
        // A finalized handoff is not the end: without a commit that closes the memory step,
        // extraction comes next.
        QTest::newRow("finalized, no commit") << u"draft"_s << true << written << finalized << none
                                              << ChapterPrimaryIntent::extractMemory;
        // A skipped memory step counts as closed and lets the next chapter begin, whereas a failed
        // one, in the row below, is offered again.
        QTest::newRow("memory skipped") << u"draft"_s << true << written << finalized << u"跳过"_s
                                        << ChapterPrimaryIntent::prepareNextChapter;
        QTest::newRow("memory failed") << u"draft"_s << true << written << finalized << u"失败"_s
                                       << ChapterPrimaryIntent::extractMemory;
        // The open candidate has no official draft beside it, so it can take that name; this comes
        // before anything the finalized handoff would suggest.
        QTest::newRow("candidate without draft") << u"candidate"_s << true << none << finalized << none
                                                 << ChapterPrimaryIntent::renameCandidate;
        // The outline is missing too, yet the existing draft is offered first: an open candidate
        // is dealt with before the outline is considered.
        QTest::newRow("candidate beside a draft") << u"candidate"_s << false << prose(50) << none << none
                                                  << ChapterPrimaryIntent::openOfficialDraft;
    }

    void nextStep()
    {
        QFETCH(QString, open);
        QFETCH(bool, outline);
        QFETCH(QString, draft);
        QFETCH(QString, handoff);
        QFETCH(QString, memory);
        QFETCH(ChapterPrimaryIntent, intent);
        VaultFixture vault;
        const QString base = u"01_正文卷/第03章_雨夜"_s;
        // The candidate exists in every row, also when the draft is the open file. The draft rows
        // therefore show that its mere presence does not change the step.
        vault.write(base + u"_候选版.md"_s);
        if (outline)
            vault.writeText(base + u"_细纲.md"_s, outlineText(8, 300));
        if (!draft.isNull())
            vault.writeText(base + u".md"_s, draft);
        if (!handoff.isNull())
            vault.writeText(base + u"_交接记录.md"_s, handoff);
        // The store has two records that must not decide: an older one that points to this draft
        // by path with its memory blocked, and a newer one for chapter 4. Only the record for
        // chapter 3 carries the row's memory state.
        if (!memory.isNull()) {
            // The newest commit of the chapter decides; an older one says otherwise.
            vault.writeText(u".norvelle/story_runtime/chapter_commits.json"_s,
                            uR"({"schemaVersion": 1, "commits": [
                {"chapterNumber": 0, "status": "已应用", "targetFilePath": "01_正文卷/第03章_雨夜.md",
                 "createdAt": "2025-01-01 09:00",
                 "updatedAt": "2025-01-01 09:00", "projectionStatus": {"draft": "已投影", "handoff": "已投影",
                 "memory": "已阻止", "storygraph": "待投影", "aiWorkflow": "已投影", "note": ""}},
                {"chapterNumber": 3, "status": "已应用", "createdAt": "2025-01-02 09:00",
                 "updatedAt": "2025-01-02 09:00",
                 "projectionStatus": {"draft": "已投影", "handoff": "已投影", "memory": ")"_s +
                                memory + uR"(", "storygraph": "待投影", "aiWorkflow": "已投影", "note": ""}},
                {"chapterNumber": 4, "status": "已应用", "createdAt": "2025-01-03 09:00",
                 "updatedAt": "2025-01-03 09:00",
                 "projectionStatus": {"draft": "已投影", "handoff": "已投影", "memory": "待投影",
                 "storygraph": "待投影", "aiWorkflow": "已投影", "note": ""}}]})"_s);
        }
        // In some rows the draft opened here was never written. The path alone is enough to tell
        // which chapter is meant.
        vault.model().editor().selectedURL = vault.path(base + (open == u"draft" ? u".md"_s : u"_候选版.md"_s));
        const ChapterWorkflowSnapshot snapshot = vault.chapters().chapterWorkflowSnapshot();
        QVERIFY(snapshot.isAvailable);
        QCOMPARE(snapshot.primaryIntent, intent);
        // The snapshot names the official draft even when the candidate is the open file.
        QCOMPARE(snapshot.draftURL, vault.path(base + u".md"_s));
    }

    void snapshotStates()
    {
        VaultFixture vault;
        const QString base = u"01_正文卷/第03章_雨夜"_s;
        // The outline exists but has only a heading, so it is unfinished rather than missing.
        vault.writeText(base + u"_细纲.md"_s, u"# 细纲"_s);
        vault.writeText(base + u".md"_s, prose(700));
        vault.writeText(base + u"_交接记录.md"_s, u"定稿交接"_s);
        vault.model().editor().selectedURL = vault.path(base + u".md"_s);
        const ChapterWorkflowSnapshot snapshot = vault.chapters().chapterWorkflowSnapshot();
        QCOMPARE(snapshot.outlineState, u"未完成"_s);
        QCOMPARE(snapshot.draftState, u"已存在"_s);
        QCOMPARE(snapshot.handoffState, u"已定稿"_s);
        // Draft and handoff are both done, and the unfinished outline still decides the step: the
        // outline is judged before the later files.
        QCOMPARE(snapshot.primaryIntent, ChapterPrimaryIntent::openOutline);
    }

    // Only the draft's own commit settles it: not another volume's chapter of
    // the same number, not a bare file name, not a number two volumes share.
    void settledByTheChaptersOwnCommit_data()
    {
        QTest::addColumn<QString>("target"); // "@" stands for the vault folder
        QTest::addColumn<bool>("secondVolume");
        QTest::addColumn<bool>("settled");
        QTest::newRow("the draft") << u"01_正文卷/第03章_雨夜.md"_s << true << true;
        QTest::newRow("the draft by its absolute path") << u"@/01_正文卷/第03章_雨夜.md"_s << true << true;
        QTest::newRow("another volume's chapter") << u"02_第二卷/第03章_雨夜.md"_s << true << false;
        QTest::newRow("a bare file name") << u"第03章_雨夜.md"_s << false << false;
        QTest::newRow("no file, a number of one chapter") << QString() << false << true;
        QTest::newRow("no file, a number two volumes share") << QString() << true << false;
    }
    void settledByTheChaptersOwnCommit()
    {
        QFETCH(QString, target);
        QFETCH(bool, secondVolume);
        QFETCH(bool, settled);
        VaultFixture vault;
        ChapterCommitRecord commit;
        commit.chapterNumber = 3;
        // The test's own copy of the target is changed in place. A null target has no "@" to
        // replace and stays empty, which stands for a commit that names no file.
        commit.targetFilePath = target.replace(u"@"_s, vault.root());
        commit.status = ChapterCommitStatus::applied;
        // Status and memory state would both settle the chapter, so a negative row can only come
        // from the target or from the shared number.
        commit.projectionStatus.memory = ChapterCommitProjectionState::done;
        QVERIFY(bool(writeJSONFile(ChapterCommitStore{1, {commit}},
                                   vault.path(u".norvelle/story_runtime/chapter_commits.json"_s))));
        // The index is set by hand and no chapter file is written. It supplies what the last two
        // rows differ in: whether number 3 belongs to one chapter or to two.
        QList<ChapterIndexEntry> index{{3, u"雨夜"_s, u"正文"_s, u"01_正文卷/第03章_雨夜.md"_s, QString()}};
        if (secondVolume)
            index.append({3, u"雨夜"_s, u"正文"_s, u"02_第二卷/第03章_雨夜.md"_s, QString()});
        vault.chapters().chapterIndex = index;
        QCOMPARE(vault.chapters().isChapterMemoryProjectionSettled(3, vault.path(u"01_正文卷/第03章_雨夜.md"_s)),
                 settled);
    }

    // A rejected rewrite skips its memory step, but its prose never reached
    // the chapter: the accepted commit before it still decides.
    void onlyAnAppliedCommitClosesTheMemory_data()
    {
        // A null value leaves the accepted commit out, so the newer one stands alone.
        QTest::addColumn<QString>("acceptedMemory");
        QTest::addColumn<QString>("newerStatus");
        QTest::addColumn<bool>("settled");
        QTest::newRow("rejected rewrite after a pending memory") << u"待投影"_s << u"已拒绝"_s << false;
        QTest::newRow("failed rewrite after a pending memory") << u"待投影"_s << u"失败"_s << false;
        QTest::newRow("rewrite waiting after a pending memory") << u"待投影"_s << u"待审"_s << false;
        // The rejected rewrite does not undo what the earlier commit achieved: its written memory
        // still settles the chapter.
        QTest::newRow("rejected rewrite after a written memory") << u"已投影"_s << u"已拒绝"_s << true;
        QTest::newRow("a rejected candidate alone") << QString() << u"已拒绝"_s << false;
    }
    void onlyAnAppliedCommitClosesTheMemory()
    {
        QFETCH(QString, acceptedMemory);
        QFETCH(QString, newerStatus);
        QFETCH(bool, settled);
        VaultFixture vault;
        const QString base = u"01_正文卷/第03章_雨夜"_s;
        vault.writeText(base + u"_细纲.md"_s, outlineText(8, 300));
        vault.writeText(base + u".md"_s, prose(700));
        vault.writeText(base + u"_交接记录.md"_s, u"## 2025-01-01 · 定稿交接"_s);
        // Builds one commit record as compact JSON. All of them target the same draft and number,
        // so they differ only in status, memory state and time.
        const auto commit = [](const QString &status, const QString &memory, const QString &stamp) {
            QJsonObject projection{{u"draft"_s, u"已投影"_s},      {u"handoff"_s, u"已投影"_s},
                                   {u"memory"_s, memory},          {u"storygraph"_s, u"待投影"_s},
                                   {u"aiWorkflow"_s, u"已投影"_s}, {u"note"_s, u""_s}};
            QJsonObject record{
                {u"chapterNumber"_s, 3}, {u"status"_s, status},   {u"targetFilePath"_s, u"01_正文卷/第03章_雨夜.md"_s},
                {u"createdAt"_s, stamp}, {u"updatedAt"_s, stamp}, {u"projectionStatus"_s, projection}};
            return QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact));
        };
        QStringList commits;
        if (!acceptedMemory.isNull())
            commits.append(commit(u"已应用"_s, acceptedMemory, u"2025-01-01 09:00"_s));
        // The newer commit always says that memory was skipped, which would settle the chapter if
        // its status were applied. Its status is therefore the only thing that holds it back.
        commits.append(commit(newerStatus, u"跳过"_s, u"2025-01-02 09:00"_s));
        vault.writeText(u".norvelle/story_runtime/chapter_commits.json"_s,
                        u"{\"schemaVersion\": 1, \"commits\": ["_s + commits.join(u", "_s) + u"]}"_s);
        vault.model().editor().selectedURL = vault.path(base + u".md"_s);
        QCOMPARE(vault.chapters().isChapterMemoryProjectionSettled(3, vault.path(base + u".md"_s)), settled);
        // The snapshot has to reach the same conclusion as the direct check: settled leads to the
        // next chapter, unsettled to memory extraction.
        QCOMPARE(vault.chapters().chapterWorkflowSnapshot().primaryIntent,
                 settled ? ChapterPrimaryIntent::prepareNextChapter : ChapterPrimaryIntent::extractMemory);
    }

    void unreadableCommitStoreSettlesNothing()
    {
        VaultFixture vault;
        // The draft state "x" is not among the states used elsewhere, and the record has no
        // status. Its memory is marked as written, so a reader that kept the usable parts could
        // wrongly settle the chapter.
        vault.writeText(u".norvelle/story_runtime/chapter_commits.json"_s,
                        uR"({"schemaVersion": 1, "commits": [{"chapterNumber": 3, "projectionStatus": {"draft": "x",
                        "handoff": "已投影", "memory": "已投影", "storygraph": "待投影", "aiWorkflow": "已投影",
                        "note": ""}}]})"_s);
        QVERIFY(!vault.chapters().isChapterMemoryProjectionSettled(3, vault.path(u"01_正文卷/第3章.md"_s)));
        // The store that fails to parse is handed out as an empty one, so callers see no commits
        // rather than part of the damaged record.
        QVERIFY(vault.chapters().loadChapterCommitStore().commits.isEmpty());
    }

    void targetChapterSummary()
    {
        VaultFixture vault;
        vault.writeMainOutline(kOutline, u"| 3 | 标题 | x | 第一卷 | 1万 | | |\n"_s);
        vault.model().chat().aiChatInput = u"看看第3章"_s;
        // None of the three files exists, so each line gives the path where the file would be
        // created and its "missing" label. File names pad the number to two digits, 第03章, while
        // the heading shows 第3章.
        QCOMPARE(vault.chapters().targetChapterWorkflowSummary(),
                 u"目标章：第3章《标题》\n细纲：01_正文卷/第03章_标题_细纲.md（细纲未创建）\n"
                 u"正文：01_正文卷/第03章_标题.md（未建）\n交接：01_正文卷/第03章_标题_交接记录.md（未创建）"_s);
    }
};

QTEST_GUILESS_MAIN(TestChapterWorkflow)
#include "tst_chapter_workflow.moc"
