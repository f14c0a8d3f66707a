/*
 * Checks the queues of chapters that need work: storing and loading them, reading planned chapters
 * from the main outline's table, sorting cards and plan into collections, and scoring collections
 * against a request. The early tests call the pure builders directly or do one load or save; the
 * later ones go through ChaptersTopic, where a written card save starts a rebuild on the pool
 * whose result is published and then written. Those tests have to step through the writer, the
 * pool and the event loop in that order, since each stage starts only after the one before it has
 * delivered.
 */
#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "app/BackgroundWriter.h"
#include "ai/chat/ChatServices.h"
#include "ai/context/AIContextBackgroundBuilder.h"
#include "app/Clock.h"
#include "app/JsonStore.h"
#include "app/LaunchHold.h"
#include "app/TaskStarter.h"
#include "chapters/ChapterCollections.h"
#include "chapters/ChaptersTopic.h"
#include "chapters/MainOutlinePlan.h"
#include "support/VaultFixture.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// Stamps are cut to the minute, so files written under this clock carry 2025-03-09 21:40. Tests
// that look for an unwanted rewrite move on by 120 seconds, which would give 21:42.
const QDateTime kNow(QDate(2025, 3, 9), QTime(21, 40, 12));
const QString kFile = u".norvelle/chapter_collections.json"_s;

// A complete member that the reader accepts. Rows take keys away from it to find out which ones
// are required: chapterNumber is not, reason is.
QJsonObject memberJson()
{
    return QJsonObject{{u"relativePath"_s, u"卷/第1章.md"_s}, {u"title"_s, u"第1章 · 开端"_s},
                       {u"chapterNumber"_s, 1},                {u"status"_s, u"正文"_s},
                       {u"wordCount"_s, 12},                   {u"reason"_s, u"缺少细纲"_s}};
}

QJsonObject collectionJson(const QJsonArray &members)
{
    return QJsonObject{{u"id"_s, u"needs-outline"_s},      {u"title"_s, u"待补细纲"_s}, {u"summary"_s, u"摘要"_s},
                       {u"kind"_s, u"missing_outline"_s}, {u"priority"_s, 20},        {u"suggestedPrompt"_s, u"问"_s},
                       {u"members"_s, members}};
}

// The fields around the collections are valid, so a failed load points at the collections passed
// in.
QByteArray storeWith(const QJsonArray &collections)
{
    return QJsonDocument(QJsonObject{{u"schemaVersion"_s, 1},
                                     {u"updatedAt"_s, u"2025-03-01 09:00"_s},
                                     {u"source"_s, u"chapter_cards"_s},
                                     {u"collections"_s, collections}})
        .toJson();
}

// Takes the object by value, so the caller's member or collection stays whole for the next row.
QJsonObject without(QJsonObject object, const QString &key)
{
    object.remove(key);
    return object;
}

// A card that needs nothing: drafted at length, outlined, handed off, reviewed.
ChapterCardRecord settledCard(qint64 number)
{
    // The tests spoil one field at a time, so the result has to stay clear of each collection on
    // its own. 2000 words lies above the 1800 limit for short drafts, 未标注 counts as no
    // foreshadowing, and the summary has no word such as 钩子 that would suggest some.
    ChapterCardRecord card;
    card.title = u"第%1章 · 章"_s.arg(number);
    card.summary = u"平静的一章"_s;
    card.relativePath = u"正文/第%1章.md"_s.arg(number);
    card.draftRelativePath = card.relativePath;
    card.wordCount = 2000;
    card.status = u"正文"_s;
    card.chapterNumber = number;
    card.hasDraft = card.hasOutline = card.hasHandoff = true;
    card.coreEvent = u"赶路"_s;
    card.foreshadowing = u"未标注"_s;
    card.aiReviewState = u"已审阅"_s;
    card.projectionSource = u"chapter_index"_s;
    return card;
}

QString planTable(int chapters)
{
    // Row i has the title 计划i, goal 目标i and event 事件i, so a wrong column or row shows up by name
    // in a compared reason. The header and separator lines have to be skipped by the parser.
    QString text = u"# 总纲\n\n| 章 | 标题 | 目标 | 事件 | 伏笔 |\n|---|---|---|---|---|\n"_s;
    for (int i = 1; i <= chapters; ++i)
        text += u"| %1 | 计划%1 | 目标%1 | 事件%1 | 无 |\n"_s.arg(i);
    return text;
}

// The pointer leads into the list passed in, so the list must outlive it: callers keep the built
// list in a variable and do not pass a temporary.
const ChapterCollectionRecord *findCollection(const QList<ChapterCollectionRecord> &list, const QString &id)
{
    for (const ChapterCollectionRecord &c : list) {
        if (c.id == id)
            return &c;
    }
    return nullptr;
}

// Members without a chapter number become -1, a value outside the plan's range, so they can be
// compared in place with the numbered ones.
QList<qint64> numbers(const ChapterCollectionRecord &collection)
{
    QList<qint64> list;
    for (const ChapterCollectionMember &member : collection.members)
        list.append(member.chapterNumber.value_or(-1));
    return list;
}

} // namespace

class TestChapterCollections : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The rows give the file, the expected count and the start of the status, and a null file
    // means none is written. One bad collection or member fails the whole store.
    void load_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<qsizetype>("count");
        QTest::addColumn<QString>("status");
        const QJsonObject member = memberJson();
        QTest::newRow("no file") << QByteArray() << qsizetype(0) << u"未找到章节筛选集投影"_s;
        QTest::newRow("empty") << storeWith({}) << qsizetype(0) << u"章节筛选集为空"_s;
        // Loose chapters have no number, so its absence is valid and the collection loads as
        // usual.
        QTest::newRow("no chapter number")
            << storeWith({collectionJson({without(member, u"chapterNumber"_s)})}) << qsizetype(1)
            << u"已加载 1 个章节筛选集"_s;
        QJsonObject escaped = member;
        // The reason is free text: both quotation mark styles, a line break and a character
        // outside the basic plane must come back exactly as stored.
        escaped.insert(u"reason"_s, u"“引号”\"、换行\n、😀"_s);
        QTest::newRow("escapes, a four-byte character")
            << storeWith({collectionJson({member, escaped})}) << qsizetype(1) << u"已加载 1 个章节筛选集"_s;
        QTest::newRow("no priority") << storeWith({without(collectionJson({member}), u"priority"_s)}) << qsizetype(0)
                                     << u"章节筛选集读取失败："_s;
        QTest::newRow("member without reason") << storeWith({collectionJson({without(member, u"reason"_s)})})
                                               << qsizetype(0) << u"章节筛选集读取失败："_s;
        QTest::newRow("not JSON") << QByteArray("{ \"collections\": [") << qsizetype(0) << u"章节筛选集读取失败："_s;
    }

    void load()
    {
        QFETCH(QByteArray, file);
        QFETCH(qsizetype, count);
        QFETCH(QString, status);
        VaultFixture vault;
        if (!file.isNull())
            vault.write(kFile, file);
        ChaptersTopic &chapters = vault.chapters();
        chapters.loadChapterCollections();
        QCOMPARE(chapters.chapterCollections().size(), count);
        QVERIFY2(chapters.chapterCollectionsStatus().startsWith(status), qPrintable(chapters.chapterCollectionsStatus()));
        // The collections are what the stores' reader makes of the file.
        if (count > 0)
            QCOMPARE(chapters.chapterCollections(),
                     readJsonStore<ChapterCollectionStore>(vault.path(kFile)).value.collections);
        // An unchanged file, broken or not, is not read again.
        chapters.chapterCollectionsStatus = u"保持"_s;
        chapters.loadChapterCollections();
        QCOMPARE(chapters.chapterCollectionsStatus(), u"保持"_s);
    }

    // The file is sorted by priority, lowest first, and then by title with digits compared as
    // numbers. Of b, a, c the one with priority 5 leads, and at priority 20 第2章 comes before 第10章,
    // which gives c, a, b.
    void saveOmitsMissingNumberAndSortsTitles()
    {
        VaultFixture vault;
        Clock::Override clock(kNow);
        ChaptersTopic &chapters = vault.chapters();
        ChapterCollectionMember loose{u"卷/番外.md"_s, u"番外"_s, std::nullopt, u"正文"_s, 3, u"缺少细纲"_s};
        chapters.chapterCollections = QList{
            ChapterCollectionRecord{u"b"_s, u"第10章"_s, u"s"_s, u"k"_s, 20, u"p"_s, {loose}},
            ChapterCollectionRecord{u"a"_s, u"第2章"_s, u"s"_s, u"k"_s, 20, u"p"_s, {}},
            ChapterCollectionRecord{u"c"_s, u"最先"_s, u"s"_s, u"k"_s, 5, u"p"_s, {}},
        };
        chapters.saveChapterCollections(u"chapter_cards"_s);
        QCOMPARE(chapters.chapterCollectionsStatus(), u"已同步 3 个章节筛选集"_s);
        const QJsonObject root = QJsonDocument::fromJson(vault.read(kFile)).object();
        QCOMPARE(root.value(u"updatedAt"_s).toString(), u"2025-03-09 21:40"_s);
        const QJsonArray stored = root.value(u"collections"_s).toArray();
        QStringList ids;
        for (const QJsonValue &c : stored)
            ids.append(c.toObject().value(u"id"_s).toString());
        QCOMPARE(ids, (QStringList{u"c"_s, u"a"_s, u"b"_s}));
        // Index 2 is collection b, the one with the loose member. Its unset number must leave out
        // the key, not store 0 or a null.
        QVERIFY(!stored.at(2).toObject().value(u"members"_s).toArray().at(0).toObject().contains(u"chapterNumber"_s));
        // The published list keeps its order; the next load skips the file just written.
        QCOMPARE(chapters.chapterCollections().constFirst().id, u"b"_s);
        // A load that read the file back would publish the sorted order and put c first, so b
        // still leading shows that the topic's own write was skipped.
        chapters.loadChapterCollections();
        QCOMPARE(chapters.chapterCollections().constFirst().id, u"b"_s);
    }

    // A row counts as a plan when it has at least three cells and its first is a whole number from
    // 1 to the limit, here 120. The cards come out by number, not in table order.
    void planRows_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QStringList>("titles");
        // The header has no number in its first cell and the separator only dashes, so neither
        // makes a card. The bold marks around the title are removed.
        QTest::newRow("header and separator")
            << u"| 章 | 标题 | 目标 |\n|---|---|---|\n| 3 | **初入江湖** | 主角下山 | 遇到师兄 | 埋下玉佩伏笔 |\n"_s
            << QStringList{u"第3章 · 初入江湖"_s};
        // 0, -1 and 121 fall just outside 1 to 120. A leading plus sign is accepted, so +4 is
        // chapter 4.
        QTest::newRow("out of range") << u"| 0 | 零 | a |\n| -1 | 负 | a |\n| 121 | 过 | a |\n| +4 | 四 | a |\n"_s
                                      << QStringList{u"第4章 · 四"_s};
        // The first row for 5 has no title and makes no card, but it still uses up the number: the
        // later row for 5 is not taken as a replacement. Double quotes in a title turn into single
        // ones.
        QTest::newRow("first row of a number decides")
            << u"| 5 |  | a |\n| 5 | 后来 | a |\n| 6 | 六 | a |\n| 2 | 二\"号\" | a |\n"_s
            << QStringList{u"第2章 · 二'号'"_s, u"第6章 · 六"_s};
        // Each row fails for its own reason: only two cells, a Chinese numeral where digits are
        // needed, and a 20-digit number that does not fit in 64 bits and must not wrap into the
        // valid range.
        QTest::newRow("two cells, no number, overflow")
            << u"| 7 | 七 |\n| 七 | 七 | a |\n| 99999999999999999999 | 大 | a |\n"_s << QStringList{};
    }

    void planRows()
    {
        QFETCH(QString, table);
        QFETCH(QStringList, titles);
        QStringList got;
        for (const ChapterCardRecord &card : mainOutlinePlanCards(table, u"总纲.md"_s, 120, u"t"_s))
            got.append(card.title);
        QCOMPARE(got, titles);
    }

    // A plan card is no real chapter file, so its path is the outline's path with the chapter as a
    // fragment, such as 大纲/总纲.md#第3章. This keeps the paths of several plan cards from one outline
    // distinct.
    void planCardFields()
    {
        const QList<ChapterCardRecord> cards = mainOutlinePlanCards(
            u"| 3 | **初入江湖** | 主角下山 | 遇到师兄 | 埋下玉佩伏笔 |\n| 4 | 空 | --- |\n"_s, u"大纲/总纲.md"_s, 120,
            u"2025-03-09 21:40"_s);
        QCOMPARE(cards.size(), 2);
        QCOMPARE(cards[0].summary, u"主角下山 / 遇到师兄"_s);
        QCOMPARE(cards[0].foreshadowing, u"埋下玉佩伏笔"_s);
        QCOMPARE(cards[0].relativePath, u"大纲/总纲.md#第3章"_s);
        QCOMPARE(cards[0].status, u"主纲计划"_s);
        QCOMPARE(cards[0].projectionSource, u"main_outline"_s);
        // A cell of dashes counts as empty. Row 4 has no other content after its title, so
        // summary, event and foreshadowing fall back to their placeholder texts.
        QCOMPARE(cards[1].summary, u"主纲已规划，待生成细纲或正文候选。"_s);
        QCOMPARE(cards[1].coreEvent, u"待细纲确认"_s);
        QCOMPARE(cards[1].foreshadowing, u"未标注"_s);
    }

    // The limit counts the kept characters and the mark comes on top: 221 characters cut at 220
    // give 221 with the ellipsis. Text is trimmed first, so short text loses its outer spaces and
    // gets no mark.
    void clipping()
    {
        const QString long221 = QString(221, u'字');
        QCOMPARE(clippedText(long221, 220), QString(220, u'字') + u"…"_s);
        QCOMPARE(clippedText(u"  短 "_s, 220), u"短"_s);
        // A cut that ends in spaces drops them before the mark.
        QCOMPARE(clippedText(u"ab  cd"_s, 3), u"ab…"_s);
    }

    // Each card starts out settled and differs in what the row is about, so the collection it
    // lands in follows from that difference. The reason texts are compared whole because they are
    // stored and shown as they are.
    void buildMembers_data()
    {
        QTest::addColumn<ChapterCardRecord>("card");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("reason"); // empty: not a member
        ChapterCardRecord empty = settledCard(1);
        empty.wordCount = 0;
        ChapterCardRecord undrafted = settledCard(1);
        undrafted.hasDraft = false;
        ChapterCardRecord pending = settledCard(1);
        // The status alone is enough: even with 3000 words, a chapter marked 待起稿 is queued for
        // writing.
        pending.wordCount = 3000;
        pending.status = u"待起稿"_s;
        ChapterCardRecord s1799 = settledCard(1);
        // The limit is exclusive: 1799 words is short, 1800 is not.
        s1799.wordCount = 1799;
        ChapterCardRecord s1800 = settledCard(1);
        s1800.wordCount = 1800;
        ChapterCardRecord unreviewed = settledCard(1);
        unreviewed.aiReviewState = u"未审阅"_s;
        ChapterCardRecord hook = settledCard(1);
        hook.summary = u"留下钩子"_s;
        ChapterCardRecord marked = settledCard(1);
        // A marked field is trimmed and becomes the reason itself, while a hint found only in the
        // summary gets a general sentence.
        marked.foreshadowing = u"  玉佩 "_s;
        ChapterCardRecord noHandoff = settledCard(1);
        noHandoff.hasHandoff = false;
        QTest::newRow("0 words") << empty << u"next-writing"_s << u"正文为空或待扩写"_s;
        QTest::newRow("no draft") << undrafted << u"next-writing"_s << u"尚未形成正文"_s;
        QTest::newRow("待起稿 status") << pending << u"next-writing"_s << u"正文为空或待扩写"_s;
        QTest::newRow("1799 words") << s1799 << u"short-drafts"_s << u"正文约 1799 字，可能需要扩写或确认体量目标"_s;
        QTest::newRow("1800 words") << s1800 << u"short-drafts"_s << QString();
        QTest::newRow("unreviewed") << unreviewed << u"needs-review"_s << u"审阅状态：未审阅"_s;
        QTest::newRow("hook in summary") << hook << u"foreshadowing"_s << u"摘要或核心事件提到伏笔/埋点"_s;
        QTest::newRow("marked field") << marked << u"foreshadowing"_s << u"玉佩"_s;
        QTest::newRow("no handoff") << noHandoff << u"needs-handoff"_s << u"有正文但缺交接记录"_s;
        QTest::newRow("no handoff, no draft") << undrafted << u"needs-handoff"_s << QString();
    }

    void buildMembers()
    {
        QFETCH(ChapterCardRecord, card);
        QFETCH(QString, id);
        QFETCH(QString, reason);
        const QList<ChapterCollectionRecord> built = buildChapterCollections({card}, {});
        const ChapterCollectionRecord *found = findCollection(built, id);
        if (reason.isEmpty()) {
            // Collections without members are left out of the result, so with a single card "not a
            // member" means that the whole collection is missing.
            QVERIFY(!found);
            return;
        }
        QVERIFY(found);
        QCOMPARE(found->members.size(), 1);
        QCOMPARE(found->members[0].reason, reason);
    }

    // Plan gaps are the planned numbers that no card has. With cards 2 and 10 and a plan of 1 to
    // 5, the gaps are 1, 3, 4 and 5. The loose card has no number and so covers none.
    void buildOrderAndGaps()
    {
        ChapterCardRecord ten = settledCard(10);
        ChapterCardRecord two = settledCard(2);
        ChapterCardRecord loose = settledCard(1);
        loose.chapterNumber.reset();
        loose.relativePath = u"正文/番外.md"_s;
        for (ChapterCardRecord *card : {&ten, &two, &loose})
            card->hasOutline = false;
        const QList<ChapterCardRecord> plan =
            mainOutlinePlanCards(planTable(5), u"总纲.md"_s, 120, u"t"_s);
        const QList<ChapterCollectionRecord> built = buildChapterCollections({ten, loose, two}, plan);
        QCOMPARE(built.size(), 2);
        QCOMPARE(built[0].id, u"outline-gaps"_s);
        QCOMPARE(numbers(built[0]), (QList<qint64>{1, 3, 4, 5}));
        QCOMPARE(built[0].members[0].reason, u"主纲计划尚未落地：目标1 / 事件1"_s);
        QCOMPARE(built[1].id, u"needs-outline"_s);
        // Members are sorted by number with unnumbered ones last: the input 10, loose, 2 becomes
        // 2, 10, loose.
        QCOMPARE(numbers(built[1]), (QList<qint64>{2, 10, -1}));
    }

    // Goes through three states of one vault: a plan without cards, cards that cover the plan and
    // need nothing, and the same cards again.
    void rebuild()
    {
        VaultFixture vault;
        Clock::Override clock(kNow);
        ChaptersTopic &chapters = vault.chapters();
        vault.writeMainOutline(u"总纲.md"_s, planTable(20));
        chapters.rebuildChapterCollections(u"chapter_cards"_s);
        QJsonObject root = QJsonDocument::fromJson(vault.read(kFile)).object();
        // The caller passed chapter_cards, but with no cards the collections come from the plan
        // alone and the stored source says main_outline.
        QCOMPARE(root.value(u"source"_s).toString(), u"main_outline"_s);
        QCOMPARE(chapters.chapterCollections().size(), 2);
        QCOMPARE(chapters.chapterCollections()[0].id, u"outline-plan"_s);
        QCOMPARE(chapters.chapterCollections()[0].members.size(), 20);
        // The full plan collection lists all 20 chapters, while the second one, the queue to work
        // on, stops at the first 12.
        QCOMPARE(numbers(chapters.chapterCollections()[1]), (QList<qint64>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
        QCOMPARE(chapters.chapterCollectionsStatus(), u"已同步 2 个章节筛选集"_s);

        // Cards that need nothing and cover the whole plan: an empty store.
        QList<ChapterCardRecord> cards;
        for (int i = 1; i <= 20; ++i)
            cards.append(settledCard(i));
        chapters.chapterCards = cards;
        chapters.rebuildChapterCollections(u"chapter_cards"_s);
        // An empty result is published and written as well. Skipping it would leave the two plan
        // collections on disk, to be loaded again later.
        QVERIFY(chapters.chapterCollections().isEmpty());
        QCOMPARE(chapters.chapterCollectionsStatus(), u"章节筛选集为空"_s);
        root = QJsonDocument::fromJson(vault.read(kFile)).object();
        QCOMPARE(root.value(u"source"_s).toString(), u"chapter_cards"_s);
        QVERIFY(root.value(u"collections"_s).toArray().isEmpty());

        // An unchanged rebuild, a minute later, rewrites nothing.
        Clock::Override later(kNow.addSecs(120));
        chapters.rebuildChapterCollections(u"chapter_cards"_s);
        QCOMPARE(chapters.chapterCollectionsStatus(), u"章节筛选集为空"_s);
        QCOMPARE(QJsonDocument::fromJson(vault.read(kFile)).object().value(u"updatedAt"_s).toString(),
                 u"2025-03-09 21:40"_s);
    }

    // Fixes exact scores, so a change in how requests are weighed shows up here. A queue that fits
    // the request has to beat the plan gaps: 130 against 121 for the next step, 112 against 95 for
    // handoffs.
    void builtQueueScores_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("score");
        QTest::newRow("next step, queue") << u"下一步写什么"_s << u"next-writing"_s << 130;
        QTest::newRow("next step, gaps") << u"下一步写什么"_s << u"outline-gaps"_s << 121;
        QTest::newRow("handoff") << u"哪些章节缺交接"_s << u"needs-handoff"_s << 112;
        QTest::newRow("handoff, gaps") << u"哪些章节缺交接"_s << u"outline-gaps"_s << 95;
        QTest::newRow("outline, whole title") << u"待补细纲"_s << u"needs-outline"_s << 140;
    }

    void builtQueueScores()
    {
        QFETCH(QString, request);
        QFETCH(QString, id);
        QFETCH(int, score);
        // A bare card (an empty draft, no outline, handoff or review) and a
        // plan gap: every collection but the short drafts and foreshadowing.
        ChapterCardRecord bare;
        bare.hasDraft = true;
        bare.title = u"第1章 · 起"_s;
        bare.relativePath = u"正文/第1章.md"_s;
        bare.chapterNumber = 1;
        bare.foreshadowing = u"未标注"_s;
        bare.aiReviewState = u"未审阅"_s;
        // The plan has chapters 1 and 2 and the card covers 1, so chapter 2 is the gap. The card
        // has a draft flag but 0 words, which puts it in the writing queue.
        const QList<ChapterCollectionRecord> built =
            buildChapterCollections({bare}, mainOutlinePlanCards(planTable(2), u"总纲.md"_s, 120, u"t"_s));
        const ChapterCollectionRecord *found = findCollection(built, id);
        QVERIFY(found);
        // The request is lowercased by the caller before it is scored, as the function gets it
        // here.
        QCOMPARE(AIContextBackgroundBuilder::chapterQueueRelevance(*found, request.toLower()), score);
    }

    // Priority comes from a file and can be any 64-bit value. A lower number means a higher score,
    // and the result has to stay in bounds: a huge priority ends at 0, the lowest at 1000100. The
    // lowest qint64 has no positive counterpart, so plain negation would overflow.
    void extremePriority_data()
    {
        QTest::addColumn<qint64>("priority");
        QTest::addColumn<int>("score");
        QTest::newRow("9e18") << qint64(9'000'000'000'000'000'000) << 0;
        QTest::newRow("lowest") << std::numeric_limits<qint64>::min() << 1'000'100;
    }

    void extremePriority()
    {
        QFETCH(qint64, priority);
        QFETCH(int, score);
        ChapterCollectionRecord hand{u"x"_s, u"手写"_s, u"s"_s, u"other"_s, priority, u"p"_s, {}};
        QCOMPARE(AIContextBackgroundBuilder::chapterQueueRelevance(hand, u"接下来"_s), score);
    }

    // The steps build on each other in one vault: first a request that asks for no queue, then one
    // that does while nothing exists, then with a plan only, and last with a stored file.
    void hintQueues()
    {
        VaultFixture vault;
        const QString asked = u"下一步写什么"_s;
        QCOMPARE(chapterSmartQueueHint(vault.model(), u"帮我润色这段"_s), u"章节智能队列：本轮未命中。"_s);
        QCOMPARE(chapterSmartQueueHint(vault.model(), asked), u"章节智能队列：命中下一步意图，但当前没有可用队列。"_s);

        // No collections anywhere: the plan's transient queues, nothing written.
        vault.writeMainOutline(u"总纲.md"_s, planTable(30));
        QCOMPARE(chapterSmartQueueHint(vault.model(), asked),
                 u"章节智能队列：下一步写作队列 · 12 章 · 首选 第1章《计划1》：主纲计划章节，尚未落地为正文 · "
                 "建议：先选队列首章，判断是否缺细纲；正文写入必须走章节正文候选和提案差异。"_s);
        // The queues made from the plan are for this answer only, as their id says. They are not
        // published or saved, which would make them look like a real store to the next load.
        QCOMPARE(vault.chapters().chapterQueueCollections()[0].id, u"outline-plan-transient"_s);
        QVERIFY(vault.chapters().chapterCollections().isEmpty());
        QVERIFY(!QFileInfo::exists(vault.path(kFile)));

        // A store on disk is loaded when nothing is published.
        vault.write(kFile, storeWith({collectionJson({memberJson()})}));
        QCOMPARE(
            chapterSmartQueueHint(vault.model(), u"待补细纲"_s),
            u"章节智能队列：待补细纲 · 1 章 · 首选 第1章《开端》：缺少细纲 · 建议：补目标章细纲和章节合同，不直接写正文。"_s);
        // The hint loaded and published the stored collection, which now goes before the plan. The
        // advice in the text depends on the kind of collection, not on its stored prompt, which is
        // only 问.
        QCOMPARE(vault.chapters().chapterCollections().size(), 1);
    }

    void cardSaveRebuildsCollections()
    {
        VaultFixture vault;
        ChaptersTopic &chapters = vault.chapters();
        ChapterCardRecord card = settledCard(1);
        card.hasOutline = false;
        chapters.chapterCards = QList{card};
        chapters.saveChapterCardProjection(u"chapter_index"_s);
        // Two flushes for two files: this one lands the cards, whose outcome starts the rebuild.
        // The collections are queued for writing only after that, so the second flush has to come
        // after the wait.
        BackgroundWriter::flushAll();
        QTRY_COMPARE(chapters.chapterCollectionsStatus(), u"已同步 1 个章节筛选集"_s);
        BackgroundWriter::flushAll();
        QVERIFY(QFileInfo::exists(vault.path(kFile)));
    }
    // The rebuild after a written card save runs on the pool. Of two quick
    // saves the newest cards' collections are published and stored; cards
    // whose collections come out the same write no new store.
    void cardSavesEndWithTheNewestCollections()
    {
        VaultFixture vault;
        std::optional<Clock::Override> clock(std::in_place, kNow);
        ChaptersTopic &chapters = vault.chapters();
        int published = 0;
        // The signal covers all published properties of the topic, so the lambda compares
        // addresses and counts only changes of the collections.
        QObject::connect(&chapters, &Topic::changed, [&](const PublishedBase *property) {
            published += property == &chapters.chapterCollections;
        });
        ChapterCardRecord first = settledCard(1);
        first.hasOutline = false;
        ChapterCardRecord second = settledCard(2);
        second.hasHandoff = false;
        chapters.chapterCards = QList{first};
        chapters.saveChapterCardProjection(u"chapter_index"_s);
        chapters.chapterCards = QList{second};
        // Saved again before the first outcome can be handled on the main thread. The single
        // publication and the needs-handoff result show that the first cards' collections,
        // needs-outline, did not come through.
        chapters.saveChapterCardProjection(u"chapter_index"_s);
        BackgroundWriter::flushAll();
        QTRY_COMPARE(published, 1);
        QCOMPARE(chapters.chapterCollections(), buildChapterCollections({second}, {}));
        QCOMPARE(chapters.chapterCollectionsStatus(), u"已同步 1 个章节筛选集"_s);
        BackgroundWriter::flushAll();
        const auto stored = [&vault] { return QJsonDocument::fromJson(vault.read(kFile)).object(); };
        const QJsonArray collections = stored().value(u"collections"_s).toArray();
        QCOMPARE(collections.size(), 1);
        QCOMPARE(collections[0].toObject().value(u"id"_s).toString(), u"needs-handoff"_s);
        QCOMPARE(stored().value(u"updatedAt"_s).toString(), u"2025-03-09 21:40"_s);

        clock.emplace(kNow.addSecs(120));
        // Members hold no summary, and this one has no foreshadowing word, so the collections come
        // out equal although the cards file changes.
        second.summary = u"另一段摘要"_s;
        chapters.chapterCards = QList{second};
        chapters.saveChapterCardProjection(u"chapter_index"_s);
        BackgroundWriter::flushAll();
        // Publishing happens even for equal collections, which makes the count a usable sign that
        // the rebuild has finished. Only then does the unchanged 21:40 stamp prove that no write
        // followed.
        QTRY_COMPARE(published, 2);
        BackgroundWriter::flushAll();
        QCOMPARE(stored().value(u"updatedAt"_s).toString(), u"2025-03-09 21:40"_s);
        QCOMPARE(chapters.chapterCollectionsStatus(), u"已同步 1 个章节筛选集"_s);
    }

    void staleBackgroundRebuildIsDropped_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::newRow("a newer card save") << u"save"_s;
        QTest::newRow("another vault") << u"vault"_s;
        QTest::newRow("the vault closed") << u"closed"_s;
    }

    // A rebuild whose result comes back after newer cards were handed to the
    // writer, or once the vault is no longer open, publishes and writes
    // nothing; the newer cards' own rebuild follows their write.
    void staleBackgroundRebuildIsDropped()
    {
        QFETCH(QString, meanwhile);
        VaultFixture vault;
        Clock::Override clock(kNow);
        ChaptersTopic &chapters = vault.chapters();
        int published = 0;
        QObject::connect(&chapters, &Topic::changed, [&](const PublishedBase *property) {
            published += property == &chapters.chapterCollections;
        });
        ChapterCardRecord first = settledCard(1);
        first.hasOutline = false;
        ChapterCardRecord second = settledCard(2);
        second.hasHandoff = false;
        // Background work waits while the launch is held: the first rebuild
        // is under way, then made, its result waiting on the main thread.
        LaunchHold::hold();
        chapters.chapterCards = QList{first};
        chapters.saveChapterCardProjection(u"chapter_index"_s);
        BackgroundWriter::flushAll();
        QTRY_VERIFY(chapters.chapterCollectionsRebuildTask.isRunning());
        // A handle of its own, because the topic's member may by then stand for the rebuild of the
        // newer cards.
        const TaskHandle firstRebuild = chapters.chapterCollectionsRebuildTask;
        LaunchHold::release();
        // The hold must be released first, or the held task could not finish. This waits for the
        // pool without running the event loop, so the result is made but not yet delivered, and
        // the change below gets in before it.
        QVERIFY(waitForPoolTasks(10000));
        if (meanwhile == u"save"_s) {
            chapters.chapterCards = QList{second};
            chapters.saveChapterCardProjection(u"chapter_index"_s);
        } else {
            // An empty root stands for a closed vault, the other path for a switch to another one.
            // In both cases the result no longer belongs to the open project.
            vault.vault().projectRoot = meanwhile == u"vault"_s ? vault.path(u"另一本"_s) : QString();
        }
        // Delivers the waiting result. The handle then counts as finished, so the empty list and
        // missing files below mean that the result was dropped, not that it is still on its way.
        QCoreApplication::processEvents();
        QVERIFY(firstRebuild.isFinished());
        QCOMPARE(published, 0);
        QVERIFY(chapters.chapterCollections().isEmpty());
        QVERIFY(!QFileInfo::exists(vault.path(kFile)));
        QVERIFY(!QFileInfo::exists(vault.path(u"另一本/"_s + kFile)));
        if (meanwhile != u"save"_s)
            return;
        BackgroundWriter::flushAll();
        QTRY_COMPARE(published, 1);
        QCOMPARE(chapters.chapterCollections(), buildChapterCollections({second}, {}));
        // Lets remaining work run out and checks the count again: a late result of the first
        // rebuild would raise it to 2.
        QVERIFY(waitForPoolTasks(10000));
        QCoreApplication::processEvents();
        QCOMPARE(published, 1);
        BackgroundWriter::flushAll();
        QCOMPARE(QJsonDocument::fromJson(vault.read(kFile)).object().value(u"collections"_s).toArray().size(), 1);
    }
};

// No GUI is needed, but the event loop of QCoreApplication is, since rebuild results are delivered
// through it.
QTEST_GUILESS_MAIN(TestChapterCollections)
#include "tst_chapter_collections.moc"
