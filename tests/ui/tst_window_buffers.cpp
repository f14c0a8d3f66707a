#include <algorithm>
#include <cstdlib>
#include <sys/resource.h>
#include <vector>

#include <QTest>

#include "app/ShellTopic.h"
#include "platform/widgets/SafeWebView.h"
#include "support/TestApp.h"
#include "ui/MainWindow.h"

using namespace Qt::StringLiterals;

namespace {

long minorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// The window at `width`, laid out and painted at once.
void resizeAndPaint(QWidget &window, int width)
{
    window.resize(width, window.height());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    window.repaint();
    QCoreApplication::processEvents();
}

} // namespace

class TestWindowBuffers : public QObject
{
    Q_OBJECT

public:
    static void initMain()
    {
        SafeWebView::registerScheme();
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    }

private Q_SLOTS:
    // A window made wider step by step needs a larger back buffer at every
    // step; each lies on the memory of the buffers before it instead of
    // fresh pages (each a fault, the whole buffer at every step).
    void aWideningWindowReusesItsBufferMemory()
    {
#if !defined(__GLIBC__)
        QSKIP("the heap's handling of large blocks is the GNU C library's");
#endif
        TestApp app([](PreferenceStore &p) { p.setValue(u"tovi.betaOnboardingCompleted"_s, true); });
        app->shell().shouldShowBetaOnboarding = false;
        MainWindow window(app.model());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The first resizes give the heap the room of the buffers that follow.
        resizeAndPaint(window, 1300);
        resizeAndPaint(window, 1440);
        resizeAndPaint(window, 1450);
        const long bufferPages = long(window.width()) * window.height() * 4 / 4096;
        // Fresh buffers would fault a whole buffer in at every step.
        std::vector<long> faults;
        for (int step = 1; step <= 11; ++step) {
            const long before = minorFaults();
            resizeAndPaint(window, 1450 + 10 * step);
            faults.push_back(minorFaults() - before);
        }
        std::sort(faults.begin(), faults.end());
        const long median = faults[faults.size() / 2];
        QVERIFY2(median < bufferPages / 4,
                 qPrintable(u"%1 page faults a resize (median), a buffer is %2 pages"_s.arg(median).arg(bufferPages)));
    }
};

QTEST_MAIN(TestWindowBuffers)
#include "tst_window_buffers.moc"
