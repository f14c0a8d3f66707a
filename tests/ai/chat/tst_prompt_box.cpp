/*
 * Drives the prompt box through the app's topics: filling it from templates, copying it, and
 * running it as a plain generation or as a proposal. Tests of local behaviour build a
 * VaultFixture, while those that go through a provider build a Harness with a scripted HTTP
 * server. Runs finish asynchronously, so a test queues its answers first, starts the run, and
 * waits with the QTRY macros before it reads the prompt box, history, task list or review. Answers
 * marked as stalled hold a run in flight, which lets blocking and stopping be observed.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QThreadPool>

#include "ai/chat/ChatTopic.h"
#include "ai/provider/AIProviderTopic.h"
#include "ai/review/AIReviewTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "app/Clock.h"
#include "app/ShellTopic.h"
#include "app/TaskStarter.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "memory/MemoryBridge.h"
#include "prompts/BuiltInPrompts.h"
#include "prompts/PromptKind.h"
#include "skills/SkillsTopic.h"
#include "support/ScriptedProvider.h"
#include "tasks/TaskCenterTopic.h"
#include "vault/HistoryTopic.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// The writer's text of a chat-completions request body: its last message.
QString sentUserText(const QByteArray &body)
{
    // A body that is not valid JSON falls through as an empty object and then an empty array, so
    // it gives an empty string. The check below is needed because last() must not be called on an
    // empty array.
    const QJsonArray messages = QJsonDocument::fromJson(body).object().value(u"messages"_s).toArray();
    return messages.isEmpty() ? QString() : messages.last().toObject().value(u"content"_s).toString();
}

const QString kKey = u"sk-prompt-box-0123456789abcdef"_s;

// A vault with a confirmed provider on a scripted server.
struct Harness : ScriptedProvider {
    Harness()
        : ScriptedProvider(kKey)
    {}
    // An empty result means a request for that purpose may start. The reason is asked afresh at
    // the current time on each call, so it follows runs that begin or end between two calls.
    QString blockReason(AIModelRuntimePurpose purpose)
    {
        return app.aiRuns().aiRequestBlockReason(purpose, Clock::now());
    }
};

} // namespace

// Qt Test runs each private slot as a test, and a slot whose name ends in _data supplies the rows
// for the test it is named after. The class has no fields: every test builds its own fixture.
class TestPromptBox : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Rows give only the opening of each text, so later wording can change freely. The fixture has
    // no rule pack, hence 未选择 in the first three rows. The handoff row takes its text from the
    // function that builds it.
    void templates_data()
    {
        QTest::addColumn<PromptKind>("kind");
        QTest::addColumn<QString>("start");
        QTest::newRow("book outline") << PromptKind::bookOutline
                                      << u"使用当前本书规则包：未选择。\n\n任务：整理主纲要 / 总纲设定。"_s;
        QTest::newRow("chapter outline") << PromptKind::chapterOneOutline
                                         << u"使用当前本书规则包：未选择。\n\n任务：为第1章生成可执行细纲。"_s;
        QTest::newRow("chapter draft") << PromptKind::chapterOneDraft
                                       << u"使用当前本书规则包：未选择。\n\n任务：为第1章写正文初稿。"_s;
        QTest::newRow("revise") << PromptKind::reviseCurrentText
                                << u"使用当前本书规则包。\n\n任务：改写当前编辑区文本。"_s;
        QTest::newRow("memory delta") << PromptKind::memoryDelta << u"# 当前章节 Memory Delta\n\n- 单元：当前章节\n"_s;
        QTest::newRow("setting check") << PromptKind::settingCheck
                                       << u"使用当前本书规则包。\n\n任务：对以下设定/章节安排做设定校验。"_s;
        QTest::newRow("handoff") << PromptKind::handoff << firstChapterHandoffSkeleton();
    }

    void templates()
    {
        QFETCH(PromptKind, kind);
        QFETCH(QString, start);
        VaultFixture vault;
        // Edited text goes in first, so the check below proves that loading a template replaces
        // what the box held.
        vault.model().shell().promptText = u"改过的指令"_s;
        vault.model().aiReview().loadPromptTemplate(kind);
        // The second argument prints the whole text on failure; startsWith alone would report only
        // false.
        QVERIFY2(vault.model().shell().promptText().startsWith(start), qPrintable(vault.model().shell().promptText()));
        QCOMPARE(vault.model().shell().statusText(), u"已生成指令"_s);
    }

    void packTemplatesAndOpenFile()
    {
        VaultFixture vault;
        SkillsTopic &skills = vault.model().skills();
        SkillProfile pack;
        pack.id = pack.url = vault.path(u"skills/rules/SKILL.md"_s);
        pack.name = pack.displayTitle = u"本书规则"_s;
        // A pack carries its templates in its Markdown body: under the templates heading, a
        // level-three heading names the template and a fenced block holds its text. Here
        // {{skill_name}} becomes 本书规则, so book-outline yields 纲要模板 本书规则.
        pack.body =
            u"# 规则\n\n## Norvelle Prompt Templates\n\n### book-outline\n```text\n纲要模板 {{skill_name}}\n```\n"
            u"### humanize-current\n```text\n去味模板\n```\n"_s;
        skills.skills = QList<SkillProfile>{pack};
        AIReviewTopic &review = vault.model().aiReview();
        QCOMPARE(review.promptTemplateText(PromptKind::bookOutline), u"纲要模板 本书规则"_s);
        QCOMPARE(skills.promptTemplateTextOrDeAIRewrite(), u"去味模板"_s);
        // With the pack gone, the same call gives the built-in rewrite text, so the lookup follows
        // the current list.
        skills.skills = QList<SkillProfile>{};
        QVERIFY(skills.promptTemplateTextOrDeAIRewrite().startsWith(
            u"使用当前本书规则包：未选择。\n\n任务：对当前编辑区文本做“去 AI 化”改写。"_s));

        // An open chapter changes the handoff text: it is built from that chapter's display title,
        // not from the first-chapter skeleton seen in the template rows.
        QVERIFY(vault.openDocument(u"01_正文卷/第2章_雨夜.md"_s, u"正文"_s));
        const QString label = vault.chapters().chapterDisplayTitle(vault.editor().selectedURL());
        QCOMPARE(review.promptTemplateText(PromptKind::handoff), chapterHandoffRecordText(label));
        QCOMPARE(review.promptTemplateText(PromptKind::contextPack), vault.model().chat().contextPackPrompt());
        vault.model().shell().promptText = u"改过的指令"_s;
        review.loadContextPackIntoPrompt();
        QCOMPARE(vault.model().shell().promptText(), vault.model().chat().contextPackPrompt());
    }

    // The context pack names the pack the prompts use, as it goes to the model.
    void contextPackNamesTheActiveRulePack()
    {
        VaultFixture vault;
        QVERIFY(vault.model().chat().contextPackPrompt().startsWith(u"使用当前本书规则包：未选择。\n\n项目路径："_s));
        SkillProfile pack;
        pack.id = pack.url = vault.path(u"skills/rules/SKILL.md"_s);
        pack.name = pack.displayTitle = u"雨城规则"_s;
        // Putting a single pack in the list is enough to make it the active one; nothing selects
        // it. The prompt picks up the name on the next call.
        vault.model().skills().skills = QList<SkillProfile>{pack};
        QVERIFY(vault.model().chat().contextPackPrompt().startsWith(u"使用当前本书规则包：雨城规则。\n\n项目路径："_s));
    }

    void copy()
    {
        VaultFixture vault;
        ShellTopic &shell = vault.model().shell();
        shell.promptText = u" \n\t"_s;
        // A known status is set first, so the test can tell that a refused copy leaves it alone.
        shell.statusText = u"之前"_s;
        vault.model().aiReview().copyPromptText();
        QVERIFY(vault.prompt().copied().isEmpty());
        QCOMPARE(shell.statusText(), u"之前"_s);
        // Blank text is refused, but text with content is copied exactly, with its outer spaces
        // and line break.
        shell.promptText = u"  指令 \n"_s;
        vault.model().aiReview().copyPromptText();
        QCOMPARE(vault.prompt().copied(), QStringList{u"  指令 \n"_s});
        QCOMPARE(shell.statusText(), u"指令已复制"_s);
    }

    // The answer replaces the prompt box and the run is on record; the manuscript is untouched.
    void generateToPromptBox()
    {
        Harness h;
        QVERIFY(h.listen());
        QVERIFY(h.vault.openDocument(u"01_正文卷/第1章.md"_s, u"正文不动"_s));
        h.server.enqueue(ScriptedHttpResponse::json(200, chatCompletionAnswer(u"整理后的指令"_s)));
        h.app.shell().promptText = u"请整理指令"_s;
        // Checked before the run, so a provider that is not ready fails here and not as a timeout
        // below.
        QCOMPARE(h.blockReason(AIModelRuntimePurpose::defaultGeneration), QString());
        h.app.aiReview().generateToPromptBox();
        QTRY_COMPARE(h.app.shell().promptText(), u"整理后的指令"_s);
        QCOMPARE(h.sent(), 1);
        QVERIFY(QString::fromUtf8(h.server.requests().last().body).contains(u"请整理指令"_s));
        // The writing task's input; the chapter's memory bridge, made on the pool, comes right before the task.
        const QString input = sentUserText(h.server.requests().last().body);
        QVERIFY2(input.startsWith(u"当前本书规则包："_s), qPrintable(input.left(200)));
        QVERIFY(input.contains(u"\n\n### 当前章记忆桥\n当前章："_s));
        // The write boundary closes the memory bridge, so joining it to the task heading in one
        // string proves that nothing stands between them.
        QVERIFY(input.contains(memoryBridgeWriteBoundary() + u"\n\n### 用户任务 / 工作流指令\n请整理指令"_s));
        QCOMPARE(h.app.editor().liveEditorText, u"正文不动"_s);
        // Read without a further wait: the history entry and the task must be complete once the
        // box shows the answer.
        const QList<PromptHistoryEntry> records = h.app.history().promptHistory();
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.first().action, u"生成到提示词框"_s);
        QCOMPARE(records.first().filePath, u"01_正文卷/第1章.md"_s);
        QCOMPARE(records.first().model, u"gpt-test"_s);
        QCOMPARE(records.first().status, u"成功"_s);
        const NORVELLETaskRecord &task = h.app.taskCenter().taskCenter().tasks.first();
        QCOMPARE(task.title, u"生成到提示词框"_s);
        QCOMPARE(task.status, NORVELLETaskStatus::succeeded);
    }

    // Another vault opened while the bridge was being made: nothing is sent.
    void aVaultSwitchDropsTheWritingTask()
    {
        Harness h;
        QVERIFY(h.listen());
        QVERIFY(h.vault.openDocument(u"01_正文卷/第1章.md"_s, u"正文不动"_s));
        h.app.shell().promptText = u"请整理指令"_s;
        const qsizetype tasks = h.app.taskCenter().taskCenter().tasks.size();
        h.app.aiReview().generateToPromptBox();
        // Raising this counter stands in for opening another vault. It has to happen before events
        // are processed, while the run started above still belongs to the old number.
        ++h.app.vault().projectOpenPipelineGeneration;
        QVERIFY(waitForPoolTasks(20000));
        // Delivers what the pool work posted back to this thread. Without it, zero requests could
        // mean only that the result had not arrived yet.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(h.sent(), 0);
        QCOMPARE(h.app.taskCenter().taskCenter().tasks.size(), tasks);
        QCOMPARE(h.app.shell().promptText(), u"请整理指令"_s);
    }

    void proposalNeedsAnOpenFile()
    {
        VaultFixture vault;
        // The refusal is immediate, so both status texts can be compared without waiting.
        vault.model().aiReview().generateProposalFromPrompt();
        QCOMPARE(vault.model().aiProvider().aiStatus(), u"没有明确 AI 写入目标"_s);
        QCOMPARE(vault.model().shell().statusText(), u"请先打开正文，或用编辑区章控 / 右侧 AI 输入生成正文候选"_s);
    }

    // A proposal ends as the pending review of the file; while it runs the
    // other generation is blocked and a second proposal is refused.
    void proposalEndsInReview()
    {
        Harness h;
        QVERIFY(h.listen());
        QVERIFY(h.vault.openDocument(u"01_正文卷/第1章.md"_s, u"旧正文"_s));
        ScriptedHttpResponse answer = ScriptedHttpResponse::json(200, chatCompletionAnswer(u"新正文"_s));
        // The server holds this answer until releaseStalled(), which keeps the run active for the
        // checks in between.
        answer.stall = true;
        h.server.enqueue(answer);
        h.app.shell().promptText = u"改得更紧"_s;
        h.app.aiReview().generateProposalFromPrompt();
        QTRY_COMPARE(h.sent(), 1);
        QVERIFY(h.app.aiRuns().hasCancellableAIRequest());
        QVERIFY(!h.blockReason(AIModelRuntimePurpose::quickProposal).isEmpty());
        QVERIFY(!h.blockReason(AIModelRuntimePurpose::defaultGeneration).isEmpty());
        // No second answer is queued, as this call must be turned away before it sends anything.
        // The shell then shows the same reason that blockReason() gives.
        h.app.aiReview().generateProposalFromPrompt();
        QCOMPARE(h.app.aiProvider().aiStatus(), u"已有 AI 任务运行中"_s);
        QCOMPARE(h.app.shell().statusText(), h.blockReason(AIModelRuntimePurpose::quickProposal));

        h.server.releaseStalled();
        // value(0) gives a default variant while the list is empty, so it can be polled before the
        // answer arrives.
        QTRY_COMPARE(h.app.aiReview().aiReview().variants.value(0).text, u"新正文"_s);
        QCOMPARE(h.app.aiReview().aiReview().baseText, u"旧正文"_s);
        QCOMPARE(h.app.aiReview().aiReview().targetFilePath, u"01_正文卷/第1章.md"_s);
        // The answer waits in the review beside the old text as its base; the editor itself is not
        // changed.
        QCOMPARE(h.app.editor().liveEditorText, u"旧正文"_s);
        QCOMPARE(h.app.history().promptHistory().first().action, u"生成提案到审阅"_s);
        QVERIFY(!h.app.aiRuns().hasCancellableAIRequest());
        QCOMPARE(h.blockReason(AIModelRuntimePurpose::quickProposal), QString());
    }

    // A stopped proposal says so in its own words; its task keeps its retry id.
    void stoppedProposalSaysSo()
    {
        Harness h;
        QVERIFY(h.listen());
        QVERIFY(h.vault.openDocument(u"01_正文卷/第1章.md"_s, u"旧正文"_s));
        ScriptedHttpResponse answer = ScriptedHttpResponse::json(200, chatCompletionAnswer(u"迟到的答案"_s));
        answer.stall = true;
        h.server.enqueue(answer);
        h.app.shell().promptText = u"改得更紧"_s;
        h.app.aiReview().generateProposalFromPrompt();
        QTRY_COMPARE(h.sent(), 1);
        h.app.aiRuns().cancelActiveAIRequest(true);
        QTRY_COMPARE(h.app.shell().statusText(), u"已停止生成提案"_s);
        h.server.releaseStalled();
        // Lets the late answer play out before the status is compared again, to show that it does
        // not overwrite the stop message.
        QVERIFY(settledBeforeNextRequest(h.server));
        QCOMPARE(h.app.shell().statusText(), u"已停止生成提案"_s);
        const NORVELLETaskRecord &task = h.app.taskCenter().taskCenter().tasks.first();
        QCOMPARE(task.retryAction, u"generateToEditor"_s);
        QCOMPARE(task.status, NORVELLETaskStatus::cancelled);
    }

    // A retry re-enters the command that made the task, as it stands now.
    void retryReentersTheGeneration_data()
    {
        QTest::addColumn<bool>("proposal");
        // Each row is named after the retry id its command must leave on the task.
        QTest::newRow("generateToPromptBox") << false;
        QTest::newRow("generateToEditor") << true;
    }
    void retryReentersTheGeneration()
    {
        QFETCH(bool, proposal);
        Harness h;
        QVERIFY(h.listen());
        // A file that is no chapter: one request a run (a chapter adds its gate's calls).
        QVERIFY(h.vault.openDocument(u"notes/草稿.md"_s, u"旧正文"_s));
        // The two answers differ, so the last check can tell the retry's result from the first
        // run's.
        h.server.enqueue(ScriptedHttpResponse::json(200, chatCompletionAnswer(u"第一次"_s)));
        h.server.enqueue(ScriptedHttpResponse::json(200, chatCompletionAnswer(u"第二次"_s)));
        h.app.shell().promptText = u"写紧一点"_s;
        if (proposal)
            h.app.aiReview().generateProposalFromPrompt();
        else
            h.app.aiReview().generateToPromptBox();
        TaskCenterTopic &center = h.app.taskCenter();
        QTRY_VERIFY(!center.taskCenter().tasks.isEmpty() &&
                    center.taskCenter().tasks.first().status == NORVELLETaskStatus::succeeded);
        // A copy, not a reference: the retry puts a new record at the front of this list.
        const NORVELLETaskRecord first = center.taskCenter().tasks.first();
        QCOMPARE(first.retryAction, proposal ? u"generateToEditor"_s : u"generateToPromptBox"_s);
        // A prompt-box run has replaced the box with 第一次 by now, so the instruction is put back
        // for the retry to use.
        h.app.shell().promptText = u"写紧一点"_s;
        center.retryTask(first);
        QVERIFY(center.taskCenterStatus() != u"这类任务暂不支持重试"_s);
        QTRY_COMPARE(h.sent(), 2);
        // Wait for the second record before reading the first one's status; until then first() is
        // still the old task, which has already succeeded.
        QTRY_COMPARE(center.taskCenter().tasks.size(), 2);
        QTRY_COMPARE(center.taskCenter().tasks.first().status, NORVELLETaskStatus::succeeded);
        QCOMPARE(center.taskCenter().tasks.at(1), first);
        if (proposal)
            QCOMPARE(h.app.aiReview().aiReview().variants.value(0).text, u"第二次"_s);
        else
            QCOMPARE(h.app.shell().promptText(), u"第二次"_s);
    }

    // Stop ends the run: nothing is recorded and the prompt box keeps its text.
    void stoppedRunLeavesNoRecord()
    {
        // No document is opened: unlike a proposal, a prompt-box run sends its request without
        // one.
        Harness h;
        QVERIFY(h.listen());
        ScriptedHttpResponse answer = ScriptedHttpResponse::json(200, chatCompletionAnswer(u"迟到的答案"_s));
        answer.stall = true;
        h.server.enqueue(answer);
        h.app.shell().promptText = u"原指令"_s;
        h.app.aiReview().generateToPromptBox();
        QTRY_COMPARE(h.sent(), 1);
        h.app.aiRuns().cancelActiveAIRequest(true);
        QTRY_VERIFY(!h.app.aiRuns().hasCancellableAIRequest());
        h.server.releaseStalled();
        QVERIFY(settledBeforeNextRequest(h.server));
        // Compared after the held answer was released, so neither the stop nor the late answer may
        // touch the box or add a history entry.
        QCOMPARE(h.app.shell().promptText(), u"原指令"_s);
        QVERIFY(h.app.history().promptHistory().isEmpty());
    }
};

// The guiless main creates a QCoreApplication, so the tests need no display but still have the
// event loop that the QTRY waits rely on. The moc include below is required because the Q_OBJECT
// class is defined in a source file.
QTEST_GUILESS_MAIN(TestPromptBox)
#include "tst_prompt_box.moc"
