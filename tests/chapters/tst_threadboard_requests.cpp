#include <QTest>

#include "ai/chat/ChatTopic.h"
#include "app/ShellTopic.h"
#include "chapters/BinderOrder.h"
#include "chapters/ChaptersTopic.h"
#include "chapters/ThreadboardRequests.h"
#include "support/ScriptedUserPrompt.h"
#include "support/VaultFixture.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

class TestThreadboardRequests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rewriteQuestion_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("goesOn");
        QTest::addColumn<QString>("line");
        QTest::newRow("calibrate, 重建") << int(BinderOrderRewriteKind::calibrateByChapterNumber) << u"重建"_s << true
                                         << u"(unchanged)"_s;
        QTest::newRow("calibrate, 取消") << int(BinderOrderRewriteKind::calibrateByChapterNumber) << u"取消"_s << false
                                         << u"已取消按章号校准"_s;
        QTest::newRow("lock, 锁定") << int(BinderOrderRewriteKind::lockToThreadboard) << u"锁定"_s << true
                                    << u"(unchanged)"_s;
        QTest::newRow("lock, 取消") << int(BinderOrderRewriteKind::lockToThreadboard) << u"取消"_s << false
                                    << u"已取消锁定顺序"_s;
    }

    void rewriteQuestion()
    {
        QFETCH(int, kind);
        QFETCH(QString, answer);
        QFETCH(bool, goesOn);
        QFETCH(QString, line);
        VaultFixture vault;
        vault.model().shell().statusText = u"(unchanged)"_s;
        vault.prompt().answerAlert(answer);
        QCOMPARE(confirmBinderOrderRewrite(vault.model(), BinderOrderRewriteKind(kind), 42), goesOn);
        QCOMPARE(vault.model().shell().statusText(), line);
        QVERIFY(vault.prompt().allAnswersUsed());
    }

    // The question names as many chapters as the rewrite then writes: a
    // candidate draft beside its chapter is no chapter of its own.
    void theQuestionCountsWhatTheRewriteWrites_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("candidate");
        QTest::newRow("lock") << int(BinderOrderRewriteKind::lockToThreadboard) << false;
        QTest::newRow("lock, a candidate beside chapter 1") << int(BinderOrderRewriteKind::lockToThreadboard) << true;
        QTest::newRow("calibrate, a candidate beside chapter 1")
            << int(BinderOrderRewriteKind::calibrateByChapterNumber) << true;
    }

    void theQuestionCountsWhatTheRewriteWrites()
    {
        QFETCH(int, kind);
        QFETCH(bool, candidate);
        VaultFixture vault;
        for (int n = 1; n <= 4; ++n)
            vault.writeText(u"01_正文卷/第%1章_篇%1.md"_s.arg(n), u"# 第%1章\n正文%1。"_s.arg(n));
        if (candidate)
            vault.writeText(u"01_正文卷/第1章_候选.md"_s, u"雨停了，他走出城门。"_s);
        vault.vault().refreshFileTree();
        ChaptersTopic &chapters = vault.chapters();
        chapters.rebuildChapterIndex(vault.vault().tree());
        const QList<ContainerCard> cards = chapters.containerCards(vault.path(u"01_正文卷"_s));
        vault.prompt().answerAlert(kind == int(BinderOrderRewriteKind::lockToThreadboard) ? u"锁定"_s : u"重建"_s);
        rewriteBinderOrderAfterAsking(vault.model(), BinderOrderRewriteKind(kind), std::nullopt, cards);
        QCOMPARE(vault.prompt().asked().size(), 1);
        QVERIFY2(vault.prompt().asked().constFirst().message.contains(u" 4 章"_s),
                 qPrintable(vault.prompt().asked().constFirst().message));
        QTRY_VERIFY(!chapters.binderOrderWriteRunning());
        const auto stored = loadBinderOrderStore(vault.root());
        QVERIFY(stored);
        QCOMPARE(stored->entries.size(), 4);
    }

    void composerQuestion_data()
    {
        QTest::addColumn<QString>("held");
        QTest::addColumn<QString>("answer"); // empty: no question
        QTest::addColumn<QString>("composer");
        QTest::newRow("blank composer") << u"  "_s << u""_s << u"找出缺细纲章节"_s;
        QTest::newRow("the same request again") << u"找出缺细纲章节"_s << u""_s << u"找出缺细纲章节"_s;
        QTest::newRow("unsent text, 替换") << u"写到一半的话"_s << u"替换"_s << u"找出缺细纲章节"_s;
        QTest::newRow("unsent text, 取消") << u"写到一半的话"_s << u"取消"_s << u"写到一半的话"_s;
    }

    void composerQuestion()
    {
        QFETCH(QString, held);
        QFETCH(QString, answer);
        QFETCH(QString, composer);
        VaultFixture vault;
        vault.model().chat().aiChatInput = held;
        if (!answer.isEmpty())
            vault.prompt().answerAlert(answer);
        const bool placed = prefillThreadboardRequest(vault.model(), u"找出缺细纲章节"_s, u"Threadboard 状态"_s);
        QCOMPARE(placed, composer == u"找出缺细纲章节"_s);
        QCOMPARE(vault.model().chat().aiChatInput(), composer);
        QVERIFY(vault.prompt().allAnswersUsed());
        QCOMPARE(vault.prompt().unexpectedQuestions(), 0);
    }
};

QTEST_MAIN(TestThreadboardRequests)
#include "tst_threadboard_requests.moc"
