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
// The supervisor's lines of the composer (the connection hint, the
// pre-judgment label) are in src/ai/supervisor/SupervisorLocalChecks.h.

// A pending review, a pending Storygraph Delta, a running request or a recent
// run that needs attention.
bool needsAISafeRecovery(AppModel &model);
QString aiSafeRecoveryStatusLine(AppModel &model);
// The recovery notice's detail: what is held back and what the writer can do
// next; empty when nothing needs recovering.
QString aiSafeRecoveryGuidanceLine(AppModel &model);
std::optional<AIWorkflowRun> latestAssistantWorkflowRun(AppModel &model);

// The command menu's conditions.
bool canToggleConnectionDiagnostics(AppModel &model);
bool hasContextBasisToShow(AppModel &model);
bool isAIReviewPending(AppModel &model);
