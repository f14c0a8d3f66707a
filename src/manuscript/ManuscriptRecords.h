#pragma once

#include <optional>

#include <QList>
#include <QString>

#include "app/Json.h"

enum class ManuscriptExportFormat { markdown, plainText, docx, pdf, html, json };

template <>
struct json::EnumTraits<ManuscriptExportFormat> {
    static constexpr std::array cases{
        EnumCase{ManuscriptExportFormat::markdown, u"Markdown"}, EnumCase{ManuscriptExportFormat::plainText, u"纯文本"},
        EnumCase{ManuscriptExportFormat::docx, u"DOCX"},         EnumCase{ManuscriptExportFormat::pdf, u"PDF"},
        EnumCase{ManuscriptExportFormat::html, u"HTML"},         EnumCase{ManuscriptExportFormat::json, u"JSON"},
    };
};

struct ManuscriptBuildOptions {
    ManuscriptExportFormat format = ManuscriptExportFormat::markdown;
    bool includeOutlines = false;
    bool includeHandoffs = false;
    bool includeNotes = false;
    bool includeResearchDigest = false;
    bool excludeDraftsAndArchived = true;
    bool stripMetadataLines = true;
    bool includeSourceMarkers = true;
    friend bool operator==(const ManuscriptBuildOptions &, const ManuscriptBuildOptions &) = default;
};

// What a manuscript build wrote.
struct ManuscriptBuildResult {
    QString outputURL;
    ManuscriptExportFormat format = ManuscriptExportFormat::markdown;
    int documentCount = 0;
    int wordCount = 0;
    int characterCount = 0;
    friend bool operator==(const ManuscriptBuildResult &, const ManuscriptBuildResult &) = default;
};

// Whether an export record still matches the current manuscript.
struct ManuscriptDeliveryFreshness {
    QString status;
    QString title;
    QString detail;
    QString receiptPath;
    QString updatedAt;
    bool isFresh = false;
    bool isWarning = false;
    friend bool operator==(const ManuscriptDeliveryFreshness &, const ManuscriptDeliveryFreshness &) = default;
};

struct ManuscriptBuildPreviewItem {
    QString relativePath;
    QString title;
    friend bool operator==(const ManuscriptBuildPreviewItem &, const ManuscriptBuildPreviewItem &) = default;
};

struct ManuscriptBuildPreview {
    QString generatedAt;
    QList<ManuscriptBuildPreviewItem> items;
    friend bool operator==(const ManuscriptBuildPreview &, const ManuscriptBuildPreview &) = default;
};

// One section of an assembled manuscript; the fields the chapter identity
// reconciliation and the assistant's manuscript context read (the assembly
// completes the record).
struct ManuscriptAssemblySection {
    std::optional<qint64> chapterNumber;
    QString relativePath;
    QString chapterIdentityID;
    QString title;
    QString role;
    bool included = false;
    qint64 order = 0;
    qint64 wordCount = 0;
    bool hasOutline = false;
    bool hasHandoff = false;
    friend bool operator==(const ManuscriptAssemblySection &, const ManuscriptAssemblySection &) = default;
};

// Something an assembly found that blocks or warns.
struct ManuscriptAssemblyIssue {
    QString level;
    QString title;
    QString detail;
    QString relativePath;
    friend bool operator==(const ManuscriptAssemblyIssue &, const ManuscriptAssemblyIssue &) = default;
};

// What one assembly of the book found; the fields the assistant's manuscript
// context reads (the assembly completes the record and its stored form).
struct ManuscriptAssemblyManifest {
    QString generatedAt;
    QString projectName;
    ManuscriptExportFormat format = ManuscriptExportFormat::markdown;
    QString readinessLevel;
    QString readinessSummary;
    qint64 blockingIssueCount = 0;
    qint64 advisoryIssueCount = 0;
    qint64 includedCount = 0;
    qint64 excludedCount = 0;
    qint64 wordCount = 0;
    qint64 characterCount = 0;
    QList<ManuscriptAssemblySection> sections;
    QList<ManuscriptAssemblyIssue> issues;
    friend bool operator==(const ManuscriptAssemblyManifest &, const ManuscriptAssemblyManifest &) = default;
};

// The next delivery step for a manuscript.
struct ManuscriptDeliveryActionHint {
    QString status;
    QString title;
    QString detail;
    friend bool operator==(const ManuscriptDeliveryActionHint &, const ManuscriptDeliveryActionHint &) = default;
};
