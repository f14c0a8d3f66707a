// The paragraph diff of a proposal and the small operations that choose a
// candidate, edit it and tick its paragraphs: members of AIReviewTopic.

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "ai/review/AIReviewTopic.h"
#include "app/AppModel.h"
#include "app/TextUnits.h"
#include "vault/VaultTopic.h"

namespace {

// Up to this many cells (left paragraphs × right paragraphs) the rows come
// from the longest-common-subsequence table; above it from a diff in linear
// space over the paragraphs' hashes. Both find a shortest edit.
constexpr qsizetype kMaxTableCells = 120000;

// Each row gets a new id, so rows of two calls cannot be matched by id even when their texts are
// equal.
AIParagraphDiffRow makeRow(AIParagraphDiffKind kind, std::optional<int> left, std::optional<int> right,
                           const QString &leftText, const QString &rightText)
{
    return AIParagraphDiffRow{newUuidString(), kind, left, right, leftText, rightText};
}

// One step of an edit from the left paragraphs to the right ones: unchanged
// (both indexes), added (right only) or removed (left only); -1 for none.
struct ParagraphDiffStep {
    // Never changed in a step: that kind arises only when mergedParagraphRows joins two steps.
    AIParagraphDiffKind kind;
    qsizetype left;
    qsizetype right;
};

// Fills the table from the ends, then walks it from the start, so the steps come out in reading
// order. Left A, B against right B, C: removing A keeps a common length of 1, adding B first keeps
// 0, so the steps are removed A, unchanged B, added C.
std::vector<ParagraphDiffStep> paragraphTableSteps(const QStringList &left, const QStringList &right)
{
    const qsizetype n = left.size();
    const qsizetype m = right.size();
    // table[i][j]: the longest common subsequence of left[i…] and right[j…].
    const qsizetype width = m + 1;
    // One row and one column beyond the texts stay 0, so the fill can look at i + 1 and j + 1 at
    // the edges without a test.
    std::vector<int> table(size_t((n + 1) * width), 0);
    const auto at = [&](qsizetype i, qsizetype j) -> int & { return table[size_t(i * width + j)]; };
    for (qsizetype i = n - 1; i >= 0; --i) {
        for (qsizetype j = m - 1; j >= 0; --j)
            at(i, j) = left[i] == right[j] ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
    }
    std::vector<ParagraphDiffStep> steps;
    steps.reserve(size_t(n + m));
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < n || j < m) {
        if (i < n && j < m && left[i] == right[j]) {
            steps.push_back({AIParagraphDiffKind::unchanged, i++, j++});
        } else if (i < n && j < m) {
            // A tie emits the candidate's paragraph first.
            if (at(i, j + 1) >= at(i + 1, j))
                steps.push_back({AIParagraphDiffKind::added, -1, j++});
            else
                steps.push_back({AIParagraphDiffKind::removed, i++, -1});
        } else if (i < n) {
            steps.push_back({AIParagraphDiffKind::removed, i++, -1});
        } else {
            steps.push_back({AIParagraphDiffKind::added, -1, j++});
        }
    }
    return steps;
}

// A shortest edit in linear space (Myers' bisection of the edit graph at its
// middle, each half diffed again after its common ends are taken off),
// comparing paragraphs by hash first.
class ParagraphLinearDiff
{
public:
    // Keeps references to both lists, so they must outlive the object. Hashes are taken once here
    // because the search may compare the same paragraph many times.
    ParagraphLinearDiff(const QStringList &left, const QStringList &right)
        : m_left(left)
        , m_right(right)
    {
        m_leftHashes.reserve(size_t(left.size()));
        for (const QString &paragraph : left)
            m_leftHashes.push_back(qHash(paragraph));
        m_rightHashes.reserve(size_t(right.size()));
        for (const QString &paragraph : right)
            m_rightHashes.push_back(qHash(paragraph));
    }

    std::vector<ParagraphDiffStep> steps()
    {
        m_steps.clear();
        m_steps.reserve(size_t(m_left.size() + m_right.size()));
        diff(0, m_left.size(), 0, m_right.size());
        addedBeforeRemoved();
        return std::move(m_steps);
    }

private:
    // Unequal hashes settle a comparison without reading the text. Equal ones still need the
    // strings compared, since two different paragraphs may share a hash.
    bool same(qsizetype i, qsizetype j) const
    {
        return m_leftHashes[size_t(i)] == m_rightHashes[size_t(j)] && m_left[i] == m_right[j];
    }

    // Appends the steps for left a0 up to a1 and right b0 up to b1, ends excluded. For A, B, C, D
    // against A, X, C, D, the head A is emitted, the tail is counted as 2, and only B against X
    // reaches middle.
    void diff(qsizetype a0, qsizetype a1, qsizetype b0, qsizetype b1)
    {
        while (a0 < a1 && b0 < b1 && same(a0, b0))
            m_steps.push_back({AIParagraphDiffKind::unchanged, a0++, b0++});
        qsizetype tail = 0;
        while (a1 - tail > a0 && b1 - tail > b0 && same(a1 - tail - 1, b1 - tail - 1))
            ++tail;
        middle(a0, a1 - tail, b0, b1 - tail);
        // The tail was only counted above; emitted before the middle, it would break the order of
        // the steps.
        for (qsizetype k = tail; k > 0; --k)
            m_steps.push_back({AIParagraphDiffKind::unchanged, a1 - k, b1 - k});
    }

    // Splits the ranges at the meeting point and hands both halves back to diff, the first half
    // first so the steps stay in order. With one side empty, or with no meeting point, the ranges
    // are replaced outright.
    void middle(qsizetype a0, qsizetype a1, qsizetype b0, qsizetype b1)
    {
        if (a0 == a1 || b0 == b1) {
            replace(a0, a1, b0, b1);
            return;
        }
        if (const std::optional<std::pair<qsizetype, qsizetype>> split = bisect(a0, a1, b0, b1)) {
            diff(a0, a0 + split->first, b0, b0 + split->second);
            diff(a0 + split->first, a1, b0 + split->second, b1);
            return;
        }
        replace(a0, a1, b0, b1);
    }

    void replace(qsizetype a0, qsizetype a1, qsizetype b0, qsizetype b1)
    {
        for (qsizetype j = b0; j < b1; ++j)
            m_steps.push_back({AIParagraphDiffKind::added, -1, j});
        for (qsizetype i = a0; i < a1; ++i)
            m_steps.push_back({AIParagraphDiffKind::removed, i, -1});
    }

    // Where the forward and the backward search of the ranges' edit graph
    // meet, as offsets into both ranges; none when they share nothing.
    std::optional<std::pair<qsizetype, qsizetype>> bisect(qsizetype a0, qsizetype a1, qsizetype b0, qsizetype b1)
    {
        // x counts left paragraphs passed, y right ones, and a diagonal is k = x - y. The two
        // vectors hold, per diagonal, the furthest x reached from the start and from the end, with
        // -1 for not reached. Left P, Q against right Q, R returns (2, 1): next P, Q is diffed
        // against Q, and nothing against R.
        const qsizetype n = a1 - a0;
        const qsizetype m = b1 - b0;
        // Two searches share the edits, so each needs at most half of n + m, rounded up: 3 and 2
        // give 3. The same number shifts negative diagonals to valid indexes.
        const qsizetype maxD = (n + m + 1) / 2;
        const qsizetype offset = maxD;
        const qsizetype length = 2 * maxD + 2;
        std::vector<qsizetype> forward(size_t(length), -1);
        std::vector<qsizetype> backward(size_t(length), -1);
        // The seed on diagonal 1 lets round 0 start at x = 0 through the same choice as later
        // rounds.
        forward[size_t(offset + 1)] = 0;
        backward[size_t(offset + 1)] = 0;
        const qsizetype delta = n - m;
        // The length of an edit is odd exactly when delta is, and an odd one is completed by the
        // forward search, which moves first. So only one of the two loops has to look for the
        // meeting.
        const bool frontMeets = (delta % 2) != 0;
        qsizetype k1Start = 0, k1End = 0, k2Start = 0, k2End = 0;
        for (qsizetype d = 0; d < maxD; ++d) {
            // After d edits only every second diagonal can be reached, hence the step of 2. The
            // start and end trims skip diagonals that have run off the ranges.
            for (qsizetype k1 = -d + k1Start; k1 <= d - k1End; k1 += 2) {
                const qsizetype k1Offset = offset + k1;
                // Arrives from diagonal k1 + 1 by adding a right paragraph, with x unchanged, or
                // from k1 - 1 by removing a left one, with x one more, whichever got further.
                qsizetype x1 = (k1 == -d || (k1 != d && forward[size_t(k1Offset - 1)] < forward[size_t(k1Offset + 1)]))
                                   ? forward[size_t(k1Offset + 1)]
                                   : forward[size_t(k1Offset - 1)] + 1;
                qsizetype y1 = x1 - k1;
                while (x1 < n && y1 < m && same(a0 + x1, b0 + y1)) {
                    ++x1;
                    ++y1;
                }
                forward[size_t(k1Offset)] = x1;
                if (x1 > n) {
                    k1End += 2;
                } else if (y1 > m) {
                    k1Start += 2;
                } else if (frontMeets) {
                    // Backward diagonals are counted from the other corner, so k1 here is delta -
                    // k1 there. The paths meet when x1 and the backward x together cover n.
                    const qsizetype k2Offset = offset + delta - k1;
                    if (k2Offset >= 0 && k2Offset < length && backward[size_t(k2Offset)] != -1 &&
                        x1 >= n - backward[size_t(k2Offset)])
                        return std::pair{x1, y1};
                }
            }
            // The same search from the ends: x2 and y2 count paragraphs passed from the back,
            // hence the mirrored indexes in the comparison.
            for (qsizetype k2 = -d + k2Start; k2 <= d - k2End; k2 += 2) {
                const qsizetype k2Offset = offset + k2;
                qsizetype x2 =
                    (k2 == -d || (k2 != d && backward[size_t(k2Offset - 1)] < backward[size_t(k2Offset + 1)]))
                        ? backward[size_t(k2Offset + 1)]
                        : backward[size_t(k2Offset - 1)] + 1;
                qsizetype y2 = x2 - k2;
                while (x2 < n && y2 < m && same(a0 + n - x2 - 1, b0 + m - y2 - 1)) {
                    ++x2;
                    ++y2;
                }
                backward[size_t(k2Offset)] = x2;
                if (x2 > n) {
                    k2End += 2;
                } else if (y2 > m) {
                    k2Start += 2;
                } else if (!frontMeets) {
                    const qsizetype k1Offset = offset + delta - k2;
                    if (k1Offset >= 0 && k1Offset < length && forward[size_t(k1Offset)] != -1) {
                        const qsizetype x1 = forward[size_t(k1Offset)];
                        const qsizetype y1 = offset + x1 - k1Offset;
                        if (x1 >= n - x2)
                            return std::pair{x1, y1};
                    }
                }
            }
        }
        // B alone against X alone ends here after one round, and middle then writes added X,
        // removed B.
        return std::nullopt;
    }

    // Within each run of edits, the candidate's paragraphs first, as the
    // table's traceback gives them, each side keeping its order.
    void addedBeforeRemoved()
    {
        // mergedParagraphRows pairs neighbours, so the order inside a run decides which paragraphs
        // become a changed row. Removed B, added X, removed C turns into X, B, C here. Unchanged
        // steps bound the runs and do not move.
        auto runStart = m_steps.begin();
        while (runStart != m_steps.end()) {
            if (runStart->kind == AIParagraphDiffKind::unchanged) {
                ++runStart;
                continue;
            }
            auto runEnd = std::find_if(runStart, m_steps.end(), [](const ParagraphDiffStep &step) {
                return step.kind == AIParagraphDiffKind::unchanged;
            });
            std::stable_partition(runStart, runEnd, [](const ParagraphDiffStep &step) {
                return step.kind == AIParagraphDiffKind::added;
            });
            runStart = runEnd;
        }
    }

    const QStringList &m_left;
    const QStringList &m_right;
    std::vector<size_t> m_leftHashes;
    std::vector<size_t> m_rightHashes;
    std::vector<ParagraphDiffStep> m_steps;
};

// The rows of the steps, at most `limit`: a removal next to an addition
// becomes one changed row; unchanged rows only when asked for.
QList<AIParagraphDiffRow> mergedParagraphRows(const std::vector<ParagraphDiffStep> &steps, const QStringList &left,
                                              const QStringList &right, int limit, bool includeUnchanged)
{
    // A pair is two neighbouring steps, so a longer run gives one changed row where its sides
    // touch. Added X, added Y, removed B, removed C becomes added X, changed B to Y, removed C.
    QList<AIParagraphDiffRow> rows;
    rows.reserve(std::min<qsizetype>(qsizetype(steps.size()), limit));
    // The limit counts rows made, not steps read, so unchanged paragraphs that are left out use
    // none of it.
    for (size_t k = 0; k < steps.size() && rows.size() < limit; ++k) {
        const ParagraphDiffStep &step = steps[k];
        if (k + 1 < steps.size()) {
            const ParagraphDiffStep &next = steps[k + 1];
            const ParagraphDiffStep *removed = nullptr;
            const ParagraphDiffStep *added = nullptr;
            if (step.kind == AIParagraphDiffKind::removed && next.kind == AIParagraphDiffKind::added) {
                removed = &step;
                added = &next;
            } else if (step.kind == AIParagraphDiffKind::added && next.kind == AIParagraphDiffKind::removed) {
                removed = &next;
                added = &step;
            }
            if (removed) {
                rows.append(makeRow(AIParagraphDiffKind::changed, int(removed->left), int(added->right),
                                    left[removed->left], right[added->right]));
                // The partner step is used up as well; without this it would show again as a row
                // of its own.
                ++k;
                continue;
            }
        }
        switch (step.kind) {
        case AIParagraphDiffKind::unchanged:
            if (includeUnchanged)
                rows.append(makeRow(step.kind, int(step.left), int(step.right), left[step.left], right[step.right]));
            break;
        case AIParagraphDiffKind::added:
            rows.append(makeRow(step.kind, std::nullopt, int(step.right), QString(), right[step.right]));
            break;
        case AIParagraphDiffKind::removed:
            rows.append(makeRow(step.kind, int(step.left), std::nullopt, left[step.left], QString()));
            break;
        case AIParagraphDiffKind::changed:
            break;
        }
    }
    return rows;
}

} // namespace

namespace {

bool isFirstLevelHeadingLine(const QString &line)
{
    const QString trimmed = TextUnits::trimmed(line);
    // After the trim, more than two characters means the sign, a space and some text. # 雨 counts;
    // ## 雨 and #雨 do not.
    return trimmed.size() > 2 && trimmed[0] == u'#' && TextUnits::isSpace(trimmed[1].unicode());
}

} // namespace

std::optional<QString> leadingFirstLevelHeading(const QString &text)
{
    for (const QString &line : TextUnits::splitLines(text)) {
        if (TextUnits::isBlank(line))
            continue;
        // The first line with text decides: if it is no heading, one further down is not looked
        // for, unlike in holdsFirstLevelHeading.
        if (isFirstLevelHeadingLine(line))
            return TextUnits::trimmed(line);
        return std::nullopt;
    }
    return std::nullopt;
}

bool holdsFirstLevelHeading(const QString &text)
{
    const QStringList lines = TextUnits::splitLines(text);
    return std::any_of(lines.cbegin(), lines.cend(), isFirstLevelHeadingLine);
}

QStringList aiReviewParagraphs(const QString &text)
{
    QString normalized = text;
    // Line ends are unified first, since a blank line written with CRLF has no two line feeds side
    // by side.
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList paragraphs;
    for (const QString &piece : normalized.split(QStringLiteral("\n\n"))) {
        QString trimmed = TextUnits::trimmed(piece);
        // A longer run of blank lines leaves pieces with no text, which are dropped and get no
        // index. Paragraph ticks are positions in this list, so a change to the splitting changes
        // what a tick means.
        if (!trimmed.isEmpty())
            paragraphs.append(std::move(trimmed));
    }
    return paragraphs;
}

QList<AIParagraphDiffRow> paragraphDiffRows(const QStringList &left, const QStringList &right, int limit,
                                            bool includeUnchanged)
{
    limit = std::max(limit, 0);
    // 300 against 400 paragraphs is exactly the bound and uses the table; 301 against 400 takes
    // the linear diff.
    const std::vector<ParagraphDiffStep> steps = left.size() * right.size() > kMaxTableCells
                                                     ? ParagraphLinearDiff(left, right).steps()
                                                     : paragraphTableSteps(left, right);
    return mergedParagraphRows(steps, left, right, limit, includeUnchanged);
}

// Gives the file's heading when the candidate lacks one. The acceptance and the diff rows both ask
// here, so what is shown agrees with what is written.
std::optional<QString> AIReviewTopic::keptFileHeading(const AIGenerationReviewStore &review,
                                                      const QString &candidate) const
{
    if (review.isSelectionProposal() || isMemoryDeltaReview(review))
        return std::nullopt;
    // A restored or rolled back text is to come back as it was, so a heading it lacked is not
    // added.
    if (review.editingSession && (review.editingSession->kind == AIEditingSessionKind::restoreProposal ||
                                  review.editingSession->kind == AIEditingSessionKind::rollbackProposal))
        return std::nullopt;
    if (model().vault().documentFormat(review.targetFilePath) != EditorDocumentKind::markdown)
        return std::nullopt;
    if (holdsFirstLevelHeading(candidate))
        return std::nullopt;
    return leadingFirstLevelHeading(review.baseText);
}

QList<AIParagraphDiffRow> AIReviewTopic::aiReviewParagraphDiffRows(int limit, bool includeUnchanged) const
{
    const AIGenerationReviewStore &review = aiReview();
    const AIGeneratedVariant *chosen = review.selectedVariant();
    if (!chosen)
        return {};
    const QStringList base = aiReviewParagraphs(review.baseText);
    QStringList written = aiReviewParagraphs(chosen->text);
    // Put in front of the candidate, the heading shows as unchanged instead of as a removal that
    // accepting would not make.
    const std::optional<QString> heading = keptFileHeading(review, chosen->text);
    if (!heading)
        return paragraphDiffRows(base, written, limit, includeUnchanged);
    // The kept heading is no paragraph of the candidate: no index to tick.
    written.prepend(*heading);
    QList<AIParagraphDiffRow> rows = paragraphDiffRows(base, written, limit, includeUnchanged);
    // Indexes return to the candidate's own count, without the heading: 0 is the heading and loses
    // its index, 3 becomes 2.
    for (AIParagraphDiffRow &row : rows) {
        if (!row.rightParagraphIndex)
            continue;
        if (*row.rightParagraphIndex == 0)
            row.rightParagraphIndex.reset();
        else
            --*row.rightParagraphIndex;
    }
    return rows;
}

QString AIReviewTopic::selectedAIReviewVariantPreview(int limit) const
{
    const AIGeneratedVariant *chosen = aiReview().selectedVariant();
    if (!chosen)
        return QStringLiteral("本轮暂无可预览的 AI 候选。");
    QString text = chosen->text;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text = TextUnits::trimmed(text);
    // The limit counts graphemes, so a cut does not split a character made of several code units.
    // The closing …… comes on top of the limit.
    if (TextUnits::graphemeCount(text) <= limit)
        return text;
    return TextUnits::trimmed(TextUnits::graphemePrefix(text, limit)) + QStringLiteral("\n\n……");
}

std::optional<int> AIReviewTopic::selectedAIReviewVariantIndex() const
{
    const AIGenerationReviewStore &review = aiReview();
    for (qsizetype i = 0; i < review.variants.size(); ++i) {
        if (review.variants[i].id == review.selectedVariantID)
            return int(i);
    }
    return std::nullopt;
}

void AIReviewTopic::selectAIReviewVariant(const QString &id)
{
    AIGenerationReviewStore review = aiReview();
    const auto found = std::find_if(review.variants.cbegin(), review.variants.cend(),
                                    [&id](const AIGeneratedVariant &variant) { return variant.id == id; });
    if (found == review.variants.cend())
        return;
    review.selectedVariantID = id;
    if (review.editingSession) {
        review.editingSession->selectedVariantID = id;
        review.editingSession->updatedAt = displayTimestampNow();
    }
    // Ticks of the former candidate mean nothing in this one, so its first three paragraphs are
    // ticked instead, or fewer: a candidate with two gets 0 and 1.
    const qsizetype count = std::min<qsizetype>(aiReviewParagraphs(found->text).size(), 3);
    review.selectedParagraphIndexes.clear();
    for (int k = 0; k < count; ++k)
        review.selectedParagraphIndexes.append(k);
    aiReview = review;
}

void AIReviewTopic::updateSelectedAIReviewVariantText(const QString &text)
{
    AIGenerationReviewStore review = aiReview();
    const std::optional<int> index = selectedAIReviewVariantIndex();
    if (!index)
        return;
    review.variants[*index].text = text;
    if (review.editingSession)
        review.editingSession->updatedAt = displayTimestampNow();
    const qsizetype count = aiReviewParagraphs(text).size();
    // Ticks past the new end are dropped: five paragraphs cut to three turn ticks 1, 3, 4 into 1.
    // A tick that stays keeps its number even if the text at that place is new.
    review.selectedParagraphIndexes.removeIf([count](int k) { return k < 0 || k >= count; });
    aiReview = review;
    aiReviewStatus = QStringLiteral("候选稿已更新，可继续对比或应用");
}

void AIReviewTopic::toggleAIReviewParagraphSelection(int index)
{
    AIGenerationReviewStore review = aiReview();
    const qsizetype at = review.selectedParagraphIndexes.indexOf(index);
    if (at >= 0) {
        review.selectedParagraphIndexes.removeAt(at);
    } else {
        // The index is not checked against the candidate here; both merges pass over a tick that
        // has no paragraph.
        review.selectedParagraphIndexes.append(index);
        std::sort(review.selectedParagraphIndexes.begin(), review.selectedParagraphIndexes.end());
    }
    aiReview = review;
}

void AIReviewTopic::selectAllChangedAIReviewParagraphs()
{
    QList<int> indexes;
    // Unchanged rows are left out, so the 1200 rows are all differences. A removal has no
    // candidate index and cannot be ticked.
    for (const AIParagraphDiffRow &row : aiReviewParagraphDiffRows(1200, false)) {
        if ((row.kind == AIParagraphDiffKind::added || row.kind == AIParagraphDiffKind::changed) &&
            row.rightParagraphIndex)
            indexes.append(*row.rightParagraphIndex);
    }
    // Sorted first, because unique only drops equal neighbours.
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    aiReview.modify([&indexes](AIGenerationReviewStore &review) { review.selectedParagraphIndexes = indexes; });
    aiReviewStatus = indexes.isEmpty()
                         ? QStringLiteral("没有可选择的变更段落")
                         : QStringLiteral("已选中 ") + QString::number(indexes.size()) + QStringLiteral(" 个变更段落");
}

void AIReviewTopic::reportParagraphMergeOpened()
{
    const AIGenerationReviewStore &review = aiReview();
    if (!review.selectedVariant()) {
        aiReviewStatus = QStringLiteral("请先选择候选版本");
        return;
    }
    // Counts rows, so a paragraph replaced by another is one difference, not two. There is no
    // practical limit, as a cut list would give too low a number.
    const qsizetype differences = aiReviewParagraphDiffRows(std::numeric_limits<int>::max(), false).size();
    if (differences == 0) {
        aiReviewStatus = QStringLiteral("段落级合并已展开：候选和当前正文没有段落差异");
        return;
    }
    aiReviewStatus = QStringLiteral("段落级合并已展开：") + QString::number(differences) +
                     QStringLiteral(" 处段落差异，已选 ") + QString::number(review.selectedParagraphIndexes.size()) +
                     QStringLiteral(" 段；勾选要采用的段落后点「合并替换」");
}
