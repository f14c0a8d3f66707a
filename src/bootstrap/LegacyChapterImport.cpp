// Writing the ticked chapter candidates of the legacy import session into the
// open vault as ordinary numbered chapters (outline, draft and handoff file).
//
// The plan (numbers, folders, names and texts) is made on the main thread
// from the session as it is at the click; a source this vault imported
// before is asked about first. The pool part first checks every target
// path (inside the vault, nothing there yet), journals the batch (its files
// with the SHA-256 of their bytes, the folders it makes, and the files of a
// template's untouched starter chapter it takes the place of, with their
// text), removes those (snapshots were taken at the click), then creates each
// file as a new one, staged and moved in; a chapter cut off by a failure has
// its own files removed again, so the vault holds whole chapters only. Once
// all went in, the import history gets the batch and the journal goes; a
// journal a kill left is settled at the next open. The same pool part then
// lists the file tree and builds the overview; the main thread applies them,
// writes the overview (on the pool again), opens the first chapter and gives
// the next-chapter plan and the report, one step a turn, dropping what is
// left once another vault opened meanwhile.

#include <algorithm>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QSet>

#include "app/AppModel.h"
#include "app/ChapterText.h"
#include "app/Clock.h"
#include "app/DirectoryListing.h"
#include "app/Hashing.h"
#include "app/JsonStore.h"
#include "app/ShellTopic.h"
#include "app/TaskStarter.h"
#include "app/TextFile.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "backup/BackupTopic.h"
#include "backup/StagingLeftovers.h"
#include "bootstrap/TemplateStarterChapter.h"
#include "chapters/ChapterNames.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "intelligence/IntelligenceTopic.h"
#include "manuscript/ManuscriptTopic.h"
#include "platform/UserPrompt.h"
#include "vault/HistoryTopic.h"
#include "vault/PreparedVaultOpen.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultFiles.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// How many chapters are written between two progress lines.
constexpr qsizetype kProgressStep = 50;

// The finish's steps follow one another on a timer, not a queued call: the
// window's input, timers and painting get their turn between two of them.
constexpr std::chrono::milliseconds kFinishStepPause{1};

QString paddedNumber(qint64 number)
{
    return QString::number(number).rightJustified(3, u'0');
}

// The file title of a candidate's title: the forbidden characters removed,
// "导入章节N" when nothing is left.
QString chapterFileTitle(const QString &title, qint64 number)
{
    const QString sanitized = ChapterNames::sanitizedFileName(title);
    return sanitized.isEmpty() ? u"导入章节"_s + QString::number(number) : sanitized;
}

QString writingStatus(qsizetype chapter, qsizetype total)
{
    return u"正在写入第 "_s + QString::number(chapter) + u'/' + QString::number(total) + u" 章…"_s;
}

// The outline, draft and handoff texts of chapter `number` (no final line break).
QList<QByteArray> chapterTexts(qint64 number, const QString &fileTitle, const QString &sourceHeading,
                               const QString &body, const QString &sourceDisplayName)
{
    const QString heading = u"# "_s + ChapterText::numberedChapterTitle(number, fileTitle);
    const QStringList outline = {heading + u"细纲"_s,
                                 QString(),
                                 u"来源："_s + sourceDisplayName,
                                 u"原标题："_s + sourceHeading,
                                 QString(),
                                 u"- 旧稿章节导入后待整理"_s,
                                 u"- 建议补：本章功能、冲突、钩子、禁写项"_s};
    const QString draft = heading + u"\n\n"_s + TextUnits::trimmedKeepingIndent(body);
    const QStringList handoff = {heading + u"交接记录"_s,
                                 QString(),
                                 u"Memory Delta"_s,
                                 QString(),
                                 u"- 来源：旧稿导入"_s,
                                 u"- 原章节标题："_s + sourceHeading,
                                 u"- 待整理：补设定引用、钩子和下一章约束"_s};
    return {outline.join(u'\n').toUtf8(), draft.toUtf8(), handoff.join(u'\n').toUtf8()};
}

QString failureStatus(const QString &reason)
{
    return u"导入失败："_s + reason;
}

// One import of an old manuscript into this vault, as the import history
// keeps it (and as its journal names it).
struct LegacyImportRecord {
    QString batchID;
    QString sourceDigest; // SHA-256 of the source file's bytes; empty when unknown
    QString sourceDisplayName;
    QString importedAt; // display timestamp
    qint64 chapterCount = 0;
    qint64 firstChapter = 0;
    friend bool operator==(const LegacyImportRecord &, const LegacyImportRecord &) = default;

    static constexpr auto jsonFields()
    {
        using R = LegacyImportRecord;
        return std::tuple{json::field("batchID", &R::batchID),
                          json::field("sourceDigest", &R::sourceDigest),
                          json::field("sourceDisplayName", &R::sourceDisplayName),
                          json::field("importedAt", &R::importedAt),
                          json::field("chapterCount", &R::chapterCount),
                          json::field("firstChapter", &R::firstChapter)};
    }
};

// .norvelle/legacy_imports.json: every finished import, oldest first.
struct LegacyImportHistory {
    qint64 schemaVersion = 1;
    QList<LegacyImportRecord> imports;
    friend bool operator==(const LegacyImportHistory &, const LegacyImportHistory &) = default;

    static constexpr auto jsonFields()
    {
        using R = LegacyImportHistory;
        return std::tuple{json::field("schemaVersion", &R::schemaVersion), json::field("imports", &R::imports)};
    }
};

// A file a batch creates: where, and the SHA-256 of the bytes it writes there.
struct LegacyImportJournalFile {
    QString path; // vault-relative
    QString sha256;
    friend bool operator==(const LegacyImportJournalFile &, const LegacyImportJournalFile &) = default;

    static constexpr auto jsonFields()
    {
        using R = LegacyImportJournalFile;
        return std::tuple{json::field("path", &R::path), json::field("sha256", &R::sha256)};
    }
};

// A file of the unwritten chapter a batch takes the place of, removed before
// the batch's first file: where, the SHA-256 of its bytes and its text, so
// that a batch undone puts it back.
struct LegacyImportJournalReplacedFile {
    QString path; // vault-relative
    QString sha256;
    QString text;
    friend bool operator==(const LegacyImportJournalReplacedFile &, const LegacyImportJournalReplacedFile &) = default;

    static constexpr auto jsonFields()
    {
        using R = LegacyImportJournalReplacedFile;
        return std::tuple{json::field("path", &R::path), json::field("sha256", &R::sha256),
                          json::field("text", &R::text)};
    }
};

// .norvelle/legacy_import_journal.json: a batch under way, written before its
// first chapter file and removed after its last.
struct LegacyImportJournal {
    qint64 schemaVersion = 1;
    LegacyImportRecord batch;
    QStringList folders; // vault-relative, the ones the batch makes, parents first
    QList<LegacyImportJournalFile> files;
    QList<LegacyImportJournalReplacedFile> replaced; // absent before a batch replaced any
    friend bool operator==(const LegacyImportJournal &, const LegacyImportJournal &) = default;

    static constexpr auto jsonFields()
    {
        using R = LegacyImportJournal;
        return std::tuple{json::field("schemaVersion", &R::schemaVersion), json::field("batch", &R::batch),
                          json::field("folders", &R::folders), json::field("files", &R::files),
                          json::field("replaced", &R::replaced).withDefault()};
    }
};

// The largest file of an unwritten chapter the import replaces (its text goes
// into the journal); a larger one keeps the chapter.
constexpr qint64 kReplacedFileLimit = 256 * 1024;

// Puts back the replaced files whose place is free, each only with the text
// its record's digest proves; the count put back.
qsizetype restoreReplacedFiles(const QString &root, const QList<LegacyImportJournalReplacedFile> &replaced)
{
    qsizetype restored = 0;
    for (const LegacyImportJournalReplacedFile &file : replaced) {
        const QByteArray bytes = file.text.toUtf8();
        if (Hashing::sha256HexOfBytes(bytes) != file.sha256)
            continue;
        if (VaultFiles::createNewFile(root, file.path, bytes))
            ++restored;
    }
    return restored;
}

// Adds `record` to the vault's import history unless it is there already.
Status recordLegacyImport(const QString &root, const LegacyImportRecord &record)
{
    const QString path = ProjectVaultPaths(root).legacyImportHistoryFile();
    StoreRead<LegacyImportHistory> read = readJsonStore<LegacyImportHistory>(path);
    LegacyImportHistory history = read.loaded() ? std::move(read.value) : LegacyImportHistory{};
    for (const LegacyImportRecord &known : std::as_const(history.imports)) {
        if (known.batchID == record.batchID)
            return {};
    }
    history.imports.append(record);
    if (auto written = writeJSONFile(history, path); !written)
        return failure(written.error());
    return {};
}

// The earlier imports of the source with this digest, oldest first.
QList<LegacyImportRecord> earlierImportsOf(const QString &root, const QString &digest)
{
    QList<LegacyImportRecord> found;
    if (digest.isEmpty())
        return found;
    const StoreRead<LegacyImportHistory> read =
        readJsonStore<LegacyImportHistory>(ProjectVaultPaths(root).legacyImportHistoryFile());
    for (const LegacyImportRecord &record : read.value.imports) {
        if (record.sourceDigest == digest)
            found.append(record);
    }
    return found;
}

// "2026-12-30 18:05 导入 3 章（第1章–第3章）"
QString earlierImportLine(const LegacyImportRecord &record)
{
    QString line = record.importedAt + u" 导入 "_s + QString::number(record.chapterCount) + u" 章"_s;
    if (record.chapterCount > 0)
        line += u"（第"_s + QString::number(record.firstChapter) + u"章–第"_s +
                QString::number(record.firstChapter + record.chapterCount - 1) + u"章）"_s;
    return line;
}

// The folders below `root` that ensureFolder would make for `folder`, parents first.
QStringList missingFolders(const QString &root, const QString &folder)
{
    QStringList missing;
    QString at = folder;
    while (at.size() > root.size() && at.startsWith(root + u'/')) {
        if (QFileInfo(at).isDir())
            break;
        missing.prepend(at);
        at = QFileInfo(at).absolutePath();
    }
    return missing;
}

QString legacyImportJournalPath(const QString &root)
{
    return ProjectVaultPaths(root).legacyImportJournalFile();
}

} // namespace

struct BackupTopic::LegacyChapterImportPlan {
    struct Chapter {
        qint64 number = 0;
        QString folder;           // absolute
        QStringList files;        // absolute: outline, draft, handoff
        QString fileTitle;
        QString sourceHeading;
        QString body;
        QString draftRelative;
    };
    QString root;
    // The vault's open at the click (projectOpenPipelineGeneration).
    int vaultGeneration = 0;
    QString sourceDisplayName;
    QList<Chapter> chapters;
    // The unwritten chapter's files the first chapter takes the place of.
    QList<LegacyImportJournalReplacedFile> replaced;
    qsizetype candidateCount = 0;
    // What the import history and the journal record of this batch.
    LegacyImportRecord record;
};

struct BackupTopic::LegacyChapterImportOutcome {
    qsizetype written = 0;           // whole chapters
    std::optional<QString> failure;  // the reason, when it stopped
    // Listed after the writes, when any chapter went in.
    PreparedVaultOpen tree;
    // The overview's build after the writes, when all went in.
    std::optional<ProjectIntelligenceSnapshot> overview;
};

struct BackupTopic::LegacyImportNumbering {
    qint64 first = 1;
    // The unwritten chapter the first imported one takes the place of (0: none).
    qint64 replacedNumber = 0;
    // Absolute path, bytes as read; empty unless a chapter is replaced.
    QList<std::pair<QString, QByteArray>> replacedFiles;
    // A chapter that could have been replaced and stays: why.
    QString kept;
};

BackupTopic::LegacyImportNumbering BackupTopic::legacyImportNumbering() const
{
    LegacyImportNumbering numbering;
    AppModel &app = model();
    ChaptersTopic &chapters = app.chapters();
    const qint64 latest = chapters.latestChapterNumber();
    numbering.first = latest + 1;
    // Only a book still at its first chapter (a template's starter chapter)
    // has one to replace.
    if (latest != 1)
        return numbering;
    // The book's only chapter: every chapter body is of its number, and there is one.
    const QString root = standardizedPath(app.vault().projectRoot());
    QStringList bodies;
    for (const ChapterIndexEntry &entry : chapters.chapterIndex()) {
        if (entry.number != latest)
            return numbering;
        bodies.append(standardizedPath(resolveStoredVaultPath(root, TextUnits::trimmed(entry.relativePath))));
    }
    // An index not built yet (an import right after the open): the bodies on disk.
    if (bodies.isEmpty()) {
        for (const QString &file : chapters.manuscriptChapterBodyFiles()) {
            if (ChapterNames::chapterNumberFromFileName(lastPathComponent(file)) != latest)
                return numbering;
            bodies.append(standardizedPath(file));
        }
    }
    bodies.removeDuplicates();
    const QString chapter = u"第"_s + QString::number(latest) + u"章"_s;
    if (bodies.size() != 1) {
        if (bodies.isEmpty())
            numbering.kept = chapter + u"还没有正文文件，保留"_s;
        return numbering;
    }
    const QString body = bodies.first();
    if (body.isEmpty())
        return numbering;
    // Only a template's starter chapter is replaced, and only while each of
    // its files holds the bytes the template wrote: prose in the body, an
    // outline or a handoff the writer began, all keep the chapter.
    const std::optional<TemplateStarterChapter> starter = templateStarterChapter(root);
    if (!starter || starter->chapterNumber != latest) {
        numbering.kept = chapter + u"不是模板新建的起始章，保留"_s;
        return numbering;
    }
    QList<QString> recordedPaths;      // absolute, in the record's order
    QHash<QString, QString> unmatched; // absolute path → SHA-256 as written
    for (const TemplateStarterFile &file : starter->files) {
        const Result<QString> place = VaultFiles::resolve(root, file.path);
        if (!place) {
            numbering.kept = chapter + u"不是模板新建的起始章，保留"_s;
            return numbering;
        }
        recordedPaths.append(standardizedPath(*place));
        unmatched.insert(recordedPaths.constLast(), file.sha256);
    }
    const auto roleOf = [&body](const QString &path) {
        const QString role = ChapterText::chapterFileRole(path);
        return path == body || role.isEmpty() ? u"正文"_s : role;
    };
    // Its files, as its card groups them: the text files of its number in the body's folder.
    const std::optional<QList<DirectoryListing::Entry>> listed = DirectoryListing::list(QFileInfo(body).path());
    if (!listed)
        return numbering;
    const auto keep = [&numbering](const QString &why) {
        numbering.replacedFiles.clear();
        numbering.kept = why;
        return numbering;
    };
    for (const DirectoryListing::Entry &entry : *listed) {
        if (!VaultTopic::textExtensions.contains(lowerPathExtension(entry.name)) ||
            ChapterNames::chapterNumberFromFileName(entry.name) != latest)
            continue;
        const QString path = standardizedPath(entry.path);
        const QString role = ChapterText::chapterFileRole(path);
        if (!entry.isRegularFile || (path != body && role != u"细纲" && role != u"交接记录"))
            return keep(chapter + u"还有其他文件（如候选稿），保留"_s);
        // Each is journaled with its text: a large or non-UTF-8 file keeps the chapter.
        const Result<QByteArray> bytes = TextFile::readBytes(path, kReplacedFileLimit);
        const std::optional<QString> text = bytes ? TextFile::decodeUtf8(*bytes) : std::nullopt;
        if (!text || text->toUtf8() != *bytes)
            return keep(chapter + u"的文件无法按原样备份，保留"_s);
        if (unmatched.take(path) != Hashing::sha256HexOfBytes(*bytes))
            return keep(chapter + u"的"_s + roleOf(path) + u"已改动，保留"_s);
        numbering.replacedFiles.append({path, *bytes});
    }
    // A file the template wrote that is gone (deleted, or renamed into
    // another folder) is a change of the writer's too.
    for (const QString &path : std::as_const(recordedPaths)) {
        if (unmatched.contains(path))
            return keep(chapter + u"的"_s + roleOf(path) + u"已删除或改名，保留"_s);
    }
    const EditorTopic &editor = app.editor();
    const QString open = standardizedPath(editor.selectedURL());
    for (const auto &[path, bytes] : std::as_const(numbering.replacedFiles)) {
        if (editor.isDirty() && path == open)
            return keep(chapter + u"有未保存的修改，保留"_s);
    }
    numbering.first = latest;
    numbering.replacedNumber = latest;
    return numbering;
}

void BackupTopic::refreshLegacyImportPlanLine()
{
    const VaultTopic &vault = model().vault();
    if (!vault.isProjectRootAvailable()) {
        legacyImportPlanLine = QString();
        return;
    }
    const QString root = standardizedPath(vault.projectRoot());
    const LegacyImportNumbering numbering = legacyImportNumbering();
    const QString first = QString::number(numbering.first);
    QString line = u"写入 Vault："_s + lastPathComponent(root) + u"（"_s + root + u"）。"_s;
    if (numbering.replacedNumber > 0)
        line += u"导入从第"_s + first + u"章起编号：第"_s + first + u"章尚未起稿（正文是占位稿），它的 "_s +
                QString::number(numbering.replacedFiles.size()) + u" 个文件将由导入的第"_s + first +
                u"章替换，替换前存快照。"_s;
    else if (!numbering.kept.isEmpty())
        line += numbering.kept + u"；导入从第"_s + first + u"章起编号。"_s;
    else if (numbering.first > 1)
        line += u"导入从第"_s + first + u"章起编号，接在第"_s + QString::number(numbering.first - 1) + u"章之后。"_s;
    else
        line += u"导入从第1章起编号。"_s;
    legacyImportPlanLine = line;
}

void BackupTopic::importLegacyChapters()
{
    if (isLegacyImportRunning())
        return;
    AppModel &app = model();
    const LegacyImportSession &session = legacyImportSession();

    QList<const LegacyImportChapterCandidate *> selected;
    for (const LegacyImportChapterCandidate &candidate : session.chapters) {
        if (candidate.include && !TextUnits::trimmedView(candidate.body).isEmpty())
            selected.append(&candidate);
    }
    std::stable_sort(selected.begin(), selected.end(),
                     [](const auto *a, const auto *b) { return a->originalOrder < b->originalOrder; });
    if (selected.isEmpty()) {
        legacyImportStatus = u"没有可导入章节，请至少勾选一章"_s;
        return;
    }

    const auto fail = [this, &app](const QString &reason) {
        legacyImportCompletionReport = QString();
        legacyImportStatus = failureStatus(reason);
        app.shell().statusText = u"旧稿导入失败"_s;
    };
    const QString vaultRoot = standardizedPath(app.vault().projectRoot());
    const LegacyImportNumbering numbering = legacyImportNumbering();
    if (const QList<LegacyImportRecord> earlier = earlierImportsOf(vaultRoot, m_legacySourceDigest);
        !earlier.isEmpty()) {
        QStringList lines;
        for (const LegacyImportRecord &record : earlier)
            lines.append(earlierImportLine(record));
        const int answer = app.userPrompt().alert(
            UserPrompt::Alert{u"旧稿已导入过"_s,
                              u"这份旧稿已导入过："_s + lines.join(u"；"_s) + u"。\n\n再次导入会从第"_s +
                                  QString::number(numbering.first) + u"章起另写一份章节。"_s,
                              {u"取消"_s, u"仍然导入"_s},
                              UserPrompt::AlertStyle::Warning,
                              0});
        if (answer != 1) {
            legacyImportStatus = u"这份旧稿已导入过："_s + earlierImportLine(earlier.constLast()) + u"；未再次导入"_s;
            return;
        }
    }
    if (auto folders = ensureProjectFolders(); !folders) {
        fail(folders.error().message);
        return;
    }

    ChaptersTopic &chapters = app.chapters();
    auto plan = std::make_shared<LegacyChapterImportPlan>();
    plan->root = vaultRoot;
    plan->vaultGeneration = app.vault().projectOpenPipelineGeneration;
    plan->candidateCount = session.chapters.size();
    plan->sourceDisplayName = session.sourceDisplayName;
    const qint64 first = numbering.first;
    // The unwritten chapter's files are kept as snapshots before the batch removes them.
    for (const auto &[path, bytes] : numbering.replacedFiles) {
        const QString text = QString::fromUtf8(bytes);
        if (auto kept = app.history().snapshotFile(path, text, u"旧稿导入替换占位章前"_s, u"legacy-import"_s); !kept) {
            fail(u"替换占位章前快照失败："_s + kept.error().message + u"，未写入任何章节"_s);
            return;
        }
        plan->replaced.append({vaultRelativePath(vaultRoot, path), Hashing::sha256HexOfBytes(bytes), text});
    }
    // Without an anchor a chapter's folder depends on its number only through
    // the outline's volume for it (the numbers follow the book's latest, so
    // none has files yet but a starter chapter replaced, which lies where
    // the latest does); nothing is written while planning, so the outline's
    // volumes are read once, and one folder look-up per volume serves every
    // chapter of that volume.
    const QHash<qint64, QString> volumes = chapters.volumeNamesForChapters(first, first + selected.size() - 1);
    QHash<QString, QString> folderOfVolume;
    const auto folderFor = [&](qint64 n) {
        const auto volume = volumes.constFind(n);
        const QString key = volume != volumes.cend() ? u'v' + *volume : QString();
        auto found = folderOfVolume.constFind(key);
        if (found == folderOfVolume.cend())
            found = folderOfVolume.insert(key, standardizedPath(chapters.chapterFolderURL(n, {})));
        return *found;
    };
    qint64 number = first;
    for (const LegacyImportChapterCandidate *candidate : std::as_const(selected)) {
        const QString title = chapterFileTitle(candidate->title, number);
        // An untitled chapter ("第5章" as chapter 5) is named once: by its number.
        const QString base =
            ChapterText::isUntitledChapter(number, title) ? paddedNumber(number) : paddedNumber(number) + u'_' + title;
        LegacyChapterImportPlan::Chapter chapter;
        chapter.number = number;
        chapter.folder = folderFor(number);
        chapter.files = {chapter.folder + u'/' + base + u"_细纲.md"_s, chapter.folder + u'/' + base + u"_正文.md"_s,
                         chapter.folder + u'/' + base + u"_交接记录.md"_s};
        chapter.fileTitle = title;
        chapter.sourceHeading = candidate->sourceHeading;
        chapter.body = candidate->body; // shared, not copied
        chapter.draftRelative = vaultRelativePath(plan->root, chapter.files[1]);
        plan->chapters.append(std::move(chapter));
        ++number;
    }

    const qsizetype total = plan->chapters.size();
    plan->record.batchID = Hashing::sha256Hex(vaultRoot + u'\n' + QString::number(Clock::now().toMSecsSinceEpoch()) +
                                              u'\n' + m_legacySourceDigest)
                               .left(16);
    plan->record.sourceDigest = m_legacySourceDigest;
    plan->record.sourceDisplayName = session.sourceDisplayName;
    plan->record.chapterCount = total;
    plan->record.firstChapter = first;
    legacyImportStatus = writingStatus(1, total);
    isLegacyImportRunning = true;
    QPointer<BackupTopic> self(this);
    std::function<ProjectIntelligenceSnapshot()> buildOverview = app.intelligence().projectIntelligenceBuild();
    // What the finish's index rebuild titles chapters from and projects cards from.
    const QString outline = chapters.mainOutlinePath();
    const QList<ChapterCardRecord> cards = chapters.chapterCards();
    startDetachedTask<std::shared_ptr<LegacyChapterImportOutcome>>(
        this,
        [plan, self, total, buildOverview, outline, cards](const TaskHandle &) {
            auto result = std::make_shared<LegacyChapterImportOutcome>();
            LegacyChapterImportOutcome &outcome = *result;
            const QString &root = plan->root;
            QSet<QString> replacedPaths;
            for (const LegacyImportJournalReplacedFile &file : plan->replaced)
                replacedPaths.insert(standardizedPath(QDir(root).filePath(file.path)));
            // Every target first: inside the vault and not taken (file, folder
            // or link), but for the unwritten chapter's files that go first.
            for (const LegacyChapterImportPlan::Chapter &chapter : plan->chapters) {
                for (const QString &file : chapter.files) {
                    struct stat info {};
                    if (!replacedPaths.contains(file) && ::lstat(QFile::encodeName(file).constData(), &info) == 0) {
                        outcome.failure = u"目标位置已有同名文件 "_s + vaultRelativePath(root, file) +
                                          u"，未写入任何章节"_s;
                        return result;
                    }
                    if (auto resolved = VaultFiles::resolve(root, file); !resolved) {
                        outcome.failure = resolved.error().message;
                        return result;
                    }
                }
            }
            // The batch's journal before its first file: every file with the
            // digest of its bytes, and the folders it makes.
            QList<QList<QByteArray>> allTexts;
            allTexts.reserve(plan->chapters.size());
            LegacyImportJournal journal;
            journal.batch = plan->record;
            journal.batch.importedAt = displayTimestampNow();
            journal.replaced = plan->replaced;
            QSet<QString> plannedFolders;
            for (const LegacyChapterImportPlan::Chapter &chapter : plan->chapters) {
                allTexts.append(chapterTexts(chapter.number, chapter.fileTitle, chapter.sourceHeading, chapter.body,
                                             plan->sourceDisplayName));
                for (qsizetype i = 0; i < chapter.files.size(); ++i)
                    journal.files.append({vaultRelativePath(root, chapter.files[i]),
                                          Hashing::sha256HexOfBytes(allTexts.constLast()[i])});
                if (!plannedFolders.contains(chapter.folder)) {
                    plannedFolders.insert(chapter.folder);
                    for (const QString &folder : missingFolders(root, chapter.folder))
                        journal.folders.append(vaultRelativePath(root, folder));
                }
            }
            journal.folders.removeDuplicates();
            const QString journalPath = legacyImportJournalPath(root);
            if (auto recorded = writeJSONFile(journal, journalPath); !recorded) {
                outcome.failure = u"导入记录写入失败："_s + recorded.error().message + u"，未写入任何章节"_s;
                return result;
            }
            // The unwritten chapter goes, each file only while it holds what the plan read.
            for (const LegacyImportJournalReplacedFile &file : plan->replaced) {
                bool same = false;
                if (const Result<QString> place = VaultFiles::resolve(root, file.path)) {
                    if (const Result<QByteArray> bytes = TextFile::readBytes(*place, kReplacedFileLimit))
                        same = Hashing::sha256HexOfBytes(*bytes) == file.sha256;
                }
                if (!same) {
                    outcome.failure = u"占位章 "_s + file.path + u" 在导入前已改动，未写入任何章节"_s;
                    break;
                }
            }
            if (!outcome.failure) {
                for (const LegacyImportJournalReplacedFile &file : plan->replaced) {
                    if (Status removed = VaultFiles::remove(root, file.path); !removed) {
                        outcome.failure = removed.error().message + u"，未写入任何章节"_s;
                        break;
                    }
                }
            }
            if (outcome.failure) {
                // Whatever of the chapter went is put back; the journal goes.
                restoreReplacedFiles(root, plan->replaced);
                (void)VaultFiles::remove(root, journalPath);
                return result;
            }
            QStringList folders;
            QSet<QString> seenFolders;
            for (qsizetype chapterIndex = 0; chapterIndex < plan->chapters.size(); ++chapterIndex) {
                const LegacyChapterImportPlan::Chapter &chapter = plan->chapters[chapterIndex];
                const qsizetype index = outcome.written;
                if (index > 0 && index % kProgressStep == 0) {
                    task_detail::postToMainThread([self, index, total] {
                        if (self && self->isLegacyImportRunning())
                            self->legacyImportStatus = writingStatus(index + 1, total);
                    });
                }
                if (!seenFolders.contains(chapter.folder)) {
                    if (auto made = VaultFiles::ensureFolder(root, chapter.folder); !made) {
                        outcome.failure = made.error().message;
                        break;
                    }
                    seenFolders.insert(chapter.folder);
                    folders.append(chapter.folder);
                }
                const QList<QByteArray> &texts = allTexts[chapterIndex];
                qsizetype created = 0;
                for (; created < chapter.files.size(); ++created) {
                    if (auto made = VaultFiles::createNewFile(root, chapter.files[created], texts[created]);
                        !made) {
                        outcome.failure = made.error().message;
                        break;
                    }
                }
                if (outcome.failure) {
                    // The chapter's own new files go again: only whole chapters stay.
                    for (qsizetype i = 0; i < created; ++i)
                        QFile::remove(chapter.files[i]);
                    break;
                }
                ++outcome.written;
            }
            // One sync per folder for the new entries (each file's data is synced as it is written).
            for (const QString &folder : std::as_const(folders))
                (void)TextFile::syncFolderEntries(folder);
            // Nothing went in: the unwritten chapter it was to replace comes back.
            if (outcome.written == 0)
                restoreReplacedFiles(root, plan->replaced);
            // The batch is settled: whole chapters stand (all of them, or those
            // before a failure the finish reports), so the history has it and
            // the journal goes.
            if (outcome.written > 0) {
                LegacyImportRecord record = journal.batch;
                record.chapterCount = outcome.written;
                (void)recordLegacyImport(root, record);
            }
            (void)VaultFiles::remove(root, journalPath);
            // What the finish reads from the disk alone: the tree with the
            // new chapters, and the overview's build when all went in.
            if (outcome.written > 0) {
                outcome.tree = VaultTopic::prepareFileTree(root);
                VaultTopic::prepareChapterIndex(outcome.tree, outline, cards);
                if (!outcome.failure)
                    outcome.overview = buildOverview();
            }
            return result;
        },
        [this, plan](std::shared_ptr<LegacyChapterImportOutcome> outcome) {
            finishLegacyChapterImport(plan, std::move(outcome));
        },
        TaskPriority::userInitiated);
}

bool BackupTopic::legacyImportVaultMovedOn(const LegacyChapterImportPlan &plan) const
{
    const VaultTopic &vault = model().vault();
    return standardizedPath(vault.projectRoot()) != plan.root || vault.projectOpenPipelineGeneration != plan.vaultGeneration;
}

void BackupTopic::endLegacyImportInAnotherVault(const LegacyChapterImportPlan &plan, qsizetype written)
{
    legacyImportCompletionReport = QString();
    legacyImportStatus = u"导入完成："_s + QString::number(written) + u" 章，已写入 "_s + plan.root;
    model().shell().statusText = u"旧稿导入完成"_s;
    isLegacyImportRunning = false;
}

void BackupTopic::finishLegacyChapterImport(std::shared_ptr<const LegacyChapterImportPlan> plan,
                                            std::shared_ptr<LegacyChapterImportOutcome> outcome)
{
    AppModel &app = model();
    const qint64 first = plan->chapters.first().number;
    // Another vault opened meanwhile: the files stay where they went; the
    // open vault's tree, editor and plan are not this import's to change.
    const bool vaultMoved = legacyImportVaultMovedOn(*plan);
    if (outcome->failure) {
        legacyImportCompletionReport = QString();
        QString status = failureStatus(*outcome->failure);
        if (outcome->written > 0) {
            // The chapters already in the vault are shown, so that they are not imported twice.
            status += u"；已写入 "_s + QString::number(outcome->written) + u" 章（第"_s + QString::number(first) +
                      u"章–第"_s + QString::number(first + outcome->written - 1) + u"章），其余未写入"_s;
            if (!vaultMoved)
                app.vault().refreshFileTree(std::move(outcome->tree));
        }
        legacyImportStatus = status;
        app.shell().statusText = u"旧稿导入失败"_s;
        isLegacyImportRunning = false;
        return;
    }
    if (vaultMoved) {
        endLegacyImportInAnotherVault(*plan, outcome->written);
        return;
    }
    app.vault().refreshFileTree(std::move(outcome->tree));
    startDelayedTask(this, kFinishStepPause, [this, plan, outcome] {
        continueLegacyChapterImport(plan, outcome, LegacyImportFinishStep::overview);
    });
}

void BackupTopic::continueLegacyChapterImport(std::shared_ptr<const LegacyChapterImportPlan> plan,
                                              std::shared_ptr<LegacyChapterImportOutcome> outcome,
                                              LegacyImportFinishStep step)
{
    if (legacyImportVaultMovedOn(*plan)) {
        endLegacyImportInAnotherVault(*plan, outcome->written);
        return;
    }
    AppModel &app = model();
    ChaptersTopic &chapters = app.chapters();
    const qint64 first = plan->chapters.first().number;
    const auto next = [this, plan, outcome](LegacyImportFinishStep following) {
        startDelayedTask(this, kFinishStepPause,
                         [this, plan, outcome, following] { continueLegacyChapterImport(plan, outcome, following); });
    };
    switch (step) {
    case LegacyImportFinishStep::overview:
        if (outcome->overview) {
            ProjectIntelligenceSnapshot base = std::move(*std::exchange(outcome->overview, std::nullopt));
            app.intelligence().rebuildProjectIntelligence(
                std::move(base), [next](bool) { next(LegacyImportFinishStep::firstChapter); });
        } else {
            app.intelligence().rebuildProjectIntelligence();
            next(LegacyImportFinishStep::firstChapter);
        }
        return;
    case LegacyImportFinishStep::firstChapter: {
        // The first chapter where the chapter rules place it now; opened when its draft is there.
        const QString firstDraftName = QFileInfo(plan->chapters.first().files[1]).fileName();
        const QString firstDraft = standardizedPath(chapters.chapterFolderURL(first, {})) + u'/' + firstDraftName;
        if (QFileInfo(firstDraft).isFile())
            app.editor().openFile(firstDraft);
        next(LegacyImportFinishStep::report);
        return;
    }
    case LegacyImportFinishStep::report:
        break;
    }

    chapters.nextChapterCreationStatus = chapters.newChapterPlanLine(chapters.resolveNewChapterNumber(false));

    const qsizetype written = outcome->written;
    QStringList report = {
        u"迁入报告"_s,
        u"- 导入章数："_s + QString::number(written),
        u"- 跳过章数："_s + QString::number(std::max<qsizetype>(0, plan->candidateCount - written)),
        u"- 目标 Vault："_s + app.vault().projectRoot(),
        u"- 起始编号：第"_s + QString::number(first) + u'章',
        u"- 下一章编号：第"_s + QString::number(first + written) + u'章',
        u"- 首章位置："_s + plan->chapters.first().draftRelative,
        u"- 编号依据："_s + chapters.nextChapterCreationStatus(),
    };
    if (!plan->replaced.isEmpty())
        report.insert(5, u"- 替换占位章：第"_s + QString::number(first) + u"章原有 "_s +
                             QString::number(plan->replaced.size()) + u" 个文件（正文是占位稿），已存快照"_s);
    legacyImportCompletionReport = report.join(u'\n');
    legacyImportStatus = u"导入完成："_s + QString::number(written) + u" 章；请查看迁入报告。"_s;
    app.shell().statusText = u"旧稿导入完成"_s;
    isLegacyImportRunning = false;
    refreshLegacyImportPlanLine();
    // The compile preview follows the book's new chapters (and no longer lists a replaced one).
    app.manuscript().refreshManuscriptBuildPreview(true, false);
}

QString BackupTopic::settleInterruptedLegacyImport()
{
    const VaultTopic &vault = model().vault();
    if (!vault.hasProjectRootConfigured())
        return {};
    const QString root = standardizedPath(vault.projectRoot());
    const QString path = legacyImportJournalPath(root);
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return {};
    const StoreRead<LegacyImportJournal> read = readJsonStore<LegacyImportJournal>(path);
    if (!read.loaded()) {
        // Kept as it is: nothing is removed on a record that does not read.
        return read.unreadable() ? u"上次中断的旧稿导入无法处理："_s + read.error.message : QString();
    }
    const LegacyImportJournal &journal = read.value;
    // A file counts as the batch's own while it holds exactly the bytes the batch wrote.
    QStringList ours;
    QStringList journaled;
    qsizetype missing = 0;
    qsizetype changed = 0;
    for (const LegacyImportJournalFile &file : journal.files) {
        const Result<QString> resolved = VaultFiles::resolve(root, file.path);
        if (!resolved) {
            ++changed;
            continue;
        }
        journaled.append(*resolved);
        struct stat info {
        };
        if (::lstat(QFile::encodeName(*resolved).constData(), &info) != 0) {
            ++missing;
            continue;
        }
        bool same = false;
        if (S_ISREG(info.st_mode)) {
            if (const Result<QByteArray> bytes = TextFile::readBytes(*resolved))
                same = Hashing::sha256HexOfBytes(*bytes) == file.sha256;
        }
        if (same)
            ours.append(*resolved);
        else
            ++changed;
    }
    const QString source =
        journal.batch.sourceDisplayName.isEmpty() ? QString() : u"（"_s + journal.batch.sourceDisplayName + u'）';
    QString line;
    if (missing == 0 && changed == 0 && !journal.files.isEmpty()) {
        // Every file went in before the kill: the batch is finished.
        if (Status recorded = recordLegacyImport(root, journal.batch); !recorded)
            return u"上次中断的旧稿导入无法补完："_s + recorded.error().message;
        line = u"已完成上次中断的旧稿导入"_s + source + u"："_s + QString::number(journal.batch.chapterCount) +
               u" 章（第"_s + QString::number(journal.batch.firstChapter) + u"章起）"_s;
    } else {
        qsizetype removed = 0;
        for (const QString &file : std::as_const(ours)) {
            if (VaultFiles::remove(root, file))
                ++removed;
            else
                ++changed;
        }
        // The folders the batch made go again when nothing else is in them, deepest first.
        for (auto folder = journal.folders.crbegin(); folder != journal.folders.crend(); ++folder) {
            if (const Result<QString> resolved = VaultFiles::resolve(root, *folder); resolved)
                (void)QDir().rmdir(*resolved);
        }
        // The unwritten chapter the batch was to replace comes back where its place is free.
        const qsizetype restored = restoreReplacedFiles(root, journal.replaced);
        line = u"已撤回上次中断的旧稿导入"_s + source + u"："_s +
               (removed > 0 ? u"移除 "_s + QString::number(removed) + u" 个未写完批次的文件"_s : u"未留下章节文件"_s);
        if (restored > 0)
            line += u"，放回 "_s + QString::number(restored) + u" 个占位章文件"_s;
        if (changed > 0)
            line += u"，"_s + QString::number(changed) + u" 个已改动的文件保留"_s;
        line += u"；请重新导入"_s;
    }
    // What a write the kill cut off staged beside its file goes too.
    (void)removeStagedTemporariesOf(journaled, processStartTime());
    if (Status gone = VaultFiles::remove(root, path); !gone)
        line += u"；导入记录删除失败："_s + gone.error().message;
    legacyImportStatus = line;
    return line;
}
