#pragma once

// Long chapters drafted in segments: a full chapter does not fit one model
// answer within the provider's 120-second gateway limit, so it is written as
// a fixed plan of 3, 5 or 6 segments, one call each, every one seeing the
// same context block, the end of the previous segment and a length contract
// computed from what is already written. The assembled text is brought into
// the contract's range by at most two length repairs. Main thread; the calls
// run one after another through the request's client and token.

#include <optional>

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include "ai/gateway/CancellationToken.h"
#include "ai/gateway/GatewayError.h"
#include "ai/gateway/ModelClient.h"
#include "ai/review/ChapterCandidateContract.h"
#include "prompts/PromptHistoryRecords.h"

class AppModel;
class ModelCall;

struct ChapterDraftSegment {
    QString name;
    QString task;
};

// ---- Pure parts

QList<ChapterDraftSegment> chunkedDraftSegmentPlan(const QString &outlineText,
                                                   const ChapterCandidateContract &contract);
QString chunkedDraftContextBlock(const ChapterCandidateContract &contract, const QString &outlineText,
                                 const QString &handoffText);
QString chunkedSegmentSystemPrompt(int segment, int segmentCount, const QString &instructionPriority);
// The bounds of the segment to write next, from the contract's range.
struct SegmentLengthBounds {
    qint64 lower = 0;
    qint64 upper = 0;
    qint64 written = 0;   // non-blank characters already written
    qint64 remaining = 0; // segments still to write, this one included, at least 1
};
std::optional<SegmentLengthBounds> chunkedSegmentLengthBounds(const ChapterCandidateContract &contract,
                                                              const QStringList &finished, int segmentCount);
QString chunkedSegmentLengthBlock(const ChapterCandidateContract &contract, const QStringList &finished,
                                  int segmentCount);
QString chunkedSegmentPrompt(const QString &contextBlock, const QStringList &finished, int segment,
                             const QList<ChapterDraftSegment> &plan, const QString &lengthBlock);
QString cleanChunkedModelOutput(const QString &answer);
// The finished segments trimmed, blank ones dropped, joined by a blank line.
QString joinChunkedSegments(const QStringList &segments);

QString chapterLengthRepairPrompt(const ChapterCandidateContract &contract, const QString &text, qint64 count);
QString chapterLengthRepairSystemPrompt();
// The caller's client with the length repair's larger budget and time-out.
OpenAIResponsesClient chapterLengthRepairClient(const OpenAIResponsesClient &client, int effectiveMaxOutputTokens);

// ---- The run

// One chunked draft. Emits `finished` once, ending in one of three ways:
// the chapter text; an interruption after some segments were written (the
// finished part kept in `partialText`); or the error of a first segment that
// failed. Stop (the token) interrupts it like a failed call, and a length
// repair stopped midway keeps the assembled text as a partial result.
class ChunkedChapterDraftRun final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ChunkedChapterDraftRun)
public:
    enum class Ending { running, completed, partial, failed };

    ChunkedChapterDraftRun(AppModel &model, ChapterCandidateContract contract, OpenAIResponsesClient client,
                           CancellationToken token, QString taskID, PromptRunStart requestStart,
                           QObject *parent = nullptr);

    // Reads the chapter's outline and handoff, chooses the plan and sends the first segment.
    void start();

    Ending ending() const { return m_ending; }
    bool isFinished() const { return m_ending != Ending::running; }
    bool wasStopped() const { return m_stopped; }
    const QList<ChapterDraftSegment> &plan() const { return m_plan; }
    // After `completed`.
    const QString &text() const { return m_text; }
    // After `completed`: the message of a length repair that failed (its
    // text from before that attempt kept), else empty.
    const QString &lengthRepairFailure() const { return m_lengthRepairFailure; }
    // After `partial`.
    const QString &partialText() const { return m_partialText; }
    // After `partial` or `failed`.
    const QString &errorMessage() const { return m_errorMessage; }
    // After `failed`: the underlying error.
    const GatewayError &error() const { return m_error; }

Q_SIGNALS:
    void finished();

private:
    void sendSegment();
    void segmentEnded();
    void stopWithFinishedSegments();
    void assemble();
    void sendLengthRepair();
    void lengthRepairEnded();
    void complete(const QString &text);
    void end(Ending ending);

    AppModel &m_model;
    ChapterCandidateContract m_contract;
    OpenAIResponsesClient m_client;
    CancellationToken m_token;
    QString m_taskID;
    PromptRunStart m_requestStart;

    QList<ChapterDraftSegment> m_plan;
    QString m_contextBlock;
    QString m_instructionPriority;
    QStringList m_finished;
    ModelCall *m_call = nullptr;
    QString m_prompt;
    PromptRunStart m_callStart;

    // The length repair.
    TargetLengthRange m_range;
    int m_repairAttempt = 0;
    QString m_repairText;
    qint64 m_repairCount = 0;

    Ending m_ending = Ending::running;
    bool m_stopped = false;
    QString m_text;
    QString m_lengthRepairFailure;
    QString m_partialText;
    QString m_errorMessage;
    GatewayError m_error;
};
