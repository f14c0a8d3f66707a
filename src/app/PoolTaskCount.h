#pragma once

#include <QtGlobal>

// How many jobs the task starters ran on a pool have finished, ever. For
// tests and benches that let background work settle: a job that finished
// after a count was taken may have a result still on its way to the main
// thread.
quint64 finishedPoolTasks();
