#include "platform/rtf/RichTextFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include "app/TextFile.h"
#include "app/Uuid.h"
#include "platform/rtf/RtfReader.h"
#include "platform/rtf/RtfWriter.h"

namespace RichText {

namespace {

const QString kPackageText = QStringLiteral("TXT.rtf");

std::filesystem::path nativePath(const QString &path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

bool somethingAt(const QString &path)
{
    std::error_code ec;
    return std::filesystem::symlink_status(nativePath(path), ec).type() != std::filesystem::file_type::not_found &&
           !ec;
}

void removeTree(const QString &path)
{
    std::error_code ec;
    std::filesystem::remove_all(nativePath(path), ec);
}

AppError notAPackage(const QString &path)
{
    return AppError::make(AppError::Code::Decode,
                          QStringLiteral("“%1”不是有效的 RTFD 文稿包").arg(QFileInfo(path).fileName()));
}

// A regular file directly inside the package, or nothing: names that climb
// out of the folder, and links that may point anywhere, are not followed.
QString packageMember(const QString &package, const QString &name)
{
    if (name.isEmpty() || name == u"." || name == u".." || name.contains(u'/') || name.contains(QChar(0)))
        return {};
    const QString path = package + u'/' + name;
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile())
        return {};
    return path;
}

using PackageFile = RtfdPackageFile;

struct PackagePlan {
    QStringList attachmentNames; // per attachment, "" = embedded in the text
    QList<PackageFile> files;
};

QString safeFileName(QString name)
{
    name.replace(u'/', u'_');
    name.replace(QChar(0), u'_');
    name = name.trimmed();
    // Nor the working name files are written under before they take their own.
    if (name == u"." || name == u".." || name == u".writing" || name.compare(kPackageText, Qt::CaseInsensitive) == 0)
        name.prepend(u'_');
    // Most file systems take 255 bytes of UTF-8 at most; keep the extension.
    while (name.toUtf8().size() > 200) {
        const qsizetype dot = name.lastIndexOf(u'.');
        const qsizetype cut = dot > 0 && name.size() - dot <= 16 ? dot - 1 : name.size() - 1;
        name.remove(cut, 1);
    }
    return name;
}

QString numberedName(const QString &name, int number)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0)
        return name + u' ' + QString::number(number);
    return name.left(dot) + u' ' + QString::number(number) + name.mid(dot);
}

// Package file names for the attachments: their own names where they are
// free, numbered where two different pictures share one; unnamed pictures
// that RTF can hold stay in the text. Names are compared without case; the
// lookups are hashed and each base remembers its next number, so many
// pictures of one name take linear time.
PackagePlan planPackage(const AttributedText &text)
{
    PackagePlan plan;
    QHash<QString, qsizetype> fileByName;                     // case-folded name -> index in plan.files
    QHash<QString, int> nextNumber;                           // case-folded base -> next number to try
    QHash<std::pair<QString, QByteArray>, QString> chosenFor; // (case-folded base, data) -> name
    for (const Paragraph &paragraph : text.paragraphs) {
        for (const Run &run : paragraph.runs) {
            if (!run.attachment)
                continue;
            const Attachment &attachment = *run.attachment;
            if (attachment.fileName.isEmpty() && isEmbeddablePicture(attachment.data)) {
                plan.attachmentNames.append(QString());
                continue;
            }
            QString base = safeFileName(attachment.fileName);
            if (base.isEmpty())
                base = QStringLiteral("图片");
            const QString foldedBase = base.toCaseFolded();
            // The same picture under the same name is one file.
            const std::pair<QString, QByteArray> key{foldedBase, attachment.data};
            QString chosen = chosenFor.value(key);
            // Every number below the base's next one is taken by another picture.
            int &number = nextNumber[foldedBase];
            if (number == 0)
                number = 1;
            while (chosen.isEmpty()) {
                const QString candidate = number == 1 ? base : numberedName(base, number);
                const QString folded = candidate.toCaseFolded();
                const auto existing = fileByName.constFind(folded);
                if (existing == fileByName.cend()) {
                    fileByName.insert(folded, plan.files.size());
                    plan.files.append(PackageFile{candidate, attachment.data});
                    chosen = candidate;
                } else if (plan.files[*existing].data == attachment.data) {
                    chosen = plan.files[*existing].name;
                } else {
                    ++number;
                }
            }
            chosenFor.insert(key, chosen);
            plan.attachmentNames.append(chosen);
        }
    }
    return plan;
}

bool fileHolds(const QString &path, const QByteArray &bytes)
{
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile() || info.size() != bytes.size())
        return false;
    auto existing = TextFile::readBytes(path, bytes.size());
    return existing && *existing == bytes;
}

// True when the package at `path` already holds exactly these files.
bool packageHolds(const QString &path, const QList<PackageFile> &files)
{
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isDir())
        return false;
    const QStringList entries =
        QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    if (entries.size() != files.size())
        return false;
    for (const PackageFile &file : files) {
        if (!fileHolds(path + u'/' + file.name, file.data))
            return false;
    }
    return true;
}

Status writeFolder(const QString &folder, const QList<PackageFile> &files, const QString &target)
{
    errno = 0;
    if (::mkdir(QFile::encodeName(folder).constData(), 0777) != 0)
        return failure(AppError::fromErrno(errno ? errno : EACCES, QStringLiteral("写入"), target));
    // Each file is written under a working name and takes its own only when
    // it is complete and synced: a file found under its name is whole, which
    // is what the recovery of a cut-off save relies on.
    const QString working = folder + QStringLiteral("/.writing");
    const QByteArray workingName = QFile::encodeName(working);
    for (const PackageFile &file : files) {
        if (auto written = TextFile::writeNewFile(working, file.data); !written)
            return written;
        const QString final = folder + u'/' + file.name;
        if (::rename(workingName.constData(), QFile::encodeName(final).constData()) != 0)
            return failure(AppError::fromErrno(errno, QStringLiteral("写入"), target));
    }
    return TextFile::syncFolderEntries(folder);
}

// Hidden siblings a package replacement works with: ".<name>.tmp-UUID" (the
// new package being written, or the old one after the exchange) and
// ".<name>.replace-UUID" (the old package set aside where the file system
// cannot exchange two names in one step).
const QString kTemporaryTag = QStringLiteral(".tmp-");
const QString kReplacedTag = QStringLiteral(".replace-");

QStringList replacementSiblings(const QString &parent, const QString &name)
{
    const QString temporaryPrefix = u'.' + name + kTemporaryTag;
    const QString replacedPrefix = u'.' + name + kReplacedTag;
    QStringList siblings;
    const QStringList entries =
        QDir(parent).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &entry : entries) {
        if (entry.startsWith(temporaryPrefix) || entry.startsWith(replacedPrefix))
            siblings.append(parent + u'/' + entry);
    }
    return siblings;
}

// A package is whole when its text is RTF and every picture the text names
// is a file in it (the writer gives each file its name only once it is
// complete and synced).
bool isWholePackage(const QString &path)
{
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isDir())
        return false;
    const QString textPath = packageMember(path, kPackageText);
    if (textPath.isEmpty())
        return false;
    auto bytes = TextFile::readBytes(textPath, kMaxRtfBytes);
    if (!bytes || !looksLikeRtf(*bytes))
        return false;
    bool complete = true;
    const AttachmentLoader loader = [&](const QString &name) -> Result<QByteArray> {
        if (packageMember(path, name).isEmpty())
            complete = false;
        return QByteArray();
    };
    return readRtf(*bytes, info.fileName(), loader) && complete;
}

QDateTime textModified(const QString &package)
{
    return QFileInfo(package + u'/' + kPackageText).lastModified();
}

} // namespace

bool recoverRtfdPackage(const QString &packagePath)
{
    const QString path = QDir::cleanPath(packagePath);
    const QFileInfo info(path);
    const QString parent = info.absolutePath();
    const QStringList siblings = replacementSiblings(parent, info.fileName());
    const bool standing = somethingAt(path);
    if (siblings.isEmpty())
        return standing;
    if (standing) {
        // The replacement got as far as the new package: what is left
        // beside it is stale. Something that is not a whole package keeps
        // its siblings, which may be the only whole copy.
        if (isWholePackage(path)) {
            for (const QString &sibling : siblings)
                removeTree(sibling);
        }
        return true;
    }
    // Nothing at the path: the newest whole sibling is the last save (a
    // complete new package beats the old one set aside for it).
    QString best;
    QDateTime bestTime;
    for (const QString &sibling : siblings) {
        if (!isWholePackage(sibling))
            continue;
        const QDateTime time = textModified(sibling);
        const bool temporary = QFileInfo(sibling).fileName().contains(kTemporaryTag);
        if (best.isEmpty() || time > bestTime ||
            (time == bestTime && temporary && !QFileInfo(best).fileName().contains(kTemporaryTag))) {
            best = sibling;
            bestTime = time;
        }
    }
    if (best.isEmpty())
        return false;
    if (!TextFile::moveWithoutReplacing(best, path))
        return somethingAt(path);
    (void)TextFile::syncFolderEntries(parent);
    for (const QString &sibling : siblings) {
        if (sibling != best)
            removeTree(sibling);
    }
    return true;
}

Result<AttributedText> readRtfFile(const QString &path)
{
    auto bytes = TextFile::readBytes(path, kMaxRtfBytes);
    if (!bytes)
        return failure(bytes.error());
    return readRtf(*bytes, QFileInfo(path).fileName());
}

Status writeRtfFile(const QString &path, const AttributedText &text)
{
    auto written = TextFile::writeAtomically(path, writeRtf(text));
    if (!written)
        return failure(written.error());
    return {};
}

Result<AttributedText> readRtfdPackage(const QString &packagePath)
{
    const QString path = QDir::cleanPath(packagePath);
    recoverRtfdPackage(path);
    const QFileInfo info(path);
    if (!info.exists())
        return failure(AppError::fromErrno(ENOENT, QStringLiteral("读取"), path));
    if (!info.isDir())
        return failure(notAPackage(path));
    const QString textPath = packageMember(path, kPackageText);
    if (textPath.isEmpty())
        return failure(notAPackage(path));
    auto bytes = TextFile::readBytes(textPath, kMaxRtfBytes);
    if (!bytes)
        return failure(bytes.error());

    qint64 total = bytes->size();
    const QString packageName = info.fileName();
    const AttachmentLoader loader = [&](const QString &name) -> Result<QByteArray> {
        const QString member = packageMember(path, name);
        if (member.isEmpty())
            return QByteArray(); // a missing picture keeps its place
        total += QFileInfo(member).size();
        if (total > kMaxPackageBytes)
            return failure(AppError::Code::TooLarge, QStringLiteral("“%1”过大，未读取").arg(packageName));
        auto data = TextFile::readBytes(member, kMaxPictureBytes);
        if (!data)
            return failure(data.error());
        return std::move(*data);
    };
    if (!looksLikeRtf(*bytes))
        return failure(notAPackage(path));
    return readRtf(*bytes, packageName, loader);
}

QList<RtfdPackageFile> rtfdPackageFiles(const AttributedText &text)
{
    const PackagePlan plan = planPackage(text);
    QList<PackageFile> files{PackageFile{kPackageText, writeRtf(text, plan.attachmentNames)}};
    files += plan.files;
    return files;
}

Status writeRtfdPackage(const QString &packagePath, const AttributedText &text)
{
    return writeRtfdPackageFiles(packagePath, rtfdPackageFiles(text));
}

Status writeRtfdPackageFiles(const QString &packagePath, const QList<RtfdPackageFile> &files)
{
    const QString path = QDir::cleanPath(packagePath);

    const QFileInfo info(path);
    const QString parent = info.absolutePath();
    const QString name = info.fileName();
    if (auto made = TextFile::ensureFolder(parent); !made)
        return failure(made.error());
    // An earlier save that was cut off is finished first, so the path holds
    // the last whole package and no stale copies pile up.
    recoverRtfdPackage(path);
    if (packageHolds(path, files))
        return {};

    const QString temporary = parent + u"/." + name + kTemporaryTag + newUpperUuidString();
    removeTree(temporary);
    if (auto written = writeFolder(temporary, files, path); !written) {
        removeTree(temporary);
        return written;
    }

    const QByteArray from = QFile::encodeName(temporary);
    const QByteArray to = QFile::encodeName(path);
    auto failed = [&](int error) {
        removeTree(temporary);
        return failure(AppError::fromErrno(error, QStringLiteral("写入"), path));
    };
    // Copies an earlier cut-off save left beside a missing package go once
    // this one stands.
    auto finished = [&] {
        recoverRtfdPackage(path);
        return Status{};
    };
    if (!somethingAt(path)) {
        if (::rename(from.constData(), to.constData()) != 0)
            return failed(errno);
    } else if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) == 0) {
        // One step: the path holds the old package or the new one, never
        // nothing. The old one now sits at the temporary name.
    } else if (errno == EINVAL || errno == ENOSYS) {
        // No exchange on this file system: the old package is set aside
        // first. A cut between the two renames is repaired by the recovery.
        const QString backup = parent + u"/." + name + kReplacedTag + newUpperUuidString();
        const QByteArray aside = QFile::encodeName(backup);
        if (::rename(to.constData(), aside.constData()) != 0)
            return failed(errno);
        if (::rename(from.constData(), to.constData()) != 0) {
            const int error = errno;
            if (!somethingAt(path))
                (void)::rename(aside.constData(), to.constData());
            return failed(error);
        }
        if (auto synced = TextFile::syncFolderEntries(parent); !synced)
            return synced;
        removeTree(backup);
        return finished();
    } else {
        return failed(errno);
    }
    if (auto synced = TextFile::syncFolderEntries(parent); !synced)
        return synced;
    removeTree(temporary);
    return finished();
}

bool removeRtfdPackage(const QString &packagePath)
{
    const QString path = QDir::cleanPath(packagePath);
    const QFileInfo info(path);
    // Copies left by a cut-off save go too, or a later open would bring the
    // removed package back from them.
    for (const QString &sibling : replacementSiblings(info.absolutePath(), info.fileName()))
        removeTree(sibling);
    removeTree(path);
    return !somethingAt(path);
}

QString safeAttachmentFileName(const QString &name)
{
    return safeFileName(name);
}

QString freeAttachmentFileName(const QString &name, const QStringList &taken)
{
    QString base = safeFileName(name);
    if (base.isEmpty())
        base = QStringLiteral("图片");
    for (int number = 1;; ++number) {
        const QString candidate = number == 1 ? base : numberedName(base, number);
        if (!taken.contains(candidate, Qt::CaseInsensitive))
            return candidate;
    }
}

} // namespace RichText
