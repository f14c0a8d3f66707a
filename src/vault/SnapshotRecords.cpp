#include "vault/SnapshotRecords.h"

#include <algorithm>
#include <filesystem>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include "app/Hashing.h"
#include "app/JsonStore.h"
#include "app/JsonWriter.h"
#include "app/TextFile.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChapterNames.h"
#include "platform/rtf/RichTextFiles.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultFiles.h"

QString snapshotSourceText(const QString &source)
{
    if (source == u"ai-review")
        return QStringLiteral("AI 写入前");
    if (source == u"snapshot-restore")
        return QStringLiteral("快照恢复前");
    if (source == u"backup-restore")
        return QStringLiteral("备份恢复前");
    if (source == u"chapter-finalization")
        return QStringLiteral("定稿前");
    if (source == u"file-overwrite")
        return QStringLiteral("覆盖写入前");
    if (source.isEmpty())
        return QStringLiteral("项目快照");
    return source;
}

QString snapshotSourceForWriteLabel(const QString &label)
{
    if (label.contains(u"快照恢复"))
        return QStringLiteral("snapshot-restore");
    if (label.contains(u"备份恢复"))
        return QStringLiteral("backup-restore");
    return QStringLiteral("ai-review");
}

QString snapshotLabelBeforeApplying(const QString &sourceAction)
{
    if (sourceAction.contains(u"快照恢复"))
        return QStringLiteral("快照恢复应用前");
    if (sourceAction.contains(u"备份恢复"))
        return QStringLiteral("备份恢复应用前");
    return QStringLiteral("应用 AI 审阅前");
}

QString fileSnapshotFolderName(const QString &fileName, const QString &relativePath)
{
    QString base = ChapterNames::sanitizedFileName(QFileInfo(fileName).completeBaseName());
    if (base.isEmpty())
        base = QStringLiteral("document");
    return base + u'_' + Hashing::sha256Hex(relativePath).left(12);
}

QList<FileSnapshotRecord> pruneSnapshotRecords(QList<FileSnapshotRecord> &records)
{
    std::stable_sort(records.begin(), records.end(),
                     [](const FileSnapshotRecord &a, const FileSnapshotRecord &b) { return a.createdAt > b.createdAt; });
    QList<FileSnapshotRecord> kept;
    QList<FileSnapshotRecord> dropped;
    QHash<QString, qsizetype> perFile;
    for (FileSnapshotRecord &record : records) {
        qsizetype &count = perFile[record.originalRelativePath];
        if (count >= kSnapshotsPerFile || kept.size() >= kSnapshotsPerVault) {
            dropped.append(std::move(record));
            continue;
        }
        ++count;
        kept.append(std::move(record));
    }
    records = std::move(kept);
    return dropped;
}

int removeSnapshotLeftovers(const QString &root, qint64 minimumAgeSeconds)
{
    if (root.isEmpty())
        return 0;
    const ProjectVaultPaths paths(root);
    const QString snapshots = paths.fileSnapshotsFolder();
    const QFileInfo folderInfo(snapshots);
    if (folderInfo.isSymLink() || !folderInfo.isDir() || !VaultFiles::resolve(root, snapshots))
        return 0;
    // Without a whole index every package would look unnamed.
    const auto bytes = TextFile::readBytes(paths.fileSnapshotIndexFile(), kStoreReadLimit);
    if (!bytes)
        return 0;
    const auto index = decodeStoreBytes<FileSnapshotIndex>(*bytes, paths.fileSnapshotIndexFile());
    if (!index)
        return 0;
    QSet<QString> indexed;
    for (const FileSnapshotRecord &record : index->records) {
        if (!record.snapshotRelativePath.isEmpty())
            indexed.insert(standardizedPath(QDir(root).filePath(record.snapshotRelativePath)));
    }

    // The names this store gives: "yyyyMMdd-HHmmss-zzz_<label>[_n].rtfd" and
    // the hidden siblings of its package writes.
    static const QRegularExpression package(QStringLiteral("^\\d{8}-\\d{6}-\\d{3}_.+\\.rtfd$"),
                                            QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression sibling(
        QStringLiteral("^\\.(.+\\.rtfd)\\.(?:tmp|replace)-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"),
        QRegularExpression::CaseInsensitiveOption);
    const QDateTime cutoff = QDateTime::currentDateTimeUtc().addSecs(-minimumAgeSeconds);
    const auto removeTree = [](const QString &path) {
        std::error_code ec;
        return std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(path).toStdString()), ec) > 0 &&
               !ec;
    };
    int removed = 0;
    const QDir::Filters filters = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    for (const QFileInfo &file : QDir(snapshots).entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (file.isSymLink() || !file.isDir())
            continue;
        for (const QFileInfo &entry : QDir(file.absoluteFilePath()).entryInfoList(filters)) {
            if (entry.isSymLink() || !entry.isDir() || entry.lastModified().toUTC() > cutoff)
                continue;
            const QString name = entry.fileName();
            const QString path = standardizedPath(entry.absoluteFilePath());
            if (const QRegularExpressionMatch match = sibling.match(name); match.hasMatch()) {
                const QString owner = standardizedPath(QDir(file.absoluteFilePath()).filePath(match.captured(1)));
                if (indexed.contains(owner)) {
                    RichText::recoverRtfdPackage(owner);
                    if (!QFileInfo::exists(path))
                        ++removed;
                } else if (removeTree(path)) {
                    ++removed;
                }
                continue;
            }
            if (package.match(name).hasMatch() && !indexed.contains(path) && removeTree(path))
                ++removed;
        }
    }
    return removed;
}

NV_JSON_CODEC_INSTANCE(FileSnapshotIndex);
