#pragma once

// The runtime contract of a chapter draft request: fixed before the model is
// asked, kept in .norvelle/story_runtime/runtime_contracts.json (newest
// first) and named by the candidate's chapter commit. An audit record: it
// writes no text, memory or Storygraph data. The rules are pure; the store
// operations run on the main thread, synchronously, through the one JSON
// store writer.

#include <optional>

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include "ai/director/StoryRuntimeContractRecords.h"

class AppModel;
struct ChapterCandidateContract;

inline constexpr qsizetype kMaxStoryRuntimeContracts = 240;
inline constexpr qsizetype kMaxStorygraphImpactHints = 10;
inline constexpr qsizetype kMaxContractMemoryInputs = 8;
inline constexpr qsizetype kContractNodeCut = 220;

// The vault-relative path of the store, as task logs name it.
QString storyRuntimeContractsLabel();

// The strands a chapter carries, from the writer's instruction, the nodes it
// must cover and the Story Bible text: per strand the keywords it holds
// (each counted once, letters without case), 15 per hit between 15 and 80,
// in strand order; `quest` 60 "默认主线推进" when none holds a keyword.
QList<StoryRuntimeStrandTarget> detectStoryRuntimeStrands(const QString &userPrompt, const QStringList &nodes,
                                                          const QString &storyBible);
// The nodes that name a Storygraph effect (at most 10) or a memory input (at
// most 8), in order, each cut to its first 220 characters.
QStringList storygraphImpactHints(const QStringList &nodes);
QStringList contractMemoryInputs(const QStringList &nodes);

// The chapter a label names (第12章, 第十二章, 第3卷第12章 → 12, full-width
// digits too), else `current`, else 0.
qint64 runtimeContractChapterNumber(const QString &label, std::optional<qint64> current);

// "第12章《title》 · 3 必须节点 · 1 禁区 · 主线 45 / 关系 15" ("未识别线索权重"
// without a strand target).
QString storyRuntimeContractSummaryLine(const StoryRuntimeContract &contract);

// The paths and ids a new contract is made with.
struct StoryRuntimeContractOrigin {
    QString targetFilePath; // vault-relative; any of the three may be empty
    QString outlinePath;
    QString handoffPath;
    QString taskCenterID;
    QString workflowRunID;
    std::optional<qint64> currentChapterNumber;
    QString now; // display timestamp
};

// A new contract for the chapter task: a new id, the task's goal, nodes and
// zones, the strands, hints and inputs, and the SHA-256 of the canon, style
// and Story Bible snapshot texts the prompt carries.
StoryRuntimeContract makeStoryRuntimeContract(const ChapterCandidateContract &task,
                                              const StoryRuntimeContractOrigin &origin);

// Puts `contract` first (replacing one of its id) and keeps the newest 240,
// dropping from the end only contracts that no id in `kept` names.
void insertStoryRuntimeContract(QList<StoryRuntimeContract> &contracts, const StoryRuntimeContract &contract,
                                const QSet<QString> &kept);

// --- The store of the open vault (main thread)

// The store, re-read only when its file changed. A missing file is the empty
// store; a damaged one is the empty store too, set aside at once and named
// in aiWorkflowStatus ("章节运行时合同读取失败：…").
StoryRuntimeContractStore loadStoryRuntimeContractStore(AppModel &model);
// Writes the store; on failure aiWorkflowStatus says why ("章节运行时合同保存失败：…").
bool saveStoryRuntimeContractStore(AppModel &model, qint64 schemaVersion, const QList<StoryRuntimeContract> &contracts);
// The stored contract of `id` (trimmed); none for a blank id.
std::optional<StoryRuntimeContract> findStoryRuntimeContract(AppModel &model, const QString &id);
// Makes, stores, logs on the request's task and reports into the current
// workflow run the contract of a chapter draft request; the contract is
// returned even when it could not be stored.
StoryRuntimeContract createStoryRuntimeContract(AppModel &model, const ChapterCandidateContract &task,
                                                const QString &targetFilePath, const QString &outlinePath,
                                                const QString &handoffPath, const QString &taskCenterID);
