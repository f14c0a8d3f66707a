#pragma once

#include <functional>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QWidget>

inline double msSince(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// One step, then the window laid out and painted at once; the first of the
// runs + 1 is a warm-up. `before`, when given, runs untimed ahead of each step.
inline std::vector<double> timedWithRepaint(int runs, QWidget &window, const std::function<void(int)> &before,
                                            const std::function<void(int)> &step)
{
    std::vector<double> times;
    for (int run = 0; run <= runs; ++run) {
        if (before)
            before(run);
        QElapsedTimer timer;
        timer.start();
        step(run);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        window.repaint();
        if (run > 0)
            times.push_back(msSince(timer));
        QCoreApplication::processEvents();
    }
    return times;
}
