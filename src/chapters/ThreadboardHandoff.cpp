// The boards' two hand-offs to the assistant: the worklist of the current
// filter and the batch Memory plan. Each authorises the chapters' files,
// prefills the chat with a short request and the full worklist, and records
// the hand-off in the outliner batch log; nothing is sent and no chapter,
// Story Bible or memory file is written.

#include "chapters/ThreadboardHandoff.h"

#include <QSet>

#include "ai/chat/ChatTopic.h"
#include "ai/director/ChapterMemoryStatus.h"
#include "ai/review/SelectionHandoff.h"
#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "app/VaultPathResolver.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChaptersTopic.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype kWorklistCardLimit = 36;
constexpr qsizetype kBatchMemoryCardLimit = 24;
// A threshold tested between cards and not a hard cap; see the loop in worklistAuthorizedFileURLs.
constexpr qsizetype kAuthorizedFileLimit = 24;

// The vault-relative path of a file named by its absolute path, or "" when
// it lies outside the vault (or is the vault folder itself).
QString pathInsideVault(const QString &standardizedRoot, const QString &standardizedFile)
{
    // The comparison is on path text, so both arguments must already be standardized in the same
    // way.
    if (standardizedFile == standardizedRoot || !isSameOrBelowPath(standardizedFile, standardizedRoot))
        return {};
    return vaultRelativePath(standardizedRoot, standardizedFile);
}

} // namespace

// The status comes from the resolver and is used twice: its text among the marks and its detail at
// the end of the line.
QString worklistCardLine(int position, const ContainerCard &card, const ChapterMemoryStatusResolver &resolver)
{
    const ChapterMemoryStatus status = resolver.status(card);
    const QStringList marks{card.hasOutline ? u"细纲有"_s : u"细纲缺"_s, card.hasDraft ? u"正文有"_s : u"正文缺"_s,
                            card.hasHandoff ? u"交接有"_s : u"交接缺"_s, u"AI "_s + card.aiReviewState,
                            u"Memory "_s + status.text};
    return QString::number(position) + u". "_s + card.title + u"｜"_s + card.relativePath + u"｜"_s +
           QString::number(card.wordCount) + u" 字｜"_s + marks.join(u" / "_s) + u"｜"_s + status.detail;
}

namespace {

QStringList worklistLines(const QList<ContainerCard> &targets, const ChapterMemoryStatusResolver &resolver)
{
    QStringList lines;
    lines.reserve(targets.size());
    // Positions start at 1, so the first card's line begins with "1. ".
    for (qsizetype i = 0; i < targets.size(); ++i)
        lines.append(worklistCardLine(int(i + 1), targets[i], resolver));
    return lines;
}

} // namespace

QStringList worklistAuthorizedFileURLs(const QList<ContainerCard> &targets, const QString &vaultRoot)
{
    const QString root = standardizedPath(vaultRoot);
    VaultPathResolver resolver(root);
    QStringList urls;
    // Holds standardized paths, so two spellings of one file count once. A path is entered before
    // the vault check, so a rejected file named by a later card is skipped without being resolved
    // again.
    QSet<QString> seen;
    for (const ContainerCard &card : targets) {
        // The primary file comes last, so when it is also the outline, draft or handoff it has
        // been seen already and is dropped.
        for (const QString *url : {&card.outlineURL, &card.draftURL, &card.handoffURL, &card.primaryURL}) {
            if (url->isEmpty())
                continue;
            const QString path = standardizedPath(*url);
            if (seen.contains(path))
                continue;
            seen.insert(path);
            const QString relative = pathInsideVault(root, path);
            // An empty root authorises nothing. The text test alone cannot see where a link leads,
            // so the resolver must also accept the relative path.
            if (!root.isEmpty() && !relative.isEmpty() && !resolver.resolve(relative).isEmpty())
                urls.append(*url);
        }
        // Tested after the whole card, so a chapter's files are not split. With 23 files listed, a
        // card with four new ones brings the list to 27, the most it can reach.
        if (urls.size() >= kAuthorizedFileLimit)
            break;
    }
    return urls;
}

// The 36 in the heading is plain text and has to be changed together with kWorklistCardLimit.
QString filteredWorklistPrompt(const QString &filterLabel, const QStringList &lines)
{
    QStringList prompt{u"请整理 Threadboard / Outliner 当前筛选《"_s + filterLabel + u"》里的章节工作清单。"_s, QString(),
                       u"目标章节（最多列出 36 章）："_s};
    prompt += lines;
    prompt += QStringList{
        QString(),
        u"输出要求："_s,
        u"1. 按风险和写作收益排序，给出下一步处理顺序。"_s,
        u"2. 明确每章是补细纲、生成正文候选、审校、确认候选、补交接、抽取 Memory Delta，还是检查导出规则。"_s,
        u"3. 若涉及 Memory，只提出候选 Memory Delta 和证据需求。"_s,
        u"4. 不要直接写正文、Story Bible、Memory 或 Storygraph canon；写入类结果必须进入提案差异或作者确认流程。"_s};
    // The empty strings in the list become blank lines between the heading, the chapters and the
    // requirements.
    return prompt.join(u'\n');
}

QString batchMemoryPrompt(const QStringList &lines)
{
    QStringList prompt{u"请批量处理 Threadboard / Outliner 里的 Memory 缺口，但只做受控建议，不直接写入 canon。"_s,
                       QString(), u"目标章节："_s};
    prompt += lines;
    prompt += QStringList{QString(),
                          u"请输出："_s,
                          u"1. 先按“已定稿可抽取 / 有交接待确认 / 缺交接 / 提案待审 / 阻塞”分组。"_s,
                          u"2. 每章列出需要核对的正文、细纲、交接记录和现有 Memory 证据。"_s,
                          u"3. 对可以处理的章节，只给候选 Memory Delta 摘要和证据路径。"_s,
                          u"4. 不要直接写正文、Story Bible、Memory 或 Storygraph canon；所有 Memory 写入必须等待作者确认。"_s};
    return prompt.join(u'\n');
}

// Replaces the chat's file selection and opens the right panel in takeover mode. Returns the
// number of files, which the callers write to the batch log. It must run before the chat is
// prefilled, because the callers then read the scope set here.
int ChaptersTopic::authorizeWorklistBatch(const QList<ContainerCard> &targets, const QString &label)
{
    ChatTopic &chat = model().chat();
    const QStringList files = worklistAuthorizedFileURLs(targets, model().vault().projectRoot());
    chat.aiChatSelectedURLs = files;
    // Counts the chapters and not the files: 5 cards with 12 files show "5 章".
    chat.aiChatSelectedContextStatus = label + QString::number(targets.size()) + u" 章"_s;
    chat.aiChatSelectedContextEstimatedCharacters = 0;
    // With no file to authorise, a selected-items scope would have nothing selected, so the scope
    // becomes the project settings.
    chat.aiChatScope = files.isEmpty() ? AIChatScope::projectSettings : AIChatScope::selectedItems;
    ShellTopic &shell = model().shell();
    shell.isRightPanelCollapsed = false;
    shell.selectRightPanelMode(RightPanelMode::takeover, QString());
    return int(files.size());
}

void ChaptersTopic::prepareFilteredWorklistPrompt(const QList<ContainerCard> &cards, ContainerChapterFilter filter,
                                                  const ChapterMemoryStatusResolver *resolver)
{
    // Takes the first 36 cards in the order given; a shorter list is used whole.
    const QList<ContainerCard> targets = cards.mid(0, kWorklistCardLimit);
    if (targets.isEmpty()) {
        model().shell().statusText = u"当前筛选没有可整理章节"_s;
        return;
    }
    // Declared outside the if so that a resolver built here lives until the function returns; the
    // pointer refers to it. It is built from all the cards, not only from the targets.
    std::optional<ChapterMemoryStatusResolver> built;
    if (!resolver)
        resolver = &built.emplace(chapterCardProjectionInputs(cards));
    const QStringList lines = worklistLines(targets, *resolver);
    const int authorized = authorizeWorklistBatch(targets, u"已授权 Threadboard 筛选 "_s);
    const QString label = rawValue(filter);
    const QString prompt = filteredWorklistPrompt(label, lines);
    prefillAIChat(model(), u"整理《"_s + label + u"》章节清单"_s, prompt, model().chat().aiChatScope());
    // On failure the chat stays prefilled and the files stay selected; the early return keeps the
    // error text that the log put in the status line.
    if (!recordOutlinerBatchAction(u"filtered-worklist"_s, label, u"整理筛选《"_s + label + u"》"_s, targets, lines,
                                   authorized, prompt))
        return;
    model().shell().statusText = u"已把 "_s + label + u" 工作清单放入 AI 输入框"_s;
}

void ChaptersTopic::prepareBatchMemoryPrompt(const QList<ContainerCard> &cards,
                                             const ChapterMemoryStatusResolver *resolver)
{
    std::optional<ChapterMemoryStatusResolver> built;
    if (!resolver)
        resolver = &built.emplace(chapterCardProjectionInputs(cards));
    // Filtered before it is cut, so a memory gap at card 50 can still be among the 24 targets.
    // That is why the resolver is needed before the targets here, unlike in the filtered worklist.
    const QList<ContainerCard> targets =
        containerCardsNeedingMemoryWork(cards, *resolver).mid(0, kBatchMemoryCardLimit);
    if (targets.isEmpty()) {
        model().shell().statusText = u"当前筛选没有需要补 Memory 的正文章"_s;
        return;
    }
    const QStringList lines = worklistLines(targets, *resolver);
    const int authorized = authorizeWorklistBatch(targets, u"已授权 Memory 缺口 "_s);
    const QString prompt = batchMemoryPrompt(lines);
    prefillAIChat(model(), u"整理 Memory 缺口"_s, prompt, model().chat().aiChatScope());
    // This kind of hand-off has no board filter, so a fixed label is recorded in the filter field.
    if (!recordOutlinerBatchAction(u"batch-memory"_s, u"Memory 缺口"_s, u"批量补 Memory"_s, targets, lines, authorized,
                                   prompt))
        return;
    model().shell().statusText = u"已把批量补 Memory 工作清单放入 AI 输入框"_s;
}
