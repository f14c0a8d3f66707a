#pragma once

// What the assistant's takeover panel shows, computed from plain inputs:
// which of its elements are present, how many messages it renders, the
// signature that pulls its output to the end, the column it centres its
// content in, the selection chip's texts and the scope repaired when the
// panel comes on screen. Nothing here reads the application state; the
// panel gathers the inputs.

#include <optional>

#include <QList>
#include <QString>

#include "ai/chat/AIChatScope.h"
#include "ai/runs/AIWorkflowRecords.h"
#include "app/SessionRecords.h"

// The panel's five detail flags.
struct AssistantSectionFlags {
    bool plan = false;
    bool chapterFlow = false;
    bool context = false;
    bool runtime = false;
    bool config = false;
};

struct AssistantTakeoverInputs {
    bool hasVisibleMessages = false;
    QString chatInput;
    AISupervisorPlanStatus planStatus = AISupervisorPlanStatus::idle;
    bool planDisplayable = false;
    // isAssistantEmptyInputBlock of the plan and the status lines.
    bool emptyInputBlock = false;
    bool chapterWorkActive = false;
    bool runtimeBusy = false;
    bool reviewPending = false;
    // The review's editing session is a chapter draft candidate (pending or not).
    bool reviewIsChapterDraftSession = false;
    bool hasPendingSettingExtractions = false;
    bool novelSettingsRelevant = false;
    bool manuscriptDeliveryIntent = false;
    bool testingConnection = false;
    bool requestRunning = false;
    bool hasConnectionTestResult = false; // trimmed, not empty
    bool hasProviderReport = false;
    bool hasRecentEvents = false;
    bool needsSafeRecovery = false;
    bool hasLatestWorkflowRun = false;
};

bool isAssistantIdleAfterEmptySend(const AssistantTakeoverInputs &in, const AssistantSectionFlags &flags);
bool shouldShowAssistantStatusCard(const AssistantTakeoverInputs &in, const AssistantSectionFlags &flags);
bool shouldOfferAssistantContextOverview(const AssistantTakeoverInputs &in);
// The overview is present only while it is both asked for and offered.
bool shouldShowAssistantContextOverview(const AssistantTakeoverInputs &in, const AssistantSectionFlags &flags);
bool hasAssistantRuntimeDiagnostics(const AssistantTakeoverInputs &in);
bool shouldShowAssistantConfigurationDiagnostics(const AssistantTakeoverInputs &in);
// The flag alone never shows an empty plan.
bool shouldShowAssistantPlanDetails(const AssistantTakeoverInputs &in, const AssistantSectionFlags &flags);
bool shouldShowChapterDraftCandidateFlow(const AssistantTakeoverInputs &in, const AssistantSectionFlags &flags);
// Some element of the output besides its two anchors is present.
bool hasAssistantOutput(const AssistantTakeoverInputs &in, const AssistantSectionFlags &flags);

// The output renders the last ten messages, oldest first.
inline constexpr qsizetype kAssistantVisibleMessages = 10;
QList<AIChatMessage> visibleCopilotMessages(const QList<AIChatMessage> &messages);

// Points of free space under the last element, so it scrolls clear of the composer dock.
int assistantOutputBottomClearance(bool selectionAttached);
// The idle card rests this far above the bottom edge.
int assistantIdleBottomPadding(bool selectionAttached);

// Changes whenever new output should pull the view to its end: the last
// message's id, role, scope and length, and whether the plan has content and
// a review is pending. The length counts UTF-16 units: it only has to change
// when the text grows, and stays cheap for a long answer.
QString assistantOutputScrollSignature(const AIChatMessage *lastVisible, bool planDisplayable, bool reviewPending);

inline constexpr int kAssistantSurfaceMaxWidth = 720;
inline constexpr int kAssistantSurfaceHorizontalInset = 10;
// A content column inside `availableWidth`: at most 720 wide, centred, at
// least the inset on each side.
struct AssistantColumnSpan {
    int x = 0;
    int width = 0;
    friend bool operator==(const AssistantColumnSpan &, const AssistantColumnSpan &) = default;
};
AssistantColumnSpan assistantCenteredColumn(int availableWidth);

// --- the selection chip

// The path, or "..." and its last 40 characters when it has more than 42.
QString assistantSelectionTitle(const QString &filePath);
// "选区 · L12-L18 · 240 字"
QString assistantSelectionDetail(const QString &lineRangeLabel, qsizetype characters);
QString assistantSelectionHelp(const QString &filePath, const QString &lineRangeLabel);
QString assistantSelectionAccessibleName(const QString &filePath, const QString &lineRangeLabel, qsizetype characters);

// --- coming on screen

// The scope the chat should read instead of one that has nothing to read:
// picked files without any picked, or the selection without one, become the
// current chapter when there is one. None: the scope stays.
std::optional<AIChatScope> assistantScopeRepairedOnAppear(AIChatScope scope, bool hasPickedFiles, bool hasSelection,
                                                         bool hasCurrentChapter);
