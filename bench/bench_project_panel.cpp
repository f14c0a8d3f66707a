// The sidebar's project panel on the 3,000-chapter vault with its companion
// files (about 9,000 files), the sidebar at 348 × 838:
//  - first paint: the panel built, laid out and painted (book home, filter,
//    navigation with the tree);
//  - the filter typed "第", "第1", "第12", "第123": each keystroke filtered,
//    laid out and painted;
//  - one scroll step of the tree, painted;
//  - the statistics line over 3,000 cards, 3,000 sections and the index;
//  - a 6,000 × 4,000 JPEG cover chosen: the main thread's time for the
//    request and the thumbnail's arrival, and its longest pause meanwhile;
//  - an unchanged vault started again with the sidebar: cover reads, project.json writes.
//
//     ninja -C build bench/bench_project_panel && QT_QPA_PLATFORM=offscreen
//     build/bench/bench_project_panel [--runs N]

#include <atomic>
#include <memory>

#include <QApplication>
#include <QFocusEvent>
#include <QImage>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTreeView>

#include "BenchApp.h"
#include "BenchSidebar.h"
#include "BenchChat.h"
#include "BenchStats.h"
#include "VaultGenerator.h"
#include "app/ShellTopic.h"
#include "chapters/BoardRecords.h"
#include "chapters/ChapterRecords.h"
#include "chapters/ChaptersTopic.h"
#include "intelligence/IntelligenceRecords.h"
#include "manuscript/ManuscriptRecords.h"
#include "overview/BookStatistics.h"
#include "platform/PreferenceStore.h"
#include "ui/sidebar/ProjectNavigation.h"
#include "ui/sidebar/ProjectPanel.h"
#include "ui/sidebar/SidebarView.h"
#include "vault/VaultTopic.h"
#include "vault/views/FileTreeSidebar.h"

// Takes one sidebar through painting, typing, scrolling and cover changes, then starts fresh
// models on the same vault folder. The sections must keep their order: sidebarFirstPaint hands
// over the sidebar that the typing, scrolling and cover sections use, and the cover file written
// for the thumbnail runs is the one that the restarts read. The first sidebar is destroyed before
// the restarts, so its cover reads cannot be counted among theirs. Background work is settled
// between sections to keep one section's leftovers out of the next one's figures.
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
    printStatsAgainst("panel first paint (book home, filter, tree)", firstPaint, 100);
    settleBackgroundWork();

    // Everything up to the scroll steps goes through this pointer, so the project panel has to be
    // the sidebar's current one; for another class the cast gives null.
    auto *panel = qobject_cast<ProjectPanel *>(sidebar->currentPanel());
    QLineEdit *field = panel->navigation()->filterField();
    const QStringList keystrokes{QStringLiteral("第"), QStringLiteral("第1"), QStringLiteral("第12"),
                                 QStringLiteral("第123")};
    std::vector<double> typed;
    double first = 0;
    for (int i = 0; i < runs; ++i) {
        // The emptied field is painted before the timer starts, so the first key of each run
        // filters from the full tree and does not pay for the clearing.
        field->clear();
        paintNow(sidebar.get());
        for (const QString &text : keystrokes) {
            QElapsedTimer timer;
            timer.start();
            QInputMethodEvent event;
            // Only the newest character is committed, because the field keeps what came before:
            // for 第12 the event carries just 2. An input method event delivers the text as
            // composed input, which a Chinese character needs.
            event.setCommitString(text.right(1));
            QApplication::sendEvent(field, &event);
            paintNow(sidebar.get());
            const double ms = double(timer.nsecsElapsed()) / 1e6;
            // Only the very first key of the first run is kept apart, as it bears the one-time
            // cost printed below. With 21 runs of four keys, the other 83 samples go into typed.
            if (i == 0 && text.size() == 1)
                first = ms;
            else
                typed.push_back(ms);
        }
    }
    std::printf("%-52s %.2f ms (the keys of 9,004 nodes made on the main thread)\n",
                "first keystroke, the field not focused before", first);
    // The field focused first: the keys are made on the pool before the first keystroke.
    model.vault().refreshFileTree();
    settleBackgroundWork();
    field->clear();
    field->setFocus();
    // Qt sends a focus event from setFocus() only if the window is active, which a benchmark
    // window need not be. Sending one directly runs the field's focus handling either way.
    QFocusEvent focusIn(QEvent::FocusIn, Qt::MouseFocusReason);
    QCoreApplication::sendEvent(field, &focusIn);
    // The work that the focus started has to end here; otherwise the keystroke below could overlap
    // with it and its time would mean something else.
    settleBackgroundWork();
    {
        QElapsedTimer timer;
        timer.start();
        QInputMethodEvent event;
        event.setCommitString(QStringLiteral("第"));
        QApplication::sendEvent(field, &event);
        paintNow(sidebar.get());
        std::printf("%-52s %.2f ms\n", "first keystroke after the field took the focus",
                    double(timer.nsecsElapsed()) / 1e6);
    }
    printStatsAgainst("filter keystroke (第, 第1, 第12, 第123)", statsOf(typed), 16);
    field->clear();
    paintNow(sidebar.get());

    // The tree's volumes unfolded, then scrolled a step at a time.
    FileTreeSidebar *tree = panel->navigation()->tree();
    tree->treeView()->expandToDepth(0);
    paintNow(sidebar.get());
    std::printf("tree %d px high, %d rows to scroll\n", tree->treeView()->viewport()->height(),
                tree->treeView()->verticalScrollBar()->maximum());
    QScrollBar *bar = tree->treeView()->verticalScrollBar();
    std::vector<double> steps;
    for (int i = 0; i < runs * 4; ++i) {
        QElapsedTimer timer;
        timer.start();
        // The modulo sends the bar back towards the top when it passes the end: with a maximum of
        // 100 and a single step of 1, 98 becomes 101 % 100 = 1. The lower bound of 1 avoids a
        // division by zero when there is nothing to scroll. The grab that follows renders the
        // viewport at once, so the painting is part of the step.
        bar->setValue((bar->value() + bar->singleStep() * 3) % std::max(1, bar->maximum()));
        (void)tree->treeView()->viewport()->grab();
        steps.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    printStatsAgainst("tree scroll step", statsOf(steps), 8);

    ManuscriptAssemblyManifest manifest;
    QList<ChapterCardRecord> cards;
    QList<ChapterIndexEntry> index;
    for (int i = 1; i <= 3000; ++i) {
        ManuscriptAssemblySection section;
        section.role = QStringLiteral("正文");
        // Every fiftieth section is left out, 60 of the 3,000, so 2,940 are included.
        section.included = i % 50 != 0;
        section.wordCount = 3000;
        section.chapterNumber = i;
        manifest.sections.append(section);
        ChapterCardRecord card;
        card.hasDraft = true;
        // Differs from the sections' 3,000 words, so a total shows its source: the included
        // sections add up to 8,820,000 words and the cards to 8,700,000.
        card.wordCount = 2900;
        card.chapterNumber = i;
        card.relativePath = QStringLiteral("01_正文卷/第%1章.md").arg(i);
        cards.append(card);
        ChapterIndexEntry entry;
        entry.number = i;
        index.append(entry);
    }
    ProjectIntelligenceSnapshot overview;
    overview.chapterCount = 3000;
    QString line;
    const Stats statistics = timedAfterReset(
        runs, [] {}, [&] { line = bookStatistics(manifest, cards, index, overview).line; });
    printStatsAgainst("statistics over 3,000 cards, sections, index", statistics, 5);

    // A 6,000 × 4,000 JPEG as the cover.
    {
        // At four bytes a pixel the image takes 96 MB; the enclosing block releases it before the
        // cover runs are timed. The format stores one QRgb per pixel, which is what makes the row
        // cast below valid.
        QImage big(6000, 4000, QImage::Format_RGB32);
        for (int y = 0; y < big.height(); ++y) {
            auto *row = reinterpret_cast<QRgb *>(big.scanLine(y));
            for (int x = 0; x < big.width(); ++x)
                row[x] = qRgb(x % 256, y % 256, (x + y) % 256);
        }
        QDir(generated.root).mkpath(QStringLiteral(".norvelle/assets"));
        big.save(generated.root + QStringLiteral("/.norvelle/assets/cover.jpg"), "JPEG", 85);
    }
    std::vector<double> mainThread;
    double longestPause = 0;
    std::vector<double> pauses;
    for (int i = 0; i < 9; ++i) {
        // A new signature each run: the file's time moves on.
        QFile cover(generated.root + QStringLiteral("/.norvelle/assets/cover.jpg"));
        // The file must be open for its time to be set, and ReadWrite keeps its contents where
        // WriteOnly would truncate them. The offset i + 1 grows with each run, so the times keep
        // moving forward.
        if (cover.open(QIODevice::ReadWrite))
            cover.setFileTime(QDateTime::currentDateTime().addSecs(i + 1), QFileDevice::FileModificationTime);
        cover.close();
        // Adds up two separate pieces of main-thread work, the metadata change and the adoption;
        // the wait between them is judged by its longest pause instead.
        double spent = 0;
        QElapsedTimer timer;
        timer.start();
        model.vault().projectMetadata.modify([](NORVELLEProjectMetadata &metadata) {
            metadata.coverImageRelativePath = QStringLiteral(".norvelle/assets/cover.jpg");
        });
        spent += double(timer.nsecsElapsed()) / 1e6;
        bool arrived = false;
        // Nothing runs the event loop between the metadata change and this connection, so an
        // arrival delivered through the loop is still caught.
        QMetaObject::Connection done =
            QObject::connect(sidebar.get(), &SidebarView::coverImageChanged, [&] { arrived = true; });
        const double pause = runUntil([&] { return arrived; }, 1, 50);
        longestPause = std::max(longestPause, pause);
        pauses.push_back(pause);
        // The lambda refers to this iteration's arrived, so it must be gone before that variable
        // is, and before the signal is emitted by hand below.
        QObject::disconnect(done);
        if (i == 0)
            std::printf("cover thumbnail %dx%d\n", sidebar->cachedCoverImage().width(),
                        sidebar->cachedCoverImage().height());
        // The thumbnail's adoption: what its arrival runs on the main thread (the panel's texts, the preview).
        QElapsedTimer adoption;
        adoption.start();
        // The real arrival was handled inside runUntil, mixed with other events. Emitting the
        // signal again runs directly connected slots before the call returns, so they can be timed
        // alone.
        Q_EMIT sidebar->coverImageChanged();
        spent += double(adoption.nsecsElapsed()) / 1e6;
        mainThread.push_back(spent);
        // Without the reset, the next run would assign the path that the metadata already holds,
        // which is no change.
        model.vault().projectMetadata.modify(
            [](NORVELLEProjectMetadata &metadata) { metadata.coverImageRelativePath.reset(); });
        settleBenchEvents();
    }
    printStatsAgainst("6,000 x 4,000 JPEG cover: main-thread time", statsOf(mainThread), 2);
    std::printf("%-52s longest main-thread pause %.2f ms  (target <= 16 ms)\n", "6,000 x 4,000 JPEG cover",
                longestPause);
    printStats("  each run's longest pause", statsOf(pauses));

    // An unchanged vault opened again with the sidebar shown: the cover read
    // once, project.json left as it was.
    model.vault().projectMetadata.modify([](NORVELLEProjectMetadata &metadata) {
        metadata.coverImageRelativePath = QStringLiteral(".norvelle/assets/cover.jpg");
    });
    // The restarts below build new models that share only the folder with this one, so the cover
    // path has to be on disk by then.
    model.vault().saveCurrentBookInfo();
    sidebar.reset();
    settleBackgroundWork();
    // Atomic, so the count holds whichever thread calls the observer.
    std::atomic<int> reads{0};
    SidebarView::coverReadObserver() = [&reads](const QString &) { ++reads; };
    const QString metadataFile = generated.root + QStringLiteral("/.norvelle/project.json");
    for (int start = 0; start < 2; ++start) {
        const QFileInfo before(metadataFile);
        const QDateTime modified = before.lastModified();
        const qint64 size = before.size();
        reads = 0;
        // Each start gets new preferences with the same two values, so what the first start leaves
        // in the vault is all that can carry over to the second.
        QTemporaryDir home;
        PreferenceStore preferences(home.filePath(QStringLiteral("preferences.ini")));
        preferences.setValue(QStringLiteral("tovi.projectRoot"), generated.root);
        preferences.setValue(QStringLiteral("tovi.betaOnboardingCompleted"), true);
        SilentPrompt prompt;
        EmptyKeychain keychain;
        auto opened = std::make_unique<AppModel>(AppModel::Services{&preferences, &prompt, &keychain});
        auto shown = std::make_unique<SidebarView>(*opened, false);
        shown->resize(348, 838);
        shown->show();
        settleBackgroundWork();
        runUntil([&] { return !shown->cachedCoverImage().isNull(); }, 1, 50);
        // Settled once more after the cover has arrived, so that a late write of project.json
        // still falls before the check.
        settleBackgroundWork();
        // A new object is needed because QFileInfo caches what it has read. An equal time and size
        // together count as not written.
        const QFileInfo after(metadataFile);
        std::printf("%-52s cover read %d time(s), project.json %s\n",
                    start == 0 ? "a start of the vault" : "an unchanged start again", int(reads),
                    after.lastModified() == modified && after.size() == size ? "not written" : "written");
        // The view was built on the model and must go first. The preferences, prompt and keychain
        // are declared before both and outlive them.
        shown.reset();
        opened.reset();
    }
    // The observer is shared beyond this function and holds a reference to the local counter, so
    // it is emptied before the counter goes out of scope.
    SidebarView::coverReadObserver() = {};
    return 0;
}
