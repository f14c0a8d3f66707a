#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "app/AppError.h"
#include "app/Published.h"
#include "app/TaskHandle.h"
#include "manuscript/ManuscriptRecords.h"

struct AIWorkflowArtifact;
struct FileStamp;
struct NORVELLETaskRecord;
struct ManuscriptExportJob;
struct ManuscriptExportOutcome;
class TaskCenterTopic;
namespace VaultSearchSources {
class SharedWalk;
}

// The one delivery judgement of the build card and everything in it: the
// preview's manifest and documents, the newest receipt's freshness against
// it, the hint of both, whether the PDF template in force differs from the
// manifest's, the receipt lines of the three delivery formats and the live
// notes of the delivery (an unsaved chapter, a refresh running).
struct ManuscriptDeliveryState {
    ManuscriptAssemblyManifest manifest = emptyManuscriptAssemblyManifest();
    // The preview's documents in book order and the refresh's status line.
    QList<ManuscriptBuildPreviewItem> items;
    QString previewStatus;
    // latestManuscriptReceiptLine of Markdown, DOCX and PDF.
    QStringList receiptLines;
    ManuscriptDeliveryFreshness freshness;
    ManuscriptDeliveryActionHint hint;
    bool templateChanged = false;
    QStringList liveNotes;
    friend bool operator==(const ManuscriptDeliveryState &, const ManuscriptDeliveryState &) = default;
};

// Manuscript build options, the export preview and export status.
class ManuscriptTopic final : public Topic
{
    Q_OBJECT

public:
    explicit ManuscriptTopic(AppModel &model);
    Q_DISABLE_COPY_MOVE(ManuscriptTopic)

    // --- The build preview (ManuscriptBuildPreview.cpp), main thread only

    // Given the new preview and the error of the manifest file write, if any.
    using PreviewCompletion = std::function<void(const ManuscriptBuildPreview &, const std::optional<AppError> &)>;
    // Builds the preview on the pool and writes the manifest file; only the
    // newest refresh of the same vault publishes and calls its completion.
    // Unforced with a built preview: nothing. The task center line is set
    // when asked for while the editor workspace shows the task center.
    void refreshManuscriptBuildPreview(bool force, bool refreshTaskPanel, PreviewCompletion completion = {},
                                       std::shared_ptr<VaultSearchSources::SharedWalk> walk = {});
    // The same on this thread to the end; an older background refresh is
    // dropped. The manifest, also when its file could not be written.
    ManuscriptAssemblyManifest rebuildManuscriptBuildPreview();
    // "预览完成：…" by the included count and the write's outcome.
    void applyManuscriptBuildPreviewStatus(const ManuscriptBuildPreview &preview,
                                           const std::optional<AppError> &writeError);
    // "当前成书清单已刷新：<hint> · 进书 n 项 · <title>", or the write's failure.
    QString manuscriptBuildPreviewTaskCenterLine(const ManuscriptBuildPreview &preview,
                                                 const std::optional<AppError> &writeError) const;

    // --- The export (ManuscriptExport.cpp), main thread but the worker

    // The book to a file the writer picks, in `format` when given (stored in
    // the options even when the export then pauses or is cancelled): the
    // preview rebuilt on the pool, then in a turn of its own the paused
    // report while the hint blocks, the save panel, then a task and a
    // workflow run and the worker on the pool. `settled`, when given, is
    // called once that is decided (paused, cancelled, refused or started;
    // also when the vault changed meanwhile and nothing was done). A second
    // export asked for while one waits for its preview joins it.
    void exportManuscript(std::optional<ManuscriptExportFormat> format = std::nullopt,
                          std::function<void()> settled = {});
    // The delivery hint of `manifest` with the current freshness blocks.
    bool isManuscriptExportBlocked(const ManuscriptAssemblyManifest &manifest) const;
    // "导出已暂停：…", the overview panel shown and expanded.
    void reportManuscriptExportBlocked(const ManuscriptAssemblyManifest &manifest);
    // Below the vault its relative path, elsewhere the absolute one.
    QString exportDisplayPath(const QString &path) const;
    // The worker (any thread, the job's values only): one collection of the
    // book, the manifest written and checked, the output and its receipt
    // staged beside their targets and checked against each other, then the
    // output committed and after it the receipt. On any failure the staged
    // files go and what lay at the targets stays as it was.
    static ManuscriptExportOutcome performManuscriptExport(const ManuscriptExportJob &job);
    // The worker's result on the main thread. Another vault's is dropped; a
    // superseded export closes its own task and run but leaves the status
    // lines, the preview and the task center line to the current one.
    void finishManuscriptExport(const ManuscriptExportJob &job, const ManuscriptExportOutcome &outcome);
    void failManuscriptExport(const ManuscriptExportJob &job, const AppError &error);
    // The assistant's export request: the composer's instruction as a user
    // turn (the composer cleared unless edited meanwhile), the format it
    // names (else the current one), the export; a paused or cancelled
    // export answers in the chat. A blank composer changes nothing.
    void runExportManuscriptChatCommand();
    // The task center's retry of "exportManuscript" (the task's format).
    void registerRetryHandlers(TaskCenterTopic &center);
    // Tests: adjusts each job before it goes to the pool.
    std::function<void(ManuscriptExportJob &)> exportJobHook{};

    // --- The readiness check (ManuscriptReadinessCheck.cpp), main thread only

    // "检查成书状态": the composer's text as a user turn, a task and the run
    // of the task (the supervisor's when it is linked, else a new one), the
    // preview rebuilt and its manifest written, the checkpoints, the manifest
    // artifact and the answer in the chat. Changes no chapter and no output;
    // a failed manifest write fails the task and keeps the new preview.
    void inspectManuscriptReadiness();
    // The chat answer of the check: counts, template, Binder Order, chapter
    // identity, delivery freshness and action, the first five issues, the next step.
    QString manuscriptReadinessAnswer(const ManuscriptAssemblyManifest &manifest, const QString &manifestPath);

    // --- Delivery freshness (ManuscriptDeliveryFreshness.cpp), main thread only

    // The receipt the artifact names against `manifest`: "收据缺失" without a
    // path or a readable receipt, else "一致" or "需重导" with the reasons.
    // Nothing is stored; the sidecar is read on every call. The delivered
    // file counts as the receipt's only while its bytes were hashed since
    // its last change (its stamp: size, times, inode): a file whose stamp
    // moved since its last check is hashed on the pool and reads "核对中"
    // until then (deliveryCheckRevision moves when a check ends).
    ManuscriptDeliveryFreshness manuscriptDeliveryFreshness(const AIWorkflowArtifact &artifact,
                                                            const ManuscriptAssemblyManifest &manifest) const;
    // Notes the hash an export's check read of the file it just delivered,
    // at the stamp the file has now; the next judgement needs no hashing.
    void noteDeliveredFileChecked(const QString &path, const FileStamp &stamp, const QString &sha256);
    // "status：title · detail · 收据：path · 时间：time", then the live notes.
    QString manuscriptDeliveryFreshnessSummary(const ManuscriptDeliveryFreshness &freshness);
    // Zero to two caveats: an unsaved open chapter, a running preview refresh.
    QStringList manuscriptDeliveryLiveNotes();

    // The freshness of the newest receipt against `manifest`; "无收据" without one.
    ManuscriptDeliveryFreshness currentManuscriptDeliveryFreshness(const ManuscriptAssemblyManifest &manifest) const;
    // A PDF manifest whose template snapshot is not the template in force.
    bool pdfTemplateDiffersFromManifest(const ManuscriptAssemblyManifest &manifest) const;
    // The delivery hint (ManuscriptHints.h) with the template in force.
    ManuscriptDeliveryActionHint manuscriptDeliveryActionHint(const ManuscriptAssemblyManifest &manifest,
                                                              const ManuscriptDeliveryFreshness &freshness) const;
    // The readiness line with the current freshness.
    QString manuscriptReadinessSummaryLine(const ManuscriptAssemblyManifest &manifest) const;

    // --- The card's delivery state (ManuscriptDeliveryState.cpp), main thread only

    // Follows what the judgement reads (the preview and its status, the
    // workflow runs, the Typst preset and template, the open file and its
    // unsaved flag, the vault, the end of a delivered file's check): one new
    // judgement per turn of the event loop, published only when it differs.
    // The newest receipt is read again only when an input of the freshness
    // or the hint moved, the receipt lines of the three formats only when
    // the runs or the vault did and their receipt artifacts are not those
    // of the last judgement (receiptArtifactsSignature); the open file, its unsaved flag and the
    // refresh's status line change the live notes alone. The options are no
    // input: the judgement is of the manifest built, whatever the format
    // chosen since. AppModel starts and stops it.
    void followDeliveryStateInputs();
    void stopFollowingDeliveryStateInputs();
    // The judgement worked out now when an input moved since it was
    // published (an action that acts on it); else the published one.
    const ManuscriptDeliveryState &currentDeliveryState();
    // The card's hint: the published state's.
    ManuscriptDeliveryActionHint manuscriptCardActionHint() { return currentDeliveryState().hint; }

    // --- Export receipts of the workflow runs (ManuscriptReceiptLookup.cpp), main thread only
    // Candidates: the current run, then the stored runs, those with an
    // instruction; artifacts ready or applied; the first copy of an id.

    // The newest receipt artifact; none without one.
    std::optional<AIWorkflowArtifact> latestManuscriptExportReceiptArtifact() const;
    // The vault and the receipt artifacts the lines below would look at, in
    // their order: equal, the lines are the same (no sidecar read).
    QString receiptArtifactsSignature() const;
    // The newest export: "path · status · time · summary · Workflow id", or "暂无导出记录。".
    QString latestManuscriptExportArtifactLine() const;
    // "time · file name" of the newest readable receipt in `format`, or "暂无 <format> 收据".
    QString latestManuscriptReceiptLine(ManuscriptExportFormat format) const;
    // The receipt of a manuscript task: its run's newest, else one rebuilt
    // from the sidecar path its checkpoints or logs noted; none otherwise.
    std::optional<AIWorkflowArtifact> taskExportReceiptArtifact(const NORVELLETaskRecord &task) const;
    // The task center's receipt status of a manuscript task ("无清单",
    // "无收据" or the freshness of its receipt); none for other kinds.
    std::optional<ManuscriptDeliveryFreshness> taskManuscriptDeliveryFreshness(const NORVELLETaskRecord &task) const;
    // The PDF template in force for an export in `format`: the selected
    // preset's name, use case, description and layout line (from the preset's
    // own settings) and the digest of the template code; the empty snapshot
    // for every other format. Main thread.
    ManuscriptExportTemplateSnapshot currentManuscriptTemplateSnapshot(ManuscriptExportFormat format) const;

    // --- The assistant's manuscript context (ManuscriptContextSections.cpp), main thread only

    // The current assembly manifest: none until the manuscript assembly writes one.
    std::optional<ManuscriptAssemblyManifest> loadManuscriptAssemblyManifest() const;
    // "### 成书编排清单（只读）" with at most `issueLimit` issues and
    // `sectionLimit` included sections, then the recent Outliner batches and
    // manuscript workflow run.
    QString manuscriptAssemblyContextSection(int issueLimit, int sectionLimit);
    // The last `limit` Outliner batch records, newest first; empty without any.
    QString recentOutlinerBatchSection(int limit);
    // The newest manuscript workflow run with its last `artifactLimit`
    // manuscript artifacts; empty without such a run.
    QString recentManuscriptWorkflowSection(int artifactLimit) const;

    NV_PUBLISHED(ManuscriptBuildOptions, manuscriptBuildOptions);
    NV_PUBLISHED(ManuscriptBuildPreview, manuscriptBuildPreview, emptyManuscriptBuildPreview());
    NV_PUBLISHED(QString, manuscriptBuildPreviewStatus, QStringLiteral("未生成导出预览"));
    NV_PUBLISHED(QString, manuscriptBuildStatus, QStringLiteral("未导出手稿"));
    // Moves on each time a delivered file's hash check ends: a view that
    // shows the delivery freshness reads it again.
    NV_PUBLISHED(int, deliveryCheckRevision);
    NV_PUBLISHED(ManuscriptDeliveryState, manuscriptDeliveryState);
    // How many judgements were worked out (tests, the benchmark).
    int deliveryStateEvaluations{};

    // Plain working state: caches, signatures, counters and task handles.
    int manuscriptBuildExportGeneration{};
    int manuscriptBuildPreviewRefreshGeneration{};
    // Run on the pool at the start of every background preview build when
    // set (a test holds a build there).
    std::function<void()> previewBuildGate{};

    // As the application goes: a build on the pool stops at its next file
    // and this waits (at most `limitMs`) until none runs, so none writes a
    // store after the model is gone. Later refreshes build nothing.
    void finishManuscriptBuildPreviewRefresh(int limitMs);

private:
    enum class DeliveryInputs { receipts, verdict, liveNotes };
    void scheduleDeliveryState(DeliveryInputs moved);
    void publishDeliveryState();
    QList<QMetaObject::Connection> m_deliveryStateInputs;
    bool m_deliveryStatePending = false;
    // An input of the freshness or the hint moved, not only a live note's.
    bool m_deliveryVerdictPending = false;
    // The receipts (the runs, the vault) moved: the receipt lines too, when
    // the receipt artifacts are not those of the last lines.
    bool m_deliveryReceiptsPending = false;
    QString m_receiptLinesSignature;

    // What the builds on the pool share with the topic: the newest
    // refresh's generation and the count of builds running
    // (ManuscriptBuildPreview.cpp).
    struct PreviewBuilds;
    std::shared_ptr<PreviewBuilds> m_previewBuilds;
    PreviewBuilds &previewBuilds();
    TaskHandle m_previewRefreshTask;
    // A file counts as a chapter for the unsaved note: below a manuscript
    // root folder, else by the chapter-file test.
    bool isManuscriptChapterForDelivery(const QString &url);

    // The rebuild on this thread: the preview built, written and published
    // (also when the write failed), an older background refresh dropped; the
    // manifest file's path or the write's error, none without a vault.
    std::optional<Result<QString>> publishRebuiltPreview();

    // The export waiting for the preview it asked for (ManuscriptExport.cpp):
    // its vault and what to call once it is decided.
    struct AwaitedExport {
        QString root;
        std::function<void()> settled;
        int generation = 0; // of the refresh it waits for
    };
    std::optional<AwaitedExport> m_awaitedExport;
    // A preview of the current book was published: the export waiting for
    // one goes on in a turn of its own.
    void continueAwaitedExportSoon();
    // The export from the save panel on, over the book's rebuilt `manifest`.
    void exportWithManifest(const ManuscriptAssemblyManifest &manifest);
    // The chat's answer to its export once that is decided: a paused or
    // cancelled one (ManuscriptChatExport.cpp).
    void answerExportInChat();

    // The delivered files' hash checks, by path, and those on the pool
    // (ManuscriptDeliveryFreshness.cpp).
    struct DeliveredFileChecks;
    mutable std::shared_ptr<DeliveredFileChecks> m_deliveredFiles;
    DeliveredFileChecks &deliveredFiles() const;
    // The file a receipt delivered, as its status and its hash checks know
    // it; with `startCheck` a file not checked since its last change is
    // hashed on the pool (once per change) and is being checked, without it
    // such a file counts as the receipt's.
    enum class DeliveredFileState { asReceipted, changed, checking };
    DeliveredFileState deliveredFileState(const QString &root, const ManuscriptExportReceipt &receipt,
                                          bool startCheck) const;

    // Whether `preview` is a build of this session (its manifest answers
    // before the file's).
    static bool holdsBuild(const ManuscriptBuildPreview &preview);
    // The manifest file as last read, and the change signature of that read
    // (both cleared once the preview holds a build).
    mutable QString m_assemblyFileSignature;
    mutable std::optional<ManuscriptAssemblyManifest> m_assemblyFileManifest;
};
