#pragma once

// What the assistant's widgets show, computed from plain inputs: the
// composer's keys and send button, the message bubbles' fold, the pending
// proposal card, the status card and the run details. Nothing here reads the
// application state; AssistantLines.h gathers the inputs from it.

#include <QList>
#include <QtCore/qnamespace.h>
#include <QString>
#include <QStringList>

#include "ai/chat/AIChatScope.h"
#include "ai/runs/AIWorkflowRecords.h"

struct AIGenerationReviewStore;

// --- the composer

enum class AssistantReturnKey { send, lineBreak };
// Return, keypad Enter: Shift, Alt or Meta break the line; plain or with Ctrl
// (or any other combination) the draft is sent. The keypad flag counts for nothing.
AssistantReturnKey assistantReturnKeyAction(Qt::KeyboardModifiers modifiers);

struct AssistantSendButtonInputs {
    bool requestRunning = false;
    QString blockedMessage; // aiChatSendHint while a request runs
    bool draftBlank = true;
    bool onlineAIEnabled = true;
    bool hasUsableKey = false;
    bool testingConnection = false;
    bool connectionConfirmed = false;
};
struct AssistantSendButtonState {
    QString title;
    bool enabled = false;
    QString helpText;
};
AssistantSendButtonState assistantSendButtonState(const AssistantSendButtonInputs &inputs);

inline const QString kAssistantComposerToolTip = QStringLiteral("Enter 发送；Shift-Enter 换行；Ctrl-Enter 也可发送。");

// --- the conversation

// Only "user" is the writer; every other role is shown as an answer.
bool isAssistantWriterRole(const QString &role);
// The role line of a bubble: "你" for the writer, "本机" for a report of
// the program's own (ChatTopic::isLocalReport), "AI" for an answer.
struct AssistantMessageRole {
    QString label;
    QString symbol;
};
AssistantMessageRole assistantMessageRole(bool writer, bool localReport);
// An answer of more than 900 characters (graphemes of the untrimmed text).
bool isLongAssistantAnswer(const QString &role, const QString &text);
// The text a bubble shows: the whole text, or for a folded long answer the
// length header, the hint (only for an answer that may become a proposal)
// and the 700 (420 past 3000 characters) excerpt. The header of a report of
// the program's own says so ("本机报告，约 N 字。"): no model wrote it.
QString assistantDisplayedText(const QString &role, const QString &text, AIChatScope scope, bool expanded,
                               bool offersReview = true, bool localReport = false);
QString assistantFoldedLongAnswerLabel(AIChatScope scope, bool localReport = false);
// The tag beside the role: the chat scope of an answer, "本机报告" for a
// report of the program's own (its scope is where it was asked, not what it is).
QString assistantMessageTag(AIChatScope scope, bool localReport);
QString assistantProposeButtonTitle(AIChatScope scope);
QString assistantProposeMenuTitle(AIChatScope scope);
inline const QString kAssistantReadOnlyAnswerNote =
    QStringLiteral("这条 AI 回答仍是只读回答；进入提案差异后才会变成待审提案，接受前不改正文。");

// --- the pending proposal card

enum class AssistantPendingReviewClass { memory, outline, chapterCandidate, currentFile, selection };
struct AssistantPendingReviewPresentation {
    AssistantPendingReviewClass reviewClass = AssistantPendingReviewClass::currentFile;
    QString title;
    QString statusSentence;
    QString acceptTitle;
    bool acceptBlocked = false;
    QString acceptHelp;
    QString detailLine;
};
// `targetLine` and `summary` are the review's target and summary lines as the review topic writes them.
AssistantPendingReviewPresentation assistantPendingReview(const AIGenerationReviewStore &review,
                                                          const QString &targetLine, const QString &summary);

// --- the status card

enum class AssistantTint { secondary, accent, red, orange };

struct AssistantStatusInputs {
    QString planTitle;
    QString planSummary;
    AISupervisorPlanStatus planStatus = AISupervisorPlanStatus::idle;
    QString chatInput;
    QString chatStatus;
    QString statusText;
    bool runtimeBusy = false;
    bool reviewPending = false;
    bool reviewIsChapterCandidate = false;
    bool connectionConfirmed = false;
    bool hasUsableKey = false;
    bool conversationEmpty = true;
    QString runtimeStatusLine;
    QString routingHintLine;
    // "标题：说明" of the plan's first blocked contract check; empty when none is.
    QString blockedCheckLine;
    // The director's step line while it is still the assistant's status line.
    QString directorStepLine;
};

// What a send the action contract stopped says on the status card, before
// the check that failed.
inline const QString kAssistantContractBlockedLine =
    QStringLiteral("AI 判定已被契约拦截：请先补齐目标文件、选区或章节绑定");

bool assistantPlanHasDisplayableContent(AISupervisorPlanStatus status, const QString &title, const QString &summary);
bool isAssistantEmptyInputBlock(const AssistantStatusInputs &in);
bool isAssistantWaitingForInput(const AssistantStatusInputs &in);
bool isAssistantControlledFallback(const AssistantStatusInputs &in);
QString assistantStatusTitle(const AssistantStatusInputs &in);
QString assistantStatusSystemImage(const AssistantStatusInputs &in);
AssistantTint assistantStatusTint(const AssistantStatusInputs &in);
QString assistantActivitySummary(const AssistantStatusInputs &in);
QString assistantStatusDetail(const AssistantStatusInputs &in);
// One line: trimmed, a leading "关键证据：", "下一步：", "依据：" removed once
// each in that order, line breaks as " · "; "暂无" when nothing is left.
QString compactStatusDetail(const QString &text);

// The conditions the host decides on, and the flags of its sections.
struct AssistantDetailFlags {
    bool offerContextOverview = false;
    bool hasRuntimeDiagnostics = false;
    bool showConfigurationDiagnostics = false;
    bool chapterWorkActive = false;
    bool showPlan = false;
    bool showChapterFlow = false;
    bool showContext = false;
    bool showRuntime = false;
    bool showConfig = false;
};
enum class AssistantDetailEntry { plan, chapterFlow, context, runtime, connection };
struct AssistantMenuEntry {
    AssistantDetailEntry entry;
    QString title;
    QString systemImage;
};
// The "详情" menu's entries, in order; empty: no menu.
QList<AssistantMenuEntry> assistantDetailsMenuEntries(const AssistantStatusInputs &in, const AssistantDetailFlags &flags);

// --- the run details

struct AssistantRuntimeTitleInputs {
    bool testingConnection = false;
    bool requestRunning = false;
    QString runtimeStatusLine;
    bool needsSafeRecovery = false;
    QString newestEventTitle;
};
QString assistantRuntimeDiagnosticsTitle(const AssistantRuntimeTitleInputs &in);
// A titled value: trimmed, "暂无" when empty.
QString assistantRowValue(const QString &value);
// The last six events, in stored order.
QList<AIInteractionEvent> assistantRecentRunEvents(const QList<AIInteractionEvent> &events);
// "kind · title" of one event.
QString assistantRunEventHeadline(const AIInteractionEvent &event);
