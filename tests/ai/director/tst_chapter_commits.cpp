// Runtime contracts and chapter commits in a vault with the real review
// services, the task center, the workflow runs and the director: the rules
// that fill a contract and a commit, the four events that move a commit,
// the store's keeping and damage rules, and the post-accept loop.

#include <sys/inotify.h>
#include <unistd.h>

#include <QTest>

#include "ai/chat/ChatServices.h"
#include "ai/chat/ChatTopic.h"
#include "ai/director/ChapterCommitLines.h"
#include "ai/director/ChapterCommits.h"
#include "ai/director/ChapterPostAcceptLoop.h"
#include "ai/director/DirectorSessionFamily.h"
#include "ai/director/StoryRuntimeContracts.h"
#include "ai/review/AIReviewTopic.h"
#include "ai/review/ChapterCandidateContract.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/supervisor/AIRouter.h"
#include "app/Clock.h"
#include "app/Hashing.h"
#include "app/JsonStore.h"
#include "app/ShellTopic.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "support/OpenedFiles.h"
#include "support/VaultFixture.h"
#include "tasks/TaskCenterTopic.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

using P = ChapterCommitProjectionState;
using S = ChapterCommitStatus;

// Both paths are relative to the vault root, the form in which the fixture reads and writes files.
const QString kCommitsFile = u".norvelle/story_runtime/chapter_commits.json"_s;
const QString kContractsFile = u".norvelle/story_runtime/runtime_contracts.json"_s;
const QString kChapter = u"01_正文卷/第12章_雨夜_正文.md"_s;

// The default task has two nodes and one forbidden zone, and its prompt holds three quest words
// (主线, 冲突, 推进). At 15 a word this gives the 主线 45 in the contract's summary line.
ChapterCandidateContract chapterTask(const QStringList &nodes = {u"人物状态：林岚受伤"_s, u"埋下伏笔：旧信"_s},
                                     const QStringList &zones = {u"不得揭示真凶"_s})
{
    ChapterCandidateContract task;
    task.chapterLabel = u"第12章"_s;
    task.chapterTitle = u"雨夜"_s;
    task.targetLength = u"3000 字"_s;
    task.userPrompt = u"推进主线冲突"_s;
    task.requiredBeats = nodes;
    task.forbiddenMoves = zones;
    task.canonSnapshot = u"canon"_s;
    task.styleSnapshot = u"style"_s;
    task.storyBibleSnapshot = u"bible"_s;
    return task;
}

ChapterCandidateGateIssue issue(const QString &level, const QString &category, const QString &detail)
{
    return ChapterCandidateGateIssue{.level = level, .category = category, .detail = detail};
}

// Flattens the targets to one line each, so that a single string comparison covers their order,
// weight and evidence.
QString evidence(const QList<StoryRuntimeStrandTarget> &targets)
{
    QStringList lines;
    for (const StoryRuntimeStrandTarget &t : targets)
        lines.append(storyRuntimeStrandLabel(t.strand) + u' ' + QString::number(t.weight) + u' ' + t.evidence);
    return lines.join(u'\n');
}

// Gives the status, then the five projection states in a fixed order: draft, handoff, memory,
// storygraph, workflow. For example, 已应用:已投影/待投影/待投影/待投影/已投影 is an accepted commit whose prose is
// in place and whose later steps are still open.
QString projection(const ChapterCommitRecord &c)
{
    const ChapterCommitProjectionStatus &p = c.projectionStatus;
    return rawValue(c.status) + u':' + rawValue(p.draft) + u'/' + rawValue(p.handoff) + u'/' + rawValue(p.memory) +
           u'/' + rawValue(p.storygraph) + u'/' + rawValue(p.aiWorkflow);
}

// Makes a record without a review or a contract behind it. Both times start equal; tests that
// depend on which commit is newest change them afterwards.
ChapterCommitRecord storedCommit(const QString &id, S status, P memory = P::pending, qint64 number = 12)
{
    ChapterCommitRecord c;
    c.id = id;
    c.status = status;
    c.chapterNumber = number;
    c.chapterLabel = u"第%1章"_s.arg(number);
    c.projectionStatus.memory = memory;
    c.createdAt = u"2026-03-01 09:00"_s;
    c.updatedAt = c.createdAt;
    return c;
}

// A vault with chapter 12 open, a workflow run W1 that runs an instruction,
// and a task; reviews go through the real services.
struct ChapterVault {
    // The vault must be declared before the model reference, because members are initialised in
    // order of declaration and the reference is taken from the vault.
    VaultFixture vault;
    AppModel &model = vault.model();
    QString task;

    ChapterVault()
    {
        // The chapter has to be open before propose() runs, since that takes the review's base
        // text from the editor.
        vault.openDocument(kChapter, u"旧正文。\n"_s);
        task = model.taskCenter().beginTask(NORVELLETaskKind::aiGeneration, u"生成提案"_s, kChapter, QString(),
                                            QString(), {});
        AIWorkflowRun run;
        run.id = u"W1"_s;
        run.instruction = u"写第12章"_s;
        run.status = AIWorkflowRunStatus::dispatched;
        AIWorkflowActionRecord action;
        action.actionName = u"generateChapterDraft"_s;
        // The action needs a started execution: the contract is later looked up among that
        // execution's subtasks.
        action.actionExecution = AIWorkflowActionExecution::started(u"2026-03-01 09:00"_s);
        run.actions.append(action);
        model.aiRuns().saveAIWorkflowRuns(run);
    }

    // A chapter candidate in review with its contract and commit.
    std::optional<ChapterCommitRecord> propose(const QString &text = u"新正文：雨夜里林岚读完旧信。"_s,
                                               std::optional<ChapterCandidateGateReport> gate = {})
    {
        // The order matters: the contract's id goes into the review input, and the commit is
        // created last because it needs a pending review. Once that review is rejected,
        // createChapterCommit returns nothing.
        const StoryRuntimeContract contract =
            createStoryRuntimeContract(model, chapterTask(), kChapter, QString(), QString(), task);
        AIGenerationReviewInput input;
        input.sourceAction = u"生成提案到审阅"_s;
        input.baseText = model.editor().currentEditorPlainText();
        input.output = text;
        // The hash is taken from the very text passed as the base, so the review and the document
        // agree when it is accepted.
        input.baseDocumentHash = Hashing::sha256Hex(input.baseText);
        input.targetFilePath = kChapter;
        // Tests that pass no gate get a report that passed, so the candidate is not held up by the
        // chapter check.
        input.chapterGateReport = gate ? gate : ChapterCandidateGateReport{true, false, u"验收通过"_s};
        input.storyRuntimeContractID = contract.id;
        input.taskCenterID = task;
        model.aiReview().prepareAIGenerationReview(input);
        return createChapterCommit(model, contract.id, task);
    }

    // An unknown id yields a default record, so a lost commit shows up as a failed comparison and
    // not as a crash.
    ChapterCommitRecord commit(const QString &id)
    {
        for (const ChapterCommitRecord &c : model.chapters().loadChapterCommitStore().commits) {
            if (c.id == id)
                return c;
        }
        return {};
    }

    // Returns void because QVERIFY leaves the enclosing function with a plain return. On failure
    // it therefore ends this helper, not the test that called it.
    void writeCommits(const QList<ChapterCommitRecord> &commits)
    {
        QVERIFY(saveChapterCommitStore(model, 1, commits));
    }
};

} // namespace

// Each test that needs a vault builds its own ChapterVault, so no stored commit or run carries
// over from one test to the next.
class ChapterCommitsTest : public QObject
{
    Q_OBJECT

private slots:
    void strands_data()
    {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("expected");
        // The evidence text is fixed for each strand: it lists the same words whichever of them
        // were found in the prompt.
        const QString quest = u"命中：主线 / 任务 / 冲突 / 推进"_s;
        // Three matches at 15 points each make 45; Quest counts although its case differs.
        QTest::newRow("three quest words, English in another case")
            << u"主线 冲突 Quest"_s << u"主线 45 "_s + quest;
        // Without a keyword the result is not empty: the main strand is assumed, at weight 60.
        QTest::newRow("no keyword") << u"安静的午后"_s << u"主线 60 命中：默认主线推进"_s;
        // Nine matches would come to 135 at 15 each, so the cap of 80 applies.
        QTest::newRow("nine fire words cap at 80")
            << u"关系 情感 亲密 误会 信任 背叛 父 母 友"_s << u"关系 80 命中：关系 / 情感 / 信任 / 误会"_s;
        // The worldview word comes first in the prompt, yet the main strand is listed first: the
        // order belongs to the strands, not to the text.
        QTest::newRow("strand order, evidence fixed")
            << u"制度 行动"_s << u"主线 15 "_s + quest + u"\n世界观 15 命中：世界 / 组织 / 制度 / 规则"_s;
    }
    void strands()
    {
        QFETCH(QString, prompt);
        QTEST(evidence(detectStoryRuntimeStrands(prompt, {}, QString())), "expected");
    }

    void hintsAndInputs()
    {
        // 2 + 298 makes 300 characters, long enough to be cut to the limit of 220.
        const QString longNode = u"伏笔"_s + QString(298, u'雨');
        // With the ten places below there are thirteen nodes. 无关节点 gives no hint, so the long
        // node, the character state and 地点 0 to 地点 7 fill the ten slots.
        QStringList nodes{longNode, u"人物状态：受伤"_s, u"无关节点"_s};
        for (int i = 0; i < 10; ++i)
            nodes.append(u"地点 %1"_s.arg(i));
        const QStringList hints = storygraphImpactHints(nodes);
        QCOMPARE(hints.size(), 10);
        QCOMPARE(hints.first(), longNode.left(220));
        QCOMPARE(hints.at(1), u"人物状态：受伤"_s);
        QCOMPARE(hints.last(), u"地点 7"_s);
        // Character state is taken over as a memory input; the foreshadowing node, the unrelated
        // one and the places are not.
        QCOMPARE(contractMemoryInputs(nodes), QStringList{u"人物状态：受伤"_s});
    }

    // The contract's chapter in the one display form of chapter titles.
    void chapterTitles_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("line");
        QTest::newRow("titled") << u"雨夜"_s << u"第2章《雨夜》 · 0 必须节点 · 0 禁区 · 未识别线索权重"_s;
        QTest::newRow("no title") << QString() << u"第2章 · 0 必须节点 · 0 禁区 · 未识别线索权重"_s;
        QTest::newRow("blank title") << u"  "_s << u"第2章 · 0 必须节点 · 0 禁区 · 未识别线索权重"_s;
        // A title that merely repeats the chapter label is not printed a second time, while the
        // next row shows that a different number is kept as a title.
        QTest::newRow("the number as its title") << u"第2章"_s << u"第2章 · 0 必须节点 · 0 禁区 · 未识别线索权重"_s;
        QTest::newRow("another chapter's number")
            << u"第5章"_s << u"第2章《第5章》 · 0 必须节点 · 0 禁区 · 未识别线索权重"_s;
    }
    void chapterTitles()
    {
        QFETCH(QString, title);
        QFETCH(QString, line);
        ChapterCandidateContract task = chapterTask({}, {});
        task.chapterLabel = u"第2章"_s;
        task.chapterTitle = title;
        task.userPrompt.clear();
        StoryRuntimeContract contract = makeStoryRuntimeContract(task, StoryRuntimeContractOrigin{});
        // Detection falls back to a default strand when it finds no keyword, so the targets are
        // emptied by hand to reach the 未识别线索权重 wording.
        contract.strandTargets.clear();
        QCOMPARE(storyRuntimeContractSummaryLine(contract), line);
        ChapterCommitRecord commit;
        commit.chapterLabel = contract.chapterLabel;
        commit.chapterTitle = contract.chapterTitle;
        // The part before the first separator is the chapter's name, so contract and commit are
        // held to the same title form.
        QCOMPARE(chapterCommitDisplayLabel(commit), line.section(u" · "_s, 0, 0));
    }

    void chapterNumber_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<qint64>("number");
        QTest::newRow("digits") << u"第12章"_s << qint64(12);
        QTest::newRow("Chinese numerals") << u"第十二章"_s << qint64(12);
        // The number in front of 章 is used and the volume's 3 is passed over.
        QTest::newRow("volume in front") << u"第3卷第12章"_s << qint64(12);
        QTest::newRow("full-width digits") << u"第１２章"_s << qint64(12);
        // A label without a number falls back to the current chapter, which the test passes as 7.
        QTest::newRow("no number: the current chapter") << u"序"_s << qint64(7);
    }
    void chapterNumber()
    {
        QFETCH(QString, label);
        QTEST(runtimeContractChapterNumber(label, 7), "number");
        // With neither a number in the label nor a current chapter the result is 0.
        QCOMPARE(runtimeContractChapterNumber(u"序"_s, std::nullopt), 0);
    }

    void contentLines()
    {
        StoryRuntimeContract contract;
        contract.chapterLabel = u"第12章"_s;
        contract.chapterTitle = u"雨夜"_s;
        contract.targetFilePath = kChapter;
        // Twelve nodes exceed what the commit's facts take up: eight of them are expected below.
        for (int i = 1; i <= 12; ++i)
            contract.mustCoverNodes.append(u"节点%1"_s.arg(i));
        contract.forbiddenZones = {u"不得揭示真凶"_s};
        contract.strandTargets = detectStoryRuntimeStrands(u"主线"_s, {}, QString());
        contract.storygraphImpactHints = {u"伏笔：旧信"_s};
        contract.memoryInputs = {u"人物状态：受伤"_s};
        ChapterCandidateGateReport gate{false, false, u"缺一场对峙"_s};
        // Blocking and 阻断项 are two spellings of the same level and both end up in the blocking
        // list; the warnings do not.
        gate.issues = {issue(u"Blocking"_s, u"章节任务覆盖"_s, u"缺少对峙场景"_s),
                       issue(u"阻断项"_s, u"canon"_s, u"设定冲突"_s), issue(u"warning"_s, u"文风"_s, u"略平"_s)};
        for (int i = 0; i < 10; ++i)
            gate.issues.append(issue(u"warning"_s, u"人物"_s, u"关系 %1"_s.arg(i)));
        AIGenerationReviewStore review;
        review.variants = {AIGeneratedVariant{u"a"_s, u"A"_s, u"甲"_s}, AIGeneratedVariant{u"b"_s, u"B"_s, u"乙"_s}};
        // The padded id still has to select variant B, whose text is 乙.
        review.selectedVariantID = u" b "_s;
        // Sixteen characters, of which the gate checks show the first twelve; the prose hash below
        // is shortened in the same way.
        review.baseDocumentHash = u"0123456789abcdef"_s;

        QCOMPARE(selectedCandidateText(review), u"乙"_s);
        const QStringList facts = commitFactDeltas(contract, gate, review);
        QCOMPARE(facts.mid(0, 3), (QStringList{u"候选版本：A / B"_s, u"章节验收：未完全通过；缺一场对峙"_s,
                                               u"必须节点候选事实：节点1"_s}));
        QCOMPARE(facts.filter(u"必须节点候选事实"_s).size(), 8);
        QCOMPARE(facts.last(), u"线索权重：主线 15；命中：主线 / 任务 / 冲突 / 推进"_s);
        const QStringList memory = commitMemoryDeltas(contract, gate);
        QCOMPARE(memory.first(), u"待确认 Memory：人物状态：受伤"_s);
        QCOMPARE(memory.at(1), u"验收提示 Memory：canon：设定冲突"_s);
        // One line comes from the contract's memory input and at most six from gate issues,
        // although the canon issue and the ten 人物 issues alone would make eleven.
        QCOMPARE(memory.size(), 1 + 6);
        QCOMPARE(commitStorygraphDeltas(contract),
                 (QStringList{u"待审 Storygraph 投影：伏笔：旧信"_s, u"Storygraph 线索节点：主线 · 权重 15"_s}));
        // The missing scene is both an uncovered node and a blocking issue, so it enters both
        // lists and then appears twice among the unresolved promises, once under each prefix.
        const QStringList missed = commitMissedNodes(gate);
        const QStringList blocking = commitBlockingIssues(gate);
        QCOMPARE(missed, QStringList{u"缺少对峙场景"_s});
        QCOMPARE(blocking, (QStringList{u"章节任务覆盖：缺少对峙场景"_s, u"canon：设定冲突"_s}));
        QCOMPARE(commitUnresolvedPromises(missed, blocking),
                 (QStringList{u"未覆盖：缺少对峙场景"_s, u"阻断：章节任务覆盖：缺少对峙场景"_s, u"阻断：canon：设定冲突"_s}));
        QCOMPARE(commitNextConstraints(contract).first(), u"下一步仍禁写：不得揭示真凶"_s);
        // Pins the whole list and its order, including the two closing lines that state what must
        // not be written before acceptance.
        QCOMPARE(commitGateChecks(contract, gate, review, u"fedcba9876543210"_s),
                 (QStringList{u"baseDocumentHash 已锁定：0123456789ab"_s, u"候选 proseHash 已锁定：fedcba987654"_s,
                              u"章节 Gate：未通过 / 待人工复核"_s, u"目标正文："_s + kChapter,
                              u"接受前不写正文、不更新 Memory、不更新 Storygraph。"_s,
                              u"Storygraph Delta 必须来自正文 / Memory 真源的待审投影。"_s}));
        // The gate's own summary wins over both the chapter label and the candidate text.
        QCOMPARE(commitChapterSummary(contract, gate, u"正文"_s), u"缺一场对峙"_s);

        // No report and no contract.
        const AIGenerationReviewStore bare;
        // Without a contract, a report or hashes, the lines about locked hashes drop out and the
        // gate line moves to the front.
        QCOMPARE(commitGateChecks(std::nullopt, std::nullopt, bare, QString()).first(),
                 u"章节 Gate：非章节正文候选或未运行"_s);
        QCOMPARE(commitChapterSummary(std::nullopt, std::nullopt, u"  "_s), u"候选已生成，等待作者审阅。"_s);
        // With a contract but no report, the summary is the chapter's name and an excerpt, so the
        // 300 characters are cut to 220.
        QCOMPARE(commitChapterSummary(contract, std::nullopt, QString(300, u'雨')),
                 u"第12章 《雨夜》 候选摘录："_s + QString(220, u'雨'));
        // Sixty entries hold thirty different lines, each once padded and once bare. Trimming
        // makes the pairs equal, removing duplicates leaves thirty, and the cap keeps the first
        // 24, so the last is 行23.
        QStringList thirty;
        for (int i = 0; i < 30; ++i)
            thirty << u" 行%1 "_s.arg(i) << u"行%1"_s.arg(i);
        const QStringList normalized = normalizedCommitLines(thirty);
        QCOMPARE(normalized.size(), 24);
        QCOMPARE(normalized.last(), u"行23"_s);
    }

    // A contract is stored first, logged on its task and reported into the run.
    void aContractIsStoredLoggedAndReported()
    {
        ChapterVault v;
        // Fixes the time for as long as the object lives. It has to exist before the contract is
        // created, because createdAt is compared with 10:00 below.
        const Clock::Override clock(QDateTime(QDate(2026, 3, 1), QTime(10, 0)));
        const StoryRuntimeContract contract =
            createStoryRuntimeContract(v.model, chapterTask(), kChapter, u"outline.md"_s, QString(), v.task);
        QCOMPARE(contract.chapterNumber, 12);
        QCOMPARE(contract.storyBibleSnapshotHash, Hashing::sha256Hex(u"bible"_s));
        QCOMPARE(contract.memoryInputs, QStringList{u"人物状态：林岚受伤"_s});
        QCOMPARE(storyRuntimeContractSummaryLine(contract), u"第12章《雨夜》 · 2 必须节点 · 1 禁区 · 主线 45"_s);
        // The lookup accepts an id with blanks and a line break around it.
        QCOMPARE(findStoryRuntimeContract(v.model, u" "_s + contract.id + u"\n"_s)->createdAt, u"2026-03-01 10:00"_s);
        // Gathers the log lines of all tasks, so the check below finds the message whichever task
        // holds it.
        QStringList messages;
        for (const NORVELLETaskRecord &record : v.model.taskCenter().taskCenter().tasks) {
            for (const NORVELLETaskLogEntry &line : record.logs)
                messages.append(line.message);
        }
        QVERIFY(messages.contains(u"章节运行时合同已落盘：第12章《雨夜》；写入仍停在提案差异。"_s));
        const QList<AIWorkflowSubtaskRecord> subtasks =
            v.model.aiRuns().findAIWorkflowRun(u"W1"_s)->actions.constLast().actionExecution->subtasks;
        // The subtask's id is built from the contract's id, and artifactID carries that same id
        // unprefixed, which is what leads from the run back to the contract.
        QVERIFY(std::any_of(subtasks.cbegin(), subtasks.cend(), [&](const AIWorkflowSubtaskRecord &s) {
            return s.id == u"runtime-contract-"_s + contract.id && s.artifactID == contract.id;
        }));
    }

    // The commit's life through the real review panel.
    void aCommitThroughTheReviewPanel()
    {
        ChapterVault v;
        AIReviewTopic &review = v.model.aiReview();
        const std::optional<ChapterCommitRecord> created = v.propose();
        QVERIFY(created);
        // The commit's id is put into the pending review and into its editing session; both copies
        // are checked because a later accept or reject has to find the commit.
        QCOMPARE(review.aiReview().chapterCommitID, created->id);
        QCOMPARE(review.aiReview().editingSession->chapterCommitID, created->id);
        // The workflow state is done from the start, while the other four wait for the author.
        QCOMPARE(projection(v.commit(created->id)), u"待审:待投影/待投影/待投影/待投影/已投影"_s);
        QCOMPARE(v.commit(created->id).chapterNumber, 12);
        QCOMPARE(v.commit(created->id).workflowRunID, u"W1"_s);

        QVERIFY(review.acceptAIReview());
        ChapterCommitRecord accepted = v.commit(created->id);
        // Accepting moves the status and the draft state together; handoff, memory and Storygraph
        // stay open for their own confirmations.
        QCOMPARE(projection(accepted), u"已应用:已投影/待投影/待投影/待投影/已投影"_s);
        // The hash covers the prose as it now stands in the file, not the candidate that was
        // proposed.
        QCOMPARE(accepted.proseHash, Hashing::sha256Hex(QString::fromUtf8(v.vault.read(kChapter))));
        QCOMPARE(accepted.gateChecks.filter(u"作者已在提案差异中接受候选"_s).size(), 1);
        // The status names the remaining steps in order and then their current states; the chat
        // shows the same text.
        QCOMPARE(review.aiReviewStatus(),
                 u"第12章《雨夜》 已接受为正文。下一步：确认定稿交接 -> 生成 Memory Delta 候选 -> 生成 Storygraph "
                 u"Delta 待审投影 -> 刷新导出 readiness。当前闭环：交接 待投影 · Memory 待投影 · Storygraph 待投影。"_s);
        QCOMPARE(v.model.chat().aiChatStatus(), review.aiReviewStatus());
        QCOMPARE(currentChapterCommit(v.model)->id, created->id);
        QCOMPARE(chapterPostAcceptLoopStatusLine(v.model), u"第12章《雨夜》 · 接受后闭环"_s);

        // Accepting again adds no second set of lines.
        AIGenerationReviewStore again = review.lastAppliedAIReview();
        // Calls the resolver directly with the review just applied, as a second accept of the same
        // candidate would.
        resolveChapterCommitReview(v.model, again, AIWorkflowArtifactStatus::applied);
        QCOMPARE(v.commit(created->id).gateChecks, accepted.gateChecks);

        // The Memory Delta of the chapter marks its handoff and memory.
        projectChapterCommitMemory(v.model, kChapter, u"01_正文卷/第12章_雨夜_交接记录.md"_s, u" 林岚受伤 "_s);
        accepted = v.commit(created->id);
        // One memory projection completes two states, handoff and memory, and leaves Storygraph
        // open.
        QCOMPARE(projection(accepted), u"已应用:已投影/已投影/已投影/待投影/已投影"_s);
        // The delta was passed with blanks around it and is stored trimmed.
        QCOMPARE(accepted.memoryDeltas.last(), u"林岚受伤"_s);
        // With handoff and memory done, the next step moves on to the Storygraph.
        QCOMPARE(chapterPostAcceptNextStep(v.model),
                 u"下一步：生成 Storygraph Delta 待审投影；Storygraph 不反向覆盖正文或 canon。"_s);

        // Restore puts it back in review; a rejection skips everything.
        review.restoreLastRejectedAIReview(); // nothing was rejected: no change
        QCOMPARE(v.commit(created->id).status, S::applied);
        // Restoring also takes back the handoff and memory states set above; the workflow state
        // alone stays done.
        restoreChapterCommit(v.model, again);
        QCOMPARE(projection(v.commit(created->id)), u"待审:待投影/待投影/待投影/待投影/已投影"_s);
        resolveChapterCommitReview(v.model, again, AIWorkflowArtifactStatus::skipped);
        QCOMPARE(projection(v.commit(created->id)), u"已拒绝:跳过/跳过/跳过/跳过/已投影"_s);
        // A rejected commit is no candidate for the post-accept loop, so the vault has no current
        // commit left.
        QVERIFY(!currentChapterCommit(v.model));
    }

    void rejectAndRestoreInThePanel()
    {
        ChapterVault v;
        AIReviewTopic &review = v.model.aiReview();
        const std::optional<ChapterCommitRecord> created = v.propose();
        review.rejectAIReview();
        QCOMPARE(v.commit(created->id).status, S::rejected);
        // Works from the review that was just rejected, so the same commit returns to waiting
        // instead of a new one being made.
        review.restoreLastRejectedAIReview();
        QCOMPARE(v.commit(created->id).status, S::waitingReview);
        QCOMPARE(v.commit(created->id).reviewSummary, u"候选已恢复，等待作者重新审阅。"_s);
        // No commit for a review that is no longer pending.
        review.rejectAIReview();
        // The file's bytes are compared before and after, which shows that the refused call stored
        // nothing.
        const QByteArray before = v.vault.read(kCommitsFile);
        QVERIFY(!createChapterCommit(v.model, QString(), v.task));
        QCOMPARE(v.vault.read(kCommitsFile), before);
    }

    // A Memory Delta without a commit id marks its own chapter's newest
    // accepted commit, never a newer one of another chapter.
    void memoryDeltaOfAnotherChapter()
    {
        ChapterVault v;
        // Three commits compete: W3 is the newest but still waiting, C12 is the newest accepted
        // one but of another chapter, and C3 is the oldest. The path below names chapter 3, so C3
        // is the one to be marked.
        ChapterCommitRecord three = storedCommit(u"C3"_s, S::applied, P::pending, 3);
        ChapterCommitRecord twelve = storedCommit(u"C12"_s, S::applied, P::pending, 12);
        twelve.updatedAt = u"2026-03-02 09:00"_s;
        ChapterCommitRecord waiting = storedCommit(u"W3"_s, S::waitingReview, P::pending, 3);
        waiting.updatedAt = u"2026-03-03 09:00"_s;
        v.writeCommits({twelve, waiting, three});
        projectChapterCommitMemory(v.model, u"01_正文卷/第3章_开端_正文.md"_s, u"h.md"_s, u"旧信"_s);
        QCOMPARE(v.commit(u"C12"_s).projectionStatus.memory, P::pending);
        QCOMPARE(v.commit(u"W3"_s).projectionStatus.memory, P::pending);
        QCOMPARE(v.commit(u"C3"_s).projectionStatus.memory, P::done);
        // Chapter 5 has no commit; the stored ones are left alone and the workflow status says so.
        projectChapterCommitMemory(v.model, u"01_正文卷/第5章_正文.md"_s, u"h.md"_s, u"旧信"_s);
        QCOMPARE(v.model.aiRuns().aiWorkflowStatus(), u"未找到本章 Chapter Commit；Memory 已写入，章节提交未更新"_s);
    }

    // The review's own commit is marked even while it waits.
    void memoryDeltaOfTheReviewsCommit()
    {
        ChapterVault v;
        const std::optional<ChapterCommitRecord> created = v.propose();
        projectChapterCommitMemory(v.model, kChapter, u"h.md"_s, QString());
        const ChapterCommitRecord marked = v.commit(created->id);
        QCOMPARE(projection(marked), u"待审:待投影/已投影/已投影/待投影/已投影"_s);
        // With an empty delta text the line is built from the chapter path and the handoff path,
        // so the commit still records that memory was written.
        QCOMPARE(marked.memoryDeltas.last(), u"Memory Delta 已确认写入："_s + kChapter + u" -> h.md"_s);
    }

    // A confirmed Memory Delta answer (prose around a fenced JSON block)
    // reaches the commit, the director's checkpoint and the recovery context
    // as its summary line; the router input of "继续" carries that context.
    void aConfirmedDeltaIsKeptAsItsSummaryLine()
    {
        ChapterVault v;
        AIReviewTopic &review = v.model.aiReview();
        const std::optional<ChapterCommitRecord> created = v.propose();
        QVERIFY(created);
        QVERIFY(review.acceptAIReview());
        // The director run shares the workflow run W1 with the commit, and its last checkpoint is
        // checked for the delta further down.
        AIDirectorRuntimeRun run;
        run.id = u"R1"_s;
        run.goal = u"第12章到第13章"_s;
        run.targetFilePath = kChapter;
        run.chapterNumber = 12;
        run.plannedChapterNumbers = {12, 13};
        run.status = AIDirectorRuntimeStatus::running;
        run.workflowRunID = u"W1"_s;
        run.createdAt = u"2026-03-01 09:00"_s;
        run.updatedAt = run.createdAt;
        // The session family is derived from the run, so it is set after the other fields are
        // filled in.
        run.sessionFamily = normalizedSessionFamily(run, run.createdAt);
        v.model.aiRuns().aiDirectorRuntime = AIDirectorRuntimeStore{1, {run}};

        const QString handoff = u"01_正文卷/第12章_雨夜_交接记录.md"_s;
        const QString handoffText = u"# 第12章交接\n\n状态：已定稿交接\n"_s;
        // The handoff must exist with exactly this text, because the next review uses it as its
        // base and hashes it.
        v.vault.writeText(handoff, handoffText);
        AIGenerationReviewInput input;
        input.sourceAction = u"记忆增量"_s;
        input.baseText = handoffText;
        input.output =
            u"## Memory Delta\n\n本章增量如下：\n\n```json\n"
            u"{\"memory_delta\":{\"unit\":\"第12章\",\"operations\":["
            u"{\"operation\":\"INSERT\",\"memory_class\":\"character_state\",\"statement\":\"林岚左臂受伤\"},"
            u"{\"operation\":\"INSERT\",\"memory_class\":\"canon\",\"statement\":\"旧信出自父亲之手\"}]}}"
            u"\n```\n"_s;
        input.baseDocumentHash = Hashing::sha256Hex(handoffText);
        // This review writes to the handoff file, while the source path names the chapter the
        // delta was taken from; the line is expected in that chapter's commit.
        input.targetFilePath = handoff;
        input.sourceFilePath = kChapter;
        review.prepareAIGenerationReview(input);
        QVERIFY(review.acceptAIReview());

        // Canon comes first in the summary although it is the second operation in the JSON, so the
        // line does not follow the order of the answer.
        const QString line = u"第12章 · 已确认 canon：旧信出自父亲之手；人物状态：林岚左臂受伤"_s;
        QCOMPARE(v.commit(created->id).memoryDeltas.last(), line);
        const AIDirectorRuntimeCheckpoint &last =
            v.model.aiRuns().aiDirectorRuntime().runs.first().checkpoints.constLast();
        QCOMPARE(last.kind, AIDirectorCheckpointKind::memoryDelta);
        QCOMPARE(last.summary, line);
        const QString context = directorRuntimeRecoveryContext(v.model, u"继续"_s);
        QVERIFY(context.contains(line));
        // Neither the code fence nor the raw key may reach the context: it carries the readable
        // line in place of the answer.
        QVERIFY(!context.contains(u"```"_s));
        QVERIFY(!context.contains(u"memory_delta"_s));
        const AISupervisorRouteDecision local{AISupervisorMode::agent,
                                              AIChatScope::currentChapter,
                                              AISupervisorRouteAction::superviseChapter,
                                              0.5,
                                              u"继续"_s,
                                              u"本地兜底"_s};
        const QString routed = aiRouterInputText(v.model, u"继续"_s, local);
        // The recovery context is a section of its own, set off by two blank lines and opening
        // with the run's id.
        QVERIFY(routed.contains(u"\n\n\n### Director Runtime 恢复上下文（只读）\n- Run：R1"_s));
        QVERIFY(routed.contains(line));
    }

    // A full store drops resolved commits only.
    void aFullStoreKeepsWaitingCommits()
    {
        // The waiting commit goes in first and everything else is put in front of it, so it ends
        // up last, where a plain cut of the tail would hit it.
        QList<ChapterCommitRecord> commits{storedCommit(u"waiting"_s, S::waitingReview)};
        for (int i = 0; i < 240; ++i)
            commits.prepend(storedCommit(u"r%1"_s.arg(i), i % 2 ? S::rejected : S::applied, P::done));
        // Applied but with its memory still pending, so it does not count as resolved and must
        // survive too. The list now holds 242 entries; the insertion makes 243, and three resolved
        // ones have to go.
        commits.prepend(storedCommit(u"pending-memory"_s, S::applied));
        insertChapterCommit(commits, storedCommit(u"new"_s, S::waitingReview));
        QCOMPARE(commits.size(), 240);
        QCOMPARE(commits.first().id, u"new"_s);
        QCOMPARE(commits.last().id, u"waiting"_s);
        QVERIFY(std::any_of(commits.cbegin(), commits.cend(),
                            [](const ChapterCommitRecord &c) { return c.id == u"pending-memory"; }));

        QList<StoryRuntimeContract> contracts;
        for (int i = 0; i < 240; ++i)
            contracts.append(StoryRuntimeContract{.id = u"k%1"_s.arg(i)});
        // The last argument lists ids that must be kept. With 241 contracts one has to go: k239 is
        // at the end but protected, so k238 is dropped, which puts k237 at index 238 and k239 at
        // 239.
        insertStoryRuntimeContract(contracts, StoryRuntimeContract{.id = u"new"_s}, {u"k239"_s});
        QCOMPARE(contracts.size(), 240);
        QCOMPARE(contracts.last().id, u"k239"_s);
        QCOMPARE(contracts.at(238).id, u"k237"_s);
    }

    void restartFailsAWaitingCommit()
    {
        ChapterVault v;
        AIDirectorRuntimeRun run;
        run.id = u"R1"_s;
        run.chapterNumber = 12;
        run.plannedChapterNumbers = {12};
        run.status = AIDirectorRuntimeStatus::waitingReview;
        run.workflowRunID = u"W1"_s;
        run.createdAt = u"2026-03-01 09:00"_s;
        run.updatedAt = run.createdAt;
        run.sessionFamily = normalizedSessionFamily(run, run.createdAt);
        v.model.aiRuns().aiDirectorRuntime = AIDirectorRuntimeStore{1, {run}};
        ChapterCommitRecord waiting = storedCommit(u"C12"_s, S::waitingReview);
        // The shared workflow run ties this commit to R1, the director run that is to receive the
        // recovery step.
        waiting.workflowRunID = u"W1"_s;
        v.writeCommits({waiting, storedCommit(u"C11"_s, S::applied, P::pending, 11)});
        recoverChapterCommitsAfterRestart(v.model);
        const ChapterCommitRecord failed = v.commit(u"C12"_s);
        QCOMPARE(failed.status, S::failed);
        // The note tells the author why the candidate is gone and that the prose was not touched.
        QCOMPARE(failed.projectionStatus.note, u"候选在重启后失效，请重新生成；正文未改动。"_s);
        QCOMPARE(v.commit(u"C11"_s).status, S::applied);
        const AIDirectorRuntimeRun &after = v.model.aiRuns().aiDirectorRuntime().runs.constFirst();
        // The run gets a recovery checkpoint and leaves the waiting state, so it is no longer held
        // by a review that cannot be answered.
        QCOMPARE(after.checkpoints.constLast().kind, AIDirectorCheckpointKind::recovery);
        QCOMPARE(after.status, AIDirectorRuntimeStatus::running);
    }

    // Every commit left waiting fails at the restart, and the director store
    // takes all their recovery steps in one write.
    void restartFailsEveryWaitingCommitInOneDirectorWrite()
    {
        ChapterVault v;
        AIDirectorRuntimeStore runtime{1, {}};
        QList<ChapterCommitRecord> commits;
        // Each chapter from 12 to 15 gets its own director run, workflow run and waiting commit,
        // so four separate recovery steps arise.
        for (qint64 chapter = 12; chapter <= 15; ++chapter) {
            AIDirectorRuntimeRun run;
            run.id = u"R%1"_s.arg(chapter);
            run.chapterNumber = chapter;
            run.plannedChapterNumbers = {chapter};
            run.status = AIDirectorRuntimeStatus::waitingReview;
            run.workflowRunID = u"W%1"_s.arg(chapter);
            run.createdAt = u"2026-03-01 09:00"_s;
            run.updatedAt = run.createdAt;
            run.sessionFamily = normalizedSessionFamily(run, run.createdAt);
            runtime.runs.append(run);
            ChapterCommitRecord waiting = storedCommit(u"C%1"_s.arg(chapter), S::waitingReview, P::pending, chapter);
            waiting.workflowRunID = run.workflowRunID;
            commits.append(waiting);
        }
        v.model.aiRuns().aiDirectorRuntime = runtime;
        // Saved before the watch is set, so that the directory to watch exists and this write is
        // not counted.
        QVERIFY(v.model.aiRuns().saveDirectorRuntime());
        v.writeCommits(commits);
        const QString file = ProjectVaultPaths(v.vault.root()).directorRuntimeFile();
        // Non-blocking, so that reading the events cannot hang when none are queued.
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        QVERIFY(watch >= 0);
        // The directory is watched and not the file: its events carry file names, and a file
        // replaced by a rename would slip out of a watch on the old one. The two flags cover
        // writing in place and renaming into place.
        QVERIFY(::inotify_add_watch(watch, QFile::encodeName(QFileInfo(file).path()).constData(),
                                    IN_CLOSE_WRITE | IN_MOVED_TO) >= 0);
        recoverChapterCommitsAfterRestart(v.model);
        const QStringList written = filesOpened(watch);
        ::close(watch);
        QCOMPARE(written.count(QFileInfo(file).fileName()), 1);
        // The one write holds every recovery step.
        const QByteArray bytes = readTestFile(file);
        // Finding each commit's id in the file shows that the single write came after all the
        // steps were recorded, not after the first.
        for (const ChapterCommitRecord &commit : std::as_const(commits))
            QVERIFY2(bytes.contains(commit.id.toUtf8()), qPrintable(commit.id));
        const AIDirectorRuntimeStore &stored = v.model.aiRuns().aiDirectorRuntime();
        QCOMPARE(stored.runs.size(), 4);
        for (const AIDirectorRuntimeRun &run : stored.runs) {
            QCOMPARE(v.commit(u"C%1"_s.arg(run.chapterNumber)).status, S::failed);
            QVERIFY(!run.checkpoints.isEmpty());
            QCOMPARE(run.checkpoints.constLast().kind, AIDirectorCheckpointKind::recovery);
            QCOMPARE(run.status, AIDirectorRuntimeStatus::running);
        }
    }

    // A damaged store reads as empty, is set aside and named.
    void damagedStores_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("prefix");
        // The JSON is well formed in all three rows; the damage lies in an unknown value or an
        // absent key, so parsing succeeds and reading the records has to fail.
        QTest::newRow("unknown commit status")
            << kCommitsFile << QByteArray(R"({"schemaVersion":1,"commits":[{"status":"进行中"}]})")
            << u"Chapter Commit 读取失败："_s;
        QTest::newRow("projection without note")
            << kCommitsFile
            << QByteArray(R"({"schemaVersion":1,"commits":[{"projectionStatus":{"draft":"待投影","handoff":"待投影",)"
                          R"("memory":"待投影","storygraph":"待投影","aiWorkflow":"已投影"}}]})")
            << u"Chapter Commit 读取失败："_s;
        QTest::newRow("unknown strand") << kContractsFile << QByteArray(R"({"schemaVersion":1,"contracts":[{}]})")
                                        << u"章节运行时合同读取失败："_s;
    }
    void damagedStores()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, prefix);
        ChapterVault v;
        // Raw bytes go straight to the file, past the store's own writer. The load below is what
        // notices the damage.
        v.vault.write(file, bytes);
        if (file == kCommitsFile)
            QVERIFY(v.model.chapters().loadChapterCommitStore().commits.isEmpty());
        else
            QVERIFY(loadStoryRuntimeContractStore(v.model).contracts.isEmpty());
        const QString status = v.model.aiRuns().aiWorkflowStatus();
        QVERIFY2(status.startsWith(prefix) && status.contains(u"原文件已另存为 "_s), qPrintable(status));
        // The copy's name ends the status text, so everything after the marker is the file name.
        const QString kept = status.section(u"原文件已另存为 "_s, 1);
        // The copy lies in the same folder and must match byte for byte, so nothing the user had
        // is lost.
        QCOMPARE(v.vault.read(QFileInfo(file).path() + u'/' + kept), bytes);
    }

    void acceptedProse()
    {
        ChapterVault v;
        AIGenerationReviewStore review;
        // The target does not exist, so the prose is taken from the editor.
        review.targetFilePath = u"不存在.md"_s;
        v.model.editor().liveEditorText = u"编辑区正文"_s;
        QCOMPARE(acceptedProseText(v.model, review), v.model.editor().currentEditorPlainText());
        // Once the target can be read, the file wins, although the editor holds a different live
        // text.
        review.targetFilePath = kChapter;
        QCOMPARE(acceptedProseText(v.model, review), QString::fromUtf8(v.vault.read(kChapter)));
    }

    void postAcceptChoice()
    {
        ChapterVault v;
        ChapterCommitRecord earlier = storedCommit(u"early"_s, S::applied);
        ChapterCommitRecord later = storedCommit(u"late"_s, S::applied);
        // Both commits share the same updatedAt below, so the later creation time decides and
        // "late" is chosen.
        later.createdAt = u"2026-03-01 09:01"_s;
        earlier.updatedAt = later.updatedAt = u"2026-03-01 09:05"_s;
        ChapterCommitRecord handoffSkipped = storedCommit(u"skip"_s, S::applied, P::done, 4);
        // Memory and Storygraph are done here and the handoff was skipped, which isolates how a
        // skipped handoff affects the next step.
        handoffSkipped.projectionStatus.handoff = P::skipped;
        handoffSkipped.projectionStatus.storygraph = P::done;
        v.writeCommits({earlier, later, handoffSkipped});
        // With no file selected, the first choice is not tied to a chapter and falls on the newest
        // accepted commit.
        v.model.editor().selectedURL = QString();
        QCOMPARE(currentChapterCommit(v.model)->id, u"late"_s);
        QCOMPARE(chapterPostAcceptLoopDetail(v.model),
                 u"正文 待投影 · 交接 待投影 · Memory 待投影 · Storygraph 待投影\n"
                 u"正文已接受；交接、Memory Delta 和 Storygraph Delta 仍需受控确认。"_s);
        CurrentChapterContext four;
        four.chapterNumber = 4;
        v.model.chapters().currentChapterContext = four;
        // The current chapter outweighs age: the commit of chapter 4 is chosen although the others
        // were updated later.
        QCOMPARE(currentChapterCommit(v.model)->id, u"skip"_s);
        // Skipped does not count as done, so the handoff is still asked for first.
        QCOMPARE(chapterPostAcceptNextStep(v.model),
                 u"下一步：确认定稿交接，让这一章有可追溯的章末状态和下一章约束。"_s);
    }
};

// Runs on a core application without a GUI. The class with Q_OBJECT is defined in this .cpp, so
// its moc output is included below.
QTEST_GUILESS_MAIN(ChapterCommitsTest)
#include "tst_chapter_commits.moc"
