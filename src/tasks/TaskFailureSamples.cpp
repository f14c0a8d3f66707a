// Failure samples: a short, masked review of a failed AI task, filed once
// per task into the skill growth queue so the book's rules can learn from it.

#include <QFileInfo>

#include "ai/provider/AIProviderTopic.h"
#include "app/AppModel.h"
#include "app/Hashing.h"
#include "app/TextUnits.h"
#include "skills/SkillGrowthTopic.h"
#include "tasks/TaskCenterTopic.h"
#include "vault/VaultTopic.h"

namespace {

QString categoryLabel(const NORVELLETaskRecord &task)
{
    // A task without a category reads "未知", whereas one classified as unknown shows that
    // category's raw value.
    return task.failureCategory ? rawValue(*task.failureCategory) : QStringLiteral("未知");
}

// Keeps the original order: with 9 entries and a count of 6, `mid(3)` returns the entries at
// indexes 3 to 8. A shorter list comes back whole.
template <typename T>
QList<T> lastEntries(const QList<T> &list, qsizetype count)
{
    return list.size() > count ? list.mid(list.size() - count) : list;
}

} // namespace

bool TaskCenterTopic::shouldFileFailureSample(const NORVELLETaskRecord &task) const
{
    if (task.status != NORVELLETaskStatus::failed)
        return false;
    // An empty optional never equals a value, so a failed task without a category passes this
    // test.
    if (task.failureCategory == NORVELLETaskFailureCategory::cancelled)
        return false;
    if (TextUnits::isBlank(task.error))
        return false;
    if (!QFileInfo(model().vault().projectRoot()).isDir())
        return false;
    // Only kinds that involve AI qualify. The switch has no default label, so compilers can point
    // out a new kind that has not been decided here.
    switch (task.kind) {
    case NORVELLETaskKind::aiGeneration:
    case NORVELLETaskKind::aiDirector:
    case NORVELLETaskKind::researchAI:
        return true;
    case NORVELLETaskKind::ocr:
        // The AI OCR teaches something; the on-device one does not.
        return task.title.contains(QStringLiteral("AI")) || task.model.contains(QStringLiteral("AI")) ||
               task.retryAction == u"preferredOCR";
    case NORVELLETaskKind::manuscriptBuild:
    case NORVELLETaskKind::projectIndex:
    case NORVELLETaskKind::smokeTest:
    case NORVELLETaskKind::other:
        break;
    }
    return false;
}

// Builds the review from the task record, the model name and the masking alone. It carries no time
// of filing, so unchanged inputs give the same text, which the fingerprint in `fileFailureSample`
// relies on.
QString TaskCenterTopic::failureReviewDocument(const NORVELLETaskRecord &task) const
{
    QStringList checkpoints;
    for (const NORVELLETaskCheckpoint &checkpoint : lastEntries(task.checkpoints, 6)) {
        QString line = QStringLiteral("- ") + checkpoint.stage + QStringLiteral("：") + checkpoint.label +
                       QStringLiteral("（") + rawValue(checkpoint.status) + QStringLiteral("）");
        if (!checkpoint.note.isEmpty())
            line += QStringLiteral(" · ") + checkpoint.note;
        checkpoints.append(line);
    }
    QStringList logs;
    for (const NORVELLETaskLogEntry &entry : lastEntries(task.logs, 8))
        logs.append(QStringLiteral("- ") + entry.stage + QStringLiteral("：") + entry.message);

    // A task that recorded no model is shown with the provider's model name at the moment of
    // filing.
    const QString modelName = task.model.isEmpty() ? model().aiProvider().modelName() : task.model;
    const QString document =
        QStringLiteral("# AI / Agent 失败复盘\n\n- 任务 ID：") + task.id + QStringLiteral("\n- 任务：") + task.title +
        QStringLiteral("\n- 类型：") + rawValue(task.kind) + QStringLiteral("\n- 模型：") + modelName +
        QStringLiteral("\n- 关联路径：") + TextUnits::orWhenEmpty(task.relatedPath, QStringLiteral("无")) +
        QStringLiteral("\n- 重试入口：") + TextUnits::orWhenEmpty(task.retryAction, QStringLiteral("无")) +
        QStringLiteral("\n- 失败分类：") + categoryLabel(task) + QStringLiteral("\n- 失败摘要：") + task.summary +
        QStringLiteral("\n\n## 错误信息\n") + task.error + QStringLiteral("\n\n## 系统诊断\n") + task.failureHint +
        QStringLiteral("\n\n## 最近检查点\n") +
        (checkpoints.isEmpty() ? QStringLiteral("无") : checkpoints.join(u'\n')) + QStringLiteral("\n\n## 最近日志\n") +
        (logs.isEmpty() ? QStringLiteral("无") : logs.join(u'\n')) +
        QStringLiteral("\n\n## 提炼目标\n请只提炼为当前项目可执行的 AI "
                       "工作流规则：如何改进上下文准备、模型预算、资料处理、工具调用、提案差异、失败重试或安全边界。不"
                       "要把错误信息里的服务商地址、账号信息、正文片段或资料内容发布成 "
                       "canon；不要生成新的按钮需求，优先让 AI Router 自动判断。");
    // Masking runs over the assembled text, so titles, notes, log lines and paths are covered
    // along with the error.
    return redactSecrets(document);
}

QString TaskCenterTopic::failureExcerpt(const NORVELLETaskRecord &task) const
{
    // Masked separately, because the excerpt is built from the raw task fields and not from the
    // finished review.
    return redactSecrets(QStringList{task.title, categoryLabel(task), task.error, task.failureHint}.join(u'\n'));
}

// Checks that the task qualifies, loads the queue, looks for an earlier sample, then enqueues the
// review and journals that on the task. An unknown id, an unsuitable task or a duplicate ends it
// early, with no journal line written.
void TaskCenterTopic::fileFailureSample(const QString &taskID)
{
    const std::optional<qsizetype> index = findTaskIndex(taskID);
    if (!index)
        return;
    // A copy, so the review, excerpt and ids used below all describe the same state even when the
    // store's record changes.
    const NORVELLETaskRecord task = taskCenter().tasks.at(*index);
    if (!shouldFileFailureSample(task))
        return;
    SkillGrowthTopic &growth = model().skillGrowth();
    // Loaded before the duplicate check, so that the check also sees samples filed earlier.
    growth.loadSkillGrowthQueue(true);
    const QString review = failureReviewDocument(task);
    // The first 16 hex digits, 64 bits of the hash, taken over the masked review.
    const QString fingerprint = Hashing::sha256Hex(review).left(16);
    for (const SkillGrowthItem &item : growth.skillGrowthQueue().items) {
        // The id test is needed beside the checksum. Filing adds a log line to the task, so a
        // second review of it would differ and hash differently, yet it would still name the same
        // task id.
        if (item.sourceChecksum == fingerprint || item.content.contains(task.id))
            return;
    }
    SkillGrowthTopic::EnqueueOptions options;
    options.evidenceKind = SkillGrowthEvidenceKind::systemObservation;
    options.evidenceWeight = 0.78;
    options.evidenceRefs = taskEvidencePaths(task);
    options.sourceExcerpt = failureExcerpt(task);
    options.sourceChecksum = fingerprint;
    options.driftAudit = QStringLiteral("这是任务中心自动记录的 AI/Agent "
                                        "失败样本，只能用于改进本项目的上下文准备、工具调用、超时预算、资料处理或提案边"
                                        "界；不得写入 API Key、服务商密钥、正文 canon 或通用跨项目规则。");
    // Enqueued before the journal line is added, so the review does not contain the note about its
    // own filing.
    growth.enqueueSkillGrowthItem(SkillGrowthDestination::projectSkill, QStringLiteral("AI 失败复盘 · ") + task.title,
                                  QStringLiteral("任务中心：") + task.id, review, QString(),
                                  SkillGrowthStatus::pendingAI, options);
    // Journaled without becoming the summary: the task's outcome stays the failure.
    updateTask(task.id, QStringLiteral("已加入 Skills 成长队列，等待 AI 提炼为项目规则候选"),
               [](NORVELLETaskRecord &record, const QString &message) {
                   // Read before the entry is appended and put back afterwards, so the summary
                   // survives whatever `appendLogEntry` does to it.
                   const QString outcome = record.summary;
                   appendLogEntry(record, message, QStringLiteral("失败复盘"), NORVELLETaskLogLevel::info,
                                  NORVELLETaskEventPhase::artifact,
                                  QStringLiteral(".norvelle/skill_growth_queue.json"));
                   record.summary = outcome;
               });
}
