#pragma once

#include <QByteArray>
#include <QString>

#include "app/AppError.h"

namespace TextFile {

// An atomic write in two halves, for a caller that may change a file only
// after something else succeeded but wants the data sync done meanwhile.
//
// stage() writes the bytes into a new hidden temporary sibling of `path` and
// syncs them; nothing visible changes, and the folder must already exist.
// commit() then renames the sibling over `path` and syncs the folder, as
// writeAtomically does after its own data sync. The target is `path` itself:
// a link standing there is replaced, never written through. A staged write
// that is not committed removes its temporary file when it goes.
class StagedWrite
{
public:
    static Result<StagedWrite> stage(const QString &path, const QByteArray &bytes);
    // A complete file another writer made as a hidden sibling of `path` (a
    // compiler's output) taken over as the staged file: its data synced now,
    // renamed over `path` by commit(), removed when not committed. It is not
    // compared with what `path` holds.
    static Result<StagedWrite> adopt(const QString &path, const QString &temporaryFile);
    StagedWrite(StagedWrite &&other) noexcept;
    StagedWrite &operator=(StagedWrite &&other) noexcept;
    StagedWrite(const StagedWrite &) = delete;
    StagedWrite &operator=(const StagedWrite &) = delete;
    ~StagedWrite();

    const QString &path() const { return m_path; }
    const QByteArray &bytes() const { return m_bytes; }
    // Where the staged file is until it is committed or removed (then empty),
    // for a reader that checks it first.
    QString temporaryPath() const;
    // Whether the file was replaced: false when it already held exactly these
    // bytes (the temporary file is then removed). Once only.
    Result<bool> commit();

private:
    StagedWrite(QString path, QByteArray bytes, QByteArray temporary, bool adopted = false);
    void discard();
    QString m_path;
    QByteArray m_bytes;
    QByteArray m_temporary; // empty once committed or removed
    bool m_adopted = false;
};

} // namespace TextFile
