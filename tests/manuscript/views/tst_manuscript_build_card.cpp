/*
 * Shows the build card in a real panel on a fixture vault, clicks it or publishes a change to a
 * topic, and compares the visible widgets with the state ManuscriptTopic holds. Published values
 * feed one delivery judgement, and the card draws its button, action line and gate from it. Part
 * of that happens on later event loop turns, so QTRY macros wait where a result comes late, while
 * plain comparisons demand it at once. Widgets are found by object name and visibility. In each
 * test the panel is declared after the vault whose model it uses, so it is destroyed first.
 */
#include <QAction>
#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "chapters/BinderOrder.h"
#include "editor/EditorTopic.h"
#include "manuscript/BookmakingLines.h"
#include "manuscript/ManuscriptHints.h"
#include "manuscript/ManuscriptTopic.h"
#include "overview/views/ProjectOverviewPanel.h"
#include "overview/views/ProjectOverviewSectionCard.h"
#include "support/ChapterProse.h"
#include "support/ScriptedUserPrompt.h"
#include "support/VaultFixture.h"
#include "tasks/TaskCenterTopic.h"
#include "tasks/views/TaskStageGroupsView.h"
#include "typst/TypstTopic.h"
#include "ui/DesignComponents.h"
#include "ui/WrappedLabel.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(ManuscriptExportFormat)

// What a test publishes to the shown card.
enum class CardChange { preview, format, preset, coverSaveFailed, cover };
// Lets CardChange travel as a test data column through addColumn and QFETCH. The macro specializes
// a Qt template, so it has to stand at global scope, before the unnamed namespace opens.
Q_DECLARE_METATYPE(CardChange)

namespace {

// File names carry the chapter numbers 1 and 2. Nothing here opens a chapter or asks for a check,
// so each test starts whatever reading it needs.
void writeBook(VaultFixture &vault)
{
    vault.writeText(u"01_正文卷/第1章_雨夜.md"_s, u"# 雨夜\n风起云涌，山雨欲来。"_s);
    vault.writeText(u"01_正文卷/第2章_山路.md"_s, u"# 山路\n他踏上山路，回头望了一眼。"_s);
}

// The shown widget of that name (a rebuilt card's old content goes later).
template <typename T>
T *shown(QWidget &panel, const QString &name)
{
    // A widget counts as visible only when its ancestors are shown too. Null therefore means
    // either missing or inside a collapsed section, and the tests use it to prove absence. The
    // panel has to be shown before any lookup.
    for (T *widget : panel.findChildren<T *>(name))
        if (widget->isVisible())
            return widget;
    return nullptr;
}

// Looked up again for each use, because a rebuild replaces the button and a pointer kept from
// before would still name the old one.
QPushButton *primary(QWidget &panel)
{
    return shown<QPushButton>(panel, u"manuscriptBuild.primaryAction"_s);
}

// Finds a command by its exact visible text. Null if the menu button is not visible or no action
// carries that text, so a renamed command has to be renamed in the tests as well.
QAction *menuItem(QWidget &panel, const QString &text)
{
    auto *menu = shown<QToolButton>(panel, u"manuscriptBuild.actionsMenu"_s);
    if (!menu)
        return nullptr;
    for (QAction *action : menu->menu()->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

QString labelText(QWidget &panel, const QString &parent, const QString &child)
{
    QWidget *owner = shown<QWidget>(panel, parent);
    if (!owner)
        return u"<none>"_s;
    // Only the owner was checked for visibility; the child label is taken by name, whether it is
    // visible or not.
    auto *label = owner->findChild<QLabel *>(child);
    return label ? label->text() : u"<none>"_s;
}

int taskCount(AppModel &model)
{
    return int(model.taskCenter().taskCenter().tasks.size());
}

// Relies on the newest task standing first in the list. Done means neither queued nor running, so
// any other final status counts; the export tests go on to look for the receipt file.
bool lastTaskDone(AppModel &model, const QString &title)
{
    const auto &tasks = model.taskCenter().taskCenter().tasks;
    return !tasks.isEmpty() && tasks.first().title == title && tasks.first().status != NORVELLETaskStatus::running &&
           tasks.first().status != NORVELLETaskStatus::queued;
}

// The button, the action line and the gate all say what the one state says.
void verifyOneJudgement(QWidget &panel, ManuscriptTopic &manuscript)
{
    // Nothing below runs the event loop, so the hint cannot be replaced between the comparisons. A
    // failing macro returns from this helper only: the calling test is marked failed but continues
    // with its next line.
    const ManuscriptDeliveryActionHint &hint = manuscript.manuscriptDeliveryState().hint;
    QPushButton *button = primary(panel);
    QVERIFY(button);
    QCOMPARE(button->text(), hint.primaryActionTitle);
    QCOMPARE(button->toolTip(), hint.detail);
    QCOMPARE(button->property("symbol").toString(), hint.systemImage);
    QCOMPARE(labelText(panel, u"manuscriptBuild.deliveryAction"_s, u"text"_s), hint.title + u'：' + hint.detail);
}

} // namespace

// The build card "成书台" of the project overview: its primary action, the
// command menu, the options and the readiness section, from one judgement.
class TestManuscriptBuildCard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Checks the card of a vault without chapters before any check was asked for. No QTRY is used,
    // so the texts must be there as soon as the panel is shown.
    void theStartUpPlaceholderAsksForACheck()
    {
        VaultFixture vault;
        ProjectOverviewPanel panel(vault.model());
        panel.resize(900, 2400);
        panel.show();
        QVERIFY(shown<ProjectOverviewAXMarker>(panel, u"manuscriptBuild.card"_s));
        QCOMPARE(shown<QLabel>(panel, u"manuscriptBuild.card"_s)->text(), u"成书台"_s);
        QPushButton *button = primary(panel);
        QCOMPARE(button->text(), u"检查"_s);
        QCOMPARE(button->property("symbol").toString(), u"doc.text.magnifyingglass"_s);
        QCOMPARE(shown<QToolButton>(panel, u"manuscriptBuild.actionsMenu"_s)->toolTip(), u"成书导出和记忆命令"_s);
        auto *level = shown<QLabel>(panel, u"manuscriptBuild.readinessLevel"_s);
        QCOMPARE(level->text(), u"待检查"_s);
        // The tone is read from a dynamic property as a number, so the enumerator is cast to
        // compare with it.
        QCOMPARE(level->property("tone").toInt(), int(ToneColor::secondary));
        QCOMPARE(shown<QLabel>(panel, u"manuscriptBuild.readinessSymbol"_s)->property("symbol").toString(),
                 u"checkmark.seal"_s);
        QCOMPARE(labelText(panel, u"manuscriptBuild.compileGate"_s, u"title"_s), u"导出门禁：先检查"_s);
        // Each chip is flattened to "name/tone", for instance "风险 0/" followed by the number of
        // the secondary tone. One list comparison then covers the count, order, text and tone of
        // all six chips.
        QStringList chips;
        for (QWidget *chip : shown<QWidget>(panel, u"manuscriptBuild.metricChips"_s)
                                 ->findChildren<QWidget *>(u"manuscriptBuild.chip"_s))
            chips.append(chip->accessibleName() + u'/' + QString::number(chip->property("tone").toInt()));
        const QString secondary = QString::number(int(ToneColor::secondary));
        QCOMPARE(chips, (QStringList{u"正式正文 0/"_s + secondary, u"进书 0/"_s + secondary, u"排除 0/"_s + secondary,
                                     u"候选隔离 0/"_s + secondary, u"风险 0/"_s + secondary,
                                     u"顺序未锁/"_s + QString::number(int(ToneColor::orange))}));
        QVERIFY(!shown<QWidget>(panel, u"manuscriptBuild.candidateNote"_s));
        // The seven summary rows, the checklist and the options collapsed.
        QCOMPARE(shown<QWidget>(panel, u"manuscriptBuild.compileSummary"_s)
                     ->findChildren<QWidget *>(QRegularExpression(u"^manuscriptBuild\\.row\\."_s))
                     .size(),
                 7);
        // The checklist items cannot be seen while their disclosure is collapsed, so the lookup
        // has to give null.
        QVERIFY(!shown<QWidget>(panel, u"manuscriptBuild.compileChecklistItems"_s));
        auto *options = shown<DisclosureGroup>(panel, u"manuscriptBuild.optionsDisclosure"_s);
        QVERIFY(!options->isExpanded());
        options->setExpanded(true);
        QCOMPARE(options->content()->findChildren<QCheckBox *>().size(), 7);
        const QString status = shown<QLabel>(panel, u"manuscriptBuild.status"_s)->text();
        QCOMPARE(status, u"未导出手稿"_s);
        // No event loop runs between this assignment and the next line, so the label has to follow
        // within the call. It also has to stay visible when empty, since shown() would otherwise
        // return null.
        vault.model().manuscript().manuscriptBuildStatus = QString();
        QCOMPARE(shown<QLabel>(panel, u"manuscriptBuild.status"_s)->text(), QString());
    }

    // "检查" runs the readiness check, opens no save panel; once nothing
    // blocks the button exports in the selected format with its receipt.
    void checkThenExportInTheSelectedFormat()
    {
        VaultFixture vault;
        writeBook(vault);
        AppModel &model = vault.model();
        ManuscriptTopic &manuscript = model.manuscript();
        // The format is chosen before the panel exists, so the card's first drawing already has
        // DOCX. The later comparison shows that neither the check nor the export changes it.
        manuscript.manuscriptBuildOptions.modify(
            [](ManuscriptBuildOptions &o) { o.format = ManuscriptExportFormat::docx; });
        ProjectOverviewPanel panel(model);
        panel.resize(900, 2400);
        panel.show();
        // The click has to register its task before it returns, as the next line reads the list
        // without waiting. The change from "检查" to "导出" comes only when the check has finished,
        // hence the QTRY there.
        primary(panel)->click();
        QCOMPARE(model.taskCenter().taskCenter().tasks.first().title, u"检查成书状态"_s);
        QVERIFY(vault.prompt().savePanels().isEmpty());
        QTRY_COMPARE(primary(panel)->text(), u"导出"_s);
        QCOMPARE(primary(panel)->property("symbol").toString(), u"square.and.arrow.up"_s);
        verifyOneJudgement(panel, manuscript);

        const QString output = vault.path(u"导出/书.docx"_s);
        // The answer is scripted before the click, so it is ready when the export asks for a path.
        vault.prompt().answerSave(output);
        primary(panel)->click();
        QTRY_COMPARE(vault.prompt().savePanels().size(), 1);
        // An export may outlast the default QTRY timeout of five seconds, so this waits up to
        // 60000 ms.
        QTRY_VERIFY_WITH_TIMEOUT(lastTaskDone(model, u"导出手稿：DOCX"_s), 60000);
        // The receipt lies beside the book under the full output name plus a suffix: "书.docx"
        // gives "书.docx.norvelle-export.json".
        QVERIFY(QFileInfo::exists(output + u".norvelle-export.json"_s));
        QCOMPARE(manuscript.manuscriptBuildOptions().format, ManuscriptExportFormat::docx);
        // The receipt reaches the card's one judgement.
        QTRY_COMPARE(manuscript.manuscriptDeliveryState().freshness.receiptPath,
                     manuscript.latestManuscriptExportReceiptArtifact()->relativePath);
        verifyOneJudgement(panel, manuscript);
    }

    // A check of a vault without any chapter file is no "先检查" gate.
    void aCheckedEmptyVaultIsBlockedNotUnchecked()
    {
        VaultFixture vault;
        ProjectOverviewPanel panel(vault.model());
        panel.resize(900, 2400);
        panel.show();
        // The vault has no chapters because writeBook is not called, and the click runs a real
        // check on it.
        primary(panel)->click();
        QTRY_COMPARE(labelText(panel, u"manuscriptBuild.compileGate"_s, u"title"_s), u"导出门禁：阻塞"_s);
        QCOMPARE(labelText(panel, u"manuscriptBuild.compileGate"_s, u"detail"_s),
                 vault.model().manuscript().manuscriptDeliveryState().hint.detail);
        // The button reads the same as before the click. What tells a checked empty vault from an
        // unchecked one is the gate title, "阻塞" instead of "先检查".
        QCOMPARE(primary(panel)->text(), u"检查"_s);
    }

    // Starting from PDF makes the switch visible. The format is compared right after the trigger
    // and again when the task has ended, so an export that put the old format back at its end
    // would fail.
    void quickMarkdownLeavesMarkdownSelected()
    {
        VaultFixture vault;
        writeBook(vault);
        AppModel &model = vault.model();
        ManuscriptTopic &manuscript = model.manuscript();
        manuscript.manuscriptBuildOptions.modify(
            [](ManuscriptBuildOptions &o) { o.format = ManuscriptExportFormat::pdf; });
        // Builds the preview before the panel exists, so the quick command starts from a checked
        // book without a click on "检查" first.
        manuscript.rebuildManuscriptBuildPreview();
        ProjectOverviewPanel panel(model);
        panel.resize(900, 2400);
        panel.show();
        const QString output = vault.path(u"导出/书.md"_s);
        vault.prompt().answerSave(output);
        menuItem(panel, u"快速 Markdown"_s)->trigger();
        QCOMPARE(manuscript.manuscriptBuildOptions().format, ManuscriptExportFormat::markdown);
        QTRY_VERIFY_WITH_TIMEOUT(lastTaskDone(model, u"导出手稿：Markdown"_s), 60000);
        QVERIFY(QFileInfo::exists(output + u".norvelle-export.json"_s));
        QCOMPARE(manuscript.manuscriptBuildOptions().format, ManuscriptExportFormat::markdown);
    }

    // The volume command depends on an open document, the whole-book command does not. The test
    // sees the first one disabled, opens a chapter and waits for it to become enabled.
    void theVolumeMemoryNeedsAnOpenFile()
    {
        VaultFixture vault;
        writeBook(vault);
        ProjectOverviewPanel panel(vault.model());
        panel.resize(900, 2400);
        panel.show();
        QStringList items;
        for (QAction *action : shown<QToolButton>(panel, u"manuscriptBuild.actionsMenu"_s)->menu()->actions())
            items.append(action->text());
        // The empty string stands for the separator between the export commands and the memory
        // commands, as a separator action has no text.
        QCOMPARE(items, (QStringList{u"导出前检查"_s, u"快速 Markdown"_s, u"刷新预览"_s, QString(), u"定稿当前卷记忆"_s,
                                     u"定稿全书记忆"_s}));
        QVERIFY(!menuItem(panel, u"定稿当前卷记忆"_s)->isEnabled());
        QVERIFY(menuItem(panel, u"定稿全书记忆"_s)->isEnabled());
        QVERIFY(vault.openDocument(u"01_正文卷/第1章_雨夜.md"_s, u"# 雨夜\n风起云涌，山雨欲来。"_s));
        // QTRY evaluates the whole expression on each try, so the menu is looked up afresh even if
        // the card was rebuilt meanwhile.
        QTRY_VERIFY(menuItem(panel, u"定稿当前卷记忆"_s)->isEnabled());
    }

    // A toggle changes the options in memory only; the next refresh reads them.
    void aToggleStartsNothing()
    {
        VaultFixture vault;
        writeBook(vault);
        // A note outside the chapter folder gives the option something to add. Without it the
        // included count could not grow in the last step.
        vault.writeText(u"00_大纲与设定/人物设定.md"_s, u"# 人物\n主角。"_s);
        AppModel &model = vault.model();
        ManuscriptTopic &manuscript = model.manuscript();
        manuscript.rebuildManuscriptBuildPreview();
        const qint64 included = manuscript.manuscriptBuildPreview().includedCount;
        ProjectOverviewPanel panel(model);
        panel.resize(900, 2400);
        panel.show();
        auto *options = shown<DisclosureGroup>(panel, u"manuscriptBuild.optionsDisclosure"_s);
        options->setExpanded(true);
        // Both baselines are read after show(), so a refresh that showing the panel starts within
        // that call is not blamed on the toggle.
        const int generation = manuscript.manuscriptBuildPreviewRefreshGeneration;
        const int tasks = taskCount(model);
        options->content()->findChild<QCheckBox *>(u"manuscriptBuild.option.包含设定/笔记"_s)->click();
        QVERIFY(manuscript.manuscriptBuildOptions().includeNotes);
        // The click and these comparisons share one turn: the refresh generation, the task count
        // and the preview must all be as they were, although the option has already changed.
        QCOMPARE(manuscript.manuscriptBuildPreviewRefreshGeneration, generation);
        QCOMPARE(taskCount(model), tasks);
        QCOMPARE(manuscript.manuscriptBuildPreview().includedCount, included);
        // Rebuilt around the new options, the disclosure stays open.
        auto *again = shown<DisclosureGroup>(panel, u"manuscriptBuild.optionsDisclosure"_s);
        QVERIFY(again->isExpanded());
        QVERIFY(again->content()->findChild<QCheckBox *>(u"manuscriptBuild.option.包含设定/笔记"_s)->isChecked());
        // The refresh command is what makes the new option count. Its result arrives later, so the
        // higher count is waited for.
        menuItem(panel, u"刷新预览"_s)->trigger();
        QTRY_VERIFY(manuscript.manuscriptBuildPreview().includedCount > included);
    }

    // The label "补充材料与导出细节" folds the options in and out, as its arrow does.
    void theOptionsLabelUnfoldsThem()
    {
        VaultFixture vault;
        ProjectOverviewPanel panel(vault.model());
        panel.resize(900, 2400);
        panel.show();
        auto *options = shown<DisclosureGroup>(panel, u"manuscriptBuild.optionsDisclosure"_s);
        QVERIFY(!options->isExpanded());
        QLabel *label = nullptr;
        // The label is told apart by its text alone, so a changed caption leaves the pointer null
        // and fails the check below.
        for (QLabel *candidate : options->findChildren<QLabel *>())
            if (candidate->text() == u"补充材料与导出细节"_s)
                label = candidate;
        QVERIFY(label && label->isVisible());
        // The click goes to the label itself, not to the arrow, so it tests that the caption
        // reacts to the mouse.
        QTest::mouseClick(label, Qt::LeftButton);
        QVERIFY(options->isExpanded());
        QVERIFY(options->content() && options->content()->isVisible());
        QVERIFY(options->content()->findChild<QCheckBox *>(u"manuscriptBuild.option.包含设定/笔记"_s));
        QTest::mouseClick(label, Qt::LeftButton);
        QVERIFY(!options->isExpanded());
        // Folding hides the content but keeps it, so content() can still be called here.
        QVERIFY(!options->content()->isVisible());
    }

    // Expansion belongs to the panel, not to the model. The first panel is opened up and destroyed
    // at the end of the inner scope; a second one on the same model must start collapsed, which
    // would fail if the model remembered the state.
    void theDisclosuresStartCollapsedOnANewPanel()
    {
        VaultFixture vault;
        AppModel &model = vault.model();
        {
            ProjectOverviewPanel panel(model);
            panel.resize(900, 2400);
            panel.show();
            shown<DisclosureGroup>(panel, u"manuscriptBuild.optionsDisclosure"_s)->setExpanded(true);
            // This name belongs to a wrapper, so the disclosure group itself is searched for
            // inside it.
            shown<QWidget>(panel, u"manuscriptBuild.compileChecklistDisclosure"_s)
                ->findChild<DisclosureGroup *>()
                ->setExpanded(true);
            // Publishing a status makes the card show itself again while both disclosures are
            // open; neither may fold because of that.
            model.manuscript().manuscriptBuildStatus = u"成书检查完成：0 项提示/风险"_s;
            QVERIFY(shown<DisclosureGroup>(panel, u"manuscriptBuild.optionsDisclosure"_s)->isExpanded());
            QVERIFY(shown<QWidget>(panel, u"manuscriptBuild.compileChecklistItems"_s));
        }
        ProjectOverviewPanel panel(model);
        panel.resize(900, 2400);
        panel.show();
        QVERIFY(!shown<DisclosureGroup>(panel, u"manuscriptBuild.optionsDisclosure"_s)->isExpanded());
        QVERIFY(!shown<QWidget>(panel, u"manuscriptBuild.compileChecklistItems"_s));
    }

    // One width from each side of the point where the chips wrap: 1200 keeps one row, 300 needs
    // two.
    void narrowGivesTwoChipRows_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("oneRow");
        QTest::newRow("wide") << 1200 << true;
        QTest::newRow("narrow") << 300 << false;
    }
    void narrowGivesTwoChipRows()
    {
        QFETCH(int, width);
        QFETCH(bool, oneRow);
        VaultFixture vault;
        ProjectOverviewPanel panel(vault.model());
        panel.resize(width, 2400);
        panel.show();
        // Sizes are dependable only once the window is exposed and laid out. The row check after
        // it still retries, as the switch may follow a resize event.
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        auto *chips = shown<QWidget>(panel, u"manuscriptBuild.metricChips"_s);
        // The cast is unchecked, so the object name has to stay on a RowOrColumnWidget.
        QTRY_COMPARE(static_cast<RowOrColumnWidget *>(chips)->isRow(), oneRow);
        QWidget *first = chips->findChild<QWidget *>(u"chipsFirst"_s);
        QWidget *second = chips->findChild<QWidget *>(u"chipsSecond"_s);
        QCOMPARE(first->findChildren<QWidget *>(u"manuscriptBuild.chip"_s).size(), 3);
        // In one row both groups share the same y, so the comparison is false; stacked, the second
        // lies lower. At width 300 oneRow is false and the second group has to be below the first.
        QCOMPARE(second->y() > first->y(), !oneRow);
    }

    // A publication that keeps the card's rows sets the shown widgets' texts
    // (the same widgets, the new texts); one that changes them (a cover
    // and its "清除封面", a failed save's line) makes the card again.
    void aPublicationKeepsOrMakesTheWidgets_data()
    {
        // Each row names a change and what it may do: "rebuilt" says whether the card's content
        // widget is replaced, "later" whether the card reacts only after the publishing turn.
        QTest::addColumn<CardChange>("change");
        QTest::addColumn<bool>("rebuilt");
        // The card shows a preview through the judgement, a turn later.
        QTest::addColumn<bool>("later");
        QTest::newRow("a preview of another summary") << CardChange::preview << false << true;
        QTest::newRow("a format switch to PDF") << CardChange::format << false << false;
        QTest::newRow("a preset applied") << CardChange::preset << false << false;
        QTest::newRow("a failed cover save") << CardChange::coverSaveFailed << true << false;
        QTest::newRow("a cover set") << CardChange::cover << true << false;
    }
    void aPublicationKeepsOrMakesTheWidgets()
    {
        QFETCH(CardChange, change);
        QFETCH(bool, rebuilt);
        QFETCH(bool, later);
        VaultFixture vault;
        writeBook(vault);
        AppModel &model = vault.model();
        ManuscriptTopic &manuscript = model.manuscript();
        // Built here: a refresh on the pool started with the vault is dropped.
        manuscript.rebuildManuscriptBuildPreview();
        // Waits until the judgement has caught up with the preview. If it arrived later, its
        // drawing would be counted as part of the change under test.
        QTRY_COMPARE(manuscript.manuscriptDeliveryState().manifest,
                     manuscript.manuscriptBuildPreview().assemblyManifest);
        // The card alone: the panel's own refresh on coming on screen would
        // publish a preview of its own meanwhile.
        QWidget panel;
        auto *card =
            static_cast<ProjectOverviewSectionCard *>(ProjectOverviewPanel::manuscriptCardSection(model, &panel));
        (new QVBoxLayout(&panel))->addWidget(card);
        panel.resize(900, 2400);
        panel.show();
        QCOMPARE(shown<QLabel>(panel, u"manuscriptBuild.readinessSummary"_s)->text(),
                 manuscript.manuscriptBuildPreview().assemblyManifest.readinessSummary);
        // From here on the old content and the widgets below serve only as addresses to compare.
        // They must not be dereferenced after the change, since a rebuild may have deleted them.
        QWidget *content = card->content();
        const QList<QWidget *> widgets{primary(panel),
                                       shown<QLabel>(panel, u"manuscriptBuild.readinessSummary"_s),
                                       shown<QWidget>(panel, u"manuscriptBuild.compileGate"_s),
                                       shown<QLabel>(panel, u"manuscriptBuild.benchFormat"_s),
                                       shown<QWidget>(panel, u"manuscriptBuild.tile.模板"_s),
                                       shown<QLabel>(panel, u"manuscriptBuild.templateStatusText"_s)};
        // A name that finds nothing would give null before and after, and would then pass as the
        // same widget.
        QVERIFY(!widgets.contains(nullptr));
        // buildCount rises each time the card shows itself, updateCount only when it does so in
        // place. Their differences at the end tell the two ways apart.
        const int builds = card->buildCount();
        const int updates = card->updateCount();
        QString expected;
        QString name;
        switch (change) {
        case CardChange::preview: {
            // The preview is copied, changed and assigned as a whole, which publishes it. The
            // added suffix makes sure the new summary differs from the one already shown.
            ManuscriptBuildPreview preview = manuscript.manuscriptBuildPreview();
            preview.assemblyManifest.readinessSummary += u"（再查）"_s;
            expected = preview.assemblyManifest.readinessSummary;
            name = u"manuscriptBuild.readinessSummary"_s;
            manuscript.manuscriptBuildPreview = preview;
            break;
        }
        case CardChange::format:
            manuscript.manuscriptBuildOptions.modify(
                [](ManuscriptBuildOptions &o) { o.format = ManuscriptExportFormat::pdf; });
            expected = u"PDF"_s;
            name = u"manuscriptBuild.benchFormat"_s;
            break;
        case CardChange::preset:
            model.typst().applyTypstBookPreset(TypstBookPreset::printA5);
            // The format is not touched in this case, so the expected text counts on Markdown
            // being the default of a new vault.
            expected = manuscriptTemplateStatusText(ManuscriptExportFormat::markdown, TypstBookPreset::printA5);
            name = u"manuscriptBuild.templateStatusText"_s;
            break;
        case CardChange::coverSaveFailed:
            // Only the status text is published; no cover is saved and no disk fails. The line for
            // it is an extra row, which is why this case rebuilds.
            model.vault().projectMetadataStatus = u"封面保存失败：磁盘已满"_s;
            expected = u"封面保存失败：磁盘已满"_s;
            name = u"manuscriptBuild.coverStatus"_s;
            break;
        case CardChange::cover:
            // Publishing the path is enough: the test creates no image, it only waits for the
            // button to offer a replacement.
            model.vault().projectMetadata.modify(
                [](NORVELLEProjectMetadata &m) { m.coverImageRelativePath = u".norvelle/assets/cover.png"_s; });
            expected = u"更换封面"_s;
            name = u"manuscriptBuild.chooseCover"_s;
            break;
        }
        // Read before the event loop runs again, so it counts just what the card did inside the
        // publishing call.
        const int shownInTheTurn = card->buildCount();
        // Reads a label or a button by name and looks it up on every call, so that the QTRY below
        // finds the new widget after a rebuild.
        const auto textOf = [&panel](const QString &objectName) {
            QWidget *target = shown<QWidget>(panel, objectName);
            if (auto *label = qobject_cast<QLabel *>(target))
                return label->text();
            auto *button = qobject_cast<QPushButton *>(target);
            return button ? button->text() : u"<none>"_s;
        };
        QTRY_COMPARE(textOf(name), expected);
        QCOMPARE(card->content() != content, rebuilt);
        // Same names in the same order as the first list, as the loop pairs them by index. After a
        // rebuild all six have to be new, otherwise all six the same.
        const QList<QWidget *> now{primary(panel),
                                   shown<QLabel>(panel, u"manuscriptBuild.readinessSummary"_s),
                                   shown<QWidget>(panel, u"manuscriptBuild.compileGate"_s),
                                   shown<QLabel>(panel, u"manuscriptBuild.benchFormat"_s),
                                   shown<QWidget>(panel, u"manuscriptBuild.tile.模板"_s),
                                   shown<QLabel>(panel, u"manuscriptBuild.templateStatusText"_s)};
        for (qsizetype i = 0; i < widgets.size(); ++i)
            QCOMPARE(now.at(i) == widgets.at(i), !rebuilt);
        // Once the turns queued behind the change have run: shown in one
        // turn (a preset moves the judgement too, worked out with it, not
        // a turn later), in place unless rebuilt.
        bool settled = false;
        // Queued events of one thread run in the order they were posted, so this flag is set after
        // the work the change had queued before it. The lambda writes to a local variable, hence
        // the wait for it here.
        QMetaObject::invokeMethod(
            &panel, [&settled] { settled = true; }, Qt::QueuedConnection);
        QTRY_VERIFY(settled);
        // A late change must have shown nothing within its own turn; any other change must show
        // nothing after it.
        if (later)
            QCOMPARE(shownInTheTurn, builds);
        else
            QCOMPARE(card->buildCount(), shownInTheTurn);
        const int shows = card->buildCount() - builds;
        QVERIFY(shows >= 1);
        // A rebuild takes one show that is no update: one show means 0 updates, two mean 1.
        // Without a rebuild each show is an update, so one show means 1.
        QCOMPARE(card->updateCount() - updates, rebuilt ? shows - 1 : shows);
    }

    // The order chip says what the boards' strip says of the order now: a
    // chapter written outside the locked order shows at once, without a new
    // preview (nor a restart).
    void theOrderChipFollowsAChangeAtOnce()
    {
        VaultFixture vault;
        const QString one = u"01_正文卷/第1章_雨夜.md"_s, two = u"01_正文卷/第2章_山路.md"_s;
        vault.writeText(one, u"# 雨夜\n"_s + chapterProse(1));
        vault.writeText(two, u"# 山路\n"_s + chapterProse(2));
        // The files are written straight to disk, so the tree is refreshed before anything relies
        // on the chapters.
        vault.vault().refreshFileTree();
        BinderOrderStore store;
        for (const QString &path : {one, two}) {
            BinderOrderEntry entry;
            entry.id = entry.relativePath = path;
            // Both numbers are taken before the append, so the first path gets 1 and the second 2.
            entry.sortIndex = store.entries.size() + 1;
            entry.chapterNumber = store.entries.size() + 1;
            store.entries.append(entry);
        }
        // The order has to be on disk before the panel and the preview read it, otherwise the chip
        // would not start as locked.
        QVERIFY(saveBinderOrder(store, vault.root(), false));
        AppModel &model = vault.model();
        ManuscriptTopic &manuscript = model.manuscript();
        ProjectOverviewPanel panel(model);
        panel.resize(900, 2400);
        panel.show();
        manuscript.refreshManuscriptBuildPreview(true, false);
        // Finds the chip by its symbol, because its text is what changes during the test.
        const auto orderChip = [&panel]() -> QString {
            for (QWidget *chip : panel.findChildren<QWidget *>(u"manuscriptBuild.chip"_s)) {
                if (chip->isVisible() && chip->property("symbol").toString() == u"list.number"_s)
                    return chip->accessibleName();
            }
            return u"<none>"_s;
        };
        QTRY_COMPARE(orderChip(), u"顺序已锁定"_s);
        // Taken once the chip has settled. The same number at the end proves that no preview
        // refresh brought the new text.
        const int previews = manuscript.manuscriptBuildPreviewRefreshGeneration;

        // Chapter 3 has no entry in the saved order, which lists only the first two, so the lock
        // no longer covers the book.
        vault.writeText(u"01_正文卷/第3章_归来.md"_s, u"# 归来\n"_s + chapterProse(3));
        vault.vault().refreshFileTree();
        QTRY_COMPARE(orderChip(), u"顺序待校准"_s);
        QCOMPARE(manuscript.manuscriptBuildPreviewRefreshGeneration, previews);
    }

    // The button and the action line read the one published judgement after
    // a preview, an unsaved chapter edit, and it is the judgement of now.
    void oneJudgementAfterEachChange()
    {
        VaultFixture vault;
        writeBook(vault);
        AppModel &model = vault.model();
        ManuscriptTopic &manuscript = model.manuscript();
        ProjectOverviewPanel panel(model);
        panel.resize(900, 2400);
        panel.show();
        manuscript.refreshManuscriptBuildPreview(true, false);
        // Both waits let the first judgement settle, with the manifest of the current preview and
        // no live notes, so the note that comes later can only stem from the edit flag.
        QTRY_COMPARE(manuscript.manuscriptDeliveryState().manifest,
                     manuscript.manuscriptBuildPreview().assemblyManifest);
        QTRY_VERIFY(manuscript.manuscriptDeliveryState().liveNotes.isEmpty());
        verifyOneJudgement(panel, manuscript);
        QVERIFY(vault.openDocument(u"01_正文卷/第1章_雨夜.md"_s, u"# 雨夜\n风起云涌，山雨欲来。"_s));
        // Sets the flag alone; the text stays as on disk. The note depends on the flag, not on a
        // comparison of contents.
        model.editor().isDirty = true;
        QTRY_COMPARE(manuscript.manuscriptDeliveryState().liveNotes,
                     QStringList{u"注意：当前正文有未保存改动；交稿判断以已保存磁盘清单为准"_s});
        verifyOneJudgement(panel, manuscript);
        const ManuscriptAssemblyManifest &manifest = manuscript.manuscriptBuildPreview().assemblyManifest;
        // Works the hint out anew from the current manifest and freshness. Equality shows that the
        // published judgement is not a stale one.
        QCOMPARE(
            manuscript.manuscriptDeliveryState().hint,
            manuscript.manuscriptDeliveryActionHint(manifest, manuscript.currentManuscriptDeliveryFreshness(manifest)));
        // Published again only when the judgement changed.
        const int evaluations = manuscript.deliveryStateEvaluations;
        int publications = 0;
        // The signal reports changes of any published member of the topic, so the sender's address
        // is compared to count the delivery state alone.
        QObject::connect(&manuscript, &Topic::changed, &panel,
                         [&](const PublishedBase *p) { publications += p == &manuscript.manuscriptDeliveryState; });
        // Assigns the value the flag already has. The judgement is evaluated again, which the next
        // line waits for, but comes out equal and so must not be published.
        model.editor().isDirty = true;
        QTRY_VERIFY(manuscript.deliveryStateEvaluations > evaluations);
        QCOMPARE(publications, 0);
    }
};

// Creates the application object and runs the private slots as tests; those ending in _data supply
// the rows for their namesakes. The .moc file is included below because the Q_OBJECT class is
// defined in a source file, not a header.
QTEST_MAIN(TestManuscriptBuildCard)
#include "tst_manuscript_build_card.moc"
