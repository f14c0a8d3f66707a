#pragma once

// The two questions every Threadboard control asks before it changes what
// the writer cannot easily get back: a rewrite of the whole book's Binder
// Order, and a composer that holds text the writer has not sent.

#include <optional>

#include <QList>
#include <QString>

#include "ai/chat/AIChatScope.h"

class AppModel;
class ChapterMemoryStatusResolver;
enum class ContainerChapterFilter;
struct ContainerCard;

enum class BinderOrderRewriteKind {
    lockToThreadboard,        // the order the board shows
    calibrateByChapterNumber, // volumes, then chapter numbers
};

// Asks before `count` chapters get a new manual order (the old one is
// backed up; no chapter file moves). False, with "已取消锁定顺序" or
// "已取消按章号校准" in the status line, when the writer says 取消.
bool confirmBinderOrderRewrite(AppModel &model, BinderOrderRewriteKind kind, qsizetype count);

// Whether the composer may take `request`: yes when it is blank or holds
// the request already, else the writer is asked "替换" / "取消".
bool mayReplaceComposerWith(AppModel &model, const QString &request);

// The one-sentence request and its instruction put into the assistant's
// composer (prefillAIChat; nothing is sent) once mayReplaceComposerWith
// says yes. False, with composer, scope and instruction as they were, when
// the writer keeps the unsent text.
bool prefillThreadboardRequest(AppModel &model, const QString &request, const QString &instruction,
                               std::optional<AIChatScope> scope = std::nullopt,
                               const std::optional<QString> &status = std::nullopt);

// How many chapters a rewrite of the whole book's order puts in it: the
// numbered chapters of the chapter index and of `cards`, each once.
qsizetype binderOrderRewriteChapterCount(AppModel &model, const QList<ContainerCard> &cards);

// The whole book's order rewritten after confirmBinderOrderRewrite says yes
// (off the main thread; `containerURL` is selected afterwards). Nothing is
// asked while another order change runs, nor when no chapter could enter
// the order (the core's own line says so).
void rewriteBinderOrderAfterAsking(AppModel &model, BinderOrderRewriteKind kind,
                                   const std::optional<QString> &containerURL, const QList<ContainerCard> &cards);

// The boards' two hand-offs to the assistant once mayReplaceComposerWith
// says yes: the worklist of the first filtered cards, and the memory gaps
// among them. With no target the core's line says so and nothing is asked.
void handOffFilteredWorklist(AppModel &model, const QList<ContainerCard> &cards, ContainerChapterFilter filter,
                             const ChapterMemoryStatusResolver &resolver);
void handOffBatchMemory(AppModel &model, const QList<ContainerCard> &cards,
                        const ChapterMemoryStatusResolver &resolver);
