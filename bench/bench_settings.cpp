// The settings window in the main window at 1440 × 860: the workspace shown
// at each page (built, laid out and painted), a page switch with the commit
// of the page left (preferences on local disk), one keystroke in the Typst
// template source and, apart, the save that follows the typing pause.
//
//   QT_QPA_PLATFORM=offscreen build/bench/bench_settings [runs]

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTest>

#include "BenchApp.h"
#include "BenchWindowTiming.h"
#include "app/ShellTopic.h"
#include "platform/widgets/SafeWebView.h"
#include "settings/SettingsNavigation.h"
#include "ui/MainWindow.h"
#include "ui/settings/SettingsEditorPanel.h"
#include "ui/settings/SettingsView.h"
#include "ui/shell/WorkspaceSplitView.h"
#include "vault/PreferencesTopic.h"

namespace {

// Drives one main window through the settings workspace and prints a table row for each kind of
// step. Each row sorts its own copy of the times and shows the median and the 95th percentile by
// position, so it needs at least one time. The workspace is opened and closed for each page first;
// then one open settings view serves the page switches, the keystrokes and the saves. The later
// steps depend on the page selected before them.
void row(const QString &step, std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    // With 40 times the median is index 20 and this is index 40 * 95 / 100 = 38, the second
    // largest.
    const double p95 = times[std::min(times.size() - 1, times.size() * 95 / 100)];
    std::printf("| %s (%zu runs) | %.2f ms | %.2f ms |\n", qPrintable(step), times.size(), median, p95);
}

} // namespace

int main(int argc, char **argv)
{
    SafeWebView::registerScheme();
    // Qt honours this attribute only if it is set before the application object is constructed.
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    // An argument that is not a number converts to 0 and is raised to 1, so every row has a time
    // to print.
    const int runs = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 40;
    BenchApp bench;
    AppModel &model = bench.model();
    model.preferences().betaOnboardingCompleted = true;
    model.shell().shouldShowBetaOnboarding = false;
    MainWindow window(model);
    window.resize(1440, 860);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    QCoreApplication::processEvents();

    std::printf("| step | median | p95 |\n|---|---:|---:|\n");
    // Serves as the untimed step before each opening. Deferred deletions are sent explicitly
    // because processEvents alone does not carry them out; without that, widgets of the closed
    // workspace could pile up or be destroyed within a timed run.
    const auto hide = [&](int) {
        if (model.shell().isSettingsWorkspaceVisible())
            SettingsWorkspacePane::done(model);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    };
    for (SettingsPage page : {SettingsPage::general, SettingsPage::appearance, SettingsPage::editor, SettingsPage::ai,
                              SettingsPage::logs}) {
        row(QStringLiteral("workspace shown at ") + rawValue(page),
            timedWithRepaint(runs, window, hide, [&](int) { openSettingsPage(model, page); }));
    }
    // The last timed run leaves the workspace open at the logs page, so it is closed before the
    // general page is opened for the switches.
    hide(0);

    openSettingsPage(model, SettingsPage::general);
    QCoreApplication::processEvents();
    auto *view = window.findChild<SettingsView *>();
    row(QStringLiteral("page switch 通用 ↔ 外观 with its commit"), timedWithRepaint(runs, window, {}, [&](int run) {
            // Even run numbers go to the appearance page and odd ones back to the general page, so
            // consecutive runs always change the page.
            view->selectSettingsPage(run % 2 ? SettingsPage::general : SettingsPage::appearance);
        }));

    view->selectSettingsPage(SettingsPage::editor);
    QCoreApplication::processEvents();
    // The cast gives null for any other page, so the editor page must be selected and its events
    // processed first.
    auto *editor = qobject_cast<SettingsEditorPanel *>(view->pageContent());
    QPlainTextEdit *source = editor->templateEditor();
    source->setFocus();
    source->moveCursor(QTextCursor::End);
    row(QStringLiteral("one keystroke in the template source"),
        timedWithRepaint(runs, window, {}, [&](int) { QTest::keyClick(source, Qt::Key_A); }));
    // The untimed key press leaves a fresh edit for each run, so the timed flush has something new
    // to save.
    row(QStringLiteral("the save after the typing pause"), timedWithRepaint(runs, window, [&](int) { QTest::keyClick(source, Qt::Key_B); },
                                                                 [&](int) { editor->flushTemplateEdit(); }));
    return 0;
}
