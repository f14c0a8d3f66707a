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
    StagedWrite(StagedWrite &&other) noexcept;
    StagedWrite &operator=(StagedWrite &&other) noexcept;
    StagedWrite(const StagedWrite &) = delete;
    StagedWrite &operator=(const StagedWrite &) = delete;
    ~StagedWrite();

    const QString &path() const { return m_path; }
    const QByteArray &bytes() const { return m_bytes; }
    // Whether the file was replaced: false when it already held exactly these
    // bytes (the temporary file is then removed). Once only.
    Result<bool> commit();

private:
    StagedWrite(QString path, QByteArray bytes, QByteArray temporary);
    void discard();
    QString m_path;
    QByteArray m_bytes;
    QByteArray m_temporary; // empty once committed or removed
};

} // namespace TextFile
