/*
 * Turns the contract store into file bytes and back, and hashes its records, by handing each job
 * to the generic JSON code, which works from the field lists declared beside the records. The only
 * hand-written mapping is the short strand label.
 */
#include "ai/director/StoryRuntimeContractRecords.h"

#include "app/JsonWriter.h"
#include "app/RecordHash.h"

QString storyRuntimeStrandLabel(StoryRuntimeStrand strand)
{
    switch (strand) {
    case StoryRuntimeStrand::quest:
        return QStringLiteral("主线");
    case StoryRuntimeStrand::fire:
        return QStringLiteral("关系");
    case StoryRuntimeStrand::constellation:
        return QStringLiteral("世界观");
    }
    // Reached only by a value outside the three enumerators; leaving out a default case lets
    // compilers warn when a new strand lacks a label.
    return {};
}

size_t qHash(const StoryRuntimeStrandTarget &target, size_t seed)
{
    return json::recordHash(target, seed);
}

size_t qHash(const StoryRuntimeContract &contract, size_t seed)
{
    return json::recordHash(contract, seed);
}

size_t qHash(const StoryRuntimeContractStore &store, size_t seed)
{
    return json::recordHash(store, seed);
}

Result<StoryRuntimeContractStore> decodeStoryRuntimeContractStore(const QByteArray &bytes)
{
    return json::fromJsonBytes<StoryRuntimeContractStore>(bytes);
}

QByteArray storyRuntimeContractStoreBytes(const StoryRuntimeContractStore &store)
{
    // Texts, integers and enumerations only: nothing the writer can refuse.
    json::WriteContext context;
    return json::encodeBytes(store, context);
}
