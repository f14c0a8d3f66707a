/*
 * Judges whether the last export still matches the book, by comparing the newest receipt with the
 * current manifest and the delivered file with the hash in that receipt. Hash results are kept per
 * file together with the stamp they were made at, so an unchanged file normally costs one status
 * call. A moved stamp starts a background hash, and its end raises deliveryCheckRevision, which
 * makes the published delivery state judge again. The resulting freshness feeds the action hint,
 * the readiness line and the summary text.
 */
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include "ai/runs/AIWorkflowRecords.h"
#include "app/AppModel.h"
#include "app/FileContentCache.h"
#include "app/TaskStarter.h"
#include "app/VaultRelativePath.h"
#include "backup/ProjectMigration.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "manuscript/ManuscriptHints.h"
#include "manuscript/ManuscriptReceipts.h"
#include "manuscript/ManuscriptTopic.h"
#include "vault/VaultTopic.h"

namespace PIS = ProjectIntelligenceService;

namespace {

// A recorded receipt that cannot be read is a warning. The time shown is the task record's, since
// the receipt's own generatedAt cannot be had.
ManuscriptDeliveryFreshness unreadableReceipt(const QString &path, const QString &updatedAt)
{
    ManuscriptDeliveryFreshness freshness;
    freshness.status = QStringLiteral("收据缺失");
    freshness.title = QStringLiteral("最近导出收据无法读取");
    freshness.detail =
        QStringLiteral("任务中心仍保留记录，但 sidecar 文件不存在或已损坏；建议重新导出以恢复可追溯交稿链路。");
    freshness.receiptPath = path;
    freshness.updatedAt = updatedAt;
    freshness.isFresh = false;
    freshness.isWarning = true;
    return freshness;
}

// A vault imported from a migration package: the package left the exports
// on the machine it was made on.
ManuscriptDeliveryFreshness receiptLeftOnTheOldMachine(const QString &path, const QString &updatedAt)
{
    ManuscriptDeliveryFreshness freshness;
    freshness.status = QStringLiteral("导出在原电脑");
    freshness.title = QStringLiteral("上次的导出留在原来的电脑上");
    freshness.detail = QStringLiteral("这个 Vault 由迁移包导入，迁移包不带导出文件和收据；要在本机交稿，请在本机导出一次。");
    freshness.receiptPath = path;
    freshness.updatedAt = updatedAt;
    freshness.isFresh = false;
    // No warning here: the receipt is absent because the package does not carry it, not because
    // something was damaged.
    freshness.isWarning = false;
    return freshness;
}

// One hash check of a delivered file: its digest at the stamp it had before
// and after the read. A check of a file changed in the last moments (its
// stamp not settled) stands, and is made once more after the stamp has
// settled: a write in the same tick as the check could have left the stamp.
struct DeliveredFileCheck {
    FileStamp stamp;
    QString sha256;
    bool settled = false;
};

// The check of `path` read while its stamp stayed `stamp`, settled when the
// stamp had settled before the read began; none when the stamp moved
// meanwhile or the file could not be read.
std::optional<DeliveredFileCheck> hashDeliveredFile(const QString &path, const FileStamp &stamp)
{
    // Taken before the read. Asked afterwards, a stamp that settled only during the read would
    // mark the check as final although it began while a write could still go unnoticed.
    const bool settled = stamp.isSettled();
    auto digest = PIS::streamedFileDigest(path);
    // The stamp is compared again after the read: if a write moved it meanwhile, the digest may
    // mix old and new bytes and belongs to neither stamp.
    if (!digest || fileStampOf(path) != stamp)
        return std::nullopt;
    return DeliveredFileCheck{stamp, digest->sha256, settled};
}

} // namespace

struct ManuscriptTopic::DeliveredFileChecks {
    // Keyed by standardized path, one entry per file; a newer check replaces the older one.
    QHash<QString, DeliveredFileCheck> checks;
    // Path and stamp of each check on the pool, so one change is hashed once.
    QSet<QString> running;
};

// Creates the table on first use, also from const queries, since it is only a cache. A shared_ptr
// keeps its own deleter, so the struct can stay defined in this file.
ManuscriptTopic::DeliveredFileChecks &ManuscriptTopic::deliveredFiles() const
{
    if (!m_deliveredFiles)
        m_deliveredFiles = std::make_shared<DeliveredFileChecks>();
    return *m_deliveredFiles;
}

// Stores a digest the caller already has, which spares the next query a hash. The stamp must be
// the one the file had when those bytes were hashed; a later one would tie the digest to other
// content.
void ManuscriptTopic::noteDeliveredFileChecked(const QString &path, const FileStamp &stamp, const QString &sha256)
{
    deliveredFiles().checks.insert(standardizedPath(path), DeliveredFileCheck{stamp, sha256, stamp.isSettled()});
}

ManuscriptTopic::DeliveredFileState
ManuscriptTopic::deliveredFileState(const QString &root, const ManuscriptExportReceipt &receipt, bool startCheck) const
{
    const QString place = PIS::recordedFileLocation(root, receipt.outputPath);
    if (place.isEmpty())
        return DeliveredFileState::changed;
    // One status call; the bytes are hashed only when the stamp moved.
    const std::optional<FileStamp> stamp = fileStampOf(place);
    // A missing file or another size decides without hashing: a receipt for 48000 bytes and a file
    // of 48010 is a change.
    if (!stamp || stamp->size != receipt.outputByteCount)
        return DeliveredFileState::changed;
    DeliveredFileChecks &files = deliveredFiles();
    const QString key = standardizedPath(place);
    const auto kept = files.checks.constFind(key);
    const bool known = kept != files.checks.cend() && kept->stamp == *stamp;
    // Dereferences `kept`, so it may be called only when `known` is true and before anything is
    // inserted into checks.
    const auto verdict = [&] {
        return kept->sha256 == receipt.outputSHA256 ? DeliveredFileState::asReceipted : DeliveredFileState::changed;
    };
    // A settled check is final for its stamp. An unsettled one is accepted only while the stamp
    // itself is unsettled; the first query after it settles falls through and has the file hashed
    // again.
    if (known && (kept->settled || !stamp->isSettled()))
        return verdict();
    // The caller already has a reason for a new export. Without a known check the file gets the
    // benefit of the doubt, so no unproven change joins the reasons; the overall answer cannot
    // turn fresh, because those reasons stand.
    if (!startCheck)
        return known ? verdict() : DeliveredFileState::asReceipted;
    // The stamp is part of the job's name, so another write during a running check gets a check of
    // its own, while repeated queries for the same stamp do not.
    const QString job = key + u'|' + stamp->text();
    if (!files.running.contains(job)) {
        files.running.insert(job);
        auto *self = const_cast<ManuscriptTopic *>(this);
        // The background lambda holds copies of the key and stamp and touches no member; the table
        // is changed only in the completion lambda.
        startDetachedTask<std::optional<DeliveredFileCheck>>(
            self, [key, stamp = *stamp](const TaskHandle &) { return hashDeliveredFile(key, stamp); },
            [self, job, key](std::optional<DeliveredFileCheck> check) {
                DeliveredFileChecks &checked = self->deliveredFiles();
                // Removed even when the check gave no digest; otherwise this stamp could never be
                // checked again.
                checked.running.remove(job);
                if (check)
                    checked.checks.insert(key, *check);
                // Raised with or without a digest, so that a state showing "核对中" is evaluated
                // again.
                self->deliveryCheckRevision = self->deliveryCheckRevision() + 1;
            },
            TaskPriority::utility);
    }
    // The check made just before the stamp settled stands while it is made again.
    return known ? verdict() : DeliveredFileState::checking;
}

// A missing path, a receipt left behind by a migration and an unreadable receipt are answered
// early. After that the differences are collected as reasons, and the result is fresh only when
// there are none and the delivered file's hash matches.
ManuscriptDeliveryFreshness ManuscriptTopic::manuscriptDeliveryFreshness(const AIWorkflowArtifact &artifact,
                                                                          const ManuscriptAssemblyManifest &manifest) const
{
    const QString path = artifact.relativePath.trimmed();
    if (path.isEmpty()) {
        ManuscriptDeliveryFreshness freshness;
        freshness.status = QStringLiteral("收据缺失");
        freshness.title = QStringLiteral("导出收据路径未记录");
        freshness.detail = QStringLiteral("任务记录里有导出收据产物，但缺少路径；建议重新导出一次正式手稿。");
        freshness.receiptPath.clear();
        freshness.updatedAt = artifact.updatedAt;
        freshness.isFresh = false;
        freshness.isWarning = true;
        return freshness;
    }
    const QString root = model().vault().projectRoot();
    const std::optional<ManuscriptExportReceipt> read = PIS::readExportReceipt(root, path);
    if (!read) {
        // Asked only after the read has failed, so an imported vault that has a readable receipt
        // is judged like any other.
        if (stayedBehindByMigration(root, path))
            return receiptLeftOnTheOldMachine(path, artifact.updatedAt);
        return unreadableReceipt(path, artifact.updatedAt);
    }
    const ManuscriptExportReceipt &receipt = *read;
    const bool pdf = manifest.format == ManuscriptExportFormat::pdf;

    QStringList reasons;
    // An empty digest is handled apart from a mismatch: the receipt cannot tell whether the text
    // changed, and comparing would claim that it did.
    if (receipt.includedContentDigest.isEmpty())
        reasons << QStringLiteral("旧收据没有正文内容摘要");
    else if (receipt.includedContentDigest != PIS::includedContentDigest(manifest))
        reasons << QStringLiteral("正文内容或纳入顺序已变化");
    if (receipt.includedPathDigest != manifest.compileProvenance.includedPathDigest)
        reasons << QStringLiteral("纳入路径已变化");
    if (receipt.chapterIdentityDigest != manifest.compileProvenance.chapterIdentityDigest)
        reasons << QStringLiteral("章节身份摘要已变化");
    if (receipt.format != manifest.format)
        reasons << QStringLiteral("导出格式从 ") + rawValue(receipt.format) + QStringLiteral(" 变为 ") +
                       rawValue(manifest.format);
    // The template counts only for PDF. A receipt with neither preset name nor digest is reported
    // as having no snapshot instead of being compared field by field.
    if (pdf) {
        const ManuscriptExportTemplateSnapshot &was = receipt.templateSnapshot;
        if (was.presetName.trimmed().isEmpty() && was.templateDigest.trimmed().isEmpty()) {
            reasons << QStringLiteral("旧收据没有 PDF 模板快照");
        } else {
            const ManuscriptExportTemplateSnapshot now = currentManuscriptTemplateSnapshot(ManuscriptExportFormat::pdf);
            if (was.presetName != now.presetName || was.useCase != now.useCase || was.summary != now.summary ||
                was.layoutLine != now.layoutLine || was.templateDigest != now.templateDigest) {
                const auto named = [](const QString &name) {
                    return name.isEmpty() ? QStringLiteral("未知模板") : name;
                };
                reasons << QStringLiteral("PDF 模板从 ") + named(was.presetName) + QStringLiteral(" 变为 ") +
                               named(now.presetName);
            }
        }
    }
    if (receipt.includedCount != manifest.includedCount || receipt.excludedCount != manifest.excludedCount)
        reasons << QStringLiteral("纳入/排除数量已变化");
    if (receipt.wordCount != manifest.wordCount || receipt.characterCount != manifest.characterCount)
        reasons << QStringLiteral("字词或字符统计已变化");
    if (manifest.blockingIssueCount >= 1)
        reasons << QStringLiteral("当前成书清单存在 ") + QString::number(manifest.blockingIssueCount) +
                       QStringLiteral(" 项风险");
    // A receipt says what was delivered only while the delivered file is
    // still there as written: its hash checked since its last change. It is
    // hashed only when nothing else already asks for a new export. One
    // without the output's hash was written by an export cut off before its
    // own receipt: it vouches for no file.
    const bool vouches = !receipt.outputSHA256.isEmpty();
    if (!vouches)
        reasons << QStringLiteral("上次导出在写完收据前中断，收据不能为交稿文件作证");
    // Must stay below the manifest comparisons, because the empty reason list is what permits a
    // hash to start. A receipt without an output hash skips the file check and takes `changed`;
    // the `vouches` test below then keeps that from adding a second reason.
    const DeliveredFileState delivered =
        vouches ? deliveredFileState(root, receipt, reasons.isEmpty()) : DeliveredFileState::changed;
    if (vouches && delivered == DeliveredFileState::changed)
        reasons << QStringLiteral("上次导出产物已不在原位置或已被改动");

    ManuscriptDeliveryFreshness freshness;
    freshness.receiptPath = path;
    freshness.updatedAt = receipt.generatedAt;
    // This state arises only while the reasons are empty, so it has to be tested before the next
    // branch, which would otherwise call an unverified file consistent.
    if (delivered == DeliveredFileState::checking) {
        freshness.status = QStringLiteral("核对中");
        freshness.title = QStringLiteral("正在核对交稿文件…");
        freshness.detail = QStringLiteral("上次导出产物的大小或修改时间与上次核对时不同，正在后台重新计算 hash；"
                                          "核对完成前不判定为一致。");
        freshness.isFresh = false;
        freshness.isWarning = false;
    } else if (reasons.isEmpty()) {
        freshness.status = QStringLiteral("一致");
        freshness.title = QStringLiteral("当前书稿与上次导出一致");
        freshness.detail = pdf ? QStringLiteral("正文内容摘要、纳入路径、章节身份、PDF 模板和数量指标都与最近导出收据一致。")
                               : QStringLiteral("正文内容摘要、纳入路径、章节身份和数量指标都与最近导出收据一致。");
        freshness.isFresh = true;
        freshness.isWarning = false;
    } else {
        freshness.status = QStringLiteral("需重导");
        freshness.title = QStringLiteral("当前书稿已不同于上次导出");
        // Only the first five reasons are shown, in the order of the checks above. With seven, the
        // last two are missing from the text, but the status is the same.
        freshness.detail = reasons.mid(0, 5).join(QStringLiteral("；"));
        freshness.isFresh = false;
        freshness.isWarning = true;
    }
    return freshness;
}

QString ManuscriptTopic::manuscriptDeliveryFreshnessSummary(const ManuscriptDeliveryFreshness &freshness)
{
    QStringList parts{freshness.status + QStringLiteral("：") + freshness.title, freshness.detail};
    if (!freshness.receiptPath.trimmed().isEmpty())
        parts << QStringLiteral("收据：") + freshness.receiptPath.trimmed();
    if (!freshness.updatedAt.trimmed().isEmpty())
        parts << QStringLiteral("时间：") + freshness.updatedAt.trimmed();
    // The live notes are read at this moment and are not part of the freshness, so the same
    // freshness can give a different text later. Blank parts are removed last, so an empty detail
    // leaves no doubled separator.
    parts << manuscriptDeliveryLiveNotes();
    parts.removeIf([](const QString &part) { return part.trimmed().isEmpty(); });
    return parts.join(QStringLiteral(" · "));
}

QStringList ManuscriptTopic::manuscriptDeliveryLiveNotes()
{
    QStringList notes;
    const EditorTopic &editor = model().editor();
    const QString selected = editor.selectedURL();
    // Unsaved edits matter only in a manuscript chapter, since the verdict rests on what is saved;
    // a changed note elsewhere adds nothing.
    if (!selected.isEmpty() && editor.isDirty() && isManuscriptChapterForDelivery(selected))
        notes << QStringLiteral("注意：当前正文有未保存改动；交稿判断以已保存磁盘清单为准");
    // Recognised by a phrase inside the status line; if that wording changes, this note silently
    // stops appearing.
    if (manuscriptBuildPreviewStatus().contains(QStringLiteral("正在后台生成导出预览")))
        notes << QStringLiteral("导出预览后台刷新中；刷新完成后再判断交稿");
    return notes;
}

bool ManuscriptTopic::isManuscriptChapterForDelivery(const QString &url)
{
    const VaultTopic &vault = model().vault();
    ChaptersTopic &chapters = model().chapters();
    const QString relative = vault.vaultRelativePath(url);
    if (!relative.isEmpty()) {
        for (const QString &root : chapters.manuscriptRootDirectories()) {
            const QString rootPath = vault.vaultRelativePath(root);
            if (rootPath.isEmpty())
                continue;
            // The added slash keeps out siblings that share a prefix: the root "book" covers
            // "book/01.md" but not "book2/01.md".
            if (relative == rootPath || relative.startsWith(rootPath + QLatin1Char('/')))
                return true;
        }
    }
    // A file outside the listed roots can still count as a chapter by the chapters topic's own
    // test.
    return chapters.isManuscriptChapterURL(url);
}

// The newest receipt artifact is asked for without naming a format; if its format differs from the
// manifest's, that becomes one of the reasons for a new export.
ManuscriptDeliveryFreshness
ManuscriptTopic::currentManuscriptDeliveryFreshness(const ManuscriptAssemblyManifest &manifest) const
{
    const std::optional<AIWorkflowArtifact> artifact = latestManuscriptExportReceiptArtifact();
    return artifact ? manuscriptDeliveryFreshness(*artifact, manifest) : noReceiptFreshness();
}

// Compares the current template with the one the manifest was built with, not with the receipt's.
// The same five fields are compared in manuscriptDeliveryFreshness, so a field added to the
// snapshot needs adding in both places. An empty current snapshot counts as no difference.
bool ManuscriptTopic::pdfTemplateDiffersFromManifest(const ManuscriptAssemblyManifest &manifest) const
{
    if (manifest.format != ManuscriptExportFormat::pdf)
        return false;
    const ManuscriptExportTemplateSnapshot current = currentManuscriptTemplateSnapshot(manifest.format);
    if (current.isEmpty())
        return false;
    const ManuscriptExportTemplateSnapshot &built = manifest.templateSnapshot;
    return built.presetName != current.presetName || built.useCase != current.useCase ||
           built.summary != current.summary || built.layoutLine != current.layoutLine ||
           built.templateDigest != current.templateDigest;
}

ManuscriptDeliveryActionHint
ManuscriptTopic::manuscriptDeliveryActionHint(const ManuscriptAssemblyManifest &manifest,
                                              const ManuscriptDeliveryFreshness &freshness) const
{
    // The leading :: is needed: inside the class the member of the same name hides the free
    // function, and the call with three arguments would not compile.
    return ::manuscriptDeliveryActionHint(manifest, freshness, pdfTemplateDiffersFromManifest(manifest));
}

// Evaluates the freshness anew, which can start a background check of the delivered file.
QString ManuscriptTopic::manuscriptReadinessSummaryLine(const ManuscriptAssemblyManifest &manifest) const
{
    return ::manuscriptReadinessSummaryLine(manifest, currentManuscriptDeliveryFreshness(manifest));
}
