#pragma once

// The chapter candidate gate: a chapter-draft request is locked into a
// contract, and its candidate passes the local hard checks, one AI
// validation, at most one targeted repair and a second validation before it
// may become a proposal. Main thread; the model calls run through the
// client of the generation request with that request's cancellation token,
// strictly one after another.

#include <QObject>
#include <QString>

#include "ai/gateway/CancellationToken.h"
#include "ai/gateway/ModelClient.h"
#include "ai/review/AIReviewRecords.h"
#include "ai/review/ChapterCandidateContract.h"
#include "prompts/PromptHistoryRecords.h"

class AppModel;
class ModelCall;

// ---- The contract (main thread)

// The current chapter's outline and handoff files as UTF-8; empty without a
// chapter, a file or a readable one.
QString currentChapterOutlineText(AppModel &model);
QString currentChapterHandoffText(AppModel &model);

// Whether a generation instruction asks for a chapter candidate.
bool shouldUseChapterCandidateGate(AppModel &model, const QString &prompt);
// The contract's inputs as the vault has them now; unreadable outline or
// handoff files count as empty.
ChapterContractSources chapterContractSources(AppModel &model, const QString &prompt, const QString &currentText);
ChapterCandidateContract makeChapterCandidateContract(AppModel &model, const QString &prompt,
                                                      const QString &currentText);
// The three "章节门禁" checkpoints of a locked request (vault-relative paths,
// empty when unknown).
void recordChapterContractCheckpoints(AppModel &model, const QString &taskID, const ChapterCandidateContract &contract,
                                      const QString &targetPath, const QString &outlinePath,
                                      const QString &handoffPath);

// ---- Prompts and reports (pure)

QString chapterCandidateValidatorSystemPrompt();
QString chapterCandidateValidatorPrompt(const ChapterCandidateContract &contract, const QString &candidate,
                                        const QList<ChapterCandidateGateIssue> &localIssues);
QString chapterCandidateRepairSystemPrompt();
QString chapterCandidateRepairPrompt(const ChapterCandidateContract &contract, const QString &candidate,
                                     const ChapterCandidateGateReport &report);
// A long chapter drafted in segments: local checks only. A length repair
// that failed (its message, when not empty) is noted as a warning.
ChapterCandidateGateReport chunkedChapterCandidateGateReport(const QString &candidate,
                                                             const ChapterCandidateContract &contract,
                                                             const QString &lengthRepairFailure = {});
// The finished part of an interrupted chunked draft.
ChapterCandidateGateReport partialChapterCandidateGateReport(const QString &interruption, const QString &partialText,
                                                             const ChapterCandidateContract &contract);

// ---- The gate run

// One gate run over a candidate. Emits `finished` once; never fails: a
// failed call becomes a report. Stop (the token) ends it at the next call's
// end: no further call is made, and the report says it was stopped.
class ChapterCandidateGateRun final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ChapterCandidateGateRun)
public:
    ChapterCandidateGateRun(AppModel &model, QString candidate, ChapterCandidateContract contract,
                            OpenAIResponsesClient client, CancellationToken token, QString taskID,
                            QObject *parent = nullptr);

    // Sends the first validation (on the next turn of the event loop).
    void start();

    bool isFinished() const { return m_finished; }
    // The text to review: the repaired text after a repair, else the candidate.
    const QString &finalText() const { return m_finalText; }
    const ChapterCandidateGateReport &report() const { return m_report; }
    // Stop was set: the caller ends its task as cancelled.
    bool wasStopped() const { return m_stopped; }

Q_SIGNALS:
    void finished();

private:
    enum class Step { firstValidation, repair, secondValidation };

    void validate(const QString &text, bool repairPass);
    void validationEnded();
    void repairEnded();
    void stop(const QString &text, bool repaired);
    void finish(const QString &text, ChapterCandidateGateReport report);

    AppModel &m_model;
    QString m_candidate;
    ChapterCandidateContract m_contract;
    OpenAIResponsesClient m_client;
    CancellationToken m_token;
    QString m_taskID;

    Step m_step = Step::firstValidation;
    ModelCall *m_call = nullptr;
    QString m_validatedText;
    QString m_prompt;
    QList<ChapterCandidateGateIssue> m_localIssues;
    PromptRunStart m_callStart;
    ChapterCandidateGateReport m_firstReport;

    bool m_finished = false;
    bool m_stopped = false;
    QString m_finalText;
    ChapterCandidateGateReport m_report;
};
