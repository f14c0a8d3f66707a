/*
 * Takes a failure report, stores it as a hard case of the open vault and, if asked, passes the
 * stored case to the skill growth queue. Control runs one way: observer, vault check, store, log
 * lines, queue. Double filing is prevented by two tests, the mark on the stored case and a search
 * of the queue for its checksum, so the checksum has to reach the queued item unchanged.
 */
#include "memory/MemoryHardCases.h"

#include <QFileInfo>

#include "ai/chat/ChatTopic.h"
#include "app/AppModel.h"
#include "app/TextUnits.h"
#include "skills/SkillGrowthTopic.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// Empty until a watcher is set; the recorder tests for that before calling it.
std::function<void(const MemoryHardCaseReport &)> &observer()
{
    static std::function<void(const MemoryHardCaseReport &)> current;
    return current;
}

void appendAgentLog(AppModel &model, const QString &line)
{
    model.chat().appendAgentLog(line);
}

QString distillationGoal(ProjectMemoryHardCaseKind kind)
{
    // The two AI workflow kinds have goals of their own, the other five share the memory-writing
    // text after the switch. Without a `default`, compilers can warn when a new kind is not
    // handled.
    switch (kind) {
    case ProjectMemoryHardCaseKind::aiWorkflowFailure:
        return u"请只提炼为当前项目的 AI Workflow / handler 重试规则：如何改进 Router、上下文准备、模型预算、工具调用、"
               u"产物校验、失败重试或提案边界。不要生成新的按钮需求，优先让 AI 自动判断。"_s;
    case ProjectMemoryHardCaseKind::aiWorkflowSidecarCorruption:
        return u"请只提炼为当前项目的 AI Workflow 维护规则：如何减少附属记录损坏、旧 run 堆积、产物反查断链或长期写作后的"
               u"索引混乱。不要把摘录中的剧情内容写成 canon。"_s;
    case ProjectMemoryHardCaseKind::structuredJSONFailed:
    case ProjectMemoryHardCaseKind::legacyFallback:
    case ProjectMemoryHardCaseKind::skippedOperation:
    case ProjectMemoryHardCaseKind::conflictOperation:
    case ProjectMemoryHardCaseKind::writeFailure:
        break;
    }
    return u"请只提炼为当前项目的 Memory Skill / Memory Delta 写入规则：如何减少类似解析失败、弱证据跳过、canon "
           u"冲突或写入异常。不要把摘录中的剧情内容写成 canon。"_s;
}

void markQueued(AppModel &model, const QString &checksum)
{
    // A lost mark is harmless: the next raise finds the item by its checksum.
    (void)markProjectMemoryHardCaseQueued(model.vault().projectRoot(), checksum);
}

} // namespace

void recordMemoryHardCase(AppModel &model, const MemoryHardCaseReport &report)
{
    // Called before the vault check, so a watcher also sees reports that are then not stored.
    if (observer())
        observer()(report);
    VaultTopic &vault = model.vault();
    const QString root = vault.projectRoot();
    if (!vault.hasProjectRootConfigured() || root.isEmpty() || !QFileInfo(root).isDir())
        return;
    // A blank label counts as none; then comes the vault-relative path, then the fixed name. The
    // choice feeds the checksum, so the same failure under two labels makes two cases.
    QString source = TextUnits::trimmed(report.sourceLabel.value_or(QString()));
    if (source.isEmpty())
        source = report.sourceURL ? vault.vaultRelativePath(*report.sourceURL) : u"Memory Delta"_s;
    auto recorded =
        recordProjectMemoryHardCase(root, report.kind, report.title, source, report.detail, report.excerpt);
    if (!recorded) {
        appendAgentLog(model, u"记忆困难样本记录失败："_s + recorded.error().message);
        return;
    }
    // Not a failure: the new case has been saved, so the flow goes on to the queue.
    if (!recorded->keptCopyNote.isEmpty())
        appendAgentLog(model, u"记忆困难样本库无法读取，已重新建立"_s + recorded->keptCopyNote);
    // Passes the stored case rather than the report: its texts are redacted and clipped, and it
    // carries the mark from an earlier filing.
    if (report.queueForSkillGrowth)
        queueMemoryHardCaseForGrowth(model, recorded->hardCase);
}

void queueMemoryHardCaseForGrowth(AppModel &model, const ProjectMemoryHardCase &hardCase)
{
    if (hardCase.skillGrowthQueuedAt && !TextUnits::isBlank(*hardCase.skillGrowthQueuedAt))
        return;
    SkillGrowthTopic &growth = model.skillGrowth();
    // The queue has to be loaded before its items are searched.
    growth.loadSkillGrowthQueue(false);
    for (const SkillGrowthItem &item : growth.skillGrowthQueue().items) {
        // The content is searched as well, because the generated Markdown carries the checksum in
        // its sample ID line. A hit restores a missing mark, so the next raise stops at the first
        // test.
        if (item.sourceChecksum == hardCase.checksum || item.content.contains(hardCase.checksum)) {
            markQueued(model, hardCase.checksum);
            return;
        }
    }
    SkillGrowthTopic::EnqueueOptions options;
    options.evidenceKind = SkillGrowthEvidenceKind::systemObservation;
    options.evidenceWeight = 0.78;
    options.evidenceRefs = QStringList{hardCase.source, u".norvelle/memory/hard_cases.json"_s};
    options.sourceExcerpt = hardCase.contentExcerpt;
    options.sourceChecksum = hardCase.checksum;
    options.driftAudit = u"这是当前 vault 的记忆流程失败样本，只能用于改进 Memory Skill、解析护栏和写入流程；"
                         u"不得把样本片段升格为 canon、人物事实或通用软件规则。"_s;
    // Enqueue first, mark second: if the work stops in between, the case is still unmarked and can
    // be raised again. In the reverse order it would look filed without being in the queue.
    growth.enqueueSkillGrowthItem(SkillGrowthDestination::projectSkill, u"记忆系统困难样本 · "_s + hardCase.title,
                                  hardCase.source, memoryHardCaseGrowthContent(hardCase), QString(),
                                  SkillGrowthStatus::pendingAI, options);
    markQueued(model, hardCase.checksum);
}

QString memoryHardCaseGrowthContent(const ProjectMemoryHardCase &hardCase)
{
    // The checksum must stay in this text, since the duplicate search looks for it. The occurrence
    // count is the one at filing time; later repeats do not file the case again.
    return u"# 记忆系统困难样本\n\n- 类型："_s + rawValue(hardCase.kind) + u"\n- 来源："_s + hardCase.source +
           u"\n- 标题："_s + hardCase.title + u"\n- 证据类型：系统记录\n- 发生次数："_s +
           QString::number(hardCase.occurrenceCount) + u"\n- 样本 ID："_s + hardCase.checksum +
           u"\n\n## 失败细节\n"_s + hardCase.detail + u"\n\n## 短摘录\n"_s + hardCase.contentExcerpt +
           u"\n\n## 提炼目标\n"_s + distillationGoal(hardCase.kind);
}

void setMemoryHardCaseObserver(std::function<void(const MemoryHardCaseReport &)> newObserver)
{
    // Replaces the previous watcher; an empty function ends the watching.
    observer() = std::move(newObserver);
}
