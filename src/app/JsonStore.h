#pragma once

#include <QString>

#include "app/Json.h"
#include "app/JsonWriter.h"
#include "app/TextFile.h"

// The one writer of JSON stores and the shared reader rules.
//
// writeJSONFile: parent folders created, indented (unindented for a store
// whose json::storeLayout says so), keys sorted at every level,
// "/" unescaped, replaced atomically; identical bytes leave the file alone;
// any failure is returned and the previous file stays as it was. Callable
// from any thread.
//
// readJsonStore: a missing file is an empty store (the caller's default); a
// file that cannot be read or decoded is Unreadable with a Chinese reason and
// is remembered, so that the first write that would replace it first renames
// it aside ("<name>.unreadable-yyyyMMdd-HHmm") instead of overwriting it.

// The damaged-store registry behind the rule above. Thread-safe.
void noteUnreadableStore(const QString &path);
void forgetUnreadableStore(const QString &path);
bool isUnreadableStore(const QString &path);

inline constexpr qint64 kStoreReadLimit = 512LL * 1024 * 1024;

struct JsonWriteOutcome {
    bool written = false;       // false: identical bytes were already on disk
    QString keptUnreadableCopy; // path of a damaged file set aside by this write
};

Result<JsonWriteOutcome> writeJsonValue(const QJsonValue &value, const QString &path);
// The same for a store that formats itself piece by piece: `bytes` must be
// exactly what json::format gives for its value (a caller keeps a test that
// says so). A store its reader would refuse is never written: bytes past
// `readLimit` (the limit the store is read with) fail with TooLarge
// ("“<name>”过大：…，未写入") and the file stays as it was.
Result<JsonWriteOutcome> writeFormattedJson(const QByteArray &bytes, const QString &path,
                                            qint64 readLimit = kStoreReadLimit);

// The error of a store value holding a NaN or an infinity, naming the file.
AppError nonFiniteStoreError(const QString &path);

// Records are written straight to bytes (json::encodeBytes), the same bytes
// as writeJsonValue of their QJsonValue (in the store's layout).
// encodeJSONFile gives the bytes writeJSONFile writes to `path`, or its error.
template <typename T>
Result<QByteArray> encodeJSONFile(const T &value, const QString &path)
{
    json::WriteContext context;
    QByteArray bytes = json::encodeBytes(value, context);
    if (context.error)
        return failure(*context.error);
    if (context.nonFinite)
        return failure(nonFiniteStoreError(path));
    return bytes;
}
template <typename T>
Result<JsonWriteOutcome> writeJSONFile(const T &value, const QString &path, qint64 readLimit = kStoreReadLimit)
{
    auto bytes = encodeJSONFile(value, path);
    if (!bytes)
        return failure(bytes.error());
    return writeFormattedJson(*bytes, path, readLimit);
}

enum class StoreState { Missing, Loaded, Unreadable };

template <typename T>
struct StoreRead {
    StoreState state = StoreState::Missing;
    T value{};
    AppError error; // set when Unreadable

    bool loaded() const { return state == StoreState::Loaded; }
    bool missing() const { return state == StoreState::Missing; }
    bool unreadable() const { return state == StoreState::Unreadable; }
};

// Bytes of a store file with the store rules: Missing, Loaded or Unreadable.
StoreRead<QByteArray> readStoreBytes(const QString &path, qint64 maxBytes = kStoreReadLimit);

// The error of a store whose text is not valid JSON of its record, naming the file.
AppError undecodableStoreError(const QString &path, const AppError &cause);

// The decoding stage of readJsonStore on bytes already read (valid UTF-8).
template <typename T>
Result<T> decodeStoreBytes(const QByteArray &bytes, const QString &path)
{
    auto decoded = json::fromJsonBytes<T>(bytes);
    if (!decoded)
        return failure(undecodableStoreError(path, decoded.error()));
    return decoded;
}

template <typename T>
StoreRead<T> readJsonStore(const QString &path, qint64 maxBytes = kStoreReadLimit)
{
    StoreRead<T> result;
    StoreRead<QByteArray> raw = readStoreBytes(path, maxBytes);
    result.state = raw.state;
    result.error = raw.error;
    if (!raw.loaded())
        return result;
    auto decoded = decodeStoreBytes<T>(raw.value, path);
    if (!decoded) {
        result.state = StoreState::Unreadable;
        result.error = decoded.error();
        noteUnreadableStore(path);
        return result;
    }
    result.value = std::move(decoded).value();
    return result;
}

// Renames a damaged file aside now, in the same folder; returns the new path.
Result<QString> setAsideUnreadableFile(const QString &path);

// "；已保留无法读取的原文件：<name>" when a write set a file aside, else "".
QString keptCopyNote(const JsonWriteOutcome &outcome);
