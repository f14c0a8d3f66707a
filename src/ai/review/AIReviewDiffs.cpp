// The paragraph diff of a proposal and the small operations that choose a
// candidate, edit it and tick its paragraphs: members of AIReviewTopic.

#include <algorithm>
#include <limits>
#include <vector>

#include "ai/review/AIReviewTopic.h"
#include "app/AppModel.h"
#include "app/TextUnits.h"
#include "vault/VaultTopic.h"

namespace {

constexpr qsizetype kMaxTableCells = 120000;

AIParagraphDiffRow makeRow(AIParagraphDiffKind kind, std::optional<int> left, std::optional<int> right,
                           const QString &leftText, const QString &rightText)
{
    return AIParagraphDiffRow{newUuidString(), kind, left, right, leftText, rightText};
}

QList<AIParagraphDiffRow> positionalRows(const QStringList &left, const QStringList &right, int limit,
                                         bool includeUnchanged)
{
    QList<AIParagraphDiffRow> rows;
    const qsizetype n = left.size();
    const qsizetype m = right.size();
    const qsizetype positions = std::min<qsizetype>(std::max(n, m), limit);
    for (qsizetype i = 0; i < positions; ++i) {
        const QString l = i < n ? left[i] : QString();
        const QString r = i < m ? right[i] : QString();
        AIParagraphDiffKind kind = AIParagraphDiffKind::changed;
        if (l == r)
            kind = AIParagraphDiffKind::unchanged;
        else if (l.isEmpty())
            kind = AIParagraphDiffKind::added;
        else if (r.isEmpty())
            kind = AIParagraphDiffKind::removed;
        if (kind == AIParagraphDiffKind::unchanged && !includeUnchanged)
            continue;
        rows.append(makeRow(kind, i < n ? std::optional<int>(int(i)) : std::nullopt,
                            i < m ? std::optional<int>(int(i)) : std::nullopt, l, r));
    }
    return rows;
}

} // namespace

namespace {

bool isFirstLevelHeadingLine(const QString &line)
{
    const QString trimmed = TextUnits::trimmed(line);
    return trimmed.size() > 2 && trimmed[0] == u'#' && TextUnits::isSpace(trimmed[1].unicode());
}

} // namespace

std::optional<QString> leadingFirstLevelHeading(const QString &text)
{
    for (const QString &line : TextUnits::splitLines(text)) {
        if (TextUnits::isBlank(line))
            continue;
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
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList paragraphs;
    for (const QString &piece : normalized.split(QStringLiteral("\n\n"))) {
        QString trimmed = TextUnits::trimmed(piece);
        if (!trimmed.isEmpty())
            paragraphs.append(std::move(trimmed));
    }
    return paragraphs;
}

QList<AIParagraphDiffRow> paragraphDiffRows(const QStringList &left, const QStringList &right, int limit,
                                            bool includeUnchanged)
{
    limit = std::max(limit, 0);
    const qsizetype n = left.size();
    const qsizetype m = right.size();
    if (n * m > kMaxTableCells)
        return positionalRows(left, right, limit, includeUnchanged);

    // table[i][j]: the longest common subsequence of left[i…] and right[j…].
    const qsizetype width = m + 1;
    std::vector<int> table(size_t((n + 1) * width), 0);
    const auto at = [&](qsizetype i, qsizetype j) -> int & { return table[size_t(i * width + j)]; };
    for (qsizetype i = n - 1; i >= 0; --i) {
        for (qsizetype j = m - 1; j >= 0; --j)
            at(i, j) = left[i] == right[j] ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
    }

    QList<AIParagraphDiffRow> raw;
    raw.reserve(n + m);
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < n || j < m) {
        if (i < n && j < m && left[i] == right[j]) {
            raw.append(makeRow(AIParagraphDiffKind::unchanged, int(i), int(j), left[i], right[j]));
            ++i;
            ++j;
        } else if (i < n && j < m) {
            // A tie emits the candidate's paragraph first.
            if (at(i, j + 1) >= at(i + 1, j)) {
                raw.append(makeRow(AIParagraphDiffKind::added, std::nullopt, int(j), QString(), right[j]));
                ++j;
            } else {
                raw.append(makeRow(AIParagraphDiffKind::removed, int(i), std::nullopt, left[i], QString()));
                ++i;
            }
        } else if (i < n) {
            raw.append(makeRow(AIParagraphDiffKind::removed, int(i), std::nullopt, left[i], QString()));
            ++i;
        } else {
            raw.append(makeRow(AIParagraphDiffKind::added, std::nullopt, int(j), QString(), right[j]));
            ++j;
        }
    }

    QList<AIParagraphDiffRow> rows;
    rows.reserve(std::min<qsizetype>(raw.size(), limit));
    for (qsizetype k = 0; k < raw.size() && rows.size() < limit; ++k) {
        const AIParagraphDiffRow &row = raw[k];
        if (k + 1 < raw.size()) {
            const AIParagraphDiffRow &next = raw[k + 1];
            const AIParagraphDiffRow *removed = nullptr;
            const AIParagraphDiffRow *added = nullptr;
            if (row.kind == AIParagraphDiffKind::removed && next.kind == AIParagraphDiffKind::added) {
                removed = &row;
                added = &next;
            } else if (row.kind == AIParagraphDiffKind::added && next.kind == AIParagraphDiffKind::removed) {
                removed = &next;
                added = &row;
            }
            if (removed) {
                rows.append(makeRow(AIParagraphDiffKind::changed, removed->leftParagraphIndex,
                                    added->rightParagraphIndex, removed->leftText, added->rightText));
                ++k;
                continue;
            }
        }
        if (row.kind == AIParagraphDiffKind::unchanged && !includeUnchanged)
            continue;
        rows.append(row);
    }
    return rows;
}

std::optional<QString> AIReviewTopic::keptFileHeading(const AIGenerationReviewStore &review,
                                                      const QString &candidate) const
{
    if (review.isSelectionProposal() || isMemoryDeltaReview(review))
        return std::nullopt;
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
    const std::optional<QString> heading = keptFileHeading(review, chosen->text);
    if (!heading)
        return paragraphDiffRows(base, written, limit, includeUnchanged);
    // The kept heading is no paragraph of the candidate: no index to tick.
    written.prepend(*heading);
    QList<AIParagraphDiffRow> rows = paragraphDiffRows(base, written, limit, includeUnchanged);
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
        review.selectedParagraphIndexes.append(index);
        std::sort(review.selectedParagraphIndexes.begin(), review.selectedParagraphIndexes.end());
    }
    aiReview = review;
}

void AIReviewTopic::selectAllChangedAIReviewParagraphs()
{
    QList<int> indexes;
    for (const AIParagraphDiffRow &row : aiReviewParagraphDiffRows(1200, false)) {
        if ((row.kind == AIParagraphDiffKind::added || row.kind == AIParagraphDiffKind::changed) &&
            row.rightParagraphIndex)
            indexes.append(*row.rightParagraphIndex);
    }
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
    const qsizetype differences = aiReviewParagraphDiffRows(std::numeric_limits<int>::max(), false).size();
    if (differences == 0) {
        aiReviewStatus = QStringLiteral("段落级合并已展开：候选和当前正文没有段落差异");
        return;
    }
    aiReviewStatus = QStringLiteral("段落级合并已展开：") + QString::number(differences) +
                     QStringLiteral(" 处段落差异，已选 ") + QString::number(review.selectedParagraphIndexes.size()) +
                     QStringLiteral(" 段；勾选要采用的段落后点「合并替换」");
}
