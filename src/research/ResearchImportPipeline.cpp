/*
 * Copies a picked file into a new item folder of the vault, extracts and stores its text, and
 * fills in a card; it also words the card's summary and the status of a batch. importFile runs
 * importFileNow as a detached task, and that does the steps strictly in order: check, folder,
 * copy, extract, write. The pipeline's only state is the vault root, so a copy of it can travel
 * into the task. Putting the card into the library is left to the caller.
 */
#include "research/ResearchImportPipeline.h"

#include <cerrno>

#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>

#include "app/TaskStarter.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/ResearchLibraryFileStore.h"
#include "vault/VaultFiles.h"

using namespace Qt::StringLiterals;

namespace {

// The picked name's last extension with its case kept; empty without one.
QString keptCaseExtension(const QString &source)
{
    const QString name = lastPathComponent(source);
    const qsizetype dot = name.lastIndexOf(u'.');
    // A dot at position 0 starts no extension, so ".notes" gives none. "scan.PDF" gives "PDF",
    // "a.tar.gz" gives "gz", and "draft." gives an empty one.
    return dot > 0 ? name.mid(dot + 1) : QString();
}

} // namespace

QString researchImportTitle(const QString &source)
{
    const QString name = lastPathComponent(source);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.left(dot) : name;
}

QString researchOriginalFileName(const QString &source)
{
    const QString extension = keptCaseExtension(source);
    // Only the extension of the picked name enters the vault path: "scan.PDF" becomes
    // "original.PDF", while "draft." becomes "original.dat".
    return u"original."_s + (extension.isEmpty() ? u"dat"_s : extension);
}

Status ResearchImportPipeline::checkImportSource(const QString &source)
{
    // Asked before a byte is read: a FIFO or a device would block or never
    // end, and a huge file would fill the vault.
    struct stat status {
    };
    // stat follows a link, so the checks below judge its target. errno has to be read before
    // another call can change it.
    if (::stat(QFile::encodeName(source).constData(), &status) != 0)
        return failure(AppError::fromErrno(errno, u"读取"_s, source));
    if (!S_ISREG(status.st_mode))
        return failure(AppError::Code::NotAFile, u"不是普通文件"_s);
    // The limit itself passes: 1073741824 bytes are copied, one more is refused.
    if (qint64(status.st_size) > kResearchImportMaxBytes)
        return failure(AppError::Code::TooLarge, u"文件超过 1 GB，未复制"_s);
    return {};
}

Result<ResearchImportResult> ResearchImportPipeline::importFileNow(ResearchItem item, const QString &source,
                                                                   const ResearchImportExtraction &extract,
                                                                   const TaskHandle &task) const
{
    if (Status checked = checkImportSource(source); !checked)
        return failure(checked.error());
    // The id becomes a folder name, so it is checked before a path is built from it.
    if (!ResearchLibraryFileStore::isPlainItemID(item.id))
        return failure(AppError::Code::Other, u"资料编号“%1”无效"_s.arg(item.id));

    const ProjectVaultPaths paths(m_root);
    const ResearchLibraryFileStore files(paths);
    const QString folder = paths.researchItemFolder(item.id);
    // Has to return directly and not through abandon, which would delete a folder that belongs to
    // another card.
    if (QFileInfo::exists(folder))
        return failure(AppError::Code::AlreadyExists, u"资料文件夹已存在：%1"_s.arg(item.id));
    if (Status made = VaultFiles::ensureFolder(m_root, folder); !made)
        return failure(made.error());
    // From here on the folder is this import's own: every way out but
    // success removes it again.
    const auto abandon = [&](AppError error) -> Result<ResearchImportResult> {
        (void)files.removeResearchItemFolder(item.id);
        // Reports the error that stopped the import; the outcome of the removal does not replace
        // it.
        return failure(std::move(error));
    };

    const QString target = folder + u'/' + researchOriginalFileName(source);
    if (Status copied = VaultFiles::copyInto(m_root, target, source); !copied)
        return abandon(copied.error());
    if (task.isCancelled())
        return abandon(AppError::make(AppError::Code::Cancelled, u"导入已取消"_s));

    // Title and type come from the picked path, because the copy's name is just "original" and an
    // extension.
    item.title = researchImportTitle(source);
    item.sourceType = researchSourceType(source);
    item.status = ResearchStatus::inbox;
    item.sourceURL = QFileInfo(source).absoluteFilePath();
    // Relative to the root, so it still holds when the vault is moved, unlike the absolute source
    // path above.
    item.originalRelativePath = vaultRelativePath(m_root, target);

    // Reads the copy, so the text belongs to the file the vault keeps. Without an extraction
    // function the result is a default one and the import still goes on.
    ResearchTextExtractionResult extraction = extract ? extract(target, item.sourceType, task)
                                                      : ResearchTextExtractionResult{};
    // The last look at cancellation: a request that comes during the write below no longer undoes
    // the import.
    if (task.isCancelled())
        return abandon(AppError::make(AppError::Code::Cancelled, u"导入已取消"_s));
    auto written = files.writeResearchExtractedText(extraction.text, item.id);
    if (!written)
        return abandon(written.error());
    item.extractedTextRelativePath = *written;
    // An unrecognised encoding goes first, as importSummaryLine would see only missing text and
    // give a more general hint.
    item.oneLineSummary = extraction.encodingUnrecognized
                              ? kUnrecognizedEncodingSummary
                              : importSummaryLine(extraction.text, item.sourceType, extraction.fallbackNote);
    // Copied before the extraction is moved into the result, which therefore holds the text in
    // both places.
    QString text = extraction.text;
    return ResearchImportResult{std::move(item), std::move(text), std::move(extraction)};
}

TaskHandle ResearchImportPipeline::importFile(QObject *context, const QString &source,
                                              ResearchImportExtraction extract,
                                              std::function<void(Result<ResearchImportResult>)> done) const
{
    ResearchItem blank;
    // The task works on its own copy, so this pipeline may be gone before the task runs.
    const ResearchImportPipeline pipeline = *this;
    return startDetachedTask<Result<ResearchImportResult>>(
        context,
        [pipeline, blank = std::move(blank), source, extract = std::move(extract)](const TaskHandle &task) {
            return pipeline.importFileNow(blank, source, extract, task);
        },
        std::move(done), TaskPriority::userInitiated);
}

QString importSummaryLine(const QString &text, ResearchSourceType type,
                          const std::optional<MarkItDownFallbackNote> &note)
{
    const QString trimmed = TextUnits::trimmed(text);
    if (!trimmed.isEmpty())
        return TextUnits::graphemePrefix(trimmed, 120);
    // Reached only without text. A type the switch does not list falls through to the general line
    // at the end.
    if (note) {
        switch (type) {
        case ResearchSourceType::text:
        case ResearchSourceType::webpage:
            return u"已保留原件；可手动补充摘录或摘要。"_s;
        case ResearchSourceType::pdf:
            return u"原件已导入；可稍后点“AI OCR”或“本机 OCR”，也可以转 Markdown。"_s;
        case ResearchSourceType::image:
            return u"原件已导入；可稍后点“AI OCR”或“本机 OCR”，也可以手动补摘要。"_s;
        case ResearchSourceType::webSearch:
            return u"检索结果已保存；可继续 AI 理解、关联章节或转候选设定。"_s;
        case ResearchSourceType::file:
            return u"原件已导入；Norvelle 会在需要时自动准备 MarkItDown，也可稍后点“转 Markdown”。"_s;
        }
    }
    return rawValue(type) + u" 附件，等待人工备注或 AI 识别。"_s;
}

QString importBatchStatus(int imported, const QList<ResearchTextExtractionResult> &results)
{
    QStringList parts{u"已导入 %1 条资料"_s.arg(imported)};
    // By the converter that ran, in the order they first did.
    QList<std::pair<QString, qsizetype>> converted;
    qsizetype fellBack = 0;
    bool unavailable = false;
    for (const ResearchTextExtractionResult &result : results) {
        if (result.usedMarkItDown) {
            // A conversion that names no converter is counted under MarkItDown. The search below
            // keeps first-use order: A, B, A gives A 2 and B 1.
            const QString converter = result.converter.isEmpty() ? u"MarkItDown"_s : result.converter;
            auto found = std::find_if(converted.begin(), converted.end(),
                                      [&converter](const auto &entry) { return entry.first == converter; });
            if (found == converted.end())
                converted.append({converter, 1});
            else
                ++found->second;
        }
        // Independent of the count above, so one result can appear in both parts.
        if (result.fallbackNote) {
            ++fellBack;
            unavailable = unavailable || result.fallbackNote->unavailable;
        }
    }
    // Plain text reading has its own wording, since nothing was converted. In the other case the
    // number is filled in first, so a percent sign in the converter's name cannot be taken for a
    // placeholder.
    for (const auto &[converter, count] : converted)
        parts << (converter == u"本地文本读取" ? u"%1 条已直接读取文本"_s.arg(count)
                                               : u"%1 条已由 %2 转成 Markdown"_s.arg(count).arg(converter));
    if (fellBack > 0)
        parts << u"%1 条已回退到 Norvelle 本地提取或保留原件"_s.arg(fellBack);
    // One such result is enough for this hint, which carries no count.
    if (unavailable)
        parts << u"私有 MarkItDown 尚未就绪的资料已保留原件；装好 Python 3.10+ 后可点“转 Markdown”重试"_s;
    return parts.join(u"；"_s);
}
