#pragma once

#include <optional>

#include <QString>
#include <QStringList>

// Where a vault's research material lives, and the change signature by which
// the library decides whether its index must be read again. Made on demand
// from the open vault's root; pure over the file system's metadata, any thread.
struct ResearchStore {
    QString root;

    // Three lines: the standardized root, the selected id ("" for none, not
    // trimmed), and fileSetSignature of the index and, when the trimmed
    // `selectedTextRelativePath` is not empty, the selected card's text file.
    QString librarySignature(const std::optional<QString> &selectedResearchID,
                             const std::optional<QString> &selectedTextRelativePath) const;
};

// The research store's name for Hashing::fileSetFingerprint: one
// Hashing::fileSignatureLine per path, in the file browser's order.
QString fileSetSignature(const QStringList &paths);
