#pragma once

#include <functional>
#include <optional>

#include "manuscript/ManuscriptRecords.h"
#include "ui/DesignComponents.h"

// "交稿新鲜度": whether the book on disk still equals what the last export
// receipt delivered, the next delivery step ("交稿动作"), what the check
// compares, and buttons to open the receipt and to refresh the current
// manifest. Each host fills the texts and actions; the card reads no
// application state. Of the freshness it shows the status, the title and
// (through the open button) the receipt path; the host's detail line
// carries the rest.
class ManuscriptDeliveryFreshnessView final : public SurfaceFrame
{
    Q_OBJECT

public:
    struct Options {
        ManuscriptDeliveryFreshness freshness;
        // Shown when not blank, at most four lines, shortened in the middle.
        QString detailLine;
        // Absent: no step block.
        std::optional<ManuscriptDeliveryActionHint> actionHint;
        QString openReceiptTitle;
        QString openReceiptHelp;
        // Absent: no refresh button.
        std::optional<QString> refreshTitle;
        QString refreshHelp;
        QString accessibilityIdentifier;
        std::optional<QString> refreshAccessibilityIdentifier;
        // Absent: no open button; present, it is disabled while the trimmed receipt path is empty.
        std::function<void()> openReceipt;
        // Absent: no refresh button.
        std::function<void()> refreshManifest;
    };

    explicit ManuscriptDeliveryFreshnessView(const Options &options, QWidget *parent = nullptr);

    // The verdict's tint and icon: green "checkmark.seal" when fresh, orange
    // "exclamationmark.triangle" for a warning, else secondary "doc.badge.clock".
    static ToneColor verdictTint(const ManuscriptDeliveryFreshness &freshness);
    static QString verdictSymbol(const ManuscriptDeliveryFreshness &freshness);
    // Red when blocking, orange for a warning, else the accent.
    static ToneColor stepTint(const ManuscriptDeliveryActionHint &hint);
};
