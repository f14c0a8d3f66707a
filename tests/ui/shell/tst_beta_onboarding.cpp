/*
 * Checks the first-run page that lies as a sheet over the main window: what it shows for a given
 * project, which of its buttons end it and how it is brought back. A test sets up a model through
 * TestApp or VaultFixture, builds a Window over it and waits for the sheet before it looks up
 * widgets by object name. Dialogs are answered from a script, and an answer is queued before the
 * click that asks for it. The page redraws some time after the model changes, so label texts are
 * polled after a change, while the closing of the sheet is checked right after the click.
 */
#include <memory>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>

#include "ai/provider/AIProviderTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "app/Clock.h"
#include "app/ShellTopic.h"
#include "backup/BackupTopic.h"
#include "editor/EditorTopic.h"
#include "platform/widgets/SafeWebView.h"
#include "settings/SettingsNavigation.h"
#include "settings/views/OutlineEnrichmentPreviewDialog.h"
#include "skills/SkillsTopic.h"
#include "support/TestApp.h"
#include "support/VaultFixture.h"
#include "ui/DesignComponents.h"
#include "ui/MainWindow.h"
#include "ui/ViewSymbolsTestSupport.h"
#include "ui/settings/SettingsView.h"
#include "ui/shell/BetaOnboardingView.h"
#include "ui/shell/ContentView.h"
#include "ui/shell/HelpCommandCenterView.h"
#include "ui/shell/ShellSheets.h"
#include "vault/PreferencesTopic.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// Relative to the vault's root. A vault made with the new-vault button gets its outline at this
// path too, which aNewVaultClosesThePage checks.
const QString kOutline = u"00_大纲与设定/Synopsis.md"_s;

// The window over a model, with the first-run sheet as it presents it.
struct Window {
    // The window works on the model it is given, so each Window is declared after the app or
    // fixture that owns the model and is destroyed before it.
    std::unique_ptr<MainWindow> window;

    explicit Window(AppModel &model, QSize size = {1280, 860})
        : window(std::make_unique<MainWindow>(model))
    {
        window->resize(size);
        window->show();
    }
    // Can be null while no sheet has been made; sheetShows allows for that. page, find and the
    // helpers built on find do not, so they are for use after waitForSheet has returned true.
    ShellSheet *sheet() const { return window->contentView()->sheets()->sheet(ShellSheets::Kind::onboarding); }
    bool sheetShows() const { return sheet() && sheet()->isVisible(); }
    BetaOnboardingView *page() const { return sheet()->findChild<BetaOnboardingView *>(); }
    template <typename T = QWidget>
    T *find(const QString &name) const
    {
        return sheet()->findChild<T *>(name);
    }
    QString text(const QString &name) const { return find<QLabel>(name)->text(); }
    QPushButton *button(const QString &name) const { return find<QPushButton>(name); }
};

// The sheet is not expected to be up as soon as the window's show returns. qWaitFor processes
// events while it polls, for at most 5000 ms, and returns false after that.
bool waitForSheet(const Window &w)
{
    return QTest::qWaitFor([&w] { return w.sheetShows(); }, 5000);
}

QMenu *menuOf(QMenuBar *bar, const QString &name)
{
    return bar->findChild<QMenu *>(name);
}

// Compares the full text and gives null if no action has it. aCancelledPanelChangesNothing uses
// the null to tell button names from menu titles.
QAction *menuAction(QMenu *menu, const QString &title)
{
    for (QAction *action : menu->actions())
        if (action->text() == title)
            return action;
    return nullptr;
}

// Hidden actions are left out and a separator becomes "—", so one list comparison covers the
// entries, their order and their grouping.
QStringList visibleTitles(QMenu *menu)
{
    QStringList titles;
    for (QAction *action : menu->actions())
        if (action->isVisible())
            titles.append(action->isSeparator() ? u"—"_s : action->text());
    return titles;
}

} // namespace

class TestBetaOnboarding : public QObject
{
    Q_OBJECT

public:
    // Qt Test calls initMain before it creates the application object, so the scheme is registered
    // by the time the application starts. No test object exists at that point, which is why the
    // function is static.
    static void initMain() { SafeWebView::registerScheme(); }

private Q_SLOTS:
    // The page follows the project: the recommendation and the footer's
    // hint, the primary button, the outline buttons with their tool tips,
    // "旧稿导入" in "更多入口" and the AI button.
    void drawsTheStateOfTheProject_data()
    {
        QTest::addColumn<int>("vaultState"); // 0 ready, 1 never chosen, 2 remembered but deleted
        QTest::addColumn<bool>("outline");
        QTest::addColumn<bool>("rulePack");
        QTest::addColumn<bool>("key");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<QString>("recommendation");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QString>("primary");

        const QString noVault = u"先新建或打开小说 Vault。旧稿导入、主纲要和资料库都需要明确写入位置。"_s;
        const QString noOutline = u"Vault 已就绪。下一步创建或选择主纲要 md；旧小说也可以先走旧稿导入向导。"_s;
        const QString ready = u"小说工程已准备好。现在进入写作台，从写作中枢或 Threadboard 开始写第一章。"_s;
        const QString build = u"主纲要已就绪。建议先点“预览并生成项目工程”，生成本书规则、设定候选和本书规则包。"_s;
        const QString hintOrder = u"推荐顺序：Vault -> 主纲要 -> 构建工程/开始写作。旧稿可先走导入向导。"_s;
        const QString hintVault = u"Vault 已就绪。下一步选择或创建主纲要 md。"_s;
        const QString hintBuild = u"建议下一步点击“预览并生成项目工程”，生成本书规则和本书规则包。"_s;
        const QString hintReady = u"小说工程已准备好，可以开始写作。"_s;
        QTest::newRow("no vault chosen") << 1 << false << false << false << false << noVault << hintOrder
                                         << u"进入写作"_s;
        // The recorded outline does not help here: a vault that cannot be found has to be replaced
        // first, so the texts are the same as with no vault chosen.
        QTest::newRow("remembered vault deleted, outline recorded")
            << 2 << true << false << true << false << noVault << hintOrder << u"进入写作"_s;
        QTest::newRow("empty vault") << 0 << false << false << false << false << noOutline << hintVault
                                     << u"进入写作"_s;
        // The texts follow different conditions. The recommendation still asks for the outline,
        // while the hint and the primary button's text go by the rule pack and already say ready.
        QTest::newRow("rule pack without outline")
            << 0 << false << true << false << false << noOutline << hintReady << u"开始写作"_s;
        QTest::newRow("outline, no rule pack, key") << 0 << true << false << true << false << build << hintBuild
                                                    << u"进入写作"_s;
        QTest::newRow("outline and rule pack, AI cooling down")
            << 0 << true << true << true << true << ready << hintReady << u"开始写作"_s;
        // Without a key the AI button offers the settings instead of a test, so a cooldown must
        // not disable it.
        QTest::newRow("outline and rule pack, busy but no key")
            << 0 << true << true << false << true << ready << hintReady << u"开始写作"_s;
    }
    void drawsTheStateOfTheProject()
    {
        QFETCH(int, vaultState);
        QFETCH(bool, outline);
        QFETCH(bool, rulePack);
        QFETCH(bool, key);
        QFETCH(bool, busy);
        QFETCH(QString, recommendation);
        QFETCH(QString, hint);
        QFETCH(QString, primary);
        const QDateTime now = QDateTime::currentDateTime();
        // The clock stands still at now, so the cooldown that ends 30 seconds later cannot run out
        // while the row is being checked.
        Clock::Override clock(now);
        VaultFixture vault;
        AppModel &model = vault.model();
        if (outline)
            vault.writeMainOutline(kOutline, u"# 主纲要\n\n一个故事。"_s);
        if (rulePack)
            model.skills().skills = {SkillProfile{u"book"_s, u"本书"_s, {}, {}, vault.path(u"skills/本书/SKILL.md"_s), {}}};
        if (key)
            model.aiProvider().apiKey = u"sk-test-Onboarding0123456789abcdef"_s;
        if (busy)
            model.aiRuns().aiModelRuntimeState.modify([&](AIModelRuntimeState &state) {
                // The field holds seconds since the epoch as a double, while the clock gives
                // milliseconds: 1700000000500 ms become 1700000000.5, and the cooldown ends at
                // 1700000030.5.
                state.cooldownUntilEpoch = double(now.toMSecsSinceEpoch()) / 1000.0 + 30;
            });
        // This folder is not created. State 1 clears the flag and leaves the root as it is; state
        // 2 keeps the flag and points the root at the missing folder.
        const QString gone = vault.path(u"已删除的书"_s);
        if (vaultState == 1)
            vault.vault().hasProjectRootConfigured = false;
        if (vaultState == 2)
            vault.vault().projectRoot = gone;
        const bool ready = vaultState == 0;

        // The state is in the model before the window exists, so the first drawing already has to
        // be right and no check depends on a later update.
        Window w(model);
        QVERIFY(waitForSheet(w));
        QCOMPARE(w.text(u"onboarding.recommendation"_s), recommendation);
        QCOMPARE(w.text(u"onboarding.footerHint"_s), hint);
        QCOMPARE(w.button(u"onboarding.primary"_s)->text(), primary);
        // Text and enabled state are separate: with a rule pack but no outline the button reads
        // 开始写作 and still cannot be pressed.
        QCOMPARE(w.button(u"onboarding.primary"_s)->isEnabled(), ready && outline);
        QCOMPARE(w.text(u"onboarding.vaultState"_s), ready ? u"当前 Vault 已就绪"_s : u"还没有可用 Vault"_s);
        QCOMPARE(w.text(u"onboarding.vaultPath"_s), vault.vault().projectRoot());
        if (vaultState == 2)
            QCOMPARE(w.text(u"onboarding.vaultPath"_s), gone);

        const QString needsVault = u"请先新建或打开小说 Vault。"_s;
        for (const auto &[name, readyTip] :
             {std::pair{u"onboarding.createOutline"_s, u"在当前 Vault 内创建本书主纲要。"_s},
              std::pair{u"onboarding.chooseOutline"_s, u"选择当前 Vault 内已有主纲要 md。"_s}}) {
            QCOMPARE(w.button(name)->isEnabled(), ready);
            QCOMPARE(w.button(name)->toolTip(), ready ? readyTip : needsVault);
        }
        QPushButton *preview = w.button(u"onboarding.previewEngineering"_s);
        QCOMPARE(preview->isEnabled(), ready && outline);
        // The missing vault is named before the missing outline: in the row with a deleted vault
        // and a recorded outline the tip still asks for the vault.
        QCOMPARE(preview->toolTip(), !ready     ? needsVault
                                     : !outline ? u"请先新建或选择主纲要 md。"_s
                                                : u"先预览将生成的工程文件和设定候选，再确认写入。"_s);
        QCOMPARE(w.button(u"onboarding.openOutline"_s)->isVisibleTo(w.sheet()), ready && outline);
        QCOMPARE(w.find<QLabel>(u"onboarding.outlinePath"_s)->isVisibleTo(w.sheet()), ready && outline);
        if (ready && outline)
            QCOMPARE(w.text(u"onboarding.outlinePath"_s), kOutline);
        QCOMPARE(w.text(u"onboarding.rulePack"_s),
                 rulePack ? u"已检测到 vault 内本书规则包"_s : u"丰富工程后会生成 vault 专属本书规则包"_s);
        QCOMPARE(w.find<QLabel>(u"onboarding.rulePackSymbol"_s)->property("symbol").toString(),
                 rulePack ? u"checkmark.seal.fill"_s : u"puzzlepiece.extension"_s);

        // 旧稿导入 is the one entry that depends on the vault. Without one it is hidden, while the
        // other three and the separator stay in place.
        QMenu *more = w.page()->moreEntriesMenu();
        QCOMPARE(visibleTitles(more), ready ? (QStringList{u"工程化导入"_s, u"快速试用 Vault"_s, u"旧稿导入"_s, u"—"_s,
                                                           u"导入软件迁移包"_s})
                                            : (QStringList{u"工程化导入"_s, u"快速试用 Vault"_s, u"—"_s,
                                                           u"导入软件迁移包"_s}));
        QPushButton *ai = w.button(u"onboarding.aiButton"_s);
        QCOMPARE(ai->text(), key ? u"测试 AI"_s : u"配置 AI"_s);
        QCOMPARE(ai->isEnabled(), !(key && busy));
        QVERIFY(symbolsMissingTheirIcon(*w.page()).isEmpty());
    }

    // First launch with no preferences: the page over the empty window,
    // every text of the first step, and Escape leaves it.
    void firstLaunchWithoutPreferences()
    {
        TestApp app;
        // The key is absent rather than false; a missing value has to count as not completed.
        QVERIFY(!app.preferences().contains(u"tovi.betaOnboardingCompleted"_s));
        Window w(app.model());
        QVERIFY(waitForSheet(w));
        QCOMPARE(w.text(u"onboarding.title"_s), u"Norvelle 小说工程台"_s);
        QCOMPARE(w.text(u"onboarding.recommendation"_s),
                 u"先新建或打开小说 Vault。旧稿导入、主纲要和资料库都需要明确写入位置。"_s);
        QCOMPARE(w.text(u"onboarding.footerHint"_s),
                 u"推荐顺序：Vault -> 主纲要 -> 构建工程/开始写作。旧稿可先走导入向导。"_s);
        QCOMPARE(w.text(u"onboarding.vaultState"_s), u"还没有可用 Vault"_s);
        QCOMPARE(w.text(u"onboarding.outlineStatus"_s), u"未选择主纲要"_s);
        QCOMPARE(w.text(u"onboarding.aiStatus"_s), app->aiProvider().aiStatus());
        QCOMPARE(w.text(u"onboarding.diagnosticsStatus"_s), u"未导出内测诊断包"_s);
        QCOMPARE(w.button(u"onboarding.primary"_s)->text(), u"进入写作"_s);
        QVERIFY(!w.button(u"onboarding.primary"_s)->isEnabled());
        QVERIFY(!w.page()->legacyImportAction()->isVisible());
        QCOMPARE(w.find<QLineEdit>(u"onboarding.modelName"_s)->text(), u"gpt-5.2"_s);
        QCOMPARE(w.find<QLineEdit>(u"onboarding.modelName"_s)->placeholderText(), u"模型，如 gpt-5.2 / gpt-5.5"_s);
        // Escape must not dismiss the sheet: it stays visible, and the onboarding is not marked as
        // completed.
        QTest::keyClick(w.sheet(), Qt::Key_Escape);
        QVERIFY(w.sheetShows());
        QVERIFY(!app->preferences().betaOnboardingCompleted());
    }

    // A folder's name is shown as it is written, never read as markup.
    // A remembered vault that is gone: the page names it with its path and
    // offers what a first start offers; choosing a vault ends that state.
    void aMissingRememberedVaultIsNamed()
    {
        QTemporaryDir parent;
        const QString gone = parent.filePath(u"移动硬盘/长夜"_s);
        const QString other = parent.filePath(u"另一本书"_s);
        QVERIFY(QDir().mkpath(other));
        // The preference says completed, yet the sheet has to appear: a remembered root that
        // cannot be found brings it back.
        TestApp app([&](PreferenceStore &p) {
            p.setValue(u"tovi.projectRoot"_s, gone);
            p.setValue(u"tovi.betaOnboardingCompleted"_s, true);
        });
        Window w(app.model());
        QVERIFY(waitForSheet(w));
        QCOMPARE(w.text(u"onboarding.vaultState"_s),
                 u"找不到上次打开的 Vault：磁盘未接上，或文件夹已改名、移走。请重新选择或新建 Vault。"_s);
        QCOMPARE(w.text(u"onboarding.vaultPath"_s), gone);
        QCOMPARE(w.find<QLabel>(u"onboarding.vaultStateSymbol"_s)->property("symbol").toString(),
                 u"exclamationmark.triangle"_s);
        QVERIFY(w.button(u"onboarding.newVault"_s)->isEnabled());
        QVERIFY(w.button(u"onboarding.openVault"_s)->isEnabled());
        QVERIFY(symbolsMissingTheirIcon(*w.page()).isEmpty());

        app.prompt().answerOpen(QStringList{other});
        w.button(u"onboarding.openVault"_s)->click();
        QTRY_COMPARE(w.text(u"onboarding.vaultState"_s), u"当前 Vault 已就绪"_s);
        QCOMPARE(w.text(u"onboarding.vaultPath"_s), other);
        // Moving to another vault must not recreate the missing folder, which would make the lost
        // vault look present.
        QVERIFY(!QFileInfo::exists(gone));
    }

    void namesAreShownAsPlainText()
    {
        QTemporaryDir home;
        // The slash inside the closing tag is a path separator, so this is two nested folders
        // rather than one; mkpath creates both.
        const QString folder = home.filePath(u"<b>书</b>"_s);
        QVERIFY(QDir().mkpath(folder));
        TestApp app;
        app->vault().projectRoot = folder;
        app->vault().hasProjectRootConfigured = true;
        app->vault().mainOutlineStatus = u"<i>主纲要</i>"_s;
        app->aiProvider().aiStatus = u"<b>AI</b>"_s;
        app->backup().betaDiagnosticsStatus = u"已导出：<a href='x'>包</a>.zip"_s;
        Window w(app.model());
        QVERIFY(waitForSheet(w));
        for (const QString &name : {u"onboarding.vaultPath"_s, u"onboarding.outlineStatus"_s, u"onboarding.aiStatus"_s,
                                    u"onboarding.diagnosticsStatus"_s}) {
            auto *label = w.find<QLabel>(name);
            // text() returns the raw string whether or not the label renders markup, so comparing
            // the text alone would not settle it. The format decides: QLabel's default, AutoText,
            // guesses from the content and could take such a string for rich text.
            QCOMPARE(label->textFormat(), Qt::PlainText);
        }
        QCOMPARE(w.text(u"onboarding.vaultPath"_s), folder);
    }

    // A vault made with "新建小说 Vault" has its main outline: the page
    // closes by itself and the preference says completed.
    void aNewVaultClosesThePage()
    {
        TestApp app;
        Window w(app.model());
        QVERIFY(waitForSheet(w));
        app.prompt().answerSave(app.tempPath(u"新小说"_s));
        w.button(u"onboarding.newVault"_s)->click();
        // No waiting here: the sheet has to be gone when the click returns.
        QVERIFY(!w.sheetShows());
        QVERIFY(!app->shell().shouldShowBetaOnboarding());
        QCOMPARE(app.preferences().value(u"tovi.betaOnboardingCompleted"_s).toBool(), true);
        QVERIFY(QFileInfo::exists(app.tempPath(u"新小说/"_s + kOutline)));
    }

    // A vault without an outline leaves the page up with the next step;
    // a cancelled panel changes nothing.
    void anOpenedVaultWithoutOutlineKeepsThePage()
    {
        TestApp app;
        QTemporaryDir folder;
        Window w(app.model());
        QVERIFY(waitForSheet(w));
        const QString before = w.text(u"onboarding.recommendation"_s);
        app.prompt().answerOpen(std::nullopt);
        w.button(u"onboarding.openVault"_s)->click();
        QVERIFY(w.sheetShows());
        QCOMPARE(w.text(u"onboarding.recommendation"_s), before);
        QCOMPARE(app->vault().hasProjectRootConfigured(), false);

        app.prompt().answerOpen(QStringList{folder.path()});
        app.prompt().answerAlert(u"知道了"_s);
        w.button(u"onboarding.openVault"_s)->click();
        QVERIFY(w.sheetShows());
        QTRY_COMPARE(w.text(u"onboarding.recommendation"_s),
                     u"Vault 已就绪。下一步创建或选择主纲要 md；旧小说也可以先走旧稿导入向导。"_s);
        // Loading the folder wrote the book's style pack into its skills
        // folder: a rule pack of the vault, so the footer already says ready.
        QVERIFY(QFileInfo::exists(folder.filePath(u"skills"_s)));
        QCOMPARE(w.text(u"onboarding.footerHint"_s), u"小说工程已准备好，可以开始写作。"_s);
        QVERIFY(!w.button(u"onboarding.primary"_s)->isEnabled());
        QVERIFY(w.page()->legacyImportAction()->isVisible());
        QVERIFY(w.button(u"onboarding.createOutline"_s)->isEnabled());
        QVERIFY(!app->preferences().betaOnboardingCompleted());
    }

    // Every entry that asks for a file or folder: cancelled, nothing
    // changes and the page stays as it was.
    void aCancelledPanelChangesNothing_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("panel");
        QTest::newRow("新建小说 Vault") << u"onboarding.newVault"_s << u"新建小说 Vault"_s;
        // An empty panel title means that the title is not compared for this entry.
        QTest::newRow("打开已有 Vault") << u"onboarding.openVault"_s << QString();
        QTest::newRow("工程化导入") << u"工程化导入"_s << u"导入外部 Vault / 工程化外部项目"_s;
        QTest::newRow("导入软件迁移包") << u"导入软件迁移包"_s << u"导入 Norvelle 软件迁移包"_s;
        QTest::newRow("选择主纲要") << u"onboarding.chooseOutline"_s << u"选择这本小说的主纲要 md"_s;
    }
    void aCancelledPanelChangesNothing()
    {
        QFETCH(QString, entry);
        QFETCH(QString, panel);
        VaultFixture vault;
        Window w(vault.model());
        QVERIFY(waitForSheet(w));
        // The window keeps its session on a timer of its own: not the panel's doing.
        const auto snapshot = [&vault] {
            // A snapshot entry contains the file's path followed by "=", so the filter drops the
            // session file and leaves changes to other files visible.
            QStringList files = fileSnapshot(vault.root());
            files.removeIf([](const QString &file) { return file.contains(u"/.norvelle/editor_session.json="_s); });
            return files;
        };
        const QStringList files = snapshot();
        const QString recommendation = w.text(u"onboarding.recommendation"_s);
        const QString status = vault.model().shell().statusText();
        // A new vault asks through a save panel, the other four entries through an open panel. An
        // answer queued for the wrong kind would stay unused.
        if (entry == u"onboarding.newVault"_s)
            vault.prompt().answerSave(std::nullopt);
        else
            vault.prompt().answerOpen(std::nullopt);
        // entry is either a menu title or a button's object name. The menu is tried first; a name
        // such as onboarding.openVault matches no title and goes to the button.
        if (QAction *item = menuAction(w.page()->moreEntriesMenu(), entry))
            item->trigger();
        else
            w.button(entry)->click();
        // Shows that the panel was really asked for. Without this check the unchanged state would
        // also pass if the click did nothing.
        QVERIFY(vault.prompt().allAnswersUsed());
        if (entry == u"onboarding.newVault"_s)
            QCOMPARE(vault.prompt().savePanels().last().title, panel);
        else if (!panel.isEmpty())
            QCOMPARE(vault.prompt().openPanels().last().title, panel);
        QCoreApplication::processEvents();
        QVERIFY(w.sheetShows());
        QCOMPARE(w.text(u"onboarding.recommendation"_s), recommendation);
        QCOMPARE(vault.model().shell().statusText(), status);
        const QStringList after = snapshot();
        QVERIFY2(after == files, qPrintable(after.join(u'\n').left(300)));
        QVERIFY(!vault.model().preferences().betaOnboardingCompleted());
    }

    // "预览并生成项目工程": the preview sheet opens and the onboarding ends.
    void thePreviewEndsTheOnboarding()
    {
        VaultFixture vault;
        vault.writeMainOutline(kOutline, u"# 雨夜\n\n## 故事一句话\n\n少年在雨夜里寻找失踪的姐姐。"_s);
        Window w(vault.model());
        QVERIFY(waitForSheet(w));
        // One click both asks for the preview and completes the onboarding. Both have to hold when
        // it returns, with the preview sheet there and the first-run sheet gone.
        w.button(u"onboarding.previewEngineering"_s)->click();
        QVERIFY(vault.vault().showingOutlineEnrichmentPreview());
        QVERIFY(!w.sheetShows());
        QVERIFY(vault.model().preferences().betaOnboardingCompleted());
        QVERIFY(w.window->contentView()->sheets()->outlinePreview());
    }

    // "配置 AI" ends the onboarding and opens the AI page of the settings.
    void configuringAIEndsTheOnboarding()
    {
        TestApp app;
        Window w(app.model());
        QVERIFY(waitForSheet(w));
        QPushButton *ai = w.button(u"onboarding.aiButton"_s);
        QCOMPARE(ai->text(), u"配置 AI"_s);
        QCOMPARE(ai->toolTip(), u"打开 AI 服务设置；不配置也能继续本地写作。"_s);
        ai->click();
        QVERIFY(!w.sheetShows());
        // Going to the settings counts as finishing the onboarding, even though no key has been
        // entered yet.
        QVERIFY(app->preferences().betaOnboardingCompleted());
        QVERIFY(app->shell().isSettingsWorkspaceVisible());
        QCOMPARE(app->shell().settingsWorkspacePage(), SettingsPage::ai);
        QCOMPARE(app->shell().statusText(), u"已打开 AI 服务设置"_s);
    }

    // The end of a cooldown is published by nobody: the page waits for it
    // itself, once, for the time that was left.
    void testingAIComesBackWhenTheCooldownEnds()
    {
        QDateTime now = QDateTime::currentDateTime();
        // The clock reads now through the reference, so assigning to the local variable moves the
        // time the page sees.
        Clock::Override clock([&now] { return now; });
        TestApp app;
        app->aiProvider().apiKey = u"sk-test-Onboarding0123456789abcdef"_s;
        Window w(app.model());
        QVERIFY(waitForSheet(w));
        std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> waits;
        // Takes the place of the page's timer: delay and action are kept, and the test runs the
        // action by hand. It is set before the cooldown starts, so that the wait for its end
        // arrives here.
        w.page()->setDelayedCall([&waits](std::chrono::milliseconds delay, std::function<void()> action) {
            waits.emplace_back(delay, std::move(action));
        });
        QPushButton *test = w.button(u"onboarding.aiButton"_s);
        QCOMPARE(test->text(), u"测试 AI"_s);
        QVERIFY(test->isEnabled());
        app->aiRuns().aiModelRuntimeState.modify([&](AIModelRuntimeState &state) {
            state.cooldownUntilEpoch = double(now.toMSecsSinceEpoch()) / 1000.0 + 2;
        });
        QTRY_VERIFY(!test->isEnabled());
        QCOMPARE(waits.size(), size_t(1));
        // The clock stands still, so about 2000 ms are left. The range allows for rounding in the
        // conversion to seconds and back, but not for a longer wait.
        QVERIFY(waits.front().first >= std::chrono::milliseconds(1900) &&
                waits.front().first <= std::chrono::milliseconds(2000));
        // A redraw meanwhile does not wait a second time.
        app->aiProvider().aiStatus = u"AI 冷却中"_s;
        QTRY_COMPARE(w.text(u"onboarding.aiStatus"_s), u"AI 冷却中"_s);
        QCOMPARE(waits.size(), size_t(1));
        QVERIFY(!test->isEnabled());
        // One millisecond past the end of the 2-second cooldown. Moving the clock publishes
        // nothing; the stored action, run next, is what makes the page look again.
        now = now.addMSecs(2001);
        waits.front().second();
        QTRY_VERIFY(test->isEnabled());
    }

    // The model field writes every edit into the selected profile; an
    // empty field stores the default model while it stays empty.
    void theModelFieldWritesThroughEveryEdit()
    {
        TestApp app;
        AIProviderTopic &ai = app->aiProvider();
        Window w(app.model());
        QVERIFY(waitForSheet(w));
        const QList<AIProviderProfile> shown = ai.aiProfiles();
        auto *field = w.find<QLineEdit>(u"onboarding.modelName"_s);
        // Showing the page wrote nothing.
        QCOMPARE(ai.aiProfiles(), shown);
        // With everything selected the first key replaces the old name, and each key after it is
        // an edit of its own.
        field->selectAll();
        QTest::keyClicks(field, u"gpt-5.5"_s);
        QCOMPARE(ai.modelName(), u"gpt-5.5"_s);
        QCOMPARE(ai.aiProfiles().at(*ai.selectedAIProfileIndex(ai.aiProfiles())).modelName, u"gpt-5.5"_s);
        // The half-edited gpt-5. is stored as it stands; the field does not wait for a finished
        // name or for the loss of focus.
        QTest::keyClick(field, Qt::Key_Backspace);
        QCOMPARE(ai.aiProfiles().at(*ai.selectedAIProfileIndex(ai.aiProfiles())).modelName, u"gpt-5."_s);
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        // For the empty field the two places differ: modelName is empty, while the profile holds
        // the default gpt-5.2.
        QCOMPARE(ai.modelName(), QString());
        QCOMPARE(ai.aiProfiles().at(*ai.selectedAIProfileIndex(ai.aiProfiles())).modelName, u"gpt-5.2"_s);
        // Lets a pending redraw run. It must not put the default back into the field, where it
        // would get in the way of typing a new name.
        QTest::qWait(0);
        QCOMPARE(field->text(), QString());
    }

    // "打开主纲要文件" asks for the outline at the click: a file removed
    // since the page was drawn opens nothing and says so.
    void openingTheOutlineLooksAgain()
    {
        VaultFixture vault;
        vault.writeMainOutline(kOutline, u"# 主纲要"_s);
        Window w(vault.model());
        QVERIFY(waitForSheet(w));
        QPushButton *open = w.button(u"onboarding.openOutline"_s);
        QVERIFY(open->isVisibleTo(w.sheet()));
        QVERIFY(QFile::remove(vault.path(kOutline)));
        open->click();
        QCOMPARE(vault.vault().mainOutlineStatus(), u"主纲要文件不存在，请重新选择或新建"_s);
        QVERIFY(vault.editor().selectedURL().isEmpty());
        QTRY_COMPARE(w.text(u"onboarding.outlineStatus"_s), u"主纲要文件不存在，请重新选择或新建"_s);
        QVERIFY(w.sheetShows());
    }

    // "旧稿导入" ends the onboarding before the import starts.
    void legacyImportEndsTheOnboardingFirst()
    {
        VaultFixture vault;
        Window w(vault.model());
        QVERIFY(waitForSheet(w));
        // The import's panel is cancelled, and the onboarding is completed all the same: it does
        // not depend on how the import ends.
        vault.prompt().answerOpen(std::nullopt);
        w.page()->legacyImportAction()->trigger();
        QVERIFY(!w.sheetShows());
        QVERIFY(vault.model().preferences().betaOnboardingCompleted());
        QCOMPARE(vault.prompt().unexpectedQuestions(), 0);
    }

    // The page is drawn again for what it shows, not for everything the
    // model publishes, and once for a burst.
    void redrawsOnlyForWhatItShows()
    {
        VaultFixture vault;
        Window w(vault.model());
        QVERIFY(waitForSheet(w));
        // Runs redraws still pending from showing the page, so that they are not counted against
        // the edits below.
        QTest::qWait(0);
        BetaOnboardingView *page = w.page();
        const int before = page->redrawCount();
        // editorText is set 50 times but is not shown on the page, so not one redraw may follow.
        for (int i = 0; i < 50; ++i)
            vault.editor().editorText = u"正文"_s + QString::number(i);
        QCoreApplication::processEvents();
        QCOMPARE(page->redrawCount(), before);
        // Three changes to two fields, without the event loop running between them: they have to
        // share one redraw, and of 一 and 二 the later value shows.
        vault.vault().mainOutlineStatus = u"一"_s;
        vault.vault().mainOutlineStatus = u"二"_s;
        vault.model().backup().betaDiagnosticsStatus = u"已导出：诊断包.zip"_s;
        QTRY_COMPARE(w.text(u"onboarding.diagnosticsStatus"_s), u"已导出：诊断包.zip"_s);
        QCOMPARE(page->redrawCount(), before + 1);
        QCOMPARE(w.text(u"onboarding.outlineStatus"_s), u"二"_s);
    }

    // Narrower than every wide layout: each container takes its second
    // layout and nothing is cut.
    void aNarrowSheetFallsBackEverywhere()
    {
        VaultFixture vault;
        vault.writeMainOutline(kOutline, u"# 主纲要"_s);
        Window w(vault.model());
        QVERIFY(waitForSheet(w));
        // At 1000 pixels the wide layouts have to be in use first; otherwise the narrow checks
        // below could pass on a page that has just one layout.
        w.sheet()->resize(1000, 760);
        QTRY_VERIFY(w.find(u"onboarding.header"_s)->property("wide").toBool());
        QVERIFY(w.find(u"onboarding.footer"_s)->property("wide").toBool());
        QVERIFY(w.find<NORVELLEAdaptiveButtonGroup>(u"onboarding.outlineButtons"_s)->isRow());
        QVERIFY(w.find<NORVELLEAdaptiveButtonGroup>(u"onboarding.footerButtons"_s)->isRow());
        QVERIFY(w.find(u"onboarding.logo52"_s)->isVisible());

        w.sheet()->resize(440, 700);
        QTRY_VERIFY(!w.find(u"onboarding.header"_s)->property("wide").toBool());
        QTRY_VERIFY(!w.find(u"onboarding.footer"_s)->property("wide").toBool());
        QVERIFY(w.find(u"onboarding.logo42"_s)->isVisible());
        QVERIFY(!w.find(u"onboarding.logo52"_s)->isVisible());
        QVERIFY(!w.find<NORVELLEAdaptiveButtonGroup>(u"onboarding.outlineButtons"_s)->isRow());
        // resize does not go below a widget's minimum size, so a width of exactly 440 shows that
        // no minimum holds the sheet wider.
        QCOMPARE(w.sheet()->width(), 440);
        // Every button and label of the page lies inside the scroll area's width.
        QWidget *content = w.find(u"onboarding.content"_s);
        QVERIFY(content->width() <= w.sheet()->width());
        for (QPushButton *button : w.page()->findChildren<QPushButton *>()) {
            // Hidden buttons take no part in the layout, so their position and size say nothing
            // about it.
            if (!button->isVisible())
                continue;
            // QRect::right is left plus width minus 1. On a page 440 wide, a button at x 300 with
            // width 140 ends at 439 and passes; at x 301 it ends at 440 and fails.
            const QRect inPage(button->mapTo(w.page(), QPoint(0, 0)), button->size());
            QVERIFY2(inPage.right() < w.page()->width(), qPrintable(button->text()));
            // A button narrower than its size hint could have its text cut, so lying inside the
            // page is not enough.
            QTRY_VERIFY2(button->width() >= button->sizeHint().width(), qPrintable(button->text()));
        }
    }

    // The Help menu, the settings' "打开内测引导" and the command center
    // bring the finished page back.
    void theThreeEntriesBringThePageBack_data()
    {
        QTest::addColumn<int>("entry");
        QTest::newRow("help menu") << 0;
        QTest::newRow("settings button") << 1;
        QTest::newRow("command center") << 2;
    }
    void theThreeEntriesBringThePageBack()
    {
        QFETCH(int, entry);
        VaultFixture vault;
        AppModel &model = vault.model();
        Window w(model);
        QVERIFY(waitForSheet(w));
        w.button(u"onboarding.later"_s)->click();
        QVERIFY(!w.sheetShows());
        QCOMPARE(model.shell().statusText(), u"已进入写作台"_s);
        if (entry == 0) {
            menuAction(menuOf(w.window->menuBar(), u"helpMenu"_s), u"小说工程引导"_s)->trigger();
        } else if (entry == 1) {
            openSettingsPage(model, SettingsPage::general);
            QPushButton *again = nullptr;
            // The lambda runs again on each poll, so a button that is created or shown a little
            // later is still found. The visibility test passes over hidden buttons with the same
            // text.
            QTRY_VERIFY([&] {
                for (QPushButton *button : w.window->contentView()->findChildren<QPushButton *>())
                    if (button->text() == u"打开内测引导"_s && button->isVisible())
                        again = button;
                return again != nullptr;
            }());
            again->click();
        } else {
            model.shell().showingHelpCenter = true;
            auto *center = w.window->findChild<HelpCommandCenterView *>();
            QTRY_VERIFY(center);
            center->activate(u"open-onboarding"_s);
        }
        QTRY_VERIFY(w.sheetShows());
        // Brought back by hand, the page ignores Escape just as it does on the first launch.
        QTest::keyClick(w.sheet(), Qt::Key_Escape);
        QVERIFY(w.sheetShows());
    }
};

QTEST_MAIN(TestBetaOnboarding)
#include "tst_beta_onboarding.moc"
