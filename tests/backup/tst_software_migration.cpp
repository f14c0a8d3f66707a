#include <functional>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "ai/provider/AIConfigurationKeys.h"
#include "ai/provider/AIProviderTopic.h"
#include "app/AppPaths.h"
#include "app/Clock.h"
#include "app/JsonWriter.h"
#include "app/Redactor.h"
#include "app/ShellTopic.h"
#include "backup/BackupTopic.h"
#include "backup/SoftwareMigration.h"
#include "backup/SoftwarePreferencesPayload.h"
#include "backup/UpdateContinuity.h"
#include "platform/Keychain.h"
#include "platform/ZipArchive.h"
#include "skills/SkillGrowthTopic.h"
#include "support/AppDataHome.h"
#include "support/FileTree.h"
#include "support/GoldenText.h"
#include "support/ScratchFileSystem.h"
#include "support/TestApp.h"
#include "vault/PreferencesTopic.h"
#include "vault/WebDAVTopic.h"

using namespace Qt::StringLiterals;

// The software migration package between two machines: each machine is a
// TestApp (its own preferences and keyring) with its own application folder.
namespace {

const QString kTypedKey = u"sk-proj-TypedKeyThatMustNeverTravel0123456789"_s;
const QString kDAVPassword = u"dav-password-never-travels"_s;

QString support(const QString &relative = QString())
{
    return relative.isEmpty() ? appSupportDirectory() : appSupportDirectory() + u'/' + relative;
}

QStringList run(const QString &program, const QStringList &arguments, const QString &folder = QString())
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {u"<failed>"_s + QString::fromUtf8(process.readAllStandardError())};
    return QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

QStringList namesStartingWith(const QString &folder, const QString &prefix)
{
    return QDir(folder).entryList({prefix + u'*'}, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

template <typename T>
QByteArray formatted(const T &value)
{
    const Result<QJsonValue> encoded = json::toJsonValue(value);
    return encoded ? json::format(*encoded) : QByteArray();
}

AIProviderProfile profile(const QString &id, const QString &name, const QString &url)
{
    return AIProviderProfile{id, name, url, u"deepseek-chat"_s, u"8000"_s};
}

// The old machine: rule packs (one of them a link out), templates, a general
// queue entry, changed preferences, two profiles, WebDAV and typed secrets.
void fillSourceMachine(TestApp &app, const QString &outside)
{
    writeTestFile(support(u"skills/my-pack/SKILL.md"_s), "---\nname: 我的规则\n---\n正文\n");
    writeTestFile(outside + u"/secret.md"_s, "from elsewhere");
    QVERIFY(QFile::link(outside + u"/secret.md"_s, support(u"skills/my-pack/linked.md"_s)));
    QVERIFY(QFile::link(outside, support(u"skills/linked-pack"_s)));
    writeTestFile(support(u"NovelTemplates/悬疑/t1.json"_s), "{\"id\":\"t1\"}\n");

    PreferencesTopic &preferences = app->preferences();
    preferences.appearanceMode = NORVELLEAppearanceMode::dark;
    preferences.accentTheme = NORVELLEAccentTheme::teal;
    preferences.richFontSize = 17;
    app->backup().backupRetentionCount = 30;
    AIProviderTopic &ai = app->aiProvider();
    ai.aiProfiles = QList<AIProviderProfile>{profile(u"p1"_s, u"主力"_s, u"https://user:pass@api.example.com/v1"_s),
                                             profile(u"p2"_s, QString(), u"https://api.deepseek.com"_s)};
    ai.selectedAIProfileID = u"p2"_s;
    ai.selectedAIProviderPreset = AIProviderPreset::deepSeek;
    ai.webSearchProvider = WebSearchProvider::brave;
    ai.apiKey = kTypedKey;
    ai.braveSearchAPIKey = u"brave-key-never-travels"_s;
    WebDAVTopic &webDAV = app->webDAV();
    webDAV.webDAVBaseURL = u"  https://dav.example.com/remote.php/dav \n"_s;
    webDAV.webDAVUsername = u" writer "_s;
    webDAV.webDAVRemoteFolder = u"/"_s;
    webDAV.webDAVPassword = kDAVPassword;
    app->skillGrowth().enqueueSkillGrowthItem(SkillGrowthDestination::commonSkill, u"通用规则"_s, u"手动"_s,
                                              u"少用套话。"_s, QString(), SkillGrowthStatus::pendingAI, {});
}

bool exportTo(TestApp &app, const QString &destination)
{
    app.prompt().answerSave(destination);
    app->backup().exportSoftwareMigrationPackage();
    if (!QTest::qWaitFor([&] { return !app->backup().softwareMigrationStatus().startsWith(u"正在后台"_s); }, 20000))
        return false;
    return app->backup().softwareMigrationStatus() == u"已导出："_s + QFileInfo(destination).fileName();
}

// Waits for the import's outcome line.
bool importFrom(TestApp &app, const QString &archive)
{
    app.prompt().answerOpen(QStringList{archive});
    app->backup().importSoftwareMigrationPackage();
    return QTest::qWaitFor([&] { return !app->backup().isImportingSoftwareMigration(); }, 20000);
}

// A package folder written by hand from the records (what an export writes).
struct HandPackage {
    NORVELLESoftwareMigrationManifest manifest = NORVELLESoftwareMigrationManifest::current();
    NORVELLESoftwarePreferencesPayload preferences;
    NORVELLEAIConfigMetadataPayload aiConfig;
};

void writeHandPackage(const QString &root, const HandPackage &package)
{
    writeTestFile(root + u"/manifest.json"_s, formatted(package.manifest));
    writeTestFile(root + u"/preferences.json"_s, formatted(package.preferences));
    writeTestFile(root + u"/ai_config.json"_s, formatted(package.aiConfig));
}

HandPackage typicalPackage()
{
    HandPackage package;
    package.aiConfig.aiProfiles = {profile(u"a"_s, u"甲"_s, u"https://api.deepseek.com/v1"_s),
                                   profile(u"b"_s, u"乙"_s, u"https://api.moonshot.cn/v1"_s)};
    package.aiConfig.selectedAIProfileID = u"b"_s;
    package.aiConfig.webDAVRemoteFolder = u"书稿"_s;
    return package;
}

QStringList listedKeyProfiles(TestApp &app)
{
    return app.preferences().value(AIConfigurationKeys::profilesWithAPIKey).toStringList();
}

// The preferences as a map, for a before/after comparison.
QVariantMap preferenceValues(TestApp &app)
{
    QVariantMap values;
    for (const QString &key : app.preferences().keys())
        values.insert(key, app.preferences().value(key));
    return values;
}

} // namespace

using PackageEdit = std::function<void(HandPackage &)>;
using MachineCheck = std::function<void(TestApp &)>;
Q_DECLARE_METATYPE(PackageEdit)
Q_DECLARE_METATYPE(MachineCheck)
using JsonEdit = std::function<void(const QString &root)>;
Q_DECLARE_METATYPE(JsonEdit)

class TestSoftwareMigration : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_homeA;
    QTemporaryDir m_homeB;

private Q_SLOTS:
    void init()
    {
        QVERIFY(useFreshApplicationFolder(m_homeA));
        QVERIFY(!QFileInfo::exists(QDir::currentPath() + u"/.norvelle"_s));
    }

    void cleanup() { QVERIFY(!QFileInfo::exists(QDir::currentPath() + u"/.norvelle"_s)); }

    void aPackageCarriesTheMachineLayerToAnotherMachine()
    {
        Clock::Override clock(QDateTime(QDate(2026, 5, 4), QTime(21, 7, 9)));
        QTemporaryDir out;
        TestApp source;
        fillSourceMachine(source, out.filePath(u"outside"_s));
        const QString zip = out.filePath(u"迁移.zip"_s);
        writeTestFile(zip, "an earlier package");
        QVERIFY(exportTo(source, zip));
        QCOMPARE(source.prompt().savePanels().first().title, u"导出 Norvelle 软件迁移包"_s);
        QCOMPARE(source.prompt().savePanels().first().proposedName,
                 u"Norvelle-v"_s + appShortVersionString() + u"-软件迁移包-20260504_210709.zip"_s);
        QCOMPARE(source->backup().migrationStatus(), u"软件迁移包已导出"_s);
        QCOMPARE(source->shell().statusText(), u"软件迁移包已导出"_s);
        QCOMPARE(source.prompt().revealed(), QStringList{zip});

        // What is in the package, as another tool lists it.
        const QString top = u"Norvelle-软件迁移-20260504_210709/"_s;
        QStringList entries = run(u"unzip"_s, {u"-Z1"_s, zip});
        entries.sort();
        const QStringList expected{top,
                                   top + u"ai_config.json"_s,
                                   top + u"manifest.json"_s,
                                   top + u"novel_templates/"_s,
                                   top + u"novel_templates/悬疑/"_s,
                                   top + u"novel_templates/悬疑/t1.json"_s,
                                   top + u"preferences.json"_s,
                                   top + u"skill_growth_queue.json"_s,
                                   top + u"skills/"_s};
        for (const QString &name : expected)
            QVERIFY2(entries.contains(name), qPrintable(name));
        QVERIFY(entries.contains(top + u"skills/my-pack/SKILL.md"_s));
        QVERIFY(entries.contains(top + u"说明.md"_s));
        for (const QString &name : entries) {
            QVERIFY2(!name.contains(u"linked"_s), qPrintable(name)); // links never travel
            const ZipResult<QByteArray> bytes = readZipEntry(zip, name.chopped(name.endsWith(u'/') ? 1 : 0));
            if (name.endsWith(u'/'))
                continue;
            QVERIFY(bytes);
            for (const QString &secret : {kTypedKey, kDAVPassword, u"brave-key-never-travels"_s, u"user:pass"_s})
                QVERIFY2(!bytes->contains(secret.toUtf8()), qPrintable(name));
        }
        // The built-in packs are always there.
        QVERIFY(entries.filter(top + u"skills/"_s).size() > 4);

        const auto entryText = [&](const QString &name) {
            const ZipResult<QByteArray> bytes = readZipEntry(zip, top + name);
            return bytes ? QString::fromUtf8(*bytes).replace(appShortVersionString(), u"<version>"_s) : QString();
        };
        QCOMPARE_GOLDEN(entryText(u"manifest.json"_s), u"software_migration/manifest.json"_s);
        QCOMPARE_GOLDEN(entryText(u"preferences.json"_s), u"software_migration/preferences.json"_s);
        QCOMPARE_GOLDEN(entryText(u"ai_config.json"_s), u"software_migration/ai_config.json"_s);
        QCOMPARE_GOLDEN(entryText(u"说明.md"_s), u"software_migration/readme.md"_s);
        QCOMPARE(entryText(u"说明.md"_s).split(u'\n').size(), 28);

        const NORVELLESoftwarePreferencesPayload sourcePreferences = source->backup().softwarePreferencesPayload();
        const QMap<QString, QByteArray> sourceSkills = fileTreeOf(support(u"skills"_s));
        const QMap<QString, QByteArray> sourceTemplates = fileTreeOf(support(u"NovelTemplates"_s));
        const QByteArray sourceQueue = readTestFile(support(u"skill_growth_queue.json"_s));
        QVERIFY(!sourceQueue.isEmpty());

        // The new machine, no vault open, with packs, templates, a queue and secrets of its own.
        QVERIFY(useFreshApplicationFolder(m_homeB));
        TestApp target;
        writeTestFile(support(u"skills/old-pack/SKILL.md"_s), "old");
        writeTestFile(support(u"NovelTemplates/old.json"_s), "{}");
        writeTestFile(support(u"skill_growth_queue.json"_s), "{\"schemaVersion\":3,\"items\":[]}");
        target->aiProvider().apiKey = u"sk-on-this-machine-0123456789abcdef"_s;
        target->aiProvider().braveSearchAPIKey = u"brave-here"_s;
        target->webDAV().webDAVPassword = u"here"_s;
        target->aiProvider().setProfileHasSavedAPIKey(true, u"p1"_s);
        target.memoryKeychain().setItem(KeychainItems::webDAVService(), KeychainItems::webDAVAccount(), u"kept"_s);

        QVERIFY(importFrom(target, zip));
        QCOMPARE(target.prompt().openPanels().first().title, u"导入 Norvelle 软件迁移包"_s);
        QCOMPARE(target->backup().softwareMigrationStatus(), u"已导入软件迁移包；API Key 和密码需在本机重新填写"_s);
        QCOMPARE(target->backup().migrationStatus(), u"软件迁移包已导入"_s);
        QCOMPARE(target->shell().statusText(), u"软件迁移包已导入"_s);

        QVERIFY(target->backup().softwarePreferencesPayload() == sourcePreferences);
        AIProviderTopic &ai = target->aiProvider();
        QCOMPARE(ai.aiProfiles().size(), 2);
        QCOMPARE(ai.aiProfiles().at(0).baseURL, u"https://api.example.com/v1"_s);
        QCOMPARE(ai.aiProfiles().at(1).name, u"未命名 API 配置"_s);
        QCOMPARE(ai.selectedAIProfileID(), u"p2"_s);
        QCOMPARE(ai.modelName(), u"deepseek-chat"_s);
        QCOMPARE(ai.selectedAIProviderPreset(), AIProviderPreset::deepSeek);
        QCOMPARE(ai.webSearchProvider(), WebSearchProvider::brave);
        QCOMPARE(target->webDAV().webDAVBaseURL(), u"https://dav.example.com/remote.php/dav"_s);
        QCOMPARE(target->webDAV().webDAVUsername(), u"writer"_s);
        QCOMPARE(target->webDAV().webDAVRemoteFolder(), u"Norvelle"_s);
        QCOMPARE(ai.apiKey(), QString());
        QCOMPARE(ai.braveSearchAPIKey(), QString());
        QCOMPARE(listedKeyProfiles(target), QStringList());
        // The keyring is neither read for the package nor emptied by the import.
        QCOMPARE(target.memoryKeychain().item(KeychainItems::webDAVService(), KeychainItems::webDAVAccount()),
                 std::optional<QString>(u"kept"_s));

        QMap<QString, QByteArray> expectedSkills = sourceSkills;
        for (auto it = expectedSkills.begin(); it != expectedSkills.end();)
            it = it.key().contains(u"linked"_s) ? expectedSkills.erase(it) : std::next(it);
        QCOMPARE(fileTreeOf(support(u"skills"_s)), expectedSkills);
        QCOMPARE(fileTreeOf(support(u"NovelTemplates"_s)), sourceTemplates);
        QCOMPARE(readTestFile(support(u"skill_growth_queue.json"_s)), sourceQueue);
        QCOMPARE(namesStartingWith(support(), u"skills_backup_"_s), QStringList{u"skills_backup_20260504_210709"_s});
        QCOMPARE(readTestFile(support(u"skills_backup_20260504_210709/old-pack/SKILL.md"_s)), QByteArray("old"));
        QCOMPARE(namesStartingWith(support(), u"NovelTemplates_backup_"_s),
                 QStringList{u"NovelTemplates_backup_20260504_210709"_s});
        // Without a vault the old queue is kept as a copy beside it.
        const QStringList kept = namesStartingWith(support(), u"skill_growth_queue_"_s);
        QCOMPARE(kept.size(), 1);
        QVERIFY(kept.first().endsWith(u".json.bak"_s));
        QVERIFY(kept.first().contains(u"导入软件迁移包前"_s));
        QCOMPARE(readTestFile(support(kept.first())), QByteArray("{\"schemaVersion\":3,\"items\":[]}"));
        QVERIFY(target->skillGrowth().skillGrowthQueue().items.size() == 1);

        // A second import within the same second finds its backup name taken:
        // it fails and the packs it was about to replace stay.
        const QMap<QString, QByteArray> before = fileTreeOf(support());
        QVERIFY(importFrom(target, zip));
        QVERIFY(target->backup().softwareMigrationStatus().startsWith(u"软件迁移包导入失败：备份文件夹"_s));
        QCOMPARE(fileTreeOf(support()), before);
    }

    void whatIsMissingIsLeftOutOfThePackage()
    {
        QTemporaryDir out;
        TestApp source;
        const QString zip = out.filePath(u"p.zip"_s);
        QVERIFY(exportTo(source, zip));
        QStringList entries = run(u"unzip"_s, {u"-Z1"_s, zip});
        QVERIFY(entries.filter(u"/skills/"_s).size() > 1); // the built-in packs
        QVERIFY(entries.filter(u"novel_templates"_s).isEmpty());
        QVERIFY(entries.filter(u"skill_growth_queue.json"_s).isEmpty());
        // Nor does the manifest or the readme name them.
        for (const QString &name : {u"manifest.json"_s, u"说明.md"_s}) {
            const QString entry = entries.filter(u'/' + name).value(0);
            QVERIFY2(!entry.isEmpty(), qPrintable(name));
            const ZipResult<QByteArray> bytes = readZipEntry(zip, entry);
            QVERIFY(bytes);
            QVERIFY2(!bytes->contains("novel_templates"), qPrintable(name));
            QVERIFY2(!bytes->contains("skill_growth_queue"), qPrintable(name));
            QVERIFY2(bytes->contains("preferences.json"), qPrintable(name));
        }
    }

    void anExportThatFailsKeepsTheEarlierFile()
    {
        ScratchFileSystem disk(1024 * 1024);
        if (!disk.isMounted())
            QSKIP("no scratch file system can be mounted here");
        TestApp source;
        writeTestFile(support(u"skills/big/SKILL.md"_s), QByteArray(2 * 1024 * 1024, 'x'));
        const QString zip = disk.path() + u"/迁移.zip"_s;
        writeTestFile(zip, "an earlier package");
        QVERIFY(disk.fill());
        source.prompt().answerSave(zip);
        source->backup().exportSoftwareMigrationPackage();
        QTRY_VERIFY_WITH_TIMEOUT(source->backup().softwareMigrationStatus().startsWith(u"软件迁移包导出失败："_s),
                                 20000);
        QCOMPARE(source->backup().migrationStatus(), u"软件迁移包导出失败"_s);
        QCOMPARE(source->shell().statusText(), u"软件迁移包导出失败"_s);
        QVERIFY(!source->shell().promptText().isEmpty());
        QCOMPARE(readTestFile(zip), QByteArray("an earlier package"));
        QVERIFY(source.prompt().revealed().isEmpty());
    }

    void baseURLsTravelWithoutCredentials_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("written");
        QTest::newRow("plain") << u"https://api.example.com/v1"_s << u"https://api.example.com/v1"_s;
        QTest::newRow("spaces") << u"  https://dav.example.com/dav \n"_s << u"https://dav.example.com/dav"_s;
        QTest::newRow("user and password")
            << u"https://user:pass@api.example.com/v1"_s << u"https://api.example.com/v1"_s;
        QTest::newRow("user and password, not a valid URL")
            << u"https://user:pa ss@api.example.com/v1"_s << u"https://api.example.com/v1"_s;
        QTest::newRow("a key in the query")
            << u"https://api.example.com/v1?key=sk-proj-abcdefghijklmnopqrstuvwxyz012345"_s
            << u"https://api.example.com/v1?key="_s + Redactor::placeholder();
    }

    void baseURLsTravelWithoutCredentials()
    {
        QFETCH(QString, url);
        QFETCH(QString, written);
        QCOMPARE(migrationSafeURL(url), written);
    }

    void applyingTakesValuesAsThisMachineAllows_data()
    {
        QTest::addColumn<PackageEdit>("edit");
        QTest::addColumn<MachineCheck>("check");
        QTest::newRow("glass becomes light")
            << PackageEdit([](HandPackage &p) { p.preferences.appearanceMode = NORVELLEAppearanceMode::glass; })
            << MachineCheck(
                   [](TestApp &app) { QCOMPARE(app->preferences().appearanceMode(), NORVELLEAppearanceMode::light); });
        QTest::newRow("numbers below their ranges") << PackageEdit([](HandPackage &p) {
            p.preferences.backupIntervalMinutes = 5;
            p.preferences.backupRetentionCount = 0;
            p.preferences.backupChangedCharacterThreshold = 10;
            p.preferences.richLineSpacing = 0.5;
            p.preferences.richFirstLineIndent = -2;
        }) << MachineCheck([](TestApp &app) {
            QCOMPARE(app->backup().backupIntervalMinutes(), 15);
            QCOMPARE(app->backup().backupRetentionCount(), 1);
            QCOMPARE(app->backup().backupChangedCharacterThreshold(), 1000);
            QCOMPARE(app->preferences().richLineSpacing(), 1.0);
            QCOMPARE(app->preferences().richFirstLineIndent(), 0.0);
        });
        QTest::newRow("numbers above their ranges") << PackageEdit([](HandPackage &p) {
            p.preferences.backupRetentionCount = 500;
            p.preferences.richLineSpacing = 4;
        }) << MachineCheck([](TestApp &app) {
            QCOMPARE(app->backup().backupRetentionCount(), 100);
            QCOMPARE(app->preferences().richLineSpacing(), 3.0);
        });
        QTest::newRow("slash as remote folder")
            << PackageEdit([](HandPackage &p) { p.aiConfig.webDAVRemoteFolder = u"/"_s; })
            << MachineCheck([](TestApp &app) {
                   QCOMPARE(app->webDAV().webDAVRemoteFolder(), u"Norvelle"_s);
                   QCOMPARE(app.preferences().value(u"tovi.webdav.remoteFolder"_s).toString(), u"Norvelle"_s);
               });
        QTest::newRow("no profiles") << PackageEdit([](HandPackage &p) { p.aiConfig.aiProfiles.clear(); })
                                     << MachineCheck([](TestApp &app) {
                                            QCOMPARE(app->aiProvider().aiProfiles().size(), 1);
                                            QCOMPARE(app->aiProvider().selectedAIProfileID(), u"default-openai"_s);
                                        });
        QTest::newRow("selected id not among them")
            << PackageEdit([](HandPackage &p) { p.aiConfig.selectedAIProfileID = u"gone"_s; })
            << MachineCheck([](TestApp &app) {
                   QCOMPARE(app->aiProvider().selectedAIProfileID(), u"a"_s);
                   QCOMPARE(app.preferences().value(AIConfigurationKeys::selectedProfileID).toString(), u"a"_s);
               });
        QTest::newRow("secrets forgotten") << PackageEdit([](HandPackage &) {}) << MachineCheck([](TestApp &app) {
            QCOMPARE(app->aiProvider().apiKey(), QString());
            QCOMPARE(app->aiProvider().braveSearchAPIKey(), QString());
            QCOMPARE(app->webDAV().webDAVPassword(), QString());
            QCOMPARE(listedKeyProfiles(app), QStringList());
            QCOMPARE(app->aiProvider().selectedAIProfileID(), u"b"_s);
            QCOMPARE(app->webDAV().webDAVRemoteFolder(), u"书稿"_s);
        });
    }

    void applyingTakesValuesAsThisMachineAllows()
    {
        QFETCH(PackageEdit, edit);
        QFETCH(MachineCheck, check);
        TestApp app;
        app->aiProvider().apiKey = kTypedKey;
        app->aiProvider().braveSearchAPIKey = u"brave"_s;
        app->webDAV().webDAVPassword = u"pw"_s;
        app->aiProvider().setProfileHasSavedAPIKey(true, u"a"_s);
        QTemporaryDir folder;
        HandPackage package = typicalPackage();
        edit(package);
        writeHandPackage(folder.path(), package);
        QVERIFY(app->backup().applySoftwareMigrationPackage(folder.path()));
        check(app);
    }

    void thePackageFolderIsFound_data()
    {
        QTest::addColumn<QString>("manifestFolder");
        QTest::addColumn<QString>("packageType");
        QTest::addColumn<bool>("found");
        QTest::newRow("at the top") << QString() << u"norvelle-software-state"_s << true;
        QTest::newRow("one level down") << u"Norvelle-软件迁移-1"_s << u"norvelle-software-state"_s << true;
        QTest::newRow("nested deeper") << u"下载/旧电脑/包"_s << u"norvelle-software-state"_s << true;
        QTest::newRow("inside a hidden folder") << u".cache/包"_s << u"norvelle-software-state"_s << false;
        QTest::newRow("another package type") << u"备份"_s << u"norvelle-project-migration"_s << false;
    }

    void thePackageFolderIsFound()
    {
        QFETCH(QString, manifestFolder);
        QFETCH(QString, packageType);
        QFETCH(bool, found);
        QTemporaryDir unpacked;
        const QString folder = manifestFolder.isEmpty() ? unpacked.path() : unpacked.filePath(manifestFolder);
        NORVELLESoftwareMigrationManifest manifest = NORVELLESoftwareMigrationManifest::current();
        manifest.packageType = packageType;
        writeTestFile(folder + u"/manifest.json"_s, formatted(manifest));
        writeTestFile(unpacked.filePath(u"其他/manifest.json"_s), "{\"not\":\"a manifest\"}");
        const Result<QString> root = locateSoftwareMigrationPackageRoot(unpacked.path());
        QCOMPARE(bool(root), found);
        if (found)
            QCOMPARE(*root, folder);
        else
            QCOMPARE(root.error().message, u"压缩包里没有找到 Norvelle 软件迁移清单。"_s);
    }

    void badPackagesChangeNothing_data()
    {
        QTest::addColumn<JsonEdit>("damage");
        QTest::addColumn<QString>("reason");
        const auto editJson = [](const QString &file, std::function<void(QJsonObject &)> change) {
            return JsonEdit([file, change](const QString &root) {
                QJsonObject object = QJsonDocument::fromJson(readTestFile(root + u'/' + file)).object();
                change(object);
                writeTestFile(root + u'/' + file, QJsonDocument(object).toJson());
            });
        };
        QTest::newRow("manifest without a key")
            << editJson(u"manifest.json"_s, [](QJsonObject &o) { o.remove(u"excludes"_s); })
            << u"压缩包里没有找到 Norvelle 软件迁移清单。"_s; // an undecodable manifest is passed over
        QTest::newRow("preferences with an unknown value")
            << editJson(u"preferences.json"_s, [](QJsonObject &o) { o[u"appearanceMode"_s] = u"夜间"_s; })
            << u"appearanceMode"_s;
        QTest::newRow("ai_config without a key")
            << editJson(u"ai_config.json"_s, [](QJsonObject &o) { o.remove(u"webSearchProvider"_s); })
            << u"webSearchProvider"_s;
        QTest::newRow("undecodable queue") << JsonEdit([](const QString &root) {
            writeTestFile(root + u"/skill_growth_queue.json"_s, "{\"schemaVersion\": 3, \"items\": [1]}");
        }) << u"skill_growth_queue.json"_s;
        QTest::newRow("another package type")
            << editJson(u"manifest.json"_s, [](QJsonObject &o) { o[u"packageType"_s] = u"backup"_s; })
            << u"压缩包里没有找到 Norvelle 软件迁移清单。"_s;
        QTest::newRow("a link inside") << JsonEdit([](const QString &root) {
            QVERIFY(QFile::link(u"/etc/hostname"_s, root + u"/skills/pack/外部.md"_s));
        }) << u"压缩包含不安全条目："_s;
    }

    void badPackagesChangeNothing()
    {
        QFETCH(JsonEdit, damage);
        QFETCH(QString, reason);
        TestApp app;
        writeTestFile(support(u"skills/mine/SKILL.md"_s), "mine");
        writeTestFile(support(u"NovelTemplates/mine.json"_s), "{}");
        writeTestFile(support(u"skill_growth_queue.json"_s), "{\"schemaVersion\":3,\"items\":[]}");
        app->aiProvider().apiKey = kTypedKey;

        QTemporaryDir out;
        const QString root = out.filePath(u"src/Norvelle-软件迁移-x"_s);
        writeHandPackage(root, typicalPackage());
        writeTestFile(root + u"/skills/pack/SKILL.md"_s, "new");
        writeTestFile(root + u"/novel_templates/new.json"_s, "{}");
        writeTestFile(root + u"/skill_growth_queue.json"_s, "{\"schemaVersion\":3,\"items\":[]}");
        damage(root);
        const QString zip = out.filePath(u"bad.zip"_s);
        QCOMPARE(run(u"zip"_s, {u"-q"_s, u"-r"_s, u"-y"_s, zip, u"Norvelle-软件迁移-x"_s}, out.filePath(u"src"_s)),
                 QStringList());

        const QMap<QString, QByteArray> folderBefore = fileTreeOf(support());
        const QVariantMap preferencesBefore = preferenceValues(app);
        QVERIFY(importFrom(app, zip));
        const QString status = app->backup().softwareMigrationStatus();
        QVERIFY2(status.startsWith(u"软件迁移包导入失败："_s) && status.contains(reason), qPrintable(status));
        QCOMPARE(app->backup().migrationStatus(), u"软件迁移包导入失败"_s);
        QCOMPARE(app->shell().promptText(), status.mid(QString(u"软件迁移包导入失败："_s).size()));
        QCOMPARE(fileTreeOf(support()), folderBefore);
        QCOMPARE(preferenceValues(app), preferencesBefore);
        QCOMPARE(app->aiProvider().apiKey(), kTypedKey);
        QVERIFY(QDir::temp().entryList({u"NorvelleSoftwareImport-*"_s}, QDir::Dirs).isEmpty() || QTest::qWaitFor([] {
                    return QDir::temp().entryList({u"NorvelleSoftwareImport-*"_s}, QDir::Dirs).isEmpty();
                }));
    }

    void aFullDiskDuringTheCopyKeepsTheOldPacks()
    {
        ScratchFileSystem disk(1024 * 1024);
        if (!disk.isMounted())
            QSKIP("no scratch file system can be mounted here");
        qputenv("XDG_DATA_HOME", QFile::encodeName(disk.path()));
        writeTestFile(support(u"skills/mine/SKILL.md"_s), "mine");
        const QMap<QString, QByteArray> before = fileTreeOf(support());

        QTemporaryDir package;
        writeTestFile(package.filePath(u"skills/big/SKILL.md"_s), QByteArray(2 * 1024 * 1024, 'x'));
        QVERIFY(disk.fill());
        const Result<QString> replaced = BackupTopic::replaceAppManagedSkills(package.filePath(u"skills"_s));
        QVERIFY(!replaced);
        QCOMPARE(fileTreeOf(support()), before);
        QVERIFY(useFreshApplicationFolder(m_homeA));
    }
};

QTEST_GUILESS_MAIN(TestSoftwareMigration)
#include "tst_software_migration.moc"
