#include "bootstrap/BootstrapRecords.h"

#include <algorithm>

QList<NovelTemplateManifest> builtInNovelTemplates()
{
    // The template table (six templates) is completed with the bootstrap
    // subsystem; its first entry keeps its identity now so that selection works.
    return {NovelTemplateManifest{QStringLiteral("sci-fi-civilization-planet"), QStringLiteral("科幻文明星球")}};
}

QString vaultHealthSummary(const QList<VaultHealthIssue> &issues)
{
    if (issues.isEmpty())
        return QStringLiteral("Vault 健康检查通过");
    const auto count = [&issues](VaultHealthSeverity severity) {
        return std::count_if(issues.begin(), issues.end(),
                             [severity](const VaultHealthIssue &issue) { return issue.severity == severity; });
    };
    return QStringLiteral("Vault 健康检查：%1 项可补缺，%2 项提醒")
        .arg(count(VaultHealthSeverity::repairable))
        .arg(count(VaultHealthSeverity::warning));
}
