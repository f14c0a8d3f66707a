/*
 * Feeds short Chinese and English questions to the intent classifier and to the predicate that
 * tells whether a text is a Storygraph topic, comparing both answers per row. The rows fix
 * substring matching, case folding and which intent wins when several keywords occur. A separate
 * slot fixes the raw names, their labels and which of two intents wants a path.
 */
#include <QTest>

#include "storygraph/StorygraphQueryIntent.h"

using namespace Qt::StringLiterals;

// addColumn and QFETCH carry the intent through Qt's metatype system, which needs the enum as a
// metatype.
Q_DECLARE_METATYPE(StorygraphQueryIntent)

class TestStorygraphQueryIntent : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void intents_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<StorygraphQueryIntent>("intent");
        QTest::addColumn<bool>("topic");
        using I = StorygraphQueryIntent;
        QTest::newRow("empty") << QString() << I::search << false;
        QTest::newRow("blank") << u" \n\u3000\t"_s << I::search << false;
        QTest::newRow("hook where") << u"伏笔埋在哪里"_s << I::whereIs << true;
        QTest::newRow("will lead to") << u"这个事件会导致什么"_s << I::impact << true;
        QTest::newRow("missing clue") << u"还缺哪条线索"_s << I::missing << true;
        QTest::newRow("now how") << u"主角现在怎样"_s << I::status << true;
        QTest::newRow("basis") << u"依据是什么"_s << I::why << true;
        QTest::newRow("linked") << u"How are they linked?"_s << I::path << true;
        QTest::newRow("where upper") << u"Where is the sword?"_s << I::whereIs << true;
        QTest::newRow("STATUS") << u"STATUS"_s << I::status << true;
        // Keywords match inside words: "empathy" contains "path", so it counts as a path question.
        QTest::newRow("empathy holds path") << u"empathy"_s << I::path << true;
        QTest::newRow("somewhere holds where") << u"somewhere"_s << I::whereIs << true;
        QTest::newRow("缺点 holds 缺") << u"缺点"_s << I::missing << true;
        // Topic and intent are independent: this text is on topic, yet has no intent keyword and
        // falls back to search.
        QTest::newRow("人物关系 is a topic word") << u"人物关系"_s << I::search << true;
        QTest::newRow("伏笔 alone") << u"伏笔"_s << I::search << true;
        QTest::newRow("STORYGRAPH lowered") << u"STORYGRAPH 概览"_s << I::search << true;
        QTest::newRow("chapter matrix") << u"打开章节矩阵"_s << I::search << true;
        QTest::newRow("polishing") << u"帮我润色这一段"_s << I::search << false;
        QTest::newRow("plain 关系 is no topic word") << u"张三和李四是什么关系"_s << I::search << false;
        QTest::newRow("no topic word") << u"张三和李四是同门吗"_s << I::search << false;
        // 为什么 alone gives why, as the next row shows; with 关系链 beside it the path check wins.
        QTest::newRow("path wins over why") << u"为什么关系链断了"_s << I::path << true;
        QTest::newRow("why") << u"为什么主角离开"_s << I::why << true;
        QTest::newRow("where wins over status") << u"状态在哪里看"_s << I::whereIs << true;
        QTest::newRow("where") << u"主角在哪里"_s << I::whereIs << true;
        QTest::newRow("gap in English") << u"Any GAP left?"_s << I::missing << true;
        QTest::newRow("affect before why") << u"why does it affect her"_s << I::impact << true;
    }
    void intents()
    {
        QFETCH(QString, text);
        QFETCH(StorygraphQueryIntent, intent);
        QFETCH(bool, topic);
        QCOMPARE(classifyStorygraphQueryIntent(text), intent);
        QCOMPARE(matchesStorygraphQueryIntent(text), topic);
    }

    // The joined string fixes the order of allCases as well as each name and label, so adding or
    // reordering a case fails here.
    void labels()
    {
        QStringList labels;
        for (StorygraphQueryIntent intent : allCases<StorygraphQueryIntent>())
            labels.append(rawValue(intent) + u'=' + storygraphQueryIntentLabel(intent));
        QCOMPARE(labels.join(u' '),
                 u"status=状态 path=路径 why=原因 whereIs=位置 impact=影响 missing=缺口 search=检索"_s);
        QVERIFY(storygraphIntentWantsPath(StorygraphQueryIntent::why));
        QVERIFY(!storygraphIntentWantsPath(StorygraphQueryIntent::whereIs));
    }
};

QTEST_GUILESS_MAIN(TestStorygraphQueryIntent)
#include "tst_storygraph_query_intent.moc"
