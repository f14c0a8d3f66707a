#pragma once

// The local keyword rules of the supervisor: what a request most likely
// wants, judged without a model. Every rule is a plain substring test of
// fixed, ordered phrase lists on the request text (ASCII phrases in lower
// case, tested against the lower-cased text), plus the few facts of the
// window that a rule needs (RoutingFacts). Pure; any thread.

#include <optional>

#include <QString>
#include <QStringView>

#include "ai/chat/AIChatScope.h"
#include "ai/runs/AIWorkflowRecords.h"
#include "ai/supervisor/RouteActions.h"

struct EditorSelectionSnapshot;

// A request as the rules read it, made once per request: trimmed of white
// space and line breaks and put into NFC; its lower-cased form; the chapter
// number it names, if any.
struct SupervisorText {
    QString trimmed;
    QString lowered;
    std::optional<qint64> namedChapter;

    static SupervisorText of(const QString &input);
};

// What the rules read of the window besides the text.
struct RoutingFacts {
    bool hasCurrentChapter = false;
    bool hasOpenFile = false;
    bool hasEditorSelection = false;
    bool hasChosenFiles = false; // documents chosen for chat
    AIChatScope publishedScope = AIChatScope::currentChapter;
    // The folder or volume selected in the chapter boards is a manuscript
    // root folder or lies below one.
    bool selectedContainerInManuscriptRoot = false;
};

// The phrase lists that the inference of mode and scope reads; the rules'
// own lists stay inside RoutingKeywordRules.cpp.
enum class RoutingPhrases {
    askOnly,           // the 62 phrases that forbid writing or ask only
    editWords,         // 16
    planWords,         // 10
    chapterWorkWords,  // 11
    thisChapterWords,  // 4: "本章", "当前章", "这一章", "当前这章"
    chosenItemsWords,  // 6
    chapterScopeWords, // 7
    selectionWords,    // 7
    textDetailWords,   // 25
    widerSubjectWords, // 26
    actionWords,       // 24
};
// Whether the lower-cased text contains a phrase of the list (scanned in order).
bool mentionsRoutingPhrase(RoutingPhrases list, QStringView lowered);
// The number of phrases of every list together (for the benchmark's report).
int routingPhraseCount();

// ---- rule tests

bool isManuscriptExportRequest(const SupervisorText &text, const RoutingFacts &facts);
bool isManuscriptReadinessQuestion(const SupervisorText &text);
bool isSkillFeedbackRequest(const SupervisorText &text);
bool isStoryIdeaRequest(const SupervisorText &text);
bool isProjectEngineeringRequest(const SupervisorText &text);
bool isExplicitChapterRedraftRequest(const SupervisorText &text);
// A request for a candidate that must wait for review ("接受前不要 … 正文候选"),
// whose negative wording is no ask-only request.
bool isReviewedCandidateRequest(const SupervisorText &text, const RoutingFacts &facts);
bool isStorygraphUpdateRequest(const SupervisorText &text);
bool isChapterWorkflowRequest(const SupervisorText &text, const RoutingFacts &facts);
bool isChapterOutlineRequest(const SupervisorText &text, const RoutingFacts &facts);
// A request to continue the open text at its end rather than to redo the chapter.
bool isAppendContinuationRequest(const SupervisorText &text, const RoutingFacts &facts);
// The ask-only table hit, unless the request is a reviewed-candidate request.
bool forbidsWriting(const SupervisorText &text, const RoutingFacts &facts);
// The whole text is a greeting word, or it holds a connection-check phrase.
bool isGreetingOrConnectionCheck(const SupervisorText &text);
// A chapter-queue question about this chapter ("本章", "当前章", "这一章",
// "当前这章") is no question about the queue.
bool mentionsChapterQueueExclusion(QStringView lowered);

// The chapter action a chapter request names; superviseChapter when it names none.
AISupervisorRouteAction classifyChapterRouteAction(const SupervisorText &text, const RoutingFacts &facts);

// Whether a chapter body is still empty or a template: under 121 non-blank
// characters, or under 601 with a template marker.
bool isPlaceholderChapterBody(const QString &body);

// "01_正文卷/第3章.md:L3-L5 · 120 字": the one-line label of a selection.
QString selectionRouterLabel(const EditorSelectionSnapshot &selection);

// `scope` when its material is there; otherwise the inferred scope for
// `mode` (selection, chosen files), none (no open file) or the project
// settings (no chapter target).
AIChatScope availableChatScope(AIChatScope scope, AISupervisorMode mode, const SupervisorText &text,
                               const RoutingFacts &facts);
