#include <QAction>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "ai/chat/ChatTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "app/Clock.h"
#include "app/ShellTopic.h"
#include "editor/EditorTopic.h"
#include "intelligence/IntelligenceTopic.h"
#include "manuscript/ManuscriptTopic.h"
#include "overview/BookStatusOverviewSource.h"
#include "overview/BookStatusTopic.h"
#include "overview/views/ProjectOverviewPanel.h"
#include "overview/views/ProjectOverviewSectionCard.h"
#include "support/VaultFixture.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Runs after every delayed action scheduled before it (same delay, later start).
void waitPastTheDelayedAction(AppModel &model)
{
    bool passed = false;
    model.shell().scheduleAfterWorkspaceTransition(false, 80ms, [&passed] { passed = true; });
    QTRY_VERIFY(passed);
}

struct Counter {
    Counter(BookStatusTopic &status)
    {
        QObject::connect(&status, &Topic::changed, &status, [this, &status](const PublishedBase *p) {
            rebuilds += p == &status.cachedBookStatusOverview ? 1 : 0;
        });
    }
    int rebuilds = 0;
};

// The object names of the widgets of `layout`, in order.
QStringList widgetNames(const QLayout *layout)
{
    QStringList names;
    for (int i = 0; i < layout->count(); ++i)
        if (const QWidget *widget = layout->itemAt(i)->widget())
            names.append(widget->objectName());
    return names;
}

QStringList sectionNames(const ProjectOverviewPanel &panel)
{
    return widgetNames(panel.layout());
}

// The manuscript card's children as its content holds them now.
QStringList cardChildNames(const ProjectOverviewPanel &panel)
{
    auto *card = panel.findChild<ProjectOverviewSectionCard *>(u"manuscriptCardSection"_s);
    return widgetNames(card->content()->layout());
}

QAction *menuItem(ProjectOverviewPanel &panel, const QString &text)
{
    for (QAction *action : panel.findChild<QToolButton *>(u"projectOverview.menu"_s)->menu()->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

} // namespace

class TestProjectOverviewPanel : public QObject
{
    Q_OBJECT

private slots:
    // Leaving the overview before the delayed action fires: no cache load,
    // no preview request, no rebuild (beyond the book status card's own on
    // coming on screen, before the inputs moved on). The panel is left in
    // the turn it comes on screen, so the delayed action cannot have fired
    // however slowly the card's rebuild comes back.
    void aSwitchBeforeTheDelayedActionDoesNothing_data()
    {
        QTest::addColumn<int>("leave");
        QTest::newRow("other panel") << 0;
        QTest::newRow("Storygraph") << 1;
        QTest::newRow("settings") << 2;
    }
    void aSwitchBeforeTheDelayedActionDoesNothing()
    {
        QFETCH(int, leave);
        VaultFixture vault;
        AppModel &model = vault.model();
        ShellTopic &shell = model.shell();
        shell.rightPanelMode = RightPanelMode::overview;
        const int previews = model.manuscript().manuscriptBuildPreviewRefreshGeneration;
        Counter counter(model.bookStatus());
        {
            ProjectOverviewPanel panel(model);
            panel.show();
            if (leave == 0)
                shell.rightPanelMode = RightPanelMode::tasks;
            else if (leave == 1)
                shell.primaryWorkspaceMode = PrimaryWorkspaceMode::storygraph;
            else
                shell.isSettingsWorkspaceVisible = true;
            model.editor().selectedURL = vault.path(u"a.md"_s);
            QTRY_COMPARE(counter.rebuilds, 1);
            waitPastTheDelayedAction(model);
        }
        QCOMPARE(model.intelligence().projectIntelligenceSnapshotLoadSignature, QString());
        QCOMPARE(model.manuscript().manuscriptBuildPreviewRefreshGeneration, previews);
        QCOMPARE(counter.rebuilds, 1);
        QVERIFY(model.bookStatus().bookStatusOverviewCacheSignature != bookStatusOverviewSignature(model));
    }

    // An unindexed snapshot loads the cache at every appearance, an indexed
    // one never; a preview with items is not asked for again.
    void theAppearanceRefreshFollowsWhatIsLoaded_data()
    {
        QTest::addColumn<qint64>("totalFiles");
        QTest::addColumn<bool>("previewItems");
        QTest::newRow("nothing indexed") << qint64(0) << false;
        QTest::newRow("indexed, preview built") << qint64(4) << true;
    }
    void theAppearanceRefreshFollowsWhatIsLoaded()
    {
        QFETCH(qint64, totalFiles);
        QFETCH(bool, previewItems);
        VaultFixture vault;
        AppModel &model = vault.model();
        model.shell().rightPanelMode = RightPanelMode::overview;
        model.intelligence().projectIntelligence.modify(
            [&](ProjectIntelligenceSnapshot &s) { s.totalFiles = totalFiles; });
        if (previewItems)
            model.manuscript().manuscriptBuildPreview.modify(
                [](ManuscriptBuildPreview &p) { p.items.append(ManuscriptBuildPreviewItem{}); });
        const int previews = model.manuscript().manuscriptBuildPreviewRefreshGeneration;
        ProjectOverviewPanel panel(model);
        for (int appearance = 1; appearance <= 2; ++appearance) {
            model.intelligence().projectIntelligenceSnapshotLoadSignature.clear();
            panel.show();
            waitPastTheDelayedAction(model);
            QCOMPARE(model.intelligence().projectIntelligenceSnapshotLoadSignature.isEmpty(), totalFiles != 0);
            QCOMPARE(model.manuscript().manuscriptBuildPreviewRefreshGeneration > previews, !previewItems);
            QVERIFY(!model.bookStatus().bookStatusOverviewCacheSignature.isEmpty());
            panel.hide();
        }
    }

    // Two appearances with the same inputs rebuild at most once; "刷新总览" always.
    void theOverviewRebuildsOnceButAlwaysOnRefresh()
    {
        VaultFixture vault;
        AppModel &model = vault.model();
        model.shell().rightPanelMode = RightPanelMode::overview;
        model.intelligence().projectIntelligence.modify([](ProjectIntelligenceSnapshot &s) { s.totalFiles = 1; });
        model.manuscript().manuscriptBuildPreview.modify(
            [](ManuscriptBuildPreview &p) { p.items.append(ManuscriptBuildPreviewItem{}); });
        Counter counter(model.bookStatus());
        ProjectOverviewPanel panel(model);
        panel.show();
        waitPastTheDelayedAction(model);
        panel.hide();
        panel.show();
        waitPastTheDelayedAction(model);
        QTRY_COMPARE(counter.rebuilds, 1);
        const QString signature = model.bookStatus().bookStatusOverviewCacheSignature;
        const int generation = model.bookStatus().bookStatusOverviewRefreshGeneration;

        menuItem(panel, u"刷新总览"_s)->trigger();
        // A rebuild started though nothing changed (the conditional one would not).
        QCOMPARE(model.bookStatus().bookStatusOverviewRefreshGeneration, generation + 1);
        QCOMPARE(model.bookStatus().bookStatusOverviewCacheSignature, signature);
        QCOMPARE(model.intelligence().projectIntelligenceStatus(), u"正在后台刷新项目总览..."_s);
        QCOMPARE(model.shell().rightPanelMode(), RightPanelMode::overview);
        QTRY_VERIFY(counter.rebuilds >= 2);
        QTRY_VERIFY(model.intelligence().projectIntelligenceStatus() != u"正在后台刷新项目总览..."_s);
    }

    // While the panel shows, new inputs of the signature (a background
    // refresh that ended) rebuild the overview once per turn of the loop.
    void publishedInputsRebuildOncePerTurn()
    {
        VaultFixture vault;
        AppModel &model = vault.model();
        model.shell().rightPanelMode = RightPanelMode::overview;
        model.intelligence().projectIntelligence.modify([](ProjectIntelligenceSnapshot &s) { s.totalFiles = 1; });
        model.manuscript().manuscriptBuildPreview.modify(
            [](ManuscriptBuildPreview &p) { p.items.append(ManuscriptBuildPreviewItem{}); });
        Counter counter(model.bookStatus());
        ProjectOverviewPanel panel(model);
        panel.show();
        waitPastTheDelayedAction(model);
        QTRY_COMPARE(counter.rebuilds, 1);
        model.intelligence().projectIntelligence.modify([](ProjectIntelligenceSnapshot &s) {
            s.chapterCount = 2;
            s.generatedAt = u"2026-12-28 18:00"_s;
        });
        model.editor().selectedURL = vault.path(u"a.md"_s);
        QTRY_COMPARE(counter.rebuilds, 2);
        QCOMPARE(model.bookStatus().bookStatusOverviewCacheSignature, bookStatusOverviewSignature(model));
        waitPastTheDelayedAction(model);
        QCOMPARE(counter.rebuilds, 2);
        // Hidden: nothing follows.
        panel.hide();
        model.editor().selectedURL = vault.path(u"b.md"_s);
        waitPastTheDelayedAction(model);
        QCOMPARE(counter.rebuilds, 2);
    }

    // "问 AI" replaces what the composer held and sends nothing.
    void askingAIFillsTheComposer()
    {
        VaultFixture vault;
        AppModel &model = vault.model();
        model.shell().rightPanelMode = RightPanelMode::overview;
        model.chat().aiChatInput = u"写一段别的"_s;
        ProjectOverviewPanel panel(model);
        panel.findChild<QPushButton *>(u"projectOverview.askAI"_s)->click();
        QCOMPARE(model.chat().aiChatInput(), u"下一步写什么"_s);
        QCOMPARE(model.shell().rightPanelMode(), RightPanelMode::takeover);
        QCOMPARE(model.chat().aiSupervisorMode(), AISupervisorMode::plan);
        QCOMPARE(model.chat().aiChatScope(), AIChatScope::projectSettings);
        QCOMPARE(model.shell().statusText(), u"已把项目下一步问题放入 AI 输入框"_s);
        QVERIFY(!model.aiRuns().isGenerating());
    }

    // "打开总览明细" builds and writes a missing snapshot first; a failed write opens nothing.
    void openingTheDetailFile_data()
    {
        QTest::addColumn<bool>("blocked");
        QTest::newRow("missing") << false;
        QTest::newRow("write fails") << true;
    }
    void openingTheDetailFile()
    {
        QFETCH(bool, blocked);
        VaultFixture vault;
        if (blocked)
            vault.write(u".norvelle"_s, "not a folder");
        ProjectOverviewPanel panel(vault.model());
        menuItem(panel, u"打开总览明细"_s)->trigger();
        const QString file = vault.path(u".norvelle/project_intelligence.json"_s);
        QCOMPARE(vault.prompt().openedWithApplication(), blocked ? QStringList() : QStringList{file});
        QCOMPARE(QFileInfo::exists(file), !blocked);
    }

    // Both identifiers: the title and the manuscript card's invisible marker.
    void bothIdentifiersAreFound()
    {
        VaultFixture vault;
        ProjectOverviewPanel panel(vault.model());
        panel.resize(344, 1400);
        panel.show();
        auto *title = panel.findChild<QLabel *>(u"projectOverview.root"_s);
        QVERIFY(title);
        QCOMPARE(title->text(), u"项目总览"_s);
        auto *marker = panel.findChild<ProjectOverviewAXMarker *>(u"manuscriptBuild.card"_s);
        QVERIFY(marker);
        QCOMPARE(marker->accessibleName(), u"成书台"_s);
        QCOMPARE(marker->size(), QSize(1, 1));
        QVERIFY(marker->isVisible());
        QCOMPARE(panel.findChild<QLabel *>(u"manuscriptBuild.status"_s)->text(), u"未导出手稿"_s);
        // The seven sections in order.
        QStringList names;
        for (int i = 0; i < panel.layout()->count(); ++i)
            if (QWidget *section = panel.layout()->itemAt(i)->widget())
                names.append(section->objectName());
        QCOMPARE(names, (QStringList{u"projectOverview.header"_s, u"manuscriptCardSection"_s, u"bookStatusSection"_s,
                                     u"writingAssetsSection"_s, u"healthCheckSection"_s, u"tagReferenceSection"_s,
                                     u"fileIndexSection"_s}));
    }

    // Built in steps (the right panel's page), the panel comes on screen with
    // the header and the top of the manuscript card, and ends as the whole
    // panel: the same sections in the same order, the card's children each
    // once.
    void aPanelBuiltInStepsEndsAsTheWholeOne()
    {
        VaultFixture vault;
        AppModel &model = vault.model();
        ProjectOverviewPanel whole(model);
        ProjectOverviewPanel stepped(model, nullptr, ProjectOverviewPanel::Build::inSteps);
        stepped.resize(344, 1400);
        stepped.show();
        QCOMPARE(sectionNames(stepped), (QStringList{u"projectOverview.header"_s, u"manuscriptCardSection"_s}));
        QVERIFY(stepped.findChild<ProjectOverviewAXMarker *>(u"manuscriptBuild.card"_s));
        QVERIFY(!stepped.findChild<QLabel *>(u"manuscriptBuild.status"_s));
        QTRY_COMPARE(sectionNames(stepped), sectionNames(whole));
        QCOMPARE(cardChildNames(stepped), cardChildNames(whole));
        QCOMPARE(stepped.findChild<QLabel *>(u"manuscriptBuild.status"_s)->text(), u"未导出手稿"_s);
    }

    // Hidden before its steps are done, the panel makes no more of them until
    // it shows again.
    void theStepsWaitWhileThePanelIsHidden()
    {
        VaultFixture vault;
        AppModel &model = vault.model();
        ProjectOverviewPanel stepped(model, nullptr, ProjectOverviewPanel::Build::inSteps);
        stepped.show();
        stepped.hide();
        // The steps of a panel shown after it come after its first one.
        ProjectOverviewPanel other(model, nullptr, ProjectOverviewPanel::Build::inSteps);
        other.show();
        QTRY_COMPARE(sectionNames(other).size(), 7);
        QCOMPARE(sectionNames(stepped).size(), 2);
        QVERIFY(!stepped.findChild<QLabel *>(u"manuscriptBuild.status"_s));
        stepped.show();
        QTRY_COMPARE(sectionNames(stepped), sectionNames(other));
    }

    // A card made again before its parts are all made is made whole, and the
    // steps left add nothing to it.
    void aCardMadeAgainDuringTheStepsIsWhole()
    {
        VaultFixture vault;
        AppModel &model = vault.model();
        ProjectOverviewPanel stepped(model, nullptr, ProjectOverviewPanel::Build::inSteps);
        stepped.show();
        auto *card = stepped.findChild<ProjectOverviewSectionCard *>(u"manuscriptCardSection"_s);
        const int builds = card->buildCount();
        // A failed cover save adds a row: the card is made again.
        model.vault().projectMetadataStatus = u"封面保存失败：磁盘已满"_s;
        QCOMPARE(card->buildCount(), builds + 1);
        QCOMPARE(card->updateCount(), 0);
        QTRY_COMPARE(sectionNames(stepped).size(), 7);
        ProjectOverviewPanel whole(model);
        QCOMPARE(cardChildNames(stepped), cardChildNames(whole));
    }

    // An export's result is a past event: once published it says when, so a
    // later chapter edit cannot leave it reading as the book's state now.
    void theBuildLineSaysWhenItWasRecorded()
    {
        VaultFixture vault;
        ProjectOverviewPanel panel(vault.model());
        panel.resize(344, 1400);
        panel.show();
        const QString result = u"已导出 10 个文档 · 845 词/字 · 一致性校验通过"_s;
        vault.model().manuscript().manuscriptBuildStatus = result;
        // The rebuilt card's line (the replaced one goes later).
        QLabel *line = nullptr;
        for (QLabel *label : panel.findChildren<QLabel *>(u"manuscriptBuild.status"_s))
            if (label->isVisible())
                line = label;
        QVERIFY(line);
        const QString prefix = result + u"（记录于 "_s;
        const QString suffix = u"）"_s;
        QVERIFY2(line->text().startsWith(prefix) && line->text().endsWith(suffix), qPrintable(line->text()));
        const QString stamp = line->text().sliced(prefix.size(), line->text().size() - prefix.size() - suffix.size());
        QVERIFY2(parseDisplayTimestamp(stamp).has_value(), qPrintable(stamp));
    }
};

QTEST_MAIN(TestProjectOverviewPanel)
#include "tst_project_overview_panel.moc"
