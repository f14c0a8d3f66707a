/*
 * Checks how the scrivenings board shows a volume's chapters as one column of sections that are
 * built lazily and read their text on the thread pool. Tests write chapter files with matching
 * cards, show a board and follow a section from summary through loading line to text, with a latch
 * holding a read where the middle state has to be seen. The cache is observed through the key
 * stored for a card id, compared with the key computed from the card's current version. The last
 * test reaches the board through the workspace's mode picker instead of building it directly.
 */
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include "app/TaskStarter.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "support/AppDataHome.h"
#include "support/JobLatch.h"
#include "support/PoolThreads.h"
#include "support/VaultFixture.h"
#include "ui/LazySectionColumn.h"
#include "ui/threadboard/ContainerScriveningsBoard.h"
#include "ui/threadboard/ContainerWorkspaceViews.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

const QString kVolume = u"01_正文卷"_s;

// A chapter file of `text` in the volume and its card.
ContainerCard writtenChapter(VaultFixture &vault, int number, const QString &text, qint64 words = -1)
{
    const QString relative = kVolume + u"/第"_s + QString::number(number) + u"章.md"_s;
    vault.writeText(relative, text);
    ContainerCard card;
    card.id = relative;
    card.title = u"第"_s + QString::number(number) + u"章"_s;
    card.summary = u"第"_s + QString::number(number) + u"章的摘要"_s;
    card.relativePath = relative;
    card.primaryURL = standardizedPath(vault.path(relative));
    // A negative `words` takes the text's length in code units, so "旧的正文。" counts 5. Passing a
    // number separates the count on the card from the file, which lets a three-character chapter
    // claim 2,101 words.
    card.wordCount = words >= 0 ? words : text.size();
    // Fixed, so that two cards for the same chapter get the same cache key until a test changes
    // the time on purpose.
    card.updatedAt = u"2026-12-01 10:00"_s;
    card.chapterNumber = number;
    return card;
}

// Reports what the section displays at this moment, without waiting. The full-text view is looked
// for first, as it exists only while the chapter is expanded. A section not built yet gives "<not
// built>", which cannot be mistaken for chapter text in a polled comparison.
QString shownText(ContainerScriveningsBoard &board, int index)
{
    QWidget *section = board.sectionWidget(index);
    if (!section)
        return u"<not built>"_s;
    if (auto *full = section->findChild<QPlainTextEdit *>(u"scrivenings.fullText"_s))
        return full->toPlainText();
    auto *preview = section->findChild<QLabel *>(u"scrivenings.preview"_s);
    return preview ? preview->text() : QString();
}

// Null means either that the section is not built or that it has no button, so a test for a
// missing button has to check the section first.
QPushButton *toggleOf(ContainerScriveningsBoard &board, int index)
{
    QWidget *section = board.sectionWidget(index);
    return section ? section->findChild<QPushButton *>(u"scrivenings.toggle"_s) : nullptr;
}

// A board as the workspace shows it.
struct ShownBoard {
    ContainerScriveningsBoard board;
    ShownBoard(VaultFixture &vault, QList<ContainerCard> cards, std::function<void(const QString &)> gate = {})
        : board(vault.model(), standardizedPath(vault.path(kVolume)), {})
    {
        // The board starts without cards, and the gate goes in before they do, so the first read
        // already passes through it. With show() last, the sections meet their final size.
        board.setLoadGate(std::move(gate));
        board.setCards(std::move(cards));
        board.resize(900, 700);
        board.show();
    }
};

} // namespace

class TestContainerScriveningsBoard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test function and each data row, so no application data
    // carries over from one to the next.
    void init() { QVERIFY(useFreshApplicationFolder(m_data)); }

    void noCardsShowTheEmptyStateAlone()
    {
        VaultFixture vault;
        ShownBoard shown(vault, {});
        QVERIFY(shown.board.emptyState()->isVisible());
        QVERIFY(!shown.board.column()->isVisible());
        QCOMPARE(shown.board.column()->count(), 0);
    }

    // The expand button from more than half the preview limit on.
    void theExpandButton_data()
    {
        QTest::addColumn<qint64>("words");
        QTest::addColumn<bool>("button");
        // Half of the 4,200 limit is 2,100, which is still without a button; the next word brings
        // it.
        QTest::newRow("2,100 words") << qint64(2100) << false;
        QTest::newRow("2,101 words") << qint64(2101) << true;
    }
    void theExpandButton()
    {
        QFETCH(qint64, words);
        QFETCH(bool, button);
        VaultFixture vault;
        // The file holds three characters in both rows, so the button can depend only on the word
        // count of the card, not on the length of the text read.
        ShownBoard shown(vault, {writtenChapter(vault, 1, u"正文。"_s, words)});
        QVERIFY(shown.board.sectionWidget(0));
        QCOMPARE(toggleOf(shown.board, 0) != nullptr, button);
        if (button)
            QCOMPARE(toggleOf(shown.board, 0)->text(), u"展开全文"_s);
    }

    // A preview is cut after 4,200 characters (grapheme clusters), trimmed, with the notice.
    void thePreviewCut_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("cut");
        // This text has 4,200 characters but 4,201 code units, because the first character takes
        // two. A limit counted in code units would cut it, and the row would fail.
        QTest::newRow("4,200") << 4200 << false;
        QTest::newRow("4,201") << 4201 << true;
    }
    void thePreviewCut()
    {
        QFETCH(int, length);
        QFETCH(bool, cut);
        VaultFixture vault;
        // A cluster of two code points first (e + combining acute); in the
        // longer text the 4,200th character is a space, trimmed at the cut.
        QString text = u"e\u0301"_s;
        // Index 4199 is the 4,200th character, since the combined e is index 0. It becomes a space
        // only in the longer text; in the other it is the last character and trimming would hide
        // it.
        for (int i = 1; i < length; ++i)
            text += i == 4199 && length > 4200 ? u' ' : QChar(u'字');
        ShownBoard shown(vault, {writtenChapter(vault, 1, text, length)});
        const QString key = ContainerScriveningsBoard::textCacheKey(shown.board.cards()[0]);
        // Once the cache holds the key of the current version, the read has ended and the preview
        // no longer shows the loading line.
        QTRY_COMPARE(shown.board.cachedKey(shown.board.cards()[0].id), key);
        // 4,200 characters are 4,201 code units here; the last of them is the space.
        const QString expected =
            cut ? text.left(4200) + u"\n\n……（已截断预览，点击“展开全文”加载本章完整文本）"_s : text;
        QCOMPARE(shown.board.previewText(shown.board.cards()[0]), expected);
        QCOMPARE(shownText(shown.board, 0), expected);
    }

    // summary → the loading line → the text, the read held on the pool.
    void aSectionLoadsItsText()
    {
        VaultFixture vault;
        const ContainerCard card = writtenChapter(vault, 1, u"  第一章的正文。\n"_s);
        JobLatch latch;
        // Built by hand with its card but not shown, so the state before any read can be checked.
        // The gate must be in place before show(), which is what starts the read.
        ContainerScriveningsBoard board(vault.model(), standardizedPath(vault.path(kVolume)), {card});
        board.setLoadGate([gate = latch.gate()](const QString &) { gate(); });
        QCOMPARE(board.previewText(card), u"第1章的摘要"_s); // nothing shown, nothing read
        QCOMPARE(board.loadsStarted(), 0);
        board.resize(900, 700);
        board.show();
        QTRY_COMPARE(latch.entered(), 1);
        QCOMPARE(shownText(board, 0), u"正在载入本章预览…"_s);
        latch.release();
        // The leading spaces and the line break of the file are gone: the preview is trimmed even
        // when nothing is cut.
        QTRY_COMPARE(shownText(board, 0), u"第一章的正文。"_s);
        QVERIFY(!board.isLoading(ContainerScriveningsBoard::textCacheKey(card)));
        QCOMPARE(board.loadsStarted(), 1);
    }

    // An empty body shows the summary, also once read.
    void anEmptyBodyShowsTheSummary()
    {
        VaultFixture vault;
        ContainerCard card = writtenChapter(vault, 1, u" \n"_s);
        ShownBoard shown(vault, {card});
        // The summary is also what stands there before a read, so the test waits for the cache
        // entry; only then does it prove that the blank text was read and passed over.
        QTRY_COMPARE(shown.board.cachedKey(card.id), ContainerScriveningsBoard::textCacheKey(card));
        QCOMPARE(shownText(shown.board, 0), u"第1章的摘要"_s);
    }

    // A section scrolled away before its read ends caches nothing and reads again when it returns.
    void aSectionScrolledAwayLoadsAgain()
    {
        VaultFixture vault;
        QList<ContainerCard> cards;
        for (int i = 1; i <= 60; ++i)
            cards.append(writtenChapter(vault, i, QString(1500, u'文'), 1500));
        // The held read blocks one pool thread for most of the test; the second lets the other
        // chapters' reads go on. The object has to live until the test ends.
        const PoolThreads threads(taskThreadPool(), 2);
        JobLatch latch(1);
        // Only the first chapter's read is held.
        ShownBoard shown(vault, cards, [gate = latch.gate(), first = cards[0].id](const QString &id) {
            if (id == first)
                gate();
        });
        ContainerScriveningsBoard &board = shown.board;
        QTRY_COMPARE(latch.entered(), 1);
        const QString key = ContainerScriveningsBoard::textCacheKey(cards[0]);
        QVERIFY(board.isLoading(key));
        board.column()->scrollToSection(59);
        QTRY_VERIFY(!board.sectionWidget(0));
        // The key stops counting as loading as soon as the section is gone, although its job is
        // still blocked. This is what allows a new read when the section returns.
        QVERIFY(!board.isLoading(key));
        latch.release();
        // The held read ends and is handed back (or dropped) on the main thread.
        QVERIFY(waitForPoolTasks(10000));
        // Results are handed over on the main thread, so pending events are run before the cache
        // is checked; otherwise an empty cache might only mean that the result had not arrived.
        QCoreApplication::processEvents();
        QCOMPARE(board.cachedKey(cards[0].id), QString());
        // Counted after the held read was discarded, so a higher number later can come only from
        // reads started by scrolling back.
        const int started = board.loadsStarted();
        board.column()->scrollToSection(0);
        QTRY_COMPARE(board.cachedKey(cards[0].id), key);
        QVERIFY(board.loadsStarted() > started);
        QCOMPARE(shownText(board, 0), QString(1500, u'文'));
    }

    // An edit elsewhere gives the card a new updatedAt: the summary, the
    // loading line, the new text; the card keeps one entry, of the new version.
    void anEditReplacesTheCachedVersion()
    {
        VaultFixture vault;
        ContainerCard card = writtenChapter(vault, 1, u"旧的正文。"_s);
        ShownBoard shown(vault, {card});
        ContainerScriveningsBoard &board = shown.board;
        QTRY_COMPARE(shownText(board, 0), u"旧的正文。"_s);
        const QString oldKey = board.cachedKey(card.id);
        vault.writeText(card.relativePath, u"新的正文。"_s);
        // The time is part of the card's version: with it changed, textCacheKey() gives another
        // key and the old entry no longer fits.
        card.updatedAt = u"2026-12-01 11:00"_s;
        JobLatch held;
        // The new gate must be set before setCards(), which starts the read; set later, the read
        // could end before the loading line is seen.
        board.setLoadGate([gate = held.gate()](const QString &) { gate(); });
        board.setCards({card});
        QTRY_COMPARE(held.entered(), 1);
        // The old text is not kept on screen while the new version loads, although it had been
        // cached.
        QCOMPARE(shownText(board, 0), u"正在载入本章预览…"_s);
        QCOMPARE(board.previewText(card), u"正在载入本章预览…"_s);
        held.release();
        QTRY_COMPARE(shownText(board, 0), u"新的正文。"_s);
        QCOMPARE(board.cachedKey(card.id), ContainerScriveningsBoard::textCacheKey(card));
        QVERIFY(board.cachedKey(card.id) != oldKey);
    }

    // Expanding and collapsing a chapter whose text is cached reads nothing;
    // the expanded text is whole, in a read-only view.
    void expandingACachedTextReadsNothing()
    {
        VaultFixture vault;
        // 5,000 characters exceed the 4,200 limit, so the preview is cut, and the count on the
        // card exceeds 2,100, so the button is there.
        const QString text = QString(5000, u'长');
        ContainerCard card = writtenChapter(vault, 1, text);
        ShownBoard shown(vault, {card});
        ContainerScriveningsBoard &board = shown.board;
        QTRY_COMPARE(board.cachedKey(card.id), ContainerScriveningsBoard::textCacheKey(card));
        QVERIFY(shownText(board, 0).endsWith(u"……（已截断预览，点击“展开全文”加载本章完整文本）"_s));
        const int loads = board.loadsStarted();
        toggleOf(board, 0)->click();
        // The section widget is fetched afresh at each attempt, because the toggle may rebuild it
        // and a pointer taken before the click could dangle.
        QTRY_VERIFY(board.sectionWidget(0) && board.sectionWidget(0)->findChild<QPlainTextEdit *>());
        auto *full = board.sectionWidget(0)->findChild<QPlainTextEdit *>();
        QVERIFY(full->isReadOnly());
        QCOMPARE(full->toPlainText(), text);
        QCOMPARE(toggleOf(board, 0)->text(), u"收起本章"_s);
        toggleOf(board, 0)->click();
        QTRY_VERIFY(board.sectionWidget(0) && !board.sectionWidget(0)->findChild<QPlainTextEdit *>());
        QCOMPARE(toggleOf(board, 0)->text(), u"展开全文"_s);
        // The same count after opening and closing shows that the cache holds the whole text and
        // the preview is cut from it when shown.
        QCOMPARE(board.loadsStarted(), loads);
    }

    // The title opens the chapter with the container to return to; a card
    // without a primary file ignores the click.
    void theTitleOpensTheChapter()
    {
        VaultFixture vault;
        vault.vault().loadProjectMetadata();
        ContainerCard card = writtenChapter(vault, 1, u"正文。"_s);
        ContainerCard loose = writtenChapter(vault, 2, u"第二章。"_s);
        // The file exists on disk; only the card's path is cleared, so the card alone decides
        // whether a click opens something.
        loose.primaryURL.clear();
        ShownBoard shown(vault, {card, loose});
        auto *title = shown.board.sectionWidget(0)->findChild<QPushButton *>(u"scrivenings.title"_s);
        QTest::mouseClick(title, Qt::LeftButton);
        QCOMPARE(vault.editor().selectedURL(), card.primaryURL);
        QCOMPARE(vault.chapters().editorReturnContainerURL(), standardizedPath(vault.path(kVolume)));
        shown.board.sectionWidget(1)->findChild<QPushButton *>(u"scrivenings.title"_s)->click();
        // Still the first chapter: the ignored click neither opens another file nor clears the
        // selection.
        QCOMPARE(vault.editor().selectedURL(), card.primaryURL);
    }

    // "连读" in the workspace's mode picker shows the board of the folder's
    // chapters, narrowed by the chapter filter without a reload.
    void theWorkspacePicksTheBoard()
    {
        VaultFixture vault;
        vault.vault().loadProjectMetadata();
        vault.writeText(kVolume + u"/第1章.md"_s, u"第一章的正文。"_s);
        vault.writeText(kVolume + u"/第1章_细纲.md"_s, u"摘要：第一章的细纲。"_s);
        vault.writeText(kVolume + u"/第2章.md"_s, u"第二章的正文。"_s);
        vault.vault().refreshFileTree();
        ContainerWorkspaceView workspace(vault.model(), vault.path(kVolume));
        workspace.resize(1100, 800);
        workspace.show();
        QTRY_VERIFY(!workspace.isLoadingCards() && workspace.cardLoadsStarted() > 0 && waitForPoolTasks(0));
        // Three files make two cards, because the outline belongs to chapter 1.
        QCOMPARE(workspace.allCards().size(), 2);
        workspace.modeButton(ContainerWorkspaceMode::scrivenings)->click();
        // The cast gives null if the picker chose another kind of board, and the check after it
        // stops the test before the pointer is used.
        auto *board = qobject_cast<ContainerScriveningsBoard *>(workspace.currentBoard());
        QVERIFY(board);
        QVERIFY(board->isVisible());
        QCOMPARE(board->accessibleName(), u"Threadboard 连读预览"_s);
        QVERIFY(board->findChild<QWidget *>(u"threadboard.scriveningsBoard.marker"_s));
        QCOMPARE(board->containerURL(), standardizedPath(vault.path(kVolume)));
        QCOMPARE(board->cards(), workspace.filteredCards());
        QTRY_COMPARE(shownText(*board, 1), u"第二章的正文。"_s);
        // A placeholder label may exist in the workspace as long as it is not visible.
        for (QLabel *label : workspace.findChildren<QLabel *>())
            QVERIFY2(!label->isVisible() || label->text() != u"尚未接入"_s, qPrintable(label->text()));

        const int loads = workspace.cardLoadsStarted();
        // Only chapter 2 lacks an outline, so the filter leaves one card of two. The load counter
        // must not move, as the filter works on the cards already loaded.
        vault.chapters().containerChapterFilter = ContainerChapterFilter::missingOutline;
        QTRY_COMPARE(board->cards().size(), 1);
        QCOMPARE(board->cards().first().title, workspace.filteredCards().first().title);
        QCOMPARE(workspace.cardLoadsStarted(), loads);
    }

private:
    // Owned by the test object and not by a single test, so the folder is still there while a
    // test's board and vault are being destroyed. QTemporaryDir removes it at the end.
    QTemporaryDir m_data;
};

QTEST_MAIN(TestContainerScriveningsBoard)
#include "tst_container_scrivenings_board.moc"
