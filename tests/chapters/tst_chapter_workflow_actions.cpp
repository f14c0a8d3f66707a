/*
 * Runs the chapter workflow steps (opening an outline, draft or handoff, generating a draft,
 * finalizing, preparing the next chapter, the next-step hint, the assistant's entry point) and
 * checks the state they publish. A test builds its own Harness, puts chapter files into its vault,
 * sets the composer text and the AI switches, scripts the server's answers, and then calls one of
 * the free functions. Results are read back from the topics, the files on disk and the count of
 * requests sent. Files, answers and dialog replies must be in place before the step is called,
 * because much of a step runs inside that call. The network part finishes later, so tests wait
 * with QTRY macros or idle() before they read its outcome.
 */
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include "ai/chat/ChatTopic.h"
#include "ai/provider/AIProviderTopic.h"
#include "ai/review/AIReviewTopic.h"
#include "ai/supervisor/SupervisorEntry.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/runtime/AIModelRun.h"
#include "app/ShellTopic.h"
#include "app/TextUnits.h"
#include "chapters/ChapterReadiness.h"
#include "chapters/ChapterWorkflowActions.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "prompts/BuiltInPrompts.h"
#include "skills/SkillsTopic.h"
#include "support/GoldenText.h"
#include "support/ScriptedProvider.h"
#include "tasks/TaskCenterTopic.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

const QString kKey = u"sk-chapter-actions-0123456789abcdef"_s;
// A 22-character sentence ten times over, 220 characters in all. The steps take it for a written
// draft, unlike the one-line placeholder 正文从这里开始 used for one of the hints.
const QString kRealDraft = u"雨从傍晚开始下，码头上的灯一盏接一盏地灭了。"_s.repeated(10);

// An outline complete enough to draft from: with it generateChapterDraft goes on to the draft,
// while a bare heading such as "# 第3章细纲" sends the chain back to the outline step.
QString executableOutline()
{
    return goldenText(u"chapters/executable_outline.md"_s);
}

// Builds a run holding one dispatched action, which gives a step somewhere to record its artifact
// and outcome. Assign it before calling the step in a test that reads artifact() or the execution.
// The instruction is the same text about chapter 5 whichever chapter a test uses, so the chapter
// has to come from the call's own arguments or the open document.
AIWorkflowRun dispatchedRun(const QString &actionName)
{
    AIWorkflowRun run;
    run.instruction = u"把第5章细纲补齐"_s;
    run.status = AIWorkflowRunStatus::dispatched;
    AIWorkflowActionRecord action;
    action.actionName = actionName;
    action.status = AISupervisorPlanStatus::dispatched;
    run.actions.append(action);
    return run;
}

// Adds shortcuts to the app owned by the base. The references are bound through the inherited app,
// which exists by then because a base class is constructed before the members of the derived one.
struct Harness : ScriptedProvider {
    // The history matters as well as the last value: a test can show that a line never appeared,
    // even briefly, or which line came just before the final one.
    QStringList statusLines;
    ChaptersTopic &chapters = app.chapters();
    ChatTopic &chat = app.chat();
    ShellTopic &shell = app.shell();
    AIRunsTopic &runs = app.aiRuns();

    Harness()
        : ScriptedProvider(kKey)
    {
        // Every write of the status line, in order.
        QObject::connect(&shell, &Topic::changed, &shell, [this](const PublishedBase *p) {
            // The signal serves the whole shell topic and passes the field that changed. Comparing
            // addresses keeps changes of the prompt box or the right panel out of the list.
            if (p == &shell.statusText)
                statusLines.append(shell.statusText());
        });
    }
    QString relative(const QString &path) { return app.vault().vaultRelativePath(path); }
    // Resolves a chapter's paths with no current document, whether or not the files exist yet.
    // Tests that need the paths as seen from an open chapter call chapterWorkflowFiles themselves
    // with that document's path.
    ChapterWorkflowFiles files(qint64 n) { return chapters.chapterWorkflowFiles(n, QString()); }
    // Outline completion and generation are tracked in two separate fields, so both must be clear.
    // Gives up after 10 seconds and returns false, which is why callers wrap it in QVERIFY.
    bool idle() { return QTest::qWaitFor([this] { return !chapters.chapterOutlineCompletionRun && !runs.isGenerating(); }, 10000); }
    // Returns the newest artifact, or null when the run has none, so a test can compare with
    // nullptr to show that nothing was proposed. The pointer leads into a list: use it before the
    // run changes again.
    const AIWorkflowArtifact *artifact()
    {
        const QList<AIWorkflowArtifact> &artifacts = runs.aiWorkflowRun().artifacts;
        return artifacts.isEmpty() ? nullptr : &artifacts.constLast();
    }
};

} // namespace

// h1 to h8 match the rows H1 to H8 of hints_data. otherChapter sets up the same files as h6 and
// differs only in the composer text.
enum class Hint { h1, h2, h3, h4, h5, h6, h7, h8, otherChapter };
enum class Action { outline, draft, handoff, generation };
// unwritable means that a plain file stands where the chapter folder 01_正文卷 should be, so nothing
// can be created beneath it.
enum class Files { missing, present, unwritable };
// What the prompt box ends up holding.
enum class Prompt { outlineTemplate, draftTemplate, memoryDelta, error };

// Lets the enums travel through addColumn and QFETCH, which pass values by meta-type. The macro
// belongs at global scope, after the enums are defined.
Q_DECLARE_METATYPE(Hint)
Q_DECLARE_METATYPE(Action)
Q_DECLARE_METATYPE(Files)
Q_DECLARE_METATYPE(Prompt)

class TestChapterWorkflowActions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // ---------------------------------------------------------------- the outline action

    void anOutlineFillRequestStartsTheCompletion()
    {
        Harness h;
        QVERIFY(h.listen());
        // Set before the step is called, since the artifact and the outcome checked below are read
        // from this run.
        h.runs.aiWorkflowRun = dispatchedRun(u"openChapterOutline"_s);
        // The flag holds the answer back until releaseStalled(), so the checks in between see the
        // state while the completion is still running.
        h.server.enqueue(chatAnswer(u"# 第5章细纲\n\n- 场景一"_s, true));
        // The writer's request, as the supervisor hands it on: taken, it
        // leaves the composer, and no step wording takes its place.
        h.chat.aiChatInput = u"把第5章细纲补齐"_s;
        // Left over from earlier; it must be cleared together with the request, or it would go
        // along with a later one.
        h.chat.aiChatSupplementalInstructionContext = u"旧的补充说明"_s;
        // The chapter comes from the wording: 第5章 in the text leads to files(5), with no document
        // open.
        openChapterOutline(h.app, u"把第5章细纲补齐"_s, std::nullopt);
        const ChapterWorkflowFiles f = h.files(5);
        QCOMPARE(h.app.editor().selectedURL(), f.outline);
        // The request leaves from the event loop and not inside the call above, so this waits for
        // it. The status checks that follow rely on the completion having started.
        QTRY_COMPARE(h.sent(), 1);
        QCOMPARE(h.chat.aiChatInput(), QString());
        QCOMPARE(h.chat.aiChatSupplementalInstructionContext(), QString());
        QCOMPARE(h.chat.aiChatScope(), AIChatScope::currentChapter);
        QCOMPARE(h.app.aiProvider().aiStatus(), u"AI 正在补齐细纲"_s);
        QCOMPARE(h.chat.aiChatStatus(), u"第5章细纲已打开；正在生成待审细纲提案，接受后再生成正文候选。"_s);
        QCOMPARE(h.statusLines.constLast(), u"正在生成第5章细纲补全提案"_s);
        QCOMPARE(h.app.shell().rightPanelMode(), RightPanelMode::aiReview);
        const AIWorkflowArtifact *artifact = h.artifact();
        QVERIFY(artifact);
        QCOMPARE(artifact->kind, AIWorkflowArtifactKind::proposal);
        // The artifact is already pendingReview while the answer is held back: it announces the
        // proposal and does not wait for its text.
        QCOMPARE(artifact->status, AIWorkflowArtifactStatus::pendingReview);
        QCOMPARE(artifact->title, u"章节细纲补全提案"_s);
        QCOMPARE(artifact->summary, u"第5章细纲补全；接受前不会写正文。"_s);
        QCOMPARE(artifact->relativePath, h.relative(f.outline));
        const AIWorkflowActionExecution &execution = *h.runs.aiWorkflowRun().actions.constLast().actionExecution;
        // The action's last outcome is waitingReview and not a success, because the outline file
        // changes only once the writer accepts the proposal.
        QCOMPARE(execution.outcomes.constLast().status, AIWorkflowActionOutcomeStatus::waitingReview);
        QCOMPARE(execution.outcomes.constLast().title, u"章节细纲补全提案已启动"_s);
        // The review is checked only after the answer has been let through and the run has ended,
        // since the proposal's text comes from that answer.
        h.server.releaseStalled();
        QVERIFY(h.idle());
        QVERIFY(h.app.aiReview().aiReview().isPending());
    }

    // A completion that fails after it started leaves no proposal "pending" in the run.
    void aFailedCompletionSkipsItsArtifact()
    {
        Harness h;
        QVERIFY(h.listen());
        h.runs.aiWorkflowRun = dispatchedRun(u"openChapterOutline"_s);
        // The completion is accepted and sent, and fails only on this answer. By then its artifact
        // is registered, so the failure has to move it on to skipped.
        h.server.enqueue(ScriptedHttpResponse::json(500, R"({"error":{"message":"boom"}})"));
        openChapterOutline(h.app, u"把第5章细纲补齐"_s, std::nullopt);
        QVERIFY(h.idle());
        QCOMPARE(h.artifact()->status, AIWorkflowArtifactStatus::skipped);
        QCOMPARE(h.statusLines.constLast(), u"细纲补全失败"_s);
    }

    // The wording decides: 打开 in place of 补齐 opens the same file, but leaves the completion
    // prepared, shows the takeover panel instead of the review, and creates no task.
    void openingOnlyGeneratesNothing()
    {
        Harness h;
        QVERIFY(h.listen());
        openChapterOutline(h.app, u"打开第5章细纲"_s, std::nullopt);
        QCOMPARE(h.app.editor().selectedURL(), h.files(5).outline);
        QCOMPARE(h.statusLines.constLast(), u"章节工作流：细纲已打开，下一步补细纲提案"_s);
        QCOMPARE(h.chat.aiChatStatus(), u"第5章细纲已打开；下一步补齐可执行细纲，接受后再生成正文候选。"_s);
        QCOMPARE(h.app.aiProvider().aiStatus(), u"细纲补全已准备"_s);
        QCOMPARE(h.app.shell().rightPanelMode(), RightPanelMode::takeover);
        QCOMPARE(h.sent(), 0);
        QVERIFY(h.app.taskCenter().taskCenter().tasks.isEmpty());
    }

    // Refused at the start: its reason stands, nothing says it runs, no proposal waits.
    void aRefusedStartLeavesNoPendingOutcome()
    {
        Harness h;
        QVERIFY(h.listen());
        h.runs.aiWorkflowRun = dispatchedRun(u"openChapterOutline"_s);
        // The server is listening and the key is set, so this switch alone causes the refusal.
        h.app.aiProvider().onlineAIEnabled = false;
        openChapterOutline(h.app, u"把第5章细纲补齐"_s, std::nullopt);
        // Searches the whole history, because a "running" line that was shown and then overwritten
        // by the refusal would not be visible in the final text.
        QVERIFY(!h.statusLines.contains(u"正在生成第5章细纲补全提案"_s));
        QVERIFY(h.chat.aiChatStatus().contains(u"在线 AI"_s));
        // The reason for the refusal must be the last thing written to both places; a step that
        // set its usual closing line afterwards would hide it.
        QCOMPARE(h.shell.statusText(), h.chat.aiChatStatus());
        QCOMPARE(h.artifact(), nullptr);
        QCOMPARE(h.sent(), 0);
        QVERIFY(!h.runs.isGenerating());
    }

    void anUnwritableFolderFailsTheStep()
    {
        Harness h;
        // A plain file under the folder's name makes every file creation below that path fail.
        h.vault.write(u"01_正文卷"_s, "不是文件夹");
        openChapterOutline(h.app, u"把第1章细纲补齐"_s, std::nullopt);
        QCOMPARE(h.shell.statusText(), u"细纲步骤失败"_s);
        QVERIFY(!h.shell.promptText().isEmpty());
        // Runs in the same harness, so the generation must replace the outline step's failure line
        // with its own.
        generateChapterDraft(h.app, std::nullopt, u"写第1章"_s);
        QCOMPARE(h.shell.statusText(), u"生成正文候选失败"_s);
        QVERIFY(!h.shell.promptText().isEmpty());
        QCOMPARE(h.sent(), 0);
    }

    // Each file action against the three states of chapter 1's files: what
    // the status line, the prompt box, the assistant and the right panel
    // show, which files are created (their template bytes) and that nothing
    // is sent. The generation runs with online AI off.
    void actionsByFileState_data()
    {
        QTest::addColumn<Action>("action");
        QTest::addColumn<Files>("state");
        QTest::addColumn<QString>("status"); // how the status line starts
        QTest::addColumn<Prompt>("prompt");
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("takesOver"); // chapter scope and the takeover panel
        QTest::addColumn<QStringList>("created");
        // The same text the test puts into the composer before the action. A row expecting it says
        // that the action left the composer alone.
        const QString untouched = u"原来的输入"_s;
        const QString outlineOpened = u"章节工作流：细纲已打开，下一步补细纲提案"_s;
        const QString draftReady = u"章节工作流：正文已就绪，离线可手写"_s;
        const QString handoffOpened = u"已打开第1章交接记录"_s;
        const QStringList none;
        // The outline action is called with an empty request. With no words of the writer to take,
        // it puts its own wording, 补齐第1章细纲, into the composer.
        QTest::newRow("outline, missing") << Action::outline << Files::missing << outlineOpened
                                          << Prompt::outlineTemplate << u"补齐第1章细纲"_s << true
                                          << QStringList{u"细纲"_s};
        // An outline that is already executable gets the same status line and prompt as a fresh
        // template; the sole difference is that no file is created.
        QTest::newRow("outline, present") << Action::outline << Files::present << outlineOpened
                                          << Prompt::outlineTemplate << u"补齐第1章细纲"_s << true << none;
        // The failure comes before the step takes over: composer, chat scope and right panel keep
        // the values set beforehand.
        QTest::newRow("outline, unwritable") << Action::outline << Files::unwritable << u"细纲步骤失败"_s
                                             << Prompt::error << untouched << false << none;
        // Opening a draft or a handoff fills the prompt box with its own prompt.
        QTest::newRow("draft, missing") << Action::draft << Files::missing << draftReady << Prompt::draftTemplate
                                        << untouched << false << QStringList{u"正文"_s};
        QTest::newRow("draft, present") << Action::draft << Files::present << draftReady << Prompt::draftTemplate
                                        << untouched << false << none;
        QTest::newRow("draft, unwritable") << Action::draft << Files::unwritable << u"正文步骤失败"_s
                                           << Prompt::error << untouched << false << none;
        QTest::newRow("handoff, missing") << Action::handoff << Files::missing << handoffOpened << Prompt::memoryDelta
                                          << untouched << false << QStringList{u"交接记录"_s};
        QTest::newRow("handoff, present") << Action::handoff << Files::present << handoffOpened << Prompt::memoryDelta
                                          << untouched << false << none;
        QTest::newRow("handoff, unwritable") << Action::handoff << Files::unwritable << u"打开交接记录失败"_s
                                             << Prompt::error << untouched << false << none;
        // A template outline is thin: the completion is asked for and refused (AI off).
        QTest::newRow("generation, missing") << Action::generation << Files::missing
                                             << u"补齐章节细纲 需要 AI 连接；当前已关闭在线 AI。"_s << Prompt::outlineTemplate
                                             << untouched << true << QStringList{u"细纲"_s};
        // Prepared for a later send: the composer keeps the writer's text.
        QTest::newRow("generation, present") << Action::generation << Files::present << u"正在生成第1章正文候选"_s
                                             << Prompt::draftTemplate << untouched << true << none;
        // Unlike the other two generation rows, this one does not switch to the chapter scope or
        // the takeover panel, because the outline file cannot even be created.
        QTest::newRow("generation, unwritable") << Action::generation << Files::unwritable << u"生成正文候选失败"_s
                                                << Prompt::error << untouched << false << none;
    }
    // A file the editor cannot open (not UTF-8): the editor says why, and the
    // step still sets its own line afterwards, as after an open that worked.
    void aFailedOpenStillEndsWithTheStepsLine_data()
    {
        QTest::addColumn<bool>("draft");
        QTest::addColumn<QString>("status");
        QTest::newRow("draft") << true << u"章节工作流：正文已就绪，离线可手写"_s;
        QTest::newRow("handoff") << false << u"已打开第1章交接记录"_s;
    }
    void aFailedOpenStillEndsWithTheStepsLine()
    {
        QFETCH(bool, draft);
        QFETCH(QString, status);
        Harness h;
        QVERIFY(h.listen());
        const ChapterWorkflowFiles f = h.files(1);
        // All three files exist first, so the step has nothing to create and the failed open is
        // the only thing that goes wrong.
        h.vault.writeText(h.relative(f.outline), executableOutline());
        h.vault.writeText(h.relative(f.draft), kRealDraft);
        h.vault.writeText(h.relative(f.handoff), u"# 第1章交接记录\n"_s);
        const QString target = draft ? f.draft : f.handoff;
        // Overwrites the target with bytes that can never occur in UTF-8; FF and FE are invalid at
        // any position.
        h.vault.write(h.relative(target), QByteArray("\xff\xfe\x00 不是 UTF-8"));
        h.vault.vault().refreshFileTree();
        if (draft)
            openChapterDraft(h.app);
        else
            openChapterHandoff(h.app);
        QVERIFY(h.app.editor().selectedURL() != target);
        // Guards the index below: at(size - 2) needs at least two recorded lines.
        QVERIFY2(h.statusLines.size() >= 2, qPrintable(h.statusLines.join(u" | "_s)));
        // The line before the last must be a different one, written by the failed open. That shows
        // both that the editor reported its reason and that the step's line came after it.
        QVERIFY(h.statusLines.at(h.statusLines.size() - 2) != status);
        QCOMPARE(h.statusLines.constLast(), status);
    }

    void actionsByFileState()
    {
        QFETCH(Action, action);
        QFETCH(Files, state);
        QFETCH(QString, status);
        QFETCH(Prompt, prompt);
        QFETCH(QString, input);
        QFETCH(bool, takesOver);
        QFETCH(QStringList, created);
        Harness h;
        QVERIFY(h.listen());
        h.runs.aiWorkflowRun = dispatchedRun(u"generateChapterDraft"_s);
        // Online AI stays on for the three opening actions, so a request count of zero shows that
        // the actions themselves ask for nothing, not that the switch held them back.
        h.app.aiProvider().onlineAIEnabled = action != Action::generation;
        const ChapterWorkflowFiles f = h.files(1);
        const QString handoffTemplate = u"# 第1章交接记录\n\n- 待填写\n"_s;
        if (state == Files::present) {
            h.vault.writeText(h.relative(f.outline), executableOutline());
            h.vault.writeText(h.relative(f.draft), kRealDraft);
            h.vault.writeText(h.relative(f.handoff), handoffTemplate);
        } else if (state == Files::unwritable) {
            h.vault.write(u"01_正文卷"_s, "不是文件夹");
        }
        // The files were written straight to disk. Refreshing here gives the tree a known start,
        // so a file found in it after the action was added by the action.
        h.vault.vault().refreshFileTree();
        // The bytes from before the action, keyed by role. Roles missing from the created column
        // must still match them afterwards, which catches a step that overwrites a file it should
        // only open.
        const QHash<QString, QByteArray> before{{u"细纲"_s, h.vault.read(h.relative(f.outline))},
                                                {u"正文"_s, h.vault.read(h.relative(f.draft))},
                                                {u"交接记录"_s, h.vault.read(h.relative(f.handoff))}};
        // These four values are set just before the action and differ from what a step that takes
        // over would leave, so a field that was skipped can be told from one that was written.
        h.chat.aiChatInput = u"原来的输入"_s;
        h.chat.aiChatScope = AIChatScope::none;
        h.shell.promptText = u"原来的提示"_s;
        h.shell.showRightPanel(RightPanelMode::tasks, QString());

        // No document is open and no number is given, yet the expected files are chapter 1's in
        // each case: that is the chapter the actions fall back to.
        switch (action) {
        case Action::outline:
            openChapterOutline(h.app, QString(), std::nullopt);
            break;
        case Action::draft:
            openChapterDraft(h.app);
            break;
        case Action::handoff:
            openChapterHandoff(h.app);
            break;
        case Action::generation:
            generateChapterDraft(h.app, std::nullopt, QString());
            break;
        }

        // Rows hold only the start of the line, so the check compares the beginning and prints the
        // full text when it fails.
        QVERIFY2(h.shell.statusText().startsWith(status), qPrintable(h.shell.statusText()));
        const QString promptText = h.shell.promptText();
        switch (prompt) {
        case Prompt::outlineTemplate:
            // Outer whitespace is ignored for the outline prompt. The draft and memory prompts
            // below are compared exactly.
            QCOMPARE(TextUnits::trimmed(promptText),
                     TextUnits::trimmed(h.app.skills().promptTemplateTextOrChapterOutline(u"chapter-outline"_s, f.spec)));
            break;
        case Prompt::draftTemplate: {
            // The generation's prompt states the chapter's one target, as its
            // contract will: neither the plan nor this outline names one.
            ChapterSpec target = f.spec;
            // Only the generation fills in a target. Opening the draft on its own builds the
            // prompt from the spec as it stands.
            if (action == Action::generation)
                target.targetLength =
                    u"总纲和当前细纲均未写明本章字数/体量目标，请根据卷级目标、本章功能和场景密度补出稳妥字数范围。"_s;
            QCOMPARE(promptText, h.app.skills().promptTemplateTextOrChapterDraft(u"chapter-draft"_s, target));
            break;
        }
        case Prompt::memoryDelta:
            QCOMPARE(promptText, h.app.skills().memoryDeltaSkillPrompt());
            break;
        case Prompt::error:
            // The wording of the error is left open; it must not be empty and must have replaced
            // the text set before the action.
            QVERIFY(!promptText.isEmpty() && promptText != u"原来的提示"_s);
            break;
        }
        QCOMPARE(h.chat.aiChatInput(), input);
        QCOMPARE(h.chat.aiChatScope(), takesOver ? AIChatScope::currentChapter : AIChatScope::none);
        QCOMPARE(h.shell.rightPanelMode(), takesOver ? RightPanelMode::takeover : RightPanelMode::tasks);
        const QHash<QString, QString> paths{{u"细纲"_s, f.outline}, {u"正文"_s, f.draft}, {u"交接记录"_s, f.handoff}};
        const QHash<QString, QByteArray> templates{
            {u"细纲"_s, chapterOutlineFileSkeleton(f.spec).toUtf8()},
            {u"正文"_s, chapterDraftFileSkeleton(f.spec).toUtf8()},
            {u"交接记录"_s, chapterHandoffFileSkeleton(f.spec).toUtf8()}};
        for (const QString &role : {u"细纲"_s, u"正文"_s, u"交接记录"_s}) {
            // An absent file counts as empty bytes, so one comparison covers both "still missing"
            // and "unchanged".
            const QByteArray now = QFileInfo::exists(paths[role]) ? h.vault.read(h.relative(paths[role])) : QByteArray();
            // A created file must hold its exact template and also show up in the tree, although
            // the test does not refresh the tree after the action.
            if (created.contains(role)) {
                QCOMPARE(now, templates[role]);
                QVERIFY(h.vault.treeHolds(QFileInfo(paths[role]).fileName()));
            } else {
                QCOMPARE(now, before[role]);
            }
        }
        // Left out are the unwritable state, where there is no file to open, and the generation,
        // which stops at the outline or goes on to the draft depending on the state.
        if (state != Files::unwritable && action != Action::generation)
            QCOMPARE(h.app.editor().selectedURL(), action == Action::outline ? f.outline
                                                   : action == Action::draft ? f.draft
                                                                             : f.handoff);
        // The run has a dispatched action that could take an artifact, yet no row expects one, not
        // even the generation whose completion is refused.
        QCOMPARE(h.artifact(), nullptr);
        QVERIFY(settledBeforeNextRequest(h.server));
        QCOMPARE(h.sent(), 0);
    }

    // Files created or deleted outside the app, with no tree refresh since:
    // the actions go by what is on disk.
    void anActionSeesFilesChangedOutsideTheApp()
    {
        Harness h;
        h.app.aiProvider().onlineAIEnabled = false;
        const ChapterWorkflowFiles f = h.files(1);
        h.vault.writeText(h.relative(f.outline), executableOutline());
        h.vault.writeText(h.relative(f.draft), kRealDraft);
        h.vault.writeText(h.relative(f.handoff), u"# 第1章交接记录\n"_s);
        // The only refresh in this test. The removals and the rewrite below reach the actions
        // through the disk alone.
        h.vault.vault().refreshFileTree();
        openChapterHandoff(h.app);
        QCOMPARE(h.app.editor().selectedURL(), f.handoff);

        QVERIFY(QFile::remove(f.handoff));
        openChapterHandoff(h.app);
        // The tree still listed the handoff, but the action found it gone and wrote the template
        // again.
        QCOMPARE(h.vault.read(h.relative(f.handoff)), chapterHandoffFileSkeleton(f.spec).toUtf8());
        QVERIFY(h.vault.treeHolds(QFileInfo(f.handoff).fileName()));

        QVERIFY(QFile::remove(f.draft));
        // No number and no text: the chapter is taken from the open handoff of chapter 1. Its
        // outline is executable, so the chain goes on and recreates the deleted draft.
        generateChapterDraft(h.app, std::nullopt, QString());
        QCOMPARE(h.vault.read(h.relative(f.draft)), chapterDraftFileSkeleton(f.spec).toUtf8());
        QCOMPARE(h.app.editor().selectedURL(), f.draft);
        QCOMPARE(h.shell.statusText(), u"正在生成第1章正文候选"_s);

        // The outline thinned outside: the chain turns back to the outline.
        h.vault.writeText(h.relative(f.outline), u"# 第1章细纲\n"_s);
        // The same call now ends at the outline, because readiness is judged anew from the file on
        // each request.
        generateChapterDraft(h.app, 1, QString());
        // The composer was empty and stays so. The chain's outline step adds no wording of its own
        // here, unlike openChapterOutline called directly with an empty request.
        QCOMPARE(h.chat.aiChatInput(), QString());
        QCOMPARE(h.app.editor().selectedURL(), f.outline);
    }

    // ---------------------------------------------------------------- finalize and next chapter

    void aFailedFinalizationKeepsItsLine()
    {
        Harness h;
        h.chat.aiChatInput = u"原来的输入"_s;
        // No document is open, so there is no chapter to finalize.
        finalizeChapter(h.app);
        // The chat status is the prefix followed by the exact status line, so the reason for the
        // failure must still be standing in the status line.
        QCOMPARE(h.chat.aiChatStatus(), u"定稿未完成："_s + h.shell.statusText());
        QCOMPARE(h.chat.aiChatInput(), u"原来的输入"_s);
        QVERIFY(!h.statusLines.contains(u"章节工作流：已确认定稿，下一步抽取 Memory Delta"_s));
    }

    void finalizingWithoutAKeyKeepsTheLocalHandoff()
    {
        Harness h;
        QVERIFY(h.vault.openDocument(u"01_正文卷/第03章_雨夜.md"_s, kRealDraft));
        h.chat.aiChatInput = u"原来的输入"_s;
        // Finalizing counts as done without AI: it returns true, writes the handoff file and opens
        // it. Only the extraction of the memory is left for later.
        QVERIFY(finalizeChapter(h.app));
        QCOMPARE(h.app.aiProvider().aiStatus(), u"AI 未配置，已保留本地交接记录"_s);
        QVERIFY(h.app.editor().selectedURL().endsWith(u"_交接记录.md"_s));
        QCOMPARE(h.chat.aiChatInput(), u"原来的输入"_s);
        QCOMPARE(h.shell.statusText(), u"章节工作流：已确认定稿，下一步抽取 Memory Delta"_s);
    }

    void theNextChapterIsPrepared()
    {
        Harness h;
        QVERIFY(h.vault.openDocument(u"01_正文卷/第07章_雨夜.md"_s, kRealDraft));
        h.vault.vault().refreshFileTree();
        h.chat.aiChatInput = u"原来的输入"_s;
        QVERIFY(prepareNextChapter(h.app));
        // The open document is now chapter 8's draft, and the paths are resolved from it: chapter
        // 7 plus one.
        const ChapterWorkflowFiles f = h.chapters.chapterWorkflowFiles(8, h.app.editor().selectedURL());
        QVERIFY(QFileInfo::exists(f.outline) && QFileInfo::exists(f.draft) && QFileInfo::exists(f.handoff));
        // The draft is opened although the prompt box and the status line speak of the outline,
        // which is the next thing to fill in.
        QCOMPARE(h.app.editor().selectedURL(), f.draft);
        QCOMPARE(h.chat.aiChatInput(), u"原来的输入"_s);
        QCOMPARE(h.shell.promptText(),
                 h.app.skills().promptTemplateTextOrChapterOutline(u"chapter-outline"_s, f.spec));
        QCOMPARE(h.shell.statusText(), u"下一章已准备：先补细纲"_s);
    }

    void aFailedCreationPreparesNothing()
    {
        Harness h;
        // The open file lies outside 01_正文卷, because that name is taken by a plain file in the
        // next step. Its own name, 第07章, still gives a chapter to count on from.
        QVERIFY(h.vault.openDocument(u"00_大纲与设定/第07章_旧稿.md"_s, kRealDraft));
        h.vault.write(u"01_正文卷"_s, "不是文件夹");
        h.chat.aiChatInput = u"原来的输入"_s;
        prepareNextChapter(h.app);
        QCOMPARE(h.shell.statusText(), u"新开章节失败"_s);
        QCOMPARE(h.chat.aiChatInput(), u"原来的输入"_s);
    }

    // ---------------------------------------------------------------- the next-step hint

    void hints_data()
    {
        QTest::addColumn<Hint>("hint");
        QTest::addColumn<QString>("start");
        QTest::newRow("H1 candidate, no draft") << Hint::h1 << u"下一步：当前打开的是候选稿，不是正式正文。若要"_s;
        QTest::newRow("H2 candidate, draft exists") << Hint::h2 << u"下一步：当前打开的是候选稿，不是正式正文。正式正文已存在"_s;
        QTest::newRow("H3 no outline") << Hint::h3 << u"下一步：点章控主动作「补细纲」"_s;
        QTest::newRow("H4 thin outline") << Hint::h4 << u"下一步：补完细纲里的场景"_s;
        // A finalized handoff does not outweigh a placeholder draft: the hint still asks for the
        // draft to be generated.
        QTest::newRow("H5 placeholder draft, finalized handoff") << Hint::h5 << u"下一步：点章控主动作「生成正文候选」"_s;
        QTest::newRow("H6 no handoff") << Hint::h6 << u"下一步：正文已存在。"_s;
        QTest::newRow("H7 finalized") << Hint::h7 << u"下一步：当前章已定稿交接。"_s;
        QTest::newRow("H8 template handoff") << Hint::h8 << u"下一步：交接记录只是模板"_s;
        // Chapter 3 has an outline and a draft, which alone would give the H6 hint. The composer
        // names chapter 9, which has no outline, so the H3 hint is expected.
        QTest::newRow("第9章 in the input") << Hint::otherChapter << u"下一步：点章控主动作「补细纲」"_s;
    }
    void hints()
    {
        QFETCH(Hint, hint);
        QFETCH(QString, start);
        Harness h;
        const QString base = u"01_正文卷/第03章_雨夜"_s;
        const QString finalized = u"# 第3章交接记录\n\n## 定稿交接\n\n- 定稿时间：2025-05-01 12:00\n- 已确认定稿\n"_s;
        // The checks have an order. h3 and h4 have a draft and no handoff, like h6, but the
        // missing or thin outline is reported first.
        if (hint != Hint::h3)
            h.vault.writeText(base + u"_细纲.md"_s, hint == Hint::h4 ? u"# 细纲\n"_s : executableOutline());
        const QString draftText = hint == Hint::h5 ? u"正文从这里开始"_s : kRealDraft;
        if (hint != Hint::h1)
            h.vault.writeText(base + u".md"_s, draftText);
        if (hint == Hint::h5 || hint == Hint::h7)
            h.vault.writeText(base + u"_交接记录.md"_s, finalized);
        if (hint == Hint::h8)
            h.vault.writeText(base + u"_交接记录.md"_s, u"# 第3章交接记录\n\n- 待填写\n"_s);
        // The candidate file is what h1 and h2 have open. They differ in whether the formal draft
        // exists beside it.
        const QString open = hint == Hint::h1 || hint == Hint::h2 ? base + u"_候选版.md"_s : base + u".md"_s;
        // For the other hints the opened file is the draft itself, so it gets the same text again
        // and the placeholder of h5 is kept.
        QVERIFY(h.vault.openDocument(open, hint == Hint::h1 || hint == Hint::h2 ? kRealDraft : draftText));
        if (hint == Hint::otherChapter)
            h.chat.aiChatInput = u"第9章怎么写"_s;
        const QString text = chapterNextStepHint(h.app);
        QVERIFY2(text.startsWith(start), qPrintable(text));
    }

    // ---------------------------------------------------------------- draft generation

    void aThinOutlineTurnsIntoAnOutlineProposal()
    {
        Harness h;
        QVERIFY(h.listen());
        h.runs.aiWorkflowRun = dispatchedRun(u"generateChapterDraft"_s);
        // Chapter 3 is open, but the request names chapter 12, and the named chapter wins.
        QVERIFY(h.vault.openDocument(u"01_正文卷/第03章_雨夜.md"_s, kRealDraft));
        h.server.enqueue(chatAnswer(u"# 第12章细纲"_s, true));
        h.chat.aiChatInput = u"写第12章"_s;
        generateChapterDraft(h.app, std::nullopt, u"写第12章"_s);
        const ChapterWorkflowFiles f = h.files(12);
        QCOMPARE(h.app.editor().selectedURL(), f.outline);
        // The chain stopped before the draft step, so not even the draft's template was written.
        QVERIFY(!QFileInfo::exists(f.draft));
        // The request was taken by the outline step, whose wording is not put in its place.
        QCOMPARE(h.chat.aiChatInput(), QString());
        QCOMPARE(h.chat.aiChatSupplementalInstructionContext(), QString());
        // The writer's words are added to the end of the prompt as a constraint; an empty request
        // adds no such section.
        QVERIFY(h.shell.promptText().endsWith(u"### 用户本轮约束\n写第12章"_s));
        QTRY_COMPARE(h.sent(), 1);
        // The status line and the workflow's card say what the outline lacks.
        const QStringList gaps = ChapterReadiness::chapterOutlineGaps(f.outline);
        // The gaps are read from the outline file just created, so this also pins down that a
        // template scene counts as unfilled.
        QVERIFY(gaps.contains(u"场景1 的表面动作、实际冲突、投放信息、人物关系变化、代价或选择、结尾钩子、禁止发散未填"_s));
        // The status line has room only for a shortened list ending in "…". The artifact's summary
        // and the chat status carry all the gaps, joined with "；".
        const QString status = h.statusLines.constLast();
        QVERIFY2(status.startsWith(u"第12章细纲未完成（只有 "_s) && status.endsWith(u"…），AI 先补细纲提案"_s),
                 qPrintable(status));
        QCOMPARE(h.app.aiProvider().aiStatus(), u"正文候选暂缓：正在补齐可执行细纲"_s);
        QCOMPARE(h.artifact()->summary,
                 u"第12章细纲未完成："_s + gaps.join(u"；"_s) + u"；本轮只补齐可执行细纲，接受前不会写正文。"_s);
        QVERIFY(h.chat.aiChatStatus().contains(gaps.join(u"；"_s)));
        h.server.releaseStalled();
        QVERIFY(h.idle());
    }

    void anEmptyRequestAsksForTheCurrentChapter()
    {
        Harness h;
        QVERIFY(h.listen());
        h.server.enqueue(chatAnswer(u"# 细纲"_s));
        QVERIFY(h.vault.openDocument(u"01_正文卷/第03章_雨夜.md"_s, kRealDraft));
        // The composer's text differs from the empty request passed to the call, so it belongs to
        // something else and must not be used up.
        h.chat.aiChatInput = u"别的问题"_s;
        generateChapterDraft(h.app, std::nullopt, QString());
        QVERIFY(!h.shell.promptText().contains(u"### 用户本轮约束"_s));
        // Not the composer's request: what the writer typed there stays.
        QCOMPARE(h.chat.aiChatInput(), u"别的问题"_s);
        QVERIFY(h.idle());
        QCOMPARE(h.sent(), 1);
    }

    void theNextChapterAfterTheOpenOne()
    {
        Harness h;
        QVERIFY(h.listen());
        h.app.aiProvider().onlineAIEnabled = false;
        QVERIFY(h.vault.openDocument(u"01_正文卷/第07章_雨夜.md"_s, kRealDraft));
        h.vault.vault().refreshFileTree();
        generateChapterDraft(h.app, std::nullopt, u"写下一章"_s);
        // Chapter 7 is open and the request says 下一章, so the target is 7 + 1 = 8. That chapter has
        // no outline yet, so the chain stops there.
        QCOMPARE(h.app.editor().selectedURL(), h.files(8).outline);
    }

    void anExecutableOutlineGeneratesTheDraftCandidate_data()
    {
        QTest::addColumn<bool>("draftExists");
        QTest::newRow("no draft yet") << false;
        QTest::newRow("existing draft") << true;
    }
    void anExecutableOutlineGeneratesTheDraftCandidate()
    {
        QFETCH(bool, draftExists);
        Harness h;
        QVERIFY(h.listen());
        const ChapterWorkflowFiles f = h.files(3);
        h.vault.writeText(h.relative(f.outline), executableOutline());
        if (draftExists)
            h.vault.writeText(h.relative(f.draft), kRealDraft);
        const QByteArray outlineBytes = h.vault.read(h.relative(f.outline));
        h.server.enqueue(chatAnswer(kRealDraft + u"新候选"_s));
        h.chat.aiChatInput = u"按细纲写"_s;
        generateChapterDraft(h.app, 3, u"按细纲写"_s);
        QCOMPARE(h.app.editor().selectedURL(), f.draft);
        QVERIFY(h.statusLines.contains(u"正在生成第3章正文候选"_s));
        // The segments need several trips through the event loop, so this waits for the assembled
        // candidate to reach the review.
        QTRY_VERIFY(h.app.aiReview().aiReview().isPending());
        // Taken by the generation: the composer is empty, with no step wording in it.
        QCOMPARE(h.chat.aiChatInput(), QString());
        // A whole chapter is drafted in segments: the first request is the first segment.
        QVERIFY(h.sent() >= 1);
        // baseline is the index of the first request made by the step; earlier entries in the list
        // do not belong to it.
        QVERIFY(h.server.requests().at(h.baseline).body.contains(QByteArrayLiteral("## 本轮片段职责")));
        QCOMPARE(h.vault.read(h.relative(f.outline)), outlineBytes);
        // The candidate exists only as a pending review. An existing draft must keep its bytes
        // until the writer accepts.
        if (draftExists)
            QCOMPARE(h.vault.read(h.relative(f.draft)), kRealDraft.toUtf8());
    }

    // One length target for the chapter: the prompt box, the contract that
    // every segment request carries, and nothing else, whether it comes from
    // the outline (whose scenes have figures of their own) or the writer.
    void theChapterHasOneTargetLength_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("target");
        // The allowed range is 10 percent either way: 3000 gives 2700 to 3300, and 5000 in the
        // next row gives 4500 to 5500. The writer's figure wins over the outline's.
        QTest::newRow("the outline's") << u"按细纲写"_s
                                       << u"当前细纲指定体量：目标约 3000 字；允许 2700-3300 个非空白字符。"_s;
        QTest::newRow("the writer's") << u"这章写 5000 字左右"_s
                                      << u"用户指定体量：目标 5000 字；允许 4500-5500 个非空白字符。"_s;
    }

    void theChapterHasOneTargetLength()
    {
        QFETCH(QString, request);
        QFETCH(QString, target);
        Harness h;
        QVERIFY(h.listen());
        // Answers each request alike, because the number of segment requests is not fixed in
        // advance; a queue would need an exact count.
        h.server.setResponder([](const RecordedHttpRequest &) { return chatAnswer(kRealDraft); });
        const ChapterWorkflowFiles f = h.files(3);
        // Several figures compete here: the chapter's total of 3000, its parts (500 + 1500 + 1000
        // = 3000) and a scene's own range of 1500-2000. Only the total may become the target.
        h.vault.writeText(h.relative(f.outline),
                          executableOutline() +
                              u"\n## 体量目标\n全章约 3000 字，开场 500 字、对峙 1500 字、余波 1000 字。\n"
                              u"\n## 场景三：码头余波\n- 篇幅：1500-2000 字\n"_s);
        generateChapterDraft(h.app, 3, request);
        const QString prompt = h.shell.promptText();
        QVERIFY2(prompt.contains(target), qPrintable(prompt));
        QVERIFY(!prompt.contains(u"总纲未写明"_s));
        QTRY_VERIFY_WITH_TIMEOUT(h.sent() >= 1, 10000);
        const QString first = QString::fromUtf8(h.server.requests().at(h.baseline).body);
        QVERIFY2(first.contains(u"体量目标："_s + target), qPrintable(first.left(2000)));
        // 1750 is the middle of the scene's range 1500-2000; finding it would mean that a scene's
        // figure had been taken for the chapter's.
        QVERIFY(!first.contains(u"目标约 1750"_s));
        QVERIFY(!first.contains(u"1500-2000 个非空白字符"_s));
        QVERIFY(h.idle());
    }

    void aDraftTheEditorCannotTakeGeneratesNothing()
    {
        Harness h;
        QVERIFY(h.listen());
        const ChapterWorkflowFiles f = h.files(3);
        h.vault.writeText(h.relative(f.outline), executableOutline());
        // Not valid UTF-8, so the editor refuses the file. The chain must then stop, since a
        // candidate needs the draft open.
        h.vault.write(h.relative(f.draft), QByteArray("\xb5\xda\xc8\xfd\xd5\xc2")); // GBK
        generateChapterDraft(h.app, 3, QString());
        QCOMPARE(h.shell.statusText(), u"已取消生成正文候选"_s);
        QCOMPARE(h.sent(), 0);
    }

    // The unsaved-changes question answered "取消" when the chain opens the
    // outline or the draft: nothing is generated, the open document stays.
    void aCancelledQuestionGeneratesNothing_data()
    {
        QTest::addColumn<bool>("executable");
        QTest::newRow("thin outline") << false;
        QTest::newRow("executable outline") << true;
    }
    void aCancelledQuestionGeneratesNothing()
    {
        QFETCH(bool, executable);
        Harness h;
        QVERIFY(h.listen());
        h.runs.aiWorkflowRun = dispatchedRun(u"generateChapterDraft"_s);
        const ChapterWorkflowFiles f = h.files(3);
        // The two outlines stop the chain at different points: a thin one when it opens the
        // outline, an executable one when it opens the draft.
        h.vault.writeText(h.relative(f.outline), executable ? executableOutline() : u"# 第3章细纲\n"_s);
        QVERIFY(h.vault.openDocument(u"00_大纲与设定/笔记.md"_s, u"笔记"_s));
        h.app.editor().editorText = u"笔记，还没保存"_s;
        h.app.editor().isDirty = true;
        h.shell.promptText = u"原来的提示"_s;
        // Queued beforehand, because the question is asked and answered inside the call below.
        h.vault.prompt().answerAlert(u"取消"_s);
        generateChapterDraft(h.app, 3, QString());
        QCOMPARE(h.shell.statusText(), u"已取消生成正文候选"_s);
        QCOMPARE(h.app.editor().selectedURL(), h.vault.path(u"00_大纲与设定/笔记.md"_s));
        QCOMPARE(h.app.editor().editorText(), u"笔记，还没保存"_s);
        // The prompt box is filled only after the file has been opened, so a cancelled open leaves
        // the earlier prompt in place.
        QCOMPARE(h.shell.promptText(), u"原来的提示"_s);
        // Shows that the question really came up; an unused answer would mean that the dirty
        // document was passed over without asking.
        QVERIFY(h.vault.prompt().allAnswersUsed());
        QCOMPARE(h.artifact(), nullptr);
        QVERIFY(settledBeforeNextRequest(h.server));
        QCOMPARE(h.sent(), 0);
        QVERIFY(!h.runs.isGenerating());
    }

    // A second request refused while the first still runs: the writer's
    // words stay in the composer, no step wording replaces them.
    void aRefusedDraftRequestKeepsTheWritersText()
    {
        Harness h;
        QVERIFY(h.listen());
        const ChapterWorkflowFiles f = h.files(3);
        h.vault.writeText(h.relative(f.outline), executableOutline());
        h.vault.writeText(h.relative(f.draft), kRealDraft);
        // Stands for a generation already under way, without starting one, so the request count
        // stays at zero.
        h.runs.isGenerating = true;
        h.chat.aiChatInput = u"第3章再写一版"_s;
        h.chat.aiChatSupplementalInstructionContext = u"写作者的补充"_s;
        generateChapterDraft(h.app, std::nullopt, u"第3章再写一版"_s);
        // The refusal comes after the draft has been opened: the editor moves to it, while
        // composer and supplemental text stay as they were.
        QCOMPARE(h.app.editor().selectedURL(), f.draft);
        QCOMPARE(h.chat.aiChatInput(), u"第3章再写一版"_s);
        QCOMPARE(h.chat.aiChatSupplementalInstructionContext(), u"写作者的补充"_s);
        QVERIFY(!h.app.aiReview().aiReview().isPending());
        QVERIFY(settledBeforeNextRequest(h.server));
        QCOMPARE(h.sent(), 0);
    }

    void withOnlineAIOffTheDraftIsPrepared()
    {
        Harness h;
        QVERIFY(h.listen());
        h.app.aiProvider().onlineAIEnabled = false;
        const ChapterWorkflowFiles f = h.files(3);
        h.vault.writeText(h.relative(f.outline), executableOutline());
        generateChapterDraft(h.app, 3, QString());
        // The status line is the same as for a real generation. That the AI is off is told by the
        // AI status and the chat status below.
        QCOMPARE(h.shell.statusText(), u"正在生成第3章正文候选"_s);
        QCOMPARE(h.app.aiProvider().aiStatus(), u"在线 AI 已关闭"_s);
        QCOMPARE(h.chat.aiChatStatus(), u"需要 AI 连接：已准备第3章正文文件和正文候选指令；启用在线 AI 后再生成提案。"_s);
        QCOMPARE(h.app.shell().rightPanelMode(), RightPanelMode::takeover);
        QVERIFY(QFileInfo::exists(f.draft));
        QCOMPARE(h.sent(), 0);
    }

    // The supervisor: a next-step question waits for the AI (online AI
    // being off) and nothing is acted on, a request for the chapter's
    // prose runs the chain, the chapter's memory goes to the memory request.
    void theSupervisorRoutesTheInput_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("inputAfter"); // a request carried out leaves the composer
        QTest::addColumn<QString>("status"); // how the status line starts
        QTest::newRow("本章下一步") << u"本章下一步"_s << u"本章下一步"_s << u"AI 未就绪，本地功能可继续使用"_s;
        QTest::newRow("what the next chapter holds") << u"下一章写什么"_s << u"下一章写什么"_s
                                                     << u"AI 未就绪，本地功能可继续使用"_s;
        // The chain's outline step, which then waits for the AI: the request stays.
        QTest::newRow("the whole chapter's prose")
            << u"生成本章完整正文"_s << u"生成本章完整正文"_s << u"补齐章节细纲 需要 AI 连接"_s;
        QTest::newRow("the chapter's memory") << u"抽取当前章记忆"_s << u"抽取当前章记忆"_s
                                              << u"未定稿，不能抽取本书记忆"_s;
        // The next chapter's three files: done, the request leaves the composer.
        QTest::newRow("新建下一章") << u"新建下一章"_s << QString() << u"下一章已准备：先补细纲"_s;
        QTest::newRow("准备下一章") << u"帮我准备下一章"_s << QString() << u"下一章已准备：先补细纲"_s;
    }

    void theSupervisorRoutesTheInput()
    {
        QFETCH(QString, input);
        QFETCH(QString, inputAfter);
        QFETCH(QString, status);
        Harness h;
        QVERIFY(h.listen());
        h.app.aiProvider().onlineAIEnabled = false;
        QVERIFY(h.vault.openDocument(u"01_正文卷/第07章_雨夜.md"_s, kRealDraft));
        h.vault.vault().refreshFileTree();
        h.chat.aiChatInput = input;
        // Goes through the assistant's entry point and not a chapter function, so the routing is
        // decided from the composer text alone.
        sendAssistantRequest(h.app);
        QCOMPARE(h.chat.aiChatInput(), inputAfter);
        QVERIFY2(h.shell.statusText().startsWith(status), qPrintable(h.shell.statusText()));
        QVERIFY(!h.app.aiReview().aiReview().isPending());
        QCOMPARE(h.sent(), 0);
        // Only the next-chapter request opens chapter 8.
        const ChapterWorkflowFiles next =
            h.chapters.chapterWorkflowFiles(8, h.vault.path(u"01_正文卷/第07章_雨夜.md"_s));
        // Worked through: 新建下一章 holds 下一章 and gives true; 下一章写什么 also holds 写什么 and gives false;
        // 本章下一步 does not hold 下一章 at all and gives false.
        QCOMPARE(QFileInfo::exists(next.draft), input.contains(u"下一章"_s) && !input.contains(u"写什么"_s));
        if (QFileInfo::exists(next.draft))
            QCOMPARE(h.app.editor().selectedURL(), next.draft);
    }

    // Asked for a finalized chapter's memory (also by the chapter inspector's
    // "补 Memory"), the supervisor starts the Memory Delta request, never a
    // chat turn; its answer waits for review, and the request leaves the composer.
    void theChaptersMemoryGoesToTheMemoryRequest_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("instruction");
        QTest::newRow("the memory step") << u"抽取当前章记忆"_s << QString();
        QTest::newRow("the inspector's memory loop")
            << u"《第3章 · 雨夜》记忆闭环"_s
            << u"围绕《第3章 · 雨夜》补齐长期记忆闭环：核对正文、细纲、交接记录、Chapter Commit 和现有 Memory 状态。"
               u"\n\n只给受控步骤和候选 Memory Delta，不要直接写正文、Story Bible、Memory 或 Storygraph canon。"_s;
    }
    void theChaptersMemoryGoesToTheMemoryRequest()
    {
        QFETCH(QString, input);
        QFETCH(QString, instruction);
        Harness h;
        QVERIFY(h.listen());
        QVERIFY(h.vault.openDocument(u"01_正文卷/第3章_雨夜_正文.md"_s, kRealDraft));
        // The line with 人工定稿 marks the chapter as finalized. Without a finalized handoff the same
        // request is refused with 未定稿，不能抽取本书记忆.
        h.vault.writeText(u"01_正文卷/第3章_雨夜_交接记录.md"_s, u"- 证据权重：1.00（人工定稿）"_s);
        h.server.enqueue(chatAnswer(u"- 已确认 canon：码头的灯灭了。"_s));
        h.chat.aiChatInput = input;
        h.chat.aiChatSupplementalInstructionContext = instruction;
        sendAssistantRequest(h.app);
        // The request goes out once its prompt's memory sections are made.
        QTRY_COMPARE(h.sent(), 1);
        QVERIFY(h.idle());
        // An empty message list shows that the request was not handled as a chat turn; its answer
        // sits in the review instead.
        QVERIFY(h.chat.aiChatMessages().isEmpty());
        QCOMPARE(h.app.aiReview().aiReview().sourceAction, u"记忆增量"_s);
        QCOMPARE(h.shell.statusText(), u"请在提案差异中确认 Memory Delta"_s);
        QCOMPARE(h.chat.aiChatInput(), QString());
    }

    // The supervisor hands a next-chapter draft request to the chain.
    void theAssistantHandsAChapterDraftRequestToTheChain()
    {
        Harness h;
        QVERIFY(h.listen());
        h.app.aiProvider().onlineAIEnabled = false;
        QVERIFY(h.vault.openDocument(u"01_正文卷/第07章_雨夜.md"_s, kRealDraft));
        h.vault.vault().refreshFileTree();
        // Also holds 下一章, but asks for prose, so it goes to the draft chain and stops at chapter
        // 8's outline, where 新建下一章 would create three files and open the draft.
        h.chat.aiChatInput = u"写下一章正文"_s;
        sendAssistantRequest(h.app);
        // Chapter 8's outline step, refused with online AI off: the request stays.
        QCOMPARE(h.app.editor().selectedURL(), h.files(8).outline);
        QCOMPARE(h.chat.aiChatInput(), u"写下一章正文"_s);
    }
};

// Runs the tests under QCoreApplication: there is an event loop for the waits and network replies,
// but no GUI.
QTEST_GUILESS_MAIN(TestChapterWorkflowActions)
#include "tst_chapter_workflow_actions.moc"
