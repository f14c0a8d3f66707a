/*
 * Words the composer's read and write lines from the chosen scope. Both are worked out anew on
 * each call from the state of the chat, editor, chapter and vault topics, and nothing is stored or
 * published here.
 */
#include "ai/ChatTopic.h"

#include "ai/ContextPack.h"
#include "app/AppModel.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "skills/SkillsTopic.h"
#include "vault/VaultTopic.h"

ChatTopic::ChatTopic(AppModel &model)
    : Topic(model)
    , m_contextPackSources(std::make_unique<ContextPack::Sources>())
{}

// Defined here because the header only forward declares ContextPack::Sources, and the unique_ptr
// needs the full type to delete it.
ChatTopic::~ChatTopic() = default;

// ---------------------------------------------------------------- not built yet
// The scope lines follow the chosen scope only; the effective scope (live
// selection, picked files, the request's chapter) comes with the chat.
QString ChatTopic::aiChatReadScopeLine() const
{
    const AppModel &app = model();
    switch (aiChatScope()) {
    case AIChatScope::none:
        return QStringLiteral("读取：只聊天，不读正文");
    case AIChatScope::currentSelection:
        return QStringLiteral("读取：当前选区未就绪");
    case AIChatScope::currentEditor:
        return app.editor().selectedURL().isEmpty()
                   ? QStringLiteral("读取：当前编辑区未打开")
                   : QStringLiteral("读取：当前编辑区 + 自动上下文 · ") +
                         app.vault().vaultRelativePath(app.editor().selectedURL());
    case AIChatScope::currentChapter:
        // Without a bound chapter the condition is false and control drops to the unbound line
        // below, still inside this case.
        if (const auto &context = app.chapters().currentChapterContext())
            return QStringLiteral("读取：当前章三件套 + 自动上下文 · ") + context->chapterDisplayLabel();
        return QStringLiteral("读取：当前章未绑定");
    case AIChatScope::projectSettings:
        return QStringLiteral("读取：主纲 / 设定 / 当前章摘要 + 自动上下文");
    case AIChatScope::selectedItems:
        // Three picked files give "手动授权 3 项"; an empty list gets its own wording instead of a
        // zero.
        return aiChatSelectedURLs().isEmpty() ? QStringLiteral("读取：手动上下文未选择")
                                              : QStringLiteral("读取：手动授权 %1 项").arg(aiChatSelectedURLs().size());
    }
    // Reached only by a value outside the scopes listed above.
    return QString();
}

QString ChatTopic::aiChatWriteScopeLine() const
{
    if (aiChatScope() == AIChatScope::currentSelection)
        return QStringLiteral("写入：无选区目标，只能放入提示词");
    return QStringLiteral("写入：只读回答，不改正文、设定、Memory 或章节顺序");
}
