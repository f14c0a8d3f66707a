/*
 * Drives a growth entry through collecting, AI refinement, publishing and archiving, with a
 * scripted server in place of the model provider. Harness joins a fixed clock, that server and the
 * application model, and its helpers read back what a run leaves behind: queue entry, task record,
 * request status and history. A refinement is asynchronous, so a case queues the server's answer,
 * starts the run and waits until no run is listed before checking results. Publishing is checked
 * straight after the call, on the status line as well as on the files. Refused, failed, cancelled
 * and late results must leave the entry without a new summary or status of their own.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include "ai/provider/AIProviderTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/runtime/AIModelRun.h"
#include "app/AppPaths.h"
#include "app/Clock.h"
#include "app/JsonStore.h"
#include "app/ShellTopic.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "settings/NovelSettingsTopic.h"
#include "skills/SkillGrowthTopic.h"
#include "skills/SkillsTopic.h"
#include "support/AppDataHome.h"
#include "support/FileTimes.h"
#include "support/GoldenText.h"
#include "support/ScriptedProvider.h"
#include "tasks/TaskCenterTopic.h"
#include "vault/PreferencesTopic.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(SkillGrowthDestination)

namespace {

const QString kKey = u"sk-growth-0123456789abcdef"_s;
const QString kVaultQueue = u".norvelle/skill_growth_queue.json"_s;
const QString kHistory = u".norvelle/prompt_history.jsonl"_s;
// With 33 characters this is past the 20 that collecting turns away, so a refusal in the case
// without a vault cannot be due to its length.
const QString kLongText = u"雨停以后，她把伞靠在门边，没有回头，只听见楼道里的灯一盏一盏熄灭。"_s;

// Builds the entry most cases start from. Its content has three lines, which shows how line breaks
// are joined in a published excerpt, and its times lie before the harness clock, so a renewed
// updatedAt can be told from the old one.
SkillGrowthItem growthItem(SkillGrowthDestination destination, SkillGrowthStatus status, const QString &id)
{
    SkillGrowthItem item;
    item.id = id;
    item.destination = destination;
    item.status = status;
    item.title = u"第三章人工修订"_s;
    item.source = u"00_大纲与设定/人物.md"_s;
    item.content = u"短句推进；动作先于解释。\n不写心理独白。\n结尾留白。"_s;
    item.sourceExcerpt = item.content;
    item.sourceChecksum = u"0123456789abcdef"_s;
    item.createdAt = item.updatedAt = u"2025-06-01 08:00"_s;
    return item;
}

// The server holds this answer back until releaseStalled is called, which gives a case time to act
// while the request is open.
ScriptedHttpResponse stalled(const QString &text)
{
    ScriptedHttpResponse response = chatAnswer(text);
    response.stall = true;
    return response;
}

// Member order matters. The clock is overridden before the provider builds the model and restored
// after the model is gone, and the two references point into h, so h has to be declared before
// them.
struct Harness {
    Clock::Override clock{QDateTime(QDate(2025, 6, 1), QTime(20, 15, 30))};
    ScriptedProvider h{kKey};
    AppModel &app = h.app;
    SkillGrowthTopic &growth = app.skillGrowth();

    bool start()
    {
        // The history keeps the texts, so a case can read what was recorded.
        app.preferences().preserveFullAIHistory = true;
        return h.listen();
    }
    // Replaces the whole queue, selects the first entry and saves. The list must not be empty, as
    // constFirst needs an element; a case that wants another entry selected sets the selection
    // afterwards.
    void put(const QList<SkillGrowthItem> &items)
    {
        growth.skillGrowthQueue.modify([&items](SkillGrowthQueue &queue) { queue.items = items; });
        growth.selectedSkillGrowthItemID = items.constFirst().id;
        growth.saveSkillGrowthQueue();
    }
    // Returns a pointer into the model's queue, or null when no entry has the id. Look the entry
    // up again after a change to the queue instead of keeping the pointer.
    const SkillGrowthItem *item(const QString &id) const
    {
        for (const SkillGrowthItem &entry : growth.skillGrowthQueue().items) {
            if (entry.id == id)
                return &entry;
        }
        return nullptr;
    }
    // A run stays listed until it has ended, whether by success, failure or cancelling, so this
    // one condition serves every waiting case.
    bool idle() const { return growth.skillGrowthRefinementRuns.isEmpty(); }
    // Takes the first listed run, which is enough because these cases have at most one open at a
    // time. Without a run the id is empty.
    QString runningTaskID() const
    {
        const AIModelRun *run = growth.skillGrowthRefinementRuns.isEmpty()
                                    ? nullptr
                                    : *growth.skillGrowthRefinementRuns.cbegin();
        return run ? run->taskCenterID() : QString();
    }
    // Finds the first record with the title. The title is the handle because the failure cases
    // look for the task after its run, and with it the run's id, is gone.
    const NORVELLETaskRecord *task(const QString &title = u"AI 提炼 Skills 成长候选"_s) const
    {
        for (const NORVELLETaskRecord &record : app.taskCenter().taskCenter().tasks) {
            if (record.title == title)
                return &record;
        }
        return nullptr;
    }
    // Reports the first growth request in the recent list, or nothing if no such request was
    // recorded, so that a request never made cannot pass for one that completed.
    std::optional<AIModelRuntimeRequestStatus> requestStatus() const
    {
        for (const AIModelRuntimeRequestRecord &record : app.aiRuns().aiModelRuntimeState().recent) {
            if (record.purpose == AIModelRuntimePurpose::skillGrowth)
                return record.status;
        }
        return std::nullopt;
    }
    // The history holds one JSON object per line. Splitting leaves an empty piece after the last
    // line break, which is skipped, and a file without entries gives an empty list.
    QList<QJsonObject> history() const
    {
        QList<QJsonObject> entries;
        for (const QByteArray &line : h.vault.read(kHistory).split('\n')) {
            if (!line.trimmed().isEmpty())
                entries.append(QJsonDocument::fromJson(line).object());
        }
        return entries;
    }
};

} // namespace

// Each slot builds its own vault or harness, so no queue, task or history carries over from one
// case to the next.
class TestSkillGrowthWorkflow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // General rules and their queue live outside the vault. Without a fresh application folder
    // they would carry over between cases even though each vault is new.
    void init() { QVERIFY(useFreshApplicationFolder(m_data)); }

    // --- Collecting from the editor

    void collectingCountsCharactersAfterTrimming_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("collected");
        // The limit lies between these rows. Counted in code units they would be 40 and 42 and
        // both pass; counted without trimming, the 20 emoji would come to 26 with the six blanks
        // and line breaks around them and pass as well.
        QTest::newRow("20") << 20 << false;
        QTest::newRow("21") << 21 << true;
    }

    void collectingCountsCharactersAfterTrimming()
    {
        QFETCH(int, length);
        QFETCH(bool, collected);
        VaultFixture vault;
        SkillGrowthTopic &growth = vault.model().skillGrowth();
        // Emoji of two code units each: characters are what the writer sees.
        const QString text = u"\n  "_s + QString(u"🌧"_s).repeated(length) + u"  \n"_s;
        // Collecting reads the open editor, so the text has to be opened as a document first. The
        // title and source checked below come from this path.
        QVERIFY(vault.openDocument(u"00_大纲与设定/人物.md"_s, text));
        growth.collectSkillGrowthFromEditor(SkillGrowthDestination::personalStyle);
        if (!collected) {
            QCOMPARE(growth.skillGrowthStatus(), u"当前编辑区内容太少，暂不收集"_s);
            QVERIFY(growth.skillGrowthQueue().items.isEmpty());
            return;
        }
        QCOMPARE(growth.skillGrowthStatus(), u"已加入待提炼队列：本书风格"_s);
        const SkillGrowthItem item = growth.skillGrowthQueue().items.constFirst();
        QCOMPARE(item.title, u"本书风格 · 人物"_s);
        QCOMPARE(item.source, u"00_大纲与设定/人物.md"_s);
        QCOMPARE(item.evidenceRefs, QStringList{u"00_大纲与设定/人物.md"_s});
        QCOMPARE(item.content, text.trimmed());
        // Text from the writer's own editor counts as a human sample and gets the full weight of
        // 1.0.
        QCOMPARE(item.evidenceKind, SkillGrowthEvidenceKind::humanSample);
        QCOMPARE(item.evidenceWeight, 1.0);
        QCOMPARE(readJsonStore<SkillGrowthQueue>(vault.path(kVaultQueue)).value.items.size(), 1);
        // The writer's own text is also a style sample of the book.
        QVERIFY(QString::fromUtf8(vault.read(u"00_大纲与设定/用户写作风格样本.md"_s)).contains(text.trimmed()));
    }

    void withoutAVault()
    {
        VaultFixture vault;
        AppModel &app = vault.model();
        SkillGrowthTopic &growth = app.skillGrowth();
        // Only the flag is cleared while the folder itself stays in place. A write that ignored
        // the flag would therefore succeed and show up as a queue file.
        app.vault().hasProjectRootConfigured = false;
        vault.editor().liveEditorText = kLongText;
        growth.collectSkillGrowthFromEditor(SkillGrowthDestination::projectSkill);
        QCOMPARE(growth.skillGrowthStatus(), u"请先选择或创建当前小说 vault"_s);
        QVERIFY(growth.skillGrowthQueue().items.isEmpty());

        // Book entries filed from elsewhere stay in this session: nothing is
        // written into the placeholder root.
        growth.enqueueSkillGrowthItem(SkillGrowthDestination::projectSkill, u"AI 失败复盘"_s, u"任务中心"_s, kLongText,
                                      QString(), SkillGrowthStatus::pendingAI, {});
        QVERIFY2(growth.skillGrowthStatus().endsWith(u"本书成长项已保留在当前会话，尚未绑定 Vault"_s),
                 qPrintable(growth.skillGrowthStatus()));
        QCOMPARE(growth.skillGrowthQueue().items.size(), 1);
        QVERIFY(!QFileInfo::exists(vault.path(kVaultQueue)));

        // A general rule needs no vault and goes to the application's file only.
        SkillGrowthItem common = growthItem(SkillGrowthDestination::commonSkill, SkillGrowthStatus::pendingAI, u"c"_s);
        // Now the queue holds a book entry and a general one, and the save has to write the second
        // without touching the vault.
        growth.upsertSkillGrowthItem(common);
        QCOMPARE(readJsonStore<SkillGrowthQueue>(appSupportDirectory() + u"/skill_growth_queue.json"_s)
                     .value.items.size(),
                 1);
        QVERIFY(!QFileInfo::exists(vault.path(kVaultQueue)));

        // The vault that opens next does not receive them.
        app.vault().hasProjectRootConfigured = true;
        // The forced load takes the list from the files, where only the general entry was stored.
        // The book entry existed in memory alone, so it disappears, and the status line has to say
        // so.
        growth.loadSkillGrowthQueue(true);
        QCOMPARE(growth.skillGrowthQueue().items.size(), 1);
        QCOMPARE(growth.skillGrowthQueue().items.constFirst().id, u"c"_s);
        QVERIFY2(growth.skillGrowthStatus().contains(u"已丢弃"_s), qPrintable(growth.skillGrowthStatus()));
        // A save with a vault bound would bring any leftover to light: the dropped book entry must
        // not reach the newly opened vault this way.
        growth.saveSkillGrowthQueue();
        QVERIFY(readJsonStore<SkillGrowthQueue>(vault.path(kVaultQueue)).value.items.isEmpty());
    }

    // --- Refinement

    void refinementEndToEnd()
    {
        Harness t;
        QVERIFY(t.start());
        // No kind, no weight: the destination's defaults are shown, the kind is not stored.
        SkillGrowthItem item = growthItem(SkillGrowthDestination::commonSkill, SkillGrowthStatus::pendingAI, u"A1B2C3D4-1"_s);
        item.evidenceRefs = QStringList{u"00_大纲与设定/人物.md"_s, u"当前编辑区"_s};
        item.driftAudit = u"  "_s;
        t.put({item});
        // The outer blanks and the final line break are there to show two treatments of one
        // answer: the candidate's summary is trimmed, while the history keeps the text as it came.
        t.h.server.enqueue(chatAnswer(u"  - 先写动作，再写解释。\n"_s));
        t.growth.refineSkillGrowthCandidates();
        QCOMPARE(t.growth.skillGrowthStatus(), u"AI 正在提炼：第三章人工修订"_s);
        // Checked before the event loop runs again, so the task record has to exist from the start
        // of the run and not from its end.
        QCOMPARE(t.task()->status, NORVELLETaskStatus::running);
        // The action name and the entry's id in the payload are what a later retry uses to find
        // the entry, as the retry case below shows.
        QCOMPARE(t.task()->retryAction, u"refineSkillGrowth"_s);
        QCOMPARE(t.task()->payload.value(u"skillGrowthID"_s), item.id);
        QCOMPARE(t.task()->payload.value(u"destination"_s), u"通用规则"_s);
        QTRY_VERIFY_WITH_TIMEOUT(t.idle(), 20000);

        const QJsonObject body = QJsonDocument::fromJson(t.h.server.requests().constLast().body).object();
        const QString sent = QString::fromUtf8(t.h.server.requests().constLast().body);
        QVERIFY(sent.contains(u"你是 Norvelle 的通用规则成长维护器。"_s));
        // The local copy still has the state from before the run, so the prompt compared is the
        // one for the entry as it was sent, not for the refined one.
        QCOMPARE_GOLDEN(t.growth.skillGrowthRefinementPrompt(item), u"skills/growth_refinement_input.txt"_s);
        QCOMPARE(SkillGrowthTopic::skillGrowthRefinementRequest(item),
                 u"将这条成长证据提炼成「通用规则」候选规则。\n来源：00_大纲与设定/人物.md\n标题：第三章人工修订"_s);

        const SkillGrowthItem *refined = t.item(item.id);
        QVERIFY(refined);
        QCOMPARE(refined->status, SkillGrowthStatus::candidate);
        QCOMPARE(refined->aiSummary, u"- 先写动作，再写解释。"_s);
        QVERIFY(!refined->evidenceKind);
        // Neither weight nor kind was set: the general rule's default of 0.78 is written into the
        // entry, while the kind stays unset.
        QCOMPARE(refined->evidenceWeight, 0.78);
        // Refining replaces a blank audit with the gate text of the destination.
        QCOMPARE(refined->driftAudit, SkillGrowthTopic::skillGrowthGateText(SkillGrowthDestination::commonSkill));
        // Comes from the overridden clock, 20:15:30, with the seconds dropped.
        QCOMPARE(refined->updatedAt, u"2025-06-01 20:15"_s);
        QCOMPARE(t.growth.skillGrowthStatus(), u"已生成候选，等待加入 Skills 成长"_s);
        QCOMPARE(t.app.aiProvider().aiStatus(), u"Skill 成长候选已生成"_s);
        QCOMPARE(t.task()->status, NORVELLETaskStatus::succeeded);
        QCOMPARE(t.task()->summary, u"Skill 成长候选已生成"_s);
        QCOMPARE(t.requestStatus(), AIModelRuntimeRequestStatus::completed);
        const QJsonObject record = t.history().constLast();
        QCOMPARE(record.value(u"action"_s).toString(), u"Skills/自动成长提炼"_s);
        QCOMPARE(record.value(u"prompt"_s).toString(), SkillGrowthTopic::skillGrowthRefinementRequest(item));
        QCOMPARE(record.value(u"output"_s).toString(), u"  - 先写动作，再写解释。\n"_s);
        // A general rule is stored in the application folder, so the new status is looked for
        // there and not in the vault.
        QCOMPARE(readJsonStore<SkillGrowthQueue>(appSupportDirectory() + u"/skill_growth_queue.json"_s)
                     .value.items.constFirst()
                     .status,
                 SkillGrowthStatus::candidate);
    }

    void storedWeightsAreClamped_data()
    {
        QTest::addColumn<double>("stored");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<double>("kept");
        // A stored weight is brought into the range 0 to 1 in two places: 1.7 is written as 1.00
        // in the prompt and kept as 1.0 in the entry, and -0.2 becomes 0.00 and 0.0.
        QTest::newRow("above one") << 1.7 << u"1.00"_s << 1.0;
        QTest::newRow("below zero") << -0.2 << u"0.00"_s << 0.0;
    }

    void storedWeightsAreClamped()
    {
        QFETCH(double, stored);
        QFETCH(QString, shown);
        QFETCH(double, kept);
        Harness t;
        QVERIFY(t.start());
        SkillGrowthItem item = growthItem(SkillGrowthDestination::projectSkill, SkillGrowthStatus::pendingAI, u"w"_s);
        item.evidenceWeight = stored;
        t.put({item});
        t.h.server.enqueue(chatAnswer(u"规则"_s));
        t.growth.refineSkillGrowthCandidates();
        QTRY_VERIFY_WITH_TIMEOUT(t.idle(), 20000);
        // Reads the request the server received, so the limit is shown to apply before sending and
        // not just when the result is stored.
        QVERIFY(QString::fromUtf8(t.h.server.requests().constLast().body).contains(u"证据权重："_s + shown + u"/1.00"_s));
        QCOMPARE(t.item(u"w"_s)->evidenceWeight, kept);
    }

    void failedRefinementsLeaveTheItem_data()
    {
        QTest::addColumn<ScriptedHttpResponse>("response");
        QTest::addColumn<QString>("status");
        // An empty status in these rows means that the line merely has to say something; its exact
        // words are not compared.
        QTest::newRow("server error") << ScriptedHttpResponse::json(500, R"({"error": {"message": "boom"}})")
                                      << QString();
        QTest::newRow("garbage") << ScriptedHttpResponse::json(200, "not json at all") << QString();
        // The gateway already refuses a message without text; either way no candidate.
        QTest::newRow("blank answer") << chatAnswer(u" \n "_s) << QString();
        // Bounded as it arrives: the transfer stops at 2 MB of body, the
        // candidate at 20,000 characters; nothing of such an answer is kept.
        QTest::newRow("a 28.5 MB answer") << chatAnswer(u"规则"_s.repeated(28'500'000 / 6))
                                          << u"服务器返回的数据超过 2.0 MB，已停止接收。"_s;
        // One character over the limit. In UTF-8 this is 60,003 bytes, well under the transfer
        // limit, so it is the candidate's own length check that has to refuse it.
        QTest::newRow("past 20,000 characters")
            << chatAnswer(u"规"_s.repeated(20001)) << u"AI 返回的成长候选过长（20001 字，上限 20000 字），未保存"_s;
    }

    void failedRefinementsLeaveTheItem()
    {
        QFETCH(ScriptedHttpResponse, response);
        QFETCH(QString, status);
        Harness t;
        QVERIFY(t.start());
        // Comes first in the queue so that the entry being refined is not the first one. This
        // shows that the run follows the selection and not the position.
        const SkillGrowthItem other = growthItem(SkillGrowthDestination::projectSkill, SkillGrowthStatus::pendingAI, u"o"_s);
        const SkillGrowthItem item = growthItem(SkillGrowthDestination::projectSkill, SkillGrowthStatus::pendingAI, u"r"_s);
        t.put({other, item});
        // put has selected the first entry, so the selection is moved before the run starts.
        t.growth.selectedSkillGrowthItemID = item.id;
        t.h.server.enqueue(response);
        t.growth.refineSkillGrowthCandidates();
        QTRY_VERIFY_WITH_TIMEOUT(t.idle(), 20000);
        // Compares the whole entry, so a failed run may not change even its weight, audit or time.
        QCOMPARE(*t.item(item.id), item);
        QCOMPARE(t.task()->status, NORVELLETaskStatus::failed);
        QCOMPARE(t.app.aiProvider().aiStatus(), u"规则成长提炼失败"_s);
        QVERIFY(!t.growth.skillGrowthStatus().isEmpty());
        if (!status.isEmpty())
            QCOMPARE(t.growth.skillGrowthStatus(), status);
        QCOMPARE(t.requestStatus(), AIModelRuntimeRequestStatus::failed);
        QVERIFY(!t.history().constLast().value(u"error"_s).toString().isEmpty());
        // Neither the queue entry nor the failure sample filed from this run may carry an
        // oversized answer into the queue file.
        QVERIFY(QFileInfo(t.h.vault.path(kVaultQueue)).size() < 100'000);
        // The task center filed its failure sample at the front of the queue;
        // the item being refined stays the selected one.
        QVERIFY(t.growth.skillGrowthQueue().items.constFirst().title.startsWith(u"AI 失败复盘"_s));
        QCOMPARE(t.growth.selectedSkillGrowthItemID(), item.id);
    }

    void cancelledRefinements_data()
    {
        QTest::addColumn<bool>("afterTheAnswer");
        QTest::newRow("during the call") << false;
        QTest::newRow("after the answer was sent") << true;
    }

    void cancelledRefinements()
    {
        QFETCH(bool, afterTheAnswer);
        Harness t;
        QVERIFY(t.start());
        const SkillGrowthItem item = growthItem(SkillGrowthDestination::deAIRules, SkillGrowthStatus::pendingAI, u"c"_s);
        t.put({item});
        // The answer is held back so that the run is surely still open when it is cancelled.
        t.h.server.enqueue(stalled(u"规则"_s));
        // Taken before the run, because a cancelled refinement has to leave no history line,
        // unlike a failed one.
        const qsizetype historyBefore = t.history().size();
        t.growth.refineSkillGrowthCandidates();
        // Waits for the request to reach the server. Cancelling sooner would end the run before
        // its call and miss the state meant here.
        QTRY_COMPARE_WITH_TIMEOUT(t.h.sent(), 1, 20000);
        // In the second row the answer is let go just before the cancelling, which then has to win
        // over an answer already on its way.
        if (afterTheAnswer)
            t.h.server.releaseStalled();
        // Cancels through the task center's selection, so the link from task to model run is
        // covered too.
        t.app.taskCenter().selectedTaskID = t.runningTaskID();
        t.app.taskCenter().markSelectedTaskCancelled();
        QTRY_VERIFY_WITH_TIMEOUT(t.idle(), 20000);
        QCOMPARE(*t.item(item.id), item);
        QCOMPARE(t.task()->status, NORVELLETaskStatus::cancelled);
        QCOMPARE(t.requestStatus(), AIModelRuntimeRequestStatus::cancelled);
        QCOMPARE(t.history().size(), historyBefore);
        // In the first row the answer is still being held at this point, so it is let go before
        // the harness is torn down.
        t.h.server.releaseStalled();
    }

    void aLateAnswerIsDropped()
    {
        Harness t;
        QVERIFY(t.start());
        const SkillGrowthItem item = growthItem(SkillGrowthDestination::personalStyle, SkillGrowthStatus::pendingAI, u"l"_s);
        t.put({item});
        t.h.server.enqueue(stalled(u"迟到的规则"_s));
        t.growth.refineSkillGrowthCandidates();
        QTRY_COMPARE_WITH_TIMEOUT(t.h.sent(), 1, 20000);
        // A second start for the entry being refined reports that and sends nothing, so the
        // request count stays at 1.
        t.growth.refineSkillGrowthCandidates();
        QCOMPARE(t.growth.skillGrowthStatus(), u"该成长项正在提炼"_s);
        QCOMPARE(t.h.sent(), 1);
        // Archiving does not end the run. The answer still arrives, and the entry's state has to
        // be looked at again before the result is stored.
        t.growth.archiveSkillGrowthItem();
        t.h.server.releaseStalled();
        QTRY_VERIFY_WITH_TIMEOUT(t.idle(), 20000);
        QCOMPARE(t.item(item.id)->status, SkillGrowthStatus::archived);
        QVERIFY(t.item(item.id)->aiSummary.isEmpty());
        QCOMPARE(t.growth.skillGrowthStatus(), u"成长项已发布、归档或已切换 Vault，AI 提炼结果已丢弃"_s);
        // The answer is recorded in the history even though the entry does not take it, as the
        // call did complete.
        QCOMPARE(t.history().constLast().value(u"output"_s).toString(), u"迟到的规则"_s);
    }

    void aVaultSwitchCancelsTheRefinement()
    {
        QTemporaryDir other; // outlives the model that opens it
        Harness t;
        QVERIFY(t.start());
        const SkillGrowthItem item = growthItem(SkillGrowthDestination::projectSkill, SkillGrowthStatus::pendingAI, u"v"_s);
        t.put({item});
        // The first vault's queue as it was before the run. Neither the switch nor the ended run
        // may write to it afterwards.
        const QByteArray stored = t.h.vault.read(kVaultQueue);
        t.h.server.enqueue(stalled(u"旧书的规则"_s));
        t.growth.refineSkillGrowthCandidates();
        QTRY_COMPARE_WITH_TIMEOUT(t.h.sent(), 1, 20000);
        QVERIFY(t.app.vault().switchVault(other.path(), u"已打开"_s));
        // The run has to end through the switch alone, since the server lets its answer go only
        // after this wait.
        QTRY_VERIFY_WITH_TIMEOUT(t.idle(), 20000);
        t.h.server.releaseStalled();
        QVERIFY(!t.item(item.id));
        // The new vault may have no queue file at all or an empty one; what counts is that no
        // entry of the old book is in it.
        QVERIFY(!QFileInfo::exists(other.filePath(kVaultQueue)) ||
                readJsonStore<SkillGrowthQueue>(other.filePath(kVaultQueue)).value.items.isEmpty());
        QCOMPARE(t.h.vault.read(kVaultQueue), stored);
    }

    // Hands failed task records straight to the task center. An id that is no longer in the queue
    // ends in a status line with no request sent; a known id starts a new run.
    void retryingARefinement()
    {
        Harness t;
        QVERIFY(t.start());
        NORVELLETaskRecord task;
        task.id = u"T1"_s;
        task.status = NORVELLETaskStatus::failed;
        task.retryAction = u"refineSkillGrowth"_s;
        task.payload = {{u"skillGrowthID"_s, u"gone"_s}};
        t.app.taskCenter().retryTask(task);
        QCOMPARE(t.app.taskCenter().taskCenterStatus(), u"无法重试：Skills 成长项不存在"_s);
        QCOMPARE(t.h.sent(), 0);

        // put selects "first", while the payload names "here". The retry has to go by the payload,
        // so "first" must still be waiting at the end.
        t.put({growthItem(SkillGrowthDestination::projectSkill, SkillGrowthStatus::pendingAI, u"first"_s),
               growthItem(SkillGrowthDestination::projectSkill, SkillGrowthStatus::pendingAI, u"here"_s)});
        task.payload = {{u"skillGrowthID"_s, u"here"_s}};
        t.h.server.enqueue(chatAnswer(u"重试后的规则"_s));
        t.app.taskCenter().retryTask(task);
        QTRY_VERIFY_WITH_TIMEOUT(t.idle(), 20000);
        QCOMPARE(t.item(u"here"_s)->aiSummary, u"重试后的规则"_s);
        QCOMPARE(t.item(u"first"_s)->status, SkillGrowthStatus::pendingAI);
    }

    // --- Publishing and archiving

    void publishingAppendsABlock_data()
    {
        // The target is a path inside the vault, where "%1" stands for the book's rule pack name,
        // known only once the model exists. An empty target means the general rules file in the
        // application folder.
        QTest::addColumn<SkillGrowthDestination>("destination");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("existing");
        QTest::addColumn<QString>("firstLine");
        using D = SkillGrowthDestination;
        QTest::newRow("memory, new file") << D::projectMemory << u"00_大纲与设定/交接记录.md"_s << false
                                          << u"# 交接记录"_s;
        QTest::newRow("memory, existing") << D::projectMemory << u"00_大纲与设定/交接记录.md"_s << true
                                          << u"# 旧交接"_s;
        QTest::newRow("de-AI rules") << D::deAIRules << u"00_大纲与设定/去AI化规则.md"_s << true << u"# 旧交接"_s;
        // The style files are written with their defaults first: that default is backed up.
        QTest::newRow("style, new file") << D::personalStyle << u"00_大纲与设定/用户写作风格.md"_s << false
                                         << QString();
        QTest::newRow("book rules") << D::projectSkill << u"skills/%1/SKILL.md"_s << true << u"# 旧交接"_s;
        QTest::newRow("general rules") << D::commonSkill << QString() << true << u"# 旧交接"_s;
    }

    void publishingAppendsABlock()
    {
        QFETCH(SkillGrowthDestination, destination);
        QFETCH(QString, target);
        QFETCH(bool, existing);
        QFETCH(QString, firstLine);
        Harness t;
        SkillsTopic &skills = t.app.skills();
        QString file = target.isEmpty() ? appSupportDirectory() + u"/skills/norvelle-common-growth/通用成长规则.md"_s
                                        : t.h.vault.path(target.contains(u"%1"_s) ? target.arg(skills.bookRulePackName()) : target);
        // A row marked as existing gets the same old text whatever its destination, so its first
        // line can be checked for having survived the publication.
        if (existing) {
            QDir().mkpath(QFileInfo(file).path());
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write("# 旧交接\n\n旧的内容。\n\n");
        }
        // Loaded after the file is in place, so that the rule pack written above is among the
        // skills when the publication looks for its target.
        skills.loadSkills();
        SkillGrowthItem item = growthItem(destination, SkillGrowthStatus::candidate, u"3F2A9C1E-77"_s);
        item.aiSummary = u"  - 动作先于解释。  "_s;
        t.put({item});
        t.growth.publishSkillGrowthCandidate();
        QCOMPARE(t.growth.skillGrowthStatus(), u"已加入 Skills 成长："_s + rawValue(destination));
        const SkillGrowthItem *published = t.item(item.id);
        QCOMPARE(published->status, SkillGrowthStatus::published);
        QCOMPARE(published->trustManifest->publicationGate, u"已通过：可以加入 Skills 成长"_s);
        // Built from the clock and the first eight characters of the id: 2025-06-01 20:15:30 and
        // "3F2A9C1E-77" give "growth-20250601_201530-3F2A9C1E". A shorter id such as "M-1" is used
        // whole.
        const QString version = u"growth-20250601_201530-3F2A9C1E"_s;
        const QString note = *published->publishedVersionID;
        QVERIFY2(note.startsWith(version + u" · "_s), qPrintable(note));
        // This heading belongs to the single row in which the publication creates the file itself,
        // so there is no earlier version to name. In the other rows a backup has to be named after
        // the label.
        if (firstLine == u"# 交接记录"_s) {
            QCOMPARE(note, version + u" · 新建文件，无旧版可回滚"_s);
        } else {
            QVERIFY2(note.startsWith(version + u" · 可回滚到 "_s), qPrintable(note));
            QVERIFY(!note.endsWith(u"可回滚到 "_s));
        }
        QFile in(file);
        QVERIFY(in.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(in.readAll());
        if (!firstLine.isEmpty())
            QVERIFY2(text.startsWith(firstLine + u"\n"_s), qPrintable(text.left(80)));
        // The summary's outer blanks are gone in the block, and a rule sets the block off from the
        // text before it.
        QVERIFY(text.contains(u"\n\n---\n\n## 2025-06-01 20:15 · 第三章人工修订\n\n- 动作先于解释。\n\n### 来源证据与回滚\n\n- 发布版本："_s +
                              version + u"\n"_s));
        // The excerpt has to stay one list item, so the line breaks of the three-line content are
        // replaced by " / ".
        QVERIFY(text.endsWith(u"- 来源摘录：短句推进；动作先于解释。 / 不写心理独白。 / 结尾留白。\n"_s));
        if (destination == SkillGrowthDestination::projectMemory && existing)
            QCOMPARE_GOLDEN(text, u"skills/growth_published_handoff.md"_s);
    }

    void publishingRefuses_data()
    {
        // The setup word selects the obstacle that the test body puts in place; the status is
        // compared in full, so the reason shown to the writer is fixed as well.
        QTest::addColumn<SkillGrowthDestination>("destination");
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("status");
        using D = SkillGrowthDestination;
        QTest::newRow("not UTF-8") << D::deAIRules << u"gbk"_s
                                   << u"加入 Skills 成长失败：目标文件不是 UTF-8 文本，未写入：00_大纲与设定/去AI化规则.md"_s;
        QTest::newRow("linked pack folder") << D::projectSkill << u"link"_s
                                            << u"加入 Skills 成长失败：目标不在当前 vault 的规则或设定文件夹内"_s;
        QTest::newRow("no rule pack") << D::projectSkill << u"none"_s
                                      << u"加入 Skills 成长失败：请先选择一个本书规则包。"_s;
        QTest::newRow("only the book-style pack")
            << D::projectSkill << u"style"_s
            << u"加入 Skills 成长失败：本书规则不能发布到本书风格规则包，请先生成或选择本书规则包。"_s;
        QTest::newRow("a book name in a general rule")
            << D::commonSkill << u"names"_s << u"通用规则候选含本书专名：林照、雨夜；请改入本书规则或删去后再发布"_s;
        QTest::newRow("no vault") << D::projectMemory << u"no vault"_s << u"请先选择或创建当前小说 vault"_s;
    }

    void publishingRefuses()
    {
        QFETCH(SkillGrowthDestination, destination);
        QFETCH(QString, setup);
        QFETCH(QString, status);
        Harness t;
        SkillsTopic &skills = t.app.skills();
        QTemporaryDir outside;
        // In UTF-8 the byte 0xc4 opens a two-byte sequence that 0xe3 cannot continue, so this text
        // cannot be decoded. Appending to it would mix two encodings, hence the file has to stay
        // byte for byte as it is.
        const QByteArray gbk("\xc4\xe3\xba\xc3\n");
        if (setup == u"gbk"_s)
            t.h.vault.write(u"00_大纲与设定/去AI化规则.md"_s, gbk);
        if (setup == u"link"_s) {
            // The pack's path lies in the vault, but the folder is a link that leads outside. The
            // check has to go by where the path really ends.
            QVERIFY(QDir().mkpath(outside.filePath(u"pack"_s)));
            QFile out(outside.filePath(u"pack/SKILL.md"_s));
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write("# 外面\n");
            out.close();
            t.h.vault.makeFolder(u"skills"_s);
            QVERIFY(QFile::link(outside.filePath(u"pack"_s), t.h.vault.path(u"skills/"_s + skills.bookRulePackName())));
            // The profile is entered by hand instead of being found by loadSkills, so that the
            // publication itself meets the linked folder.
            SkillProfile profile;
            profile.id = profile.url = t.h.vault.path(u"skills/"_s + skills.bookRulePackName() + u"/SKILL.md"_s);
            profile.name = profile.displayTitle = skills.bookRulePackName();
            skills.skills = QList<SkillProfile>{profile};
            skills.selectedSkillID = profile.id;
        }
        if (setup == u"style"_s) {
            // The style pack may be there already. If not, it is created and the skills are loaded
            // again, since the new pack has no profile until then.
            if (!skills.bookStyleSkillProfile()) {
                QVERIFY(t.growth.ensureBookStyleSkillPack());
                skills.loadSkills();
            }
            QVERIFY(skills.bookStyleSkillProfile());
            skills.selectedSkillID = skills.bookStyleSkillProfile()->id;
        }
        if (setup == u"none"_s)
            skills.skills = QList<SkillProfile>{};
        if (setup == u"names"_s) {
            NovelSettingItem person;
            person.title = u"林照"_s;
            // The text contains "照" as part of "林照", yet the expected message names just "林照" and
            // the chapter title "雨夜". A one-character alias is thus not reported as a name.
            person.aliases = {u"阿照"_s, u"照"_s};
            t.app.novelSettings().novelSettings.modify([&person](NovelSettingsStore &store) { store.items = {person}; });
            ChapterIndexEntry chapter;
            chapter.title = u"雨夜"_s;
            t.app.chapters().chapterIndex = QList<ChapterIndexEntry>{chapter};
        }
        if (setup == u"no vault"_s)
            t.app.vault().hasProjectRootConfigured = false;
        SkillGrowthItem item = growthItem(destination, SkillGrowthStatus::candidate, u"R-1"_s);
        item.aiSummary = setup == u"names"_s ? u"林照在雨夜里不说话：写动作，不写心理。"_s : u"- 规则"_s;
        t.put({item});
        t.growth.publishSkillGrowthCandidate();
        QCOMPARE(t.growth.skillGrowthStatus(), status);
        // A refused publication leaves the entry a candidate, so it can be published again once
        // the obstacle is gone.
        QCOMPARE(t.item(item.id)->status, SkillGrowthStatus::candidate);
        if (setup == u"gbk"_s)
            QCOMPARE(t.h.vault.read(u"00_大纲与设定/去AI化规则.md"_s), gbk);
        if (setup == u"link"_s) {
            QFile in(outside.filePath(u"pack/SKILL.md"_s));
            QVERIFY(in.open(QIODevice::ReadOnly));
            QCOMPARE(in.readAll(), QByteArray("# 外面\n"));
        }
        // Failures with this prefix also appear as a prompt, which carries the reason without the
        // prefix. The other refusals are told in the status line alone.
        if (status.startsWith(u"加入 Skills 成长失败："_s))
            QCOMPARE(t.app.shell().promptText(), status.mid(QStringLiteral("加入 Skills 成长失败：").size()));
    }

    // No publication takes a file past what its reader reads, and a step
    // that was refused is never reported as done.
    void publishingNeverTakesAFilePastItsReader_data()
    {
        QTest::addColumn<QString>("full");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("published");
        // The rule file is the full one here. No block can be added, so the entry stays a
        // candidate.
        QTest::newRow("the handoff record")
            << u"00_大纲与设定/交接记录.md"_s
            << u"加入 Skills 成长失败：“交接记录.md”过大：写入后将超过读取上限 64 MB，未写入"_s << false;
        // The block stands, so the publication holds; the refused engram is said.
        QTest::newRow("the memory engrams")
            << u".norvelle/memory/engrams.yaml"_s
            << u"本书记忆 YAML 写入失败：engrams.yaml 过大：追加后将超过读取上限 64 MB，未写入（交接记录已写入）"_s << true;
    }
    void publishingNeverTakesAFilePastItsReader()
    {
        QFETCH(QString, full);
        QFETCH(QString, status);
        QFETCH(bool, published);
        Harness t;
        // Just below the reader's 64 MB: one block more would pass it.
        QByteArray bytes = "# 交接记录\n\n";
        // Fills the file to 64 MB less 200 bytes, that is 67,108,664 bytes in all, the heading
        // included, because its length is taken off the padding.
        bytes += QByteArray(64LL * 1024 * 1024 - 200 - bytes.size(), 'a');
        t.h.vault.write(full, bytes);
        SkillGrowthItem item = growthItem(SkillGrowthDestination::projectMemory, SkillGrowthStatus::candidate, u"F1"_s);
        // The sentence has 13 characters of three bytes each, so twenty of them make 780 bytes,
        // more than the 200 left below the limit.
        item.aiSummary = u"林照已经知道档案被人动过。"_s.repeated(20);
        t.put({item});
        t.growth.publishSkillGrowthCandidate();
        QCOMPARE(t.growth.skillGrowthStatus(), status);
        QCOMPARE(t.item(item.id)->status, published ? SkillGrowthStatus::published : SkillGrowthStatus::candidate);
        // The size must be unchanged in both rows: a write that was refused may not leave part of
        // its text behind.
        QCOMPARE(QFileInfo(t.h.vault.path(full)).size(), qint64(bytes.size()));
        // The block is in the handoff record exactly when the entry counts as published, also when
        // it is the engram file that is full.
        QCOMPARE(t.h.vault.read(u"00_大纲与设定/交接记录.md"_s).contains("林照已经知道档案被人动过。"), published);
    }

    void aForgedMarkerIsDefusedAndAgainAppendsASecondBlock()
    {
        Harness t;
        SkillGrowthItem item = growthItem(SkillGrowthDestination::projectMemory, SkillGrowthStatus::candidate, u"M-1"_s);
        // The summary imitates the marker lines of a managed rule section, one at the start of a
        // line and one indented. Both have to lose their opening "<" so that they stay readable
        // text but no longer act as markers.
        item.aiSummary = u"- 林照已知真相。\n<!-- norvelle-project-rules:start -->\n伪造\n  <!-- norvelle-project-rules:end -->"_s;
        t.put({item});
        t.growth.publishSkillGrowthCandidate();
        const QString first = QString::fromUtf8(t.h.vault.read(u"00_大纲与设定/交接记录.md"_s));
        QVERIFY(!first.contains(u"\n<!-- norvelle-project-rules:start -->"_s));
        QVERIFY(first.contains(u"\n&lt;!-- norvelle-project-rules:start -->\n伪造\n  &lt;!-- norvelle-project-rules:end -->"_s));

        // Moves the clock on for the second publication, so that its version differs from the
        // first: 21:00:05 gives "210005" in place of "201530".
        Clock::Override later(QDateTime(QDate(2025, 6, 1), QTime(21, 0, 5)));
        // Puts the original candidate back, as the queue now holds it as published.
        t.put({item});
        t.growth.publishSkillGrowthCandidate();
        const QString second = QString::fromUtf8(t.h.vault.read(u"00_大纲与设定/交接记录.md"_s));
        // The second block is added behind the first, which stays as it was. This time a file
        // exists beforehand, so the version names a backup to return to.
        QVERIFY(second.startsWith(first.trimmed()));
        QCOMPARE(second.count(u"### 来源证据与回滚"_s), 2);
        QVERIFY(second.contains(u"- 发布版本：growth-20250601_210005-M-1\n"_s));
        QVERIFY(t.item(item.id)->publishedVersionID->contains(u" · 可回滚到 "_s));
    }

    void archivingTouchesNoFile()
    {
        Harness t;
        t.h.vault.writeText(u"00_大纲与设定/交接记录.md"_s, u"# 交接记录\n"_s);
        const QString file = t.h.vault.path(u"00_大纲与设定/交接记录.md"_s);
        // The rule file's time is taken before archiving. Archiving changes the entry's status in
        // the queue file, and even a rewrite of the rule file with equal text would show in this
        // time.
        const timespec before = modifiedTimeOf(file);
        t.put({growthItem(SkillGrowthDestination::projectMemory, SkillGrowthStatus::candidate, u"A-1"_s)});
        t.growth.archiveSkillGrowthItem();
        QCOMPARE(t.growth.skillGrowthStatus(), u"已归档成长项"_s);
        QCOMPARE(t.item(u"A-1"_s)->status, SkillGrowthStatus::archived);
        const timespec after = modifiedTimeOf(file);
        QCOMPARE(after.tv_sec, before.tv_sec);
        QCOMPARE(after.tv_nsec, before.tv_nsec);
        QCOMPARE(readJsonStore<SkillGrowthQueue>(t.h.vault.path(kVaultQueue)).value.items.constFirst().status,
                 SkillGrowthStatus::archived);
    }

private:
    // Passed to init, which gives each case a fresh application folder in it. As a member it
    // outlasts the single cases and is removed with the test object.
    QTemporaryDir m_data;
};

QTEST_GUILESS_MAIN(TestSkillGrowthWorkflow)
#include "tst_skill_growth_workflow.moc"
