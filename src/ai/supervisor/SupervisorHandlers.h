#pragma once

// The handlers of the twenty route actions. A handler is thin: it adjusts
// the assistant state the next step needs (scope, status lines) and hands
// over to the operation of the subsystem that owns the work, which reports
// its products through the proposal diff, the task center or the workflow
// records. No handler writes manuscript text, memory or Storygraph facts.
// Also here: the two next-step prompts and the chapter state gate. Main
// thread.

#include <memory>
#include <optional>

#include <QString>

#include "ai/chat/AIChatScope.h"
#include "ai/supervisor/RouteActions.h"

class AppModel;

// The operations the handlers hand over to, one each. ChatTopic holds the
// program's own (standardSupervisorOperations) unless a test puts in a
// recording double.
class SupervisorOperations
{
public:
    virtual ~SupervisorOperations() = default;

    // The assistant chat turn with the composer's input.
    virtual void sendChat() = 0;
    // The composer prefilled with a visible request and its supplemental instruction.
    virtual void prefillChat(const QString &prompt, const QString &instruction, AIChatScope scope) = 0;
    // The director's multi-chapter range entry.
    virtual void enterChapterRange(const QString &request) = 0;
    virtual void bootstrapNovelFromIdea(const QString &idea) = 0;
    virtual void rewriteSelection() = 0;
    // The current-file proposal; none: no instruction.
    virtual void proposeCurrentFile(const std::optional<QString> &instruction) = 0;
    virtual void generateChapterDraft(std::optional<qint64> chapter, const QString &request) = 0;
    virtual void openChapterOutline(const QString &request, bool fill) = 0;
    virtual void openChapterDraft() = 0;
    virtual void openChapterHandoff() = 0;
    virtual void finalizeChapter() = 0;
    virtual void requestChapterMemoryDelta() = 0;
    virtual void prepareNextChapter() = 0;
    virtual void refreshChapterResearch() = 0;
    virtual void captureSkillPreference(const QString &preference, const QString &second) = 0;
    virtual void previewMainOutlineEngineering() = 0;
    virtual void proposeStorygraphDelta(const QString &source, bool showStorygraph) = 0;
    virtual void inspectManuscriptReadiness() = 0;
    virtual void runManuscriptExportCommand() = 0;
};

std::shared_ptr<SupervisorOperations> standardSupervisorOperations(AppModel &model);

// The handler of the verdict's action, through the model's operations.
void runSupervisorActionHandler(AppModel &model, const AISupervisorRouteDecision &verdict);

// The handlers of superviseChapter and planProject: a chat on the current
// chapter (else the project) and a chat on what to write next; an empty
// input is prefilled with their visible request and prompt first.
void askChapterNextStep(AppModel &model);
void askWhatToWriteNext(AppModel &model);

// The supplemental instruction of "本章下一步": the chapter's next-step hint,
// the director's status and the output rules.
QString chapterSupervisionPrompt(AppModel &model);
// The supplemental instruction of "下一步写什么": the smart-queue hint for
// the composer's text and the output rules.
QString projectPlanningPrompt(AppModel &model);

// Why the request's chapter may not get a new body candidate now, first
// answer wins: a pending body candidate of that chapter, an accepted
// candidate whose handoff, memory or Storygraph projection is still open,
// or a real body already on disk. None without a chapter target, for an
// explicit redraft ("重新生成正文候选") or a continuation at the end. Never
// fails: an unreadable body counts as empty, a missing anchor skips its step.
std::optional<QString> chapterStateGateMessage(AppModel &model, const QString &request);
