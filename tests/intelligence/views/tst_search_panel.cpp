/*
 * Drives the search panel through its widgets and compares what it shows with the search
 * properties of IntelligenceTopic. Most tests use Panel, a vault with one chapter and a bare
 * SearchPanel on its model; the last two open a MainWindow, because they need the real column
 * widths, the sidebar rail and keyboard focus. Hits are usually set straight on the topic, while a
 * few tests run a real background search. Rows may come in a later event loop turn, so tests wait
 * for them before they read or click.
 */
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "app/ShellTopic.h"
#include "editor/EditorTopic.h"
#include "intelligence/IntelligenceTopic.h"
#include "intelligence/views/SearchPanel.h"
#include "research/ResearchTopic.h"
#include "storygraph/StorygraphTopic.h"
#include "support/JobLatch.h"
#include "support/VaultFixture.h"
#include "ui/DesignComponents.h"
#include "ui/LabelFitTestSupport.h"
#include "ui/MainWindow.h"
#include "ui/shell/ContentView.h"
#include "ui/sidebar/ProjectPanel.h"
#include "ui/sidebar/SidebarPanelSwitch.h"
#include "ui/sidebar/SidebarView.h"
#include "vault/VaultTopic.h"
#include "vault/views/FileTreeSidebar.h"

using namespace Qt::StringLiterals;

// The enum is a column of test data in memoryHitsShowChineseKinds, and QTest stores such values
// through the meta type system.
Q_DECLARE_METATYPE(ProjectContextSearchSource)

namespace {

// Made-up hits numbered from 1, so row n holds chapter n + 1. Panel writes only chapter 1 to its
// vault, which makes the second hit one whose file is missing.
QList<ProjectContextSearchResult> hits(int count)
{
    QList<ProjectContextSearchResult> list;
    for (int i = 1; i <= count; ++i) {
        ProjectContextSearchResult hit;
        hit.source = ProjectContextSearchSource::file;
        hit.sourceID = u"01_正文卷/第%1章.md"_s.arg(i);
        hit.title = u"第%1章"_s.arg(i);
        hit.subtitle = u"01_正文卷 · 很长很长的副标题，会在中间被省略掉的那一种，再长一些"_s;
        // Carries markup on purpose, and is repeated to be longer than a row can show.
        hit.snippet = u"<b>林舟</b>在雨夜出城。"_s.repeated(8);
        list.append(hit);
    }
    return list;
}

// The heights a widget is given, in order.
class HeightLog final : public QObject
{
public:
    // Only watches the widget and doesn't own it. Resizes from before this point are not in the
    // log, so create it before the change under test.
    explicit HeightLog(QWidget *widget) { widget->installEventFilter(this); }
    QList<int> heights;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Resize)
            heights.append(static_cast<QResizeEvent *>(event)->size().height());
        // Never swallows the event: the widget still gets its resize.
        return false;
    }
};

// A bare panel on a vault of its own. The vault is declared first because the panel is built on
// its model; members go in reverse order, so the panel is destroyed before the model.
struct Panel {
    VaultFixture vault;
    SearchPanel panel{vault.model()};
    Panel()
    {
        vault.writeText(u"01_正文卷/第1章.md"_s, u"# 第1章\n林舟在雨夜出城。"_s);
        panel.resize(300, 900);
        panel.show();
    }
    IntelligenceTopic &intelligence() { return vault.model().intelligence(); }
    // Typed key by key (QTest::keyClicks takes Latin-1 only).
    void type(const QString &text)
    {
        for (const QChar ch : text) {
            // QLineEdit inserts the event's text, so the key code doesn't matter. sendEvent
            // delivers at once, which lets the event live on the stack.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(panel.queryField(), &press);
        }
    }
    // Publishes `list` and waits for its rows (their texts may be drawn ahead first).
    [[nodiscard]] bool showHits(const QList<ProjectContextSearchResult> &list)
    {
        intelligence().projectSearchResults = list;
        // The model holds at most kRowLimit rows: 30 hits are waited for as 12 rows, 5 hits as 5.
        const int rows = int(std::min<qsizetype>(list.size(), SearchResultsModel::kRowLimit));
        return QTest::qWaitFor([&] {
            // The row count alone could already be met by the previous hits, so the first result
            // is compared as well. An empty list stops at rows == 0, before anything reads a first
            // element.
            return panel.resultsModel()->rowCount() == rows && (rows == 0 || panel.resultsModel()->result(0) == list.at(0));
        });
    }
    void clickRow(int row, bool onMenu = false)
    {
        SearchResultsView *list = panel.resultsView();
        const QRect rect = list->visualRect(panel.resultsModel()->index(row));
        // The menu symbol's place is asked from the delegate, which keeps this click in step with
        // how the row is drawn.
        const QPoint at = onMenu ? SearchResultDelegate::menuRect(rect).center() : rect.center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    }
};

} // namespace

// The sidebar's search panel: only Return and "检索" search, the clear
// button resets the three search properties, at most 12 rows, a click opens
// a hit and its menu adds it to the research library.
class TestSearchPanel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void typingEditsTheQueryOnly()
    {
        Panel p;
        p.intelligence().projectSearchStatus = u"上一次的结果"_s;
        p.type(u"林舟"_s);
        QCOMPARE(p.intelligence().projectSearchQuery(), u"林舟"_s);
        QCOMPARE(p.intelligence().projectSearchStatus(), u"上一次的结果"_s);
        // Still zero: typing has started no search, not even one whose result is yet to come.
        QCOMPARE(p.intelligence().projectContextSearchGeneration, 0);
    }

    void returnAndTheButtonSearch_data()
    {
        QTest::addColumn<bool>("useReturn");
        QTest::newRow("Return") << true;
        QTest::newRow("检索") << false;
    }
    void returnAndTheButtonSearch()
    {
        QFETCH(bool, useReturn);
        Panel p;
        p.type(u"林舟"_s);
        if (useReturn)
            QTest::keyClick(p.panel.queryField(), Qt::Key_Return);
        else
            p.panel.searchButton()->click();
        // Read without an event loop turn in between, while the result can't have been delivered
        // yet.
        QCOMPARE(p.panel.statusLabel()->text(), u"正在后台检索“林舟”..."_s);
        QVERIFY(!p.panel.indexBuildingNote()->isHidden());
        // The status text after the search marks its end; the checks below rely on it having been
        // set.
        QTRY_VERIFY(p.panel.statusLabel()->text().startsWith(u"找到 "_s));
        QVERIFY(p.panel.indexBuildingNote()->isHidden());
        QVERIFY(p.panel.resultsModel()->rowCount() > 0);
        QVERIFY(p.panel.emptyNote()->isHidden());
    }

    void aBlankQueryKeepsTheSpacesInTheField()
    {
        Panel p;
        // Gives the blank search some results to drop.
        p.intelligence().projectSearchResults = hits(3);
        p.type(u"   "_s);
        p.panel.searchButton()->click();
        QCOMPARE(p.panel.statusLabel()->text(), u"请输入检索词"_s);
        QCOMPARE(p.panel.resultsModel()->rowCount(), 0);
        QCOMPARE(p.panel.queryField()->text(), u"   "_s);
        QVERIFY(!p.panel.emptyNote()->isHidden());
    }

    void clearingWhileASearchRunsLeavesItCleared()
    {
        Panel p;
        JobLatch latch;
        // Holds the search job at the gate, so that clearing is sure to happen while it runs.
        p.intelligence().backgroundJobGate = latch.gate();
        p.type(u"林舟"_s);
        QTest::keyClick(p.panel.queryField(), Qt::Key_Return);
        QTRY_COMPARE(latch.entered(), 1);
        p.panel.clearButton()->click();
        QCOMPARE(p.panel.queryField()->text(), QString());
        QCOMPARE(p.panel.statusLabel()->text(), u"未检索"_s);
        latch.release();
        // Wait until the released job is done. Checked any earlier, the panel would look cleared
        // simply because the late result had not arrived.
        QTRY_VERIFY(!p.intelligence().isBuildingProjectSearchIndex());
        QCOMPARE(p.panel.statusLabel()->text(), u"未检索"_s);
        QCOMPARE(p.panel.resultsModel()->rowCount(), 0);
        QCOMPARE(p.panel.clearButton()->toolTip(), u"清空搜索"_s);
    }

    void atMostTwelveRowsReused()
    {
        Panel p;
        // 30 hits are offered; row 11 is the twelfth and last, hence chapter 12 below.
        QVERIFY(p.showHits(hits(30)));
        QCOMPARE(p.panel.resultsModel()->index(11).data().toString(), u"第12章"_s);
        // Texts are shown as they are, never as markup.
        QCOMPARE(p.panel.resultsModel()->index(0).data(SearchResultsModel::SnippetRole).toString().left(9),
                 u"<b>林舟</b>"_s);
        QSignalSpy reset(p.panel.resultsModel(), &QAbstractItemModel::modelReset);
        QSignalSpy removed(p.panel.resultsModel(), &QAbstractItemModel::rowsRemoved);
        QVERIFY(p.showHits(hits(5)));
        QCOMPARE(reset.count(), 0);
        // Going from 12 rows to 5 takes rows 5 to 11 away in one removal. The first five stay in
        // place, which a model reset would not allow.
        QCOMPARE(removed.count(), 1);
        // The list is as tall as its rows and has to shrink with them.
        QCOMPARE(p.panel.resultsView()->height(), p.panel.resultsView()->sizeHint().height());
    }

    // Only the start of a long snippet is laid out; the lines are those of the whole snippet.
    void aLongSnippetShowsTheLinesOfTheWhole_data()
    {
        QTest::addColumn<QString>("snippet");
        QTest::newRow("全角") << u"林舟在雨夜出城，城门在身后合上。"_s.repeated(20);
        QTest::newRow("latin words") << u"The gate closed behind him in the rain. "_s.repeated(20);
        QTest::newRow("narrow letters") << u"il.,;:|!ij "_s.repeated(60);
        QTest::newRow("mixed") << u"第12章 Chapter 12：林舟（Lin Zhou）在2026年出城。"_s.repeated(12);
        // Runs of spaces, line breaks and a tab, where whitespace handling could move a line's
        // end.
        QTest::newRow("spaces and breaks") << u"城门   开了\n\n\t他回头  "_s.repeated(30);
        // Each of these characters takes two QChars, so a start cut off by count could end in the
        // middle of one.
        QTest::newRow("surrogate pairs") << u"𠀀𠀁𠀂😀"_s.repeated(60);
        QTest::newRow("joined letters") << u"سلام عليكم يا صديقي "_s.repeated(30);
        // A letter and the mark after it form one visible character; a cut between them would
        // change the last glyph.
        QTest::newRow("combining marks") << u"e\u0301a\u0308o\u0302 "_s.repeated(60);
        // Offers no place to break between words, so lines must break inside the word.
        QTest::newRow("one long word") << u"x"_s.repeated(600);
        QTest::newRow("short") << u"林舟出城。"_s;
    }

    void aLongSnippetShowsTheLinesOfTheWhole()
    {
        QFETCH(QString, snippet);
        QFont font = QApplication::font();
        for (const qreal points : {8.0, 10.0, 14.0}) {
            font.setPointSizeF(points);
            // 31 widths, from 30 to exactly 420 in steps of 13, for each of the three font sizes.
            // Where a line breaks depends on the width, so a shortcut that is right at one width
            // can be wrong at the next.
            for (int width = 30; width <= 420; width += 13) {
                const QStringList lines = SearchResultDelegate::snippetLines(snippet, font, width);
                // Without this, two empty lists would count as equal.
                QVERIFY(!lines.isEmpty());
                QCOMPARE(lines, SearchResultDelegate::wholeSnippetLines(snippet, font, width));
            }
        }
    }

    // A list never shown yet takes the width of the note it replaces, so its
    // rows come laid out at the height they keep once the panel is laid out.
    void theFirstRowsComeAtTheHeightTheyKeep()
    {
        Panel p;
        SearchResultsView *list = p.panel.resultsView();
        // The precondition of this test: the list has not been given a size yet.
        QVERIFY(!list->testAttribute(Qt::WA_Resized));
        // Installed before the hits are set, so that the very first height is logged too.
        HeightLog log(list);
        QVERIFY(p.showHits(hits(3)));
        // Runs the pending layout pass now; a height it corrects would then be in the log.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCOMPARE(list->viewport()->width(), p.panel.emptyNote()->width());
        QVERIFY(!log.heights.isEmpty());
        // As a set, equal heights fall together. One element equal to the present height means the
        // list never had another one, even for a moment.
        QCOMPARE(QSet<int>(log.heights.cbegin(), log.heights.cend()), QSet<int>{list->height()});
    }

    // Rows of glyphs never drawn come once their texts were drawn ahead, in
    // later turns; a newer set of hits replaces one still being drawn, whose
    // rows never show.
    void aNewerSetReplacesOneStillBeingDrawn()
    {
        Panel p;
        // Rows of 200 characters each, none used twice. Row r starts at 0x5000 + first + 200 * r,
        // so 12 rows from 0 use offsets 0 to 2399 and 12 rows from 2400 use 2400 to 4799. The two
        // sets share no glyph in this range, and drawing the older one does not prepare the newer.
        const auto unseen = [](int first, int count) {
            QList<ProjectContextSearchResult> list = hits(count);
            for (int row = 0; row < count; ++row) {
                QString text;
                for (int n = 0; n < 200; ++n)
                    text.append(QChar(0x5000 + first + row * 200 + n));
                list[row].title = QString::number(first) + u'·' + text.left(20);
                list[row].snippet = text;
            }
            return list;
        };
        const QList<ProjectContextSearchResult> older = unseen(0, 12);
        const QList<ProjectContextSearchResult> newer = unseen(2400, 12);
        QStringList firstTitles;
        // Connected before any hits are set. It notes the top title at each insertion, so older
        // rows would leave a trace even if they were replaced right after.
        connect(p.panel.resultsModel(), &QAbstractItemModel::rowsInserted, this,
                [&] { firstTitles.append(p.panel.resultsModel()->result(0).title); });
        p.intelligence().projectSearchResults = older;
        // The texts are drawn ahead in later turns and none has passed, so the second assignment
        // below meets the first set while it is still pending.
        QCOMPARE(p.panel.resultsModel()->rowCount(), 0);
        p.intelligence().projectSearchResults = newer;
        QVERIFY(p.showHits(newer));
        // Exactly one insertion, and it was the newer set's.
        QCOMPARE(firstTitles, QStringList{newer.at(0).title});
        QCOMPARE(p.panel.resultsModel()->result(11).title, newer.at(11).title);
    }

    // A row's picture, hovered or not.
    static QImage rowImage(Panel &p, const QString &snippet, bool hovered = false)
    {
        QList<ProjectContextSearchResult> one = hits(1);
        one[0].snippet = snippet;
        // No rows means a null image. The tests below first require two images to differ, so a
        // pair of null images fails there.
        if (!p.showHits(one))
            return QImage();
        QListView *list = p.panel.resultsView();
        const QModelIndex row = p.panel.resultsModel()->index(0);
        QStyleOptionViewItem option;
        // Takes font, palette and state from the viewport, as a view would for its own rows.
        option.initFrom(list->viewport());
        // The hover state is set by hand, so no real pointer has to be over the list.
        if (hovered)
            option.state |= QStyle::State_MouseOver;
        // The row starts at the origin at the size the delegate asks for, so the image below holds
        // just this row.
        option.rect = QRect(QPoint(0, 0), list->itemDelegate()->sizeHint(option, row));
        QImage image(option.rect.size(), QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined pixels; left unfilled, any the delegate doesn't paint could
        // differ between two equal rows.
        image.fill(Qt::white);
        QPainter painter(&image);
        list->itemDelegate()->paint(&painter, option, row);
        return image;
    }

    // A row draws its texts as they are: markup is shown, not applied.
    void aRowDrawsMarkupAsText()
    {
        Panel p;
        // Applied as markup, the empty bold element would leave nothing visible, just like the
        // single space.
        QCOMPARE_NE(rowImage(p, u"<b></b>"_s), rowImage(p, u" "_s));
    }

    // The card under the pointer is darker; each state keeps its own card.
    void aHoveredRowKeepsItsOwnCard()
    {
        Panel p;
        const QImage plain = rowImage(p, u"林舟出城。"_s);
        const QImage hovered = rowImage(p, u"林舟出城。"_s, true);
        QCOMPARE_NE(plain, hovered);
        // Drawn again once both states have been painted: a card kept from the hovered row must
        // not come back for the plain one, nor the other way round.
        QCOMPARE(rowImage(p, u"林舟出城。"_s), plain);
        QCOMPARE(rowImage(p, u"林舟出城。"_s, true), hovered);
    }

    // A memory hit's machine words read in Chinese; other hits and the writer's words stay as they are.
    void memoryHitsShowChineseKinds_data()
    {
        QTest::addColumn<ProjectContextSearchSource>("source");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QString>("shown");
        using S = ProjectContextSearchSource;
        QTest::newRow("a finalized chapter's episode")
            << S::memory << u"Episode · chapter_finalized · 第3章《雨夜》"_s << u"事件记忆 · 章节定稿 · 第3章《雨夜》"_s;
        // Whole parts between the dots are translated. The part character_state:林舟 is not one of
        // the known words and stays.
        QTest::newRow("an engram's update") << S::memory << u"Engram · UPDATE · character_state:林舟 · 证据 a"_s
                                            << u"长期记忆 · 更新 · character_state:林舟 · 证据 a"_s;
        // Episode is only the beginning of this part, so it is left alone.
        QTest::newRow("a word inside a part stays") << S::memory << u"Episode draft · 第1章"_s
                                                    << u"Episode draft · 第1章"_s;
        // The same word as in a memory hit, but the source is a file, where it may be the writer's
        // own.
        QTest::newRow("a file hit") << S::file << u"Episode · 01_正文卷"_s << u"Episode · 01_正文卷"_s;
    }
    void memoryHitsShowChineseKinds()
    {
        QFETCH(ProjectContextSearchSource, source);
        QFETCH(QString, subtitle);
        QFETCH(QString, shown);
        Panel p;
        QList<ProjectContextSearchResult> list = hits(1);
        list[0].source = source;
        list[0].subtitle = subtitle;
        QVERIFY(p.showHits(list));
        const QModelIndex row = p.panel.resultsModel()->index(0);
        QCOMPARE(row.data(SearchResultsModel::SubtitleRole).toString(), shown);
        QCOMPARE(row.data(Qt::ToolTipRole).toString(), shown);
    }

    void aClickOpensTheHit()
    {
        Panel p;
        QVERIFY(p.showHits(hits(2)));
        // The click position is computed from this rectangle, so the list must have laid out its
        // rows first.
        QTRY_VERIFY(p.panel.resultsView()->visualRect(p.panel.resultsModel()->index(0)).isValid());
        p.clickRow(0);
        QCOMPARE(p.vault.vault().vaultRelativePath(p.vault.editor().selectedURL()), u"01_正文卷/第1章.md"_s);
        QCOMPARE(p.vault.model().shell().statusText(), u"已打开检索结果"_s);
        p.clickRow(1);
        // Chapter 2 is not in the vault. The failure is reported on the search status line and not
        // on the shell's.
        QCOMPARE(p.intelligence().projectSearchStatus(), u"文件不存在：01_正文卷/第2章.md"_s);
    }

    void theMenuOpensAndAdds()
    {
        Panel p;
        QVERIFY(p.showHits(hits(1)));
        QMenu menu;
        const QList<QAction *> actions = p.panel.contextActions(p.panel.resultsModel()->index(0), &menu);
        QCOMPARE(actions.size(), 2);
        QCOMPARE(actions.at(0)->text(), u"打开"_s);
        QCOMPARE(actions.at(1)->text(), u"加入资料库"_s);
        actions.at(1)->trigger();
        // The name shown is the chapter's first line as written, with its heading mark, and not
        // the hit's title.
        QCOMPARE(p.intelligence().projectSearchStatus(), u"已加入资料库：# 第1章"_s);
        QCOMPARE(p.vault.model().research().researchLibrary().items.size(), 1);
        actions.at(0)->trigger();
        QCOMPARE(p.vault.model().shell().statusText(), u"已打开检索结果"_s);

        // The row's menu symbol shows the same menu instead of opening the hit.
        p.vault.model().shell().statusText = u"标记"_s;
        // Set up before the click, because the menu has to be inspected and closed while it is
        // open.
        QTimer::singleShot(0, [] {
            if (auto *shown = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
                QCOMPARE(shown->actions().size(), 2);
                shown->close();
            }
        });
        p.clickRow(0, true);
        QCOMPARE(p.vault.model().shell().statusText(), u"标记"_s);
    }

    // At the default window, with both side columns: a status line longer
    // than two lines shows two whole lines, the second shortened, and keeps
    // them when results come; no text of the panel is cut.
    void theStatusLineKeepsItsLinesBesideTheResults()
    {
        VaultFixture vault;
        vault.model().shell().shouldShowBetaOnboarding = false;
        MainWindow window(vault.model());
        window.resize(1440, 860);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        SidebarView *sidebar = window.contentView()->sidebar();
        QTest::mouseClick(sidebar->findChild<QAbstractButton *>(u"rail.search"_s), Qt::LeftButton);
        auto *panel = qobject_cast<SearchPanel *>(sidebar->currentPanel());
        QVERIFY(panel && panel->isVisible());
        IntelligenceTopic &intelligence = vault.model().intelligence();
        intelligence.projectSearchStatus =
            u"找到 12 条上下文 · 记忆召回 3 条 · 语义召回 4 条 · 本地 RAG 重排；资料库、设定库与正文的结果都在下面汇总"_s;
        const QList<ProjectContextSearchResult> list = hits(12);
        intelligence.projectSearchResults = list;
        QTRY_COMPARE(panel->resultsModel()->rowCount(), 12);
        // Layout settles over several turns, so this retries; on failure the message lists the
        // labels that are cut.
        QTRY_VERIFY2(clippedLabels(*panel).isEmpty(), qPrintable(clippedLabels(*panel).join(u"\n"_s)));
        // The cast gives access to shownLines, the text as really laid out, where text() would
        // give the whole status.
        auto *status = qobject_cast<TwoLineLabel *>(panel->statusLabel());
        QVERIFY(status);
        QCOMPARE(status->shownLines().size(), 2);
        QVERIFY(status->shownLines().last().endsWith(u"…"_s));
        // The label has the full height its width calls for, so the twelve rows have not squeezed
        // it.
        QCOMPARE(status->height(), status->heightForWidth(status->width()));
    }

    void theSwitchShowsTheSearchAndFocusesTheField()
    {
        VaultFixture vault;
        vault.model().shell().shouldShowBetaOnboarding = false;
        MainWindow window(vault.model());
        window.show();
        // Waits for an active window and not merely an exposed one, since a widget has keyboard
        // focus only in the active window.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        SidebarView *sidebar = window.contentView()->sidebar();
        auto *searchButton = sidebar->findChild<QAbstractButton *>(u"rail.search"_s);
        auto *projectButton = sidebar->findChild<QAbstractButton *>(u"rail.project"_s);
        QVERIFY(searchButton && projectButton);
        QCOMPARE(searchButton->toolTip(), u"搜索"_s);
        QCOMPARE(searchButton->text(), u"搜索"_s);
        // Leaves the editor first, so that the check for editor mode below shows the search button
        // switching back.
        vault.model().storygraph().openStorygraphWorkspace();
        searchButton->click();
        QCOMPARE(sidebar->selectedRailItem(), SidebarView::RailItem::search);
        QCOMPARE(vault.model().shell().statusText(), u"已打开搜索"_s);
        QCOMPARE(vault.model().shell().primaryWorkspaceMode(), PrimaryWorkspaceMode::editor);
        QCOMPARE(sidebar->panelHeader()->subtitle(), u"全文、设定、资料的统一检索"_s);
        // A guarded pointer, because leaving the search may delete the panel; the check after the
        // project click accepts a deleted panel as well as a hidden one.
        QPointer<SearchPanel> panel = qobject_cast<SearchPanel *>(sidebar->currentPanel());
        QVERIFY(panel && panel->isVisible());
        QTRY_VERIFY(panel->queryField()->hasFocus());
        projectButton->click();
        QCOMPARE(vault.model().shell().statusText(), u"已打开项目"_s);
        QVERIFY(!panel || !panel->isVisible());
        QVERIFY(qobject_cast<ProjectPanel *>(sidebar->currentPanel()));
        QVERIFY(sidebar->currentPanel()->isVisible());
        // Chosen again: focus again.
        searchButton->click();
        // Fetched again, since the panel from before may be gone.
        panel = qobject_cast<SearchPanel *>(sidebar->currentPanel());
        QVERIFY(panel);
        QTRY_VERIFY(panel->queryField()->hasFocus());
        // A click on the item already chosen keeps the same panel and puts the focus into its
        // field once more.
        searchButton->click();
        QCOMPARE(sidebar->currentPanel(), panel.data());
        QTRY_VERIFY(panel->queryField()->hasFocus());
    }
};

QTEST_MAIN(TestSearchPanel)
#include "tst_search_panel.moc"
