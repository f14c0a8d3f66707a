#pragma once

#include <optional>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include "app/AppError.h"
#include "app/Published.h"
#include "app/SaveSequence.h"
#include "skills/SkillRecords.h"

class AIModelRun;
class TaskCenterTopic;
struct AIGenerationReviewStore;

// The skill growth queue (evidence and candidate rules waiting to be
// published) and the skill optimizer store.
//
// The queue lives in two files: the general rules in the application's
// folder (they follow the writer from book to book), everything else in the
// vault's .norvelle folder. In memory they are one list, newest first.
class SkillGrowthTopic final : public Topic
{
    Q_OBJECT

public:
    explicit SkillGrowthTopic(AppModel &model);
    Q_DISABLE_COPY_MOVE(SkillGrowthTopic)

    // --- The book's style files and its style pack (BookStyleFiles.cpp)

    // skills/<slug>-user-style of the vault.
    QString bookStyleSkillFolderURL() const;
    // Writes the default 用户写作风格.md, 去AI化规则.md and 长文风格与逻辑.md
    // into 00_大纲与设定 where they are missing; existing files stay untouched.
    Status ensureBookStyleFiles();
    // The same for the vault at `root`; with `unsyncedWrites`, nothing is
    // synced and what it made is added there (writeBookStyleFilesForOpen).
    // Any thread.
    static Status ensureBookStyleFilesIn(const QString &root, QStringList *unsyncedWrites = nullptr);
    // On the pool, for an open about to be prepared there: the style files
    // ensureBookStyleFiles writes and, when the vault has no style pack at
    // all, the pack ensureBookStyleSkillPack would then write, so that the
    // open on the main thread finds them in place. Only for a vault whose
    // project.json names the book (otherwise the open's own metadata decides
    // the pack's name); anything else is left to the open. `synced` false
    // (a vault unpacked in a hidden folder, not yet in place): nothing is
    // synced and the pack's files are written straight into their new
    // folder; the files and folders it made are returned, for the caller to
    // sync before the vault takes its place. Any thread.
    static QStringList writeBookStyleFilesForOpen(const QString &root, bool synced = true);
    // Moves an older style pack of the book to its canonical folder and sets
    // its front-matter name, then brings the pack's copies of the four style
    // files up to date (a copy that differs is backed up first) and writes a
    // SKILL.md only where none exists: the writer's own is never replaced.
    // The files of one rebuild arrive in one step (SkillPackFolder).
    Status ensureBookStyleSkillPack();
    // The bytes of one of the four style files of 00_大纲与设定, checked as
    // strict UTF-8 (a leading byte-order mark dropped) and read once per
    // open SkillFileReads scope; none when it is missing, unreadable, not
    // UTF-8 or lies outside the vault (through a link of the file or of a
    // folder on its way).
    std::optional<QByteArray> readBookStyleFileBytes(const QString &name) const;
    // The same file's excerpt for a prompt (TextUnits::headTailExcerpt),
    // decoding only its ends when it is long; none where the bytes are none.
    // A prompt that grows with the writer's files stays cheap.
    std::optional<QString> bookStyleFileExcerpt(const QString &name, qsizetype head, qsizetype tail) const;
    // Appends the writer's own version `text` to 用户写作风格样本.md as a
    // dated sample block (a new file starts with its heading). A trimmed text
    // of 20 characters or fewer is not recorded. A failure (style files not
    // written, a file that is not UTF-8, a write refused) is told in
    // comparisonStatus, the file kept as it was; success in
    // personalStyleStatus. Without a vault nothing is written.
    void recordUserStyleSample(const QString &text);

    // --- The queue and its files (SkillGrowthQueue.cpp)

    QString appManagedSkillGrowthQueueFile() const;
    QString vaultSkillGrowthQueueFile() const;
    // The vault root and the change signature of both queue files.
    QString skillGrowthQueueSignature() const;
    // Reads both files unless their signature is unchanged; with
    // `refreshStatus` the two status lines are recomputed.
    void loadSkillGrowthQueue(bool refreshStatus);
    // Writes each file whose entries changed, on the background writer
    // (the general file first; a failure there leaves the vault file as it
    // was); the status lines follow the queue at once, a failure is told when
    // it comes back and the queue stays in memory. After a damaged file was
    // read, the save is made at once (saveSkillGrowthQueueNow) so its line
    // names the copy set aside.
    void saveSkillGrowthQueue();
    // Writes both files before it returns and reports in the status lines.
    void saveSkillGrowthQueueNow();
    // Writes both files at once, after the saves still on their way (the
    // throwing part of saving); gives the notes on damaged files set aside.
    Result<QString> writeSkillGrowthQueueFiles();
    // What a queue file holds as far as this process wrote or read it.
    struct SkillGrowthQueueFileImage {
        QString path;
        QList<SkillGrowthItem> items;
        bool valid = false;
    };

    struct EnqueueOptions {
        std::optional<SkillGrowthEvidenceKind> evidenceKind;
        std::optional<double> evidenceWeight;
        std::optional<QStringList> evidenceRefs;
        std::optional<QString> sourceExcerpt;
        std::optional<QString> sourceChecksum;
        std::optional<QString> driftAudit;
    };
    // A new entry at the front of the queue, selected and saved, with the
    // defaults of its destination for what the caller leaves out.
    void enqueueSkillGrowthItem(SkillGrowthDestination destination, const QString &title, const QString &source,
                                const QString &content, const QString &aiSummary, SkillGrowthStatus status,
                                const EnqueueOptions &options);

    QList<SkillGrowthItem> pendingSkillGrowthItems() const;
    std::optional<SkillGrowthItem> selectedSkillGrowthItem() const;
    void ensureSkillGrowthSelection();
    void refreshSkillGrowthStatus();

    // --- What the growth card shows and does with the selected item (SkillGrowthActions.cpp)

    // "<destination> · <status> · <title>".
    static QString skillGrowthItemLabel(const SkillGrowthItem &item);
    // The review, publication and rollback gates of an entry and its risks, in one line.
    QString skillGrowthGateSummary(const SkillGrowthItem &item);
    // The selected item's target, state, evidence, gates and versions, its
    // source excerpt and the beginning of its text; the empty-queue text without one.
    QString skillGrowthItemDetailText();
    // Replaces the entry with the same id, selects it and saves the queue;
    // false when the save failed (its line then stays in skillGrowthStatus).
    bool upsertSkillGrowthItem(const SkillGrowthItem &item);
    // Whether the open file is a chapter of a manuscript folder that was
    // not finalized by hand.
    bool selectedFileIsUnfinalizedChapter();
    struct GateVerdict {
        bool allowed = false;
        QString message;
    };
    // Whether evidence for `destination` may be collected from the open
    // file: general rules always; book style and de-AI rules not from an
    // unfinalized chapter; book rules and book memory only from a stable
    // source file. The refusal names where such evidence may come from.
    GateVerdict skillGrowthCollectionGate(SkillGrowthDestination destination);
    // The open editor's text (21 characters or more after trimming, its
    // first 12,000 kept) as a pending entry of `destination`, under the
    // destination's collection gate; book evidence needs a vault. A book
    // style collection is also recorded as a style sample. Every outcome is
    // told in skillGrowthStatus.
    void collectSkillGrowthFromEditor(SkillGrowthDestination destination);

    // --- Publishing and archiving (SkillGrowthPublication.cpp)

    // "growth-<yyyyMMdd_HHmmss>-<first 8 characters of the id>".
    static QString skillGrowthVersionID(const SkillGrowthItem &item);
    // The evidence and rollback lines of a published block.
    static QString skillGrowthItemMarkdown(const SkillGrowthItem &item, const QString &versionID);
    // What publishedVersionID keeps: the version and the backup's file name,
    // or that the file was new.
    static QString skillGrowthRollbackNote(const QString &versionID, const std::optional<QString> &backup);
    // Appends one dated growth block to `file` (a new file starts with
    // "# <newFileTitle>"), after a backup of the file when it exists; gives
    // the backup's path. Only files below the vault's 00_大纲与设定, skills
    // or .skills, or the app's common-growth pack, each reached without a
    // link, are written; a file that is not UTF-8 is refused before
    // anything is written. Marker lines of managed blocks are defused.
    Result<std::optional<QString>> appendSkillGrowthBlock(const QString &candidateText, const QString &file,
                                                          const QString &newFileTitle, const QString &blockHeading,
                                                          const QString &evidenceMarkdown);
    // The common-growth pack installed where missing, the block appended to its rule file.
    Result<std::optional<QString>> publishCommonGrowthRule(const QString &candidateText, const SkillGrowthItem &item,
                                                           const QString &evidenceMarkdown);
    // The block appended to the SKILL.md of the book rule pack (else the
    // selected pack of the vault); never to the book-style pack.
    Result<std::optional<QString>> publishBookRuleGrowth(const QString &candidateText, const SkillGrowthItem &item,
                                                         const QString &evidenceMarkdown);
    // The Story Bible titles and aliases and the chapter titles of the open
    // vault (two characters or more) that `text` contains, each once.
    QStringList bookNamesInText(const QString &text) const;
    // Publishes the selected pending candidate into its destination's file
    // and marks it published with its rollback note; a refusal or failure is
    // told in skillGrowthStatus and the item stays a candidate.
    void publishSkillGrowthCandidate();
    // At a vault's open: a publication a kill cut off once its rule block
    // stood is finished (the item published as publishing marks it, its
    // engram or style pack made where missing); one cut off before that is
    // dropped, the item staying a candidate. The status line; empty when no
    // publication was left.
    QString finishInterruptedSkillGrowthPublication();
    // Stores `item` as published (its evidence, drift audit, rollback note
    // and trust manifest) and waits for the queue to be on disk.
    void markSkillGrowthPublished(const SkillGrowthItem &item, const QString &candidate, const QString &rollbackNote,
                                  const QString &gateMessage);
    // Stores the selected item as archived and saves the queue; touches no other file.
    void archiveSkillGrowthItem();

    // --- AI refinement of an entry (SkillGrowthRefinement.cpp)

    // The instructions of a refinement: the maintainer's role for `destination`.
    static QString skillGrowthRefinementRoleLine(SkillGrowthDestination destination);
    // The short request recorded as the run's prompt in the run history.
    static QString skillGrowthRefinementRequest(const SkillGrowthItem &item);
    // The input sent to the model: target, source, the evidence guard rails,
    // the optimizer's guidance for the destination, the excerpt, the first
    // 12,000 characters of the evidence, the candidate so far and the output rules.
    QString skillGrowthRefinementPrompt(const SkillGrowthItem &item) const;
    // Refines the selected pending entry in a background model request
    // (task "AI 提炼 Skills 成长候选", retry action refineSkillGrowth); the
    // foreground AI run is left alone. One refinement per entry at a time.
    void refineSkillGrowthCandidates();
    // The answer of a refinement of `itemID`, on the main thread: the entry
    // as it is now in the queue becomes a candidate holding the trimmed
    // answer. An entry gone, published or archived meanwhile keeps its state
    // and the answer is dropped. Gives the task's summary.
    QString applySkillGrowthRefinement(const QString &itemID, const QString &answer);
    // A refinement that failed, was cancelled or refused: the entry is left
    // as it was, the status lines say why, and the entry stays selected while
    // it is pending (the task center's failure sample would take its place).
    void handleSkillGrowthRefinementFailure(const AIModelRun &run, const QString &itemID);
    // Cancels every running refinement (request and task closed) while the
    // vault they belong to is still open.
    void cancelSkillGrowthRefinementsBeforeVaultSwitch();
    // The task center's retry of a refinement: the payload's entry, selected
    // and refined again; "无法重试：Skills 成长项不存在" when it is gone.
    void registerRetryHandlers(TaskCenterTopic &center);

    // --- Gates and evidence of an entry (SkillGrowthGates.cpp)

    // The anti-drift rule of a destination.
    static QString skillGrowthGateText(SkillGrowthDestination destination);
    static SkillGrowthEvidenceKind defaultEvidenceKind(SkillGrowthDestination destination);
    static double defaultEvidenceWeight(SkillGrowthEvidenceKind kind);
    static SkillGrowthEvidenceKind effectiveEvidenceKind(const SkillGrowthItem &item);
    // The stored weight (or the kind's default), clamped to 0...1.
    static double effectiveEvidenceWeight(const SkillGrowthItem &item);
    static QStringList skillGrowthEvidenceSources(const SkillGrowthItem &item);
    static QString skillGrowthEvidenceID(const SkillGrowthItem &item);
    static QString skillGrowthEvidenceLabel(const SkillGrowthItem &item);
    static QString skillGrowthSourceExcerpt(const SkillGrowthItem &item);
    static QString skillGrowthCandidateText(const SkillGrowthItem &item);
    // The stored drift audit when it is not blank, else the destination's gate text.
    static QString skillGrowthDriftAuditText(const SkillGrowthItem &item);

    SkillGrowthTrustManifest makeSkillGrowthTrustManifest(const SkillGrowthItem &item,
                                                          const std::optional<QString> &candidateText = std::nullopt);
    GateVerdict skillGrowthPublicationGate(const SkillGrowthItem &item, const QString &candidateText);

    // Sources that may teach the book's rules: outline and settings, rule
    // files, and chapters the writer finalized by hand.
    bool isStableSourceFile(const QString &url);
    bool isStableEvidenceReference(const QString &text);
    bool isManuscriptReference(const QString &text);
    bool isProjectSpecificReference(const QString &text);

    // --- The skill optimizer: its store (SkillOptimizerStore.cpp)
    //
    // It learns from the writer's accept and reject decisions on AI
    // proposals and from preferences the writer asks to remember. Each lesson
    // is a SkillPatch; nothing here writes the manuscript, the Story Bible,
    // the memory or a skill file: an accepted patch only becomes a growth
    // candidate the writer publishes later.

    // .norvelle/skill_optimizer.json of the vault, and its change signature.
    QString skillOptimizerFile() const;
    QString skillOptimizerFileSignature() const;
    // Reads the store unless the file is unchanged since the last load or
    // save. A damaged file is set aside (the status names the copy) and the
    // store starts fresh.
    void loadSkillOptimizer();
    // Stamps the store, keeps its newest 160 patches and 80 rejected entries
    // and writes it; without a vault it stays in memory, uncut.
    void saveSkillOptimizer();
    // "Skill Optimizer：A 条已验证轨迹，R 条拒绝反馈，G 条慢层指导".
    void refreshSkillOptimizerStatus();

    // --- Feedback from reviewed proposals (SkillOptimizerFeedback.cpp)

    // Records the writer's accept (the review applied or rejected, its text
    // at least 20 characters) or reject of a proposal as one scored patch:
    // a growth candidate or a rejected-edit entry, the destination's slow
    // guidance rebuilt, the patch on its workflow run, one store save. None
    // when nothing was recorded (no variant, too short, already recorded).
    std::optional<SkillPatch> recordSkillOptimizerFeedback(const AIGenerationReviewStore &review, bool accepted);
    // The patch as an artifact and an event of its workflow run (the
    // patch's run id, trimmed), with the action outcome; nothing when the
    // run id is empty or names no run.
    void recordSkillPatchOnWorkflowRun(const SkillPatch &patch);

    // --- The patch gate, the rejected-edit buffer and the slow layer (SkillPatchGate.cpp)

    // Scores a patch from 78 (accepted) or 22 (rejected) by its target, run,
    // length and de-AI report; accepted from 70 up, a rejection always rejected.
    static SkillPatchValidationReport validateSkillPatch(const SkillPatch &patch, bool accepted);
    // The patch at the front of the buffer, replacing an entry of the same evidence.
    void bufferRejectedSkillPatch(const SkillPatch &patch);
    static QString rejectedSkillPatchSummary(const SkillPatch &patch);
    // Rebuilds the destination's guidance from its newest 6 accepted patches
    // and 6 rejected entries; a destination with neither keeps what it has.
    void updateSlowSkillGuidance(SkillGrowthDestination destination);
    // The guidance, recent accepted trajectories and rejected entries of one
    // destination, for refining a growth candidate of it; one fixed sentence
    // when nothing is recorded for it.
    QString skillOptimizerGuidanceBlock(SkillGrowthDestination destination) const;
    // "### SkillOpt 用户反馈慢层" for every AI request's rule layers: at most
    // `budget` characters and a truncation marker; empty while there is no
    // guidance and no rejected entry.
    QString skillOptimizerSlowLayerBlock(qsizetype budget) const;

    // --- Growth candidates from accepted patches (SkillPatchGrowth.cpp)

    // An accepted patch with an edit as a candidate at the front of the
    // queue, selected and saved; refused with a status line when the queue
    // already holds the patch or its evidence. Without a vault the entry is
    // kept in memory only.
    void enqueueSkillPatchGrowthItem(const SkillPatch &patch);
    static QString skillPatchGrowthContent(const SkillPatch &patch);

    // --- Preferences the writer asks to remember (SkillPreferenceCapture.cpp)

    // "记住……": the sentence (secrets redacted) as an accepted patch of its
    // destination and a growth candidate; told in aiChatStatus and statusText.
    // False for a sentence too short or remembered already.
    bool captureSkillPreference(const QString &text, const QString &workflowRunID);
    static SkillGrowthDestination inferPreferenceDestination(const QString &text);
    // "AIChatInstruction", the open file, the chapter and the run, each once.
    QStringList preferenceEvidenceRefs(const QString &workflowRunID) const;
    static QString preferencePatchMarkdown(const QString &text, SkillGrowthDestination destination,
                                           const QString &evidenceID);

    NV_PUBLISHED(SkillGrowthQueue, skillGrowthQueue);
    NV_PUBLISHED(QString, selectedSkillGrowthItemID);
    NV_PUBLISHED(QString, skillGrowthStatus, QStringLiteral("未加载成长队列"));
    NV_PUBLISHED(QString, skillGrowthCandidateStatus, QStringLiteral("暂无候选规则"));
    NV_PUBLISHED(SkillOptimizationStore, skillOptimizationStore);
    NV_PUBLISHED(QString, skillOptimizerStatus, QStringLiteral("未加载 Skill Optimizer"));

    // Plain working state: caches, signatures, counters and task handles.
    QString skillGrowthQueueLoadSignature{};
    QString skillOptimizationStoreLoadSignature{};
    // Why a queue file could not be read at the last load; empty when both could.
    QString skillGrowthQueueReadFailure{};
    // The note on damaged files the last save set aside; empty when none.
    QString skillGrowthQueueKeptCopyNote{};
    // The last save kept book entries in memory only: no vault was bound.
    bool skillGrowthHoldsUnboundVaultItems = false;
    // The two files as last written or read, and the numbering of the saves
    // handed to the background writer.
    SkillGrowthQueueFileImage skillGrowthCommonFileImage{};
    SkillGrowthQueueFileImage skillGrowthVaultFileImage{};
    SaveSequence skillGrowthQueueSaves{};
    // The running refinements by entry id; each removes itself when it ends.
    QHash<QString, AIModelRun *> skillGrowthRefinementRuns{};
};
