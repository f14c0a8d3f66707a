#include "ui/settings/SettingsProjectPanel.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "ui/DesignComponents.h"
#include "vault/VaultTopic.h"

SettingsProjectPanel::SettingsProjectPanel(AppModel &model, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("settings.projectStandIn"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *empty = new NORVELLEEmptyState(QStringLiteral("项目与迁移尚未接入"), model.vault().projectRoot(),
                                         QStringLiteral("shippingbox"), toneColor(ToneColor::secondary), this);
    empty->setSurface(DesignTokens::panelSurfaceColor(), DesignTokens::cardRadius, DesignTokens::hairline(), 1,
                      DesignTokens::cardPadding);
    for (QLabel *label : empty->findChildren<QLabel *>())
        if (label->text() == model.vault().projectRoot())
            m_path = label;
    if (m_path)
        m_path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(empty);
    connect(&model.vault(), &Topic::changed, empty, [&model, empty](const PublishedBase *p) {
        if (p == &model.vault().projectRoot)
            empty->setMessage(model.vault().projectRoot());
    });
}
