/*
 * Decides which elements the takeover panel shows, then builds its scroll signature, geometry and
 * selection texts. The visibility tests build on each other: the idle test suppresses the status
 * card, and the test for output combines the card with messages, plan, chapter flow, context
 * overview and the runtime flag. No state is kept between calls, so the answers agree with each
 * other only when the caller passes the same inputs and flags to each.
 */
#include "ai/chat/AssistantTakeoverPresentation.h"

#include "app/TextUnits.h"

namespace {

constexpr int kBottomClearance = 168;
constexpr int kBottomClearanceWithSelection = 226;
// The idle card stands a little above the dock's top edge.
constexpr int kIdleCardLift = 12;
// The tail plus the three dots makes 43, so a path of 43 keeps its length and longer ones shrink
// to it.
constexpr qsizetype kSelectionTitleLimit = 42;
constexpr qsizetype kSelectionTitleTail = 40;

QString word(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

bool isAssistantIdleAfterEmptySend(const AssistantTakeoverInputs &in, const AssistantSectionFlags &flags)
{
    // Typing a non-blank draft, starting work, a pending review or opening the config section each
    // ends this state, even while the plan is still blocked.
    return TextUnits::isBlank(in.chatInput) && !in.runtimeBusy && !in.reviewPending && !flags.config &&
           in.planStatus == AISupervisorPlanStatus::blocked && in.emptyInputBlock;
}

bool shouldShowAssistantStatusCard(const AssistantTakeoverInputs &in, const AssistantSectionFlags &flags)
{
    // Must come first: the idle test ignores planDisplayable and chapterWorkActive, so either
    // could otherwise bring the card back.
    if (isAssistantIdleAfterEmptySend(in, flags))
        return false;
    if (in.planDisplayable || in.chapterWorkActive || in.runtimeBusy || in.reviewPending)
        return true;
    return flags.config;
}

bool shouldOfferAssistantContextOverview(const AssistantTakeoverInputs &in)
{
    return in.chapterWorkActive || in.reviewPending || in.hasPendingSettingExtractions || in.novelSettingsRelevant ||
           in.manuscriptDeliveryIntent;
}

bool shouldShowAssistantContextOverview(const AssistantTakeoverInputs &in, const AssistantSectionFlags &flags)
{
    return flags.context && shouldOfferAssistantContextOverview(in);
}

bool hasAssistantRuntimeDiagnostics(const AssistantTakeoverInputs &in)
{
    return in.testingConnection || in.requestRunning || in.hasConnectionTestResult || in.hasProviderReport ||
           in.hasRecentEvents || in.needsSafeRecovery || in.hasLatestWorkflowRun;
}

bool shouldShowAssistantConfigurationDiagnostics(const AssistantTakeoverInputs &in)
{
    // Both conditions also count in hasAssistantRuntimeDiagnostics, so that one holds whenever
    // this one does.
    return in.hasConnectionTestResult || in.hasProviderReport;
}

bool shouldShowAssistantPlanDetails(const AssistantTakeoverInputs &in, const AssistantSectionFlags &flags)
{
    return in.planDisplayable && flags.plan;
}

bool shouldShowChapterDraftCandidateFlow(const AssistantTakeoverInputs &in, const AssistantSectionFlags &flags)
{
    if (!in.chapterWorkActive)
        return false;
    // A chapter draft session opens the flow without its flag, but only while chapter work is
    // active.
    return flags.chapterFlow || in.reviewIsChapterDraftSession;
}

bool hasAssistantOutput(const AssistantTakeoverInputs &in, const AssistantSectionFlags &flags)
{
    // The config flag counts here through the status card; the runtime flag counts directly.
    return in.hasVisibleMessages || shouldShowAssistantStatusCard(in, flags) || flags.runtime ||
           shouldShowAssistantPlanDetails(in, flags) || shouldShowChapterDraftCandidateFlow(in, flags) ||
           shouldShowAssistantContextOverview(in, flags);
}

QList<AIChatMessage> visibleCopilotMessages(const QList<AIChatMessage> &messages)
{
    if (messages.size() <= kAssistantVisibleMessages)
        return messages;
    // The size check above keeps this start from going negative. With 13 messages it is 3, leaving
    // indexes 3 to 12.
    return messages.sliced(messages.size() - kAssistantVisibleMessages);
}

int assistantOutputBottomClearance(bool selectionAttached)
{
    return selectionAttached ? kBottomClearanceWithSelection : kBottomClearance;
}

int assistantIdleBottomPadding(bool selectionAttached)
{
    // Gives 180 without a selection and 238 with one.
    return assistantOutputBottomClearance(selectionAttached) + kIdleCardLift;
}

QString assistantOutputScrollSignature(const AIChatMessage *lastVisible, bool planDisplayable, bool reviewPending)
{
    // The pointer may be null; plan and review changes still alter the signature then, as in
    // "empty|false|true".
    if (!lastVisible)
        return QStringLiteral("empty|") + word(planDisplayable) + u'|' + word(reviewPending);
    return lastVisible->id + u'|' + lastVisible->role + u'|' + rawValue(lastVisible->scope) + u'|' +
           QString::number(lastVisible->text.size()) + u'|' + word(planDisplayable) + u'|' + word(reviewPending);
}

AssistantColumnSpan assistantCenteredColumn(int availableWidth)
{
    // For 1000 available, inner is 980, width 720 and x 10 + 260 / 2 = 140. For 300, width is 280
    // and x 10. Below 20 the width is 0, not negative.
    const int inner = qMax(0, availableWidth - 2 * kAssistantSurfaceHorizontalInset);
    const int width = qMin(kAssistantSurfaceMaxWidth, inner);
    return {kAssistantSurfaceHorizontalInset + (inner - width) / 2, width};
}

QString assistantSelectionTitle(const QString &filePath)
{
    if (TextUnits::graphemeCount(filePath) <= kSelectionTitleLimit)
        return filePath;
    // Keeps the end of the path, where the file name stands, and cuts by graphemes so no visible
    // character is split.
    return QStringLiteral("...") + TextUnits::graphemeSuffix(filePath, kSelectionTitleTail);
}

QString assistantSelectionDetail(const QString &lineRangeLabel, qsizetype characters)
{
    return QStringLiteral("选区 · ") + lineRangeLabel + QStringLiteral(" · ") + QString::number(characters) +
           QStringLiteral(" 字");
}

QString assistantSelectionHelp(const QString &filePath, const QString &lineRangeLabel)
{
    return QStringLiteral("AI 当前选区上下文：") + filePath + u':' + lineRangeLabel +
           QStringLiteral("。直接在输入框输入要求；写入仍需提案差异确认。");
}

QString assistantSelectionAccessibleName(const QString &filePath, const QString &lineRangeLabel, qsizetype characters)
{
    return QStringLiteral("AI 当前选区 ") + filePath + u':' + lineRangeLabel + QStringLiteral("，") +
           QString::number(characters) + QStringLiteral(" 字");
}

std::optional<AIChatScope> assistantScopeRepairedOnAppear(AIChatScope scope, bool hasPickedFiles, bool hasSelection,
                                                         bool hasCurrentChapter)
{
    // Without a chapter there is nothing to fall back to, so even an empty scope stays.
    if (!hasCurrentChapter)
        return std::nullopt;
    if (scope == AIChatScope::selectedItems && !hasPickedFiles)
        return AIChatScope::currentChapter;
    if (scope == AIChatScope::currentSelection && !hasSelection)
        return AIChatScope::currentChapter;
    return std::nullopt;
}
