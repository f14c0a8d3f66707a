/*
 * Finds the files behind a path picked for the chat and turns each one into text for the prompt. A
 * folder is walked within limits on entries, time and files and gives a sorted list, which the
 * summary counts and sizes up. For the text, the extension selects a PDF, RTF or picture reader,
 * with strict UTF-8 as the fallback and a card of file facts when nothing is readable. PDF and
 * picture texts go through one shared cache guarded by a mutex, keyed by the file's state on disk.
 * Before aiChatContextFileText returns extracted text, it is checked for private key blocks and
 * redacted.
 */
#include "ai/chat/ChatContextFiles.h"

#include <sys/stat.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>

#include "ai/context/AIAutoContext.h"
#include "ai/context/AIContextBackgroundBuilder.h"
#include "app/ByteCount.h"
#include "app/DirectoryListing.h"
#include "app/NaturalOrder.h"
#include "app/Redactor.h"
#include "app/TextFile.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "platform/rtf/RtfReader.h"
#include "research/LocalTextExtraction.h"
#include "research/ResearchRecords.h"

namespace {

const QSet<QString> &hiddenNames()
{
    static const QSet<QString> names{
        QStringLiteral(".DS_Store"), QStringLiteral(".git"),          QStringLiteral(".norvelle"),
        QStringLiteral("node_modules"), QStringLiteral(".build"),     QStringLiteral("dist"),
        QStringLiteral("build"),     QStringLiteral("_source_repos"), QStringLiteral("__pycache__"),
        QStringLiteral(".venv"),
    };
    return names;
}

// Entries are in lower case without a dot, the form in which lowerPathExtension is compared with
// them.
const QSet<QString> &imageContextExtensions()
{
    static const QSet<QString> extensions{QStringLiteral("png"),  QStringLiteral("jpg"),  QStringLiteral("jpeg"),
                                          QStringLiteral("gif"),  QStringLiteral("heic"), QStringLiteral("webp"),
                                          QStringLiteral("tiff")};
    return extensions;
}

constexpr QStringView kPdfScanNote =
    u"PDF 没有可提取文本，可能是扫描件。请先导入资料库并点击“AI OCR”或“本机 OCR”。";
constexpr QStringView kPdfUnreadableNote = u"PDF 无法读取文本，可能是扫描件或受保护文件。";
constexpr QStringView kRtfEmptyNote = u"RTF 文件没有可读取文本。";
constexpr QStringView kImageNote = u"图片已授权给 AI，但本机 OCR 没有识别到文字；请配合资料库备注使用。";
constexpr QStringView kNotUtf8Note = u"此文件不是可直接读取的 UTF-8 文本；AI 只能看到文件名、类型和大小。";

// The path's own status (a link is not followed).
std::optional<struct stat> ownStatus(const QString &path)
{
    struct stat status {
    };
    // Every failure gives none, whether the path is missing or may not be examined; callers do not
    // tell the cases apart.
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return status;
}

// What leaves for the AI: never a key block, never a known secret.
QString shownText(const QString &path, const QString &text)
{
    // A key block replaces the whole text with a card rather than cutting out the block, so
    // nothing around it is shown either. Other text is kept, with known secrets redacted.
    if (AIContextBackgroundBuilder::holdsPrivateKeyBlock(text))
        return aiChatContextFileCard(path, AIContextBackgroundBuilder::kPrivateKeyNote);
    return Redactor::redact(text);
}

// PDF and image texts cost a child process or a recogniser: kept per file
// as it is on disk (device, inode, size, change times).
class ExtractedTextCache
{
public:
    // An edit, a replacement under the same name or a changed timestamp gives a new key, so the
    // text is extracted again. The entry under the old key is not removed; it stays until the
    // cache is cleared.
    static QString signature(const QString &path)
    {
        const auto status = ownStatus(path);
        if (!status)
            return {};
        return path + u'|' + QString::number(status->st_dev) + u'|' + QString::number(status->st_ino) + u'|' +
               QString::number(status->st_size) + u'|' + QString::number(status->st_mtim.tv_sec) + u'.' +
               QString::number(status->st_mtim.tv_nsec) + u'|' + QString::number(status->st_ctim.tv_sec) + u'.' +
               QString::number(status->st_ctim.tv_nsec);
    }
    // Returns a copy made under the lock, so an insert or clear on another thread cannot pull the
    // text away from the caller.
    std::optional<QString> find(const QString &key)
    {
        const QMutexLocker lock(&m_mutex);
        const auto found = m_texts.constFind(key);
        if (found == m_texts.cend())
            return std::nullopt;
        return *found;
    }
    void insert(const QString &key, const QString &text)
    {
        const QMutexLocker lock(&m_mutex);
        // At 32 entries the whole cache is emptied before the next insert, without any order of
        // age. The only cost is extracting a text again when it is next needed.
        if (m_texts.size() >= kEntries)
            m_texts.clear();
        m_texts.insert(key, text);
    }

private:
    static constexpr qsizetype kEntries = 32;
    QMutex m_mutex;
    QHash<QString, QString> m_texts;
};

ExtractedTextCache &extractedTexts()
{
    // Shared by all threads in the process. The language guarantees that a function's static is
    // constructed once, even when first calls coincide.
    static ExtractedTextCache cache;
    return cache;
}

// A PDF's pages joined by a blank line, cut to the extraction limit; none
// when pdftotext could not read it (missing, crashed, timed out, refused).
std::optional<QString> pdfDocumentText(const QString &path, const PdfTextSource &pdf)
{
    // pdftotext is handed only a regular file: a FIFO or device would stall it.
    if (!TextFile::ReadHandle::open(path))
        return std::nullopt;
    // Taken before extraction: if the file changes while pdftotext runs, the text is stored under
    // the old state and the next call misses. The prefix keeps PDF entries apart from picture
    // entries.
    const QString key = QStringLiteral("pdf|") + ExtractedTextCache::signature(path);
    // An empty text is a hit too, so a scanned PDF without text does not start the child process
    // again on every turn.
    if (auto cached = extractedTexts().find(key))
        return cached;
    const auto pages = pdf.pageTexts(path, 1, 1'000'000);
    // A failure is returned without being cached, so a PDF that timed out is tried again on the
    // next call.
    if (!pages)
        return std::nullopt;
    const QString text = TextUnits::graphemePrefix(pages->join(QStringLiteral("\n\n")), kAIChatExtractedTextLimit);
    extractedTexts().insert(key, text);
    return text;
}

QString imageText(const QString &path)
{
    const QString key = QStringLiteral("image|") + ExtractedTextCache::signature(path);
    if (auto cached = extractedTexts().find(key))
        return *cached;
    // A blank result is cached as well, so the recogniser runs once for a picture without text as
    // long as the file stays unchanged and its entry is kept.
    const QString text = TextUnits::graphemePrefix(LocalTextExtractor().recognizeImageFile(path), kAIChatExtractedTextLimit);
    extractedTexts().insert(key, text);
    return text;
}

// The first MiB of a regular file as strict UTF-8 (a sequence cut at that
// end dropped); none for anything else or a NUL (binary or UTF-16).
std::optional<QString> utf8Head(const QString &path)
{
    auto handle = TextFile::ReadHandle::open(path);
    if (!handle)
        return std::nullopt;
    auto bytes = handle->read(kAIChatTextPrefixBytes);
    if (!bytes || bytes->contains('\0'))
        return std::nullopt;
    // Has to be computed before the bytes are moved on the next line. A 3 MiB file yields 1 MiB
    // here, so `whole` is false and a character split at the end counts as cut rather than as
    // invalid.
    const bool whole = handle->size() <= bytes->size();
    return TextFile::decodePrefix(TextFile::PrefixBytes{std::move(*bytes), whole}, kAIChatTextPrefixBytes);
}

} // namespace

bool isReadableAIChatContextFile(const QString &path)
{
    // In a folder, names without an extension are left out. A file picked directly does not pass
    // through this test.
    if (lowerPathExtension(path).isEmpty())
        return false;
    const auto status = ownStatus(path);
    // The status is the link's own, so a symbolic link inside a folder is not a regular file here
    // and is not read.
    return status && S_ISREG(status->st_mode) && status->st_size <= kAIChatLargestFile;
}

AIChatContextCollection collectAIChatContextFiles(const QString &path, const AIChatContextWalkBudget &budget,
                                                  const ChildProcess::StopRequest &shouldStop,
                                                  const QString &vaultRoot)
{
    AIChatContextCollection collection;
    const auto status = ownStatus(path);
    if (!status) {
        // A path that has vanished since it was picked counts as one skipped item rather than as
        // an error.
        collection.skipped = 1;
        return collection;
    }
    if (S_ISLNK(status->st_mode)) {
        // Followed only into the vault's real folder; its target is then
        // taken as if picked itself (a target that is a link no longer).
        const QString target = QFileInfo(path).canonicalFilePath();
        const QString root = vaultRoot.isEmpty() ? QString() : QFileInfo(vaultRoot).canonicalFilePath();
        // Both sides are canonical, so links or ".." in either path cannot distort the comparison.
        // A dangling link has an empty target, and an empty vault root means that no link is
        // followed.
        if (target.isEmpty() || root.isEmpty() || !isSameOrBelowPath(target, root)) {
            collection.skipped = 1;
            return collection;
        }
        return collectAIChatContextFiles(target, budget, shouldStop, vaultRoot);
    }
    if (!S_ISDIR(status->st_mode)) {
        // Picked directly: no size or type test. Reading takes the start of
        // a regular file only, and describes anything else without waiting.
        collection.files.append(path);
        return collection;
    }
    QElapsedTimer clock;
    clock.start();
    int visited = 0;
    DirectoryListing::walkUntilStopped(path, [&](const DirectoryListing::Entry &entry, const QString &) {
        // A stop request ends the walk with the files found so far. It leaves limitReached unset,
        // as no budget was used up.
        if (shouldStop && shouldStop())
            return DirectoryListing::Step::stop;
        // The entry count is checked at every step, the clock only at each 64th entry to keep the
        // walk cheap. A small folder can therefore finish without its time being checked.
        if (++visited > budget.visitedEntries || ((visited & 63) == 0 && clock.elapsed() > budget.time.count())) {
            collection.limitReached = true;
            return DirectoryListing::Step::stop;
        }
        if (entry.isDirectory)
            return DirectoryListing::Step::descend;
        if (!entry.typeKnown || !entry.isRegularFile || hiddenNames().contains(entry.name))
            return DirectoryListing::Step::skip;
        // Once the list is full the walk goes on, so that further files are counted as skipped;
        // the entry and time budgets still end it.
        if (collection.files.size() >= kAIChatFolderFileLimit) {
            ++collection.skipped;
            collection.limitReached = true;
        } else if (isReadableAIChatContextFile(entry.path)) {
            collection.files.append(entry.path);
        } else {
            ++collection.skipped;
        }
        return DirectoryListing::Step::skip;
    }, budget.visitedEntries);
    // Sorted after the walk because directory order is arbitrary. The summary takes the files from
    // the front of this list, so it counts the first ones by name.
    NaturalOrder::sort(collection.files);
    return collection;
}

AIChatSelectedContextSummary aiChatSelectedContextSummary(const QStringList &urls,
                                                          const AIChatContextWalkBudget &budget,
                                                          const QString &vaultRoot)
{
    if (urls.isEmpty())
        return {QStringLiteral("尚未选择文件或文件夹"), 0};
    AIChatContextBudget counts;
    counts.authorizedCount = int(urls.size());
    qint64 estimate = 0;
    for (const QString &url : urls) {
        // No stop request is passed here, so the budget alone bounds each walk, and it applies
        // afresh to every picked path.
        const AIChatContextCollection collection = collectAIChatContextFiles(url, budget, {}, vaultRoot);
        // Files beyond the per-item limit move to the skipped count: a folder with five more than
        // the limit adds five there and marks the limit as reached.
        const qsizetype included = std::min<qsizetype>(collection.files.size(), kAIChatFilesPerItem);
        counts.includedFileCount += int(included);
        counts.skippedFileCount += collection.skipped + int(collection.files.size() - included);
        if (collection.limitReached || collection.files.size() > kAIChatFilesPerItem)
            counts.reachedFileLimit = true;
        for (qsizetype i = 0; i < included; ++i) {
            if (const auto size = DirectoryListing::fileSize(collection.files[i]))
                estimate += std::min(*size, kAIChatEstimatePerFile);
        }
    }
    // Summed in 64 bits and clamped before the cast, as many large files could exceed the range of
    // an int.
    counts.estimatedCharacters = int(std::min<qint64>(estimate, std::numeric_limits<int>::max()));
    return {counts.summaryLine() + kAIChatContextFilesReminder, counts.estimatedCharacters};
}

QString aiChatContextFileText(const QString &path, const PdfTextSource &pdf)
{
    const QString extension = lowerPathExtension(path);
    if (extension == u"pdf") {
        const std::optional<QString> text = pdfDocumentText(path, pdf);
        // No result means that the PDF could not be read, while a blank one means that it was read
        // but holds no text. The second note points the user to OCR.
        if (!text)
            return aiChatContextFileCard(path, kPdfUnreadableNote);
        if (TextUnits::isBlank(*text))
            return aiChatContextFileCard(path, kPdfScanNote);
        return shownText(path, *text);
    }
    if (extension == u"rtf") {
        // A file that is not RTF after all is read as text below.
        if (const auto bytes = TextFile::readBytes(path, kAIChatLargestFile); bytes && RichText::looksLikeRtf(*bytes)) {
            // If the RTF reader gives up, control leaves this block and the file is tried as plain
            // text below.
            if (const auto rich = RichText::readRtf(*bytes, lastPathComponent(path))) {
                const QString text = TextUnits::trimmed(RichText::plainTextReplacingAttachments(*rich));
                if (text.isEmpty())
                    return aiChatContextFileCard(path, kRtfEmptyNote);
                return shownText(path, text);
            }
        }
    }
    // The result may be the card for a picture without text; both forms go through the same check
    // and redaction.
    if (const auto picture = aiChatPictureText(path))
        return shownText(path, *picture);
    // Takes every other extension, and RTF files that could not be read as such. An empty file
    // ends up with the same card as a binary one.
    const std::optional<QString> text = utf8Head(path);
    if (!text || TextUnits::isBlank(*text))
        return aiChatContextFileCard(path, kNotUtf8Note);
    return shownText(path, *text);
}

std::optional<QString> aiChatPictureText(const QString &path)
{
    // None means "not a picture" and lets the caller go on to other readers. A picture without
    // recognised text gives a card instead, so it is not tried as UTF-8.
    if (!imageContextExtensions().contains(lowerPathExtension(path)))
        return std::nullopt;
    const QString text = imageText(path);
    if (TextUnits::isBlank(text))
        return aiChatContextFileCard(path, kImageNote);
    return text;
}

QString aiChatContextFileCard(const QString &path, QStringView note)
{
    return AIContextBackgroundBuilder::fileFactsDescription(path, note);
}

QString researchItemEvidenceBlock(const ResearchItem &item)
{
    // Fills a blank field with "暂无", so the block keeps the same labelled lines whatever the item
    // lacks.
    const auto orNone = [](const QString &text) {
        const QString trimmed = TextUnits::trimmed(text);
        return trimmed.isEmpty() ? QStringLiteral("暂无") : trimmed;
    };
    // The library keeps no suggested setting kind and no evidence trail yet:
    // both read as missing.
    return QStringLiteral("#### ") + orNone(item.title) +
           QStringLiteral("\n证据层级：资料证据 / research evidence（只读，不是 canon 或 Memory 真源）\n"
                          "边界：除非同一事实已被作者确认并写入正文、主纲要、Story Bible 或交接记录，"
                          "否则只能作为排雷、写作参考或待确认 Story Bible 候选。\n类型：") +
           rawValue(item.sourceType) + QStringLiteral(" · 状态：") + rawValue(item.status) +
           QStringLiteral("\n标签：") + orNone(item.tags) + QStringLiteral("\n关联章节：") + orNone(item.relatedChapter) +
           QStringLiteral("\n关联设定：") + orNone(item.relatedSettings) + QStringLiteral("\n建议归档：暂无") +
           QStringLiteral("\n摘要：") + orNone(item.oneLineSummary) + QStringLiteral("\n证据轨迹：\n暂无") +
           QStringLiteral("\nAI理解：") + orNone(TextUnits::graphemePrefix(item.aiSummary, 1200));
}

bool asksToRewriteText(const QString &text)
{
    // Delegates to the background builder, so the chat and the prompt built there judge a request
    // by the same rule.
    return AIContextBackgroundBuilder::requestAsksForReplacement(text);
}
