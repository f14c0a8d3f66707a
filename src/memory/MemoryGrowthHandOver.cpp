#include "memory/MemoryGrowthHandOver.h"

#include "memory/MemoryGrowthIntake.h"

namespace {

// The ledger of `.norvelle/memory/growth.json`.
class GrowthFileLedger final : public MemoryGrowthLedger
{
public:
    Result<QString> recordConfirmedMemoryGrowth(const QString &vaultRoot, const ConfirmedMemoryGrowth &growth) override
    {
        Result<RecordedMemoryGrowth> recorded = ::recordConfirmedMemoryGrowth(
            vaultRoot, growth.title, growth.operation, growth.memoryKey, growth.memoryClass, growth.statement,
            growth.sourceRelativePath, growth.sourceOfTruth, growth.sourceID, growth.excerpt);
        if (!recorded)
            return failure(recorded.error());
        return memoryGrowthKeptCopyLogLine(recorded.value());
    }

    Result<QString> recordPublishedMemoryGrowth(const QString &vaultRoot, const PublishedMemoryGrowth &growth) override
    {
        Result<RecordedMemoryGrowth> recorded = ::recordPublishedMemoryGrowth(
            vaultRoot, growth.title, growth.operation, growth.memoryKey, growth.memoryClass, growth.statement,
            growth.evidenceKind, growth.sourceID, growth.sourceRelativePath, growth.excerpt);
        if (!recorded)
            return failure(recorded.error());
        return memoryGrowthKeptCopyLogLine(recorded.value());
    }
};

std::shared_ptr<MemoryGrowthLedger> &current()
{
    static std::shared_ptr<MemoryGrowthLedger> ledger = std::make_shared<GrowthFileLedger>();
    return ledger;
}

} // namespace

MemoryGrowthLedger &memoryGrowthLedger()
{
    return *current();
}

void setMemoryGrowthLedger(std::shared_ptr<MemoryGrowthLedger> ledger)
{
    current() = ledger ? std::move(ledger) : std::make_shared<GrowthFileLedger>();
}
