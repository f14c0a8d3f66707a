/*
 * Defines the value types of the task center and describes to the JSON codec how they are read and
 * written. A store owns its tasks, and a task owns its journal and checkpoints by value, so
 * copying a record copies its whole history. The EnumTraits tables give enumerators their stored
 * text, and jsonFields ties JSON keys to members. After the fields of a log entry or task are
 * read, jsonDidDecode fills in the defaults that a plain member initializer cannot express.
 */
#pragma once

// The task center's records: one task per long operation of a vault, with
// its journal and checkpoints, as kept in .norvelle/task_center.json.
//
// Every enumeration is stored by its raw value, which is also the Chinese
// label the writer sees. Tasks and log entries read with absent keys filled
// in (a record written by hand or by an older version still loads); a
// checkpoint needs all its keys.

#include <optional>

#include <QList>
#include <QMap>
#include <QString>

#include "app/Clock.h"
#include "app/Json.h"
#include "app/Uuid.h"

// The first three kinds count as model work in restart recovery whatever their journal says. The
// others count as local work unless their retry action or journal points to the model.
enum class NORVELLETaskKind {
    aiGeneration,
    aiDirector,
    researchAI,
    ocr,
    manuscriptBuild,
    projectIndex,
    smokeTest,
    other
};

// These texts are part of the file format: rewording one changes what saved tasks are matched
// against. The kind's text also serves as the title of a task stored without one.
template <>
struct json::EnumTraits<NORVELLETaskKind> {
    static constexpr std::array cases{
        EnumCase{NORVELLETaskKind::aiGeneration, u"AI 生成"},     EnumCase{NORVELLETaskKind::aiDirector, u"AI 总管"},
        EnumCase{NORVELLETaskKind::researchAI, u"资料理解"},      EnumCase{NORVELLETaskKind::ocr, u"OCR"},
        EnumCase{NORVELLETaskKind::manuscriptBuild, u"手稿导出"}, EnumCase{NORVELLETaskKind::projectIndex, u"项目索引"},
        EnumCase{NORVELLETaskKind::smokeTest, u"烟测"},           EnumCase{NORVELLETaskKind::other, u"其他"},
    };
};

// A task leaves queued or running by one of the three endings. beginTask starts directly at
// running; queued is what a record without a stored status gets.
enum class NORVELLETaskStatus { queued, running, succeeded, failed, cancelled };

// The text also goes into messages: cancelling a task that has succeeded logs
// "任务已结束（成功），取消请求未改变结果：" and the reason.
template <>
struct json::EnumTraits<NORVELLETaskStatus> {
    static constexpr std::array cases{
        EnumCase{NORVELLETaskStatus::queued, u"排队"},      EnumCase{NORVELLETaskStatus::running, u"运行中"},
        EnumCase{NORVELLETaskStatus::succeeded, u"成功"},   EnumCase{NORVELLETaskStatus::failed, u"失败"},
        EnumCase{NORVELLETaskStatus::cancelled, u"已取消"},
    };
};

// Why a task did not succeed. Cancelled is set by a cancellation, which makes a user's stop
// distinguishable from a real fault by category as well as by status.
enum class NORVELLETaskFailureCategory { network, auth, configuration, input, artifact, cancelled, unknown };

template <>
struct json::EnumTraits<NORVELLETaskFailureCategory> {
    static constexpr std::array cases{
        EnumCase{NORVELLETaskFailureCategory::network, u"网络/服务"},
        EnumCase{NORVELLETaskFailureCategory::auth, u"鉴权/额度"},
        EnumCase{NORVELLETaskFailureCategory::configuration, u"配置/模型"},
        EnumCase{NORVELLETaskFailureCategory::input, u"输入/解析"},
        EnumCase{NORVELLETaskFailureCategory::artifact, u"文件/产物"},
        EnumCase{NORVELLETaskFailureCategory::cancelled, u"用户取消"},
        EnumCase{NORVELLETaskFailureCategory::unknown, u"未知"},
    };
};

// Stored by text, so the order of the enumerators does not matter to saved files. Checkpoint lines
// get their level from levelOfCheckpoint.
enum class NORVELLETaskLogLevel { info, success, warning, error };

template <>
struct json::EnumTraits<NORVELLETaskLogLevel> {
    static constexpr std::array cases{
        EnumCase{NORVELLETaskLogLevel::info, u"信息"},
        EnumCase{NORVELLETaskLogLevel::success, u"成功"},
        EnumCase{NORVELLETaskLogLevel::warning, u"警告"},
        EnumCase{NORVELLETaskLogLevel::error, u"错误"},
    };
};

// In the lifecycle code plan marks the opening line, checkpoint the lines that mirror a checkpoint
// and artifact the closing line of a success. Error covers failures and also cancellations and
// late notes, so the phase alone does not prove a failure; the level and the task's status do.
enum class NORVELLETaskEventPhase { plan, execute, checkpoint, artifact, error };

template <>
struct json::EnumTraits<NORVELLETaskEventPhase> {
    static constexpr std::array cases{
        EnumCase{NORVELLETaskEventPhase::plan, u"计划"},         EnumCase{NORVELLETaskEventPhase::execute, u"执行"},
        EnumCase{NORVELLETaskEventPhase::checkpoint, u"检查点"}, EnumCase{NORVELLETaskEventPhase::artifact, u"产物"},
        EnumCase{NORVELLETaskEventPhase::error, u"错误"},
    };
};

// Opening and completing a task both write a completed checkpoint, a failure writes a failed one
// and a cancellation a skipped one.
enum class NORVELLETaskCheckpointStatus { pending, running, completed, failed, skipped };

// "失败" also appears in the table for NORVELLETaskStatus. That is no conflict, because each
// enumeration is read through its own table.
template <>
struct json::EnumTraits<NORVELLETaskCheckpointStatus> {
    static constexpr std::array cases{
        EnumCase{NORVELLETaskCheckpointStatus::pending, u"待处理"},
        EnumCase{NORVELLETaskCheckpointStatus::running, u"进行中"},
        EnumCase{NORVELLETaskCheckpointStatus::completed, u"已完成"},
        EnumCase{NORVELLETaskCheckpointStatus::failed, u"失败"},
        EnumCase{NORVELLETaskCheckpointStatus::skipped, u"已跳过"},
    };
};

// One line of a task's journal.
struct NORVELLETaskLogEntry {
    QString id;
    // Display text, not a date type. Code that needs to calculate with such a stamp has to parse
    // it back first.
    QString date;
    QString message;
    // These initializers double as the defaults for absent keys: an entry holding only a message
    // loads with stage "进度", level info and phase execute.
    QString stage = QStringLiteral("进度");
    NORVELLETaskLogLevel level = NORVELLETaskLogLevel::info;
    NORVELLETaskEventPhase phase = NORVELLETaskEventPhase::execute;
    QString artifactPath;

    // Compares id and date as well, so two lines with the same message are still different
    // entries.
    friend bool operator==(const NORVELLETaskLogEntry &, const NORVELLETaskLogEntry &) = default;

    static constexpr json::Decoding jsonDecoding = json::Decoding::Lenient;
    // Being a template, the body is instantiated only on use, when the struct is complete and its
    // member pointers can be formed.
    template <typename R = NORVELLETaskLogEntry>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("id", &R::id),
                          json::field("date", &R::date),
                          json::field("message", &R::message),
                          json::field("stage", &R::stage),
                          json::field("level", &R::level),
                          json::field("phase", &R::phase),
                          json::field("artifactPath", &R::artifactPath)};
    }
    // Fresh ids and stamps only where the key is missing: a journal of
    // thousands of lines should not draw a UUID per line just to replace it.
    static void jsonDidDecode(NORVELLETaskLogEntry &entry, const QJsonObject &object)
    {
        if (json::isAbsent(object, QLatin1StringView("id")))
            entry.id = newUpperUuidString();
        // A line stored without a date gets the time of loading, not the time at which it was
        // written.
        if (json::isAbsent(object, QLatin1StringView("date")))
            entry.date = displayTimestampNow();
    }
};

// One milestone of a task; every key is required.
struct NORVELLETaskCheckpoint {
    QString id;
    QString label;
    QString stage;
    QString chapterLabel;
    QString artifactPath;
    // The default for checkpoints built in code; it does not stand in for a missing key when
    // reading.
    NORVELLETaskCheckpointStatus status = NORVELLETaskCheckpointStatus::pending;
    // Both stamps are equal when appendCheckpointEntry or beginTask creates the checkpoint.
    QString createdAt;
    QString updatedAt;
    QString note;

    friend bool operator==(const NORVELLETaskCheckpoint &, const NORVELLETaskCheckpoint &) = default;

    // Unlike the log entry and the task, this type declares no lenient decoding and has no
    // jsonDidDecode to fill gaps. A field added here is therefore also required of files saved
    // before it existed.
    template <typename R = NORVELLETaskCheckpoint>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("id", &R::id),
                          json::field("label", &R::label),
                          json::field("stage", &R::stage),
                          json::field("chapterLabel", &R::chapterLabel),
                          json::field("artifactPath", &R::artifactPath),
                          json::field("status", &R::status),
                          json::field("createdAt", &R::createdAt),
                          json::field("updatedAt", &R::updatedAt),
                          json::field("note", &R::note)};
    }
};

// One long operation of the vault.
struct NORVELLETaskRecord {
    // The key by which findTaskIndex looks a task up; with duplicates the one nearer the front is
    // found.
    QString id;
    NORVELLETaskKind kind = NORVELLETaskKind::other;
    // A stored task without a status loads as queued, which counts as unfinished, so restart
    // recovery may close it.
    NORVELLETaskStatus status = NORVELLETaskStatus::queued;
    QString title;
    QString relatedPath;
    QString createdAt;
    QString updatedAt;
    QString startedAt;
    // Empty until the task completes, fails or is cancelled.
    QString finishedAt;
    QString model;
    QString retryAction;
    // Blank when the task was begun outside a workflow run.
    QString workflowRunID;
    // Besides the caller's values this holds the id of the process that began the task, which
    // recovery compares with the running one.
    QMap<QString, QString> payload;
    // Usually the message of the last journal line, since appendLogEntry sets both; checkpoint
    // lines do not touch it.
    QString summary;
    QString error;
    // Empty for a task that has not ended badly; completing a task resets it.
    std::optional<NORVELLETaskFailureCategory> failureCategory;
    QString failureHint;
    QList<NORVELLETaskLogEntry> logs;
    QList<NORVELLETaskCheckpoint> checkpoints;

    friend bool operator==(const NORVELLETaskRecord &, const NORVELLETaskRecord &) = default;

    static constexpr json::Decoding jsonDecoding = json::Decoding::Lenient;
    template <typename R = NORVELLETaskRecord>
    static constexpr auto jsonFields()
    {
        // The strings are the keys in the file. A member can be renamed freely as long as its
        // string stays the same.
        return std::tuple{json::field("id", &R::id),
                          json::field("kind", &R::kind),
                          json::field("status", &R::status),
                          json::field("title", &R::title),
                          json::field("relatedPath", &R::relatedPath),
                          json::field("createdAt", &R::createdAt),
                          json::field("updatedAt", &R::updatedAt),
                          json::field("startedAt", &R::startedAt),
                          json::field("finishedAt", &R::finishedAt),
                          json::field("model", &R::model),
                          json::field("retryAction", &R::retryAction),
                          json::field("workflowRunID", &R::workflowRunID),
                          json::field("payload", &R::payload),
                          json::field("summary", &R::summary),
                          json::field("error", &R::error),
                          json::field("failureCategory", &R::failureCategory),
                          json::field("failureHint", &R::failureHint),
                          json::field("logs", &R::logs),
                          json::field("checkpoints", &R::checkpoints)};
    }
    // Defaults that follow other fields: the title is the kind's label, the
    // last change the creation time.
    static void jsonDidDecode(NORVELLETaskRecord &task, const QJsonObject &object)
    {
        if (json::isAbsent(object, QLatin1StringView("id")))
            task.id = newUpperUuidString();
        // The kind is already decoded here. A task with neither title nor kind falls back to kind
        // other and is titled "其他".
        if (json::isAbsent(object, QLatin1StringView("title")))
            task.title = rawValue(task.kind);
        if (json::isAbsent(object, QLatin1StringView("createdAt")))
            task.createdAt = displayTimestampNow();
        // Has to follow the creation time: with both keys absent, updatedAt takes the stamp just
        // drawn; with only this one absent, it takes the stored creation time.
        if (json::isAbsent(object, QLatin1StringView("updatedAt")))
            task.updatedAt = task.createdAt;
    }
};

// The content of task_center.json: newest task first.
struct NORVELLETaskCenterStore {
    int schemaVersion = 1;
    // Code that searches for the latest task takes the first match, so new tasks must go to the
    // front.
    QList<NORVELLETaskRecord> tasks;

    friend bool operator==(const NORVELLETaskCenterStore &, const NORVELLETaskCenterStore &) = default;

    template <typename R = NORVELLETaskCenterStore>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("schemaVersion", &R::schemaVersion), json::field("tasks", &R::tasks)};
    }
};

// Codecs compiled once, in TaskRecords.cpp.
NV_JSON_CODEC(NORVELLETaskLogEntry);
// A type declared here needs its matching NV_JSON_CODEC_INSTANCE line in TaskRecords.cpp.
NV_JSON_CODEC(NORVELLETaskRecord);
NV_JSON_CODEC(NORVELLETaskCenterStore);
