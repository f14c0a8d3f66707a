/*
 * Drives the status strip above a volume's board by building a small book on disk, showing the
 * workspace and comparing what the strip says with what was written. Most tests follow one path:
 * write files, refresh the file tree, show the view, wait for settled(), then read the strip or
 * click one of its buttons. A click is judged by what it leaves in the shared model (status text,
 * right panel, chat composer) or in the stored chapter order. Answers to questions are queued
 * before the click that raises them. Compile previews and order writes finish later, so the tests
 * wait for them before changing files again.
 */
#include <QApplication>
#include <QBoxLayout>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QThreadPool>
#include <QTest>

#include "ai/chat/ChatTopic.h"
#include "ai/review/AIReviewTopic.h"
#include "app/ShellTopic.h"
#include "app/TaskStarter.h"
#include "chapters/BinderOrder.h"
#include "chapters/ChaptersTopic.h"
#include "manuscript/ManuscriptTopic.h"
#include "settings/WorkspaceModes.h"
#include "support/ChapterProse.h"
#include "support/ClippedText.h"
#include "support/DeferredTurns.h"
#include "support/HeldTaskPool.h"
#include "support/ScriptedUserPrompt.h"
#include "support/VaultFixture.h"
#include "tasks/TaskCenterTopic.h"
#include "tasks/views/TaskCenterPanel.h"
#include "ui/DesignComponents.h"
#include "ui/MainWindow.h"
#include "ui/Theme.h"
#include "ui/threadboard/ContainerWorkspaceViews.h"
#include "ui/threadboard/ThreadboardStatusStrip.h"
#include "vault/PreferencesTopic.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

const QString kVolume = u"01_正文卷"_s;

// Gives a path relative to the vault, the form the stored order uses, so results compare directly
// with storedPaths(); chapter(3) is "01_正文卷/第3章.md".
QString chapter(int n)
{
    return kVolume + u"/第%1章.md"_s.arg(n);
}

// Four chapters with prose and handoffs; chapters 1 and 2 have an outline.
void writeBook(VaultFixture &vault)
{
    // Leaves chapters 3 and 4 without an outline, which makes filling in outlines the strip's next
    // step. Tests that need another next step write the two missing outlines themselves.
    for (int n = 1; n <= 4; ++n) {
        // arg() is applied to the heading before the prose is joined to it, so a percent sign in
        // the prose could not be taken for a placeholder.
        vault.writeText(chapter(n), u"# 第%1章\n"_s.arg(n) + chapterProse(n));
        vault.writeText(kVolume + u"/第%1章_交接记录.md"_s.arg(n), u"交接"_s);
        if (n <= 2)
            vault.writeText(kVolume + u"/第%1章_细纲.md"_s.arg(n), u"摘要：细纲。"_s);
    }
    // The tree is read again once all files are there. The status line is then emptied, so text
    // found in it later comes from the test's own steps.
    vault.vault().refreshFileTree();
    vault.model().shell().statusText = QString();
}

// A single look at whether the view is done, meant to be repeated by QTRY_VERIFY; false means not
// yet. A view that has not begun its first load is not loading either, so the count of started
// loads has to be above zero as well. The pool is asked last, once the view's own flags agree.
bool settled(const ContainerWorkspaceView &view)
{
    return !view.isLoadingCards() && view.cardLoadsStarted() > 0 && !view.isSnapshotSafetyPending() &&
           waitForPoolTasks(0);
}

// The view works on the vault's model, so the caller has to declare it after the fixture; it is
// then destroyed first. At 1300 pixels the strip takes its wide arrangement.
std::unique_ptr<ContainerWorkspaceView> showWorkspace(VaultFixture &vault)
{
    auto view = std::make_unique<ContainerWorkspaceView>(vault.model(), vault.path(kVolume));
    view->resize(1300, 800);
    view->show();
    return view;
}

// Reads the order file raw, so that even a rewrite with equal entries but different bytes shows
// up. A file that cannot be opened gives an empty array, so check that the first reading is not
// empty before comparing two of them.
QByteArray orderBytes(VaultFixture &vault)
{
    QFile file(ProjectVaultPaths(vault.root()).binderOrderFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Sorts a copy of the entries with the order's own sorting before taking their paths, so the
// result does not depend on how the file lists them. A store that cannot be loaded gives an empty
// list.
QStringList storedPaths(VaultFixture &vault)
{
    QStringList paths;
    if (const auto store = loadBinderOrderStore(vault.root())) {
        QList<BinderOrderEntry> entries = store->entries;
        sortBinderOrderEntries(entries);
        for (const BinderOrderEntry &entry : entries)
            paths.append(entry.relativePath);
    }
    return paths;
}

} // namespace

// Each test builds its own VaultFixture, so no book, order or panel state passes from one test, or
// one data row, to the next.
class TestThreadboardStatusStrip : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Above a manuscript folder's board: the chips, the trust and book lines, the next step.
    void stripAboveTheBoard()
    {
        VaultFixture vault;
        writeBook(vault);
        auto view = showWorkspace(vault);
        QTRY_VERIFY(settled(*view));
        ThreadboardStatusStrip *strip = view->statusStrip();
        // isVisibleTo() asks whether the strip would show if the view does, so the answer does not
        // depend on the state of the window on screen.
        QVERIFY(strip->isVisibleTo(view.get()));
        QStringList chips;
        for (QLabel *label : strip->chipLabels())
            chips.append(label->text());
        // All four chapters have prose and a handoff, two have an outline: hence 4/4, 2 and 4. The
        // first two chips are checked by position, the order chip below wherever it stands.
        QCOMPARE(chips.mid(0, 2), (QStringList{u"正文 4/4"_s, u"工程 细纲 2 · 交接 4"_s}));
        QVERIFY(chips.contains(u"顺序 顺序未启用"_s));
        QCOMPARE(strip->orderTrustLabel()->text(), u"顺序待预览：刷新成书清单后核对 Threadboard / Compile"_s);
        QCOMPARE(strip->bookPreviewLabel()->fullText(), u"进书预览：尚未生成 Compile 清单"_s);
        // The button's text is cut at its first double space and the part before it compared;
        // whatever follows on the button is left open.
        QCOMPARE(strip->nextActionButton()->text().section(u"  "_s, 0, 0), u"补齐缺失细纲"_s);
        QVERIFY(strip->nextActionButton()->isVisibleTo(strip));
        // No order has been stored for this book, so there is nothing to differ from and the block
        // stays hidden.
        QVERIFY(!strip->orderDifferenceBlock()->isVisibleTo(strip));
        QVERIFY(strip->toolTip().startsWith(u"Threadboard 状态条："_s));
    }

    // The values come a few turns after the strip's first frame: it is as
    // tall before them as with them (the board below never moves), and its
    // lines are not cut when they come.
    void theFirstFrameIsAsTallAsTheValues()
    {
        VaultFixture vault;
        writeBook(vault);
        auto view = showWorkspace(vault);
        // Delivers the pending layout requests and nothing else. The height is then that of a
        // finished layout, while the turns that bring the values have not been run by this call.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        ThreadboardStatusStrip *strip = view->statusStrip();
        const int firstFrame = strip->height();
        QTRY_VERIFY(settled(*view));
        // Both lines must hold text by now; with empty lines the equal heights below would prove
        // nothing.
        QVERIFY(!strip->orderTrustLabel()->text().isEmpty());
        QVERIFY(!strip->bookPreviewLabel()->fullText().isEmpty());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCOMPARE(strip->height(), firstFrame);
        // The casts give the list one element type, as the two accessors return different label
        // classes. A line lower than its size hint would be cut.
        for (const QLabel *line : {static_cast<QLabel *>(strip->orderTrustLabel()),
                                   static_cast<QLabel *>(strip->bookPreviewLabel())})
            QVERIFY2(line->height() >= line->sizeHint().height(), qPrintable(line->objectName()));
    }

    // The order's alignment looks up every file the order names: the strip
    // has it worked out on the pool, so while every thread of that pool is
    // busy the strip's own turns make none, and its values come once the
    // pool is free (one of the order's files is gone).
    void theAlignmentIsWorkedOutOnThePool()
    {
        VaultFixture vault;
        writeBook(vault);
        // The order names chapters 1 to 5 but writeBook() made four files, so chapter 5 is the one
        // entry whose file is missing.
        BinderOrderStore store;
        for (int n = 1; n <= 5; ++n)
            store.entries.append(BinderOrderEntry{chapter(n), n * 10, chapter(n), u"正文"_s, n, u"t"_s, kVolume});
        QVERIFY(saveBinderOrder(store, vault.root(), false));
        // Lets work already on the pool finish and its results be delivered before the memo is
        // emptied. A late result could otherwise fill the memo again, and the check that it stays
        // empty would fail for no fault of the strip.
        QVERIFY(waitForPoolTasks(10000));
        QCoreApplication::processEvents();
        ChaptersTopic &chapters = vault.chapters();
        chapters.binderOrderAlignmentMemo.reset();

        // From here on queued pool work has to wait, so an alignment that appears before release()
        // must have been worked out on the test's own thread.
        HeldTaskPool held;
        QTRY_VERIFY(held.allHeld());
        ThreadboardStatusStrip strip(vault.model());
        strip.resize(1200, 200);
        strip.show();
        // The strip's steps (the memory kinds, then the alignment's) have had their turns.
        for (int turn = 0; turn < 4; ++turn)
            QVERIFY(waitPastDeferred(std::chrono::milliseconds(0)));
        // The strip has had its turns and the memo is still empty: the lookups were not made on
        // this thread.
        QVERIFY(!chapters.binderOrderAlignmentMemo);

        held.release();
        QTRY_VERIFY(chapters.binderOrderAlignmentMemo);
        // One stale entry of five, chapter 5. The topic and the strip must report the same count.
        QTRY_COMPARE(chapters.loadBinderOrder().staleCount, 1);
        QCOMPARE(strip.status().orderStale, 1);
    }

    // Wide: chips in the first row; narrow: in their own scroll row.
    void twoArrangements()
    {
        VaultFixture vault;
        writeBook(vault);
        auto view = showWorkspace(vault);
        QTRY_VERIFY(settled(*view));
        ThreadboardStatusStrip *strip = view->statusStrip();
        // The width alone decides between the arrangements here: 1300 is wide, 520 is not. Going
        // back to 1300 shows that the change works in both directions and that the scroll row is
        // hidden again.
        QTRY_VERIFY(strip->isWide());
        view->resize(520, 800);
        QTRY_VERIFY(!strip->isWide());
        QVERIFY(strip->findChild<QWidget *>(u"threadboard.statusChipsScroll"_s)->isVisibleTo(strip));
        view->resize(1300, 800);
        QTRY_VERIFY(strip->isWide());
        QVERIFY(!strip->findChild<QWidget *>(u"threadboard.statusChipsScroll"_s)->isVisibleTo(strip));
    }

    // Shown narrow before its cards come: the chips made then are measured
    // at once, so the strip takes the compact form and no chip is cut short.
    void aNarrowStripShownBeforeItsCardsIsCompact()
    {
        VaultFixture vault;
        writeBook(vault);
        // Built by hand because showWorkspace() shows the view at 1300 first. The strip has to be
        // narrow from its first frame, before any chip exists.
        auto view = std::make_unique<ContainerWorkspaceView>(vault.model(), vault.path(kVolume));
        view->resize(520, 800);
        view->show();
        QTRY_VERIFY(settled(*view));
        ThreadboardStatusStrip *strip = view->statusStrip();
        QTRY_VERIFY(!strip->isWide());
        const QWidget *chips = strip->findChild<QWidget *>(u"threadboard.statusChips"_s);
        QVERIFY(chips);
        // Direct children are the chips themselves; the widgets inside a chip are left out. Each
        // must be shown and at least as wide as its hint.
        for (const QWidget *chip : chips->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
            QVERIFY(chip->isVisibleTo(chips));
            QVERIFY(chip->width() >= chip->sizeHint().width());
        }
    }

    // An AI case through the button: panel, composer, scope and line; the composer question both ways.
    void aiRequestThroughTheButton_data()
    {
        // "held" is the text in the composer before the click and "replaced" tells whether the
        // request takes its place. A blank composer is filled without a question.
        QTest::addColumn<QString>("held");
        QTest::addColumn<QString>("answer"); // empty: no question
        QTest::addColumn<bool>("replaced");
        QTest::newRow("blank composer") << QString() << QString() << true;
        QTest::newRow("unsent text, 替换") << u"写到一半的话"_s << u"替换"_s << true;
        QTest::newRow("unsent text, 取消") << u"写到一半的话"_s << u"取消"_s << false;
    }

    void aiRequestThroughTheButton()
    {
        QFETCH(QString, held);
        QFETCH(QString, answer);
        QFETCH(bool, replaced);
        VaultFixture vault;
        writeBook(vault);
        auto view = showWorkspace(vault);
        QTRY_VERIFY(settled(*view));
        ChatTopic &chat = vault.model().chat();
        chat.aiChatInput = held;
        // Scope, panel state, panel mode and status line all start with values other than those
        // the request sets, so a click that did nothing would be noticed.
        chat.aiChatScope = AIChatScope::currentChapter;
        vault.model().shell().isRightPanelCollapsed = true;
        vault.model().shell().rightPanelMode = RightPanelMode::overview;
        vault.model().shell().statusText = u"(before)"_s;
        // Queued before the click, because mouseClick() returns after the button's handler has run
        // and the question is answered within it.
        if (!answer.isEmpty())
            vault.prompt().answerAlert(answer);
        ThreadboardStatusStrip *strip = view->statusStrip();
        QTest::mouseClick(strip->nextActionButton(), Qt::LeftButton);
        QVERIFY(vault.prompt().allAnswersUsed());
        // No question for the blank composer, exactly one when unsent text is at stake.
        QCOMPARE(vault.prompt().asked().size(), answer.isEmpty() ? 0 : 1);
        // Checked for both answers: the panel opens on the composer even when the writer keeps the
        // old text.
        QVERIFY(!vault.model().shell().isRightPanelCollapsed());
        QCOMPARE(vault.model().shell().rightPanelMode(), RightPanelMode::takeover);
        if (replaced) {
            QCOMPARE(chat.aiChatInput(), u"找出缺细纲章节"_s);
            QCOMPARE(chat.aiChatScope(), AIChatScope::projectSettings);
            // The context opens with the counts the strip shows and ends with the instruction for
            // this very step, so the request carries the board's state along with the task.
            QVERIFY(chat.aiChatSupplementalInstructionContext().startsWith(
                u"Threadboard 当前状态：正文 4/4，候选 0，细纲 2"_s));
            QVERIFY(chat.aiChatSupplementalInstructionContext().endsWith(
                threadboardNextActionInstruction(ThreadboardNextAction::fillMissingOutlines)));
            QCOMPARE(vault.model().shell().statusText(), u"已把一句话 Threadboard 请求放入 AI 输入框"_s);
        } else {
            // After 取消 both the text and the scope are as they were; neither may change without
            // the other.
            QCOMPARE(chat.aiChatInput(), held);
            QCOMPARE(chat.aiChatScope(), AIChatScope::currentChapter);
        }
        // The request is placed in the composer but not sent, whichever answer was given.
        QVERIFY(chat.aiChatMessages().isEmpty());
    }

    // The proposal and the export blockers through the button: the panel mode, its expansion, the line.
    void panelCasesThroughTheButton_data()
    {
        QTest::addColumn<bool>("proposal");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("line");
        QTest::newRow("proposal diff") << true << int(RightPanelMode::aiReview) << u"已打开提案差异"_s;
        QTest::newRow("export blockers") << false << int(RightPanelMode::overview) << u"已打开项目总览，检查导出阻塞"_s;
    }

    void panelCasesThroughTheButton()
    {
        QFETCH(bool, proposal);
        QFETCH(int, mode);
        QFETCH(QString, line);
        VaultFixture vault;
        writeBook(vault);
        // With outlines for chapters 3 and 4 as well, no step is left and the strip starts from
        // its stable state. The step found later then comes from the proposal or the preview set
        // below.
        for (int n = 3; n <= 4; ++n)
            vault.writeText(kVolume + u"/第%1章_细纲.md"_s.arg(n), u"摘要：细纲。"_s);
        vault.vault().refreshFileTree();
        auto view = showWorkspace(vault);
        QTRY_VERIFY(settled(*view));
        ThreadboardStatusStrip *strip = view->statusStrip();
        QCOMPARE(strip->status().nextAction, ThreadboardNextAction::stable);
        QVERIFY(strip->stableLabel()->isVisibleTo(strip));
        QVERIFY(!strip->nextActionButton()->isVisibleTo(strip));
        // One empty variant with the status pending is enough to count as an open proposal. The
        // strip's status is read right after the assignment, without waiting.
        if (proposal) {
            AIGenerationReviewStore review;
            review.variants.append(AIGeneratedVariant{});
            review.status = AIEditingSessionStatus::pending;
            vault.model().aiReview().aiReview = review;
            QCOMPARE(strip->status().nextAction, ThreadboardNextAction::resolveProposalDiff);
        } else {
            // A preview set by hand instead of a real compile: the readiness level 阻塞 makes the
            // export the next step, and the chip joins that level with the four included chapters.
            ManuscriptBuildPreview preview;
            preview.includedCount = 4;
            preview.assemblyManifest.readinessLevel = u"阻塞"_s;
            preview.assemblyManifest.includedCount = 4;
            vault.model().manuscript().manuscriptBuildPreview = preview;
            QCOMPARE(strip->status().nextAction, ThreadboardNextAction::fixExportBlockers);
            QCOMPARE(strip->chipLabels().at(3)->text(), u"成稿 阻塞 · 4进书"_s);
        }
        // Collapsed, and in a mode neither row expects, so both the expansion and the mode must
        // come from the click.
        vault.model().shell().isRightPanelCollapsed = true;
        vault.model().shell().rightPanelMode = RightPanelMode::takeover;
        QTest::mouseClick(strip->nextActionButton(), Qt::LeftButton);
        QVERIFY(!vault.model().shell().isRightPanelCollapsed());
        QCOMPARE(int(vault.model().shell().rightPanelMode()), mode);
        QCOMPARE(vault.model().shell().statusText(), line);
        // These steps open a panel and leave the chat composer alone, unlike the AI requests.
        QVERIFY(vault.model().chat().aiChatInput().isEmpty());
    }

    // A chapter the order does not name: the next step and the block offer the repair; it asks first.
    void calibrationAsksFirst_data()
    {
        QTest::addColumn<bool>("throughBlock");
        QTest::newRow("next action") << false;
        QTest::newRow("repair button") << true;
    }

    void calibrationAsksFirst()
    {
        QFETCH(bool, throughBlock);
        VaultFixture vault;
        writeBook(vault);
        // Every chapter gets an outline, so that missing outlines do not come up as the next step
        // in place of the calibration.
        for (int n = 1; n <= 4; ++n)
            vault.writeText(kVolume + u"/第%1章_细纲.md"_s.arg(n), u"摘要：细纲。"_s);
        vault.vault().refreshFileTree();
        // Stores an order of the four chapters that exist now. Chapter 5, written further down, is
        // on disk but not in that order: one missing entry.
        vault.chapters().calibrateBinderOrderByChapterNumber(std::nullopt, {});
        // The calibration's compile preview lands before the fifth chapter comes.
        QTRY_VERIFY_WITH_TIMEOUT(!vault.model().shell().statusText().endsWith(u"正在刷新 Compile 顺序预览..."_s),
                                 20000);
        vault.writeText(chapter(5), u"# 第5章\n"_s + chapterProse(5));
        vault.writeText(kVolume + u"/第5章_细纲.md"_s, u"摘要：细纲。"_s);
        vault.writeText(kVolume + u"/第5章_交接记录.md"_s, u"交接"_s);
        vault.vault().refreshFileTree();
        // The strip trusts the compile preview when there is one: the writer refreshes it.
        vault.model().manuscript().refreshManuscriptBuildPreview(true, false);
        QTRY_COMPARE_WITH_TIMEOUT(vault.model().manuscript().manuscriptBuildPreview().includedCount, 5, 20000);
        const QByteArray before = orderBytes(vault);
        // An empty reading would make the later comparison with the same bytes pass without an
        // order file.
        QVERIFY(!before.isEmpty());

        auto view = showWorkspace(vault);
        QTRY_VERIFY(settled(*view));
        ThreadboardStatusStrip *strip = view->statusStrip();
        QCOMPARE(strip->status().nextAction, ThreadboardNextAction::calibrateChapterOrder);
        QVERIFY(strip->orderDifferenceBlock()->isVisibleTo(strip));
        QVERIFY(strip->orderDifferenceLabel()->text().startsWith(u"1 处需要校准：缺纳入 1"_s));
        // Both buttons must lead to the same question and the same repair, so the rest of the test
        // does not care which one it clicks.
        QPushButton *button = throughBlock ? strip->orderRepairButton() : strip->nextActionButton();
        // The block keeps its button beside the text while both fit, else puts it below.
        const auto direction = [strip] {
            return static_cast<QBoxLayout *>(strip->orderDifferenceBlock()->layout())->direction();
        };
        QTRY_COMPARE(direction(), QBoxLayout::LeftToRight);
        // The size set here holds until the strip lays itself out again. The narrow direction is
        // therefore compared at once, and the return to the wide one is waited for.
        strip->orderDifferenceBlock()->resize(300, 80);
        QCOMPARE(direction(), QBoxLayout::TopToBottom);
        QTRY_COMPARE(direction(), QBoxLayout::LeftToRight);

        // Refusing comes first: it must start no write and leave the order file the same byte for
        // byte. The same button then asks again and is answered with 重建.
        vault.prompt().answerAlert(u"取消"_s);
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(vault.prompt().allAnswersUsed());
        QCOMPARE(vault.prompt().asked().last().title, u"按卷和章号重建 Binder Order？"_s);
        QCOMPARE(vault.prompt().asked().last().message, u"将按章号重排 5 章；旧顺序会备份，不移动或重命名正文文件。"_s);
        QCOMPARE(vault.model().shell().statusText(), u"已取消按章号校准"_s);
        QVERIFY(!vault.chapters().binderOrderWriteRunning());
        QCOMPARE(orderBytes(vault), before);

        vault.prompt().answerAlert(u"重建"_s);
        QTest::mouseClick(button, Qt::LeftButton);
        // The write is still running when the click returns, so its result can be read only after
        // the wait below.
        QVERIFY(vault.chapters().binderOrderWriteRunning());
        QTRY_VERIFY(!vault.chapters().binderOrderWriteRunning());
        QVERIFY(vault.model().shell().statusText().startsWith(u"Binder Order 已按章号校准 5 章"_s));
        // Chapter 5 has joined at its place by number, and the order that was replaced is kept in
        // the backups folder.
        QCOMPARE(storedPaths(vault), (QStringList{chapter(1), chapter(2), chapter(3), chapter(4), chapter(5)}));
        QVERIFY(!QDir(ProjectVaultPaths(vault.root()).binderOrderBackupsFolder())
                     .entryList(QDir::Files | QDir::NoDotAndDotDot)
                     .isEmpty());
        // The compile preview follows; its line ends the repair.
        QTRY_VERIFY_WITH_TIMEOUT(!vault.model().shell().statusText().endsWith(u"正在刷新 Compile 顺序预览..."_s),
                                 20000);
        QVERIFY(vault.model().shell().statusText().startsWith(u"Binder Order 已按章号校准 5 章；"_s));
        // The workspace reloads; the strip's order is whole again.
        QTRY_VERIFY(settled(*view) && !strip->status().needsOrderRepair);
    }

    // The order was locked while chapters 5 and 6 had an outline only, so it
    // names them by their outline files; their bodies came later. The compile
    // finds them by chapter number, the alignment by path does not: the strip
    // judges once, so the trust line does not call the order one while the
    // order is to be calibrated, no chip asks for a calibration the strip does
    // not offer, and the offered repair settles it.
    void anOrderNamingOutlinesOffersItsRepair()
    {
        VaultFixture vault;
        writeBook(vault);
        // An outline and a handoff but no body, so at the time of the calibration the outline is
        // the file that stands for the chapter.
        for (int n = 5; n <= 6; ++n) {
            vault.writeText(kVolume + u"/第%1章_细纲.md"_s.arg(n), u"摘要：细纲。"_s);
            vault.writeText(kVolume + u"/第%1章_交接记录.md"_s.arg(n), u"交接"_s);
        }
        vault.vault().refreshFileTree();
        auto view = showWorkspace(vault);
        QTRY_VERIFY(settled(*view));
        // The board's cards are passed in here, and the next check makes sure that the order
        // really took up chapter 5 by its outline; without that the rest would test an ordinary
        // order.
        vault.chapters().calibrateBinderOrderByChapterNumber(std::nullopt, view->allCards());
        QVERIFY(storedPaths(vault).contains(kVolume + u"/第5章_细纲.md"_s));
        QTRY_VERIFY_WITH_TIMEOUT(!vault.model().shell().statusText().endsWith(u"正在刷新 Compile 顺序预览..."_s),
                                 20000);
        for (int n = 5; n <= 6; ++n)
            vault.writeText(chapter(n), u"# 第%1章\n"_s.arg(n) + chapterProse(n));
        vault.vault().refreshFileTree();
        vault.model().manuscript().refreshManuscriptBuildPreview(true, false);
        QTRY_COMPARE_WITH_TIMEOUT(vault.model().manuscript().manuscriptBuildPreview().includedCount, 6, 20000);
        // The compile reports nothing missing although the order names two outline files. This is
        // the disagreement the strip has to settle: it goes on to show two entries as missing.
        QCOMPARE(vault.model().manuscript().manuscriptBuildPreview().assemblyManifest.compileProvenance
                     .binderOrderMissingIncludedCount,
                 0);
        QTRY_VERIFY(settled(*view));

        ThreadboardStatusStrip *strip = view->statusStrip();
        QTRY_VERIFY(strip->status().needsOrderRepair);
        QStringList chips;
        for (QLabel *label : strip->chipLabels())
            chips.append(label->text());
        // The chips are joined into one text, so a chip about the order fails the test wherever it
        // stands, and the message lists them all.
        QVERIFY2(!chips.join(u'|').contains(u"顺序"_s), qPrintable(chips.join(u'|')));
        QCOMPARE(strip->orderTrustLabel()->text(), u"顺序需校准：Binder / Compile 未完全一致"_s);
        QVERIFY(strip->orderDifferenceBlock()->isVisibleTo(strip));
        QVERIFY(strip->orderDifferenceLabel()->text().startsWith(u"2 处需要校准：缺纳入 2"_s));
        QVERIFY(strip->orderRepairButton()->isVisibleTo(strip));

        vault.prompt().answerAlert(u"重建"_s);
        QTest::mouseClick(strip->orderRepairButton(), Qt::LeftButton);
        QTRY_VERIFY(!vault.chapters().binderOrderWriteRunning());
        // The repair replaces the two outline paths with the bodies, so chapters 5 and 6 now stand
        // in the order by the files the compile uses.
        QCOMPARE(storedPaths(vault),
                 (QStringList{chapter(1), chapter(2), chapter(3), chapter(4), chapter(5), chapter(6)}));
        QTRY_VERIFY_WITH_TIMEOUT(!vault.model().shell().statusText().endsWith(u"正在刷新 Compile 顺序预览..."_s),
                                 20000);
        QTRY_VERIFY(settled(*view) && !strip->status().hasOrderDifference);
        QCOMPARE(strip->orderTrustLabel()->text(), u"同源顺序：Threadboard / Binder / Compile 一致"_s);
        QVERIFY(!strip->orderDifferenceBlock()->isVisibleTo(strip));
    }

    // The default window (1440 × 860, both side columns, the program's own
    // font): the Threadboard's order difference block and the task column
    // beside it cut no text, with the lines a long session leaves there: an
    // order that differs in three ways, a failure naming a local server's
    // address, an export whose task names its file.
    void theDefaultWindowCutsNoText()
    {
        VaultFixture vault;
        const QString volume = u"01_第一卷_长河灯影"_s;
        // Chapters named by their titles, as a writer names them.
        const auto body = [&volume](int n) -> QString {
            return volume + u"/第%1章_雨夜里推开旧城的门_正文.md"_s.arg(n);
        };
        for (int n = 1; n <= 5; ++n) {
            vault.writeText(body(n), u"# 第%1章\n"_s.arg(n) + chapterProse(n));
            vault.writeText(volume + u"/第%1章_细纲.md"_s.arg(n), u"摘要：细纲。"_s);
        }
        // Chapter 5 keeps its outline alone while the order is calibrated. Its body is written
        // again later and then differs from what the order knows.
        QVERIFY(QFile::remove(vault.path(body(5))));
        vault.vault().refreshFileTree();
        vault.chapters().calibrateBinderOrderByChapterNumber(std::nullopt, {});
        QTRY_VERIFY_WITH_TIMEOUT(!vault.model().shell().statusText().endsWith(u"正在刷新 Compile 顺序预览..."_s),
                                 20000);
        {
            // A board of its own, needed for its cards and gone at the end of the block, before
            // the main window opens one. Moving the third card takes the order out of
            // chapter-number sequence.
            auto board = std::make_unique<ContainerWorkspaceView>(vault.model(), vault.path(volume));
            board->show();
            QTRY_VERIFY(settled(*board));
            const QList<ContainerCard> cards = board->allCards();
            vault.chapters().moveChapterInBinderOrder(cards.at(2), vault.path(volume), cards, false);
        }
        vault.writeText(body(5), u"# 第5章\n"_s + chapterProse(5));
        // The order still names chapter 4, so its entry goes stale. Together with the moved
        // chapter and the returned body of chapter 5 this makes the three differences; the compile
        // includes chapters 1, 2, 3 and 5, hence the count of 4.
        QVERIFY(QFile::remove(vault.path(body(4))));
        vault.vault().refreshFileTree();
        vault.model().manuscript().refreshManuscriptBuildPreview(true, false);
        QTRY_COMPARE_WITH_TIMEOUT(vault.model().manuscript().manuscriptBuildPreview().includedCount, 4, 20000);
        TaskCenterTopic &tasks = vault.model().taskCenter();
        const QString exported = tasks.beginTask(NORVELLETaskKind::manuscriptBuild, u"导出手稿：DOCX"_s, QString(),
                                                 QString(), u"exportManuscript"_s, {});
        tasks.appendTaskCheckpoint(exported, u"导出产物"_s, u"导出产物"_s, QString(),
                                   u"导出/长河灯影_手稿_20270101-0810.docx"_s, NORVELLETaskCheckpointStatus::completed,
                                   u"导出收据与产物一致"_s);
        tasks.completeTask(exported, u"已导出 DOCX：长河灯影_手稿_20270101-0810.docx"_s);
        const QString failed = tasks.beginTask(NORVELLETaskKind::aiGeneration, u"AI 生成第5章正文候选"_s, body(5),
                                               u"gpt-test"_s, u"generateToEditor"_s, {});
        tasks.failTask(failed,
                       u"AI 服务返回错误：Error transferring http://127.0.0.1:41233/v1/chat/completions - server "
                       u"replied: Internal Server Error"_s,
                       std::nullopt);
        tasks.selectedTaskID = exported;

        const QFont font = QApplication::font();
        QApplication::setFont(Theme::interfaceFont());
        // The font belongs to the whole application, so it has to be put back even when a failed
        // check leaves the function early. The guard is declared before the window and so runs
        // after the window is destroyed.
        const auto restoreFont = qScopeGuard([font] { QApplication::setFont(font); });
        // Switched off before the window is built, so that the onboarding does not come up over
        // the columns to be measured.
        vault.model().shell().shouldShowBetaOnboarding = false;
        MainWindow window(vault.model());
        window.resize(1440, 860);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        vault.chapters().openContainer(vault.path(volume));
        ContainerWorkspaceView *view = nullptr;
        // The lookup is repeated on each try, as the view may not exist yet; the order of the
        // conditions keeps a null pointer from being used.
        QTRY_VERIFY((view = window.findChild<ContainerWorkspaceView *>()) && view->isVisible() && settled(*view));
        ThreadboardStatusStrip *strip = view->statusStrip();
        QTRY_VERIFY(strip->orderDifferenceBlock()->isVisible());
        const QString difference = strip->orderDifferenceLabel()->text();
        // The text must name the stale entry and the number difference; otherwise a shorter line
        // would be measured than the one this test is about.
        QVERIFY2(difference.contains(u"陈旧 1"_s) && difference.contains(u"章号差异 1"_s), qPrintable(difference));
        vault.model().shell().showRightPanel(RightPanelMode::tasks, QString());
        TaskCenterPanel *column = nullptr;
        QTRY_VERIFY((column = window.findChild<TaskCenterPanel *>()) && column->isVisible());
        // Repeated until the layout has come to rest with the task column open, which leaves the
        // strip less width than before. On failure the message lists the cut texts.
        QTRY_VERIFY2(ClippedText::clippedTexts(strip).isEmpty(),
                     qPrintable(ClippedText::clippedTexts(strip).join(u"\n"_s)));
        // The column's top, above the cards a writer scrolls to.
        QWidget *summary = column->findChild<QWidget *>(u"summaryCard"_s);
        QTRY_VERIFY2(ClippedText::clippedTexts(summary).isEmpty(),
                     qPrintable(ClippedText::clippedTexts(summary).join(u"\n"_s)));
        QVERIFY(ClippedText::fullyShown(column->findChild<QWidget *>(u"maintenanceMenu"_s)));
    }

    // A repaint takes no input again; a new load does, once.
    void repaintReadsNothing()
    {
        VaultFixture vault;
        writeBook(vault);
        auto view = showWorkspace(vault);
        QTRY_VERIFY(settled(*view));
        ThreadboardStatusStrip *strip = view->statusStrip();
        // The count is taken after the load has settled. repaint() paints before it returns, so
        // the comparison after the loop covers all ten repaints.
        const int computed = strip->computations();
        for (int i = 0; i < 5; ++i) {
            strip->repaint();
            view->repaint();
        }
        QCOMPARE(strip->computations(), computed);
        // A filter narrows the board from the same load: the strip keeps its values.
        vault.chapters().containerChapterFilter = ContainerChapterFilter::missingOutline;
        // Two of the four chapters lack an outline, yet the strip goes on counting four cards: it
        // speaks of the whole load, not of what the filter leaves on the board.
        QCOMPARE(strip->computations(), computed);
        QCOMPARE(strip->status().cardCount, 4);
        // Raising the revision makes the workspace load its cards anew, and the strip has to
        // compute again. The last wait lets that load end before the view and the vault are
        // destroyed.
        vault.chapters().containerWorkspaceRevision = vault.chapters().containerWorkspaceRevision() + 1;
        QTRY_VERIFY(strip->computations() > computed);
        QTRY_VERIFY(settled(*view));
    }
};

// The test class is declared in a .cpp file, so the output of moc has to be included after it for
// its meta-object to be built.
QTEST_MAIN(TestThreadboardStatusStrip)
#include "tst_threadboard_status_strip.moc"
