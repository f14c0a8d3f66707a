#include <QElapsedTimer>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include "platform/widgets/WebSurfaces.h"

namespace {

// What the start did, in order: "step N" for a start step, "turn after N"
// once the event loop took a queued event after step N, "timer after N" once
// it ran a timer that fell due during step N, "ready" for a caller.
QStringList &journal()
{
    static QStringList entries;
    return entries;
}

template <int N>
void step()
{
    journal().append(QStringLiteral("step %1").arg(N));
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { journal().append(QStringLiteral("turn after %1").arg(N)); },
        Qt::QueuedConnection);
    // A timer (a frame, an animation) that falls due while the step works.
    QTimer::singleShot(std::chrono::milliseconds(1), Qt::PreciseTimer, QCoreApplication::instance(),
                       [] { journal().append(QStringLiteral("timer after %1").arg(N)); });
    QElapsedTimer busy;
    busy.start();
    while (busy.elapsed() < 3) {
    }
}

} // namespace

// The surfaces' start: the steps one turn each, the callers after the last.
class TestWebSurfaces : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // In place of the web views this program links in (they never start).
        WebSurfaces::Makers makers{};
        makers.startSteps = {&step<1>, &step<2>, &step<3>};
        WebSurfaces::provide(makers);
    }

    void eachStepTakesATurnOfItsOwn()
    {
        QVERIFY(!WebSurfaces::isStarted());
        QObject caller;
        auto gone = std::make_unique<QObject>();
        WebSurfaces::start(&caller, [] { journal().append(QStringLiteral("ready")); });
        // A second caller during the start waits for the same start; a
        // caller that is gone by then is not called.
        WebSurfaces::start(gone.get(), [] { journal().append(QStringLiteral("gone")); });
        WebSurfaces::start(&caller, [] { journal().append(QStringLiteral("ready")); });
        gone.reset();
        // Nothing ran in the caller's own turn.
        QVERIFY(journal().isEmpty());
        QVERIFY(!WebSurfaces::isStarted());
        QTRY_COMPARE(journal().count(QStringLiteral("ready")), 2);
        QTRY_VERIFY(journal().contains(QStringLiteral("timer after 3")));
        // A timer that fell due during a step runs before the next step.
        const QStringList expected{
            QStringLiteral("step 1"), QStringLiteral("turn after 1"), QStringLiteral("timer after 1"),
            QStringLiteral("step 2"), QStringLiteral("turn after 2"), QStringLiteral("timer after 2"),
            QStringLiteral("step 3"), QStringLiteral("turn after 3"), QStringLiteral("timer after 3"),
            QStringLiteral("ready"),  QStringLiteral("ready")};
        QCOMPARE(journal(), expected);
        QVERIFY(WebSurfaces::isStarted());

        // Started: a caller is answered at once, no step runs again.
        journal().clear();
        bool answered = false;
        WebSurfaces::start(&caller, [&answered] { answered = true; });
        QVERIFY(answered);
        QVERIFY(WebSurfaces::makers());
        QVERIFY(journal().isEmpty());
    }
};

QTEST_MAIN(TestWebSurfaces)
#include "tst_web_surfaces.moc"
