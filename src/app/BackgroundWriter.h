#pragma once

#include <functional>

#include <QByteArray>
#include <QObject>
#include <QString>

#include "app/JsonStore.h"

// Synced writes the main thread hands off instead of waiting for the disk.
//
// One writer thread for the whole process takes the writes in the order they
// were handed over. A store replaced again before its earlier image was
// written is written once, with the newest image (the earlier one is dropped
// together with its report, and the store takes its place behind the writes
// handed over since); other writes keep the order they came in. An
// appended line is never merged with another or dropped: lines reach their
// file in the order they were handed over, each once. The writes themselves
// are the project's atomic ones (writeFormattedJson: temporary sibling, data
// sync, rename, folder sync), so a killed process leaves the old file or the
// new one.
//
// Each write's outcome is handed to `done` on the main thread, unless
// `context` went first; a failure there says what the synchronous write would
// have said. A flush waits until the writes of a file (or all of them) stand
// and, on the main thread, delivers their outcomes before it returns.
//
// A store read through readStoreBytes flushes that file first, so a read in
// this process never sees a state older than the one handed over. Vault
// switches, the model's teardown and the application's quit flush all.
namespace BackgroundWriter {

using Outcome = Result<JsonWriteOutcome>;
using Done = std::function<void(const Outcome &)>;

// Replaces the store at `path` with `bytes`, exactly what json::format gives
// for its value (see writeFormattedJson).
void replaceStore(const QString &path, QByteArray bytes, QObject *context, Done done);
// The same with the bytes made on the writer thread by `encode`, from values
// it holds as its own (implicitly shared copies); an encoder replaced by a
// newer one before it ran never runs. A failed encoding is the write's failure.
void replaceStoreEncoded(const QString &path, std::function<Result<QByteArray>()> encode, QObject *context, Done done);
// The same with the whole write given: `write` replaces `path` through the
// one JSON writer and nothing else.
void replaceStoreWith(const QString &path, std::function<Outcome()> write, QObject *context, Done done);
// The same, and after a successful write the writer thread measures the
// file's load signature (Hashing::fileSetFingerprint of `path`) before it
// takes the next write; `done` receives it (empty after a failure). A change
// another program makes to the file after the write is then not taken for
// this process's own.
using SignedDone = std::function<void(const Outcome &, const QString &signature)>;
void replaceStoreSigned(const QString &path, std::function<Outcome()> write, QObject *context, SignedDone done);
// A record store (see writeJSONFile), encoded on the writer thread from
// `value`, a copy of the caller's.
template <typename T>
void replaceJSONFile(const QString &path, T value, QObject *context, Done done)
{
    replaceStoreWith(
        path, [path, value = std::move(value)]() -> Outcome { return writeJSONFile(value, path); }, context,
        std::move(done));
}

// Appends one line with `append` (which writes `path` and nothing else, and
// reports as a synchronous append would); the outcome's `written` is true on success.
void appendLine(const QString &path, std::function<Status()> append, QObject *context, Done done);

// Whether a write of `path` was handed over and has not finished yet.
bool isPending(const QString &path);

// Blocks until every write of `path` handed over so far has finished; on the
// main thread, delivers the outcomes that are due. Returns at once on the
// writer thread itself.
void flush(const QString &path);
// The same for every file.
void flushAll();
// While one lives, flushes on this thread (those of store reads among them)
// wait as before but deliver no outcome: for a caller holding a lock that
// an outcome's `done` may want. The outcomes come with a later turn of the
// main thread's event loop, or with the next flush outside such a scope.
class ReportsHeld
{
public:
    ReportsHeld();
    ~ReportsHeld();
    ReportsHeld(const ReportsHeld &) = delete;
    ReportsHeld &operator=(const ReportsHeld &) = delete;
};

} // namespace BackgroundWriter
