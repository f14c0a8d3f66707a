#include "memory/MemoryDeltaConfirm.h"

#include <QStringList>

#include "app/AppModel.h"
#include "app/MarkdownFence.h"
#include "app/ShellTopic.h"
#include "app/TextUnits.h"
#include "editor/EditorTopic.h"
#include "memory/ChapterFinalization.h"
#include "memory/ChapterMemoryDelta.h"
#include "memory/MemoryDeltaParser.h"
#include "memory/MemoryHardCases.h"
#include "memory/MemoryKeys.h"
#include "memory/StoryBibleProjection.h"
#include "storygraph/StorygraphTopic.h"
#include "vault/ProjectVaultPaths.h"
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

std::optional<MemoryDeltaConfirmationSummary> confirmMemoryDelta(AppModel &model, const QString &acceptedText,
                                                                 const QString &bodyURL, const QString &handoffURL)
{
    ShellTopic &shell = model.shell();
    const QString body = bodyURL.isEmpty() ? currentChapterTargetURL(model) : bodyURL;
    if (body.isEmpty()) {
        shell.promptText = acceptedText;
        return std::nullopt;
    }
    const QString handoff = handoffURL.isEmpty() ? chapterHandoffURL(model, body) : handoffURL;
    const QString writeText = TextUnits::trimmed(acceptedText) + u'\n';
    const QString parseText = TextUnits::trimmed(stripOuterCodeFence(writeText));
    const MemoryDelta sections = parseMemoryDelta(model, parseText, std::nullopt);
    const QString key = memoryDeltaKey(model, body, sections);
    // Taken before anything is written: the engram written below would turn an INSERT into an UPDATE.
    const QString operation =
        rawValue(resolveMemoryDeltaOperation(model.vault().projectRoot(), key, sections, parseText));

    if (Status written = writeChapterHandoff(model, writeText, handoff, u"AI 记忆增量"_s); !written) {
        MemoryHardCaseReport report;
        report.kind = ProjectMemoryHardCaseKind::writeFailure;
        report.title = u"Memory Delta 交接记录写入失败"_s;
        report.sourceURL = body;
        report.detail = written.error().message;
        report.excerpt = writeText;
        recordMemoryHardCase(model, report);
        shell.statusText = u"交接记录写入失败"_s;
        shell.promptText = u"交接记录写入失败：\n"_s + written.error().message +
                           u"\n\n以下是本次生成的记忆增量，请手动处理：\n\n"_s + writeText;
        return std::nullopt;
    }

    QStringList unfinished;
    {
        // The Story Bible save would sync the Storygraph at once, and the
        // proposal below build the projection again, finding the graph just
        // synced: the save's sync waits, so the proposal sees the change and
        // the graph is projected once. The sync held back runs when the hold
        // ends and finds nothing new unless something changed besides.
        StorygraphTopic::SyncHold hold(model.storygraph());
        if (!appendGlobalHandoff(model, body, writeText))
            unfinished.append(u"全局记忆"_s);
        const MemoryDeltaProjection projection = projectConfirmedMemoryDelta(model, writeText, body);
        if (!projection.engramWritten)
            unfinished.append(u"engram"_s);
        if (!projection.storyBibleSaved)
            unfinished.append(u"Story Bible"_s);
        model.storygraph().proposeStorygraphDelta(
            u"Memory Delta 已确认："_s + model.vault().vaultRelativePath(handoff), false);
        // The refresh after a save: the full rebuild only when the listing
        // changed since the last one (the Story Bible save above has usually
        // refreshed the tree after the handoff and book-wide writes already).
        model.vault().refreshFileTreeAfterSaving(handoff);
    }
    model.editor().openFile(handoff);

    MemoryDeltaConfirmationSummary summary = memoryDeltaConfirmation(model, body, handoff, operation, key);
    summary.unfinished = unfinished;
    if (!unfinished.isEmpty())
        summary.summaryLines += u"；未完成："_s + unfinished.join(u"、"_s);
    return summary;
}
