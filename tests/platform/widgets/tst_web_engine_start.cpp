/*
 * Checks three decisions of WebEngineStart from data tables: the engine flags to use, whether the
 * sandbox is off, and whether a device folder holds a graphics device. The flags test passes text
 * in and compares text. The other two prepare surroundings first, an environment variable or a
 * temporary folder of files, because the functions read those.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "platform/widgets/WebEngineStart.h"

using namespace Qt::StringLiterals;

// The engine's flags: no zygotes exactly when its sandbox is off anyway. And
// whether a machine has a graphics device OpenGL could draw on.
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
        // Blanks at both ends go, the two in the middle stay, and the new flag follows after one
        // space. With no flags, as in the row above, no space is put in front.
        QTest::newRow("sandbox off, flags kept") << QByteArray(" --no-sandbox  --disable-gpu ") << true
                                                 << QByteArray("--no-sandbox  --disable-gpu --no-zygote");
        // The flag is not added twice.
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
        // Flags are compared as whole words; a search for the bare text would find --no-sandbox
        // inside this one.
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
        // qgetenv gives an empty value both for an unset variable and for one set to nothing, so
        // the restore below needs this second answer.
        const bool wasSet = qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX");
        if (disabledByEnvironment)
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        else
            qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
        // The result is kept and compared after the restore: a failing QCOMPARE returns at once
        // and would leave the changed environment to later tests.
        const bool found = WebEngineStart::sandboxOff(flags);
        if (wasSet)
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", before);
        else
            qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
        QCOMPARE(found, off);
    }

    void graphicsDevicesAreTheirNodes_data()
    {
        QTest::addColumn<QStringList>("nodes"); // a trailing "/" makes a folder
        QTest::addColumn<bool>("found");
        QTest::newRow("none") << QStringList{u"null"_s, u"tty0"_s} << false;
        QTest::newRow("a DRM card") << QStringList{u"dri/"_s, u"dri/card0"_s} << true;
        QTest::newRow("a render node alone") << QStringList{u"dri/"_s, u"dri/renderD128"_s} << true;
        // The folder alone proves nothing; it takes a card or render node inside it.
        QTest::newRow("an empty DRM folder") << QStringList{u"dri/"_s, u"dri/by-path/"_s} << false;
        QTest::newRow("an NVIDIA card") << QStringList{u"nvidiactl"_s, u"nvidia0"_s} << true;
        // Names that merely begin with "nvidia" do not count; the row before has the numbered node
        // nvidia0.
        QTest::newRow("NVIDIA's control node alone") << QStringList{u"nvidiactl"_s, u"nvidia-modeset"_s} << false;
        QTest::newRow("WSL's") << QStringList{u"dxg"_s} << true;
    }

    void graphicsDevicesAreTheirNodes()
    {
        QFETCH(QStringList, nodes);
        QFETCH(bool, found);
        QTemporaryDir devices;
        // Order matters in the rows: opening a file does not create its folder, so "dri/" has to
        // come before "dri/card0".
        for (const QString &node : nodes) {
            const QString path = devices.filePath(node);
            if (node.endsWith(u'/')) {
                QVERIFY(QDir().mkpath(path));
            } else {
                // These are empty ordinary files, so the function under test has to go by names
                // and must not ask for real device nodes.
                QFile file(path);
                QVERIFY(file.open(QIODevice::WriteOnly));
            }
        }
        QCOMPARE(WebEngineStart::hasGraphicsDevice(devices.path()), found);
    }
};

QTEST_MAIN(TestWebEngineStart)
#include "tst_web_engine_start.moc"
