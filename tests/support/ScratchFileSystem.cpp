#include "support/ScratchFileSystem.h"

#include "app/BackgroundWriter.h"
#include "chapters/ChapterIdentity.h"
#include "support/TestApp.h"

#include <cerrno>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTest>

#include <sys/mount.h>
#include <unistd.h>

ScratchFileSystem::ScratchFileSystem(qint64 bytes, const QString &mountPoint)
    : m_mountPoint(mountPoint.isEmpty() ? m_folder.path() : mountPoint)
{
    if (!m_folder.isValid() || ::geteuid() != 0 || !QDir().mkpath(m_mountPoint))
        return;
    const QByteArray target = QFile::encodeName(m_mountPoint);
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
    m_mounted = ::mount("tmpfs", target.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) == 0;
}

ScratchFileSystem::~ScratchFileSystem()
{
    if (m_mounted)
        ::umount2(QFile::encodeName(m_mountPoint).constData(), MNT_DETACH);
}

bool ScratchFileSystem::remountReadOnly()
{
    if (!m_mounted)
        return false;
    // A remount fails while a file on it is open for writing: let the
    // background writers that a vault load starts finish first.
    waitForBackgroundChapterIdentityReconciliations();
    const QByteArray target = QFile::encodeName(m_mountPoint);
    return ::mount(nullptr, target.constData(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == 0;
}

bool ScratchFileSystem::remountReadWrite()
{
    if (!m_mounted)
        return false;
    const QByteArray target = QFile::encodeName(m_mountPoint);
    return ::mount(nullptr, target.constData(), nullptr, MS_REMOUNT | MS_NOSUID | MS_NODEV, nullptr) == 0;
}

void ScratchFileSystem::addFailureRows()
{
    QTest::newRow("full disk") << QStringLiteral("full");
    QTest::newRow("read-only file system") << QStringLiteral("readonly");
}

bool ScratchFileSystem::applyFailure(const QString &failure)
{
    // The open's background work ends and the writes handed to the
    // background writer land first: a read-only remount refuses while a
    // file on the disk is open for writing, and a task still running may
    // hand the writer another.
    backgroundWorkSettled();
    BackgroundWriter::flushAll();
    if (failure == u"full")
        return fill();
    if (failure == u"readonly")
        return remountReadOnly();
    return false;
}

bool ScratchFileSystem::fill()
{
    if (!m_mounted)
        return false;
    waitForBackgroundChapterIdentityReconciliations();
    QFile filler(m_mountPoint + QStringLiteral("/.filler"));
    if (!filler.open(QIODevice::WriteOnly))
        return false;
    const QByteArray block(4096, 'x');
    while (filler.write(block) == block.size() && filler.flush()) {
    }
    filler.close();
    return true;
}
