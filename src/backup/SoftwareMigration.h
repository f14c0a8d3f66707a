#pragma once

// The software migration package: the machine-wide layer (app-managed rule
// packs, personal templates, the general growth queue, preferences and the
// AI configuration without its secrets) carried to another computer as one
// ZIP. Its records and the file steps that need no model state; the model
// side is in BackupTopic (src/backup/SoftwareMigration.cpp).

#include <optional>

#include <QList>
#include <QString>
#include <QStringList>

#include "ai/provider/AIProviderRecords.h"
#include "app/AppError.h"
#include "app/Json.h"
#include "backup/SoftwarePreferencesPayload.h"

// manifest.json. Every key required when read; `contains` and `excludes`
// only describe the package.
struct NORVELLESoftwareMigrationManifest {
    int schemaVersion = 1;
    QString packageType;
    QString appVersion;
    QString generatedAt;
    QStringList contains;
    QStringList excludes;

    // The manifest an export writes now.
    static NORVELLESoftwareMigrationManifest current();
    static QString expectedPackageType() { return QStringLiteral("norvelle-software-state"); }

    friend bool operator==(const NORVELLESoftwareMigrationManifest &,
                           const NORVELLESoftwareMigrationManifest &) = default;

    template <typename R = NORVELLESoftwareMigrationManifest>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("schemaVersion", &R::schemaVersion), json::field("packageType", &R::packageType),
                          json::field("appVersion", &R::appVersion),       json::field("generatedAt", &R::generatedAt),
                          json::field("contains", &R::contains),           json::field("excludes", &R::excludes)};
    }
};

// ai_config.json: profiles (no key field exists), the selection, the
// provider choices and the WebDAV settings without the password.
struct NORVELLEAIConfigMetadataPayload {
    QList<AIProviderProfile> aiProfiles;
    QString selectedAIProfileID;
    AIProviderPreset selectedAIProviderPreset = AIProviderPreset::openAI;
    WebSearchProvider webSearchProvider = WebSearchProvider::automatic;
    QString webDAVBaseURL;
    QString webDAVUsername;
    QString webDAVRemoteFolder;

    friend bool operator==(const NORVELLEAIConfigMetadataPayload &, const NORVELLEAIConfigMetadataPayload &) = default;

    template <typename R = NORVELLEAIConfigMetadataPayload>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("aiProfiles", &R::aiProfiles),
                          json::field("selectedAIProfileID", &R::selectedAIProfileID),
                          json::field("selectedAIProviderPreset", &R::selectedAIProviderPreset),
                          json::field("webSearchProvider", &R::webSearchProvider),
                          json::field("webDAVBaseURL", &R::webDAVBaseURL),
                          json::field("webDAVUsername", &R::webDAVUsername),
                          json::field("webDAVRemoteFolder", &R::webDAVRemoteFolder)};
    }
};

NV_JSON_CODEC(NORVELLESoftwareMigrationManifest);
NV_JSON_CODEC(NORVELLEAIConfigMetadataPayload);

// What the main thread hands to the background writer: values only, the
// three source locations not checked.
struct NORVELLESoftwareMigrationArchivePayload {
    QString packageTimestamp;
    QString skillsDirectory;
    QString skillGrowthQueueURL;
    QString novelTemplatesDirectory;
    NORVELLESoftwareMigrationManifest manifest;
    NORVELLESoftwarePreferencesPayload preferences;
    NORVELLEAIConfigMetadataPayload aiConfig;
    QString readme;
};

// "Norvelle-v<version>-软件迁移包-<yyyyMMdd_HHmmss>.zip".
QString softwareMigrationPackageFileName();

// The fixed text of 说明.md (28 lines, no line feed after the last).
QString softwareMigrationReadme();

// A base URL as the package may carry it: trimmed, without user name and
// password, then through the redactor (a key-shaped part is hidden).
QString migrationSafeURL(const QString &url);

// Builds "Norvelle-软件迁移-<timestamp>" in a new scratch folder (the copies
// leave links out) and zips it into `destination`, which keeps an earlier
// file until the new archive is complete. Returns the scratch folder (the
// caller removes it); on failure removes it itself. Off the main thread.
Result<QString> writeSoftwareMigrationArchive(const NORVELLESoftwareMigrationArchivePayload &payload,
                                              const QString &destination);

// The package folder below `unpacked`: the folder itself when its
// manifest.json decodes with the right type, else the first such folder of
// a walk that skips hidden entries. Error code 2 when there is none.
Result<QString> locateSoftwareMigrationPackageRoot(const QString &unpacked);

// Everything of a package folder read and decoded before anything on this
// machine changes: a failure names the file and the decoder's key path.
struct SoftwareMigrationPackageContents {
    QString root;
    NORVELLESoftwareMigrationManifest manifest;
    std::optional<NORVELLESoftwarePreferencesPayload> preferences;
    std::optional<NORVELLEAIConfigMetadataPayload> aiConfig;
    // The package's entries that exist (empty when absent).
    QString skillsFolder;
    QString novelTemplatesFolder;
    QString skillGrowthQueueFile;
};
Result<SoftwareMigrationPackageContents> readSoftwareMigrationPackage(const QString &root);

// Replaces `target` by a copy of `source`, keeping the old folder as
// `backupName` beside it: the old folder is renamed to its backup name, the
// copy made in a hidden sibling and renamed into place; when the copy fails
// the backup is renamed back, so the target is never left missing. A taken
// backup name fails before anything moves. Returns the backup path (empty
// when there was no old folder).
Result<QString> replaceFolderKeepingBackup(const QString &source, const QString &target, const QString &backupName);
