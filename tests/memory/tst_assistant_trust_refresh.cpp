#include <atomic>

#include <QMutex>
#include <QSemaphore>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include "ai/chat/ChatTopic.h"
#include "ai/context/ContextPack.h"
#include "app/TaskStarter.h"
#include "chapters/ChaptersTopic.h"
#include "memory/AssistantTrustRefresh.h"
#include "overview/BookStatusTopic.h"
#include "support/VaultFixture.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// Counts the publications of the summary.
struct Publications {
    int count = 0;
    QMetaObject::Connection connection;
    explicit Publications(BookStatusTopic &topic)
    {
        connection = QObject::connect(&topic, &Topic::changed, &topic, [this, &topic](const PublishedBase *property) {
            if (property == &topic.cachedAITrustSummaryPresentation)
                ++count;
        });
    }
    ~Publications() { QObject::disconnect(connection); }
};

ChapterIndexEntry indexEntry(qint64 number)
{
    ChapterIndexEntry entry;
    entry.number = number;
    entry.title = u"雨夜"_s;
    entry.relativePath = u"第"_s + QString::number(number) + u"章_雨夜.md"_s;
    return entry;
}

// Recall that holds the pool until the test lets it go, so a test can act
// while a refresh is being computed.
struct HeldRecall {
    std::atomic<int> entered{0};
    QSemaphore release;
    // Whatever is still held goes on before the services go away.
    ~HeldRecall()
    {
        release.release(1000);
        QVERIFY(waitForPoolTasks(20000));
    }
    AIContextRecallServices services()
    {
        AIContextRecallServices held;
        held.recallProjectMemory = [this](const QString &, const QString &,
                                          int) -> Result<QList<ProjectContextSearchResult>> {
            ++entered;
            release.acquire();
            return QList<ProjectContextSearchResult>{};
        };
        return held;
    }
};

// Recall that notes the query of every computation and finds nothing.
struct RecordedRecall {
    mutable QMutex mutex;
    QStringList queries;
    AIContextRecallServices services()
    {
        AIContextRecallServices recorded;
        recorded.recallProjectMemory = [this](const QString &, const QString &query,
                                              int) -> Result<QList<ProjectContextSearchResult>> {
            QMutexLocker lock(&mutex);
            queries.append(query);
            return QList<ProjectContextSearchResult>{};
        };
        return recorded;
    }
    QStringList seen() const
    {
        QMutexLocker lock(&mutex);
        return queries;
    }
};

} // namespace

// The refresh of the two trust presentations: a signature, a generation and
// a 120 ms pause, the computation off the main thread.
class TestAssistantTrustRefresh : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void burstPublishesOnce()
    {
        VaultFixture vault;
        BookStatusTopic &status = vault.model().bookStatus();
        RecordedRecall recall;
        vault.model().chat().contextPackSources().recall = recall.services();
        Publications published(status);
        refreshAssistantTrustPresentations(vault.model(), false);
        vault.chapters().chapterIndex = {indexEntry(1)};
        refreshAssistantTrustPresentations(vault.model(), false);
        QCOMPARE(status.assistantTrustPresentationRefreshGeneration, 2);
        QTRY_COMPARE(published.count, 1);
        // The first request's turn came and went before the second one's.
        const MemoryTrustInspectorPresentation &memory = status.cachedMemoryTrustInspectorPresentation();
        QVERIFY(memory.headline.startsWith(u"Memory："));
        QVERIFY(memory.headline != MemoryTrustInspectorPresentation{}.headline);
        QVERIFY(memory.detail.contains(u"\n成长审计：候选 0 · 已确认 0 · 可注入 0 · 冲突 0"_s));
        QVERIFY(status.cachedAITrustSummaryPresentation().headline.startsWith(u"AI 当前依据："));
        QVERIFY(status.cachedAITrustSummaryPresentation().headline != AITrustSummaryPresentation{}.headline);

        // A later refresh for another chapter is the mark: both pauses of the
        // burst ended before its own began (pauses of one length end in the
        // order they began), so once its computation has run, whatever the
        // burst set off has reached the pool. A refresh goes there twice (the
        // outline plans, then the presentations), each time handing back to
        // the main thread: two rounds of an idle pool and the posted events
        // bring every such step home.
        CurrentChapterContext later;
        later.chapterLabel = u"第9章《终局》"_s;
        later.relativePath = u"第9章_终局.md"_s;
        vault.chapters().currentChapterContext = later;
        refreshAssistantTrustPresentations(vault.model(), false);
        QTRY_VERIFY(recall.seen().join(u'\n').contains(later.relativePath));
        for (int round = 0; round < 2; ++round) {
            QVERIFY(waitForPoolTasks(20000));
            QCoreApplication::sendPostedEvents();
        }
        QCOMPARE(recall.seen().size(), 2);
        QCOMPARE(published.count, 2);
    }

    // Memory files, the composer text and the scope are not in the signature:
    // a change of them alone leaves the presentations as they are.
    void unchangedSignatureComputesNothing()
    {
        VaultFixture vault;
        BookStatusTopic &status = vault.model().bookStatus();
        Publications published(status);
        refreshAssistantTrustPresentations(vault.model(), false);
        QTRY_COMPARE(published.count, 1);
        const int generation = status.assistantTrustPresentationRefreshGeneration;
        vault.writeText(u".norvelle/memory/engrams.yaml"_s,
                        u"---\nid: e1\nnorvelle_kind: engram\nstatus: confirmed\nsummary: 林舟留下\n"_s);
        vault.model().chat().aiChatInput = u"记住这个伏笔"_s;
        vault.model().chat().aiChatScope = AIChatScope::projectSettings;
        refreshAssistantTrustPresentations(vault.model(), false);
        QCOMPARE(status.assistantTrustPresentationRefreshGeneration, generation);
        // Stale by design until another input changes.
        QVERIFY(status.cachedMemoryTrustInspectorPresentation().boundary.startsWith(u"Memory 未建立长期召回"));
        vault.chapters().chapterIndex = {indexEntry(1)};
        refreshAssistantTrustPresentations(vault.model(), false);
        QCOMPARE(status.assistantTrustPresentationRefreshGeneration, generation + 1);
        QTRY_COMPARE(published.count, 2);
        QVERIFY(status.cachedMemoryTrustInspectorPresentation().boundary.startsWith(u"Memory 只读召回"));
    }

    // A result computed for one vault is dropped once another vault is open,
    // though its generation is still the newest.
    void aLateResultAfterAVaultSwitchIsDropped()
    {
        VaultFixture vault;
        VaultFixture other;
        BookStatusTopic &status = vault.model().bookStatus();
        HeldRecall recall;
        vault.model().chat().contextPackSources().recall = recall.services();
        Publications published(status);
        refreshAssistantTrustPresentations(vault.model(), false);
        QTRY_COMPARE(recall.entered.load(), 1);
        const int generation = status.assistantTrustPresentationRefreshGeneration;
        vault.model().vault().projectRoot = other.root();
        recall.release.release();
        QVERIFY(waitForPoolTasks(20000));
        QCoreApplication::sendPostedEvents();
        QCOMPARE(status.assistantTrustPresentationRefreshGeneration, generation);
        QCOMPARE(published.count, 0);
        QCOMPARE(status.cachedAITrustSummaryPresentation().headline, AITrustSummaryPresentation{}.headline);
    }

    // After a tree refresh the chapter plans of the main outline are read
    // again (finding the outline may walk the vault): the refresh reads them
    // on the pool, and the summary's chapter line still carries the
    // outline's title.
    void theOutlineIsReadOffTheMainThreadAfterATreeRefresh()
    {
        VaultFixture vault;
        vault.writeText(u"00_大纲与设定/Synopsis.md"_s,
                        u"# 长夜主纲\n\n| 章号 | 暂定标题 | 本章功能 | 卷 | 目标字数 |\n|---|---|---|---|---|\n"
                        u"| 3 | 雨夜 | 主角遇险 | 第一卷 | 1万 |\n"_s);
        vault.writeText(u"第3章_雨夜.md"_s, u"林舟走进雨里。\n"_s);
        vault.vault().refreshFileTree();
        CurrentChapterContext chapter;
        chapter.chapterNumber = 3;
        chapter.chapterTitle = u"雨夜"_s;
        chapter.chapterLabel = u"第3章《雨夜》"_s;
        chapter.relativePath = u"第3章_雨夜.md"_s;
        chapter.currentURL = vault.path(u"第3章_雨夜.md"_s);
        vault.chapters().currentChapterContext = chapter;
        QVERIFY(!vault.chapters().chapterSpecOutlinePlans);
        BookStatusTopic &status = vault.model().bookStatus();
        Publications published(status);
        refreshAssistantTrustPresentations(vault.model(), false);
        QTRY_COMPARE(published.count, 1);
        QVERIFY(vault.chapters().chapterSpecOutlinePlans);
        QVERIFY2(status.cachedAITrustSummaryPresentation().detail.contains(u"章节：目标章：第3章《雨夜》"_s),
                 qPrintable(status.cachedAITrustSummaryPresentation().detail));
    }

    // While the pool computes, the main thread keeps beating: a 16 ms
    // heartbeat goes on for ten beats while the computation is held, and the
    // result still publishes afterwards. How long a beat may be late is the
    // memory bridge bench's figure; a shared test machine gives no bound.
    void theHeartbeatKeepsItsPaceDuringARefresh()
    {
        VaultFixture vault;
        QList<ChapterIndexEntry> index;
        for (int i = 0; i < 40; ++i)
            index.append(indexEntry(i + 1));
        vault.chapters().chapterIndex = index;
        BookStatusTopic &status = vault.model().bookStatus();
        HeldRecall recall;
        vault.model().chat().contextPackSources().recall = recall.services();
        Publications published(status);
        // A first refresh loads what a process loads once (collation, the
        // stores' first reads); the refresh measured is the next one.
        recall.release.release();
        refreshAssistantTrustPresentations(vault.model(), false);
        QTRY_COMPARE(published.count, 1);
        index.removeLast();
        vault.chapters().chapterIndex = index;

        int beats = 0;
        QTimer heartbeat;
        heartbeat.setTimerType(Qt::PreciseTimer);
        heartbeat.setInterval(16);
        connect(&heartbeat, &QTimer::timeout, this, [&] { ++beats; });
        heartbeat.start();
        refreshAssistantTrustPresentations(vault.model(), false);
        // The pool holds the computation for ten beats of the main thread.
        QTRY_COMPARE(recall.entered.load(), 2);
        const int before = beats;
        QTRY_VERIFY(beats >= before + 10);
        recall.release.release();
        QTRY_COMPARE(published.count, 2);
        heartbeat.stop();
    }
};

QTEST_GUILESS_MAIN(TestAssistantTrustRefresh)
#include "tst_assistant_trust_refresh.moc"
