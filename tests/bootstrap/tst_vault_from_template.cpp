/*
 * Runs the creation of a vault from the selected novel template from start to end, with scripted
 * answers in place of the save panel and the alerts. A successful run writes the documents, the
 * metadata and the rule pack, and then opens the new vault in place of the one that was open. The
 * other tests stop the run at different points: a dismissed panel, a template not yet available, a
 * folder that already holds a vault, and a write that fails. Answers must be queued before the
 * request, because the prompt is consulted during the call. Work done on the pool arrives through
 * the event loop, so those results are awaited with the QTRY macros.
 */
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include "app/AppModel.h"
#include "app/Json.h"
#include "app/ShellTopic.h"
#include "bootstrap/BootstrapRecords.h"
#include "bootstrap/VaultFromTemplate.h"
#include "editor/EditorTopic.h"
#include "platform/PreferenceStore.h"
#include "skills/SkillsTopic.h"
#include "support/AppDataHome.h"
#include "support/ScriptedUserPrompt.h"
#include "support/VaultFixture.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// A document that is not a JSON object comes back as an empty object, so the comparisons on its
// fields fail instead of reading something else.
QJsonObject readObject(const QString &path)
{
    return json::parse(readTestFile(path)).value().toObject();
}

// Every file below `folder` with its bytes.
QMap<QString, QByteArray> snapshot(const QString &folder)
{
    QMap<QString, QByteArray> files;
    // Hidden entries must be asked for, because the metadata lies under .norvelle. Folders are not
    // recorded, so two snapshots are equal when the same files hold the same bytes, even if an
    // empty folder was added.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(path, readTestFile(path));
    }
    return files;
}

// The main outline comes first, followed by the six starter documents. Paths are relative to the
// vault's root.
const QStringList kDocuments{u"00_大纲与设定/Synopsis.md"_s,
                             u"00_大纲与设定/模板说明.md"_s,
                             u"00_大纲与设定/待补内容清单.md"_s,
                             u"00_大纲与设定/Storygraph种子表.md"_s,
                             u"01_正文卷/第01章_异常进入日常_细纲.md"_s,
                             u"01_正文卷/第01章_异常进入日常_正文.md"_s,
                             u"01_正文卷/第01章_异常进入日常_交接记录.md"_s};

} // namespace

// A complete vault made from a novel template, and what a refusal or a
// failure leaves behind.
class TestVaultFromTemplate : public QObject
{
    Q_OBJECT

    QTemporaryDir m_data;
    // Shared by all tests of the class and not emptied between rows, so rows that create different
    // results use different folder names below it.
    QTemporaryDir m_places;

private Q_SLOTS:
    // Qt Test calls this before each test function and each data row, so every row starts with a
    // fresh application folder.
    void init() { QVERIFY(useFreshApplicationFolder(m_data)); }

    void aTemplateMakesACompleteVault_data()
    {
        QTest::addColumn<bool>("personal");
        QTest::newRow("built in") << false;
        QTest::newRow("personal") << true;
    }
    void aTemplateMakesACompleteVault()
    {
        QFETCH(bool, personal);
        VaultFixture old;
        SkillsTopic &skills = old.model().skills();
        NovelTemplateManifest t = builtInNovelTemplates().first();
        if (personal) {
            // The personal template is the first built-in one with another availability, put in as
            // the only entry of the list. The built-in row leaves the list alone and must arrive
            // at the same template.
            t.availability = NovelTemplateAvailability::user;
            skills.novelTemplates = QList<NovelTemplateManifest>{t};
        }
        // The personal row's target lies below a folder 个人 that the test does not create, so the
        // creation has to make the parents as well.
        const QString folder = m_places.filePath(personal ? u"个人/星门"_s : u"星门"_s);
        old.prompt().answerSave(folder);
        // The open takes what the pool prepared of the new vault.
        VaultTopic &vault = old.vault();
        // The flag latches: once a change notification finds a prepared open, a later one without
        // it cannot clear the flag. Looking only after the vault has opened could miss the moment.
        bool openTookPreparation = false;
        QObject::connect(&vault, &Topic::changed, &vault, [&vault, &openTookPreparation] {
            openTookPreparation = openTookPreparation || vault.preparedOpen();
        });

        createVaultFromSelectedNovelTemplate(old.model());
        // Written off the main thread: the open vault stays open meanwhile,
        // and a second request does nothing.
        QCOMPARE(vault.projectRoot(), old.root());
        createVaultFromSelectedNovelTemplate(old.model());
        // Still one panel after two requests, so the second was dropped before it asked for a
        // folder. No second answer was queued for it.
        QCOMPARE(old.prompt().savePanels().size(), 1);
        // Waiting runs the event loop, which lets the pool's result be delivered and the new vault
        // be opened. The checks below need that open to have finished.
        QTRY_COMPARE(vault.projectRoot(), QDir(folder).absolutePath());
        QVERIFY(openTookPreparation);

        // The proposal is the genre followed by 新书: 科幻 gives 科幻新书. The folder finally chosen may
        // have another name.
        QCOMPARE(old.prompt().savePanels().first().proposedName, u"科幻新书"_s);
        for (const QString &document : kDocuments)
            QVERIFY2(QFileInfo::exists(folder + u'/' + document), qPrintable(document));
        // The book's title is the last part of the chosen folder, 星门 in both rows, and not the
        // proposed name or the template's name.
        QVERIFY(readTestFile(folder + u"/00_大纲与设定/Synopsis.md"_s).startsWith("# 星门 主纲要\n\n"));
        const QJsonObject manifest = readObject(folder + u"/.norvelle/template_manifest.json"_s);
        QCOMPARE(manifest.value(u"id"_s).toString(), t.id);
        // Availability is stored as its display label, so the two rows differ here while the
        // template's id stays the same.
        QCOMPARE(manifest.value(u"availability"_s).toString(), personal ? u"个人模板"_s : u"内置可用"_s);
        const QJsonObject project = readObject(folder + u"/.norvelle/project.json"_s);
        QCOMPARE(project.value(u"projectName"_s).toString(), u"星门"_s);
        QCOMPARE(project.value(u"sourceTemplateID"_s).toString(), u"sci-fi-civilization-planet"_s);
        QCOMPARE(project.value(u"sourceTemplateName"_s).toString(), u"科幻文明星球"_s);
        QCOMPARE(project.value(u"sourceTemplateVersion"_s).toString(), u"1.0.0"_s);
        // selectedSkillName ("<name> 本书规则" as written) is renamed to the
        // pack's own name by the skill selection of the vault load.
        QCOMPARE(project.value(u"mainOutlineRelativePath"_s).toString(), u"00_大纲与设定/Synopsis.md"_s);
        QCOMPARE(project.value(u"bookSynopsis"_s).toString(), t.summary);
        // The skill's ID is the absolute path of its SKILL.md inside the new vault. The layered
        // rules file is looked up beside it.
        const QString skillFile = project.value(u"selectedSkillID"_s).toString();
        QVERIFY(skillFile.startsWith(QDir(folder).absolutePath() + u"/skills/"_s));
        QVERIFY(skillFile.endsWith(u"-project-skill/SKILL.md"_s));
        QVERIFY(QFileInfo::exists(skillFile));
        QVERIFY(QFileInfo::exists(QFileInfo(skillFile).path() + u"/模板规则分层.md"_s));
        const QJsonArray items =
            readObject(folder + u"/.norvelle/settings/novel_settings.json"_s).value(u"items"_s).toArray();
        // Checked before the loop, which would pass without comparing anything if the array were
        // empty.
        QVERIFY(!items.isEmpty());
        for (const QJsonValue &item : items)
            QCOMPARE(item.toObject().value(u"status"_s).toString(), u"待确认"_s);

        // The new root is also stored as a preference, and the editor has the outline selected.
        QCOMPARE(old.preferences().string(u"tovi.projectRoot"_s).value_or(QString()), vault.projectRoot());
        QCOMPARE(old.editor().selectedURL(), vault.projectRoot() + u"/00_大纲与设定/Synopsis.md"_s);
        // The recorded outline, as the open takes it.
        QCOMPARE(vault.mainOutlineStatus(), u"主纲要：00_大纲与设定/Synopsis.md"_s);
        QCOMPARE(old.model().shell().statusText(), u"已打开 科幻文明星球 模板 Vault"_s);
        QCOMPARE(skills.novelTemplateStatus(), u"已用 科幻文明星球 新建完整 vault"_s);
    }

    void theProposedNameIsASafeFileName_data()
    {
        QTest::addColumn<QString>("genre");
        QTest::addColumn<QString>("proposed");
        // The genre is used whole. Separators are removed and not replaced, so 科幻/奇幻 becomes 科幻奇幻
        // before 新书 is added, and a genre of separators alone leaves just 新书.
        QTest::newRow("four characters") << u"现实题材"_s << u"现实题材新书"_s;
        QTest::newRow("a slash") << u"科幻/奇幻"_s << u"科幻奇幻新书"_s;
        QTest::newRow("nothing but separators") << u"/"_s << u"新书"_s;
    }
    void theProposedNameIsASafeFileName()
    {
        QFETCH(QString, genre);
        QFETCH(QString, proposed);
        TestApp app;
        NovelTemplateManifest t = builtInNovelTemplates().first();
        t.genre = genre;
        app->skills().novelTemplates = QList<NovelTemplateManifest>{t};
        // No value stands for a dismissed panel. The run ends there, and the template status keeps
        // the text it has when nothing was loaded.
        app.prompt().answerSave(std::nullopt);
        createVaultFromSelectedNovelTemplate(app.model());
        QCOMPARE(app.prompt().savePanels().size(), 1);
        QCOMPARE(app.prompt().savePanels().first().proposedName, proposed);
        QCOMPARE(app->skills().novelTemplateStatus(), u"未加载小说模板集"_s);
    }

    void aTemplateStillToComeWritesNothing()
    {
        TestApp app;
        NovelTemplateManifest t = builtInNovelTemplates().first();
        t.availability = NovelTemplateAvailability::comingSoon;
        app->skills().novelTemplates = QList<NovelTemplateManifest>{t};
        createVaultFromSelectedNovelTemplate(app.model());
        QCOMPARE(app->skills().novelTemplateStatus(), u"科幻文明星球 还在模板库排期中"_s);
        // The refusal comes before any question and is told through the status text alone.
        QVERIFY(app.prompt().asked().isEmpty());
    }

    void anExistingVaultIsAskedAboutFirst_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("cancel") << u"取消"_s;
        QTest::newRow("back up and go on") << u"备份后继续"_s;
    }
    void anExistingVaultIsAskedAboutFirst()
    {
        QFETCH(QString, answer);
        VaultFixture old;
        const QString folder = m_places.filePath(u"旧书"_s);
        // Both files carry text that can be recognised later, the projectID keep-me and the
        // outline's own words, so they can be found again wherever a backup puts them. They are
        // written anew for each row, as both rows use the same folder.
        writeTestFile(folder + u"/.norvelle/project.json"_s,
                      "{\"projectID\": \"keep-me\", \"hardCanonRelativePaths\": [\"a.md\"]}");
        writeTestFile(folder + u"/00_大纲与设定/Synopsis.md"_s, "我的主纲");
        const QMap<QString, QByteArray> before = snapshot(folder);
        old.prompt().answerSave(folder);
        old.prompt().answerAlert(answer);

        createVaultFromSelectedNovelTemplate(old.model());

        QCOMPARE(old.prompt().asked().last().title, u"所选文件夹已是小说 Vault"_s);
        if (answer == u"取消"_s) {
            // Cancelling must leave every file with its old bytes, and no file may be added.
            QCOMPARE(snapshot(folder), before);
            QCOMPARE(old.vault().projectRoot(), old.root());
            return;
        }
        // Read without waiting: the folder already holds Synopsis.md, one of the files to be
        // written, so the work is done on the main thread before the call returns.
        QCOMPARE(readObject(folder + u"/.norvelle/project.json"_s).value(u"sourceTemplateID"_s).toString(),
                 u"sci-fi-civilization-planet"_s);
        // The old metadata and outline are kept somewhere in the vault.
        bool keptMetadata = false;
        bool keptOutline = false;
        for (const QByteArray &bytes : snapshot(folder)) {
            // The metadata counts as kept when its marker occurs anywhere in a file, while the
            // outline must survive byte for byte. Neither check depends on the backup's location
            // or file names.
            keptMetadata = keptMetadata || bytes.contains("keep-me");
            keptOutline = keptOutline || bytes == "我的主纲";
        }
        QVERIFY(keptMetadata);
        QVERIFY(keptOutline);
    }

    // A failure leaves the open vault open and says why; what was written
    // before it stays. A folder that holds one of the files (here a folder
    // where the first chapter's outline goes) is written on the main thread,
    // any other on the pool.
    void aFailureGoesBackToTheOpenVault_data()
    {
        QTest::addColumn<bool>("onPool");
        QTest::addColumn<QString>("writtenBefore");
        // Each row names something written before the failure. In the first the outline is already
        // there when the chapter file cannot be written. In the second only its folder is
        // expected, because .norvelle is a plain file and the store cannot be made.
        QTest::newRow("a folder in a file's place") << false << u"00_大纲与设定/Synopsis.md"_s;
        QTest::newRow("a file in the store folder's place") << true << u"00_大纲与设定"_s;
    }
    void aFailureGoesBackToTheOpenVault()
    {
        QFETCH(bool, onPool);
        QFETCH(QString, writtenBefore);
        VaultFixture old;
        // Stored beforehand so that the comparison after the failure has a real value to find.
        // Without it value_or() would give an empty string.
        old.preferences().setValue(u"tovi.projectRoot"_s, old.root());
        const QString rootText = old.vault().selectedRootText();
        const QString folder = m_places.filePath(onPool ? u"坏书2"_s : u"坏书"_s);
        if (onPool)
            writeTestFile(folder + u"/.norvelle"_s, "不是文件夹");
        else
            QVERIFY(QDir().mkpath(folder + u"/01_正文卷/第01章_异常进入日常_细纲.md"_s));
        old.prompt().answerSave(folder);

        createVaultFromSelectedNovelTemplate(old.model());

        // Waiting serves both rows: the text is already set when the main thread did the work, and
        // arrives later from the pool. The full status is printed if the wait runs out.
        QTRY_VERIFY2(old.model().skills().novelTemplateStatus().startsWith(u"模板新建失败："_s),
                     qPrintable(old.model().skills().novelTemplateStatus()));
        QCOMPARE(old.model().shell().statusText(), u"模板新建失败"_s);
        QCOMPARE(old.vault().projectRoot(), old.root());
        // The displayed root is compared as well, since it is a text of its own beside
        // projectRoot().
        QCOMPARE(old.vault().selectedRootText(), rootText);
        QCOMPARE(old.preferences().string(u"tovi.projectRoot"_s).value_or(QString()), old.root());
        QVERIFY(QFileInfo::exists(folder + u'/' + writtenBefore));
        // The next request is taken.
        old.prompt().answerSave(std::nullopt);
        // A request still marked as running would make this one do nothing. A second panel shows
        // that the failure released it, and the dismissed answer ends the run there.
        createVaultFromSelectedNovelTemplate(old.model());
        QCOMPARE(old.prompt().savePanels().size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestVaultFromTemplate)
#include "tst_vault_from_template.moc"
