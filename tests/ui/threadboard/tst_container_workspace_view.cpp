/*
 * Drives the container workspace, the board of chapter cards for one folder, against real vaults
 * on disk and checks what it shows, loads and writes. A typical test fills a vault with writeBook,
 * opens a view with showWorkspace, waits until settled is true, and then changes the model's
 * topics or clicks widgets. Cards are loaded by pool jobs, so a test must wait before it reads
 * them; a JobLatch given as the gate holds such a job so that the state in between can be seen.
 * Counters of loads, file reads, resolver builds and drawn pictures show that work is not
 * repeated.
 */
#include <limits>

#include <QAbstractItemView>
#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QListView>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "ai/director/ChapterCommits.h"
#include "app/ShellTopic.h"
#include "app/TaskStarter.h"
#include "app/VaultRelativePath.h"
#include "chapters/BinderOrder.h"
#include "chapters/ChaptersTopic.h"
#include "chapters/ContainerCardsPreparation.h"
#include "editor/EditorTopic.h"
#include "settings/WorkspaceModes.h"
#include "skills/InspectionPrompts.h"
#include "skills/SkillsTopic.h"
#include "storygraph/StorygraphTopic.h"
#include "support/JobLatch.h"
#include "support/ScratchFileSystem.h"
#include "support/ScriptedUserPrompt.h"
#include "support/VaultFixture.h"
#include "ui/DesignComponents.h"
#include "ui/LabelFitTestSupport.h"
#include "ui/MainWindow.h"
#include "ui/threadboard/ContainerCardsBoard.h"
#include "ui/threadboard/ContainerWorkspaceSharedViews.h"
#include "ui/threadboard/ContainerWorkspaceViews.h"
#include "ui/threadboard/ThreadboardSupportViews.h"
#include "vault/HistoryTopic.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// Both %1 places take the same zero-padded number: 3 gives 01_正文卷/第03章_篇03.md and 11 gives
// 02_第二卷/第11章_篇11.md.
QString chapterPath(int number)
{
    const QString volume = number <= 10 ? u"01_正文卷"_s : u"02_第二卷"_s;
    return volume + u"/第%1章_篇%1.md"_s.arg(number, 2, 10, QChar(u'0'));
}

// The name has to be the chapter's own name plus _细纲, in the same folder, so that chapterPath(n)
// and outlinePath(n) form a pair: 第03章_篇03.md and 第03章_篇03_细纲.md.
QString outlinePath(int number)
{
    const QString volume = number <= 10 ? u"01_正文卷"_s : u"02_第二卷"_s;
    return volume + u"/第%1章_篇%1_细纲.md"_s.arg(number, 2, 10, QChar(u'0'));
}

// Two volumes, chapters 1–10 and 11–20, each with an outline but 3 and 5;
// a settings folder, a third root with a sibling and a binder order.
void writeBook(VaultFixture &vault)
{
    for (int n = 1; n <= 20; ++n) {
        vault.writeText(chapterPath(n), u"# 第%1章\n正文%1。林岚推门。"_s.arg(n));
        if (n != 3 && n != 5)
            vault.writeText(outlinePath(n), u"摘要：第%1章的细纲。"_s.arg(n));
    }
    // Chapter 1 is the only one with a handoff record; the menu test and the resolver test both
    // rest on that.
    vault.writeText(u"01_正文卷/第01章_篇01_交接记录.md"_s, u"交接"_s);
    vault.writeText(u"00_大纲与设定/人物.md"_s, u"人物设定"_s);
    // A root that is not named as a volume, and a sibling whose name extends it.
    vault.writeText(u"手稿/第1章_外篇.md"_s, u"外篇"_s);
    vault.writeText(u"手稿x/笔记.md"_s, u"随手记"_s);
    // The tree is refreshed after the files are written and before the order is calibrated, so
    // that both know the new chapters. The status text is emptied last, so that a message seen
    // later comes from the test's own action.
    vault.vault().refreshFileTree();
    vault.chapters().calibrateBinderOrderByChapterNumber(std::nullopt, {});
    vault.model().shell().statusText = QString();
}

// The stored order of the first volume.
QStringList storedPaths(VaultFixture &vault)
{
    QStringList paths;
    // If no store can be loaded the result is an empty list, which makes a comparison with
    // expected paths fail rather than crash. Entries are sorted first, as their sequence in the
    // store need not be the binder order.
    if (const auto store = loadBinderOrderStore(vault.root())) {
        QList<BinderOrderEntry> entries = store->entries;
        sortBinderOrderEntries(entries);
        for (const BinderOrderEntry &entry : entries) {
            if (entry.relativePath.startsWith(u"01_正文卷/"_s))
                paths.append(entry.relativePath);
        }
    }
    return paths;
}

QStringList cardPaths(const QList<ContainerCard> &cards)
{
    QStringList paths;
    for (const ContainerCard &card : cards)
        paths.append(card.relativePath);
    return paths;
}

// The gate is set before the view is shown and before the event loop runs again, so that a test
// can hold even the first card load. An empty gate leaves the view's jobs alone.
std::unique_ptr<ContainerWorkspaceView> showWorkspace(VaultFixture &vault, const QString &folder,
                                                      std::function<void()> gate = {})
{
    auto view = std::make_unique<ContainerWorkspaceView>(vault.model(), folder);
    if (gate)
        view->setPoolJobGate(std::move(gate));
    view->resize(1100, 800);
    view->show();
    return view;
}

// True once at least one load has started and neither the cards nor their snapshot counts are
// pending. The count of started loads keeps a view that has not begun its first load from passing
// as finished.
bool settled(const ContainerWorkspaceView &view)
{
    return !view.isLoadingCards() && view.cardLoadsStarted() > 0 && !view.isSnapshotSafetyPending();
}

// Scrolls the card into view first, because a cell's rectangle depends on the scroll position,
// then gives a point 60 pixels right of and below the cell's top left corner, in viewport
// coordinates. A path that is not among the filtered cards gives QPoint(0, 0).
QPoint cellCentre(ContainerWorkspaceView &view, const QString &relativePath)
{
    for (const ContainerCard &card : view.filteredCards()) {
        if (card.relativePath == relativePath) {
            view.cardsBoard()->grid()->scrollTo(
                view.cardsBoard()->cardsModel()->index(view.cardsBoard()->cardsModel()->rowOfID(card.id)));
            return view.cardsBoard()->cellRect(card.id).topLeft() + QPoint(60, 60);
        }
    }
    return {};
}

// Finds a context action by its exact text and gives null if the card's menu has none. The tests
// trigger the result directly, so the text must match and the card must have the files that the
// action needs.
QAction *menuAction(ContainerCardsBoard &board, const ContainerCard &card, const QString &text, QObject *parent)
{
    for (QAction *action : board.contextActions(card, parent)) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// Stands in for the receiver of freshly loaded cards and keeps the size of each batch. One entry
// of 10 therefore means a single handover of ten cards, while two entries mean that cards were
// handed over twice.
class RecordingSync final : public ThreadboardCardSync
{
public:
    void syncChapterCardsFromThreadboard(const QList<ContainerCard> &cards) override { handed.append(cards.size()); }
    QList<qsizetype> handed;
};

} // namespace

// Each private slot is a test of its own, and a slot ending in _data supplies the rows for the one
// it is named after. Every test makes its own vault, so they do not depend on their order. The
// file read counter is process-wide, however, so it is compared only with an earlier reading.
class TestContainerWorkspaceView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void containerKinds_data()
    {
        QTest::addColumn<QString>("folder"); // "<root>": the vault, "<outside>": a folder outside it
        QTest::addColumn<bool>("manuscript");
        QTest::addColumn<QString>("subtitle"); // "<name>": the folder's bare name
        QTest::newRow("manuscript root") << u"01_正文卷"_s << true << u"Threadboard（章节工程板） · 01_正文卷"_s;
        QTest::newRow("volume") << u"02_第二卷"_s << true << u"Threadboard（章节工程板） · 02_第二卷"_s;
        // 手稿x begins with the name of the root 手稿. A plain prefix test without the path separator
        // would wrongly take it for a manuscript folder.
        QTest::newRow("sibling extending a root's name") << u"手稿x"_s << false << u"Threadboard · 手稿x"_s;
        QTest::newRow("settings folder") << u"00_大纲与设定"_s << false << u"Threadboard · 00_大纲与设定"_s;
        QTest::newRow("vault root") << u"<root>"_s << false << u"<name>"_s;
        QTest::newRow("outside the vault") << u"<outside>"_s << false << u"<name>"_s;
    }

    void containerKinds()
    {
        QFETCH(QString, folder);
        QFETCH(bool, manuscript);
        QFETCH(QString, subtitle);
        VaultFixture vault;
        writeBook(vault);
        QTemporaryDir outside;
        writeTestFile(outside.path() + u"/第3章_外.md"_s, "外面");
        const QString path = folder == u"<root>"_s      ? vault.root()
                             : folder == u"<outside>"_s ? outside.path()
                                                        : vault.path(folder);
        // Filter and focus are set: only a manuscript folder heeds them.
        vault.chapters().containerChapterFilter = ContainerChapterFilter::missingOutline;
        // The focus has to be in place before the view exists, so that the first derived cards
        // already show whether the folder heeds it.
        vault.model().storygraph().storygraphMatrixFocus = StorygraphMatrixFocus{
            .nodeTitle = u"林岚"_s, .chapterTitle = u"第3章"_s, .chapterRelativePath = chapterPath(3)};
        auto view = showWorkspace(vault, path);
        QTRY_VERIFY(settled(*view));

        QCOMPARE(view->isManuscriptContainer(), manuscript);
        // The last component of a temporary folder differs from run to run, so these rows can give
        // only a marker, and the expected text is put together here.
        if (subtitle == u"<name>"_s)
            subtitle = u"Threadboard · "_s + lastPathComponent(path);
        // The label may show a shortened text when space is short, so the full text is compared.
        QCOMPARE(static_cast<MiddleElidedLabel *>(view->subtitleLabel())->fullText(), subtitle);
        QCOMPARE(view->focusBanner()->isVisibleTo(view.get()), manuscript);
        QCOMPARE(view->cardsBoard()->footer()->isVisibleTo(view.get()), manuscript);
        if (manuscript) {
            // The focus names chapter 3 of the first volume only.
            QCOMPARE(view->filteredCards().size(), folder == u"01_正文卷"_s ? 1 : 0);
        } else {
            QCOMPARE(view->filteredCards().size(), view->allCards().size());
        }
        // A selected card shows move controls only in a manuscript folder.
        if (!view->filteredCards().isEmpty()) {
            view->setSelectedCardID(view->filteredCards().first().id);
            QCOMPARE(view->cardsBoard()->moveControls()->isVisibleTo(view.get()), manuscript);
        }
    }

    void loadingStateThenCards()
    {
        VaultFixture vault;
        writeBook(vault);
        JobLatch latch;
        auto view = showWorkspace(vault, vault.path(u"01_正文卷"_s), latch.gate());
        // The job is now held at the gate, so the checks up to the release see the loading state
        // for certain and not by luck of timing.
        QTRY_COMPARE(latch.entered(), 1);
        QVERIFY(view->isLoadingCards());
        QCOMPARE(view->headerChip()->text(), u"加载中"_s);
        QCOMPARE(view->headerChip()->icon(), u"hourglass"_s);
        QVERIFY(!view->currentBoard());
        QVERIFY(view->loadingState()->isVisible());
        latch.release();
        QTRY_VERIFY(settled(*view));
        QCOMPARE(view->headerChip()->text(), u"10 张"_s);
        // currentBoard is null while the first load runs and becomes the cards board only once
        // there are cards to show.
        QCOMPARE(view->currentBoard(), static_cast<QWidget *>(view->cardsBoard()));
        QCOMPARE(cardPaths(view->allCards()).first(), chapterPath(1));
        QCOMPARE(view->wordCountLabel()->text().left(3), u"字数 "_s);
        QCOMPARE(view->footerModeLabel()->text(), u"Threadboard"_s);
    }

    void reloadsOnlyForANewKey()
    {
        VaultFixture vault;
        writeBook(vault);
        auto view = showWorkspace(vault, vault.path(u"01_正文卷"_s));
        QTRY_VERIFY(settled(*view));
        const int loads = view->cardLoadsStarted();

        // Mode, filter and focus changes only derive again.
        vault.chapters().containerWorkspaceMode = ContainerWorkspaceMode::outline;
        QVERIFY(view->currentBoard()->objectName().contains(u"Outliner"_s));
        vault.chapters().containerWorkspaceMode = ContainerWorkspaceMode::cards;
        vault.chapters().containerChapterFilter = ContainerChapterFilter::missingOutline;
        // The outlines that writeBook leaves out are those of chapters 3 and 5, so exactly these
        // two remain, in binder order.
        QCOMPARE(cardPaths(view->filteredCards()), (QStringList{chapterPath(3), chapterPath(5)}));
        vault.chapters().containerChapterFilter = ContainerChapterFilter::all;
        vault.model().storygraph().storygraphMatrixFocus = StorygraphMatrixFocus{.chapterRelativePath = chapterPath(2)};
        QCOMPARE(view->filteredCards().size(), 1);
        vault.model().storygraph().storygraphMatrixFocus = std::nullopt;
        // Lets pending pool work finish first; a load started late by one of the changes above
        // would otherwise escape the comparison.
        QVERIFY(waitForPoolTasks(5000));
        QCOMPARE(view->cardLoadsStarted(), loads);

        // A new revision reloads once; the cards stay on the board meanwhile.
        JobLatch latch;
        // The gate is exchanged only now, so it holds the reload and not the first load. With the
        // job held, the old ten cards and the board must still be there while the chip already
        // says loading.
        view->setPoolJobGate(latch.gate());
        vault.chapters().containerWorkspaceRevision = vault.chapters().containerWorkspaceRevision() + 1;
        QTRY_COMPARE(latch.entered(), 1);
        QCOMPARE(view->headerChip()->text(), u"加载中"_s);
        QCOMPARE(view->currentBoard(), static_cast<QWidget *>(view->cardsBoard()));
        QCOMPARE(view->allCards().size(), 10);
        QCOMPARE(view->cardLoadsStarted(), loads + 1);
        latch.release();
        QTRY_VERIFY(settled(*view));
        // The snapshot revision is part of the key as well: raising it gives the second reload, so
        // the count ends at loads + 2.
        vault.model().history().snapshotRevision = vault.model().history().snapshotRevision() + 1;
        QTRY_VERIFY(settled(*view));
        QCOMPARE(view->cardLoadsStarted(), loads + 2);
    }

    void switchDuringALoadShowsTheNewFolder()
    {
        VaultFixture vault;
        writeBook(vault);
        // Both loads must be waiting at the gate together. They are then released at once, so the
        // result for the first folder may still arrive after the switch and has to be dropped.
        JobLatch latch(2);
        auto view = showWorkspace(vault, vault.path(u"01_正文卷"_s), latch.gate());
        QTRY_COMPARE(latch.entered(), 1);
        view->setContainerURL(vault.path(u"02_第二卷"_s));
        QTRY_COMPARE(latch.entered(), 2);
        latch.release();
        QTRY_VERIFY(settled(*view));
        QCOMPARE(view->allCards().size(), 10);
        // Each volume has ten chapters, so the size alone could not tell the folders apart; the
        // path prefix does.
        for (const ContainerCard &card : view->allCards())
            QVERIFY2(card.relativePath.startsWith(u"02_第二卷/"_s), qPrintable(card.relativePath));
    }

    void freshCardsMergeOnceAndAnUnchangedReloadReadsNothing()
    {
        VaultFixture vault;
        writeBook(vault);
        // The sync object is set and both caches are emptied before the view is made, so the first
        // load starts cold and all ten cards count as fresh.
        auto sync = std::make_shared<RecordingSync>();
        vault.chapters().threadboardCardSync = sync;
        vault.chapters().containerCardsCache.clear();
        vault.chapters().containerTextCache.clear();
        auto view = showWorkspace(vault, vault.path(u"01_正文卷"_s));
        QTRY_VERIFY(settled(*view));
        QTRY_COMPARE(sync->handed, QList<qsizetype>{10});
        const qint64 reads = containerCardsPreparationFileReads();
        vault.chapters().containerWorkspaceRevision = vault.chapters().containerWorkspaceRevision() + 1;
        QTRY_VERIFY(settled(*view));
        // Delivers events that are still queued, so that a second handover on its way would show
        // up in the next check.
        QCoreApplication::processEvents();
        QCOMPARE(sync->handed, QList<qsizetype>{10});
        QCOMPARE(containerCardsPreparationFileReads(), reads);
        // One changed chapter: only its file is read again.
        vault.writeText(chapterPath(4), u"# 第4章\n改过的正文，长了一些。"_s);
        vault.chapters().containerWorkspaceRevision = vault.chapters().containerWorkspaceRevision() + 1;
        QTRY_VERIFY(settled(*view));
        // Nine of the ten chapters come from the caches, so exactly one more read is allowed. The
        // changed card also causes the second handover.
        QCOMPARE(containerCardsPreparationFileReads(), reads + 1);
        QTRY_COMPARE(sync->handed.size(), 2);
    }

    void memoryInputsArePreparedOnThePool()
    {
        VaultFixture vault;
        writeBook(vault);
        ChaptersTopic &chapters = vault.chapters();
        // Emptied so that the resolver has to be built during this view's load; one kept from
        // before would leave the build counter unchanged.
        chapters.chapterCardProjectionCache.reset();
        auto view = showWorkspace(vault, vault.path(u"01_正文卷"_s));
        QTRY_VERIFY(settled(*view));
        const int builds = chapters.chapterCardProjectionBuilds;
        QVERIFY(builds > 0);
        // The main thread's resolver for the same cards is the one kept.
        (void)chapters.chapterCardProjectionInputs(view->allCards());
        QCOMPARE(chapters.chapterCardProjectionBuilds, builds);
        // An unchanged reload makes none; a finalized handoff makes one.
        chapters.containerWorkspaceRevision = chapters.containerWorkspaceRevision() + 1;
        QTRY_VERIFY(settled(*view));
        QCOMPARE(chapters.chapterCardProjectionBuilds, builds);
        // The handoff text now holds the line 人工确认定稿, which alters the chapter's memory status, so
        // the kept resolver no longer fits and one new build follows.
        vault.writeText(u"01_正文卷/第01章_篇01_交接记录.md"_s, u"交接\n人工确认定稿"_s);
        chapters.containerWorkspaceRevision = chapters.containerWorkspaceRevision() + 1;
        QTRY_VERIFY(settled(*view));
        QCOMPARE(chapters.chapterCardProjectionBuilds, builds + 1);
    }

    // The resolver made on the pool is taken only while the commits it was
    // made from are the store's: a commit saved meanwhile is in the one adopted.
    void aCommitSavedWhileTheInputsArePreparedIsTaken_data()
    {
        QTest::addColumn<bool>("saveMeanwhile");
        QTest::newRow("nothing meanwhile") << false;
        QTest::newRow("a commit meanwhile") << true;
    }

    void aCommitSavedWhileTheInputsArePreparedIsTaken()
    {
        QFETCH(bool, saveMeanwhile);
        VaultFixture vault;
        writeBook(vault);
        ChaptersTopic &chapters = vault.chapters();
        chapters.chapterCardProjectionCache.reset();
        auto view = showWorkspace(vault, vault.path(u"01_正文卷"_s));
        QTRY_VERIFY(settled(*view));
        // The view's load has filled the cache again, so it is emptied a second time; otherwise
        // the preparation would have nothing to build and prepared.built would be false.
        chapters.chapterCardProjectionCache.reset();
        // chapterCardProjectionPreparation returns a callable, and the trailing () runs it right
        // here instead of on the pool. That fixes the order: prepare, perhaps save a commit, then
        // adopt.
        ChaptersTopic::ChapterCardProjectionPreparation prepared =
            chapters.chapterCardProjectionPreparation(view->allCards())();
        QVERIFY(prepared.built && prepared.resolver);
        QList<ChapterCommitRecord> commits = chapters.loadChapterCommitStore().commits;
        if (saveMeanwhile) {
            ChapterCommitRecord commit;
            commit.id = u"commit-1"_s;
            commit.chapterNumber = 1;
            commit.targetFilePath = u"01_正文卷/第01章_篇01_正文.md"_s;
            commits.append(commit);
            // Saved after the preparation has read the store and before the adoption, which is the
            // gap under test. The local list gets the same commit, so it is the expected content
            // in both rows.
            QVERIFY(saveChapterCommitStore(vault.model(), 1, commits));
        }
        const std::optional<ChapterMemoryStatusResolver> adopted =
            chapters.adoptChapterCardProjection(std::move(prepared));
        QVERIFY(adopted);
        // Without a save this is the list from the store as prepared; with one it must also hold
        // commit-1, so a stale resolver cannot have been taken over.
        QCOMPARE(adopted->commits(), commits);
    }

    void focusBannerClears()
    {
        VaultFixture vault;
        writeBook(vault);
        vault.model().storygraph().storygraphMatrixFocus = StorygraphMatrixFocus{
            .nodeTitle = u"林岚"_s, .chapterTitle = u"第3章"_s, .chapterRelativePath = chapterPath(3)};
        auto view = showWorkspace(vault, vault.path(u"01_正文卷"_s));
        QTRY_VERIFY(settled(*view));
        QVERIFY(view->focusBanner()->isVisible());
        QCOMPARE(view->focusBanner()->labelText(), u"Storygraph 聚焦：林岚 × 第3章"_s);
        QCOMPARE(cardPaths(view->filteredCards()), QStringList{chapterPath(3)});
        // Clearing works through the model: the button resets the focus there, and the banner and
        // the card list follow from that change.
        QTest::mouseClick(view->focusBanner()->clearButton(), Qt::LeftButton);
        QCOMPARE(vault.model().shell().statusText(), u"已清除 Storygraph 聚焦"_s);
        QVERIFY(!vault.model().storygraph().storygraphMatrixFocus());
        QVERIFY(!view->focusBanner()->isVisible());
        QCOMPARE(view->filteredCards().size(), 10);

        // A focus on a chapter the folder lacks: every card, the banner stays.
        vault.model().storygraph().storygraphMatrixFocus =
            StorygraphMatrixFocus{.nodeTitle = u"林岚"_s, .chapterRelativePath = u"01_正文卷/第99章.md"_s};
        QVERIFY(view->focusBanner()->isVisible());
        QCOMPARE(view->focusBanner()->labelText(), u"Storygraph 聚焦：林岚 × "_s);
        QCOMPARE(view->filteredCards().size(), 10);
    }

    void doubleClickOpensWithTheContainerToReturnTo()
    {
        VaultFixture vault;
        writeBook(vault);
        auto view = showWorkspace(vault, vault.path(u"01_正文卷"_s));
        QTRY_VERIFY(settled(*view));
        QWidget *viewport = view->cardsBoard()->grid()->viewport();
        const QPoint at = cellCentre(*view, chapterPath(2));
        // The single click selects the card and the double click at the same point opens it. Row 1
        // is chapter 2, as rows count from 0.
        QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
        QCOMPARE(view->cardsBoard()->selectedCardID(), view->filteredCards().at(1).id);
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
        QCOMPARE(vault.editor().selectedURL(), vault.path(chapterPath(2)));
        // The container is remembered along with the opened file, so that the editor can lead back
        // to this board.
        QCOMPARE(vault.chapters().editorReturnContainerURL(), vault.path(u"01_正文卷"_s));
    }

    void aiReviewActsOnlyOnTheOpenedChapter()
    {
        VaultFixture vault;
        writeBook(vault);
        QVERIFY(vault.openDocument(u"笔记.md"_s, u"甲"_s));
        // Editing the open note leaves it unsaved, which is what makes opening another chapter ask
        // first. Prompt text and panel mode get known values so that an unwanted change can be
        // seen.
        vault.editor().editorSourceTextDidChange(u"甲改"_s);
        vault.model().shell().promptText = u"原来的提示"_s;
        vault.model().shell().rightPanelMode = RightPanelMode::takeover;
        auto view = showWorkspace(vault, vault.path(u"01_正文卷"_s));
        QTRY_VERIFY(settled(*view));
        const ContainerCard card = view->allCards().at(0);
        QObject menu;

        // "当前文件未保存" answered 取消: nothing moves.
        vault.prompt().answerAlert(u"取消"_s);
        menuAction(*view->cardsBoard(), card, u"AI 审阅此章"_s, &menu)->trigger();
        QCOMPARE(vault.editor().selectedURL(), vault.path(u"笔记.md"_s));
        QCOMPARE(vault.model().shell().promptText(), u"原来的提示"_s);
        QCOMPARE(vault.model().shell().rightPanelMode(), RightPanelMode::takeover);
        vault.prompt().answerAlert(u"取消"_s);
        menuAction(*view->cardsBoard(), card, u"生成改写提案"_s, &menu)->trigger();
        QCOMPARE(vault.model().shell().promptText(), u"原来的提示"_s);

        // Answered 不保存: the chapter opens and the inspection prompt is set.
        vault.prompt().answerAlert(u"不保存"_s);
        menuAction(*view->cardsBoard(), card, u"AI 审阅此章"_s, &menu)->trigger();
        QCOMPARE(vault.editor().selectedURL(), vault.path(chapterPath(1)));
        // The expected prompt is computed with the same functions and not spelled out, so the test
        // holds whichever template is in force.
        QCOMPARE(vault.model().shell().promptText(),
                 ensureDeepReviewChecklist(vault.model().skills().promptTemplateTextOrInspection()));
        QCOMPARE(vault.model().shell().rightPanelMode(), RightPanelMode::review);
    }

    void menuFollowsTheCardsFiles()
    {
        VaultFixture vault;
        writeBook(vault);
        auto view = showWorkspace(vault, vault.path(u"01_正文卷"_s));
        QTRY_VERIFY(settled(*view));
        QObject menu;
        QStringList texts;
        // Separators have no text of their own, so they are written as "-" to make their place in
        // the menu part of the comparison.
        for (QAction *action : view->cardsBoard()->contextActions(view->allCards().at(0), &menu))
            texts.append(action->isSeparator() ? u"-"_s : action->text());
        QCOMPARE(texts, (QStringList{u"打开正文"_s, u"打开细纲"_s, u"打开交接记录"_s, u"-"_s, u"AI 审阅此章"_s,
                                     u"生成改写提案"_s}));
        // A card with an id but no files gets no menu at all: the two AI entries are left out
        // along with the entries that open files.
        ContainerCard bare;
        bare.id = u"bare"_s;
        QVERIFY(view->cardsBoard()->contextActions(bare, &menu).isEmpty());
    }

    void filteredMoveSwapsTheContainersNeighbours()
    {
        VaultFixture vault;
        writeBook(vault);
        // Indexed by chapter number, so slot 0 stays unused. The bytes are kept to show later that
        // a move changes only the stored order and not the chapter files.
        QByteArray files[11];
        for (int n = 1; n <= 10; ++n)
            files[n] = vault.read(chapterPath(n));
        const QString backups = ProjectVaultPaths(vault.root()).binderOrderBackupsFolder();
        const qsizetype backupsBefore = QDir(backups).entryList(QDir::Files).size();
        vault.chapters().containerChapterFilter = ContainerChapterFilter::missingOutline;
        auto view = showWorkspace(vault, vault.path(u"01_正文卷"_s));
        QTRY_VERIFY(settled(*view));
        QCOMPARE(cardPaths(view->filteredCards()), (QStringList{chapterPath(3), chapterPath(5)}));

        // The move controls belong to the selected card, so it has to be clicked before they can
        // be looked at.
        QTest::mouseClick(view->cardsBoard()->grid()->viewport(), Qt::LeftButton, {},
                          cellCentre(*view, chapterPath(5)));
        BinderOrderMoveControls *move = view->cardsBoard()->moveControls();
        QVERIFY(move->isVisible());
        QCOMPARE(move->upButton()->objectName(), u"threadboard.binderMove.up."_s + view->filteredCards().at(1).id);
        // Chapter 5 is the last of the two filtered cards, yet down is enabled, because chapter 6
        // still follows it in the volume. The buttons go by the volume's order and not by the
        // filtered list.
        QVERIFY(move->upButton()->isEnabled() && move->downButton()->isEnabled());
        QTest::mouseClick(move->upButton(), Qt::LeftButton);
        // Written off the main thread; the buttons wait meanwhile.
        QVERIFY(!move->upButton()->isEnabled() && !move->downButton()->isEnabled());
        QTRY_VERIFY(vault.model().shell().statusText().startsWith(u"Binder Order 已更新："_s));
        QVERIFY(!vault.chapters().binderOrderWriteRunning());
        // 5 changes places with 4, its neighbour in the volume, not with 3.
        QCOMPARE(storedPaths(vault).mid(2, 3), (QStringList{chapterPath(3), chapterPath(5), chapterPath(4)}));
        for (int n = 1; n <= 10; ++n)
            QCOMPARE(vault.read(chapterPath(n)), files[n]);
        // The move also leaves a further file in the backups folder, so the earlier order is not
        // simply overwritten.
        QVERIFY(QDir(backups).entryList(QDir::Files).size() > backupsBefore);
        QTRY_VERIFY(settled(*view));
        vault.chapters().containerChapterFilter = ContainerChapterFilter::all;
        QCOMPARE(cardPaths(view->filteredCards()).mid(2, 3),
                 (QStringList{chapterPath(3), chapterPath(5), chapterPath(4)}));
    }

    void createChapterFooter_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("withoutFirstBody");
        QTest::addColumn<bool>("backfill");
        QTest::newRow("first volume holds chapter 1") << u"01_正文卷"_s << false << false;
        // The backfill would open the first volume's chapter 1.
        QTest::newRow("second volume, chapter 1 in the first") << u"02_第二卷"_s << false << false;
        QTest::newRow("second volume, no chapter 1 body in the book") << u"02_第二卷"_s << true << true;
    }

    void createChapterFooter()
    {
        QFETCH(QString, folder);
        QFETCH(bool, withoutFirstBody);
        QFETCH(bool, backfill);
        VaultFixture vault;
        writeBook(vault);
        // Two files in the book hold a chapter 1 body, one in the first volume and one in 手稿. Both
        // have to go, and the tree must be refreshed, before the book counts as having none.
        if (withoutFirstBody) {
            QVERIFY(QFile::remove(vault.path(chapterPath(1))));
            QVERIFY(QFile::remove(vault.path(u"手稿/第1章_外篇.md"_s)));
            vault.vault().refreshFileTree();
        }
        auto view = showWorkspace(vault, vault.path(folder));
        QTRY_VERIFY(settled(*view));
        ContainerCreateChapterFooter *footer = view->cardsBoard()->footer();
        QCOMPARE(footer->backfillButton()->isVisibleTo(view.get()), backfill);
        QCOMPARE(footer->newChapterButton()->toolTip(),
                 u"在当前正文或卷目录末尾追加下一章，并留在当前 Threadboard / 大纲视图"_s);
        QTest::mouseClick(footer->newChapterButton(), Qt::LeftButton);
        // The new number continues the whole book and not the folder: even in the first volume,
        // which ends at chapter 10, the next one is 21.
        QVERIFY2(vault.model().shell().statusText().startsWith(u"已新开第21章 Markdown 正文稿："_s),
                 qPrintable(vault.model().shell().statusText()));
        QTRY_VERIFY(settled(*view));
        // Ten cards plus the new one. The wait is needed because the new chapter shows up only
        // after another load.
        QTRY_COMPARE(view->allCards().size(), 11);
    }

    void footerRefusesOutsideTheManuscript()
    {
        VaultFixture vault;
        writeBook(vault);
        // The footer is made without a board, since a board in this folder hides it. This way the
        // refusal of the buttons themselves is tested, each with its own message.
        ContainerCreateChapterFooter footer(vault.model());
        footer.setContainer(vault.path(u"00_大纲与设定"_s), true);
        QTest::mouseClick(footer.newChapterButton(), Qt::LeftButton);
        QCOMPARE(vault.model().shell().statusText(), u"只有正文目录或卷目录可以新建章节"_s);
        QTest::mouseClick(footer.backfillButton(), Qt::LeftButton);
        QCOMPARE(vault.model().shell().statusText(), u"只有正文目录或卷目录可以补建第一章"_s);
        QVERIFY(!QFileInfo::exists(vault.path(u"00_大纲与设定/第21章_篇21.md"_s)));
    }

    void narrowWorkspaceStacksTheHeader_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("compact");
        // The two widths lie on either side of the limit: 760 is the first that gets the wide
        // layout.
        QTest::newRow("759") << 759 << true;
        QTest::newRow("760") << 760 << false;
    }

    void narrowWorkspaceStacksTheHeader()
    {
        QFETCH(int, width);
        QFETCH(bool, compact);
        VaultFixture vault;
        writeBook(vault);
        auto view = showWorkspace(vault, vault.path(u"01_正文卷"_s));
        view->resize(width, 700);
        QTRY_VERIFY(settled(*view));
        // In the compact layout the picker shrinks from 260 to 210 pixels, the status label goes
        // and the word count stays.
        QCOMPARE(view->findChild<QWidget *>(u"containerWorkspace.modePicker"_s)->width(), compact ? 210 : 260);
        QCOMPARE(view->statusLabel()->isVisibleTo(view.get()), !compact);
        QVERIFY(view->wordCountLabel()->isVisibleTo(view.get()));
        const QPoint picker =
            view->findChild<QWidget *>(u"containerWorkspace.modePicker"_s)->mapTo(view.get(), QPoint());
        const QPoint title = view->titleLabel()->mapTo(view.get(), QPoint());
        // Both positions are mapped to the view, as the two widgets may have different parents.
        // Stacked means that the picker starts below the bottom edge of the title.
        QCOMPARE(picker.y() > title.y() + view->titleLabel()->height(), compact);
    }

    // The Threadboard of the default window (1440 × 860, both side columns):
    // narrow, without the status line, the word count stays at the start of
    // the footer and the mode name goes to its end; no label of it is cut.
    void theNarrowFooterEndsInTheModeName()
    {
        VaultFixture vault;
        writeBook(vault);
        vault.model().shell().shouldShowBetaOnboarding = false;
        MainWindow window(vault.model());
        window.resize(1440, 860);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        vault.chapters().openContainer(vault.path(u"01_正文卷"_s));
        ContainerWorkspaceView *view = nullptr;
        // The workspace may not exist right after openContainer, so each retry looks it up again.
        // The assignment comes first, and && keeps a null view from being used.
        QTRY_VERIFY((view = window.findChild<ContainerWorkspaceView *>()) && view->isVisible() && settled(*view));
        QVERIFY(view->width() < 760);
        QVERIFY(!view->statusLabel()->isVisible());
        QLabel *words = view->wordCountLabel();
        QLabel *mode = view->footerModeLabel();
        QCOMPARE(mode->text(), u"Threadboard"_s);
        // The label can be wider than its text, so its right edge says little. This is the strip
        // the text itself takes up, placed by the label's alignment, and only its right end is
        // used.
        const QRect modeText = QStyle::alignedRect(Qt::LeftToRight, mode->alignment(),
                                                   QSize(mode->fontMetrics().horizontalAdvance(mode->text()), 1),
                                                   mode->contentsRect());
        // The right end of the usable area is the contents edge less the layout's right margin.
        // The text may end up to 2 pixels before it.
        const int footerEnd = view->contentsRect().right() - view->layout()->contentsMargins().right();
        QTRY_VERIFY2(mode->mapTo(view, modeText.topRight()).x() >= footerEnd - 2,
                     qPrintable(QString::number(mode->mapTo(view, modeText.topRight()).x()) + u" / "_s +
                                QString::number(footerEnd)));
        QVERIFY(words->mapTo(view, QPoint(words->width(), 0)).x() < view->width() / 2);
        QStringList clipped;
        // A label narrower than its text would be cut. Texts are collected instead of failing at
        // once, so that the message names them all.
        for (QLabel *label : {words, mode})
            if (label->width() < label->fontMetrics().horizontalAdvance(label->text()))
                clipped.append(label->text());
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(u", "_s)));
        QTRY_VERIFY2(clippedLabels(*view).isEmpty(), qPrintable(clippedLabels(*view).join(u"\n"_s)));
    }

    void cardPicturesFollowWhatTheCardsShow_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("selected") << u"select"_s;
        QTest::newRow("focused by Storygraph") << u"focus"_s;
        QTest::newRow("chapter rewritten") << u"rewrite"_s;
    }

    void cardPicturesFollowWhatTheCardsShow()
    {
        QFETCH(QString, change);
        VaultFixture vault;
        writeBook(vault);
        auto view = showWorkspace(vault, vault.path(u"01_正文卷"_s));
        QTRY_VERIFY(settled(*view));
        ContainerCardsBoard &board = *view->cardsBoard();
        auto *delegate = qobject_cast<ContainerCardDelegate *>(board.grid()->itemDelegate());
        QVERIFY(delegate);
        const QString id = view->filteredCards().at(1).id;
        // The card alone, without the move controls under it.
        const auto card = [&] {
            return board.grid()->viewport()->grab(ContainerCardDelegate::cardRect(board.cellRect(id))).toImage();
        };
        // The first grab has the pictures made, so the counter is read only after it. From then
        // on, a rise means that a picture was drawn anew.
        const QImage before = card();
        const int drawn = delegate->picturesDrawn();
        QVERIFY(drawn > 0);
        // Painted again unchanged: copied from the pictures, none drawn.
        QCOMPARE(card(), before);
        QCOMPARE(delegate->picturesDrawn(), drawn);

        if (change == u"select") {
            view->setSelectedCardID(id);
        } else if (change == u"focus") {
            vault.model().storygraph().storygraphMatrixFocus =
                StorygraphMatrixFocus{.nodeTitle = u"林岚"_s, .chapterRelativePath = chapterPath(2)};
        } else {
            // The new text is far longer than the old one, so the card has something different to
            // show. The revision is raised to make the view load again.
            vault.writeText(chapterPath(2), u"# 第2章\n"_s + QString(900, u'长'));
            vault.vault().refreshFileTree();
            ChaptersTopic &chapters = vault.chapters();
            chapters.containerWorkspaceRevision = chapters.containerWorkspaceRevision() + 1;
            QTRY_VERIFY(settled(*view));
        }
        // Both are needed: the card must look different, and the counter must show that a new
        // picture was drawn for it.
        QTRY_VERIFY(card() != before);
        QVERIFY(delegate->picturesDrawn() > drawn);
    }

    void freshCardsPastThePaintsBudgetComeInTheTurnsAfter()
    {
        VaultFixture vault;
        writeBook(vault);
        const auto viewport = [](ContainerWorkspaceView &view) { return view.cardsBoard()->grid()->viewport(); };
        auto reference = showWorkspace(vault, vault.path(u"01_正文卷"_s));
        // Both views get the same size, as their images are compared pixel by pixel at the end.
        reference->resize(1500, 1300);
        // Every card in the reference's one paint, however slow the machine.
        qobject_cast<ContainerCardDelegate *>(reference->cardsBoard()->grid()->itemDelegate())
            ->setPictureBudget(std::numeric_limits<qint64>::max());
        QTRY_VERIFY(settled(*reference));
        const QImage everyCard = viewport(*reference)->grab().toImage();
        reference.reset();

        JobLatch latch;
        auto view = showWorkspace(vault, vault.path(u"01_正文卷"_s), latch.gate());
        view->resize(1500, 1300);
        auto *delegate = qobject_cast<ContainerCardDelegate *>(view->cardsBoard()->grid()->itemDelegate());
        QVERIFY(delegate);
        // Set while the load is still held at the gate, so that no card can be painted under the
        // default budget before it applies.
        delegate->setPictureBudget(0); // one picture a paint
        QTRY_COMPARE(latch.entered(), 1);
        latch.release();
        QTRY_VERIFY(!view->isLoadingCards() && !view->allCards().isEmpty());
        QListView *grid = view->cardsBoard()->grid();
        int visible = 0;
        // Counts only rows that meet the viewport, since cards scrolled out of it are not painted.
        // At least 9 are required, so that one picture a paint cannot finish the board at once.
        for (int row = 0; row < grid->model()->rowCount(); ++row)
            visible += grid->visualRect(grid->model()->index(row, 0)).intersects(grid->viewport()->rect()) ? 1 : 0;
        QVERIFY(visible >= 9);
        // A paint draws one picture...
        const int drawn = delegate->picturesDrawn();
        (void)viewport(*view)->grab();
        QVERIFY(delegate->picturesDrawn() - drawn <= 1);
        // ...and the board paints again by itself until every card is drawn.
        QTRY_VERIFY(delegate->picturesDrawn() >= visible);
        QTRY_VERIFY(settled(*view));
        // Compared after the snapshot counts have arrived too, because the reference was also
        // grabbed in its settled state.
        QTRY_COMPARE(viewport(*view)->grab().toImage(), everyCard);
    }

    void deletedContainerShowsTheEmptyState()
    {
        VaultFixture vault;
        writeBook(vault);
        auto view = showWorkspace(vault, vault.path(u"手稿x"_s));
        QTRY_VERIFY(settled(*view));
        QCOMPARE(view->allCards().size(), 1);
        // The folder vanishes from the disk while the view still points at it. Refreshing the tree
        // is what tells the model, and the view then reloads to an empty list.
        QDir(vault.path(u"手稿x"_s)).removeRecursively();
        vault.vault().refreshFileTree();
        QTRY_VERIFY(settled(*view));
        QTRY_VERIFY(view->allCards().isEmpty());
        QVERIFY(view->findChild<ContainerEmptyState *>()->isVisible());
        QCOMPARE(view->headerChip()->text(), u"0 张"_s);
    }
};

// The tests create widgets, so they need the application object that QTEST_MAIN sets up before it
// runs the slots.
QTEST_MAIN(TestContainerWorkspaceView)
#include "tst_container_workspace_view.moc"
