/*
 * Holds one process-wide ledger behind a replaceable pointer that is never left null: the setter
 * turns a null argument into a fresh ledger that records nothing.
 */
#include "memory/MemoryGrowthHandOver.h"

namespace {

// Stand-in until the memory growth ledger exists: records nothing.
class UnrecordedMemoryGrowth final : public MemoryGrowthLedger
{
public:
    Status recordConfirmedMemoryGrowth(const QString &, const ConfirmedMemoryGrowth &) override { return {}; }
    Status recordPublishedMemoryGrowth(const QString &, const PublishedMemoryGrowth &) override { return {}; }
};

std::shared_ptr<MemoryGrowthLedger> &current()
{
    static std::shared_ptr<MemoryGrowthLedger> ledger = std::make_shared<UnrecordedMemoryGrowth>();
    return ledger;
}

} // namespace

MemoryGrowthLedger &memoryGrowthLedger()
{
    // The reference lasts only while this ledger stays set or has another owner.
    return *current();
}

void setMemoryGrowthLedger(std::shared_ptr<MemoryGrowthLedger> ledger)
{
    current() = ledger ? std::move(ledger) : std::make_shared<UnrecordedMemoryGrowth>();
}
