#pragma once

#include <functional>
#include <optional>

#include <QPointer>

#include "ai/review/AIReviewRecords.h"
#include "ai/review/AIReviewServices.h"
#include "ai/review/WriteStatePresentation.h"
#include "app/AppError.h"
#include "app/Published.h"

class AIGenerationServices;
class AIModelRun;
class TaskCenterTopic;
enum class PromptKind;

// What a finished AI output brings to its review.
struct AIGenerationReviewInput {
    QString sourceAction; // "生成提案到审阅", "AI 对话回答", "记忆增量", "快照恢复：…", …
    QString baseText;     // the text the proposal would replace or extend
    QString output;
    std::optional<QString> baseDocumentHash; // none: the hash of baseText
    std::optional<QString> targetFilePath;   // vault-relative; none: the open file
    std::optional<QString> sourceFilePath;
    std::optional<EditorSelectionSnapshot> selectionTarget;
    bool showQuickSheet = false;
    std::optional<ChapterCandidateGateReport> chapterGateReport;
    bool offerAppendPreview = false;
    std::optional<DeAIQualityReport> deAIQualityReport;
    std::optional<QString> storyRuntimeContractID;
    std::optional<QString> chapterCommitID;
    QString taskCenterID; // the task of the model run that made the output, if any
};

// The paragraph split every paragraph index of a review counts in: "\r\n"
// becomes "\n", two line feeds separate paragraphs, each is trimmed and the
// empty ones are dropped.
QStringList aiReviewParagraphs(const QString &text);
// The paragraph diff of two lists: a longest-common-subsequence walk while
// the table has at most 120000 cells, neighbouring removed/added rows paired
// as changed; a comparison by position beyond that. `limit` rows at most.
QList<AIParagraphDiffRow> paragraphDiffRows(const QStringList &left, const QStringList &right, int limit,
                                            bool includeUnchanged);
// The first-level Markdown heading ("# 第1章 初见") a text opens with: its
// first non-blank line, trimmed, when that is one; none otherwise.
std::optional<QString> leadingFirstLevelHeading(const QString &text);
// Whether any line of the text is a first-level Markdown heading.
bool holdsFirstLevelHeading(const QString &text);
// The editing-session kind a source action asks for.
AIEditingSessionKind classifyAIEditingSessionKind(const QString &sourceAction, bool hasSelectionTarget,
                                                  bool hasGateReport);
QString aiEditingWriteBoundary(AIEditingSessionKind kind, AIEditingTargetKind targetKind);
QString aiEditingRollbackPolicy(AIEditingSessionKind kind);
// Why a text does not read as chapter prose (an outline, a review, an AI
// explanation), or none.
std::optional<QString> nonProseCandidateReason(const QString &text);
// The phrases of `phrases` that `text` holds, in list order, letters compared without case.
QStringList matchingPhrases(const QStringList &phrases, const QString &text);
// "记忆增量" or "Memory Delta" in the source action (case as written).
bool isMemoryDeltaReview(const AIGenerationReviewStore &proposal);

// The most a model's answer may hold to become a candidate for a file, in
// UTF-8 bytes: half of what the editor opens (EditorTopic::kMaxDocumentBytes),
// so that the file it is written into, appended to as well, opens again.
inline constexpr qint64 kMaxCandidateBytes = 8LL * 1024 * 1024;
// Why a text is not taken as a candidate ("AI 候选过大（…），未进入审阅；…"):
// past kMaxCandidateBytes. None for any other. Runs whose answer becomes a
// review refuse it as it arrives with this text; the preparation refuses it
// from any other source.
std::optional<QString> oversizedCandidateRefusal(const QString &candidate);
// Why a whole-file write of `text` is refused: the file would be past what
// the editor opens. None when it is not.
std::optional<QString> unopenableWriteRefusal(const QString &text);
// The most an answer that replaces `selected` in `document` may hold, in
// UTF-8 bytes, so that the file stays within what the editor opens.
qint64 answerRoomBesideSelection(const QString &document, const QString &selected);

// Pending AI proposals, their review and the comparison sheet. Sources by
// subject: AIReviewDiffs.cpp (paragraph diff and choosing), AIReviewPreparation.cpp
// (preparation, the checks around a write, completion, summary lines),
// AIReviewApplication.cpp (accepting, the write guard, Memory Delta, reject,
// restore and rollback), PromptBoxCommands.cpp.
class AIReviewTopic final : public Topic
{
    Q_OBJECT

public:
    explicit AIReviewTopic(AppModel &model);
    Q_DISABLE_COPY_MOVE(AIReviewTopic)

    // --- the paragraph diff and choosing a candidate

    // The rows of the pending proposal's base text against what accepting
    // its chosen candidate writes (a kept heading included, as an unchanged
    // row without a candidate index); right indexes count in the candidate.
    QList<AIParagraphDiffRow> aiReviewParagraphDiffRows(int limit, bool includeUnchanged) const;
    // The file's heading line that accepting `candidate` whole keeps above it:
    // a Markdown file's first-level heading when an AI candidate for the whole
    // file has no first-level heading of its own. None for a selection, a
    // Memory Delta, a restore or a rollback (those are written as they are).
    std::optional<QString> keptFileHeading(const AIGenerationReviewStore &review, const QString &candidate) const;
    // The chosen candidate cut to `limit` characters for the quick sheet.
    QString selectedAIReviewVariantPreview(int limit) const;
    std::optional<int> selectedAIReviewVariantIndex() const;
    void selectAIReviewVariant(const QString &id);
    void updateSelectedAIReviewVariantText(const QString &text);
    void toggleAIReviewParagraphSelection(int index);
    void selectAllChangedAIReviewParagraphs();
    // "审阅段落级合并" opened the merge section: what it holds, in the
    // review's status line (the differences, the ticked paragraphs).
    void reportParagraphMergeOpened();

    // --- review preparation: the output becomes the one pending proposal
    // (whatever was pending is resolved as replaced). Nothing is written.
    void prepareAIGenerationReview(const AIGenerationReviewInput &input);
    // The current workflow run's id when it runs an instruction; else empty.
    QString currentWorkflowRunIDForReview() const;
    // A run that ends in the pending review is under way (a proposal, a
    // rewrite, a selection rewrite, an outline completion): a review
    // prepared meanwhile would be replaced without a word when it ends.
    bool isReviewRunUnderWay() const;

    // --- around every write of an accepted proposal

    // Target, baseline and hard checks; false with the reason in aiReviewStatus.
    bool canApplyPendingAIReview(const QString &label);
    // Saves the open file; true when it reached the disk.
    bool saveAfterAIReviewWrite(const QString &label);
    // Editor and disk (read back as the editor shows the file) hold `expected`.
    bool verifyAIReviewWrite(const QString &expected, const QString &label);
    // A snapshot of the open file before an AI write: what is on disk for a
    // document with pictures, the editor's text otherwise. Empty path: none
    // was needed (backups off, no file, blank text).
    Result<QString> backupBeforeAIWrite(const QString &label);

    // --- completing an applied proposal
    // True when the master-outline follow-up published its own status lines.
    bool completeAppliedAIReview(const QString &message, const std::optional<QString> &candidateID,
                                 const QString &snapshotPath, const std::optional<QString> &nextStep);
    struct AcceptanceGuidance {
        QString headline;
        QString message;
    };
    std::optional<AcceptanceGuidance> chapterCandidateAcceptanceGuidance(const AIGenerationReviewStore &proposal,
                                                                         bool saved);
    // The boards redraw at once; the overview, export preview, semantic index
    // and collections refresh from the event loop.
    void refreshAfterAIReviewResolution(const AIGenerationReviewStore &proposal, const QString &resolution);
    bool continueAfterMainOutlineAccepted(const AIGenerationReviewStore &applied);

    // --- summary lines
    bool canRollbackLastAppliedAIReview() const;
    QString pendingAIReviewTargetLine() const;
    QString pendingAIReviewSummary() const;
    QString pendingAIReviewEvidenceLine() const;

    // --- accepting (AIReviewApplication.cpp)
    bool acceptAIReview();
    void appendAIReviewToDocument();
    void mergeSelectedAIReviewParagraphs();
    void applyAIReviewDiffMerge();
    bool acceptMemoryDeltaReview(const AIGeneratedVariant &candidate);
    // False (with the reason in aiReviewStatus) for AI text a chapter body must not take.
    bool guardChapterCandidateWrite(const QString &text, const QString &label);
    void rejectAIReview();
    void restoreLastRejectedAIReview();
    void rollbackLastAppliedAIReview();

    // --- the prompt box (src/ai/chat/PromptBoxCommands.cpp)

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
    // Lets the model rewrite the open file from the prompt box; the answer
    // becomes the pending proposal of that file, the manuscript is not touched.
    void generateReplacingEditor();
    // Generates from the prompt box a proposal for the open file, which ends
    // as the pending review of that file; the manuscript is not written. A
    // read-only next-step question goes to the chat instead. `started` is
    // called once the run is under way (never after a refusal).
    void generateProposalFromPrompt(const std::function<void()> &started = {});
    // Registers the retry of the four generations (into the prompt box, the
    // rewrite, the proposal and the selection rewrite) with the task center:
    // a retry re-enters the command as it is now, with nothing prepared.
    void registerRetryHandlers(TaskCenterTopic &center);

    // --- the comparison sheet: the writer's version beside a chapter (StyleComparison.cpp)

    // The chapter files the sheet offers: the chapter index's files that
    // exist, else the tree's Markdown chapter bodies, outlines and handoff
    // records under the manuscript folders, by chapter number (none last).
    QStringList comparisonCandidateURLs();
    // Makes `url` the comparison chapter; announced, the result is cleared.
    void selectComparisonTarget(const QString &url, bool announce);
    // On the sheet's appearance: the open chapter, else an earlier choice,
    // else the first candidate; announced only when the open chapter
    // replaces an earlier target of another file.
    void ensureComparisonTarget();
    void useCurrentChapterForComparison();
    // The vault changed: a chapter of the old book is no target any more.
    void clearComparisonTarget();
    // The comparison chapter's path, trimmed; empty when none.
    QString comparisonTargetURL() const;
    // The open editor's text for the open file (unsaved edits count), else the file as UTF-8.
    QString comparisonTargetText(const QString &url) const;
    // "<chapter title> · <vault-relative path>", or "未选择章节".
    QString comparisonChapterLine();
    QString comparisonUserPrompt(const QString &instruction);
    // The instructions of the three AI actions.
    QString comparisonInstruction(const QString &action);
    void compareWithUserVersion();
    void optimizeToUserStyle();
    void polishUserVersion();
    void proposeUserVersion();
    void proposeComparisonResult();
    void addHumanVersionSample();
    void addComparisonStyleCandidate(const QString &analysis);
    // The comparison request under way, if any.
    bool isComparisonRunning() const;

    // --- the write state (WriteStatePresentation.cpp)

    // Computes `aiWriteState` again and publishes it when it changed.
    void refreshAIWriteState();
    // Follows what the write state is derived from (the review, the runs, a
    // pending Storygraph Delta, the open file and chapter, the chat's write
    // scope); called once all topics exist, and undone before any goes.
    void followAIWriteStateInputs();
    void stopFollowingAIWriteStateInputs();

    NV_PUBLISHED(AIGenerationReviewStore, aiReview);
    NV_PUBLISHED(AIGenerationReviewStore, lastRejectedAIReview);
    NV_PUBLISHED(AIGenerationReviewStore, lastAppliedAIReview);
    NV_PUBLISHED(QString, aiReviewStatus, QStringLiteral("暂无待审阅 AI 结果"));
    NV_PUBLISHED(bool, showingAIReviewQuickSheet);
    // What the review card, the chapter bar's chip and the card's line show.
    NV_PUBLISHED(AIWriteStatePresentation, aiWriteState);
    NV_PUBLISHED(QString, comparisonUserText);
    NV_PUBLISHED(QString, comparisonResult);
    NV_PUBLISHED(QString, comparisonStatus);
    NV_PUBLISHED(bool, isComparisonSheetPresented);
    NV_PUBLISHED(QString, comparisonTargetPath);
    NV_PUBLISHED(QString, comparisonTargetStatus, QStringLiteral("未选择章节"));

    // Plain working state: the runs of the generations that end in the
    // prompt box or a review, the services the review records into, the
    // queued refreshes.
    QPointer<AIModelRun> promptBoxRun{};
    QPointer<AIModelRun> proposalRun{};
    QPointer<AIModelRun> rewriteRun{};
    QPointer<AIModelRun> selectionRewriteRun{};
    QPointer<AIModelRun> comparisonRun{};
    // What the generation actions ask of other subsystems (AIGenerationServices.h).
    std::shared_ptr<AIGenerationServices> generationServices;
    AIReviewServices services;
    bool pendingResolutionRefresh = false;
    bool pendingResolutionSemanticRefresh = false;
    // The accept or reject made last in this session: where (the vault and
    // the proposal's target as stored), how it ended, the artifact's title
    // and the review status it left.
    struct Resolution {
        QString root;
        QString targetPath;
        bool accepted = false;
        QString title;
        QString message;
    };
    std::optional<Resolution> lastResolution;
    QList<QMetaObject::Connection> writeStateInputs;

    // True, with the review's line and the status line saying so, when
    // `text` as the open file's whole text would take it past what the
    // editor opens (a whole-file write, a selection replaced).
    bool refusesUnopenableWrite(const QString &text);

private:
    // The chosen candidate, or none after "请先选择候选版本".
    std::optional<AIGeneratedVariant> chosenCandidateForWrite();
    // The whole open document replaced by `text` (pictures of a rich-text
    // document kept); refused, with nothing changed, when a picture would be lost.
    struct WholeWrite;
    std::optional<WholeWrite> planWholeDocumentWrite(const QString &text);
    void writeWholeDocument(const WholeWrite &plan);
    void runQueuedResolutionRefresh();
    void runComparisonRequest(const QString &instruction, const QString &statusText,
                              std::function<void(const QString &)> completion);
    void createComparisonProposal(const QString &text, const QString &sourceLabel, const QString &message);
};
