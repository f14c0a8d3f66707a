#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include "app/AppError.h"
#include "app/FileContentCache.h"

// One read of each skill file per load of the packs. Opening a vault runs
// the installers of the app-managed packs, the normalisations of the book's
// packs, the scan and the path repair one after the other, and each looks at
// the same SKILL.md and companion files; while a `SkillFileReads::Scope` is
// open on the thread, `readSkillFile` hands out a text read earlier in the
// scope as long as the file's stamp (size, modification and status-change
// times, inode) is the one it was read with. A file written meanwhile (an
// atomic replace gives it a new inode) or changed too recently for its stamp
// to be trusted is read again. Outside a scope both functions read the disk.
class SkillFileReads final
{
public:
    // Opens the scope of one load on this thread; a scope opened inside
    // another one shares the outer one's texts.
    class Scope final
    {
    public:
        Scope();
        ~Scope();
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

    private:
        SkillFileReads *m_owned = nullptr;
    };

    // How many files the innermost open scope read from disk (benchmarks
    // and tests); 0 without a scope.
    static int diskReadsOfCurrentScope();

private:
    friend Result<QString> readSkillFile(const QString &path);
    friend Result<QByteArray> readSkillFileUtf8Bytes(const QString &path);
    friend bool skillFileHoldsUtf8Bytes(const QString &path, const QByteArray &utf8);
    struct Entry {
        FileStamp stamp;
        QString text;
    };
    struct BytesEntry {
        FileStamp stamp;
        QByteArray bytes;
    };
    QHash<QString, Entry> m_texts;
    QHash<QString, BytesEntry> m_bytes;
    int m_diskReads = 0;
};

// TextFile::readUtf8 of a skill file, through the open scope.
Result<QString> readSkillFile(const QString &path);
// The bytes of a skill file that is valid UTF-8 (as TextFile::readUtf8
// judges it; a leading byte-order mark dropped), through the open scope,
// for callers that compare or cut a long file without decoding all of it.
Result<QByteArray> readSkillFileUtf8Bytes(const QString &path);
// Whether a skill file holds exactly `utf8` (valid UTF-8 without a
// byte-order mark), through the open scope: the file's bytes are compared,
// not checked, and kept for the scope when they match.
bool skillFileHoldsUtf8Bytes(const QString &path, const QByteArray &utf8);
// TextFile::writeTextIfChanged, comparing with the text through the open scope.
Result<bool> writeSkillFileIfChanged(const QString &text, const QString &path);
