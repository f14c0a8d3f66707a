// A chapter's companion files, the chapter a request means, and where the
// open chapter stands in its outline → draft → handoff → memory chain.

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

#include <QFileInfo>

#include "ai/chat/ChatTopic.h"
#include "ai/director/ChapterMemoryStatus.h"
#include "app/AppModel.h"
#include "app/ChapterText.h"
#include "app/DirectoryListing.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "chapters/BoardRecords.h"
#include "chapters/ChapterNames.h"
#include "chapters/ChapterReadiness.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "prompts/BuiltInPrompts.h"
#include "vault/VaultTopic.h"

namespace {

const QStringList kCompanionExtensions{QStringLiteral("md"), QStringLiteral("typ"), QStringLiteral("typst")};

qint64 nextNumberAfter(qint64 number)
{
    // A file name can carry any 64-bit number; the next one must not wrap around.
    if (number == std::numeric_limits<qint64>::max())
        return number;
    return std::max<qint64>(number + 1, 1);
}

// Whether chapter files of two folders carry the number (volumes numbered
// from 1 each): then a bare number names no one chapter.
bool chapterNumberSharedByFolders(const QList<ChapterIndexEntry> &index, qint64 number)
{
    std::optional<QString> folder;
    for (const ChapterIndexEntry &entry : index) {
        if (entry.number != number)
            continue;
        const QString own = relativeFolderPath(entry.relativePath);
        if (folder && *folder != own)
            return true;
        folder = own;
    }
    return false;
}

} // namespace

ChapterWorkflowFiles ChaptersTopic::chapterWorkflowFiles(qint64 number, const QString &anchor)
{
    ChapterWorkflowFiles files;
    files.spec = chapterSpec(number);
    const ChapterNames::ChapterNamingScheme scheme = chapterNamingScheme();
    QString folder;
    QString base;
    // The chapter's files already in the folder, read when first needed.
    std::optional<QStringList> held;
    const auto heldFiles = [&]() -> const QStringList & {
        if (!held)
            held = chapterFilesInFolder(folder, number);
        return *held;
    };
    // A file of the chapter standing in a manuscript folder is one of the
    // chapter's files: its folder is the chapter's, wherever the outline
    // puts the chapter.
    const bool anchorIsChapterFile = !anchor.isEmpty() && !DirectoryListing::isDirectory(anchor) &&
                                     ChapterReadiness::chapterNumberOfFile(anchor) == number;
    if (anchorIsChapterFile && ((QFileInfo(anchor).isFile() && !manuscriptFolderContaining(anchor).isEmpty()) ||
                                isAnchorInChapterVolume(number, anchor))) {
        folder = deletingLastPathComponent(standardizedPath(anchor));
        base = ChapterText::strippingRoleSuffix(ChapterText::baseName(anchor));
        files.spec = chapterSpecOfFile(number, anchor);
    } else {
        folder = chapterFolderURL(number, anchor);
        base = ChapterNames::newChapterBaseName(number, files.spec.title, scheme);
        // An untitled chapter named before it was named once (第01章_第1章) keeps its files.
        const QString doubled = ChapterNames::doubledUntitledBaseName(number, files.spec.title, scheme);
        const auto holds = [&folder](const QString &name) {
            for (const QString &role : {QStringLiteral("正文"), QStringLiteral("细纲"), QStringLiteral("交接记录")}) {
                if (!existingCompanionFile(folder, name, role).isEmpty())
                    return true;
            }
            return false;
        };
        if (!holds(base)) {
            if (!doubled.isEmpty() && holds(doubled)) {
                base = doubled;
            } else if (!heldFiles().isEmpty()) {
                // Files the chapter has there under another name name its new
                // companions too: its body's base first (第07章_雨 of 第07章_雨.md),
                // without a separator left at its end (第07章 of 第07章_.md).
                QString own = heldFiles().first();
                for (const QString &file : heldFiles()) {
                    const QString role = ChapterText::chapterFileRole(file);
                    if (role.isEmpty() || role == u"正文") {
                        own = file;
                        break;
                    }
                }
                QString stem = ChapterText::strippingRoleSuffix(ChapterText::baseName(own));
                while (stem.endsWith(u'_'))
                    stem.chop(1);
                if (!stem.isEmpty())
                    base = stem;
            }
        }
    }
    // A role the base name has no file of takes the chapter's file of that
    // role already in the folder under another name (an older naming such
    // as 第07章_.md), so that no second file of the role is made beside it.
    const auto companion = [&](const QString &role, const ChapterNames::ChapterNamingScheme &naming) {
        if (QString found = existingCompanionFile(folder, base, role); !found.isEmpty())
            return found;
        for (const QString &file : heldFiles()) {
            const QString own = ChapterText::chapterFileRole(file);
            if (own == role || (role == u"正文" && own.isEmpty()))
                return file;
        }
        return chapterCompanionFileURL(folder, base, role, QStringLiteral("md"), naming);
    };
    files.outline = companion(QStringLiteral("细纲"), {});
    files.draft = companion(QStringLiteral("正文"), scheme);
    files.handoff = companion(QStringLiteral("交接记录"), {});
    return files;
}

QString ChaptersTopic::existingCompanionFile(const QString &folder, const QString &baseName, const QString &role)
{
    // Extensions are tried before name forms: B.md wins over B_正文.typ.
    const QString stem = folder + u'/' + baseName;
    for (const QString &extension : kCompanionExtensions) {
        const QString suffixed = stem + u'_' + role + u'.' + extension;
        if (QFileInfo::exists(suffixed))
            return suffixed;
        const QString plain = stem + u'.' + extension;
        if (role == u"正文" && QFileInfo::exists(plain))
            return plain;
    }
    return {};
}

QString ChaptersTopic::chapterCompanionFileURL(const QString &folder, const QString &baseName, const QString &role,
                                               const QString &defaultExtension,
                                               const ChapterNames::ChapterNamingScheme &scheme) const
{
    if (QString existing = existingCompanionFile(folder, baseName, role); !existing.isEmpty())
        return existing;
    // A new chapter's draft is named like the new-chapter file names.
    if (role == u"正文")
        return folder + u'/' + ChapterNames::newChapterDraftFileName(baseName, scheme, defaultExtension);
    return folder + u'/' + baseName + u'_' + role + u'.' + defaultExtension;
}

bool ChaptersTopic::isAnchorInChapterVolume(qint64 number, const QString &anchor)
{
    const QString volumeFolder = outlineVolumeFolder(number, manuscriptRootDirectories());
    if (volumeFolder.isEmpty())
        return true;
    return isSameOrBelowPath(deletingLastPathComponent(standardizedPath(anchor)), standardizedPath(volumeFolder));
}

QString ChaptersTopic::chapterWorkflowAnchorURL()
{
    if (const QString open = model().editor().selectedURL(); !open.isEmpty())
        return open;
    if (const QString container = selectedContainerURL(); !container.isEmpty() && isManuscriptContainerURL(container))
        return container;
    if (const auto &context = currentChapterContext())
        return context->currentURL;
    return {};
}

std::optional<qint64> ChaptersTopic::nextChapterNumberRequested(const QString &request, const QString &anchor)
{
    const QString text = TextUnits::trimmed(request).toLower();
    if (text.isEmpty())
        return std::nullopt;
    static constexpr const char16_t *phrases[] = {u"下一章", u"下章", u"下一节", u"下个章节", u"下一章节"};
    const bool asksForNext = std::any_of(std::begin(phrases), std::end(phrases),
                                         [&text](const char16_t *phrase) { return text.contains(QStringView(phrase)); });
    if (!asksForNext)
        return std::nullopt;

    QString reference = anchor;
    if (reference.isEmpty())
        reference = model().editor().selectedURL();
    if (reference.isEmpty() && currentChapterContext())
        reference = currentChapterContext()->currentURL;
    if (const auto number = ChapterReadiness::chapterNumberOfFile(reference))
        return nextNumberAfter(*number);

    const auto &context = currentChapterContext();
    const qint64 current = context && context->chapterNumber ? *context->chapterNumber : latestChapterNumber();
    return nextNumberAfter(current);
}

qint64 ChaptersTopic::resolveChapterNumber(const QString &request, const QString &anchor)
{
    const QString text = TextUnits::trimmed(request);
    const QString place = anchor.isEmpty() ? chapterWorkflowAnchorURL() : anchor;
    if (const auto named = ChapterText::chapterNumberFromText(text))
        return *named;
    if (const auto next = nextChapterNumberRequested(text, place))
        return *next;
    if (const auto own = ChapterReadiness::chapterNumberOfFile(place))
        return *own;
    if (const auto &context = currentChapterContext(); context && context->chapterNumber)
        return *context->chapterNumber;
    return std::max<qint64>(1, latestChapterNumber());
}

Result<ChapterWorkflowFiles> ChaptersTopic::ensureChapterWorkflowFiles(const QString &anchor,
                                                                       std::optional<qint64> number,
                                                                       bool createOutline, bool createDraft,
                                                                       bool createHandoff)
{
    AppModel &app = model();
    const auto &context = currentChapterContext();
    QString place = anchor;
    if (place.isEmpty())
        place = app.editor().selectedURL();
    if (place.isEmpty() && !selectedContainerURL().isEmpty() && isManuscriptContainerURL(selectedContainerURL()))
        place = selectedContainerURL();
    if (place.isEmpty() && context)
        place = context->currentURL;

    if (!number && !context)
        number = ChapterText::chapterNumberFromText(app.chat().aiChatInput());
    if (!number)
        number = ChapterReadiness::chapterNumberOfFile(place);
    if (!number && context)
        number = context->chapterNumber;
    if (!number)
        number = std::max<qint64>(1, latestChapterNumber());

    const ChapterWorkflowFiles files = chapterWorkflowFiles(*number, place);
    const auto skeleton = [](QString (*make)(const ChapterSpec &)) {
        return [make](const ChapterWorkflowFiles &f) { return make(f.spec); };
    };
    // What this call creates: the folder and the flagged files missing now.
    const QString folder = deletingLastPathComponent(files.outline);
    QStringList missing;
    if (!QFileInfo(folder).isDir())
        missing.append(folder);
    for (const auto &[wanted, path] : {std::pair{createOutline, files.outline}, std::pair{createDraft, files.draft},
                                       std::pair{createHandoff, files.handoff}}) {
        if (wanted && !QFileInfo::exists(path))
            missing.append(path);
    }
    if (Status written = files.writeMissingFiles(
            app.vault().projectRoot(), createOutline, createDraft, createHandoff, skeleton(chapterOutlineFileSkeleton),
            skeleton(chapterDraftFileSkeleton), skeleton(chapterHandoffFileSkeleton));
        !written)
        return failure(written.error());
    // The tree and the index follow what was created; with nothing new they
    // are as right as before, and every answer above came from the disk.
    if (!missing.isEmpty())
        app.vault().refreshFileTree();
    return files;
}

ChapterWorkflowSnapshot ChaptersTopic::chapterWorkflowSnapshot()
{
    const QString open = model().editor().selectedURL();
    const auto &context = currentChapterContext();
    const QString anchor = !open.isEmpty() ? open : (context ? context->currentURL : QString());
    const std::optional<qint64> own = ChapterReadiness::chapterNumberOfFile(anchor);
    if (!context && !own)
        return ChapterWorkflowSnapshot::unavailable();
    qint64 number = 0;
    if (own)
        number = *own;
    else if (context->chapterNumber)
        number = *context->chapterNumber;
    else
        number = std::max<qint64>(1, latestChapterNumber());

    const ChapterWorkflowFiles files = chapterWorkflowFiles(number, anchor);
    const bool outlineExists = QFileInfo::exists(files.outline);
    const bool executable = outlineExists && ChapterReadiness::chapterOutlineIsExecutable(files.outline);
    const QString draftLabel = ChapterReadiness::draftStateLabel(files.draft);
    const bool handoffExists = QFileInfo::exists(files.handoff);
    const bool finalized =
        handoffExists && ChapterReadiness::handoffStateLabel(files.handoff) == u"已定稿交接";
    const bool draftWritten = draftLabel == u"已存在";
    const bool openIsCandidate = !open.isEmpty() && ChapterText::chapterFileRole(open) == u"候选稿";

    ChapterWorkflowSnapshot snapshot;
    snapshot.isAvailable = true;
    snapshot.spec = files.spec;
    snapshot.outlineURL = files.outline;
    snapshot.draftURL = files.draft;
    snapshot.handoffURL = files.handoff;
    if (openIsCandidate && draftLabel == u"未建")
        snapshot.primaryIntent = ChapterPrimaryIntent::renameCandidate;
    else if (openIsCandidate)
        snapshot.primaryIntent = ChapterPrimaryIntent::openOfficialDraft;
    else if (executable && handoffExists && draftWritten && finalized)
        snapshot.primaryIntent = isChapterMemoryProjectionSettled(number, files.draft)
                                     ? ChapterPrimaryIntent::prepareNextChapter
                                     : ChapterPrimaryIntent::extractMemory;
    else if (executable && handoffExists && draftWritten)
        snapshot.primaryIntent = ChapterPrimaryIntent::finalize;
    else if (executable && draftWritten)
        snapshot.primaryIntent = ChapterPrimaryIntent::reviewDraft;
    else if (executable)
        snapshot.primaryIntent = ChapterPrimaryIntent::generateDraft;
    else
        snapshot.primaryIntent = ChapterPrimaryIntent::openOutline;
    snapshot.outlineState =
        !outlineExists ? QStringLiteral("未建") : (executable ? QStringLiteral("可用") : QStringLiteral("未完成"));
    snapshot.draftState = draftLabel;
    snapshot.handoffState =
        !handoffExists ? QStringLiteral("未建") : (finalized ? QStringLiteral("已定稿") : QStringLiteral("模板"));
    return snapshot;
}

bool ChaptersTopic::isChapterMemoryProjectionSettled(qint64 number, const QString &draftURL)
{
    // The newest of the chapter's applied commits decides: those naming the
    // draft (vault-relative paths compared whole) and those naming no file
    // whose number is the chapter's, unless chapter files of two folders
    // share it. A rejected or failed candidate skips its memory step because
    // its prose never reached the chapter: that closes nothing.
    const QString root = model().vault().projectRoot();
    const bool byNumber = number >= 1 && !chapterNumberSharedByFolders(chapterIndex(), number);
    QList<ChapterCommitRecord> commits;
    for (const ChapterCommitRecord &commit : loadChapterCommitStore().commits) {
        if (commit.status != ChapterCommitStatus::applied)
            continue;
        if (chapterCommitTargetsPath(commit, root, draftURL) ||
            (byNumber && commit.chapterNumber == number && TextUnits::isBlank(commit.targetFilePath)))
            commits.append(commit);
    }
    const ChapterCommitRecord *latest = latestChapterCommit(commits);
    if (!latest) {
        // A chapter written by hand has no commit: a confirmed Memory Delta
        // shows in the story memory, as its card reads it.
        ContainerCard card;
        card.relativePath = model().vault().vaultRelativePath(draftURL);
        card.title = ChapterText::chapterListLabel(number, chapterTitleFromFileName(draftURL));
        card.chapterNumber = number;
        card.hasDraft = true;
        return !card.relativePath.isEmpty() && chapterHasMemoryEvidence(card);
    }
    const ChapterCommitProjectionState memory = latest->projectionStatus.memory;
    return memory == ChapterCommitProjectionState::done || memory == ChapterCommitProjectionState::skipped;
}

QString ChaptersTopic::targetChapterWorkflowSummary()
{
    const VaultTopic &vault = model().vault();
    const QString anchor = chapterWorkflowAnchorURL();
    const qint64 number = resolveChapterNumber(model().chat().aiChatInput(), anchor);
    const ChapterWorkflowFiles files = chapterWorkflowFiles(number, anchor);
    QString outlineState = QStringLiteral("细纲未创建");
    if (QFileInfo::exists(files.outline))
        outlineState = ChapterReadiness::chapterOutlineIsExecutable(files.outline) ? QStringLiteral("细纲可用")
                                                                                  : QStringLiteral("细纲未完成");
    return QStringLiteral("目标章：") + ChapterText::numberedChapterTitle(files.spec.number, files.spec.title) +
           QStringLiteral("\n细纲：") + vault.vaultRelativePath(files.outline) + u'（' + outlineState +
           QStringLiteral("）\n正文：") + vault.vaultRelativePath(files.draft) + u'（' +
           ChapterReadiness::draftStateLabel(files.draft) + QStringLiteral("）\n交接：") +
           vault.vaultRelativePath(files.handoff) + u'（' + ChapterReadiness::handoffStateLabel(files.handoff) + u'）';
}
