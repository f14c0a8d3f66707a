/*
 * Checks which research cards and settings count as belonging to the open chapter, and the status
 * lines and actions built on that. Most tests start from one book in memory, with three settings,
 * five cards and chapter 12 open, in which some entries match by a single route and others must
 * not match. They change one input, such as the chapter, the library or the selection, and compare
 * the resulting list, message or stored card. Tests that refresh write the library to disk first
 * and load it, since refreshing saves the open draft.
 */
#include <QTemporaryDir>
#include <QTest>

#include "app/ShellTopic.h"
#include "chapters/ChaptersTopic.h"
#include "memory/MemoryBridge.h"
#include "research/ResearchTopic.h"
#include "support/StoryBibleFixture.h"
#include "vault/ProjectVaultPaths.h"

using namespace Qt::StringLiterals;

namespace {

const QString kChapterPath = u"01_正文卷/第12章_雨夜.md"_s;

NovelSettingItem setting(const QString &id, NovelSettingKind kind, const QString &title, const QString &updatedAt)
{
    NovelSettingItem item;
    item.id = id;
    item.kind = kind;
    item.title = title;
    item.updatedAt = updatedAt;
    return item;
}

// One setting starts in chapter 12, one is tied to it by its history, and one belongs to chapter
// 3. The last has the latest stamp, so if it were wrongly matched it would come out on top.
QList<NovelSettingItem> storyBible()
{
    NovelSettingItem harbor = setting(u"S1"_s, NovelSettingKind::world, u"港口"_s, u"2026-01-09 08:00"_s);
    harbor.aliases = {u"harbor"_s};
    harbor.startChapter = u"第12章"_s;
    // Related only through its state history.
    NovelSettingItem lin = setting(u"S2"_s, NovelSettingKind::characters, u"林舟"_s, u"2026-01-10 07:00"_s);
    lin.aliases = {u"阿舟"_s};
    lin.stateHistory = {NovelStateHistoryEntry{u"第12章 · 雨夜"_s, u"淋雨"_s}};
    NovelSettingItem oldTown = setting(u"S3"_s, NovelSettingKind::world, u"旧城"_s, u"2026-01-11 07:00"_s);
    oldTown.startChapter = u"第3章"_s;
    return {harbor, lin, oldTown};
}

ResearchItem card(const QString &id, const QString &updatedAt)
{
    ResearchItem item;
    item.id = id;
    item.title = u"资料"_s + id;
    item.updatedAt = updatedAt;
    return item;
}

// The first three cards each match by one route only, so losing a route drops exactly one card.
// The last two must not match and have the latest stamps, which would put them first if they did.
QList<ResearchItem> cards()
{
    ResearchItem byLabel = card(u"R1"_s, u"2026-01-09 08:00"_s);
    byLabel.relatedChapter = u"第12章 · 雨夜"_s;
    ResearchItem byAliasTag = card(u"R2"_s, u"2026-01-10 07:00"_s);
    byAliasTag.tags = u"Harbor"_s;
    ResearchItem bySummaryAlias = card(u"R3"_s, u"2026-01-09 08:00"_s);
    bySummaryAlias.aiSummary = u"阿舟在雨里等船"_s;
    // 第120章 shares its first characters with 第12章, so a match on the bare number or on a prefix
    // would wrongly take this card.
    ResearchItem otherChapter = card(u"R4"_s, u"2026-01-12 08:00"_s);
    otherChapter.relatedChapter = u"第120章 · 远行"_s;
    // Names a setting that exists but belongs to another chapter: a link to the Story Bible alone
    // does not make a card evidence for this one.
    ResearchItem unrelatedSetting = card(u"R5"_s, u"2026-01-12 08:00"_s);
    unrelatedSetting.relatedSettings = u"旧城"_s;
    return {byLabel, byAliasTag, bySummaryAlias, otherChapter, unrelatedSetting};
}

// Number, title, label and path are all filled so that each can supply a match term; tests change
// single fields of a copy.
CurrentChapterContext chapterTwelve()
{
    CurrentChapterContext chapter;
    chapter.chapterNumber = 12;
    chapter.chapterTitle = u"雨夜"_s;
    chapter.chapterLabel = u"第12章《雨夜》"_s;
    chapter.documentRole = u"正文"_s;
    chapter.relativePath = kChapterPath;
    return chapter;
}

QStringList ids(const QList<ResearchItem> &items)
{
    QStringList found;
    for (const ResearchItem &item : items)
        found.append(item.id);
    return found;
}

// A Story Bible, five research cards in memory and chapter 12 "雨夜" open.
struct Book {
    StoryBibleFixture bible{storyBible()};
    // Binds into the model owned by the fixture, so the fixture has to stay declared above it.
    ResearchTopic &research = bible.vault.model().research();

    Book()
    {
        // Sets the model's state only and writes no index. Tests that need the library on disk
        // call storeAndLoad().
        research.researchLibrary = ResearchLibraryStore{2, cards()};
        bible.vault.chapters().currentChapterContext = chapterTwelve();
    }
    // The cards in memory written as the index and loaded, `id` selected.
    void storeAndLoad(const std::optional<QString> &id)
    {
        QVERIFY(writeJSONFile(research.researchLibrary(), ProjectVaultPaths(bible.vault.root()).researchIndexFile()));
        // Set before loading, so that the load already finds the card that is to be open. Without
        // an ID the library is loaded with nothing selected.
        research.selectedResearchID = id;
        research.loadResearchLibrary(true);
    }
    void select(const ResearchItem &item)
    {
        // The card goes to the end of the library, which localAndAILines() relies on when it
        // changes the last item. It has to be in the library before it is selected.
        research.researchLibrary.modify([&item](ResearchLibraryStore &library) { library.items.append(item); });
        QVERIFY(research.selectResearchItem(item));
    }
};

} // namespace

// The open chapter's research cards and settings, and the status lines under the library.
class TestResearchChapter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The order of the terms is part of the expectation: number with title, label, path, then the
    // number alone. The last one finds a card that names the chapter under another title.
    void matchTerms()
    {
        CurrentChapterContext chapter = chapterTwelve();
        QCOMPARE(currentChapterMatchTerms(chapter),
                 (QStringList{u"第12章 · 雨夜"_s, u"第12章《雨夜》"_s, kChapterPath, u"第12章"_s}));
        // Without a number the title stands alone and the term made of the number is left out. The
        // blank label must go as well, since an empty term would be found in any text.
        chapter.chapterNumber = std::nullopt;
        chapter.chapterLabel = u"  "_s;
        QCOMPARE(currentChapterMatchTerms(chapter), (QStringList{u"雨夜"_s, kChapterPath}));
    }

    void relatedSettingsLatestFirst()
    {
        Book book;
        // A free function of its two arguments, so it is given the chapter and the settings
        // directly. Setting S3 has the latest stamp and is still absent, because it starts in
        // chapter 3.
        const QList<NovelSettingItem> related = currentChapterRelatedNovelSettings(
            book.bible.vault.chapters().currentChapterContext(), book.bible.settings.novelSettings());
        QCOMPARE(related.size(), 2);
        QCOMPARE(related.at(0).id, u"S2"_s); // by its state history alone
        QCOMPARE(related.at(1).id, u"S1"_s);
    }

    void chapterEvidence()
    {
        // The test changes the library, the settings and the chapter in turn and asks for the list
        // after each, without reloading. A list kept from an earlier call would fail at the next
        // comparison.
        Book book;
        // By the label's 第12章 (the chapter's own title differs), an alias
        // in the tags in another case, an alias only in the AI summary;
        // 10 January before 9 January, equal stamps in stored order.
        QCOMPARE(ids(book.research.currentChapterResearchEvidence()), (QStringList{u"R2"_s, u"R1"_s, u"R3"_s}));

        // The kept list follows every change of its inputs.
        ResearchItem tagged = card(u"R6"_s, u"2026-01-11 07:00"_s);
        tagged.tags = u"第12章"_s;
        book.research.researchLibrary.modify(
            [&tagged](ResearchLibraryStore &library) { library.items.append(tagged); });
        QCOMPARE(ids(book.research.currentChapterResearchEvidence()),
                 (QStringList{u"R6"_s, u"R2"_s, u"R1"_s, u"R3"_s}));
        // Removes 林舟 and with it the alias 阿舟, the only thing that tied R3 to the chapter. No card
        // was touched, so the list has to follow changes of the settings too.
        book.bible.settings.novelSettings.modify([](NovelSettingsStore &store) { store.items.removeAt(1); });
        QCOMPARE(ids(book.research.currentChapterResearchEvidence()), (QStringList{u"R6"_s, u"R2"_s, u"R1"_s}));

        // Card R1 still names the chapter by its old title 雨夜; 第12章 in its text is enough to keep
        // it.
        CurrentChapterContext renamed = chapterTwelve();
        renamed.chapterTitle = u"雨停"_s;
        book.bible.vault.chapters().currentChapterContext = renamed;
        QVERIFY(ids(book.research.currentChapterResearchEvidence()).contains(u"R1"_s));

        // With no chapter open both lists are empty, and the cards are not all returned for want
        // of a filter.
        book.bible.vault.chapters().currentChapterContext = std::nullopt;
        QVERIFY(book.research.currentChapterResearchEvidence().isEmpty());
        QVERIFY(currentChapterRelatedNovelSettings(std::nullopt, book.bible.settings.novelSettings()).isEmpty());
    }

    void localAndAILines()
    {
        VaultFixture vault;
        ResearchTopic &research = vault.model().research();
        QCOMPARE(research.researchLocalReadRouteLine(),
                 u"本地资料库读取：离线可用 · 共 0 条 · 当前章命中 0 条 · 未选择资料 · "
                 u"读取标题、标签、摘要、提取文本和原件路径，只作为资料证据，不写 canon 或 Memory。"_s);
        QVERIFY(research.researchAIReadRouteLine().startsWith(u"AI 资料库读取：需通过 AI 连接 · 未选择资料；"_s));

        Book book;
        // Matches the chapter, so the counts go up to 5 + 1 = 6 cards and 3 + 1 = 4 hits. The
        // blank title reads differently in the two lines: the local one says that nothing is
        // selected, the AI one names an untitled card.
        ResearchItem blankTitle = card(u"R9"_s, u"2026-01-01 00:00"_s);
        blankTitle.title = u"  "_s;
        blankTitle.relatedChapter = u"第12章"_s;
        book.select(blankTitle);
        QVERIFY(book.research.researchLocalReadRouteLine().startsWith(
            u"本地资料库读取：离线可用 · 共 6 条 · 当前章命中 4 条 · 未选择资料 · "_s));
        QVERIFY(book.research.researchAIReadRouteLine().startsWith(
            u"AI 资料库读取：需通过 AI 连接 · 当前授权《未命名资料》"_s));
        // The title is changed in the library after the card was selected, so the line must read
        // the stored card afresh. It also shows the title without its outer spaces.
        book.research.researchLibrary.modify(
            [](ResearchLibraryStore &library) { library.items.last().title = u" 港口旧图 "_s; });
        QVERIFY(book.research.researchLocalReadRouteLine().contains(u" · 选中《港口旧图》 · "_s));
    }

    void markItDownLine_data()
    {
        QTest::addColumn<int>("jobs");
        QTest::addColumn<QString>("original"); // vault-relative; "outside": a file out of the vault; "-": no card
        QTest::addColumn<QString>("line");
        // Running conversions take precedence: this row has a selected card with a PDF in the
        // vault, and the line still speaks only of the jobs.
        QTest::newRow("two conversions")
            << 2 << u"x.pdf"_s
            << u"MarkItDown：2 项转换中 · 输出进入资料库提取文本，不自动进入 canon 或 Memory；"
               u"失败会保留原件并允许稍后重试。"_s;
        QTest::newRow("nothing selected")
            << 0 << u"-"_s
            << u"MarkItDown：支持 PDF、Office、HTML、EPUB、邮件、压缩包和图片等多格式资料；未选择资料。"_s;
        // The extension is matched and shown in lower case, so .PDF is convertible like .pdf.
        QTest::newRow("upper-case PDF")
            << 0 << u".norvelle/research/items/R7/A.PDF"_s
            << u"MarkItDown：选中原件可转 Markdown（.pdf）· 输出只更新资料提取文本，不自动写正文、"
               u"Story Bible、Memory 或 canon；失败保留原件，可重试。"_s;
        QTest::newRow("pages")
            << 0 << u"资料/稿.pages"_s
            << u"MarkItDown：.pages 不在自动转换范围；资料仍可本地保存、手动摘录或使用 OCR / AI 理解。"_s;
        // A file without an extension is shown as .dat, so the sentence has something to name; it
        // counts as not convertible.
        QTest::newRow("no extension")
            << 0 << u"资料/README"_s
            << u"MarkItDown：.dat 不在自动转换范围；资料仍可本地保存、手动摘录或使用 OCR / AI 理解。"_s;
        QTest::newRow("a source outside the vault")
            << 0 << u"outside"_s
            << u"MarkItDown：未找到《 私人日记 》的本地原件；资料卡仍可离线保存、手动摘录或稍后补原件。"_s;
        QTest::newRow("a web address")
            << 0 << u"https://example.com/a.pdf"_s
            << u"MarkItDown：未找到《 私人日记 》的本地原件；资料卡仍可离线保存、手动摘录或稍后补原件。"_s;
    }
    // Each row ends in one line made from the job count, the selected card and whether its
    // original is found. The library is set directly, so no earlier save or selection message is
    // involved.
    void markItDownLine()
    {
        QFETCH(int, jobs);
        QFETCH(QString, original);
        QFETCH(QString, line);
        VaultFixture vault;
        QTemporaryDir elsewhere;
        ResearchTopic &research = vault.model().research();
        research.markItDownJobCount = jobs;
        if (original != u"-"_s) {
            ResearchItem item = card(u"R7"_s, u"2026-01-01 00:00"_s);
            item.title = u" 私人日记 "_s;
            // The file really exists here, outside the vault. The row can therefore only give "not
            // found" because of where the file is, not because it is absent.
            if (original == u"outside"_s) {
                item.sourceURL = elsewhere.filePath(u"私人日记.docx"_s);
                writeTestFile(item.sourceURL, "日记");
            } else if (original.startsWith(u"https:"_s)) {
                item.sourceURL = original;
            } else {
                // The original is created in the vault before the line is asked for; otherwise
                // these rows would end in the message for a missing original.
                vault.write(original);
                item.originalRelativePath = original;
            }
            research.researchLibrary = ResearchLibraryStore{2, {item}};
            research.selectedResearchID = item.id;
        }
        QCOMPARE(research.researchMarkItDownRouteLine(), line);
    }

    void linkToTheChapter_data()
    {
        QTest::addColumn<QString>("related");
        QTest::addColumn<ResearchStatus>("status");
        QTest::addColumn<QString>("linked");
        QTest::addColumn<ResearchStatus>("after");
        // The link text is number and title followed by the path, the same in every row. An
        // existing link is kept in front of it with ； between, while a blank field is replaced, so
        // no stray separator appears.
        const QString label = u"第12章 · 雨夜 · "_s + kChapterPath;
        QTest::newRow("first link, 待整理 becomes 可参考")
            << u"  "_s << ResearchStatus::inbox << label << ResearchStatus::reference;
        QTest::newRow("a second chapter")
            << u"第1章 · 开端 · 01_正文卷/第1章_开端.md"_s << ResearchStatus::candidate
            << u"第1章 · 开端 · 01_正文卷/第1章_开端.md；"_s + label << ResearchStatus::candidate;
        // The label is already the last part of the field, so linking must change neither the text
        // nor the status. Across the rows only 待整理 is moved on by linking.
        QTest::newRow("linked already") << u"旧；"_s + label << ResearchStatus::absorbed << u"旧；"_s + label
                                        << ResearchStatus::absorbed;
        QTest::newRow("暂存 stays") << QString() << ResearchStatus::archived << label << ResearchStatus::archived;
    }
    void linkToTheChapter()
    {
        QFETCH(QString, related);
        QFETCH(ResearchStatus, status);
        QFETCH(QString, linked);
        QFETCH(ResearchStatus, after);
        Book book;
        ResearchItem item = card(u"L"_s, u"2026-01-01 00:00"_s);
        item.relatedChapter = related;
        item.status = status;
        book.select(item);
        book.research.linkSelectedResearchItemToCurrentChapter();
        book.research.linkSelectedResearchItemToCurrentChapter(); // twice: the label once
        QCOMPARE(book.research.researchStatus(), u"已关联当前章"_s);
        const ResearchItem stored = *book.research.selectedResearchItem();
        QCOMPARE(stored.relatedChapter, linked);
        QCOMPARE(stored.status, after);
        // The open draft has to follow the stored card; a draft without the new link would look
        // like an unsaved change and could undo it.
        QCOMPARE(book.research.researchDraft(), stored);
    }

    void linkPreconditions()
    {
        Book book;
        // Nothing is selected yet although a chapter is open, so the missing card is what gets
        // reported.
        book.research.linkSelectedResearchItemToCurrentChapter();
        QCOMPARE(book.research.researchStatus(), u"请先选择一条资料"_s);
        book.research.relinkResearchItemToStoryBible();
        QCOMPARE(book.research.researchStatus(), u"请先选择一条资料"_s);
        book.select(card(u"L"_s, u"2026-01-01 00:00"_s));
        book.bible.vault.chapters().currentChapterContext = std::nullopt;
        // Taken after the card is added and selected, so the comparison at the end covers just the
        // two refused calls.
        const ResearchLibraryStore before = book.research.researchLibrary();
        book.research.linkSelectedResearchItemToCurrentChapter();
        QCOMPARE(book.research.researchStatus(), u"请先打开一个章节"_s);
        book.research.relinkResearchItemToStoryBible(); // the card has no text
        QCOMPARE(book.research.researchStatus(), u"这条资料还没有可用的提取文本"_s);
        QCOMPARE(book.research.researchLibrary(), before);
    }

    // Relinking runs the Story Bible linking (港口, 林舟 and 旧城 in the Story
    // Bible) over the card's text; the message says what it found.
    void relinkMessages_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("hit");
        QTest::addColumn<bool>("suggested");
        QTest::addColumn<QString>("message");
        QTest::newRow("suggestion, no hit")
            << u"城市的制度与规则，地点与组织"_s << false << true << u"已重跑自动关联，未命中现有设定，但已给出归档建议"_s;
        QTest::newRow("suggestion and hits")
            << u"港口的旧事"_s << true << true << u"已根据当前 Story Bible 自动补充关联，并给出归档建议"_s;
        QTest::newRow("nothing") << u"雨后的街"_s << false << false << u"已重跑自动关联，但暂未命中 Story Bible 条目"_s;
    }
    void relinkMessages()
    {
        QFETCH(QString, text);
        QFETCH(bool, hit);
        QFETCH(bool, suggested);
        QFETCH(QString, message);
        Book book;
        // The card holds only a path to its text, so the file is written before the card is
        // selected and relinked.
        book.bible.vault.writeText(u".norvelle/research/items/L/extracted.txt"_s, text);
        ResearchItem item = card(u"L"_s, u"2026-01-01 00:00"_s);
        item.extractedTextRelativePath = u".norvelle/research/items/L/extracted.txt"_s;
        book.select(item);
        book.research.relinkResearchItemToStoryBible();
        QCOMPARE(book.research.researchStatus(), message);
        const ResearchItem relinked = *book.research.selectedResearchItem();
        // Hits and suggestion are checked apart because they are independent: the first row gets a
        // suggested kind from its words without naming any setting of the book.
        QCOMPARE(!relinked.relatedSettings.isEmpty(), hit);
        QCOMPARE(relinked.suggestedSettingKind.has_value(), suggested);
        // The trace is written even when nothing was found, and it records the text's length: 雨后的街
        // gives 4, 港口的旧事 gives 5.
        QVERIFY(relinked.evidenceTrace->matchSignals.contains(u"提取文本："_s + QString::number(text.size()) + u" 字"_s));
    }

    void refreshWithoutAChapter()
    {
        Book book;
        book.storeAndLoad(std::nullopt);
        book.bible.vault.chapters().currentChapterContext = std::nullopt;
        // A marker replaces whatever loading left in the status, so the message compared below
        // must come from the refresh itself.
        book.research.researchStatus = u"标记"_s;
        book.research.refreshCurrentChapterResearch();
        QCOMPARE(book.research.researchStatus(), u"请先打开一个章节，再刷新本章资料"_s);
        QCOMPARE(book.bible.vault.model().shell().statusText(), u"未打开章节"_s);
        QVERIFY(!book.research.selectedResearchID());
    }

    // With no selection, or with a card of another chapter, the refresh moves to the first of the
    // chapter's cards, R2. A card that already belongs to the chapter stays open although it isn't
    // the latest.
    void refreshSelectsOrKeepsTheChaptersCard_data()
    {
        QTest::addColumn<std::optional<QString>>("selected");
        QTest::addColumn<QString>("after");
        QTest::newRow("nothing selected: the latest") << std::optional<QString>() << u"R2"_s;
        QTest::newRow("another chapter's card") << std::optional<QString>(u"R4"_s) << u"R2"_s;
        QTest::newRow("one of the chapter's") << std::optional<QString>(u"R3"_s) << u"R3"_s;
    }
    void refreshSelectsOrKeepsTheChaptersCard()
    {
        QFETCH(std::optional<QString>, selected);
        QFETCH(QString, after);
        Book book;
        book.storeAndLoad(selected);
        if (selected) {
            // The writer typed a note: it is stored, never dropped.
            ResearchItem draft = book.research.researchDraft();
            // Both rows with a selection carry this note, so it has to survive whether the refresh
            // moves to another card, as from R4 to R2, or stays on R3.
            draft.userNotes = u"雨夜里记下的"_s;
            book.research.researchDraft = draft;
        }
        book.research.refreshCurrentChapterResearch();
        QCOMPARE(book.research.researchStatus(), u"已刷新本章资料：3 条资料卡，2 条设定"_s);
        QCOMPARE(book.bible.vault.model().shell().statusText(), u"本章资料已刷新"_s);
        QCOMPARE(book.research.selectedResearchID(), std::optional(after));
        // The open draft equals the stored card, so the refresh leaves nothing half saved behind.
        QCOMPARE(book.research.researchDraft(), *book.research.selectedResearchItem());
        if (selected)
            QCOMPARE(book.research.researchCard(*selected)->userNotes, u"雨夜里记下的"_s);
    }

    void refreshKeepsADraftThatCannotBeSaved()
    {
        Book book;
        book.storeAndLoad(u"R3"_s);
        // A plain file sits where the card's folder has to go, so saving fails. The path is free
        // for it because storeAndLoad() writes only the index.
        book.bible.vault.write(u".norvelle/research/items/R3"_s, "in the way");
        book.research.researchTextInput = u"打过的字"_s;
        book.research.refreshCurrentChapterResearch();
        QCOMPARE(book.research.selectedResearchID(), std::optional<QString>(u"R3"_s));
        // The typed text exists nowhere else once the save has failed, so the refresh must leave
        // both the input and the selection alone and report the failure instead of success.
        QCOMPARE(book.research.researchTextInput(), u"打过的字"_s);
        QVERIFY2(book.research.researchStatus().startsWith(u"资料保存失败："_s),
                 qPrintable(book.research.researchStatus()));
    }
};

QTEST_GUILESS_MAIN(TestResearchChapter)
#include "tst_research_chapter.moc"
