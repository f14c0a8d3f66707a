#pragma once

// What the supervisor decides before, and after, asking a model: the mode
// and scope a request implies, whether it has a chapter target, the local
// verdict (the pre-judgment), whether that verdict may skip the router, the
// seven safety layers every verdict passes, and the small lines and commands
// around the composer. The tests over a request are pure (a SupervisorText
// and RoutingFacts); the AppModel overloads read the window's state. Main
// thread for those.

#include <functional>
#include <optional>

#include <QString>

#include "ai/supervisor/RouteActions.h"
#include "ai/supervisor/RoutingKeywordRules.h"

class AppModel;

// ---- over a request and the facts of the window

AISupervisorMode inferSupervisorMode(const SupervisorText &text, const RoutingFacts &facts);
// The scope for `mode` (none: the inferred mode).
AIChatScope inferSupervisorScope(const SupervisorText &text, const RoutingFacts &facts,
                                 std::optional<AISupervisorMode> mode = std::nullopt);
// A bound chapter, a chapter named in the request, or a selected container
// inside a manuscript root.
bool isChapterTargetAvailable(const SupervisorText &text, const RoutingFacts &facts);
bool mentionsEditorSelection(const SupervisorText &text, const RoutingFacts &facts);
bool mentionsWiderSubject(const SupervisorText &text, const RoutingFacts &facts);
bool hasActionableWording(const SupervisorText &text, const RoutingFacts &facts);
// A verdict that is acted on without the router: a chapter action of the
// chapter agent on the current chapter, or a readiness check or an export
// at a confidence of at least 0.7.
bool isDecisiveLocalVerdict(const AISupervisorRouteDecision &verdict);
// A plain question: a local chat verdict in mode ask, not decisive, without
// wording that asks for an action. It goes to the chat at once.
bool isFastPathQuestion(const SupervisorText &text, const AISupervisorRouteDecision &verdict,
                        const RoutingFacts &facts);
// The local verdict of a request (source "本地兜底"): the first of twelve
// rules that fires.
AISupervisorRouteDecision localRoutePreJudgment(const SupervisorText &text, const RoutingFacts &facts);
// The verdict after the seven safety layers, in order: the strong chapter rule,
// negated writes, the next-step question, the append continuation, the
// chapter state gate (`chapterStateGate` returns its message, if any), a
// missing selection, and a router verdict for a finalization, the next
// chapter or a preference that the local rules do not read in the text (a
// read-only chat then). Each layer that fires appends to the reason (and mostly
// to the source); only the first may change the confidence.
using ChapterStateGate = std::function<std::optional<QString>(const QString &lowered)>;
AISupervisorRouteDecision applyRouteOverrides(const AISupervisorRouteDecision &verdict, const SupervisorText &text,
                                              const RoutingFacts &facts, const ChapterStateGate &chapterStateGate);
// "问", "改", "落实", "规划".
QString supervisorModeLabel(AISupervisorMode mode);

// ---- over the window's state

RoutingFacts routingFacts(AppModel &model);
// Whether the file or folder lies in a manuscript root folder (the cached roots).
bool isInsideManuscriptRoot(AppModel &model, const QString &url);
// The chapter target of the composer's input.
bool isChapterTargetAvailable(AppModel &model);
AISupervisorMode inferSupervisorMode(AppModel &model);
AIChatScope inferSupervisorScope(AppModel &model, std::optional<AISupervisorMode> mode = std::nullopt);
// The local verdict of a request text in the window's state.
AISupervisorRouteDecision localRoutePreJudgment(AppModel &model, const QString &request);

// "AI 判定优先 · 预判：<mode> · <scope>" of the composer's input.
QString supervisorPreJudgmentLabel(AppModel &model);
// What the assistant is doing now, first match: the running request, the
// connection test, online AI off, no key, an unconfirmed connection, the
// chat status, "等待提问".
QString assistantConnectionHint(AppModel &model);

// The selection's question from an editor: without a selection it says so;
// a rewrite becomes a selection proposal; a question is sent as a chat turn
// on the selection, an empty one prefills the chat with "看这段".
void askAboutEditorSelection(AppModel &model, const QString &question, bool rewrite);

// The commands the editor's chapter bar passes; any code above the last is a send.
enum class EditorAssistantCommand : int {
    send = 0,
    chapterAgent = 1,
    chooseContextFiles = 2,
    rewriteSelection = 3,
    proposeCurrentFile = 4,
    showReview = 5,
    generateChapterDraft = 6,
    finalizeChapter = 7,
    extractChapterMemory = 8,
    openChapterOutline = 9,
    openChapterDraft = 10,
    openChapterHandoff = 11,
    deAIRewrite = 12,
    prepareNextChapter = 13,
    chapterNextStep = 14,
    showTakeover = 15,
    openChapterResearch = 16,
    openNovelSettings = 17,
    proposeStorygraphDelta = 18,
};
void runEditorAssistantCommand(AppModel &model, EditorAssistantCommand command);

