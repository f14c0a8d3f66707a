/*
 * Turns plain inputs into what the assistant panel shows: the send button, folded long answers,
 * the pending-review card, the status card and the details menu. Most functions are ordered chains
 * of tests where the first match wins, so moving a test changes which state is reported. The
 * status functions share one AssistantStatusInputs and a few predicates, above all the
 * waiting-for-input test that title, symbol, tint and detail ask first. Several predicates search
 * for phrases in status texts, which ties them to the wording of those texts.
 */
#include "ai/chat/AssistantPresentation.h"

#include <QTextBoundaryFinder>

#include "ai/review/AIReviewRecords.h"
#include "ai/review/AIReviewTopic.h"
#include "ai/review/ReviewPanelPresentation.h"
#include "ai/review/WriteStatePresentation.h"
#include "app/Json.h"
#include "app/TextUnits.h"

namespace {

bool isSelection(AIChatScope scope)
{
    return scope == AIChatScope::currentSelection;
}

bool isBlank(const QString &text)
{
    return TextUnits::isBlank(text);
}

// The first `count` graphemes, walking no further than they reach.
QString leadingGraphemes(const QString &text, qsizetype count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    // toNextBoundary gives -1 past the end, and `end` then stays at the last boundary. For "ab"
    // and a count of 5 the boundaries are 1 and 2, so the whole text is returned. Cutting at a
    // boundary keeps surrogate pairs and combined characters whole.
    for (qsizetype i = 0; i < count; ++i) {
        const qsizetype next = finder.toNextBoundary();
        if (next == -1)
            break;
        end = next;
    }
    return text.left(end);
}

// Empty parts are kept, so an empty part and "x" give " x". Callers therefore search or trim the
// result, or pass parts that are already filled.
QString joinedBlank(std::initializer_list<QString> parts)
{
    QStringList list(parts);
    return list.join(u' ');
}

} // namespace

AssistantReturnKey assistantReturnKeyAction(Qt::KeyboardModifiers modifiers)
{
    // Control is not in the mask, so Ctrl+Return sends. On macOS Qt reports Command as
    // ControlModifier and the Control key as MetaModifier by default, so there Command+Return
    // sends and Control+Return breaks the line.
    if (modifiers & (Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier))
        return AssistantReturnKey::lineBreak;
    return AssistantReturnKey::send;
}

// The button is disabled in two cases, a running request and a blank draft. When AI is off or has
// no key it stays enabled, because the click then leads to the settings. The blank test comes
// before those, so an empty draft is told to type first even when AI is off.
AssistantSendButtonState assistantSendButtonState(const AssistantSendButtonInputs &in)
{
    if (in.requestRunning)
        return {QStringLiteral("等待任务"), false, in.blockedMessage};
    if (in.draftBlank)
        return {QStringLiteral("发送"), false, QStringLiteral("输入内容后发送")};
    if (!in.onlineAIEnabled)
        return {QStringLiteral("启用 AI"), true,
                QStringLiteral("在线 AI 已关闭；点击后会打开 AI 服务设置，本地写作不受影响。")};
    if (!in.hasUsableKey)
        return {QStringLiteral("配置 AI"), true, QStringLiteral("AI 未配置；点击后会打开 AI 服务设置，输入会保留。")};
    const QString confirmedHelp = QStringLiteral("发送给右侧 AI；写入类动作仍进入提案差异。");
    const QString unconfirmedHelp =
        QStringLiteral("AI 连接未确认；点击后先测试当前配置，成功后自动发送这条输入。");
    const QString help = in.connectionConfirmed ? confirmedHelp : unconfirmedHelp;
    // A running test decides the title even if the connection was confirmed earlier; the help text
    // still follows the confirmed flag.
    if (in.testingConnection)
        return {QStringLiteral("测试中"), true, help};
    if (in.connectionConfirmed)
        return {QStringLiteral("发送"), true, help};
    return {QStringLiteral("测试并发送"), true, help};
}

// Exact and case-sensitive. The folding functions below treat any other role string as an answer.
bool isAssistantWriterRole(const QString &role)
{
    return role == u"user";
}

bool isLongAssistantAnswer(const QString &role, const QString &text)
{
    // Cheap first: a text of at most 900 UTF-16 units has at most 900 graphemes.
    if (isAssistantWriterRole(role) || text.size() <= 900)
        return false;
    // The size test alone would be too strict: 885 plain characters and 10 emoji of two units each
    // make 905 units but only 895 graphemes, which is not long.
    return TextUnits::graphemeCount(text) > 900;
}

QString assistantDisplayedText(const QString &role, const QString &text, AIChatScope scope, bool expanded,
                               bool offersReview, bool localReport)
{
    // The writer's own messages are not folded, and a short text returns before any graphemes are
    // counted.
    if (expanded || isAssistantWriterRole(role) || text.size() <= 900)
        return text;
    // Counted once: a 60,000-character answer is folded as it arrives.
    const qsizetype length = TextUnits::graphemeCount(text);
    if (length <= 900)
        return text;
    // The longer the answer, the shorter the excerpt: 2000 graphemes show the first 700, 5000 show
    // the first 420. The excerpt is trimmed after the cut, so it may come out a little shorter.
    const qsizetype excerptLength = length <= 3000 ? 700 : 420;
    const QString excerpt = TextUnits::trimmed(leadingGraphemes(text, excerptLength));
    const QString trimmed = TextUnits::trimmed(text);
    // The number shown leaves out white space at the ends. An answer of 950 graphemes with 10
    // trailing spaces is announced as 940. If trimming removed nothing, the earlier count is
    // reused rather than walking the text again.
    const qsizetype count = trimmed.size() == text.size() ? length : TextUnits::graphemeCount(trimmed);
    // The hint about turning the text into a proposal is left out for local reports and where no
    // review is offered.
    const QString hint = !offersReview || localReport ? QString()
                         : isSelection(scope)          ? QStringLiteral("可转为待审选区，在提案差异里处理。")
                                                       : QStringLiteral("可转为待审正文，在提案差异里处理。");
    const QString head = localReport ? QStringLiteral("本机报告，约 ") : QStringLiteral("已生成长文本，约 ");
    return head + QString::number(count) + QStringLiteral(" 字。") + hint + QStringLiteral("\n\n") + excerpt +
           QStringLiteral("\n\n...");
}

AssistantMessageRole assistantMessageRole(bool writer, bool localReport)
{
    // The writer test comes first, so the local report flag matters only for messages that are not
    // the writer's.
    if (writer)
        return {QStringLiteral("你"), QStringLiteral("person.crop.circle")};
    if (localReport)
        return {QStringLiteral("本机"), QStringLiteral("checklist")};
    return {QStringLiteral("AI"), QStringLiteral("sparkles")};
}

QString assistantFoldedLongAnswerLabel(AIChatScope scope, bool localReport)
{
    if (localReport)
        return QStringLiteral("本机报告已折叠");
    return isSelection(scope) ? QStringLiteral("长选区输出已折叠") : QStringLiteral("长正文输出已折叠");
}

QString assistantMessageTag(AIChatScope scope, bool localReport)
{
    return localReport ? QStringLiteral("本机报告") : rawValue(scope);
}

QString assistantProposeButtonTitle(AIChatScope scope)
{
    return isSelection(scope) ? QStringLiteral("转为待审选区") : QStringLiteral("转为待审正文");
}

QString assistantProposeMenuTitle(AIChatScope scope)
{
    // Built on the button title so that menu and button name the same target: a selection scope
    // gives "转为待审选区提案".
    return assistantProposeButtonTitle(scope) + QStringLiteral("提案");
}

// Sorts the pending review into one class by the first test that matches, then derives title,
// sentence, accept button and detail line. Being a current-file review takes both signs, no
// selection target and a target kind other than the selection; either sign of a selection makes it
// a selection review.
AssistantPendingReviewPresentation assistantPendingReview(const AIGenerationReviewStore &review,
                                                          const QString &targetLine, const QString &summary)
{
    using C = AssistantPendingReviewClass;
    AssistantPendingReviewPresentation p;
    const bool chapterCandidate = isChapterDraftCandidateReview(review);
    // The kinds as the write state names them (pendingReviewKindLabel): an
    // outline completion is no chapter text.
    if (isMemoryDeltaReview(review))
        p.reviewClass = C::memory;
    else if (isChapterOutlineReview(review))
        p.reviewClass = C::outline;
    else if (chapterCandidate)
        p.reviewClass = C::chapterCandidate;
    else if (!review.selectionTarget && review.targetKind != AIEditingTargetKind::currentSelection)
        p.reviewClass = C::currentFile;
    else
        p.reviewClass = C::selection;

    // Each class sets both title and sentence. A new class needs its own case here, or both stay
    // empty and the detail line starts with a blank.
    switch (p.reviewClass) {
    case C::memory:
        p.title = QStringLiteral("Memory Delta 等待确认");
        p.statusSentence = QStringLiteral("记忆候选已生成，确认前不会写入本书记忆。");
        break;
    case C::outline:
        p.title = QStringLiteral("章节细纲等待确认");
        p.statusSentence = QStringLiteral("章节细纲补全已生成，细纲还没有被改动。");
        break;
    case C::chapterCandidate:
        p.title = QStringLiteral("正文候选已生成");
        p.statusSentence = QStringLiteral("章节正文候选已生成，当前正文还没有被改动。");
        break;
    case C::currentFile:
        p.title = QStringLiteral("正文提案等待确认");
        p.statusSentence = QStringLiteral("正文提案已生成，当前文件还没有被改动。");
        break;
    case C::selection:
        p.title = QStringLiteral("选区提案等待确认");
        p.statusSentence = QStringLiteral("选区修改候选已生成，原选区还没有被替换。");
        break;
    }
    if (p.reviewClass == C::memory)
        p.acceptTitle = QStringLiteral("接受写入记忆");
    else if (chapterCandidate)
        p.acceptTitle = QStringLiteral("接受写入正文");
    else
        p.acceptTitle = QStringLiteral("接受写入");

    // Every issue that blocks the acceptance counts, the local hard checks included.
    const QList<ChapterCandidateGateIssue> issues =
        chapterCandidate && review.chapterGateReport ? review.chapterGateReport->acceptanceGateIssues()
                                                     : QList<ChapterCandidateGateIssue>{};
    p.acceptBlocked = !issues.isEmpty();
    if (p.acceptBlocked) {
        QStringList named;
        // The help names at most two issues, joined by "；". With three, the third is not named but
        // still counts towards the block, which depends on the list being non-empty.
        for (qsizetype i = 0; i < issues.size() && i < 2; ++i)
            named.append(issues.at(i).category + QStringLiteral("：") + issues.at(i).detail);
        p.acceptHelp = QStringLiteral("章节候选尚未通过验收，不能写入正文。") + named.join(u'；');
    } else {
        p.acceptHelp = QStringLiteral("把当前选中的候选写入锁定目标；应用前会校验目标和基线。");
    }

    QString target = TextUnits::trimmed(targetLine);
    if (target.isEmpty())
        target = QStringLiteral("目标已锁定。");
    QString summaryText = TextUnits::trimmed(summary);
    if (summaryText.isEmpty())
        summaryText = QStringLiteral("接受前不改正文。");
    // The fallbacks above make sure that target and summary are filled, so the three parts join
    // with single spaces.
    p.detailLine = joinedBlank({p.statusSentence, target, summaryText});
    return p;
}

// An idle plan counts as having nothing to show even if a title is still set. The details menu,
// the routing hint and the empty-conversation hint rely on this one answer.
bool assistantPlanHasDisplayableContent(AISupervisorPlanStatus status, const QString &title, const QString &summary)
{
    if (status == AISupervisorPlanStatus::idle)
        return false;
    return !isBlank(title) || !isBlank(summary);
}

bool isAssistantEmptyInputBlock(const AssistantStatusInputs &in)
{
    // With all four texts blank the block counts as caused by empty input. Otherwise one of the
    // phrases must occur somewhere in the joined text.
    const QString joined = TextUnits::trimmed(joinedBlank({in.planTitle, in.planSummary, in.chatStatus, in.statusText}));
    if (joined.isEmpty())
        return true;
    for (const QStringView phrase : {u"空输入", u"先输入", u"输入你要问", u"输入内容后发送"}) {
        if (joined.contains(phrase))
            return true;
    }
    return false;
}

// Recognises a block that came merely from sending nothing, so the card can say "就绪" rather than
// "受阻". Typed text, a busy runtime or a pending review ends this state at once.
bool isAssistantWaitingForInput(const AssistantStatusInputs &in)
{
    return isBlank(in.chatInput) && !in.runtimeBusy && !in.reviewPending &&
           in.planStatus == AISupervisorPlanStatus::blocked && isAssistantEmptyInputBlock(in);
}

// A subset of the blocked status, recognised by its wording. Callers must ask it before their
// plain blocked test, or these plans would show as failures. Unlike the empty-input test it leaves
// statusText out of the search.
bool isAssistantControlledFallback(const AssistantStatusInputs &in)
{
    if (in.planStatus != AISupervisorPlanStatus::blocked)
        return false;
    const QString joined = joinedBlank({in.planTitle, in.planSummary, in.chatStatus});
    return joined.contains(u"本地兜底") || joined.contains(u"受控章节 handler");
}

// A busy runtime outranks a pending review, and both outrank the plan's own status. With a request
// running and a review pending the title is "运行中".
QString assistantStatusTitle(const AssistantStatusInputs &in)
{
    if (isAssistantWaitingForInput(in))
        return QStringLiteral("就绪");
    if (in.runtimeBusy)
        return QStringLiteral("运行中");
    if (in.reviewPending)
        return QStringLiteral("待审");
    if (isAssistantControlledFallback(in))
        return QStringLiteral("受控");
    if (in.planStatus == AISupervisorPlanStatus::blocked)
        return QStringLiteral("受阻");
    if (in.planStatus == AISupervisorPlanStatus::needsConfiguration)
        return QStringLiteral("待配置");
    return QStringLiteral("就绪");
}

QString assistantStatusSystemImage(const AssistantStatusInputs &in)
{
    if (isAssistantWaitingForInput(in))
        return QStringLiteral("bubble.left.and.bubble.right");
    // The connection is tested ahead of review and activity, so the key symbol stays for as long
    // as the connection is unconfirmed, except while waiting for input.
    if (!in.connectionConfirmed || in.planStatus == AISupervisorPlanStatus::needsConfiguration)
        return QStringLiteral("key");
    if (in.reviewPending)
        return QStringLiteral("square.split.2x1");
    if (in.runtimeBusy || in.planStatus == AISupervisorPlanStatus::dispatched)
        return QStringLiteral("sparkles");
    if (isAssistantControlledFallback(in))
        return QStringLiteral("checkmark.shield");
    if (in.planStatus == AISupervisorPlanStatus::blocked)
        return QStringLiteral("exclamationmark.triangle");
    return QStringLiteral("bubble.left.and.bubble.right");
}

AssistantTint assistantStatusTint(const AssistantStatusInputs &in)
{
    if (isAssistantWaitingForInput(in))
        return AssistantTint::secondary;
    if (isAssistantControlledFallback(in))
        return AssistantTint::accent;
    // Red for a blocked plan outranks the orange of a pending review, whereas the title puts the
    // review first.
    if (in.planStatus == AISupervisorPlanStatus::blocked)
        return AssistantTint::red;
    if (in.reviewPending)
        return AssistantTint::orange;
    if (in.runtimeBusy || in.planStatus == AISupervisorPlanStatus::dispatched)
        return AssistantTint::accent;
    return AssistantTint::secondary;
}

// Picks one line, the most urgent first: runtime, review, failed check, director step, routing
// hint, plan. The fields it returns are filled by assistantStatusInputs under matching conditions,
// so a change to a test here needs the same change there.
QString assistantActivitySummary(const AssistantStatusInputs &in)
{
    if (in.runtimeBusy)
        return in.runtimeStatusLine;
    if (in.reviewPending)
        return in.reviewIsChapterCandidate ? QStringLiteral("正文候选已生成；可预览差异、接受写入或拒绝。")
                                           : QStringLiteral("有待审提案；可预览差异、接受写入或拒绝。");
    // A plan its contract stopped says so and names the failing check, not
    // the reason the router gave for the action.
    if (in.planStatus == AISupervisorPlanStatus::blocked && !isBlank(in.blockedCheckLine))
        return kAssistantContractBlockedLine + QStringLiteral(" · ") + in.blockedCheckLine;
    if (!isBlank(in.directorStepLine))
        return in.directorStepLine;
    if (!assistantPlanHasDisplayableContent(in.planStatus, in.planTitle, in.planSummary))
        return in.routingHintLine;
    const QString summary = TextUnits::trimmed(in.planSummary);
    if (!summary.isEmpty())
        return summary;
    // Reached only when the plan has something to show and its summary is blank, so the title
    // can't be blank here.
    return in.planTitle;
}

QString assistantStatusDetail(const AssistantStatusInputs &in)
{
    const QString hint = QStringLiteral("把问题、修改或推进目标直接写进下方输入框。");
    if (isAssistantWaitingForInput(in))
        return hint;
    // The activity is shown only with a confirmed connection and a plan that needs no
    // configuration. Otherwise the text is about the connection and depends on whether a key is
    // usable.
    if (in.connectionConfirmed && in.planStatus != AISupervisorPlanStatus::needsConfiguration) {
        // A new conversation without a plan gets the typing hint in place of the activity line,
        // even if a review is pending.
        if (in.conversationEmpty && !assistantPlanHasDisplayableContent(in.planStatus, in.planTitle, in.planSummary))
            return hint;
        return compactStatusDetail(assistantActivitySummary(in));
    }
    return in.hasUsableKey ? QStringLiteral("发送前会先测试连接；正文编辑、章节和导出不受影响。")
                           : QStringLiteral("需要模型时再配置 AI；正文编辑、章节和导出可继续。");
}

QString compactStatusDetail(const QString &text)
{
    QString line = TextUnits::trimmed(text);
    // Each prefix is tried once, in this order. "关键证据：下一步：写第二章" loses both and becomes "写第二章",
    // while "下一步：关键证据：……" keeps the second one, whose turn has already passed.
    for (const QStringView prefix : {u"关键证据：", u"下一步：", u"依据："}) {
        if (line.startsWith(prefix))
            line = TextUnits::trimmed(QStringView(line).mid(prefix.size()));
    }
    QStringList lines = TextUnits::splitAtLineBreaks(line);
    // Keeps a text of several lines on one: "A" and "B" on separate lines become "A · B".
    line = lines.join(QStringLiteral(" · "));
    return line.isEmpty() ? QStringLiteral("暂无") : line;
}

QList<AssistantMenuEntry> assistantDetailsMenuEntries(const AssistantStatusInputs &in, const AssistantDetailFlags &f)
{
    QList<AssistantMenuEntry> entries;
    // The verb tells what a click will do: with showPlan false the entry reads "查看运行计划", with it
    // true "收起运行计划".
    const auto add = [&entries](AssistantDetailEntry entry, bool shown, const QString &name, const QString &symbol) {
        entries.append({entry, (shown ? QStringLiteral("收起") : QStringLiteral("查看")) + name, symbol});
    };
    if (assistantPlanHasDisplayableContent(in.planStatus, in.planTitle, in.planSummary))
        add(AssistantDetailEntry::plan, f.showPlan, QStringLiteral("运行计划"), QStringLiteral("slider.horizontal.3"));
    if (f.chapterWorkActive)
        add(AssistantDetailEntry::chapterFlow, f.showChapterFlow, QStringLiteral("章节链路"), QStringLiteral("checklist"));
    if (f.offerContextOverview)
        add(AssistantDetailEntry::context, f.showContext, QStringLiteral("当前依据"), QStringLiteral("checkmark.shield"));
    if (f.hasRuntimeDiagnostics)
        add(AssistantDetailEntry::runtime, f.showRuntime, QStringLiteral("运行详情"), QStringLiteral("terminal"));
    if (f.showConfigurationDiagnostics)
        add(AssistantDetailEntry::connection, f.showConfig, QStringLiteral("连接诊断"), QStringLiteral("stethoscope"));
    return entries;
}

QString assistantRuntimeDiagnosticsTitle(const AssistantRuntimeTitleInputs &in)
{
    const QString prefix = QStringLiteral("运行详情 · ");
    // A connection test outranks a running request, and both outrank the recovery notice. The
    // newest event's title is used only when none of these apply, and without one the heading
    // drops its " · " separator.
    if (in.testingConnection)
        return prefix + QStringLiteral("正在确认连接");
    if (in.requestRunning)
        return prefix + in.runtimeStatusLine;
    if (in.needsSafeRecovery)
        return prefix + QStringLiteral("安全恢复");
    if (!isBlank(in.newestEventTitle))
        return prefix + in.newestEventTitle;
    return QStringLiteral("运行详情");
}

// Trims like compactStatusDetail but keeps line breaks and prefixes, so a row can show several
// lines.
QString assistantRowValue(const QString &value)
{
    const QString trimmed = TextUnits::trimmed(value);
    return trimmed.isEmpty() ? QStringLiteral("暂无") : trimmed;
}

QList<AIInteractionEvent> assistantRecentRunEvents(const QList<AIInteractionEvent> &events)
{
    // Keeps the last six in their original order. With 9 events it starts at index 3; with 4 the
    // difference is -2 and is raised to 0, so all four are kept.
    return events.mid(qMax<qsizetype>(0, events.size() - 6));
}

QString assistantRunEventHeadline(const AIInteractionEvent &event)
{
    return rawValue(event.kind) + QStringLiteral(" · ") + event.title;
}
