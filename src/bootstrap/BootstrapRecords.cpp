/*
 * Hashes the template and import records through one shared helper, tells whether an import
 * session has a source, and sums up health findings in one line.
 */
#include "bootstrap/BootstrapRecords.h"

#include <algorithm>

#include "app/RecordHash.h"
#include "app/TextUnits.h"

size_t qHash(const NovelTemplateManifest &manifest, size_t seed)
{
    // QHash needs equal records to hash equally, so this must agree with the defaulted operator==.
    return json::recordHash(manifest, seed);
}

size_t qHash(const ExternalVaultImportCandidate &candidate, size_t seed)
{
    return json::recordHash(candidate, seed);
}

size_t qHash(const ExternalVaultImportScanReport &report, size_t seed)
{
    return json::recordHash(report, seed);
}

size_t qHash(const LegacyImportChapterCandidate &candidate, size_t seed)
{
    return json::recordHash(candidate, seed);
}

size_t qHash(const LegacyImportSession &session, size_t seed)
{
    return json::recordHash(session, seed);
}

bool LegacyImportSession::hasSource() const
{
    return !TextUnits::isBlank(sourcePath);
}

QString vaultHealthSummary(const QList<VaultHealthIssue> &issues)
{
    if (issues.isEmpty())
        return QStringLiteral("Vault 健康检查通过");
    const auto count = [&issues](VaultHealthSeverity severity) {
        return std::count_if(issues.begin(), issues.end(),
                             [severity](const VaultHealthIssue &issue) { return issue.severity == severity; });
    };
    // Info findings are left out: one repairable, two warnings and three infos give 1 and 2, while
    // infos alone give 0 and 0, not the passed text.
    return QStringLiteral("Vault 健康检查：%1 项可补缺，%2 项提醒")
        .arg(count(VaultHealthSeverity::repairable))
        .arg(count(VaultHealthSeverity::warning));
}
