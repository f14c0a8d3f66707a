/*
 * Builds the whole card once, in the constructor, from the options handed in. The static functions
 * turn the freshness and hint flags into tones and an icon name; the verdict's tone then colours
 * the frame and the heading row, while the step's own tone colours the step block. Detail line,
 * step block and buttons are added after the fixed rows when the options ask for them. No method
 * here updates a card later, so a changed freshness or hint needs a new card.
 */
#include "manuscript/views/ManuscriptDeliveryFreshnessView.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/TextUnits.h"
#include "ui/WrappedLabel.h"

using namespace Qt::StringLiterals;

namespace {

// A size step relative to the normal text, which uses 0; the status, the check list, the detail
// line and the step block share it, so they change size together.
constexpr int kFreshnessSmallCaption = -1;

// A one-line text that shrinks to 86 % before it elides.
NORVELLECommandTextLabel *shrinking(const QString &text, ToneColor tone, int sizeStep, QWidget *parent,
                                    const QString &name)
{
    auto *label = new NORVELLECommandTextLabel(text, std::nullopt, Qt::AlignLeft | Qt::AlignVCenter, parent);
    label->setObjectName(name);
    label->setMinimumScale(0.86);
    styleText(label, tone, sizeStep, true);
    return label;
}

// A label's icon before its text, in one row.
QWidget *iconRow(const QString &symbol, ToneColor tone, QWidget *text, QWidget *parent)
{
    // The text may come without a parent: the row adopts it below, and the row itself belongs to
    // `parent`. The caller must therefore keep no ownership of `text`.
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    QLabel *icon = symbolLabel(symbol, tone, 14, row);
    icon->setObjectName(u"symbol"_s);
    // Held at the top so that the icon stays beside the first line when the text wraps to several.
    layout->addWidget(icon, 0, Qt::AlignTop);
    text->setParent(row);
    layout->addWidget(text, 1);
    return row;
}

} // namespace

ToneColor ManuscriptDeliveryFreshnessView::verdictTint(const ManuscriptDeliveryFreshness &freshness)
{
    // Fresh is tested first and wins: with both isFresh and isWarning set the tone is green, not
    // orange. verdictSymbol tests in the same order, so icon and colour agree.
    if (freshness.isFresh)
        return ToneColor::green;
    return freshness.isWarning ? ToneColor::orange : ToneColor::secondary;
}

QString ManuscriptDeliveryFreshnessView::verdictSymbol(const ManuscriptDeliveryFreshness &freshness)
{
    if (freshness.isFresh)
        return u"checkmark.seal"_s;
    return freshness.isWarning ? u"exclamationmark.triangle"_s : u"doc.badge.clock"_s;
}

ToneColor ManuscriptDeliveryFreshnessView::stepTint(const ManuscriptDeliveryActionHint &hint)
{
    // Blocking wins over warning, so a hint with both flags is red.
    if (hint.isBlocking)
        return ToneColor::red;
    return hint.isWarning ? ToneColor::orange : ToneColor::accent;
}

ManuscriptDeliveryFreshnessView::ManuscriptDeliveryFreshnessView(const Options &options, QWidget *parent)
    : SurfaceFrame(parent)
{
    setObjectName(options.accessibilityIdentifier);
    setAccessibleName(options.accessibilityIdentifier);
    const ManuscriptDeliveryFreshness &freshness = options.freshness;
    const ToneColor tone = verdictTint(freshness);
    const QColor tint = toneColor(tone);
    // The tone and the strength are chosen apart: the tone by verdictTint, the opacities by
    // isWarning alone. An orange warning gets a fill of 0.045 inside a border of 0.18; a plain
    // green or secondary verdict gets 0.055 and 0.15.
    setStaticSurface(withOpacity(tint, freshness.isWarning ? 0.045 : 0.055), NORVELLEDesignTokens::sectionRadius,
                     withOpacity(tint, freshness.isWarning ? 0.18 : 0.15), 1, 8);
    setProperty("tone", int(tone));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    auto *header = new QWidget(this);
    header->setObjectName(u"freshnessHeader"_s);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(8);
    // The heading is made with a null parent because its row does not exist yet; iconRow adopts
    // it.
    headerRow->addWidget(iconRow(verdictSymbol(freshness), tone,
                                 shrinking(u"交稿新鲜度"_s, tone, 0, nullptr, u"freshnessHeading"_s), header));
    // The fixed gap keeps heading and status apart when the card is narrow; the stretch after it
    // pushes the status to the right edge when there is room.
    headerRow->addSpacing(8);
    headerRow->addStretch(1);
    headerRow->addWidget(shrinking(freshness.status, tone, kFreshnessSmallCaption, header, u"freshnessStatus"_s));
    layout->addWidget(header);

    layout->addWidget(wrappingToneLabel(freshness.title, ToneColor::primary, 0, true, this, u"freshnessTitle"_s));
    layout->addWidget(
        iconRow(u"checklist"_s, ToneColor::secondary,
                wrappingToneLabel(u"核对：正文内容摘要、纳入路径、章节身份、格式、PDF 模板、数量与当前风险。"_s,
                         ToneColor::secondary, kFreshnessSmallCaption, false, nullptr, u"freshnessChecks"_s),
                this));
    // Trimmed before the test, so a detail of spaces or line feeds adds no row, and a real one is
    // shown without its outer blanks.
    const QString detail = TextUnits::trimmed(options.detailLine);
    if (!detail.isEmpty()) {
        auto *line = new MiddleElidedLabel(this, 4);
        line->setObjectName(u"freshnessLine"_s);
        styleText(line, ToneColor::secondary, kFreshnessSmallCaption);
        line->setFullText(detail);
        layout->addWidget(line);
    }

    if (options.actionHint) {
        // A reference into `options`, good for the constructor's run. Nothing below may capture it
        // in a slot; the labels are given their texts here.
        const ManuscriptDeliveryActionHint &hint = *options.actionHint;
        const ToneColor step = stepTint(hint);
        auto *block = new QWidget(this);
        block->setObjectName(options.accessibilityIdentifier + u".deliveryAction"_s);
        block->setProperty("tone", int(step));
        auto *column = new QVBoxLayout(block);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(3);
        auto *stepHeader = new QWidget(block);
        auto *stepRow = new QHBoxLayout(stepHeader);
        stepRow->setContentsMargins(0, 0, 0, 0);
        stepRow->setSpacing(8);
        stepRow->addWidget(iconRow(
            hint.systemImage, step,
            toneLabel(u"交稿动作"_s, step, kFreshnessSmallCaption, true, nullptr, u"stepHeading"_s), stepHeader));
        stepRow->addSpacing(8);
        stepRow->addStretch(1);
        stepRow->addWidget(toneLabel(hint.status, step, kFreshnessSmallCaption, true, stepHeader, u"stepStatus"_s));
        column->addWidget(stepHeader);
        // Title and detail run together as one wrapping paragraph around a full-width colon: "A"
        // and "B" give "A：B".
        column->addWidget(wrappingToneLabel(hint.title + u'：' + hint.detail, ToneColor::secondary, kFreshnessSmallCaption,
                                   false, block, u"stepText"_s));
        layout->addWidget(block);
    }

    if (options.openReceipt || options.refreshManifest) {
        auto *buttons = new NORVELLEAdaptiveButtonGroup(8, this);
        buttons->setObjectName(u"freshnessButtons"_s);
        if (options.openReceipt) {
            auto *open = new QPushButton(symbolIcon(u"arrow.up.right.square"_s, toneColor(ToneColor::primary)),
                                         options.openReceiptTitle, buttons);
            open->setObjectName(u"openReceipt"_s);
            open->setToolTip(options.openReceiptHelp);
            // Decided once from the receipt path at construction. A path of blanks counts as none,
            // as the detail line does.
            open->setEnabled(!TextUnits::trimmed(freshness.receiptPath).isEmpty());
            // The connection keeps its own copy of the function, so `options` may go after
            // construction. Whatever the function itself refers to must live as long as the card,
            // whose end also ends the connection.
            connect(open, &QPushButton::clicked, this, options.openReceipt);
            buttons->addButton(open);
        }
        // Both the title and the action are needed: a title alone would give a button that does
        // nothing, an action alone a button with no text.
        if (options.refreshTitle && options.refreshManifest) {
            auto *refresh = new QPushButton(symbolIcon(u"arrow.clockwise"_s, toneColor(ToneColor::primary)),
                                            *options.refreshTitle, buttons);
            refresh->setObjectName(u"refreshManifest"_s);
            refresh->setAccessibleName(options.refreshAccessibilityIdentifier.value_or(QString()));
            refresh->setToolTip(options.refreshHelp);
            connect(refresh, &QPushButton::clicked, this, options.refreshManifest);
            buttons->addButton(refresh);
        }
        layout->addWidget(buttons);
    }
}
