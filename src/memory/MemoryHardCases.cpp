#include "memory/MemoryHardCases.h"

namespace {

std::function<void(const MemoryHardCaseReport &)> &observer()
{
    static std::function<void(const MemoryHardCaseReport &)> current;
    return current;
}

} // namespace

void recordMemoryHardCase(AppModel &model, const MemoryHardCaseReport &report)
{
    Q_UNUSED(model);
    if (observer())
        observer()(report);
}

void setMemoryHardCaseObserver(std::function<void(const MemoryHardCaseReport &)> newObserver)
{
    observer() = std::move(newObserver);
}
