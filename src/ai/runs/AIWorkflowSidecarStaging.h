#pragma once

#include <map>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>

#include "app/StagedWrite.h"

// The side files of the run one save writes, encoded once and, where they
// changed, written and synced ahead by the thread that writes the store.
// Each writer renames its file into place only once the store stands; what
// is left when the save ends is removed with its temporary file.
struct AIWorkflowSidecarStaging {
    QHash<QString, QByteArray> encoded;              // by path
    QList<QPair<QString, QByteArray>> changed;       // to stage, by path
    std::map<QString, TextFile::StagedWrite> staged; // by path, once staged
    QSet<QString> shared;                            // paths two records map to: left to the writer

    // File work only: callable from the thread that writes the store.
    void stageChanged()
    {
        for (const auto &[path, bytes] : changed) {
            if (auto made = TextFile::StagedWrite::stage(path, bytes))
                staged.emplace(path, std::move(made).value());
        }
    }
};
