#pragma once

class VaultTopic;

// saveProjectMetadata(false) with its write handed to the background writer:
// the record is the vault's metadata at once, its status line follows the
// write. For a save whose failure its caller would not report (the open
// file recorded for the next launch); a synchronous save waits for it.
void handProjectMetadataToWriter(VaultTopic &vault);
