/*
 * Drives the Story Bible page of the right panel against a vault made for the test, then checks
 * three places: the widgets on the page, the settings topic in memory and the text of the stored
 * file. A test builds its fixture first and the panel on the fixture's model after it, so the
 * panel is destroyed before the model it uses. Edits go in through the shared draft, and a click,
 * a mode switch or a save then has to carry them to the store. Work the page does later, on a
 * timer or after layout, is awaited with the QTRY macros, while plain checks demand that the
 * effect is already there.
 */
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include "ai/runs/AIRunsTopic.h"
#include "app/Clock.h"
#include "app/ShellTopic.h"
#include "storygraph/StorygraphTopic.h"
#include "settings/NovelSettingsTopic.h"
#include "settings/views/NovelSettingsPanel.h"
#include "support/StoryBibleFixture.h"
#include "ui/shell/RightPanelView.h"

using namespace Qt::StringLiterals;

// Lets the data-driven test below hold the enum in a table column and fetch it back.
Q_DECLARE_METATYPE(NovelSettingKind)

namespace {

const QString kStore = StoryBibleFixture::storePath;

// Source and time are the same for all items, so a list's order can come only from what the caller
// passes.
NovelSettingItem item(const QString &id, const QString &title, NovelSettingKind kind, const QString &status)
{
    NovelSettingItem entry;
    entry.id = id;
    entry.kind = kind;
    entry.title = title;
    entry.status = status;
    entry.sourceOfTruth = u"第1章正文"_s;
    entry.updatedAt = u"2025-01-01 09:00"_s;
    return entry;
}

// A vault whose Story Bible holds three characters and one relationship.
struct Harness : StoryBibleFixture {
    // The order given here is not the order shown: C1 is stored first but listed last among the
    // characters. Passing false starts with no items at all.
    explicit Harness(bool withItems = true)
        : StoryBibleFixture(withItems ? QList<NovelSettingItem>{
                                            item(u"C1"_s, u"林舟"_s, NovelSettingKind::characters, u"已确认"_s),
                                            item(u"C2"_s, u"白夜"_s, NovelSettingKind::characters, u"草稿"_s),
                                            item(u"C3"_s, u"阿青"_s, NovelSettingKind::characters, u"已确认"_s),
                                            item(u"R1"_s, u"林舟-白夜"_s, NovelSettingKind::relationships, u"已确认"_s),
                                        }
                                      : QList<NovelSettingItem>{})
    {}
    // Reads the topic's items in memory; tests that care about the disk look at file() as well.
    QStringList storedTitles() const
    {
        QStringList titles;
        for (const NovelSettingItem &entry : settings.novelSettings().items)
            titles.append(entry.title);
        return titles;
    }
    // Changes a copy and assigns the whole draft back, which leaves the edit pending: storing it
    // is up to the action under test.
    void editDraftTitle(const QString &title)
    {
        NovelSettingItem draft = settings.novelSettingDraft();
        draft.title = title;
        settings.novelSettingDraft = draft;
    }
};

QStringList rowTitles(const NovelSettingsPanel &panel)
{
    QStringList titles;
    for (const QPushButton *row : panel.itemRows())
        titles.append(row->findChild<QLabel *>(u"rowTitle"_s)->text());
    return titles;
}

QStringList chipTexts(const NovelSettingsPanel &panel)
{
    QStringList texts;
    for (const QLabel *chip : panel.kindChips())
        texts.append(chip->text());
    return texts;
}

// A missing label yields an empty string, so a comparison with expected text fails instead of
// crashing.
QString labelText(const QWidget &root, const QString &name)
{
    const auto *label = root.findChild<QLabel *>(name);
    return label ? label->text() : QString();
}

// Runs the queue until a follow-up scheduled now with the page's delay has run.
void passAppearDelay(AppModel &model)
{
    bool passed = false;
    // The delay must not be shorter than the page's own. Otherwise the wait could end before the
    // page's follow-up was due, and a count of 0 afterwards would prove nothing.
    model.shell().scheduleAfterWorkspaceTransition(false, std::chrono::milliseconds(80), [&passed] { passed = true; });
    QTRY_VERIFY(passed);
}

} // namespace

// The right panel's Story Bible page over a real vault.
class TestNovelSettingsPanel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void anEmptyStoryBibleShowsZeroes()
    {
        Harness h(false);
        NovelSettingsPanel panel(h.vault.model());
        QCOMPARE(labelText(panel, u"codexTotal"_s), u"0 条"_s);
        QVERIFY(labelText(panel, u"codexHeadline"_s).contains(u"已确认 0 条 · 分类覆盖 0/7"_s));
        QCOMPARE(chipTexts(panel), (QStringList{u"人物 0"_s, u"关系 0"_s, u"埋点 0"_s, u"主线 0"_s, u"支线 0"_s,
                                                u"时间线 0"_s, u"地点/组织 0"_s}));
        QVERIFY(panel.itemRows().isEmpty());
        // The panel is never shown here, so isVisible() would be false whatever the page does;
        // isVisibleTo() asks only whether the widget is hidden within the panel.
        QVERIFY(panel.findChild<QWidget *>(u"emptyItemList"_s)->isVisibleTo(&panel));
        QCOMPARE(labelText(panel, u"emptyItemText"_s), u"暂无条目。可以手动新增，也可以让 AI 从总纲或当前章提取。"_s);
        QVERIFY(!h.settings.selectedNovelSettingID());
        QVERIFY(!panel.deleteButton()->isEnabled());
        QCOMPARE(panel.extractButton()->text(), u"AI 提取"_s);
    }

    void itemsOfTheKindAreListedAndSelectable()
    {
        Harness h;
        NovelSettingsPanel panel(h.vault.model());
        QCOMPARE(chipTexts(panel).mid(0, 2), (QStringList{u"人物 3"_s, u"关系 1"_s}));
        QCOMPARE(labelText(panel, u"listCount"_s), u"3 条"_s);
        // By status, then title, in the natural (pinyin) order: 草稿 before 已确认, 阿青 before 林舟.
        QCOMPARE(rowTitles(panel), (QStringList{u"白夜"_s, u"阿青"_s, u"林舟"_s}));
        // Row 2 is 林舟, the item with ID C1, because of the sorting checked above.
        panel.itemRows().at(2)->click();
        QCOMPARE(h.settings.selectedNovelSettingID(), std::optional(u"C1"_s));
        QVERIFY(panel.itemRows().at(2)->property("highlighted").toBool());
        QVERIFY(!panel.itemRows().at(0)->property("highlighted").toBool());
        QVERIFY(panel.deleteButton()->isEnabled());
        panel.deleteButton()->click();
        QCOMPARE(rowTitles(panel), (QStringList{u"白夜"_s, u"阿青"_s}));
        // The quotes matter: the relationship 林舟-白夜 stays in the file and contains the bare name,
        // so only the quoted form shows that the character is gone.
        QVERIFY(!h.file().contains("\"林舟\""));
    }

    // A long kind's rows are made a batch at a time: more as the list is
    // scrolled to its end, and up to an item selected beyond them.
    void aLongListMakesItsRowsAsNeeded()
    {
        QList<NovelSettingItem> many;
        // Zero padding (7 gives H07 and 人物07) makes text order equal number order, so 人物00 comes
        // first and 人物59 last.
        for (int i = 0; i < 60; ++i)
            many.append(item(u"H%1"_s.arg(i, 2, 10, QChar(u'0')), u"人物%1"_s.arg(i, 2, 10, QChar(u'0')),
                             NovelSettingKind::characters, u"已确认"_s));
        StoryBibleFixture h(many);
        NovelSettingsPanel panel(h.vault.model());
        panel.resize(344, 900);
        panel.show();
        QCOMPARE(labelText(panel, u"listCount"_s), u"60 条"_s);
        const qsizetype first = panel.itemRows().size();
        QVERIFY(first > 0 && first < 60);
        QCOMPARE(rowTitles(panel).first(), u"人物00"_s);
        QScrollBar *bar = panel.itemList()->verticalScrollBar();
        // The scroll range exists only once the shown panel has been laid out; before that,
        // setting the bar to its maximum would not move it.
        QTRY_VERIFY(bar->maximum() > 0);
        bar->setValue(bar->maximum());
        QTRY_VERIFY(panel.itemRows().size() > first);
        h.settings.selectNovelSetting(h.settings.novelSettingItemsWithIDs({u"H59"_s}).first());
        // Checked without waiting: selecting the last item must create all the remaining rows
        // before the call returns.
        QCOMPARE(panel.itemRows().size(), 60);
        QCOMPARE(rowTitles(panel).last(), u"人物59"_s);
        QVERIFY(panel.itemRows().last()->property("highlighted").toBool());
    }

    void extractFollowsTheBlockReasonAndTheCooldownsEnd()
    {
        QDateTime now = QDateTime::currentDateTime();
        // The override reads now by reference, so assigning to now later moves the application's
        // time without sleeping.
        Clock::Override clock([&now] { return now; });
        Harness h;
        NovelSettingsPanel panel(h.vault.model());
        QVERIFY(panel.extractButton()->isEnabled());
        h.vault.model().aiRuns().aiModelRuntimeState.modify([&](AIModelRuntimeState &state) {
            // The field holds seconds as a double, hence the division; the cooldown ends 30
            // seconds ahead, and the later jump of 31 passes it by one.
            state.cooldownUntilEpoch = double(now.toMSecsSinceEpoch()) / 1000.0 + 30;
        });
        QVERIFY(!panel.extractButton()->isEnabled());
        QVERIFY(!panel.extractButton()->toolTip().isEmpty());
        // Nothing announces the end of a cooldown: the page looks again by itself.
        now = now.addSecs(31);
        QTRY_VERIFY(panel.extractButton()->isEnabled());
    }

    void categoryClickSavesUnsavedEdits_data()
    {
        QTest::addColumn<NovelSettingKind>("clicked");
        QTest::newRow("another kind") << NovelSettingKind::relationships;
        // Clicking the kind already selected changes no selection, yet it must still save the
        // draft.
        QTest::newRow("the same kind") << NovelSettingKind::characters;
    }
    void categoryClickSavesUnsavedEdits()
    {
        QFETCH(NovelSettingKind, clicked);
        Harness h;
        NovelSettingsPanel panel(h.vault.model());
        QCOMPARE(h.settings.selectedNovelSettingKind(), NovelSettingKind::characters);
        h.editDraftTitle(u"阿青（改）"_s);
        // Buttons are looked up by enum value, so their order has to match the order of
        // NovelSettingKind.
        panel.kindButtons().at(qsizetype(clicked))->click();
        QVERIFY(h.storedTitles().contains(u"阿青（改）"_s));
        QVERIFY(h.file().contains("阿青（改）"));
        QCOMPARE(h.settings.selectedNovelSettingKind(), clicked);
        QVERIFY(panel.kindButtons().at(qsizetype(clicked))->property("highlighted").toBool());
        QCOMPARE(labelText(panel, u"listTitle"_s), rawValue(clicked));
    }

    void leavingTheModeSavesTheDraft()
    {
        Harness h;
        // Set before the view is built, so that it opens on this page.
        h.vault.model().shell().rightPanelMode = RightPanelMode::novelSettings;
        RightPanelView right(h.vault.model());
        right.show();
        QTRY_VERIFY(right.findChild<NovelSettingsPanel *>()->isPanelVisible());
        const QString before = h.settings.novelSettingsStatus();
        right.switchMode(RightPanelMode::tasks);
        QCOMPARE(h.settings.novelSettingsStatus(), before); // no edits: nothing written
        right.switchMode(RightPanelMode::novelSettings);
        // The page is looked up afresh, since leaving the mode destroys it and an earlier pointer
        // could dangle.
        QTRY_VERIFY(right.findChild<NovelSettingsPanel *>()->isPanelVisible());
        h.editDraftTitle(u"阿青（离开前）"_s);
        right.switchMode(RightPanelMode::tasks);
        // Written as the page is left, before the page itself goes.
        QVERIFY(h.file().contains("阿青（离开前）"));
        QCOMPARE(h.settings.novelSettingsStatus(), u"小说设定已保存"_s);
        QTRY_VERIFY(!right.findChild<NovelSettingsPanel *>());
    }

    void theDraftPreparationWaitsForThePageToSettle()
    {
        Harness h;
        NovelSettingsPanel panel(h.vault.model());
        QSignalSpy asked(&panel, &NovelSettingsPanel::structureDraftsPrepared);
        panel.show();
        // Hidden again at once, well within the delay, so the pending follow-up must not prepare
        // anything.
        panel.hide();
        passAppearDelay(h.vault.model());
        QCOMPARE(asked.count(), 0);
        panel.show();
        QTRY_COMPARE(asked.count(), 1);
        // A draft that is already there is left alone.
        h.vault.model().storygraph().timelineDraft = u"第1章 · 开端"_s;
        panel.hide();
        panel.show();
        // Waiting first gives a second preparation time to happen; without it the count would
        // still be 1 for the wrong reason.
        passAppearDelay(h.vault.model());
        QCOMPARE(asked.count(), 1);
    }

    // A workspace transition inside the 80 ms means the page was only passed
    // through: its follow-up is dropped, and a later appearance runs its own.
    void aTransitionWithinTheDelayDropsTheFollowUp()
    {
        Harness h;
        NovelSettingsPanel panel(h.vault.model());
        QSignalSpy prepared(&panel, &NovelSettingsPanel::structureDraftsPrepared);
        panel.show();
        h.vault.model().storygraph().openStorygraphWorkspace();
        // Scheduled after the transition, so this wait is not dropped along with the page's
        // follow-up.
        passAppearDelay(h.vault.model());
        QCOMPARE(prepared.count(), 0);
        QVERIFY(h.vault.model().storygraph().relationshipGraphDraft().isEmpty());
        // The page stayed visible throughout, so it was the transition, not hiding, that cancelled
        // the work.
        QVERIFY(panel.isPanelVisible());
        panel.hide();
        panel.show();
        QTRY_COMPARE(prepared.count(), 1);
        QVERIFY(h.vault.model().storygraph().relationshipGraphDraft().contains(u"# 人物关系图（可编辑）"_s));
    }

    void aFailedSaveKeepsTheChangeOnThePage()
    {
        Harness h;
        NovelSettingsPanel panel(h.vault.model());
        QFile::remove(h.vault.path(kStore));
        // A folder now stands at the store's path, so writing the file there fails.
        h.vault.makeFolder(kStore);
        h.editDraftTitle(u"阿青（未写入）"_s);
        panel.saveButton()->click();
        QVERIFY(labelText(panel, u"novelSettingsStatus"_s).startsWith(u"设定保存失败："_s));
        // The row shows the edited title although nothing reached the disk, so the user's text is
        // not lost.
        QVERIFY(rowTitles(panel).contains(u"阿青（未写入）"_s));
    }
};

// Supplies main() with the QApplication that widgets need; the moc include after it is required
// because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestNovelSettingsPanel)
#include "tst_novel_settings_panel.moc"
