#include <QTest>

#include "ai/chat/ChatTopic.h"
#include "chapters/ChaptersTopic.h"
#include "overview/AssistantTrustRefresh.h"
#include "overview/BookStatusTopic.h"
#include "support/VaultFixture.h"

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
        QCOMPARE(published.count, 1);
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
};

QTEST_GUILESS_MAIN(TestAssistantTrustRefresh)
#include "tst_assistant_trust_refresh.moc"
