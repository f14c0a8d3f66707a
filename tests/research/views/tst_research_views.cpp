/*
 * Exercises the research side panel, its painted rows, its boundary strip and its row menu through
 * real widgets on a throwaway vault. A test fills a library, builds the panel on the vault's
 * model, then acts through clicks, keys, menu actions or direct model writes, and compares the
 * panel with the model and at times with the index file on disk. The panel is built after the
 * library is filled, so later changes test its updates and not its first fill. Rows are painted by
 * a delegate, so clicks go to the list's viewport and row texts are read from a row widget.
 */
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include "ai/runs/AIRunsTopic.h"
#include "app/Clock.h"
#include "app/ShellTopic.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "editor/views/ElidedLabel.h"
#include "research/ResearchEvidenceTrace.h"
#include "research/ResearchTopic.h"
#include "research/views/ResearchBoundaryStrip.h"
#include "research/views/ResearchMiniPanel.h"
#include "research/views/ResearchRow.h"
#include "research/views/ResearchWorkbenchListPane.h"
#include "support/ScriptedHttpServer.h"
#include "support/ScriptedUserPrompt.h"
#include "support/TestApp.h"
#include "support/VaultFixture.h"
#include "ui/DesignComponents.h"
#include "ui/shell/RightPanelView.h"
#include "vault/ProjectVaultPaths.h"

using namespace Qt::StringLiterals;

// Lets a card travel inside a QVariant, which is how the test tables hold their columns, both
// alone and in a QList.
Q_DECLARE_METATYPE(ResearchItem)

namespace {

// The path says chapter 12, and so does the heading written into it; the book checks that the
// model reads 12 from them.
const QString kChapter = u"01_正文卷/第12章_雨夜.md"_s;

// Builds a card whose title follows from its id, so L1 is titled 资料L1. No status is set, so the
// card keeps the default one, which a row shows as 待整理.
ResearchItem card(const QString &id, const QString &updatedAt, bool linked)
{
    ResearchItem item;
    item.id = id;
    item.title = u"资料"_s + id;
    item.updatedAt = updatedAt;
    // Both dates are the same, so a test's expected order holds whichever of the two the code
    // sorts by.
    item.createdAt = updatedAt;
    if (linked)
        item.relatedChapter = u"第12章 · 雨夜"_s;
    // The link text uses a middle dot where the file name has an underscore and the heading a
    // blank, so a linked card cannot be found by comparing it with either whole name.
    return item;
}

// `linked` cards that name chapter 12 (L1 oldest) and `others` that do not.
QList<ResearchItem> library(int linked, int others)
{
    // The minute is padded to two digits so that text order is time order: 9 gives 08:09, before
    // 08:10, where a bare 08:9 would sort after it.
    QList<ResearchItem> cards;
    for (int i = 1; i <= linked; ++i)
        cards.append(card(u"L%1"_s.arg(i), u"2026-01-01 08:%1"_s.arg(i, 2, 10, QLatin1Char('0')), true));
    // These are dated a month later than the linked cards. A panel that lists L1 and leaves them
    // out has therefore chosen by link and not by date.
    for (int i = 1; i <= others; ++i)
        cards.append(card(u"O%1"_s.arg(i), u"2026-02-01 08:%1"_s.arg(i, 2, 10, QLatin1Char('0')), false));
    return cards;
}

// The text a label of the row shows in full (a shortened label's whole text).
QString rowText(const ResearchRow &row, const QString &name)
{
    const auto *label = row.findChild<QLabel *>(name);
    if (const auto *elided = qobject_cast<const ElidedLabel *>(label))
        return elided->fullText();
    return label ? label->text() : u"<none>"_s;
}

// Asks whether the widget would be visible if its container were, so it also works on rows and
// panels that are never shown. A widget that does not exist counts as not shown.
bool shown(const QWidget &within, const QString &name)
{
    const auto *widget = within.findChild<QWidget *>(name);
    return widget && widget->isVisibleTo(&within);
}

// Icons are told apart by the name kept in a label's "symbol" property, as pixmaps are hard to
// compare. Hidden labels are passed over, and a line without an icon gives an empty string.
QString symbolOf(const QWidget *line)
{
    for (const QLabel *label : line->findChildren<QLabel *>())
        if (const QString symbol = label->property("symbol").toString(); !symbol.isEmpty() && label->isVisibleTo(line))
            return symbol;
    return {};
}

// Shows the panel at a right panel's width, its rows laid out.
void showPanel(ResearchMiniPanel &panel)
{
    // Lets a test press several rows in turn without resizing or waiting again.
    if (panel.isVisible())
        return;
    // Tall enough for the few rows of the tests that press them; pressRow fails if a row's centre
    // falls outside the viewport.
    panel.resize(340, 900);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
}

// Presses the card's row, as the writer's mouse does.
void pressRow(ResearchMiniPanel &panel, const QString &id)
{
    // The row's rectangle means something only once the list is laid out, so the panel is shown
    // before it is asked for.
    showPanel(panel);
    const QModelIndex index = panel.rowIndex(id);
    QVERIFY2(index.isValid(), qPrintable(id));
    const QRect rect = panel.list()->visualRect(index);
    // A click is sent to whatever point it is given, so a row scrolled out of view would be missed
    // silently; this check turns that into a failure.
    QVERIFY(rect.isValid() && panel.list()->viewport()->rect().contains(rect.center()));
    QTest::mouseClick(panel.list()->viewport(), Qt::LeftButton, {}, rect.center());
}

// A card that is not listed counts as not selected, so a negated call alone does not prove that
// the card has a row.
bool rowSelected(const ResearchMiniPanel &panel, const QString &id)
{
    const QModelIndex index = panel.rowIndex(id);
    return index.isValid() && panel.list()->selectionModel()->isSelected(index);
}

// A vault with chapter 12 open and the cards written as its research index.
struct Book {
    VaultFixture vault;
    // Must stay declared after the vault: members are initialised in the order of declaration, and
    // this reference is taken from the vault's model.
    ResearchTopic &research = vault.model().research();

    explicit Book(const QList<ResearchItem> &cards, bool chapterOpen = true)
    {
        research.researchLibrary = ResearchLibraryStore{2, cards};
        // An empty library is not saved, so that case starts without an index written here.
        if (!cards.isEmpty())
            QVERIFY(research.saveResearchLibrary());
        // Without this step the vault has no chapter open, which is how a test gets the panel's
        // fallback to recent cards.
        if (chapterOpen) {
            QVERIFY(vault.openDocument(kChapter, u"# 第12章 雨夜\n\n雨一直下。\n"_s));
            QVERIFY(vault.chapters().currentChapterContext());
            QCOMPARE(vault.chapters().currentChapterContext()->chapterNumber, 12);
        }
    }
    // Deletion tests compare the bytes of this file before and after, to tell a change on disk
    // from one in memory.
    QString indexFile() const { return ProjectVaultPaths(vault.root()).researchIndexFile(); }
};

} // namespace

// The research panel of the right panel and its rows, through the real views.
class TestResearchViews : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void panelChoosesItsCards_data()
    {
        // The subtitle tells which rule chose the cards: linked to the open chapter, or recent
        // because none is linked.
        QTest::addColumn<QList<ResearchItem>>("cards");
        QTest::addColumn<bool>("chapterOpen");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QStringList>("ids");
        const QString linked = u"这些资料已关联当前章。"_s;
        const QString recent = u"还没有资料明确关联当前章，先显示最近资料。"_s;
        QTest::newRow("no chapter, empty library")
            << QList<ResearchItem>{} << false << QString() << recent << QStringList{};
        // L1 is the oldest of the eleven cards and still the only one listed, so one link is
        // enough to switch off the recent list.
        QTest::newRow("1 linked, 10 others") << library(1, 10) << true << QString() << linked << QStringList{u"L1"_s};
        // Written from L20 down to L1, as the panel puts the newest first. Twenty rows show that
        // the limit of six holds for recent cards and not for linked ones.
        QStringList twenty;
        for (int i = 20; i >= 1; --i)
            twenty.append(u"L%1"_s.arg(i));
        QTest::newRow("20 linked, no limit") << library(20, 3) << true << QString() << linked << twenty;
        // Nine cards without a link leave O9 to O4; the three oldest, O3 to O1, fall past the
        // limit.
        QTest::newRow("no chapter: the first six, newest first")
            << library(0, 9) << false << QString() << recent
            << QStringList{u"O9"_s, u"O8"_s, u"O7"_s, u"O6"_s, u"O5"_s, u"O4"_s};
        // Cards count from 1 and the list from 0, so index 2 is O3 and index 6 is O7. One holds
        // the word in its tags, the other in its summary, so both fields must be searched; the
        // blanks around the filter must be dropped for either to match.
        QList<ResearchItem> nine = library(0, 9);
        nine[2].tags = u"港口"_s;
        nine[6].oneLineSummary = u"旧港口的潮汐"_s;
        QTest::newRow("9 cards, the filter matches 2")
            << nine << true << u" 港口 "_s << recent << QStringList{u"O7"_s, u"O3"_s};
    }
    void panelChoosesItsCards()
    {
        QFETCH(QList<ResearchItem>, cards);
        QFETCH(bool, chapterOpen);
        QFETCH(QString, filter);
        QFETCH(QString, subtitle);
        QFETCH(QStringList, ids);
        Book book(cards, chapterOpen);
        // Set before the panel exists, so the panel must read the filter when it is built and not
        // only when it changes.
        book.research.researchFilterText = filter;
        ResearchMiniPanel panel(book.vault.model());
        panel.resize(340, 900);
        QCOMPARE(panel.subtitle(), subtitle);
        QCOMPARE(panel.rowIDs(), ids);
        // The panel is never shown in this test, so plain isVisible would be false for all its
        // parts; visibility is asked relative to the panel.
        QCOMPARE(panel.emptyState()->isVisibleTo(&panel), ids.isEmpty());
        if (ids.isEmpty()) {
            QCOMPARE(panel.emptyState()->title(), u"暂无写作资料"_s);
            QVERIFY(panel.emptyState()->minimumHeight() >= 160);
        }
        // The buttons and the footnote are expected in each case, the empty library included.
        QVERIFY(panel.linkButton()->isVisibleTo(&panel));
        QVERIFY(panel.analyzeButton()->isVisibleTo(&panel));
        QVERIFY(shown(panel, u"researchMiniPanel.footnote"_s));
    }

    // The list follows the library and the filter; a card's row is kept
    // while the card stays listed, and given its changes.
    void rowsFollowTheLibraryAndAreKeptByID()
    {
        // The store keeps the order of creation, so below items[0] is L1 and items[1] is L2, while
        // the panel lists L2 first.
        Book book(library(2, 1));
        ResearchMiniPanel panel(book.vault.model());
        showPanel(panel);
        QCOMPARE(panel.rowIDs(), (QStringList{u"L2"_s, u"L1"_s}));
        // One change does two things: L1 gets a new title, and L2 loses its link and so its row.
        // The checks follow without running the event loop, so the list must update within the
        // call.
        book.research.researchLibrary.modify([](ResearchLibraryStore &store) {
            store.items[0].title = u"港口旧图"_s;
            store.items[1].relatedChapter.clear();
        });
        QCOMPARE(panel.rowIDs(), QStringList{u"L1"_s});
        QCOMPARE(panel.rowIndex(u"L1"_s).data(Qt::DisplayRole).toString(), u"港口旧图"_s);
        QCOMPARE(panel.rowIndex(u"L1"_s).data(Qt::AccessibleTextRole).toString(), u"资料卡 港口旧图"_s);
        QCOMPARE(panel.rowIndex(u"L1"_s).data(ResearchListModel::IdentifierRole).toString(),
                 u"researchMiniPanel.row.L1"_s);
        // A card changed in place keeps its row, measured again at once (no
        // event handled in between): a summary makes it taller, and the list,
        // as tall as its one row (without the gap under the last), grows with it.
        const auto rowHeight = [&panel] { return panel.list()->visualRect(panel.rowIndex(u"L1"_s)).height(); };
        // Counted only now, as the change above altered which cards are listed; from here on the
        // set stays the same and no reset is expected.
        const int resets = panel.listModel()->resetCount();
        const int oneLine = rowHeight();
        book.research.researchLibrary.modify(
            [](ResearchLibraryStore &store) { store.items[0].oneLineSummary = u"旧港口的潮汐与码头"_s; });
        QCOMPARE(panel.listModel()->resetCount(), resets);
        QVERIFY(rowHeight() > oneLine);
        // Within the turn of the event loop that follows, no timer run.
        QCoreApplication::sendPostedEvents();
        // A row's rectangle includes the gap of 8 below it, which the list leaves off after its
        // last row: a row of 100 makes a list of 92.
        QCOMPARE(panel.list()->height(), rowHeight() - 8);
        // An unrelated publication (a keystroke in the editor) chooses nothing again.
        const int rebuilds = panel.rebuildCount();
        book.vault.editor().editorText = u"# 第12章 雨夜\n\n雨一直下。又\n"_s;
        QCOMPARE(panel.rebuildCount(), rebuilds);
    }

    void pressingARowSelectsItsCard()
    {
        Book book(library(2, 0));
        ResearchMiniPanel panel(book.vault.model());
        pressRow(panel, u"L1"_s);
        QCOMPARE(book.research.selectedResearchID(), std::optional<QString>(u"L1"_s));
        QVERIFY(rowSelected(panel, u"L1"_s));
        pressRow(panel, u"L2"_s);
        QVERIFY(rowSelected(panel, u"L2"_s));
        QVERIFY(!rowSelected(panel, u"L1"_s));
        // The strip's second line names the selected card, so it must follow the press as well as
        // the highlight does.
        QVERIFY(panel.boundaryStrip()->lines().at(1).contains(u" · 选中《资料L2》 · "_s));
        // Keys move the selection the same way.
        panel.list()->setFocus();
        // L2 stands above L1, as the newer card, so one step down reaches L1.
        QTest::keyClick(panel.list(), Qt::Key_Down);
        QCOMPARE(book.research.selectedResearchID(), std::optional<QString>(u"L1"_s));
        QVERIFY(rowSelected(panel, u"L1"_s) && !rowSelected(panel, u"L2"_s));
        // A selection made elsewhere moves the highlight.
        book.research.selectedResearchID = u"L2"_s;
        QVERIFY(rowSelected(panel, u"L2"_s) && !rowSelected(panel, u"L1"_s));
    }

    void aFailedSaveKeepsTheHighlightOnItsCard()
    {
        Book book(library(2, 0));
        ResearchMiniPanel panel(book.vault.model());
        showPanel(panel);
        QVERIFY(book.research.selectResearchItem(*book.research.researchCard(u"L2"_s)));
        // The card's text cannot be written: a file stands where its folder goes.
        book.vault.write(u".norvelle/research/items/L2"_s, "in the way");
        // Gives the model typed text it must store before it may leave L2; that store is what runs
        // into the blocking file.
        book.research.researchTextInput = u"打过的字"_s;
        pressRow(panel, u"L1"_s);
        QVERIFY2(book.research.researchStatus().startsWith(u"资料保存失败："_s),
                 qPrintable(book.research.researchStatus()));
        QCOMPARE(book.research.selectedResearchID(), std::optional<QString>(u"L2"_s));
        // The list may have moved its highlight to L1 before the model refused, so the event loop
        // is given time to bring it back to L2.
        QTRY_VERIFY(rowSelected(panel, u"L2"_s) && !rowSelected(panel, u"L1"_s));
    }

    void rowShowsItsLines_data()
    {
        QTest::addColumn<ResearchItem>("item");
        QTest::addColumn<QString>("trust");
        QTest::addColumn<QString>("summary"); // "<hidden>" when left out
        QTest::addColumn<QString>("suggestion");
        QTest::addColumn<QString>("suggestionSymbol");
        QTest::addColumn<bool>("trustShown");
        QTest::addColumn<QString>("tags");
        ResearchItem full = card(u"A"_s, u"2026-01-02 09:00"_s, false);
        full.oneLineSummary = u"港口的潮汐表"_s;
        full.suggestedSettingKind = NovelSettingKind::world;
        full.tags = u"港口；潮汐"_s;
        full.sourceType = ResearchSourceType::webpage;
        QTest::newRow("summary, world suggestion, tags")
            << full << researchEvidenceBoundaryLine(full) << u"港口的潮汐表"_s << u"建议：地点/组织"_s
            << u"building.columns"_s << true << u"港口；潮汐"_s;
        ResearchItem bare = card(u"B"_s, u"2026-01-02 09:00"_s, false);
        // The trust line holds only blanks and a line break, and is left out as if it were empty.
        // Empty tags, in contrast, are replaced by 未标记.
        QTest::newRow("empty texts, blank trust line")
            << bare << u"  \n "_s << u"<hidden>"_s << u"<hidden>"_s << QString() << false << u"未标记"_s;
        ResearchItem blankTags = bare;
        blankTags.tags = u" "_s;
        // Only truly empty tags get the replacement text; a single blank counts as content, unlike
        // in the trust line.
        QTest::newRow("a tag of one blank is shown as it is")
            << blankTags << researchEvidenceBoundaryLine(blankTags) << u"<hidden>"_s << u"<hidden>"_s << QString()
            << true << u" "_s;
    }
    void rowShowsItsLines()
    {
        QFETCH(ResearchItem, item);
        QFETCH(QString, trust);
        QFETCH(QString, summary);
        QFETCH(QString, suggestion);
        QFETCH(QString, suggestionSymbol);
        QFETCH(bool, trustShown);
        QFETCH(QString, tags);
        TestApp app;
        ResearchRow row(item, trust);
        QCOMPARE(rowText(row, u"researchRow.title"_s), item.title);
        QCOMPARE(rowText(row, u"researchRow.status"_s), u"待整理"_s);
        // A hidden part is turned into "<hidden>", so one column of the table covers both whether
        // the line shows and what it says.
        QCOMPARE(shown(row, u"researchRow.summary"_s) ? rowText(row, u"researchRow.summary"_s) : u"<hidden>"_s,
                 summary);
        QCOMPARE(shown(row, u"researchRow.suggestion"_s) ? rowText(row, u"researchRow.suggestion.text"_s)
                                                         : u"<hidden>"_s,
                 suggestion);
        if (!suggestionSymbol.isEmpty())
            QCOMPARE(symbolOf(row.findChild<QWidget *>(u"researchRow.suggestion"_s)), suggestionSymbol);
        QCOMPARE(shown(row, u"researchRow.trust"_s), trustShown);
        if (trustShown)
            QCOMPARE(rowText(row, u"researchRow.trust.text"_s), trust);
        QCOMPARE(rowText(row, u"researchRow.tags"_s), tags);
        QCOMPARE(rowText(row, u"researchRow.updatedAt"_s), item.updatedAt);
    }

    // A web page's title is text: its markup is shown, nothing is fetched.
    void markupInATitleIsShownAsText()
    {
        // Listens on this machine so that the image address in the title is a real one: if a label
        // read the title as rich text and loaded the image, the request would be counted.
        ScriptedHttpServer server;
        QVERIFY(server.listen());
        const QString title = u"<b>粗体</b><img src=http://127.0.0.1:%1/x>"_s.arg(server.port());
        Book book({card(u"W"_s, u"2026-01-02 09:00"_s, true)});
        book.research.researchLibrary.modify([&title](ResearchLibraryStore &store) {
            store.items[0].title = title;
            store.items[0].oneLineSummary = title;
            store.items[0].tags = title;
        });
        ResearchMiniPanel panel(book.vault.model());
        panel.resize(340, 600);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        (void)panel.grab();
        // Painting and a round of events come first, so that any load they might start has its
        // chance before the requests are counted.
        QCoreApplication::processEvents();
        // The row the list paints its card with.
        const ResearchRow *row = static_cast<ResearchRowDelegate *>(panel.list()->itemDelegate())->row();
        QVERIFY(row);
        // The delegate's row carries the card it was given last; with one card in the list that
        // must be W.
        QCOMPARE(row->item().id, u"W"_s);
        for (const QString &name : {u"researchRow.title"_s, u"researchRow.summary"_s, u"researchRow.tags"_s}) {
            auto *label = row->findChild<QLabel *>(name);
            QCOMPARE(rowText(*row, name), title);
            QCOMPARE(label->textFormat(), Qt::PlainText);
            // Shown from its start, shortened at its end when it does not fit.
            QVERIFY(label->text().startsWith(u"<b>粗"_s));
        }
        // The panel keeps its width: no card text widens it.
        QVERIFY(panel.minimumSizeHint().width() <= 340);
        // Qt guesses whether a tooltip is rich text, so the title must arrive there escaped, with
        // "<b>" as "&lt;b&gt;", to be shown as typed.
        for (const QString &tip : {row->findChild<QLabel *>(u"researchRow.title"_s)->toolTip(),
                                   panel.rowIndex(u"W"_s).data(Qt::ToolTipRole).toString()}) {
            QVERIFY(!tip.contains(u"<img"_s));
            QVERIFY(tip.contains(title.toHtmlEscaped()));
        }
        QCOMPARE(server.requestCount(), 0);
    }

    void boundaryStripLinesAndSymbols()
    {
        Book book(library(1, 0));
        book.research.selectedResearchID = u"L1"_s;
        ResearchMiniPanel panel(book.vault.model());
        ResearchBoundaryStrip *strip = panel.boundaryStrip();
        const QStringList lines = strip->lines();
        QCOMPARE(lines.size(), 4);
        QVERIFY(lines.at(0).startsWith(
            u"资料证据边界：资料库 / MarkItDown / AI OCR / AI 资料理解结果都是 research evidence"_s));
        QCOMPARE(lines.at(1), book.research.researchLocalReadRouteLine());
        QCOMPARE(lines.at(2), book.research.researchAIReadRouteLine());
        QCOMPARE(lines.at(3), book.research.researchMarkItDownRouteLine());
        QVERIFY(lines.at(1).contains(u"当前章命中 1 条"_s));
        QStringList symbols;
        for (const QWidget *line : strip->findChildren<QWidget *>(u"researchBoundaryStrip.line"_s))
            symbols.append(symbolOf(line));
        // The symbols are gathered line by line; the last two lines share one, so the list has
        // four entries but three different names.
        QCOMPARE(symbols, (QStringList{u"externaldrive"_s, u"sparkles"_s, u"doc.text"_s, u"doc.text"_s}));
        QCOMPARE(
            strip->toolTip(),
            u"资料库读取边界：本地资料、AI 资料理解和 MarkItDown 转换都只作为资料证据或待审候选，不自动写 canon。"_s);
        // A name without a drawing would give a null icon and leave the line blank, which
        // comparing names alone would not reveal.
        for (const QString &symbol : symbols)
            QVERIFY2(!symbolIcon(symbol).isNull(), qPrintable(symbol));
    }

    void analyzeFollowsTheRuntimeLinkStaysEnabled()
    {
        QDateTime now = QDateTime::currentDateTime();
        // Hands out the local variable by reference, so assigning to it moves the time. Declared
        // before the book and the panel, it outlives both.
        Clock::Override clock([&now] { return now; });
        Book book(library(1, 0));
        ResearchMiniPanel panel(book.vault.model());
        QVERIFY(panel.analyzeButton()->isEnabled());
        // The cooldown is kept in seconds with a fraction while Qt gives milliseconds: 1000500 ms
        // becomes 1000.5, and the block ends at 1030.5.
        book.vault.model().aiRuns().aiModelRuntimeState.modify([&now](AIModelRuntimeState &state) {
            state.cooldownUntilEpoch = double(now.toMSecsSinceEpoch()) / 1000.0 + 30;
        });
        QVERIFY(
            !book.vault.model().aiRuns().aiRequestBlockReason(AIModelRuntimePurpose::researchAnalysis, now).isEmpty());
        QVERIFY(!panel.analyzeButton()->isEnabled());
        QVERIFY(panel.linkButton()->isEnabled());
        // One second past the 30 of the cooldown. Nothing is published to the model here, so the
        // panel must find out by itself, within the wait, that the time is over.
        now = now.addSecs(31);
        QTRY_VERIFY(panel.analyzeButton()->isEnabled());
    }

    void linkButtonLinksTheSelectedCard()
    {
        Book book(library(0, 2));
        ResearchMiniPanel panel(book.vault.model());
        // Pressed with no card selected: the button stays enabled and the model's status says what
        // is missing.
        panel.linkButton()->click();
        QCOMPARE(book.research.researchStatus(), u"请先选择一条资料"_s);
        pressRow(panel, u"O1"_s);
        panel.linkButton()->click();
        QCOMPARE(book.research.researchStatus(), u"已关联当前章"_s);
        // Now the chapter's only card.
        QCOMPARE(panel.rowIDs(), QStringList{u"O1"_s});
        QCOMPARE(panel.subtitle(), u"这些资料已关联当前章。"_s);
    }

    void rowMenu()
    {
        Book book(library(2, 0));
        ResearchMiniPanel panel(book.vault.model());
        // Made without a parent, so the test owns the menu and must delete it.
        std::unique_ptr<QMenu> menu(panel.makeRowMenu(u"L1"_s));
        QStringList entries;
        for (const QAction *action : menu->actions())
            entries.append(action->isSeparator() ? u"—"_s : action->text());
        QCOMPARE(entries, (QStringList{u"打开资料详情"_s, u"关联当前章"_s, u"—"_s, u"删除资料"_s}));

        // Starts from another mode, so that the switch to the research panel can be seen.
        book.vault.model().shell().rightPanelMode = RightPanelMode::tasks;
        menu->actions().at(0)->trigger();
        QCOMPARE(book.research.selectedResearchID(), std::optional<QString>(u"L1"_s));
        QCOMPARE(book.vault.model().shell().rightPanelMode(), RightPanelMode::research);
        QCOMPARE(book.vault.model().shell().statusText(), u"已打开资料面板"_s);
    }

    // "刷新本章资料" (the assistant's library tab) lands on this panel with the chapter's cards.
    void theLibraryTabLandsOnTheChaptersResearch()
    {
        Book book(library(2, 3));
        ShellTopic &shell = book.vault.model().shell();
        shell.rightPanelMode = RightPanelMode::tasks;
        RightPanelView right(book.vault.model());
        shell.requestOpenTakeoverTab(QVariantMap{{u"tab"_s, u"library"_s}});
        QCOMPARE(shell.rightPanelMode(), RightPanelMode::research);
        QCOMPARE(shell.statusText(), u"已打开资料面板"_s);
        auto *panel = right.page()->findChild<ResearchMiniPanel *>();
        QVERIFY(panel);
        QCOMPARE(panel->rowIDs(), (QStringList{u"L2"_s, u"L1"_s}));
        QVERIFY(book.research.researchStatus().startsWith(u"已刷新本章资料：2 条资料卡"_s));
        // Refreshing also selects a card; whichever it is, the list must highlight the same one.
        QVERIFY(rowSelected(*panel, *book.research.selectedResearchID()));
    }

    void deleteFromTheMenuAsksFirst()
    {
        Book book(library(2, 0));
        ResearchMiniPanel panel(book.vault.model());
        const QByteArray before = readTestFile(book.indexFile());
        QVERIFY(!before.isEmpty());
        // Answers are queued before the action, as the question is asked and answered while
        // trigger is still running.
        book.vault.prompt().answerAlert(u"取消"_s);
        std::unique_ptr<QMenu> menu(panel.makeRowMenu(u"L1"_s));
        menu->actions().last()->trigger();
        // Proves that the question was really asked; an unchanged file alone could also mean that
        // nothing happened.
        QVERIFY(book.vault.prompt().allAnswersUsed());
        QCOMPARE(readTestFile(book.indexFile()), before);
        QCOMPARE(panel.rowIDs(), (QStringList{u"L2"_s, u"L1"_s}));

        book.vault.prompt().answerAlert(u"删除"_s);
        menu.reset(panel.makeRowMenu(u"L1"_s));
        // Turns null by itself if the menu is destroyed, so it can be asked later whether the menu
        // is still there.
        QPointer<QMenu> running = menu.get();
        // Taken before the release below, after which the smart pointer no longer knows the menu.
        QAction *remove = menu->actions().last();
        menu.release()->setAttribute(Qt::WA_DeleteOnClose);
        remove->trigger();
        QCOMPARE(panel.rowIDs(), QStringList{u"L2"_s});
        QCOMPARE(panel.listModel()->rowCount(), 1);
        QVERIFY(readTestFile(book.indexFile()) != before);
        // The menu that ran the deletion outlives its handler; the card has no menu any more.
        QVERIFY(running);
        QVERIFY(!std::unique_ptr<QMenu>(panel.makeRowMenu(u"L1"_s)));
    }
};

// Supplies main and runs the test slots. The class with Q_OBJECT is defined in this source file,
// so its generated moc code has to be included after it.
QTEST_MAIN(TestResearchViews)
#include "tst_research_views.moc"
