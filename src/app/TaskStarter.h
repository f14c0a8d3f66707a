#pragma once

#include <functional>

#include "app/TaskHandle.h"

class QObject;

// Runs `work` on the thread of `context` (the main thread for every topic)
// once the work already queued there has finished. The work does not run
// when `context` is destroyed first, or when the returned handle was
// cancelled before it started.
TaskHandle startTask(QObject *context, std::function<void()> work);
