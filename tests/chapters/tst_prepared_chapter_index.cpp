#include <algorithm>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "ai/chat/ChatServices.h"
#include "app/BackgroundWriter.h"
#include "app/Clock.h"
#include "app/FileContentCache.h"
#include "app/JsonStore.h"
#include "app/TaskStarter.h"
#include "chapters/BoardRecords.h"
#include "chapters/ChapterIdentity.h"
#include "chapters/ChapterIndexBuild.h"
#include "chapters/ChaptersTopic.h"
#include "chapters/ContainerCardFacts.h"
#include "support/VaultFixture.h"
#include "vault/PreparedVaultOpen.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

const QDateTime kNow(QDate(2025, 3, 9), QTime(21, 40, 12));
const QString kOutline = u"00_大纲与设定/Synopsis.md"_s;

QByteArray outlineText(const QString &secondTitle)
{
    return (u"# 主纲要\n\n| 章 | 标题 | 摘要 | 卷 | 字数 |\n| --- | --- | --- | --- | --- |\n| 2 | "_s + secondTitle +
            u" | 起风 | 第一卷 | 3000 |\n"_s)
        .toUtf8();
}

// The manual order puts `first` before every other chapter.
void writeBinderOrder(VaultFixture &vault, const QString &first)
{
    BinderOrderStore store;
    store.entries = {BinderOrderEntry{first, 0, first, {}, {}, {}, {}}};
    QVERIFY(writeJSONFile(store, ProjectVaultPaths(vault.root()).binderOrderFile()));
}

void writeCards(VaultFixture &vault, const QString &summary)
{
    ChapterCardRecord kept;
    kept.title = u"旧标题"_s;
    kept.summary = summary;
    kept.relativePath = u"01_正文卷/第1卷/第1章_开端.md"_s;
    kept.chapterNumber = 1;
    ChapterCardRecord gone = kept;
    gone.relativePath = u"01_正文卷/已删.md"_s;
    QVERIFY(writeJSONFile(ChapterCardProjectionStore{1, {}, u"threadboard"_s, {kept, gone}},
                          ProjectVaultPaths(vault.root()).chapterCardsFile()));
}

// A book whose index takes every input: a title from the outline, a body
// file the tree leaves out (too large), a folder the tree leaves out (empty),
// a second volume, a manual order and kept cards. Opened once, as a vault
// that was written and used before.
void makeBook(VaultFixture &vault)
{
    vault.write(u"01_正文卷/第1卷/第1章_开端.md"_s);
    vault.write(u"01_正文卷/第1卷/第2章.md"_s);
    vault.write(u"01_正文卷/第1卷/第3章_雨夜_细纲.md"_s);
    vault.write(u"01_正文卷/第1卷/第3章_雨夜_正文.md"_s);
    vault.write(u"01_正文卷/第4章_长夜.md"_s, QByteArray(2'100'000, 'x'));
    vault.makeFolder(u"01_正文卷/空"_s);
    vault.write(u"第二卷/第5章_渡口.txt"_s);
    vault.write(kOutline, outlineText(u"风起"_s));
    vault.model().openVaultAtLaunch();
    waitForPoolTasks();
    BackgroundWriter::flushAll();
    writeBinderOrder(vault, u"第二卷/第5章_渡口.txt"_s);
    writeCards(vault, u"旧摘要"_s);
}

// What happens to the book before its preparation: the open then writes
// the book's style pack again.
void beforePreparing(VaultFixture &vault, const QString &what)
{
    if (what == u"stylepack")
        QVERIFY(QDir(vault.path(u"skills/shu-gao-user-style"_s)).removeRecursively());
    if (what == u"unrecorded") {
        const QString metadata = ProjectVaultPaths(vault.root()).projectMetadataFile();
        QJsonObject project = QJsonDocument::fromJson(readTestFile(metadata)).object();
        QVERIFY(project.contains(u"mainOutlineRelativePath"_s));
        project.remove(u"mainOutlineRelativePath"_s);
        writeTestFile(metadata, QJsonDocument(project).toJson());
    }
}

// What happens to the book between its preparation and its open.
void change(VaultFixture &vault, const QString &what)
{
    if (what == u"add")
        vault.write(u"01_正文卷/第1卷/第6章_新.md"_s);
    else if (what == u"rename")
        QVERIFY(QFile::rename(vault.path(u"01_正文卷/第1卷/第1章_开端.md"_s),
                              vault.path(u"01_正文卷/第1卷/第1章_开篇.md"_s)));
    else if (what == u"unlisted")
        vault.write(u"01_正文卷/空/第7章_暗处.md"_s);
    else if (what == u"order")
        writeBinderOrder(vault, u"01_正文卷/第1卷/第3章_雨夜_正文.md"_s);
    else if (what == u"outline")
        vault.write(kOutline, outlineText(u"另题"_s));
    else if (what == u"cards")
        writeCards(vault, u"新摘要"_s);
}

void addChanges()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<bool>("indexTaken");
    QTest::addColumn<bool>("cardsTaken");
    QTest::newRow("unchanged") << u""_s << true << true;
    QTest::newRow("the open's own style pack") << u"stylepack"_s << true << true;
    QTest::newRow("the outline found, none recorded") << u"unrecorded"_s << true << true;
    QTest::newRow("a chapter added") << u"add"_s << false << false;
    QTest::newRow("a chapter renamed") << u"rename"_s << false << false;
    QTest::newRow("a chapter added in a folder the tree leaves out") << u"unlisted"_s << false << false;
    QTest::newRow("the binder order changed") << u"order"_s << false << false;
    QTest::newRow("the outline changed") << u"outline"_s << false << false;
    QTest::newRow("the stored cards changed") << u"cards"_s << true << false;
}

struct Outcome {
    QList<ChapterIndexEntry> index;
    QString indexStatus;
    QList<ChapterCardRecord> cards;
    QString cardsStatus;
    QByteArray indexFile;
    QByteArray cardsFile;
};

// Once every write of both books is back.
Outcome outcomeOf(VaultFixture &vault)
{
    return Outcome{vault.chapters().chapterIndex(),
                   vault.chapters().chapterIndexStatus(),
                   vault.chapters().chapterCards(),
                   vault.chapters().chapterCardsStatus(),
                   readTestFile(ProjectVaultPaths(vault.root()).chapterIndexFile()),
                   readTestFile(ProjectVaultPaths(vault.root()).chapterCardsFile())};
}

void settle()
{
    waitForPoolTasks();
    // What the pool handed back to the main thread (the card facts of a
    // rebuild) is taken in, and what that started on the pool ends.
    QCoreApplication::sendPostedEvents();
    waitForPoolTasks();
    waitForBackgroundChapterIdentityReconciliations();
    BackgroundWriter::flushAll();
}

bool holdsPath(const auto &records, const QString &path)
{
    return std::any_of(records.cbegin(), records.cend(), [&path](const auto &r) { return r.relativePath == path; });
}

bool marked(const QList<ChapterCardRecord> &cards, const QString &mark)
{
    return std::any_of(cards.cbegin(), cards.cend(), [&mark](const ChapterCardRecord &c) { return c.summary == mark; });
}

ChapterCardRecord cardOfIn(VaultFixture &vault, const QString &path)
{
    for (const ChapterCardRecord &card : vault.chapters().chapterCards()) {
        if (card.relativePath == path)
            return card;
    }
    return {};
}

} // namespace

class TestPreparedChapterIndex : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A book opened with its index prepared on the pool ends as the same
    // book opened without: the same index and cards in memory and on disk,
    // the same status lines, whatever changed after the preparation.
    void aPreparedOpenEndsAsTheOpenWithout_data() { addChanges(); }

    void aPreparedOpenEndsAsTheOpenWithout()
    {
        QFETCH(QString, what);
        Clock::Override clock(kNow);
        VaultFixture prepared;
        VaultFixture plain;
        makeBook(prepared);
        makeBook(plain);
        beforePreparing(prepared, what);
        beforePreparing(plain, what);

        PreparedVaultOpen preparation = VaultTopic::prepareVaultOpen(prepared.root());
        QVERIFY(preparation.chapterIndex);
        change(prepared, what);
        prepared.vault().usePreparedVaultOpen(std::move(preparation));
        prepared.model().openVaultAtLaunch();
        change(plain, what);
        plain.model().openVaultAtLaunch();

        settle();
        const Outcome got = outcomeOf(prepared);
        const Outcome want = outcomeOf(plain);
        QCOMPARE(got.index, want.index);
        QCOMPARE(got.indexStatus, want.indexStatus);
        QCOMPARE(got.cards, want.cards);
        QCOMPARE(got.cardsStatus, want.cardsStatus);
        QCOMPARE(got.indexFile, want.indexFile);
        QCOMPARE(got.cardsFile, want.cardsFile);
        // The book takes every input: the order, the outline's title, the
        // file the tree leaves out, the kept card.
        QCOMPARE(got.index.size(), what == u"add" || what == u"unlisted" ? 6 : 5);
        QCOMPARE(got.index.first().relativePath,
                 what == u"order" ? u"01_正文卷/第1卷/第3章_雨夜_正文.md"_s : u"第二卷/第5章_渡口.txt"_s);
        QVERIFY(holdsPath(got.index, u"01_正文卷/第4章_长夜.md"_s));
        const auto second = std::find_if(got.index.cbegin(), got.index.cend(),
                                         [](const ChapterIndexEntry &entry) { return entry.number == 2; });
        QVERIFY(second != got.index.cend());
        QCOMPARE(second->title, what == u"outline" ? u"另题"_s : u"风起"_s);
        QVERIFY(!holdsPath(got.cards, u"01_正文卷/已删.md"_s));
        if (what != u"rename") {
            const auto kept = std::find_if(got.cards.cbegin(), got.cards.cend(), [](const ChapterCardRecord &card) {
                return card.relativePath == u"01_正文卷/第1卷/第1章_开端.md";
            });
            QVERIFY(kept != got.cards.cend());
            QCOMPARE(kept->summary, what == u"cards" ? u"新摘要"_s : u"旧摘要"_s);
        }
    }

    // The preparation is taken once and only while what it was made from
    // holds: a mark it carries (and the disk does not) shows whether it was.
    void aPreparationIsTakenOnlyWhileItHolds_data() { addChanges(); }

    // The cards every reader of the store sees carry the chapter's real
    // count, outline and handoff without a board shown, whether the open
    // was prepared on the pool or not; an unchanged re-open reads none of
    // the chapters for them.
    void cardsHoldTheChaptersOwnFacts_data()
    {
        QTest::addColumn<bool>("prepared");
        QTest::newRow("prepared open") << true;
        QTest::newRow("open without") << false;
    }
    void cardsHoldTheChaptersOwnFacts()
    {
        QFETCH(bool, prepared);
        VaultFixture vault;
        const QString body = u"01_正文卷/第2章_雨夜.md"_s;
        QString prose = u"# 第2章 雨夜\n\n"_s;
        while (cardWordCount(prose) < 3065)
            prose += u"林岚推开窗，雨声压住了巷口的脚步，她等着那个迟到的人。\n"_s;
        vault.writeText(body, prose);
        vault.writeText(u"01_正文卷/第2章_雨夜_细纲.md"_s, u"## 本章定位\n雨夜等人。\n"_s);
        vault.writeText(u"01_正文卷/第2章_雨夜_交接记录.md"_s, u"## 定稿交接\n林岚等到了人。\n"_s);
        vault.write(u"01_正文卷/第3章_空.md"_s, QByteArray());
        const qint64 words = cardWordCount(prose);
        QVERIFY(words >= 3065);
        QTRY_VERIFY(fileStampOf(vault.path(body)) && fileStampOf(vault.path(body))->isSettled());

        if (prepared) {
            PreparedVaultOpen preparation = VaultTopic::prepareVaultOpen(vault.root());
            QVERIFY(preparation.chapterIndex);
            vault.vault().usePreparedVaultOpen(std::move(preparation));
        }
        vault.model().openVaultAtLaunch();
        const auto cardOf = [&vault](const QString &path) -> std::optional<ChapterCardRecord> {
            for (const ChapterCardRecord &card : vault.chapters().chapterCards()) {
                if (card.relativePath == path)
                    return card;
            }
            return std::nullopt;
        };
        QTRY_COMPARE(cardOf(body).value_or(ChapterCardRecord{}).wordCount, words);
        const ChapterCardRecord card = *cardOf(body);
        QVERIFY(card.hasDraft);
        QVERIFY(card.hasOutline);
        QCOMPARE(card.outlineRelativePath, u"01_正文卷/第2章_雨夜_细纲.md"_s);
        QVERIFY(card.hasHandoff);
        QCOMPARE(card.handoffRelativePath, u"01_正文卷/第2章_雨夜_交接记录.md"_s);
        QCOMPARE(cardOf(u"01_正文卷/第3章_空.md"_s).value_or(ChapterCardRecord{}).wordCount, 0);

        // The store says so, and the smart queue built from it.
        settle();
        QTRY_VERIFY(!vault.chapters().chapterCollections().isEmpty());
        const auto stored = json::fromJsonBytes<ChapterCardProjectionStore>(
            readTestFile(ProjectVaultPaths(vault.root()).chapterCardsFile()));
        QVERIFY(stored);
        bool found = false;
        for (const ChapterCardRecord &record : stored->cards) {
            if (record.relativePath != body)
                continue;
            found = true;
            QCOMPARE(record.wordCount, words);
            QVERIFY(record.hasOutline && record.hasHandoff);
        }
        QVERIFY(found);
        // The collections follow the save of the cards with their facts.
        const auto placeholderReasons = [&vault, &body] {
            QStringList reasons;
            for (const ChapterCollectionRecord &collection : vault.chapters().chapterCollections()) {
                for (const ChapterCollectionMember &member : collection.members) {
                    if (member.relativePath == body &&
                        (member.reason.contains(u"正文为空或待扩写"_s) || member.reason.contains(u"缺少细纲"_s) ||
                         member.reason.contains(u"缺交接"_s)))
                        reasons.append(collection.title + u": "_s + member.reason);
                }
            }
            return reasons;
        };
        QTRY_COMPARE(placeholderReasons(), QStringList());
        const QString hint = chapterSmartQueueHint(vault.model(), u"下一步写什么"_s);
        QVERIFY2(!hint.contains(u"第2章"_s), qPrintable(hint));

        // Opened again unchanged, the file cache read back from its file:
        // the counts come from it, no chapter is read.
        const qint64 reads = ChapterIndexBuild::chapterCardFactsFileReads();
        FileContentCache::forgetVault(vault.root());
        if (prepared) {
            PreparedVaultOpen preparation = VaultTopic::prepareVaultOpen(vault.root());
            vault.vault().usePreparedVaultOpen(std::move(preparation));
        }
        vault.model().openVaultAtLaunch();
        vault.chapters().refreshChapterCardFactsInBackground();
        settle();
        QTRY_VERIFY(!vault.chapters().chapterCardFactsTask.isRunning());
        QCOMPARE(cardOfIn(vault, body).wordCount, words);
        QCOMPARE(ChapterIndexBuild::chapterCardFactsFileReads(), reads);
    }

    void aPreparationIsTakenOnlyWhileItHolds()
    {
        QFETCH(QString, what);
        QFETCH(bool, indexTaken);
        QFETCH(bool, cardsTaken);
        Clock::Override clock(kNow);
        const QString mark = u"标记.md"_s;
        // Once as an open takes it, once as the legacy import's tree refresh
        // does (after writing chapters into the open vault).
        for (const bool open : {true, false}) {
            VaultFixture vault;
            makeBook(vault);
            if (!open) {
                vault.write(u"01_正文卷/第1卷/第8章_续.md"_s);
                vault.chapters().loadChapterCardProjection();
            }
            beforePreparing(vault, what);
            PreparedVaultOpen preparation =
                open ? VaultTopic::prepareVaultOpen(vault.root()) : VaultTopic::prepareFileTree(vault.root());
            if (!open)
                VaultTopic::prepareChapterIndex(preparation, vault.chapters().mainOutlinePath(),
                                                vault.chapters().chapterCards());
            QVERIFY(preparation.chapterIndex);
            PreparedChapterIndex &index = *preparation.chapterIndex;
            index.entries.append(ChapterIndexEntry{99, u"标记"_s, u"正文"_s, mark, {}});
            for (ChapterCardRecord &card : index.cards)
                card.summary = mark;
            index.sortedCards = index.cards;
            change(vault, what);
            if (open) {
                vault.vault().usePreparedVaultOpen(std::move(preparation));
                vault.model().openVaultAtLaunch();
            } else {
                // The cards in memory are those the open would load.
                vault.chapters().loadChapterCardProjection();
                vault.vault().refreshFileTree(std::move(preparation));
            }
            QCOMPARE(holdsPath(vault.chapters().chapterIndex(), mark), indexTaken);
            QCOMPARE(marked(vault.chapters().chapterCards(), mark), cardsTaken);
            // Taken once: the next refresh works from the disk (and the
            // cards in memory, which keep what was taken).
            vault.write(u"01_正文卷/第1卷/第9章_末.md"_s);
            vault.vault().refreshFileTree();
            QVERIFY(!holdsPath(vault.chapters().chapterIndex(), mark));
            settle();
        }
    }

    // The index worked out on the pool is the one the main thread's rebuild
    // makes of the same vault, and a preparation moved with its renamed
    // vault is the one the new folder gives.
    void aMovedPreparationIsTheOneOfItsNewFolder()
    {
        Clock::Override clock(kNow);
        QTemporaryDir parent;
        const QString staged = parent.path() + u"/.restore/书"_s;
        const QString root = parent.path() + u"/书_恢复"_s;
        writeTestFile(staged + u"/01_正文卷/第1章_开端.md"_s, "第一章\n");
        writeTestFile(staged + u"/01_正文卷/第2章.md"_s, "第二章\n");
        writeTestFile(staged + u"/00_大纲与设定/Synopsis.md"_s, outlineText(u"风起"_s));
        PreparedVaultOpen prepared;
        QTRY_VERIFY((prepared = VaultTopic::prepareVaultOpen(staged)).chapterIndex);
        QVERIFY(QDir().rename(staged, root));
        QVERIFY(movePreparedVaultOpen(prepared, root));
        PreparedVaultOpen fresh;
        QTRY_VERIFY((fresh = VaultTopic::prepareVaultOpen(root)).chapterIndex);
        const PreparedChapterIndex &moved = *prepared.chapterIndex;
        const PreparedChapterIndex &want = *fresh.chapterIndex;
        QCOMPARE(moved.root, want.root);
        QCOMPARE(moved.manuscriptRoots, want.manuscriptRoots);
        QCOMPARE(moved.scanStamps, want.scanStamps);
        QCOMPARE(moved.outline, want.outline);
        QCOMPARE(moved.files, want.files);
        QCOMPARE(moved.source, want.source);
        QCOMPARE(moved.entries, want.entries);

        // The main thread's rebuild of the same vault.
        VaultFixture vault;
        vault.vault().projectRoot = root;
        vault.vault().refreshFileTree();
        QCOMPARE(vault.chapters().chapterIndex(), want.entries);
        QCOMPARE(vault.chapters().chapterIndex().size(), 2);
        QCOMPARE(vault.chapters().chapterIndex().last().title, u"风起"_s);
        // Its card facts come back from the pool.
        QTRY_COMPARE(vault.chapters().chapterCards(), want.cards);
        settle();
    }
};

QTEST_GUILESS_MAIN(TestPreparedChapterIndex)
#include "tst_prepared_chapter_index.moc"
