/*
 * Checks how chapter cards move between the published list and the vault's JSON file: loading,
 * saving, rebuilding from the chapter index, and merging in what a board scan read. The tests
 * drive ChaptersTopic inside a VaultFixture and then look at the published cards and status, at
 * the stored file, and at a counter put in place of the collections rebuild. That counter must be
 * installed with recordCollections before collections() is used. File writes and board merges
 * finish off the main thread, so tests flush the writer or let the event loop run where they need
 * the outcome.
 */
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include "app/BackgroundWriter.h"
#include "app/Clock.h"
#include "app/JsonStore.h"
#include "app/TaskStarter.h"
#include "chapters/BinderOrder.h"
#include "chapters/ChaptersTopic.h"
#include "support/DeferredTurns.h"
#include "support/HeldTaskPool.h"
#include "support/VaultFixture.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// Stored stamps stop at the minute: a save under this clock writes 2025-03-09 21:40 and drops the
// 12 seconds. A test that must tell a second save from the first by its stamp therefore has to
// move the clock on by at least a minute.
const QDateTime kNow(QDate(2025, 3, 9), QTime(21, 40, 12));
const QString kCardsFile = u".norvelle/chapter_cards.json"_s;

// One stored card as JSON, every key present.
QJsonObject cardJson(const QString &path = u"卷/第1章.md"_s)
{
    // The path goes into both relativePath and draftRelativePath, so cards made with different
    // paths differ in nothing else. The load rows start from this complete card and change one or
    // two keys, which ties a failed load to the key that was changed.
    return QJsonObject{{u"title"_s, u"第1章 · 开端"_s},
                       {u"summary"_s, u"摘要"_s},
                       {u"relativePath"_s, path},
                       {u"draftRelativePath"_s, path},
                       {u"outlineRelativePath"_s, u""_s},
                       {u"handoffRelativePath"_s, u""_s},
                       {u"wordCount"_s, 12},
                       {u"status"_s, u"正文"_s},
                       {u"updatedAt"_s, u"2025-03-01 09:00"_s},
                       {u"chapterNumber"_s, 1},
                       {u"hasDraft"_s, true},
                       {u"hasOutline"_s, false},
                       {u"hasHandoff"_s, false},
                       {u"pov"_s, u"林舟"_s},
                       {u"coreEvent"_s, u"渡口相遇"_s},
                       {u"theme"_s, u"未标注"_s},
                       {u"foreshadowing"_s, u"未标注"_s},
                       {u"aiReviewState"_s, u"未审阅"_s},
                       {u"projectionSource"_s, u"threadboard"_s}};
}

// The fields around the cards are valid whatever the cards hold, so when a load of this text
// fails, the cause lies in a card.
QByteArray storeWith(const QJsonArray &cards)
{
    return QJsonDocument(QJsonObject{{u"schemaVersion"_s, 1},
                                     {u"updatedAt"_s, u"2025-03-01 09:00"_s},
                                     {u"source"_s, u"chapter_index"_s},
                                     {u"cards"_s, cards}})
        .toJson();
}

// Works on its own copy, so one base card can serve many rows. Undefined removes the key, while
// Null stores a JSON null. The two are different inputs to the reader: a null chapterNumber loads
// as a card without a number, and a missing projectionSource fails the load.
QJsonObject with(QJsonObject card, const QString &key, const QJsonValue &value)
{
    if (value.isUndefined())
        card.remove(key);
    else
        card.insert(key, value);
    return card;
}

// Fields not set here keep the record's defaults. The rebuild rows rely on that: a card from this
// helper shows hasDraft 0 and 0 words, which tells a kept card from a fresh one built out of the
// index.
ChapterCardRecord card(const QString &path, std::optional<qint64> number, const QString &summary = u"摘要"_s)
{
    ChapterCardRecord record;
    record.title = u"卡"_s;
    record.summary = summary;
    record.relativePath = path;
    record.draftRelativePath = path;
    record.status = u"正文"_s;
    record.chapterNumber = number;
    record.projectionSource = u"threadboard"_s;
    return record;
}

// The role decides the draft flag of a card made from this entry: 正文 gives a card with a draft, 细纲
// one without. The role also becomes the status of that card.
ChapterIndexEntry entry(qint64 number, const QString &title, const QString &path, const QString &role = u"正文"_s)
{
    return ChapterIndexEntry{number, title, role, path, u"2025-03-09 21:40"_s};
}

// The collections rebuild replaced by one that only counts its calls.
void recordCollections(VaultFixture &vault)
{
    vault.chapters().chapterCollectionRebuild = std::make_shared<RecordingChapterCollectionRebuild>();
}

// The cast is unchecked, so recordCollections must have run on this vault first; with another
// rebuild object in place the behaviour is undefined.
RecordingChapterCollectionRebuild &collections(VaultFixture &vault)
{
    return static_cast<RecordingChapterCollectionRebuild &>(*vault.chapters().chapterCollectionRebuild);
}

// Text that does not parse, or that has no cards key, also comes out as an empty array. A size of
// 0 is therefore no proof of a well-formed store, while a size above 0 is proof that cards were
// written.
QJsonArray storedCards(VaultFixture &vault)
{
    return QJsonDocument::fromJson(vault.read(kCardsFile)).object().value(u"cards"_s).toArray();
}

QStringList paths(const QList<ChapterCardRecord> &cards)
{
    QStringList list;
    for (const ChapterCardRecord &card : cards)
        list.append(card.relativePath);
    return list;
}

} // namespace

// Each test builds its own VaultFixture, so cards and files do not pass from one test to the next.
// The background writer is reached through static calls instead, and flushAll is not tied to one
// vault.
class TestChapterCardStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row gives the file's bytes, the number of cards expected after the load, and the start
    // of the status. Only the start is compared, because a failure message goes on with details
    // after the colon.
    void load_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<qsizetype>("count");
        QTest::addColumn<QString>("status");
        const QJsonObject good = cardJson();
        // A default QByteArray is null, and load() takes that to mean that no file is written. An
        // empty but non-null array would create an empty file, which is another case.
        QTest::newRow("no file") << QByteArray() << qsizetype(0) << u"未找到章节卡片投影"_s;
        QTest::newRow("empty cards") << storeWith({}) << qsizetype(0) << u"章节卡片投影为空"_s;
        // The chapter number may be absent, unlike the other fields tried below. The card counts
        // as loaded and its chapterNumber is left unset, which load() checks for rows with a count
        // of 1.
        QTest::newRow("null chapter number") << storeWith({with(good, u"chapterNumber"_s, QJsonValue::Null)})
                                             << qsizetype(1) << u"已加载 1 张章节卡片"_s;
        // 2^52 is 4503599627370496, a whole number that a double still holds exactly, so the word
        // count must survive JSON's number format unchanged. The emoji needs a surrogate pair in a
        // QString and four bytes in UTF-8.
        QTest::newRow("escapes, a four-byte character, a large count")
            << storeWith({good, with(with(cardJson(u"卷/第2章.md"_s), u"summary"_s, u"“引号”\"、换行\n、制表\t、😀"_s),
                                     u"wordCount"_s, qint64(1) << 52)})
            << qsizetype(2) << u"已加载 2 张章节卡片"_s;
        QTest::newRow("unknown key ignored") << storeWith({with(good, u"mood"_s, u"晴"_s), cardJson(u"卷/第2章.md"_s)})
                                             << qsizetype(2) << u"已加载 2 张章节卡片"_s;
        // One incomplete card fails the whole store: the first card here is good, yet the expected
        // count is 0, not 1.
        QTest::newRow("no projectionSource")
            << storeWith({good, with(good, u"projectionSource"_s, QJsonValue::Undefined)}) << qsizetype(0)
            << u"章节卡片投影读取失败："_s;
        // A count must be a whole number. 2.5 is refused and not rounded to 2 or 3, and the null
        // in the next row is not read as 0.
        QTest::newRow("fractional word count")
            << storeWith({with(good, u"wordCount"_s, 2.5)}) << qsizetype(0) << u"章节卡片投影读取失败："_s;
        QTest::newRow("null word count") << storeWith({with(good, u"wordCount"_s, QJsonValue::Null)}) << qsizetype(0)
                                         << u"章节卡片投影读取失败："_s;
        QTest::newRow("not JSON") << QByteArray("{ \"cards\": [") << qsizetype(0) << u"章节卡片投影读取失败："_s;
    }

    void load()
    {
        QFETCH(QByteArray, file);
        QFETCH(qsizetype, count);
        QFETCH(QString, status);
        VaultFixture vault;
        recordCollections(vault);
        if (!file.isNull())
            vault.write(kCardsFile, file);
        ChaptersTopic &chapters = vault.chapters();
        // This old card makes a count of 0 meaningful: when the file is missing or broken, the
        // load has to clear what was published before, not merely add nothing.
        chapters.chapterCards = QList{card(u"卷/旧.md"_s, 9)};
        chapters.loadChapterCardProjection();
        QCOMPARE(chapters.chapterCards().size(), count);
        QVERIFY2(chapters.chapterCardsStatus().startsWith(status), qPrintable(chapters.chapterCardsStatus()));
        // The cards are what the stores' reader makes of the file.
        if (count > 0)
            QCOMPARE(chapters.chapterCards(),
                     readJsonStore<ChapterCardProjectionStore>(vault.path(kCardsFile)).value.cards);
        // The one row with a count of 1 is the card whose number is null, so this checks that null
        // became an unset value and not chapter 0, which is a valid number for a prologue.
        if (count == 1)
            QVERIFY(!chapters.chapterCards().first().chapterNumber);

        // Unchanged, the file is not read again, whatever it held.
        chapters.chapterCards = QList{card(u"卷/旧.md"_s, 9)};
        // The marker status and the old card are put back by hand, so a second read would show in
        // either of them. This holds for the missing and the broken file too: a failed load is
        // also remembered.
        chapters.chapterCardsStatus = u"别的"_s;
        chapters.loadChapterCardProjection();
        QCOMPARE(chapters.chapterCards().size(), 1);
        QCOMPARE(chapters.chapterCardsStatus(), u"别的"_s);

        // Touched, it is.
        vault.write(kCardsFile, storeWith({cardJson(), cardJson(u"卷/第2章.md"_s), cardJson(u"卷/第3章.md"_s)}));
        chapters.loadChapterCardProjection();
        QCOMPARE(chapters.chapterCards().size(), 3);
        QCOMPARE(chapters.chapterCardsStatus(), u"已加载 3 张章节卡片"_s);
        QCOMPARE(chapters.chapterCards(), readJsonStore<ChapterCardProjectionStore>(vault.path(kCardsFile)).value.cards);
    }

    // The file is sorted by chapter number, and cards without a number come last. The input 10,
    // none, 2 is stored as 2, 10, none; sorting by path text would put 第10章 before 第2章.
    void saveWritesInCardOrder()
    {
        VaultFixture vault;
        recordCollections(vault);
        Clock::Override clock(kNow);
        ChaptersTopic &chapters = vault.chapters();
        chapters.chapterCards =
            QList{card(u"卷/第10章.md"_s, 10), card(u"卷/番外.md"_s, std::nullopt), card(u"卷/第2章.md"_s, 2)};
        chapters.saveChapterCardProjection(u"threadboard"_s);
        // Written on the writer's thread; the collections follow its outcome.
        BackgroundWriter::flushAll();
        QCOMPARE(chapters.chapterCardsStatus(), u"已同步 3 张章节卡片"_s);
        // The writer being done is not enough here: the outcome still has to reach the main
        // thread, which needs the event loop that QTRY_COMPARE runs while it waits.
        QTRY_COMPARE(collections(vault).calls, 1);
        QCOMPARE(collections(vault).lastSource, u"chapter_cards"_s);
        // The published list keeps its own order.
        QCOMPARE(chapters.chapterCards().first().relativePath, u"卷/第10章.md"_s);

        const QJsonObject stored = QJsonDocument::fromJson(vault.read(kCardsFile)).object();
        QCOMPARE(stored.value(u"updatedAt"_s).toString(), u"2025-03-09 21:40"_s);
        QCOMPARE(stored.value(u"source"_s).toString(), u"threadboard"_s);
        const QJsonArray cards = stored.value(u"cards"_s).toArray();
        QCOMPARE(cards.size(), 3);
        QCOMPARE(cards[0].toObject().value(u"relativePath"_s).toString(), u"卷/第2章.md"_s);
        QCOMPARE(cards[1].toObject().value(u"relativePath"_s).toString(), u"卷/第10章.md"_s);
        // An unset number leaves the key out of the file altogether instead of storing null,
        // though the reader accepts null as well.
        QVERIFY(!cards[2].toObject().contains(u"chapterNumber"_s));

        // Its own save is not read back.
        chapters.chapterCards = QList<ChapterCardRecord>();
        // The save records the file as already known, so this load skips it and the emptied list
        // stays empty. Reading it back would publish the three cards again.
        chapters.loadChapterCardProjection();
        QVERIFY(chapters.chapterCards().isEmpty());
    }

    // Saving cards equal to those last written leaves the file alone but still reports them as
    // synchronised. Equality is judged by the cards, and it only holds as long as the file on disk
    // is the one that was written.
    void equalCardsAreNotWrittenAgain()
    {
        VaultFixture vault;
        recordCollections(vault);
        // Held in an optional so that emplace can end the first override before the second one
        // starts.
        std::optional<Clock::Override> clock(std::in_place, kNow);
        ChaptersTopic &chapters = vault.chapters();
        chapters.chapterCards = QList{card(u"卷/第1章.md"_s, 1)};
        chapters.saveChapterCardProjection(u"chapter_index"_s);
        const QByteArray first = vault.read(kCardsFile);
        QTRY_COMPARE(collections(vault).calls, 1);

        // Two minutes on, a rewrite would stamp 21:42 in place of 21:40. Equal bytes below thus
        // show that nothing was written, not just that the same cards were.
        clock.emplace(kNow.addSecs(120));
        chapters.chapterCardsStatus = u"别的"_s;
        chapters.saveChapterCardProjection(u"chapter_index"_s);
        QCOMPARE(vault.read(kCardsFile), first);
        QCOMPARE(chapters.chapterCardsStatus(), u"已同步 1 张章节卡片"_s);
        QCOMPARE(collections(vault).calls, 1);

        // A changed card is written, and so are equal cards over a file changed outside.
        chapters.chapterCards = QList{card(u"卷/第1章.md"_s, 1, u"新摘要"_s)};
        chapters.saveChapterCardProjection(u"chapter_index"_s);
        BackgroundWriter::flushAll();
        QTRY_COMPARE(collections(vault).calls, 2);
        // The file now holds no cards while the topic's cards are unchanged. The save has to
        // notice the foreign content and write again, or the stored card would stay lost.
        vault.write(kCardsFile, storeWith({}));
        chapters.saveChapterCardProjection(u"chapter_index"_s);
        BackgroundWriter::flushAll();
        QCOMPARE(storedCards(vault).size(), 1);
        QTRY_COMPARE(collections(vault).calls, 3);
    }

    // An unchanged book saves nothing: the cards a load read count as
    // written (the rebuild at every open), and a book without chapters gets
    // no file of no cards. A disk with no room left must not meet writes of
    // nothing new.
    void nothingNewWritesNoFile()
    {
        VaultFixture vault;
        recordCollections(vault);
        std::optional<Clock::Override> clock(std::in_place, kNow);
        ChaptersTopic &chapters = vault.chapters();
        chapters.chapterCards = QList<ChapterCardRecord>();
        chapters.saveChapterCardProjection(u"chapter_index"_s);
        QVERIFY(!QFileInfo::exists(vault.path(kCardsFile)));
        // No write means no outcome to follow, so the collections rebuild is not called either.
        QCOMPARE(collections(vault).calls, 0);

        vault.write(kCardsFile, storeWith({cardJson()}));
        const QByteArray stored = vault.read(kCardsFile);
        // This load is what makes the next save a no-op: the cards it read become the ones to
        // compare with. The later clock would turn an unwanted write into a changed updatedAt.
        chapters.loadChapterCardProjection();
        clock.emplace(kNow.addSecs(600));
        chapters.saveChapterCardProjection(u"chapter_index"_s);
        QCOMPARE(vault.read(kCardsFile), stored);
        QCOMPARE(chapters.chapterCardsStatus(), u"已同步 1 张章节卡片"_s);
        QCOMPARE(collections(vault).calls, 0);
    }

    // A failed write changes the status only. The published cards stay, so they can be saved
    // again, and the collections are not rebuilt from cards that never reached the disk.
    void failedSaveKeepsTheCards()
    {
        VaultFixture vault;
        recordCollections(vault);
        vault.makeFolder(kCardsFile); // a folder where the file should be
        ChaptersTopic &chapters = vault.chapters();
        chapters.chapterCards = QList{card(u"卷/第1章.md"_s, 1)};
        chapters.saveChapterCardProjection(u"chapter_index"_s);
        BackgroundWriter::flushAll();
        QVERIFY2(chapters.chapterCardsStatus().startsWith(u"章节卡片投影保存失败："_s),
                 qPrintable(chapters.chapterCardsStatus()));
        QCOMPARE(chapters.chapterCards().size(), 1);
        QCOMPARE(collections(vault).calls, 0);
    }

    // The broken file is kept under another name before the new one takes its place, and the
    // status says so after the usual count. The load comes first, as in normal use, and the cards
    // are set after it because a failed load clears them.
    void damagedFileIsSetAsideByTheNextSave()
    {
        VaultFixture vault;
        recordCollections(vault);
        vault.write(kCardsFile, "{ broken");
        ChaptersTopic &chapters = vault.chapters();
        chapters.loadChapterCardProjection();
        chapters.chapterCards = QList{card(u"卷/第1章.md"_s, 1)};
        chapters.saveChapterCardProjection(u"chapter_index"_s);
        BackgroundWriter::flushAll();
        QVERIFY2(chapters.chapterCardsStatus().startsWith(u"已同步 1 张章节卡片；已保留无法读取的原文件："_s),
                 qPrintable(chapters.chapterCardsStatus()));
        QCOMPARE(storedCards(vault).size(), 1);
    }

    // A rebuild matches index entries to existing cards by path. A match keeps what the card knew
    // and gets a new title; an entry without a match gets a fresh card with placeholder texts and
    // 0 words; a card without an entry is dropped.
    void rebuildFromTheIndex_data()
    {
        QTest::addColumn<QList<ChapterCardRecord>>("before");
        QTest::addColumn<QList<ChapterIndexEntry>>("index");
        // "title|summary|status|hasDraft|source|words" per card, in card order.
        QTest::addColumn<QStringList>("expected");
        ChapterCardRecord filled = card(u"卷/第3章_渡口.md"_s, 3, u"林舟到了渡口"_s);
        filled.wordCount = 3200;
        filled.status = u"已写"_s;
        QTest::newRow("empty index empties") << QList{filled} << QList<ChapterIndexEntry>() << QStringList();
        // The chapter title is the same but the path changed from 第3章_渡口 to 第4章_渡口, so the old
        // summary and the 3200 words are not carried over.
        QTest::newRow("renamed chapter gets a fresh card")
            << QList{filled} << QList{entry(4, u"渡口"_s, u"卷/第4章_渡口.md"_s)}
            << QStringList{u"第4章 · 渡口|待从 Threadboard 同步摘要|正文|1|chapter_index|0"_s};
        // Equal numbers: the paths in the natural order of the locale (风 before 序).
        QTest::newRow("prologue titles") << QList<ChapterCardRecord>()
                                         << QList{entry(0, u"序章"_s, u"卷/第0章_序章.md"_s),
                                                  entry(0, u"风起"_s, u"卷/第0章_风起.md"_s)}
                                         << QStringList{
                                                u"楔子 · 风起|待从 Threadboard 同步摘要|正文|1|chapter_index|0"_s,
                                                u"序章|待从 Threadboard 同步摘要|正文|1|chapter_index|0"_s};
        QTest::newRow("outline role has no draft")
            << QList<ChapterCardRecord>() << QList{entry(2, u"雨夜"_s, u"卷/第2章_雨夜_细纲.md"_s, u"细纲"_s)}
            << QStringList{u"第2章 · 雨夜|待从 Threadboard 同步摘要|细纲|0|chapter_index|0"_s};
        // An untitled chapter's card is the number alone, never 第1章 · 第1章.
        ChapterCardRecord doubled = card(u"卷/第1章.md"_s, 1);
        // The stored title already has the doubling, so the row also shows that titles of kept
        // cards are made anew from the index, while the summary 摘要 stays.
        doubled.title = u"第1章 · 第1章"_s;
        QTest::newRow("untitled chapter")
            << QList{doubled} << QList{entry(1, u"第1章"_s, u"卷/第1章.md"_s), entry(2, u"第2章"_s, u"卷/第2章.md"_s)}
            << QStringList{u"第1章|摘要|正文|0|threadboard|0"_s,
                           u"第2章|待从 Threadboard 同步摘要|正文|1|chapter_index|0"_s};
        QTest::newRow("board card keeps what the board read")
            << QList{filled} << QList{entry(3, u"渡口"_s, u"卷/第3章_渡口.md"_s)}
            << QStringList{u"第3章 · 渡口|林舟到了渡口|已写|0|threadboard|3200"_s};
    }

    void rebuildFromTheIndex()
    {
        QFETCH(QList<ChapterCardRecord>, before);
        QFETCH(QList<ChapterIndexEntry>, index);
        QFETCH(QStringList, expected);
        VaultFixture vault;
        recordCollections(vault);
        ChaptersTopic &chapters = vault.chapters();
        chapters.chapterCards = before;
        chapters.chapterIndex = index;
        chapters.rebuildChapterCardProjection();
        QList<ChapterCardRecord> cards = chapters.chapterCards();
        // The published list promises no order, so a copy is sorted before it is compared. Without
        // this the expected lines would depend on the order in which the rebuild met the entries.
        chapters.sortChapterCardsByBinderOrder(cards);
        QStringList lines;
        for (const ChapterCardRecord &c : cards)
            lines.append(QStringList{c.title, c.summary, c.status, c.hasDraft ? u"1"_s : u"0"_s, c.projectionSource,
                                     QString::number(c.wordCount)}
                             .join(u'|'));
        QCOMPARE(lines, expected);
        QCOMPARE(storedCards(vault).size(), expected.size());
        QCOMPARE(chapters.chapterCardsStatus(),
                 expected.isEmpty() ? u"章节卡片投影为空"_s : u"已同步 %1 张章节卡片"_s.arg(expected.size()));
        for (const ChapterCardRecord &c : cards) {
            if (c.projectionSource == u"chapter_index")
                QCOMPARE(c.pov, u"未标注"_s);
        }
    }

    // The batch names 第1章 twice and the later record wins, so the summary ends as 后到. 第2章 is not
    // in the batch and stays, and 第3章 is added: one card for each path.
    void mergeReplacesByPath()
    {
        VaultFixture vault;
        recordCollections(vault);
        ChaptersTopic &chapters = vault.chapters();
        chapters.chapterCards = QList{card(u"卷/第1章.md"_s, 1, u"旧"_s), card(u"卷/第2章.md"_s, 2, u"二"_s)};
        chapters.mergeChapterCardRecords(
            {card(u"卷/第1章.md"_s, 1, u"先到"_s), card(u"卷/第3章.md"_s, 3), card(u"卷/第1章.md"_s, 1, u"后到"_s)},
            u"threadboard"_s);
        QCOMPARE(paths(chapters.chapterCards()), (QStringList{u"卷/第1章.md"_s, u"卷/第2章.md"_s, u"卷/第3章.md"_s}));
        QCOMPARE(chapters.chapterCards().first().summary, u"后到"_s);
        QCOMPARE(QJsonDocument::fromJson(vault.read(kCardsFile)).object().value(u"source"_s).toString(),
                 u"threadboard"_s);
    }

    void boardScansMergeOncePerTurn()
    {
        VaultFixture vault;
        recordCollections(vault);
        vault.write(u"01_正文卷/第一卷/第1章_开端.md"_s, "林舟醒来。");
        vault.write(u"01_正文卷/第二卷/第2章_雨夜.md"_s, "雨下了一夜。");
        vault.write(u"01_正文卷/番外.md"_s, "无号");
        ChaptersTopic &chapters = vault.chapters();
        chapters.containerCards(vault.path(u"01_正文卷/第一卷"_s));
        chapters.containerCards(vault.path(u"01_正文卷/第二卷"_s));
        // Scanning returns before anything is merged. The merge is queued for a later turn, which
        // lets both folders' records go into one merge and one file write. 番外.md lies in neither
        // scanned folder and adds no card.
        QVERIFY(chapters.chapterCards().isEmpty());
        QTRY_COMPARE(chapters.chapterCards().size(), 2);
        // The collections follow the one write's outcome.
        QTRY_COMPARE(collections(vault).calls, 1);
        const ChapterCardRecord &first = chapters.chapterCards().first();
        QCOMPARE(first.projectionSource, u"threadboard"_s);
        QCOMPARE(first.draftRelativePath, u"01_正文卷/第一卷/第1章_开端.md"_s);
        QCOMPARE(storedCards(vault).size(), 2);
    }

    // The board's cards are merged on the pool: while every thread of it is
    // busy the main thread merges nothing. Cards published meanwhile (a
    // rebuild, another board) are not lost: the merge is made again over
    // them, the board's records winning by path.
    void boardCardsMergeOnThePoolOverTheNewestCards()
    {
        VaultFixture vault;
        recordCollections(vault);
        vault.write(u"01_正文卷/第1章_开端.md"_s, "林舟醒来。");
        vault.write(u"01_正文卷/第2章_雨夜.md"_s, "雨下了一夜。");
        ChaptersTopic &chapters = vault.chapters();
        // Leftover pool tasks and queued events are cleared first, so that they cannot publish
        // cards or count as a rebuild during the checks below.
        QVERIFY(waitForPoolTasks(10000));
        QCoreApplication::processEvents();
        const QList<ContainerCard> board = chapters.containerCards(vault.path(u"01_正文卷"_s));
        QCOMPARE(board.size(), 2);

        // Made before the event loop runs again. The board's merge is only handed off in a later
        // turn, so by then the pool's threads are already taken.
        HeldTaskPool held;
        QTRY_VERIFY(held.allHeld());
        // The hand-off's turn and the merge's have passed.
        for (int turn = 0; turn < 4; ++turn)
            QVERIFY(waitPastDeferred(std::chrono::milliseconds(0)));
        QVERIFY(chapters.chapterCards().isEmpty());

        // Another source publishes cards before the merge is taken.
        chapters.chapterCards = QList{card(u"01_正文卷/第2章_雨夜.md"_s, 2, u"旧摘要"_s),
                                      card(u"01_正文卷/第9章_外传.md"_s, 9)};
        // The merge now meets cards that were not there when the board was scanned. 第9章 must
        // survive, and for 第2章, present on both sides, the board's title must replace 卡.
        held.release();
        QTRY_COMPARE(collections(vault).calls, 1);
        QStringList merged = paths(chapters.chapterCards());
        merged.sort();
        QCOMPARE(merged,
                 (QStringList{u"01_正文卷/第1章_开端.md"_s, u"01_正文卷/第2章_雨夜.md"_s, u"01_正文卷/第9章_外传.md"_s}));
        for (const ChapterCardRecord &record : chapters.chapterCards()) {
            if (record.relativePath == board.at(1).relativePath)
                QCOMPARE(record.title, board.at(1).title);
        }
        QCOMPARE(storedCards(vault).size(), 3);
    }

    // A queued merge belongs to the vault it was scanned from. When the project root differs by
    // the time it runs, its cards are neither published nor written to either folder.
    void mergeOfAClosedVaultIsDropped()
    {
        VaultFixture vault;
        recordCollections(vault);
        QTemporaryDir other;
        vault.write(u"01_正文卷/第1章_开端.md"_s, "林舟醒来。");
        ChaptersTopic &chapters = vault.chapters();
        chapters.containerCards(vault.path(u"01_正文卷"_s));
        // The vault changes before the queued merge runs.
        vault.vault().projectRoot = other.path();
        // Queued after the hand-off, this marker's own follow-up runs after the merge job.
        bool passed = false;
        // Queued calls to one object run in the order they were posted, so two nested ones outlast
        // the two steps of the merge. Waiting for this marker gives the checks below a fixed
        // point, where a bare look at an empty list could simply be too early.
        QMetaObject::invokeMethod(
            &chapters,
            [&] {
                QMetaObject::invokeMethod(
                    &chapters, [&passed] { passed = true; }, Qt::QueuedConnection);
            },
            Qt::QueuedConnection);
        QTRY_VERIFY(passed);
        QVERIFY(chapters.chapterCards().isEmpty());
        QCOMPARE(collections(vault).calls, 0);
        QVERIFY(!QFileInfo::exists(vault.path(kCardsFile)));
        QVERIFY(!QFileInfo::exists(other.filePath(kCardsFile)));
    }
};

// Runs on a QCoreApplication without a GUI, which is enough for the queued calls and QTRY waits.
// The moc include below is needed because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestChapterCardStore)
#include "tst_chapter_card_store.moc"
