#pragma once

// The text an AI request sends, built on the pool from a request snapshot:
// pure functions of their arguments and, where they read files, of the file
// system as it is at that moment. Nothing here reads or writes the model.

#include <optional>

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include "ai/chat/AIChatScope.h"
#include "ai/context/AIContextRecallServices.h"
#include "platform/ChildProcess.h"
#include "platform/PdfTextSource.h"
#include "storygraph/StorygraphQuery.h"

struct AIChatRequestSnapshot;
struct MemoryContextSnapshot;
struct AIGenerationRequestSnapshot;
struct ChapterCardRecord;
struct ChapterCollectionMember;
struct ChapterCollectionRecord;
struct CurrentChapterContext;
struct EditorSelectionSnapshot;

namespace AIContextBackgroundBuilder {

// Limits of the files read for the AI (characters are user-perceived ones).
inline constexpr int kFilesPerItem = 24;                     // files read per picked item
inline constexpr qsizetype kSelectedItemsTotalLimit = 31'999; // a further file is read only up to this total
inline constexpr qsizetype kFileCharacterLimit = 5000;       // text per file, then the marker
inline constexpr int kPdfPageLimit = 12;                     // PDF pages read
inline constexpr QStringView kTruncationMarker = u"\n\n[已截断]";

inline constexpr QStringView kPdfNote = u"PDF 未提取到文本；后台上下文跳过 OCR 以避免卡住界面。";
inline constexpr QStringView kNotUtf8Note = u"此文件不是可直接读取的 UTF-8 文本；AI 只能看到文件名、类型和大小。";
inline constexpr QStringView kPrivateKeyNote = u"疑似密钥文件，未发送给 AI";

// How the files of a request are read: the PDF text source (its program and
// time limit) and the question whether the build was cancelled, which also
// stops a running pdftotext.
struct FileReading {
    PdfTextSource pdf;
    ChildProcess::StopRequest shouldStop;
};

// Whether a selection question asks for replacement text: a "keep" phrase
// ("不要重写", "只问", …) says no, then a "rewrite" phrase ("润色", "rewrite", …) says yes.
bool requestAsksForReplacement(const QString &question);

// "### Norvelle 后台补充的任务依据" and the trimmed text; empty for a blank text.
QString taskBasisSection(const QString &text);

// The file, range, kind and chapter of a selection, then the text before it,
// the selected text and the text after it.
QString selectionContextContent(const EditorSelectionSnapshot &selection, const QString &chapterLabel);

// The whole prompt of a chat turn about the current selection.
QString selectionChatPrompt(const AIChatRequestSnapshot &snapshot, const EditorSelectionSnapshot &selection);

// The picked files and folders as "### <display path>" blocks, within the
// per-item, per-file and running-total limits; `reading.shouldStop` ends the
// walks and the reads early.
QString selectedItemsContextContent(const AIChatRequestSnapshot &snapshot, const FileReading &reading = {});

// The files one picked path contributes, as the chat's status line counts
// them (collectAIChatContextFiles): a picked file itself, a picked link's
// target inside the vault `vaultRoot`, or a folder's first 80 readable files
// in natural order; the walk ends early once `shouldStop` says so.
QStringList contextFileURLs(const QString &path, const ChildProcess::StopRequest &shouldStop = {},
                            const QString &vaultRoot = {});

// The text of one file as the AI sees it: at most `characterLimit`
// characters, followed by the truncation marker when the file holds more
// (only the bytes that cut needs are read). A PDF gives its first 12 pages,
// a picture the text recognised in it (`aiChatPictureText`); anything that
// is not readable text gives its facts with a note.
QString readFileTextForAI(const QString &path, qsizetype characterLimit, const FileReading &reading = {});

// The texts of the pages `firstPage` to `lastPage` (1-based) that hold text;
// none when the PDF cannot be read.
QStringList pdfPageTexts(const QString &path, int firstPage, int lastPage, const FileReading &reading = {});

// "文件名：…\n类型：…\n大小：…\n说明：<note>".
QString fileFactsDescription(const QString &path, QStringView note);

// A "-----BEGIN … PRIVATE KEY-----" block stands in the text.
bool holdsPrivateKeyBlock(const QString &text);
// What of a picked file's text may go to the model: a file holding a
// private key is only described, known secrets are masked.
QString textSafeForAI(const QString &path, const QString &text);

// The path shown for a file: below the vault root relative to it, the root
// itself as its name, anything else in full.
QString vaultDisplayPath(const QString &file, const QString &root);

// --- Chat and generation prompts (AIContextPrompts.cpp)

inline constexpr qsizetype kEditorCharacterLimit = 18'000;     // editor text of the currentEditor scope
inline constexpr qsizetype kChapterFileCharacterLimit = 7000;  // each file of the current chapter
inline constexpr int kChapterResearchLimit = 6;                // research blocks of the current chapter
inline constexpr int kChatRecallItemLimit = 8;
inline constexpr int kGenerationRecallItemLimit = 7;
inline constexpr int kMemoryBridgeLimit = 5;
inline constexpr int kQueueTargetLimit = 6;
inline constexpr qsizetype kGenerationTailLimit = 2600;

// The sentence printed under "### 已授权上下文范围" for a scope.
QString scopeSentence(AIChatScope scope);

// The whole text of one chat turn: the selection prompt for a selection
// question, else the question, scope, recent turns, task basis, authorised
// content, the optional sections and the answer rules. One snapshot always
// gives one text (the files it names read as they are).
QString chatPrompt(const AIChatRequestSnapshot &snapshot,
                   const AIContextRecallServices &services = builtInContextRecallServices(),
                   const FileReading &reading = {});

// The body under "### 授权上下文内容" for the snapshot's scope.
QString authorizedContextContent(const AIChatRequestSnapshot &snapshot,
                                 const AIContextRecallServices &services = builtInContextRecallServices(),
                                 const FileReading &reading = {});

// The currentChapter body: the chapter's files (each once), its research,
// its memory bridge and the Story Bible guard rails.
QString currentChapterContextContent(const AIChatRequestSnapshot &snapshot,
                                     const AIContextRecallServices &services = builtInContextRecallServices(),
                                     const FileReading &reading = {});

// The text of one generation request: task, file, Story Bible, memory
// bridge, recall, the tail of the current text and the output rules.
QString generationPrompt(const AIGenerationRequestSnapshot &snapshot,
                         const AIContextRecallServices &services = builtInContextRecallServices());

// "### <display path>" and the file's text for the AI, cut to `limit`
// characters with the truncation marker.
QString fileExcerptBlock(const QString &file, const QString &root, qsizetype limit, const FileReading &reading = {});

// --- Memory, settings, research and recall sections (AIContextSections.cpp)

QString researchEvidenceBlock(const ResearchItem &item);

// Trimmed terms without blanks and without a term already seen in another letter case.
QStringList cleanedTerms(const QStringList &terms);

// "### 当前章记忆桥" (MemoryBridge.h) of the memory snapshot the request took,
// or, when it took none, of one made of the request's own fields.
QString chapterMemoryBridgeSection(const MemoryContextSnapshot &taken, const QString &projectRoot,
                                   const QString &question, const std::optional<CurrentChapterContext> &chapter,
                                   const QString &fileLabel, const QString &editorText,
                                   const QList<ChapterIndexEntry> &chapterIndex,
                                   const NovelSettingsStore &novelSettings, int limit,
                                   const AIContextRecallServices &services = builtInContextRecallServices());

// The body of the projectSettings scope.
QString projectSettingsContextContent(const AIChatRequestSnapshot &snapshot);

QStringList currentChapterTerms(const std::optional<CurrentChapterContext> &chapter);

// Whether one of the setting's chapter fields (links, start, end, updated-in,
// last-mentioned, payoff target, every state-history chapter) holds one of
// the terms (without case). A term of digits only stands for a whole number:
// "1" matches "第1章" but not "第10章" or "2021".
bool novelSettingMatchesChapter(const NovelSettingItem &item, const QStringList &terms);

// The settings, in store order, that novelSettingMatchesChapter keeps.
QList<NovelSettingItem> settingsMatchingChapter(const QList<NovelSettingItem> &items, const QStringList &terms);

QString autoContextQuery(const QString &question, AIChatScope scope, const std::optional<CurrentChapterContext> &chapter,
                         const QString &fileLabel, const QString &editorText, const QList<NovelSettingItem> &items);

QSet<QString> explicitContextPaths(AIChatScope scope, const std::optional<CurrentChapterContext> &chapter,
                                   const QString &fileLabel);

QList<ProjectContextSearchResult> excludingExplicitFiles(const QList<ProjectContextSearchResult> &hits,
                                                         const QSet<QString> &paths);

QString autoContextStatusLine(const QList<ProjectContextSearchResult> &hits, qint64 characterCount);

QString autoContextItemBlock(const ProjectContextSearchResult &hit);

// The automatic context recall: keyword, memory, hierarchical and semantic
// hits fused, the explicit files dropped, the first `itemLimit` printed.
QString autoContextRecallSection(const QString &question, AIChatScope scope, const QString &projectRoot,
                                 const std::optional<CurrentChapterContext> &chapter, const QString &fileLabel,
                                 const QString &editorText, const QList<ResearchItem> &researchItems,
                                 const NovelSettingsStore &novelSettings, const QList<ChapterIndexEntry> &chapterIndex,
                                 const ProjectSemanticIndex &semanticIndex, int itemLimit,
                                 const AIContextRecallServices &services = builtInContextRecallServices());

// --- The chapter smart queue (AIChapterSmartQueue.cpp)

// Whether a question asks what to write next or names a queue or a chapter
// gap: the one chapter-queue intent test of the program.
bool isChapterQueueQuestion(const QString &question);

int chapterQueueRelevance(const ChapterCollectionRecord &collection, const QString &query);

// The collections best first for a lower-cased query: relevance, highest
// first; then priority, lowest first; then title in natural order; equal
// ones keep their order. The pointers point into `collections`.
QList<const ChapterCollectionRecord *> rankedChapterQueues(const QList<ChapterCollectionRecord> &collections,
                                                           const QString &query);

QString chapterQueueTargetLine(const ChapterCollectionMember &member,
                               const QHash<QString, const ChapterCardRecord *> &cardsByPath);

// "第N章《title》：reason" ("未编号《…》：…" without a number).
QString chapterQueueTargetLabel(const ChapterCollectionMember &member);
QString chapterQueueSuggestedAction(const ChapterCollectionRecord &collection);

// "### 章节智能队列（只读）": the best matching queue, its first targets,
// the related queues, the risk and the controlled actions.
QString chapterSmartQueueAnswer(const QString &question, const QList<ChapterCollectionRecord> &collections,
                                const QList<ChapterCardRecord> &cards, int targetLimit);

// --- The Storygraph query section (AIContextStorygraphSection.cpp)
//
// The chat prompt's own small query over the snapshot's copy of the graph,
// with scores, caps and lines of its own; only the term rule is shared with
// the main-thread engine (storygraphQueryTermCandidates). The chat prompt
// adds it when matchesStorygraphQueryIntent holds for the question.

inline constexpr int kStorygraphSectionHitLimit = 8;       // node hits, edge hits
inline constexpr int kStorygraphSectionSignalLines = 6;
inline constexpr int kStorygraphSectionEvidenceLines = 10;

struct StorygraphNodeHit {
    QString title;
    QString kind; // the kind's label
    QString status;
    QString chapterLabel;
    QString summary;
    QList<StorygraphEvidenceRef> evidenceRefs;
    int score = 0;
};

struct StorygraphEdgeHit {
    QString fromTitle;
    QString toTitle;
    QString label; // the kind when the label is blank
    QString status;
    QList<StorygraphEvidenceRef> evidenceRefs;
    int score = 0;
};

struct StorygraphSignalMatch {
    StorygraphSignal signal;
    int score = 0;
};

// The shared term rule, cleaned (cleanedTerms), the first 12.
QStringList storygraphSectionTerms(const QString &question, const QList<StorygraphNode> &nodes);
// 20 for the whole question in the node's text (title, subtitle, status,
// summary, chapter label, path, kind), per term in it 18 when the title holds
// it too, else 8. None below 1.
std::optional<StorygraphNodeHit> scoreStorygraphNode(const StorygraphNode &node, const QString &question,
                                                     const QStringList &terms);
// 18 for the whole question in the edge's text (kind, label, status and the
// two end titles, a missing end by its raw id), 10 per term. None below 1.
std::optional<StorygraphEdgeHit> scoreStorygraphEdge(const StorygraphEdge &edge,
                                                     const StorygraphNodeTable &nodesByID,
                                                     const QString &question, const QStringList &terms);
// 12 for the whole question in the signal's text, 8 per term, 4 when urgent.
std::optional<StorygraphSignalMatch> scoreStorygraphSignal(const StorygraphSignal &signal, const QString &question,
                                                           const QStringList &terms);
// The references without repeats of kind, path, label and anchor (ids do not count).
QList<StorygraphEvidenceRef> uniqueStorygraphEvidence(const QList<StorygraphEvidenceRef> &references);

QString storygraphNodeHitLine(const StorygraphNodeHit &hit);
QString storygraphEdgeHitLine(const StorygraphEdgeHit &hit);
QString storygraphSignalLine(const StorygraphSignal &signal);
QString storygraphEvidenceLine(const StorygraphEvidenceRef &reference);

// "### Storygraph Query Engine": the query, the four counts, the hit nodes,
// relations, gaps / signals and jumpable evidence, and the boundary; the
// no-evidence text when nothing is found.
QString storygraphQuerySection(const QString &question, const StorygraphStore &storygraph);

} // namespace AIContextBackgroundBuilder
