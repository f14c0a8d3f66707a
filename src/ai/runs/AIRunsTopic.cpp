/*
 * Wires the runtime watchdog and decides what becomes of the assistant's plan when another file or
 * chapter is opened. collapseStaleAIPlan first narrows the chat's read scope to what is open, then
 * tests the current run against that context with the helpers above it. A plan that no longer fits
 * is emptied together with its run, and both status lines say so. While a request runs, only the
 * scope is adjusted.
 */
#include "ai/runs/AIRunsTopic.h"

#include <algorithm>

#include <QStringList>
#include <QTimer>

#include "ai/chat/ChatTopic.h"
#include "ai/review/SelectionHandoff.h"
#include "app/AppModel.h"
#include "app/ChapterText.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChapterNames.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "vault/VaultTopic.h"

// The timer is created and connected here but not started; as a child of the topic it is deleted
// with it.
AIRunsTopic::AIRunsTopic(AppModel &model)
    : Topic(model)
    , m_runtimeWatchdog(new QTimer(this))
{
    connect(m_runtimeWatchdog, &QTimer::timeout, this, &AIRunsTopic::runRuntimeWatchdogRound);
}

// ---------------------------------------------------------------- stale plans

namespace {

// Action names whose plans belong to the book, not to the open file.
bool keepsPlanOnEveryContext(const QString &actionName)
{
    // Built once, on first use; names match exactly, including case.
    static const QStringList names{QStringLiteral("bootstrapNovelFromIdea"), QStringLiteral("previewProjectEngineering"),
                                   QStringLiteral("planProject"),           QStringLiteral("openNovelSettings"),
                                   QStringLiteral("captureSkillFeedback"),  QStringLiteral("updateStorygraph")};
    return names.contains(actionName);
}

// None for an empty path or a file name without a chapter number. The folder plays no part, since
// only the last path component is read.
std::optional<qint64> chapterNumberForURL(const QString &url)
{
    if (url.isEmpty())
        return std::nullopt;
    return ChapterNames::chapterNumberFromFileName(lastPathComponent(url));
}

// The vault-relative paths of what is open: the selected file and, with a
// chapter context, its stored path and its outline, draft and handoff.
QStringList currentContextRelativePaths(const AppModel &model)
{
    // The list may hold a path twice, for example when the selected file is also the draft. That
    // does no harm, because the caller only asks whether it contains a given non-empty path.
    const VaultTopic &vault = model.vault();
    QStringList paths;
    const QString selected = model.editor().selectedURL();
    if (!selected.isEmpty())
        paths.append(vault.vaultRelativePath(selected));
    if (const auto &context = model.chapters().currentChapterContext()) {
        paths.append(context->relativePath);
        for (const QString &url : {context->outlineURL, context->draftURL, context->handoffURL}) {
            if (!url.isEmpty())
                paths.append(vault.vaultRelativePath(url));
        }
    }
    return paths;
}

// Judges the run by its last action, in order: actions that fit everywhere, scopes whose context
// is gone, the chapter number in the instruction, then the artifact paths. The first rule that
// decides wins, so moving one changes the result. A run without actions never matches.
bool aiWorkflowPlanMatchesCurrentContext(const AppModel &model)
{
    const AIWorkflowRun &run = model.aiRuns().aiWorkflowRun();
    if (run.actions.isEmpty())
        return false;
    const AIWorkflowActionRecord &action = run.actions.constLast();
    if (keepsPlanOnEveryContext(action.actionName))
        return true;
    const auto &context = model.chapters().currentChapterContext();
    const QString selected = model.editor().selectedURL();
    // Without a chapter context, a chapter plan can survive only if the selected file is itself
    // one of the run's artifacts; with nothing selected it fails at once.
    if (action.scope == AIChatScope::currentChapter && !context) {
        const QString path = selected.isEmpty() ? QString() : model.vault().vaultRelativePath(selected);
        const bool named = !path.isEmpty() && std::any_of(run.artifacts.cbegin(), run.artifacts.cend(),
                                                          [&path](const AIWorkflowArtifact &artifact) {
                                                              return TextUnits::trimmed(artifact.relativePath) == path;
                                                          });
        if (!named)
            return false;
    }
    if (action.scope == AIChatScope::currentEditor && selected.isEmpty())
        return false;
    if (action.scope == AIChatScope::currentChapter) {
        if (const auto number = ChapterText::chapterNumberFromText(run.instruction); number && *number > 0) {
            // `number` holds a value here, so a file without a chapter number cannot compare
            // equal. If the instruction names chapter 12 and chapter 12 is open, the plan stays
            // whatever its artifacts are.
            if (chapterNumberForURL(selected) == number || (context && context->chapterNumber == number))
                return true;
        }
    }
    QStringList artifactPaths;
    // Blank paths and files under .norvelle/ say nothing about which manuscript file the plan
    // concerns, so they are left out.
    for (const AIWorkflowArtifact &artifact : run.artifacts) {
        const QString path = TextUnits::trimmed(artifact.relativePath);
        if (!path.isEmpty() && !path.startsWith(QStringLiteral(".norvelle/")))
            artifactPaths.append(path);
    }
    if (!artifactPaths.isEmpty()) {
        const QStringList open = currentContextRelativePaths(model);
        // One shared path is enough: a run with an outline and a draft still fits when only the
        // draft is open.
        return std::any_of(artifactPaths.cbegin(), artifactPaths.cend(),
                           [&open](const QString &path) { return open.contains(path); });
    }
    // With no path left to compare, only a plain chat keeps its plan.
    return action.actionName == u"chat";
}

} // namespace

void AIRunsTopic::collapseStaleAIPlan(const QString &url)
{
    AppModel &app = model();
    ChatTopic &chat = app.chat();
    const bool hasContext = app.chapters().currentChapterContext().has_value();
    const bool hasFile = !app.editor().selectedURL().isEmpty();
    // The read scope follows what is open, also while a request runs.
    if (chat.aiChatScope() == AIChatScope::currentChapter && !hasContext)
        chat.aiChatScope = hasFile ? AIChatScope::currentEditor : AIChatScope::none;
    // Falls back to the widest context still open: the chapter, then the file, then none.
    if (chat.aiChatScope() == AIChatScope::currentSelection && !hasEditorSelection(app))
        chat.aiChatScope = hasContext ? AIChatScope::currentChapter
                           : hasFile  ? AIChatScope::currentEditor
                                      : AIChatScope::none;
    // A running request keeps the plan and run it reports into.
    if (isAIRequestRunning())
        return;
    const AISupervisorActionPlan &plan = chat.aiSupervisorPlan();
    if (!plan.isActive() || aiWorkflowPlanMatchesCurrentContext(app))
        return;

    // Copied before the next line empties the plan, since the status text at the end still needs
    // it.
    const QString title = TextUnits::trimmed(plan.title);
    chat.aiSupervisorPlan = AISupervisorActionPlan::empty();
    AIWorkflowRun fresh;
    // The manifest takes the new run's own id and creation time, so both describe the same run.
    fresh.manifest.runID = fresh.id;
    fresh.manifest.generatedAt = fresh.createdAt;
    aiWorkflowRun = fresh; // filed by the next save of any run

    QString target = url.isEmpty() ? QStringLiteral("未打开文件") : app.vault().vaultRelativePath(url);
    // The end is kept because it holds the file name. A path of 42 graphemes stays whole; one of
    // 60 becomes "..." and its last 40.
    if (TextUnits::graphemeCount(target) > 42)
        target = QStringLiteral("...") + TextUnits::graphemeSuffix(target, 40);
    chat.aiChatStatus = QStringLiteral("已切换到 ") + target + QStringLiteral("，旧执行计划已收起");
    aiWorkflowStatus = QStringLiteral("已收起与当前上下文不匹配的 AI Workflow：") +
                       (title.isEmpty() ? QStringLiteral("旧计划") : title);
}
