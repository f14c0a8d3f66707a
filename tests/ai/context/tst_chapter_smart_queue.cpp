#include <QTest>

#include "ai/chat/ChatServices.h"
#include "ai/context/AIContextBackgroundBuilder.h"
#include "chapters/BoardRecords.h"
#include "chapters/ChaptersTopic.h"
#include "support/GoldenText.h"
#include "support/TestApp.h"

using namespace Qt::StringLiterals;
namespace Builder = AIContextBackgroundBuilder;

namespace {

ChapterCollectionRecord queue(const QString &title, const QString &kind, qint64 priority, int members = 1)
{
    ChapterCollectionRecord c;
    c.id = title;
    c.title = title;
    c.summary = title + u"的说明"_s;
    c.kind = kind;
    c.priority = priority;
    for (int i = 1; i <= members; ++i)
        c.members.append({u"01_正文卷/第%1章.md"_s.arg(i), u"章%1"_s.arg(i), i, u"待写"_s, 100 * i, u"缺正文"_s});
    return c;
}

QString chosenLine(const QString &answer)
{
    const qsizetype at = answer.indexOf(u"命中队列："_s);
    return answer.mid(at, answer.indexOf(u'\n', at) - at);
}

QString section(const QString &answer, const QString &heading)
{
    const qsizetype at = answer.indexOf(heading + u'\n');
    if (at < 0)
        return {};
    const qsizetype start = at + heading.size() + 1;
    return answer.mid(start, answer.indexOf(u"\n\n"_s, start) - start);
}

} // namespace

Q_DECLARE_METATYPE(ChapterCollectionRecord)

class TestChapterSmartQueue : public QObject
{
    Q_OBJECT

private slots:
    void queueQuestion_data()
    {
        QTest::addColumn<QString>("question");
        QTest::addColumn<bool>("matches");
        QTest::newRow("写哪一章") << u"现在该写哪一章？"_s << true;
        QTest::newRow("latin in capitals") << u"Smart Queue 里有什么"_s << true;
        QTest::newRow("待复核") << u"有哪些待复核的章节"_s << true;
        QTest::newRow("none of the phrases") << u"这段对白自然吗"_s << false;
        QTest::newRow("blank") << u" \n\u3000"_s << false;
    }

    void queueQuestion()
    {
        QFETCH(QString, question);
        QFETCH(bool, matches);
        QCOMPARE(Builder::isChapterQueueQuestion(question), matches);
    }

    void relevanceDecidesTheQueue_data()
    {
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<int>("smartScore");
        QTest::addColumn<int>("reviewScore");
        QTest::newRow("next step: 90 + 40 beats 100") << u"下一步写什么"_s << u"写作队列"_s << 130 << 100;
        QTest::newRow("review: 100 + 30 beats 90") << u"有哪些待复核的"_s << u"复核队列"_s << 90 << 130;
    }

    void relevanceDecidesTheQueue()
    {
        QFETCH(QString, question);
        QFETCH(QString, chosen);
        QFETCH(int, smartScore);
        QFETCH(int, reviewScore);
        const ChapterCollectionRecord smart = queue(u"写作队列"_s, u"smart_queue"_s, 10);
        const ChapterCollectionRecord review = queue(u"复核队列"_s, u"needs_review"_s, 0);
        QCOMPARE(Builder::chapterQueueRelevance(smart, question), smartScore);
        QCOMPARE(Builder::chapterQueueRelevance(review, question), reviewScore);
        for (const auto &order : {QList{smart, review}, QList{review, smart}}) {
            const QString answer = Builder::chapterSmartQueueAnswer(question, order, {}, 6);
            QCOMPARE(chosenLine(answer), u"命中队列："_s + chosen + u"（1 章）"_s);
        }
    }

    void relevanceBonuses_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("question");
        QTest::addColumn<int>("score");
        QTest::newRow("next-writing id") << u"other"_s << u"next-writing-1"_s << u"接下来呢"_s << 140;
        QTest::newRow("Next-Writing is another id") << u"other"_s << u"Next-Writing"_s << u"接下来呢"_s << 100;
        QTest::newRow("outline plan on next step") << u"outline_plan"_s << u"q"_s << u"先写哪里"_s << 126;
        QTest::newRow("missing outline") << u"missing_outline"_s << u"q"_s << u"哪里缺细纲"_s << 142;
        QTest::newRow("missing handoff by memory") << u"missing_handoff"_s << u"q"_s << u"Memory 没跟上"_s << 142;
        QTest::newRow("foreshadowing") << u"foreshadowing"_s << u"q"_s << u"钩子在哪"_s << 142;
        QTest::newRow("short draft") << u"short_draft"_s << u"q"_s << u"哪章太短"_s << 142;
        QTest::newRow("whole query in the title") << u"other"_s << u"q"_s << u"队列"_s << 118;
    }

    void relevanceBonuses()
    {
        QFETCH(QString, kind);
        QFETCH(QString, id);
        QFETCH(QString, question);
        QFETCH(int, score);
        ChapterCollectionRecord c = queue(u"队列"_s, kind, 0);
        c.id = id;
        c.summary.clear();
        QCOMPARE(Builder::chapterQueueRelevance(c, question.toLower()), score);
    }

    void equalQueuesByTitleInNaturalOrder()
    {
        const QList collections{queue(u"第10卷队列"_s, u"other"_s, 5), queue(u"第2卷队列"_s, u"other"_s, 5)};
        const QString answer = Builder::chapterSmartQueueAnswer(u"接下来"_s, collections, {}, 6);
        QCOMPARE(chosenLine(answer), u"命中队列：第2卷队列（1 章）"_s);
    }

    void fourRelatedQueuesAndSixTargets()
    {
        QList<ChapterCollectionRecord> collections;
        for (int i = 0; i < 5; ++i)
            collections.append(queue(u"队列%1"_s.arg(i), u"other"_s, i, 9));
        const QString answer = Builder::chapterSmartQueueAnswer(u"接下来"_s, collections, {}, 6);
        QCOMPARE(section(answer, u"#### 相关队列"_s),
                 u"- 队列0：队列0的说明（9 章）\n- 队列1：队列1的说明（9 章）\n- 队列2：队列2的说明（9 章）\n"
                 "- 队列3：队列3的说明（9 章）"_s);
        const QStringList targets = section(answer, u"#### 推荐目标章"_s).split(u'\n');
        QCOMPARE(targets.size(), 6);
        QCOMPARE(targets.first(),
                 u"- 目标：第1章《章1》｜路径：01_正文卷/第1章.md｜状态：待写 · 100 字｜原因：缺正文"_s);
        QVERIFY(targets.last().startsWith(u"- 目标：第6章《章6》｜"_s));
    }

    void targetLineCardClues_data()
    {
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("coreEvent");
        QTest::addColumn<QString>("foreshadowing");
        QTest::addColumn<QString>("clue");
        QTest::newRow("placeholders dropped") << u"待从 Threadboard 同步摘要"_s << u"未标注"_s << u" 旧怀表 "_s
                                               << u"｜卡片线索：旧怀表"_s;
        QTest::newRow("first two kept") << u"雨夜"_s << u"发现怀表"_s << u"钟楼"_s << u"｜卡片线索：雨夜 / 发现怀表"_s;
        QTest::newRow("nothing left") << u"未标注"_s << u" "_s << QString() << QString();
    }

    void targetLineCardClues()
    {
        QFETCH(QString, summary);
        QFETCH(QString, coreEvent);
        QFETCH(QString, foreshadowing);
        QFETCH(QString, clue);
        ChapterCardRecord card;
        card.relativePath = u"卷/第3章.md"_s;
        card.summary = summary;
        card.coreEvent = coreEvent;
        card.foreshadowing = foreshadowing;
        const ChapterCollectionMember member{u"卷/第3章.md"_s, u"雨夜"_s, 3, u"草稿"_s, 1800, u"缺交接"_s};
        const QHash<QString, const ChapterCardRecord *> cards{{card.relativePath, &card}};
        QCOMPARE(Builder::chapterQueueTargetLine(member, cards),
                 u"- 目标：第3章《雨夜》｜路径：卷/第3章.md｜状态：草稿 · 1800 字｜原因：缺交接"_s + clue);
    }

    // A member made from a card carries the card's list label: the queue
    // shows it in the one display form of chapter titles, 第N章 alone for an
    // untitled chapter.
    void memberTitles_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("shown");
        QTest::newRow("card label") << u"第2章 · 雨夜"_s << u"第2章《雨夜》"_s;
        QTest::newRow("untitled card") << u"第2章"_s << u"第2章"_s;
        QTest::newRow("bare title") << u"雨夜"_s << u"第2章《雨夜》"_s;
        QTest::newRow("untitled bare title") << u"第2章"_s << u"第2章"_s;
        QTest::newRow("another chapter's number") << u"第2章 · 第5章"_s << u"第2章《第5章》"_s;
        QTest::newRow("prologue card") << u"楔子 · 风起"_s << u"楔子《风起》"_s;
        QTest::newRow("untitled prologue") << u"楔子"_s << u"楔子"_s;
    }
    void memberTitles()
    {
        QFETCH(QString, title);
        QFETCH(QString, shown);
        const qint64 number = title.startsWith(u"楔子"_s) ? 0 : 2;
        const ChapterCollectionMember member{u"卷/第2章.md"_s, title, number, u"草稿"_s, 3065, u"缺交接"_s};
        QCOMPARE(Builder::chapterQueueTargetLine(member, {}),
                 u"- 目标：%1｜路径：卷/第2章.md｜状态：草稿 · 3065 字｜原因：缺交接"_s.arg(shown));
        QCOMPARE(Builder::chapterQueueTargetLabel(member), shown + u"：缺交接"_s);
    }

    void unnumberedMemberAndEmptyQueue()
    {
        const ChapterCollectionMember member{u"卷/番外.md"_s, u"番外"_s, std::nullopt, u"草稿"_s, 0, u""_s};
        QVERIFY(Builder::chapterQueueTargetLine(member, {}).startsWith(u"- 目标：未编号章节 · 番外｜"_s));
        const QString answer = Builder::chapterSmartQueueAnswer(u"接下来"_s, {queue(u"空队列"_s, u"x"_s, 0, 0)}, {}, 6);
        QCOMPARE(section(answer, u"#### 推荐目标章"_s), u"- 暂无可推荐目标章"_s);
    }

    void suggestedAction_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("action");
        QTest::newRow("outline gap") << u"outline_gap"_s << QString()
                                     << u"先生成或打开目标章细纲；如果已有细纲，再生成正文候选进入提案差异。"_s;
        QTest::newRow("other kind, own prompt") << u"custom"_s << u"先读第9章"_s << u"先读第9章"_s;
        QTest::newRow("other kind, blank prompt") << u"custom"_s << u" \n"_s
                                                  << u"让 AI 给出目标章、原因、风险和受控动作。"_s;
    }

    void suggestedAction()
    {
        QFETCH(QString, kind);
        QFETCH(QString, prompt);
        QFETCH(QString, action);
        ChapterCollectionRecord c = queue(u"q"_s, kind, 0);
        c.suggestedPrompt = prompt;
        QCOMPARE(Builder::chapterQueueSuggestedAction(c), action);
    }

    void answerGolden()
    {
        ChapterCollectionRecord next = queue(u"下一步写作"_s, u"smart_queue"_s, 10, 2);
        next.id = u"next-writing"_s;
        ChapterCardRecord card;
        card.relativePath = u"01_正文卷/第1章.md"_s;
        card.summary = u"林岚回到旧城"_s;
        const QString answer = Builder::chapterSmartQueueAnswer(
            u"  下一步写什么？ "_s, {queue(u"待复核"_s, u"needs_review"_s, 0), next}, {card}, 6);
        QCOMPARE_GOLDEN(answer, u"context_prompts/smart_queue.txt"_s);
    }

    // The chat's one-line hint and the answer choose the same queue.
    void hintChoosesTheAnswersQueue_data()
    {
        QTest::addColumn<QString>("question");
        QTest::addColumn<QList<ChapterCollectionRecord>>("collections");
        QTest::addColumn<QString>("chosen");
        const QList two{queue(u"复核队列"_s, u"needs_review"_s, 0), queue(u"写作队列"_s, u"smart_queue"_s, 10)};
        QTest::newRow("next step") << u"下一步写什么"_s << two << u"写作队列"_s;
        QTest::newRow("review") << u"有哪些待复核的"_s << two << u"复核队列"_s;
        QTest::newRow("equal, natural order")
            << u"接下来"_s << QList{queue(u"第10卷队列"_s, u"other"_s, 5), queue(u"第2卷队列"_s, u"other"_s, 5)}
            << u"第2卷队列"_s;
        QTest::newRow("equal scores, lower priority")
            << u"接下来"_s << QList{queue(u"甲"_s, u"outline_gap"_s, 0), queue(u"乙"_s, u"smart_queue"_s, 14)}
            << u"甲"_s;
    }

    void hintChoosesTheAnswersQueue()
    {
        QFETCH(QString, question);
        QFETCH(QList<ChapterCollectionRecord>, collections);
        QFETCH(QString, chosen);
        QCOMPARE(chosenLine(Builder::chapterSmartQueueAnswer(question, collections, {}, 6)),
                 u"命中队列："_s + chosen + u"（1 章）"_s);
        TestApp app;
        app->chapters().chapterCollections = collections;
        const QString hint = chapterSmartQueueHint(app.model(), question);
        QVERIFY2(hint.startsWith(u"章节智能队列："_s + chosen + u" · 1 章 · 首选 第1章《章1》：缺正文"_s), qPrintable(hint));
    }

    void noQueues()
    {
        QCOMPARE(Builder::chapterSmartQueueAnswer(u" 下一步 "_s, {}, {}, 6),
                 u"### 章节智能队列（只读）\n查询：下一步\n当前没有可用队列。请先让项目刷新章节索引、主纲工程化或 Threadboard "
                 "卡片；不要为了补队列直接改正文。\n边界：章节智能队列是投影，不是 canon；只能作为 AI 判断下一步的辅助证据。"_s);
    }
};

QTEST_GUILESS_MAIN(TestChapterSmartQueue)
#include "tst_chapter_smart_queue.moc"
