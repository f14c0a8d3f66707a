/*
 * Defines two plain value types that describe themselves to the JSON layer: each pairs stored
 * names with members in jsonFields, and the codec declarations at the end let other sources use
 * codecs compiled elsewhere. A new member has to be added to that list as well, or it is left out
 * of the JSON. The enum tells how a metadata read ended, which a caller needs because the read
 * hands back a usable record even when nothing was loaded.
 */
#pragma once

// The book's metadata (.norvelle/project.json) and the vault open marker
// (.norvelle/project.lock.json).

#include <optional>

#include <QString>
#include <QStringList>

#include "app/Clock.h"
#include "app/Json.h"
#include "app/Uuid.h"
#include "storygraph/StorygraphRecords.h"

// A default-constructed record has no id, name or time; create fills these in. The optional
// members can tell "not recorded" from "recorded as empty", which the plain texts cannot.
struct NORVELLEProjectMetadata {
    int schemaVersion = 1;
    QString projectID;
    QString projectName;
    std::optional<QString> authorName;
    std::optional<QString> bookSynopsis;
    std::optional<QString> coverImageRelativePath;
    QString selectedSkillID;
    QString selectedSkillName;
    QString lastOpenedRelativePath;
    std::optional<QString> mainOutlineRelativePath;
    QString preferredModelProfile = QStringLiteral("默认 OpenAI");
    std::optional<QString> preferredWebDAVRemoteFolder;
    std::optional<QString> sourceTemplateID;
    std::optional<QString> sourceTemplateName;
    std::optional<QString> sourceTemplateVersion;
    std::optional<StorySystemSourceMode> storySystemSourceMode;
    // No value and an empty list are different states, and the comparison below tells them apart.
    std::optional<QStringList> hardCanonRelativePaths;
    QString updatedAt;

    // Compares every member, the time included, so two records that differ only in updatedAt are
    // unequal.
    friend bool operator==(const NORVELLEProjectMetadata &, const NORVELLEProjectMetadata &) = default;

    // A new book: fresh upper-case id, the given name, anchored on the main
    // outline, an empty hard-canon list, stamped now.
    static NORVELLEProjectMetadata create(const QString &projectName);

    template <typename R = NORVELLEProjectMetadata>
    static constexpr auto jsonFields()
    {
        // The quoted names are the keys in stored files. A member can be renamed in the code
        // alone, but a changed key no longer finds the value in existing files.
        return std::tuple{json::field("schemaVersion", &R::schemaVersion),
                          json::field("projectID", &R::projectID),
                          json::field("projectName", &R::projectName),
                          json::field("authorName", &R::authorName),
                          json::field("bookSynopsis", &R::bookSynopsis),
                          json::field("coverImageRelativePath", &R::coverImageRelativePath),
                          json::field("selectedSkillID", &R::selectedSkillID),
                          json::field("selectedSkillName", &R::selectedSkillName),
                          json::field("lastOpenedRelativePath", &R::lastOpenedRelativePath),
                          json::field("mainOutlineRelativePath", &R::mainOutlineRelativePath),
                          json::field("preferredModelProfile", &R::preferredModelProfile),
                          json::field("preferredWebDAVRemoteFolder", &R::preferredWebDAVRemoteFolder),
                          json::field("sourceTemplateID", &R::sourceTemplateID),
                          json::field("sourceTemplateName", &R::sourceTemplateName),
                          json::field("sourceTemplateVersion", &R::sourceTemplateVersion),
                          json::field("storySystemSourceMode", &R::storySystemSourceMode),
                          json::field("hardCanonRelativePaths", &R::hardCanonRelativePaths),
                          json::field("updatedAt", &R::updatedAt)};
    }
};

// It has no optional members: a text not set is simply empty, and a process id not set is 0.
struct ProjectVaultLockInfo {
    int schemaVersion = 1;
    QString projectName;
    QString projectPath;
    QString appInstanceID;
    qint64 processID = 0;
    QString openedAt;
    QString updatedAt;
    QString recoveryNote;

    friend bool operator==(const ProjectVaultLockInfo &, const ProjectVaultLockInfo &) = default;

    template <typename R = ProjectVaultLockInfo>
    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::field("schemaVersion", &R::schemaVersion), json::field("projectName", &R::projectName),
            json::field("projectPath", &R::projectPath),     json::field("appInstanceID", &R::appInstanceID),
            json::field("processID", &R::processID),         json::field("openedAt", &R::openedAt),
            json::field("updatedAt", &R::updatedAt),         json::field("recoveryNote", &R::recoveryNote)};
    }
};

// vaultFolderMissing also covers a root that is not a folder. createdDefault stands both for an
// absent file and for one that could not be used; MetadataRead::unreadableFileExists separates the
// two.
enum class ProjectMetadataReadOutcome { vaultFolderMissing, loaded, migratedLegacyFile, createdDefault };

// Codecs compiled once, in ProjectRecords.cpp.
NV_JSON_CODEC(NORVELLEProjectMetadata);
NV_JSON_CODEC(ProjectVaultLockInfo);
