#pragma once

// Records of project bootstrap and import: novel templates, outside-vault
// import reports, vault health and legacy manuscript import sessions.

#include <QList>
#include <QString>
#include <QStringList>

struct NovelTemplateManifest {
    QString id;
    QString name;
    friend bool operator==(const NovelTemplateManifest &, const NovelTemplateManifest &) = default;
};

// The built-in template table; its first entry is selected at start-up.
QList<NovelTemplateManifest> builtInNovelTemplates();

struct ExternalVaultImportScanReport {
    QString sourcePath;
    QString scannedAt;
    QStringList candidates;
    friend bool operator==(const ExternalVaultImportScanReport &, const ExternalVaultImportScanReport &) = default;
};

struct VaultHealthIssue {
    QString title;
    QString detail;
    bool canFill = false;
    friend bool operator==(const VaultHealthIssue &, const VaultHealthIssue &) = default;
};

struct VaultHealthReport {
    QString checkedAt;
    QString vaultPath;
    QList<VaultHealthIssue> issues;
    friend bool operator==(const VaultHealthReport &, const VaultHealthReport &) = default;
};

struct LegacyImportSession {
    QString sourcePath;
    QStringList chapters;
    QStringList warnings;
    friend bool operator==(const LegacyImportSession &, const LegacyImportSession &) = default;
};
