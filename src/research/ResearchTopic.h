#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QHash>
#include <QPointer>
#include <QString>

#include "ai/gateway/CancellationToken.h"
#include "ai/gateway/ModelClient.h"
#include "app/AppError.h"
#include "app/Expected.h"
#include "app/Published.h"
#include "research/ResearchRecords.h"

class AIModelRun;
class GatewayError;
class JpegImageEncoder;
class KeptSortKeys;
class QUrl;
class TaskCenterTopic;
class TaskHandle;
struct MarkItDownExtractionAttempt;
struct BraveSearchService;
struct PromptRunStart;
struct ResearchTextExtractionResult;
struct WebPageFetchLimits;
struct WebSearchCitation;
enum class ChineseScript;

// What a background research job was started for: the vault (its
// standardized root), the workspace generation and the card. Its result is
// applied only while the first two still hold.
struct ResearchJobTicket {
    QString vaultRoot;
    int workspaceTransitionGeneration = 0;
    QString itemID;
    friend bool operator==(const ResearchJobTicket &, const ResearchJobTicket &) = default;
};

// The text extraction of a file import: the copied original, its source
// type; runs in background work.
using ResearchFileExtraction =
    std::function<ResearchTextExtractionResult(const QString &original, ResearchSourceType type, const TaskHandle &)>;

// The local recognition of a card's original (its path, its source type);
// none when no recognizer is installed. Runs in background work.
using ResearchRecognition = std::function<std::optional<QString>(const QString &original, ResearchSourceType type)>;
// One MarkItDown conversion of a file; runs in background work.
using ResearchConversion = std::function<MarkItDownExtractionAttempt(const QString &file)>;

// The page images the AI OCR sends for a card's original (its path, its
// source type), or why there are none to send. Runs in background work.
using ResearchOCRImagePreparation = std::function<Expected<QList<OpenAIResponsesClient::ImageInput>, QString>(
    const QString &original, ResearchSourceType type)>;

// A fetched page made ready for its card, off the main thread.
struct ResearchWebPageText {
    QString html;
    QString plainText;
    std::optional<QString> title;
};

// Where a recognized or converted text came from: it picks the texts and
// the rules of its write-back.
enum class ResearchTextRoute { localOCR, aiOCR, localOCRFallback, markItDown };

// What a write-back did; the callers close their tasks by it.
enum class ResearchWriteBackOutcome { written, noText, itemGone, saveFailed };

// The research library and its inputs.
class ResearchTopic final : public Topic
{
    Q_OBJECT

public:
    explicit ResearchTopic(AppModel &model);
    ~ResearchTopic() override;
    Q_DISABLE_COPY_MOVE(ResearchTopic)

    // --- The library store (.norvelle/research/index.json, ResearchLibrary.cpp)

    // Reads the index again unless its signature is unchanged, keeps the
    // selection where the card is still there; with `force` the outcome goes
    // to researchStatus. An index that does not read leaves an empty library
    // and its reason in researchLibraryReadFailure.
    void loadResearchLibrary(bool force);
    // Writes the library; "资料库保存失败：…" on failure (the library in memory keeps the change).
    // A damaged index is set aside by the first save, never overwritten.
    Status saveResearchLibrary();
    // "<standardized root>\n<selected id>\n<file states of index.json and the selected card's text>".
    QString researchLibrarySignature() const;
    // Selects the first of `preferredID`, the selection, the draft's id that names a card; else nothing.
    void restoreResearchSelection(const std::optional<QString> &preferredID);
    // The research list: the library's cards by status (the natural order of
    // their raw values), within one status latest updatedAt first, then
    // narrowed to the cards whose searchable text holds the trimmed
    // researchFilterText (without case); the stored order is not changed.
    QList<ResearchItem> visibleResearchItems() const;
    // The first card of the library whose id is selectedResearchID; none
    // when nothing is selected or the card is gone.
    std::optional<ResearchItem> selectedResearchItem() const;
    // The first library card with this id; null without one (valid until the library changes).
    const ResearchItem *researchCard(const QString &id) const;
    // Selects the card, saving unsaved draft edits of another card first; a
    // failed save stops the switch (false; selection, draft and the failure
    // message stay).
    bool selectResearchItem(const ResearchItem &item);
    // Stores a card: trimmed title ("未命名资料" when blank), a fresh evidence
    // trace merged into the stored one (from `text`, else the selected card's
    // text input), updatedAt now; replaces the card of the same id or appends
    // it and saves. With `select` it becomes the selected card (saving the
    // draft of another card first); the selected card's draft follows it.
    Status upsertResearchItem(ResearchItem item, bool select = true, const std::optional<QString> &text = std::nullopt);
    // The follow-up of opening the research panel: while the editor shows
    // it (settings hidden), the library is loaded again (not forced).
    void reloadResearchIfPanelVisible();

    // --- Imports (ResearchImport.cpp)

    // The ticket of a job started now for the card `itemID`.
    ResearchJobTicket researchJobTicket(const QString &itemID = {}) const;
    // Whether the vault and the workspace generation are still the ticket's.
    bool researchJobTicketMatches(const ResearchJobTicket &ticket) const;
    // "新文本资料" with an empty extracted.txt, selected: "已新建空白文本资料".
    void createBlankResearchItem();
    // The file types the import panel offers (lower-case extensions, each once).
    static QStringList researchImportContentTypes();
    // The panel "导入写作资料" (several files, start folder the vault); the
    // picked files are imported by importResearchFiles. Cancelled: nothing.
    void importResearchFilesWithPanel();
    // Imports the files one after the other, each copied and extracted in
    // background work and inserted as a selected card; a failed file says
    // "导入失败：<name> · <reason>" and the batch goes on; the batch ends with
    // importBatchStatus. A vault switch stops it: nothing more is written.
    void importResearchFiles(const QStringList &paths);
    // "剪贴板": a text card of the clipboard's trimmed text (its first
    // 120,000 characters), linked to the Story Bible and selected.
    void importResearchFromClipboard();
    // The extraction of a file import; empty: extractResearchTextWithFallback.
    ResearchFileExtraction researchFileExtraction{};

    // --- Text from originals: OCR, MarkItDown and opening (ResearchExtraction.cpp)

    // "本机 OCR" on the selected card: its PDF or picture original recognized
    // on this machine in background work, under a task of the task center
    // (retry "localOCR"). Ignored while a local run goes.
    void runLocalOCR();
    // The local run's write-back and its task steps; `text` none: no
    // recognizer installed. Nothing is written once the ticket moved on.
    void applyLocalOCRResult(const std::optional<QString> &text, const ResearchJobTicket &ticket,
                             const QString &taskID);
    // Makes `text` the extracted text of the stored card with `captured`'s
    // id: extracted.txt, the summary when it waits for one, the lane, the
    // Story Bible links and the trace by `route` (a conversion's trace and
    // status name `converter` when given); the outcome is in
    // researchStatus. A draft the writer is editing keeps the writer's
    // fields ("；编辑中的草稿未被覆盖").
    ResearchWriteBackOutcome applyRecognizedResearchText(const QString &text, const ResearchItem &captured,
                                                         ResearchTextRoute route, const QString &converter = QString());
    // "转 Markdown": converts the selected card's original again and replaces
    // its text. Ignored while an OCR or a conversion runs.
    void convertSelectedResearchWithMarkItDown();
    // One conversion in background work, counted in markItDownJobCount, with
    // its status lines; `done` gets the text (none: it failed, with
    // "MarkItDown 未完成：<detail>；<failureSuffix>", or did not apply) and
    // the converter that ran. After a vault switch `done` is not called.
    void convertResearchOriginalWithMarkItDown(const QString &file, const QString &failureSuffix,
                                               std::function<void(std::optional<QString>, QString)> done);
    ResearchWriteBackOutcome applyMarkItDownResult(const QString &text, const QString &itemID,
                                                   const QString &converter = QString());
    // The import's extraction, run in background work: MarkItDown, then the
    // local readers when it fails or does not apply.
    ResearchFileExtraction extractResearchTextWithFallback() const;
    // Around a conversion, on the main thread: the count raised and the
    // progress line when MarkItDown converts the file's type (true then).
    bool beginMarkItDownJob(const QString &file);
    // Lowers the count again (never below 0); "<converter> 已转换 <name>" when
    // it converted, the converter that ran (none given: MarkItDown).
    void endMarkItDownJob(const QString &file, bool converted, const QString &converter = QString());
    // "打开原件": the stored original through the desktop (a document or a
    // picture inside the vault; anything else shown in its folder), else a
    // web card's http(s) address; "没有可打开的原始资料" otherwise.
    void openSelectedResearchOriginal();
    // The task center's retries of research tasks: "localOCR", "preferredOCR"
    // (ResearchExtraction.cpp), "analyzeResearch" and "refineResearchDigest"
    // (ResearchAnalysis.cpp).
    void registerRetryHandlers(TaskCenterTopic &center);
    void registerExtractionRetryHandlers(TaskCenterTopic &center);
    // The script the recogniser reads first: the one the book's name, its
    // chapter titles and the open text show, else the system locale's.
    ChineseScript bookChineseScript() const;
    // researchRecognition, else this machine's recogniser reading the book's script first.
    ResearchRecognition localRecognition() const;
    // The engines; empty: this machine's Tesseract and MarkItDown.
    ResearchRecognition researchRecognition{};
    ResearchConversion researchConversion{};

    // --- AI OCR (ResearchAIOCR.cpp)

    // "AI OCR" on the selected card: up to six page images of its PDF or
    // picture original (the copy inside the vault) sent to the configured
    // model as the foreground task "AI OCR" (retry "preferredOCR"); any
    // failure but Stop falls back to the local recognition. Ignored while a
    // local or AI OCR runs.
    void runAIOCR();
    // The task text sent with the images.
    static QString aiOCRUserPrompt(const ResearchItem &item, const QString &originalFile);
    // The run history's input: the card, its type and the number of images sent (never the images).
    static QString aiOCRHistoryInput(const ResearchItem &item, qsizetype imageCount);
    // The endings of a run, on the main thread.
    void finishAIOCR(AIModelRun &run, const QString &reply, const ResearchItem &item, qsizetype imageCount,
                     const PromptRunStart &start);
    void finishAIOCRAfterFallback(AIModelRun &run, const ResearchItem &item, const QString &aiError,
                                  const std::optional<GatewayError> &gatewayError, const PromptRunStart &start,
                                  const std::optional<QString> &localText, const ResearchJobTicket &ticket);
    // The image preparation; empty: the engines' aiOCRImageInputs with `jpegImageEncoder`.
    ResearchOCRImagePreparation aiOCRImagePreparation{};
    // The picture encoder the window hands in (the core links no QtGui); none: pictures cannot be sent.
    std::shared_ptr<const JpegImageEncoder> jpegImageEncoder;
    // The running AI OCR, while there is one.
    QPointer<AIModelRun> aiOCRRun;

    // --- Web pages and web search (ResearchWeb.cpp)

    // "读取网页资料": the http(s) address of researchURLInput fetched once and
    // kept as a selected webpage card with original.html and its plain text.
    void importResearchWebPage();
    void fetchResearchWebPage(const QUrl &url, const QString &typed, const ResearchJobTicket &ticket);
    // Writes the files and inserts the card ("网页资料已加入"); nothing once the ticket moved on.
    void saveResearchWebPage(const QUrl &url, const ResearchWebPageText &page, const QString &typed,
                             const ResearchJobTicket &ticket);
    void failResearchWebPageImport(const QString &detail);
    // The fetch's limits (tests shorten them).
    WebPageFetchLimits &webPageFetchLimits();

    // "检索入库": searches researchSearchQueryInput through Brave Search or
    // the model's web_search tool and stores one webSearch card (retry
    // "searchResearchWeb").
    void searchResearchWeb();
    // Whether the search goes to Brave Search now (the provider, or
    // `automatic` with a typed Brave key).
    bool searchesResearchWebWithBrave() const;
    void searchResearchWebWithBrave(const QString &query);
    void runBraveResearchSearch(const QString &taskID, const QString &key, const QString &query);
    // The endings of a Brave search, on the main thread; `token` is the search's foreground registration.
    void finishBraveResearchSearch(const QString &query, const QString &text, const QList<WebSearchCitation> &sources,
                                   const QString &taskID, const CancellationToken &token);
    void failBraveResearchSearch(const GatewayError &error, const QString &taskID, const QString &query,
                                 const CancellationToken &token);
    void searchResearchWebWithOpenAI(const QString &query);
    void runOpenAIResearchSearch(AIModelRun &run, const QString &query);
    void finishOpenAIResearchSearch(AIModelRun &run, const QString &query, const QString &text,
                                    const QList<WebSearchCitation> &sources, const PromptRunStart &start);
    void failOpenAIResearchSearch(AIModelRun &run, const std::optional<GatewayError> &error, const QString &query,
                                  const PromptRunStart &start);
    // Writes web_search.md and the card's text and inserts the card; false
    // (with "网页检索结果保存失败：…") when a file could not be written.
    bool saveResearchWebSearchResult(const QString &query, const QString &text,
                                     const QList<WebSearchCitation> &sources, const QString &providerLabel);
    // The writer's sentence for a failed search (touches no request).
    QString describeResearchWebSearchError(const GatewayError &error) const;
    bool canSearchResearchWeb() const;
    void setResearchStatus(const QString &status);
    // Where Brave Search is (tests point it at a local server).
    BraveSearchService &braveSearchService();

    // --- Card editing (ResearchEditing.cpp)

    // Whether the draft of the selected card or its text input differ from
    // the stored card (updatedAt not counted).
    bool hasUnsavedResearchDraftChanges();
    // Writes the text input as the card's extracted.txt (an unreadable text
    // the writer did not replace stays as it is) and a non-blank AI summary
    // as ai_summary.md, then stores the draft as the selected card. False,
    // with "资料保存失败：…" and nothing changed, when a file write fails.
    bool saveResearchDraft();
    // "标记已吸收": the writer's unsaved edits of the selected card are saved
    // first (a failed save marks nothing), then the stored card is stored as
    // 已吸收 and selected: "资料已标记为已吸收". Without a selected card: nothing.
    void markSelectedResearchAbsorbed();
    // Without a selected card of the library: nothing; else asks, then deletes it.
    void deleteSelectedResearchItem();
    // "删除这条资料？" — on "删除" the card goes with its folder and cached texts.
    void confirmAndDeleteResearchItem(const ResearchItem &item);
    // Removes every card of this id, its folder (a failure ignored) and its
    // cached texts, and saves; the selection is dropped when it was this card.
    void deleteResearchItem(const QString &itemID);

    // --- Evidence of a card (ResearchEvidenceTrace.h)

    // The card's original file: the copy at originalRelativePath, else
    // sourceURL read as a file path, when something exists there inside the
    // vault; none otherwise (a path outside the vault counts as none).
    std::optional<QString> researchOriginalFileURL(const ResearchItem &item) const;
    // A fresh trace of the card (not stored).
    ResearchEvidenceTrace
    buildResearchEvidenceTrace(const ResearchItem &item, const std::optional<QString> &text,
                               const std::optional<ResearchTextExtractionResult> &extraction) const;
    // "### 证据轨迹" of the card (its stored trace, else a fresh one of `text`).
    QString researchEvidenceTrailBlock(const ResearchItem &item, const std::optional<QString> &text) const;

    // --- The open chapter's research (ResearchChapterEvidence.h) and the status lines

    // The cards that name the open chapter (a match term in their related
    // chapter, tags or AI summary) or one of its related settings (a title,
    // subtitle or alias in their related settings, tags or AI summary),
    // latest first; none without an open chapter. Kept until one of its
    // inputs changes.
    QList<ResearchItem> currentChapterResearchEvidence() const;
    // "本地资料库读取：离线可用 · 共 N 条 · 当前章命中 M 条 · <selection> · …".
    QString researchLocalReadRouteLine() const;
    // What the AI may read of the library ("AI 资料库读取：…").
    QString researchAIReadRouteLine() const;
    // What MarkItDown does or could do for the selected card ("MarkItDown：…").
    QString researchMarkItDownRouteLine() const;

    // --- Links to the open chapter and the Story Bible (ResearchChapterLinks.cpp)

    // Adds "<display label> · <relative path>" to the selected card's related
    // chapters (once; "；" between labels), makes 待整理 可参考 and stores it:
    // "已关联当前章". The writer's unsaved draft is saved first.
    void linkSelectedResearchItemToCurrentChapter();
    // Runs the Story Bible linking again over the selected card's text and
    // stores it; the message says whether settings were hit and a filing
    // suggestion made.
    void relinkResearchItemToStoryBible();
    // Loads the library and the Story Bible, then selects the chapter's first
    // card unless the selected card is one of them: "已刷新本章资料：N 条资料卡，M 条设定",
    // statusText "本章资料已刷新". A changed draft is saved first and kept when that fails.
    void refreshCurrentChapterResearch();

    // --- Story Bible links (ResearchStoryBibleLinking.h)

    // Links the card to the Story Bible entries `text` names and refreshes
    // its archive suggestion (linkResearchToStoryBible over the settings in
    // memory); `source` names where the text came from. Saves nothing.
    void researchStoryBibleLinks(ResearchItem &item, const QString &text, const std::optional<QString> &source);

    // --- Promotion to setting candidates (ResearchPromotion.cpp)

    // "按建议转候选": the selected card by its suggested kind ("请先选择一条资料",
    // "这条资料还没有归档建议，请先点“自动关联设定”" when it cannot).
    void promoteResearchBySuggestion();
    // Appends a candidate of `kind` made from the selected card (from its AI
    // summary, else its text) to the Story Bible, shows it in the settings
    // editor (a typed draft is saved first), saves the settings, then marks
    // the card 候选设定 and saves the library: "已按<label>转为「<kind>」候选设定".
    // A failed settings save takes the candidate out again, restores the
    // editor's selection and draft and leaves the card as it was
    // ("转候选失败：设定保存失败：…"); a failed library save after it says
    // "候选设定已保存，但资料库保存失败：…".
    void promoteResearchToSettingCandidate(NovelSettingKind kind, const QString &label);

    // --- AI understanding of a card (ResearchAnalysis.cpp)

    // "AI 理解": sends the selected card to the model ("请先选择一条资料"
    // without one; admission and preflight say why they refuse) as the
    // foreground task "资料理解：<title>" (retry "analyzeResearch").
    void analyzeSelectedResearch();
    // The task text: the vault's rule pack ("未选择" without one) and what is asked.
    QString researchAnalysisTask() const;
    // The card's material: project, open chapter, the evidence rules, the
    // card's fields, the settings file (6,000 characters at most), the
    // extracted text (18,000 at most) and the notes.
    QString researchAnalysisMaterial(const ResearchItem &item, const QString &text) const;
    // The write-back of an answer for the card `itemID` as it is now; the
    // task's summary. A card deleted meanwhile is left alone. Typed edits of
    // the selected card's draft are kept: only the fields set here change.
    QString applyResearchAnalysisResult(const QString &itemID, const QString &answer, const QString &text,
                                        const QString &taskText, const QString &material,
                                        const PromptRunStart &start);
    // The status lines and the history entry of a run that did not answer.
    void handleResearchAnalysisFailure(const AIModelRun &run, const QString &title, const QString &taskText,
                                       const QString &material, const PromptRunStart &start);
    // The running understanding, while there is one.
    QPointer<AIModelRun> researchAnalysisRun;

    // --- The writing-material digest (ResearchDigest.cpp)

    // The card as the digest shows it: the open card with its draft's fields
    // (its stored id, createdAt and updatedAt), any other card as stored.
    ResearchItem researchItemForDigest(const ResearchItem &item) const;
    // The card's text for the digest: the typed text of the open card, else its stored text.
    QString researchDigestText(const ResearchItem &item);
    // One card's "### <title>" section: fields, evidence trail, AI summary
    // (5,000 characters), notes (3,000) and text excerpt (2,400); a longer
    // text is cut with "> 已截断，完整资料请回到资料库原件。".
    QString researchDigestSection(const ResearchItem &item, const QString &text) const;
    // The whole mechanical digest: header, rules, the five status sections.
    QString researchDigestMarkdown();
    // "更新写作资料总汇": writes the digest ("已更新写作资料总汇.md") and with
    // `open` opens it in the editor. Refused while the editor holds the digest
    // with unsaved changes; a failed write says "资料总汇更新失败：…".
    void updateResearchDigest(bool open);

    // --- AI refinement of the digest (ResearchDigestRefinement.cpp)

    // "AI 精炼资料总汇": writes the mechanical digest at once, then (online
    // AI on, a non-empty library, a prompt within 120,000 characters) sends
    // it as the background task "AI 精炼资料总汇" (retry
    // "refineResearchDigest"); the answer replaces the mechanical file.
    void refineResearchDigest();
    // The user prompt: project, task and the mechanical digest as built.
    QString researchDigestRefinementPrompt(const QString &digest) const;
    // The answer to write: trimmed, a wrapping fence stripped; the title
    // block put before it unless it opens with "# "; blank: `mechanical`.
    static QString normalizedRefinedResearchDigest(const QString &answer, const QString &mechanical);
    // The endings of the refinement's call, on the main thread.
    void finishResearchDigestRefinement(AIModelRun &run, const QString &answer, const QString &prompt,
                                        const PromptRunStart &start);
    void failResearchDigestRefinement(AIModelRun &run, const std::optional<QString> &error, const QString &prompt,
                                      const PromptRunStart &start);
    // Stops a running refinement while its vault is still open.
    void cancelResearchDigestRefinementBeforeVaultSwitch();
    // The running refinement, while there is one.
    QPointer<AIModelRun> researchDigestRefinementRun;

    // The task center's retries "analyzeResearch" and "refineResearchDigest".
    void registerAIRetryHandlers(TaskCenterTopic &center);

    // --- The research text cache of the open vault (researchTextCache)

    // "<standardized vault root>|<item id>|<trimmed extracted-text path>".
    QString researchTextCacheKey(const ResearchItem &item, const QString &trimmedPath) const;
    // The item's extracted text ("" for a blank path), from the cache while
    // its file's date and size are unchanged, else read again and cached.
    // The cache keeps as many texts as the shared read cache (256): a store
    // into a full cache first drops the text read least recently.
    static constexpr qsizetype kResearchTextCacheCapacity = 256;
    QString researchText(const ResearchItem &item);
    // After a research text file was written: caches `text` with the file's current date and size.
    void storeResearchTextCacheEntry(const QString &text, const ResearchItem &item, const QString &extractedTextPath);
    // Removes every entry of the item (its id between two "|"); deleting an item calls it.
    void forgetResearchTextCacheEntries(const QString &itemID);
    // <vault>/.norvelle/research/写作资料总汇.md, whether or not it is there.
    QString researchDigestFileURL() const;

    NV_PUBLISHED(ResearchLibraryStore, researchLibrary);
    NV_PUBLISHED(std::optional<QString>, selectedResearchID);
    NV_PUBLISHED(ResearchItem, researchDraft);
    NV_PUBLISHED(QString, researchStatus, QStringLiteral("未加载资料库"));
    NV_PUBLISHED(QString, researchTextInput);
    NV_PUBLISHED(QString, researchURLInput);
    NV_PUBLISHED(QString, researchSearchQueryInput);
    NV_PUBLISHED(QString, researchFilterText);
    NV_PUBLISHED(bool, isResearchWebImportRunning);
    NV_PUBLISHED(bool, isOCRRunning);
    NV_PUBLISHED(bool, isAIOCRRunning);
    NV_PUBLISHED(int, markItDownJobCount);
    // The research workbench ("写作资料库") is open while this is set.
    NV_PUBLISHED(bool, showingResearchWorkbench);

    // Plain working state: caches, signatures, counters and task handles.
    QHash<QString, ResearchTextCacheEntry> researchTextCache{};
    quint64 researchTextCacheReads = 0; // the access counter of its entries
    QString researchLibraryLoadSignature{};
    // Why the index last failed to read; none once it read or is missing.
    std::optional<QString> researchLibraryReadFailure{};
private:
    // Stores the entry as the one read most recently, first dropping the
    // least recently read one when the cache is full.
    void keepResearchTextCacheEntry(const QString &key, ResearchTextCacheEntry entry);
    // The digest written, its path; none after a refusal or a failed write
    // (the status lines say why). `text`, when given, receives what was written.
    std::optional<QString> writeMechanicalResearchDigest(QString *text = nullptr);
    // The editor holds the digest with unsaved changes: writing it now would
    // drop them, or their later save would put stale text over the new file.
    bool researchDigestOpenAndUnsaved() const;

    // researchTextInput becomes the card's extracted text, with whether its file read.
    void showResearchText(const ResearchItem &card);
    // researchTextInput becomes `text`, the text the writer's typing is measured against.
    void setResearchTextInput(const QString &text, bool readable = true);
    // Whether the writer changed researchTextInput since it was set.
    bool researchTextTyped() const { return researchTextInput() != m_researchTextBaseline; }
    // The selected card when the draft is its draft; null otherwise.
    const ResearchItem *draftedResearchCard() const;
    // Whether the draft's fields differ from its card's (updatedAt not counted).
    bool draftFieldsChanged(const ResearchItem &stored) const;

    // What researchTextInput was last set to, and whether that text's file
    // read (or there was none): a draft save leaves a text file that did not
    // read alone unless the writer typed a new text.
    QString m_researchTextBaseline;
    // The open chapter's research as last computed; dropped whenever the
    // library, the Story Bible or the open chapter is announced changed.
    mutable std::optional<QList<ResearchItem>> m_chapterEvidence;
    mutable bool m_chapterEvidenceWatched = false;
    // The natural-order keys of the cards' updatedAt stamps, kept between sorts.
    std::unique_ptr<KeptSortKeys> m_researchStampKeys;
    std::unique_ptr<WebPageFetchLimits> m_webPageFetchLimits;
    std::unique_ptr<BraveSearchService> m_braveSearchService;
    bool m_researchTextReadable = true;
};
