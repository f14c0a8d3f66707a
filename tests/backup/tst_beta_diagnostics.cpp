#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include "ai/chat/ChatTopic.h"
#include "ai/provider/AIProviderTopic.h"
#include "app/ByteCount.h"
#include "app/Clock.h"
#include "app/Redactor.h"
#include "app/ShellTopic.h"
#include "app/SharedRecords.h"
#include "backup/BackupTopic.h"
#include "backup/BetaDiagnostics.h"
#include "backup/UpdateContinuity.h"
#include "chapters/ChaptersTopic.h"
#include "platform/Keychain.h"
#include "platform/ZipArchive.h"
#include "prompts/PromptHistoryRecords.h"
#include "research/ResearchTopic.h"
#include "settings/NovelSettingsTopic.h"
#include "skills/SkillsTopic.h"
#include "support/GoldenText.h"
#include "support/MemoryKeychain.h"
#include "support/ScratchFileSystem.h"
#include "support/VaultFixture.h"
#include "vault/HistoryTopic.h"
#include "vault/VaultTopic.h"
#include "vault/WebDAVTopic.h"

using namespace Qt::StringLiterals;

namespace {

const QString kAPIKey = u"sk-"_s + QString(40, u'K');
const QString kWebDAVPassword = u"dav-pass-7f3e91"_s;
const QString kWebDAVUser = u"alice-writer"_s;
const QString kChapterSentence = u"雨夜里，沈砚推开了旧书店的门。"_s;
const QString kResearchSentence = u"明代驿站每六十里设一处。"_s;
const QString kTop = u"Norvelle-内测诊断-20260301_094231"_s;

MemoryKeychain &memoryKeychain(VaultFixture &fixture)
{
    return dynamic_cast<MemoryKeychain &>(fixture.model().keychain());
}

PromptHistoryEntry run(int number, bool withUsage)
{
    PromptHistoryEntry entry;
    entry.id = QString::number(number);
    entry.date = u"2026-03-01 09:%1"_s.arg(number, 2, 10, QChar(u'0'));
    entry.action = u"续写"_s;
    entry.model = u"deepseek-chat"_s;
    entry.status = u"完成"_s;
    entry.durationMS = 1000 + number;
    entry.filePath = u"01_正文卷/第1章.md"_s;
    entry.prompt = u"PROMPT-" + kChapterSentence;
    entry.input = u"INPUT-" + kChapterSentence;
    entry.output = u"OUTPUT-" + kChapterSentence;
    entry.error = u"ERROR-" + kAPIKey;
    if (withUsage)
        entry.usageSummary = PromptHistoryUsageSummary{800, 1200, 600, 1800, u"中"_s};
    return entry;
}

// A vault with chapters and research, an AI profile with a key, WebDAV with a
// user name and a stored password, and status lines that hold the vault's
// path, a key and the user name.
void fillFixtureState(VaultFixture &fixture)
{
    AppModel &app = fixture.model();
    const QString root = fixture.root();
    fixture.writeText(u"01_正文卷/第1章.md"_s, kChapterSentence + u"他没有回头。"_s);
    fixture.writeText(u".norvelle/research/items/r1/extracted.txt"_s, kResearchSentence + u"驿丞掌管。"_s);

    app.vault().mainOutlineStatus = u"已选择主纲要：" + root + u"/00_大纲与设定/主纲要.md";
    app.vault().projectMetadataStatus = u"已加载项目元数据"_s;
    app.chapters().chapterIndexStatus = u"章节索引已更新\n共 1 章"_s;
    ResearchLibraryStore library;
    library.items = {ResearchItem{}, ResearchItem{}};
    app.research().researchLibrary = library;
    app.research().researchStatus = u"资料库已加载"_s;
    NovelSettingsStore settings;
    settings.items.append(NovelSettingItem{});
    app.novelSettings().novelSettings = settings;
    app.novelSettings().novelSettingsStatus = u"设定库已加载"_s;
    app.history().historyStatus = u"已加载 2 条记录"_s;
    app.history().snapshotStatus = u"无快照"_s;

    AIProviderTopic &ai = app.aiProvider();
    ai.aiProfiles = QList<AIProviderProfile>{{u"p1"_s, u"写作主力"_s, u"https://api.example.com/v1"_s,
                                              u"deepseek-chat"_s, u"4000"_s}};
    ai.selectedAIProfileID = u"p1"_s;
    ai.baseURL = u"https://bob:hunter2@api.example.com/v1?token=abc#frag"_s;
    ai.apiKey = kAPIKey;
    ai.aiStatus = u"AI 请求失败：Incorrect API key provided: " + kAPIKey;
    ai.connectionTestResult = QString();

    SkillsTopic &skills = app.skills();
    SkillProfile pack;
    pack.id = u"outside"_s;
    pack.name = u"outside-pack"_s;
    pack.displayTitle = u"外部规则包"_s;
    pack.url = u"/opt/rules/outside-pack/SKILL.md"_s;
    skills.skills = QList<SkillProfile>{pack};
    skills.selectedSkillID = u"outside"_s;
    skills.skillStatus = u"已加载 1 个 Skill"_s;

    WebDAVTopic &webDAV = app.webDAV();
    webDAV.webDAVBaseURL = u"https://dav.example.com/remote.php/dav?x=1"_s;
    webDAV.webDAVUsername = u"  "_s + kWebDAVUser + u" "_s;
    webDAV.webDAVStatus = u"WebDAV 配置已保存 · "_s + kWebDAVUser;
    memoryKeychain(fixture).setItem(KeychainItems::webDAVService(), KeychainItems::webDAVAccount(), kWebDAVPassword);

    app.shell().statusText = u"就绪"_s;
    app.history().promptHistory = QList<PromptHistoryEntry>{run(2, true), run(1, false)};
    app.chat().agentLog = QStringList{u"总管：读取 " + root + u"/01_正文卷", u"总管：完成"_s};
}

// The golden with the machine's own facts put in.
QString expectedGolden(const QString &relative)
{
    QString text = goldenText(relative);
    text.replace(u"@VERSION@"_s, appShortVersionString());
    text.replace(u"@BUILD@"_s, appBuildString());
    text.replace(u"@SYSTEM@"_s, QSysInfo::prettyProductName());
    text.replace(u"@ARCH@"_s, QSysInfo::currentCpuArchitecture() + u" / "_s + QSysInfo::kernelType());
    text.replace(u"@CPUS@"_s, QString::number(::sysconf(_SC_NPROCESSORS_CONF)));
    text.replace(u"@ACTIVE@"_s, QString::number(::sysconf(_SC_NPROCESSORS_ONLN)));
    const qint64 memory = qint64(::sysconf(_SC_PHYS_PAGES)) * qint64(::sysconf(_SC_PAGESIZE));
    text.replace(u"@MEMORY@"_s, formattedByteCount(memory));
    text.replace(u"@MEMORYBYTES@"_s, QString::number(memory));
    return text;
}

QString entryText(const QString &archive, const QString &name)
{
    const auto bytes = readZipEntry(archive, kTop + u'/' + name);
    return bytes ? QString::fromUtf8(*bytes) : QString();
}

QStringList scratchFolders()
{
    return QDir::temp().entryList({u"NorvelleBetaDiagnostics-*"_s}, QDir::Dirs | QDir::Hidden);
}

} // namespace

class TestBetaDiagnostics : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void exportWritesTheFourFilesWithoutSecretsOrVaultText()
    {
        Clock::Override clock(QDateTime(QDate(2026, 3, 1), QTime(9, 42, 31)));
        VaultFixture fixture;
        fillFixtureState(fixture);
        QTemporaryDir out;
        const QString destination = out.filePath(u"诊断.zip"_s);
        writeTestFile(destination, "an earlier package");
        const QStringList scratchBefore = scratchFolders();
        fixture.prompt().answerSave(destination);
        BackupTopic &backup = fixture.model().backup();

        backup.exportBetaDiagnosticsPackage();
        QCOMPARE(fixture.prompt().savePanels().size(), 1);
        QCOMPARE(fixture.prompt().savePanels().first().title, u"导出 Norvelle 内测诊断包"_s);
        QCOMPARE(fixture.prompt().savePanels().first().startFolder, QDir::homePath());
        QCOMPARE(fixture.prompt().savePanels().first().proposedName,
                 u"Norvelle-v"_s + appShortVersionString() + u"-内测诊断包-20260301_094231.zip"_s);
        QCOMPARE(backup.betaDiagnosticsStatus(), u"正在后台导出内测诊断包..."_s);
        QCOMPARE(backup.migrationStatus(), u"内测诊断包后台导出中"_s);
        QCOMPARE(fixture.model().shell().statusText(), u"内测诊断包已进入后台任务"_s);

        QTRY_COMPARE(backup.betaDiagnosticsStatus(), u"已导出：诊断.zip"_s);
        QCOMPARE(backup.migrationStatus(), u"内测诊断包已导出"_s);
        QCOMPARE(fixture.model().shell().statusText(), u"内测诊断包已导出"_s);
        QCOMPARE(fixture.prompt().revealed(), QStringList{destination});
        QCOMPARE(scratchFolders(), scratchBefore);

        const auto listed = listZipArchive(destination);
        QVERIFY(listed);
        QStringList names;
        for (const ZipEntryInfo &info : *listed)
            names.append(info.path + (info.isFolder ? u"/"_s : QString()));
        names.sort();
        QCOMPARE(names, (QStringList{kTop + u'/', kTop + u"/diagnostic-summary.json"_s, kTop + u"/诊断包隐私说明.md"_s,
                                     kTop + u"/诊断摘要.md"_s, kTop + u"/问题反馈模板.md"_s}));

        const QString markdown = entryText(destination, u"诊断摘要.md"_s);
        const QString json = entryText(destination, u"diagnostic-summary.json"_s);
        const QString form = entryText(destination, u"问题反馈模板.md"_s);
        const QString note = entryText(destination, u"诊断包隐私说明.md"_s);
        const QString expectedMarkdown = expectedGolden(u"beta_diagnostics/summary.md"_s);
        if (markdown != expectedMarkdown)
            keepGoldenActual(u"beta_diagnostics/summary.md"_s, markdown);
        QCOMPARE(markdown, expectedMarkdown);
        const QString expectedJSON = expectedGolden(u"beta_diagnostics/summary.json"_s);
        if (json != expectedJSON)
            keepGoldenActual(u"beta_diagnostics/summary.json"_s, json);
        QCOMPARE(json, expectedJSON);
        QCOMPARE_GOLDEN(form, u"beta_diagnostics/feedback-form.md"_s);
        QCOMPARE_GOLDEN(note, u"beta_diagnostics/privacy-note.md"_s);
        for (const QString &text : {markdown, json, form, note})
            QVERIFY(!text.endsWith(u'\n'));

        const QJsonObject object = QJsonDocument::fromJson(json.toUtf8()).object();
        QCOMPARE(object.keys(), (QStringList{u"ai"_s, u"app"_s, u"generatedAt"_s, u"project"_s, u"recentAIHistory"_s,
                                             u"runtime"_s, u"system"_s, u"webDAV"_s}));

        const QStringList forbidden{kChapterSentence, kResearchSentence, kAPIKey, kAPIKey.left(12),
                                    kWebDAVPassword, kWebDAVUser, u"hunter2"_s, u"bob"_s, u"token=abc"_s,
                                    fixture.root(), u"PROMPT-"_s, u"OUTPUT-"_s, u"01_正文卷/第1章.md"_s};
        for (const QString &text : {markdown, json, form, note})
            for (const QString &secret : forbidden)
                QVERIFY2(!text.contains(secret), qPrintable(secret));
    }

    void sanitizedText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        const QString long500 = QString(500, u'字');
        QTest::newRow("500 characters") << long500 << QString(300, u'字') + u"..."_s;
        QTest::newRow("exactly 300") << QString(300, u'字') << QString(300, u'字');
        QTest::newRow("empty") << QString() << u"无"_s;
        QTest::newRow("only spaces") << u"  \t "_s << u"无"_s;
        QTest::newRow("vault path and line feeds")
            << u"  打开 @ROOT@/01_正文卷/第1章.md\n失败 "_s << u"打开 当前 vault/01_正文卷/第1章.md / 失败"_s;
        QTest::newRow("key-shaped string") << u"AI 请求失败：key sk-"_s + QString(40, u'a') + u" 无效"_s
                                           << u"AI 请求失败：key "_s + Redactor::placeholder() + u" 无效"_s;
        // Hidden before the cut: cutting first would leave " sk-" in the line.
        QTest::newRow("key at the cut")
            << QString(296, u'字') + u" sk-"_s + QString(40, u'b')
            << QString(QString(296, u'字') + u" "_s + Redactor::placeholder()).left(300) + u"..."_s;
        QTest::newRow("user name") << u"WebDAV 配置已保存 · reader01"_s << u"WebDAV 配置已保存 · 已填写的账号"_s;
        QTest::newRow("user name inside the vault path") << u"@ROOT@/reader01.md"_s << u"当前 vault/已填写的账号.md"_s;
    }

    void sanitizedText()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        VaultFixture fixture;
        fixture.model().webDAV().webDAVUsername = u"reader01"_s;
        text.replace(u"@ROOT@"_s, fixture.root());
        const QString sanitized = fixture.model().backup().diagnosticsSanitizedText(text, 300);
        QCOMPARE(sanitized, expected);
    }

    void supervisorLogEntries_data()
    {
        QTest::addColumn<QStringList>("log");
        QTest::addColumn<QStringList>("expected");
        QStringList thirty;
        QStringList lastTwenty;
        for (int i = 1; i <= 30; ++i) {
            thirty.append(u"第 %1 步"_s.arg(i));
            if (i > 10)
                lastTwenty.append(u"- 第 %1 步"_s.arg(i));
        }
        QTest::newRow("30 entries: the last 20 in log order") << thirty << lastTwenty;
        QTest::newRow("empty log") << QStringList{} << QStringList{u"- 暂无 AI 总管日志。"_s};
        QTest::newRow("221 characters") << QStringList{QString(221, u'志')}
                                        << QStringList{u"- "_s + QString(220, u'志') + u"..."_s};
        QTest::newRow("a key and the user name")
            << QStringList{u"连接失败 sk-"_s + QString(40, u'c') + u" · reader01"_s}
            << QStringList{u"- 连接失败 "_s + Redactor::placeholder() + u" · 已填写的账号"_s};
    }

    void supervisorLogEntries()
    {
        QFETCH(QStringList, log);
        QFETCH(QStringList, expected);
        VaultFixture fixture;
        fixture.model().webDAV().webDAVUsername = u"reader01"_s;
        fixture.model().chat().agentLog = log;
        QCOMPARE(fixture.model().backup().betaDiagnosticsSupervisorLog().split(u'\n'), expected);
    }

    void recentRunsNewestFirst()
    {
        VaultFixture fixture;
        BackupTopic &backup = fixture.model().backup();
        QCOMPARE(backup.betaDiagnosticsRecentAIRuns(), u"- 暂无 AI 运行摘要。"_s);
        const auto emptyJSON = backup.betaDiagnosticsSummaryJSON();
        QVERIFY(emptyJSON);
        QCOMPARE(QJsonDocument::fromJson(*emptyJSON)[u"recentAIHistory"_s].toArray(), QJsonArray{});

        QList<PromptHistoryEntry> history;
        for (int i = 25; i >= 1; --i)
            history.append(run(i, i % 2 == 0));
        fixture.model().history().promptHistory = history;

        const QStringList lines = backup.betaDiagnosticsRecentAIRuns().split(u'\n');
        QCOMPARE(lines.size(), 20);
        QCOMPARE(lines.first(), u"- 2026-03-01 09:25 · 续写 · deepseek-chat · 完成 · 1025ms"_s);
        QCOMPARE(lines.at(1), u"- 2026-03-01 09:24 · 续写 · deepseek-chat · 完成 · 1024ms · 约1800token · 中成本"_s);
        QCOMPARE(lines.last(), u"- 2026-03-01 09:06 · 续写 · deepseek-chat · 完成 · 1006ms · 约1800token · 中成本"_s);

        const auto json = backup.betaDiagnosticsSummaryJSON();
        QVERIFY(json);
        const QJsonArray records = QJsonDocument::fromJson(*json)[u"recentAIHistory"_s].toArray();
        QCOMPARE(records.size(), 20);
        QCOMPARE(records.first().toObject(),
                 (QJsonObject{{u"date"_s, u"2026-03-01 09:25"_s}, {u"action"_s, u"续写"_s},
                              {u"model"_s, u"deepseek-chat"_s}, {u"status"_s, u"完成"_s},
                              {u"durationMS"_s, 1025}, {u"estimatedTokens"_s, 0}, {u"costTier"_s, QString()}}));
        QCOMPARE(records.at(1)[u"estimatedTokens"_s].toInteger(), 1800);
        QCOMPARE(records.at(1)[u"costTier"_s].toString(), u"中"_s);
        QCOMPARE(records.last()[u"date"_s].toString(), u"2026-03-01 09:06"_s);
    }

    void redactedURL_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("user, password, query, fragment")
            << u" https://bob:hunter2@api.example.com:8443/v1/chat?key=abc&x=1#part "_s
            << u"https://api.example.com:8443/v1/chat"_s;
        QTest::newRow("plain") << u"https://dav.example.com/remote.php/dav/"_s
                               << u"https://dav.example.com/remote.php/dav/"_s;
        QTest::newRow("empty") << u"  \n"_s << u"未配置"_s;
        QTest::newRow("unparsable") << u"http://[::1"_s << u"已填写但无法解析"_s;
    }

    void redactedURL()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(redactedURLForDiagnostics(text), expected);
    }

    void passwordLineAsksTheKeyring_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("configured");
        QTest::newRow("stored") << u"stored"_s << true;
        QTest::newRow("missing") << u"missing"_s << false;
        QTest::newRow("typed but unsaved") << u"typed"_s << false;
        QTest::newRow("locked") << u"locked"_s << false;
        QTest::newRow("keyring fails") << u"failing"_s << false;
    }

    void passwordLineAsksTheKeyring()
    {
        QFETCH(QString, state);
        QFETCH(bool, configured);
        VaultFixture fixture;
        MemoryKeychain &keychain = memoryKeychain(fixture);
        const QString service = KeychainItems::webDAVService();
        const QString account = KeychainItems::webDAVAccount();
        if (state != u"missing" && state != u"typed")
            keychain.setItem(service, account, kWebDAVPassword);
        if (state == u"typed")
            fixture.model().webDAV().webDAVPassword = kWebDAVPassword;
        if (state == u"locked")
            keychain.lockItem(service, account);
        if (state == u"failing")
            keychain.failWithStatus(KeychainStatus::timedOut, u"no answer"_s);

        BackupTopic &backup = fixture.model().backup();
        const QString markdown = backup.betaDiagnosticsSummaryMarkdown();
        const QString line = u"- WebDAV 密码："_s + (configured ? u"已配置在钥匙串"_s : u"未配置"_s);
        QVERIFY2(markdown.split(u'\n').contains(line), qPrintable(markdown));
        const auto json = backup.betaDiagnosticsSummaryJSON();
        QVERIFY(json);
        QCOMPARE(QJsonDocument::fromJson(*json)[u"webDAV"_s][u"passwordConfigured"_s].toBool(), configured);
        QVERIFY(!markdown.contains(kWebDAVPassword));
        QVERIFY(!json->contains(kWebDAVPassword.toUtf8()));
    }

    void skillLocationAndProfileFallback_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("label");
        QTest::newRow("none selected") << QString() << u"未选择"_s;
        QTest::newRow("vault skills folder") << u"@ROOT@/skills/book-pack/SKILL.md"_s << u"当前 vault 本书规则包"_s;
        QTest::newRow("elsewhere") << u"/opt/rules/x/SKILL.md"_s
                                   << u"未知本机规则包；需写入当前 vault 才能随项目迁移"_s;
    }

    void skillLocationAndProfileFallback()
    {
        QFETCH(QString, url);
        QFETCH(QString, label);
        VaultFixture fixture;
        AppModel &app = fixture.model();
        if (!url.isEmpty()) {
            SkillProfile pack;
            pack.id = u"sel"_s;
            pack.name = u"book-pack"_s;
            pack.url = url.replace(u"@ROOT@"_s, fixture.root());
            app.skills().skills = QList<SkillProfile>{pack};
            app.skills().selectedSkillID = u"sel"_s;
        }
        app.aiProvider().aiProfiles = QList<AIProviderProfile>{{u"other"_s, u"别的"_s, {}, u"m1"_s, {}}};
        app.aiProvider().selectedAIProfileID = u"gone"_s;
        app.aiProvider().modelName = u"fallback-model"_s;
        QCOMPARE(app.backup().selectedSkillLocationLabel(), label);
        const QStringList lines = app.backup().betaDiagnosticsSummaryMarkdown().split(u'\n');
        QVERIFY(lines.contains(u"- 规则包来源："_s + label));
        QVERIFY(lines.contains(u"- 当前 API 配置：未选择"_s));
        QVERIFY(lines.contains(u"- 当前模型：fallback-model"_s));
        const auto json = app.backup().betaDiagnosticsSummaryJSON();
        QVERIFY(json);
        const QJsonObject ai = QJsonDocument::fromJson(*json)[u"ai"_s].toObject();
        QCOMPARE(ai[u"profileName"_s].toString(), QString());
        QCOMPARE(ai[u"model"_s].toString(), u"fallback-model"_s);
        QCOMPARE(ai[u"selectedSkillLocation"_s].toString(), label);
    }

    void cancelledPanelChangesNothing()
    {
        VaultFixture fixture;
        fixture.prompt().answerSave(std::nullopt);
        BackupTopic &backup = fixture.model().backup();
        const QString status = fixture.model().shell().statusText();
        const QString migration = backup.migrationStatus();
        const QString prompt = fixture.model().shell().promptText();
        backup.exportBetaDiagnosticsPackage();
        QCOMPARE(backup.betaDiagnosticsStatus(), u"未导出内测诊断包"_s);
        QCOMPARE(backup.migrationStatus(), migration);
        QCOMPARE(fixture.model().shell().statusText(), status);
        QCOMPARE(fixture.model().shell().promptText(), prompt);
        QVERIFY(fixture.prompt().revealed().isEmpty());
    }

    void unserialisableSummaryStartsNoWork()
    {
        VaultFixture fixture;
        QTemporaryDir out;
        const QString destination = out.filePath(u"诊断.zip"_s);
        writeTestFile(destination, "earlier");
        fixture.prompt().answerSave(destination);
        BackupTopic &backup = fixture.model().backup();
        backup.setBetaDiagnosticsJSONAdjuster([](QJsonObject &object) { object[u"bad"_s] = qQNaN(); });
        QVERIFY(!backup.betaDiagnosticsSummaryJSON());

        const QStringList scratchBefore = scratchFolders();
        backup.exportBetaDiagnosticsPackage();
        QVERIFY(backup.betaDiagnosticsStatus().startsWith(u"诊断包导出失败："_s));
        const QString reason = backup.betaDiagnosticsStatus().mid(8);
        QVERIFY(!reason.isEmpty());
        QCOMPARE(backup.migrationStatus(), u"诊断包导出失败"_s);
        QCOMPARE(fixture.model().shell().statusText(), u"诊断包导出失败"_s);
        QCOMPARE(fixture.model().shell().promptText(), reason);
        QCOMPARE(scratchFolders(), scratchBefore);
        QCOMPARE(readTestFile(destination), QByteArray("earlier"));
    }

    void failedWriteKeepsTheEarlierFile_data()
    {
        QTest::addColumn<QString>("failure");
        ScratchFileSystem::addFailureRows();
    }

    void failedWriteKeepsTheEarlierFile()
    {
        QFETCH(QString, failure);
        ScratchFileSystem disk;
        if (!disk.isMounted())
            QSKIP("needs a scratch file system (root)");
        const QString destination = disk.path() + u"/诊断.zip"_s;
        writeTestFile(destination, "an earlier package");
        QVERIFY(disk.applyFailure(failure));
        VaultFixture fixture;
        fillFixtureState(fixture);
        fixture.prompt().answerSave(destination);
        BackupTopic &backup = fixture.model().backup();
        const QStringList scratchBefore = scratchFolders();

        backup.exportBetaDiagnosticsPackage();
        QTRY_VERIFY(backup.betaDiagnosticsStatus().startsWith(u"诊断包导出失败："_s));
        const QString reason = backup.betaDiagnosticsStatus().mid(8);
        QVERIFY(!reason.isEmpty());
        QCOMPARE(backup.migrationStatus(), u"诊断包导出失败"_s);
        QCOMPARE(fixture.model().shell().statusText(), u"诊断包导出失败"_s);
        QCOMPARE(fixture.model().shell().promptText(), reason);
        QCOMPARE(readTestFile(destination), QByteArray("an earlier package"));
        QVERIFY(fixture.prompt().revealed().isEmpty());
        QCOMPARE(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).filter(u".zip"_s),
                 QStringList{u"诊断.zip"_s});
        QCOMPARE(scratchFolders(), scratchBefore);
    }
};

QTEST_GUILESS_MAIN(TestBetaDiagnostics)
#include "tst_beta_diagnostics.moc"
