/*
 * Finalizes a chapter: it writes the chapter's handoff file, adds an entry to the book-wide
 * handoff, then records a snapshot and an episode. confirmChapterFinalization runs the recording
 * step first and passes its record to the finishing step, which refreshes the application. One
 * generated block feeds it all: it is the text of the chapter handoff, is parsed again for the
 * book-wide status lines, and goes to the episode. A failure up to the chapter handoff ends the
 * process, while a failed book-wide entry is only reported. The `Once` writers take the caller's
 * stamp and skip text that is already there.
 */
#include "memory/ChapterFinalization.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QStringList>

#include "ai/chat/ChatTopic.h"
#include "app/AppModel.h"
#include "app/Clock.h"
#include "app/Hashing.h"
#include "app/ShellTopic.h"
#include "app/TextFile.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "intelligence/FinalizationRefresh.h"
#include "memory/ChapterMemoryDelta.h"
#include "memory/FinalizationEvidence.h"
#include "memory/MemoryDeltaParser.h"
#include "memory/MemoryEngrams.h"
#include "memory/MemoryRecordWriter.h"
#include "memory/StoryBibleProjection.h"
#include "vault/HistoryTopic.h"
#include "vault/VaultFiles.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

const QString kSettingsFolder = QStringLiteral("00_大纲与设定");

QString chapterFolder(const QString &chapterURL)
{
    return QFileInfo(chapterURL).absolutePath();
}

} // namespace

// Maps a chapter and its companion files to one name, so they can be matched: "第3章_细纲.md" and
// "第3章_正文.md" both give "第3章". At most one suffix is removed, so "第3章_正文_候选版.md" gives "第3章_正文".
QString chapterStem(const QString &chapterURL)
{
    QString base = QFileInfo(chapterURL).completeBaseName();
    for (const QString &suffix :
         {QStringLiteral("_交接记录"), QStringLiteral("_细纲"), QStringLiteral("_正文"), QStringLiteral("_候选版")}) {
        if (base.endsWith(suffix)) {
            base.chop(suffix.size());
            break;
        }
    }
    return base;
}

QString chapterHandoffURL(const AppModel &model, const QString &chapterURL)
{
    const auto &context = model.chapters().currentChapterContext();
    return chapterHandoffURL(context ? context->handoffURL : QString(), chapterURL);
}

// Tries the given handoff, then a companion file found in the chapter's folder, then the default
// name. The given one counts only if its stem matches, since it may belong to a different chapter
// than the one asked for. The default path need not exist yet.
QString chapterHandoffURL(const QString &currentHandoffURL, const QString &chapterURL)
{
    const QString stem = chapterStem(chapterURL);
    if (!currentHandoffURL.isEmpty() && chapterStem(currentHandoffURL) == stem)
        return currentHandoffURL;
    const QString folder = chapterFolder(chapterURL);
    if (QString existing = ChaptersTopic::existingCompanionFile(folder, stem, QStringLiteral("交接记录"));
        !existing.isEmpty())
        return existing;
    return folder + u'/' + stem + QStringLiteral("_交接记录.md");
}

QString chapterFinalizationHandoffBlock(AppModel &model, const QString &chapterURL)
{
    const QString title = model.chapters().chapterDisplayTitle(chapterURL);
    const QString relative = model.vault().vaultRelativePath(chapterURL);
    // The first 16 hex digits of the hash. Title and path are its only input, so finalizing the
    // same chapter again after editing its text gives the same ID.
    const QString evidence = Hashing::sha256Hex(title + relative).left(16);
    const QString excerpt = chapterSummaryExcerpt(model, chapterURL, QString());
    const QString canon =
        excerpt.isEmpty()
            ? QString(title + QStringLiteral(" 已确认定稿；完整正文以 `") + relative + QStringLiteral("` 为准。"))
            : QString(title + QStringLiteral(" 已确认定稿。正文开段/摘要：") + excerpt);
    // globalHandoffStatusBlock looks up four of these labels in the parsed block: 已确认 canon,
    // 下一章钩子, 下一章约束 and 明确排除项. Renaming one here alone would make the book-wide entry fall back to
    // its stock wording.
    return QStringList{
               QStringLiteral("---"),
               yamlQuotedField(QStringLiteral("norvelle_kind"), QStringLiteral("chapter_handoff")),
               yamlBareField(QStringLiteral("schema_version"), QStringLiteral("1")),
               yamlQuotedField(QStringLiteral("scope"), QStringLiteral("project")),
               yamlQuotedField(QStringLiteral("status"), QStringLiteral("confirmed")),
               yamlQuotedField(QStringLiteral("chapter_label"), title),
               yamlQuotedField(QStringLiteral("source_relative_path"), relative),
               yamlQuotedField(QStringLiteral("evidence_id"), evidence),
               QStringLiteral("---"),
               QString(),
               QStringLiteral("# ") + title + QStringLiteral(" 交接记录"),
               QString(),
               QStringLiteral("Memory Delta"),
               QString(),
               QStringLiteral("- 单元：") + title,
               QStringLiteral("- 证据来源：") + relative,
               QStringLiteral("- 证据 ID：") + evidence,
               QStringLiteral("- 证据权重：1.00（人工定稿）"),
               QStringLiteral("- 已确认 canon：") + canon,
               QStringLiteral("- 已变更 canon：待 Memory Delta 提炼；本模板不自动补写正文没有明确支持的新事实。"),
               QStringLiteral("- 人物状态：待 Memory Delta 提炼；以正文、章节交接和作者确认内容为准。"),
               QStringLiteral("- 关系状态：待 Memory Delta 提炼；以正文、章节交接和作者确认内容为准。"),
               QStringLiteral("- 下一章钩子：待 Memory Delta 或作者补充。"),
               QStringLiteral("- 下一章约束：未确认 Memory Delta 前，不把定稿模板里的待提炼项升格为 canon。"),
               QStringLiteral("- 明确排除项：不得把本地自动摘要补完为正文没有支持的新设定。"),
           }
               .join(u'\n') +
           u'\n';
}

// Finds the book-wide handoff without creating it. For a project named "甲" it tries "甲交接记录.md",
// "甲_交接记录.md" and "交接记录.md", then the shortest file name with that ending. If none exists, the
// plain name is returned as the path to create.
QString globalHandoffURL(const AppModel &model)
{
    const QString root = model.vault().projectRoot();
    const QString folder = root + u'/' + kSettingsFolder;
    QString base = TextUnits::trimmed(model.vault().projectMetadata().projectName);
    if (base.isEmpty())
        base = QFileInfo(root).fileName();
    for (const QString &name : QStringList{base + QStringLiteral("交接记录.md"), base + QStringLiteral("_交接记录.md"),
                                           QStringLiteral("交接记录.md")}) {
        if (QFileInfo::exists(folder + u'/' + name))
            return folder + u'/' + name;
    }
    QString shortest;
    const QStringList entries = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &entry : entries) {
        // The strict comparison keeps the first of several equally short names, and the listing is
        // sorted by name, so the choice is repeatable.
        if (entry.endsWith(QStringLiteral("交接记录.md")) && (shortest.isEmpty() || entry.size() < shortest.size()))
            shortest = entry;
    }
    return folder + u'/' + (shortest.isEmpty() ? QStringLiteral("交接记录.md") : shortest);
}

// The lines carry no time stamp: while title, path and block stay the same, so does the text.
// appendBookEntry depends on this to recognise an entry written earlier under another stamp.
QString globalHandoffStatusBlock(const AppModel &model, const QString &chapterURL, const QString &block)
{
    const QString title = model.chapters().chapterDisplayTitle(chapterURL);
    const QString relative = model.vault().vaultRelativePath(chapterURL);
    const QMap<QString, QString> sections = parseLegacyMemoryDeltaSections(block);
    // A section that is present but empty is treated like a missing one and gets the fallback.
    const auto section = [&sections](const QString &label, const QString &fallback) {
        const QString value = sections.value(label);
        return value.isEmpty() ? fallback : value;
    };
    return QStringList{
        QStringLiteral("- 正文文件：`") + relative + u'`',
        QStringLiteral("- 状态：已确认定稿；交接记录已写入章节三件套。"),
        QStringLiteral("- 已确认 canon：") +
            section(QStringLiteral("已确认 canon"),
                    title + QStringLiteral(" 已确认定稿；完整正文以 `") + relative + QStringLiteral("` 为准。")),
        QStringLiteral("- 下一章钩子：") +
            section(QStringLiteral("下一章钩子"), QStringLiteral("待 Memory Delta 或作者补充。")),
        QStringLiteral("- 下一章约束：") +
            section(QStringLiteral("下一章约束"),
                    QStringLiteral("本条为定稿流程自动追加；未确认 Memory Delta 前，不把空模板项升格为 canon。")),
        QStringLiteral("- 明确排除项：") +
            section(QStringLiteral("明确排除项"), QStringLiteral("不得把本地自动摘要补完为正文没有支持的新设定。")),
    }
        .join(u'\n');
}

// An empty result covers several cases alike: no target chapter, no handoff file, a file that does
// not read, or text without evidence of a manual finalization.
QString confirmedChapterHandoffURL(const AppModel &model)
{
    const QString chapter = currentChapterTargetURL(model);
    if (chapter.isEmpty())
        return {};
    const QString handoff = chapterHandoffURL(model, chapter);
    if (!QFileInfo::exists(handoff))
        return {};
    const Result<QString> text = VaultFiles::readUtf8(model.vault().projectRoot(), handoff);
    return text && isManualFinalizationEvidence(*text) ? handoff : QString();
}

namespace {

// The text after `end` closes a dated block: nothing but white space, or
// the separator the next dated block starts with.
bool closesDatedBlock(const QString &text, qsizetype end)
{
    // `end` must not exceed the text's length, as `sliced` requires; callers pass the end of a
    // match. The check keeps a body from matching a longer one it merely begins: "A" is not held
    // by a block reading "A and B".
    const QStringView rest = QStringView(text).sliced(end);
    return TextUnits::isBlank(rest) || rest.startsWith(u"\n\n---\n\n## ");
}

// Whether `text` holds `body` as a dated block under `title` ("## <stamp> ·
// <title>", a blank line, the body, then the block's end), whatever its stamp.
bool holdsDatedBlock(const QString &text, const QString &title, const QString &body)
{
    const QString marker = u" · "_s + title + u"\n\n"_s + body;
    // A match that fails the checks does not end the search, since a later block may be the real
    // one.
    for (qsizetype at = text.indexOf(marker); at >= 0; at = text.indexOf(marker, at + 1)) {
        // The guard matters at position 0, where a start of -1 would make lastIndexOf search from
        // the end of the text.
        const qsizetype lineStart = at > 0 ? text.lastIndexOf(u'\n', at - 1) + 1 : 0;
        if (QStringView(text).sliced(lineStart).startsWith(u"## ") && closesDatedBlock(text, at + marker.size()))
            return true;
    }
    return false;
}

// closesDatedBlock expects this text up to the "## ", and holdsDatedBlock expects the part after
// the stamp. A change to the format has to be made in all three, or earlier blocks are no longer
// recognised.
QString datedBlockSeparator(const QString &stamp, const QString &title)
{
    return u"\n\n---\n\n## "_s + stamp + u" · "_s + title + u"\n\n"_s;
}

// The book-wide entry of a chapter: its title and the status lines of `block`.
struct BookEntry {
    QString title;
    QString status;
};

BookEntry bookEntry(const AppModel &model, const QString &chapterURL, const QString &block)
{
    return {model.chapters().chapterDisplayTitle(chapterURL), globalHandoffStatusBlock(model, chapterURL, block)};
}

// A new file receives the body alone, without heading or stamp; an existing one keeps its text and
// gains a dated block. Writing "B" twice without `once` gives "B", the separator with stamp and
// heading, then "B" again.
Status writeHandoffBlock(AppModel &model, const QString &block, const QString &handoffURL, const QString &heading,
                         const QString &stamp, bool once)
{
    // Inside the vault or not at all: a handoff linked out is refused before
    // its backup reads it.
    const QString root = model.vault().projectRoot();
    Result<QString> target = VaultFiles::resolve(root, handoffURL);
    if (!target)
        return failure(target.error());
    const QString body = TextUnits::trimmed(block);
    QString text;
    if (QFileInfo::exists(*target)) {
        Result<QString> old = VaultFiles::readUtf8(root, *target);
        if (!old)
            return failure(old.error());
        const QString current = TextUnits::trimmed(*old);
        // Two places are checked because the first write leaves its body bare at the top, while
        // later ones sit under a heading. A hit counts as success and returns before any backup or
        // write.
        if (once && ((current.startsWith(body) && closesDatedBlock(current, body.size())) ||
                     holdsDatedBlock(current, heading, body)))
            return {};
        // The write below replaces the whole file, so a failed backup stops here with the old text
        // still in place.
        if (auto backup = model.history().backupBeforeOverwrite(*target, u"交接写入前"_s); !backup)
            return failure(backup.error());
        text = current + datedBlockSeparator(stamp, heading) + body + u'\n';
    } else {
        text = body + u'\n';
    }
    TextFile::WriteOptions options;
    options.createParentFolders = false;
    if (auto written = VaultFiles::writeUtf8Atomically(root, *target, text, options); !written)
        return failure(written.error());
    return {};
}

bool appendBookEntry(AppModel &model, const QString &chapterURL, const QString &block, const QString &stamp, bool once)
{
    const QString root = model.vault().projectRoot();
    const QString file = globalHandoffURL(model);
    const BookEntry entry = bookEntry(model, chapterURL, block);
    // Starts as success, so without `once` the append below runs directly.
    Status result;
    if (once) {
        // Read as the append reads it: a file linked out or not UTF-8 fails here.
        Result<QString> old = QFileInfo::exists(file) ? VaultFiles::readUtf8(root, file) : Result<QString>(QString());
        if (!old)
            result = failure(old.error());
        else if (holdsDatedBlock(*old, entry.title, entry.status + u'\n'))
            return true;
    }
    // A file that is not UTF-8 is refused: the entry alone would replace its text.
    if (result)
        result = VaultFiles::appendText(root, file, datedBlockSeparator(stamp, entry.title) + entry.status + u'\n');
    if (result)
        return true;
    model.shell().statusText = u"全局交接记录写入失败"_s;
    model.chat().appendAgentLog(u"全局交接记录写入失败："_s + result.error().message);
    return false;
}

} // namespace

// Stamps the block with the current time and does not look for an earlier copy, so a second call
// with the same block adds it again.
Status writeChapterHandoff(AppModel &model, const QString &block, const QString &handoffURL, const QString &heading)
{
    return writeHandoffBlock(model, block, handoffURL, heading, displayTimestampNow(), false);
}

// Meant for steps that may be repeated: a block already present under the same heading is
// recognised even if its stamp differs from `stamp`.
Status writeChapterHandoffOnce(AppModel &model, const QString &block, const QString &handoffURL, const QString &heading,
                               const QString &stamp)
{
    return writeHandoffBlock(model, block, handoffURL, heading, stamp, true);
}

bool appendGlobalHandoff(AppModel &model, const QString &chapterURL, const QString &block)
{
    return appendBookEntry(model, chapterURL, block, displayTimestampNow(), false);
}

// Also returns true when the entry was already there, so true means present, not newly written.
bool appendGlobalHandoffOnce(AppModel &model, const QString &chapterURL, const QString &block, const QString &stamp)
{
    return appendBookEntry(model, chapterURL, block, stamp, true);
}

// Returns nothing if it stops before the chapter handoff is written, with the reason in the
// shell's status text. A returned record means that the handoff was written, though the book-wide
// entry may still have failed.
std::optional<ChapterFinalizationRecord> recordChapterFinalization(AppModel &model)
{
    ShellTopic &shell = model.shell();
    const QString chapter = currentChapterTargetURL(model);
    if (chapter.isEmpty()) {
        shell.statusText = QStringLiteral("没有打开文件");
        return std::nullopt;
    }
    // The open chapter is finalized as the editor holds it, unsaved edits
    // included; any other chapter as its file reads. A file that does not
    // read is not finalized: its snapshot, canon line and episode would say
    // the chapter is empty.
    QString text;
    if (standardizedPath(model.editor().selectedURL()) == standardizedPath(chapter)) {
        text = model.editor().currentEditorPlainText();
    } else if (const Result<QString> disk = TextFile::readUtf8(chapter)) {
        text = *disk;
    } else {
        shell.statusText = QStringLiteral("章节文件无法读取，未定稿");
        shell.promptText = model.vault().vaultRelativePath(chapter) + u'：' + disk.error().message;
        return std::nullopt;
    }
    const QString handoff = chapterHandoffURL(model, chapter);
    const QString block = chapterFinalizationHandoffBlock(model, chapter);
    Status written;
    // The snapshot comes first, so the handoff cannot declare a chapter final whose text was not
    // stored in the history.
    if (auto snapshot = model.history().snapshotFile(chapter, text, QStringLiteral("定稿前"),
                                                     QStringLiteral("chapter-finalization"));
        !snapshot)
        written = failure(snapshot.error());
    else
        written = writeChapterHandoff(model, block, handoff, QStringLiteral("定稿交接"));
    if (!written) {
        shell.statusText = QStringLiteral("交接记录写入失败");
        shell.promptText = written.error().message;
        return std::nullopt;
    }
    // The chapter handoff is already on disk by now, so a failed book-wide entry is kept as a flag
    // in the record, and the snapshot and episode still follow.
    ChapterFinalizationRecord record{chapter, appendGlobalHandoff(model, chapter, block)};
    recordFinalizedChapterSnapshot(model, chapter);
    recordChapterFinalizedEpisode(model, chapter, block);
    return record;
}

void finishChapterFinalization(AppModel &model, const ChapterFinalizationRecord &record)
{
    refreshAfterChapterFinalization(model, record.chapterURL);
    // Uses the file open in the editor, which need not be the chapter just finalized.
    model.chapters().refreshCurrentChapterContext(model.editor().selectedURL());
    // The refresh's closing line must not cover a book-wide entry that failed.
    if (!record.bookEntryWritten)
        model.shell().statusText = QStringLiteral("全局交接记录写入失败");
}

// True also covers a finalization whose book-wide entry failed; the finishing step leaves that
// message in the status text.
bool confirmChapterFinalization(AppModel &model)
{
    const std::optional<ChapterFinalizationRecord> record = recordChapterFinalization(model);
    if (!record)
        return false;
    finishChapterFinalization(model, *record);
    return true;
}
