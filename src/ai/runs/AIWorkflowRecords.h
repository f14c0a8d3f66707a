/*
 * Defines the value types that hold AI workflow runs and the interaction log in memory and maps
 * them to and from JSON. A store holds runs; a run holds actions, events, artifacts and a
 * manifest; an action may carry a contract and an execution, and the execution gathers outcomes
 * and subtasks. Links across that tree are plain string ids, not pointers, so copying a record
 * needs no care for ownership. Stored keys are listed in jsonFields() and stored enum texts in the
 * EnumTraits specializations. Where a type has them, jsonDecodingBase() supplies the values
 * decoding starts from and jsonDidDecode() afterwards repairs what depends on missing keys.
 */
#pragma once

// AI workflow runs and the interaction log: the records of
// .norvelle/ai_workflows.json and .norvelle/ai_interactions.json.
//
// Enumerations are stored by raw value (Chinese words, except the outcome
// statuses and the interaction event kinds, which use their English case
// names). The run store, a run, an action's execution and the interaction
// log read leniently (missing keys are filled in); every record inside them
// is strict, so one bad record makes its whole file unreadable.

#include <optional>

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include "ai/chat/AIChatScope.h"
#include "ai/provider/ProviderCompatibility.h"
#include "app/Clock.h"
#include "app/Json.h"
#include "app/SharedRecords.h"
#include "app/Uuid.h"

// The declaration order is not part of the file format, because the mode is written as text.
enum class AISupervisorMode { ask, edit, agent, plan };

// A specialization has to be seen before anything instantiates the trait for its enum, so each one
// stands directly after its enum and ahead of the records that use it.
template <>
struct json::EnumTraits<AISupervisorMode> {
    // These texts are the file format. Renaming a C++ case is harmless to stored files, but
    // changing its text stops it matching what was already written. The case agent carries the
    // word for "supervisor", so the name and the text are not translations of each other.
    static constexpr std::array cases{EnumCase{AISupervisorMode::ask, u"问"}, EnumCase{AISupervisorMode::edit, u"改"},
                                      EnumCase{AISupervisorMode::agent, u"主管"},
                                      EnumCase{AISupervisorMode::plan, u"规划"}};
};

// The five cases reappear in AIWorkflowRunStatus with the same texts but not the same numbers:
// blocked is 4 here and 5 there, where 4 is completed. Convert case by case; a static_cast would
// turn a blocked plan into a completed run.
enum class AISupervisorPlanStatus { idle, routing, dispatched, needsConfiguration, blocked };

template <>
struct json::EnumTraits<AISupervisorPlanStatus> {
    static constexpr std::array cases{
        EnumCase{AISupervisorPlanStatus::idle, u"待命"},
        EnumCase{AISupervisorPlanStatus::routing, u"判断中"},
        EnumCase{AISupervisorPlanStatus::dispatched, u"已分派"},
        EnumCase{AISupervisorPlanStatus::needsConfiguration, u"需要配置"},
        EnumCase{AISupervisorPlanStatus::blocked, u"已阻止"},
    };
};

// Extends the plan states with three endings a plan does not have: completed, failed and
// cancelled.
enum class AIWorkflowRunStatus { idle, routing, dispatched, needsConfiguration, completed, blocked, failed, cancelled };

template <>
struct json::EnumTraits<AIWorkflowRunStatus> {
    // The five texts shared with the plan status are kept identical, so a text alone does not tell
    // which of the two enums it came from; the key it is stored under does.
    static constexpr std::array cases{
        EnumCase{AIWorkflowRunStatus::idle, u"待命"},
        EnumCase{AIWorkflowRunStatus::routing, u"判断中"},
        EnumCase{AIWorkflowRunStatus::dispatched, u"已分派"},
        EnumCase{AIWorkflowRunStatus::needsConfiguration, u"需要配置"},
        EnumCase{AIWorkflowRunStatus::completed, u"已完成"},
        EnumCase{AIWorkflowRunStatus::blocked, u"已阻止"},
        EnumCase{AIWorkflowRunStatus::failed, u"失败"},
        EnumCase{AIWorkflowRunStatus::cancelled, u"已取消"},
    };
};

// Where the executor stands with one action, separate from the status of the run and from the
// outcomes reported later.
enum class AIWorkflowExecutorPhase { planned, preflight, executing, validating, rollbackReady, completed, blocked };

template <>
struct json::EnumTraits<AIWorkflowExecutorPhase> {
    // The text of completed says "handed over to the action". The phase therefore ends with the
    // hand-over, and whether the work itself succeeded has to be read from the outcomes or the run
    // status.
    static constexpr std::array cases{
        EnumCase{AIWorkflowExecutorPhase::planned, u"已计划"},
        EnumCase{AIWorkflowExecutorPhase::preflight, u"执行前检查"},
        EnumCase{AIWorkflowExecutorPhase::executing, u"执行中"},
        EnumCase{AIWorkflowExecutorPhase::validating, u"产物校验"},
        EnumCase{AIWorkflowExecutorPhase::rollbackReady, u"回滚就绪"},
        EnumCase{AIWorkflowExecutorPhase::completed, u"已交给动作"},
        EnumCase{AIWorkflowExecutorPhase::blocked, u"已阻止"},
    };
};

// Runs from no writing at all up to writing Canon. Comparisons on the enum follow this order, so a
// new level has to go in at its proper rank, not simply at the end.
enum class AIWorkflowActionRiskLevel { readOnly, proposal, localWrite, canonWrite };

template <>
struct json::EnumTraits<AIWorkflowActionRiskLevel> {
    // The stored text for canonWrite includes a space between the Latin and the Chinese part,
    // which has to stay for the value to match.
    static constexpr std::array cases{
        EnumCase{AIWorkflowActionRiskLevel::readOnly, u"只读"},
        EnumCase{AIWorkflowActionRiskLevel::proposal, u"提案写入"},
        EnumCase{AIWorkflowActionRiskLevel::localWrite, u"本地写入"},
        EnumCase{AIWorkflowActionRiskLevel::canonWrite, u"Canon 写入"},
    };
};

enum class AISupervisorContractStatus { pass, warning, needsConfiguration, blocked };

template <>
struct json::EnumTraits<AISupervisorContractStatus> {
    // needsConfiguration is spelled with three characters here but with four in the plan and run
    // statuses. The two strings look alike and are not interchangeable.
    static constexpr std::array cases{
        EnumCase{AISupervisorContractStatus::pass, u"通过"},
        EnumCase{AISupervisorContractStatus::warning, u"注意"},
        EnumCase{AISupervisorContractStatus::needsConfiguration, u"需配置"},
        EnumCase{AISupervisorContractStatus::blocked, u"阻止"},
    };
};

// Describes a single report from a handler. An action can collect several, for example started,
// then producedArtifact, then waitingReview, since the execution keeps them as a list.
enum class AIWorkflowActionOutcomeStatus { started, producedArtifact, waitingReview, applied, rejected, failed };

template <>
struct json::EnumTraits<AIWorkflowActionOutcomeStatus> {
    // Text and case name coincide here, which makes it easy to rename both together. Only the case
    // name may change freely; the text must stay as stored.
    static constexpr std::array cases{
        EnumCase{AIWorkflowActionOutcomeStatus::started, u"started"},
        EnumCase{AIWorkflowActionOutcomeStatus::producedArtifact, u"producedArtifact"},
        EnumCase{AIWorkflowActionOutcomeStatus::waitingReview, u"waitingReview"},
        EnumCase{AIWorkflowActionOutcomeStatus::applied, u"applied"},
        EnumCase{AIWorkflowActionOutcomeStatus::rejected, u"rejected"},
        EnumCase{AIWorkflowActionOutcomeStatus::failed, u"failed"},
    };
};

// The state of a helper task inside an action. It has skipped but no blocked, unlike the executor
// phases.
enum class AIWorkflowSubtaskStatus { planned, running, succeeded, failed, skipped };

template <>
struct json::EnumTraits<AIWorkflowSubtaskStatus> {
    // The text of succeeded is the same word the run status uses for completed, so a displayed
    // word does not identify the enum.
    static constexpr std::array cases{
        EnumCase{AIWorkflowSubtaskStatus::planned, u"已计划"},   EnumCase{AIWorkflowSubtaskStatus::running, u"运行中"},
        EnumCase{AIWorkflowSubtaskStatus::succeeded, u"已完成"}, EnumCase{AIWorkflowSubtaskStatus::failed, u"失败"},
        EnumCase{AIWorkflowSubtaskStatus::skipped, u"已跳过"},
    };
};

enum class AIWorkflowEventKind { routing, runtime, contract, dispatch, artifact, blocked, cancelled };

template <>
struct json::EnumTraits<AIWorkflowEventKind> {
    static constexpr std::array cases{
        EnumCase{AIWorkflowEventKind::routing, u"意图判断"},  EnumCase{AIWorkflowEventKind::runtime, u"模型调度"},
        EnumCase{AIWorkflowEventKind::contract, u"契约检查"}, EnumCase{AIWorkflowEventKind::dispatch, u"动作分派"},
        EnumCase{AIWorkflowEventKind::artifact, u"产物登记"}, EnumCase{AIWorkflowEventKind::blocked, u"安全拦截"},
        EnumCase{AIWorkflowEventKind::cancelled, u"取消"},
    };
};

// Severity is independent of the event kind: a dispatch event can be info, warning or error.
enum class AIWorkflowEventLevel { info, warning, error };

template <>
struct json::EnumTraits<AIWorkflowEventLevel> {
    static constexpr std::array cases{EnumCase{AIWorkflowEventLevel::info, u"信息"},
                                      EnumCase{AIWorkflowEventLevel::warning, u"注意"},
                                      EnumCase{AIWorkflowEventLevel::error, u"错误"}};
};

// The kind says what a product is, not how far it has come; progress is in
// AIWorkflowArtifactStatus.
enum class AIWorkflowArtifactKind {
    answer,
    proposal,
    file,
    runtimeContract,
    chapterCommit,
    chapterDraft,
    handoff,
    memoryDelta,
    storygraphDelta,
    research,
    settings,
    skillPatch,
    manuscriptAssembly,
    manuscriptExport,
    manuscriptExportReceipt,
};

template <>
struct json::EnumTraits<AIWorkflowArtifactKind> {
    // The array takes its size from the entries listed, so an enumerator added above without an
    // entry here still compiles and just has no stored text. Add both together. Mixed texts such
    // as "Memory Delta" match only with their exact capitals and spaces.
    static constexpr std::array cases{
        EnumCase{AIWorkflowArtifactKind::answer, u"聊天回答"},
        EnumCase{AIWorkflowArtifactKind::proposal, u"提案差异"},
        EnumCase{AIWorkflowArtifactKind::file, u"文件"},
        EnumCase{AIWorkflowArtifactKind::runtimeContract, u"运行时合同"},
        EnumCase{AIWorkflowArtifactKind::chapterCommit, u"章节提交"},
        EnumCase{AIWorkflowArtifactKind::chapterDraft, u"章节正文"},
        EnumCase{AIWorkflowArtifactKind::handoff, u"交接记录"},
        EnumCase{AIWorkflowArtifactKind::memoryDelta, u"Memory Delta"},
        EnumCase{AIWorkflowArtifactKind::storygraphDelta, u"Storygraph Delta"},
        EnumCase{AIWorkflowArtifactKind::research, u"资料上下文"},
        EnumCase{AIWorkflowArtifactKind::settings, u"设定上下文"},
        EnumCase{AIWorkflowArtifactKind::skillPatch, u"Skill Patch"},
        EnumCase{AIWorkflowArtifactKind::manuscriptAssembly, u"成书编排清单"},
        EnumCase{AIWorkflowArtifactKind::manuscriptExport, u"手稿导出产物"},
        EnumCase{AIWorkflowArtifactKind::manuscriptExportReceipt, u"手稿导出收据"},
    };
};

// expected stands for a product that was announced but not yet made, so the presence of an
// artifact record does not prove that there is any output behind it.
enum class AIWorkflowArtifactStatus { expected, pendingReview, ready, applied, skipped };

template <>
struct json::EnumTraits<AIWorkflowArtifactStatus> {
    static constexpr std::array cases{
        EnumCase{AIWorkflowArtifactStatus::expected, u"预期"},
        EnumCase{AIWorkflowArtifactStatus::pendingReview, u"待审"},
        EnumCase{AIWorkflowArtifactStatus::ready, u"已就绪"},
        EnumCase{AIWorkflowArtifactStatus::applied, u"已应用"},
        EnumCase{AIWorkflowArtifactStatus::skipped, u"跳过"},
    };
};

// Shares producedArtifact, waitingReview, applied and failed with the action outcome statuses by
// name and text, but the numbers differ: failed is 7 here and 5 there. Map between them by name.
enum class AIInteractionEventKind {
    understood,
    planned,
    waitingConfig,
    running,
    producedArtifact,
    waitingReview,
    applied,
    failed,
    recovered,
};

template <>
struct json::EnumTraits<AIInteractionEventKind> {
    static constexpr std::array cases{
        EnumCase{AIInteractionEventKind::understood, u"understood"},
        EnumCase{AIInteractionEventKind::planned, u"planned"},
        EnumCase{AIInteractionEventKind::waitingConfig, u"waitingConfig"},
        EnumCase{AIInteractionEventKind::running, u"running"},
        EnumCase{AIInteractionEventKind::producedArtifact, u"producedArtifact"},
        EnumCase{AIInteractionEventKind::waitingReview, u"waitingReview"},
        EnumCase{AIInteractionEventKind::applied, u"applied"},
        EnumCase{AIInteractionEventKind::failed, u"failed"},
        EnumCase{AIInteractionEventKind::recovered, u"recovered"},
    };
};

// One named check of an action against its contract.
struct AISupervisorContractCheck {
    // Drawn anew for each default-constructed check, so two checks built separately differ even
    // with the same title and detail. Copies keep the id.
    QString id = newUpperUuidString();
    QString title;
    // A check counts as passed unless its creator sets something else, so code that builds a
    // failing check must set the status explicitly.
    AISupervisorContractStatus status = AISupervisorContractStatus::pass;
    QString detail;
    // Compares all members including the id, which makes this a test for "the same unchanged
    // record", not for similar content.
    friend bool operator==(const AISupervisorContractCheck &, const AISupervisorContractCheck &) = default;

    // Being a template, the body is instantiated only where the field list is used, so merely
    // including this header does not build the tuple types. R defaults to the record itself, and
    // callers need not name it.
    template <typename R = AISupervisorContractCheck>
    static constexpr auto jsonFields()
    {
        // Each entry ties a stored key to a member. A member added to the struct but not listed
        // here would still count in operator== yet be missing from the file, so a saved and
        // reloaded record could compare unequal to the original.
        return std::tuple{json::field("id", &R::id), json::field("title", &R::title), json::field("status", &R::status),
                          json::field("detail", &R::detail)};
    }
};

// What an action declares about itself.
struct AIWorkflowActionContract {
    QStringList inputRequirements;
    QStringList outputValidators;
    QString rollbackPolicy;
    // A contract that says nothing about risk declares the lowest level, so any action that writes
    // has to raise this itself.
    AIWorkflowActionRiskLevel riskLevel = AIWorkflowActionRiskLevel::readOnly;
    QString toolPolicy;
    // There is no id or stamp in a contract, so unlike the other records two contracts built
    // separately are equal when their content is.
    friend bool operator==(const AIWorkflowActionContract &, const AIWorkflowActionContract &) = default;

    template <typename R = AIWorkflowActionContract>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("inputRequirements", &R::inputRequirements),
                          json::field("outputValidators", &R::outputValidators),
                          json::field("rollbackPolicy", &R::rollbackPolicy), json::field("riskLevel", &R::riskLevel),
                          json::field("toolPolicy", &R::toolPolicy)};
    }
};

// One outcome an action's handler reported.
struct AIWorkflowActionOutcome {
    QString id = newUpperUuidString();
    AIWorkflowActionOutcomeStatus status = AIWorkflowActionOutcomeStatus::started;
    QString title;
    QString detail;
    // Stays an empty string when the outcome concerns no artifact; the same holds for the task
    // center id below.
    QString artifactID;
    QString taskCenterID;
    QString createdAt = displayTimestampNow();
    // Optional, so "not given" stays distinct from an empty text: an unset value and an empty
    // string compare unequal.
    std::optional<QString> retryPolicy;   // failed outcomes only
    std::optional<QString> failureReview; // failed outcomes only
    friend bool operator==(const AIWorkflowActionOutcome &, const AIWorkflowActionOutcome &) = default;

    template <typename R = AIWorkflowActionOutcome>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("id", &R::id),
                          json::field("status", &R::status),
                          json::field("title", &R::title),
                          json::field("detail", &R::detail),
                          json::field("artifactID", &R::artifactID),
                          json::field("taskCenterID", &R::taskCenterID),
                          json::field("createdAt", &R::createdAt),
                          json::field("retryPolicy", &R::retryPolicy),
                          json::field("failureReview", &R::failureReview)};
    }
};

// Says that subtasks may only yield candidates, reports or check summaries and must not write the
// manuscript, Memory or Story Bible directly. It is wording for the record and checks nothing by
// itself. New subtasks copy it into writeBoundary, so rewording it leaves subtasks already stored
// with their old sentence.
inline QString defaultAIWorkflowSubtaskWriteBoundary()
{
    return QStringLiteral("子任务只能产出候选、报告或校验摘要，不能直接写正文、Memory 或 Story Bible。");
}

// One handler subtask of an action (such as a task center task working for it).
struct AIWorkflowSubtaskRecord {
    QString id = newUpperUuidString();
    QString role;
    QString capability;
    // A new subtask has not begun; whoever starts it must move it to running.
    AIWorkflowSubtaskStatus status = AIWorkflowSubtaskStatus::planned;
    QStringList allowedOutputs;
    QString writeBoundary = defaultAIWorkflowSubtaskWriteBoundary();
    QString summary;
    QString artifactID;
    QString taskCenterID;
    QString createdAt = displayTimestampNow();
    // Copies the stamp above instead of reading the clock again, so an untouched subtask has two
    // equal stamps. This relies on createdAt being declared first, because members are initialized
    // in declaration order. Swapping the two lines would read a string that is not yet
    // constructed.
    QString updatedAt = createdAt;
    friend bool operator==(const AIWorkflowSubtaskRecord &, const AIWorkflowSubtaskRecord &) = default;

    template <typename R = AIWorkflowSubtaskRecord>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("id", &R::id),
                          json::field("role", &R::role),
                          json::field("capability", &R::capability),
                          json::field("status", &R::status),
                          json::field("allowedOutputs", &R::allowedOutputs),
                          json::field("writeBoundary", &R::writeBoundary),
                          json::field("summary", &R::summary),
                          json::field("artifactID", &R::artifactID),
                          json::field("taskCenterID", &R::taskCenterID),
                          json::field("createdAt", &R::createdAt),
                          json::field("updatedAt", &R::updatedAt)};
    }
};

// The executor state of one action.
struct AIWorkflowActionExecution {
    AIWorkflowExecutorPhase phase = AIWorkflowExecutorPhase::planned;
    QString statusLine;
    // Checks made before the action runs. They are of the same type as the contract checks in
    // AIWorkflowActionRecord but form a separate list, so updating one does not update the other.
    QList<AISupervisorContractCheck> preflightChecks;
    QStringList validators;
    // Unset and empty are different states: no validation result recorded at all, against a
    // recorded result with no checks in it.
    std::optional<QList<AISupervisorContractCheck>> validationChecks;
    QString rollbackPolicy;
    QString taskCenterID;
    QList<AIWorkflowActionOutcome> outcomes;
    QList<AIWorkflowSubtaskRecord> subtasks;
    // Both stamps start empty, unlike in the records that stamp themselves on construction. Use
    // started() for a new execution; a plain default-constructed one has no times.
    QString startedAt;
    QString updatedAt;
    friend bool operator==(const AIWorkflowActionExecution &, const AIWorkflowActionExecution &) = default;

    // A new execution: planned, nothing recorded, both stamps `now`.
    static AIWorkflowActionExecution started(const QString &now)
    {
        AIWorkflowActionExecution execution;
        // The caller reads the clock once and both stamps take that value, so they are exactly
        // equal at the start.
        execution.startedAt = now;
        execution.updatedAt = now;
        return execution;
    }

    // Tolerance ends at this level. An execution without "outcomes" reads as one with an empty
    // list, but an outcome inside that list without its "title" still makes the whole file
    // unreadable.
    static constexpr json::Decoding jsonDecoding = json::Decoding::Lenient;
    template <typename R = AIWorkflowActionExecution>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("phase", &R::phase),
                          json::field("statusLine", &R::statusLine),
                          json::field("preflightChecks", &R::preflightChecks),
                          json::field("validators", &R::validators),
                          json::field("validationChecks", &R::validationChecks),
                          json::field("rollbackPolicy", &R::rollbackPolicy),
                          json::field("taskCenterID", &R::taskCenterID),
                          json::field("outcomes", &R::outcomes),
                          json::field("subtasks", &R::subtasks),
                          json::field("startedAt", &R::startedAt),
                          json::field("updatedAt", &R::updatedAt)};
    }
    // Fills only the stamps, since the defaults of the other members already serve for a missing
    // key.
    static void jsonDidDecode(AIWorkflowActionExecution &execution, const QJsonObject &object)
    {
        // Tests for the key, not for an empty value, so a stored empty stamp is kept as it is.
        if (json::isAbsent(object, QLatin1StringView("startedAt")))
            execution.startedAt = displayTimestampNow();
        // Falls back to the present time, not to startedAt. With a stored start of 09:00 and no
        // "updatedAt", a load at 12:00 gives 09:00 and 12:00. A run does this differently and
        // reuses its creation time.
        if (json::isAbsent(object, QLatin1StringView("updatedAt")))
            execution.updatedAt = displayTimestampNow();
    }
};

// A snapshot of the supervisor's plan as it was put into a run.
struct AIWorkflowActionRecord {
    // Identifies this snapshot, not the kind of action; the kind is in actionName, which two
    // records in one run may share.
    QString id = newUpperUuidString();
    QString title;
    QString actionName;
    AISupervisorMode mode = AISupervisorMode::ask;
    AIChatScope scope = AIChatScope::none;
    AISupervisorPlanStatus status = AISupervisorPlanStatus::idle;
    QStringList expectedOutputs;
    QList<AISupervisorContractCheck> contractChecks;
    // Unset when the action declared no contract. That is not the same as a default contract,
    // which would claim a read-only action.
    std::optional<AIWorkflowActionContract> actionContract;
    // Unset until an executor state is attached, so readers must test it before looking for
    // outcomes or subtasks.
    std::optional<AIWorkflowActionExecution> actionExecution;
    QString summary;
    // Set at construction only. Code that later changes the status or the execution has to renew
    // it, as nothing in the record does so.
    QString updatedAt = displayTimestampNow();
    friend bool operator==(const AIWorkflowActionRecord &, const AIWorkflowActionRecord &) = default;

    template <typename R = AIWorkflowActionRecord>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("id", &R::id),
                          json::field("title", &R::title),
                          json::field("actionName", &R::actionName),
                          json::field("mode", &R::mode),
                          json::field("scope", &R::scope),
                          json::field("status", &R::status),
                          json::field("expectedOutputs", &R::expectedOutputs),
                          json::field("contractChecks", &R::contractChecks),
                          json::field("actionContract", &R::actionContract),
                          json::field("actionExecution", &R::actionExecution),
                          json::field("summary", &R::summary),
                          json::field("updatedAt", &R::updatedAt)};
    }
};

// One event of a run.
struct AIWorkflowEvent {
    QString id = newUpperUuidString();
    // An event built without a kind is filed as a dispatch at info level, so routing, contract,
    // blocked and cancelled events have to name theirs.
    AIWorkflowEventKind kind = AIWorkflowEventKind::dispatch;
    AIWorkflowEventLevel level = AIWorkflowEventLevel::info;
    QString title;
    QString detail;
    // Taken when the object is built, not when it is appended to a run. Building events ahead of
    // time would therefore give them stamps too early for the timeline, which sorts by time.
    QString createdAt = displayTimestampNow();
    friend bool operator==(const AIWorkflowEvent &, const AIWorkflowEvent &) = default;

    template <typename R = AIWorkflowEvent>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("id", &R::id),         json::field("kind", &R::kind),
                          json::field("level", &R::level),   json::field("title", &R::title),
                          json::field("detail", &R::detail), json::field("createdAt", &R::createdAt)};
    }
};

// One product of a run, made or expected.
struct AIWorkflowArtifact {
    QString id = newUpperUuidString();
    AIWorkflowArtifactKind kind = AIWorkflowArtifactKind::answer;
    // Starts as announced only. A producer has to advance it once the output exists.
    AIWorkflowArtifactStatus status = AIWorkflowArtifactStatus::expected;
    QString title;
    // Unset when the artifact belongs to no editing session, which stays distinct from a session
    // with an empty id.
    std::optional<QString> editingSessionID;
    std::optional<DeAIQualityReport> deAIQualityReport;
    QString relativePath;
    QString boundary;
    QString summary;
    QString createdAt = displayTimestampNow();
    // Takes over the creation stamp, which must stay declared above it. If an initializer passes
    // its own createdAt and leaves this out, the passed value is used here too.
    QString updatedAt = createdAt;
    friend bool operator==(const AIWorkflowArtifact &, const AIWorkflowArtifact &) = default;

    template <typename R = AIWorkflowArtifact>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("id", &R::id),
                          json::field("kind", &R::kind),
                          json::field("status", &R::status),
                          json::field("title", &R::title),
                          json::field("editingSessionID", &R::editingSessionID),
                          json::field("deAIQualityReport", &R::deAIQualityReport),
                          json::field("relativePath", &R::relativePath),
                          json::field("boundary", &R::boundary),
                          json::field("summary", &R::summary),
                          json::field("createdAt", &R::createdAt),
                          json::field("updatedAt", &R::updatedAt)};
    }
};

// Says that products which write must stop as candidates or pending review and may not reach the
// source of truth before the author accepts. Each new manifest stores the sentence as its
// reviewGate; it informs the reader and does not itself hold anything back.
inline QString defaultAIWorkflowReviewGate()
{
    return QStringLiteral("写入类产物必须停在候选 / 待审，作者接受前不得应用到真源。");
}

// The summary of a run, derived whenever the run is saved.
struct AIWorkflowRunManifest {
    // Versions the manifest alone. It is independent of the version of the run store, which starts
    // at 2.
    int schemaVersion = 1;
    // Ties the summary to its run by id. It is empty in a new manifest, so whoever derives or
    // attaches one must set it.
    QString runID;
    // A copy of the run's status at the moment of deriving, not a live view. After the run's
    // status changes it is out of date until the manifest is derived again.
    AIWorkflowRunStatus status = AIWorkflowRunStatus::idle;
    QString instructionDigest;
    QString routerSource;
    QString actionName;
    QString actionTitle;
    AIChatScope scope = AIChatScope::none;
    AIWorkflowExecutorPhase phase = AIWorkflowExecutorPhase::planned;
    QString readBoundary;
    QString writeBoundary;
    QStringList inputRequirements;
    QStringList outputValidators;
    // Plain strings, unlike the artifact records held by the run itself.
    QStringList artifacts;
    QStringList taskCenterIDs;
    QString reviewGate = defaultAIWorkflowReviewGate();
    QStringList riskFlags;
    QString generatedAt = displayTimestampNow();
    // Includes generatedAt, so a manifest derived again from an unchanged run compares unequal as
    // soon as the displayed time has moved on.
    friend bool operator==(const AIWorkflowRunManifest &, const AIWorkflowRunManifest &) = default;

    // Not blank in the literal sense: it has schema version 1, the review sentence and a fresh
    // stamp, and lacks only what comes from a run.
    static AIWorkflowRunManifest empty() { return AIWorkflowRunManifest{}; }

    template <typename R = AIWorkflowRunManifest>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("schemaVersion", &R::schemaVersion),
                          json::field("runID", &R::runID),
                          json::field("status", &R::status),
                          json::field("instructionDigest", &R::instructionDigest),
                          json::field("routerSource", &R::routerSource),
                          json::field("actionName", &R::actionName),
                          json::field("actionTitle", &R::actionTitle),
                          json::field("scope", &R::scope),
                          json::field("phase", &R::phase),
                          json::field("readBoundary", &R::readBoundary),
                          json::field("writeBoundary", &R::writeBoundary),
                          json::field("inputRequirements", &R::inputRequirements),
                          json::field("outputValidators", &R::outputValidators),
                          json::field("artifacts", &R::artifacts),
                          json::field("taskCenterIDs", &R::taskCenterIDs),
                          json::field("reviewGate", &R::reviewGate),
                          json::field("riskFlags", &R::riskFlags),
                          json::field("generatedAt", &R::generatedAt)};
    }
};

// One multi-step AI run.
struct AIWorkflowRun {
    QString id = newUpperUuidString();
    QString instruction;
    QString routerSource;
    AIWorkflowRunStatus status = AIWorkflowRunStatus::idle;
    QString createdAt = displayTimestampNow();
    // Depends on createdAt standing above it, for the reason of initialization order, and gives a
    // new run two equal stamps from one clock reading.
    QString updatedAt = createdAt;
    QList<AIWorkflowActionRecord> actions;
    QList<AIWorkflowEvent> events;
    QList<AIWorkflowArtifact> artifacts;
    // A run built in code gets a manifest whose runID is still empty although the run already has
    // its id. The link is made when the manifest is derived, or while loading if the file has
    // none.
    AIWorkflowRunManifest manifest = AIWorkflowRunManifest::empty();
    // Compares deeply through actions, events, artifacts and the manifest, so its cost grows with
    // the size of the run, and a changed stamp anywhere makes two runs differ.
    friend bool operator==(const AIWorkflowRun &, const AIWorkflowRun &) = default;

    static constexpr json::Decoding jsonDecoding = json::Decoding::Lenient;
    // The keys that may be missing are filled below; the base draws no fresh id or stamp.
    static AIWorkflowRun jsonDecodingBase()
    {
        // Default construction draws an id and stamps, which are then cleared so that a made-up
        // value cannot pass for a stored one. jsonDidDecode() puts in the final values.
        AIWorkflowRun base;
        base.id.clear();
        base.createdAt.clear();
        base.updatedAt.clear();
        return base;
    }
    template <typename R = AIWorkflowRun>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("id", &R::id),
                          json::field("instruction", &R::instruction),
                          json::field("routerSource", &R::routerSource),
                          json::field("status", &R::status),
                          json::field("createdAt", &R::createdAt),
                          json::field("updatedAt", &R::updatedAt),
                          json::field("actions", &R::actions),
                          json::field("events", &R::events),
                          json::field("artifacts", &R::artifacts),
                          json::field("manifest", &R::manifest)};
    }
    // A missing id is a new one (an empty stored id stays empty), a missing
    // last change the creation time, a missing manifest the default one for
    // this run.
    static void jsonDidDecode(AIWorkflowRun &run, const QJsonObject &object)
    {
        // The order of these steps matters: the id has to be settled before the manifest copies
        // it, and createdAt before updatedAt falls back to it.
        if (json::isAbsent(object, QLatin1StringView("id")))
            run.id = newUpperUuidString();
        if (json::isAbsent(object, QLatin1StringView("createdAt")))
            run.createdAt = displayTimestampNow();
        // An older run that recorded only its creation keeps its age. Created on day 1 and loaded
        // on day 9, it counts as last changed on day 1 and does not jump ahead of newer runs. If
        // both stamps are missing, both become the load time.
        if (json::isAbsent(object, QLatin1StringView("updatedAt")))
            run.updatedAt = run.createdAt;
        if (json::isAbsent(object, QLatin1StringView("manifest"))) {
            run.manifest = AIWorkflowRunManifest::empty();
            // Uses the id just settled, drawn or stored. For a run with neither key, a new id X
            // goes into run.id and then here, so looking the manifest's run up by id finds this
            // run.
            run.manifest.runID = run.id;
            // Takes the decoded status: a stored failed run gets a failed manifest, and a run
            // without a status gets idle in both places. The remaining fields keep their defaults,
            // so the scope is none and the phase planned.
            run.manifest.status = run.status;
        }
    }
};

// A run keeps its last this many events.
inline constexpr qsizetype kAIWorkflowRunEventLimit = 80;

// The content of ai_workflows.json: newest run first.
struct AIWorkflowRunStore {
    // The version written by a store created in memory. Files that name no version are read as 1
    // instead, see the decoding base.
    int schemaVersion = 2;
    QList<AIWorkflowRun> runs;
    friend bool operator==(const AIWorkflowRunStore &, const AIWorkflowRunStore &) = default;

    static constexpr json::Decoding jsonDecoding = json::Decoding::Lenient;
    // A file without "schemaVersion" must not be taken for the current format, so decoding starts
    // from 1 and a stored value replaces it: no key gives 1, a stored 2 gives 2. The braces fill
    // the members by position, so a member inserted before schemaVersion would silently receive
    // the 1 or fail to compile.
    static AIWorkflowRunStore jsonDecodingBase() { return AIWorkflowRunStore{1, {}}; }
    template <typename R = AIWorkflowRunStore>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("schemaVersion", &R::schemaVersion), json::field("runs", &R::runs)};
    }
};

// One entry of the interaction log: what the AI side understood, planned, ran or produced.
struct AIInteractionEvent {
    QString id = newUpperUuidString();
    AIInteractionEventKind kind = AIInteractionEventKind::understood;
    QString title;
    QString detail;
    // Free text, so unlike the kind it is not limited to a fixed set of values.
    QString source;
    // This id and the two after it are optional links to other records. Each is empty when the
    // event concerns no such thing, so test for empty before looking one up.
    QString workflowRunID;
    QString taskCenterID;
    QString artifactID;
    // Marks when the entry was built. The record is strict, so a stored entry brings its own stamp
    // and this default serves new entries only.
    QString createdAt = displayTimestampNow();
    friend bool operator==(const AIInteractionEvent &, const AIInteractionEvent &) = default;

    template <typename R = AIInteractionEvent>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("id", &R::id),
                          json::field("kind", &R::kind),
                          json::field("title", &R::title),
                          json::field("detail", &R::detail),
                          json::field("source", &R::source),
                          json::field("workflowRunID", &R::workflowRunID),
                          json::field("taskCenterID", &R::taskCenterID),
                          json::field("artifactID", &R::artifactID),
                          json::field("createdAt", &R::createdAt)};
    }
};

// The content of ai_interactions.json, with the latest provider
// compatibility report (absent until a check made one).
struct AIInteractionKernelState {
    int schemaVersion = 1;
    QList<AIInteractionEvent> recentEvents;
    // Unset means that no report is at hand, which must not be shown as a provider that passed.
    std::optional<ProviderCompatibilityReport> lastProviderReport;
    friend bool operator==(const AIInteractionKernelState &, const AIInteractionKernelState &) = default;

    // Needs no decoding base of its own: the defaults above draw no id or stamp, so a missing key
    // simply leaves version 1, an empty log or no report.
    static constexpr json::Decoding jsonDecoding = json::Decoding::Lenient;
    template <typename R = AIInteractionKernelState>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("schemaVersion", &R::schemaVersion),
                          json::field("recentEvents", &R::recentEvents),
                          json::field("lastProviderReport", &R::lastProviderReport)};
    }
};

// Codecs compiled once, in AIWorkflowRecords.cpp and AIWorkflowRecordsDecoders.cpp.
NV_JSON_CODEC(AISupervisorContractCheck);
// AIWorkflowRecords.cpp lists the same thirteen types in the same order, so a record added here
// needs its encoder line there and its decoder compiled as well. The list runs from contained
// records to their containers. DeAIQualityReport and ProviderCompatibilityReport are used as
// members but come from the included headers and have no line here.
NV_JSON_CODEC(AIWorkflowActionContract);
NV_JSON_CODEC(AIWorkflowActionOutcome);
NV_JSON_CODEC(AIWorkflowSubtaskRecord);
NV_JSON_CODEC(AIWorkflowActionExecution);
NV_JSON_CODEC(AIWorkflowActionRecord);
NV_JSON_CODEC(AIWorkflowEvent);
NV_JSON_CODEC(AIWorkflowArtifact);
NV_JSON_CODEC(AIWorkflowRunManifest);
NV_JSON_CODEC(AIWorkflowRun);
NV_JSON_CODEC(AIWorkflowRunStore);
NV_JSON_CODEC(AIInteractionEvent);
NV_JSON_CODEC(AIInteractionKernelState);
