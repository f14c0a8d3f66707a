#include <QTest>

#include "ui/DesignComponents.h"
#include "ui/threadboard/ContainerCardsBoard.h"

using namespace Qt::StringLiterals;

namespace {

using K = ChapterMemoryStatusKind;

ContainerCard chapter(bool outline, bool draft, qint64 words, bool handoff, const QString &review = u"未审阅"_s,
                      const QString &status = u"有正文"_s)
{
    ContainerCard card;
    card.id = u"c"_s;
    card.relativePath = u"卷/第1章.md"_s;
    card.chapterNumber = 1;
    card.hasOutline = outline;
    card.hasDraft = draft;
    card.wordCount = words;
    card.hasHandoff = handoff;
    card.aiReviewState = review;
    card.status = status;
    return card;
}

QString toneName(const QColor &color)
{
    for (const auto &[tone, name] :
         {std::pair{ToneColor::secondary, "secondary"}, std::pair{ToneColor::orange, "orange"},
          std::pair{ToneColor::blue, "blue"}, std::pair{ToneColor::green, "green"}}) {
        if (toneColor(tone) == color)
            return QString::fromLatin1(name);
    }
    return u"?"_s;
}

} // namespace

class TestContainerCardsBoard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cardLines_data()
    {
        QTest::addColumn<ContainerCard>("card");
        QTest::addColumn<int>("memoryKind");
        QTest::addColumn<QString>("memoryText");
        QTest::addColumn<QString>("progress");
        QTest::addColumn<QString>("action"); // text | icon | tint | emphasized
        QTest::newRow("outline, empty body") << chapter(true, true, 0, false) << int(K::noDraft) << u"未起稿"_s
                                             << u"细纲已备 · 未起稿"_s << u"生成正文|sparkles|blue|1"_s;
        QTest::newRow("no outline wins") << chapter(false, true, 900, true) << int(K::projected) << u"已投影"_s
                                         << u"缺细纲 · 交接已建 · 已投影"_s
                                         << u"补细纲|arrow.forward.circle|orange|1"_s;
        QTest::newRow("pending review") << chapter(true, true, 900, true, u"待复核"_s) << int(K::missing)
                                        << u"缺 Memory"_s << u"细纲已备 · 交接已建"_s
                                        << u"先审阅|exclamationmark.triangle|orange|1"_s;
        QTest::newRow("finalized handoff")
            << chapter(true, true, 900, true) << int(K::handoffFinalized) << u"待抽取 Memory"_s
            << u"细纲已备 · 交接已建"_s << u"抽取 Memory · 待抽取 Memory|brain|orange|1"_s;
        QTest::newRow("memory missing") << chapter(true, true, 900, false) << int(K::missing) << u"缺 Memory"_s
                                        << u"细纲已备 · 缺交接"_s << u"补 Memory · 缺 Memory|brain|orange|1"_s;
        QTest::newRow("projected, no handoff")
            << chapter(true, true, 900, false) << int(K::projected) << u"已投影"_s << u"细纲已备 · 缺交接 · 已投影"_s
            << u"补交接|arrow.forward.circle|orange|1"_s;
        QTest::newRow("all done") << chapter(true, true, 900, true, u"已审阅"_s) << int(K::skipped) << u"未写入"_s
                                  << u"细纲已备 · 交接已建 · 未写入"_s << u"可继续|checkmark.circle|secondary|0"_s;
    }

    void cardLines()
    {
        QFETCH(ContainerCard, card);
        QFETCH(int, memoryKind);
        QFETCH(QString, memoryText);
        QFETCH(QString, progress);
        QFETCH(QString, action);
        const ChapterMemoryStatus memory{K(memoryKind), memoryText, QString()};
        QCOMPARE(ThreadboardCardLines::progressLine(card, memory), progress);
        const ThreadboardCardLines::Line line = ThreadboardCardLines::nextAction(card, memory);
        QCOMPARE(u"%1|%2|%3|%4"_s.arg(line.text, line.icon, toneName(line.tint)).arg(line.emphasized ? 1 : 0), action);
    }

    void statusAndSnapshotLines_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("label"); // text | tint
        QTest::newRow("body") << u"有正文"_s << u"正文|secondary"_s;
        QTest::newRow("outline") << u"有细纲"_s << u"细纲|orange"_s;
        QTest::newRow("other words unchanged") << u"待起稿"_s << u"待起稿|secondary"_s;
    }

    void statusAndSnapshotLines()
    {
        QFETCH(QString, status);
        QFETCH(QString, label);
        const ThreadboardCardLines::Line line =
            ThreadboardCardLines::statusLabel(chapter(true, true, 1, true, u"已审阅"_s, status));
        QCOMPARE(line.text + u'|' + toneName(line.tint), label);
    }

    void snapshotLine_data()
    {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<bool>("tracks");
        QTest::addColumn<QString>("line");
        QTest::newRow("snapshots") << qint64(3) << true << u"快照 3|arrow.uturn.backward.circle|green|0"_s;
        QTest::newRow("body without one") << qint64(0) << true << u"待快照|clock.badge.exclamationmark|orange|1"_s;
        QTest::newRow("no body") << qint64(0) << false << u"未起稿|circle|secondary|0"_s;
    }

    void snapshotLine()
    {
        QFETCH(qint64, count);
        QFETCH(bool, tracks);
        QFETCH(QString, line);
        const ThreadboardCardLines::Line made = ThreadboardCardLines::snapshotLine({count, tracks});
        QCOMPARE(u"%1|%2|%3|%4"_s.arg(made.text, made.icon, toneName(made.tint)).arg(made.emphasized ? 1 : 0), line);
    }

    void moveEnabled_data()
    {
        QTest::addColumn<int>("at"); // index into the list; -1: a card without a number
        QTest::addColumn<int>("cards");
        QTest::addColumn<bool>("up");
        QTest::addColumn<bool>("down");
        QTest::newRow("first") << 0 << 3 << false << true;
        QTest::newRow("middle") << 1 << 3 << true << true;
        QTest::newRow("last") << 2 << 3 << true << false;
        QTest::newRow("only one") << 0 << 1 << false << false;
        QTest::newRow("no chapter number") << -1 << 3 << false << false;
    }

    void moveEnabled()
    {
        QFETCH(int, at);
        QFETCH(int, cards);
        QFETCH(bool, up);
        QFETCH(bool, down);
        QList<ContainerCard> list;
        for (int n = 1; n <= cards; ++n) {
            ContainerCard card;
            card.id = QString::number(n);
            card.relativePath = u"卷/第%1章.md"_s.arg(n);
            card.chapterNumber = n;
            list.append(card);
        }
        ContainerCard card = at < 0 ? ContainerCard{} : list.at(at);
        if (at < 0) {
            card.id = u"x"_s;
            card.relativePath = u"卷/说明.md"_s;
            list.append(card);
        }
        QCOMPARE(BinderOrderMoveControls::canMove(card, list, false), up);
        QCOMPARE(BinderOrderMoveControls::canMove(card, list, true), down);
        // Found by its path when the id differs.
        if (at >= 0) {
            card.id = u"another"_s;
            QCOMPARE(BinderOrderMoveControls::canMove(card, list, true), down);
        }
    }
};

QTEST_MAIN(TestContainerCardsBoard)
#include "tst_container_cards_board.moc"
