/*
 * Drives the sidebar search through IntelligenceTopic against temporary vaults: a query is set,
 * runProjectContextSearch marks the search as running and hands the work to the thread pool, and
 * the outcome is published back on the test's thread. Status texts are the main evidence, because
 * they tell whether the index was built, loaded or left alone and how many hits the routes gave. A
 * case therefore waits for the status before it reads hits or index. Further cases check which
 * hits a whitelist keeps and where openProjectSearchResult leads for each kind of hit.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include "app/FileContentCache.h"
#include "app/JsonStore.h"
#include "app/ShellTopic.h"
#include "app/TaskStarter.h"
#include "editor/EditorTopic.h"
#include "intelligence/IntelligenceTopic.h"
#include "intelligence/WorkbenchContextSearch.h"
#include "research/ResearchTopic.h"
#include "settings/NovelSettingsTopic.h"
#include "support/FileTimes.h"
#include "support/JobLatch.h"
#include "support/ScratchFileSystem.h"
#include "support/VaultFixture.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;
using Hits = QList<ProjectContextSearchResult>;

namespace {

// The running text for the query 林舟 after trimming; finished() relies on the same opening words.
const QString kRunning = u"正在后台检索“林舟”..."_s;

NovelSettingItem character(const QString &id, const QString &title, const QString &summary)
{
    NovelSettingItem item;
    item.id = id;
    item.kind = NovelSettingKind::characters;
    item.title = title;
    item.status = u"已确认"_s;
    item.summary = summary;
    return item;
}

ResearchItem card(const QString &id, const QString &title, const QString &summary)
{
    ResearchItem item;
    item.id = id;
    item.title = title;
    item.oneLineSummary = summary;
    return item;
}

// A small book: two chapters, an outline, a Story Bible entry, a research
// card and one memory record, all about 林舟.
void writeBook(VaultFixture &vault)
{
    // The engram is written as a file, while the setting and the research card go straight into
    // the model's stores. Of these six items the index is expected to hold five; the engram is
    // found by the memory route.
    vault.writeText(u"00_大纲与设定/总纲.md"_s, u"# 总纲\n林舟的来历与旧城。"_s);
    vault.writeText(u"01_正文卷/第1章.md"_s, u"# 第1章 出城\n林舟在雨夜出城。"_s);
    vault.writeText(u"01_正文卷/第2章.md"_s, u"# 第2章 入山\n林舟入山寻药。"_s);
    vault.writeText(u".norvelle/memory/engrams.yaml"_s,
                    u"---\nid: e1\nnorvelle_kind: engram\nstatus: confirmed\nsummary: 林舟左臂受伤\n"_s);
    vault.model().novelSettings().novelSettings.modify(
        [](NovelSettingsStore &store) { store.items.append(character(u"S1"_s, u"林舟"_s, u"出城的少年"_s)); });
    vault.model().research().researchLibrary.modify(
        [](ResearchLibraryStore &store) { store.items.append(card(u"R1"_s, u"旧城志"_s, u"林舟故乡的地方志"_s)); });
}

QString indexFile(const VaultFixture &vault)
{
    return ProjectVaultPaths(vault.root()).semanticIndexFile();
}

QList<ProjectContextSearchSource> sources(const Hits &hits)
{
    QList<ProjectContextSearchSource> list;
    for (const ProjectContextSearchResult &hit : hits)
        list.append(hit.source);
    return list;
}

// Call right after runProjectContextSearch: true once its outcome is published.
bool finished(const IntelligenceTopic &intelligence)
{
    // Works because the running text is set before runProjectContextSearch returns. Before a first
    // search it would give true as well, since the initial status is a different text.
    return !intelligence.projectSearchStatus().startsWith(u"正在后台检索"_s);
}

ProjectContextSearchResult hitOf(ProjectContextSearchSource source, const QString &sourceID,
                                 const QString &title = u"标题"_s)
{
    ProjectContextSearchResult hit;
    hit.source = source;
    hit.sourceID = sourceID;
    hit.title = title;
    return hit;
}

} // namespace

// The search of the sidebar: routes on the pool over a snapshot, the index
// loaded or built once, outcomes published only while they still apply;
// opening a hit where it lives.
class TestWorkbenchContextSearch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theFirstSearchBuildsTheIndexTheNextTouchesNoFile()
    {
        VaultFixture vault;
        writeBook(vault);
        IntelligenceTopic &intelligence = vault.model().intelligence();
        intelligence.projectSearchQuery = u" 林舟\n"_s;
        intelligence.runProjectContextSearch();
        QCOMPARE(intelligence.projectSearchStatus(), kRunning);
        // No index is in memory yet, so the flag is set by the time the call returns. It is
        // checked before the event loop can deliver the outcome.
        QVERIFY(intelligence.isBuildingProjectSearchIndex());
        QTRY_VERIFY(finished(intelligence));
        QVERIFY(!intelligence.isBuildingProjectSearchIndex());
        const int entries = intelligence.projectSemanticIndex().entryCount;
        QCOMPARE(entries, 5);
        QCOMPARE(intelligence.projectSemanticIndexStatus(), u"已后台建立检索索引 · 5 条上下文"_s);
        QVERIFY(QFileInfo::exists(indexFile(vault)));
        const Hits hits = intelligence.projectSearchResults();
        QVERIFY(sources(hits).contains(ProjectContextSearchSource::memory));
        QVERIFY(sources(hits).contains(ProjectContextSearchSource::storyBible));
        QVERIFY(sources(hits).contains(ProjectContextSearchSource::research));
        // The total is that of the published hits and the memory part is fixed at 1. The semantic
        // count is left open, so the text is checked from both ends around it.
        QVERIFY(intelligence.projectSearchStatus().startsWith(u"找到 %1 条上下文 · 记忆召回 1 条 · 语义召回 "_s.arg(hits.size())));
        QVERIFY(intelligence.projectSearchStatus().endsWith(u" 条 · 本地 RAG 重排"_s));

        // From memory now: the file is neither read nor written again.
        QVERIFY(QFile::remove(indexFile(vault)));
        // A marker that loading or building would overwrite; finding it afterwards shows that the
        // index came from memory.
        intelligence.projectSemanticIndexStatus = u"标记"_s;
        intelligence.runProjectContextSearch();
        QVERIFY(!intelligence.isBuildingProjectSearchIndex());
        QTRY_VERIFY(finished(intelligence));
        QVERIFY(!QFileInfo::exists(indexFile(vault)));
        QCOMPARE(intelligence.projectSemanticIndexStatus(), u"标记"_s);
    }

    void aStoredIndexIsLoadedAndABrokenOneRebuilt()
    {
        VaultFixture vault;
        writeBook(vault);
        IntelligenceTopic &intelligence = vault.model().intelligence();
        // Cut off inside an array, so parsing fails and the search has to build the index anew.
        vault.write(u".norvelle/semantic_index.json"_s, "{\"entries\": [");
        intelligence.projectSearchQuery = u"林舟"_s;
        intelligence.runProjectContextSearch();
        QTRY_VERIFY(finished(intelligence));
        QCOMPARE(intelligence.projectSemanticIndexStatus(), u"已后台建立检索索引 · 5 条上下文"_s);
        QCOMPARE(readJsonStore<ProjectSemanticIndex>(indexFile(vault)).value.entryCount, 5);
        // The damaged file was set aside, not lost.
        QCOMPARE(QDir(vault.path(u".norvelle"_s)).entryList({u"semantic_index.json.unreadable-*"_s}).size(), 1);

        // A later start reads the file.
        intelligence.projectSemanticIndex = ProjectSemanticIndex{};
        // The index in memory was just emptied, so the search turns to the file, and the status
        // says loaded instead of built.
        intelligence.runProjectContextSearch();
        QTRY_VERIFY(finished(intelligence));
        QCOMPARE(intelligence.projectSemanticIndexStatus(), u"已加载检索索引 · 5 条上下文"_s);
    }

    // An open on an unchanged vault leaves the stored entries in their
    // file: the first search reads them there, finds its semantic hits and
    // keeps the entries in memory for the next.
    void theFirstSearchReadsTheIndexAnOpenLeftInItsFile()
    {
        VaultFixture vault;
        writeBook(vault);
        QTRY_VERIFY(allFilesSettled(vault.root()));
        IntelligenceTopic &intelligence = vault.model().intelligence();
        // The first refresh leaves a stored index; the second runs after the cached file contents
        // were dropped, on a vault that has not changed. Each passes its own reason text, and
        // waiting for that text at the end of the status tells the two runs apart.
        intelligence.refreshProjectSemanticIndexInBackground(u"打开 Vault"_s);
        QTRY_VERIFY(intelligence.projectSemanticIndexStatus().endsWith(u" · 打开 Vault"_s));
        FileContentCache::forgetVault(vault.root());
        intelligence.refreshProjectSemanticIndexInBackground(u"再次打开"_s);
        QTRY_VERIFY(intelligence.projectSemanticIndexStatus().endsWith(u" · 再次打开"_s));
        // The state the search has to cope with: a stored index is noted but its entries are not
        // in memory, so an empty list here does not mean an empty index.
        QVERIFY(intelligence.storedProjectSemanticIndex);
        QVERIFY(intelligence.projectSemanticIndex().entries.isEmpty());
        const QString indexStatus = intelligence.projectSemanticIndexStatus();

        intelligence.projectSearchQuery = u"林舟"_s;
        intelligence.runProjectContextSearch();
        // Reading the entries back raises the same flag as building, though the index status stays
        // as it was.
        QVERIFY(intelligence.isBuildingProjectSearchIndex());
        QTRY_VERIFY(finished(intelligence));
        QVERIFY(!intelligence.projectSearchStatus().contains(u"语义召回 0 条"_s));
        // The check before it would also pass for the text that nothing was found; this one makes
        // sure the route counts are there at all.
        QVERIFY(intelligence.projectSearchStatus().contains(u" 条 · 语义召回 "_s));
        QCOMPARE(intelligence.projectSemanticIndex().entries.size(), 5);
        QVERIFY(!intelligence.storedProjectSemanticIndex);
        QCOMPARE(intelligence.projectSemanticIndexStatus(), indexStatus);
        FileContentCache::forgetVault(vault.root());
    }

    void outcomesThatNoLongerApplyAreDropped_data()
    {
        // Each row names what happens while the search is held. The edit and vault rows start no
        // further search, so the running text is expected to stay.
        QTest::addColumn<QString>("change");
        QTest::newRow("query edited") << u"edit"_s;
        QTest::newRow("field cleared to blank") << u"blank"_s;
        QTest::newRow("vault switched") << u"vault"_s;
        QTest::newRow("newer search") << u"newer"_s;
    }
    void outcomesThatNoLongerApplyAreDropped()
    {
        QFETCH(QString, change);
        VaultFixture vault;
        writeBook(vault);
        VaultFixture other;
        IntelligenceTopic &intelligence = vault.model().intelligence();
        // The gate has to be set before the search starts, as it holds the pool job. Once
        // entered() is 1 the job is under way, so the change below is certain to come in the
        // middle of it.
        JobLatch latch;
        intelligence.backgroundJobGate = latch.gate();
        intelligence.projectSearchQuery = u"林舟"_s;
        intelligence.runProjectContextSearch();
        QTRY_COMPARE(latch.entered(), 1);
        QString status = kRunning;
        if (change == u"edit") {
            intelligence.projectSearchQuery = u"林舟 旧城"_s;
        } else if (change == u"blank") {
            intelligence.projectSearchQuery = u"  \n"_s;
            intelligence.runProjectContextSearch();
            status = u"请输入检索词"_s;
        } else if (change == u"vault") {
            vault.vault().projectRoot = other.root();
        } else {
            // The second search finishes while the first is still held, so there are current
            // results that the late outcome could overwrite.
            intelligence.projectSearchQuery = u"旧城"_s;
            intelligence.runProjectContextSearch();
            QTRY_VERIFY(finished(intelligence));
            status = intelligence.projectSearchStatus();
        }
        const Hits before = intelligence.projectSearchResults();
        const ProjectSemanticIndex index = intelligence.projectSemanticIndex();
        latch.release();
        // The held job builds and writes its index, then queues its
        // hand-back: once the pool is idle, the hand-back runs here.
        QTRY_VERIFY(QFileInfo::exists(indexFile(vault)));
        // In the newer row the second search can already have written the file, so this wait is
        // what makes sure that the held job has ended.
        QVERIFY(waitForPoolTasks(20000));
        // Delivers the queued hand-back. Without it the comparisons below would pass simply
        // because nothing had arrived.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(intelligence.projectSearchStatus(), status);
        QCOMPARE(intelligence.projectSearchResults(), before);
        QCOMPARE(intelligence.projectSemanticIndex(), index);
    }

    void aBlankFieldClearsAtOnce()
    {
        VaultFixture vault;
        IntelligenceTopic &intelligence = vault.model().intelligence();
        intelligence.projectSearchResults = {hitOf(ProjectContextSearchSource::file, u"a.md"_s)};
        intelligence.projectSearchQuery = u" \n\t"_s;
        // The generation goes up although a blank query needs no job, so a search still under way
        // is left with an outdated number. The checks follow without waiting, since the call
        // settles everything itself.
        const int generation = intelligence.projectContextSearchGeneration;
        intelligence.runProjectContextSearch();
        QCOMPARE(intelligence.projectSearchStatus(), u"请输入检索词"_s);
        QVERIFY(intelligence.projectSearchResults().isEmpty());
        QCOMPARE(intelligence.projectContextSearchGeneration, generation + 1);
    }

    // Memory and semantic hits are counted before the fusion: three fused
    // hits (two files, one memory record), no semantic hit from an index
    // that holds nothing about the query.
    void theSummaryCountsEachRoute()
    {
        VaultFixture vault;
        vault.writeText(u"第1章.md"_s, u"# 第1章\n林舟出城。"_s);
        vault.writeText(u"第2章.md"_s, u"# 第2章\n林舟入山。"_s);
        vault.writeText(u".norvelle/memory/engrams.yaml"_s,
                        u"---\nid: e1\nnorvelle_kind: engram\nstatus: draft\nsummary: 林舟左臂受伤\n"_s);
        // An index placed in memory keeps the search from building one over the two chapters. Its
        // single vector has the term 别处 and not 林舟, so the semantic route finds nothing while the
        // file and memory routes still do.
        ProjectSemanticIndex unrelated;
        ProjectSemanticIndexEntry entry;
        entry.id = u"X"_s;
        entry.sourceID = u"别处.md"_s;
        entry.title = u"别处"_s;
        entry.vector = SparseTermVector::fromTerms({{u"别处"_s, 1.0}});
        unrelated.entries = {entry};
        unrelated.entryCount = 1;
        IntelligenceTopic &intelligence = vault.model().intelligence();
        intelligence.projectSemanticIndex = unrelated;
        intelligence.projectSearchQuery = u"林舟"_s;
        intelligence.runProjectContextSearch();
        QTRY_VERIFY(finished(intelligence));
        QCOMPARE(intelligence.projectSearchStatus(), u"找到 3 条上下文 · 记忆召回 1 条 · 语义召回 0 条 · 本地 RAG 重排"_s);

        // The three hits of the first query are still published, and a search without matches has
        // to clear them.
        intelligence.projectSearchQuery = u"zzqq"_s;
        intelligence.runProjectContextSearch();
        QTRY_VERIFY(finished(intelligence));
        QCOMPARE(intelligence.projectSearchStatus(), u"没有找到相关上下文"_s);
        QVERIFY(intelligence.projectSearchResults().isEmpty());
    }

    void theWhitelistDropsOtherFilesKeepsTheRest()
    {
        VaultFixture vault;
        writeBook(vault);
        NORVELLEProjectMetadata metadata = vault.vault().projectMetadata();
        metadata.storySystemSourceMode = StorySystemSourceMode::hardCanonWhitelist;
        // The leading ./ must not prevent a match with the hit's plain relative path. Chapter 1
        // and the outline mention 林舟 too, so they could turn up if the whitelist were not applied.
        metadata.hardCanonRelativePaths = QStringList{u"./01_正文卷/第2章.md"_s};
        vault.vault().projectMetadata = metadata;
        IntelligenceTopic &intelligence = vault.model().intelligence();
        intelligence.projectSearchQuery = u"林舟"_s;
        intelligence.runProjectContextSearch();
        QTRY_VERIFY(finished(intelligence));
        QStringList files;
        for (const ProjectContextSearchResult &hit : intelligence.projectSearchResults()) {
            if (hit.source == ProjectContextSearchSource::file)
                files.append(hit.sourceID);
        }
        QCOMPARE(files, QStringList{u"01_正文卷/第2章.md"_s});
        const QList<ProjectContextSearchSource> kept = sources(intelligence.projectSearchResults());
        QVERIFY(kept.contains(ProjectContextSearchSource::storyBible));
        QVERIFY(kept.contains(ProjectContextSearchSource::research));
        QVERIFY(kept.contains(ProjectContextSearchSource::memory));
        // Story Bible and research entries stay in the index; other files do not.
        QCOMPARE(intelligence.projectSemanticIndex().entryCount, 1);
        // One entry, against five for the same book without a whitelist. It is checked on disk as
        // well as in memory, because the narrowed index is also what gets stored.
        QCOMPARE(readJsonStore<ProjectSemanticIndex>(indexFile(vault)).value.entryCount, 1);
    }

    void theHardCanonFilter_data()
    {
        QTest::addColumn<ProjectContextSearchResult>("hit");
        QTest::addColumn<bool>("kept");
        using S = ProjectContextSearchSource;
        QTest::newRow("declared file") << hitOf(S::file, u"正文/第2章.md"_s) << true;
        QTest::newRow("other file") << hitOf(S::file, u"正文/第1章.md"_s) << false;
        // Not among the declared paths passed to the filter, yet kept as a rule file.
        QTest::newRow("rule file") << hitOf(S::file, u"skills/规则.md"_s) << true;
        QTest::newRow("Story Bible") << hitOf(S::storyBible, u"S1"_s) << true;
        QTest::newRow("research") << hitOf(S::research, u"R1"_s) << true;
        QTest::newRow("memory") << hitOf(S::memory, u"memory/engrams.yaml#e1"_s) << true;
        QTest::newRow("hierarchical memory") << hitOf(S::hierarchicalMemory, u"node"_s) << true;
        // Storygraph hits are told apart by the prefix of their ID: a chapter card follows the
        // chapter path after the prefix, the chapter collection is dropped, and the node is kept.
        QTest::newRow("card of a declared chapter") << hitOf(S::storygraph, u"chapter-card/正文/第2章.md"_s) << true;
        QTest::newRow("card of another chapter") << hitOf(S::storygraph, u"chapter-card/正文/第1章.md"_s) << false;
        QTest::newRow("chapter collection") << hitOf(S::storygraph, u"chapter-collection/卷一"_s) << false;
        QTest::newRow("other Storygraph hit") << hitOf(S::storygraph, u"node/林舟"_s) << true;
    }
    void theHardCanonFilter()
    {
        QFETCH(ProjectContextSearchResult, hit);
        QFETCH(bool, kept);
        const Hits filtered =
            WorkbenchContextSearch::filterContextSearchResultsToHardCanon({hit}, {u"正文/第2章.md"_s});
        QCOMPARE(filtered.size(), kept ? 1 : 0);
    }

    void aReadOnlyVaultSearchesWithTheNewIndex()
    {
        ScratchFileSystem scratch(1024 * 1024);
        if (!scratch.isMounted())
            QSKIP("needs a scratch file system (root)");
        VaultFixture vault;
        vault.vault().projectRoot = scratch.path();
        // The chapter and the .norvelle folder have to be in place before the remount, after which
        // nothing can be written.
        writeTestFile(scratch.path() + u"/第1章.md"_s, "# 第1章\n林舟出城。");
        QDir().mkpath(scratch.path() + u"/.norvelle"_s);
        QVERIFY(scratch.remountReadOnly());
        IntelligenceTopic &intelligence = vault.model().intelligence();
        intelligence.projectSearchQuery = u"林舟"_s;
        intelligence.runProjectContextSearch();
        QTRY_VERIFY(finished(intelligence));
        // Only the start is compared, because the rest gives the reason for the failed write. The
        // failure does not cost the search its index: the one entry stays in memory and yields the
        // semantic hit.
        QVERIFY(intelligence.projectSemanticIndexStatus().startsWith(u"检索索引可用，但写入失败："_s));
        QCOMPARE(intelligence.projectSemanticIndex().entryCount, 1);
        QVERIFY(intelligence.projectSearchStatus().contains(u"语义召回 1 条"_s));
    }

    void noVaultGivesNoHits()
    {
        VaultFixture vault;
        // The root names a folder that does not exist. The search must end without hits and must
        // not create the folder, for instance by storing an index there.
        vault.vault().projectRoot = vault.path(u"不存在"_s);
        IntelligenceTopic &intelligence = vault.model().intelligence();
        intelligence.projectSearchQuery = u"林舟"_s;
        intelligence.runProjectContextSearch();
        QTRY_COMPARE(intelligence.projectSearchStatus(), u"没有找到相关上下文"_s);
        QVERIFY(!QFileInfo::exists(vault.path(u"不存在"_s)));
    }

    // ------------------------------------------------------------ opening hits

    void openingAHit_data()
    {
        QTest::addColumn<ProjectContextSearchResult>("hit");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("opened");
        using S = ProjectContextSearchSource;
        // Success leaves the search status at its initial text; the message goes to the shell's
        // status text, which the test checks separately.
        QTest::newRow("file") << hitOf(S::file, u"01_正文卷/第1章.md"_s) << u"未检索"_s << u"01_正文卷/第1章.md"_s;
        QTest::newRow("file deleted") << hitOf(S::file, u"01_正文卷/第9章.md"_s)
                                      << u"文件不存在：01_正文卷/第9章.md"_s << QString();
        QTest::newRow("file above the vault") << hitOf(S::file, u"../外面.md"_s) << u"文件不存在：../外面.md"_s
                                              << QString();
        // The test replaces @OUTSIDE@ with the path of a file in a temporary directory, which is
        // not known until it runs.
        QTest::newRow("absolute path") << hitOf(S::file, u"@OUTSIDE@"_s) << u"文件不存在：@OUTSIDE@"_s << QString();
        // The link lies inside the vault but leads to a file outside it. It is reported as not
        // existing, so the target counts and not just the link's own path.
        QTest::newRow("link out of the vault") << hitOf(S::file, u"链接.md"_s) << u"文件不存在：链接.md"_s << QString();
        QTest::newRow("folder") << hitOf(S::file, u"01_正文卷"_s) << u"文件不存在：01_正文卷"_s << QString();
        // The status names 林舟 from the stored setting, as the hit's own title is the default 标题.
        // The research row works the same way.
        QTest::newRow("Story Bible") << hitOf(S::storyBible, u"S1"_s) << u"已定位设定：林舟"_s << QString();
        QTest::newRow("Story Bible missing") << hitOf(S::storyBible, u"S9"_s) << u"设定条目不存在"_s << QString();
        QTest::newRow("research") << hitOf(S::research, u"R1"_s) << u"已定位资料：旧城志"_s << QString();
        QTest::newRow("research missing") << hitOf(S::research, u"R9"_s) << u"资料卡不存在"_s << QString();
        // The part before # is a path under .norvelle and the part after it the record; the editor
        // opens the file.
        QTest::newRow("memory") << hitOf(S::memory, u"memory/engrams.yaml#e1"_s) << u"已打开记忆库：engrams.yaml"_s
                                << u".norvelle/memory/engrams.yaml"_s;
        QTest::newRow("memory missing") << hitOf(S::memory, u"memory/nothing.yaml#e1"_s)
                                        << u"记忆条目不存在：memory/nothing.yaml#e1"_s << QString();
        QTest::newRow("hierarchical memory")
            << hitOf(S::hierarchicalMemory, u"node"_s, u"第一卷"_s)
            << u"层级记忆是结构召回摘要：第一卷。可继续问 AI，或加入资料库作为只读参考。"_s << QString();
        QTest::newRow("Storygraph") << hitOf(S::storygraph, u"node/林舟"_s, u"林舟"_s)
                                    << u"已打开 Storygraph：林舟。图谱是只读投影，可继续问 AI 或生成 Delta。"_s
                                    << QString();
    }
    void openingAHit()
    {
        QFETCH(ProjectContextSearchResult, hit);
        QFETCH(QString, status);
        QFETCH(QString, opened);
        VaultFixture vault;
        writeBook(vault);
        QTemporaryDir outside;
        writeTestFile(outside.filePath(u"秘密.md"_s), "外面的文字");
        // Verified because without the link its row would pass for the wrong reason, as a file
        // that really does not exist.
        QVERIFY(QFile::link(outside.filePath(u"秘密.md"_s), vault.path(u"链接.md"_s)));
        hit.sourceID.replace(u"@OUTSIDE@"_s, outside.filePath(u"秘密.md"_s));
        status.replace(u"@OUTSIDE@"_s, outside.filePath(u"秘密.md"_s));
        IntelligenceTopic &intelligence = vault.model().intelligence();
        intelligence.openProjectSearchResult(hit);
        QCOMPARE(intelligence.projectSearchStatus(), status);
        const QString selected = vault.editor().selectedURL();
        QCOMPARE(selected.isEmpty() ? QString() : vault.vault().vaultRelativePath(selected), opened);
        if (hit.source == ProjectContextSearchSource::file && !opened.isEmpty())
            QCOMPARE(vault.model().shell().statusText(), u"已打开检索结果"_s);
        // The branch goes by the status text, so the row for a setting that does not exist skips
        // the checks on panel and selection.
        if (status == u"已定位设定：林舟"_s) {
            QCOMPARE(vault.model().shell().rightPanelMode(), RightPanelMode::novelSettings);
            QCOMPARE(vault.model().novelSettings().selectedNovelSettingID(), std::optional<QString>(u"S1"_s));
        }
        if (status == u"已定位资料：旧城志"_s) {
            QCOMPARE(vault.model().shell().rightPanelMode(), RightPanelMode::research);
            QCOMPARE(vault.model().research().selectedResearchID(), std::optional<QString>(u"R1"_s));
            QCOMPARE(vault.model().shell().statusText(), u"已打开资料面板"_s);
        }
        if (hit.source == ProjectContextSearchSource::storygraph)
            QCOMPARE(vault.model().shell().primaryWorkspaceMode(), PrimaryWorkspaceMode::storygraph);
    }
};

// The QTRY waits and queued hand-backs need Qt's event handling, which the QCoreApplication made
// here supplies without a display.
QTEST_GUILESS_MAIN(TestWorkbenchContextSearch)
#include "tst_workbench_context_search.moc"
