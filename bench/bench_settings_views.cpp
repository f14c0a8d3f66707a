// The Story Bible's views over a book of 5,000 setting items (every kind in
// turn, 714 or 715 of each): building the right panel's 设定 page, a category
// switch, a keystroke in the item editor's name field, opening the 小说设定台
// workbench and a resize of the workbench across its 720 px split. Then the
// "同步与迁移" sheet's 项目与迁移 page on the same book: its build, a
// keystroke in the WebDAV address, switching the sheet's two pages, and a
// status line written in the background reaching the repainted card.
//
//   ninja -C build bench/bench_settings_views
//   QT_QPA_PLATFORM=offscreen taskset -c 3 build/bench/bench_settings_views [runs]

#include <cstdio>
#include <memory>

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "BenchApp.h"
#include "BenchStats.h"
#include "VaultGenerator.h"
#include "backup/BackupTopic.h"
#include "settings/NovelSettingsTopic.h"
#include "settings/StoryBibleFollowUps.h"
#include "settings/views/NovelSettingsPanel.h"
#include "settings/views/NovelSettingsWorkbenchDialog.h"
#include "settings/views/SettingItemEditor.h"
#include "ui/settings/SettingsProjectPanel.h"
#include "ui/settings/SettingsView.h"

namespace {

// The refreshes after a save belong to other subsystems; they are not timed here.
struct QuietFollowUps final : StoryBibleFollowUps {
    void syncStorygraphFromSources() override {}
    void runAutomaticBackupIfDue() override {}
};

void settle()
{
    QCoreApplication::processEvents();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(5, QString::fromLocal8Bit(argv[1]).toInt()) : 40;
    QTemporaryDir dir;
    VaultGeneratorOptions options;
    options.chapterCount = 20;
    options.settingItemCount = 5000;
    const GeneratedVault generated = generateVault(dir.path(), options);
    BenchApp bench;
    AppModel &model = bench.model();
    bench.showGeneratedVault(generated);
    NovelSettingsTopic &settings = model.novelSettings();
    settings.followUps = std::make_shared<QuietFollowUps>();
    settings.loadNovelSettings(false);
    std::printf("Story Bible: %lld items, %lld of the selected kind\n", qlonglong(settings.novelSettings().items.size()),
                qlonglong(settings.novelSettingItemsOfKind(settings.selectedNovelSettingKind()).size()));

    // The page as the right panel builds it: created, laid out at the panel's width and shown.
    const Stats build = timedAfterReset(
        std::max(5, runs / 4), [] {},
        [&] {
            auto page = std::make_unique<NovelSettingsPanel>(model);
            page->resize(344, 900);
            page->show();
            settle();
        });
    printStats("page build (created, shown at 344 px)", build);

    NovelSettingsPanel page(model);
    page.resize(344, 900);
    page.show();
    settle();
    const QList<QPushButton *> kinds = page.kindButtons();
    int next = 0;
    const Stats switching = timedAfterReset(
        runs, [] {},
        [&] {
            next = (next + 1) % int(kinds.size());
            kinds.at(next)->click();
            settle();
        });
    printStats("category switch (no unsaved edits)", switching);

    kinds.at(0)->click();
    settle();
    auto *name = qobject_cast<QLineEdit *>(page.editor()->field(QStringLiteral("名称")));
    name->setFocus();
    name->end(false);
    const Stats keystroke = timedAfterReset(
        runs * 4, [] {},
        [&] {
            QTest::keyClick(name, Qt::Key_A);
            settle();
        });
    printStats("keystroke in the name field (the trust line follows)", keystroke);
    auto *summary = qobject_cast<QPlainTextEdit *>(page.editor()->field(QStringLiteral("摘要")));
    summary->setFocus();
    summary->moveCursor(QTextCursor::End);
    const Stats summaryKeystroke = timedAfterReset(
        runs * 4, [] {},
        [&] {
            QTest::keyClick(summary, Qt::Key_A);
            settle();
        });
    printStats("keystroke in the summary field", summaryKeystroke);
    settings.saveNovelSettingDraft();
    settle();

    const Stats open = timedAfterReset(
        std::max(5, runs / 4), [] {},
        [&] {
            auto workbench = std::make_unique<NovelSettingsWorkbenchDialog>(model);
            workbench->resize(980, 740);
            workbench->show();
            settle();
        });
    printStats("workbench open (created, shown at 980 x 740)", open);

    NovelSettingsWorkbenchDialog workbench(model);
    workbench.resize(980, 740);
    workbench.show();
    settle();
    int step = 0;
    const Stats resize = timedAfterReset(
        runs, [] {},
        [&] {
            workbench.resize(++step % 2 == 0 ? 730 : 710, 740);
            settle();
        });
    printStats("workbench resize across 720 (710 <-> 730 px)", resize);
    std::printf("split after the last resize: %s\n", workbench.isSplit() ? "yes" : "no");
    workbench.hide();

    // The project and migration page, as the sheet hosts it.
    const Stats projectBuild = timedAfterReset(
        std::max(5, runs / 4), [] {},
        [&] {
            auto panel = std::make_unique<SettingsProjectPanel>(model);
            panel->resize(820, 1400);
            panel->show();
            settle();
        });
    printStats("project page build (created, shown at 820 px)", projectBuild);

    SettingsView sheet(model, SettingsPage::project, {SettingsPage::project, SettingsPage::backup});
    sheet.resize(1080, 820);
    sheet.show();
    settle();
    auto *projectPage = qobject_cast<SettingsProjectPanel *>(sheet.pageContent());
    QLineEdit *address = projectPage->webDAVField(QStringLiteral("webDAVBaseURL"));
    address->setFocus();
    QTest::keyClicks(address, QStringLiteral("https://dav.example.com/dav/files/"));
    settle();
    const Stats addressKeystroke = timedAfterReset(
        runs * 4, [] {},
        [&] {
            QTest::keyClick(address, Qt::Key_A);
            settle();
        });
    printStats("keystroke in the WebDAV address", addressKeystroke);

    int shown = 0;
    const Stats pageSwitch = timedAfterReset(
        runs, [] {},
        [&] {
            sheet.selectSettingsPage(++shown % 2 == 1 ? SettingsPage::backup : SettingsPage::project);
            settle();
        });
    printStats("sheet page switch (project <-> backup)", pageSwitch);
    if (sheet.selectedPage() != SettingsPage::project) {
        sheet.selectSettingsPage(SettingsPage::project);
        settle();
    }

    int line = 0;
    const Stats statusRepaint = timedAfterReset(
        runs * 2, [] {},
        [&] {
            model.backup().migrationStatus =
                QStringLiteral("已导出：书稿-迁移包-") + QString::number(++line) + QStringLiteral(".zip");
            settle();
        });
    printStats("background status to the repainted card", statusRepaint);
    return 0;
}
