// The task center store: .norvelle/task_center.json, read task by task so
// that one damaged record costs only itself, written whole after every change.

#include <algorithm>
#include <chrono>

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include "app/AppModel.h"
#include "app/BackgroundWriter.h"
#include "app/Clock.h"
#include "app/Hashing.h"
#include "app/JsonStore.h"
#include "app/ShellTopic.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "tasks/TaskCenterTopic.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

namespace {

constexpr qsizetype kMaxKeptTasks = 200;

struct DecodedTaskCenter {
    NORVELLETaskCenterStore store;
    // Empty when every task decoded; otherwise what was skipped.
    QString skipped;
};

QString keptAsideLine()
{
    return QStringLiteral("；原文件会在下次保存前另存保留");
}

// The store's frame (schemaVersion, tasks) must be intact; a task that does
// not decode is skipped and named, the others are kept.
Result<DecodedTaskCenter> decodeTaskCenter(const QByteArray &bytes, const QString &path)
{
    auto parsed = json::parse(bytes);
    if (!parsed)
        return failure(undecodableStoreError(path, parsed.error()));
    if (!parsed->isObject())
        return failure(
            undecodableStoreError(path, AppError{AppError::Code::Decode, QStringLiteral("类型不符（应为对象）")}));
    const QJsonObject object = parsed->toObject();
    DecodedTaskCenter decoded;
    auto version = json::fromJsonValue<int>(object.value(QLatin1StringView("schemaVersion")));
    if (object.value(QLatin1StringView("schemaVersion")).isUndefined() || !version)
        return failure(undecodableStoreError(
            path, AppError{AppError::Code::Decode, QStringLiteral("字段“schemaVersion”缺失或不是整数")}));
    const QJsonValue tasks = object.value(QLatin1StringView("tasks"));
    if (!tasks.isArray())
        return failure(
            undecodableStoreError(path, AppError{AppError::Code::Decode, QStringLiteral("字段“tasks”缺失或不是数组")}));
    decoded.store.schemaVersion = *version;

    const QJsonArray array = tasks.toArray();
    decoded.store.tasks.reserve(array.size());
    QStringList problems;
    qsizetype skipped = 0;
    for (qsizetype i = 0; i < array.size(); ++i) {
        auto task = json::fromJsonValue<NORVELLETaskRecord>(array.at(i));
        if (task) {
            decoded.store.tasks.append(std::move(task).value());
            continue;
        }
        ++skipped;
        if (problems.size() < 3)
            problems.append(QStringLiteral("第 %1 条：%2").arg(i + 1).arg(task.error().message));
    }
    if (skipped > 0) {
        decoded.skipped = QStringLiteral("“%1”中有 %2 条任务无法解析，已跳过（%3）；其余 %4 条任务已载入")
                              .arg(QFileInfo(path).fileName())
                              .arg(skipped)
                              .arg(problems.join(QStringLiteral("；")))
                              .arg(decoded.store.tasks.size());
    }
    return decoded;
}

QString taskCountLine(const QString &prefix, qsizetype count)
{
    if (count == 0)
        return QStringLiteral("暂无任务记录");
    return prefix + QString::number(count) + QStringLiteral(" 条任务");
}

} // namespace

QString TaskCenterTopic::taskCenterFileURL() const
{
    return ProjectVaultPaths(model().vault().projectRoot()).taskCenterFile();
}

void TaskCenterTopic::loadTaskCenter(bool reportStatus)
{
    const QString path = taskCenterFileURL();
    // A save still on its way lands first, and the outcomes that are due
    // (the load signature among them) are delivered: the load never reads
    // back this process's own write as if another had changed the file.
    BackgroundWriter::flush(path);
    // The panel's smoke test line belongs to the vault whose tasks it lists.
    loadSmokeTestReport();

    // A save that failed left changes only in memory: reading the file now
    // would drop them. Keep them; the next save tries the write again.
    if (!pendingTaskCenterSaveError.isEmpty()) {
        normalizeTaskSelection();
        reconcileRunningTasks(false);
        if (reportStatus && !pendingTaskCenterSaveError.isEmpty())
            taskCenterStatus = QStringLiteral("任务中心保存失败：") + pendingTaskCenterSaveError;
        return;
    }

    if (!QFileInfo::exists(path)) {
        const QString signature = QStringLiteral("missing|") + standardizedPath(path);
        if (signature != taskCenterLoadSignature || !taskCenter().tasks.isEmpty() || selectedTaskID()) {
            taskCenter = NORVELLETaskCenterStore{};
            selectedTaskID = std::nullopt;
            taskCenterLoadSignature = signature;
        }
        taskCenterReadFailure.clear();
        forgetUnreadableStore(path);
        if (reportStatus)
            taskCenterStatus = QStringLiteral("暂无任务记录");
        return;
    }

    const QString signature = Hashing::fileSetFingerprint({path});
    bool decodedNow = false;
    if (signature != taskCenterLoadSignature) {
        const std::optional<QString> remembered = selectedTaskID();
        const StoreRead<QByteArray> raw = readStoreBytes(path);
        Result<DecodedTaskCenter> decoded =
            raw.loaded() ? decodeTaskCenter(raw.value, path) : Result<DecodedTaskCenter>(failure(raw.error));
        if (!decoded) {
            // Nothing usable: an empty store, the file kept for the first save
            // to set aside. The signature is kept too, so an unchanged damaged
            // file is not read again and changes made meanwhile stay.
            noteUnreadableStore(path);
            taskCenter = NORVELLETaskCenterStore{};
            selectedTaskID = std::nullopt;
            taskCenterLoadSignature = signature;
            taskCenterReadFailure = decoded.error().message;
            taskCenterKeptCopyNote.clear();
            if (reportStatus)
                taskCenterStatus = QStringLiteral("任务中心读取失败：") + taskCenterReadFailure + keptAsideLine();
            return;
        }
        if (!decoded->skipped.isEmpty()) {
            noteUnreadableStore(path);
            taskCenterReadFailure = decoded->skipped;
            taskCenterKeptCopyNote.clear();
        } else {
            taskCenterReadFailure.clear();
        }
        taskCenter = std::move(decoded->store);
        std::optional<QString> selection;
        if (remembered && findTaskIndex(*remembered))
            selection = remembered;
        else if (!taskCenter().tasks.isEmpty())
            selection = taskCenter().tasks.constFirst().id;
        selectedTaskID = selection;
        decodedNow = true;
    }

    normalizeTaskSelection();
    const QString readFailure = taskCenterReadFailure;
    const int released = reconcileRunningTasks(reportStatus && readFailure.isEmpty());
    // The recovery's save lands before the lines below read what it did
    // (a damaged file set aside) and the file's signature is taken.
    if (released > 0)
        BackgroundWriter::flush(path);
    if (decodedNow && pendingTaskCenterSaveError.isEmpty())
        taskCenterLoadSignature = Hashing::fileSetFingerprint({path});
    if (!reportStatus)
        return;
    if (!readFailure.isEmpty()) {
        // A save by the recovery may have set the damaged file aside already; the line then names the copy.
        const bool stillOnDisk = !taskCenterReadFailure.isEmpty();
        taskCenterStatus = QStringLiteral("任务中心读取失败：") + readFailure +
                           (stillOnDisk ? keptAsideLine() : taskCenterKeptCopyNote);
        return;
    }
    if (released == 0)
        taskCenterStatus = taskCountLine(QStringLiteral("已加载 "), taskCenter().tasks.size());
}

TaskCenterTopic::SaveBatch::SaveBatch(TaskCenterTopic &center)
    : m_center(center)
{
    ++m_center.m_saveBatchDepth;
}

TaskCenterTopic::SaveBatch::~SaveBatch()
{
    if (--m_center.m_saveBatchDepth > 0 || !m_center.m_deferredSaveReports)
        return;
    const bool reportStatus = *m_center.m_deferredSaveReports;
    m_center.m_deferredSaveReports.reset();
    m_center.writeTaskCenter(reportStatus);
}

void TaskCenterTopic::saveTaskCenter(bool reportStatus)
{
    if (m_saveBatchDepth > 0) {
        m_deferredSaveReports = m_deferredSaveReports.value_or(false) || reportStatus;
        return;
    }
    writeTaskCenter(reportStatus);
}

// The store is formatted and written on the background writer's thread from
// a shared copy of the tasks (the formatter is used there and nowhere else;
// the topic's end waits for its writes); the outcome comes back here. Until
// then the tasks in memory are the newest state, and a load waits for the
// write first. Only the newest save's outcome sets the status, the pending
// error and the load signature: an older one's failure, arriving after a
// newer save was handed over, is followed by that save's own outcome.
void TaskCenterTopic::writeTaskCenter(bool reportStatus)
{
    if (taskCenter().tasks.size() > kMaxKeptTasks)
        taskCenter.modify([](NORVELLETaskCenterStore &store) { store.tasks.resize(kMaxKeptTasks); });
    // Without a chosen vault the root is only the default projects folder:
    // a task run then (an upload, a connection test) stays in this session
    // rather than making an empty vault there.
    if (!model().vault().hasProjectRootConfigured()) {
        if (reportStatus)
            taskCenterStatus = QStringLiteral("任务中心已保留在当前会话，尚未绑定 Vault");
        return;
    }
    const QString path = taskCenterFileURL();
    if (reportStatus)
        taskCenterStatus = taskCountLine(QStringLiteral("任务中心已更新："), taskCenter().tasks.size());
    const quint64 save = m_taskCenterSaves.handOver();
    BackgroundWriter::replaceStoreSigned(
        path,
        [path, formatter = &taskCenterFormatter, store = taskCenter()]() -> BackgroundWriter::Outcome {
            return writeFormattedJson(formatter->format(store), path);
        },
        this, [this, path, save](const BackgroundWriter::Outcome &written, const QString &signature) {
            if (path != taskCenterFileURL())
                return;
            const bool newest = m_taskCenterSaves.isNewest(save);
            if (!written) {
                if (!newest)
                    return;
                pendingTaskCenterSaveError = written.error().message;
                taskCenterStatus = QStringLiteral("任务中心保存失败：") + pendingTaskCenterSaveError;
                return;
            }
            taskCenterReadFailure.clear();
            // Only the save that set the damaged file aside names the copy;
            // a later one (newest or not, in whatever order the outcomes
            // come) finds the file its own and has nothing to add.
            const QString note = keptCopyNote(*written);
            if (newest) {
                pendingTaskCenterSaveError.clear();
                taskCenterLoadSignature = signature;
            }
            if (!note.isEmpty()) {
                taskCenterKeptCopyNote = note;
                taskCenterStatus = taskCenterStatus() + note;
            }
        });
}

Status TaskCenterTopic::updateStoredTask(const QString &vaultRoot, const QString &taskID, const TaskMutation &mutation)
{
    // The store of a vault that is not open: changed only when it decodes
    // whole, so a damaged record is never dropped by this write.
    const QString path = ProjectVaultPaths(vaultRoot).taskCenterFile();
    const StoreRead<QByteArray> raw = readStoreBytes(path);
    if (!raw.loaded())
        return raw.missing() ? failure(AppError::Code::NotFound, QStringLiteral("任务中心文件不存在：") + path)
                             : failure(raw.error);
    Result<DecodedTaskCenter> decoded = decodeTaskCenter(raw.value, path);
    if (!decoded)
        return failure(decoded.error());
    if (!decoded->skipped.isEmpty())
        return failure(AppError::Code::Decode, decoded->skipped);
    NORVELLETaskCenterStore &store = decoded->store;
    const auto task = std::find_if(store.tasks.begin(), store.tasks.end(),
                                   [&taskID](const NORVELLETaskRecord &record) { return record.id == taskID; });
    if (task == store.tasks.end())
        return failure(AppError::Code::NotFound, QStringLiteral("任务中心里没有这条任务"));
    mutation(*task, QString());
    task->updatedAt = displayTimestampNow();
    TaskCenterStoreFormatter formatter;
    if (auto written = writeFormattedJson(formatter.format(store), path); !written)
        return failure(written.error());
    return {};
}

void TaskCenterTopic::normalizeTaskSelection()
{
    const std::optional<QString> &selected = selectedTaskID();
    if (selected && findTaskIndex(*selected))
        return;
    if (taskCenter().tasks.isEmpty()) {
        if (selected)
            selectedTaskID = std::nullopt;
        return;
    }
    selectedTaskID = taskCenter().tasks.constFirst().id;
}

void TaskCenterTopic::openTaskCenter(bool reload)
{
    ShellTopic &shell = model().shell();
    const bool changed = shell.showRightPanel(RightPanelMode::tasks, QStringLiteral("已打开任务中心"));
    if (!reload)
        return;
    const bool report = changed || taskCenterLoadSignature.isEmpty();
    if (report)
        taskCenterStatus = QStringLiteral("正在加载任务中心...");
    shell.scheduleAfterWorkspaceTransition(changed, std::chrono::milliseconds(80),
                                           [this, report] { reloadTaskCenterIfShown(report); });
}

void TaskCenterTopic::reloadTaskCenterIfShown(bool reportStatus)
{
    model().shell().performIfRightPanelVisible(RightPanelMode::tasks,
                                               [this, reportStatus] { loadTaskCenter(reportStatus); });
}

std::optional<NORVELLETaskCheckpoint> TaskCenterTopic::lastCompletedCheckpoint(const NORVELLETaskRecord &task)
{
    for (auto it = task.checkpoints.crbegin(); it != task.checkpoints.crend(); ++it) {
        if (it->status == NORVELLETaskCheckpointStatus::completed)
            return *it;
    }
    return std::nullopt;
}

QStringList TaskCenterTopic::taskEvidencePaths(const NORVELLETaskRecord &task)
{
    QStringList paths{QStringLiteral(".norvelle/task_center.json"), QStringLiteral(".norvelle/ai_runtime.json")};
    if (!TextUnits::isBlank(task.relatedPath))
        paths.append(task.relatedPath);
    return paths;
}
