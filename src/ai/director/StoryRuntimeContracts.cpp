// The chapter runtime contracts: the rules that fill one, and the store of
// the open vault with its task log line and workflow report.

#include "ai/director/StoryRuntimeContracts.h"

#include <algorithm>

#include "ai/director/StoryRuntimeStoreFiles.h"
#include "ai/review/ChapterCandidateContract.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/runs/AIWorkflowOutcomes.h"
#include "app/AppModel.h"
#include "app/CaseInsensitiveNeedle.h"
#include "app/ChapterText.h"
#include "app/Clock.h"
#include "app/Hashing.h"
#include "app/TextUnits.h"
#include "app/Uuid.h"
#include "chapters/ChaptersTopic.h"
#include "tasks/TaskCenterTopic.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// One strand's row: `keywords` decide whether the strand is present and how much it weighs, while
// `evidence` is a fixed list of display words copied into the target whichever keywords were
// found.
struct StrandKeywords {
    StoryRuntimeStrand strand;
    QList<CaseInsensitiveNeedle> keywords;
    QStringList evidence;
};

QList<CaseInsensitiveNeedle> needles(std::initializer_list<QString> words)
{
    QList<CaseInsensitiveNeedle> prepared;
    for (const QString &word : words)
        prepared.append(CaseInsensitiveNeedle(word));
    return prepared;
}

// Row order is the order of the targets that detectStoryRuntimeStrands returns. The table is a
// function-local static, so the needles are prepared once, on the first call. A keyword matches
// inside longer words: the single character 友 is also found in 朋友.
const QList<StrandKeywords> &strandKeywordTable()
{
    static const QList<StrandKeywords> table{
        {StoryRuntimeStrand::quest,
         needles({u"主线"_s, u"任务"_s, u"冲突"_s, u"推进"_s, u"行动"_s, u"目标"_s, u"危机"_s, u"quest"_s}),
         {u"主线"_s, u"任务"_s, u"冲突"_s, u"推进"_s}},
        {StoryRuntimeStrand::fire,
         needles({u"关系"_s, u"情感"_s, u"亲密"_s, u"误会"_s, u"信任"_s, u"背叛"_s, u"父"_s, u"母"_s, u"友"_s, u"fire"_s}),
         {u"关系"_s, u"情感"_s, u"信任"_s, u"误会"_s}},
        {StoryRuntimeStrand::constellation,
         needles({u"世界"_s, u"组织"_s, u"制度"_s, u"规则"_s, u"地点"_s, u"文明"_s, u"权限"_s, u"系统"_s,
                  u"constellation"_s}),
         {u"世界"_s, u"组织"_s, u"制度"_s, u"规则"_s}},
    };
    return table;
}

bool containsAnyKeyword(const QString &text, const QList<CaseInsensitiveNeedle> &keywords)
{
    return std::any_of(keywords.cbegin(), keywords.cend(),
                       [&text](const CaseInsensitiveNeedle &keyword) { return keyword.isIn(text); });
}

// Keeps the input order and stops once `limit` nodes are kept, so later matches are dropped
// however strong they are. A limit of 0 or an empty node list gives an empty result.
QStringList qualifyingNodes(const QStringList &nodes, const QList<CaseInsensitiveNeedle> &keywords, qsizetype limit)
{
    QStringList kept;
    for (const QString &node : nodes) {
        if (kept.size() >= limit)
            break;
        // The whole node is searched before it is cut, so a keyword beyond the cut still qualifies
        // the node even though the kept text no longer shows it. Cutting by grapheme avoids
        // splitting a character made of several code units.
        if (containsAnyKeyword(node, keywords))
            kept.append(TextUnits::graphemePrefix(node, kContractNodeCut));
    }
    return kept;
}

// Each target gets a fresh id, so detecting twice on the same text gives targets that differ in
// `id` and compare unequal.
StoryRuntimeStrandTarget strandTarget(StoryRuntimeStrand strand, qint64 weight, const QStringList &evidence)
{
    return StoryRuntimeStrandTarget{newUpperUuidString(), strand, weight, u"命中："_s + evidence.join(u" / "_s)};
}

} // namespace

QString storyRuntimeContractsLabel()
{
    return u".norvelle/story_runtime/runtime_contracts.json"_s;
}

QList<StoryRuntimeStrandTarget> detectStoryRuntimeStrands(const QString &userPrompt, const QStringList &nodes,
                                                          const QString &storyBible)
{
    // The three texts are scanned as one, so a word found in both the prompt and a node still
    // counts once. The line breaks keep the end of one text and the start of the next from joining
    // into a keyword.
    const QString scanned = userPrompt + u'\n' + nodes.join(u'\n') + u'\n' + storyBible;
    QList<StoryRuntimeStrandTarget> targets;
    for (const StrandKeywords &row : strandKeywordTable()) {
        // Counts distinct keywords of the row, not occurrences: 关系 written five times is one hit,
        // while 关系 and 信任 together are two.
        const auto hits = std::count_if(row.keywords.cbegin(), row.keywords.cend(),
                                        [&scanned](const CaseInsensitiveNeedle &keyword) { return keyword.isIn(scanned); });
        // One hit gives 15 and five give 75; six would give 90 and are capped at 80. A strand
        // without hits gets no target at all rather than one of weight 0.
        if (hits > 0)
            targets.append(strandTarget(row.strand, std::clamp<qint64>(hits * 15, 15, 80), row.evidence));
    }
    // Guarantees at least one target, so a new contract always carries a strand weight even when
    // all three texts are empty.
    if (targets.isEmpty())
        targets.append(strandTarget(StoryRuntimeStrand::quest, 60, {u"默认主线推进"_s}));
    return targets;
}

// Reads only the nodes, not the prompt or the Story Bible. The keywords are independent of the
// strand table, so a node can give a hint without adding to any strand's weight.
QStringList storygraphImpactHints(const QStringList &nodes)
{
    static const QList<CaseInsensitiveNeedle> keywords =
        needles({u"人物"_s, u"关系"_s, u"伏笔"_s, u"埋点"_s, u"回收"_s, u"世界"_s, u"组织"_s, u"制度"_s, u"时间"_s,
                 u"地点"_s, u"状态变化"_s});
    return qualifyingNodes(nodes, keywords, kMaxStorygraphImpactHints);
}

// Uses the same filter as storygraphImpactHints with its own words and limit; a node holding 回收
// qualifies for both lists.
QStringList contractMemoryInputs(const QStringList &nodes)
{
    static const QList<CaseInsensitiveNeedle> keywords =
        needles({u"人物状态"_s, u"关系状态"_s, u"选择"_s, u"代价"_s, u"死亡"_s, u"真相"_s, u"设定"_s, u"回收"_s,
                 u"新增"_s, u"改变"_s});
    return qualifyingNodes(nodes, keywords, kMaxContractMemoryInputs);
}

// The label wins over the open chapter: with `current` 7, the label 第３章 gives 3, and a label that
// names no number gives 7.
qint64 runtimeContractChapterNumber(const QString &label, std::optional<qint64> current)
{
    // Full-width digits read as ASCII ones; the number is the one before 章,
    // so a volume's number in front of it is not joined to it.
    if (const std::optional<qint64> named =
            ChapterText::chapterNumberFromText(label.normalized(QString::NormalizationForm_KC)))
        return *named;
    // The record's field is a plain integer, so 0 stands for no known chapter.
    return current.value_or(0);
}

QString storyRuntimeContractSummaryLine(const StoryRuntimeContract &contract)
{
    QStringList strands;
    for (const StoryRuntimeStrandTarget &target : contract.strandTargets)
        strands.append(storyRuntimeStrandLabel(target.strand) + u' ' + QString::number(target.weight));
    // The counts are taken from the contract's full lists. The text for missing strands serves
    // contracts whose target list is empty, such as one read from the file;
    // makeStoryRuntimeContract always fills in at least one target.
    return ChapterText::labelledChapterTitle(contract.chapterLabel, contract.chapterTitle) + u" · "_s +
           QString::number(contract.mustCoverNodes.size()) + u" 必须节点 · "_s +
           QString::number(contract.forbiddenZones.size()) + u" 禁区 · "_s +
           (strands.isEmpty() ? u"未识别线索权重"_s : strands.join(u" / "_s));
}

// Reads no store and no model: everything comes from `task` and `origin`, apart from the newly
// generated ids. Calling it twice with the same input therefore gives two separate contracts.
StoryRuntimeContract makeStoryRuntimeContract(const ChapterCandidateContract &task,
                                              const StoryRuntimeContractOrigin &origin)
{
    StoryRuntimeContract contract;
    contract.id = newUpperUuidString();
    contract.schemaVersion = 1;
    contract.workflowRunID = origin.workflowRunID;
    contract.taskCenterID = origin.taskCenterID;
    contract.chapterLabel = task.chapterLabel;
    contract.chapterNumber = runtimeContractChapterNumber(task.chapterLabel, origin.currentChapterNumber);
    contract.chapterTitle = task.chapterTitle;
    contract.targetLength = task.targetLength;
    contract.userPrompt = task.userPrompt;
    contract.targetFilePath = origin.targetFilePath;
    contract.outlinePath = origin.outlinePath;
    contract.handoffPath = origin.handoffPath;
    // The nodes are stored here at full length and without a limit; only the hints and memory
    // inputs derived from them below are filtered and cut.
    contract.mustCoverNodes = task.requiredBeats;
    contract.forbiddenZones = task.forbiddenMoves;
    // The Story Bible snapshot is scanned along with the prompt and the beats, so its wording can
    // raise a strand's weight even if the chapter's own nodes never mention that strand.
    contract.strandTargets = detectStoryRuntimeStrands(task.userPrompt, task.requiredBeats, task.storyBibleSnapshot);
    contract.storygraphImpactHints = storygraphImpactHints(task.requiredBeats);
    contract.memoryInputs = contractMemoryInputs(task.requiredBeats);
    // The fingerprints of the very snapshot texts the drafting prompt carries.
    contract.canonSnapshotHash = Hashing::sha256Hex(task.canonSnapshot);
    contract.styleSnapshotHash = Hashing::sha256Hex(task.styleSnapshot);
    contract.storyBibleSnapshotHash = Hashing::sha256Hex(task.storyBibleSnapshot);
    contract.createdAt = origin.now;
    contract.updatedAt = origin.now;
    return contract;
}

// `contract` must not refer to an element of `contracts`, because the removal below may move or
// destroy it before it is prepended.
void insertStoryRuntimeContract(QList<StoryRuntimeContract> &contracts, const StoryRuntimeContract &contract,
                                const QSet<QString> &kept)
{
    contracts.removeIf([&contract](const StoryRuntimeContract &c) { return c.id == contract.id; });
    contracts.prepend(contract);
    // Oldest first out; a contract a kept commit still names stays, so the
    // commit keeps its goal and nodes.
    for (qsizetype i = contracts.size() - 1; i >= 1 && contracts.size() > kMaxStoryRuntimeContracts; --i) {
        // Walking backwards means a removal shifts only entries already visited. With 241 entries,
        // if the last is kept and the one before it is not, index 240 is skipped, index 239 is
        // removed and the loop ends. Index 0, the new contract, is never considered. If too many
        // ids are kept, the list stays above the limit.
        if (!kept.contains(contracts.at(i).id))
            contracts.removeAt(i);
    }
}

// ---- The store of the open vault

StoryRuntimeContractStore loadStoryRuntimeContractStore(AppModel &model)
{
    ChaptersTopic &chapters = model.chapters();
    // The signature and the cache belong together: the signature describes the file state the
    // cached store was made from. The result is returned by value, so callers can edit their copy
    // without changing the cache.
    return loadStoryRuntimeStore<StoryRuntimeContractStore>(
        model, ProjectVaultPaths(model.vault().projectRoot()).runtimeContractsFile(),
        chapters.storyRuntimeContractsLoadSignature, chapters.storyRuntimeContractStoreCache,
        &decodeStoryRuntimeContractStore, u"章节运行时合同读取失败："_s);
}

bool saveStoryRuntimeContractStore(AppModel &model, qint64 schemaVersion, const QList<StoryRuntimeContract> &contracts)
{
    ChaptersTopic &chapters = model.chapters();
    const StoryRuntimeContractStore store{schemaVersion, contracts};
    // The write also refreshes the load signature. On failure both signature and cache stay as
    // they were, so the unsaved contracts do not show up in later loads.
    if (!writeStoryRuntimeStore(model, ProjectVaultPaths(model.vault().projectRoot()).runtimeContractsFile(),
                                storyRuntimeContractStoreBytes(store), u"章节运行时合同保存失败："_s,
                                chapters.storyRuntimeContractsLoadSignature))
        return false;
    // Must follow the successful write: with the signature already refreshed, the next load
    // returns this cache without reading the file, so an old cache here would hide the new
    // contracts.
    chapters.storyRuntimeContractStoreCache = store;
    return true;
}

std::optional<StoryRuntimeContract> findStoryRuntimeContract(AppModel &model, const QString &id)
{
    const QString wanted = TextUnits::trimmed(id);
    // Returns before the store is loaded, and keeps a blank id from matching a stored contract
    // whose id is empty.
    if (wanted.isEmpty())
        return std::nullopt;
    const StoryRuntimeContractStore store = loadStoryRuntimeContractStore(model);
    for (const StoryRuntimeContract &contract : store.contracts) {
        // Only the wanted id is trimmed; the stored one is compared exactly, and the first match
        // in newest-first order wins.
        if (contract.id == wanted)
            return contract;
    }
    return std::nullopt;
}

StoryRuntimeContract createStoryRuntimeContract(AppModel &model, const ChapterCandidateContract &task,
                                                const QString &targetFilePath, const QString &outlinePath,
                                                const QString &handoffPath, const QString &taskCenterID)
{
    StoryRuntimeContractOrigin origin;
    origin.targetFilePath = targetFilePath;
    origin.outlinePath = outlinePath;
    origin.handoffPath = handoffPath;
    origin.taskCenterID = taskCenterID;
    origin.workflowRunID = model.taskCenter().activeAIWorkflowRunID();
    // Without an open chapter the number stays unset, and the contract then falls back to 0 unless
    // its label names one.
    if (const std::optional<CurrentChapterContext> &chapter = model.chapters().currentChapterContext())
        origin.currentChapterNumber = chapter->chapterNumber;
    origin.now = displayTimestampNow();
    const StoryRuntimeContract contract = makeStoryRuntimeContract(task, origin);

    // Collects the contract ids that commits refer to, trimmed so that stray spaces do not stop a
    // match when old contracts are dropped. It must be complete before the insertion below, which
    // relies on it to decide what may go.
    QSet<QString> named;
    for (const ChapterCommitRecord &commit : model.chapters().loadChapterCommitStore().commits)
        named.insert(TextUnits::trimmed(commit.storyRuntimeContractID));
    // Works on a copy of the stored list and writes it back whole, keeping the schema version that
    // was loaded.
    StoryRuntimeContractStore store = loadStoryRuntimeContractStore(model);
    insertStoryRuntimeContract(store.contracts, contract, named);
    saveStoryRuntimeContractStore(model, store.schemaVersion, store.contracts);

    const QString chapter = ChapterText::labelledChapterTitle(contract.chapterLabel, contract.chapterTitle);
    // A blank task id skips only the task log; the workflow outcome and subtask below are recorded
    // either way.
    if (!TextUnits::isBlank(taskCenterID))
        model.taskCenter().appendTaskLog(taskCenterID, u"章节运行时合同已落盘："_s + chapter + u"；写入仍停在提案差异。"_s,
                                         u"运行时合同"_s, NORVELLETaskLogLevel::info,
                                         NORVELLETaskEventPhase::checkpoint, storyRuntimeContractsLabel());
    AIRunsTopic &runs = model.aiRuns();
    AIWorkflowOutcomeArtifact artifact;
    // The artifact carries the contract's own id, which is also what findStoryRuntimeContract
    // looks up.
    artifact.id = contract.id;
    artifact.kind = AIWorkflowArtifactKind::runtimeContract;
    artifact.status = AIWorkflowArtifactStatus::ready;
    recordAIWorkflowOutcome(runs, AIWorkflowActionOutcomeStatus::producedArtifact, u"generateChapterDraft"_s,
                            u"章节运行时合同已生成"_s,
                            chapter + u" · "_s + QString::number(contract.mustCoverNodes.size()) + u" 个必须节点 · "_s +
                                QString::number(contract.forbiddenZones.size()) + u" 条禁区"_s,
                            artifact, taskCenterID);
    // The subtask id is built from the contract id, so each contract reports under its own
    // subtask.
    runs.recordAIWorkflowSubtaskStatus(AIWorkflowSubtaskStatus::succeeded, u"runtime-contract-"_s + contract.id,
                                       u"写前合同锁定"_s,
                                       u"把章节目标、禁区、Story Bible 快照和线索权重固化为可审计合同"_s,
                                       {u"runtime_contract"_s, u"validation_report"_s, u"no_direct_write"_s},
                                       storyRuntimeContractSummaryLine(contract), contract.id, taskCenterID, QString());
    return contract;
}
