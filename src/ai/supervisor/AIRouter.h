#pragma once

// The AI router: one short model call (purpose router, foreground, no task)
// for a request the local rules could not settle. Its fixed prompt, the
// input it reads (the request, the window's state, the local clues and the
// local pre-judgment), the tolerant reading of its JSON answer into a
// verdict, and the task around the call. Main thread.

#include <optional>

#include <QString>

#include "ai/supervisor/RouteActions.h"

class AppModel;

// The router's instructions, built once.
const QString &routerSystemPrompt();

// The window's state as the router input shows it.
struct RouterInputScene {
    QString openFile;       // vault-relative; empty: none open
    QString chapter;        // the current chapter's label; empty: none bound
    QString selection;      // the selection's one-line label; empty: none
    qsizetype chosenItems = 0;
    QString nextStepHint;
    QString contextClues;   // the automatic context clues (at most 5)
    QString smartQueueHint;
    QString directorContext; // empty unless the request continues the director
};
RouterInputScene routerInputScene(AppModel &model, const QString &request, const AISupervisorRouteDecision &local);
QString aiRouterInputText(const RouterInputScene &scene, const QString &request,
                          const AISupervisorRouteDecision &local);
QString aiRouterInputText(AppModel &model, const QString &request, const AISupervisorRouteDecision &local);

// The mode or scope word of an answer (trimmed, lower-cased, looked up in
// the accepted words); none for no text or any other word.
std::optional<AISupervisorMode> parseRouterMode(const std::optional<QString> &text);
std::optional<AIChatScope> parseRouterScope(const std::optional<QString> &text);
// The longest reason a verdict keeps, in characters.
inline constexpr qsizetype kRouterReasonLength = 2000;
// The answer read as a verdict: an unreadable answer (no object in its JSON
// span) is the fallback unchanged; otherwise each usable field replaces the
// fallback's (a confidence clamped to [0, 1], a reason cut at
// kRouterReasonLength characters) and the source is "AI 判定".
AISupervisorRouteDecision parseAIRouterVerdict(const QString &answer, const AISupervisorRouteDecision &fallback);

// What the router must find unchanged when it answers: the request, the
// open file, the selection and the current chapter.
struct RouterSceneSnapshot {
    QString request;
    QString selectedURL;
    bool hasSelection = false;
    QString selectionHash;
    int selectionLocation = 0;
    QString chapterPath;
    friend bool operator==(const RouterSceneSnapshot &, const RouterSceneSnapshot &) = default;
};
RouterSceneSnapshot routerSceneSnapshot(AppModel &model);

// The router task for the trimmed request and the local verdict: the
// connection check, then the call; it ends by applying a verdict (the
// router's, or the local one after a failure), by recording a cancellation
// or a configuration need, or, when the writer changed the input, the file,
// the selection or the chapter meanwhile, by dropping the stale verdict.
// It touches only its own run, request and foreground registration.
void runAIRouter(AppModel &model, const QString &request, const AISupervisorRouteDecision &local);
// A failed router call: the local verdict with the provider's message as its reason, applied.
AISupervisorRouteDecision aiRouterFallbackVerdict(const QString &message, const AISupervisorRouteDecision &local);
