// The design components at the window's size (1440 × 860): a scroll area of
// 300 section cards with their headers, 300 glass tiles and 40 floating cards
// with shadows, drawn the first time, drawn again in full, and scrolled by
// one step; then 1,000 stat cards laid out in a column.
//
//     ninja -C build bench/bench_design_components && QT_QPA_PLATFORM=offscreen build/bench/bench_design_components
//     --runs 60

#include <cstdio>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "BenchStats.h"
#include "ui/DesignComponents.h"
#include "ui/shell/ShellAppearance.h"

namespace {

// Everything is parented to the page, directly or through a card, so deleting the page frees the
// whole tree. With a null parent the caller has to take ownership, which main does by handing the
// page to the scroll area.
QWidget *cardsPage(QWidget *parent)
{
    auto *page = new QWidget(parent);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(14);
    int tiles = 0;
    int floating = 0;
    for (int i = 0; i < 300; ++i) {
        SurfaceFrame *card = makeSectionCard(page);
        auto *box = new QVBoxLayout(card);
        box->setSpacing(8);
        box->addWidget(new NORVELLESectionHeader(QStringLiteral("第%1节 章节细纲").arg(i + 1),
                                                 QStringLiteral("本节的人物、冲突和伏笔，按章节顺序列出。"),
                                                 QStringLiteral("doc.text"), card));
        auto *row = new QHBoxLayout;
        // The fourth argument alternates with the card's index, so 150 tiles are built with true
        // and 150 with false.
        row->addWidget(new NORVELLEGlassIconTile(QStringLiteral("folder"), 28, toneColor(ToneColor::accent), i % 2 == 0,
                                                 0.46, card));
        ++tiles;
        // The stretch takes the spare width of the row, which leaves the tile at its leading edge.
        row->addStretch(1);
        box->addLayout(row);
        column->addWidget(card);
        // 300 cards hold 43 multiples of 7 (0, 7 … 294), so the cap decides the count: the 40th
        // floating card follows i = 273, and the last 26 section cards have none between them.
        if (i % 7 == 0 && floating < 40) {
            SurfaceFrame *overlay = makeFloatingCard(page);
            auto *inner = new QVBoxLayout(overlay);
            inner->addWidget(
                toneLabel(QStringLiteral("浮动摘要 %1").arg(floating + 1), ToneColor::primary, 1, true, overlay));
            column->addWidget(overlay);
            ++floating;
        }
    }
    std::printf("section cards 300, tiles %d, floating cards %d\n", tiles, floating);
    return page;
}

// A handler run by the first pass can leave new work queued, such as a layout request; the second
// pass picks it up before a timer is read or started.
void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // A smaller count from the command line is raised to 5.
    const int runs = std::max(5, runsArgument(app, 60));
    QApplication::setPalette(ShellAppearance::lightPalette());
    std::printf("load average %s\n", qPrintable(loadAverage()));

    QScrollArea area;
    // The page follows the viewport's width, so the cards are laid out at the window's size
    // instead of the page's own size hint.
    area.setWidgetResizable(true);
    area.resize(1440, 860);
    QElapsedTimer build;
    build.start();
    // The scroll area takes ownership of the page. The time covers construction, showing and the
    // events handled in settle().
    area.setWidget(cardsPage(nullptr));
    area.show();
    settle();
    std::printf("%-52s %7.2f ms\n", "built and laid out", double(build.nsecsElapsed()) / 1e6);

    // Each paint draws the viewport with every card, tile and shadow in view.
    QImage target(area.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    // render() draws the viewport and its children into the image before it returns, so no timing
    // waits for the event loop to deliver a paint.
    const auto paint = [&] { area.viewport()->render(&target); };
    QElapsedTimer first;
    first.start();
    paint();
    std::printf("%-52s %7.2f ms  (target <= 60 ms)\n", "first paint", double(first.nsecsElapsed()) / 1e6);

    QScrollBar *bar = area.verticalScrollBar();
    // Starting from the middle leaves room to scroll both ways; at an end setValue() would clamp
    // and the step would move nothing.
    bar->setValue(bar->maximum() / 2);
    settle();
    const Stats full = timedAfterReset(
        runs, [] {}, paint);
    printStatsAgainst("full repaint of the visible cards", full, 12);

    int step = 0;
    const Stats scroll = timedAfterReset(
        runs, [] {},
        [&] {
            // The step counter outlives the single run: calls 0 to 19 scroll down, 20 to 39 back
            // up, and so on. The position therefore stays within 60 single steps of where it
            // began, however many runs are asked for.
            bar->setValue(bar->value() + ((step++ / 20) % 2 == 0 ? bar->singleStep() * 3 : -bar->singleStep() * 3));
            paint();
        });
    printStatsAgainst("one scroll step (3 lines) and its paint", scroll, 8);

    QApplication::setPalette(ShellAppearance::darkPalette());
    // Handles the events of the palette change first, so they do not count towards the first dark
    // repaint.
    settle();
    const Stats dark = timedAfterReset(
        runs, [] {}, paint);
    printStatsAgainst("full repaint, dark", dark, 12);

    // 1,000 stat cards in a column, built and laid out at the window's width.
    const Stats stats = timedAfterReset(
        std::max(5, runs / 10), [] {},
        [&] {
            // The host lives on the stack of the timed lambda, so deleting its 1,000 cards is part
            // of the measured time.
            QWidget host;
            auto *column = new QVBoxLayout(&host);
            for (int i = 0; i < 1000; ++i) {
                column->addWidget(new NORVELLEStatCard(
                    QStringLiteral("字数"), QString::number(12000 + i * 37), QStringLiteral("本卷已定稿章节的正文字数"),
                    QStringLiteral("text.book.closed"), toneColor(ToneColor::accent), {}, &host));
            }
            host.resize(1440, 860);
            // The host is never shown, so the layout is forced here, after the resize has given it
            // its width.
            column->activate();
        });
    printStatsAgainst("1,000 stat cards built and laid out", stats, 80);
    return 0;
}
