// What the task center panel does with a task: retry it by its retry action,
// open its files, clear finished tasks, mark the selected one cancelled.

#include <QFileInfo>

#include "ai/runs/AIRunsTopic.h"
#include "ai/runs/AIWorkflowRecords.h"
#include "app/AppModel.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "editor/EditorTopic.h"
#include "platform/DocumentOpener.h"
#include "platform/UserPrompt.h"
#include "tasks/SmokeTestFolder.h"
#include "tasks/TaskCenterTopic.h"
#include "vault/VaultTopic.h"

namespace {

// The real form of an absolute path when it lies inside one of the roots.
QString insideRoots(const QString &path, const QStringList &roots)
{
    // The canonical form has links and ".." resolved, so a link inside a root that points outside
    // is judged by its target. It is empty for a path that does not exist, which ends the check
    // here.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty())
        return {};
    for (const QString &root : roots) {
        // The roots are resolved as well, so a root reached through a link still matches. A root
        // that does not exist is skipped, since its empty form cannot be compared.
        const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
        if (!canonicalRoot.isEmpty() && isSameOrBelowPath(canonical, canonicalRoot))
            return canonical;
    }
    return {};
}

} // namespace

void TaskCenterTopic::registerRetryHandler(const QString &retryAction, RetryHandler handler)
{
    // A second registration under the same action replaces the first.
    m_retryHandlers.insert(retryAction, std::move(handler));
}

bool TaskCenterTopic::hasRetryHandler(const QString &retryAction) const
{
    return m_retryHandlers.contains(retryAction);
}

// The handler reports through its return value: a text is a refusal and becomes the status line,
// while nullopt leaves the status as the handler left it.
void TaskCenterTopic::retryTask(const NORVELLETaskRecord &task)
{
    if (task.status == NORVELLETaskStatus::running) {
        taskCenterStatus = QStringLiteral("运行中的任务不能重试");
        return;
    }
    // Matched exactly: "localOCR " is not "localOCR".
    const auto handler = m_retryHandlers.constFind(task.retryAction);
    // An empty std::function counts as no handler, because calling one would throw.
    if (handler == m_retryHandlers.cend() || !*handler) {
        taskCenterStatus = QStringLiteral("这类任务暂不支持重试");
        return;
    }
    // A copy: the handler may change the store, and with it the map.
    const RetryHandler run = *handler;
    if (const std::optional<QString> refusal = run(task))
        taskCenterStatus = *refusal;
}

// Falls back to the first task when nothing is selected or the selected id has left the store, so
// the result is empty only for an empty store. The caller gets a copy that later store changes do
// not touch.
std::optional<NORVELLETaskRecord> TaskCenterTopic::selectedTaskRecord() const
{
    const QList<NORVELLETaskRecord> &tasks = taskCenter().tasks;
    if (const std::optional<QString> &selected = selectedTaskID()) {
        for (const NORVELLETaskRecord &task : tasks) {
            if (task.id == *selected)
                return task;
        }
    }
    if (tasks.isEmpty())
        return std::nullopt;
    return tasks.constFirst();
}

QString TaskCenterTopic::resolveTaskFilePath(const QString &path) const
{
    const QString root = model().vault().projectRoot();
    QString resolved;
    // An absolute path may lie in the vault or in the smoke test folder; a relative one is
    // accepted only inside the vault.
    if (path.startsWith(u'/')) {
        resolved = insideRoots(path, {root, smokeTestsFolder()});
    } else {
        resolved = resolveStoredVaultPath(root, path);
        // Checked again in its real form, so a link within the vault cannot lead out of it.
        if (!resolved.isEmpty())
            resolved = insideRoots(resolved, {root});
    }
    if (resolved.isEmpty() || !QFileInfo::exists(resolved))
        return {};
    return resolved;
}

// False means the path did not resolve to an existing, permitted item. True means it was handed
// on, not that the editor or the other application managed to open it.
bool TaskCenterTopic::openTaskFile(const QString &path)
{
    const QString resolved = resolveTaskFilePath(path);
    if (resolved.isEmpty())
        return false;
    const QFileInfo info(resolved);
    const QString extension = lowerPathExtension(resolved);
    // The text test comes first, so an extension in both groups opens in the editor. Folders fail
    // both isFile() tests and are revealed in the file manager, as are files of other types.
    if (info.isFile() && model().vault().textExtensions.contains(extension))
        model().editor().openFile(resolved);
    else if (info.isFile() && isDesktopDocumentType(extension))
        model().userPrompt().openWithDefaultApplication(resolved);
    else
        model().userPrompt().revealInFileManager(resolved);
    return true;
}

void TaskCenterTopic::openTaskRelatedItem(const NORVELLETaskRecord &task)
{
    if (TextUnits::isBlank(task.relatedPath)) {
        taskCenterStatus = QStringLiteral("这条任务没有关联文件");
        return;
    }
    if (!openTaskFile(task.relatedPath)) {
        taskCenterStatus = QStringLiteral("关联项不存在：") + task.relatedPath;
        return;
    }
    taskCenterStatus = QStringLiteral("已打开关联项");
}

void TaskCenterTopic::openTaskArtifact(const QString &path)
{
    // A blank artifact path leaves the status untouched, unlike a blank related path, which is
    // reported.
    const QString trimmed = TextUnits::trimmed(path);
    if (trimmed.isEmpty())
        return;
    if (!openTaskFile(trimmed)) {
        taskCenterStatus = QStringLiteral("任务产物不存在：") + trimmed;
        return;
    }
    taskCenterStatus = QStringLiteral("已打开任务产物");
}

void TaskCenterTopic::clearFinishedTasks()
{
    taskCenter.modify([](NORVELLETaskCenterStore &store) {
        store.tasks.removeIf([](const NORVELLETaskRecord &task) {
            return task.status == NORVELLETaskStatus::succeeded || task.status == NORVELLETaskStatus::failed ||
                   task.status == NORVELLETaskStatus::cancelled;
        });
    });
    // The selection moves to the first remaining task even if the one selected before is still
    // there.
    if (taskCenter().tasks.isEmpty())
        selectedTaskID = std::nullopt;
    else
        selectedTaskID = taskCenter().tasks.constFirst().id;
    // With false a successful save writes no count line; a failed one still sets the status.
    saveTaskCenter(false);
}

bool TaskCenterTopic::clearAllTasks()
{
    UserPrompt::Alert question;
    question.title = QStringLiteral("清空全部任务记录？");
    question.message = QStringLiteral("任务中心的 %1 条记录（含运行中和排队的任务）会被删除，无法撤销。")
                           .arg(taskCenter().tasks.size());
    question.buttons = {QStringLiteral("取消"), QStringLiteral("清空全部")};
    question.style = UserPrompt::AlertStyle::Warning;
    // The answer is compared with 1, the position of “清空全部” in the button list counted from 0.
    // Reordering the buttons means changing this number.
    if (model().userPrompt().alert(question) != 1)
        return false;
    taskCenter = NORVELLETaskCenterStore{};
    selectedTaskID = std::nullopt;
    saveTaskCenter(false);
    return true;
}

// Tries three routes in order: the active AI request, a background AI task, then the record alone.
// The first one that takes the task ends the call.
void TaskCenterTopic::markSelectedTaskCancelled()
{
    const std::optional<NORVELLETaskRecord> task = selectedTaskRecord();
    if (!task) {
        taskCenterStatus = QStringLiteral("没有可取消的任务");
        return;
    }
    if (task->status != NORVELLETaskStatus::running && task->status != NORVELLETaskStatus::queued) {
        taskCenterStatus = QStringLiteral("只有运行中或排队任务可以标记取消");
        return;
    }
    AIRunsTopic &runs = model().aiRuns();
    // The id must match, so cancelling another selected task leaves the active request running.
    if (runs.activeAITaskCenterID && *runs.activeAITaskCenterID == task->id) {
        runs.cancelActiveAIRequest(true);
        return;
    }
    if (runs.cancelBackgroundAIRuntimeTask(QString(), task->id,
                                           QStringLiteral("用户已停止后台 AI 请求，底层任务已取消。")))
        return;
    // Reached when neither AI route took the task. This stops no request, which is why the message
    // warns that one may still return.
    releaseAsCancelled(task->id, QStringLiteral("已标记取消；已经发出的底层请求可能仍会返回，但不会覆盖为成功。"));
}
