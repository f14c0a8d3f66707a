#pragma once

#include <optional>

#include <QString>

#include "intelligence/IntelligenceRecords.h"

// The vault's stored semantic index, .norvelle/semantic_index.json, when a
// reader can use it: none when the file is missing, cannot be read or
// decoded (one bad entry fails it whole; the next write of the file sets the
// damaged one aside), or holds no entries. The reader then builds anew.
std::optional<ProjectSemanticIndex> readStoredSemanticIndex(const QString &root);
