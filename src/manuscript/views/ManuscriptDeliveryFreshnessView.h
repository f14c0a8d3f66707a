#pragma once

#include <functional>

#include <QWidget>

#include "manuscript/ManuscriptRecords.h"

// Whether an export still matches the manuscript, with buttons to open its
// receipt and to refresh the current manifest.
class ManuscriptDeliveryFreshnessView final : public QWidget
{
    Q_OBJECT

public:
    struct Options {
        ManuscriptDeliveryFreshness freshness;
        QString detailLine;
        QString actionHint;
        QString openReceiptTitle;
        QString openReceiptHelp;
        QString refreshTitle;
        QString refreshHelp;
        QString accessibilityIdentifier;
        QString refreshAccessibilityIdentifier;
        std::function<void()> openReceipt;
        std::function<void()> refreshManifest;
    };

    explicit ManuscriptDeliveryFreshnessView(const Options &options, QWidget *parent = nullptr);
};
