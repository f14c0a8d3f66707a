#pragma once

#include <optional>

#include <QString>

#include "chapters/ChapterRecords.h"

class AppModel;
class TaskCenterTopic;

// The chapter workflow's steps: open or prepare the current chapter's
// outline, draft and handoff, confirm the chapter as finalized, prepare the
// next chapter, generate a chapter's draft candidate. Each prepares files and
// texts; none writes chapter text. Only a fill request for an outline and
// the draft generation ask a model, and only for a proposal pending review.

// Opens (creating when missing) the outline of the chapter `request` names,
// else of the current chapter; without a request (the chapter control) it
// hands the fill request to the assistant. `generate` absent: whether the
// request asks to fill the outline.
void openChapterOutline(AppModel &model, const QString &request, std::optional<bool> generate);
// The chapter's draft or handoff record, made when missing, in the editor;
// whether it is open there.
bool openChapterDraft(AppModel &model);
bool openChapterHandoff(AppModel &model);
// Confirms the open chapter as finalized, then prepares the memory step.
// Stops with the finalization's own status when nothing was confirmed (false).
bool finalizeChapter(AppModel &model);
// Creates the next chapter's three files, opens its draft and prepares its
// next step's prompt; false when no next chapter was made and opened.
bool prepareNextChapter(AppModel &model);


// The chapter chain from the outline to a pending draft candidate, for
// chapter `number`, else the one `request` names ("写第12章"), else the next
// one it asks for ("下一章"), else the current one. A thin outline becomes an
// outline completion proposal; an executable one gets its draft (created from
// the template when missing) opened and handed to the proposal generation.
void generateChapterDraft(AppModel &model, std::optional<qint64> number, const QString &request);

// The "下一步：…" line for the chapter the assistant works on: the first of
// eight cases (a candidate file open with or without an official draft, no
// outline, a thin outline, no real draft, no handoff, a finalized handoff, a
// template handoff).
QString chapterNextStepHint(AppModel &model);

// Starts the outline completion for `files`; on a refusal its reason goes to
// the status and assistant lines and false comes back.
bool startChapterOutlineProposal(AppModel &model, const ChapterWorkflowFiles &files, const QString &instruction);
// Reports the started completion as the current action's outcome, waiting for
// review with a pending proposal (outline `outlineURL`); the completion marks
// the proposal skipped should it fail or stop.
void recordChapterOutlineProposalOutcome(AppModel &model, const QString &handler, const QString &title,
                                         const QString &detail, const QString &artifactSummary,
                                         const QString &outlineURL);

// The task retry of the outline completion ("generateChapterOutline"): the
// task's outline opened and filled again.
void registerChapterWorkflowRetryHandlers(AppModel &model, TaskCenterTopic &center);
