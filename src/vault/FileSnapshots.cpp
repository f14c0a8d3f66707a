// File snapshots and the protections taken before the system overwrites a
// file: members of HistoryTopic.

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "ai/review/AIReviewTopic.h"
#include "app/AppModel.h"
#include "app/ByteCount.h"
#include "app/DirectoryListing.h"
#include "app/FileContentCache.h"
#include "app/Hashing.h"
#include "app/JsonStore.h"
#include "app/NaturalOrder.h"
#include "app/ShellTopic.h"
#include "app/TextFile.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChapterNames.h"
#include "editor/EditorTopic.h"
#include "platform/rtf/RichTextFiles.h"
#include "vault/HistoryTopic.h"
#include "vault/PreferencesTopic.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultFiles.h"
#include "vault/VaultTopic.h"

namespace {

// yyyyMMdd-HHmmss and milliseconds ("zzz" is Qt's spelling of SSS).
const QString kSnapshotStampPattern = QStringLiteral("yyyyMMdd-HHmmss-zzz");
const QString kMissingSelection = QStringLiteral("missing-selection");

// The first free "<stem>.<ext>", "<stem>_2.<ext>", … in `folder`.
QString firstFreeName(const QString &folder, const QString &stem, const QString &extension)
{
    const QDir dir(folder);
    QString name = stem + u'.' + extension;
    for (int n = 2; QFileInfo::exists(dir.filePath(name)) || QFileInfo(dir.filePath(name)).isSymLink(); ++n)
        name = stem + u'_' + QString::number(n) + u'.' + extension;
    return dir.filePath(name);
}

// Gives the snapshot the file's own inode: a hard link made only when the
// file is itself a regular file (not reached through a link) whose stamp is
// still the one taken before it was read, and kept only when the snapshot's
// name then names that very inode and its folder entry is synced. The store
// writer replaces a file by renaming a new one over it, which leaves the old
// inode to the snapshot, so no copy of the text is written or synced. False
// (nothing left behind) where linking is not possible, e.g. across file
// systems or on one without hard links: the caller writes a copy then.
bool linkAsSnapshot(const QString &file, const QString &snapshotPath, const FileStamp &stampBeforeRead)
{
    const QByteArray from = QFile::encodeName(file);
    const QByteArray to = QFile::encodeName(snapshotPath);
    struct stat source {};
    if (::lstat(from.constData(), &source) != 0 || !S_ISREG(source.st_mode) || fileStampOf(file) != stampBeforeRead)
        return false;
    if (::link(from.constData(), to.constData()) != 0)
        return false;
    struct stat linked {};
    if (::lstat(to.constData(), &linked) != 0 || linked.st_ino != source.st_ino || linked.st_dev != source.st_dev ||
        !TextFile::syncFolderEntries(QFileInfo(snapshotPath).path())) {
        ::unlink(to.constData());
        return false;
    }
    return true;
}

QString distantPastText()
{
    return displayTimestamp(QDateTime(QDate(1, 1, 1), QTime(0, 0)));
}

} // namespace

// ---------------------------------------------------------------- taking a snapshot

Result<QString> HistoryTopic::snapshotFile(const QString &file, const QString &text, const QString &reason,
                                           const QString &source)
{
    if (TextUnits::isBlank(text))
        return QString();
    const QByteArray bytes = text.toUtf8();
    const SnapshotContent content{bytes.size(), TextUnits::graphemeCount(text), Hashing::sha256HexOfBytes(bytes)};
    return keepSnapshot(file, reason, source, content, [&bytes](const QString &snapshotPath) -> Status {
        TextFile::WriteOptions options;
        options.skipIdentical = false;
        if (auto written = TextFile::writeAtomically(snapshotPath, bytes, options); !written)
            return failure(written.error());
        return {};
    });
}

Result<QString> HistoryTopic::snapshotFileAsStored(const QString &file, const QString &reason, const QString &source)
{
    // A store linked out of the vault is not read into a snapshot (its write is refused too).
    if (auto inside = VaultFiles::resolve(model().vault().projectRoot(), file); !inside)
        return failure(inside.error());
    const std::optional<FileStamp> stampBeforeRead = fileStampOf(file);
    Result<QByteArray> bytes = TextFile::readBytes(file);
    if (!bytes)
        return failure(bytes.error());
    const std::optional<QString> text = TextFile::decodeUtf8(*bytes);
    if (!text)
        return failure(AppError::Code::NotUtf8,
                       QStringLiteral("“%1”不是 UTF-8 文本，未读取").arg(QFileInfo(file).fileName()));
    if (TextUnits::isBlank(*text))
        return QString();
    // The bytes as the text encodes them: only a leading byte-order mark,
    // which the text drops, is not kept (and the file itself then is not
    // the snapshot's content).
    const bool bytesAreTheFile = !bytes->startsWith("\xEF\xBB\xBF");
    if (!bytesAreTheFile)
        bytes->remove(0, 3);
    const SnapshotContent content{bytes->size(), TextUnits::graphemeCount(*text), Hashing::sha256HexOfBytes(*bytes)};
    return keepSnapshot(file, reason, source, content, [&](const QString &snapshotPath) -> Status {
        if (bytesAreTheFile && stampBeforeRead && linkAsSnapshot(file, snapshotPath, *stampBeforeRead))
            return {};
        TextFile::WriteOptions options;
        options.skipIdentical = false;
        if (auto written = TextFile::writeAtomically(snapshotPath, *bytes, options); !written)
            return failure(written.error());
        return {};
    });
}

Status HistoryTopic::detachSnapshot(const QString &file, const QString &snapshotPath)
{
    struct stat original {};
    struct stat snapshot {};
    if (snapshotPath.isEmpty() || ::stat(QFile::encodeName(file).constData(), &original) != 0 ||
        ::lstat(QFile::encodeName(snapshotPath).constData(), &snapshot) != 0 || original.st_ino != snapshot.st_ino ||
        original.st_dev != snapshot.st_dev)
        return {};
    Status copied = TextFile::copyAtomically(file, snapshotPath);
    if (!copied) {
        // A snapshot that an edit of the file in place would change is none:
        // its record goes first, then its name (the file keeps the text).
        FileSnapshotIndex index = loadFileSnapshotIndex();
        const QString relativePath = model().vault().vaultRelativePath(snapshotPath);
        index.records.removeIf(
            [&relativePath](const FileSnapshotRecord &record) { return record.snapshotRelativePath == relativePath; });
        index.updatedAt = displayTimestampNow();
        if (saveFileSnapshotIndex(index)) {
            QFile::remove(snapshotPath);
            QDir().rmdir(QFileInfo(snapshotPath).path());
        }
        const QString &openFile = model().editor().selectedURL();
        if (!openFile.isEmpty() && standardizedPath(openFile) == standardizedPath(file))
            refreshFileSnapshots(true);
    }
    return copied;
}

Result<QString> HistoryTopic::snapshotRichDocument(const QString &file, const QString &reason, const QString &source)
{
    EditorTopic &editor = model().editor();
    const bool packaged = lowerPathExtension(file) == u"rtfd";
    const bool edited = editor.hasUnsavedWork();
    // What stands on disk, unless the editor holds edits not saved yet: then
    // the editor's document, pictures included.
    RichText::AttributedText document = editor.richTextBridge.content();
    QByteArray rtfBytes;
    if (!edited && packaged) {
        auto read = RichText::readRtfdPackage(file);
        if (!read)
            return failure(read.error());
        document = *read;
    } else if (!edited) {
        auto read = TextFile::readBytes(file, RichText::kMaxRtfBytes);
        if (!read)
            return failure(read.error());
        rtfBytes = *read;
    } else if (!packaged) {
        rtfBytes = editor.richTextBridge.rtfData();
    }
    QString text;
    if (packaged || edited) {
        text = RichText::plainTextReplacingAttachments(document);
    } else if (auto read = editor.readDocumentText(file)) {
        text = *read;
    }
    if (TextUnits::isBlank(text) && document.attachmentCount() == 0)
        return QString();
    const QByteArray hashed = packaged ? text.toUtf8() : rtfBytes;
    const SnapshotContent content{hashed.size(), TextUnits::graphemeCount(text), Hashing::sha256HexOfBytes(hashed)};
    return keepSnapshot(file, reason, source, content, [&](const QString &snapshotPath) -> Status {
        if (packaged)
            return RichText::writeRtfdPackage(snapshotPath, document);
        TextFile::WriteOptions options;
        options.skipIdentical = false;
        if (auto written = TextFile::writeAtomically(snapshotPath, rtfBytes, options); !written)
            return failure(written.error());
        return {};
    });
}

Result<QString> HistoryTopic::keepSnapshot(const QString &file, const QString &reason, const QString &source,
                                           const SnapshotContent &content,
                                           const std::function<Status(const QString &)> &write)
{
    VaultTopic &vault = model().vault();
    const ProjectVaultPaths paths(vault.projectRoot());
    const QString relativePath = vault.vaultRelativePath(file);
    const QString fileName = QFileInfo(file).fileName();
    const QString folder =
        QDir(paths.fileSnapshotsFolder()).filePath(fileSnapshotFolderName(fileName, relativePath));
    if (auto made = VaultFiles::ensureFolder(vault.projectRoot(), folder); !made)
        return failure(made.error());

    const QDateTime now = Clock::now();
    const QString stamp = formatTimestamp(now, kSnapshotStampPattern);
    QString label = ChapterNames::sanitizedFileName(reason);
    if (label.isEmpty())
        label = QStringLiteral("快照");
    QString extension = QFileInfo(fileName).suffix();
    if (extension.isEmpty())
        extension = QStringLiteral("txt");
    const QString snapshotPath = firstFreeName(folder, stamp + u'_' + label, extension);

    if (auto written = write(snapshotPath); !written) {
        // A folder this snapshot would have been the first of goes again.
        QDir().rmdir(folder);
        return failure(written.error());
    }

    FileSnapshotRecord record;
    record.id = newUpperUuidString();
    record.createdAt = stamp;
    record.dateText = displayTimestamp(now);
    record.originalRelativePath = relativePath;
    record.originalFileName = fileName;
    record.snapshotRelativePath = vault.vaultRelativePath(snapshotPath);
    record.reason = reason;
    record.source = source;
    record.byteCount = content.byteCount;
    record.characterCount = content.characterCount;
    record.contentHash = content.hash;

    FileSnapshotIndex index = loadFileSnapshotIndex();
    // In front, so that among snapshots of the same millisecond the new one counts as newest.
    index.records.prepend(record);
    index.updatedAt = displayTimestampNow();
    const QList<FileSnapshotRecord> dropped = pruneSnapshotRecords(index.records);

    // The snapshot file is on disk before its record; a failed save leaves a
    // file without a record, never a record without a file.
    if (auto saved = saveFileSnapshotIndex(index); !saved)
        return failure(saved.error());

    // Pruned copies go only once the index no longer names them.
    removePrunedSnapshotCopies(dropped);

    const QString &openFile = model().editor().selectedURL();
    if (!openFile.isEmpty() && standardizedPath(openFile) == standardizedPath(file))
        refreshFileSnapshots(true);
    return snapshotPath;
}

void HistoryTopic::adoptOrphanSnapshots(const QList<FileSnapshotRecord> &orphans)
{
    if (orphans.isEmpty())
        return;
    const QString root = model().vault().projectRoot();
    FileSnapshotIndex index = loadFileSnapshotIndex();
    QSet<QString> named;
    for (const FileSnapshotRecord &record : std::as_const(index.records))
        named.insert(QDir::cleanPath(record.snapshotRelativePath));
    bool adopted = false;
    for (const FileSnapshotRecord &orphan : orphans) {
        const QString copy = resolveStoredVaultPath(root, orphan.snapshotRelativePath);
        if (named.contains(QDir::cleanPath(orphan.snapshotRelativePath)) || copy.isEmpty() || !QFileInfo(copy).isFile())
            continue;
        index.records.append(orphan);
        named.insert(QDir::cleanPath(orphan.snapshotRelativePath));
        adopted = true;
    }
    if (!adopted)
        return;
    index.updatedAt = displayTimestampNow();
    const QList<FileSnapshotRecord> dropped = pruneSnapshotRecords(index.records);
    if (!saveFileSnapshotIndex(index))
        return;
    removePrunedSnapshotCopies(dropped);
    refreshFileSnapshots(true);
}

void HistoryTopic::removePrunedSnapshotCopies(const QList<FileSnapshotRecord> &dropped)
{
    const QString root = model().vault().projectRoot();
    const QString snapshotsFolder = standardizedPath(ProjectVaultPaths(root).fileSnapshotsFolder()) + u'/';
    for (const FileSnapshotRecord &old : dropped) {
        const QString oldPath = resolveStoredVaultPath(root, old.snapshotRelativePath);
        if (!oldPath.isEmpty() && oldPath.startsWith(snapshotsFolder))
            RichText::removeRtfdPackage(oldPath);
    }
}

// ---------------------------------------------------------------- the index

FileSnapshotIndex HistoryTopic::loadFileSnapshotIndex()
{
    const QString path = ProjectVaultPaths(model().vault().projectRoot()).fileSnapshotIndexFile();
    const QString fingerprint = Hashing::fileSetFingerprint({path});
    if (fingerprint == fileSnapshotIndexLoadSignature && fileSnapshotIndexCache)
        return *fileSnapshotIndexCache;

    StoreRead<FileSnapshotIndex> read = readJsonStore<FileSnapshotIndex>(path);
    if (read.loaded()) {
        fileSnapshotIndexCache = read.value;
        fileSnapshotIndexLoadSignature = fingerprint;
        return read.value;
    }
    if (read.unreadable() && VaultFiles::resolveStore(path)) {
        // Kept aside under its own name; the snapshot files stay where they are.
        const QString kept = QFileInfo(path).dir().filePath(QStringLiteral("index.corrupt-") +
                                                            formatTimestamp(Clock::now(), kSnapshotStampPattern) +
                                                            QStringLiteral(".json"));
        if (QFile::rename(path, kept))
            forgetUnreadableStore(path);
        snapshotRevision = snapshotRevision() + 1;
        snapshotStatus = QStringLiteral("快照索引损坏，已保留损坏副本并重建索引");
        m_indexSetAsideDuringLoad = true;
    }
    fileSnapshotIndexCache = FileSnapshotIndex{};
    fileSnapshotIndexLoadSignature = Hashing::fileSetFingerprint({path});
    return FileSnapshotIndex{};
}

Status HistoryTopic::saveFileSnapshotIndex(const FileSnapshotIndex &index)
{
    const QString path = ProjectVaultPaths(model().vault().projectRoot()).fileSnapshotIndexFile();
    auto written = writeJSONFile(index, path);
    if (!written)
        return failure(written.error());
    fileSnapshotIndexCache = index;
    fileSnapshotIndexLoadSignature = Hashing::fileSetFingerprint({path});
    snapshotRevision = snapshotRevision() + 1;
    return {};
}

QList<FileSnapshotRecord> HistoryTopic::snapshotRecords(const QList<FileSnapshotRecord> &records,
                                                        const QString &relativePath)
{
    QList<FileSnapshotRecord> result;
    for (const FileSnapshotRecord &record : records) {
        if (record.originalRelativePath == relativePath)
            result.append(record);
    }
    return result;
}

// ---------------------------------------------------------------- the list of the open file

std::optional<FileSnapshot> HistoryTopic::fileSnapshotFromRecord(const FileSnapshotRecord &record) const
{
    return fileSnapshotFromRecord(model().vault().projectRoot(), record);
}

std::optional<FileSnapshot> HistoryTopic::fileSnapshotFromRecord(const QString &root, const FileSnapshotRecord &record)
{
    const QString path = resolveStoredVaultPath(root, record.snapshotRelativePath);
    const QFileInfo info(path);
    const bool package = lowerPathExtension(path) == u"rtfd" && info.isDir() && !info.isSymLink();
    if (path.isEmpty() || !(info.isFile() || package))
        return std::nullopt;
    FileSnapshot snapshot;
    snapshot.id = record.id;
    snapshot.url = path;
    snapshot.name = record.reason + QStringLiteral(" · ") + record.dateText;
    snapshot.dateText = record.dateText;
    snapshot.sizeText = formattedByteCount(record.byteCount);
    snapshot.reasonText = record.reason;
    snapshot.sourceText = snapshotSourceText(record.source);
    snapshot.originalRelativePath = record.originalRelativePath;
    snapshot.contentHash = record.contentHash;
    return snapshot;
}

bool HistoryTopic::isLegacyBackupCopy(const QString &candidate, const QString &file, const QString &baseName)
{
    const QString name = QFileInfo(candidate).fileName();
    return name != QFileInfo(file).fileName() && name.startsWith(baseName + u'_') && name.contains(u".bak");
}

FileSnapshot HistoryTopic::fileSnapshotFromLegacyBackup(const QString &candidate, const QString &file) const
{
    return fileSnapshotFromLegacyBackup(model().vault().projectRoot(), candidate, file);
}

FileSnapshot HistoryTopic::fileSnapshotFromLegacyBackup(const QString &root, const QString &candidate,
                                                        const QString &file)
{
    const QFileInfo info(candidate);
    const QDateTime modified = info.lastModified();
    FileSnapshot snapshot;
    snapshot.id = info.absoluteFilePath();
    snapshot.url = info.absoluteFilePath();
    snapshot.name = info.fileName();
    snapshot.dateText = modified.isValid() ? displayTimestamp(modified) : distantPastText();
    snapshot.sizeText = formattedByteCount(info.exists() ? info.size() : 0);
    snapshot.reasonText = QStringLiteral("旧目录备份");
    snapshot.sourceText = QStringLiteral("兼容旧备份");
    snapshot.originalRelativePath = ::vaultRelativePath(root, file);
    return snapshot;
}

QStringList HistoryTopic::legacyBackupCopies(const QString &file)
{
    const QFileInfo info(file);
    const QString baseName = info.completeBaseName();
    QStringList copies;
    // A chapter folder holds hundreds of files: their names are listed
    // without a stat of each. Hidden names and links are not listed: a link
    // could lead out of the vault.
    const auto entries = DirectoryListing::list(info.absolutePath());
    if (!entries)
        return copies;
    for (const DirectoryListing::Entry &entry : *entries) {
        if (entry.isRegularFile && !entry.name.startsWith(u'.') && isLegacyBackupCopy(entry.path, file, baseName))
            copies.append(entry.path);
    }
    return copies;
}

QList<FileSnapshot> HistoryTopic::buildFileSnapshots(const QString &root, const FileSnapshotIndex &index,
                                                     const QString &file, const QStringList &legacyCopies)
{
    if (file.isEmpty())
        return {};
    const QString relativePath = ::vaultRelativePath(root, file);
    QList<FileSnapshot> list;
    for (const FileSnapshotRecord &record : index.records) {
        if (record.originalRelativePath != relativePath)
            continue;
        if (auto snapshot = fileSnapshotFromRecord(root, record))
            list.append(*snapshot);
    }
    for (const QString &copy : legacyCopies)
        list.append(fileSnapshotFromLegacyBackup(root, copy, file));
    std::stable_sort(list.begin(), list.end(), [](const FileSnapshot &a, const FileSnapshot &b) {
        if (a.dateText != b.dateText)
            return a.dateText > b.dateText;
        return NaturalOrder::compare(a.name, b.name) > 0;
    });
    return list;
}

QList<FileSnapshot> HistoryTopic::fileSnapshots(const QString &file)
{
    if (file.isEmpty())
        return {};
    return buildFileSnapshots(model().vault().projectRoot(), loadFileSnapshotIndex(), file, legacyBackupCopies(file));
}

QList<FileSnapshot> HistoryTopic::fileSnapshots(const QString &root, const FileSnapshotIndex &index,
                                                const QString &file)
{
    if (file.isEmpty())
        return {};
    return buildFileSnapshots(root, index, file, legacyBackupCopies(file));
}

void HistoryTopic::refreshFileSnapshots(bool force)
{
    const QString &openFile = model().editor().selectedURL();
    if (openFile.isEmpty()) {
        // The status line is rewritten all the same: an opener's "正在加载…" must not stay.
        if (!force && snapshotLoadSignature == kMissingSelection && snapshots().isEmpty()) {
            snapshotStatus = QStringLiteral("没有打开文件");
            return;
        }
        snapshots = QList<FileSnapshot>{};
        snapshotLoadSignature = kMissingSelection;
        snapshotStatus = QStringLiteral("没有打开文件");
        return;
    }

    const QString indexPath = ProjectVaultPaths(model().vault().projectRoot()).fileSnapshotIndexFile();
    // Listed once: the snapshots' own build writes no copy beside the file.
    const QStringList copies = legacyBackupCopies(openFile);
    auto signature = [&] {
        return QStringList{standardizedPath(openFile), Hashing::fileSetFingerprint({indexPath}),
                           Hashing::fileSetFingerprint(copies)}
            .join(u'\n');
    };
    m_indexSetAsideDuringLoad = false;
    if (force || signature() != snapshotLoadSignature) {
        snapshots = buildFileSnapshots(model().vault().projectRoot(), loadFileSnapshotIndex(), openFile, copies);
        snapshotLoadSignature = signature();
    }
    // The damaged-index notice outranks the count of what is left.
    if (m_indexSetAsideDuringLoad)
        return;
    const qsizetype count = snapshots().size();
    snapshotStatus = count > 0 ? QStringLiteral("已找到 %1 个快照：").arg(count) + model().vault().vaultRelativePath(openFile)
                               : QStringLiteral("没有找到快照");
}

// ---------------------------------------------------------------- restoring

void HistoryTopic::restoreFileSnapshotAsProposal(const FileSnapshot &snapshot)
{
    const QString &openFile = model().editor().selectedURL();
    if (openFile.isEmpty()) {
        snapshotStatus = QStringLiteral("没有打开文件");
        return;
    }
    // A row listed for another file (a list left from it, or a legacy copy
    // beside it) would offer that file's old text as this one's.
    const QString relativePath = model().vault().vaultRelativePath(openFile);
    if (snapshot.originalRelativePath != relativePath) {
        snapshotStatus = QStringLiteral("快照不属于当前打开的文件，未恢复");
        return;
    }
    const QString current = model().editor().currentEditorPlainText();
    // A snapshot keeps the file's own form (RTF, an RTFD package): read as the editor shows it.
    auto text = model().editor().readDocumentText(snapshot.url);
    if (!text) {
        snapshotStatus = QStringLiteral("快照恢复失败：") + text.error().message;
        return;
    }
    AIGenerationReviewInput input;
    input.sourceAction = QStringLiteral("快照恢复：") + snapshot.name;
    input.baseText = current;
    input.output = *text;
    input.baseDocumentHash = Hashing::sha256Hex(current);
    input.targetFilePath = relativePath;
    AIReviewTopic &review = model().aiReview();
    review.prepareAIGenerationReview(input);
    if (!review.aiReview().isPending() || review.aiReview().sourceAction != input.sourceAction) {
        snapshotStatus = QStringLiteral("快照恢复失败：") + review.aiReviewStatus();
        return;
    }
    // The list refresh comes first so that its count does not replace the
    // line telling the writer where the snapshot went.
    refreshFileSnapshots(false);
    snapshotStatus = QStringLiteral("快照已进入提案差异：") + snapshot.name + QStringLiteral("；接受前不覆盖正文");
    model().shell().statusText = QStringLiteral("请在提案差异中确认是否恢复快照；应用前会再保留恢复前快照");
}

bool HistoryTopic::offerSnapshotsOfUnopenableFile(const QString &file)
{
    const QString url = standardizedPath(file);
    // An RTFD package is a folder: its snapshots are packages the file road cannot write back.
    if (url.isEmpty() || lowerPathExtension(url) == u"rtfd" || !VaultFiles::resolve(model().vault().projectRoot(), url))
        return false;
    if (fileSnapshots(url).isEmpty())
        return false;
    // Named again after the sheet closed: the sheet comes back.
    unopenableSnapshotFile = QString();
    unopenableSnapshotFile = url;
    return true;
}

Result<QString> HistoryTopic::restoreFileSnapshotToFile(const FileSnapshot &snapshot, const QString &file)
{
    AppModel &app = model();
    VaultTopic &vault = app.vault();
    const QString url = standardizedPath(file);
    const auto refused = [](const QString &why) {
        return failure(AppError::Code::Other, QStringLiteral("快照恢复失败：") + why);
    };
    auto inside = VaultFiles::resolve(vault.projectRoot(), url);
    if (!inside)
        return refused(inside.error().message);
    if (snapshot.originalRelativePath != vault.vaultRelativePath(url))
        return refused(QStringLiteral("快照不属于该文件"));
    // A copy the editor cannot open either would leave the file as unreachable as before.
    if (auto text = app.editor().readDocumentText(snapshot.url); !text)
        return refused(text.error().message);
    auto bytes = TextFile::readBytes(snapshot.url, EditorTopic::kMaxDocumentBytes);
    if (!bytes)
        return refused(bytes.error().message);
    QString kept;
    if (app.preferences().preserveAIBackups()) {
        auto before = snapshotFileAsStored(url, QStringLiteral("快照恢复前"), QStringLiteral("snapshot-restore"));
        if (!before)
            return refused(QStringLiteral("恢复前快照未能保留（") + before.error().message + QStringLiteral("），未写入"));
        kept = *before;
    }
    TextFile::WriteOptions options;
    options.skipIdentical = false;
    if (auto written = VaultFiles::writeAtomically(vault.projectRoot(), url, *bytes, options); !written)
        return refused(written.error().message);
    if (!kept.isEmpty())
        (void)detachSnapshot(url, kept);
    unopenableSnapshotFile = QString();
    const QString line = QStringLiteral("已把快照恢复到文件：") + snapshot.name +
                         (kept.isEmpty() ? QString() : QStringLiteral("；恢复前内容已保留为快照"));
    app.editor().openFile(url);
    app.shell().statusText = line;
    return line;
}

// ---------------------------------------------------------------- protections before a write

Result<QString> HistoryTopic::snapshotOpenFileBeforeAIWrite(const QString &label)
{
    if (!model().preferences().preserveAIBackups())
        return QString();
    const QString openFile = model().editor().selectedURL();
    if (openFile.isEmpty())
        return QString();
    const QString text = model().editor().currentEditorPlainText();
    if (TextUnits::isBlank(text))
        return QString();
    return snapshotFile(openFile, text, label, snapshotSourceForWriteLabel(label));
}

Result<QString> HistoryTopic::backupBeforeOverwrite(const QString &file, const QString &label)
{
    const QFileInfo info(file);
    if (!info.exists())
        return QString();
    if (model().vault().isInsideVault(file)) {
        auto text = TextFile::readUtf8(file);
        if (text && !TextUnits::isBlank(*text))
            return snapshotFile(file, *text, label, QStringLiteral("file-overwrite"));
    }
    const QString copy = backupCopyURL(file, label);
    if (auto copied = TextFile::copyAtomically(file, copy); !copied)
        return failure(copied.error());
    return copy;
}

QString HistoryTopic::backupCopyURL(const QString &file, const QString &label)
{
    const QFileInfo info(file);
    const QString stamp = Clock::now().toString(QStringLiteral("yyyyMMdd_HHmmss"));
    QString cleanLabel = ChapterNames::sanitizedFileName(label);
    if (cleanLabel.isEmpty())
        cleanLabel = QStringLiteral("备份");
    const QString extension =
        info.suffix().isEmpty() ? QStringLiteral("bak") : info.suffix() + QStringLiteral(".bak");
    return firstFreeName(info.absolutePath(), info.completeBaseName() + u'_' + cleanLabel + u'_' + stamp, extension);
}
