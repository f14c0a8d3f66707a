#pragma once

// What the two sidebar benches start with: the 3,000-chapter vault with its
// companion files shown in a bench app, and the sidebar's first paint on it.

#include <cstdio>
#include <memory>

#include <QCoreApplication>
#include <QEvent>
#include <QTemporaryDir>
#include <QWidget>

#include "BenchApp.h"
#include "BenchChat.h"
#include "BenchStats.h"
#include "VaultGenerator.h"
#include "app/ShellTopic.h"
#include "ui/sidebar/SidebarView.h"

// Lays out what is waiting and paints the widget now.
inline void paintNow(QWidget *widget)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    widget->repaint();
}

// The book generated into `dir`, shown and settled.
inline GeneratedVault showSidebarBenchBook(BenchApp &bench, const QTemporaryDir &dir)
{
    VaultGeneratorOptions options;
    options.companionFiles = true;
    const GeneratedVault generated = generateVault(dir.filePath(QStringLiteral("书稿")), options);
    bench.model().shell().shouldShowBetaOnboarding = false;
    bench.showGeneratedVault(generated);
    settleBackgroundWork();
    std::printf("%d files; load average %s\n", generated.files, qPrintable(loadAverage()));
    return generated;
}

// A 348 × 838 sidebar made, laid out and painted `runs` times; `sidebar`
// holds the last one.
inline Stats sidebarFirstPaint(AppModel &model, int runs, std::unique_ptr<SidebarView> &sidebar)
{
    return timedAfterReset(
        runs,
        [&] {
            sidebar.reset();
            settleBenchEvents();
        },
        [&] {
            sidebar = std::make_unique<SidebarView>(model, false);
            sidebar->resize(348, 838);
            sidebar->show();
            paintNow(sidebar.get());
        });
}
