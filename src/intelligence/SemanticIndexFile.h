#pragma once

#include <optional>

#include <QByteArrayView>
#include <QString>

#include "app/JsonStore.h"
#include "intelligence/IntelligenceRecords.h"

// The vault's stored semantic index, .norvelle/semantic_index.json, when a
// reader can use it: none when the file is missing, cannot be read or
// decoded (one bad entry fails it whole; the next write of the file sets the
// damaged one aside), or holds no entries. The reader then builds anew.
std::optional<ProjectSemanticIndex> readStoredSemanticIndex(const QString &root);

// The index in `bytes` (valid UTF-8, as the store reader gives them), read
// straight into the records: none when the quick reader does not take them,
// which leaves the verdict to the stores' decoder. What it takes, the stores'
// decoder reads as the same index.
std::optional<ProjectSemanticIndex> decodeSemanticIndexQuickly(QByteArrayView bytes);

// The bytes of the index's file, exactly those writeJSONFile gives (the
// store's unindented layout, keys sorted), with the entries encoded on the
// pool in pieces that are joined in order. Check `context` afterwards as
// after json::encodeBytes: an error, or `nonFinite`, makes the bytes
// worthless.
QByteArray encodeSemanticIndexFile(const ProjectSemanticIndex &index, json::WriteContext &context);

// Writes the index to `path` through the one writer with those bytes
// (atomic replace, identical bytes left alone, a damaged file set aside); a
// weight that is no finite number fails before anything is written.
Result<JsonWriteOutcome> writeSemanticIndexFile(const ProjectSemanticIndex &index, const QString &path);
