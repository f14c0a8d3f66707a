#pragma once

// The two questions every Threadboard control asks before it changes what
// the writer cannot easily get back: a rewrite of the whole book's Binder
// Order, and a composer that holds text the writer has not sent.

#include <optional>

#include <QString>

#include "ai/chat/AIChatScope.h"

class AppModel;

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
