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
    // The packages that carry the book, or this machine's own setup, to
    // another computer, and a package copy sent to WebDAV.
    auto *packages = new QHBoxLayout;
    const auto packageButton = [&](const QString &title, const QString &symbol, const char *name,
                                   void (BackupTopic::*operation)()) {
        auto *button = SettingsParts::button(title, symbol, this);
        button->setObjectName(QString::fromLatin1(name));
        connect(button, &QPushButton::clicked, this, [&model, operation] { (model.backup().*operation)(); });
        packages->addWidget(button);
    };
    packageButton(QStringLiteral("导出迁移包"), QStringLiteral("archivebox"), "exportMigrationPackage",
                  &BackupTopic::exportProjectMigrationPackage);
    packageButton(QStringLiteral("导入迁移包"), QStringLiteral("tray.and.arrow.down"), "importMigrationPackage",
                  &BackupTopic::importProjectMigrationPackage);
    packageButton(QStringLiteral("上传迁移包"), QStringLiteral("icloud.and.arrow.up"), "uploadMigrationPackage",
                  &BackupTopic::uploadProjectMigrationCopyToWebDAV);
    packageButton(QStringLiteral("导出软件迁移包"), QStringLiteral("square.and.arrow.up"), "exportSoftwarePackage",
                  &BackupTopic::exportSoftwareMigrationPackage);
    packageButton(QStringLiteral("导入软件迁移包"), QStringLiteral("tray.and.arrow.down"), "importSoftwarePackage",
                  &BackupTopic::importSoftwareMigrationPackage);
    packages->addStretch(1);
    layout->addLayout(packages);
    auto *software = SettingsParts::caption(model.backup().softwareMigrationStatus(), this);
    software->setObjectName(QStringLiteral("softwareMigrationStatus"));
    layout->addWidget(software);
    connect(&model.backup(), &Topic::changed, software, [&model, software](const PublishedBase *p) {
        if (p == &model.backup().softwareMigrationStatus)
            software->setText(model.backup().softwareMigrationStatus());
    });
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
