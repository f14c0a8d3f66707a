/*
 * Checks the texts and decisions that tell the user what a chat turn may read, write and cite as
 * evidence. Pure functions are tested first, on the length at which they shorten a line; the rest
 * goes through a ChatTopic inside a fresh VaultFixture. A test puts the vault, the editor
 * selection and the chosen scope in place, then compares the resulting scope or line with an exact
 * string. The effective scope comes from the typed input, the live selection, the picked files and
 * the state of the run, so those inputs have to be set before a line is asked for.
 */
#include <QTest>

#include "ai/chat/ChatBoundaries.h"
#include "ai/chat/ChatTopic.h"
#include "ai/review/AIReviewTopic.h"
#include "ai/review/WriteStatePresentation.h"
#include "ai/runs/AIRunsTopic.h"
#include "app/AppModel.h"
#include "app/TextUnits.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "storygraph/StorygraphTopic.h"
#include "support/VaultFixture.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// Character i is 一 plus i mod 40, so neighbours differ and a cut that is one place off gives
// another string. Each one is a single UTF-16 unit, which lets the expected values use left() and
// right() as character counts.
QString filler(int characters)
{
    QString text;
    for (int i = 0; i < characters; ++i)
        text += QChar(u'一' + (i % 40));
    return text;
}

const QString kChapter = u"01_正文卷/第1章_雨夜.md"_s;
const QString kChapterText = u"# 第1章 雨夜\n\n她走进雨里。\n"_s;

// Finds the first occurrence of the needle in the editor's plain text and stores its offset and
// length as the session's selection. A failed QVERIFY returns from this helper alone, so the
// calling test runs on without a selection, and its own comparisons then run against that state.
void select(VaultFixture &vault, const QString &needle)
{
    const qsizetype at = vault.editor().currentEditorPlainText().indexOf(needle);
    QVERIFY(at >= 0);
    vault.editor().saveEditorSession(int(at), int(needle.size()), 0.0, true);
}

// Builds a review with one default variant, a target and a base hash, which is enough for the
// status line to treat it as pending. The source action is the same for every target, so a
// difference in the label between two reviews comes from the path.
AIGenerationReviewStore pendingReview(const QString &target)
{
    AIGenerationReviewStore review;
    review.sourceAction = u"章节正文生成"_s;
    review.variants = {AIGeneratedVariant{}};
    review.targetFilePath = target;
    review.baseDocumentHash = u"0123456789abcdef"_s;
    return review;
}

// An outline with a stated function, a task and ten scene lines. The write line accepts it as
// executable, in contrast to the nearly empty outline of the thin row.
QString executableOutline()
{
    QString text = u"# 第12章细纲\n\n本章功能：推进调查。\n章节任务：找到船票。\n"_s;
    for (int i = 0; i < 10; ++i)
        text += u"- 场景"_s + QString::number(i) + u"：主角在渡口追问船夫，发现冲突的线索，局势逐步升级。\n"_s;
    return text;
}

// Running::yes is set up through the isGenerating flag, Running::finished through a status text
// that starts with 完成 while the flag is left alone.
enum class Live { none, selection };
enum class Running { no, yes, finished };

} // namespace

// Lets the two enums travel through QVariant as test columns. The macro specializes a Qt template,
// so it has to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(Live)
Q_DECLARE_METATYPE(Running)

class TestChatBoundaries : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void chatOnly_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("chatOnly");
        // A phrase that refuses reading wins even when the input names a target, as in the next
        // row. An answer-only phrase is weaker: it counts only as long as no chapter or file is
        // named, so 只回答这章的问题 gives false and 直接回答：什么是伏笔？ gives true.
        QTest::newRow("English phrase in capitals") << u"DON'T READ anything, just chat"_s << true;
        QTest::newRow("no-context phrase beats a target word") << u"不读正文，说说这章"_s << true;
        QTest::newRow("answer-only naming this chapter") << u"只回答这章的问题"_s << false;
        QTest::newRow("answer-only naming a file") << u"仅回答 file 里的"_s << false;
        QTest::newRow("direct answer without a target") << u"直接回答：什么是伏笔？"_s << true;
        QTest::newRow("a plain question") << u"这段怎么改"_s << false;
        QTest::newRow("blank") << u"  \n"_s << false;
    }

    void chatOnly()
    {
        QFETCH(QString, input);
        QFETCH(bool, chatOnly);
        QCOMPARE(asksForChatOnlyAnswer(input), chatOnly);
    }

    void compaction_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("compacted");
        const QString twenty = filler(20);
        // The outer blanks go first, then the label, then the blanks around the body, leaving the
        // 20 characters alone.
        QTest::newRow("20 after the label") << u"  读取："_s + twenty + u" "_s << twenty;
        QTest::newRow("56 stays") << u"读取："_s + filler(56) << filler(56);
        // The limit is 56 characters, and a longer body keeps its last 54 behind three dots. At 57
        // the first three characters go and the result is again 57 long; at 80 the first 26 go.
        QTest::newRow("57 is cut") << u"读取："_s + filler(57) << u"..."_s + filler(57).right(54);
        QTest::newRow("80 is cut") << u"读取："_s + filler(80) << u"..."_s + filler(80).right(54);
        // Only the label passed to the function is removed; the test passes 读取：, so a line that
        // starts with 写入： keeps its own.
        QTest::newRow("other label kept") << u"写入："_s + filler(10) << u"写入："_s + filler(10);
        // The family emoji is one visible character but eight UTF-16 units. With 一二三 before it and
        // 53 characters after it the body counts 57, and the last 54 begin with the emoji.
        // Counting units would start the tail at the emoji's last unit and leave half a surrogate
        // pair.
        const QString emoji = u"👩‍👩‍👧"_s + filler(53);
        QTest::newRow("emoji at the cut stays whole") << u"读取：一二三"_s + emoji << u"..."_s + emoji;
    }

    void compaction()
    {
        QFETCH(QString, line);
        QFETCH(QString, compacted);
        QCOMPARE(compactBoundaryLine(line, u"读取："), compacted);
    }

    void shortenedLabels_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("shown");
        // Same scheme as the boundary lines with other numbers: up to 42 characters stay whole,
        // and a longer label keeps its last 40 behind the dots.
        QTest::newRow("42 whole") << filler(42) << filler(42);
        QTest::newRow("43 cut") << filler(43) << u"..."_s + filler(43).right(40);
        // The flag is one character made of two code points, four UTF-16 units. 3 + 1 + 39 makes
        // 43 characters, so the last 40 are the flag and the 39 after it.
        QTest::newRow("emoji at the cut") << filler(3) + u"🇨🇳"_s + filler(39) << u"..."_s + u"🇨🇳"_s + filler(39);
    }

    void shortenedLabels()
    {
        QFETCH(QString, label);
        QFETCH(QString, shown);
        QCOMPARE(shortenedBoundaryLabel(label), shown);
    }

    // The scope the next turn uses, over input, chosen scope, live
    // selection, picked files and a turn running or just ended.
    void effectiveScope_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<AIChatScope>("chosen");
        QTest::addColumn<Live>("live");
        QTest::addColumn<bool>("picked");
        QTest::addColumn<Running>("running");
        QTest::addColumn<AIChatScope>("effective");
        using S = AIChatScope;
        // A chat-only phrase beats everything else: the chosen chapter, the live selection and the
        // picked file are all present here and the scope is still none.
        QTest::newRow("chat-only input") << u"不读正文，聊聊"_s << S::currentChapter << Live::selection << true
                                         << Running::no << S::none;
        QTest::newRow("picked files chosen")
            << u"看看这些"_s << S::selectedItems << Live::none << true << Running::no << S::selectedItems;
        // Past the chosen scope the supervisor's inference decides: a plain
        // question with a chapter open reads the open file unless it names
        // the chapter; an edit word with no selection reads the open file.
        QTest::newRow("files chosen, none picked: the supervisor")
            << u"看看这些"_s << S::selectedItems << Live::none << false << Running::no << S::currentEditor;
        QTest::newRow("selection chosen and live")
            << u"这段怎么改"_s << S::currentSelection << Live::selection << false << Running::no << S::currentSelection;
        QTest::newRow("selection chosen, none live: the supervisor")
            << u"这段怎么改"_s << S::currentSelection << Live::none << false << Running::no << S::currentEditor;
        // A chosen editor scope gives way to a live selection when the input is a question that
        // names no other target. The next row differs only in naming 本章, and that moves the scope
        // to the chapter.
        QTest::newRow("typed, chosen editor, a question about the selection")
            << u"这里呢"_s << S::currentEditor << Live::selection << false << Running::no << S::currentSelection;
        QTest::newRow("typed, chosen editor, the chapter named")
            << u"本章呢"_s << S::currentEditor << Live::selection << false << Running::no << S::currentChapter;
        // With nothing typed, a running turn shows the scope it was sent with, ahead of the live
        // selection and the picked file that this row also sets.
        QTest::newRow("empty while running: the sent scope")
            << QString() << S::none << Live::selection << true << Running::yes << S::projectSettings;
        QTest::newRow("empty right after: the sent scope")
            << QString() << S::none << Live::none << false << Running::finished << S::projectSettings;
        // The picked files hold against a live selection because the chosen scope asks for them.
        // In the last row a file is picked too, but the chosen scope is the editor, so the pick
        // has no effect.
        QTest::newRow("empty, picked files")
            << QString() << S::selectedItems << Live::selection << true << Running::no << S::selectedItems;
        QTest::newRow("empty, a live selection wins")
            << QString() << S::none << Live::selection << false << Running::no << S::currentSelection;
        QTest::newRow("empty, the chosen scope")
            << QString() << S::currentEditor << Live::none << true << Running::no << S::currentEditor;
    }

    void effectiveScope()
    {
        QFETCH(QString, input);
        QFETCH(AIChatScope, chosen);
        QFETCH(Live, live);
        QFETCH(bool, picked);
        QFETCH(Running, running);
        QFETCH(AIChatScope, effective);
        VaultFixture vault;
        QVERIFY(vault.openDocument(kChapter, kChapterText));
        QVERIFY(vault.chapters().currentChapterContext());
        ChatTopic &chat = vault.model().chat();
        if (live == Live::selection)
            select(vault, u"她走进雨里"_s);
        if (picked)
            chat.aiChatSelectedURLs = QStringList{vault.path(u"资料/a.md"_s)};
        // Set in every row, also where no turn ran. No row chooses projectSettings itself, so that
        // result can come only from the sent scope, and an idle row that used it would fail.
        chat.lastAIChatSubmittedScope = AIChatScope::projectSettings;
        if (running == Running::yes)
            vault.model().aiRuns().isGenerating = true;
        if (running == Running::finished)
            chat.aiChatStatus = u"完成 · 大纲与设定"_s;
        chat.aiChatScope = chosen;
        chat.aiChatInput = input;
        QCOMPARE(chat.effectiveAIChatScope(), effective);
        // Having a selection is not enough for it to count as attached; the effective scope must
        // be the selection as well. The chat-only row and the running row both have a live
        // selection and expect false.
        QCOMPARE(chat.isAIChatSelectionAttached(),
                 live == Live::selection && effective == AIChatScope::currentSelection);
    }

    void readLines_data()
    {
        QTest::addColumn<AIChatScope>("scope");
        QTest::addColumn<bool>("withChapter");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("line");
        using S = AIChatScope;
        // Most rows leave the input empty because typed text can change the scope. The row without
        // picked files shows why: 看看这些 with the same chosen scope would resolve to the editor, as
        // the effectiveScope rows expect, and the line would describe that instead.
        QTest::newRow("none") << S::none << true << QString() << u"读取：只聊天，不读正文"_s;
        QTest::newRow("editor") << S::currentEditor << true << QString()
                                << u"读取：当前编辑区 + 自动上下文 · 01_正文卷/第1章_雨夜.md"_s;
        QTest::newRow("editor, nothing open") << S::currentEditor << false << QString() << u"读取：当前编辑区未打开"_s;
        QTest::newRow("chapter bound") << S::currentChapter << true << QString()
                                       << u"读取：当前章三件套 + 自动上下文 · 第1章 · 雨夜"_s;
        // The number in the input is enough to name the chapter, so the line is complete although
        // no document is open. The next row has neither a number nor a document and reports the
        // chapter as unbound.
        QTest::newRow("chapter named in the input")
            << S::currentChapter << false << u"写第12章"_s << u"读取：第12章三件套 + 自动上下文"_s;
        QTest::newRow("chapter unbound") << S::currentChapter << false << QString() << u"读取：当前章未绑定"_s;
        QTest::newRow("settings") << S::projectSettings << false << QString()
                                  << u"读取：主纲 / 设定 / 当前章摘要 + 自动上下文"_s;
        QTest::newRow("files none picked") << S::selectedItems << false << QString() << u"读取：手动上下文未选择"_s;
        QTest::newRow("selection not ready") << S::currentSelection << false << QString() << u"读取：当前选区未就绪"_s;
    }

    void readLines()
    {
        QFETCH(AIChatScope, scope);
        QFETCH(bool, withChapter);
        QFETCH(QString, input);
        QFETCH(QString, line);
        VaultFixture vault;
        if (withChapter)
            QVERIFY(vault.openDocument(kChapter, kChapterText));
        ChatTopic &chat = vault.model().chat();
        chat.aiChatScope = scope;
        chat.aiChatInput = input;
        if (scope == AIChatScope::currentSelection) {
            // An empty input keeps the chosen scope: no selection to show.
            QCOMPARE(chat.effectiveAIChatScope(), AIChatScope::currentSelection);
        }
        QCOMPARE(chat.aiChatReadScopeLine(), line);
    }

    void selectionLines()
    {
        VaultFixture vault;
        QVERIFY(vault.openDocument(kChapter, kChapterText));
        select(vault, u"她走进雨里"_s);
        ChatTopic &chat = vault.model().chat();
        chat.aiChatScope = AIChatScope::currentSelection;
        QCOMPARE(chat.aiChatReadScopeLine(), u"读取：01_正文卷/第1章_雨夜.md:L3 · 选区 5 字"_s);
        QCOMPARE(chat.aiChatWriteScopeLine(), u"写入：需点击进提案差异，只能替换选区 · 01_正文卷/第1章_雨夜.md:L3"_s);
        QCOMPARE(chat.aiChatEvidenceLine(), u"证据：仅使用本轮显式授权内容"_s);
        // Without the live selection (and no turn sent with one) nothing can be replaced.
        vault.editor().saveEditorSession(0, 0, 0.0, true);
        QCOMPARE(chat.aiChatWriteScopeLine(), u"写入：无选区目标，只能放入提示词"_s);
    }

    void writeLines_data()
    {
        QTest::addColumn<AIChatScope>("scope");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QByteArray>("outline"); // of chapter 12; empty: none
        QTest::addColumn<bool>("open");
        QTest::addColumn<QString>("line");
        using S = AIChatScope;
        // The question about the next chapter is answered as read-only before the scope is looked
        // at. The chosen scope here is a selection that does not exist, which would otherwise give
        // the line about a missing selection target.
        QTest::newRow("read-only next step before any scope")
            << S::currentSelection << u"下一章写什么"_s << QByteArray() << true
            << u"写入：只读下一步判断，不生成正文候选，不改正文、设定、Memory 或章节顺序"_s;
        QTest::newRow("chat only") << S::currentChapter << u"不读正文，聊聊"_s << QByteArray() << true
                                   << u"写入：只读回答，不改正文、设定、Memory 或章节顺序"_s;
        // An outline that exists but holds almost nothing sends the write to the outline first. A
        // chapter without any outline, three rows further down, goes straight to the draft.
        QTest::newRow("named chapter, thin outline")
            << S::currentChapter << u"写第12章"_s << QByteArray("# 第12章细纲\n\n- 表面动作：\n") << true
            << u"写入：需点击进提案差异，先补齐第12章细纲 · %outline"_s;
        // The rest of the file is the same text that passes as executable in the next row. The two
        // bytes in front make it invalid UTF-8, since 0xB5 cannot start a sequence, and that alone
        // turns the target back to the outline.
        QTest::newRow("named chapter, GBK outline is not executable")
            << S::currentChapter << u"写第12章"_s << executableOutline().toUtf8().prepend("\xb5\xda") << true
            << u"写入：需点击进提案差异，先补齐第12章细纲 · %outline"_s;
        QTest::newRow("named chapter, executable outline")
            << S::currentChapter << u"写第12章"_s << executableOutline().toUtf8() << true
            << u"写入：需点击进提案差异，只能作用第12章正文候选 · %draft"_s;
        QTest::newRow("named chapter, no outline") << S::currentChapter << u"写第12章"_s << QByteArray() << true
                                                   << u"写入：需点击进提案差异，只能作用第12章正文候选 · %draft"_s;
        QTest::newRow("chapter without a number: the open file")
            << S::currentChapter << u"写得怎么样"_s << QByteArray() << true
            << u"写入：需点击进提案差异，只能作用当前文件 · 01_正文卷/第1章_雨夜.md"_s;
        QTest::newRow("nothing open") << S::projectSettings << QString() << QByteArray() << false
                                      << u"写入：未打开文件，只能放入提示词"_s;
        QTest::newRow("selection scope, no target")
            << S::currentSelection << QString() << QByteArray() << false << u"写入：无选区目标，只能放入提示词"_s;
    }

    void writeLines()
    {
        QFETCH(AIChatScope, scope);
        QFETCH(QString, input);
        QFETCH(QByteArray, outline);
        QFETCH(bool, open);
        QFETCH(QString, line);
        VaultFixture vault;
        vault.write(u"01_正文卷/第11章.md"_s, "第11章正文");
        if (open)
            QVERIFY(vault.openDocument(kChapter, kChapterText));
        // The lookup takes the open file as an argument, so it has to follow openDocument. The
        // same result gives the place where the outline is written and the paths expected below,
        // which keeps the test independent of the folder names chosen for chapter 12.
        const ChapterWorkflowFiles files = vault.chapters().chapterWorkflowFiles(12, vault.editor().selectedURL());
        if (!outline.isEmpty())
            writeTestFile(files.outline, outline);
        ChatTopic &chat = vault.model().chat();
        chat.aiChatScope = scope;
        chat.aiChatInput = input;
        // A row can't know the paths while the table is built, so it holds %outline or %draft and
        // the test fills them in. Rows without a marker pass through both replacements unchanged.
        QString expected = line;
        expected.replace(u"%outline"_s, vault.vault().vaultRelativePath(files.outline));
        expected.replace(u"%draft"_s, vault.vault().vaultRelativePath(files.draft));
        QCOMPARE(chat.aiChatWriteScopeLine(), expected);
    }

    void boundaryAndInspectorLines()
    {
        VaultFixture vault;
        QVERIFY(vault.openDocument(kChapter, kChapterText));
        ChatTopic &chat = vault.model().chat();
        chat.aiChatScope = AIChatScope::currentEditor;
        // The read and write lines are joined without their labels, so the path of the open file
        // appears twice: once as what is read, once as what may be changed. The later steps build
        // on this same state, and their order matters.
        QCOMPARE(chat.aiBoundaryStatusLine(),
                 u"AI 边界：当前编辑区 + 自动上下文 · 01_正文卷/第1章_雨夜.md · 需点击进提案差异，只能作用当前文件 · "
                 u"01_正文卷/第1章_雨夜.md"_s);
        QCOMPARE(
            chat.aiInspectorLine(),
            u"AI Inspector：读取：当前编辑区 + 自动上下文 · 01_正文卷/第1章_雨夜.md；证据：发送后召回 Story Bible / "
            u"Memory / 资料摘要；写入：需点击进提案差异，只能作用当前文件 · 01_正文卷/第1章_雨夜.md。Story "
            u"Bible、正文、交接和已确认本书记忆可作为 canon 依据；资料库、MarkItDown、OCR 和网页摘要只作 research "
            u"evidence，写入仍需提案差异或 Delta 确认。"_s);
        // Once the automatic context has a status, that text takes the place of the general
        // sentence about recall in the evidence line.
        chat.aiAutoContextStatus = u"已授权 3 项"_s;
        QCOMPARE(chat.aiChatEvidenceLine(), u"证据：已授权 3 项"_s);

        // A pending review with a long target: its last 46 characters.
        const QString target = u"01_正文卷/"_s + filler(40) + u".md"_s;
        vault.model().aiReview().aiReview = pendingReview(target);
        const QString targetLine = vault.model().aiReview().pendingAIReviewTargetLine();
        // Makes sure the target line is really long enough to be cut; otherwise the comparison
        // below would say nothing about shortening. The path alone has 7 + 40 + 3 = 50 characters.
        QVERIFY(TextUnits::graphemeCount(targetLine) > 48);
        QCOMPARE(chat.aiBoundaryStatusLine(),
                 u"AI 边界：当前编辑区 + 自动上下文 · 01_正文卷/第1章_雨夜.md · 待审提案 · ..."_s +
                     TextUnits::graphemeSuffix(targetLine, 46));
        vault.model().aiReview().aiReview = pendingReview(u"01_正文卷/第2章_细纲.md"_s);
        QVERIFY(chat.aiBoundaryStatusLine().contains(u" · 章节细纲待审 · "_s));
        // Drops the review so that the next checks see the Storygraph proposal by itself.
        vault.model().aiReview().aiReview = AIGenerationReviewStore{};

        StorygraphDeltaProposalStore delta;
        // A proposal marked as pending but without operations leaves the line alone; adding a
        // single default operation makes the notice appear.
        delta.status = StorygraphDeltaProposalStatus::pendingReview;
        vault.model().storygraph().storygraphDeltaProposal = delta;
        QVERIFY(!chat.aiBoundaryStatusLine().contains(u"Storygraph"_s));
        delta.operations = {StorygraphDeltaOperation{}};
        vault.model().storygraph().storygraphDeltaProposal = delta;
        QVERIFY(chat.aiBoundaryStatusLine().endsWith(u" · Storygraph Delta 待审，不改正文、Story Bible 或 Memory"_s));

        // The proposal is still pending at this point, yet the line now ends with the runtime
        // status: a running generation takes the last place.
        vault.model().aiRuns().isGenerating = true;
        QVERIFY(chat.aiBoundaryStatusLine().endsWith(u" · "_s + vault.model().aiRuns().aiRuntimeStatusLine()));

        chat.aiChatInput = u"不读正文，聊聊"_s;
        QVERIFY(chat.aiInspectorLine().endsWith(u"。自动上下文未启用；AI 只能使用当前选区、手动文件或纯聊天内容。"_s));
    }

    void contextSummaries()
    {
        VaultFixture vault;
        ChatTopic &chat = vault.model().chat();
        // The same scope is asked twice, before and after a chapter is opened, so the change in
        // the text comes from the document alone.
        chat.aiChatScope = AIChatScope::currentChapter;
        QCOMPARE(chat.aiChatContextSummary(), u"当前没有章节上下文"_s);
        QVERIFY(vault.openDocument(kChapter, kChapterText));
        QCOMPARE(chat.aiChatContextSummary(), u"读取：第1章 · 雨夜 的关联文件 + 自动上下文"_s);
        chat.aiChatScope = AIChatScope::currentEditor;
        QCOMPARE(chat.aiChatContextSummary(), u"读取：01_正文卷/第1章_雨夜.md + 自动上下文"_s);
        chat.aiChatScope = AIChatScope::selectedItems;
        QCOMPARE(chat.aiChatContextSummary(), u"尚未选择文件或文件夹"_s);
        // The list and its status text are set separately. The summary repeats the status as it
        // stands, while the read line reports the two files in its own wording.
        chat.aiChatSelectedURLs = QStringList{vault.path(u"a.md"_s), vault.path(u"b.md"_s)};
        chat.aiChatSelectedContextStatus = u"已选 2 项"_s;
        QCOMPARE(chat.aiChatContextSummary(), u"已选 2 项"_s);
        QCOMPARE(chat.aiChatReadScopeLine(), u"读取：手动授权 2 项"_s);
    }
};

// Runs the class with a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in this source file and must be known before it.
QTEST_GUILESS_MAIN(TestChatBoundaries)
#include "tst_chat_boundaries.moc"
