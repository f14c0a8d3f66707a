/*
 * Builds the readiness section of the manuscript card: a tinted frame stacking header, summary,
 * next step, compile gate, compile summary, metric chips and a folding checklist. Each part makes
 * its widgets once and hands over a setter that writes a later ManuscriptDeliveryState into them,
 * so those setters may run only while the widgets exist. Summary, checklist and chips all draw
 * ManuscriptReadinessRow values, matched to widgets by index and to labels by object name. The
 * chips also follow chapter changes on their own, and the checklist makes its rows when first
 * expanded.
 */
#include <memory>

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "chapters/ChaptersTopic.h"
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

// Fixes the size in one place, so the wrapped texts of this section differ only in tone, weight
// and name.
WrappedLabel *wrappedText(const QString &text, ToneColor tone, bool semibold, QWidget *parent,
                          const QString &name = QString())
{
    return wrappingToneLabel(text, tone, kReadinessSmallCaption, semibold, parent, name);
}

// The tinted card of the readiness views: the tint at `fill` as fill and at
// 15 % as a 1-point border.
void setTint(SurfaceFrame *frame, ToneColor tint, double fill, int padding)
{
    // Only the tint is compared. A frame has to be given the same `fill` and `padding` in each
    // call, because a call that changes just those returns here without drawing. A new frame has
    // no "tone" yet, which equals no tint, so its first call gets through.
    if (frame->property("tone") == QVariant(int(tint)))
        return;
    const QColor colour = toneColor(tint);
    frame->setStaticSurface(withOpacity(colour, fill), NORVELLEDesignTokens::sectionRadius, withOpacity(colour, 0.15),
                            1, padding);
    // Recorded after drawing; this is what the check above reads next time.
    frame->setProperty("tone", int(tint));
}

// The new frame carries no "tone", so setTint is sure to draw it here. Later changes go through
// setTint with the same numbers.
SurfaceFrame *tintedFrame(ToneColor tint, double fill, int padding, QWidget *parent)
{
    auto *frame = new SurfaceFrame(parent);
    setTint(frame, tint, fill, padding);
    return frame;
}

// A symbol, then a title over a value, as the summary and checklist rows
// lay them; the value wraps, or with `valueLines` shortens in the middle
// within that many lines.
QWidget *symbolRow(const ManuscriptReadinessRow &row, QWidget *top, int valueLines, QWidget *parent)
{
    auto *widget = new QWidget(parent);
    // The name comes from the title at build. setManuscriptReadinessRow changes the title's text
    // later but leaves this name alone.
    widget->setObjectName(u"manuscriptBuild.row."_s + row.title);
    widget->setProperty("tone", int(row.tint));
    widget->setProperty("symbol", row.systemImage);
    auto *layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(7);
    QLabel *symbol = symbolLabel(row.systemImage, row.tint, 15, widget);
    symbol->setObjectName(u"symbol"_s);
    layout->addWidget(symbol, 0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->setSpacing(1);
    // `top` arrives without a parent; from here the row owns it. That also lets a search by name
    // from the row find it when `top` is itself the title label, as in the summary rows.
    top->setParent(widget);
    column->addWidget(top);
    // Summary rows pass 3 and checklist rows 0. Both kinds of label are named "value", and
    // setManuscriptReadinessRow tells them apart by type.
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
        // Half 0 takes chips 0 to 2 and half 1 chips 3 to 5; with five chips the second half holds
        // two. A seventh chip would land in neither half and get no parent here, so callers keep
        // to six.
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
            // Takes up the spare width at the end, so the chips stay together on the left.
            layout->addStretch(1);
            m_rows[half] = row;
            boxLayout()->addWidget(row);
        }
        boxLayout()->setAlignment(Qt::AlignLeft);
    }
    // The wider half is enough, as the halves can stand one above the other. Halves of 210 and 180
    // give a minimum of 210, though one row needs 396; asking for the full row would keep the
    // strip from ever getting narrow enough to stack.
    QSize minimumSizeHint() const override
    {
        const int width = std::max(m_rows[0]->sizeHint().width(), m_rows[1]->sizeHint().width());
        return {width, QWidget::minimumSizeHint().height()};
    }

protected:
    // Both halves plus the gap of 6 that directionChanged sets for a row. The two numbers have to
    // agree, or the width tested would not be the width needed.
    int rowWidth() const override { return m_rows[0]->sizeHint().width() + 6 + m_rows[1]->sizeHint().width(); }
    void directionChanged(bool row) override { boxLayout()->setSpacing(row ? 6 : 4); }

private:
    QWidget *m_rows[2]{};
};

} // namespace

// Unlike the parts it calls, this one needs a view: the checklist keeps its expanded state there.
// The view has to outlive the section, since the disclosure holds a reference to it.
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
    // Repeats the 0.045 and 9 the frame was made with, because setTint reacts to a new tint alone.
    showInPlace(&view, state, [frame](const ManuscriptDeliveryState &now) {
        setTint(frame, manuscriptReadinessTint(now.manifest), 0.045, 9);
    });
    layout->addWidget(manuscriptReadinessHeader(state, &view, frame));
    // Made empty; its text comes from the setter below. Other labels in this section are made the
    // same way, so each text is put together in one place.
    WrappedLabel *summary =
        wrappedText(QString(), ToneColor::secondary, false, frame, u"manuscriptBuild.readinessSummary"_s);
    showInPlace(&view, state,
                [summary](const ManuscriptDeliveryState &now) { summary->setText(now.manifest.readinessSummary); });
    layout->addWidget(summary);
    layout->addWidget(manuscriptDeliveryActionLine(state, &view, frame));
    layout->addWidget(manuscriptCompileGateCard(state, &view, frame));
    layout->addWidget(manuscriptCompileSummaryCard(model, state, &view, frame));
    layout->addWidget(manuscriptMetricChips(model, state, &view, frame));
    layout->addWidget(manuscriptCompileChecklistDisclosure(state, view, frame));
    // Settled by the manifest the section is built from: one candidate or more gives the note,
    // none leaves it out. Its text is fixed, so it has no setter.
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

QWidget *ProjectOverviewPanel::manuscriptReadinessHeader(const ManuscriptDeliveryState &state,
                                                         ManuscriptCardViewState *view, QWidget *parent)
{
    const ToneColor tint = manuscriptReadinessTint(state.manifest);
    auto *header = new QWidget(parent);
    header->setObjectName(u"manuscriptBuild.readinessHeader"_s);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    QLabel *icon = symbolLabel(u"checkmark.seal"_s, tint, 14, header);
    icon->setObjectName(u"manuscriptBuild.readinessSymbol"_s);
    row->addWidget(icon);
    QLabel *title = toneLabel(u"导出前可信度"_s, tint, 0, true, header, u"manuscriptBuild.readiness"_s);
    row->addWidget(title);
    row->addSpacing(8);
    row->addStretch(1);
    QLabel *level =
        toneLabel(QString(), tint, kReadinessSmallCaption, true, header, u"manuscriptBuild.readinessLevel"_s);
    row->addWidget(level);
    showInPlace(view, state, [icon, title, level](const ManuscriptDeliveryState &now) {
        const ManuscriptAssemblyManifest &manifest = now.manifest;
        const ToneColor shownTint = manuscriptReadinessTint(manifest);
        // The symbol follows the count of blocking issues, while the colour comes from
        // manuscriptReadinessTint. The two are decided separately: a count of 0 keeps the seal
        // whatever the tint.
        setLabelSymbol(icon, manifest.blockingIssueCount < 1 ? u"checkmark.seal"_s : u"exclamationmark.triangle.fill"_s,
                       shownTint, 14);
        setTextTone(title, shownTint);
        level->setText(manifest.readinessLevel);
        setTextTone(level, shownTint);
    });
    return header;
}

QWidget *ProjectOverviewPanel::manuscriptDeliveryActionLine(const ManuscriptDeliveryState &state,
                                                            ManuscriptCardViewState *view, QWidget *parent)
{
    // Blocking outranks warning, so a hint with both flags set is red; one with neither takes the
    // accent. The lambda captures nothing and is copied into the setter, so the first tint and
    // later ones follow the same rule.
    const auto tintOf = [](const ManuscriptDeliveryActionHint &hint) {
        return hint.isBlocking ? ToneColor::red : (hint.isWarning ? ToneColor::orange : ToneColor::accent);
    };
    const ToneColor tint = tintOf(state.hint);
    auto *line = new QWidget(parent);
    line->setObjectName(u"manuscriptBuild.deliveryAction"_s);
    auto *row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    QLabel *symbol = symbolLabel(state.hint.systemImage, tint, 14, line);
    row->addWidget(symbol, 0, Qt::AlignTop);
    WrappedLabel *text = wrappedText(QString(), tint, true, line, u"text"_s);
    row->addWidget(text, 1);
    showInPlace(view, state, [line, symbol, text, tintOf](const ManuscriptDeliveryState &now) {
        const ManuscriptDeliveryActionHint &hint = now.hint;
        const ToneColor shownTint = tintOf(hint);
        // Kept on the line itself, so its tone can be read there without asking the labels.
        line->setProperty("tone", int(shownTint));
        setLabelSymbol(symbol, hint.systemImage, shownTint, 14);
        text->setText(hint.title + u'：' + hint.detail);
        setTextTone(text, shownTint);
    });
    return line;
}

QWidget *ProjectOverviewPanel::manuscriptCompileGateCard(const ManuscriptDeliveryState &state,
                                                         ManuscriptCardViewState *view, QWidget *parent)
{
    // One recipe for the gate, used for the frame at build and again for each later state. It
    // takes the whole state because the gate depends on the template change and the hint as well
    // as on the manifest.
    const auto gateOf = [](const ManuscriptDeliveryState &now) {
        return manuscriptCompileGate(now.manifest, candidateCount(now.manifest), now.templateChanged, now.hint);
    };
    const ManuscriptCompileGateState gate = gateOf(state);
    SurfaceFrame *card = tintedFrame(gate.tint, 0.055, 8, parent);
    card->setObjectName(u"manuscriptBuild.compileGate"_s);
    card->setToolTip(u"导出门禁只解释当前成书清单，不会导出文件，也不会修改正文。"_s);
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    QLabel *symbol = symbolLabel(gate.systemImage, gate.tint, 14, card);
    row->addWidget(symbol, 0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    WrappedLabel *title = wrappedText(QString(), gate.tint, true, card, u"title"_s);
    column->addWidget(title);
    WrappedLabel *detail = wrappedText(QString(), ToneColor::secondary, false, card, u"detail"_s);
    column->addWidget(detail);
    row->addLayout(column, 1);
    showInPlace(view, state, [card, symbol, title, detail, gateOf](const ManuscriptDeliveryState &now) {
        const ManuscriptCompileGateState shown = gateOf(now);
        // Same 0.055 and 8 as at build. setTint also updates the card's "tone", while "symbol" has
        // to be set separately below.
        setTint(card, shown.tint, 0.055, 8);
        card->setProperty("symbol", shown.systemImage);
        setLabelSymbol(symbol, shown.systemImage, shown.tint, 14);
        title->setText(shown.title);
        setTextTone(title, shown.tint);
        detail->setText(shown.detail);
    });
    return card;
}

QWidget *ProjectOverviewPanel::manuscriptCompileSummaryCard(AppModel &model, const ManuscriptDeliveryState &state,
                                                            ManuscriptCardViewState *view, QWidget *parent)
{
    // Format and preset are read from the model at each call, not from the state, so the rows show
    // the choices as they stand when a state is applied. `model` must outlive the setter that
    // holds this lambda.
    const auto rowsOf = [&model](const ManuscriptDeliveryState &now) {
        return manuscriptCompileSummaryRows(now.manifest, now.freshness,
                                            model.manuscript().manuscriptBuildOptions().format,
                                            model.typst().typstBookPreset());
    };
    auto *card = new SurfaceFrame(parent);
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
    QLabel *format = toneLabel(QString(), ToneColor::secondary, kReadinessSmallCaption, true, header,
                               u"manuscriptBuild.summaryFormat"_s);
    headerRow->addWidget(format);
    layout->addWidget(header);
    // Kept in the order of rowsOf, which is how the setter finds the widget for row i.
    QList<QWidget *> rowWidgets;
    for (const ManuscriptReadinessRow &row : rowsOf(state)) {
        rowWidgets.append(manuscriptCompileSummaryRow(row, card));
        layout->addWidget(rowWidgets.last());
    }
    // The provenance's tint is no token: kept as drawn, set only when it moves.
    auto border = std::make_shared<std::optional<ToneColor>>();
    showInPlace(view, state, [&model, card, format, rowWidgets, rowsOf, border](const ManuscriptDeliveryState &now) {
        const ToneColor tint = manuscriptProvenanceTint(now.manifest.compileProvenance);
        if (*border != tint) {
            *border = tint;
            card->setStaticSurface(NORVELLEDesignTokens::sectionBackground(), NORVELLEDesignTokens::sectionRadius,
                                   withOpacity(toneColor(tint), 0.15), 1, 8);
        }
        format->setText(manuscriptSummaryFormatLabel(now.manifest, model.typst().typstBookPreset()));
        const QList<ManuscriptReadinessRow> rows = rowsOf(now);
        // Only rows with both a widget and a value are written; the number of widgets stays as
        // built.
        for (qsizetype i = 0; i < std::min(rows.size(), rowWidgets.size()); ++i)
            setManuscriptReadinessRow(rowWidgets.at(i), rows.at(i));
    });
    return card;
}

// Serves both kinds of row made by symbolRow. A summary row has a tinted title and a shortened
// value; a checklist row has a badge and a wrapping value. Labels that a row lacks are skipped.
void ProjectOverviewPanel::setManuscriptReadinessRow(QWidget *widget, const ManuscriptReadinessRow &row)
{
    widget->setProperty("tone", int(row.tint));
    widget->setProperty("symbol", row.systemImage);
    if (auto *symbol = widget->findChild<QLabel *>(u"symbol"_s))
        setLabelSymbol(symbol, row.systemImage, row.tint, 15);
    // Looked up before the title, as having a badge decides whether the title takes the tint.
    auto *badge = widget->findChild<CapsuleLabel *>(u"badge"_s);
    if (auto *title = widget->findChild<QLabel *>(u"title"_s)) {
        title->setText(row.title);
        // A checklist row's title stays primary; its badge carries the tint.
        if (!badge)
            setTextTone(title, row.tint);
    }
    if (badge) {
        badge->setText(row.badge);
        badge->setFill(withOpacity(toneColor(row.tint), 0.055));
        setTextTone(badge, row.tint);
    }
    // The shortening label is asked for first, for it takes its whole text through setFullText. If
    // there is none, the value is the wrapping label and a plain setText does.
    if (auto *elided = widget->findChild<MiddleElidedLabel *>(u"value"_s))
        elided->setFullText(row.value);
    else if (auto *value = widget->findChild<QLabel *>(u"value"_s))
        value->setText(row.value);
}

// The title label is made without a parent because symbolRow takes it over. The value may use
// three lines before it is shortened.
QWidget *ProjectOverviewPanel::manuscriptCompileSummaryRow(const ManuscriptReadinessRow &row, QWidget *parent)
{
    return symbolRow(row, toneLabel(row.title, row.tint, kReadinessSmallCaption, true, nullptr, u"title"_s), 3, parent);
}

// Without a view the strip is a snapshot. With one it is refreshed in two ways: by the setter when
// a new delivery state comes, and by the chapters topic when the order's inputs change.
QWidget *ProjectOverviewPanel::manuscriptMetricChips(AppModel &model, const ManuscriptDeliveryState &state,
                                                     ManuscriptCardViewState *view, QWidget *parent)
{
    // The order chip is the boards' one judgement of the order: the build's
    // provenance with the alignment of now (kept while its inputs stay), so a
    // chapter written outside the order shows before the next preview.
    ChaptersTopic &chapters = model.chapters();
    // Made without a parent; the strip puts each chip into one of its halves, which then owns it.
    // The list stays valid for later updates as long as the strip lives.
    QList<QWidget *> chips;
    for (const ManuscriptReadinessRow &row : manuscriptMetricChipRows(state.manifest, chapters.loadBinderOrder()))
        chips.append(manuscriptMetricChip(row.title, row.systemImage, row.tint, nullptr));
    auto *strip = new MetricChipStrip(chips, parent);
    if (!view)
        return strip;
    // Used by both ways of refreshing. It asks for the binder order each time, so even an
    // unchanged manifest can give a different order chip.
    const auto show = [chips, &chapters](const ManuscriptAssemblyManifest &manifest) {
        const QList<ManuscriptReadinessRow> rows = manuscriptMetricChipRows(manifest, chapters.loadBinderOrder());
        for (qsizetype i = 0; i < std::min(rows.size(), chips.size()); ++i)
            setManuscriptMetricChip(chips.at(i), rows.at(i));
    };
    view->setters.append([show](const ManuscriptDeliveryState &now) { show(now.manifest); });
    // The chapters the order is held against: once per turn, however many moved.
    auto pending = std::make_shared<bool>(false);
    // With `strip` as the context, the connection ends when the strip is deleted. The signal
    // passes the address of the value published, so comparing addresses picks out the three that
    // matter and lets the rest go by.
    QObject::connect(&chapters, &Topic::changed, strip, [&model, &chapters, strip, pending, show](const PublishedBase *p) {
        if ((p != &chapters.chapterIndex && p != &chapters.chapterCards && p != &chapters.containerWorkspaceRevision) ||
            *pending)
            return;
        *pending = true;
        // Queued, so the work waits until control is back in the event loop. Forty card changes in
        // one turn set `pending` at the first and return early at the other thirty-nine, giving
        // one refresh. A call still waiting when the strip is deleted is dropped.
        QMetaObject::invokeMethod(
            strip,
            [&model, pending, show] {
                *pending = false;
                // The state is fetched now, not when the change was noticed, so the last of
                // several changes counts. The flag is cleared beforehand, so a change published
                // while this runs can queue another refresh.
                show(model.manuscript().manuscriptDeliveryState().manifest);
            },
            Qt::QueuedConnection);
    });
    return strip;
}

// Takes only chips made by manuscriptMetricChip, as the cast to SurfaceFrame is unchecked. The
// surface is drawn again only for a new tone; symbol, text and accessible name are set each time.
void ProjectOverviewPanel::setManuscriptMetricChip(QWidget *chip, const ManuscriptReadinessRow &row)
{
    if (chip->property("tone") != QVariant(int(row.tint))) {
        static_cast<SurfaceFrame *>(chip)->setStaticSurface(withOpacity(toneColor(row.tint), 0.055), 9, Qt::transparent,
                                                            0, std::nullopt);
        chip->setProperty("tone", int(row.tint));
    }
    chip->setProperty("symbol", row.systemImage);
    chip->setAccessibleName(row.title);
    if (auto *symbol = chip->findChild<QLabel *>(u"symbol"_s))
        setLabelSymbol(symbol, row.systemImage, row.tint, 12);
    if (auto *text = chip->findChild<QLabel *>(u"text"_s)) {
        text->setText(row.title);
        setTextTone(text, row.tint);
    }
}

QWidget *ProjectOverviewPanel::manuscriptMetricChip(const QString &text, const QString &symbol, ToneColor tint,
                                                    QWidget *parent)
{
    auto *chip = new SurfaceFrame(parent);
    const QColor colour = toneColor(tint);
    // Surface and "tone" are set together with the same values setManuscriptMetricChip uses, so an
    // update with the same tint finds the tone in place and leaves the surface alone.
    chip->setStaticSurface(withOpacity(colour, 0.055), 9, Qt::transparent, 0, std::nullopt);
    chip->setObjectName(u"manuscriptBuild.chip"_s);
    chip->setProperty("tone", int(tint));
    chip->setProperty("symbol", symbol);
    chip->setAccessibleName(text);
    auto *row = new QHBoxLayout(chip);
    row->setContentsMargins(6, 3, 6, 3);
    row->setSpacing(3);
    QLabel *icon = symbolLabel(symbol, tint, 12, chip);
    icon->setObjectName(u"symbol"_s);
    row->addWidget(icon);
    auto *label = new NORVELLECommandTextLabel(text, std::nullopt, Qt::AlignLeft | Qt::AlignVCenter, chip);
    label->setObjectName(u"text"_s);
    label->setMinimumScale(0.78);
    styleText(label, tint, kReadinessSmallCaption);
    // font() gives a copy, so the weight has to be written back with setFont. It comes after
    // styleText in order to change the font that call leaves behind.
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
    // The rows as shown now: made from them when first expanded, set in
    // place once made.
    auto rows = std::make_shared<QList<ManuscriptReadinessRow>>(manuscriptCompileChecklistRows(state.manifest));
    // Empty until the content is made. The pointers are guarded, so a row deleted with its content
    // reads as null and is skipped.
    auto made = std::make_shared<QList<QPointer<QWidget>>>();
    auto *disclosure = new DisclosureGroup(
        label,
        [rows, made] {
            auto *content = new QWidget;
            content->setObjectName(u"manuscriptBuild.compileChecklistItems"_s);
            auto *column = new QVBoxLayout(content);
            column->setContentsMargins(0, 7, 0, 0);
            column->setSpacing(5);
            // Should the content be made again, the pointers to the earlier rows are dropped
            // first; otherwise index i would still mean an old row.
            made->clear();
            for (const ManuscriptReadinessRow &row : *rows) {
                made->append(manuscriptCompileChecklistRow(row, content));
                column->addWidget(made->last());
            }
            return content;
        },
        view.checklistExpanded, frame);
    // Writes the reader's choice back to the view, from which the initial state was taken, so a
    // section built later from the same view opens as this one was left.
    QObject::connect(disclosure, &DisclosureGroup::expandedChanged, disclosure,
                     [&view](bool on) { view.checklistExpanded = on; });
    outer->addWidget(disclosure);
    view.setters.append([rows, made](const ManuscriptDeliveryState &now) {
        QList<ManuscriptReadinessRow> next = manuscriptCompileChecklistRows(now.manifest);
        // An unchanged checklist ends here. Otherwise the new rows are stored before widgets are
        // touched, and that has to happen even when none exist yet: with rows stored and `made`
        // empty the loop below runs zero times.
        if (next == *rows)
            return;
        *rows = std::move(next);
        for (qsizetype i = 0; i < std::min(rows->size(), made->size()); ++i)
            if (QWidget *widget = made->at(i))
                setManuscriptReadinessRow(widget, rows->at(i));
    });
    return frame;
}

// The title keeps the primary tone and the badge carries the tint, a split
// setManuscriptReadinessRow keeps up by checking for the badge. Both sit inside `top`, not
// directly in the row, and are still found because the search by name goes through all levels.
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
    // Zero lines selects the wrapping value, so a check's explanation is shown in full.
    return symbolRow(row, top, 0, parent);
}
