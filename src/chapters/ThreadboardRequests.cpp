#include "chapters/ThreadboardRequests.h"

#include "ai/chat/ChatTopic.h"
#include "ai/review/SelectionHandoff.h"
#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "app/TextUnits.h"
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
    if (answer == 0)
        return true;
    model.shell().statusText = lock ? QStringLiteral("已取消锁定顺序") : QStringLiteral("已取消按章号校准");
    return false;
}

bool mayReplaceComposerWith(AppModel &model, const QString &request)
{
    const QString held = model.chat().aiChatInput();
    if (TextUnits::isBlank(held) || TextUnits::trimmed(held) == TextUnits::trimmed(request))
        return true;
    const int answer = model.userPrompt().alert(
        UserPrompt::Alert{QStringLiteral("AI 输入框里有未发送的内容，要替换为 Threadboard 请求吗？"),
                          QString(),
                          {QStringLiteral("替换"), QStringLiteral("取消")},
                          UserPrompt::AlertStyle::Warning,
                          1});
    return answer == 0;
}

bool prefillThreadboardRequest(AppModel &model, const QString &request, const QString &instruction,
                               std::optional<AIChatScope> scope, const std::optional<QString> &status)
{
    if (!mayReplaceComposerWith(model, request))
        return false;
    prefillAIChat(model, request, instruction, scope, status);
    return true;
}
