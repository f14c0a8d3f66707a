#pragma once

#include <QString>
#include <QTemporaryDir>

// A small real file system for one test: a tmpfs of `bytes` mounted on a
// temporary folder (or on `mountPoint`, made when missing: a folder inside a
// vault that is to lie on another file system), so a test can make a folder
// really read-only or a disk really full. Needs the right to mount (root);
// isMounted() tells whether it worked, and tests fall back to an injected
// failure otherwise. Unmounted when the object goes.
class ScratchFileSystem
{
public:
    explicit ScratchFileSystem(qint64 bytes = 256 * 1024, const QString &mountPoint = QString());
    ~ScratchFileSystem();
    ScratchFileSystem(const ScratchFileSystem &) = delete;
    ScratchFileSystem &operator=(const ScratchFileSystem &) = delete;

    bool isMounted() const { return m_mounted; }
    QString path() const { return m_mountPoint; }

    bool remountReadOnly();
    bool remountReadWrite();
    // Writes a filler file until the file system refuses more data.
    bool fill();

    // The rows "full disk" ("full") and "read-only file system" ("readonly")
    // of a _data table with a QString column "failure".
    static void addFailureRows();
    // Applies the failure a row names; false for other names or when nothing is mounted.
    bool applyFailure(const QString &failure);

private:
    QTemporaryDir m_folder;
    QString m_mountPoint;
    bool m_mounted = false;
};
