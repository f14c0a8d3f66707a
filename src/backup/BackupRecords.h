/*
 * Describes a backup twice: as a manifest stored as JSON inside the archive, and as a preview
 * built in memory. A restore decodes the manifest, compares its file entries with an index of the
 * open vault made of the same entry type, and copies the manifest's figures into the preview
 * beside the three resulting path lists. The stored types name their JSON keys in jsonFields; the
 * preview has none.
 */
#pragma once

// The records a ZIP backup carries (manifest.json) and the restore preview
// the writer sees before a backup overwrites the current project.

#include <QList>
#include <QString>
#include <QStringList>

#include "app/Json.h"

// An overwrite of the open vault creates a preflight backup first and applies nothing unless it
// succeeded and can be read back.
enum class NORVELLEBackupKind { manual, automatic, preflight };

template <>
struct json::EnumTraits<NORVELLEBackupKind> {
    // These strings are the raw values, which summaryLine also shows: manual gives "手动备份".
    // Changing one alters the stored value as well as the display.
    static constexpr std::array cases{EnumCase{NORVELLEBackupKind::manual, u"手动"},
                                      EnumCase{NORVELLEBackupKind::automatic, u"自动"},
                                      EnumCase{NORVELLEBackupKind::preflight, u"覆盖前"}};
};

struct NORVELLEBackupScopeSnapshot {
    bool includesCoreWriting = false;
    bool includesStoryBible = false;
    bool includesResearchDigest = false;
    // The preview indexes the open vault with or without originals to match this flag; otherwise
    // originals the backup left out on purpose would be listed as removed.
    bool includesResearchOriginals = false;
    bool excludesAIHistoryAndCaches = false;

    friend bool operator==(const NORVELLEBackupScopeSnapshot &, const NORVELLEBackupScopeSnapshot &) = default;

    QString summaryLine() const;

    template <typename R = NORVELLEBackupScopeSnapshot>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("includesCoreWriting", &R::includesCoreWriting),
                          json::field("includesStoryBible", &R::includesStoryBible),
                          json::field("includesResearchDigest", &R::includesResearchDigest),
                          json::field("includesResearchOriginals", &R::includesResearchOriginals),
                          json::field("excludesAIHistoryAndCaches", &R::excludesAIHistoryAndCaches)};
    }
};

struct NORVELLEBackupManifestFile {
    // The key both sides are matched by, relative to the vault folder with '/' between parts.
    QString relativePath;
    qint64 byteCount = 0;
    // Compared as text and alone decides whether a file counts as modified, so it must keep the
    // form Hashing produces.
    QString sha256;

    friend bool operator==(const NORVELLEBackupManifestFile &, const NORVELLEBackupManifestFile &) = default;

    template <typename R = NORVELLEBackupManifestFile>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("relativePath", &R::relativePath), json::field("byteCount", &R::byteCount),
                          json::field("sha256", &R::sha256)};
    }
};

struct NORVELLEBackupManifest {
    int schemaVersion = 1;
    QString projectName;
    QString projectID;
    QString createdAt;
    QString appVersion;
    NORVELLEBackupKind backupKind = NORVELLEBackupKind::manual;
    NORVELLEBackupScopeSnapshot scope;
    qint64 fileCount = 0;
    qint64 totalBytes = 0;
    qint64 estimatedCoreCharacters = 0;
    // For a before-restore backup, these paths decide what an overwrite may drop: a current file
    // not listed here is carried into the restored item.
    QList<NORVELLEBackupManifestFile> files;

    friend bool operator==(const NORVELLEBackupManifest &, const NORVELLEBackupManifest &) = default;

    QString summaryLine() const;

    template <typename R = NORVELLEBackupManifest>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("schemaVersion", &R::schemaVersion),
                          json::field("projectName", &R::projectName),
                          json::field("projectID", &R::projectID),
                          json::field("createdAt", &R::createdAt),
                          json::field("appVersion", &R::appVersion),
                          json::field("backupKind", &R::backupKind),
                          json::field("scope", &R::scope),
                          json::field("fileCount", &R::fileCount),
                          json::field("totalBytes", &R::totalBytes),
                          json::field("estimatedCoreCharacters", &R::estimatedCoreCharacters),
                          json::field("files", &R::files)};
    }
};

// What restoring a backup would do (never stored).
struct NORVELLEBackupRestorePreview {
    QString id;
    QString archiveName;
    QString projectName;
    QString createdAt;
    NORVELLEBackupKind backupKind = NORVELLEBackupKind::manual;
    qint64 fileCount = 0;
    qint64 totalBytes = 0;
    QString manifestSummaryLine;
    QString localFirstTrustLine;
    // If the backup lists a, b and c, and the vault holds a unchanged, b with another hash, and d,
    // then c is added, b modified, d removed, and a appears nowhere.
    QStringList addedPaths;
    QStringList modifiedPaths;
    QStringList removedPaths;
    // When the current files were compared (displayTimestamp): the three lists are as of then.
    QString comparedAt;
    // What the restore unpacks, by the archive's headers (the unpacking
    // never writes more).
    qint64 unpackedBytes = 0;

    // Compares id too, which is new for each preview, so two previews of one archive are unequal.
    friend bool operator==(const NORVELLEBackupRestorePreview &, const NORVELLEBackupRestorePreview &) = default;

    QString changeSummaryLine() const;
    // "对照 <comparedAt> 的当前项目" (empty without a time).
    QString comparedAtLine() const;
    // "解压后占用 <size>".
    QString unpackedSizeLine() const;
};

// Codecs compiled once, in BackupRecords.cpp.
NV_JSON_CODEC(NORVELLEBackupManifest);
