/*
 * Checks that five features which send model requests put the same base prompt in their system
 * message. A harness prepares a vault with rules, style and examples, and a scripted provider
 * answers each request with a short text. Each row triggers one feature, waits until its request
 * is sent and the run is over, then compares the recorded system text with a golden file. The
 * clock, the example texts and the replaced paths keep that text the same from run to run.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "ai/chat/ChatTopic.h"
#include "ai/review/AIReviewTopic.h"
#include "ai/review/SelectionHandoff.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/runs/AIWorkflowRecords.h"
#include "app/AppPaths.h"
#include "app/Clock.h"
#include "app/ShellTopic.h"
#include "editor/EditorTopic.h"
#include "memory/ChapterFinalization.h"
#include "memory/ChapterMemoryDelta.h"
#include "settings/NovelSettingsTopic.h"
#include "skills/SkillsTopic.h"
#include "support/AppDataHome.h"
#include "support/GoldenText.h"
#include "support/ScriptedProvider.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

const QString kKey = u"sk-base-prompt-callers-0123456789"_s;

FewShotExample example(int n)
{
    FewShotExample e;
    e.id = u"ex-"_s + QString::number(n);
    e.name = u"示例"_s + QString::number(n);
    e.input = u"把第"_s + QString::number(n) + u"段改得具体。"_s;
    e.output = u"林舟把第"_s + QString::number(n) + u"张回执压在灯下。"_s;
    return e;
}

// A vault with its book rule pack, style files, style pack and few-shot
// examples, whose provider answers every request.
struct Harness : ScriptedProvider {
    // Holds the app's time at 1 March 2026, 09:30 for the harness's lifetime, so prompts that
    // depend on the date do not change between runs.
    Clock::Override clock{QDateTime(QDate(2026, 3, 1), QTime(9, 30))};

    Harness()
        : ScriptedProvider(kKey)
    {}

    bool start()
    {
        // The server has to listen before a feature can reach it; a false result fails the test at
        // its QVERIFY.
        if (!listen())
            return false;
        server.setResponder([](const RecordedHttpRequest &) {
            return ScriptedHttpResponse::json(200, chatCompletionAnswer(u"好。"_s));
        });
        vault.vault().loadProjectMetadata();
        vault.writeText(u"skills/shu-gao-project-skill/SKILL.md"_s,
                        u"---\nname: shu-gao-project-skill\ndescription: 书稿规则\n---\n\n# 书稿规则包\n\n- 林舟不会游泳。\n"_s);
        vault.writeText(u"00_大纲与设定/用户写作风格.md"_s, u"# 用户写作风格\n\n- 句子要长，动作连着动作。\n"_s);
        SkillsTopic &skills = app.skills();
        // Skills are loaded after the pack has been written to disk; loaded earlier, they could
        // not include it.
        skills.loadSkills();
        skills.fewShotExamples = {example(1), example(2), example(3)};
        skills.saveFewShotExamples();
        return true;
    }
    // The system text of the first request the case sent.
    QString firstInstructions() const
    {
        // Indexing from baseline passes over requests recorded before the case began. The index
        // must exist, so callers wait for a sent request first.
        const QByteArray body = server.requests().at(baseline).body;
        // In a chat completions body the system message is the first of the messages.
        const QJsonArray messages = QJsonDocument::fromJson(body).object().value(u"messages"_s).toArray();
        return messages.first().toObject().value(u"content"_s).toString();
    }
};

QString portable(QString text, const Harness &h)
{
    // Both folders are temporary and differ on each run, so their paths become fixed placeholders
    // before the golden comparison.
    text.replace(appSupportDirectory(), u"<应用目录>"_s);
    text.replace(h.vault.root(), u"<书稿>"_s);
    return text;
}

} // namespace

class TestBasePromptCallers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls init before every data row, so each caller starts with a fresh application
    // folder.
    void init() { QVERIFY(useFreshApplicationFolder(m_data)); }

    // Every feature's request starts from the one base prompt.
    void everyCallerSendsTheBasePrompt_data()
    {
        QTest::addColumn<QString>("caller");
        // These names choose the branch in the test. The last one has no condition of its own and
        // takes the final else, so a new name needs its own branch.
        for (const char *caller : {"chat", "selection rewrite", "prompt box", "memory delta", "setting extraction"})
            QTest::newRow(caller) << QString::fromLatin1(caller);
    }
    void everyCallerSendsTheBasePrompt()
    {
        QFETCH(QString, caller);
        Harness h;
        QVERIFY(h.start());
        AppModel &app = h.app;
        if (caller == u"chat") {
            app.chat().aiChatInput = u"这一章节奏如何？"_s;
            app.chat().sendAIChat();
        } else if (caller == u"selection rewrite") {
            QVERIFY(h.vault.openDocument(u"notes/a.md"_s, u"第一句。第二句。"_s));
            // The rewrite receives just the app, so the selection must be in the editor session
            // before it is called.
            app.editor().saveEditorSession(4, 4, 0, true);
            aiRewriteCurrentSelection(app);
        } else if (caller == u"prompt box") {
            app.shell().promptText = u"写下一段"_s;
            app.aiReview().generateToPromptBox();
        } else if (caller == u"memory delta") {
            QVERIFY(h.vault.openDocument(u"01_正文卷/第一卷/第3章_雨夜_正文.md"_s, u"雨下了一夜。林舟站在码头。"_s));
            // The chapter is confirmed as final before its memory delta is requested; both calls
            // work on the document opened above.
            QVERIFY(confirmChapterFinalization(app));
            QVERIFY(requestChapterMemoryDelta(app));
        } else {
            h.vault.write(u".norvelle/settings/novel_settings.json"_s, "{\"items\": [], \"schemaVersion\": 2}\n");
            app.novelSettings().loadNovelSettings(true);
            // A dispatched run with one action is put in place by hand, because the extraction
            // takes no arguments and finds its context in the app.
            AIWorkflowRun run;
            run.instruction = u"提取人物"_s;
            run.status = AIWorkflowRunStatus::dispatched;
            run.actions = {AIWorkflowActionRecord{}};
            app.aiRuns().aiWorkflowRun = run;
            app.novelSettings().extractNovelSettings();
        }
        // Both waits are needed in this order: before the request goes out isGenerating may still
        // be false, and the second wait alone could end too early.
        QTRY_VERIFY_WITH_TIMEOUT(h.sent() >= 1, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!app.aiRuns().isGenerating(), 20000);
        const QString instructions = portable(h.firstInstructions(), h);
        const QString base = goldenText(u"base_prompts/callers_system.txt"_s);
        if (caller == u"chat") {
            // The chat's own rules follow the base prompt.
            QVERIFY(instructions.endsWith(goldenText(u"chat_turn/desk_rules.txt"_s)));
            // The ending was checked above, so cutting off its length leaves exactly the part
            // before the chat's rules, which must equal the text the other callers send.
            QCOMPARE_GOLDEN(instructions.chopped(goldenText(u"chat_turn/desk_rules.txt"_s).size()),
                            u"base_prompts/callers_system.txt"_s);
        } else {
            QCOMPARE_GOLDEN(instructions, u"base_prompts/callers_system.txt"_s);
        }
        // Guards against an empty golden file, with which the comparison would say nothing.
        QVERIFY(!base.isEmpty());
    }

private:
    QTemporaryDir m_data;
};

QTEST_GUILESS_MAIN(TestBasePromptCallers)
#include "tst_base_prompt_callers.moc"
