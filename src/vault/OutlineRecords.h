/*
 * Plain value records that carry the outline prompt and the enrichment preview. They compare
 * member by member, so a holder can tell whether a new state differs from the old one.
 */
#pragma once

// The master-outline prompt state and the preview of the project engineering
// derived from the master outline.

#include <QList>
#include <QString>

#include "app/Json.h"
#include "settings/NovelSettingRecords.h"

enum class VaultOutlinePromptKind { confirmDetected, missingOutline };

// Maps each case to its stored text. Changing a text makes values written under the old one
// unreadable as this enum.
template <>
struct json::EnumTraits<VaultOutlinePromptKind> {
    static constexpr std::array cases{EnumCase{VaultOutlinePromptKind::confirmDetected, u"confirm_detected"},
                                      EnumCase{VaultOutlinePromptKind::missingOutline, u"missing_outline"}};
};

struct VaultOutlinePromptState {
    // A default-made state says that no outline exists, so a detected one has to set the kind
    // itself.
    VaultOutlinePromptKind kind = VaultOutlinePromptKind::missingOutline;
    QString detectedRelativePath;
    QString title;
    QString message;
    QString detail;
    bool shouldBootstrapProject = false;
    friend bool operator==(const VaultOutlinePromptState &, const VaultOutlinePromptState &) = default;
};

struct OutlineEnrichmentPreviewFile {
    QString relativePath;
    QString operation;
    QString note;
    friend bool operator==(const OutlineEnrichmentPreviewFile &, const OutlineEnrichmentPreviewFile &) = default;
};

struct OutlineEnrichmentSettingPreview {
    NovelSettingKind kind = NovelSettingKind::characters;
    QString title;
    QString status;
    QString summary;
    friend bool operator==(const OutlineEnrichmentSettingPreview &, const OutlineEnrichmentSettingPreview &) = default;

    // Built from kind and title alone: two previews that share both get the same id, even if
    // status or summary differ.
    QString id() const { return rawValue(kind) + u'-' + title; }
};

struct OutlineEnrichmentPreview {
    QString sourceRelativePath;
    QString projectTitle;
    QString skillSlug;
    QString titleNote;
    QList<OutlineEnrichmentPreviewFile> files;
    QList<OutlineEnrichmentSettingPreview> settings;
    friend bool operator==(const OutlineEnrichmentPreview &, const OutlineEnrichmentPreview &) = default;

    // Needs a source and a project title; empty file and setting lists do not prevent applying.
    bool canApply() const { return !sourceRelativePath.isEmpty() && !projectTitle.isEmpty(); }
};
