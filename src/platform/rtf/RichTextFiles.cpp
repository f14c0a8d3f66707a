#include "platform/rtf/RichTextFiles.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include <QDir>
#include <QFile>
#include <QFileInfo>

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
    removeRtfdPackage(path);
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

struct PackageFile {
    QString name;
    QByteArray data;
};

struct PackagePlan {
    QStringList attachmentNames; // per attachment, "" = embedded in the text
    QList<PackageFile> files;
};

QString safeFileName(QString name)
{
    name.replace(u'/', u'_');
    name.replace(QChar(0), u'_');
    name = name.trimmed();
    if (name == u"." || name == u".." || name.compare(kPackageText, Qt::CaseInsensitive) == 0)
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
// that RTF can hold stay in the text.
PackagePlan planPackage(const AttributedText &text)
{
    PackagePlan plan;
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
            QString chosen;
            for (int number = 1; chosen.isEmpty(); ++number) {
                const QString candidate = number == 1 ? base : numberedName(base, number);
                const auto existing = std::find_if(plan.files.cbegin(), plan.files.cend(), [&](const PackageFile &file) {
                    return file.name.compare(candidate, Qt::CaseInsensitive) == 0;
                });
                if (existing == plan.files.cend()) {
                    plan.files.append(PackageFile{candidate, attachment.data});
                    chosen = candidate;
                } else if (existing->data == attachment.data) {
                    chosen = existing->name; // the same picture twice: one file
                }
            }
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
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.readAll() == bytes;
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
    if (!QDir().mkdir(folder))
        return failure(AppError::fromErrno(errno ? errno : EACCES, QStringLiteral("写入"), target));
    for (const PackageFile &file : files) {
        auto written = TextFile::writeAtomically(folder + u'/' + file.name, file.data,
                                                 TextFile::WriteOptions{false, false});
        if (!written)
            return failure(written.error());
    }
    return {};
}

} // namespace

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

Status writeRtfdPackage(const QString &packagePath, const AttributedText &text)
{
    const QString path = QDir::cleanPath(packagePath);
    const PackagePlan plan = planPackage(text);
    QList<PackageFile> files{PackageFile{kPackageText, writeRtf(text, plan.attachmentNames)}};
    files += plan.files;

    const QFileInfo info(path);
    const QString parent = info.absolutePath();
    const QString name = info.fileName();
    if (auto made = TextFile::ensureFolder(parent); !made)
        return failure(made.error());
    if (packageHolds(path, files))
        return {};

    const QString temporary = parent + u"/." + name + u".tmp-" + newUpperUuidString();
    removeTree(temporary);
    if (auto written = writeFolder(temporary, files, path); !written) {
        removeTree(temporary);
        return written;
    }

    std::error_code ec;
    if (somethingAt(path)) {
        const QString backup = parent + u"/." + name + u".replace-" + newUpperUuidString();
        std::filesystem::rename(nativePath(path), nativePath(backup), ec);
        if (ec) {
            removeTree(temporary);
            return failure(AppError::fromErrno(ec.value(), QStringLiteral("写入"), path));
        }
        std::filesystem::rename(nativePath(temporary), nativePath(path), ec);
        if (ec) {
            std::error_code ignored;
            if (!somethingAt(path))
                std::filesystem::rename(nativePath(backup), nativePath(path), ignored);
            removeTree(temporary);
            return failure(AppError::fromErrno(ec.value(), QStringLiteral("写入"), path));
        }
        removeTree(backup);
        return {};
    }
    std::filesystem::rename(nativePath(temporary), nativePath(path), ec);
    if (ec) {
        removeTree(temporary);
        return failure(AppError::fromErrno(ec.value(), QStringLiteral("写入"), path));
    }
    return {};
}

bool removeRtfdPackage(const QString &path)
{
    std::error_code ec;
    std::filesystem::remove_all(nativePath(path), ec);
    return !ec;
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
