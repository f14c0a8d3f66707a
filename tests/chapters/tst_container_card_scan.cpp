/*
 * Checks how the files of a vault folder become chapter cards: which files pair into one card,
 * which bodies count as written, how characters are counted and when fresh cards are passed on.
 * The tests write files into a new VaultFixture, call containerCards or containerFileURLs on its
 * chapters topic and compare the result, several of them both before and after refreshFileTree, so
 * that the disk walk and the tree give the same answer. A recorder stands in for the card sync and
 * counts the hand-offs. These arrive through the event loop after the scan has returned, so a test
 * must let events run before it trusts the count.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include "app/VaultRelativePath.h"
#include "chapters/ChaptersTopic.h"
#include "chapters/ContainerCaches.h"
#include "support/ChapterProse.h"
#include "support/VaultFixture.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// Counts the hand-offs of fresh cards instead of merging them into the projection.
class RecordingThreadboardCardSync final : public ThreadboardCardSync
{
public:
    void syncChapterCardsFromThreadboard(const QList<ContainerCard> &cards) override
    {
        // Counts calls, not cards: one scan that yields three cards adds 1.
        ++handOffs;
        lastCards = cards;
    }

    int handOffs = 0;
    QList<ContainerCard> lastCards;
};

// Installs the recorder on first use; call it before the scan it watches.
RecordingThreadboardCardSync &handOffs(VaultFixture &vault)
{
    // Held by reference, so the assignment below replaces the topic's own pointer. A second call
    // finds the recorder already there and keeps its count, which lets tests call this both to
    // install it and to read it.
    auto &sync = vault.chapters().threadboardCardSync;
    if (!dynamic_cast<RecordingThreadboardCardSync *>(sync.get()))
        sync = std::make_shared<RecordingThreadboardCardSync>();
    return static_cast<RecordingThreadboardCardSync &>(*sync);
}

// Body text long enough to stand for a real chapter. Its size() is used directly as the expected
// 字数, which works as long as the prose holds no whitespace or Markdown marks, since those are not
// counted.
const QString kProse = chapterProse();

// "title|relativePath|draft relative path|status|hasDraft|字数" of each card.
QStringList describe(VaultFixture &vault, const QList<ContainerCard> &cards)
{
    QStringList lines;
    for (const ContainerCard &card : cards) {
        // A card without a draft keeps an empty column, so its line shows two bars in a row, as in
        // "第02章_风起_细纲.md||有细纲|0|0".
        const QString draft = card.draftURL.isEmpty() ? QString() : vault.vault().vaultRelativePath(card.draftURL);
        lines.append(QStringList{card.title, card.relativePath, draft, card.status, card.hasDraft ? u"1"_s : u"0"_s,
                                 QString::number(card.wordCount)}
                         .join(u'|'));
    }
    return lines;
}

} // namespace

// Each test function builds its own vault, so no cache or hand-off count carries over from one
// test or data row to the next.
class TestContainerCardScan : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void chapterCardPairsCompanionFiles()
    {
        VaultFixture vault;
        handOffs(vault);
        // The draft and the outline below name different viewpoints on purpose: 林岚 here, 沈砚 there.
        // Only then does the pov check show which file wins.
        vault.writeText(u"01_正文卷/第01章_开端.md"_s, u"POV：林岚\n雨夜，林岚回到旧宅。她推开门。屋里无人。"_s + kProse);
        vault.writeText(u"01_正文卷/第01章_开端_细纲.md"_s, u"本章定位：旧宅重逢\n视角：沈砚"_s);
        vault.writeText(u"01_正文卷/第01章_开端_交接记录.md"_s, u"AI 审阅通过"_s);
        // Has no chapter number and sits beside a numbered chapter, so it must not become a card;
        // the size check below expects 1.
        vault.writeText(u"01_正文卷/写作模板.md"_s, u"模板"_s);
        vault.vault().refreshFileTree();

        const QList<ContainerCard> cards = vault.chapters().containerCards(vault.path(u"01_正文卷"_s));

        QCOMPARE(cards.size(), 1);
        const ContainerCard &card = cards.first();
        QCOMPARE(card.id, vault.path(u"01_正文卷/第01章_开端.md"_s));
        QCOMPARE(card.relativePath, u"01_正文卷/第01章_开端.md"_s);
        QCOMPARE(card.title, u"第1章 · 开端"_s);
        QCOMPARE(card.outlineURL, vault.path(u"01_正文卷/第01章_开端_细纲.md"_s));
        QCOMPARE(card.handoffURL, vault.path(u"01_正文卷/第01章_开端_交接记录.md"_s));
        QVERIFY(card.hasDraft && card.hasOutline && card.hasHandoff);
        QCOMPARE(card.status, u"有正文"_s);
        // Taken from the outline's "本章定位：" line with the label removed.
        QCOMPARE(card.summary, u"旧宅重逢"_s);
        QCOMPARE(card.pov, u"沈砚"_s); // the outline before the draft
        // Neither file labels a core event, so the placeholder is expected rather than a guess
        // from the text.
        QCOMPARE(card.coreEvent, u"未标注"_s);
        QCOMPARE(card.aiReviewState, u"已审阅"_s);
        // The first line "POV：林岚" gives 6 and the second 20, which makes 26; punctuation counts
        // and the line break does not. The other 130 are the prose. The outline and the handoff
        // record add nothing.
        QCOMPARE(card.wordCount, qint64(26 + 130));
        QCOMPARE(card.chapterNumber, std::optional<qint64>(1));
        // Handed to the projection once the scan has returned.
        QCOMPARE(handOffs(vault).handOffs, 0);
        // Spins the event loop until the hand-off arrives. The plain compare above must come
        // first, because it proves that nothing was delivered during the scan itself.
        QTRY_COMPARE(handOffs(vault).handOffs, 1);
        QCOMPARE(handOffs(vault).lastCards, cards);
    }

    void cardsOfAFolder_data()
    {
        QTest::addColumn<QStringList>("files"); // "relative path=text"
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QStringList>("cards");
        QTest::addColumn<bool>("handedOff");
        const QString prose = QString::number(kProse.size());
        // A numbered chapter in the manuscript folder. Rows that list some other folder include it
        // so that the vault has a real manuscript besides the folder under test.
        const QString anchor = u"01_正文卷/第一卷/第09章_远行.md="_s + kProse;
        // An outline's words are never a body's: a chapter of an outline alone counts 0 and is not written.
        QTest::newRow("outline only")
            << QStringList{anchor, u"01_正文卷/第一卷/第02章_风起_细纲.md=风起于青萍之末。"_s} << u"01_正文卷/第一卷"_s
            << QStringList{u"第2章 · 风起|01_正文卷/第一卷/第02章_风起_细纲.md||有细纲|0|0"_s,
                           u"第9章 · 远行|01_正文卷/第一卷/第09章_远行.md|01_正文卷/第一卷/第09章_远行.md|有正文|1|"_s +
                               prose}
            << true;
        // The file exists, so the card still names it as its draft, but whitespace alone leaves
        // hasDraft at 0 and the status at 待起稿.
        QTest::newRow("blank body")
            << QStringList{u"01_正文卷/第03章_夜.md= \n"_s} << u"01_正文卷"_s
            << QStringList{u"第3章 · 夜|01_正文卷/第03章_夜.md|01_正文卷/第03章_夜.md|待起稿|0|0"_s} << true;
        // A draft placeholder is a body (its own 字 counted) but not a written chapter.
        QTest::newRow("the draft template's body is not written")
            << QStringList{u"01_正文卷/第06章_雨.md=# 第6章《雨》\n\n正文从这里开始。\n"_s,
                           u"01_正文卷/第06章_雨_细纲.md=雨夜出逃。"_s}
            << u"01_正文卷"_s
            << QStringList{u"第6章 · 雨|01_正文卷/第06章_雨.md|01_正文卷/第06章_雨.md|有细纲|0|14"_s} << true;
        // Counts 10 for the heading and 34 for the quoted line, 44 in all; the leading "#" and ">"
        // and the spaces are left out. With no outline beside it the status falls to 待起稿, where
        // the row above gets 有细纲.
        QTest::newRow("the novel template's starter body is not written")
            << QStringList{u"01_正文卷/第01章_异常进入日常_正文.md=# 第01章 异常进入日常\n\n> "
                           u"正文候选区。请让 AI 根据主纲和细纲生成候选，接受前不要覆盖正式正文。\n"_s}
            << u"01_正文卷"_s
            << QStringList{u"第1章 · 异常进入日常|01_正文卷/第01章_异常进入日常_正文.md|"
                           u"01_正文卷/第01章_异常进入日常_正文.md|待起稿|0|44"_s}
            << true;
        // Five characters are enough: what makes a body unwritten is being blank or a template's
        // text, not being short.
        QTest::newRow("a short start is written")
            << QStringList{u"01_正文卷/第07章_风.md=她推开门。"_s} << u"01_正文卷"_s
            << QStringList{u"第7章 · 风|01_正文卷/第07章_风.md|01_正文卷/第07章_风.md|有正文|1|5"_s} << true;
        // Chapter 4 has a real body, so its candidate leaves no trace in the card. Chapter 5 has
        // only a candidate: it still gets a card, but with no draft path and a count of 0,
        // although the file is full of prose.
        QTest::newRow("a candidate joins, never the draft")
            << QStringList{u"01_正文卷/第04章_雾_候选版.md="_s + kProse, u"01_正文卷/第04章_雾.md="_s + kProse,
                           u"01_正文卷/第05章_雪_候选版.md="_s + kProse}
            << u"01_正文卷"_s
            << QStringList{u"第4章 · 雾|01_正文卷/第04章_雾.md|01_正文卷/第04章_雾.md|有正文|1|"_s + prose,
                           u"第5章 · 雪|01_正文卷/第05章_雪_候选版.md||待起稿|0|0"_s}
            << true;
        // The short suffix sorts before the body's title ("候" before "雾"): still never the draft.
        QTest::newRow("a short candidate name, never the draft")
            << QStringList{u"01_正文卷/第04章_候选.md="_s + kProse, u"01_正文卷/第04章_雾.md="_s + kProse,
                           u"01_正文卷/第05章_候选.md="_s + kProse}
            << u"01_正文卷"_s
            << QStringList{u"第4章 · 雾|01_正文卷/第04章_雾.md|01_正文卷/第04章_雾.md|有正文|1|"_s + prose,
                           u"第5章 · 候选|01_正文卷/第05章_候选.md||待起稿|0|0"_s}
            << true;
        // The b file is written first, yet a is the draft, so the choice follows the name and not
        // the order of creation. The folder gives one card, and b's text is not added to its
        // count.
        QTest::newRow("two bodies of one number")
            << QStringList{u"01_正文卷/第5章_b.md=乙。"_s, u"01_正文卷/第5章_a.md="_s + kProse} << u"01_正文卷"_s
            << QStringList{u"第5章 · a|01_正文卷/第5章_a.md|01_正文卷/第5章_a.md|有正文|1|"_s + prose} << true;
        // Chapters are grouped per subfolder as well as by number, so the two first chapters stay
        // separate cards, with 第一卷 ahead of 第二卷.
        QTest::newRow("one number in two subfolders")
            << QStringList{u"01_正文卷/第二卷/第1章_乙.md="_s + kProse, u"01_正文卷/第一卷/第1章_甲.md="_s + kProse}
            << u"01_正文卷"_s
            << QStringList{u"第1章 · 甲|01_正文卷/第一卷/第1章_甲.md|01_正文卷/第一卷/第1章_甲.md|有正文|1|"_s + prose,
                           u"第1章 · 乙|01_正文卷/第二卷/第1章_乙.md|01_正文卷/第二卷/第1章_乙.md|有正文|1|"_s + prose}
            << true;
        // In file mode each file is its own card, even with a chapter number in its name: the
        // title has no "·", the draft column is empty, the status is 正文 and the words are still
        // counted. Nothing is handed off.
        QTest::newRow("outline folder in file mode")
            << QStringList{anchor, u"00_大纲与设定/第1章_人物.md=人物。"_s, u"00_大纲与设定/世界观.md=世界。"_s}
            << u"00_大纲与设定"_s
            << QStringList{u"第1章 人物|00_大纲与设定/第1章_人物.md||正文|0|3"_s,
                           u"世界观|00_大纲与设定/世界观.md||正文|0|3"_s}
            << false;
        QTest::newRow("instruction folder in file mode")
            << QStringList{anchor, u"AI_指令集/第1章_模板.md=模板。"_s} << u"AI_指令集"_s
            << QStringList{u"第1章 模板|AI_指令集/第1章_模板.md||正文|0|3"_s} << false;
        QTest::newRow("a top folder of chapters is a manuscript folder")
            << QStringList{u"笔记/第1章_草稿.md="_s + kProse} << u"笔记"_s
            << QStringList{u"第1章 · 草稿|笔记/第1章_草稿.md|笔记/第1章_草稿.md|有正文|1|"_s + prose} << true;
        // The cards look like those of file mode, but the folder lies inside the manuscript, so
        // they are handed off all the same.
        QTest::newRow("manuscript folder without numbers")
            << QStringList{anchor, u"01_正文卷/杂记/说明.md=说明。"_s} << u"01_正文卷/杂记"_s
            << QStringList{u"说明|01_正文卷/杂记/说明.md||正文|0|3"_s} << true;
        QTest::newRow("empty folder") << QStringList{anchor, u"01_正文卷/空/图.png=x"_s} << u"01_正文卷/空"_s
                                      << QStringList{} << false;
    }
    void cardsOfAFolder()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, folder);
        QFETCH(QStringList, cards);
        QFETCH(bool, handedOff);
        VaultFixture vault;
        handOffs(vault);
        for (const QString &file : files) {
            // Splits at the first "=" only, so a text may hold further ones, but a path may not.
            const qsizetype split = file.indexOf(u'=');
            vault.writeText(file.left(split), file.mid(split + 1));
        }
        // The folder is walked on disk when the tree does not list it.
        for (bool fromTree : {false, true}) {
            if (fromTree)
                vault.vault().refreshFileTree();
            // Without this the second pass could be answered from the first pass's cards and would
            // not exercise the tree. It also makes both passes build fresh cards, hence the 2
            // hand-offs expected below.
            vault.chapters().containerCardsCache.clear();
            QCOMPARE(describe(vault, vault.chapters().containerCards(vault.path(folder))), cards);
        }
        // Delivers what both scans queued. A retrying compare would not do for the rows that
        // expect 0, as it would pass at once and miss a hand-off still waiting.
        QCoreApplication::processEvents();
        QCOMPARE(handOffs(vault).handOffs, handedOff ? 2 : 0);
    }

    // A linked folder or file inside a volume pulls nothing from outside the vault.
    void linksOutOfTheVaultAreNotListed()
    {
        VaultFixture vault;
        QTemporaryDir outside;
        writeTestFile(outside.filePath(u"第9章_外.md"_s), "外面的文字。");
        vault.writeText(u"01_正文卷/第1章_开端.md"_s, u"正文。"_s);
        // QFile::link takes the target first and the link's name second.
        QVERIFY(QFile::link(outside.path(), vault.path(u"01_正文卷/外部"_s)));
        QVERIFY(QFile::link(outside.filePath(u"第9章_外.md"_s), vault.path(u"01_正文卷/第8章_链.md"_s)));
        for (bool fromTree : {false, true}) {
            if (fromTree)
                vault.vault().refreshFileTree();
            QCOMPARE(vault.chapters().containerFileURLs(vault.path(u"01_正文卷"_s)),
                     QStringList{vault.path(u"01_正文卷/第1章_开端.md"_s)});
        }
        // The linked folder opened itself gives nothing either.
        QCOMPARE(vault.chapters().containerFileURLs(vault.path(u"01_正文卷/外部"_s)), QStringList{});
        // Chapter 9 exists only behind the link, so asking for its draft must say no as well.
        QVERIFY(!vault.chapters().containerHasChapterDraft(9, vault.path(u"01_正文卷"_s)));
    }

    // A folder of thousands of files, listed in runs: each file once, in the
    // tree's order, with its own stamp; links out of the vault left out
    // wherever they fall.
    void bigFolderListsEveryFileOnceInTheTreesOrder()
    {
        VaultFixture vault;
        QTemporaryDir outside;
        writeTestFile(outside.filePath(u"外.md"_s), "外面的文字。");
        QSet<QString> expected;
        for (int n = 1; n <= 2600; ++n) {
            const QString relative = u"01_正文卷/第%1章.md"_s.arg(n, 4, 10, QChar(u'0'));
            // Matches 7, 1007 and 2007, so the three links fall far apart in the listing and 2597
            // real files remain.
            if (n % 1000 == 7) {
                QVERIFY(QFile::link(outside.filePath(u"外.md"_s), vault.path(relative)));
                continue;
            }
            // Lengths run from 1 to 50 characters and differ between neighbours: n = 1 gives 2, n
            // = 2 gives 3. A stamp attached to the next file would therefore show up as a wrong
            // size.
            vault.writeText(relative, QString(n % 50 + 1, u'字'));
            expected.insert(vault.path(relative));
        }
        vault.vault().refreshFileTree();
        const QString folder = vault.path(u"01_正文卷"_s);
        QHash<QString, FileDateAndSize> attributes;
        const QStringList listed = vault.chapters().containerFileURLs(folder, &attributes);
        const FileNode *node = VaultTopic::findFileNode(vault.vault().tree(), folder);
        QVERIFY(node);
        QStringList treeOrder;
        for (const FileNode &child : node->children) {
            if (expected.contains(child.url))
                treeOrder.append(child.url);
        }
        // Guards the comparison below: treeOrder keeps only expected files, so equal sizes mean
        // that the tree itself neither lost nor repeated one.
        QCOMPARE(treeOrder.size(), expected.size());
        QCOMPARE(listed, treeOrder);
        QCOMPARE(attributes.size(), expected.size());
        // A missing stamp or size reads as -1, which no existing file's size can equal.
        for (const QString &file : listed)
            QCOMPARE(attributes.value(file).size.value_or(-1), QFileInfo(file).size());
    }

    void unreadableFileGetsPlaceholders()
    {
        VaultFixture vault;
        // These bytes are not valid UTF-8, so the file exists and can be listed but gives no text.
        vault.write(u"笔记/乱码.md"_s, "\xff\xfe\xfd");
        const QList<ContainerCard> cards = vault.chapters().containerCards(vault.path(u"笔记"_s));
        QCOMPARE(cards.size(), 1);
        const ContainerCard &card = cards.first();
        QCOMPARE(card.summary, u"暂无摘要"_s);
        QCOMPARE(card.pov, u"未标注"_s);
        QCOMPARE(card.wordCount, qint64(0));
        QCOMPARE(card.aiReviewState, u"未审阅"_s);
        QVERIFY(card.updatedAt != u"未知"_s); // the file's time can still be read
        // A failed read must not be kept as if it were an empty text.
        QVERIFY(!vault.chapters().containerTextCache.contains(vault.path(u"笔记/乱码.md"_s)));
    }

    // An unchanged folder is served from the card cache: no file read, no
    // second hand-off; one edited body is the one file read again.
    void unchangedFolderReadsNothing()
    {
        VaultFixture vault;
        handOffs(vault);
        for (int number = 1; number <= 3; ++number) {
            vault.writeText(u"01_正文卷/第%1章_甲.md"_s.arg(number), u"正文。"_s);
            vault.writeText(u"01_正文卷/第%1章_甲_细纲.md"_s.arg(number), u"细纲。"_s);
        }
        vault.vault().refreshFileTree();
        ChaptersTopic &chapters = vault.chapters();
        const QString folder = vault.path(u"01_正文卷"_s);
        const QList<ContainerCard> first = chapters.containerCards(folder);
        QTRY_COMPARE(handOffs(vault).handOffs, 1);
        // Taken after the first full scan, so the later compares measure only the extra reads.
        const qint64 reads = chapters.containerTextCache.fileReads;

        QCOMPARE(chapters.containerCards(folder), first);
        // Gives a wrongly queued second hand-off the chance to arrive before the count is
        // compared.
        QCoreApplication::processEvents();
        QCOMPARE(chapters.containerTextCache.fileReads, reads);
        QCOMPARE(handOffs(vault).handOffs, 1);

        // The body grows from 3 characters to 6, so the file's size changes even where its
        // timestamp is too coarse to. The test does not refresh the tree again; the scan has to
        // notice the edit by itself.
        vault.writeText(u"01_正文卷/第2章_甲.md"_s, u"改过的正文。"_s);
        const QList<ContainerCard> rebuilt = chapters.containerCards(folder);
        QCOMPARE(chapters.containerTextCache.fileReads, reads + 1);
        // Index 1 is chapter 2, the edited one.
        QCOMPARE(rebuilt[1].wordCount, qint64(6));
        QTRY_COMPARE(handOffs(vault).handOffs, 2);
    }

    // Cards name their files relative to the vault they were listed in: a
    // folder listed again after opening its parent as the vault is not
    // served the old vault's cards.
    void anotherVaultListsTheFolderAgain()
    {
        VaultFixture vault;
        handOffs(vault);
        vault.writeText(u"书/01_正文卷/第1章_甲.md"_s, u"正文。"_s);
        const QString inner = vault.path(u"书"_s);
        const QString folder = vault.path(u"书/01_正文卷"_s);
        QVERIFY(vault.vault().switchVault(inner, u"已切换"_s));
        // value(0) gives a default card when the list is empty, so a failed listing ends in a
        // failed compare instead of an out-of-range access.
        QCOMPARE(vault.chapters().containerCards(folder).value(0).relativePath, u"01_正文卷/第1章_甲.md"_s);

        QVERIFY(vault.vault().switchVault(vault.root(), u"已切换"_s));
        // The absolute folder path is the same as before; only the vault root has changed. A card
        // cache keyed by folder alone would still answer "01_正文卷/…" here.
        QCOMPARE(vault.chapters().containerCards(folder).value(0).relativePath, u"书/01_正文卷/第1章_甲.md"_s);
    }
};

// Runs the tests under a QCoreApplication, which supplies the event loop for the hand-offs without
// needing a display.
QTEST_GUILESS_MAIN(TestContainerCardScan)
#include "tst_container_card_scan.moc"
