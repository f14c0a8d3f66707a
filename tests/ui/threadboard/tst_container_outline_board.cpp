/*
 * Drives the outline board and the chapter inspector beside it with simulated clicks on a fixture
 * vault. The workspace tests write a six-chapter volume, show a view in outline mode and wait for
 * settled() before the first click, because the cards and the inspector arrive only after the view
 * is shown. Clicks are aimed at rectangles the board reports, and their effect is read back from
 * the view, the inspector or the vault's editor, chat and shell topics. Where no workspace is
 * needed, a board or an inspector is built alone and fed cards by hand, or a static rule of the
 * inspector is called with plain values.
 */
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include "ai/chat/ChatTopic.h"
#include "app/ShellTopic.h"
#include "app/TaskStarter.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "support/JobLatch.h"
#include "support/VaultFixture.h"
#include "ui/threadboard/ContainerChapterInspector.h"
#include "ui/threadboard/ContainerOutlineBoard.h"
#include "ui/threadboard/ContainerWorkspaceSharedViews.h"
#include "ui/threadboard/ContainerWorkspaceViews.h"
#include "vault/HistoryTopic.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// The number is padded to two digits and fills both places, so 2 gives "01_正文卷/第02章_篇02.md". Tests
// use the result both to write files and to find cards by relative path.
QString outlinerChapter(int number)
{
    return u"01_正文卷/第%1章_篇%1.md"_s.arg(number, 2, 10, QChar(u'0'));
}

// One volume of six chapters, each with an outline, the first with a handoff.
void writeVolume(VaultFixture &vault)
{
    // Paths carry the padded number but the text carries the plain one: chapter 2 holds "#
    // 第2章\n正文2。林岚推门。", which later tests compare literally, so a change of wording here breaks
    // them.
    for (int n = 1; n <= 6; ++n) {
        vault.writeText(outlinerChapter(n), u"# 第%1章\n正文%1。林岚推门。"_s.arg(n));
        vault.writeText(u"01_正文卷/第%1章_篇%1_细纲.md"_s.arg(n, 2, 10, QChar(u'0')),
                        u"摘要：第%1章的细纲。"_s.arg(n));
    }
    // Chapter 1 alone gets a handoff, which lets the inspector test use chapter 2 for the
    // missing-handoff case. The tree is refreshed after the last write so that one refresh covers
    // all 13 files.
    vault.writeText(u"01_正文卷/第01章_篇01_交接记录.md"_s, u"交接"_s);
    vault.vault().refreshFileTree();
}

// The mode is set before the view is built, so the view starts on the outline board. It is
// returned while its cards may still be loading; callers wait for settled() before using cell
// rectangles or the inspector.
std::unique_ptr<ContainerWorkspaceView> outliner(VaultFixture &vault, int width = 1100)
{
    vault.chapters().containerWorkspaceMode = ContainerWorkspaceMode::outline;
    auto view = std::make_unique<ContainerWorkspaceView>(vault.model(), vault.path(u"01_正文卷"_s));
    view->resize(width, 800);
    view->show();
    return view;
}

// The cards are in and the chapter inspector, made in a turn after the
// board's first frame, is there.
bool settled(const ContainerWorkspaceView &view)
{
    // isLoadingCards() alone would also be false before the first load begins, hence the check
    // that one has started. The function is meant to be polled by QTRY_VERIFY, which runs the
    // event loop between attempts; the pool is therefore asked with a wait of 0 and only once the
    // cheaper conditions hold.
    return !view.isLoadingCards() && view.cardLoadsStarted() > 0 && view.chapterInspector() && waitForPoolTasks(0);
}

// Searches the filtered cards, so a chapter hidden by a filter counts as absent. An absent chapter
// gives an empty string, which the move test uses to tell whether the card is there.
QString idOf(const ContainerWorkspaceView &view, const QString &relativePath)
{
    for (const ContainerCard &card : view.filteredCards()) {
        if (card.relativePath == relativePath)
            return card.id;
    }
    return QString();
}

// The click lands `offset` from the middle of the cell's left edge, by default 40 pixels in. In
// the open column the offset is ignored and the centre is hit, since the button has to be struck
// there. Events go to the table's viewport, so the rectangle from cellRect() is used in viewport
// coordinates.
void clickCell(ContainerOutlineBoard &board, const QString &id, int column, bool twice = false,
               QPoint offset = QPoint(40, 0))
{
    const QRect cell = board.cellRect(id, column);
    const QPoint at =
        column == ContainerOutlineModel::openColumn ? cell.center() : QPoint(cell.left(), cell.center().y()) + offset;
    if (twice)
        QTest::mouseDClick(board.table()->viewport(), Qt::LeftButton, {}, at);
    else
        QTest::mouseClick(board.table()->viewport(), Qt::LeftButton, {}, at);
}

// The id doubles as title and relative path, and the other fields keep their defaults. An empty
// `primary` makes a card that has no body file to open.
ContainerCard looseCard(const QString &id, const QString &primary)
{
    ContainerCard card;
    card.id = id;
    card.title = id;
    card.relativePath = id;
    card.primaryURL = primary;
    return card;
}

} // namespace

// Qt Test runs the private slots one by one and calls a slot once per row of its `_data` partner.
// The class has no members, so tests pass nothing to each other; those that need a vault build
// their own.
class TestContainerOutlineBoard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void tableColumnsAndSideways()
    {
        VaultFixture vault;
        writeVolume(vault);
        auto view = outliner(vault, 900);
        QTRY_VERIFY(settled(*view));
        ContainerOutlineBoard *board = view->outlineBoard();
        QVERIFY(board->isVisible());
        QCOMPARE(view->currentBoard()->objectName(), u"containerWorkspace.board.Outliner"_s);
        // The volume has 6 bodies, 6 outlines and 1 handoff, yet 6 rows: outline and handoff files
        // belong to their chapter's row and get none of their own.
        QCOMPARE(board->outlineModel()->rowCount(), 6);
        QHeaderView *header = board->table()->horizontalHeader();
        const QStringList titles{u"顺序"_s, u"章节"_s,   u"打开"_s,   u"字数"_s,     u"状态"_s,
                                 u"成书"_s, u"POV"_s,    u"AI"_s,     u"快照"_s,     u"细纲"_s,
                                 u"交接"_s, u"Memory"_s, u"下一步"_s, u"更新时间"_s, u"摘要"_s};
        int total = 0;
        // The list fixes the order of the 15 columns as well as their titles. Adding or moving a
        // column in the model means changing the list at the same position.
        for (int column = 0; column < titles.size(); ++column) {
            QCOMPARE(board->outlineModel()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString(),
                     titles[column]);
            total += header->sectionSize(column);
        }
        // A wider view could have let columns stretch; at 900 pixels the title column keeps 220
        // and the sum still reaches the table's minimum, which is why the scroll bar below has a
        // range.
        QCOMPARE(header->sectionSize(ContainerOutlineModel::titleColumn), 220);
        QVERIFY(total >= ContainerOutlineBoard::tableMinimumWidth);
        // Narrower than the table: it scrolls sideways, header included.
        QScrollBar *sideways = board->table()->horizontalScrollBar();
        QVERIFY(sideways->maximum() > 0);
        sideways->setValue(sideways->maximum());
        QVERIFY(header->offset() > 0);
        QCOMPARE(board->table()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        // Only the painted rows have their presentation made.
        QVERIFY(board->outlineModel()->presentationsMade() <= 6);
        const QModelIndex first = board->outlineModel()->index(0, ContainerOutlineModel::openColumn);
        // The identifier ends in the card's id, so it stays with the chapter when rows change
        // places.
        QCOMPARE(first.data(ContainerOutlineModel::identifierRole).toString(),
                 u"threadboard.outlinerRow.open."_s + view->filteredCards().first().id);
        QVERIFY(first.data(Qt::AccessibleDescriptionRole).toString().startsWith(u"单击选中查看章节检查器"_s));
    }

    void clickSelectsAndTheInspectorFollowsTheWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("shown");
        // The boundary is inclusive: at 760 pixels the inspector is shown, one pixel less hides
        // it.
        QTest::newRow("760") << 760 << true;
        QTest::newRow("759") << 759 << false;
    }

    void clickSelectsAndTheInspectorFollowsTheWidth()
    {
        QFETCH(int, width);
        VaultFixture vault;
        writeVolume(vault);
        auto view = outliner(vault, width);
        QTRY_VERIFY(settled(*view));
        const QString id = idOf(*view, outlinerChapter(2));
        clickCell(*view->outlineBoard(), id, ContainerOutlineModel::titleColumn);
        // The view and the board each report a selection. Both are compared so that a click which
        // updates just one of them fails here.
        QCOMPARE(view->selectedCardID(), std::optional<QString>(id));
        QCOMPARE(view->outlineBoard()->selectedCardID(), std::optional<QString>(id));
        QTEST(view->chapterInspector()->isVisible(), "shown");
        // A single click selects and must leave the editor alone; opening needs a double click or
        // the open button.
        QVERIFY(vault.editor().selectedURL().isEmpty());
        // The Threadboard's cards never show it.
        vault.chapters().containerWorkspaceMode = ContainerWorkspaceMode::cards;
        // No event loop runs between the mode change and this check, so the view has to hide the
        // inspector within the assignment itself.
        QVERIFY(!view->chapterInspector()->isVisible());
    }

    void notInAFolderOutsideTheManuscript()
    {
        VaultFixture vault;
        writeVolume(vault);
        vault.writeText(u"资料/第1章_笔记.md"_s, u"笔记"_s);
        vault.chapters().containerWorkspaceMode = ContainerWorkspaceMode::outline;
        ContainerWorkspaceView view(vault.model(), vault.path(u"资料"_s));
        // 1200 pixels is far above the 760 limit, so the width cannot be what hides the inspector.
        // settled() also requires the inspector to exist here, which means it is made for this
        // folder too and merely kept hidden.
        view.resize(1200, 800);
        view.show();
        QTRY_VERIFY(settled(view));
        QVERIFY(!view.filteredCards().isEmpty());
        clickCell(*view.outlineBoard(), view.filteredCards().first().id, ContainerOutlineModel::titleColumn);
        // A selection is confirmed first; otherwise a click that missed would leave the inspector
        // hidden and the test would pass for the wrong reason.
        QVERIFY(view.selectedCardID());
        QVERIFY(!view.chapterInspector()->isVisible());
    }

    void doubleClickAndOpenButtonOpenWithTheContainer_data()
    {
        QTest::addColumn<bool>("button");
        QTest::newRow("double click") << false;
        QTest::newRow("打开") << true;
    }

    void doubleClickAndOpenButtonOpenWithTheContainer()
    {
        QFETCH(bool, button);
        VaultFixture vault;
        writeVolume(vault);
        auto view = outliner(vault);
        QTRY_VERIFY(settled(*view));
        const QString id = idOf(*view, outlinerChapter(3));
        // The double click goes to the summary column, away from the title and the button, to show
        // that opening is not tied to those two cells.
        if (button)
            clickCell(*view->outlineBoard(), id, ContainerOutlineModel::openColumn);
        else
            clickCell(*view->outlineBoard(), id, ContainerOutlineModel::summaryColumn, true);
        QCOMPARE(vault.editor().selectedURL(), vault.path(outlinerChapter(3)));
        // The container is stored as the place to return to from the editor. It is compared in
        // standardized form, so another spelling of the same folder would not match.
        QCOMPARE(vault.chapters().editorReturnContainerURL(), standardizedPath(vault.path(u"01_正文卷"_s)));
    }

    void withoutABodyFileNothingOpens()
    {
        VaultFixture vault;
        ContainerOutlineBoard board(vault.model());
        board.resize(1200, 400);
        board.show();
        // The board gets its cards directly, without a workspace that loads them, so there is
        // nothing to wait for. The empty primary path is the case under test: neither the button
        // nor a double click may change the editor's selection.
        board.setInputs({.containerURL = vault.root(), .cards = {looseCard(u"甲"_s, QString())}});
        clickCell(board, u"甲"_s, ContainerOutlineModel::openColumn);
        clickCell(board, u"甲"_s, ContainerOutlineModel::titleColumn, true);
        QVERIFY(vault.editor().selectedURL().isEmpty());
        // No cards: the empty state, at least 260 high.
        board.setInputs({.containerURL = vault.root(), .manuscript = true});
        QVERIFY(board.emptyState()->isVisible());
        QVERIFY(board.emptyState()->height() >= 260);
        QVERIFY(board.footer()->isVisible());
    }

    void moveButtonsSwapWithTheNeighbour()
    {
        VaultFixture vault;
        writeVolume(vault);
        // Gives the volume a known starting order by chapter number, on which the expected index
        // below rests.
        vault.chapters().calibrateBinderOrderByChapterNumber(std::nullopt, {});
        auto view = outliner(vault);
        QTRY_VERIFY(settled(*view));
        ContainerOutlineBoard *board = view->outlineBoard();
        // The spy is attached before the click because it records only signals emitted after its
        // creation.
        QSignalSpy moves(board, &ContainerOutlineBoard::moveRequested);
        const QString second = idOf(*view, outlinerChapter(2));
        const QRect cell = board->cellRect(second, ContainerOutlineModel::orderColumn);
        // The delegate computes where the button lies inside the order cell, so the test asks it
        // for the rectangle and does not repeat the layout.
        QTest::mouseClick(board->table()->viewport(), Qt::LeftButton, {},
                          ContainerOutlineDelegate::downButtonRect(cell).center());
        QCOMPARE(moves.size(), 1);
        QCOMPARE(moves.first().at(0).value<ContainerCard>().id, second);
        // The second argument is the direction: true means down.
        QCOMPARE(moves.first().at(1).toBool(), true);
        QTRY_COMPARE(idOf(*view, outlinerChapter(2)).isEmpty(), false);
        // The order 1, 2, 3, 4 becomes 1, 3, 2, 4, so chapter 2 stands at index 2. Both checks are
        // polled because the cards may be reloaded after the move, and the one before makes sure
        // that the chapter is still listed.
        QTRY_COMPARE(view->filteredCards().at(2).relativePath, outlinerChapter(2));
        // The first chapter cannot move up: the button does nothing.
        moves.clear();
        // The rectangle is asked for again, since the swap may have changed what lies where.
        const QRect top = board->cellRect(view->filteredCards().first().id, ContainerOutlineModel::orderColumn);
        QTest::mouseClick(board->table()->viewport(), Qt::LeftButton, {},
                          ContainerOutlineDelegate::upButtonRect(top).center());
        QCOMPARE(moves.size(), 0);
    }

    void previewLimit_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("preview");
        // The first row adds 5 whitespace characters around the 1,200, and the text still comes
        // back uncut: trimming happens before counting.
        const QString exact = QString(1200, u'雨');
        // A grapheme of two code units at the cut counts once.
        const QString emoji = u"👍"_s;
        // This is 1,199 + 2 + 1 = 1,202 code units but 1,201 graphemes, so one is cut. The kept
        // part is 1,199 characters plus the whole emoji; cutting at 1,200 code units would split
        // its surrogate pair.
        QString long1201 = QString(1199, u'雨') + emoji + u'夜';
        QTest::newRow("1200 whole") << u"  \n"_s + exact + u"\n "_s << exact;
        QTest::newRow("1201 cut") << long1201
                                  << QString(1199, u'雨') + emoji +
                                         u"\n\n……（预览已截断，双击章节或点“正文”进入完整编辑）"_s;
        QTest::newRow("blank") << u" \n\t "_s << QString();
    }

    void previewLimit()
    {
        QFETCH(QString, body);
        QTEST(ContainerChapterInspector::bodyPreviewText(body), "preview");
    }

    void memoryLoopButton_data()
    {
        using K = ChapterMemoryStatusKind;
        // The status travels through the table as an int and is cast back at the call, so the rows
        // must be written with the enum's own values.
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("draft");
        QTest::addColumn<qint64>("words");
        QTest::addColumn<bool>("offered");
        // Either a draft flag or a word count above 0 counts as something written: with neither,
        // `missing` offers nothing, one word without a draft is enough, and so is a draft of 0
        // words. The last three rows have a draft and 10 words and still get no button, so there
        // the status alone decides.
        QTest::newRow("missing, nothing written") << int(K::missing) << false << qint64(0) << false;
        QTest::newRow("missing, one word") << int(K::missing) << false << qint64(1) << true;
        QTest::newRow("handoffFinalized, draft") << int(K::handoffFinalized) << true << qint64(0) << true;
        QTest::newRow("failed") << int(K::failed) << true << qint64(10) << true;
        QTest::newRow("projected") << int(K::projected) << true << qint64(10) << false;
        QTest::newRow("skipped") << int(K::skipped) << true << qint64(10) << false;
        QTest::newRow("noDraft") << int(K::noDraft) << true << qint64(10) << false;
    }

    void memoryLoopButton()
    {
        QFETCH(int, kind);
        QFETCH(bool, draft);
        QFETCH(qint64, words);
        ContainerCard card;
        card.hasDraft = draft;
        card.wordCount = words;
        QTEST(ContainerChapterInspector::offersMemoryLoop(ChapterMemoryStatusKind(kind), card), "offered");
    }

    // Seven snapshots count seven; the newest gives the source and the latest line; an edit reloads.
    void snapshotsAndPreviewOfTheSelectedChapter()
    {
        VaultFixture vault;
        writeVolume(vault);
        HistoryTopic &history = vault.model().history();
        const QString body = vault.path(outlinerChapter(2));
        for (int i = 0; i < 6; ++i)
            QVERIFY(history.snapshotFile(body, u"第%1版"_s.arg(i), u"定稿前"_s, u"chapter-finalization"_s));
        // Taken last, so it must head the list; its reason differs from the other six, which makes
        // a wrong order visible.
        QVERIFY(history.snapshotFile(body, u"最新"_s, u"应用 AI 审阅前"_s, u"ai-review"_s));
        vault.writeText(u"01_正文卷/第02章_篇02_旧_20240101_101010.md.bak"_s, u"旧"_s);
        auto view = outliner(vault);
        QTRY_VERIFY(settled(*view));
        const QString id = idOf(*view, outlinerChapter(2));
        clickCell(*view->outlineBoard(), id, ContainerOutlineModel::titleColumn);
        ContainerChapterInspector *inspector = view->chapterInspector();
        QVERIFY(inspector->isVisible());
        QTRY_VERIFY(!inspector->isLoadingDetails());
        // The 8 entries are the 6 finalization snapshots, the review snapshot and the .bak file
        // beside the chapter.
        QCOMPARE(inspector->snapshots().size(), 8);
        QCOMPARE(inspector->snapshotCountChip()->text(), u"8 个快照"_s);
        const FileSnapshot &newest = inspector->snapshots().first();
        QCOMPARE(newest.reasonText, u"应用 AI 审阅前"_s);
        QCOMPARE(inspector->snapshotSourceChip()->text(), newest.sourceText);
        QCOMPARE(inspector->snapshotLine()->text(), u"最近："_s + newest.dateText + u" · 应用 AI 审阅前"_s);
        QCOMPARE(inspector->bodyPreview(), u"# 第2章\n正文2。林岚推门。"_s);
        QCOMPARE(inspector->previewLabel()->text(), inspector->bodyPreview());
        QCOMPARE(inspector->titleLabel()->text(), view->selectedCard()->title);
        QCOMPARE(inspector->fileMissingLabel(2)->text(), u"交接记录未生成"_s);
        // A file row shows either the missing label or the open button. Index 2 is the handoff,
        // which chapter 2 lacks, and index 1 its outline, which exists. isHidden() reads the
        // widget's own flag, so the answer does not depend on whether its parents are on screen.
        QVERIFY(!inspector->fileMissingLabel(2)->isHidden() && inspector->fileOpenButton(2)->isHidden());
        QVERIFY(!inspector->fileOpenButton(1)->isHidden());
        QCOMPARE(inspector->metadataValue(0)->text(), u"未标注"_s);

        // The writer edits the chapter: the board reloads and the preview follows.
        const int loads = inspector->detailLoadsStarted();
        vault.writeText(outlinerChapter(2), u"# 第2章\n改过的正文。"_s);
        QFile edited(body);
        QVERIFY(edited.open(QIODevice::ReadWrite));
        // A fixed time far from the first write makes the edit show in the modification time even
        // when both writes fall within one tick of the file system's clock. setFileTime() needs an
        // open file.
        QVERIFY(edited.setFileTime(QDateTime(QDate(2030, 1, 1), QTime(8, 0)), QFileDevice::FileModificationTime));
        edited.close();
        // Raised from its current value, so the assignment is a change whatever the revision was.
        vault.chapters().containerWorkspaceRevision = vault.chapters().containerWorkspaceRevision() + 1;
        QTRY_VERIFY(inspector->detailLoadsStarted() > loads);
        QTRY_COMPARE(inspector->bodyPreview(), u"# 第2章\n改过的正文。"_s);
    }

    // A later selection during a held load never shows the first card's text.
    void anotherCardDuringALatchedLoad()
    {
        VaultFixture vault;
        writeVolume(vault);
        auto view = outliner(vault);
        QTRY_VERIFY(settled(*view));
        ContainerChapterInspector *inspector = view->chapterInspector();
        JobLatch latch;
        // Set after the view has settled and before the first click, so the first load to meet the
        // gate is that of chapter 1. The job waits on a pool thread, which leaves the main thread
        // free to handle the second click.
        inspector->setPoolJobGate(latch.gate());
        clickCell(*view->outlineBoard(), idOf(*view, outlinerChapter(1)), ContainerOutlineModel::titleColumn);
        QTRY_COMPARE(latch.entered(), 1);
        QVERIFY(inspector->isLoadingDetails());
        QCOMPARE(inspector->previewLabel()->text(), u"正在载入预览…"_s);
        clickCell(*view->outlineBoard(), idOf(*view, outlinerChapter(4)), ContainerOutlineModel::titleColumn);
        // Created while the first load is still held, so no completion can slip past before
        // counting starts.
        QSignalSpy loaded(inspector, &ContainerChapterInspector::detailsLoaded);
        latch.release();
        QTRY_COMPARE(loaded.size(), 1);
        QVERIFY(waitForPoolTasks(5000));
        // Two chapters were selected, but only one completion may be reported. The count is read
        // again once the pool has drained, when the released load of chapter 1 has ended as well,
        // and the preview must belong to chapter 4.
        QCOMPARE(loaded.size(), 1);
        QCOMPARE(inspector->bodyPreview(), u"# 第4章\n正文4。林岚推门。"_s);
    }

    void questionsLandInTheComposer_data()
    {
        QTest::addColumn<bool>("memory");
        QTest::newRow("围绕此章提问") << false;
        QTest::newRow("补 Memory") << true;
    }

    void questionsLandInTheComposer()
    {
        QFETCH(bool, memory);
        VaultFixture vault;
        writeVolume(vault);
        auto view = outliner(vault);
        QTRY_VERIFY(settled(*view));
        const QString id = idOf(*view, outlinerChapter(2));
        clickCell(*view->outlineBoard(), id, ContainerOutlineModel::titleColumn);
        ContainerChapterInspector *inspector = view->chapterInspector();
        // A copy, so the expected title does not depend on what opening the chapter does to the
        // selection.
        const ContainerCard card = *view->selectedCard();
        if (memory)
            inspector->askAIAboutMemoryLoop();
        else
            QTest::mouseClick(inspector->askButton(), Qt::LeftButton);
        ChatTopic &chat = vault.model().chat();
        QCOMPARE(vault.editor().selectedURL(), vault.path(outlinerChapter(2)));
        QCOMPARE(chat.aiChatScope(), AIChatScope::currentChapter);
        // The question is only placed in the input, with its instructions kept apart as
        // supplemental context; nothing is sent until the writer does so.
        QVERIFY(chat.aiChatMessages().isEmpty());
        if (memory) {
            QCOMPARE(chat.aiChatInput(), u"《"_s + card.title + u"》记忆闭环"_s);
            // Just the status label and the closing ban are compared, because the text between
            // them depends on the chapter. The next-step question has no such part and is compared
            // whole.
            QVERIFY(chat.aiChatSupplementalInstructionContext().contains(u"当前 Memory 状态："_s));
            QVERIFY(chat.aiChatSupplementalInstructionContext().endsWith(
                u"只给受控步骤和候选 Memory Delta，不要直接写正文、Story Bible、Memory 或 Storygraph canon。"_s));
            QCOMPARE(vault.model().shell().statusText(), u"已把本章 Memory 闭环问题放入 AI 输入框"_s);
        } else {
            QCOMPARE(chat.aiChatInput(), u"《"_s + card.title + u"》下一步"_s);
            QCOMPARE(
                chat.aiChatSupplementalInstructionContext(),
                u"围绕《"_s + card.title +
                    u"》只读判断当前章下一步：核对正文、细纲、交接记录、候选稿和提案差异状态，再判断是补细纲、"
                    u"生成正文候选、审校、定稿交接、补 Memory，还是只做人工检查。只回答建议，不执行生成，不直接改正文。"_s);
            QCOMPARE(vault.model().shell().statusText(), u"已把本章下一步问题放入 AI 输入框"_s);
        }
        QCOMPARE(vault.model().shell().rightPanelMode(), RightPanelMode::takeover);
    }

    // A message the writer has not sent is theirs: the question asks before
    // replacing it, and "取消" keeps it with the scope and the status line.
    void aHalfWrittenMessageIsAskedAbout_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("replaced");
        QTest::newRow("替换") << u"替换"_s << true;
        QTest::newRow("取消") << u"取消"_s << false;
    }

    void aHalfWrittenMessageIsAskedAbout()
    {
        QFETCH(QString, answer);
        QFETCH(bool, replaced);
        VaultFixture vault;
        writeVolume(vault);
        auto view = outliner(vault);
        QTRY_VERIFY(settled(*view));
        const QString id = idOf(*view, outlinerChapter(2));
        clickCell(*view->outlineBoard(), id, ContainerOutlineModel::titleColumn);
        const ContainerCard card = *view->selectedCard();
        ChatTopic &chat = vault.model().chat();
        chat.aiChatInput = u"写到一半的话"_s;
        vault.model().shell().statusText = u"之前的状态"_s;
        // The answer is set up before the question, because askAIAboutNextStep() has asked and
        // acted on it by the time it returns: the checks below run without waiting.
        vault.prompt().answerAlert(answer);
        view->chapterInspector()->askAIAboutNextStep();
        QCOMPARE(vault.prompt().asked().size(), 1);
        QCOMPARE(chat.aiChatInput(), replaced ? u"《"_s + card.title + u"》下一步"_s : u"写到一半的话"_s);
        // Comparing the match with `replaced` covers both rows: "替换" demands the new status text
        // and "取消" demands its absence.
        QCOMPARE(vault.model().shell().statusText() == u"已把本章下一步问题放入 AI 输入框"_s, replaced);
    }

    // A failed open asks nothing: the composer and the scope stay as they were.
    void aFailedOpenLeavesTheComposerUntouched()
    {
        VaultFixture vault;
        ContainerChapterInspector inspector(vault.model());
        // The file is not written to the vault, so opening the chapter has nothing to load.
        ContainerCard card = looseCard(u"甲"_s, vault.path(u"01_正文卷/不存在.md"_s));
        inspector.setInspected(vault.root(), card, ChapterMemoryStatus{});
        ChatTopic &chat = vault.model().chat();
        chat.aiChatInput = u"写到一半的话"_s;
        // Deliberately not currentChapter, the scope a successful question sets; otherwise an
        // unwanted change of scope would go unnoticed.
        chat.aiChatScope = AIChatScope::currentSelection;
        inspector.askAIAboutNextStep();
        QCOMPARE(chat.aiChatInput(), u"写到一半的话"_s);
        QCOMPARE(chat.aiChatScope(), AIChatScope::currentSelection);
        QVERIFY(vault.model().shell().statusText() != u"已把本章下一步问题放入 AI 输入框"_s);
    }
};

// The .moc include that follows is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestContainerOutlineBoard)
#include "tst_container_outline_board.moc"
