/*
 * Runs the extraction of novel settings from an AI answer end to end against a scripted local
 * provider, and checks the prompt builder and the JSON cutter on their own. A harness bundles the
 * app model, its vault and the fake server. A test queues a response, starts the extraction, then
 * spins the event loop until the run pointer goes null. Afterwards it compares what the run left
 * behind: staged candidates, status line, task record, workflow outcomes, history line and the
 * Story Bible store. The response must be queued and the task id taken before that wait, because
 * the run that carries the id is gone once it ends.
 */
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include "ai/provider/AIProviderTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/runs/AIWorkflowRecords.h"
#include "ai/runtime/AIModelRun.h"
#include "app/Clock.h"
#include "app/ShellTopic.h"
#include "settings/NovelSettingsTopic.h"
#include "settings/SettingExtraction.h"
#include "app/SharedRecords.h"
#include "skills/SkillsTopic.h"
#include "support/GoldenText.h"
#include "support/ScriptedProvider.h"
#include "tasks/TaskCenterTopic.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

// Lets a whole response be a column of a test table: addColumn and QFETCH carry it through
// QVariant, which needs the type registered. The macro has to stand at global scope, so it comes
// before the anonymous namespace.
Q_DECLARE_METATYPE(ScriptedHttpResponse)

namespace {

// Handed to the scripted provider and also echoed back by one error row. It is searched for
// literally in the status line, the history file and the task error, so it must be a text that
// would not turn up there by chance.
const QString kKey = u"sk-extract-0123456789abcdef"_s;
const QString kStore = u".norvelle/settings/novel_settings.json"_s;
const QString kHistory = u".norvelle/prompt_history.jsonl"_s;

// Puts prose on both sides of a fenced block, so the reader has to find the JSON inside an answer
// rather than parse the answer as it stands.
QString fenced(const QString &json)
{
    return u"好的，以下是提取结果：\n```json\n"_s + json + u"\n```\n请确认。"_s;
}

// Four entries of which three become candidates: the last title is blank and is dropped. The rest
// pin the normalising: " 林照 " comes out trimmed, "草稿" and null both come out as 待确认, and the entry
// that calls itself "关系" still comes out as 人物, the kind that was asked for.
const QString kThreeCharacters =
    uR"([{"title": " 林照 ", "status": "草稿", "aliases": ["阿照"]}, {"title": "沈湖", "kind": "关系"},
        {"title": "周岚", "status": null, "stateHistory": [{"chapter": "第1章", "summary": "登场"}]}, {"title": "  "}])"_s;

// One isolated app for one test. Members are built in the order written, so the clock override is
// in place before the provider and its app exist, and is lifted only after they are gone. The two
// references point into h and must stay declared after it.
struct Harness {
    Clock::Override clock{QDateTime(QDate(2025, 6, 1), QTime(8, 5))};
    ScriptedProvider h{kKey};
    AppModel &app = h.app;
    NovelSettingsTopic &settings = app.novelSettings();

    // Call this first and check its result; false means the server could not listen. It leaves an
    // empty store loaded and a workflow run in place.
    bool start()
    {
        if (!h.listen())
            return false;
        // The store must be on disk before the load below reads it. Tests later compare the file
        // byte for byte, so its exact text matters less than that an extraction never changes it.
        h.vault.write(kStore, R"({"items": [], "schemaVersion": 2})"
                              "\n");
        settings.loadNovelSettings(true);
        // The extraction reports its outcomes on a workflow run. This one has a single action, and
        // outcomes() reads the last action, so with an empty list there would be nothing to read.
        AIWorkflowRun run;
        run.instruction = u"提取人物"_s;
        run.status = AIWorkflowRunStatus::dispatched;
        run.actions = {AIWorkflowActionRecord{}};
        app.aiRuns().aiWorkflowRun = run;
        return true;
    }
    // Starts an extraction and waits for its end; the task it opened.
    QString extract()
    {
        // Returns an empty string when the extraction was refused at the start or did not end
        // within 20 seconds, so a non-empty id means it started and finished. It says nothing
        // about success; ask task() for that.
        settings.extractNovelSettings();
        if (!settings.settingExtractionRun)
            return {};
        // Read before the wait, since settingExtractionRun is null by the time the wait succeeds.
        const QString taskID = settings.settingExtractionRun->taskCenterID();
        if (!QTest::qWaitFor([this] { return !settings.settingExtractionRun; }, 20000))
            return {};
        return taskID;
    }
    // Looks the task up again at each call, so a check made after a wait sees the current state.
    // The id must name a task the task center holds, because the found index is dereferenced
    // directly.
    const NORVELLETaskRecord &task(const QString &id)
    {
        return app.taskCenter().taskCenter().tasks.at(*app.taskCenter().findTaskIndex(id));
    }
    QStringList checkpoints(const QString &id)
    {
        QStringList labels;
        for (const NORVELLETaskCheckpoint &c : task(id).checkpoints)
            labels.append(c.label);
        return labels;
    }
    // Gives each outcome as "<status> <title>", for example "failed Story Bible 候选提取失败", in
    // recorded order. It needs an extraction to have started, as the last action must already
    // carry its execution record.
    QStringList outcomes()
    {
        QStringList result;
        for (const AIWorkflowActionOutcome &o : app.aiRuns().aiWorkflowRun().actions.constLast().actionExecution->outcomes)
            result.append(rawValue(o.status) + u' ' + o.title);
        return result;
    }
    // The history holds one JSON object per line. Trimming drops the final newline, which would
    // otherwise make the last piece of the split an empty one. An empty file gives an empty
    // object, whose fields then read as empty strings.
    QJsonObject lastHistory()
    {
        const QList<QByteArray> lines = h.vault.read(kHistory).trimmed().split('\n');
        return QJsonDocument::fromJson(lines.constLast()).object();
    }
};

} // namespace

// Qt Test runs each private slot as a test and calls the slot of the same name with _data first to
// fill its table, so those name pairs must be kept in step. Each test that starts an extraction
// builds its own Harness, so no state passes from one row or test to the next.
class TestSettingExtraction : public QObject
{
    Q_OBJECT

private slots:
    void thePromptOfAKind()
    {
        // The full text is pinned for one kind without a rule pack. The checks after it cover only
        // what differs for another kind with a pack: the line naming the pack comes first, and the
        // kind is fixed to that kind's label.
        QCOMPARE_GOLDEN(novelSettingExtractionPrompt(NovelSettingKind::relationships, QString()),
                        u"settings/extraction_prompt_relationships.txt"_s);
        const QString world = novelSettingExtractionPrompt(NovelSettingKind::world, u"雾城规则包"_s);
        QVERIFY(world.startsWith(u"使用当前本书规则包：雾城规则包。\n\n任务：从项目大纲、当前文件和当前编辑区内容中提取「地点/组织」设定。"_s));
        QVERIFY(world.contains(u"- kind：固定为 \"地点/组织\"\n- title：名称\n"_s));
    }

    // The book rule pack's template, filled for the open chapter, is the task of the request.
    void aRulePackTemplateIsTheTask()
    {
        Harness t;
        QVERIFY(t.start());
        SkillProfile profile;
        profile.id = profile.url = t.h.vault.path(u"skills/rules/SKILL.md"_s);
        profile.name = profile.displayTitle = u"本书规则"_s;
        // The template is found by its heading inside the skill body and sits in a fenced block.
        // With the timeline kind and the document opened below, {{setting_kind}} becomes 时间线 and
        // {{chapter_label}} becomes 第3章, the part of the file name before the underscore.
        profile.body = u"---\nname: rules\n---\n# 本书规则\n\n## Norvelle Prompt Templates\n\n"
                       u"### extract-novel-settings\n```text\n只提取{{setting_kind}}：{{chapter_label}}\n```\n"_s;
        t.app.skills().skills = QList<SkillProfile>{profile};
        QVERIFY(t.h.vault.openDocument(u"01_正文卷/第3章_雨夜.md"_s, u"林照走进雨里。"_s));
        t.settings.selectedNovelSettingKind = NovelSettingKind::timeline;
        t.h.server.enqueue(chatAnswer(u"[]"_s));
        t.extract();
        // The request body is what counts here, not the empty answer: it must hold both the filled
        // template and the text of the open document.
        const QString body = QString::fromUtf8(t.h.server.requests().constLast().body);
        QVERIFY2(body.contains(u"只提取时间线：第3章"_s), qPrintable(body));
        QVERIFY(body.contains(u"林照走进雨里。"_s));
    }

    // The rows fix an order of preference. A bracketed array wins, even inside an object, so
    // {"items": [1]} yields [1]. If the brackets are the wrong way round, the braces are taken;
    // without those, the trimmed answer is returned as it is.
    void theJSONPartOfAnAnswer_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("part");
        QTest::newRow("fence around an array") << fenced(u"[{\"title\": \"甲\"}]"_s) << u"[{\"title\": \"甲\"}]"_s;
        QTest::newRow("object with items: the inner array") << u"{\"items\": [1]}"_s << u"[1]"_s;
        QTest::newRow("] before [: the braces") << u"] 先说 {\"a\": 1} 再说 ["_s << u"{\"a\": 1}"_s;
        QTest::newRow("] before [ without braces: trimmed") << u"  ] 没有 [  \n"_s << u"] 没有 ["_s;
        QTest::newRow("prose") << u"  没有结构  "_s << u"没有结构"_s;
    }
    void theJSONPartOfAnAnswer()
    {
        QFETCH(QString, answer);
        QFETCH(QString, part);
        QCOMPARE(extractJSONPayloadText(answer), part);
    }

    // One answer each, through the whole road: the candidates, the lines and
    // records, and a Story Bible that stays as it was.
    void anExtractionEnds_data()
    {
        QTest::addColumn<ScriptedHttpResponse>("response");
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<QStringList>("candidates"); // "<kind> <status> <title>"
        QTest::addColumn<QString>("status");
        // An answer that did not read as candidates: its text in the task log.
        QTest::addColumn<QString>("logged");
        QTest::newRow("three characters in a fence")
            << chatAnswer(fenced(kThreeCharacters)) << true
            << QStringList{u"人物 待确认 林照"_s, u"人物 待确认 沈湖"_s, u"人物 待确认 周岚"_s}
            << u"AI 提取候选 3 条人物，确认后才合并进 Story Bible"_s << QString();
        QTest::newRow("empty items") << chatAnswer(u"{\"items\": []}"_s) << true << QStringList{}
                                     << u"AI 未提取到可确认的人物候选"_s << QString();
        // No array is found, so the object itself is read and lacks its items. That is a failure,
        // whereas the row above, with an empty items array, succeeds with no candidates.
        QTest::newRow("an object without items")
            << chatAnswer(u"{}"_s) << false << QStringList{} << u"缺少字段 items"_s << u"{}"_s;
        // The cutter falls back to the braces and hands on {}, hence the same message as the row
        // above. The log must still show the whole answer, not just the part that was cut out.
        QTest::newRow("] before [") << chatAnswer(u"] 结论 {} ["_s) << false << QStringList{} << u"缺少字段 items"_s
                                    << u"] 结论 {} ["_s;
        // One bad entry fails the whole answer: 甲 is well formed but is not staged either. Entries
        // are counted from 1 in the message, so the second one is reported as 第 2 条.
        QTest::newRow("aliases as text") << chatAnswer(u"[{\"title\": \"甲\"}, {\"title\": \"乙\", \"aliases\": \"阿乙\"}]"_s)
                                         << false << QStringList{} << u"第 2 条 aliases 应为字符串数组"_s
                                         << u"\"aliases\": \"阿乙\""_s;
        // A kind has to match a label exactly. Its trailing blank is not trimmed away, unlike the
        // blanks around a title.
        QTest::newRow("kind with a blank") << chatAnswer(u"[{\"title\": \"甲\", \"kind\": \"人物 \"}]"_s) << false
                                           << QStringList{} << u"第 1 条 kind “人物 ”不是七种分类之一"_s
                                           << u"\"kind\": \"人物 \""_s;
        QTest::newRow("history without summary")
            << chatAnswer(u"[{\"title\": \"甲\", \"stateHistory\": [{\"chapter\": \"第1章\"}]}]"_s) << false
            << QStringList{} << u"第 1 条 stateHistory 第 1 项缺少字段 summary"_s << u"\"chapter\": \"第1章\""_s;
        QTest::newRow("prose") << chatAnswer(u"我没有找到人物。"_s) << false << QStringList{} << u"JSON 格式错误"_s
                               << u"我没有找到人物。"_s;
        // A long answer is kept up to a bound: the log never holds all of it.
        QTest::newRow("long prose") << chatAnswer(u"没有人物。"_s + u"雨"_s.repeated(9000)) << false << QStringList{}
                                    << u"JSON 格式错误"_s << u"没有人物。"_s + u"雨"_s.repeated(3995) + u"\n\n[已截断]"_s;
        // The logged column stays empty for failures that come before there is an answer to read,
        // and the test then requires that no raw answer line is in the task log.
        QTest::newRow("HTTP 500") << ScriptedHttpResponse::json(500, R"({"error": {"message": "upstream broke"}})")
                                  << false << QStringList{} << u"500"_s << QString();
        // The key a provider echoes back reaches no status line, task or history.
        QTest::newRow("HTTP 500 echoing the key")
            << ScriptedHttpResponse::json(500, (u"{\"error\": {\"message\": \"bad key "_s + kKey + u"\"}}"_s).toUtf8())
            << false << QStringList{} << u"500"_s << QString();
        // The body breaks off after 20 bytes. The empty status column matches whatever the status
        // line says, so this row pins the failure but not its wording.
        ScriptedHttpResponse cut = chatAnswer(fenced(kThreeCharacters));
        cut.cutAfterBytes = 20;
        QTest::newRow("a cut body") << cut << false << QStringList{} << QString() << QString();
        ScriptedHttpResponse stalled = chatAnswer(u"[]"_s);
        stalled.stall = true;
        QTest::newRow("a stall into the time-out") << stalled << false << QStringList{} << u"超时"_s << QString();
        // Stopped as it arrives, long before its 28 MB would reach the task log.
        QTest::newRow("a 28 MB answer") << streamedChatAnswer(28'000'000) << false << QStringList{}
                                        << u"服务器返回的数据超过 2.0 MB，已停止接收。"_s << QString();
    }
    // First checks the state while the extraction runs, then waits and checks what it left, in
    // parts shared by all rows, parts for success or failure, and a last part for streamed
    // answers.
    void anExtractionEnds()
    {
        QFETCH(ScriptedHttpResponse, response);
        QFETCH(bool, succeeds);
        QFETCH(QStringList, candidates);
        QFETCH(QString, status);
        QFETCH(QString, logged);
        Harness t;
        QVERIFY(t.start());
        // The stall's time-out, short; a streamed answer keeps its own.
        if (response.streamedBytes == 0)
            t.settings.settingExtractionTimeoutOverride = 0.5;
        // Compared at the end on success as well as on failure, since candidates wait for the
        // writer's confirmation and must not touch the stored file.
        const QByteArray before = t.h.vault.read(kStore);
        t.h.server.enqueue(response);
        // The writer's own text in the prompt box, which no step of the extraction replaces.
        const QString mine = u"写第三章时别忘了周岚的伤"_s;
        t.app.shell().promptText = mine;

        // No kind is selected here, so the expectations rely on characters being the kind in force
        // after start(). The event loop does not turn until the wait further down, so the checks
        // in between see the run still in progress.
        t.settings.extractNovelSettings();
        QVERIFY(t.settings.settingExtractionRun);
        QCOMPARE(t.settings.novelSettingsStatus(), u"AI 正在提取人物"_s);
        QCOMPARE(t.app.shell().promptText(), mine);
        QVERIFY(t.app.aiRuns().isGenerating());
        // Kept in a local because the run is no longer reachable after the wait, while its task
        // still is.
        const QString taskID = t.settings.settingExtractionRun->taskCenterID();
        QCOMPARE(t.task(taskID).title, u"AI 提取人物设定候选"_s);
        QCOMPARE(t.task(taskID).payload.value(u"kind"_s), u"人物"_s);
        QTRY_VERIFY_WITH_TIMEOUT(!t.settings.settingExtractionRun, 20000);

        QStringList got;
        for (const NovelSettingItem &c : t.settings.pendingNovelSettingExtractions())
            got.append(rawValue(c.kind) + u' ' + c.status + u' ' + c.title);
        QCOMPARE(got, candidates);
        QVERIFY2(t.settings.novelSettingsStatus().contains(status), qPrintable(t.settings.novelSettingsStatus()));
        QCOMPARE(t.app.shell().promptText(), mine);
        QStringList logs;
        for (const NORVELLETaskLogEntry &entry : t.task(taskID).logs)
            logs.append(entry.message);
        const QString answerLine = u"AI 原始回答（未能读成设定候选）：\n"_s;
        // The find gives the end iterator when no log line starts with the prefix. The comparison
        // below ties that to the logged column and leaves the test on a mismatch, so the iterator
        // is valid wherever it is dereferenced.
        const auto answerLog = std::find_if(logs.cbegin(), logs.cend(),
                                            [&](const QString &line) { return line.startsWith(answerLine); });
        QCOMPARE(answerLog != logs.cend(), !logged.isEmpty());
        if (!logged.isEmpty()) {
            QVERIFY2(answerLog->contains(logged), qPrintable(*answerLog));
            // For a cut answer, containing the text is not enough: the line must equal prefix plus
            // expected text, which shows nothing follows the marker. The kept part is 5 characters
            // of prose and 3995 repeats, 4000 in all.
            if (logged.endsWith(u"[已截断]"_s))
                QCOMPARE(*answerLog, answerLine + logged);
            QVERIFY2(t.settings.novelSettingsStatus().startsWith(u"AI 回答未能读成设定候选："_s),
                     qPrintable(t.settings.novelSettingsStatus()));
            QVERIFY(t.settings.novelSettingsStatus().endsWith(u"；原始回答已记入任务日志"_s));
        }
        QVERIFY(!t.app.aiRuns().isGenerating());
        // Holds for the failing rows too: an error, a cut body or a time-out is not followed by a
        // second request on its own.
        QCOMPARE(t.h.sent(), 1);
        QCOMPARE(t.h.vault.read(kStore), before);
        QVERIFY(!t.settings.novelSettingsStatus().contains(kKey));
        QVERIFY(!t.h.vault.read(kHistory).contains(kKey.toUtf8()));
        QVERIFY(!t.task(taskID).error.contains(kKey));
        // A history line is written for both endings. Its status only has to be non-empty here;
        // the failure branch below also asks for an error text.
        const QJsonObject history = t.lastHistory();
        QCOMPARE(history.value(u"action"_s).toString(), u"小说设定/人物"_s);
        QCOMPARE(history.value(u"status"_s).toString().isEmpty(), false);
        QStringList labels = t.checkpoints(taskID);
        QVERIFY(labels.contains(u"Story Bible 写入边界已锁定"_s));
        // An answer without candidates still counts as success. The task succeeds, but the
        // checkpoint and the outcome differ from those of an answer that gave some.
        if (succeeds) {
            QCOMPARE(t.task(taskID).status, NORVELLETaskStatus::succeeded);
            QCOMPARE(t.app.aiProvider().aiStatus(), u"设定提取完成"_s);
            QVERIFY(labels.contains(candidates.isEmpty() ? u"未提取到候选"_s : u"Story Bible 候选已生成"_s));
            QCOMPARE(t.outcomes().constFirst(), u"started Story Bible 候选提取已开始"_s);
            QVERIFY(t.outcomes().contains(candidates.isEmpty() ? u"producedArtifact Story Bible 未产生候选"_s
                                                               : u"waitingReview Story Bible 候选等待确认"_s));
            // The kind is set even when the list is empty, so it tells a finished extraction
            // without results from a failed one, which leaves no kind.
            QCOMPARE(t.settings.pendingNovelSettingExtractionKind(), std::optional(NovelSettingKind::characters));
        } else {
            QCOMPARE(t.task(taskID).status, NORVELLETaskStatus::failed);
            QCOMPARE(t.task(taskID).error, t.settings.novelSettingsStatus());
            QCOMPARE(t.app.aiProvider().aiStatus(), u"设定提取失败"_s);
            QVERIFY(t.outcomes().contains(u"failed Story Bible 候选提取失败"_s));
            QVERIFY(!t.settings.pendingNovelSettingExtractionKind());
            QVERIFY(!history.value(u"error"_s).toString().isEmpty());
        }
        // Only the streamed row gets here. The server may note the end of its stream after the run
        // has ended, hence the second wait; whole being false shows that the transfer was broken
        // off, not read to its end and then rejected.
        if (response.streamedBytes > 0) {
            QTRY_COMPARE(t.h.server.streamEnds().size(), 1);
            QVERIFY(!t.h.server.streamEnds().constFirst().whole);
            QVERIFY(t.app.shell().promptText().size() < 2'000'000);
        }
    }

    // An answer of more candidates than a writer can review stages the
    // first ones only, and the status line and the task say so.
    void anExtractionStagesAtMostItsLimit_data()
    {
        // The limit is 500. The rows stand on it, one above it and far above it, so a bound that
        // is off by one shows up in the first or second row.
        QTest::addColumn<int>("offered");
        QTest::addColumn<QString>("note"); // empty: none
        QTest::newRow("at the limit") << 500 << QString();
        QTest::newRow("one past it") << 501 << u"；AI 返回 501 条，仅保留前 500 条候选"_s;
        QTest::newRow("far past it") << 20000 << u"；AI 返回 20000 条，仅保留前 500 条候选"_s;
    }
    void anExtractionStagesAtMostItsLimit()
    {
        QFETCH(int, offered);
        QFETCH(QString, note);
        Harness t;
        QVERIFY(t.start());
        QStringList payloads;
        // Titles are numbered from 1 so that a title gives its place. With 501 offered, the last
        // one staged must be 人物500, which proves that the first ones are kept and their order is
        // unchanged.
        for (int i = 0; i < offered; ++i)
            payloads.append(u"{\"title\": \"人物%1\"}"_s.arg(i + 1));
        t.h.server.enqueue(chatAnswer(u'[' + payloads.join(u',') + u']'));
        const QString taskID = t.extract();
        QVERIFY(!taskID.isEmpty());
        const QList<NovelSettingItem> &staged = t.settings.pendingNovelSettingExtractions();
        QCOMPARE(staged.size(), std::min(offered, 500));
        QCOMPARE(staged.constFirst().title, u"人物1"_s);
        QCOMPARE(staged.constLast().title, u"人物%1"_s.arg(staged.size()));
        // The count in the sentence is that of the staged candidates, while the note carries the
        // number offered. For 501 the line says 500 and then adds the note; at the limit the note
        // is empty and the match is still exact.
        QCOMPARE(t.settings.novelSettingsStatus(),
                 u"AI 提取候选 %1 条人物，确认后才合并进 Story Bible"_s.arg(staged.size()) + note);
        QCOMPARE(t.task(taskID).status, NORVELLETaskStatus::succeeded);
        QVERIFY2(t.task(taskID).summary.endsWith(u"等待作者确认写入 Story Bible"_s + note),
                 qPrintable(t.task(taskID).summary));
    }

    void aRefusalSendsNothing_data()
    {
        QTest::addColumn<QString>("refusal");
        QTest::newRow("online AI off") << u"offline"_s;
        QTest::newRow("lane busy") << u"busy"_s;
        QTest::newRow("connection not confirmed") << u"unconfirmed"_s;
    }
    void aRefusalSendsNothing()
    {
        QFETCH(QString, refusal);
        Harness t;
        QVERIFY(t.start());
        // The unconfirmed case clears this signature, so it is saved first for refuse(false) to
        // put back.
        const QString signature = t.app.aiProvider().lastConfirmedAIConnectionSignature();
        // Switches a single obstacle on or off and leaves the other conditions as they were. The
        // refusal can therefore come only from that obstacle, and the extraction after
        // refuse(false) shows that removing it is enough.
        const auto refuse = [&](bool on) {
            if (refusal == u"offline")
                t.app.aiProvider().onlineAIEnabled = !on;
            else if (refusal == u"busy")
                t.app.aiRuns().isGenerating = on; // a generation runs in the foreground
            else
                t.app.aiProvider().lastConfirmedAIConnectionSignature = on ? QString() : signature;
        };
        refuse(true);
        // A refusal must not open a task either. It shows only in the status line, so the count
        // has to be the same afterwards.
        const qsizetype tasks = t.app.taskCenter().taskCenter().tasks.size();
        t.settings.extractNovelSettings();
        QVERIFY(!t.settings.settingExtractionRun);
        QVERIFY(!t.settings.novelSettingsStatus().isEmpty());
        QCOMPARE(t.app.taskCenter().taskCenter().tasks.size(), tasks);
        // A request the refused one had left behind would reach the server
        // before that of the extraction started after it.
        refuse(false);
        t.h.server.enqueue(chatAnswer(u"[]"_s));
        QVERIFY(!t.extract().isEmpty());
        QCOMPARE(t.h.sent(), 1);
    }

    // Stop is for the foreground run; the extraction runs beside it until
    // its own time-out frees the lane.
    void stopDoesNotReachTheExtraction()
    {
        Harness t;
        QVERIFY(t.start());
        ScriptedHttpResponse stalled = chatAnswer(u"[]"_s);
        stalled.stall = true;
        t.h.server.enqueue(stalled);
        // Long enough for the request to reach the server and for the checks after the stop to
        // run, yet short enough to end the stalled run within the test.
        t.settings.settingExtractionTimeoutOverride = 1.0;
        t.settings.extractNovelSettings();
        QVERIFY(t.settings.settingExtractionRun);
        const QString requestID = t.settings.settingExtractionRun->requestID();
        const QString taskID = t.settings.settingExtractionRun->taskCenterID();
        // Waits until the server has the request, so the stop below falls on a request in flight
        // and not on one still to be sent.
        QTRY_COMPARE(t.h.sent(), 1);
        t.app.aiRuns().cancelActiveAIRequest(true);
        QVERIFY(t.settings.settingExtractionRun);
        QVERIFY(!t.settings.settingExtractionRun->token().isCancelled());
        QVERIFY(t.app.aiRuns().isAIModelRequestAdmitted(requestID));
        QCOMPARE(t.task(taskID).status, NORVELLETaskStatus::running);
        // While the extraction runs, its lane refuses another one. The same question is asked at
        // the end, when the request is no longer admitted and the reason has to come from the
        // cool-down.
        QVERIFY(!t.app.aiRuns().aiRequestBlockReason(AIModelRuntimePurpose::settingExtraction, Clock::now()).isEmpty());

        QTRY_VERIFY_WITH_TIMEOUT(!t.settings.settingExtractionRun, 20000);
        QVERIFY(!t.app.aiRuns().isAIModelRequestAdmitted(requestID));
        // A request that has ended is looked up among the recent records by the id saved earlier.
        // It must stand there as failed, the ending of a time-out, and not as something the stop
        // brought about.
        const auto &recent = t.app.aiRuns().aiModelRuntimeState().recent;
        const auto record = std::find_if(recent.cbegin(), recent.cend(),
                                         [&requestID](const AIModelRuntimeRequestRecord &r) { return r.id == requestID; });
        QVERIFY(record != recent.cend());
        QCOMPARE(record->status, AIModelRuntimeRequestStatus::failed);
        QCOMPARE(t.task(taskID).status, NORVELLETaskStatus::failed);
        QVERIFY(!t.app.aiRuns().isGenerating());
        // A time-out cools the lane down.
        QVERIFY(!t.app.aiRuns().aiRequestBlockReason(AIModelRuntimePurpose::settingExtraction, Clock::now()).isEmpty());
    }

    // A failed extraction is retried from the task center for the kind its
    // task names, whatever kind is selected by then, in a task of its own.
    void aFailedExtractionIsRetriedFromTheTaskCenter()
    {
        Harness t;
        QVERIFY(t.start());
        t.settings.selectedNovelSettingKind = NovelSettingKind::timeline;
        t.h.server.enqueue(chatAnswer(u"我没有找到事件。"_s));
        const QString failedID = t.extract();
        QVERIFY(!failedID.isEmpty());
        QCOMPARE(t.task(failedID).status, NORVELLETaskStatus::failed);
        QCOMPARE(t.task(failedID).retryAction, u"extractNovelSettings"_s);

        // The selection is changed on purpose. A retry that used the selected kind would extract
        // characters, and the title and pending kind checked below would not be the timeline's.
        t.settings.selectedNovelSettingKind = NovelSettingKind::characters;
        t.h.server.enqueue(chatAnswer(uR"([{"title": "停电"}])"_s));
        t.app.taskCenter().retryTask(t.task(failedID));
        QVERIFY(t.settings.settingExtractionRun);
        QVERIFY(t.app.taskCenter().taskCenterStatus() != u"这类任务暂不支持重试"_s);
        const QString retriedID = t.settings.settingExtractionRun->taskCenterID();
        QVERIFY(retriedID != failedID);
        QTRY_VERIFY_WITH_TIMEOUT(!t.settings.settingExtractionRun, 20000);
        QCOMPARE(t.h.sent(), 2);
        QCOMPARE(t.task(retriedID).title, u"AI 提取时间线设定候选"_s);
        QCOMPARE(t.task(retriedID).status, NORVELLETaskStatus::succeeded);
        // The retry leaves the first task's record alone: it stays failed while the new task
        // succeeds.
        QCOMPARE(t.task(failedID).status, NORVELLETaskStatus::failed);
        QCOMPARE(t.settings.pendingNovelSettingExtractionKind(), std::optional(NovelSettingKind::timeline));
    }

    void aVaultSwitchDropsTheResult()
    {
        Harness t;
        QVERIFY(t.start());
        ScriptedHttpResponse stalled = chatAnswer(fenced(kThreeCharacters));
        stalled.stall = true;
        t.h.server.enqueue(stalled);
        t.settings.extractNovelSettings();
        QVERIFY(t.settings.settingExtractionRun);
        // A QPointer turns null when its object is destroyed. The wait below can thus tell that
        // the run itself is gone, which the topic's own pointer being cleared would not prove.
        const QPointer<AIModelRun> run = t.settings.settingExtractionRun;
        const QString taskID = run->taskCenterID();
        QTRY_COMPARE(t.h.sent(), 1);

        // The second vault has its own store and history, both read back before the switch. Any
        // write by the old run that followed the current vault would change one of these files.
        QTemporaryDir other;
        writeTestFile(other.filePath(kStore), R"({"items": [], "schemaVersion": 2})");
        writeTestFile(other.filePath(kHistory), "{\"action\": \"旧记录\"}\n");
        const QByteArray otherStore = readTestFile(other.filePath(kStore));
        const QByteArray otherHistory = readTestFile(other.filePath(kHistory));
        // The old vault's task is closed while its task center is the one in memory.
        t.app.vault().switchVault(other.path(), u"已切换"_s);
        // Lets the held answer go only after the switch, so a complete and valid result arrives
        // for a vault that is no longer open. Its three candidates must not be staged.
        t.h.server.releaseStalled();
        QTRY_VERIFY_WITH_TIMEOUT(!run, 20000);
        QVERIFY(t.settings.pendingNovelSettingExtractions().isEmpty());
        QCOMPARE(readTestFile(other.filePath(kStore)), otherStore);
        QCOMPARE(readTestFile(other.filePath(kHistory)), otherHistory);
        QVERIFY(!t.app.aiRuns().isGenerating());

        // The old vault's task and request were closed by their own ids.
        for (const QString &store : {u".norvelle/task_center.json"_s, u".norvelle/ai_runtime.json"_s}) {
            // Read from the old vault's folder: the reason for the closing has to be on disk
            // there, both for the task and for the request.
            const QByteArray bytes = t.h.vault.read(store);
            QVERIFY2(bytes.contains(u"Vault 已切换，候选已丢弃"_s.toUtf8()), qPrintable(store));
        }
    }
};

// Runs the tests under a QCoreApplication, which gives the waits their event loop without needing
// a display. The .moc include after it is required because a class with Q_OBJECT is defined in
// this source file.
QTEST_GUILESS_MAIN(TestSettingExtraction)
#include "tst_setting_extraction.moc"
