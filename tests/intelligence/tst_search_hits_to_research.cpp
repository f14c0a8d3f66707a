/*
 * Checks how a project search hit is turned into a card of the research library. Most tests build
 * a Book, a small vault with one stored card, and pass a hit to addProjectSearchResultToResearch.
 * They then compare the search status, the research status, the cards and the files on disk. The
 * cases cover hits that make a card, hits that are refused, hits whose card exists already, and an
 * index that can't be read or written. The last test sets up its own vault, because it needs a
 * disk that turns read-only.
 */
#include <QDir>
#include <QFile>
#include <QTest>

#include "app/JsonStore.h"
#include "app/ShellTopic.h"
#include "intelligence/IntelligenceTopic.h"
#include "intelligence/SearchHitsToResearch.h"
#include "research/ResearchTopic.h"
#include "settings/NovelSettingsTopic.h"
#include "support/GoldenText.h"
#include "support/ScratchFileSystem.h"
#include "support/VaultFixture.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;
using S = ProjectContextSearchSource;

namespace {

ProjectContextSearchResult hitOf(S source, const QString &sourceID, const QString &title = QString())
{
    ProjectContextSearchResult hit;
    hit.source = source;
    hit.sourceID = sourceID;
    hit.title = title;
    hit.subtitle = u"01_正文卷 · 正文"_s;
    // The spaces at both ends are there to be trimmed: addingAHit expects the one-line summary
    // 林舟在雨夜出城。 without them.
    hit.snippet = u"  林舟在雨夜出城。 "_s;
    hit.matchReason = u"关键词命中：林舟"_s;
    return hit;
}

// Serves both as the stored setting S1 and as the input of the golden card text, so changing a
// field here also changes search_hits/story_bible_card.md and the automatic links that addingAHit
// expects.
NovelSettingItem linZhou()
{
    NovelSettingItem item;
    item.id = u"S1"_s;
    item.kind = NovelSettingKind::characters;
    item.title = u"林舟"_s;
    item.status = u"已确认"_s;
    item.startChapter = u"第3章"_s;
    item.summary = u"出城的少年"_s;
    item.sourceOfTruth = u"第3章《雨夜》"_s;
    return item;
}

// The library starts with one card, R1. The tests count from there: two cards mean one was added,
// one card means the hit added nothing.
struct Book {
    VaultFixture vault;
    Book()
    {
        vault.writeText(u"01_正文卷/第1章.typst"_s, u"# 第1章 出城\n林舟在雨夜出城。"_s);
        // This path is the start of the .typst path above, which similarPathsMakeTwoCards relies
        // on.
        vault.writeText(u"01_正文卷/第1章.typ"_s, u"= 第1章\n林舟出城。"_s);
        // Whitespace alone: the file exists and can be read, so it is refused as empty and not as
        // missing.
        vault.writeText(u"空白.md"_s, u" \n\t\n"_s);
        // The byte 0xC1 never occurs in valid UTF-8, so this file exists but can't be decoded as
        // text.
        vault.write(u"旧稿.md"_s, "\xc1\xd6\xd6\xdb"); // GBK
        vault.writeText(u".norvelle/memory/engrams.yaml"_s,
                        u"---\nid: e1\nnorvelle_kind: engram\nstatus: confirmed\nsummary: 林舟左臂受伤\n"_s);
        vault.model().novelSettings().novelSettings.modify([](NovelSettingsStore &store) { store.items.append(linZhou()); });
        vault.write(u".norvelle/research/index.json"_s,
                    R"({"schemaVersion": 2, "items": [{"id": "R1", "title": "旧城志"}]})");
        // The padded query must reach the notes trimmed, as 检索词：林舟.
        intelligence().projectSearchQuery = u" 林舟 "_s;
    }
    IntelligenceTopic &intelligence() { return vault.model().intelligence(); }
    ResearchTopic &research() { return vault.model().research(); }
    // Returns a copy of the list. Changing an item of it leaves the library alone until the item
    // goes through upsertResearchItem.
    QList<ResearchItem> cards() { return research().researchLibrary().items; }
};

} // namespace

// A search hit kept as a read-only research card: recognised by its
// mapping line, one card per hit, its text written before the card is stored.
class TestSearchHitsToResearch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void addingAHit_data()
    {
        QTest::addColumn<ProjectContextSearchResult>("hit");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("title");
        QTest::addColumn<ResearchSourceType>("type");
        // The card takes its title from the first line of the file's text, heading mark included,
        // and not from the hit's own title 第1章.
        QTest::newRow("file") << hitOf(S::file, u"01_正文卷/第1章.typst"_s, u"第1章"_s)
                              << u"已加入资料库：# 第1章 出城"_s << u"# 第1章 出城"_s << ResearchSourceType::file;
        QTest::newRow("Story Bible") << hitOf(S::storyBible, u"S1"_s, u"林舟"_s) << u"已加入资料库：# 林舟"_s
                                     << u"# 林舟"_s << ResearchSourceType::text;
        // The empty title switches off the title comparison for this row, and the expected status
        // stops before the title.
        QTest::newRow("memory") << hitOf(S::memory, u"memory/engrams.yaml#e1"_s, u"林舟左臂受伤"_s)
                                << u"已加入资料库："_s << QString() << ResearchSourceType::text;
        QTest::newRow("hierarchical memory") << hitOf(S::hierarchicalMemory, u"node"_s, u"第一卷"_s)
                                             << u"已加入资料库：# 第一卷"_s << u"# 第一卷"_s << ResearchSourceType::text;
        QTest::newRow("Storygraph") << hitOf(S::storygraph, u"node/林舟"_s, u"林舟"_s) << u"已加入资料库：# 林舟"_s
                                    << u"# 林舟"_s << ResearchSourceType::text;
    }
    void addingAHit()
    {
        QFETCH(ProjectContextSearchResult, hit);
        QFETCH(QString, status);
        QFETCH(QString, title);
        QFETCH(ResearchSourceType, type);
        Book book;
        book.intelligence().addProjectSearchResultToResearch(hit);
        // Only the start is compared, so that a row can leave the title out.
        QVERIFY2(book.intelligence().projectSearchStatus().startsWith(status),
                 qPrintable(book.intelligence().projectSearchStatus()));
        QCOMPARE(book.cards().size(), 2);
        // A new card is appended after R1, so the last one is the card just made.
        const ResearchItem made = book.cards().last();
        if (!title.isEmpty())
            QCOMPARE(made.title, title);
        QCOMPARE(made.sourceType, type);
        QCOMPARE(made.status, ResearchStatus::reference);
        // Linked to the Story Bible: the hit setting's kind, title and chapter,
        // one block of notes under the card's own lines, the card's title as the source.
        QCOMPARE(made.tags, u"搜索入库；"_s + rawValue(hit.source) + u"；人物"_s);
        QCOMPARE(made.relatedSettings, u"林舟"_s);
        QCOMPARE(made.relatedChapter, u"第3章"_s);
        QCOMPARE(made.suggestedSettingKind, std::optional(NovelSettingKind::characters));
        QCOMPARE(made.oneLineSummary, u"林舟在雨夜出城。"_s);
        // The mapping line has to come first in the notes, followed by the query, subtitle and
        // match reason lines. The comparison ends inside the suggestion line, so later text is
        // free to differ.
        QVERIFY2(made.userNotes.startsWith(SearchHitsToResearch::projectSearchMappingLine(hit) +
                                           u"\n检索词：林舟\n检索元信息：01_正文卷 · 正文\n命中说明：关键词命中：林舟"_s +
                                           u"\n\n自动关联：\n- 关联来源："_s + made.title +
                                           u"\n- 林舟 · 人物 · 命中词：林舟\n- 建议归档：人物（命中现有人物设定"_s),
                 qPrintable(made.userNotes));
        // The prefix check above would still pass with a second block of links further down; the
        // count rules that out.
        QCOMPARE(made.userNotes.count(u"自动关联："_s), 1);
        QCOMPARE(book.research().researchStatus(), u"已从左侧搜索加入资料库"_s);
        QCOMPARE(book.vault.model().shell().statusText(), u"资料库已更新"_s);
        QCOMPARE(book.vault.model().shell().rightPanelMode(), RightPanelMode::research);
        QCOMPARE(book.research().selectedResearchID(), std::optional(made.id));
        // The card's text is on disk and is what the panel shows.
        const QString text = QString::fromUtf8(book.vault.read(made.extractedTextRelativePath));
        // Without this check a file that gave no text would equal an empty panel and the next
        // comparison would pass.
        QVERIFY(!text.isEmpty());
        QCOMPARE(book.research().researchTextInput(), text);
        if (hit.source == S::storygraph)
            QVERIFY(text.endsWith(u"边界：Storygraph 是只读投影，不能作为正文、Story Bible、Memory Delta 或 canon 的直接写入来源。"_s));
        // The hit names memory/engrams.yaml#e1. The card's source drops the entry id after # and
        // gains the .norvelle/ folder.
        if (hit.source == S::memory)
            QCOMPARE(made.sourceURL, u".norvelle/memory/engrams.yaml"_s);
        if (hit.source == S::file)
            QCOMPARE(made.sourceURL, book.vault.path(hit.sourceID));
        // Stored: a later load sees the card.
        const auto stored = readJsonStore<ResearchLibraryStore>(ProjectVaultPaths(book.vault.root()).researchIndexFile());
        QCOMPARE(stored.value.items.size(), 2);
    }

    void theStoryBibleCardText()
    {
        QCOMPARE_GOLDEN(SearchHitsToResearch::storyBibleEntrySummary(linZhou()), u"search_hits/story_bible_card.md"_s);
    }

    void refusals_data()
    {
        QTest::addColumn<ProjectContextSearchResult>("hit");
        QTest::addColumn<QString>("status");
        QTest::newRow("missing file") << hitOf(S::file, u"第9章.md"_s) << u"文件不存在：第9章.md"_s;
        // A path that climbs out of the vault gets the same answer as a file that isn't there.
        QTest::newRow("above the vault") << hitOf(S::file, u"../../.ssh/id_rsa"_s) << u"文件不存在：../../.ssh/id_rsa"_s;
        QTest::newRow("blank file") << hitOf(S::file, u"空白.md"_s) << u"文件内容为空：空白.md"_s;
        QTest::newRow("GBK file") << hitOf(S::file, u"旧稿.md"_s) << u"文件无法读取：旧稿.md"_s;
        QTest::newRow("too large") << hitOf(S::file, u"大.md"_s) << u"文件无法读取：大.md"_s;
        QTest::newRow("missing entry") << hitOf(S::storyBible, u"S9"_s) << u"设定条目不存在"_s;
        QTest::newRow("missing card") << hitOf(S::research, u"R9"_s) << u"资料卡不存在"_s;
        QTest::newRow("missing memory") << hitOf(S::memory, u"memory/engrams.yaml#e9"_s)
                                        << u"记忆条目不存在：memory/engrams.yaml#e9"_s;
    }
    void refusals()
    {
        QFETCH(ProjectContextSearchResult, hit);
        QFETCH(QString, status);
        Book book;
        // 2 × 1024 × 1024 + 1 bytes, one more than 2 MiB. The content is plain ASCII, so size is
        // the only ground for refusing it.
        book.vault.write(u"大.md"_s, QByteArray(2'097'153, 'a'));
        book.intelligence().addProjectSearchResultToResearch(hit);
        QCOMPARE(book.intelligence().projectSearchStatus(), status);
        QCOMPARE(book.cards().size(), 1);
        // A card's text is written before the card is stored, so a refusal must come before that
        // write; otherwise a text file without a card would stay behind.
        QVERIFY(!QDir(book.vault.path(u".norvelle/research/items"_s)).exists());
    }

    void theSameHitTwiceMakesOneCard()
    {
        Book book;
        const ProjectContextSearchResult hit = hitOf(S::file, u"01_正文卷/第1章.typst"_s, u"第1章"_s);
        book.intelligence().addProjectSearchResultToResearch(hit);
        // The writer renames the card; its notes still hold the mapping line.
        ResearchItem renamed = book.cards().last();
        renamed.title = u"改过的标题"_s;
        QVERIFY(book.research().upsertResearchItem(renamed));
        // Clears the selection left by the steps before, so the id checked at the end must come
        // from the second add.
        book.research().selectedResearchID = std::nullopt;
        book.intelligence().addProjectSearchResultToResearch(hit);
        QCOMPARE(book.cards().size(), 2);
        // The status names the card by its present title, which shows that the match went by the
        // notes and not by the title.
        QCOMPARE(book.intelligence().projectSearchStatus(), u"已定位资料库中的同源资料：改过的标题"_s);
        QCOMPARE(book.research().researchStatus(), u"这条检索结果已在资料库"_s);
        QCOMPARE(book.research().selectedResearchID(), std::optional(renamed.id));
    }

    // A mapping line that lies inside another card's line is not that card.
    void similarPathsMakeTwoCards()
    {
        Book book;
        // The longer path goes first on purpose. The mapping line for .typ then lies inside the
        // stored one for .typst, and a plain substring test would take the second hit for a
        // duplicate.
        book.intelligence().addProjectSearchResultToResearch(hitOf(S::file, u"01_正文卷/第1章.typst"_s));
        book.intelligence().addProjectSearchResultToResearch(hitOf(S::file, u"01_正文卷/第1章.typ"_s));
        QCOMPARE(book.cards().size(), 3);
        QVERIFY(book.intelligence().projectSearchStatus().startsWith(u"已加入资料库："_s));
        QVERIFY(!SearchHitsToResearch::notesHoldMappingLine(u"[搜索映射] 记忆#ep-10\n检索词：x"_s,
                                                             u"[搜索映射] 记忆#ep-1"_s));
        // The line counts wherever it stands in the notes, here after an older note and with no
        // line break behind it.
        QVERIFY(SearchHitsToResearch::notesHoldMappingLine(u"旧注\n[搜索映射] 记忆#ep-1"_s, u"[搜索映射] 记忆#ep-1"_s));
    }

    void aResearchHitMakesNoCard()
    {
        Book book;
        // The source id of a research hit is the id of a card, so the existing card is selected
        // and nothing is written to a new one.
        book.intelligence().addProjectSearchResultToResearch(hitOf(S::research, u"R1"_s));
        QCOMPARE(book.cards().size(), 1);
        QCOMPARE(book.intelligence().projectSearchStatus(), u"这条结果本来就在资料库：旧城志"_s);
        QCOMPARE(book.research().researchStatus(), u"无需重复加入，已定位现有资料卡"_s);
        QCOMPARE(book.research().selectedResearchID(), std::optional<QString>(u"R1"_s));
    }

    void aBlankFieldLeavesNoQueryLine()
    {
        Book book;
        // With query, subtitle and match reason all blank, each of their lines is left out, and
        // the block of links follows the mapping line after one empty line.
        book.intelligence().projectSearchQuery = u"  "_s;
        ProjectContextSearchResult hit = hitOf(S::storyBible, u"S1"_s);
        hit.subtitle = u" "_s;
        hit.matchReason = QString();
        hit.snippet = QString();
        book.intelligence().addProjectSearchResultToResearch(hit);
        const ResearchItem made = book.cards().last();
        QVERIFY2(made.userNotes.startsWith(u"[搜索映射] 设定#S1\n\n自动关联：\n"_s), qPrintable(made.userNotes));
        // No snippet: the card's text, shorter than 120 characters, whole.
        QCOMPARE(made.oneLineSummary, goldenText(u"search_hits/story_bible_card.md"_s));
    }

    // The library in memory stands in for an index that did not read: no
    // card is added, and the damaged index stays as it was.
    void anUnreadableIndexIsNeverReplaced()
    {
        Book book;
        // This is valid JSON; what keeps it from loading is the status value of R1. The same card
        // without a status loads in the other tests.
        const QByteArray damaged = R"({"schemaVersion": 2, "items": [{"id": "R1", "status": "丢失"}]})";
        book.vault.write(u".norvelle/research/index.json"_s, damaged);
        book.intelligence().addProjectSearchResultToResearch(hitOf(S::file, u"01_正文卷/第1章.typst"_s));
        QVERIFY2(book.intelligence().projectSearchStatus().startsWith(u"加入资料库失败："_s),
                 qPrintable(book.intelligence().projectSearchStatus()));
        QCOMPARE(book.research().researchStatus(), book.intelligence().projectSearchStatus());
        QCOMPARE(book.vault.read(u".norvelle/research/index.json"_s), damaged);
        // Not even R1 is in memory now, so saving this library would wipe the card from the index.
        QVERIFY(book.cards().isEmpty());
        // No backup, temporary or text file may appear beside the index either.
        QCOMPARE(QDir(book.vault.path(u".norvelle/research"_s)).entryList(QDir::Files | QDir::NoDotAndDotDot),
                 QStringList{u"index.json"_s});
    }

    void aFailedCardWriteLeavesTheLibrary()
    {
        ScratchFileSystem scratch(1024 * 1024);
        if (!scratch.isMounted())
            QSKIP("needs a scratch file system (root)");
        // Declared after scratch, so it is destroyed first, while the scratch file system still
        // exists.
        VaultFixture vault;
        vault.vault().projectRoot = scratch.path();
        writeTestFile(scratch.path() + u"/第1章.md"_s, "# 第1章\n林舟出城。");
        writeTestFile(ProjectVaultPaths(scratch.path()).researchIndexFile(), R"({"schemaVersion": 2, "items": []})");
        // Both files must be written before this point. The chapter can still be read afterwards,
        // so the add gets as far as writing and fails there.
        QVERIFY(scratch.remountReadOnly());
        IntelligenceTopic &intelligence = vault.model().intelligence();
        intelligence.addProjectSearchResultToResearch(hitOf(S::file, u"第1章.md"_s));
        QVERIFY(intelligence.projectSearchStatus().startsWith(u"加入资料库失败："_s));
        QCOMPARE(vault.model().research().researchStatus(), intelligence.projectSearchStatus());
        // A card whose write failed must not stay in memory, or the panel would show one that the
        // disk doesn't hold.
        QVERIFY(vault.model().research().researchLibrary().items.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSearchHitsToResearch)
#include "tst_search_hits_to_research.moc"
