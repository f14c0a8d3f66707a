/*
 * Fills the gaps of a decoded commit, hashes the records through one shared helper and turns the
 * store into bytes and back. A default is taken when a key is absent, so an empty text that is
 * present stays empty.
 */
#include "ai/director/ChapterCommitRecords.h"

#include "app/Clock.h"
#include "app/JsonWriter.h"
#include "app/RecordHash.h"
#include "app/Uuid.h"

void ChapterCommitRecord::jsonDidDecode(ChapterCommitRecord &commit, const QJsonObject &object)
{
    // Two decodings of the same bytes give a commit without an id two different ids.
    if (json::isAbsent(object, QLatin1StringView("id")))
        commit.id = newUpperUuidString();
    if (json::isAbsent(object, QLatin1StringView("chapterSummary")))
        commit.chapterSummary = commit.reviewSummary;
    if (json::isAbsent(object, QLatin1StringView("createdAt")))
        commit.createdAt = displayTimestampNow();
    // Must follow the createdAt step: with both keys absent, both fields get one stamp.
    if (json::isAbsent(object, QLatin1StringView("updatedAt")))
        commit.updatedAt = commit.createdAt;
}

size_t qHash(const ChapterCommitProjectionStatus &status, size_t seed)
{
    return json::recordHash(status, seed);
}

size_t qHash(const ChapterCommitRecord &commit, size_t seed)
{
    return json::recordHash(commit, seed);
}

size_t qHash(const ChapterCommitStore &store, size_t seed)
{
    return json::recordHash(store, seed);
}

Result<ChapterCommitStore> decodeChapterCommitStore(const QByteArray &bytes)
{
    return json::fromJsonBytes<ChapterCommitStore>(bytes);
}

QByteArray chapterCommitStoreBytes(const ChapterCommitStore &store)
{
    // Texts, integers, booleans and enumerations only: nothing the writer can refuse.
    json::WriteContext context;
    return json::encodeBytes(store, context);
}
