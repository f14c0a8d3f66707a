/*
 * Feeds supervisor route decisions to an app model built on a fixture vault, then checks which
 * operation runs, what happens to the chat scope, status lines and composer, and when a request
 * for a chapter draft is stopped. Many tests put a recorder in `supervisorOperations`, so calls,
 * arguments and order can be compared as one string list. Others leave the program's own
 * operations in place and look at the model afterwards: tasks, runs, messages. Slots ending in
 * `_data` supply the rows for the slot of the same name. A recorder, where used, must be installed
 * before the handler runs.
 */
#include <memory>

#include <QTest>

#include "ai/chat/ChatTopic.h"
#include "ai/provider/AIProviderTopic.h"
#include "ai/review/AIReviewTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/supervisor/SupervisorEntry.h"
#include "ai/supervisor/SupervisorHandlers.h"
#include "ai/supervisor/SupervisorLocalChecks.h"
#include "ai/supervisor/SupervisorServices.h"
#include "app/AppModel.h"
#include "manuscript/ManuscriptTopic.h"
#include "app/Clock.h"
#include "app/ShellTopic.h"
#include "chapters/ChapterWorkflowActions.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "memory/MemoryHardCases.h"
#include "tasks/TaskCenterTopic.h"
#include "support/VaultFixture.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

// QTest columns and QFETCH carry these enums through Qt's metatype system. The macro specialises a
// Qt template, so it has to stand at global scope, ahead of the anonymous namespace.
Q_DECLARE_METATYPE(AISupervisorRouteAction)
Q_DECLARE_METATYPE(AIChatScope)

namespace {

using A = AISupervisorRouteAction;

// Every operation a handler hands over to, recorded with its arguments.
class RecordingOperations final : public SupervisorOperations
{
public:
    // Keeps a plain reference, so the model must outlive the recorder. The tests also store the
    // recorder inside that model through a shared pointer; a reference back creates no ownership
    // cycle.
    explicit RecordingOperations(AppModel &model)
        : m_model(model)
    {
    }
    // One entry per call, in call order: a short name, then the arguments joined with colons.
    // Comparing the whole list catches a missing, extra or swapped call.
    QStringList calls;
    // What the preview leaves behind.
    bool previewShows = false;

    void sendChat() override { calls.append(u"chat"_s); }
    // Does more than record: it fills the composer with the prompt, so a handler that goes on
    // after prefilling finds text there. The long instruction is kept apart from `calls`, because
    // the tests compare only how it starts.
    void prefillChat(const QString &prompt, const QString &instruction, AIChatScope scope) override
    {
        calls.append(u"prefill:"_s + prompt + u':' + rawValue(scope));
        prefilledInstruction = instruction;
        m_model.chat().aiChatInput = prompt;
    }
    void enterChapterRange(const QString &request) override { calls.append(u"range:"_s + request); }
    void bootstrapNovelFromIdea(const QString &idea) override { calls.append(u"idea:"_s + idea); }
    void rewriteSelection() override { calls.append(u"rewriteSelection"_s); }
    void proposeCurrentFile(const std::optional<QString> &instruction) override
    {
        calls.append(u"file:"_s + instruction.value_or(u"<none>"_s));
    }
    void generateChapterDraft(std::optional<qint64> chapter, const QString &request) override
    {
        calls.append(u"draft:"_s + (chapter ? QString::number(*chapter) : u"<none>"_s) + u':' + request);
    }
    void openChapterOutline(const QString &request, bool fill) override
    {
        calls.append(u"outline:"_s + request + (fill ? u":fill"_s : u":open"_s));
    }
    void openChapterDraft() override { calls.append(u"openDraft"_s); }
    void openChapterHandoff() override { calls.append(u"openHandoff"_s); }
    void finalizeChapter() override { calls.append(u"finalize"_s); }
    void requestChapterMemoryDelta() override { calls.append(u"memory"_s); }
    void prepareNextChapter() override { calls.append(u"nextChapter"_s); }
    void refreshChapterResearch() override { calls.append(u"research"_s); }
    // An empty second argument still leaves its colon, which is why the expected entry ends in
    // one: "preference:以后少用形容词:".
    void captureSkillPreference(const QString &preference, const QString &second) override
    {
        calls.append(u"preference:"_s + preference + u':' + second);
    }
    // Leaves three traces in the model, the flag and two different status texts, so a test can
    // tell which of them the handler overwrites after the call and which it leaves alone.
    void previewMainOutlineEngineering() override
    {
        calls.append(u"preview"_s);
        m_model.vault().showingOutlineEnrichmentPreview = previewShows;
        m_model.vault().mainOutlineStatus = previewShows ? u"主纲要工程化预览已生成"_s : u"缺少主纲要"_s;
        m_model.shell().statusText = u"预览自己的状态"_s;
    }
    void proposeStorygraphDelta(const QString &source, bool showStorygraph) override
    {
        calls.append(u"storygraph:"_s + source + (showStorygraph ? u":workspace"_s : u":stay"_s));
    }
    void inspectManuscriptReadiness() override { calls.append(u"readiness"_s); }
    void runManuscriptExportCommand() override { calls.append(u"export"_s); }

    QString prefilledInstruction;

private:
    AppModel &m_model;
};

// Only the action varies. The scope is `currentChapter` for each verdict, so a row that expects
// `projectSettings`, or no change, shows that the handler did not simply copy the verdict's scope.
AISupervisorRouteDecision verdictFor(A action)
{
    return {AISupervisorMode::agent, AIChatScope::currentChapter, action, 0.8, u"理由"_s, u"AI 判定"_s};
}

// The number 12 in the file name is what ties this document to chapter 12; the short bodies used
// with it name no chapter.
const QString kChapter12 = u"01_正文卷/第12章_正文.md"_s;

// Builds a file with one applied commit in which only the handoff, memory and storygraph
// projections vary. The first `arg` fills %1 and the second fills %2 to %5 in one pass. Values go
// in unescaped, so they must not contain quotes or backslashes. With 12, kChapter12, "待投影", "跳过"
// and "已投影", the result is a chapter 12 commit whose handoff alone is still open.
QString commitsJson(qint64 chapter, const QString &path, const QString &handoff, const QString &memory,
                    const QString &storygraph)
{
    return uR"({"schemaVersion":1,"commits":[{"id":"C1","chapterNumber":%1,"status":"已应用","targetFilePath":"%2",)"
           uR"("projectionStatus":{"draft":"已投影","handoff":"%3","memory":"%4","storygraph":"%5",)"
           uR"("aiWorkflow":"已投影","note":""}}]})"_s.arg(chapter)
               .arg(path, handoff, memory, storygraph);
}

} // namespace

// The handler table, the two next-step prompts, the stand-ins of the
// operations not built yet and the chapter state gate.
class TestSupervisorHandlers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QTest calls this before each test function and before each data row, so every row starts
    // from the same pinned time.
    void init() { m_clock = std::make_unique<Clock::Override>(QDateTime(QDate(2026, 3, 9), QTime(21, 40))); }
    void cleanup()
    {
        // Releases the override before the next `init` creates one. Otherwise the new override
        // would be built while the old one still existed, because `make_unique` runs before the
        // assignment frees the previous object.
        m_clock.reset();
        // The observer is set through a free function and does not belong to a fixture, so it is
        // cleared here to keep one test's observer from reaching the next.
        setMemoryHardCaseObserver({});
    }

    // Each row streams its values in the order the columns are added, and with exactly those
    // types; QFETCH then finds them by column name.
    void eachActionCallsItsOperation_data()
    {
        QTest::addColumn<AISupervisorRouteAction>("action");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<AIChatScope>("scope");
        const AIChatScope unchanged = AIChatScope::none; // the scope the test starts with
        QTest::newRow("chat") << A::chat << u"你好"_s << QStringList{u"chat"_s} << unchanged;
        // The spaces around the idea are gone in the expected call, so the handler must trim the
        // composer's text before handing it on.
        QTest::newRow("idea") << A::bootstrapNovelFromIdea << u" 雨夜的故事 "_s << QStringList{u"idea:雨夜的故事"_s}
                              << unchanged;
        // With nothing selected, the verdict falls back to a proposal for the whole file. The
        // composer's text is not passed on, and the scope moves to the editor instead of the
        // selection.
        QTest::newRow("selection, none there")
            << A::editSelection << u"改这段"_s << QStringList{u"file:<none>"_s} << AIChatScope::currentEditor;
        QTest::newRow("current file") << A::editCurrentFile << u"润色全文"_s << QStringList{u"file:润色全文"_s}
                                      << AIChatScope::currentEditor;
        // A filled composer skips the prefill. The range is entered before the chat is sent, and
        // the list comparison holds that order.
        QTest::newRow("supervise, with input")
            << A::superviseChapter << u"本章怎么推进"_s << QStringList{u"range:本章怎么推进"_s, u"chat"_s}
            << AIChatScope::currentChapter;
        QTest::newRow("plan, with input") << A::planProject << u"规划一下"_s << QStringList{u"chat"_s}
                                          << AIChatScope::projectSettings;
        QTest::newRow("chapter draft: no number, the composer's text")
            << A::generateChapterDraft << u"写第12章正文"_s << QStringList{u"draft:<none>:写第12章正文"_s}
            << AIChatScope::currentChapter;
        // This row and the next differ only in wording: "补全" asks for the outline to be filled,
        // "打开" only for it to be opened.
        QTest::newRow("outline to fill") << A::openChapterOutline << u"补全细纲"_s
                                         << QStringList{u"outline:补全细纲:fill"_s} << unchanged;
        QTest::newRow("outline to open") << A::openChapterOutline << u"打开细纲"_s
                                         << QStringList{u"outline:打开细纲:open"_s} << unchanged;
        // "x" is filler. It turns up in none of the recorded calls, so these actions do not
        // forward the composer's text.
        QTest::newRow("draft file") << A::openChapterDraft << u"x"_s << QStringList{u"openDraft"_s} << unchanged;
        QTest::newRow("handoff file") << A::openChapterHandoff << u"x"_s << QStringList{u"openHandoff"_s}
                                      << unchanged;
        QTest::newRow("finalize") << A::finalizeChapter << u"x"_s << QStringList{u"finalize"_s} << unchanged;
        QTest::newRow("memory") << A::extractChapterMemory << u"x"_s << QStringList{u"memory"_s} << unchanged;
        QTest::newRow("next chapter") << A::prepareNextChapter << u"x"_s << QStringList{u"nextChapter"_s}
                                      << unchanged;
        QTest::newRow("research") << A::openChapterResearch << u"x"_s << QStringList{u"research"_s} << unchanged;
        // No operation is expected here; the effect is the right panel's mode, checked at the end
        // of the test.
        QTest::newRow("settings") << A::openNovelSettings << u"x"_s << QStringList{} << unchanged;
        QTest::newRow("preference") << A::captureSkillFeedback << u"以后少用形容词"_s
                                    << QStringList{u"preference:以后少用形容词:"_s} << unchanged;
        QTest::newRow("engineering") << A::previewProjectEngineering << u"x"_s << QStringList{u"preview"_s}
                                     << unchanged;
        // The source is the fixed text "AI Router", not the composer's "x", and the storygraph
        // workspace is asked for.
        QTest::newRow("storygraph") << A::updateStorygraph << u"x"_s
                                    << QStringList{u"storygraph:AI Router:workspace"_s} << unchanged;
        QTest::newRow("readiness") << A::inspectManuscriptReadiness << u"x"_s << QStringList{u"readiness"_s}
                                   << unchanged;
        QTest::newRow("export") << A::exportManuscript << u"导出 DOCX"_s << QStringList{u"export"_s} << unchanged;
    }
    // Calls the handler directly, without going through `applyRouteOverrides`, so each row tests
    // one action's handler by itself.
    void eachActionCallsItsOperation()
    {
        QFETCH(AISupervisorRouteAction, action);
        QFETCH(QString, input);
        QFETCH(QStringList, calls);
        QFETCH(AIChatScope, scope);
        VaultFixture vault;
        AppModel &app = vault.model();
        // Opens the chapter without making a selection, which the selection fallback row depends
        // on.
        QVERIFY(vault.openDocument(kChapter12, u"雨。"_s));
        auto operations = std::make_shared<RecordingOperations>(app);
        app.chat().supervisorOperations = operations;
        // No handler in the table is expected to set `none`, so a row marked unchanged fails as
        // soon as its handler touches the scope.
        app.chat().aiChatScope = AIChatScope::none;
        app.chat().aiChatInput = input;

        runSupervisorActionHandler(app, verdictFor(action));

        QCOMPARE(operations->calls, calls);
        QCOMPARE(app.chat().aiChatScope(), scope);
        // The fallback must also tell the writer why a file proposal appears instead of a
        // rewritten selection.
        if (action == A::editSelection)
            QCOMPARE(app.chat().aiChatStatus(), u"AI 判定要改选区，但当前没有选区；已转为当前文件提案"_s);
        // The recorder only notes the research refresh, so the panel mode and the status text must
        // come from the handler itself.
        if (action == A::openChapterResearch) {
            QCOMPARE(app.shell().rightPanelMode(), RightPanelMode::research);
            QCOMPARE(app.shell().statusText(), u"已打开资料面板"_s);
        }
        if (action == A::openNovelSettings)
            QCOMPARE(app.shell().rightPanelMode(), RightPanelMode::novelSettings);
    }

    // Counterpart of the table row without a selection: the same verdict now reaches
    // `rewriteSelection` and the scope becomes `currentSelection`.
    void aSelectionIsRewritten()
    {
        VaultFixture vault;
        AppModel &app = vault.model();
        QVERIFY(vault.openDocument(kChapter12, u"雨夜里他推门进来。"_s));
        // Gives the editor session a selection before the handler runs. Without it the verdict
        // would turn into a file proposal.
        vault.editor().saveEditorSession(0, 2, 0.0, true);
        auto operations = std::make_shared<RecordingOperations>(app);
        app.chat().supervisorOperations = operations;
        runSupervisorActionHandler(app, verdictFor(A::editSelection));
        QCOMPARE(operations->calls, QStringList{u"rewriteSelection"_s});
        QCOMPARE(app.chat().aiChatScope(), AIChatScope::currentSelection);
    }

    // Expects the prefill first, then the range entry where there is one, then the chat. The range
    // entry carries the prefilled prompt, not the blank text the composer started with.
    void anEmptyComposerIsPrefilled_data()
    {
        QTest::addColumn<AISupervisorRouteAction>("action");
        QTest::addColumn<bool>("boundChapter");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QString>("promptStart");
        // Without a bound chapter the prefill falls back to the project scope; the next row, with
        // chapter 12 open, gets the chapter scope.
        QTest::newRow("chapter, none bound")
            << A::superviseChapter << false
            << QStringList{u"prefill:本章下一步:"_s + rawValue(AIChatScope::projectSettings), u"range:本章下一步"_s,
                           u"chat"_s}
            << u"你是当前章节的写作主管。"_s;
        QTest::newRow("chapter, bound")
            << A::superviseChapter << true
            << QStringList{u"prefill:本章下一步:"_s + rawValue(AIChatScope::currentChapter), u"range:本章下一步"_s,
                           u"chat"_s}
            << u"你是当前章节的写作主管。"_s;
        // Planning keeps the project scope even though a chapter is bound, and enters no chapter
        // range.
        QTest::newRow("project") << A::planProject << true
                                 << QStringList{u"prefill:下一步写什么:"_s + rawValue(AIChatScope::projectSettings),
                                                u"chat"_s}
                                 << u"你是本书的写作规划主管。"_s;
    }
    void anEmptyComposerIsPrefilled()
    {
        QFETCH(AISupervisorRouteAction, action);
        QFETCH(bool, boundChapter);
        QFETCH(QStringList, calls);
        QFETCH(QString, promptStart);
        VaultFixture vault;
        AppModel &app = vault.model();
        if (boundChapter)
            QVERIFY(vault.openDocument(kChapter12, u"雨。"_s));
        // Checks the precondition first, so a fixture that binds a chapter unexpectedly, or fails
        // to bind one, is not mistaken for a handler error.
        QCOMPARE(app.chapters().currentChapterContext().has_value(), boundChapter);
        auto operations = std::make_shared<RecordingOperations>(app);
        app.chat().supervisorOperations = operations;
        // Spaces and a line break count as an empty composer, so the handler has to trim before it
        // tests for emptiness.
        app.chat().aiChatInput = u"  \n"_s;
        runSupervisorActionHandler(app, verdictFor(action));
        QCOMPARE(operations->calls, calls);
        QVERIFY(operations->prefilledInstruction.startsWith(promptStart));
    }

    // Pins the fixed opening and closing of both prompts. The text between them, which follows the
    // app's state, is not compared.
    void thePrompts()
    {
        VaultFixture vault;
        AppModel &app = vault.model();
        QVERIFY(vault.openDocument(kChapter12, u"雨。"_s));
        const QString supervision = chapterSupervisionPrompt(app);
        // The hint comes from the same function the prompt is expected to use, so rewording the
        // hint leaves this check intact, while moving or dropping it does not.
        QVERIFY(supervision.startsWith(u"你是当前章节的写作主管。请读取当前章三件套和本书规则，先判断我现在处于哪一步，"
                                       u"再给出一个最小可执行动作。\n\n当前章状态提示：\n"_s +
                                       chapterNextStepHint(app) + u"\n\nDirector Runtime：\n"_s));
        QVERIFY(supervision.endsWith(
            u"\n\n输出要求：\n1. 先用一句话判断当前阻塞点。\n"
            u"2. 给出下一步动作，必须能落到章控、提案差异、选区修改或资料补充中的一个。\n"
            u"3. 如果应该写正文或改正文，只输出可进入提案差异的写作指令，不要直接声称已经修改文件。"_s));
        const QString planning = projectPlanningPrompt(app);
        QVERIFY(planning.startsWith(u"你是本书的写作规划主管。请读取主纲、设定、当前章摘要和本书规则，给出下一步计划。"
                                    u"\n\n章节智能队列：\n"_s));
        QVERIFY(planning.endsWith(u"\n4. 不要写泛泛鼓励，只给能执行的判断。"_s));
    }

    void theEngineeringPreview_data()
    {
        QTest::addColumn<bool>("shows");
        QTest::addColumn<QString>("chatStatus");
        QTest::addColumn<QString>("statusText");
        // When the preview shows, the handler replaces both texts the recorder left behind.
        QTest::newRow("shown") << true << u"已打开主纲要工程化预览；确认后生成本书工程"_s
                               << u"主纲要工程化预览已就绪"_s;
        // When no preview shows, the chat repeats the outline's own status, "缺少主纲要", and the shell
        // keeps the text set by the preview operation.
        QTest::newRow("not built") << false << u"缺少主纲要"_s << u"预览自己的状态"_s;
    }
    void theEngineeringPreview()
    {
        QFETCH(bool, shows);
        QFETCH(QString, chatStatus);
        QFETCH(QString, statusText);
        VaultFixture vault;
        AppModel &app = vault.model();
        auto operations = std::make_shared<RecordingOperations>(app);
        // Must be set before the handler runs, because the recorder reads it during the call.
        operations->previewShows = shows;
        app.chat().supervisorOperations = operations;
        runSupervisorActionHandler(app, verdictFor(A::previewProjectEngineering));
        QCOMPARE(app.chat().aiChatStatus(), chatStatus);
        QCOMPARE(app.shell().statusText(), statusText);
    }

    // The program's own operation: the outline's plan is made and the sheet opens.
    void theRealEngineeringPreviewOpensThePlan()
    {
        // No recorder is installed here, so the model's own operations answer the verdict.
        VaultFixture vault;
        AppModel &app = vault.model();
        vault.writeMainOutline(u"00_大纲与设定/主纲要.md"_s, u"# 书稿\n\n## 人物\n\n林舟，主角。\n"_s);
        runSupervisorActionHandler(app, verdictFor(A::previewProjectEngineering));
        QVERIFY(app.vault().showingOutlineEnrichmentPreview());
        // Pins how many files the plan holds for this small outline; a change to the planned set
        // shows up here.
        QCOMPARE(app.vault().outlineEnrichmentPreview().files.size(), 25);
        QCOMPARE(app.chat().aiChatStatus(), u"已打开主纲要工程化预览；确认后生成本书工程"_s);
        QCOMPARE(app.shell().statusText(), u"主纲要工程化预览已就绪"_s);
    }

    // Dispatched for real: the export request runs the chat export command
    // (the format it names kept, the cancel answered in the chat).
    void theExportRouteRunsTheChatExportCommand()
    {
        VaultFixture vault;
        AppModel &app = vault.model();
        QVERIFY(vault.openDocument(kChapter12, u"雨。"_s));
        // The answer to the save prompt is prepared before the route is applied; an empty optional
        // stands for the writer cancelling.
        vault.prompt().answerSave(std::nullopt);
        app.chat().aiChatInput = u"导出 Word 手稿"_s;
        applyRouteVerdict(app, verdictFor(A::exportManuscript));
        // "Word" in the request selects docx, and the choice stays in the build options although
        // the export is cancelled.
        QCOMPARE(app.manuscript().manuscriptBuildOptions().format, ManuscriptExportFormat::docx);
        // Waits with the event loop running, since the cancel need not have arrived when
        // `applyRouteVerdict` returns. The plain comparisons below rely on this wait.
        QTRY_COMPARE(app.manuscript().manuscriptBuildStatus(), u"已取消导出"_s);
        QCOMPARE(app.chat().aiChatStatus(), u"已取消导出，未生成任何手稿文件。"_s);
        QCOMPARE(app.shell().statusText(), u"手稿导出已取消"_s);
        QCOMPARE(app.chat().aiChatMessages().constLast().text, u"已取消导出，未生成任何手稿文件。"_s);
        QCOMPARE(app.chat().aiChatInput(), QString());
        // Follows the last action of the run to its execution record. The cancel is expected there
        // as a rejected outcome, not as a failed one.
        const AIWorkflowActionExecution &execution = *app.aiRuns().aiWorkflowRun().actions.constLast().actionExecution;
        QCOMPARE(execution.outcomes.constLast().title, u"用户取消导出"_s);
        QCOMPARE(execution.outcomes.constLast().status, AIWorkflowActionOutcomeStatus::rejected);
    }

    // Dispatched for real: the readiness route runs the check on the
    // supervisor's own run (its task linked to it, no second run), the
    // composer's text a user turn before the answer.
    void theReadinessRouteChecksOnTheSupervisorsRun()
    {
        VaultFixture vault;
        AppModel &app = vault.model();
        QVERIFY(vault.openDocument(kChapter12, u"雨。"_s));
        app.chat().aiChatInput = u"全书导出前缺什么"_s;
        applyRouteVerdict(app, verdictFor(A::inspectManuscriptReadiness));
        const AIWorkflowRun &run = app.aiRuns().aiWorkflowRun();
        QCOMPARE(run.instruction, u"全书导出前缺什么"_s);
        const NORVELLETaskRecord task = app.taskCenter().taskCenter().tasks.first();
        QCOMPARE(task.title, u"检查成书状态"_s);
        QCOMPARE(task.status, NORVELLETaskStatus::succeeded);
        // Equal ids show that the task hangs on the run that holds the writer's request.
        QCOMPARE(task.workflowRunID, run.id);
        // Searches all artifacts, so the check depends neither on their order nor on their number.
        QVERIFY(std::any_of(run.artifacts.cbegin(), run.artifacts.cend(), [](const AIWorkflowArtifact &artifact) {
            return artifact.kind == AIWorkflowArtifactKind::manuscriptAssembly &&
                   artifact.relativePath == u".norvelle/manuscript_assembly.json"_s;
        }));
        const QList<AIChatMessage> messages = app.chat().aiChatMessages();
        // Keeps `size() - 2` in range. With exactly two messages the writer's text is at index 0
        // and the answer at index 1.
        QVERIFY(messages.size() >= 2);
        QCOMPARE(messages.at(messages.size() - 2).text, u"全书导出前缺什么"_s);
        QVERIFY(messages.constLast().text.startsWith(u"成书检查完成："_s));
        QCOMPARE(app.chat().aiChatInput(), QString());
        QVERIFY(app.chat().aiChatStatus().startsWith(u"成书检查完成 · "_s));
    }

    // Each row sets up a request, an open chapter, a candidate under review and a commits file,
    // then names the expected stop. An empty `message` means the gate lets the request pass.
    void theChapterStateGate_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("openFile");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("review"); // "", "session" or "report"
        QTest::addColumn<QString>("reviewPath");
        QTest::addColumn<QString>("commits");
        QTest::addColumn<QString>("message"); // "", "pending", "loop" or "body"
        const QString none;
        // A body no chapter yet: the draft template's lines alone.
        const QString placeholderBody = u"# 第12章\n\n> 本章字数/体量目标：3000 字\n\n正文从这里开始。\n"_s;
        // Two characters repeated 150 times give the 300 that the expected message reports.
        const QString realBody = u"雨夜"_s.repeated(150);
        // The writer typed on at the template's opening line: what follows it is prose.
        const QString templated = u"正文从这里开始"_s + u"雨夜"_s.repeated(146) + u"雨"_s;
        // Only the handoff is open: the "loop closed" row shows that "跳过" for memory does not hold
        // the gate shut.
        const QString open = commitsJson(12, kChapter12, u"待投影"_s, u"跳过"_s, u"已投影"_s);
        // With no document open and no number in the request there is no chapter to guard, so even
        // a pending candidate stops nothing.
        QTest::newRow("no chapter target") << u"写正文"_s << none << none << u"session"_s << none << none << none;
        // A candidate without a path counts for the current chapter as long as the request names
        // no other chapter.
        QTest::newRow("pending by kind, no path, no number")
            << u"写正文"_s << kChapter12 << placeholderBody << u"session"_s << none << none << u"pending"_s;
        // Here there is no editing session; a gate report on the candidate is enough to make it
        // pending.
        QTest::newRow("pending by gate report only")
            << u"写正文"_s << kChapter12 << placeholderBody << u"report"_s << kChapter12 << none << u"pending"_s;
        // Naming chapter 13, or the next chapter as in the row below, stops a pathless candidate
        // from counting against the request.
        QTest::newRow("no path but a chapter named")
            << u"写第13章正文"_s << kChapter12 << placeholderBody << u"session"_s << none << none << none;
        QTest::newRow("no path but the next chapter")
            << u"写下一章正文"_s << kChapter12 << placeholderBody << u"session"_s << none << none << none;
        // The candidate's path is a bare file name, unlike the full path of the open document, so
        // the match has to come from the chapter number.
        QTest::newRow("candidate of 12, chapter 12") << u"写第12章正文"_s << kChapter12 << placeholderBody << u"session"_s
                                                     << u"第12章_正文.md"_s << none << u"pending"_s;
        QTest::newRow("candidate of 12, chapter 13") << u"写第13章正文"_s << kChapter12 << placeholderBody << u"session"_s
                                                     << u"第12章_正文.md"_s << none << none;
        // A path that names no chapter is not treated like a missing path: the pathless candidate
        // above stops the same request, this one does not.
        QTest::newRow("a candidate of a file naming no chapter") << u"写正文"_s << kChapter12 << placeholderBody << u"session"_s
                                                << u"vault/01_正文卷/正文.md"_s << none << none;
        QTest::newRow("loop closed")
            << u"写正文"_s << kChapter12 << placeholderBody << none << none
            << commitsJson(12, kChapter12, u"已投影"_s, u"跳过"_s, u"已投影"_s) << none;
        QTest::newRow("handoff pending") << u"写正文"_s << kChapter12 << placeholderBody << none << none << open
                                         << u"loop"_s;
        // The open handoff belongs to chapter 11, so it does not hold back chapter 12.
        QTest::newRow("another chapter's loop")
            << u"写正文"_s << kChapter12 << placeholderBody << none << none
            << commitsJson(11, u"01_正文卷/第11章_正文.md"_s, u"待投影"_s, u"跳过"_s, u"已投影"_s) << none;
        // Chapter number 0 stands for an unnumbered commit, which is then matched by its target
        // path.
        QTest::newRow("unnumbered commit by path")
            << u"写正文"_s << kChapter12 << placeholderBody << none << none
            << commitsJson(0, kChapter12, u"待投影"_s, u"已投影"_s, u"已投影"_s) << u"loop"_s;
        // With neither number nor path, the commit is taken for the current chapter, but only
        // while the request names no number; the next row names 12 and passes.
        QTest::newRow("unnumbered commit without path, no number named")
            << u"写正文"_s << kChapter12 << placeholderBody << none << none
            << commitsJson(0, none, u"待投影"_s, u"已投影"_s, u"已投影"_s) << u"loop"_s;
        QTest::newRow("unnumbered commit without path, a number named")
            << u"写第12章正文"_s << kChapter12 << placeholderBody << none << none
            << commitsJson(0, none, u"待投影"_s, u"已投影"_s, u"已投影"_s) << none;
        QTest::newRow("300 characters of body") << u"写正文"_s << kChapter12 << realBody << none << none << none
                                                << u"body"_s;
        // The marker's 7 characters, 146 times 2 and one more make 300, so the marker counts
        // towards the reported length. The placeholder body, with only a full stop after the
        // marker, counts as no body.
        QTest::newRow("300 characters after the template marker")
            << u"写正文"_s << kChapter12 << templated << none << none << none << u"body"_s;
        // Session, open loop and 300 characters of body would each stop a plain request; the
        // explicit wording overrides all three. The next row does the same for a continuation at
        // the end.
        QTest::newRow("an explicit redraft passes everything")
            << u"重新生成正文候选"_s << kChapter12 << realBody << u"session"_s << none << open << none;
        QTest::newRow("a continuation at the end passes")
            << u"续写正文末尾"_s << kChapter12 << realBody << u"session"_s << none << open << none;
    }
    void theChapterStateGate()
    {
        QFETCH(QString, request);
        QFETCH(QString, openFile);
        QFETCH(QString, body);
        QFETCH(QString, review);
        QFETCH(QString, reviewPath);
        QFETCH(QString, commits);
        QFETCH(QString, message);
        VaultFixture vault;
        AppModel &app = vault.model();
        if (!openFile.isEmpty())
            QVERIFY(vault.openDocument(openFile, body));
        if (!commits.isEmpty())
            vault.writeText(u".norvelle/story_runtime/chapter_commits.json"_s, commits);
        if (!review.isEmpty()) {
            // Filled completely before it is assigned, so the model receives the review state in
            // one step.
            AIGenerationReviewStore candidate;
            candidate.targetFilePath = reviewPath;
            if (review == u"session") {
                AIEditingSession session;
                session.kind = AIEditingSessionKind::chapterDraftCandidate;
                candidate.editingSession = session;
            } else {
                // A default report is enough: the gate reacts to its presence, not to anything it
                // contains.
                candidate.chapterGateReport = ChapterCandidateGateReport{};
            }
            app.aiReview().aiReview = candidate;
        }
        // The gate takes lowercased text, the same form the routing passes to its callback.
        const std::optional<QString> gate = chapterStateGateMessage(app, request.toLower());
        if (message.isEmpty()) {
            // Prints the unexpected gate message on failure, which tells which of the three stops
            // was hit.
            QVERIFY2(!gate, qPrintable(gate.value_or(QString())));
        } else if (message == u"pending") {
            QCOMPARE(gate, std::optional(u"章节状态门禁：当前章已有待审正文候选，先去提案差异接受或拒绝；不会重新生成同一章。"_s));
        } else if (message == u"loop") {
            QCOMPARE(gate, std::optional(u"章节状态门禁：当前章候选接受后的交接、Memory、Storygraph 或导出 readiness "
                                         u"还未闭合，先处理闭环；不会重新生成同一章。"_s));
        } else {
            QCOMPARE(gate, std::optional(u"章节状态门禁：第12章正式正文已存在（约 300 字）。"_s +
                                         chapterNextStepHint(app) +
                                         u" 如需重来，请明确说“重新生成正文候选”或“重写本章正文候选”。"_s));
        }
    }

    // A body that is not UTF-8 counts as empty: the gate lets the request pass.
    void anUnreadableBodyCountsAsEmpty()
    {
        VaultFixture vault;
        AppModel &app = vault.model();
        QVERIFY(vault.openDocument(kChapter12, u"雨。"_s));
        // The byte 0xff never occurs in valid UTF-8. A lenient decoder would turn these bytes into
        // 400 replacement characters, more than the 300 that stop a request in the table above.
        vault.write(kChapter12, QByteArray(400, '\xff'));
        QVERIFY(!chapterStateGateMessage(app, u"写正文"_s));
    }

    // Through the routing: a draft request for a chapter with a body becomes
    // a read-only chat.
    void theGateStopsADraftVerdict()
    {
        VaultFixture vault;
        AppModel &app = vault.model();
        QVERIFY(vault.openDocument(kChapter12, u"雨夜"_s.repeated(150)));
        app.chat().aiChatInput = u"写正文"_s;
        // The gate is handed in as a callback on the model's own routing, so this covers the link
        // between overrides and gate as well as the gate's answer.
        const AISupervisorRouteDecision verdict =
            applyRouteOverrides(verdictFor(A::generateChapterDraft), SupervisorText::of(u"写正文"_s),
                                routingFacts(app), [&app](const QString &lowered) {
                                    return app.chat().supervisorRouting->chapterStateGateMessage(lowered);
                                });
        QCOMPARE(verdict.action, A::chat);
        // The suffix is added to the verdict's source, so the routing's origin stays readable, and
        // the reason carries the gate's message to the chat.
        QVERIFY(verdict.source.endsWith(u"+章节状态门禁"_s));
        QVERIFY(verdict.reason.contains(u"章节状态门禁：第12章正式正文已存在（约 300 字）。"_s));
    }

private:
    // Holds the pinned clock for the length of one test or data row.
    std::unique_ptr<Clock::Override> m_clock;
};

// Provides a `main` without a GUI application. The moc include after it is needed because the
// `Q_OBJECT` class is declared in a source file, not in a header.
QTEST_GUILESS_MAIN(TestSupervisorHandlers)
#include "tst_supervisor_handlers.moc"
