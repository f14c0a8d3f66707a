/*
 * Drives a chapter bar over a fixture vault: a test puts the model into a state, builds the bar,
 * then compares its texts, enablement and chips or the effects of pressing its controls. Many
 * tests write editorChapterWorkflowSnapshot by hand through snapshotFor, so the recommendation is
 * chosen by the test and not worked out from the file. The order there is document first, snapshot
 * second, because opening a document makes the app put its own snapshot in place. Tests about
 * chapter titles, draft text or memory leave that derived snapshot alone and check it. Where an AI
 * answer is needed, ScriptedProvider supplies vault, app and a scripted server together, and its
 * request count shows what was really sent.
 */
#include <QAction>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "ai/chat/ChatTopic.h"
#include "ai/director/ChapterMemoryStatus.h"
#include "ai/provider/AIProviderTopic.h"
#include "ai/review/AIReviewTopic.h"
#include "ai/review/ChapterCandidateGate.h"
#include "ai/review/ChapterDraftChunking.h"
#include "ai/review/WriteStatePresentation.h"
#include "ai/review/views/AIReviewPanel.h"
#include "ai/review/views/AIWriteStateStrip.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/runtime/AIModelRuntimeRecords.h"
#include "app/Clock.h"
#include "app/ShellTopic.h"
#include "chapters/BoardRecords.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "editor/views/ChapterActionBar.h"
#include "editor/views/EditorToolbarLabel.h"
#include "editor/views/ElidedLabel.h"
#include "memory/AITrustSummary.h"
#include "memory/ChapterFinalization.h"
#include "prompts/BuiltInPrompts.h"
#include "support/ScriptedProvider.h"
#include "support/VaultFixture.h"
#include "tasks/TaskCenterTopic.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

// The data tables use these enums as column types, and QTest finds a column's type through the
// meta-type system. The macro has to stand at global scope, ahead of the first use as a column.
Q_DECLARE_METATYPE(ChapterPrimaryIntent)
Q_DECLARE_METATYPE(ToneColor)
Q_DECLARE_METATYPE(ChapterMemoryStatusKind)

namespace {

// The intent is stored as given and not derived from the state strings, so a test can pair a
// recommendation with states that would not lead to it. The default handoff state is an
// unfinalized one; a test that needs "抽取记忆" enabled has to pass 已定稿.
ChapterWorkflowSnapshot snapshotFor(ChapterPrimaryIntent intent, const QString &handoffState = u"模板"_s)
{
    ChapterWorkflowSnapshot snapshot;
    snapshot.isAvailable = true;
    // Number and title agree with the 第3章_雨夜 files most tests open, so text built from the
    // snapshot and text built from the file name speak of the same chapter.
    snapshot.spec.number = 3;
    snapshot.spec.title = u"雨夜"_s;
    snapshot.primaryIntent = intent;
    snapshot.outlineState = u"可用"_s;
    snapshot.draftState = u"已存在"_s;
    snapshot.handoffState = handoffState;
    return snapshot;
}

} // namespace

// The chapter bar: its recommendation and enablement per intent, its chips,
// its two arrangements and what its controls start.
class TestChapterActionBar : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The last column splits the eight intents: generateDraft, reviewDraft and extractMemory hand
    // work to the AI and are blocked while another run is active; the other five stay enabled.
    void intentGivesTextsAndEnablement_data()
    {
        QTest::addColumn<ChapterPrimaryIntent>("intent");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<bool>("enabledWhileRunning");
        using I = ChapterPrimaryIntent;
        QTest::newRow("open the official draft") << I::openOfficialDraft << u"当前是候选稿，建议回到正式正文。"_s
                                                 << u"打开正文"_s << u"text.book.closed"_s << true;
        QTest::newRow("rename the candidate")
            << I::renameCandidate << u"当前是候选稿，可转成正式章稿。"_s << u"转正式正文"_s << u"pencil"_s << true;
        QTest::newRow("outline") << I::openOutline << u"先让细纲成为正文生成和审校的约束。"_s << u"补细纲"_s
                                 << u"list.bullet.rectangle"_s << true;
        QTest::newRow("generate") << I::generateDraft
                                  << u"按固定链路生成候选：细纲 -> 记忆/设定 -> 正文候选 -> 验收 -> 提案差异。"_s
                                  << u"生成正文候选"_s << u"sparkles"_s << false;
        QTest::newRow("review") << I::reviewDraft << u"正文已存在，把审校、续写或改写交给 AI 判断。"_s
                                << u"问 AI 下一步"_s << u"sparkles"_s << false;
        QTest::newRow("finalize") << I::finalize << u"交接未定稿，确认后才能抽取记忆。"_s << u"确认定稿"_s
                                  << u"checkmark.seal"_s << true;
        QTest::newRow("extract memory") << I::extractMemory
                                        << u"交接已定稿，生成 Memory Delta 待审提案；确认前不写本书记忆。"_s
                                        << u"抽取记忆"_s << u"brain.head.profile"_s << false;
        QTest::newRow("next chapter") << I::prepareNextChapter << u"本章记忆已闭合，可以新建下一章三件套继续写。"_s
                                      << u"准备下一章"_s << u"doc.badge.plus"_s << true;
    }

    // Checks a row twice on the same bar, first idle and then with a run active, so it also proves
    // that the bar follows the model without being rebuilt.
    void intentGivesTextsAndEnablement()
    {
        QFETCH(ChapterPrimaryIntent, intent);
        QFETCH(QString, state);
        QFETCH(QString, title);
        QFETCH(QString, symbol);
        QFETCH(bool, enabledWhileRunning);
        VaultFixture vault;
        QVERIFY(vault.openDocument(u"01_正文卷/第3章_雨夜_正文.md"_s, u"正文"_s));
        // Set after openDocument, which would otherwise leave the file's own snapshot in force.
        // The finalized handoff matters to the extractMemory row: with the default 模板 its button
        // would be disabled before any run starts.
        vault.chapters().editorChapterWorkflowSnapshot = snapshotFor(intent, u"已定稿"_s);
        ChapterActionBar bar(vault.model());
        QCOMPARE(bar.stateLabel()->fullText(), state);
        QCOMPARE(bar.primaryButton()->text(), title);
        // QIcon objects cannot be compared for equality, so the icon is checked by the name kept
        // in the button's `symbol` property.
        QCOMPARE(bar.primaryButton()->property("symbol").toString(), symbol);
        QVERIFY(bar.primaryButton()->isEnabled());
        // The tooltip is the state sentence, a fixed sentence saying no write is pending, and the
        // write state's detail line. That last part comes from aiWriteStatePresentation itself, so
        // rewording it there does not break this check.
        QCOMPARE(bar.primaryButton()->toolTip(),
                 state + u" 当前没有待审写入。"_s + aiWriteStatePresentation(vault.model()).detailLine);

        // Only the flag is raised; no task or request exists behind it. The bar has to react to
        // the flag alone.
        vault.model().aiRuns().isGenerating = true;
        // The loop below starts at 1 because entry 0 puts a question to the AI and is no part of
        // the promise it checks.
        QCOMPARE(bar.primaryButton()->isEnabled(), enabledWhileRunning);
        // The menu's file and finalize entries never wait for the AI.
        for (int i = 1; i < bar.menuEntries().size(); ++i)
            QVERIFY(bar.menuEntries().at(i)->isEnabled());
    }

    // Two gates apart from a running AI: extracting memory needs the handoff state to be 已定稿, and
    // renaming a candidate needs an open file.
    void gatedPrimaryButtons_data()
    {
        QTest::addColumn<ChapterPrimaryIntent>("intent");
        QTest::addColumn<QString>("handoff");
        QTest::addColumn<bool>("withFile");
        QTest::addColumn<bool>("enabled");
        using I = ChapterPrimaryIntent;
        QTest::newRow("memory before finalizing") << I::extractMemory << u"模板"_s << true << false;
        QTest::newRow("memory of a finalized handoff") << I::extractMemory << u"已定稿"_s << true << true;
        // 已定稿交接 begins with the finalized word but is not equal to it. A prefix or substring match
        // would enable the button here.
        QTest::newRow("memory with a near word") << I::extractMemory << u"已定稿交接"_s << true << false;
        QTest::newRow("rename without a file") << I::renameCandidate << u"模板"_s << false << false;
        QTest::newRow("rename with a file") << I::renameCandidate << u"模板"_s << true << true;
    }

    void gatedPrimaryButtons()
    {
        QFETCH(ChapterPrimaryIntent, intent);
        QFETCH(QString, handoff);
        QFETCH(bool, withFile);
        QFETCH(bool, enabled);
        VaultFixture vault;
        if (withFile)
            QVERIFY(vault.openDocument(u"01_正文卷/第3章_雨夜_候选版.md"_s, u"候选"_s));
        // Set in the row without a file too, so the bar recommends renaming while nothing is open.
        // That leaves the missing file as the only difference between the two rename rows.
        vault.chapters().editorChapterWorkflowSnapshot = snapshotFor(intent, handoff);
        ChapterActionBar bar(vault.model());
        QCOMPARE(bar.primaryButton()->isEnabled(), enabled);
    }

    // A cooldown on the chat lane disables the menu's question to the AI, while the primary button
    // stays enabled although its text offers the same step.
    void cooldownBlocksOnlyTheMenuEntry()
    {
        const QDateTime now = QDateTime::currentDateTime();
        // Holds the app's clock at `now`, so the 30 second cooldown set below cannot run out on a
        // slow machine. Declared before the fixture and the bar, it is destroyed after them and
        // covers their whole life.
        Clock::Override clock(now);
        VaultFixture vault;
        QVERIFY(vault.openDocument(u"01_正文卷/第3章_雨夜_正文.md"_s, u"正文"_s));
        vault.chapters().editorChapterWorkflowSnapshot = snapshotFor(ChapterPrimaryIntent::reviewDraft);
        ChapterActionBar bar(vault.model());
        QVERIFY(bar.menuEntries().first()->isEnabled());
        // Cooldown ends are stored per lane as epoch seconds in a double: 1700000000500 ms becomes
        // 1700000000.5, and the lane is closed until 1700000030.5. The bar already exists, so the
        // change has to reach it by notification.
        vault.model().aiRuns().aiModelRuntimeState.modify([&](AIModelRuntimeState &state) {
            state.cooldownUntilEpochByLane.insert(u"chat"_s, double(now.toMSecsSinceEpoch()) / 1000.0 + 30);
        });
        QCOMPARE(bar.menuEntries().first()->text(), u"判断当前章下一步"_s);
        QVERIFY(!bar.menuEntries().first()->isEnabled());
        QVERIFY(bar.primaryButton()->isEnabled());
        QCOMPARE(bar.primaryButton()->text(), u"问 AI 下一步"_s);
    }

    // Three groups: nothing written yet is secondary, begun but not usable is orange, and usable,
    // present or finalized is green. A new state word needs a row here, since the tone is picked
    // from the word itself.
    void fileChipTones_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<ToneColor>("tone");
        QTest::newRow("未建") << u"未建"_s << ToneColor::secondary;
        QTest::newRow("占位稿") << u"占位稿"_s << ToneColor::secondary;
        QTest::newRow("未完成") << u"未完成"_s << ToneColor::orange;
        QTest::newRow("模板") << u"模板"_s << ToneColor::orange;
        QTest::newRow("可用") << u"可用"_s << ToneColor::green;
        QTest::newRow("已存在") << u"已存在"_s << ToneColor::green;
        QTest::newRow("已定稿") << u"已定稿"_s << ToneColor::green;
    }

    // The tone is a static function of the state word, so neither a vault nor a bar is needed.
    void fileChipTones()
    {
        QFETCH(QString, state);
        QFETCH(ToneColor, tone);
        QCOMPARE(ChapterActionBarContent::fileChipTone(state), tone);
    }

    void writeStateChipTones_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("attention");
        QTest::addColumn<ToneColor>("tone");
        QTest::newRow("pending proposal") << u"待审提案"_s << true << ToneColor::orange;
        QTest::newRow("accepted write") << u"已接受写入"_s << false << ToneColor::green;
        QTest::newRow("read-only") << u"只读回答"_s << false << ToneColor::secondary;
    }

    // Only the label and the attention flag are set; the other fields keep their defaults. The
    // accepted and read-only rows share attention = false, so the label alone must tell green from
    // secondary.
    void writeStateChipTones()
    {
        QFETCH(QString, label);
        QFETCH(bool, attention);
        QFETCH(ToneColor, tone);
        AIWriteStatePresentation state;
        state.label = label;
        state.needsAttention = attention;
        QCOMPARE(ChapterActionBarContent::writeStateChipTone(state), tone);
    }

    // Covers the chips' fixed order, outline, draft, handoff and write state, which other tests
    // rely on when they pick a chip by index.
    void chipsShowTheSnapshotAndTheWriteState()
    {
        VaultFixture vault;
        QVERIFY(vault.openDocument(u"01_正文卷/第3章_雨夜_正文.md"_s, u"正文"_s));
        ChapterWorkflowSnapshot snapshot = snapshotFor(ChapterPrimaryIntent::generateDraft);
        // Replaces 已存在, which would be green, so the draft chip has to show the placeholder's
        // secondary tone.
        snapshot.draftState = u"占位稿"_s;
        vault.chapters().editorChapterWorkflowSnapshot = snapshot;
        ChapterActionBar bar(vault.model());
        // The list is fetched once and read again after the review is set. The later checks
        // therefore also require the bar to update these labels in place; replacing them would
        // leave the pointers stale.
        const QList<SymbolTextLabel *> chips = bar.chips();
        QCOMPARE(chips.size(), 4);
        QCOMPARE(chips.at(0)->text(), u"细纲 可用"_s);
        QCOMPARE(chips.at(1)->text(), u"正文 占位稿"_s);
        QCOMPARE(chips.at(1)->color(), toneColor(ToneColor::secondary));
        QCOMPARE(chips.at(2)->text(), u"交接 模板"_s);
        QCOMPARE(chips.at(2)->symbol(), u"tray.and.arrow.down"_s);
        QCOMPARE(chips.at(3)->text(), u"只读回答"_s);
        QCOMPARE(chips.at(3)->symbol(), u"eye"_s);
        QCOMPARE(bar.primaryButton()->text(), u"生成正文候选"_s);

        // A pending review put together by hand, with no AI run behind it: one variant, a status
        // and a target. No baseline is given, which is why the tooltip expected below says 无基线.
        AIGenerationReviewStore review;
        review.variants = {AIGeneratedVariant{}};
        review.variants[0].text = u"新的正文"_s;
        review.status = AIEditingSessionStatus::pending;
        // The target has to be the open document, because the write chip reports on the open
        // chapter only.
        review.targetFilePath = u"01_正文卷/第3章_雨夜_正文.md"_s;
        // Assigning the store is the whole trigger: the fourth chip must go from 只读回答 to 待审提案 with
        // a new symbol, colour and tooltip.
        vault.model().aiReview().aiReview = review;
        QCOMPARE(chips.at(3)->text(), u"待审提案"_s);
        QCOMPARE(chips.at(3)->symbol(), u"square.split.2x1"_s);
        QCOMPARE(chips.at(3)->color(), toneColor(ToneColor::orange));
        // The review's target line names the target and its baseline.
        QCOMPARE(chips.at(3)->toolTip(), u"待审提案 等待接受或拒绝。文件：01_正文卷/第3章_雨夜_正文.md · 基线 无基线；"
                                         u"接受前不写正文、Story Bible、Memory 或章节顺序。"_s);
    }

    // The write chip is the open chapter's own: an accept shows on its
    // chapter only, a new chapter has none, and a reject after the accept
    // ends it (the review panel's strip and the status bar too).
    void theWriteChipFollowsTheOpenChaptersOwnResolution()
    {
        // One bar and one panel live through the whole sequence: propose, accept, switch chapter,
        // return, propose again, reject. Each comparison thus also checks that they refresh
        // themselves.
        VaultFixture vault;
        AppModel &app = vault.model();
        const QString first = u"01_正文卷/第1章_初见_正文.md"_s;
        QVERIFY(vault.openDocument(first, u"第一段。\n\n第二段。\n"_s));
        ChapterActionBar bar(app);
        AIReviewPanel panel(app);
        // Asks the bar for its chips at each call, so it reads the current label even if the list
        // was rebuilt in between. Index 3 is the write state, after the three file chips.
        const auto chip = [&bar] { return bar.chips().at(3)->text(); };
        QCOMPARE(chip(), u"只读回答"_s);

        // Keeps the first paragraph and rewrites the second, so there is a real difference to
        // accept.
        vault.proposeForOpenDocument(u"第一段。\n\n第二段改写。\n"_s);
        QCOMPARE(chip(), u"待审提案"_s);
        QVERIFY(app.aiReview().acceptAIReview());
        QCOMPARE(chip(), u"已接受写入"_s);
        QCOMPARE(panel.writeStateStrip()->presentation().label, u"已接受写入"_s);

        // The acceptance belongs to chapter 1. With chapter 2 open, both the chip and the panel's
        // strip must fall back to the read-only state.
        QVERIFY(vault.openDocument(u"01_正文卷/第2章_再见_正文.md"_s, u"新的一章。\n"_s));
        QCOMPARE(chip(), u"只读回答"_s);
        QCOMPARE(panel.writeStateStrip()->presentation().label, u"只读回答"_s);
        // Returns with openFile, which takes only a path, so no text is handed over in place of
        // the accepted one. The acceptance must have been remembered for chapter 1 while chapter 2
        // was open.
        QVERIFY(vault.editor().openFile(vault.path(first)));
        QCOMPARE(chip(), u"已接受写入"_s);

        vault.proposeForOpenDocument(u"第一段。\n\n第二段再改。\n"_s);
        // Puts an unrelated message in the status line first, so the comparison after the reject
        // proves that the message was replaced.
        app.shell().statusText = u"待审细纲提案已生成"_s;
        app.aiReview().rejectAIReview();
        // The reject does not bring back the earlier 已接受写入: the latest resolution decides, and a
        // rejected round leaves the chapter read-only.
        QCOMPARE(chip(), u"只读回答"_s);
        QCOMPARE(panel.writeStateStrip()->presentation().label, u"只读回答"_s);
        QCOMPARE(app.shell().statusText(), u"已拒绝本轮 AI 候选，原文未改动"_s);
    }

    // The draft chip counts the writer's text: the starting template's own
    // lines beside it make no placeholder of the writer's lines, however few.
    void draftChipCountsTheWritersText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("chip");
        const QString paragraph = u"林舟推开旧城门，雨水顺着门缝落进他的袖口。他没有回头，只把那封信按在胸前，一步一步走进巷子深处，"
                                  u"直到灯火在身后熄灭。"_s;
        const QString three = paragraph + u"\n\n"_s + paragraph + u"\n\n"_s + paragraph + u"\n"_s;
        // The template text comes from the app's own generator, so these rows keep testing the
        // real template when its wording changes. The second variant differs only in a filled
        // target length.
        const QString skeleton = chapterDraftFileSkeleton(ChapterSpec{1, u"初见"_s, {}, {}});
        const QString withTarget = chapterDraftFileSkeleton(ChapterSpec{1, u"初见"_s, {}, u"3000 字"_s});
        QTest::newRow("the template alone") << skeleton << u"正文 占位稿"_s;
        QTest::newRow("template lines and three paragraphs") << skeleton + u"\n"_s + three << u"正文 已存在"_s;
        // Cuts the template just before its opening line and puts the prose there. This relies on
        // 正文从这里开始 being part of the template: if it were not, indexOf would give -1 and left(-1)
        // would return the whole text.
        QTest::newRow("the target line kept, its opening line replaced")
            << withTarget.left(withTarget.indexOf(u"正文从这里开始"_s)) + three << u"正文 已存在"_s;
        QTest::newRow("three paragraphs alone") << three << u"正文 已存在"_s;
        // At most 60 characters of prose are enough to leave the placeholder state; there is no
        // minimum length that three paragraphs would meet and one line would not.
        QTest::newRow("template lines and one short line") << skeleton + paragraph.left(60) << u"正文 已存在"_s;
        // This row and the next use the same phrase. Beside real prose it is ignored; with only
        // the template around it, it does not count as the writer's text.
        QTest::newRow("a template phrase left in the prose") << skeleton + three + u"当前正文为空"_s << u"正文 已存在"_s;
        QTest::newRow("a template phrase alone") << skeleton + u"当前正文为空"_s << u"正文 占位稿"_s;
    }
    void draftChipCountsTheWritersText()
    {
        QFETCH(QString, text);
        QFETCH(QString, chip);
        VaultFixture vault;
        // No snapshot is set by hand here, so the chip shows what the app itself makes of the
        // file. The file name carries the same number and title as the template, chapter 1 and 初见.
        QVERIFY(vault.openDocument(u"01_正文卷/第01章_初见.md"_s, text));
        ChapterActionBar bar(vault.model());
        QCOMPARE(bar.chips().at(1)->text(), chip);
    }

    // With no current chapter context the title comes from the snapshot's spec; once a context is
    // set, it takes precedence on the same bar.
    void titleLineFromContextOrSpec()
    {
        VaultFixture vault;
        vault.chapters().editorChapterWorkflowSnapshot = snapshotFor(ChapterPrimaryIntent::openOutline);
        ChapterActionBar bar(vault.model());
        QCOMPARE(bar.titleLabel()->text(), u"第3章 · 雨夜"_s);
        QCOMPARE(bar.titleLabel()->symbol(), u"scope"_s);
        CurrentChapterContext context;
        context.chapterNumber = 3;
        // The two characters of 雨夜 swapped, so the text shows which source it came from while the
        // chapter number stays the same.
        context.chapterTitle = u"夜雨"_s;
        vault.chapters().currentChapterContext = context;
        // Compared with the context's own label and then with a literal: the first ties the bar to
        // that method, the second fixes what the method must return.
        QCOMPARE(bar.titleLabel()->text(), context.chapterDisplayLabel());
        QCOMPARE(bar.titleLabel()->text(), u"第3章 · 夜雨"_s);
    }

    // A chapter's display title comes from its file name, else from the
    // main outline's chapter table; an untitled chapter is "第3章" alone.
    // The bar, the new outline's heading, the draft prompt, the length
    // repair prompt, the finalized handoff's memory label and the assistant's
    // basis all name it the same way.
    void chapterTitlesFromTheFileOrTheOutline_data()
    {
        // Two spellings of one title are expected: `display` with 《》 for headings and prompts,
        // `label` with a middle dot for the bar and the assistant's basis. Without a title both
        // shrink to 第3章.
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("outlineTitle"); // the outline plans chapter 3 as 雨夜
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("label");
        QTest::newRow("titled file") << u"01_正文卷/第03章_旧图.md"_s << false << u"第3章《旧图》"_s
                                     << u"第3章 · 旧图"_s;
        QTest::newRow("untitled file") << u"01_正文卷/第03章.md"_s << false << u"第3章"_s << u"第3章"_s;
        // A title part that only repeats the chapter number counts as no title; taken literally it
        // would give 第3章《第3章》.
        QTest::newRow("named after its number") << u"01_正文卷/第03章_第3章.md"_s << false << u"第3章"_s << u"第3章"_s;
        QTest::newRow("untitled file, outline title")
            << u"01_正文卷/第03章.md"_s << true << u"第3章《雨夜》"_s << u"第3章 · 雨夜"_s;
        // The two sources disagree on purpose: the file says 旧图, the outline says 雨夜, and the file
        // wins.
        QTest::newRow("the file's title over the outline's")
            << u"01_正文卷/第03章_旧图.md"_s << true << u"第3章《旧图》"_s << u"第3章 · 旧图"_s;
        // 三 in the file name must be read as 3, so the expected texts use the digit as in the
        // other rows.
        QTest::newRow("Chinese numeral") << u"01_正文卷/第三章_灯下.md"_s << false << u"第3章《灯下》"_s
                                         << u"第3章 · 灯下"_s;
    }
    void chapterTitlesFromTheFileOrTheOutline()
    {
        QFETCH(QString, file);
        QFETCH(bool, outlineTitle);
        QFETCH(QString, display);
        QFETCH(QString, label);
        VaultFixture vault;
        AppModel &app = vault.model();
        // Written before the document is opened, so the planned title is already on disk when the
        // app first names the chapter.
        if (outlineTitle)
            vault.writeMainOutline(u"00_大纲与设定/总纲.md"_s,
                                   u"# 总纲\n\n## 卷章结构\n\n| 章号 | 暂定标题 | 本章功能 | 卷 | 目标字数 |\n"
                                   u"|---|---|---|---|---|\n| 3 | 雨夜 | 主角遇险 | 第一卷 | 3000 |\n"_s);
        QVERIFY(vault.openDocument(file, u"灯下的人没有说话，雨一直落在窗外。\n"_s));
        vault.vault().refreshFileTree();
        // Remembered here because the menu entries below change the selection; the draft entry is
        // later expected to lead back to exactly this file.
        const QString draft = vault.editor().selectedURL();
        ChapterActionBar bar(app);
        QCOMPARE(bar.titleLabel()->text(), label);
        QCOMPARE(aiTrustSummaryInputs(app, 0).chapterDisplayLabel, label);
        QCOMPARE(app.chapters().chapterDisplayTitle(draft), display);
        // The closing quote is part of the search. Without it an expected 第3章 would also be found
        // in 第3章《雨夜》, and a wrongly added title would pass.
        QVERIFY(chapterFinalizationHandoffBlock(app, draft).contains(u"chapter_label: \""_s + display + u'"'));
        const ChapterCandidateContract contract = makeChapterCandidateContract(app, u"写本章"_s, QString());
        // The trailing newline does the same job as the quote above: the chapter's line must end
        // right after the display title.
        QVERIFY(chapterLengthRepairPrompt(contract, u"短"_s, 1).contains(u"## 章节\n- "_s + display + u'\n'));

        // 打开/建细纲: the new outline's heading.
        bar.menuEntries().at(2)->trigger();
        // The new outline is now the open document. Its path is turned into a vault-relative one
        // for read(), which returns bytes; hence the split on a char and the UTF-8 expected value.
        const QString outline = vault.editor().selectedURL();
        QVERIFY(outline.endsWith(u"_细纲.md"_s));
        QCOMPARE(vault.read(app.vault().vaultRelativePath(outline)).split('\n').constFirst(),
                 (u"# "_s + display + u"细纲"_s).toUtf8());
        QVERIFY(app.chapters().targetChapterWorkflowSummary().startsWith(u"目标章："_s + display + u'\n'));
        // 打开/建正文: the draft prompt.
        bar.menuEntries().at(3)->trigger();
        // Going from the outline back to the draft must find the existing file whatever its
        // spelling, 第03章.md or 第三章_灯下.md, and not open another draft for chapter 3.
        QCOMPARE(vault.editor().selectedURL(), draft);
        QVERIFY2(app.shell().promptText().contains(u"任务：为"_s + display + u"写正文初稿"_s),
                 qPrintable(app.shell().promptText().left(120)));
    }

    void hiddenWithoutAChapter()
    {
        VaultFixture vault;
        // The bar sits in a parent because a child becomes visible with its parent unless it hides
        // itself, which is what is tested. The parent owns the bar, and being declared after the
        // vault it is destroyed before the model the bar refers to.
        QWidget column;
        auto *placed = new ChapterActionBar(vault.model(), &column);
        ChapterActionBar &bar = *placed;
        column.show();
        QVERIFY(!bar.isVisible());
        // From here on only the snapshot changes; the bar must show and hide itself without any
        // call to show() or hide().
        vault.chapters().editorChapterWorkflowSnapshot = snapshotFor(ChapterPrimaryIntent::openOutline);
        QVERIFY(bar.isVisible());
        vault.chapters().editorChapterWorkflowSnapshot = ChapterWorkflowSnapshot::unavailable();
        QVERIFY(!bar.isVisible());
    }

    void arrangementAtTheRowsWidth_data()
    {
        QTest::addColumn<double>("available");
        QTest::addColumn<bool>("wide");
        // 200 + 0 + 260 + 90 + 24 and four gaps of 8: 606.
        QTest::newRow("exactly the row") << 606.0 << true;
        // 605.9 would round to 606, so this row fails if the available width is rounded before it
        // is compared.
        QTest::newRow("a fraction short") << 605.9 << false;
        QTest::newRow("plenty") << 1600.0 << true;
    }

    void arrangementAtTheRowsWidth()
    {
        QFETCH(double, available);
        QFETCH(bool, wide);
        // The four widths add up to 574. The row has a fifth element of width 0 that is not passed
        // in but still takes a gap, so four gaps of 8 bring the total to 606.
        const ChapterActionBarLayout::Widths widths{200, 260, 90, 24};
        QCOMPARE(ChapterActionBarLayout::wideWidth(widths), 606);
        QCOMPARE(ChapterActionBarLayout::choose(widths, available) == ChapterActionBarLayout::Arrangement::wide, wide);
    }

    void narrowBarKeepsEveryElement()
    {
        VaultFixture vault;
        QVERIFY(vault.openDocument(u"01_正文卷/第3章_雨夜_正文.md"_s, u"正文"_s));
        vault.chapters().editorChapterWorkflowSnapshot = snapshotFor(ChapterPrimaryIntent::generateDraft);
        ChapterActionBar bar(vault.model());
        // The bar's own fonts decide its needed width here, so the test uses sizes far to either
        // side of the switch and leaves the exact limit to arrangementAtTheRowsWidth.
        bar.resize(2400, 60);
        bar.show();
        QCOMPARE(bar.arrangement(), ChapterActionBarLayout::Arrangement::wide);
        bar.resize(420, 120);
        QCOMPARE(bar.arrangement(), ChapterActionBarLayout::Arrangement::narrow);
        // The arrangement is known right after the resize, but the children get their places when
        // the layout runs, so this check is retried. In the narrow form the menu button sits in a
        // row above the primary button.
        QTRY_VERIFY(bar.menuButton()->geometry().top() < bar.primaryButton()->geometry().top());
        QVERIFY(bar.titleLabel()->isVisible());
        QVERIFY(bar.primaryButton()->isVisible());
        QVERIFY(bar.menuButton()->isVisible());
        for (SymbolTextLabel *chip : bar.chips())
            QVERIFY(chip->isVisible());
        // The menu shows its symbol only, never "章控".
        QCOMPARE(bar.menuButton()->text(), QString());
        QCOMPARE(bar.menuButton()->property("symbol").toString(), u"ellipsis.circle"_s);
        QCOMPARE(bar.menuButton()->iconSize(), QSize(16, 16));
    }

    // However narrow the bar, a chip shows whole characters: its text is
    // shortened at its end, never cut, and the row stays inside the bar.
    void narrowChipsShortenTheirText_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("column at 1000 x 700") << 430;
        QTest::newRow("very narrow") << 300;
        QTest::newRow("wide") << 1400;
    }
    void narrowChipsShortenTheirText()
    {
        QFETCH(int, width);
        VaultFixture vault;
        QVERIFY(vault.openDocument(u"01_正文卷/第3章_雨夜_正文.md"_s, u"正文"_s));
        ChapterWorkflowSnapshot snapshot = snapshotFor(ChapterPrimaryIntent::generateDraft);
        // Longer than the usual state words, so the outline chip has something to shorten at the
        // small widths.
        snapshot.outlineState = u"未完成（还差执行要点）"_s;
        vault.chapters().editorChapterWorkflowSnapshot = snapshot;
        ChapterActionBar bar(vault.model());
        bar.resize(width, 120);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        // Waits for the layout to settle; the chip measurements below are taken once and would be
        // wrong on geometry from before the resize.
        QTRY_VERIFY(bar.primaryButton()->geometry().right() <= bar.width());
        for (SymbolTextLabel *chip : bar.chips()) {
            QLabel *text = chip->textLabel();
            // A chip's own geometry is relative to its parent, which need not be the bar, so its
            // position is mapped to the bar before the edges are compared.
            const QRect onBar(chip->mapTo(&bar, QPoint(0, 0)), chip->size());
            QVERIFY2(onBar.right() <= bar.width(), qPrintable(chip->text()));
            // Measures the shown text with the label's own font. If it were wider than the label's
            // contents, characters would be cut at the edge.
            QVERIFY2(text->fontMetrics().horizontalAdvance(text->text()) <= text->contentsRect().width(),
                     qPrintable(text->text()));
            // Three outcomes are allowed: the full text, no text at all when there is no room, or
            // a shortened text ending in an ellipsis.
            QVERIFY(text->text() == chip->text() || text->text().isEmpty() || text->text().endsWith(u'…'));
        }
    }

    // Fixes the order that other tests depend on when they take entries by position: 1 is the
    // pipeline, 2 to 4 open outline, draft and handoff, 5 makes the next chapter, and the last one
    // finalizes. Changing the order means changing those indexes too.
    void menuEntriesInOrder()
    {
        VaultFixture vault;
        vault.chapters().editorChapterWorkflowSnapshot = snapshotFor(ChapterPrimaryIntent::openOutline);
        ChapterActionBar bar(vault.model());
        QStringList titles;
        QStringList sections;
        for (QAction *action : bar.menu()->actions())
            (action->isSeparator() ? sections : titles).append(action->text());
        // The section headings are separator actions that carry a text, which is how the loop
        // tells them from the entries.
        QCOMPARE(sections, (QStringList{u"交给 AI"_s, u"必要文件"_s, u"确认"_s}));
        QCOMPARE(titles, (QStringList{u"判断当前章下一步"_s, u"运行整章流水线…"_s, u"打开/建细纲"_s, u"打开/建正文"_s,
                                      u"打开交接记录"_s, u"新建下一章三件套"_s, u"确认定稿"_s}));
    }

    // "运行整章流水线…" asks first, then runs the pipeline on the open chapter
    // as the foreground AI task; its answer waits in the proposal diff.
    void theMenuRunsTheWholeChapterPipeline()
    {
        ScriptedProvider h(u"sk-pipeline-menu-0123456789abcdef"_s);
        QVERIFY(h.listen());
        const QString chapter = u"01_正文卷/第3章_雨夜_正文.md"_s;
        QVERIFY(h.vault.openDocument(chapter, u"雨从傍晚开始下。"_s));
        h.vault.chapters().editorChapterWorkflowSnapshot = snapshotFor(ChapterPrimaryIntent::reviewDraft);
        // Three answers for the pipeline's three requests, in the order they are sent: candidate,
        // rewrite, deep review. The `true` holds the first one back until releaseStalled(), so the
        // run can be examined while it is surely still active.
        h.server.enqueue(chatAnswer(u"候选正文"_s, true));
        h.server.enqueue(chatAnswer(u"改写正文"_s));
        h.server.enqueue(chatAnswer(u"## AI 深审\n无硬伤"_s));
        // Prepared before the trigger, because the question is asked and answered inside
        // trigger(); the checks right after it already find the run started.
        h.vault.prompt().answerAlert(u"继续运行"_s);
        ChapterActionBar bar(h.app);
        QAction *pipeline = bar.menuEntries().at(1);
        QCOMPARE(pipeline->text(), u"运行整章流水线…"_s);
        QVERIFY(pipeline->isEnabled());
        pipeline->trigger();

        const ScriptedUserPrompt::Asked &asked = h.vault.prompt().asked().constLast();
        QCOMPARE(asked.title, u"运行整章流水线？"_s);
        QCOMPARE(asked.buttons, (QStringList{u"继续运行"_s, u"取消"_s}));
        AIRunsTopic &runs = h.app.aiRuns();
        QVERIFY(runs.isGenerating());
        QVERIFY(runs.activeAIGenerationTask.has_value());
        QCOMPARE(runs.activeAIOperationName, u"AI 总管"_s);
        // Taken as a copy, so the record stays valid to compare with while the run goes on and the
        // task list changes.
        const NORVELLETaskRecord task = h.app.taskCenter().taskCenter().tasks.constFirst();
        QCOMPARE(task.kind, NORVELLETaskKind::aiDirector);
        // The run must hold an id and it must be this task's; comparing optionals makes an empty
        // one fail here without being dereferenced.
        QCOMPARE(runs.activeAITaskCenterID, std::optional<QString>(task.id));
        QCOMPARE(task.relatedPath, chapter);

        // The first request has to reach the server before its held answer is released. Only after
        // that can the run continue to the other two.
        QTRY_COMPARE_WITH_TIMEOUT(h.sent(), 1, 20000);
        h.server.releaseStalled();
        QTRY_VERIFY_WITH_TIMEOUT(!runs.isGenerating(), 20000);
        QVERIFY(!runs.activeAIGenerationTask.has_value());
        // Exactly three requests: a fourth would mean a repeated or extra step.
        QCOMPARE(h.sent(), 3);
        const AIGenerationReviewStore &review = h.app.aiReview().aiReview();
        QVERIFY(review.isPending());
        QCOMPARE(review.sourceAction, u"AI 总管流水线"_s);
        QCOMPARE(review.targetFilePath, chapter);
        // The chapter on disk still has its first text. The pipeline's result exists only as a
        // pending review until it is accepted.
        QCOMPARE(h.vault.read(chapter), u"雨从傍晚开始下。"_s.toUtf8());
    }

    // "取消" starts nothing.
    void declinedPipelineStartsNothing()
    {
        ScriptedProvider h(u"sk-pipeline-menu-0123456789abcdef"_s);
        QVERIFY(h.listen());
        QVERIFY(h.vault.openDocument(u"01_正文卷/第3章_雨夜_正文.md"_s, u"雨从傍晚开始下。"_s));
        h.vault.chapters().editorChapterWorkflowSnapshot = snapshotFor(ChapterPrimaryIntent::reviewDraft);
        // No server answers are queued, because a declined question must stop everything before a
        // request: no run, no task record, and only the status line tells of it.
        h.vault.prompt().answerAlert(u"取消"_s);
        ChapterActionBar bar(h.app);
        bar.menuEntries().at(1)->trigger();
        QCOMPARE(h.app.shell().statusText(), u"已取消整章流水线"_s);
        QVERIFY(!h.app.aiRuns().isGenerating());
        QVERIFY(h.app.taskCenter().taskCenter().tasks.isEmpty());
        QCOMPARE(h.sent(), 0);
    }

    void askingTheNextStepKeepsTypedInput()
    {
        VaultFixture vault;
        QVERIFY(vault.openDocument(u"01_正文卷/第3章_雨夜_正文.md"_s, u"正文"_s));
        vault.chapters().editorChapterWorkflowSnapshot = snapshotFor(ChapterPrimaryIntent::reviewDraft);
        ChatTopic &chat = vault.model().chat();
        // Scope and panel start from values other than those expected after the click, so the
        // checks show that the step changed them. The mode starts as ask and must not be turned to
        // agent.
        chat.aiSupervisorMode = AISupervisorMode::ask;
        chat.aiChatScope = AIChatScope::none;
        chat.aiChatInput = u"帮我看看第二场的节奏"_s;
        vault.model().shell().rightPanelMode = RightPanelMode::tasks;
        ChapterActionBar bar(vault.model());
        bar.primaryButton()->click();
        // A typed question is the writer's own and is kept; the step supplies its standard
        // question only when the input is blank.
        QCOMPARE(chat.aiChatInput(), u"帮我看看第二场的节奏"_s);
        // The supervisor answers the step as a question, here one on the open file.
        QCOMPARE(chat.aiSupervisorMode(), AISupervisorMode::ask);
        QCOMPARE(chat.aiChatScope(), AIChatScope::currentEditor);
        QCOMPARE(vault.model().shell().rightPanelMode(), RightPanelMode::takeover);
        // No AI configured: the supervisor refuses, nothing is reported as sent.
        QCOMPARE(vault.model().shell().statusText(), u"AI 未就绪，本地功能可继续使用"_s);
    }

    // "问 AI 下一步" asks for a judgement: one chat turn, also when the input
    // still holds the draft request an earlier step left there; never a draft run.
    void askingTheNextStepIsOneChatTurn_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("asked");
        QTest::newRow("empty input") << QString() << u"本章下一步"_s;
        // The wording of this input asks for a draft, which could start a draft run. The step must
        // still send it as plain chat.
        QTest::newRow("the draft step's request left in the input") << u"生成第3章正文候选"_s << u"生成第3章正文候选"_s;
        QTest::newRow("a typed question") << u"帮我看看第二场的节奏"_s << u"帮我看看第二场的节奏"_s;
    }

    void askingTheNextStepIsOneChatTurn()
    {
        QFETCH(QString, input);
        QFETCH(QString, asked);
        ScriptedProvider h(u"sk-next-step-0123456789abcdef"_s);
        QVERIFY(h.listen());
        // Answers any number of requests alike, so an unwanted second request would be served and
        // then show up in the count below, where an empty queue could hide it behind an error.
        h.server.setResponder([](const RecordedHttpRequest &) {
            return ScriptedHttpResponse::json(200, chatCompletionAnswer(u"建议先审校第二场，再定稿交接。"_s));
        });
        QVERIFY(h.vault.openDocument(u"01_正文卷/第3章_雨夜_正文.md"_s, u"雨从傍晚开始下。"_s.repeated(40)));
        h.vault.chapters().editorChapterWorkflowSnapshot = snapshotFor(ChapterPrimaryIntent::reviewDraft);
        ChatTopic &chat = h.app.chat();
        chat.aiChatInput = input;
        ChapterActionBar bar(h.app);
        QCOMPARE(bar.primaryButton()->text(), u"问 AI 下一步"_s);

        bar.primaryButton()->click();
        // The list is tested for emptiness first because constLast() requires an element. The last
        // message is polled for the answer's text, as the question itself also appears in the
        // conversation.
        QTRY_VERIFY_WITH_TIMEOUT(!chat.aiChatMessages().isEmpty() &&
                                     chat.aiChatMessages().constLast().text.contains(u"建议先审校第二场"_s),
                                 20000);
        // The answer may be visible before the run has ended, so the end is awaited before
        // requests are counted.
        QTRY_VERIFY(!h.app.aiRuns().isGenerating());
        QCOMPARE(h.sent(), 1);
        // `baseline` is the position of this test's first request in the server's list. The body
        // must carry the question as well as the chat desk's rules, which mark it as a chat turn.
        const QByteArray body = h.server.requests().at(h.baseline).body;
        QVERIFY(body.contains(asked.toUtf8()));
        QVERIFY(body.contains(QByteArrayLiteral("AI 对话台规则")));
        QVERIFY(!h.app.aiReview().aiReview().isPending());
        QVERIFY(h.app.taskCenter().taskCenter().tasks.isEmpty());
    }

    void askingWithAnEmptyInputPrefillsTheQuestion()
    {
        VaultFixture vault;
        QVERIFY(vault.openDocument(u"01_正文卷/第3章_雨夜_正文.md"_s, u"正文"_s));
        vault.chapters().editorChapterWorkflowSnapshot = snapshotFor(ChapterPrimaryIntent::reviewDraft);
        // Only spaces and a line break: such an input counts as empty and is replaced by the
        // standard question.
        vault.model().chat().aiChatInput = u"  \n"_s;
        ChapterActionBar bar(vault.model());
        bar.menuEntries().first()->trigger();
        QCOMPARE(vault.model().chat().aiChatInput(), u"本章下一步"_s);
        QVERIFY(vault.model().chat().aiChatSupplementalInstructionContext().startsWith(u"只读判断当前章下一步"_s));
    }

    void generatingReplacesTheInput()
    {
        VaultFixture vault;
        QVERIFY(vault.openDocument(u"01_正文卷/第3章_雨夜_正文.md"_s, u"正文"_s));
        vault.chapters().editorChapterWorkflowSnapshot = snapshotFor(ChapterPrimaryIntent::generateDraft);
        // In contrast to asking for the next step, generating is a request of its own and
        // overwrites what was typed.
        vault.model().chat().aiChatInput = u"别的问题"_s;
        ChapterActionBar bar(vault.model());
        bar.primaryButton()->click();
        // The request runs the chapter chain: without an executable outline
        // it turns into the outline step (refused here: no AI configured),
        // and the request the bar handed over stays to be sent again.
        QCOMPARE(vault.model().chat().aiChatInput(), u"生成当前章正文候选"_s);
        QCOMPARE(vault.model().chat().aiChatSupplementalInstructionContext(),
                 u"先检查细纲、交接记录、Story Bible 和本书记忆；只产出待审候选，接受前不要改正文。"_s);
        QCOMPARE(vault.model().chat().aiChatScope(), AIChatScope::currentChapter);
        // The open document is now the outline, which shows that the request was turned into the
        // outline step and did not touch the draft.
        QVERIFY(vault.editor().selectedURL().endsWith(u"_细纲.md"_s));
        QVERIFY(!vault.model().aiRuns().isGenerating());
    }

    // Every file of a chapter shows the bar with "新建下一章三件套", enabled
    // even while a request runs; it makes the next chapter's three files and
    // opens its draft.
    void nextChapterFromEveryChapterFile_data()
    {
        // All five names belong to chapter 3, so each row must lead to the same chapter 4.
        QTest::addColumn<QString>("file");
        QTest::newRow("draft") << u"01_正文卷/第03章_雨夜.md"_s;
        QTest::newRow("outline") << u"01_正文卷/第03章_雨夜_细纲.md"_s;
        QTest::newRow("handoff") << u"01_正文卷/第03章_雨夜_交接记录.md"_s;
        QTest::newRow("candidate") << u"01_正文卷/第03章_雨夜_候选版.md"_s;
        QTest::newRow("untitled draft") << u"01_正文卷/第03章.md"_s;
    }
    void nextChapterFromEveryChapterFile()
    {
        QFETCH(QString, file);
        VaultFixture vault;
        AppModel &app = vault.model();
        QVERIFY(vault.openDocument(file, u"灯下的人没有说话。\n"_s));
        vault.vault().refreshFileTree();
        // Raised before the bar is built and left on: making files needs no AI, so the entry has
        // to work during a run.
        app.aiRuns().isGenerating = true;
        QWidget column;
        auto *bar = new ChapterActionBar(app, &column);
        column.show();
        QVERIFY(bar->isVisible());
        QAction *next = bar->menuEntries().at(5);
        QCOMPARE(next->text(), u"新建下一章三件套"_s);
        bar->menu()->popup(QPoint()); // its entries are refreshed as it opens
        QVERIFY(next->isEnabled());
        bar->menu()->hide();
        next->trigger();
        // Asks for chapter 4's file paths with the new draft as reference, so the outline and
        // handoff are looked for beside it.
        const ChapterWorkflowFiles created = app.chapters().chapterWorkflowFiles(4, vault.editor().selectedURL());
        // The new number is 3 + 1, padded to two digits, and the name has no title even when
        // chapter 3 has one.
        QCOMPARE(vault.editor().selectedURL(), vault.path(u"01_正文卷/第04章.md"_s));
        QVERIFY(QFileInfo::exists(created.outline) && QFileInfo::exists(created.handoff));
        QCOMPARE(app.shell().statusText(), u"下一章已准备：先补细纲"_s);
        QCOMPARE(bar->titleLabel()->text(), u"第4章"_s);
    }

    void outlineStepCreatesAndOpensTheOutline()
    {
        VaultFixture vault;
        QVERIFY(vault.openDocument(u"01_正文卷/第3章_雨夜_正文.md"_s, u"正文"_s));
        vault.chapters().editorChapterWorkflowSnapshot = snapshotFor(ChapterPrimaryIntent::openOutline);
        // Starts in ask mode so that the switch to agent, which the outline step needs, can be
        // seen.
        vault.model().chat().aiSupervisorMode = AISupervisorMode::ask;
        ChapterActionBar bar(vault.model());
        bar.primaryButton()->click();
        QVERIFY(vault.editor().selectedURL().endsWith(u"_细纲.md"_s));
        QVERIFY(QFileInfo::exists(vault.editor().selectedURL()));
        QCOMPARE(vault.model().chat().aiSupervisorMode(), AISupervisorMode::agent);
        // The input is filled with the outline request but nothing is sent; the chapter number in
        // it and in the status comes from the chapter at hand.
        QCOMPARE(vault.model().chat().aiChatInput(), u"补齐第3章细纲"_s);
        QCOMPARE(vault.model().chat().aiChatStatus(),
                 u"第3章细纲已打开；下一步补齐可执行细纲，接受后再生成正文候选。"_s);
        QCOMPARE(vault.model().shell().statusText(), u"章节工作流：细纲已打开，下一步补细纲提案"_s);
        // The bar now describes the outline just opened.
        QVERIFY(bar.isVisible() || !bar.isWindow());
    }

    void handoffEntryOpensTheHandoff()
    {
        VaultFixture vault;
        QVERIFY(vault.openDocument(u"01_正文卷/第3章_雨夜_正文.md"_s, u"正文"_s));
        vault.chapters().editorChapterWorkflowSnapshot = snapshotFor(ChapterPrimaryIntent::finalize);
        ChapterActionBar bar(vault.model());
        // This test wrote only the draft, so the entry has to provide the handoff file as well as
        // open it.
        bar.menuEntries().at(4)->trigger();
        QVERIFY(vault.editor().selectedURL().endsWith(u"_交接记录.md"_s));
        QCOMPARE(vault.model().shell().statusText(), u"已打开第3章交接记录"_s);
    }

    void finalizingFromTheMenuPreparesTheMemoryStep()
    {
        VaultFixture vault;
        QVERIFY(vault.openDocument(u"01_正文卷/第3章_雨夜_正文.md"_s, u"正文写完了。"_s));
        vault.chapters().editorChapterWorkflowSnapshot = snapshotFor(ChapterPrimaryIntent::finalize);
        vault.model().chat().aiChatInput = u"别的问题"_s;
        ChapterActionBar bar(vault.model());
        // The last entry is "确认定稿". It runs without a configured AI, since finalizing is a local
        // change to the handoff file.
        bar.menuEntries().last()->trigger();
        QVERIFY(vault.editor().selectedURL().endsWith(u"第3章_雨夜_交接记录.md"_s));
        // Read back from disk and not from the editor: the weight line must really be saved,
        // because the memory step recognizes a finalized handoff by it.
        QVERIFY(QString::fromUtf8(vault.read(u"01_正文卷/第3章_雨夜_交接记录.md"_s))
                    .contains(u"- 证据权重：1.00（人工定稿）"_s));
        // The next step is offered by the bar; the composer keeps the writer's text.
        QCOMPARE(vault.model().chat().aiChatInput(), u"别的问题"_s);
        QCOMPARE(vault.model().aiProvider().aiStatus(), u"AI 未配置，已保留本地交接记录"_s);
        QCOMPARE(vault.model().shell().statusText(), u"章节工作流：已确认定稿，下一步抽取 Memory Delta"_s);
        // The real snapshot of the handoff now reads as finalized.
        QCOMPARE(vault.chapters().editorChapterWorkflowSnapshot().handoffState, u"已定稿"_s);
    }

    // The rows follow the order of the checks: an open chapter first, then a finalized handoff
    // file, and last a ready AI. A refusal names the first condition that is not met.
    void memoryStepRefusesBeforeFinalizing_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("handoff");
        QTest::addColumn<QString>("aiStatus");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("coolingDown");
        QTest::newRow("no chapter") << QString() << QString() << u"没有打开章节"_s << u"请先打开一个章节"_s << false;
        // Nothing to extract from: said before any wait for the model.
        QTest::newRow("no chapter, cooling down")
            << QString() << QString() << u"没有打开章节"_s << u"请先打开一个章节"_s << true;
        QTest::newRow("handoff is a template") << u"01_正文卷/第3章_雨夜_正文.md"_s << u"# 交接记录\n- 待补"_s
                                               << u"请先确认定稿"_s << u"未定稿，不能抽取本书记忆"_s << false;
        QTest::newRow("no handoff file") << u"01_正文卷/第3章_雨夜_正文.md"_s << QString() << u"请先确认定稿"_s
                                         << u"未定稿，不能抽取本书记忆"_s << false;
        // The handoff passes, so this row gets as far as the AI check and is refused only there.
        QTest::newRow("finalized, no AI")
            << u"01_正文卷/第3章_雨夜_正文.md"_s << u"- 证据权重：1.00（人工定稿）"_s
            << u"AI 未配置：可以继续本地写作，需要 AI 时再配置。"_s << u"AI 未就绪，本地功能可继续使用"_s << false;
    }

    void memoryStepRefusesBeforeFinalizing()
    {
        QFETCH(QString, file);
        QFETCH(QString, handoff);
        QFETCH(QString, aiStatus);
        QFETCH(QString, status);
        QFETCH(bool, coolingDown);
        const QDateTime now = QDateTime::currentDateTime();
        Clock::Override clock(now);
        VaultFixture vault;
        if (coolingDown) {
            // Sets the cooldown for the model as a whole, unlike the per-lane entry in
            // cooldownBlocksOnlyTheMenuEntry. The message about the missing chapter must still
            // win.
            vault.model().aiRuns().aiModelRuntimeState.modify([&](AIModelRuntimeState &state) {
                state.cooldownUntilEpoch = double(now.toMSecsSinceEpoch()) / 1000.0 + 30;
            });
        }
        if (!file.isEmpty())
            QVERIFY(vault.openDocument(file, u"正文"_s));
        if (!handoff.isEmpty())
            vault.writeText(u"01_正文卷/第3章_雨夜_交接记录.md"_s, handoff);
        // Claims a finalized handoff whatever the file says, which keeps the button enabled;
        // click() on a disabled button does nothing. The refusal therefore has to come from the
        // step looking at the chapter and its handoff file again.
        vault.chapters().editorChapterWorkflowSnapshot = snapshotFor(ChapterPrimaryIntent::extractMemory, u"已定稿"_s);
        ChapterActionBar bar(vault.model());
        bar.primaryButton()->click();
        QCOMPARE(vault.model().aiProvider().aiStatus(), aiStatus);
        QCOMPARE(vault.model().shell().statusText(), status);
        // Even a refused step leaves its prompt text in the shell.
        QVERIFY(!vault.model().shell().promptText().isEmpty());
    }

    // Once the chapter's Memory Delta is accepted the bar moves on from
    // "抽取记忆", as the chapter's card does: a chapter written by hand has no
    // Chapter Commit, one drafted by the AI has its commit's memory settled.
    void theBarFollowsTheChaptersMemory_data()
    {
        QTest::addColumn<bool>("commit");
        QTest::addColumn<ChapterMemoryStatusKind>("before");
        QTest::newRow("written by hand") << false << ChapterMemoryStatusKind::handoffFinalized;
        QTest::newRow("an accepted candidate") << true << ChapterMemoryStatusKind::pendingProjection;
    }
    void theBarFollowsTheChaptersMemory()
    {
        // Goes the whole way with derived snapshots: finalize, extract, accept. The bar and the
        // chapter's card are compared before and after, because both must tell the same story.
        QFETCH(bool, commit);
        QFETCH(ChapterMemoryStatusKind, before);
        ScriptedProvider h(u"sk-memory-bar-0123456789abcdef"_s);
        QVERIFY(h.listen());
        const QString base = u"01_正文卷/第03章_雨夜"_s;
        // Eight full lines under the heading give the chapter a worked-out outline. An outline
        // without content would keep the chapter at the outline step, short of the memory step.
        QStringList outline{u"# 第3章《雨夜》细纲"_s, QString(), u"## 场景安排"_s};
        for (int i = 1; i <= 8; ++i)
            outline.append(u"本章功能与核心冲突第%1条：林舟在雨夜截下密信，沈砚追到码头，两人在灯下对峙。"_s.arg(i));
        h.vault.writeText(base + u"_细纲.md"_s, outline.join(u'\n'));
        // The commit names the same draft path as `base` and has its draft projected but handoff
        // and memory still pending. That is why the card is expected to read pendingProjection and
        // not handoffFinalized.
        if (commit) {
            h.vault.writeText(u".norvelle/story_runtime/chapter_commits.json"_s,
                              uR"({"schemaVersion": 1, "commits": [{"id": "c1", "chapterNumber": 3,
                              "status": "已应用", "targetFilePath": "01_正文卷/第03章_雨夜.md",
                              "createdAt": "2026-03-01 09:00", "updatedAt": "2026-03-01 09:00",
                              "projectionStatus": {"draft": "已投影", "handoff": "待投影", "memory": "待投影",
                              "storygraph": "待投影", "aiWorkflow": "已投影", "note": ""}}]})"_s);
        }
        const QString body = u"雨下了一夜。林舟站在码头，看着最后一盏灯熄灭。"_s.repeated(20);
        QVERIFY(h.vault.openDocument(base + u".md"_s, body));
        QWidget column;
        auto *bar = new ChapterActionBar(h.app, &column);
        column.show();
        QVERIFY(confirmChapterFinalization(h.app));
        // Finalizing leaves the handoff as the open document, so the draft is opened again, with
        // the same text, before the bar is read.
        QVERIFY(h.vault.openDocument(base + u".md"_s, body));
        QTRY_COMPARE(bar->primaryButton()->text(), u"抽取记忆"_s);
        // The chapter's card reads the same: its finalization is no memory yet.
        const auto cardStatus = [&h] {
            // Draft, outline and handoff share one card, so exactly one is expected. Any other
            // number gives noDraft, which matches none of the expected values: the comparison
            // fails cleanly, and first() is not called on an empty list.
            const QList<ContainerCard> cards = h.app.chapters().containerCards(h.vault.path(u"01_正文卷"_s));
            return cards.size() == 1 ? h.app.chapters().chapterCardProjectionInputs(cards).status(cards.first()).kind
                                     : ChapterMemoryStatusKind::noDraft;
        };
        QCOMPARE(cardStatus(), before);

        // Queued before the click, so the answer is ready when the request arrives.
        h.server.enqueue(chatAnswer(u"# Memory Delta\n\n- 已确认 canon：林舟在码头等到灯灭。"_s));
        bar->primaryButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(h.app.aiReview().aiReview().isPending(), 20000);
        QCOMPARE(h.app.aiReview().aiReview().sourceAction, u"记忆增量"_s);
        // Acceptance is what settles the memory. Both rows must then end at the same place: the
        // bar offers the next chapter and the card reads projected, with or without a commit.
        QVERIFY(h.app.aiReview().acceptAIReview());
        QTRY_COMPARE(bar->primaryButton()->text(), u"准备下一章"_s);
        QCOMPARE(cardStatus(), ChapterMemoryStatusKind::projected);
    }
};

// Supplies main() with an application object that widgets need. The include after it is required
// because the Q_OBJECT class is defined in this source file and its moc output must be compiled
// together with it.
QTEST_MAIN(TestChapterActionBar)
#include "tst_chapter_action_bar.moc"
