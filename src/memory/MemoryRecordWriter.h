#pragma once

// The one line form of memory records (`episodes.yaml`, `engrams.yaml`) and
// of the handoff front matter: one key per line, no indentation but inside
// block texts.
//
// A quoted value is trimmed, every line break in it becomes one space (a
// value never spans lines, so a model's text cannot start a line of its own,
// such as "---" or "superseded_by:"), then backslashes are doubled and
// double quotes escaped. Block lines are indented by two blanks, so a "---"
// inside a block is never read as a record separator.

#include <QString>
#include <QStringList>

#include "app/AppError.h"

// "\"value\"" with the rules above.
QString yamlQuotedValue(const QString &value);
// key: "value"
QString yamlQuotedField(const QString &key, const QString &value);
// key: value (numbers and operation words)
QString yamlBareField(const QString &key, const QString &value);
// key: | and every line of the trimmed value indented by two blanks;
// key: "" when it is empty.
QString yamlBlockField(const QString &key, const QString &value);
// "- item" lines joined with LF; empty for no items.
QString yamlListText(const QStringList &items);

// The lines that are not blank, joined with LF.
QString joinRecordLines(const QStringList &lines);

// Appends one record ("---" and the record text) to a memory file of the
// vault (`file` vault-relative, or absolute below the root), unless a record
// with that id is there already (then nothing is written). The file is
// rewritten whole, atomically, through VaultFiles: a file or folder linked
// out of the vault is refused ("… 不在当前 Vault 内"); its folder is created.
// A file that is not UTF-8 is never replaced: the append is refused
// ("<name> 不是 UTF-8 文本，未改动"); nor is one the append would take past
// the reader's limit ("<name> 过大：…，未写入").
// The bytes written are kept by the file's stamp, so the next append to an
// unchanged file neither reads nor checks it again; a file someone else
// changed is read as before.
Status appendMemoryRecord(const QString &recordText, const QString &vaultRoot, const QString &file,
                          const QString &recordID);

// How often the append read a memory file from disk (tests and benchmarks).
quint64 memoryRecordFileReads();
