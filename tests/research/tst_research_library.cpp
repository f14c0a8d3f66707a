/*
 * Checks how ResearchTopic loads, saves, selects, changes and lists the cards of its index file,
 * and then the text helpers for lists and first lines. Tests that need stored cards write
 * kTwoCards into a fresh vault, load it, act on the topic and compare the memory with the file
 * read again. The status line doubles as a probe: a test puts a marker there, and a load that had
 * nothing to do leaves it standing. Selection, draft and typed text are separate values in the
 * topic, so the order in which a test sets them and loads is part of the case.
 */
#include <limits>

#include <QDir>
#include <QFile>
#include <QTest>

#include "app/Clock.h"
#include "app/JsonStore.h"
#include "research/ResearchLinks.h"
#include "research/ResearchTopic.h"
#include "support/VaultFixture.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// Both cards are sparse on purpose of the defaults: A has no updatedAt and carries an unknown key,
// B has neither a status nor a source type nor dates of its own. Statuses and kinds are stored by
// their Chinese raw values. Several tests address the cards by position, so A must stay first and
// B second.
const QByteArray kTwoCards = R"({
  "schemaVersion": 2,
  "items": [
    {"id": "A", "title": "旧城志", "status": "可参考", "extractedTextRelativePath": "a.txt",
     "createdAt": "2024-05-01 09:00", "futureKey": 1},
    {"id": "B", "title": "山路", "originalRelativePath": ".norvelle/research/items/B/山路.pdf",
     "suggestedSettingKind": "地点/组织",
     "evidenceTrace": {"schemaVersion": 1, "sourceRoute": "导入", "extractionRoute": "文本", "retrievalRoute": "无",
                       "matchSignals": ["山"], "sourceRefs": [], "markItDownStatus": "", "aiReadBoundary": "",
                       "canonBoundary": "只读", "confidence": 0.5, "updatedAt": "2024-05-01 09:00"}}
  ]
})";

} // namespace

// The research library's index: its load under a signature, its save, the
// selection kept across loads, and the two card operations.
class TestResearchLibrary : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void loadsTheIndexWithDefaultsForMissingKeys()
    {
        VaultFixture vault;
        vault.write(u".norvelle/research/index.json"_s, kTwoCards);
        vault.writeText(u"a.txt"_s, u"旧城的记载"_s);
        ResearchTopic &research = vault.model().research();
        // Set before the load, so that the load finds the card selected and brings in its text.
        research.selectedResearchID = u"A"_s;
        research.loadResearchLibrary(true);
        QCOMPARE(research.researchStatus(), u"已加载 2 条写作资料"_s);
        const QList<ResearchItem> &items = research.researchLibrary().items;
        QCOMPARE(items.size(), 2);
        // The raw value 可参考 is read as reference.
        QCOMPARE(items.at(0).status, ResearchStatus::reference);
        QCOMPARE(items.at(0).updatedAt, u"2024-05-01 09:00"_s); // the creation when absent
        QCOMPARE(items.at(1).title, u"山路"_s);
        // The key is absent, and text is the default although the card's original is a PDF: the
        // type is not derived from the file.
        QCOMPARE(items.at(1).sourceType, ResearchSourceType::text);
        QCOMPARE(items.at(1).suggestedSettingKind, std::optional(NovelSettingKind::world));
        QVERIFY(items.at(1).evidenceTrace.has_value());
        QCOMPARE(research.selectedResearchID(), std::optional<QString>(u"A"_s));
        QCOMPARE(research.researchTextInput(), u"旧城的记载"_s);

        // Unchanged files: nothing is read, the status stays.
        research.researchStatus = u"标记"_s;
        // A load that did its work again would overwrite the marker with the count of cards.
        research.loadResearchLibrary(true);
        QCOMPARE(research.researchStatus(), u"标记"_s);
        // The selected card's text changed on disk: read again.
        vault.writeText(u"a.txt"_s, u"旧城的新记载，长一些"_s);
        // The index itself has not changed, so the selected card's text file must count when the
        // load decides whether there is anything to read.
        research.loadResearchLibrary(true);
        QCOMPARE(research.researchStatus(), u"已加载 2 条写作资料"_s);
        QCOMPARE(research.researchTextInput(), u"旧城的新记载，长一些"_s);
    }

    void aSaveKeepsWhatTheFormatHolds()
    {
        VaultFixture vault;
        vault.write(u".norvelle/research/index.json"_s, kTwoCards);
        ResearchTopic &research = vault.model().research();
        research.loadResearchLibrary(true);
        // A copy taken before the save, so a save that altered the library would show in the
        // comparison.
        const ResearchLibraryStore loaded = research.researchLibrary();
        QVERIFY(research.saveResearchLibrary());
        QCOMPARE(research.researchStatus(), u"资料库已保存 · 2 条"_s);
        const auto reread = readJsonStore<ResearchLibraryStore>(ProjectVaultPaths(vault.root()).researchIndexFile());
        QVERIFY(reread.loaded());
        // Compares the parsed stores, so a key that the store does not hold, such as futureKey,
        // plays no part.
        QCOMPARE(reread.value, loaded);
    }

    // One bad spot makes the whole index unreadable, so no half-read library can later be saved
    // over it. A missing card key gets a default, but an unknown status, a missing items list or
    // an incomplete trace does not.
    void unreadableIndexes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("unknown status") << QByteArray(R"({"schemaVersion": 2, "items": [{"id": "A", "status": "丢失"}]})");
        QTest::newRow("no items key") << QByteArray(R"({"schemaVersion": 2})");
        QTest::newRow("trace without its keys")
            << QByteArray(R"({"schemaVersion": 2, "items": [{"id": "A", "evidenceTrace": {"schemaVersion": 1}}]})");
        QTest::newRow("not JSON") << QByteArray("{\"items\": [");
    }
    void unreadableIndexes()
    {
        QFETCH(QByteArray, bytes);
        VaultFixture vault;
        vault.write(u".norvelle/research/index.json"_s, bytes);
        ResearchTopic &research = vault.model().research();
        // Selected beforehand, so that the check below can see the failed load clear it.
        research.selectedResearchID = u"A"_s;
        research.loadResearchLibrary(true);
        QVERIFY(research.researchStatus().startsWith(u"资料库读取失败："_s));
        QVERIFY(research.researchLibrary().items.isEmpty());
        QVERIFY(!research.selectedResearchID());
        QVERIFY(research.researchLibraryReadFailure.has_value());
        // A failed read leaves no signature, so the next load is not mistaken for one with
        // unchanged files.
        QVERIFY(research.researchLibraryLoadSignature.isEmpty());
        // The file must keep its bytes, so that the writer can still repair it.
        QCOMPARE(vault.read(u".norvelle/research/index.json"_s), bytes);
    }

    void aMissingIndexIsAnEmptyLibrary()
    {
        VaultFixture vault;
        ResearchTopic &research = vault.model().research();
        // Unlike an unreadable index, a missing one is no failure: the library is empty and has
        // the current schema version.
        research.loadResearchLibrary(true);
        QCOMPARE(research.researchStatus(), u"暂无写作资料"_s);
        QCOMPARE(research.researchLibrary().schemaVersion, 2);
        research.researchStatus = u"标记"_s;
        // The absence counts as a known state too, so a second load does nothing and the marker
        // stays.
        research.loadResearchLibrary(true);
        QCOMPARE(research.researchStatus(), u"标记"_s);
    }

    void aReloadFallsBackToTheDraftNeverTheFirstCard()
    {
        VaultFixture vault;
        vault.write(u".norvelle/research/index.json"_s, kTwoCards);
        ResearchTopic &research = vault.model().research();
        research.loadResearchLibrary(true);
        // No card has this id, so the restore has to look elsewhere.
        research.selectedResearchID = u"Z"_s;
        ResearchItem draft;
        draft.id = u"B"_s;
        research.researchDraft = draft;
        // The draft's id B names a card in the library, and so it becomes the selection.
        research.restoreResearchSelection(std::nullopt);
        QCOMPARE(research.selectedResearchID(), std::optional<QString>(u"B"_s));
        research.selectedResearchID = u"Z"_s;
        // A new draft has an id of its own that no card shares. With Z gone as well there is
        // nothing to fall back on, and the selection ends up empty although the library has cards.
        research.researchDraft = ResearchItem{};
        research.restoreResearchSelection(std::nullopt);
        QVERIFY(!research.selectedResearchID());
        QCOMPARE(research.researchDraft().title, u"新资料"_s);
    }

    void upsertReplacesOrAppendsSavesAndSelects()
    {
        VaultFixture vault;
        vault.write(u".norvelle/research/index.json"_s, kTwoCards);
        ResearchTopic &research = vault.model().research();
        research.loadResearchLibrary(true);
        // A copy, because the store below changes the list it comes from.
        ResearchItem changed = research.researchLibrary().items.at(1);
        // A title of blanks is replaced by 未命名资料 when stored. The id is still B, so the card is
        // replaced in its place.
        changed.title = u"  "_s;
        QVERIFY(research.upsertResearchItem(changed));
        ResearchItem added;
        added.title = u" 新卡 "_s;
        // The id is new to the library, so the card goes to the end; its title loses the blanks
        // around it.
        QVERIFY(research.upsertResearchItem(added));
        const QList<ResearchItem> &items = research.researchLibrary().items;
        QCOMPARE(items.size(), 3);
        QCOMPARE(items.at(1).title, u"未命名资料"_s);
        QCOMPARE(items.at(2).title, u"新卡"_s);
        QCOMPARE(research.selectedResearchID(), std::optional<QString>(added.id));
        QCOMPARE(research.researchStatus(), u"资料库已保存 · 3 条"_s);
        // The file must hold the titles as corrected, not as they were passed in.
        QCOMPARE(readJsonStore<ResearchLibraryStore>(ProjectVaultPaths(vault.root()).researchIndexFile()).value,
                 research.researchLibrary());
    }

    // The stored trace keeps its extraction route and boundaries; the rest is renewed.
    void upsertMergesTheEvidenceTrace()
    {
        // Fixes the time for as long as it lives, so the stamps at the end can be compared
        // exactly.
        Clock::Override clock(QDateTime(QDate(2026, 1, 10), QTime(7, 0)));
        VaultFixture vault;
        vault.write(u".norvelle/research/index.json"_s, kTwoCards);
        ResearchTopic &research = vault.model().research();
        research.loadResearchLibrary(true);
        ResearchItem card = research.researchLibrary().items.at(1);
        card.relatedChapter = u"第12章"_s;
        // A confidence that is not a number must not find its way into the renewed one.
        card.evidenceTrace->confidence = std::numeric_limits<double>::quiet_NaN();
        // The false leaves the selection alone, and the last argument is the card's text, from
        // which the trace takes its length.
        QVERIFY(research.upsertResearchItem(card, false, u"山路的记载"_s));
        const ResearchEvidenceTrace trace = *research.researchLibrary().items.at(1).evidenceTrace;
        QCOMPARE(trace.extractionRoute, u"文本"_s);
        QCOMPARE(trace.canonBoundary, u"只读"_s);
        // Blank in the stored trace and kept blank, unlike the blank markItDownStatus of the next
        // check.
        QCOMPARE(trace.aiReadBoundary, QString());
        QCOMPARE(trace.markItDownStatus, u"当前资料类型无需 MarkItDown"_s); // blank before: renewed
        QCOMPARE(trace.sourceRoute, u"本地资料库副本：.norvelle/research/items/B/山路.pdf"_s);
        // The signals are built anew from the card: the stored 山 is gone, and 山路的记载 counts 5
        // characters.
        QCOMPARE(trace.matchSignals,
                 (QStringList{u"关联章节：第12章"_s, u"建议归档：地点/组织"_s, u"提取文本：5 字"_s}));
        QCOMPARE(trace.sourceRefs, QStringList{u".norvelle/research/items/B/山路.pdf"_s});
        // Comes to 0.65, worked out afresh; neither the stored 0.5 nor the NaN has a share in it.
        QCOMPARE(trace.confidence, 0.25 + 0.18 + 0.12 + 0.10);
        QCOMPARE(trace.updatedAt, u"2026-01-10 07:00"_s);
        QCOMPARE(research.researchLibrary().items.at(1).updatedAt, u"2026-01-10 07:00"_s);
        QVERIFY(!research.selectedResearchID()); // not asked to select

        // A card without a trace gets a fresh one.
        ResearchItem added;
        QVERIFY(research.upsertResearchItem(added, false));
        QCOMPARE(research.researchLibrary().items.at(2).evidenceTrace->sourceRoute, u"手动录入 / 剪贴板资料"_s);
    }

    // The selected card's draft follows a store; its text input only a given text.
    void upsertOfTheSelectedCardAndOfANewOne()
    {
        VaultFixture vault;
        vault.write(u".norvelle/research/index.json"_s, kTwoCards);
        vault.writeText(u"a.txt"_s, u"旧城的记载"_s);
        ResearchTopic &research = vault.model().research();
        research.selectedResearchID = u"A"_s;
        research.loadResearchLibrary(true);
        ResearchItem changed = research.researchLibrary().items.at(0);
        changed.userNotes = u"新笔记"_s;
        // Typed but not saved: the file a.txt still holds the old text at this point.
        research.researchTextInput = u"打过的字"_s;
        // No text is passed, so the topic may renew the draft but must leave the writer's typing
        // alone.
        QVERIFY(research.upsertResearchItem(changed, false));
        QCOMPARE(research.researchDraft().userNotes, u"新笔记"_s);
        QCOMPARE(research.researchTextInput(), u"打过的字"_s);
        // The typed text fed the trace.
        QVERIFY(research.researchLibrary().items.at(0).evidenceTrace->matchSignals.contains(u"提取文本：4 字"_s));

        // Selecting a new card through a store saves the typed text first
        // and shows the new card's own (empty) text, not the old one's.
        ResearchItem fresh;
        // The selection moves from A to the new card, which would lose the typed text if it were
        // not written first.
        QVERIFY(research.upsertResearchItem(fresh, true));
        QCOMPARE(research.selectedResearchID(), std::optional<QString>(fresh.id));
        QCOMPARE(research.researchTextInput(), QString());
        const ResearchItem &a = research.researchLibrary().items.at(0);
        // The path is taken from the card as it is now, since storing the text may have given it
        // another file than a.txt.
        QCOMPARE(readTestFile(vault.path(a.extractedTextRelativePath)), u"打过的字"_s.toUtf8());
    }

    void selectedResearchItem_data()
    {
        QTest::addColumn<std::optional<QString>>("selected");
        QTest::addColumn<QString>("title"); // "" for none
        QTest::newRow("nothing selected") << std::optional<QString>() << QString();
        QTest::newRow("a card") << std::optional<QString>(u"B"_s) << u"山路"_s;
        // Unlike the restore after a load, this lookup falls back on nothing.
        QTest::newRow("gone from the library") << std::optional<QString>(u"Z"_s) << QString();
        // The blank in front makes it another id: nothing is trimmed.
        QTest::newRow("ids are exact") << std::optional<QString>(u" B"_s) << QString();
    }
    void selectedResearchItem()
    {
        QFETCH(std::optional<QString>, selected);
        QFETCH(QString, title);
        VaultFixture vault;
        vault.write(u".norvelle/research/index.json"_s, kTwoCards);
        ResearchTopic &research = vault.model().research();
        research.loadResearchLibrary(true);
        research.selectedResearchID = selected;
        const std::optional<ResearchItem> item = research.selectedResearchItem();
        QCOMPARE(item.has_value(), !title.isEmpty());
        if (item)
            QCOMPARE(item->title, title);
    }

    void displayOrderAndFilter_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("ids");
        // Statuses by the natural order of their raw values (待整理, 候选设定,
        // 可参考, 已吸收, 暂存); within one, 10:00 before 09:00, equal stamps in stored order.
        QTest::newRow("no filter") << QString()
                                   << QStringList{u"I10"_s, u"I09"_s, u"I09b"_s, u"C"_s, u"R"_s, u"A"_s, u"S"_s};
        QTest::newRow("blanks show all") << u" \n\t"_s
                                         << QStringList{u"I10"_s, u"I09"_s, u"I09b"_s, u"C"_s, u"R"_s, u"A"_s, u"S"_s};
        // The filter is trimmed and compared without case. It finds the title of I09 and the tag
        // of S, so both fields are searched.
        QTest::newRow("without case") << u" harbor "_s << QStringList{u"I09"_s, u"S"_s};
        // The words stand only in the trace's signals, not in any field of the card itself.
        QTest::newRow("a trace signal line") << u"关联章节：第12章"_s << QStringList{u"R"_s};
        QTest::newRow("nothing") << u"不存在的词"_s << QStringList{};
    }
    void displayOrderAndFilter()
    {
        QFETCH(QString, filter);
        QFETCH(QStringList, ids);
        VaultFixture vault;
        ResearchTopic &research = vault.model().research();
        const auto card = [](const QString &id, ResearchStatus status, const QString &updatedAt) {
            ResearchItem item;
            item.id = id;
            item.status = status;
            item.updatedAt = updatedAt;
            return item;
        };
        ResearchItem harbor = card(u"I09"_s, ResearchStatus::inbox, u"2024-05-01 09:00"_s);
        harbor.title = u"Harbor 旧图"_s;
        ResearchItem archived = card(u"S"_s, ResearchStatus::archived, u"2024-05-01 09:00"_s);
        archived.tags = u"HARBOR"_s;
        ResearchItem reference = card(u"R"_s, ResearchStatus::reference, u"2024-05-01 09:00"_s);
        ResearchEvidenceTrace trace;
        trace.matchSignals = {u"标签：雨"_s, u"关联章节：第12章"_s};
        reference.evidenceTrace = trace;
        // Stored as S, A, I09, C, R, I10, I09b, so the expected order cannot come from the
        // storage. I09 stands before I09b with the same status and stamp and has to stay there,
        // which takes a stable sort.
        const ResearchLibraryStore library{2,
                                           {archived, card(u"A"_s, ResearchStatus::absorbed, u"2024-05-01 09:00"_s),
                                            harbor, card(u"C"_s, ResearchStatus::candidate, u"2024-05-01 09:00"_s),
                                            reference, card(u"I10"_s, ResearchStatus::inbox, u"2024-05-01 10:00"_s),
                                            card(u"I09b"_s, ResearchStatus::inbox, u"2024-05-01 09:00"_s)}};
        research.researchLibrary = library;
        research.researchFilterText = filter;
        QStringList shown;
        for (const ResearchItem &item : research.visibleResearchItems())
            shown.append(item.id);
        QCOMPARE(shown, ids);
        // Listing must not reorder or change the library itself.
        QCOMPARE(research.researchLibrary(), library);
    }

    void aConfidenceOutsideItsRangeIsClampedOnSaving_data()
    {
        QTest::addColumn<double>("confidence");
        QTest::addColumn<double>("stored");
        // NaN compares false with everything, so a clamp made only of smaller and greater tests
        // can let it pass; JSON has no way to write it as a number either.
        QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << 0.0;
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << 0.95;
        QTest::newRow("below zero") << -0.5 << 0.0;
        QTest::newRow("above the cap") << 1.0 << 0.95;
        QTest::newRow("in range") << 0.4 << 0.4;
    }
    void aConfidenceOutsideItsRangeIsClampedOnSaving()
    {
        QFETCH(double, confidence);
        QFETCH(double, stored);
        VaultFixture vault;
        vault.write(u".norvelle/research/index.json"_s, kTwoCards);
        ResearchTopic &research = vault.model().research();
        research.loadResearchLibrary(true);
        // Changed in place, because a store through upsertResearchItem would compute the
        // confidence anew and the value under test would be lost.
        research.researchLibrary.modify(
            [confidence](ResearchLibraryStore &library) { library.items[1].evidenceTrace->confidence = confidence; });
        QVERIFY(research.saveResearchLibrary());
        const auto reread = readJsonStore<ResearchLibraryStore>(ProjectVaultPaths(vault.root()).researchIndexFile());
        QVERIFY(reread.loaded());
        QCOMPARE(reread.value.items.at(1).evidenceTrace->confidence, stored);
        // The clamped value must be in memory too. A NaN left there would differ even from itself.
        QCOMPARE(research.researchLibrary(), reread.value);
    }

    void mergingListTexts_data()
    {
        QTest::addColumn<QString>("existing");
        QTest::addColumn<QStringList>("adding");
        QTest::addColumn<QString>("merged");
        // The old text splits into 人物A, 人物B and 人物A again, which is dropped. Then 人物C is added,
        // and 人物B, once trimmed, is already there. The result is joined with the full-width
        // semicolon.
        QTest::newRow("repeats and padding")
            << u"人物A；人物B;人物A\n"_s << QStringList{u"人物C"_s, u" 人物B "_s} << u"人物A；人物B；人物C"_s;
        QTest::newRow("nothing") << QString() << QStringList{} << QString();
        QTest::newRow("separators alone") << u"；;\n ； \n"_s << QStringList{u" "_s} << QString();
        // The old text stays one entry despite its comma, so 网页检索 on its own is a new one.
        QTest::newRow("commas do not split")
            << u"网页检索,Brave Search"_s << QStringList{u"网页检索"_s} << u"网页检索,Brave Search；网页检索"_s;
        // Case counts here, unlike in the filter.
        QTest::newRow("exact comparison") << u"Brave"_s << QStringList{u"brave"_s} << u"Brave；brave"_s;
    }
    void mergingListTexts()
    {
        QFETCH(QString, existing);
        QFETCH(QStringList, adding);
        QTEST(mergeResearchListText(existing, adding), "merged");
    }

    void splittingRelatedSettings_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("entries");
        // Commas of both widths and the enumeration comma split here, which they do not when lists
        // are merged. Repeats are dropped, and the first position is kept.
        QTest::newRow("every separator") << u"甲，乙、丙;甲"_s << QStringList{u"甲"_s, u"乙"_s, u"丙"_s};
        QTest::newRow("the rest") << u" 丁 ；戊,\n己\n"_s << QStringList{u"丁"_s, u"戊"_s, u"己"_s};
        QTest::newRow("blank") << u" ，、\n"_s << QStringList{};
    }
    void splittingRelatedSettings()
    {
        QFETCH(QString, text);
        // QTEST compares with the column of the given name in the current row.
        QTEST(splitRelatedSettings(text), "entries");
    }

    void theDigestFileIsNamedWhetherOrNotItIsThere()
    {
        VaultFixture vault;
        // Asking for the path must not create the file; the check below makes sure of it.
        QCOMPARE(vault.model().research().researchDigestFileURL(),
                 vault.root() + u"/.norvelle/research/写作资料总汇.md"_s);
        QVERIFY(!QFile::exists(vault.model().research().researchDigestFileURL()));
    }

    void helpers()
    {
        // The line is trimmed but keeps its heading sign, and the blank lines before it are
        // skipped.
        QCOMPARE(firstNonEmptyLine(u"\n  \n  # 标题 \n正文"_s), std::optional<QString>(u"# 标题"_s));
        QVERIFY(!firstNonEmptyLine(u" \n\t"_s));
        QCOMPARE(mergeResearchListText(u"甲；乙;丙\n甲"_s, {u"丁"_s, u"乙"_s, u" "_s}), u"甲；乙；丙；丁"_s);
        // An empty start leaves no empty entry and no separator in front.
        QCOMPARE(mergeResearchListText(QString(), {u"搜索入库"_s, u"文件"_s}), u"搜索入库；文件"_s);
    }
};

// No test here opens a window, so the variant without a GUI is enough.
QTEST_GUILESS_MAIN(TestResearchLibrary)
#include "tst_research_library.moc"
