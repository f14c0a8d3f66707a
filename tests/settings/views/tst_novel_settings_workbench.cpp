/*
 * Drives the workbench dialog for Story Bible settings, and the sidebar button that opens it, over
 * a fixture vault seeded with one foreshadows item. Each test builds its own Harness, so no store
 * or draft carries over to the next. The tests change fields on the topics and then read widgets
 * found by object name, without asking the dialog to refresh. Where a result depends on layout, a
 * timer or a deferred deletion, a QTRY macro keeps the event loop running until it arrives.
 */
#include <QAbstractButton>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QTest>

#include "ai/runs/AIRunsTopic.h"
#include "app/ShellTopic.h"
#include "settings/NovelSettingsTopic.h"
#include "settings/views/NovelSettingsPanel.h"
#include "settings/views/NovelSettingsWorkbenchDialog.h"
#include "storygraph/StorygraphTopic.h"
#include "support/StoryBibleFixture.h"
#include "ui/sidebar/SidebarView.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

const QString kStore = StoryBibleFixture::storePath;

// The word 已放弃 stands only in the notes and the status is left unset. The preview test relies on
// this: it expects the lifecycle 已放弃 beside the status 未标记.
NovelSettingItem abandonedHook()
{
    NovelSettingItem hook;
    hook.id = u"F1"_s;
    hook.kind = NovelSettingKind::foreshadows;
    hook.title = u"断剑"_s;
    hook.notes = u"已放弃这条线"_s;
    hook.updatedAt = u"2025-01-01 09:00"_s;
    return hook;
}

struct Harness : StoryBibleFixture {
    Harness()
        : StoryBibleFixture({abandonedHook()})
    {}
};

// Texts come in child order, and the list is empty when no block has the title, so a caller that
// wants the first one uses value(0) and gets an empty string instead of an assertion. A matching
// block must own a blockText label, as the result of findChild is dereferenced.
QStringList blockTexts(const QWidget *preview, const QString &title)
{
    QStringList texts;
    for (const QWidget *block : preview->findChildren<QWidget *>(u"previewBlock"_s)) {
        if (block->property("title").toString() == title)
            texts.append(block->findChild<QLabel *>(u"blockText"_s)->text());
    }
    return texts;
}

// The first tile with the title wins. A missing tile gives a null string, which differs from the
// 未填写 of a tile without a value, so the two cannot be confused in a comparison.
QString tileValue(const QWidget *preview, const QString &title)
{
    for (const QWidget *tile : preview->findChildren<QWidget *>(u"factTile"_s)) {
        if (tile->property("title").toString() == title)
            return tile->findChild<QLabel *>(u"tileValue"_s)->text();
    }
    return QString();
}

} // namespace

// The settings workbench over a real Story Bible.
class TestNovelSettingsWorkbench : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theBodySplitsFrom720_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("split");
        // 719 and 720 sit on either side of the threshold, which pins it as inclusive; 980 and 460
        // check that nothing flips back further out.
        QTest::newRow("719") << 719 << false;
        QTest::newRow("720") << 720 << true;
        QTest::newRow("980") << 980 << true;
        QTest::newRow("460") << 460 << false;
    }
    void theBodySplitsFrom720()
    {
        QFETCH(int, width);
        QFETCH(bool, split);
        Harness h;
        NovelSettingsWorkbenchDialog dialog(h.vault.model());
        dialog.resize(width, 600);
        dialog.show();
        // The body takes the full width of the dialog. Waiting for it to reach that width ensures
        // the layout has run before isSplit is read.
        QTRY_COMPARE(dialog.findChild<QSplitter *>(u"workbenchBody"_s)->width(), width);
        QCOMPARE(dialog.isSplit(), split);
    }

    // The wide header (mark, large title, subtitle on one line) from the
    // width where it fits, a busy indicator taking its room; below it the
    // compact row without the mark, the subtitle cut after 2 lines.
    void theHeaderTakesTheWideRowWhenItFits_data()
    {
        QTest::addColumn<bool>("busy");
        // Added to the width the dialog itself reports, so the cases hold with any font: 0 is an
        // exact fit, -1 is one pixel too narrow.
        QTest::addColumn<int>("delta");
        QTest::addColumn<bool>("wide");
        QTest::newRow("idle, fits") << false << 0 << true;
        QTest::newRow("idle, 1 short") << false << -1 << false;
        QTest::newRow("busy, fits") << true << 0 << true;
        QTest::newRow("busy, 1 short") << true << -1 << false;
    }
    void theHeaderTakesTheWideRowWhenItFits()
    {
        QFETCH(bool, busy);
        QFETCH(int, delta);
        QFETCH(bool, wide);
        Harness h;
        NovelSettingsWorkbenchDialog dialog(h.vault.model());
        const int idleWidth = dialog.wideHeaderWidth();
        h.vault.model().aiRuns().isGenerating = busy;
        // Covers both cases in one line: when idle the flag has not changed and the width must not
        // grow, when busy it must.
        QCOMPARE(dialog.wideHeaderWidth() > idleWidth, busy);
        // Asked for again after the flag is set, since the threshold of the busy header includes
        // the indicator; idleWidth would be too small here.
        const int width = dialog.wideHeaderWidth() + delta;
        dialog.resize(width, 600);
        dialog.show();
        QTRY_COMPARE(dialog.width(), width);
        QCOMPARE(dialog.hasWideHeader(), wide);
        auto *subtitle = dialog.findChild<QLabel *>(u"workbenchSubtitle"_s);
        QTRY_VERIFY(subtitle->width() > 0);
        // On the wide row the label must hold its whole text on one line. On the compact row the
        // height is capped at two line spacings plus 2 pixels of slack, so a spacing of 17 allows
        // at most 36.
        if (wide)
            QVERIFY2(subtitle->width() >= subtitle->fontMetrics().horizontalAdvance(subtitle->text()),
                     qPrintable(QString::number(subtitle->width())));
        else
            QVERIFY(subtitle->maximumHeight() <= 2 * subtitle->fontMetrics().lineSpacing() + 2);
    }

    // The sidebar's reload of the store waits 80 ms and is dropped by a
    // workspace transition in between.
    void theOpenersReloadWaitsForTheTransition_data()
    {
        QTest::addColumn<bool>("transition");
        QTest::newRow("settled") << false;
        QTest::newRow("transition") << true;
    }
    void theOpenersReloadWaitsForTheTransition()
    {
        QFETCH(bool, transition);
        Harness h;
        h.vault.vault().hasProjectRootConfigured = true;
        SidebarView sidebar(h.vault.model(), false);
        sidebar.show();
        NovelSettingItem added = abandonedHook();
        added.id = u"F2"_s;
        added.title = u"旧信"_s;
        // Written to the store file directly, so the topic still holds one item and only a reload
        // can bring it to two.
        h.vault.write(kStore, json::format(*json::toJsonValue(NovelSettingsStore{2, {abandonedHook(), added}})));
        sidebar.findChild<QAbstractButton *>(u"sidebar.action.设定"_s)->click();
        if (transition)
            h.vault.model().storygraph().openStorygraphWorkspace();
        bool passed = false;
        // Queued after the click and with the same 80 ms delay, so the sidebar's reload has had
        // its turn once this callback runs. It is also queued after the transition, which
        // therefore does not drop it.
        h.vault.model().shell().scheduleAfterWorkspaceTransition(false, std::chrono::milliseconds(80),
                                                                 [&passed] { passed = true; });
        QTRY_VERIFY(passed);
        QCOMPARE(h.settings.novelSettings().items.size(), transition ? 1 : 2);
    }

    void thePreviewFollowsTheDraft()
    {
        Harness h;
        // Selected before the dialog is built, so the preview starts on the seeded hook.
        h.settings.selectNovelSettingKind(NovelSettingKind::foreshadows);
        NovelSettingsWorkbenchDialog dialog(h.vault.model());
        QWidget *preview = dialog.preview();
        QCOMPARE(preview->findChild<QLabel *>(u"previewTitle"_s)->text(), u"断剑"_s);
        QCOMPARE(preview->findChild<QLabel *>(u"previewStatus"_s)->text(), u"未标记"_s);
        QVERIFY(!preview->findChild<QLabel *>(u"previewSubtitle"_s));
        QCOMPARE(tileValue(preview, u"关联"_s), u"未填写"_s);
        QCOMPARE(tileValue(preview, u"类型"_s), u"埋点"_s);
        QVERIFY(blockTexts(preview, u"钩子生命周期"_s).value(0).contains(u"生命周期：已放弃"_s));
        QCOMPARE(blockTexts(preview, u"种子文本"_s), QStringList{u"未填写"_s});
        // A blank title falls back to the selected kind's label, as the kind summary follows the draft's own kind.
        NovelSettingItem draft = h.settings.novelSettingDraft();
        // The draft is changed as a copy and assigned back whole; the assignment is what the
        // preview reacts to.
        draft.title.clear();
        h.settings.novelSettingDraft = draft;
        // Set on the field itself, so the draft stays in place with its own kind, foreshadows. The
        // title and the type tile then show 地点/组织 while the lifecycle block of the hook remains.
        h.settings.selectedNovelSettingKind = NovelSettingKind::world;
        QCOMPARE(preview->findChild<QLabel *>(u"previewTitle"_s)->text(), u"地点/组织"_s);
        QCOMPARE(tileValue(preview, u"类型"_s), u"地点/组织"_s);
        QCOMPARE(blockTexts(preview, u"钩子生命周期"_s).size(), 1);
    }

    void aBusyRuntimeShowsTheIndicator()
    {
        Harness h;
        NovelSettingsWorkbenchDialog dialog(h.vault.model());
        // The dialog is never shown here, so isVisible would be false in both states; isHidden
        // tells whether the indicator itself was hidden.
        QVERIFY(dialog.busyIndicator()->isHidden());
        h.vault.model().aiRuns().isGenerating = true;
        QVERIFY(!dialog.busyIndicator()->isHidden());
        QCOMPARE(dialog.busyIndicator()->toolTip(), h.vault.model().aiRuns().aiRuntimeStatusLine());
    }

    void theSidebarOpensItAndClosingSavesTheDraft()
    {
        Harness h;
        h.vault.vault().hasProjectRootConfigured = true;
        SidebarView sidebar(h.vault.model(), false);
        sidebar.show();
        auto *button = sidebar.findChild<QAbstractButton *>(u"sidebar.action.设定"_s);
        QVERIFY(button);
        QCOMPARE(button->toolTip(), u"打开 Story Bible / 设定工作台。写入仍通过待审候选，不静默改 canon。"_s);
        button->click();
        // QPointer turns null when the dialog is deleted, which is how the end of the test sees
        // that closing destroyed it.
        QPointer<NovelSettingsWorkbenchDialog> dialog =
            qobject_cast<NovelSettingsWorkbenchDialog *>(sidebar.novelSettingsWorkbench());
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->panel()->isPanelVisible());
        NovelSettingItem draft = h.settings.novelSettingDraft();
        draft.title = u"断剑（改）"_s;
        // Only the draft changes here. The new title can reach the store file only through the
        // close that follows.
        h.settings.novelSettingDraft = draft;
        dialog->closeButton()->click();
        QTRY_VERIFY(!dialog);
        QVERIFY(h.vault.read(kStore).contains("断剑（改）"));
    }
};

QTEST_MAIN(TestNovelSettingsWorkbench)
#include "tst_novel_settings_workbench.moc"
