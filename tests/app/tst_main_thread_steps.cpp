#include <memory>

#include <QMetaObject>
#include <QTest>

#include "app/MainThreadSteps.h"

using namespace Qt::StringLiterals;

class TestMainThreadSteps : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // One step per turn: what the first step posts is delivered before the
    // second runs; a step asked for by a step comes after those asked before.
    void stepsRunInOrderEachInATurnOfItsOwn()
    {
        QStringList order;
        runInTurnOfItsOwn(this, [&] {
            order << u"a"_s;
            QMetaObject::invokeMethod(
                this, [&] { order << u"posted by a"_s; }, Qt::QueuedConnection);
            runInTurnOfItsOwn(this, [&] { order << u"asked by a"_s; });
        });
        runInTurnOfItsOwn(this, [&] { order << u"b"_s; });
        runInTurnOfItsOwn(this, [&] { order << u"c"_s; });
        QVERIFY(order.isEmpty());
        QTRY_COMPARE(order.size(), 5);
        QCOMPARE(order, (QStringList{u"a"_s, u"posted by a"_s, u"b"_s, u"c"_s, u"asked by a"_s}));
    }

    // A step of a context destroyed first does not run, nor holds up the next.
    void aGoneContextsStepIsPassedOver()
    {
        QStringList order;
        auto gone = std::make_unique<QObject>();
        runInTurnOfItsOwn(gone.get(), [&] { order << u"gone"_s; });
        runInTurnOfItsOwn(this, [&] { order << u"kept"_s; });
        gone.reset();
        QTRY_COMPARE(order, QStringList{u"kept"_s});
        // Asked for again afterwards, the queue still runs.
        runInTurnOfItsOwn(this, [&] { order << u"later"_s; });
        QTRY_COMPARE(order, (QStringList{u"kept"_s, u"later"_s}));
    }
};

QTEST_GUILESS_MAIN(TestMainThreadSteps)
#include "tst_main_thread_steps.moc"
