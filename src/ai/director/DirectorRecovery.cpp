/*
 * Turns the newest director run into read-only text for the router and the chat. The store-based
 * functions do the work: the newest run is picked by its updatedAt text, the request is tested for
 * continuation wording, and the recovery block or the one-line status is put together from the
 * small line and label helpers. The overloads taking AppModel at the end pass in the application's
 * store. Nothing is cached, so each call shows the store as it is at that moment.
 */
#include "ai/director/DirectorRecovery.h"

#include <algorithm>
#include <array>

#include "ai/chat/ChatServices.h"
#include "ai/director/DirectorSessionFamily.h"
#include "ai/runs/AIRunsTopic.h"
#include "app/AppModel.h"
#include "app/TextUnits.h"

namespace {

// Entries must be in lower case, because they are searched for in a lower-cased request. The array
// size must match the list: a slot left over would be an empty view, which every string contains,
// so any request would count as a continuation.
constexpr std::array<QStringView, 18> kDirectorContinuationPhrases{
    u"继续",   u"恢复",   u"卡住",    u"卡死", u"上次",     u"上一轮",   u"刚才",       u"接着",   u"推进",
    u"下一步", u"ai总管", u"ai 总管", u"总管", u"director", u"workflow", u"checkpoint", u"检查点", u"流水线"};

constexpr qsizetype kRecoveryCheckpointLines = 10;

} // namespace

// The pointer leads into store.runs, so it holds only while the store lives and its runs are not
// changed.
const AIDirectorRuntimeRun *newestDirectorRun(const AIDirectorRuntimeStore &store)
{
    // The first of the greatest updatedAt is the first of a stable sort.
    const AIDirectorRuntimeRun *newest = nullptr;
    for (const AIDirectorRuntimeRun &run : store.runs) {
        // The times are compared as text, which gives the right order only while all of them share
        // one sortable format. The strict comparison keeps the earlier run on a tie, unlike
        // latestCheckpoint, where the later record wins.
        if (!newest || run.updatedAt > newest->updatedAt)
            newest = &run;
    }
    return newest;
}

bool isDirectorContinuationRequest(const AIDirectorRuntimeStore &store, const QString &request)
{
    const AIDirectorRuntimeRun *run = newestDirectorRun(store);
    // An idle newest run ends the test here; an older run that is still going is not looked at.
    if (!run || run->status == AIDirectorRuntimeStatus::idle)
        return false;
    const QString lowered = request.toLower();
    // A phrase counts anywhere in the request: "AI总管，接着写" is lowered to "ai总管，接着写" and matches.
    return std::any_of(kDirectorContinuationPhrases.cbegin(), kDirectorContinuationPhrases.cend(),
                       [&lowered](QStringView phrase) { return lowered.contains(phrase); });
}

QString directorRecoveryCheckpointLine(const AIDirectorRuntimeCheckpoint &checkpoint)
{
    // A summary of blanks only counts as missing, and the recovery hint takes its place.
    QString line = QStringLiteral("- ") + rawValue(checkpoint.kind) + QStringLiteral("：") +
                   rawValue(checkpoint.status) + QStringLiteral(" · ") +
                   (TextUnits::isBlank(checkpoint.summary) ? checkpoint.recoveryHint : checkpoint.summary);
    if (!TextUnits::isBlank(checkpoint.artifactID))
        line += QStringLiteral(" · 产物 ") + checkpoint.artifactID;
    return line;
}

QString directorCheckpointShortLabel(const AIDirectorRuntimeCheckpoint &checkpoint)
{
    return rawValue(checkpoint.kind) + QStringLiteral(" / ") + rawValue(checkpoint.status);
}

QStringList directorArtifactKindLabels(const QList<AIWorkflowArtifactKind> &kinds)
{
    // An artifact kind's stored value is its label.
    QStringList labels;
    labels.reserve(kinds.size());
    for (const AIWorkflowArtifactKind kind : kinds)
        labels.append(rawValue(kind));
    return labels;
}

// With planned chapters 1 and 2 and target 0 the line is "第1章 / 第2章"; with no plan and target 5 it
// is "未建立 -> 第5章".
std::optional<QString> directorQueueLine(const AIDirectorRuntimeRun &run)
{
    if (run.targetChapterNumber < 1 && run.plannedChapterNumbers.isEmpty())
        return std::nullopt;
    QStringList chapters;
    for (const qint64 chapter : run.plannedChapterNumbers) {
        QString text = QStringLiteral("第%1章").arg(chapter);
        // Completed is tested first, so a chapter found in both lists shows as completed.
        if (run.completedChapterNumbers.contains(chapter))
            text += QStringLiteral("(已完成)");
        else if (run.blockedChapterNumbers.contains(chapter))
            text += QStringLiteral("(阻塞)");
        chapters.append(text);
    }
    QString line = chapters.isEmpty() ? QStringLiteral("未建立") : chapters.join(QStringLiteral(" / "));
    if (run.targetChapterNumber >= 1)
        line += QStringLiteral(" -> 第%1章").arg(run.targetChapterNumber);
    return line;
}

QString directorRuntimeRecoveryContext(const AIDirectorRuntimeStore &store, const QString &request)
{
    if (!isDirectorContinuationRequest(store, request))
        return {};
    // The dereference relies on the check above, which is true only when the store has a run.
    const AIDirectorRuntimeRun &run = *newestDirectorRun(store);
    QStringList recent;
    // Takes the tail by stored position, not by time: 13 checkpoints start at index 3, while 4
    // would give -6, which the clamp turns into 0.
    for (const AIDirectorRuntimeCheckpoint &checkpoint :
         run.checkpoints.mid(std::max<qsizetype>(0, run.checkpoints.size() - kRecoveryCheckpointLines)))
        recent.append(directorRecoveryCheckpointLine(checkpoint));
    const QString artifacts = directorArtifactKindLabels(run.requiredArtifacts).join(QStringLiteral(" / "));
    const std::optional<QString> queue = directorQueueLine(run);
    const QString family = sessionFamilySummaryText(run);

    QString context = QStringLiteral("\n### Director Runtime 恢复上下文（只读）\n- Run：") + run.id;
    context += QStringLiteral("\n- 状态：") + rawValue(run.status);
    context +=
        QStringLiteral("\n- 目标：") + (run.targetFilePath.isEmpty() ? QStringLiteral("未绑定") : run.targetFilePath);
    // The line breaks around the queue and the sessions are added whether or not there is text for
    // them, so a missing part leaves an empty line and the following items still start on their
    // own line.
    context += u'\n';
    if (queue && !queue->isEmpty())
        context += QStringLiteral("- 章节队列：") + *queue;
    context += u'\n';
    if (!family.isEmpty())
        context += QStringLiteral("- Agent Sessions：") + family;
    context += QStringLiteral("\n- 当前检查点：") + rawValue(run.currentCheckpoint);
    context +=
        QStringLiteral("\n- 下一步：") +
        (run.nextSafeAction.isEmpty() ? QStringLiteral("先确认提案差异或重新发起受控动作。") : run.nextSafeAction);
    // The fallback names the same four artifacts that a new run requires by default; it is used
    // when the stored list is empty.
    context += QStringLiteral("\n- 必要产物：") +
               (artifacts.isEmpty() ? QStringLiteral("提案差异 / Chapter Commit / Memory Delta / Storygraph Delta")
                                    : artifacts);
    context += QStringLiteral("\n- 写入边界：") + run.writeBoundary;
    context += QStringLiteral("\n\n#### 最近检查点\n") +
               (recent.isEmpty() ? QStringLiteral("暂无检查点。") : recent.join(u'\n'));
    context +=
        QStringLiteral("\n\n#### 恢复规则\n- 如果状态是“等待审阅”，优先让用户处理提案差异；不要重新生成覆盖同一目标。"
                       "\n- 如果状态是“失败/已取消”，先指出失败点和可重试动作；重试仍必须重新进入受控 handler。"
                       "\n- Storygraph 是只读投影；Memory 和 Storygraph 的变化只能提出 Delta 或待审同步。");
    return context;
}

// Unlike the recovery block this asks for no continuation wording and also reports an idle run.
QString directorRuntimeStatusSummary(const AIDirectorRuntimeStore &store)
{
    const AIDirectorRuntimeRun *run = newestDirectorRun(store);
    if (!run)
        return QStringLiteral("暂无 Director Runtime 记录。");
    // Chosen by updatedAt, so it can differ from the run's currentCheckpoint, which the recovery
    // block shows.
    const AIDirectorRuntimeCheckpoint *latest = run->latestCheckpoint();
    const QString checkpoint = latest ? directorCheckpointShortLabel(*latest) : QStringLiteral("无检查点");
    const std::optional<QString> queue = directorQueueLine(*run);
    const QString position = queue && !queue->isEmpty() ? *queue + QStringLiteral(" · ") + checkpoint : checkpoint;
    return QStringLiteral("Director Runtime：") + rawValue(run->status) + QStringLiteral(" · ") + position +
           QStringLiteral(" · 下一步：") +
           (run->nextSafeAction.isEmpty() ? QStringLiteral("等待 AI 判断") : run->nextSafeAction);
}

// The store argument selects the overload above, so this call does not recurse; the same holds for
// the two functions below.
bool isDirectorContinuationRequest(AppModel &model, const QString &question)
{
    return isDirectorContinuationRequest(model.aiRuns().aiDirectorRuntime(), question);
}

QString directorRuntimeRecoveryContext(AppModel &model, const QString &question)
{
    return directorRuntimeRecoveryContext(model.aiRuns().aiDirectorRuntime(), question);
}

QString directorRuntimeStatusSummaryLine(AppModel &model)
{
    return directorRuntimeStatusSummary(model.aiRuns().aiDirectorRuntime());
}
