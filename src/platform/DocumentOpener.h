#pragma once

#include <functional>

#include <QString>

// Opening a document in the desktop's default application for its type. The
// application installs the opener of its windowing layer at start; core code
// hands documents to it and never opens anything itself.
using DocumentOpener = std::function<void(const QString &path)>;

// Replaces the installed opener; an empty one removes it. Main thread.
void setDocumentOpener(DocumentOpener opener);
// Hands `path` to the opener; false when none is installed. Main thread.
bool openDocumentInDefaultApplication(const QString &path);
