/*
 * Checks bookStatusCounts and its helper functions on small books assembled in memory. A Book
 * holds the five sources, namely cards, collections, sections, index and planned numbers; a test
 * edits them and calls counts() again to see which source now decides a figure. Most figures are
 * the largest of several independent counts, so the tests raise one source at a time above the
 * others. The needs figures work differently: a collection with the right id overrides the cards,
 * and the cards override the sections.
 */
#include <QTest>

#include "chapters/BoardRecords.h"
#include "intelligence/IntelligenceRecords.h"
#include "manuscript/ManuscriptRecords.h"
#include "overview/BookStatusCounts.h"

using namespace Qt::StringLiterals;

// Lets QTest store the list in a data column and fetch it back. The macro specialises a Qt
// template, so it has to stay at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(QList<ManuscriptAssemblySection>)

namespace {

ChapterCardRecord card(const QString &path, std::optional<qint64> number, bool draft = false, qint64 words = 0,
                       bool outline = false, bool handoff = false, const QString &status = {})
{
    ChapterCardRecord record;
    record.relativePath = path;
    // The title is the last path component with its extension, so 卷一/第1章.md gives 第1章.md.
    record.title = path.section(u'/', -1);
    record.chapterNumber = number;
    record.hasDraft = draft;
    record.wordCount = words;
    record.hasOutline = outline;
    record.hasHandoff = handoff;
    record.status = status;
    return record;
}

// Sections are included unless a test says otherwise. The word count is left at its default, so no
// expectation here depends on it.
ManuscriptAssemblySection section(const QString &path, const QString &role, std::optional<qint64> number,
                                  bool included = true, bool outline = false, bool handoff = false)
{
    ManuscriptAssemblySection record;
    record.relativePath = path;
    record.role = role;
    record.chapterNumber = number;
    record.included = included;
    record.hasOutline = outline;
    record.hasHandoff = handoff;
    return record;
}

ChapterCollectionRecord collection(const QString &id, int members)
{
    ChapterCollectionRecord record;
    record.id = id;
    // Members get distinct paths, c0.md, c1.md and so on, and a count of 0 yields a collection
    // that exists but is empty.
    for (int i = 0; i < members; ++i)
        {
        ChapterCollectionMember member;
        member.relativePath = u"c%1.md"_s.arg(i);
        record.members.append(member);
    }
    return record;
}

struct Book {
    QList<ChapterCardRecord> cards;
    QList<ChapterCollectionRecord> collections;
    QList<ManuscriptAssemblySection> sections;
    ProjectIntelligenceSnapshot index;
    QList<qint64> planned;

    BookStatusSources sources() const { return {cards, collections, sections, index, planned}; }
    // The sources are gathered anew on each call, so an edit to a list shows up in the next
    // counts() but not in a BookStatusCounts taken earlier.
    BookStatusCounts counts() const { return bookStatusCounts(sources()); }
};

} // namespace

class TestBookStatusCounts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The key is the folder below 01_正文卷, or 01_正文卷 itself when the file lies directly in it.
    // Outline folders, hidden folders and files at the root have an empty key. Empty path parts
    // are skipped, so //卷二//第3章.md still gives 卷二.
    void volumeKey_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("key");
        QTest::newRow("volume inside the manuscript folder") << u"01_正文卷/第一卷/第01章.md"_s << u"第一卷"_s;
        QTest::newRow("chapter right in the manuscript folder") << u"01_正文卷/第01章.md"_s << u"01_正文卷"_s;
        QTest::newRow("outline folder") << u"00_大纲与设定/主纲.md"_s << QString();
        QTest::newRow("file at the vault root") << u"第01章.md"_s << QString();
        QTest::newRow("hidden folder") << u".norvelle/x/第01章.md"_s << QString();
        QTest::newRow("empty parts dropped") << u"//卷二//第3章.md"_s << u"卷二"_s;
        QTest::newRow("empty path") << QString() << QString();
    }

    void volumeKey()
    {
        QFETCH(QString, path);
        QFETCH(QString, key);
        QCOMPARE(manuscriptVolumeKey(path), key);
    }

    // A key joins the volume and the number, as in 卷一#chapter-1, so a body and its outline
    // collapse into one while equal numbers in different volumes stay apart.
    void sectionChapterKeys_data()
    {
        QTest::addColumn<QList<ManuscriptAssemblySection>>("sections");
        QTest::addColumn<QSet<QString>>("keys");
        const QStringList roles{u"正文"_s, u"细纲"_s};
        QTest::newRow("body and outline of one chapter: one key")
            << QList{section(u"卷一/第1章.md"_s, u"正文"_s, 1), section(u"卷一/第1章_细纲.md"_s, u"细纲"_s, 1)}
            << QSet<QString>{u"卷一#chapter-1"_s};
        QTest::newRow("same number in two volumes: two keys")
            << QList{section(u"卷一/第1章.md"_s, u"正文"_s, 1), section(u"卷二/第1章.md"_s, u"正文"_s, 1)}
            << QSet<QString>{u"卷一#chapter-1"_s, u"卷二#chapter-1"_s};
        // The root file does get a key, with nothing before the #. The preface has no number and
        // chapter 0 is not positive, so both drop out, and chapter 3 drops out because its role is
        // not among the requested ones.
        QTest::newRow("root file, unnumbered, zero and other roles left out")
            << QList{section(u"第2章.md"_s, u"正文"_s, 2), section(u"卷一/序.md"_s, u"正文"_s, std::nullopt),
                     section(u"卷一/第0章.md"_s, u"正文"_s, 0), section(u"卷一/第3章.md"_s, u"资料"_s, 3)}
            << QSet<QString>{u"#chapter-2"_s};
    }

    void sectionChapterKeys()
    {
        QFETCH(QList<ManuscriptAssemblySection>, sections);
        QFETCH(QSet<QString>, keys);
        // The leading :: is required: inside the class the bare name finds this slot, which takes
        // no arguments, and hides the free function.
        QCOMPARE(::sectionChapterKeys(sections, {u"正文"_s, u"细纲"_s}), keys);
    }

    void emptyBookCountsNothing()
    {
        const Book book;
        const BookStatusCounts counts = book.counts();
        QCOMPARE(counts.drafted, 0);
        QCOMPARE(counts.chapters, 0);
        QCOMPARE(counts.candidates, 0);
        QCOMPARE(counts.volumes, 0);
    }

    void estimatedChaptersTakeTheLargestSource()
    {
        Book book;
        book.cards = {card(u"卷一/第1章.md"_s, 1), card(u"卷一/第0章.md"_s, 0), card(u"卷一/序.md"_s, std::nullopt)};
        QCOMPARE(book.counts().estimatedChapters, 1); // a card numbered 0 or without a number does not count
        // The distinct positive numbers are 1, 2 and 3, so the plan's 3 overtakes the single
        // chapter of the cards.
        book.planned = {1, 2, 2, 3, 0, -4};
        QCOMPARE(book.counts().estimatedChapters, 3);
        // The four sections give four volume and number pairs, since chapter 1 appears in two
        // volumes. Candidate and handoff sections count towards this estimate as well as bodies
        // and outlines.
        book.sections = {section(u"卷一/第1章.md"_s, u"正文"_s, 1), section(u"卷二/第1章.md"_s, u"候选稿"_s, 1),
                         section(u"卷二/第2章.md"_s, u"交接记录"_s, 2), section(u"卷二/第3章.md"_s, u"细纲"_s, 3)};
        QCOMPARE(book.counts().estimatedChapters, 4);
        book.index.chapterCount = 9;
        QCOMPARE(book.counts().estimatedChapters, 9);
        // The cards now number 1 and 2, still below the index's 9, so the total chapters keep
        // following the largest source.
        book.cards.append(card(u"卷一/第2章.md"_s, 2, true, 10));
        QCOMPARE(book.counts().chapters, 9);
    }

    void draftedTakesTheLargerOfCardsAndIncludedBodies()
    {
        Book book;
        // Chapter 2 has a draft of zero words, so the cards give 1 written chapter. The sections
        // give 2, because the third is not included.
        book.cards = {card(u"a/第1章.md"_s, 1, true, 100), card(u"a/第2章.md"_s, 2, true, 0)};
        book.sections = {section(u"a/第1章.md"_s, u"正文"_s, 1), section(u"a/第2章.md"_s, u"正文"_s, 2),
                         section(u"a/第3章.md"_s, u"正文"_s, 3, false)};
        QCOMPARE(book.counts().drafted, 2);
        // The first removal takes the excluded section and the second takes chapter 2. One
        // included body remains, and the result of 1 shows that the empty draft was never counted.
        book.sections.removeLast();
        book.sections.removeLast();
        QCOMPARE(book.counts().drafted, 1);
    }

    // The same chapters as the sidebar and the boards: a candidate draft is
    // no written chapter, a chapter number is one chapter however many
    // cards carry it.
    void draftedAndChaptersCountEachChapterOnce()
    {
        Book book;
        // Among cards the number alone identifies a chapter: the two cards numbered 2 lie in
        // folders a and b but count once. Sections, by contrast, are keyed by volume too.
        book.cards = {card(u"a/第1章_雨夜.md"_s, 1, true, 100), card(u"a/第1章_候选.md"_s, 1, true, 120),
                      card(u"a/第2章.md"_s, 2, false, 25), card(u"b/第2章.md"_s, 2, false, 25)};
        QCOMPARE(book.counts().drafted, 1);
        QCOMPARE(book.counts().estimatedChapters, 2);
    }

    // The marker has to be a part of the file name of its own kind, such as 候选版, or stand in the
    // status. A title that merely begins with the same characters, 候选人, does not qualify, and
    // neither does a folder name.
    void candidateCardsByFileRoleOrStatus_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("candidate");
        QTest::newRow("candidate file") << u"卷一/第3章_候选版.md"_s << u"正文"_s << true;
        QTest::newRow("status says candidate") << u"卷一/第3章.md"_s << u"候选稿"_s << true;
        QTest::newRow("chapter titled 候选人") << u"卷一/第3章_候选人.md"_s << u"正文"_s << false;
        QTest::newRow("folder named 候选") << u"候选/第3章.md"_s << u"正文"_s << false;
    }

    void candidateCardsByFileRoleOrStatus()
    {
        QFETCH(QString, path);
        QFETCH(QString, status);
        QFETCH(bool, candidate);
        Book book;
        book.cards = {card(path, 3, true, 10, false, false, status)};
        QCOMPARE(isCandidateChapterCard(book.cards.first()), candidate);
        // The book has just this card, so the count must be 1 or 0 in step with the predicate.
        QCOMPARE(book.counts().candidates, qint64(candidate));
    }

    void candidatesTakeTheLargestSource()
    {
        Book book;
        // Both candidate sections count whether included or not, giving 2. The index then wins
        // with 3, although its entries are copies of one record: files are counted by role, not by
        // distinct path.
        book.sections = {section(u"a/第1章_候选版.md"_s, u"候选稿"_s, 1, false),
                         section(u"a/第2章_候选版.md"_s, u"候选稿"_s, 2, true)};
        ProjectIndexedFile file;
        file.role = u"候选稿"_s;
        book.index.files = {file, file, file};
        QCOMPARE(book.counts().candidates, 3);
    }

    void volumesOfCardsOrSections()
    {
        Book book;
        book.cards = {card(u"第1章.md"_s, 1)};
        QCOMPARE(book.counts().volumes, 1); // a card at the root still makes one volume
        // Chapters 9 and 10 share 第二卷, so three sections make two volumes.
        book.sections = {section(u"01_正文卷/第一卷/第1章.md"_s, u"正文"_s, 1),
                         section(u"01_正文卷/第二卷/第9章.md"_s, u"正文"_s, 9),
                         section(u"01_正文卷/第二卷/第10章.md"_s, u"正文"_s, 10)};
        QCOMPARE(book.counts().volumes, 2);
    }

    // All three extra sections are excluded from the book, so inclusion does not decide. The first
    // two have no chapter number and a role that is no chapter's, and add nothing; the outline of
    // chapter 41 adds its folder as a third volume.
    void volumesAreTheFoldersOfChapters_data()
    {
        QTest::addColumn<QList<ManuscriptAssemblySection>>("extra");
        QTest::addColumn<int>("volumes");
        QTest::newRow("the rule pack under skills/")
            << QList<ManuscriptAssemblySection>{section(u"skills/本书规则/SKILL.md"_s, u"Skill"_s, {}, false)} << 2;
        QTest::newRow("an instruction sheet")
            << QList<ManuscriptAssemblySection>{section(u"AI_指令集/当前.md"_s, u"设定/笔记"_s, {}, false)} << 2;
        QTest::newRow("a third volume's outline")
            << QList<ManuscriptAssemblySection>{section(u"03_第三卷/第41章_细纲.md"_s, u"细纲"_s, 41, false)} << 3;
    }

    void volumesAreTheFoldersOfChapters()
    {
        QFETCH(QList<ManuscriptAssemblySection>, extra);
        QFETCH(int, volumes);
        Book book;
        book.cards = {card(u"01_第一卷/第1章.md"_s, 1, true, 10), card(u"02_第二卷/第2章.md"_s, 2, true, 10)};
        book.sections = {section(u"01_第一卷/第1章.md"_s, u"正文"_s, 1),
                         section(u"02_第二卷/第2章.md"_s, u"正文"_s, 2)};
        book.sections += extra;
        QCOMPARE(book.counts().volumes, volumes);
    }

    // Each row marks the candidate in just one way, by file name or by status, so that either mark
    // must be enough on its own.
    void aCandidateCardIsNoOutlineOrHandoffOfItsOwn_data()
    {
        QTest::addColumn<QString>("candidatePath");
        QTest::addColumn<QString>("status");
        QTest::newRow("named a candidate") << u"a/第1章_候选.md"_s << u"正文"_s;
        QTest::newRow("marked a candidate") << u"a/第1章_备选.md"_s << u"候选"_s;
    }

    void aCandidateCardIsNoOutlineOrHandoffOfItsOwn()
    {
        QFETCH(QString, candidatePath);
        QFETCH(QString, status);
        Book book;
        // All three cards have an outline and two have a handoff. Leaving the candidate out gives
        // 2 and 1, and chapter 1 is still one chapter.
        book.cards = {card(u"a/第1章.md"_s, 1, true, 10, true, true, u"有正文"_s),
                      card(candidatePath, 1, true, 10, true, true, status),
                      card(u"a/第2章.md"_s, 2, true, 10, true, false, u"有正文"_s)};
        const BookStatusCounts counts = book.counts();
        QCOMPARE(counts.outlines, 2);
        QCOMPARE(counts.handoffs, 1);
        QCOMPARE(counts.chapters, 2);
    }

    void needsCountsPreferTheirCollection()
    {
        Book book;
        book.cards = {card(u"a/第1章.md"_s, 1, true, 10, true, true, {}),
                      card(u"a/第2章.md"_s, 2, true, 10, false, false, {})};
        // Only the first card is reviewed, which leaves the second as the one card that needs
        // review. The second also lacks both outline and handoff.
        book.cards[0].aiReviewState = u"已审阅"_s;
        book.sections = {section(u"a/第3章.md"_s, u"正文"_s, 3), section(u"a/第4章.md"_s, u"正文"_s, 4)};
        BookStatusCounts counts = book.counts();
        QCOMPARE(counts.needsOutline, 1); // with cards present, sections are ignored
        QCOMPARE(counts.needsHandoff, 1);
        QCOMPARE(counts.needsReview, 1);

        // There is no collection for handoffs, so that figure still comes from the cards while the
        // other two change. The collection named other has 7 members and affects none of them.
        book.collections = {collection(u"other"_s, 7), collection(u"needs-review"_s, 3),
                            collection(u"needs-review"_s, 5), collection(u"needs-outline"_s, 0)};
        counts = book.counts();
        QCOMPARE(counts.needsReview, 3);  // the first collection of that id, whatever the cards say
        QCOMPARE(counts.needsOutline, 0); // an empty collection still counts
        QCOMPARE(counts.needsHandoff, 1);

        // The counts are now 2 and 2 because neither body section has an outline or a handoff.
        // Sections add nothing to the review figure, so it falls to 0.
        book.cards.clear();
        book.collections.clear();
        counts = book.counts();
        QCOMPARE(counts.needsOutline, 2); // no cards: the body sections
        QCOMPARE(counts.needsHandoff, 2);
        QCOMPARE(counts.needsReview, 0);
    }

    void outlinesAndHandoffsTakeTheLargestSource()
    {
        Book book;
        book.cards = {card(u"a/第1章.md"_s, 1, true, 1, true, false)};
        // Every section has both flags set, but the outline file of chapter 3 is not a body, so
        // the sections give 2 rather than 3. That beats the one card for outlines, while the
        // index's 5 wins for handoffs.
        book.sections = {section(u"a/第1章.md"_s, u"正文"_s, 1, true, true, true),
                         section(u"a/第2章.md"_s, u"正文"_s, 2, true, true, true),
                         section(u"a/第3章.md"_s, u"细纲"_s, 3, true, true, true)};
        book.index.handoffCount = 5;
        const BookStatusCounts counts = book.counts();
        QCOMPARE(counts.outlines, 2);
        QCOMPARE(counts.handoffs, 5);
    }

    void distinctPositive()
    {
        QCOMPARE(distinctPositiveCount({}), 0);
        // The values left are 3, 121 and 1: the repeated 3 counts once, zero and negatives are
        // dropped, and gaps between numbers are not filled in.
        QCOMPARE(distinctPositiveCount({3, 3, 0, -1, 121, 1}), 3);
    }
};

QTEST_GUILESS_MAIN(TestBookStatusCounts)
#include "tst_book_status_counts.moc"
