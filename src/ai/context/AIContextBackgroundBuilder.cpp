/*
 * Turns the writer's selection and picked files into prompt text for a chat turn.
 * selectionChatPrompt assembles a whole prompt from a request snapshot, while
 * selectedItemsContextContent expands the picked paths to files and adds a block for each until a
 * size limit or a stop request ends it. File text comes from readFileTextForAI, which handles
 * PDFs, pictures and plain text separately and falls back to a short description when no text can
 * be had. In the picked-items path, textSafeForAI then redacts that text or replaces it entirely.
 */
#include "ai/context/AIContextBackgroundBuilder.h"

#include <sys/stat.h>

#include <QFile>
#include <QRegularExpression>

#include "ai/chat/ChatContextFiles.h"
#include "ai/context/AIChatRequestSnapshot.h"
#include "app/ByteCount.h"
#include "app/Redactor.h"
#include "app/TextFile.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "editor/EditorRecords.h"

namespace AIContextBackgroundBuilder {

namespace {

// Phrases that mean the text should stay as it is. requestAsksForReplacement tests them before the
// rewrite phrases, and they win.
const QStringList &keepPhrases()
{
    static const QStringList phrases{
        QStringLiteral("不要改"),   QStringLiteral("别改"),     QStringLiteral("先别改"),   QStringLiteral("不改"),
        QStringLiteral("不要修改"), QStringLiteral("别修改"),   QStringLiteral("不要重写"), QStringLiteral("不要替换"),
        QStringLiteral("该不该改"), QStringLiteral("是否要改"), QStringLiteral("能不能改"), QStringLiteral("只是问"),
        QStringLiteral("只问"),
    };
    return phrases;
}

// Compared with lowercased text, so Latin letters here must be lower case: a question with "降 AI"
// matches "降 ai".
const QStringList &rewritePhrases()
{
    static const QStringList phrases{
        QStringLiteral("改写"),       QStringLiteral("重写"),   QStringLiteral("润色"),       QStringLiteral("精修"),
        QStringLiteral("替换"),       QStringLiteral("降 ai"),  QStringLiteral("降低ai"),     QStringLiteral("降低 ai"),
        QStringLiteral("降低解释感"), QStringLiteral("只输出"), QStringLiteral("可直接替换"), QStringLiteral("rewrite"),
        QStringLiteral("polish"),     QStringLiteral("replace"),
    };
    return phrases;
}

bool containsAny(const QString &text, const QStringList &phrases)
{
    return std::any_of(phrases.cbegin(), phrases.cend(), [&text](const QString &p) { return text.contains(p); });
}

// The extension of the last path component as written, or empty.
QString pathExtension(const QString &path)
{
    const QString name = lastPathComponent(path);
    const qsizetype dot = name.lastIndexOf(u'.');
    // A dot at the start does not begin an extension: ".notes" gives an empty one, "a.tar.gz"
    // gives "gz", and "name." is empty too.
    return dot > 0 ? name.mid(dot + 1) : QString();
}

// The text cut to `limit` characters plus the marker when it is longer.
QString cutForAI(QString text, qsizetype limit)
{
    // A grapheme takes at least one UTF-16 unit, so a text with no more units than the limit must
    // fit. That cheap test spares short texts the grapheme count.
    if (text.size() <= limit || TextUnits::graphemeCount(text) <= limit)
        return text;
    return TextUnits::graphemePrefix(text, limit) + kTruncationMarker;
}

QString pdfTextForAI(const QString &path, qsizetype characterLimit, const FileReading &reading)
{
    // pdftotext is handed only a regular file: a FIFO or device would stall it.
    if (!TextFile::ReadHandle::open(path))
        return fileFactsDescription(path, kPdfNote);
    const QString joined = pdfPageTexts(path, 1, kPdfPageLimit, reading).join(u'\n');
    // pdfPageTexts returns an empty list on failure, so a PDF that could not be read and one
    // without text both end up described by their file facts.
    if (TextUnits::isBlank(joined))
        return fileFactsDescription(path, kPdfNote);
    return cutForAI(joined, characterLimit);
}

} // namespace

bool requestAsksForReplacement(const QString &question)
{
    const QString text = TextUnits::trimmed(question).toLower();
    // Order matters: "不要改写这段" contains both "不要改" and "改写", and must count as a request to leave
    // the text alone.
    if (containsAny(text, keepPhrases()))
        return false;
    return containsAny(text, rewritePhrases());
}

QString taskBasisSection(const QString &text)
{
    const QString basis = TextUnits::trimmed(text);
    // Gives nothing instead of a heading with no body.
    if (basis.isEmpty())
        return {};
    return QStringLiteral("### Norvelle 后台补充的任务依据\n") + basis;
}

QString selectionContextContent(const EditorSelectionSnapshot &selection, const QString &chapterLabel)
{
    // Only the surrounding context gets the "无" filler, as a selection at the start or end of a
    // file has nothing on one side. The selected text is inserted as it stands.
    const auto orNone = [](const QString &text) { return text.isEmpty() ? QStringLiteral("无") : text; };
    return QStringLiteral("### 当前文件\n") + selection.relativePath + QStringLiteral("\n选区范围：") +
           selection.lineRangeLabel() + QStringLiteral("\n文档类型：") + selection.documentKind +
           QStringLiteral("\n当前章：") + chapterLabel + QStringLiteral("\n\n### 选区前文\n") +
           orNone(selection.beforeContext) + QStringLiteral("\n\n### 已选文本\n") + selection.text +
           QStringLiteral("\n\n### 选区后文\n") + orNone(selection.afterContext);
}

QString selectionChatPrompt(const AIChatRequestSnapshot &snapshot, const EditorSelectionSnapshot &selection)
{
    // Decided from the question alone. It changes just the output requirements near the end; the
    // context sections are the same either way.
    const bool replacement = requestAsksForReplacement(snapshot.question);
    const QString chapterLabel =
        snapshot.currentChapter ? snapshot.currentChapter->chapterDisplayLabel() : QStringLiteral("未打开章节");
    QString prompt = QStringLiteral("### 本轮任务\n") + snapshot.question;
    prompt += QStringLiteral("\n\n### 已授权上下文范围\n") + rawValue(AIChatScope::currentSelection) +
              QStringLiteral("\nAI 只读取当前打开文件里你选中的文字，以及选区前后少量上下文。\n") +
              snapshot.contextSummary;
    prompt += QStringLiteral("\n\n### 最近对话\n") +
              (snapshot.priorTranscript.isEmpty() ? QStringLiteral("暂无") : snapshot.priorTranscript);
    prompt += QStringLiteral("\n\n") + taskBasisSection(snapshot.supplementalInstructionContext);
    prompt += QStringLiteral("\n\n") + selectionContextContent(selection, chapterLabel);
    prompt += QStringLiteral("\n\n### 输出要求\n");
    prompt += replacement ? QStringLiteral("- 只输出要替换选区的文本。\n- 不输出分析、标题、代码块或解释。")
                          : QStringLiteral("- 直接回答用户关于当前选区的问题。\n"
                                           "- 如果给改写建议，请明确区分“建议”和“可替换文本”。");
    prompt += QStringLiteral("\n- 未经用户点击应用，不要声称已经修改文件。\n"
                             "- 不擅自扩写未授权设定，不改动选区外的剧情事实。");
    return prompt;
}

// Builds one block per readable file, in the order of the picks. The two fixed sentences it can
// return tell "nothing picked" from "nothing read".
QString selectedItemsContextContent(const AIChatRequestSnapshot &snapshot, const FileReading &reading)
{
    if (snapshot.selectedContextURLs.isEmpty())
        return QStringLiteral("用户尚未选择文件或文件夹。");
    QStringList blocks;
    qsizetype total = 0;
    bool full = false;
    for (const QString &item : snapshot.selectedContextURLs) {
        // The file cap applies to each picked item separately; across items, only the character
        // total bounds the result.
        const QStringList files = contextFileURLs(item, reading.shouldStop, snapshot.projectRoot).mid(0, kFilesPerItem);
        for (const QString &file : files) {
            // The test comes before each read: the last block may pass the total.
            if (total > kSelectedItemsTotalLimit || (reading.shouldStop && reading.shouldStop())) {
                // The break leaves just the inner loop, so the flag carries the stop to the loop
                // over picked items.
                full = true;
                break;
            }
            const QString block = QStringLiteral("### ") + vaultDisplayPath(file, snapshot.projectRoot) + u'\n' +
                                  textSafeForAI(file, readFileTextForAI(file, kFileCharacterLimit, reading));
            // The heading counts towards the total along with the text; the blank lines between
            // blocks do not.
            total += TextUnits::graphemeCount(block);
            blocks.append(block);
        }
        if (full)
            break;
    }
    // A stop request before the first read also leads here, since no block has been added yet.
    if (blocks.isEmpty())
        return QStringLiteral("选中的项目里没有可读取的文本文件。");
    return blocks.join(QStringLiteral("\n\n"));
}

bool holdsPrivateKeyBlock(const QString &text)
{
    static const QRegularExpression block(QStringLiteral("-----BEGIN [A-Z0-9 ]*PRIVATE KEY-----"));
    // The plain substring test spares ordinary text the regular expression. The expression is
    // still needed, because an END line contains the same substring and only a BEGIN line should
    // count.
    return text.contains(u"PRIVATE KEY-----") && block.match(text).hasMatch();
}

QString textSafeForAI(const QString &path, const QString &text)
{
    // One key header replaces the entire text with the file's facts, not just the key block. Other
    // text goes through the redactor.
    if (holdsPrivateKeyBlock(text))
        return fileFactsDescription(path, kPrivateKeyNote);
    return Redactor::redact(text);
}

QStringList contextFileURLs(const QString &path, const ChildProcess::StopRequest &shouldStop,
                            const QString &vaultRoot)
{
    return collectAIChatContextFiles(path, {}, shouldStop, vaultRoot).files;
}

QString readFileTextForAI(const QString &path, qsizetype characterLimit, const FileReading &reading)
{
    // The PDF test must precede the text read, because a PDF's raw bytes are not its text. The
    // lowercased extension lets "A.PDF" match too.
    if (lowerPathExtension(path) == u"pdf")
        return pdfTextForAI(path, characterLimit, reading);
    // A picked picture gives the text recognised in it.
    if (const auto picture = aiChatPictureText(path))
        return cutForAI(*picture, characterLimit);
    // One character past the limit tells a file that is longer from one that
    // is exactly as long; nothing beyond the bytes those characters can take
    // is read, so a huge file costs no more than a small one.
    const std::optional<TextFile::TextPrefix> prefix =
        TextFile::readTextPrefix(path, characterLimit + 1, TextFile::PrefixScope::prefixOnly);
    // A NUL never occurs in typed text: UTF-16 and binary files are valid
    // UTF-8 full of them, and are described instead, as the editor refuses them.
    if (!prefix || prefix->text.contains(QChar(u'\0')) || TextUnits::isBlank(prefix->text))
        return fileFactsDescription(path, kNotUtf8Note);
    // With a limit of 10, up to 11 characters are asked for. If the bytes run out after 7, 6 are
    // kept and the marker is added. A prefix that does hold 11 skips this and is cut to 10 below.
    if (!prefix->wholeFile && TextUnits::graphemeCount(prefix->text) <= characterLimit) {
        // The byte budget ran out before the characters did; the last
        // character may have been cut inside its sequence.
        const qsizetype kept = std::max<qsizetype>(TextUnits::graphemeCount(prefix->text) - 1, 0);
        return TextUnits::graphemePrefix(prefix->text, kept) + kTruncationMarker;
    }
    return cutForAI(prefix->text, characterLimit);
}

// A failed extraction becomes an empty list, so callers need only one check for "no text".
QStringList pdfPageTexts(const QString &path, int firstPage, int lastPage, const FileReading &reading)
{
    const auto pages = reading.pdf.pageTexts(path, firstPage, lastPage, reading.shouldStop);
    return pages ? *pages : QStringList();
}

QString fileFactsDescription(const QString &path, QStringView note)
{
    const QString extension = pathExtension(path);
    // stat() never opens the file, so a FIFO answers at once too.
    struct stat status {
    };
    // A failed stat() gives size 0, so a missing file still gets a description instead of an
    // error.
    const qint64 size = ::stat(QFile::encodeName(path).constData(), &status) == 0 ? qint64(status.st_size) : 0;
    return QStringLiteral("文件名：") + lastPathComponent(path) + QStringLiteral("\n类型：") +
           (extension.isEmpty() ? QStringLiteral("未知") : extension) + QStringLiteral("\n大小：") +
           formattedByteCount(size) + QStringLiteral("\n说明：") + note;
}

QString vaultDisplayPath(const QString &file, const QString &root)
{
    const QString filePath = standardizedPath(file);
    const QString rootPath = standardizedPath(root);
    // The vault root itself would have an empty relative path, so its folder name is shown
    // instead.
    if (filePath == rootPath)
        return lastPathComponent(rootPath);
    // The trailing slash keeps a sibling from matching: with the root "/a/book", "/a/book2/x.md"
    // is outside and keeps its full path, while "/a/book/x.md" becomes "x.md".
    const QString prefix = rootPath + u'/';
    if (filePath.startsWith(prefix))
        return filePath.mid(prefix.size());
    return filePath;
}

} // namespace AIContextBackgroundBuilder
