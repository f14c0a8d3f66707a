/*
 * Opens the settings window on its backup page and works it as a writer would, through its
 * buttons, steppers and toggles, then compares labels, backup model and stored preferences. Tests
 * that only need the model use a TestApp; those that touch project files or answer file panels and
 * alerts use a VaultFixture, whose prompt takes its answers before the click that asks for them.
 * Backup, restore and upload finish later, so their results are awaited with a time limit, while
 * refusals are read straight after the click.
 */
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "app/ShellTopic.h"
#include "app/VaultRelativePath.h"
#include "backup/BackupTopic.h"
#include "platform/PreferenceStore.h"
#include "platform/widgets/SafeWebView.h"
#include "support/ScriptedHttpServer.h"
#include "support/TestApp.h"
#include "support/VaultFixture.h"
#include "ui/DesignComponents.h"
#include "ui/settings/SettingsBackupPanel.h"
#include "ui/settings/SettingsChromeViews.h"
#include "ui/settings/SettingsView.h"
#include "vault/WebDAVTopic.h"

using namespace Qt::StringLiterals;

namespace {

// The general page is there so that a test can leave the backup page and set off its commit.
const QList<SettingsPage> kPages{SettingsPage::general, SettingsPage::backup};

// Gives null when the page on show is not a SettingsBackupPanel. The panel is part of the view's
// content, so the view has to outlive the use of the pointer.
SettingsBackupPanel *shownPanel(SettingsView &view)
{
    view.resize(1000, 800);
    view.show();
    return qobject_cast<SettingsBackupPanel *>(view.pageContent());
}

// Numbering starts at 1: count 2 with stem 新 gives 01_正文卷/新1.md and 01_正文卷/新2.md, and count 0
// gives an empty list. The stem tells added, modified and removed paths apart in the results.
QStringList pathsOf(int count, const QString &stem)
{
    QStringList paths;
    for (int i = 1; i <= count; ++i)
        paths.append(u"01_正文卷/"_s + stem + QString::number(i) + u".md"_s);
    return paths;
}

// The texts of the preview's labels, in order (the path lines' full texts).
QStringList previewTexts(const QWidget *preview)
{
    QStringList texts;
    for (const QLabel *label : preview->findChildren<QLabel *>()) {
        // The elided label is asked for first because its text() may hold the shortened form,
        // which would make the comparison depend on the window's width.
        if (const auto *elided = qobject_cast<const MiddleElidedLabel *>(label))
            texts.append(elided->fullText());
        else if (!label->text().isEmpty())
            texts.append(label->text());
    }
    return texts;
}

bool showsSymbol(const QWidget *widget, const QString &symbol)
{
    for (const QLabel *label : widget->findChildren<QLabel *>())
        if (label->property("symbol").toString() == symbol)
            return true;
    return false;
}

// The archive name says manual while the kind is automatic. The preview test expects 自动 in the
// second line, so it also shows that the kind is taken from this field and not read out of the
// name.
NORVELLEBackupRestorePreview samplePreview(int added, int modified, int removed, const QString &manifestLine)
{
    NORVELLEBackupRestorePreview preview;
    preview.archiveName = u"书稿_20260301_213000_manual_1200字.zip"_s;
    preview.projectName = u"书稿"_s;
    preview.createdAt = u"2026-03-01 21:30"_s;
    preview.backupKind = NORVELLEBackupKind::automatic;
    preview.fileCount = 12;
    preview.totalBytes = 2500;
    preview.manifestSummaryLine = manifestLine;
    preview.localFirstTrustLine = u"恢复前会先备份"_s;
    preview.addedPaths = pathsOf(added, u"新"_s);
    preview.modifiedPaths = pathsOf(modified, u"改"_s);
    preview.removedPaths = pathsOf(removed, u"多"_s);
    return preview;
}

} // namespace

class TestSettingsBackupPage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this once, before the first test function builds a SettingsView.
    void initTestCase() { SafeWebView::registerScheme(); }

    // The folder line: a placeholder without a folder; a long path elided in
    // the middle, kept whole underneath and selectable.
    void theFolderLine()
    {
        TestApp app;
        SettingsView view(app.model(), SettingsPage::backup, kPages);
        SettingsBackupPanel *panel = shownPanel(view);
        QVERIFY(panel);
        MiddleElidedLabel *line = panel->folderLine();
        QCOMPARE(line->fullText(), u"尚未选择备份文件夹"_s);
        QVERIFY(line->textInteractionFlags() & Qt::TextSelectableByMouse);

        // The 200 wide characters cannot fit in the 760 pixel view set below, so the line has to
        // be cut; the known start and end show that the cut falls in the middle.
        const QString longPath = u"/media/外置盘/"_s + QString(200, u'长') + u"/Norvelle 备份/第二部"_s;
        app->backup().backupFolderPath = longPath;
        QCOMPARE(line->fullText(), longPath);
        view.resize(760, 800);
        // The shortening follows the new width, which may take a turn of the event loop, so the
        // check is repeated until it holds.
        QTRY_VERIFY(line->text().contains(u'…'));
        QVERIFY(line->text().startsWith(u"/media/"_s));
        QVERIFY(line->text().endsWith(u"第二部"_s));
    }

    // A copy of the shortened folder line gives the whole path, by the
    // keyboard and by the context menu.
    void copyingTheFolderLineGivesTheWholePath_data()
    {
        QTest::addColumn<bool>("menu");
        QTest::newRow("Ctrl+C") << false;
        QTest::newRow("context menu") << true;
    }
    void copyingTheFolderLineGivesTheWholePath()
    {
        QFETCH(bool, menu);
        TestApp app;
        SettingsView view(app.model(), SettingsPage::backup, kPages);
        SettingsBackupPanel *panel = shownPanel(view);
        MiddleElidedLabel *line = panel->folderLine();
        const QString longPath = u"/media/外置盘/"_s + QString(200, u'长') + u"/Norvelle 备份/第二部"_s;
        app->backup().backupFolderPath = longPath;
        view.resize(760, 800);
        QTRY_VERIFY(line->text().contains(u'…'));
        // Both rows copy the same path. Without this, text left on the clipboard by the first row
        // could let the second one pass.
        QGuiApplication::clipboard()->clear();
        if (menu) {
            // Set up before the event is sent: if the menu runs an event loop of its own,
            // sendEvent does not return until the menu closes, and this callback is what picks the
            // entry and closes it.
            QTimer::singleShot(0, this, [] {
                auto *popup = qobject_cast<QMenu *>(QApplication::activePopupWidget());
                QVERIFY(popup);
                QCOMPARE(popup->actions().size(), 1);
                QCOMPARE(popup->actions().first()->text(), u"复制"_s);
                popup->actions().first()->trigger();
                popup->close();
            });
            QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(4, 4), line->mapToGlobal(QPoint(4, 4)));
            QCoreApplication::sendEvent(line, &event);
        } else {
            // The shortcut is handled by the line itself, so it gets the focus before the key
            // arrives.
            line->setFocus();
            QTest::keyClick(line, Qt::Key_C, Qt::ControlModifier);
        }
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), longPath);
    }

    // "上传最近备份" reports in the WebDAV line, which card 1 shows under
    // the folder line once an upload started there.
    void theUploadReportsInTheFirstCard()
    {
        ScriptedHttpServer server;
        QVERIFY(server.listen());
        // Only the PUT fails, with 500; other requests get 201. The failure the test waits for
        // therefore belongs to the transfer of the file, not to a step around it.
        server.setResponder([](const RecordedHttpRequest &request) {
            ScriptedHttpResponse response;
            response.contentType = "text/plain";
            response.status = request.method == "PUT" ? 500 : 201;
            return response;
        });
        VaultFixture vault;
        AppModel &model = vault.model();
        // The ZIP lies beside the project folder, not inside it.
        const QString zip = QFileInfo(vault.root()).path() + u"/书稿_20260301_213000_manual_12字.zip"_s;
        writeTestFile(zip, "PK-zip");
        model.backup().latestBackupURL = zip;
        WebDAVTopic &webDAV = model.webDAV();
        webDAV.webDAVBaseURL = server.url(u"/dav"_s).toString();
        webDAV.webDAVUsername = u"writer"_s;
        webDAV.webDAVPassword = u"pw-备份-3301"_s;
        SettingsView view(model, SettingsPage::backup, kPages);
        SettingsBackupPanel *panel = shownPanel(view);
        QLabel *upload = panel->uploadStatusLabel();
        // A WebDAV status that came from somewhere else must not bring up the line in this card;
        // only an upload started here does.
        webDAV.webDAVStatus = u"别处的 WebDAV 测试"_s;
        QVERIFY(upload->isHidden());
        // Queued before the click, because the upload asks for confirmation first.
        vault.prompt().answerAlert(u"上传副本"_s);
        panel->action(u"上传最近备份"_s)->click();
        // Asks whether the label would show within the panel, whatever the state of the window
        // around it.
        QVERIFY(upload->isVisibleTo(panel));
        QTRY_VERIFY_WITH_TIMEOUT(upload->text().startsWith(u"本地备份完成，远端失败："_s), 20000);
        QCOMPARE(upload->text(), webDAV.webDAVStatus());
        // The failure text is shown to the writer, so the password set above must not turn up in
        // it.
        QVERIFY(!upload->text().contains(u"pw-备份-3301"_s));
        QVERIFY(!model.backup().isUploadingBackupCopy());
    }

    // The first column picks the stepper (0 interval, 1 threshold, 2 retention) and the sign of
    // presses gives the direction: -3 is three presses down. From 1410 the interval goes to 1425
    // and 1440, and the last two of the four presses change nothing. A stored 5 lies below the
    // range but is shown as it is; one press up makes it 20.
    void steppersStopAtTheirBounds_data()
    {
        QTest::addColumn<int>("stepper");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("presses");
        QTest::addColumn<QString>("startLabel");
        QTest::addColumn<int>("end");
        QTest::addColumn<QString>("endLabel");
        QTest::newRow("interval up by 15") << 0 << 60 << 1 << u"最小间隔 60 分钟"_s << 75 << u"最小间隔 75 分钟"_s;
        QTest::newRow("interval stops at 15") << 0 << 30 << -3 << u"最小间隔 30 分钟"_s << 15 << u"最小间隔 15 分钟"_s;
        QTest::newRow("interval stops at 1440") << 0 << 1410 << 4 << u"最小间隔 1410 分钟"_s << 1440
                                                << u"最小间隔 1440 分钟"_s;
        QTest::newRow("interval 5 shown, then in range") << 0 << 5 << 1 << u"最小间隔 5 分钟"_s << 20
                                                         << u"最小间隔 20 分钟"_s;
        QTest::newRow("threshold stops at 1000") << 1 << 2000 << -3 << u"累计变化 2000 字"_s << 1000
                                                 << u"累计变化 1000 字"_s;
        QTest::newRow("threshold stops at 500000") << 1 << 499000 << 3 << u"累计变化 499000 字"_s << 500000
                                                   << u"累计变化 500000 字"_s;
        QTest::newRow("retention stops at 1") << 2 << 2 << -3 << u"保留最近 2 个自动备份"_s << 1
                                              << u"保留最近 1 个自动备份"_s;
        QTest::newRow("retention stops at 100") << 2 << 99 << 3 << u"保留最近 99 个自动备份"_s << 100
                                                << u"保留最近 100 个自动备份"_s;
    }

    void steppersStopAtTheirBounds()
    {
        QFETCH(int, stepper);
        QFETCH(int, start);
        QFETCH(int, presses);
        QFETCH(int, end);
        TestApp app;
        BackupTopic &backup = app->backup();
        // The order here must match the choice of stepper below, since the same index selects the
        // property to set and the control to press.
        Published<int> *property[] = {&backup.backupIntervalMinutes, &backup.backupChangedCharacterThreshold,
                                      &backup.backupRetentionCount};
        *property[stepper] = start;
        // The view is built after the property was set, so the first label checked shows the
        // starting value of the row.
        SettingsView view(app.model(), SettingsPage::backup, kPages);
        SettingsBackupPanel *panel = shownPanel(view);
        SettingsStepper *s = stepper == 0   ? panel->intervalStepper()
                             : stepper == 1 ? panel->thresholdStepper()
                                            : panel->retentionStepper();
        // QTEST compares with the column of that name in the current row, which is why the two
        // label columns are not fetched above.
        QTEST(s->labelText(), "startLabel");
        for (int i = 0; i < qAbs(presses); ++i) {
            QToolButton *b = presses > 0 ? s->incrementButton() : s->decrementButton();
            // At a bound the button may be disabled, and the remaining presses are then skipped.
            // The end value has to be the bound itself, not one step short of it or past it.
            if (b->isEnabled())
                b->click();
        }
        QTEST(s->labelText(), "endLabel");
        QCOMPARE((*property[stepper])(), end);
    }

    // A change reaches the model at once and the preferences at the page
    // commit: switching pages or closing the window.
    void changesAreKeptAtTheCommit_data()
    {
        QTest::addColumn<bool>("close");
        QTest::newRow("switching pages") << false;
        QTest::newRow("closing the window") << true;
    }

    void changesAreKeptAtTheCommit()
    {
        QFETCH(bool, close);
        TestApp app;
        SettingsView view(app.model(), SettingsPage::backup, kPages);
        SettingsBackupPanel *panel = shownPanel(view);
        panel->toggle(u"启用自动备份"_s)->click();
        panel->toggle(u"资料库同时备份原始附件"_s)->click();
        panel->intervalStepper()->incrementButton()->click();
        QVERIFY(!app->backup().automaticBackupsEnabled());
        // One press adds 15, so 75 also tells that a fresh profile starts at 60 minutes.
        QCOMPARE(app->backup().backupIntervalMinutes(), 75);
        // The key has no value at all yet: the model already holds the change, but nothing was
        // written before the commit.
        QVERIFY(!app.preferences().integer(u"tovi.backup.intervalMinutes"_s).has_value());
        if (close)
            view.close();
        else
            view.selectSettingsPage(SettingsPage::general);
        // Reached by both rows. The two toggles were clicked once each, so automatic backups went
        // from on to off and the research originals from off to on.
        QCOMPARE(app.preferences().integer(u"tovi.backup.intervalMinutes"_s), 75);
        QCOMPARE(app.preferences().boolean(u"tovi.backup.automaticEnabled"_s), false);
        QCOMPARE(app.preferences().boolean(u"tovi.backup.includeResearchOriginals"_s), true);
    }

    void thePreview_data()
    {
        QTest::addColumn<int>("added");
        QTest::addColumn<int>("modified");
        QTest::addColumn<QString>("manifestLine");
        QTest::addColumn<QStringList>("expected");
        const QString meta = u"2026-03-01 21:30 · 自动 · 12 个文件 · "_s;
        // At most five paths of a kind are listed. Five therefore appear in full under their
        // count, while six give the first five and a closing line for the remaining 6 - 5 = 1.
        // With no paths there is no list at all, not even a heading with zero.
        QTest::newRow("no paths, no manifest line") << 0 << 0 << QString() << QStringList{};
        QTest::newRow("five paths") << 5 << 0 << u"清单 12 项"_s << (QStringList{u"将新增：5"_s} + pathsOf(5, u"新"_s));
        QTest::newRow("six paths") << 0 << 6 << u"清单 12 项"_s
                                   << (QStringList{u"将修改：6"_s} + pathsOf(5, u"改"_s) + QStringList{u"另有 1 项"_s});
    }

    void thePreview()
    {
        QFETCH(int, added);
        QFETCH(int, modified);
        QFETCH(QString, manifestLine);
        QFETCH(QStringList, expected);
        TestApp app;
        SettingsView view(app.model(), SettingsPage::backup, kPages);
        SettingsBackupPanel *panel = shownPanel(view);
        QVERIFY(!panel->restorePreview());
        const NORVELLEBackupRestorePreview preview = samplePreview(added, modified, 0, manifestLine);
        // Set after the view is on show, so the panel has to build the preview in answer to the
        // model's change.
        app->backup().backupRestorePreview = preview;
        QWidget *shown = panel->restorePreview();
        QVERIFY(shown);
        QStringList texts = previewTexts(shown);
        // value() gives an empty string for a missing index, so a preview with too few labels
        // fails the comparison instead of reading past the end.
        QCOMPARE(texts.value(0), preview.archiveName + u" · 书稿"_s);
        // Only the start is compared; the formatted size that follows is left open.
        QVERIFY(texts.value(1).startsWith(u"2026-03-01 21:30 · 自动 · 12 个文件 · "_s));
        // The clipboard symbol belongs to the manifest line and has to go away together with it.
        QCOMPARE(showsSymbol(shown, u"list.clipboard"_s), !manifestLine.isEmpty());
        QVERIFY(texts.contains(preview.changeSummaryLine() + u"；恢复前会先备份"_s));
        QStringList lists;
        // The lists are found by object name and joined in order, so an extra list for a kind
        // without paths would make the result differ from the expected one.
        for (const QWidget *list : shown->findChildren<QWidget *>(u"settings.restorePaths"_s))
            lists += previewTexts(list);
        QCOMPARE(lists, expected);
    }

    // The four restores each ask for their ZIP; a cancelled panel changes
    // nothing and leaves the preview on show.
    void theRestoreButtonsAskForTheirZip()
    {
        VaultFixture vault;
        SettingsView view(vault.model(), SettingsPage::backup, kPages);
        SettingsBackupPanel *panel = shownPanel(view);
        // A preview is put on show first, to prove below that four cancelled panels leave it
        // there.
        vault.model().backup().backupRestorePreview = samplePreview(1, 1, 1, QString());
        const QString statusBefore = vault.model().shell().statusText();
        const QList<std::pair<QString, QString>> buttons{
            {u"预览备份"_s, u"选择要预览的备份 ZIP"_s},
            {u"恢复为新项目"_s, u"选择要恢复为新项目的备份 ZIP"_s},
            {u"覆盖当前项目（先备份）"_s, u"选择要覆盖当前项目的备份 ZIP"_s},
            {u"恢复单章/文件到审阅"_s, u"选择包含章节/文件的备份 ZIP"_s}};
        for (const auto &[title, panelTitle] : buttons) {
            QPushButton *b = panel->action(title);
            QVERIFY2(b, qPrintable(title));
            QVERIFY(b->isEnabled());
            QVERIFY(!b->toolTip().isEmpty());
            // No value stands for a cancelled panel. One answer is queued for each click, as each
            // of the four buttons opens a panel of its own.
            vault.prompt().answerOpen(std::nullopt);
            b->click();
            QCOMPARE(vault.prompt().openPanels().last().title, panelTitle);
        }
        QVERIFY(panel->restorePreview());
        QCOMPARE(vault.model().backup().restoreStatus(), u"未选择备份"_s);
        // The cancellation is reported in the restore line only; the status text of the shell
        // stays as it was.
        QCOMPARE(vault.model().shell().statusText(), statusBefore);
        QCOMPARE(panel->action(u"覆盖当前项目（先备份）"_s)->toolTip(),
                 u"会先生成覆盖前备份，再按备份快照覆盖当前写作核心。"_s);
    }

    // "预览备份" on a real backup: the status in the card's header, the
    // preview below it, the buttons held while the pool works.
    void previewingShowsTheChanges()
    {
        VaultFixture vault;
        QTemporaryDir backups;
        BackupTopic &backup = vault.model().backup();
        backup.backupFolderPath = backups.path();
        vault.writeText(u"01_正文卷/第1章_开端.md"_s, u"雨夜。"_s);
        std::optional<BackupResult> zip;
        // The callback writes into the local zip, so the test waits for it before going on. The
        // result is itself checked for success: *zip is the outcome, **zip the path of the
        // archive.
        backup.createBackup(NORVELLEBackupKind::manual, [&zip](const BackupResult &r) { zip = r; });
        QTRY_VERIFY_WITH_TIMEOUT(zip.has_value(), 20000);
        QVERIFY(*zip);
        // Written after the backup, so it is the one difference: the archive lacks this chapter,
        // and restoring would take it out. That gives 0 added, 0 modified and 1 removed in the
        // text expected below.
        vault.writeText(u"01_正文卷/第2章_出发.md"_s, u"出发。"_s);
        SettingsView view(vault.model(), SettingsPage::backup, kPages);
        SettingsBackupPanel *panel = shownPanel(view);
        vault.prompt().answerOpen(QStringList{**zip});
        panel->action(u"预览备份"_s)->click();
        // Read before the event loop runs again, while the preview still counts as running. The
        // other restore button must be held already at this point, or a second restore could be
        // started next to the first.
        QVERIFY(!panel->action(u"恢复为新项目"_s)->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!backup.isRestoreRunning(), 20000);
        QVERIFY(panel->action(u"恢复为新项目"_s)->isEnabled());
        // The lists are as of the comparison, and both lines say when it was.
        const QString compared = backup.backupRestorePreview()->comparedAt;
        QVERIFY(!compared.isEmpty());
        const QString changes = u"新增 0 个，修改 0 个，当前将移出核心范围 1 个"_s;
        QCOMPARE(panel->restoreStatusLabel()->text(), u"已预览（对照 "_s + compared + u" 的当前项目）："_s + changes);
        QVERIFY(panel->restorePreview());
        QVERIFY(previewTexts(panel->restorePreview()).contains(u"01_正文卷/第2章_出发.md"_s));
        QVERIFY(previewTexts(panel->restorePreview())
                    .contains(changes + u"（对照 "_s + compared + u" 的当前项目）；"_s +
                              backup.backupRestorePreview()->localFirstTrustLine));
    }

    // An overwrite makes a before-restore backup first: the snapshot card's
    // header names that one, not the backup restored from.
    void theHeaderNamesTheBeforeRestoreBackup()
    {
        VaultFixture vault;
        QTemporaryDir backups;
        BackupTopic &backup = vault.model().backup();
        backup.backupFolderPath = backups.path();
        vault.writeText(u"01_正文卷/第1章_开端.md"_s, u"雨夜。"_s);
        SettingsView view(vault.model(), SettingsPage::backup, kPages);
        SettingsBackupPanel *panel = shownPanel(view);
        panel->action(u"立即备份"_s)->click();
        QTRY_VERIFY_WITH_TIMEOUT(panel->backupStatusLabel()->text().startsWith(u"已创建手动备份："_s), 20000);
        // Kept now, because the overwrite makes a backup of its own and latestBackupURL then
        // points to that one.
        const QString restored = backup.latestBackupURL();
        vault.writeText(u"01_正文卷/第1章_开端.md"_s, u"改写。"_s);

        // Both answers are queued in advance: the ZIP for the file panel, then the reply to the
        // question before the overwrite.
        vault.prompt().answerOpen(QStringList{restored});
        vault.prompt().answerAlert(0);
        panel->action(u"覆盖当前项目（先备份）"_s)->click();
        QTRY_VERIFY_WITH_TIMEOUT(panel->restoreStatusLabel()->text().startsWith(u"已覆盖恢复"_s), 20000);
        // Without this check the header comparison below could hold for the old archive just as
        // well.
        QVERIFY(backup.latestBackupURL() != restored);
        QCOMPARE(panel->backupStatusLabel()->text(),
                 u"已创建覆盖前备份："_s + lastPathComponent(backup.latestBackupURL()));
    }

    // Card one's buttons run their operations; each line shows in its header.
    void theSnapshotButtonsReportInTheHeader()
    {
        VaultFixture vault;
        AppModel &model = vault.model();
        SettingsView view(model, SettingsPage::backup, kPages);
        SettingsBackupPanel *panel = shownPanel(view);
        QCOMPARE(panel->backupStatusLabel()->text(), u"未创建备份"_s);

        // No folder is chosen yet, so the backup is refused at once and the line can be compared
        // without waiting.
        panel->action(u"立即备份"_s)->click();
        QCOMPARE(panel->backupStatusLabel()->text(), u"备份失败：请先在设置里选择本地备份文件夹。"_s);

        // A remembered path is not enough: no ZIP exists there, so the upload reports that there
        // is nothing to send.
        model.backup().latestBackupURL = vault.path(u"../不在了.zip"_s);
        panel->action(u"上传最近备份"_s)->click();
        QCOMPARE(panel->backupStatusLabel()->text(), u"没有可上传的最近备份。"_s);

        // A folder inside the project is turned down, and the folder line must keep its
        // placeholder instead of showing the rejected choice.
        vault.prompt().answerOpen(QStringList{vault.path(u"备份"_s)});
        panel->action(u"选择备份文件夹"_s)->click();
        QCOMPARE(panel->backupStatusLabel()->text(),
                 u"不能把备份文件夹放在当前 vault 内，避免递归打包和误删。"_s);
        QCOMPARE(panel->folderLine()->fullText(), u"尚未选择备份文件夹"_s);

        // A sibling of the project folder, the nearest place that is outside it. This choice is
        // accepted, and both the header and the folder line change.
        const QString outside = QFileInfo(vault.root()).path() + u"/书稿备份"_s;
        vault.prompt().answerOpen(QStringList{outside});
        panel->action(u"选择备份文件夹"_s)->click();
        QCOMPARE(panel->backupStatusLabel()->text(), u"备份文件夹已设置"_s);
        QCOMPARE(panel->folderLine()->fullText(), outside);
    }
};

QTEST_MAIN(TestSettingsBackupPage)
#include "tst_settings_backup_page.moc"
