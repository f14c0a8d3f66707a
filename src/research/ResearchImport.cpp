/*
 * Makes research cards from an empty text, the clipboard or picked files, and hands each to
 * upsertResearchItem to be stored. The two text routes run straight through: write the text file,
 * cache the text, upsert, and stop with a status line at the first failure. Files run as a chain
 * of background imports, each callback starting the next, with the position and results in one
 * shared batch. A ticket taken at the start is compared after each file, so a card made for one
 * vault is not put into another.
 */
#include <memory>

#include "app/AppModel.h"
#include "app/TaskStarter.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "editor/EditorTopic.h"
#include "platform/UserPrompt.h"
#include "research/MarkItDownRunner.h"
#include "research/ResearchImportPipeline.h"
#include "research/ResearchLinks.h"
#include "research/ResearchTopic.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/ResearchLibraryFileStore.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// One running file batch.
struct ResearchImportBatch {
    QStringList paths;
    // Moved on before an import starts, so it counts the files begun, failed ones included.
    qsizetype next = 0;
    // Cards that reached the library; it grows together with results, so the two sizes agree.
    int imported = 0;
    QList<ResearchTextExtractionResult> results;
    ResearchJobTicket ticket;
};

} // namespace

ResearchJobTicket ResearchTopic::researchJobTicket(const QString &itemID) const
{
    return {standardizedPath(model().vault().projectRoot()), model().editor().workspaceTransitionGeneration, itemID};
}

bool ResearchTopic::researchJobTicketMatches(const ResearchJobTicket &ticket) const
{
    // Built with the ticket's own id, so the item plays no part in the match. An empty root fails
    // even against another empty one, and the generation tells apart two states that share a root.
    const ResearchJobTicket now = researchJobTicket(ticket.itemID);
    return !ticket.vaultRoot.isEmpty() && now.vaultRoot == ticket.vaultRoot &&
           now.workspaceTransitionGeneration == ticket.workspaceTransitionGeneration;
}

void ResearchTopic::createBlankResearchItem()
{
    ResearchItem card;
    card.title = u"新文本资料"_s;
    card.sourceType = ResearchSourceType::text;
    card.status = ResearchStatus::inbox;
    const ResearchLibraryFileStore files(ProjectVaultPaths(model().vault().projectRoot()));
    // Written although empty, because the card needs the file's relative path before it is stored.
    auto written = files.writeResearchExtractedText(QString(), card.id);
    if (!written) {
        researchStatus = u"新建资料失败："_s + written.error().message;
        return;
    }
    card.extractedTextRelativePath = *written;
    storeResearchTextCacheEntry(QString(), card, *written);
    // The empty string still counts as a given text, so a selected card gets an empty text input
    // without its file being read.
    if (Status stored = upsertResearchItem(card, true, QString()); !stored)
        return; // the library's save failure is the status line
    researchStatus = u"已新建空白文本资料"_s;
}

void ResearchTopic::importResearchFromClipboard()
{
    // The longest clipboard text a card keeps.
    constexpr qsizetype kMaxClipboardCharacters = 120000;
    const std::optional<QString> clipboard = model().userPrompt().clipboardText();
    QString text = clipboard ? TextUnits::trimmed(*clipboard) : QString();
    if (text.isEmpty()) {
        researchStatus = u"剪贴板里没有可导入的文本"_s;
        return;
    }
    // Counts graphemes, not UTF-16 units, so the cut cannot split an emoji. Exactly 120000 stay
    // whole; 120001 lose the last one.
    const bool clipped = TextUnits::graphemeCount(text) > kMaxClipboardCharacters;
    if (clipped)
        text = TextUnits::graphemePrefix(text, kMaxClipboardCharacters);
    ResearchItem card;
    card.title = TextUnits::graphemePrefix(firstNonEmptyLine(text).value_or(QString()), 48);
    card.sourceType = ResearchSourceType::text;
    card.status = ResearchStatus::inbox;
    card.oneLineSummary = TextUnits::graphemePrefix(text, 120);
    const ResearchLibraryFileStore files(ProjectVaultPaths(model().vault().projectRoot()));
    auto written = files.writeResearchExtractedText(text, card.id);
    if (!written) {
        researchStatus = u"剪贴板资料保存失败："_s + written.error().message;
        return;
    }
    card.extractedTextRelativePath = *written;
    storeResearchTextCacheEntry(text, card, *written);
    researchStoryBibleLinks(card, text, card.title);
    if (Status stored = upsertResearchItem(card, true, text); !stored)
        return; // the library's save failure is the status line
    researchStatus = clipped ? u"已从剪贴板导入文本资料（超长，已保留前 %1 字）"_s.arg(kMaxClipboardCharacters)
                             : u"已从剪贴板导入文本资料"_s;
}

QStringList ResearchTopic::researchImportContentTypes()
{
    QStringList types{u"pdf"_s,  u"png"_s,  u"jpg"_s,  u"jpeg"_s, u"gif"_s, u"heic"_s, u"webp"_s,
                      u"tiff"_s, u"tif"_s,  u"bmp"_s,  u"mp3"_s,  u"wav"_s, u"m4a"_s,  u"txt"_s,
                      u"md"_s,   u"html"_s, u"htm"_s,  u"rtf"_s,  u"json"_s};
    // Both calls must yield the same container, since the two iterators form one range. Sorting
    // fixes the order of the appended part; an extension already in the list above keeps its place
    // there.
    QStringList converted(markItDownSupportedExtensions().begin(), markItDownSupportedExtensions().end());
    converted.sort();
    for (const QString &extension : std::as_const(converted))
        if (!types.contains(extension))
            types.append(extension);
    return types;
}

void ResearchTopic::importResearchFilesWithPanel()
{
    UserPrompt::OpenPanel panel;
    panel.title = u"导入写作资料"_s;
    panel.message = u"可导入 PDF、Office、图片、HTML、文本、CSV / JSON / XML、EPUB、邮件、压缩包、音频等参考文件。"
                    "资料会复制到当前小说项目的 .norvelle/research。"_s;
    panel.startFolder = model().vault().projectRoot();
    panel.chooseFiles = true;
    panel.chooseFolders = false;
    panel.allowsMultiple = true;
    panel.allowedSuffixes = researchImportContentTypes();
    // The suffixes only narrow the panel: checkImportSource looks at file kind and size, not at
    // the extension.
    panel.offersAllFiles = true;
    const std::optional<QStringList> picked = model().userPrompt().chooseToOpen(panel);
    if (!picked || picked->isEmpty())
        return;
    importResearchFiles(*picked);
}

void ResearchTopic::importResearchFiles(const QStringList &paths)
{
    auto batch = std::make_shared<ResearchImportBatch>();
    batch->paths = paths;
    batch->ticket = researchJobTicket();
    // Bound to the root open now and copied into the callbacks, so the clean-up after a vault
    // switch still finds the old folder.
    const ResearchImportPipeline pipeline(model().vault().projectRoot());
    const ResearchFileExtraction extraction =
        researchFileExtraction ? researchFileExtraction : extractResearchTextWithFallback();
    // One file after the other: the next starts when the last one's card is in the library.
    auto step = std::make_shared<std::function<void()>>();
    *step = [this, batch, pipeline, extraction, weakStep = std::weak_ptr(step)] {
        // With nothing imported the last failure message stays. For three paths whose second
        // fails, next ends at 3 and the status reports 2.
        if (batch->next >= batch->paths.size()) {
            if (batch->imported > 0)
                researchStatus = importBatchStatus(batch->imported, batch->results);
            return;
        }
        const QString path = batch->paths.at(batch->next++);
        // The function holds itself only weakly, as a strong pointer would be a cycle that is
        // never freed. The pending callback carries this strong one, which keeps the chain alive
        // after importResearchFiles has returned.
        const auto self = weakStep.lock();
        // The whole import is counted: its extraction is the conversion.
        const bool counted = beginMarkItDownJob(path);
        pipeline.importFile(this, path, extraction, [this, batch, pipeline, path, self, counted](Result<ResearchImportResult> result) {
            // Comes before the ticket check, so a job that was counted is also ended when the
            // vault has changed.
            if (counted)
                endMarkItDownJob(path, result && result->extraction.usedMarkItDown,
                                 result ? result->extraction.converter : QString());
            if (!researchJobTicketMatches(batch->ticket)) {
                // The card was made for the vault that was open: it is not
                // put into this one, and its folder there goes again.
                if (result)
                    (void)ResearchLibraryFileStore(ProjectVaultPaths(pipeline.root()))
                        .removeResearchItemFolder(result->item.id);
                // Returning without calling the step ends the chain: the remaining paths are not
                // started.
                researchStatus = u"资料导入已停止：Vault 已切换，已导入 %1 条"_s.arg(batch->imported);
                return;
            }
            const QString name = lastPathComponent(path);
            if (!result) {
                researchStatus = u"导入失败："_s + name + u" · "_s + result.error().message;
            } else {
                // Moves out the card alone; the text and the extraction in the result are still
                // read below.
                ResearchItem card = std::move(result->item);
                researchStoryBibleLinks(card, result->text, card.title);
                // The upsert builds its own trace without an extraction and merges it into the one
                // already on the card, so what the extraction reported has to be attached here.
                card.evidenceTrace = buildResearchEvidenceTrace(card, result->text, result->extraction);
                if (Status stored = upsertResearchItem(card, true, result->text); !stored) {
                    researchStatus = u"导入失败："_s + name + u" · "_s + stored.error().message;
                } else {
                    ++batch->imported;
                    batch->results.append(result->extraction);
                }
            }
            (*self)();
        });
    };
    (*step)();
}
