#pragma once

// The assistant's lines and conditions read from the application state, and
// the inputs of the presentation functions (AssistantPresentation.h). Main thread.

#include <optional>

#include <QString>

#include "ai/chat/AssistantPresentation.h"

class AppModel;
struct AIWorkflowRun;

AssistantSendButtonInputs assistantSendButtonInputs(AppModel &model, const QString &draft);
AssistantStatusInputs assistantStatusInputs(AppModel &model, bool conversationEmpty);
AssistantRuntimeTitleInputs assistantRuntimeTitleInputs(AppModel &model);

// The empty composer's placeholder: by the editor selection and the open chapter.
QString assistantComposerPlaceholder(AppModel &model);
// What the assistant is doing now, first match: the running request, the
// connection test, online AI off, no key, an unconfirmed connection, the
// chat status, "等待提问".
QString assistantCurrentStateLine(AppModel &model);
// "AI 判定优先 · 预判：<mode word> · <effective scope>".
QString assistantRoutingHintLine(AppModel &model);

// A pending review, a pending Storygraph Delta, a running request or a recent
// run that needs attention.
bool needsAISafeRecovery(AppModel &model);
QString aiSafeRecoveryStatusLine(AppModel &model);
// What the writer can do next; empty when nothing needs recovering.
QString aiSafeRecoveryGuidanceLine(AppModel &model);
std::optional<AIWorkflowRun> latestAssistantWorkflowRun(AppModel &model);

// The command menu's conditions.
bool canToggleConnectionDiagnostics(AppModel &model);
bool hasContextBasisToShow(AppModel &model);
bool isAIReviewPending(AppModel &model);

// Counts the research cards linked to the open chapter and reports them.
void refreshCurrentChapterResearch(AppModel &model);
