/*
 * Exercises the project settings page through its real widgets: a test builds a VaultFixture,
 * shows the page in a SettingsView or a whole MainWindow, types and clicks, then compares labels,
 * model values, preferences, keychain items and the requests a local scripted HTTP server
 * recorded. Answers to panels and alerts are queued on the fixture before the click that asks for
 * them. The fixture is declared before the view or window, so the widgets are destroyed while the
 * model they refer to is still alive. Tests that handle the WebDAV password end by searching
 * files, statuses and labels for it.
 */
#include <memory>

#include <QDirIterator>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "app/AppPaths.h"
#include "app/ShellTopic.h"
#include "backup/BackupTopic.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "platform/Keychain.h"
#include "platform/PreferenceStore.h"
#include "platform/widgets/SafeWebView.h"
#include "skills/SkillsTopic.h"
#include "support/ScriptedHttpServer.h"
#include "support/VaultFixture.h"
#include "ui/DesignComponents.h"
#include "ui/MainWindow.h"
#include "ui/settings/SettingsProjectPanel.h"
#include "ui/settings/SettingsView.h"
#include "ui/shell/ContentView.h"
#include "ui/shell/ShellSheets.h"
#include "vault/VaultTopic.h"
#include "vault/WebDAVTopic.h"

using namespace Qt::StringLiterals;

namespace {

// Mixes ASCII with Chinese characters, so the expected Authorization header and the file searches
// depend on its UTF-8 bytes. It must stay a text that no fixture file or status could hold by
// coincidence.
const QString kPassword = u"pw-项目-5521"_s;
const QList<SettingsPage> kPages{SettingsPage::project, SettingsPage::backup};

// Returns null if the page on show is not a SettingsProjectPanel. The panel is reached through the
// view, so callers use the pointer while their view is in scope. The width matters to the tests on
// wrapping and stacking.
SettingsProjectPanel *shownPanel(SettingsView &view, int width = 1000)
{
    view.resize(width, 800);
    view.show();
    return qobject_cast<SettingsProjectPanel *>(view.pageContent());
}

// The lookup starts at the card because names repeat: "vaultHealthStatus" exists in both
// projectStatusSection and migrationSection, and a search from the panel would find just the
// first. The section must exist; a missing label gives null.
QLabel *line(SettingsProjectPanel *panel, const QString &section, const QString &name)
{
    return panel->section(section)->findChild<QLabel *>(name);
}

// Scoped to the card for the same reason as line(): "importExternalVault" is a button in two
// cards. Callers use click(), which runs the connected slots before it returns and does nothing on
// a disabled button.
QPushButton *button(SettingsProjectPanel *panel, const QString &section, const QString &name)
{
    return panel->section(section)->findChild<QPushButton *>(name);
}

// Types into a field as the writer does (textEdited, not setText): the
// text replaces what the field held, committed as an input method does.
void type(QLineEdit *field, const QString &text)
{
    field->setFocus();
    // Selecting everything lets one Backspace empty the field, so the commit below replaces the
    // old text instead of adding to it.
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    // For an empty text the Backspace is the whole edit. If the field was empty already, nothing
    // changes.
    if (text.isEmpty())
        return;
    // One commit inserts the whole string as a single edit, Chinese characters included, without
    // mapping each character to a key. sendEvent delivers it before returning, which lets
    // savingTheForm compare the model straight after fill().
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QCoreApplication::sendEvent(field, &commit);
}

// Whether `secret` appears in any file below `folder`.
bool folderHolds(const QString &folder, const QByteArray &secret)
{
    // Hidden files and subfolders are included, so a copy in a dot file is found as well. A folder
    // that does not exist yields no entries and counts as not holding the secret.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        if (readTestFile(it.next()).contains(secret))
            return true;
    return false;
}

// The password is in no vault file, preference, application file, status line or label.
void verifyPasswordKept(VaultFixture &vault, SettingsProjectPanel *panel)
{
    const QByteArray secret = kPassword.toUtf8();
    // The sync comes before the preference file is read, so the search looks at the file after it
    // was brought up to date.
    vault.preferences().sync();
    // A failing QVERIFY in a helper marks the test as failed but returns from the helper alone,
    // and the calling test would carry on. That is why the tests call this as their last step.
    QVERIFY(!readTestFile(vault.preferences().filePath()).contains(secret));
    QVERIFY(!folderHolds(vault.root(), secret));
    QVERIFY(!folderHolds(appSupportDirectory(), secret));
    AppModel &model = vault.model();
    for (const QString &status : {model.webDAV().webDAVStatus(), model.backup().migrationStatus(),
                                  model.shell().statusText(), model.backup().backupStatus()})
        QVERIFY2(!status.contains(kPassword), qPrintable(status));
    // findChildren also returns hidden labels, so a text that is not on show is checked too. The
    // password field is a QLineEdit, not a QLabel, and may still hold what was typed.
    for (const QLabel *label : panel->findChildren<QLabel *>())
        QVERIFY2(!label->text().contains(kPassword), qPrintable(label->text()));
}

// Tests fill this by position, as in {address, account, password, folder}. All four are strings,
// so a changed order would still compile and put values into the wrong fields.
struct WebDAVForm {
    QString address;
    QString account;
    QString password;
    QString folder;
};

// All four fields are typed into, the empty ones too: an empty member clears whatever the page had
// put there.
void fill(SettingsProjectPanel *panel, const WebDAVForm &form)
{
    type(panel->webDAVField(u"webDAVBaseURL"_s), form.address);
    type(panel->webDAVField(u"webDAVUsername"_s), form.account);
    type(panel->webDAVField(u"webDAVPassword"_s), form.password);
    type(panel->webDAVField(u"webDAVRemoteFolder"_s), form.folder);
}

// A server that answers folders with 201 and the rest as scripted by method.
void answerByMethod(ScriptedHttpServer &server, int head, int put)
{
    // The two codes are captured by value because the server keeps the responder after this
    // function has returned.
    server.setResponder([head, put](const RecordedHttpRequest &request) {
        ScriptedHttpResponse response;
        response.contentType = "text/plain";
        // With head 207 and put 201, a HEAD gets 207, a PUT gets 201, and any other method, such
        // as the one that creates a folder, gets 201.
        response.status = request.method == "HEAD" ? head : request.method == "PUT" ? put : 201;
        return response;
    });
}

// Gives one "METHOD path" string per request, in the order of the server's list. The path keeps
// its percent-encoding, so a test can pick out uploads with filter("PUT ") and compare the encoded
// form.
QStringList methods(const ScriptedHttpServer &server)
{
    QStringList seen;
    for (const RecordedHttpRequest &request : server.requests())
        seen.append(QString::fromLatin1(request.method + ' ' + request.path()));
    return seen;
}

// A missing item comes back as an empty string, so tests can compare with QString() to say that
// nothing is stored.
QString webDAVItem(VaultFixture &vault)
{
    return vault.keychain().item(KeychainItems::webDAVService(), KeychainItems::webDAVAccount()).value_or(QString());
}

} // namespace

// Each test, and each data row, builds its own fixture, so rows do not depend on one another or on
// their order. A slot ending in _data supplies the rows for the slot of the same name without that
// ending.
class TestSettingsProjectPage : public QObject
{
    Q_OBJECT

public:
    // QTEST_MAIN calls this static method before it creates the application object.
    // Qt::AA_ShareOpenGLContexts has to be set by then; in an ordinary init slot it would come too
    // late.
    static void initMain()
    {
        SafeWebView::registerScheme();
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    }

private Q_SLOTS:
    // "同步与迁移…" opens the sheet on this page: five cards in their order,
    // the stand-in gone.
    void theSheetOpensOnTheFiveCards()
    {
        VaultFixture vault;
        // The stored flag and the live one are both set before the window is built, so that
        // onboarding does not come up over the sheet under test.
        vault.preferences().setValue(u"tovi.betaOnboardingCompleted"_s, true);
        vault.model().shell().shouldShowBetaOnboarding = false;
        MainWindow window(vault.model());
        window.resize(1400, 900);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *appMenu = window.menuBar()->findChild<QMenu *>(u"applicationMenu"_s);
        QAction *open = nullptr;
        // The entry is found by its exact visible text, so renaming the menu item breaks this
        // test. Without a match `open` stays null, which is checked before the trigger.
        for (QAction *action : appMenu->actions())
            if (action->text() == u"同步与迁移…"_s)
                open = action;
        QVERIFY(open);
        open->trigger();
        ShellSheet *sheet = window.contentView()->sheets()->sheet(ShellSheets::Kind::cloudWorkbench);
        QVERIFY(sheet);
        QTRY_VERIFY(sheet->isVisible());
        auto *panel = sheet->findChild<SettingsProjectPanel *>();
        QVERIFY(panel);
        // children() lists direct children in the order they were added, and the cast skips
        // layouts and other non-widgets. Another widget placed directly under the panel, even one
        // without a name, would add an entry and fail the comparison.
        QStringList cards;
        for (QObject *child : panel->children())
            if (auto *card = qobject_cast<QWidget *>(child))
                cards.append(card->objectName());
        QCOMPARE(cards, (QStringList{u"projectStatusSection"_s, u"migrationSection"_s, u"softwareMigrationSection"_s,
                                     u"webDAVSection"_s, u"betaFeedbackSection"_s}));
        QVERIFY(!sheet->findChild<QWidget *>(u"settings.projectStandIn"_s));
        for (const QLabel *label : sheet->findChildren<QLabel *>())
            QVERIFY(label->text() != u"项目与迁移尚未接入"_s);
        QCOMPARE(panel->vaultPath()->text(), vault.root());
        QVERIFY(panel->vaultPath()->textInteractionFlags() & Qt::TextSelectableByMouse);
        QCOMPARE(
            line(panel, u"projectStatusSection"_s, u"projectRecoveryClue"_s)->text(),
            u"打开标记：project.lock.json；恢复优先级：编辑会话 -> 单文件快照 -> ZIP 备份；最近备份：暂无最近备份"_s);
        // The prominent buttons are the four the page names.
        QStringList prominent;
        // A button counts as prominent here if it has a style sheet of its own. findChildren walks
        // the tree in order, so the expected texts are listed in the order of the cards.
        for (const QPushButton *b : panel->findChildren<QPushButton *>())
            if (!b->styleSheet().isEmpty())
                prominent.append(b->text());
        QCOMPARE(prominent, (QStringList{u"导出迁移包"_s, u"导出软件迁移包"_s, u"上传迁移包"_s, u"导出内测诊断包"_s}));
    }

    // The window destroyed with the sheet open (a quit commits before, on
    // aboutToQuit): the sheet's hide on the way out commits nothing, so
    // nothing reaches the sidebar destroyed before it.
    void theWindowGoingAwayCommitsNothing()
    {
        VaultFixture vault;
        vault.preferences().setValue(u"tovi.betaOnboardingCompleted"_s, true);
        vault.model().shell().shouldShowBetaOnboarding = false;
        // Held by pointer so the test can destroy the window midway while the model and its
        // preferences live on to be examined.
        auto window = std::make_unique<MainWindow>(vault.model());
        window->resize(1400, 900);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        vault.model().shell().showingCloudWorkbench = true;
        ShellSheet *sheet = nullptr;
        // The sheet is looked up again on each retry because it may not exist right after the flag
        // is set. The && keeps isVisible() from being called on a null pointer.
        QTRY_VERIFY((sheet = window->contentView()->sheets()->sheet(ShellSheets::Kind::cloudWorkbench)) &&
                    sheet->isVisible());
        auto *panel = sheet->findChild<SettingsProjectPanel *>();
        QVERIFY(panel);
        // Leaves an edit that has not been saved, so there is something a commit on the way out
        // could store.
        type(panel->webDAVField(u"webDAVBaseURL"_s), u"https://dav.example.com"_s);
        // The spy starts after the typing, so changes caused by the edit itself are not recorded.
        // It watches a topic of the model, which outlives the window.
        QSignalSpy changes(&vault.model().vault(), &Topic::changed);
        window.reset();
        // The signal's first argument points to the published value that changed. Comparing
        // addresses tells projectMetadata apart from other values of the same topic, whose changes
        // are allowed here.
        for (const QList<QVariant> &change : changes)
            QVERIFY(change.value(0).value<const PublishedBase *>() != &vault.model().vault().projectMetadata);
        QVERIFY(!vault.preferences().contains(u"tovi.webdav.baseURL"_s));
    }

    // Every status line follows its topic while the page is on show.
    void theLinesFollowTheirTopics_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("name");
        // An index into the `setters` list in the test body, so the numbers here and the order
        // there must change together. For example, 1 sets vaultHealthStatus and is used by two
        // rows, because that one value is shown in two cards.
        QTest::addColumn<int>("setter");
        const QString one = u"projectStatusSection"_s;
        const QString two = u"migrationSection"_s;
        QTest::newRow("open marker") << one << u"projectVaultSafetyStatus"_s << 0;
        QTest::newRow("health, card 1") << one << u"vaultHealthStatus"_s << 1;
        QTest::newRow("open pipeline") << one << u"projectOpenPipelineStatus"_s << 2;
        QTest::newRow("outside import, card 1") << one << u"externalVaultImportStatus"_s << 3;
        QTest::newRow("metadata") << two << u"projectMetadataStatus"_s << 4;
        QTest::newRow("chapter index") << two << u"chapterIndexStatus"_s << 5;
        QTest::newRow("health, card 2") << two << u"vaultHealthStatus"_s << 1;
        QTest::newRow("outside import, card 2") << two << u"externalVaultImportStatus"_s << 3;
        QTest::newRow("next chapter") << two << u"nextChapterCreationStatus"_s << 6;
        QTest::newRow("migration header") << two << u"migrationStatus"_s << 7;
        QTest::newRow("software header") << u"softwareMigrationSection"_s << u"softwareMigrationStatus"_s << 8;
        QTest::newRow("WebDAV header") << u"webDAVSection"_s << u"webDAVStatus"_s << 9;
        QTest::newRow("diagnostics header") << u"betaFeedbackSection"_s << u"betaDiagnosticsStatus"_s << 10;
    }
    void theLinesFollowTheirTopics()
    {
        QFETCH(QString, section);
        QFETCH(QString, name);
        QFETCH(int, setter);
        VaultFixture vault;
        AppModel &model = vault.model();
        SettingsView view(model, SettingsPage::project, kPages);
        SettingsProjectPanel *panel = shownPanel(view);
        QLabel *label = line(panel, section, name);
        QVERIFY(label);
        // Ending with the label's name makes the text specific to the row and unlike anything the
        // page shows by itself.
        const QString text = u"后台刚写下的状态 "_s + name;
        // The lambdas capture by reference and run inside this function, while `text` and `model`
        // are still alive.
        const QList<std::function<void()>> setters{
            [&] { model.vault().projectVaultSafetyStatus = text; },
            [&] { model.backup().vaultHealthStatus = text; },
            [&] { model.vault().projectOpenPipelineStatus = text; },
            [&] { model.backup().externalVaultImportStatus = text; },
            [&] { model.vault().projectMetadataStatus = text; },
            [&] { model.chapters().chapterIndexStatus = text; },
            [&] { model.chapters().nextChapterCreationStatus = text; },
            [&] { model.backup().migrationStatus = text; },
            [&] { model.backup().softwareMigrationStatus = text; },
            [&] { model.webDAV().webDAVStatus = text; },
            [&] { model.backup().betaDiagnosticsStatus = text; },
        };
        setters.at(setter)();
        // Compared at once, without waiting: assigning to the topic must update the label before
        // the assignment returns.
        QCOMPARE(label->text(), text);
        // Plain text keeps a status that contains angle brackets, such as a file name, from being
        // read as markup.
        QCOMPARE(label->textFormat(), Qt::PlainText);
    }

    // The path and the clue follow the vault and its latest backup.
    void thePathAndTheClueFollow()
    {
        VaultFixture vault;
        AppModel &model = vault.model();
        SettingsView view(model, SettingsPage::project, kPages);
        SettingsProjectPanel *panel = shownPanel(view);
        QLabel *clue = line(panel, u"projectStatusSection"_s, u"projectRecoveryClue"_s);
        QVERIFY(clue->text().endsWith(u"最近备份：暂无最近备份"_s));
        model.backup().latestBackupURL = u"/备份/书稿_20260301_213000_manual_1200字.zip"_s;
        // The clue shows the file name alone: "/备份/" is dropped and the text ends with
        // "书稿_…_1200字.zip".
        QVERIFY(clue->text().endsWith(u"最近备份：书稿_20260301_213000_manual_1200字.zip"_s));
        // A long path wraps whole: it takes more lines, never a "…".
        const QString deep = vault.root() + u"/"_s + QString(120, u'深');
        // The folder is not created; setting the model's value is enough to drive the label. Its
        // last part is 120 wide characters, far more than fit on one line in a 620 pixel view.
        model.vault().projectRoot = deep;
        QCOMPARE(panel->vaultPath()->text(), deep);
        view.resize(620, 800);
        // A height above two font heights means the path needed a third line. The wait is there
        // because the new layout may arrive only once events are processed.
        QTRY_VERIFY(panel->vaultPath()->height() > panel->vaultPath()->fontMetrics().height() * 2);
        QVERIFY(!panel->vaultPath()->text().contains(u'…'));
    }

    // "刷新打开标记": another instance's marker is named, this one's rewritten.
    void refreshingTheOpenMarker()
    {
        VaultFixture vault;
        AppModel &model = vault.model();
        const QString own = model.shell().appInstanceID;
        // The instance ID is swapped while the marker is written and put back afterwards, so the
        // vault holds a marker that looks like another running instance's.
        model.shell().appInstanceID = u"另一个实例"_s;
        model.vault().writeVaultOpenMarker();
        model.shell().appInstanceID = own;
        SettingsView view(model, SettingsPage::project, kPages);
        SettingsProjectPanel *panel = shownPanel(view);
        QLabel *status = line(panel, u"projectStatusSection"_s, u"projectVaultSafetyStatus"_s);
        button(panel, u"projectStatusSection"_s, u"refreshVaultOpenMarker"_s)->click();
        QVERIFY2(status->text().startsWith(u"已刷新打开标记；上次记录来自 "_s), qPrintable(status->text()));
        // The first click reported the foreign marker and replaced it with this instance's. The
        // second therefore finds its own marker and gives the plain message.
        button(panel, u"projectStatusSection"_s, u"refreshVaultOpenMarker"_s)->click();
        QCOMPARE(status->text(), u"已写入 vault 打开标记"_s);
    }

    void fillingMissingItems()
    {
        VaultFixture vault;
        AppModel &model = vault.model();
        // Establishes that the folder is absent at the start, so its presence after the click is
        // the work of the button.
        QVERIFY(!QFileInfo(vault.path(u"00_大纲与设定"_s)).isDir());
        SettingsView view(model, SettingsPage::project, kPages);
        SettingsProjectPanel *panel = shownPanel(view);
        button(panel, u"projectStatusSection"_s, u"fillMissingVaultItems"_s)->click();
        QCOMPARE(model.shell().statusText(), u"Vault 缺项已补齐"_s);
        QVERIFY(QFileInfo(vault.path(u"00_大纲与设定"_s)).isDir());
        QCOMPARE(line(panel, u"projectStatusSection"_s, u"vaultHealthStatus"_s)->text(),
                 model.backup().vaultHealthStatus());
    }

    // "切换 Vault" with unsaved text, answered "取消": the old vault stays.
    void switchingKeepsUnsavedText()
    {
        VaultFixture vault;
        AppModel &model = vault.model();
        QVERIFY(vault.openDocument(u"01_正文卷/第1章_开端.md"_s, u"原文"_s));
        model.editor().editorText = u"没保存的新段落"_s;
        model.editor().isDirty = true;
        QTemporaryDir other;
        SettingsView view(model, SettingsPage::project, kPages);
        SettingsProjectPanel *panel = shownPanel(view);
        // Both answers must be queued before the click, because the click runs through the folder
        // panel and the alert before it returns.
        vault.prompt().answerOpen(QStringList{other.path()});
        vault.prompt().answerAlert(u"取消"_s);
        button(panel, u"projectStatusSection"_s, u"switchVault"_s)->click();
        // Shows that the alert was reached. Without this, a switch that stopped right after the
        // folder panel would also leave the old vault in place.
        QVERIFY(vault.prompt().allAnswersUsed());
        QCOMPARE(vault.prompt().openPanels().last().message, u"选择当前小说项目文件夹"_s);
        QCOMPARE(model.shell().statusText(), u"已取消切换 Vault"_s);
        QCOMPARE(model.vault().projectRoot(), vault.root());
        QCOMPARE(panel->vaultPath()->text(), vault.root());
        QCOMPARE(model.editor().editorText(), u"没保存的新段落"_s);
    }

    // Card 2: the skeleton reports in the card; the installation in the
    // rule pack's line, which the card shows once the button was pressed.
    void theSelfContainedSteps()
    {
        VaultFixture vault;
        AppModel &model = vault.model();
        SettingsView view(model, SettingsPage::project, kPages);
        SettingsProjectPanel *panel = shownPanel(view);
        QLabel *skill = line(panel, u"migrationSection"_s, u"skillStatus"_s);
        QVERIFY(skill->isHidden());
        // A change from elsewhere must not reveal the line; pressing the install button does.
        // After that the line follows the topic, as the second assignment below checks.
        model.skills().skillStatus = u"别处写的规则包状态"_s;
        QVERIFY(skill->isHidden());
        button(panel, u"migrationSection"_s, u"installSkillIntoProject"_s)->click();
        // isVisibleTo(panel) asks whether the label would show if the panel did, so it does not
        // depend on the state of the window around it.
        QVERIFY(skill->isVisibleTo(panel));
        QCOMPARE(skill->text(), u"请先选择规则包"_s);
        model.skills().skillStatus = u"Skill 名称无法生成项目目录"_s;
        QCOMPARE(skill->text(), u"Skill 名称无法生成项目目录"_s);

        button(panel, u"migrationSection"_s, u"prepareProjectSkeleton"_s)->click();
        QCOMPARE(line(panel, u"migrationSection"_s, u"migrationStatus"_s)->text(), u"项目骨架已准备"_s);
        for (const QString &entry : {u"世界与制度总表"_s, u"人物系统总表"_s, u"交接记录"_s})
            QVERIFY2(QFileInfo::exists(vault.path(u"00_大纲与设定/"_s + entry + u".md"_s)), qPrintable(entry));
    }

    // The buttons of cards 2 and 3 and "导入外部项目" reach their operations
    // (their panels answered "取消": nothing changes).
    void theButtonsReachTheirOperations_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("button");
        // The title of the one file panel the button is expected to open, whether it is an open or
        // a save panel.
        QTest::addColumn<QString>("panel");
        QTest::newRow("export") << u"migrationSection"_s << u"exportMigrationPackage"_s << u"导出 Norvelle 迁移包"_s;
        QTest::newRow("import") << u"migrationSection"_s << u"importMigrationPackage"_s << u"导入 Norvelle 迁移包"_s;
        QTest::newRow("outside project, card 1")
            << u"projectStatusSection"_s << u"importExternalVault"_s << u"导入外部 Vault / 工程化外部项目"_s;
        QTest::newRow("outside project, card 2")
            << u"migrationSection"_s << u"importExternalVault"_s << u"导入外部 Vault / 工程化外部项目"_s;
        QTest::newRow("software export") << u"softwareMigrationSection"_s << u"exportSoftwarePackage"_s
                                         << u"导出 Norvelle 软件迁移包"_s;
        QTest::newRow("software import") << u"softwareMigrationSection"_s << u"importSoftwarePackage"_s
                                         << u"导入 Norvelle 软件迁移包"_s;
        QTest::newRow("diagnostics") << u"betaFeedbackSection"_s << u"exportBetaDiagnostics"_s
                                     << u"导出 Norvelle 内测诊断包"_s;
    }
    void theButtonsReachTheirOperations()
    {
        QFETCH(QString, section);
        // This local hides the helper function of the same name, which is why the call below is
        // written ::button.
        QFETCH(QString, button);
        QFETCH(QString, panel);
        VaultFixture vault;
        SettingsView view(vault.model(), SettingsPage::project, kPages);
        SettingsProjectPanel *page = shownPanel(view);
        const QString migrationBefore = vault.model().backup().migrationStatus();
        ::button(page, section, button)->click();
        QStringList titles;
        for (const auto &asked : vault.prompt().openPanels())
            titles.append(asked.title);
        for (const auto &asked : vault.prompt().savePanels())
            titles.append(asked.title);
        // Titles from both kinds of panel are gathered into one list, so no panel, a second panel
        // or the wrong one all fail here.
        QCOMPARE(titles, QStringList{panel});
        QCOMPARE(vault.model().backup().migrationStatus(), migrationBefore);
    }

    // Typing changes memory only; Return stores nothing; "保存 WebDAV"
    // stores by the saving rules.
    void savingTheForm_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("folder");
        // What the keyring holds before the page opens. An empty keyringAfter means that this
        // value is expected to be unchanged.
        QTest::addColumn<QString>("storedPassword");
        QTest::addColumn<bool>("keyringRefuses");
        QTest::addColumn<QString>("storedAddress");
        QTest::addColumn<QString>("storedFolder");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("keyringAfter");
        const QString saved = u"WebDAV 配置已保存 · writer"_s;
        QTest::newRow("blanks and the trailing slash go")
            << u"  https://dav.example.com/x/  "_s << u"writer"_s << kPassword << u"书稿"_s << QString() << false
            << u"https://dav.example.com/x"_s << u"书稿"_s << saved << kPassword;
        QTest::newRow("an empty folder is Norvelle")
            << u"https://dav.example.com/x"_s << u"writer"_s << kPassword << QString() << QString() << false
            << u"https://dav.example.com/x"_s << u"Norvelle"_s << saved << kPassword;
        QTest::newRow("an empty password keeps the stored one")
            << u"https://dav.example.com/x"_s << u"writer"_s << QString() << u"书稿"_s << kPassword << false
            << u"https://dav.example.com/x"_s << u"书稿"_s << saved << kPassword;
        QTest::newRow("the address loses its user information")
            << u"https://name:"_s + kPassword + u"@dav.example.com/"_s << u"writer"_s << QString() << u"书稿"_s
            << kPassword << false << u"https://dav.example.com"_s << u"书稿"_s << saved << kPassword;
        // An incomplete form is still stored: address and folder reach the preferences while the
        // status reports what is missing.
        QTest::newRow("no account, no password")
            << u"https://dav.example.com/x"_s << QString() << QString() << u"书稿"_s << QString() << false
            << u"https://dav.example.com/x"_s << u"书稿"_s << u"未完整配置 WebDAV"_s << QString();
        // The stored address and folder stay empty in this row because the test checks instead
        // that the address was not stored at all.
        QTest::newRow("the keyring refuses")
            << u"https://dav.example.com/x"_s << u"writer"_s << kPassword << u"书稿"_s << QString() << true << QString()
            << QString() << u"WebDAV 密码保存失败"_s << QString();
    }
    void savingTheForm()
    {
        QFETCH(QString, address);
        QFETCH(QString, account);
        QFETCH(QString, password);
        QFETCH(QString, folder);
        QFETCH(QString, storedPassword);
        QFETCH(bool, keyringRefuses);
        QFETCH(QString, storedAddress);
        QFETCH(QString, storedFolder);
        QFETCH(QString, status);
        QFETCH(QString, keyringAfter);
        VaultFixture vault;
        AppModel &model = vault.model();
        // The keyring is seeded before any failure is switched on, since the refusal would apply
        // to this write as well.
        if (!storedPassword.isEmpty())
            vault.keychain().setItem(KeychainItems::webDAVService(), KeychainItems::webDAVAccount(), storedPassword);
        if (keyringRefuses)
            vault.keychain().failWith(AppError{AppError::Code::PermissionDenied, u"钥匙串拒绝写入"_s});
        SettingsView view(model, SettingsPage::project, kPages);
        SettingsProjectPanel *panel = shownPanel(view);
        const QString migrationBefore = model.backup().migrationStatus();
        fill(panel, {address, account, password, folder});
        // The model holds the text exactly as typed, blanks and trailing slash included. Trimming
        // and the other rules apply on saving.
        QCOMPARE(model.webDAV().webDAVBaseURL(), address);
        QCOMPARE(model.webDAV().webDAVPassword(), password);
        QTest::keyClick(panel->webDAVField(u"webDAVRemoteFolder"_s), Qt::Key_Return);
        QTest::keyClick(panel->webDAVField(u"webDAVPassword"_s), Qt::Key_Enter);
        QVERIFY(!vault.preferences().contains(u"tovi.webdav.baseURL"_s));
        QCOMPARE(webDAVItem(vault), storedPassword);

        button(panel, u"webDAVSection"_s, u"saveWebDAV"_s)->click();
        QCOMPARE(line(panel, u"webDAVSection"_s, u"webDAVStatus"_s)->text(), status);
        QCOMPARE(webDAVItem(vault), keyringAfter.isEmpty() ? storedPassword : keyringAfter);
        // When the password cannot be stored, the address is not stored either, so the settings do
        // not end up half saved. The typed password stays in its field for another try.
        if (keyringRefuses) {
            QVERIFY(!vault.preferences().contains(u"tovi.webdav.baseURL"_s));
            QVERIFY(model.backup().migrationStatus() != migrationBefore);
            QCOMPARE(panel->webDAVField(u"webDAVPassword"_s)->text(), password);
            vault.keychain().failWith(std::nullopt);
        } else {
            QCOMPARE(vault.preferences().string(u"tovi.webdav.baseURL"_s), storedAddress);
            QCOMPARE(vault.preferences().string(u"tovi.webdav.remoteFolder"_s), storedFolder);
            // The saved form is written back to the fields, so the writer sees the trimmed address
            // and the default folder, not what was typed.
            QCOMPARE(panel->webDAVField(u"webDAVBaseURL"_s)->text(), storedAddress);
            QCOMPARE(panel->webDAVField(u"webDAVRemoteFolder"_s)->text(), storedFolder);
            // A typed password leaves its field once the keyring holds it.
            if (!password.isEmpty())
                QCOMPARE(panel->webDAVField(u"webDAVPassword"_s)->text(), QString());
        }
        QCOMPARE(panel->webDAVField(u"webDAVPassword"_s)->echoMode(), QLineEdit::Password);
        verifyPasswordKept(vault, panel);
    }

    // "测试连接": one HEAD with the credentials; the outcome in the header.
    void testingTheConnection_data()
    {
        QTest::addColumn<int>("head");
        QTest::addColumn<QString>("account");
        QTest::addColumn<bool>("foreignHTTP");
        // The beginning of the expected status. For failures it stops at "：" because the detail
        // that follows varies.
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("requests");
        QTest::newRow("207") << 207 << u"writer"_s << false << u"WebDAV 连接成功"_s << 1;
        QTest::newRow("405") << 405 << u"writer"_s << false << u"WebDAV 连接成功"_s << 1;
        QTest::newRow("401") << 401 << u"writer"_s << false << u"WebDAV 连接失败："_s << 1;
        QTest::newRow("no account") << 207 << QString() << false << u"请先填写 WebDAV 地址、账号和密码"_s << 0;
        QTest::newRow("http to another host") << 207 << u"writer"_s << true << u"WebDAV 连接失败："_s << 0;
    }
    void testingTheConnection()
    {
        QFETCH(int, head);
        QFETCH(QString, account);
        QFETCH(bool, foreignHTTP);
        QFETCH(QString, status);
        QFETCH(int, requests);
        ScriptedHttpServer server;
        QVERIFY(server.listen());
        answerByMethod(server, head, 201);
        VaultFixture vault;
        // The stored password serves the test when the field is empty.
        vault.keychain().setItem(KeychainItems::webDAVService(), KeychainItems::webDAVAccount(), kPassword);
        SettingsView view(vault.model(), SettingsPage::project, kPages);
        SettingsProjectPanel *panel = shownPanel(view);
        // The foreign address is plain http on a host other than the scripted server, and that row
        // expects a failure text and no request at the server.
        const QString address = foreignHTTP ? u"http://dav.example.com/dav"_s : server.url(u"/dav"_s).toString();
        fill(panel, {address, account, QString(), u"书稿"_s});
        QLabel *header = line(panel, u"webDAVSection"_s, u"webDAVStatus"_s);
        button(panel, u"webDAVSection"_s, u"testWebDAV"_s)->click();
        // The click may return before the server has answered, so the header is polled until the
        // outcome replaces the progress text.
        QTRY_VERIFY2(header->text().startsWith(status) && header->text() != u"正在测试 WebDAV..."_s,
                     qPrintable(header->text()));
        QVERIFY(server.roundTrip());
        QCOMPARE(server.requestCount(), requests);
        // Basic authentication is the base64 of "account:password", here over UTF-8 bytes. In rows
        // with no request the loop has nothing to compare.
        const QByteArray credentials = "Basic " + (u"writer:"_s + kPassword).toUtf8().toBase64();
        for (const RecordedHttpRequest &request : server.requests()) {
            QCOMPARE(request.method, QByteArray("HEAD"));
            QCOMPARE(request.header("Authorization"), credentials);
        }
        verifyPasswordKept(vault, panel);
    }

    // "上传迁移包": the build, the dry run, one PUT into the remote folder; a
    // second press while it runs does nothing; "取消" sends nothing.
    void uploadingACopy_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("puts");
        QTest::newRow("confirmed") << u"上传副本"_s << u"已上传迁移包副本："_s << 1;
        QTest::newRow("cancelled") << u"取消"_s << u"已取消上传迁移包副本"_s << 0;
    }
    void uploadingACopy()
    {
        QFETCH(QString, answer);
        QFETCH(QString, status);
        QFETCH(int, puts);
        ScriptedHttpServer server;
        QVERIFY(server.listen());
        answerByMethod(server, 207, 201);
        VaultFixture vault;
        vault.writeText(u"01_正文卷/第1章_开端.md"_s, u"雨夜。"_s);
        AppModel &model = vault.model();
        SettingsView view(model, SettingsPage::project, kPages);
        SettingsProjectPanel *panel = shownPanel(view);
        fill(panel, {server.url(u"/dav"_s).toString(), u"writer"_s, kPassword, u"书稿/迁移"_s});
        vault.prompt().answerAlert(answer);
        QPushButton *upload = button(panel, u"webDAVSection"_s, u"uploadMigrationPackage"_s);
        upload->click();
        // The upload button is disabled as soon as the click returns, while other buttons on the
        // page stay usable during the run.
        QVERIFY(!upload->isEnabled());
        QVERIFY(button(panel, u"webDAVSection"_s, u"testWebDAV"_s)->isEnabled());
        QVERIFY(button(panel, u"migrationSection"_s, u"exportMigrationPackage"_s)->isEnabled());
        // Calls the operation directly, since a click on the disabled button would do nothing. The
        // guard against a second run must therefore be in the operation itself; the single alert
        // counted below shows that it held.
        model.backup().uploadProjectMigrationCopyToWebDAV();
        QLabel *header = line(panel, u"webDAVSection"_s, u"webDAVStatus"_s);
        // Building the package, the dry run and the upload all happen in this wait, so it gets 20
        // seconds instead of the default.
        QTRY_VERIFY_WITH_TIMEOUT(header->text().startsWith(status), 20000);
        QVERIFY(upload->isEnabled());
        QCOMPARE(vault.prompt().asked().size(), 1);
        QCOMPARE(vault.prompt().asked().first().title, u"确认上传 WebDAV 副本？"_s);
        QVERIFY(server.roundTrip());
        const QStringList seen = methods(server);
        QCOMPARE(seen.filter(u"PUT "_s).size(), puts);
        if (puts) {
            // The header is the expected prefix followed by the file name. "已上传迁移包副本：" has 9
            // characters, so mid(9) leaves the name, which cannot be known in advance.
            const QString name = header->text().mid(status.size());
            // "/" is excluded from the encoding, so the folder levels survive while the Chinese
            // parts are encoded: "/dav/书稿/" becomes "/dav/%E4%B9%A6%E7%A8%BF/".
            QCOMPARE(seen.filter(u"PUT "_s).first(),
                     u"PUT "_s + QString::fromLatin1(QUrl::toPercentEncoding(u"/dav/书稿/迁移/"_s + name, "/")));
        }
        verifyPasswordKept(vault, panel);
    }

    // Narrow: the headers stack and their statuses wrap, the two fields stack.
    void narrowWidthStacks()
    {
        VaultFixture vault;
        AppModel &model = vault.model();
        // Set before the view is built, so the migration header has this long text from its first
        // layout on.
        model.backup().migrationStatus =
            u"导出失败：迁移包无法写入所选位置，磁盘空间不足或没有写入权限；请换一个文件夹再试，或先清理外置盘上的旧迁移包：书稿-Norvelle-迁移包-20260301.zip"_s;
        SettingsView view(model, SettingsPage::project, kPages);
        SettingsProjectPanel *panel = shownPanel(view, 1300);
        auto *header = panel->section(u"betaFeedbackSection"_s)->findChild<AdaptiveHeader *>();
        auto *credentials = panel->findChild<NORVELLEAdaptiveButtonGroup *>(u"webDAVCredentials"_s);
        // The wide check uses the diagnostics card, whose status this test leaves alone; the
        // narrow check below uses the migration card with its long one.
        QTRY_VERIFY(header->isRow());
        QVERIFY(credentials->isRow());
        view.resize(view.minimumWidth(), 800);
        auto *migration = panel->section(u"migrationSection"_s)->findChild<AdaptiveHeader *>();
        QTRY_VERIFY(!migration->isRow());
        QTRY_VERIFY(!credentials->isRow());
        QLabel *status = line(panel, u"migrationSection"_s, u"migrationStatus"_s);
        // More than one and a half font heights means at least two lines. The comparison that
        // follows confirms the text was wrapped and not shortened.
        QTRY_VERIFY(status->height() > status->fontMetrics().height() * 1.5);
        QCOMPARE(status->text(), model.backup().migrationStatus());
    }
};

// The .moc include below is needed because a Q_OBJECT class is declared in this .cpp and not in a
// header.
QTEST_MAIN(TestSettingsProjectPage)
#include "tst_settings_project_page.moc"
