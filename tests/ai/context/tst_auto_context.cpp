#include <QJsonObject>
#include <QSet>
#include <QTest>
#include <QUuid>

#include "ai/context/AIAutoContext.h"
#include "app/Json.h"

using namespace Qt::StringLiterals;

namespace {

AIAutoContextItem item(ProjectContextSearchSource source, AIContextRetrievalRoute route)
{
    AIAutoContextItem made;
    made.source = source;
    made.retrievalRoute = route;
    return made;
}

} // namespace

class TestAutoContext : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void routesInDeclarationOrderWithTheirLabels()
    {
        QStringList labels;
        for (AIContextRetrievalRoute route : allCases<AIContextRetrievalRoute>())
            labels.append(rawValue(route));
        QCOMPARE(labels, (QStringList{u"System-1 本地关键词"_s, u"System-1 本地稀疏语义"_s, u"System-1 本书记忆"_s,
                                      u"System-2 层级全局选择"_s, u"System-2 图谱混合检索"_s}));
        QCOMPARE(enumFromRawValue<AIContextRetrievalRoute>(u"System-2 图谱混合检索"), AIContextRetrievalRoute::graphHybrid);
        QVERIFY(!enumFromRawValue<AIContextRetrievalRoute>(u"graphHybrid"));
        QCOMPARE(enumFromRawValue<ProjectContextSearchSource>(u"层级记忆"), ProjectContextSearchSource::hierarchicalMemory);
    }

    void statusLine_data()
    {
        using S = ProjectContextSearchSource;
        using R = AIContextRetrievalRoute;
        QTest::addColumn<QList<AIAutoContextItem>>("items");
        QTest::addColumn<int>("estimate");
        QTest::addColumn<QString>("line");
        QTest::newRow("the example")
            << QList{item(S::file, R::localLexical), item(S::memory, R::projectMemory), item(S::file, R::localLexical)}
            << 900 << u"自动上下文：3 条 · 文件 2 / 记忆 1 · System-1 本书记忆 1 / System-1 本地关键词 2 · 约 900 字"_s;
        QTest::newRow("nothing recalled") << QList<AIAutoContextItem>{} << 900 << u"自动上下文：未召回"_s;
        QTest::newRow("one item") << QList{item(S::storygraph, R::graphHybrid)} << 0
                                  << u"自动上下文：1 条 · Storygraph 1 · System-2 图谱混合检索 1 · 约 0 字"_s;
        // 关 U+5173 before 稀 U+7A00, whatever the order of recall.
        QTest::newRow("one source, two routes")
            << QList{item(S::file, R::localSemantic), item(S::file, R::localLexical), item(S::file, R::localSemantic)}
            << 120 << u"自动上下文：3 条 · 文件 3 · System-1 本地关键词 1 / System-1 本地稀疏语义 2 · 约 120 字"_s;
        // "Storygraph" (Latin) comes before every CJK label in code-point order.
        QTest::newRow("sources by code point")
            << QList{item(S::research, R::localLexical), item(S::storygraph, R::hierarchicalGlobalSelection),
                     item(S::storyBible, R::localLexical)}
            << 7 << u"自动上下文：3 条 · Storygraph 1 / 设定 1 / 资料 1 · System-1 本地关键词 2 / System-2 层级全局选择 1 · 约 7 字"_s;
    }

    void statusLine()
    {
        QFETCH(QList<AIAutoContextItem>, items);
        QFETCH(int, estimate);
        QFETCH(QString, line);
        QCOMPARE((AIAutoContextResult{items, estimate}.statusLine()), line);
    }

    void budgetLine_data()
    {
        QTest::addColumn<AIChatContextBudget>("budget");
        QTest::addColumn<QString>("line");
        QTest::newRow("both flags") << AIChatContextBudget{2, 24, 60, 1, 98000, true, true}
                                    << u"已授权 2 项 / 纳入 24 个文件 / 跳过 60 个 / 截断 1 个 / 约 98000 字 / 已到文件数上限 / 已到上下文字数上限"_s;
        QTest::newRow("no flag") << AIChatContextBudget{1, 3, 0, 0, 4200, false, false}
                                 << u"已授权 1 项 / 纳入 3 个文件 / 跳过 0 个 / 截断 0 个 / 约 4200 字"_s;
        QTest::newRow("character flag only") << AIChatContextBudget{1, 1, 0, 0, 5000, false, true}
                                             << u"已授权 1 项 / 纳入 1 个文件 / 跳过 0 个 / 截断 0 个 / 约 5000 字 / 已到上下文字数上限"_s;
        QTest::newRow("zeros") << AIChatContextBudget{}
                               << u"已授权 0 项 / 纳入 0 个文件 / 跳过 0 个 / 截断 0 个 / 约 0 字"_s;
    }

    void budgetLine()
    {
        QFETCH(AIChatContextBudget, budget);
        QFETCH(QString, line);
        QCOMPARE(budget.summaryLine(), line);
    }

    void itemWithOnlyATitleTakesDefaults()
    {
        const QJsonObject object{{u"title"_s, u"雨夜"_s}};
        auto first = json::fromJsonValue<AIAutoContextItem>(object);
        auto second = json::fromJsonValue<AIAutoContextItem>(object);
        QVERIFY(first && second);
        QCOMPARE(first->title, u"雨夜"_s);
        QCOMPARE(first->source, ProjectContextSearchSource::file);
        QCOMPARE(first->retrievalRoute, AIContextRetrievalRoute::localLexical);
        QCOMPARE(first->score, 0.0);
        QVERIFY(first->sourceID.isEmpty() && first->subtitle.isEmpty() && first->snippet.isEmpty());
        QVERIFY(first->matchReason.isEmpty() && first->matchedTerms.isEmpty());
        // A fresh upper-case UUID each time.
        QCOMPARE(first->id.size(), 36);
        QCOMPARE(first->id, first->id.toUpper());
        QVERIFY(!QUuid::fromString(first->id).isNull());
        QVERIFY(first->id != second->id);
    }

    void badItemsFail_data()
    {
        QTest::addColumn<QJsonObject>("object");
        QTest::newRow("unknown route") << QJsonObject{{u"retrievalRoute"_s, u"localLexical"_s}};
        QTest::newRow("unknown source") << QJsonObject{{u"source"_s, u"file"_s}};
        QTest::newRow("route of the wrong type") << QJsonObject{{u"retrievalRoute"_s, 1}};
        QTest::newRow("terms of the wrong type") << QJsonObject{{u"matchedTerms"_s, u"雨"_s}};
        QTest::newRow("score of the wrong type") << QJsonObject{{u"score"_s, u"高"_s}};
    }

    void badItemsFail()
    {
        QFETCH(QJsonObject, object);
        QVERIFY(!json::fromJsonValue<AIAutoContextItem>(object));
    }

    void roundTripAndHash()
    {
        AIAutoContextItem original;
        original.source = ProjectContextSearchSource::hierarchicalMemory;
        original.sourceID = u"vol-1/ch-3"_s;
        original.title = u"第3章 雨夜"_s;
        original.subtitle = u"层级记忆 · 第一卷"_s;
        original.snippet = u"她推开门。"_s;
        original.score = 0.75;
        original.matchReason = u"命中：雨夜"_s;
        original.matchedTerms = {u"雨夜"_s, u"门"_s};
        original.retrievalRoute = AIContextRetrievalRoute::hierarchicalGlobalSelection;
        const auto encoded = json::toJsonObject(original);
        QVERIFY(encoded);
        QCOMPARE(encoded->size(), 10);
        QCOMPARE(encoded->value(u"retrievalRoute"_s).toString(), u"System-2 层级全局选择"_s);
        QCOMPARE(encoded->value(u"source"_s).toString(), u"层级记忆"_s);
        const auto decoded = json::fromJsonValue<AIAutoContextItem>(*encoded);
        QVERIFY(decoded);
        QCOMPARE(*decoded, original);
        QCOMPARE(qHash(*decoded), qHash(original));
        AIAutoContextItem other = original;
        other.retrievalRoute = AIContextRetrievalRoute::graphHybrid;
        QVERIFY(other != original);
        AIAutoContextItem negativeZero = original;
        original.score = 0.0;
        negativeZero.score = -0.0;
        QCOMPARE(negativeZero, original);
        QCOMPARE(qHash(negativeZero), qHash(original));
        QCOMPARE((QSet<AIAutoContextItem>{original, negativeZero, other}.size()), 2);
    }
};

QTEST_GUILESS_MAIN(TestAutoContext)
#include "tst_auto_context.moc"
