// The main outline of the vault: detection, the automatic switch away from
// weaker copies, choosing one and the default outline. Members of VaultTopic.

#include <algorithm>
#include <atomic>

#include <QDir>
#include <QFileInfo>

#include "app/AppModel.h"
#include "app/DirectoryListingStatus.h"
#include "app/FileContentCache.h"
#include "app/NaturalOrder.h"
#include "app/ParallelFor.h"
#include "app/ShellTopic.h"
#include "app/TextFile.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "backup/BackupTopic.h"
#include "bootstrap/ProjectFiles.h"
#include "editor/EditorTopic.h"
#include "platform/UserPrompt.h"
#include "vault/HistoryTopic.h"
#include "vault/MainOutline.h"
#include "vault/PreparedVaultOpen.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultFiles.h"
#include "vault/VaultTopic.h"

namespace {

// A Markdown file of the vault as the detection walks it: its place, and
// the stamp its listing read (none when the status could not be read).
struct MarkdownFile {
    QString path;
    QString relativePath;
    std::optional<FileStamp> stamp;
};

// Whether the suffix (what follows the last dot) lowers to "md".
bool isMarkdownName(const QString &name)
{
    return name.endsWith(u".md", Qt::CaseInsensitive);
}

// Every Markdown file below `root`. Hidden names and links are skipped, so
// the walk cannot leave the vault or loop. The files come in no particular
// order (each folder's in code-point order); `walkOrderLess` tells which of
// two comes first in the depth-first walk with each folder's entries in the
// natural order, the order the choice between equal scores follows. The
// stamps come from the listing's own status calls, so an unchanged file
// costs no further call to find its cached scores.
std::atomic<qint64> diskOutlineWalks{0};

// With `listed`, the folders it holds are taken from there (they carry the
// status of every entry that is not a folder).
QList<MarkdownFile> markdownFilesBelow(const QString &root, const DirectoryListing::RecordedListings *listed)
{
    QList<MarkdownFile> found;
    if (!QFileInfo(root).isDir())
        return found;
    const auto wanted = [](const DirectoryListing::Entry &entry) {
        return entry.isRegularFile && isMarkdownName(entry.name);
    };
    const auto visit = [&found](const DirectoryListing::EntryWithStatus &item, const QString &relativePath) {
        const DirectoryListing::Entry &entry = item.entry;
        if (entry.isDirectory)
            return DirectoryListing::Step::descend;
        if (entry.isRegularFile && isMarkdownName(entry.name))
            found.append(MarkdownFile{entry.path, relativePath, item.stamp});
        return DirectoryListing::Step::skip;
    };
    if (listed)
        DirectoryListing::walkWithStatus(standardizedPath(root), *listed, wanted, visit);
    else
        DirectoryListing::walkWithStatus(standardizedPath(root), wanted, visit);
    if (!listed)
        ++diskOutlineWalks;
    return found;
}

// Whether the file at `a` comes before the one at `b` (vault-relative
// paths) in the natural-order walk: at the first folder where their paths
// part, the entries they pass through are in the natural order.
bool walkOrderLess(QStringView a, QStringView b)
{
    qsizetype start = 0;
    for (;;) {
        const qsizetype endA = a.indexOf(u'/', start);
        const qsizetype endB = b.indexOf(u'/', start);
        const QStringView partA = a.mid(start, endA < 0 ? -1 : endA - start);
        const QStringView partB = b.mid(start, endB < 0 ? -1 : endB - start);
        if (partA != partB || endA < 0 || endB < 0)
            return NaturalOrder::compare(partA, partB) < 0;
        start = endA + 1;
    }
}

int authorityScoreOf(const MarkdownFile &file)
{
    const std::optional<MainOutline::ScanText> text =
        MainOutline::ScanText::readPrefix(file.path, MainOutline::kAuthorityPrefix);
    return text ? MainOutline::authorityScore(MainOutline::nameScore(QFileInfo(file.path).fileName()), file.relativePath,
                                              *text)
                : 0;
}

int contentScoreOf(const MarkdownFile &file)
{
    const int nameScore = MainOutline::nameScore(QFileInfo(file.path).fileName());
    const std::optional<MainOutline::ScanText> text =
        MainOutline::ScanText::readPrefix(file.path, MainOutline::kContentPrefix);
    return text ? MainOutline::contentScore(nameScore, *text) : nameScore;
}

using ScoreOf = int (*)(const MarkdownFile &);

// A score depends on the file's name, place and content only, so it is kept
// in the vault's file cache and a file read again only when it changed.
int cachedScore(FileContentCache &cache, const MarkdownFile &file, QStringView kind, ScoreOf score)
{
    const std::optional<QString> cached = cache.value(
        file.relativePath, file.path, kind, [&] { return std::optional<QString>(QString::number(score(file))); });
    bool ok = false;
    const int value = cached ? cached->toInt(&ok) : 0;
    return ok ? value : score(file);
}

// The file with the highest score above `threshold`, the first one in the
// walk order on equal scores; empty when none scores above it. The scores
// kept for the stamps the listing read are taken as they are; the files
// without one are read and scored on the thread pool (the calling thread
// takes part), and their scores kept for their stamps. Every score is
// known before the choice, so it is the same as one file after another.
QString highestScoring(const QList<MarkdownFile> &files, int threshold, FileContentCache &cache, QStringView kind,
                       ScoreOf score)
{
    QList<int> scores(files.size(), 0);
    // Files to read, and whether a score read now is kept for the listed stamp.
    QList<std::pair<qsizetype, bool>> unscored;
    for (qsizetype i = 0; i < files.size(); ++i) {
        const MarkdownFile &file = files[i];
        const std::optional<QString> kept =
            file.stamp ? cache.keptResult(file.relativePath, *file.stamp, kind) : std::nullopt;
        bool ok = false;
        if (kept)
            scores[i] = kept->toInt(&ok);
        // A kept text that is no number is scored again but left as it is.
        if (!ok)
            unscored.append({i, !kept});
    }
    int *out = scores.data();
    forEachIndexInParallel(unscored.size(), [&](qsizetype n) {
        const auto [i, keep] = unscored[n];
        const MarkdownFile &file = files[i];
        if (!file.stamp) {
            // No status from the listing: the cache asks the file itself.
            out[i] = cachedScore(cache, file, kind, score);
            return;
        }
        out[i] = score(file);
        // The stamp was taken before the read: a change in between leaves
        // the kept stamp older than the file's, so the score is simply not
        // used again. A file written a moment ago (the style pack of a first
        // open) is scored again at the run's end.
        if (keep && file.stamp->isSettled())
            cache.store(file.relativePath, *file.stamp, kind, QString::number(out[i]));
        else if (keep)
            cache.computeOnceSettled(file.relativePath, file.path, kind,
                                     [file, score] { return std::optional<QString>(QString::number(score(file))); });
    });
    qsizetype best = -1;
    int bestScore = threshold;
    for (qsizetype i = 0; i < files.size(); ++i) {
        if (scores[i] > bestScore ||
            (best >= 0 && scores[i] == bestScore && walkOrderLess(files[i].relativePath, files[best].relativePath))) {
            best = i;
            bestScore = scores[i];
        }
    }
    return best >= 0 ? files[best].path : QString();
}

bool isRegularFile(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile();
}

// The recorded outline's file when the recorded path stays inside the vault
// and a file is there; empty otherwise.
QString recordedOutlineFile(const QString &root, const QString &recorded)
{
    if (recorded.isEmpty())
        return {};
    const QString path = resolveStoredVaultPath(root, recorded);
    return !path.isEmpty() && isRegularFile(path) ? path : QString();
}

} // namespace

int VaultTopic::mainOutlineNameScore(const QString &file) const
{
    return MainOutline::nameScore(QFileInfo(file).fileName());
}

int VaultTopic::mainOutlineContentScore(const QString &file) const
{
    return cachedScore(*FileContentCache::forVault(projectRoot()), MarkdownFile{file, vaultRelativePath(file), {}},
                       FileContentCache::kOutlineContentScore, contentScoreOf);
}

int VaultTopic::mainOutlineAuthorityScore(const QString &file) const
{
    return cachedScore(*FileContentCache::forVault(projectRoot()), MarkdownFile{file, vaultRelativePath(file), {}},
                       FileContentCache::kOutlineAuthorityScore, authorityScoreOf);
}

QString VaultTopic::bestMainOutlineCandidate() const
{
    return bestMainOutlineCandidateIn(projectRoot());
}

namespace {

// The best candidate among the vault's Markdown files `files`: the file
// above the authority threshold outside the tool and rule-pack folders.
QString bestCandidateAmong(const QString &projectRoot, const QList<MarkdownFile> &files)
{
    static const QStringList excluded{QStringLiteral(".norvelle/"), QStringLiteral("Backups/"),
                                      QStringLiteral("AI_指令集/"), QStringLiteral("skills/"),
                                      QStringLiteral(".skills/")};
    QList<MarkdownFile> candidates;
    candidates.reserve(files.size());
    for (const MarkdownFile &file : files) {
        if (std::none_of(excluded.begin(), excluded.end(),
                         [&](const QString &prefix) { return file.relativePath.startsWith(prefix); }))
            candidates.append(file);
    }
    return highestScoring(candidates, MainOutline::kAuthorityThreshold, *FileContentCache::forVault(projectRoot),
                          FileContentCache::kOutlineAuthorityScore, authorityScoreOf);
}

} // namespace

void VaultTopic::keepOutlineScoreOnceSettled(const QString &projectRoot, const QString &file)
{
    const MarkdownFile markdown{file, ::vaultRelativePath(projectRoot, file), {}};
    FileContentCache::forVault(projectRoot)
        ->computeOnceSettled(markdown.relativePath, file, FileContentCache::kOutlineAuthorityScore, [markdown] {
            return std::optional<QString>(QString::number(authorityScoreOf(markdown)));
        });
}

QString VaultTopic::bestMainOutlineCandidateIn(const QString &projectRoot)
{
    return bestCandidateAmong(projectRoot, markdownFilesBelow(projectRoot, nullptr));
}

QString VaultTopic::detectMainOutline() const
{
    // The open under way found it on the pool.
    if (const PreparedVaultOpen *prepared = preparedOpen())
        return prepared->detectedMainOutline;
    // Or it listed the vault already, with each file's stamp.
    return detectMainOutlineIn(projectRoot(), openTreeListings());
}

qint64 VaultTopic::outlineWalksOfTheDisk()
{
    return diskOutlineWalks.load();
}

QString VaultTopic::detectMainOutlineIn(const QString &projectRoot, const DirectoryListing::RecordedListings *listed)
{
    // One listing serves both passes.
    const QList<MarkdownFile> files = markdownFilesBelow(projectRoot, listed);
    if (QString best = bestCandidateAmong(projectRoot, files); !best.isEmpty())
        return best;
    const QDir root(projectRoot);
    const QString vaultName = QFileInfo(standardizedPath(projectRoot)).fileName();
    const QStringList fixedPaths{QStringLiteral("00_大纲与设定/Synopsis.md"),
                                 QStringLiteral("00_大纲与设定/主纲.md"),
                                 QStringLiteral("00_大纲与设定/大纲.md"),
                                 QStringLiteral("Synopsis.md"),
                                 QStringLiteral("大纲.md"),
                                 QStringLiteral("总纲.md"),
                                 QStringLiteral("本书纲要.md"),
                                 QStringLiteral("synopsis.md"),
                                 QStringLiteral("outline.md"),
                                 vaultName + QStringLiteral("Synopsis.md"),
                                 vaultName + QStringLiteral("纲要.md"),
                                 vaultName + QStringLiteral("大纲.md"),
                                 vaultName + QStringLiteral("主纲.md")};
    for (const QString &relative : fixedPaths) {
        const QString path = root.filePath(relative);
        if (isRegularFile(path))
            return QDir::cleanPath(path);
    }

    return highestScoring(files, MainOutline::kContentThreshold, *FileContentCache::forVault(projectRoot),
                          FileContentCache::kOutlineContentScore, contentScoreOf);
}

QString VaultTopic::mainOutlineURL() const
{
    const QString recorded = recordedOutlineFile(projectRoot(), TextUnits::trimmed(mainOutlineRelativePath()));
    return recorded.isEmpty() ? detectMainOutline() : recorded;
}

bool VaultTopic::shouldReplaceMainOutline(const QString &current, const QString &candidate) const
{
    const int candidateScore = mainOutlineAuthorityScore(candidate);
    if (candidateScore <= MainOutline::kAuthorityThreshold || mainOutlineAuthorityScore(current) >= candidateScore)
        return false;
    if (vaultRelativePath(current).startsWith(u"00_大纲与设定/"))
        return true;
    const auto prefix = TextFile::readTextPrefix(current, MainOutline::kAuthorityPrefix);
    const QString text = prefix ? prefix->text : QString();
    return MainOutline::looksSyncedFromMainOutline(text);
}

void VaultTopic::applyMainOutlineFromMetadata()
{
    const QString recorded = TextUnits::trimmed(projectMetadata().mainOutlineRelativePath.value_or(QString()));
    const QString recordedPath = recordedOutlineFile(projectRoot(), recorded);
    m_mainOutlineOnlyDetected = false;
    if (!recordedPath.isEmpty()) {
        const QString candidate = detectMainOutline();
        if (candidate.isEmpty() || standardizedPath(candidate) == standardizedPath(recordedPath) ||
            !shouldReplaceMainOutline(recordedPath, candidate)) {
            mainOutlineRelativePath = recorded;
            mainOutlineStatus = QStringLiteral("主纲要：") + recorded;
        } else {
            mainOutlineRelativePath = vaultRelativePath(candidate);
            mainOutlineStatus = QStringLiteral("已自动切换主纲要：") + mainOutlineRelativePath();
        }
        return;
    }
    const QString detected = detectMainOutline();
    if (detected.isEmpty()) {
        mainOutlineRelativePath = QString();
        mainOutlineStatus = QStringLiteral("未选择主纲要");
    } else {
        mainOutlineRelativePath = vaultRelativePath(detected);
        mainOutlineStatus = QStringLiteral("已自动识别主纲要：") + QFileInfo(detected).fileName();
        // A save during the load records it; the writer has still to confirm it.
        m_mainOutlineOnlyDetected = true;
    }
}

namespace {

// The real path of `path` (links resolved) where it exists; for a path that
// does not exist yet, the real path of its deepest existing folder with the
// rest appended as written. Empty when nothing of it exists.
QString canonicalPathOfExistingPart(const QString &path)
{
    const QString clean = standardizedPath(path);
    for (QString probe = clean; !probe.isEmpty();) {
        if (const QString real = QFileInfo(probe).canonicalFilePath(); !real.isEmpty()) {
            if (probe.size() == clean.size())
                return real;
            const qsizetype restStart = probe.endsWith(u'/') ? probe.size() : probe.size() + 1;
            return QDir::cleanPath(real + u'/' + clean.mid(restStart));
        }
        const QString parent = deletingLastPathComponent(probe);
        if (parent == probe)
            break;
        probe = parent;
    }
    return {};
}

} // namespace

bool VaultTopic::isInsideVault(const QString &path) const
{
    // Without a vault nothing is inside (an empty root would take every
    // absolute path for its own).
    const QString root = standardizedPath(projectRoot());
    if (!hasProjectRootConfigured() || root.isEmpty() || path.isEmpty())
        return false;
    const QString file = standardizedPath(path);
    if (isSameOrBelowPath(file, root))
        return true;
    // A folder reached through a link (or a vault opened through one) is
    // inside when the real folders say so.
    const QString realRoot = canonicalPathOfExistingPart(root);
    return !realRoot.isEmpty() && isSameOrBelowPath(canonicalPathOfExistingPart(file), realRoot);
}

bool VaultTopic::setMainOutline(const QString &file)
{
    auto fail = [this](const AppError &error) {
        mainOutlineStatus = QStringLiteral("设置主纲要失败：") + error.message;
        return false;
    };

    QString used = standardizedPath(file);
    if (!isInsideVault(used)) {
        const QString folder = ProjectVaultPaths(projectRoot()).outlineAndSettingsFolder();
        if (auto made = VaultFiles::ensureFolder(projectRoot(), folder); !made)
            return fail(made.error());
        const QString target = QDir(folder).filePath(QFileInfo(used).fileName());
        if (auto inside = VaultFiles::resolve(projectRoot(), target); !inside)
            return fail(inside.error());
        if (QFileInfo::exists(target)) {
            auto kept = model().history().backupBeforeOverwrite(target, QStringLiteral("替换主纲要前"));
            if (!kept)
                return fail(kept.error());
        }
        // The copy replaces the old file in one step: either the old file or
        // the complete new one is there, never neither.
        if (auto copied = VaultFiles::copyInto(projectRoot(), target, used); !copied)
            return fail(copied.error());
        used = target;
    }

    mainOutlineRelativePath = vaultRelativePath(used);
    mainOutlineStatus = QStringLiteral("主纲要：") + mainOutlineRelativePath();
    if (auto saved = saveProjectMetadata(false); !saved)
        return fail(saved.error());
    m_mainOutlineOnlyDetected = false;
    refreshFileTree();
    model().editor().openFile(used);
    return true;
}

Result<QString> VaultTopic::ensureDefaultMainOutline()
{
    return ensureDefaultMainOutline(projectRoot(), QFileInfo(standardizedPath(projectRoot())).fileName());
}

Result<QString> VaultTopic::ensureDefaultMainOutline(const QString &root, const QString &projectName)
{
    const QString target = QDir(root).filePath(MainOutline::defaultRelativePath());
    if (auto written = writeFileIfMissing(root, target, MainOutline::defaultTemplate(projectName)); !written)
        return failure(written.error());
    return QDir::cleanPath(target);
}

QString VaultTopic::defaultMainOutlineTemplate() const
{
    return MainOutline::defaultTemplate(QFileInfo(standardizedPath(projectRoot())).fileName());
}

void VaultTopic::createMainOutline()
{
    (void)createOfficialMainOutlineTemplate();
}

bool VaultTopic::createOfficialMainOutlineTemplate()
{
    auto outline = ensureDefaultMainOutline();
    if (!outline) {
        mainOutlineStatus = QStringLiteral("创建主纲要失败：") + outline.error().message;
        model().shell().statusText = QStringLiteral("创建主纲要失败");
        return false;
    }
    // setMainOutline opens the file; a failure keeps its own status line.
    if (!setMainOutline(*outline))
        return false;
    completeOnboardingIfVaultReady();
    model().shell().statusText = QStringLiteral("已创建主纲要");
    return true;
}

void VaultTopic::chooseMainOutline()
{
    UserPrompt::OpenPanel panel;
    panel.title = QStringLiteral("选择这本小说的主纲要 md");
    panel.startFolder = projectRoot();
    panel.chooseFiles = true;
    panel.chooseFolders = false;
    panel.allowsMultiple = false;
    panel.allowedSuffixes = {QStringLiteral("md"), QStringLiteral("txt"), QStringLiteral("text")};
    const std::optional<QStringList> chosen = model().userPrompt().chooseToOpen(panel);
    if (!chosen || chosen->isEmpty())
        return;
    if (setMainOutline(chosen->first()))
        completeOnboardingIfVaultReady();
}

bool VaultTopic::hasStoredMainOutline() const
{
    return !TextUnits::isBlank(projectMetadata().mainOutlineRelativePath.value_or(QString()));
}

// ---------------------------------------------------------------- the outline prompt

bool VaultTopic::bootstrapProjectFromMainOutline()
{
    if (mainOutlineURL().isEmpty() || model().backup().vaultHasOwnRulePack())
        return false;
    return projectBootstrap && projectBootstrap();
}

void VaultTopic::promptVaultOutlineIfNeeded(const QString &status)
{
    const bool ownRulePack = model().backup().vaultHasOwnRulePack();
    if (hasStoredMainOutline() && !m_mainOutlineOnlyDetected) {
        // The build sets its own lines; when nothing was built the switch's line stands.
        if (ownRulePack || !bootstrapProjectFromMainOutline())
            model().shell().statusText = status;
        return;
    }
    VaultOutlinePromptState prompt;
    prompt.shouldBootstrapProject = !ownRulePack;
    if (const QString detected = detectMainOutline(); !detected.isEmpty()) {
        prompt.kind = VaultOutlinePromptKind::confirmDetected;
        prompt.detectedRelativePath = vaultRelativePath(detected);
        prompt.title = QStringLiteral("确认主纲要");
        prompt.message = QStringLiteral("系统判断 `") + prompt.detectedRelativePath +
                         QStringLiteral("` 是这个 vault 的主纲要入口文件。");
        prompt.detail =
            ownRulePack ? QStringLiteral("确认后会把它设为当前主纲要。")
                        : QStringLiteral("确认后会把它设为当前主纲要，并补齐这个 vault 需要的工程文件和本书规则包。");
        vaultOutlinePrompt = prompt;
        showingVaultOutlinePrompt = true;
        model().shell().statusText = QStringLiteral("等待确认主纲要");
        return;
    }
    prompt.kind = VaultOutlinePromptKind::missingOutline;
    prompt.title = QStringLiteral("这个 Vault 还没有主纲要");
    prompt.message =
        QStringLiteral("正常情况下，一个小说 vault 需要有一个主纲要入口文件，后续工程文件和本书规则包都从这里生成。");
    prompt.detail = QStringLiteral("你可以现在新建官方主纲要模板，或者手动选择现有主纲要 / 旧主纲文件。");
    vaultOutlinePrompt = prompt;
    showingVaultOutlinePrompt = true;
    model().shell().statusText = QStringLiteral("等待创建或选择主纲要");
}

void VaultTopic::confirmDetectedMainOutline()
{
    const VaultOutlinePromptState prompt = vaultOutlinePrompt();
    showingVaultOutlinePrompt = false;
    const QString relative = TextUnits::trimmed(prompt.detectedRelativePath);
    if (relative.isEmpty()) {
        model().shell().statusText = QStringLiteral("没有可确认的主纲要");
        return;
    }
    // The path is the detection's, relative to this vault: it is resolved
    // inside the vault, never followed out of it.
    auto file = VaultFiles::resolve(projectRoot(), QDir(projectRoot()).filePath(relative));
    if (!file) {
        mainOutlineStatus = QStringLiteral("设置主纲要失败：") + file.error().message;
        model().shell().statusText = mainOutlineStatus();
        return;
    }
    if (!setMainOutline(*file)) {
        model().shell().statusText = mainOutlineStatus();
        return;
    }
    if (!prompt.shouldBootstrapProject || !bootstrapProjectFromMainOutline())
        model().shell().statusText = QStringLiteral("已确认主纲要");
}

void VaultTopic::chooseOtherMainOutline()
{
    const bool bootstrap = vaultOutlinePrompt().shouldBootstrapProject;
    showingVaultOutlinePrompt = false;
    chooseMainOutline();
    if (bootstrap && hasStoredMainOutline())
        (void)bootstrapProjectFromMainOutline();
}
