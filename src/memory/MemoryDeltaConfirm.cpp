#include "memory/MemoryDeltaConfirm.h"

#include <QFileInfo>
#include <QStringList>

#include "ai/chat/ChatTopic.h"
#include "app/AppModel.h"
#include "app/Clock.h"
#include "app/JsonStore.h"
#include "app/MarkdownFence.h"
#include "app/ShellTopic.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "editor/EditorTopic.h"
#include "memory/ChapterFinalization.h"
#include "memory/ChapterMemoryDelta.h"
#include "memory/MemoryDeltaParser.h"
#include "memory/MemoryHardCases.h"
#include "memory/MemoryKeys.h"
#include "memory/StoryBibleProjection.h"
#include "storygraph/StorygraphTopic.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultFiles.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

MemoryDeltaConfirmationSummary memoryDeltaConfirmation(const AppModel &model, const QString &bodyURL,
                                                       const QString &handoffURL, const QString &operation,
                                                       const QString &memoryKey)
{
    const VaultTopic &vault = model.vault();
    const QString word = TextUnits::trimmed(operation).toUpper();
    const bool projectable = isProjectableMemoryOperation(word);
    MemoryDeltaConfirmationSummary summary;
    summary.headline = projectable ? u"Memory Delta 已确认：写入交接记录 / 全局记忆 / engram，并更新 Story Bible 投影"_s
                                   : u"Memory Delta 已确认：写入交接记录 / 全局记忆 / engram，未自动更新 Story Bible"_s;
    summary.sourcePath = vault.vaultRelativePath(bodyURL);
    summary.handoffPath = vault.vaultRelativePath(handoffURL);
    const QString globalPath = vault.vaultRelativePath(globalHandoffURL(model));
    const QString engramPath = vault.vaultRelativePath(ProjectVaultPaths(vault.projectRoot()).memoryEngramsFile());
    const QString storyBibleLine = projectable
                                       ? u"Story Bible 投影：已按 "_s + word + u" 合并为可审阅设定投影。"_s
                                       : u"Story Bible 投影："_s + word + u" 只保留审计记录，不自动升格为稳定设定。"_s;
    // The proposal is made only when the graph would change: without one
    // pending, the summary does not claim one.
    const QString storygraphLine =
        model.storygraph().hasPendingStorygraphReview()
            ? u"Storygraph Delta：已生成待审提案，仍需作者确认后才影响结构图。"_s
            : u"Storygraph Delta：结构图已与当前项目一致，没有生成待审提案。"_s;
    summary.summaryLines =
        QStringList{summary.headline,
                    u"正文来源："_s + summary.sourcePath,
                    u"交接记录："_s + summary.handoffPath,
                    u"全局记忆："_s + globalPath,
                    u"记忆 engram："_s + engramPath + u" · "_s + memoryKey,
                    storyBibleLine,
                    storygraphLine,
                    u"后续 AI 召回：正文、交接记录、全局记忆和 engram 会作为已确认记忆证据；research "
                    u"资料仍不能直接污染 canon。"_s}
            .join(u'\n');
    return summary;
}

namespace {

const QString kHandoffHeading = u"AI 记忆增量"_s;

// A confirmation's intent, written through the store writer before its
// first write and removed after its last: a process ended in between
// leaves it, and the next vault open finishes the confirmation from it.
struct MemoryDeltaJournal {
    qint64 schemaVersion = 1;
    QString bodyPath;    // vault-relative
    QString handoffPath; // vault-relative
    QString text;        // the write text
    QString memoryKey;
    MemoryDeltaOperationKind operation = MemoryDeltaOperationKind::insertion;
    QString stamp; // the dated headings' time
    friend bool operator==(const MemoryDeltaJournal &, const MemoryDeltaJournal &) = default;

    static constexpr auto jsonFields()
    {
        using R = MemoryDeltaJournal;
        return std::tuple{json::field("schemaVersion", &R::schemaVersion),
                          json::field("bodyPath", &R::bodyPath),
                          json::field("handoffPath", &R::handoffPath),
                          json::field("text", &R::text),
                          json::field("memoryKey", &R::memoryKey),
                          json::field("operation", &R::operation),
                          json::field("stamp", &R::stamp)};
    }
};

// One confirmation, its paths absolute.
struct Confirmation {
    QString body;
    QString handoff;
    QString writeText;
    QString key;
    MemoryDeltaOperationKind operation = MemoryDeltaOperationKind::insertion;
    QString stamp;
    // The parse of the write text made when it was accepted; none when the
    // confirmation is finished from its journal.
    std::optional<MemoryDeltaParse> parsed;
};

QString journalPath(const AppModel &model)
{
    return ProjectVaultPaths(model.vault().projectRoot()).memoryDeltaJournalFile();
}

// How the journal names a file: vault-relative inside the vault, else as it
// is (the next open then refuses to finish from it).
QString journalName(const VaultTopic &vault, const QString &path)
{
    return VaultFiles::resolve(vault.projectRoot(), path) ? vault.vaultRelativePath(path) : standardizedPath(path);
}

void removeJournal(AppModel &model)
{
    // Left behind, it is finished again at the next open, which writes
    // nothing twice; the agent log says so.
    if (Status removed = VaultFiles::remove(model.vault().projectRoot(), journalPath(model)); !removed)
        model.chat().appendAgentLog(u"Memory Delta 确认记录删除失败："_s + removed.error().message);
}

// The steps after the journal, each skipped when its record is there
// already: the handoff block and the book-wide entry by their text, the
// engram and its growth audit by their ids, the Story Bible by the merge.
// None when the handoff write failed (reported as the confirmation reports
// it); else the targets that failed.
std::optional<QStringList> writeConfirmation(AppModel &model, const Confirmation &confirmation)
{
    ShellTopic &shell = model.shell();
    if (Status written = writeChapterHandoffOnce(model, confirmation.writeText, confirmation.handoff, kHandoffHeading,
                                                 confirmation.stamp);
        !written) {
        MemoryHardCaseReport report;
        report.kind = ProjectMemoryHardCaseKind::writeFailure;
        report.title = u"Memory Delta 交接记录写入失败"_s;
        report.sourceURL = confirmation.body;
        report.detail = written.error().message;
        report.excerpt = confirmation.writeText;
        recordMemoryHardCase(model, report);
        shell.statusText = u"交接记录写入失败"_s;
        shell.promptText = u"交接记录写入失败：\n"_s + written.error().message +
                           u"\n\n以下是本次生成的记忆增量，请手动处理：\n\n"_s + confirmation.writeText;
        return std::nullopt;
    }

    QStringList unfinished;
    // The Story Bible save would sync the Storygraph at once, and the
    // proposal below build the projection again, finding the graph just
    // synced: the save's sync waits, so the proposal sees the change and
    // the graph is projected once. The sync held back runs when the hold
    // ends and finds nothing new unless something changed besides.
    StorygraphTopic::SyncHold hold(model.storygraph());
    if (!appendGlobalHandoffOnce(model, confirmation.body, confirmation.writeText, confirmation.stamp))
        unfinished.append(u"全局记忆"_s);
    const MemoryDeltaProjection projection =
        projectConfirmedMemoryDelta(model, confirmation.writeText, confirmation.body, confirmation.operation,
                                    confirmation.parsed ? &*confirmation.parsed : nullptr);
    if (!projection.engramWritten)
        unfinished.append(u"engram"_s);
    if (!projection.storyBibleSaved)
        unfinished.append(u"Story Bible"_s);
    model.storygraph().proposeStorygraphDelta(
        u"Memory Delta 已确认："_s + model.vault().vaultRelativePath(confirmation.handoff), false);
    // The refresh after a save: the full rebuild only when the listing
    // changed since the last one (the Story Bible save above has usually
    // refreshed the tree after the handoff and book-wide writes already).
    model.vault().refreshFileTreeAfterSaving(confirmation.handoff);
    return unfinished;
}

QString unfinishedSuffix(const QStringList &unfinished)
{
    return unfinished.isEmpty() ? QString() : u"；未完成："_s + unfinished.join(u"、"_s);
}

} // namespace

std::optional<QString> memoryDeltaRefusal(const QString &acceptedText)
{
    // Counted only past the cheap bound: a character is one UTF-16 unit at least.
    if (acceptedText.size() <= kMemoryDeltaCharacterLimit)
        return std::nullopt;
    const qsizetype characters = TextUnits::graphemeCount(acceptedText);
    if (characters <= kMemoryDeltaCharacterLimit)
        return std::nullopt;
    return u"记忆增量过大：%1 字，超过 %2 字的上限，未写入任何记忆；请缩小范围后重新抽取"_s.arg(characters)
        .arg(kMemoryDeltaCharacterLimit);
}

std::optional<MemoryDeltaConfirmationSummary> confirmMemoryDelta(AppModel &model, const QString &acceptedText,
                                                                 const QString &bodyURL, const QString &handoffURL)
{
    ShellTopic &shell = model.shell();
    const QString body = bodyURL.isEmpty() ? currentChapterTargetURL(model) : bodyURL;
    if (body.isEmpty()) {
        shell.promptText = acceptedText;
        return std::nullopt;
    }
    // Before anything is parsed or written; the text is not put in the
    // prompt box either (it would not fit there).
    if (const std::optional<QString> refusal = memoryDeltaRefusal(acceptedText)) {
        shell.statusText = u"记忆增量过大，未写入"_s;
        shell.promptText = *refusal;
        return std::nullopt;
    }
    const QString handoff = handoffURL.isEmpty() ? chapterHandoffURL(model, body) : handoffURL;
    const QString writeText = TextUnits::trimmed(acceptedText) + u'\n';
    const QString parseText = TextUnits::trimmed(stripOuterCodeFence(writeText));
    // Parsed once: the projection below takes this parse and files its hard case.
    MemoryDeltaParse parsed = parseMemoryDeltaText(parseText, body);
    const MemoryDelta &sections = parsed.delta;
    const QString key = memoryDeltaKey(model, body, sections);
    // Taken before anything is written: the engram written below would turn an INSERT into an UPDATE.
    const MemoryDeltaOperationKind operation =
        resolveMemoryDeltaOperation(model.vault().projectRoot(), key, sections, parseText);
    const Confirmation confirmation{body, handoff, writeText, key, operation, displayTimestampNow(), std::move(parsed)};

    const VaultTopic &vault = model.vault();
    const MemoryDeltaJournal journal{
        1, journalName(vault, body), journalName(vault, handoff), writeText, key, operation, confirmation.stamp};
    if (auto recorded = writeJSONFile(journal, journalPath(model)); !recorded) {
        shell.statusText = u"Memory Delta 确认记录写入失败"_s;
        shell.promptText = u"Memory Delta 确认记录写入失败：\n"_s + recorded.error().message +
                           u"\n\n以下是本次生成的记忆增量，请手动处理：\n\n"_s + writeText;
        return std::nullopt;
    }
    const std::optional<QStringList> unfinished = writeConfirmation(model, confirmation);
    removeJournal(model);
    if (!unfinished)
        return std::nullopt;
    model.editor().openFile(handoff);

    MemoryDeltaConfirmationSummary summary = memoryDeltaConfirmation(model, body, handoff, rawValue(operation), key);
    summary.unfinished = *unfinished;
    summary.summaryLines += unfinishedSuffix(*unfinished);
    summary.deltaLine = memoryDeltaSummaryLine(confirmation.parsed->delta);
    return summary;
}

QString finishInterruptedMemoryDeltaConfirmation(AppModel &model)
{
    const QString path = journalPath(model);
    if (!model.vault().hasProjectRootConfigured() || (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()))
        return {};
    const QString cannotFinish = u"上次中断的 Memory Delta 确认无法补完："_s;
    const StoreRead<MemoryDeltaJournal> read = readJsonStore<MemoryDeltaJournal>(path);
    if (!read.loaded()) {
        // Kept as it is (the next confirmation sets a damaged one aside).
        return read.unreadable() ? cannotFinish + read.error.message : QString();
    }
    const MemoryDeltaJournal &journal = read.value;
    const QString root = model.vault().projectRoot();
    const Result<QString> body = VaultFiles::resolve(root, journal.bodyPath);
    const Result<QString> handoff = VaultFiles::resolve(root, journal.handoffPath);
    if (!body || !handoff || TextUnits::isBlank(journal.text)) {
        const QString reason = !body ? body.error().message : !handoff ? handoff.error().message : u"记录为空"_s;
        if (!TextUnits::isBlank(journal.text))
            model.shell().promptText =
                cannotFinish + reason + u"\n\n以下是那次的记忆增量，请手动处理：\n\n"_s + journal.text;
        removeJournal(model);
        return cannotFinish + reason;
    }
    const Confirmation confirmation{*body,         *handoff,      journal.text, journal.memoryKey,
                                    journal.operation, journal.stamp, std::nullopt};
    const std::optional<QStringList> unfinished = writeConfirmation(model, confirmation);
    removeJournal(model);
    if (!unfinished)
        return model.shell().statusText();
    // The editor shows the handoff as written, unless it holds edits of its own.
    EditorTopic &editor = model.editor();
    if (standardizedPath(editor.selectedURL()) == standardizedPath(*handoff) && !editor.hasUnsavedWork())
        editor.openFile(*handoff);
    const QString line =
        u"已补完上次中断的 Memory Delta 确认："_s + journal.handoffPath + unfinishedSuffix(*unfinished);
    model.chat().appendAgentLog(line);
    return line;
}
