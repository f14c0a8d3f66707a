/*
 * Checks how an outliner row is worked out from a chapter card, its memory status, a snapshot
 * count and the manuscript sections that belong to it. ManuscriptSectionIndex picks the sections
 * for a card, these settle the compile label, and that label then helps to choose the next step.
 * The helpers build a card with nothing left to do, so a test can spoil one field and see which
 * step comes up. Only the last slot opens a vault, to compare the index with the lookup in
 * ChaptersTopic.
 */
#include <QTest>

#include "chapters/ChaptersTopic.h"
#include "chapters/OutlinerRows.h"
#include "manuscript/ManuscriptTopic.h"
#include "support/VaultFixture.h"

using namespace Qt::StringLiterals;

// Test columns store their values through Qt's meta-type system, so both types are declared here.
// The macro has to stand at global scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(ContainerCard)
Q_DECLARE_METATYPE(QList<ManuscriptAssemblySection>)

namespace {

using K = ChapterMemoryStatusKind;

// Fills in only path, number, role and inclusion; everything else keeps its default. An empty
// number stands for a section without a chapter number.
ManuscriptAssemblySection section(const QString &path, std::optional<qint64> number, const QString &role, bool included)
{
    ManuscriptAssemblySection s;
    s.relativePath = path;
    s.chapterNumber = number;
    s.role = role;
    s.included = included;
    return s;
}

// A chapter that is no candidate and is done but for the export: outline,
// draft with words, reviewed, memory projected, handoff written.
ContainerCard finishedCard(const QString &path = u"01_正文卷/第3章_风起.md"_s, std::optional<qint64> number = 3)
{
    ContainerCard card;
    card.id = path;
    card.title = u"风起"_s;
    card.relativePath = path;
    // Path and number are set independently, so tests can make a card that matches a section by
    // one and not by the other.
    card.chapterNumber = number;
    card.status = u"有正文"_s;
    card.hasOutline = true;
    card.hasDraft = true;
    // Must be above zero: a draft of 0 words is treated as if there were no text yet.
    card.wordCount = 3200;
    // The review state that lets a chapter pass. 待复核 and 未审阅 both hold it back at a review step.
    card.aiReviewState = u"已审阅"_s;
    card.hasHandoff = true;
    return card;
}

// The kind drives symbol, tint and next step, while the text is shown in the row as given. The
// default text serves callers that do not check it.
ChapterMemoryStatus memoryOf(K kind, const QString &text = u"状态"_s)
{
    ChapterMemoryStatus status;
    status.kind = kind;
    status.text = text;
    return status;
}

} // namespace

class TestOutlinerRows : public QObject
{
    Q_OBJECT

private slots:
    // The rows cover matching a section by path or number, then the effect of candidate status,
    // role and inclusion on the label.
    void compileStatus_data()
    {
        QTest::addColumn<ContainerCard>("card");
        QTest::addColumn<QList<ManuscriptAssemblySection>>("manifest");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("symbol");
        // Tints are stored as int, and the test slot has to cast as well, because QTEST expects
        // the value to have the column's type.
        QTest::addColumn<int>("tint");
        QTest::addColumn<QString>("nextStep");

        const ContainerCard plain = finishedCard();
        // Differs from the plain card only in its path: the Candidates folder is what marks it as
        // a candidate.
        ContainerCard inCandidates = finishedCard(u"01_正文卷/Candidates/第3章_风起.md"_s);
        QTest::newRow("no sections") << plain << QList<ManuscriptAssemblySection>{} << u"待预览"_s
                                     << u"arrow.clockwise.circle"_s << int(ToneColor::secondary) << u"刷新导出预览"_s;
        // The section has no number, so only the path can produce this match.
        QTest::newRow("path match") << plain << QList{section(plain.relativePath, std::nullopt, u"正文"_s, true)}
                                    << u"进书"_s << u"checkmark.circle"_s << int(ToneColor::green) << u"可定稿/导出"_s;
        // The paths differ, so the match rests on number 3 alone.
        QTest::newRow("number match") << plain << QList{section(u"别处/第3章.md"_s, 3, u"正文"_s, true)} << u"进书"_s
                                      << u"checkmark.circle"_s << int(ToneColor::green) << u"可定稿/导出"_s;
        QTest::newRow("numberless section never matches by number")
            << plain << QList{section(u"别处/序章.md"_s, std::nullopt, u"正文"_s, true)} << u"待预览"_s
            << u"arrow.clockwise.circle"_s << int(ToneColor::secondary) << u"刷新导出预览"_s;
        // A candidate that is part of the book gets its own label, but the next step still asks
        // for the candidate to be confirmed.
        QTest::newRow("Candidates folder included")
            << inCandidates << QList{section(inCandidates.relativePath, 3, u"正文"_s, true)} << u"进书+候选"_s
            << u"exclamationmark.triangle"_s << int(ToneColor::orange) << u"确认候选"_s;
        QTest::newRow("candidate all excluded")
            << inCandidates << QList{section(inCandidates.relativePath, 3, u"正文"_s, false)} << u"候选隔离"_s
            << u"exclamationmark.triangle"_s << int(ToneColor::orange) << u"确认候选"_s;
        // For a candidate, no section and an excluded section give the same label. A plain card
        // would get 待预览 and 排除 for these two cases.
        QTest::newRow("candidate without sections")
            << inCandidates << QList<ManuscriptAssemblySection>{} << u"候选隔离"_s << u"exclamationmark.triangle"_s
            << int(ToneColor::orange) << u"确认候选"_s;
        // Here the section's role makes a plain card a candidate. The section is included, yet the
        // label is 候选隔离 and not 进书+候选, which the row with an included 正文 section gets.
        QTest::newRow("candidate role section")
            << plain << QList{section(plain.relativePath, 3, u"候选稿"_s, true)} << u"候选隔离"_s
            << u"exclamationmark.triangle"_s << int(ToneColor::orange) << u"确认候选"_s;
        // Included under a role other than 正文: the label changes, but the chapter can still go on
        // to export.
        QTest::newRow("another included role")
            << plain << QList{section(plain.relativePath, 3, u"附录"_s, true)} << u"内审进书"_s << u"doc.on.doc"_s
            << int(ToneColor::secondary) << u"可定稿/导出"_s;
        // A matching section exists but is not included, which is a different case from having no
        // section at all.
        QTest::newRow("excluded") << plain << QList{section(plain.relativePath, 3, u"正文"_s, false)} << u"排除"_s
                                  << u"xmark.circle"_s << int(ToneColor::red) << u"查导出规则"_s;
    }

    void compileStatus()
    {
        QFETCH(ContainerCard, card);
        QFETCH(QList<ManuscriptAssemblySection>, manifest);
        const ManuscriptSectionIndex index(manifest);
        // Memory is projected and the card is finished, so the next step in these rows depends
        // only on the compile status.
        const OutlinerRowPresentation row =
            outlinerRowPresentation(card, memoryOf(K::projected), 2, true, index.sectionsFor(card));
        // QTEST compares with the named column of the current row, so no QFETCH is needed for
        // expected values.
        QTEST(row.compileStatus.text, "label");
        QTEST(row.compileStatus.symbol, "symbol");
        QTEST(int(row.compileStatus.tint), "tint");
        QTEST(row.nextStep.text, "nextStep");
    }

    // Each row changes one thing in a finished card or its inputs and expects the step that deals
    // with it. The skipped row changes two, and the last row changes nothing and so reaches
    // 可定稿/导出.
    void nextStep_data()
    {
        QTest::addColumn<ContainerCard>("card");
        QTest::addColumn<int>("memory");
        // The compile status is passed as its label text, so wordings such as 候选隔离, 排除 and 待预览 are
        // input to outlinerNextStep. Changing one of them also changes which step is chosen.
        QTest::addColumn<QString>("compile");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<int>("tint");

        const ContainerCard done = finishedCard();
        ContainerCard noOutline = done;
        noOutline.hasOutline = false;
        ContainerCard zeroWords = done;
        // hasDraft stays true, which shows that the word count decides.
        zeroWords.wordCount = 0;
        ContainerCard pending = done;
        // The two unfinished review states lead to different steps: 待复核 gives 先审阅, while 未审阅 gives
        // 审校.
        pending.aiReviewState = u"待复核"_s;
        ContainerCard unreviewed = done;
        unreviewed.aiReviewState = u"未审阅"_s;
        ContainerCard noHandoff = done;
        noHandoff.hasHandoff = false;
        const int projected = int(K::projected);
        QTest::newRow("确认候选") << done << projected << u"候选隔离"_s << u"确认候选"_s
                                  << u"exclamationmark.triangle"_s << int(ToneColor::orange);
        QTest::newRow("补细纲") << noOutline << projected << u"进书"_s << u"补细纲"_s << u"arrow.forward.circle"_s
                                << int(ToneColor::orange);
        QTest::newRow("生成正文候选 (draft of 0 words)")
            << zeroWords << projected << u"进书"_s << u"生成正文候选"_s << u"sparkles"_s << int(ToneColor::blue);
        QTest::newRow("先审阅") << pending << projected << u"进书"_s << u"先审阅"_s << u"exclamationmark.triangle"_s
                                << int(ToneColor::orange);
        QTest::newRow("审校") << unreviewed << projected << u"进书"_s << u"审校"_s << u"arrow.forward.circle"_s
                              << int(ToneColor::orange);
        // With the handoff finalized the memory can be extracted, so this step differs from the 补
        // Memory of the next row.
        QTest::newRow("抽取 Memory") << done << int(K::handoffFinalized) << u"进书"_s << u"抽取 Memory"_s << u"brain"_s
                                     << int(ToneColor::orange);
        QTest::newRow("补 Memory") << done << int(K::pendingReview) << u"进书"_s << u"补 Memory"_s << u"brain"_s
                                   << int(ToneColor::orange);
        // Skipped memory is not asked for again, so the check moves on and finds the missing
        // handoff.
        QTest::newRow("skipped passes on") << noHandoff << int(K::skipped) << u"进书"_s << u"补交接/Memory"_s
                                           << u"arrow.forward.circle"_s << int(ToneColor::orange);
        QTest::newRow("查导出规则") << done << projected << u"排除"_s << u"查导出规则"_s << u"exclamationmark.octagon"_s
                                    << int(ToneColor::red);
        QTest::newRow("刷新导出预览") << done << projected << u"待预览"_s << u"刷新导出预览"_s << u"arrow.clockwise"_s
                                      << int(ToneColor::secondary);
        QTest::newRow("可定稿/导出") << done << projected << u"进书"_s << u"可定稿/导出"_s << u"checkmark.seal"_s
                                     << int(ToneColor::green);
    }

    void nextStep()
    {
        QFETCH(ContainerCard, card);
        QFETCH(int, memory);
        QFETCH(QString, compile);
        // Called directly instead of through a whole row, so that any memory kind can be combined
        // with any compile label.
        const OutlinerLabel step = outlinerNextStep(card, compile, K(memory));
        QTEST(step.text, "label");
        QTEST(step.symbol, "symbol");
        QTEST(int(step.tint), "tint");
    }

    void columnsAndHelpText_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("memorySymbol");
        QTest::addColumn<int>("memoryTint");
        // The column is qint64, so the rows wrap their counts in qint64(); a plain int literal
        // would not match the column type.
        QTest::addColumn<qint64>("count");
        QTest::addColumn<bool>("tracks");
        QTest::addColumn<QString>("snapshot");
        QTest::addColumn<int>("snapshotTint");
        // A count above zero gives 快照 with the number. At zero, a tracked chapter shows 待快照 and an
        // untracked one 未起稿.
        QTest::newRow("projected, counted") << int(K::projected) << u"brain.head.profile"_s << int(ToneColor::green)
                                            << qint64(7) << true << u"快照 7"_s << int(ToneColor::green);
        QTest::newRow("missing, tracked") << int(K::missing) << u"brain"_s << int(ToneColor::orange) << qint64(0)
                                          << true << u"待快照"_s << int(ToneColor::orange);
        QTest::newRow("pending projection, untracked")
            << int(K::pendingProjection) << u"clock.arrow.circlepath"_s << int(ToneColor::orange) << qint64(0) << false
            << u"未起稿"_s << int(ToneColor::secondary);
        // The count is looked at before tracking: this chapter is untracked, but with a count of 1
        // it still shows 快照 1.
        QTest::newRow("failed") << int(K::failed) << u"exclamationmark.triangle"_s << int(ToneColor::red) << qint64(1)
                                << false << u"快照 1"_s << int(ToneColor::green);
        QTest::newRow("skipped") << int(K::skipped) << u"forward.end.circle"_s << int(ToneColor::secondary) << qint64(0)
                                 << false << u"未起稿"_s << int(ToneColor::secondary);
        QTest::newRow("noDraft") << int(K::noDraft) << u"circle"_s << int(ToneColor::secondary) << qint64(0) << false
                                 << u"未起稿"_s << int(ToneColor::secondary);
    }

    void columnsAndHelpText()
    {
        QFETCH(int, kind);
        QFETCH(qint64, count);
        QFETCH(bool, tracks);
        ContainerCard card = finishedCard();
        // Keeps the next step at 先审阅 in every row. Since this holds for missing and failed memory
        // too, a pending review comes before the memory steps.
        card.aiReviewState = u"待复核"_s;
        // The empty section list is what puts 待预览 into the help text below.
        const OutlinerRowPresentation row =
            outlinerRowPresentation(card, memoryOf(K(kind), u"记忆文本"_s), count, tracks, {});
        QCOMPARE(row.memory.text, u"记忆文本"_s);
        QTEST(row.memory.symbol, "memorySymbol");
        QTEST(int(row.memory.tint), "memoryTint");
        QTEST(row.snapshot.text, "snapshot");
        QTEST(int(row.snapshot.tint), "snapshotTint");
        QCOMPARE(int(row.statusTint), int(ToneColor::green));
        QCOMPARE(int(row.aiReviewTint), int(ToneColor::orange));
        QCOMPARE(row.helpText, u"单击选中查看章节检查器，双击打开正文。成书：待预览；快照："_s + row.snapshot.text +
                                   u"；下一步：先审阅"_s);
    }

    void statusTints()
    {
        QCOMPARE(outlinerStatusTint(u"有正文"_s), ToneColor::green);
        QCOMPARE(outlinerStatusTint(u"有细纲"_s), ToneColor::orange);
        // The status has to match exactly: one trailing space is enough to lose the green tint.
        QCOMPARE(outlinerStatusTint(u"有正文 "_s), ToneColor::secondary);
        QCOMPARE(outlinerStatusTint(QString()), ToneColor::secondary);
    }

    // The Outliner's candidate test is narrower than the filters': "candidate" counts only in the path.
    void candidateOnlyByPathWord()
    {
        ContainerCard card = finishedCard();
        // The word in the title must not count, and the empty section list leaves no other reason
        // to call the card a candidate.
        card.title = u"Candidate notes"_s;
        QVERIFY(!isOutlinerCandidate(card, {}));
        // Upper case still matches, so the path is compared without regard to case.
        card.relativePath = u"01_正文卷/CANDIDATES/第3章.md"_s;
        QVERIFY(isOutlinerCandidate(card, {}));
    }

    // The index gives what manuscriptSectionsForCard gives, card by card.
    void indexMatchesSectionsForCard()
    {
        VaultFixture vault;
        ManuscriptBuildPreview preview = vault.model().manuscript().manuscriptBuildPreview();
        // The list contains the same path twice, number 2 under two different paths, and one
        // section without a number.
        preview.assemblyManifest.sections = {
            section(u"01_正文卷/第1章.md"_s, 1, u"正文"_s, true),
            section(u"01_正文卷/第2章.md"_s, 2, u"正文"_s, true),
            section(u"旧稿/第2章.md"_s, 2, u"附录"_s, false),
            section(u"01_正文卷/序章.md"_s, std::nullopt, u"正文"_s, true),
            section(u"01_正文卷/第1章.md"_s, 1, u"候选稿"_s, false),
        };
        // The changed copy is assigned back as a whole, because the lookup in ChaptersTopic is to
        // work from the same sections as the index.
        vault.model().manuscript().manuscriptBuildPreview = preview;
        const ManuscriptSectionIndex index(preview.assemblyManifest.sections);
        // In order: a match by path and number, by number only, no match, a numberless card
        // matched by path, and a numberless card whose path is unknown.
        const QList<std::pair<QString, std::optional<qint64>>> cards{{u"01_正文卷/第1章.md"_s, 1},
                                                                     {u"02_卷/第2章.md"_s, 2},
                                                                     {u"02_卷/第9章.md"_s, 9},
                                                                     {u"01_正文卷/序章.md"_s, std::nullopt},
                                                                     {u"02_卷/无号.md"_s, std::nullopt}};
        for (const auto &[path, number] : cards) {
            const ContainerCard card = finishedCard(path, number);
            const auto expected = vault.chapters().manuscriptSectionsForCard(card);
            const auto found = index.sectionsFor(card);
            // Compared before the loop, since a mismatch ends the slot here and keeps expected[i]
            // within range.
            QCOMPARE(found.size(), expected.size());
            for (int i = 0; i < found.size(); ++i) {
                QCOMPARE(found[i].relativePath, expected[i].relativePath);
                QCOMPARE(found[i].role, expected[i].role);
            }
        }
        // A fixed count, so the test cannot pass merely because both lookups return nothing. The
        // path matches no section, so both hits come from number 2, one of them the excluded 附录.
        QCOMPARE(index.sectionsFor(finishedCard(u"02_卷/第2章.md"_s, 2)).size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestOutlinerRows)
#include "tst_outliner_rows.moc"
