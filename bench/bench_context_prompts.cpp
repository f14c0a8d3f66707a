// Chat and generation prompts over a book-sized snapshot: 3,000 chapters
// (each with an outline and a handoff) and their cards, 300 collections, 1,000
// settings, 200 research items; the chat prompt of every scope and the
// generation prompt on the thread pool, with the built-in recall (which finds
// nothing yet) and again with scripted recall services that hand out full
// hit lists and memory blocks; 20 builds in a row while a main-thread
// heartbeat measures its longest gap; the manuscript section on the main
// thread over 120 workflow runs and 30 Outliner records.
//
//     bench_context_prompts [--runs N]

#include <cstdio>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include "BenchApp.h"
#include "BenchStats.h"
#include "VaultGenerator.h"
#include "ai/context/AIChatRequestSnapshot.h"
#include "ai/context/AIContextBackgroundBuilder.h"
#include "ai/context/AIGenerationRequestSnapshot.h"
#include "ai/runs/AIRunsTopic.h"
#include "app/JsonStore.h"
#include "manuscript/ManuscriptContext.h"
#include "manuscript/ManuscriptTopic.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

namespace Builder = AIContextBackgroundBuilder;
using Hits = QList<ProjectContextSearchResult>;

namespace {

// Path relative to the vault root. Index, cards, collections and snapshots all take their paths
// from here, so the same chapter number gives the same path in each: 12 gives 01_正文卷/第12章_雨巷.md.
QString chapterPath(int n)
{
    return QStringLiteral("01_正文卷/第%1章_雨巷.md").arg(n);
}

// Absolute path, with the suffix placed before the extension. An empty suffix gives the draft, the
// same file as chapterPath(n) under the root; _细纲 with 1500 gives 第1500章_雨巷_细纲.md.
QString volumePath(const QString &root, int n, const QString &suffix)
{
    return root + QStringLiteral("/01_正文卷/第%1章_雨巷%2.md").arg(n).arg(suffix);
}

// Returns exactly count hits, so a caller that passes its limit gets a full list.
Hits syntheticHits(ProjectContextSearchSource source, AIContextRetrievalRoute route, int count)
{
    Hits hits;
    for (int i = 0; i < count; ++i) {
        ProjectContextSearchResult hit;
        hit.id = QString::number(i);
        hit.source = source;
        // id repeats between lists, since each starts at 0; the source's raw value in front keeps
        // sourceID distinct from one source to the next.
        hit.sourceID = rawValue(source) + QString::number(i);
        hit.title = QStringLiteral("命中 %1").arg(i);
        hit.subtitle = QStringLiteral("来源 %1").arg(i);
        hit.snippet = repeatedChapterText(2000);
        // Scores fall as 1, 0.5, 0.33 and so on, so the list is already ordered best first.
        hit.score = 1.0 / (i + 1);
        hit.matchReason = QStringLiteral("命中关键词 雨巷、钟楼");
        hit.matchedTerms = {QStringLiteral("雨巷"), QStringLiteral("钟楼"), QStringLiteral("林岚")};
        hit.retrievalRoute = route;
        hits.append(hit);
    }
    return hits;
}

// Recall services that answer at once with full lists: what the prompt
// assembly costs when every source finds its limit.
AIContextRecallServices scriptedRecall()
{
    // Starts from the built-in set, so a service not replaced below keeps its built-in behaviour.
    AIContextRecallServices s = builtInContextRecallServices();
    // The query and the book data are ignored; only the limit shapes the answer, so the measured
    // cost is that of assembling the prompt and not of searching.
    s.searchProjectContext = [](const QString &, const QString &, const QList<ResearchItem> &,
                                const NovelSettingsStore &, int limit, bool, bool, bool) -> Result<Hits> {
        return syntheticHits(ProjectContextSearchSource::file, AIContextRetrievalRoute::localLexical, limit);
    };
    s.recallProjectMemory = [](const QString &, const QString &, int limit) -> Result<Hits> {
        return syntheticHits(ProjectContextSearchSource::memory, AIContextRetrievalRoute::projectMemory, limit);
    };
    s.selectHierarchicalMemory = [](const QString &, const QString &, const QList<ChapterIndexEntry> &,
                                    const NovelSettingsStore &, int limit) -> Result<Hits> {
        return syntheticHits(ProjectContextSearchSource::hierarchicalMemory,
                             AIContextRetrievalRoute::hierarchicalGlobalSelection, limit);
    };
    s.rerank = [](const QString &, const ProjectSemanticIndex &, int limit) -> Result<Hits> {
        return syntheticHits(ProjectContextSearchSource::research, AIContextRetrievalRoute::localSemantic, limit);
    };
    // Builds a heading and limit entries of 300 characters each; a limit of 3 gives entries 0, 1
    // and 2.
    const auto lines = [](const QString &heading, int limit) {
        QString block = heading;
        for (int i = 0; i < limit; ++i)
            block += QStringLiteral("\n- 记忆 %1：").arg(i) + repeatedChapterText(300);
        return block;
    };
    // lines is captured by copy because the returned services outlive this function's locals; a
    // reference would dangle.
    s.recalledMemoryPromptBlock = [lines](const QString &, const QString &, int limit) -> Result<QString> {
        return lines(QStringLiteral("### 已召回本书记忆"), limit);
    };
    s.hierarchicalMemoryPromptBlock = [lines](const QString &, const QString &, const QList<ChapterIndexEntry> &,
                                              const NovelSettingsStore &, int limit) -> Result<QString> {
        return lines(QStringLiteral("### 层级记忆召回"), limit);
    };
    s.memoryGrowthAuditBlock = [lines](const QString &, int limit) -> Result<QString> {
        return lines(QStringLiteral("### 记忆成长审计"), limit);
    };
    return s;
}

// The book data shared by the chat and generation snapshots. It is built once and each snapshot
// copies from it; Qt's lists share their data until one copy is modified.
struct Book {
    QString root;
    QList<ChapterIndexEntry> index;
    QList<ChapterCardRecord> cards;
    QList<ChapterCollectionRecord> collections;
    NovelSettingsStore settings;
    QList<ResearchItem> research;
    ProjectSemanticIndex semantic;
};

// Fills the book in memory only: root is stored and no file is read or written. The values follow
// from the loop counters, so each run of the program gets the same book.
Book makeBook(const QString &root)
{
    Book book;
    book.root = root;
    for (int n = 1; n <= 3000; ++n) {
        book.index.append({n, QStringLiteral("雨巷"), QStringLiteral("正文"), chapterPath(n), QStringLiteral("2026-12-01 09:00")});
        ChapterCardRecord card;
        card.relativePath = chapterPath(n);
        card.title = QStringLiteral("雨巷");
        // Every third chapter gets the placeholder summary, 1,000 of the 3,000: chapter 3 has it,
        // chapter 4 has a clue line of its own.
        card.summary = n % 3 ? QStringLiteral("林岚在雨巷里找到第%1条线索").arg(n) : QStringLiteral("待从 Threadboard 同步摘要");
        card.coreEvent = QStringLiteral("未标注");
        card.foreshadowing = QStringLiteral("怀表");
        card.chapterNumber = n;
        book.cards.append(card);
    }
    const QStringList kinds{QStringLiteral("smart_queue"),     QStringLiteral("outline_gap"),
                            QStringLiteral("missing_outline"), QStringLiteral("missing_handoff"),
                            QStringLiteral("needs_review"),    QStringLiteral("foreshadowing"),
                            QStringLiteral("short_draft"),     QStringLiteral("custom")};
    for (int c = 0; c < 300; ++c) {
        ChapterCollectionRecord collection;
        collection.id = QStringLiteral("collection-%1").arg(c);
        collection.title = QStringLiteral("第%1组章节").arg(c);
        collection.summary = QStringLiteral("需要处理的章节");
        // Cycles through the eight kinds, so collection 9 gets the second one, outline_gap.
        collection.kind = kinds.at(c % kinds.size());
        // Priorities run from 0 to 49 and repeat, so six collections share each value and ordering
        // by priority meets ties.
        collection.priority = c % 50;
        for (int m = 0; m < 40; ++m) {
            // Each collection starts ten chapters after the one before and holds 40, so neighbours
            // share 30. The modulo wraps at the end of the book: collection 299 holds 2991 to 3000
            // and then 1 to 30. Each chapter ends up in four collections.
            const int n = (c * 10 + m) % 3000 + 1;
            collection.members.append({chapterPath(n), QStringLiteral("雨巷"), n, QStringLiteral("草稿"), 2800,
                                       QStringLiteral("缺交接")});
        }
        book.collections.append(collection);
    }
    for (int i = 0; i < 1000; ++i) {
        NovelSettingItem item;
        // The cast takes 0 to 6 in turn, so the enum needs a kind for each of these values.
        item.kind = NovelSettingKind(i % 7);
        item.title = QStringLiteral("设定%1").arg(i);
        item.summary = repeatedChapterText(120);
        // The factors 1, 7 and 13 point one setting at different chapters: item 100 starts at 101,
        // links to 701 and changes at 1301. The modulo keeps the numbers within 1 to 3000.
        item.startChapter = QStringLiteral("第%1章").arg(i % 3000 + 1);
        item.links = QStringLiteral("第%1章").arg((i * 7) % 3000 + 1);
        item.stateHistory = {{QStringLiteral("第%1章").arg((i * 13) % 3000 + 1), QStringLiteral("变化")}};
        book.settings.items.append(item);
    }
    for (int i = 0; i < 200; ++i) {
        ResearchItem item;
        item.title = QStringLiteral("资料%1").arg(i);
        item.tags = QStringLiteral("雨；旧城");
        item.oneLineSummary = QStringLiteral("旧城的雨季");
        item.aiSummary = repeatedChapterText(1500);
        book.research.append(item);
    }
    // One default entry is enough to make the semantic index non-empty.
    book.semantic.entries.append(ProjectSemanticIndexEntry{});
    return book;
}

// Draft and current file are the same path, so the chapter is seen with its body open; outline and
// handoff differ from it only by suffix.
CurrentChapterContext chapterContext(const QString &root, int n)
{
    CurrentChapterContext chapter;
    chapter.chapterNumber = n;
    chapter.chapterTitle = QStringLiteral("雨巷");
    chapter.chapterLabel = QStringLiteral("第%1章").arg(n);
    chapter.documentRole = QStringLiteral("正文");
    chapter.relativePath = chapterPath(n);
    chapter.currentURL = volumePath(root, n, QString());
    chapter.draftURL = chapter.currentURL;
    chapter.outlineURL = volumePath(root, n, QStringLiteral("_细纲"));
    chapter.handoffURL = volumePath(root, n, QStringLiteral("_交接"));
    return chapter;
}

// Gives each scope the same book, question and editor text; only the scope, its summary line and
// the selection differ, so the rows of the table can be compared.
AIChatRequestSnapshot chatSnapshot(const Book &book, AIChatScope scope, const QString &manuscriptContext)
{
    AIChatRequestSnapshot s;
    s.projectRoot = book.root;
    s.projectName = QStringLiteral("书稿");
    s.question = QStringLiteral("下一步写什么？导出前还缺什么");
    s.priorTranscript = repeatedChapterText(6000);
    s.scope = scope;
    s.contextSummary = QStringLiteral("读取：") + rawValue(scope);
    s.selectedURL = volumePath(book.root, 1500, QString());
    s.selectedRelativePath = chapterPath(1500);
    s.editorText = repeatedChapterText(20000);
    // Only the selection scope gets a target; for the others selectionTarget keeps its default.
    if (scope == AIChatScope::currentSelection) {
        EditorSelectionSnapshot selection;
        selection.relativePath = chapterPath(1500);
        selection.text = repeatedChapterText(800);
        selection.beforeContext = repeatedChapterText(400);
        selection.afterContext = repeatedChapterText(400);
        s.selectionTarget = selection;
    }
    s.currentChapter = chapterContext(book.root, 1500);
    // Picks the whole chapter folder, so the files on disk are part of the input beside the
    // in-memory book.
    s.selectedContextURLs = {book.root + QStringLiteral("/01_正文卷")};
    s.researchItems = book.research;
    s.novelSettings = book.settings;
    s.chapterIndex = book.index;
    s.chapterCollections = book.collections;
    s.chapterCards = book.cards;
    s.projectSemanticIndex = book.semantic;
    s.storyBibleSummary = repeatedChapterText(5000);
    s.memoryBridgeStatus = QStringLiteral("第1500章 · 正文；后台请求只读取快照，不阻塞编辑器。");
    s.manuscriptAssemblyContext = manuscriptContext;
    s.effectiveSkillName = QStringLiteral("长篇规则包");
    s.genreGuardrail = QStringLiteral("题材护栏：题材中立");
    return s;
}

// Uses the same chapter 1500 and the same book as the chat snapshot, but has no collections, cards
// or manuscript section.
AIGenerationRequestSnapshot generationSnapshot(const Book &book)
{
    AIGenerationRequestSnapshot s;
    s.projectRoot = book.root;
    s.prompt = QStringLiteral("续写第1500章");
    s.currentChapter = chapterContext(book.root, 1500);
    s.currentPath = chapterPath(1500);
    s.chapterContext = QStringLiteral("当前章：第1500章 · 雨巷");
    s.chapterIndex = book.index;
    s.researchItems = book.research;
    s.novelSettings = book.settings;
    s.projectSemanticIndex = book.semantic;
    s.storyBible = repeatedChapterText(1400);
    s.memoryBridgeStatus = QStringLiteral("第1500章 · 正文 · ") + chapterPath(1500);
    s.currentPlainText = repeatedChapterText(20000);
    return s;
}

// The time includes handing the task over and waiting for it. The wait blocks the caller until the
// build is done, which is why builds may capture the caller's locals by reference and their result
// can be read afterwards.
template <typename Build>
double onWorker(int runs, Build build)
{
    return medianMilliseconds(runs, [&build] { QtConcurrent::run(build).waitForFinished(); });
}

// The longest pause of a 1 ms main-thread timer while `work` runs on the pool.
template <typename Work>
double longestMainThreadGap(Work work)
{
    auto future = QtConcurrent::run(work);
    // The future is polled rather than waited on: a blocking wait here would stop the event loop
    // and with it the timer being measured.
    return runUntil([&] { return future.isFinished(); });
}

} // namespace

// Prepares the files and the book, measures the manuscript section first because its text goes
// into the chat snapshots, then prints a row per scope, the generation row and finally the
// heartbeat figures.
int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments().mid(1);
    int runs = 7;
    for (int i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == u"--runs" && i + 1 < arguments.size())
            runs = arguments[++i].toInt();
    }

    QTemporaryDir dir;
    VaultGeneratorOptions options;
    // One folder for all chapters, matching the single 01_正文卷 folder that chapterPath writes into
    // its paths.
    options.chaptersPerVolume = 0;
    options.companionFiles = true;
    const GeneratedVault vault = generateVault(dir.filePath(QStringLiteral("书稿")), options);
    const Book book = makeBook(vault.root);
    // The open chapter's own three files, at the paths the snapshots name.
    for (const auto &[suffix, length] : {std::pair{QString(), 3000}, std::pair{QStringLiteral("_细纲"), 1200},
                                         std::pair{QStringLiteral("_交接"), 800}}) {
        // Opening for writing creates the file or empties an existing one; leaving the loop body
        // closes it, so all three are complete before a prompt is built.
        QFile file(volumePath(vault.root, 1500, suffix));
        if (file.open(QIODevice::WriteOnly))
            file.write(repeatedChapterText(length).toUtf8());
    }

    // The main-thread part: 120 runs, 30 Outliner records.
    BenchApp app;
    // The same root is used for the Outliner file written below, so the model and that file refer
    // to one vault.
    app.model().vault().projectRoot = vault.root;
    OutlinerBatchActionStore outliner;
    for (int i = 0; i < 30; ++i) {
        OutlinerBatchActionRecord record;
        record.id = QString::number(i);
        // The day runs from 01 to 28 and then starts again, padded to two digits so that the text
        // sorts as the dates do: record 27 gets 28, record 28 gets 01.
        record.createdAt = QStringLiteral("2026-12-%1 10:00").arg(i % 28 + 1, 2, 10, QLatin1Char('0'));
        record.summary = QStringLiteral("整理筛选集");
        record.targetCount = 12;
        record.authorizedFileCount = 12;
        // Twelve paths, to agree with the two counts set above.
        for (int p = 1; p <= 12; ++p)
            record.targetRelativePaths.append(chapterPath(p));
        outliner.actions.append(record);
    }
    (void)writeJSONFile(outliner, ProjectVaultPaths(vault.root).outlinerBatchActionsFile());
    // Unlike the Outliner records, the runs are not written to disk here but assigned to the model
    // directly.
    AIWorkflowRunStore runsStore;
    for (int i = 0; i < 120; ++i) {
        AIWorkflowRun run;
        run.instruction = QStringLiteral("导出全书 %1").arg(i);
        // Day and hour cycle with different lengths, 28 and 24, so all 120 runs get different
        // times; run 30 gets day 03, hour 06.
        run.updatedAt = QStringLiteral("2026-12-%1 %2:00").arg(i % 28 + 1, 2, 10, QLatin1Char('0')).arg(i % 24, 2, 10, QLatin1Char('0'));
        for (int a = 0; a < 8; ++a) {
            AIWorkflowActionRecord action;
            // The first action of each run is the manuscript build and the other seven are
            // reviews, so the builds are mixed in among unrelated actions.
            action.actionName = a == 0 ? QStringLiteral("buildManuscript") : QStringLiteral("reviewChapter");
            run.actions.append(action);
            AIWorkflowArtifact artifact;
            // Odd artifacts are exports and even ones proposals, four of each per run, which makes
            // 480 exports among 960 artifacts.
            artifact.kind = a % 2 ? AIWorkflowArtifactKind::manuscriptExport : AIWorkflowArtifactKind::proposal;
            artifact.title = QStringLiteral("产物 %1").arg(a);
            run.artifacts.append(artifact);
        }
        runsStore.runs.append(run);
    }
    app.model().aiRuns().aiWorkflowRuns = runsStore;
    ManuscriptTopic &manuscript = app.model().manuscript();
    QString manuscriptContext;
    // Each run overwrites the text with its own result; the last one is what the chat snapshots
    // below receive.
    const double manuscriptMs =
        medianMilliseconds(runs, [&] { manuscriptContext = manuscript.manuscriptAssemblyContextSection(8, 12); });

    const AIContextRecallServices &standIns = builtInContextRecallServices();
    const AIContextRecallServices scripted = scriptedRecall();
    std::printf("| prompt | built-in recall, median ms | scripted recall, median ms | characters (scripted) |\n"
                "|---|---|---|---|\n");
    for (const AIChatScope scope : allCases<AIChatScope>()) {
        // Built before the timing, so copying the book into the snapshot is not part of the
        // prompt's cost.
        const AIChatRequestSnapshot snapshot = chatSnapshot(book, scope, manuscriptContext);
        QString text;
        const double plain = onWorker(runs, [&] { text = Builder::chatPrompt(snapshot, standIns); });
        // Overwrites the text of the built-in pass, so the character count in the row belongs to
        // the scripted one.
        const double recalled = onWorker(runs, [&] { text = Builder::chatPrompt(snapshot, scripted); });
        std::printf("| chat, %s | %.2f | %.2f | %lld |\n", qPrintable(rawValue(scope)), plain, recalled,
                    qint64(text.size()));
        // Pushes each row out as soon as it is done, also when the output goes to a file or a
        // pipe.
        std::fflush(stdout);
    }
    {
        const AIGenerationRequestSnapshot snapshot = generationSnapshot(book);
        QString text;
        const double plain = onWorker(runs, [&] { text = Builder::generationPrompt(snapshot, standIns); });
        const double recalled = onWorker(runs, [&] { text = Builder::generationPrompt(snapshot, scripted); });
        std::printf("| generation | %.2f | %.2f | %lld |\n", plain, recalled, qint64(text.size()));
    }
    // The worker reads this snapshot by reference, so it has to live until longestMainThreadGap
    // has returned.
    const AIChatRequestSnapshot chapterSnapshot = chatSnapshot(book, AIChatScope::currentChapter, manuscriptContext);
    // Started before the task is handed over and read right after the gap is known, so it spans
    // all 20 builds and sets the length of the idle comparison.
    QElapsedTimer row;
    row.start();
    const double gap = longestMainThreadGap([&] {
        for (int i = 0; i < 20; ++i)
            Builder::chatPrompt(chapterSnapshot, scripted);
    });
    const qint64 rowMs = row.elapsed();
    // The same time with the pool thread asleep: what the machine itself does to the timer.
    const double idleGap = longestMainThreadGap([rowMs] { QThread::msleep(quint64(rowMs)); });
    std::printf("\n20 chat prompts (当前章, scripted recall) in a row, %lld ms: longest main-thread gap %.2f ms "
                "(pool thread asleep as long: %.2f ms)\n",
                rowMs, gap, idleGap);
    std::printf("manuscriptAssemblyContextSection (main thread, 120 runs, 30 Outliner records): %.3f ms\n",
                manuscriptMs);
    return 0;
}
