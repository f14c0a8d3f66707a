// The run records of HistoryTopic: appending, loading, clearing, opening and
// restoring an output as a candidate.

#include <QFileInfo>

#include "ai/provider/AIProviderTopic.h"
#include "ai/review/AIReviewTopic.h"
#include "app/AppModel.h"
#include "app/Clock.h"
#include "app/Hashing.h"
#include "app/ShellTopic.h"
#include "app/TextFile.h"
#include "app/VaultRelativePath.h"
#include "editor/EditorTopic.h"
#include "platform/DocumentOpener.h"
#include "platform/UserPrompt.h"
#include "prompts/PromptHistoryFile.h"
#include "vault/HistoryTopic.h"
#include "vault/PreferencesTopic.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultFiles.h"
#include "vault/VaultTopic.h"

namespace {

// Stored as the file path of a run started with no file open, so restoring compares it with the
// open file's path like any other.
const QString kNoFile = QStringLiteral("未打开文件");
const QString kNoRecords = QStringLiteral("暂无 AI 运行记录");
// Appending also uses this limit to judge whether the list is current. A list loaded with another
// limit, such as 120, has a different signature and is read again.
constexpr int kDefaultLimit = 80;

// The signature of an absent file. It starts with a word where loadSignature otherwise starts with
// the limit, so the two forms cannot be equal.
QString missingSignature(int limit, const QString &path)
{
    return QStringLiteral("missing|") + QString::number(limit) + u'|' + QFileInfo(path).absoluteFilePath();
}

// What a load with `limit` of the file at `path` would store as its signature.
QString loadSignature(int limit, const QString &path)
{
    if (!QFileInfo::exists(path))
        return missingSignature(limit, path);
    // The limit is part of the signature because it decides how much of the file the list holds:
    // the same file loaded with 80 and then 120 must be read twice.
    return QString::number(limit) + u'\n' + Hashing::fileSetFingerprint({path});
}

} // namespace

QString HistoryTopic::promptHistoryFilePath() const
{
    return ProjectVaultPaths(model().vault().projectRoot()).promptHistoryFile();
}

PromptRunStart HistoryTopic::promptRunStart() const
{
    AppModel &app = model();
    PromptRunStart start;
    start.vaultRoot = app.vault().projectRoot();
    const QString open = app.editor().selectedURL();
    // The path is made relative to the root captured just above, so both stay consistent if
    // another project is opened while the request runs.
    start.filePath = open.isEmpty() ? kNoFile : vaultRelativePath(start.vaultRoot, open);
    start.model = app.aiProvider().modelName();
    start.startedAt = Clock::now();
    return start;
}

// Writes the finished run to the vault it started in, which may no longer be the open one, then
// brings the visible list up to date. The privacy setting and end time are read here, at the end
// of the run. Each failure leaves its reason in historyStatus and ends the call.
void HistoryTopic::appendPromptHistory(const QString &action, const QString &prompt, const QString &input,
                                       const QString &output, const QString &error, const PromptRunStart &start)
{
    const PromptHistoryEntry entry = makePromptHistoryEntry(
        action, prompt, input, output, error, start, model().preferences().preserveFullAIHistory(), Clock::now());
    const ProjectVaultPaths paths(start.vaultRoot);
    const auto fail = [this](const QString &description) {
        historyStatus = QStringLiteral("记录写入失败：") + description;
    };
    if (start.vaultRoot.isEmpty())
        return fail(QStringLiteral("没有打开的项目"));
    const QString path = paths.promptHistoryFile();
    const Result<QString> target = VaultFiles::resolveForWriting(start.vaultRoot, path);
    if (!target)
        return fail(target.error().message);
    const QByteArray line = encodePromptHistoryLine(entry);
    if (line.isEmpty())
        return fail(QStringLiteral("记录无法编码"));
    // A run that began in another vault is on record there; this vault's list stays.
    const bool sameVault = start.vaultRoot == model().vault().projectRoot();
    // Must be worked out before the append, which changes the file. Afterwards the stored
    // signature could not show whether the list matched the file's previous content.
    const bool listIsCurrent = sameVault && promptHistoryLoadSignature == loadSignature(kDefaultLimit, path);
    if (Status appended = PromptHistoryFile::appendLine(*target, line); !appended)
        return fail(appended.error().message);
    if (!sameVault)
        return;
    if (!listIsCurrent)
        return loadPromptHistory(kDefaultLimit);
    // The list held the file's newest records just before this line: the new
    // record goes in front without reading the file again.
    promptHistory.modify([&](QList<PromptHistoryEntry> &records) {
        records.prepend(entry);
        // A full list of 80 becomes 81 after the prepend, and the oldest record drops off the end.
        if (records.size() > kDefaultLimit)
            records.resize(kDefaultLimit);
    });
    // Signs the file as it is after the append. The load that follows then normally finds an equal
    // signature and only refreshes the status text; if the file changed again in between, it reads
    // the file.
    promptHistoryLoadSignature = loadSignature(kDefaultLimit, path);
    loadPromptHistory(kDefaultLimit);
}

// Brings the list in line with the history file of the open project. An absent file empties the
// list, an unchanged signature only renews the status, and anything else is read from disk.
void HistoryTopic::loadPromptHistory(int limit)
{
    const QString path = promptHistoryFilePath();
    const QFileInfo info(path);
    const auto setCountStatus = [this] {
        historyStatus = promptHistory->isEmpty() ? kNoRecords
                                                 : QStringLiteral("已加载 ") + QString::number(promptHistory->size()) +
                                                       QStringLiteral(" 条 AI 运行记录");
    };
    if (!info.exists()) {
        const QString signature = missingSignature(limit, path);
        // Nothing to do, and the status is left alone on purpose: after clearPromptHistory, a load
        // with the default limit keeps the "cleared" message on screen.
        if (signature == promptHistoryLoadSignature && promptHistory->isEmpty())
            return;
        promptHistory = {};
        promptHistoryLoadSignature = signature;
        historyStatus = kNoRecords;
        return;
    }
    // Taken before the read. If the file grows while it is being read, the stored signature is the
    // older one and the next load reads again.
    const QString signature = loadSignature(limit, path);
    if (signature == promptHistoryLoadSignature)
        return setCountStatus();
    // A path that fails to resolve within the project becomes a failed result, so it ends in the
    // same error branch as a failed read.
    const Result<QString> inside = VaultFiles::resolve(model().vault().projectRoot(), path);
    auto newest = inside ? PromptHistoryFile::readNewest(*inside, limit)
                         : Result<QList<PromptHistoryEntry>>(failure(inside.error()));
    if (!newest) {
        promptHistory = {};
        // With no signature kept, the next load tries the file again instead of taking the emptied
        // list as current.
        promptHistoryLoadSignature.clear();
        historyStatus = QStringLiteral("AI 运行记录读取失败：") + newest.error().message;
        return;
    }
    promptHistory = std::move(newest).value();
    promptHistoryLoadSignature = signature;
    setCountStatus();
}

void HistoryTopic::clearPromptHistory()
{
    UserPrompt::Alert alert;
    alert.title = QStringLiteral("清空 AI 运行记录？");
    alert.message = QStringLiteral("这只会删除当前项目里的 AI 运行记录文件。正文、规则包、设定库和快照不会受影响。");
    alert.buttons = {QStringLiteral("清空"), QStringLiteral("取消")};
    alert.style = UserPrompt::AlertStyle::Warning;
    // The answer is the button's index: 0 is 清空, and any other result keeps the file.
    if (model().userPrompt().alert(alert) != 0)
        return;
    const QString path = promptHistoryFilePath();
    QFile file(path);
    // exists() follows links and is false for a dangling one; the isSymLink() test lets such a
    // link be removed as well.
    if (QFileInfo(path).exists() || QFileInfo(path).isSymLink()) {
        if (!file.remove()) {
            historyStatus =
                QStringLiteral("清空记录失败：") + AppError::fromFile(file, QStringLiteral("删除"), 0).message;
            return;
        }
    }
    promptHistory = {};
    // Leaves the same state as a default load that found no file. This is reached only once the
    // removal succeeded or there was nothing to remove.
    promptHistoryLoadSignature = missingSignature(kDefaultLimit, path);
    historyStatus = QStringLiteral("AI 运行记录已清空");
}

void HistoryTopic::openPromptHistoryFile()
{
    const QString path = promptHistoryFilePath();
    // Also turns away a directory at that path, not just an absent file.
    if (!QFileInfo(path).isFile()) {
        historyStatus = kNoRecords;
        return;
    }
    openDocumentInDefaultApplication(path);
}

// Puts a stored output forward as a new review candidate; this method does not write to the text
// itself. The checks run in order: an output to restore, an open file, and the same file as in the
// record. Each refusal sets both the review status and the shell status.
void HistoryTopic::restorePromptHistoryCandidate(const PromptHistoryEntry &entry)
{
    AppModel &app = model();
    AIReviewTopic &review = app.aiReview();
    ShellTopic &shell = app.shell();
    const std::optional<QString> output = restorablePromptHistoryOutput(entry);
    if (!output) {
        review.aiReviewStatus = QStringLiteral("该条记录没有可恢复的输出（可能是隐私模式未保存输出）");
        shell.statusText = QStringLiteral("无法从该记录恢复候选");
        return;
    }
    const QString open = app.editor().selectedURL();
    if (open.isEmpty()) {
        review.aiReviewStatus = QStringLiteral("当前没有打开正文文件，无法恢复候选");
        shell.statusText = QStringLiteral("请先打开一个正文文件");
        return;
    }
    const QString current = app.vault().vaultRelativePath(open);
    if (entry.filePath != current) {
        review.aiReviewStatus =
            QStringLiteral("已阻止跨文件恢复：记录属于 ") + entry.filePath + QStringLiteral("，当前文件是 ") + current;
        shell.statusText = QStringLiteral("请先打开记录对应文件，再恢复 AI 输出");
        return;
    }
    // One snapshot of the editor serves as both the base text and the source of its hash, so the
    // hash describes exactly the text under review.
    const QString base = app.editor().currentEditorPlainText();
    AIGenerationReviewInput input;
    input.sourceAction = QStringLiteral("历史恢复：") + entry.action;
    input.baseText = base;
    input.output = *output;
    input.baseDocumentHash = Hashing::sha256Hex(base);
    input.targetFilePath = current;
    review.prepareAIGenerationReview(input);
    // Success is read from the review topic's state. The source action is compared too, so a
    // different review that was already pending does not pass for this one.
    if (!review.aiReview().isPending() || review.aiReview().sourceAction != input.sourceAction) {
        shell.statusText = QStringLiteral("无法从该记录恢复候选");
        return;
    }
    app.aiProvider().aiStatus = QStringLiteral("已从记录恢复候选");
    shell.statusText = QStringLiteral("已恢复 AI 候选到提案差异，请接受或继续审阅");
}

void HistoryTopic::restoreLatestPromptHistoryCandidate()
{
    AppModel &app = model();
    // The larger load happens only when the list is empty; a list that already has records is
    // searched as it stands.
    if (promptHistory->isEmpty())
        loadPromptHistory(120);
    const QString open = app.editor().selectedURL();
    if (!open.isEmpty()) {
        const QString current = app.vault().vaultRelativePath(open);
        // A copy of the list, so `entry` stays valid even if the published list changes during the
        // restore.
        const QList<PromptHistoryEntry> records = promptHistory();
        for (const PromptHistoryEntry &entry : records) {
            // The list runs newest first, so the first match is the latest. If the newest record
            // failed and the next holds only the privacy notice, the search goes on to older ones.
            if (entry.status == u"成功" && entry.filePath == current && restorablePromptHistoryOutput(entry)) {
                restorePromptHistoryCandidate(entry);
                return;
            }
        }
    }
    app.aiReview().aiReviewStatus =
        QStringLiteral("当前文件没有可恢复的成功记录（可能已开启隐私模式，或记录属于其他文件）");
    app.shell().statusText = QStringLiteral("请先在当前文件重新生成一次提案");
}
