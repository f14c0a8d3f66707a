#pragma once

#include <QPointer>

#include "ai/AIReviewRecords.h"
#include "app/Published.h"

class AIModelRun;
class TaskCenterTopic;
enum class PromptKind;

// Pending AI proposals, their review and the comparison sheet.
class AIReviewTopic final : public Topic
{
    Q_OBJECT

public:
    explicit AIReviewTopic(AppModel &model);
    Q_DISABLE_COPY_MOVE(AIReviewTopic)

    // Makes the texts the pending review of the open file. Nothing is written
    // until the writer accepts. (The selection, variants and gate report of
    // AI runs come with the proposal subsystem; a snapshot restore has none.)
    void prepareAIGenerationReview(const QString &title, const QString &baseText, const QString &proposedText,
                                   const QString &baseHash, const QString &targetRelativePath);

    // --- the prompt box (src/ai/PromptBoxCommands.cpp)

    // The instruction text of a template: the rule pack's template for the
    // kind, filled for the current chapter, else the built-in text.
    QString promptTemplateText(PromptKind kind) const;
    // Puts the kind's text into the prompt box ("已生成指令").
    void loadPromptTemplate(PromptKind kind);
    // Puts the context pack into the prompt box ("已生成指令").
    void loadContextPackIntoPrompt();
    // Puts the prompt box, untrimmed, on the clipboard; a blank one does nothing.
    void copyPromptText();
    // Lets the model rewrite the prompt box from its text and the current
    // context; the answer replaces the box, the manuscript is not touched.
    void generateToPromptBox();
    // Generates from the prompt box a proposal for the open file, which ends
    // as the pending review of that file; the manuscript is not written.
    void generateProposalFromPrompt();
    // Registers the retry of the two prompt-box generations with the task
    // center: a retry re-enters the command as it is now, with nothing prepared.
    void registerRetryHandlers(TaskCenterTopic &center);

    NV_PUBLISHED(AIGenerationReviewStore, aiReview);
    NV_PUBLISHED(AIGenerationReviewStore, lastRejectedAIReview);
    NV_PUBLISHED(AIGenerationReviewStore, lastAppliedAIReview);
    NV_PUBLISHED(QString, aiReviewStatus, QStringLiteral("暂无待审阅 AI 结果"));
    NV_PUBLISHED(bool, showingAIReviewQuickSheet);
    NV_PUBLISHED(QString, comparisonUserText);
    NV_PUBLISHED(QString, comparisonResult);
    NV_PUBLISHED(QString, comparisonStatus, QStringLiteral("等待人工版本"));
    NV_PUBLISHED(bool, isComparisonSheetPresented);
    NV_PUBLISHED(QString, comparisonTargetPath);
    NV_PUBLISHED(QString, comparisonTargetStatus, QStringLiteral("未选择章节"));

    // Plain working state: the runs of the two prompt-box generations.
    QPointer<AIModelRun> promptBoxRun{};
    QPointer<AIModelRun> proposalRun{};
};
