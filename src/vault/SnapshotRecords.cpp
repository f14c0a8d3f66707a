#include "vault/SnapshotRecords.h"

#include <algorithm>

#include <QFileInfo>
#include <QHash>

#include "app/Hashing.h"
#include "chapters/ChapterNames.h"

QString snapshotSourceText(const QString &source)
{
    if (source == u"ai-review")
        return QStringLiteral("AI 写入前");
    if (source == u"snapshot-restore")
        return QStringLiteral("快照恢复前");
    if (source == u"chapter-finalization")
        return QStringLiteral("定稿前");
    if (source == u"file-overwrite")
        return QStringLiteral("覆盖写入前");
    if (source.isEmpty())
        return QStringLiteral("项目快照");
    return source;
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
