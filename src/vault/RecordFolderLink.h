#pragma once

#include <QString>

// A vault whose record folder (.norvelle) is a link that leads out of it
// keeps no records for as long as it is open: the open notes it here and
// says so once ("项目记录目录指向 Vault 之外，本次不会保存项目记录"), and the
// JSON store reader and writer leave its stores alone from then on. A read
// finds no store (nothing of the folder the link leads to is read, and no
// store reports a damaged file of its own); a write is refused with that
// same sentence. Every other write into the folder is refused by VaultFiles
// as before. Thread-safe.
namespace RecordFolderLink {

// "项目记录目录指向 Vault 之外，本次不会保存项目记录".
QString outsideVaultLine();

// Whether `<root>/.norvelle` exists and leads out of the vault at `root`.
bool leavesVault(const QString &root);

// The vault now open, and whether its record folder leads out (only then is
// it remembered); an empty root forgets it.
void noteOpenedVault(const QString &root, bool leaves);

// Whether `path` lies below the record folder of a vault noted as leading out.
bool isWithheld(const QString &path);

} // namespace RecordFolderLink
