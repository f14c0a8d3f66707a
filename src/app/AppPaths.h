#pragma once

#include <optional>

#include <QString>
#include <QStringList>

// The default projects folder: the user's home folder + "NorvelleProjects".
// Only a placeholder root until a vault is really chosen. Fixed at first use.
QString defaultProjectsFolder();

// The application's own folder outside any vault: "Norvelle" under the user's
// data folder (XDG_DATA_HOME, else ~/.local/share). A folder left under the
// old name "NORVELLE" is moved to the new name on first use; if the move
// fails the old folder is used as it is. Nothing is created otherwise: the
// features that write there create what they need. Any thread; asked afresh
// on every call.
QString appSupportDirectory();

// The folders in which shipped resources are looked for, in search order,
// without duplicates (they need not exist):
//   1. the program's resource folder — the source tree's resources/ when the
//      program runs from its build tree, else <prefix>/share/norvelle/resources
//      beside the installed bin/ — then its "Resources" subfolder;
//   2. the program folder's "Resources", then its parent's "Resources".
// Only the program's own folders: executables and page scripts found here are
// run, so the folder the program was started from never takes part. Any thread.
QStringList resourceSearchRoots();
// The same for a given program path.
QStringList resourceSearchRootsFor(const QString &executablePath);

// Candidate locations of a resource file: for each base in order and within
// it each subpath in order ("" = the base itself), base/subpath/fileName.
QStringList candidateFileURLs(const QStringList &bases, const QStringList &subpaths, const QString &fileName);

// The first folder (a plain file does not count) named `name` inside
// root/subfolder, for each root in order and each subfolder in order ("" = the
// root itself).
std::optional<QString> locateBundledResource(const QString &name, const QStringList &subfolders);
std::optional<QString> locateBundledResource(const QString &name, const QStringList &subfolders,
                                             const QStringList &roots);
