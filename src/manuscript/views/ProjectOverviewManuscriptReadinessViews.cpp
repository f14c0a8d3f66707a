#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "manuscript/ManuscriptHints.h"
#include "manuscript/ManuscriptReadinessLines.h"
#include "manuscript/ManuscriptTopic.h"
#include "overview/views/ProjectOverviewPanel.h"
#include "tasks/views/TaskStageGroupsView.h"
#include "typst/TypstTopic.h"
#include "ui/DesignComponents.h"
#include "ui/WrappedLabel.h"

using namespace Qt::StringLiterals;

namespace {

// The small caption of the readiness texts.
constexpr int kReadinessSmallCaption = -1;

WrappedLabel *wrappedText(const QString &text, ToneColor tone, bool semibold, QWidget *parent,
                          const QString &name = QString())
{
    return wrappingToneLabel(text, tone, kReadinessSmallCaption, semibold, parent, name);
}

// The tinted card of the readiness views: the tint at `fill` as fill and at
// 15 % as a 1-point border.
SurfaceFrame *tintedFrame(ToneColor tint, double fill, int padding, QWidget *parent)
{
    auto *frame = new SurfaceFrame(parent);
    const QColor colour = toneColor(tint);
    frame->setStaticSurface(withOpacity(colour, fill), NORVELLEDesignTokens::sectionRadius, withOpacity(colour, 0.15),
                            1, padding);
    frame->setProperty("tone", int(tint));
    return frame;
}

// A symbol, then a title over a value, as the summary and checklist rows
// lay them; the value wraps, or with `valueLines` shortens in the middle
// within that many lines.
QWidget *symbolRow(const ManuscriptReadinessRow &row, QWidget *top, int valueLines, QWidget *parent)
{
    auto *widget = new QWidget(parent);
    widget->setObjectName(u"manuscriptBuild.row."_s + row.title);
    widget->setProperty("tone", int(row.tint));
    widget->setProperty("symbol", row.systemImage);
    auto *layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(7);
    layout->addWidget(symbolLabel(row.systemImage, row.tint, 15, widget), 0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->setSpacing(1);
    top->setParent(widget);
    column->addWidget(top);
    if (valueLines > 0) {
        auto *value = new MiddleElidedLabel(widget, valueLines);
        value->setObjectName(u"value"_s);
        styleText(value, ToneColor::secondary, kReadinessSmallCaption);
        value->setFullText(row.value);
        column->addWidget(value);
    } else {
        column->addWidget(wrappedText(row.value, ToneColor::secondary, false, widget, u"value"_s));
    }
    layout->addLayout(column, 1);
    return widget;
}

// Chips 1–6 in one row while it fits, else chips 1–3 over chips 4–6.
class MetricChipStrip final : public RowOrColumnWidget
{
public:
    MetricChipStrip(const QList<QWidget *> &chips, QWidget *parent)
        : RowOrColumnWidget(6, parent)
    {
        setObjectName(u"manuscriptBuild.metricChips"_s);
        for (int half = 0; half < 2; ++half) {
            auto *row = new QWidget(this);
            row->setObjectName(half == 0 ? u"chipsFirst"_s : u"chipsSecond"_s);
            auto *layout = new QHBoxLayout(row);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->setSpacing(6);
            for (int i = half * 3; i < half * 3 + 3 && i < chips.size(); ++i) {
                chips[i]->setParent(row);
                layout->addWidget(chips[i], 0, Qt::AlignVCenter);
            }
            layout->addStretch(1);
            m_rows[half] = row;
            boxLayout()->addWidget(row);
        }
        boxLayout()->setAlignment(Qt::AlignLeft);
    }
    QSize minimumSizeHint() const override
    {
        const int width = std::max(m_rows[0]->sizeHint().width(), m_rows[1]->sizeHint().width());
        return {width, QWidget::minimumSizeHint().height()};
    }

protected:
    int rowWidth() const override { return m_rows[0]->sizeHint().width() + 6 + m_rows[1]->sizeHint().width(); }
    void directionChanged(bool row) override { boxLayout()->setSpacing(row ? 6 : 4); }

private:
    QWidget *m_rows[2]{};
};

} // namespace

QWidget *ProjectOverviewPanel::manuscriptReadinessSection(AppModel &model, const ManuscriptDeliveryState &state,
                                                          ManuscriptCardViewState &view, QWidget *parent)
{
    const ManuscriptAssemblyManifest &manifest = state.manifest;
    SurfaceFrame *frame = tintedFrame(manuscriptReadinessTint(manifest), 0.045, 9, parent);
    frame->setObjectName(u"manuscriptBuild.readinessSection"_s);
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(new ProjectOverviewAXMarker(u"manuscriptBuild.readiness"_s, u"导出前可信度"_s, frame));
    layout->addWidget(manuscriptReadinessHeader(state, frame));
    layout->addWidget(wrappedText(manifest.readinessSummary, ToneColor::secondary, false, frame,
                                  u"manuscriptBuild.readinessSummary"_s));
    layout->addWidget(manuscriptDeliveryActionLine(state, frame));
    layout->addWidget(manuscriptCompileGateCard(state, frame));
    layout->addWidget(manuscriptCompileSummaryCard(model, state, frame));
    layout->addWidget(manuscriptMetricChips(state, frame));
    layout->addWidget(manuscriptCompileChecklistDisclosure(state, view, frame));
    if (candidateCount(manifest) >= 1) {
        auto *note = new QWidget(frame);
        note->setObjectName(u"manuscriptBuild.candidateNote"_s);
        auto *row = new QHBoxLayout(note);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(4);
        row->addWidget(symbolLabel(u"lock.shield"_s, ToneColor::orange, 14, note), 0, Qt::AlignTop);
        row->addWidget(wrappedText(u"候选稿不会混入导出；接受为正式正文后才会进书。"_s, ToneColor::orange, false, note),
                       1);
        layout->addWidget(note);
    }
    return frame;
}

QWidget *ProjectOverviewPanel::manuscriptReadinessHeader(const ManuscriptDeliveryState &state, QWidget *parent)
{
    const ManuscriptAssemblyManifest &manifest = state.manifest;
    const ToneColor tint = manuscriptReadinessTint(manifest);
    auto *header = new QWidget(parent);
    header->setObjectName(u"manuscriptBuild.readinessHeader"_s);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    const QString symbol = manifest.blockingIssueCount < 1 ? u"checkmark.seal"_s : u"exclamationmark.triangle.fill"_s;
    QLabel *icon = symbolLabel(symbol, tint, 14, header);
    icon->setObjectName(u"manuscriptBuild.readinessSymbol"_s);
    row->addWidget(icon);
    QLabel *title = toneLabel(u"导出前可信度"_s, tint, 0, true, header, u"manuscriptBuild.readiness"_s);
    row->addWidget(title);
    row->addSpacing(8);
    row->addStretch(1);
    row->addWidget(toneLabel(manifest.readinessLevel, tint, kReadinessSmallCaption, true, header,
                             u"manuscriptBuild.readinessLevel"_s));
    return header;
}

QWidget *ProjectOverviewPanel::manuscriptDeliveryActionLine(const ManuscriptDeliveryState &state, QWidget *parent)
{
    const ManuscriptDeliveryActionHint &hint = state.hint;
    const ToneColor tint = hint.isBlocking ? ToneColor::red : (hint.isWarning ? ToneColor::orange : ToneColor::accent);
    auto *line = new QWidget(parent);
    line->setObjectName(u"manuscriptBuild.deliveryAction"_s);
    line->setProperty("tone", int(tint));
    auto *row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(symbolLabel(hint.systemImage, tint, 14, line), 0, Qt::AlignTop);
    row->addWidget(wrappedText(hint.title + u'：' + hint.detail, tint, true, line, u"text"_s), 1);
    return line;
}

QWidget *ProjectOverviewPanel::manuscriptCompileGateCard(const ManuscriptDeliveryState &state, QWidget *parent)
{
    const ManuscriptCompileGateState gate =
        manuscriptCompileGate(state.manifest, candidateCount(state.manifest), state.templateChanged, state.hint);
    SurfaceFrame *card = tintedFrame(gate.tint, 0.055, 8, parent);
    card->setObjectName(u"manuscriptBuild.compileGate"_s);
    card->setProperty("symbol", gate.systemImage);
    card->setToolTip(u"导出门禁只解释当前成书清单，不会导出文件，也不会修改正文。"_s);
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(symbolLabel(gate.systemImage, gate.tint, 14, card), 0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    column->addWidget(wrappedText(gate.title, gate.tint, true, card, u"title"_s));
    column->addWidget(wrappedText(gate.detail, ToneColor::secondary, false, card, u"detail"_s));
    row->addLayout(column, 1);
    return card;
}

QWidget *ProjectOverviewPanel::manuscriptCompileSummaryCard(AppModel &model, const ManuscriptDeliveryState &state,
                                                            QWidget *parent)
{
    const ManuscriptAssemblyManifest &manifest = state.manifest;
    const TypstBookPreset preset = model.typst().typstBookPreset();
    auto *card = new SurfaceFrame(parent);
    card->setStaticSurface(NORVELLEDesignTokens::sectionBackground(), NORVELLEDesignTokens::sectionRadius,
                           withOpacity(toneColor(manuscriptProvenanceTint(manifest.compileProvenance)), 0.15), 1, 8);
    card->setObjectName(u"manuscriptBuild.compileSummary"_s);
    card->setToolTip(
        u"Compile 摘要把导出范围、顺序来源、进书预览、交稿收据和写入边界放在一起；它只解释当前清单，不会导出或改正文。"_s);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(7);
    auto *header = new QWidget(card);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(8);
    headerRow->addWidget(symbolLabel(u"text.book.closed"_s, ToneColor::primary, 14, header));
    headerRow->addWidget(toneLabel(u"Compile 摘要"_s, ToneColor::primary, kReadinessSmallCaption, true, header));
    headerRow->addSpacing(8);
    headerRow->addStretch(1);
    headerRow->addWidget(toneLabel(manuscriptSummaryFormatLabel(manifest, preset), ToneColor::secondary,
                                   kReadinessSmallCaption, true, header, u"manuscriptBuild.summaryFormat"_s));
    layout->addWidget(header);
    const QList<ManuscriptReadinessRow> rows = manuscriptCompileSummaryRows(
        manifest, state.freshness, model.manuscript().manuscriptBuildOptions().format, preset);
    for (const ManuscriptReadinessRow &row : rows)
        layout->addWidget(manuscriptCompileSummaryRow(row, card));
    return card;
}

QWidget *ProjectOverviewPanel::manuscriptCompileSummaryRow(const ManuscriptReadinessRow &row, QWidget *parent)
{
    return symbolRow(row, toneLabel(row.title, row.tint, kReadinessSmallCaption, true, nullptr, u"title"_s), 3, parent);
}

QWidget *ProjectOverviewPanel::manuscriptMetricChips(const ManuscriptDeliveryState &state, QWidget *parent)
{
    QList<QWidget *> chips;
    for (const ManuscriptReadinessRow &row : manuscriptMetricChipRows(state.manifest))
        chips.append(manuscriptMetricChip(row.title, row.systemImage, row.tint, nullptr));
    return new MetricChipStrip(chips, parent);
}

QWidget *ProjectOverviewPanel::manuscriptMetricChip(const QString &text, const QString &symbol, ToneColor tint,
                                                    QWidget *parent)
{
    auto *chip = new SurfaceFrame(parent);
    const QColor colour = toneColor(tint);
    chip->setStaticSurface(withOpacity(colour, 0.055), 9, Qt::transparent, 0, std::nullopt);
    chip->setObjectName(u"manuscriptBuild.chip"_s);
    chip->setProperty("tone", int(tint));
    chip->setProperty("symbol", symbol);
    chip->setAccessibleName(text);
    auto *row = new QHBoxLayout(chip);
    row->setContentsMargins(6, 3, 6, 3);
    row->setSpacing(3);
    row->addWidget(symbolLabel(symbol, tint, 12, chip));
    auto *label = new NORVELLECommandTextLabel(text, std::nullopt, Qt::AlignLeft | Qt::AlignVCenter, chip);
    label->setObjectName(u"text"_s);
    label->setMinimumScale(0.78);
    styleText(label, tint, kReadinessSmallCaption);
    QFont font = label->font();
    font.setWeight(QFont::Medium);
    label->setFont(font);
    row->addWidget(label);
    return chip;
}

QWidget *ProjectOverviewPanel::manuscriptCompileChecklistDisclosure(const ManuscriptDeliveryState &state,
                                                                    ManuscriptCardViewState &view, QWidget *parent)
{
    auto *frame = new SurfaceFrame(parent);
    frame->setStaticSurface(NORVELLEDesignTokens::sectionBackground(), NORVELLEDesignTokens::sectionRadius,
                            withOpacity(NORVELLEDesignTokens::hairline(), 0.72), 1, std::nullopt);
    frame->setObjectName(u"manuscriptBuild.compileChecklistDisclosure"_s);
    frame->setToolTip(
        u"展开查看成书清单、候选隔离、Binder Order、章节身份和缺口风险的完整检查项。默认折叠，避免导出区变成日志墙。"_s);
    auto *outer = new QVBoxLayout(frame);
    outer->setContentsMargins(8, 6, 8, 6);
    auto *label = new QWidget;
    auto *labelRow = new QHBoxLayout(label);
    labelRow->setContentsMargins(0, 0, 0, 0);
    labelRow->setSpacing(4);
    labelRow->addWidget(symbolLabel(u"checklist.checked"_s, ToneColor::secondary, 14, label));
    labelRow->addWidget(toneLabel(u"成书检查细节"_s, ToneColor::secondary, kReadinessSmallCaption, true, label));
    labelRow->addStretch(1);
    const QList<ManuscriptReadinessRow> rows = manuscriptCompileChecklistRows(state.manifest);
    auto *disclosure = new DisclosureGroup(
        label,
        [rows] {
            auto *content = new QWidget;
            content->setObjectName(u"manuscriptBuild.compileChecklistItems"_s);
            auto *column = new QVBoxLayout(content);
            column->setContentsMargins(0, 7, 0, 0);
            column->setSpacing(5);
            for (const ManuscriptReadinessRow &row : rows)
                column->addWidget(manuscriptCompileChecklistRow(row, content));
            return content;
        },
        view.checklistExpanded, frame);
    QObject::connect(disclosure, &DisclosureGroup::expandedChanged, disclosure,
                     [&view](bool on) { view.checklistExpanded = on; });
    outer->addWidget(disclosure);
    return frame;
}

QWidget *ProjectOverviewPanel::manuscriptCompileChecklistRow(const ManuscriptReadinessRow &row, QWidget *parent)
{
    auto *top = new QWidget;
    auto *line = new QHBoxLayout(top);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    line->addWidget(toneLabel(row.title, ToneColor::primary, kReadinessSmallCaption, true, top, u"title"_s));
    auto *badge = new CapsuleLabel(row.badge, withOpacity(toneColor(row.tint), 0.055), top);
    badge->setObjectName(u"badge"_s);
    styleText(badge, row.tint, kReadinessSmallCaption, true);
    badge->setContentsMargins(5, 1, 5, 1);
    line->addWidget(badge);
    line->addStretch(1);
    return symbolRow(row, top, 0, parent);
}
