#pragma once

#include <map>

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>

#include "app/StagedWrite.h"

// The side files of the run one save writes, encoded once and, where they
// changed, written and synced ahead while the store itself is written. Each
// writer renames its file into place only once the store stands; what is
// left when the save ends is removed with its temporary file.
struct AIWorkflowSidecarStaging {
    QHash<QString, QByteArray> encoded;              // by path
    std::map<QString, TextFile::StagedWrite> staged; // by path
    QSet<QString> shared;                            // paths two records map to: left to the writer
};
