/*
 * Checks how a vault gets its main outline: the sheet that asks for it, what its buttons do, and
 * the check on opening a vault that decides whether to ask. An outline file found on disk is
 * merely detected; it counts as stored once the project metadata names it, and that moment can
 * also start the build of the project and its rule pack. Most sheet tests set the prompt's state
 * by hand through Prompted and count the builds instead of running them. The later tests go the
 * whole way, from opening a vault to the real build and the shell's sheets.
 */
#include <QDir>
#include <QFontDatabase>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "app/ShellTopic.h"
#include "backup/BackupTopic.h"
#include "platform/PreferenceStore.h"
#include "skills/SkillsTopic.h"
#include "support/ScratchFileSystem.h"
#include "support/ScriptedUserPrompt.h"
#include "support/TestApp.h"
#include "support/VaultFixture.h"
#include "ui/DesignComponents.h"
#include "ui/shell/ShellSheets.h"
#include "vault/VaultTopic.h"
#include "vault/views/VaultOutlinePromptView.h"

using namespace Qt::StringLiterals;

// Lets the enum travel through the test tables, which keep their values as QVariant. The macro has
// to stand outside any namespace and before the first column of this type.
Q_DECLARE_METATYPE(VaultOutlinePromptKind)

namespace {

// Relative to the vault. The official template is created at this same path, so a file written
// here beforehand is the one that creation has to keep.
const QString kSynopsis = u"00_大纲与设定/Synopsis.md"_s;
// Kept as bytes, so that a file left alone can be compared exactly.
const QByteArray kOutline = "# 雨港\n\n## 故事主线\n\n林舟回到港口。\n";

// The outline written and recorded in the project metadata, as a saved one is.
void saveOutline(VaultFixture &vault)
{
    // Two steps are needed: with the file alone the outline would be detected and asked about, and
    // the path in the metadata makes it a saved one.
    vault.writeMainOutline(kSynopsis, QString::fromUtf8(kOutline));
    vault.vault().projectMetadata.modify(
        [](NORVELLEProjectMetadata &metadata) { metadata.mainOutlineRelativePath = kSynopsis; });
}

// A vault whose outline prompt is `kind`; the project builds it would start are counted.
struct Prompted {
    // Declared first, so the model is there when the constructor fills in the prompt.
    VaultFixture vault;
    // Counts calls of the build hook, which is replaced in the constructor.
    int bootstraps = 0;

    // Puts the topic into the state it has while the sheet is open, without running the check that
    // leads there. The path matters for confirmDetected alone and is dropped for a missing
    // outline.
    explicit Prompted(VaultOutlinePromptKind kind, const QString &path = kSynopsis, bool bootstrap = true)
    {
        VaultOutlinePromptState prompt;
        prompt.kind = kind;
        prompt.detectedRelativePath = kind == VaultOutlinePromptKind::confirmDetected ? path : QString();
        prompt.title = u"确认主纲要"_s;
        prompt.message = u"系统判断"_s;
        prompt.detail = u"确认后会把它设为当前主纲要。"_s;
        prompt.shouldBootstrapProject = bootstrap;
        vault.vault().vaultOutlinePrompt = prompt;
        vault.vault().showingVaultOutlinePrompt = true;
        vault.model().shell().statusText = u"等待确认主纲要"_s;
        // The hook captures this, so a Prompted has to stay where it was built: a copy would count
        // into the old object. It returns false, as a build that did nothing, so the status line
        // the tests read comes from the button's own operation.
        vault.vault().projectBootstrap = [this] {
            ++bootstraps;
            return false;
        };
    }
    VaultTopic &topic() { return vault.vault(); }
    QString status() { return vault.model().shell().statusText(); }
};

// Icon labels carry their symbol's name in a dynamic property. The first one that has it and is
// not hidden wins; without one the result is empty. isHidden() is asked because isVisible() would
// be false for all labels of a sheet that is not open.
QString symbolOf(const QWidget *within)
{
    for (const QLabel *label : within->findChildren<QLabel *>())
        if (const QString symbol = label->property("symbol").toString(); !symbol.isEmpty() && !label->isHidden())
            return symbol;
    return {};
}

// The order of the titles is that of this list and not of the layout. isVisibleTo() tells whether
// a button would show with the view, so the view need not be open.
QStringList shownButtons(const VaultOutlinePromptView &view)
{
    QStringList titles;
    for (QPushButton *button : {view.laterButton(), view.chooseButton(), view.confirmButton(), view.createButton()})
        if (button->isVisibleTo(&view))
            titles.append(button->text());
    return titles;
}

} // namespace

// The main-outline sheet and the operations behind its buttons.
class TestVaultOutlinePrompt : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The first two rows differ in the path alone: without one the part with the system's
    // judgement is hidden, while the buttons stay the same.
    void scopes_data()
    {
        QTest::addColumn<VaultOutlinePromptKind>("kind");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("headerSymbol");
        QTest::addColumn<bool>("judgement");
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<QString>("prominent");
        QTest::newRow("confirm a detected file")
            << VaultOutlinePromptKind::confirmDetected << kSynopsis << u"doc.text.magnifyingglass"_s << true
            << QStringList{u"稍后再说"_s, u"不是这个，重新选择"_s, u"确认这是主纲要"_s} << u"确认这是主纲要"_s;
        QTest::newRow("confirm without a path")
            << VaultOutlinePromptKind::confirmDetected << QString() << u"doc.text.magnifyingglass"_s << false
            << QStringList{u"稍后再说"_s, u"不是这个，重新选择"_s, u"确认这是主纲要"_s} << u"确认这是主纲要"_s;
        QTest::newRow("missing outline") << VaultOutlinePromptKind::missingOutline << QString() << u"doc.badge.plus"_s
                                         << false
                                         << QStringList{u"稍后再说"_s, u"选择现有主纲要文件"_s, u"新建官方主纲要模板"_s}
                                         << u"新建官方主纲要模板"_s;
    }
    // The sheet is built but not opened; its content is set from the prompt in the constructor, so
    // visibility is asked relative to a parent.
    void scopes()
    {
        QFETCH(VaultOutlinePromptKind, kind);
        QFETCH(QString, path);
        QFETCH(QString, headerSymbol);
        QFETCH(bool, judgement);
        QFETCH(QStringList, buttons);
        QFETCH(QString, prominent);
        Prompted p(kind, path);
        VaultOutlinePromptView view(p.vault.model());
        QCOMPARE(view.findChild<QLabel *>(u"vaultOutlinePrompt.title"_s)->text(), u"确认主纲要"_s);
        QCOMPARE(symbolOf(view.findChild<QLabel *>(u"vaultOutlinePrompt.title"_s)->parentWidget()), headerSymbol);
        auto *card = view.findChild<QWidget *>(u"vaultOutlinePrompt.judgement"_s);
        // Asked relative to the card, so the answer does not depend on whether the card or the
        // sheet is on screen.
        QCOMPARE(view.findChild<QWidget *>(u"vaultOutlinePrompt.judgementHeading"_s)->isVisibleTo(card), judgement);
        auto *pathLabel = view.findChild<QLabel *>(u"vaultOutlinePrompt.path"_s);
        QCOMPARE(pathLabel->isVisibleTo(card), judgement);
        if (judgement) {
            QCOMPARE(pathLabel->text(), path);
            QVERIFY(pathLabel->textInteractionFlags() & Qt::TextSelectableByMouse);
            // The label asks for the system's fixed font; which face fontconfig
            // gives for it (and whether Qt calls that face fixed-pitch) is the
            // machine's business.
            const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
            QCOMPARE(pathLabel->font().family(), fixed.family());
            QCOMPARE(pathLabel->font().styleHint(), fixed.styleHint());
        }
        QCOMPARE(view.findChild<QLabel *>(u"vaultOutlinePrompt.detail"_s)->text(), u"确认后会把它设为当前主纲要。"_s);
        QCOMPARE(view.findChildren<QLabel *>(u"vaultOutlinePrompt.rule"_s).size(), 5);
        QCOMPARE(shownButtons(view), buttons);
        // Compares both ways: the expected button has to be marked as prominent and the other
        // shown ones must not be.
        for (QPushButton *button : view.findChildren<QPushButton *>())
            if (button->isVisibleTo(&view))
                QCOMPARE(button->property("prominent").toBool(), button->text() == prominent);
    }

    // Putting the question off closes the sheet and clears the flag. The prompt's content stays,
    // so it can be shown again, and nothing is saved or built.
    void laterKeepsThePromptAndTheStatusLine()
    {
        Prompted p(VaultOutlinePromptKind::confirmDetected);
        // A copy taken before the click, for comparing the whole state afterwards.
        const VaultOutlinePromptState before = p.topic().vaultOutlinePrompt();
        VaultOutlinePromptView view(p.vault.model());
        view.open();
        view.laterButton()->click();
        QVERIFY(!view.isVisible());
        QVERIFY(!p.topic().showingVaultOutlinePrompt());
        QCOMPARE(p.topic().vaultOutlinePrompt(), before);
        QCOMPARE(p.status(), u"等待确认主纲要"_s);
        QVERIFY(!p.topic().hasStoredMainOutline());
        QCOMPARE(p.bootstraps, 0);
    }

    // A confirmed path is saved first and the build follows, if the prompt asks for one. A blank
    // path and a path out of the vault stop before that, so their count is 0 although the prompt
    // asks for a build.
    void confirm_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("bootstrap");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("bootstraps");
        QTest::newRow("empty path") << u"  "_s << true << u"没有可确认的主纲要"_s << 0;
        QTest::newRow("with a rule pack to build") << kSynopsis << true << u"已确认主纲要"_s << 1;
        QTest::newRow("nothing to build") << kSynopsis << false << u"已确认主纲要"_s << 0;
        QTest::newRow("outside the vault") << u"../elsewhere.md"_s << true << u"设置主纲要失败："_s << 0;
    }
    void confirm()
    {
        QFETCH(QString, path);
        QFETCH(bool, bootstrap);
        QFETCH(QString, status);
        QFETCH(int, bootstraps);
        Prompted p(VaultOutlinePromptKind::confirmDetected, path, bootstrap);
        // Written for all rows, so a refusal comes from the path in the prompt and not from a
        // missing outline.
        p.vault.write(kSynopsis, kOutline);
        VaultOutlinePromptView view(p.vault.model());
        view.open();
        view.confirmButton()->click();
        QVERIFY(!view.isVisible());
        QVERIFY(!p.topic().showingVaultOutlinePrompt());
        // Compared by its beginning, since the failure line goes on with a reason that the table
        // leaves out.
        QVERIFY2(p.status().startsWith(status), qPrintable(p.status()));
        QCOMPARE(p.bootstraps, bootstraps);
        // Derived from the expected line, so the table needs no extra column: the outline is
        // stored exactly in the rows that end as confirmed.
        const bool saved = status == u"已确认主纲要"_s;
        QCOMPARE(p.topic().hasStoredMainOutline(), saved);
        if (saved)
            QCOMPARE(p.topic().mainOutlineRelativePath(), kSynopsis);
    }

    void chooseAnother_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("cancelled panel") << true;
        QTest::newRow("a file chosen") << false;
    }
    // The sheet closes in both cases, even if the file panel is cancelled. A chosen file may have
    // another name and folder than the official one.
    void chooseAnother()
    {
        QFETCH(bool, cancel);
        Prompted p(VaultOutlinePromptKind::missingOutline);
        const QString chosen = p.vault.path(u"旧稿/总纲.md"_s);
        p.vault.write(u"旧稿/总纲.md"_s, kOutline);
        // nullopt stands for a cancelled panel. The answer has to be queued before the click,
        // because the panel is asked for while the click is handled.
        if (cancel)
            p.vault.prompt().answerOpen(std::nullopt);
        else
            p.vault.prompt().answerOpen(QStringList{chosen});
        VaultOutlinePromptView view(p.vault.model());
        view.open();
        view.chooseButton()->click();
        QVERIFY(!view.isVisible());
        // A used-up answer proves that the panel was really opened, which matters for the
        // cancelled row, where little else changes.
        QVERIFY(p.vault.prompt().allAnswersUsed());
        QCOMPARE(p.vault.prompt().openPanels().first().title, u"选择这本小说的主纲要 md"_s);
        QCOMPARE(p.topic().hasStoredMainOutline(), !cancel);
        // Choosing a file starts one build, since Prompted asks for a build by default.
        QCOMPARE(p.bootstraps, cancel ? 0 : 1);
        // A cancelled choice must not fall back to making the template.
        if (cancel)
            QVERIFY(!QFileInfo::exists(p.vault.path(kSynopsis)));
    }

    // The template is made (or an existing Synopsis.md kept) and opened; the
    // project is never built from it, whatever the prompt says.
    void createTheTemplate_data()
    {
        QTest::addColumn<bool>("existing");
        QTest::newRow("new template") << false;
        QTest::newRow("existing Synopsis.md kept") << true;
    }
    void createTheTemplate()
    {
        QFETCH(bool, existing);
        Prompted p(VaultOutlinePromptKind::missingOutline, QString(), true);
        if (existing)
            p.vault.write(kSynopsis, kOutline);
        VaultOutlinePromptView view(p.vault.model());
        view.open();
        view.createButton()->click();
        QVERIFY(!view.isVisible());
        QVERIFY(!p.topic().showingVaultOutlinePrompt());
        // The line is the same whether the template was written or an existing file was kept.
        QCOMPARE(p.status(), u"已新建官方主纲要模板，请先补全"_s);
        QCOMPARE(p.topic().mainOutlineRelativePath(), kSynopsis);
        QVERIFY(p.topic().hasStoredMainOutline());
        // The kept file has to match byte for byte; of a new template it is only asked that it is
        // not empty.
        if (existing)
            QCOMPARE(p.vault.read(kSynopsis), kOutline);
        else
            QVERIFY(!p.vault.read(kSynopsis).isEmpty());
        QCOMPARE(p.bootstraps, 0);
    }

    // The general line stays short while the outline's own status gives the reason. The later
    // steps of the creation must not replace the failure with a success text.
    void aFailedCreationKeepsItsFailure()
    {
        Prompted p(VaultOutlinePromptKind::missingOutline);
        // A small file system of 256 KiB at the outline's folder, which is then made read-only, so
        // that writing the template fails. Where it cannot be mounted, a plain file takes the
        // folder's place and nothing can be created under it.
        ScratchFileSystem disk(256 * 1024, p.vault.path(u"00_大纲与设定"_s));
        if (disk.isMounted())
            QVERIFY(disk.remountReadOnly());
        else
            p.vault.write(u"00_大纲与设定"_s, "not a folder");
        VaultOutlinePromptView view(p.vault.model());
        view.open();
        view.createButton()->click();
        QVERIFY(!view.isVisible());
        QCOMPARE(p.status(), u"创建主纲要失败"_s);
        QVERIFY(p.topic().mainOutlineStatus().startsWith(u"创建主纲要失败："_s));
        QVERIFY(!p.topic().hasStoredMainOutline());
        QCOMPARE(p.bootstraps, 0);
    }

    void narrowWidthsStackTheButtons()
    {
        Prompted p(VaultOutlinePromptKind::missingOutline);
        VaultOutlinePromptView view(p.vault.model());
        // Narrower than the sheet's own minimum, as a large font would make it.
        view.setMinimumSize(0, 0);
        // 900 pixels leave room for the three buttons in a row. The last one's right edge then has
        // to reach at least 900 - 16 - 2 = 882.
        view.resize(900, 420);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // The arrangement follows the resize through later events, so the check is repeated until
        // it holds.
        QTRY_VERIFY(view.buttonGroup()->isRow());
        // In a row they sit at the trailing edge.
        QTRY_VERIFY(view.createButton()->mapTo(&view, QPoint(view.createButton()->width(), 0)).x() >=
                    view.width() - 16 - 2);
        // Goes narrow and wide again, since a group that stacks its buttons must also be able to
        // return to a row.
        view.resize(280, 420);
        QTRY_VERIFY(!view.buttonGroup()->isRow());
        view.resize(900, 420);
        QTRY_VERIFY(view.buttonGroup()->isRow());
    }

    // The outline check of a vault switch.
    void promptAtVaultOpen_data()
    {
        // Two questions decide the result: is an outline saved, detected or absent, and does the
        // vault have its own rule pack. A saved one is not asked about, and if the rule pack is
        // missing the build runs at once. In the rows that show nothing, the kind and detail are
        // placeholders and are not compared.
        QTest::addColumn<QString>("outline"); // a file written, "saved" when also saved as the outline
        QTest::addColumn<bool>("rulePack");
        QTest::addColumn<bool>("showing");
        QTest::addColumn<QString>("status");
        QTest::addColumn<VaultOutlinePromptKind>("kind");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<int>("bootstraps");
        QTest::newRow("detected, no rule pack")
            << kSynopsis << false << true << u"等待确认主纲要"_s << VaultOutlinePromptKind::confirmDetected
            << u"确认后会把它设为当前主纲要，并补齐这个 vault 需要的工程文件和本书规则包。"_s << 0;
        QTest::newRow("detected, own rule pack")
            << kSynopsis << true << true << u"等待确认主纲要"_s << VaultOutlinePromptKind::confirmDetected
            << u"确认后会把它设为当前主纲要。"_s << 0;
        QTest::newRow("nothing found") << QString() << false << true << u"等待创建或选择主纲要"_s
                                       << VaultOutlinePromptKind::missingOutline
                                       << u"你可以现在新建官方主纲要模板，或者手动选择现有主纲要 / 旧主纲文件。"_s << 0;
        QTest::newRow("saved, no rule pack: the build, then the switch's line")
            << u"saved"_s << false << false << u"已打开"_s << VaultOutlinePromptKind::missingOutline << QString() << 1;
        QTest::newRow("saved, own rule pack")
            << u"saved"_s << true << false << u"已打开"_s << VaultOutlinePromptKind::missingOutline << QString() << 0;
    }
    // The vault is made ready on disk first, then the check runs once with 已打开 as the line to show
    // if there is nothing to ask.
    void promptAtVaultOpen()
    {
        QFETCH(QString, outline);
        QFETCH(bool, rulePack);
        QFETCH(bool, showing);
        QFETCH(QString, status);
        QFETCH(VaultOutlinePromptKind, kind);
        QFETCH(QString, detail);
        QFETCH(int, bootstraps);
        VaultFixture vault;
        // "saved" is a marker and not a path; other non-empty values are files to write, which the
        // check then has to detect.
        if (outline == u"saved"_s)
            saveOutline(vault);
        else if (!outline.isEmpty())
            vault.write(outline, kOutline);
        if (rulePack) {
            vault.writeText(u"skills/my-rules/SKILL.md"_s,
                            u"---\nname: my-rules\ndescription: 我的规则\n---\n\n# 我的规则\n"_s);
            // The file was written past the model, so the skills are loaded again before the check
            // looks for a rule pack.
            vault.model().skills().loadSkills();
        }
        int built = 0;
        // Counts in place of the real build and returns false, so the line of the vault switch
        // stays visible after it.
        vault.vault().projectBootstrap = [&built] {
            ++built;
            return false;
        };
        vault.vault().promptVaultOutlineIfNeeded(u"已打开"_s);
        QCOMPARE(vault.vault().showingVaultOutlinePrompt(), showing);
        QCOMPARE(vault.model().shell().statusText(), status);
        QCOMPARE(built, bootstraps);
        if (showing) {
            const VaultOutlinePromptState &prompt = vault.vault().vaultOutlinePrompt();
            QCOMPARE(prompt.kind, kind);
            QCOMPARE(prompt.detail, detail);
            // The offer to build depends on the missing rule pack alone, so it is also set when no
            // outline was found.
            QCOMPARE(prompt.shouldBootstrapProject, !rulePack);
            QCOMPARE(prompt.detectedRelativePath, outline);
            if (!outline.isEmpty())
                QCOMPARE(prompt.message, u"系统判断 `"_s + kSynopsis + u"` 是这个 vault 的主纲要入口文件。"_s);
        }
    }

    // Opening a vault whose outline the load only detects (and a save during
    // the load records) asks to confirm it; confirmed, it is asked no more.
    void openingAVaultAsksToConfirmTheDetectedOutline()
    {
        // The app starts in the first folder, so opening the second is a real switch. The outline
        // is written there before the app exists.
        QTemporaryDir first;
        QTemporaryDir second;
        writeTestFile(QDir(second.path()).filePath(kSynopsis), kOutline);
        TestApp app([&](PreferenceStore &p) {
            p.setValue(u"tovi.projectRoot"_s, first.path());
            p.setValue(u"tovi.betaOnboardingCompleted"_s, true);
        });
        VaultTopic &vault = app->vault();
        // Both answers are queued before openVault(), which asks for the folder and shows its
        // notice while it runs. The second opening below uses up two new ones.
        app.prompt().answerOpen(QStringList{second.path()});
        app.prompt().answerAlert(u"知道了"_s);
        vault.openVault();
        QCOMPARE(vault.projectRoot(), second.path());
        QVERIFY(vault.showingVaultOutlinePrompt());
        QCOMPARE(vault.vaultOutlinePrompt().kind, VaultOutlinePromptKind::confirmDetected);
        QCOMPARE(vault.vaultOutlinePrompt().detectedRelativePath, kSynopsis);
        QCOMPARE(app->shell().statusText(), u"等待确认主纲要"_s);

        VaultOutlinePromptView view(app.model());
        view.open();
        view.confirmButton()->click();
        // Confirming stores the path in the vault itself. The second opening reads it from there,
        // which is why no question comes up again.
        QCOMPARE(app->shell().statusText(), u"已确认主纲要"_s);
        app.prompt().answerOpen(QStringList{second.path()});
        app.prompt().answerAlert(u"知道了"_s);
        vault.openVault();
        QVERIFY(!vault.showingVaultOutlinePrompt());
    }

    // The model's own build: the outline's project and rule pack, once; a
    // vault with its own rule pack is left as it is.
    void theBootstrapBuildsTheProjectOnce()
    {
        VaultFixture vault;
        saveOutline(vault);
        // Both conditions for a build are checked first: the outline is stored and the vault has
        // no rule pack of its own.
        QVERIFY(vault.vault().hasStoredMainOutline());
        QVERIFY(!vault.model().backup().vaultHasOwnRulePack());
        QVERIFY(vault.vault().bootstrapProjectFromMainOutline());
        QCOMPARE(vault.model().shell().statusText(), u"已检测到主纲要，并自动生成小说工程"_s);
        QVERIFY(QFileInfo(vault.path(u"skills"_s)).isDir());
        QVERIFY(vault.model().backup().vaultHasOwnRulePack());
        // A text that no operation sets, so the next call would show if it touched the line. That
        // call returns false because the first build has left a rule pack in the vault.
        vault.model().shell().statusText = u"别的状态"_s;
        QVERIFY(!vault.vault().bootstrapProjectFromMainOutline());
        QCOMPARE(vault.model().shell().statusText(), u"别的状态"_s);
    }

    // The window's sheets open the prompt while its flag is set and clear the flag when it closes.
    void theShellShowsThePromptWhileItsFlagIsSet()
    {
        Prompted p(VaultOutlinePromptKind::missingOutline);
        // Prompted sets the flag, so it is cleared before the sheets are built. Setting it again
        // further down is then the change that has to open the prompt.
        p.topic().showingVaultOutlinePrompt = false;
        QMainWindow window;
        window.resize(1000, 700);
        window.show();
        // Gets the window as the place for its sheets, so it is declared after it and destroyed
        // before it.
        ShellSheets sheets(p.vault.model(), &window);
        p.topic().showingVaultOutlinePrompt = true;
        QTRY_VERIFY(sheets.vaultOutlinePrompt() && sheets.vaultOutlinePrompt()->isVisible());
        QVERIFY(sheets.vaultOutlinePrompt()->width() >= 420);
        sheets.vaultOutlinePrompt()->reject();
        QVERIFY(!p.topic().showingVaultOutlinePrompt());
        // The flag falls as soon as the sheet is rejected, but the pointer may be cleared a little
        // later, through the event loop.
        QTRY_VERIFY(!sheets.vaultOutlinePrompt());
    }
};

// Creates the QApplication that the sheets and the fonts need, and runs the slots in the order of
// their declaration.
QTEST_MAIN(TestVaultOutlinePrompt)
#include "tst_vault_outline_prompt.moc"
