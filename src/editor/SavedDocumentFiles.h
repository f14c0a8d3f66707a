#pragma once

#include <optional>

#include <QByteArray>
#include <QList>
#include <QString>

#include "app/AppError.h"
#include "platform/rtf/RichTextFiles.h"

// One item a save of the open document writes, as bytes: the document (a
// file, or an RTFD package with its files) or its rich-text sidecar. The save
// writes these items, and a staged copy of the vault takes the same bytes.
struct SavedDocumentItem {
    QString path;     // absolute, where the save puts it
    QByteArray bytes; // a file's content
    // An RTFD package (a folder): its files; `bytes` is unused then.
    std::optional<QList<RichText::RtfdPackageFile>> package;

    // Writes the item at `target` as a save does: a file atomically, a
    // package replaced whole (parent folders made).
    Status writeTo(const QString &target) const;
};
