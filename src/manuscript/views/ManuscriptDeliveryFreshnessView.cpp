#include "manuscript/views/ManuscriptDeliveryFreshnessView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/DesignComponents.h"

ManuscriptDeliveryFreshnessView::ManuscriptDeliveryFreshnessView(const Options &options, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(options.accessibilityIdentifier);
    setAccessibleName(options.accessibilityIdentifier);
    const ManuscriptDeliveryFreshness &freshness = options.freshness;
    const ToneColor tone =
        freshness.isFresh ? ToneColor::green : (freshness.isWarning ? ToneColor::orange : ToneColor::secondary);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto *title = new QLabel(freshness.title, this);
    title->setObjectName(QStringLiteral("freshnessTitle"));
    styleText(title, tone, 0, true);
    layout->addWidget(title);
    auto *detail = new QLabel(freshness.detail, this);
    detail->setWordWrap(true);
    styleText(detail, ToneColor::secondary, -1);
    layout->addWidget(detail);
    auto *line = new QLabel(options.detailLine, this);
    line->setObjectName(QStringLiteral("freshnessLine"));
    line->setWordWrap(true);
    styleText(line, ToneColor::secondary, -1);
    layout->addWidget(line);
    if (!options.actionHint.isEmpty()) {
        auto *hint = new QLabel(options.actionHint, this);
        hint->setWordWrap(true);
        styleText(hint, ToneColor::secondary, -1);
        layout->addWidget(hint);
    }
    auto *buttons = new QHBoxLayout;
    auto *open = new QPushButton(options.openReceiptTitle, this);
    open->setObjectName(QStringLiteral("openReceipt"));
    open->setToolTip(options.openReceiptHelp);
    open->setEnabled(options.openReceipt && !freshness.receiptPath.isEmpty());
    if (options.openReceipt)
        connect(open, &QPushButton::clicked, this, options.openReceipt);
    buttons->addWidget(open);
    if (!options.refreshTitle.isEmpty()) {
        auto *refresh = new QPushButton(options.refreshTitle, this);
        refresh->setObjectName(QStringLiteral("refreshManifest"));
        refresh->setAccessibleName(options.refreshAccessibilityIdentifier);
        refresh->setToolTip(options.refreshHelp);
        refresh->setEnabled(bool(options.refreshManifest));
        if (options.refreshManifest)
            connect(refresh, &QPushButton::clicked, this, options.refreshManifest);
        buttons->addWidget(refresh);
    }
    buttons->addStretch(1);
    layout->addLayout(buttons);
}
