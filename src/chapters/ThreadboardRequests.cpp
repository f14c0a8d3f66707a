/*
 * Puts a question to the writer before a Threadboard control rewrites the Binder Order or replaces
 * unsent chat text, and passes the work to ChaptersTopic once the answer allows it. Each function
 * first checks whether there is anything to do. If there is not, it skips the question and still
 * calls ChaptersTopic, which reports the empty case. The request texts checked here have to equal
 * those that ChaptersTopic prefills later.
 */
#include "chapters/ThreadboardRequests.h"

#include <QSet>

#include "ai/chat/ChatTopic.h"
#include "ai/review/SelectionHandoff.h"
#include "app/AppModel.h"
#include "app/Json.h"
#include "app/ShellTopic.h"
#include "app/TextUnits.h"
#include "chapters/BoardRecords.h"
#include "chapters/ChapterRecords.h"
#include "chapters/ChaptersTopic.h"
#include "intelligence/VaultSearchSources.h"
#include "platform/UserPrompt.h"

bool confirmBinderOrderRewrite(AppModel &model, BinderOrderRewriteKind kind, qsizetype count)
{
    const bool lock = kind == BinderOrderRewriteKind::lockToThreadboard;
    const QString title = lock ? QStringLiteral("按当前 Threadboard 顺序锁定 Binder Order？")
                               : QStringLiteral("按卷和章号重建 Binder Order？");
    const QString message =
        (lock ? QStringLiteral("将按当前顺序锁定 %1 章；") : QStringLiteral("将按章号重排 %1 章；")).arg(count) +
        QStringLiteral("旧顺序会备份，不移动或重命名正文文件。");
    const QString confirm = lock ? QStringLiteral("锁定") : QStringLiteral("重建");
    // Esc or a closed alert writes nothing.
    const int answer = model.userPrompt().alert(
        UserPrompt::Alert{title, message, {confirm, QStringLiteral("取消")}, UserPrompt::AlertStyle::Warning, 1});
    // The answer is the index of the button, and 0 is the confirming one. Any other answer counts
    // as a cancel.
    if (answer == 0)
        return true;
    model.shell().statusText = lock ? QStringLiteral("已取消锁定顺序") : QStringLiteral("已取消按章号校准");
    return false;
}

bool mayReplaceComposerWith(AppModel &model, const QString &request)
{
    return mayReplaceComposerInput(model, request,
                                   QStringLiteral("AI 输入框里有未发送的内容，要替换为 Threadboard 请求吗？"));
}

bool prefillThreadboardRequest(AppModel &model, const QString &request, const QString &instruction,
                               std::optional<AIChatScope> scope, const std::optional<QString> &status)
{
    if (!mayReplaceComposerWith(model, request))
        return false;
    prefillAIChat(model, request, instruction, scope, status);
    return true;
}

qsizetype binderOrderRewriteChapterCount(AppModel &model, const QList<ContainerCard> &cards)
{
    // A set of trimmed paths, so a chapter found in both the index and the cards counts once: 3
    // from the index and 2 cards, one of them shared, give 4.
    QSet<QString> chapters;
    for (const ChapterIndexEntry &entry : model.chapters().chapterIndex()) {
        QString path = TextUnits::trimmed(entry.relativePath);
        // A candidate draft is its chapter's, never an entry of the order.
        if (entry.number > 0 && !path.isEmpty() && !VaultSearchSources::isCandidateDraftPath(path))
            chapters.insert(std::move(path));
    }
    // Trimmed like the index paths above; otherwise a stray space would count the same chapter
    // twice.
    for (const ContainerCard &card : ChaptersTopic::binderEligibleCards(cards))
        chapters.insert(TextUnits::trimmed(card.relativePath));
    return chapters.size();
}

void rewriteBinderOrderAfterAsking(AppModel &model, BinderOrderRewriteKind kind,
                                   const std::optional<QString> &containerURL, const QList<ContainerCard> &cards)
{
    ChaptersTopic &chapters = model.chapters();
    // Checked before anything is counted or asked, so the writer is not asked to confirm a change
    // that could not start.
    if (chapters.binderOrderWriteRunning())
        return;
    const bool lock = kind == BinderOrderRewriteKind::lockToThreadboard;
    const qsizetype count = binderOrderRewriteChapterCount(model, cards);
    // Nothing to order: the core says so without a question first.
    if (count > 0 && !confirmBinderOrderRewrite(model, kind, count))
        return;
    if (lock)
        chapters.startLockBinderOrderToThreadboard(containerURL, cards);
    else
        chapters.startCalibrateBinderOrderByChapterNumber(containerURL, cards);
}

void handOffFilteredWorklist(AppModel &model, const QList<ContainerCard> &cards, ContainerChapterFilter filter,
                             const ChapterMemoryStatusResolver &resolver)
{
    // Must be the same sentence that prepareFilteredWorklistPrompt prefills. The composer may be
    // replaced without a question when it already holds the request, and a different wording here
    // would make a repeated hand-off ask again.
    if (!cards.isEmpty() &&
        !mayReplaceComposerWith(model, QStringLiteral("整理《") + rawValue(filter) + QStringLiteral("》章节清单")))
        return;
    model.chapters().prepareFilteredWorklistPrompt(cards, filter, &resolver);
}

void handOffBatchMemory(AppModel &model, const QList<ContainerCard> &cards, const ChapterMemoryStatusResolver &resolver)
{
    // The same selection that prepareBatchMemoryPrompt makes before its cut to 24, with the same
    // resolver, so the question is asked exactly when there will be a target.
    if (!model.chapters().containerCardsNeedingMemoryWork(cards, resolver).isEmpty() &&
        !mayReplaceComposerWith(model, QStringLiteral("整理 Memory 缺口")))
        return;
    model.chapters().prepareBatchMemoryPrompt(cards, &resolver);
}
