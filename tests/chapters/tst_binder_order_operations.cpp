/*
 * Runs the chapters topic's three binder order operations, move, lock and calibrate, on temporary
 * vaults and checks what they leave behind. A test usually writes a small book, reads a volume's
 * board cards, hands them to an operation, then compares the stored order file, the status line,
 * the workspace revision and the refreshed boards. The order is read back from disk, while status
 * and cards come from the live topics, so the two sides are checked against one another. An
 * operation's status line has two stages: an interim text set at once, and a final text once the
 * compile preview has been rebuilt. Tests that need the final text, or that use the start forms
 * working off the main thread, must let the event loop run before they compare.
 */
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include "app/BackgroundWriter.h"
#include "app/Clock.h"
#include "app/JsonStore.h"
#include "app/ShellTopic.h"
#include "app/TaskStarter.h"
#include "app/VaultRelativePath.h"
#include "chapters/BinderOrder.h"
#include "chapters/BinderOrderRefresh.h"
#include "chapters/ChaptersTopic.h"
#include "manuscript/ManuscriptAssembly.h"
#include "manuscript/ManuscriptRecords.h"
#include "support/ScratchFileSystem.h"
#include "support/VaultFixture.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// A fixed local time for the clock override, so that the test using it does not depend on when it
// runs.
const QDateTime kMorning(QDate(2025, 3, 1), QTime(9, 42));

// Both %1 markers take the same zero-padded number: 3 gives 01_正文卷/第03章_篇03.md and 12 gives
// 02_第二卷/第12章_篇12.md. The padding keeps name order and number order the same for the twenty
// chapters, and expected paths in the tests are built here too, so a change of pattern moves both
// sides together.
QString chapterPath(int number)
{
    const QString volume = number <= 10 ? u"01_正文卷"_s : u"02_第二卷"_s;
    return volume + u"/第%1章_篇%1.md"_s.arg(number, 2, 10, QChar(u'0'));
}

// Two volumes of ten chapters: 1–10 and 11–20.
void writeBook(VaultFixture &vault)
{
    for (int n = 1; n <= 20; ++n)
        vault.writeText(chapterPath(n), u"# 第%1章\n正文%1。"_s.arg(n));
    // Refreshed once, after the last file is written, so the tree the topics work from holds the
    // whole book.
    vault.vault().refreshFileTree();
}

// Takes the volume's path relative to the vault. The call goes through the topic's container
// cache, so a test that wants a real scan has to clear that cache first.
QList<ContainerCard> volumeCards(VaultFixture &vault, const QString &volume)
{
    return vault.chapters().containerCards(vault.path(volume));
}

// Loads the store from the vault folder and not from the topic's state, so a change that was shown
// but not saved would be noticed. Callers that dereference the result without a check do so after
// an operation that must have written a store.
std::optional<BinderOrderStore> storedOrder(VaultFixture &vault)
{
    return loadBinderOrderStore(vault.root());
}

// Returns the paths in binder order. The entries are sorted in a copy first, so their sequence in
// the file does not matter; without a store the list is empty, which fails a comparison instead of
// crashing.
QStringList storedPaths(VaultFixture &vault)
{
    QStringList paths;
    if (const auto store = storedOrder(vault)) {
        QList<BinderOrderEntry> entries = store->entries;
        sortBinderOrderEntries(entries);
        for (const BinderOrderEntry &entry : entries)
            paths.append(entry.relativePath);
    }
    return paths;
}

// Turns chapter numbers into an expected order: {1, 3, 2} gives the paths of chapters 1, 3 and 2
// in that sequence.
QStringList bookOrder(std::initializer_list<int> numbers)
{
    QStringList paths;
    for (int n : numbers)
        paths.append(chapterPath(n));
    return paths;
}

QString status(VaultFixture &vault)
{
    return vault.model().shell().statusText();
}

// The raw bytes of the order file, for checking that a refused or failed operation left it alone.
// A missing file gives "(none)", so a file created by mistake, even an empty one, also shows up as
// a difference.
QByteArray orderBytes(VaultFixture &vault)
{
    const QString file = ProjectVaultPaths(vault.root()).binderOrderFile();
    return QFileInfo::exists(file) ? readTestFile(file) : QByteArray("(none)");
}

// 0 move chapter 2 up, 1 lock the second volume's order, 2 calibrate; on
// the main thread or in the board's form off it, finished either way.
void runOperation(VaultFixture &vault, int operation, bool offMain, const QList<ContainerCard> &cards)
{
    // The move takes the card at index 1 of the given board, so `cards` must be the first volume
    // as currently shown, with at least two cards. The lock reads the second volume's cards here
    // instead of using `cards`. The start forms return while the write is still running, so
    // callers wait on binderOrderWriteRunning() before they look at the result.
    ChaptersTopic &chapters = vault.chapters();
    const QString volume = vault.path(u"01_正文卷"_s);
    if (operation == 0 && offMain)
        chapters.startMoveChapterInBinderOrder(cards.at(1), volume, cards, false);
    else if (operation == 0)
        chapters.moveChapterInBinderOrder(cards.at(1), volume, cards, false);
    else if (operation == 1 && offMain)
        chapters.startLockBinderOrderToThreadboard(std::nullopt, volumeCards(vault, u"02_第二卷"_s));
    else if (operation == 1)
        chapters.lockBinderOrderToThreadboard(std::nullopt, volumeCards(vault, u"02_第二卷"_s));
    else if (offMain)
        chapters.startCalibrateBinderOrderByChapterNumber(std::nullopt, cards);
    else
        chapters.calibrateBinderOrderByChapterNumber(std::nullopt, cards);
}

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows that its
// namesake fetches. The class has no fields, and tests that need a vault build their own, so no
// test relies on another having run before it.
class TestBinderOrderOperations : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A move is made from one volume's board, but the stored order covers the whole book: the
    // other eighteen chapters, volume two included, must keep their places.
    void moveUpSwapsInTheWholeBook()
    {
        // Declared before the fixture and so destroyed after it, which keeps the time fixed for
        // the vault's whole life.
        Clock::Override clock(kMorning);
        VaultFixture vault;
        writeBook(vault);
        // An empty card list still calibrates the whole book. This write takes serial 1, which is
        // why the move below is expected to have serial 2.
        vault.chapters().calibrateBinderOrderByChapterNumber(std::nullopt, {});
        const int revision = vault.chapters().containerWorkspaceRevision();
        const QList<ContainerCard> cards = volumeCards(vault, u"01_正文卷"_s);

        // Index 1 is chapter 2. The last argument is the direction: false moves up, true moves
        // down.
        vault.chapters().moveChapterInBinderOrder(cards.at(1), vault.path(u"01_正文卷"_s), cards, false);

        QCOMPARE(storedPaths(vault), bookOrder({2, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}));
        // Copied into a local because the store that storedOrder() returns is a temporary.
        const BinderOrderOperation operation = *storedOrder(vault)->lastOperation;
        QCOMPARE(operation.serial, 2);
        // A swap with the neighbour changes two positions: chapter 2 goes from second to first and
        // chapter 1 from first to second.
        QCOMPARE(operation.changedPositionCount, 2);
        QCOMPARE(operation.movedRelativePath, chapterPath(2));
        QCOMPARE(operation.targetRelativePath, chapterPath(1));
        QCOMPARE(operation.direction, u"上移"_s);
        QCOMPARE(operation.kind, u"threadboard-reorder"_s);
        QCOMPARE(operation.summary, u"篇02 上移"_s);
        QCOMPARE(status(vault), u"Binder Order 已更新："_s + cards.at(1).title + u" 上移；正在刷新 Compile 顺序预览..."_s);
        // Boards, index and workspace follow the new order.
        QCOMPARE(vault.chapters().containerWorkspaceRevision(), revision + 1);
        QCOMPARE(vault.chapters().chapterIndex().at(0).relativePath, chapterPath(2));
        QCOMPARE(volumeCards(vault, u"01_正文卷"_s).at(0).relativePath, chapterPath(2));
        QCOMPARE(vault.chapters().chapterCards().at(0).relativePath, chapterPath(2));

        // Down again, from the refreshed board: the order by number is back.
        const QList<ContainerCard> moved = volumeCards(vault, u"01_正文卷"_s);
        // In the refreshed board index 0 is chapter 2. The older `cards` still has chapter 1
        // there, so reusing it would move the wrong chapter.
        vault.chapters().moveChapterInBinderOrder(moved.at(0), vault.path(u"01_正文卷"_s), moved, true);
        QCOMPARE(storedPaths(vault).mid(0, 3), bookOrder({1, 2, 3}));
        QCOMPARE(storedOrder(vault)->lastOperation->direction, u"下移"_s);
    }

    // The container is the folder the move claims to come from, while the chapter picks the card.
    // The two can disagree on purpose: chapter 2 is a movable card, yet with the vault root or a
    // settings folder as container the move must be refused.
    void refusedMoves_data()
    {
        QTest::addColumn<QString>("container");
        QTest::addColumn<int>("chapter"); // 0: a card without a number
        QTest::addColumn<bool>("down");
        QTest::addColumn<QString>("line");
        QTest::newRow("first of volume 2 up") << u"02_第二卷"_s << 11 << false << u"已经是当前容器第一章"_s;
        QTest::newRow("last of volume 1 down") << u"01_正文卷"_s << 10 << true << u"已经是当前容器最后一章"_s;
        QTest::newRow("vault root") << u""_s << 2 << false << u"只有正文容器支持 Binder Order 重排"_s;
        QTest::newRow("settings folder") << u"00_设定"_s << 2 << false << u"只有正文容器支持 Binder Order 重排"_s;
        QTest::newRow("unnumbered card") << u"01_正文卷"_s << 0 << false << u"当前章节不能写入 Binder Order"_s;
    }

    // A refused move may only change the status line. The order file must keep its exact bytes and
    // the workspace revision must not rise, since a rise would announce a change that did not
    // happen.
    void refusedMoves()
    {
        QFETCH(QString, container);
        QFETCH(int, chapter);
        QFETCH(bool, down);
        QFETCH(QString, line);
        VaultFixture vault;
        writeBook(vault);
        vault.writeText(u"00_设定/人物.md"_s, u"设定"_s);
        vault.vault().refreshFileTree();
        // Stores an order before the move is tried, so the byte comparison works on real content
        // and not just on a missing file.
        vault.chapters().lockBinderOrderToThreadboard(std::nullopt, {});
        const QByteArray before = orderBytes(vault);
        const int revision = vault.chapters().containerWorkspaceRevision();
        const QString volume = chapter > 10 ? u"02_第二卷"_s : u"01_正文卷"_s;
        const QList<ContainerCard> cards = volumeCards(vault, volume);
        // Both volumes hold ten chapters, so the index is the number less one, modulo ten: chapter
        // 11 gives 0, the first card of volume two, and chapter 10 gives 9, the last of volume
        // one.
        ContainerCard card = chapter == 0 ? cards.at(0) : cards.at((chapter - 1) % 10);
        // The unnumbered card starts as a copy of a real one, then loses its number and gets an id
        // and path that match no card on the board.
        if (chapter == 0) {
            card.chapterNumber.reset();
            card.id = u"x"_s;
            card.relativePath = u"01_正文卷/说明.md"_s;
        }

        // An empty container name stands for the vault root itself.
        vault.chapters().moveChapterInBinderOrder(card, container.isEmpty() ? vault.root() : vault.path(container),
                                                  cards, down);

        QCOMPARE(status(vault), line);
        QCOMPARE(orderBytes(vault), before);
        QCOMPARE(vault.chapters().containerWorkspaceRevision(), revision);
    }

    // A folder below a volume counts as a manuscript container too. No order is stored beforehand,
    // so this move also has to create one: the third card goes up one place and 1, 2, 3 becomes 1,
    // 3, 2.
    void subfolderOfARootQualifies()
    {
        VaultFixture vault;
        for (int n = 1; n <= 3; ++n)
            vault.writeText(u"01_正文卷/第一部/第%1章_篇%1.md"_s.arg(n), u"正文"_s);
        vault.vault().refreshFileTree();
        const QString folder = vault.path(u"01_正文卷/第一部"_s);
        const QList<ContainerCard> cards = vault.chapters().containerCards(folder);
        QCOMPARE(cards.size(), 3);
        vault.chapters().moveChapterInBinderOrder(cards.at(2), folder, cards, false);
        QVERIFY2(status(vault).startsWith(u"Binder Order 已更新："_s), qPrintable(status(vault)));
        QCOMPARE(storedPaths(vault), (QStringList{u"01_正文卷/第一部/第1章_篇1.md"_s, u"01_正文卷/第一部/第3章_篇3.md"_s,
                                                  u"01_正文卷/第一部/第2章_篇2.md"_s}));
    }

    // Asking for the full card list with cold caches reads both volumes. Their cards must reach
    // the chapter projection together, because a merge per volume would also mean a save per
    // volume.
    void fullListMergesBoardCardsOnce()
    {
        VaultFixture vault;
        writeBook(vault);
        ChaptersTopic &chapters = vault.chapters();
        // The card facts the tree refresh asked for are in before counting.
        QTRY_VERIFY(chapters.chapterCardFactsTask.isFinished());
        // Delivers what the finished task still has queued, so that its change signals are not
        // counted as merges below.
        QCoreApplication::processEvents();
        int merges = 0;
        // A change of chapterCardsStatus is taken as the sign of one merge.
        connect(&chapters, &Topic::changed, this, [&](const PublishedBase *property) {
            if (property == &chapters.chapterCardsStatus)
                ++merges;
        });
        // Without this the list could be answered from cards already held, and there would be
        // nothing to merge.
        chapters.containerCardsCache.clear();

        QCOMPARE(chapters.binderOrderCardList({}).size(), 20);

        // Both volumes' fresh cards go into one merge and one save.
        QTRY_COMPARE(merges, 1);
        // The wait above ends as soon as the count reaches 1. Waiting for the pending flag to
        // clear and draining the events once more gives a second merge the chance to appear before
        // the count is checked again.
        QTRY_VERIFY(!chapters.pendingThreadboardMerge);
        QCoreApplication::processEvents();
        QCOMPARE(merges, 1);
        QCOMPARE(chapters.chapterCards().size(), 20);
    }

    // changedPaths names the cards that differ from those before the change, a new path included;
    // gonePaths names those that must no longer appear. Chapter 5 is moved as well in the first
    // three rows but is not listed, because its place in the order is not part of what makes two
    // cards differ.
    void keptBoardCardsMatchAFreshScan_data()
    {
        QTest::addColumn<int>("change"); // 0 edit, 1 rename, 2 delete, 3 order written without a refresh
        QTest::addColumn<QStringList>("changedPaths");
        QTest::addColumn<QStringList>("gonePaths");
        QTest::newRow("one chapter edited") << 0 << QStringList{chapterPath(3)} << QStringList();
        QTest::newRow("chapter renamed") << 1 << QStringList{u"01_正文卷/第03章_新名.md"_s}
                                         << QStringList{chapterPath(3)};
        QTest::newRow("chapter deleted") << 2 << QStringList() << QStringList{chapterPath(3)};
        QTest::newRow("order written elsewhere") << 3 << QStringList() << QStringList();
    }

    // The boards keep their cards across an operation's refresh; what they
    // show after the next operation is what a scan from empty caches shows.
    void keptBoardCardsMatchAFreshScan()
    {
        QFETCH(int, change);
        QFETCH(QStringList, changedPaths);
        QFETCH(QStringList, gonePaths);
        VaultFixture vault;
        writeBook(vault);
        ChaptersTopic &chapters = vault.chapters();
        const QString volume = vault.path(u"01_正文卷"_s);
        // Puts a stored order in place first, so the file changes below happen to a book that
        // already has one.
        chapters.calibrateBinderOrderByChapterNumber(std::nullopt, {});
        const QList<ContainerCard> before = chapters.containerCards(volume);
        QCOMPARE(before.size(), 10);

        if (change == 0) {
            vault.writeText(chapterPath(3), u"# 第3章\n改过的正文，长了一些。"_s);
        } else if (change == 1) {
            QVERIFY(QFile::rename(vault.path(chapterPath(3)), vault.path(u"01_正文卷/第03章_新名.md"_s)));
        } else if (change == 2) {
            QVERIFY(QFile::remove(vault.path(chapterPath(3))));
        } else {
            QList<ContainerCard> reversed = before;
            std::reverse(reversed.begin(), reversed.end());
            // Writes the reversed order directly, without the refresh that an operation would run
            // after it. Only the file tree refresh below gives the boards a chance to notice.
            QVERIFY(chapters.writeBinderOrder(reversed, u"t"_s, true, u"t"_s, u"t"_s, std::nullopt, std::nullopt,
                                              QString()));
        }
        vault.vault().refreshFileTree();

        QList<ContainerCard> after = chapters.containerCards(volume);
        if (change != 3) {
            // Chapter 5 up: the second operation, from the board as it is now.
            const qsizetype five = std::find_if(after.begin(), after.end(), [](const ContainerCard &card) {
                                       return card.relativePath == chapterPath(5);
                                   }) - after.begin();
            chapters.moveChapterInBinderOrder(after.at(five), volume, after, false);
            QVERIFY2(status(vault).startsWith(u"Binder Order 已更新："_s), qPrintable(status(vault)));
            after = chapters.containerCards(volume);
        }

        // Both caches have to go: with the text cache kept, the rescan could still build its cards
        // from old text and agree with a stale board.
        chapters.containerCardsCache.clear();
        chapters.containerTextCache.clear();
        const QList<ContainerCard> fresh = chapters.containerCards(volume);
        QCOMPARE(after, fresh);

        QHash<QString, ContainerCard> old;
        for (const ContainerCard &card : before)
            old.insert(card.relativePath, card);
        QStringList changed;
        // Compares by path, not by position. A path that was not there before looks up a default
        // card, so the renamed chapter counts as changed.
        for (const ContainerCard &card : after) {
            QVERIFY2(!gonePaths.contains(card.relativePath), qPrintable(card.relativePath));
            if (old.value(card.relativePath) != card)
                changed.append(card.relativePath);
        }
        QCOMPARE(changed, changedPaths);
        QCOMPARE(after.size(), change == 2 ? 9 : 10);
        // The reversed volume runs from 10 down to 1, so chapter 10 must lead the board.
        if (change == 3)
            QCOMPARE(after.first().relativePath, chapterPath(10));
    }

    // Two files in volume one carry number 5, making 21 files, but the lock stores 20 entries: one
    // place per chapter. Which of the two files is kept is left open here; only the count of paths
    // with that number is checked.
    void lockKeepsOnePlacePerChapter()
    {
        VaultFixture vault;
        writeBook(vault);
        vault.writeText(u"01_正文卷/第05章_重复.md"_s, u"另一稿"_s);
        vault.vault().refreshFileTree();
        const QList<ContainerCard> cards = volumeCards(vault, u"01_正文卷"_s);

        // Only volume one's cards are passed, yet the stored order has to include volume two as
        // well. Passing a container also selects it, which is checked below.
        vault.chapters().lockBinderOrderToThreadboard(vault.path(u"01_正文卷"_s), cards);

        const QStringList paths = storedPaths(vault);
        QCOMPARE(paths.size(), 20);
        const qsizetype fives = std::count_if(paths.begin(), paths.end(),
                                              [](const QString &path) { return path.contains(u"第05章"_s); });
        QCOMPARE(fives, 1);
        QCOMPARE(status(vault), u"Binder Order 已按当前 Threadboard 顺序锁定 20 章；正在刷新 Compile 顺序预览..."_s);
        QCOMPARE(vault.chapters().selectedContainerURL(), vault.path(u"01_正文卷"_s));
        QCOMPARE(storedOrder(vault)->lastOperation->summary, u"按 Threadboard / Outliner 锁定 20 章"_s);
    }

    // The names have no zero padding, so sorting them as text would put 第10章 before 第2章. Both
    // volumes have a chapter 1, so the number alone cannot decide either: the volume comes first,
    // then the number, giving 1, 2, 10 and then volume two's 1. The same number in different
    // volumes keeps two separate places.
    void calibrationOrdersByVolumeThenNumber()
    {
        VaultFixture vault;
        vault.writeText(u"01_正文卷/第10章_十.md"_s, u"正文"_s);
        vault.writeText(u"01_正文卷/第2章_二.md"_s, u"正文"_s);
        vault.writeText(u"01_正文卷/第1章_一.md"_s, u"正文"_s);
        vault.writeText(u"02_第二卷/第1章_续.md"_s, u"正文"_s);
        vault.vault().refreshFileTree();
        // A manual order running against the numbers first.
        QList<ContainerCard> reversed = volumeCards(vault, u"02_第二卷"_s) + volumeCards(vault, u"01_正文卷"_s);
        std::reverse(reversed.begin(), reversed.end());
        QVERIFY(vault.chapters().writeBinderOrder(reversed, u"t"_s, false, u"t"_s, u"t"_s, std::nullopt, std::nullopt,
                                                  QString()));

        vault.chapters().calibrateBinderOrderByChapterNumber(std::nullopt, {});

        QCOMPARE(storedPaths(vault), (QStringList{u"01_正文卷/第1章_一.md"_s, u"01_正文卷/第2章_二.md"_s,
                                                  u"01_正文卷/第10章_十.md"_s, u"02_第二卷/第1章_续.md"_s}));
        QCOMPARE(status(vault), u"Binder Order 已按章号校准 4 章；正在刷新 Compile 顺序预览..."_s);
        QCOMPARE(storedOrder(vault)->lastOperation->kind, u"threadboard-chapter-number-order"_s);
    }

    // Two operations in two forms make four rows. The form's text is appended to the row name, for
    // example "lock" and "lock, off the main thread".
    void noNumberedChapters_data()
    {
        QTest::addColumn<bool>("calibrate");
        QTest::addColumn<bool>("offMain"); // the board's form: the order is made on the pool
        QTest::addColumn<QString>("line");
        for (const bool offMain : {false, true}) {
            const char *form = offMain ? ", off the main thread" : "";
            QTest::addRow("lock%s", form) << false << offMain << u"没有可写入 Binder Order 的章节"_s;
            QTest::addRow("calibrate%s", form) << true << offMain << u"没有可按章号校准的章节"_s;
        }
    }

    // The vault's one manuscript file has no chapter number, so there is nothing to order. The
    // operation must say so, create no order file and leave the revision as it was, on either
    // thread.
    void noNumberedChapters()
    {
        QFETCH(bool, calibrate);
        QFETCH(bool, offMain);
        QFETCH(QString, line);
        VaultFixture vault;
        vault.writeText(u"01_正文卷/序言.md"_s, u"正文"_s);
        vault.vault().refreshFileTree();
        const QList<ContainerCard> cards = volumeCards(vault, u"01_正文卷"_s);
        const int revision = vault.chapters().containerWorkspaceRevision();
        if (calibrate && offMain)
            vault.chapters().startCalibrateBinderOrderByChapterNumber(std::nullopt, cards);
        else if (calibrate)
            vault.chapters().calibrateBinderOrderByChapterNumber(std::nullopt, cards);
        else if (offMain)
            vault.chapters().startLockBinderOrderToThreadboard(std::nullopt, cards);
        else
            vault.chapters().lockBinderOrderToThreadboard(std::nullopt, cards);
        // Passes at once for the main thread forms; the start forms need the event loop to finish.
        QTRY_VERIFY(!vault.chapters().binderOrderWriteRunning());
        QCOMPARE(status(vault), line);
        QCOMPARE(orderBytes(vault), QByteArray("(none)"));
        QCOMPARE(vault.chapters().containerWorkspaceRevision(), revision);
    }

    // The first two cases block just the backup folder while the order file beside it stays
    // writable. Its unchanged bytes then show that a failed backup stops the whole change. The
    // third case makes the entire .norvelle folder read-only.
    void failedWrites_data()
    {
        QTest::addColumn<QString>("mount"); // the folder made read-only
        QTest::addColumn<int>("operation"); // 0 move, 1 lock, 2 calibrate
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("offMain"); // the board's form, written on the pool
        for (const bool offMain : {false, true}) {
            const char *form = offMain ? ", off the main thread" : "";
            QTest::addRow("backups, move%s", form)
                << u".norvelle/binder_order_backups"_s << 0 << u"Binder Order 更新失败："_s << offMain;
            QTest::addRow("backups, lock%s", form)
                << u".norvelle/binder_order_backups"_s << 1 << u"Binder Order 校准失败："_s << offMain;
            QTest::addRow(".norvelle, calibrate%s", form)
                << u".norvelle"_s << 2 << u"按章号校准 Binder Order 失败："_s << offMain;
        }
    }

    // After a failed write the file, the chapter index, the chapter cards and the revision must
    // all be as before, with the failure named in the status line.
    void failedWrites()
    {
        QFETCH(QString, mount);
        QFETCH(int, operation);
        QFETCH(QString, line);
        QFETCH(bool, offMain);
        VaultFixture vault;
        writeBook(vault);
        // Mounted before the first order is written, so that what this write puts in the folder
        // lands on the scratch file system and can still be read once it becomes read-only.
        ScratchFileSystem scratch(4 * 1024 * 1024, vault.path(mount));
        if (!scratch.isMounted())
            QSKIP("needs the right to mount a scratch file system");
        // An order against the numbers, so that every operation changes the file.
        QList<ContainerCard> cards = volumeCards(vault, u"01_正文卷"_s);
        std::reverse(cards.begin(), cards.end());
        QVERIFY(vault.chapters().writeBinderOrder(cards, u"t"_s, false, u"t"_s, u"t"_s, std::nullopt, std::nullopt,
                                                  QString()));
        vault.chapters().refreshAfterBinderOrderChange(std::nullopt);
        cards = volumeCards(vault, u"01_正文卷"_s);
        // Both volumes' board cards read and their hand-off to the projection
        // merged, as a board open before the change would have them.
        (void)volumeCards(vault, u"02_第二卷"_s);
        // The background work the refresh started (card facts, collections) finished.
        for (int turn = 0; turn < 3; ++turn) {
            QCoreApplication::processEvents();
            QVERIFY(waitForPoolTasks(10000));
            BackgroundWriter::flushAll();
        }
        QVERIFY(scratch.remountReadOnly());
        // Recorded after the remount and after the background work has settled, so a later
        // difference can only come from the operation itself.
        const QByteArray before = orderBytes(vault);
        const QList<ChapterIndexEntry> index = vault.chapters().chapterIndex();
        const QList<ChapterCardRecord> chapterCards = vault.chapters().chapterCards();
        const int revision = vault.chapters().containerWorkspaceRevision();

        // Cleared so that a line left by the setup cannot satisfy the check below.
        vault.model().shell().statusText = QString();
        runOperation(vault, operation, offMain, cards);

        // The line must go on after the colon, where the reason stands. Its wording depends on the
        // system, so only its presence is checked.
        QTRY_VERIFY2(status(vault).startsWith(line) && status(vault).size() > line.size(), qPrintable(status(vault)));
        QVERIFY(!vault.chapters().binderOrderWriteRunning());
        QCOMPARE(orderBytes(vault), before);
        QCOMPARE(vault.chapters().chapterIndex(), index);
        QCOMPARE(vault.chapters().chapterCards(), chapterCards);
        QCOMPARE(vault.chapters().containerWorkspaceRevision(), revision);
    }

    void offMainThreadChangesWriteWhatTheMainThreadWrites_data()
    {
        QTest::addColumn<int>("operation");
        QTest::newRow("move") << 0;
        QTest::newRow("lock") << 1;
        QTest::newRow("calibrate") << 2;
    }

    // Runs the same operation twice on identical fresh vaults, once per form, and compares the
    // stored orders and the status lines. In both arrays index 0 is the main thread's result and
    // index 1 the other, with the bool used as the index.
    void offMainThreadChangesWriteWhatTheMainThreadWrites()
    {
        QFETCH(int, operation);
        QStringList paths[2];
        QString lines[2];
        for (const bool offMain : {false, true}) {
            VaultFixture vault;
            writeBook(vault);
            QList<ContainerCard> cards = volumeCards(vault, u"01_正文卷"_s);
            std::reverse(cards.begin(), cards.end());
            // Starts from an order that runs against the numbers, so that the calibration has
            // something to change too.
            QVERIFY(vault.chapters().writeBinderOrder(cards, u"t"_s, false, u"t"_s, u"t"_s, std::nullopt, std::nullopt,
                                                      QString()));
            vault.chapters().refreshAfterBinderOrderChange(std::nullopt);
            cards = volumeCards(vault, u"01_正文卷"_s);
            const int revision = vault.chapters().containerWorkspaceRevision();
            vault.model().shell().statusText = QString();
            runOperation(vault, operation, offMain, cards);
            // Checked before the event loop runs: the start form must report itself as running on
            // return, while the direct form must already be done.
            QCOMPARE(vault.chapters().binderOrderWriteRunning(), offMain);
            QTRY_VERIFY(!vault.chapters().binderOrderWriteRunning());
            QTRY_VERIFY(status(vault).startsWith(u"Binder Order 已"_s));
            QCOMPARE(vault.chapters().containerWorkspaceRevision(), revision + 1);
            QCOMPARE(volumeCards(vault, u"01_正文卷"_s).at(0).relativePath,
                     vault.chapters().chapterIndex().at(0).relativePath);
            paths[offMain] = storedPaths(vault);
            // Only the part before the first ； is kept. What follows switches from the interim
            // text to the preview's result at a moment that differs between runs.
            lines[offMain] = status(vault).section(u'；', 0, 0);
        }
        QCOMPARE(paths[1], paths[0]);
        QCOMPARE(lines[1], lines[0]);
    }

    // A damaged order file must not block the operation. The lock goes through, the unreadable
    // original is kept under another name, and the status line tells the user that name.
    void damagedOrderIsNamedInTheLine()
    {
        VaultFixture vault;
        writeBook(vault);
        // A lone brace is invalid JSON, so loading the order fails.
        writeTestFile(ProjectVaultPaths(vault.root()).binderOrderFile(), "{");
        vault.chapters().lockBinderOrderToThreadboard(std::nullopt, {});
        QVERIFY2(status(vault).contains(u"已保留无法读取的原文件：binder_order.json.unreadable-"_s),
                 qPrintable(status(vault)));
        // Nothing could be read from the damaged file, so counting starts afresh and the lock is
        // operation 1.
        QCOMPARE(storedOrder(vault)->operationSerial, 1);
    }

    // A message of nothing but whitespace counts as blank: the status line stays untouched, but
    // the refresh still runs and raises the revision by one.
    void blankMessageRefreshesWithoutALine()
    {
        VaultFixture vault;
        writeBook(vault);
        vault.model().shell().statusText = u"原状态"_s;
        const int revision = vault.chapters().containerWorkspaceRevision();
        (void)volumeCards(vault, u"01_正文卷"_s);
        // Makes sure there are cached cards for the refresh to keep; otherwise the comparison
        // below would prove nothing.
        QVERIFY(!vault.chapters().containerCardsCache.isEmpty());
        vault.chapters().refreshAfterBinderOrderChange(u" \n "_s);
        QCOMPARE(status(vault), u"原状态"_s);
        QCOMPARE(vault.chapters().containerWorkspaceRevision(), revision + 1);
        // The kept board cards are those of a scan from empty caches.
        const QList<ContainerCard> kept = volumeCards(vault, u"01_正文卷"_s);
        vault.chapters().containerCardsCache.clear();
        QCOMPARE(volumeCards(vault, u"01_正文卷"_s), kept);
        // A blank message never gets a final line either.
        vault.chapters().binderOrderPreviewCompletion(QString(), standardizedPath(vault.root()))(
            ManuscriptBuildPreview(), std::nullopt);
        // The callback is called by hand with an empty preview, as though a build had ended. Its
        // line arrives through the event loop, hence the wait.
        vault.chapters().binderOrderPreviewCompletion(u"标记"_s, standardizedPath(vault.root()))(
            ManuscriptBuildPreview(), std::nullopt);
        QTRY_VERIFY(status(vault).startsWith(u"标记；"_s));
    }

    // The rows fix which case wins. A failed manifest write is reported even when a chapter is
    // missing as well. Missing or stale entries ask for calibration and list all four counts. A
    // numeric mismatch alone does not: it means a manual order that is otherwise in step. Without
    // an active binder order the line says that the order is derived from volume and chapter.
    void finalLine_data()
    {
        QTest::addColumn<bool>("active");
        QTest::addColumn<QList<qint64>>("counts"); // missing, stale, duplicate, numeric mismatch
        QTest::addColumn<bool>("manifestFailed");
        QTest::addColumn<QString>("line");
        QTest::newRow("manifest write failed")
            << true << QList<qint64>{1, 0, 0, 0} << true << u"M；Compile 预览已刷新，但 manifest 写入失败：磁盘已满"_s;
        QTest::newRow("missing one")
            << true << QList<qint64>{1, 0, 0, 0} << false
            << u"M；Compile 预览已刷新，但 Binder / Compile 仍需校准：缺纳入 1、陈旧 0、重复 0、章号错位 0"_s;
        QTest::newRow("stale and mismatch")
            << true << QList<qint64>{0, 2, 0, 3} << false
            << u"M；Compile 预览已刷新，但 Binder / Compile 仍需校准：缺纳入 0、陈旧 2、重复 0、章号错位 3"_s;
        QTest::newRow("mismatch alone")
            << true << QList<qint64>{0, 0, 0, 3} << false
            << u"M；Compile 预览已同步：进书 20 项，手动 Binder 顺序与章号不同但 Threadboard / Binder / Compile 同源"_s;
        QTest::newRow("in step")
            << true << QList<qint64>{0, 0, 0, 0} << false
            << u"M；Compile 预览已同步：进书 20 项，Threadboard / Binder / Compile 使用同一 Binder Order"_s;
        QTest::newRow("no binder order")
            << false << QList<qint64>{0, 0, 0, 0} << false << u"M；Compile 预览已刷新：进书 20 项，当前仍按卷/章推导顺序"_s;
    }

    // Needs no vault: the message is worked out from the preview and the optional error alone, so
    // both are filled in by hand.
    void finalLine()
    {
        QFETCH(bool, active);
        QFETCH(QList<qint64>, counts);
        QFETCH(bool, manifestFailed);
        QFETCH(QString, line);
        ManuscriptBuildPreview preview;
        preview.includedCount = 20;
        ManuscriptCompileProvenance &provenance = preview.assemblyManifest.compileProvenance;
        provenance.binderOrderActive = active;
        provenance.binderOrderMissingIncludedCount = counts.at(0);
        provenance.binderOrderStaleEntryCount = counts.at(1);
        provenance.binderOrderDuplicateEntryCount = counts.at(2);
        provenance.binderOrderNumericMismatchCount = counts.at(3);
        const std::optional<AppError> error =
            manifestFailed ? std::optional(AppError::make(AppError::Code::DiskFull, u"磁盘已满"_s)) : std::nullopt;
        QCOMPARE(compilePreviewSyncMessage(u"M"_s, preview, error), line);
    }

    // The tail is what follows the operation's own text once the preview is in. For the blocked
    // manifest it stops at the colon, as the reason after it varies.
    void finalLineFromTheRefreshedPreview_data()
    {
        QTest::addColumn<bool>("move");
        QTest::addColumn<bool>("manifestBlocked"); // a folder where the manifest file goes
        QTest::addColumn<QString>("tail");
        QTest::newRow("calibrated") << false << false
                                    << u"；Compile 预览已同步：进书 20 项，Threadboard / Binder / Compile 使用同一 Binder Order"_s;
        QTest::newRow("moved against the numbers")
            << true << false
            << u"；Compile 预览已同步：进书 20 项，手动 Binder 顺序与章号不同但 Threadboard / Binder / Compile 同源"_s;
        QTest::newRow("manifest write failed") << false << true << u"；Compile 预览已刷新，但 manifest 写入失败："_s;
    }

    // Follows the status line through both stages with a preview built from the real book, where
    // finalLine() uses made-up counts.
    void finalLineFromTheRefreshedPreview()
    {
        QFETCH(bool, move);
        QFETCH(bool, manifestBlocked);
        QFETCH(QString, tail);
        VaultFixture vault;
        writeBook(vault);
        // A folder at the manifest's own path makes writing that file fail, while the order file
        // and the preview are unaffected.
        if (manifestBlocked)
            QVERIFY(QDir().mkpath(ProjectVaultPaths(vault.root()).manuscriptAssemblyFile()));
        vault.chapters().calibrateBinderOrderByChapterNumber(std::nullopt, {});
        QString first = u"Binder Order 已按章号校准 20 章"_s;
        if (move) {
            // Waits until the calibration's final line is in. Were it still on its way, it could
            // replace the line of the move that follows.
            QTRY_VERIFY(!status(vault).endsWith(u"正在刷新 Compile 顺序预览..."_s));
            const QList<ContainerCard> cards = volumeCards(vault, u"01_正文卷"_s);
            vault.chapters().moveChapterInBinderOrder(cards.at(1), vault.path(u"01_正文卷"_s), cards, false);
            first = u"Binder Order 已更新："_s + cards.at(1).title + u" 上移"_s;
        }
        // Checked before the event loop is waited on again, while the interim text is still
        // showing.
        QCOMPARE(status(vault), first + u"；正在刷新 Compile 顺序预览..."_s);

        const QString line = first + tail;
        QTRY_VERIFY2(status(vault).startsWith(line), qPrintable(status(vault)));
        if (manifestBlocked)
            QVERIFY(status(vault).size() > line.size());
        else
            QCOMPARE(status(vault), line);
    }

    // A preview can finish after the user has opened another vault. Its callback remembers the
    // root it was made for, and its line must not appear over the new vault's status.
    void vaultSwitchDropsTheOldFinalLine()
    {
        VaultFixture vault;
        const QString oldRoot = standardizedPath(vault.root());
        // Created while the old vault is still open, but called only after the root has changed.
        auto oldLine = vault.chapters().binderOrderPreviewCompletion(u"旧书"_s, oldRoot);
        QTemporaryDir other;
        vault.vault().projectRoot = other.path();
        vault.model().shell().statusText = u"新书已打开"_s;

        oldLine(ManuscriptBuildPreview(), std::nullopt);
        // Tasks run in order: once the new vault's line is set, the old one had its turn.
        vault.chapters().binderOrderPreviewCompletion(u"新书"_s, standardizedPath(other.path()))(
            ManuscriptBuildPreview(), std::nullopt);
        QTRY_VERIFY(status(vault).startsWith(u"新书；"_s));
        QVERIFY(!status(vault).contains(u"旧书"_s));
    }

    // The manuscript has to follow the stored order, not just the boards. Chapter 3 moves up one
    // place, so the preview must begin 1, 3, 2, 4.
    void compilePreviewFollowsAMove()
    {
        VaultFixture vault;
        writeBook(vault);
        vault.chapters().calibrateBinderOrderByChapterNumber(std::nullopt, {});
        const QList<ContainerCard> cards = volumeCards(vault, u"01_正文卷"_s);

        vault.chapters().moveChapterInBinderOrder(cards.at(2), vault.path(u"01_正文卷"_s), cards, false);

        // Built directly from the vault root, without the topic or its cards, so the new sequence
        // can only come from what the move saved.
        const ManuscriptBuildPreview preview =
            ProjectIntelligenceService::buildManuscriptPreview(vault.root(), ManuscriptBuildOptions(), {});
        QStringList included;
        for (const ManuscriptBuildPreviewItem &item : preview.items) {
            if (item.included)
                included.append(item.relativePath);
        }
        QCOMPARE(included.mid(0, 4), bookOrder({1, 3, 2, 4}));
        QVERIFY(preview.assemblyManifest.compileProvenance.binderOrderActive);
        // The order differs from the numbers but nothing is missing or stale, so the line must be
        // the one for a manual order that is in step.
        const QString line = compilePreviewSyncMessage(u"M"_s, preview, std::nullopt);
        QVERIFY2(line.endsWith(u"同源"_s), qPrintable(line));
    }
};

// No widgets or windows are used, so a core application is enough. Its event loop is still needed
// for the queued status lines and the results of pool tasks.
QTEST_GUILESS_MAIN(TestBinderOrderOperations)
#include "tst_binder_order_operations.moc"
