// The sidebar on the 3,000-chapter vault with its companion files, at the
// width a 1440 × 860 window gives it (348 × 838):
//  - first paint: the sidebar built, laid out and painted (rail, header and
//    the project panel with the file tree);
//  - one rail switch: the item selected, its panel built, laid out and
//    painted, for each item in turn;
//  - 20 switches in a row with the deferred refreshes they start: the
//    longest main-thread pause meanwhile;
//  - on an unchanged vault, the files 星球, 资料 and 规则 open once their
//    refreshes ran (inotify on the vault and the application folders);
//  - the four workbench panels over large state held in memory (500 research
//    cards, 40 rule packs, a growth queue of 300, 60 templates): each one's
//    first paint, a keystroke in the template filter and a refill of the
//    rule pack picker.
//
//     ninja -C build bench/bench_sidebar && QT_QPA_PLATFORM=offscreen
//     build/bench/bench_sidebar [--runs N]

#include <memory>
#include <sys/inotify.h>
#include <unistd.h>

#include <QApplication>
#include <QDirIterator>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>

#include "BenchApp.h"
#include "BenchSidebar.h"
#include "BenchChat.h"
#include "BenchStats.h"
#include "VaultGenerator.h"
#include "app/AppPaths.h"
#include "app/ShellTopic.h"
#include "bootstrap/BootstrapRecords.h"
#include "research/ResearchTopic.h"
#include "skills/SkillGrowthTopic.h"
#include "skills/SkillsTopic.h"
#include "support/OpenedFiles.h"
#include "ui/sidebar/CloudSidebarPanel.h"
#include "ui/sidebar/LibrarySidebarPanel.h"
#include "ui/sidebar/SidebarView.h"
#include "ui/sidebar/SkillsSidebarPanel.h"
#include "ui/sidebar/TemplatesSidebarPanel.h"

using RailItem = SidebarView::RailItem;

namespace {

// An inotify watch of IN_OPEN on every folder below each root.
int watchOpens(const QStringList &roots)
{
    const int watch = ::inotify_init1(IN_NONBLOCK);
    for (const QString &root : roots) {
        if (!QFileInfo(root).isDir())
            continue;
        ::inotify_add_watch(watch, QFile::encodeName(root).constData(), IN_OPEN);
        QDirIterator folders(root, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (folders.hasNext())
            ::inotify_add_watch(watch, QFile::encodeName(folders.next()).constData(), IN_OPEN);
    }
    return watch;
}

// Lets the deferred refreshes of a selection (180 ms at most) run.
void waitPastSelectionRefreshes()
{
    QElapsedTimer clock;
    clock.start();
    runUntil([&clock] { return clock.elapsed() > 260; });
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int runs = std::max(5, runsArgument(app, 21));
    QTemporaryDir dir;
    BenchApp bench;
    AppModel &model = bench.model();
    const GeneratedVault generated = showSidebarBenchBook(bench, dir);

    std::unique_ptr<SidebarView> sidebar;
    const Stats firstPaint = sidebarFirstPaint(model, runs, sidebar);
    printStatsAgainst("first paint (rail, header, project panel)", firstPaint, 100);

    // Warm every panel once, and let the refreshes read what they need.
    for (RailItem item : SidebarView::allRailItems()) {
        sidebar->selectRailItem(item);
        paintNow(sidebar.get());
        waitPastSelectionRefreshes();
    }
    sidebar->selectRailItem(RailItem::project);
    settleBackgroundWork();

    const QList<RailItem> cycle{RailItem::templates, RailItem::storygraph, RailItem::search,
                                RailItem::library,   RailItem::skills,     RailItem::cloud,
                                RailItem::project,   RailItem::settings,   RailItem::project};
    std::vector<double> all;
    for (RailItem item : cycle) {
        std::vector<double> samples;
        for (int i = 0; i < runs; ++i) {
            // From 项目 (or from 搜索 for 项目 itself), the refreshes of the last switch run out.
            sidebar->selectRailItem(item == RailItem::project ? RailItem::search : RailItem::project);
            paintNow(sidebar.get());
            settleBenchEvents();
            QElapsedTimer timer;
            timer.start();
            sidebar->selectRailItem(item);
            paintNow(sidebar.get());
            samples.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        all.insert(all.end(), samples.begin(), samples.end());
        const QByteArray label = (QStringLiteral("switch to ") + SidebarView::rawValue(item)).toUtf8();
        printStatsAgainst(label.constData(), statsOf(samples), 16);
        waitPastSelectionRefreshes();
    }
    printStatsAgainst("every rail switch", statsOf(all), 16);

    // 20 switches in a row, 50 ms apart, with the refreshes they start.
    sidebar->selectRailItem(RailItem::project);
    waitPastSelectionRefreshes();
    int done = 0;
    QTimer switches;
    switches.setInterval(50);
    QObject::connect(&switches, &QTimer::timeout, [&] {
        const QList<RailItem> items{RailItem::templates, RailItem::storygraph, RailItem::search, RailItem::library,
                                    RailItem::skills,    RailItem::cloud,      RailItem::project};
        sidebar->selectRailItem(items.at(done % items.size()));
        if (++done == 20)
            switches.stop();
    });
    switches.start();
    const double pause = runUntil([&] { return done >= 20; }, 1, 300);
    std::printf("%-52s longest main-thread pause %.2f ms  (target <= 16 ms)\n", "20 switches in a row", pause);

    // An unchanged vault: the three refreshes check signatures and open nothing.
    sidebar->selectRailItem(RailItem::project);
    waitPastSelectionRefreshes();
    const int watch = watchOpens({generated.root, appSupportDirectory()});
    for (RailItem item : {RailItem::templates, RailItem::library, RailItem::skills}) {
        filesOpened(watch);
        sidebar->selectRailItem(item);
        paintNow(sidebar.get());
        waitPastSelectionRefreshes();
        const QStringList opened = filesOpened(watch);
        std::printf("%-52s %lld files opened%s%s\n",
                    qPrintable(QStringLiteral("unchanged vault, ") + SidebarView::rawValue(item)),
                    qlonglong(opened.size()), opened.isEmpty() ? "" : ": ",
                    qPrintable(opened.mid(0, 8).join(QStringLiteral(", "))));
        sidebar->selectRailItem(RailItem::project);
        waitPastSelectionRefreshes();
    }
    ::close(watch);

    // The workbench panels over large state, set in memory (no file behind it).
    {
        ResearchLibraryStore library;
        for (int i = 0; i < 500; ++i) {
            ResearchItem item;
            item.id = QStringLiteral("R%1").arg(i);
            item.title = QStringLiteral("资料 %1").arg(i);
            item.oneLineSummary = QStringLiteral("第 %1 条资料的一句话摘要，写明来源和可用之处").arg(i);
            library.items.append(item);
        }
        model.research().researchLibrary = library;
        QList<SkillProfile> packs;
        for (int i = 0; i < 40; ++i)
            packs.append(SkillProfile{QStringLiteral("pack-%1").arg(i),
                                      QStringLiteral("pack-%1").arg(i),
                                      QStringLiteral("规则包 %1").arg(i),
                                      {},
                                      {},
                                      {}});
        model.skills().skills = packs;
        model.skills().selectedSkillID = packs.at(20).id;
        SkillGrowthQueue queue;
        for (int i = 0; i < 300; ++i) {
            SkillGrowthItem item;
            item.title = QStringLiteral("候选 %1").arg(i);
            queue.items.append(item);
        }
        model.skillGrowth().skillGrowthQueue = queue;
        QList<NovelTemplateManifest> templates = model.skills().novelTemplates();
        for (int i = templates.size(); i < 60; ++i) {
            NovelTemplateManifest manifest;
            manifest.id = QStringLiteral("t-%1").arg(i);
            manifest.displayName = QStringLiteral("模板 %1").arg(i);
            manifest.planetName = QStringLiteral("星球 %1").arg(i);
            manifest.genre = QStringLiteral("类型 %1").arg(i % 7);
            manifest.summary = QStringLiteral("第 %1 个模板的概要").arg(i);
            manifest.tags = {QStringLiteral("标签%1").arg(i), QStringLiteral("雨夜"), QStringLiteral("港口")};
            templates.append(manifest);
        }
        model.skills().novelTemplates = templates;
    }
    settleBenchEvents();
    const auto firstPaintOf = [&](const char *what, const std::function<QWidget *()> &make) {
        std::vector<double> samples;
        for (int i = 0; i < runs; ++i) {
            QElapsedTimer timer;
            timer.start();
            std::unique_ptr<QWidget> panel(make());
            panel->resize(324, 1400);
            panel->show();
            paintNow(panel.get());
            samples.push_back(double(timer.nsecsElapsed()) / 1e6);
            panel.reset();
            settleBenchEvents();
        }
        printStatsAgainst(what, statsOf(samples), 50);
    };
    firstPaintOf("first paint: 资料 (500 cards, 8 shown)", [&] { return new LibrarySidebarPanel(model); });
    firstPaintOf("first paint: 规则 (40 packs, queue of 300)", [&] { return new SkillsSidebarPanel(*sidebar); });
    firstPaintOf("first paint: 同步", [&] { return new CloudSidebarPanel(model); });
    firstPaintOf("first paint: 星球 (60 templates)", [&] { return new TemplatesSidebarPanel(model); });

    TemplatesSidebarPanel templatesPanel(model);
    templatesPanel.resize(324, 1400);
    templatesPanel.show();
    paintNow(&templatesPanel);
    QLineEdit *filter = templatesPanel.filterField();
    std::vector<double> keystrokes;
    for (int i = 0; i < runs * 4; ++i) {
        QElapsedTimer timer;
        timer.start();
        const bool typing = i % 2 == 0;
        QKeyEvent press(QEvent::KeyPress, typing ? Qt::Key_A : Qt::Key_Backspace, Qt::NoModifier,
                        typing ? QStringLiteral("a") : QString());
        QCoreApplication::sendEvent(filter, &press);
        paintNow(&templatesPanel);
        keystrokes.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    printStatsAgainst("templates filter keystroke", statsOf(keystrokes), 8);

    SkillsSidebarPanel skillsPanel(*sidebar);
    skillsPanel.resize(324, 1000);
    skillsPanel.show();
    paintNow(&skillsPanel);
    std::vector<double> refills;
    for (int i = 0; i < runs; ++i) {
        QList<SkillProfile> packs = model.skills().skills();
        std::rotate(packs.begin(), packs.begin() + 1, packs.end());
        QElapsedTimer timer;
        timer.start();
        model.skills().skills = packs;
        paintNow(&skillsPanel);
        refills.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    printStatsAgainst("skills picker refill (40 packs)", statsOf(refills), 16);
    return 0;
}
