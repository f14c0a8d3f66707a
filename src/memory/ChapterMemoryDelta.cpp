#include "memory/ChapterMemoryDelta.h"

#include <QFileInfo>

#include "ai/provider/AIProviderTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/runtime/AIModelRuntimeRecords.h"
#include "app/AppModel.h"
#include "app/Clock.h"
#include "app/ShellTopic.h"
#include "app/TextFile.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "memory/ChapterHandoff.h"
#include "memory/FinalizationEvidence.h"
#include "skills/SkillsTopic.h"

QString currentChapterTargetURL(const AppModel &model)
{
    if (const auto &context = model.chapters().currentChapterContext()) {
        if (!context->draftURL.isEmpty() && QFileInfo::exists(context->draftURL))
            return context->draftURL;
        return context->currentURL;
    }
    return model.editor().selectedURL();
}

void requestChapterMemoryDelta(AppModel &model)
{
    ShellTopic &shell = model.shell();
    AIProviderTopic &provider = model.aiProvider();
    // The template goes to the prompt box first, so a refusal leaves it there too.
    shell.promptText = model.skills().memoryDeltaSkillPrompt();
    // Without a chapter there is nothing to wait for: that refusal comes first.
    const QString body = currentChapterTargetURL(model);
    if (body.isEmpty()) {
        provider.aiStatus = QStringLiteral("没有打开章节");
        shell.statusText = QStringLiteral("请先打开一个章节");
        return;
    }
    const QString blocked = model.aiRuns().aiRequestBlockReason(AIModelRuntimePurpose::memoryDelta, Clock::now());
    if (!blocked.isEmpty()) {
        provider.aiStatus = blocked;
        shell.statusText = blocked;
        return;
    }
    const QString handoff = chapterHandoffFileURL(body, model.chapters().currentChapterContext());
    bool finalized = false;
    if (QFileInfo::exists(handoff)) {
        const Result<QString> text = TextFile::readUtf8(handoff);
        finalized = text && isManualFinalizationEvidence(*text);
    }
    if (!finalized) {
        provider.aiStatus = QStringLiteral("请先确认定稿");
        shell.statusText = QStringLiteral("未定稿，不能抽取本书记忆");
        shell.promptText =
            QStringLiteral("请先点“确认定稿”。\n\nNorvelle 不会从草稿直接写入本书记忆。正确顺序是：\n1. "
                           "正文完成后确认定稿。\n2. 生成定稿交接记录和 episode。\n3. 再抽取本章记忆，确认后写入 "
                           "Story Bible / engrams.yaml。");
        return;
    }
    if (provider.refuseIfAIUnavailable(QStringLiteral("AI 抽取本书记忆"), {}))
        return;
    provider.aiStatus = QStringLiteral("AI 抽取本书记忆尚未接入：没有发出请求");
    shell.statusText = QStringLiteral("AI 抽取本书记忆尚未接入，本书记忆未改动");
}
