#include <QTest>

#include "platform/widgets/WebEngineStart.h"

// The engine's flags: no zygotes exactly when its sandbox is off anyway.
class TestWebEngineStart : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void flags_data()
    {
        QTest::addColumn<QByteArray>("flags");
        QTest::addColumn<bool>("sandboxOff");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("sandbox on: as they were")
            << QByteArray("--disable-gpu") << false << QByteArray("--disable-gpu");
        QTest::newRow("sandbox on, no flags") << QByteArray() << false << QByteArray();
        QTest::newRow("sandbox off, no flags") << QByteArray() << true << QByteArray("--no-zygote");
        QTest::newRow("sandbox off, flags kept") << QByteArray(" --no-sandbox  --disable-gpu ") << true
                                                 << QByteArray("--no-sandbox  --disable-gpu --no-zygote");
        QTest::newRow("asked for already") << QByteArray("--no-zygote") << true << QByteArray("--no-zygote");
    }

    void flags()
    {
        QFETCH(QByteArray, flags);
        QFETCH(bool, sandboxOff);
        QFETCH(QByteArray, expected);
        QCOMPARE(WebEngineStart::chromiumFlags(flags, sandboxOff), expected);
    }

    void theSandboxIsOffOnlyWhenSaidSo_data()
    {
        QTest::addColumn<bool>("disabledByEnvironment");
        QTest::addColumn<QByteArray>("flags");
        QTest::addColumn<bool>("off");
        QTest::newRow("nothing said") << false << QByteArray("--disable-gpu") << false;
        QTest::newRow("a flag that only starts alike") << false << QByteArray("--no-sandboxing") << false;
        QTest::newRow("by the flags") << false << QByteArray("--disable-gpu --no-sandbox") << true;
        QTest::newRow("by the environment") << true << QByteArray() << true;
    }

    void theSandboxIsOffOnlyWhenSaidSo()
    {
        QFETCH(bool, disabledByEnvironment);
        QFETCH(QByteArray, flags);
        QFETCH(bool, off);
        const QByteArray before = qgetenv("QTWEBENGINE_DISABLE_SANDBOX");
        const bool wasSet = qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX");
        if (disabledByEnvironment)
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        else
            qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
        const bool found = WebEngineStart::sandboxOff(flags);
        if (wasSet)
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", before);
        else
            qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
        QCOMPARE(found, off);
    }
};

QTEST_MAIN(TestWebEngineStart)
#include "tst_web_engine_start.moc"
