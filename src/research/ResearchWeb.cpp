// Research from the web: one page fetched into a card, and a web search
// (Brave Search or the model's web_search tool) stored as one card. Both
// take outside input: the page is decoded and reduced to text off the main
// thread and never run; a search's sources are kept as text.

#include <QPointer>
#include <QUrl>

#include "ai/gateway/WebSearch.h"
#include "ai/provider/AIProviderTopic.h"
#include "ai/provider/ProviderErrors.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/runtime/AIModelRun.h"
#include "app/AppModel.h"
#include "app/Redactor.h"
#include "app/TaskStarter.h"
#include "app/TextUnits.h"
#include "platform/Keychain.h"
#include "research/LocalTextExtraction.h"
#include "research/ResearchLinks.h"
#include "research/ResearchTopic.h"
#include "research/WebPageFetch.h"
#include "research/WebSearchSources.h"
#include "settings/SettingsNavigation.h"
#include "tasks/TaskCenterTopic.h"
#include "vault/HistoryTopic.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/ResearchLibraryFileStore.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// Counted in graphemes and used for a fetched page's title; a search card cuts its title at its
// own, shorter length.
constexpr qsizetype kTitleLength = 120;
// Both search routes put this name on their task together with a payload holding the query, so a
// task from either route carries the same retry information.
const QString kSearchRetry = u"searchResearchWeb"_s;
const QString kBraveLabel = u"Brave Search"_s;
const QString kOpenAILabel = u"OpenAI web_search"_s;
const QString kBraveStopped = u"用户已停止 Brave 网页检索"_s;
const QString kOpenAIStopped = u"用户已停止 AI 网页检索"_s;
// These two label the prompt history entries of the OpenAI route, for answers and failures alike.
// The Brave route runs no prompt and writes no history.
const QString kSearchHistoryAction = u"资料库/AI网页检索"_s;
const QString kSearchHistoryPrompt = u"根据查询词检索网页资料并整理摘要"_s;

// Sent as the run's instructions. The query travels separately as the input and is never spliced
// into this text.
const QString kSearchSystemPrompt =
    u"你是 Norvelle 的网页资料检索整理器。任务是根据用户的查询词检索公开网页资料，并把结果整理成适合写作参考的摘要。\n\n"
    u"输出要求：\n- 只输出中文 Markdown，不包裹代码块。\n- 先给 4 到 8 条高信息密度要点。\n"
    u"- 尽量保留可用于写作的事实、制度、时间、地点、人物、术语和细节。\n- 不要编造来源，不要省略不确定性。\n"
    u"- 如果不同来源有冲突，要明确标出冲突。\n- 这是资料整理，不是写正文，不要替作者扩设定。"_s;

// An ID the task center does not know counts as finished, so a caller can ask about a task that is
// gone without checking first.
bool isUnfinishedTask(const TaskCenterTopic &center, const QString &taskID)
{
    const std::optional<qsizetype> index = center.findTaskIndex(taskID);
    if (!index)
        return false;
    const NORVELLETaskStatus status = center.taskCenter().tasks.at(*index).status;
    return status == NORVELLETaskStatus::running || status == NORVELLETaskStatus::queued;
}

// A task's success, reported into its workflow run and the task center's line.
void completeWithSummary(TaskCenterTopic &center, const QString &taskID, const QString &summary)
{
    // One summary goes to four places so that the task, its workflow event, its subtask and the
    // status line agree. The Brave route ends its task here; the OpenAI route ends through its
    // AIModelRun instead.
    center.completeTask(taskID, summary);
    center.recordTaskWorkflowEvent(taskID, AIWorkflowActionOutcomeStatus::producedArtifact, u"任务完成"_s, summary);
    center.updateTaskSubtask(taskID, AIWorkflowSubtaskStatus::succeeded, summary);
    center.taskCenterStatus = u"任务完成："_s + summary;
}

} // namespace

// Handed out by reference, so a caller can change the limits in place. A WebPageFetchCall takes
// its own copy when built, so a change reaches later fetches and not one under way.
WebPageFetchLimits &ResearchTopic::webPageFetchLimits()
{
    return *m_webPageFetchLimits;
}

BraveSearchService &ResearchTopic::braveSearchService()
{
    return *m_braveSearchService;
}

// A plain method, so that the preflight of an OpenAI search can report its line through a
// callback.
void ResearchTopic::setResearchStatus(const QString &status)
{
    researchStatus = status;
}

// --- One web page

void ResearchTopic::importResearchWebPage()
{
    // One import at a time. The flag set below has to be cleared on every way out of the fetch:
    // failResearchWebPageImport does it for fetch and decoding errors, the decoding task's handler
    // does it after a save.
    if (isResearchWebImportRunning()) {
        researchStatus = u"网页资料正在读取中，请稍候"_s;
        return;
    }
    // The trimmed text travels with the fetch and is compared with the field at the end, so an
    // address typed meanwhile survives.
    const QString typed = TextUnits::trimmed(researchURLInput());
    const std::optional<QUrl> url = webPageAddress(typed);
    if (!url) {
        researchStatus = u"请输入 http 或 https 网页地址"_s;
        return;
    }
    researchStatus = u"正在读取网页资料..."_s;
    isResearchWebImportRunning = true;
    // The ticket is taken before the fetch starts, so it stands for the vault that was open when
    // the page was asked for. saveResearchWebPage compares it with the one open then.
    fetchResearchWebPage(*url, typed, researchJobTicket());
}

// Runs in two stages: the fetch, then decoding on the pool, each with its own failure exit. The
// address passed on to the card is the one requested, not the one that answered after redirects.
void ResearchTopic::fetchResearchWebPage(const QUrl &url, const QString &typed, const ResearchJobTicket &ticket)
{
    auto *call = new WebPageFetchCall(url, webPageFetchLimits(), this);
    connect(call, &GatewayCall::finished, this, [this, call, url, typed, ticket] {
        // Deletion waits for the event loop, so the result reference taken next stays valid
        // throughout this handler. The decoding task outlives the handler and therefore captures
        // its own copy of the page.
        call->deleteLater();
        const Expected<FetchedWebPage, QString> &result = call->result();
        if (!result)
            return failResearchWebPageImport(result.error());
        // Decoding and the text of a page of megabytes are the pool's work.
        startDetachedTask<Expected<ResearchWebPageText, QString>>(
            this,
            [page = *result](const TaskHandle &) -> Expected<ResearchWebPageText, QString> {
                Expected<QString, QString> html = decodeWebPageBody(page.body, page.contentType);
                if (!html)
                    return unexpected(html.error());
                ResearchWebPageText text;
                // Text and title are both read from the decoded HTML before it is moved into the
                // result; moving it first would leave them an emptied string to read.
                text.plainText = plainTextFromHTML(*html);
                text.title = htmlTitle(*html);
                text.html = *std::move(html);
                return text;
            },
            [this, url, typed, ticket](Expected<ResearchWebPageText, QString> page) {
                if (!page)
                    return failResearchWebPageImport(page.error());
                saveResearchWebPage(url, *page, typed, ticket);
                // Cleared here and not inside saveResearchWebPage, which has several early
                // returns. The import ends whether or not the card was stored.
                isResearchWebImportRunning = false;
            },
            TaskPriority::userInitiated);
    });
}

void ResearchTopic::saveResearchWebPage(const QUrl &url, const ResearchWebPageText &page, const QString &typed,
                                        const ResearchJobTicket &ticket)
{
    // A page asked for in one vault is never written into another.
    if (!researchJobTicketMatches(ticket)) {
        researchStatus = u"网页资料未保存：Vault 已切换"_s;
        return;
    }
    const QString address = url.toString();
    ResearchItem card;
    // The title falls back in steps: the page's own, then the host of the address, then a fixed
    // label. Blank counts as missing, so a title of spaces alone yields the host.
    QString title = page.title.value_or(QString());
    if (TextUnits::isBlank(title))
        title = url.host();
    if (TextUnits::isBlank(title))
        title = u"网页资料"_s;
    card.title = TextUnits::graphemePrefix(title, kTitleLength);
    card.sourceType = ResearchSourceType::webpage;
    card.status = ResearchStatus::inbox;
    // A page that gives no text, such as one holding images alone, shows its address as the
    // summary instead of an empty line.
    card.oneLineSummary = page.plainText.isEmpty() ? address : TextUnits::graphemePrefix(page.plainText, 120);
    card.sourceURL = address;

    // Files come first and the card last: each path is set on the card only after its write
    // succeeded, so a stored card never points to a file that could not be written. Both files are
    // filed under the card's ID.
    const ResearchLibraryFileStore files(ProjectVaultPaths(model().vault().projectRoot()));
    const Result<QString> original = files.writeResearchItemFile(page.html, card.id, u"original.html"_s);
    if (!original) {
        researchStatus = u"网页资料保存失败："_s + original.error().message;
        return;
    }
    card.originalRelativePath = *original;
    const Result<QString> extracted = files.writeResearchExtractedText(page.plainText, card.id);
    if (!extracted) {
        researchStatus = u"网页资料保存失败："_s + extracted.error().message;
        return;
    }
    card.extractedTextRelativePath = *extracted;
    // The cache entry and the links are made while the extracted text is still in memory, and
    // before the card is stored, so the card goes into the library with both paths set.
    storeResearchTextCacheEntry(page.plainText, card, *extracted);
    researchStoryBibleLinks(card, page.plainText, card.title);
    if (Status stored = upsertResearchItem(card, true, page.plainText); !stored)
        return; // the library's save failure is the status line
    // The field is emptied only while it still holds the address fetched.
    if (TextUnits::trimmed(researchURLInput()) == typed)
        researchURLInput = QString();
    researchStatus = u"网页资料已加入"_s;
}

// The shared exit for a failed fetch and a failed decoding. The detail is already a readable
// sentence and only gets its prefix here.
void ResearchTopic::failResearchWebPageImport(const QString &detail)
{
    researchStatus = u"网页读取失败："_s + detail;
    isResearchWebImportRunning = false;
}

// --- Web search

bool ResearchTopic::searchesResearchWebWithBrave() const
{
    const AIProviderTopic &provider = model().aiProvider();
    // Automatic means Brave when a Brave key exists and the model's tool otherwise. An explicit
    // choice of Brave holds even without a key; the search then stops at the missing key and opens
    // the settings.
    switch (provider.webSearchProvider()) {
    case WebSearchProvider::brave:
        return true;
    case WebSearchProvider::automatic:
        return provider.hasBraveSearchAPIKey();
    case WebSearchProvider::openAI:
        break;
    }
    return false;
}

// The entry point of both routes. The trimmed query made here is the value sent, stored in the
// task and later compared with the field.
void ResearchTopic::searchResearchWeb()
{
    const QString query = TextUnits::trimmed(researchSearchQueryInput());
    if (query.isEmpty()) {
        researchStatus = u"先输入要检索的主题或问题"_s;
        return;
    }
    if (!searchesResearchWebWithBrave())
        return searchResearchWebWithOpenAI(query);
    // The Brave route makes no model request, so it skips the admission check of the OpenAI route
    // and asks here whether a run is active. It needs this because it registers itself as the
    // foreground task.
    if (model().aiRuns().isGenerating()) {
        researchStatus = u"已有远端任务运行中，Brave 检索稍后再试；本地资料读取和 MarkItDown 不受影响"_s;
        return;
    }
    searchResearchWebWithBrave(query);
}

// Applies the same route choice as searchResearchWeb, then that route's own condition: no active
// run for Brave, no block reason for the model. An empty query is not considered here;
// searchResearchWeb reports it.
bool ResearchTopic::canSearchResearchWeb() const
{
    const AIRunsTopic &runs = model().aiRuns();
    if (searchesResearchWebWithBrave())
        return !runs.isGenerating();
    return runs.aiRequestBlockReason(AIModelRuntimePurpose::researchWeb, QDateTime::currentDateTimeUtc()).isEmpty();
}

void ResearchTopic::searchResearchWebWithBrave(const QString &query)
{
    AppModel &app = model();
    AIProviderTopic &provider = app.aiProvider();
    // Only the Brave key is stored, and only when it is not the stored one:
    // a search saves no other setting.
    if (const QString typed = TextUnits::trimmed(provider.braveSearchAPIKey()); !typed.isEmpty()) {
        // The typed key is made known to the Redactor before the keychain is touched, so it is
        // already registered when any later message is redacted.
        Redactor::rememberSecret(typed);
        Keychain &keychain = app.keychain();
        const AIKeyReadOutcome stored =
            keychain.readKeychainSecret(KeychainItems::braveSearchService(), KeychainItems::braveSearchAccount());
        // A read that yields no value, whether absent or refused, counts as different and leads to
        // a write. If that write fails the search stops here, before any task exists.
        if (stored.kind != AIKeyReadOutcome::Kind::value || TextUnits::trimmed(stored.text) != typed) {
            if (!keychain.saveKeychainSecret(typed, KeychainItems::braveSearchService(),
                                             KeychainItems::braveSearchAccount())) {
                researchStatus = u"Brave Search 配置保存失败，请检查钥匙串权限"_s;
                return;
            }
        }
    }
    // Asked for after the typed key has been stored. An empty answer opens the AI settings page
    // and ends the search with nothing sent.
    const QString key = provider.braveSearchAPIKeyForRequest();
    if (key.isEmpty()) {
        researchStatus = u"请先在“设置 > AI Key”填写 Brave Search API Key，或把联网检索服务切回 OpenAI web_search"_s;
        openSettingsPage(app, SettingsPage::ai);
        return;
    }
    Redactor::rememberSecret(key);
    provider.aiStatus = u"Brave Search 正在检索网页资料..."_s;
    researchStatus = u"Brave Search 正在检索："_s + query;
    // The task begins only once a key is in hand, so a missing key or a failed keychain write
    // leaves no failed task behind. From here on, the search's handlers have to bring this task to
    // an end.
    const QString taskID = app.taskCenter().beginTask(NORVELLETaskKind::researchAI, u"Brave 网页检索："_s + query,
                                                      QString(), kBraveLabel, kSearchRetry, {{u"query"_s, query}});
    runBraveResearchSearch(taskID, key, query);
}

// The callback has four ways out: vault changed, cancelled, failed, finished. On each of them the
// foreground registered here must be released, or the AI side would go on counting the search as
// active.
void ResearchTopic::runBraveResearchSearch(const QString &taskID, const QString &key, const QString &query)
{
    AppModel &app = model();
    // The search is the foreground task (Stop reaches it) but holds no model
    // request: it touches none.
    const CancellationToken token;
    // The same token goes to the run registry and to the call below, which ties the registry's
    // Stop to the request. Registering comes first, so the search can be stopped from the moment
    // it is sent.
    app.aiRuns().registerActiveTaskWithoutRequest(token, u"Brave 网页检索"_s, taskID);
    app.taskCenter().appendTaskLog(taskID, u"已发送 Brave Search 请求"_s, u"网页检索"_s, NORVELLETaskLogLevel::info,
                                   NORVELLETaskEventPhase::execute, QString());
    const ResearchJobTicket ticket = researchJobTicket();
    BraveSearchCall *call = braveWebSearch(query, 8, key, token, this, braveSearchService());
    connect(call, &GatewayCall::finished, this, [this, call, token, taskID, query, ticket] {
        call->deleteLater();
        // A vault switch stopped the search: its task is the other vault's.
        if (!researchJobTicketMatches(ticket)) {
            // Neither the finish nor the fail method runs on this path, so the foreground is
            // released directly. No status line or task is touched, since they now belong to
            // another vault.
            model().aiRuns().releaseForeground(token);
            return;
        }
        const Expected<WebSearchAnswer, GatewayError> &result = call->result();
        // The token is asked even when an answer arrived: a result that comes in after Stop is
        // dropped, not saved. Each form of cancellation is turned into one CancellationError, so
        // the failure method has a single case to test.
        if (token.isCancelled() || (!result && isCancellationError(result.error(), token)))
            return failBraveResearchSearch(GatewayError(CancellationError{}), taskID, query, token);
        if (!result)
            return failBraveResearchSearch(result.error(), taskID, query, token);
        finishBraveResearchSearch(query, result->text, result->citations, taskID, token);
    });
}

void ResearchTopic::finishBraveResearchSearch(const QString &query, const QString &text,
                                              const QList<WebSearchCitation> &sources, const QString &taskID,
                                              const CancellationToken &token)
{
    AppModel &app = model();
    TaskCenterTopic &center = app.taskCenter();
    // Released before the save, so the foreground is free whether the card can be stored or not.
    app.aiRuns().releaseForeground(token);
    const bool saved = saveResearchWebSearchResult(query, text, sources, kBraveLabel);
    AIProviderTopic &provider = app.aiProvider();
    // The research status line is left alone here: saveResearchWebSearchResult has already put the
    // precise cause there, or the library has.
    if (!saved) {
        provider.aiStatus = u"Brave 检索结果保存失败"_s;
        center.failTask(taskID, u"Brave 检索结果保存失败"_s, u"Brave 网页检索完成但保存失败："_s + query);
        return;
    }
    // The field is cleared only if it still holds this query. With "rice prices" sent and "salt
    // tax" typed while waiting, the new text stays.
    if (TextUnits::trimmed(researchSearchQueryInput()) == query)
        researchSearchQueryInput = QString();
    provider.aiStatus = u"Brave 网页检索完成"_s;
    researchStatus = sources.isEmpty()
                         ? u"Brave 检索已加入资料库（未提取到可用来源）"_s
                         : u"Brave 检索已加入资料库 · "_s + QString::number(sources.size()) + u" 个来源"_s;
    completeWithSummary(center, taskID, u"Brave 网页检索完成："_s + query);
}

void ResearchTopic::failBraveResearchSearch(const GatewayError &error, const QString &taskID, const QString &query,
                                            const CancellationToken &token)
{
    AppModel &app = model();
    AIRunsTopic &runs = app.aiRuns();
    TaskCenterTopic &center = app.taskCenter();
    AIProviderTopic &provider = app.aiProvider();
    // The status lines of the AI are this search's only while no other run took them.
    const bool ownsLines = !runs.activeAIGenerationTask || runs.holdsForeground(token);
    // Must follow the ownership test above: once the foreground is released, this search could no
    // longer be recognised as its holder.
    runs.releaseForeground(token);
    if (error.isCancellation()) {
        if (ownsLines)
            provider.aiStatus = u"Brave 网页检索已取消"_s;
        researchStatus = u"已停止 Brave 网页检索"_s;
        // Stop may have settled the task before this callback runs. A task no longer running or
        // queued keeps the ending it has; only the status line is written again.
        if (isUnfinishedTask(center, taskID))
            center.releaseAsCancelled(taskID, kBraveStopped);
        center.taskCenterStatus = kBraveStopped;
        return;
    }
    if (ownsLines)
        provider.aiStatus = u"Brave 网页检索失败"_s;
    // The same described text goes to the status line and the task, so what the writer reads in
    // either place has been through the redaction of describeResearchWebSearchError.
    const QString message = describeResearchWebSearchError(error);
    researchStatus = message;
    center.failTask(taskID, message, u"Brave 网页检索失败："_s + query);
}

// Three gates in order: admission of the request, the preflight that yields the key, and the
// opening of the run. Nothing is sent until all have passed, and the query stays in its field for
// another try.
void ResearchTopic::searchResearchWebWithOpenAI(const QString &query)
{
    AppModel &app = model();
    const QString title = u"AI 网页检索："_s + query;
    if (!app.aiRuns().admitAIModelRequest(AIModelRuntimePurpose::researchWeb, title))
        return;
    const std::optional<QString> key = app.aiProvider().preflightOnlineAIRequest(
        u"AI 网页检索"_s, [this](const QString &line) { setResearchStatus(line); });
    if (!key)
        return;

    AIModelRunRequest request;
    request.purpose = AIModelRuntimePurpose::researchWeb;
    request.title = title;
    request.instructions = kSearchSystemPrompt;
    request.input = query;
    request.operation = ModelCall::Operation::searchWeb;
    request.taskKind = NORVELLETaskKind::researchAI;
    request.retryAction = kSearchRetry;
    request.taskPayload = {{u"query"_s, query}};
    request.sentLog = {u"网页检索"_s, u"已发送网页检索请求"_s};
    request.cancelledMessage = kOpenAIStopped;
    request.stoppedStatus = u"已停止 AI 网页检索"_s;
    request.failedTaskTitle = u"网页资料检索失败："_s + query;
    request.describesProviderErrors = true;

    auto *run = new AIModelRun(app, std::move(request), this);
    // The run deletes itself once it finishes, so a callback that may come later has to hold it
    // through a guarded pointer.
    connect(run, &AIModelRun::finished, run, &QObject::deleteLater);
    // Opened here and the call made by this feature: a result that cannot be
    // saved fails the task, which a plain answer handler cannot do.
    if (!run->open(*key)) {
        // An empty error text leaves the research status as it stands, so a blank line never
        // replaces a message.
        if (!run->errorText().isEmpty())
            researchStatus = run->errorText();
        // Nothing has been sent for a run that did not open and no call refers to it, so it can be
        // deleted at once.
        delete run;
        return;
    }
    app.aiProvider().aiStatus = u"AI 正在检索网页资料..."_s;
    researchStatus = u"AI 正在检索："_s + query;
    runOpenAIResearchSearch(*run, query);
}

void ResearchTopic::runOpenAIResearchSearch(AIModelRun &run, const QString &query)
{
    // Taken before the request goes out, so the history entry, written when the answer or error
    // arrives, carries the start of the run and not its end.
    const PromptRunStart start = model().history().promptRunStart();
    ModelCall *call = run.sendRequest({});
    const QPointer<AIModelRun> guard(&run);
    connect(call, &ModelCall::finished, this, [this, guard, call, query, start] {
        call->deleteLater();
        // The run may have been deleted while the call was out. The call is scheduled for deletion
        // before this test, so it is cleaned up even then, and the answer is dropped.
        if (!guard)
            return;
        AIModelRun &answered = *guard;
        // The order of the tests matters: a closed vault or a cancelled token wins over a good
        // answer. Those cases pass no error at all, which is how failOpenAIResearchSearch tells a
        // stop from a failure.
        const Expected<ModelAnswer, GatewayError> &result = call->result();
        // A cancelled run's late answer, or one for a vault closed meanwhile, writes nothing.
        if (answered.belongsToClosedVault() || answered.token().isCancelled() ||
            (!result && isCancellationError(result.error(), answered.token())))
            return failOpenAIResearchSearch(answered, std::nullopt, query, start);
        if (!result)
            return failOpenAIResearchSearch(answered, result.error(), query, start);
        finishOpenAIResearchSearch(answered, query, result->text, result->citations, start);
    });
}

void ResearchTopic::finishOpenAIResearchSearch(AIModelRun &run, const QString &query, const QString &text,
                                               const QList<WebSearchCitation> &sources, const PromptRunStart &start)
{
    AppModel &app = model();
    const QString markdown = renderSearchMarkdown(text, sources);
    // History is written before the save, so the answer is kept there even when the card cannot be
    // stored. The card's files are rendered from the same text and sources.
    app.history().appendPromptHistory(kSearchHistoryAction, kSearchHistoryPrompt, query, markdown, QString(), start);
    const bool saved = saveResearchWebSearchResult(query, text, sources, kOpenAILabel);
    AIProviderTopic &provider = app.aiProvider();
    if (!saved) {
        // The AI status is set after the run is ended, here and on success, so this wording
        // replaces whatever ending the run may have put on that line.
        run.endFailed(u"检索结果保存失败"_s, u"网页检索完成但保存失败："_s + query);
        provider.aiStatus = u"网页资料保存失败"_s;
        return;
    }
    if (TextUnits::trimmed(researchSearchQueryInput()) == query)
        researchSearchQueryInput = QString();
    run.endAnswered(u"网页检索完成："_s + query);
    provider.aiStatus = u"网页资料检索完成"_s;
    researchStatus = sources.isEmpty() ? u"网页检索已加入资料库（未提取到可用来源）"_s
                                       : u"网页检索已加入资料库 · "_s + QString::number(sources.size()) + u" 个来源"_s;
}

// No error means the run was stopped or its vault closed; that path writes no prompt history. With
// an error, the failure is recorded in the history and then described to the writer.
void ResearchTopic::failOpenAIResearchSearch(AIModelRun &run, const std::optional<GatewayError> &error,
                                             const QString &query, const PromptRunStart &start)
{
    AppModel &app = model();
    if (!error) {
        // Both facts are read before endCancelled, because ending the run may change what it
        // reports. A closed vault gets no status line; a superseded run leaves the AI status to
        // its successor but still reports the stop in the research status.
        const bool closed = run.belongsToClosedVault();
        const bool replaced = run.isSuperseded();
        run.endCancelled();
        if (closed)
            return;
        researchStatus = u"已停止 AI 网页检索"_s;
        if (!replaced)
            app.aiProvider().aiStatus = u"网页检索已取消"_s;
        app.taskCenter().taskCenterStatus = kOpenAIStopped;
        return;
    }
    const bool replaced = run.isSuperseded();
    // A failed search is recorded with an empty answer and the error's display text, under the
    // same labels as a successful one.
    app.history().appendPromptHistory(kSearchHistoryAction, kSearchHistoryPrompt, query, QString(),
                                      error->displayText(), start);
    const QString message = describeResearchWebSearchError(*error);
    run.endFailed(*error);
    if (!replaced)
        app.aiProvider().aiStatus = u"网页资料检索失败"_s;
    researchStatus = message;
}

// Shared by both routes. False means no card was stored and the cause is already on the research
// status line, so callers add only their own task and AI lines.
bool ResearchTopic::saveResearchWebSearchResult(const QString &query, const QString &text,
                                                const QList<WebSearchCitation> &sources, const QString &providerLabel)
{
    const QString markdown = renderSearchMarkdown(text, sources);
    const QString summary = TextUnits::trimmed(text);
    ResearchItem card;
    // The title comes from one line of the query, at most 48 graphemes. The complete query is kept
    // in the user notes below.
    card.title = TextUnits::graphemePrefix(firstNonEmptyLine(query).value_or(query), 48);
    card.sourceType = ResearchSourceType::webSearch;
    card.status = ResearchStatus::inbox;
    card.tags = u"网页检索,"_s + providerLabel;
    card.oneLineSummary = summary.isEmpty() ? u"网页检索结果"_s : TextUnits::graphemePrefix(summary, 120);
    // An answer without sources is still a valid card; it says so here instead of leaving the
    // field empty.
    card.aiSummary = sources.isEmpty() ? u"暂无可提取来源。"_s : formatWebSearchSources(sources).join(u'\n');
    card.userNotes = u"检索词："_s + query + u"\n检索服务："_s + providerLabel;

    const ResearchLibraryFileStore files(ProjectVaultPaths(model().vault().projectRoot()));
    // The rendered markdown serves as both the original and the extracted text, so the card's
    // readable text includes the sources and not just the answer.
    const Result<QString> original = files.writeResearchItemFile(markdown, card.id, u"web_search.md"_s);
    if (!original) {
        researchStatus = u"网页检索结果保存失败："_s + original.error().message;
        return false;
    }
    card.originalRelativePath = *original;
    const Result<QString> extracted = files.writeResearchExtractedText(markdown, card.id);
    if (!extracted) {
        researchStatus = u"网页检索结果保存失败："_s + extracted.error().message;
        return false;
    }
    card.extractedTextRelativePath = *extracted;
    storeResearchTextCacheEntry(markdown, card, *extracted);
    // Links are sought with the full query as the title, not with the shortened card title, so
    // words past the cut still count.
    researchStoryBibleLinks(card, markdown, query);
    if (Status stored = upsertResearchItem(card, true, markdown); !stored)
        return false; // the library's save failure is the status line
    return true;
}

// Goes from the specific to the general: Brave's typed HTTP errors, then text naming Brave, then
// signs of an unsupported tool, then the provider's message. A Brave status of 500 matches neither
// branch below and goes on to the text tests.
QString ResearchTopic::describeResearchWebSearchError(const GatewayError &error) const
{
    if (const BraveSearchError *brave = error.braveSearchError();
        brave && brave->errorCase == BraveSearchError::Case::httpError) {
        if (brave->status == 401 || brave->status == 403)
            return u"Brave Search 认证失败：请检查 Brave Search API Key、订阅状态和额度。"_s;
        if (brave->status == 429)
            return u"Brave Search 已触发限流或额度不足，请稍后重试或检查套餐额度。"_s;
    }
    // Decided on the whole text, shown only redacted and capped: a body may echo the key.
    const QString lowered = error.description().toLower();
    // Tested before the word "tool", so a Brave error that happens to contain it is not reported
    // as a model without search support.
    if (lowered.contains("brave search"_L1))
        return Redactor::cappedProviderErrorBody(error.displayText());
    // Lower-casing makes this catch any spelling, such as "Unknown Tool type".
    if (lowered.contains("web_search"_L1) || lowered.contains("tool"_L1))
        return u"当前模型或服务不支持网页检索工具；可以继续用手动 URL 导入网页资料。"_s;
    return Redactor::cappedProviderErrorBody(providerErrorMessage(error, model().aiProvider().baseURL()));
}
