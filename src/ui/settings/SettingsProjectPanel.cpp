#include "ui/settings/SettingsProjectPanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "backup/BackupTopic.h"
#include "skills/SkillsTopic.h"
#include "ui/DesignComponents.h"
#include "ui/settings/SettingsChromeViews.h"
#include "vault/VaultTopic.h"

SettingsProjectPanel::SettingsProjectPanel(AppModel &model, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("settings.projectStandIn"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *empty = new NORVELLEEmptyState(QStringLiteral("项目与迁移尚未接入"), model.vault().projectRoot(),
                                         QStringLiteral("shippingbox"), toneColor(ToneColor::secondary), this);
    empty->setSurface(NORVELLEDesignTokens::sectionBackground(), NORVELLEDesignTokens::sectionRadius,
                      NORVELLEDesignTokens::hairline(), 1, NORVELLEDesignTokens::sectionPadding);
    for (QLabel *label : empty->findChildren<QLabel *>())
        if (label->text() == model.vault().projectRoot())
            m_path = label;
    if (m_path)
        m_path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(empty);

    // The two preparations a move to another machine needs; the installation
    // reports in the rule pack's status line, the skeleton here.
    auto *actions = new QHBoxLayout;
    auto *skeleton = SettingsParts::button(QStringLiteral("准备项目骨架"), QStringLiteral("folder.badge.plus"), this);
    skeleton->setObjectName(QStringLiteral("prepareProjectSkeleton"));
    auto *install = SettingsParts::button(QStringLiteral("当前规则包写入项目"),
                                          QStringLiteral("square.and.arrow.down.on.square"), this);
    install->setObjectName(QStringLiteral("installSkillIntoProject"));
    actions->addWidget(skeleton);
    actions->addWidget(install);
    actions->addStretch(1);
    layout->addLayout(actions);
    auto *migration = SettingsParts::caption(model.backup().migrationStatus(), this);
    migration->setObjectName(QStringLiteral("migrationStatus"));
    layout->addWidget(migration);
    connect(skeleton, &QPushButton::clicked, this, [&model] { model.backup().prepareProjectSkeleton(); });
    connect(install, &QPushButton::clicked, this, [&model] { model.skills().installSelectedRulePackIntoProject(); });
    connect(&model.backup(), &Topic::changed, migration, [&model, migration](const PublishedBase *p) {
        if (p == &model.backup().migrationStatus)
            migration->setText(model.backup().migrationStatus());
    });
    connect(&model.vault(), &Topic::changed, empty, [&model, empty](const PublishedBase *p) {
        if (p == &model.vault().projectRoot)
            empty->setMessage(model.vault().projectRoot());
    });
}
