/*
 * Checks how chapter cards are filtered and when a card calls for review, export attention or
 * memory work. Most tests start from one settled card, change the few fields that matter, and ask
 * the ChaptersTopic of a new VaultFixture. Pending reviews and manuscript previews reach it
 * through the vault's model, while memory status comes from a ChapterMemoryStatusResolver, built
 * here or by the topic itself. The later tests also read the topic's build and read counters, to
 * show that indexes, resolvers and file texts are reused until their source changes.
 */
#include <QTest>

#include "ai/director/ChapterMemoryStatus.h"
#include "ai/review/AIReviewRecords.h"
#include "ai/review/AIReviewTopic.h"
#include "app/AppModel.h"
#include "chapters/ChaptersTopic.h"
#include "manuscript/ManuscriptRecords.h"
#include "manuscript/ManuscriptTopic.h"
#include "support/VaultFixture.h"

using namespace Qt::StringLiterals;

namespace {

// Card, commit, evidence and section rows share this path, and its chapter number has to agree
// with the 3 set in settledCard and resolverFor. Changing one alone breaks the matches.
const QString kPath = u"01_正文卷/第3章_渡口.md"_s;

// A card that every filter but `all` and `needsAction` lets pass by, short
// of its memory status.
ContainerCard settledCard(const QString &root)
{
    ContainerCard card;
    card.id = kPath;
    card.title = u"第3章 · 渡口"_s;
    card.relativePath = kPath;
    // Absolute, while relativePath is relative to the root. Primary and draft start as the same
    // file; pendingReviewTargetsTheDraft pulls them apart to see which one counts.
    card.primaryURL = root + u'/' + kPath;
    card.draftURL = card.primaryURL;
    card.wordCount = 3200;
    card.status = u"正文"_s;
    card.chapterNumber = 3;
    card.hasDraft = true;
    card.hasOutline = true;
    card.hasHandoff = true;
    // A finished review state keeps the card out of the review filter, so a later match must come
    // from what the test itself adds.
    card.aiReviewState = u"已审阅"_s;
    return card;
}

// The memory of the card's chapter: "projected" (its path in the evidence),
// "skipped" (a commit that wrote no memory), else nothing known.
ChapterMemoryStatusResolver resolverFor(const QString &memory, const QString &root, const ContainerCard &card)
{
    QList<ChapterCommitRecord> commits;
    // Any other text, a misspelled one included, falls through to no commits and empty evidence,
    // which is the unknown case.
    if (memory == u"skipped") {
        ChapterCommitRecord commit;
        commit.chapterNumber = 3;
        commit.targetFilePath = kPath;
        // The commit itself is applied and only its memory projection is skipped. That counts as
        // settled, so the chapter shows no memory gap although no evidence names it.
        commit.status = ChapterCommitStatus::applied;
        commit.projectionStatus.memory = ChapterCommitProjectionState::skipped;
        commits.append(commit);
    }
    // Evidence is plain text that has to contain the chapter's relative path. The words before the
    // path are only a plausible setting; cardsNeedingMemoryWork passes the bare path.
    const QString evidence = memory == u"projected" ? u"- source: "_s + kPath : QString();
    // The two empty lists leave commits and evidence as the only sources that differ between the
    // memory cases.
    return ChapterMemoryStatusResolver(commits, {}, {}, evidence, root, {card});
}

} // namespace

class TestContainerCardFilters : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cardFilters_data()
    {
        QTest::addColumn<bool>("hasDraft");
        QTest::addColumn<int>("words");
        QTest::addColumn<bool>("hasHandoff");
        QTest::addColumn<QString>("review");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("memory");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<bool>("passes");
        const QString t = u"第3章 · 渡口"_s;
        // The filter column holds the enum's raw text, which cardFilters turns back into a
        // ContainerChapterFilter.
        QTest::newRow("words without a draft: 未起稿") << false << 12 << false << u"已审阅"_s << t << u""_s
                                                        << u"未起稿"_s << true;
        // A placeholder body has words but is not written: it waits for prose, not for a handoff.
        QTest::newRow("words without a draft: not 缺交接") << false << 12 << false << u"已审阅"_s << t << u""_s
                                                            << u"缺交接"_s << false;
        QTest::newRow("a written draft without a handoff: 缺交接")
            << true << 12 << false << u"已审阅"_s << t << u""_s << u"缺交接"_s << true;
        // With the rows above, this shows that written means both a draft and more than 0 words:
        // 12 words without a draft and a draft of 0 words are equally unwritten.
        QTest::newRow("draft of 0 words: 未起稿") << true << 0 << true << u"已审阅"_s << t << u"projected"_s
                                                  << u"未起稿"_s << true;
        QTest::newRow("no words, no handoff: not 缺交接") << false << 0 << false << u"已审阅"_s << t << u""_s
                                                          << u"缺交接"_s << false;
        // Two review states pass this filter, one waiting for a check and one holding a proposal.
        // The 已审阅 row is the counterpart with all other fields equal.
        QTest::newRow("待复核 passes 待审") << true << 9 << true << u"待复核"_s << t << u"projected"_s << u"待审"_s
                                           << true;
        QTest::newRow("提案 passes 待审") << true << 9 << true << u"有提案"_s << t << u"projected"_s << u"待审"_s
                                         << true;
        QTest::newRow("已审阅 fails 待审") << true << 9 << true << u"已审阅"_s << t << u"projected"_s << u"待审"_s
                                          << false;
        // The title alone makes a candidate, in any letter case; no manuscript section is set up
        // in these rows.
        QTest::newRow("Candidate in the title") << true << 9 << true << u"已审阅"_s << u"第3章 CanDiDate B"_s
                                                << u"projected"_s << u"候选"_s << true;
        QTest::newRow("a candidate needs compile attention")
            << true << 9 << true << u"已审阅"_s << u"第3章 候选"_s << u"projected"_s << u"导出关注"_s << true;
        // Unknown memory on a written chapter is a gap, and the next row shows that this gap alone
        // is enough for 待处理. The projected and skipped rows differ only in memory and pass neither
        // filter.
        QTest::newRow("an unknown memory: Memory 缺口") << true << 9 << true << u"已审阅"_s << t << u""_s
                                                       << u"Memory 缺口"_s << true;
        QTest::newRow("an unknown memory: 待处理") << true << 9 << true << u"已审阅"_s << t << u""_s << u"待处理"_s
                                                 << true;
        QTest::newRow("projected: not Memory 缺口") << true << 9 << true << u"已审阅"_s << t << u"projected"_s
                                                   << u"Memory 缺口"_s << false;
        QTest::newRow("projected: not 待处理") << true << 9 << true << u"已审阅"_s << t << u"projected"_s
                                             << u"待处理"_s << false;
        QTest::newRow("skipped: not Memory 缺口") << true << 9 << true << u"已审阅"_s << t << u"skipped"_s
                                                 << u"Memory 缺口"_s << false;
        QTest::newRow("skipped: not 待处理") << true << 9 << true << u"已审阅"_s << t << u"skipped"_s << u"待处理"_s
                                           << false;
        // The least finished card of the table, with no draft, words, handoff or known memory,
        // still passes.
        QTest::newRow("全部 takes all") << false << 0 << false << u"已审阅"_s << t << u""_s << u"全部"_s << true;
    }

    void cardFilters()
    {
        QFETCH(bool, hasDraft);
        QFETCH(int, words);
        QFETCH(bool, hasHandoff);
        QFETCH(QString, review);
        QFETCH(QString, title);
        QFETCH(QString, memory);
        QFETCH(QString, filter);
        QFETCH(bool, passes);
        VaultFixture vault;
        ContainerCard card = settledCard(vault.root());
        card.hasDraft = hasDraft;
        card.wordCount = words;
        card.hasHandoff = hasHandoff;
        card.aiReviewState = review;
        card.title = title;
        // Made after the fields are overwritten, because the resolver receives the card when it is
        // constructed. Building it earlier would hand it the settled card instead of the row's
        // card.
        const ChapterMemoryStatusResolver resolver = resolverFor(memory, vault.root(), card);
        const auto chosen = enumFromRawValue<ContainerChapterFilter>(filter);
        // Stops the row when the filter text names no enum value, before the optional is
        // dereferenced below.
        QVERIFY(chosen);
        QCOMPARE(vault.chapters().containerCardMatchesFilter(card, *chosen, &resolver), passes);
        // The same question through the list version, which must agree with the single-card check:
        // one card in, one or none out.
        QCOMPARE(vault.chapters().filterContainerCards({card}, *chosen, &resolver).size(), passes ? 1 : 0);
    }

    void pendingReviewTargetsTheDraft()
    {
        VaultFixture vault;
        ContainerCard card = settledCard(vault.root());
        // The card is the chapter's group; only its draft file is the review's target.
        card.relativePath = u"01_正文卷/第3章"_s;
        card.primaryURL = vault.root() + u"/01_正文卷/第3章_细纲.md"_s;
        // The baseline: with no review set, neither the card's state nor its paths ask for one.
        QVERIFY(!vault.chapters().containerCardNeedsReview(card));
        AIGenerationReviewStore review;
        // The review gets a variant as well as a target, even though a default one will do, so
        // that there is something to decide on.
        review.variants.append(AIGeneratedVariant{});
        // The blank and the line break around the path must be trimmed before comparing. The
        // target is also relative while draftURL is absolute, so the match has to bring both to
        // one form.
        review.targetFilePath = u" "_s + kPath + u"\n"_s;
        vault.model().aiReview().aiReview = review;
        QVERIFY(vault.chapters().containerCardNeedsReview(card));
        // Only the draft moves to chapter 4. The review still names chapter 3, so the match has to
        // go, which shows that draftURL decides.
        card.draftURL = vault.root() + u"/01_正文卷/第4章_别处.md"_s;
        QVERIFY(!vault.chapters().containerCardNeedsReview(card));
        // A pending review without a target matches nothing.
        card.draftURL = vault.root() + u'/' + kPath;
        // The draft is back at the path that matched before, so the blank target is the only
        // difference. It trims to nothing and must not be taken for a path.
        review.targetFilePath = u"  "_s;
        vault.model().aiReview().aiReview = review;
        QVERIFY(!vault.chapters().containerCardNeedsReview(card));
    }

    void sectionsDecideExportAttention_data()
    {
        QTest::addColumn<QString>("sectionPath");
        QTest::addColumn<int>("sectionNumber");
        QTest::addColumn<bool>("included");
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("candidate");
        QTest::addColumn<bool>("compile");
        QTest::newRow("included body") << kPath << 3 << true << u"正文"_s << false << false;
        // Leaving a section out of the build asks for export attention but does not make the card
        // a candidate.
        QTest::newRow("left out") << kPath << 3 << false << u"正文"_s << false << true;
        // The role alone is enough: the section is included, yet a candidate needs attention too.
        QTest::newRow("candidate role") << kPath << 3 << true << u"候选稿"_s << true << true;
        // The path differs from the card's, but both have chapter number 3, so the section still
        // belongs to the card. In the next row neither path nor number fits, and its candidate
        // role has no effect.
        QTest::newRow("by chapter number") << u"别处/第3章.md"_s << 3 << false << u"正文"_s << false << true;
        QTest::newRow("another chapter") << u"别处/第4章.md"_s << 4 << false << u"候选稿"_s << false << false;
    }

    void sectionsDecideExportAttention()
    {
        QFETCH(QString, sectionPath);
        QFETCH(int, sectionNumber);
        QFETCH(bool, included);
        QFETCH(QString, role);
        QFETCH(bool, candidate);
        QFETCH(bool, compile);
        VaultFixture vault;
        const ContainerCard card = settledCard(vault.root());
        // Asked before any section is added, so a later yes can only come from the section below.
        QVERIFY(!vault.chapters().containerCardNeedsCompileAttention(card));
        // Starts from the vault's current preview and replaces only the sections, leaving its
        // other fields as they were.
        ManuscriptBuildPreview preview = vault.model().manuscript().manuscriptBuildPreview();
        ManuscriptAssemblySection section;
        section.relativePath = sectionPath;
        section.chapterNumber = sectionNumber;
        section.included = included;
        section.role = role;
        preview.assemblyManifest.sections = {section};
        vault.model().manuscript().manuscriptBuildPreview = preview;
        QCOMPARE(vault.chapters().isCandidateContainerCard(card), candidate);
        QCOMPARE(vault.chapters().containerCardNeedsCompileAttention(card), compile);
    }

    // One index per preview: asking for every card builds it once, a new preview once more.
    void sectionIndexIsMadeOncePerPreview()
    {
        VaultFixture vault;
        ChaptersTopic &chapters = vault.chapters();
        ManuscriptBuildPreview preview;
        for (int i = 1; i <= 6; ++i) {
            ManuscriptAssemblySection section;
            section.relativePath = u"01_正文卷/第%1章.md"_s.arg(i);
            section.chapterNumber = i;
            section.role = i == 2 ? u"候选稿"_s : u"正文"_s;
            preview.assemblyManifest.sections.append(section);
        }
        vault.model().manuscript().manuscriptBuildPreview = preview;
        ContainerCard card = settledCard(vault.root());
        card.relativePath = u"01_正文卷/第2章.md"_s;
        // Taken after the preview is set. The count must still rise by one later, so setting a
        // preview builds nothing and the first lookup does.
        const int before = chapters.manuscriptSectionIndexBuilds();
        // The card has chapter 2's path but still number 3, and both have a section. One result
        // means that path and number matches are not added together.
        QCOMPARE(chapters.manuscriptSectionsForCard(card).size(), 1);
        card.relativePath = u"02_卷/第5章.md"_s;
        card.chapterNumber = 5;
        // No section has this path, so number 5 finds it. value(0) yields a default section if the
        // list is empty, which fails the comparison instead of reading out of range.
        QCOMPARE(chapters.manuscriptSectionsForCard(card).value(0).relativePath, u"01_正文卷/第5章.md"_s);
        card.chapterNumber = 9;
        QVERIFY(chapters.manuscriptSectionsForCard(card).isEmpty());
        // Three lookups, by path, by number and without a match, cost one build between them. The
        // miss must not trigger another.
        QCOMPARE(chapters.manuscriptSectionIndexBuilds(), before + 1);
        // Drops chapter 6, then asks for exactly that chapter: an index kept from the old preview
        // would still find it.
        preview.assemblyManifest.sections.removeLast();
        vault.model().manuscript().manuscriptBuildPreview = preview;
        card.chapterNumber = 6;
        QVERIFY(chapters.manuscriptSectionsForCard(card).isEmpty());
        QCOMPARE(chapters.manuscriptSectionIndexBuilds(), before + 2);
    }

    void onePassBuildsOneResolver()
    {
        VaultFixture vault;
        QList<ContainerCard> cards;
        for (int i = 1; i <= 5; ++i) {
            // The five cards keep the same id; path, title and number tell them apart.
            ContainerCard card = settledCard(vault.root());
            card.relativePath = u"01_正文卷/第%1章.md"_s.arg(i);
            card.title = u"第%1章"_s.arg(i);
            card.chapterNumber = i;
            cards.append(card);
        }
        ChaptersTopic &chapters = vault.chapters();
        QCOMPARE(chapters.filterContainerCards(cards, ContainerChapterFilter::all), cards);
        // `all` needs no memory status, so no resolver may be built for it. The counter can be
        // compared with 0 because the vault is new.
        QCOMPARE(chapters.chapterCardProjectionBuilds, 0);
        // No resolver is passed, so the topic has to make its own. All five pass as their memory
        // is unknown, and the count below must be 1, not one per card.
        QCOMPARE(chapters.filterContainerCards(cards, ContainerChapterFilter::needsAction).size(), 5);
        QCOMPARE(chapters.chapterCardProjectionBuilds, 1);
    }

    void memoryEvidenceIsKeptWhileItsFilesStand()
    {
        VaultFixture vault;
        // Names chapter 1 only, so the first card is projected while the second has just its
        // handoff to go by.
        vault.writeText(u".norvelle/memory/episodes.yaml"_s, u"- chapter: 01_正文卷/第1章.md\n"_s);
        vault.writeText(u"01_正文卷/第2章_交接记录.md"_s, u"交接"_s);
        ContainerCard first = settledCard(vault.root());
        first.relativePath = u"01_正文卷/第1章.md"_s;
        ContainerCard second = settledCard(vault.root());
        second.relativePath = u"01_正文卷/第2章.md"_s;
        second.title = u"第2章"_s;
        second.handoffURL = vault.path(u"01_正文卷/第2章_交接记录.md"_s);
        ChaptersTopic &chapters = vault.chapters();
        QCOMPARE(chapters.chapterCardProjectionInputs({first, second}).status(first).kind,
                 ChapterMemoryStatusKind::projected);
        // Noted after the first pass has read the handoff, so any further read in the second pass
        // shows up as a difference.
        const qint64 handoffReads = chapters.containerTextCache.fileReads;
        // Other cards make another resolver, but neither the memory files nor
        // the unchanged handoff are read again.
        QCOMPARE(chapters.chapterCardProjectionInputs({second}).status(second).kind,
                 ChapterMemoryStatusKind::handoffPending);
        // The two counters part here: a different card list costs a second resolver, but the
        // evidence text read for the first one is used again.
        QCOMPARE(chapters.chapterCardProjectionBuilds, 2);
        QCOMPARE(chapters.memoryEvidenceReads, 1);
        QCOMPARE(chapters.containerTextCache.fileReads, handoffReads);

        // A new file in the memory folder must make the kept evidence stale. It names chapter 2,
        // whose status then changes from handoffPending to projected, so evidence outranks a
        // waiting handoff.
        vault.writeText(u".norvelle/memory/engrams.yaml"_s, u"- 01_正文卷/第2章.md\n"_s);
        QCOMPARE(chapters.chapterCardProjectionInputs({second}).status(second).kind,
                 ChapterMemoryStatusKind::projected);
        QCOMPARE(chapters.memoryEvidenceReads, 2);
    }

    void cardsNeedingMemoryWork()
    {
        VaultFixture vault;
        ContainerCard wordsOnly = settledCard(vault.root());
        wordsOnly.hasDraft = false;
        wordsOnly.wordCount = 40;
        // Copied from wordsOnly, so it has no draft either; only the word count differs, 0 against
        // 40.
        ContainerCard empty = wordsOnly;
        empty.wordCount = 0;
        ContainerCard projected = settledCard(vault.root());
        // Number and title stay the same on all four cards, so the path is what ties this one to
        // the evidence and keeps `written` out of it.
        projected.relativePath = u"01_正文卷/第5章.md"_s;
        ContainerCard written = settledCard(vault.root());
        written.relativePath = u"01_正文卷/第4章.md"_s;
        const ChapterMemoryStatusResolver resolver(
            {}, {}, {}, u"01_正文卷/第5章.md"_s, vault.root(), {wordsOnly, empty, written, projected});
        // Only written chapters ask for memory work: a placeholder body's words do not.
        QCOMPARE(vault.chapters().containerCardsNeedingMemoryWork({wordsOnly, empty, written, projected}, resolver),
                 QList<ContainerCard>{written});
    }
};

// Runs under a QCoreApplication, so nothing in these tests may need a GUI.
QTEST_GUILESS_MAIN(TestContainerCardFilters)
#include "tst_container_card_filters.moc"
