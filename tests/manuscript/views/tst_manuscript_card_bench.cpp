/*
 * Drives the manuscript build card and the delivery freshness card as real widgets and checks them
 * against the model behind them. Most tests create a VaultFixture, set up its AppModel, then build
 * a panel on that model; two build the freshness card alone from an Options value. Widgets are
 * found by object name, clicked, and compared with both the model's state and the texts on screen.
 * Results of a click are mostly compared at once, while layout, eliding and background work are
 * waited for with the QTRY macros.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "ai/runs/AIWorkflowRecords.h"
#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "manuscript/ManuscriptTopic.h"
#include "manuscript/views/ManuscriptDeliveryFreshnessView.h"
#include "overview/views/ProjectOverviewPanel.h"
#include "support/ManuscriptExportWait.h"
#include "support/ScratchFileSystem.h"
#include "support/ScriptedUserPrompt.h"
#include "support/VaultFixture.h"
#include "tasks/TaskCenterTopic.h"
#include "tasks/views/TaskCenterPanel.h"
#include "tasks/views/TaskDetailView.h"
#include "typst/TypstTopic.h"
#include "ui/DesignComponents.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// Searches the whole subtree by object name and returns the first match that is visible. A widget
// counts as visible only when its ancestors are shown too, so this needs a panel that has had
// show() called. Null stands for absent and hidden alike, which is what the negated checks rely
// on.
template <typename T>
T *shown(QWidget &panel, const QString &name)
{
    for (T *widget : panel.findChildren<T *>(name))
        if (widget->isVisible())
            return widget;
    return nullptr;
}

QString tileValue(QWidget &panel, const QString &title)
{
    QWidget *tile = shown<QWidget>(panel, u"manuscriptBuild.tile."_s + title);
    return tile ? tile->findChild<MiddleElidedLabel *>(u"value"_s)->fullText() : u"<none>"_s;
}

// The tone is a dynamic or declared property holding a ToneColor as an int. Minus one means the
// tile is not shown.
int tileTone(QWidget &panel, const QString &title)
{
    QWidget *tile = shown<QWidget>(panel, u"manuscriptBuild.tile."_s + title);
    return tile ? tile->property("tone").toInt() : -1;
}

// Chapters count from 1, and the number in the file name matches the heading: the default of 2
// writes 第1章_雨夜.md and 第2章_雨夜.md.
void writeBook(VaultFixture &vault, int chapters = 2)
{
    for (int i = 1; i <= chapters; ++i)
        vault.writeText(u"01_正文卷/第%1章_雨夜.md"_s.arg(i), u"# 第%1章\n风起云涌，山雨欲来。"_s.arg(i));
}

// The baseline for the tests that build the card alone. Both callbacks are set to empty lambdas
// rather than left null, because a null openReceipt removes its button. Freshness, hint and detail
// line keep their defaults until a test changes them.
ManuscriptDeliveryFreshnessView::Options cardOptions()
{
    ManuscriptDeliveryFreshnessView::Options o;
    o.openReceiptTitle = u"打开收据"_s;
    o.refreshTitle = u"刷新清单"_s;
    o.accessibilityIdentifier = u"card"_s;
    o.refreshAccessibilityIdentifier = u"card.refresh"_s;
    o.openReceipt = [] {};
    o.refreshManifest = [] {};
    return o;
}

// Shows the panel on construction, since shown() finds nothing in a hidden one. Tests declare it
// after the VaultFixture, so it is destroyed before the model it refers to.
struct Panel {
    explicit Panel(AppModel &model, int width = 900)
        : panel(model)
    {
        panel.resize(width, 3600);
        panel.show();
    }
    ProjectOverviewPanel panel;
};

} // namespace

// The bench, the format and template picker, the freshness row and the
// export list of the build card, and the freshness card in both hosts.
class TestManuscriptCardBench : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // "PDF 预览清单" while Markdown: header, tiles and picker switch at once, one forced refresh.
    void thePdfPreviewManifestSwitchesEverything()
    {
        VaultFixture vault;
        writeBook(vault);
        AppModel &model = vault.model();
        ManuscriptTopic &manuscript = model.manuscript();
        Panel p(model);
        QCOMPARE(shown<QLabel>(p.panel, u"manuscriptBuild.benchFormat"_s)->text(), u"Markdown"_s);
        QVERIFY(!shown<QWidget>(p.panel, u"manuscriptBuild.typstPresetGallery"_s));
        // The menu stays visible while the format is Markdown and is only disabled, with the
        // tooltip giving the reason; the gallery, by contrast, is not shown at all.
        auto *menu = shown<QToolButton>(p.panel, u"manuscriptBuild.typstPresetMenu"_s);
        QVERIFY(!menu->isEnabled());
        QCOMPARE(menu->toolTip(), u"Typst 模板只用于 PDF 导出"_s);
        // Taken right before the click, so the comparison with generation + 1 catches both a
        // missing refresh and a doubled one.
        const int generation = manuscript.manuscriptBuildPreviewRefreshGeneration;
        shown<QPushButton>(p.panel, u"manuscriptBuild.pdfPreviewManifest"_s)->click();
        QCOMPARE(manuscript.manuscriptBuildOptions().format, ManuscriptExportFormat::pdf);
        QCOMPARE(manuscript.manuscriptBuildPreviewRefreshGeneration, generation + 1);
        QCOMPARE(shown<QLabel>(p.panel, u"manuscriptBuild.benchFormat"_s)->text(), u"PDF"_s);
        // The label, picker and menu are looked up again after the click instead of reusing
        // earlier pointers, so the checks hold even if the card replaced its widgets.
        QCOMPARE(shown<QComboBox>(p.panel, u"manuscriptBuild.formatPicker"_s)->currentText(), u"PDF"_s);
        QVERIFY(tileValue(p.panel, u"目录"_s).startsWith(u"Typst 自动生成目录"_s));
        QVERIFY(shown<QWidget>(p.panel, u"manuscriptBuild.typstPresetGallery"_s));
        QVERIFY(shown<QToolButton>(p.panel, u"manuscriptBuild.typstPresetMenu"_s)->isEnabled());
        // The only part that needs the event loop: the manifest becomes ready some time after the
        // click. The tone is read after this wait, because it belongs to the ready state.
        QTRY_VERIFY(tileValue(p.panel, u"PDF 预览"_s).startsWith(u"清单已就绪 · "_s));
        QCOMPARE(tileTone(p.panel, u"PDF 预览"_s), int(ToneColor::accent));
    }

    // Walks the cover through three states: none, chosen, and cleared while saving is impossible.
    // The last needs a mounted file system and may be skipped.
    void choosingAndClearingTheCover()
    {
        VaultFixture vault;
        AppModel &model = vault.model();
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::red);
        const QString source = vault.path(u"图/封面.png"_s);
        // QImage::save does not create directories, so the folder has to exist first.
        vault.makeFolder(u"图"_s);
        QVERIFY(image.save(source));
        Panel p(model);
        QCOMPARE(shown<QPushButton>(p.panel, u"manuscriptBuild.chooseCover"_s)->text(), u"选择封面"_s);
        QVERIFY(!shown<QPushButton>(p.panel, u"manuscriptBuild.clearCover"_s));
        QCOMPARE(tileTone(p.panel, u"封面"_s), int(ToneColor::orange));
        // The answer is queued before the click, because the click opens the file prompt and the
        // tile is compared immediately afterwards.
        vault.prompt().answerOpen(QStringList{source});
        shown<QPushButton>(p.panel, u"manuscriptBuild.chooseCover"_s)->click();
        // The picked file was 图/封面.png, yet the tile names a path under .norvelle: the card
        // reports the book's own cover asset, not the source.
        QCOMPARE(tileValue(p.panel, u"封面"_s), u"已设置封面：.norvelle/assets/cover.png"_s);
        QCOMPARE(shown<QPushButton>(p.panel, u"manuscriptBuild.chooseCover"_s)->text(), u"更换封面"_s);
        // No status label after a successful choice, so the one found after the failed clear must
        // come from that clear.
        QVERIFY(!shown<QWidget>(p.panel, u"manuscriptBuild.coverStatus"_s));

        // A .norvelle that cannot be written: the card says the save failed.
        ScratchFileSystem norvelle(1024 * 1024, vault.path(u".norvelle"_s));
        // Mounting takes rights that a test machine may not grant. The skip sits here so that the
        // choosing half has already been checked by then.
        if (!norvelle.isMounted())
            QSKIP("needs the right to mount a scratch file system");
        QVERIFY(norvelle.remountReadOnly());
        shown<QPushButton>(p.panel, u"manuscriptBuild.clearCover"_s)->click();
        auto *status = shown<QLabel>(p.panel, u"manuscriptBuild.coverStatus"_s);
        QVERIFY(status);
        QVERIFY2(status->text().startsWith(u"当前书信息保存失败："_s), qPrintable(status->text()));
        // The cover is gone from the card although the save failed: clearing takes effect in
        // memory and the failure is only reported beside it.
        QCOMPARE(tileValue(p.panel, u"封面"_s), u"未设置封面；PDF 会生成纯文字封面。"_s);
        // Made writable again before the locals are destroyed in reverse order: the scratch file
        // system, then the panel, then the vault.
        QVERIFY(norvelle.remountReadWrite());
    }

    void aPresetCardAppliesItsPreset()
    {
        VaultFixture vault;
        AppModel &model = vault.model();
        // The gallery is shown only for PDF, so the format is set before the panel is built.
        model.manuscript().manuscriptBuildOptions.modify(
            [](ManuscriptBuildOptions &o) { o.format = ManuscriptExportFormat::pdf; });
        Panel p(model);
        // Collects the names of the cards that contain a check label, scanning the gallery afresh
        // on each call. Comparing the whole list with a single name proves both that the right
        // card is checked and that no other is.
        const auto checked = [&] {
            QStringList names;
            for (QPushButton *card :
                 shown<QWidget>(p.panel, u"manuscriptBuild.typstPresetGallery"_s)->findChildren<QPushButton *>())
                if (card->findChild<QLabel *>(u"manuscriptBuild.typstPresetCheck"_s))
                    names.append(card->objectName());
            return names;
        };
        QCOMPARE(shown<QWidget>(p.panel, u"manuscriptBuild.typstPresetGallery"_s)->findChildren<QPushButton *>().size(),
                 4);
        QCOMPARE(checked(), QStringList{u"manuscriptBuild.typstPreset.阅读本"_s});
        shown<QPushButton>(p.panel, u"manuscriptBuild.typstPreset.实体书 A5"_s)->click();
        QCOMPARE(model.typst().typstBookPreset(), TypstBookPreset::printA5);
        QCOMPARE(model.shell().statusText(), u"已应用成书模板：实体书 A5"_s);
        QCOMPARE(checked(), QStringList{u"manuscriptBuild.typstPreset.实体书 A5"_s});
        QCOMPARE(shown<QLabel>(p.panel, u"manuscriptBuild.templateStatusText"_s)->text(),
                 u"PDF 模板："_s + model.typst().typstBookPresetDescription());
        // The current preset again: rewritten and saved, the status line set again.
        model.shell().statusText = QString();
        // Holds the length of the template code, not a version number. Applying the preset a
        // second time must replace the code; if it were appended instead, the length would grow.
        const int revision = int(model.typst().typstTemplateCode().size());
        shown<QPushButton>(p.panel, u"manuscriptBuild.typstPreset.实体书 A5"_s)->click();
        // The status text was blanked before this click, so a match can only come from applying
        // the preset again.
        QCOMPARE(model.shell().statusText(), u"已应用成书模板：实体书 A5"_s);
        QCOMPARE(int(model.typst().typstTemplateCode().size()), revision);
    }

    // Both panels share one model and differ only in width, so any difference in layout comes from
    // the width of the panel itself.
    void narrowStacksTheFormatRow()
    {
        VaultFixture vault;
        Panel wide(vault.model(), 900);
        Panel narrow(vault.model(), 260);
        QVERIFY(QTest::qWaitForWindowExposed(&narrow.panel));
        // The cast is unchecked: whatever carries the name formatRow has to be a
        // RowOrColumnWidget. The wait is there because the direction settles only once the layout
        // has run.
        QTRY_VERIFY(
            static_cast<RowOrColumnWidget *>(shown<QWidget>(wide.panel, u"manuscriptBuild.formatRow"_s))->isRow());
        QTRY_VERIFY(
            !static_cast<RowOrColumnWidget *>(shown<QWidget>(narrow.panel, u"manuscriptBuild.formatRow"_s))->isRow());
        // Stacked, the picker gives up its minimum width so that it can shrink with the panel; in
        // a row it keeps 132.
        QCOMPARE(shown<QComboBox>(narrow.panel, u"manuscriptBuild.formatPicker"_s)->minimumWidth(), 0);
        QCOMPARE(shown<QComboBox>(wide.panel, u"manuscriptBuild.formatPicker"_s)->minimumWidth(), 132);
    }

    void theExportListKeepsToItsLimits_data()
    {
        // Column names and types must match the QFETCH calls in the test, which looks them up by
        // name at run time.
        QTest::addColumn<int>("items");
        QTest::addColumn<int>("issues");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("more");
        QTest::addColumn<int>("shownIssues");
        // Three issues but no items: the issues are not listed either, so the expected count is 0.
        QTest::newRow("none") << 0 << 3 << 0 << QString() << 0;
        QTest::newRow("eight") << 8 << 0 << 8 << QString() << 0;
        // One past the item limit: 9 items give 8 rows and a line saying 1 is not shown. Of 5
        // issues, 4 appear, and the line does not mention the fifth.
        QTest::newRow("nine, five issues") << 9 << 5 << 8 << u"还有 1 项未显示；完整清单已写入成书编排清单。"_s << 4;
    }
    void theExportListKeepsToItsLimits()
    {
        QFETCH(int, items);
        QFETCH(int, issues);
        QFETCH(int, rows);
        QFETCH(QString, more);
        QFETCH(int, shownIssues);
        VaultFixture vault;
        AppModel &model = vault.model();
        ManuscriptBuildPreview preview;
        // Only item 0 is a 候选稿; the rest are 正文. The badge checks at the end therefore look at the
        // first row.
        for (int i = 0; i < items; ++i)
            preview.items.append({u"01_正文卷/第%1章.md"_s.arg(i), u"第%1章"_s.arg(i), i == 0 ? u"候选稿"_s : u"正文"_s,
                                  1200, 1300, true, u"正式正文"_s});
        for (int i = 0; i < issues; ++i)
            preview.assemblyManifest.issues.append(
                {u"i%1"_s.arg(i), i == 0 ? u"风险"_s : u"提示"_s, u"问题%1"_s.arg(i), u"细节"_s, {}});
        // The preview is placed directly in the model, so the counts are exact and no chapter
        // files are needed.
        model.manuscript().manuscriptBuildPreview = preview;
        model.manuscript().manuscriptBuildPreviewStatus = u"预览完成：进书 9 项"_s;
        Panel p(model);
        // Waits until the delivery state has taken over the injected preview; the widget counts
        // below are read only after that.
        QTRY_COMPARE(model.manuscript().manuscriptDeliveryState().previewStatus, u"预览完成：进书 9 项"_s);
        // The state keeps every item, for example all 9; the limit of 8 applies to the rows drawn
        // from it.
        QCOMPARE(model.manuscript().manuscriptDeliveryState().items.size(), qsizetype(items));
        QWidget *list = shown<QWidget>(p.panel, u"manuscriptBuild.exportList"_s);
        QCOMPARE(list->findChild<QLabel *>(u"manuscriptBuild.previewStatus"_s)->text(), u"预览完成：进书 9 项"_s);
        QCOMPARE(list->findChildren<QWidget *>(u"manuscriptBuild.exportItem"_s).size(), rows);
        QCOMPARE(list->findChildren<QWidget *>(u"manuscriptBuild.issue"_s).size(), shownIssues);
        QCOMPARE(bool(list->findChild<QLabel *>(u"manuscriptBuild.exportListHeading"_s)), items > 0);
        QWidget *overflow = list->findChild<QWidget *>(u"manuscriptBuild.exportListMore"_s);
        // Without an overflow line the left side is an empty string, which equals the empty "more"
        // of the first two data rows.
        QCOMPARE(overflow ? overflow->findChild<QLabel *>(u"text"_s)->text() : QString(), more);
        // With no items the list of rows is empty, and calling first() on it is not allowed.
        if (items > 0) {
            QWidget *first = list->findChildren<QWidget *>(u"manuscriptBuild.exportItem"_s).first();
            QCOMPARE(first->findChild<QLabel *>(u"badge"_s)->text(), u"候选隔离"_s);
            QCOMPARE(first->property("symbol").toString(), u"lock.shield"_s);
            QCOMPARE(first->property("tone").toInt(), int(ToneColor::orange));
        }
    }

    void aLongPathKeepsBothEnds()
    {
        VaultFixture vault;
        AppModel &model = vault.model();
        ManuscriptBuildPreview preview;
        // 7 characters in front, 200 in the middle and 10 behind make 217, far more than a panel
        // 400 wide can show on one line.
        const QString path = u"01_正文卷/"_s + QString(200, u'长') + u"/第1章_结尾.md"_s;
        preview.items.append({path, u"第1章"_s, u"正文"_s, 10, 10, true, QString()});
        model.manuscript().manuscriptBuildPreview = preview;
        Panel p(model, 400);
        QTRY_VERIFY(shown<QWidget>(p.panel, u"manuscriptBuild.exportItem"_s));
        auto *label =
            shown<QWidget>(p.panel, u"manuscriptBuild.exportItem"_s)->findChild<MiddleElidedLabel *>(u"path"_s);
        // text() is the elided form on screen, where fullText() would be the whole path. The
        // ellipsis appears only once the label has its final width, hence the wait.
        QTRY_VERIFY(label->text().contains(u'…'));
        QVERIFY(label->text().startsWith(u"01_正文卷/"_s));
        QVERIFY(label->text().endsWith(u"第1章_结尾.md"_s));
        // The item's last field is empty, so the info line ends with its separator and nothing
        // after it.
        QCOMPARE(shown<QWidget>(p.panel, u"manuscriptBuild.exportItem"_s)->findChild<QLabel *>(u"info"_s)->text(),
                 u"正文 · 10 字词 · "_s);
    }

    // The card itself: the Part's cases.
    void theFreshnessCard_data()
    {
        // The number selects the branches in the test body. Variant 0 matches none of them and
        // checks the starting expectations as they stand.
        QTest::addColumn<int>("variant");
        QTest::newRow("no receipt") << 0;
        QTest::newRow("blank path") << 1;
        QTest::newRow("fresh") << 2;
        QTest::newRow("warning") << 3;
        QTest::newRow("no hint") << 4;
        QTest::newRow("blocking with warning") << 5;
        QTest::newRow("refresh title absent") << 6;
        QTest::newRow("empty identifier") << 7;
    }
    void theFreshnessCard()
    {
        QFETCH(int, variant);
        ManuscriptDeliveryFreshnessView::Options o = cardOptions();
        ManuscriptDeliveryActionHint hint;
        hint.status = u"可导出"_s;
        o.actionHint = hint;
        // Expected values for a card with no receipt; each variant below overrides only what it
        // changes.
        ToneColor tone = ToneColor::secondary;
        QString symbol = u"doc.badge.clock"_s;
        bool openEnabled = false;
        // A path of spaces and a newline counts as no path, so the open button stays disabled.
        if (variant == 1)
            o.freshness.receiptPath = u"  \n"_s;
        // The one variant with a usable path, and so the only one that expects the open button to
        // be enabled.
        if (variant == 2) {
            o.freshness.isFresh = true;
            o.freshness.receiptPath = u"导出/书.md.norvelle-export.json"_s;
            tone = ToneColor::green;
            symbol = u"checkmark.seal"_s;
            openEnabled = true;
        }
        if (variant == 3) {
            o.freshness.isWarning = true;
            tone = ToneColor::orange;
            symbol = u"exclamationmark.triangle"_s;
        }
        if (variant == 4)
            o.actionHint.reset();
        // Both flags are set to pin the precedence: blocking wins over warning, so the step is
        // red.
        if (variant == 5) {
            o.actionHint->isBlocking = o.actionHint->isWarning = true;
        }
        // Each button depends on its own option: without a refresh title there is no refresh
        // button, even though its callback is still set, and without an open callback there is no
        // open button. The row that holds them is still created.
        if (variant == 6) {
            o.refreshTitle.reset();
            o.openReceipt = {};
        }
        if (variant == 7)
            o.refreshAccessibilityIdentifier.reset();
        // This card is never shown, so the checks use findChild, which ignores visibility, instead
        // of shown().
        ManuscriptDeliveryFreshnessView card(o);
        QCOMPARE(card.property("tone").toInt(), int(tone));
        // Looks inside the header first, so a label named "symbol" elsewhere in the card cannot be
        // picked up.
        QCOMPARE(card.findChild<QWidget *>(u"freshnessHeader"_s)
                     ->findChild<QLabel *>(u"symbol"_s)
                     ->property("symbol")
                     .toString(),
                 symbol);
        QCOMPARE(card.findChild<QLabel *>(u"freshnessStatus"_s)->text(), o.freshness.status);
        QCOMPARE(card.findChild<QLabel *>(u"freshnessTitle"_s)->text(), u"尚无导出收据"_s);
        // The name is the card's identifier plus a suffix: "card" gives "card.deliveryAction".
        // Without a hint the block is not created at all.
        QWidget *step = card.findChild<QWidget *>(u"card.deliveryAction"_s);
        QCOMPARE(bool(step), variant != 4);
        if (variant == 5)
            QCOMPARE(step->property("tone").toInt(), int(ToneColor::red));
        auto *open = card.findChild<QPushButton *>(u"openReceipt"_s);
        QCOMPARE(bool(open), variant != 6);
        if (open)
            QCOMPARE(open->isEnabled(), openEnabled);
        auto *refresh = card.findChild<QPushButton *>(u"refreshManifest"_s);
        QCOMPARE(bool(refresh), variant != 6);
        if (variant == 6)
            QVERIFY(card.findChild<QWidget *>(u"freshnessButtons"_s));
        if (variant == 7)
            QCOMPARE(refresh->accessibleName(), QString());
        QVERIFY(!card.findChild<QWidget *>(u"freshnessLine"_s));
    }

    void aLongDetailIsShortenedInTheMiddle()
    {
        ManuscriptDeliveryFreshnessView::Options o = cardOptions();
        // 2004 characters against a width of 300, with distinct text at both ends so the test can
        // tell that only the middle was cut.
        o.detailLine = u"开头"_s + QString(2000, u'中') + u"结尾"_s;
        ManuscriptDeliveryFreshnessView card(o);
        card.resize(300, 400);
        card.show();
        auto *line = card.findChild<MiddleElidedLabel *>(u"freshnessLine"_s);
        QTRY_VERIFY(line->text().contains(u'…'));
        QVERIFY(line->text().startsWith(u"开头"_s));
        QVERIFY(line->text().endsWith(u"结尾"_s));
        // Whitespace alone counts as no detail, and the line is then not created rather than left
        // empty.
        o.detailLine = u" \n "_s;
        ManuscriptDeliveryFreshnessView blank(o);
        QVERIFY(!blank.findChild<QWidget *>(u"freshnessLine"_s));
    }

    // The row on the card: no receipt, the open button disabled, the detail
    // once (in the host's line), the refresh's status line.
    void theRowOnTheCard()
    {
        // The vault has no chapters and no export, so the row is checked in its initial state.
        VaultFixture vault;
        AppModel &model = vault.model();
        Panel p(model);
        auto *row = shown<ManuscriptDeliveryFreshnessView>(p.panel, u"manuscriptBuild.deliveryFreshness"_s);
        QVERIFY(row);
        QCOMPARE(row->findChild<QLabel *>(u"freshnessStatus"_s)->text(), u"无收据"_s);
        QVERIFY(!row->findChild<QPushButton *>(u"openReceipt"_s)->isEnabled());
        QCOMPARE(row->findChild<MiddleElidedLabel *>(u"freshnessLine"_s)->fullText(),
                 u"导出一次正式手稿后，这里会显示当前书稿是否仍等于上次交稿版本。"_s);
        QVERIFY(row->findChild<QWidget *>(u"manuscriptBuild.deliveryFreshness.deliveryAction"_s));
        const int generation = model.manuscript().manuscriptBuildPreviewRefreshGeneration;
        row->findChild<QPushButton *>(u"refreshManifest"_s)->click();
        // The click requests the refresh synchronously: the counter has gone up by exactly one
        // before any event is processed.
        QCOMPARE(model.manuscript().manuscriptBuildPreviewRefreshGeneration, generation + 1);
        QCOMPARE(model.shell().statusText(), u"已请求刷新当前成书清单"_s);
    }

    // The task detail's host: the hint record's step block, its own texts,
    // no receipt path (no export yet): the open button disabled.
    void theTaskDetailHost()
    {
        VaultFixture vault;
        writeBook(vault);
        AppModel &model = vault.model();
        // Built first because the expected hint further down is computed from this same preview.
        model.manuscript().rebuildManuscriptBuildPreview();
        NORVELLETaskRecord task;
        task.id = u"T1"_s;
        task.kind = NORVELLETaskKind::manuscriptBuild;
        task.status = NORVELLETaskStatus::succeeded;
        task.title = u"检查成书状态"_s;
        model.taskCenter().taskCenter = NORVELLETaskCenterStore{1, {task}};
        // The selection must equal the id of the stored task; the detail view is then looked up
        // for that task.
        model.taskCenter().selectedTaskID = u"T1"_s;
        TaskCenterPanel panel(model);
        // Brings the panel up to date directly, so the card can be looked up without waiting for
        // the event loop.
        panel.refreshNow();
        auto *card = panel.detailView()->findChild<ManuscriptDeliveryFreshnessView *>(
            u"taskCenter.manuscriptDeliveryFreshness"_s);
        QVERIFY(card);
        QCOMPARE(card->findChild<QLabel *>(u"freshnessStatus"_s)->text(), u"无收据"_s);
        QCOMPARE(card->findChild<QLabel *>(u"freshnessTitle"_s)->text(), u"这条任务没有导出收据"_s);
        QVERIFY(!card->findChild<QPushButton *>(u"openReceipt"_s)->isEnabled());
        QCOMPARE(card->findChild<QPushButton *>(u"openReceipt"_s)->text(), u"打开导出收据"_s);
        QCOMPARE(card->findChild<QPushButton *>(u"refreshManifest"_s)->text(), u"刷新当前清单"_s);
        QCOMPARE(card->findChild<QPushButton *>(u"refreshManifest"_s)->accessibleName(),
                 u"taskCenter.manuscriptDeliveryFreshness.refreshManifest"_s);
        QWidget *step = card->findChild<QWidget *>(u"taskCenter.manuscriptDeliveryFreshness.deliveryAction"_s);
        QVERIFY(step);
        // The expected texts come from the model, using the same manifest and task, so the test
        // checks that the view passes the hint through and not how it is worded. The freshness is
        // dereferenced, so it must exist for this task.
        const ManuscriptDeliveryActionHint hint = model.manuscript().manuscriptDeliveryActionHint(
            model.manuscript().manuscriptBuildPreview().assemblyManifest,
            *model.manuscript().taskManuscriptDeliveryFreshness(task));
        QCOMPARE(step->findChild<QLabel *>(u"stepStatus"_s)->text(), hint.status);
        QCOMPARE(step->findChild<QLabel *>(u"stepText"_s)->text(), hint.title + u'：' + hint.detail);
    }

    // An export's receipt reaches the row; opening a receipt that went reports it.
    void theRowOpensTheReceiptItWasBuiltWith()
    {
        VaultFixture vault;
        writeBook(vault);
        AppModel &model = vault.model();
        ManuscriptTopic &manuscript = model.manuscript();
        manuscript.rebuildManuscriptBuildPreview();
        // Queued before the export starts, since the export asks for its target path.
        vault.prompt().answerSave(vault.path(u"导出/书.md"_s));
        QVERIFY(exportManuscriptSettled(manuscript, ManuscriptExportFormat::markdown));
        // The receipt can become known later than the end of the export, so it gets its own wait
        // of up to 60 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(manuscript.latestManuscriptExportReceiptArtifact().has_value(), 60000);
        Panel p(model);
        QTRY_VERIFY(!manuscript.manuscriptDeliveryState().freshness.receiptPath.isEmpty());
        auto *row = shown<ManuscriptDeliveryFreshnessView>(p.panel, u"manuscriptBuild.deliveryFreshness"_s);
        // The button is looked up on every retry, because it is enabled only once the row has
        // received the receipt path.
        QTRY_VERIFY(row && row->findChild<QPushButton *>(u"openReceipt"_s)->isEnabled());
        QVERIFY(shown<QWidget>(p.panel, u"manuscriptBuild.receipt.Markdown"_s)
                    ->findChild<MiddleElidedLabel *>(u"text"_s)
                    ->fullText()
                    .endsWith(u" · 书.md"_s));
        // The path is relative to the vault, hence vault.path() in the removal. No events run
        // between the removal and the click, so the button is still enabled and the row still
        // holds the old path.
        const QString receipt = manuscript.manuscriptDeliveryState().freshness.receiptPath;
        QVERIFY(QFile::remove(vault.path(receipt)));
        row->findChild<QPushButton *>(u"openReceipt"_s)->click();
        // The failure is reported through the task center's status, not in the row itself.
        QVERIFY2(model.taskCenter().taskCenterStatus().startsWith(u"任务产物不存在："_s),
                 qPrintable(model.taskCenter().taskCenterStatus()));
    }
};

// Expands to a main() that creates the application object and runs the private slots as tests. The
// .moc include after it is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestManuscriptCardBench)
#include "tst_manuscript_card_bench.moc"
