#pragma once

// Fakes of the services the proposal review records into: each records its
// calls as short lines ("resolve accepted 生成提案到审阅") a test compares.

#include <memory>

#include <QStringList>

#include "ai/review/AIReviewServices.h"
#include "ai/review/AIReviewTopic.h"

struct FakeReviewServices {
    QStringList calls;
    QList<AISupervisorContractCheck> checks;
    std::optional<MemoryDeltaConfirmationSummary> memorySummary;

    class Workflow final : public AIReviewWorkflowLink
    {
    public:
        explicit Workflow(FakeReviewServices &owner)
            : m_owner(owner)
        {}
        QList<AISupervisorContractCheck> editingSessionChecks(const AIGenerationReviewStore &) override
        {
            return m_owner.checks;
        }
        void registerArtifact(const AIGenerationReviewStore &proposal, const QString &) override
        {
            m_owner.calls.append(QStringLiteral("artifact ") + proposal.sourceAction);
        }
        void recordResolution(const AIGenerationReviewStore &proposal, AIWorkflowArtifactStatus status,
                              const QString &title) override
        {
            m_owner.calls.append(QStringLiteral("resolution ") + rawValue(status) + u' ' + title + u' ' +
                                 proposal.sourceAction);
        }

    private:
        FakeReviewServices &m_owner;
    };

    class Commits final : public AIReviewChapterCommits
    {
    public:
        explicit Commits(FakeReviewServices &owner)
            : m_owner(owner)
        {}
        void resolve(const AIGenerationReviewStore &proposal, bool accepted) override
        {
            m_owner.calls.append(QStringLiteral("commit ") + (accepted ? QStringLiteral("accepted ") : QStringLiteral("rejected ")) +
                                 proposal.sourceAction);
        }
        void restoreToPendingReview(const AIGenerationReviewStore &proposal) override
        {
            m_owner.calls.append(QStringLiteral("commit restored ") + proposal.sourceAction);
        }
        void projectMemory(const QString &source, const QString &handoff, const QString &excerpt) override
        {
            m_owner.calls.append(QStringLiteral("commit memory ") + source + u' ' + handoff + u' ' + excerpt);
        }
        void recordPostAcceptLoop(const AIGenerationReviewStore &) override {}

    private:
        FakeReviewServices &m_owner;
    };

    class Optimizer final : public AIReviewOptimizerFeedback
    {
    public:
        explicit Optimizer(FakeReviewServices &owner)
            : m_owner(owner)
        {}
        void record(const AIGenerationReviewStore &proposal, bool accepted) override
        {
            m_owner.calls.append(QStringLiteral("optimizer ") + (accepted ? QStringLiteral("accepted ") : QStringLiteral("rejected ")) +
                                 proposal.sourceAction);
        }

    private:
        FakeReviewServices &m_owner;
    };

    class Memory final : public MemoryDeltaConfirmation
    {
    public:
        explicit Memory(FakeReviewServices &owner)
            : m_owner(owner)
        {}
        std::optional<MemoryDeltaConfirmationSummary> confirm(const QString &delta, const QString &source,
                                                              const QString &handoff) override
        {
            m_owner.calls.append(QStringLiteral("memory ") + delta + u' ' + source + u' ' + handoff);
            return m_owner.memorySummary;
        }

    private:
        FakeReviewServices &m_owner;
    };

    // Puts the fakes into the model's review; the standard collections and
    // outline preview stay.
    void install(AIReviewTopic &review)
    {
        review.services.workflow = std::make_shared<Workflow>(*this);
        review.services.chapterCommits = std::make_shared<Commits>(*this);
        review.services.optimizer = std::make_shared<Optimizer>(*this);
        review.services.memory = std::make_shared<Memory>(*this);
    }
};
