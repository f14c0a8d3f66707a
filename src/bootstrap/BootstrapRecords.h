#pragma once

// Records of project bootstrap and import: novel templates, outside-vault
// import reports, vault health and legacy manuscript import sessions.

#include <QList>
#include <QString>
#include <QStringList>

#include "app/Json.h"
#include "app/Uuid.h"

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

enum class VaultHealthSeverity { info, warning, repairable };

template <>
struct json::EnumTraits<VaultHealthSeverity> {
    static constexpr std::array cases{EnumCase{VaultHealthSeverity::info, u"提示"},
                                      EnumCase{VaultHealthSeverity::warning, u"提醒"},
                                      EnumCase{VaultHealthSeverity::repairable, u"可补缺"}};
};

// One finding of the light vault health check; `id` is fresh for every finding.
struct VaultHealthIssue {
    QString id = newUuidString();
    VaultHealthSeverity severity = VaultHealthSeverity::info;
    QString title;
    QString detail;
    friend bool operator==(const VaultHealthIssue &, const VaultHealthIssue &) = default;

    template <typename R = VaultHealthIssue>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("id", &R::id), json::field("severity", &R::severity),
                          json::field("title", &R::title), json::field("detail", &R::detail)};
    }
};

struct VaultHealthReport {
    QString checkedAt;
    QString vaultPath;
    QList<VaultHealthIssue> issues; // in check order
    friend bool operator==(const VaultHealthReport &, const VaultHealthReport &) = default;

    template <typename R = VaultHealthReport>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("checkedAt", &R::checkedAt), json::field("vaultPath", &R::vaultPath),
                          json::field("issues", &R::issues)};
    }
};

// "Vault 健康检查通过", or the counts of repairable and warning findings.
QString vaultHealthSummary(const QList<VaultHealthIssue> &issues);

struct LegacyImportSession {
    QString sourcePath;
    QStringList chapters;
    QStringList warnings;
    friend bool operator==(const LegacyImportSession &, const LegacyImportSession &) = default;
};
