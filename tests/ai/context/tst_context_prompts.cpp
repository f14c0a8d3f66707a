/*
 * Checks the text that AIContextBackgroundBuilder makes of a request snapshot, both the whole chat
 * and generation prompts and single sections such as the recall, the memory bridge and file
 * excerpts. ChapterVault writes a small project to a temporary folder and hands out chat snapshots
 * that point at its files. RecordingServices stands in for the retrieval: a test scripts its hits,
 * passes its services() to the builder, then reads from its lists which limits and queries were
 * asked. Calls without that argument run with the builder's default services. Long results are
 * compared with golden files and short ones with literals, down to the blank lines.
 */
#include <memory>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "ai/context/AIChatRequestSnapshot.h"
#include "ai/context/AIContextBackgroundBuilder.h"
#include "ai/context/AIGenerationRequestSnapshot.h"
#include "app/TextUnits.h"
#include "intelligence/SemanticIndexFile.h"
#include "intelligence/StoredSemanticIndex.h"
#include "support/GoldenText.h"
#include "support/InOrderFusion.h"
#include "vault/ProjectVaultPaths.h"

using namespace Qt::StringLiterals;
namespace Builder = AIContextBackgroundBuilder;
using Hits = QList<ProjectContextSearchResult>;

namespace {

// The golden file of a scope's chat prompt.
QString chatGolden(AIChatScope scope)
{
    // The scope's integer value is the index, so the names must stand in the order of the enum's
    // values, with one for each of them.
    static const char *const names[] = {"none", "selection", "editor", "chapter", "settings", "items"};
    return u"context_prompts/chat_"_s + QLatin1StringView(names[int(scope)]) + u".txt"_s;
}

// The source ID is repeated in the title and snippet, so a test can tell from the printed section
// which hit came through. The score matters too: the fusion keeps no hit whose score is zero.
ProjectContextSearchResult hit(ProjectContextSearchSource source, const QString &sourceID, double score,
                               AIContextRetrievalRoute route = AIContextRetrievalRoute::localLexical)
{
    ProjectContextSearchResult result;
    result.id = sourceID;
    result.source = source;
    result.sourceID = sourceID;
    result.title = u"标题 "_s + sourceID;
    result.snippet = u"片段 "_s + sourceID;
    result.score = score;
    result.matchReason = u"命中关键词"_s;
    result.retrievalRoute = route;
    return result;
}

// Services that hand out scripted hits and remember what they were asked.
struct RecordingServices {
    // The scripted answers. The lambdas read them when they are called, so a test may fill them
    // before or after it calls services().
    Hits keyword, memory, hierarchical, semantic;
    // Makes each service that returns a Result fail. The fusion returns plain hits and goes on
    // working.
    bool fail = false;
    // One value is appended per call, so an empty list means the service was never asked and the
    // size of a list is its number of calls.
    QList<int> keywordLimits, memoryLimits, hierarchicalLimits, semanticLimits, fusedLimits;
    QList<int> semanticEntryCounts; // of each index the rerank was given
    QList<int> recalledBlockLimits, hierarchicalBlockLimits, growthBlockLimits;
    QStringList queries;

    // The lambdas hold a pointer to this object, so it must outlive the services and must not be
    // moved while they are in use. Each call is recorded before the failure is decided, which
    // means that failing calls leave their limits behind as well.
    AIContextRecallServices services()
    {
        AIContextRecallServices s;
        // Captured by copy in the lambdas below, since this local is gone when they run; the copy
        // still reaches the object through its own this pointer.
        const auto answer = [this](const Hits &hits) -> Result<Hits> {
            if (fail)
                return failure(AppError::Code::Other, u"不可用"_s);
            return hits;
        };
        // The only service whose query is kept. It is the text the recall really searches with,
        // after the builder has put the question, chapter, editor text and settings together.
        s.searchProjectContext = [this, answer](const QString &, const QString &query, const QList<ResearchItem> &,
                                                const NovelSettingsStore &, int limit, bool, bool, bool) {
            queries.append(query);
            keywordLimits.append(limit);
            return answer(keyword);
        };
        s.recallProjectMemory = [this, answer](const QString &, const QString &, int limit) {
            memoryLimits.append(limit);
            return answer(memory);
        };
        s.selectHierarchicalMemory = [this, answer](const QString &, const QString &, const QList<ChapterIndexEntry> &,
                                                    const NovelSettingsStore &, int limit) {
            hierarchicalLimits.append(limit);
            return answer(hierarchical);
        };
        // The number of entries is recorded because an index can arrive as a bare header; the
        // count shows whether its entries had been loaded by the time of the rerank.
        s.rerank = [this, answer](const QString &, const ProjectSemanticIndex &index, int limit) {
            semanticLimits.append(limit);
            semanticEntryCounts.append(int(index.entries.size()));
            return answer(semantic);
        };
        s.fuseContextSearchResults = [this](const Hits &hits, const Hits &semanticHits, const QString &, int limit) {
            fusedLimits.append(limit);
            return fuseHitsInOrder(hits, semanticHits, limit);
        };
        s.recalledMemoryPromptBlock = [this](const QString &, const QString &query, int limit) -> Result<QString> {
            recalledBlockLimits.append(limit);
            if (fail)
                return failure(AppError::Code::Other, u"不可用"_s);
            // Echoes the query into the block, so the finished bridge section shows what the
            // service was asked for.
            return QString(u"### 已召回本书记忆\n- 记忆："_s + query);
        };
        s.hierarchicalMemoryPromptBlock = [this](const QString &, const QString &, const QList<ChapterIndexEntry> &,
                                                 const NovelSettingsStore &, int limit) -> Result<QString> {
            hierarchicalBlockLimits.append(limit);
            if (fail)
                return failure(AppError::Code::Other, u"不可用"_s);
            return u"### 层级记忆召回\n- 层级"_s;
        };
        s.memoryGrowthAuditBlock = [this](const QString &, int limit) -> Result<QString> {
            growthBlockLimits.append(limit);
            if (fail)
                return failure(AppError::Code::Other, u"不可用"_s);
            return u"### 记忆成长审计\n- 成长"_s;
        };
        return s;
    }
};

CurrentChapterContext chapterThree(const QString &root)
{
    // The files named here are those ChapterVault writes, apart from the "./" spelling of the
    // current file. Tests for a missing file replace one of these paths.
    CurrentChapterContext chapter;
    chapter.projectName = u"雨夜"_s;
    chapter.chapterNumber = 3;
    chapter.chapterTitle = u"雨夜"_s;
    chapter.chapterLabel = u"第3章"_s;
    chapter.documentRole = u"正文"_s;
    chapter.relativePath = u"01_正文卷/第3章_雨夜.md"_s;
    chapter.draftURL = root + u"/01_正文卷/第3章_雨夜.md"_s;
    chapter.currentURL = root + u"/01_正文卷/./第3章_雨夜.md"_s; // the draft, written another way
    chapter.outlineURL = root + u"/01_正文卷/第3章_雨夜_细纲.md"_s;
    chapter.handoffURL = root + u"/01_正文卷/第3章_雨夜_交接.md"_s;
    return chapter;
}

NovelSettingItem setting(NovelSettingKind kind, const QString &title, const QString &summary,
                         const QString &startChapter = {})
{
    NovelSettingItem item;
    item.kind = kind;
    item.title = title;
    item.summary = summary;
    item.startChapter = startChapter;
    return item;
}

ResearchItem research(const QString &title)
{
    ResearchItem item;
    item.title = title;
    item.sourceType = ResearchSourceType::webpage;
    item.status = ResearchStatus::reference;
    item.tags = u"雨；旧城"_s;
    item.oneLineSummary = u"旧城的雨季"_s;
    return item;
}

// A vault with chapter 3's outline, draft and handoff, and a picked note.
class ChapterVault
{
public:
    ChapterVault()
    {
        // The folder member is initialised before this body runs, so root() is already usable
        // here. The draft has the same text as the snapshot's editorText.
        write(u"01_正文卷/第3章_雨夜.md"_s, u"她推开门。\n雨还在下。\n"_s);
        write(u"01_正文卷/第3章_雨夜_细纲.md"_s, u"# 第3章 细纲\n- 林岚发现怀表。\n"_s);
        write(u"01_正文卷/第3章_雨夜_交接.md"_s, u"交接：怀表在林岚手里。\n"_s);
        write(u"notes/灵感.md"_s, u"旧城的钟楼。\n"_s);
    }
    // A folder of a fixed name: the hierarchical memory's root node is titled after it.
    QString root() const { return m_dir.filePath(u"雨夜"_s); }

    // Fills the fields a chat prompt draws on, the same for every scope apart from the scope
    // itself and its summary line. The golden files hang on these values, so a change here changes
    // them too.
    AIChatRequestSnapshot snapshot(AIChatScope scope) const
    {
        AIChatRequestSnapshot s;
        s.projectRoot = root();
        s.projectName = u"雨夜"_s;
        s.question = u"这一章的节奏怎么样？"_s;
        s.priorTranscript = u"用户：\n上一轮的问题\n\n---\n\nAI：\n上一轮的回答"_s;
        s.scope = scope;
        s.contextSummary = u"读取：" + rawValue(scope);
        s.selectedURL = root() + u"/01_正文卷/第3章_雨夜.md"_s;
        s.selectedRelativePath = u"01_正文卷/第3章_雨夜.md"_s;
        s.editorText = u"她推开门。\n雨还在下。\n"_s;
        s.currentChapter = chapterThree(root());
        s.selectedContextURLs = {root() + u"/notes/灵感.md"_s};
        s.researchItems = {research(u"旧城雨季"_s)};
        // One setting starts in chapter 3, the current chapter, and one in chapter 10. The recall
        // query must take up the first and leave out the second.
        s.novelSettings.items = {setting(NovelSettingKind::characters, u"林岚"_s, u"钟表匠的女儿"_s, u"第3章"_s),
                                 setting(NovelSettingKind::world, u"旧城"_s, u"常年下雨"_s, u"第10章"_s)};
        s.chapterIndex = {{3, u"雨夜"_s, u"正文"_s, u"01_正文卷/第3章_雨夜.md"_s, u"2026-12-01 09:00"_s}};
        s.storyBibleSummary = u"### 结构化 Story Bible 摘要\n人物：林岚"_s;
        s.memoryBridgeStatus = u"第3章 · 雨夜 · 正文 · 01_正文卷/第3章_雨夜.md；后台请求只读取快照，不阻塞编辑器。"_s;
        s.effectiveSkillName = u"悬疑长篇"_s;
        s.genreGuardrail = u"题材护栏：题材中立\n- 不写超自然"_s;
        return s;
    }

private:
    void write(const QString &relative, const QString &text)
    {
        // The parent folder is made first because opening a file for writing does not create it.
        // The QFile closes at the end of the function, so the text is on disk before a prompt
        // reads it.
        const QString path = root() + u'/' + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        // By default QVERIFY marks the test as failed and returns from this function only; the
        // constructor then goes on to the next file.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
    }
    QTemporaryDir m_dir;
};

} // namespace

// Qt Test runs the private slots as tests and pairs a slot with the one of the same name plus
// "_data", calling it once per row of that table. The class has no members, so no test depends on
// what another left behind.
class TestContextPrompts : public QObject
{
    Q_OBJECT

private slots:
    void chatPromptOfEachScope_data()
    {
        QTest::addColumn<AIChatScope>("scope");
        QTest::addColumn<bool>("withBasis");
        // Runs over the enum's own list of cases, so a new scope gets its rows by itself and then
        // needs a golden file and a name in chatGolden().
        for (const AIChatScope scope : allCases<AIChatScope>()) {
            for (const bool basis : {false, true}) {
                const QString name = rawValue(scope) + (basis ? u" with task basis"_s : u""_s);
                QTest::newRow(name.toUtf8().constData()) << scope << basis;
            }
        }
    }

    void chatPromptOfEachScope()
    {
        QFETCH(AIChatScope, scope);
        QFETCH(bool, withBasis);
        const ChapterVault vault;
        AIChatRequestSnapshot snapshot = vault.snapshot(scope);
        // Without a basis the slot between the recent turns and the authorised content is empty
        // but keeps both separators, hence the four line breaks in the anchor below.
        if (!withBasis) {
            QCOMPARE_GOLDEN(Builder::chatPrompt(snapshot), chatGolden(scope));
            return;
        }
        // The task basis stands between the recent turns and the authorised content.
        snapshot.supplementalInstructionContext = u"\n  来自大纲面板：先核对第3章细纲。 \n"_s;
        QString expected = goldenText(chatGolden(scope));
        const QString anchor = u"上一轮的回答\n\n\n\n### 授权上下文内容"_s;
        // Replacing text that is not there changes nothing, so a moved anchor is reported here
        // rather than as a puzzling difference between two long prompts.
        QVERIFY(expected.contains(anchor));
        // The expected text is derived from the same golden file, so the two variants can differ
        // in this one slot only. The basis was given with blanks around it and is expected
        // trimmed.
        expected.replace(anchor,
                         u"上一轮的回答\n\n### Norvelle 后台补充的任务依据\n来自大纲面板：先核对第3章细纲。\n\n### 授权上下文内容"_s);
        QCOMPARE(Builder::chatPrompt(snapshot), expected);
    }

    void scopesWithoutRecallKeepItsSeparators_data()
    {
        QTest::addColumn<AIChatScope>("scope");
        QTest::newRow("none") << AIChatScope::none;
        QTest::newRow("selectedItems") << AIChatScope::selectedItems;
    }

    void scopesWithoutRecallKeepItsSeparators()
    {
        QFETCH(AIChatScope, scope);
        const ChapterVault vault;
        RecordingServices recording;
        const AIChatRequestSnapshot snapshot = vault.snapshot(scope);
        const QString prompt = Builder::chatPrompt(snapshot, recording.services());
        // With these scopes the search must not even be started; an empty answer that was thrown
        // away would leave a limit in this list.
        QVERIFY(recording.keywordLimits.isEmpty());
        const QString authorized = Builder::authorizedContextContent(snapshot);
        // Five empty slots (recall, queue, manuscript, Storygraph, director), each with its blank line.
        QVERIFY(prompt.contains(authorized + QString(u'\n').repeated(12) + u"### 回答要求\n"_s));
        QVERIFY(!prompt.contains(u"自动上下文"_s));
    }

    void draftThatIsTheCurrentFileIsExcerptedOnce()
    {
        const ChapterVault vault;
        const QString body = Builder::currentChapterContextContent(vault.snapshot(AIChatScope::currentChapter));
        // The snapshot names the draft twice, once with "./" in the path, so the builder must
        // compare cleaned paths to find that they are one file. The outline's heading is not
        // counted by mistake, as it goes on with "_" where this one has ".md".
        QCOMPARE(body.count(u"### 01_正文卷/第3章_雨夜.md\n"_s), 1);
        QVERIFY(body.indexOf(u"### 01_正文卷/第3章_雨夜_细纲.md\n"_s) < body.indexOf(u"### 01_正文卷/第3章_雨夜.md\n"_s));
        QVERIFY(body.contains(u"### 01_正文卷/第3章_雨夜_交接.md\n交接：怀表在林岚手里。\n"_s));
    }

    void unreadableChapterFileGivesItsFacts()
    {
        const ChapterVault vault;
        AIChatRequestSnapshot snapshot = vault.snapshot(AIChatScope::currentChapter);
        // Points the handoff at a file that was never written. The builder is expected to keep the
        // heading and give the file's name and type instead of dropping the block.
        snapshot.currentChapter->handoffURL = vault.root() + u"/01_正文卷/不存在_交接.md"_s;
        const QString body = Builder::currentChapterContextContent(snapshot);
        QVERIFY(body.contains(u"### 01_正文卷/不存在_交接.md\n文件名：不存在_交接.md\n类型：md\n"_s));
    }

    void editorTextIsCutWithoutMarker()
    {
        AIChatRequestSnapshot snapshot;
        snapshot.scope = AIChatScope::currentEditor;
        // Characters of two UTF-16 units each: a cut by code units would keep half.
        snapshot.editorText = QString(u"𠀀雨"_s).repeated(10'000);
        const QString content = Builder::authorizedContextContent(snapshot);
        const QString heading = u"### 当前编辑区内容\n"_s;
        // Takes everything up to the end of the content, so the equality below also shows that no
        // cut marker and no further section follows the editor's text.
        const QString editor = content.mid(content.indexOf(heading) + heading.size());
        QCOMPARE(TextUnits::graphemeCount(editor), 18'000);
        QCOMPARE(editor, QString(u"𠀀雨"_s).repeated(9000));
        QVERIFY(content.startsWith(u"当前文件：未打开文件\n当前章：未打开章节\n\n"_s));
    }

    void queueAndManuscriptSectionsFollowTheRecall()
    {
        const ChapterVault vault;
        AIChatRequestSnapshot snapshot = vault.snapshot(AIChatScope::currentEditor);
        snapshot.question = u"下一步写什么？导出前还缺什么"_s;
        ChapterCollectionRecord next;
        next.id = u"next-writing"_s;
        next.title = u"下一步写作"_s;
        next.kind = u"smart_queue"_s;
        // The queue holds one chapter, which is the number the prompt must print after the queue's
        // title.
        next.members.append({u"01_正文卷/第4章.md"_s, u"章4"_s, 4, u"待写"_s, 0, u"接着第3章"_s});
        snapshot.chapterCollections = {next};
        snapshot.manuscriptAssemblyContext = u"### 成书编排清单（只读）\n当前 vault 还没有生成清单。"_s;
        const QString prompt = Builder::chatPrompt(snapshot);
        // Each heading's position is compared with the one before it, giving the order: authorised
        // content, recall, queue, manuscript, answer rules. The manuscript text brings its own
        // heading, so only the blank line before it comes from the builder.
        const qsizetype recall = prompt.indexOf(u"### 自动上下文召回"_s);
        const qsizetype queue = prompt.indexOf(u"### 章节智能队列（只读）\n查询：下一步写什么？导出前还缺什么\n"_s);
        const qsizetype manuscript = prompt.indexOf(u"\n\n### 成书编排清单（只读）\n"_s);
        QVERIFY(recall > prompt.indexOf(u"### 授权上下文内容"_s));
        QVERIFY(queue > recall);
        QVERIFY(manuscript > queue);
        QVERIFY(prompt.indexOf(u"### 回答要求"_s) > manuscript);
        QVERIFY(prompt.contains(u"命中队列：下一步写作（1 章）"_s));
    }

    void recallAsksTheLimitsOfItsItemCount_data()
    {
        QTest::addColumn<int>("limit");
        QTest::addColumn<QList<int>>("asked"); // keyword, memory, hierarchical, semantic, fused
        // In these rows the keyword and semantic searches are asked for three times the item count
        // but at least 12, the two memories for 8, and the fusion for twice the count. For 7 items
        // that is 21, 8, 8, 21 and 14; for 2 items three times would be 6, so 12 is asked.
        QTest::newRow("chat") << 8 << QList<int>{24, 8, 8, 24, 16};
        QTest::newRow("generation") << 7 << QList<int>{21, 8, 8, 21, 14};
        QTest::newRow("small") << 2 << QList<int>{12, 8, 8, 12, 4};
    }

    void recallAsksTheLimitsOfItsItemCount()
    {
        QFETCH(int, limit);
        QFETCH(QList<int>, asked);
        RecordingServices recording;
        // Thirty hits are more than the largest keyword limit, 24, so the number of printed items
        // is set by the limit and not by a lack of hits.
        for (int i = 0; i < 30; ++i)
            recording.keyword.append(hit(ProjectContextSearchSource::file, u"f%1.md"_s.arg(i), 30 - i));
        ProjectSemanticIndex index;
        // One blank entry is enough to make the index count as filled; with no entries the rerank
        // is skipped and there would be no semantic limit to read.
        index.entries.append(ProjectSemanticIndexEntry{});
        const QString section = Builder::autoContextRecallSection(
            u"钟楼"_s, AIChatScope::projectSettings, u"/v"_s, std::nullopt, {}, {}, {}, {}, {}, index, limit,
            recording.services());
        // value(0) gives 0 for an empty list, so a service that was not asked fails the comparison
        // instead of reading out of range. The outer parentheses keep the macro from splitting the
        // braced list at its commas.
        QCOMPARE((QList<int>{recording.keywordLimits.value(0), recording.memoryLimits.value(0),
                             recording.hierarchicalLimits.value(0), recording.semanticLimits.value(0),
                             recording.fusedLimits.value(0)}),
                 asked);
        QCOMPARE(section.count(u"\n#### 文件："_s), limit);
        // Each scripted hit is a file found by the local keyword route, so the total, the file
        // count and the route count are all the same number.
        QVERIFY(section.contains(u"自动上下文："_s + QString::number(limit) + u" 条 · 文件 "_s + QString::number(limit) +
                                 u" · System-1 本地关键词 "_s + QString::number(limit) + u" · 约 "_s));
    }

    void recallWithoutSemanticEntriesDoesNotRerank()
    {
        RecordingServices recording;
        Builder::autoContextRecallSection(u"钟楼"_s, AIChatScope::currentEditor, u"/v"_s, std::nullopt, {}, {}, {}, {},
                                          {}, {}, 8, recording.services());
        QVERIFY(recording.semanticLimits.isEmpty());
        // The keyword search runs as usual, with three times the 8 items, so leaving out the
        // rerank does not switch off the recall.
        QCOMPARE(recording.keywordLimits, QList<int>{24});
    }

    // A request taken while the index is a stored file's header reranks
    // that file's entries, read while its prompt is built.
    void promptsRerankTheEntriesOfAStoredIndex()
    {
        const ChapterVault vault;
        ProjectSemanticIndex index;
        for (int i = 0; i < 3; ++i) {
            ProjectSemanticIndexEntry entry;
            entry.id = u"E%1"_s.arg(i);
            entry.sourceID = u"第%1章.md"_s.arg(i + 1);
            index.entries.append(entry);
        }
        index.entryCount = 3;
        const QString file = ProjectVaultPaths(vault.root()).semanticIndexFile();
        QVERIFY(QDir().mkpath(QFileInfo(file).path()));
        QVERIFY(writeSemanticIndexFile(index, file));
        ProjectSemanticIndex header = index;
        // The header keeps the entryCount of 3 but holds no entries, so a rerank that sees three
        // entries must have got them from the file written above.
        header.entries.clear();
        const auto stored = std::make_shared<StoredSemanticIndex>(vault.root(), header);

        RecordingServices recording;
        // The scope must be one with recall, otherwise the prompt would never reach the index.
        AIChatRequestSnapshot chat = vault.snapshot(AIChatScope::projectSettings);
        chat.projectSemanticIndex = header;
        chat.storedSemanticIndex = stored;
        (void)Builder::chatPrompt(chat, recording.services());
        QVERIFY(stored->isRead());
        AIGenerationRequestSnapshot generation;
        generation.projectRoot = vault.root();
        generation.prompt = u"续写钟楼一段"_s;
        generation.projectSemanticIndex = header;
        // Both requests share one stored index. It has been read by now, and the generation prompt
        // must still get its entries although its own header is empty too.
        generation.storedSemanticIndex = stored;
        (void)Builder::generationPrompt(generation, recording.services());
        QCOMPARE(recording.semanticEntryCounts, (QList<int>{3, 3}));
    }

    void explicitChapterFilesAreNotRecalledAgain()
    {
        const ChapterVault vault;
        RecordingServices recording;
        // The first hit carries the outline's bare file name while the snapshot has its full path,
        // so comparing whole paths would not find the match. The second has the same ID under
        // another source and must stay: only file hits are left out as already given. The third is
        // a file of another chapter and stays as well.
        recording.keyword = {hit(ProjectContextSearchSource::file, u"第3章_雨夜_细纲.md"_s, 0.9),
                             hit(ProjectContextSearchSource::storyBible, u"第3章_雨夜_细纲.md"_s, 0.8),
                             hit(ProjectContextSearchSource::file, u"01_正文卷/第2章.md"_s, 0.7)};
        const AIChatRequestSnapshot s = vault.snapshot(AIChatScope::currentChapter);
        const QString section = Builder::autoContextRecallSection(
            s.question, s.scope, s.projectRoot, s.currentChapter, s.selectedRelativePath, s.editorText,
            s.researchItems, s.novelSettings, s.chapterIndex, s.projectSemanticIndex, 8, recording.services());
        QVERIFY(!section.contains(u"#### 文件：标题 第3章_雨夜_细纲.md"_s));
        QVERIFY(section.contains(u"#### 设定：标题 第3章_雨夜_细纲.md"_s));
        QVERIFY(section.contains(u"#### 文件：标题 01_正文卷/第2章.md"_s));
        // The query carries the chapter, the editor's text and the setting of chapter 3, not that of chapter 10.
        const QString query = recording.queries.value(0);
        QVERIFY(query.contains(u"林岚 钟表匠的女儿"_s));
        // The research item's title and tags contain this word too, so the check also shows that
        // the research passed in does not get into the query.
        QVERIFY(!query.contains(u"旧城"_s));
        QVERIFY(query.contains(u"雨还在下。"_s));
    }

    void statusLineListsSourcesAndRoutesInCodePointOrder()
    {
        Hits hits{hit(ProjectContextSearchSource::research, u"r"_s, 1, AIContextRetrievalRoute::localLexical),
                  hit(ProjectContextSearchSource::file, u"a"_s, 1, AIContextRetrievalRoute::localLexical),
                  hit(ProjectContextSearchSource::file, u"b"_s, 1, AIContextRetrievalRoute::projectMemory),
                  hit(ProjectContextSearchSource::file, u"c"_s, 1, AIContextRetrievalRoute::localLexical)};
        // Names are sorted by code point, not by count or first appearance: 文 (U+6587) comes
        // before 资 (U+8D44) although the research hit is first in the list, and 本书 before 本地
        // because 书 (U+4E66) is below 地 (U+5730). The 42 is the length passed in, printed as it
        // is.
        QCOMPARE(Builder::autoContextStatusLine(hits, 42),
                 u"自动上下文：4 条 · 文件 3 / 资料 1 · System-1 本书记忆 1 / System-1 本地关键词 3 · 约 42 字"_s);
    }

    void recallItemsAndTheirCount()
    {
        RecordingServices recording;
        ProjectContextSearchResult researchHit = hit(ProjectContextSearchSource::research, u"r1"_s, 2);
        researchHit.subtitle = u"资料库"_s;
        // A snippet of blanks only, next to a subtitle, and below it a file hit with twelve
        // matched terms and no subtitle. The golden file fixes how these cases are printed and in
        // which order the two hits stand.
        researchHit.snippet = u"  \n"_s;
        ProjectContextSearchResult fileHit = hit(ProjectContextSearchSource::file, u"a.md"_s, 1);
        for (int i = 0; i < 12; ++i)
            fileHit.matchedTerms.append(u"词%1"_s.arg(i));
        recording.keyword = {fileHit, researchHit};
        const QString section = Builder::autoContextRecallSection(u"钟楼"_s, AIChatScope::currentEditor, u"/v"_s,
                                                                  std::nullopt, {}, {}, {}, {}, {}, {}, 8,
                                                                  recording.services());
        QCOMPARE_GOLDEN(section, u"context_prompts/recall_items.txt"_s);
    }

    void recallWithoutHitsSaysSo_data()
    {
        QTest::addColumn<bool>("failing");
        QTest::newRow("nothing found") << false;
        QTest::newRow("every service fails") << true;
    }

    void recallWithoutHitsSaysSo()
    {
        QFETCH(bool, failing);
        RecordingServices recording;
        recording.fail = failing;
        // Without a failure the only hit has no positive score, so the fusion keeps none.
        recording.keyword = {hit(ProjectContextSearchSource::file, u"a.md"_s, failing ? 1 : 0)};
        const QString text = Builder::autoContextRecallSection(u"钟楼"_s, AIChatScope::currentEditor, u"/v"_s,
                                                               std::nullopt, {}, {}, {}, {}, {}, {}, 8,
                                                               recording.services());
        // A failing service ends in the same line as an empty result, so a broken search does not
        // stop the prompt. Being the end of the section, it also rules out any item or rule after
        // it.
        QVERIFY(text.endsWith(u"\n查询：钟楼\n自动上下文：未召回。"_s));
        QVERIFY(!text.contains(u"约束："_s));
    }

    void recallOffForOtherScopesAndEmptyQueries()
    {
        RecordingServices recording;
        // This call has a usable query and is turned down for its scope alone. The next one has a
        // scope with recall but nothing to search for, as both the question and the editor's text
        // are blank; the ideographic space U+3000 counts as blank too.
        QCOMPARE(Builder::autoContextRecallSection(u"钟楼"_s, AIChatScope::selectedItems, u"/v"_s, std::nullopt, {},
                                                   {}, {}, {}, {}, {}, 8, recording.services()),
                 u"### 自动上下文召回（本地）\n自动上下文未启用：选中文件/文件夹 只使用显式授权内容。\n本轮没有召回额外上下文。"_s);
        QVERIFY(Builder::autoContextRecallSection(u" \n"_s, AIChatScope::currentEditor, u"/v"_s, std::nullopt, {},
                                                  u"\u3000"_s, {}, {}, {}, {}, 8, recording.services())
                    .contains(u"自动上下文未启用：当前编辑区"_s));
        // Checked after both calls, so neither reason for skipping the recall may reach the
        // search.
        QVERIFY(recording.keywordLimits.isEmpty());
    }

    void memoryBridgeHoldsItsBlockLimits_data()
    {
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("held");
        // The hierarchical and growth blocks are asked for the limit held between 3 and 6, whereas
        // the recalled memory gets the limit unchanged. A limit of 9 thus asks for 9, 6 and 6.
        QTest::newRow("1 asks 3") << 1 << 3;
        QTest::newRow("5 asks 5") << 5 << 5;
        QTest::newRow("9 asks 6") << 9 << 6;
    }

    void memoryBridgeHoldsItsBlockLimits()
    {
        QFETCH(int, limit);
        QFETCH(int, held);
        RecordingServices recording;
        const QString section = Builder::chapterMemoryBridgeSection({}, u"/v"_s, u"钟楼"_s, std::nullopt, {}, {}, {},
                                                                    {}, limit, recording.services());
        QCOMPARE(recording.recalledBlockLimits, QList<int>{limit});
        QCOMPARE(recording.hierarchicalBlockLimits, QList<int>{held});
        QCOMPARE(recording.growthBlockLimits, QList<int>{held});
        // Without a chapter the query falls back to chapter 1. It appears twice, once as the
        // printed query and once echoed by the scripted memory block, so the text shown and the
        // text searched are the same.
        QVERIFY(section.startsWith(
            u"### 当前章记忆桥\n当前章：未打开章节\nMemory 状态：未绑定章节\n状态原因：当前没有可稳定绑定的章节文件。\n"
            u"召回查询：钟楼 第1章\n\n### 已召回本书记忆\n- 记忆：钟楼 第1章\n\n"_s));
    }

    void memoryBridgeOfFailingServicesPrintsTheNoHitForms()
    {
        RecordingServices recording;
        recording.fail = true;
        const QString section = Builder::chapterMemoryBridgeSection({}, u"/v"_s, {}, std::nullopt, u"notes/a.md"_s,
                                                                    {}, {}, {}, 5, recording.services());
        // The second call uses the default services on the same input. The two sections must be
        // equal, which means a failure reads just like a project with nothing to recall.
        QCOMPARE(section, Builder::chapterMemoryBridgeSection({}, u"/v"_s, {}, std::nullopt, u"notes/a.md"_s, {}, {},
                                                              {}, 5));
        QVERIFY(section.contains(u"当前章：a.md · notes/a.md\n"_s));
        // With no question and no chapter the query is made from the open file. Its name and path
        // stand in it twice, because the parts are joined without removing repeats.
        QVERIFY(section.contains(u"召回查询：a.md notes/a.md 第1章 a.md notes/a.md 未标注\n"_s));
        QVERIFY(section.contains(u"\n\n"_s + recalledMemoryNoHitBlock() + u"\n\n"_s + hierarchicalMemoryNoHitBlock() +
                                 u"\n\n"_s + memoryGrowthNoRecordBlock() + u"\n\n写入边界："_s));
    }

    void chapterTermsMatchWholeNumbers_data()
    {
        QTest::addColumn<qint64>("chapter");
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("matches");
        // The number must match as a whole: 1 is not found in 第10章 or 2021, yet it is found in
        // 1-3, where no digit touches it. The casts are needed because the column is declared as
        // qint64 and Qt Test checks the type of each value.
        QTest::newRow("1 vs 第10章") << qint64(1) << u"第10章"_s << false;
        QTest::newRow("1 vs 2021") << qint64(1) << u"2021 年冬"_s << false;
        QTest::newRow("1 vs 第1章") << qint64(1) << u"第1章"_s << true;
        QTest::newRow("1 vs 1-3") << qint64(1) << u"1-3"_s << true;
        // The first 1 lies inside 11 and does not count, so the search must go on to the later one
        // instead of giving up.
        QTest::newRow("1 vs 第11章 与 第1章") << qint64(1) << u"第11章，再到第1章"_s << true;
        QTest::newRow("10 vs 第10章") << qint64(10) << u"第10章"_s << true;
        QTest::newRow("10 vs 第100章") << qint64(10) << u"第100章"_s << false;
        // The chapter number 7 does not occur in this field, so the match can only come from the
        // title, compared without regard to case.
        QTest::newRow("title case") << qint64(7) << u"the Clock Tower arc"_s << true;
    }

    void chapterTermsMatchWholeNumbers()
    {
        QFETCH(qint64, chapter);
        QFETCH(QString, field);
        QFETCH(bool, matches);
        CurrentChapterContext context;
        context.chapterNumber = chapter;
        context.chapterTitle = u"clock tower"_s;
        NovelSettingItem item;
        // The item is blank apart from this history entry, so a match proves that the state
        // history is searched as well.
        item.stateHistory = {{field, u"变化"_s}};
        QCOMPARE(Builder::settingsMatchingChapter({item}, Builder::currentChapterTerms(context)).size(),
                 matches ? 1 : 0);
    }

    void settingsMatchAnyChapterField()
    {
        const QStringList terms{u"第3章"_s};
        NovelSettingItem blank;
        NovelSettingItem linked;
        linked.links = u"人物/林岚、见第3章"_s;
        NovelSettingItem ending;
        ending.endChapter = u"第3章"_s;
        NovelSettingItem mentioned;
        mentioned.lastMentionedIn = u"第3章·雨夜"_s;
        // Each item names the chapter in a different field, and a term inside a longer text is
        // enough. The blank item drops out and the others keep their order.
        QCOMPARE(Builder::settingsMatchingChapter({blank, linked, ending, mentioned}, terms),
                 (QList<NovelSettingItem>{linked, ending, mentioned}));
    }

    void cleanedTermsKeepTheFirstForm()
    {
        // Blanks are trimmed before terms are compared, so the third term repeats the first. The
        // comparison ignores case but the first spelling stays, giving "Clock" and not "clock".
        // The last term is an ideographic space and is dropped as empty.
        QCOMPARE(Builder::cleanedTerms({u"第3章"_s, u" Clock "_s, u"\n第3章 "_s, u"clock"_s, u"\u3000"_s}),
                 (QStringList{u"第3章"_s, u"Clock"_s}));
    }

    void researchBlock_data()
    {
        QTest::addColumn<ResearchItem>("item");
        QTest::addColumn<QString>("golden");
        // Only the title is set, so the golden file shows what the block prints for fields left at
        // their defaults.
        ResearchItem empty;
        empty.title = u"空资料"_s;
        QTest::newRow("empty fields") << empty << u"context_prompts/research_empty.txt"_s;
        ResearchItem longSummary = research(u"旧城雨季"_s);
        longSummary.relatedChapter = u"第3章"_s;
        longSummary.sourceType = ResearchSourceType::webSearch;
        longSummary.aiSummary = QString(u"雨"_s).repeated(1300);
        QTest::newRow("long summary") << longSummary << u"context_prompts/research_long.txt"_s;
    }

    void researchBlock()
    {
        QFETCH(ResearchItem, item);
        QFETCH(QString, golden);
        QCOMPARE_GOLDEN(Builder::researchEvidenceBlock(item), golden);
    }

    void projectSettingsListsTheFirst80Settings()
    {
        AIChatRequestSnapshot snapshot;
        snapshot.scope = AIChatScope::projectSettings;
        QVERIFY(Builder::projectSettingsContextContent(snapshot).contains(u"### 结构化小说设定\n暂无结构化小说设定。\n"_s));
        for (int i = 1; i <= 100; ++i)
            snapshot.novelSettings.items.append(setting(NovelSettingKind::timeline, u"事件%1"_s.arg(i), u"s"_s));
        const QString body = Builder::projectSettingsContextContent(snapshot);
        QCOMPARE(body.count(u"\n- 时间线：事件"_s), 80);
        // The 80th setting is followed directly by the next section, so nothing is printed to say
        // that 20 more were left out.
        QVERIFY(body.contains(u"- 时间线：事件80｜s\n\n### 写作资料库摘要\n暂无写作资料。"_s));
    }

    void generationPromptGolden()
    {
        const ChapterVault vault;
        AIGenerationRequestSnapshot snapshot;
        snapshot.projectRoot = vault.root();
        snapshot.prompt = u"\n  续写林岚发现怀表之后的一段。 \n"_s;
        snapshot.currentChapter = chapterThree(vault.root());
        // Read through the optional chapter, so that has to be set first.
        snapshot.currentPath = snapshot.currentChapter->relativePath;
        snapshot.chapterContext =
            u"当前章：第3章 · 雨夜\n当前章类型：正文\n当前章标签：第3章\n当前章文件：01_正文卷/第3章_雨夜.md"_s;
        snapshot.novelSettings.items = {setting(NovelSettingKind::characters, u"林岚"_s, u"钟表匠的女儿"_s, u"第3章"_s)};
        snapshot.storyBible = u"### 结构化 Story Bible 摘要\n人物：林岚"_s;
        snapshot.memoryBridgeStatus = u"第3章 · 雨夜 · 正文 · 01_正文卷/第3章_雨夜.md"_s;
        snapshot.currentPlainText = u"她推开门。\n雨还在下。\n\n"_s;
        RecordingServices recording;
        recording.keyword = {hit(ProjectContextSearchSource::storyBible, u"setting-1"_s, 0.9)};
        QCOMPARE_GOLDEN(Builder::generationPrompt(snapshot, recording.services()), u"context_prompts/generation.txt"_s);
        // The task is trimmed in its block; the bridge and the recall get it as given and clean it themselves.
        QVERIFY(recording.queries.value(0).startsWith(u"续写林岚发现怀表之后的一段。 第3章 · 雨夜 "_s));
        // One search for 21 hits, three times the 7 items a generation request recalls; a chat
        // request recalls 8 and asks for 24.
        QCOMPARE(recording.keywordLimits, QList<int>{21});
    }

    void generationTail_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("tail");
        // 2,999 characters and two line breaks. The last 2,600 are 2,598 characters and both
        // breaks, so the tail is taken from the text as given, without trimming it first.
        const QString body = QString(u"雨"_s).repeated(2999) + u"\n\n"_s;
        QTest::newRow("long, trailing blank lines count") << body << QString(u"雨"_s).repeated(2598) + u"\n\n"_s;
        // Text within the limit keeps its leading blanks, while text of blanks only is replaced by
        // a fixed line, as the last row shows.
        QTest::newRow("short, kept whole") << u"  \n她推开门。"_s << u"  \n她推开门。"_s;
        // These 2,600 characters take 5,200 code units, so a limit counted in units would cut them
        // in half.
        QTest::newRow("exactly the limit") << QString(u"𠀀"_s).repeated(2600) << QString(u"𠀀"_s).repeated(2600);
        QTest::newRow("blank") << u" \n\u3000\n"_s << u"当前正文为空，请根据章节定位写出可接续的开场。"_s;
    }

    void generationTail()
    {
        QFETCH(QString, text);
        QFETCH(QString, tail);
        AIGenerationRequestSnapshot snapshot;
        snapshot.prompt = u"写"_s;
        snapshot.currentPath = u"未打开文件"_s;
        snapshot.chapterContext = u"未打开章节"_s;
        snapshot.memoryBridgeStatus = u"未绑定章节"_s;
        snapshot.currentPlainText = text;
        const QString prompt = Builder::generationPrompt(snapshot);
        // The headings on both sides are part of the search text, so a tail that is one character
        // too long or too short does not match.
        QVERIFY(prompt.contains(u"\n\n### 当前正文末段（精简）\n"_s + tail + u"\n\n### 输出要求\n- 只输出正文候选文本。"_s));
        // Without a chapter the recall runs for the editor.
        QVERIFY(prompt.contains(u"### 当前文件\n未打开文件\n未打开章节\n\n"_s));
        QVERIFY(prompt.endsWith(u"必须通过情节、对白、具体阻碍、选择和余波推动。"_s));
    }

    void fileExcerptMarksOnlyLongerFiles()
    {
        QTemporaryDir dir;
        const QString exact = dir.filePath(u"exact.md"_s);
        const QString longer = dir.filePath(u"longer.md"_s);
        // The limit is 10 characters, not bytes: ten of these take 30 bytes in UTF-8 and are still
        // kept whole. Each file is closed at the end of its turn, before the excerpts are read
        // below.
        for (const auto &[path, count] : {std::pair{exact, 10}, std::pair{longer, 11}}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QString(u"字"_s).repeated(count).toUtf8());
        }
        QCOMPARE(Builder::fileExcerptBlock(exact, dir.path(), 10), u"### exact.md\n"_s + QString(u"字"_s).repeated(10));
        QCOMPARE(Builder::fileExcerptBlock(longer, dir.path(), 10),
                 u"### longer.md\n"_s + QString(u"字"_s).repeated(10) + u"\n\n[已截断]"_s);
    }

    void sameSnapshotSameText()
    {
        const ChapterVault vault;
        const AIChatRequestSnapshot snapshot = vault.snapshot(AIChatScope::currentChapter);
        // Builds the second prompt from a copy, so the text may depend only on the snapshot's
        // values and the vault's files, not on the object or an earlier build.
        QCOMPARE(Builder::chatPrompt(snapshot), Builder::chatPrompt(AIChatRequestSnapshot(snapshot)));
    }
};

// Starts the tests with a QCoreApplication, so they run without a display. The moc file is
// included below because a class with Q_OBJECT that is defined in a source file needs its
// generated code in the same unit.
QTEST_GUILESS_MAIN(TestContextPrompts)
#include "tst_context_prompts.moc"
