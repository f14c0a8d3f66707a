#pragma once

#include <functional>

#include <QString>

class QUrl;

// Opening a document in the desktop's default application for its type. The
// application installs the opener of its windowing layer at start; core code
// hands documents to it and never opens anything itself.
using DocumentOpener = std::function<void(const QString &path)>;

// Replaces the installed opener; an empty one removes it. Main thread.
void setDocumentOpener(DocumentOpener opener);
// Hands `path` to the opener; false when none is installed. Main thread.
bool openDocumentInDefaultApplication(const QString &path);

// Types the desktop may open with its own application: documents and
// pictures (lower-case extension, no dot). Scripts, executables, launchers
// (.desktop) and web pages are never among them.
bool isDesktopDocumentType(const QString &extension);

// Whether a web address may go to the browser: http or https with a host.
bool isOpenableWebAddress(const QUrl &address);
