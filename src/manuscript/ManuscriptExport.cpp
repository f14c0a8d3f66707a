/*
 * Takes a manuscript export from the request to a checked output with its receipt on disk.
 * exportManuscript asks for a fresh preview and parks the request; continueAwaitedExportSoon picks
 * it up once a new enough preview is out; exportWithManifest asks for the target, opens the task
 * records and hands a ManuscriptExportJob by value to a detached task. performManuscriptExport
 * does the work there without a topic of its own, and its outcome goes to finishManuscriptExport
 * or failManuscriptExport. Two counters tell stale work from current along the way: the preview
 * refresh generation and the export generation.
 */
#include "manuscript/ManuscriptExport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMutex>
#include <QPointer>

#include <utility>

#include "ai/runs/AIWorkflowRecords.h"
#include "ai/supervisor/ManuscriptBuildWorkflow.h"
#include "app/AppModel.h"
#include "app/Json.h"
#include "app/ShellTopic.h"
#include "app/TaskStarter.h"
#include "app/TextFile.h"
#include "app/VaultRelativePath.h"
#include "intelligence/ProjectIntelligenceService.h"
#include "backup/StagingLeftovers.h"
#include "manuscript/ManuscriptAssembly.h"
#include "manuscript/ManuscriptExportChecks.h"
#include "manuscript/ManuscriptHints.h"
#include "manuscript/ManuscriptReceipts.h"
#include "manuscript/ManuscriptTopic.h"
#include "manuscript/ManuscriptWriters.h"
#include "platform/UserPrompt.h"
#include "tasks/TaskCenterTopic.h"
#include "typst/TypstTopic.h"
#include "vault/VaultFiles.h"
#include "vault/VaultTopic.h"

namespace PIS = ProjectIntelligenceService;

namespace {

bool isPDF(ManuscriptExportFormat format)
{
    return format == ManuscriptExportFormat::pdf;
}

// Ends both the receipt's log line and its artifact record, so the two read alike.
QString receiptNote(ManuscriptExportFormat format)
{
    return QStringLiteral(" · 记录输出 hash、manifest hash、Binder/章节身份摘要") +
           (isPDF(format) ? QStringLiteral("、PDF 模板快照") : QString());
}

// Empty stays empty, which lets callers test for "no vault". Different spellings of one folder
// compare equal afterwards: /a/b/ and /a/./b both become /a/b. Links are not followed here;
// canonicalPlace does that.
QString standardizedRoot(const QString &root)
{
    return root.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(root).absoluteFilePath());
}

// Below the vault the path relative to it, elsewhere the absolute one.
QString displayPathUnder(const QString &root, const QString &path)
{
    QString folder = standardizedRoot(root);
    const QString file = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (folder.isEmpty())
        return file;
    // The slash makes the prefix test match whole folder names. Without it /v/book2/a.pdf would
    // count as below /v/book and be shown as "2/a.pdf".
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return file.startsWith(folder) ? file.mid(folder.size()) : file;
}

// Where a path leads with every link on its way followed: the deepest part
// that exists made canonical, the rest as written; empty when a link there
// leads nowhere.
QString canonicalPlace(const QString &path)
{
    QString probe = QDir::cleanPath(path);
    QString rest;
    // Climbs until something exists. exists() follows links and is false for one that leads
    // nowhere, so isSymLink stops the climb there and the canonical path then comes back empty.
    // With /v/link leading to /w and no "new" in it, /v/link/new/a.pdf collects "a.pdf", then
    // "new/a.pdf", stops at /v/link and gives /w/new/a.pdf.
    while (!QFileInfo::exists(probe) && !QFileInfo(probe).isSymLink()) {
        const QString parent = QFileInfo(probe).path();
        // A root is its own parent, so the loop would not end without this stop when nothing on
        // the way exists.
        if (parent == probe)
            return {};
        rest = rest.isEmpty() ? QFileInfo(probe).fileName() : QFileInfo(probe).fileName() + u'/' + rest;
        probe = parent;
    }
    const QString canonical = QFileInfo(probe).canonicalFilePath();
    if (canonical.isEmpty())
        return {};
    return rest.isEmpty() ? canonical : QDir::cleanPath(canonical + u'/' + rest);
}

// Why an export must not write `target`; none when it may. The book's own
// files are never replaced: the target's place is resolved with every link
// followed (a folder linked to a volume, a file linked to a chapter, ".."
// in the path) and compared with the vault's real files. Refused: a place
// under .norvelle, and any file of the vault that is there already without
// its export receipt beside it (a chapter, a setting, and as much a file
// the book's walk passes over: one over 2 MiB, a picture, one in a skipped
// folder); an earlier export, with its receipt, may be replaced. Below the
// vault the target's folder must resolve inside it (VaultFiles): a folder
// linked out of the vault is refused as such.
std::optional<QString> exportTargetRefusal(const QString &root, const QString &target)
{
    if (root.isEmpty())
        return std::nullopt;
    const QString clean = QDir::cleanPath(QFileInfo(target).absoluteFilePath());
    const QString displayPath = displayPathUnder(root, clean);
    const QString sourceLine = QStringLiteral("已取消导出：不能覆盖书稿源文件或 .norvelle 中的文件（");
    const QString folder = QFileInfo(clean).path();
    // Tested only for a target written below the vault and not directly in its top folder. With
    // /v/out linked to /mnt/x, the target /v/out/a.pdf is refused here, while /mnt/x/a.pdf chosen
    // directly skips this test and passes the next one as a place outside the vault.
    if (isSameOrBelowPath(folder, standardizedRoot(root)) && folder != standardizedRoot(root)) {
        if (auto resolved = VaultFiles::resolve(root, folder); !resolved)
            return VaultFiles::outsideVault(root, clean).message;
    }
    const QString realRoot = QFileInfo(root).canonicalFilePath();
    const QString place = canonicalPlace(clean);
    if (realRoot.isEmpty() || place.isEmpty() || !isSameOrBelowPath(place, realRoot))
        return std::nullopt;
    // The extra 1 drops the slash after the root: for /v and /v/ch/1.md, mid(3) leaves "ch/1.md".
    const QString relative = place == realRoot ? QString() : place.mid(realRoot.size() + 1);
    // Names the path as chosen and, when a link makes the real place differ, that place after an
    // arrow, as in "old.pdf → ch/1.md". Otherwise a plain looking name would be refused with no
    // visible reason.
    const auto refused = [&]() -> QString {
        const QString named = relative == displayPath || relative.isEmpty()
                                  ? displayPath
                                  : displayPath + QStringLiteral(" → ") + relative;
        return sourceLine + named + QStringLiteral("）");
    };
    // An empty relative path means the target is the vault folder itself. The slash in the prefix
    // keeps a sibling such as .norvelle-old out of this rule; it falls under the receipt rule
    // below instead.
    if (relative.isEmpty() || relative == u".norvelle" || relative.startsWith(u".norvelle/"))
        return refused();
    const QFileInfo existing(place);
    // The receipt is looked for beside the resolved place, not beside the path as chosen, so a
    // receipt next to a link does not release the file the link leads to. A place where nothing
    // exists yet passes.
    if ((existing.exists() || existing.isSymLink()) && !QFileInfo::exists(exportReceiptPath(place)))
        return refused();
    return std::nullopt;
}

} // namespace

QString ManuscriptTopic::exportDisplayPath(const QString &path) const
{
    return displayPathUnder(model().vault().projectRoot(), path);
}

bool ManuscriptTopic::isManuscriptExportBlocked(const ManuscriptAssemblyManifest &manifest) const
{
    return manuscriptDeliveryActionHint(manifest, currentManuscriptDeliveryFreshness(manifest)).isBlocking;
}

// Works out the hint from the same two inputs as isManuscriptExportBlocked, so that the title and
// detail shown belong to the reason that stopped the export. Change both calls together.
void ManuscriptTopic::reportManuscriptExportBlocked(const ManuscriptAssemblyManifest &manifest)
{
    const QString summary = manuscriptAssemblySummaryLine(manifest);
    const ManuscriptDeliveryActionHint hint =
        manuscriptDeliveryActionHint(manifest, currentManuscriptDeliveryFreshness(manifest));
    manuscriptBuildStatus = QStringLiteral("导出已暂停：") + hint.title + QStringLiteral(" · ") +
                            manifest.readinessLevel + QStringLiteral(" · ") + summary + QStringLiteral(" · ") +
                            hint.detail;
    manuscriptBuildPreviewStatus = QStringLiteral("成书检查：") + manifest.readinessLevel + QStringLiteral(" · ") + summary;
    ShellTopic &shell = model().shell();
    shell.statusText = hint.title;
    shell.showRightPanel(RightPanelMode::overview, QString());
    shell.isRightPanelCollapsed = false;
}

// `settled` runs when the request is over with, whether it was started, paused, cancelled or
// dropped. For an export that goes ahead this is when the background task has been started, not
// when the file is written.
void ManuscriptTopic::exportManuscript(std::optional<ManuscriptExportFormat> format, std::function<void()> settled)
{
    // The format is stored in the topic's build options and stays there, so a later call without a
    // format, such as the retry handler's, uses it again unless the options have changed since.
    if (format) {
        ManuscriptBuildOptions options = manuscriptBuildOptions();
        options.format = *format;
        manuscriptBuildOptions = options;
    }
    const QString root = model().vault().projectRoot();
    if (root.isEmpty() || !QFileInfo(root).isDir()) {
        // No book to build: the empty manifest pauses at once.
        exportWithManifest(rebuildManuscriptBuildPreview());
        if (settled)
            settled();
        return;
    }
    // The book is rebuilt on the pool; the export goes on once a preview of
    // the book as it is now has been published.
    if (m_awaitedExport && standardizedPath(m_awaitedExport->root) == standardizedPath(root)) {
        // A second request for the same vault joins the one already waiting: a single export
        // follows, and both callbacks run in the order they were given. A request without a
        // callback leaves the chain as it is.
        if (settled)
            m_awaitedExport->settled = [first = std::move(m_awaitedExport->settled), second = std::move(settled)] {
                if (first)
                    first();
                second();
            };
    } else {
        // One asked for in another vault did nothing and is done with.
        const std::optional<AwaitedExport> dropped = std::exchange(m_awaitedExport, AwaitedExport{root, std::move(settled)});
        // By now the new request has taken the old one's place, so whatever this callback does, it
        // meets the new state.
        if (dropped && dropped->settled)
            dropped->settled();
    }
    refreshManuscriptBuildPreview(true, false);
    // Read after the refresh was asked for, so that the wait is for that refresh and not for one
    // before it. For a joined request this moves the wait on: if 7 was awaited and the new refresh
    // is numbered 8, the publication of 7 no longer releases the export.
    m_awaitedExport->generation = manuscriptBuildPreviewRefreshGeneration;
}

void ManuscriptTopic::continueAwaitedExportSoon()
{
    if (!m_awaitedExport)
        return;
    // Taken at the call and not inside the queued lambda. A refresh asked for between the two may
    // raise the counter, and reading it late would pass the older preview off as the one awaited.
    const int published = manuscriptBuildPreviewRefreshGeneration;
    // Queued, so the save panel does not open inside the caller's own call. With the topic as
    // context object, Qt drops the call if the topic is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this, published] {
            // A preview older than the one the export asked for (a request
            // made since) leaves it waiting for its own.
            if (!m_awaitedExport || published < m_awaitedExport->generation)
                return;
            // Emptied before the export starts, so a request made while exportWithManifest runs,
            // or from the callback, becomes a wait of its own and is not wiped afterwards.
            const AwaitedExport awaited = *std::exchange(m_awaitedExport, std::nullopt);
            const QString current = model().vault().projectRoot();
            // The vault may have been closed or changed during the wait. The export is then
            // skipped, but the callback still runs.
            if (!current.isEmpty() && standardizedPath(current) == standardizedPath(awaited.root))
                exportWithManifest(manuscriptBuildPreview().assemblyManifest);
            if (awaited.settled)
                awaited.settled();
        },
        Qt::QueuedConnection);
}

// The tests come before any record is made: a blocked book, a cancelled panel or a refused target
// leaves only status text behind, with no task, no workflow run and no new generation. Keep
// further reasons to stop above beginTask, or they will have to end the task as well.
void ManuscriptTopic::exportWithManifest(const ManuscriptAssemblyManifest &manifest)
{
    if (isManuscriptExportBlocked(manifest)) {
        reportManuscriptExportBlocked(manifest);
        return;
    }
    const ManuscriptBuildOptions options = manuscriptBuildOptions();
    const QString root = model().vault().projectRoot();
    // The folder of this default place is created before the panel opens there, even if the panel
    // is then cancelled.
    const QString suggested = PIS::defaultExportURL(root, options.format);
    (void)TextFile::ensureFolder(QFileInfo(suggested).absolutePath());

    UserPrompt::SavePanel panel;
    panel.title = QStringLiteral("导出手稿");
    panel.startFolder = QFileInfo(suggested).absolutePath();
    panel.proposedName = QFileInfo(suggested).fileName();
    panel.canCreateFolders = true;
    const std::optional<QString> chosen = model().userPrompt().chooseToSave(panel);
    if (!chosen || chosen->trimmed().isEmpty()) {
        manuscriptBuildStatus = QStringLiteral("已取消导出");
        return;
    }
    const QString output = QFileInfo(*chosen).absoluteFilePath();
    const QString displayPath = exportDisplayPath(output);
    if (const std::optional<QString> refusal = exportTargetRefusal(root, output)) {
        manuscriptBuildStatus = *refusal;
        model().shell().statusText = *refusal;
        return;
    }

    const QString formatName = rawValue(options.format);
    const TypstTopic &typst = model().typst();
    const QString presetName = rawValue(typst.typstBookPreset());
    TaskCenterTopic &center = model().taskCenter();
    // "exportManuscript" is also the name registerRetryHandlers registers its handler under, so
    // change the two together.
    const QString taskID = center.beginTask(NORVELLETaskKind::manuscriptBuild, QStringLiteral("导出手稿：") + formatName,
                                            displayPath, QStringLiteral("本机导出"), QStringLiteral("exportManuscript"),
                                            {{QStringLiteral("format"), formatName},
                                             {QStringLiteral("typstPreset"), presetName}});
    const QString runID = beginManuscriptBuildWorkflow(model(), taskID, options.format, displayPath);
    // The highest number marks the current export. If 4 starts while 3 is running, 3 is not
    // stopped: it still delivers its file and closes its task, but no longer touches the preview
    // or the status lines.
    const int generation = ++manuscriptBuildExportGeneration;

    // Options, template and settings are gathered here, before the task starts, so a later change
    // to them does not reach an export under way. The book is not among them: the task builds it
    // from vaultRoot.
    ManuscriptExportJob job;
    job.vaultRoot = root;
    job.options = options;
    job.templateSnapshot = currentManuscriptTemplateSnapshot(options.format);
    job.outputPath = output;
    job.bookSettings = typst.typstBookSettings();
    job.templateCode = typst.writersTypstTemplateCode();
    job.taskID = taskID;
    job.workflowRunID = runID;
    job.generation = generation;

    const QString running = QStringLiteral("正在后台导出 ") + formatName +
                            (isPDF(options.format) ? QStringLiteral(" 手稿 · 模板 ") + presetName + QStringLiteral("...")
                                                   : QStringLiteral(" 手稿..."));
    manuscriptBuildStatus = running;
    model().shell().statusText = QStringLiteral("手稿导出已进入后台任务");
    center.appendTaskLog(taskID,
                         isPDF(options.format)
                             ? QStringLiteral("后台构建已启动；PDF 成书模板：") + presetName +
                                   QStringLiteral("。主界面可继续切换页面和编辑。")
                             : QStringLiteral("后台构建已启动；主界面可继续切换页面和编辑。"),
                         QStringLiteral("构建"), NORVELLETaskLogLevel::info, NORVELLETaskEventPhase::execute, QString());

    // The stage running, on the status lines at most every 100 ms and only
    // while this export is the current one.
    struct Progress {
        QMutex mutex;
        QElapsedTimer sincePosted;
    };
    // The job, and stageStarted with it, is copied into both closures below. The shared pointer
    // gives the copies one timer, and the mutex lets them be called from different threads.
    auto progress = std::make_shared<Progress>();
    // The topic may be gone by the time a posted line arrives; the pointer is null then. It is
    // tested only inside the posted lambda, on the main thread.
    const QPointer<ManuscriptTopic> self(this);
    job.stageStarted = [progress, self, generation, running](const QString &stage) {
        {
            QMutexLocker lock(&progress->mutex);
            // A timer not yet started is invalid, which lets the first stage through. A stage that
            // comes too soon is dropped, not delayed: of stages at 0, 40 and 120 ms, the first and
            // the third are shown.
            if (progress->sincePosted.isValid() && progress->sincePosted.elapsed() < 100)
                return;
            progress->sincePosted.start();
        }
        task_detail::postToMainThread([self, generation, running, stage] {
            if (!self || self->manuscriptBuildExportGeneration != generation)
                return;
            // Built from the fixed opening text each time, so stages replace one another instead
            // of piling up.
            const QString line = running + QStringLiteral(" · ") + stage;
            self->manuscriptBuildStatus = line;
            self->model().shell().statusText = line;
        });
    };
    // Runs before the closures below take their copies of the job; a change to it after that would
    // not reach them.
    if (exportJobHook)
        exportJobHook(job);

    startDetachedTask<ManuscriptExportOutcome>(
        this, [job](const TaskHandle &) { return performManuscriptExport(job); },
        [this, job](ManuscriptExportOutcome outcome) {
            if (outcome.error)
                failManuscriptExport(job, *outcome.error);
            else
                finishManuscriptExport(job, outcome);
        },
        TaskPriority::userInitiated);
}

// Output and receipt are both staged and checked before either is committed, so a failure up to
// that point leaves an earlier export and its receipt in place. The assembly manifest is written
// near the start and is not taken back when a later step fails.
ManuscriptExportOutcome ManuscriptTopic::performManuscriptExport(const ManuscriptExportJob &job)
{
    ManuscriptExportOutcome outcome;
    const auto stage = [&job](const QString &name) {
        if (job.stageStarted)
            job.stageStarted(name);
    };
    // Returns a copy of the outcome with whatever was gathered so far. The caller looks at `error`
    // first and passes on only that, so the unfilled parts are not read.
    const auto failed = [&outcome](const AppError &error) {
        outcome.error = error;
        return outcome;
    };

    stage(QStringLiteral("编排清单"));
    // Built anew instead of taken from the preview. The files may have changed while the save
    // panel was open, so the manifest that let the export through is not relied on, and this one
    // goes through verifyManifestBeforeExport.
    PIS::ManuscriptExportBuild build = PIS::buildManuscriptForExport(job.vaultRoot, job.options, job.templateSnapshot);
    if (job.afterBuild)
        job.afterBuild();
    outcome.manifest = std::move(build.manifest);
    auto manifestPath = PIS::writeAssemblyManifest(outcome.manifest, job.vaultRoot);
    if (!manifestPath)
        return failed(manifestPath.error());
    outcome.manifestPath = *manifestPath;
    if (auto checked = PIS::verifyManifestBeforeExport(outcome.manifest, job.options); !checked)
        return failed(checked.error());

    stage(QStringLiteral("导出产物"));
    // Asked again here: a link may have been put on the way since the panel.
    if (const std::optional<QString> refusal = exportTargetRefusal(job.vaultRoot, job.outputPath))
        return failed(AppError::make(AppError::Code::PermissionDenied, *refusal));
    // A target folder outside the vault (no open sweeps it) loses what an
    // export a kill cut off staged there before this one stages.
    if (const QString folder = QFileInfo(job.outputPath).absolutePath();
        !isSameOrBelowPath(standardizedPath(folder), standardizedPath(job.vaultRoot)))
        (void)sweepExportLeftovers(folder, processStartTime());
    // The documents come from the same build as the manifest, which keeps text and counts
    // comparable in the checks. The book must live on until the PDF title check reads its
    // documents.
    const PIS::ManuscriptBook book{job.vaultRoot, outcome.manifest.projectName, std::move(build.documents)};
    auto staged = PIS::stageManuscript(book, job.options, job.outputPath, job.bookSettings, job.templateCode);
    if (!staged)
        return failed(staged.error().error);
    // The receipt and the checks below are given this staged file, because until the commit the
    // target is still the earlier export or absent.
    const QString stagedOutput = staged->staged.temporaryPath();
    outcome.result = staged->result;

    stage(QStringLiteral("导出收据"));
    auto receipt = PIS::stageExportReceipt(outcome.manifest, outcome.result, job.vaultRoot, job.templateSnapshot,
                                           stagedOutput);
    if (!receipt)
        return failed(receipt.error());
    if (job.afterStagedReceipt)
        job.afterStagedReceipt(stagedOutput);

    stage(QStringLiteral("一致性校验"));
    auto report = PIS::verifyExportConsistency(outcome.manifest, outcome.result, receipt->temporaryPath(),
                                               job.vaultRoot, job.options, job.templateSnapshot, stagedOutput);
    // An error means the check could not be carried out; a report that did not pass means it ran
    // and found a difference. Both end the export before a commit.
    if (!report)
        return failed(report.error());
    if (!report->passed)
        return failed(AppError::make(AppError::Code::Other, report->summary));
    // The counts agree; a PDF must also hold every chapter's title in its text.
    if (isPDF(job.options.format)) {
        if (Status titles = PIS::verifyPdfTitles(*report, stagedOutput, book.documents); !titles)
            return failed(titles.error());
    }
    outcome.report = *report;

    // The output first, then the receipt that vouches for it; the receipt
    // there gives way first to one that vouches for nothing, so a kill
    // between the two commits leaves none beside a file it did not hash.
    if (Status pending = PIS::writePendingExportReceipt(*receipt); !pending)
        return failed(pending.error());
    if (auto committed = staged->staged.commit(); !committed)
        return failed(committed.error());
    // The hash is read back from the receipt's own bytes, not computed again. If they cannot be
    // parsed, hash and stamp stay unset, the export still succeeds, and finishManuscriptExport
    // skips its note of the checked file. The stamp is taken after the commit because it must
    // describe the delivered file, not the staged one.
    if (auto vouched = json::fromJsonBytes<ManuscriptExportReceipt>(receipt->bytes())) {
        outcome.outputSHA256 = vouched->outputSHA256;
        outcome.outputStamp = fileStampOf(staged->staged.path());
    }
    if (job.afterOutputCommitted)
        job.afterOutputCommitted();
    // A failure here is reported as a failed export although the new output is already in place,
    // with the pending receipt beside it.
    if (auto committed = receipt->commit(); !committed)
        return failed(committed.error());
    outcome.receiptPath = exportReceiptPath(outcome.result.outputURL);
    return outcome;
}

// Two tests decide how much is done. If another vault is open by now, nothing is recorded, since
// the task and run belong to the vault exported from; the files stay where they were written. If a
// newer export has started, only the preview, the status lines and the folder display are left
// out, while logs, artifacts and completion are still recorded.
void ManuscriptTopic::finishManuscriptExport(const ManuscriptExportJob &job, const ManuscriptExportOutcome &outcome)
{
    if (standardizedRoot(model().vault().projectRoot()) != standardizedRoot(job.vaultRoot))
        return;
    const bool current = job.generation == manuscriptBuildExportGeneration;
    const ManuscriptAssemblyManifest &manifest = outcome.manifest;
    const ManuscriptBuildResult &result = outcome.result;
    const QString summaryLine = manuscriptAssemblySummaryLine(manifest);
    const QString outputName = QFileInfo(result.outputURL).fileName();
    const QString receiptName = QFileInfo(outcome.receiptPath).fileName();
    const QString manifestPath = model().vault().vaultRelativePath(outcome.manifestPath);
    const QString receiptPath = exportDisplayPath(outcome.receiptPath);
    const QString outputPath = exportDisplayPath(result.outputURL);
    const QString counts = QString::number(result.documentCount) + QStringLiteral(" 个文档 · ") +
                           QString::number(result.wordCount) + QStringLiteral(" 词/字 · ");

    if (current) {
        ManuscriptBuildPreview preview;
        preview.generatedAt = manifest.generatedAt;
        preview.includedCount = manifest.includedCount;
        preview.excludedCount = manifest.excludedCount;
        preview.wordCount = manifest.wordCount;
        preview.characterCount = manifest.characterCount;
        // Excluded sections are listed too, with their reason, as in the manifest. The braces fill
        // the item's fields by position, so their order must follow its declaration.
        for (const ManuscriptAssemblySection &section : manifest.sections)
            preview.items.append({section.relativePath, section.title, section.role, section.wordCount,
                                  section.characterCount, section.included, section.reason});
        preview.assemblyManifest = manifest;
        // A background refresh still running would publish an older book over it.
        ++manuscriptBuildPreviewRefreshGeneration;
        manuscriptBuildPreview = preview;
        manuscriptBuildPreviewStatus =
            QStringLiteral("预览完成：") + summaryLine + QStringLiteral(" · ") + QString::number(manifest.wordCount) +
            QStringLiteral(" 词/字 · ") +
            (manifest.issues.isEmpty() ? QStringLiteral("无编排风险")
                                       : QString::number(manifest.issues.size()) + QStringLiteral(" 项编排提示"));
        manuscriptBuildStatus = QStringLiteral("已导出 ") + counts + QStringLiteral("一致性校验通过 · ") + summaryLine +
                                QStringLiteral(" · ") + outputName;
        const QString identity = PIS::chapterIdentityStatusLine(manifest);
        // The file manager is asked to show the folder; whether one answers
        // is known only later, and the prompt says so when none does.
        model().shell().statusText = QStringLiteral("手稿导出完成：") + outputPath +
                                     (identity.isEmpty() ? QString() : QStringLiteral("；") + identity);
        model().userPrompt().revealInFileManager(QFileInfo(result.outputURL).absolutePath());
        // An export asked for meanwhile waits for the book as it is now, not
        // for this export's: its build, dropped by the publication above, is
        // started again.
        if (m_awaitedExport) {
            refreshManuscriptBuildPreview(true, false);
            m_awaitedExport->generation = manuscriptBuildPreviewRefreshGeneration;
        }
    }

    // The export's check hashed what it delivered: no need to hash it again.
    if (outcome.outputStamp && !outcome.outputSHA256.isEmpty()) {
        noteDeliveredFileChecked(result.outputURL, *outcome.outputStamp, outcome.outputSHA256);
        deliveryCheckRevision = deliveryCheckRevision() + 1;
    }

    TaskCenterTopic &center = model().taskCenter();
    // Saved before the calls below, which may change the center's status line. An overtaken export
    // puts it back at the end, so that it does not hide what the newer one has to say.
    const QString keptCenterStatus = center.taskCenterStatus();
    // One issue of level "风险" is enough to log the manifest line as a warning; a manifest with
    // nothing but milder issues is logged as info.
    const bool risky = std::any_of(manifest.issues.cbegin(), manifest.issues.cend(),
                                   [](const ManuscriptAssemblyIssue &issue) { return issue.level == u"风险"; });
    const QString issueCount = QString::number(manifest.issues.size());
    center.appendTaskLog(job.taskID,
                         QStringLiteral("导出前编排清单已生成：") + QString::number(manifest.includedCount) +
                             QStringLiteral(" 个纳入，") + QString::number(manifest.excludedCount) +
                             QStringLiteral(" 个排除，") + issueCount + QStringLiteral(" 项提示/风险"),
                         QStringLiteral("编排清单"), risky ? NORVELLETaskLogLevel::warning : NORVELLETaskLogLevel::info,
                         NORVELLETaskEventPhase::artifact, manifestPath);
    recordManuscriptBuildArtifact(model(), job.workflowRunID, job.taskID, AIWorkflowArtifactKind::manuscriptAssembly,
                                  QStringLiteral("成书编排清单"), manifestPath,
                                  manifest.readinessLevel + QStringLiteral("：") + manifest.readinessSummary +
                                      QStringLiteral(" · ") + summaryLine + QStringLiteral(" · ") + issueCount +
                                      QStringLiteral(" 项提示"),
                                  AIWorkflowArtifactStatus::ready, false);
    center.appendTaskLog(job.taskID, outcome.report.summary, QStringLiteral("一致性校验"),
                         NORVELLETaskLogLevel::success, NORVELLETaskEventPhase::checkpoint, receiptPath);
    center.appendTaskLog(job.taskID, QStringLiteral("手稿产物：") + outputName, QStringLiteral("导出产物"),
                         NORVELLETaskLogLevel::success, NORVELLETaskEventPhase::artifact, outputPath);
    center.appendTaskLog(job.taskID, QStringLiteral("导出收据：") + receiptName + receiptNote(result.format),
                         QStringLiteral("导出收据"), NORVELLETaskLogLevel::success, NORVELLETaskEventPhase::artifact,
                         receiptPath);
    center.appendTaskCheckpoint(job.taskID, QStringLiteral("导出收据已生成"), QStringLiteral("导出收据"), QString(),
                                receiptPath, NORVELLETaskCheckpointStatus::completed, outcome.report.summary);
    recordManuscriptBuildArtifact(model(), job.workflowRunID, job.taskID, AIWorkflowArtifactKind::manuscriptExport,
                                  QStringLiteral("手稿导出产物：") + rawValue(result.format), outputPath,
                                  QStringLiteral("已导出 ") + counts + summaryLine + QStringLiteral(" · ") + outputName,
                                  AIWorkflowArtifactStatus::ready, false);
    recordManuscriptBuildArtifact(model(), job.workflowRunID, job.taskID,
                                  AIWorkflowArtifactKind::manuscriptExportReceipt, QStringLiteral("手稿导出收据"),
                                  receiptPath,
                                  outcome.report.summary + receiptNote(result.format) + QStringLiteral(" · ") +
                                      receiptName,
                                  AIWorkflowArtifactStatus::ready, true);
    const QString summary = QStringLiteral("已导出 ") + counts + QStringLiteral("收据已生成 · 一致性校验通过 · ") + summaryLine;
    // Completion comes after the log lines, the checkpoint and the three artifact records, so a
    // task shown as done already has its output and receipt attached.
    center.completeTask(job.taskID, summary);
    center.recordTaskWorkflowEvent(job.taskID, AIWorkflowActionOutcomeStatus::producedArtifact,
                                   QStringLiteral("任务完成"), summary);
    center.updateTaskSubtask(job.taskID, AIWorkflowSubtaskStatus::succeeded, summary);
    if (current)
        center.taskCenterStatus = QStringLiteral("任务完成：") + summary;
    else
        center.taskCenterStatus = keptCenterStatus;
}

// Applies the same vault and generation tests as finishManuscriptExport. Workflow run and task are
// closed even for an overtaken export, which would otherwise go on looking as if it were running.
// The preview and a waiting request are left as they are.
void ManuscriptTopic::failManuscriptExport(const ManuscriptExportJob &job, const AppError &error)
{
    if (standardizedRoot(model().vault().projectRoot()) != standardizedRoot(job.vaultRoot))
        return;
    const bool current = job.generation == manuscriptBuildExportGeneration;
    const QString message = error.message;
    if (current) {
        manuscriptBuildStatus = QStringLiteral("手稿导出失败：") + message;
        model().shell().statusText = QStringLiteral("手稿导出失败");
    }
    finishManuscriptBuildWorkflow(model(), job.workflowRunID, job.taskID, ManuscriptBuildEnd::failed, message);
    TaskCenterTopic &center = model().taskCenter();
    const QString keptCenterStatus = center.taskCenterStatus();
    center.failTask(job.taskID, message, QStringLiteral("手稿导出失败"));
    if (!current)
        center.taskCenterStatus = keptCenterStatus;
}

// The task record is ignored: a retry goes through the whole path again with the options set now
// and asks for the target anew, whatever format or path the earlier task had. The empty optional
// is returned before the export has ended, so it says nothing about how that went. The handlers
// keep `this`, so the topic must outlive their use.
void ManuscriptTopic::registerRetryHandlers(TaskCenterTopic &center)
{
    center.registerRetryHandler(QStringLiteral("exportManuscript"), [this](const NORVELLETaskRecord &) {
        exportManuscript();
        return std::optional<QString>();
    });
    center.registerRetryHandler(QStringLiteral("inspectManuscriptReadiness"), [this](const NORVELLETaskRecord &) {
        inspectManuscriptReadiness();
        return std::optional<QString>();
    });
}
