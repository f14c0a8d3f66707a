// The testers' diagnostics package: two summaries of the program, the machine,
// the open vault and the AI and WebDAV settings, told only by versions, counts,
// flags, status lines and short run summaries, with a feedback form and a
// privacy note. No manuscript or research text, no key, password or WebDAV
// user name, no path, prompt, input, output or error of an AI run goes in.

#include "backup/BetaDiagnostics.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QSysInfo>
#include <QUrl>

#include "ai/chat/ChatTopic.h"
#include "ai/provider/AIProviderTopic.h"
#include "app/AppModel.h"
#include "app/ByteCount.h"
#include "app/Clock.h"
#include "app/JsonWriter.h"
#include "app/Redactor.h"
#include "app/ShellTopic.h"
#include "app/SharedRecords.h"
#include "app/TaskStarter.h"
#include "app/TextFile.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "backup/BackupTopic.h"
#include "backup/PackageFiles.h"
#include "backup/PackageNames.h"
#include "backup/UpdateContinuity.h"
#include "chapters/ChapterNames.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "platform/Keychain.h"
#include "platform/UserPrompt.h"
#include "prompts/PromptHistoryRecords.h"
#include "research/ResearchTopic.h"
#include "settings/NovelSettingsTopic.h"
#include "skills/SkillsTopic.h"
#include "vault/HistoryTopic.h"
#include "vault/VaultTopic.h"
#include "vault/WebDAVTopic.h"

using namespace Qt::StringLiterals;

namespace {

// Counted in graphemes, not UTF-16 units, so a cut never splits an emoji or a combined character.
// It applies to free status lines, and the "..." marking a cut comes on top of it.
constexpr qsizetype kDiagnosticsStatusLimit = 300;
// One cap for the three recent lists: the AI runs in the Markdown, the same runs in the JSON and
// the supervisor log. The two run lists therefore describe the same entries.
constexpr qsizetype kDiagnosticsRecentEntries = 20;

// An empty string in the list becomes a blank line, so {"a", "", "b"} gives a, a blank line and b.
// No newline follows the last entry.
QString diagnosticsJoinedLines(const QStringList &lines)
{
    return lines.join(u'\n');
}

} // namespace

// Everything both summaries show, each text already as the package carries it.
struct BetaDiagnosticsFacts {
    QString generatedAt;
    // The short version alone, for the JSON; displayVersion below also holds the program's name
    // and the build.
    QString version;
    QString displayVersion;
    QString bundleIdentifier; // empty when the application has none
    QString systemVersion;
    QString architecture;
    // Both processor counts are at least 1, even when the system cannot tell.
    qint64 processorCount = 0;
    qint64 activeProcessorCount = 0;
    // 0 when the system does not tell the page count or the page size.
    quint64 physicalMemoryBytes = 0;
    QString vaultName;
    // False without an open vault, and also when the vault's folder is no longer on disk, in which
    // case vaultName is still filled.
    bool vaultExists = false;
    bool hasUnsavedChanges = false;
    bool hasOpenFile = false;
    QString documentKind;
    QString mainOutlineStatus;
    QString metadataStatus;
    QString chapterIndexStatus;
    qint64 researchItemCount = 0;
    qint64 novelSettingCount = 0;
    qint64 snapshotCount = 0;
    // Unset when the selected ID matches no profile. The Markdown then says that nothing is
    // chosen, while the JSON keeps the key with an empty string. selectedSkill below works the
    // same way.
    std::optional<QString> profileName;
    QString model;
    QString aiBaseURL;
    bool apiKeyConfigured = false;
    QString aiStatus;
    std::optional<QString> selectedSkill;
    // Goes into the Markdown only, as do migrationStatus, recentAIRuns and supervisorLog.
    std::optional<QString> bookRulePack;
    QString selectedSkillLocation;
    QString skillStatus;
    QString personalStyleStatus;
    QString migrationStatus;
    QString webDAVBaseURL;
    // For the account, the password and the API key the package tells only whether there is one;
    // the values have no field here, so neither summary can print them by mistake.
    bool usernameConfigured = false;
    bool passwordConfigured = false;
    QString webDAVStatus;
    QString statusText;
    QString researchStatus;
    QString novelSettingsStatus;
    QString historyStatus;
    QString snapshotStatus;
    QString connectionTestResult;
    // Finished Markdown lines, ready to paste under a heading; recentAIHistory holds the same runs
    // as JSON objects.
    QString recentAIRuns;
    QString supervisorLog;
    QJsonArray recentAIHistory;
};

// Keeps the scheme, host, port and path, enough to see which service is set, and drops the parts
// where credentials tend to sit. A blank setting and one that cannot be parsed get different
// texts, and the raw text of the latter is not shown, since no part of it could be told apart as a
// password.
QString redactedURLForDiagnostics(const QString &text)
{
    const QString trimmed = TextUnits::trimmed(text);
    if (trimmed.isEmpty())
        return u"未配置"_s;
    // Strict mode refuses malformed text instead of repairing it, as the tolerant mode would, so a
    // mistyped address is reported as unreadable and not shown in a guessed form.
    QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid())
        return u"已填写但无法解析"_s;
    // The user info covers the name and the password together.
    url.setUserInfo({});
    // A null string removes the query along with its "?", while an empty but non-null one would
    // leave a bare "?" behind. The fragment below follows the same rule.
    url.setQuery(QString());
    url.setFragment(QString());
    const QString rebuilt = url.toString();
    // Valid input can end up empty here: "?k=1" parses as a relative URL, and nothing remains once
    // its query is gone.
    return rebuilt.isEmpty() ? u"已填写但无法解析"_s : rebuilt;
}

// Builds the line from the run's metadata only and leaves out its prompt, input, output and error.
// The text is not yet redacted; betaDiagnosticsRecentAIRuns scrubs the finished line.
QString diagnosticsAIRunLine(const PromptHistoryEntry &entry)
{
    QString line = u"- "_s + entry.date + u" · "_s + entry.action + u" · "_s + entry.model + u" · "_s + entry.status
                   + u" · "_s + QString::number(entry.durationMS) + u"ms"_s;
    // Runs without a usage summary end after the duration. With 1200 tokens and the tier 低 the
    // line goes on with "约1200token · 低成本".
    if (entry.usageSummary)
        line += u" · 约"_s + QString::number(entry.usageSummary->totalTokenEstimate) + u"token · "_s
                + entry.usageSummary->costTier + u"成本"_s;
    return line;
}

QString betaDiagnosticsPackageFileName()
{
    // The version goes through the file name sanitizer because it becomes part of a name offered
    // in the save dialog. The timestamp keeps packages made at different times apart.
    return u"Norvelle-v"_s + ChapterNames::sanitizedFileName(appShortVersionString()) + u"-内测诊断包-"_s
           + packageTimestamp() + u".zip"_s;
}

QString betaDiagnosticsFeedbackForm()
{
    // Fixed text with nothing filled in: the tester completes it after unpacking, and the empty
    // strings are the blank lines that Markdown needs around headings and lists.
    return diagnosticsJoinedLines({
        u"# Norvelle 内测问题反馈"_s,
        QString(),
        u"## 问题一句话"_s,
        QString(),
        u"## 发生前你正在做什么"_s,
        QString(),
        u"1."_s,
        u"2."_s,
        u"3."_s,
        QString(),
        u"## 实际看到的现象"_s,
        QString(),
        u"## 你原本期待的结果"_s,
        QString(),
        u"## 附件"_s,
        QString(),
        u"- 截图："_s,
        u"- 这个内测诊断包："_s,
        u"- 是否愿意额外提供出问题的 vault 片段：是 / 否"_s,
    });
}

QString betaDiagnosticsPrivacyNote()
{
    // A promise to the tester about the two summaries. Whoever adds a field to
    // BetaDiagnosticsFacts has to keep it within this list and within the privacy section that
    // diagnosticsMarkdownOf writes.
    return diagnosticsJoinedLines({
        u"# 诊断包隐私说明"_s,
        QString(),
        u"这个诊断包用于 Norvelle 亲友内测反馈。它默认不包含："_s,
        QString(),
        u"- 小说正文"_s,
        u"- 资料库正文或附件"_s,
        u"- API Key"_s,
        u"- WebDAV 密码"_s,
        u"- AI prompt/input/output/error 全文"_s,
        QString(),
        u"如果开发者需要更多材料，请单独确认后再发送具体文件。"_s,
    });
}

// Writes the four files into a folder of their own under a scratch folder, then zips that folder
// to the destination. On success the scratch path is returned and the caller must remove it; on
// failure it has already been removed here. It uses nothing but its arguments, so it can run on a
// worker.
Result<QString> writeBetaDiagnosticsArchive(const QString &destination, const QString &timestamp,
                                            const QString &markdown, const QByteArray &json,
                                            const QString &feedbackForm, const QString &privacyNote)
{
    const QString scratch = scratchFolderURL(u"NorvelleBetaDiagnostics"_s);
    const QString folder = scratch + u"/Norvelle-内测诊断-"_s + timestamp;
    // Each way out after this point that reports an error goes through here, so no half-filled
    // scratch folder stays behind.
    const auto fail = [&scratch](AppError error) -> Result<QString> {
        removeScratchFolder(scratch);
        return failure(std::move(error));
    };
    // Creates the scratch folder too, as mkpath makes all missing parents.
    if (!QDir().mkpath(folder))
        return fail(AppError::fromErrno(errno, u"创建"_s, folder));
    // The folder was made just above, so the writes need not create parents, and in a new folder
    // there is no earlier file to compare with.
    const TextFile::WriteOptions options{.createParentFolders = false, .skipIdentical = false};
    if (auto written = TextFile::writeUtf8Atomically(folder + u"/诊断摘要.md"_s, markdown, options); !written)
        return fail(written.error());
    if (auto written = TextFile::writeAtomically(folder + u"/diagnostic-summary.json"_s, json, options); !written)
        return fail(written.error());
    if (auto written = TextFile::writeUtf8Atomically(folder + u"/问题反馈模板.md"_s, feedbackForm, options); !written)
        return fail(written.error());
    if (auto written = TextFile::writeUtf8Atomically(folder + u"/诊断包隐私说明.md"_s, privacyNote, options);
        !written)
        return fail(written.error());
    // Zipping comes last, so a failed write of any of the four files means that the destination is
    // not touched. The zip error has its own type and is turned into an Io error with its
    // description kept.
    if (const ZipStatus zipped = makeZipArchive(folder, destination); !zipped)
        return fail(AppError::make(AppError::Code::Io, zipped.error().description));
    return scratch;
}

// ---------------------------------------------------------------- the summaries

QString BackupTopic::withoutWebDAVUser(const QString &text) const
{
    // Trimmed, so that a name typed with spaces around it still matches where it appears without
    // them. With no name set there is nothing to search for and the text is returned as it is.
    const QString user = TextUnits::trimmed(model().webDAV().webDAVUsername());
    return user.isEmpty() ? text : Redactor::replaceSecret(text, user, u"已填写的账号"_s);
}

QString BackupTopic::diagnosticsScrubbed(const QString &text) const
{
    // For short values such as names, models and dates: secrets and the WebDAV user are hidden,
    // but the text is not shortened and the vault's path is not replaced, as
    // diagnosticsSanitizedText does for status lines.
    return withoutWebDAVUser(Redactor::redact(text));
}

// Turns a free status text into one bounded line. The order matters: the cut comes last, so it
// cannot leave part of a secret, and the root goes before the user name. With the user "anna" and
// a root under /home/anna, replacing the name first would change the path and the root would no
// longer be found.
QString BackupTopic::diagnosticsSanitizedText(const QString &text, qsizetype limit) const
{
    QString result = Redactor::redact(text);
    const QString root = model().vault().projectRoot();
    // An empty search string would match between all characters and fill the text with the
    // replacement.
    if (!root.isEmpty())
        result.replace(root, u"当前 vault"_s);
    result = withoutWebDAVUser(result);
    // One status must stay one bullet in the Markdown, so "A" and "B" on two lines become "A / B".
    // This happens before the count, so the added separators are part of the limit.
    result.replace(u'\n', u" / "_s);
    result = TextUnits::trimmed(result);
    if (result.isEmpty())
        return u"无"_s;
    // With a limit of 300, a text of 300 graphemes stays whole, and one of 301 becomes its first
    // 300 followed by "...".
    if (TextUnits::graphemeCount(result) > limit)
        return TextUnits::graphemePrefix(result, limit) + u"..."_s;
    return result;
}

// Names the kind of place the selected pack comes from instead of its path. The first test that
// holds wins, so a book style pack gets its own label even if it also lies in the vault's skills
// folder.
QString BackupTopic::selectedSkillLocationLabel() const
{
    const SkillsTopic &skills = model().skills();
    const QList<SkillProfile> &packs = skills.skills();
    const auto selected = std::find_if(packs.cbegin(), packs.cend(),
                                       [&skills](const SkillProfile &p) { return p.id == skills.selectedSkillID(); });
    // Covers both no selection and an ID whose pack is no longer in the list.
    if (selected == packs.cend())
        return u"未选择"_s;
    if (skills.isBookStyleSkill(*selected))
        return u"当前 vault 本书风格规则包"_s;
    if (skills.isInsideVaultSkillsFolder(*selected))
        return u"当前 vault 本书规则包"_s;
    if (SkillsTopic::isAppManagedSkill(*selected))
        return u"Norvelle App 托管规则包"_s;
    return u"未知本机规则包；需写入当前 vault 才能随项目迁移"_s;
}

QJsonObject BackupTopic::diagnosticsAIRunRecord(const PromptHistoryEntry &entry) const
{
    // The keys are the same for each run: without a usage summary the tokens are 0 and the cost
    // tier is an empty string, so a 0 here can mean "not known".
    return QJsonObject{
        {u"date"_s, diagnosticsScrubbed(entry.date)},
        {u"action"_s, diagnosticsScrubbed(entry.action)},
        {u"model"_s, diagnosticsScrubbed(entry.model)},
        {u"status"_s, diagnosticsScrubbed(entry.status)},
        {u"durationMS"_s, entry.durationMS},
        {u"estimatedTokens"_s, entry.usageSummary ? entry.usageSummary->totalTokenEstimate : 0},
        {u"costTier"_s, entry.usageSummary ? diagnosticsScrubbed(entry.usageSummary->costTier) : QString()},
    };
}

QString BackupTopic::betaDiagnosticsRecentAIRuns() const
{
    const QList<PromptHistoryEntry> &history = model().history().promptHistory();
    if (history.isEmpty())
        return u"- 暂无 AI 运行摘要。"_s;
    QStringList lines;
    // QList::first needs a count no larger than the list, hence the minimum: 45 runs give 20 lines
    // and 7 runs give 7.
    for (const PromptHistoryEntry &entry : history.first(std::min(history.size(), kDiagnosticsRecentEntries)))
        lines.append(diagnosticsScrubbed(diagnosticsAIRunLine(entry)));
    return diagnosticsJoinedLines(lines);
}

QString BackupTopic::betaDiagnosticsSupervisorLog() const
{
    const QStringList &log = model().chat().agentLog();
    if (log.isEmpty())
        return u"- 暂无 AI 总管日志。"_s;
    // Secrets are hidden before the cut, so a cut never leaves the start of
    // one; the vault's path goes before the user name, which it may contain.
    const QString root = model().vault().projectRoot();
    QStringList entries;
    // Takes the end of the log, where the run history above is taken from its front. The minimum
    // keeps last() within the list's size.
    for (const QString &entry : log.last(std::min(log.size(), kDiagnosticsRecentEntries))) {
        QString text = Redactor::redact(entry);
        if (!root.isEmpty())
            text.replace(root, u"当前 vault"_s);
        entries.append(withoutWebDAVUser(text));
    }
    return diagnosticsJoinedLines(diagnosticBulletLines(entries, root));
}

// Takes one snapshot of all topics, with each text cleaned here, so the Markdown and JSON writers
// can print fields as they are. A new text field must therefore be scrubbed in this method, not in
// a writer.
BetaDiagnosticsFacts BackupTopic::betaDiagnosticsFacts() const
{
    AppModel &app = model();
    // For status lines, which may quote paths or run long; names and addresses go through
    // diagnosticsScrubbed instead.
    const auto S = [this](const QString &text) { return diagnosticsSanitizedText(text, kDiagnosticsStatusLimit); };
    BetaDiagnosticsFacts facts;
    facts.generatedAt = displayTimestampNow();

    facts.version = appShortVersionString();
    facts.displayVersion = u"Norvelle "_s + facts.version + u" · build "_s + appBuildString();
    const QString domain = QCoreApplication::organizationDomain();
    const QString name = QCoreApplication::applicationName();
    // The domain and the name joined by a dot, so "example.org" and "App" give "example.org.App".
    // Without a domain the field stays empty, even if there is a name.
    if (!domain.isEmpty())
        facts.bundleIdentifier = name.isEmpty() ? domain : domain + u'.' + name;

    facts.systemVersion = QSysInfo::prettyProductName();
    facts.architecture = QSysInfo::currentCpuArchitecture() + u" / "_s + QSysInfo::kernelType();
    // sysconf returns -1 when it cannot tell, which the maximum turns into 1.
    facts.processorCount = std::max<long>(1, ::sysconf(_SC_NPROCESSORS_CONF));
    facts.activeProcessorCount = std::max<long>(1, ::sysconf(_SC_NPROCESSORS_ONLN));
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    // Both values are checked before the cast, since -1 would become a huge unsigned number.
    // 4194304 pages of 4096 bytes give 17179869184 bytes, or 16 GiB.
    facts.physicalMemoryBytes = pages > 0 && pageSize > 0 ? quint64(pages) * quint64(pageSize) : 0;

    const QString root = app.vault().projectRoot();
    // Only the folder's own name; the path leading to it stays out of the package.
    facts.vaultName = diagnosticsScrubbed(lastPathComponent(root));
    facts.vaultExists = !root.isEmpty() && QFileInfo::exists(root);
    facts.hasUnsavedChanges = app.editor().hasUnsavedWork();
    // The file's path is only tested for being empty and is not stored.
    facts.hasOpenFile = !app.editor().selectedURL().isEmpty();
    facts.documentKind = app.editor().documentModeLabel();
    facts.mainOutlineStatus = S(app.vault().mainOutlineStatus());
    facts.metadataStatus = S(app.vault().projectMetadataStatus());
    facts.chapterIndexStatus = S(app.chapters().chapterIndexStatus());
    facts.researchItemCount = app.research().researchLibrary().items.size();
    facts.novelSettingCount = app.novelSettings().novelSettings().items.size();
    facts.snapshotCount = app.history().snapshots().size();

    const AIProviderTopic &ai = app.aiProvider();
    const QList<AIProviderProfile> &profiles = ai.aiProfiles();
    const auto profile = std::find_if(profiles.cbegin(), profiles.cend(), [&ai](const AIProviderProfile &p) {
        return p.id == ai.selectedAIProfileID();
    });
    if (profile != profiles.cend())
        facts.profileName = diagnosticsScrubbed(profile->name);
    // Without a matching profile the model set directly in the AI settings is shown, so the field
    // can be filled while profileName is unset.
    facts.model = diagnosticsScrubbed(profile != profiles.cend() ? profile->modelName : ai.modelName());
    // The credentials and the query are cut out while the address is still whole; the scrubbing
    // afterwards catches a secret or the user name in the host or path.
    facts.aiBaseURL = diagnosticsScrubbed(redactedURLForDiagnostics(ai.baseURL()));
    facts.apiKeyConfigured = ai.hasUsableAPIKey();
    facts.aiStatus = S(ai.aiStatus());

    const SkillsTopic &skills = app.skills();
    const QList<SkillProfile> &packs = skills.skills();
    const auto pack = std::find_if(packs.cbegin(), packs.cend(),
                                   [&skills](const SkillProfile &p) { return p.id == skills.selectedSkillID(); });
    if (pack != packs.cend())
        facts.selectedSkill = diagnosticsScrubbed(skillDisplayTitle(*pack));
    if (const std::optional<SkillProfile> book = skills.vaultRulePackProfile())
        facts.bookRulePack = diagnosticsScrubbed(skillDisplayTitle(*book));
    facts.selectedSkillLocation = selectedSkillLocationLabel();
    facts.skillStatus = S(skills.skillStatus());
    facts.personalStyleStatus = S(skills.personalStyleStatus());

    const WebDAVTopic &webDAV = app.webDAV();
    // Read before the export sets its own progress text, so the package shows the status the
    // tester had when starting it.
    facts.migrationStatus = S(migrationStatus());
    facts.webDAVBaseURL = diagnosticsScrubbed(redactedURLForDiagnostics(webDAV.webDAVBaseURL()));
    facts.usernameConfigured = !TextUnits::isBlank(webDAV.webDAVUsername());
    // Whether the keyring holds the password: the field only holds one
    // between typing and saving. The value read is dropped here; a locked
    // keyring or one that does not answer in time counts as none.
    const AIKeyReadOutcome stored =
        app.keychain().readKeychainSecret(KeychainItems::webDAVService(), KeychainItems::webDAVAccount());
    facts.passwordConfigured = stored.kind == AIKeyReadOutcome::Kind::value && !TextUnits::isBlank(stored.text);
    facts.webDAVStatus = S(webDAV.webDAVStatus());

    facts.statusText = S(app.shell().statusText());
    facts.researchStatus = S(app.research().researchStatus());
    facts.novelSettingsStatus = S(app.novelSettings().novelSettingsStatus());
    facts.historyStatus = S(app.history().historyStatus());
    facts.snapshotStatus = S(app.history().snapshotStatus());
    facts.connectionTestResult = S(ai.connectionTestResult());

    facts.recentAIRuns = betaDiagnosticsRecentAIRuns();
    facts.supervisorLog = betaDiagnosticsSupervisorLog();
    const QList<PromptHistoryEntry> &history = app.history().promptHistory();
    // The same front part of the history as in betaDiagnosticsRecentAIRuns, so both formats tell
    // of the same runs.
    for (const PromptHistoryEntry &entry : history.first(std::min(history.size(), kDiagnosticsRecentEntries)))
        facts.recentAIHistory.append(diagnosticsAIRunRecord(entry));
    return facts;
}

namespace {

QString diagnosticsYesNo(bool value)
{
    return value ? u"是"_s : u"否"_s;
}

// Only lays out the facts and reads no topic, so the export can call it with the snapshot that the
// JSON is made from. It cleans nothing itself.
QString diagnosticsMarkdownOf(const BetaDiagnosticsFacts &f)
{
    const QString none = u"未选择"_s;
    QStringList lines{u"# Norvelle 内测诊断摘要"_s, QString(), u"生成时间："_s + f.generatedAt};
    // Puts a blank line before and after the heading, so a section can follow any other without
    // its body running into the next heading.
    const auto section = [&lines](const QString &heading, const QStringList &body) {
        lines << QString() << heading << QString() << body;
    };
    section(u"## 隐私范围"_s, {u"- 不包含小说正文。"_s, u"- 不包含资料库正文或附件。"_s,
                               u"- 不包含 API Key、WebDAV 密码。"_s,
                               u"- 不包含 AI prompt/input/output/error 全文。"_s});
    section(u"## App"_s, {u"- 版本："_s + f.displayVersion,
                          u"- Bundle ID："_s + (f.bundleIdentifier.isEmpty() ? u"未知"_s : f.bundleIdentifier),
                          u"- 运行模式：未签名/亲友内测版"_s});
    section(u"## 系统"_s, {u"- macOS："_s + f.systemVersion, u"- 架构："_s + f.architecture,
                           u"- CPU 核心："_s + QString::number(f.processorCount),
                           u"- 可用核心："_s + QString::number(f.activeProcessorCount),
                           u"- 内存："_s + formattedByteCount(qint64(f.physicalMemoryBytes))});
    section(u"## 当前项目"_s,
            {u"- Vault 名称："_s + f.vaultName, u"- Vault 是否存在："_s + diagnosticsYesNo(f.vaultExists),
             u"- 当前是否有未保存内容："_s + diagnosticsYesNo(f.hasUnsavedChanges),
             u"- 当前是否打开文件："_s + diagnosticsYesNo(f.hasOpenFile), u"- 当前文件类型："_s + f.documentKind,
             u"- 主纲要状态："_s + f.mainOutlineStatus, u"- 项目元数据："_s + f.metadataStatus,
             u"- 章节索引："_s + f.chapterIndexStatus,
             u"- 资料卡数量："_s + QString::number(f.researchItemCount),
             u"- 小说设定条目："_s + QString::number(f.novelSettingCount),
             u"- 快照数量："_s + QString::number(f.snapshotCount)});
    section(u"## AI / Skill"_s,
            {u"- 当前 API 配置："_s + f.profileName.value_or(none), u"- 当前模型："_s + f.model,
             u"- Base URL："_s + f.aiBaseURL,
             u"- API Key："_s + (f.apiKeyConfigured ? u"已配置在钥匙串"_s : u"未配置"_s),
             u"- AI 状态："_s + f.aiStatus, u"- 当前规则包："_s + f.selectedSkill.value_or(none),
             u"- 当前本书规则包："_s + f.bookRulePack.value_or(none),
             u"- 规则包来源："_s + f.selectedSkillLocation, u"- 规则包状态："_s + f.skillStatus,
             u"- 本书风格同步："_s + f.personalStyleStatus});
    section(u"## 迁移 / WebDAV"_s,
            {u"- 迁移状态："_s + f.migrationStatus, u"- WebDAV 地址："_s + f.webDAVBaseURL,
             u"- WebDAV 账号："_s + (f.usernameConfigured ? u"已填写"_s : u"未配置"_s),
             u"- WebDAV 密码："_s + (f.passwordConfigured ? u"已配置在钥匙串"_s : u"未配置"_s),
             u"- WebDAV 状态："_s + f.webDAVStatus});
    section(u"## 运行状态"_s,
            {u"- 顶部状态："_s + f.statusText, u"- 资料库状态："_s + f.researchStatus,
             u"- 设定库状态："_s + f.novelSettingsStatus, u"- 历史记录状态："_s + f.historyStatus,
             u"- 快照状态："_s + f.snapshotStatus, u"- 连接测试结果："_s + f.connectionTestResult});
    // One entry that already contains its own line breaks; joining the lines later leaves them as
    // they are.
    section(u"## 最近 AI 任务摘要"_s, {f.recentAIRuns});
    section(u"## 最近 AI 总管日志"_s, {f.supervisorLog});
    return diagnosticsJoinedLines(lines);
}

// Unset names become empty strings here, not the "nothing chosen" text of the Markdown, so a
// reader of the JSON need not know that wording. The memory size is cast because QJsonValue holds
// signed 64-bit integers and has no unsigned constructor.
QJsonObject diagnosticsJsonOf(const BetaDiagnosticsFacts &f)
{
    return QJsonObject{
        {u"generatedAt"_s, f.generatedAt},
        {u"app"_s, QJsonObject{{u"version"_s, f.version},
                               {u"displayVersion"_s, f.displayVersion},
                               {u"bundleIdentifier"_s, f.bundleIdentifier},
                               {u"distribution"_s, u"unsigned-internal-beta"_s}}},
        {u"system"_s, QJsonObject{{u"macOS"_s, f.systemVersion},
                                  {u"architecture"_s, f.architecture},
                                  {u"processorCount"_s, f.processorCount},
                                  {u"activeProcessorCount"_s, f.activeProcessorCount},
                                  {u"physicalMemoryBytes"_s, qint64(f.physicalMemoryBytes)}}},
        {u"project"_s, QJsonObject{{u"vaultName"_s, f.vaultName},
                                   {u"vaultExists"_s, f.vaultExists},
                                   {u"hasUnsavedChanges"_s, f.hasUnsavedChanges},
                                   {u"hasOpenFile"_s, f.hasOpenFile},
                                   {u"documentKind"_s, f.documentKind},
                                   {u"mainOutlineStatus"_s, f.mainOutlineStatus},
                                   {u"metadataStatus"_s, f.metadataStatus},
                                   {u"chapterIndexStatus"_s, f.chapterIndexStatus},
                                   {u"researchItemCount"_s, f.researchItemCount},
                                   {u"novelSettingCount"_s, f.novelSettingCount},
                                   {u"snapshotCount"_s, f.snapshotCount}}},
        {u"ai"_s, QJsonObject{{u"profileName"_s, f.profileName.value_or(QString())},
                              {u"model"_s, f.model},
                              {u"baseURL"_s, f.aiBaseURL},
                              {u"apiKeyConfigured"_s, f.apiKeyConfigured},
                              {u"aiStatus"_s, f.aiStatus},
                              {u"selectedSkill"_s, f.selectedSkill.value_or(QString())},
                              {u"selectedSkillLocation"_s, f.selectedSkillLocation},
                              {u"skillStatus"_s, f.skillStatus},
                              {u"personalStyleStatus"_s, f.personalStyleStatus}}},
        {u"webDAV"_s, QJsonObject{{u"baseURL"_s, f.webDAVBaseURL},
                                  {u"usernameConfigured"_s, f.usernameConfigured},
                                  {u"passwordConfigured"_s, f.passwordConfigured},
                                  {u"status"_s, f.webDAVStatus}}},
        {u"runtime"_s, QJsonObject{{u"statusText"_s, f.statusText},
                                   {u"researchStatus"_s, f.researchStatus},
                                   {u"novelSettingsStatus"_s, f.novelSettingsStatus},
                                   {u"historyStatus"_s, f.historyStatus},
                                   {u"snapshotStatus"_s, f.snapshotStatus},
                                   {u"connectionTestResult"_s, f.connectionTestResult}}},
        {u"recentAIHistory"_s, f.recentAIHistory},
    };
}

// Indented, keys sorted, "/" as is; a NaN or an infinity cannot be written.
Result<QByteArray> diagnosticsJSONBytes(const BetaDiagnosticsFacts &facts,
                                        const std::function<void(QJsonObject &)> &adjuster)
{
    QJsonObject object = diagnosticsJsonOf(facts);
    // The adjuster may change the finished object before it is written. An empty std::function
    // must be tested first, as calling it would throw.
    if (adjuster)
        adjuster(object);
    QByteArray bytes;
    // On failure the bytes written so far are dropped and the caller gets an error, never a
    // truncated JSON text.
    if (!json::appendValue(bytes, object, 0))
        return failure(AppError::Code::Encode, u"诊断摘要无法写成 JSON（含有非有限数值）"_s);
    return bytes;
}

} // namespace

// Collects the facts anew on each call, as the JSON version below does, so two separate calls can
// show different moments. The export avoids this by taking the facts once for both.
QString BackupTopic::betaDiagnosticsSummaryMarkdown() const
{
    return diagnosticsMarkdownOf(betaDiagnosticsFacts());
}

Result<QByteArray> BackupTopic::betaDiagnosticsSummaryJSON() const
{
    return diagnosticsJSONBytes(betaDiagnosticsFacts(), m_betaDiagnosticsJSONAdjuster);
}

// ---------------------------------------------------------------- the export

void BackupTopic::reportBetaDiagnosticsFailure(const QString &reason)
{
    // The full reason goes into this topic's status and the prompt text, while the migration
    // status and the shell's status line get only the short notice. Used both for a failure before
    // the task starts and for one reported by it.
    betaDiagnosticsStatus = u"诊断包导出失败："_s + reason;
    migrationStatus = u"诊断包导出失败"_s;
    model().shell().statusText = u"诊断包导出失败"_s;
    model().shell().promptText = reason;
}

void BackupTopic::exportBetaDiagnosticsPackage()
{
    const std::optional<QString> chosen =
        // Offered in the home folder, never beside the book's manuscripts in the vault.
        model().userPrompt().chooseZipToSave(u"导出 Norvelle 内测诊断包"_s, betaDiagnosticsPackageFileName(),
                                             QDir::homePath());
    // Cancelling the dialog leaves all statuses as they were, and no facts have been collected or
    // keyring read yet.
    if (!chosen)
        return;
    const QString destination = standardizedPath(*chosen);

    // Collected once, so both summaries agree, and before the status texts below are set;
    // otherwise the package would report its own export as the program's state.
    const BetaDiagnosticsFacts facts = betaDiagnosticsFacts();
    const QString markdown = diagnosticsMarkdownOf(facts);
    const Result<QByteArray> json = diagnosticsJSONBytes(facts, m_betaDiagnosticsJSONAdjuster);
    // The JSON is made before the task starts, so a failure here leaves no scratch folder and no
    // zip, and no "in progress" status is shown.
    if (!json) {
        reportBetaDiagnosticsFailure(json.error().message);
        return;
    }
    // Names the folder that gets zipped. It is taken anew after the dialog, so it can be later
    // than the time in the offered file name, which the tester may have changed anyway.
    const QString timestamp = packageTimestamp();
    betaDiagnosticsStatus = u"正在后台导出内测诊断包..."_s;
    migrationStatus = u"内测诊断包后台导出中"_s;
    model().shell().statusText = u"内测诊断包已进入后台任务"_s;
    finishBetaDiagnosticsExport(destination, timestamp, markdown, *json, betaDiagnosticsFeedbackForm(),
                                betaDiagnosticsPrivacyNote());
}

// Does the file work in a background task and the status changes in its completion. All contents
// arrive as finished text and bytes, so edits made meanwhile in the program cannot alter the
// package.
void BackupTopic::finishBetaDiagnosticsExport(const QString &destination, const QString &timestamp,
                                              const QString &markdown, const QByteArray &json,
                                              const QString &feedbackForm, const QString &privacyNote)
{
    startDetachedTask<Status>(
        this,
        [=](const TaskHandle &) -> Status {
            Result<QString> written =
                writeBetaDiagnosticsArchive(destination, timestamp, markdown, json, feedbackForm, privacyNote);
            if (!written)
                return failure(written.error());
            // The zip is already at the destination, so the folder it was made from is no longer
            // needed. On failure the writer has removed it itself.
            removeScratchFolder(*written);
            return {};
        },
        [this, destination](Status outcome) {
            if (!outcome) {
                reportBetaDiagnosticsFailure(outcome.error().message);
                return;
            }
            // Only the file name is shown in the status; the full path is used just to reveal the
            // package in the file manager, so the tester can attach it.
            betaDiagnosticsStatus = u"已导出："_s + lastPathComponent(destination);
            migrationStatus = u"内测诊断包已导出"_s;
            model().shell().statusText = u"内测诊断包已导出"_s;
            model().userPrompt().revealInFileManager(destination);
        },
        TaskPriority::utility);
}
