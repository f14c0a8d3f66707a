// The window shell at 1440 × 860 on a 3,000-chapter vault with 200 tasks: a
// switch of the right panel to each mode (the page built, laid out and
// painted), the settings workspace in and out, collapsing and expanding the
// right panel, focus mode in and out, a window resize between two widths and
// through new ones (an edge dragged), a status bar refresh
// and one keystroke in the command center's search field (the filter alone,
// and with the sheet laid out and painted); the first-run sheet's first
// paint, its redraw after the main outline's status changed, and how often
// 1,000 editor keystrokes draw it (never).
//
//   QT_QPA_PLATFORM=offscreen build/bench/bench_app_shell [runs]
//
// In the real window on a given book (`bench_vault_load generate`), each
// round a new start: the "同步与迁移" sheet opened at 项目与迁移, its
// 备份与恢复 page and back, the sheet closed, then the settings workspace
// at each of its pages and in use there (a scroll step and one change a
// writer makes on the page: a toggle, the font size, a key in a field);
// each with its first change, the longest main-thread turn and the memory
// it added:
//
//   QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1
//   build/bench/bench_app_shell window VAULT [--rounds 3]

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QTemporaryDir>
#include <QTest>

#include "BenchApp.h"
#include "BenchStats.h"
#include "BenchWindow.h"
#include "BenchWindowTiming.h"
#include "VaultGenerator.h"
#include "app/ShellTopic.h"
#include "editor/EditorTopic.h"
#include "platform/widgets/SafeWebView.h"
#include "tasks/TaskCenterTopic.h"
#include "ui/MainWindow.h"
#include "ui/shell/BetaOnboardingView.h"
#include "ui/shell/BottomStatusBar.h"
#include "ui/shell/ContentView.h"
#include "ui/shell/HelpCommandCenterView.h"
#include "ui/shell/RightPanelModes.h"
#include "ui/shell/ShellSheets.h"
#include "ui/settings/SettingsBackupPanel.h"
#include "ui/settings/SettingsChromeViews.h"
#include "ui/settings/SettingsProjectPanel.h"
#include "ui/settings/SettingsView.h"
#include "vault/PreferencesTopic.h"
#include "vault/VaultTopic.h"

namespace {

struct Spread {
    double median = 0;
    double p95 = 0;
};

Spread spreadOf(std::vector<double> values)
{
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values[std::min(values.size() - 1, values.size() * 95 / 100)]};
}

void row(const char *step, const std::vector<double> &times)
{
    const Spread s = spreadOf(times);
    std::printf("| %s (%zu runs) | %.2f ms | %.2f ms |\n", step, times.size(), s.median, s.p95);
}

// One thing a writer does on a settings page, and its undoing.
struct PageUse {
    const char *what;
    std::function<QWidget *(SettingsView &)> find;
    std::function<void(QWidget *)> act;
    std::function<void(QWidget *)> undo;
};

template <typename T>
std::function<QWidget *(SettingsView &)> named(const QString &name)
{
    return [name](SettingsView &view) -> QWidget * { return view.findChild<T *>(name); };
}

void typeKey(QWidget *field, Qt::Key key, const QString &text)
{
    field->setFocus();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(field, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(field, &release);
}

std::vector<PageUse> pageUses(SettingsPage page)
{
    const auto click = [](QWidget *w) { static_cast<QAbstractButton *>(w)->click(); };
    const auto typeA = [](QWidget *w) { typeKey(w, Qt::Key_A, QStringLiteral("a")); };
    const auto erase = [](QWidget *w) { typeKey(w, Qt::Key_Backspace, QString()); };
    switch (page) {
    case SettingsPage::general:
        return {{"a toggle",
                 [](SettingsView &view) -> QWidget * {
                     for (QCheckBox *box : view.findChildren<QCheckBox *>()) {
                         if (box->objectName().startsWith(QStringLiteral("settings.toggle.")))
                             return box;
                     }
                     return nullptr;
                 },
                 click, click}};
    case SettingsPage::appearance:
        return {{"the font size stepped",
                 [](SettingsView &view) -> QWidget * {
                     auto *stepper = view.findChild<SettingsStepper *>(QStringLiteral("settings.fontSize"));
                     return stepper ? stepper->incrementButton() : nullptr;
                 },
                 click,
                 [](QWidget *w) {
                     static_cast<SettingsStepper *>(w->parentWidget())->decrementButton()->click();
                 }}};
    case SettingsPage::editor:
        return {{"a key in the template source", named<QPlainTextEdit>(QStringLiteral("settings.typstTemplateSource")),
                 typeA, erase}};
    case SettingsPage::ai:
        return {{"a key in the model name", named<QLineEdit>(QStringLiteral("modelField")), typeA, erase}};
    case SettingsPage::logs:
        return {{"the backups toggle",
                 [](SettingsView &view) -> QWidget * {
                     for (QCheckBox *box : view.findChildren<QCheckBox *>()) {
                         if (box->text() == QStringLiteral("AI 替换或改写前保留备份"))
                             return box;
                     }
                     return nullptr;
                 },
                 click, click}};
    default:
        return {};
    }
}

// The settings steps of one start on `root`, by name, in order.
std::vector<std::pair<QString, WindowActionTiming>> settingsWindowRound(const QString &root)
{
    std::vector<std::pair<QString, WindowActionTiming>> steps;
    BenchWindow bench(root);
    AppModel &model = bench.model();
    ShellTopic &shell = model.shell();
    settleWindowWork(3000);
    (void)idleWindowFor(1000);
    // A step changed the window once a widget inside a `type` was painted;
    // `tag` names it for BENCH_PERF_STEP.
    const auto step = [&](const char *tag, const QString &name, const std::function<void()> &action,
                          const QMetaObject &type) {
        const WindowActionTiming timing = measureWindowAction(
            tag, action, [] { return true; },
            [&type](QWidget *w) {
                for (const QWidget *p = w; p; p = p->parentWidget()) {
                    if (p->metaObject() == &type)
                        return true;
                }
                return false;
            },
            {}, 1000, 10000);
        steps.emplace_back(name, timing);
        settleWindowWork(300);
    };
    step("sheet-project", QStringLiteral("同步与迁移: 项目与迁移"), [&] { shell.showingCloudWorkbench = true; },
         SettingsProjectPanel::staticMetaObject);
    const auto sheetView = [&bench]() -> SettingsView * {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (auto *view = top->findChild<SettingsView *>(); view && top->isVisible() && top != &bench.window())
                return view;
        }
        return nullptr;
    };
    if (SettingsView *view = sheetView()) {
        step("sheet-backup", QStringLiteral("同步与迁移: 备份与恢复"), [view] { view->selectSettingsPage(SettingsPage::backup); },
             SettingsBackupPanel::staticMetaObject);
        step("sheet-project-again", QStringLiteral("同步与迁移: back to 项目与迁移"), [view] { view->selectSettingsPage(SettingsPage::project); },
             SettingsProjectPanel::staticMetaObject);
    }
    shell.showingCloudWorkbench = false;
    settleWindowWork(300);
    for (const SettingsPage page : {SettingsPage::general, SettingsPage::appearance, SettingsPage::editor,
                                    SettingsPage::ai, SettingsPage::logs}) {
        const QString name = QStringLiteral("settings workspace: ") + rawValue(page);
        step(
            "workspace", name,
            [&shell, page] {
                shell.settingsWorkspacePage = page;
                shell.isSettingsWorkspaceVisible = true;
            },
            SettingsView::staticMetaObject);
        // The page in use: a scroll step, then what a writer changes there
        // (each undone untimed afterwards).
        SettingsView *view = bench.window().findChild<SettingsView *>();
        auto *scroll = view ? view->findChild<QScrollArea *>(QStringLiteral("settings.scroll")) : nullptr;
        if (scroll) {
            QScrollBar *bar = scroll->verticalScrollBar();
            const int top = bar->value();
            step("use", name + QStringLiteral(": scrolled"), [bar] { bar->setValue(bar->value() + 120); },
                 SettingsView::staticMetaObject);
            bar->setValue(top);
            settleWindowWork(300);
        }
        for (const PageUse &use : pageUses(page)) {
            QWidget *target = view ? use.find(*view) : nullptr;
            if (!target)
                continue;
            step("use", name + QStringLiteral(": ") + QLatin1String(use.what), [&use, target] { use.act(target); },
                 SettingsView::staticMetaObject);
            use.undo(target);
            settleWindowWork(300);
        }
        shell.isSettingsWorkspaceVisible = false;
        settleWindowWork(300);
    }
    return steps;
}

int windowMain(int argc, char **argv)
{
    prepareBenchWindowProcess();
    QApplication application(argc, argv);
    configureBenchWindowApplication();
    const std::optional<WindowBenchArguments> arguments = windowBenchArguments(application, "bench_app_shell");
    if (!arguments)
        return 2;
    const int rounds = arguments->rounds;
    std::printf("load average: %s\n", qPrintable(loadAverage()));
    std::vector<QString> names;
    std::vector<std::vector<double>> change, turn, added;
    for (int i = 0; i < rounds; ++i) {
        const auto steps = settingsWindowRound(arguments->root);
        std::printf("round %d\n", i + 1);
        for (std::size_t s = 0; s < steps.size(); ++s) {
            const auto &[name, timing] = steps[s];
            printWindowTiming(qPrintable(QStringLiteral("  ") + name), timing);
            if (names.size() <= s) {
                names.push_back(name);
                change.emplace_back();
                turn.emplace_back();
                added.emplace_back();
            }
            change[s].push_back(timing.firstChangeMs);
            turn[s].push_back(timing.longestTurnMs);
            added[s].push_back(timing.residentAfterMB - timing.residentBeforeMB);
        }
    }
    std::printf("over %d rounds, load average %s:\n", rounds, qPrintable(loadAverage()));
    for (std::size_t s = 0; s < names.size(); ++s) {
        const Stats c = statsOf(change[s]);
        const Stats t = statsOf(turn[s]);
        const Stats m = statsOf(added[s]);
        std::printf("%-44s first change median %.1f (max %.1f) ms, longest turn median %.1f (max %.1f) ms, "
                    "%+.1f MB\n",
                    qPrintable(names[s]), c.median, c.max, t.median, t.max, m.median);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "window") == 0)
        return windowMain(argc, argv);
    SafeWebView::registerScheme();
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 40;
    QTemporaryDir folder;
    const GeneratedVault generated = generateVault(folder.path());
    BenchApp bench;
    AppModel &model = bench.model();
    model.vault().projectRoot = generated.root;
    model.vault().hasProjectRootConfigured = true;
    model.vault().mainOutlineRelativePath = generated.mainOutlineRelativePath;
    model.preferences().betaOnboardingCompleted = true;
    model.shell().shouldShowBetaOnboarding = false;
    NORVELLETaskCenterStore store;
    for (int i = 0; i < 200; ++i) {
        NORVELLETaskRecord task;
        task.id = QStringLiteral("task-%1").arg(i);
        task.title = QStringLiteral("任务 %1").arg(i);
        task.status = i % 5 == 0 ? NORVELLETaskStatus::failed : NORVELLETaskStatus::succeeded;
        task.kind = i % 3 == 0 ? NORVELLETaskKind::ocr : NORVELLETaskKind::aiGeneration;
        task.checkpoints = QList<NORVELLETaskCheckpoint>(i % 4);
        store.tasks.append(task);
    }
    model.taskCenter().taskCenter = store;

    MainWindow window(model);
    window.resize(1440, 860);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    QCoreApplication::processEvents();
    ShellTopic &shell = model.shell();

    std::printf("| step | median | p95 |\n|---|---:|---:|\n");
    for (const RightPanelModeInfo &info : rightPanelModes()) {
        const RightPanelMode back =
            info.mode == RightPanelMode::takeover ? RightPanelMode::tasks : RightPanelMode::takeover;
        const auto times = timedWithRepaint(runs, window, {}, [&](int) {
            shell.selectRightPanelMode(back, QString());
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            shell.selectRightPanelMode(info.mode, QString());
        });
        const QByteArray label = (QStringLiteral("two mode switches, to ") + info.title).toUtf8();
        row(label.constData(), times);
    }
    row("settings workspace in or out",
        timedWithRepaint(runs, window, {}, [&](int run) { shell.isSettingsWorkspaceVisible = run % 2 == 0; }));
    // The rows below are on the writing window (the last run showed the settings).
    shell.isSettingsWorkspaceVisible = false;
    row("collapse or expand the right panel",
        timedWithRepaint(runs, window, {}, [&](int) { model.preferences().toggleRightPanel(); }));
    if (shell.isRightPanelCollapsed())
        model.preferences().toggleRightPanel();
    row("focus mode on or off", timedWithRepaint(runs, window, {}, [&](int) { model.editor().toggleFocusMode(); }));
    if (model.editor().isFocusModeEnabled())
        model.editor().toggleFocusMode();
    // The warm-up is a real resize (to 1200): the window is at 1440 already.
    row("resize 1440 ↔ 1200",
        timedWithRepaint(runs, window, {}, [&](int run) { window.resize(run % 2 ? 1440 : 1200, 860); }));
    window.resize(1440, 860);
    QCoreApplication::processEvents();
    // A drag of the window's edge, each step to a width the window has not
    // had: narrower by 7 points a step for half the runs, then wider again
    // between the widths it passed (distinct for up to 120 runs).
    const int half = (runs + 1) / 2;
    const auto dragWidth = [half](int run) {
        const int width = run <= half ? 1433 - 7 * run : 1436 - 7 * (2 * half - run);
        return std::max(width, MainWindow::kMinimumSize.width());
    };
    row("resize through new widths (a drag, 7 points a step)",
        timedWithRepaint(runs, window, {}, [&](int run) { window.resize(dragWidth(run), 860); }));
    window.resize(1440, 860);

    NORVELLEBottomStatusBar *bar = window.contentView()->statusBar();
    std::vector<double> refreshes;
    for (int run = 0; run <= runs * 5; ++run) {
        QElapsedTimer timer;
        timer.start();
        bar->refresh();
        if (run > 0)
            refreshes.push_back(msSince(timer));
    }
    row("status bar refresh over 200 tasks", refreshes);

    shell.showingHelpCenter = true;
    QCoreApplication::processEvents();
    auto *palette = window.findChild<HelpCommandCenterView *>();
    if (!palette)
        return 1;
    const QString queries[] = {QStringLiteral("导"), QStringLiteral("导出"), QStringLiteral("s"),
                               QStringLiteral("story"), QString()};
    std::vector<double> keystrokes;
    for (int run = 0; run <= runs * 5; ++run) {
        QElapsedTimer timer;
        timer.start();
        palette->setQuery(queries[run % 5]);
        if (run > 0)
            keystrokes.push_back(msSince(timer));
    }
    row("command center keystroke (filter, rows shown or hidden)", keystrokes);
    // The same keystrokes with the sheet laid out and painted before the next.
    QWidget *sheet = palette->window();
    std::vector<double> framed;
    for (int run = 0; run <= runs * 5; ++run) {
        QElapsedTimer timer;
        timer.start();
        palette->setQuery(queries[run % 5]);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        sheet->repaint();
        if (run > 0)
            framed.push_back(msSince(timer));
    }
    row("command center keystroke, sheet laid out and painted", framed);
    shell.showingHelpCenter = false;
    QCoreApplication::processEvents();

    // The first-run sheet: its first paint (built, laid out, painted), a
    // redraw after the main outline's status changed, and editor keystrokes,
    // which the page does not draw for.
    QElapsedTimer opening;
    opening.start();
    shell.shouldShowBetaOnboarding = true;
    auto *onboarding = window.contentView()->sheets()->sheet(ShellSheets::Kind::onboarding);
    if (!onboarding)
        return 1;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    onboarding->repaint();
    row("first-run sheet, first paint", {msSince(opening)});
    QCoreApplication::processEvents();
    auto *page = onboarding->findChild<BetaOnboardingView *>();
    VaultTopic &vault = model.vault();
    row("first-run sheet, redraw after mainOutlineStatus, laid out and painted",
        timedWithRepaint(runs, *onboarding, {}, [&](int run) {
            vault.mainOutlineStatus = QStringLiteral("主纲要：%1").arg(run);
            QCoreApplication::sendPostedEvents(page, QEvent::MetaCall);
        }));
    const int redraws = page->redrawCount();
    for (int i = 0; i < 1000; ++i) {
        model.editor().editorText = QStringLiteral("正文 %1").arg(i);
        QCoreApplication::processEvents();
    }
    std::printf("| first-run sheet, redraws for 1,000 editor keystrokes | %d | |\n", page->redrawCount() - redraws);
    return 0;
}
