/*
 * Exercises the research workbench: its list, editor and analysis panes singly, then the window
 * that arranges them, and last the way in through the sidebar. The panes do not talk to each other
 * here; they share the model's library, selection, draft and typed text, so a test acts on one
 * side and checks the other. Edits live in the draft until a save, a change of selection, an
 * absorb action or closing the window stores them. Tests therefore look at three places: the
 * draft, the stored card and the index on disk. Expected orders and counts rest on the same nine
 * cards.
 */
#include <QComboBox>
#include <QFile>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include "app/JsonStore.h"
#include "app/ShellTopic.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "research/ResearchTopic.h"
#include "research/views/ResearchBoundaryStrip.h"
#include "research/views/ResearchWorkbenchAnalysisPane.h"
#include "research/views/ResearchWorkbenchEditorPane.h"
#include "research/views/ResearchWorkbenchListPane.h"
#include "research/views/ResearchWorkbenchView.h"
#include "support/ScriptedUserPrompt.h"
#include "support/TestApp.h"
#include "support/VaultFixture.h"
#include "ui/DesignComponents.h"
#include "ui/shell/HelpCommandCenterView.h"
#include "ui/shell/ShellSheets.h"
#include "ui/sidebar/LibrarySidebarPanel.h"
#include "ui/sidebar/SidebarPanelParts.h"
#include "ui/sidebar/SidebarRows.h"
#include "vault/ProjectVaultPaths.h"

using namespace Qt::StringLiterals;

// Let the test tables carry these types as columns; the optional is needed so that a row can say
// that there is no suggestion at all.
Q_DECLARE_METATYPE(ResearchItem)
Q_DECLARE_METATYPE(std::optional<NovelSettingKind>)
Q_DECLARE_METATYPE(ResearchWorkbenchView::Arrangement)

namespace {

// Its name says chapter 12, which the test of the row menu looks for in a card after linking it.
const QString kChapter = u"01_正文卷/第12章_雨夜.md"_s;

// The title follows from the id, so C4 is titled 资料C4. Both dates are equal, so the order does not
// depend on which one is compared.
ResearchItem card(const QString &id, ResearchStatus status, const QString &updatedAt)
{
    ResearchItem item;
    item.id = id;
    item.title = u"资料"_s + id;
    item.status = status;
    item.updatedAt = updatedAt;
    item.createdAt = updatedAt;
    return item;
}

// Nine cards over three statuses: C1…C4 待整理, C5…C7 可参考, C8 C9 已吸收,
// the later number the later updatedAt; a few hold words only in one field.
QList<ResearchItem> nineCards()
{
    QList<ResearchItem> cards;
    for (int i = 1; i <= 9; ++i) {
        // With i at 4 the card is still in the inbox, 5 to 7 are reference and 8 and 9 absorbed.
        const ResearchStatus status = i <= 4 ? ResearchStatus::inbox
                                      : i <= 7 ? ResearchStatus::reference
                                               : ResearchStatus::absorbed;
        // Two digits for the minute keep text order and time order the same.
        cards.append(card(u"C%1"_s.arg(i), status, u"2026-03-01 08:%1"_s.arg(i, 2, 10, QLatin1Char('0'))));
    }
    // The list counts from 0, so these four lines change C2, C6, C8 and C9. The word harbor is in
    // two of them, capitalised in C6's AI summary and in lower case among C9's tags, for the
    // search that ignores case.
    cards[1].userNotes = u"码头的潮汐笔记"_s;
    cards[5].aiSummary = u"Harbor 旧港口的 AI 摘要"_s;
    cards[7].sourceURL = u"https://example.org/tide-tables"_s;
    cards[8].tags = u"harbor；夜市"_s;
    return cards;
}

// A vault with chapter 12 open and the cards written as its research index, loaded.
struct Bench {
    VaultFixture vault;
    // Must come after the vault in the class, since members are initialised in the order of
    // declaration and this reference points into the vault's model.
    ResearchTopic &research = vault.model().research();

    explicit Bench(const QList<ResearchItem> &cards = nineCards())
    {
        research.researchLibrary = ResearchLibraryStore{2, cards};
        QVERIFY(research.saveResearchLibrary());
        // Loads the library again after saving it, so the tests start from cards that have been
        // through the file. No card is selected by this, which the draft tests rely on.
        research.loadResearchLibrary(true);
        QVERIFY(vault.openDocument(kChapter, u"# 第12章 雨夜\n\n雨一直下。\n"_s));
    }
    ResearchLibraryStore onDisk() const
    {
        // Reads the index afresh on each call, past the library in memory, so it shows what a save
        // really wrote.
        return readJsonStore<ResearchLibraryStore>(ProjectVaultPaths(vault.root()).researchIndexFile()).value;
    }
    // Looks the card up in the library in memory, which differs from the draft as long as edits
    // are unsaved.
    const ResearchItem *stored(const QString &id) const { return research.researchCard(id); }
};

// Takes the ids from the list's model and not from painted rows, so it works on a pane that is
// never shown.
QStringList listed(const ResearchWorkbenchListPane &pane)
{
    QStringList ids;
    for (const ResearchItem &item : pane.listModel()->cards())
        ids.append(item.id);
    return ids;
}

std::optional<QString> listCurrent(const ResearchWorkbenchListPane &pane)
{
    const QModelIndex current = pane.list()->currentIndex();
    // Qt keeps the current row and the selected rows apart. A row that is current but not selected
    // would not look chosen to the writer, so it counts as no choice.
    if (!current.isValid() || !pane.list()->selectionModel()->isSelected(current))
        return std::nullopt;
    return current.data(ResearchListModel::CardIDRole).toString();
}

// Types into a field as an input method commits a word (Chinese included).
void type(QLineEdit *field, const QString &text)
{
    // The committed text goes in at the cursor and replaces what is selected, which is why tests
    // select all first to replace a title. It is sent directly and so handled before this returns;
    // an empty text changes nothing.
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QCoreApplication::sendEvent(field, &commit);
}

// Runs the command center's command of this id.
bool runCommand(AppModel &model, const QString &id)
{
    // Stops at the first command with this id and runs it. A false result means that the catalog
    // has no such command, which one test uses to show that entries are absent.
    for (const HelpCenterCommandItem &item : HelpCenter::commandCatalog(model, [](const QString &) { return QString(); }))
        if (item.id == id) {
            item.action();
            return true;
        }
    return false;
}

// Waits until a delayed action scheduled now has run: one scheduled before
// it with the same delay has had its turn by then.
void waitOutTheDelayedLoad(AppModel &model)
{
    bool ran = false;
    // Uses the same 80 ms as the window's own load. With a shorter delay this action could run
    // first, and the tests would count the loads too early.
    model.shell().scheduleAfterWorkspaceTransition(false, std::chrono::milliseconds(80), [&ran] { ran = true; });
    QTRY_VERIFY(ran);
}

} // namespace

// The research workbench through its real panes.
class TestResearchWorkbench : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void listOrderAndFilter_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("ids");
        // Status comes before date: C9 is the newest card of all, yet stands near the end because
        // absorbed cards are listed last. Within a status the higher number is the newer card and
        // comes first.
        const QStringList all{u"C4"_s, u"C3"_s, u"C2"_s, u"C1"_s, u"C7"_s, u"C6"_s, u"C5"_s, u"C9"_s, u"C8"_s};
        QTest::newRow("no filter: by status, newest first") << QString() << all;
        QTest::newRow("blanks list every card") << u"   "_s << all;
        QTest::newRow("a word only in the notes") << u"潮汐笔记"_s << QStringList{u"C2"_s};
        QTest::newRow("a word only in the AI summary") << u"旧港口"_s << QStringList{u"C6"_s};
        QTest::newRow("a word only in the source address") << u"tide-tables"_s << QStringList{u"C8"_s};
        // Needs both the blanks dropped and the case ignored. C6 comes before C9 because reference
        // cards are listed before absorbed ones.
        QTest::newRow("upper case matches lower case") << u" HARBOR "_s << QStringList{u"C6"_s, u"C9"_s};
        QTest::newRow("nothing matches") << u"不存在的词"_s << QStringList{};
    }
    void listOrderAndFilter()
    {
        QFETCH(QString, filter);
        QFETCH(QStringList, ids);
        Bench bench;
        ResearchWorkbenchListPane pane(bench.vault.model());
        pane.resize(320, 800);
        QCOMPARE(pane.filterField()->objectName(), u"researchWorkbench.filter"_s);
        QCOMPARE(pane.filterField()->placeholderText(), u"搜索标题、标签、摘要"_s);
        // Typed into the field, as the writer does: the model follows.
        pane.filterField()->setFocus();
        type(pane.filterField(), filter);
        // The model keeps the filter exactly as typed, blanks included; trimming belongs to the
        // matching, so the field does not change under the writer's hands.
        QCOMPARE(bench.research.researchFilterText(), filter);
        QCOMPARE(listed(pane), ids);
        // Set by the model, the field follows.
        bench.research.researchFilterText = QString();
        // Clearing must travel back from the model to the field, and the list must return to all
        // nine cards.
        QCOMPARE(pane.filterField()->text(), QString());
        QCOMPARE(listed(pane).size(), 9);
    }

    void rowsCarryTheirNames()
    {
        Bench bench;
        ResearchWorkbenchListPane pane(bench.vault.model());
        // Row 0 is C4, the newest inbox card. This index is used again after a change, which is
        // allowed only as long as the model is not reset.
        const QModelIndex first = pane.listModel()->index(0);
        QCOMPARE(first.data(Qt::AccessibleTextRole).toString(), u"资料卡 资料C4"_s);
        QCOMPARE(first.data(ResearchListModel::IdentifierRole).toString(), u"researchWorkbench.row.C4"_s);
        QCOMPARE(pane.list()->objectName(), u"researchWorkbench.list"_s);
        // A changed card keeps the rows; a new order makes them again.
        const int resets = pane.listModel()->resetCount();
        // items[3] is C4, as the store keeps the order of creation. A title does not affect the
        // order, so the rows stay and the index still points to the same card.
        bench.research.researchLibrary.modify([](ResearchLibraryStore &store) { store.items[3].title = u"港口旧图"_s; });
        QCOMPARE(pane.listModel()->resetCount(), resets);
        QCOMPARE(first.data(Qt::AccessibleTextRole).toString(), u"资料卡 港口旧图"_s);
        // items[0] is C1. The new date makes it the newest inbox card, so it moves from fourth to
        // first place; that costs exactly one reset, after which the old index is no longer used.
        bench.research.researchLibrary.modify([](ResearchLibraryStore &store) { store.items[0].updatedAt = u"2026-09-09 09:09"_s; });
        QCOMPARE(pane.listModel()->resetCount(), resets + 1);
        QCOMPARE(listed(pane).at(0), u"C1"_s);
    }

    void listButtonStates_data()
    {
        // Two things are varied apart: conversions switch off the imports, while a running fetch
        // or a blank address switches off the fetch button. The width decides only how that button
        // looks and what it is called.
        QTest::addColumn<bool>("fetching");
        QTest::addColumn<int>("conversions");
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("importsOn");
        QTest::addColumn<bool>("fetchOn");
        QTest::addColumn<QString>("fetchSymbol");
        QTest::addColumn<QString>("fetchText");
        QTest::addColumn<QString>("fetchName");
        const QString inlineName = u"researchWorkbench.importURL.inline"_s;
        const QString stackedName = u"researchWorkbench.importURL.stacked"_s;
        const QString globe = u"globe.badge.chevron.backward"_s;
        QTest::newRow("idle with an address")
            << false << 0 << u"https://example.org"_s << 320 << true << true << globe << QString() << inlineName;
        // An address of blanks is kept by the model but does not count as one, so the fetch button
        // stays off.
        QTest::newRow("an address of blanks") << false << 0 << u"   "_s << 320 << true << false << globe
                                              << QString() << inlineName;
        QTest::newRow("fetching") << true << 0 << u"https://example.org"_s << 320 << true << false
                                  << u"hourglass"_s << QString() << inlineName;
        // A conversion blocks the imports and leaves fetching a page free, so the two kinds of
        // work do not wait for each other.
        QTest::newRow("one conversion") << false << 1 << u"https://example.org"_s << 320 << false << true << globe
                                        << QString() << inlineName;
        QTest::newRow("narrow, idle") << false << 0 << u"https://example.org"_s << 180 << true << true << QString()
                                      << u"读取网页资料"_s << stackedName;
        // Both kinds run at once, so both groups are off. In the narrow form progress is told by
        // the button's text, 读取中, where the wide form swaps its symbol for an hourglass.
        QTest::newRow("narrow, fetching") << true << 2 << u"https://example.org"_s << 180 << false << false
                                          << QString() << u"读取中"_s << stackedName;
    }
    void listButtonStates()
    {
        QFETCH(bool, fetching);
        QFETCH(int, conversions);
        QFETCH(QString, url);
        QFETCH(int, width);
        QFETCH(bool, importsOn);
        QFETCH(bool, fetchOn);
        QFETCH(QString, fetchSymbol);
        QFETCH(QString, fetchText);
        QFETCH(QString, fetchName);
        Bench bench;
        // Inside a window with no layout, so the pane takes any width.
        QWidget window;
        // A child of the window, but a local declared after it: it is destroyed first and takes
        // itself off its parent, so the window does not delete it again.
        ResearchWorkbenchListPane pane(bench.vault.model(), &window);
        window.resize(400, 800);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        pane.resize(width, 800);
        // Typed while the pane is idle; the running states are set only afterwards, and so must
        // leave the typed address alone.
        type(pane.urlField(), url);
        QCOMPARE(bench.research.researchURLInput(), url);
        // The two states are set directly on the model, so no page is fetched and no file
        // converted.
        bench.research.isResearchWebImportRunning = fetching;
        bench.research.markItDownJobCount = conversions;
        const QList<QPushButton *> imports = pane.importButtons();
        QCOMPARE(imports.size(), 3);
        for (QPushButton *button : imports)
            QCOMPARE(button->isEnabled(), importsOn);
        QCOMPARE(pane.digestButton()->isEnabled(), importsOn);
        // Only the off state is checked for this button; that the imports are on says nothing here
        // about the AI digest.
        if (!importsOn)
            QVERIFY(!pane.aiDigestButton()->isEnabled());
        QCOMPARE(pane.fetchButton()->isEnabled(), fetchOn);
        // The wide button has a symbol and no text, the narrow one a text and no symbol, so one of
        // these two columns is empty in each row of the table.
        QCOMPARE(pane.fetchButton()->property("symbol").toString(), fetchSymbol);
        QCOMPARE(pane.fetchButton()->text(), fetchText);
        QCOMPARE(pane.fetchButton()->objectName(), fetchName);
        // An empty query leaves the search to say what is missing.
        QVERIFY(bench.research.researchSearchQueryInput().isEmpty());
        QCOMPARE(pane.searchButton()->isEnabled(), bench.research.canSearchResearchWeb());
        // Compares two truths, so it also fails if the indicator shows progress while nothing
        // runs.
        QCOMPARE(pane.statusIndicator() == u"progress"_s, fetching || conversions > 0);
    }

    void importButtonsShowSymbolsWhenNarrow()
    {
        Bench bench;
        QWidget window;
        ResearchWorkbenchListPane pane(bench.vault.model(), &window);
        window.resize(400, 800);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        pane.resize(320, 800);
        // At 320 the buttons have room for words; at 60 the same buttons must drop the text and
        // show a symbol.
        QCOMPARE(pane.importButtons().at(0)->text(), u"文件"_s);
        QVERIFY(pane.importButtons().at(0)->property("symbol").toString().isEmpty());
        pane.resize(60, 800);
        QCOMPARE(pane.importButtons().at(0)->text(), QString());
        QCOMPARE(pane.importButtons().at(1)->property("symbol").toString(), u"doc.on.clipboard"_s);
        pane.importButtons().at(2)->click();
        // The button is pressed while it shows only its symbol, and still does its work: nine
        // cards become ten.
        QCOMPARE(bench.research.researchLibrary().items.size(), 10);
    }

    void statusIndicator_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<QString>("indicator");
        QTest::addColumn<bool>("red");
        // Running work decides the indicator even when the text reports a failure, but the text
        // stays red. The two are therefore worked out separately.
        QTest::newRow("busy") << u"资料保存失败：磁盘已满"_s << true << u"progress"_s << true;
        // The text holds both 已 and 失败, so looking for 已 first would show a tick for a failure.
        // The word for failure has to win.
        QTest::newRow("失败 before 已") << u"已停止：网页读取失败"_s << false << u"exclamationmark.triangle"_s << true;
        QTest::newRow("已") << u"已导入 3 条资料"_s << false << u"checkmark.circle"_s << false;
        QTest::newRow("neither") << u"输入检索词后，可联网补充公开网页资料并写入资料库"_s << false << u"info.circle"_s
                                 << false;
        QTest::newRow("empty") << QString() << false << u"info.circle"_s << false;
    }
    void statusIndicator()
    {
        QFETCH(QString, status);
        QFETCH(bool, busy);
        QFETCH(QString, indicator);
        QFETCH(bool, red);
        Bench bench;
        ResearchWorkbenchListPane pane(bench.vault.model());
        bench.research.researchStatus = status;
        // The count of conversions is enough to make the pane busy; 0 makes the indicator depend
        // on the text alone.
        bench.research.markItDownJobCount = busy ? 1 : 0;
        QCOMPARE(pane.statusIndicator(), indicator);
        QCOMPARE(pane.statusText()->text(), status);
        QCOMPARE(pane.statusText()->textFormat(), Qt::PlainText);
        // The pane marks a failure in this property, which stands for the red column of the table.
        QCOMPARE(pane.statusText()->property("failed").toBool(), red);
    }

    // Arrow keys move the selection through selectResearchItem: the typed
    // draft is saved before the next card is shown.
    void arrowKeysSelectThroughTheModel()
    {
        Bench bench;
        ResearchWorkbenchListPane pane(bench.vault.model());
        pane.resize(320, 800);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        QVERIFY(bench.research.selectResearchItem(*bench.stored(u"C3"_s)));
        QCOMPARE(listCurrent(pane), std::optional<QString>(u"C3"_s));
        // The draft is copied, changed and put back whole, so that the model notices the change.
        ResearchItem draft = bench.research.researchDraft();
        draft.userNotes = u"雨夜里记下的"_s;
        bench.research.researchDraft = draft;

        pane.list()->setFocus();
        // The newest card is on top, so one step down from C3 is C2, and the model must store C3's
        // draft on the way.
        QTest::keyClick(pane.list(), Qt::Key_Down);
        QCOMPARE(bench.research.selectedResearchID(), std::optional<QString>(u"C2"_s));
        QCOMPARE(bench.research.researchDraft().id, u"C2"_s);
        QCOMPARE(listCurrent(pane), std::optional<QString>(u"C2"_s));
        QCOMPARE(bench.stored(u"C3"_s)->userNotes, u"雨夜里记下的"_s);
        bool onDisk = false;
        // Id and notes are tested together: notes that had landed on the wrong card, such as the
        // newly selected C2, would not pass.
        for (const ResearchItem &item : bench.onDisk().items)
            onDisk = onDisk || (item.id == u"C3"_s && item.userNotes == u"雨夜里记下的"_s);
        QVERIFY(onDisk);
    }

    void aFailedSaveKeepsTheListOnItsCard()
    {
        Bench bench;
        ResearchWorkbenchListPane pane(bench.vault.model());
        pane.resize(320, 800);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        QVERIFY(bench.research.selectResearchItem(*bench.stored(u"C3"_s)));
        // The card's text cannot be written: a file stands where its folder goes.
        bench.vault.write(u".norvelle/research/items/C3"_s, "in the way");
        ResearchItem draft = bench.research.researchDraft();
        draft.userNotes = u"雨夜里记下的"_s;
        bench.research.researchDraft = draft;
        // The blocking file stands in the way of the card's text, so the text must be edited too
        // for the save to fail.
        bench.research.researchTextInput = u"打过的字"_s;

        pane.list()->setFocus();
        QTest::keyClick(pane.list(), Qt::Key_Down);
        QVERIFY2(bench.research.researchStatus().startsWith(u"资料保存失败："_s),
                 qPrintable(bench.research.researchStatus()));
        QCOMPARE(bench.research.selectedResearchID(), std::optional<QString>(u"C3"_s));
        // The key may have moved the list before the model refused, so its return to C3 is waited
        // for.
        QTRY_COMPARE(listCurrent(pane), std::optional<QString>(u"C3"_s));
        // What was typed must survive the failed save, both the notes in the draft and the text
        // beside it, as these may be the only copies.
        QCOMPARE(bench.research.researchDraft().userNotes, u"雨夜里记下的"_s);
        QCOMPARE(bench.research.researchTextInput(), u"打过的字"_s);
    }

    void rowMenuLinksTheCardItSelects()
    {
        Bench bench;
        ResearchWorkbenchListPane pane(bench.vault.model());
        // Another card than the menu's is selected first, so a menu that linked the selected card
        // and not its own would be caught below.
        QVERIFY(bench.research.selectResearchItem(*bench.stored(u"C1"_s)));
        // The pane is given as parent and deletes the menu with itself, so no smart pointer is
        // needed.
        QMenu *menu = pane.makeRowMenu(u"C5"_s, &pane);
        QVERIFY(menu);
        QStringList entries;
        for (const QAction *action : menu->actions())
            entries.append(action->isSeparator() ? u"|"_s : action->text());
        QCOMPARE(entries, (QStringList{u"选中资料"_s, u"关联当前章"_s, u"|"_s, u"删除资料"_s}));
        // Linking acts on the selection, so the entry must first select C5 and only then link; C1
        // has to stay without a chapter.
        menu->actions().at(1)->trigger();
        QCOMPARE(bench.research.selectedResearchID(), std::optional<QString>(u"C5"_s));
        QVERIFY2(bench.stored(u"C5"_s)->relatedChapter.contains(u"第12章"_s),
                 qPrintable(bench.stored(u"C5"_s)->relatedChapter));
        QVERIFY(bench.stored(u"C1"_s)->relatedChapter.isEmpty());
        QCOMPARE(listCurrent(pane), std::optional<QString>(u"C5"_s));
        // An id without a card gives no menu, so callers have to expect null.
        QVERIFY(!pane.makeRowMenu(u"gone"_s, &pane));
    }

    // Without a saved card the editor shows a draft nothing can delete;
    // saved, the header carries the library's status line.
    void editorSavesADraftAsANewCard()
    {
        Bench bench;
        ResearchWorkbenchEditorPane pane(bench.vault.model());
        // The bench loads the library but selects nothing, so the pane starts on an unsaved draft.
        QVERIFY(!bench.research.selectedResearchID());
        QCOMPARE(pane.subtitle(), u"未选择资料 · 当前为未保存草稿"_s);
        QVERIFY(!pane.deleteButton()->isEnabled());
        QCOMPARE(pane.deleteButton()->toolTip(), u"没有选中的已保存资料卡"_s);
        QCOMPARE(pane.titleField()->text(), u"新资料"_s);
        // Without this the new words would be added to the default title 新资料.
        pane.titleField()->selectAll();
        type(pane.titleField(), u"码头夜景"_s);
        QCOMPARE(bench.research.researchDraft().title, u"码头夜景"_s);
        pane.saveButton()->click();
        QVERIFY(bench.research.selectedResearchID());
        QCOMPARE(bench.stored(*bench.research.selectedResearchID())->title, u"码头夜景"_s);
        // Saving a draft without a card adds one to the nine, and it reaches the index at once.
        QCOMPARE(bench.onDisk().items.size(), 10);
        QCOMPARE(pane.subtitle(), bench.research.researchStatus());
        QVERIFY(pane.deleteButton()->isEnabled());
        QCOMPARE(pane.deleteButton()->toolTip(), u"删除当前资料卡和本地附件副本"_s);
        // The subtitle must keep following the status, not just show the one the save left behind.
        bench.research.researchStatus = u"已导入 3 条资料"_s;
        QCOMPARE(pane.subtitle(), u"已导入 3 条资料"_s);
    }

    void typePickerChangesTheIconBeforeSaving()
    {
        Bench bench;
        ResearchWorkbenchEditorPane pane(bench.vault.model());
        QVERIFY(bench.research.selectResearchItem(*bench.stored(u"C1"_s)));
        QCOMPARE(pane.headerSymbol(), u"doc.text"_s);
        QCOMPARE(pane.typePicker()->currentText(), u"文本"_s);
        const int webpage = pane.typePicker()->findText(u"网页"_s);
        QVERIFY(webpage >= 0);
        pane.typePicker()->setCurrentIndex(webpage);
        // Qt sends activated only when a person chooses an entry, not when code sets the index, so
        // the test sends it after moving the picker.
        emit pane.typePicker()->activated(webpage);
        QCOMPARE(pane.headerSymbol(), u"globe"_s);
        QCOMPARE(bench.research.researchDraft().sourceType, ResearchSourceType::webpage);
        // The choice changes the draft and the icon; the stored card stays a text until it is
        // saved.
        QCOMPARE(bench.stored(u"C1"_s)->sourceType, ResearchSourceType::text);
        const int absorbed = pane.statusPicker()->findText(u"已吸收"_s);
        // The picker itself is not moved here, so the new status must come from the index that the
        // signal carries.
        emit pane.statusPicker()->activated(absorbed);
        QCOMPARE(bench.research.researchDraft().status, ResearchStatus::absorbed);
    }

    void suggestionLines_data()
    {
        QTest::addColumn<std::optional<NovelSettingKind>>("kind");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<bool>("reasonShown");
        // A reason without a suggestion is left over from an earlier one and must not be shown.
        QTest::newRow("none") << std::optional<NovelSettingKind>() << u"旧理由"_s << u"暂未生成归档建议"_s
                              << u"lightbulb"_s << false;
        QTest::newRow("world, no reason") << std::optional(NovelSettingKind::world) << QString()
                                          << u"建议归档：地点/组织"_s << u"building.columns"_s << false;
        // Only an empty reason is hidden. One made of blanks counts as a reason and is shown
        // unchanged.
        QTest::newRow("timeline, a reason of blanks") << std::optional(NovelSettingKind::timeline) << u"  "_s
                                                      << u"建议归档：时间线"_s << u"calendar"_s << true;
    }
    void suggestionLines()
    {
        QFETCH(std::optional<NovelSettingKind>, kind);
        QFETCH(QString, reason);
        QFETCH(QString, label);
        QFETCH(QString, symbol);
        QFETCH(bool, reasonShown);
        Bench bench;
        ResearchWorkbenchEditorPane pane(bench.vault.model());
        // Both fields change in one step, so the pane does not see a new kind beside an old
        // reason.
        bench.research.researchDraft.modify([&](ResearchItem &draft) {
            draft.suggestedSettingKind = kind;
            draft.suggestedSettingReason = reason;
        });
        QCOMPARE(pane.suggestionLabel()->text(), label);
        QCOMPARE(pane.suggestionLabel()->property("symbol").toString(), symbol);
        QCOMPARE(pane.suggestionReason()->isVisibleTo(&pane), reasonShown);
        if (reasonShown)
            QCOMPARE(pane.suggestionReason()->text(), reason);
    }

    // The trail is worked out from the typed text, not the stored file, and
    // shown as it is: its Markdown marks stay characters.
    void evidenceTrailFollowsTheTypedText()
    {
        Bench bench;
        ResearchWorkbenchEditorPane pane(bench.vault.model());
        QVERIFY(bench.research.selectResearchItem(*bench.stored(u"C1"_s)));
        // The tags are typed on purpose: read as rich text they would vanish and make 医院 bold, and
        // the comparison with the whole text would fail.
        pane.textEditor()->setPlainText(u"<b>医院</b>的值班制度，1930 年代。"_s);
        QCOMPARE(bench.research.researchTextInput(), u"<b>医院</b>的值班制度，1930 年代。"_s);
        const QString expected =
            bench.research.researchEvidenceTrailBlock(bench.research.researchDraft(), bench.research.researchTextInput());
        // The pane need not work out the trail within the keystroke, so the check waits for it.
        QTRY_COMPARE(pane.evidenceTrail()->text(), expected);
        QVERIFY(expected.startsWith(u"### 证据轨迹"_s));
        QCOMPARE(pane.evidenceTrail()->textFormat(), Qt::PlainText);
        QCOMPARE(pane.evidenceLine()->textFormat(), Qt::PlainText);
        // The model's text shows in the editor; the stored card is untouched.
        QVERIFY(bench.stored(u"C1"_s)->extractedTextRelativePath.isEmpty());
        pane.notesEditor()->setPlainText(u"第二稿"_s);
        QCOMPARE(bench.research.researchDraft().userNotes, u"第二稿"_s);
        // The other direction: a text set in the model must replace what the editor shows.
        bench.research.researchTextInput = u"换过的文字"_s;
        QCOMPARE(pane.textEditor()->toPlainText(), u"换过的文字"_s);
    }

    void deleteAsksAndResetsToABlankCard_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("取消") << u"取消"_s;
        QTest::newRow("删除") << u"删除"_s;
    }
    void deleteAsksAndResetsToABlankCard()
    {
        QFETCH(QString, answer);
        Bench bench;
        ResearchWorkbenchEditorPane pane(bench.vault.model());
        QVERIFY(bench.research.selectResearchItem(*bench.stored(u"C6"_s)));
        const QString index = ProjectVaultPaths(bench.vault.root()).researchIndexFile();
        const QByteArray before = readTestFile(index);
        // The answer has to be waiting before the click, as the question is asked while the click
        // is handled.
        bench.vault.prompt().answerAlert(answer);
        pane.deleteButton()->click();
        QCOMPARE(bench.vault.prompt().asked().size(), 1);
        if (answer == u"取消"_s) {
            // After 取消 the index must be the same byte for byte, so not even an equal copy with
            // another layout may be written.
            QCOMPARE(readTestFile(index), before);
            QCOMPARE(bench.research.selectedResearchID(), std::optional<QString>(u"C6"_s));
            QCOMPARE(pane.titleField()->text(), u"资料C6"_s);
            return;
        }
        QVERIFY(!bench.research.selectedResearchID());
        QCOMPARE(pane.titleField()->text(), u"新资料"_s);
        QCOMPARE(pane.typePicker()->currentText(), u"文本"_s);
        // C6 was a reference card, so 待整理 shows that the picker was really reset and did not just
        // keep its value.
        QCOMPARE(pane.statusPicker()->currentText(), u"待整理"_s);
        QCOMPARE(pane.textEditor()->toPlainText(), QString());
        QCOMPARE(pane.notesEditor()->toPlainText(), QString());
        QCOMPARE(pane.subtitle(), u"未选择资料 · 当前为未保存草稿"_s);
        QVERIFY(!pane.deleteButton()->isEnabled());
    }

    void editorRowsStackWhenNarrow()
    {
        Bench bench;
        QWidget window;
        ResearchWorkbenchEditorPane pane(bench.vault.model(), &window);
        window.resize(900, 800);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The window has no layout, so the pane can be given any width, even one below what its
        // contents would ask for.
        pane.resize(700, 800);
        // The rows may be arranged anew a little after the resize, so the first is waited for; the
        // second must have followed by then.
        QTRY_VERIFY(pane.pickerRow()->isRow());
        QVERIFY(pane.buttonRow()->isRow());
        pane.resize(150, 800);
        QTRY_VERIFY(!pane.pickerRow()->isRow());
        QVERIFY(!pane.buttonRow()->isRow());
    }

    void analysisControls_data()
    {
        // analyzeOn and readingOn are separate because they answer to different things: the
        // analysis needs a saved card and no conversion, the reading actions need that no
        // conversion or OCR is running.
        QTest::addColumn<bool>("saved");
        QTest::addColumn<int>("conversions");
        QTest::addColumn<bool>("localOCR");
        QTest::addColumn<bool>("aiOCR");
        QTest::addColumn<bool>("analyzeOn");
        QTest::addColumn<bool>("readingOn");
        QTest::addColumn<QStringList>("labels"); // 转 Markdown, AI OCR, 本机 OCR
        const QStringList idle{u"转 Markdown"_s, u"AI OCR"_s, u"本机 OCR"_s};
        QTest::newRow("saved card, idle") << true << 0 << false << false << true << true << idle;
        // An unsaved draft can still be read or converted; only the analysis is refused.
        QTest::newRow("unsaved draft") << false << 0 << false << false << false << true << idle;
        QTest::newRow("one conversion") << true << 1 << false << false << false << false
                                        << QStringList{u"转换中"_s, u"AI OCR"_s, u"本机 OCR"_s};
        // OCR, whether by AI or on this machine, switches off all three reading actions but leaves
        // the analysis on. Only the action at work changes its text.
        QTest::newRow("AI OCR running") << true << 0 << false << true << true << false
                                        << QStringList{u"转 Markdown"_s, u"AI OCR 中"_s, u"本机 OCR"_s};
        QTest::newRow("local OCR running") << true << 0 << true << false << true << false
                                           << QStringList{u"转 Markdown"_s, u"AI OCR"_s, u"本机 OCR 中"_s};
    }
    void analysisControls()
    {
        QFETCH(bool, saved);
        QFETCH(int, conversions);
        QFETCH(bool, localOCR);
        QFETCH(bool, aiOCR);
        QFETCH(bool, analyzeOn);
        QFETCH(bool, readingOn);
        QFETCH(QStringList, labels);
        Bench bench;
        ResearchWorkbenchAnalysisPane pane(bench.vault.model());
        if (saved)
            QVERIFY(bench.research.selectResearchItem(*bench.stored(u"C2"_s)));
        // The running states are set by hand, so no conversion or OCR is started.
        bench.research.markItDownJobCount = conversions;
        bench.research.isOCRRunning = localOCR;
        bench.research.isAIOCRRunning = aiOCR;
        QCOMPARE(pane.analyzeButton()->isEnabled(), analyzeOn);
        QCOMPARE(pane.analyzeButton()->toolTip(), saved ? u"只读取当前选中的资料卡，不静默读取整个资料库"_s
                                                        : u"先导入、保存或选择一条资料"_s);
        // These two menus depend only on whether the card is saved; running work does not close
        // them, it disables single entries inside.
        QCOMPARE(pane.processButton()->isEnabled(), saved);
        QCOMPARE(pane.absorbButton()->isEnabled(), saved);
        QCOMPARE(pane.processButton()->popupMode(), QToolButton::InstantPopup);
        if (!saved)
            QCOMPARE(pane.absorbButton()->toolTip(), u"先选择一条已保存资料"_s);
        QCOMPARE(pane.markdownAction()->isEnabled(), readingOn);
        QCOMPARE(pane.aiOCRAction()->isEnabled(), readingOn);
        QCOMPARE(pane.localOCRAction()->isEnabled(), readingOn);
        QCOMPARE((QStringList{pane.markdownAction()->text(), pane.aiOCRAction()->text(), pane.localOCRAction()->text()}),
                 labels);
        // Neither saving nor running work affects these two, so they are expected to be enabled in
        // each row of the table.
        QVERIFY(pane.linkSettingsAction()->isEnabled());
        QVERIFY(pane.openOriginalAction()->isEnabled());
    }

    void processHelpNamesThePageLimits()
    {
        QCOMPARE(ResearchWorkbenchAnalysisPane::processHelp(),
                 u"收纳资料提取、OCR、自动关联设定和打开原件。AI OCR 前 6 页，本机 OCR 前 80 页。"_s);
    }

    void absorbMenuOffersTheSuggestionOnlyWithOne()
    {
        Bench bench;
        ResearchWorkbenchAnalysisPane pane(bench.vault.model());
        QVERIFY(bench.research.selectResearchItem(*bench.stored(u"C2"_s)));
        const auto entries = [&pane] {
            QStringList shown;
            // Skips hidden entries, because an action that does not apply may still be in the
            // menu, only not visible.
            for (const QAction *action : pane.absorbMenu()->actions())
                if (action->isVisible())
                    shown.append(action->isSeparator() ? u"|"_s : action->text());
            return shown;
        };
        QCOMPARE(entries(), (QStringList{u"关联当前章"_s, u"按当前类型转候选"_s, u"|"_s, u"标记已吸收"_s}));
        // Changed in the draft alone: the menu must offer the suggestion before the card is saved.
        bench.research.researchDraft.modify(
            [](ResearchItem &draft) { draft.suggestedSettingKind = NovelSettingKind::world; });
        QCOMPARE(entries(),
                 (QStringList{u"关联当前章"_s, u"按建议转候选"_s, u"按当前类型转候选"_s, u"|"_s, u"标记已吸收"_s}));
    }

    // Marking a card absorbed stores the writer's typed edits with it.
    void markAbsorbedKeepsTheTypedEdits()
    {
        Bench bench;
        ResearchWorkbenchAnalysisPane pane(bench.vault.model());
        QVERIFY(bench.research.selectResearchItem(*bench.stored(u"C2"_s)));
        bench.research.researchDraft.modify([](ResearchItem &draft) { draft.title = u"码头夜景"_s; });
        // Typed in the pane, while the title is changed through the model; both kinds of edit have
        // to reach the stored card.
        pane.summaryEditor()->setPlainText(u"AI 说：潮汐表"_s);
        QCOMPARE(bench.research.researchDraft().aiSummary, u"AI 说：潮汐表"_s);
        bench.research.researchTextInput = u"打过的字"_s;
        // The edits have to be stored before or together with the new status; marking only the
        // stored card would lose the title and the summary.
        pane.markAbsorbedAction()->trigger();
        QCOMPARE(bench.research.researchStatus(), u"资料已标记为已吸收"_s);
        const ResearchItem *stored = bench.stored(u"C2"_s);
        QCOMPARE(stored->status, ResearchStatus::absorbed);
        QCOMPARE(stored->title, u"码头夜景"_s);
        QCOMPARE(stored->aiSummary, u"AI 说：潮汐表"_s);
        QCOMPARE(bench.research.researchDraft().title, u"码头夜景"_s);
        QCOMPARE(bench.research.researchDraft().status, ResearchStatus::absorbed);
        // The text beside the draft must not be emptied or reloaded by the action.
        QCOMPARE(bench.research.researchTextInput(), u"打过的字"_s);
        bool onDisk = false;
        // Status and title are looked for on the same card, so a save that wrote only one of them
        // does not pass.
        for (const ResearchItem &item : bench.onDisk().items)
            onDisk = onDisk || (item.id == u"C2"_s && item.status == ResearchStatus::absorbed && item.title == u"码头夜景"_s);
        QVERIFY(onDisk);
    }

    void markAbsorbedWithAFailedSaveMarksNothing()
    {
        Bench bench;
        ResearchWorkbenchAnalysisPane pane(bench.vault.model());
        QVERIFY(bench.research.selectResearchItem(*bench.stored(u"C2"_s)));
        // A file under the name of the card's folder keeps the folder from being made, so storing
        // the card's text fails.
        bench.vault.write(u".norvelle/research/items/C2"_s, "in the way");
        bench.research.researchDraft.modify([](ResearchItem &draft) { draft.title = u"码头夜景"_s; });
        bench.research.researchTextInput = u"打过的字"_s;
        pane.markAbsorbedAction()->trigger();
        QVERIFY2(bench.research.researchStatus().startsWith(u"资料保存失败："_s),
                 qPrintable(bench.research.researchStatus()));
        // The save comes first and its failure stops the action, so C2 stays in the inbox instead
        // of being absorbed without its edits.
        QCOMPARE(bench.stored(u"C2"_s)->status, ResearchStatus::inbox);
        QCOMPARE(bench.research.researchDraft().title, u"码头夜景"_s);
        QCOMPARE(bench.research.researchTextInput(), u"打过的字"_s);
    }

    void windowArrangesByWidth_data()
    {
        using A = ResearchWorkbenchView::Arrangement;
        QTest::addColumn<int>("width");
        QTest::addColumn<ResearchWorkbenchView::Arrangement>("arrangement");
        // A pair of widths stands at each border: 719 is the last with tabs and 720 the first with
        // two parts, 1179 the last with two and 1180 the first with three.
        QTest::newRow("719") << 719 << A::tabs;
        QTest::newRow("720") << 720 << A::twoParts;
        QTest::newRow("1179") << 1179 << A::twoParts;
        QTest::newRow("1180") << 1180 << A::threeParts;
    }
    void windowArrangesByWidth()
    {
        QFETCH(int, width);
        QFETCH(ResearchWorkbenchView::Arrangement, arrangement);
        Bench bench;
        ResearchWorkbenchView view(bench.vault.model());
        QVERIFY(bench.research.selectResearchItem(*bench.stored(u"C4"_s)));
        view.editorPane()->titleField()->selectAll();
        type(view.editorPane()->titleField(), u"改过的标题"_s);
        // From the other side of every border.
        view.arrangeFor(width < 720 ? 1180 : 600);
        // 719 is reached from three parts and the other widths from tabs, so the panes are moved
        // each time and an arrangement is never checked as first built.
        view.arrangeFor(width);
        QCOMPARE(view.arrangement(), arrangement);
        // Looked up after both moves, so a splitter or tab widget left over from the previous
        // arrangement would be found and fail the checks below.
        const auto *tabs = view.panesArea()->findChild<QTabWidget *>();
        const auto *split = view.panesArea()->findChild<QSplitter *>();
        switch (arrangement) {
        case ResearchWorkbenchView::Arrangement::tabs:
            QVERIFY(tabs && !split);
            QCOMPARE(tabs->count(), 3);
            QCOMPARE(tabs->tabText(0), u"资料列表"_s);
            QCOMPARE(tabs->tabBar()->tabData(2).toString(), u"researchWorkbench.tab.ai"_s);
            break;
        // The list keeps its own part, between 240 and 340 wide; the other two panes share a tab
        // widget beside it.
        case ResearchWorkbenchView::Arrangement::twoParts:
            QVERIFY(split);
            QCOMPARE(split->count(), 2);
            QCOMPARE(split->widget(0), view.listPane());
            QCOMPARE(view.listPane()->minimumWidth(), 240);
            QCOMPARE(view.listPane()->maximumWidth(), 340);
            QCOMPARE(qobject_cast<QTabWidget *>(split->widget(1))->count(), 2);
            break;
        case ResearchWorkbenchView::Arrangement::threeParts:
            QVERIFY(split && !tabs);
            QCOMPARE(split->count(), 3);
            QCOMPARE(split->widget(1), view.editorPane());
            QCOMPARE(view.analysisPane()->maximumWidth(), 520);
            break;
        }
        // The typed title must be in the field and in the draft after the moves: panes are to be
        // carried over, and their edits neither stored away nor reset.
        QCOMPARE(view.editorPane()->titleField()->text(), u"改过的标题"_s);
        QCOMPARE(bench.research.researchDraft().title, u"改过的标题"_s);
    }

    void windowHeaderFollowsItsWidth()
    {
        Bench bench;
        ResearchWorkbenchView view(bench.vault.model());
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // The window opens exactly on the border of 1180, the smallest width that still gives
        // three parts.
        QCOMPARE(view.size(), QSize(1180, 800));
        QTRY_COMPARE(view.arrangement(), ResearchWorkbenchView::Arrangement::threeParts);
        QVERIFY(view.isFullHeader());
        QVERIFY(view.findChild<QWidget *>(u"researchWorkbench.headerIcon"_s)->isVisibleTo(&view));
        QVERIFY(!view.isBusyShown());
        QCOMPARE(view.boundaryStrip()->lines().size(), 4);
        // Far below 720, so the window must go straight from three parts to tabs.
        view.resize(460, 600);
        QTRY_COMPARE(view.arrangement(), ResearchWorkbenchView::Arrangement::tabs);
        // The icon goes only with the full row.
        QCOMPARE(view.findChild<QWidget *>(u"researchWorkbench.headerIcon"_s)->isVisibleTo(&view), view.isFullHeader());
        view.reject();
    }

    void windowLoadsOnlyWhileOpen_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<int>("loads");
        QTest::newRow("stays open") << QString() << 1;
        QTest::newRow("closed within 80 ms") << u"close"_s << 0;
        QTest::newRow("vault switch within 80 ms") << u"switch"_s << 0;
    }
    void windowLoadsOnlyWhileOpen()
    {
        QFETCH(QString, meanwhile);
        QFETCH(int, loads);
        Bench bench;
        ResearchWorkbenchView view(bench.vault.model());
        // No wait for the window to appear, unlike in the other tests: it could use up the 80 ms
        // within which the closing or the switch has to happen.
        view.show();
        // Closing and a raised transition generation are two separate reasons for the waiting load
        // to be dropped, and either must be enough.
        if (meanwhile == u"close"_s)
            view.reject();
        else if (meanwhile == u"switch"_s)
            ++bench.vault.editor().workspaceTransitionGeneration;
        // Scheduled after the switch, so this action belongs to the new generation and runs even
        // when the window's own load is dropped.
        waitOutTheDelayedLoad(bench.vault.model());
        QCOMPARE(view.delayedLoadCount(), loads);
    }

    void closingSavesOnlyTypedEdits_data()
    {
        QTest::addColumn<bool>("typed");
        QTest::newRow("typed title") << true;
        QTest::newRow("no edits") << false;
    }
    void closingSavesOnlyTypedEdits()
    {
        QFETCH(bool, typed);
        Bench bench;
        QVERIFY(bench.research.selectResearchItem(*bench.stored(u"C5"_s)));
        const QString index = ProjectVaultPaths(bench.vault.root()).researchIndexFile();
        // Read before the window opens, so anything written by opening, loading or closing would
        // show up as a difference.
        const QByteArray before = readTestFile(index);
        ResearchWorkbenchView view(bench.vault.model());
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Lets the window's delayed load finish first, so that it cannot come between the typing
        // and the closing.
        waitOutTheDelayedLoad(bench.vault.model());
        if (typed) {
            view.editorPane()->titleField()->selectAll();
            type(view.editorPane()->titleField(), u"关窗前写的"_s);
        }
        view.findChild<QPushButton *>(u"researchWorkbench.close"_s)->click();
        QVERIFY(!view.isVisible());
        QVERIFY(!view.isResearchWorkbenchVisible());
        if (typed) {
            QCOMPARE(bench.stored(u"C5"_s)->title, u"关窗前写的"_s);
            // Storing the card is not enough; the model must also know that nothing is left to
            // save.
            QVERIFY(!bench.research.hasUnsavedResearchDraftChanges());
        } else {
            // Closing without edits must not touch the index at all, not even to write the same
            // cards again.
            QCOMPARE(readTestFile(index), before);
        }
    }

    // Through the sidebar's library panel and the window's sheets, as the
    // writer opens it; the command center has no entry for it.
    void theLibraryPanelOpensTheWorkbench()
    {
        Bench bench;
        AppModel &model = bench.vault.model();
        // Selected before the workbench exists, so the new window has to pick up the selection and
        // its draft when it is built.
        QVERIFY(bench.research.selectResearchItem(*bench.stored(u"C7"_s)));
        QWidget window;
        ShellSheets sheets(model, &window);
        window.resize(1300, 900);
        window.show();
        LibrarySidebarPanel panel(model);
        // The helper runs any command it finds, so a false result shows both that the entry is
        // missing and that nothing was opened.
        QVERIFY(!runCommand(model, u"open-research-workbench"_s));
        QVERIFY(!runCommand(model, u"search-research-web"_s));
        panel.findChild<SidebarActionButton *>(u"sidebar.action.打开资料库工作台"_s)->click();
        // The click asks for the window through the model and the sheets build it, possibly a
        // little later, so the pointer is null at first.
        QTRY_VERIFY(sheets.researchWorkbench() && sheets.researchWorkbench()->isVisible());
        // Good only until the window closes; the sheets let it go afterwards, and the second
        // opening asks them again.
        ResearchWorkbenchView *view = sheets.researchWorkbench();
        QCOMPARE(view->size(), QSize(1180, 800));
        QTRY_COMPARE(view->arrangement(), ResearchWorkbenchView::Arrangement::threeParts);
        QCOMPARE(view->editorPane()->titleField()->text(), u"资料C7"_s);
        QCOMPARE(listCurrent(*view->listPane()), std::optional<QString>(u"C7"_s));
        view->editorPane()->titleField()->selectAll();
        type(view->editorPane()->titleField(), u"关窗前写的"_s);
        view->findChild<QPushButton *>(u"researchWorkbench.close"_s)->click();
        // The flag in the model must be cleared by closing, or the next request to show the
        // workbench would not be a change.
        QVERIFY(!bench.research.showingResearchWorkbench());
        QCOMPARE(bench.stored(u"C7"_s)->title, u"关窗前写的"_s);
        // The sheets give up the window after the click has been handled, so this is waited for
        // before opening it again.
        QTRY_VERIFY(!sheets.researchWorkbench());

        // A second way in: this entry also sets a status that asks for search words, besides
        // opening the workbench.
        panel.importMenu()->entry(u"联网补资料"_s)->trigger();
        QCOMPARE(bench.research.researchStatus(), u"输入检索词后，可联网补充公开网页资料并写入资料库"_s);
        QTRY_VERIFY(sheets.researchWorkbench() && sheets.researchWorkbench()->isVisible());
        // Closed from the model this time and not with the button, so the sheets must follow the
        // flag in both directions.
        bench.research.showingResearchWorkbench = false;
        QTRY_VERIFY(!sheets.researchWorkbench());
    }
};

// Supplies main for this program; the moc code must follow the class, as the class is declared in
// this source file and not in a header.
QTEST_MAIN(TestResearchWorkbench)
#include "tst_research_workbench.moc"
