/*
 * Feeds request texts and window facts to the supervisor's local rules and compares the verdict,
 * scope or yes/no answer that comes back. Most checks are tables: a slot ending in _data declares
 * typed columns and fills rows, and the slot of the same name runs once per row and fetches the
 * columns by name. Small builders turn a comma list into facts, a mode, scope and action into a
 * router verdict, and a number into a body of that length, which keeps the rows short. No window,
 * vault or model is involved, and no row depends on another. The strings, confidences and counts
 * are compared literally, so rewording a reason or a source label in the rules shows up here.
 */
#include <QTest>

#include "ai/supervisor/RouteActions.h"
#include "ai/supervisor/RoutingKeywordRules.h"
#include "ai/supervisor/SupervisorLocalChecks.h"
#include "app/TextUnits.h"
#include "editor/EditorRecords.h"

using namespace Qt::StringLiterals;

// QtTest keeps table cells as QVariant, so these types must be known to the meta-type system
// before addColumn and QFETCH can use them. The macro has to stand at global scope, outside the
// unnamed namespace below.
Q_DECLARE_METATYPE(AISupervisorRouteAction)
Q_DECLARE_METATYPE(AISupervisorMode)
Q_DECLARE_METATYPE(AIChatScope)
Q_DECLARE_METATYPE(AISupervisorRouteDecision)

namespace {

// The window's facts named in a row: "chapter" (a bound chapter), "file" (an
// open file), "selection", "items" (chosen files with the picked-files scope
// published), "container" (a selected container inside a manuscript root).
RoutingFacts factsOf(const QString &names)
{
    // Names are compared whole and are not trimmed: "chapter,file" sets two facts, while a blank
    // after the comma would make " file", which matches nothing. An empty string gives an empty
    // list and sets no fact, which is the window with nothing open.
    const QStringList list = names.split(u',', Qt::SkipEmptyParts);
    RoutingFacts facts;
    facts.hasCurrentChapter = list.contains(u"chapter"_s);
    facts.hasOpenFile = list.contains(u"file"_s);
    facts.hasEditorSelection = list.contains(u"selection"_s);
    facts.hasChosenFiles = list.contains(u"items"_s);
    // Chosen files take two facts that belong together, the flag and the published scope. Without
    // "items" the scope keeps the default of RoutingFacts.
    if (facts.hasChosenFiles)
        facts.publishedScope = AIChatScope::selectedItems;
    facts.selectedContainerInManuscriptRoot = list.contains(u"container"_s);
    return facts;
}

// The fixed confidence, reason and source are the baseline of the safety table: a layer that
// amends a verdict appends to "模型判断" and often to "AI 判定", and the expected rows spell out the
// result. Changing a literal here breaks those rows.
AISupervisorRouteDecision routerVerdict(AISupervisorMode mode, AIChatScope scope, AISupervisorRouteAction action)
{
    return AISupervisorRouteDecision{mode, scope, action, 0.6, u"模型判断"_s, u"AI 判定"_s};
}

// A body of `count` non-blank characters, line breaks and blanks between them,
// starting with `marker` when given.
QString bodyOf(int count, const QString &marker)
{
    // The marker counts towards the total. bodyOf(121, "正文从这里开始。") starts with 8 characters and
    // adds 113 more; a marker longer than the count is returned as it is.
    QString body = marker;
    // Each pass adds exactly one non-blank character, so the loop stops on the count itself. At 39
    // characters the remainder is 39 and the 40th brings a paragraph break with it, as do the 80th
    // and the 120th.
    while (TextUnits::nonWhitespaceCharacterCount(body) < count)
        body += TextUnits::nonWhitespaceCharacterCount(body) % 40 == 39 ? u"雨\n\n"_s : u"雨 "_s;
    return body;
}

} // namespace

// The supervisor's local rules over a request and the window's facts: the
// local verdict, the inferred scope, the safety layers and the placeholder test.
class TestRoutingKeywordRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The confidence is part of the expectation because it tells apart rules that end in the same
    // action: a chat at 0.72 comes from an ask-only phrase, a chat at 0.45 from the last resort.
    // When a request holds the words of several rules, the row pins which one wins.
    void theLocalVerdictFollowsTheFirstRuleThatFires_data()
    {
        using A = AISupervisorRouteAction;
        using M = AISupervisorMode;
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("facts");
        QTest::addColumn<AISupervisorRouteAction>("action");
        QTest::addColumn<double>("confidence");
        QTest::addColumn<AISupervisorMode>("mode");

        // Export and readiness.
        QTest::newRow("export: whole book, verb, format") << u"全书 导出 docx"_s << QString() << A::exportManuscript
                                                          << 0.86 << M::agent;
        QTest::newRow("readiness, not export: no format, no whole-book word")
            << u"导出前 缺什么"_s << QString() << A::inspectManuscriptReadiness << 0.84 << M::agent;
        // 全书 and 导出 are both present, as in the export row, but 缺什么 turns the request into a
        // question about what is missing.
        QTest::newRow("readiness: a question word stops the export")
            << u"全书导出前缺什么"_s << QString() << A::inspectManuscriptReadiness << 0.84 << M::agent;
        QTest::newRow("生成 pdf without a chapter is an export")
            << u"生成 pdf"_s << QString() << A::exportManuscript << 0.86 << M::agent;
        // Same request as the row before; only the bound chapter differs, and it moves the verdict
        // from a manuscript export at 0.86 to chapter supervision at 0.82.
        QTest::newRow("生成 pdf with a bound chapter is chapter work")
            << u"生成 pdf"_s << u"chapter"_s << A::superviseChapter << 0.82 << M::agent;
        // The bare verb names neither a format nor the whole book, so the request drops to the
        // 0.45 fallback.
        QTest::newRow("请导出 alone is no export") << u"请导出"_s << QString() << A::chat << 0.45 << M::ask;
        QTest::newRow("upper-case format") << u"把全书导出为 DOCX"_s << QString() << A::exportManuscript << 0.86
                                           << M::agent;
        // Asking only, and the reviewed candidate that only looks like it.
        QTest::newRow("reviewed candidate with a target")
            << u"接受前不要改正文，先生成正文候选"_s << u"chapter"_s << A::generateChapterDraft << 0.82 << M::agent;
        // The request contains 生成 and a chapter is bound, yet the negated phrase decides before
        // the chapter rules are reached.
        QTest::newRow("先别生成") << u"先别生成，说说第二场"_s << u"chapter,file"_s << A::chat << 0.72 << M::ask;
        QTest::newRow("该不该改 despite the edit word") << u"这段该不该改"_s << u"file"_s << A::chat << 0.72 << M::ask;
        QTest::newRow("Director in any letter case") << u"不要启动Director，先看看"_s << QString() << A::chat << 0.72
                                                     << M::ask;
        // Blanks inside a phrase are significant: with two of them before "director" the ask-only
        // phrase is not found, and the verdict is the 0.45 fallback where the row above gets 0.72.
        QTest::newRow("an extra blank matches no phrase")
            << u"不要启动  director"_s << QString() << A::chat << 0.45 << M::ask;
        // The next step.
        QTest::newRow("下一步 without this chapter: the queue")
            << u"下一步写什么"_s << u"chapter"_s << A::planProject << 0.84 << M::plan;
        // 本章 is what makes the chapter count. The row above has a chapter bound too but does not
        // say 本章, so it goes to the plan at 0.84; here the same fact yields a read-only chat at
        // 0.86.
        QTest::newRow("本章下一步 with a chapter: a read-only answer")
            << u"本章下一步"_s << u"chapter"_s << A::chat << 0.86 << M::ask;
        QTest::newRow("本章下一步 without a chapter: the plan")
            << u"本章下一步"_s << QString() << A::planProject << 0.86 << M::plan;
        // Storygraph.
        QTest::newRow("更新 图谱") << u"更新 图谱"_s << QString() << A::updateStorygraph << 0.78 << M::agent;
        // The topic word 图谱 alone does not start an update; it takes a verb such as 更新, as in the
        // row above.
        QTest::newRow("检查 图谱 is read-only") << u"检查 图谱"_s << QString() << A::chat << 0.45 << M::ask;
        // Chapter work.
        QTest::newRow("细纲 of chapter 3") << u"第3章细纲"_s << QString() << A::openChapterOutline << 0.82
                                           << M::agent;
        QTest::newRow("writing chapter 3") << u"写第3章"_s << QString() << A::generateChapterDraft << 0.82
                                           << M::agent;
        QTest::newRow("continuing at the end of the open chapter")
            << u"继续写本章末尾"_s << u"chapter,file"_s << A::editCurrentFile << 0.82 << M::agent;
        // The continuation words are still there, but 重写本章 asks for the whole chapter, so the
        // narrow edit of the current file gives way to superviseChapter. Mode and confidence are
        // equal in both rows, and only the action shows the difference.
        QTest::newRow("with 重写本章 it is no continuation")
            << u"继续写本章末尾，重写本章"_s << u"chapter,file"_s << A::superviseChapter << 0.82 << M::agent;
        QTest::newRow("the finalization's memory prefill")
            << u"抽取当前章记忆"_s << u"chapter,file"_s << A::extractChapterMemory << 0.82 << M::agent;
        QTest::newRow("新建下一章") << u"新建下一章"_s << u"chapter,file"_s << A::prepareNextChapter << 0.82
                                    << M::agent;
        QTest::newRow("准备下一章") << u"准备下一章"_s << u"chapter,file"_s << A::prepareNextChapter << 0.82
                                    << M::agent;
        // Neither a bound chapter nor an open file is given here; the container fact is enough for
        // 本章 to have something to refer to.
        QTest::newRow("a container in the manuscript is a target")
            << u"生成本章正文"_s << u"container"_s << A::generateChapterDraft << 0.82 << M::agent;
        // A chapter number alone is no chapter request: the later director
        // must not take this sentence for a queue to draft.
        QTest::newRow("我写到第3章就卡住了") << u"我写到第3章就卡住了"_s << QString() << A::chat << 0.45 << M::ask;
        // The last resort in each mode.
        QTest::newRow("fallback, ask") << u"今天天气不错"_s << QString() << A::chat << 0.45 << M::ask;
        QTest::newRow("fallback, edit without a selection")
            << u"帮我润色"_s << u"file"_s << A::editCurrentFile << 0.45 << M::edit;
        // Same request as the row before. The selection fact changes only the action, from
        // editCurrentFile to editSelection, and leaves mode and confidence alone.
        QTest::newRow("fallback, edit with a selection")
            << u"帮我润色"_s << u"file,selection"_s << A::editSelection << 0.45 << M::edit;
        // 定稿 by itself selects the agent mode but not finalizeChapter: the fallback answers with
        // supervision of the chapter at 0.45.
        QTest::newRow("fallback, agent") << u"定稿"_s << u"chapter,file"_s << A::superviseChapter << 0.45 << M::agent;
        QTest::newRow("fallback, plan") << u"帮我排期"_s << QString() << A::planProject << 0.45 << M::plan;
    }

    void theLocalVerdictFollowsTheFirstRuleThatFires()
    {
        // QFETCH looks a column up by the variable's name and checks its type, so a renamed column
        // must be renamed here too.
        QFETCH(QString, request);
        QFETCH(QString, facts);
        QFETCH(AISupervisorRouteAction, action);
        QFETCH(double, confidence);
        QFETCH(AISupervisorMode, mode);
        const AISupervisorRouteDecision verdict = localRoutePreJudgment(SupervisorText::of(request), factsOf(facts));
        QCOMPARE(verdict.action, action);
        // QCOMPARE compares doubles with a tiny relative tolerance, which leaves neighbouring
        // values such as 0.82 and 0.84 clearly apart.
        QCOMPARE(verdict.confidence, confidence);
        QCOMPARE(verdict.mode, mode);
        // One source label stands for every local verdict in this table. The reason only has to be
        // present here; the first row of the safety table pins one full wording.
        QCOMPARE(verdict.source, u"本地兜底"_s);
        QVERIFY(!verdict.reason.isEmpty());
    }

    void theScopeFollowsWhatTheRequestIsAbout_data()
    {
        using S = AIChatScope;
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("facts");
        QTest::addColumn<AIChatScope>("scope");
        // The request never mentions the selection. 节奏 is a detail of a text, and with a selection
        // present that text is the selected one, ahead of the open file and the chapter.
        QTest::newRow("a text detail of the selection") << u"节奏是不是太慢"_s << u"chapter,file,selection"_s
                                                        << S::currentSelection;
        QTest::newRow("a selection word") << u"这段怎么样"_s << u"file,selection"_s << S::currentSelection;
        QTest::newRow("a greeting with a selection is about nothing")
            << u"你好"_s << u"chapter,file,selection"_s << S::none;
        // The facts and the word 节奏 are those of the first row; 全书 alone lifts the scope from the
        // selection to the project.
        QTest::newRow("the whole book is not the selection") << u"全书节奏怎么样"_s << u"chapter,file,selection"_s
                                                             << S::projectSettings;
        // With no text to judge, the facts decide: a bound chapter comes before the open file.
        QTest::newRow("an empty composer with a chapter") << QString() << u"chapter,file"_s << S::currentChapter;
        QTest::newRow("a question on the chapter's outline") << u"细纲里缺什么"_s << u"chapter,file"_s
                                                             << S::currentChapter;
        // Facts as in the row before. 细纲 belongs to the chapter, while 人物动机 is read from the text
        // on screen, so the scope moves to the editor.
        QTest::newRow("a question on the open file") << u"人物动机清楚吗"_s << u"chapter,file"_s << S::currentEditor;
        // A file is open as well, so the row also shows that 这些文件 means the chosen files and not
        // the one in the editor.
        QTest::newRow("the chosen files") << u"这些文件里有哪些伏笔"_s << u"file,items"_s << S::selectedItems;
        QTest::newRow("a queue question") << u"接下来写哪一章"_s << u"chapter,file"_s << S::projectSettings;
    }

    void theScopeFollowsWhatTheRequestIsAbout()
    {
        QFETCH(QString, request);
        QFETCH(QString, facts);
        QFETCH(AIChatScope, scope);
        QCOMPARE(inferSupervisorScope(SupervisorText::of(request), factsOf(facts)), scope);
    }

    // The asked scope stands first and the scope after the check last. The request matters as well
    // as the facts, because a chapter can be named in the text.
    void aScopeWithoutItsMaterialIsReplaced_data()
    {
        using S = AIChatScope;
        QTest::addColumn<AIChatScope>("asked");
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("facts");
        QTest::addColumn<AIChatScope>("scope");
        QTest::newRow("the editor without a file") << S::currentEditor << u"看看"_s << QString() << S::none;
        // An open file does not stand in for a missing chapter: the scope widens to the project
        // and does not fall back to the editor, as the two rows on a missing selection and missing
        // files do.
        QTest::newRow("the chapter without a target") << S::currentChapter << u"看看"_s << u"file"_s
                                                      << S::projectSettings;
        // Nothing is open and nothing is bound; 第3章 in the request is enough to keep the chapter
        // scope.
        QTest::newRow("the chapter named in the text") << S::currentChapter << u"看看第3章"_s << QString()
                                                       << S::currentChapter;
        QTest::newRow("the selection without one") << S::currentSelection << u"看看"_s << u"chapter,file"_s
                                                   << S::currentEditor;
        QTest::newRow("chosen files without files") << S::selectedItems << u"看看"_s << u"file"_s << S::currentEditor;
        // The project scope needs no material from the window, so it survives an empty set of
        // facts.
        QTest::newRow("the project stays") << S::projectSettings << u"看看"_s << QString() << S::projectSettings;
    }

    void aScopeWithoutItsMaterialIsReplaced()
    {
        QFETCH(AIChatScope, asked);
        QFETCH(QString, request);
        QFETCH(QString, facts);
        QFETCH(AIChatScope, scope);
        // The mode is ask in every row, so this table speaks for that mode alone.
        QCOMPARE(availableChatScope(asked, AISupervisorMode::ask, SupervisorText::of(request), factsOf(facts)), scope);
    }

    // One row per layer and its twin that does not fire; the confidence
    // stays the router's except where the strong chapter rule takes the
    // local verdict.
    void everyVerdictPassesTheSafetyLayers_data()
    {
        using A = AISupervisorRouteAction;
        using M = AISupervisorMode;
        using S = AIChatScope;
        // The number in a row's name is the layer it aims at. A kept verdict is written as the
        // same routerVerdict call twice, which requires all six fields to come back unchanged.
        QTest::addColumn<AISupervisorRouteDecision>("verdict");
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("facts");
        QTest::addColumn<QString>("gate");
        QTest::addColumn<AISupervisorRouteDecision>("expected");

        // Layer 1 replaces the verdict where the others amend it. The expected reason therefore
        // starts with the local rule's own sentence and not with 模型判断, the confidence rises from
        // 0.6 to 0.82, and the source becomes 本地兜底 plus a suffix.
        const QString strong = u"；本地强规则检测到明确章节写作/正文候选请求，覆盖聊天路由"_s;
        QTest::newRow("1 strong chapter rule over a chat")
            << routerVerdict(M::ask, S::currentChapter, A::chat) << u"生成本章正文候选"_s << u"chapter,file"_s
            << QString()
            << AISupervisorRouteDecision{M::agent, S::currentChapter, A::generateChapterDraft, 0.82,
                                         u"用户明确要求章节工作流动作，先进入受控章节 handler；需要模型时再提示 AI 配置"_s +
                                             strong,
                                         u"本地兜底+章节强规则"_s};
        // Request and facts are those of the row above. The router has already chosen a writing
        // action, so the strong rule leaves it alone, even though it aims at the open file and not
        // at the chapter.
        QTest::newRow("1 a write-class verdict is kept")
            << routerVerdict(M::edit, S::currentEditor, A::editCurrentFile) << u"生成本章正文候选"_s
            << u"chapter,file"_s << QString() << routerVerdict(M::edit, S::currentEditor, A::editCurrentFile);

        // The scope changes along with the action, from the chapter to the editor. Layers 3, 5 and
        // 7 also fall back to a chat but keep the scope they were given.
        QTest::newRow("2 negated write")
            << routerVerdict(M::agent, S::currentChapter, A::generateChapterDraft) << u"别生成正文，先聊聊"_s
            << u"chapter,file"_s << QString()
            << AISupervisorRouteDecision{M::ask, S::currentEditor, A::chat, 0.6,
                                         u"模型判断；本地安全层检测到否定写入意图，已转为只读对话"_s,
                                         u"AI 判定+本地安全"_s};
        // planProject is not stopped by 别生成, so the negation has nothing to turn into a chat.
        QTest::newRow("2 a plan is no write")
            << routerVerdict(M::plan, S::projectSettings, A::planProject) << u"别生成"_s << u"chapter,file"_s
            << QString() << routerVerdict(M::plan, S::projectSettings, A::planProject);

        // One reason serves both outcomes of this layer. With a bound chapter the verdict becomes
        // a chat on that chapter; without one it becomes a plan for the project.
        const QString nextStep = u"模型判断；本地安全层检测到“下一步”只读判断意图，已阻止自动生成正文"_s;
        QTest::newRow("3 next step with a chapter")
            << routerVerdict(M::agent, S::currentChapter, A::generateChapterDraft) << u"本章下一步"_s
            << u"chapter,file"_s << QString()
            << AISupervisorRouteDecision{M::ask, S::currentChapter, A::chat, 0.6, nextStep, u"AI 判定+本地安全"_s};
        QTest::newRow("3 next step without a chapter")
            << routerVerdict(M::agent, S::projectSettings, A::superviseChapter) << u"本章下一步"_s << QString()
            << QString()
            << AISupervisorRouteDecision{M::plan, S::projectSettings, A::planProject, 0.6, nextStep,
                                         u"AI 判定+本地安全"_s};
        QTest::newRow("3 a chat stays") << routerVerdict(M::ask, S::currentChapter, A::chat) << u"本章下一步"_s
                                        << u"chapter,file"_s << QString()
                                        << routerVerdict(M::ask, S::currentChapter, A::chat);

        // The whole-chapter draft becomes an edit of the open file: mode, scope and action change
        // together, and the source gets its own suffix, 续写追加, in place of 本地安全.
        QTest::newRow("4 append continuation")
            << routerVerdict(M::agent, S::currentChapter, A::generateChapterDraft) << u"续写本章"_s
            << u"chapter,file"_s << QString()
            << AISupervisorRouteDecision{
                   M::edit, S::currentEditor, A::editCurrentFile, 0.6,
                   u"模型判断；本地检测到当前正文末尾续写/追加意图，改为当前文件提案，避免重写整章"_s,
                   u"AI 判定+续写追加"_s};
        QTest::newRow("4 a whole-chapter word keeps the draft")
            << routerVerdict(M::agent, S::currentChapter, A::generateChapterDraft) << u"续写本章，重写本章"_s
            << u"chapter,file"_s << QString()
            << routerVerdict(M::agent, S::currentChapter, A::generateChapterDraft);

        // The gate's message is joined to the router's reason word for word after "；", so the user
        // reads why the draft did not start. Only mode and action fall back; the scope stays on
        // the chapter.
        QTest::newRow("5 chapter state gate")
            << routerVerdict(M::agent, S::currentChapter, A::generateChapterDraft) << u"生成本章正文"_s
            << u"chapter,file"_s << u"本章已有待审正文候选"_s
            << AISupervisorRouteDecision{M::ask, S::currentChapter, A::chat, 0.6, u"模型判断；本章已有待审正文候选"_s,
                                         u"AI 判定+章节状态门禁"_s};
        QTest::newRow("5 no gate message")
            << routerVerdict(M::agent, S::currentChapter, A::generateChapterDraft) << u"生成本章正文"_s
            << u"chapter,file"_s << QString()
            << routerVerdict(M::agent, S::currentChapter, A::generateChapterDraft);

        // This layer changes only the action and explains it in the reason. The source keeps its
        // plain label without a suffix.
        QTest::newRow("6 no selection")
            << routerVerdict(M::edit, S::currentEditor, A::editSelection) << u"改得紧凑些"_s << u"file"_s << QString()
            << AISupervisorRouteDecision{M::edit, S::currentEditor, A::editCurrentFile, 0.6,
                                         u"模型判断；当前没有选区，改为当前文件提案"_s, u"AI 判定"_s};
        QTest::newRow("6 with a selection")
            << routerVerdict(M::edit, S::currentSelection, A::editSelection) << u"改得紧凑些"_s
            << u"file,selection"_s << QString() << routerVerdict(M::edit, S::currentSelection, A::editSelection);

        // The model alone never finalizes, prepares the next chapter or records a preference.
        const QString unsure = u"模型判断；本地安全层：AI 判定的本地写入动作缺少明确用户指令，已转为只读对话"_s;
        // The request asks whether the chapter is finished and does not say that it is. The
        // router's finalizeChapter is turned into a chat, and the chapter scope is kept.
        QTest::newRow("7 a question is no finalization")
            << routerVerdict(M::agent, S::currentChapter, A::finalizeChapter) << u"这一章算写完了吗"_s
            << u"chapter,file"_s << QString()
            << AISupervisorRouteDecision{M::ask, S::currentChapter, A::chat, 0.6, unsure, u"AI 判定+本地安全"_s};
        QTest::newRow("7 a stated finalization is kept")
            << routerVerdict(M::agent, S::currentChapter, A::finalizeChapter) << u"确认定稿"_s
            << u"chapter,file"_s << QString() << routerVerdict(M::agent, S::currentChapter, A::finalizeChapter);
        QTest::newRow("7 a clue is no next chapter")
            << routerVerdict(M::agent, S::currentChapter, A::prepareNextChapter) << u"看看这些资料怎么用"_s
            << u"chapter,file"_s << QString()
            << AISupervisorRouteDecision{M::ask, S::currentChapter, A::chat, 0.6, unsure, u"AI 判定+本地安全"_s};
        QTest::newRow("7 a stated next chapter is kept")
            << routerVerdict(M::agent, S::currentChapter, A::prepareNextChapter) << u"新建下一章"_s
            << u"chapter,file"_s << QString() << routerVerdict(M::agent, S::currentChapter, A::prepareNextChapter);
        QTest::newRow("7 praise is no preference")
            << routerVerdict(M::agent, S::none, A::captureSkillFeedback) << u"这段写得不错"_s << u"file"_s
            << QString()
            << AISupervisorRouteDecision{M::ask, S::none, A::chat, 0.6, unsure, u"AI 判定+本地安全"_s};
        // The request contains 不要, but as part of the preference itself; the verdict still comes
        // through unchanged.
        QTest::newRow("7 a stated preference is kept")
            << routerVerdict(M::agent, S::none, A::captureSkillFeedback) << u"记住：以后不要再用这么多比喻"_s
            << u"file"_s << QString() << routerVerdict(M::agent, S::none, A::captureSkillFeedback);
        // Request, facts and action equal those of the first row of this layer. Only the reason
        // and the source differ, and with 本地兜底 as its source the finalization is kept.
        QTest::newRow("7 the local verdict is not second-guessed")
            << AISupervisorRouteDecision{M::agent, S::currentChapter, A::finalizeChapter, 0.6, u"本地"_s,
                                         u"本地兜底"_s}
            << u"这一章算写完了吗"_s << u"chapter,file"_s << QString()
            << AISupervisorRouteDecision{M::agent, S::currentChapter, A::finalizeChapter, 0.6, u"本地"_s,
                                         u"本地兜底"_s};
    }

    void everyVerdictPassesTheSafetyLayers()
    {
        QFETCH(AISupervisorRouteDecision, verdict);
        QFETCH(QString, request);
        QFETCH(QString, facts);
        QFETCH(QString, gate);
        QFETCH(AISupervisorRouteDecision, expected);
        // The gate comes in as a callback, so the rules need no access to chapter files. The stub
        // ignores its argument and answers with the row's text.
        const AISupervisorRouteDecision result =
            applyRouteOverrides(verdict, SupervisorText::of(request), factsOf(facts),
                                [&gate](const QString &) -> std::optional<QString> {
                                    // No message is nullopt, not an empty string: the optional's
                                    // state carries the answer. The table writes that case as an
                                    // empty cell.
                                    if (gate.isEmpty())
                                        return std::nullopt;
                                    return gate;
                                });
        // The fields are compared one by one, so a failure names the field that differs.
        QCOMPARE(result.mode, expected.mode);
        QCOMPARE(result.scope, expected.scope);
        QCOMPARE(result.action, expected.action);
        QCOMPARE(result.confidence, expected.confidence);
        QCOMPARE(result.reason, expected.reason);
        QCOMPARE(result.source, expected.source);
    }

    void aDecisiveVerdictSkipsTheRouter_data()
    {
        using A = AISupervisorRouteAction;
        using M = AISupervisorMode;
        using S = AIChatScope;
        QTest::addColumn<AISupervisorRouteDecision>("verdict");
        QTest::addColumn<bool>("decisive");
        // The limit for an export is 0.7 and includes the value itself; this row and the next
        // stand on either side of it.
        QTest::newRow("export at 0.69") << AISupervisorRouteDecision{M::agent, S::projectSettings, A::exportManuscript,
                                                                     0.69, {}, {}}
                                        << false;
        QTest::newRow("export at 0.7") << AISupervisorRouteDecision{M::agent, S::projectSettings, A::exportManuscript,
                                                                    0.7, {}, {}}
                                       << true;
        // Ask mode and an empty scope do not hold a readiness check back once it reaches 0.7.
        QTest::newRow("readiness at 0.7") << AISupervisorRouteDecision{M::ask, S::none, A::inspectManuscriptReadiness,
                                                                       0.7, {}, {}}
                                          << true;
        // For a chapter action the confidence does not count: 0.45 is decisive here, while the two
        // rows below are not at 0.82. What counts is agent mode, the chapter scope and a concrete
        // action.
        QTest::newRow("chapter agent on the chapter")
            << AISupervisorRouteDecision{M::agent, S::currentChapter, A::openChapterDraft, 0.45, {}, {}} << true;
        QTest::newRow("chapter action on the project")
            << AISupervisorRouteDecision{M::agent, S::projectSettings, A::openChapterDraft, 0.82, {}, {}} << false;
        QTest::newRow("chapter action asked, not the agent")
            << AISupervisorRouteDecision{M::ask, S::currentChapter, A::generateChapterDraft, 0.82, {}, {}} << false;
        // Mode and scope fit, but superviseChapter does not say which step to take, so the router
        // is still needed.
        QTest::newRow("supervising the chapter")
            << AISupervisorRouteDecision{M::agent, S::currentChapter, A::superviseChapter, 0.82, {}, {}} << false;
    }

    void aDecisiveVerdictSkipsTheRouter()
    {
        QFETCH(AISupervisorRouteDecision, verdict);
        QFETCH(bool, decisive);
        QCOMPARE(isDecisiveLocalVerdict(verdict), decisive);
    }

    // The gate's placeholder is the cards' one: the template and its
    // phrases, never the writer's lines, however few.
    void aPlaceholderBodyIsTheTemplateOnly_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("placeholder");
        // The ideographic space U+3000 counts as blank too.
        QTest::newRow("blank") << u" \n\u3000\n"_s << true;
        // Heading, length target and opening sentence all belong to the template, so the three
        // together are still no text of the writer's.
        QTest::newRow("the template") << u"# 第3章\n\n> 本章字数/体量目标：3000 字\n\n正文从这里开始。"_s << true;
        QTest::newRow("120 of the writer's") << bodyOf(120, QString()) << false;
        // Four characters on a line of their own are enough to end the placeholder; there is no
        // minimum length for the writer's lines.
        QTest::newRow("a line of the writer's") << u"# 第3章\n\n雨停了。"_s << false;
        QTest::newRow("written on after the opening line") << bodyOf(121, u"正文从这里开始。"_s) << false;
        QTest::newRow("a phrase alone") << u"请根据卷级目标补写。"_s << true;
        // The limit counts the phrase with it: 10 characters of phrase plus 590 of filler make
        // 600, the last length still taken as a placeholder. Replacing the line breaks keeps all
        // of it on the phrase's line; otherwise the later paragraphs would count as lines of the
        // writer's.
        QTest::newRow("600 on a phrase line") << bodyOf(600, u"请根据卷级目标补写。"_s).replace(u'\n', u' ') << true;
        QTest::newRow("601 on a phrase line") << bodyOf(601, u"请根据卷级目标补写。"_s).replace(u'\n', u' ') << false;
    }

    void aPlaceholderBodyIsTheTemplateOnly()
    {
        QFETCH(QString, body);
        QFETCH(bool, placeholder);
        QCOMPARE(isPlaceholderChapterBody(body), placeholder);
    }

    // Checks that name and action translate into each other without loss, and that near misses are
    // refused instead of being mapped to some action.
    void routeActionsParseExactly()
    {
        const QList<AISupervisorRouteAction> actions = allCases<AISupervisorRouteAction>();
        // The count is pinned so that a new action cannot slip in unnoticed: it changes this
        // number and, if it writes, the 10 below as well.
        QCOMPARE(actions.size(), 20);
        int writeClass = 0;
        for (AISupervisorRouteAction action : actions) {
            QCOMPARE(parseRouteAction(rawValue(action)), std::optional(action));
            writeClass += isWriteClassAction(action) ? 1 : 0;
        }
        QCOMPARE(writeClass, 10);
        QCOMPARE(rawValue(AISupervisorRouteAction::exportManuscript), u"exportManuscript"_s);
        // Parsing neither folds case nor trims: a capital E or a trailing blank gives nullopt, as
        // does the empty string.
        QCOMPARE(parseRouteAction(u"ExportManuscript"), std::nullopt);
        QCOMPARE(parseRouteAction(u"chat "), std::nullopt);
        QCOMPARE(parseRouteAction(u""), std::nullopt);
    }

    void theSelectionLabelNamesFileLinesAndLength()
    {
        EditorSelectionSnapshot selection;
        selection.relativePath = u"01_正文卷/第3章.md"_s;
        selection.text = u"雨从傍晚开始下。"_s;
        selection.startLine = 3;
        selection.endLine = 5;
        // The length counts the selected text, full stop included: 雨从傍晚开始下。 has 8 characters.
        QCOMPARE(selectionRouterLabel(selection), u"01_正文卷/第3章.md:L3-L5 · 8 字"_s);
        // Without an end line the whole range is shown as "L?", although the start line is still
        // 3.
        selection.endLine.reset();
        QCOMPARE(selectionRouterLabel(selection), u"01_正文卷/第3章.md:L? · 8 字"_s);
    }
};

// Runs on a core application without a GUI. The moc include that follows is needed because the
// Q_OBJECT class is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestRoutingKeywordRules)
#include "tst_routing_keyword_rules.moc"
