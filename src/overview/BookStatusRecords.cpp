/*
 * Holds the fixed titles and symbols of the metric kinds, the summary text of a binder order and
 * the judgement that merges two views of that order. Titles and symbols come from one table
 * through a shared lookup. The summary and the judgement work only on the values given to them and
 * keep no state. The JSON codecs of the two stored records are also instantiated here.
 */
#include "overview/BookStatusRecords.h"

#include <algorithm>

#include "app/JsonWriter.h"
#include "app/TextUnits.h"
#include "manuscript/ManuscriptRecords.h"

namespace {

// The pointers refer to string literals, which live as long as the program and end in a null, as
// fromUtf16 needs when no length is given.
struct MetricPresentation {
    BookStatusMetricKind kind;
    const char16_t *title;
    const char16_t *symbol;
};

// A new kind needs a row here; without one it is shown with the title and symbol of the first row.
constexpr MetricPresentation kMetricPresentations[] = {
    {BookStatusMetricKind::binder, u"Binder", u"sidebar.left"},
    {BookStatusMetricKind::corkboard, u"Corkboard / Outliner", u"rectangle.grid.2x2"},
    {BookStatusMetricKind::snapshot, u"Snapshot", u"clock.arrow.circlepath"},
    {BookStatusMetricKind::compile, u"Compile", u"square.and.arrow.up"},
    {BookStatusMetricKind::authorSovereignty, u"AI 主权", u"person.badge.shield.checkmark"},
};

const MetricPresentation &presentationOf(BookStatusMetricKind kind)
{
    for (const MetricPresentation &presentation : kMetricPresentations) {
        if (presentation.kind == kind)
            return presentation;
    }
    // Keeps the result a valid reference for a kind without a row. The table must therefore never
    // be empty.
    return kMetricPresentations[0];
}

} // namespace

QString bookStatusMetricTitle(BookStatusMetricKind kind)
{
    return QString::fromUtf16(presentationOf(kind).title);
}

QString bookStatusMetricSymbolName(BookStatusMetricKind kind)
{
    return QString::fromUtf16(presentationOf(kind).symbol);
}

// Builds the short or the long form. With 12 entries and nothing off it reads "已排序 12"; with one
// chapter missing, "已排序 12 · 缺序 1 · 陈旧 0 · 重复 0". The last operation, when known, closes both
// forms.
QString BinderOrderAlignment::binderOrderAlignmentSummary() const
{
    if (!isActive)
        return QStringLiteral("未写入 Binder Order");
    const QString latest =
        lastOperationSummary.isEmpty() ? QString() : QStringLiteral(" · 最近 ") + lastOperationSummary;
    // The numeric mismatch is kept apart from the other counts because it alone also allows the
    // remark that the manual order comes first.
    const bool countsClear = missingCount <= 0 && staleCount <= 0 && duplicateCount <= 0;
    const bool hasMismatch = numericMismatchCount >= 1;
    const QString sorted = QStringLiteral("已排序 ") + QString::number(entryCount);
    if (countsClear && !hasMismatch)
        return sorted + latest;
    QString mismatchPart;
    if (hasMismatch) {
        mismatchPart = QStringLiteral(" · 章号差异 ") + QString::number(numericMismatchCount);
        if (!numericMismatchSummary.isEmpty())
            mismatchPart += QStringLiteral("：") + numericMismatchSummary;
        // A path of blanks only counts as none, so no empty "第一处" part appears.
        const QString pair = TextUnits::trimmed(numericMismatchPath);
        if (!pair.isEmpty())
            mismatchPart += QStringLiteral(" · 第一处 ") + pair;
    }
    // The writer's order stands against the numbers only when nothing else is off.
    const QString manualFirst = hasMismatch && countsClear ? QStringLiteral(" · 手动顺序优先") : QString();
    return sorted + QStringLiteral(" · 缺序 ") + QString::number(missingCount) + QStringLiteral(" · 陈旧 ") +
           QString::number(staleCount) + QStringLiteral(" · 重复 ") + QString::number(duplicateCount) + mismatchPart +
           manualFirst + latest;
}

NV_JSON_CODEC_INSTANCE(BookStatusMetric);
NV_JSON_CODEC_INSTANCE(BookStatusOverview);

// Both sources describe the same order, so each count takes the larger value; a sum would count
// one problem twice. A compile with 2 missing and an alignment with 1 gives 2.
ChapterOrderJudgement judgeChapterOrder(const ManuscriptCompileProvenance &provenance, bool previewBuilt,
                                        const BinderOrderAlignment &alignment)
{
    ChapterOrderJudgement order;
    // Without a built preview the provenance is ignored, whatever its fields hold.
    const bool compiledWithOrder = previewBuilt && provenance.binderOrderActive;
    if (compiledWithOrder) {
        order.missing = provenance.binderOrderMissingIncludedCount;
        order.stale = provenance.binderOrderStaleEntryCount;
        order.duplicate = provenance.binderOrderDuplicateEntryCount;
        order.numeric = provenance.binderOrderNumericMismatchCount;
    }
    if (alignment.isActive) {
        order.missing = std::max(order.missing, alignment.missingCount);
        order.stale = std::max(order.stale, alignment.staleCount);
        order.duplicate = std::max(order.duplicate, alignment.duplicateCount);
        order.numeric = std::max(order.numeric, alignment.numericMismatchCount);
    }
    // One source is enough to make the order active, and the repair and difference tests of the
    // result depend on this flag.
    order.active = compiledWithOrder || alignment.isActive;
    return order;
}
