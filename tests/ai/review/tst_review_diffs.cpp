/*
 * Checks how review text is split into paragraphs, how two paragraph lists become diff rows, and
 * how ticks, previews and gate reports follow from them. The diff checks turn rows into short
 * strings for exact comparison, or rebuild both input lists from the rows when the inputs are
 * seeded random ones. Inputs are sized on both sides of 120000 cells (left count times right
 * count), so small and large lists must obey the same rules. The topic checks each build their own
 * vault fixture, assign a pending review to it and read the state back after a call, so no state
 * passes between them.
 */
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTest>

#include "ai/review/AIReviewTopic.h"
#include "support/VaultFixture.h"

using namespace Qt::StringLiterals;

namespace {

using K = AIParagraphDiffKind;

// A row as "kind left right": "= 0 0", "+ - 1", "~ 1 2", "- 2 -".
QString describe(const AIParagraphDiffRow &row)
{
    // The leading mark is the kind, while a dash in the second or third place is a missing index:
    // "- 2 -" is base paragraph 2 removed, with nothing on the candidate side.
    static const QHash<K, QString> marks{{K::unchanged, u"="_s}, {K::added, u"+"_s}, {K::removed, u"-"_s},
                                         {K::changed, u"~"_s}};
    auto index = [](const std::optional<int> &i) { return i ? QString::number(*i) : u"-"_s; };
    return marks.value(row.kind) + u' ' + index(row.leftParagraphIndex) + u' ' + index(row.rightParagraphIndex);
}

QStringList describeAll(const QList<AIParagraphDiffRow> &rows)
{
    QStringList out;
    for (const AIParagraphDiffRow &row : rows)
        out.append(describe(row));
    return out;
}

// Each text differs from the others in its list, so a paragraph has at most one match on the other
// side and the expected rows have no ties.
QStringList numbered(const QString &prefix, int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list.append(prefix + QString::number(i));
    return list;
}

// The two lists the rows give back, each side in the order of its indexes;
// none when an index is out of step or a row lacks one its kind needs.
std::optional<std::pair<QStringList, QStringList>> rebuiltLists(const QList<AIParagraphDiffRow> &rows)
{
    QStringList left;
    QStringList right;
    for (const AIParagraphDiffRow &row : rows) {
        // Unchanged and changed rows stand for one paragraph on each side, so both indexes must be
        // set before the texts are collected.
        const bool bothSides = row.kind == K::unchanged || row.kind == K::changed;
        if (bothSides && !(row.leftParagraphIndex && row.rightParagraphIndex))
            return std::nullopt;
        if (row.leftParagraphIndex) {
            // The size so far is the next index due, which rejects gaps, repeats and swaps alike:
            // after paragraphs 0 and 1 only index 2 passes.
            if (*row.leftParagraphIndex != left.size())
                return std::nullopt;
            left.append(row.leftText);
        }
        if (row.rightParagraphIndex) {
            if (*row.rightParagraphIndex != right.size())
                return std::nullopt;
            right.append(row.rightText);
        }
    }
    return std::pair{left, right};
}

// Builds a review with two variants, the first selected. The second has two paragraphs, which is
// why choosing it later gives the ticks 0 and 1. The ids are left as a fresh variant carries them,
// and choosingAndEditingCandidates depends on the two being different.
AIGenerationReviewStore pendingReview(const QString &base, const QString &candidate)
{
    AIGenerationReviewStore review;
    review.baseText = base;
    AIGeneratedVariant first;
    first.title = u"原始生成"_s;
    first.text = candidate;
    AIGeneratedVariant second;
    second.title = u"轻整理版"_s;
    second.text = u"甲\n\n乙"_s;
    review.variants = {first, second};
    review.selectedVariantID = first.id;
    review.status = AIEditingSessionStatus::pending;
    // The session has to exist before the next line writes through it. The old time stamp lets a
    // test see that a later action replaced it.
    review.editingSession = AIEditingSession{};
    review.editingSession->updatedAt = u"2000-01-01 00:00"_s;
    return review;
}

} // namespace

class TestReviewDiffs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void paragraphSplit_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("paragraphs");
        // Four line feeds in a row make one break and leave no empty paragraph between the two
        // texts, while the single one stays inside its paragraph.
        QTest::newRow("single line feed stays") << u"一行\n两行\n\n\n\n三行"_s << QStringList{u"一行\n两行"_s, u"三行"_s};
        QTest::newRow("crlf pairs separate") << u"甲\r\n\r\n乙"_s << QStringList{u"甲"_s, u"乙"_s};
        // The blank before the last character is an ideographic space (U+3000), so trimming has to
        // cover more than ASCII spaces.
        QTest::newRow("trimmed, empties dropped") << u"  甲  \n\n \n\n　乙"_s << QStringList{u"甲"_s, u"乙"_s};
        QTest::newRow("lone carriage return kept") << u"甲\r乙"_s << QStringList{u"甲\r乙"_s};
        QTest::newRow("empty") << QString() << QStringList{};
    }
    void paragraphSplit()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, paragraphs);
        QCOMPARE(aiReviewParagraphs(text), paragraphs);
    }

    void diffRows_data()
    {
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<QStringList>("right");
        QTest::addColumn<int>("limit");
        QTest::addColumn<bool>("unchanged");
        QTest::addColumn<QStringList>("rows");
        const QStringList abc{u"A"_s, u"B"_s, u"C"_s};
        QTest::newRow("changed middle") << abc << QStringList{u"A"_s, u"X"_s, u"C"_s} << 320 << true
                                        << QStringList{u"= 0 0"_s, u"~ 1 1"_s, u"= 2 2"_s};
        QTest::newRow("changed only") << abc << QStringList{u"A"_s, u"X"_s, u"C"_s} << 320 << false
                                      << QStringList{u"~ 1 1"_s};
        // Only A and D are common. The expected rows match the order +X, +Y, -B, -C with the
        // neighbours +Y and -B joined into one change, which leaves X as an addition and C as a
        // removal.
        QTest::newRow("tie emits the candidate first, pairs neighbours")
            << QStringList{u"A"_s, u"B"_s, u"C"_s, u"D"_s} << QStringList{u"A"_s, u"X"_s, u"Y"_s, u"D"_s} << 320 << true
            << QStringList{u"= 0 0"_s, u"+ - 1"_s, u"~ 1 2"_s, u"- 2 -"_s, u"= 3 3"_s};
        QTest::newRow("empty base") << QStringList{} << QStringList{u"P"_s, u"Q"_s} << 320 << true
                                    << QStringList{u"+ - 0"_s, u"+ - 1"_s};
        QTest::newRow("empty candidate") << abc << QStringList{} << 320 << true
                                         << QStringList{u"- 0 -"_s, u"- 1 -"_s, u"- 2 -"_s};
        QTest::newRow("both empty") << QStringList{} << QStringList{} << 320 << true << QStringList{};
        // Without a limit the rows would be "~ 0 0" and "~ 2 2", since B is unchanged and left
        // out; a limit of 1 keeps the first.
        QTest::newRow("limit counts kept rows") << abc << QStringList{u"X"_s, u"B"_s, u"Y"_s} << 1 << false
                                                << QStringList{u"~ 0 0"_s};

    }
    void diffRows()
    {
        QFETCH(QStringList, left);
        QFETCH(QStringList, right);
        QFETCH(int, limit);
        QFETCH(bool, unchanged);
        QFETCH(QStringList, rows);
        QCOMPARE(describeAll(paragraphDiffRows(left, right, limit, unchanged)), rows);
    }

    // On either side of the table's size the candidate that drops the
    // base's first paragraph shows one removal, the rest unchanged.
    void tableOrLinearBoundary_data()
    {
        QTest::addColumn<int>("leftCount");
        QTest::addColumn<int>("rightCount");
        QTest::newRow("400 x 300 = 120000: table") << 400 << 300;
        QTest::newRow("401 x 300 = 120300: linear") << 401 << 300;
        QTest::newRow("5000 x 4999") << 5000 << 4999;
    }
    void tableOrLinearBoundary()
    {
        QFETCH(int, leftCount);
        QFETCH(int, rightCount);
        const QStringList left = numbered(u"p"_s, leftCount);
        // For 400 and 300 the right list is p1 to p300, so p0 and p301 to p399 are removed: 100
        // rows, the difference of the counts. For 5000 and 4999 only p0 goes.
        const QStringList right = left.mid(1, rightCount);
        const QList<AIParagraphDiffRow> rows = paragraphDiffRows(left, right, 100000, false);
        QCOMPARE(rows.size(), leftCount - rightCount);
        QCOMPARE(describe(rows.first()), u"- 0 -"_s);
        QVERIFY(std::all_of(rows.cbegin(), rows.cend(), [](const auto &r) { return r.kind == K::removed; }));
    }

    // One paragraph put before 400 others is one added row, not 400 changed
    // ones whose ticking would merge text into the wrong places.
    void insertionAtTheTopOfALongText()
    {
        const QStringList left = numbered(u"段落"_s, 400);
        QStringList right = left;
        right.prepend(u"新的开场"_s);
        // 400 × 401 is 160400 cells, above the table's size. Comparing by position would find
        // every paragraph different here, so the one row shows that the texts are matched up again
        // after the insertion.
        QCOMPARE(describeAll(paragraphDiffRows(left, right, 1200, false)), QStringList{u"+ - 0"_s});
        const QList<AIParagraphDiffRow> all = paragraphDiffRows(left, right, 1200, true);
        QCOMPARE(all.size(), 401);
        // Behind the inserted paragraph the right index runs one ahead of the left, down to the
        // last row.
        QCOMPARE(describe(all.last()), u"= 399 400"_s);
        QCOMPARE(all.last().rightText, u"段落399"_s);
    }

    // Above the table's size the limit counts kept rows, as below it.
    void linearLimitCountsRows()
    {
        QStringList left = numbered(u"p"_s, 500);
        QStringList right = left;
        right[400] = u"changed"_s;
        right.append(u"extra"_s); // 500 × 501 cells > 120000
        // The change sits behind 400 unchanged paragraphs, more than the limit of 320, so it is
        // found only if rows left out do not use up the limit.
        QCOMPARE(describeAll(paragraphDiffRows(left, right, 320, false)), (QStringList{u"~ 400 400"_s, u"+ - 500"_s}));
        QCOMPARE(describeAll(paragraphDiffRows(left, right, 1, false)), QStringList{u"~ 400 400"_s});
        // With unchanged rows included there would be 501 rows, so here the limit does cut.
        QCOMPARE(paragraphDiffRows(left, right, 320, true).size(), 320);
    }

    // Seeded lists beyond the table's size: the rows give back both lists in
    // order, and keep as many paragraphs unchanged as the longest common
    // subsequence holds (the edit is a shortest one).
    void linearRowsAreAShortestEdit()
    {
        QRandomGenerator random(88);
        for (int round = 0; round < 12; ++round) {
            // Between 2 and 31 different texts: the fewer there are, the more repeats and equally
            // good matches the diff has to choose from.
            const int letters = 2 + int(random.bounded(30));
            auto make = [&random, letters] {
                QStringList list;
                // The shortest length is 350, and 350 × 350 is 122500, so each round stays above
                // the table's size.
                const int count = 350 + int(random.bounded(100));
                for (int i = 0; i < count; ++i)
                    list.append(QString::number(random.bounded(letters)));
                return list;
            };
            const QStringList left = make();
            const QStringList right = make();
            QVERIFY(left.size() * right.size() > 120000);
            // An independent count of the longest common subsequence, kept in two rows and filled
            // from the ends of the lists. The extra last cell stays 0 and stands for an exhausted
            // right list, so j + 1 is valid for the last paragraph.
            std::vector<int> previous(size_t(right.size() + 1), 0);
            std::vector<int> current(previous.size(), 0);
            for (qsizetype i = left.size() - 1; i >= 0; --i) {
                for (qsizetype j = right.size() - 1; j >= 0; --j)
                    current[size_t(j)] = left[i] == right[j] ? previous[size_t(j + 1)] + 1
                                                             : std::max(previous[size_t(j)], current[size_t(j + 1)]);
                // The finished row becomes the one for i + 1 in the next pass, and the old one is
                // overwritten. After the last swap previous[0] covers both whole lists: A B C
                // against A X C gives 2.
                std::swap(previous, current);
            }
            const int common = previous[0];
            const QList<AIParagraphDiffRow> rows = paragraphDiffRows(left, right, 100000, true);
            const auto rebuilt = rebuiltLists(rows);
            QVERIFY(rebuilt);
            QCOMPARE(rebuilt->first, left);
            QCOMPARE(rebuilt->second, right);
            const auto unchanged =
                std::count_if(rows.cbegin(), rows.cend(), [](const auto &r) { return r.kind == K::unchanged; });
            QCOMPARE(qsizetype(unchanged), qsizetype(common));
        }
    }

    void rowsRebuildBothLists()
    {
        // Seeded: the rows of any two lists give back both lists, each in order.
        QRandomGenerator random(40);
        for (int round = 0; round < 300; ++round) {
            auto make = [&random] {
                QStringList list;
                // Lengths run from 0 to 11 over five letters, so empty lists and repeats occur. At
                // most 22 rows can arise, far below the limit of 1000, so nothing is cut before
                // the rebuild.
                const int count = int(random.bounded(12));
                for (int i = 0; i < count; ++i)
                    list.append(QString(QChar(u'A' + random.bounded(5))));
                return list;
            };
            const QStringList left = make();
            const QStringList right = make();
            const auto rebuilt = rebuiltLists(paragraphDiffRows(left, right, 1000, true));
            QVERIFY(rebuilt);
            QCOMPARE(rebuilt->first, left);
            QCOMPARE(rebuilt->second, right);
        }
    }

    void largeListsDoNotHang()
    {
        // Two lists of 5000 would need 25 million cells in a full table; the time bound below is
        // wall-clock time for the one diff call.
        const QStringList left = numbered(u"base"_s, 5000);
        QStringList right = left;
        right[100] = u"changed"_s;
        QElapsedTimer timer;
        timer.start();
        const QList<AIParagraphDiffRow> rows = paragraphDiffRows(left, right, 320, false);
        QVERIFY(timer.elapsed() < 2000);
        QCOMPARE(describeAll(rows), QStringList{u"~ 100 100"_s});
    }

    void previewCutsAtCharacters()
    {
        VaultFixture vault;
        AIReviewTopic &review = vault.model().aiReview();
        QCOMPARE(review.selectedAIReviewVariantPreview(1400), u"本轮暂无可预览的 AI 候选。"_s);
        // The emoji takes two UTF-16 units, so the text has 1402 units but 1401 characters. A cut
        // after 1400 units would split the emoji; a cut after 1400 characters keeps it and drops
        // the last one.
        const QString text = QString(1399, u'字') + u"😀"_s + u"尾"_s; // 1401 characters
        review.aiReview = pendingReview(QString(), text);
        QCOMPARE(review.selectedAIReviewVariantPreview(1400), QString(1399, u'字') + u"😀\n\n……"_s);
        // A text exactly as long as the limit comes back whole, without the ellipsis.
        QCOMPARE(review.selectedAIReviewVariantPreview(1401), text);
    }

    void choosingAndEditingCandidates()
    {
        VaultFixture vault;
        AIReviewTopic &review = vault.model().aiReview();
        review.aiReview = pendingReview(u"底"_s, u"一\n\n二\n\n三\n\n四\n\n五\n\n六"_s);
        const QString second = review.aiReview().variants[1].id;

        // An unknown id leaves the selection where it was.
        review.selectAIReviewVariant(u"no-such-id"_s);
        QCOMPARE(review.selectedAIReviewVariantIndex(), 0);

        review.selectAIReviewVariant(second);
        QCOMPARE(review.selectedAIReviewVariantIndex(), 1);
        QCOMPARE(review.aiReview().selectedParagraphIndexes, (QList<int>{0, 1}));
        QCOMPARE(review.aiReview().editingSession->selectedVariantID, second);
        QVERIFY(review.aiReview().editingSession->updatedAt != u"2000-01-01 00:00"_s);

        // Choosing the current candidate again still resets the ticks.
        review.aiReview.modify([](AIGenerationReviewStore &r) { r.selectedParagraphIndexes = {1}; });
        review.selectAIReviewVariant(second);
        QCOMPARE(review.aiReview().selectedParagraphIndexes, (QList<int>{0, 1}));

        // The new text has two paragraphs, so ticks 2 and 5 no longer point at anything and go, 0
        // stays, and 1 is not ticked on its own. The text itself is stored with its outer spaces.
        review.aiReview.modify([](AIGenerationReviewStore &r) { r.selectedParagraphIndexes = {0, 2, 5}; });
        review.updateSelectedAIReviewVariantText(u"  新一\n\n新二  "_s);
        QCOMPARE(review.aiReview().variants[1].text, u"  新一\n\n新二  "_s);
        QCOMPARE(review.aiReview().selectedParagraphIndexes, QList<int>{0});
        QCOMPARE(review.aiReviewStatus(), u"候选稿已更新，可继续对比或应用"_s);
    }

    void togglingParagraphs()
    {
        VaultFixture vault;
        AIReviewTopic &review = vault.model().aiReview();
        review.aiReview = pendingReview(QString(), u"x"_s);
        // The candidate has a single paragraph, so these ticks lie beyond its end; toggling keeps
        // them all the same and puts 4 in its sorted place.
        review.aiReview.modify([](AIGenerationReviewStore &r) { r.selectedParagraphIndexes = {1, 7}; });
        review.toggleAIReviewParagraphSelection(4);
        QCOMPARE(review.aiReview().selectedParagraphIndexes, (QList<int>{1, 4, 7}));
        review.toggleAIReviewParagraphSelection(4);
        QCOMPARE(review.aiReview().selectedParagraphIndexes, (QList<int>{1, 7}));
    }

    void selectAllChanged_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("candidate");
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<QString>("status");
        QTest::newRow("identical") << u"甲\n\n乙"_s << u"甲\n\n乙"_s << QList<int>{} << u"没有可选择的变更段落"_s;
        // Ticks are candidate indexes: 1 is the changed paragraph and 3 the added one. A removed
        // paragraph has no candidate index, so the next case selects nothing.
        QTest::newRow("added and changed, not removed")
            << u"甲\n\n乙\n\n丙"_s << u"甲\n\n新\n\n丙\n\n尾"_s << QList<int>{1, 3} << u"已选中 2 个变更段落"_s;
        QTest::newRow("only removals") << u"甲\n\n乙"_s << u"甲"_s << QList<int>{} << u"没有可选择的变更段落"_s;
    }
    void selectAllChanged()
    {
        QFETCH(QString, base);
        QFETCH(QString, candidate);
        QFETCH(QList<int>, selected);
        QFETCH(QString, status);
        VaultFixture vault;
        AIReviewTopic &review = vault.model().aiReview();
        review.aiReview = pendingReview(base, candidate);
        review.selectAllChangedAIReviewParagraphs();
        QCOMPARE(review.aiReview().selectedParagraphIndexes, selected);
        QCOMPARE(review.aiReviewStatus(), status);
    }

    void gateQueries_data()
    {
        QTest::addColumn<QString>("level");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<bool>("blocks");
        QTest::newRow("阻断 blocks") << u"阻断"_s << u"格式"_s << u"x"_s << true;
        // Together with the lower-case "fail" further down, this shows that the case of the level
        // does not matter.
        QTest::newRow("FAIL blocks") << u"FAIL"_s << u"长度"_s << u"x"_s << true;
        QTest::newRow("warn does not") << u"warn"_s << u"长度"_s << u"x"_s << false;
        // Level and category equal those of the next row, so the detail text alone decides that a
        // skipped re-check does not block while a failed call does.
        QTest::newRow("skipped re-check note") << u"fail"_s << u"验收门"_s << u"未运行 AI 二次深审"_s << false;
        QTest::newRow("validator call failed") << u"fail"_s << u"验收门"_s << u"调用失败"_s << true;
    }
    void gateQueries()
    {
        QFETCH(QString, level);
        QFETCH(QString, category);
        QFETCH(QString, detail);
        QFETCH(bool, blocks);
        ChapterCandidateGateIssue issue;
        issue.level = level;
        issue.category = category;
        issue.detail = detail;
        QCOMPARE(issue.blocksAcceptance(), blocks);
    }

    void gateSummaryLine()
    {
        ChapterCandidateGateReport report;
        // The summary text is the only field set, and it is enough for the report to count as
        // skipped.
        report.summary = u"AI 二次验收已跳过。"_s;
        QVERIFY(report.skippedAIRecheck());
        QCOMPARE(report.summaryLine(3000), u"AI 二次验收已跳过：3000 个非空白字符，0 条提示。AI 二次验收已跳过。"_s);
        ChapterCandidateGateIssue blocking;
        blocking.level = u"阻断"_s;
        ChapterCandidateGateIssue warning;
        warning.level = u"warn"_s;
        report.issues = {blocking, warning};
        // The summary still says skipped, but an issue that blocks takes over the headline. Both
        // issues are counted, the warning too.
        QVERIFY(report.summaryLine(10).startsWith(u"自动验收未通过：10 个非空白字符，2 条提示。"_s));
        report.issues = {warning, warning};
        report.passed = true;
        report.repairedOnce = true;
        report.summary = u"好。"_s;
        // The character count is printed as passed in, and the repair note goes between the
        // verdict and the count.
        QCOMPARE(report.summaryLine(3120), u"自动验收通过；已做一次定向修复：3120 个非空白字符，2 条提示。好。"_s);
    }
};

QTEST_GUILESS_MAIN(TestReviewDiffs)
#include "tst_review_diffs.moc"
